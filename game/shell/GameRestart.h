// The restart of the system command: the game's teardown and the replacement of the process by the game again.
//
// GameMain keeps the arguments it was started with (KeepStartArguments) and installs RestartGame as the system
// command's restart (SystemCommandServices.Restart). RestartGame closes what the game holds, writes Game.ini,
// makes the game folder current and replaces the process with its own executable and the kept arguments; when
// that fails the process ends with status 0. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace Game {

void KeepStartArguments(const std::vector<std::string>& arguments);
const std::vector<std::string>& StartArguments();

// The last two steps, replaceable by tests: the process replacement (null: the platform's, which returns only
// on failure) and the process end (null: std::exit).
struct RestartHooks {
    int (*ReplaceProcess)(const std::string& program, const std::vector<std::string>& arguments) = nullptr;
    void (*Exit)(int status) = nullptr;
};
extern RestartHooks RestartServices;

void RestartGame();

}  // namespace Game
