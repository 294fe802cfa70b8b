// Save files: names, the header and the body, the checks of a read, the renames, and the writing's refusals.
#include "tests/game/savefiles/SaveFilesFixture.h"

#include "Library/Main/DxChar.h"
#include "tests/common/OutsideNames.h"

namespace {

using namespace Game;
using namespace SaveFilesTest;
using DataWriter::SaveSurgery;

TEST_F(SaveGame, SaveFiveWritesItsFileInANewFolder) {
    // The fixture removes the Save folder in SetUp, so this checks that saving creates the folder
    // itself.
    ASSERT_FALSE(fs::exists("Save"));
    std::vector<std::uint8_t> file = SaveWith(5, 77);
    ASSERT_GE(file.size(), 30u);
    // Entries returns sorted file names, so this fails if any other file is left beside the save.
    EXPECT_EQ(Entries("Save"), std::vector<std::string>{"SaveData05.sav"});  // no temporary file left
    EXPECT_EQ(file[6], 'U');
    EXPECT_EQ(file[8], 0);
    EXPECT_FALSE(file[0] == 0 && file[3] == 0 && file[9] == 0);
    SaveSurgery plain(file);
    // The body starts and ends with the same marker byte, 25. Tests below treat other values, such
    // as 24 or 0, as a wrong marker.
    EXPECT_EQ(plain.body.front(), 25);
    EXPECT_EQ(plain.body.back(), 25);
    EXPECT_EQ(plain.body[plain.body.size() - 2], 0);  // no replay part
    EXPECT_EQ(plain.Title(), "Test Game");
    EXPECT_EQ(plain.Version(), 143);
    // Build with no argument works out the check byte again from the body. Getting back exactly
    // the bytes on disk shows the header and body are split without loss.
    EXPECT_EQ(plain.Build(), file);  // the check byte is the sum of the plain body
    EXPECT_EQ(LiveScreenState().LastSaveSlot, 5);
    // FreshRead uses a new SaveManager, so the 77 comes from the file on disk and not from a state
    // kept by SaveFiles.
    EXPECT_EQ(FreshRead(5), 77);
}

TEST_F(SaveGame, FileNamesFromNumberAndName) {
    struct Case {
        int number;
        const char* name;
        const char* file;
    };
    // The number is padded to at least two digits, as in SaveWith's "%.2i": 1 gives "01", 123
    // stays "123", and -1 gives "-01". With number 0, the name given here is itself the file's
    // path.
    const Case cases[] = {{1, Prefix, "Save/SaveData01.sav"},
                          {123, Prefix, "Save/SaveData123.sav"},
                          {-1, Prefix, "Save/SaveData-01.sav"},
                          {0, "MySave/slot.dat", "MySave/slot.dat"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(SaveGameToFile(c.number, c.name));
        EXPECT_TRUE(fs::exists(c.file));
    }
    SaveManager fresh;
    EXPECT_FALSE(fresh.LoadSaveFile(-1, false, false, Prefix));  // negative numbers are never read
    EXPECT_TRUE(fresh.LoadSaveFile(0, false, false, "MySave/slot.dat"));
    // The maps compare paths in lower case; the file is found whatever the case of the name.
    EXPECT_TRUE(fresh.LoadSaveFile(0, false, false, "mysave/SLOT.dat"));
}

TEST_F(SaveGame, ZeroSeedsAreReadPlainWithoutTheCheckByte) {
    SaveSurgery s(SaveWith(1, 31));
    // Header byte 2 is the check byte (the next test flips only that byte). With zero seeds, the
    // flipped check byte must be ignored.
    s.ZeroSeeds();
    s.header[2] ^= 0x5A;
    std::vector<std::uint8_t> plain = s.Build(true);
    // Build(true) keeps the changed check byte. Byte 20 being the start marker shows the body
    // begins right after a 20-byte header and is stored plain.
    EXPECT_EQ(plain[20], 25);
    WriteBytes("Save/SaveData01.sav", plain);
    EXPECT_EQ(FreshRead(1), 31);
}

TEST_F(SaveGame, CheckByteMismatchIsMovedAsideAndRefusedWithoutEndingTheGame) {
    SaveSurgery s(SaveWith(1, 31));
    s.header[2] ^= 0x5A;
    WriteBytes("Save/SaveData01.sav", s.Build(true));
    // FreshRead gives -1 when LoadSaveFile fails, so the check-byte mismatch is a refused load,
    // not a wrong value.
    EXPECT_EQ(FreshRead(1), -1);
    EXPECT_EQ(Entries("Save"), std::vector<std::string>{"SaveData01.sav.broken"});
    EXPECT_NE(LastErrorText.find("SaveData01.sav"), std::string::npos);
}

TEST_F(SaveGame, BytesAfterTheEndMarker) {
    const std::vector<std::uint8_t> sound = SaveWith(1, 12);
    // Up to 199 extra bytes after the end marker are still read as a sound save.
    for (int extra : {0, 1, 199}) {
        SCOPED_TRACE(extra);
        SaveSurgery s(sound);
        s.Append(static_cast<std::size_t>(extra), 0xEE);
        WriteBytes("Save/SaveData01.sav", s.Build());
        EXPECT_EQ(FreshRead(1), 12);
    }
    // 200 or more: damaged, renamed (one more "x" while the name is taken) and reported with the path.
    for (const char* moved : {"SaveData01.sav.broken", "SaveData01.sav.brokenx"}) {
        SaveSurgery s(sound);
        s.Append(200);
        WriteBytes("Save/SaveData01.sav", s.Build());
        LastErrorText.clear();
        EXPECT_EQ(FreshRead(1), -1);
        EXPECT_TRUE(fs::exists(std::string("Save/") + moved)) << moved;
        EXPECT_FALSE(fs::exists("Save/SaveData01.sav"));
        // This report names the path in lower case, unlike the check-byte report above.
        EXPECT_NE(LastErrorText.find("savedata01.sav"), std::string::npos);
    }
}

TEST_F(SaveGame, AnotherGameOrANewerVersionIsMovedAside) {
    const std::vector<std::uint8_t> sound = SaveWith(1, 12);
    {
        SaveSurgery s(sound);
        s.SetTitle("Other Game");
        WriteBytes("Save/SaveData01.sav", s.Build());
        EXPECT_EQ(FreshRead(1), -1);
        // A different title in the header gets its own suffix, ".anotherGame", not ".broken".
        EXPECT_TRUE(fs::exists("Save/SaveData01.sav.anotherGame"));
        EXPECT_NE(LastErrorText.find("Other Game"), std::string::npos);
        EXPECT_NE(LastErrorText.find("SaveData01.sav.anotherGame"), std::string::npos);
    }
    {
        SaveSurgery s(sound);
        // Version 144 is above the 143 that a save writes, so it is refused. Because
        // ".anotherGame" is still there from the block above, the file gets the "x" name.
        s.SetVersion(144);
        WriteBytes("Save/SaveData01.sav", s.Build());
        EXPECT_EQ(FreshRead(1), -1);
        EXPECT_TRUE(fs::exists("Save/SaveData01.sav.anotherGamex"));
    }
    {
        SaveSurgery s(sound);
        // An older version, 142, is still read.
        s.SetVersion(142);
        WriteBytes("Save/SaveData01.sav", s.Build());
        EXPECT_EQ(FreshRead(1), 12);
    }
}

TEST_F(SaveGame, MarkersAndShortFiles) {
    const std::vector<std::uint8_t> sound = SaveWith(1, 12);
    // A wrong marker: refused and reported; the file keeps its name.
    for (bool start : {true, false}) {
        SaveSurgery s(sound);
        if (start)
            s.SetStartMarker(24);
        else
            s.SetEndMarker(0);
        WriteBytes("Save/SaveData01.sav", s.Build());
        LastErrorText.clear();
        EXPECT_EQ(FreshRead(1), -1);
        // Renaming is only for damaged or foreign files. A wrong marker leaves the file under its
        // name.
        EXPECT_EQ(Entries("Save"), std::vector<std::string>{"SaveData01.sav"});
        EXPECT_FALSE(LastErrorText.empty());
    }
    // No start marker at all: refused without a report or a rename. A body cut short inside the parts is
    // damaged.
    for (std::size_t keep : {std::size_t(0), std::size_t(10), std::size_t(20)}) {
        std::vector<std::uint8_t> cut(sound.begin(), sound.begin() + static_cast<long>(keep));
        WriteBytes("Save/SaveData01.sav", cut);
        LastErrorText.clear();
        EXPECT_EQ(FreshRead(1), -1);
        EXPECT_TRUE(LastErrorText.empty());
        EXPECT_EQ(Entries("Save"), std::vector<std::string>{"SaveData01.sav"});
    }
    SaveSurgery s(sound);
    // Cut(40) keeps the start marker but ends the body inside its parts. That counts as damage, so
    // the file is renamed.
    s.Cut(40);
    WriteBytes("Save/SaveData01.sav", s.Build());
    EXPECT_EQ(FreshRead(1), -1);
    EXPECT_EQ(Entries("Save"), std::vector<std::string>{"SaveData01.sav.broken"});
}

TEST_F(SaveGame, AMissingFileIsRememberedUntilASaveWritesIt) {
    // This failed load marks file 3 as missing in SaveFiles.missingFiles.
    EXPECT_FALSE(SaveFiles.LoadSaveFile(3, false, false, Prefix));
    const std::vector<std::uint8_t> other = SaveWith(4, 9);
    WriteBytes("Save/SaveData03.sav", other);
    // The file now on disk holds save 4's bytes, yet the load still fails because the missing mark
    // is trusted.
    EXPECT_FALSE(SaveFiles.LoadSaveFile(3, false, false, Prefix));  // no second look at the disk
    EXPECT_TRUE(SaveGameToFile(3, Prefix));
    // A save to file 3 clears the missing marks, so the next load looks at the disk again.
    for (const auto& [key, missing] : SaveFiles.missingFiles) EXPECT_FALSE(missing) << key;
    EXPECT_TRUE(SaveFiles.LoadSaveFile(3, false, false, Prefix));
}

TEST_F(SaveGame, ASaveDuringAReplaySucceedsAndWritesNothing) {
    ReplayModeFlag = 1;
    // In a replay, the save reports success but creates no Save folder and keeps no state.
    EXPECT_TRUE(SaveGameToFile(2, Prefix));
    EXPECT_FALSE(fs::exists("Save"));
    EXPECT_TRUE(SaveFiles.states.empty());
}

TEST_F(SaveGame, TooLittleFreeSpaceKeepsTheOldFile) {
    const std::vector<std::uint8_t> old = SaveWith(1, 12);
    LiveVariableStore().WriteInt(V3, 13);
    // The new file must fit whole: one byte short is refused (not 200 bytes short).
    Win32::Stub_SetDiskFreeSpace(static_cast<long long>(old.size()) - 1);
    EXPECT_FALSE(SaveGameToFile(1, Prefix));
    EXPECT_EQ(ReadBytes("Save/SaveData01.sav"), old);
    EXPECT_NE(LastErrorText.find("ハードディスク容量"), std::string::npos);
    // Free space exactly equal to the file's size is enough.
    Win32::Stub_SetDiskFreeSpace(static_cast<long long>(old.size()));
    EXPECT_TRUE(SaveGameToFile(1, Prefix));
    EXPECT_EQ(FreshRead(1), 13);
}

TEST_F(SaveGame, MorePicturesThanTheCountHoldsAreRefused) {
    LivePictureTable().records.resize(32768);
    EXPECT_FALSE(SaveGameToFile(1, Prefix));
    EXPECT_FALSE(fs::exists("Save/SaveData01.sav"));
    EXPECT_NE(LastErrorText.find("【セーブエラー】"), std::string::npos);
    EXPECT_NE(LastErrorText.find("32768 pictures"), std::string::npos);
}

TEST_F(SaveGame, NamesOutsideTheGameFolderAreRefused) {
    // A damaged save beside the working folder that a load must not rename.
    const std::string outside = "../i31_outside_victim.sav";
    WriteBytes(outside, {1, 2, 3});
    const std::string absolute = fs::absolute("Absolute.sav").string();
    // The absolute path points inside the working folder, yet it is refused like the paths that
    // leave it.
    const char* names[] = {"../i31_outside_victim.sav", "../i31_escape.sav", "a/../../i31_escape.sav",
                           "C:\\i31_escape.sav", "C:/i31_escape.sav", "\\i31_escape.sav", absolute.c_str()};
    TestPlayFlag = 1;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        LastErrorText.clear();
        EXPECT_FALSE(SaveGameToFile(0, name));
        EXPECT_NE(LastErrorText.find("ゲームフォルダ外部"), std::string::npos);
        // Loads are refused whichever way the second flag is set.
        EXPECT_FALSE(SaveFiles.LoadSaveFile(0, true, false, name));
        EXPECT_FALSE(SaveFiles.LoadSaveFile(0, false, false, name));
        EXPECT_EQ(SaveFiles.ReadSaveVariableInt(0, V3, name), 0);
        SaveFiles.WriteSaveVariableInt(0, V3, 5, name);
        // A refused variable write must not be queued, so FlushSaveWrites below has nothing to
        // write outside.
        EXPECT_TRUE(SaveFiles.pendingWrites.empty());
    }
    FlushSaveWrites();
    EXPECT_EQ(ReadBytes(outside), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(fs::exists("../i31_escape.sav"));
    EXPECT_FALSE(fs::exists("Absolute.sav"));
    fs::remove(outside);
    TestPlayFlag = 0;
}

// Every way of naming the folder beside the game folder neither reads a save from it nor writes one into it.
TEST_F(SaveGame, SaveNamesLeadingOutsideNeverReachTheFolderBeside) {
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
    // ExeFolder is restored at the end so later tests see the fixture's value.
    const std::string savedExeFolder = ExeFolder;
    {
        TestSupport::OutsideNames tree({{"sav", "secret"}});
        // The working folder becomes the game folder, so tree.Beside() is a folder outside it.
        ExeFolder = fs::current_path().string() + "/";
        for (const TestSupport::OutsideNameRow& row : tree.Rows()) {
            SCOPED_TRACE(row.What);
            const std::string name = TestSupport::OutsideNames::Name(row, "sav");
            EXPECT_FALSE(SaveFiles.LoadSaveFile(0, true, false, name));
            EXPECT_EQ(SaveFiles.ReadSaveVariableInt(0, V3, name), 0);
            // The results of these calls are not checked. Only the folder beside is checked after
            // the flush.
            SaveGameToFile(0, name);
            SaveFiles.WriteSaveVariableInt(0, V3, 5, name);
        }
        FlushSaveWrites();
        EXPECT_EQ(ReadBytes(tree.Beside() + "/secret.sav"), (std::vector<std::uint8_t>{'s', 'e', 'c', 'r', 'e', 't'}));
        // secret.sav must still be the only entry, so no save or temporary file was made there.
        EXPECT_EQ(std::distance(fs::directory_iterator(tree.Beside()), {}), 1);
    }
    ExeFolder = savedExeFolder;
}

}  // namespace
