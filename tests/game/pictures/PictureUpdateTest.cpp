// Tests of the per-frame update on the software screen: delayed commands, the erase and its fade, removal of dead
// records, movie loops, and the picture-image bookkeeping of the image cache.
#include <gtest/gtest.h>

#include "game/pictures/PictureBuild.h"
#include "game/pictures/PictureMove.h"
#include "tests/game/pictures/PictureShowFixture.h"

using namespace Game;
using namespace PictureTests;

namespace {

constexpr int Keep = -1000000;

class PictureUpdate : public PictureShowFixture {
protected:
    void MoveX(int number, int x, int frames, int delay) {
        MovePicture(Pic(number), x, 0, Keep, Keep, 15, frames, Keep, Keep, Keep, 0x1000000, delay, 0);
    }
    bool Cached(const std::string& name) {
        for (const auto& e : PictureImageCache)
            if (e.name == name) return true;
        return false;
    }
};

TEST_F(PictureUpdate, ADelayOfOneRunsInTheNextFrame) {
    Show(1, "a.png");
    MoveX(1, 50, 0, 1);
    EXPECT_EQ(Pic(1).x, 0);
    UpdatePictures();  // counted down in the same frame
    EXPECT_EQ(Pic(1).x, 0);
    UpdatePictures();
    EXPECT_EQ(Pic(1).x, 50);
    EXPECT_TRUE(Pic(1).queuedInts.empty());
    EXPECT_TRUE(Pic(1).queuedStrings.empty());
    // Delay 0 is never queued.
    MoveX(1, 60, 0, 0);
    EXPECT_TRUE(Pic(1).queuedInts.empty());
    EXPECT_EQ(Pic(1).x, 60);
}

TEST_F(PictureUpdate, EntriesDueTogetherRunInQueueOrder) {
    Show(1, "a.png");
    MoveX(1, 10, 0, 2);
    MoveX(1, 20, 0, 2);
    MoveX(1, 30, 0, 5);
    UpdatePictures();
    UpdatePictures();
    EXPECT_EQ(Pic(1).x, 0);
    UpdatePictures();
    EXPECT_EQ(Pic(1).x, 20);
    EXPECT_EQ(Pic(1).queuedInts.size(), 1u);
    // Unknown kinds and damaged short entries are dropped without effect.
    Pic(1).queuedInts.push_back({0, 9, 1, 2});
    Pic(1).queuedStrings.push_back({""});
    Pic(1).queuedInts.push_back({0, 2, 5});
    Pic(1).queuedStrings.push_back({});
    UpdatePictures();
    EXPECT_EQ(Pic(1).x, 20);
    EXPECT_EQ(Pic(1).queuedInts.size(), 1u);
}

TEST_F(PictureUpdate, EraseWithAFade) {
    Show(1, "a.png");
    ErasePicture(Pic(1), 30, 0, 0x1000000);
    EXPECT_TRUE(Pic(1).erasing);
    for (int i = 0; i < 15; ++i) UpdatePictures();
    const int left = Pic(1).remainingFrames;
    ErasePicture(Pic(1), 100, 0, 0x1000000);  // a second erase changes nothing
    EXPECT_EQ(Pic(1).remainingFrames, left);
    EXPECT_EQ(Pic(1).totalFrames, 30);
    for (int i = 0; i < 14; ++i) UpdatePictures();
    ASSERT_EQ(Numbers(), std::vector<int>{1});
    EXPECT_NE(Pic(1).graph, 0);
    UpdatePictures();
    EXPECT_TRUE(Numbers().empty());
}

TEST_F(PictureUpdate, EraseWithoutFade) {
    for (int version : {330, 329}) {
        SCOPED_TRACE(version);
        ResetDrawGlobals(version);
        Show(1, "a.png");
        Pic(1).drawOrderKey = 4;
        Pic(1).flashFrames = Pic(1).flashLeft = 10;
        ErasePicture(Pic(1), 0, 0, 0x1000000);
        EXPECT_TRUE(Pic(1).erased);
        EXPECT_EQ(Pic(1).graph, 0);
        EXPECT_EQ(Pic(1).drawOrderKey, version >= 330 ? 0 : 4);
        EXPECT_EQ(Pic(1).flashFrames, version >= 330 ? 0 : 10);
        UpdatePictures();
        EXPECT_TRUE(Numbers().empty());
    }
    // A delayed erase keeps the record until it has run.
    Show(2, "a.png");
    ErasePicture(Pic(2), 0, 2, 0x1000000);
    UpdatePictures();
    UpdatePictures();
    EXPECT_EQ(Numbers(), std::vector<int>{2});
    UpdatePictures();
    EXPECT_TRUE(Numbers().empty());
}

TEST_F(PictureUpdate, DeadNeighboursGoTogetherAndTheSurvivorIsUpdatedOnce) {
    for (int n : {1, 2, 3, 4, 5}) Show(n, "a.png");
    Pic(3).remainingFrames = Pic(3).totalFrames = 10;
    Pic(5).remainingFrames = Pic(5).totalFrames = 10;
    for (int n : {1, 2, 4}) Pic(n).erased = 1;
    UpdatePictures();
    EXPECT_EQ(Numbers(), (std::vector<int>{3, 5}));
    EXPECT_EQ(Pic(3).remainingFrames, 9);
    EXPECT_EQ(Pic(5).remainingFrames, 9);
    // A run at the end.
    Pic(5).erased = 1;
    UpdatePictures();
    EXPECT_EQ(Numbers(), (std::vector<int>{3}));
    EXPECT_EQ(Pic(3).remainingFrames, 8);
}

TEST_F(PictureUpdate, ADelayedMoveRebasesWhenItRuns) {
    Show(1, "a.png");
    MoveX(1, 100, 60, 0);
    MovePicture(Pic(1), 10, 0, Keep, Keep, 15, 60, Keep, Keep, Keep, 0x1000000, 30, 1);
    EXPECT_EQ(Pic(1).x, 100);  // nothing changes now
    for (int i = 0; i < 31; ++i) UpdatePictures();
    // It runs in the 31st update, with 30 of 60 frames left: its own frame step leaves 29, so the start is
    // trunc(100 - 100 x 29 / 60) = 51 and the relative target 61, as for a move issued at that moment.
    EXPECT_EQ(Pic(1).startX, 51);
    EXPECT_EQ(Pic(1).x, 61);
}

TEST_F(PictureUpdate, AReportInADelayedBuildThatResetsTheGameEndsTheUpdate) {
    Show(1, "a.png");
    Show(2, "a.png");
    Show(3, "a.png");
    ShowPicture(2, 2, "<STAR>", 5, 5, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 1, false, true);
    ResetOnReport();
    UpdatePictures();
    UpdatePictures();
    CarryOutDeferredKeyActions();  // the frame loop's turn, after the report has unwound
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(Numbers().empty());
}

TEST_F(PictureUpdate, LoopingMoviesRestart) {
    WriteClip("Data/m_loop.ogv");
    WriteClip("Data/m.ogv");
    Show(1, "m_loop.ogv");
    Show(2, "m.ogv");
    ASSERT_TRUE(Pic(1).isMovie);
    MovieNow += 700000;
    UpdatePictures();
    EXPECT_EQ(Pic(1).moviePlaying, 1);
    EXPECT_EQ(Pic(1).movieTime, 700);
    RunMoviePastEnd(Pic(1).graph);
    RunMoviePastEnd(Pic(2).graph);
    UpdatePictures();
    EXPECT_EQ(Pic(1).moviePlaying, 1);
    EXPECT_EQ(Pic(1).movieTime, 0);
    EXPECT_EQ(RaZod::GetGraphMoviePlayState(Pic(1).graph), 1) << "played again";
    EXPECT_EQ(RaZod::GetGraphMoviePosition(Pic(1).graph), 0) << "from its start";
    EXPECT_EQ(Pic(2).moviePlaying, 0);
    EXPECT_EQ(RaZod::GetGraphMoviePlayState(Pic(2).graph), 0);
}

TEST_F(PictureUpdate, TheSweepReleasesFilesNoPictureShows) {
    Show(5, "a.png");
    Show(6, "a.png");
    UpdatePictures();
    Show(5, "b.png");  // a.png is still shown by 6
    UpdatePictures();
    EXPECT_TRUE(Cached("a.png"));
    Show(6, "b.png");
    UpdatePictures();
    EXPECT_FALSE(Cached("a.png"));
    // Shown again in the same frame: kept.
    Show(7, "a.png");
    UpdatePictures();
    Show(7, "b.png");
    Show(8, "a.png");
    UpdatePictures();
    EXPECT_TRUE(Cached("a.png"));
    // An erased owner does not count.
    ErasePicture(Pic(8), 0, 0, 0x1000000);
    UpdatePictures();
    EXPECT_FALSE(Cached("a.png"));
}

TEST_F(PictureUpdate, RefreshMatchesNamesWithoutCase) {
    WritePng("Data/Cap.png", 16, 16);
    Show(1, "Cap.png");
    Show(2, "b.png");
    const int before = Pic(1).graph;
    const int other = Pic(2).graph;
    RefreshPictureImages("CAP.PNG");
    EXPECT_NE(Pic(1).graph, before);
    EXPECT_EQ(Pic(2).graph, other);
    EXPECT_FALSE(GraphLive(before));
}

}  // namespace
