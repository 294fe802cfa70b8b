// The main window: creation and shutdown, styles and placement, settings, the window procedure, the pause
// while inactive, and clipboard text.
#include "Library/Main/Windows/DxWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/Main/DiVivizIdedod.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/DxUseCLib.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Output.h"
#include "Library/Main/Windows/DxIME.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/ZaZorovez.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/SystemInfo.h"
#include "Platform/Win32/user/DisplaySettings.h"
#include "Platform/Win32/sound/Mci.h"

namespace RaZod {

// The file layer's platform start and end (declared here: its header and DxSystemWin.h both define
// DateTimeRecord and cannot be included together).
int File_PlatformInitialize();
int File_PlatformTerminate();

// The one state record of the main window, read and written by every function below and by
// WindowProc. InitializeMainWindow zeroes it except for the settings the game may make before
// start-up.
MainWindowState WindowData;
// Set by every ProcessPaintMessage, including paints that come before the graphics back end
// starts; nothing here clears it.
int WindowPaintedFlag = 0;

namespace {

using namespace Win32;

// One windowed style: the ShowWindow command used at creation, and the style and extended style
// passed to CreateWindowExW and SetWindowLongPtrW. Rows are indexed by WindowData.StyleMode.
struct StyleRow {
    int Show;
    DWORD Style;
    DWORD ExStyle;
};

// Twelve rows, one for each style mode that SetWindowStyleMode accepts (0 to 11). WindowedStyle
// adds visibility and the sizing frame on top of the Style column.
const StyleRow kStyles[12] = {
    {5, 0x80CA0000u, 0x100}, {5, 0x80080000u, 0x100}, {5, 0x80080000u, 0},     {5, 0x80CA0000u, 0x80},
    {5, 0x80080000u, 0x80},  {5, 0x80C80000u, 0x100}, {5, 0x80CA0000u, 0x100}, {5, 0x80CB0000u, 0x100},
    {3, 0x81CB0000u, 0x100}, {5, 0x80CA0000u, 0x100}, {5, 0x80CB0000u, 0x100}, {5, 0x80C00000u, 0x100},
};
// Creation and ApplyWindowStyle both use these two values for full screen, so both paths give the
// window the same style bits.
constexpr DWORD kFullScreenStyle = 0x80000000u;
constexpr DWORD kFullScreenExStyle = 0x8;

// The configured screen. The graphics layer takes these over; until then the window keeps its own.
int s_screenWidth = 640;
// Only Window_SetMainScreenSize changes the size, and it refuses non-positive values, so the
// divisions by these in CorrectSizingRect and GetWindowMagnification never divide by zero.
int s_screenHeight = 480;
// WM_DISPLAYCHANGE compares the new colour depth with this value; only a change to a different
// depth can close the window.
constexpr int kScreenColorDepth = 32;

// The input layer's callbacks. Any member may be null and is tested before each call.
// Window_SetInputHooks copies the record, so the caller's own copy need not outlive that call.
WindowInputHooks s_inputHooks{};

// True in windowed mode, and also in full screen when FullScreenResolutionMode is 0. In both cases
// the client rect is tracked and the window is painted, sized and repositioned as a windowed one.
int WindowedLike() { return WindowData.WindowedFlag || GraphicsSys.FullScreenResolutionMode == 0; }

// Client sizes come from the base size times the magnification, cut this way: 640 * 1.5 = 960.
int Trunc(double v) { return static_cast<int>(v); }  // toward zero

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Copies at most capacity - 1 units and always writes the terminator; a null source gives an empty
// text. With capacity 256, at most 255 units are kept.
void CopyText(char16_t* dst, const char16_t* src, int capacity) {
    int i = 0;
    for (; i < capacity - 1 && src && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
}

// The display the window uses: the primary desktop.
RECT DesktopRect() {
    // The origin is fixed at 0,0 and the size is the primary screen's, taken from
    // GetSystemMetrics; other displays are not measured.
    return RECT{0, 0, WINAPI_FN(GetSystemMetrics)(SM_CXSCREEN), WINAPI_FN(GetSystemMetrics)(SM_CYSCREEN)};
}

// 96 stays on an axis when GetDC or GetDeviceCaps is missing, or when the device cap reports 0 or
// less.
void DisplayDpi(int* x, int* y) {
    *x = *y = 96;
    if (!WINAPI_HAS(GetDC) || !WINAPI_HAS(GetDeviceCaps)) return;
    HDC dc = WINAPI_FN(GetDC)(nullptr);
    int dx = WINAPI_FN(GetDeviceCaps)(dc, LOGPIXELSX), dy = WINAPI_FN(GetDeviceCaps)(dc, LOGPIXELSY);
    WINAPI_FN(ReleaseDC)(nullptr, dc);
    if (dx > 0) *x = dx;
    if (dy > 0) *y = dy;
}

// Windowed: the configured screen size before magnification. Full screen: the whole primary
// desktop, with no magnification applied by the callers.
void BaseClientSize(int* w, int* h) {
    if (WindowData.WindowedFlag) {
        *w = s_screenWidth;
        *h = s_screenHeight;
    } else {
        RECT d = DesktopRect();
        *w = Width(d);
        *h = Height(d);
    }
}

// The style has no WS_VISIBLE until the window has been shown once, so the window CreateWindowExW
// makes stays hidden until ShowWindow.
DWORD WindowedStyle() {
    DWORD style = kStyles[WindowData.StyleMode].Style;
    if (WindowData.ShownOnceFlag) style |= WS_VISIBLE;
    if (WindowData.ResizableFlag) style |= WS_THICKFRAME;
    return style;
}

// Puts the client area in screen coordinates: the top-left from ClientToScreen of (0,0), the size
// from GetClientRect. When GetClientRect fails, the previous rect is kept.
void StoreClientRect() {
    RECT client{};
    if (!WINAPI_FN(GetClientRect)(WindowData.MainWindow, &client)) return;
    POINT origin{0, 0};
    WINAPI_FN(ClientToScreen)(WindowData.MainWindow, &origin);
    WindowData.ClientRect = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

void ApplyDpiToMagnification() {
    if (WindowData.MagnificationSetFlag) return;
    int dx, dy;
    DisplayDpi(&dx, &dy);
    if (dx == 96 && dy == 96) return;
    WindowData.MagnificationX = (WindowData.MagnificationX > 0 ? WindowData.MagnificationX : 1.0) * dx / 96.0;
    WindowData.MagnificationY = (WindowData.MagnificationY > 0 ? WindowData.MagnificationY : 1.0) * dy / 96.0;
    WindowData.MagnificationSetFlag = 1;
}

// A zero or negative magnification, as in a freshly zeroed state, counts as 1.
double MagX() { return WindowData.MagnificationX > 0 ? WindowData.MagnificationX : 1.0; }
double MagY() { return WindowData.MagnificationY > 0 ? WindowData.MagnificationY : 1.0; }

// Stores the character and its time so that IsRepeatOfLast can drop the same character if it
// arrives again within 40 ms.
void PutTypedChar(int c) {
    if (s_inputHooks.PutChar) s_inputHooks.PutChar(c);
    WindowData.LastChar = c;
    WindowData.LastCharTime = System_GetTickMilliseconds();
}

// Applies only when OsVersionCode is at least 268. Example: the last character was 'a' at tick
// 1000 and 'a' comes again at 1040. The key-down path (inclusive) drops it; the WM_CHAR path
// (exclusive) keeps it.
bool IsRepeatOfLast(int c, bool inclusive) {
    if (WindowData.OsVersionCode < 268 || c != WindowData.LastChar) return false;
    int elapsed = System_GetTickMilliseconds() - WindowData.LastCharTime;
    return inclusive ? elapsed <= 40 : elapsed < 40;
}

// ShowCursor keeps a display counter. The loops below call it until the counter is below zero
// (hidden) or at least zero (shown), at most 64 times each. In windowed mode a cursor outside the
// client rect is always shown, even when the setting is 0.
void EnforceCursor() {
    if (!WINAPI_HAS(ShowCursor)) return;
    bool inside = true;
    if (WindowData.WindowedFlag && WINAPI_HAS(GetCursorPos)) {
        POINT p{};
        WINAPI_FN(GetCursorPos)(&p);
        const RECT& c = WindowData.ClientRect;
        // Right and bottom are exclusive, so a pointer on the client rect's right or bottom edge
        // counts as outside.
        inside = p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom;
    }
    if (WindowData.CursorVisibleSetting == 0 && (!WindowData.WindowedFlag || inside)) {
        WINAPI_FN(SetCursor)(nullptr);
        // The work is done in the loop condition, so the body is empty.
        for (int i = 0; i < 64 && WINAPI_FN(ShowCursor)(FALSE) >= 0; ++i) {
        }
        WindowData.CursorShownState = 0;
    } else {
        for (int i = 0; i < 64 && WINAPI_FN(ShowCursor)(TRUE) < 0; ++i) {
        }
        WindowData.CursorShownState = 1;
    }
}

// Centres a window of ww x wh in the part of the desktop that the task bar leaves free. A bar along one whole
// edge is recognised; any other shape leaves left and top as they are.
void PlaceBesideTaskBar(const RECT& bar, const RECT& desktop, int ww, int wh, int* left, int* top) {
    // The bar counts as lying along a whole edge when it reaches or passes both ends of that edge.
    // Example: desktop 1920x1080, bottom bar (0,1040)-(1920,1080) with bh 40, window 800x600. The
    // result is left 560 and top (1080 - 40 - 600) / 2 = 220.
    int dw = Width(desktop), dh = Height(desktop), bw = Width(bar), bh = Height(bar);
    int centreX = desktop.left + (dw - ww) / 2, centreY = desktop.top + (dh - wh) / 2;
    if (bar.left <= 0 && bar.top > 0 && bar.right >= dw && bar.bottom >= dh) {  // bottom
        *left = centreX;
        *top = desktop.top + (dh - bh - wh) / 2;
    } else if (bar.left <= 0 && bar.top <= 0 && bar.right >= dw && bar.bottom < dh) {  // top
        *left = centreX;
        *top = desktop.top + bh + (dh - bh - wh) / 2;
    } else if (bar.left > 0 && bar.top <= 0 && bar.right >= dw && bar.bottom >= dh) {  // right
        *left = desktop.left + (dw - bw - ww) / 2;
        *top = centreY;
    } else if (bar.left <= 0 && bar.top <= 0 && bar.right < dw && bar.bottom >= dh) {  // left
        *left = desktop.left + bw + (dw - bw - ww) / 2;
        *top = centreY;
    }
}

// The flag makes this run once per interaction. WindowProc clears it and passes activation word 1
// on WM_SETCURSOR, WM_EXITMENULOOP or WM_EXITSIZEMOVE. Word 0 is handled directly, bypassing the
// queue, as a deactivation.
void PauseForFrameInteraction() {
    if (WindowData.PausedByFrameFlag) return;
    WindowData.PausedByFrameFlag = 1;
    ProcessActivationChange(0);
}

}  // namespace

// A null pointer resets every hook to null.
void Window_SetInputHooks(const WindowInputHooks* hooks) { s_inputHooks = hooks ? *hooks : WindowInputHooks{}; }

// Only the stored size changes here. The window takes it at the next ApplyWindowStyle or
// ProcessSizeMessage, both of which read these values.
int Window_SetMainScreenSize(int width, int height) {
    if (width <= 0 || height <= 0) return -1;
    s_screenWidth = width;
    s_screenHeight = height;
    return 0;
}

// Either pointer may be null; the answer is always 0.
int Window_GetMainScreenSize(int* width, int* height) {
    if (width) *width = s_screenWidth;
    if (height) *height = s_screenHeight;
    return 0;
}

// ---- COM ----

int InitializeCom() {
    WinAPI_EnsureLoaded();
    // A second call returns -1 without calling CoInitializeEx again, so the flag always matches
    // one successful initialisation.
    if (WindowData.ComStartedFlag) return -1;
    Log_AddTextUtf16(u"ＣＯＭの初期化... ");
    // A missing CoInitializeEx counts as E_FAIL. Any negative HRESULT is returned as it is and
    // leaves the flag at 0.
    HRESULT result = WINAPI_HAS(CoInitializeEx) ? WINAPI_FN(CoInitializeEx)(nullptr, COINIT_APARTMENTTHREADED) : E_FAIL;
    if (result < 0) {
        Log_AddTextUtf16(u"失敗\n");
        return result;
    }
    Log_AddTextUtf16(u"成功\n");
    WindowData.ComStartedFlag = 1;
    return 0;
}

int TerminateCom() {
    WinAPI_EnsureLoaded();
    // -1 unless InitializeCom succeeded, so CoUninitialize is only called to balance a successful
    // CoInitializeEx.
    if (!WindowData.ComStartedFlag) return -1;
    if (WINAPI_HAS(CoUninitialize)) WINAPI_FN(CoUninitialize)();
    Log_AddTextUtf16(u"ＣＯＭを終了... 完了\n");
    WindowData.ComStartedFlag = 0;
    return 0;
}

// ---- Creation ----

namespace {

// The physical memory, total and available, in the log.
void LogMemoryReport() {
    constexpr double kMegabyte = 1048576.0;
    // The Ex form is used for OsVersionCode above 261 when it exists, otherwise the older form.
    // Both need dwLength set before the call.
    if (WindowData.OsVersionCode > 261 && WINAPI_HAS(GlobalMemoryStatusEx)) {
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof status;
        if (WINAPI_FN(GlobalMemoryStatusEx)(&status))
            Log_AddFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", static_cast<double>(status.ullTotalPhys) / kMegabyte,
                               static_cast<double>(status.ullAvailPhys) / kMegabyte);
    } else if (WINAPI_HAS(GlobalMemoryStatus)) {
        MEMORYSTATUS status{};
        status.dwLength = sizeof status;
        WINAPI_FN(GlobalMemoryStatus)(&status);
        Log_AddFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", static_cast<double>(status.dwTotalPhys) / kMegabyte,
                           static_cast<double>(status.dwAvailPhys) / kMegabyte);
    }
}

}  // namespace

int InitializeMainWindow() {
    WinAPI_EnsureLoaded();
    MainWindowState& w = WindowData;
    // The seed is the current tick, so random sequences differ between runs.
    SeedMersenneTwister(static_cast<std::uint32_t>(System_GetTickMilliseconds()));

    // Start afresh, keeping what the game set before start-up.
    {
        // Everything not copied back from kept is zeroed, including CloseState, MaximizedFlag,
        // ShownOnceFlag and the activation queue, so a restart begins from the state of a new
        // window.
        MainWindowState kept = w;
        std::memset(&w, 0, sizeof w);
        w.MainWindow = kept.MainWindow;
        w.ProcessorCount = kept.ProcessorCount;
        std::memcpy(w.OsText, kept.OsText, sizeof w.OsText);
        w.OsVersionCode = kept.OsVersionCode;
        std::memcpy(w.WindowTitle, kept.WindowTitle, sizeof w.WindowTitle);
        w.TitleSetFlag = kept.TitleSetFlag;
        std::memcpy(w.ClassName, kept.ClassName, sizeof w.ClassName);
        w.WindowedFlag = kept.WindowedFlag;
        w.StyleMode = kept.StyleMode;
        w.IconId = kept.IconId;
        w.ResizableFlag = kept.ResizableFlag;
        w.AnyShapeFlag = kept.AnyShapeFlag;
        w.MagnificationX = kept.MagnificationX;
        w.MagnificationY = kept.MagnificationY;
        w.MagnificationSetFlag = kept.MagnificationSetFlag;
        w.RequestX = kept.RequestX;
        w.RequestY = kept.RequestY;
        w.PositionRequestFlag = kept.PositionRequestFlag;
        w.RunWhileInactive = kept.RunWhileInactive;
        w.Hook = kept.Hook;
        w.DragAcceptFlag = kept.DragAcceptFlag;
        w.ComStartedFlag = kept.ComStartedFlag;
        w.ImeUseFlag = kept.ImeUseFlag;
    }
    // While this is set, StockActivationEvent handles events immediately and
    // ProcessActivationChange only records ActiveFlag. It is cleared on each return path; the
    // loading-thread failure comes after it has already been cleared.
    w.WindowCreatingFlag = 1;

    w.Instance = nullptr;  // the executable's module: nothing is looked up in it here
    // The creating thread becomes the main thread that the loading layer is given.
    w.MainThreadId = static_cast<int>(WINAPI_FN(GetCurrentThreadId)());
    ASyncLoad_Initialize(w.MainThreadId);
    File_PlatformInitialize();

    // An empty title cannot name a class (its registration would fail): the class takes the default name.
    if (w.ClassName[0] == 0)
        CopyText(w.ClassName, w.TitleSetFlag && w.WindowTitle[0] != 0 ? w.WindowTitle : u"R438170A", 256);

    LogMemoryReport();

    LARGE_INTEGER frequency{};
    if (WINAPI_HAS(QueryPerformanceFrequency)) WINAPI_FN(QueryPerformanceFrequency)(&frequency);
    // The 1 ms timer period is ended again by timeEndPeriod in TerminateMainWindow and in
    // AbandonMainWindow.
    WINAPI_FN(timeBeginPeriod)(1);

    // Both clocks are sampled for up to one second, or until either has changed 60 times. The one
    // that changed more often is used, and a tie goes to the performance counter. Example: 16
    // changes of the multimedia timer against 60 of the counter selects the counter.
    if (frequency.QuadPart != 0 && WINAPI_HAS(QueryPerformanceCounter)) {
        Log_AddTextUtf16(u"タイマーの精度を検査します\n");
        int mmChanges = 0, counterChanges = 0;
        DWORD start = WINAPI_FN(timeGetTime)(), lastMm = start;
        LARGE_INTEGER lastCounter{};
        WINAPI_FN(QueryPerformanceCounter)(&lastCounter);
        while (WINAPI_FN(timeGetTime)() - start < 1000 && mmChanges < 60 && counterChanges < 60) {
            DWORD mm = WINAPI_FN(timeGetTime)();
            LARGE_INTEGER counter{};
            WINAPI_FN(QueryPerformanceCounter)(&counter);
            if (mm != lastMm) ++mmChanges, lastMm = mm;
            if (counter.QuadPart != lastCounter.QuadPart) ++counterChanges, lastCounter = counter;
        }
        Log_AddFormatUtf16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", mmChanges,
                           counterChanges);
        Log_AddTextUtf16(u" ");
        // Only choosing the multimedia timer calls System_SetPerformanceCounterUse; choosing the
        // counter leaves that setting as it was.
        if (mmChanges > counterChanges) {
            Log_AddFormatUtf16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", 1);
            System_SetPerformanceCounterUse(0);
        } else {
            Log_AddFormatUtf16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                               static_cast<double>(frequency.QuadPart) / 1000.0);
        }
        Log_AddTextUtf16(u" \n");
    }

    // The screen saver is switched off for the run; TerminateMainWindow and AbandonMainWindow
    // switch it back on.
    WINAPI_FN(SystemParametersInfoW)(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);

    Log_AddTextUtf16(u"ソフトの二重起動検査... ");
    // An existing window with the same class name counts as another running instance. Start-up
    // then requests the end and answers -1 before registering the class.
    if (WINAPI_FN(FindWindowW)(w.ClassName, nullptr) != nullptr) {
        Log_AddTextUtf16WithErrorCode(LibraryError_SecondInstance, u"二重起動されています、ソフトを終了します\n");
        w.QuitFlag = 1;
        System_RequestEnd();
        w.WindowCreatingFlag = 0;
        return -1;
    }
    Log_AddTextUtf16(u"二重起動はされていませんでした\n");

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_VREDRAW | CS_HREDRAW;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = w.Instance;
    // An IconId of 0 takes the fixed fallback resource id; SetWindowIconId uses the same rule.
    windowClass.hIcon = WINAPI_FN(LoadIconW)(w.Instance, MakeIntResourceW(w.IconId ? w.IconId : 32512));
    windowClass.hCursor = WINAPI_FN(LoadCursorW)(nullptr, MakeIntResourceW(IDC_ARROW));
    windowClass.lpszClassName = w.ClassName;
    Log_AddTextUtf16(u"ウインドウクラスを登録します... ");
    // A failed registration sets QuitFlag and requests the end, but does not return here; creation
    // goes on.
    if (WINAPI_FN(RegisterClassExW)(&windowClass) == 0) {
        w.QuitFlag = 1;
        System_RequestEnd();
    } else {
        Log_AddTextUtf16(u"登録に成功しました\n");
    }

    if (!w.TitleSetFlag) CopyText(w.WindowTitle, u"RaZod", 256);

    int baseW, baseH;
    BaseClientSize(&baseW, &baseH);
    if (w.WindowedFlag) {
        Log_AddTextUtf16(u"ウインドウモード起動用のウインドウを作成します\n");
        DWORD style = WindowedStyle();
        DWORD exStyle = kStyles[w.StyleMode].ExStyle;
        w.CursorVisibleSetting = 1;
        RECT desktop = DesktopRect();
        ApplyDpiToMagnification();
        // Example: a 640x480 screen at magnification 1.5 gives a 960x720 client area.
        int cw = Trunc(baseW * MagX()), ch = Trunc(baseH * MagY());
        RECT r{0, 0, cw, ch};
        // AdjustWindowRectEx grows the rect to the outer window size, so its left and top become
        // negative. With an 8-pixel left frame, r.left is -8 and FrameLeft is 8. CorrectSizingRect
        // falls back on these frame sizes.
        WINAPI_FN(AdjustWindowRectEx)(&r, style, FALSE, exStyle);
        w.FrameLeft = -r.left, w.FrameTop = -r.top, w.FrameRight = r.right - cw, w.FrameBottom = r.bottom - ch;
        int ww = Width(r), wh = Height(r);
        // Centres the outer rect on the desktop. Example: desktop 1920x1080 and window 976x759
        // give dx 472 and dy 160.
        int dx = desktop.left + (Width(desktop) - ww) / 2, dy = desktop.top + (Height(desktop) - wh) / 2;
        r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
        Log_AddFormatUtf16(u"ウインドウ矩形 ( %d, %d )-( %d, %d )", r.left, r.top, r.right, r.bottom);
        // A position set through SetWindowPosition before start-up replaces the centred position;
        // the size stays the computed one.
        int x = w.PositionRequestFlag ? w.RequestX : r.left, y = w.PositionRequestFlag ? w.RequestY : r.top;
        w.MainWindow = WINAPI_FN(CreateWindowExW)(exStyle, w.ClassName, w.WindowTitle, style, x, y, ww, wh, nullptr,
                                                  nullptr, w.Instance, nullptr);
    } else {
        Log_AddTextUtf16(u"フルスクリーンモード用のウインドウを作成します\n");
        ApplyDpiToMagnification();
        w.CursorVisibleSetting = 0;
        RECT desktop = DesktopRect();
        // The full-screen window covers the primary desktop at its own size, and the client rect
        // is simply the desktop.
        w.MainWindow = WINAPI_FN(CreateWindowExW)(kFullScreenExStyle, w.ClassName, w.WindowTitle, kFullScreenStyle,
                                                  desktop.left, desktop.top, baseW, baseH, nullptr, nullptr, w.Instance,
                                                  nullptr);
        w.ClientRect = desktop;
    }

    if (w.MainWindow == nullptr) {
        w.QuitFlag = 1;
        System_RequestEnd();
        Log_AddTextUtf16WithErrorCode(LibraryError_WindowCreation, u"ウインドウの作成に失敗しました\n");
        w.WindowCreatingFlag = 0;
        return -1;
    }
    Log_AddTextUtf16(u"ウインドウの作成に成功しました\n");
    Log_AddTextUtf16(u"ウインドウを表示します\n");
    // Windowed mode uses the style row's show command; full screen always uses SW_SHOW.
    WINAPI_FN(ShowWindow)(w.MainWindow, w.WindowedFlag ? kStyles[w.StyleMode].Show : SW_SHOW);
    WINAPI_FN(UpdateWindow)(w.MainWindow);

    w.CloseMessagePosted = 0;
    w.WindowDestroyed = 0;
    w.ActiveFlag = 1;

    // Only true full screen hides the cursor here; windowed-like modes leave it to
    // SetMouseCursorVisible below.
    if (!WindowedLike()) {
        Log_AddTextUtf16(u"カーソルを不可視にしました\n");
        WINAPI_FN(SetCursor)(nullptr);
    }

    Log_AddTextUtf16(u"ＩＭＥを無効にしました\n");
    // The IME-use setting is the key-input layer's (SetImeUseFlag, which the game may call before start-up).
    WINAPI_FN(WINNLSEnableIME)(w.MainWindow, KeyInputSystem.Ime.UseFlag ? TRUE : FALSE);

    // Full screen already set ClientRect to the desktop; windowed-like modes measure the real
    // client area.
    if (WindowedLike()) StoreClientRect();

    // -1 applies the current cursor setting without changing it.
    SetMouseCursorVisible(-1);
    w.CloseState = 0;
    WINAPI_FN(BringWindowToTop)(w.MainWindow);
    // In windowed mode, the first fit that finds ShownOnceFlag clear sets it and calls
    // ApplyWindowStyle(1), which places the window beside the task bar.
    ProcessSizeMessage();
    w.WindowCreatingFlag = 0;
    // The request is cleared here unconditionally, so a position set before start-up is applied
    // once and later fits keep the window where it is.
    w.PositionRequestFlag = 0;
    // The window accepts no dropped files (the acceptance flag stays 0), so there is nothing to register.

    if (ASyncLoad_SetupThreads(w.ProcessorCount) < 0) {
        Log_AddTextUtf16WithErrorCode(LibraryError_LoadingThreads,
                                      u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
        w.QuitFlag = 1;
        System_RequestEnd();
        return -1;
    }
    return 0;
}

int TerminateMainWindow() {
    WinAPI_EnsureLoaded();
    MainWindowState& w = WindowData;
    // With no window there is nothing to undo, and the answer is 0.
    if (w.MainWindow == nullptr) return 0;
    Log_AddTextUtf16(u"ウィンドウ関連の終了処理... ");
    // Undoes the start-up settings: the screen saver, the IME and a hidden cursor.
    WINAPI_FN(SystemParametersInfoW)(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
    WINAPI_FN(WINNLSEnableIME)(w.MainWindow, TRUE);
    SetMouseCursorVisible(1);

    // WM_CLOSE is posted only once. WindowProc's WM_CLOSE destroys the window, and its WM_DESTROY
    // sets WindowDestroyed, which ends the loop below.
    if (!w.CloseMessagePosted) {
        w.CloseMessagePosted = 1;
        WINAPI_FN(PostMessageW)(w.MainWindow, WM_CLOSE, 0, 0);
    }
    // Bounded: a window that never goes away must not hold the shutdown forever.
    int start = System_GetTickMilliseconds();
    while (!w.WindowDestroyed) {
        if (PumpWindowMessagesUnlocked() != 0) break;
        int elapsed = System_GetTickMilliseconds() - start;
        // A negative elapsed time, from a tick counter that wrapped, also ends the wait, so the
        // wait can never become unbounded.
        if (elapsed < 0 || elapsed >= ShutdownWaitLimitMilliseconds) {
            Log_AddFormatUtf16(u"終了処理の待機を %d ms で打ち切りました : %s", ShutdownWaitLimitMilliseconds,
                               u"ウインドウの破棄");
            break;
        }
    }
    WINAPI_FN(UnregisterClassW)(w.ClassName, w.Instance);
    KeyInput_DeleteAll();
    File_Terminate();
    ASyncLoad_CloseThreads();
    ASyncLoad_Terminate();
    WINAPI_FN(timeEndPeriod)(1);
    Log_AddTextUtf16(u"完了\n");
    return 0;
}

// Used when a start-up has to be given up. It destroys the window if it still exists and releases
// the class, the screen-saver setting, the loading threads and the timer period, without waiting
// for the window's messages.
int AbandonMainWindow() {
    WinAPI_EnsureLoaded();
    MainWindowState& w = WindowData;
    if (w.MainWindow && WINAPI_FN(IsWindow)(w.MainWindow)) WINAPI_FN(DestroyWindow)(w.MainWindow);
    w.MainWindow = nullptr;
    WINAPI_FN(UnregisterClassW)(w.ClassName, w.Instance);
    WINAPI_FN(SystemParametersInfoW)(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
    ASyncLoad_CloseThreads();
    ASyncLoad_Terminate();
    WINAPI_FN(timeEndPeriod)(1);
    // The quit message that a destroyed window left must not end the next start-up's first pump.
    MSG quit;
    // Takes every WM_QUIT off the queue; the loop body is empty because PeekMessageW with
    // PM_REMOVE does the removal.
    while (WINAPI_FN(PeekMessageW)(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    return 0;
}

// ---- Style and placement ----

int ApplyWindowStyle(int recentre) {
    WinAPI_EnsureLoaded();
    MainWindowState& w = WindowData;
    if (w.MainWindow == nullptr) return 0;
    RECT windowRect{}, client{};
    // These rects are read before the style changes. They hold the old placement, which is kept
    // when recentre is 0 or when the magnification is at its default.
    WINAPI_FN(GetWindowRect)(w.MainWindow, &windowRect);
    WINAPI_FN(GetClientRect)(w.MainWindow, &client);
    int baseW, baseH;
    BaseClientSize(&baseW, &baseH);

    if (w.WindowedFlag) {
        Log_AddTextUtf16(u"ウインドウスタイルをウインドウモード用に変更します... ");
        DWORD style = WindowedStyle(), exStyle = kStyles[w.StyleMode].ExStyle;
        // The extended style is set first, then the style; the new frame takes effect with the
        // SetWindowPos calls below.
        WINAPI_FN(SetWindowLongPtrW)(w.MainWindow, GWL_EXSTYLE, exStyle);
        WINAPI_FN(SetWindowLongPtrW)(w.MainWindow, GWL_STYLE, style);
        int dpiX, dpiY;
        DisplayDpi(&dpiX, &dpiY);
        double mx, my;
        GetWindowMagnification(&mx, &my);
        // Counts as default at a magnification of 1, or at exactly the DPI scale when the DPI is
        // not 96. At 120 DPI, 1.25 on both axes counts as default.
        bool atDefault = (std::fabs(mx - 1) < 1e-7 && std::fabs(my - 1) < 1e-7) ||
                         ((dpiX != 96 || dpiY != 96) && std::fabs(mx - dpiX / 96.0) < 1e-7 &&
                          std::fabs(my - dpiY / 96.0) < 1e-7);
        // Any shape keeps the current client size; otherwise the client is the base size times the
        // magnification.
        int cw = w.AnyShapeFlag ? client.right : Trunc(baseW * MagX());
        int ch = w.AnyShapeFlag ? client.bottom : Trunc(baseH * MagY());
        RECT desktop = DesktopRect();
        RECT r{0, 0, cw, ch};
        WINAPI_FN(AdjustWindowRectEx)(&r, style, FALSE, exStyle);
        w.FrameLeft = -r.left, w.FrameTop = -r.top, w.FrameRight = r.right - cw, w.FrameBottom = r.bottom - ch;
        int ww = Width(r), wh = Height(r), left = r.left, top = r.top;
        // At default magnification, and when neither SetWindowMagnification nor ChangeWindowMode
        // is calling, the window keeps its current outer size and position instead of the computed
        // ones.
        if (atDefault && !w.MagnificationCallFlag && !w.ModeChangeFlag) {
            ww = Width(windowRect);
            wh = Height(windowRect);
            left = windowRect.left;
            top = windowRect.top;
        }
        if (!recentre) {
            left = windowRect.left;
            top = windowRect.top;
        } else {
            // The task bar is found by its window class. Without it, or without its rect, the
            // window is centred on the whole desktop.
            HWND bar = WINAPI_FN(FindWindowW)(u"Shell_TrayWnd", nullptr);
            RECT b{};
            if (bar == nullptr || !WINAPI_FN(GetWindowRect)(bar, &b)) {
                left = desktop.left + (Width(desktop) - ww) / 2;
                top = desktop.top + (Height(desktop) - wh) / 2;
            } else {
                PlaceBesideTaskBar(b, desktop, ww, wh, &left, &top);
            }
        }
        int x = w.PositionRequestFlag ? w.RequestX : left, y = w.PositionRequestFlag ? w.RequestY : top;
        // HWND_NOTOPMOST first drops the topmost state that full screen sets; HWND_TOP then raises
        // the window among the normal windows.
        WINAPI_FN(SetWindowPos)(w.MainWindow, HWND_NOTOPMOST, x, y, ww, wh, 0);
        WINAPI_FN(SetWindowPos)(w.MainWindow, HWND_TOP, x, y, ww, wh, 0);
        StoreClientRect();
        // When the frame pushed the client area past the desktop's left or top, the window moves
        // by that overshoot. Example: x -11 with the client at -3 gives nx -8, which puts the
        // client at 0.
        if (!w.PositionRequestFlag && (w.ClientRect.left < desktop.left || w.ClientRect.top < desktop.top)) {
            int nx = w.ClientRect.left < desktop.left ? x - w.ClientRect.left : x;
            int ny = w.ClientRect.top < desktop.top ? y - w.ClientRect.top : y;
            WINAPI_FN(SetWindowPos)(w.MainWindow, HWND_TOP, nx, ny, ww, wh, SWP_NOZORDER);
            StoreClientRect();
        }
        SetMouseCursorVisible(-1);
    } else {
        Log_AddTextUtf16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
        WINAPI_FN(SetWindowLongPtrW)(w.MainWindow, GWL_EXSTYLE, kFullScreenExStyle);
        WINAPI_FN(SetWindowLongPtrW)(w.MainWindow, GWL_STYLE, kFullScreenStyle);
        RECT desktop = DesktopRect();
        w.ClientRect = desktop;
        WINAPI_FN(ShowWindow)(w.MainWindow, SW_SHOW);
        WINAPI_FN(UpdateWindow)(w.MainWindow);
        // SWP_FRAMECHANGED makes the new style's frame take effect; the window becomes topmost at
        // the desktop size.
        WINAPI_FN(SetWindowPos)(w.MainWindow, HWND_TOPMOST, desktop.left, desktop.top, baseW, baseH, SWP_NOREDRAW | SWP_FRAMECHANGED);
        SetMouseCursorVisible(0);
    }
    Log_AddTextUtf16(u"完了\n");
    WINAPI_FN(SetActiveWindow)(w.MainWindow);
    // The posted WM_SETCURSOR makes WindowProc run EnforceCursor and end any pause left by the
    // frame.
    WINAPI_FN(PostMessageW)(w.MainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(w.MainWindow), 0);
    return 0;
}

int ProcessSizeMessage() {
    WinAPI_EnsureLoaded();
    MainWindowState& w = WindowData;
    // True full screen and a window not yet created need no fitting.
    if (w.MainWindow == nullptr || !WindowedLike()) return 0;
    // A minimised window has no client area to fit; its size is fitted again when it is restored.
    if (w.MinimizedFlag) return 0;
    int targetW, targetH;
    BaseClientSize(&targetW, &targetH);
    // Only windowed mode applies the magnification; windowed-like full screen keeps the desktop
    // size.
    if (w.WindowedFlag) targetW = Trunc(targetW * MagX()), targetH = Trunc(targetH * MagY());

    RECT windowRect{}, client{};
    WINAPI_FN(GetWindowRect)(w.MainWindow, &windowRect);
    if (!WINAPI_FN(GetClientRect)(w.MainWindow, &client)) return 0;
    // The client origin stays as stored, and only its size is refreshed from GetClientRect.
    w.ClientRect.right = w.ClientRect.left + client.right;
    w.ClientRect.bottom = w.ClientRect.top + client.bottom;

    // Any shape only shrinks toward the target. Example: target 960x720 and client 1000x600 give
    // 960x600.
    int newW = w.AnyShapeFlag ? std::min<int>(client.right, targetW) : targetW;
    int newH = w.AnyShapeFlag ? std::min<int>(client.bottom, targetH) : targetH;
    // The outer rect changes by the same amount as the client, so the frame keeps its thickness.
    RECT r{windowRect.left, windowRect.top, windowRect.right + (newW - client.right),
           windowRect.bottom + (newH - client.bottom)};
    // A position request moves the rect while keeping its size. During start-up the request stays,
    // so later fits in start-up keep using it.
    if (w.PositionRequestFlag) {
        int dw = Width(r), dh = Height(r);
        r = RECT{w.RequestX, w.RequestY, w.RequestX + dw, w.RequestY + dh};
        if (!System_IsStartupInProgress()) w.PositionRequestFlag = 0;
    } else if (w.MaximizedFlag) {
        // A maximised window takes back the rect recorded when it was maximised.
        r = w.MaximizedWindowRect;
    }
    // WM_SIZE compares against this rect to tell whether a maximisation changed the placement.
    w.LastAppliedWindowRect = r;
    WINAPI_FN(MoveWindow)(w.MainWindow, r.left, r.top, Width(r), Height(r), TRUE);

    if (w.WindowedFlag && !w.ShownOnceFlag) {
        w.ShownOnceFlag = 1;
        ApplyWindowStyle(1);
    }
    return 0;
}

// The WM_MOVE lParam holds the client's new top-left as two signed 16-bit values, so a low word of
// 0xFFF6 gives x = -10. The client size stays as it was.
int ProcessMoveMessage(LPARAM position) {
    MainWindowState& w = WindowData;
    int cw = Width(w.ClientRect), ch = Height(w.ClientRect);
    w.ClientRect.left = static_cast<short>(position & 0xFFFF);
    w.ClientRect.top = static_cast<short>((position >> 16) & 0xFFFF);
    w.ClientRect.right = w.ClientRect.left + cw;
    w.ClientRect.bottom = w.ClientRect.top + ch;
    return 0;
}

int CorrectSizingRect(int edge, RECT* rect) {
    WinAPI_EnsureLoaded();
    MainWindowState& w = WindowData;
    // -1 for a null rect or in true full screen, where the sizing rect is left as the system made
    // it.
    if (rect == nullptr || !WindowedLike()) return -1;
    RECT desktop = DesktopRect();
    int sw = s_screenWidth, sh = s_screenHeight;
    int fw = w.FrameLeft + w.FrameRight, fh = w.FrameTop + w.FrameBottom;
    if (w.MainWindow) {
        RECT wr{}, cr{};
        // When the window can be measured, the live frame size replaces the one stored at
        // creation.
        if (WINAPI_FN(GetWindowRect)(w.MainWindow, &wr) && WINAPI_FN(GetClientRect)(w.MainWindow, &cr) && cr.right > 0) {
            fw = Width(wr) - cr.right;
            fh = Height(wr) - cr.bottom;
        }
    }
    // The client size is capped so the window is never wider or taller than the desktop.
    int cw = std::min<int>(Width(*rect), Width(desktop)) - fw;
    int ch = std::min<int>(Height(*rect), Height(desktop)) - fh;

    bool movesRight = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    bool movesBottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    // Any shape: each side is clamped between 16 and base size times magnification, and the edge
    // not being dragged stays in place.
    if (w.AnyShapeFlag) {
        cw = std::clamp(cw, 16, std::max(16, Trunc(sw * MagX())));
        ch = std::clamp(ch, 16, std::max(16, Trunc(sh * MagY())));
        if (movesRight)
            rect->right = rect->left + cw + fw;
        else
            rect->left = rect->right - (cw + fw);
        if (movesBottom)
            rect->bottom = rect->top + ch + fh;
        else
            rect->top = rect->bottom - (ch + fh);
        return 0;
    }

    // Side edges let the width lead and top or bottom edges the height. Corners follow whichever
    // side has grown more relative to the base size.
    bool widthLeads;
    if (edge == WMSZ_LEFT || edge == WMSZ_RIGHT)
        widthLeads = true;
    else if (edge == WMSZ_TOP || edge == WMSZ_BOTTOM)
        widthLeads = false;
    else
        widthLeads = static_cast<double>(cw) / sw >= static_cast<double>(ch) / sh;
    double magnification;
    if (widthLeads) {
        // Integer arithmetic. Example: base 640x480 and cw 1000 give ch 1000 * 480 / 640 = 750 and
        // magnification 1.5625.
        ch = cw * sh / sw;
        magnification = static_cast<double>(cw) / sw;
    } else {
        cw = ch * sw / sh;
        magnification = static_cast<double>(ch) / sh;
    }
    // Example at 640x480: ch 16 and cw (10240 + 479) / 480 = 22, so the magnification is 22 / 640
    // = 0.034375. Then 480 * 0.034375 = 16.5 truncates to 16.
    if (cw < 16 || ch < 16) {
        // The longer side is rounded up, so that the resize step, which sizes both sides from the one
        // magnification, still arrives at 16 pixels on the shorter side.
        if (sw > sh) {
            ch = 16;
            cw = (16 * sw + sh - 1) / sh;
        } else {
            cw = 16;
            ch = (16 * sh + sw - 1) / sw;
        }
        magnification = static_cast<double>(cw) / sw;
    }
    // Both axes get the same magnification, and the flag keeps ApplyDpiToMagnification from
    // overriding it.
    w.MagnificationX = w.MagnificationY = magnification;
    w.MagnificationSetFlag = 1;

    // The edges opposite the dragged edge or corner stay fixed; the default case covers right,
    // bottom and bottom-right.
    switch (edge) {
        case WMSZ_LEFT:
        case WMSZ_BOTTOMLEFT:
            rect->left = rect->right - (cw + fw);
            rect->bottom = rect->top + ch + fh;
            break;
        case WMSZ_TOPLEFT:
            rect->left = rect->right - (cw + fw);
            rect->top = rect->bottom - (ch + fh);
            break;
        case WMSZ_TOP:
        case WMSZ_TOPRIGHT:
            rect->right = rect->left + cw + fw;
            rect->top = rect->bottom - (ch + fh);
            break;
        default:
            rect->right = rect->left + cw + fw;
            rect->bottom = rect->top + ch + fh;
            break;
    }
    return 0;
}

// Turns a screen position into the game's screen image by removing the client origin, any centring
// offset, and the magnification.
int ConvertScreenPosToScreenImage(int x, int y, int* outX, int* outY) {
    MainWindowState& w = WindowData;
    x -= w.ClientRect.left;
    y -= w.ClientRect.top;
    // A maximised window that keeps its aspect centres the image. The offset is half of the client
    // size minus the scaled base size. Example: client width 1920 and 640 * 1.5 = 960 give 480.
    // Then x = 500 becomes 20, which divides to 13.
    if (w.MaximizedFlag && !w.AnyShapeFlag) {
        x -= (Width(w.MaximizedClientRect) - Trunc(s_screenWidth * MagX())) / 2;
        y -= (Height(w.MaximizedClientRect) - Trunc(s_screenHeight * MagY())) / 2;
    }
    if (outX) *outX = Trunc(x / MagX());
    if (outY) *outY = Trunc(y / MagY());
    return 0;
}

// ---- Settings ----

int ChangeWindowMode(int windowed) {
    WinAPI_EnsureLoaded();
    MainWindowState& w = WindowData;
    Log_AddTextUtf16(u"ChangeWindowMode実行 \n");
    windowed = windowed ? 1 : 0;
    // Only a real change does anything; any non-zero argument counts as 1.
    if (windowed == w.WindowedFlag) return 0;
    // Setting ShownOnceFlag keeps the first-show path of ProcessSizeMessage from running again and
    // gives the windowed style WS_VISIBLE.
    w.ShownOnceFlag = 1;
    w.WindowedFlag = windowed;
    Log_AddTextUtf16(windowed ? u"ウインドウモードフラグが立てられました\n" : u"ウインドウモードフラグが倒されました\n");
    if (w.MainWindow == nullptr) return 0;
    // While this flag is set, ApplyWindowStyle uses the computed size, and WindowProc ignores
    // WM_MOVE and WM_DISPLAYCHANGE caused by the switch.
    w.ModeChangeFlag = 1;
    ApplyWindowStyle(1);
    w.ModeChangeFlag = 0;
    return 0;
}

int SetWindowStyleMode(int mode) {
    WinAPI_EnsureLoaded();
    // The range matches the twelve rows of kStyles.
    if (mode < 0 || mode > 11) return -1;
    WindowData.StyleMode = mode;
    if (WindowData.MainWindow == nullptr) return 0;
    if (WindowedLike()) ApplyWindowStyle(1);
    // SWP_FRAMECHANGED makes the system recompute the frame for the new style, even when no
    // windowed style was applied.
    WINAPI_FN(SetWindowPos)(WindowData.MainWindow, nullptr, 0, 0, 0, 0,
                            SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    WINAPI_FN(UpdateWindow)(WindowData.MainWindow);
    return 0;
}

int SetWindowMagnification(double horizontal, double vertical) {
    WinAPI_EnsureLoaded();
    MainWindowState& w = WindowData;
    // A non-positive vertical value takes the horizontal one. Afterwards a non-positive value on
    // either axis is stored as 1.
    if (vertical <= 0) vertical = horizontal;
    // Values equal to the current ones return at once, without raising MagnificationSetFlag.
    if (horizontal == w.MagnificationX && vertical == w.MagnificationY) return 0;
    w.MagnificationSetFlag = 1;
    w.MagnificationX = horizontal > 0 ? horizontal : 1;
    w.MagnificationY = vertical > 0 ? vertical : 1;
    if (w.MainWindow && WindowedLike()) {
        // This flag stops ApplyWindowStyle from keeping the old window size at the default
        // magnification, so the new size is applied.
        w.MagnificationCallFlag = 1;
        ApplyWindowStyle(1);
        w.MagnificationCallFlag = 0;
    }
    return 0;
}

double GetWindowMagnification(double* horizontal, double* vertical) {
    MainWindowState& w = WindowData;
    double h, v;
    // True full screen is never magnified.
    if (!w.WindowedFlag && GraphicsSys.FullScreenResolutionMode != 0) {
        h = v = 1;
    } else if (w.MaximizedFlag && !w.AnyShapeFlag) {
        // A maximised window that keeps its aspect uses its maximised client size over the base
        // size, taking the smaller of the two ratios. Example: client 1920x1040 at 640x480 gives
        // 1919/640 = 2.998 and 1039/480 = 2.165, so 2.165.
        double fx = (Width(w.MaximizedClientRect) - 1) / static_cast<double>(s_screenWidth);
        double fy = (Height(w.MaximizedClientRect) - 1) / static_cast<double>(s_screenHeight);
        h = v = std::min(fx, fy);
    } else {
        h = MagX();
        v = MagY();
    }
    if (horizontal) *horizontal = h;
    if (vertical) *vertical = v;
    return h;
}

int SetWindowResizable(int resizable, int keepAspect) {
    WinAPI_EnsureLoaded();
    // Only keepAspect equal to 1 keeps the aspect ratio; any other value allows any shape.
    int anyShape = keepAspect != 1 ? 1 : 0;
    resizable = resizable ? 1 : 0;
    if (resizable == WindowData.ResizableFlag && anyShape == WindowData.AnyShapeFlag) return 0;
    WindowData.ResizableFlag = resizable;
    WindowData.AnyShapeFlag = anyShape;
    if (WindowData.MainWindow && WindowedLike()) ApplyWindowStyle(1);
    return 0;
}

int SetWindowPosition(int x, int y) {
    WinAPI_EnsureLoaded();
    WindowData.RequestX = x;
    WindowData.RequestY = y;
    // The request is applied at once if a windowed-like window exists; otherwise it waits for
    // creation to use it.
    WindowData.PositionRequestFlag = 1;
    ProcessSizeMessage();
    return 0;
}

int GetMainWindowPosition(int* x, int* y) {
    // WindowRect is refreshed by WindowProc on WM_MOVE, WM_MOVING and WM_SIZE.
    if (x) *x = WindowData.WindowRect.left;
    if (y) *y = WindowData.WindowRect.top;
    return 0;
}

int SetMainWindowTitle(const char* text) {
    WinAPI_EnsureLoaded();
    if (text == nullptr) return -1;
    char16_t buffer[256];
    // The narrow text is converted to UTF-16 and then cut to at most 255 units by CopyText.
    Char_ConvertString(text, -1, Char_GetNarrowCodeFormat(), buffer, sizeof buffer, DX_CHARCODEFORMAT_UTF16LE);
    CopyText(WindowData.WindowTitle, buffer, 256);
    WindowData.TitleSetFlag = 1;
    if (WindowData.MainWindow) WINAPI_FN(SetWindowTextW)(WindowData.MainWindow, WindowData.WindowTitle);
    return 0;
}

int SetWindowIconId(int id) {
    WinAPI_EnsureLoaded();
    WindowData.IconId = id;
    if (WindowData.MainWindow) {
        // The icon is changed on the window class, with 0 taking the same fallback id as at
        // creation.
        HICON icon = WINAPI_FN(LoadIconW)(WindowData.Instance, MakeIntResourceW(id ? id : 32512));
        WINAPI_FN(SetClassLongPtrW)(WindowData.MainWindow, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    }
    return 0;
}

int SetMouseCursorVisible(int flag) {
    WinAPI_EnsureLoaded();
    MainWindowState& w = WindowData;
    // -1 reapplies the stored setting. Any other value sets it, and nothing is done when the
    // cursor already matches the setting.
    if (flag != -1) {
        w.CursorVisibleSetting = flag ? 1 : 0;
        if (w.CursorVisibleSetting == w.CursorShownState && w.MainWindow) return 0;
    }
    // Without a window only the setting is stored; creation applies it through
    // SetMouseCursorVisible(-1).
    if (w.MainWindow == nullptr) return 0;
    EnforceCursor();
    WINAPI_FN(PostMessageW)(w.MainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(w.MainWindow), 0);
    return 0;
}

int GetMouseCursorVisibleSetting() { return WindowData.CursorVisibleSetting; }
int SetRunWhileInactiveFlag(int flag) {
    WindowData.RunWhileInactive = flag ? 1 : 0;
    return 0;
}
int GetRunWhileInactiveFlag() { return WindowData.RunWhileInactive; }
int SetDialogWindowHandle(HWND window) {
    WindowData.DialogWindow = window;
    return 0;
}
int SetWindowProcHook(WindowProcHookFunction function) {
    // The hook runs before WindowProc's own handling; SetWindowProcHookHandled makes WindowProc
    // return the hook's result.
    WindowData.Hook = function;
    return 0;
}
int SetWindowProcHookHandled(int flag) {
    WindowData.HookHandledFlag = flag;
    return 0;
}

int SetDesktopComposition(int enable) {
    WinAPI_EnsureLoaded();
    int disabled = enable == 0 ? 1 : 0;
    // Only a change calls DwmEnableComposition, and the state is recorded whether or not the
    // function exists.
    if (disabled == WindowData.DesktopCompositionDisabled) return 0;
    if (WINAPI_HAS(DwmEnableComposition)) WINAPI_FN(DwmEnableComposition)(enable ? 1 : 0);
    WindowData.DesktopCompositionDisabled = disabled;
    return 0;
}

int BringWindowToForeground(HWND window, int topmost) {
    WinAPI_EnsureLoaded();
    DWORD self = WINAPI_FN(GetWindowThreadProcessId)(window, nullptr);
    DWORD foreground = WINAPI_FN(GetWindowThreadProcessId)(WINAPI_FN(GetForegroundWindow)(), nullptr);
    // Attaches to the foreground window's thread input only for the SetForegroundWindow call, then
    // detaches.
    WINAPI_FN(AttachThreadInput)(self, foreground, TRUE);
    WINAPI_FN(SetForegroundWindow)(window);
    WINAPI_FN(AttachThreadInput)(self, foreground, FALSE);
    // Topmost applies to the main window, whichever window was brought forward.
    if (topmost && WindowData.MainWindow)
        WINAPI_FN(SetWindowPos)(WindowData.MainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
    return 0;
}

int IsWindowActive() { return WindowData.ActiveFlag; }
int IsWindowedMode() { return WindowData.WindowedFlag; }
HWND GetMainWindowHandle() { return WindowData.MainWindow; }
HWND GetDrawWindowHandle() { return WindowData.MainWindow; }
int IsClosingForColorDepth() { return WindowData.CloseMessagePosted; }
int Window_GetFullScreenResolutionMode() { return GraphicsSys.FullScreenResolutionMode; }

int GetDisplayDpi(int* x, int* y, int display) {
    WinAPI_EnsureLoaded();
    int count = WINAPI_HAS(GetSystemMetrics) ? WINAPI_FN(GetSystemMetrics)(SM_CMONITORS) : 1;
    // Valid displays run from -1 to one less than the monitor count; a missing GetSystemMetrics
    // counts as one monitor.
    if (display < -1 || display >= std::max(count, 1)) return -1;
    // Every display of this system reports the one desktop DPI.
    int dx, dy;
    DisplayDpi(&dx, &dy);
    if (x) *x = dx;
    if (y) *y = dy;
    return 0;
}
// 4 is set by WM_CLOSE when CloseState was still 0; the argument is not used.
int CheckWindowCloseRequest(int) { return WindowData.CloseState == 4 ? 1 : 0; }

// ---- Activation and the pause while inactive ----

int StockActivationEvent(int word) {
    ActivationQueue& q = WindowData.Activation;
    // Events are queued only while the pump runs, creation has ended and there is room in the
    // queue. A full queue, or any other case, handles the event at once.
    if (System_IsPumpRunning() && !WindowData.WindowCreatingFlag && q.Count < ActivationQueueSize) {
        q.Words[q.WriteIndex] = word;
        // The write index wraps around the ring, and Count limits it to ActivationQueueSize
        // waiting words.
        q.WriteIndex = (q.WriteIndex + 1) % ActivationQueueSize;
        ++q.Count;
        return 0;
    }
    return ProcessActivationChange(word);
}

int ProcessActivationChange(int word) {
    WinAPI_EnsureLoaded();
    MainWindowState& w = WindowData;
    // While this is set, WaitWhileInactive returns at once, so nothing called from here can enter
    // the inactive wait.
    w.InActivationFlag = 1;
    if (w.WindowCreatingFlag) {
        // During creation only the state is recorded; no device, sound or window changes are made.
        w.ActiveFlag = (word & 0xFFFF) != 0 ? 1 : 0;
        w.InActivationFlag = 0;
        return 0;
    }
    // The low word is the activation state and the high word the minimised state. Only an
    // activation of a window that is not minimised counts as active.
    int active = ((word & 0xFFFF) != 0 && ((word >> 16) & 0xFFFF) == 0) ? 1 : 0;
    // A repeat of the current state changes nothing.
    if (active == w.ActiveFlag) {
        w.InActivationFlag = 0;
        return 0;
    }
    w.ActiveFlag = active;
    const bool exclusive =
        !w.WindowedFlag && GetEffectiveFullScreenResolutionMode() != 0 && System_IsLibraryInitialized();
    // In exclusive full screen, Direct3D 11's swap chain enters and leaves SDL's desktop full screen with the
    // focus; the other renderers let their device go while the window is away (the Direct3D 9 device; the
    // software renderer has none) and rebuild the graphics system when it comes back, Direct3D 9 with its graphs
    // and settings restored, the software renderer taking its display mode again.
    if (exclusive && GraphicsSys.GraphicsApiType == GraphicsApi_D3D11) Graphics_D3D11_SetFullscreenState(active);
    if (exclusive && GraphicsSys.GraphicsApiType != GraphicsApi_D3D11) {
        if (active)
            RestoreGraphicsSystemAfterLoss();
        else
            Graphics_Hardware_TerminateDevice();
    }
    // Leaving exclusive full screen gives the desktop its own display mode back and minimises the window.
    if (exclusive && !active && (w.OsVersionCode >= 264 || GraphicsSys.GraphicsApiType == GraphicsApi_Software)) {
        // A null mode returns the display to its stored setting before the window is minimised.
        WINAPI_FN(ChangeDisplaySettingsA)(nullptr, 0);
        if (w.MainWindow) WINAPI_FN(ShowWindow)(w.MainWindow, SW_MINIMIZE);
    }
    // Sounds and movies stop and restart with the focus.
    SoundHandle_ActivationChanged(active);
    if (active)
        ResumeAllMovies();
    else
        PauseAllMovies();
    // An IME that was open is marked to be reopened in steps after activation.
    if (active && KeyInputSystem.Ime.UseFlag && KeyInputSystem.Ime.OpenFlag) KeyInputSystem.Ime.ReopenStep = 1;
    // A window coming back may find its Direct3D 9 device lost (another program had the display): rebuild it.
    if (active && WindowedLike()) Graphics_Hardware_RecoverLostDevice();
    // Windowed-like full screen is topmost only while it is active, so other windows can cover it
    // while it is away.
    if (!w.WindowedFlag && GraphicsSys.FullScreenResolutionMode == 0 && w.MainWindow)
        WINAPI_FN(SetWindowPos)(w.MainWindow, active ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                                SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
    // Both ways: an inactive window holds the pads shared and in the background, an active one exclusively.
    InputBackend_ReacquireDevices();
    Input_RefreshVibration();
    w.InActivationFlag = 0;
    return 0;
}

int IsWaitForActivationNeeded() {
    const MainWindowState& w = WindowData;
    // Painting never waits. Otherwise a window that is inactive or minimised waits unless running
    // while inactive is allowed.
    return !w.InPaintFlag && (!w.ActiveFlag || w.MinimizedFlag) && !w.RunWhileInactive ? 1 : 0;
}

int WaitWhileInactive() {
    MainWindowState& w = WindowData;
    if (w.InActivationFlag) return 0;
    if (!IsWaitForActivationNeeded() || w.QuitFlag || w.MainWindow == nullptr) return 0;
    for (;;) {
        // -1 when the pump reports the end. The loop returns 0 only once the window is active and
        // not minimised.
        if (PumpWindowMessagesUnlocked() != 0) return -1;
        if (w.ActiveFlag && !w.MinimizedFlag) return 0;
    }
}

int ProcessPaintMessage(HDC dc, const RECT* rect) {
    WinAPI_EnsureLoaded();
    MainWindowState& w = WindowData;
    WindowPaintedFlag = 1;
    // Only WindowPaintedFlag is set before the graphics back end starts.
    if (!System_IsLibraryInitialized()) {
        (void)dc;
        return 0;  // nothing is drawn before the graphics back end starts
    }
    if (rect == nullptr) return 0;
    RECT client{};
    WINAPI_FN(GetClientRect)(w.MainWindow, &client);
    // A paint of the whole client area presents the screen at once. A partial paint is only marked
    // pending, with its time refreshed once it is more than 64 ms old.
    bool whole = rect->left == 0 && rect->top == 0 && rect->right == client.right && rect->bottom == client.bottom;
    int now = System_GetTickMilliseconds();
    if (whole) {
        PresentScreen();
    } else if (!w.RepaintPendingFlag) {
        w.RepaintPendingFlag = 1;
        w.RepaintTime = now;
    } else if (now - w.RepaintTime > 64) {
        w.RepaintTime = now;
    }
    return 0;
}

// ---- The window procedure ----

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WinAPI_EnsureLoaded();
    MainWindowState& w = WindowData;
    if (w.Hook) {
        // The handled flag is cleared before every hook call, so a value left from an earlier
        // message cannot stop default handling.
        w.HookHandledFlag = 0;
        LRESULT result = w.Hook(window, message, wParam, lParam);
        if (w.HookHandledFlag) return result;
    }

    switch (message) {
        // Only the lower 32 bits of wParam are kept as the activation word.
        case WM_ACTIVATE: StockActivationEvent(static_cast<int>(wParam & 0xFFFFFFFF)); break;
        case WM_ACTIVATEAPP:
            // Only deactivation is taken from WM_ACTIVATEAPP; activation arrives through
            // WM_ACTIVATE.
            if (wParam == 0) StockActivationEvent(0);
            break;
        case WM_NCRBUTTONDOWN:
        case WM_ENTERMENULOOP:
        case WM_ENTERSIZEMOVE:
            // Right-clicking the frame, entering a menu, or moving and sizing pauses the game like
            // a deactivation.
            if (WindowedLike()) PauseForFrameInteraction();
            break;
        case WM_SETCURSOR:
        case WM_EXITMENULOOP:
        case WM_EXITSIZEMOVE:
            // The pause ends with the first of these messages after it began.
            if (w.PausedByFrameFlag) {
                w.PausedByFrameFlag = 0;
                StockActivationEvent(1);
            }
            if (message == WM_SETCURSOR) EnforceCursor();
            break;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = WINAPI_FN(BeginPaint)(window, &paint);
            if (WindowedLike()) {
                // InPaintFlag keeps IsWaitForActivationNeeded false while the paint is handled.
                w.InPaintFlag = 1;
                ProcessPaintMessage(dc, &paint.rcPaint);
                w.InPaintFlag = 0;
            }
            WINAPI_FN(EndPaint)(window, &paint);
            break;
        }
        case WM_MOVE:
            WINAPI_FN(GetWindowRect)(window, &w.WindowRect);
            if (WindowedLike() && !w.ModeChangeFlag) ProcessMoveMessage(lParam);
            break;
        case WM_MOVING:
            WINAPI_FN(GetWindowRect)(window, &w.WindowRect);
            // In true full screen, the rect proposed by WM_MOVING is replaced with the current
            // one, so the window stays where it is.
            if (!WindowedLike() && lParam) *reinterpret_cast<RECT*>(lParam) = w.WindowRect;
            break;
        case WM_SIZE: {
            // The rect before this size change, compared below when the window becomes maximised.
            RECT previous = w.WindowRect;
            WINAPI_FN(GetWindowRect)(window, &w.WindowRect);
            int wasMaximized = w.MaximizedFlag, wasMinimized = w.MinimizedFlag;
            if (wParam != SIZE_MAXIMIZED) w.MaximizedFlag = 0;
            w.MinimizedFlag = wParam == SIZE_MINIMIZED ? 1 : 0;
            if (wParam == SIZE_MAXIMIZED && !wasMaximized) {
                if (!wasMinimized) {
                    RECT client{};
                    WINAPI_FN(GetClientRect)(window, &client);
                    // shifted is the new rect moved by the distance between the previous rect and
                    // the one ProcessSizeMessage last applied. Fewer than three sides matching the
                    // previous rect, or no stored maximised rects yet, records the new ones.
                    int ox = previous.left - w.LastAppliedWindowRect.left, oy = previous.top - w.LastAppliedWindowRect.top;
                    RECT shifted{w.WindowRect.left + ox, w.WindowRect.top + oy, w.WindowRect.right + ox, w.WindowRect.bottom + oy};
                    int same = (shifted.left == previous.left) + (shifted.top == previous.top) +
                               (shifted.right == previous.right) + (shifted.bottom == previous.bottom);
                    // Rectangles kept from an earlier maximisation only: there may be none yet.
                    if (same < 3 || Width(w.MaximizedWindowRect) <= 0 || Height(w.MaximizedWindowRect) <= 0) {
                        w.MaximizedWindowRect = shifted;
                        w.MaximizedClientRect = RECT{0, 0, client.right, client.bottom};
                    }
                }
                w.MaximizedFlag = 1;
            }
            // Every size change, including a minimise, goes through ProcessSizeMessage, which
            // skips minimised windows.
            ProcessSizeMessage();
            break;
        }
        case WM_SIZING:
            if (WindowedLike() && lParam) CorrectSizingRect(static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
            break;
        case WM_CLOSE:
            Log_AddTextUtf16(u"ウインドウを閉じようとしています\n");
            // The window is destroyed here. Returning 0 keeps DefWindowProcW from handling
            // WM_CLOSE again, and CloseState 4 is what CheckWindowCloseRequest reports.
            WINAPI_FN(DestroyWindow)(window);
            if (w.CloseState == 0) w.CloseState = 4;
            return 0;
        case WM_DESTROY:
            Log_AddTextUtf16(u"ウインドウが破棄されようとしています\n");
            // WindowDestroyed ends the wait in TerminateMainWindow; the quit message and QuitFlag
            // end the main loop.
            w.WindowDestroyed = 1;
            WINAPI_FN(PostQuitMessage)(0);
            w.QuitFlag = 1;
            System_RequestEnd();
            Log_AddTextUtf16(u"ソフトを終了する準備が整いました\n");
            break;
        case WM_DISPLAYCHANGE:
            if (WindowedLike() && !w.ModeChangeFlag && static_cast<int>(wParam) != kScreenColorDepth) {
                // Only a change to 24 or 8 bits closes the window; any other depth is ignored.
                if (wParam == 24 || wParam == 8) {
                    Log_AddTextUtf16(
                        u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
                    if (!w.CloseMessagePosted) {
                        w.CloseMessagePosted = 1;
                        WINAPI_FN(PostMessageW)(window, WM_CLOSE, 0, 0);
                    }
                }
            }
            break;
        case WM_KEYDOWN: {
            // Nothing is put while the input layer reports its character buffer full, or while an
            // IME composition runs.
            if (s_inputHooks.IsCharBufferFull && s_inputHooks.IsCharBufferFull()) break;
            if (w.OsVersionCode >= 268 && w.ImeCompositionFlag) break;
            int c = 0;
            // Only the listed key codes give a control code; any other key leaves c at 0 and puts
            // nothing.
            switch (wParam) {
                case 0x2E: c = 0x10; break;
                case 0x25: c = 0x1D; break;
                case 0x27: c = 0x1C; break;
                case 0x26: c = 0x1E; break;
                case 0x28: c = 0x1F; break;
                case 0x24: c = 0x1A; break;
                case 0x23: c = 0x19; break;
                case 0x21: c = 0x17; break;
                case 0x22: c = 0x15; break;
                default: break;
            }
            if (c != 0 && !IsRepeatOfLast(c, true)) PutTypedChar(c);
            break;
        }
        case WM_CHAR: {
            int c = static_cast<int>(wParam & 0xFFFF);
            // Characters also arrive through an open IME's composition; this build has no IME, so only a
            // composition in progress holds them back.
            if (w.OsVersionCode >= 268 && w.ImeCompositionFlag) break;
            // With the IME in use and open, characters arrive through its composition.
            if (w.OsVersionCode >= 268 && c > 0x20 && KeyInputSystem.Ime.UseFlag && KeyInputSystem.Ime.OpenFlag) break;
            // The same character within 40 ms of the last one is dropped, which keeps a key
            // already put from WM_KEYDOWN from being put again.
            if (IsRepeatOfLast(c, false)) break;
            // A line feed is stored as a carriage return.
            if (c == 0x0A) c = 0x0D;
            if (c < 0x20) {
                // Control characters below 0x20 pass only when they are in this list; all others
                // are dropped.
                static const int accepted[] = {0x01, 0x03, 0x08, 0x09, 0x0D, 0x10, 0x16, 0x18, 0x1B};
                bool ok = false;
                for (int a : accepted) ok = ok || a == c;
                if (!ok) break;
            }
            PutTypedChar(c);
            break;
        }
        // Returns without calling DefWindowProcW, so system-menu characters get no default
        // handling.
        case WM_SYSCHAR: return 0;
        case WM_SYSCOMMAND: {
            // The low four bits of a system command are for the system's use, so they are masked
            // off before comparing.
            WPARAM command = wParam & 0xFFF0;
            if (command == SC_MOVE) PauseForFrameInteraction();
            // Returning without DefWindowProcW stops the screen saver and monitor power-off from
            // starting.
            if (command == SC_SCREENSAVE || command == SC_MONITORPOWER) return 1;
            break;
        }
        case WM_IME_STARTCOMPOSITION:
        case WM_IME_ENDCOMPOSITION:
        case WM_IME_COMPOSITION:
        case WM_IME_SETCONTEXT:
        case WM_IME_NOTIFY:
        case WM_IME_REQUEST:
            if (message == WM_IME_STARTCOMPOSITION) w.ImeCompositionFlag = 1;
            if (message == WM_IME_ENDCOMPOSITION) w.ImeCompositionFlag = 0;
            // IME messages are answered by the IME layer and never reach DefWindowProcW here.
            return Ime_HandleWindowMessage(window, message, wParam, lParam);
        case WM_DEVICECHANGE:
            if (wParam == 7) Input_SetupJoypads();
            break;
        case MM_MCINOTIFY:
            // Only the end of the current device's play: a superseded or aborted play, or one of a device closed
            // since, would otherwise restart the music that plays now.
            if (wParam == Win32::MCI_NOTIFY_SUCCESSFUL && static_cast<Win32::UINT>(lParam) == MciDeviceId)
                HandleMidiPlayEndNotify();
            break;
        case 0x46F:
        case 0x470:
            Input_SetDeviceNotificationFlag(message == 0x46F ? 0 : 1, wParam == 1 ? 1 : 0);
            break;
        case 0x505:
            return Network_ReportError(window, message, wParam, static_cast<int>(lParam & 0xFFFF),
                                       static_cast<int>((lParam >> 16) & 0xFFFF));
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP: {
            // Client coordinates are signed 16-bit values, so a position left of the client area
            // comes out negative.
            int x = static_cast<short>(lParam & 0xFFFF), y = static_cast<short>((lParam >> 16) & 0xFFFF);
            // Windowed-like positions are turned into screen positions, because
            // ConvertScreenPosToScreenImage subtracts the client origin.
            if (WindowedLike()) x += w.ClientRect.left, y += w.ClientRect.top;
            int ix, iy;
            ConvertScreenPosToScreenImage(x, y, &ix, &iy);
            // Left, right and middle buttons are 1, 2 and 4; a plain move has no button and
            // reaches no hook.
            int button = 0, down = 0;
            switch (message) {
                case WM_LBUTTONDOWN: button = 1, down = 1; break;
                case WM_LBUTTONUP: button = 1; break;
                case WM_RBUTTONDOWN: button = 2, down = 1; break;
                case WM_RBUTTONUP: button = 2; break;
                case WM_MBUTTONDOWN: button = 4, down = 1; break;
                case WM_MBUTTONUP: button = 4; break;
                default: break;
            }
            if (button && s_inputHooks.MouseButton) s_inputHooks.MouseButton(button, ix, iy, down);
            EnforceCursor();
            break;
        }
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL: {
            int delta = static_cast<short>((wParam >> 16) & 0xFFFF);
            int& total = message == WM_MOUSEWHEEL ? w.WheelDelta : w.HWheelDelta;
            // A turn in the opposite direction restarts the total at the new delta. Example: a
            // total of 240 and a delta of -120 give -120.
            if ((delta < 0 && total > 0) || (delta > 0 && total < 0))
                total = delta;
            else
                total += delta;
            break;
        }
        default: break;
    }
    // Every message not answered above also goes to DefWindowProcW, including those this function
    // has already handled.
    return WINAPI_FN(DefWindowProcW)(window, message, wParam, lParam);
}

// ---- Clipboard text ----

int System_GetClipboardTextWide(char16_t* buffer, int size) {
    WinAPI_EnsureLoaded();
    if (!WINAPI_FN(OpenClipboard)(WindowData.MainWindow)) return -1;
    if (!WINAPI_FN(IsClipboardFormatAvailable)(CF_UNICODETEXT)) {
        WINAPI_FN(CloseClipboard)();
        return -1;
    }
    HANDLE data = WINAPI_FN(GetClipboardData)(CF_UNICODETEXT);
    if (data == nullptr) {
        WINAPI_FN(CloseClipboard)();
        return -1;
    }
    // The size of the clipboard block in bytes, including its terminator.
    int bytes = static_cast<int>(WINAPI_FN(GlobalSize)(data));
    if (buffer == nullptr) {
        WINAPI_FN(CloseClipboard)();
        // A null buffer asks for the size, which is returned as bytes + 1 without copying.
        return bytes + 1;
    }
    const void* p = WINAPI_FN(GlobalLock)(data);
    if (p != nullptr) {
        // A negative size copies the whole text; otherwise the copy is cut to fit and stays terminated.
        int copy = size < 0 ? bytes : std::min(bytes, size);
        copy &= ~1;
        std::memcpy(buffer, p, static_cast<std::size_t>(copy));
        if (size >= 2) {
            int units = copy / 2;
            if (units * 2 + 2 > size) units = size / 2 - 1;  // the terminator must fit too (odd sizes)
            buffer[units] = 0;
        }
        WINAPI_FN(GlobalUnlock)(data);
    }
    WINAPI_FN(CloseClipboard)();
    return 0;
}

int System_GetClipboardTextWideSized(char16_t* buffer, int size) { return System_GetClipboardTextWide(buffer, size); }

int System_SetClipboardTextWide(const char16_t* text) {
    WinAPI_EnsureLoaded();
    // A null text puts an empty text on the clipboard.
    if (text == nullptr) text = u"";
    int length = 0;
    while (text[length]) ++length;
    HGLOBAL block = WINAPI_FN(GlobalAlloc)(GMEM_MOVEABLE, static_cast<SIZE_T>(length + 1) * 2);
    if (block == nullptr) return 0;
    void* p = WINAPI_FN(GlobalLock)(block);
    std::memcpy(p, text, static_cast<std::size_t>(length + 1) * 2);
    WINAPI_FN(GlobalUnlock)(block);
    if (WINAPI_FN(OpenClipboard)(WindowData.MainWindow)) {
        WINAPI_FN(EmptyClipboard)();
        // On success the clipboard owns the block; on failure, or when the clipboard cannot be
        // opened, the block is freed here.
        if (WINAPI_FN(SetClipboardData)(CF_UNICODETEXT, block) == nullptr) WINAPI_FN(GlobalFree)(block);
        WINAPI_FN(CloseClipboard)();
    } else {
        WINAPI_FN(GlobalFree)(block);
    }
    // 0 on every path, including an allocation failure or a clipboard that could not be opened.
    return 0;
}

int System_SetClipboardTextForward(const char16_t* text) { return System_SetClipboardTextWide(text); }

}  // namespace RaZod
