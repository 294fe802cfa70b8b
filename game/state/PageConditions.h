// The start-condition test of map-event pages: whether a page may be the active one of its event.
//
// The conditions read their variables through the live variable store (LiveVariableStore), so the game data
// the store is built from must be loaded first. Main thread only.
#pragma once

#include "game/data/EventData.h"

namespace Game {

// True when every switched-on condition of the block holds for map event `eventId` (a condition whose
// operator has bit 0 clear ends the test: the page is active). Self-variable and event-information operands
// are taken as this event's own.
bool CheckPageConditions(const PageConditions& conditions, int eventId);

}  // namespace Game
