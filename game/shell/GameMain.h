// The game's start-up, its run and its single way out.
//
// The program's entry calls GameMain with the command-line arguments and then ShutdownGame with the status
// GameMain gives; ShutdownGame ends the process. Main thread only.
#pragma once

#include <functional>

#include "game/shell/ShellGlobals.h"

namespace Game {

// GameMain's status when a required call was left empty (named on standard error and in Game_ErrorLog.txt):
// nothing has started, the process ends with it.
constexpr int GameMainMissingServices = 1;

// Starts the game and runs it; returns 0 when it ended normally, -1 after a start-up failure (already shown) or
// GameMainMissingServices. `afterInstall`, when given, runs right after InstallGameServices and before the start
// check: the one place where a caller may wrap an installed call to observe the game (a benchmark counting its
// frames through SceneCalls().UpdateFrameStatistics, say).
int GameMain(int argc, char** argv, const std::function<void()>& afterInstall = {});

// ShutdownGame, the single way out, is declared in ShellGlobals.h.

// The main window's caption during start-up: -1 the game's title, 0 to 4 the progress caption.
void UpdateWindowCaption(int mode);

}  // namespace Game
