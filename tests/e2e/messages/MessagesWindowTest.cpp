// End-to-end run of Game on the demo under xvfb-run: the opening shows its message with a two-way choice, Return
// picks the first answer and the short reply follows, and a second Return closes it so the game goes on.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/XvfbPlayer.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Light pixels under the flowers' box, where the lower half of the message's second line stands.
int SecondLinePixels(const Shot& s) {
    return s.Count(0, 346, 140, 358, [](int r, int g, int b) { return r >= 190 && g >= 190 && b >= 190; });
}

// The player's run: start Game in a copy of the demo and wait for the opening's choice (the start waits up to
// 120 frames for a confirm key first; the message and the choice then wait for a key as long as it takes), press
// Return, wait for the reply, press Return again and wait until no window is left.
TEST(MessagesWindow, TheOpeningAsksAndGoesOnAfterReturn) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(demo / "Data" / "BasicData" / "CommonEvent.dat")) << demo;
    const fs::path work = fs::absolute("e2e-messages");
    fs::remove_all(work);
    fs::create_directories(work / "game");
    fs::copy(demo / "Data", work / "game" / "Data", fs::copy_options::recursive);

    XvfbPlayer player(work, game);
    ASSERT_TRUE(player.Start()) << "no window appeared\n" << ReadFile(work / "game" / "stderr.txt");
    Shot choice, reply, after;
    // The message (two lines, about 300 white text pixels; its name of the road is blue) and the choice window with
    // its two answers.
    const bool asked = player.WaitFor("choice", choice, 120, [](const Shot& s) {
        return s.width == 640 && s.height == 480 && MessageTextPixels(s) >= 250 && ChoicePixels(s) >= 2000;
    });
    EXPECT_TRUE(asked) << "text " << MessageTextPixels(choice) << ", choice " << ChoicePixels(choice);
    // Return chose "Walk on": the choice is gone and the short reply stands where the message stood.
    bool replied = false;
    if (asked) {
        replied = player.PressUntil("Return", "reply", reply, 60, 6, [](const Shot& s) {
            return ChoicePixels(s) < 100 && MessageTextPixels(s) >= 100;
        });
        EXPECT_TRUE(replied) << "text " << MessageTextPixels(reply) << ", choice " << ChoicePixels(reply);
        // The reply is one line: the message's second line ("Welcome to", beside the flowers) is gone.
        if (replied) {
            EXPECT_LT(SecondLinePixels(reply), SecondLinePixels(choice) / 2);
        }
    }
    // The second Return closed the reply: no window is left and the game goes on.
    if (replied) {
        const bool closed = player.PressUntil("Return", "after", after, 60, 6, [](const Shot& s) {
            return ChoicePixels(s) < 100 && MessageTextPixels(s) < 20;
        });
        EXPECT_TRUE(closed) << "text " << MessageTextPixels(after) << ", choice " << ChoicePixels(after);
        // The opening goes on to its text picture, tone and flash; the game keeps running meanwhile.
        XvfbPlayer::Sleep(2);
    }
    const int status = player.Quit();
    EXPECT_NE(status, -1) << "Alt+F4 did not end Game\n" << ReadFile(work / "xvfb.txt");
    EXPECT_EQ(status, 0) << ReadFile(work / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "game" / "Game_ErrorLog.txt")) << ReadFile(work / "game" / "Game_ErrorLog.txt");
}

}  // namespace
