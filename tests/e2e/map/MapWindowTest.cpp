// End-to-end run of Game on the demo under xvfb-run: once the opening is answered, the window shows the first map
// exactly as the software path draws the same state headless (for each water frame: the same script commands, the
// same answers, so the same tone), and after four taps of the Right key the player stands four tiles on with the
// camera following.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/map/GamePlayer.h"
#include "game/shell/MapScene.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/TitlePass.h"
#include "game/state/InputState.h"
#include "game/state/VariableStore.h"
#include "tests/e2e/DemoReference.h"
#include "tests/e2e/XvfbPlayer.h"

namespace fs = std::filesystem;

namespace {

using namespace Game;
using e2e::Frame;
using e2e::Matching;
using e2e::ReadFile;
using e2e::ToFrame;

// The same state headless, with the player's taps of the Right key.
class Reference : public e2e::DemoReference {
public:
    using DemoReference::DemoReference;
    void TapRight(MapScene& scene) {
        InputState& in = LiveInputState();
        in.directionHeld = {0, 0, 0, 1};
        in.dir8Held = 6;
        in.dir4Held = 6;
        Step(scene);
        in.directionHeld = {0, 0, 0, 0};
        in.dir8Held = 0;
        in.dir4Held = 0;
        for (int i = 0; i < 60; ++i) Step(scene);
    }
};

TEST(MapWindow, TheWindowShowsTheMapAndThePlayerWalks) {
    if (!e2e::HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(demo / "Data" / "MapChip" / "village.png")) << demo;
    const fs::path work = fs::absolute("e2e-map");
    fs::remove_all(work);
    for (const char* sub : {"game", "reference"}) fs::create_directories(work / sub);
    for (const char* copy : {"game", "reference"}) fs::copy(demo / "Data", work / copy / "Data", fs::copy_options::recursive);

    // The references first: the map once the opening is over, standing and after each tap.
    std::vector<Frame> standing, walked;
    {
        Reference ref(work / "reference");
        ASSERT_TRUE(ref.Ok());
        MapScene scene;
        bool firstPass = true;
        RunTitlePass(scene, firstPass);
        ASSERT_EQ(SceneMode, 1);
        ASSERT_TRUE(ref.PlayOpening(scene));
        // The picture show waits until the player has stood on the plaza for 600 frames: none shows in these views
        // (nor in the window, which draws the pictures the views leave out).
        EXPECT_EQ(LiveVariableStore().ReadInt(2000038), 0);
        for (int i = 0; i < 60; ++i) ref.Step(scene);
        const int startX = LivePlayer().x;
        standing = ref.Views(scene);
        // Four taps walk four tiles. On a loaded machine a tap of a tenth of a second can reach the game as one
        // step more or less, so the window may show any walk of one to eight tiles.
        for (int tap = 1; tap <= 8; ++tap) {
            ref.TapRight(scene);
            if (tap == 4) {
                EXPECT_EQ(LivePlayer().x, startX + 8);
                EXPECT_LT(LivePlayer().followers[0].x, LivePlayer().x);  // the followers walk behind
                EXPECT_GT(LivePlayer().followers[0].x, startX);
            }
            const std::vector<Frame> views = ref.Views(scene);
            walked.insert(walked.end(), views.begin(), views.end());
        }
        EXPECT_EQ(LiveVariableStore().ReadInt(2000038), 0);
    }

    if (!standing.empty()) e2e::WritePpm(work / "standing.ppm", standing[0]);

    // The player's run: answer the opening's choice and reply with Return, wait until the window shows the map as
    // the reference does (the opening's text picture, tone and flash are over), look twice, tap Right four times
    // (a second apart) and wait for the walk to show.
    e2e::XvfbPlayer player(work, game);
    ASSERT_TRUE(player.Start()) << "no window appeared\n" << ReadFile(work / "game" / "stderr.txt");
    e2e::Shot shot;
    ASSERT_EQ(e2e::AnswerOpening(player, shot), "");
    int closest = 0;
    const auto matches = [&](const std::vector<Frame>& refs) {
        return [&closest, r = &refs](const e2e::Shot& s) { return Matching(ToFrame(s), *r, closest) >= 0; };
    };
    // The opening's last steps take a few seconds (more under a sanitizer).
    EXPECT_TRUE(player.WaitFor("before1", shot, 180, matches(standing))) << "before: " << closest << " pixels differ";
    EXPECT_EQ(shot.width, 640);
    EXPECT_EQ(shot.height, 480);
    e2e::XvfbPlayer::Sleep(0.4);
    ASSERT_TRUE(player.Shot("before2", shot));
    EXPECT_GE(Matching(ToFrame(shot), standing, closest), 0) << "before, second shot: " << closest << " pixels differ";
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(player.Key("Right"));
        e2e::XvfbPlayer::Sleep(0.9);
    }
    // Time for the last step and the camera to settle, also on a loaded machine.
    EXPECT_TRUE(player.WaitFor("after1", shot, 120, matches(walked))) << "after: " << closest << " pixels differ";
    e2e::XvfbPlayer::Sleep(0.4);
    ASSERT_TRUE(player.Shot("after2", shot));
    EXPECT_GE(Matching(ToFrame(shot), walked, closest), 0) << "after, second shot: " << closest << " pixels differ";

    const int status = player.Quit();
    EXPECT_NE(status, -1) << "Alt+F4 did not end Game\n" << ReadFile(work / "xvfb.txt");
    EXPECT_EQ(status, 0) << ReadFile(work / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "game" / "Game_ErrorLog.txt")) << ReadFile(work / "game" / "Game_ErrorLog.txt");
    EXPECT_FALSE(fs::exists(work / "reference" / "Game_ErrorLog.txt")) << ReadFile(work / "reference" / "Game_ErrorLog.txt");
}

}  // namespace
