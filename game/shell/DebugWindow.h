// The test-play debug window beside the game window (the tail of DebugLogText, a button that saves the whole
// text), the main window's message hook that tracks maximising, and the monitor list of start-up.
//
// Writers append to DebugLogText and set DebugWindowRefreshRequested; they never redraw the window. The frame
// step refreshes it at the end of a frame when the flag is set, the error report at once. Open the window
// after the library has started (it is owned by the main window and handed to the library's message loop).
// Main thread only.
#pragma once

#include <cstddef>

#include "Platform/Win32/user/Dialog.h"
#include "Platform/Win32/user/User32.h"

namespace Game {

// 1 while the debug window exists and is shown.
extern int DebugWindowOpen;
// 1 while the main window is maximised (kept by MainWindowMessageHook).
extern int windowMaximized;
// The monitor chosen at start-up; the debug window stays at least 200 pixels left of its right edge.
extern Win32::RECT ChosenMonitorRect;

// Bytes of the debug text the window shows: the last ones, cut by bytes.
constexpr std::size_t DebugWindowTailBytes = 2000;

// Creates and shows the window right of the main window and empties the debug text.
void OpenDebugWindow(Win32::HINSTANCE instance);
// Copies the tail of the debug text into the window (when it is open); always clears the refresh request.
void RefreshDebugWindow();
void DestroyDebugWindow();
// The dialog (the last one made; it no longer exists once DebugWindowOpen is 0).
Win32::HWND DebugWindowHandle();

Win32::LONG_PTR DebugWindowProc(Win32::HWND dialog, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam);
int CloseDebugWindowFromDialog();

// Installed with SetWindowProcHook: tracks SC_MAXIMIZE / SC_RESTORE; always 0 (the library goes on as usual).
Win32::LRESULT MainWindowMessageHook(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam);

// The list EnumDisplayMonitors fills through CollectMonitorRect (data = the list's address).
struct MonitorRectList {
    Win32::RECT* Rects = nullptr;
    int Count = 0;
    int Capacity = 0;
};
Win32::BOOL CollectMonitorRect(Win32::HMONITOR monitor, Win32::HDC dc, Win32::RECT* rect, Win32::LPARAM list);

// Start-up: lists the monitors and sets ChosenMonitorRect to display Display_Number (from 1) when it exists,
// else to the monitor under the main window's top-left corner, else the first one.
void ChooseStartupMonitor();

}  // namespace Game
