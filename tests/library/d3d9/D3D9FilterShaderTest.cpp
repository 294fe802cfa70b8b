// The Direct3D 9 graph filter shaders of the built-in packs: every named shader and every channel-mixing variant
// is our code and draws on the shader path (shader model 2), and each filter and blend kind drawn through its
// shader with its constants in the pixel-shader float registers matches the software form within 2 levels per
// channel (offscreen GL).
#include <gtest/gtest.h>

#include <cstdlib>

#include "Library/Main/DxGraphFilterHardware.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/FilterShaderCases.h"
#include "tests/common/PrivateRuntimeFolder.h"

namespace {

using namespace RaZod;
using namespace Win32;
using FilterShaderTesting::Api;
using FilterShaderTesting::Image;
using FilterShaderTesting::Plan;

// The 2D vertex the filter passes draw: pre-transformed, diffuse, specular, two coordinate pairs (0x2C4).
struct Vertex {
    // The fields must keep the order of the FVF set in SetUp (position with rhw, diffuse,
    // specular, two coordinate pairs), since DrawPrimitiveUP reads each vertex by that layout at a
    // stride of sizeof(Vertex).
    float x, y, z, rhw;
    std::uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};

// The size is rounded down by bytes.size() / 4, so the tail bytes of a length that is not a
// multiple of 4 land in the first padding word. The 32 zero words after the copy leave zeros for
// any read past the last copied word. Empty input gives 32 zero words.
std::vector<DWORD> Words(const std::vector<std::uint8_t>& bytes) {
    std::vector<DWORD> words(bytes.size() / 4 + 32, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// Test fixture that also serves as the FilterShaderDevice driven by the shared cases. File and
// VariantCode supply shader code, and Run executes a Plan pass by pass on the device made in
// SetUp. The tests share the device, the base unpacked from the shader code, and the samplers 0 to
// 2.
class D3D9FilterShaders : public ::testing::Test, public FilterShaderTesting::FilterShaderDevice {
protected:
    // The device is a 16x16 windowed A8R8G8B8 one. Culling, depth, blending, alpha test and
    // lighting are all off, so each quad's shader output is written to the target unchanged.
    void SetUp() override {
        D3D9Test_Reset();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 16;
        p.BackBufferHeight = 16;
        p.BackBufferFormat = D3DFMT_A8R8G8B8;
        p.Windowed = TRUE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3D_OK) << "the tests run with RAZOD_GL=offscreen";
        // The base must be unpacked before File or VariantCode can find any code, and TearDown
        // releases it.
        ASSERT_EQ(Graphics_D3D9_ShaderCode_UnpackBase(), 1);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
        // Clamp addressing keeps a sample taken past an edge from wrapping round to the opposite
        // side of the image.
        for (DWORD s = 0; s < 3; ++s) {
            device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        }
    }
    // Unbinding every stage and the shader drops the device's own references first, so a Release
    // count of 0 shows that each object the test made was freed.
    void TearDown() override {
        for (DWORD k = 0; k < 8; ++k) device->SetTexture(k, nullptr);
        device->SetPixelShader(nullptr);
        EXPECT_EQ(device->Release(), 0u);
        d3d->Release();
        Graphics_D3D9_ShaderCode_ReleaseBase();
    }

    // Gives an empty vector for a name the archive lacks; the first test relies on this for the
    // Direct3D 11 only names.
    std::vector<std::uint8_t> File(const std::string& name) override {
        return FilterShaderTesting::ArchiveFileBytes(Graphics_D3D9_ShaderCode_FilterArchive(), name);
    }
    // A null pointer from the variant table becomes an empty vector; otherwise size bytes are
    // copied from the returned address.
    std::vector<std::uint8_t> VariantCode(int entry) override {
        int size = 0;
        const std::uint8_t* at = Graphics_D3D9_ShaderCode_FilterVariant(entry, &size);
        return at == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(at, at + size);
    }

    // Copies row by row because locked.Pitch can be larger than Width * 4, while image.Pixels is
    // packed at Width words per row.
    IDirect3DTexture9* Texture(const Image& image) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(static_cast<UINT>(image.Width), static_cast<UINT>(image.Height), 1, 0, D3DFMT_A8R8G8B8,
                                        D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < image.Height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, &image.Pixels[static_cast<std::size_t>(y) * image.Width],
                        static_cast<std::size_t>(image.Width) * 4);
        texture->UnlockRect(0);
        return texture;
    }
    // Binds the new texture as target 0 and clears it to 0. A pixel the quad does not cover
    // therefore reads back as transparent black. The surface is released right away, and the
    // binding keeps it alive.
    IDirect3DTexture9* RenderTarget(int width, int height) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, &texture, nullptr),
                  D3D_OK);
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(0, &surface);
        device->SetRenderTarget(0, surface);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        surface->Release();
        return texture;
    }
    // A default-pool target cannot be locked, so it is copied into a system-memory surface of the
    // same size and format. That copy is read with locked.Pitch / 4 as the row stride in 32-bit
    // words. width and height must equal the texture's size.
    Image ReadTarget(IDirect3DTexture9* texture, int width, int height) {
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(0, &surface);
        IDirect3DSurface9* copy = nullptr;
        device->CreateOffscreenPlainSurface(static_cast<UINT>(width), static_cast<UINT>(height), D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                            &copy, nullptr);
        device->GetRenderTargetData(surface, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        Image out{width, height, {}};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.Pixels.push_back(static_cast<const std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x]);
        copy->UnlockRect();
        copy->Release();
        surface->Release();
        return out;
    }

    // A Variant of 0 or more picks that entry of the variant table; otherwise the file named by
    // Shader is used. Empty code fails the expectation and returns null, and Run then skips the
    // draw for that pass.
    IDirect3DPixelShader9* Shader(const FilterShaderTesting::Pass& pass) {
        const std::vector<std::uint8_t> code = pass.Variant >= 0 ? VariantCode(pass.Variant) : File(pass.Shader);
        EXPECT_FALSE(code.empty()) << pass.Shader << " " << pass.Variant;
        if (code.empty()) return nullptr;
        IDirect3DPixelShader9* shader = nullptr;
        const std::vector<DWORD> words = Words(code);
        EXPECT_EQ(device->CreatePixelShader(words.data(), &shader), D3D_OK) << pass.Shader;
        return shader;
    }

    // One pass into the bound render target: the destination quad w x h from (-0.5, -0.5), the source's texture
    // coordinates over its rectangle, the second texture's over the whole of it.
    void DrawPass(IDirect3DPixelShader9* shader, IDirect3DTexture9* source, float su, float sv, int w, int h,
                  const std::vector<float>& registers, bool linear, IDirect3DTexture9* second) {
        const DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        for (DWORD s = 0; s < 3; ++s) {
            device->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
            device->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
        }
        device->SetTexture(0, source);
        device->SetTexture(1, second);
        // The constants load from c0 as float4 groups, and size / 4 rounds down. With 8 floats, c0
        // and c1 are set.
        if (!registers.empty())
            device->SetPixelShaderConstantF(0, registers.data(), static_cast<UINT>(registers.size() / 4));
        device->SetPixelShader(shader);
        // The half-pixel shift lines pixel centres up with texel centres. For w = 16, r = 15.5, so
        // the quad covers pixels 0 to 15 exactly.
        const float r = static_cast<float>(w) - 0.5f, b = static_cast<float>(h) - 0.5f;
        // The first coordinate pair runs from 0 to su across and 0 to sv down the source. The
        // second pair runs from 0 to 1 over the whole second texture.
        const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0, 0, 0, 0}, {r, -0.5f, 0, 1, 0xFFFFFFFFu, 0, su, 0, 1, 0},
                                {-0.5f, b, 0, 1, 0xFFFFFFFFu, 0, 0, sv, 0, 1}, {r, b, 0, 1, 0xFFFFFFFFu, 0, su, sv, 1, 1}};
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        device->SetPixelShader(nullptr);
    }

    // Each pass draws current into a fresh target, then releases current and takes that target as
    // the next source. Passes before the last get the source's size, and the last gets width x
    // height. For a 16x16 source with SourceWidth 8 and Divisor 2, su is 0.5 and the quad is 4x8.
    // Only the left 8 columns are sampled, and the rest of the target stays cleared.
    Image Run(const Image& source, const Plan& plan, int width, int height) override {
        IDirect3DTexture9* current = Texture(source);
        std::vector<IDirect3DTexture9*> textures;
        for (const Image& t : plan.Textures) textures.push_back(Texture(t));
        const int sw = plan.SourceWidth ? plan.SourceWidth : source.Width;
        for (std::size_t k = 0; k < plan.Passes.size(); ++k) {
            const FilterShaderTesting::Pass& pass = plan.Passes[k];
            const bool last = k + 1 == plan.Passes.size();
            // The target is made and bound before the shader is looked up. When a pass has no
            // shader, its cleared target still becomes current.
            IDirect3DTexture9* dest = RenderTarget(last ? width : source.Width, last ? height : source.Height);
            IDirect3DPixelShader9* shader = Shader(pass);
            if (shader != nullptr) {
                DrawPass(shader, current, static_cast<float>(sw) / static_cast<float>(source.Width), 1.0f, sw / pass.Divisor,
                         source.Height / pass.Divisor, pass.Registers, pass.Linear,
                         pass.Second >= 0 ? textures[static_cast<std::size_t>(pass.Second)] : nullptr);
                shader->Release();
            }
            current->Release();
            current = dest;
        }
        Image out = ReadTarget(current, width, height);
        current->Release();
        for (IDirect3DTexture9* t : textures) t->Release();
        // Binding the back buffer again releases the device's hold on the last target. Only then
        // does the Release above free that target.
        IDirect3DSurface9* back = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        device->SetRenderTarget(0, back);
        back->Release();
        return out;
    }

    // Both are created in SetUp and released in TearDown; the device must reach a count of 0
    // there.
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

// Every file name of the Direct3D 9 filter and blend lists, and the variant table.
TEST_F(D3D9FilterShaders, EveryNamedShaderAndVariantIsOurCode) {
    std::vector<std::string> names = {"Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso",
                                      "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso", "PremultipliedAlpha.pso",
                                      "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso",
                                      "Y2uv1ToRgb_RRA.pso", "Bicubic.pso", "Lanczos3.pso"};
    // Each of these 34 stems is checked in a plain and a _PMA form, giving 68 names on top of the
    // 15 above.
    for (const char* stem : {"BrightClipLess", "BrightClipFillLess", "BrightClipGreater", "BrightClipFillGreater",
                             "BrightnessScale", "Hsb_RGB_TO_HSB", "Hsb_HSB_TO_RGB", "Hsb_HSB_HLOCK", "Invert", "Level",
                             "TwoColor", "GradientMap", "GradientMapRev", "Replacement", "BasBF_Normal", "BasBF_Multiple",
                             "BasBF_Difference", "BasBF_Add", "BasBF_Screen", "BasBF_Overlay", "BasBF_Dodge", "BasBF_Burn",
                             "BasBF_Darken", "BasBF_Lighten", "BasBF_SoftLight", "BasBF_HardLight", "BasBF_Exclusion",
                             "BasBF_Normal_AlphaCh", "BasBF_Add_AlphaCh", "BasBF_Multiple_AOnly", "RGBAMix_Base",
                             "RGBAMix_SRSRSRBA", "RGBAMix_SBSBSBBG", "RGBAMix_SRSGSBBR"})
        for (const char* tail : {".pso", "_PMA.pso"}) names.push_back(std::string(stem) + tail);
    // An ASSERT inside the lambda returns only from the lambda. A missing or refused shader fails
    // the test, and the loops still go on to the next name.
    auto draws = [&](const std::vector<std::uint8_t>& code, const std::string& what) {
        ASSERT_FALSE(code.empty()) << what << " is missing";
        // The stand-in compiles the code when the shader is made: a body that does not compile is refused.
        IDirect3DPixelShader9* shader = nullptr;
        const std::vector<DWORD> words = Words(code);
        ASSERT_EQ(device->CreatePixelShader(words.data(), &shader), D3D_OK) << what;
        shader->Release();
    };
    for (const std::string& name : names) draws(File(name), name);
    // Every one of the 512 table entries must hold code that creates a shader.
    for (int entry = 0; entry < 512; ++entry) draws(VariantCode(entry), "variant " + std::to_string(entry));
    // The Direct3D 11 only shaders are not in this back end's archive.
    for (const char* name : {"SSAO.pso", "FloatColorScale.pso", "Hsb_HSB_BASE.pso"}) EXPECT_TRUE(File(name).empty()) << name;
}

// Compare drives this fixture through File, VariantCode and Run for each shared case, with
// Api::D3D9 choosing this back end's plan.
TEST_F(D3D9FilterShaders, EveryKindMatchesItsSoftwareForm) {
    for (const FilterShaderTesting::Case& c : FilterShaderTesting::AllCases()) FilterShaderTesting::Compare(*this, Api::D3D9, c);
}

// The calls themselves through the filter layer, with the library started on the stand-in at shader model 2 and
// its own packs.
TEST(D3D9FilterCalls, EveryKindThroughTheFilterLayerMatchesItsSoftwareForm) {
    const std::vector<FilterShaderTesting::Case> cases = FilterShaderTesting::AllCases();
    // The software images are made before the library starts, one per case at the same index.
    const std::vector<Image> soft = FilterShaderTesting::SoftwareResults(cases);
    TestSupport::UsePrivateRuntimeFolder();
    setenv("RAZOD_JOYPADS", "virtual", 1);
    setenv("RAZOD_D3D9_SHADER_MODEL", "2", 1);
    D3D9Test_Reset();
    ReleaseDisplayInformation();
    GraphicsSys = GraphicsSystemState{};
    // Slot 1 is filled with the Direct3D 9 back end, the slot that SelectGraphicsApi(1) then
    // picks.
    Graphics_D3D9_FillBackEndEntry(&GraphicsBackEnds[1]);
    ChangeWindowMode(1);
    ASSERT_EQ(SelectGraphicsApi(1), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D9);
    EXPECT_EQ(GraphicsSys.ShadersAvailable, 1);
    // Hardware passes are switched on and confirmed, so each call below goes through the shaders
    // and not the software path.
    GraphFilter_SetHardwarePasses(1);
    EXPECT_EQ(GraphFilter_UsesHardware(), 1);
    for (std::size_t k = 0; k < cases.size(); ++k)
        FilterShaderTesting::ExpectClose(cases[k], soft[k], FilterShaderTesting::RunCall(cases[k]));
    EXPECT_EQ(TerminateLibrary(), 0);
    System_ClearEndRequest();
    unsetenv("RAZOD_D3D9_SHADER_MODEL");
    D3D9DeviceInfo.ExRefused = 0;
    D3D9Test_Reset();
}

}  // namespace
