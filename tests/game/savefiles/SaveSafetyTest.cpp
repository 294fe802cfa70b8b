// Saves that are never lost: damaged and foreign saves never reach the live game, and a save write that fails
// or is killed at any moment leaves a whole save on the disk.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/state/SceneHooks.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/game/savefiles/SaveFilesFixture.h"

namespace {

using namespace Game;
using namespace SaveFilesTest;
using DataWriter::SaveSurgery;

// Save file 1, the only file of the save folder: the sound save with `damage` done to it.
void PlantSave(const std::vector<std::uint8_t>& sound, void (*damage)(SaveSurgery&), bool keepCheckByte) {
    SaveSurgery s(sound);
    damage(s);
    fs::remove_all("Save");
    WriteBytes("Save/SaveData01.sav", s.Build(keepCheckByte));
}

TEST_F(SaveGame, DamagedOrForeignSavesNeverReachTheLiveGame) {
    const std::vector<std::uint8_t> sound = SaveWith(1, 40);
    struct Case {
        const char* what;
        void (*damage)(SaveSurgery&);
        bool keepCheckByte;
    };
    const Case cases[] = {
        {"check byte", [](SaveSurgery& s) { s.header[2] ^= 1; }, true},
        {"trailing bytes", [](SaveSurgery& s) { s.Append(200); }, false},
        {"start marker", [](SaveSurgery& s) { s.SetStartMarker(0); }, false},
        {"end marker", [](SaveSurgery& s) { s.SetEndMarker(0); }, false},
        {"cut body", [](SaveSurgery& s) { s.Cut(40); }, false},
        {"a byte of the store part", [](SaveSurgery& s) { s.body[s.body.size() / 2] ^= 0xFF; }, true},
        {"another game", [](SaveSurgery& s) { s.SetTitle("Other Game"); }, false},
        {"newer version", [](SaveSurgery& s) { s.SetVersion(144); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlantSave(sound, c.damage, c.keepCheckByte);
        LiveVariableStore().WriteInt(V3, 5);
        ASSERT_TRUE(VariableDatabase.SetDatabaseNumber(0, 0, 0, 999));
        LiveScreenState().LastSaveSlot = 9;
        SaveFiles.ReadSaveVariableInt(2, V3, Prefix);  // a kept state that a refused load leaves alone
        EXPECT_FALSE(SaveFiles.LoadSaveFile(1, true, false, Prefix));
        EXPECT_FALSE(SceneReinitRequested);
        EXPECT_EQ(LiveVariableStore().ReadInt(V3), 5);
        EXPECT_EQ(VariableDatabase.GetDatabaseNumber(0, 0, 0), 999);
        EXPECT_EQ(LiveScreenState().LastSaveSlot, 9);
        EXPECT_EQ(SaveFiles.missingFiles.size(), 2u);  // files 1 and 2: the marks were not dropped
    }
}

// Graphs alive in the library now.
int LiveGraphs() { return RaZod::HandleManageArray[RaZod::HandleType_Graph].Count; }

// A save that hides the cursor, turns the screen filter on and picks English is read for a check, refused or
// read for one value: the running game keeps its cursor, language and graphs. Only an accepted load applies
// the three.
TEST_F(SaveGame, OnlyAnAcceptedLoadAppliesTheCursorFilterAndLanguageOfTheSave) {
    LiveScreenState().MouseCursorShown = 0;
    LiveScreenState().ScreenFilterOn = 1;
    LiveScreenState().UiLanguageOverride = 1;
    const std::vector<std::uint8_t> sound = SaveWith(1, 40);
    LiveScreenState() = ScreenState();
    LiveVariableStore().owner = &LiveScreenState();
    // The render screen is made on the software renderer.
    ASSERT_TRUE(TestSupport::StartSoftwareScreen());

    struct Case {
        const char* what;
        void (*damage)(SaveSurgery&);
        bool keepCheckByte;
        bool load;  // a load into the live game, else a single-value read
    };
    const Case cases[] = {
        {"damaged body", [](SaveSurgery& s) { s.header[2] ^= 1; }, true, true},
        {"another game", [](SaveSurgery& s) { s.SetTitle("Other Game"); }, false, true},
        {"single value read", [](SaveSurgery&) {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlantSave(sound, c.damage, c.keepCheckByte);
        SaveFiles = SaveManager();
        RaZod::SetMouseCursorVisible(1);
        UiLanguage = 0;
        const int graphs = LiveGraphs();
        if (c.load)
            EXPECT_FALSE(SaveFiles.LoadSaveFile(1, true, false, Prefix));
        else
            EXPECT_EQ(SaveFiles.ReadSaveVariableInt(1, V3, Prefix), 40);
        EXPECT_EQ(RaZod::GetMouseCursorVisibleSetting(), 1);
        EXPECT_EQ(UiLanguage, 0);
        EXPECT_EQ(LiveGraphs(), graphs);
        EXPECT_EQ(LiveScreenState().RenderScreen, -1);
    }

    fs::remove_all("Save");
    WriteBytes("Save/SaveData01.sav", sound);
    SaveFiles = SaveManager();
    RaZod::SetMouseCursorVisible(1);
    UiLanguage = 0;
    const int graphs = LiveGraphs();
    EXPECT_TRUE(SaveFiles.LoadSaveFile(1, true, false, Prefix));
    EXPECT_EQ(RaZod::GetMouseCursorVisibleSetting(), 0);
    EXPECT_EQ(UiLanguage, 1);
    EXPECT_EQ(LiveGraphs(), graphs + 1);
    EXPECT_NE(LiveScreenState().RenderScreen, -1);

    LiveScreenState() = ScreenState();
    TestSupport::StopSoftwareScreen();
    RaZod::SetMouseCursorVisible(1);
    UiLanguage = 0;
}

TEST_F(SaveGame, ASaveWithoutMapAndDatabaseEndsTheGameWhenLoaded) {
    SaveFiles.WriteSaveVariableInt(2, V3, 3, Prefix);
    FlushSaveWrites();
    int ended = 0;
    SceneCalls().ShutdownGame = [&] { ++ended; };
    EXPECT_FALSE(SaveFiles.LoadSaveFile(2, true, false, Prefix));
    SceneCalls().ShutdownGame = nullptr;
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(SceneMode, -1);
    EXPECT_NE(LastErrorText.find("可変DB"), std::string::npos);
}

// A store big enough that writing it takes a while: a few megabytes of strings.
void MakeTheStoreBig() {
    const std::string text(4000, 'q');
    for (int i = 0; i < 600; ++i) LiveVariableStore().WriteString(StringVariableBase + i, text);
}

TEST_F(SaveGame, AWriteCutShortByTheFileSizeLimitKeepsTheOldSave) {
    const std::vector<std::uint8_t> old = SaveWith(1, 12);
    MakeTheStoreBig();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Win32::IgnoreFileSizeSignal();  // as the game's start-up does
        rlimit limit{static_cast<rlim_t>(old.size() * 4), static_cast<rlim_t>(old.size() * 4)};
        setrlimit(RLIMIT_FSIZE, &limit);
        LastErrorText.clear();
        const bool saved = SaveGameToFile(1, Prefix);
        _exit(saved ? 1 : LastErrorText.find("アクセス権限") != std::string::npos ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadBytes("Save/SaveData01.sav"), old);
    EXPECT_EQ(Entries("Save"), std::vector<std::string>{"SaveData01.sav"});
}

TEST_F(SaveGame, ASaveKilledAtAnyMomentLeavesAWholeSave) {
    SaveWith(1, 1);
    MakeTheStoreBig();
    std::mt19937 random(31);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int value = 2;; value = 5 - value) {
                LiveVariableStore().WriteInt(V3, value);
                SaveGameToFile(1, Prefix);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const int value = FreshRead(1);
        EXPECT_TRUE(value == 1 || value == 2 || value == 3) << "round " << round << ": " << value;
    }
    // Temporary files of killed writes stay behind, the save itself is whole and a new save still succeeds.
    LiveVariableStore().WriteInt(V3, 7);
    EXPECT_TRUE(SaveGameToFile(1, Prefix));
    EXPECT_EQ(FreshRead(1), 7);
}

// Interrupted saves leave temporaries beside the save; a hundred of them never stop the next save.
TEST_F(SaveGame, StaleTemporariesNeverStopASave) {
    SaveWith(1, 1);
    for (int n = 0; n < 100; ++n)
        WriteBytes("Save/SaveData01.sav_tmp" + (n == 0 ? std::string() : std::to_string(n)), {1, 2, 3});
    LiveVariableStore().WriteInt(V3, 6);
    EXPECT_TRUE(SaveGameToFile(1, Prefix));
    EXPECT_EQ(FreshRead(1), 6);
    EXPECT_EQ(Entries("Save"), std::vector<std::string>{"SaveData01.sav"});
}

// A write that fails after any number of bytes (none, one, within the header, half of it, all but the last) leaves
// the old save as it was with nothing beside it, and says which file it could not write.
TEST_F(SaveGame, AWriteFailingAtAnyByteKeepsTheOldSave) {
    const std::vector<std::uint8_t> old = SaveWith(1, 12);
    LiveVariableStore().WriteInt(V3, 13);
    const long long size = static_cast<long long>(old.size());
    for (long long after : {0LL, 1LL, 19LL, size / 2, size - 1}) {
        SCOPED_TRACE(after);
        Win32::Stub_SetWriteFailureAfter(after);
        LastErrorText.clear();
        EXPECT_FALSE(SaveGameToFile(1, Prefix));
        Win32::Stub_SetWriteFailureAfter(-1);
        EXPECT_EQ(ReadBytes("Save/SaveData01.sav"), old);
        EXPECT_EQ(Entries("Save"), std::vector<std::string>{"SaveData01.sav"});
        EXPECT_NE(LastErrorText.find("Save/SaveData01.sav"), std::string::npos);
    }
    EXPECT_EQ(FreshRead(1), 12);
    EXPECT_TRUE(SaveGameToFile(1, Prefix));
    EXPECT_EQ(FreshRead(1), 13);
}

// A save cut short at any length is refused without touching the live game; one that holds a save's start is
// moved aside and reported, so the player is told and the damaged file is kept.
TEST_F(SaveGame, ASaveCutAtAnyLengthIsRefusedAndTold) {
    const std::vector<std::uint8_t> whole = SaveWith(1, 40);
    std::vector<std::size_t> lengths;
    for (std::size_t keep = 0; keep < whole.size(); keep += std::max<std::size_t>(1, whole.size() / 97)) lengths.push_back(keep);
    for (std::size_t back = 1; back <= 8; ++back) lengths.push_back(whole.size() - back);
    bool sawReported = false;
    for (std::size_t keep : lengths) {
        SCOPED_TRACE(keep);
        fs::remove_all("Save");
        WriteBytes("Save/SaveData01.sav", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(keep)));
        LiveVariableStore().WriteInt(V3, 5);
        SaveFiles = SaveManager();
        LastErrorText.clear();
        EXPECT_FALSE(SaveFiles.LoadSaveFile(1, true, false, Prefix));
        EXPECT_FALSE(SceneReinitRequested);
        EXPECT_EQ(LiveVariableStore().ReadInt(V3), 5);
        const std::vector<std::string> left = Entries("Save");
        ASSERT_EQ(left.size(), 1u);
        if (left[0] == "SaveData01.sav.broken") {
            EXPECT_FALSE(LastErrorText.empty());
            sawReported = true;
        } else {
            EXPECT_EQ(left[0], "SaveData01.sav");
        }
    }
    EXPECT_TRUE(sawReported);
}

// A save whose name, or a folder on the way, is a link leading outside the game folder is neither read nor
// written; a link that stays inside works.
TEST_F(SaveGame, LinksOutOfTheGameFolderAreRefused) {
    const fs::path outside = fs::temp_directory_path() / "razod_save_links_outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    WriteBytes((outside / "SaveData02.sav").string(), {9, 9, 9});
    fs::create_directories("Save");
    fs::create_symlink(outside / "SaveData02.sav", "Save/SaveData02.sav");
    fs::remove_all("MySave");
    fs::create_directory_symlink(outside, "MySave");
    LiveVariableStore().WriteInt(V3, 4);
    EXPECT_FALSE(SaveGameToFile(2, Prefix));
    EXPECT_FALSE(SaveGameToFile(3, "MySave/SaveData"));
    EXPECT_EQ(ReadBytes((outside / "SaveData02.sav").string()), (std::vector<std::uint8_t>{9, 9, 9}));
    EXPECT_EQ(Entries(outside.string()), std::vector<std::string>{"SaveData02.sav"});
    EXPECT_EQ(FreshRead(2), -1);
    SaveFiles.WriteSaveVariableInt(2, V3, 8, Prefix);
    FlushSaveWrites();
    EXPECT_EQ(ReadBytes((outside / "SaveData02.sav").string()), (std::vector<std::uint8_t>{9, 9, 9}));

    fs::remove("MySave");
    fs::create_directories("Real");
    fs::create_directory_symlink("Real", "MySave");
    EXPECT_TRUE(SaveGameToFile(3, "MySave/SaveData"));
    EXPECT_TRUE(fs::exists("Real/SaveData03.sav"));
    fs::remove("MySave");
    fs::remove_all("Real");
    fs::remove_all(outside);
}

}  // namespace
