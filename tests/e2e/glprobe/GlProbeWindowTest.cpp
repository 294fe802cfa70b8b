// End-to-end: the GL core's rasteriser probe on a real X11 display under Xvfb (Mesa's software rasteriser): the
// display's renderer is read without a window (the text the window's own context gives), and a window made after
// the probe began waits for its answer and carries no GL when the answer is a software rasteriser; RAZOD_GL=window
// starts no probe and keeps GL on windows.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Platform/Win32/gl/GlCore.h"
#include "Platform/Win32/gl/GlCoreProbe.h"
#include "Platform/Win32/user/SdlVideo.h"
#include "Platform/Win32/user/User32.h"
#include "tests/common/PopupWindow.h"
#include "tests/e2e/E2eSupport.h"

using namespace Win32;

namespace {

constexpr const char* kProbeVariable = "RAZOD_GL_PROBE_PROBE";

bool CarriesGl(HWND window) {
    std::lock_guard<std::recursive_mutex> hold(Sdl::RegistryLock());
    return window != nullptr && window->Sdl != nullptr && (SDL_GetWindowFlags(window->Sdl) & SDL_WINDOW_OPENGL) != 0;
}

// The inner run, started by GlProbeWindow under its own X server with RAZOD_GL set to "".
TEST(GlProbeInXvfb, TheDisplaysRendererDecidesWhetherTheNextWindowCarriesGl) {
    if (std::getenv(kProbeVariable) == nullptr) GTEST_SKIP() << "runs inside GlProbeWindow's X server";
    ASSERT_TRUE(Sdl::EnsureVideo());
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    const std::optional<std::string> renderer = Gl::AskX11Renderer();
    ASSERT_TRUE(renderer.has_value()) << "GLX did not answer on the X server";
    const bool software = Gl::IsSoftwareRasteriser(renderer->c_str());

    struct Case {
        const char* Setting;  // RAZOD_GL
        bool GlKept;          // windows carry GL whatever the driver
    };
    for (const Case& c : {Case{"", false}, Case{"window", true}}) {
        SCOPED_TRACE(std::string("RAZOD_GL=") + c.Setting);
        Gl::Release();
        setenv("RAZOD_GL", c.Setting, 1);
        Gl::BeginRendererProbe();
        HWND window = TestSupport::MakePopupWindow(u"GlProbeInXvfb", 10, 10, 64, 48);
        ASSERT_NE(window, nullptr);
        const bool refused = !c.GlKept && software;
        EXPECT_EQ(CarriesGl(window), !refused) << *renderer;
        if (refused) {
            ASSERT_NE(Gl::RefusedRenderer(), nullptr);
            EXPECT_EQ(std::string(Gl::RefusedRenderer()), *renderer);
            EXPECT_EQ(Gl::Acquire(window->Sdl), nullptr) << "a context was made after the rasteriser was given back";
        } else {
            EXPECT_EQ(Gl::RefusedRenderer(), nullptr);
            const Gl::Functions* gl = Gl::Acquire(window->Sdl);
            ASSERT_NE(gl, nullptr);
            // The probe's answer is the text the window's own context gives.
            EXPECT_EQ(reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER)), *renderer);
        }
        Gl::Release();
        DestroyWindow(window);
    }
}

TEST(GlProbeWindow, TheProbeAnswersBeforeTheFirstWindowOnARealDisplay) {
    if (!e2e::HaveTool("xvfb-run") || !e2e::HaveTool("xauth")) GTEST_SKIP() << "xvfb-run or xauth is missing";
    int status = 0;
    const std::string text = e2e::RunProbeUnderXvfb(kProbeVariable, "GlProbeInXvfb.*", "640x480x24", status, "");
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

}  // namespace
