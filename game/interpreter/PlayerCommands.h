// The script commands that reach the player's devices, the player's position, the sound and the save files:
// key input (123) with its per-frame evaluation, virtual key presses (125) and the key switches (126); placing a
// character or transferring the player (130); sound (140) and the speech command's report (141); saving and
// loading the game (220) and reading and writing one value of a save file (221, 222).
//
// InstallPlayerCommands puts the handlers into the dispatcher and the key evaluation into the run loop's key
// wait; call it once at start-up (again does no harm) before a script runs. The handlers only decode and
// request: the input poll consumes what 125 and 126 write, the frame step carries out a transfer, the sound
// manager plays and the save manager reads and writes.
//
// A load made by 220 replaces the live game while the interpreters of the frame are still on the call stack;
// the interpreters the load would free (the main interpreter's children, the map events with their
// interpreters) are kept in a holding place until ReleaseReplacedInterpreters is called, which the frame step
// does when it clears RunState.saveLoaded (the flag the save commands set). Main thread only.
#pragma once

#include <string>

#include "game/interpreter/EventInterpreter.h"

namespace Game {

void InstallPlayerCommands();

bool KeyInputCommand(EventInterpreter& in);
// Reads the item of the key-input command at the interpreter's line (the previous one while it waits) and
// stores it, or keeps waiting.
void EvaluateKeyInput(EventInterpreter& in);
bool VirtualKeyInputCommand(EventInterpreter& in);
bool KeyEnableCommand(EventInterpreter& in);

bool PlaceCharacterCommand(EventInterpreter& in);
bool SoundCommand(EventInterpreter& in);
bool SpeechCommand(EventInterpreter& in);

bool SaveDataCommand(EventInterpreter& in);
bool ReadSaveDataCommand(EventInterpreter& in);
bool WriteSaveDataCommand(EventInterpreter& in);

// A save name as scripts give it: escape markers 01 02 01 become "\", runs of "\" shrink to one.
std::string NormaliseSaveName(std::string name);

// Moves the interpreters a load into the live game would free into the holding place (main's children, the
// live map's events). Called by the load just before the live parts are replaced.
void KeepReplacedInterpreters();
// Frees what KeepReplacedInterpreters kept. Only call it when no interpreter of the frame is running.
void ReleaseReplacedInterpreters();

}  // namespace Game
