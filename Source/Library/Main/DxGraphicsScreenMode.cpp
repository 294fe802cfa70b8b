// Screen modes and displays: the screen size and depth, mode changes with their restart and fallbacks, the
// full-screen policies and display-mode choice, the display table, and coordinate mapping.
#include <cstring>

#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxMath.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/user/DisplaySettings.h"
#include "Platform/Win32/gdi/Gdi32Dib.h"

namespace RaZod {

namespace {

constexpr int LibraryError_UnsupportedColorMode = 0x1020003;
constexpr int LibraryError_DisplayModeChange = 0x1020004;

// The display table is kept untyped in GraphicsSys.DisplayInfo; it is null until
// CollectDisplayInformation succeeds and again after ReleaseDisplayInformation.
DisplayInfoRecord* Table() { return static_cast<DisplayInfoRecord*>(GraphicsSys.DisplayInfo); }

// Counts as windowed both in windowed mode and under full-screen policy 0, the policy that keeps
// the desktop mode.
bool WindowedLike() { return IsWindowedMode() || GraphicsSys.FullScreenResolutionMode == 0; }

// The chosen display's entry, else the primary one; null without a table.
DisplayInfoRecord* ChosenDisplay() {
    DisplayInfoRecord* t = Table();
    if (t == nullptr || GraphicsSys.DisplayCount <= 0) return nullptr;
    int index = GraphicsSys.DisplayChosenFlag ? GraphicsSys.DisplayIndex : GraphicsSys.PrimaryDisplayIndex;
    // A stored index outside the table falls back to entry 0 instead of failing.
    if (index < 0 || index >= GraphicsSys.DisplayCount) index = 0;
    return &t[index];
}

// Builds the table on demand, so the first caller that needs it pays for the enumeration; false
// only when the build fails.
bool EnsureTable() { return Table() != nullptr || CollectDisplayInformation() == 0; }

void SetDefaultPixelType(int depth) {
    // Only depth 32 gives X8R8G8B8; 8 and 16 both give R5G6B5.
    SetMemImgDefaultPixelType(depth == 32 ? MemImgType_X8R8G8B8 : MemImgType_R5G6B5);
}

// The largest-area mode of a display: among the modes of `depth` when one of them is as large as the largest
// of all, else the first largest of all.
const DisplayModeRecord* LargestMode(const DisplayInfoRecord& d, int depth) {
    const DisplayModeRecord* all = nullptr;
    const DisplayModeRecord* ofDepth = nullptr;
    for (int i = 0; i < d.ModeCount; ++i) {
        const DisplayModeRecord& m = d.Modes[i];
        // The area is taken in long long so that width times height cannot overflow int.
        const long long area = static_cast<long long>(m.Width) * m.Height;
        // The strict comparison keeps the first of several modes with equal area.
        if (all == nullptr || area > static_cast<long long>(all->Width) * all->Height) all = &m;
        if (m.ColorDepth == depth &&
            (ofDepth == nullptr || area > static_cast<long long>(ofDepth->Width) * ofDepth->Height))
            ofDepth = &m;
    }
    // Example with depth 32: modes 1920x1080 at 16 bits then 1920x1080 at 32 bits give equal
    // areas, so the 32-bit one wins; if 32 bits only reach 1280x720, the 16-bit 1920x1080 is
    // returned. With no modes both stay null and null is returned.
    if (ofDepth != nullptr &&
        static_cast<long long>(ofDepth->Width) * ofDepth->Height == static_cast<long long>(all->Width) * all->Height)
        return ofDepth;
    return all;
}

// These four fields are what ComputeFullScreenFitRect and Graphics_Software_ChangeDisplayMode read
// later.
void SetChosenMode(int width, int height, int depth, int refresh) {
    GraphicsSystemState& g = GraphicsSys;
    g.FullScreenModeWidth = width;
    g.FullScreenModeHeight = height;
    g.FullScreenModeDepth = depth;
    g.FullScreenModeRefresh = refresh;
}

void ChooseDesktopMode() {
    // With a display table, the chosen display's desktop size, depth and refresh rate are taken.
    if (DisplayInfoRecord* d = ChosenDisplay()) {
        SetChosenMode(d->DesktopWidth, d->DesktopHeight, d->ColorDepth, d->RefreshRate);
        return;
    }
    // Without a table the primary screen metrics are used; depth 32 and refresh 60 remain when
    // GetDC or GetDeviceCaps is not available.
    WinAPI_EnsureLoaded();
    int depth = 32, refresh = 60;
    if (WINAPI_HAS(GetDC) && WINAPI_HAS(GetDeviceCaps)) {
        Win32::HDC dc = WINAPI_FN(GetDC)(nullptr);
        depth = WINAPI_FN(GetDeviceCaps)(dc, Win32::BITSPIXEL);
        refresh = WINAPI_FN(GetDeviceCaps)(dc, Win32::VREFRESH);
        WINAPI_FN(ReleaseDC)(nullptr, dc);
    }
    SetChosenMode(WINAPI_FN(GetSystemMetrics)(Win32::SM_CXSCREEN), WINAPI_FN(GetSystemMetrics)(Win32::SM_CYSCREEN),
                  depth, refresh);
}

void ChooseLargestMode() {
    const DisplayInfoRecord* d = ChosenDisplay();
    // No display or a display without modes sets all four fields to -1.
    const DisplayModeRecord* m = d != nullptr ? LargestMode(*d, GetScreenColorDepth()) : nullptr;
    if (m == nullptr)
        SetChosenMode(-1, -1, -1, -1);
    else
        SetChosenMode(m->Width, m->Height, m->ColorDepth, m->RefreshRate);
}

// Mode 1: the desktop mode when it holds the screen, else the largest mode.
void ChooseDesktopOrLargest() {
    GraphicsSystemState& g = GraphicsSys;
    ChooseDesktopMode();
    // Example: a 1280x720 screen on a 1920x1080 desktop keeps the desktop mode; a 2560x1440 screen
    // switches the effective policy to 3 and takes the largest mode.
    if (g.FullScreenModeWidth >= g.ScreenWidth && g.FullScreenModeHeight >= g.ScreenHeight) return;
    g.FullScreenResolutionMode = 3;
    ChooseLargestMode();
}

// Returns 0 on the first successful start and -1 after up to five failed attempts; the settings of
// the last attempt stay in GraphicsSys, which ChangeScreenMode compares with the request.
int StartWithFallbacks(int width, int height, int oldWidth, int oldHeight, int oldDepth, int oldRefresh) {
    GraphicsSystemState& g = GraphicsSys;
    if (StartGraphicsSystem() == 0) return 0;
    // A 320x240 request is retried once at 640x480 after SetEmulation320x240(1) is called.
    if (width == 320 && height == 240) {
        StoreScreenSize(640, 480);
        SetMatrixScreenSize(640, 480);
        SetEmulation320x240(1);
        if (StartGraphicsSystem() == 0) return 0;
    }
    // Then, in order, the previous size, depth and refresh, 640x480 at 16 bits and 640x480 at 32
    // bits, the last two with refresh 0.
    const int tries[3][4] = {{oldWidth, oldHeight, oldDepth, oldRefresh}, {640, 480, 16, 0}, {640, 480, 32, 0}};
    for (const auto& t : tries) {
        StoreScreenSize(t[0], t[1]);
        g.ColorBitDepth = t[2];
        g.RefreshRate = t[3];
        // The default memory image pixel type follows each attempt's depth.
        SetDefaultPixelType(t[2]);
        if (StartGraphicsSystem() == 0) return 0;
    }
    return -1;
}

}  // namespace

// ---- screen settings ----

int StoreScreenSize(int width, int height) {
    GraphicsSystemState& g = GraphicsSys;
    g.ScreenWidth = width;
    g.ScreenHeight = height;
    // ScreenWidth and ScreenHeight keep the values as given, but a non-positive width or height
    // makes the main screen, matrix and window sizes 640x480.
    g.MainScreenWidth = width > 0 && height > 0 ? width : 640;
    g.MainScreenHeight = width > 0 && height > 0 ? height : 480;
    SetMatrixScreenSize(g.MainScreenWidth, g.MainScreenHeight);
    Window_SetMainScreenSize(g.MainScreenWidth, g.MainScreenHeight);
    return 0;
}

int ChangeScreenMode(int width, int height, int colorDepth, int refreshRate) {
    GraphicsSystemState& g = GraphicsSys;
    // With the emulation on, any requested size becomes 320x240, even a non-positive one.
    if (g.Emulation320x240) {
        width = 320;
        height = 240;
    } else if (width <= 0 || height <= 0) {
        return -1;
    }
    // Depth 0 means 16; only 8, 16 and 32 pass.
    if (colorDepth == 0) colorDepth = 16;
    if (colorDepth != 8 && colorDepth != 16 && colorDepth != 32) return -1;
    // Before initialisation the values are only stored, for the graphics start-up to read.
    if (!System_IsLibraryInitialized()) {
        StoreScreenSize(width, height);
        g.RefreshRate = refreshRate;
        g.ColorBitDepth = colorDepth;
        SetDefaultPixelType(colorDepth);
        return 0;
    }
    const int changed = ChangeScreenModeBase(width, height, colorDepth, 0, refreshRate, 0);
    // Outside the windowed-like case only the size is compared; when windowed-like, depth and
    // refresh must match the request too.
    const bool exact = !WindowedLike() || (g.ColorBitDepth == colorDepth && g.RefreshRate == refreshRate);
    // Example: asking for 1024x768 at 32 bits and ending there returns 0; ending at the 640x480
    // fallback returns -2; any other outcome, including a return to the old mode, gives -1.
    if (changed == 0 && g.ScreenWidth == width && g.ScreenHeight == height && exact) return 0;
    if (changed == 0 && g.ScreenWidth == 640 && g.ScreenHeight == 480 &&
        (!WindowedLike() || (g.ColorBitDepth == 16 && g.RefreshRate == 0)))
        return -2;
    return -1;
}

int ChangeScreenModeBase(int width, int height, int colorDepth, int force, int refreshRate, int force2) {
    GraphicsSystemState& g = GraphicsSys;
    // ModeChangeInProgress is 1 only for the duration of this call; the single return below lowers
    // it on every path.
    g.ModeChangeInProgress = 1;
    // Batched drawing is flushed before any setting or the graphics system changes.
    FlushDrawBatch();
    // -1 in any parameter keeps the current value, which lets SelectFullScreenResolutionPolicy
    // restart with the same mode and force set.
    if (width == -1) width = g.ScreenWidth;
    if (height == -1) height = g.ScreenHeight;
    if (colorDepth == -1) colorDepth = g.ColorBitDepth;
    if (refreshRate == -1) refreshRate = g.RefreshRate;
    int result = 0;
    // Without a differing value or a force flag nothing happens and 0 is returned.
    if (width != g.ScreenWidth || height != g.ScreenHeight || colorDepth != g.ColorBitDepth ||
        refreshRate != g.RefreshRate || force || force2) {
        Log_AddTextUtf16(u"画面モード変更処理を開始します\n");
        Log_IncIndent();
        const int oldWidth = g.ScreenWidth, oldHeight = g.ScreenHeight;
        const int oldDepth = g.ColorBitDepth, oldRefresh = g.RefreshRate;
        g.PreviousScreenWidth = oldWidth;
        g.PreviousScreenHeight = oldHeight;
        // When neither starting up nor initialised, the log indent is undone and nothing is stored
        // or restarted.
        if (!System_IsStartupInProgress() && !System_IsLibraryInitialized()) {
            Log_DecIndent();
        } else {
            // The slot-0 render target is saved before the shutdown so it can be set again after
            // the restart.
            const int target = DrawSettings.RenderTargets[0];
            if (g.InitializedFlag) ShutDownGraphicsSystem();
            StoreScreenSize(width, height);
            // The requested policy is reinstated because the mode choice may have lowered the
            // effective one, as ChooseDesktopOrLargest does when it switches to 3.
            g.FullScreenResolutionMode = g.FullScreenResolutionModeRequested;
            g.RefreshRate = refreshRate;
            g.ColorBitDepth = colorDepth;
            SetDefaultPixelType(colorDepth);
            if (StartWithFallbacks(width, height, oldWidth, oldHeight, oldDepth, oldRefresh) < 0) {
                Log_AddTextUtf16(u"予期せぬ画面モード変更不能現象が起きました2\n");
                Log_DecIndent();
                result = -1;
            } else {
                // ModeChangeFlag is forced to 1 only around ApplyWindowStyle and then restored to
                // its earlier value.
                if (WindowedLike()) {
                    // The window takes the new screen size.
                    const int kept = WindowData.ModeChangeFlag;
                    WindowData.ModeChangeFlag = 1;
                    ApplyWindowStyle(0);
                    WindowData.ModeChangeFlag = kept;
                }
                Log_DecIndent();
                Log_AddTextUtf16(u"画面モード変更処理は正常に終了しました\n");
                // Only after a successful restart are messages pumped, render target slots reset
                // and the saved draw target set again.
                PumpWindowMessagesUnlocked();
                ResetRenderTargetSlots();
                SetDrawTarget(target);
            }
        }
    }
    g.ModeChangeInProgress = 0;
    return result;
}

int GetScreenModeValues(int* width, int* height, int* colorDepth) {
    // Null output pointers are skipped.
    if (width) *width = GraphicsSys.ScreenWidth;
    if (height) *height = GraphicsSys.ScreenHeight;
    if (colorDepth) *colorDepth = GraphicsSys.ColorBitDepth;
    return 0;
}

int GetMainScreenSize(int* width, int* height) {
    // A non-positive main screen size is reported as 640 or 480.
    if (width) *width = GraphicsSys.MainScreenWidth > 0 ? GraphicsSys.MainScreenWidth : 640;
    if (height) *height = GraphicsSys.MainScreenHeight > 0 ? GraphicsSys.MainScreenHeight : 480;
    return 0;
}

int SetEmulation320x240(int flag) {
    // Refused with -1 once the library is initialised, since the start-up reads this setting.
    if (System_IsLibraryInitialized()) return -1;
    GraphicsSystemState& g = GraphicsSys;
    g.Emulation320x240 = flag;
    if (flag) {
        // Switching on stores 320x240 at once through ChangeScreenMode, which forces that size
        // while the flag is set, and picks scaling filter mode 1; switching off changes nothing
        // else.
        ChangeScreenMode(320, 240, g.ColorBitDepth, g.RefreshRate);
        SetScreenScalingFilter(1, 0);
    }
    return 0;
}

int SetScreenScalingFilter(int mode, int param) {
    GraphicsSys.ScalingFilterMode = mode;
    GraphicsSys.ScalingFilterParam = param;
    return 0;
}

int SelectFullScreenResolutionPolicy(int mode) {
    GraphicsSystemState& g = GraphicsSys;
    // An unchanged policy returns at once; otherwise both the requested and effective policy are
    // set, and in full screen after initialisation the window style is reapplied and the graphics
    // system restarted with force 1.
    if (mode == g.FullScreenResolutionModeRequested) return 0;
    g.FullScreenResolutionModeRequested = mode;
    g.FullScreenResolutionMode = mode;
    if (!IsWindowedMode() && System_IsLibraryInitialized()) {
        ApplyWindowStyle(0);
        ChangeScreenModeBase(-1, -1, -1, 1, -1, 0);
    }
    return 0;
}

int GetEffectiveFullScreenResolutionMode() { return GraphicsSys.FullScreenResolutionMode; }

// Scaled means full screen under any policy except 0.
int IsFullScreenScaled() { return !IsWindowedMode() && GraphicsSys.FullScreenResolutionMode != 0 ? 1 : 0; }

// ---- displays ----

int CollectDisplayInformation() {
    WinAPI_EnsureLoaded();
    GraphicsSystemState& g = GraphicsSys;
    // An existing table is kept as it is; ReleaseDisplayInformation has to run before a rebuild.
    if (g.DisplayInfo != nullptr) return 0;
    Log_AddTextUtf16(u"ディスプレイ情報のセットアップ開始");
    Log_IncIndent();
    Win32::OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    // Monitors and devices are counted only on NT version 5 or later; otherwise one entry and one
    // device are assumed.
    const bool nt5 = WINAPI_HAS(GetVersionExA) && WINAPI_FN(GetVersionExA)(&version) &&
                     version.dwPlatformId == Win32::VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5;
    int monitors = 1, devices = 1;
    if (nt5) {
        monitors = 0;
        // This first pass only counts monitors, to size the table.
        WINAPI_FN(EnumDisplayMonitors)(
            nullptr, nullptr,
            [](Win32::HMONITOR, Win32::HDC, Win32::RECT*, Win32::LPARAM data) -> Win32::BOOL {
                ++*reinterpret_cast<int*>(data);
                return 1;
            },
            reinterpret_cast<Win32::LPARAM>(&monitors));
        devices = 0;
        Win32::DISPLAY_DEVICEW device{};
        device.cb = sizeof device;
        while (WINAPI_FN(EnumDisplayDevicesW)(nullptr, static_cast<Win32::DWORD>(devices), &device, 0)) ++devices;
        // At least one entry is allocated even when no monitor is reported.
        if (monitors < 1) monitors = 1;
    }
    Log_AddFormatUtf16(u"モニターの数：%d  ディスプレイデバイスの数：%d", monitors, devices);
    Win32::HANDLE heap = WINAPI_FN(GetProcessHeap)();
    // Zeroed memory leaves Modes null and ModeCount 0 until the mode pass, and DPI 0 when
    // GetDpiForMonitor is not available.
    auto* table = static_cast<DisplayInfoRecord*>(
        WINAPI_FN(HeapAlloc)(heap, Win32::HEAP_ZERO_MEMORY, sizeof(DisplayInfoRecord) * static_cast<std::size_t>(monitors)));
    if (table == nullptr) {
        Log_AddTextUtf16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました");
        Log_DecIndent();
        return -1;
    }
    // The table is published before it is filled; the callback indexes entries by
    // GraphicsSys.DisplayCount.
    g.DisplayInfo = table;
    g.DisplayCount = 0;
    g.PrimaryDisplayIndex = 0;
    struct Fill {
        DisplayInfoRecord* Table;
        int Capacity;
    } fill{table, monitors};
    // The second pass fills entries in enumeration order; DisplayCount still rises for monitors
    // beyond the capacity, which are not stored, and the count is cut back to the capacity
    // afterwards.
    WINAPI_FN(EnumDisplayMonitors)(
        nullptr, nullptr,
        [](Win32::HMONITOR monitor, Win32::HDC, Win32::RECT*, Win32::LPARAM data) -> Win32::BOOL {
            auto* f = reinterpret_cast<Fill*>(data);
            GraphicsSystemState& gs = GraphicsSys;
            if (gs.DisplayCount < f->Capacity) {
                DisplayInfoRecord& e = f->Table[gs.DisplayCount];
                Win32::MONITORINFOEXW info{};
                info.cbSize = sizeof info;
                WINAPI_FN(GetMonitorInfoW)(monitor, &info);
                e.Primary = (info.dwFlags & Win32::MONITORINFOF_PRIMARY) ? 1 : 0;
                e.Monitor = monitor;
                e.Left = info.rcMonitor.left;
                e.Top = info.rcMonitor.top;
                e.Right = info.rcMonitor.right;
                e.Bottom = info.rcMonitor.bottom;
                std::memcpy(e.DeviceName, info.szDevice, sizeof info.szDevice);
                // PrimaryDisplayIndex stays 0 when no monitor carries the primary flag.
                if (e.Primary) gs.PrimaryDisplayIndex = gs.DisplayCount;
                Win32::HDC dc = WINAPI_FN(CreateDCW)(u"DISPLAY", e.DeviceName, nullptr, nullptr);
                e.Width = WINAPI_FN(GetDeviceCaps)(dc, Win32::HORZRES);
                e.Height = WINAPI_FN(GetDeviceCaps)(dc, Win32::VERTRES);
                e.DesktopWidth = WINAPI_FN(GetDeviceCaps)(dc, Win32::DESKTOPHORZRES);
                e.DesktopHeight = WINAPI_FN(GetDeviceCaps)(dc, Win32::DESKTOPVERTRES);
                // A desktop size below 1 falls back to the HORZRES or VERTRES value.
                if (e.DesktopWidth < 1) e.DesktopWidth = e.Width;
                if (e.DesktopHeight < 1) e.DesktopHeight = e.Height;
                e.ColorDepth = WINAPI_FN(GetDeviceCaps)(dc, Win32::BITSPIXEL);
                e.RefreshRate = WINAPI_FN(GetDeviceCaps)(dc, Win32::VREFRESH);
                if (dc != nullptr) WINAPI_FN(DeleteDC)(dc);
                if (WINAPI_HAS(GetDpiForMonitor)) {
                    Win32::UINT x = 0, y = 0;
                    WINAPI_FN(GetDpiForMonitor)(monitor, Win32::MDT_EFFECTIVE_DPI, &x, &y);
                    e.DpiX = static_cast<int>(x);
                    e.DpiY = static_cast<int>(y);
                    Log_AddFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", gs.DisplayCount, e.DeviceName,
                                       e.DesktopWidth, e.DesktopHeight, e.ColorDepth, e.RefreshRate, e.DpiX, e.DpiY);
                } else {
                    Log_AddFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", gs.DisplayCount, e.DeviceName,
                                       e.DesktopWidth, e.DesktopHeight, e.ColorDepth, e.RefreshRate);
                }
            }
            ++gs.DisplayCount;
            return 1;
        },
        reinterpret_cast<Win32::LPARAM>(&fill));
    if (g.DisplayCount > monitors) g.DisplayCount = monitors;
    // The modes of each display device.
    for (int deviceIndex = 0; deviceIndex < devices; ++deviceIndex) {
        Win32::DISPLAY_DEVICEW device{};
        device.cb = sizeof device;
        if (!WINAPI_FN(EnumDisplayDevicesW)(nullptr, static_cast<Win32::DWORD>(deviceIndex), &device, 0)) break;
        DisplayInfoRecord* entry = nullptr;
        for (int i = 0; i < g.DisplayCount; ++i)
            if (WinAPI_CompareStringWide(table[i].DeviceName, device.DeviceName) == 0) entry = &table[i];
        // A device whose name matches no entry, or an entry that already has modes, is skipped, so
        // each entry takes the modes of its first matching device.
        if (entry == nullptr || entry->Modes != nullptr) continue;
        Win32::DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        int count = 0;
        // Counts modes of 16 bits or more; the copy loop below uses the same filter.
        for (Win32::DWORD i = 0; WINAPI_FN(EnumDisplaySettingsW)(device.DeviceName, i, &mode); ++i)
            if (mode.dmBitsPerPel >= 16) ++count;
        auto* modes = static_cast<DisplayModeRecord*>(WINAPI_FN(HeapAlloc)(
            heap, Win32::HEAP_ZERO_MEMORY, sizeof(DisplayModeRecord) * static_cast<std::size_t>(count > 0 ? count : 1)));
        // On failure the partly filled table stays in GraphicsSys.DisplayInfo, so later calls find
        // a table.
        if (modes == nullptr) {
            Log_DecIndent();
            return -1;
        }
        entry->Modes = modes;
        // ModeCount < count keeps the writes inside the block even if the enumeration returns more
        // modes in this pass.
        for (Win32::DWORD i = 0; WINAPI_FN(EnumDisplaySettingsW)(device.DeviceName, i, &mode) && entry->ModeCount < count; ++i) {
            if (mode.dmBitsPerPel < 16) continue;
            const DisplayModeRecord m{static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight),
                                      static_cast<int>(mode.dmBitsPerPel), static_cast<int>(mode.dmDisplayFrequency)};
            // Modes equal in all four fields, compared bytewise, are stored once, so ModeCount can
            // end below count.
            bool known = false;
            for (int k = 0; k < entry->ModeCount && !known; ++k)
                known = std::memcmp(&modes[k], &m, sizeof m) == 0;
            if (!known) modes[entry->ModeCount++] = m;
        }
    }
    Log_DecIndent();
    Log_AddTextUtf16(u"ディスプレイ情報のセットアップ完了");
    return 0;
}

// Frees every entry's modes and the table and resets the pointer and count; DisplayIndex and
// PrimaryDisplayIndex keep their values.
void ReleaseDisplayInformation() {
    GraphicsSystemState& g = GraphicsSys;
    DisplayInfoRecord* table = Table();
    if (table == nullptr) return;
    WinAPI_EnsureLoaded();
    Win32::HANDLE heap = WINAPI_FN(GetProcessHeap)();
    for (int i = 0; i < g.DisplayCount; ++i)
        if (table[i].Modes != nullptr) WINAPI_FN(HeapFree)(heap, 0, table[i].Modes);
    WINAPI_FN(HeapFree)(heap, 0, table);
    g.DisplayInfo = nullptr;
    g.DisplayCount = 0;
}

int SelectDisplay(int index) {
    GraphicsSystemState& g = GraphicsSys;
    if (!EnsureTable()) return -1;
    // A negative index picks the display under the mouse cursor, right and bottom excluded; -1
    // when the cursor lies on none.
    if (index < 0) {
        Win32::POINT cursor{};
        WINAPI_FN(GetCursorPos)(&cursor);
        index = -1;
        for (int i = 0; i < g.DisplayCount && index < 0; ++i) {
            const DisplayInfoRecord& d = Table()[i];
            if (cursor.x >= d.Left && cursor.x < d.Right && cursor.y >= d.Top && cursor.y < d.Bottom) index = i;
        }
        if (index < 0) return -1;
    }
    if (index >= g.DisplayCount) return -1;
    // DisplayChosenFlag makes ChosenDisplay use this index instead of the primary display.
    g.DisplayIndex = index;
    g.DisplayChosenFlag = 1;
    return 0;
}

// -1 when the table cannot be built.
int CountDisplays() { return EnsureTable() ? GraphicsSys.DisplayCount : -1; }

int CountDisplayModes(int display) {
    if (!EnsureTable() || display < 0 || display >= GraphicsSys.DisplayCount) return -1;
    return Table()[display].ModeCount;
}

DisplayModeRecord GetEnumeratedDisplayMode(int modeIndex, int display) {
    if (!EnsureTable() || display < 0 || display >= GraphicsSys.DisplayCount || modeIndex < 0 ||
        modeIndex >= Table()[display].ModeCount)
        return DisplayModeRecord{-1, -1, -1, -1};
    return Table()[display].Modes[modeIndex];
}

int GetDisplayRefreshRate() {
    WinAPI_EnsureLoaded();
    Win32::HWND window = GetMainWindowHandle();
    Win32::HDC dc = WINAPI_FN(GetDC)(window);
    if (dc == nullptr) return -1;
    const int rate = WINAPI_FN(GetDeviceCaps)(dc, Win32::VREFRESH);
    WINAPI_FN(ReleaseDC)(window, dc);
    // Rates below 20 are reported as -1.
    return rate < 20 ? -1 : rate;
}

// ---- full-screen display mode and the fit rectangle ----

int ChooseFullScreenDisplayMode() {
    GraphicsSystemState& g = GraphicsSys;
    // The result is ignored; without a table the choosers fall back to the system metrics or to -1
    // values.
    EnsureTable();
    // The 640x480 and 16-bit defaults are written back into GraphicsSys.
    if (g.ScreenWidth <= 0 || g.ScreenHeight <= 0) {
        g.ScreenWidth = 640;
        g.ScreenHeight = 480;
    }
    if (g.ColorBitDepth == 0) g.ColorBitDepth = 16;
    // The effective policy is reset from the requested one on every call; case 2 may lower it.
    g.FullScreenResolutionMode = g.FullScreenResolutionModeRequested;
    switch (g.FullScreenResolutionMode) {
        case 0: ChooseDesktopMode(); break;
        case 1: ChooseDesktopOrLargest(); break;
        case 2: {
            const DisplayInfoRecord* d = ChosenDisplay();
            // The smallest whole multiple of the screen size, preferring the screen's depth and refresh rate.
            const DisplayModeRecord* exact = nullptr;
            const DisplayModeRecord* sameDepth = nullptr;
            const DisplayModeRecord* any = nullptr;
            int exactMultiple = 0, depthMultiple = 0, anyMultiple = 0;
            for (int i = 0; d != nullptr && i < d->ModeCount; ++i) {
                const DisplayModeRecord& m = d->Modes[i];
                // Only modes that are the same whole multiple k of the screen in both directions
                // count; for a 640x480 screen 1280x960 gives k 2, while 1920x1080 and 1280x1440
                // are rejected.
                if (m.Width % g.ScreenWidth != 0 || m.Height % g.ScreenHeight != 0) continue;
                const int k = m.Width / g.ScreenWidth;
                if (k < 1 || m.Height / g.ScreenHeight != k) continue;
                // Three candidates keep their smallest k: any depth, the screen depth, and the
                // screen depth with its refresh rate, any refresh when RefreshRate is 0.
                if (any == nullptr || k < anyMultiple) any = &m, anyMultiple = k;
                if (m.ColorDepth != g.ColorBitDepth) continue;
                if (sameDepth == nullptr || k < depthMultiple) sameDepth = &m, depthMultiple = k;
                if (g.RefreshRate != 0 && m.RefreshRate != g.RefreshRate) continue;
                if (exact == nullptr || k < exactMultiple) exact = &m, exactMultiple = k;
                // An exact match at k 1 cannot be beaten, so the scan stops.
                if (k == 1) break;
            }
            if (exact != nullptr) {
                SetChosenMode(exact->Width, exact->Height, exact->ColorDepth, exact->RefreshRate);
                // An exact match at k 1 keeps policy 2, unscaled; a larger multiple switches to 3
                // so the fit rectangle scales the picture.
                g.FullScreenResolutionMode = exactMultiple == 1 ? 2 : 3;
            } else if (sameDepth != nullptr || any != nullptr) {
                const DisplayModeRecord* m = sameDepth != nullptr ? sameDepth : any;
                SetChosenMode(m->Width, m->Height, m->ColorDepth, m->RefreshRate);
                // A depth or refresh mismatch also switches to policy 3.
                g.FullScreenResolutionMode = 3;
            } else {
                // Without any multiple the choice falls back to policy 1.
                g.FullScreenResolutionMode = 1;
                ChooseDesktopOrLargest();
            }
            break;
        }
        case 3: ChooseLargestMode(); break;
        // Other policies leave the FullScreenMode fields as they were.
        default: break;
    }
    return 0;
}

int ComputeFullScreenFitRect() {
    GraphicsSystemState& g = GraphicsSys;
    const int mode = g.FullScreenResolutionMode;
    // Policy 2 and unknown policies leave FitRect unchanged.
    if (mode != 0 && mode != 1 && mode != 3) return 0;
    int dw = 0, dh = 0;
    // Policy 3 fits into the chosen mode's size; 0 and 1 fit into the chosen display's HORZRES and
    // VERTRES size, else the primary screen metrics.
    if (mode == 3) {
        dw = g.FullScreenModeWidth;
        dh = g.FullScreenModeHeight;
    } else if (EnsureTable() && ChosenDisplay() != nullptr) {
        dw = ChosenDisplay()->Width;
        dh = ChosenDisplay()->Height;
    } else {
        WinAPI_EnsureLoaded();
        dw = WINAPI_FN(GetSystemMetrics)(Win32::SM_CXSCREEN);
        dh = WINAPI_FN(GetSystemMetrics)(Win32::SM_CYSCREEN);
    }
    const long long w = g.ScreenWidth > 0 ? g.ScreenWidth : 640, h = g.ScreenHeight > 0 ? g.ScreenHeight : 480;
    // The picture is first sized to the full display height; if that width reaches the display
    // width, the width is limited instead. Example: a 640x480 screen on 1920x1080 gives 1440x1080
    // and the rectangle 240, 0, 1680, 1080.
    long long sw = dh * w / h, sh = dh;
    if (sw >= dw) {
        sw = dw;
        sh = dw * h / w;
    }
    const long long left = (dw - sw) / 2, top = (dh - sh) / 2;
    g.FitRect = Win32::RECT{static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + sw),
                            static_cast<int>(top + sh)};
    return 0;
}

// ---- coordinates ----

int MapWindowPosToScreen(int x, int y, int* outX, int* outY) {
    const GraphicsSystemState& g = GraphicsSys;
    const int mode = g.FullScreenResolutionMode;
    // Policy 2 only removes the screen offset; policies 0, 1 and 3 also remove the fit origin and
    // scale by screen size over fit size, so with the rectangle above x 960 maps to 320. Other
    // policies write nothing.
    if (mode == 2) {
        if (outX) *outX = x - g.ScreenOffsetX;
        if (outY) *outY = y - g.ScreenOffsetY;
    } else if (mode >= 0 && mode <= 3) {
        const int fw = g.FitRect.right - g.FitRect.left, fh = g.FitRect.bottom - g.FitRect.top;
        // An empty fit rectangle passes the coordinate through unchanged.
        if (outX) *outX = fw != 0 ? static_cast<int>(static_cast<long long>(x - g.ScreenOffsetX - g.FitRect.left) * g.ScreenWidth / fw) : x;
        if (outY) *outY = fh != 0 ? static_cast<int>(static_cast<long long>(y - g.ScreenOffsetY - g.FitRect.top) * g.ScreenHeight / fh) : y;
    }
    return 0;
}

int MapDisplayPosToScreen(int x, int y, int* outX, int* outY) {
    const GraphicsSystemState& g = GraphicsSys;
    // Scales a screen coordinate into the fit rectangle, the reverse of the scaling above but
    // without any screen offset: x 320 gives 320 * 1440 / 640 + 240 = 960. Policy 2 or a missing
    // screen size passes coordinates through.
    if (g.FullScreenResolutionMode == 2 || g.ScreenWidth <= 0 || g.ScreenHeight <= 0) {
        if (outX) *outX = x;
        if (outY) *outY = y;
        return 0;
    }
    if (outX) *outX = static_cast<int>(static_cast<long long>(x) * (g.FitRect.right - g.FitRect.left) / g.ScreenWidth + g.FitRect.left);
    if (outY) *outY = static_cast<int>(static_cast<long long>(y) * (g.FitRect.bottom - g.FitRect.top) / g.ScreenHeight + g.FitRect.top);
    return 0;
}

// ---- the software renderer's display-mode change ----

int Graphics_Software_ChangeDisplayMode() {
    WinAPI_EnsureLoaded();
    GraphicsSystemState& g = GraphicsSys;
    Log_AddFormatUtf16(u"画面モードの変更処理を開始します %u x %u  %u bit ", g.ScreenWidth, g.ScreenHeight, g.ColorBitDepth);
    Log_IncIndent();
    // Fails unless the chosen mode's depth is 16 or 32, which also catches the -1 left when no
    // mode was found.
    ChooseFullScreenDisplayMode();
    if (g.FullScreenModeDepth != 16 && g.FullScreenModeDepth != 32) {
        Log_AddTextUtf16(u"失敗しました\n");
        Log_AddTextUtf16WithErrorCode(LibraryError_UnsupportedColorMode,
                                      u"VUrerezが対応していない画面カラーモードが指定されました\n");
        Log_DecIndent();
        return -1;
    }
    Log_AddTextUtf16(u"画面解像度を変更します... ");
    Win32::DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = static_cast<Win32::DWORD>(g.FullScreenModeWidth);
    mode.dmPelsHeight = static_cast<Win32::DWORD>(g.FullScreenModeHeight);
    // The bits per pixel come from ColorBitDepth, while the size comes from the chosen mode.
    mode.dmBitsPerPel = static_cast<Win32::DWORD>(g.ColorBitDepth);
    mode.dmFields = Win32::DM_PELSWIDTH | Win32::DM_PELSHEIGHT | Win32::DM_BITSPERPEL;
    // A refresh rate is requested only when one is set.
    if (g.RefreshRate != 0) {
        mode.dmDisplayFrequency = static_cast<Win32::DWORD>(g.RefreshRate);
        mode.dmFields |= Win32::DM_DISPLAYFREQUENCY;
    }
    // On failure RefreshRate is cleared in GraphicsSys for good and the change retried without
    // frequency and without CDS_FULLSCREEN; with SoftwareRequest set, a 32-bit attempt follows.
    if (WINAPI_FN(ChangeDisplaySettingsA)(&mode, Win32::CDS_FULLSCREEN) != Win32::DISP_CHANGE_SUCCESSFUL) {
        g.RefreshRate = 0;
        mode.dmFields &= ~Win32::DM_DISPLAYFREQUENCY;
        mode.dmDisplayFrequency = 0;
        bool ok = WINAPI_FN(ChangeDisplaySettingsA)(&mode, 0) == Win32::DISP_CHANGE_SUCCESSFUL;
        if (!ok && g.SoftwareRequest) {
            mode.dmBitsPerPel = 32;
            ok = WINAPI_FN(ChangeDisplaySettingsA)(&mode, 0) == Win32::DISP_CHANGE_SUCCESSFUL;
        }
        if (!ok) {
            Log_AddTextUtf16WithErrorCode(LibraryError_DisplayModeChange, u"画面モードの変更に失敗しました\n");
            Log_DecIndent();
            return -1;
        }
    }
    // DisplayModeChanged and FramesToClear are set only after a successful change.
    g.DisplayModeChanged = 1;
    Log_AddTextUtf16(u"成功しました\n");
    Log_DecIndent();
    g.FramesToClear = 10;
    return 0;
}

}  // namespace RaZod
