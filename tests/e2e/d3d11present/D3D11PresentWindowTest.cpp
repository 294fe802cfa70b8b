// End-to-end: the Direct3D 11 back end on a real X11 window under xvfb-run, with a window magnification of 2,
// presents its sub back buffer; the window, read back with xwd, shows it scaled into the destination rectangle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Output.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/user/User32.h"
#include "tests/common/ImageFiles.h"
#include "tests/common/PopupWindow.h"
#include "tests/e2e/E2eSupport.h"

using namespace RaZod;
using namespace Win32;

namespace {

constexpr int kScreenWidth = 80, kScreenHeight = 60;
constexpr int kClientWidth = kScreenWidth * 2, kClientHeight = kScreenHeight * 2;

// Red is x * 3, green y * 4 and blue the low byte of (x ^ y) * 3; over an 80 x 60 screen red peaks
// at 237 and green at 236, so neither spills into the next channel. For example, Pattern(1, 2)
// gives 0x030809.
std::uint32_t Pattern(int x, int y) {  // 0xRRGGBB
    return static_cast<std::uint32_t>(x * 3) << 16 | static_cast<std::uint32_t>(y * 4) << 8 |
           static_cast<std::uint32_t>((x ^ y) * 3 & 0xFF);
}

// The window's dump against the screen doubled; "" when equal.
std::string CompareWindow() {
    // xwd finds the window by its title; a nonzero exit, for example while the window is not yet
    // mapped, becomes a message so the present loop tries again.
    if (std::system("xwd -silent -name D3D11PresentProbe > present.xwd 2>/dev/null") != 0) return "xwd failed";
    TestSupport::XwdDump dump;
    if (!TestSupport::ReadXwd("present.xwd", &dump)) return "unreadable dump";
    if (dump.width != kClientWidth || dump.height != kClientHeight)
        return "window " + std::to_string(dump.width) + "x" + std::to_string(dump.height);
    // Nearest scaling by 2 means window pixel (5, 3) must equal screen pixel (2, 1); the top byte
    // of the dump is masked off before comparing.
    for (int y = 0; y < dump.height; ++y)
        for (int x = 0; x < dump.width; ++x)
            if ((dump.at(x, y) & 0xFFFFFF) != Pattern(x / 2, y / 2))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
    return "";
}

// The inner run, started by D3D11PresentWindow under its own X server.
TEST(D3D11PresentProbe, TheSubBackBufferIsShownDoubledInTheWindow) {
    // The environment variable is set only by the outer test, so a plain run of this probe is
    // skipped.
    if (std::getenv("RAZOD_D3D11_PRESENT_PROBE") == nullptr) GTEST_SKIP() << "runs inside D3D11PresentWindow's X server";
    HWND window = TestSupport::MakePopupWindow(u"D3D11PresentProbe", 10, 10, kClientWidth, kClientHeight);
    ASSERT_NE(window, nullptr);
    BaseImage_Initialize();
    WindowData.MainWindow = window;
    WindowData.WindowedFlag = 1;
    WindowData.ActiveFlag = 1;
    // Magnification 2 ties the 80 x 60 screen to the 160 x 120 client rectangle, so the whole
    // client area is the destination of the scaled present.
    WindowData.MagnificationX = WindowData.MagnificationY = 2.0;
    WindowData.ClientRect = RECT{0, 0, kClientWidth, kClientHeight};
    WindowData.WindowRect = RECT{10, 10, 10 + kClientWidth, 10 + kClientHeight};
    GraphicsSys.ScreenWidth = kScreenWidth;
    GraphicsSys.ScreenHeight = kScreenHeight;
    GraphicsSys.ColorBitDepth = 32;
    GraphicsSys.GraphicsApiType = GraphicsApi_D3D11;
    GraphicsSys.ScalingFilterMode = 1;  // nearest: each screen pixel becomes a 2 x 2 block
    // The device is started before the sub back buffer is made and filled; a failed start is
    // reported as a missing GL on the X server.
    ASSERT_EQ(Graphics_D3D11_StartUpEntry(), 0) << "no GL on the X server";
    ASSERT_EQ(Graphics_D3D11_EnsureSubBackBuffer(), 0);
    std::vector<std::uint32_t> screen(kScreenWidth * kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            // Red moves to the low byte and blue to bits 16 to 23, so on a little-endian machine
            // the bytes run R, G, B, A; for example, 0x030809 becomes 0xFF090803.
            const std::uint32_t p = Pattern(x, y);
            // R8G8B8A8 bytes.
            screen[static_cast<std::size_t>(y) * kScreenWidth + x] =
                0xFF000000u | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
        }
    const D3D11_BOX box{0, 0, 0, kScreenWidth, kScreenHeight, 1};
    // The box covers the whole 80 x 60 screen in one slice, with a row pitch of 80 * 4 = 320
    // bytes.
    D3D11Ctx_UpdateSubresource(D3D11SubBackBuffer.Texture, 0, &box, screen.data(), kScreenWidth * 4, 0);

    // Present (with the vertical-blank wait) until the X server shows the frame.
    std::string difference = "not compared";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        ASSERT_EQ(Graphics_D3D11_PresentFrame(), 0);
        difference = CompareWindow();
        if (difference.empty()) break;
    }
    EXPECT_EQ(difference, "");
    // The window's back buffer takes the 160-pixel client width, not the 80-pixel screen width.
    EXPECT_EQ(D3D11OutputWindows.Windows[0].BackBufferDesc.Width, static_cast<UINT>(kClientWidth));
    Graphics_D3D11_ShutDownDevice();
    DestroyWindow(window);
}

// Runs the probe under its own 1024x768x24 X server and passes only when the probe exits with 0
// and reports one passed test.
TEST(D3D11PresentWindow, TheBackEndPresentsIntoARealWindow) {
    if (!e2e::HaveTool("xvfb-run") || !e2e::HaveTool("xauth") || !e2e::HaveTool("xwd"))
        GTEST_SKIP() << "xvfb-run, xauth or xwd is missing";
    int status = 0;
    const std::string text =
        e2e::RunProbeUnderXvfb("RAZOD_D3D11_PRESENT_PROBE", "D3D11PresentProbe.*", "1024x768x24", status, "window");
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

}  // namespace
