// End-to-end: the demo's journal keeps the place saved in it across a restart of Game. A player saves at the
// journal, closes Game, starts it again in the same game folder and, once the start-up has run, loads from the
// journal: the hero stands where he saved, and the slot's file still holds what the journal wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/XvfbPlayer.h"
#include "tests/e2e/tour/DemoWalk.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

TEST(JournalRestart, APlaceSavedAtTheJournalIsLoadedAfterARestart) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "Xvfb, xauth, xdotool or xwd is missing";
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    ASSERT_TRUE(fs::exists(DemoFolder() / "Data" / "MapData" / "Village.mps")) << DemoFolder();
    // Each run has a work folder of its own (the display's requests are numbered per run); the game folder, with
    // its Save folder, goes from the first run's to the second's.
    const fs::path first = fs::absolute("e2e-journal-first"), second = fs::absolute("e2e-journal-second");
    fs::remove_all(first);
    fs::remove_all(second);
    fs::create_directories(first / "game");
    fs::create_directories(second);
    fs::copy(DemoFolder() / "Data", first / "game" / "Data", fs::copy_options::recursive);
    SCOPED_TRACE("kept in " + first.string() + " and " + second.string() +
                 ": NAME.xwd, the last window dump of each step; game/stderr.txt and game/Game_ErrorLog.txt");
    Shot s;
    Place at;
    std::string saved;

    {
        // The first run: the opening, then to the journal (13, 6) from below, and Save.
        XvfbPlayer player(first, GameProgram());
        ASSERT_TRUE(player.Start()) << "no window appeared\n" << ReadFile(first / "game" / "stderr.txt");
        const fs::path slot = first / "game" / "Save" / "SaveData01.sav";
        ASSERT_EQ(AnswerOpening(player, s), "");
        Tour tour(player, first / "game");
        ASSERT_TRUE(tour.WaitPlace(300, [](const Place& p) { return p.At(0, 10, 7); }, &at)) << at.Text();
        EXPECT_FALSE(fs::exists(slot)) << "the start-up wrote the journal's slot";
        ASSERT_TRUE(tour.WalkTo(0, 13, 7));
        ASSERT_TRUE(tour.Face(8));
        ASSERT_TRUE(tour.Talk("journal", s, true));
        ASSERT_TRUE(tour.Choose(0, "journal-save", s));
        ASSERT_TRUE(tour.Close("journal-save-closed"));
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (!fs::exists(slot) && Clock::now() < deadline) XvfbPlayer::Sleep(0.1);
        ASSERT_TRUE(fs::exists(slot)) << "Save did not write " << slot;
        const int status = player.Quit();
        EXPECT_EQ(status, 0) << ReadFile(first / "game" / "stderr.txt");
        saved = ReadFile(slot);
        ASSERT_FALSE(saved.empty());
    }
    fs::rename(first / "game", second / "game");

    // The second run: the opening again and the hero at the start; then round to the journal's west side (12, 6)
    // and Load.
    XvfbPlayer player(second, GameProgram());
    ASSERT_TRUE(player.Start()) << "no window appeared\n" << ReadFile(second / "game" / "stderr.txt");
    const fs::path slot = second / "game" / "Save" / "SaveData01.sav";
    ASSERT_EQ(AnswerOpening(player, s), "");
    Tour tour(player, second / "game");
    ASSERT_TRUE(tour.WaitPlace(300, [](const Place& p) { return p.At(0, 10, 7); }, &at)) << at.Text();
    EXPECT_EQ(ReadFile(slot), saved) << "the start-up wrote the journal's slot";
    ASSERT_TRUE(tour.WalkTo(0, 12, 6));
    ASSERT_TRUE(tour.Face(6));
    EXPECT_EQ(ReadFile(slot), saved) << "the slot changed before the load";
    ASSERT_TRUE(tour.Talk("journal", s, true));
    ASSERT_TRUE(tour.Choose(1, "journal-load", s));
    ASSERT_TRUE(tour.Close("journal-load-closed"));
    ASSERT_TRUE(tour.WaitPlace(120, [](const Place& p) { return p.At(0, 13, 7); }, &at)) << "Load did not put him back: " << at.Text();
    EXPECT_EQ(at.facing, 8) << "he faces the journal as he did when he saved";
    ASSERT_TRUE(tour.WalkTo(0, 13, 8)) << "he cannot walk after the load";
    const int status = player.Quit();
    EXPECT_EQ(status, 0) << ReadFile(second / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(second / "game" / "Game_ErrorLog.txt")) << ReadFile(second / "game" / "Game_ErrorLog.txt");
}

}  // namespace
