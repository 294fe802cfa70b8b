// End-to-end: the demo game in test play under xvfb-run: F7 draws the picture list and F9 the variable viewer
// over the darkened game screen; both give the game back, and Alt+F4 still ends it.
#include <gtest/gtest.h>

#include "tests/e2e/XvfbPlayer.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

bool IsGameScreen(const Shot& s) { return s.width == 640 && s.height == 480; }

// The picture list's bar frame: a light line near x 620.
bool HasListBarFrame(const Shot& s) {
    if (!IsGameScreen(s)) return false;
    for (int x = 618; x <= 622; ++x) {
        const std::uint32_t c = s.At(x, 240);
        if ((c >> 16 & 0xFF) > 130 && (c & 0xFF) > 150) return true;
    }
    return false;
}

// The viewer's bar along the bottom edge: blue.
bool HasViewerBar(const Shot& s) {
    if (!IsGameScreen(s)) return false;
    const std::uint32_t c = s.At(320, 475);
    const int r = static_cast<int>(c >> 16 & 0xFF), g = static_cast<int>(c >> 8 & 0xFF), b = static_cast<int>(c & 0xFF);
    return b > r + 60 && b > g + 60;
}

// Start Game in test play and wait until it plays (its performance caption), dump the plain screen, open the
// picture list with F7, leave it with Escape, open the viewer with F9, page through it with Return, then close
// the window with Alt+F4. Each step waits for what it should show, pressing again when a slow frame missed a key.
TEST(DebugScreensRun, PictureListAndVariableViewer) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    ASSERT_TRUE(fs::exists(DemoFolder() / "Data" / "BasicData" / "Game.dat")) << DemoFolder();

    const fs::path work = PrepareRun("e2e-debugscreens", "", {"game"});
    XvfbPlayer player(work, GameProgram(), "Test_Of_Main");
    ASSERT_TRUE(player.Start()) << "no game window\n" << ReadFile(work / "game" / "stderr.txt");

    std::string caption;
    ASSERT_TRUE(player.WaitForCaption("caption", caption, 300, [](const std::string& c) { return c.rfind("FPS[", 0) == 0; }))
        << caption;
    Shot shot;
    ASSERT_TRUE(player.WaitFor("plain", shot, 120, IsGameScreen));
    EXPECT_FALSE(HasListBarFrame(shot));
    EXPECT_FALSE(HasViewerBar(shot));

    EXPECT_TRUE(player.PressUntil("F7", "list", shot, 300, 20, HasListBarFrame));
    EXPECT_TRUE(player.PressUntil("Escape", "left", shot, 300, 20, [](const Shot& s) { return !HasListBarFrame(s); }));
    EXPECT_TRUE(player.PressUntil("F9", "viewer", shot, 300, 20, HasViewerBar));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(player.Key("Return"));

    EXPECT_EQ(player.Quit(), 0) << ReadFile(work / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "close.txt")) << "Alt+F4 did not end Game";
}

}  // namespace
