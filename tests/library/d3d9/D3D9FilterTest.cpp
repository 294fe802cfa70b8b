// Graph filter passes on Direct3D 9 (shader model 2 forced on the stand-in) with the library started offscreen and
// a filter archive of small marker shaders made here: the passes of a Gauss, the draw state given back after a
// filter, and the two kinds this back end has no form of.
#include <gtest/gtest.h>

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
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/d3d9/D3D9ShaderCode.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/FilterPassTesting.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MovieFramePaths.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tools/archive/ArchiveWriter.h"

namespace {

using namespace RaZod;
using namespace FilterPassTesting;

// The filter-pass declarations of this back end's pixel shaders.
constexpr const char* kDeclarations = "#define vTransfer0 D3DTex[0].xy\n#define Texture0 s0\n#define Target0 oC0\n";

class D3D9Filter : public ::testing::Test {
protected:
    // builtIn: the program's own filter shaders instead of the marker archive.
    void Start(bool withInvert = true, bool builtIn = false) {
        // A pack text is decoded in place, and a back end knows a text by its address: every start gets a new
        // text that stays alive, so no start meets a decoded text again or a new text at a freed text's address.
        static std::deque<std::vector<char>> texts;
        texts.push_back(FilterArchiveText(kDeclarations, withInvert));
        std::vector<char>& archive = texts.back();
        Graphics_D3D9_ShaderCode_UseFilterPacks(nullptr, builtIn ? nullptr : archive.data());
        setenv("RAZOD_D3D9_SHADER_MODEL", "2", 1);
        TestSupport::UsePrivateRuntimeFolder();
        setenv("RAZOD_JOYPADS", "virtual", 1);
        TestSupport::ClearCapturedLog();
        Win32::Stub_SetDebugOutputHook(TestSupport::CaptureLog);
        Win32::D3D9Test_Reset();
        ReleaseDisplayInformation();
        GraphicsSys = GraphicsSystemState{};
        Graphics_D3D9_FillBackEndEntry(&GraphicsBackEnds[1]);
        ChangeWindowMode(1);
        ASSERT_EQ(SelectGraphicsApi(1), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
        m_started = true;
        ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D9);
        ASSERT_EQ(GraphicsSys.ShadersAvailable, 1);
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
        Graphics_D3D9_ShaderCode_UseFilterPacks(nullptr, nullptr);
        unsetenv("RAZOD_D3D9_SHADER_MODEL");
        D3D9DeviceInfo.ExRefused = 0;
        Win32::D3D9Test_Reset();
    }

    bool m_started = false;
};

TEST_F(D3D9Filter, AGaussRunsTwoPassesAndTheDrawStateComesBack) {
    Start();
    SetDrawingBlendMode(1, 128);
    SetTextureFilterMode(0);
    for (bool drawable : {false, true}) {
        SCOPED_TRACE(drawable ? "drawable" : "plain");
        const int g = Graph(16, 16, drawable, kRed);
        ASSERT_EQ(ApplyGraphFilter(g, GraphFilterKind::Gauss, 8, 100), 0);
        EXPECT_EQ(Red(Pixels(g)[5 * 16 + 5]), 0xA0u) << std::hex << Pixels(g)[5 * 16 + 5];
        ASSERT_EQ(ApplyGraphFilter(g, GraphFilterKind::Invert), 0);
        EXPECT_EQ(Red(Pixels(g)[5 * 16 + 5]), 0x5Fu);
    }
    int mode = 0, param = 0;
    GetDrawingBlendMode(&mode, &param);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(param, 128);
    EXPECT_EQ(DrawSettings.TextureFilterMode, 0);
    EXPECT_EQ(D3D9RenderState.PixelShaderUser, 0) << "the filter's shader is not left selected";
}

TEST_F(D3D9Filter, FloatColorScaleAndSsaoDoNothing) {
    Start();
    const int g = Graph(8, 8, false, 0xFF102030u);
    EXPECT_EQ(ApplyGraphFilter(g, GraphFilterKind::FloatColorScale, 0.5, 0.5, 0.5, 0.5, 0.0, 0.0, 0.0, 0.0), 0);
    EXPECT_EQ(ApplyGraphFilter(g, GraphFilterKind::Ssao, g, 1.0, 1.0, 1.0, 1.0, 0u, 1.0), 0);
    for (std::uint32_t p : Pixels(g)) ASSERT_EQ(p, 0xFF102030u);
    EXPECT_EQ(TestSupport::CountInLog(u"フィルター用シェーダーの作成に失敗しました"), 0);
}

// With the program's own shaders each pass reaches the same pixels as the software form of its kind.
TEST_F(D3D9Filter, TheBuiltInShadersDrawEachKindAsItsSoftwareFormDoes) {
    Start(true, true);
    ExpectPassesAsSoftware(BuiltInPassCases());
}

// A movie frame looks the same converted by the YUV filter on the device as converted by the decoder, for a
// Theora clip and for an MP4 clip of the media reader.
TEST_F(D3D9Filter, AMovieFrameLooksTheSameConvertedOnTheDeviceOrByTheDecoder) {
    Start(true, true);
    ExpectMovieFramesAlikeOnDeviceAndDecoder();
}

}  // namespace
