// The start-condition tests: of map-event pages (whether a page may be the active one of its event) and of
// common events, and the comparison operators of conditions.
//
// The conditions read their variables through the live variable store (LiveVariableStore), so the game data
// the store is built from must be loaded first. Main thread only.
#pragma once

#include "game/data/EventData.h"

namespace Game {

struct CommonEvent;

// True when every switched-on condition of the block holds for map event `eventId` (a condition whose
// operator has bit 0 clear ends the test: the page is active). Self-variable and event-information operands
// are taken as this event's own.
bool CheckPageConditions(const PageConditions& conditions, int eventId);

// Whether value `v` against `r` holds for comparison operator `op` (0 >, 1 >=, 2 =, 3 <=, 4 <, 5 !=, 6 bits).
bool CompareValues(int op, int v, int r);

// The trigger condition of common event `number`, with 1,600,000 - 1,699,999 naming the event's own slots.
bool CommonConditionHolds(const CommonEvent& event, int number);

}  // namespace Game
