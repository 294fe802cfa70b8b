// Connects the screen effects, the screen system and the transition mask to the frame step, the game state's
// load and the interpreter: fills their call slots.
//
// GameMain calls InstallScreenEffects once at start-up, beside the other install calls and before the main loop;
// the slots it fills are listed in ScreenWiring.cpp. Main thread only.
#pragma once

namespace Game {

void InstallScreenEffects();

}  // namespace Game
