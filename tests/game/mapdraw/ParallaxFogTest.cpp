// Parallax and fog: scroll steps, follow divisors, the settings text, the four regions, zoom and fog blends.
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
        AddImage("sky.png", 100, 80, 1, 1);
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
    // A layer showing sky.png by file name, offsets 0.
    template <class L>
    void Show(L& layer, bool fog) {
        ScreenState& s = LiveScreenState();
        (fog ? s.FogFileName : s.ParallaxFileName) = "sky.png";
        (fog ? FogReloadFlag : ParallaxReloadFlag) = 1;
        layer.Draw();
        ASSERT_EQ(layer.imageEntry, GraphicCache.FindEntry("sky.png"));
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
    EXPECT_TRUE(reports_.empty());  // sky.png covers the 64 x 48 screen
    // An image smaller than the screen is reported and used all the same.
    ScreenWidth = 640;
    s.ParallaxFileName = "sky.png";
    ParallaxLayer layer;
    layer.Load();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0][0].find("640"), std::string::npos);
    EXPECT_EQ(layer.imageEntry, GraphicCache.FindEntry("sky.png"));
}

TEST_F(LayerTest, TheImageIsDrawnAsFourRegionsAroundTheOffset) {
    ParallaxLayer layer;
    Show(layer, false);
    layer.drawOffsetX = 8 * 30 + 3;
    layer.drawOffsetY = 8 * 20;
    calls_.clear();
    layer.Draw();
    const int g = Handle("sky.png", 0);
    const auto r = Named("region");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].args, (std::vector<int>{30, 20, 0, 0, 70, 60, g, 0}));
    EXPECT_EQ(r[1].args, (std::vector<int>{0, 0, 70, 60, 30, 20, g, 0}));
    EXPECT_EQ(r[2].args, (std::vector<int>{0, 20, 70, 0, 30, 60, g, 0}));
    EXPECT_EQ(r[3].args, (std::vector<int>{30, 0, 0, 60, 70, 20, g, 0}));
    EXPECT_EQ(Named("blend")[0].args, (std::vector<int>{0, 255}));
    SoftModeFlag = 1;
    calls_.clear();
    layer.Draw();
    EXPECT_EQ(Named("blend")[0].args, (std::vector<int>{1, 254}));
}

TEST_F(LayerTest, AZoomedViewRoundsAnOffsetOfFiveEighthsToOnePixel) {
    MapState& m = LiveMapState();
    ParallaxLayer layer;
    Show(layer, false);
    m.viewScale = 200;
    layer.drawOffsetX = 5;
    layer.drawOffsetY = 3;
    calls_.clear();
    layer.Draw();
    EXPECT_EQ(layer.drawOffsetX, 8);
    EXPECT_EQ(layer.drawOffsetY, 3);
    EXPECT_EQ(Named("derive").size(), 4u);
    EXPECT_EQ(Named("stretched").size(), 4u);
    EXPECT_EQ(Named("release").size(), 4u);
    // The first rectangle (the image from its corner) stretched from (x1, y1) to (x2, y2).
    const auto s = Named("stretched");
    EXPECT_EQ(s[0].args[0], (1 - 0) * 100 * 1 / 100 + 8 / 8);  // x1 with viewX 0: fx * k / 100 + offset / 8
    EXPECT_EQ(s[0].args[2], 100 + 100 * 100 / 100);            // x2 = W + W * k / 100
}

TEST_F(LayerTest, FogBlendsAndOpacityAreClamped) {
    ScreenState& s = LiveScreenState();
    FogLayer fog;
    Show(fog, true);
    struct Case {
        int blend, opacity, soft, mode, param;
    };
    for (const Case& k : {Case{0, 300, 0, 1, 255}, Case{0, 300, 1, 1, 254}, Case{1, -5, 0, 2, 0}, Case{2, 100, 0, 3, 100},
                          Case{7, 100, 0, 4, 100}, Case{-3, 100, 0, 1, 100}}) {
        s.FogDrawMode = k.blend;
        s.FogOpacity = k.opacity;
        SoftModeFlag = k.soft;
        calls_.clear();
        fog.Draw();
        ASSERT_FALSE(Named("blend").empty());
        EXPECT_EQ(Named("blend")[0].args, (std::vector<int>{k.mode, k.param})) << k.blend << " " << k.opacity;
        EXPECT_EQ(Named("region")[0].args.back(), 1);  // the fog is drawn with transparency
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
    EXPECT_TRUE(reports_.empty());
    EXPECT_TRUE(Named("region").empty());
    // -2: the file-name setting; a missing image is reported and nothing is drawn.
    s.ParallaxFileName = "missing.png";
    s.ParallaxNumber = -2;
    GraphicCache.EntryIndex.erase("missing.png");
    calls_.clear();
    layer.Draw();
    EXPECT_EQ(layer.imageEntry, -1);
    EXPECT_TRUE(Named("region").empty());
    EXPECT_EQ(s.ParallaxFileName, "");
    EXPECT_EQ(layer.shownNumber, -2);
}

}  // namespace
}  // namespace Game::MapDrawTest
