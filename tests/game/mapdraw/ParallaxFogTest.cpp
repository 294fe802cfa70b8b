// Parallax and fog: scroll steps, follow divisors, the settings text, the four regions, zoom and fog blends,
// read from the back screen's pixels.
#include <gtest/gtest.h>

#include "game/map/MapEntry.h"
#include "game/map/ParallaxFog.h"
#include "tests/game/mapdraw/MapDrawFixture.h"

namespace Game::MapDrawTest {
namespace {

class LayerTest : public MapDrawFixture {
protected:
    void SetUp() override {
        MapDrawFixture::SetUp();
        MakeMap(20, 20, 0);
        // sky.png: pixel (x, y) is (2x, 2y, 100); mist.png the same with its first column transparent.
        for (const char* name : {"sky.png", "mist.png"})
            WritePng(name, 100, 80, [](int x, int y) -> std::uint32_t {
                return (x == 0 ? 0u : 0xFF000000u) | static_cast<std::uint32_t>(2 * x) << 16 |
                       static_cast<std::uint32_t>(2 * y) << 8 | 100u;
            }, name[0] == 'm');
        ASSERT_TRUE(LoadGraphic(1, 1, 0, "sky.png"));
        ASSERT_TRUE(LoadGraphic(1, 1, 0, "mist.png"));
        ParallaxFollowDivisor = 0;
        ParallaxFileGiven = 0;
        ParallaxReloadFlag = 0;
        FogReloadFlag = 0;
    }
    void TearDown() override {
        ParallaxFollowDivisor = 0;
        ParallaxFileGiven = 0;
        ParallaxReloadFlag = 0;
        FogReloadFlag = 0;
        MapDrawFixture::TearDown();
    }
    static Pixel Sky(int x, int y) { return static_cast<Pixel>(2 * x) << 16 | static_cast<Pixel>(2 * y) << 8 | 100u; }
    // A layer showing an image by file name, offsets 0.
    template <class L>
    void Show(L& layer, bool fog, const std::string& name = "sky.png") {
        ScreenState& s = LiveScreenState();
        (fog ? s.FogFileName : s.ParallaxFileName) = name;
        (fog ? FogReloadFlag : ParallaxReloadFlag) = 1;
        layer.Draw();
        ASSERT_EQ(layer.imageEntry, GraphicCache.FindEntry(name));
        ASSERT_EQ(layer.imageWidth, 100);
    }
};

TEST_F(LayerTest, SpeedsScrollByFrameStepTheParallaxTimesTheFogDivided) {
    ScreenState& s = LiveScreenState();
    for (int step : {1, 2}) {
        FrameMultiplier = step;
        ParallaxLayer parallax;
        FogLayer fog;
        Show(parallax, false);
        Show(fog, true);
        s.ParallaxScrollX = 8;
        s.FogScrollX = 8;
        parallax.UpdateScroll();
        fog.UpdateScroll();
        EXPECT_EQ(parallax.drawOffsetX, 8 * step) << step;  // one pixel a frame at step 1, two at step 2
        EXPECT_EQ(fog.drawOffsetX, 8 / step) << step;       // half a pixel a frame at step 2
        for (int i = 0; i < 99; ++i) parallax.UpdateScroll();
        EXPECT_EQ(parallax.drawOffsetX, (800 * step) % 800) << step;  // wraps at the image width
        // The accumulator loses whole widths as it goes: it stays within two widths however long it runs.
        EXPECT_GT(parallax.scrollAccumX, -1600);
        EXPECT_LT(parallax.scrollAccumX, 1600);
    }
}

TEST_F(LayerTest, TheFollowDivisorTiesTheLayerToTheCamera) {
    MapState& m = LiveMapState();
    struct Case {
        int divisor, expected;
    };
    // The camera moves 10 pixels right (40 quarter pixels): divisor 0 stays, 1 moves 10 pixels left with the
    // map (80 eighths), -1 the other way.
    for (const Case& k : {Case{0, 0}, Case{1, 800 - 80}, Case{-1, 80}}) {
        ParallaxLayer layer;
        m.cameraX = 0;
        ParallaxFollowDivisor = k.divisor;
        Show(layer, false);
        layer.UpdateScroll();
        ASSERT_EQ(layer.drawOffsetX, 0);
        m.cameraX = 40;
        layer.UpdateScroll();
        EXPECT_EQ(layer.drawOffsetX, k.expected) << k.divisor;
    }
}

TEST_F(LayerTest, TheSettingsTextSetsNameSpeedsAndDivisor) {
    ScreenState& s = LiveScreenState();
    struct Case {
        std::string text;
        int x, y, divisor, number;
    };
    for (const Case& k : {Case{"sky.png\r\n8\r\n-8\r\n2", 8, -8, 2, -2}, Case{"sky.png\n1\n2\n5000", 1, 2, 999, -2},
                          Case{"sky.png\n1\n2\n-5000", 1, 2, -999, -2}, Case{"sky.png\n7", 7, 33, 44, -2},
                          Case{"\n5\n6\n7", 5, 6, 7, -1}}) {
        ParallaxLayer layer;
        s.ParallaxScrollX = 0;
        s.ParallaxScrollY = 33;
        ParallaxFollowDivisor = 44;
        s.ParallaxNumber = -1;
        s.ParallaxFileName = k.text;
        ParallaxReloadFlag = 1;
        layer.Load();
        EXPECT_EQ(ParallaxReloadFlag, 0);
        EXPECT_EQ(s.ParallaxScrollX, k.x) << k.text;
        if (k.number == -2) {
            EXPECT_EQ(s.ParallaxScrollY, k.y) << k.text;
            EXPECT_EQ(ParallaxFollowDivisor, k.divisor) << k.text;
            EXPECT_EQ(s.ParallaxFileName, "sky.png");
        }
        EXPECT_EQ(s.ParallaxNumber, k.number) << k.text;
    }
    EXPECT_TRUE(Reports().empty());  // sky.png covers the 64 x 48 screen
    // An image smaller than the screen is reported and used all the same.
    ScreenWidth = 640;
    s.ParallaxFileName = "sky.png";
    ParallaxLayer layer;
    layer.Load();
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0][0].find("640"), std::string::npos);
    EXPECT_EQ(layer.imageEntry, GraphicCache.FindEntry("sky.png"));
}

TEST_F(LayerTest, TheImageIsDrawnAsFourRegionsAroundTheOffset) {
    ParallaxLayer layer;
    Show(layer, false);
    layer.drawOffsetX = 8 * 30 + 3;
    layer.drawOffsetY = 8 * 20;
    Clear();
    RaZod::SetDrawingBlendMode(1, 100);  // the layer draws without blending, whatever the blend before it
    layer.Draw();
    // The image from its corner at (30, 20); its right and lower parts fill the screen's left and top edges.
    EXPECT_EQ(At(31, 21), Sky(1, 1));
    EXPECT_EQ(At(99, 79), Sky(69, 59));
    EXPECT_EQ(At(0, 0), Sky(70, 60));
    EXPECT_EQ(At(29, 19), Sky(99, 79));
    EXPECT_EQ(At(0, 20), Sky(70, 0));
    EXPECT_EQ(At(29, 79), Sky(99, 59));
    EXPECT_EQ(At(31, 0), Sky(1, 60));
    EXPECT_EQ(At(99, 19), Sky(69, 79));
    EXPECT_EQ(At(100, 0), 0u);
    EXPECT_EQ(At(0, 80), 0u);
    // The soft mode draws at 254 of 255.
    const int g = Handle("sky.png", 0);
    SoftModeFlag = 1;
    Clear();
    layer.Draw();
    const Pixel soft = At(0, 0);
    Clear();
    RaZod::SetDrawingBlendMode(1, 254);
    RaZod::DrawGraphRegion(0, 0, 70, 60, 30, 20, g, 0, 0, 0);
    EXPECT_EQ(soft, At(0, 0));
    EXPECT_NE(soft, Sky(70, 60));
}

TEST_F(LayerTest, AZoomedViewRoundsAnOffsetOfFiveEighthsToOnePixel) {
    MapState& m = LiveMapState();
    ParallaxLayer layer;
    Show(layer, false);
    m.viewScale = 200;
    layer.drawOffsetX = 5;
    layer.drawOffsetY = 3;
    Clear();
    const int graphs = LiveGraphs();
    layer.Draw();
    EXPECT_EQ(layer.drawOffsetX, 8);
    EXPECT_EQ(layer.drawOffsetY, 3);
    EXPECT_EQ(LiveGraphs(), graphs);  // the parts made for the stretch are released
    // The image from its corner stretched from (2, 0) to (200, 160): x1 = fx * k / 100 + offset / 8 with viewX 0,
    // x2 = W + W * k / 100. Its last column fills the two pixels left of it.
    EXPECT_EQ(At(2 + 2 * 10, 2 * 10), Sky(10, 10));
    EXPECT_EQ(At(2 + 2 * 50 + 1, 2 * 30 + 1), Sky(50, 30));
    EXPECT_EQ(At(2 + 2 * 98 + 1, 2 * 79 + 1), Sky(98, 79));
    EXPECT_EQ(At(200, 10), 0u);
    EXPECT_EQ(At(0, 20), Sky(99, 10));
    EXPECT_EQ(At(1, 21), Sky(99, 10));
}

TEST_F(LayerTest, FogBlendsAndOpacityAreClamped) {
    ScreenState& s = LiveScreenState();
    FogLayer fog;
    Show(fog, true, "mist.png");
    const int g = Handle("mist.png", 0);
    const Pixel grey = 0x3C3C3C;
    struct Case {
        int blend, opacity, soft, mode, param;
    };
    for (const Case& k : {Case{0, 300, 0, 1, 255}, Case{0, 300, 1, 1, 254}, Case{1, -5, 0, 2, 0}, Case{2, 100, 0, 3, 100},
                          Case{7, 100, 0, 4, 100}, Case{-3, 100, 0, 1, 100}}) {
        SCOPED_TRACE(testing::Message() << k.blend << " " << k.opacity << " " << k.soft);
        s.FogDrawMode = k.blend;
        s.FogOpacity = k.opacity;
        SoftModeFlag = k.soft;
        Clear(60, 60, 60);
        fog.Draw();
        const Pixel got = At(20, 20);
        EXPECT_EQ(At(0, 20), grey);  // the fog is drawn with transparency
        Clear(60, 60, 60);
        RaZod::SetDrawingBlendMode(k.mode, k.param);
        RaZod::DrawGraphRegion(0, 0, 0, 0, 100, 80, g, 1, 0, 0);
        EXPECT_EQ(got, At(20, 20));
    }
}

TEST_F(LayerTest, NumbersTakeTheDatabaseRowAndMinusOneClearsTheName) {
    ScreenState& s = LiveScreenState();
    ParallaxLayer layer;
    s.ParallaxNumber = -1;
    s.ParallaxFileName = "old.png";
    layer.shownNumber = 5;
    layer.Draw();
    EXPECT_EQ(s.ParallaxFileName, "");
    EXPECT_EQ(layer.shownNumber, -1);
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(Untouched());
    // -2: the file-name setting; a missing image is reported and nothing is drawn.
    s.ParallaxFileName = "missing.png";
    s.ParallaxNumber = -2;
    layer.Draw();
    EXPECT_EQ(layer.imageEntry, -1);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(s.ParallaxFileName, "");
    EXPECT_EQ(layer.shownNumber, -2);
}

}  // namespace
}  // namespace Game::MapDrawTest
