// Tests of the standard 2D pixel shaders' lean copies: which parts the pixel parameters leave idle, that a copy
// draws the same pixels as the full shader, and that the full shader comes back when a parameter does something
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "tests/library/d3d11/D3D11DrawFixture.h"

using namespace D3D11DrawTesting;

namespace {

// Short names for the three drop bits; the expected masks below are built by OR-ing them together.
constexpr int DropTest = D3D11Pixel2D_DropAlphaTest, DropAdd = D3D11Pixel2D_DropAdditiveColor,
              DropMul = D3D11Pixel2D_DropAlphaMultiplied;

// One row of the drop table: Mode, Ref, Additive and AlphaMultiplied are written into a zeroed
// 80-byte parameter block, General goes in as the first argument, and Drops is the mask
// Graphics_D3D11_Pixel2DDrops must return for them.
struct DropCase {
    const char* Name;
    int General;
    int Mode;
    float Ref;
    float Additive[3];
    float AlphaMultiplied;
    int Drops;
};

TEST(D3D11Pixel2DDrops, ThePartsThatDoNothingUnderTheParameters) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With General 0 and mode 5, a reference of -1/255 lets every alpha through, so the test
    // drops. References of 0, 16/255 and NaN keep it. The additive colour counts as idle only when
    // all three channels compare equal to zero, which includes negative zeros but not NaN.
    const DropCase cases[] = {
        {"test off (reference -1), black, switch off", 0, 5, -1.0f / 255, {0, 0, 0}, 0, DropTest | DropAdd | DropMul},
        {"greater than 0 keeps its test", 0, 5, 0, {0, 0, 0}, 0, DropAdd | DropMul},
        {"greater than 16 keeps its test", 0, 5, 16.0f / 255, {0, 0, 0}, 0, DropAdd | DropMul},
        {"a NaN reference keeps the test", 0, 5, nan, {0, 0, 0}, 0, DropAdd | DropMul},
        {"general, always", 1, 8, 0.5f, {0, 0, 0}, 0, DropTest | DropAdd | DropMul},
        {"general, never", 1, 1, -1.0f / 255, {0, 0, 0}, 0, DropAdd | DropMul},
        {"general, less", 1, 2, -1.0f / 255, {0, 0, 0}, 0, DropAdd | DropMul},
        {"general, greater-equal", 1, 7, 0, {0, 0, 0}, 0, DropAdd | DropMul},
        {"an additive blue", 0, 5, -1.0f / 255, {0, 0, 1.0f / 255}, 0, DropTest | DropMul},
        {"an additive red", 0, 5, -1.0f / 255, {0.5f, 0, 0}, 0, DropTest | DropMul},
        {"negative zeros are black", 0, 5, -1.0f / 255, {-0.0f, -0.0f, -0.0f}, -0.0f, DropTest | DropAdd | DropMul},
        {"a NaN additive colour", 0, 5, -1.0f / 255, {nan, 0, 0}, 0, DropTest | DropMul},
        {"the alpha-multiplied switch on", 0, 5, -1.0f / 255, {0, 0, 0}, 1, DropTest | DropAdd},
        {"everything in use", 0, 5, 0, {0.2f, 0.2f, 0.2f}, 1, 0},
    };
    // Each row is packed at fixed byte offsets: the alpha-multiplied switch at 16, the reference
    // at 20, the mode at 32 and the additive RGB at 64 to 75, with every other byte left zero.
    for (const DropCase& k : cases) {
        std::uint8_t params[80] = {};
        std::memcpy(params + 16, &k.AlphaMultiplied, 4);
        std::memcpy(params + 20, &k.Ref, 4);
        std::memcpy(params + 32, &k.Mode, 4);
        std::memcpy(params + 64, k.Additive, 12);
        // The row's Name goes into the failure message, so a mismatch says which row failed.
        EXPECT_EQ(Graphics_D3D11_Pixel2DDrops(k.General, params), k.Drops) << k.Name;
    }
    // A null parameter block reports no idle parts, so the full shader is chosen.
    EXPECT_EQ(Graphics_D3D11_Pixel2DDrops(0, nullptr), 0);
}

// Alpha in steps over the image (0 and 255 among them), colours varying.
std::vector<std::uint32_t> AlphaRamp(int width, int height) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The pixel's linear index is scaled over width*height-1, so the first pixel gets
            // alpha 0 and the last gets 255. For 16 x 16, index 128 gives 128*255/255 = 128, and
            // index 255 gives 255.
            const std::uint32_t a = static_cast<std::uint32_t>(std::min(255, (y * width + x) * 255 / (width * height - 1)));
            // Packed as 0xAARRGGBB, with each colour channel taken from a small multiple of x, y
            // or x+y modulo 256 so that neighbouring pixels differ.
            pixels.push_back(a << 24 | static_cast<std::uint32_t>(x * 37 % 256) << 16 |
                             static_cast<std::uint32_t>(y * 53 % 256) << 8 | static_cast<std::uint32_t>((x + y) * 29 % 256));
        }
    return pixels;
}

// Fixture that draws one graph into a fresh target, either with whatever shader the choice binds
// or forced to the choice's full shader, and returns the pixels together with the shader that was
// bound.
class D3D11Pixel2D : public D3D11DrawDevice {
protected:
    // The shader the last choice bound (full or a copy) and the choice's full shader.
    static ID3D11PixelShader* Bound() { return D3D11RenderStateCache.PixelShader; }
    // Looks up the shader for the cached pipeline choice, reducing its index modulo 14 in the
    // untextured table and modulo 56 in the textured tables. A drops value of 0 returns the full
    // shader, and any other mask returns the matching copy.
    static ID3D11PixelShader* ChoiceShader(int drops) {
        const D3D11PipelineChoice& c = D3D11RenderStateCache.Choice;
        return Graphics_D3D11_Pixel2DShader(c.Table, c.Index % (c.Table == D3D11PixelTable_Untextured ? 14 : 56), drops);
    }

    // Draws a grey box and the graph over it into a new target and reads it; full: the choice's full shader draws
    // (bound as a shader of the caller's own, which the copies leave alone).
    std::vector<std::uint32_t> Draw(GraphRecord* graph, bool full, ID3D11PixelShader** bound) {
        // A new 16 x 16 target for every draw means the lean draw and the full draw both start
        // from the same grey box.
        Target& t = UseTarget(16, 16);
        Graphics_D3D11_DrawFilledBox(0, 0, 16, 16, 0x605040);
        Graphics_D3D11_DrawGraphAt(0, 0, 0, 0, graph, nullptr, 1, 1);
        // The override comes after the graph is queued and before the flush, so the batch flushed
        // below is drawn with the full shader.
        if (full) {
            D3D11Ctx_PSSetShader(ChoiceShader(0), nullptr, 0);
            D3D11RenderStateCache.PixelShader = ChoiceShader(0);
            D3D11RenderStateCache.PixelShaderStandard = 0;
        }
        // Bound is read only after the flush, so it reports the shader the flush actually used.
        Graphics_D3D11_FlushVertexBatch(0, 0);
        *bound = Bound();
        return t.Read();
    }
};

// Every draw state is drawn twice, once by the choice and once by the full shader, and the two
// results must match pixel for pixel.
TEST_F(D3D11Pixel2D, ACopyDrawsWhatTheFullShaderDrawsForEveryDrawState) {
    GraphRecord* alphaGraph = MakeGraph(16, 16, AlphaRamp(16, 16), {}, true);
    GraphRecord* opaqueGraph = MakeGraph(16, 16, AlphaRamp(16, 16), {}, false);
    // TestDropped tells whether this draw state leaves the alpha test idle, which decides whether
    // DropTest belongs in the expected mask.
    struct Case {
        const char* Name;
        GraphRecord* Graph;
        int BlendMode, TestMode, TestRef;
        bool TestDropped;
    };
    const Case cases[] = {
        {"no alpha test (an opaque image, no blending)", opaqueGraph, 0, -1, 0, true},
        {"the test that passes every pixel", alphaGraph, 1, 8, 0, true},
        {"alpha greater than 100", alphaGraph, 1, 5, 100, false},
        {"alpha less than 100", alphaGraph, 1, 2, 100, false},
        {"alpha blending's own test (greater than 0)", alphaGraph, 1, -1, 0, false},
    };
    // Each case runs four times, covering additive colour off and on crossed with the
    // alpha-multiplied switch off and on.
    for (const Case& k : cases)
        for (int additive = 0; additive < 2; ++additive)
            for (int multiplied = 0; multiplied < 2; ++multiplied) {
                SCOPED_TRACE(testing::Message() << k.Name << ", additive colour " << additive << ", alpha-multiplied "
                                                << multiplied);
                DrawSettings.BlendMode = k.BlendMode;
                DrawSettings.BlendParam = 200;
                DrawSettings.AlphaTestMode = k.TestMode;
                DrawSettings.AlphaTestRef = k.TestRef;
                // Marks the settings as changed; the draw colour is then recomputed from the new
                // settings before any draw.
                DrawSettingsChanged = 1;
                D3D11Batch.DrawColour = Graphics_D3D11_ComputeDrawColor();
                // When on, the additive colour is (40, 0, 90); all zeros leaves the additive part
                // idle.
                ASSERT_EQ(Graphics_D3D11_HwSetDrawAddColor(additive ? 40 : 0, 0, additive ? 90 : 0), 0);
                ASSERT_EQ(Graphics_D3D11_ApplyAlphaMultipliedColorFlag(multiplied), 0);

                ID3D11PixelShader* lean = nullptr;
                const std::vector<std::uint32_t> drawn = Draw(k.Graph, false, &lean);
                // For example, "alpha greater than 100" with additive on and multiplied off
                // expects DropMul alone.
                const int drops = (k.TestDropped ? DropTest : 0) | (additive ? 0 : DropAdd) | (multiplied ? 0 : DropMul);
                ASSERT_NE(ChoiceShader(0), nullptr);
                EXPECT_EQ(lean, ChoiceShader(drops));
                // The copy and the full shader are the same object exactly when nothing is
                // dropped.
                EXPECT_EQ(lean == ChoiceShader(0), drops == 0) << "a copy draws whenever a part is idle";

                ID3D11PixelShader* full = nullptr;
                const std::vector<std::uint32_t> reference = Draw(k.Graph, true, &full);
                ASSERT_EQ(full, ChoiceShader(0));
                int differing = 0;
                // Counts every pixel where the copy's output differs from the full shader's
                // output.
                for (std::size_t p = 0; p < drawn.size(); ++p) differing += drawn[p] != reference[p];
                EXPECT_EQ(differing, 0);
                // Undoes the 0 that the full draw wrote, before the next iteration draws.
                D3D11RenderStateCache.PixelShaderStandard = 1;
            }
}

// Changing only the parameters, with no new draw settings, must still switch the bound shader
// between the copy and the full shader on the next draw.
TEST_F(D3D11Pixel2D, AParameterSetAgainBringsTheFullShaderBackWithoutANewChoice) {
    GraphRecord* graph = MakeGraph(4, 4, AlphaRamp(4, 4), {}, true);
    DrawSettings.BlendMode = 1;
    DrawSettingsChanged = 1;
    ASSERT_EQ(Graphics_D3D11_HwSetDrawAddColor(0, 0, 0), 0);
    // Draws go into the fixture's most recent target.
    Target& t = *m_targets.back();
    const auto drawAndRead = [&] {
        Graphics_D3D11_DrawGraphAt(0, 0, 0, 0, graph, nullptr, 1, 1);
        Graphics_D3D11_FlushVertexBatch(0, 0);
        // Pixel (3, 3) is the last pixel of the 4 x 4 ramp, so it has alpha 15*255/15 = 255.
        return t.Read()[3 * Width + 3];
    };
    // Baseline: additive colour zero and the alpha-multiplied switch off.
    const std::uint32_t plain = drawAndRead();
    ID3D11PixelShader* lean = Bound();
    EXPECT_EQ(lean, ChoiceShader(DropAdd | DropMul)) << "alpha blending keeps its test";

    // The additive colour changes nothing the choice looks at: the next draw still takes the shader that adds.
    ASSERT_EQ(Graphics_D3D11_HwSetDrawAddColor(0, 0, 255), 0);
    // An additive blue of 255 brings the pixel's blue byte to 0xFF.
    EXPECT_EQ(drawAndRead() & 0xFF, 0xFFu) << "blue added";
    EXPECT_EQ(Bound(), ChoiceShader(DropMul));
    // Turning the alpha-multiplied switch on puts all three parts in use.
    ASSERT_EQ(Graphics_D3D11_ApplyAlphaMultipliedColorFlag(1), 0);
    drawAndRead();
    EXPECT_EQ(Bound(), ChoiceShader(0)) << "everything in use: the full shader";

    // Back to idle parameters: the same copy as before.
    ASSERT_EQ(Graphics_D3D11_ApplyAlphaMultipliedColorFlag(0), 0);
    ASSERT_EQ(Graphics_D3D11_HwSetDrawAddColor(0, 0, 0), 0);
    // With both parameters idle again, the pixel and the bound copy must both equal the first
    // draw's.
    EXPECT_EQ(drawAndRead(), plain);
    EXPECT_EQ(Bound(), lean);
}

}  // namespace
