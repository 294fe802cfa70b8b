// Picture placement: interpolation, anchors, kinds, effects, the map link and the measured values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "game/pictures/PicturePlacement.h"
#include "tests/game/pictures/PictureTestGlobals.h"

using namespace Game;
using namespace PictureTests;

namespace {

class PicturePlacementTest : public ::testing::Test {
protected:
    // Tests here change ScreenScale and the live map state, so each starts from ResetDrawGlobals.
    void SetUp() override { ResetDrawGlobals(); }
};

// Wraps ComputePicturePlacement for pictures expected to be placed: a missing placement fails the
// test, but a default placement is still returned so the checks after it can run.
PicturePlacement Place(PictureRecord& rec) {
    std::optional<PicturePlacement> p = ComputePicturePlacement(rec);
    EXPECT_TRUE(p.has_value());
    return p.value_or(PicturePlacement{});
}

}  // namespace

TEST_F(PicturePlacementTest, AMoveInterpolatesInIntegersFromItsEnds) {
    PictureRecord rec = ImagePicture(1, 100, 0);
    rec.startX = 0;
    rec.totalFrames = 10;
    rec.remainingFrames = 3;
    const PicturePlacement p = Place(rec);
    EXPECT_EQ(p.kind, PictureKind::Unrotated);
    // 70 = 100 + (0 - 100) x 3 / 10: the position runs back from the target towards the start by
    // the share of frames still left; the measured box in the record is then 32 wide, 70 to 102.
    EXPECT_FLOAT_EQ(p.left, 70.0f);
    EXPECT_DOUBLE_EQ(rec.boxLeft, 70.0);
    EXPECT_DOUBLE_EQ(rec.boxRight, 102.0);
    // The step truncates towards zero: 0 + (-3 - 0) x 1 / 2 = -1.
    PictureRecord neg = ImagePicture(1, 0, 0);
    neg.startX = -3;
    neg.totalFrames = 2;
    neg.remainingFrames = 1;
    EXPECT_FLOAT_EQ(Place(neg).left, -1.0f);
    // A total below 1 is stored as 1; negative remaining frames count as 0.
    PictureRecord raw = ImagePicture(1, 40, 0);
    raw.startX = 0;
    raw.totalFrames = 0;
    raw.remainingFrames = -4;
    // With the total read as 1 and the remaining frames as 0 the share left is 0, so the picture
    // sits at its target 40; the 1 is also written back into the record.
    EXPECT_FLOAT_EQ(Place(raw).left, 40.0f);
    EXPECT_EQ(raw.totalFrames, 1);
}

TEST_F(PicturePlacementTest, AnchorsPlaceTheBoxAroundThePosition) {
    PictureRecord rec = ImagePicture(1, 100, 100, 64, 32);
    // At zoom 200 the 64 x 32 box becomes 128 x 64, and anchor 1 centres it on (100, 100): 36 to
    // 164 across and 68 to 132 down.
    rec.anchor = rec.startAnchor = 1;
    rec.zoomX = rec.startZoomX = rec.zoomY = rec.startZoomY = 200;
    Place(rec);
    EXPECT_DOUBLE_EQ(rec.boxLeft, 36);
    EXPECT_DOUBLE_EQ(rec.boxRight, 164);
    EXPECT_DOUBLE_EQ(rec.boxTop, 68);
    EXPECT_DOUBLE_EQ(rec.boxBottom, 132);

    // Each case gives an anchor and the expected top-left: anchor 2 puts the bottom on the
    // position (top 100 - 32 = 68), 3 the right edge (left 100 - 64 = 36), 4 both, and 5 and 6
    // centre the box across with its top or bottom on the position.
    struct Case {
        int anchor;
        double left, top;
    };
    // 64 x 32 at (100, 100), zoom 100; anchors 7 to 15 take anchor 5's fractions.
    for (const Case c : {Case{0, 100, 100}, Case{1, 68, 84}, Case{2, 100, 68}, Case{3, 36, 100}, Case{4, 36, 68},
                         Case{5, 68, 100}, Case{6, 68, 68}, Case{7, 68, 100}, Case{15, 68, 100}}) {
        SCOPED_TRACE("anchor " + std::to_string(c.anchor));
        PictureRecord a = ImagePicture(1, 100, 100, 64, 32);
        a.anchor = a.startAnchor = static_cast<std::int16_t>(c.anchor);
        Place(a);
        EXPECT_DOUBLE_EQ(a.boxLeft, c.left);
        EXPECT_DOUBLE_EQ(a.boxTop, c.top);
    }
}

TEST_F(PicturePlacementTest, OnlyWholeTurnsWithEqualEndsAreUnrotated) {
    struct Case {
        int target, start;
        PictureKind kind;
    };
    // Unrotated needs equal target and start angles that are whole turns of 3600: 0 against 3600
    // is Rotated because the angle changes during the move, and 3590 is not a whole turn.
    for (const Case c : {Case{3600, 3600, PictureKind::Unrotated}, Case{3590, 3590, PictureKind::Rotated},
                         Case{0, 3600, PictureKind::Rotated}, Case{-7200, -7200, PictureKind::Unrotated}}) {
        PictureRecord rec = ImagePicture(1, 100, 100);
        rec.angle = c.target;
        rec.startAngle = c.start;
        EXPECT_EQ(Place(rec).kind, c.kind) << c.target << " / " << c.start;
    }
}

TEST_F(PicturePlacementTest, AnErasedOrUnloadedPictureIsNotPlacedAndNothingIsWritten) {
    for (int which = 0; which < 2; ++which) {
        PictureRecord rec = ImagePicture(1, 100, 100);
        // The total is set to 0 so the check below shows the early return skips the raising of a
        // zero total to 1 seen in the first test; boxLeft likewise keeps the value ImagePicture
        // gave it.
        rec.totalFrames = 0;
        (which == 0 ? rec.erased : rec.notLoaded) = 1;
        EXPECT_FALSE(ComputePicturePlacement(rec).has_value());
        EXPECT_EQ(rec.totalFrames, 0);
        EXPECT_DOUBLE_EQ(rec.boxLeft, -100.0);
    }
}

TEST_F(PicturePlacementTest, AnEraseDuringAMoveJumpsToItsEnd) {
    PictureRecord rec = ImagePicture(1, 200, 100);
    rec.startX = 0;
    rec.startY = 0;
    rec.zoomX = 50;
    rec.startZoomX = 100;
    rec.angle = rec.startAngle = 0;
    rec.totalFrames = 20;
    rec.remainingFrames = 10;
    // Halfway through a 20-frame move, erasing sets the start values to the targets, so both the
    // placement and the zoom are the move's end, (200, 100) at 50, not its midpoint.
    rec.erasing = 1;
    const PicturePlacement p = Place(rec);
    EXPECT_DOUBLE_EQ(rec.startX, 200);
    EXPECT_DOUBLE_EQ(rec.startZoomX, 50);
    EXPECT_FLOAT_EQ(p.left, 200.0f);
    EXPECT_FLOAT_EQ(p.top, 100.0f);
    EXPECT_DOUBLE_EQ(p.zoomX, 50);
}

TEST_F(PicturePlacementTest, AMapLinkedPictureWrapsAcrossALoopingMap) {
    MapState& map = LiveMapState();
    map.loopX = 1;
    map.cameraX = 400;  // 100 game pixels
    PictureRecord rec = ImagePicture(1, 95, 10);
    rec.scrollLinked = 1;
    // Linked to the scroll the picture is at 95 - 100 = -5, past the left edge of the looping map,
    // so it is moved on by the 640-pixel wrap to 635 and the step is kept in wrapOffsetX.
    Place(rec);
    EXPECT_DOUBLE_EQ(rec.boxLeft, 635);
    EXPECT_EQ(rec.wrapOffsetX, 640);
    EXPECT_EQ(rec.wrapOffsetY, 0);
    // Past the right edge it comes back by one map width.
    PictureRecord right = ImagePicture(1, 745, 10);
    right.scrollLinked = 1;
    // 745 - 100 = 645 lies past the right edge, so 640 is taken off, leaving 5.
    Place(right);
    EXPECT_DOUBLE_EQ(right.boxLeft, 5);
    EXPECT_EQ(right.wrapOffsetX, -640);
    // Without the loop flag only the scroll is followed; an unlinked picture ignores the scroll.
    map.loopX = 0;
    PictureRecord plain = ImagePicture(1, 95, 10);
    plain.scrollLinked = 1;
    plain.wrapOffsetX = 77;
    // The planted offset 77 shows the map link resets wrapOffsetX to 0 when the map does not loop.
    Place(plain);
    EXPECT_DOUBLE_EQ(plain.boxLeft, -5);
    EXPECT_EQ(plain.wrapOffsetX, 0);
    PictureRecord unlinked = ImagePicture(1, 95, 10);
    Place(unlinked);
    EXPECT_DOUBLE_EQ(unlinked.boxLeft, 95);
    // A map narrower than the screen wraps only past its margin: 10 tiles in 640 pixels give the limit -160.
    map.loopX = 1;
    map.map.settings.width = 10;
    PictureRecord narrow = ImagePicture(1, -50, 10);
    narrow.scrollLinked = 1;
    map.cameraX = 0;
    // -50 is not below the limit -160, so the picture stays unwrapped at -50.
    Place(narrow);
    EXPECT_DOUBLE_EQ(narrow.boxLeft, -50);
    // Vertically, the same with the heights (15 tiles = 480 pixels).
    map.loopY = 1;
    map.cameraY = 0;
    PictureRecord up = ImagePicture(1, 10, -20);
    up.scrollLinked = 1;
    // -20 is above the top edge, so it wraps down by 480 to 460.
    Place(up);
    EXPECT_DOUBLE_EQ(up.boxTop, 460);
    EXPECT_EQ(up.wrapOffsetY, 480);
}

TEST_F(PicturePlacementTest, AStringTurnsAboutItsCentre) {
    PictureRecord rec = ImagePicture(1, 100, 100, 40, 20, 0);
    rec.isString = 1;
    rec.angle = rec.startAngle = 900;
    const PicturePlacement p = Place(rec);
    EXPECT_EQ(p.kind, PictureKind::String);
    // Centre (120, 110); its top-left turned by 90 degrees about the centre.
    EXPECT_NEAR(rec.text.x, 130.0f, 1e-3);
    EXPECT_NEAR(rec.text.y, 90.0f, 1e-3);
    // The measured box is the unrotated anchored box.
    EXPECT_DOUBLE_EQ(rec.boxLeft, 100);
    EXPECT_DOUBLE_EQ(rec.boxRight, 140);
    // Unturned, the draw position is the box's top-left, in output pixels (scale 2 doubles it).
    ScreenScale = 2;
    rec.angle = rec.startAngle = 0;
    Place(rec);
    // With ScreenScale 2 the top-left (100, 100) is drawn at (200, 200).
    EXPECT_NEAR(rec.text.x, 200.0f, 1e-3);
    EXPECT_NEAR(rec.text.y, 200.0f, 1e-3);
}

TEST_F(PicturePlacementTest, AWindowFrameWithNegativeZoomKeepsItsEdgesInOrder) {
    PictureRecord frame = GeneratedPicture(-1, 100, 100, 64, 32);
    frame.zoomX = frame.startZoomX = -100;
    // At zoom -100 the far edge is 100 - 64 = 36; for the picture made with -1 the two edges are
    // swapped, so left is 36 and right 100.
    const PicturePlacement p = Place(frame);
    EXPECT_LE(p.left, p.right);
    EXPECT_FLOAT_EQ(p.left, 36.0f);
    EXPECT_FLOAT_EQ(p.right, 100.0f);
    // A shape keeps them as computed (drawn mirrored).
    PictureRecord box = GeneratedPicture(0, 100, 100, 64, 32);
    box.zoomX = box.startZoomX = -100;
    const PicturePlacement q = Place(box);
    // Made with 0 instead, the same zoom leaves left at 100 and right at 36.
    EXPECT_FLOAT_EQ(q.left, 100.0f);
    EXPECT_FLOAT_EQ(q.right, 36.0f);
}

TEST_F(PicturePlacementTest, GeneratedEdgesFollowTheAnchorAndRoundOnlyTheNamedFarEdges) {
    // At zoom 150 each side is 7.5: anchor 0 at x 10 puts the right edge at 17.5, expected 18,
    // while centred at x 10 the edges 6.25 and 13.75 come out 6 and 13; at x -10 centred, -13.75
    // and -6.25 give -14 and -7, and anchor 0's right edge -2.5 gives -2.
    struct Case {
        int anchor;
        double x;
        double left, right, top, bottom;
    };
    // Size 5 x 5 at zoom 150 (7.5 pixels); y is always 10.
    for (const Case c : {
             Case{0, 10, 10, 18, 10, 18},     // far edges rounded on both axes
             Case{1, 10, 6, 13, 6, 13},       // centred: no rounding
             Case{2, 10, 10, 18, 2, 10},      // x rounded; bottom anchor: far is the position
             Case{3, 10, 2, 10, 10, 18},      // right anchor; y rounded
             Case{4, 10, 2, 10, 2, 10},
             Case{5, 10, 6, 13, 10, 17},      // top-centre: y not rounded
             Case{6, 10, 6, 13, 2, 10},
             Case{9, 10, 6, 13, 10, 17},      // as 5
             Case{0, -10, -10, -2, 10, 18},
             Case{1, -10, -14, -7, 6, 13},    // truncation towards minus infinity below zero
         }) {
        SCOPED_TRACE("anchor " + std::to_string(c.anchor) + " x " + std::to_string(c.x));
        PictureRecord rec = GeneratedPicture(0, c.x, 10, 5, 5, c.anchor);
        rec.zoomX = rec.startZoomX = rec.zoomY = rec.startZoomY = 150;
        const PicturePlacement p = Place(rec);
        EXPECT_FLOAT_EQ(p.left, static_cast<float>(c.left));
        EXPECT_FLOAT_EQ(p.right, static_cast<float>(c.right));
        EXPECT_FLOAT_EQ(p.top, static_cast<float>(c.top));
        EXPECT_FLOAT_EQ(p.bottom, static_cast<float>(c.bottom));
    }
}

TEST_F(PicturePlacementTest, RotatedAnchorsFiveAndSixUseTheTopRightCorner) {
    struct Case {
        int anchor;
        float x, y;
    };
    // For a Rotated placement left and top hold the turning point: anchor 0 gives (132, 116), the
    // centre of the 64 x 32 box whose top-left is (100, 100); anchor 1 gives the position itself;
    // anchors 5 and 6 give x 132, where unrotated anchor 5 centres the box on x 100.
    for (const Case c : {Case{0, 132, 116}, Case{1, 100, 100}, Case{5, 132, 100}, Case{6, 132, 68}}) {
        PictureRecord rec = ImagePicture(1, 100, 100, 64, 32);
        rec.anchor = rec.startAnchor = static_cast<std::int16_t>(c.anchor);
        rec.angle = rec.startAngle = 900;
        const PicturePlacement p = Place(rec);
        EXPECT_EQ(p.kind, PictureKind::Rotated);
        EXPECT_FLOAT_EQ(p.left, c.x) << c.anchor;
        EXPECT_FLOAT_EQ(p.top, c.y) << c.anchor;
    }
}

TEST_F(PicturePlacementTest, FourCornersTurnAndScaleAboutTheirCentre) {
    PictureRecord rec = ImagePicture(1, 0, 0, 32, 32);
    rec.isFourCorner = 1;
    rec.cornerX = rec.startCornerX = {0, 100, 0, 100};
    rec.cornerY = rec.startCornerY = {0, 0, 50, 50};
    rec.zoomX = rec.startZoomX = rec.zoomY = rec.startZoomY = 200;
    // The corners' centre is (50, 25); zoom 200 doubles each corner's offset from it, so x 0 and
    // 100 become -50 and 150 and y 0 and 50 become -25 and 75, and the drawn corners are also
    // written into the record.
    const PicturePlacement p = Place(rec);
    EXPECT_EQ(p.kind, PictureKind::FourCorner);
    EXPECT_EQ(p.cornerX, (std::array<int, 4>{-50, 150, -50, 150}));
    EXPECT_EQ(p.cornerY, (std::array<int, 4>{-25, -25, 75, 75}));
    EXPECT_DOUBLE_EQ(rec.drawnCornerX[1], 150);
    EXPECT_DOUBLE_EQ(rec.drawnCornerY[2], 75);
    // A half turn about the centre swaps the corners.
    rec.zoomX = rec.startZoomX = rec.zoomY = rec.startZoomY = 100;
    rec.angle = rec.startAngle = 1800;
    // Turned 1800 about (50, 25), corner 0 at (0, 0) lands on the opposite corner (100, 50); the
    // tolerance of 1 allows for floating point.
    const PicturePlacement q = Place(rec);
    EXPECT_NEAR(q.cornerX[0], 100, 1);
    EXPECT_NEAR(q.cornerY[0], 50, 1);
}

TEST_F(PicturePlacementTest, EffectsAddToneShiftZoomAndOpacity) {
    PictureRecord rec = ImagePicture(1, 100, 100);
    rec.flashColor = 200 * 65536 + 100 * 256 + 0;
    rec.flashFrames = 20;
    rec.flashLeft = 10;
    // In double precision with 2.55 as written, 2 x 2.55 x 100 x 10 / 20 is a hair below 255.
    PicturePlacement p = Place(rec);
    EXPECT_EQ(p.toneR, 254);
    // Green at 100 adds nothing, and blue at 0 mirrors red to -254.
    EXPECT_EQ(p.toneG, 0);
    EXPECT_EQ(p.toneB, -254);

    PictureRecord pulse = ImagePicture(1, 100, 100);
    pulse.pulseColor = 200 * 65536 + 100 * 256 + 100;
    pulse.pulseFrames = 20;
    pulse.pulseLeft = 10;
    // At 10 of 20 frames the pulse is at its peak and gives the full 254; at 15 its weight is 0.5,
    // giving 127.
    EXPECT_EQ(Place(pulse).toneR, 254);
    pulse.pulseLeft = 15;  // w = 0.5
    EXPECT_EQ(Place(pulse).toneR, 127);

    PictureRecord tone = ImagePicture(1, 100, 100);
    tone.tone = 150 * 65536 + 100 * 256 + 100;  // 1 second tone change, half way from neutral
    tone.startTone = 0x646464;
    tone.toneFrames = 10;
    tone.toneLeft = 5;
    // With half of the 10-frame change left, red is shifted by half of its final 254, 127; with
    // none left by all of it.
    EXPECT_EQ(Place(tone).toneR, 127);
    tone.toneLeft = 0;
    EXPECT_EQ(Place(tone).toneR, 254);

    PictureRecord shift = ImagePicture(1, 100, 100);
    shift.shiftX = 30;
    shift.startShiftX = 10;
    shift.shiftFrames = 4;
    shift.shiftLeft = 1;
    // 30 + (10 - 30) x 1 / 4 = 25, which moves the left edge from 100 to 125.
    p = Place(shift);
    EXPECT_DOUBLE_EQ(p.shiftX, 25);
    EXPECT_FLOAT_EQ(p.left, 125.0f);

    PictureRecord offsets = ImagePicture(1, 100, 100);
    offsets.opacity = offsets.startOpacity = 200;
    offsets.offsetActive = 1;
    offsets.opacityShift = -50;
    offsets.angleShift = 900;
    // With offsetActive the offsets add on: opacity 200 - 50 = 150, and the 900 angle shift turns
    // an otherwise unturned picture, so it is placed as Rotated.
    p = Place(offsets);
    EXPECT_EQ(p.opacity, 150);
    EXPECT_EQ(p.angle, 900);
    EXPECT_EQ(p.kind, PictureKind::Rotated);

    PictureRecord point = ImagePicture(1, 100, 100);
    point.pointZoom = point.startPointZoom = 200;
    point.pointZoomX = point.pointZoomY = 0;
    // Zoomed 200 per cent about the point (0, 0), the box from 100 to 132 becomes 200 to 264.
    p = Place(point);
    EXPECT_EQ(p.pointPercent, 200);
    EXPECT_FLOAT_EQ(p.left, 200.0f);
    EXPECT_FLOAT_EQ(p.right, 264.0f);
}

TEST_F(PicturePlacementTest, EffectsWithALengthOfZeroWhileRunningAddNothing) {
    PictureRecord rec = ImagePicture(1, 100, 100);
    rec.pulseColor = 200 * 65536 + 200 * 256 + 200;
    rec.pulseFrames = 1;  // half 0
    rec.pulseLeft = 1;
    rec.flashColor = 0;
    rec.flashFrames = 0;
    rec.flashLeft = 5;
    rec.tone = 200 * 65536;
    rec.startTone = 0x646464;
    rec.toneFrames = 0;
    rec.toneLeft = 3;
    rec.pointZoom = 300;
    rec.pointZoomFrames = 0;
    rec.pointZoomLeft = 2;
    rec.shakeSwings = 3;
    rec.shakeHalfPeriod = 0;
    rec.shakeAmplitudeX = 10;
    // Every effect has a length of 0 but frames still left, as a save can hold; none of them is
    // expected to shift the tone, the zoom or the position.
    const PicturePlacement p = Place(rec);
    EXPECT_EQ(p.toneR, 0);
    EXPECT_EQ(p.toneG, 0);
    EXPECT_EQ(p.toneB, 0);
    EXPECT_EQ(p.pointPercent, 100);
    EXPECT_DOUBLE_EQ(p.shiftX, 0);
    EXPECT_FLOAT_EQ(p.left, 100.0f);
}

TEST_F(PicturePlacementTest, HugeValuesFromASaveNeverOverflow) {
    PictureRecord rec = ImagePicture(1, 1e300, -1e300, 2147483647, 2147483647);
    rec.startX = -1e300;
    rec.totalFrames = 3;
    rec.remainingFrames = 2147483647;
    rec.zoomX = 1e308;
    rec.shiftX = 2147483647;
    rec.startShiftX = -2147483647 - 1;
    rec.shiftFrames = 1;
    rec.shiftLeft = 2147483647;
    rec.scrollLinked = 1;
    LiveMapState().loopX = 1;
    LiveMapState().cameraX = -2147483647 - 1;
    // Positions near 1e300, a zoom of 1e308, a shift from the lowest to the highest int over one
    // frame and a camera at the lowest int reach the image, four-corner and generated paths in
    // turn; the test asks only that each placement returns.
    Place(rec);
    rec.isFourCorner = 1;
    rec.cornerX = {1e300, -1e300, 1e20, 0};
    Place(rec);
    rec.isFourCorner = 0;
    rec.isGenerated = 1;
    rec.divX = 2147483647;
    Place(rec);
    SUCCEED();
}

// Runs the stages one at a time, checking the value each hands to the next, then checks that
// ComputePicturePlacement on a fresh record gives the same left and measured box.
TEST_F(PicturePlacementTest, TheStagesCarryEachCaseFromTheRecordToTheMeasuredBox) {
    struct Case {
        const char* name;
        std::function<PictureRecord()> make;  // also sets up the live map
        double startX;                        // after the start: an erasing move has jumped to its end
        int remaining, total;                 // the frame step the ends carry
        int angle;                            // after the effects
        double zoomX;
        PictureKind kind;  // placed by kind
        double placedLeft;
        double linkedLeft;  // after the map link
        std::int64_t wrapX;
        double finalLeft;  // after the scaling and the shift
        double boxLeft, boxRight;  // measured into the record
        int wrapOffsetX;
    };
    const Case cases[] = {
        {"an erasing picture mid-move",
         [] {
             // Erasing halfway through the move: the start jumps to 200, so every stage sees the
             // end, and the measured box is 32 x 0.5 = 16 wide, 200 to 216.
             PictureRecord rec = ImagePicture(1, 200, 100);
             rec.startX = rec.startY = 0;
             rec.zoomX = 50;
             rec.startZoomX = 100;
             rec.totalFrames = 20;
             rec.remainingFrames = 10;
             rec.erasing = 1;
             return rec;
         },
         200, 10, 20, 0, 50, PictureKind::Unrotated, 200, 200, 0, 200, 200, 216, 0},
        {"a zoomed, turned, map-linked picture on a looping map",
         [] {
             MapState& map = LiveMapState();
             map.loopX = 1;
             map.cameraX = 600;  // 150 game pixels
             // No move is running, so the ends read 0 left of a total of 1; the shift of 3 turns
             // the linked 617 into 620 and puts the measured box at 95 + 3 = 98 to 162.
             PictureRecord rec = ImagePicture(1, 95, 10);
             rec.zoomX = rec.startZoomX = rec.zoomY = rec.startZoomY = 200;
             rec.angle = rec.startAngle = 900;
             rec.scrollLinked = 1;
             rec.shiftX = rec.startShiftX = 3;
             return rec;
         },
         // Turned about its centre: the rotation point is the 64-pixel box's centre, 95 + 32; the scroll takes
         // 150 and the loop brings it back by the map's 640. The measured box stays where the record places it.
         95, 0, 1, 900, 200, PictureKind::Rotated, 127, 617, 640, 620, 98, 162, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // make() writes to the live map, so each case starts from fresh globals.
        ResetDrawGlobals();
        PictureRecord rec = c.make();
        // BeginPicturePlacement must accept the record before the later stages run; it is where
        // the erasing move jumps to its end.
        ASSERT_TRUE(BeginPicturePlacement(rec));
        EXPECT_DOUBLE_EQ(rec.startX, c.startX);
        PlacementEnds ends = ReadPlacementEnds(rec);
        EXPECT_EQ(ends.remaining, c.remaining);
        EXPECT_EQ(ends.total, c.total);
        PicturePlacement p;
        ApplyPlacementEffects(rec, ends, p);
        EXPECT_EQ(p.angle, c.angle);
        EXPECT_DOUBLE_EQ(p.zoomX, c.zoomX);
        PlacedShape shape = PlaceByKind(rec, ends, p);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_DOUBLE_EQ(shape.left, c.placedLeft);
        LinkPlacementToMap(rec, p, shape);
        EXPECT_DOUBLE_EQ(shape.left, c.linkedLeft);
        EXPECT_EQ(shape.wrapX, c.wrapX);
        ScaleAndShiftPlacement(rec, ends, p, shape);
        EXPECT_DOUBLE_EQ(shape.left, c.finalLeft);
        WriteMeasuredPlacement(rec, p, shape);
        EXPECT_DOUBLE_EQ(rec.boxLeft, c.boxLeft);
        EXPECT_DOUBLE_EQ(rec.boxRight, c.boxRight);
        EXPECT_EQ(rec.wrapOffsetX, c.wrapOffsetX);
        // The stages together are ComputePicturePlacement.
        PictureRecord again = c.make();
        const PicturePlacement whole = Place(again);
        EXPECT_FLOAT_EQ(whole.left, p.left);
        EXPECT_DOUBLE_EQ(again.boxRight, rec.boxRight);
    }
}
