// The program's entry point.
#include "game/shell/GameMain.h"

int main(int argc, char** argv) {
    int status = Game::GameMain(argc, argv);
    // A required call left empty: nothing was started, so there is nothing to release.
    if (status == Game::GameMainMissingServices) return status;
    // A start-up that failed ends the process with a failure status.
    Game::ShutdownGame(status < 0 ? 255 : 0);
}
