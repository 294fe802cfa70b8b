// Picture drawing on the headless software screen: each kind, pass and layer compared as pixels, either with
// known colours or with the same picture drawn by plain library calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxMask.h"
#include "game/pictures/PictureDraw.h"
#include "game/screen/MaskLayer.h"
#include "game/state/ScreenState.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/game/pictures/PictureTestGlobals.h"

using namespace Game;
using namespace PictureTests;

namespace {

using Shot = std::vector<std::uint32_t>;

constexpr float FastRadians = 0.0017453292f;
constexpr double StringRadians = 3.1415926535 / 1800.0;

// Cell colours, each distinct from the (0, 0, 200) background.
constexpr std::uint32_t Palette[] = {0xDC2828, 0x28C83C, 0xE6D21E, 0x8C3CC8, 0x1EB4B4,
                                     0xF08C28, 0x646464, 0xC8C8C8, 0x50281E};

// Each test starts from reset draw globals, a started software screen drawing to the back screen,
// an empty live picture table, no mask screen, a neutral screen tone and no order keys. TearDown
// clears the same shared state and stops the screen, so no test sees another's pictures or mask.
class PictureDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDrawGlobals();
        // An ASSERT in SetUp ends the test before its body when the software screen cannot start,
        // so no draw call runs without a target.
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        RaZod::SetDrawTarget(RaZod::DrawTarget_BackScreen);
        LivePictureTable() = PictureTable();
        LiveMaskLayer().MaskScreenCreated = 0;
        LiveScreenState().ToneCurrent = {0, 0, 0};
        pictureOrderKeysInUse = false;
        picturesChanged = true;
    }
    void TearDown() override {
        LivePictureTable() = PictureTable();
        LiveMaskLayer().MaskScreenCreated = 0;
        LiveScreenState().ToneCurrent = {0, 0, 0};
        pictureOrderKeysInUse = false;
        TestSupport::StopSoftwareScreen();
    }

    // A w x h graph of four quarters (red, green / yellow, violet), so that a mirror or a turn shows.
    static int QuarterGraph(int w, int h) {
        // The palette index is 0 or 2 for the top or bottom half, plus 1 for the right half. For
        // example, in a 32 x 16 graph, pixel (20, 3) is Palette[1] and pixel (5, 12) is
        // Palette[2].
        return Graph(w, h, [w, h](int x, int y) { return Palette[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)]; });
    }
    static int SolidGraph(int w, int h, std::uint32_t rgb) {
        return Graph(w, h, [rgb](int, int) { return rgb; });
    }
    // Builds an ARGB8 base image pixel by pixel, turns it into a graph and releases the base
    // image. It returns -1 when the image cannot be allocated.
    static int Graph(int w, int h, const std::function<std::uint32_t(int, int)>& colour) {
        RaZod::BASEIMAGE image{};
        if (RaZod::AllocBaseImageARGB8(w, h, &image) < 0) return -1;
        for (int y = 0; y < h; ++y) {
            // Rows are found through the pitch in bytes rather than w x 4, so any padding at the
            // end of a row is stepped over.
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch);
            // The alpha byte is forced to 0xFF so every test pixel is fully opaque, and the colour
            // callback supplies only RGB.
            for (int x = 0; x < w; ++x) row[x] = 0xFF000000u | colour(x, y);
        }
        const int graph = RaZod::CreateGraphFromBitmap(&image, nullptr, 1, 0);
        RaZod::ReleaseBaseImage(&image);
        return graph;
    }

    // An image picture whose cells are real graphs: one quartered graph, or `cells` solid ones of the palette.
    static PictureRecord Picture(int number, double x, double y, int w = 32, int h = 32, int cells = 1) {
        // ImagePicture is given 0 cells, so the only graphs this record holds are the ones added
        // here. With cells 0 the record has none and its graph becomes -1.
        PictureRecord rec = ImagePicture(number, x, y, w, h, 0);
        if (cells == 1) {
            rec.cellGraphs.push_back(QuarterGraph(w, h));
        } else {
            for (int i = 0; i < cells; ++i) rec.cellGraphs.push_back(SolidGraph(w, h, Palette[i]));
        }
        rec.graph = rec.cellGraphs.empty() ? -1 : rec.cellGraphs[0];
        return rec;
    }

    // Fills the whole 640 x 480 screen opaquely with (0, 0, 200), so every pixel a picture leaves
    // alone reads 0x0000C8.
    static void Background() {
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::SetDrawColorModulation(255, 255, 255);
        RaZod::DrawBoxShape(0, 0, 640, 480, RaZod::MakeScreenColorCode(0, 0, 200), 1);
    }
    // Pixels are stored row by row, so pixel (x, y) is at index y x 640 + x, which Differs turns
    // back into coordinates. The alpha byte is masked off so only colours are compared.
    static Shot Snap() {
        Shot shot;
        shot.reserve(640 * 480);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) shot.push_back(static_cast<std::uint32_t>(RaZod::GetDrawTargetPixel(x, y)) & 0xFFFFFF);
        return shot;
    }
    static std::uint32_t Pixel(int x, int y) { return static_cast<std::uint32_t>(RaZod::GetDrawTargetPixel(x, y)) & 0xFFFFFF; }

    // The picture drawn over the background.
    static Shot Drawn(PictureRecord& rec) {
        // Passing true makes DrawPicture really draw; MeasureModeChangesNoDrawState shows that
        // false only measures.
        Background();
        DrawPicture(rec, true);
        return Snap();
    }
    // The same background with `calls` made directly, from the plain draw state.
    static Shot Reference(const std::function<void()>& calls) {
        // Each reference starts from a fresh background, so it does not depend on what the picture
        // draw left on the screen.
        Background();
        calls();
        // After the expected calls, the blend and modulation are put back to the plain state,
        // which is the state the picture draw is expected to leave.
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::SetDrawColorModulation(255, 255, 255);
        return Snap();
    }
    static Shot Nothing() {
        return Reference([] {});
    }
    // Both shots come from Snap, so they are the same size. An empty string means equal, and the
    // message reports x as i % 640 and y as i / 640.
    static std::string Differs(const Shot& got, const Shot& want) {
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i]) {
                char text[96];
                std::snprintf(text, sizeof text, "first difference at (%zu, %zu): %06X, expected %06X", i % 640, i / 640,
                              got[i], want[i]);
                return text;
            }
        return "";
    }
    // The picture is drawn first and snapped, then the reference redraws the background and makes
    // its calls, so each shot is a complete screen of its own.
    void ExpectSame(PictureRecord& rec, const std::function<void()>& calls, const std::string& what) {
        const Shot got = Drawn(rec);
        const Shot want = Reference(calls);
        EXPECT_EQ(Differs(got, want), "") << what;
        // The draw state is always put back.
        EXPECT_EQ(RaZod::DrawSettings.BlendMode, 0) << what;
        EXPECT_EQ(RaZod::DrawSettings.BlendParam, 255) << what;
        EXPECT_EQ(RaZod::DrawSettings.Bright & 0xFFFFFFu, 0xFFFFFFu) << what;
    }
    void ExpectNothing(PictureRecord& rec, const std::string& what) {
        // The expected screen is the background alone, with no calls made.
        EXPECT_EQ(Differs(Drawn(rec), Nothing()), "") << what;
    }

    static void Blend(int mode, int param) { RaZod::SetDrawingBlendMode(mode, param); }
    static void Modulate(int r, int g, int b) { RaZod::SetDrawColorModulation(r, g, b); }
    // (x1, y1) and (x2, y2) are the box corners. For example, a 32 x 16 picture at (10, 20) spans
    // (10, 20) to (42, 36).
    static void Stretched(int x1, int y1, int x2, int y2, int graph) { RaZod::DrawGraphStretched(x1, y1, x2, y2, graph, 1); }
    static std::uint32_t White() { return RaZod::MakeScreenColorCode(255, 255, 255); }
};

}  // namespace

TEST_F(PictureDrawTest, APlainImageIsOnePassBetweenItsStateAndTheRestore) {
    PictureRecord rec = Picture(3, 10, 20, 32, 16);
    const int g = rec.graph;
    ExpectSame(rec, [&] { Blend(1, 255), Stretched(10, 20, 42, 36, g); }, "plain");
    // Near the top-left corner the quartered graph shows red, and near the bottom-right it shows
    // violet. This proves the graph is neither mirrored nor turned.
    EXPECT_EQ(Pixel(11, 21), Palette[0]);
    EXPECT_EQ(Pixel(41, 35), Palette[3]);
    // A drawn picture records the opacity it was drawn with.
    EXPECT_EQ(rec.drawnOpacity, 255);
    // Blend codes 0..4 by the table; 5..14 draw as code 0.
    const int modes[15] = {1, 2, 3, 11, 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int code = 0; code < 15; ++code) {
        rec.blendMode = code;
        // Setting the opacity and the start opacity to the same value leaves no move to
        // interpolate, so 77 reaches the blend call as it is.
        rec.opacity = rec.startOpacity = 77;
        ExpectSame(rec, [&] { Blend(modes[code], 77), Stretched(10, 20, 42, 36, g); }, "code " + std::to_string(code));
    }
    // At pixel scale 2 the coordinates double.
    ScreenScale = 2;
    rec.blendMode = 0;
    rec.opacity = rec.startOpacity = 255;
    ExpectSame(rec, [&] { Blend(1, 255), Stretched(20, 40, 84, 72, g); }, "scale 2");
}

TEST_F(PictureDrawTest, ColourAdjustmentsPickOneOrTwoPasses) {
    PictureRecord plus = Picture(3, 0, 0);
    const int g = plus.graph;
    plus.colorR = plus.startColorR = 100;
    // A positive red gives two passes. The first draws the plain graph; the second adds it again
    // with blend mode 2, modulated by (100, 0, 0), so only red is raised.
    ExpectSame(plus, [&] { Blend(1, 255), Stretched(0, 0, 32, 32, g), Modulate(100, 0, 0), Blend(2, 255), Stretched(0, 0, 32, 32, g); },
               "added red");
    PictureRecord minus = Picture(3, 0, 0);
    const int m = minus.graph;
    minus.colorR = minus.startColorR = -100;
    // A negative red gives one pass: the modulation lowers red to 255 - 100 = 155.
    ExpectSame(minus, [&] { Blend(1, 255), Modulate(155, 255, 255), Stretched(0, 0, 32, 32, m); }, "less red");
    // Either end above 0 asks for the second pass; the modulation is the interpolated value, never below 0.
    PictureRecord ends = Picture(3, 0, 0);
    const int e = ends.graph;
    ends.colorG = -50;
    ends.startColorG = 30;
    ends.totalFrames = 4;
    ends.remainingFrames = 1;  // -50 + 80 / 4 = -30
    // The first pass modulates green to 255 - 30 = 225. The second pass is asked for only because
    // the start value 30 is above 0, and its green of -30 is raised to 0.
    ExpectSame(ends, [&] {
        Blend(1, 255), Modulate(255, 225, 255), Stretched(0, 0, 32, 32, e);
        Modulate(0, 0, 0), Blend(2, 255), Stretched(0, 0, 32, 32, e);
    }, "ends");
}

TEST_F(PictureDrawTest, NegativePicturesTakeTheScreensDarkeningFromVersion306) {
    struct Case {
        int number, version;
        int r;  // the first pass's red
    };
    // The screen tone is red -50, green 0 and blue 20. In the expected values only the negative
    // red darkens, giving 255 - 50 = 205, and the positive blue leaves 255.
    LiveScreenState().ToneCurrent = {-50, 0, 20};
    // A negative picture number at version 306 or later is darkened, as is -100000 at version 330.
    // Version 305 and the positive number 5 are drawn undarkened.
    for (const Case& c : {Case{-5, 306, 205}, Case{-5, 305, 255}, Case{5, 306, 255}, Case{-100000, 330, 205}}) {
        ResetDrawGlobals(c.version);
        PictureRecord rec = Picture(c.number, 0, 0);
        const int g = rec.graph;
        ExpectSame(rec, [&] { Blend(1, 255), Modulate(c.r, 255, 255), Stretched(0, 0, 32, 32, g); },
                   std::to_string(c.number) + " at " + std::to_string(c.version));
    }
    // The base multiplies the first pass: 205 x 155 / 255 = 124.
    PictureRecord dark = Picture(-5, 0, 0);
    const int g = dark.graph;
    dark.colorR = dark.startColorR = -100;
    // The loop's last reset chose version 330, so the version is set back to 306 before this draw.
    ResetDrawGlobals(306);
    ExpectSame(dark, [&] { Blend(1, 255), Modulate(124, 255, 255), Stretched(0, 0, 32, 32, g); }, "darkened and less red");
}

TEST_F(PictureDrawTest, OpacityFollowsTheMoveAndTheEraseFade) {
    PictureRecord erasing = Picture(1, 0, 0);
    const int g = erasing.graph;
    erasing.opacity = 200;
    erasing.startOpacity = 50;
    erasing.erasing = 1;
    erasing.totalFrames = 20;
    erasing.remainingFrames = 10;
    // Halfway through a 20-frame erase with opacity 200, the expected opacity is 100, which is 200
    // x 10 / 20.
    ExpectSame(erasing, [&] { Blend(1, 100), Stretched(0, 0, 32, 32, g); }, "erasing");
    EXPECT_EQ(erasing.drawnOpacity, 100);
    PictureRecord moving = Picture(1, 0, 0);
    moving.opacity = 200;
    moving.startOpacity = 0;
    moving.totalFrames = 4;
    moving.remainingFrames = 1;
    // The opacity moves from start 0 toward 200 and has 1 of 4 frames left: 200 + (0 - 200) x 1 /
    // 4 = 150.
    ExpectSame(moving, [&] { Blend(1, 150), Stretched(0, 0, 32, 32, moving.graph); }, "moving");
    // Nothing at all below opacity 1, not even a state change.
    moving.opacity = moving.startOpacity = 0;
    moving.drawnOpacity = -7;
    // A non-plain blend state is set first, so the checks below can tell that an opacity-0 draw
    // left it exactly as it was.
    RaZod::SetDrawingBlendMode(3, 40);
    DrawPicture(moving, true);
    EXPECT_EQ(RaZod::DrawSettings.BlendMode, 3);
    EXPECT_EQ(RaZod::DrawSettings.BlendParam, 40);
    // drawnOpacity keeps the -7 put in beforehand, which shows the draw returned before recording
    // anything.
    EXPECT_EQ(moving.drawnOpacity, -7);
    ExpectNothing(moving, "opacity 0");
}

TEST_F(PictureDrawTest, CellsClampUnsignedAndCellZeroDrawsNothing) {
    struct Case {
        int pattern;
        int cell;  // 0: nothing drawn
    };
    // Patterns past the 3 cells are clamped to cell 3. So is -1, which is clamped as a large
    // unsigned value. Pattern 0 draws nothing.
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{5, 3}, Case{-1, 3}, Case{0, 0}}) {
        PictureRecord rec = Picture(1, 0, 0, 32, 32, 3);
        rec.pattern = c.pattern;
        Drawn(rec);
        // Cell 1 is Palette[0], so a shown cell n reads Palette[n - 1], and no cell leaves the
        // background.
        EXPECT_EQ(Pixel(16, 16), c.cell == 0 ? 0x0000C8u : Palette[c.cell - 1]) << c.pattern;
    }
    PictureRecord none = Picture(1, 0, 0, 32, 32, 0);
    // With no cell graphs, nothing is drawn.
    ExpectNothing(none, "no cells");
    // A running cell animation shows its own cell.
    PictureRecord anim = Picture(1, 0, 0, 32, 32, 3);
    // While animFrames is above 0, animCell 2 decides the shown cell (Palette[1]), not the
    // pattern.
    anim.animFrames = 4;
    anim.animCell = 2;
    Drawn(anim);
    EXPECT_EQ(Pixel(16, 16), Palette[1]);
}

TEST_F(PictureDrawTest, OnlyPlainUnrotatedImagesAreCulled) {
    // Whether the draw went past the visibility test shows in the opacity it records.
    auto drawn = [](PictureRecord& rec) {
        // -7 is not an opacity any draw records, so a changed value means the picture was not
        // culled.
        rec.drawnOpacity = -7;
        DrawPicture(rec, true);
        return rec.drawnOpacity != -7;
    };
    struct Case {
        double x, y;
        bool drawn;
    };
    // 32 x 32 images in a 640 x 480 game.
    PictureRecord rec = Picture(1, 0, 0);
    // For a 32-pixel image, a picture stays drawn while its right edge reaches x 0 (x -32) and its
    // left edge is at most 640. Vertically it stays drawn from y -42 down to y 480, and is culled
    // at -43 and 481.
    for (const Case c : {Case{0, -37, true}, Case{0, -42, true}, Case{0, -43, false}, Case{-32, 0, true},
                         Case{-33, 0, false}, Case{640, 0, true}, Case{641, 0, false}, Case{0, 480, true},
                         Case{0, 481, false}}) {
        rec.x = rec.startX = c.x;
        rec.y = rec.startY = c.y;
        EXPECT_EQ(drawn(rec), c.drawn) << c.x << ", " << c.y;
    }
    // A rotated image, a four-corner image and a shape far outside are still drawn.
    PictureRecord rotated = Picture(1, 0, -500);
    // Angle 10 is enough to skip the cull, even with the image 500 pixels above the screen.
    rotated.angle = rotated.startAngle = 10;
    EXPECT_TRUE(drawn(rotated));
    PictureRecord quad = Picture(1, 0, -500);
    quad.isFourCorner = 1;
    quad.cornerX = quad.startCornerX = {0, 10, 0, 10};
    quad.cornerY = quad.startCornerY = {-500, -500, -490, -490};
    EXPECT_TRUE(drawn(quad));
    // GeneratedPicture kind 0 is a box shape, and shapes are never culled.
    PictureRecord box = GeneratedPicture(0, 0, -500, 10, 10);
    EXPECT_TRUE(drawn(box));
    // The output screen is divided by the pixel scale: a 320 x 240 game at scale 2.
    ScreenScale = 2;
    // At scale 2 the game screen is 320 wide, so x 321 is past its right edge.
    PictureRecord edge = Picture(1, 321, 0);
    EXPECT_FALSE(drawn(edge));
}

TEST_F(PictureDrawTest, SoftwareModeClampsTheBoxBeforeDrawing) {
    SoftModeFlag = 1;
    PictureRecord rec = Picture(1, -100000, 0, 32, 32);
    rec.zoomX = rec.startZoomX = 1000000;  // 320000 wide
    // The box from -100000 to 220000 is expected to reach the library clamped to -20000 to 20000,
    // with y unchanged.
    ExpectSame(rec, [&] { Blend(1, 255), Stretched(-20000, 0, 20000, 32, rec.graph); }, "clamped box");
    // Unclamped the screen would show the left quarter; clamped, the middle of the box is at x 0.
    EXPECT_EQ(Pixel(320, 8), Palette[1]);
    // A turned picture's point is clamped too (the library draws nothing that far out, so this compares the
    // whole screen only).
    PictureRecord rotated = Picture(1, 50000, -50000);
    rotated.angle = rotated.startAngle = 900;
    rotated.anchor = rotated.startAnchor = 1;
    ExpectSame(rotated, [&] {
        Blend(1, 255);
        // The point (50000, -50000) is expected at (20000, -16000). The angle 900 is passed in
        // radians as tenths of a degree, and the graph is turned about its centre (16, 16).
        RaZod::DrawGraphRotatedAboutPointFast(20000, -16000, 16, 16, 1, 1, 900.0f * FastRadians, rotated.graph, 1, 0, 0);
    }, "clamped point");
}

TEST_F(PictureDrawTest, RotatedImagesInBothDataVersionForms) {
    PictureRecord rec = Picture(1, 100, 100, 64, 32);
    const int g = rec.graph;
    const float quarter = 900.0f * FastRadians;
    // The graph is 64 x 32, so (32, 16) is its centre, the point the graph turns about.
    auto aboutPoint = [g](float x, float y, float rateX, float rateY, float angle) {
        RaZod::DrawGraphRotatedAboutPointFast(x, y, 32, 16, rateX, rateY, angle, g, 1, 0, 0);
    };
    rec.anchor = rec.startAnchor = 5;
    rec.angle = rec.startAngle = 900;
    // The top-right rotation point moved to the box's centre (100, 116).
    ExpectSame(rec, [&] { Blend(1, 255), aboutPoint(100, 116, 1, 1, quarter); }, "anchor 5");
    rec.anchor = rec.startAnchor = 6;
    // Anchor 6 puts the rotation point at (100, 84), 16 above the picture's y, where anchor 5 put
    // it 16 below.
    ExpectSame(rec, [&] { Blend(1, 255), aboutPoint(100, 84, 1, 1, quarter); }, "anchor 6");
    rec.anchor = rec.startAnchor = 1;
    rec.zoomX = rec.startZoomX = 200;
    rec.pointZoom = rec.startPointZoom = 50;
    rec.pointZoomX = 100;
    rec.pointZoomY = 100;
    // With the point zoom at 50 about (100, 100), the expected rates are 1 and 0.5, even though
    // the zoom x is 200.
    ExpectSame(rec, [&] { Blend(1, 255), aboutPoint(100, 100, 1, 0.5f, quarter); }, "point zoom");

    // Below version 230: one rate, the zoom x or, when that is exactly 100, the zoom y.
    ResetDrawGlobals(229);
    PictureRecord old = Picture(1, 100, 100, 64, 32);
    const int o = old.graph;
    old.anchor = old.startAnchor = 1;
    old.angle = old.startAngle = 1800;
    old.zoomY = old.startZoomY = 300;
    // With the zoom x at its default, the zoom y of 300 gives the single rate 3 in the one-rate
    // call, at 180 degrees.
    ExpectSame(old, [&] { Blend(1, 255), RaZod::DrawGraphRotatedF(100, 100, 3, 1800 * StringRadians, o, 1, 0, 0); },
               "old form, zoom y");
    // The shown zoom x is 150 + (50 - 150) x 2 / 4 = 100. The expected rate is that 1, not the
    // zoom y's 3.
    old.zoomX = 150;
    old.startZoomX = 50;
    old.totalFrames = 4;
    old.remainingFrames = 2;
    ExpectSame(old, [&] { Blend(1, 255), RaZod::DrawGraphRotatedF(100, 100, 1, 1800 * StringRadians, o, 1, 0, 0); },
               "old form, moving zoom x");
}

TEST_F(PictureDrawTest, FourCornerAndClippedImages) {
    PictureRecord quad = Picture(1, 0, 0);
    quad.isFourCorner = 1;
    quad.cornerX = quad.startCornerX = {10, 90, 0, 100};
    quad.cornerY = quad.startCornerY = {5, 5, 60, 60};
    // The corners run top-left, top-right, bottom-left, bottom-right. The quad call wants them in
    // order around the shape, so corners 2 and 3 are passed swapped.
    ExpectSame(quad, [&] { Blend(1, 255), RaZod::DrawGraphToQuad(10, 5, 90, 5, 100, 60, 0, 60, quad.graph, 1); },
               "four corners");

    PictureRecord clip = Picture(1, 0, 0, 64, 64);
    // The 64 x 64 graph is shown as a 32 x 32 picture, so the 16 x 12 region is stretched to 32 x
    // 32.
    clip.width = clip.height = 32;
    clip.clipEnabled = 1;
    clip.clipX = 28;
    clip.clipY = 24;
    clip.clipWidth = 16;
    clip.clipHeight = 12;
    clip.colorB = clip.startColorB = 10;  // two passes: a region graph for each
    // The handle count is taken before the draw, so the checks below show that every region graph
    // the passes made was released again.
    const int before = RaZod::CountGraphHandles();
    auto region = [&] {
        // The region from (28, 24) to (44, 36) straddles the graph's centre at 32, which is why
        // all four colours appear.
        const int r = RaZod::CreateGraphFromRegion(28, 24, 16, 12, clip.graph);
        Stretched(0, 0, 32, 32, r);
        RaZod::ReleaseGraphHandle(r);
    };
    ExpectSame(clip, [&] { Blend(1, 255), region(), Modulate(0, 0, 10), Blend(2, 255), region(); }, "clipped");
    // The region spans all four quarters of the image.
    EXPECT_NE(Pixel(2, 2), Pixel(30, 30));
    EXPECT_EQ(RaZod::CountGraphHandles(), before);
    // The region is made and released even when the box is too small to draw.
    clip.zoomX = clip.startZoomX = 1;
    clip.colorB = clip.startColorB = 0;
    ExpectNothing(clip, "too small");
    EXPECT_EQ(RaZod::CountGraphHandles(), before);
}

TEST_F(PictureDrawTest, WindowFramesStretchedOrTiled) {
    // Kind -1 is a window frame of 100 x 60 at (10, 20), made of nine 16 x 8 cells.
    PictureRecord frame = GeneratedPicture(-1, 10, 20, 100, 60);
    frame.width = 16;
    frame.height = 8;
    std::vector<int> c;
    for (int i = 0; i < 9; ++i) c.push_back(SolidGraph(16, 8, Palette[i]));
    frame.cellGraphs = c;
    // The corners keep their size: the right column starts at 10 + 100 - 16 = 94 and the bottom
    // row at 20 + 60 - 8 = 72. The left and right edges are drawn next, then the top edge, centre
    // and bottom edge, each stretched between the corners.
    ExpectSame(frame, [&] {
        Blend(1, 255);
        Stretched(10, 20, 26, 28, c[0]), Stretched(94, 20, 110, 28, c[2]), Stretched(10, 72, 26, 80, c[6]);
        Stretched(94, 72, 110, 80, c[8]), Stretched(10, 28, 26, 72, c[3]), Stretched(94, 28, 110, 72, c[5]);
        Stretched(26, 20, 94, 28, c[1]), Stretched(26, 28, 94, 72, c[4]), Stretched(26, 72, 94, 80, c[7]);
    }, "stretched");
    EXPECT_EQ(Pixel(50, 50), Palette[4]);
    EXPECT_EQ(Pixel(12, 22), Palette[0]);
    // Tiled, turned 90 degrees: origins from the leftover halved, and only the centre turns.
    frame.cellGraphs[4] = QuarterGraph(16, 8);
    c[4] = frame.cellGraphs[4];
    frame.tiledFrame = 1;
    frame.angle = frame.startAngle = 900;
    // (100 - 16) mod 32 / 2 = 10, (60 - 8) mod 16 / 2 = 2.
    auto tiled = [](int x1, int y1, int x2, int y2, int ox, int oy, double angle, int graph) {
        RaZod::DrawGraphTiled(x1, y1, x2, y2, ox, oy, 1.0, angle, graph, 1);
    };
    ExpectSame(frame, [&] {
        Blend(1, 255);
        Stretched(10, 20, 26, 28, c[0]), Stretched(94, 20, 110, 28, c[2]), Stretched(10, 72, 26, 80, c[6]);
        Stretched(94, 72, 110, 80, c[8]);
        tiled(10, 28, 26, 72, 0, 2, 0, c[3]), tiled(94, 28, 110, 72, 0, 2, 0, c[5]);
        // Only the centre tile gets the angle, 900 tenths of a degree. The edges are tiled at
        // angle 0, each with only the origin offset along its own direction.
        tiled(26, 20, 94, 28, 10, 0, 0, c[1]), tiled(26, 28, 94, 72, 10, 2, 900 * StringRadians, c[4]);
        tiled(26, 72, 94, 80, 10, 0, 0, c[7]);
    }, "tiled");
    // Cells of height 0 give origin 0 rather than a division by zero; missing cells are skipped.
    frame.height = 0;
    // The frame is cut to cells 0 and 1: the top-left corner and the top edge are still drawn, and
    // the other seven are skipped without error.
    frame.cellGraphs.resize(2);
    // At height 0 every cell box is flat at y 20, and the vertical origins are 0.
    ExpectSame(frame, [&] { Blend(1, 255), Stretched(10, 20, 26, 20, c[0]), tiled(26, 20, 94, 20, 10, 0, 0, c[1]); },
               "flat cells");
}

TEST_F(PictureDrawTest, ShapesAreWhiteAndColouredByTheModulation) {
    struct Case {
        int kind, param;
        std::function<void()> call;
    };
    const Case cases[] = {
        {0, 0, [] { RaZod::DrawBoxShape(10, 20, 50, 40, White(), 1); }},
        {1, 0, [] { RaZod::DrawLineSegment(10, 20, 50, 40, White(), 1); }},
        {2, 0, [] { RaZod::DrawOvalShape(30, 30, 20, 10, White(), 1, 1); }},
        {3, 1, [] { RaZod::DrawTriangleShape(10, 20, 50, 20, 30, 40, White(), 1); }},
        {3, 2, [] { RaZod::DrawTriangleShape(50, 20, 50, 40, 10, 30, White(), 1); }},
        {3, 3, [] { RaZod::DrawTriangleShape(10, 20, 10, 40, 50, 30, White(), 1); }},
        {3, 4, [] { RaZod::DrawTriangleShape(10, 40, 50, 40, 30, 20, White(), 1); }},
    };
    for (const Case& c : cases) {
        PictureRecord rec = GeneratedPicture(c.kind, 10, 20, 40, 20);
        rec.shapeParam = c.param;
        ExpectSame(rec, [&] { Blend(1, 255), c.call(); }, std::to_string(c.kind) + "/" + std::to_string(c.param));
    }
    PictureRecord odd = GeneratedPicture(3, 10, 20, 40, 20);
    // Triangle param 7 and kind 9 are outside the handled cases, and draw nothing.
    odd.shapeParam = 7;
    ExpectNothing(odd, "triangle 7");
    PictureRecord unknown = GeneratedPicture(9, 10, 20, 40, 20);
    ExpectNothing(unknown, "kind 9");
    // A flat box draws nothing, a flat line still draws.
    PictureRecord flat = GeneratedPicture(0, 10, 20, 40, 0);
    ExpectNothing(flat, "flat box");
    flat.generatedKind = 1;
    // The flat line runs along y 20 from x 10 to 50, passing the record's own fill flag.
    ExpectSame(flat, [&] { Blend(1, 255), RaZod::DrawLineSegment(10, 20, 50, 20, White(), flat.shapeFill); }, "flat line");
    EXPECT_EQ(Pixel(30, 20), 0xFFFFFFu);
    // The colour comes from the passes: a red box is white modulated, then added.
    PictureRecord red = GeneratedPicture(0, 10, 20, 40, 20);
    red.colorR = red.startColorR = -100;
    // Green and blue at -255 drop to 0 in the modulation, so the white box shows only red.
    red.colorG = red.startColorG = red.colorB = red.startColorB = -255;
    Drawn(red);
    EXPECT_NEAR(static_cast<int>(Pixel(30, 30) >> 16), 155, 1);  // 255 - 100, one pass
    EXPECT_EQ(Pixel(30, 30) & 0xFFFFu, 0u);
    red.colorR = red.startColorR = 100;
    // Red 100 brings the second, additive pass. The first pass draws pure red at 255, and adding
    // 100 saturates it, so the pixel stays 0xFF0000.
    ExpectSame(red, [&] {
        Blend(1, 255), Modulate(255, 0, 0), RaZod::DrawBoxShape(10, 20, 50, 40, White(), 1);
        Modulate(100, 0, 0), Blend(2, 255), RaZod::DrawBoxShape(10, 20, 50, 40, White(), 1);
    }, "red box");
    EXPECT_EQ(Pixel(30, 30), 0xFF0000u);
}

TEST_F(PictureDrawTest, GradientsStepOneStripPerGamePixel) {
    PictureRecord rec = GeneratedPicture(4, 0, 0, 100, 10);
    rec.shapeParam = 999000;
    Drawn(rec);
    // The gradient runs from white to black across 100 strips. The expected values fit 255 - 255 x
    // i / 100 with the fraction dropped: strip 1 gives 253 (0xFD) and strip 99 gives 3.
    EXPECT_EQ(Pixel(0, 5), 0xFFFFFFu);
    EXPECT_EQ(Pixel(1, 5), 0xFDFDFDu);
    EXPECT_EQ(Pixel(99, 9), 0x030303u);
    // The strips stop at the box: x 100 is right of it and y 10 is below it.
    EXPECT_EQ(Pixel(100, 5), 0x0000C8u);
    EXPECT_EQ(Pixel(50, 10), 0x0000C8u);
    // Digit 8 is 232; vertical strips from the top; a shape's fill flag does not matter.
    PictureRecord vertical = GeneratedPicture(5, 0, 0, 10, 2);
    vertical.shapeParam = 88001;  // 0, 8, 8 to 0, 0, 1
    vertical.shapeFill = 0;
    Drawn(vertical);
    EXPECT_EQ(Pixel(5, 0), 0x00E8E8u);
    // Row 1 of 2 is halfway, so green drops from 232 to 116 (0x74).
    EXPECT_EQ(Pixel(9, 1), 0x007483u);
    EXPECT_EQ(Pixel(5, 2), 0x0000C8u);
    // At pixel scale 2 a strip is two output pixels wide.
    ScreenScale = 2;
    PictureRecord wide = GeneratedPicture(4, 0, 0, 3, 1);
    wide.shapeParam = 900000;
    Drawn(wide);
    // Three game strips of 255, 170 and 85 red, each two output pixels wide. At x 6 the background
    // shows again.
    const std::uint32_t strips[] = {0xFF0000, 0xFF0000, 0xAA0000, 0xAA0000, 0x550000, 0x550000, 0x0000C8};
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(Pixel(x, 0), strips[x]) << x;
        EXPECT_EQ(Pixel(x, 1), strips[x]) << x;
    }
    EXPECT_EQ(Pixel(0, 2), 0x0000C8u);
}

TEST_F(PictureDrawTest, AHugeGradientDrawsTheStripsOnScreen) {
    // The box starts a million game pixels left of the screen, so only a thin run of its 3,000,000
    // strips falls on it.
    PictureRecord rec = GeneratedPicture(4, -1000000, 0, 3000000, 10);
    rec.shapeParam = 999000;
    Drawn(rec);
    // Strip 1,000,000 of 3,000,000 at the left edge and 1,000,639 at the right: both 255 - 85.
    EXPECT_EQ(Pixel(0, 5), 0xAAAAAAu);
    EXPECT_EQ(Pixel(639, 5), 0xAAAAAAu);
    PictureRecord end = GeneratedPicture(4, -2999990, 0, 3000000, 10);
    end.shapeParam = 999000;
    Drawn(end);
    EXPECT_EQ(Pixel(5, 5), 0x010101u);  // strip 2,999,995: 255 - 254
    // This gradient ends at -2999990 + 3000000 = 10, so x 10 is background.
    EXPECT_EQ(Pixel(10, 5), 0x0000C8u);
}

TEST_F(PictureDrawTest, StringsAreLaidOutOnceAndDrawnAtTheirTurnedPlace) {
    // The picture is 40 x 20 with no cells, made into a string picture with no text. The zoom x of
    // 200 makes it 80 wide.
    PictureRecord rec = Picture(1, 100, 100, 40, 20, 0);
    rec.isString = 1;
    rec.zoomX = rec.startZoomX = 200;
    rec.angle = rec.startAngle = 900;
    // With empty text nothing appears on screen, but the layout below is still worked out.
    ExpectSame(rec, [] {}, "an empty text");
    // Centre (140, 110), 80 x 20 turned a quarter about it.
    EXPECT_FLOAT_EQ(rec.text.x, 150);
    EXPECT_FLOAT_EQ(rec.text.y, 70);
    // Once laid out, the text records the source it was laid out from, which the test takes to
    // mean it is not laid out again.
    EXPECT_EQ(rec.text.laidOutSource, rec.text.source);
}

TEST_F(PictureDrawTest, MaskAndNearestFilterAreSetAndPutBack) {
    PictureRecord rec = Picture(1, 0, 0, 2, 2);
    // A 2 x 2 graph stretched to 64 x 64 shows each source pixel over a 32 x 32 block.
    rec.width = rec.height = 64;
    rec.nearestFilter = 1;
    RaZod::SetTextureFilterMode(2);
    TextureFilterMode = 2;
    // The expected call order is filter 0 first, then the blend and the draw.
    ExpectSame(rec, [&] { RaZod::SetTextureFilterMode(0), Blend(1, 255), Stretched(0, 0, 64, 64, rec.graph); },
               "nearest");
    RaZod::SetTextureFilterMode(2);
    EXPECT_EQ(RaZod::DrawSettings.TextureFilterMode, 2);

    // The mask screen is switched per picture while the mask layer uses it; 5 marks "left alone".
    rec.nearestFilter = 0;
    // The real mask screen is set up, so that enabling it changes the library state the checks
    // read back.
    ASSERT_EQ(RaZod::SetupMaskScreen(), 0);
    LiveMaskLayer().MaskScreenCreated = 1;
    struct Case {
        int use, enabled;
    };
    // useMaskScreen -1 and 0 switch the mask off and 1 switches it on. Any other value, such as 2,
    // leaves the preset 5 in place.
    for (const Case& c : {Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{2, 5}}) {
        rec.useMaskScreen = c.use;
        RaZod::EnableMaskScreen(5);
        DrawPicture(rec, true);
        EXPECT_EQ(RaZod::IsMaskScreenEnabled(), c.enabled) << c.use;
    }
    // Without the mask layer's screen, even useMaskScreen 1 leaves the mask alone.
    LiveMaskLayer().MaskScreenCreated = 0;
    rec.useMaskScreen = 1;
    RaZod::EnableMaskScreen(5);
    DrawPicture(rec, true);
    EXPECT_EQ(RaZod::IsMaskScreenEnabled(), 5);
    RaZod::EnableMaskScreen(0);
}

TEST_F(PictureDrawTest, MeasureModeChangesNoDrawState) {
    ASSERT_EQ(RaZod::SetupMaskScreen(), 0);
    LiveMaskLayer().MaskScreenCreated = 1;
    RaZod::EnableMaskScreen(5);
    PictureRecord rec = Picture(1, 50, 60);
    rec.useMaskScreen = 1;
    rec.nearestFilter = 1;
    rec.colorR = rec.startColorR = 100;
    Background();
    RaZod::SetTextureFilterMode(2);
    RaZod::SetDrawingBlendMode(3, 40);
    const Shot before = Snap();
    // Passing false only measures: the screen, the mask, the filter and the blend must all stay as
    // they were.
    DrawPicture(rec, false);
    EXPECT_EQ(Differs(Snap(), before), "");
    EXPECT_EQ(RaZod::IsMaskScreenEnabled(), 5);
    EXPECT_EQ(RaZod::DrawSettings.TextureFilterMode, 2);
    EXPECT_EQ(RaZod::DrawSettings.BlendMode, 3);
    RaZod::EnableMaskScreen(0);
    EXPECT_DOUBLE_EQ(rec.boxLeft, 50);
    // The box's bottom is 60 + 32 = 92.
    EXPECT_DOUBLE_EQ(rec.boxBottom, 92);
    // A measure-only pass records -1 rather than an opacity.
    EXPECT_EQ(rec.drawnOpacity, -1);
    // The measured box is written for a picture that would be culled too.
    PictureRecord off = Picture(1, 5000, 60);
    DrawPicture(off, false);
    EXPECT_DOUBLE_EQ(off.boxLeft, 5000);
}

TEST_F(PictureDrawTest, LayersDrawTheirNumberRangesInDrawOrder) {
    PictureTable& table = LivePictureTable();
    const int numbers[] = {-100001, -100000, -99999, -1, 0, 99999, 100000, 2000000};
    // Each picture in its own colour at its own place.
    for (int i = 0; i < 8; ++i) {
        // Picture i sits at x 20 x i in Palette[i], so sampling (20 x i + 8, 8) tells which
        // pictures a layer drew.
        PictureRecord rec = ImagePicture(numbers[i], 20 * i, 0, 16, 16, 0);
        rec.cellGraphs.push_back(SolidGraph(16, 16, Palette[i]));
        rec.graph = rec.cellGraphs[0];
        table.records.push_back(rec);
    }
    table.RebuildIndex();
    auto drawn = [](int layer) {
        Background();
        DrawPictureLayer(layer);
        std::vector<int> shown;
        for (int i = 0; i < 8; ++i)
            if (Pixel(20 * i + 8, 8) == Palette[i]) shown.push_back(i);
        return shown;
    };
    // Layer -2 holds numbers up to -100000, layer -1 holds -99999 to -1, layer 0 holds 0 to 99999,
    // and layer 1 holds 100000 and above. Layers 2 and -3 hold none.
    EXPECT_EQ(drawn(-2), (std::vector<int>{0, 1}));
    EXPECT_EQ(drawn(-1), (std::vector<int>{2, 3}));
    EXPECT_EQ(drawn(0), (std::vector<int>{4, 5}));
    EXPECT_EQ(drawn(1), (std::vector<int>{6, 7}));
    EXPECT_TRUE(drawn(2).empty());
    EXPECT_TRUE(drawn(-3).empty());
    // The mask goes off after a layer (any layer code) while the mask layer is active.
    ASSERT_EQ(RaZod::SetupMaskScreen(), 0);
    LiveMaskLayer().MaskScreenCreated = 1;
    RaZod::EnableMaskScreen(5);
    // No picture is in layer 7, yet the mask is still switched off.
    DrawPictureLayer(7);
    EXPECT_EQ(RaZod::IsMaskScreenEnabled(), 0);

    // With order keys in use the walk follows the keys: picture 5 (key 0) before picture 1 (key 1), so picture
    // 1 ends on top.
    LiveMaskLayer().MaskScreenCreated = 0;
    RaZod::EnableMaskScreen(0);
    table.records.clear();
    // Both pictures sit at (0, 0), so whichever is drawn last shows at (8, 8).
    PictureRecord one = ImagePicture(1, 0, 0, 16, 16, 0), five = ImagePicture(5, 0, 0, 16, 16, 0);
    one.cellGraphs = {SolidGraph(16, 16, Palette[0])};
    five.cellGraphs = {SolidGraph(16, 16, Palette[1])};
    one.graph = one.cellGraphs[0];
    five.graph = five.cellGraphs[0];
    table.records = {one, five};
    table.records[0].drawOrderKey = 1;
    // The index is rebuilt after the key change, so the walk sees key 1 on picture 1 and the
    // default key on picture 5.
    table.RebuildIndex();
    pictureOrderKeysInUse = true;
    drawn(0);
    EXPECT_EQ(Pixel(8, 8), Palette[0]);
    pictureOrderKeysInUse = false;
    // Without keys the walk goes by number, 1 then 5, so picture 5 ends on top.
    drawn(0);
    EXPECT_EQ(Pixel(8, 8), Palette[1]);
    // The map scene's ranges draw the same walk without the layer's mask switch: only the picture's own.
    LiveMaskLayer().MaskScreenCreated = 1;
    table.records[1].useMaskScreen = 1;
    RaZod::EnableMaskScreen(5);
    Background();
    // Only picture 5 is in range. Its own useMaskScreen of 1 leaves the mask on, where a layer
    // draw would switch it off afterwards.
    DrawPicturesInRange(5, 5);
    EXPECT_EQ(Pixel(8, 8), Palette[1]);
    EXPECT_EQ(RaZod::IsMaskScreenEnabled(), 1);
    RaZod::EnableMaskScreen(0);
}

TEST_F(PictureDrawTest, TheInstalledSlotsDrawTheLiveTable) {
    // The scene's call slots are global, so they are saved here and put back at the end.
    // Installing the picture drawing would otherwise stay for later tests.
    SceneCallSlots saved = SceneCalls();
    InstallPictureDrawing();
    LivePictureTable().records.push_back(Picture(-3, 0, 0));
    LivePictureTable().RebuildIndex();
    Background();
    SceneCalls().DrawPicturesInRange(-99999, -1);
    EXPECT_EQ(Pixel(2, 2), Palette[0]);
    Background();
    SceneCalls().DrawPictureLayer(0);
    // Picture -3 lies outside layer 0's range of 0 to 99999, so the layer slot leaves the
    // background.
    EXPECT_EQ(Pixel(2, 2), 0x0000C8u);
    SceneCalls() = saved;
}
