// Single-value save access: reads and writes of one variable through the kept state, and the end-of-frame write.
#include "game/catalogue/MessageCatalog.h"
#include "tests/game/savefiles/SaveFilesFixture.h"

namespace {

using namespace Game;
using namespace SaveFilesTest;

// A read of slot 3 with no file gives 0, and the slot stays known as missing: after a file is
// written straight to disk, the next read still gives 0 and a string read gives an empty string.
TEST_F(SaveGame, AMissingFileReadsZeroAndIsLookedForOnce) {
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(3, V3, Prefix), 0);
    // This file is written behind the manager's back, so the 0 on the next line shows the disk was
    // not checked again.
    WriteBytes("Save/SaveData03.sav", SaveWith(4, 9));
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(3, V3, Prefix), 0);
    EXPECT_EQ(SaveFiles.ReadSaveVariableString(3, StringVariableBase, Prefix), "");
}

// A write to a missing slot makes an empty file at once and keeps the value in memory. The
// contents reach the disk only at FlushSaveWrites, which also turns system variable 24 from 0 to
// 1.
TEST_F(SaveGame, AWriteToAMissingFileCreatesItAtOnceAndSavesItAtTheFrameEnd) {
    SaveFiles.WriteSaveVariableInt(3, V3, 11, Prefix);
    ASSERT_TRUE(fs::exists("Save/SaveData03.sav"));
    EXPECT_EQ(fs::file_size("Save/SaveData03.sav"), 0u);
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(3, V3, Prefix), 11);
    // savePresent (system variable 24) of the new state: 0 until the file is written.
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(3, SystemVariableBase + 24, Prefix), 0);
    FlushSaveWrites();
    // A written save is more than 20 bytes, so this shows the flush replaced the empty file.
    EXPECT_GT(fs::file_size("Save/SaveData03.sav"), 20u);
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(3, SystemVariableBase + 24, Prefix), 1);
    // A new manager has no kept state, so these reads come from the file on disk.
    SaveFiles = SaveManager();
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(3, V3, Prefix), 11);
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(3, SystemVariableBase + 24, Prefix), 1);
}

// Writes to one slot within a frame share one pending entry, and the flush writes that file once.
TEST_F(SaveGame, WritesOfAFrameReachTheDiskInOneWrite) {
    // The size of such a file, from a first one.
    SaveFiles.WriteSaveVariableInt(7, V3, 1, Prefix);
    FlushSaveWrites();
    // Slot 7 holds one int, so its size measures one file write for the failure limit below.
    const auto size = static_cast<long long>(fs::file_size("Save/SaveData07.sav"));

    SaveFiles.WriteSaveVariableInt(3, V3, 21, Prefix);
    SaveFiles.WriteSaveVariableString(3, StringVariableBase + 2, "two", Prefix);
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(3, V3, Prefix), 21);
    EXPECT_EQ(SaveFiles.ReadSaveVariableString(3, StringVariableBase + 2, Prefix), "two");
    // The int and the string for slot 3 are merged into this one pending entry.
    EXPECT_EQ(SaveFiles.pendingWrites.size(), 1u);
    // Room for one file write: a second one would fail and report.
    Win32::Stub_SetWriteFailureAfter(size + size / 2);
    LastErrorText.clear();
    FlushSaveWrites();
    // -1 turns the failure limit off again before the checks.
    Win32::Stub_SetWriteFailureAfter(-1);
    // No error text means the flush stayed under the limit, so slot 3 was written only once.
    EXPECT_TRUE(LastErrorText.empty()) << LastErrorText;
    EXPECT_TRUE(SaveFiles.pendingWrites.empty());
    SaveFiles = SaveManager();
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(3, V3, Prefix), 21);
    EXPECT_EQ(SaveFiles.ReadSaveVariableString(3, StringVariableBase + 2, Prefix), "two");
}

// Until the flush, a queued write leaves the existing file byte for byte as it was.
TEST_F(SaveGame, AWriteLeavesAnExistingSaveWholeUntilTheFrameEnds) {
    LiveVariableStore().WriteInt(V3 + 1, 555);
    const std::vector<std::uint8_t> old = SaveWith(4, 9);
    // The slot is read from disk into a manager with no kept state.
    SaveFiles = SaveManager();
    SaveFiles.WriteSaveVariableInt(4, V3, 10, Prefix);
    EXPECT_EQ(ReadBytes("Save/SaveData04.sav"), old);
    FlushSaveWrites();
    EXPECT_EQ(FreshRead(4), 10);
    SaveManager fresh;
    // The 555 put into V3 + 1 before SaveWith still reads back, so the rewrite changed only V3 and
    // kept the file's other values.
    EXPECT_EQ(fresh.ReadSaveVariableInt(4, V3 + 1, Prefix), 555);
}

// A write to a damaged file moves it to .broken and starts from an empty state. V3 then reads 0,
// and only the written V3 + 1 reaches the new file.
TEST_F(SaveGame, AWriteToADamagedFileStartsANewState) {
    SaveWith(4, 9);
    SaveFiles = SaveManager();
    DataWriter::SaveSurgery s(ReadBytes("Save/SaveData04.sav"));
    s.Append(300);
    // The rebuilt file, with 300 appended by SaveSurgery, is treated as damaged, as the .broken
    // check below shows.
    WriteBytes("Save/SaveData04.sav", s.Build());
    SaveFiles.WriteSaveVariableInt(4, V3 + 1, 3, Prefix);
    EXPECT_TRUE(fs::exists("Save/SaveData04.sav.broken"));
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(4, V3, Prefix), 0);
    FlushSaveWrites();
    EXPECT_EQ(FreshRead(4), 0);
    SaveManager fresh;
    EXPECT_EQ(fresh.ReadSaveVariableInt(4, V3 + 1, Prefix), 3);
}

// A negative slot is refused. The string read gives the localized error text, the int read gives
// 0, and the write queues nothing.
TEST_F(SaveGame, RefusedNumbersAndInterpreterRelativeIds) {
    EXPECT_EQ(SaveFiles.ReadSaveVariableString(-1, StringVariableBase, Prefix),
              LocalizeTextUtf8(u"ERROR -1番目以下のデータを読みに行っています"));
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(-1, V3, Prefix), 0);
    SaveFiles.WriteSaveVariableInt(-1, V3, 1, Prefix);
    EXPECT_TRUE(SaveFiles.pendingWrites.empty());

    // A damaged file shows whether a call went to the disk: reading it moves it aside.
    SaveWith(6, 1);
    SaveFiles = SaveManager();
    DataWriter::SaveSurgery s(ReadBytes("Save/SaveData06.sav"));
    s.Append(300);
    WriteBytes("Save/SaveData06.sav", s.Build());
    // Ids 1150000 and 1650000 are handled without opening slot 6. Reads give 0 or an empty string,
    // and writes queue nothing.
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(6, 1150000, Prefix), 0);
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(6, 1650000, Prefix), 0);
    EXPECT_EQ(SaveFiles.ReadSaveVariableString(6, 1650000, Prefix), "");
    SaveFiles.WriteSaveVariableInt(6, 1150000, 1, Prefix);
    SaveFiles.WriteSaveVariableString(6, 1650000, "x", Prefix);
    // The damaged file is still under its own name, so none of the five calls above touched the
    // disk.
    EXPECT_TRUE(fs::exists("Save/SaveData06.sav"));
    EXPECT_TRUE(SaveFiles.pendingWrites.empty());
    SaveFiles.ReadSaveVariableString(6, 1150000, Prefix);  // strings of this range go to the store
    EXPECT_TRUE(fs::exists("Save/SaveData06.sav.broken"));
}

// Loading slot 1 into the live game drops every kept state and loaded file. It copies the saved V3
// of 40 over the live 5 and records slot 1 as the last save slot.
TEST_F(SaveGame, ALoadIntoTheLiveGameDropsTheKeptStates) {
    SaveWith(1, 40);
    SaveFiles.WriteSaveVariableInt(2, V3, 3, Prefix);
    FlushSaveWrites();
    EXPECT_FALSE(SaveFiles.states.empty());
    LiveVariableStore().WriteInt(V3, 5);
    ASSERT_TRUE(SaveFiles.LoadSaveFile(1, true, false, Prefix));
    SceneReinitRequested = false;
    EXPECT_TRUE(SaveFiles.states.empty());
    EXPECT_TRUE(SaveFiles.loadedFiles.empty());
    EXPECT_EQ(LiveVariableStore().ReadInt(V3), 40);
    EXPECT_EQ(LiveScreenState().LastSaveSlot, 1);
    // A later single-value read goes to the disk again.
    fs::remove("Save/SaveData02.sav");
    // If slot 2 were still kept in memory, this read would give the 3 written above.
    EXPECT_EQ(SaveFiles.ReadSaveVariableInt(2, V3, Prefix), 0);
}

}  // namespace
