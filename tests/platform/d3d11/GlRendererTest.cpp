// Tests of the GL core's judgement of its renderer: which GL_RENDERER texts name a software rasteriser, and a
// context on one given back, so that the Direct3D 11 stand-in finds no adapter and makes no device.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Win32/d3d11/D3D11.h"
#include "Platform/Win32/gl/GlCore.h"

using namespace Win32;

namespace {

TEST(GlRenderer, SoftwareRasterisersAreToldFromHardwareByTheirRendererText) {
    struct Case {
        const char* Renderer;
        bool Software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", true},
        {"Gallium 0.4 on softpipe", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa X11 swrast", true},
        {"SWR (LLVM 6.0, 256 bits)", true},
        {"Google SwiftShader", true},
        {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
        {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
        {"zink (lavapipe)", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"GDI Generic", true},
        {"Apple Software Renderer", true},
        {"LLVMPIPE (LLVM 16.0.0, 256 BITS)", true},
        // Hardware, some of it built on LLVM as well.
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"D3D12 (NVIDIA GeForce RTX 3070)", false},
        {"virgl (Intel(R) UHD Graphics 630 (CFL GT2))", false},
        {"SVGA3D; build: RELEASE;  LLVM;", false},
        {"Swrve Graphics", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gl::IsSoftwareRasteriser(c.Renderer), c.Software) << (c.Renderer != nullptr ? c.Renderer : "(null)");
}

// The offscreen context judged as an unset RAZOD_GL judges a window's: on a software rasteriser the context is
// given back with one line naming it, no adapter is listed, device creation fails and no later call makes a
// context, until the judgement ends.
TEST(GlRenderer, ASoftwareRasteriserGivenBackLeavesNoAdapterAndNoDevice) {
    ASSERT_EQ(Gl::RequestedMode(), Gl::Mode::Offscreen) << "the tests run with RAZOD_GL=offscreen";
    const Gl::Functions* gl = Gl::Acquire(nullptr);
    ASSERT_NE(gl, nullptr);
    const std::string renderer = reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER));
    if (!Gl::IsSoftwareRasteriser(renderer.c_str())) GTEST_SKIP() << renderer << " draws on hardware";
    EXPECT_EQ(Gl::RefusedRenderer(), nullptr) << "offscreen keeps any rasteriser";

    // Whatever fails below, the next tests get an offscreen context judged as tests judge it.
    struct JudgeEnds {
        ~JudgeEnds() {
            Gl::Test_JudgeOffscreenRenderer(false);
            Gl::Release();
        }
    } judgeEnds;
    Gl::Release();
    Gl::Test_JudgeOffscreenRenderer(true);
    testing::internal::CaptureStderr();
    IDXGIFactory1* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)), S_OK);
    const std::string said = testing::internal::GetCapturedStderr();
    IDXGIAdapter* adapter = reinterpret_cast<IDXGIAdapter*>(0x1);
    EXPECT_EQ(factory->EnumAdapters(0, &adapter), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(adapter, nullptr);
    factory->Release();
    ASSERT_NE(Gl::RefusedRenderer(), nullptr);
    EXPECT_EQ(Gl::RefusedRenderer(), renderer);
    EXPECT_NE(said.find(renderer), std::string::npos) << said;
    EXPECT_NE(said.find("RAZOD_GL=window"), std::string::npos) << "the line names the setting that keeps it: " << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;

    ID3D11Device* device = nullptr;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                nullptr, nullptr),
              E_FAIL);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(Gl::Acquire(nullptr), nullptr);
    EXPECT_EQ(Gl::Current(), nullptr);

    // Judged as tests judge, the next call makes a context on the same rasteriser again.
    Gl::Test_JudgeOffscreenRenderer(false);
    Gl::Release();
    EXPECT_EQ(Gl::RefusedRenderer(), nullptr);
    EXPECT_NE(Gl::Acquire(nullptr), nullptr);
}

}  // namespace
