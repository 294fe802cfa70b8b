// The flip, the software renderer's present into the window, the front-screen refresh, vertical sync and the
// rebuild of the graphics system after a device loss or a mode change.
#include "Library/Main/DxGraphicsScreen.h"

#include <cstring>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/gdi/Gdi32Window.h"
#include "Platform/Win32/gdi/Gdi32Stretch.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"

namespace RaZod {

namespace {

// A fixed id makes each SetTimer on the same window replace the running timer rather than add
// another.
constexpr Win32::UINT_PTR FrontScreenTimerId = 0x7FFF;

// While non-zero, a flip presents nothing and reports 0.
int s_screenLogDrawing = 0;

using PatBltFunction = Win32::BOOL (*)(Win32::HDC, int, int, int, int, Win32::DWORD);

// PatBlt is not among the library's system functions: it is looked up once.
PatBltFunction PatBltEntry() {
    // The static initialiser runs once; a failed lookup is kept as nullptr and never retried.
    static PatBltFunction entry = [] {
        Win32::HMODULE gdi = Win32::LoadLibraryA("gdi32.dll");
        return gdi != nullptr ? reinterpret_cast<PatBltFunction>(Win32::GetProcAddress(gdi, "PatBlt")) : nullptr;
    }();
    return entry;
}

// The main screen image as a top-down DIB with bit fields.
void DescribeScreenImage(const MEMIMG& image, Win32::BITMAPINFO* info) {
    const MemImgBase* base = image.base;
    const int bytes = GetMemImgBytesPerPixel(base);
    *info = Win32::BITMAPINFO{};
    Win32::BITMAPINFOHEADER& h = info->bmiHeader;
    h.biSize = 40;
    // The row width comes from the pitch so row padding is part of the DIB: a 1280-byte pitch at 2
    // bytes per pixel is 640 pixels, rounded up to a multiple of 8; 4-byte pixels round to 4.
    const int rowPixels = bytes > 0 ? base->pitch / bytes : image.width;
    const int round = bytes == 2 ? 8 : 4;
    h.biWidth = (rowPixels + round - 1) / round * round;
    // A negative height makes the DIB top-down, so row 0 of the image is the top of the screen.
    h.biHeight = -image.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<Win32::WORD>(bytes * 8);
    h.biCompression = Win32::BI_BITFIELDS;
    const std::uint32_t masks[3] = {base->format->redMask, base->format->greenMask, base->format->blueMask};
    std::memcpy(info->bmiColors, masks, sizeof masks);
}

void StretchScreen(Win32::HDC dc, const Win32::BITMAPINFO& info, const void* bits, int x, int y, int w, int h,
                   int sourceWidth, int sourceHeight) {
    // The source start is derived from the DIB height: a 480-row DIB with 240 source rows starts
    // the source rectangle at y 240.
    const int dibHeight = -info.bmiHeader.biHeight;
    WINAPI_FN(StretchDIBits)(dc, x, y, w, h, 0, dibHeight - sourceHeight, sourceWidth, sourceHeight, bits, &info,
                             Win32::DIB_RGB_COLORS, Win32::SRCCOPY);
}

}  // namespace

// ---- flip ----

int FlipScreen() { return FlipScreenBase(); }

int PresentScreen() {
    // The hardware frame is ended first so queued drawing is submitted before the present.
    if (GraphicsSys.HardwareFlag) Graphics_Hardware_EndFrame(0);
    return FlipScreenBase();
}

int FlipScreenBase() {
    GraphicsSystemState& g = GraphicsSys;
    // Returns 0 without presenting while the log is being drawn.
    if (s_screenLogDrawing) return 0;
    g.FlipInProgress = 1;
    int result = -1;
    // The graphics system is up exactly while the library is initialised (it starts inside the library's start-up).
    if (g.InitializedFlag && !System_GetEndRequestFlag()) {
        // Masked drawing still open is finished first so its result appears in the presented
        // image.
        if (MaskScreen.Nesting > 0 || MaskScreen.PendingEnd) EndPendingMaskedDrawing();
        // The on-screen log is drawn here once the log layer draws one.
        result = Graphics_Hardware_PresentScreen();
        // The times and draw counts of the last two flips are kept, so the previous frame's
        // figures stay readable after the counter resets.
        g.PreviousFlipTime = g.LastFlipTime;
        g.LastFlipTime = System_GetPerformanceCount();
        g.PreviousDrawCallCount = g.DrawCallCount;
        g.DrawCallCount = 0;
    }
    g.FlipInProgress = 0;
    return result;
}

int SetFlipWaitsForVSync(int flag) {
    // The setting can change only before the library is initialised; afterwards it returns -1. The
    // two flags are always stored as opposites.
    if (System_IsLibraryInitialized()) return -1;
    GraphicsSys.NoVSyncFlag = flag == 0 ? 1 : 0;
    GraphicsSys.WaitVSyncFlag = flag != 0 ? 1 : 0;
    return 0;
}

int GetFlipWaitsForVSync() { return GraphicsSys.NoVSyncFlag ? 0 : 1; }

// ---- the software present ----

int Graphics_Software_PresentScreen() {
    WinAPI_EnsureLoaded();
    GraphicsSystemState& g = GraphicsSys;
    // Without both screen images, or without a window or device context, nothing is drawn and 0 is
    // still returned.
    if (!IsMemImgValid(&g.MainScreenImage) || !IsMemImgValid(&g.SubScreenImage)) return 0;
    Win32::HWND window = GetDrawWindowHandle();
    if (window == nullptr) return 0;
    if (!g.NoVSyncFlag) Graphics_WaitVSyncWithDirectDraw();
    // Layered windows (a transparent colour or per-pixel alpha) are not offered by the window layer here.

    const MEMIMG& screen = g.MainScreenImage;
    Win32::BITMAPINFO info;
    DescribeScreenImage(screen, &info);
    const void* bits = screen.pixels;
    Win32::HDC dc = WINAPI_FN(GetDC)(window);
    if (dc == nullptr) return 0;
    const int width = g.ScreenWidth, height = g.ScreenHeight;
    const int mode = g.FullScreenResolutionMode;
    const bool windowed = IsWindowedMode() != 0;
    // With 320x240 emulation, windowed or in full-screen mode 0, the top-left 320x240 of the image
    // is stretched to 640x480 at the origin.
    if (g.Emulation320x240 && (windowed || mode == 0)) {
        StretchScreen(dc, info, bits, 0, 0, 640, 480, 320, 240);
    } else if (windowed) {
        Win32::RECT client{};
        WINAPI_FN(GetClientRect)(window, &client);
        const int cw = client.right - client.left, ch = client.bottom - client.top;
        // A client area of exactly the screen size is copied 1:1; otherwise the image is scaled by
        // the window magnification and centred, so an 800x600 client at magnification 1 with a
        // 640x480 screen draws at (80, 60).
        if (cw == width && ch == height) {
            WINAPI_FN(SetDIBitsToDevice)(dc, 0, 0, static_cast<Win32::DWORD>(width), static_cast<Win32::DWORD>(height),
                                         0, 0, 0, static_cast<Win32::UINT>(height), bits, &info, Win32::DIB_RGB_COLORS);
        } else {
            double mx = 1, my = 1;
            GetWindowMagnification(&mx, &my);
            const int tw = static_cast<int>(width * mx), th = static_cast<int>(height * my);
            StretchScreen(dc, info, bits, (cw - tw) / 2, (ch - th) / 2, tw, th, width, height);
        }
    } else {
        // Each of the counted frames paints the whole display black before drawing, clearing
        // anything outside the area the image covers.
        if (g.FramesToClear > 0) {
            --g.FramesToClear;
            ProcessSizeMessage();
            if (PatBltFunction patBlt = PatBltEntry()) {
                Win32::HGDIOBJ old = WINAPI_FN(SelectObject)(dc, WINAPI_FN(GetStockObject)(Win32::BLACK_BRUSH));
                patBlt(dc, 0, 0, WINAPI_FN(GetSystemMetrics)(Win32::SM_CXSCREEN),
                       WINAPI_FN(GetSystemMetrics)(Win32::SM_CYSCREEN), Win32::PATCOPY);
                if (old != nullptr) WINAPI_FN(SelectObject)(dc, old);
            }
        }
        // Mode 2 copies the image unscaled at the origin; other modes recompute the fit rectangle
        // on every present and stretch into it.
        if (mode == 2) {
            WINAPI_FN(SetDIBitsToDevice)(dc, 0, 0, static_cast<Win32::DWORD>(width), static_cast<Win32::DWORD>(height),
                                         0, 0, 0, static_cast<Win32::UINT>(height), bits, &info, Win32::DIB_RGB_COLORS);
        } else {
            ComputeFullScreenFitRect();
            const Win32::RECT& f = g.FitRect;
            StretchScreen(dc, info, bits, f.left, f.top, f.right - f.left, f.bottom - f.top, width, height);
        }
    }
    WINAPI_FN(ReleaseDC)(window, dc);
    return 0;
}

// ---- front-screen refresh ----

void FrontScreenRefreshCallback(Win32::HWND window, Win32::UINT, Win32::UINT_PTR id, Win32::DWORD) {
    WinAPI_EnsureLoaded();
    // The timer is one-shot in effect: it is killed on entry and re-armed only while the front
    // screen is the render target, so switching targets stops the refresh. A present happens every
    // 32 ms only while the window is active.
    WINAPI_FN(KillTimer)(window, id);
    if (DrawSettings.RenderTargets[0] != DrawTarget_FrontScreen || DrawSettings.RenderTargetSurfaces[0] != 0) return;
    if (IsWindowActive()) PresentScreen();
    WINAPI_FN(SetTimer)(window, FrontScreenTimerId, 32, FrontScreenRefreshCallback);
}

int StartFrontScreenRefresh() {
    WinAPI_EnsureLoaded();
    Win32::HWND window = GetMainWindowHandle();
    if (window == nullptr) return 0;
    // Returns 0 when the timer starts and also when there is no main window; -1 when SetTimer
    // fails.
    return WINAPI_FN(SetTimer)(window, FrontScreenTimerId, 32, FrontScreenRefreshCallback) != 0 ? 0 : -1;
}

// ---- device loss and rebuild ----

int Graphics_Hardware_RecoverLostDevice() {
    // Only a Direct3D 9 device is ever lost; its back end finds out and calls RestoreGraphicsSystemAfterLoss.
    if (GraphicsSys.GraphicsApiType != GraphicsApi_D3D9) return 0;
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    return b.RecoverLostDevice != nullptr ? b.RecoverLostDevice() : 0;
}

// Mode 0 with -1 values keeps the current size, depth and refresh rate; any negative rebuild
// result becomes -1.
int RestoreGraphicsSystemAfterLoss() { return Graphics_Hardware_RebuildGraphicsSystem(0, -1, -1, -1, -1) < 0 ? -1 : 0; }

int Graphics_Hardware_RebuildGraphicsSystem(int mode, int width, int height, int colorDepth, int refreshRate) {
    // Waits for pending asynchronous loads so none is still running while the graphics system is
    // rebuilt.
    ASyncLoad_WaitAllDataProcessed(60000);
    GraphicsSystemState& g = GraphicsSys;
    if (g.GraphicsApiType != GraphicsApi_Software) {
        // The Direct3D back ends rebuild themselves; a failure leaves no device and is handed on.
        const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
        return b.RebuildGraphicsSystem != nullptr ? b.RebuildGraphicsSystem(mode, width, height, colorDepth, refreshRate)
                                                  : 0;
    }
    Graphics_ReleaseVSyncDirectDraw();
    // Only mode 1 applies new values, and only positive sizes and depths or a non-negative refresh
    // rate replace the current ones.
    if (mode == 1) {
        if (width > 0) g.ScreenWidth = width;
        if (height > 0) g.ScreenHeight = height;
        if (colorDepth > 0) g.ColorBitDepth = colorDepth;
        if (refreshRate >= 0) g.RefreshRate = refreshRate;
    }
    // A requested full-screen resolution mode takes effect only at a rebuild.
    g.FullScreenResolutionMode = g.FullScreenResolutionModeRequested;
    return Graphics_StartSoftwareDisplay();
}

int SetGraphRestoreCallback(int (*function)()) {
    GraphicsSys.GraphRestoreCallback = function;
    return 0;
}

int HasGraphRestoreCallback() { return GraphicsSys.GraphRestoreCallback != nullptr ? 1 : 0; }

int RunGraphRestore() {
    const int async = ASyncLoad_GetUseFlag();
    // Asynchronous loading is switched off so graphs are restored at once, then the previous
    // setting is put back. A registered callback replaces the default restore of all graphs; the
    // font caches are rebuilt either way.
    ASyncLoad_SetUseFlag(0);
    if (GraphicsSys.GraphRestoreCallback != nullptr)
        GraphicsSys.GraphRestoreCallback();
    else
        RestoreAllGraphs();
    Font_RebuildAllCaches();
    ASyncLoad_SetUseFlag(async);
    return 0;
}

int Graphics_Hardware_ReapplyDeviceState() {
    // Returns -1 when no hardware device is in use.
    if (!GraphicsSys.HardwareFlag) return -1;
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    return b.ReapplyDeviceState != nullptr ? b.ReapplyDeviceState() : 0;
}

int Graphics_Hardware_CollectIdleResources() {
    // Only the Direct3D 9 back end pools system-memory textures.
    const GraphicsBackEnd& b = ActiveGraphicsBackEnd();
    return b.CollectIdleResources != nullptr ? b.CollectIdleResources() : 0;
}

}  // namespace RaZod
