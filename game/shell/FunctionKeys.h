// The runtime's own keys: window size and the full-screen window, frame-rate mode, title-bar information,
// cursor lock, the reset to the title, screenshots and, in test play, the debug window and the data reload.
//
// HandleFunctionKeys runs once per frame after the frame step, inside the error box's wait and from its own
// screenshot wait; it reads only the edge flags of LiveInputState(), so PollInput must have run. Window calls go
// through WindowCalls (SystemVariables.h), drawing through ShellScreenCalls, waits through SceneClock(), and the
// heavier actions through FunctionKeyServices, which InstallTitleBar fills. Main thread only.
#pragma once

#include <string>

namespace Game {

// 1 once a Windows key was pressed, until the return to a full-screen game restores the graphics.
extern int windowsKeySeen;

struct FunctionKeyActions {
    void (*CopySelectedText)() = nullptr;         // F2
    int (*DebugWindowIsOpen)() = nullptr;         // F3
    void (*OpenDebugWindow)() = nullptr;
    void (*CloseDebugWindow)() = nullptr;
    void (*ShowPictureList)() = nullptr;          // F7, test play
    void (*ShowVariableViewer)() = nullptr;       // F9, test play
    void (*ReloadGameDataFiles)() = nullptr;      // graphics after a window-mode change
    void (*SetDrawTargetBackScreen)() = nullptr;
    void (*ReloadCommonEventsAndMap)() = nullptr;  // F11 in test play
    void (*ResetForTitle)() = nullptr;  // F12: download, graphic cache, font tables, pictures, icon files
    int (*SetWindowIconId)(int id) = nullptr;
};
extern FunctionKeyActions FunctionKeyServices;

void HandleFunctionKeys();

// The screenshot's file name for a local time, and the first name of that second not taken yet ("_2", "_3" ...
// before ".png").
std::string ScreenshotFileName(int year, int month, int day, int hour, int minute, int second);
std::string UnusedScreenshotFileName(const std::string& name);

}  // namespace Game
