// End-to-end run of Game on the demo under xvfb-run: once the opening is answered and the player has waited on the
// plaza where he starts, the demo's "Pictures" event shows the sun fading in at its place, moves it right while it
// grows and turns, and fades it out; window dumps taken one after the other show the three states in that order.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/e2e/XvfbPlayer.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Pixels of the sun's yellow in a rectangle of the 640 x 480 game screen.
int SunPixels(const Shot& s, int x0, int y0, int x1, int y1) {
    return s.Count(x0, y0, x1, y1, [](int r, int g, int b) { return r >= 200 && g >= 140 && b <= 110; });
}

TEST(PictureWindow, TheSunFadesInGlidesAndFadesOut) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(demo / "Data" / "Picture" / "sun.png")) << demo;
    const fs::path work = fs::absolute("e2e-pictures");
    fs::remove_all(work);
    fs::create_directories(work / "game");
    fs::copy(demo / "Data", work / "game" / "Data", fs::copy_options::recursive);

    XvfbPlayer player(work, game);
    ASSERT_TRUE(player.Start()) << "no window appeared\n" << ReadFile(work / "game" / "stderr.txt");
    // The picture show begins once the player has stood on the plaza for 600 frames after the opening: answer its
    // choice and its reply first, then wait.
    Shot s;
    ASSERT_EQ(e2e::AnswerOpening(player, s), "");

    // Each dump: 'A' the sun at its first place (centre 424, 48), 'B' moved (centre 584, 48, zoomed 120%),
    // '-' gone, '?' in between (fading or gliding). The game may run well below 60 frames a second here: the
    // dumps are read as they come until A, then B, then '-' were seen.
    std::string states;
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(330);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(player.Shot("shot", s));
        ASSERT_EQ(s.width, 640);
        ASSERT_EQ(s.height, 480);
        // The map itself holds some yellow in both rectangles of the top band, where the show puts the sun (the
        // shop's roof: about 1,400 and 1,650 pixels); the sun adds about 3,000 at its first place and 4,300 at
        // 120% at its second.
        const int a = SunPixels(s, 364, 0, 484, 108), b = SunPixels(s, 500, 0, 640, 110);
        states += a >= 3800 && b < 3000 ? 'A' : b >= 4800 && a < 2500 ? 'B' : a < 2500 && b < 3000 ? '-' : '?';
        const std::size_t shown = states.find('A');
        const std::size_t moved = shown == std::string::npos ? shown : states.find('B', shown);
        seen = moved != std::string::npos && states.find('-', moved) != std::string::npos;
        XvfbPlayer::Sleep(0.1);
    }
    const int status = player.Quit();
    EXPECT_NE(status, -1) << "Alt+F4 did not end Game\n" << ReadFile(work / "xvfb.txt");
    EXPECT_FALSE(fs::exists(work / "game" / "Game_ErrorLog.txt")) << ReadFile(work / "game" / "Game_ErrorLog.txt");
    EXPECT_TRUE(seen) << states << "\n" << ReadFile(work / "xvfb.txt");
}

}  // namespace
