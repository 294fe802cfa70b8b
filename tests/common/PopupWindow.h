// A visible pop-up window with a plain window procedure, its client area the size asked for, for tests that
// present or draw into a window; the class is registered on first use.
#pragma once

#include "Platform/Win32/user/User32.h"

namespace TestSupport {

inline Win32::HWND MakePopupWindow(const char16_t* title, int x, int y, int width, int height) {
    using namespace Win32;
    static const bool registered = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = u"TestSupportPopupWindow";
        return RegisterClassExW(&c) != 0;
    }();
    (void)registered;
    return CreateWindowExW(0, u"TestSupportPopupWindow", title, WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

}  // namespace TestSupport
