// What the interpreter folder calls upward: the call tables whose entries the higher folders fill through
// InstallGameServices.
#pragma once

#include <string>

#include "game/shell/ServiceEntries.h"

namespace Game {

class EventInterpreter;

// Calls into parts that are built elsewhere, each required: InstallGameServices fills them. An empty one (a unit
// test that leaves it) is skipped, or has the plain default noted.
struct InterpreterRunServices {
    // The location of an interpreter and, with `upward`, of its callers, one per line.
    Required<std::string(const EventInterpreter& interpreter, bool upward)> FormatInterpreterLocation;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("FormatInterpreterLocation", FormatInterpreterLocation);
    }
};
extern InterpreterRunServices RunServices;

// The system command's restart, built in the shell; required.
struct SystemCommandHooks {
    // The restart's teardown and exec: close the test-play debug window,
    // release graphics, sounds and fonts, write Game.ini, release the second-instance lock, then replace the
    // process with BuildRestartCommand(kept start-up arguments).
    Required<void()> Restart;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("Restart", Restart);
    }
};
extern SystemCommandHooks SystemCommandServices;

}  // namespace Game
