// The test play's two modal inspection screens: the picture list (F7) and the variable viewer (F9).
//
// Both draw over a darkened copy of the game screen, wait for the player page by page and do nothing outside
// test play. They draw with the library (texts and filled boxes as ShellDrawing.h draws them), poll the
// input with PollInput, and wait and pump through SceneClock(). A window closed
// while they wait sets SceneMode -1. InstallDebugScreens() hands both to the function keys; call it
// after InstallTitleBar(). Main thread only.
#pragma once

#include <cstddef>
#include <string>

namespace Game {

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
