// The restart of the system command: the game's teardown and the replacement of the process by the game again.
//
// GameMain keeps the arguments it was started with (KeepStartArguments) and installs RestartGame as the system
// command's restart (SystemCommandServices.Restart). RestartGame closes what the game holds, writes Game.ini,
// makes the game folder current and replaces the process with its own executable and the kept arguments; when
// that fails the process ends with status 0. Main thread only.
#pragma once

#include <string>
#include <vector>
#include "game/shell/ServiceEntries.h"

namespace Game {

void KeepStartArguments(const std::vector<std::string>& arguments);
const std::vector<std::string>& StartArguments();

// The last two steps, replaceable by tests; both optional: empty, the platform's own calls run (the process
// replacement, which returns only on failure, and std::exit).
struct RestartHooks {
    Optional<int(const std::string& program, const std::vector<std::string>& arguments)> ReplaceProcess;
    Optional<void(int status)> Exit;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("ReplaceProcess", ReplaceProcess);
        visit("Exit", Exit);
    }
};
extern RestartHooks RestartServices;

void RestartGame();

}  // namespace Game
