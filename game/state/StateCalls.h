// What the state folder calls upward: the call tables whose entries the higher folders fill through
// InstallGameServices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game/shell/ServiceEntries.h"

namespace Game {

class EventInterpreter;

// Calls that the destruction of an interpreter record makes into the parts that run interpreters; required
// (InstallGameServices fills them; a unit test fills its own or leaves one empty, and an empty one is skipped).
struct EventInterpreterServices {
    // Ends the text entry of a destroyed interpreter: the entry's active flag cleared, its state set to
    // cancelled, pendingText stored into textInputTarget.
    Required<void(EventInterpreter& interpreter)> EndTextEntry;
    // Detaches a download that would clear this (destroyed) interpreter's download-wait flag.
    Required<void(EventInterpreter& interpreter)> DetachDownload;
    // Clears the message and choice windows' waiter where it names this (destroyed) interpreter, so that no
    // window writes through it.
    Required<void(const EventInterpreter* interpreter)> ForgetWindowWaiter;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("EndTextEntry", EndTextEntry);
        visit("DetachDownload", DetachDownload);
        visit("ForgetWindowWaiter", ForgetWindowWaiter);
    }
};
extern EventInterpreterServices InterpreterServices;

// The live map's values that the variable store and the system variables read and write, installed by the map
// (InstallMapVariables); required. Left empty (a unit test) no map is loaded: the map id is -1, no character is
// there, the scroll reads 0 and its writes, like the character writes, do nothing.
struct VariableStoreServices {
    // The loaded map's id, -1 while none: the map of the map self variables when no other is chosen.
    Required<int()> LiveMapId;
    // Character information (MapEventInfoBase .. MapEventInfoRelativeBase - 1), fields 0-8 (id % 10): the value,
    // or nothing while the character is not there.
    Required<std::optional<std::int32_t>(int id)> ReadCharacterInfo;
    // Writes fields 0-8; a character that is not there takes nothing.
    Required<void(int id, std::int32_t value)> WriteCharacterInfo;
    // The graphic name of the character of a character-information id (any field), nothing while it is not there.
    Required<std::optional<std::string>(int id)> CharacterGraphic;
    // Sets it (a map event chooses its page first); false while the character is not there.
    Required<bool(int id, const std::string& name)> SetCharacterGraphic;
    // 1 while the player moves this frame (system variable 35).
    Required<bool()> PlayerMoving;
    // The map's scroll in game pixels, horizontal or vertical (system variables 104 and 105), and its write.
    Required<std::int32_t(bool vertical)> MapScroll;
    Required<void(bool vertical, std::int32_t value)> SetMapScroll;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("LiveMapId", LiveMapId);
        visit("ReadCharacterInfo", ReadCharacterInfo);
        visit("WriteCharacterInfo", WriteCharacterInfo);
        visit("CharacterGraphic", CharacterGraphic);
        visit("SetCharacterGraphic", SetCharacterGraphic);
        visit("PlayerMoving", PlayerMoving);
        visit("MapScroll", MapScroll);
        visit("SetMapScroll", SetMapScroll);
    }
};
extern VariableStoreServices VariableServices;

struct SystemVariableServices {
    // Message and choice windows (0 / -1 / empty while not installed).
    Required<int()> MessageWindowShown;           // 1 while a message window is shown
    Required<int()> ChoiceCursor;                 // the open choice's cursor (0-based), -1 while none
    Required<std::string()> MessageText;          // the text of the message being shown
    Required<std::string(int n)> ChoiceText;      // choice n (0-9) of the current choice
    Required<void()> ResetFontTables;             // empties the game's font-handle tables
    // The map's layers: a new image number; each does nothing when the map has no such layer.
    Required<void(int number)> ChangeFogImage;
    Required<void(int number)> ChangeParallaxImage;
    // Sound manager, by channel (BackgroundMusicChannel, BackgroundSoundChannel). Reads answer 100 meanwhile.
    Required<int(int channel)> TempoPercent;  // music tempo or sound frequency in percent
    // Volume write steps 1, 2 and 4 (the live percent is stored already) and the shell's volume percent.
    Required<void(int channel, int percent)> SetVolumePercent;
    // Tempo or frequency write: the channel's percent, then the MIDI tempo or the sound frequency.
    Required<void(int channel, int percent)> SetTempoPercent;
    // Step 1 of a volume-correction write through the live store (the correction is stored afterwards).
    Required<void(int channel, int value)> ApplyVolumeCorrection;
    // Graphics front end and shell.
    Required<void(int target)> SetDrawTarget;  // -2 the back screen
    Required<void()> ReloadGameDataFiles;      // graphics, window skins and icons after a mode change
    // The call chain of the running event (FormatInterpreterLocation upward of the current interpreter).
    Required<std::string()> InterpreterLocation;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("MessageWindowShown", MessageWindowShown);
        visit("ChoiceCursor", ChoiceCursor);
        visit("MessageText", MessageText);
        visit("ChoiceText", ChoiceText);
        visit("ResetFontTables", ResetFontTables);
        visit("ChangeFogImage", ChangeFogImage);
        visit("ChangeParallaxImage", ChangeParallaxImage);
        visit("TempoPercent", TempoPercent);
        visit("SetVolumePercent", SetVolumePercent);
        visit("SetTempoPercent", SetTempoPercent);
        visit("ApplyVolumeCorrection", ApplyVolumeCorrection);
        visit("SetDrawTarget", SetDrawTarget);
        visit("ReloadGameDataFiles", ReloadGameDataFiles);
        visit("InterpreterLocation", InterpreterLocation);
    }
};
extern SystemVariableServices SystemServices;

// The shell's frame-rate setting, built above this folder; required. One left empty (a unit test) makes the step
// that uses it do nothing. Captures, the render screen and the transitions' copies call the library directly.
struct ScreenStateServices {
    Required<int(int mode)> SetFpsMode;
    Required<int()> CurrentFpsMode;  // the shell's frame-rate mode

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("SetFpsMode", SetFpsMode);
        visit("CurrentFpsMode", CurrentFpsMode);
    }
};
extern ScreenStateServices ScreenServices;

}  // namespace Game
