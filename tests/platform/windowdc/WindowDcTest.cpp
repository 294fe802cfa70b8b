// Tests of window device contexts (DIB calls, PatBlt, stock objects) and of the display stand-ins on SDL's
// dummy video driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/user/DisplaySettings.h"
#include "Platform/Win32/gdi/Gdi32Stretch.h"
#include "Platform/Win32/gdi/Gdi32Window.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/user/User32.h"
#include "tests/common/PrivateRuntimeFolder.h"

using namespace Win32;

namespace {

// Runs TestSupport::UsePrivateRuntimeFolder at static initialisation, before any test body in this
// program.
const bool g_privateRuntimeFolder = TestSupport::UsePrivateRuntimeFolder();

LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// A 64 by 48 popup, not made visible. The class is registered once per process, and the call
// answers null if registration failed.
HWND MakeWindow() {
    static bool registered = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = Proc;
        c.lpszClassName = u"WindowDcTestClass";
        return RegisterClassExW(&c) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, u"WindowDcTestClass", u"dc", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
}

// A 40-byte header with no masks. Callers using BI_BITFIELDS copy the masks into bmiColors
// themselves.
BITMAPINFO Header(int width, int height, int bits, DWORD compression) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bits);
    info.bmiHeader.biCompression = compression;
    return info;
}

TEST(WindowDc, DibCallsAndPatBltDrawIntoTheWindow) {
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    // While the context is held, it maps back to the window that gave it.
    EXPECT_EQ(Sdl::WindowOfDc(dc), window);
    std::vector<std::uint32_t> pixels(32 * 24, 0x00FF8040);
    BITMAPINFO info = Header(32, -24, 32, BI_BITFIELDS);
    const std::uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
    std::memcpy(info.bmiColors, masks, sizeof masks);
    // SetDIBitsToDevice answers the number of scan lines set: here all 24 rows of the top-down
    // DIB.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 32, 24, 0, 0, 0, 24, pixels.data(), &info, DIB_RGB_COLORS), 24);
    // Stretching 32 by 24 to 64 by 48 answers the destination height, 48.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 64, 48, 0, 0, 32, 24, pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY), 48);
    // Bottom-up rows, 16 and 24 bits.
    BITMAPINFO up = Header(32, 24, 16, BI_RGB);
    std::vector<std::uint16_t> rows16(32 * 24, 0x7C00);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 32, 24, 0, 0, 0, 24, rows16.data(), &up, DIB_RGB_COLORS), 24);
    BITMAPINFO rgb = Header(10, 3, 24, BI_RGB);
    // 24-bit rows are padded to 4 bytes: 10 pixels take 30 bytes, padded to 32. Three rows
    // therefore need 96 bytes, which 32 * 3 supplies.
    std::vector<std::uint8_t> rows24(32 * 3, 0x80);
    EXPECT_EQ(SetDIBitsToDevice(dc, 5, 5, 10, 3, 0, 0, 0, 3, rows24.data(), &rgb, DIB_RGB_COLORS), 3);
    // A source rectangle outside the DIB and unsupported kinds draw nothing.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 64, 48, 0, 0, 33, 24, pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY), 0);
    BITMAPINFO palette = Header(8, 8, 8, BI_RGB);
    std::vector<std::uint8_t> indices(64, 1);
    // An 8-bit DIB that needs a palette is not drawn, and the call answers 0.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 8, 8, 0, 0, 0, 8, indices.data(), &palette, DIB_RGB_COLORS), 0);
    EXPECT_TRUE(PatBlt(dc, 0, 0, 64, 48, BLACKNESS));
    // A negative width and height are accepted.
    EXPECT_TRUE(PatBlt(dc, 10, 10, -5, -5, WHITENESS));
    // SRCCOPY needs a source, which PatBlt has none of, so it is refused.
    EXPECT_FALSE(PatBlt(dc, 0, 0, 64, 48, SRCCOPY));
    // PATCOPY with the selected stock brush (white at first); other objects are not brushes here.
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_BRUSH)), GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(PatBlt(dc, 0, 0, 64, 48, PATCOPY));
    // PATCOPY still succeeds with NULL_BRUSH selected.
    EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_BRUSH)), GetStockObject(BLACK_BRUSH));
    EXPECT_TRUE(PatBlt(dc, 0, 0, 64, 48, PATCOPY));
    int notABrush = 0;
    // An object that is no stock brush is refused with null.
    EXPECT_EQ(SelectObject(dc, &notABrush), nullptr);
    EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
    // A stock index that does not exist answers null.
    EXPECT_EQ(GetStockObject(99), nullptr);
    // ReleaseDC answers 1 for the context it released.
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    // A released context is no window's any more.
    EXPECT_EQ(Sdl::WindowOfDc(dc), nullptr);
    EXPECT_TRUE(DestroyWindow(window));
}

// A window whose paint draws into its canvas and then destroys the window, which releases that canvas from
// inside the paint: the registry and canvas locks are taken in one order on every path, so ThreadSanitizer sees
// no inversion, and the destroyed window's canvas is gone with it.
int g_paints = 0;
// Every other message goes to DefWindowProcW. On WM_PAINT it counts the paint, draws a 16 by 16
// block and a white block beside it, ends the paint, and then destroys its own window while still
// inside the procedure.
LRESULT DrawThenCloseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
    ++g_paints;
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    std::vector<std::uint32_t> pixels(16 * 16, 0x00336699);
    BITMAPINFO info = Header(16, -16, 32, BI_RGB);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 16, 16, 0, 0, 0, 16, pixels.data(), &info, DIB_RGB_COLORS), 16);
    EXPECT_TRUE(PatBlt(dc, 16, 0, 16, 16, WHITENESS));
    EndPaint(window, &paint);
    EXPECT_TRUE(DestroyWindow(window));
    return 0;
}

TEST(WindowDc, APaintThatDestroysItsWindowReleasesTheCanvasInside) {
    static const bool registered = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DrawThenCloseProc;
        c.lpszClassName = u"WindowDcPaintCloseClass";
        return RegisterClassExW(&c) != 0;
    }();
    ASSERT_TRUE(registered);
    // Three rounds repeat the destroy-inside-paint path on fresh windows of one class.
    for (int round = 0; round < 3; ++round) {
        HWND window = CreateWindowExW(0, u"WindowDcPaintCloseClass", u"paint", WS_POPUP | WS_VISIBLE, 0, 0, 32, 16,
                                      nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        const int before = g_paints;
        // The whole client area is marked for painting. By the time UpdateWindow returns, the
        // paint has run exactly once and the window is gone.
        InvalidateRect(window, nullptr, FALSE);
        EXPECT_TRUE(UpdateWindow(window));
        EXPECT_EQ(g_paints, before + 1);
        EXPECT_FALSE(IsWindow(window));
        // Drawing through a context of the gone window finds no canvas.
        EXPECT_FALSE(Sdl::CanvasFill(window, 0, 0, 4, 4, 0));
    }
}

TEST(DisplayStandIns, DevicesModesContextsAndHeap) {
    HWND window = MakeWindow();  // starts video
    ASSERT_NE(window, nullptr);
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &device, 0));
    // The single device is named \\.\DISPLAY1 and flagged as primary; index 99 is past the last
    // device.
    EXPECT_EQ(std::u16string(device.DeviceName), u"\\\\.\\DISPLAY1");
    EXPECT_TRUE(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 99, &device, 0));
    DEVMODEW mode{};
    // ENUM_CURRENT_SETTINGS answers the current mode and index 0 the first listed mode. A display
    // number that does not exist, or a name not of the \\.\DISPLAYn form, is refused.
    ASSERT_TRUE(EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_GT(mode.dmPelsWidth, 0u);
    ASSERT_TRUE(EnumDisplaySettingsW(device.DeviceName, 0, &mode));
    EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY99", 0, &mode));
    EXPECT_FALSE(EnumDisplaySettingsW(u"DISPLAYX", 0, &mode));

    // A display context opens for the device name the enumeration gave. \\.\DISPLAY0 is not one of
    // the devices, so that context is refused.
    HDC display = CreateDCW(u"DISPLAY", device.DeviceName, nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    // The desktop's horizontal resolution equals the device's HORZRES.
    EXPECT_EQ(GetDeviceCaps(display, DESKTOPHORZRES), GetDeviceCaps(display, HORZRES));
    EXPECT_GT(GetDeviceCaps(display, VREFRESH), 0);
    EXPECT_EQ(CreateDCW(u"DISPLAY", u"\\\\.\\DISPLAY0", nullptr, nullptr), nullptr);
    EXPECT_TRUE(DeleteDC(display));

    DEVMODEA wanted{};
    wanted.dmSize = sizeof wanted;
    wanted.dmPelsWidth = 12345;
    wanted.dmFields = DM_PELSWIDTH;
    // A width that no listed mode has is refused with DISP_CHANGE_BADMODE. A null mode asks for
    // the normal settings back, and that succeeds.
    EXPECT_EQ(ChangeDisplaySettingsA(&wanted, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);

    OSVERSIONINFOA version{};
    EXPECT_FALSE(GetVersionExA(&version));  // the size must be set
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    // The version reported is of the NT platform.
    EXPECT_EQ(version.dwPlatformId, VER_PLATFORM_WIN32_NT);

    // HEAP_ZERO_MEMORY gives a block of all zero bytes, and HeapFree takes it back. A null heap
    // handle answers null instead of a block.
    auto* block = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
    EXPECT_EQ(HeapAlloc(nullptr, 0, 8), nullptr);
    DestroyWindow(window);
}

}  // namespace
