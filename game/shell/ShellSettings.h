// Settings of the game shell that other parts of the game layer read.
//
// These are plain globals, set by start-up, by the Game.dat loader and by loading a save, and read anywhere on
// the main thread. The message catalogue also reads `UiLanguage` from the download worker; a store that may
// overlap a running download should go through std::atomic_ref<int> so that the two accesses do not race.
#pragma once

#include <string>

namespace Game {

// The language of the texts that the runtime shows by itself: 0 Japanese, 1 English. Any other value makes
// every catalogue look-up answer "<ERROR STRING>".
extern int UiLanguage;
// The system's language overrides the one Game.dat chose: English (1) unless `systemLanguageName` (the English
// name of the system's language) is empty or "Japanese". Applied right after each read of Game.dat, so that the
// boxes shown from then on (a damaged file, an unwritable Game.ini ...) are already in the player's language.
void ApplySystemLanguage(const std::string& systemLanguageName);

// The player's settings from Game.ini (GameIni.cpp reads and writes them).
extern int SoftModeFlag;    // 1 software rendering
extern int WindowModeFlag;  // 1 windowed, 0 full screen, -1 full screen at the desktop's resolution
extern int SEandBGM;        // 0 no sound, 1 effects only, 2 music only, 3 both
extern int FrameSkip;       // the frame-rate mode
extern std::string ProxyText;
extern std::string ProxyPortText;
extern int ScreenShotFlag;
extern int F12_Reset;
extern int Display_Number;  // 1-based display for full screen; 0 the display under the mouse cursor
extern int Old_DirectX_Use;
extern int ClipBoard_Use;
extern int MainText_to_ClipBoard;
extern int SelectedText_to_ClipBoard_F2;

}  // namespace Game
