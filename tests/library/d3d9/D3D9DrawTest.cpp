// Tests of the Direct3D 9 draw preparation, graph draws and shapes on the offscreen stand-in device: what each
// draw prepares, selects and appends, the clipping of graph draws, the four-corner forms, the shape geometry.
#include <gtest/gtest.h>

#include <map>

#include "Library/Main/DxGraphicsShapeSpans.h"
#include "tests/library/d3d9/D3D9DrawFixture.h"

using namespace D3D9StateTesting;

namespace {

// Gives width * height copies of one colour, for images whose content does not matter.
std::vector<std::uint32_t> Solid(int width, int height, std::uint32_t colour) {
    return std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), colour);
}

class D3D9Draw : public D3D9DrawDevice {};

TEST_F(D3D9Draw, TwoEqualGraphDrawsPrepareOnce) {
    GraphRecord* graph = MakeGraph(4, 4, Solid(4, 4, 0xFF102030u));
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(2, 2, 2.0f, 2.0f, graph, nullptr, 1, 1), 0);
    // A draw at whole pixel positions of a graph without alpha adds the integer flag to the
    // textured, trans preparation.
    EXPECT_EQ(D3D9RenderState.PreparedFlags, static_cast<int>(D3D9Prep_Textured | D3D9Prep_Trans | D3D9Prep_Integer));
    // A preparation would set the colour modulation back from this marker.
    D3D9RenderState.ColourModulate = 7;
    const D3D9TestCounts before = Counts();
    // Same graph, same settings and no DrawSettingsChanged: the preparation is skipped. The marker
    // above, and the state, sampler and texture call counts, show that nothing was set again.
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(8, 2, 8.0f, 2.0f, graph, nullptr, 1, 1), 0);
    EXPECT_EQ(D3D9RenderState.ColourModulate, 7);
    const D3D9TestCounts after = Counts();
    EXPECT_EQ(after.RenderState, before.RenderState);
    EXPECT_EQ(after.SamplerState, before.SamplerState);
    EXPECT_EQ(after.Texture, before.Texture);
    // Both quads stay in one batch, 6 vertices each.
    EXPECT_EQ(D3D9Batch.VertexCount, 12);
    // A changed setting prepares again.
    DrawSettingsChanged = 1;
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(8, 8, 8.0f, 8.0f, graph, nullptr, 1, 1), 0);
    // The preparation sets the colour modulation back to 0 from the marker 7.
    EXPECT_EQ(D3D9RenderState.ColourModulate, 0);
}

TEST_F(D3D9Draw, AMaskImageIsTestedAtIntegerPositionsAndBlendedWhenFilteredBetweenPixels) {
    // The last argument marks the image as a mask that uses the alpha test.
    GraphRecord* graph = MakeGraph(4, 4, Solid(4, 4, 0xFF102030u), {}, false, true);
    DrawSettings.TextureFilterMode = 1;
    // At integer positions the mask keeps the alpha test even with filtering on, and blending
    // stays off.
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(2, 2, 2.0f, 2.0f, graph, nullptr, 1, 1), 0);
    EXPECT_EQ(D3D9RenderState.ImageUsesAlphaTest, 1);
    EXPECT_EQ(D3D9RenderState.ImageHasAlpha, 0);
    EXPECT_EQ(D3D9RenderState.AlphaTestEnable, 1);
    EXPECT_EQ(D3D9RenderState.AlphaBlendEnable, 0);
    // Filtering at a fractional position (2.5, 2.25) would smear the mask edges, so the image is
    // blended as an alpha image instead.
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(2, 2, 2.5f, 2.25f, graph, nullptr, 1, 0), 0);
    EXPECT_EQ(D3D9RenderState.ImageUsesAlphaTest, 0);
    EXPECT_EQ(D3D9RenderState.ImageHasAlpha, 1);
    EXPECT_EQ(D3D9RenderState.AlphaBlendEnable, 1);
    // Point filtering tests the mask at a fractional position too; an opaque draw uses neither.
    DrawSettings.TextureFilterMode = 0;
    DrawSettingsChanged = 1;
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(2, 2, 2.5f, 2.25f, graph, nullptr, 1, 0), 0);
    EXPECT_EQ(D3D9RenderState.ImageUsesAlphaTest, 1);
    // With the trans argument 0 the draw is opaque, so the mask uses neither the alpha test nor
    // blending.
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(2, 2, 2.5f, 2.25f, graph, nullptr, 0, 0), 0);
    EXPECT_EQ(D3D9RenderState.ImageUsesAlphaTest, 0);
    EXPECT_EQ(D3D9RenderState.ImageHasAlpha, 0);
}

TEST_F(D3D9Draw, SelectingTheSameTextureKeepsTheBatchAndAnotherFlushesIt) {
    GraphRecord* a = MakeGraph(4, 4, Solid(4, 4, 0xFF102030u));
    GraphRecord* b = MakeGraph(4, 4, Solid(4, 4, 0xFF405060u));
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(0, 0, 0.0f, 0.0f, a, nullptr, 0, 1), 0);
    ASSERT_EQ(D3D9Batch.VertexCount, 6);
    const int draws = Counts().Draw;
    // Selecting the texture that is already bound neither draws nor empties the pending batch.
    ASSERT_EQ(Graphics_D3D9_SelectDrawTexture(Graphics_D3D9_TileTexture(GraphDrawEntries(a)[0].Tile)), 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 6);
    EXPECT_EQ(Counts().Draw, draws);
    // A different texture forces the pending 6 vertices to be drawn first: one draw call, and the
    // batch becomes empty.
    ASSERT_EQ(Graphics_D3D9_SelectDrawTexture(Graphics_D3D9_TileTexture(GraphDrawEntries(b)[0].Tile)), 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 0);
    EXPECT_EQ(Counts().Draw, draws + 1);
}

TEST_F(D3D9Draw, AShapeAfterAGraphFlushesAndPreparesUntextured) {
    GraphRecord* graph = MakeGraph(4, 4, Solid(4, 4, 0xFF102030u));
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(0, 0, 0.0f, 0.0f, graph, nullptr, 0, 1), 0);
    const int draws = Counts().Draw;
    // The untextured box cannot share the graph's batch, so the graph quad is drawn first. The box
    // then prepares with vertex colour, format 0 and no texture.
    ASSERT_EQ(Graphics_D3D9_DrawFilledBox(4, 4, 8, 8, 0xFF0000u), 0);
    EXPECT_EQ(Counts().Draw, draws + 1);
    EXPECT_EQ(D3D9RenderState.Texture, nullptr);
    EXPECT_EQ(D3D9RenderState.PreparedFlags, static_cast<int>(D3D9Prep_VertexColour));
    EXPECT_EQ(D3D9Batch.Format, 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 6);
}

TEST_F(D3D9Draw, AGraphAcrossTheClipEdgeStartsAtTheEdgeAndOneOutsideAddsNothing) {
    UseTarget(16, 16);
    // The clip's left edge is at x 4, so a graph 8 wide placed at x 1 crosses it.
    SetClip(4, 0, 16, 16);
    GraphRecord* graph = MakeGraph(8, 4, Solid(8, 4, 0xFF102030u));
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(1, 2, 1.0f, 2.0f, graph, nullptr, 0, 1), 0);
    ASSERT_EQ(D3D9Batch.VertexCount, 6);
    float x, y, u, v;
    BatchVertex(0, &x, &y, &u, &v);
    // The quad spans 0.5 to 8.5 after the half-pixel shift, and its left side is moved to the edge
    // at 4.0. The texture coordinate moves with it: u = (4.0 - 0.5) / 8 = 3.5 / 8.
    EXPECT_FLOAT_EQ(x, 4.0f);
    EXPECT_FLOAT_EQ(y, 1.5f);
    EXPECT_FLOAT_EQ(u, 3.5f / 8.0f);
    EXPECT_FLOAT_EQ(v, 0.0f);
    BatchVertex(1, &x, &y, &u, &v);  // the top-right corner is inside and stays
    EXPECT_FLOAT_EQ(x, 8.5f);
    EXPECT_FLOAT_EQ(u, 1.0f);
    // Wholly inside: unclipped; wholly outside: nothing.
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(6, 2, 6.0f, 2.0f, graph, nullptr, 0, 1), 0);
    BatchVertex(6, &x, &y, &u, &v);
    EXPECT_FLOAT_EQ(x, 5.5f);
    EXPECT_FLOAT_EQ(u, 0.0f);
    // At -4 the quad ends at 3.5, left of the clip; at 16 and 20 it starts at or beyond the right
    // edge at 16; y 16 lies below. None of these adds vertices.
    for (const int outside : {-4, 16, 20})
        ASSERT_EQ(Graphics_D3D9_DrawGraphAt(outside, 2, static_cast<float>(outside), 2.0f, graph, nullptr, 0, 1), 0);
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(6, 16, 6.0f, 16.0f, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 12);
    // Degenerate stretches and rotations add nothing either.
    EXPECT_EQ(Graphics_D3D9_DrawGraphStretched(5, 5, 5, 9, 5, 5, 5, 9, graph, nullptr, 0, 1), -1);
    EXPECT_EQ(Graphics_D3D9_DrawGraphRotated(8, 8, 8, 8, 0.0, 1.0, graph, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(D3D9Batch.VertexCount, 12);
}

TEST_F(D3D9Draw, AParallelogramIsOneQuadAndATrapezoidAnIndexedGrid) {
    UseTarget(16, 16);
    GraphRecord* graph = MakeGraph(4, 4, Solid(4, 4, 0xFF102030u));
    // The corners (2,2), (10,4), (2,10) and (10,12) form a parallelogram, so a single quad of 6
    // vertices is enough.
    ASSERT_EQ(Graphics_D3D9_DrawGraphToQuadF(2, 2, 10, 4, 2, 10, 10, 12, graph, nullptr, 0), 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 6);
    float x, y, u, v;
    BatchVertex(0, &x, &y, &u, &v);
    EXPECT_FLOAT_EQ(x, 2.0f);
    EXPECT_FLOAT_EQ(u, 0.0625f / 4.0f);
    const int draws = Counts().Draw;
    // The top edge spans 8 and the bottom edge 12, so this shape is no parallelogram and is drawn
    // as an indexed grid.
    ASSERT_EQ(Graphics_D3D9_DrawGraphToQuadF(2, 2, 10, 2, 0, 12, 12, 12, graph, nullptr, 0), 0);
    // The parallelogram's quad first, then one indexed strip draw of the 8 x 8 grid.
    EXPECT_EQ(Counts().Draw, draws + 2);
    EXPECT_EQ(D3D9Batch.VertexCount, 0);
    // A null vertex list is refused with -1.
    EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(nullptr, 1, 8), -1);
}

TEST_F(D3D9Draw, AQuadListNeedsAOneTileGraph) {
    GraphRecord* two = MakeGraph(8, 4, Solid(8, 4, 0xFF102030u), {4, 4});
    const GraphQuadVertex vertices[4] = {{0, 0, 0, 0}, {4, 0, 1, 0}, {0, 4, 0, 1}, {4, 4, 1, 1}};
    const GraphQuadRecord quads{1, vertices, 1, 0};
    // The quad list maps its vertices onto one texture, so a graph cut into two tiles is refused
    // before anything is appended.
    EXPECT_EQ(Graphics_D3D9_DrawGraphQuadF(&quads, two, nullptr), -1);
    EXPECT_EQ(D3D9Batch.VertexCount, 0);
    GraphRecord* one = MakeGraph(4, 4, Solid(4, 4, 0xFF102030u));
    EXPECT_EQ(Graphics_D3D9_DrawGraphQuadF(&quads, one, nullptr), 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 6);
}

TEST_F(D3D9Draw, ABoxOutlineCoversEachPixelOnce) {
    IDirect3DSurface9* target = UseTarget(32, 32);
    ASSERT_EQ(Device()->ColorFill(target, nullptr, 0xFF000000u), D3D_OK);
    // A blend at level 128 on black gives 128 where a pixel is covered once. A pixel covered twice
    // would read higher, so the check below catches any overlap of the edges.
    DrawSettings.BlendMode = 1, DrawSettings.BlendParam = 128;
    DrawSettingsChanged = 1;
    Graphics_D3D9_ApplyBlendAndBrightness();
    // The corners are given in reverse order, and the outline still covers columns and rows 10 to
    // 19.
    ASSERT_EQ(Graphics_D3D9_DrawBoxOutline(20, 20, 10, 10, 0xFFFFFFu), 0);
    ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    const std::vector<std::uint32_t> p = Read(target, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            const bool ring = inside && (x == 10 || x == 19 || y == 10 || y == 19);
            const int level = static_cast<int>(p[static_cast<std::size_t>(y * 32 + x)] & 0xFF);
            if (ring)
                EXPECT_NEAR(level, 128, 2) << x << ", " << y;
            else
                EXPECT_EQ(level, 0) << x << ", " << y;
        }
}

TEST_F(D3D9Draw, AxisAlignedLinesEndATenthShortOfTheirEndPoint) {
    struct Case {
        int x1, y1, x2, y2;
        float endX, endY;
    };
    const Case cases[] = {
        {0, 5, 10, 5, 9.9f, 5.0f}, {10, 5, 0, 5, 0.1f, 5.0f}, {3, 0, 3, 8, 3.0f, 7.9f},
        {3, 8, 3, 0, 3.0f, 0.1f},  {0, 0, 6, 4, 6.0f, 4.0f},
    };
    for (const Case& c : cases) {
        // Flushing first makes vertex 1 this line's end point.
        Graphics_D3D9_FlushVertexBatch(0);
        ASSERT_EQ(Graphics_D3D9_DrawLineSegment(c.x1, c.y1, c.x2, c.y2, 0xFFFFFFu), 0);
        ASSERT_EQ(D3D9Batch.VertexCount, 2);
        float x, y;
        BatchVertex(1, &x, &y);
        EXPECT_FLOAT_EQ(x, c.endX) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
        EXPECT_FLOAT_EQ(y, c.endY) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
    Graphics_D3D9_FlushVertexBatch(0);
    // A line of zero length appends no vertices.
    EXPECT_EQ(Graphics_D3D9_DrawLineSegment(4, 4, 4, 4, 0xFFFFFFu), 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 0);
}

TEST_F(D3D9Draw, AFilledCircleSpansItsCentreRowWithTheOffsetsAndDrawsInChunks) {
    UseTarget(32, 32);
    ASSERT_EQ(G_D3D_DrawCircle(16, 16, 10, 0xFFFFFFu, 1), 0);
    // The filled circle's span vertices are read from the first work buffer, 20 bytes apart.
    const auto* v = static_cast<const std::uint8_t*>(GraphicsSys.WorkBuffers[0].Block);
    float first[2], second[2];
    std::memcpy(first, v, 8);
    std::memcpy(second, v + 20, 8);
    // The centre row of a radius-10 circle at x 16 runs from 6 to 26, and the end vertex sits at
    // 27 plus the end offset.
    EXPECT_FLOAT_EQ(first[0], 6.0f + D3D9SpanStartOffset);
    EXPECT_FLOAT_EQ(second[0], 27.0f + D3D9SpanEndOffset);
    EXPECT_FLOAT_EQ(first[1], 16.0f);
    // 2401 rows of a radius-1200 circle are 4802 vertices: three draws of up to 2000.
    SetClip(0, 0, 32, 2500);
    const int draws = Counts().Draw;
    ASSERT_EQ(G_D3D_DrawCircle(16, 1240, 1200, 0xFFFFFFu, 1), 0);
    EXPECT_EQ(Counts().Draw, draws + 3);
    // Rows below the clip rectangle give nothing: a circle wholly below draws nothing.
    SetClip(0, 0, 32, 32);
    // Rows 50 to 70 all lie below the clip bottom at 32, so neither the filled circle nor the
    // outline adds a draw.
    ASSERT_EQ(G_D3D_DrawCircle(16, 60, 10, 0xFFFFFFu, 1), 0);
    ASSERT_EQ(G_D3D_DrawCircle(16, 60, 10, 0xFFFFFFu, 0), 0);
    EXPECT_EQ(Counts().Draw, draws + 3);
    // An oval with a zero radius is refused with -1.
    EXPECT_EQ(Graphics_D3D9_DrawOvalShape(16, 16, 0, 5, 0xFFFFFFu, 1), -1);
    EXPECT_EQ(Graphics_D3D9_DrawCircleThick(16, 16, 5, 0xFFFFFFu, 1), -1);
}

// The oval walk's rows and points (no device needed).
TEST(ShapeSpanWalk, FilledOvalsGiveTheirRowsAndHalfWidths) {
    struct Case {
        int rx, ry;
        std::vector<std::pair<int, int>> rows;  // (row, half-width)
    };
    const Case cases[] = {
        {10, 5, {{-5, 2}, {-4, 6}, {-3, 8}, {-2, 9}, {-1, 10}, {0, 10}, {1, 10}, {2, 9}, {3, 8}, {4, 6}, {5, 2}}},
        {5, 10, {{-10, 1}, {-2, 5}, {-1, 5}, {0, 5}, {1, 5}, {2, 5}, {10, 1}}},
    };
    for (const Case& c : cases) {
        std::map<std::int64_t, std::int64_t> seen;
        // Each span is symmetric about the centre 0. emplace keeps the first half-width seen for a
        // row.
        WalkOvalSpans(0, 0, c.rx, c.ry, [&](std::int64_t row, std::int64_t left, std::int64_t right) {
            EXPECT_EQ(left, -right);
            seen.emplace(row, right);
        });
        // There must be exactly one entry per row from -ry to ry, for example 11 rows for the 10 x
        // 5 oval.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(2 * c.ry + 1)) << c.rx << " x " << c.ry;
        for (const auto& [row, half] : c.rows) EXPECT_EQ(seen[row], half) << c.rx << " x " << c.ry << " row " << row;
    }
}

TEST(ShapeSpanWalk, OvalOutlinesStartOnTheLongAxisAndEndOnTheShortOne) {
    for (const auto& [rx, ry] : {std::pair{10, 5}, std::pair{5, 10}, std::pair{7, 7}}) {
        std::vector<std::pair<std::int64_t, std::int64_t>> points;
        WalkOvalPoints(20, 30, rx, ry, [&](std::int64_t x, std::int64_t y) { points.emplace_back(x, y); });
        ASSERT_GE(points.size(), 4u);
        const std::size_t n = points.size();
        if (rx >= ry) {
            // With rx >= ry the first pair of points is the ends of the long horizontal axis on
            // the centre row, and the last pair is the top and bottom.
            EXPECT_EQ(points[0], (std::pair<std::int64_t, std::int64_t>{20 - rx, 30}));
            EXPECT_EQ(points[1], (std::pair<std::int64_t, std::int64_t>{20 + rx, 30}));
            EXPECT_EQ(points[n - 2], (std::pair<std::int64_t, std::int64_t>{20, 30 - ry}));
            EXPECT_EQ(points[n - 1], (std::pair<std::int64_t, std::int64_t>{20, 30 + ry}));
        } else {
            EXPECT_EQ(points[0], (std::pair<std::int64_t, std::int64_t>{20, 30 - ry}));
            EXPECT_EQ(points[1], (std::pair<std::int64_t, std::int64_t>{20, 30 + ry}));
            EXPECT_EQ(points[n - 2], (std::pair<std::int64_t, std::int64_t>{20 - rx, 30}));
            EXPECT_EQ(points[n - 1], (std::pair<std::int64_t, std::int64_t>{20 + rx, 30}));
        }
        for (const auto& [x, y] : points) {
            // Every point lies on the oval within a pixel.
            const double ex = static_cast<double>(x - 20) / rx, ey = static_cast<double>(y - 30) / ry;
            // The tolerance is in radius units, so 2.5 / min(rx, ry) allows about 2.5 pixels along
            // the shorter axis.
            EXPECT_NEAR(ex * ex + ey * ey, 1.0, 2.5 / std::min(rx, ry)) << x << ", " << y;
        }
    }
}

TEST(ShapeSpanWalk, TheFilterKeepsTheFirstVisitOfARowInsideTheClip) {
    std::uint8_t rows[8] = {};
    // The span at row 4 is cut at the clip's left edge 2, while its right end 3 lies inside and
    // stays.
    const ShapeSpanFilter filter{2, 1, 6, 8, rows};
    std::int64_t left = -3, right = 3;
    EXPECT_TRUE(filter.TakeSpan(4, &left, &right));
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 3);
    left = 0, right = 9;
    // Row 4 is already taken, so a second, wider span on it is dropped.
    EXPECT_FALSE(filter.TakeSpan(4, &left, &right));  // the row is taken
    EXPECT_FALSE(filter.TakeSpan(0, &left, &right));  // above the clip
    EXPECT_FALSE(filter.TakeSpan(8, &left, &right));  // below it
    left = 6, right = 9;
    EXPECT_FALSE(filter.TakeSpan(5, &left, &right));  // right of it
    left = -4, right = 1;
    EXPECT_FALSE(filter.TakeSpan(6, &left, &right));  // left of it
    // Spans rejected for lying left or right of the clip do not mark their rows as taken.
    EXPECT_EQ(rows[5] + rows[6], 0);
}

TEST_F(D3D9Draw, TheFrontEndReachesTheDrawsThroughItsDispatchers) {
    // The dispatchers below pick the back end by GraphicsApiType, so the Direct3D 9 type has to be
    // set.
    ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D9);
    ASSERT_EQ(Graphics_Hardware_DrawLine(1, 1, 9, 1, 0xFFFFFFu), 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 2);
    ASSERT_EQ(Graphics_Hardware_DrawTriangle(1, 1, 9, 1, 5, 8, 0xFFFFFFu, 1), 0);
    // The triangle does not join the line's batch: the line is drawn, and the batch then holds
    // only the triangle's 3 vertices.
    EXPECT_EQ(D3D9Batch.VertexCount, 3);
    GraphRecord* graph = MakeGraph(4, 4, Solid(4, 4, 0xFF102030u));
    ASSERT_EQ(Graphics_Hardware_DrawGraphAt(2, 2, 2.0f, 2.0f, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(D3D9Batch.VertexCount, 6);
    EXPECT_EQ(Graphics_Hardware_DrawGraphQuadF(nullptr, graph, nullptr), 0);
    // Each listed entry of the Direct3D 9 table must be filled, or the front end's dispatcher
    // would have nothing to call.
    for (const GraphicsBackEnd& b : {GraphicsBackEnds[1]}) {
        EXPECT_NE(b.DrawGraphStretched, nullptr);
        EXPECT_NE(b.DrawGraphRotated, nullptr);
        EXPECT_NE(b.DrawGraphRotatedFast, nullptr);
        EXPECT_NE(b.DrawGraphToQuad, nullptr);
        EXPECT_NE(b.DrawUserPrimitive2D, nullptr);
        EXPECT_NE(b.DrawFilledBox, nullptr);
        EXPECT_NE(b.DrawBoxOutline, nullptr);
        EXPECT_NE(b.DrawFilledQuadF, nullptr);
        EXPECT_NE(b.DrawCircle, nullptr);
        EXPECT_NE(b.DrawCircleThick, nullptr);
        EXPECT_NE(b.DrawOval, nullptr);
        EXPECT_NE(b.DrawOvalThick, nullptr);
        EXPECT_NE(b.SetBlendGraph, nullptr);
        EXPECT_NE(b.ApplyBlendAndBrightness, nullptr);
    }
}

TEST_F(D3D9Draw, ACallerVertexListDrawsAtOnceWithItsOwnPreparation) {
    GraphRecord* graph = MakeGraph(4, 4, Solid(4, 4, 0xFF102030u), {}, true);
    UserVertex2D v[3] = {};
    for (UserVertex2D& p : v) p.Rhw = 1.0f, p.Alpha = p.Red = p.Green = p.Blue = 255;
    v[1].X = 8, v[2].Y = 8;
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(0, 0, 0.0f, 0.0f, graph, nullptr, 0, 1), 0);
    const int draws = Counts().Draw;
    // The pending graph quad is drawn first. The caller's list then goes to the device in one
    // call, not through the batch.
    ASSERT_EQ(Graphics_D3D9_DrawUserPrimitive2D(v, 3, D3DPT_TRIANGLELIST, graph, 1, 0, 0), 0);
    // The pending quad first, then the list in one call.
    EXPECT_EQ(Counts().Draw, draws + 2);
    EXPECT_EQ(D3D9RenderState.PreparedFlags,
              static_cast<int>(0x5078u | D3D9Prep_Trans | D3D9Prep_Textured | D3D9Prep_ImageAlpha));
    EXPECT_EQ(D3D9RenderState.ShadeMode, static_cast<int>(D3DSHADE_GOURAUD));
    // Without a graph the list draws untextured, with the texture unbound.
    ASSERT_EQ(Graphics_D3D9_DrawUserPrimitive2D(v, 3, D3DPT_TRIANGLELIST, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(D3D9RenderState.Texture, nullptr);
    EXPECT_EQ(D3D9RenderState.PreparedFlags, 0x58F8);
    // Quad fill writes the tile's coordinates into every group of six, mirrored on request.
    UserVertex2D quad[6] = {};
    for (UserVertex2D& p : quad) p.Rhw = 1.0f;
    // These arguments ask for quad fill with mirroring. The first vertex of each six gets u 1 and
    // the second u 0, so the tile's coordinates are written in reverse along u.
    ASSERT_EQ(Graphics_D3D9_DrawVerticesToShader(quad, 6, D3DPT_TRIANGLELIST, graph, 0, 1, 0, 1, 0, 0), 0);
    EXPECT_FLOAT_EQ(quad[0].U, 1.0f);
    EXPECT_FLOAT_EQ(quad[1].U, 0.0f);
    EXPECT_FLOAT_EQ(quad[2].V, 1.0f);
    EXPECT_EQ(D3D9RenderState.PreparedFlags, static_cast<int>(0x1000u | D3D9Prep_Textured | D3D9Prep_ImageAlpha));
}

TEST_F(D3D9Draw, ABlendGraphGivesTheBlendFormatAndItsOwnCoordinates) {
    GraphRecord* graph = MakeGraph(4, 4, Solid(4, 4, 0xFF102030u));
    GraphRecord* blend = MakeGraph(8, 8, Solid(8, 8, 0xFF808080u));
    const int params[2] = {128, 0};
    // Applying the blend parameters binds the blend graph's texture and stores the first
    // parameter.
    ASSERT_EQ(Graphics_D3D9_ApplyBlendGraphParams(blend, 0, params), 0);
    EXPECT_NE(D3D9RenderState.BlendTexture, nullptr);
    EXPECT_EQ(D3D9RenderState.BlendKindParam0, 128);
    DrawSettings.BlendGraph = 1;
    DrawSettings.DrawOffsetX = 2, DrawSettings.DrawOffsetY = 0, DrawSettings.DrawOffsetEnable = 0;
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(3, 3, 3.0f, 3.0f, graph, blend, 0, 1), 0);
    // A draw with a blend graph uses format 2, whose 40-byte vertices carry a second pair of
    // coordinates.
    EXPECT_EQ(D3D9Batch.Format, 2);
    ASSERT_EQ(D3D9Batch.VertexCount, 6);
    // Offset from the drawn graph: the top-right corner (graph x 4) reads the blend texture at (4 + 2) / 8.
    float blendUv[2];
    // Vertex 1 starts at byte 1 * 40, and its blend coordinates follow at byte 24 of the vertex.
    std::memcpy(blendUv, D3D9Batch.Arrays[2] + 1 * 40 + 24, 8);
    EXPECT_FLOAT_EQ(blendUv[0], 6.0f / 8.0f);
    EXPECT_FLOAT_EQ(blendUv[1], 0.0f);
    // A graph without device textures removes the blend texture and the front end's blend graph.
    GraphRecord none{};
    // A record with no device textures clears the blend texture and the front end's BlendGraph and
    // empties the batch.
    ASSERT_EQ(Graphics_D3D9_ApplyBlendGraphParams(&none, 0, params), 0);
    EXPECT_EQ(D3D9RenderState.BlendTexture, nullptr);
    EXPECT_EQ(DrawSettings.BlendGraph, -1);
    EXPECT_EQ(D3D9Batch.VertexCount, 0);
}

TEST_F(D3D9Draw, DrawingToShadersKeepsTheShaderBitsAndTakesTheFormatOfThe2DFlag) {
    GraphRecord* graph = MakeGraph(4, 4, Solid(4, 4, 0xFF102030u));
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(0, 0, 0.0f, 0.0f, graph, nullptr, 0, 1), 0);
    // Preparing a shader draw unbinds the texture and marks the pipeline dirty, so the next
    // fixed-function draw has to set the pipeline up again.
    ASSERT_EQ(Graphics_D3D9_PrepareDrawToShader(0, -1, 1, 0), 0);
    EXPECT_EQ(D3D9RenderState.Texture, nullptr);
    EXPECT_EQ(D3D9RenderState.PreparedFlags, 0x7500);
    // This is the standard FVF for pre-transformed XYZRHW vertices with diffuse, specular and two
    // texture sets.
    EXPECT_EQ(D3D9RenderState.Fvf, 0x2C4u);
    EXPECT_EQ(D3D9RenderState.PipelineDirty, 1);
    ASSERT_EQ(Graphics_D3D9_PrepareDrawToShader(0, -1, 0, 1), 0);
    // With the fourth argument set instead, the format is the untransformed XYZ one with a normal,
    // diffuse, specular and two texture sets.
    EXPECT_EQ(D3D9RenderState.Fvf, 0x2D2u);
}

// The filled quadrilateral draws untextured even right after a graph (it prepares as every shape does).
TEST_F(D3D9Draw, AFilledQuadrilateralAfterAGraphHasTheShapeColour) {
    IDirect3DSurface9* target = UseTarget(16, 16);
    ASSERT_EQ(Device()->ColorFill(target, nullptr, 0xFF000000u), D3D_OK);
    GraphRecord* graph = MakeGraph(4, 4, Solid(4, 4, 0xFF102030u));
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(0, 0, 0.0f, 0.0f, graph, nullptr, 0, 1), 0);
    // The filled quad follows the graph but is still drawn untextured, in its own colour.
    ASSERT_EQ(Graphics_D3D9_DrawFilledQuadF(6, 6, 14, 6, 14, 14, 6, 14, 0x40C080u, 1), 0);
    // With the last argument 0 only the outline is drawn, so row 1 is white while row 2 inside
    // stays black.
    ASSERT_EQ(Graphics_D3D9_DrawFilledQuadF(6, 1, 14, 1, 14, 4, 6, 4, 0xFFFFFFu, 0), 0);
    const std::vector<std::uint32_t> p = Read(target, 16, 16);
    EXPECT_EQ(p[1 * 16 + 1] & 0xFFFFFFu, 0x102030u);
    EXPECT_EQ(p[10 * 16 + 10] & 0xFFFFFFu, 0x40C080u);
    EXPECT_EQ(p[1 * 16 + 10] & 0xFFFFFFu, 0xFFFFFFu);  // the outline's top edge
    EXPECT_EQ(p[2 * 16 + 10] & 0xFFFFFFu, 0u);         // and nothing inside it
}

TEST_F(D3D9Draw, AFourCornerDrawWithABlendGraphMapsEachTileThroughTheTwoTriangles) {
    GraphRecord* graph = MakeGraph(8, 4, Solid(8, 4, 0xFF102030u), {4, 4});
    GraphRecord* blend = MakeGraph(8, 4, Solid(8, 4, 0xFF808080u), {4, 4});
    const int params[2] = {128, 0};
    ASSERT_EQ(Graphics_D3D9_ApplyBlendGraphParams(blend, 0, params), 0);
    DrawSettings.BlendGraph = 1;
    // A rectangle is a stretched draw. Each tile changes the texture, so the batch holds the last tile's quad.
    ASSERT_EQ(Graphics_D3D9_DrawGraphToQuadF(2, 2, 10, 2, 2, 6, 10, 6, graph, blend, 0), 0);
    ASSERT_EQ(D3D9Batch.VertexCount, 6);
    float x, y;
    BatchVertex(0, &x, &y);
    EXPECT_FLOAT_EQ(x, 5.5f);
    // A sheared quad: the corners through the top-left and bottom-right maps, colour in all six.
    Graphics_D3D9_FlushVertexBatch(0);
    // The batch's draw colour is written into every vertex of the sheared quad.
    D3D9Batch.DrawColour = 0x80FFFFFFu;
    ASSERT_EQ(Graphics_D3D9_DrawGraphToQuadF(4.7f, 2, 12, 2, 2, 6, 10, 6, graph, blend, 0), 0);
    ASSERT_EQ(D3D9Batch.VertexCount, 6);
    EXPECT_EQ(D3D9Batch.Format, 2);
    const float want[4][2] = {{7.5f, 1.5f}, {11.5f, 1.5f}, {5.5f, 5.5f}, {9.5f, 5.5f}};  // (4, 2) truncated
    for (int k = 0; k < 4; ++k) {
        BatchVertex(k, &x, &y);
        EXPECT_FLOAT_EQ(x, want[k][0]) << k;
        EXPECT_FLOAT_EQ(y, want[k][1]) << k;
    }
    for (int k = 0; k < 6; ++k) {
        std::uint32_t colour;
        // In format 2 the colour sits at byte 16 of each 40-byte vertex.
        std::memcpy(&colour, D3D9Batch.Arrays[2] + k * 40 + 16, 4);
        EXPECT_EQ(colour, 0x80FFFFFFu) << k;
    }
}

}  // namespace
