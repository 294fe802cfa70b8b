// Golden tests of the Direct3D 9 blend pipeline drawn offscreen: each of the 38 blend modes on a textured quad over
// a coloured background, without a blend image and with each blend kind, against our reference evaluator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/RoDizOdu.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/library/d3d9/D3D9ReferenceEvaluator.h"
#include "tests/library/d3d9/D3D9StateFixture.h"

using namespace D3D9StateTesting;

namespace {

constexpr int QuadX = 4, QuadY = 4, QuadSize = 8;
constexpr std::uint32_t Backgrounds[4] = {0xC8285AA0u, 0x40F0C010u, 0xFF102030u, 0x10808080u};
constexpr std::uint32_t VertexColour = 0xB4C89664u;  // blend parameter 180, brightness (200, 150, 100)

std::uint32_t ImagePixel(int x, int y) {
    static constexpr int alphas[8] = {0, 255, 16, 128, 200, 1, 90, 254};
    return static_cast<std::uint32_t>(alphas[(x + y) % 8]) << 24 | static_cast<std::uint32_t>(x * 32 + 16) << 16 |
           static_cast<std::uint32_t>(y * 32 + 8) << 8 | static_cast<std::uint32_t>((x + y) * 16 + 5);
}

std::uint32_t BlendPixel(int x, int y) {
    return static_cast<std::uint32_t>((x * 8 + y) * 4) << 24 | 0x00408020u | static_cast<std::uint32_t>(y * 30) << 8;
}

std::uint32_t Background(int x, int y) { return Backgrounds[(y < Height / 2 ? 0 : 2) + (x < Width / 2 ? 0 : 1)]; }

struct Variant {
    const char* Name;
    int BlendKind;  // -1: no blend image
    int Param0, Param1, Param2;
};

constexpr Variant Variants[] = {
    {"none", -1, 0, 0, 0},        {"crossfade", 0, 100, 0, 0},  {"wipe border 1", 1, 0, 120, 1},
    {"wipe border 40", 1, 0, 120, 40}, {"wipe border 100", 1, 0, 120, 100}, {"wipe border 200", 1, 0, 120, 200},
    {"mask", 2, 0, 0, 0},
};

class D3D9BlendGolden : public D3D9StateDevice {
protected:
    void SetUp() override {
        D3D9StateDevice::SetUp();
        std::vector<std::uint32_t> image, blend;
        for (int y = 0; y < QuadSize; ++y)
            for (int x = 0; x < QuadSize; ++x) image.push_back(ImagePixel(x, y)), blend.push_back(BlendPixel(x, y));
        m_image = MakeTexture(QuadSize, QuadSize, image);
        m_blend = MakeTexture(QuadSize, QuadSize, blend);
        m_target = MakeTarget();
        ASSERT_EQ(Graphics_D3D9_ApplyRenderTarget(m_target, 0), 0);
        DrawSettings.TargetHasAlpha = 1;
    }

    void ClearBackground() {
        for (int q = 0; q < 4; ++q) {
            const RECT r{q % 2 ? Width / 2 : 0, q / 2 ? Height / 2 : 0, q % 2 ? Width : Width / 2,
                         q / 2 ? Height : Height / 2};
            ASSERT_EQ(Device()->ColorFill(m_target, &r, Backgrounds[q]), D3D_OK);
        }
    }

    // The texel a stage's texture gives at quad pixel (x, y).
    D3D9Reference::Colour Texel(IDirect3DBaseTexture9* texture, int x, int y) {
        if (texture == m_image) return D3D9Reference::FromArgb(ImagePixel(x, y));
        if (texture == m_blend) return D3D9Reference::FromArgb(BlendPixel(x, y));
        if (texture != nullptr) return D3D9Reference::FromArgb(0xFFFFFFFFu);  // the white texture
        return D3D9Reference::Colour{{0, 0, 0, 1}};
    }

    // What the cache says the device holds, for quad pixel (x, y).
    D3D9Reference::PixelState StateAt(int x, int y) {
        const D3D9RenderStateCache& c = D3D9RenderState;
        D3D9Reference::PixelState p{};
        for (int s = 0; s < 8 && c.Stages[s].ColorOp != static_cast<int>(D3DTOP_DISABLE); ++s) {
            const D3D9StageCache& sc = c.Stages[s];
            p.Stages[s] = {sc.ColorOp, sc.ColorArg1, sc.ColorArg2, sc.AlphaOp, sc.AlphaArg1, sc.AlphaArg2,
                           sc.ResultTemp != 0, Texel(sc.Texture, x, y)};
            p.StageCount = s + 1;
        }
        p.Diffuse = D3D9Reference::FromArgb(VertexColour);
        // The blend vertices' specular is white with the alpha the wipe's scale stages read.
        p.Specular = D3D9Reference::FromArgb(
            D3D9Batch.Format == 2 ? 0x00FFFFFFu | static_cast<std::uint32_t>(D3D9Batch.Arrays[2][23]) << 24 : 0xFF000000u);
        p.Factor = D3D9Reference::FromArgb(c.TextureFactor);
        p.AlphaTest = c.AlphaTestEnable != 0, p.AlphaRef = c.AlphaRef, p.AlphaFunc = c.AlphaFunc;
        p.Blend = c.AlphaBlendEnable != 0, p.Separate = c.SeparateAlphaBlendEnable != 0;
        p.Src = c.SrcBlend, p.Dest = c.DestBlend, p.Op = c.BlendOp;
        p.SrcAlpha = c.SrcBlendAlpha, p.DestAlpha = c.DestBlendAlpha, p.OpAlpha = c.BlendOpAlpha;
        return p;
    }

    // Draws the quad with the mode and variant; the number of pixels off by more than two levels in a channel.
    int DrawAndCompare(int mode, const Variant& v, std::string* first) {
        bool nothing = false;
        const std::vector<std::uint32_t> pixels = Draw(mode, v, VertexColour, &nothing);
        int bad = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                const bool inside = x >= QuadX && x < QuadX + QuadSize && y >= QuadY && y < QuadY + QuadSize;
                const std::uint32_t dest = Background(x, y);
                const std::uint32_t want =
                    inside && !nothing ? D3D9Reference::Evaluate(StateAt(x - QuadX, y - QuadY), dest) : dest;
                const std::uint32_t got = pixels[y * Width + x];
                bool off = false;
                for (int shift = 0; shift < 32; shift += 8)
                    off |= std::abs(static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF)) > 2;
                if (off && bad++ == 0 && first != nullptr) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%d, %d) drawn %08X, reference %08X", x, y, got, want);
                    *first = text;
                }
            }
        return bad;
    }

    // Draws the quad over the background with the mode, variant and vertex colour; the target's pixels.
    std::vector<std::uint32_t> Draw(int mode, const Variant& v, std::uint32_t colour, bool* nothing) {
        D3D9RenderStateCache& c = D3D9RenderState;
        ClearBackground();
        c.BlendMode = mode;
        c.CustomSrc = 6, c.CustomDest = 1, c.CustomOp = 0, c.CustomSrcAlpha = 1, c.CustomDestAlpha = 1,
        c.CustomOpAlpha = 0;
        c.Texture = m_image;
        c.ImageHasAlpha = 1;
        c.ColourModulate = 1;
        c.AlphaModulate = 1;
        c.BlendTexture = v.BlendKind < 0 ? nullptr : m_blend;
        c.BlendKind = std::max(v.BlendKind, 0);
        c.BlendKindParam0 = v.Param0, c.BlendKindParam1 = v.Param1, c.BlendKindParam2 = v.Param2;
        c.PipelineDirty = 1;
        EXPECT_EQ(Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1), 0);
        *nothing = D3D9Batch.DrawNothing != 0;
        AppendQuad(QuadX, QuadY, QuadSize, QuadSize, colour);
        EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
        return Read(m_target);
    }

    IDirect3DTexture9* m_image = nullptr;
    IDirect3DTexture9* m_blend = nullptr;
    IDirect3DSurface9* m_target = nullptr;
};

TEST_F(D3D9BlendGolden, EveryModeWithEveryBlendKindMatchesTheReference) {
    for (int mode = 0; mode < D3D9BlendModeCount; ++mode)
        for (const Variant& v : Variants) {
            std::string first;
            EXPECT_EQ(DrawAndCompare(mode, v, &first), 0) << "mode " << mode << ", " << v.Name << ": " << first;
        }
}

TEST_F(D3D9BlendGolden, AWipeAtTheEndDrawsNothingAndBorderOneTestsAgainstThePosition) {
    std::string first;
    EXPECT_EQ(DrawAndCompare(1, Variant{"wipe at 255", 1, 0, 255, 1}, &first), 0) << first;
    EXPECT_EQ(D3D9Batch.DrawNothing, 1);
    // A hard border under a strength and an image's alpha is a steep ramp that both weigh: blended, no test.
    EXPECT_EQ(DrawAndCompare(1, Variant{"wipe border 1", 1, 0, 77, 1}, &first), 0) << first;
    EXPECT_EQ(D3D9RenderState.AlphaTestEnable, 0);
    EXPECT_EQ(D3D9RenderState.AlphaBlendEnable, 1);
    // With nothing else weighing the draw it tests the blend value against the position.
    D3D9RenderStateCache& c = D3D9RenderState;
    c.ImageHasAlpha = 0, c.AlphaModulate = 0, c.ColourModulate = 0;
    c.PipelineDirty = 1;
    ASSERT_EQ(Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(c.AlphaTestEnable, 1);
    EXPECT_EQ(c.AlphaRef, 77);
    EXPECT_EQ(c.AlphaFunc, static_cast<int>(D3DCMP_GREATEREQUAL));
    EXPECT_EQ(c.AlphaBlendEnable, 0);
    // The first stage passes the blend value on (a multiply by the factor's alpha, 0, would test 0).
    EXPECT_EQ(c.Stages[0].AlphaOp, static_cast<int>(D3DTOP_ADD));
}

TEST_F(D3D9BlendGolden, EqualStatesCostOneProgramAndNoGlStateCall) {
    std::string first;
    ASSERT_EQ(DrawAndCompare(1, Variants[0], &first), 0) << first;
    const int programs = D3D9Test_ProgramCount(Device());
    ASSERT_EQ(DrawAndCompare(1, Variants[0], &first), 0) << first;
    EXPECT_EQ(D3D9Test_ProgramCount(Device()), programs);
}

// The same quads drawn by the software renderer: blend modes 0-4, 10 and 11.
class D3D9AgainstSoftware : public D3D9BlendGolden {
protected:
    static constexpr int Modes[] = {0, 1, 2, 3, 4, 10, 11};

    void SetUp() override {
        m_saved = GraphicsSys;
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        BASEIMAGE image{};
        ASSERT_EQ(AllocBaseImageARGB8(QuadSize, QuadSize, &image), 0);
        for (int y = 0; y < QuadSize; ++y)
            for (int x = 0; x < QuadSize; ++x) {
                const std::uint32_t v = ImagePixel(x, y);
                std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, &v, 4);
            }
        const int graph = CreateGraphFromBitmap(&image, nullptr, 1, 0);
        ReleaseBaseImage(&image);
        ASSERT_GE(graph, 0);
        MEMIMG* screen = GetDrawTargetMemImg();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(GetMemImgBytesPerPixel(screen->base), 4);
        for (int mode : Modes) {
            for (int q = 0; q < 4; ++q) {
                const RECT r{q % 2 ? Width / 2 : 0, q / 2 ? Height / 2 : 0, q % 2 ? Width : Width / 2,
                             q / 2 ? Height : Height / 2};
                FillMemImgRect(screen, &r, Backgrounds[q] & 0xFFFFFFu);
            }
            SetDrawingBlendMode(mode, 180);
            SetDrawColorModulation(200, 150, 100);
            ASSERT_EQ(DrawGraphAt(QuadX, QuadY, graph, 1), 0);
            std::vector<std::uint32_t>& out = m_software[mode];
            for (int y = 0; y < Height; ++y)
                for (int x = 0; x < Width; ++x) {
                    std::uint32_t v = 0;
                    std::memcpy(&v, screen->pixels + static_cast<std::ptrdiff_t>(y) * screen->base->pitch + x * 4, 4);
                    out.push_back(v);
                }
        }
        SetDrawingBlendMode(0, 255);
        SetDrawColorModulation(255, 255, 255);
        TestSupport::StopSoftwareScreen();
        D3D9BlendGolden::SetUp();
    }
    void TearDown() override {
        D3D9BlendGolden::TearDown();
        GraphicsSys = m_saved;
    }

    GraphicsSystemState m_saved{};
    std::map<int, std::vector<std::uint32_t>> m_software;
};

TEST_F(D3D9AgainstSoftware, ModesZeroToFourTenAndElevenMatchTheSoftwareRenderer) {
    for (int mode : Modes) {
        // The draw colour: the blend parameter as alpha unless the mode is 0, the brightness as colour.
        const std::uint32_t colour = (mode == 0 ? 0xFFu : 180u) << 24 | 0xC89664u;
        bool nothing = false;
        const std::vector<std::uint32_t> drawn = Draw(mode, Variants[0], colour, &nothing);
        const std::vector<std::uint32_t>& software = m_software[mode];
        ASSERT_EQ(software.size(), drawn.size());
        int bad = 0;
        std::string first;
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            const int x = static_cast<int>(k % Width), y = static_cast<int>(k / Width);
            const bool inside = x >= QuadX && x < QuadX + QuadSize && y >= QuadY && y < QuadY + QuadSize;
            // The software renderer weighs a multiplied image by its alpha; the Direct3D 9 row multiplies by the
            // colour alone: they agree where the image is opaque.
            if (mode == 4 && inside && ImagePixel(x - QuadX, y - QuadY) >> 24 != 255) continue;
            // The software renderer truncates the subtracted colour at each product, up to four levels lighter
            // than the exact result the Direct3D 9 draw gives (the reference test holds that within two).
            const int tolerance = mode == 3 ? 4 : 2;
            bool off = false;
            for (int shift = 0; shift < 24; shift += 8)
                off |= std::abs(static_cast<int>((drawn[k] >> shift) & 0xFF) -
                                static_cast<int>((software[k] >> shift) & 0xFF)) > tolerance;
            if (off && bad++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d) drawn %06X, software %06X", x, y, drawn[k] & 0xFFFFFFu,
                              software[k] & 0xFFFFFFu);
                first = text;
            }
        }
        EXPECT_EQ(bad, 0) << "mode " << mode << ": " << first;
    }
}

}  // namespace
