// Stand-ins of User32.dll over SDL2 (windows, messages, cursor, clipboard ...), with the few gdi32, ole32, dwmapi
// and kernel32 global-memory calls that go with them.
//
// A window is an SDL window; its geometry follows the Windows model (the window rectangle is the client area
// plus a frame computed from the style, the same frame AdjustWindowRectEx reports), so the caller's size
// arithmetic holds whatever the window manager draws. SDL is started on the first call that needs video, and
// that thread becomes the one whose PeekMessageW/GetMessageW turns SDL events into window messages; call the
// window functions from that thread. PostMessageW, PostThreadMessageW and PostQuitMessage work from any thread.
// Set SDL_VIDEODRIVER=dummy for a window that nobody sees (tests): then MessageBoxW writes to standard error
// and answers its default button instead of waiting for a person.
#pragma once

#include <string>
#include <vector>

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

struct DeviceContextRecord;
struct IconRecord;
struct BrushRecord;
struct MenuRecord;
struct MonitorRecord;
using HDC = DeviceContextRecord*;
using HICON = IconRecord*;
using HCURSOR = IconRecord*;
using HBRUSH = BrushRecord*;
using HMENU = MenuRecord*;
using HMONITOR = MonitorRecord*;
using HGLOBAL = void*;
using ATOM = WORD;

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD time);
using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data);

struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};

// Messages.
constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
               WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_SETTEXT = 0x000C,
               WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014,
               WM_SHOWWINDOW = 0x0018, WM_ACTIVATEAPP = 0x001C, WM_SETCURSOR = 0x0020, WM_DISPLAYCHANGE = 0x007E,
               WM_NCHITTEST = 0x0084, WM_NCRBUTTONDOWN = 0x00A4, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
               WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
               WM_IME_STARTCOMPOSITION = 0x010D, WM_IME_ENDCOMPOSITION = 0x010E, WM_IME_COMPOSITION = 0x010F,
               WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
               WM_LBUTTONUP = 0x0202, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_MBUTTONDOWN = 0x0207,
               WM_MBUTTONUP = 0x0208, WM_MOUSEWHEEL = 0x020A, WM_MOUSEHWHEEL = 0x020E, WM_ENTERMENULOOP = 0x0211,
               WM_EXITMENULOOP = 0x0212, WM_SIZING = 0x0214, WM_MOVING = 0x0216, WM_DEVICECHANGE = 0x0219,
               WM_ENTERSIZEMOVE = 0x0231, WM_EXITSIZEMOVE = 0x0232, WM_TOUCH = 0x0240, WM_IME_SETCONTEXT = 0x0281,
               WM_IME_NOTIFY = 0x0282, WM_IME_REQUEST = 0x0288, MM_MCINOTIFY = 0x03B9, WM_USER = 0x0400;

constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
constexpr WORD WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
constexpr WPARAM WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5, WMSZ_BOTTOM = 6,
                 WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8;
constexpr WPARAM SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060,
                 SC_RESTORE = 0xF120, SC_SCREENSAVE = 0xF140, SC_MONITORPOWER = 0xF170;
constexpr LRESULT HTCLIENT = 1, HTMENU = 5;

constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1;
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4,
              SW_SHOW = 5, SW_MINIMIZE = 6, SW_RESTORE = 9;
constexpr UINT SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8, SWP_NOACTIVATE = 0x10,
               SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80;
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<std::intptr_t>(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-2));
// PeekMessageW's window filter for messages posted to the thread itself.
inline HWND const HWND_THREAD_MESSAGES = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

constexpr DWORD WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u, WS_MINIMIZE = 0x20000000u,
                WS_VISIBLE = 0x10000000u, WS_DISABLED = 0x08000000u, WS_MAXIMIZE = 0x01000000u,
                WS_CAPTION = 0x00C00000u, WS_BORDER = 0x00800000u, WS_DLGFRAME = 0x00400000u,
                WS_SYSMENU = 0x00080000u, WS_THICKFRAME = 0x00040000u, WS_MINIMIZEBOX = 0x00020000u,
                WS_MAXIMIZEBOX = 0x00010000u;
constexpr DWORD WS_EX_TOPMOST = 0x8, WS_EX_TOOLWINDOW = 0x80, WS_EX_WINDOWEDGE = 0x100;
constexpr int GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6, GWLP_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20,
              GWLP_USERDATA = -21;
constexpr int GCLP_HCURSOR = -12, GCLP_HICON = -14, GCLP_HICONSM = -34;
constexpr UINT CS_VREDRAW = 0x1, CS_HREDRAW = 0x2;
constexpr WPARAM MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10;
constexpr int WHEEL_DELTA = 120;

constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CYCAPTION = 4, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_CXBORDER = 5, SM_CYBORDER = 6,
              SM_CXFRAME = 32, SM_CYFRAME = 33, SM_XVIRTUALSCREEN = 76, SM_YVIRTUALSCREEN = 77,
              SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79, SM_CMONITORS = 80;
constexpr UINT SPI_GETSCREENSAVEACTIVE = 16, SPI_SETSCREENSAVEACTIVE = 17, SPI_GETWORKAREA = 48;
constexpr UINT SPIF_UPDATEINIFILE = 1, SPIF_SENDCHANGE = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

constexpr UINT CF_TEXT = 1, CF_UNICODETEXT = 13;
constexpr UINT GMEM_FIXED = 0, GMEM_MOVEABLE = 0x2, GMEM_ZEROINIT = 0x40;

constexpr UINT MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4,
               MB_RETRYCANCEL = 5, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
               MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// Resource numbers in place of names (IDC_ARROW, IDI_APPLICATION, an icon id ...).
inline LPCWSTR MakeIntResourceW(int id) { return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id & 0xFFFF)); }
constexpr int IDC_ARROW = 32512, IDI_APPLICATION = 32512;

// gdi32: the device capabilities the library asks about.
constexpr int HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, LOGPIXELSX = 88, LOGPIXELSY = 90,
              VREFRESH = 116;

// ole32.
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2, COINIT_MULTITHREADED = 0x0;

// Virtual-key codes carried by WM_KEYDOWN / WM_KEYUP (letters and digits are their upper-case ASCII codes).
constexpr WPARAM VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                 VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                 VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
                 VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
                 VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A,
                 VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70,
                 VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;

// Windows and classes.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, void* parameter);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// A window of the class (and title, when given). Beside this process's windows, a window of the class that
// another process of this user holds open is found through a per-user lock file named after the class.
HWND FindWindowW(LPCWSTR className, LPCWSTR title);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL BringWindowToTop(HWND window);
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND SetActiveWindow(HWND window);
HWND GetDesktopWindow();
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongW(HWND window, int index, LONG value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR buffer, int size);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL WINNLSEnableIME(HWND window, BOOL enable);

// Messages. A window's messages go to the queue of the thread that created it.
BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsDialogMessageW(HWND dialog, MSG* message);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC function);
BOOL KillTimer(HWND window, UINT_PTR id);

// Painting and device contexts (a device context only identifies its window).
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int GetDeviceCaps(HDC dc, int index);  // gdi32; the desktop always reports 32 bits per pixel

// Cursor, icons, system settings.
int ShowCursor(BOOL show);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
// Confines the cursor to a rectangle of the screen (the window of ours under its top-left corner, through SDL's
// window mouse rectangle); a null rectangle releases it. GetClipCursor answers the rectangle, or the screen.
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(RECT* rect);
int GetSystemMetrics(int index);
BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* pvParam, UINT winIni);
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC function, LPARAM data);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
// A box of this process's own (text drawn with the gdi32 font stand-in) that waits for a button, Return (the
// focused button, at first the default one), Escape or the close box (Cancel, else No, else the last button);
// Tab and the arrow keys move the focus. The process's other windows keep getting their messages meanwhile.
// Headless, off the video thread or once the process has been asked to end (SIGTERM, SIGINT), it writes
// "caption: text" to standard error and answers the default button. Asked to end while it is open, it closes;
// when no other window of the process would take that request, the process ends (status 143).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Clipboard: text (CF_UNICODETEXT, and CF_TEXT as UTF-8) shared with the desktop through SDL.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

// kernel32 global memory blocks, as the clipboard takes them.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL block);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);

// ole32 and dwmapi: nothing to start on Linux.
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();
HRESULT DwmEnableComposition(UINT action);

// Test controls. The frame that AdjustWindowRectEx adds for a style; the SDL window behind a window (or null);
// holding a class's instance lock as another process would; the file name used for a class's lock.
RECT Stub_FrameInsets(DWORD style, DWORD exStyle);
void* Stub_GetSdlWindow(HWND window);
bool Stub_HoldInstanceLock(LPCWSTR className, bool hold);
std::string Stub_InstanceLockFileName(LPCWSTR className);  // empty when no lock folder is usable
// As if the user had dragged the window's frame to this client size (call on the window's thread).
void Stub_SimulateUserResize(HWND window, int clientWidth, int clientHeight);
// As if the window manager had maximised (or restored) the window: queues the SDL event that the next
// PeekMessageW turns into WM_SYSCOMMAND and the size messages.
void Stub_SimulateWindowManagerState(HWND window, bool maximized);
// The box MessageBoxW shows for these arguments, drawn offscreen: 0xRRGGBB pixels row by row, and where its text stands.
struct MessageBoxPicture {
    int Width = 0, Height = 0;
    std::vector<DWORD> Pixels;
    RECT Text{};
};
MessageBoxPicture Stub_DrawMessageBox(LPCWSTR text, LPCWSTR caption, UINT type);
// Called with the box's window once each box has been drawn for the first time (null: no call).
void Stub_SetMessageBoxShownHook(void (*hook)(HWND box));

}  // namespace Win32
