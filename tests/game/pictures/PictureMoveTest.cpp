// Tests of the picture moves: re-basing mid-move, keep values, colours, the pattern check, four-corner moves.
#include <gtest/gtest.h>

#include "game/pictures/PictureMove.h"
#include "tests/game/pictures/PictureShowFixture.h"

using namespace Game;
using namespace PictureTests;

namespace {

// A sentinel passed for move arguments the test does not set; KeepValuesAndColours checks that
// fields passed this way keep the values they had.
constexpr int Keep = -1000000;

// Fixture that adds Moving, which builds a picture already part way through a horizontal move, on
// top of the shared show set-up.
class PictureMove : public PictureShowFixture {
protected:
    // ImagePicture puts the 32 x 32, 4-cell picture at toX; setting startX and both frame counts
    // afterwards makes it look part way through a move from fromX, with left of total frames still
    // to run.
    PictureRecord Moving(double fromX, double toX, int left, int total) {
        PictureRecord rec = ImagePicture(1, toX, 0, 32, 32, 4);
        rec.startX = fromX;
        rec.remainingFrames = left;
        rec.totalFrames = total;
        return rec;
    }
};

TEST_F(PictureMove, ARelativeMoveHalfwayStartsWhereThePictureIs) {
    PictureRecord rec = Moving(0, 100, 30, 60);
    // A relative move of 10 over 60 frames from the midpoint of a 0 to 100 move: the new start is
    // where the picture is now (51 matches 100 - 100 x 29 / 60, truncated), the target is that
    // start plus 10, and both frame counts restart at 60.
    MovePicture(rec, 10, 0, Keep, Keep, 15, 60, Keep, Keep, Keep, 0x1000000, 0, 1);
    EXPECT_EQ(rec.startX, 51);
    EXPECT_EQ(rec.x, 61);
    EXPECT_EQ(rec.remainingFrames, 60);
    EXPECT_EQ(rec.totalFrames, 60);
    // frames 0: the targets show at once.
    MovePicture(rec, 5, 0, Keep, Keep, 15, 0, Keep, Keep, Keep, 0x1000000, 0, 0);
    EXPECT_EQ(rec.remainingFrames, 0);
    EXPECT_EQ(rec.totalFrames, 0);
}

TEST_F(PictureMove, KeepValuesAndColours) {
    PictureRecord rec = ImagePicture(1, 0, 0, 32, 32, 4);
    MovePicture(rec, 0, 0, Keep, Keep, 15, 0, 150, Keep, Keep, 0x1000000 | 0x000000, 0, 0);
    EXPECT_EQ(rec.zoomX, 100);
    EXPECT_EQ(rec.zoomY, 100);
    EXPECT_EQ(rec.colorR, 0);
    MovePicture(rec, 0, 0, 3, 128, 2, 0, 150, 50, 900, 100 * 65536, 0, 0);
    EXPECT_EQ(rec.pattern, 3);
    EXPECT_EQ(rec.opacity, 128);
    EXPECT_EQ(rec.blendMode, 2);
    EXPECT_EQ(rec.zoomX, 150);
    EXPECT_EQ(rec.zoomY, 50);
    EXPECT_EQ(rec.angle, 900);
    EXPECT_EQ(rec.colorR, 0);
    // The colour 100 * 65536 has red 100 and green and blue 0: red lands on 0 and the others on
    // -254, so 100 is neutral; the 200s in the next move give +254.
    EXPECT_EQ(rec.colorG, -254);
    EXPECT_EQ(rec.colorB, -254);
    MovePicture(rec, 0, 0, Keep, Keep, 15, 0, Keep, Keep, Keep, 200 * 65536 + 200 * 256 + 200, 0, 0);
    EXPECT_EQ(rec.colorR, 254);
    // Passing 15 for the blend argument leaves the blend mode 2 set by the move before.
    EXPECT_EQ(rec.blendMode, 2);
}

TEST_F(PictureMove, PatternCheck) {
    PictureRecord rec = Moving(0, 0, 10, 20);
    // The picture has 4 cells, so pattern 4 is accepted without a report and the move takes its 60
    // frames.
    MovePicture(rec, 0, 0, 4, Keep, 15, 60, Keep, Keep, Keep, 0x1000000, 0, 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(rec.totalFrames, 60);
    // The accepted move replaced the mid-move counts; restoring them shows what the refused move
    // does to them.
    rec.remainingFrames = 10;
    rec.totalFrames = 20;
    MovePicture(rec, 0, 0, 5, Keep, 15, 60, Keep, Keep, Keep, 0x1000000, 0, 0);
    // Pattern 5 on 4 cells gives one report naming the picture as ID1; the pattern is still
    // stored, but the move's 60 frames are not taken: one frame is counted off the 10 left and the
    // total stays 20.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("ID1"), std::string::npos);
    EXPECT_EQ(rec.pattern, 5);
    EXPECT_EQ(rec.remainingFrames, 9);
    EXPECT_EQ(rec.totalFrames, 20);
    // No cells, a generated picture: never reported.
    PictureRecord none = ImagePicture(2, 0, 0, 32, 32, 0);
    MovePicture(none, 0, 0, 50, Keep, 15, 0, Keep, Keep, Keep, 0x1000000, 0, 0);
    PictureRecord shape = GeneratedPicture(0, 0, 0, 10, 10);
    MovePicture(shape, 0, 0, 50, Keep, 15, 0, Keep, Keep, Keep, 0x1000000, 0, 0);
    // Neither the 0-cell image nor the generated picture adds a report, even with pattern 50.
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(PictureMove, FourCornerMoves) {
    PictureRecord rec = ImagePicture(1, 0, 0, 32, 32, 1);
    rec.isFourCorner = 1;
    rec.cornerX = {0, 100, 0, 100};
    rec.cornerY = {0, 0, 50, 50};
    rec.totalFrames = rec.remainingFrames = 0;
    // The corners' centre is (50, 25); moving it to (200, 25) shifts every x by 150 and leaves
    // every y.
    MovePicture(rec, 200, 25, Keep, Keep, 15, 0, Keep, Keep, Keep, 0x1000000, 0, 0);
    EXPECT_EQ(rec.cornerX, (std::array<double, 4>{150, 250, 150, 250}));
    EXPECT_EQ(rec.cornerY, (std::array<double, 4>{0, 0, 50, 50}));

    // The opacity glides from the earlier move's start, not from what is shown.
    rec.startOpacity = 0;
    rec.opacity = 255;
    rec.remainingFrames = rec.totalFrames = 60;
    // With 60 of 60 frames left the shown opacity is still the start, 0, so the new move keeps 0
    // as its start although 255 was the record's target.
    MovePicture(rec, 200, 25, Keep, 100, 15, 60, Keep, Keep, Keep, 0x1000000, 0, 0);
    EXPECT_EQ(rec.startOpacity, 0);
    EXPECT_EQ(rec.opacity, 100);
}

TEST_F(PictureMove, ExtendedMoveTakesTheBoxFirst) {
    PictureRecord rec = ImagePicture(1, 10, 20, 32, 16, 1);
    // The eight coordinates are the corners' x, y pairs (0, 0), (10, 0), (0, 10), (10, 10); the
    // start corners come from the 32 x 16 box at (10, 20), so the picture glides from its
    // rectangle to them.
    MovePictureExtended(rec, 0, 0, 10, 0, 0, 10, 10, 10, Keep, Keep, 15, 30, Keep, Keep, Keep, 0x1000000, 0, 0);
    EXPECT_TRUE(rec.isFourCorner);
    EXPECT_EQ(rec.startCornerX, (std::array<double, 4>{10, 42, 10, 42}));
    EXPECT_EQ(rec.startCornerY, (std::array<double, 4>{20, 20, 36, 36}));
    EXPECT_EQ(rec.cornerX[3], 10);
    // A string or generated picture moves by its anchor point.
    PictureRecord shape = GeneratedPicture(0, 0, 0, 10, 10);
    // For a generated picture only the first pair, (7, 8), is used, as its x and y.
    MovePictureExtended(shape, 7, 8, 1, 1, 1, 1, 1, 1, Keep, Keep, 15, 0, Keep, Keep, Keep, 0x1000000, 0, 0);
    EXPECT_FALSE(shape.isFourCorner);
    EXPECT_EQ(shape.x, 7);
    EXPECT_EQ(shape.y, 8);
    // With the pattern refused the picture stays in normal mode.
    PictureRecord cells = ImagePicture(2, 0, 0, 32, 32, 4);
    // Pattern 5 on a 4-cell picture is refused, and the picture does not switch to corner mode.
    MovePictureExtended(cells, 0, 0, 1, 0, 0, 1, 1, 1, 5, Keep, 15, 0, Keep, Keep, Keep, 0x1000000, 0, 0);
    EXPECT_FALSE(cells.isFourCorner);
}

TEST_F(PictureMove, ALengthOfZeroFromASaveDoesNotDivideByZero) {
    // Total 0 with 5 frames left, as a save may hold.
    PictureRecord rec = Moving(0, 100, 5, 0);
    MovePicture(rec, 0, 0, Keep, Keep, 15, 10, Keep, Keep, Keep, 0x1000000, 0, 0);
    // The expected start, 100 - 400, is the target less the 100-pixel distance times 4 frames over
    // a length of 1, so the zero total is never used as a divisor.
    EXPECT_EQ(rec.startX, 100 - 400);
    PictureRecord corners = Moving(0, 100, 5, 0);
    corners.isFourCorner = 1;
    // The corner-mode paths get the same zero-length record; the extended move with 0 frames then
    // leaves the total at 0.
    MovePicture(corners, 0, 0, Keep, Keep, 15, 10, Keep, Keep, Keep, 0x1000000, 0, 0);
    MovePictureExtended(corners, 0, 0, 1, 0, 0, 1, 1, 1, Keep, Keep, 15, 0, Keep, Keep, Keep, 0x1000000, 0, 0);
    EXPECT_EQ(corners.totalFrames, 0);
}

}  // namespace
