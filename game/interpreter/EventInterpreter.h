// The event interpreter's operations on its record: start, end, branch skips, the characters a code names and
// the variable codes relative to a script. Main thread only.
//
// The record itself (EventInterpreter) and the run state are game/state/InterpreterRecord.h; what its
// destruction calls upward is InterpreterServices in game/state/StateCalls.h.
#pragma once

#include <string>

#include "game/state/InterpreterRecord.h"
#include "game/state/StateCalls.h"

namespace Game {

class Game_Character;

// Starts `list` (which must end with its command -1 and outlive the run) from line 0.
void StartInterpreter(EventInterpreter& interpreter, const EventCommandList* list, int mapEventId, int commonEventId);
// Makes the interpreter idle; a main script started by a map event releases that event (running flag, direction).
void EndCommandList(EventInterpreter& interpreter);
// Moves the line to the command before the next one at the current command's indent; false when none follows.
bool SkipToBranchEnd(EventInterpreter& interpreter);
// The character a code names (-2 the player, -3 .. -7 followers, -1 this event, 0+ map events), or null.
Game_Character* ResolveCharacter(EventInterpreter& interpreter, int code);
// The player (0) or follower n (1 .. 5) of the running game, or null.
Game_Character* PartyMemberCharacter(int n);

// Variable codes relative to the interpreter's script (1,100,000+ its map event's self variables, 1,600,000+ its
// common event's slots, 9,190,000+ its map event's information) read and written through the live store.
int ResolveReadVariableCode(EventInterpreter& interpreter, int code);
std::string ResolveReadStringCode(EventInterpreter& interpreter, int code);
void StoreVariableWatched(EventInterpreter& interpreter, int code, int value);
void StoreStringWatched(EventInterpreter& interpreter, int code, const std::string& text);

}  // namespace Game
