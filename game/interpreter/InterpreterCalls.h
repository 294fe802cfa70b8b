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
    Required<void(EventInterpreter& interpreter)> EvaluateKeyInput;
    // The location of an interpreter and, with `upward`, of its callers, one per line.
    Required<std::string(const EventInterpreter& interpreter, bool upward)> FormatInterpreterLocation;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("EvaluateKeyInput", EvaluateKeyInput);
        visit("FormatInterpreterLocation", FormatInterpreterLocation);
    }
};
extern InterpreterRunServices RunServices;

// The system command's restart, built in the shell; required.
struct SystemCommandHooks {
    // The restart's teardown and exec: close the test-play debug window (not built yet: hook for it here),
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

// The string command's queries of sounds, pictures, map events, tiles and characters, and the text entry's
// message font; required (an empty one answers as when nothing is found).
struct TextQueryHooks {
    Required<int(const std::string& file)> SoundLengthMs;                 // -1 when it cannot be loaded
    Required<std::string(int number)> PictureFileName;                    // "<<NotFound>>" when none
    Required<int(const std::string& name)> MapEventIdFromName;            // -1 when none
    Required<std::string(int id)> MapEventNameFromId;                     // "<<NotFound>>" when none
    Required<std::string(int index)> TileFileName;                        // "<<NotFound>>" when none
    Required<std::string(EventInterpreter&, int code)> CharacterFileNames;  // "<<NotFound>>" when none
    Required<void()> ApplyMessageFont;  // the library's default font := the message font

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("SoundLengthMs", SoundLengthMs);
        visit("PictureFileName", PictureFileName);
        visit("MapEventIdFromName", MapEventIdFromName);
        visit("MapEventNameFromId", MapEventNameFromId);
        visit("TileFileName", TileFileName);
        visit("CharacterFileNames", CharacterFileNames);
        visit("ApplyMessageFont", ApplyMessageFont);
    }
};
extern TextQueryHooks TextQueryServices;

}  // namespace Game
