// The game's start-up and main loop.
#include "game/shell/GameMain.h"

namespace Game {

int GameMain(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return 0;
}

}  // namespace Game
