// The test play's two modal inspection screens: the picture list (F7) and the variable viewer (F9).
//
// Both draw over a darkened copy of the game screen, wait for the player page by page and do nothing outside
// test play. They draw through ShellScreenCalls (ShellScreenCalls.h) and the few extra shape calls of
// DebugScreenCalls below, and wait and pump through SceneClock(), so tests can record every call. A window
// closed while they wait sets SceneMode -1. InstallDebugScreens() hands both to the function keys; call it
// after InstallTitleBar(). Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include "game/shell/ServiceEntries.h"

namespace Game {

struct PictureRecord;

struct DebugScreenCallTable {
    Required<int(int x, int y, int graph, int transFlag)> drawGraph;
    // An outlined box from (x1, y1) to (x2, y2).
    Required<int(int x1, int y1, int x2, int y2, int r, int g, int b)> outlineBox;
    Required<int(int x1, int y1, int x2, int y2, int r, int g, int b)> drawLine;
    Required<int(int x1, int y1, int x2, int y2, int x3, int y3, int r, int g, int b)> fillTriangle;
    // The picture list's filter: whether the record is under the mouse pointer (the pictures' own hit test).
    Required<bool(PictureRecord& record)> pictureUnderMouse;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("drawGraph", drawGraph);
        visit("outlineBox", outlineBox);
        visit("drawLine", drawLine);
        visit("fillTriangle", fillTriangle);
        visit("pictureUnderMouse", pictureUnderMouse);
    }
};
extern DebugScreenCallTable DebugScreenCalls;
void ResetDebugScreenCalls();

// The picture list: every shown picture with its live state, page by page.
void ShowPictureListScreen();
// The page the picture list was last left on; kept for the process.
extern int lastPictureListPage;

// The variable viewer: all variable sets, string variables, system variables and system strings with names.
void ShowVariableViewer();
// The viewer's bar along the bottom edge: the page's first index to the current index out of `total` (a total
// of 0 or less counts as 1).
void DrawViewerScrollBar(int first, int current, int total);

// The start of `text` of at most `maxBytes` bytes that ends on a whole UTF-8 character.
std::string CutUtf8ToBytes(const std::string& text, std::size_t maxBytes);

void InstallDebugScreens();

}  // namespace Game
