// Tests of the Direct3D 9 stand-in's vertex stage for untransformed vertices on the offscreen GL context: where the
// transforms put a vertex, the lights (directional, point with range and attenuation, spot inside, in its fall-off
// band and outside), material sources, global ambient and emissive, specular towards a local viewer, normals of a
// scaled world renormalised, vertex fog, texture transforms of 4-float coordinates, culling, depth, and the indexed
// draws with the model vertex formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D9BackBuffer.h"
#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/gl/GlCore.h"

using namespace Win32;

namespace {

constexpr int W = 8, H = 8;
constexpr float Pi = 3.14159265358979f;

// The model vertex: position, normal, diffuse, specular and coordinate sets of four floats.
struct ModelVertex {
    float x, y, z, nx, ny, nz;
    std::uint32_t diffuse, specular;
    float t[2][4];
};
constexpr DWORD ModelFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                           (2u << D3DFVF_TEXCOUNT_SHIFT) | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1);
// The outline vertex: position and diffuse.
struct OutlineVertex {
    float x, y, z;
    std::uint32_t diffuse;
};

D3DMATRIX Identity() { return D3DMATRIX{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

int Channel(std::uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

class D3D9VertexStage : public ::testing::Test {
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
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        // No texture: the first stage passes the lit diffuse colour on.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    void TearDown() override {
        if (device != nullptr) {
            device->SetTexture(0, nullptr);
            if (texture != nullptr) texture->Release();
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d != nullptr) d3d->Release();
    }

    std::vector<std::uint32_t> Read() { return ReadBackBuffer(device, W, H); }

    // A quad at depth z over the whole view with identity transforms ((-1, 1) to (1, -1)), facing the eye.
    static std::vector<ModelVertex> Quad(float z, std::uint32_t diffuse = 0xFFFFFFFFu, std::uint32_t specular = 0) {
        std::vector<ModelVertex> v;
        for (int k = 0; k < 4; ++k) {
            const float x = (k & 1) ? 1.0f : -1.0f, y = (k & 2) ? -1.0f : 1.0f;
            v.push_back(ModelVertex{x, y, z, 0, 0, -1, diffuse, specular, {{(k & 1) * 1.0f, (k >> 1) * 1.0f, 1, 1}, {}}});
        }
        return v;
    }
    // Draws a quad of four vertices as two indexed triangles (0 1 2, 2 1 3: clockwise on screen).
    template <class Vertex>
    HRESULT DrawQuad(const std::vector<Vertex>& v, DWORD fvf) {
        const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        device->SetFVF(fvf);
        return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, v.data(),
                                              sizeof(Vertex));
    }
    // The colour at the centre of the target after drawing the model quad.
    std::uint32_t CentreOf(const std::vector<ModelVertex>& v) {
        EXPECT_EQ(DrawQuad(v, ModelFvf), D3D_OK);
        return Read()[(H / 2) * W + W / 2];
    }

    void Material(float diffuse, float ambient = 0, float specular = 0, float emissive = 0, float power = 0) {
        D3DMATERIAL9 m{};
        m.Diffuse = {diffuse, diffuse, diffuse, 1};
        m.Ambient = {ambient, ambient, ambient, 1};
        m.Specular = {specular, specular, specular, 1};
        m.Emissive = {emissive, emissive, emissive, 1};
        m.Power = power;
        device->SetMaterial(&m);
    }
    static D3DLIGHT9 WhiteLight(D3DLIGHTTYPE type) {
        D3DLIGHT9 l{};
        l.Type = type;
        l.Diffuse = l.Specular = {1, 1, 1, 1};
        l.Range = 100.0f;
        l.Attenuation0 = 1.0f;
        l.Direction = {0, 0, 1};
        return l;
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
};

void ExpectGrey(std::uint32_t pixel, double expected, const char* name) {
    const int want = static_cast<int>(std::floor(std::clamp(expected, 0.0, 1.0) * 255.0 + 0.5));
    for (int shift : {16, 8, 0}) EXPECT_NEAR(Channel(pixel, shift), want, 1) << name << " pixel " << std::hex << pixel;
}

TEST_F(D3D9VertexStage, LightsMaterialAndAmbientGiveDirect3DsColours) {
    // The quad's corners (+-1, +-1, 0.5) lie sqrt(6) from a light at (0, 0, -1.5), each seeing it at n.l = 2 / sqrt(6)
    // (35.26 degrees off its axis), so every vertex gets the same colour.
    const double d = std::sqrt(6.0), nl = 2.0 / d, rho = 2.0 / d;
    auto point = [](float a0, float a1, float range) {
        D3DLIGHT9 l = WhiteLight(D3DLIGHT_POINT);
        l.Position = {0, 0, -1.5f};
        l.Attenuation0 = a0, l.Attenuation1 = a1, l.Range = range;
        return l;
    };
    auto spot = [&](float theta, float phi, float falloff) {
        D3DLIGHT9 l = point(0, 1, 100);
        l.Type = D3DLIGHT_SPOT;
        l.Theta = theta * Pi / 180, l.Phi = phi * Pi / 180, l.Falloff = falloff;
        return l;
    };
    const double band = std::pow((rho - std::cos(50.0 * Pi / 180)) / (std::cos(20.0 * Pi / 180) - std::cos(50.0 * Pi / 180)), 2.0);
    struct Case {
        const char* name;
        D3DLIGHT9 light;
        float diffuse, ambient, emissive;
        DWORD globalAmbient;
        double expected;
    };
    const Case cases[] = {
        {"directional head-on", WhiteLight(D3DLIGHT_DIRECTIONAL), 0.5f, 0, 0, 0, 0.5},
        {"directional from behind", [] { D3DLIGHT9 l = WhiteLight(D3DLIGHT_DIRECTIONAL); l.Direction = {0, 0, -1}; return l; }(),
         1, 0, 0, 0, 0.0},
        {"ambient and emissive", WhiteLight(D3DLIGHT_DIRECTIONAL), 0.25f, 0.5f, 0.125f, 0xFF404040u,
         0.25 + 0.5 * (64 / 255.0) + 0.125},
        {"point, 1 / d", point(0, 1, 100), 1, 0, 0, 0, nl / d},
        {"point beyond its range", point(0, 1, 2), 1, 0, 0, 0, 0.0},
        {"spot inside the inner cone", spot(80, 100, 1), 1, 0, 0, 0, nl / d},
        {"spot in the fall-off band", spot(40, 100, 2), 1, 0, 0, 0, nl / d * band},
        {"spot outside the outer cone", spot(20, 60, 1), 1, 0, 0, 0, 0.0},
    };
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    for (const Case& c : cases) {
        Material(c.diffuse, c.ambient, 0, c.emissive);
        device->SetRenderState(D3DRS_AMBIENT, c.globalAmbient);
        device->SetLight(0, &c.light);
        device->LightEnable(0, TRUE);
        ExpectGrey(CentreOf(Quad(0.5f)), c.expected, c.name);
    }
    // With the diffuse source on the vertex colour, the vertex's colour takes the material's place.
    D3DLIGHT9 white = WhiteLight(D3DLIGHT_DIRECTIONAL);
    device->SetLight(0, &white);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    Material(1);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    const std::uint32_t pixel = CentreOf(Quad(0.5f, 0xFF806040u));
    EXPECT_NEAR(Channel(pixel, 16), 0x80, 1);
    EXPECT_NEAR(Channel(pixel, 8), 0x60, 1);
    EXPECT_NEAR(Channel(pixel, 0), 0x40, 1);
    // Switched off, the light gives nothing.
    device->LightEnable(0, FALSE);
    ExpectGrey(CentreOf(Quad(0.5f, 0xFF806040u)), 0.0, "no light");
}

TEST_F(D3D9VertexStage, SpecularTowardsALocalViewerAndRenormalisedNormals) {
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    const D3DLIGHT9 light = WhiteLight(D3DLIGHT_DIRECTIONAL);
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    // Specular alone (black diffuse, the specular added after the stages): corners (+-1, +-1, 0.5) see the eye 1.5
    // away; the half vector of (0, 0, -1) and the way to the eye makes n.h = (4 / 3) / sqrt(24 / 9), to the power 2.
    Material(0, 0, 1, 0, 2);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    const double nh = (4.0 / 3.0) / std::sqrt(24.0 / 9.0);
    ExpectGrey(CentreOf(Quad(0.5f)), nh * nh, "local viewer");
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    ExpectGrey(CentreOf(Quad(0.5f)), 0.0, "specular off");

    // A world scaled by 4 lengthens the normals: without normalising they light four times as much (clamped),
    // with NORMALIZENORMALS as much as unscaled.
    Material(0.2f);
    D3DMATRIX scale = Identity();
    scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = 0.25f;  // normals grow by the inverse of the scale
    device->SetTransform(D3DTS_WORLD, &scale);
    std::vector<ModelVertex> big = Quad(2.0f);  // 4 x the quad, scaled back to it
    for (ModelVertex& v : big) v.x *= 4, v.y *= 4;
    ExpectGrey(CentreOf(big), 0.8, "scaled normals");
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    ExpectGrey(CentreOf(big), 0.2, "renormalised");
}

TEST_F(D3D9VertexStage, TransformsPutTheQuadWhereDirect3DDoes) {
    // A perspective projection (90 degrees, near 1, far 10) and a view moved back by 2: the quad (0.25..1.25 in x
    // and y, z 0) lies at depth 2 and covers x and y 0.125..0.625 of the view: screen x 4.5..6.5, y 1.5..3.5.
    D3DMATRIX projection{};
    const float zn = 1, zf = 10;
    projection.m[0][0] = projection.m[1][1] = 1;
    projection.m[2][2] = zf / (zf - zn);
    projection.m[2][3] = 1;
    projection.m[3][2] = -zn * zf / (zf - zn);
    D3DMATRIX view = Identity();
    view.m[3][2] = 2;
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);
    std::vector<ModelVertex> v = Quad(0, 0xFFFFFFFFu);
    for (ModelVertex& q : v) q.x = (q.x + 1) / 2 + 0.25f, q.y = (q.y + 1) / 2 + 0.25f;
    ASSERT_EQ(DrawQuad(v, ModelFvf), D3D_OK);
    const std::vector<std::uint32_t> pixels = Read();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = (x == 5 || x == 6) && (y == 2 || y == 3);
            EXPECT_EQ(pixels[y * W + x] & 0xFFFFFF, inside ? 0xFFFFFFu : 0u) << x << "," << y;
        }
}

TEST_F(D3D9VertexStage, CullingDepthAndTheOutlineFormat) {
    auto outline = [](float z, std::uint32_t colour) {
        std::vector<OutlineVertex> v;
        for (int k = 0; k < 4; ++k) v.push_back({(k & 1) ? 1.0f : -1.0f, (k & 2) ? -1.0f : 1.0f, z, colour});
        return v;
    };
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    auto centre = [&] { return Read()[(H / 2) * W + W / 2] & 0xFFFFFF; };
    // Indices 0 1 2 run clockwise on screen: CCW culling keeps them, CW culling drops them.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    ASSERT_EQ(DrawQuad(outline(0.5f, 0xFF0000FFu), fvf), D3D_OK);
    EXPECT_EQ(centre(), 0x0000FFu);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    ASSERT_EQ(DrawQuad(outline(0.5f, 0xFF00FF00u), fvf), D3D_OK);
    EXPECT_EQ(centre(), 0x0000FFu);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    // Depth: a nearer quad first, then a farther one that the test keeps out; without the test it lands.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    ASSERT_EQ(DrawQuad(outline(0.25f, 0xFFFF0000u), fvf), D3D_OK);
    ASSERT_EQ(DrawQuad(outline(0.75f, 0xFF00FF00u), fvf), D3D_OK);
    EXPECT_EQ(centre(), 0xFF0000u);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    ASSERT_EQ(DrawQuad(outline(0.1f, 0xFF0000FFu), fvf), D3D_OK);  // passes, writes no depth
    ASSERT_EQ(DrawQuad(outline(0.2f, 0xFFFFFFFFu), fvf), D3D_OK);  // still nearer than 0.25
    EXPECT_EQ(centre(), 0xFFFFFFu);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    ASSERT_EQ(DrawQuad(outline(0.75f, 0xFF00FF00u), fvf), D3D_OK);
    EXPECT_EQ(centre(), 0x00FF00u);
}

TEST_F(D3D9VertexStage, FogAndTextureTransforms) {
    // Linear vertex fog from 0 to 1 at depth 0.5: halfway to the fog colour.
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    const float start = 0, end = 1;
    DWORD bits;
    std::memcpy(&bits, &start, 4);
    device->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    device->SetRenderState(D3DRS_FOGEND, bits);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
    const std::uint32_t fogged = CentreOf(Quad(0.5f, 0xFFFF0000u));
    EXPECT_NEAR(Channel(fogged, 16), 128, 2);
    EXPECT_NEAR(Channel(fogged, 0), 128, 2);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);

    // A texture of two columns (red, green) read through a transform of the 4-float coordinates that moves u by
    // a half: the left half of the quad reads green, the right half red (wrapped).
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    static_cast<std::uint32_t*>(locked.pBits)[0] = 0xFFFF0000u;
    static_cast<std::uint32_t*>(locked.pBits)[1] = 0xFF00FF00u;
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    auto row = [&] {
        EXPECT_EQ(DrawQuad(Quad(0.5f), ModelFvf), D3D_OK);
        const std::vector<std::uint32_t> pixels = Read();
        return std::vector<std::uint32_t>{pixels[(H / 2) * W + 1] & 0xFFFFFF, pixels[(H / 2) * W + W - 2] & 0xFFFFFF};
    };
    EXPECT_EQ(row(), (std::vector<std::uint32_t>{0xFF0000u, 0x00FF00u}));
    D3DMATRIX shift = Identity();
    shift.m[3][0] = 0.5f;  // the fourth coordinate (1.0) carries the move
    device->SetTransform(D3DTS_TEXTURE0, &shift);
    EXPECT_EQ(row(), (std::vector<std::uint32_t>{0xFF0000u, 0x00FF00u})) << "no transform until the stage asks";
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    EXPECT_EQ(row(), (std::vector<std::uint32_t>{0x00FF00u, 0xFF0000u}));
    // A stage reading the second set (all zero here) gets the first texel.
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
    EXPECT_EQ(row(), (std::vector<std::uint32_t>{0xFF0000u, 0xFF0000u}));
}

TEST_F(D3D9VertexStage, IndexedDrawsFromTheModelBuffersAndBadDraws) {
    // Stream 0 and 16-bit indices as the model buffers hold them.
    const std::vector<ModelVertex> v = Quad(0.5f, 0xFF123456u);
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(static_cast<UINT>(v.size() * sizeof(ModelVertex)), 0, ModelFvf,
                                         D3DPOOL_DEFAULT, &vertices, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr), D3D_OK);
    void* at = nullptr;
    vertices->Lock(0, 0, &at, 0);
    std::memcpy(at, v.data(), v.size() * sizeof(ModelVertex));
    vertices->Unlock();
    const std::uint16_t list[6] = {0, 1, 2, 2, 1, 3};
    indices->Lock(0, 0, &at, 0);
    std::memcpy(at, list, sizeof list);
    indices->Unlock();
    device->SetFVF(ModelFvf);
    device->SetStreamSource(0, vertices, 0, sizeof(ModelVertex));
    device->SetIndices(indices);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(Read()[(H / 2) * W + W / 2] & 0xFFFFFF, 0x123456u);
    // An index past the stream's vertices, or a stride shorter than the format, refuses the draw.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, list, D3DFMT_INDEX16, v.data(), 24),
              D3DERR_INVALIDCALL);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vertices->Release();
    indices->Release();
}

}  // namespace
