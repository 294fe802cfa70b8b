// Connects the screen effects, the screen system and the transition mask to the frame step, the game state's
// load and the interpreter: fills their call slots.
//
// GameMain calls InstallScreenEffects and InstallGameFonts once at start-up, beside the other install calls and before the main loop;
// the slots it fills are listed in ScreenWiring.cpp. Main thread only.
#pragma once

namespace Game {

// Also fills the message and choice windows' slots (InstallWindowCalls).
void InstallScreenEffects();
// The game fonts: the fallback font and the icon files at the title/reset pass, the font tables and the game
// fonts again when a save is loaded or system variable 125 changes.
void InstallGameFonts();

}  // namespace Game
