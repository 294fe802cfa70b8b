// The set-up of the show, move and update tests: the library on the software screen with a few image files in
// the game folder, reports read back from the error log (or shown in their box, where F12 resets the game), a 640 x 480 game at one tick per frame, and
// short forms of the show commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/data/GameInfo.h"
#include "game/pictures/PictureCommands.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureTable.h"
#include "game/pictures/PictureUpdate.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/game/input/SystemKeys.h"
#include "tests/game/pictures/PictureLibrary.h"
#include "tests/game/pictures/PictureTestGlobals.h"

namespace PictureTests {

// The reports in the error log, each as its three lines joined by "|" (the log ends every line with CR CR LF
// and every report with a separator line).
struct ErrorLogReports {
    std::vector<std::string> Read() const {
        std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
        const std::string log((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::string> lines, out;
        for (std::size_t at = 0, end; (end = log.find("\r\r\n", at)) != std::string::npos; at = end + 3)
            lines.push_back(log.substr(at, end - at));
        for (std::size_t i = 0; i + 4 <= lines.size(); i += 4) out.push_back(lines[i] + "|" + lines[i + 1] + "|" + lines[i + 2]);
        return out;
    }
    std::size_t size() const { return Read().size(); }
    bool empty() const { return Read().empty(); }
    std::string operator[](std::size_t i) const { return Read().at(i); }
    void clear() { std::remove("Game_ErrorLog.txt"); }
};

class PictureShowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDrawGlobals(330);
        // The system's keys for a report's box, set before the library's threads start.
        InputTestSupport::SystemKeys::OverrideSystemCalls();
        ASSERT_TRUE(library.Start());
        std::filesystem::remove_all("Data");
        reports.clear();
        Game::ClearPictureImageCache();
        Game::KnownPictureFiles.clear();
        Game::ForgetReportedFiles();
        Game::LivePictureTable().Clear(false);
        Game::GameFolder = "Data/";
        Game::SceneMode = 1;
        Game::SceneReinitRequested = false;
        Game::UiLanguage = 1;
        Game::TestPlayFlag = 0;
        Game::FrameMultiplier = 1;
        WritePng("Data/a.png", 64, 64);
        WritePng("Data/b.png", 32, 16);
        WritePng("Data/window.png", 48, 48);
    }
    void TearDown() override {
        Game::MainWindowHandle = nullptr;
        Game::UseLibrarySceneClock();
        Game::FunctionKeyServices = Game::FunctionKeyActions();
        Game::LiveInputState().Reset();
        Game::SceneReinitRequested = false;
        Game::LivePictureTable().Clear(true);
        Game::ClearPictureImageCache();
        library.Stop();
        InputTestSupport::SystemKeys::Remove();
        Game::FrameMultiplier = 1;
        Game::TestPlayFlag = 0;
        Game::LiveMapState().cameraX = Game::LiveMapState().cameraY = 0;
    }

    void Show(int number, const std::string& name, int x = 0, int y = 0, int frames = 0, int divX = 1, int divY = 1,
              int pattern = 1, int anchor = 0, int flags = 0, bool relative = false, int delay = 0) {
        Game::ShowPicture(number, number, name, divX, divY, x, y, pattern, 255, flags, frames, 100, 100, 0, anchor,
                          0x646464, delay, relative, false);
    }
    void ShowWindow(int number, const std::string& name, int w = 40, int h = 30) {
        Game::ShowPicture(number, number, name, w, h, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, false, true);
    }
    Game::PictureRecord& Pic(int number) {
        int index = 0;
        Game::FindPicture(number, index);
        return Game::LivePictureTable().records.at(static_cast<std::size_t>(index));
    }
    std::vector<int> Numbers() {
        std::vector<int> out;
        for (const auto& rec : Game::LivePictureTable().records) out.push_back(rec.number);
        return out;
    }

    // From here on a report shows its box on the (software) screen, and F12 there resets the game, which
    // clears the picture table and gives its memory back.
    void ResetOnReport() {
        Game::MainWindowHandle = reinterpret_cast<Win32::HWND>(static_cast<std::uintptr_t>(0x10));
        Game::F12_Reset = 1;
        if (Game::GameInfo.ByteSettings.size() < 35) Game::GameInfo.ByteSettings.resize(35, 1);
        Game::GameInfo.ByteSettings[26] = 1;
        // F12 goes down on every other poll of the system's keys, so each box sees it pressed by its second poll.
        InputTestSupport::SystemKeys::Install();
        InputTestSupport::SystemKeys::script = [](int poll, std::set<int>& held) {
            if (poll % 2 == 1) held = {InputTestSupport::Vk::F12};
        };
        Game::FunctionKeyServices.ResetForTitle = [] {
            Game::LivePictureTable().Clear(false);
            Game::LivePictureTable().records.shrink_to_fit();
        };
    }

    PictureLibrary library;
    ErrorLogReports reports;
};

}  // namespace PictureTests
