// The variable store: every value an event script can see, read and written by one integer, the variable ID,
// whose decimal range picks the target (a literal, map-event and common-event self variables, the ten variable
// sets, string variables, random numbers, system variables and strings, character information, and the cells
// of the user, variable and system databases).
//
// Construct a store once the game data is loaded (common events, databases): construction and Reset size the
// lists from them and point `owner` at the live screen state. LiveVariableStore() is the running game's store;
// the title/reset pass assigns a new one to it. Refused or ill-typed accesses are reported with ReportError and
// then ignored. Reads allocate nothing but the strings they return. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "game/shell/ServiceEntries.h"
#include "game/state/StateCalls.h"

namespace Game {

class Database;
class Game_Character;
class ScreenState;

// Range bounds of the variable IDs that other parts name.
constexpr int MapSelfBase = 1000000;            // 1,000,000 + event × 10 + slot (the current map)
constexpr int MapSelfRelativeBase = 1100000;    // this map event's own self variables
constexpr int CommonSelfRelativeBase = 1600000; // this common event's self slots and arguments
constexpr int VariableSetBase = 2000000;        // 2,000,000 + set × 100,000 + index
constexpr int StringVariableBase = 3000000;
constexpr int RandomBase = 8000000;             // 8,000,000 + n: a random number 0 .. n
constexpr int SystemVariableBase = 9000000;
constexpr int MapEventInfoBase = 9100000;       // 9,100,000 + event × 10 + field
constexpr int PartyInfoBase = 9180000;          // 9,180,000 + n × 10 + field (0 the player, 1 .. 5 followers)
constexpr int MapEventInfoRelativeBase = 9190000;  // this map event's information
constexpr int SystemStringBase = 9900000;
constexpr int CommonSelfBase = 15000000;        // 15,000,000 + common event × 100 + slot
constexpr int UserDatabaseBase = 1000000000;    // base + type × 1,000,000 + data × 100 + field
constexpr int VariableDatabaseBase = 1100000000;
constexpr int SystemDatabaseBase = 1300000000;

constexpr int VariableSetCount = 10;
constexpr int CommonSelfSlots = 100;      // slots 5 .. 9 are the string slots
constexpr int CommonSelfStringSlots = 5;

class VariableStore {
public:
    // Zeroes every member, points `owner` at the live screen state and runs Reset.
    VariableStore();

    // Rebuilds the lists from the loaded data: a self-variable list of 100 numbers and 5 texts per loaded common
    // event, and the ten sets sized by the rows of system-database types 14 to 23 (empty with 15 types or fewer).
    void Reset();

    // `variableDatabase` replaces the live variable database for the IDs of variable-database cells (a save's
    // own database); null uses the live one.
    std::int32_t ReadInt(int id, Database* variableDatabase = nullptr);
    void WriteInt(int id, std::int32_t value, Database* variableDatabase = nullptr);
    std::string ReadString(int id, Database* variableDatabase = nullptr);
    void WriteString(int id, std::string text, Database* variableDatabase = nullptr);
    // The integer a later read or write of `id` would use, for callers that keep the address (valid until the
    // list holding it is resized or replaced); null when the ID cannot be resolved ahead. `commonEvent` is the
    // common event whose commands are being prepared (for 1,600,000 - 1,600,099), or negative.
    std::int32_t* IntPtr(int id, int commonEvent);

    ScreenState* owner = nullptr;  // the screen state that holds this store's system variables
    std::int32_t mapId = -1;       // one-shot map for map-event self variables; the next access below 1e9 clears it
    std::vector<std::vector<std::vector<std::int32_t>>> mapSelfVariables;  // [map][event][slot]
    std::vector<std::vector<std::int32_t>> variableSets;                  // set 0 normal, 1 .. 9 spare
    std::vector<std::string> stringVariables;
    std::vector<std::vector<std::int32_t>> commonSelfNumbers;  // [common event][slot 0 .. 99]
    std::vector<std::vector<std::string>> commonSelfStrings;   // [common event][slot - 5]

private:
    int ChooseMap();
    std::int32_t* MapSelfSlot(int map, int id);
    Database& DatabaseFor(int id, Database* variableDatabase, bool& live);
};

// Whether the ID names an integer slot (as opposed to a string slot).
bool IsIntegerVariableId(int id);

// The running game's store (built on first use).
VariableStore& LiveVariableStore();

}  // namespace Game
