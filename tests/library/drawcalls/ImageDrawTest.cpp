// Tests of the image drawing calls: pixels drawn by the software renderer against positions worked out here, the
// clip and mask rules of the common pipeline, and what a recording Direct3D back end receives.

#include "Library/Main/MemImgBlitRotated.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduTriangle.h"
#include "Library/Main/DxGraphicsDrawCallsInternal.h"
#include "tests/library/drawcalls/DrawCallsTestSupport.h"

using namespace RaZod;
using namespace DrawCallsTestSupport;

namespace {

// Adds a builder for the screen a draw should leave, worked out pixel by pixel from the graph's
// unique GraphPixel values.
class ImageDrawTest : public DrawCallsTest {
protected:
    // The screen after a draw at (x, y) of a graph of w x h whose pixel (i, j) lands on (map(i, j)), clipped to clip.
    template <class Map>
    static Pixels Expected(int w, int h, const Win32::RECT& clip, Map map) {
        // Starts from a background-filled screen the size of the real one. Pixels mapped outside
        // the clip are skipped, so a draw that runs off the screen never indexes outside the
        // array; the clip given must therefore lie inside the screen.
        Pixels want = Blank();
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const auto [x, y] = map(i, j);
                if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) want.at(x, y) = GraphPixel(i, j);
            }
        return want;
    }
    // These tests assume a 640 x 480 main screen.
    static Win32::RECT Whole() { return Win32::RECT{0, 0, 640, 480}; }
};

TEST_F(ImageDrawTest, PointDrawsTruncateFloatsTowardsZero) {
    StartSoftware();
    const int graph = MakeGraph(8, 8);
    ASSERT_GT(graph, 0);
    // -0.7 truncates to 0 and 3.9 truncates to 3, so pixel (i, j) is expected at (i, 3 + j).
    EXPECT_EQ(DrawGraphAtF(-0.7f, 3.9f, graph, 0), 0);
    const Pixels want = Expected(8, 8, Whole(), [](int i, int j) { return std::pair{i, 3 + j}; });
    EXPECT_EQ(Difference(Screen(), want), "");
    ClearScreen();
    // At x = -3 the three leftmost columns are clipped. Rows 470 to 477 all fit on the 480-row
    // screen.
    EXPECT_EQ(DrawGraphAt(-3, 470, graph, 0), 0);  // partly off the screen
    EXPECT_EQ(Difference(Screen(), Expected(8, 8, Whole(), [](int i, int j) { return std::pair{i - 3, 470 + j}; })),
              "");
    EXPECT_EQ(DrawGraphAt(0, 0, 0x7FFFFFF, 0), -1);  // not a graph
    // A negative handle is refused just like an unknown one.
    EXPECT_EQ(DrawGraphAtF(0, 0, -1, 0), -1);
}

// For a 32 x 16 graph at (100, 50), mirroring x sends column i to 100 + 31 - i = 131 - i, and
// mirroring y sends row j to 50 + 15 - j = 65 - j.
TEST_F(ImageDrawTest, MirroredDrawsMapTheCorners) {
    StartSoftware();
    const int graph = MakeGraph(32, 16);
    struct Case {
        int mx, my;
        int (*x)(int), (*y)(int);
    };
    const Case cases[] = {
        {1, 1, [](int i) { return 131 - i; }, [](int j) { return 65 - j; }},
        {1, 0, [](int i) { return 131 - i; }, [](int j) { return 50 + j; }},
        {0, 1, [](int i) { return 100 + i; }, [](int j) { return 65 - j; }},
        {0, 0, [](int i) { return 100 + i; }, [](int j) { return 50 + j; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mirror " << c.mx << c.my);
        for (int variant = 0; variant < 2; ++variant) {
            ClearScreen();
            // The float variant at (100.5, 50.9) truncates to (100, 50), so both variants must
            // give the same screen.
            EXPECT_EQ(variant == 0 ? DrawGraphMirrored(100, 50, graph, 0, c.mx, c.my)
                                   : DrawGraphMirroredF(100.5f, 50.9f, graph, 0, c.mx, c.my),
                      0);
            const Pixels want = Expected(32, 16, Whole(), [&](int i, int j) { return std::pair{c.x(i), c.y(j)}; });
            EXPECT_EQ(Difference(Screen(), want), "") << "variant " << variant;
        }
    }
    // Both flags reach the back end as the stretched rectangle (132, 66)-(100, 50).
    ShutDownGraphicsSystem();
    // On the recording device, a mirrored draw at (100, 50) of a 32 x 16 graph arrives as a
    // stretched draw with its corners exchanged: (100 + 32, 50 + 16) to (100, 50).
    StartRecording(GraphicsBackEnds[2]);
    const int hardware = CreatePlainGraph(32, 16, 0);
    ASSERT_TRUE(GetGraphRecord(hardware)->Image->Format.Hardware);
    EXPECT_EQ(DrawGraphMirrored(100, 50, hardware, 0, 1, 1), 0);
    EXPECT_EQ(g_sent, "stretched(132 66 100 50 i1) ");
}

// Turning about the point (7, 3) at (200, 100), with no turn and a scale of 1, must match a
// mirrored draw at (200 - 7, 100 - 3) = (193, 97). The EXPECT_NE makes sure the compared screens
// are not both blank.
TEST_F(ImageDrawTest, RotationAboutAPointWithoutTurnOrScaleIsTheMirroredDraw) {
    StartSoftware();
    const int graph = MakeGraph(20, 12);
    for (int mirror = 0; mirror < 4; ++mirror) {
        const int mx = mirror & 1, my = mirror >> 1;
        ClearScreen();
        EXPECT_EQ(DrawGraphRotatedAboutPoint(200, 100, 7, 3, 1.0, 1.0, 0.0, graph, 0, mx, my), 0);
        const Pixels rotated = Screen();
        ClearScreen();
        EXPECT_EQ(DrawGraphMirrored(193, 97, graph, 0, mx, my), 0);
        EXPECT_EQ(Difference(rotated, Screen()), "") << "mirror " << mx << my;
        EXPECT_NE(Difference(rotated, Blank()), "");
    }
}

// Builds each expectation by hand from the clip (20, 20)-(60, 60). After every draw the test
// checks that the clip and MemImgDrawArea still hold those values.
TEST_F(ImageDrawTest, RegionsStayInsideTheClipAndPutItBack) {
    StartSoftware();
    const int graph = MakeGraph(40, 30);
    ASSERT_EQ(SetDrawClipRect(20, 20, 60, 60), 0);
    const Win32::RECT clip{20, 20, 60, 60};
    struct Case {
        int x, y, sx, sy, w, h, mx, my;
    };
    const Case cases[] = {
        {50, 10, 4, 2, 20, 20, 0, 0},  // crosses the clip's right and top edges
        {10, 45, 0, 0, 40, 30, 0, 0},  // the whole graph, crossing the left and bottom edges
        {30, 30, 5, 6, 10, 8, 1, 0},
        {30, 30, 5, 6, 10, 8, 0, 1},
        {15, 50, 5, 6, 30, 20, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "region at " << c.x << "," << c.y << " mirror " << c.mx << c.my);
        ClearScreen();
        EXPECT_EQ(DrawGraphRegion(c.x, c.y, c.sx, c.sy, c.w, c.h, graph, 0, c.mx, c.my), 0);
        Pixels want = Blank();
        for (int y = c.y; y < c.y + c.h; ++y)
            for (int x = c.x; x < c.x + c.w; ++x) {
                if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
                // A mirrored region reads its source columns backwards. In the third case (x 30,
                // sx 5, w 10), screen x 30 takes column 14 and screen x 39 takes column 5.
                const int i = c.mx ? c.sx + c.w - 1 - (x - c.x) : c.sx + (x - c.x);
                const int j = c.my ? c.sy + c.h - 1 - (y - c.y) : c.sy + (y - c.y);
                want.at(x, y) = GraphPixel(i, j);
            }
        EXPECT_EQ(Difference(Screen(), want), "");
        EXPECT_EQ(DrawSettings.Clip.left, 20);
        EXPECT_EQ(DrawSettings.Clip.right, 60);
        EXPECT_EQ(DrawSettings.Clip.bottom, 60);
        EXPECT_FLOAT_EQ(DrawSettings.ClipF[2], 60.0f);
        EXPECT_EQ(MemImgDrawArea.left, 20);
        EXPECT_EQ(MemImgDrawArea.bottom, 60);
    }
    // A width of 0, a height of -1 and an unknown handle each fail, and a failed call leaves the
    // clip as it was.
    EXPECT_EQ(DrawGraphRegion(30, 30, 0, 0, 0, 5, graph, 0, 0, 0), -1);
    EXPECT_EQ(DrawGraphRegion(30, 30, 0, 0, 5, -1, graph, 0, 0, 0), -1);
    EXPECT_EQ(DrawGraphRegion(30, 30, 0, 0, 5, 5, 0x7FFFFFF, 0, 1, 0), -1);
    EXPECT_EQ(DrawSettings.Clip.top, 20);
    // A source width of 0 also makes the stretched float region fail.
    EXPECT_EQ(DrawGraphRegionStretchedF(0, 0, 10, 10, 0, 0, 0, 4, graph, 0), -1);
}

TEST_F(ImageDrawTest, FloatRegionsDrawThroughADerivedGraph) {
    StartSoftware();
    const int graph = MakeGraph(40, 30);
    // The x position 100.8 puts the 10-wide region on columns 100 to 109, mirrored so that region
    // column i lands on 109 - i; 50.2 puts row j on 50 + j. The pixels shown are the region's own,
    // starting at (6, 4) in the graph.
    EXPECT_EQ(DrawGraphRegionF(100.8f, 50.2f, 6, 4, 10, 7, graph, 0, 1, 0), 0);
    const Pixels want = Expected(10, 7, Whole(), [](int i, int j) { return std::pair{109 - i, 50 + j}; });
    Pixels shifted = Blank();  // the derived graph shows the region's pixels
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 10; ++i) shifted.at(109 - i, 50 + j) = GraphPixel(6 + i, 4 + j);
    EXPECT_EQ(Difference(Screen(), shifted), "");
    (void)want;
    ClearScreen();
    // A 10 x 7 region stretched to 20 x 14 doubles each source pixel into a 2 x 2 block: screen
    // (x, y) shows source (6 + (x - 10) / 2, 4 + (y - 10) / 2).
    EXPECT_EQ(DrawGraphRegionStretchedF(10, 10, 30, 24, 6, 4, 10, 7, graph, 0), 0);
    Pixels stretched = Blank();
    for (int y = 10; y < 24; ++y)
        for (int x = 10; x < 30; ++x) stretched.at(x, y) = GraphPixel(6 + (x - 10) / 2, 4 + (y - 10) / 2);
    EXPECT_EQ(Difference(Screen(), stretched), "");
}

TEST_F(ImageDrawTest, QuadsAreTwoTexturedTriangles) {
    StartSoftware();
    const int graph = MakeGraph(16, 16);
    // Clockwise from the top-left; the software renderer takes them row by row and truncates them.
    EXPECT_EQ(DrawGraphToQuad(10.9f, 10.2f, 40.5f, 12.0f, 38.0f, 44.7f, 8.0f, 40.0f, graph, 0), 0);
    const Pixels got = Screen();
    ClearScreen();
    MEMIMG& source = GetGraphRecord(graph)->Draw.SoftImage;
    // Texture coordinates are in texels of the 16 x 16 graph. The two triangles share the
    // top-right to bottom-left diagonal, and drawing them directly gives the reference screen.
    const MemImgTriangleVertex first[3] = {{10, 10, 0, 0}, {40, 12, 16, 0}, {8, 40, 0, 16}};
    const MemImgTriangleVertex second[3] = {{40, 12, 16, 0}, {8, 40, 0, 16}, {38, 44, 16, 16}};
    MemImgFillTriangle(&GraphicsSys.MainScreenImage, &source, first, 0, nullptr, 0);
    MemImgFillTriangle(&GraphicsSys.MainScreenImage, &source, second, 0, nullptr, 0);
    EXPECT_EQ(Difference(got, Screen()), "");
    EXPECT_NE(Difference(got, Blank()), "");
    // Rotations go to the rotated blit; a turn with a scale becomes such a quad.
    EXPECT_EQ(DrawGraphRotatedF(200, 200, 1.5, 0.3, graph, 0, 0, 0), 0);
    EXPECT_EQ(DrawGraphRotatedFastF(200, 200, 1.5f, 0.3f, graph, 0, 1, 1), 0);
    EXPECT_EQ(DrawGraphRotatedAboutPoint(300, 300, 8, 8, 2.0, 1.5, 0.5, graph, 0, 1, 0), 0);
}

TEST_F(ImageDrawTest, TilesFillTheRectangleFromItsCentre) {
    StartSoftware();
    const int graph = MakeGraph(16, 16);
    ASSERT_EQ(SetDrawClipRect(0, 0, 640, 480), 0);
    // The diagonal of the 64 x 32 rectangle is about 71.6. With 7 tiles of 16 per side (112
    // pixels) centred on (32, 16), the grid starts at (-24, -40), so screen (x, y) shows pixel ((x
    // + 24) % 16, (y + 40) % 16).
    EXPECT_EQ(DrawGraphTiled(0, 0, 64, 32, 0, 0, 1.0, 0.0, graph, 0), 0);
    // Diagonal 71.6: 6 tiles per side, made odd: 7, starting at (32 - 56, 16 - 56).
    Pixels want = Blank();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) want.at(x, y) = GraphPixel((x + 24) % 16, (y + 40) % 16);
    EXPECT_EQ(Difference(Screen(), want), "");
    EXPECT_EQ(DrawSettings.Clip.right, 640);
    // The origin shifts the pattern.
    ClearScreen();
    // With the corners reversed the layout is the same. The origin (5, -3) shifts the pattern by 5
    // in x and by -3, which is 13 modulo 16, in y.
    EXPECT_EQ(DrawGraphTiled(64, 32, 0, 0, 5, -3, 1.0, 0.0, graph, 0), 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) want.at(x, y) = GraphPixel((x + 24 + 5) % 16, (y + 40 + 13) % 16);
    EXPECT_EQ(Difference(Screen(), want), "");
    // A rectangle of zero width or zero height still answers 0, while an invalid handle answers
    // -1.
    EXPECT_EQ(DrawGraphTiled(10, 10, 10, 50, 0, 0, 1.0, 0.0, graph, 0), 0);
    EXPECT_EQ(DrawGraphTiled(10, 10, 50, 10, 0, 0, 1.0, 0.0, graph, 0), 0);
    EXPECT_EQ(DrawGraphTiled(10, 10, 50, 50, 0, 0, 1.0, 0.0, -1, 0), -1);
    // A turned pattern and a scale of 0 finish (the tiles of the latter are never smaller than a pixel).
    EXPECT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, 0.0, 0.0, graph, 0), 0);
    EXPECT_EQ(DrawGraphTiled(0, 0, 200, 200, 0, 0, 0.5, 0.7, graph, 0), 0);
}

// Calls the layout helper directly and checks the tile count per side for each case. Reversed
// corners count like forward ones, and a negative scale gives the same 7 as the tiny scale on the
// 3 x 4 rectangle.
TEST_F(ImageDrawTest, TileCountsAreOddAndAtLeastThree) {
    struct Case {
        int x1, y1, x2, y2;
        double scale;
        std::int64_t perSide;
    };
    const Case cases[] = {
        {10, 10, 11, 11, 1.0, 3},   // diagonal 1.4: 2, made odd
        {0, 0, 64, 32, 1.0, 7},     // 6, made odd
        {0, 0, 64, 32, 2.0, 5},     // 4, made odd
        {64, 32, 0, 0, 0.5, 11},    // reversed corners: 10, made odd
        {0, 0, 640, 480, 0.0, 803}, // at most diagonal + 2 (802), made odd
        {0, 0, 3, 4, 1e-9, 7},      // diagonal 5: at most 7
        {0, 0, 3, 4, -2.0, 7},
    };
    for (const Case& c : cases) {
        const TileGrid grid = LayOutTiles(c.x1, c.y1, c.x2, c.y2, 0, 0, c.scale, 0.0, 16, 16);
        EXPECT_EQ(grid.n, c.perSide) << c.x2 << "x" << c.y2 << " scale " << c.scale;
    }
    // On the device every tile that can reach the clip rectangle is a quad: all of them for the tiny rectangle,
    // none for tiles of no size.
    StartRecording(GraphicsBackEnds[2]);
    const int graph = CreatePlainGraph(16, 16, 0);
    // The 1 x 1 rectangle lays out 3 tiles per side, and all 3 x 3 = 9 reach the clip.
    EXPECT_EQ(DrawGraphTiled(10, 10, 11, 11, 0, 0, 1.0, 0.0, graph, 0), 0);
    EXPECT_EQ(g_quads, 9);
    g_quads = 0;
    // A scale of 0 sends no quads at all. The tiny scale on the next line is bounded only by the
    // 803 x 803 grid.
    EXPECT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, 0.0, 0.0, graph, 0), 0);
    EXPECT_EQ(g_quads, 0);
    EXPECT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, 1e-7, 0.0, graph, 0), 0);  // tiles far below a pixel
    EXPECT_LE(g_quads, 803L * 803);
    // A huge rectangle draws only the tiles over the screen.
    g_quads = 0;
    // A 640 x 480 screen holds 40 x 30 untilted tiles of 16 pixels. With a turn of 0.3 the tiles
    // crossing the screen edges push the count above that, but it stays under 60 x 50, however
    // large the rectangle.
    EXPECT_EQ(DrawGraphTiled(-2000000000, -2000000000, 2000000000, 2000000000, 0, 0, 1.0, 0.3, graph, 0), 0);
    EXPECT_GT(g_quads, 40 * 30);
    EXPECT_LT(g_quads, 60 * 50);
}

TEST_F(ImageDrawTest, QuadRecordsAndUserPrimitivesAreForTheDeviceOnly) {
    StartSoftware();
    const int graph = MakeGraph(16, 16);
    const GraphQuadVertex v[4] = {{0, 0, 0, 0}, {16, 0, 1, 0}, {0, 16, 0, 1}, {16, 16, 1, 1}};
    const GraphQuadRecord quad{1, v, graph, 0};
    const UserVertex2D user[3] = {{0, 0, 0, 1, 255, 255, 255, 255, 0, 0},
                                  {50, 0, 0, 1, 255, 255, 255, 255, 1, 0},
                                  {0, 50, 0, 1, 255, 255, 255, 255, 0, 1}};
    // In software the quad record and the user primitives answer 0 but draw nothing, so the screen
    // must stay blank.
    EXPECT_EQ(DrawGraphQuadF(&quad), 0);
    EXPECT_EQ(DrawPrimitive2DWithGraph(user, 3, 4, UserPrimitiveNoTexture, 0), 0);
    EXPECT_EQ(DrawPrimitive2DWithGraph(user, 3, 4, graph, 0), 0);
    EXPECT_EQ(DrawGraphRegionF(5, 5, 0, 0, 4, 4, -1, 0, 0, 0), -1);
    EXPECT_EQ(Difference(Screen(), Blank()), "");
    // An unknown graph handle is still refused with -1 in software.
    EXPECT_EQ(DrawPrimitive2DWithGraph(user, 3, 4, 0x7FFFFFF, 0), -1);

    // The device receives them, the user vertices modulated by brightness and blend parameter.
    ShutDownGraphicsSystem();
    StartRecording(GraphicsBackEnds[2]);
    const int hardware = CreatePlainGraph(16, 16, 0);
    const GraphQuadRecord deviceQuad{1, v, hardware, 0};
    EXPECT_EQ(DrawGraphQuadF(&deviceQuad), 0);
    EXPECT_EQ(DrawPrimitive2DWithGraph(user, 3, 4, UserPrimitiveNoTexture, 0), 0);
    // The recorder prints blue, green, red and alpha. After modulation (128, 64, 255) the textured
    // vertex shows blue 255, green 64 and red 128, and the blend parameter 100 replaces alpha 255.
    // The untextured call made before the modulation shows all 255.
    SetDrawColorModulation(128, 64, 255);
    SetDrawingBlendMode(1, 100);
    EXPECT_EQ(DrawPrimitive2DWithGraph(user, 3, 4, hardware, 0), 0);
    EXPECT_EQ(g_sent, "quadf(1 0 0 0 0 / 16 16 1 1) user(3 255 255 255 255) user(3 255 64 128 100) ");
    // A region of a one-texture graph is one quad; mirror x exchanges the left and right x values.
    g_sent.clear();
    // Region (2, 4) of size 8 x 6 on a 16 x 16 texture, drawn at (5.5, 5) with x mirrored. The
    // first vertex is at x 5.5 + 8 = 13.5 with uv (2 / 16, 4 / 16) = (0.125, 0.25); the last is at
    // (5.5, 5 + 6) with uv (10 / 16, 10 / 16) = 0.625. The float x is kept, not truncated.
    EXPECT_EQ(DrawGraphRegionF(5.5f, 5, 2, 4, 8, 6, hardware, 0, 1, 0), 0);
    EXPECT_EQ(g_sent, "quadf(1 13.5 5 0.125 0.25 / 5.5 11 0.625 0.625) ");
    EXPECT_EQ(user[0].Red, 255);  // the caller's vertices are not changed
}

TEST_F(ImageDrawTest, BlendGraphsSmallerThanTheGraphAreRefusedInSoftware) {
    StartSoftware();
    const int graph = MakeGraph(32, 32);
    // The chosen blend graph is 16 wide, narrower than the 32 x 32 graph, so the plain and
    // stretched software draws answer -1.
    const int blend = CreatePlainGraph(16, 64, 0);
    ASSERT_EQ(ChooseBlendGraph(blend, 0, 128), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), -1);
    EXPECT_EQ(DrawGraphStretched(0, 0, 50, 50, graph, 0), -1);
    EXPECT_EQ(DrawGraphWithBlendGraph(0, 0, graph, 0, blend, 64, 32), 0);  // answers 0 whatever the draw did
    EXPECT_EQ(Difference(Screen(), Blank()), "");
    // The blend graph chosen earlier stays chosen after DrawGraphWithBlendGraph.
    EXPECT_EQ(DrawSettings.BlendGraph, blend);

    ShutDownGraphicsSystem();
    StartRecording(GraphicsBackEnds[2]);
    const int hardware = CreatePlainGraph(32, 32, 0);
    // On the device even a blend graph smaller than the graph is passed through, as the "blend" in
    // the recorded call shows.
    const int small = CreatePlainGraph(16, 16, 0);
    ASSERT_EQ(ChooseBlendGraph(small, 0, 128), 0);
    EXPECT_EQ(DrawGraphAt(3, 4, hardware, 0), 0);
    EXPECT_EQ(g_sent, "at(3 4 3 4 blend i1 m0) ");
}

TEST_F(ImageDrawTest, AnEmptyClipStopsEveryClipTestedCall) {
    StartSoftware();
    const int graph = MakeGraph(16, 16);
    // A clip of zero width (left = right = 10) sets ClipEmpty. Every call listed below answers 0
    // and leaves the screen blank.
    ASSERT_EQ(SetDrawClipRect(10, 10, 10, 100), 0);
    ASSERT_EQ(DrawSettings.ClipEmpty, 1);
    const GraphQuadVertex v[4] = {{0, 0, 0, 0}, {16, 0, 1, 0}, {0, 16, 0, 1}, {16, 16, 1, 1}};
    const GraphQuadRecord quad{1, v, graph, 0};
    const int results[] = {
        DrawGraphAt(0, 0, graph, 0),
        DrawGraphAtF(0, 0, graph, 0),
        DrawGraphStretched(0, 0, 100, 100, graph, 0),
        DrawGraphStretchedF(0, 0, 100, 100, graph, 0),
        DrawGraphMirrored(0, 0, graph, 0, 1, 0),
        DrawGraphMirroredF(0, 0, graph, 0, 0, 1),
        DrawGraphRegion(0, 0, 0, 0, 8, 8, graph, 0, 0, 0),
        DrawGraphRegionF(0, 0, 0, 0, 8, 8, graph, 0, 0, 0),
        DrawGraphRotatedF(50, 50, 2.0, 0.5, graph, 0, 0, 0),
        DrawGraphRotatedFastF(50, 50, 2.0f, 0.5f, graph, 0, 0, 0),
        DrawGraphRotatedAboutPoint(50, 50, 8, 8, 1.0, 1.0, 0.0, graph, 0, 0, 0),
        DrawGraphToQuad(0, 0, 50, 0, 50, 50, 0, 50, graph, 0),
        DrawGraphQuadF(&quad),
    };
    for (int r : results) EXPECT_EQ(r, 0);
    EXPECT_EQ(Difference(Screen(), Blank()), "");
    // The tiles set their own clip rectangle and still draw; the empty one is back afterwards.
    EXPECT_EQ(DrawGraphTiled(0, 0, 32, 32, 0, 0, 1.0, 0.0, graph, 0), 0);
    EXPECT_NE(Difference(Screen(), Blank()), "");
    EXPECT_EQ(DrawSettings.ClipEmpty, 1);
    // A null vertex array with a count of 0 answers 0.
    EXPECT_EQ(DrawPrimitive2DWithGraph(nullptr, 0, 4, graph, 0), 0);
}

TEST_F(ImageDrawTest, WithTheMaskOnDrawsLandOnlyWhereTheMaskIsZero) {
    StartSoftware();
    const int graph = MakeGraph(64, 64);
    ASSERT_EQ(SetupMaskScreen(), 0);
    // Fills the mask in 8 x 8 cells: a cell whose (x / 8 + y / 8) is odd holds 0xFF and blocks
    // drawing. The buffer is indexed by MaskScreen.Pitch, not by the width.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            MaskScreen.Buffer[static_cast<std::size_t>(y) * MaskScreen.Pitch + x] = (x / 8 + y / 8) % 2 ? 0xFF : 0;
    ASSERT_EQ(MaskScreen.Effective, 1);
    EXPECT_EQ(DrawGraphAt(10, 20, graph, 0), 0);
    // Stretching 64 pixels to 300..364 is 1:1, so both draws use the same mapping from graph pixel
    // to screen pixel.
    EXPECT_EQ(DrawGraphStretched(300, 300, 364, 364, graph, 0), 0);
    Pixels want = Blank();
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) {
            for (auto [x, y] : {std::pair{10 + i, 20 + j}, std::pair{300 + i, 300 + j}})
                if ((x / 8 + y / 8) % 2 == 0) want.at(x, y) = GraphPixel(i, j);
        }
    EXPECT_EQ(Difference(Screen(), want), "");
}

TEST_F(ImageDrawTest, SubtractionIsInvertAddInvertOnDevicesWithoutIt) {
    // With NativeSubtractBlend off, blend mode 3 reaches the recorder as a box in mode 3, the draw
    // in mode 5 and a second box in mode 3. Afterwards the settings hold mode 3 and parameter 200
    // again.
    StartRecording(GraphicsBackEnds[2]);
    GraphicsSys.NativeSubtractBlend = 0;
    const int graph = CreatePlainGraph(32, 16, 0);
    ASSERT_EQ(SetDrawingBlendMode(3, 200), 0);
    g_sent.clear();
    EXPECT_EQ(DrawGraphAt(630, 10, graph, 0), 0);
    // The rectangle is fitted to the clip: (630, 10, 662, 26) becomes (630, 10, 640, 26).
    EXPECT_EQ(g_sent, "box(630 10 640 26 m3) at(630 10 630 10 - i1 m5) box(630 10 640 26 m3) ");
    EXPECT_EQ(DrawSettings.BlendMode, 3);
    EXPECT_EQ(DrawSettings.BlendParam, 200);
    // With NativeSubtractBlend on, the same draw goes out once, in mode 3.
    GraphicsSys.NativeSubtractBlend = 1;
    g_sent.clear();
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(g_sent, "at(0 0 0 0 - i1 m3) ");
}

TEST_F(ImageDrawTest, BitmapsAreDrawnThroughATemporaryGraph) {
    StartSoftware();
    BASEIMAGE image{};
    ASSERT_EQ(AllocBaseImageXRGB8(4, 2, &image), 0);
    FillBaseImage(&image, 10, 20, 30, 255);
    const int before = HandleManageArray[HandleType_Graph].Count;
    // The 4 x 2 bitmap at (5, 6) covers (5, 6) to (8, 7), so (9, 7) stays background. The colour
    // 10, 20, 30 reads back as 0x0A141E. An unchanged graph-handle count means the temporary graph
    // was released.
    EXPECT_EQ(DrawBitmapAt(5, 6, &image, 0), 0);
    EXPECT_EQ(HandleManageArray[HandleType_Graph].Count, before);
    const Pixels got = Screen();
    EXPECT_EQ(got.at(5, 6) & 0xFFFFFF, 0x0A141Eu);
    EXPECT_EQ(got.at(8, 7) & 0xFFFFFF, 0x0A141Eu);
    EXPECT_EQ(got.at(9, 7), Background);
    ReleaseBaseImage(&image);
    // A null bitmap still answers 0.
    EXPECT_EQ(DrawBitmapAt(5, 6, nullptr, 0), 0);
}

}  // namespace

namespace {

// g_movieCalls and g_movieHandle record calls to the frame updater installed below.
int g_movieCalls = 0;
int g_movieHandle = 0;

// The updater stores handle + flag, so 1234 means the two add up to the movie handle. Only the
// plain and stretched draws call it, once each, because the tiles call no updater. The handle and
// the updater are cleared at the end so that later tests do not see them.
TEST_F(ImageDrawTest, AMovieFrameIsBroughtUpToDateBeforeItsGraphIsDrawn) {
    StartSoftware();
    const int graph = MakeGraph(8, 8);
    GraphMovieFrameUpdater = [](int handle, int flag) {
        ++g_movieCalls;
        g_movieHandle = handle + flag;
        return 0;
    };
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(g_movieCalls, 0);  // no movie attached
    GetGraphRecord(graph)->Image->MovieHandle = 1234;
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(DrawGraphStretched(0, 0, 4, 4, graph, 0), 0);
    EXPECT_EQ(DrawGraphTiled(0, 0, 20, 20, 0, 0, 1.0, 0.0, graph, 0), 0);  // the tiles update no movie
    EXPECT_EQ(g_movieCalls, 2);
    EXPECT_EQ(g_movieHandle, 1234);
    GetGraphRecord(graph)->Image->MovieHandle = -1;
    GraphMovieFrameUpdater = nullptr;
}

}  // namespace

namespace {

TEST_F(ImageDrawTest, ABlendGraphWeighsTheDraw) {
    StartSoftware();
    const int graph = MakeGraph(32, 24);
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    // Sets up a 40 x 40 blend graph whose image is 8-bit values. Weight (x, y) is x * 6 + y, cast
    // to a byte.
    params.BlendGraph = 1;
    const int blend = Handle_Add(HandleType_Graph, 0, -1);
    ASSERT_GT(blend, 0);
    ASSERT_EQ(SetupGraphHandle(&params, blend, 40, 40, 0, 0, 0, 0, -1, 0), 0);
    MEMIMG& weights = GetGraphRecord(blend)->Image->MemImg;
    ASSERT_EQ(weights.base->pixelType, MemImgType_Value8);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) weights.pixels[y * weights.base->pitch + x] = static_cast<std::uint8_t>(x * 6 + y);
    // The backdrop colour 0x00406080 differs from the background, so a weighted draw shows where
    // it mixes.
    FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, 0x00406080);
    EXPECT_EQ(DrawGraphWithBlendGraph(10, 20, graph, 0, blend, 100, 40), 0);
    // A value of -1 shows that no blend graph was chosen before this draw.
    EXPECT_EQ(DrawSettings.BlendGraph, -1);  // the earlier choice is back
    const Pixels got = Screen();
    // The same draw made directly: the ramp of border 100, range 40 and the blend image.
    FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, 0x00406080);
    // Builds the reference with the same ramp (border 100, range 40) and a direct blit through the
    // weights.
    BuildMemImgBlendRampTable(100, 40);
    MemImgBlit(&GraphicsSys.MainScreenImage, &GetGraphRecord(graph)->Draw.SoftImage, 10, 20, 0, &weights);
    EXPECT_EQ(Difference(got, Screen()), "");
    EXPECT_EQ(got.at(10, 20), 0x00406080u);        // weight 0
    // Screen (41, 43) is blend pixel (31, 23), whose weight is 31 * 6 + 23 = 209, while screen
    // (10, 20) is blend pixel (0, 0), weight 0.
    EXPECT_NE(got.at(41, 43), 0x00406080u);        // weight 209
}

}  // namespace

namespace {

TEST_F(ImageDrawTest, RotatedDrawsGoToTheRotatedBlit) {
    StartSoftware();
    const int graph = MakeGraph(20, 14);
    struct Case {
        float x, y;
        double scale, angle;
        int mx, my;
    };
    const Case cases[] = {{100.7f, 80.2f, 1.0, 0.0, 0, 0}, {200.0f, 150.9f, 1.5, 0.6, 0, 0}, {-3.5f, 40.0f, 0.75, -2.0, 1, 0},
                          {320.0f, 240.0f, 2.0, 3.0, 1, 1}};
    MEMIMG& screen = GraphicsSys.MainScreenImage;
    const MEMIMG& source = GetGraphRecord(graph)->Draw.SoftImage;
    for (const Case& c : cases) {
        for (int fast = 0; fast < 2; ++fast) {
            ClearScreen();
            EXPECT_EQ(fast ? DrawGraphRotatedFastF(c.x, c.y, static_cast<float>(c.scale), static_cast<float>(c.angle),
                                                   graph, 0, c.mx, c.my)
                           : DrawGraphRotatedF(c.x, c.y, c.scale, c.angle, graph, 0, c.mx, c.my),
                      0);
            const Pixels got = Screen();
            ClearScreen();
            const float s = static_cast<float>(c.scale);
            // Builds the reference by calling the rotated blit at the truncated point, with the
            // same float scale on both axes. The fast and the normal variant must both match it,
            // and EXPECT_NE makes sure something was drawn.
            MemImgBlitRotated(&screen, &source, static_cast<int>(c.x), static_cast<int>(c.y), static_cast<float>(c.angle),
                              s, s, 0, c.mx, c.my, nullptr);
            EXPECT_EQ(Difference(got, Screen()), "") << "at " << c.x << "," << c.y << " fast " << fast;
            EXPECT_NE(Difference(got, Blank()), "");
        }
    }
    // Without a turn and at scale 1 the graph's centre pixel lands on the truncated point.
    ClearScreen();
    EXPECT_EQ(DrawGraphRotatedF(100.7f, 80.2f, 1.0, 0.0, graph, 0, 0, 0), 0);
    // The graph is 20 x 14, so its centre pixel (10, 7) is expected at (100, 80), the truncation
    // of (100.7, 80.2).
    EXPECT_EQ(Screen().at(100, 80), GraphPixel(10, 7));
}

}  // namespace
