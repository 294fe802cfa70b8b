// Shared state of the SDL-backed User32 stand-ins: window records, the registry and the event translation.
//
// Only the stand-in files include this. The registry lock is recursive; never call a window procedure while
// holding it (procedures call back into the stand-ins).
#pragma once

#include <SDL.h>

#include <mutex>
#include <string>
#include <vector>

#include "Platform/Win32/user/User32.h"

namespace Win32 {

struct WindowRecord {
    SDL_Window* Sdl = nullptr;
    Uint32 SdlId = 0;
    std::u16string ClassName;
    WNDPROC Proc = nullptr;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    std::u16string Title;
    int ClientX = 0, ClientY = 0, ClientW = 0, ClientH = 0;  // client area in screen coordinates
    bool Visible = false;
    bool Minimized = false;
    bool Maximized = false;
    bool NeedsPaint = false;
    bool Destroying = false;
    bool Foreign = false;  // stands for a window of another process
    bool ImeEnabled = true;
    DWORD ThreadId = 0;
    HINSTANCE Instance = nullptr;
    HMENU Menu = nullptr;
    LONG_PTR UserData = 0;
    HICON Icon = nullptr;
    int SendDepth = 0;
    // A Direct3D stand-in presents into this window: device contexts make no SDL renderer on it, and FillRect
    // records its colour (0x00BBGGRR) as the border that the next presents paint around the picture.
    bool GlPresents = false;
    DWORD BorderColor = 0;
    // A message box kept above this window (Sdl::KeepAbove): the keyboard this window gains goes to the box.
    HWND ModalBox = nullptr;
};

namespace Sdl {

std::recursive_mutex& RegistryLock();
// Is this a window of ours that still exists? Call with the registry lock held.
bool IsLiveLocked(HWND window);
std::vector<HWND> WindowsOfThread(DWORD threadId);

// Starts SDL video once (false when it cannot start); the starting thread turns SDL events into messages.
bool EnsureVideo();
bool VideoStarted();
bool IsHeadless();  // no video, or a driver that shows nothing (dummy, offscreen)
bool IsVideoThread();
// Whether the process has been asked to end (SDL_QUIT: SIGTERM, SIGINT, the session closing); it stays asked.
bool QuitRequested();
// Whether a top-level window of ours other than `window` exists (one that a request to end would close).
bool HasTopLevelWindowsBesides(HWND window);
// Turns pending SDL events into window messages; on the video thread only.
void PumpEvents();
// A window of the thread with a pending repaint that matches the filter, or null.
HWND FindWindowNeedingPaint(DWORD threadId, HWND filter);
void ValidateWindow(HWND window);
// Marks a window as one a Direct3D stand-in presents into (see WindowRecord::GlPresents); false when it is gone.
bool MarkGlPresented(HWND window);
// The border colour recorded for a window (0x00BBGGRR; black until a FillRect records one).
DWORD BorderColorOf(HWND window);
// Whether a live window can be seen: shown and not minimised, by our record and by SDL's (a window the display
// unmapped counts as hidden). Presents into a window that cannot be seen draw nothing.
bool WindowShown(HWND window);

// Message queue services used by the window code.
void DiscardWindowMessages(HWND window);
void KillWindowTimers(HWND window);
void WakeThread(DWORD threadId);

// The window a message box about to be made is kept above: `owner` when it is a shown top-level window of ours,
// else (for a null `owner`) the calling thread's foreground top-level window, else its first shown one; or null.
HWND BoxOwner(HWND owner);
// Keeps `box` above `owner` as its transient (the window manager stacks it over the owner and the owner's clicks
// do not bury it), and hands the keyboard the owner gains to the box, as to a modal box. Returns the box that
// was kept above the owner before (null for none); ReleaseAbove, before the box goes, gives that one its place back.
HWND KeepAbove(HWND box, HWND owner);
void ReleaseAbove(HWND box, HWND owner, HWND before);

// UTF-16 <-> UTF-8 helpers for SDL texts.
std::string ToUtf8(LPCWSTR text);

}  // namespace Sdl
}  // namespace Win32
