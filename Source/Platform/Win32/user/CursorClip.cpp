// The cursor confinement stand-ins (ClipCursor, GetClipCursor) over SDL's window mouse rectangle.
#include <SDL.h>

#include <algorithm>
#include <mutex>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/SdlVideo.h"
#include "Platform/Win32/user/User32.h"

namespace Win32 {

namespace {

struct CursorClipState {
    std::mutex Lock;
    bool Clipped = false;
    RECT Rect{};
    Uint32 WindowId = 0;  // the SDL window whose mouse rectangle is set (by id: the window may be gone since)
};
CursorClipState& Clip() {
    static CursorClipState state;
    return state;
}

// Our window (of this thread) whose client area holds the point; null when none does.
HWND WindowAt(int x, int y) {
    std::lock_guard<std::recursive_mutex> guard(Sdl::RegistryLock());
    for (HWND w : Sdl::WindowsOfThread(GetCurrentThreadId())) {
        if (!Sdl::IsLiveLocked(w) || w->Sdl == nullptr) continue;
        if (x >= w->ClientX && y >= w->ClientY && x < w->ClientX + std::max(w->ClientW, 1) &&
            y < w->ClientY + std::max(w->ClientH, 1))
            return w;
    }
    return nullptr;
}

void ReleaseWindowRect(CursorClipState& c) {
    if (c.WindowId != 0 && Sdl::VideoStarted())
        if (SDL_Window* window = SDL_GetWindowFromID(c.WindowId)) SDL_SetWindowMouseRect(window, nullptr);
    c.WindowId = 0;
}

}  // namespace

BOOL ClipCursor(const RECT* rect) {
    CursorClipState& c = Clip();
    std::lock_guard<std::mutex> guard(c.Lock);
    ReleaseWindowRect(c);
    if (rect == nullptr) {
        c.Clipped = false;
        return TRUE;
    }
    RECT r = *rect;
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    c.Clipped = true;
    c.Rect = r;
    if (!Sdl::VideoStarted()) return TRUE;
    HWND window = WindowAt(r.left, r.top);
    if (window == nullptr) return TRUE;
    // SDL confines within one window, in its client coordinates.
    SDL_Rect area{r.left - window->ClientX, r.top - window->ClientY, std::max(1, r.right - r.left),
                  std::max(1, r.bottom - r.top)};
    if (SDL_SetWindowMouseRect(window->Sdl, &area) == 0) c.WindowId = SDL_GetWindowID(window->Sdl);
    return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
    if (rect == nullptr) return FALSE;
    CursorClipState& c = Clip();
    std::lock_guard<std::mutex> guard(c.Lock);
    if (c.Clipped)
        *rect = c.Rect;
    else
        *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return TRUE;
}

static ModuleExports s_user32CursorClip{"User32.dll", {WIN32_EXPORT(ClipCursor), WIN32_EXPORT(GetClipCursor)}};

}  // namespace Win32
