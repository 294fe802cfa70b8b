// The variable store's save part: round trips, the never-shrinking lists, common-event padding, the seed, cut
// and damaged parts, and the older layouts.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/state/GameRandom.h"
#include "game/state/VariableStoreSave.h"
#include "tests/game/gamestate/SaveFixture.h"
#include "tests/game/state/StateFixture.h"
#include "tools/gamedata/SaveDataWriter.h"

namespace {

using namespace Game;
using namespace GameStateTest;

// Each test starts with three common events loaded and the loaded count set to 3, and a database
// of 24 type entries where entry 14 is built with 100 instead of 0; TearDown closes the save so no
// test leaves a stream open for the next.
class StoreSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        CommonEventList.assign(3, CommonEvent());
        // The list and the count are both 3, which is the count the padding test pads to.
        SetCommonEventCount(3);
        SystemDatabase.kind = 2;
        SystemDatabase.typeEntries.assign(24, StateTest::MakeType({1000}, 0));
        SystemDatabase.typeEntries[14] = StateTest::MakeType({1000}, 100);
        SystemDatabase.typeDefs.clear();
    }
    void TearDown() override { CloseSave(); }

    // Builds a store part with the separate writer rather than the game's own, at the given layout
    // version (143 unless a test asks for an older one), so reads can be fed and images compared.
    static std::vector<std::uint8_t> Part(const DataWriter::StorePartContent& content, int version = 143) {
        DataWriter::ItemWriter w;
        DataWriter::WriteStorePart(w, content, version);
        return w.Bytes();
    }
    // The least valid part: no maps, the given sets, no strings, no common events.
    static DataWriter::StorePartContent Empty() { return {}; }
};

// Each int is cast to a char, so control bytes and values above 127 can go into a string.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

TEST_F(StoreSaveTest, RoundTripIntoAFreshStoreWithBothPassesAlike) {
    VariableStore a;
    a.mapSelfVariables = {{}, {{1, 2, 3}, {}}, {{4, 5, 6, 7, 8, 9, 10, 11, 12, -13}}};
    a.variableSets[0][5] = 55;
    a.variableSets[0][99] = INT_MIN;
    a.variableSets[3] = {1, 2};
    a.stringVariables = {"one", "", "三つ"};
    a.commonSelfNumbers[1][99] = 7;
    a.commonSelfStrings[2][4] = "x";
    int counted = 0;
    // The write runs once to count and once to write; the count must equal the image size, so both
    // passes emit the same bytes.
    std::vector<std::uint8_t> image = WriteTwoPass([&] { WriteVariableStoreToSave(a); }, &counted);
    EXPECT_EQ(counted, static_cast<int>(image.size()));

    VariableStore b;
    // The owner and map id are noted before the read so the test can show that loading a part
    // leaves them untouched.
    ScreenState* owner = b.owner;
    b.mapId = 4;
    OpenSave(image);
    ASSERT_TRUE(ReadVariableStoreFromSave(b, false));
    // The read must stop exactly at the end of what was written, with no overflow.
    EXPECT_EQ(DataStream::SavePosition, counted);
    EXPECT_EQ(DataStream::Overflow, 0);
    EXPECT_EQ(b.mapSelfVariables, a.mapSelfVariables);
    EXPECT_EQ(b.variableSets, a.variableSets);
    EXPECT_EQ(b.stringVariables, a.stringVariables);
    EXPECT_EQ(b.commonSelfNumbers, a.commonSelfNumbers);
    EXPECT_EQ(b.commonSelfStrings, a.commonSelfStrings);
    EXPECT_EQ(b.owner, owner);
    EXPECT_EQ(b.mapId, 4);

    // The independent writer gives the same bytes (seed aside).
    DataWriter::StorePartContent c;
    // The part carries the generator's current value, so the independent content takes it from
    // RandomPeek to make the two images comparable.
    c.Seed = static_cast<std::int32_t>(GameRandom(RandomPeek));
    c.MapSelf = a.mapSelfVariables;
    c.Sets = a.variableSets;
    c.Strings = a.stringVariables;
    c.CommonNumbers = a.commonSelfNumbers;
    c.CommonStrings = a.commonSelfStrings;
    EXPECT_EQ(Part(c), image);
}

// A loaded list keeps its own length when the save is shorter, and grows to the saved length when
// the save is longer.
TEST_F(StoreSaveTest, SetsAndStringVariablesNeverShrink) {
    VariableStore store;
    ASSERT_EQ(store.variableSets[0].size(), 100u);
    std::fill(store.variableSets[0].begin(), store.variableSets[0].end(), 3);
    store.stringVariables = {"a", "b", "c", "d", "e"};
    DataWriter::StorePartContent c;
    c.Sets.assign(10, {});
    c.Sets[0].assign(50, 9);
    c.Sets[4].assign(120, 1);  // longer than the store's: lengthened
    c.Strings = {"x", "y"};
    std::vector<std::uint8_t> image = Part(c);
    OpenSave(image);
    ASSERT_TRUE(ReadVariableStoreFromSave(store, false));
    ASSERT_EQ(store.variableSets[0].size(), 100u);
    // Set 0 stays at 100 entries: indices 0 to 49 take the saved 9, and 50 to 99 become 0 rather
    // than keeping the old 3.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(store.variableSets[0][static_cast<std::size_t>(i)], i < 50 ? 9 : 0) << i;
    EXPECT_EQ(store.variableSets[4], std::vector<std::int32_t>(120, 1));
    // Five strings were held and two were saved, so the last three are emptied but not removed.
    EXPECT_EQ(store.stringVariables, (std::vector<std::string>{"x", "y", "", "", ""}));
}

TEST_F(StoreSaveTest, CommonEventListsArePaddedToTheLoadedCount) {
    // Fewer saved than the 3 loaded: the rest keep (or get) 100 numbers and 5 texts.
    VariableStore store;
    // This value sits in common event 1, which the save does not cover, so it survives the read.
    store.commonSelfNumbers[1][0] = 6;
    // A list shorter than the default is lengthened to 100 numbers when it is padded.
    store.commonSelfNumbers[2].resize(3);
    DataWriter::StorePartContent c;
    c.CommonNumbers = {{1, 2}};
    c.CommonStrings = {{"s"}};
    std::vector<std::uint8_t> image = Part(c);
    OpenSave(image);
    ASSERT_TRUE(ReadVariableStoreFromSave(store, false));
    ASSERT_EQ(store.commonSelfNumbers.size(), 3u);
    EXPECT_EQ(store.commonSelfNumbers[0], (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(store.commonSelfNumbers[1].size(), 100u);
    EXPECT_EQ(store.commonSelfNumbers[1][0], 6);
    EXPECT_EQ(store.commonSelfNumbers[2].size(), 100u);
    ASSERT_EQ(store.commonSelfStrings.size(), 3u);
    EXPECT_EQ(store.commonSelfStrings[0], std::vector<std::string>{"s"});
    EXPECT_EQ(store.commonSelfStrings[1].size(), 5u);
    EXPECT_EQ(store.commonSelfStrings[2].size(), 5u);

    // More saved than loaded: every saved one is kept as saved.
    c.CommonNumbers.assign(5, {4});
    c.CommonStrings.assign(6, {"t", "u"});
    image = Part(c);
    OpenSave(image);
    ASSERT_TRUE(ReadVariableStoreFromSave(store, false));
    EXPECT_EQ(store.commonSelfNumbers, std::vector<std::vector<std::int32_t>>(5, {4}));
    EXPECT_EQ(store.commonSelfStrings, std::vector<std::vector<std::string>>(6, {"t", "u"}));
}

TEST_F(StoreSaveTest, TheSeedIsRestoredOnlyWhenAsked) {
    DataWriter::StorePartContent c;
    c.Seed = 777;
    std::vector<std::uint8_t> image = Part(c);
    VariableStore store;
    // The generator is set to a known value first, so a read that does not ask for the seed can be
    // seen to leave it alone.
    GameRandom(RandomSetSeed, 12345);
    OpenSave(image);
    ASSERT_TRUE(ReadVariableStoreFromSave(store, false));
    EXPECT_EQ(GameRandom(RandomPeek), 12345u);
    OpenSave(image);
    ASSERT_TRUE(ReadVariableStoreFromSave(store, true));
    EXPECT_EQ(GameRandom(RandomPeek), 777u);
    // One draw multiplies the restored seed by 16807: 777 × 16807 = 13059039.
    EXPECT_EQ(GameRandom(RandomDraw), 777u * 16807u);
}

TEST_F(StoreSaveTest, EveryCutFailsWithTheOverflowFlag) {
    DataWriter::StorePartContent c;
    c.MapSelf = {{{1, 2}}};
    c.Sets = {{1, 2, 3}, {}};
    c.Strings = {"", "long enough text"};
    c.CommonNumbers = {{5}};
    c.CommonStrings = {{"a", "bc"}};
    const std::vector<std::uint8_t> full = Part(c);
    // Every prefix is tried, from the empty image (cut 0) to one byte short; each must fail and
    // raise the overflow flag.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        std::vector<std::uint8_t> image(full.begin(), full.begin() + static_cast<long>(cut));
        VariableStore store;
        OpenSave(image);
        EXPECT_FALSE(ReadVariableStoreFromSave(store, false)) << "cut at " << cut;
        EXPECT_EQ(DataStream::Overflow, 1) << "cut at " << cut;
    }
    std::vector<std::uint8_t> image = full;
    VariableStore store;
    OpenSave(image);
    EXPECT_TRUE(ReadVariableStoreFromSave(store, false));
}

TEST_F(StoreSaveTest, DamagedCountsFail) {
    using W = DataWriter::ItemWriter;
    struct Case {
        const char* name;
        std::function<void(W&)> write;
        std::uint8_t overflow;  // out of range: untouched; cannot fit: set
    };
    // Writes the first field as 1 and then the map count, the common start of every damaged case.
    auto head = [](W& w, std::int32_t maps) {
        w.Int(1);
        w.Int(maps);
    };
    // A count outside its allowed range fails with the flag clear; a count in range that the
    // remaining bytes cannot fill fails with it set. Sets are refused at 10000 but 9999 is in
    // range, and common events are refused at 10001 but 10000 is in range.
    const std::vector<Case> cases = {
        {"negative map count", [&](W& w) { head(w, -1); }, 0},
        {"billions of maps", [&](W& w) { head(w, 2000000000); }, 1},
        {"negative event count", [&](W& w) { head(w, 1); w.Int(-5); }, 0},
        {"billions of events", [&](W& w) { head(w, 1); w.Int(1500000000); }, 1},
        {"slots past the end", [&](W& w) { head(w, 1); w.Int(1); w.Byte(255); w.Int(0); }, 1},
        {"10,000 sets", [&](W& w) { head(w, 0); w.Int(10000); }, 0},
        {"negative set count", [&](W& w) { head(w, 0); w.Int(-1); }, 0},
        {"9,999 sets that are not there", [&](W& w) { head(w, 0); w.Int(9999); }, 1},
        {"negative set length", [&](W& w) { head(w, 0); w.Int(1); w.Int(-1); }, 0},
        {"a billion entries", [&](W& w) { head(w, 0); w.Int(1); w.Int(1000000000); }, 1},
        {"negative string count", [&](W& w) { head(w, 0); w.Int(0); w.Int(-1); }, 0},
        {"a billion strings", [&](W& w) { head(w, 0); w.Int(0); w.Int(1000000000); }, 1},
        {"10,001 common events", [&](W& w) { head(w, 0); w.Int(0); w.Int(0); w.Int(10001); }, 0},
        {"negative common events", [&](W& w) { head(w, 0); w.Int(0); w.Int(0); w.Int(-1); }, 0},
        {"10,000 common events not there", [&](W& w) { head(w, 0); w.Int(0); w.Int(0); w.Int(10000); }, 1},
        {"10,001 string lists", [&](W& w) { head(w, 0); w.Int(0); w.Int(0); w.Int(0); w.Int(10001); }, 0},
        {"texts past the end", [&](W& w) { head(w, 0); w.Int(0); w.Int(0); w.Int(0); w.Int(1); w.Byte(200); }, 1},
    };
    for (const Case& c : cases) {
        W w;
        c.write(w);
        std::vector<std::uint8_t> image = w.Bytes();
        VariableStore store;
        OpenSave(image);
        EXPECT_FALSE(ReadVariableStoreFromSave(store, false)) << c.name;
        EXPECT_EQ(DataStream::Overflow, c.overflow) << c.name;
        // Even for a map count of two billion, the store ends with at most one map list, so the
        // reader does not size its lists from a damaged count before checking the bytes.
        EXPECT_LE(store.mapSelfVariables.size(), 1u) << c.name;
    }
}

TEST_F(StoreSaveTest, OlderFormsAreRead) {
    const std::string stored = Bytes({'a', 1, 0x1f, 'b'});  // the older marker form of a protected backslash
    // Versions up to 124 turn the two-byte marker into three bytes; 125 keeps the string as
    // stored.
    const std::string decoded = Bytes({'a', 1, 2, 1, 'b'});
    DataWriter::StorePartContent c;
    c.Strings = {"plain", stored};
    c.CommonStrings = {{stored}};
    struct Case {
        int version;
        std::string expected;
    };
    for (const Case& v : {Case{110, decoded}, Case{111, decoded}, Case{124, decoded}, Case{125, stored}}) {
        std::vector<std::uint8_t> image = Part(c, v.version);
        VariableStore store;
        // The stream is opened with the same version the part was written in, since the reader
        // picks the layout from it.
        OpenSave(image, v.version);
        ASSERT_TRUE(ReadVariableStoreFromSave(store, false)) << v.version;
        // Each older layout must still be read to its last byte.
        EXPECT_EQ(DataStream::SavePosition, static_cast<int>(image.size())) << v.version;
        EXPECT_EQ(store.stringVariables[0], "plain") << v.version;
        EXPECT_EQ(store.stringVariables[1], v.expected) << v.version;
        EXPECT_EQ(store.commonSelfStrings[0][0], v.expected) << v.version;
    }
    // A part of version 110 is not read as a later one: the 16-bit counts do not fit the 32-bit form.
    std::vector<std::uint8_t> image = Part(c, 110);
    VariableStore store;
    // Opening a version 110 part as 143 makes the reader expect 32-bit counts, so it reads them
    // wrongly and the load fails.
    OpenSave(image, 143);
    EXPECT_FALSE(ReadVariableStoreFromSave(store, false));
}

}  // namespace
