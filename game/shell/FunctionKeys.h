// The runtime's own keys: window size and the full-screen window, frame-rate mode, title-bar information,
// cursor lock, the reset to the title, screenshots and, in test play, the debug window and the data reload.
//
// HandleFunctionKeys runs once per frame after the frame step and from its own screenshot wait, and
// HandleFunctionKeysInReport inside the error box's wait; both read only the edge flags of LiveInputState(), so
// PollInput must have run. The window is sized and the notices drawn with the library's calls, the waits of the
// screenshot go through SceneClock(), and the heavier actions through FunctionKeyServices, which InstallTitleBar
// fills. Main thread only.
#pragma once

#include <string>
#include "game/shell/ServiceEntries.h"

namespace Game {

// 1 once a Windows key was pressed, until the return to a full-screen game restores the graphics.
extern int windowsKeySeen;

struct FunctionKeyActions {
    Required<void()> CopySelectedText;         // F2
    Required<int()> DebugWindowIsOpen;         // F3
    Required<void()> OpenDebugWindow;
    Required<void()> CloseDebugWindow;
    Required<void()> ShowPictureList;          // F7, test play
    Required<void()> ShowVariableViewer;       // F9, test play
    Required<void()> ReloadGameDataFiles;      // graphics after a window-mode change
    Required<void()> SetDrawTargetBackScreen;
    Required<void()> ReloadCommonEventsAndMap;  // F11 in test play
    Required<void()> ResetForTitle;  // F12: download, graphic cache, font tables, pictures, icon files
    Required<int(int id)> SetWindowIconId;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("CopySelectedText", CopySelectedText);
        visit("DebugWindowIsOpen", DebugWindowIsOpen);
        visit("OpenDebugWindow", OpenDebugWindow);
        visit("CloseDebugWindow", CloseDebugWindow);
        visit("ShowPictureList", ShowPictureList);
        visit("ShowVariableViewer", ShowVariableViewer);
        visit("ReloadGameDataFiles", ReloadGameDataFiles);
        visit("SetDrawTargetBackScreen", SetDrawTargetBackScreen);
        visit("ReloadCommonEventsAndMap", ReloadCommonEventsAndMap);
        visit("ResetForTitle", ResetForTitle);
        visit("SetWindowIconId", SetWindowIconId);
    }
};
extern FunctionKeyActions FunctionKeyServices;

void HandleFunctionKeys();

// The error report's own call: F12's reset and test play's F11 reload are put off until the report has unwound,
// since the code that reported may still hold what they free (a picture record, a message, a map). The frame
// loop carries them out with its next HandleFunctionKeys, the main loop before it runs a scene or the title pass;
// CarryOutDeferredKeyActions does it at once, outside a report.
// The presses it acted on are used up: the frame's pass that follows the report sees them no more.
void HandleFunctionKeysInReport();
void CarryOutDeferredKeyActions();
// True while HandleFunctionKeysInReport runs.
bool HandlingKeysInReport();

// The screenshot's file name for a local time, and the first name of that second not taken yet ("_2", "_3" ...
// before ".png").
std::string ScreenshotFileName(int year, int month, int day, int hour, int minute, int second);
std::string UnusedScreenshotFileName(const std::string& name);

}  // namespace Game
