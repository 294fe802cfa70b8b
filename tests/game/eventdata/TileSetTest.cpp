// Tests of TileSetData.dat: versions and their upgrades, separators, end bytes and refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/data/DataStream.h"
#include "game/data/TileSet.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "tools/gamedata/EventDataWriter.h"

using namespace Game;

namespace {

// Each test starts from a fresh default list and writes its own `BasicData/TileSetData.dat` in the
// working folder, with `DataFolder` emptied. `Load` then reads that file into `list`, and whatever
// the loader prints on stderr is kept in `messages`.
class TileSets : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories("BasicData");
        DataFolder = "";
        list = MakeTileSetList();
        UiLanguage = 0;  // messages in their source language
    }
    // Writes the built file and then runs the loader on `list`, capturing stderr only around that
    // call. It returns the loader's own result, which the tests treat as 1 on success and 0 on
    // refusal.
    int Load(const DataWriter::TileSetFileContent& content) {
        EXPECT_TRUE(DataWriter::WriteFile("BasicData/TileSetData.dat", DataWriter::BuildTileSetFile(content)));
        testing::internal::CaptureStderr();
        int result = LoadTileSetFile(list);
        messages = testing::internal::GetCapturedStderr();
        return result;
    }
    // Each of the `chips` entries holds its index plus one in both its tag and its flag, and each
    // image slot is named after its index. This lets a test tell which stored entry landed at
    // which index after an upgrade, e.g. value 9 marks stored entry 8.
    static DataWriter::TileSetContent Set(std::size_t chips) {
        DataWriter::TileSetContent t;
        t.Name = "Field";
        for (std::size_t i = 0; i < t.Images.size(); ++i) t.Images[i] = "MapChip/slot" + std::to_string(i) + ".png";
        for (std::size_t i = 0; i < chips; ++i) {
            t.Tags.push_back(static_cast<std::uint8_t>(i + 1));
            t.Flags.push_back(static_cast<std::int32_t>(i + 1));
        }
        return t;
    }
    std::vector<TileSet> list;
    std::string messages;
};

// `MakeTileSetList` gives one set with 32 tag numbers equal to their index and 32 zero flags.
TEST_F(TileSets, DefaultList) {
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].tagNumbers.size(), 32u);
    EXPECT_EQ(list[0].tagNumbers[31], 31);
    EXPECT_EQ(list[0].chipFlags, std::vector<std::int32_t>(32, 0));
}

// The default version is read with the stored sizes unchanged (40 and 33 entries, not padded or
// upgraded), through a scrambled frame with seeds. After the load, `TileSetFileVersion` reports 4.
TEST_F(TileSets, Version210AsStored) {
    DataWriter::TileSetFileContent c;
    c.Frame.Scrambled = true;
    c.Frame.Seeds = {1, 2, 3};
    c.Sets = {Set(40), Set(33)};
    c.Sets[0].Flags[0] = 0x10;
    // The captured warnings are printed if the load is refused, so a failure shows why.
    ASSERT_EQ(Load(c), 1) << messages;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Field");
    EXPECT_EQ(list[0].imageFiles[31], "MapChip/slot31.png");
    EXPECT_EQ(list[0].chipFlags.size(), 40u);
    EXPECT_EQ(list[0].chipFlags[0], 0x10);
    EXPECT_EQ(list[0].tagNumbers[39], 40);
    EXPECT_EQ(list[1].chipFlags.size(), 33u);
    EXPECT_EQ(TileSetFileVersion, 4);
}

TEST_F(TileSets, OldVersionsAreUpgraded) {
    // 208: 40 flags become 64 (8 zeros at 8, then 16 at 16); a flag with 0x10 or 0x100 gains 0x200.
    DataWriter::TileSetFileContent c;
    c.Version = 208;
    c.Sets = {Set(40)};
    c.Sets[0].Flags[0] = 0x10;
    c.Sets[0].Flags[1] = 0x100;
    c.Sets[0].Flags[2] = 0x1;
    ASSERT_EQ(Load(c), 1) << messages;
    const TileSet& t = list[0];
    ASSERT_EQ(t.chipFlags.size(), 64u);
    ASSERT_EQ(t.tagNumbers.size(), 64u);
    // The upgrade adds 0x200 to a flag that has 0x10 or 0x100 set: 0x10 becomes 0x210 and 0x100
    // becomes 0x300, while 0x1 has neither and stays as it is.
    EXPECT_EQ(t.chipFlags[0], 0x210);
    EXPECT_EQ(t.chipFlags[1], 0x300);
    EXPECT_EQ(t.chipFlags[2], 0x1);
    EXPECT_EQ(t.chipFlags[7], 8);
    for (int i = 8; i < 32; ++i) EXPECT_EQ(t.chipFlags[static_cast<std::size_t>(i)], 0) << i;
    // Stored entries 0 to 7 keep their places. Entry 8 is pushed to 16 by the first insertion and
    // to 32 by the second, so 40 stored entries become 64.
    EXPECT_EQ(t.chipFlags[32], 9);    // stored entry 8
    EXPECT_EQ(t.tagNumbers[32], 9);
    EXPECT_EQ(t.imageFiles[7], "MapChip/slot7.png");
    EXPECT_EQ(t.imageFiles[8], "");  // slots 8 on are not stored before version 209

    // 207: one byte per flag, taken as unsigned (then upgraded like 208).
    c.Version = 207;
    // Read as an unsigned byte, 0xFF is 255. It has the 0x10 bit, so it gains 0x200 and becomes
    // 0x2FF. 0x81 has neither bit and stays 0x81.
    c.Sets[0].Flags[3] = 0xFF;
    c.Sets[0].Flags[4] = 0x81;
    ASSERT_EQ(Load(c), 1) << messages;
    EXPECT_EQ(list[0].chipFlags[3], 0x2FF);
    EXPECT_EQ(list[0].chipFlags[4], 0x81);
    EXPECT_EQ(list[0].chipFlags.size(), 64u);

    // 209: only the insertion at 16.
    c.Version = 209;
    // Only 16 zeros go in at 16, so 40 entries become 56. Stored entry 16 (value 17) moves to 32,
    // and flag 0 keeps 0x10 without gaining 0x200.
    ASSERT_EQ(Load(c), 1) << messages;
    EXPECT_EQ(list[0].chipFlags.size(), 56u);
    EXPECT_EQ(list[0].chipFlags[0], 0x10);
    EXPECT_EQ(list[0].chipFlags[15], 16);
    EXPECT_EQ(list[0].chipFlags[32], 17);
    EXPECT_EQ(list[0].imageFiles[15], "MapChip/slot15.png");
    EXPECT_EQ(list[0].imageFiles[16], "");
}

// A table too short to reach the first insertion point ends up with 32 entries. A longer table
// grows by the inserted count: 24 for 207 and 208, 16 for 209.
TEST_F(TileSets, ShortOldTablesArePaddedBeforeTheUpgrade) {
    for (std::uint8_t version : {207, 208, 209}) {
        for (std::size_t chips : {0, 3, 12}) {
            DataWriter::TileSetFileContent c;
            c.Version = version;
            c.Sets = {Set(chips)};
            ASSERT_EQ(Load(c), 1) << int(version) << " " << chips << messages;
            // For example, 12 chips at 208 reach past 8 and give 12 + 24 = 36. At 209, 12 chips
            // stay below 16 and give 32. With 0 or 3 chips, every version gives 32.
            std::size_t expected = version == 209 ? (chips < 16 ? 32 : chips + 16) : (chips < 8 ? 32 : chips + 24);
            EXPECT_EQ(list[0].chipFlags.size(), expected) << int(version) << " " << chips;
            EXPECT_EQ(list[0].tagNumbers.size(), expected) << int(version) << " " << chips;
            if (chips > 0) {
                EXPECT_EQ(list[0].tagNumbers[0], 1);
            }
        }
    }
}

// A zero separator after the first set only adds the possible-damage warning to stderr. Reading
// goes on, and the second set's name still comes through.
TEST_F(TileSets, BadSeparatorWarnsAndGoesOn) {
    DataWriter::TileSetFileContent c;
    c.Sets = {Set(32), Set(32)};
    c.Sets[0].Separator = 0;
    c.Sets[1].Name = "Cave";
    ASSERT_EQ(Load(c), 1);
    EXPECT_NE(messages.find("ファイル破損の可能性があります"), std::string::npos) << messages;
    EXPECT_EQ(list[1].name, "Cave");
}

// An end byte of 207 is accepted whatever the version. An end byte equal to any later version
// number is refused with result 0 and the load-failure message.
TEST_F(TileSets, EndByteIs207ForEveryVersion) {
    for (std::uint8_t version : {207, 208, 209, 210}) {
        DataWriter::TileSetFileContent c;
        c.Version = version;
        c.Sets = {Set(40)};
        c.EndByte = 207;
        EXPECT_EQ(Load(c), 1) << int(version);
        c.EndByte = version;
        if (version != 207) {
            EXPECT_EQ(Load(c), 0) << int(version);
            EXPECT_NE(messages.find("タイルセットデータの読み込みに失敗しました"), std::string::npos);
            EXPECT_EQ(list.size(), 1u);  // the parsed tile sets stay
            EXPECT_EQ(list[0].name, "Field");
        }
    }
}

// A missing file is reported as a damaged one is, in the error log, and the list stays as it was.
TEST_F(TileSets, AMissingFileIsReported) {
    // Both the data file and any earlier error log are removed, so the log read below can only
    // hold this call's output.
    std::filesystem::remove("BasicData/TileSetData.dat");
    std::filesystem::remove("Game_ErrorLog.txt");
    list[0].name = "kept";
    // `SceneMode` is 1 only for this call and is put back afterwards. In that mode the failure is
    // expected in `Game_ErrorLog.txt`, not in captured stderr.
    const int scene = SceneMode;
    SceneMode = 1;
    const int result = LoadTileSetFile(list);
    SceneMode = scene;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "kept");
    std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    // The file-read error must appear after the load-failure message, not anywhere in the log.
    const std::size_t first = log.find("タイルセットデータの読み込みに失敗しました");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("ファイル読み込みエラー", first), std::string::npos) << log;
}

// A file with no sets loads with result 1 and leaves the list empty. A missing file returns 0 and
// leaves the list untouched.
TEST_F(TileSets, RefusalsAndEmptyFiles) {
    DataWriter::TileSetFileContent empty;
    ASSERT_EQ(Load(empty), 1);
    EXPECT_TRUE(list.empty());

    list = MakeTileSetList();
    list[0].name = "kept";
    std::filesystem::remove("BasicData/TileSetData.dat");
    EXPECT_EQ(LoadTileSetFile(list), 0);
    EXPECT_EQ(list[0].name, "kept");

    struct Case {
        const char* name;
        DataWriter::TileSetFileContent content;
    };
    std::vector<Case> cases;
    // Each case starts from a valid one-set file of 40 entries, and `change` then damages a single
    // field.
    auto add = [&](const char* name, auto change) {
        DataWriter::TileSetFileContent c;
        c.Sets = {Set(40)};
        change(c);
        cases.push_back({name, c});
    };
    // These two versions lie just outside the accepted 207 to 210.
    add("version 206", [](DataWriter::TileSetFileContent& c) { c.Version = 206; });
    add("version 211", [](DataWriter::TileSetFileContent& c) { c.Version = 211; });
    add("negative set count", [](DataWriter::TileSetFileContent& c) { c.CountOverride = -1; });
    add("set count beyond the data", [](DataWriter::TileSetFileContent& c) { c.CountOverride = 100000; });
    add("negative tag count", [](DataWriter::TileSetFileContent& c) { c.Sets[0].TagCountOverride = -4; });
    add("tag count beyond the data", [](DataWriter::TileSetFileContent& c) { c.Sets[0].TagCountOverride = 1 << 24; });
    add("negative flag count", [](DataWriter::TileSetFileContent& c) { c.Sets[0].FlagCountOverride = -1; });
    add("flag count beyond the data", [](DataWriter::TileSetFileContent& c) { c.Sets[0].FlagCountOverride = 1 << 28; });
    for (const Case& k : cases) {
        list = MakeTileSetList();
        list[0].name = "kept";
        EXPECT_EQ(Load(k.content), 0) << k.name;
        // Every case must be refused with 0. The list is checked only for the two damaged set
        // counts, since only they keep version 210 with a nonzero `CountOverride`.
        if (k.content.Version == 210 && k.content.CountOverride) {
            // A damaged count leaves the list as it was.
            EXPECT_EQ(list.size(), 1u) << k.name;
            EXPECT_EQ(list[0].name, "kept") << k.name;
        }
    }
}

}  // namespace
