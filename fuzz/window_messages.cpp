// Fuzz target: arbitrary window messages into the main window's procedure through the queue and the pump.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/user/User32.h"
#include "fuzz/OwnFolder.h"

using namespace Win32;

namespace {

// The messages the procedure handles, and a few it passes on.
const UINT kMessages[] = {WM_ACTIVATE,     WM_ACTIVATEAPP,  WM_NCRBUTTONDOWN, WM_ENTERMENULOOP, WM_ENTERSIZEMOVE,
                          WM_SETCURSOR,    WM_EXITMENULOOP, WM_EXITSIZEMOVE,  WM_PAINT,         WM_MOVE,
                          WM_MOVING,       WM_SIZE,         WM_SIZING,        WM_CLOSE,         WM_DISPLAYCHANGE,
                          WM_NCHITTEST,    WM_KEYDOWN,      WM_CHAR,          WM_SYSCHAR,       WM_SYSCOMMAND,
                          WM_IME_STARTCOMPOSITION, WM_IME_ENDCOMPOSITION, WM_MOUSEMOVE, WM_LBUTTONDOWN,
                          WM_LBUTTONUP,    WM_RBUTTONDOWN,  WM_MBUTTONUP,     WM_MOUSEWHEEL,    WM_MOUSEHWHEEL,
                          WM_SYSKEYDOWN,   WM_TIMER,        WM_USER};

bool Start() {
    RaZod::ChangeWindowMode(1);
    RaZod::SetRunWhileInactiveFlag(1);  // the pump must never wait for a person to come back
    RaZod::SetWindowResizable(1, 1);
    return RaZod::InitializeLibrary() == 0;
}

std::uint64_t Take(const std::uint8_t*& p, const std::uint8_t* end, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes && p < end; ++i) v |= static_cast<std::uint64_t>(*p++) << (8 * i);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzOwnFolder::Enter("window_messages", argc, argv);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return Start() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    RECT rects[64];
    int used = 0;
    while (p < end && used < 64) {
        HWND window = RaZod::GetMainWindowHandle();
        if (window == nullptr || !IsWindow(window)) break;
        UINT message = kMessages[*p++ % (sizeof kMessages / sizeof kMessages[0])];
        WPARAM wParam = static_cast<WPARAM>(Take(p, end, 4));
        LPARAM lParam = static_cast<LPARAM>(Take(p, end, 4));
        if (message == WM_SIZING || message == WM_MOVING) {
            // These carry a rectangle; the system always passes a real one.
            RECT& r = rects[used++];
            r = RECT{static_cast<LONG>(Take(p, end, 2)) - 0x8000, static_cast<LONG>(Take(p, end, 2)) - 0x8000,
                     static_cast<LONG>(Take(p, end, 2)) - 0x8000, static_cast<LONG>(Take(p, end, 2)) - 0x8000};
            SendMessageW(window, message, wParam, reinterpret_cast<LPARAM>(&r));
            continue;
        }
        if (message == WM_TIMER) lParam = 0;  // a timer's procedure address comes only from SetTimer
        PostMessageW(window, message, wParam, lParam);
        if (RaZod::PumpWindowMessages() != 0) break;
    }
    if (RaZod::PumpWindowMessages() != 0 || RaZod::GetMainWindowHandle() == nullptr) {
        RaZod::TerminateLibrary();
        Start();
    }
    return 0;
}
