// The game's one wiring: the install of every call table the game layer uses, and the start check that names
// each required entry the install left empty.
//
// GameMain calls InstallGameServices once, before the library starts, and then MissingGameServices; a non-empty
// answer stops the start. The headless runs of the tests and gamedata_dump call the same install, so they play
// the game Game plays. A unit test may still install only the module it tests. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace Game {

// Fills every call table of the game layer, in the order the parts depend on each other.
void InstallGameServices();

// Every required entry that is empty, as "Table.Entry", in table order.
std::vector<std::string> MissingGameServices();

// The required entries whose owner has not landed yet, each with the work item that fills it; the start check
// passes them while they are empty.
struct PendingGameService {
    const char* name;   // "Table.Entry"
    const char* owner;  // the work item that fills it
};
const std::vector<PendingGameService>& PendingGameServices();

// One entry of a call table, for the tests of the wiring.
struct GameServiceEntry {
    std::string name;  // "Table.Entry"
    bool required = false;
    bool filled = false;
};
// Every entry of every call table, table by table in declaration order.
std::vector<GameServiceEntry> GameServiceEntries();
// Empties the entry named "Table.Entry"; false when there is none of that name.
bool ClearGameServiceEntry(const std::string& name);

// The start check: each missing name that is not pending, one per line on standard error and in
// Game_ErrorLog.txt. True when there is none.
bool CheckGameServices();

}  // namespace Game
