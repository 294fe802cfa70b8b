// What the pictures folder calls upward: the call tables whose entries the higher folders fill through
// InstallGameServices.
#pragma once

#include <set>

#include "game/shell/ServiceEntries.h"

namespace Game {

// Where the watch lines learn whether the debug window is open and which picture numbers the debug-text
// command's "PictureWatch:" keyword watches; required. Empty (a unit test): the window is closed and nothing is
// watched.
struct PictureWatchSourceSlots {
    Required<bool()> debugWindowOpen;
    Required<const std::set<int>*()> watchedNumbers;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("debugWindowOpen", debugWindowOpen);
        visit("watchedNumbers", watchedNumbers);
    }
};
PictureWatchSourceSlots& PictureWatchSources();

}  // namespace Game
