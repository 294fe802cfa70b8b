// Golden test of the Direct3D 11 2D pixel shaders: every built-in untextured and textured shader, drawn on a
// textured quad, against the Direct3D 9 stand-in's fixed-function draw of the same stage program (offscreen GL,
// within 2 levels per channel).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Platform/Win32/d3d9/D3D9.h"
#include "tests/common/ImageFiles.h"
#include "tests/library/d3d11/D3D11TestSupport.h"

using namespace RaZod;
using namespace Win32;

namespace {

// Side of the square target and of both pattern textures, so every draw and readback covers 8 x 8
// = 64 pixels.
constexpr int N = 8;
// Both back ends clear to this colour before each draw, so any pixel that the alpha test discards
// compares as this same colour.
constexpr std::uint32_t kClear = 0x5A3C7E21u;
// Vertex diffuse and specular colours that both draws give every corner of the quad.
constexpr std::uint32_t kDiffuse = 0xC0E0A060u, kSpecular = 0x80406080u;

// One shader of the tables and what both draws use for it.
struct Variant {
    // The flags and indices that pick the Direct3D 11 shader: Untextured chooses the table, and
    // Table, Kind, F, V and General index into it.
    bool Untextured;
    int Table, Kind, F, V, General;
    D3D9StageProgram Program;
    std::vector<int> Slots;  // per stage: 0 image, 1 blend image, -1 none
    float Factor[4];         // the Direct3D 11 factor colour
    std::uint32_t Tfactor;   // the Direct3D 9 texture factor
};

// Converts an RGBA float colour into 0xAARRGGBB, clamped and rounded; {0.75, 0.5, 0.25, 0.5} gives
// 0x80BF8040.
std::uint32_t Pack(const float c[4]) {
    auto byte = [](float v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 1 ? 255 : v * 255.0f + 0.5f); };
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

// Builds 7 kinds x 2 alpha-test forms = 14 untextured variants, then 4 tables x 7 kinds x 2 F x 2
// V x 2 forms = 224 textured ones, in the order the test pairs with the reference images.
std::vector<Variant> Variants() {
    std::vector<Variant> out;
    const float factor[4] = {0.75f, 0.5f, 0.25f, 0.5f};
    for (int kind = 0; kind < 7; ++kind)
        for (int general = 0; general < 2; ++general) {
            Variant v{true, 0, kind, 0, 0, general, Graphics_D3D9_UntexturedProgram(kind, 0), {-2}, {}, 0};
            // Direct3D 9 draws these with a white factor; Direct3D 11 sets none for them, and its shaders must
            // not read the one left in its buffer.
            std::copy(factor, factor + 4, v.Factor);
            v.Tfactor = 0xFFFFFFFFu;
            out.push_back(v);
        }
    for (int table = 0; table < 4; ++table)
        for (int kind = 0; kind < 7; ++kind)
            for (int f = 0; f < 2; ++f)
                for (int vv = 0; vv < 2; ++vv)
                    for (int general = 0; general < 2; ++general) {
                        // V picks the image kind of the stage program, and table 2 takes its slot
                        // layout from it.
                        const int imageKind = vv ? 0 : 1;
                        Variant v{false, table, kind, f, vv, general,
                                  Graphics_D3D9_StageProgram(kind, table, 1, 1, imageKind), {}, {}, 0};
                        // Slot layout per stage for each table; when table 2 has image kind 1, it
                        // has three stages, and the middle one has no texture.
                        switch (table) {
                            case 0: v.Slots = {0}; break;
                            case 1: v.Slots = {1, 0}; break;
                            case 2: v.Slots = imageKind == 1 ? std::vector<int>{1, -1, 0} : std::vector<int>{1, 0}; break;
                            default: v.Slots = {0, 1}; break;
                        }
                        D3D9StageRecord* r = v.Program.Records;
                        // Fill variants of table 0 take the first stage's colour from the texture
                        // factor instead of the texture, keeping any complement.
                        if (f && table == 0 && v.Program.Count > 0) {
                            if (r[0].ColorArg1 == static_cast<int>(D3DTA_TEXTURE)) r[0].ColorArg1 = D3DTA_TFACTOR;
                            if (r[0].ColorArg1 == static_cast<int>(D3DTA_COMPLEMENT | D3DTA_TEXTURE))
                                r[0].ColorArg1 = D3DTA_COMPLEMENT | D3DTA_TFACTOR;
                        }
                        if (table == 2 && v.Program.Count > 1) {
                            // The border blend with the ramp 2 (v - 64) (divisor 128, offset 384 in Direct3D
                            // 11's factor): Direct3D 9 subtracts 64 in the first stage and doubles the result in
                            // the second; what the second stage multiplied by (not the specular, which only scaled)
                            // follows in a stage of its own, as the ramp is whole before it weighs.
                            r[0].AlphaOp = D3DTOP_SUBTRACT;
                            // Finds the argument that stage 1 combined with the first stage's
                            // result; the new stage may need it, because stage 1 now only doubles
                            // that result.
                            const int current = static_cast<int>(D3DTA_CURRENT);
                            const int other = r[1].AlphaArg1 == current ? r[1].AlphaArg2 : r[1].AlphaArg1;
                            r[1].AlphaOp = D3DTOP_ADD;
                            r[1].AlphaArg1 = r[1].AlphaArg2 = current;
                            if (other != static_cast<int>(D3DTA_SPECULAR)) {
                                // Moves the records from index 2 up by one to make room at index 2
                                // for the stage that weighs the ramp.
                                for (int k = v.Program.Count; k >= 2; --k) r[k + 1] = r[k];
                                r[2] = D3D9StageRecord{r[1].TexCoord, 0, other, current, D3DTOP_MODULATE, current, -1,
                                                       D3DTOP_SELECTARG1};
                                ++v.Program.Count;
                                // The inserted stage samples the same texture as stage 1, so the
                                // slot list grows in step with the records.
                                v.Slots.insert(v.Slots.begin() + 2, v.Slots[1]);
                            }
                            const float border[4] = {128.0f, 384.0f, 2.0f, -64.0f / 255.0f};
                            std::copy(border, border + 4, v.Factor);
                            // The alpha byte 0x40 is the 64 that the first stage subtracts, the
                            // same amount as the -64/255 in the Direct3D 11 factor.
                            v.Tfactor = 0x40FFFFFFu;
                        } else {
                            std::copy(factor, factor + 4, v.Factor);
                            // The plain textured draws have a white factor on Direct3D 9 (see above); their fill
                            // variants take the fill colour from it.
                            v.Tfactor = table == 0 && !f ? 0xFFFFFFFFu : Pack(factor);
                        }
                        out.push_back(v);
                    }
    return out;
}

// Builds an 8 x 8 ARGB test image that changes with the seed; x=1, y=2, seed 0 gives alpha 59, red
// 32, green 80, blue 223.
std::vector<std::uint32_t> Pattern(int seed) {
    std::vector<std::uint32_t> p(N * N);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const std::uint32_t a = static_cast<std::uint32_t>((x * 37 + y * 11 + seed * 53) % 256);
            const std::uint32_t r = static_cast<std::uint32_t>(x * 32 + seed * 7) & 0xFF;
            const std::uint32_t g = static_cast<std::uint32_t>(y * 32 + 16) & 0xFF;
            const std::uint32_t b = static_cast<std::uint32_t>(255 - x * 16 - y * 8 - seed) & 0xFF;
            // Row 0 alternates alpha 0 and 255, so both extremes reach the alpha test; all other
            // rows use the hashed alpha.
            p[static_cast<std::size_t>(y * N + x)] = (y == 0 ? (x % 2 ? 255u : 0u) : a) << 24 | r << 16 | g << 8 | b;
        }
    return p;
}

// ---- the Direct3D 9 fixed-function reference ----

IDirect3DTexture9* D3D9Texture(IDirect3DDevice9* device, const std::vector<std::uint32_t>& pixels, int size) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(static_cast<UINT>(size), static_cast<UINT>(size), 1, 0, D3DFMT_A8R8G8B8,
                                    D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    // Pitch is in bytes, so a row holds Pitch / 4 32-bit pixels, which may be more than the width.
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            static_cast<std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = pixels[static_cast<std::size_t>(y * size + x)];
    texture->UnlockRect(0);
    return texture;
}

// Returns one 64-pixel image per variant, in order; on a failed start it returns fewer, which the
// test's size check catches.
std::vector<std::vector<std::uint32_t>> D3D9References(const std::vector<Variant>& variants) {
    std::vector<std::vector<std::uint32_t>> out;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    EXPECT_NE(d3d, nullptr);
    if (d3d == nullptr) return out;
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = N;
    p.BackBufferHeight = N;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3D_OK);
    if (device == nullptr) {
        d3d->Release();
        return out;
    }
    IDirect3DTexture9* image = D3D9Texture(device, Pattern(0), N);
    IDirect3DTexture9* blend = D3D9Texture(device, Pattern(3), N);
    IDirect3DTexture9* white = D3D9Texture(device, {0xFFFFFFFFu}, 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
    struct V {
        float x, y, z, rhw;
        std::uint32_t diffuse, specular;
        float u0, v0, u1, v1;
    };
    // Pretransformed corners sit half a pixel up and left, so each texel centre falls on a pixel
    // centre and both texture coordinate sets span the whole image.
    const float l = -0.5f, t = -0.5f, r = N - 0.5f, b = N - 0.5f;
    const V quad[4] = {{l, t, 0, 1, kDiffuse, kSpecular, 0, 0, 0, 0}, {r, t, 0, 1, kDiffuse, kSpecular, 1, 0, 1, 0},
                       {l, b, 0, 1, kDiffuse, kSpecular, 0, 1, 0, 1}, {r, b, 0, 1, kDiffuse, kSpecular, 1, 1, 1, 1}};
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    IDirect3DSurface9* copy = nullptr;
    device->CreateOffscreenPlainSurface(N, N, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    for (const Variant& v : variants) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        const D3D9StageProgram& prog = v.Program;
        for (int k = 0; k < prog.Count; ++k) {
            const D3D9StageRecord& rec = prog.Records[k];
            // A negative stage argument is sent as the current result.
            auto arg = [](int a) { return static_cast<DWORD>(a < 0 ? D3DTA_CURRENT : a); };
            device->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_COLOROP, static_cast<DWORD>(rec.ColorOp));
            device->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_COLORARG1, arg(rec.ColorArg1));
            device->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_COLORARG2, arg(rec.ColorArg2));
            device->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_ALPHAOP, static_cast<DWORD>(rec.AlphaOp));
            device->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_ALPHAARG1, arg(rec.AlphaArg1));
            device->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_ALPHAARG2, arg(rec.AlphaArg2));
            device->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(rec.TexCoord));
            // Untextured programs sample the 1 x 1 white texture at every stage; textured stages
            // beyond the slot list get no texture.
            const int slot = v.Untextured ? 2 : k < static_cast<int>(v.Slots.size()) ? v.Slots[static_cast<std::size_t>(k)] : -1;
            device->SetTexture(static_cast<DWORD>(k), slot == 0 ? image : slot == 1 ? blend : slot == 2 ? white : nullptr);
        }
        // Disables stages 1 to 8 past the program so that a longer earlier variant's stages and
        // textures don't carry over.
        for (int k = prog.Count; k < 8; ++k) {
            device->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_COLOROP, D3DTOP_DISABLE);
            device->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            device->SetTexture(static_cast<DWORD>(k), nullptr);
        }
        device->SetRenderState(D3DRS_TEXTUREFACTOR, v.Tfactor);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        // General draws pass alpha >= 0x60 and the others pass alpha > 0x30, the same tests the
        // Direct3D 11 side sets.
        device->SetRenderState(D3DRS_ALPHAFUNC, v.General ? D3DCMP_GREATEREQUAL : D3DCMP_GREATER);
        device->SetRenderState(D3DRS_ALPHAREF, v.General ? 0x60 : 0x30);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
        // The back buffer is copied into the system-memory surface because only that copy can be
        // locked for reading.
        device->GetRenderTargetData(back, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) pixels.push_back(static_cast<const std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x]);
        copy->UnlockRect();
        out.push_back(pixels);
    }
    // Textures are unbound before release so that the device's count can reach zero; the check on
    // the next lines expects that every object made here has been released.
    for (int k = 0; k < 8; ++k) device->SetTexture(static_cast<DWORD>(k), nullptr);
    copy->Release();
    back->Release();
    image->Release();
    blend->Release();
    white->Release();
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
    return out;
}

TEST(D3D11Golden, EveryTwoDimensionalPixelShaderDrawsAsTheDirect3D9StageProgram) {
    const std::vector<Variant> variants = Variants();
    // 14 untextured plus 224 textured variants; a change to the loops in Variants must keep this
    // count and the shader indexing below.
    ASSERT_EQ(variants.size(), 14u + 224u);
    const std::vector<std::vector<std::uint32_t>> references = D3D9References(variants);
    ASSERT_EQ(references.size(), variants.size());

    // The Direct3D 9 references are drawn first, and only then does the Direct3D 11 back end start
    // from a reset state.
    D3D11TestSupport::ResetBackEnd();
    ASSERT_EQ(Graphics_D3D11_StartUpEntry(), 0);
    ASSERT_EQ(Graphics_D3D11_FinishStartUp(), 0);
    {
        D3D11TestSupport::Target target(N, N, nullptr);
        const std::vector<std::uint32_t> imagePixels = Pattern(0), blendPixels = Pattern(3);
        D3D11TestSupport::Target image(N, N, imagePixels.data()), blend(N, N, blendPixels.data());
        ID3D11ShaderResourceView* views[2] = {image.View, blend.View};
        // Unpacks kClear from 0xAARRGGBB into the RGBA float order that the clear call takes; red
        // 0x3C becomes 60/255.
        const float clear[4] = {((kClear >> 16) & 0xFF) / 255.0f, ((kClear >> 8) & 0xFF) / 255.0f, (kClear & 0xFF) / 255.0f,
                                (kClear >> 24) / 255.0f};
        int mismatched = 0;
        for (std::size_t i = 0; i < variants.size(); ++i) {
            const Variant& v = variants[i];
            D3D11Ctx_ClearRenderTargetView(target.RenderView, clear);
            Graphics_D3D11_ApplyFactorColor(v.Factor);
            Graphics_D3D11_ApplyAlphaReference(v.General ? 0x60 : 0x30);
            // 7 and 5 are the Direct3D 9 compare values of greater-or-equal and greater, matching
            // the reference's alpha function.
            Graphics_D3D11_ApplyAlphaTestMode(v.General ? 7 : 5);
            // Textured tables are indexed kind*8 + F*4 + V*2 + general; kind 3, F 1, V 0, general
            // 1 gives 29.
            ID3D11PixelShader* shader = v.Untextured
                                            ? D3D11PixelShaders.Untextured[v.Kind * 2 + v.General]
                                            : D3D11PixelShaders.Textured[v.Table][v.Kind * 8 + v.F * 4 + v.V * 2 + v.General];
            ASSERT_NE(shader, nullptr);
            D3D11TestSupport::DrawQuad(target, shader, views, kDiffuse, kSpecular);
            const std::vector<std::uint32_t> got = target.Read();
            int worst = 0, at = 0;
            for (int p = 0; p < N * N; ++p) {
                const int d = TestSupport::MaxChannelDistance(got[static_cast<std::size_t>(p)],
                                                              references[i][static_cast<std::size_t>(p)]);
                // Keeps the worst channel difference and the first pixel where it occurs, for the
                // failure message.
                if (d > worst) worst = d, at = p;
            }
            // Allows up to 2 levels per channel; only the first 12 mismatches are reported, but
            // all of them are counted for the check below.
            if (worst > 2 && ++mismatched <= 12)
                ADD_FAILURE() << (v.Untextured ? "untextured" : "table ") << (v.Untextured ? "" : std::to_string(v.Table))
                              << " kind " << v.Kind << " F " << v.F << " V " << v.V << " general " << v.General
                              << ": pixel " << at << " is " << std::hex << got[static_cast<std::size_t>(at)]
                              << ", Direct3D 9 drew " << references[i][static_cast<std::size_t>(at)];
        }
        EXPECT_EQ(mismatched, 0);
    }
    // Shuts down the device and resets again so that later tests start the back end fresh.
    Graphics_D3D11_ShutDownDevice();
    D3D11TestSupport::ResetBackEnd();
}

}  // namespace
