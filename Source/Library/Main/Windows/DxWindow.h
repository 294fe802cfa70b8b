// The library's main window: its state record, creation and shutdown, style and placement, the window
// settings the game calls, the window procedure, the pause while inactive, and clipboard text.
//
// The window is created by InitializeLibrary (DxSystem.h) and lives until TerminateLibrary. Settings may be
// called before start-up (they are kept and used by the creation) and afterwards; all of it runs on the main
// thread except the small getters, which read single ints. Input layers that are not part of this module
// receive typed characters and mouse buttons through Window_SetInputHooks.
#pragma once

#include "Platform/Win32/user/User32.h"

namespace RaZod {

constexpr int ActivationQueueSize = 512;

struct ActivationQueue {
    int Words[ActivationQueueSize];
    int WriteIndex;
    int ReadIndex;
    int Count;
};

using WindowProcHookFunction = Win32::LRESULT (*)(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam,
                                                  Win32::LPARAM lParam);

struct MainWindowState {
    // identity
    Win32::HINSTANCE Instance;
    Win32::HWND MainWindow;
    int MainThreadId;
    char16_t ClassName[256];
    char16_t WindowTitle[256];
    int TitleSetFlag;
    int IconId;
    // mode
    int WindowedFlag;
    int StyleMode;
    int ResizableFlag;
    int AnyShapeFlag;
    int ShownOnceFlag;
    int ModeChangeFlag;
    int ComStartedFlag;
    // size
    double MagnificationX;
    double MagnificationY;
    int MagnificationSetFlag;
    int MagnificationCallFlag;
    int RequestX;
    int RequestY;
    int PositionRequestFlag;
    int FrameLeft, FrameTop, FrameRight, FrameBottom;
    int MaximizedFlag;
    Win32::RECT MaximizedClientRect;
    Win32::RECT MaximizedWindowRect;
    Win32::RECT LastAppliedWindowRect;
    // geometry on screen
    Win32::RECT ClientRect;
    Win32::RECT WindowRect;
    // run state
    int QuitFlag;
    int CloseState;  // 0 open, 1 shutting down, 4 the user closed the window
    int CloseMessagePosted;
    int WindowDestroyed;
    int ActiveFlag;
    int MinimizedFlag;
    int RunWhileInactive;
    int WindowCreatingFlag;
    int RepaintPendingFlag;
    int RepaintTime;
    int InPaintFlag;
    int InActivationFlag;
    int PausedByFrameFlag;
    // input related
    int CursorVisibleSetting;
    int CursorShownState;
    int WheelDelta;
    int HWheelDelta;
    int LastChar;
    int LastCharTime;
    int ImeUseFlag;
    int ImeCompositionFlag;
    // system
    int ProcessorCount;
    char16_t OsText[256];
    int OsVersionCode;
    int DesktopCompositionDisabled;
    // hooks
    WindowProcHookFunction Hook;
    int HookHandledFlag;
    Win32::HWND DialogWindow;
    int DragAcceptFlag;
    ActivationQueue Activation;
};

extern MainWindowState WindowData;
// Set by the window procedure's paint step; the Direct3D 9 present reads and clears it (border repaint).
extern int WindowPaintedFlag;

// Receivers in the input layers; any entry may be null (the event is then dropped).
struct WindowInputHooks {
    int (*PutChar)(int character);          // the key-input buffer
    int (*IsCharBufferFull)();
    void (*MouseButton)(int button, int x, int y, int down);  // button 1 left, 2 right, 4 middle
};
void Window_SetInputHooks(const WindowInputHooks* hooks);

// Creation and shutdown (called by the library's start-up and shutdown).
int InitializeMainWindow();
int TerminateMainWindow();
// After a failed start-up: undoes what the window's start did (window, class, loader threads, screen saver,
// timer period), so that the process can end cleanly or start again.
int AbandonMainWindow();
int InitializeCom();
int TerminateCom();
int ApplyWindowStyle(int recentre);
int ProcessSizeMessage();
int ProcessMoveMessage(Win32::LPARAM position);

// Window settings.
int ChangeWindowMode(int windowed);
int SetWindowStyleMode(int mode);
int SetWindowMagnification(double horizontal, double vertical);
double GetWindowMagnification(double* horizontal, double* vertical);
int SetWindowResizable(int resizable, int keepAspect);
int SetWindowPosition(int x, int y);
int GetMainWindowPosition(int* x, int* y);
int SetMainWindowTitle(const char* text);  // text in the narrow char-code format
int SetWindowIconId(int id);
int SetMouseCursorVisible(int flag);  // 1 show, 0 hide, -1 apply the setting again
int GetMouseCursorVisibleSetting();
int SetRunWhileInactiveFlag(int flag);
int GetRunWhileInactiveFlag();
int SetDialogWindowHandle(Win32::HWND window);
int SetWindowProcHook(WindowProcHookFunction function);
int SetWindowProcHookHandled(int flag);
int SetDesktopComposition(int enable);
int BringWindowToForeground(Win32::HWND window, int topmost);
int IsWindowActive();
int IsWindowedMode();
Win32::HWND GetMainWindowHandle();
Win32::HWND GetDrawWindowHandle();
int IsClosingForColorDepth();
int CheckWindowCloseRequest(int clear);
// The DPI of a display (-1: the one the window uses); -1 for an index at or beyond the display count.
int GetDisplayDpi(int* x, int* y, int display);
// The full-screen resolution mode of the screen (0 until the graphics layer offers others). The window counts
// as windowed-like in windowed mode or with mode 0.
int Window_GetFullScreenResolutionMode();

// The window procedure and the pause while inactive.
Win32::LRESULT WindowProc(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam);
int StockActivationEvent(int word);
int ProcessActivationChange(int word);
int IsWaitForActivationNeeded();
int WaitWhileInactive();
int ProcessPaintMessage(Win32::HDC dc, const Win32::RECT* rect);

// The aspect rule for a window edge being dragged (edge is WMSZ_...): corrects the proposed window rectangle
// in place and updates the magnification. Windowed mode only; returns 0, or -1 when it did nothing.
int CorrectSizingRect(int edge, Win32::RECT* rect);

// A position in screen coordinates to screen-image coordinates (the game's pixels).
int ConvertScreenPosToScreenImage(int x, int y, int* outX, int* outY);

// The configured screen (provisional until the graphics layer owns it): size and colour depth.
int Window_SetMainScreenSize(int width, int height);
int Window_GetMainScreenSize(int* width, int* height);

// Clipboard text (UTF-16).
int System_GetClipboardTextWide(char16_t* buffer, int size);  // size in bytes; null buffer: the needed size
int System_GetClipboardTextWideSized(char16_t* buffer, int size);
int System_SetClipboardTextWide(const char16_t* text);
int System_SetClipboardTextForward(const char16_t* text);

}  // namespace RaZod
