// End-to-end run of Game under xvfb-run on the demo rebuilt at 800 x 600: the window opens at the game's own size,
// and once the opening is answered it shows the first map exactly as the software path draws the same state
// headless on an 800 x 600 screen in 32-bit colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/shell/MapScene.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/TitlePass.h"
#include "game/state/VariableStore.h"
#include "tests/e2e/DemoReference.h"
#include "tests/e2e/XvfbPlayer.h"

namespace fs = std::filesystem;

namespace {

using namespace Game;
using e2e::Frame;
using e2e::ReadFile;

// The demo's source with its screen size set to `width` x `height`.
void WriteResizedDemoSource(const fs::path& folder, int width, int height) {
    fs::create_directories(folder);
    std::istringstream in(ReadFile(fs::path(RAZOD_SOURCE_DIR) / "demo" / "demo.txt"));
    std::ofstream out(folder / "demo.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("set word 16 ", 0) == 0) line = "set word 16 " + std::to_string(width);
        if (line.rfind("set word 17 ", 0) == 0) line = "set word 17 " + std::to_string(height);
        out << line << "\n";
    }
}

TEST(ScreenModeWindow, AnEightHundredGameOpensItsOwnScreen) {
    if (!e2e::HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    const fs::path game = e2e::GameProgram();
    ASSERT_TRUE(fs::exists(game)) << game;
    const fs::path work = fs::absolute("e2e-screenmode");
    fs::remove_all(work);
    WriteResizedDemoSource(work / "source", 800, 600);
    const std::string build = e2e::Quote(BUILD_DEMO_PATH) + " " + e2e::Quote((work / "source").string()) + " " +
                              e2e::Quote((work / "game").string()) + " > " + e2e::Quote((work / "build.txt").string()) + " 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << ReadFile(work / "build.txt");
    // build_demo writes the data and the images; the sounds are made by their own generators into the demo's
    // folder, so they come from there.
    fs::copy(e2e::DemoFolder() / "Data", work / "game" / "Data", fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::create_directories(work / "reference");
    fs::copy(work / "game" / "Data", work / "reference" / "Data", fs::copy_options::recursive);

    // The reference: the map once the opening is over, drawn on the game's own screen.
    std::vector<Frame> standing;
    {
        e2e::DemoReference ref(work / "reference");
        ASSERT_TRUE(ref.Ok());
        EXPECT_EQ(ScreenWidth, 800);
        EXPECT_EQ(ScreenHeight, 600);
        MapScene scene;
        bool firstPass = true;
        RunTitlePass(scene, firstPass);
        ASSERT_EQ(SceneMode, 1);
        ASSERT_TRUE(ref.PlayOpening(scene));
        for (int i = 0; i < 60; ++i) ref.Step(scene);
        standing = ref.Views(scene);
    }
    ASSERT_EQ(standing[0].width, 800);
    ASSERT_EQ(standing[0].height, 600);
    e2e::WritePpm(work / "standing.ppm", standing[0]);

    // The player's run: the window opens at 800 x 600; once the opening is answered it shows the map as the
    // reference does (the opening's text picture, tone and flash are over after a few seconds).
    e2e::XvfbPlayer player(work, game);
    ASSERT_TRUE(player.Start()) << "no window appeared\n" << ReadFile(work / "game" / "stderr.txt");
    e2e::Shot shot;
    ASSERT_EQ(e2e::AnswerOpening(player, shot), "");
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(shot.height, 600);
    int closest = 0;
    EXPECT_TRUE(player.WaitFor("map", shot, 60, [&](const e2e::Shot& s) { return e2e::Matching(e2e::ToFrame(s), standing, closest) >= 0; }))
        << closest << " pixels differ";

    const int status = player.Quit();
    EXPECT_NE(status, -1) << "Alt+F4 did not end Game\n" << ReadFile(work / "xvfb.txt");
    EXPECT_EQ(status, 0) << ReadFile(work / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "game" / "Game_ErrorLog.txt")) << ReadFile(work / "game" / "Game_ErrorLog.txt");
}

}  // namespace
