// Tests of the Direct3D 9 stand-in's fixed-function draws on the offscreen GL context: stage operations and
// arguments, the temporary register, flat shading, the alpha test, programs kept by their key and a repeated
// draw that sends no GL state call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D9BackBuffer.h"
#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "Platform/Win32/gl/GlCore.h"
#include "Platform/Win32/gl/GlStateShadow.h"

using namespace Win32;
using Win32::D3D9::ShaderStagePixel;
using Win32::D3D9::WriteShaderCode;

namespace {

constexpr int W = 8, H = 4;

struct ColourVertex {
    float x, y, z, rhw;
    std::uint32_t diffuse;
};
struct TexVertex {
    float x, y, z, rhw;
    std::uint32_t diffuse;
    float u, v;
};

class D3D9FixedFunction : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Gl::RequestedMode(), Gl::Mode::Offscreen) << "the tests run with RAZOD_GL=offscreen";
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = W;
        p.BackBufferHeight = H;
        p.BackBufferFormat = D3DFMT_A8R8G8B8;
        p.Windowed = TRUE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3D_OK);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    }
    void TearDown() override {
        if (device != nullptr) {
            device->SetTexture(0, nullptr);
            device->SetTexture(1, nullptr);
            if (texture != nullptr) texture->Release();
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d != nullptr) d3d->Release();
    }

    std::vector<std::uint32_t> Read() { return ReadBackBuffer(device, W, H); }

    // A quad over the whole target, its first vertex of each triangle coloured `first`, the others `rest`.
    void DrawColourQuad(std::uint32_t first, std::uint32_t rest) {
        const float l = -0.5f, t = -0.5f, r = W - 0.5f, b = H - 0.5f;
        const ColourVertex v[6] = {{l, t, 0, 1, first}, {r, t, 0, 1, rest}, {l, b, 0, 1, rest},
                                   {r, b, 0, 1, first}, {l, b, 0, 1, rest}, {r, t, 0, 1, rest}};
        ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ColourVertex)), D3D_OK);
    }

    void DrawTexturedQuad(std::uint32_t colour) {
        const float l = -0.5f, t = -0.5f, r = W - 0.5f, b = H - 0.5f;
        const TexVertex v[4] = {{l, t, 0, 1, colour, 0, 0}, {r, t, 0, 1, colour, 1, 0}, {l, b, 0, 1, colour, 0, 1},
                                {r, b, 0, 1, colour, 1, 1}};
        ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexVertex)), D3D_OK);
    }

    // A W x H texture whose pixel (x, y) is `colour` at every texel.
    void MakeTexture(std::uint32_t colour) {
        ASSERT_EQ(device->CreateTexture(W, H, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) static_cast<std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = colour;
        texture->UnlockRect(0);
        device->SetTexture(0, texture);
    }

    void Stage(DWORD stage, DWORD colourOp, DWORD c1, DWORD c2, DWORD alphaOp, DWORD a1, DWORD a2) {
        device->SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
        device->SetTextureStageState(stage, D3DTSS_COLORARG1, c1);
        device->SetTextureStageState(stage, D3DTSS_COLORARG2, c2);
        device->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
        device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, a1);
        device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, a2);
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
};

TEST_F(D3D9FixedFunction, FlatShadingTakesTheFirstVertexAndGouraudBlends) {
    Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    DrawColourQuad(0xFF00FF00u, 0xFFFF0000u);
    for (std::uint32_t p : Read()) EXPECT_EQ(p, 0xFF00FF00u);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    DrawColourQuad(0xFF00FF00u, 0xFFFF0000u);
    const std::vector<std::uint32_t> pixels = Read();
    EXPECT_NE(pixels[0], 0xFF00FF00u);
    EXPECT_NE(pixels[0], 0xFFFF0000u);
}

// A pixel shader behind pre-transformed vertices gets its colours flat in the flat shade mode too: the 2D batch
// colours only the first vertex of each triangle.
TEST_F(D3D9FixedFunction, APixelShaderTakesTheFirstVertexColourWhenShadingIsFlat) {
    const std::vector<DWORD> code = WriteShaderCode(ShaderStagePixel, {}, "void main() { oC0 = D3DColor0; }");
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(code.data(), &shader), D3D_OK);
    device->SetPixelShader(shader);
    shader->Release();
    for (const DWORD mode : {D3DSHADE_FLAT, D3DSHADE_GOURAUD, D3DSHADE_FLAT}) {
        device->SetRenderState(D3DRS_SHADEMODE, mode);
        DrawColourQuad(0xFF00FF00u, 0xFFFF0000u);
        const std::vector<std::uint32_t> pixels = Read();
        if (mode == D3DSHADE_FLAT) {
            for (std::uint32_t p : pixels) ASSERT_EQ(p, 0xFF00FF00u);
        } else {
            EXPECT_NE(pixels[0], 0xFF00FF00u);
            EXPECT_NE(pixels[0], 0xFFFF0000u);
        }
    }
    device->SetPixelShader(nullptr);
}

TEST_F(D3D9FixedFunction, StagesCascadeThroughTemporaryRegisterAndModifiers) {
    MakeTexture(0x80402010u);
    // Stage 0: complement of the texture into the temporary register; stage 1: the texture's alpha replicated times
    // the temporary register; the factor's alpha as the result alpha.
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
          D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    Stage(1, D3DTOP_MODULATE, D3DTA_TEMP, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
          D3DTA_CURRENT);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40FFFFFFu);
    DrawTexturedQuad(0xFFFFFFFFu);
    // complement (0xBF, 0xDF, 0xEF) x 0x40 / 255 = (0x30, 0x38, 0x3C); alpha 0x40.
    for (std::uint32_t p : Read()) {
        EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0x30, 1);
        EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x38, 1);
        EXPECT_NEAR(static_cast<int>(p & 0xFF), 0x3C, 1);
        EXPECT_EQ(p >> 24, 0x40u);
    }
    // A DISABLE colour operation on stage 1 ends the cascade there: stage 0 alone writes the temporary register,
    // so the diffuse colour stays.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    DrawTexturedQuad(0xFF336699u);
    for (std::uint32_t p : Read()) EXPECT_EQ(p, 0xFF336699u);
}

TEST_F(D3D9FixedFunction, TheAlphaTestDiscardsInTheShader) {
    Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    DrawColourQuad(0x80FF0000u, 0x80FF0000u);  // 0x80 is not greater than 0x80
    for (std::uint32_t p : Read()) EXPECT_EQ(p, 0xFF000000u);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    DrawColourQuad(0x80FF0000u, 0x80FF0000u);
    for (std::uint32_t p : Read()) EXPECT_EQ(p, 0x80FF0000u);
}

TEST_F(D3D9FixedFunction, EqualStatesReuseTheProgramAndSendNoGlStateCall) {
    Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawColourQuad(0x80FFFFFFu, 0x80FFFFFFu);
    const int programs = D3D9Test_ProgramCount(device);
    const long calls = Gl::Shadow().Calls();
    DrawColourQuad(0x80FFFFFFu, 0x80FFFFFFu);
    EXPECT_EQ(Gl::Shadow().Calls(), calls);
    EXPECT_EQ(D3D9Test_ProgramCount(device), programs);
    // Black, then half of white over it twice.
    const std::uint32_t p = Read()[0];
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0xC0, 2);
    // Another blend factor is one GL call; another stage operation another program.
    DrawColourQuad(0x80FFFFFFu, 0x80FFFFFFu);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    const long before = Gl::Shadow().Calls();
    DrawColourQuad(0x80FFFFFFu, 0x80FFFFFFu);
    EXPECT_EQ(Gl::Shadow().Calls(), before + 1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE | D3DTA_COMPLEMENT);
    DrawColourQuad(0x80FFFFFFu, 0x80FFFFFFu);
    EXPECT_EQ(D3D9Test_ProgramCount(device), programs + 1);
}

TEST_F(D3D9FixedFunction, DrawsWithoutAFormatOrWithShadersAreRefused) {
    const ColourVertex v[3] = {};
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ColourVertex)), D3DERR_INVALIDCALL);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, v, sizeof(ColourVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, sizeof(ColourVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATE_COUNT, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, D3DTEXF_POINT), D3D_OK);
}

// Points, lines and strips land on the pixels whose centres they cover; indexed draws read their vertices through
// 16-bit indices, from caller memory or from a vertex and an index buffer.
TEST_F(D3D9FixedFunction, PointsLinesAndIndexedStripsLandOnTheirPixels) {
    Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;
    const ColourVertex points[2] = {{1, 0, 0, 1, kRed}, {6, 3, 0, 1, kRed}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 2, points, sizeof(ColourVertex)), D3D_OK);
    // A span from x 2 to 5 inclusive drawn as a line from 2 - 0.5 to 6 - 0.5.
    const ColourVertex line[2] = {{1.5f, 1, 0, 1, kGreen}, {5.5f, 1, 0, 1, kGreen}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(ColourVertex)), D3D_OK);
    std::vector<std::uint32_t> p = Read();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint32_t want = (x == 1 && y == 0) || (x == 6 && y == 3) ? kRed
                                       : y == 1 && x >= 2 && x <= 5           ? kGreen
                                                                              : kBlack;
            EXPECT_EQ(p[y * W + x], want) << x << ", " << y;
        }

    // Columns 0-3 of rows 2-3 as an indexed strip from memory.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    const ColourVertex grid[4] = {{-0.5f, 1.5f, 0, 1, kBlue}, {3.5f, 1.5f, 0, 1, kBlue}, {-0.5f, 3.5f, 0, 1, kBlue},
                                  {3.5f, 3.5f, 0, 1, kBlue}};
    const std::uint16_t indices[4] = {2, 0, 3, 1};
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 4, 2, indices, D3DFMT_INDEX16, grid,
                                             sizeof(ColourVertex)),
              D3D_OK);
    const std::uint16_t outside[4] = {2, 0, 4, 1};
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 4, 2, outside, D3DFMT_INDEX16, grid,
                                             sizeof(ColourVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 4, 2, indices, D3DFMT_INDEX32, grid,
                                             sizeof(ColourVertex)),
              D3DERR_INVALIDCALL);

    // Columns 4-7 of rows 0-1 from buffers, the base vertex skipping the first vertex of the stream.
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(5 * sizeof(ColourVertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    const ColourVertex stream[5] = {{0, 0, 0, 1, kRed},          {3.5f, -0.5f, 0, 1, kGreen}, {7.5f, -0.5f, 0, 1, kGreen},
                                    {3.5f, 1.5f, 0, 1, kGreen}, {7.5f, 1.5f, 0, 1, kGreen}};
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, stream, sizeof stream);
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // no stream yet
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, sizeof(ColourVertex)), D3D_OK);
    ASSERT_EQ(device->SetIndices(ib), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 2, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // past the end
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 1, 0, 4, 0, 2), D3D_OK);
    p = Read();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint32_t want = y >= 2 && x < 4 ? kBlue : y < 2 && x >= 4 ? kGreen : kBlack;
            EXPECT_EQ(p[y * W + x], want) << x << ", " << y;
        }
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

}  // namespace
