// Settings of the game shell that other parts of the game layer read.
//
// These are plain globals, set by start-up, by the Game.dat loader and by loading a save, and read anywhere on
// the main thread. The message catalogue also reads `UiLanguage` from the download worker; a store that may
// overlap a running download should go through std::atomic_ref<int> so that the two accesses do not race.
#pragma once

namespace Game {

// The language of the texts that the runtime shows by itself: 0 Japanese, 1 English. Any other value makes
// every catalogue look-up answer "<ERROR STRING>".
extern int UiLanguage;

}  // namespace Game
