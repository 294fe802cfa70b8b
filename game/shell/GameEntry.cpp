// The program's entry point.
#include "game/shell/GameMain.h"

int main(int argc, char** argv) { return Game::GameMain(argc, argv); }
