// Character sprites: cells by layout, overrides, bushes, blends, colour effects and extra graphics, read from the
// back screen's pixels.
#include <gtest/gtest.h>

#include "game/map/CharacterSprite.h"
#include "game/map/GameCharacter.h"
#include "game/map/MapDrawApi.h"
#include "tests/game/mapdraw/MapDrawFixture.h"

namespace Game::MapDrawTest {
namespace {

// The box the drawn pixels cover.
struct Box {
    int x1 = 640, y1 = 480, x2 = -1, y2 = -1;
    bool empty() const { return x2 < x1; }
};

class SpriteTest : public MapDrawFixture {
protected:
    void SetUp() override {
        MapDrawFixture::SetUp();
        ScreenWidth = 320;
        ScreenHeight = 240;
        GameInfo.ByteSettings[7] = 3;  // three patterns
        GameInfo.ByteSettings[5] = 1;  // shadows on
        MakeMap(20, 20, 0);
        LiveMapState().tileImageNames[0] = "base.png";
        AddImage("base.png", 128, 64, 8, 4);
        AddImage("hero.png", 192, 192, 6, 4);     // layout 0: 32 x 48 cells
        AddImage("heroT.png", 256, 192, 8, 4);    // layout 1
        AddImage("heroTX.png", 384, 192, 12, 4);  // layout 2
        c.SetGraphicName("hero.png");
        c.PlaceAt(8, 8, 1);
    }
    // The drawn pixels' box, on a background of `background`.
    static Box Drawn(Pixel background = 0) {
        Box b;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                if (At(x, y) != background) {
                    b.x1 = std::min(b.x1, x);
                    b.y1 = std::min(b.y1, y);
                    b.x2 = std::max(b.x2, x);
                    b.y2 = std::max(b.y2, y);
                }
        return b;
    }
    // The cell of `name` whose top row shows first from the top of the screen, or -1.
    int TopCell(const std::string& name) const {
        const Box b = Drawn();
        if (b.empty()) return -1;
        for (int x = b.x1; x <= b.x2; ++x) {
            const Pixel p = At(x, b.y1);
            for (int element = 1; element < 80; ++element)
                if (p == Colour(name, element)) return element;
        }
        return -1;
    }
    // The cell drawn by a plain draw.
    int DrawnCell(const std::string& name) {
        Clear();
        CharacterSprite s(&c);
        s.Draw();
        return TopCell(name);
    }
    // The pixel at (dx, dy) of the cell's place when `draw` runs over a background of (60, 60, 60).
    static Pixel Drawing(int dx, int dy, const std::function<void()>& draw, int x, int y) {
        Clear(60, 60, 60);
        draw();
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::SetDrawColorModulation(255, 255, 255);
        return At(x + dx, y + dy);
    }
    // The pixel 20 to the right of the cell's top left corner when the sprite is drawn over a background of
    // (60, 60, 60), after `before` ran.
    static Pixel SpritePixel(CharacterSprite& s, const std::function<void()>& before = [] {}) {
        Clear(60, 60, 60);
        before();
        s.Draw();
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::SetDrawColorModulation(255, 255, 255);
        return At(s.screenX - 16 + 20, s.screenY - 48);
    }
    Game_Character c;
};

TEST_F(SpriteTest, CellsFollowDirectionPatternAndLayout) {
    c.direction = 7;
    c.pattern = 1;
    EXPECT_EQ(DrawnCell("hero.png"), 2 * 6 + 3 + 1 + 1);  // layout 0 facing 7
    c.direction = 4;
    EXPECT_EQ(DrawnCell("hero.png"), 6 + 1 + 1);

    c.SetGraphicName("heroT.png");
    ASSERT_EQ(c.chipLayout, 1);
    c.direction = 4;
    EXPECT_EQ(DrawnCell("heroT.png"), 8 + 1);  // standing: row * R + 1
    c.moving = 1;
    EXPECT_EQ(DrawnCell("heroT.png"), 8 + 1 + 2);  // walking: row * R + p + 2
    c.direction = 3;
    EXPECT_EQ(DrawnCell("heroT.png"), 1 + 2 + 1 * 8 + 4);  // facing 3: row 1, the right half

    c.SetGraphicName("heroTX.png");
    c.moving = 0;
    c.direction = 2;
    EXPECT_EQ(DrawnCell("heroTX.png"), 0 + 0 + 1 + 1);
    c.walkInPlace = 1;
    EXPECT_EQ(DrawnCell("heroTX.png"), 3 + 1 + 1);
}

TEST_F(SpriteTest, OverridesAndOutOfRangePatternsStayInsideTheGraphic) {
    c.direction = 2;
    c.patternOverride = 24;  // the number of cells: ignored
    c.pattern = 0;
    EXPECT_EQ(DrawnCell("hero.png"), 1);
    c.patternOverride = 5;
    EXPECT_EQ(DrawnCell("hero.png"), 5);
    c.patternOverride = 0;
    c.pattern = 200;  // a page byte from a route: mended, kept to the graphic's cells
    c.direction = 8;
    EXPECT_EQ(DrawnCell("hero.png"), 24);
    c.pattern = -50;
    EXPECT_EQ(DrawnCell("hero.png"), 1);
}

TEST_F(SpriteTest, ABushShowsTheLowerHalfChipAtAThirdOfTheOpacity) {
    MapState& m = LiveMapState();
    for (auto& column : m.map.layers[0]) std::fill(column.begin(), column.end(), 4);
    m.passageFlags[36] = 0x40;
    c.direction = 2;
    c.pattern = 0;
    CharacterSprite s(&c);
    Clear();
    s.Draw();
    const int x = s.screenX, y = s.screenY;
    const Pixel full = Colour("hero.png", 1);
    // Cell 1 (odd): its top row whole, below it the right half. The upper 40 rows at full opacity, the lower 8
    // at a third of it over the black screen.
    EXPECT_EQ(At(x - 16, y - 48), full);
    EXPECT_EQ(At(x + 15, y - 9), full);
    const Pixel faint = At(x + 15, y - 4);
    EXPECT_NEAR(Red(faint), Red(full) * 85 / 255.0, 2.0);
    EXPECT_NEAR(Green(faint), Green(full) * 85 / 255.0, 2.0);
    EXPECT_NEAR(Blue(faint), Blue(full) * 85 / 255.0, 2.0);
    EXPECT_EQ(At(x - 16, y - 4), 0u);
    const Box b = Drawn();
    EXPECT_EQ(b.y1, y - 48);
    EXPECT_EQ(b.y2, y - 1);

    c.jumpCount = 3;  // a jumping character is drawn normally
    Clear();
    s.Draw();
    const Box jumping = Drawn();
    ASSERT_FALSE(jumping.empty());
    EXPECT_EQ(At(jumping.x2, jumping.y2), full);
}

TEST_F(SpriteTest, BlendModesAndTheSoftModeCap) {
    struct Case {
        int blendMode, opacity, soft, mode, param;
    };
    for (const Case& k : {Case{0, 255, 0, 0, 255}, Case{0, 200, 0, 1, 200}, Case{1, 255, 0, 2, 255},
                          Case{2, 100, 0, 3, 100}, Case{3, 90, 0, 11, 90}, Case{0, 255, 1, 1, 254}}) {
        SCOPED_TRACE(testing::Message() << k.blendMode << " " << k.opacity << " " << k.soft);
        c.blendMode = static_cast<std::int16_t>(k.blendMode);
        c.opacity = static_cast<std::int16_t>(k.opacity);
        SoftModeFlag = k.soft;
        CharacterSprite s(&c);
        const Pixel got = SpritePixel(s);
        const int handle = Handle("hero.png", s.cell);
        const Pixel expected = Drawing(20, 0, [&] {
            RaZod::SetDrawingBlendMode(k.mode, k.param);
            RaZod::DrawGraphAt(s.screenX - 16, s.screenY - 48, handle, 1);
        }, s.screenX - 16, s.screenY - 48);
        EXPECT_EQ(got, expected);
    }
    // The soft mode's cap shows against the plain draw.
    SoftModeFlag = 0;
    c.blendMode = 0;
    c.opacity = 255;
    {
        CharacterSprite s(&c);
        const Pixel plain = SpritePixel(s);
        SoftModeFlag = 1;
        EXPECT_NE(SpritePixel(s), plain);
        SoftModeFlag = 0;
    }
    c.blendMode = 9;  // other values leave the blend alone
    CharacterSprite s(&c);
    const Pixel kept = SpritePixel(s, [] { RaZod::SetDrawingBlendMode(1, 128); });
    const int handle = Handle("hero.png", s.cell);
    const Pixel half = Drawing(20, 0, [&] {
        RaZod::SetDrawingBlendMode(1, 128);
        RaZod::DrawGraphAt(s.screenX - 16, s.screenY - 48, handle, 1);
    }, s.screenX - 16, s.screenY - 48);
    EXPECT_EQ(kept, half);
    c.opacity = 0;  // nothing at opacity 0
    c.blendMode = 0;
    Clear();
    s.Draw();
    EXPECT_TRUE(Untouched());
}

TEST_F(SpriteTest, AFlashOfOneHundredPercentChangesNothing) {
    c.direction = 2;
    CharacterSprite s(&c);
    const auto at = [&] { return SpritePixel(s); };
    const Pixel plain = at();
    c.flashColor = 100 << 16 | 100 << 8 | 100;
    c.flashFramesLeft = 10;
    c.flashLength = 20;
    EXPECT_EQ(at(), plain);  // the added pass adds nothing
    // A red flash at full strength: the added pass adds red only.
    c.flashColor = 200 << 16 | 100 << 8 | 100;
    c.flashFramesLeft = 20;
    const Pixel red = at();
    EXPECT_GT(Red(red), Red(plain) + Red(Colour("hero.png", 1)) / 2);
    EXPECT_EQ(Green(red), Green(plain));
    EXPECT_EQ(Blue(red), Blue(plain));
}

TEST_F(SpriteTest, ExtraGraphicsOfAnotherSizeAreReportedAndDropped) {
    AddImage("hat.png", 192, 192, 6, 4);
    AddImage("big.png", 200, 192, 6, 4);
    c.SetOverlayGraphic("hat.png", 1);
    c.SetOverlayGraphic("big.png", 2);
    CharacterSprite s(&c);
    // One report of the size, naming the file (the test has no database: its reports come besides).
    int sizeReports = 0;
    for (const auto& report : Reports())
        if (report.size() == 3 && report[1] == "big.png") {
            ++sizeReports;
            EXPECT_NE(report[0].find("200"), std::string::npos);
        }
    EXPECT_EQ(sizeReports, 1);
    EXPECT_TRUE(c.extraGraphics[1].empty());
    EXPECT_EQ(s.extraEntries[1], -1);
    c.direction = 2;
    c.pattern = 1;
    Clear();
    s.Draw();
    // The same cell of the extra graphic, drawn after: its top row covers the base's; the base shows beside it.
    EXPECT_EQ(TopCell("hat.png"), 2);
    EXPECT_EQ(At(s.screenX - 16, s.screenY - 10), Colour("hat.png", 2));
    EXPECT_EQ(At(s.screenX - 16, s.screenY - 48), Colour("hat.png", 2));
    // Extra graphics on a tile graphic are refused.
    c.tileId = 3;
    c.SetOverlayGraphic("hat.png", 1);
    s.RefreshGraphic();
    int refusals = 0;
    for (const auto& report : Reports())
        if (report[0] == MapText(u"タイル画像には重ねキャラチップは使えません！")) ++refusals;
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(c.extraGraphics.empty() || c.extraGraphics[0].empty());
}

TEST_F(SpriteTest, TileGraphicsDrawTheirChipOfTheBaseImage) {
    c.tileId = 5;
    CharacterSprite s(&c);
    Clear();
    s.Draw();
    EXPECT_EQ(TopCell("base.png"), 6);
    const Box b = Drawn();
    EXPECT_EQ(b.x2 - b.x1 + 1, 16);
    EXPECT_EQ(c.drawnCellWidth, 16);
}

TEST_F(SpriteTest, AMissingGraphicHidesTheSprite) {
    c.SetGraphicName("nothere.png");
    CharacterSprite s(&c);
    EXPECT_EQ(s.hidden, 1);
    Clear();
    s.Draw();
    EXPECT_TRUE(Untouched());
}

}  // namespace
}  // namespace Game::MapDrawTest
