// User32 painting and device contexts, cursor, icons, system metrics and settings, monitors,
// lower-casing of wide text, and the COM and desktop-composition calls that have nothing to do here.
#include <algorithm>
#include <cstdio>
#include <set>

#include "Platform/Win32/user/DisplaySettings.h"
#include "Platform/Win32/gdi/Gdi32Window.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/SdlVideo.h"
#include "Platform/Win32/user/User32Text.h"

namespace Win32 {

// An HDC is the address of one of these records. Window is null for contexts from CreateDCW and
// for GetDC(nullptr).
struct DeviceContextRecord {
    HWND Window;
    int Display = 0;  // contexts of CreateDCW: the display they describe
    HGDIOBJ Brush = nullptr;  // window contexts: the selected stock brush (null: white)
};

// Id holds the identifier of the standard cursor or icon the record is handed out for.
struct IconRecord {
    int Id;
};

namespace {

// Contexts lists every live HDC, so an unknown pointer counts as invalid. CursorCount starts at 0,
// which means shown. CursorSet tells "never set" apart from "set to null".
struct MiscState {
    std::mutex Lock;
    std::set<DeviceContextRecord*> Contexts;
    int CursorCount = 0;
    HCURSOR Cursor = nullptr;
    bool CursorSet = false;
    bool ScreenSaverActive = true;
};

// The state is created once and never destroyed, so it stays valid while other statics are
// destroyed.
MiscState& M() {
    static MiscState* state = new MiscState;
    return *state;
}

IconRecord s_arrowCursor{IDC_ARROW};
IconRecord s_applicationIcon{IDI_APPLICATION};

void ApplyCursor() {
    if (!Sdl::VideoStarted()) return;
    // The cursor shows when the count is at least 0 and either SetCursor was never called or its
    // last cursor was non-null. For example, two ShowCursor(FALSE) calls give -2, and it stays
    // hidden until two ShowCursor(TRUE) calls.
    bool shown = M().CursorCount >= 0 && (!M().CursorSet || M().Cursor != nullptr);
    SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

SDL_Rect PrimaryBounds() {
    // 1024x768 at the origin is used when video cannot be started.
    SDL_Rect r{0, 0, 1024, 768};
    if (Sdl::EnsureVideo()) SDL_GetDisplayBounds(0, &r);
    return r;
}

// A negative SDL error count becomes 0.
int DisplayCount() { return Sdl::EnsureVideo() ? std::max(SDL_GetNumVideoDisplays(), 0) : 0; }

// Width and height become exclusive right and bottom edges; for example, {10, 20, 100, 50} becomes
// {10, 20, 110, 70}.
RECT ToRect(const SDL_Rect& r) { return RECT{r.x, r.y, r.x + r.w, r.y + r.h}; }

// Adding one keeps display 0 from being a null handle. GetMonitorInfoW subtracts it again.
HMONITOR MonitorOf(int index) { return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1)); }

}  // namespace

// The whole client area is the paint rectangle, and fErase is FALSE because no erase step happens.
// Validating the window ends the WM_PAINT messages that PeekMessageW produces.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (paint == nullptr || !IsWindow(window)) return nullptr;
    RECT client{0, 0, 0, 0};
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->fErase = FALSE;
    paint->rcPaint = client;
    Sdl::ValidateWindow(window);
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return FALSE;
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

// Each call makes a new record, which stays registered until ReleaseDC. A null window gives a
// screen context.
HDC GetDC(HWND window) {
    if (window != nullptr && !IsWindow(window)) return nullptr;
    auto* dc = new DeviceContextRecord{window};
    std::lock_guard<std::mutex> guard(M().Lock);
    M().Contexts.insert(dc);
    return dc;
}

// An unknown or already released context gives 0. The window argument is ignored; the record's own
// window is presented, after the lock is released.
int ReleaseDC(HWND, HDC dc) {
    HWND window;
    {
        std::lock_guard<std::mutex> guard(M().Lock);
        auto it = M().Contexts.find(dc);
        if (it == M().Contexts.end()) return 0;
        window = dc->Window;
        M().Contexts.erase(it);
        delete dc;
    }
    // What the context drew reaches the screen.
    if (window != nullptr) Sdl::CanvasPresent(window);
    return 1;
}

// A device name must read exactly "\\.\DISPLAYn" with n from 1 to the display count (1 is allowed
// even when no display is found); for example, DISPLAY2 gives display index 1. With no device
// name, a driver name is needed, and the context describes display 0.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*) {
    int display = 0;
    if (device != nullptr && device[0] != 0) {
        // "\\.\DISPLAYn"
        const char16_t prefix[] = u"\\\\.\\DISPLAY";
        int i = 0;
        // A name that ends early fails here too, because its terminating 0 differs from the prefix
        // character.
        for (; prefix[i] != 0; ++i)
            if (device[i] != prefix[i]) return nullptr;
        int n = 0;
        // The digits stop being read once n reaches 1000. Any digits left over then fail the
        // terminator test; for example, DISPLAY12345 stops at 1234 and is refused.
        for (; device[i] >= u'0' && device[i] <= u'9' && n < 1000; ++i) n = n * 10 + (device[i] - u'0');
        if (device[i] != 0 || n < 1 || n > std::max(DisplayCount(), 1)) return nullptr;
        display = n - 1;
    } else if (driver == nullptr) {
        return nullptr;
    }
    auto* dc = new DeviceContextRecord{nullptr, display};
    std::lock_guard<std::mutex> guard(M().Lock);
    M().Contexts.insert(dc);
    return dc;
}

// An unknown context reports display 0.
int Sdl::DisplayOfDc(HDC dc) {
    std::lock_guard<std::mutex> guard(M().Lock);
    return M().Contexts.count(dc) ? dc->Display : 0;
}

// Only stock brushes are accepted, and only on window contexts. The previous brush is returned,
// with white reported if none was ever selected.
HGDIOBJ Sdl::SelectWindowDcBrush(HDC dc, HGDIOBJ brush) {
    if (!IsStockBrush(brush)) return nullptr;
    std::lock_guard<std::mutex> guard(M().Lock);
    if (!M().Contexts.count(dc) || dc->Window == nullptr) return nullptr;
    HGDIOBJ previous = dc->Brush != nullptr ? dc->Brush : GetStockObject(WHITE_BRUSH);
    dc->Brush = brush;
    return previous;
}

// An unknown context, or one with no selected brush, reports the white stock brush.
HGDIOBJ Sdl::WindowDcBrush(HDC dc) {
    std::lock_guard<std::mutex> guard(M().Lock);
    HGDIOBJ brush = M().Contexts.count(dc) ? dc->Brush : nullptr;
    return brush != nullptr ? brush : GetStockObject(WHITE_BRUSH);
}

HWND Sdl::WindowOfDc(HDC dc) {
    std::lock_guard<std::mutex> guard(M().Lock);
    return M().Contexts.count(dc) ? dc->Window : nullptr;
}

// A window context fills its canvas; on a window a Direct3D stand-in presents into, the brush's colour becomes
// the border that the next presents paint (the picture itself is the device's). Other contexts draw nothing.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> guard(M().Lock);
        if (!M().Contexts.count(dc) || rect == nullptr) return 0;
        window = dc->Window;
    }
    DWORD color = 0;
    // A context with no window reports success without drawing anything.
    if (window == nullptr) return 1;
    // A brush whose colour cannot be found fails with 0.
    if (!Sdl::BrushColor(reinterpret_cast<HGDIOBJ>(brush), &color)) return 0;
    {
        std::lock_guard<std::recursive_mutex> registry(Sdl::RegistryLock());
        if (!Sdl::IsLiveLocked(window)) return 0;
        // Here only the border colour is stored; the canvas is not touched.
        if (window->GlPresents) {
            window->BorderColor = color;
            return 1;
        }
    }
    // An empty or inverted rectangle draws nothing but still succeeds.
    if (rect->right > rect->left && rect->bottom > rect->top)
        Sdl::CanvasFillColor(window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, color);
    return 1;
}

// The result is true for any live window. Only the first call sets the flag and releases the
// canvas; later calls return early.
bool Sdl::MarkGlPresented(HWND window) {
    {
        std::lock_guard<std::recursive_mutex> registry(RegistryLock());
        if (!IsLiveLocked(window)) return false;
        if (window->GlPresents) return true;
        window->GlPresents = true;
    }
    // A canvas made before the device came would fight the presents over the window's surface.
    ReleaseCanvas(window);
    return true;
}

DWORD Sdl::BorderColorOf(HWND window) {
    std::lock_guard<std::recursive_mutex> registry(RegistryLock());
    // A window that no longer exists reports 0.
    return IsLiveLocked(window) ? window->BorderColor : 0;
}

bool Sdl::WindowShown(HWND window) {
    std::lock_guard<std::recursive_mutex> registry(RegistryLock());
    // The window's own flags must show it visible and not minimised. When it has an SDL window,
    // that window must also be neither hidden nor minimised.
    if (!IsLiveLocked(window) || !window->Visible || window->Minimized) return false;
    return window->Sdl == nullptr || (SDL_GetWindowFlags(window->Sdl) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

// The desktop is always reported at 32 bits per pixel (an X server's 24-bit depth is a 32-bit pixel) and at
// the standard 96 pixels per inch, since Linux desktops report no dependable scale.
int GetDeviceCaps(HDC dc, int index) {
    int display = 0;
    {
        std::lock_guard<std::mutex> guard(M().Lock);
        // An unknown non-null context gives 0 for every index. A null context means the primary
        // display.
        if (dc != nullptr && !M().Contexts.count(dc)) return 0;
        if (dc != nullptr) display = dc->Display;
    }
    SDL_Rect bounds = PrimaryBounds();
    // Display 0, or an index out of range, keeps the primary bounds.
    if (display > 0 && display < DisplayCount()) SDL_GetDisplayBounds(display, &bounds);
    switch (index) {
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        case HORZRES:
        case DESKTOPHORZRES: return bounds.w;
        case VERTRES:
        case DESKTOPVERTRES: return bounds.h;
        case VREFRESH: {
            SDL_DisplayMode mode;
            // When the rate is unknown or reported as 0, 60 is used.
            if (Sdl::EnsureVideo() && SDL_GetDesktopDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
                return mode.refresh_rate;
            return 60;
        }
        // Unsupported indexes give 0.
        default: return 0;
    }
}

// The new count is returned; hiding from 0, for example, gives -1.
int ShowCursor(BOOL show) {
    std::lock_guard<std::mutex> guard(M().Lock);
    M().CursorCount += show ? 1 : -1;
    ApplyCursor();
    return M().CursorCount;
}

// The first call returns null. Setting a null cursor hides it even while the count is 0 or more.
HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard<std::mutex> guard(M().Lock);
    HCURSOR previous = M().Cursor;
    M().Cursor = cursor;
    M().CursorSet = true;
    ApplyCursor();
    return previous;
}

// There are no cursor or icon resources: every request answers the standard arrow or application icon.
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR) { return &s_arrowCursor; }
HICON LoadIconW(HINSTANCE, LPCWSTR) { return &s_applicationIcon; }

// Without video the position is 0,0, but the call still succeeds.
BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) return FALSE;
    int x = 0, y = 0;
    if (Sdl::VideoStarted()) SDL_GetGlobalMouseState(&x, &y);
    *point = POINT{x, y};
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    if (!Sdl::VideoStarted()) return FALSE;
    return SDL_WarpMouseGlobal(x, y) == 0 ? TRUE : FALSE;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return PrimaryBounds().w;
        case SM_CYSCREEN: return PrimaryBounds().h;
        // The caption height is the frame's top inset minus its side inset; for example, a top of
        // 30 and a side of 8 give 22.
        case SM_CYCAPTION: return Stub_FrameInsets(WS_CAPTION, 0).top - Stub_FrameInsets(WS_CAPTION, 0).left;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXFRAME:
        case SM_CYFRAME: return Stub_FrameInsets(WS_THICKFRAME, 0).left;
        // At least one monitor is always reported.
        case SM_CMONITORS: return std::max(DisplayCount(), 1);
        case SM_CXFULLSCREEN:
        case SM_CYFULLSCREEN: {
            // The client area of a maximised window: the primary display's usable area below a caption.
            SDL_Rect usable = PrimaryBounds();
            SDL_Rect r;
            // Usable bounds replace the full ones only when they are valid. The height then loses
            // one caption and is kept at 0 or more.
            if (Sdl::EnsureVideo() && SDL_GetDisplayUsableBounds(0, &r) == 0 && r.w > 0 && r.h > 0) usable = r;
            if (index == SM_CXFULLSCREEN) return usable.w;
            int caption = Stub_FrameInsets(WS_CAPTION, 0).top - Stub_FrameInsets(WS_CAPTION, 0).left;
            return std::max(usable.h - caption, 0);
        }
        case SM_XVIRTUALSCREEN:
        case SM_YVIRTUALSCREEN:
        case SM_CXVIRTUALSCREEN:
        case SM_CYVIRTUALSCREEN: {
            int count = DisplayCount();
            SDL_Rect all = PrimaryBounds();
            // All displays are joined with the primary, and any display whose bounds fail is
            // skipped. For example, 1920x1080 at 0,0 and 1280x1024 at 1920,0 give x 0, width 3200
            // and height 1080.
            for (int i = 1; i < count; ++i) {
                SDL_Rect r;
                if (SDL_GetDisplayBounds(i, &r) == 0) SDL_UnionRect(&all, &r, &all);
            }
            if (index == SM_XVIRTUALSCREEN) return all.x;
            if (index == SM_YVIRTUALSCREEN) return all.y;
            return index == SM_CXVIRTUALSCREEN ? all.w : all.h;
        }
        default: return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* pvParam, UINT) {
    switch (action) {
        case SPI_SETSCREENSAVEACTIVE: {
            std::lock_guard<std::mutex> guard(M().Lock);
            // The flag is kept even without video, so a later query reports it. SDL is told only
            // while video runs.
            M().ScreenSaverActive = uiParam != 0;
            if (Sdl::VideoStarted()) {
                if (uiParam)
                    SDL_EnableScreenSaver();
                else
                    SDL_DisableScreenSaver();
            }
            return TRUE;
        }
        case SPI_GETSCREENSAVEACTIVE:
            if (pvParam == nullptr) return FALSE;
            *static_cast<BOOL*>(pvParam) = M().ScreenSaverActive ? TRUE : FALSE;
            return TRUE;
        case SPI_GETWORKAREA: {
            if (pvParam == nullptr) return FALSE;
            SDL_Rect r = PrimaryBounds();
            if (Sdl::VideoStarted()) SDL_GetDisplayUsableBounds(0, &r);
            *static_cast<RECT*>(pvParam) = ToRect(r);
            return TRUE;
        }
        // Any other action fails with ERROR_INVALID_PARAMETER.
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

// Displays are offered in SDL order. With a clip, displays it does not overlap are skipped, and
// merely touching edges do not count. The callback stops the walk by returning FALSE, and the call
// still reports TRUE.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC function, LPARAM data) {
    if (function == nullptr) return FALSE;
    int count = DisplayCount();
    for (int i = 0; i < count; ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) != 0) continue;
        RECT r = ToRect(b);
        if (clip && (clip->right <= r.left || clip->left >= r.right || clip->bottom <= r.top || clip->top >= r.bottom)) continue;
        if (!function(MonitorOf(i), dc, &r, data)) break;
    }
    return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
    // cbSize must cover at least a MONITORINFO.
    if (info == nullptr || info->cbSize < sizeof(MONITORINFO)) return FALSE;
    int index = static_cast<int>(reinterpret_cast<std::uintptr_t>(monitor)) - 1;
    if (index < 0 || index >= DisplayCount()) return FALSE;
    SDL_Rect bounds, usable;
    if (SDL_GetDisplayBounds(index, &bounds) != 0) return FALSE;
    // If the usable bounds are not available, the full bounds are used.
    if (SDL_GetDisplayUsableBounds(index, &usable) != 0) usable = bounds;
    info->rcMonitor = ToRect(bounds);
    info->rcWork = ToRect(usable);
    // Display 0 is reported as the primary.
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize >= sizeof(MONITORINFOEXW)) {
        // The extended record also names the display.
        auto* ex = static_cast<MONITORINFOEXW*>(info);
        char text[32];
        std::snprintf(text, sizeof text, "\\\\.\\DISPLAY%d", index + 1);
        int i = 0;
        // The ASCII name is widened one character at a time: at most 31 characters plus a
        // terminator.
        for (; text[i] != 0 && i < 31; ++i) ex->szDevice[i] = static_cast<WCHAR>(text[i]);
        ex->szDevice[i] = 0;
    }
    return TRUE;
}

// COM needs no start on Linux; the counts only keep the answers the system gives (S_FALSE when already started).
namespace {
// The count is kept separately for each thread.
thread_local int t_comStarts = 0;
}

// On each thread the first call gives S_OK and later calls give S_FALSE. Every call raises the
// count, so each one needs its own CoUninitialize before S_OK comes back. The flags are ignored.
HRESULT CoInitializeEx(void*, DWORD) { return t_comStarts++ == 0 ? S_OK : S_FALSE; }

// Extra calls made when the count is already 0 are ignored.
void CoUninitialize() {
    if (t_comStarts > 0) --t_comStarts;
}

// The request is accepted and ignored.
HRESULT DwmEnableComposition(UINT) { return S_OK; }

// The text is changed in place for exactly length units, without stopping at a zero, and length is
// returned. For example, 0xC9 becomes 0xE9. All other characters stay as they are.
DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
    if (!text) return 0;
    for (DWORD i = 0; i < length; ++i) {
        char16_t& c = text[i];
        // Latin letters, the accented capitals of Latin-1 (not the multiplication sign) and the full-width ones.
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<char16_t>(c + 0x20);
        else if (c >= 0xFF21 && c <= 0xFF3A) c = static_cast<char16_t>(c + 0x20);
    }
    return length;
}

// These are registered under User32.dll. The entries below register GetDeviceCaps and CreateDCW
// under gdi32.dll, the COM calls under ole32.dll and DwmEnableComposition under dwmapi.dll.
static ModuleExports s_user32Misc{
    "User32.dll",
    {WIN32_EXPORT(BeginPaint), WIN32_EXPORT(EndPaint), WIN32_EXPORT(GetDC), WIN32_EXPORT(ReleaseDC),
     WIN32_EXPORT(FillRect), WIN32_EXPORT(ShowCursor), WIN32_EXPORT(SetCursor), WIN32_EXPORT(LoadCursorW),
     WIN32_EXPORT(LoadIconW), WIN32_EXPORT(GetCursorPos), WIN32_EXPORT(SetCursorPos),
     WIN32_EXPORT(GetSystemMetrics), WIN32_EXPORT(SystemParametersInfoW), WIN32_EXPORT(EnumDisplayMonitors),
     WIN32_EXPORT(GetMonitorInfoW), WIN32_EXPORT(CharLowerBuffW)}};
static ModuleExports s_gdi32Caps{"gdi32.dll", {WIN32_EXPORT(GetDeviceCaps), WIN32_EXPORT(CreateDCW)}};
static ModuleExports s_ole32{"ole32.dll", {WIN32_EXPORT(CoInitializeEx), WIN32_EXPORT(CoUninitialize)}};
static ModuleExports s_dwmapi{"dwmapi.dll", {WIN32_EXPORT(DwmEnableComposition)}};

}  // namespace Win32
