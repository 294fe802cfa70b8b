// Stand-ins of the display calls: display devices and their modes, display contexts, the display-mode change,
// per-monitor DPI, the system version and the process heap.
//
// Displays are SDL's video displays, named "\\.\DISPLAY1", "\\.\DISPLAY2", ... in SDL's order (display 1 is the
// primary). The mode records carry only the fields the library reads. ChangeDisplaySettingsA switches the
// application's visible top-level window to full screen in the chosen mode (null: back to the desktop mode);
// SDL gives the desktop mode back when the window goes. Start SDL video through the window stand-ins first
// (any window call does); without video there is one display of 1024 x 768.
#pragma once

#include <cstddef>

#include "Platform/Win32/user/User32.h"
#include "Platform/Win32/WinTypes.h"

namespace Win32 {

struct MONITORINFOEXW : MONITORINFO {
    WCHAR szDevice[32];
};

struct DISPLAY_DEVICEW {
    DWORD cb;
    WCHAR DeviceName[32];
    WCHAR DeviceString[128];
    DWORD StateFlags;
    WCHAR DeviceID[128];
    WCHAR DeviceKey[128];
};
constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x1, DISPLAY_DEVICE_PRIMARY_DEVICE = 0x4;

// The display-mode record, reduced to the fields read here.
struct DEVMODEW {
    WCHAR dmDeviceName[32];
    WORD dmSize;
    DWORD dmFields;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFrequency;
};
struct DEVMODEA {
    char dmDeviceName[32];
    WORD dmSize;
    DWORD dmFields;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFrequency;
};
constexpr DWORD DM_BITSPERPEL = 0x40000, DM_PELSWIDTH = 0x80000, DM_PELSHEIGHT = 0x100000,
                DM_DISPLAYFREQUENCY = 0x400000;
constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu, ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;
constexpr DWORD CDS_FULLSCREEN = 0x4;
constexpr LONG DISP_CHANGE_SUCCESSFUL = 0, DISP_CHANGE_FAILED = -1, DISP_CHANGE_BADMODE = -2;
constexpr int DESKTOPVERTRES = 117, DESKTOPHORZRES = 118;

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* out, DWORD flags);
BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeIndex, DEVMODEW* out);
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);
// A context of a display ("DISPLAY" driver with a device name, or null for the primary); DeleteDC ends it.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const void* initData);
// The display index of a context from CreateDCW (0 for other contexts).
namespace Sdl {
int DisplayOfDc(HDC dc);
}

enum MONITOR_DPI_TYPE { MDT_EFFECTIVE_DPI = 0, MDT_ANGULAR_DPI = 1, MDT_RAW_DPI = 2 };
HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY);

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
BOOL GetVersionExA(OSVERSIONINFOA* info);

constexpr DWORD HEAP_ZERO_MEMORY = 0x8;
HANDLE GetProcessHeap();
void* HeapAlloc(HANDLE heap, DWORD flags, std::size_t bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);

}  // namespace Win32
