// The per-frame input poll: keyboard, mouse and pad 1 into the live input record, and the hat arming.
#pragma once

#include "game/state/InputState.h"

namespace Game {

// Before a game scene's loop: a hat that does not rest centred gives no directions until it is seen centred.
void ArmPovInput();
// One poll of keyboard, mouse and pad 1 into LiveInputState().
void PollInput();

}  // namespace Game
