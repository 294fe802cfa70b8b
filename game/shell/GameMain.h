// The game's start-up and main loop, called by the program's entry.
#pragma once

namespace Game {

// Runs the game to its end and returns the process exit code.
int GameMain(int argc, char** argv);

}  // namespace Game
