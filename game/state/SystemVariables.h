// System variables (IDs 9,000,000 - 9,099,999) and system strings (9,900,000 - 9,999,999): the runtime's
// settings and state as event scripts see them.
//
// The variable store passes the index within the range (id - 9,000,000, id - 9,900,000). The variables of a
// store read and write its own screen state (VariableStore::owner) where the value belongs to a game state;
// a store without an owner reads 0 everywhere and writes nothing there. The running game's values (live
// screen state, map, input, window, shell) are the same for every store. An index without a variable reads -1
// and ignores writes; a string without a meaning reads empty. Main thread only.
//
// The parts of the runtime that the variables reach but that live elsewhere (message and choice windows, the
// map's fog and parallax layers, the sound manager, the graphics front end) come in through
// SystemVariableServices; until their owner installs an entry, the read answers as the comment says and the
// write step does nothing.
#pragma once

#include <cstdint>
#include <string>
#include "game/shell/ServiceEntries.h"
#include "game/state/StateCalls.h"

namespace Game {

class VariableStore;

std::int32_t GetSystemVariable(const VariableStore& store, int index);
void SetSystemVariable(VariableStore& store, int index, std::int32_t value);
std::string GetSystemString(int index);
void SetSystemString(int index, std::string text);

// The name system string 71 gives a joypad type (0-9), "?????" for any other.
std::string JoypadTypeName(int type);

// The background channels of the sound manager.
constexpr int BackgroundMusicChannel = 0;
constexpr int BackgroundSoundChannel = 1;

// The main window as the window indices and the function keys use it, beside the library's own window calls.
// WM_SYSCOMMAND to the main window (SC_RESTORE, SC_MAXIMIZE); nothing while there is no window.
void SendSystemCommandToMainWindow(unsigned command);
// The desktop's usable area.
int DesktopWorkAreaWidth();
int DesktopWorkAreaHeight();
// The main window's horizontal magnification, and whether it fills the desktop as a maximised window.
double MainWindowMagnification();
int MainWindowIsVirtualFullScreen();

}  // namespace Game
