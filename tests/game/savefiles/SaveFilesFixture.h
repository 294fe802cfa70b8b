// The save-file tests' game: a game folder in the working folder (databases, common events, the title "Test
// Game"), the live parts new, the game folder path set to the working folder, and a fresh save manager.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Win32/kernel/Files.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/SaveFiles.h"
#include "game/map/GamePlayer.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "tests/game/gamestate/SaveFixture.h"
#include "tools/gamedata/SaveSurgery.h"

namespace SaveFilesTest {

namespace fs = std::filesystem;

inline const char* const Prefix = "Save/SaveData";
inline const int V3 = Game::VariableSetBase + 3;

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder, sorted.
inline std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SaveGame : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace Game;
        UiLanguage = 0;
        SceneMode = 1;
        SceneReinitRequested = false;
        TestPlayFlag = 0;
        ReplayModeFlag = 0;
        ReplayStopFlag = 0;
        fs::remove_all("Save");
        fs::remove_all("MySave");
        GameStateTest::WriteGameFolder({"A", "B"});
        ExeFolder = GetExeFolderUtf8();
        if (GameInfo.TextSettings.empty()) GameInfo.TextSettings.resize(13);
        GameInfo.TextSettings[0] = "Test Game";
        LoadAllDatabases(false);
        LinkDatabases();
        ASSERT_EQ(LoadCommonEventFile("BasicData/CommonEvent.dat"), 1);
        LiveScreenState() = ScreenState();
        LiveVariableStore() = VariableStore();
        LiveVariableStore().owner = &LiveScreenState();
        LiveMapState() = MapState();
        LivePlayer() = Game_Player();
        LivePictureTable().Clear(false);
        SaveFiles = SaveManager();
        LastErrorText.clear();
    }
    void TearDown() override {
        using namespace Game;
        SaveFiles = SaveManager();
        ReplayModeFlag = 0;
        SceneMode = 1;
        SceneReinitRequested = false;
        Win32::Stub_SetDiskFreeSpace(-1);
        Win32::Stub_SetWriteFailureAfter(-1);
        LivePictureTable().Clear(false);
        GameStateTest::CloseSave();
    }

    // Saves the live game with V3 = value to save `number`; the file's bytes.
    static std::vector<std::uint8_t> SaveWith(int number, int value) {
        Game::LiveVariableStore().WriteInt(V3, value);
        EXPECT_TRUE(Game::SaveGameToFile(number, Prefix));
        char name[64];
        std::snprintf(name, sizeof name, "Save/SaveData%.2i.sav", number);
        return ReadBytes(name);
    }
    // V3 of save `number` read by a save manager that has not seen it (-1 when the file does not load).
    static int FreshRead(int number) {
        Game::SaveManager fresh;
        if (!fresh.LoadSaveFile(number, false, false, Prefix)) return -1;
        return fresh.ReadSaveVariableInt(number, V3, Prefix);
    }
};

}  // namespace SaveFilesTest
