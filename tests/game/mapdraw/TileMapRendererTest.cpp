// The tile map renderer: passes and priorities, autotile pieces and frames, edges, zoom and the mended faults.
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
    // The draws of pieces at (x, y), as handles in order.
    std::vector<int> At(int x, int y) const {
        std::vector<int> out;
        for (const Call& c : calls_)
            if (c.name == "at" && c.args[0] == x && c.args[1] == y) out.push_back(c.args[2]);
        return out;
    }
    int Piece(int v) const { return Handle("base.png", v + 1); }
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
    EXPECT_TRUE(At(16, 16).empty());
    EXPECT_TRUE(At(32, 16).empty());
    EXPECT_EQ(At(0, 16), std::vector<int>{Piece(0)});
    calls_.clear();
    r.Draw(1, 1);
    EXPECT_TRUE(At(16, 16).empty());
    EXPECT_EQ(At(32, 16), (std::vector<int>{Piece(3), Piece(4)}));  // priority 1 under priority 0: both, in order
    EXPECT_TRUE(At(0, 16).empty());                                    // drawn in pass 0 already
    calls_.clear();
    r.Draw(2, -1);
    EXPECT_EQ(At(16, 16), (std::vector<int>{Piece(1), Piece(2)}));  // 0x10 under a plain chip: both in pass 2
    EXPECT_TRUE(At(32, 16).empty());
    EXPECT_EQ(Named("at").size(), 2u);
    // Every pass draws without blending.
    EXPECT_EQ(Named("blend").back().args, (std::vector<int>{0, 255}));
}

TEST_F(TileRendererTest, AutotilesTakeTheirQuarterPiecesAndAnimateEveryTwentyFrames) {
    MapState& m = LiveMapState();
    m.tileImageNames[1] = "water.png";   // autotile 2
    AddImage("water.png", 48, 80, 6, 10);  // three frames of 16 pixels, half-chip pieces
    SetCell(0, 0, 0, 201234);
    TileMapRenderer r;
    EXPECT_EQ(r.frameCounts[2], 3);
    const int base = Handle("water.png", 0);
    for (int frame : {0, 19, 20, 40, 60}) {
        m.frameCounter = frame;
        calls_.clear();
        Frame(r);
        const int S = (frame / 20) % 3, D = 3;
        EXPECT_EQ(At(0, 0), std::vector<int>{base + 2 * (S + 2 * D * 1) + 1}) << frame;
        EXPECT_EQ(At(8, 0), std::vector<int>{base + 2 * (S + 2 * D * 2) + 2}) << frame;
        EXPECT_EQ(At(0, 8), std::vector<int>{base + 2 * (S + D * (2 * 3 + 1)) + 1}) << frame;
        EXPECT_EQ(At(8, 8), std::vector<int>{base + 2 * (S + D * (2 * 4 + 1)) + 2}) << frame;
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
    EXPECT_TRUE(Named("at").empty());
    EXPECT_EQ(r.DrawnLayerAt(1, 2), -1);
}

TEST_F(TileRendererTest, LoopingMapsShowTheOppositeEdge) {
    MapState& m = LiveMapState();
    SetCell(0, 9, 0, 5);  // the last column
    for (int loop : {0, 1}) {
        m.loopX = static_cast<std::uint8_t>(loop);
        calls_.clear();
        TileMapRenderer r;
        Frame(r);
        // Screen column -1 is map column -1: the last column when looping, nothing otherwise.
        EXPECT_EQ(At(-16, 0), loop ? std::vector<int>{Piece(5)} : std::vector<int>{}) << loop;
    }
    m.loopX = 0;
    m.loopY = 1;
    SetCell(0, 0, 9, 6);
    calls_.clear();
    TileMapRenderer r;
    Frame(r);
    EXPECT_EQ(At(0, -16), std::vector<int>{Piece(6)});
}

TEST_F(TileRendererTest, ViewScaleZeroDrawsNoTilesAndZoomStretchesAboutTheCentre) {
    MapState& m = LiveMapState();
    m.viewScale = 0;
    TileMapRenderer r;
    Frame(r);
    EXPECT_TRUE(Named("at").empty());
    EXPECT_TRUE(Named("stretched").empty());
    m.viewScale = 200;
    m.viewX = 32;
    m.viewY = 24;
    Frame(r);
    ASSERT_FALSE(Named("stretched").empty());
    // Piece (0, 0)-(16, 16) doubled about (32, 24): (-32, -24)-(0, 8).
    bool found = false;
    for (const Call& c : Named("stretched"))
        if (c.args == std::vector<int>{-32, -24, 0, 8, Piece(0), 1}) found = true;
    EXPECT_TRUE(found);
}

TEST_F(TileRendererTest, ANegativeTileIsReportedAndEndsTheProgram) {
    SetCell(1, 2, 1, -7);
    TileMapRenderer r;
    Frame(r);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0][2].find("-7"), std::string::npos);
    EXPECT_EQ(exitCode_, 1);
}

TEST_F(TileRendererTest, WrongImageSizesAreReportedAndDrawingGoesOn) {
    MapState& m = LiveMapState();
    m.tileImageNames[0] = "narrow.png";
    AddImage("narrow.png", 64, 32, 4, 2);
    m.tileImageNames[2] = "tiny.png";  // autotile 3, narrower than one chip
    AddImage("tiny.png", 8, 16, 1, 2);
    TileMapRenderer r;
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_NE(reports_[0][0].find("128"), std::string::npos);
    EXPECT_NE(reports_[1][0].find("tiny.png"), std::string::npos);
    // Mended: an autotile narrower than one chip counts as one frame instead of dividing by zero.
    SetCell(0, 0, 0, 300000);
    m.frameCounter = 45;
    Frame(r);
    EXPECT_EQ(At(0, 0), std::vector<int>{Handle("tiny.png", 1)});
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
    EXPECT_TRUE(At(0, 0).empty());
    EXPECT_FALSE(At(16, 0).empty());
    EXPECT_TRUE(At(32, 0).empty());
    EXPECT_EQ(exitCode_, -1);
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
    EXPECT_EQ(At(0, 0), std::vector<int>{Handle("wide.png", 8)});
    EXPECT_TRUE(At(16, 0).empty());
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
    int widest = -100, lowest = -100;
    for (const Call& c : Named("at")) {
        widest = std::max(widest, c.args[0]);
        lowest = std::max(lowest, c.args[1]);
    }
    EXPECT_EQ(widest, 2 * 198);  // grid column 199 is screen column 198
    EXPECT_EQ(lowest, 2 * 197);  // grid row 199 is screen row 197
}

TEST_F(TileRendererTest, TheDrawRangeIsComputedOncePerFrame) {
    TileMapRenderer r;
    Frame(r);
    EXPECT_EQ(SharedTileDrawRange.columnEnd, 6);
    EXPECT_EQ(SharedTileDrawRange.rowEnd, 5);
    SharedTileDrawRange.rowEnd = 1;  // a stored range is used as it stands
    calls_.clear();
    r.Draw(2, -1);
    r.scrollX = r.scrollY = 0;
    std::fill(r.drawnLayer.begin(), r.drawnLayer.end(), -1);
    calls_.clear();
    r.Draw(2, -1);
    int lowest = -100;
    for (const Call& c : Named("at")) lowest = std::max(lowest, c.args[1]);
    EXPECT_EQ(lowest, 0);
}

}  // namespace
}  // namespace Game::MapDrawTest
