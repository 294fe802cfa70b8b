// Golden test of the Direct3D 9 back end's built-in 2D pixel shaders (the base archive's named files): each one,
// drawn on a textured quad by the stand-in's shader path, against the fixed-function draw of its stage program
// (offscreen GL, within 2 levels per channel).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Platform/Win32/d3d9/D3D9.h"
#include "tests/common/ImageFiles.h"

using namespace RaZod;
using namespace Win32;

namespace {

// The back buffer and the textures are N by N, and the draws read back N times N pixels.
constexpr int N = 8;
constexpr std::uint32_t kClear = 0x5A3C7E21u, kDiffuse = 0xC0E0A060u, kSpecular = 0x80406080u;
constexpr std::uint32_t kFactor = 0x80C08040u;

// The layout matches the FVF set in the test: a transformed position with rhw, diffuse and
// specular colours, then two texture coordinate pairs.
struct Vertex {
    float x, y, z, rhw;
    std::uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};

// A negative seed gives opaque white. Otherwise alpha varies per texel, so the alpha test with
// reference 0x30 both passes and rejects some pixels. For x 1, y 2 and seed 3, alpha is (37 + 22 +
// 159) % 256 = 218, red 53, green 80 and blue 223.
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, int size, int seed) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(static_cast<UINT>(size), static_cast<UINT>(size), 1, 0, D3DFMT_A8R8G8B8,
                                    D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::uint32_t a = seed < 0 ? 255u : static_cast<std::uint32_t>((x * 37 + y * 11 + seed * 53) % 256);
            const std::uint32_t rgb = seed < 0 ? 0xFFFFFFu
                                               : (static_cast<std::uint32_t>(x * 32 + seed * 7) & 0xFF) << 16 |
                                                     (static_cast<std::uint32_t>(y * 32 + 16) & 0xFF) << 8 |
                                                     (static_cast<std::uint32_t>(255 - x * 16 - y * 8) & 0xFF);
            // Pitch is in bytes, so dividing it by 4 gives the row stride in 32-bit texels.
            static_cast<std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = a << 24 | rgb;
        }
    texture->UnlockRect(0);
    return texture;
}

class D3D9ShaderPath : public ::testing::Test {
protected:
    void SetUp() override {
        D3D9Test_Reset();
        // Clears the device info and saves ShadersAvailable, which the shader creation changes and
        // TearDown puts back.
        D3D9DeviceInfo = D3D9DeviceState{};
        m_shaders = GraphicsSys.ShadersAvailable;
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = N;
        p.BackBufferHeight = N;
        p.BackBufferFormat = D3DFMT_A8R8G8B8;
        p.Windowed = TRUE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3D_OK)
            << "the tests run with RAZOD_GL=offscreen";
        D3D9DeviceInfo.Direct3D9 = d3d;
        D3D9DeviceInfo.Device = device;
        // With both shader-model flags set, the base shader creation takes the shader path.
        D3D9DeviceInfo.Vs20 = D3D9DeviceInfo.Ps20 = 1;  // the shader path (shader model 2)
        Graphics_D3D9_ShaderConstants_Init(&D3D9ShaderConstants);
    }
    void TearDown() override {
        // Unbinds every texture and the shader before releasing the base shaders, so that the
        // device's Release can return 0 with no references left.
        for (DWORD k = 0; k < 8; ++k) device->SetTexture(k, nullptr);
        device->SetPixelShader(nullptr);
        Graphics_D3D9_ReleaseBaseShaders();
        EXPECT_EQ(device->Release(), 0u);
        D3D9DeviceInfo = D3D9DeviceState{};
        d3d->Release();
        GraphicsSys.ShadersAvailable = m_shaders;
    }
    std::vector<std::uint32_t> Draw(IDirect3DPixelShader9* shader) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        device->SetPixelShader(shader);
        // Corners at -0.5 line pixel centres up with texel centres under Direct3D 9's pixel
        // mapping, so each pixel samples one texel.
        const float l = -0.5f, t = -0.5f, r = N - 0.5f, b = N - 0.5f;
        const Vertex quad[4] = {{l, t, 0, 1, kDiffuse, kSpecular, 0, 0, 0, 0}, {r, t, 0, 1, kDiffuse, kSpecular, 1, 0, 1, 0},
                                {l, b, 0, 1, kDiffuse, kSpecular, 0, 1, 0, 1}, {r, b, 0, 1, kDiffuse, kSpecular, 1, 1, 1, 1}};
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        // Unbinds the shader after each draw, so that a following Draw(nullptr) runs the
        // fixed-function stages.
        device->SetPixelShader(nullptr);
        IDirect3DSurface9* back = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        IDirect3DSurface9* copy = nullptr;
        device->CreateOffscreenPlainSurface(N, N, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        // Copies the back buffer into a system-memory surface and reads it row by row into N times
        // N ARGB words.
        device->GetRenderTargetData(back, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) pixels.push_back(static_cast<const std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x]);
        copy->UnlockRect();
        copy->Release();
        back->Release();
        return pixels;
    }
    void SetProgram(const D3D9StageProgram& p) {
        for (int k = 0; k < p.Count; ++k) {
            const D3D9StageRecord& rec = p.Records[k];
            // A negative argument in a stage record stands for the current register.
            auto arg = [](int a) { return static_cast<DWORD>(a < 0 ? D3DTA_CURRENT : a); };
            const auto s = static_cast<DWORD>(k);
            device->SetTextureStageState(s, D3DTSS_COLOROP, static_cast<DWORD>(rec.ColorOp));
            device->SetTextureStageState(s, D3DTSS_COLORARG1, arg(rec.ColorArg1));
            device->SetTextureStageState(s, D3DTSS_COLORARG2, arg(rec.ColorArg2));
            device->SetTextureStageState(s, D3DTSS_ALPHAOP, static_cast<DWORD>(rec.AlphaOp));
            device->SetTextureStageState(s, D3DTSS_ALPHAARG1, arg(rec.AlphaArg1));
            device->SetTextureStageState(s, D3DTSS_ALPHAARG2, arg(rec.AlphaArg2));
            device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(rec.TexCoord));
        }
        // Disables the colour and alpha operations from stage Count onward, so the cascade stops
        // after the program.
        for (int k = p.Count; k < 8; ++k) {
            device->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_COLOROP, D3DTOP_DISABLE);
            device->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
    }
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    int m_shaders = 0;
};

TEST_F(D3D9ShaderPath, EveryBuiltInPixelShaderDrawsAsItsFixedFunctionProgram) {
    ASSERT_EQ(Graphics_D3D9_CreateBaseShaders(), 1);
    ASSERT_EQ(GraphicsSys.ShadersAvailable, 1) << "the program's own base archive holds every named shader";
    IDirect3DTexture9* image = MakeTexture(device, N, 0);
    IDirect3DTexture9* blend = MakeTexture(device, N, 3);
    IDirect3DTexture9* white = MakeTexture(device, 1, -1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The texture factor is set as render state for the fixed-function draw and as pixel-shader
    // constant 5 for the shader draw, converted to floats in r, g, b, a order.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
    const float factor[4] = {((kFactor >> 16) & 0xFF) / 255.0f, ((kFactor >> 8) & 0xFF) / 255.0f, (kFactor & 0xFF) / 255.0f,
                             (kFactor >> 24) / 255.0f};
    device->SetPixelShaderConstantF(5, factor, 1);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
    // The alpha test stays on for both draws, so rejected pixels show the clear colour in both.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0x30);

    int mismatched = 0, compared = 0;
    // Each comparison draws the stage program without a shader and then the shader. The first
    // pixel more than 2 levels apart counts as one mismatch for that shader, and only the first 10
    // mismatches are reported.
    auto compare = [&](const std::string& what, IDirect3DPixelShader9* shader, const D3D9StageProgram& program,
                       const std::vector<IDirect3DTexture9*>& stages) {
        // A failing assertion returns only from this lambda; the next comparison still runs.
        ASSERT_NE(shader, nullptr) << what;
        SetProgram(program);
        for (DWORD k = 0; k < 8; ++k) device->SetTexture(k, k < stages.size() ? stages[k] : nullptr);
        const std::vector<std::uint32_t> fixed = Draw(nullptr);
        const std::vector<std::uint32_t> shaded = Draw(shader);
        ++compared;
        for (int p = 0; p < N * N; ++p)
            if (TestSupport::MaxChannelDistance(fixed[static_cast<std::size_t>(p)],
                                                shaded[static_cast<std::size_t>(p)]) > 2) {
                if (++mismatched <= 10)
                    ADD_FAILURE() << what << ": pixel " << p << " shader " << std::hex << shaded[static_cast<std::size_t>(p)]
                                  << ", stages " << fixed[static_cast<std::size_t>(p)];
                break;
            }
    };
    // There are 7 types with 2 alpha choices each, giving 14 untextured shaders; both alpha
    // choices are compared against the same program over the white texture.
    for (int type = 0; type < 7; ++type)
        for (int ach = 0; ach < 2; ++ach)
            compare("untextured type " + std::to_string(type), D3D9Shaders.Untextured[type * 2 + ach],
                    Graphics_D3D9_UntexturedProgram(type, 0), {white});
    for (int blendKind = 0; blendKind < 4; ++blendKind)
        for (int type = 0; type < 7; ++type)
            for (int igcolor = 0; igcolor < 2; ++igcolor)
                for (int igtalpha = 0; igtalpha < 2; ++igtalpha) {
                    // A nonzero igtalpha passes 0 as the program's last argument.
                    D3D9StageProgram p = Graphics_D3D9_StageProgram(type, blendKind, 1, 1, igtalpha ? 0 : 1);
                    // When the colour is ignored with blend kind 0, stage 0's texture colour
                    // argument is replaced by the factor or its complement, so the stage reads the
                    // factor's colour.
                    if (igcolor && blendKind == 0 && p.Count > 0) {
                        D3D9StageRecord& r = p.Records[0];
                        if (r.ColorArg1 == static_cast<int>(D3DTA_TEXTURE)) r.ColorArg1 = D3DTA_TFACTOR;
                        if (r.ColorArg1 == static_cast<int>(D3DTA_COMPLEMENT | D3DTA_TEXTURE))
                            r.ColorArg1 = D3DTA_COMPLEMENT | D3DTA_TFACTOR;
                    }
                    // The stage textures as the back end lays them out for the blend image kind.
                    std::vector<IDirect3DTexture9*> stages;
                    if (blendKind == 0) stages = {image};
                    if (blendKind == 1) stages = {blend, image};
                    // Under blend kind 2 without igtalpha, the image moves to stage 2 and stage 1
                    // gets no texture.
                    if (blendKind == 2) stages = igtalpha ? std::vector<IDirect3DTexture9*>{blend, image}
                                                          : std::vector<IDirect3DTexture9*>{blend, nullptr, image};
                    if (blendKind == 3) stages = {image, blend};
                    for (int ach = 0; ach < 2; ++ach)
                        compare("blend " + std::to_string(blendKind) + " type " + std::to_string(type) + " igcolor " +
                                    std::to_string(igcolor) + " igtalpha " + std::to_string(igtalpha),
                                D3D9Shaders.Textured[ach + 2 * igtalpha + 4 * igcolor + 8 * (type + 7 * blendKind)], p,
                                stages);
                }
    // There are 4 blend kinds, 7 types and 8 flag combinations, which gives 224 textured
    // comparisons alongside the 14 untextured ones.
    EXPECT_EQ(compared, 14 + 224);
    EXPECT_EQ(mismatched, 0);
    // The shader really replaces the stages: the inverting stage program against the plain shader differs.
    SetProgram(Graphics_D3D9_UntexturedProgram(2, 0));
    device->SetTexture(0, white);
    EXPECT_NE(Draw(nullptr), Draw(D3D9Shaders.Untextured[0]));
    image->Release();
    blend->Release();
    white->Release();
}

}  // namespace
