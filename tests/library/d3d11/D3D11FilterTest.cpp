// Graph filter passes on Direct3D 11 with the library started on the offscreen stand-in and a filter archive of
// small marker shaders made here: where each pass draws, the assembly of a graph cut from a larger image, the
// work textures and shaders made again after they are gone, and a missing shader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphFilterHardware.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/DxUseCLibOgg.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/FilterPassTesting.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MovieFramePaths.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tests/library/d3d11/D3D11TestSupport.h"
#include "tools/archive/ArchiveWriter.h"

namespace {

using namespace RaZod;
using namespace FilterPassTesting;

// The filter-pass declarations of this back end's pixel shaders.
constexpr const char* kDeclarations =
    "in vec2 vTransfer0;\nuniform sampler2D Texture0;\n"
    "layout(std140) uniform PSConstants3 { vec4 c[80]; };\n"
    "layout(location = 0) out vec4 Target0;\n";

class D3D11Filter : public ::testing::Test {
protected:
    // builtIn: the program's own filter shaders instead of the marker archive.
    void Start(bool withInvert = true, bool builtIn = false) {
        // A pack text is decoded in place, and a back end knows a text by its address: every start gets a new
        // text that stays alive, so no start meets a decoded text again or a new text at a freed text's address.
        static std::deque<std::vector<char>> texts;
        texts.push_back(FilterArchiveText(kDeclarations, withInvert));
        std::vector<char>& archive = texts.back();
        Graphics_D3D11_ShaderCode_UsePacks(nullptr, nullptr, builtIn ? nullptr : archive.data(), nullptr, nullptr);
        TestSupport::UsePrivateRuntimeFolder();
        setenv("RAZOD_JOYPADS", "virtual", 1);
        TestSupport::ClearCapturedLog();
        Win32::Stub_SetDebugOutputHook(TestSupport::CaptureLog);
        D3D11TestSupport::ResetBackEnd();
        ReleaseDisplayInformation();
        GraphicsSys = GraphicsSystemState{};
        GraphicsSys.ColorBitDepth = 32;
        Graphics_D3D11_FillBackEndEntry(&GraphicsBackEnds[2]);
        ChangeWindowMode(1);
        ASSERT_EQ(SelectGraphicsApi(3), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
        m_started = true;
        ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D11);
        GraphFilter_SetHardwarePasses(1);
        ASSERT_EQ(GraphFilter_UsesHardware(), 1);
    }
    void TearDown() override {
        GraphFilter_SetHardwarePasses(1);
        if (m_started) {
            EXPECT_EQ(TerminateLibrary(), 0);
            System_ClearEndRequest();
        }
        Win32::Stub_SetDebugOutputHook(nullptr);
        Graphics_D3D11_ShaderCode_UsePacks(nullptr, nullptr, nullptr, nullptr, nullptr);
        D3D11TestSupport::ResetBackEnd();
    }

    bool m_started = false;
};

TEST_F(D3D11Filter, AGaussPassesThroughTheWorkSlotsUnlessTheGraphCanBeDrawnInto) {
    Start();
    struct Case {
        bool drawable;
        std::uint32_t slot0Red, slot1Red;  // 0x20 untouched
    };
    // Pass 0 always lands in slot 0 (the source is being read); pass 1 lands in slot 1 and is copied back for a
    // plain graph, and goes straight into a drawable graph, leaving slot 1 alone.
    for (const Case& c : {Case{false, 0x60, 0xA0}, Case{true, 0x60, 0x20}}) {
        SCOPED_TRACE(c.drawable ? "drawable" : "plain");
        const int g = Graph(16, 16, c.drawable, kRed);
        const int slot0 = Graphics_D3D11_Filter_GetWorkTexture(0, 16, 16, 0);
        const int slot1 = Graphics_D3D11_Filter_GetWorkTexture(0, 16, 16, 1);
        ASSERT_GE(slot0, 0);
        ASSERT_GE(slot1, 0);
        for (int slot : {slot0, slot1}) FillGraphColor(slot, 0x20, 0, 0, 255);
        ASSERT_EQ(ApplyGraphFilter(g, GraphFilterKind::Gauss, 8, 100), 0);
        EXPECT_EQ(Red(Pixels(g)[5 * 16 + 5]), 0xA0u) << "two passes reached the graph";
        EXPECT_EQ(Red(Pixels(slot0)[5 * 16 + 5]), c.slot0Red);
        EXPECT_EQ(Red(Pixels(slot1)[5 * 16 + 5]), c.slot1Red);
        ReleaseGraphHandle(g);
    }
    // A rectangle shorter than the work texture: the rows below it repeat its last row as the horizontal pass
    // made it, so the vertical pass reads an edge that stays put.
    const int g = Graph(16, 16, false, kRed);
    const int slot0 = Graphics_D3D11_Filter_GetWorkTexture(0, 16, 16, 0);
    FillGraphColor(slot0, 0x20, 0, 0, 255);
    ASSERT_EQ(ApplyGraphFilterRectBlt(g, g, 0, 0, 16, 12, 0, 0, GraphFilterKind::Gauss, 8, 100), 0);
    EXPECT_EQ(Red(Pixels(slot0)[14 * 16 + 5]), 0x60u);
    EXPECT_EQ(Red(Pixels(g)[11 * 16 + 5]), 0xA0u);
    EXPECT_EQ(Red(Pixels(g)[14 * 16 + 5]), 0x20u) << "below the rectangle the graph keeps its pixels";
}

TEST_F(D3D11Filter, AGraphCutFromALargerImageIsAssembledAndNeverSamplesOutsideItself) {
    Start();
    // Red on the left half, blue on the right; the cut is the red square that touches the blue half.
    const int big = Graph(32, 16, false, kRed, kBlue);
    const int cut = CreateGraphFromRegion(8, 0, 8, 8, big);
    ASSERT_GE(cut, 0);
    ASSERT_EQ(ApplyGraphFilter(cut, GraphFilterKind::Mono, 0, 0), 0);
    for (std::uint32_t p : Pixels(cut)) ASSERT_EQ(p & 0xFFFFFF, kRed & 0xFFFFFF);
    // The filter wrote into the cut's place only: the blue half is as it was.
    const std::vector<std::uint32_t> all = Pixels(big);
    EXPECT_EQ(all[0 * 32 + 16] & 0xFFFFFF, kBlue & 0xFFFFFF);
    EXPECT_EQ(all[0 * 32 + 15] & 0xFFFFFF, kRed & 0xFFFFFF);
}

TEST_F(D3D11Filter, WorkTexturesAndShadersAreMadeAgainAfterTheyAreGone) {
    Start();
    int g = Graph(8, 8, false, 0xFF102030u);
    ASSERT_EQ(ApplyGraphFilter(g, GraphFilterKind::Invert), 0);
    EXPECT_EQ(Pixels(g)[0] & 0xFFFFFF, 0xEFDFCFu);
    const int before = Graphics_D3D11_Filter_GetWorkTexture(0, 8, 8, 1);
    ASSERT_GE(before, 0);

    // Every graph goes, the work textures with them.
    DeleteAllGraphsAndShadowMaps();
    EXPECT_FALSE(IsValidGraphHandle(before));
    g = Graph(8, 8, false, 0xFF102030u);
    ASSERT_EQ(ApplyGraphFilter(g, GraphFilterKind::Invert), 0);
    EXPECT_EQ(Pixels(g)[0] & 0xFFFFFF, 0xEFDFCFu);
    EXPECT_TRUE(IsValidGraphHandle(Graphics_D3D11_Filter_GetWorkTexture(0, 8, 8, 1)));

    // A new device: the filter shaders are made again on it.
    ASSERT_EQ(Graphics_D3D11_RebuildGraphicsSystem(1, 320, 240, 32, 60), 0);
    EXPECT_EQ(GraphFilter_ShaderEntry(23), -1);
    const std::uint32_t kept = Pixels(g)[0] & 0xFFFFFF;
    ASSERT_EQ(ApplyGraphFilter(g, GraphFilterKind::Invert), 0);
    EXPECT_EQ(Pixels(g)[0] & 0xFFFFFF, ~kept & 0xFFFFFF);
    EXPECT_GE(GraphFilter_ShaderEntry(23), 0);
}

TEST_F(D3D11Filter, AShaderMissingFromTheArchiveIsLoggedAndTheKindDoesNothing) {
    Start(false);
    const int g = Graph(8, 8, false, 0xFF102030u);
    EXPECT_EQ(ApplyGraphFilter(g, GraphFilterKind::Invert), 0);
    EXPECT_EQ(Pixels(g)[3] & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(TestSupport::CountInLog(u"フィルター用シェーダーの作成に失敗しました Invert.pso"), 1);
    // The entry stays empty, so the next call tries (and logs) again.
    EXPECT_EQ(ApplyGraphFilter(g, GraphFilterKind::Invert), 0);
    EXPECT_EQ(TestSupport::CountInLog(u"フィルター用シェーダーの作成に失敗しました Invert.pso"), 2);
}

// With the program's own shaders each pass reaches the same pixels as the software form of its kind.
TEST_F(D3D11Filter, TheBuiltInShadersDrawEachKindAsItsSoftwareFormDoes) {
    Start(true, true);
    using K = GraphFilterKind;
    std::vector<PassCase> cases = BuiltInPassCases();
    cases.push_back({"YUV with a UV graph", [](int g, int o) { return ApplyGraphFilter(g, K::YuvToRgbWithUv, o); }});
    cases.push_back({"YUV into a drawable graph", [](int g, int o) {
                         const int d = CreateDrawableGraph(24, 20, 0);
                         const int r = ApplyGraphFilterBlt(g, d, K::YuvToRgbWithUv, o);
                         ApplyGraphFilterBlt(d, g, K::Invert);
                         ReleaseGraphHandle(d);
                         return r;
                     }});
    ExpectPassesAsSoftware(cases);
}

// The YUV filter's software form for one pixel, as 0xAARRGGBB.
std::uint32_t YuvPixel(int y, int u, int v) {
    auto channel = [](int value) { return value < 0 ? 0 : value > (255 << 15) ? 255 : value >> 15; };
    const int luma = y << 15, cu = u - 128, cv = v - 128;
    return 0xFF000000u | static_cast<std::uint32_t>(channel(luma + 45940 * cv)) << 16 |
           static_cast<std::uint32_t>(channel(luma - 11272 * cu - 23396 * cv)) << 8 |
           static_cast<std::uint32_t>(channel(luma + 58064 * cu));
}

int MaxDistance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>(a >> shift & 255) - static_cast<int>(b >> shift & 255)));
    return worst;
}

// A movie's planes as the decoders make them: a one-channel luma graph and a two-channel UV graph of half the
// size each way (one UV pair for each 2 x 2 block). Both forms reach the filter's colours, also when the luma
// graph is larger than one texture (its tiles are put together in a colour work texture first).
TEST_F(D3D11Filter, PlaneGraphsConvertOnTheDeviceAsTheSoftwareFormDoes) {
    Start(true, true);
    constexpr int kW = 10, kH = 6;
    std::uint8_t y[kW * kH], uv[(kW / 2) * 2 * (kH / 2)];
    for (int k = 0; k < kW * kH; ++k) y[k] = static_cast<std::uint8_t>((k * 41 + 7) % 256);
    for (int k = 0; k < (kW / 2) * (kH / 2); ++k) {
        uv[2 * k] = static_cast<std::uint8_t>((k * 67 + 20) % 256);
        uv[2 * k + 1] = static_cast<std::uint8_t>(255 - (k * 29) % 256);
    }
    // Software then device with the luma graph in one texture; the device with it in textures of at most 8 x 8.
    struct Run {
        int Hardware, LumaTexture;
    };
    for (const Run run : {Run{0, 0}, Run{1, 0}, Run{1, 8}}) {
        const int hardware = run.Hardware, lumaTexture = run.LumaTexture;
        SCOPED_TRACE(std::string(hardware ? "device" : "software") + (lumaTexture ? ", luma in tiles" : ""));
        int yGraph = -1, uvGraph = -1;
        const int deviceLargest = GraphicsSys.MaxTextureSize;
        if (lumaTexture != 0) GraphicsSys.MaxTextureSize = lumaTexture;
        ASSERT_EQ(Movie_MakePlaneGraph(yGraph, 1, kW, kH, 0), 0);
        GraphicsSys.MaxTextureSize = deviceLargest;
        ASSERT_EQ(GetGraphRecord(yGraph)->Draw.Hard.Count, lumaTexture ? 2 : 1);
        ASSERT_EQ(Movie_MakePlaneGraph(uvGraph, 2, kW / 2, kH / 2, 0), 0);
        Movie_TransferPlane(yGraph, 1, kW, kH, kW, y, 0);
        Movie_TransferPlane(uvGraph, 2, kW / 2, kH / 2, kW, uv, 0);
        GraphFilter_SetHardwarePasses(hardware);
        const int dest = CreateDrawableGraph(kW, kH, 0);
        ASSERT_EQ(ApplyGraphFilterBlt(yGraph, dest, GraphFilterKind::YuvToRgbWithUv, uvGraph), 0);
        const std::vector<std::uint32_t> shown = Pixels(dest);
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(kW * kH));
        for (int py = 0; py < kH; ++py)
            for (int px = 0; px < kW; ++px) {
                const std::uint8_t* pair = &uv[(py / 2) * kW + (px / 2) * 2];
                const std::uint32_t want = YuvPixel(y[py * kW + px], pair[0], pair[1]);
                ASSERT_LE(MaxDistance(shown[py * kW + px] | 0xFF000000u, want), 2)
                    << px << "," << py << std::hex << " shown " << shown[py * kW + px] << " want " << want;
            }
        ReleaseGraphHandle(dest);
        ReleaseGraphHandle(uvGraph);
        ReleaseGraphHandle(yGraph);
    }
    EXPECT_GE(GraphFilter_ShaderEntry(40), 0) << "the device pass ran";
}

// A movie frame looks the same converted by the YUV filter on the device as converted by the decoder, for a
// Theora clip and for an MP4 clip of the media reader.
TEST_F(D3D11Filter, AMovieFrameLooksTheSameConvertedOnTheDeviceOrByTheDecoder) {
    Start(true, true);
    ExpectMovieFramesAlikeOnDeviceAndDecoder();
}

// A multisampled graph is drawn into its samples: a filter reads it, and a filter's result in it is drawn, only
// once resolved into its texture.
TEST_F(D3D11Filter, AMultisampledGraphIsResolvedAroundAFilterPass) {
    Start(true, true);
    auto multisampled = [] {
        GraphCreateParams params;
        InitGraphCreateParams(&params);
        params.DrawTarget = params.DrawTargetAlpha = 1;
        params.MultiSampleCount = 4;
        params.DrawTargetDepthBuffer = 0;
        const int g = CreateEmptyGraphWithParams(&params, 16, 16, 0, 0, 0, 0, 0);
        EXPECT_EQ(IsGraphMultiSampled(g), 1);
        return g;
    };
    const int samples = multisampled(), into = multisampled();
    const int plain = Graph(16, 16, false, 0xFF000000u);
    ASSERT_EQ(FillGraphColor(samples, 0x10, 0x80, 0xF0, 255), 0);
    ASSERT_EQ(ApplyGraphFilterBlt(samples, plain, GraphFilterKind::Invert), 0);
    EXPECT_EQ(Pixels(plain)[5 * 16 + 5] & 0xFFFFFF, 0xEF7F0Fu) << "the filled samples were read";

    // The pass into a multisampled graph reaches the texture that drawing it reads.
    ASSERT_EQ(ApplyGraphFilterBlt(plain, into, GraphFilterKind::Invert), 0);
    const int target = CreateDrawableGraph(16, 16, 1);
    ASSERT_EQ(SetDrawTarget(target), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, into, 0), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    EXPECT_EQ(Pixels(target)[5 * 16 + 5] & 0xFFFFFF, 0x1080F0u);
}

}  // namespace
