// The set-up of the show, move and update tests: the recording fake with a few images, reports collected
// instead of shown, a 640 x 480 game at one tick per frame, and short forms of the show commands.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/pictures/PictureCommands.h"
#include "game/pictures/PictureFrontEnd.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureTable.h"
#include "game/pictures/PictureUpdate.h"
#include "game/shell/ShellSettings.h"
#include "tests/game/pictures/FakeFrontEnd.h"
#include "tests/game/pictures/PictureTestGlobals.h"

namespace PictureTests {

// The 24 bytes of a PNG header that give the fake its size.
inline Bytes PngHeader(int w, int h) {
    Bytes b(24, 0);
    b[0] = 0x89, b[1] = 'P', b[2] = 'N', b[3] = 'G';
    for (int i = 0; i < 4; ++i) {
        b[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
        b[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    return b;
}

class PictureShowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDrawGlobals(330);
        fake.Install();
        Game::PictureFrontEnd.Report = [this](const std::string& a, const std::string& b, const std::string& c) {
            reports.push_back(a + "|" + b + "|" + c);
            if (resetOnReport) {
                // F12 in the report box: the table is cleared and its memory given back.
                Game::LivePictureTable().Clear(false);
                Game::LivePictureTable().records.shrink_to_fit();
            }
        };
        Game::ClearPictureImageCache();
        Game::KnownPictureFiles.clear();
        Game::LivePictureTable().Clear(false);
        Game::GameFolder = "Data/";
        Game::SceneMode = 1;
        Game::SceneReinitRequested = false;
        Game::UiLanguage = 1;
        Game::TestPlayFlag = 0;
        Game::FrameMultiplier = 1;
        fake.files["Data/a.png"] = PngHeader(64, 64);
        fake.files["Data/b.png"] = PngHeader(32, 16);
        fake.files["Data/window.png"] = PngHeader(48, 48);
    }
    void TearDown() override {
        Game::LivePictureTable().Clear(true);
        Game::ResetPictureFrontEnd();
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

    FakeFrontEnd fake;
    std::vector<std::string> reports;
    bool resetOnReport = false;
};

}  // namespace PictureTests
