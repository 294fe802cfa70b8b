// The library's start when the GL core gives a software rasteriser back: Direct3D 11 finds no adapter, Direct3D 9
// no device, and the software renderer starts as it does when software rendering is asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/gl/GlCore.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tests/library/d3d11/D3D11TestSupport.h"

namespace {

using namespace RaZod;
namespace Gl = Win32::Gl;

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Starts the library with both Direct3D back ends present (`hardware` as Game.ini's default asks, else software
// rendering as SoftModeFlag asks); its log in `log`, the renderer it ended on in `api`; then ends it.
void StartAndEnd(bool hardware, std::string* log, int* api) {
    TestSupport::UsePrivateRuntimeFolder();
    setenv("RAZOD_JOYPADS", "virtual", 1);
    TestSupport::ClearCapturedLog();
    Win32::Stub_SetDebugOutputHook(TestSupport::CaptureLog);
    D3D11TestSupport::ResetBackEnd();
    Win32::D3D9Test_Reset();
    ReleaseDisplayInformation();
    GraphicsSys = GraphicsSystemState{};
    GraphicsSys.ColorBitDepth = 32;
    Graphics_D3D9_FillBackEndEntry(&GraphicsBackEnds[1]);
    Graphics_D3D11_FillBackEndEntry(&GraphicsBackEnds[2]);
    ChangeWindowMode(1);
    RequestHardwareRendering(hardware ? 1 : 0);
    if (!hardware) DisallowDirect3D11(0);
    ASSERT_EQ(InitializeLibrary(), 0);
    *api = GraphicsSys.GraphicsApiType;
    EXPECT_EQ(TerminateLibrary(), 0);
    System_ClearEndRequest();
    Win32::Stub_SetDebugOutputHook(nullptr);
    *log = Utf8(TestSupport::TheCapturedLog().Text);
    D3D11TestSupport::ResetBackEnd();
    Win32::D3D9Test_Reset();
}

// The log from the line that holds the last `fragment` on, without the times that open its lines.
std::string From(const std::string& log, const std::string& fragment) {
    const std::size_t at = log.rfind(fragment);
    if (at == std::string::npos) return "";
    const std::size_t lineStart = log.rfind('\n', at);
    std::string out;
    std::size_t line = lineStart == std::string::npos ? 0 : lineStart + 1;
    while (line < log.size()) {
        std::size_t end = log.find('\n', line);
        if (end == std::string::npos) end = log.size();
        std::size_t text = line;
        while (text < end && log[text] >= '0' && log[text] <= '9') ++text;
        text = text > line && text < end && log[text] == ':' ? text + 1 : line;
        out.append(log, text, end - text).push_back('\n');
        line = end + 1;
    }
    return out;
}

// In a program of its own: the test makes and gives back GL contexts and starts the library three ways, which
// other tests' shared state must not see. GL is offscreen for this test alone.
TEST(RendererFallback, ARasteriserGivenBackEndsOnTheSoftwareRendererWithTheLinesOfASoftwareStart) {
    setenv("RAZOD_GL", "offscreen", 1);
    struct GlEnds {
        ~GlEnds() {
            Gl::Release();
            unsetenv("RAZOD_GL");
        }
    } glEnds;
    const Gl::Functions* gl = Gl::Acquire(nullptr);
    ASSERT_NE(gl, nullptr);
    const std::string renderer = reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER));
    if (!Gl::IsSoftwareRasteriser(renderer.c_str())) GTEST_SKIP() << renderer << " draws on hardware";

    std::string softwareLog, fallbackLog;
    int softwareApi = -1, fallbackApi = -1;
    StartAndEnd(false, &softwareLog, &softwareApi);
    {
        struct JudgeEnds {
            ~JudgeEnds() {
                Gl::Test_JudgeOffscreenRenderer(false);
                Gl::Release();
            }
        } judgeEnds;
        Gl::Release();
        Gl::Test_JudgeOffscreenRenderer(true);
        testing::internal::CaptureStderr();
        StartAndEnd(true, &fallbackLog, &fallbackApi);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(renderer), std::string::npos) << said;
    }
    EXPECT_EQ(softwareApi, GraphicsApi_Software);
    EXPECT_EQ(fallbackApi, GraphicsApi_Software);
    // Direct3D 11 lists no adapter and stops at fetching one; Direct3D 9 makes no device.
    EXPECT_NE(fallbackLog.find("IDXGIAdapter を取得します.... 失敗"), std::string::npos) << fallbackLog;
    EXPECT_EQ(fallbackLog.find("Adapter No.0"), std::string::npos) << fallbackLog;
    EXPECT_EQ(fallbackLog.find("画面のフォーマットは"), std::string::npos) << "a device was made:\n" << fallbackLog;
    EXPECT_EQ(softwareLog.find("IDXGIAdapter"), std::string::npos) << softwareLog;
    // From the software renderer's start on (its vertical-blank object, made after Direct3D 9's was released),
    // both logs say the same.
    const std::string start = "DirectDraw オブジェクトの取得を行います";
    ASSERT_NE(From(softwareLog, start), "") << softwareLog;
    EXPECT_EQ(From(fallbackLog, start), From(softwareLog, start)) << "software start:\n" << softwareLog
                                                                   << "\nfallback:\n" << fallbackLog;
    EXPECT_NE(fallbackLog.find("Total size:0(0.000kb)  Alloc num:0"), std::string::npos) << "left allocated";
}

}  // namespace
