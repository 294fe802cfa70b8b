// Character sprites: cells by layout, overrides, bushes, blends, colour effects and extra graphics.
#include <gtest/gtest.h>

#include "game/map/CharacterSprite.h"
#include "game/map/GameCharacter.h"
#include "tests/game/mapdraw/MapDrawFixture.h"

namespace Game::MapDrawTest {
namespace {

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
    // The cell drawn by the last plain draw.
    int DrawnCell(const std::string& name) {
        calls_.clear();
        CharacterSprite s(&c);
        s.Draw();
        const auto at = Named("at");
        if (at.empty()) return -1;
        return at.back().args[2] - Handle(name, 0);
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
    calls_.clear();
    s.Draw();
    const auto regions = Named("region");
    ASSERT_EQ(regions.size(), 2u);
    const int x = s.screenX, y = s.screenY;
    const int whole = Handle("hero.png", 0);
    EXPECT_EQ(regions[0].args, (std::vector<int>{x - 16, y - 8, 0, 40, 32, 8, whole, 1}));
    EXPECT_EQ(regions[1].args, (std::vector<int>{x - 16, y - 48, 0, 0, 32, 40, whole, 1}));
    std::vector<std::vector<int>> blends;
    for (const Call& call : calls_)
        if (call.name == "blend") blends.push_back(call.args);
    EXPECT_EQ(blends, (std::vector<std::vector<int>>{{1, 85}, {1, 255}}));

    c.jumpCount = 3;  // a jumping character is drawn normally
    calls_.clear();
    s.Draw();
    EXPECT_TRUE(Named("region").empty());
    ASSERT_EQ(Named("at").size(), 1u);
    EXPECT_EQ(Named("blend")[0].args, (std::vector<int>{0, 255}));
}

TEST_F(SpriteTest, BlendModesAndTheSoftModeCap) {
    struct Case {
        int blendMode, opacity, soft, mode, param;
    };
    for (const Case& k : {Case{0, 255, 0, 0, 255}, Case{0, 200, 0, 1, 200}, Case{1, 255, 0, 2, 255},
                          Case{2, 100, 0, 3, 100}, Case{3, 90, 0, 11, 90}, Case{0, 255, 1, 1, 254}}) {
        c.blendMode = static_cast<std::int16_t>(k.blendMode);
        c.opacity = static_cast<std::int16_t>(k.opacity);
        SoftModeFlag = k.soft;
        calls_.clear();
        CharacterSprite s(&c);
        s.Draw();
        ASSERT_FALSE(Named("blend").empty());
        EXPECT_EQ(Named("blend")[0].args, (std::vector<int>{k.mode, k.param})) << k.blendMode << " " << k.opacity;
    }
    c.blendMode = 9;  // other values leave the blend alone
    c.opacity = 255;
    SoftModeFlag = 0;
    calls_.clear();
    CharacterSprite s(&c);
    s.Draw();
    EXPECT_TRUE(Named("blend").empty());
    c.opacity = 0;  // nothing at opacity 0
    c.blendMode = 0;
    calls_.clear();
    s.Draw();
    EXPECT_TRUE(Named("at").empty());
}

TEST_F(SpriteTest, AFlashOfOneHundredPercentChangesNothing) {
    c.flashColor = 100 << 16 | 100 << 8 | 100;
    c.flashFramesLeft = 10;
    c.flashLength = 20;
    CharacterSprite s(&c);
    calls_.clear();
    s.Draw();
    std::vector<std::vector<int>> mods;
    for (const Call& call : calls_)
        if (call.name == "modulate") mods.push_back(call.args);
    ASSERT_GE(mods.size(), 2u);
    EXPECT_EQ(mods[0], (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(mods[1], (std::vector<int>{0, 0, 0}));  // the added pass adds nothing
    EXPECT_EQ(Named("at").size(), 2u);
    // A red flash at full strength: trunc(100 x 2.55) = 254 more red in the added pass, the others 0.
    c.flashColor = 200 << 16 | 100 << 8 | 100;
    c.flashFramesLeft = 20;
    calls_.clear();
    s.Draw();
    mods.clear();
    for (const Call& call : calls_)
        if (call.name == "modulate") mods.push_back(call.args);
    EXPECT_EQ(mods[1], (std::vector<int>{254, 0, 0}));
}

TEST_F(SpriteTest, ExtraGraphicsOfAnotherSizeAreReportedAndDropped) {
    AddImage("hat.png", 192, 192, 6, 4);
    AddImage("big.png", 200, 192, 6, 4);
    c.SetOverlayGraphic("hat.png", 1);
    c.SetOverlayGraphic("big.png", 2);
    CharacterSprite s(&c);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0][0].find("200"), std::string::npos);
    EXPECT_EQ(reports_[0][1], "big.png");
    EXPECT_TRUE(c.extraGraphics[1].empty());
    EXPECT_EQ(s.extraEntries[1], -1);
    calls_.clear();
    c.direction = 2;
    c.pattern = 1;
    s.Draw();
    const auto at = Named("at");
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[1].args[2], Handle("hat.png", 2));  // the same cell of the extra graphic, drawn after
    // Extra graphics on a tile graphic are refused.
    c.tileId = 3;
    c.SetOverlayGraphic("hat.png", 1);
    reports_.clear();
    s.RefreshGraphic();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_TRUE(c.extraGraphics.empty() || c.extraGraphics[0].empty());
}

TEST_F(SpriteTest, TileGraphicsDrawTheirChipOfTheBaseImage) {
    c.tileId = 5;
    CharacterSprite s(&c);
    calls_.clear();
    s.Draw();
    ASSERT_EQ(Named("at").size(), 1u);
    EXPECT_EQ(Named("at")[0].args[2], Handle("base.png", 6));
    EXPECT_EQ(c.drawnCellWidth, 16);
}

TEST_F(SpriteTest, AMissingGraphicHidesTheSprite) {
    c.SetGraphicName("nothere.png");
    GraphicCache.EntryIndex.erase("nothere.png");
    CharacterSprite s(&c);
    EXPECT_EQ(s.hidden, 1);
    calls_.clear();
    s.Draw();
    EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace Game::MapDrawTest
