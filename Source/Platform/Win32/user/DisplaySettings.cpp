// Display devices, modes, the display-mode change, monitor DPI, the system version and the process heap over SDL.
#include "Platform/Win32/user/DisplaySettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/SdlVideo.h"

namespace Win32 {

namespace {

// The number of SDL displays, or 0 when video cannot be started.
int DisplayCount() { return Sdl::EnsureVideo() ? SDL_GetNumVideoDisplays() : 0; }

// Writes the device name for a 0-based index, so index 0 gives "\\.\DISPLAY1". The buffer `out`
// must hold 32 characters.
void PutName(WCHAR* out, int index) {
    char text[32];
    std::snprintf(text, sizeof text, "\\\\.\\DISPLAY%d", index + 1);
    int i = 0;
    for (; text[i] != 0 && i < 31; ++i) out[i] = static_cast<WCHAR>(text[i]);
    out[i] = 0;
}

// "\\.\DISPLAYn" (or null / empty for the primary) to a display index; -1 for anything else.
int DisplayOfName(LPCWSTR name) {
    if (name == nullptr || name[0] == 0) return 0;
    const char16_t prefix[] = u"\\\\.\\DISPLAY";
    int i = 0;
    for (; prefix[i] != 0; ++i)
        if (name[i] != prefix[i]) return -1;
    int n = 0;
    // Digits are read until a non-digit, and the cap at 1000 keeps n from overflowing on long runs
    // of digits. Anything after the digits, or a number outside 1 to the display count, gives -1.
    // With two displays, "\\.\DISPLAY2" gives 1.
    for (; name[i] >= u'0' && name[i] <= u'9' && n < 1000; ++i) n = n * 10 + (name[i] - u'0');
    if (name[i] != 0 || n < 1 || n > DisplayCount()) return -1;
    return n - 1;
}

int BitsOf(Uint32 format) {
    const int bits = static_cast<int>(SDL_BITSPERPIXEL(format));
    return bits == 24 ? 32 : bits;  // a 24-bit X server depth is a 32-bit pixel
}

// The visible top-level window of this thread that full screen applies to.
SDL_Window* ApplicationWindow() {
    // The registry lock is taken for each window in turn. The first live, visible, non-child
    // window that has an SDL window is chosen.
    for (HWND window : Sdl::WindowsOfThread(GetCurrentThreadId())) {
        std::lock_guard<std::recursive_mutex> guard(Sdl::RegistryLock());
        if (Sdl::IsLiveLocked(window) && window->Sdl != nullptr && window->Visible && !(window->Style & WS_CHILD))
            return window->Sdl;
    }
    return nullptr;
}

}  // namespace

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* out, DWORD) {
    // Only adapters are listed, so `device` must be null. With no SDL display, one adapter is
    // still reported so callers see a primary device. The caller's cb survives the clearing.
    if (out == nullptr || device != nullptr) return FALSE;
    const int count = DisplayCount() > 0 ? DisplayCount() : 1;
    if (index >= static_cast<DWORD>(count)) return FALSE;
    const DWORD size = out->cb;
    std::memset(out, 0, sizeof *out);
    out->cb = size;
    PutName(out->DeviceName, static_cast<int>(index));
    const char16_t text[] = u"Display adapter";
    std::memcpy(out->DeviceString, text, sizeof text);
    out->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (index == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeIndex, DEVMODEW* out) {
    if (out == nullptr) return FALSE;
    const int display = DisplayOfName(deviceName);
    SDL_DisplayMode mode{};
    // Without any display, a single 1024 x 768 mode stands in for the primary display. It is
    // returned only for the current settings, the registry settings or mode index 0.
    if (DisplayCount() <= 0) {
        if (display != 0 || (modeIndex != ENUM_CURRENT_SETTINGS && modeIndex != ENUM_REGISTRY_SETTINGS && modeIndex != 0))
            return FALSE;
        mode = SDL_DisplayMode{SDL_PIXELFORMAT_RGB888, 1024, 768, 60, nullptr};
    } else if (display < 0) {
        return FALSE;
    } else if (modeIndex == ENUM_CURRENT_SETTINGS || modeIndex == ENUM_REGISTRY_SETTINGS) {
        if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return FALSE;
    } else if (modeIndex >= static_cast<DWORD>(SDL_GetNumDisplayModes(display)) ||
               SDL_GetDisplayMode(display, static_cast<int>(modeIndex), &mode) != 0) {
        return FALSE;
    }
    std::memset(out->dmDeviceName, 0, sizeof out->dmDeviceName);
    PutName(out->dmDeviceName, display < 0 ? 0 : display);
    out->dmSize = sizeof *out;
    out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    out->dmBitsPerPel = static_cast<DWORD>(BitsOf(mode.format));
    out->dmPelsWidth = static_cast<DWORD>(mode.w);
    out->dmPelsHeight = static_cast<DWORD>(mode.h);
    // An unknown refresh rate is reported as 60.
    out->dmDisplayFrequency = static_cast<DWORD>(mode.refresh_rate > 0 ? mode.refresh_rate : 60);
    return TRUE;
}

// A null mode switches the application window back out of full screen. Otherwise the first mode of
// the primary display that matches every field the caller set is applied to that window in full
// screen; a frequency of 0 is ignored. Without a window, a match succeeds with nothing changed. No
// match gives DISP_CHANGE_BADMODE.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) {
    if (!Sdl::EnsureVideo()) return DISP_CHANGE_FAILED;
    SDL_Window* window = ApplicationWindow();
    if (mode == nullptr) {
        if (window != nullptr) SDL_SetWindowFullscreen(window, 0);
        return DISP_CHANGE_SUCCESSFUL;
    }
    // A mode of the primary display with the asked size (and depth and rate where given).
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        if ((mode->dmFields & DM_PELSWIDTH) && m.w != static_cast<int>(mode->dmPelsWidth)) continue;
        if ((mode->dmFields & DM_PELSHEIGHT) && m.h != static_cast<int>(mode->dmPelsHeight)) continue;
        if ((mode->dmFields & DM_BITSPERPEL) && BitsOf(m.format) != static_cast<int>(mode->dmBitsPerPel)) continue;
        if ((mode->dmFields & DM_DISPLAYFREQUENCY) && mode->dmDisplayFrequency != 0 &&
            m.refresh_rate != static_cast<int>(mode->dmDisplayFrequency))
            continue;
        if (window == nullptr) return DISP_CHANGE_SUCCESSFUL;
        if (SDL_SetWindowDisplayMode(window, &m) != 0 || SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0)
            return DISP_CHANGE_FAILED;
        return DISP_CHANGE_SUCCESSFUL;
    }
    return DISP_CHANGE_BADMODE;
}

HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE, UINT* dpiX, UINT* dpiY) {
    if (dpiX == nullptr || dpiY == nullptr) return E_INVALIDARG;
    // Monitor handles are display indexes plus one, so handle 1 is display 0.
    const int index = static_cast<int>(reinterpret_cast<std::uintptr_t>(monitor)) - 1;
    if (index < 0 || index >= DisplayCount()) return E_INVALIDARG;
    // Both values are rounded to the nearest whole number, so 95.6 reports 96.
    float h = 0, v = 0;
    if (SDL_GetDisplayDPI(index, nullptr, &h, &v) != 0 || h < 1 || v < 1) {
        h = v = 96;  // Linux desktops often report nothing dependable
    }
    *dpiX = static_cast<UINT>(h + 0.5f);
    *dpiY = static_cast<UINT>(v + 0.5f);
    return S_OK;
}

// Reports fixed version values. A size field smaller than the structure makes the call fail.
BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) return FALSE;
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 19041;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

namespace {
// Only the address is used, as the one heap handle.
int s_processHeap;
}

HANDLE GetProcessHeap() { return &s_processHeap; }

// Allocates from the C runtime, using calloc when HEAP_ZERO_MEMORY is set. A zero-byte request
// gets one byte, so a successful call always yields a distinct block.
void* HeapAlloc(HANDLE heap, DWORD flags, std::size_t bytes) {
    if (heap != &s_processHeap) return nullptr;
    if (bytes == 0) bytes = 1;
    return (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes) : std::malloc(bytes);
}

// Frees with the C runtime, matching HeapAlloc. Any other handle fails without freeing anything.
BOOL HeapFree(HANDLE heap, DWORD, void* block) {
    if (heap != &s_processHeap) return FALSE;
    std::free(block);
    return TRUE;
}

static ModuleExports s_displayUser32{"User32.dll",
                                     {WIN32_EXPORT(EnumDisplayDevicesW), WIN32_EXPORT(EnumDisplaySettingsW),
                                      WIN32_EXPORT(ChangeDisplaySettingsA)}};
static ModuleExports s_displayShcore{"shcore.dll", {WIN32_EXPORT(GetDpiForMonitor)}};
static ModuleExports s_displayKernel32{"kernel32.dll",
                                       {WIN32_EXPORT(GetVersionExA), WIN32_EXPORT(GetProcessHeap),
                                        WIN32_EXPORT(HeapAlloc), WIN32_EXPORT(HeapFree)}};

}  // namespace Win32
