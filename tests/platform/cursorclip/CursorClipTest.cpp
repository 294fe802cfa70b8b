// Tests of the cursor confinement stand-ins over a window of ours.
#include <gtest/gtest.h>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/user/User32.h"
#include "tests/common/PrivateRuntimeFolder.h"

using namespace Win32;

namespace {

// Initialized statically, before any test runs, so every test uses a private runtime folder;
// nothing reads the value.
const bool g_privateRuntimeFolder = TestSupport::UsePrivateRuntimeFolder();

// The full primary screen from (0, 0). Once confinement is released, the tests expect
// GetClipCursor to report this rectangle.
RECT ScreenRect() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

// Compares all four edges, since the tests need a field-by-field equality check for RECT.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(CursorClip, AWindowsClientAreaIsConfinedAndReleased) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcW;
    c.lpszClassName = u"CursorClipClass";
    ASSERT_NE(RegisterClassExW(&c), 0);
    HWND window = CreateWindowExW(0, u"CursorClipClass", u"clip", WS_POPUP | WS_VISIBLE, 40, 30, 320, 240, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    POINT origin{0, 0};
    ASSERT_TRUE(ClientToScreen(window, &origin));
    // Taken from the client origin in screen coordinates and the 320 x 240 size the window was
    // created with.
    const RECT area{origin.x, origin.y, origin.x + 320, origin.y + 240};
    EXPECT_TRUE(ClipCursor(&area));
    RECT got{};
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_TRUE(Same(got, area));

    // A reversed rectangle is taken as an empty one at its top-left corner.
    const RECT reversed{origin.x + 10, origin.y + 10, origin.x, origin.y};
    EXPECT_TRUE(ClipCursor(&reversed));
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_TRUE(Same(got, (RECT{origin.x + 10, origin.y + 10, origin.x + 10, origin.y + 10})));

    EXPECT_TRUE(ClipCursor(nullptr));
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_TRUE(Same(got, ScreenRect()));
    // A null out-pointer is refused instead of being written through.
    EXPECT_FALSE(GetClipCursor(nullptr));

    // Confinement of a window that goes away is released with the next call.
    EXPECT_TRUE(ClipCursor(&area));
    // The result is not checked. Only the release that follows is asserted.
    DestroyWindow(window);
    EXPECT_TRUE(ClipCursor(nullptr));
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_TRUE(Same(got, ScreenRect()));
}

TEST(CursorClip, ARectangleOverNoWindowIsStillReported) {
    // Negative coordinates far off the screen. GetClipCursor reports the rectangle as given, not
    // clamped to the screen.
    const RECT far{-5000, -5000, -4000, -4000};
    EXPECT_TRUE(ClipCursor(&far));
    RECT got{};
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_TRUE(Same(got, far));
    // Releases confinement so later tests start from the full screen.
    EXPECT_TRUE(ClipCursor(nullptr));
}

}  // namespace
