// The title/reset pass, which rebuilds the game state from the data files, and the main loop that runs the
// scene SceneMode selects until the game is reset or ends.
//
// GameMain builds the MapScene once start-up is done and calls RunTitlePass and then RunMainLoop; any part of
// the game asks for a reset by setting SceneMode to 0 and for the end by setting it to -1. Main thread only.
#pragma once

#include "game/shell/MapScene.h"

namespace Game {

// One title/reset pass. `firstPass` says that start-up has just loaded the databases (they are loaded again
// only in test play); the pass clears it. A CommonEvent.dat that cannot be loaded ends the program.
void RunTitlePass(MapScene& scene, bool& firstPass);

// Calls the scene SceneMode selects until the window closes or SceneMode is -1; SceneMode 0 runs the pass
// again first. Returns when the game is to end.
void RunMainLoop(MapScene& scene, bool& firstPass);

}  // namespace Game
