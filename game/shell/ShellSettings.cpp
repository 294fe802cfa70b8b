// Storage of the game shell's settings.
#include "game/shell/ShellSettings.h"

namespace Game {

int UiLanguage = 1;

}  // namespace Game
