// The tile map renderer: passes and priorities, autotile pieces and frames, edges, zoom and the mended faults,
// read from the back screen's pixels.
#include <gtest/gtest.h>

#include "game/map/TileMapRenderer.h"
#include "tests/game/mapdraw/MapDrawFixture.h"

namespace Game::MapDrawTest {
namespace {

class TileRendererTest : public MapDrawFixture {
protected:
    void SetUp() override {
        MapDrawFixture::SetUp();
        MakeMap(10, 10, 0);
        LiveMapState().tileImageNames[0] = "base.png";
        AddImage("base.png", 128, 64, 8, 4);
    }
    Pixel Piece(int v) const { return Colour("base.png", v + 1); }
    // True when the cell of `size` pixels at (x, y) shows `element` of `name` drawn last (its top row) and
    // `below` underneath (half of it left uncovered), or only `element` when `below` is 0.
    static bool Shows(int x, int y, int size, Pixel top, int topElement, Pixel below = 0, int belowElement = 0) {
        if (At(x, y) != top) return false;
        const int topSide = topElement % 2 == 0 ? x : x + size - 1;
        if (At(topSide, y + size - 1) != top) return false;
        if (below == 0) return true;
        const int belowSide = belowElement % 2 == 0 ? x : x + size - 1;
        return At(belowSide, y + size - 1) == below;
    }
    // True when no pixel of the box (x1, y1)-(x2, y2) (exclusive) was drawn.
    static bool BlankBox(int x1, int y1, int x2, int y2) {
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                if (At(x, y) != 0) return false;
        return true;
    }
    // True when every drawn pixel of the back screen lies inside (x1, y1)-(x2, y2).
    static bool DrawnOnlyInside(int x1, int y1, int x2, int y2) {
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (At(x, y) != 0 && (x < x1 || x >= x2 || y < y1 || y >= y2)) return false;
        return true;
    }
    void Frame(TileMapRenderer& r) {
        ResetTileDrawRange();
        r.scrollX = LiveMapState().cameraX / 4;
        r.scrollY = LiveMapState().cameraY / 4;
        r.Draw(0, -1);
    }
};

TEST_F(TileRendererTest, LayersWaitForThePassTheirChipNeeds) {
    MapState& m = LiveMapState();
    m.passageFlags[33] = 0x10;   // chip 1 covers the characters
    m.passageFlags[35] = 0x100;  // chip 3 is drawn with its row
    SetCell(0, 1, 1, 1);
    SetCell(1, 1, 1, 2);
    SetCell(0, 2, 1, 3);
    SetCell(1, 2, 1, 4);
    TileMapRenderer r;
    Frame(r);
    EXPECT_TRUE(BlankBox(16, 16, 48, 32));
    EXPECT_TRUE(Shows(0, 16, 16, Piece(0), 1));
    Clear();
    r.Draw(1, 1);
    EXPECT_TRUE(BlankBox(16, 16, 32, 32));
    EXPECT_TRUE(Shows(32, 16, 16, Piece(4), 5, Piece(3), 4));  // priority 1 under priority 0: both, in order
    EXPECT_TRUE(BlankBox(0, 16, 16, 32));                       // drawn in pass 0 already
    Clear();
    // Every pass draws without blending, whatever the blend before it.
    RaZod::SetDrawingBlendMode(1, 100);
    r.Draw(2, -1);
    EXPECT_TRUE(Shows(16, 16, 16, Piece(2), 3, Piece(1), 2));  // 0x10 under a plain chip: both in pass 2
    EXPECT_TRUE(DrawnOnlyInside(16, 16, 32, 32));
}

TEST_F(TileRendererTest, AutotilesTakeTheirQuarterPiecesAndAnimateEveryTwentyFrames) {
    MapState& m = LiveMapState();
    m.tileImageNames[1] = "water.png";   // autotile 2
    AddImage("water.png", 48, 80, 6, 10);  // three frames of 16 pixels, half-chip pieces
    SetCell(0, 0, 0, 201234);
    TileMapRenderer r;
    EXPECT_EQ(r.frameCounts[2], 3);
    for (int frame : {0, 19, 20, 40, 60}) {
        m.frameCounter = frame;
        Clear();
        Frame(r);
        const int S = (frame / 20) % 3, D = 3;
        const int e0 = 2 * (S + 2 * D * 1) + 1, e1 = 2 * (S + 2 * D * 2) + 2;
        const int e2 = 2 * (S + D * (2 * 3 + 1)) + 1, e3 = 2 * (S + D * (2 * 4 + 1)) + 2;
        EXPECT_TRUE(Shows(0, 0, 8, Colour("water.png", e0), e0)) << frame;
        EXPECT_TRUE(Shows(8, 0, 8, Colour("water.png", e1), e1)) << frame;
        EXPECT_TRUE(Shows(0, 8, 8, Colour("water.png", e2), e2)) << frame;
        EXPECT_TRUE(Shows(8, 8, 8, Colour("water.png", e3), e3)) << frame;
    }
    // The tile queries read the same numbers.
    EXPECT_EQ(r.QueryTile(0, 0, 1, 1, 0, 1), 5);
    EXPECT_EQ(r.QueryTile(0, 0, 0, 0, 0, 0), 1234 + 1111);
    EXPECT_EQ(r.QueryTile(1, 0, 0, 0, 0, 0), 3 % 3 + 1);
    EXPECT_EQ(r.QueryTile(2, 0, 0, 0, 0, 0), 3);
    EXPECT_EQ(r.QueryTile(3, 0, 1, 1, 0, 1), 2 * (0 + 3 * (2 * 4 + 1)) + 2);
    EXPECT_EQ(r.QueryTile(3, 0, 1, 1, 0, 0), -1);
    EXPECT_EQ(r.QueryTile(4, 0, 0, 0, 0, 0), 60);
    EXPECT_EQ(r.QueryTile(5, 77, 0, 0, 0, 0), 77);
    EXPECT_EQ(r.QueryTile(9, 77, 0, 0, 0, 0), 9);
}

TEST_F(TileRendererTest, EmptyAutotilesLeaveTheCellUndrawn) {
    for (auto& layer : LiveMapState().map.layers)
        for (auto& column : layer) std::fill(column.begin(), column.end(), 100000);
    TileMapRenderer r;
    Frame(r);
    r.Draw(2, -1);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(r.DrawnLayerAt(1, 2), -1);
}

TEST_F(TileRendererTest, LoopingMapsShowTheOppositeEdge) {
    MapState& m = LiveMapState();
    SetCell(0, 9, 0, 5);  // the last column
    m.cameraX = -8 * 4;   // half a chip left of the map: screen column -1 shows pixels 0 to 7
    for (int loop : {0, 1}) {
        m.loopX = static_cast<std::uint8_t>(loop);
        Clear();
        TileMapRenderer r;
        Frame(r);
        // Screen column -1 is map column -1: the last column when looping, nothing otherwise.
        EXPECT_EQ(At(0, 0), loop ? Piece(5) : 0u) << loop;
        EXPECT_EQ(At(8, 0), Piece(0)) << loop;
    }
    m.cameraX = 0;
    m.loopX = 0;
    SetCell(0, 0, 0, 6);
    m.cameraY = 152 * 4;  // the last row at the top, half hidden; map row 10 below it
    for (int loop : {0, 1}) {
        m.loopY = static_cast<std::uint8_t>(loop);
        Clear();
        TileMapRenderer r;
        Frame(r);
        EXPECT_EQ(At(0, 8), loop ? Piece(6) : 0u) << loop;  // row 10 wraps to row 0 when looping
    }
}

TEST_F(TileRendererTest, ViewScaleZeroDrawsNoTilesAndZoomStretchesAboutTheCentre) {
    MapState& m = LiveMapState();
    m.viewScale = 0;
    TileMapRenderer r;
    Frame(r);
    EXPECT_TRUE(Untouched());
    m.viewScale = 200;
    m.viewX = 32;
    m.viewY = 24;
    Frame(r);
    // Piece (16, 16)-(32, 32) doubled about (32, 24): (0, 8)-(32, 40). Its top row covers two rows; below it
    // only its right half shows (an odd element).
    EXPECT_EQ(At(2, 8), Piece(0));
    EXPECT_EQ(At(2, 9), Piece(0));
    EXPECT_EQ(At(2, 14), 0u);
    EXPECT_EQ(At(20, 14), Piece(0));
    EXPECT_EQ(At(31, 38), Piece(0));
}

TEST_F(TileRendererTest, ANegativeTileIsReportedAndEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SetCell(1, 2, 1, -7);
    TileMapRenderer r;
    EXPECT_EXIT(Frame(r), ::testing::ExitedWithCode(1), "");
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].size(), 3u);
    EXPECT_NE(reports[0][2].find("-7"), std::string::npos);
}

TEST_F(TileRendererTest, WrongImageSizesAreReportedAndDrawingGoesOn) {
    MapState& m = LiveMapState();
    m.tileImageNames[0] = "narrow.png";
    AddImage("narrow.png", 64, 32, 4, 2);
    m.tileImageNames[2] = "tiny.png";  // autotile 3, narrower than one chip
    AddImage("tiny.png", 8, 16, 1, 2);
    TileMapRenderer r;
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0][0].find("128"), std::string::npos);
    EXPECT_NE(reports[1][0].find("tiny.png"), std::string::npos);
    // Mended: an autotile narrower than one chip counts as one frame instead of dividing by zero.
    SetCell(0, 0, 0, 300000);
    m.frameCounter = 45;
    Frame(r);
    EXPECT_TRUE(Shows(0, 0, 8, Colour("tiny.png", 1), 1));
    EXPECT_EQ(r.QueryTile(1, 0, 0, 0, 0, 0), 1);
}

TEST_F(TileRendererTest, AutotileNumbersOutsideTwoToThirtyTwoDrawNothing) {
    MapState& m = LiveMapState();
    for (int k = 1; k <= 31; ++k) m.tileImageNames[static_cast<std::size_t>(k)] = "auto.png";
    AddImage("auto.png", 16, 80, 2, 10);
    SetCell(0, 0, 0, 3300000);   // autotile 33: past every table (mended)
    SetCell(0, 1, 0, 3200000);   // autotile 32: drawn
    SetCell(0, 2, 0, 9900000);
    TileMapRenderer r;
    Frame(r);
    EXPECT_TRUE(BlankBox(0, 0, 16, 16));
    EXPECT_FALSE(BlankBox(16, 0, 32, 16));
    EXPECT_TRUE(BlankBox(32, 0, 48, 16));
}

TEST_F(TileRendererTest, ChipsPastThePriorityListAreSkipped) {
    MapState& m = LiveMapState();
    m.tileImageNames[0] = "wide.png";
    AddImage("wide.png", 256, 16, 16, 1);  // 16 pieces in one row: more than chip x 8 columns
    TileMapRenderer r;
    r.chipPriority.resize(40);  // covers chips 0 to 7 only
    SetCell(0, 0, 0, 7);
    SetCell(0, 1, 0, 12);
    Frame(r);
    EXPECT_TRUE(Shows(0, 0, 16, Colour("wide.png", 8), 8));
    EXPECT_TRUE(BlankBox(16, 0, 32, 16));
}

TEST_F(TileRendererTest, TheDrawnLayerGridStopsAtTwoHundredColumnsAndRows) {
    ChipSize = 2;
    ScreenWidth = 600;  // 300 columns and more
    ScreenHeight = 600;
    MakeMap(400, 400, 0);
    LiveMapState().tileImageNames[0] = "small.png";
    AddImage("small.png", 16, 2, 8, 1);
    TileMapRenderer r;
    Frame(r);
    r.Draw(1, 5);
    r.Draw(2, -1);
    // Grid column 199 is screen column 198, grid row 199 screen row 197: nothing right of or below them.
    EXPECT_EQ(At(2 * 198, 0), Colour("small.png", 1));
    EXPECT_TRUE(BlankBox(2 * 199, 0, 640, 2));
    EXPECT_EQ(At(0, 2 * 197), Colour("small.png", 1));
    EXPECT_TRUE(BlankBox(0, 2 * 198, 2, 480));
}

TEST_F(TileRendererTest, TheDrawRangeIsComputedOncePerFrame) {
    TileMapRenderer r;
    Frame(r);
    EXPECT_EQ(SharedTileDrawRange.columnEnd, 6);
    EXPECT_EQ(SharedTileDrawRange.rowEnd, 5);
    SharedTileDrawRange.rowEnd = 1;  // a stored range is used as it stands
    r.scrollX = r.scrollY = 0;
    std::fill(r.drawnLayer.begin(), r.drawnLayer.end(), -1);
    Clear();
    r.Draw(2, -1);
    EXPECT_EQ(At(0, 0), Piece(0));
    EXPECT_TRUE(BlankBox(0, 16, 64, 48));
}

}  // namespace
}  // namespace Game::MapDrawTest
