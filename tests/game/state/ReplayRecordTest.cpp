// Tests of the replay record: recording runs, playback of the global record, and the save part reader.
#include <gtest/gtest.h>

#include <vector>

#include "game/data/DataStream.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/GameRandom.h"
#include "game/state/ReplayRecord.h"
#include "tests/game/state/StateFixture.h"

namespace {

using namespace Game;
using StateTest::ClearReports;
using StateTest::Reports;

// One record entry as a (type, value) pair, so whole records compare in a single EXPECT_EQ; the
// defaulted == compares both fields.
struct Entry {
    int type, value;
    bool operator==(const Entry&) const = default;
};

// Zips the record's parallel types and values vectors by index; it walks types.size(), so values
// must be at least as long.
std::vector<Entry> Entries(const ReplayRecord& r) {
    std::vector<Entry> out;
    for (std::size_t i = 0; i < r.types.size(); ++i) out.push_back({r.types[i], r.values[i]});
    return out;
}

// Each test starts in UI language 0, scene mode 1, with no stop flag and an empty error log. It
// ends with the global live record, the stop flag and the save-stream statics reset, so no test
// sees another's record or buffer.
class ReplayRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiLanguage = 0;
        SceneMode = 1;
        SceneReinitRequested = false;
        ReplayStopFlag = 0;
        ClearReports();
    }
    void TearDown() override {
        LiveReplayRecord() = ReplayRecord();
        ReplayStopFlag = 0;
        // The buffer pointer aims into a test's local vector, so it must not outlive the test.
        DataStream::SaveBuffer = nullptr;
        DataStream::SaveSize = 0;
        DataStream::SavePosition = 0;
        DataStream::Overflow = 0;
    }
    // The eight flags of one played frame, bit k = flag k.
    int Play() {
        // Each flag starts at 9, so a flag that PlayReplayFrame leaves unwritten fails the
        // EXPECT_LE against 1 below.
        std::uint8_t f[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        PlayReplayFrame(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
        int bits = 0;
        for (int k = 0; k < 8; ++k) {
            EXPECT_LE(f[k], 1);
            // Flag k becomes bit k: flags 1,0,0,0,1,0,0,0 give 0x11, the form a record entry's
            // value takes.
            bits |= f[k] << k;
        }
        return bits;
    }
    // Points the save stream at the caller's bytes, from position 0 with overflow and counting
    // off; the vector must outlive the read.
    void ReadFrom(std::vector<std::uint8_t>& bytes) {
        DataStream::SaveBuffer = bytes.data();
        DataStream::SaveSize = static_cast<int>(bytes.size());
        DataStream::SavePosition = 0;
        DataStream::Overflow = 0;
        DataStream::Counting = 0;
    }
};

// A new record's first entry is type 250 holding the seed GameRandom holds now, with no open run
// and playback at the start.
TEST_F(ReplayRecordTest, ANewRecordStartsWithTheSeed) {
    GameRandom(RandomSetSeed, 4242);
    ReplayRecord r;
    EXPECT_EQ(Entries(r), (std::vector<Entry>{{250, 4242}}));
    EXPECT_EQ(r.runLength, 0);
    EXPECT_EQ(r.cursor, 0);
    EXPECT_EQ(r.framesPlayed, 0);
}

// RecordFrame keeps an open run of identical input. A change closes it as a (count, input) entry,
// and a run reaching 240 frames is closed at once. Here 300 frames of 0x10 give one {240, 0x10}
// entry and leave 60 frames open.
TEST_F(ReplayRecordTest, RunsAreCutAt240Frames) {
    GameRandom(RandomSetSeed, 7);
    ReplayRecord r;
    r.RecordFrame(0x01);
    for (int i = 0; i < 300; ++i) r.RecordFrame(0x10);
    EXPECT_EQ(Entries(r), (std::vector<Entry>{{250, 7}, {1, 0x01}, {240, 0x10}}));
    EXPECT_EQ(r.runLength, 60);
    // The new input 0x02 closes the 60-frame run and opens a one-frame run of its own.
    r.RecordFrame(0x02);
    EXPECT_EQ(Entries(r), (std::vector<Entry>{{250, 7}, {1, 0x01}, {240, 0x10}, {60, 0x10}}));
    // FlushRun writes the open run of one 0x02 frame and clears both the run length and the
    // current input.
    r.FlushRun();
    EXPECT_EQ(Entries(r).back(), (Entry{1, 0x02}));
    EXPECT_EQ(r.runLength, 0);
    EXPECT_EQ(r.current, 0);
    r.FlushRun();  // nothing open: nothing added
    EXPECT_EQ(r.types.size(), 5u);
    // A first frame with no input continues the empty run of a new record.
    ReplayRecord quiet;
    // A new record's open run has input 0, so 240 quiet frames fill it to the cut.
    for (int i = 0; i < 240; ++i) quiet.RecordFrame(0);
    EXPECT_EQ(Entries(quiet).back(), (Entry{240, 0}));
}

// Each run entry hands out its input once per frame: {3, 0x11} gives three frames of 0x11 and {1,
// 0} one empty frame. The fifth frame finds no entry left, reports the end once, raises the stop
// flag and still counts as played.
TEST_F(ReplayRecordTest, PlaybackHandsOutRunsThenEnds) {
    ReplayRecord& r = LiveReplayRecord();
    r.types = {250, 3, 1};
    r.values = {1, 0x11, 0};
    r.cursor = 0;
    r.framesPlayed = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Play(), 0x11);  // up and confirm
    EXPECT_EQ(Play(), 0);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(ReplayStopFlag, 0);
    EXPECT_EQ(Play(), 0);
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][0], "リプレイデータが終了しました");
    EXPECT_EQ(reports[0][1], "");
    EXPECT_EQ(ReplayStopFlag, 1);
    EXPECT_EQ(r.framesPlayed, 5);
    // Playback zeroes the type of each run entry it has used up, while the seed entry keeps its
    // 250.
    EXPECT_EQ(r.types, (std::vector<std::uint8_t>{250, 0, 0}));
}

TEST_F(ReplayRecordTest, ARecordOfOnlyTheSeedEndsAtOnce) {
    LiveReplayRecord() = ReplayRecord();
    EXPECT_EQ(Play(), 0);
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_EQ(ReplayStopFlag, 1);
    EXPECT_EQ(LiveReplayRecord().framesPlayed, 1);
}

// Type 0 entries are passed over. A seed check (251) is compared with the current seed only from
// entry index 10 on: entry 5's wrong seed passes silently, entry 12's 999 against the current 1000
// is reported and playback goes on with the next run, and entry 14 matches.
TEST_F(ReplayRecordTest, SeedChecksFromTheTenthEntryOn) {
    GameRandom(RandomSetSeed, 1000);
    ReplayRecord& r = LiveReplayRecord();
    // Entry 5 a wrong seed check (skipped), entry 12 a wrong one (reported), entry 14 a right one.
    r.types.assign(16, 0);
    r.values.assign(16, 0);
    r.types[5] = 251;
    r.values[5] = 1;
    r.types[6] = 1;
    r.values[6] = 0x04;
    r.types[12] = 251;
    r.values[12] = 999;
    r.types[13] = 2;
    r.values[13] = 0x08;
    r.types[14] = 251;
    r.values[14] = 1000;
    r.types[15] = 1;
    r.values[15] = 0x80;
    r.cursor = 0;
    EXPECT_EQ(Play(), 0x04);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Play(), 0x08);
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][0], "乱数シードが違います 保存=999 現在=1000");
    ClearReports();
    EXPECT_EQ(Play(), 0x08);
    EXPECT_EQ(Play(), 0x80);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(ReplayStopFlag, 0);
}

// The save part is a presence byte. A first byte of 0 or 2 consumes only that byte and keeps the
// record. A 1 is followed by a 4-byte little-endian count and the entries, each a type byte and a
// value: four little-endian bytes for types 250 and 251, one unsigned byte for other types (0xFE
// stays 254).
TEST_F(ReplayRecordTest, SavePartsAreReadWithinTheirBytes) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool ok;
        bool overflow;
        int position;
        std::vector<Entry> entries;  // of a record that held {250, 5} before
    };
    const std::vector<Entry> before{{250, 5}};
    const Case cases[] = {
        {{0, 1, 2, 3}, true, false, 1, before},
        {{2, 1, 0, 0, 0}, true, false, 1, before},
        {{1, 0, 0, 0, 0}, true, false, 5, {}},
        {{1, 3, 0, 0, 0, 250, 0x10, 0x27, 0, 0, 4, 0x11, 251, 0xFF, 0xFF, 0xFF, 0xFF},
         true, false, 17, {{250, 10000}, {4, 0x11}, {251, -1}}},
        {{1, 1, 0, 0, 0, 7, 0xFE}, true, false, 7, {{7, 0xFE}}},
        // Cut inside an entry, a count beyond the bytes left, a negative count, a cut count.
        {{1, 2, 0, 0, 0, 4, 1, 250, 1, 2}, false, true, 8, {}},
        {{1, 0xFF, 0xFF, 0xFF, 0x7F, 1, 1}, false, true, 5, before},
        {{1, 2, 0, 0, 0, 1, 1, 1}, false, true, 5, before},
        {{1, 0xFE, 0xFF, 0xFF, 0xFF}, false, true, 5, before},
        {{1, 2, 0}, false, true, 1, before},
        {{}, false, true, 0, before},
    };
    int row = 0;
    for (const Case& c : cases) {
        ReplayRecord r;
        r.types = {250};
        r.values = {5};
        r.cursor = 3;
        r.framesPlayed = 9;
        // The table is const and ReadFrom needs writable bytes, so each row reads from its own
        // copy.
        std::vector<std::uint8_t> bytes = c.bytes;
        ReadFrom(bytes);
        // A negative count, or one larger than the bytes left can hold at two bytes per entry (3
        // bytes cannot hold 2 entries), fails right after the count at position 5 with the old
        // entries kept. A cut inside an entry fails where the bytes run out.
        EXPECT_EQ(ReadReplayRecordFromSave(r), c.ok) << "row " << row;
        EXPECT_EQ(DataStream::Overflow != 0, c.overflow) << "row " << row;
        EXPECT_EQ(DataStream::SavePosition, c.position) << "row " << row;
        // After a failure partway through the entries the record may be partly replaced, so
        // entries are checked only on success or where the row expects the old record unchanged.
        if (c.ok || c.entries == before) {
            EXPECT_EQ(Entries(r), c.entries) << "row " << row;
        }
        // Reading replaces the entries only: the playback cursor and frame count stay as the row
        // set them.
        EXPECT_EQ(r.cursor, 3);
        EXPECT_EQ(r.framesPlayed, 9);
        ++row;
    }
}

}  // namespace
