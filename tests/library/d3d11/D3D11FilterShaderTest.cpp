// The Direct3D 11 graph filter shaders of the built-in packs: every named shader and every channel-mixing variant
// is our code and draws, and each filter and blend kind drawn through its shader with the constants of the
// filter constant buffer matches the software form within 2 levels per channel (offscreen GL).
#include <gtest/gtest.h>

#include <memory>

#include "Library/Main/DxGraphFilterHardware.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/FilterShaderCases.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tests/library/d3d11/D3D11TestSupport.h"

namespace {

using namespace RaZod;
using namespace Win32;
using D3D11TestSupport::Target;
using FilterShaderTesting::Api;
using FilterShaderTesting::Image;
using FilterShaderTesting::Plan;

// Every shader file name of the Direct3D 11 filter and blend lists.
std::vector<std::string> NamedShaders() {
    // Nineteen single names, then 30 stems with and without _PMA (60 names), then 24 channel-mix
    // names and 8 more: 111 in all.
    std::vector<std::string> names = {"Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso",
                                      "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso", "PremultipliedAlpha.pso",
                                      "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso",
                                      "Y2uv1ToRgb_RRA.pso", "Bicubic.pso", "Lanczos3.pso", "SSAO.pso", "SSAO_Blur.pso",
                                      "SSAO_MIX.pso", "FloatColorScale.pso"};
    for (const char* stem : {"BrightClipLess", "BrightClipFillLess", "BrightClipGreater", "BrightClipFillGreater",
                             "BrightnessScale", "Hsb_HSB_BASE", "Hsb_HSB_HLOCK", "Invert", "Level", "TwoColor",
                             "GradientMap", "GradientMapRev", "Replacement", "BasBF_Normal", "BasBF_Multiple",
                             "BasBF_Difference", "BasBF_Add", "BasBF_Screen", "BasBF_Overlay", "BasBF_Dodge", "BasBF_Burn",
                             "BasBF_Darken", "BasBF_Lighten", "BasBF_SoftLight", "BasBF_HardLight", "BasBF_Exclusion",
                             "BasBF_Normal_AlphaCh", "BasBF_Add_AlphaCh", "BasBF_Multiple_AOnly", "RGBAMix_Base"})
        for (const char* tail : {".pso", "_PMA.pso"}) names.push_back(std::string(stem) + tail);
    const char* const letters[4] = {"R", "G", "B", "A"};
    // For each colour letter c and alpha letter a, with and without _PMA. For example, c 0 and a 3
    // give RGBAMix_SRSRSRBA.pso.
    for (int c = 0; c < 3; ++c)
        for (int a = 0; a < 4; ++a)
            for (const char* tail : {"", "_PMA"})
                names.push_back(std::string("RGBAMix_S") + letters[c] + "S" + letters[c] + "S" + letters[c] + "B" + letters[a] +
                                tail + ".pso");
    // The source keeps its own three channels and only the alpha letter varies, for example
    // RGBAMix_SRSGSBBR.pso.
    for (int a = 0; a < 4; ++a)
        for (const char* tail : {"", "_PMA"}) names.push_back(std::string("RGBAMix_SRSGSBB") + letters[a] + tail + ".pso");
    return names;
}

// Joins a started device with the shared filter-case interface. The shared Compare calls File,
// VariantCode and Run, and all three resolve here against this back end's shader code.
class D3D11FilterShaders : public D3D11TestSupport::D3D11StartedTest, public FilterShaderTesting::FilterShaderDevice {
protected:
    // The bytes of one named entry in the filter archive.
    std::vector<std::uint8_t> File(const std::string& name) override {
        return FilterShaderTesting::ArchiveFileBytes(&D3D11ShaderCode.FilterArchive, name);
    }
    // A copy of one variant slot's code. It is empty when the slot has no code, which Shader and
    // the draw check treat as missing.
    std::vector<std::uint8_t> VariantCode(int entry) override {
        const D3D11ShaderCodeSlot& slot = D3D11ShaderCode.Filter[entry];
        const auto* at = static_cast<const std::uint8_t*>(slot.Code);
        return at == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(at, at + slot.Size);
    }

    // One pass: the shader drawn by the shader blit from the source rectangle into the destination rectangle, the
    // constants in the filter constant buffer at slot 3.
    static void DrawPass(ID3D11PixelShader* shader, const Target& source, const RECT& from, const Target& dest, const RECT& to,
                         const std::vector<float>& registers, bool linear, const Target* second,
                         const D3D11BltVertex* vertices = nullptr) {
        D3D11ConstantBufferInfo* buffer = D3D11ConstantBuffers.Standard[D3D11Buffer_FilterParams];
        ASSERT_NE(buffer, nullptr);
        // The whole buffer is zeroed first, so constants from an earlier pass cannot leak in. The
        // copy is registers.size() * 4 bytes, capped at the buffer size.
        std::memset(buffer->Data, 0, static_cast<std::size_t>(buffer->Size));
        if (!registers.empty())
            std::memcpy(buffer->Data, registers.data(), std::min(registers.size() * 4, static_cast<std::size_t>(buffer->Size)));
        // The buffer is marked changed and uploaded, then bound as the one buffer at slot 3.
        buffer->Changed = 1;
        Graphics_D3D11_ConstantBuffer_Upload(buffer);
        ASSERT_EQ(Graphics_D3D11_BindConstantBufferInfos(3, 1, &buffer), 0);
        // When there is a second texture, it is sampled over its whole size.
        const RECT whole = second != nullptr ? RECT{0, 0, second->Width, second->Height} : RECT{};
        Graphics_D3D11_ShaderBlt(source.Texture, source.View, &from, dest.Texture, dest.RenderView, &to, linear ? 1 : 0, 0, shader,
                                 nullptr, second != nullptr ? second->Texture : nullptr, second != nullptr ? second->View : nullptr,
                                 second != nullptr ? &whole : nullptr, vertices, 0, nullptr, 0);
    }

    // Uses the variant slot when Variant is non-negative, and otherwise the named file. Missing
    // code is reported and gives null. The caller releases the shader it gets.
    ID3D11PixelShader* Shader(const FilterShaderTesting::Pass& pass) {
        const std::vector<std::uint8_t> code = pass.Variant >= 0 ? VariantCode(pass.Variant) : File(pass.Shader);
        ID3D11PixelShader* shader = nullptr;
        EXPECT_FALSE(code.empty()) << pass.Shader << " " << pass.Variant;
        if (!code.empty()) {
            EXPECT_EQ(D3D11Dev_CreatePixelShader(code.data(), code.size(), &shader), 0) << pass.Shader;
        }
        return shader;
    }

    // Chains the plan's passes, each pass's destination becoming the next pass's source.
    // Intermediate targets have the source's size, and only the last has the asked-for width and
    // height. A missing shader ends the run with an empty Image.
    Image Run(const Image& source, const Plan& plan, int width, int height) override {
        auto current = std::make_unique<Target>(source.Width, source.Height, source.Pixels.data());
        std::vector<std::unique_ptr<Target>> textures;
        for (const Image& t : plan.Textures) textures.push_back(std::make_unique<Target>(t.Width, t.Height, t.Pixels.data()));
        // A non-zero SourceWidth narrows the source rectangle; 0 means the source's full width.
        const int sw = plan.SourceWidth ? plan.SourceWidth : source.Width;
        for (std::size_t k = 0; k < plan.Passes.size(); ++k) {
            const FilterShaderTesting::Pass& pass = plan.Passes[k];
            const bool last = k + 1 == plan.Passes.size();
            auto dest = std::make_unique<Target>(last ? width : source.Width, last ? height : source.Height, nullptr);
            ID3D11PixelShader* shader = Shader(pass);
            if (shader == nullptr) return {};
            // The destination rectangle is the source rectangle divided by the pass divisor. For
            // example, with sw 16, height 8 and divisor 2, the pass draws into {0, 0, 8, 4}.
            DrawPass(shader, *current, RECT{0, 0, sw, source.Height}, *dest,
                     RECT{0, 0, sw / pass.Divisor, source.Height / pass.Divisor}, pass.Registers, pass.Linear,
                     pass.Second >= 0 ? textures[static_cast<std::size_t>(pass.Second)].get() : nullptr);
            D3D11Obj_ReleasePixelShader(shader);
            current = std::move(dest);
        }
        return Image{width, height, current->Read()};
    }
};

TEST_F(D3D11FilterShaders, EveryNamedShaderAndVariantIsOurCodeAndDraws) {
    Target source(4, 4, std::vector<std::uint32_t>(16, 0xFF808080u).data()), dest(4, 4, nullptr);
    auto draws = [&](const std::vector<std::uint8_t>& code, const std::string& what) {
        ID3D11PixelShader* shader = nullptr;
        ASSERT_FALSE(code.empty()) << what << " is missing";
        ASSERT_EQ(D3D11Dev_CreatePixelShader(code.data(), code.size(), &shader), 0) << what;
        // A linked program is counted by the stand-in; a shader that does not compile or link draws nothing.
        const unsigned long before = D3D11Test_ProgramCount();
        // Every constant is 0.25, and the source also serves as the second texture, so shaders
        // that read constants or two textures all get input.
        DrawPass(shader, source, RECT{0, 0, 4, 4}, dest, RECT{0, 0, 4, 4}, std::vector<float>(320, 0.25f), false, &source);
        EXPECT_EQ(D3D11Test_ProgramCount(), before + 1) << what << " does not link";
        D3D11Obj_ReleasePixelShader(shader);
    };
    for (const std::string& name : NamedShaders()) draws(File(name), name);
    // All 512 variant slots must hold code that links.
    for (int entry = 0; entry < 512; ++entry) draws(VariantCode(entry), "variant " + std::to_string(entry));
    // Direct3D 9's two-pass names are not in this back end's archive.
    EXPECT_TRUE(File("Hsb_RGB_TO_HSB.pso").empty());
}

TEST_F(D3D11FilterShaders, EveryKindMatchesItsSoftwareForm) {
    // Each case runs through this fixture's Run and is compared with its software result for the
    // Direct3D 11 path.
    for (const FilterShaderTesting::Case& c : FilterShaderTesting::AllCases()) FilterShaderTesting::Compare(*this, Api::D3D11, c);
}

// The calls themselves through the filter layer, with the library started on the stand-in and its own packs.
TEST(D3D11FilterCalls, EveryKindThroughTheFilterLayerMatchesItsSoftwareForm) {
    const std::vector<FilterShaderTesting::Case> cases = FilterShaderTesting::AllCases();
    // Software results are computed before the library starts.
    const std::vector<Image> soft = FilterShaderTesting::SoftwareResults(cases);
    TestSupport::UsePrivateRuntimeFolder();
    // The third argument overwrites any value already set in the environment.
    setenv("RAZOD_JOYPADS", "virtual", 1);
    D3D11TestSupport::ResetBackEnd();
    ReleaseDisplayInformation();
    GraphicsSys = GraphicsSystemState{};
    GraphicsSys.ColorBitDepth = 32;
    Graphics_D3D11_FillBackEndEntry(&GraphicsBackEnds[2]);
    ChangeWindowMode(1);
    ASSERT_EQ(SelectGraphicsApi(3), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D11);
    // Turns on hardware passes; the next check confirms that the filter layer then uses them.
    GraphFilter_SetHardwarePasses(1);
    EXPECT_EQ(GraphFilter_UsesHardware(), 1);
    for (std::size_t k = 0; k < cases.size(); ++k)
        FilterShaderTesting::ExpectClose(cases[k], soft[k], FilterShaderTesting::RunCall(cases[k]));
    EXPECT_EQ(TerminateLibrary(), 0);
    System_ClearEndRequest();
    // Shuts the library down and resets the back end, so later tests in the process start clean.
    D3D11TestSupport::ResetBackEnd();
}

// The resampling kinds draw the whole source texture through explicit vertices with eight coordinate pairs; a
// one-colour source stays that colour at any scale.
TEST_F(D3D11FilterShaders, ResamplingKeepsAFlatColour) {
    const std::uint32_t colour = 0xC8406080u;
    Target source(8, 6, std::vector<std::uint32_t>(48, colour).data());
    for (const bool lanczos : {false, true}) {
        SCOPED_TRACE(lanczos ? "Lanczos3" : "Bicubic");
        Target dest(20, 9, nullptr);
        const float tw = 8, th = 6;
        D3D11BltVertex v[4] = {};
        // Bit 0 of the corner index picks x and u, and bit 1 picks y and v. The corners are (0,
        // 0), (20, 0), (0, 9) and (20, 9), with texture coordinates 0 to 1.
        const float xs[2] = {0, 20}, ys[2] = {0, 9}, us[2] = {0, 1}, vs[2] = {0, 1};
        for (int k = 0; k < 4; ++k) {
            v[k].X = xs[k & 1];
            v[k].Y = ys[k >> 1];
            const float u = us[k & 1], w = vs[k >> 1];
            for (int p = 0; p < 8; ++p) {
                if (lanczos) {
                    // Lanczos uses six vertical taps at (p - 2.5) / th: p 0 is -2.5 / 6 and p 5 is
                    // +2.5 / 6. Each tap is shifted half a texel left, and pairs 6 and 7 are zero.
                    v[k].Uv[p][0] = p < 6 ? u - 0.5f / tw : 0.0f;
                    v[k].Uv[p][1] = p < 6 ? w + (static_cast<float>(p) - 2.5f) / th : 0.0f;
                } else {
                    // Bicubic pairs alternate -1.5 and -0.5 texels in x. Rows step p / 2 from 0 to
                    // 3, which gives -1.5 to +1.5 texels in y.
                    v[k].Uv[p][0] = u + (p % 2 == 0 ? -1.5f : -0.5f) / tw;
                    v[k].Uv[p][1] = w + (static_cast<float>(p / 2) - 1.5f) / th;
                }
            }
        }
        std::vector<float> r;
        // Register 0 holds the source size and the step: one texel for Lanczos, two for Bicubic.
        FilterShaderTesting::Put(r, 0, tw, th, lanczos ? 1.0f / tw : 2.0f / tw, 0.0f);
        FilterShaderTesting::Pass pass;
        pass.Shader = lanczos ? "Lanczos3.pso" : "Bicubic.pso";
        ID3D11PixelShader* shader = Shader(pass);
        ASSERT_NE(shader, nullptr);
        DrawPass(shader, source, RECT{0, 0, 8, 6}, dest, RECT{0, 0, 20, 9}, r, false, nullptr, v);
        D3D11Obj_ReleasePixelShader(shader);
        // Every pixel of the 20x9 result must be within 1 level per channel of the flat source
        // colour.
        for (std::uint32_t p : dest.Read()) ASSERT_LE(TestSupport::MaxChannelDistance(p, colour), 1) << std::hex << p;
    }
}

// FloatColorScale scales each channel by the first four values and adds the last four.
TEST_F(D3D11FilterShaders, FloatColorScaleScalesAndAdds) {
    Target source(2, 2, std::vector<std::uint32_t>(4, 0xFF804020u).data()), dest(2, 2, nullptr);
    FilterShaderTesting::Pass pass;
    pass.Shader = "FloatColorScale.pso";
    ID3D11PixelShader* shader = Shader(pass);
    ASSERT_NE(shader, nullptr);
    std::vector<float> r;
    // Register 0 holds the per-channel scale in red, green, blue, alpha order, and register 1
    // holds the amounts added, in 0..1 units where 0.5 is about 128 levels.
    FilterShaderTesting::Put(r, 0, 0.5f, 2.0f, 1.0f, 1.0f);
    FilterShaderTesting::Put(r, 1, 0.0f, 0.0f, 0.5f, -0.5f);
    DrawPass(shader, source, RECT{0, 0, 2, 2}, dest, RECT{0, 0, 2, 2}, r, false, nullptr);
    D3D11Obj_ReleasePixelShader(shader);
    // red 0x80 / 2, green 0x40 x 2, blue 0x20 + 0.5, alpha 1 - 0.5.
    EXPECT_LE(TestSupport::MaxChannelDistance(dest.Read()[0], FilterShaderTesting::Argb(128, 64, 128, 32 + 128)), 1)
        << std::hex << dest.Read()[0];
}

}  // namespace
