// The test-play debug window, the main window's maximise hook and the start-up monitor list.
#include "game/shell/DebugWindow.h"

#include <algorithm>

#include "Library/Main/Windows/DxWindow.h"
#include "game/data/EscapeCodes.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/shell/TestPlayServices.h"

namespace Game {

int DebugWindowOpen = 0;
int windowMaximized = 0;
// Until ChooseStartupMonitor finds a monitor, this default stands, and OpenDebugWindow clamps the
// dialog's position against it.
Win32::RECT ChosenMonitorRect{0, 0, 1920, 1080};

namespace {

// Kept after DestroyDebugWindow, so DebugWindowHandle can return a handle whose window is gone;
// DebugWindowOpen tells whether it is live.
Win32::HWND s_dialog = nullptr;
Win32::HWND s_mainWindow = nullptr;

// The dialog's narrow texts are in the code page of the game's text encoding, as the debug text is.
void UseGameCodePage() {
    int codePage = CodePageFromLocaleName(TextEncodingLocales[TextEncodingIndexClamped()]);
    // When CodePageFromLocaleName gives 0, SystemCodePage is used instead.
    Win32::SetDialogTextCodePage(static_cast<Win32::UINT>(codePage == 0 ? SystemCodePage : codePage));
}

}  // namespace

Win32::HWND DebugWindowHandle() { return s_dialog; }

void OpenDebugWindow(Win32::HINSTANCE instance) {
    // One window at a time: a second opening replaces the first instead of leaving it behind unreachable.
    if (DebugWindowOpen == 1) DestroyDebugWindow();
    s_mainWindow = RaZod::GetMainWindowHandle();
    UseGameCodePage();
    s_dialog = Win32::CreateDialogParamA(instance, Win32::MakeIntResourceA(Win32::DebugDialogResource), s_mainWindow,
                                         DebugWindowProc, 0);
    RaZod::SetDialogWindowHandle(s_dialog);
    if (s_dialog != nullptr) {
        Win32::RECT main{0, 0, 0, 0};
        Win32::GetWindowRect(s_mainWindow, &main);
        // The dialog goes two pixels right of the main window, but never past 200 pixels left of
        // the monitor's right edge: a main right of 1800 on a monitor ending at 1920 gives
        // min(1802, 1720) = 1720.
        int x = std::min<int>(main.right + 2, ChosenMonitorRect.right - 200);
        Win32::SetWindowPos(s_dialog, nullptr, x, main.top, 0, 0, Win32::SWP_NOSIZE | Win32::SWP_NOZORDER);
        Win32::ShowWindow(s_dialog, Win32::SW_SHOW);
        // Focus goes back to the main window, so key input keeps going to the game.
        if (s_mainWindow) Win32::SetFocus(s_mainWindow);
    }
    DebugLogText.clear();
    DebugWindowRefreshRequested = 1;
    DebugWindowOpen = 1;
    RunState.debugWindowOpen = true;  // the interpreter's copy: debug-text and watch lines are written while set
}

void RefreshDebugWindow() {
    if (s_dialog != nullptr && DebugWindowOpen == 1) {
        Win32::HWND box = Win32::GetDlgItem(s_dialog, Win32::DebugDialogTextBox);
        // WM_SETTEXT resets the box's scroll, so the horizontal position is read first and
        // restored after the text is set.
        int horizontal = Win32::GetScrollPos(box, Win32::SB_HORZ);
        Win32::SendMessageA(box, Win32::WM_SETREDRAW, 0, 0);
        // Only the last DebugWindowTailBytes bytes are shown: a 5000-byte log shows bytes 3000 to
        // 4999, and a shorter log shows whole.
        std::string tail = DebugLogText.size() > DebugWindowTailBytes
                               ? DebugLogText.substr(DebugLogText.size() - DebugWindowTailBytes)
                               : DebugLogText;
        tail = UnprotectBackslashes(std::move(tail));
        // The code page is set again right before the text is sent, so the box reads it in the
        // game's current text encoding.
        UseGameCodePage();
        Win32::SendMessageA(box, Win32::WM_SETTEXT, 0, reinterpret_cast<Win32::LPARAM>(tail.c_str()));
        // Scrolling by 65535 lines reaches the bottom, so the newest text shows; the saved
        // horizontal position divided by 6 is passed as the character count.
        Win32::SendMessageA(box, Win32::EM_LINESCROLL, static_cast<Win32::WPARAM>(horizontal / 6), 65535);
        Win32::SendMessageA(box, Win32::WM_SETREDRAW, 1, 0);
    }
    // Cleared even when the window is closed, so a request made meanwhile does not linger.
    DebugWindowRefreshRequested = 0;
}

void DestroyDebugWindow() {
    // Only a window that is open: the handle of a closed one may since name another window.
    const bool wasOpen = DebugWindowOpen == 1;
    // Both flags drop first, so the interpreter stops writing debug-text lines for a window that
    // is going away.
    DebugWindowOpen = 0;
    RunState.debugWindowOpen = false;
    if (wasOpen) Win32::DestroyWindow(s_dialog);
}

int CloseDebugWindowFromDialog() {
    DestroyDebugWindow();
    return 0;
}

Win32::LONG_PTR DebugWindowProc(Win32::HWND dialog, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM) {
    if (message == Win32::WM_CLOSE) {
        CloseDebugWindowFromDialog();
    } else if (message == Win32::WM_COMMAND && (wParam & 0xFFFF) == Win32::DebugDialogSaveButton) {
        // The game keeps running while the saved file opens in another program.
        RaZod::SetRunWhileInactiveFlag(1);
        SaveDebugLog();
        // Restores the run-while-inactive setting from byte setting 19, counting a settings list
        // too short to hold it as off.
        int runWhileInactive = GameInfo.ByteSettings.size() > 19 && GameInfo.ByteSettings[19] != 0 ? 1 : 0;
        RaZod::SetRunWhileInactiveFlag(runWhileInactive);
        // Focus passes to the dialog and then to the main window, so the game gets keyboard input
        // back after the save.
        Win32::SetFocus(dialog);
        Win32::SetFocus(s_mainWindow);
    }
    return 0;
}

Win32::LRESULT MainWindowMessageHook(Win32::HWND, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM) {
    if (message == Win32::WM_SYSCOMMAND) {
        // The system uses the low four bits of the command, so they are masked off before
        // comparing.
        Win32::WPARAM command = wParam & 0xFFF0;
        if (command == Win32::SC_RESTORE) windowMaximized = 0;
        if (command == Win32::SC_MAXIMIZE) windowMaximized = 1;
    }
    return 0;
}

Win32::BOOL CollectMonitorRect(Win32::HMONITOR, Win32::HDC, Win32::RECT* rect, Win32::LPARAM data) {
    auto* list = reinterpret_cast<MonitorRectList*>(data);
    // Monitors past Capacity are dropped, and returning TRUE keeps the enumeration going.
    if (list != nullptr && rect != nullptr && list->Count < list->Capacity) list->Rects[list->Count++] = *rect;
    return Win32::TRUE;
}

void ChooseStartupMonitor() {
    Win32::RECT rects[16];
    MonitorRectList list{rects, 0, 16};
    Win32::EnumDisplayMonitors(nullptr, nullptr, CollectMonitorRect, reinterpret_cast<Win32::LPARAM>(&list));
    // With no monitor listed, ChosenMonitorRect keeps its earlier value.
    if (list.Count == 0) return;
    int chosen = 0;
    // Display_Number counts from 1: a value of 2 with three monitors picks rects[1]; 0 or 4 falls
    // through to the window test.
    if (Display_Number >= 1 && Display_Number <= list.Count) {
        chosen = Display_Number - 1;
    } else {
        Win32::RECT main{0, 0, 0, 0};
        Win32::GetWindowRect(RaZod::GetMainWindowHandle(), &main);
        // The first monitor holding the window's top-left corner wins, with right and bottom edges
        // excluded; if none holds it, the first monitor stays chosen.
        for (int i = 0; i < list.Count; ++i)
            if (main.left >= rects[i].left && main.left < rects[i].right && main.top >= rects[i].top && main.top < rects[i].bottom) {
                chosen = i;
                break;
            }
    }
    ChosenMonitorRect = rects[chosen];
}

}  // namespace Game
