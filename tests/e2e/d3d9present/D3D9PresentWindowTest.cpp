// End-to-end: a Direct3D 9 device on a real X11 window under xvfb-run presents a test pattern into a destination
// rectangle; the window, read back with xwd, shows the back buffer there and the recorded border colour around it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/gdi/Gdi32Dib.h"
#include "Platform/Win32/gdi/Gdi32Window.h"
#include "Platform/Win32/user/User32.h"
#include "tests/common/ImageFiles.h"
#include "tests/e2e/E2eSupport.h"

using namespace Win32;

namespace {

constexpr int kBackWidth = 64, kBackHeight = 48;
constexpr RECT kDest{20, 30, 20 + kBackWidth, 30 + kBackHeight};
constexpr std::uint32_t kBorder = 0x3366CC;  // 0xRRGGBB

std::uint32_t Pattern(int x, int y) {
    return static_cast<std::uint32_t>(x * 4) << 16 | static_cast<std::uint32_t>(y * 5) << 8 |
           static_cast<std::uint32_t>((x ^ y) * 3 & 0xFF);
}

// The window's dump against the expected picture; "" when equal.
std::string CompareWindow() {
    if (std::system("xwd -silent -name D3D9PresentProbe > present.xwd 2>/dev/null") != 0) return "xwd failed";
    TestSupport::XwdDump dump;
    if (!TestSupport::ReadXwd("present.xwd", &dump)) return "unreadable dump";
    if (dump.width != 160 || dump.height != 120)
        return "window " + std::to_string(dump.width) + "x" + std::to_string(dump.height);
    for (int y = 0; y < dump.height; ++y)
        for (int x = 0; x < dump.width; ++x) {
            const bool inside = x >= kDest.left && x < kDest.right && y >= kDest.top && y < kDest.bottom;
            const std::uint32_t want = inside ? Pattern(x - kDest.left, y - kDest.top) : kBorder;
            if ((dump.at(x, y) & 0xFFFFFF) != want)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
        }
    return "";
}

// The inner run, started by D3D9PresentWindow under its own X server.
TEST(D3D9PresentProbe, TheWindowShowsTheBackBufferInTheDestinationRectangle) {
    if (std::getenv("RAZOD_D3D9_PRESENT_PROBE") == nullptr) GTEST_SKIP() << "runs inside D3D9PresentWindow's X server";
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcW;
    c.lpszClassName = u"D3D9PresentProbeClass";
    ASSERT_NE(RegisterClassExW(&c), 0);
    HWND window = CreateWindowExW(0, u"D3D9PresentProbeClass", u"D3D9PresentProbe", WS_POPUP | WS_VISIBLE, 10, 10,
                                  160, 120, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = kBackWidth;
    p.BackBufferHeight = kBackHeight;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.Windowed = TRUE;
    p.hDeviceWindow = window;
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &p, &device), D3D_OK) << "no GL on the X server";
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(back->LockRect(&locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < kBackHeight; ++y)
        for (int x = 0; x < kBackWidth; ++x)
            static_cast<std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = 0xFF000000u | Pattern(x, y);
    ASSERT_EQ(back->UnlockRect(), D3D_OK);
    back->Release();

    // The border colour comes from a fill through the window's device context, as the back end paints it.
    ASSERT_EQ(device->Present(nullptr, &kDest, window, nullptr), D3D_OK);
    HDC dc = GetDC(window);
    HGDIOBJ brush = CreateSolidBrush(0x00CC6633);  // 0x00BBGGRR
    const RECT top{0, 0, 160, kDest.top};
    EXPECT_EQ(FillRect(dc, &top, static_cast<HBRUSH>(brush)), 1);
    DeleteObject(brush);
    ReleaseDC(window, dc);

    // Present until the X server shows the frame (mapping a window takes a while on a loaded machine).
    std::string difference = "not compared";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        ASSERT_EQ(device->Present(nullptr, &kDest, window, nullptr), D3D_OK);
        difference = CompareWindow();
        if (difference.empty()) break;
    }
    EXPECT_EQ(difference, "");
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
    DestroyWindow(window);
}

TEST(D3D9PresentWindow, ADevicePresentsIntoARealWindow) {
    if (!e2e::HaveTool("xvfb-run") || !e2e::HaveTool("xauth") || !e2e::HaveTool("xwd"))
        GTEST_SKIP() << "xvfb-run, xauth or xwd is missing";
    int status = 0;
    const std::string text =
        e2e::RunProbeUnderXvfb("RAZOD_D3D9_PRESENT_PROBE", "D3D9PresentProbe.*", "1024x768x24", status, "window");
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

}  // namespace
