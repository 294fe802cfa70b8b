// The script commands that compute, call and reach the databases: the variable operation (121), the common-event
// calls with arguments and return values (210, and 300 by name or from a ".common" file), reservations (211),
// move routes (201, 202) and the database command (250).
//
// InstallScriptCommands puts their handlers into the dispatcher, fills the title pass's common-event name slots
// and lets the map events read RouteAtOnceFlag; call it once at start-up (again does no harm) before a script
// runs. The common-event name index must be rebuilt whenever the common events are loaded: the title pass does
// it through its slots, RebuildCommonEventNameIndex does it at once. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/interpreter/EventInterpreter.h"

namespace Game {

struct MoveRoute;

void InstallScriptCommands();

// Common event name -> number, for every loaded common event with a non-empty name (the first one wins).
extern std::map<std::string, int> CommonEventNameIndex;
// ".common" file name -> number of the first common event that file added.
extern std::map<std::string, int> InsertedCommonFiles;
void AddCommonEventName(const std::string& name, int number);
// Empties the name index and the list of inserted ".common" files.
void ClearCommonEventNameIndexes();
// Clears the indexes and enters every named common event of the loaded list.
void RebuildCommonEventNameIndex();

// Set while the move-route command applies the first steps of a new route at once.
extern bool RouteAtOnceFlag;

bool VariableCommand(EventInterpreter& interpreter);
bool DatabaseCommand(EventInterpreter& interpreter);
// The name forms of the database commands on database d (0..2) with texts of at least four entries: flag 0x10000
// takes the type named by texts[1], 0x20000 the data named by texts[2] in that type, 0x40000 the field named by
// texts[3]. Each name not found is reported; false then (the command ends).
bool ResolveDatabaseNames(const std::vector<std::string>& texts, int flags, int d, int& type, int& data, int& field);
bool CallCommonEventCommand(EventInterpreter& interpreter);
bool InsertCommonFileCommand(EventInterpreter& interpreter);
bool ReserveEventCommand(EventInterpreter& interpreter);
bool MoveRouteCommand(EventInterpreter& interpreter);
bool WaitAllMovesCommand(EventInterpreter& interpreter);
// The route of a move-route command bound to the character `targetId`: its variable arguments are read now
// (or, from data version 325 on, self-variable codes made the target's own).
MoveRoute StartRouteFromCommand(EventInterpreter& interpreter, const MoveRoute& route, int targetId);

// The variable ID of a database cell, base + type x 1,000,000 + data x 100 + field. Parts that would reach
// another type, row or database (type or field outside 0 .. 99, data outside 0 .. 9,999) are refused with the
// database's report of a cell outside the type: false.
bool DatabaseCellId(int base, int type, int data, int field, int& id);

// The database fast codes 250100 (write) and 250101 (read) of a prepared command.
void RunPreparedDatabaseCommand(const EventCommand& command, int code);

}  // namespace Game
