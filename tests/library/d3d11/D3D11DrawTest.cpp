// Tests of the Direct3D 11 2D drawing over the offscreen stand-in: the batch's capacity, topology and flush
// rules, the draw-state preparation, the graph draws' clipping and placement, and the shapes' vertices.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <vector>

#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "tests/library/async/LoaderFixture.h"
#include "tests/library/d3d11/D3D11DrawFixture.h"

using namespace D3D11DrawTesting;

namespace {

// Red is x * 30 and green is y * 30 on opaque black, so pixel (2, 1) is 0xFF3C1E00. The channels
// stay under 256 for the widths of 8 or less used here, and a read pixel's red divided by 30 gives
// its texel column.
std::vector<std::uint32_t> Gradient(int width, int height) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(0xFF000000u | static_cast<std::uint32_t>(x * 30) << 16 | static_cast<std::uint32_t>(y * 30) << 8);
    return pixels;
}

// Red is the Gradient channel that tells which texel column landed on a pixel.
std::uint32_t Red(std::uint32_t p) { return (p >> 16) & 0xFF; }

class D3D11Draw : public D3D11DrawDevice {};

// Each capacity is a multiple of 6, so a batch never ends inside a quad: 2340 = 390 × 6, 3276 =
// 546 × 6, 1638 = 273 × 6.
TEST_F(D3D11Draw, TheBatchHoldsAtMost389TexturedQuadsAndFlushesBeforeThe390th) {
    GraphRecord* graph = MakeGraph(4, 4, Gradient(4, 4));
    ASSERT_EQ(Graphics_D3D11_DrawGraphAt(0, 0, 0, 0, graph, nullptr, 0, 1), 0);
    ASSERT_EQ(D3D11RenderStateCache.Choice.Variant, 1);
    EXPECT_EQ(Graphics_D3D11_BatchCapacity(1), 2340);
    EXPECT_EQ(Graphics_D3D11_BatchCapacity(0), 3276);
    EXPECT_EQ(Graphics_D3D11_BatchCapacity(2), 1638);
    const int draws = GraphicsSys.DrawCallCount;
    // Together with the first draw this queues 389 quads, or 2334 vertices. Every x stays below 60
    // inside the 64-wide target, so no quad is clipped away and no draw call is made yet.
    for (int k = 1; k < 389; ++k) Graphics_D3D11_DrawGraphAt(k % 60, 0, static_cast<float>(k % 60), 0, graph, nullptr, 0, 1);
    EXPECT_EQ(D3D11Batch.Count, 2334);
    EXPECT_EQ(GraphicsSys.DrawCallCount, draws);
    Graphics_D3D11_DrawGraphAt(0, 0, 0, 0, graph, nullptr, 0, 1);
    EXPECT_EQ(GraphicsSys.DrawCallCount, draws + 1) << "2334 + 6 reaches the capacity 2340";
    EXPECT_EQ(D3D11Batch.Count, 6);
}

// A segment queues 2 vertices in a line list. Changing topology flushes what was queued, so the
// box's count of 6 shows that the 4 line vertices were drawn.
TEST_F(D3D11Draw, TrianglesAfterLinesAndLinesAfterTrianglesFlushFirst) {
    const int draws = GraphicsSys.DrawCallCount;
    Graphics_D3D11_DrawLineSegment(0, 5, 10, 5, 0xFFFFFF);
    EXPECT_EQ(D3D11Batch.Topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    Graphics_D3D11_DrawLineSegment(0, 7, 10, 7, 0xFFFFFF);
    EXPECT_EQ(D3D11Batch.Count, 4);
    Graphics_D3D11_DrawFilledBox(2, 2, 8, 8, 0xFF0000);
    EXPECT_EQ(GraphicsSys.DrawCallCount, draws + 1);
    EXPECT_EQ(D3D11Batch.Topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(D3D11Batch.Count, 6);
    Graphics_D3D11_DrawLineSegment(0, 9, 10, 9, 0xFFFFFF);
    EXPECT_EQ(GraphicsSys.DrawCallCount, draws + 2);
    EXPECT_EQ(D3D11Batch.Count, 2);
}

TEST_F(D3D11Draw, AnEmptyFlushOnlyMapsAgainAndTheEndRequestDropsWhatWasQueued) {
    // Clears anything left queued by SetUp, so the next flush has nothing to draw.
    Graphics_D3D11_FlushVertexBatch(0, 0);
    const int draws = GraphicsSys.DrawCallCount;
    const unsigned long deviceDraws = D3D11Test_DrawCount();
    ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(0, 0), 0);
    EXPECT_EQ(GraphicsSys.DrawCallCount, draws);
    EXPECT_EQ(D3D11Test_DrawCount(), deviceDraws);
    EXPECT_NE(D3D11Batch.Mapped, nullptr);
    EXPECT_EQ(D3D11Batch.Cursor, D3D11Batch.Mapped);

    Graphics_D3D11_DrawFilledBox(2, 2, 8, 8, 0xFF0000);
    ASSERT_EQ(D3D11Batch.Count, 6);
    // While the end request is set, the flush returns 0 but drops the 6 vertices. The request must
    // be cleared again, or the later box would be dropped too.
    System_RequestEnd();
    EXPECT_EQ(Graphics_D3D11_FlushVertexBatch(0, 0), 0);
    System_ClearEndRequest();
    EXPECT_EQ(D3D11Batch.Count, 0);
    EXPECT_EQ(GraphicsSys.DrawCallCount, draws);
    // Pixel (4, 4) lies inside the box from 2 to 8, and the target started cleared to black.
    EXPECT_EQ(m_targets.back()->Read()[4 * Width + 4] & 0xFFFFFFu, 0u) << "nothing was drawn";

    // Drawn without the flag.
    Graphics_D3D11_DrawFilledBox(2, 2, 8, 8, 0xFF0000);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    EXPECT_EQ(m_targets.back()->Read()[4 * Width + 4] & 0xFFFFFFu, 0xFF0000u);
}

TEST_F(D3D11Draw, TwoEqualGraphDrawsPrepareOnce) {
    GraphRecord* graph = MakeGraph(4, 4, Gradient(4, 4));
    Graphics_D3D11_DrawGraphAt(3, 3, 3, 3, graph, nullptr, 0, 1);
    // An integer position gives the Textured and Integer bits. The same key again needs no
    // preparation, while adding the Trans bit does.
    const std::uint32_t key = D3D11Prep_Textured | D3D11Prep_Integer;
    EXPECT_EQ(D3D11Batch.PreparedKey, key);
    EXPECT_FALSE(Graphics_D3D11_NeedsPrepare(key)) << "the second draw finds nothing to prepare";
    Graphics_D3D11_DrawGraphAt(9, 3, 9, 3, graph, nullptr, 0, 1);
    EXPECT_EQ(D3D11Batch.Count, 12) << "both quads in one batch";
    EXPECT_TRUE(Graphics_D3D11_NeedsPrepare(key | D3D11Prep_Trans));
}

TEST_F(D3D11Draw, ACutOutImageKeepsTheAlphaTestUntilBilinearFilteringAtAFractionalPosition) {
    GraphRecord* graph = MakeGraph(4, 4, Gradient(4, 4), {}, false, true);
    auto& c = D3D11RenderStateCache;
    Graphics_D3D11_DrawGraphAt(3, 3, 3, 3, graph, nullptr, 1, 1);
    EXPECT_EQ(c.AlphaTestTexture, 1);
    EXPECT_EQ(c.AlphaChannelTexture, 0);
    EXPECT_EQ(c.Choice.AlphaTestOn, 1);
    EXPECT_EQ(c.Choice.BlendMode, 0);

    // TextureFilterMode 1 with the fractional position 3.5, 3.25 switches from the alpha test to
    // blending by the alpha channel. DrawSettingsChanged is set, as the fixture does after each
    // change.
    DrawSettings.TextureFilterMode = 1;
    DrawSettingsChanged = 1;
    Graphics_D3D11_DrawGraphAt(3, 3, 3.5f, 3.25f, graph, nullptr, 1, 0);
    EXPECT_EQ(c.AlphaTestTexture, 0);
    EXPECT_EQ(c.AlphaChannelTexture, 1);
    EXPECT_EQ(c.Choice.BlendMode, 1) << "alpha blending";

    // Bilinear at an exact position keeps testing.
    Graphics_D3D11_DrawGraphAt(3, 3, 3, 3, graph, nullptr, 1, 1);
    EXPECT_EQ(c.AlphaTestTexture, 1);
}

TEST_F(D3D11Draw, AKeyWithoutOwnAddressingClampsSamplersZeroToThreeAndLeavesTheOthers) {
    // Samplers 2 and 5 are set to wrap first, so the test can see which of them the Shape key
    // clamps.
    Graphics_D3D11_ApplySamplerAddressKey(D3D11_TEXTURE_ADDRESS_WRAP, 2);
    Graphics_D3D11_ApplySamplerAddressKey(D3D11_TEXTURE_ADDRESS_WRAP, 5);
    Graphics_D3D11_PrepareDrawState(D3D11Prep_Shape);
    const auto& keys = D3D11RenderStateCache.SamplerKeys;
    EXPECT_EQ(keys[2].AddressU, static_cast<UINT>(D3D11_TEXTURE_ADDRESS_CLAMP));
    EXPECT_EQ(keys[2].AddressV, static_cast<UINT>(D3D11_TEXTURE_ADDRESS_CLAMP));
    EXPECT_EQ(keys[5].AddressU, static_cast<UINT>(D3D11_TEXTURE_ADDRESS_WRAP));

    // With 0x1000 every sampler takes the front end's modes: U and V apart where they differ.
    DrawSettings.AddressU[5] = 3, DrawSettings.AddressV[5] = 3;
    DrawSettings.AddressU[6] = 1, DrawSettings.AddressV[6] = 4;
    // The fixture set every mode to 3, so sampler 5 returns to 3, while sampler 6 takes 1 for U
    // and 4 for V.
    Graphics_D3D11_PrepareDrawState(D3D11Prep_Address);
    EXPECT_EQ(keys[5].AddressU, 3u);
    EXPECT_EQ(keys[6].AddressU, 1u);
    EXPECT_EQ(keys[6].AddressV, 4u);
}

TEST_F(D3D11Draw, SelectingTheSameViewKeepsTheBatchAndSwitchesWriteThePixelParameters) {
    auto& c = D3D11RenderStateCache;
    GraphRecord* graph = MakeGraph(4, 4, Gradient(4, 4));
    Graphics_D3D11_DrawGraphAt(3, 3, 3, 3, graph, nullptr, 0, 1);
    ASSERT_EQ(D3D11Batch.Count, 6);
    ID3D11ShaderResourceView* view = Graphics_D3D11_TileView(GraphDrawEntries(graph)[0].Tile);
    // ChoiceNeeded is cleared so the test can see whether selecting a view sets it again.
    c.ChoiceNeeded = 0;
    EXPECT_EQ(Graphics_D3D11_SelectDrawTexture(view), 0);
    EXPECT_EQ(D3D11Batch.Count, 6) << "the same view: nothing flushed";
    EXPECT_EQ(c.ChoiceNeeded, 0);
    EXPECT_EQ(Graphics_D3D11_SelectDrawTexture(nullptr), 0);
    EXPECT_EQ(D3D11Batch.Count, 0);
    EXPECT_EQ(c.ChoiceNeeded, 1) << "a view to none";

    // The pixel parameters use these byte offsets: the int switch at 36, the float3 switch at 48
    // to 59, and the float switch at 60.
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(D3D11ConstantBuffers.Standard[D3D11Buffer_PixelParams]->Data);
    Graphics_D3D11_ApplyShaderSwitchInt(1);
    Graphics_D3D11_ApplyShaderSwitchFloat3(1);
    int word = 0;
    float f[4] = {};
    std::memcpy(&word, bytes + 36, 4);
    std::memcpy(f, bytes + 48, 16);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[2], 1.0f);
    EXPECT_EQ(f[3], 0.0f) << "the float switch is its own";
    EXPECT_EQ(Graphics_D3D11_ApplyShaderSwitchFloat(1), 0);
    std::memcpy(f, bytes + 60, 4);
    EXPECT_EQ(f[0], 1.0f);
}

TEST_F(D3D11Draw, AStretchedGraphCutOnTheLeftKeepsItsTexturePositionAndSwappedCornersMirror) {
    // 8 texels, stretched to 200 pixels from x = -50: the draw area's left edge shows the texel 25% in.
    GraphRecord* graph = MakeGraph(8, 4, Gradient(8, 4));
    // The drawn span is 8 texels stretched over 200 pixels starting at -50. Clipping at x = 0
    // gives u = 50 / 200 = 0.25, and the right edge at 64 gives u = 114 / 200 = 0.57.
    ASSERT_EQ(Graphics_D3D11_DrawGraphStretched(-50, 0, 150, 20, -50, 0, 150, 20, graph, nullptr, 0, 1), 0);
    float x = 0, y = 0, u = 0, v = 0;
    BatchVertex(0, &x, &y, &u, &v);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(u, 0.25f);
    BatchVertex(1, &x, &y, &u, &v);
    EXPECT_FLOAT_EQ(x, static_cast<float>(Width));
    EXPECT_NEAR(u, (50.0f + Width) / 200.0f, 1e-6f);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    // Pixel column 0 samples u = 0.25, which is 0.25 × 8 = texel 2, so red is 60.
    EXPECT_EQ(Red(m_targets.back()->Read()[5 * Width]), 2u * 30u) << "texel column 2 of 8";

    // Corners given right to left draw the image mirrored.
    Target& t = UseTarget(Width, Height);
    Graphics_D3D11_DrawGraphStretched(16, 0, 0, 4, 16, 0, 0, 4, graph, nullptr, 0, 1);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    const std::vector<std::uint32_t> p = t.Read();
    EXPECT_EQ(Red(p[0]), 7u * 30u);
    EXPECT_EQ(Red(p[15]), 0u);
    EXPECT_EQ(Red(p[16]), 0u) << "nothing right of the rectangle";
    // Alpha 0 at pixel 16 shows that nothing was written there, since the clear left alpha at 0.
    EXPECT_EQ(p[16] & 0xFF000000u, 0u);
}

TEST_F(D3D11Draw, AGraphInsideTheDrawAreaIsPlacedAsGivenAndARotatedEvenGraphLandsTexelExact) {
    GraphRecord* graph = MakeGraph(4, 2, Gradient(4, 2));
    SetClip(0, 0, 10, 10);
    // The graph is 4 wide at x = 8 with the clip right edge at 10. The right edge is clamped from
    // 12 to 10, and u follows to 2 / 4 = 0.5.
    Graphics_D3D11_DrawGraphAt(8, 1, 8, 1, graph, nullptr, 0, 1);
    float x = 0, y = 0, u = 0, v = 0;
    BatchVertex(0, &x, &y, &u, &v);
    EXPECT_FLOAT_EQ(x, 8.0f);
    EXPECT_FLOAT_EQ(u, 0.0f);
    BatchVertex(1, &x, &y, &u, &v);
    EXPECT_FLOAT_EQ(x, 10.0f) << "clamped into the area";
    EXPECT_FLOAT_EQ(u, 0.5f);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    SetClip(0, 0, Width, Height);
    // The graph is 4 by 2 and centred on (20, 10), so its top-left corner falls on the whole pixel
    // (18, 9). Pixels 18 to 21 then show texel columns 0 to 3, with red values 0 to 90.
    Graphics_D3D11_DrawGraphRotated(20, 10, 20, 10, 1.0, 0.0, graph, nullptr, 0, 0, 0);
    BatchVertex(0, &x, &y, &u, &v);
    EXPECT_FLOAT_EQ(x, 18.0f);
    EXPECT_FLOAT_EQ(y, 9.0f);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    const std::vector<std::uint32_t> p = m_targets.back()->Read();
    EXPECT_EQ(Red(p[9 * Width + 18]), 0u);
    EXPECT_EQ(Red(p[9 * Width + 21]), 90u);
    EXPECT_EQ(p[9 * Width + 22] & 0xFFFFFFu, 0u);
    // With 0.0 in place of 1.0 the rotated draw is refused, and a stretched rectangle of zero
    // width is refused as well.
    EXPECT_EQ(Graphics_D3D11_DrawGraphRotated(20, 10, 20, 10, 0.0, 0.0, graph, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(Graphics_D3D11_DrawGraphStretched(1, 1, 1, 5, 1, 1, 1, 5, graph, nullptr, 0, 1), -1);
}

TEST_F(D3D11Draw, ABlendGraphAddsItsCoordinatesFromGraphOrScreenPositionsAndTilesSwitchTextures) {
    GraphRecord* graph = MakeGraph(4, 4, Gradient(4, 4));
    GraphRecord* blend = MakeGraph(8, 8, Gradient(8, 8));
    Graphics_D3D11_SelectBlendTexture(Graphics_D3D11_TileView(GraphDrawEntries(blend)[0].Tile), 8, 8);
    const int alpha[1] = {128};
    Graphics_D3D11_ApplyBlendGraphParams(0, alpha);
    DrawSettings.DrawOffsetX = 2, DrawSettings.DrawOffsetY = 1;
    const auto blendAt = [](int k, float* u, float* v) {
        // The variant 2 vertex is 40 bytes long, with the blend graph's coordinates at bytes 24
        // and 28.
        std::memcpy(u, D3D11Batch.Mapped + k * 40 + 24, 4);
        std::memcpy(v, D3D11Batch.Mapped + k * 40 + 28, 4);
    };
    float x = 0, y = 0, u = 0, v = 0, bu = 0, bv = 0;
    for (int screen = 0; screen < 2; ++screen) {
        DrawSettings.DrawOffsetEnable = screen;
        // Each pass starts on an empty batch, so vertex 1 (the top-right corner) belongs to this
        // pass's quad.
        Graphics_D3D11_FlushVertexBatch(0, 0);
        Graphics_D3D11_DrawGraphAt(10, 20, 10, 20, graph, blend, 0, 1);
        ASSERT_EQ(D3D11RenderStateCache.Choice.Variant, 2);
        BatchVertex(1, &x, &y, &u, &v);
        blendAt(1, &bu, &bv);
        EXPECT_FLOAT_EQ(x, 14.0f);
        EXPECT_FLOAT_EQ(u, 1.0f) << "the image's coordinates in the second set";
        // In graph pixels: (4 + 2) / 8, (0 + 1) / 8; on the screen: (14 - 2) / 8, (20 - 1) / 8.
        EXPECT_FLOAT_EQ(bu, screen ? 1.5f : 0.75f);
        EXPECT_FLOAT_EQ(bv, screen ? 2.375f : 0.125f);
    }
    DrawSettings.DrawOffsetEnable = 0;
    Graphics_D3D11_SelectBlendTexture(nullptr, 0, 0);

    // Two tiles: the second one's texture draws the first one's quad out.
    GraphRecord* tiled = MakeGraph(8, 4, Gradient(8, 4), {4, 4});
    Graphics_D3D11_FlushVertexBatch(0, 0);
    const int draws = GraphicsSys.DrawCallCount;
    // The second tile's texture differs from the first tile's, so selecting it flushes the first
    // quad. This leaves one draw call and 6 vertices for the second tile.
    Graphics_D3D11_DrawGraphAt(0, 0, 0, 0, tiled, nullptr, 0, 1);
    EXPECT_EQ(GraphicsSys.DrawCallCount, draws + 1);
    EXPECT_EQ(D3D11Batch.Count, 6);
    EXPECT_EQ(D3D11RenderStateCache.DrawTexture, Graphics_D3D11_TileView(GraphDrawEntries(tiled)[1].Tile));
    Graphics_D3D11_FlushVertexBatch(0, 0);
    const std::vector<std::uint32_t> p = m_targets.back()->Read();
    // Pixel 3 is the first tile's column 3 (red 90), and pixel 4 is the second tile's first
    // column, which is graph column 4 (red 120).
    EXPECT_EQ(Red(p[Width + 3]), 90u);
    EXPECT_EQ(Red(p[Width + 4]), 120u);
}

TEST_F(D3D11Draw, LinesMoveHalfAPixelInAndATenthBackAlongTheirDirection) {
    struct Case {
        int X1, Y1, X2, Y2;
        float Ax, Ay, Bx, By;
    };
    // Both ends move by +0.5 on each axis. An axis-aligned segment also moves 0.1 back against its
    // direction, so 0 to 10 starts at 0.4 and 10 to 0 starts at 10.6. The diagonal case has no
    // tenth shift.
    const Case cases[] = {
        {0, 5, 10, 5, 0.4f, 5.5f, 10.4f, 5.5f},
        {10, 5, 0, 5, 10.6f, 5.5f, 0.6f, 5.5f},
        {3, 0, 3, 8, 3.5f, 0.4f, 3.5f, 8.4f},
        {3, 8, 3, 0, 3.5f, 8.6f, 3.5f, 0.6f},
        {1, 2, 7, 9, 1.5f, 2.5f, 7.5f, 9.5f},
    };
    for (const Case& c : cases) {
        Graphics_D3D11_FlushVertexBatch(0, 0);
        ASSERT_EQ(Graphics_D3D11_DrawLineSegment(c.X1, c.Y1, c.X2, c.Y2, 0xFFFFFF), 0);
        float ax, ay, bx, by;
        BatchVertex(0, &ax, &ay);
        BatchVertex(1, &bx, &by);
        EXPECT_FLOAT_EQ(ax, c.Ax);
        EXPECT_FLOAT_EQ(ay, c.Ay);
        EXPECT_FLOAT_EQ(bx, c.Bx);
        EXPECT_FLOAT_EQ(by, c.By);
    }
    Graphics_D3D11_FlushVertexBatch(0, 0);
    // A zero-length segment returns 0 and queues nothing.
    EXPECT_EQ(Graphics_D3D11_DrawLineSegment(4, 4, 4, 4, 0xFFFFFF), 0);
    EXPECT_EQ(D3D11Batch.Count, 0);
}

TEST_F(D3D11Draw, AFilledTriangleKeepsItsWindingForTheCullMode) {
    // Corners whose cross product (x2 - x1)(y3 - y1) - (x3 - x1)(y2 - y1) is positive, then negative.
    struct Case {
        int Cull;
        bool Positive;
        bool Swapped;
    };
    // Cull 0 keeps both windings, cull 1 swaps the negative one, and cull 2 swaps the positive
    // one.
    const Case cases[] = {{0, true, false}, {0, false, false}, {1, true, false},
                          {1, false, true}, {2, true, true},   {2, false, false}};
    for (const Case& c : cases) {
        DrawSettings.CullMode = c.Cull;
        Graphics_D3D11_FlushVertexBatch(0, 0);
        if (c.Positive)
            Graphics_D3D11_DrawTriangleShape(0, 0, 10, 0, 0, 10, 0xFFFFFF, 1);
        else
            Graphics_D3D11_DrawTriangleShape(0, 0, 0, 10, 10, 0, 0xFFFFFF, 1);
        float x, y;
        BatchVertex(1, &x, &y);
        // A kept positive triangle has (10, 0) as vertex 1, and a kept negative one has (0, 10).
        // Swapping gives the other corner, so for example cull 2 with a positive triangle gives x
        // 0.
        const float second = c.Positive != c.Swapped ? 10.0f : 0.0f;
        EXPECT_FLOAT_EQ(x, second) << "cull " << c.Cull << (c.Positive ? " positive" : " negative");
    }
    DrawSettings.CullMode = 0;
    Graphics_D3D11_FlushVertexBatch(0, 0);
    Graphics_D3D11_DrawTriangleShape(0, 0, 10, 0, 0, 10, 0xFFFFFF, 0);
    EXPECT_EQ(D3D11Batch.Count, 6) << "an outline is three lines";
}

// The spans a filled circle or oval left in the vertex work buffer: row -> (left, right) ends.
std::map<float, std::pair<float, float>> Spans(int vertexCount) {
    std::map<float, std::pair<float, float>> rows;
    const auto* v = static_cast<const std::uint8_t*>(GraphicsSys.WorkBuffers[0].Block);
    // Vertices are 20 bytes each and paired as a row's left and right ends. A repeated row would
    // overwrite its map entry, so comparing the map size with the pair count shows each row came
    // once.
    for (int k = 0; k + 1 < vertexCount; k += 2) {
        float a = 0, b = 0, y = 0;
        std::memcpy(&a, v + k * 20, 4);
        std::memcpy(&y, v + k * 20 + 4, 4);
        std::memcpy(&b, v + (k + 1) * 20, 4);
        rows[y] = {a, b};
    }
    return rows;
}

TEST_F(D3D11Draw, FilledCirclesAndOvalsEmitEachRowOnceWithTheirOffsets) {
    const int draws = GraphicsSys.DrawCallCount;
    // Radius 10 gives rows 6 to 26, which is 21 rows of 2 vertices in one draw call.
    ASSERT_EQ(Graphics_D3D11_DrawCircle(16, 16, 10, 0xFFFFFF, 1), 0);
    EXPECT_EQ(GraphicsSys.DrawCallCount, draws + 1);
    auto rows = Spans(42);
    ASSERT_EQ(rows.size(), 21u);
    // At row 16 the ends are 16 - 10 + 0.1 and 16 + 10 + 1 + 0.1. Every row key is offset by 0.2,
    // so pixels 6 to 26 are filled and pixels 5 and 27 are not.
    EXPECT_FLOAT_EQ(rows[16.2f].first, 6.1f);
    EXPECT_FLOAT_EQ(rows[16.2f].second, 27.1f);
    const std::vector<std::uint32_t> p = m_targets.back()->Read();
    EXPECT_EQ(p[16 * Width + 6] & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(p[16 * Width + 26] & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(p[16 * Width + 27] & 0xFFFFFFu, 0u);
    EXPECT_EQ(p[16 * Width + 5] & 0xFFFFFFu, 0u);

    // A wide oval: 11 rows with the half-widths 2, 6, 8, 9, 10, 10, 10, 9, 8, 6, 2.
    ASSERT_EQ(Graphics_D3D11_DrawOvalShape(20, 20, 10, 5, 0xFFFFFF, 1), 0);
    rows = Spans(22);
    ASSERT_EQ(rows.size(), 11u);
    const int wide[11] = {2, 6, 8, 9, 10, 10, 10, 9, 8, 6, 2};
    for (int r = 0; r < 11; ++r) {
        const auto& span = rows[static_cast<float>(15 + r) + 0.2f];
        // The left end is 20.1 - w and the right end is 21.1 + w, so each side is checked against
        // the same half-width w.
        EXPECT_NEAR(20.1f - span.first, static_cast<float>(wide[r]), 1e-4f) << "row " << r - 5;
        EXPECT_NEAR(span.second - 21.1f, static_cast<float>(wide[r]), 1e-4f) << "row " << r - 5;
    }
    // A tall one: 21 rows, the ends 1 wide each side, rows -2 .. 2 at 5.
    ASSERT_EQ(Graphics_D3D11_DrawOvalShape(20, 20, 5, 10, 0xFFFFFF, 1), 0);
    rows = Spans(42);
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_NEAR(20.1f - rows[10.2f].first, 1.0f, 1e-4f);
    EXPECT_NEAR(20.1f - rows[30.2f].first, 1.0f, 1e-4f);
    for (int r = 18; r <= 22; ++r) EXPECT_NEAR(20.1f - rows[static_cast<float>(r) + 0.2f].first, 5.0f, 1e-4f);
    // An oval with a zero radius is refused.
    EXPECT_EQ(Graphics_D3D11_DrawOvalShape(20, 20, 0, 10, 0xFFFFFF, 1), -1);
    EXPECT_EQ(Graphics_D3D11_DrawCircleThick(20, 20, 10, 0xFFFFFF, 1), -1);
}

TEST_F(D3D11Draw, RowsBelowTheDrawAreaAreDroppedAndTallCirclesDrawInChunks) {
    // A clip bottom of 20 drops rows 20 to 26 of the 6 to 26 circle, leaving 14 rows.
    SetClip(0, 0, Width, 20);
    const int draws = GraphicsSys.DrawCallCount;
    Graphics_D3D11_DrawCircle(16, 16, 10, 0xFFFFFF, 1);
    EXPECT_EQ(Spans(2 * 14).size(), 14u) << "rows 6 to 19";
    EXPECT_EQ(GraphicsSys.DrawCallCount, draws + 1);
    // 1200 visible rows: 2400 vertices in a chunk of 2000 and one of 400.
    Target& big = UseTarget(8, 1200);
    (void)big;
    const int before = GraphicsSys.DrawCallCount;
    // Radius 700 around row 600 covers rows -100 to 1300. Only the target's 1200 rows are kept,
    // giving 2400 vertices.
    Graphics_D3D11_DrawCircle(0, 600, 700, 0xFFFFFF, 1);
    EXPECT_EQ(GraphicsSys.DrawCallCount, before + 2);
}

TEST_F(D3D11Draw, CallerVertexListsDrawAtOnceAndAFanIsRefused) {
    UserVertex2D v[3] = {};
    for (UserVertex2D& p : v) p.Z = 0.2f, p.Rhw = 1.0f, p.Red = 0xFF, p.Alpha = 0xFF;
    v[1].X = 30, v[2].Y = 30;
    const int draws = GraphicsSys.DrawCallCount;
    // Primitive type 6 is refused before any draw, while type 4 draws the three vertices at once.
    EXPECT_EQ(Graphics_D3D11_DrawUserPrimitive2D(v, 3, 6, nullptr, 0, 0, 0), -1) << "a triangle fan";
    EXPECT_EQ(GraphicsSys.DrawCallCount, draws);
    EXPECT_EQ(Graphics_D3D11_DrawUserPrimitive2D(v, 3, 4, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(GraphicsSys.DrawCallCount, draws + 1);
    EXPECT_EQ(v[0].Red, 0xFF) << "the caller's array is left as it was";
    // Pixel (2, 2) lies inside the triangle (0, 0), (30, 0), (0, 30), which was given red 0xFF at
    // full alpha.
    EXPECT_EQ(m_targets.back()->Read()[2 * Width + 2] & 0xFFFFFFu, 0xFF0000u);
}

TEST_F(D3D11Draw, QuadListsNeedAOneTileGraph) {
    GraphRecord* two = MakeGraph(8, 4, Gradient(8, 4), {4, 4});
    GraphRecord* one = MakeGraph(4, 4, Gradient(4, 4));
    const GraphQuadVertex quad[4] = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 8, 0, 1}, {8, 8, 1, 1}};
    // One quad list; drawn, it becomes two triangles of 6 vertices.
    const GraphQuadRecord list{1, quad, 0, 0};
    // The two-tile graph is refused, and only the one-tile graph queues the quad.
    EXPECT_EQ(Graphics_D3D11_DrawGraphQuadF(&list, two, nullptr), -1);
    EXPECT_EQ(Graphics_D3D11_DrawGraphQuadF(&list, one, nullptr), 0);
    EXPECT_EQ(D3D11Batch.Count, 6);
}

TEST(D3D11DrawWithoutDevice, EveryRoutineAnswersMinusOne) {
    // Clearing the device state makes each routine called below return -1. This test has no
    // fixture, so nothing is restored afterwards.
    D3D11DeviceInfo = D3D11DeviceState{};
    EXPECT_EQ(Graphics_D3D11_FlushVertexBatch(0, 0), -1);
    EXPECT_EQ(Graphics_D3D11_SelectDrawTexture(nullptr), -1);
    EXPECT_EQ(Graphics_D3D11_ApplyShaderSwitchInt(1), -1);
    EXPECT_EQ(Graphics_D3D11_DrawFilledBox(0, 0, 4, 4, 0), -1);
    EXPECT_EQ(Graphics_D3D11_DrawLineSegment(0, 0, 4, 4, 0), -1);
    EXPECT_EQ(Graphics_D3D11_DrawCircle(4, 4, 2, 0, 1), -1);
    EXPECT_EQ(Graphics_D3D11_DrawGraphAt(0, 0, 0, 0, nullptr, nullptr, 0, 1), -1);
}

// A loading thread's flush is made on the main thread, which serves it.
class D3D11DrawLoader : public loadertest::WithLoadingThreads<D3D11DrawDevice> {};

// The flag starts at 1, so reading 0 shows the flush ran and returned. Both values are atomic
// because the loading thread writes them and the main thread reads them.
std::atomic<int> s_flushResult{1};
std::atomic<int> s_flushDone{0};

void FlushFromLoader(ASyncLoadData*) {
    // Called on the loading thread with 1 as its second argument, the flush returns the result of
    // the flush the main thread performs.
    s_flushResult = Graphics_D3D11_FlushVertexBatch(0, 1);
    ++s_flushDone;
}

TEST_F(D3D11DrawLoader, AFlushFromALoadingThreadRunsOnTheMainThreadAndReturnsItsResult) {
    Graphics_D3D11_DrawFilledBox(2, 2, 8, 8, 0x00FF00);
    ASSERT_EQ(D3D11Batch.Count, 6);
    const int draws = GraphicsSys.DrawCallCount;
    s_flushResult = 1;
    s_flushDone = 0;
    ASSERT_EQ(loadertest::QueueLoad(FlushFromLoader, -1, 0), 0);
    // Pumping the main thread lets it serve the queued flush until the loading thread reports
    // done.
    ASSERT_TRUE(loadertest::PumpUntil([] { return s_flushDone.load() == 1; }, 120000));
    EXPECT_EQ(s_flushResult.load(), 0);
    EXPECT_EQ(D3D11Batch.Count, 0);
    EXPECT_EQ(GraphicsSys.DrawCallCount, draws + 1);
    EXPECT_EQ(m_targets.back()->Read()[4 * Width + 4] & 0xFFFFFFu, 0x00FF00u);
}

}  // namespace
