// What the screen folder calls upward: the call tables whose entries the higher folders fill through
// InstallGameServices.
#pragma once

#include <string>

#include "game/shell/ServiceEntries.h"

namespace Game {

// Calls the expander makes into parts of the game that are installed later; required. While a call is unset (a
// unit test) the expander answers as when nothing is there.
struct EscapeExpandServices {
    // The file name of the shown picture with this number, "<<NotFound>>" when no picture has that number.
    // Unset: "<<NotFound>>".
    Required<std::string(int number)> GetPictureFileName;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("GetPictureFileName", GetPictureFileName);
    }
};
extern EscapeExpandServices EscapeServices;

}  // namespace Game
