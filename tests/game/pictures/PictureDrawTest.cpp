// Picture drawing through a recording front end: the exact calls of each kind, pass and layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/pictures/PictureDraw.h"
#include "game/pictures/PictureFrontEnd.h"
#include "tests/game/pictures/FakeFrontEnd.h"
#include "tests/game/pictures/PictureTestGlobals.h"

using namespace Game;
using namespace PictureTests;

namespace {

using Calls = std::vector<std::string>;

class PictureDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDrawGlobals();
        fake.Install();
        fake.InstallDrawing();
        LivePictureTable() = PictureTable();
        pictureOrderKeysInUse = false;
        picturesChanged = true;
    }
    void TearDown() override {
        ResetPictureFrontEnd();
        LivePictureTable() = PictureTable();
        pictureOrderKeysInUse = false;
    }
    Calls Draw(PictureRecord& rec) {
        fake.calls.clear();
        DrawPicture(rec, true);
        return fake.calls;
    }
    // Only the draw calls (no state changes).
    Calls Draws() const {
        Calls out;
        for (const std::string& c : fake.calls)
            if (c.rfind("Blend", 0) != 0 && c.rfind("Modulate", 0) != 0 && c.rfind("Filter", 0) != 0 &&
                c.rfind("Mask", 0) != 0)
                out.push_back(c);
        return out;
    }
    FakeFrontEnd fake;
};

const std::string Restore1 = "Blend 0 255", Restore2 = "Modulate 255 255 255";

}  // namespace

TEST_F(PictureDrawTest, APlainImageIsOnePassBetweenItsStateAndTheRestore) {
    PictureRecord rec = ImagePicture(3, 10, 20, 32, 16);
    EXPECT_EQ(Draw(rec), (Calls{"Blend 1 255", "Modulate 255 255 255", "Stretched 10 20 42 36 500 1", Restore1, Restore2}));
    EXPECT_EQ(rec.drawnOpacity, 255);
    // Blend codes 0..4 by the table; 5..14 draw as code 0.
    const int modes[15] = {1, 2, 3, 11, 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int code = 0; code < 15; ++code) {
        rec.blendMode = code;
        rec.opacity = rec.startOpacity = 77;
        EXPECT_EQ(Draw(rec).front(), "Blend " + std::to_string(modes[code]) + " 77") << code;
    }
    // At pixel scale 2 the coordinates double.
    ScreenScale = 2;
    rec.blendMode = 0;
    Draw(rec);
    EXPECT_EQ(Draws(), (Calls{"Stretched 20 40 84 72 500 1"}));
}

TEST_F(PictureDrawTest, ColourAdjustmentsPickOneOrTwoPasses) {
    PictureRecord plus = ImagePicture(3, 0, 0);
    plus.colorR = plus.startColorR = 100;
    EXPECT_EQ(Draw(plus), (Calls{"Blend 1 255", "Modulate 255 255 255", "Stretched 0 0 32 32 500 1", "Modulate 100 0 0",
                                 "Blend 2 255", "Stretched 0 0 32 32 500 1", Restore1, Restore2}));
    PictureRecord minus = ImagePicture(3, 0, 0);
    minus.colorR = minus.startColorR = -100;
    EXPECT_EQ(Draw(minus), (Calls{"Blend 1 255", "Modulate 155 255 255", "Stretched 0 0 32 32 500 1", Restore1, Restore2}));
    // Either end above 0 asks for the second pass; the modulation is the interpolated value, never below 0.
    PictureRecord ends = ImagePicture(3, 0, 0);
    ends.colorG = -50;
    ends.startColorG = 30;
    ends.totalFrames = 4;
    ends.remainingFrames = 1;  // -50 + 80 / 4 = -30
    const Calls calls = Draw(ends);
    EXPECT_EQ(calls[1], "Modulate 255 225 255");
    EXPECT_EQ(calls[3], "Modulate 0 0 0");
    EXPECT_EQ(calls[4], "Blend 2 255");
}

TEST_F(PictureDrawTest, NegativePicturesTakeTheScreensDarkeningFromVersion306) {
    struct Case {
        int number, version;
        std::string modulation;
    };
    fake.screenTone = {-50, 0, 20};
    for (const Case& c : {Case{-5, 306, "Modulate 205 255 255"}, Case{-5, 305, "Modulate 255 255 255"},
                          Case{5, 306, "Modulate 255 255 255"}, Case{-100000, 330, "Modulate 205 255 255"}}) {
        ResetDrawGlobals(c.version);
        PictureRecord rec = ImagePicture(c.number, 0, 0);
        EXPECT_EQ(Draw(rec)[1], c.modulation) << c.number << " at " << c.version;
    }
    // The base multiplies the first pass: 205 x 155 / 255 = 124.
    PictureRecord dark = ImagePicture(-5, 0, 0);
    dark.colorR = dark.startColorR = -100;
    ResetDrawGlobals(306);
    EXPECT_EQ(Draw(dark)[1], "Modulate 124 255 255");
}

TEST_F(PictureDrawTest, OpacityFollowsTheMoveAndTheEraseFade) {
    PictureRecord erasing = ImagePicture(1, 0, 0);
    erasing.opacity = 200;
    erasing.startOpacity = 50;
    erasing.erasing = 1;
    erasing.totalFrames = 20;
    erasing.remainingFrames = 10;
    EXPECT_EQ(Draw(erasing).front(), "Blend 1 100");
    EXPECT_EQ(erasing.drawnOpacity, 100);
    PictureRecord moving = ImagePicture(1, 0, 0);
    moving.opacity = 200;
    moving.startOpacity = 0;
    moving.totalFrames = 4;
    moving.remainingFrames = 1;
    EXPECT_EQ(Draw(moving).front(), "Blend 1 150");
    // Nothing at all below opacity 1, not even a state change.
    moving.opacity = moving.startOpacity = 0;
    moving.drawnOpacity = -7;
    EXPECT_TRUE(Draw(moving).empty());
    EXPECT_EQ(moving.drawnOpacity, -7);
}

TEST_F(PictureDrawTest, CellsClampUnsignedAndCellZeroDrawsNothing) {
    struct Case {
        int pattern;
        int graph;  // 0: nothing drawn
    };
    for (const Case c : {Case{1, 500}, Case{2, 501}, Case{3, 502}, Case{5, 502}, Case{-1, 502}, Case{0, 0}}) {
        PictureRecord rec = ImagePicture(1, 0, 0, 32, 32, 3);
        rec.pattern = c.pattern;
        const Calls calls = Draw(rec);
        if (c.graph == 0)
            EXPECT_TRUE(calls.empty()) << c.pattern;
        else
            EXPECT_EQ(Draws(), Calls{"Stretched 0 0 32 32 " + std::to_string(c.graph) + " 1"}) << c.pattern;
    }
    PictureRecord none = ImagePicture(1, 0, 0, 32, 32, 0);
    EXPECT_TRUE(Draw(none).empty());
    // A running cell animation shows its own cell.
    PictureRecord anim = ImagePicture(1, 0, 0, 32, 32, 3);
    anim.animFrames = 4;
    anim.animCell = 2;
    Draw(anim);
    EXPECT_EQ(Draws(), Calls{"Stretched 0 0 32 32 501 1"});
}

TEST_F(PictureDrawTest, OnlyPlainUnrotatedImagesAreCulled) {
    struct Case {
        double x, y;
        bool drawn;
    };
    // 32 x 32 images in a 640 x 480 game.
    for (const Case c : {Case{0, -37, true}, Case{0, -42, true}, Case{0, -43, false}, Case{-32, 0, true},
                         Case{-33, 0, false}, Case{640, 0, true}, Case{641, 0, false}, Case{0, 480, true},
                         Case{0, 481, false}}) {
        PictureRecord rec = ImagePicture(1, c.x, c.y);
        EXPECT_EQ(!Draw(rec).empty(), c.drawn) << c.x << ", " << c.y;
    }
    // A rotated image, a four-corner image and a shape far outside are still drawn.
    PictureRecord rotated = ImagePicture(1, 0, -500);
    rotated.angle = rotated.startAngle = 10;
    EXPECT_FALSE(Draw(rotated).empty());
    PictureRecord box = GeneratedPicture(0, 0, -500, 10, 10);
    EXPECT_FALSE(Draw(box).empty());
    // The output screen is divided by the pixel scale: a 320 x 240 game at scale 2.
    ScreenScale = 2;
    PictureRecord edge = ImagePicture(1, 321, 0);
    EXPECT_TRUE(Draw(edge).empty());
}

TEST_F(PictureDrawTest, SoftwareModeClampsTheBoxBeforeDrawing) {
    SoftModeFlag = 1;
    PictureRecord rec = ImagePicture(1, -100000, 0, 32, 32);
    rec.zoomX = rec.startZoomX = 1000000;  // 320000 wide
    Draw(rec);
    EXPECT_EQ(Draws(), Calls{"Stretched -20000 0 20000 32 500 1"});
    PictureRecord rotated = ImagePicture(1, 50000, -50000);
    rotated.angle = rotated.startAngle = 900;
    rotated.anchor = rotated.startAnchor = 1;
    Draw(rotated);
    EXPECT_EQ(Draws(), Calls{"AboutPoint 20000 -16000 16 16 1 1 1.571 500 1 0 0"});
}

TEST_F(PictureDrawTest, RotatedImagesInBothDataVersionForms) {
    PictureRecord rec = ImagePicture(1, 100, 100, 64, 32);
    rec.anchor = rec.startAnchor = 5;
    rec.angle = rec.startAngle = 900;
    Draw(rec);
    // The top-right rotation point moved to the box's centre (100, 116).
    EXPECT_EQ(Draws(), Calls{"AboutPoint 100 116 32 16 1 1 1.571 500 1 0 0"});
    rec.anchor = rec.startAnchor = 6;
    Draw(rec);
    EXPECT_EQ(Draws(), Calls{"AboutPoint 100 84 32 16 1 1 1.571 500 1 0 0"});
    rec.anchor = rec.startAnchor = 1;
    rec.zoomX = rec.startZoomX = 200;
    rec.pointZoom = rec.startPointZoom = 50;
    rec.pointZoomX = 100;
    rec.pointZoomY = 100;
    Draw(rec);
    EXPECT_EQ(Draws(), Calls{"AboutPoint 100 100 32 16 1 0.5 1.571 500 1 0 0"});

    // Below version 230: one rate, the zoom x or, when that is exactly 100, the zoom y.
    ResetDrawGlobals(229);
    PictureRecord old = ImagePicture(1, 100, 100, 64, 32);
    old.anchor = old.startAnchor = 1;
    old.angle = old.startAngle = 1800;
    old.zoomY = old.startZoomY = 300;
    Draw(old);
    EXPECT_EQ(Draws(), Calls{"RotatedF 100 100 3 3.142 500 1 0 0"});
    old.zoomX = 150;
    old.startZoomX = 50;
    old.totalFrames = 4;
    old.remainingFrames = 2;
    Draw(old);
    EXPECT_EQ(Draws(), Calls{"RotatedF 100 100 1 3.142 500 1 0 0"});
}

TEST_F(PictureDrawTest, FourCornerAndClippedImages) {
    PictureRecord quad = ImagePicture(1, 0, 0);
    quad.isFourCorner = 1;
    quad.cornerX = quad.startCornerX = {10, 90, 0, 100};
    quad.cornerY = quad.startCornerY = {5, 5, 60, 60};
    Draw(quad);
    EXPECT_EQ(Draws(), Calls{"Quad 10 5 90 5 100 60 0 60 500 1"});

    fake.graphs[500] = {64, 64};
    PictureRecord clip = ImagePicture(1, 0, 0);
    clip.clipEnabled = 1;
    clip.clipX = 4;
    clip.clipY = 8;
    clip.clipWidth = 16;
    clip.clipHeight = 12;
    clip.colorB = clip.startColorB = 10;  // two passes: a region graph for each
    Draw(clip);
    const int first = fake.nextGraph - 2;
    EXPECT_EQ(Draws(), (Calls{"Region 4 8 16 12 of 500", "Stretched 0 0 32 32 " + std::to_string(first) + " 1",
                              "Release " + std::to_string(first), "Region 4 8 16 12 of 500",
                              "Stretched 0 0 32 32 " + std::to_string(first + 1) + " 1",
                              "Release " + std::to_string(first + 1)}));
    EXPECT_EQ(fake.graphs.size(), 1u);
    // The region is made and released even when the box is too small to draw.
    clip.zoomX = clip.startZoomX = 1;
    clip.colorB = clip.startColorB = 0;
    Draw(clip);
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[0].rfind("Region", 0), 0u);
    EXPECT_EQ(Draws()[1].rfind("Release", 0), 0u);
}

TEST_F(PictureDrawTest, WindowFramesStretchedOrTiled) {
    PictureRecord frame = GeneratedPicture(-1, 10, 20, 100, 60);
    frame.width = 16;
    frame.height = 8;
    for (int i = 0; i < 9; ++i) frame.cellGraphs.push_back(600 + i);
    Draw(frame);
    EXPECT_EQ(Draws(), (Calls{"Stretched 10 20 26 28 600 1", "Stretched 94 20 110 28 602 1",
                              "Stretched 10 72 26 80 606 1", "Stretched 94 72 110 80 608 1",
                              "Stretched 10 28 26 72 603 1", "Stretched 94 28 110 72 605 1",
                              "Stretched 26 20 94 28 601 1", "Stretched 26 28 94 72 604 1",
                              "Stretched 26 72 94 80 607 1"}));
    // Tiled, turned 90 degrees: origins from the leftover halved, and only the centre turns.
    frame.tiledFrame = 1;
    frame.angle = frame.startAngle = 900;
    Draw(frame);
    // (100 - 16) mod 32 / 2 = 10, (60 - 8) mod 16 / 2 = 2.
    const Calls want{"Stretched 10 20 26 28 600 1",  "Stretched 94 20 110 28 602 1",
                     "Stretched 10 72 26 80 606 1",  "Stretched 94 72 110 80 608 1",
                     "Tiled 10 28 26 72 0 2 1 0 603 1", "Tiled 94 28 110 72 0 2 1 0 605 1",
                     "Tiled 26 20 94 28 10 0 1 0 601 1", "Tiled 26 28 94 72 10 2 1 1.571 604 1",
                     "Tiled 26 72 94 80 10 0 1 0 607 1"};
    EXPECT_EQ(Draws(), want);
    // Cells of height 0 give origin 0 rather than a division by zero; missing cells are skipped.
    frame.height = 0;
    frame.cellGraphs.resize(2);
    Draw(frame);
    EXPECT_EQ(Draws(), (Calls{"Stretched 10 20 26 20 600 1", "Tiled 26 20 94 20 10 0 1 0 601 1"}));
}

TEST_F(PictureDrawTest, ShapesAreWhiteAndColouredByTheModulation) {
    struct Case {
        int kind, param;
        std::string call;
    };
    for (const Case& c : {Case{0, 0, "Box 10 20 50 40 FFFFFF 1"},
                          Case{1, 0, "Line 10 20 50 40 16777215 1"},
                          Case{2, 0, "Oval 30 30 20 10 16777215 1 1"},
                          Case{3, 1, "Triangle 10 20 50 20 30 40 16777215 1"},
                          Case{3, 2, "Triangle 50 20 50 40 10 30 16777215 1"},
                          Case{3, 3, "Triangle 10 20 10 40 50 30 16777215 1"},
                          Case{3, 4, "Triangle 10 40 50 40 30 20 16777215 1"}}) {
        PictureRecord rec = GeneratedPicture(c.kind, 10, 20, 40, 20);
        rec.shapeParam = c.param;
        Draw(rec);
        EXPECT_EQ(Draws(), Calls{c.call}) << c.kind << "/" << c.param;
    }
    PictureRecord odd = GeneratedPicture(3, 10, 20, 40, 20);
    odd.shapeParam = 7;
    Draw(odd);
    EXPECT_TRUE(Draws().empty());
    PictureRecord unknown = GeneratedPicture(9, 10, 20, 40, 20);
    Draw(unknown);
    EXPECT_TRUE(Draws().empty());
    // A flat box draws nothing, a flat line still draws.
    PictureRecord flat = GeneratedPicture(0, 10, 20, 40, 0);
    Draw(flat);
    EXPECT_TRUE(Draws().empty());
    flat.generatedKind = 1;
    Draw(flat);
    EXPECT_EQ(Draws().size(), 1u);
    // The colour comes from the passes: a red box is white modulated, then added.
    PictureRecord red = GeneratedPicture(0, 10, 20, 40, 20);
    red.colorR = red.startColorR = 100;
    red.colorG = red.startColorG = red.colorB = red.startColorB = -255;
    const Calls calls = Draw(red);
    EXPECT_EQ(calls[1], "Modulate 255 0 0");
    EXPECT_EQ(calls[3], "Modulate 100 0 0");
}

TEST_F(PictureDrawTest, GradientsStepOneStripPerGamePixel) {
    PictureRecord rec = GeneratedPicture(4, 0, 0, 100, 10);
    rec.shapeParam = 999000;
    Draw(rec);
    const Calls calls = Draws();
    ASSERT_EQ(calls.size(), 101u);
    EXPECT_EQ(calls[0], "Box 0 0 1 10 FFFFFF 1");
    EXPECT_EQ(calls[1], "Box 1 0 2 10 FDFDFD 1");
    EXPECT_EQ(calls[99], "Box 99 0 100 10 030303 1");
    EXPECT_EQ(calls[100], "Box 100 0 100 10 000000 1");
    // Digit 8 is 232; vertical strips from the top; a shape's fill flag does not matter.
    PictureRecord vertical = GeneratedPicture(5, 0, 0, 10, 2);
    vertical.shapeParam = 88001;  // 0, 8, 8 to 0, 0, 1
    vertical.shapeFill = 0;
    Draw(vertical);
    EXPECT_EQ(Draws(), (Calls{"Box 0 0 10 1 00E8E8 1", "Box 0 1 10 2 007483 1", "Box 0 2 10 2 00001D 1"}));
    // At pixel scale 2 a strip is two output pixels wide.
    ScreenScale = 2;
    PictureRecord wide = GeneratedPicture(4, 0, 0, 3, 1);
    wide.shapeParam = 900000;
    Draw(wide);
    EXPECT_EQ(Draws(), (Calls{"Box 0 0 2 2 FF0000 1", "Box 2 0 4 2 AA0000 1", "Box 4 0 6 2 550000 1",
                              "Box 6 0 6 2 000000 1"}));
}

TEST_F(PictureDrawTest, AHugeGradientDrawsOnlyTheStripsOnScreen) {
    PictureRecord rec = GeneratedPicture(4, -1000000, 0, 3000000, 10);
    rec.shapeParam = 999000;
    Draw(rec);
    const Calls calls = Draws();
    ASSERT_GE(calls.size(), 640u);
    EXPECT_LE(calls.size(), 646u);
    EXPECT_EQ(calls.back().rfind("Box 2000000 0 2000000 10 000000", 0), 0u);
}

TEST_F(PictureDrawTest, StringsGoToTheMessageRenderer) {
    PictureRecord rec = ImagePicture(1, 100, 100, 40, 20, 0);
    rec.isString = 1;
    rec.zoomX = rec.startZoomX = 200;
    rec.angle = rec.startAngle = 900;
    const Calls calls = Draw(rec);
    // Centre (140, 110), 80 x 20 turned a quarter about it.
    EXPECT_EQ(Draws(), Calls{"Text 150 70 2 1 1 1.571"});
    EXPECT_EQ(calls.size(), 5u);
    // Without a renderer nothing is drawn, and the state still comes back.
    PictureFrontEnd.DrawMessageText = nullptr;
    EXPECT_EQ(Draw(rec), (Calls{"Blend 1 255", "Modulate 255 255 255", Restore1, Restore2}));
}

TEST_F(PictureDrawTest, MaskAndNearestFilterAreSetAndPutBack) {
    PictureRecord rec = ImagePicture(1, 0, 0);
    rec.nearestFilter = 1;
    TextureFilterMode = 2;
    EXPECT_EQ(Draw(rec), (Calls{"Filter 0", "Blend 1 255", "Modulate 255 255 255", "Stretched 0 0 32 32 500 1",
                                Restore1, Restore2, "Filter 2"}));
    rec.nearestFilter = 0;
    fake.maskLayer = 1;
    struct Case {
        int use;
        std::string first;
    };
    for (const Case& c : {Case{-1, "Mask 0"}, Case{0, "Mask 0"}, Case{1, "Mask 1"}, Case{2, "Blend 1 255"}}) {
        rec.useMaskScreen = c.use;
        EXPECT_EQ(Draw(rec).front(), c.first) << c.use;
    }
    fake.maskLayer = 0;
    rec.useMaskScreen = 1;
    EXPECT_EQ(Draw(rec).front(), "Blend 1 255");
}

TEST_F(PictureDrawTest, MeasureModeChangesNoDrawState) {
    fake.maskLayer = 1;
    PictureRecord rec = ImagePicture(1, 50, 60);
    rec.useMaskScreen = 1;
    rec.nearestFilter = 1;
    rec.colorR = rec.startColorR = 100;
    fake.calls.clear();
    DrawPicture(rec, false);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_DOUBLE_EQ(rec.boxLeft, 50);
    EXPECT_DOUBLE_EQ(rec.boxBottom, 92);
    EXPECT_EQ(rec.drawnOpacity, -1);
    // The measured box is written for a picture that would be culled too.
    PictureRecord off = ImagePicture(1, 5000, 60);
    DrawPicture(off, false);
    EXPECT_DOUBLE_EQ(off.boxLeft, 5000);
}

TEST_F(PictureDrawTest, LayersDrawTheirNumberRangesInDrawOrder) {
    PictureTable& table = LivePictureTable();
    const int numbers[] = {-100001, -100000, -99999, -1, 0, 99999, 100000, 2000000};
    for (int i = 0; i < 8; ++i) table.records.push_back(ImagePicture(numbers[i], 0, 0, 32, 32, 1, 700 + i));
    table.RebuildIndex();
    auto drawn = [&](int layer) {
        fake.calls.clear();
        DrawPictureLayer(layer);
        Calls graphs;
        for (const std::string& c : Draws()) graphs.push_back(c.substr(c.size() - 5, 3));
        return graphs;
    };
    EXPECT_EQ(drawn(-2), (Calls{"700", "701"}));
    EXPECT_EQ(drawn(-1), (Calls{"702", "703"}));
    EXPECT_EQ(drawn(0), (Calls{"704", "705"}));
    EXPECT_EQ(drawn(1), (Calls{"706", "707"}));
    EXPECT_TRUE(drawn(2).empty());
    EXPECT_TRUE(drawn(-3).empty());
    // The mask goes off after a layer (any layer code) while the mask layer is active.
    fake.maskLayer = 1;
    fake.calls.clear();
    DrawPictureLayer(7);
    EXPECT_EQ(fake.calls, Calls{"Mask 0"});

    // With order keys in use the walk follows the keys: picture 5 (key 0) before picture 1 (key 1).
    fake.maskLayer = 0;
    table.records.clear();
    table.records.push_back(ImagePicture(1, 0, 0, 32, 32, 1, 801));
    table.records.push_back(ImagePicture(5, 0, 0, 32, 32, 1, 805));
    table.records[0].drawOrderKey = 1;
    table.RebuildIndex();
    pictureOrderKeysInUse = true;
    EXPECT_EQ(drawn(0), (Calls{"805", "801"}));
    pictureOrderKeysInUse = false;
    EXPECT_EQ(drawn(0), (Calls{"801", "805"}));
    // The map scene's ranges draw the same walk without the mask switch.
    fake.maskLayer = 1;
    fake.calls.clear();
    DrawPicturesInRange(5, 5);
    EXPECT_EQ(Draws(), Calls{"Stretched 0 0 32 32 805 1"});
    EXPECT_EQ(fake.calls.front(), "Mask 0");  // the picture's own switch
    EXPECT_EQ(fake.calls.back(), Restore2);
}

TEST_F(PictureDrawTest, TheInstalledSlotsDrawTheLiveTable) {
    SceneCallSlots saved = SceneCalls();
    InstallPictureDrawing();
    LivePictureTable().records.push_back(ImagePicture(-3, 0, 0));
    LivePictureTable().RebuildIndex();
    fake.calls.clear();
    SceneCalls().DrawPicturesInRange(-99999, -1);
    EXPECT_EQ(Draws().size(), 1u);
    fake.calls.clear();
    SceneCalls().DrawPictureLayer(0);
    EXPECT_TRUE(Draws().empty());
    SceneCalls() = saved;
}
