// The live map event: a map character with its copy of the map's event definition, its current page and the
// state of its start, parallel interpreter and timed erase.
//
// A Game_Event is a value held in the map state's event list; copying copies every field, the interpreters
// included. A default event (as the list grows while a save is read) has no page and no definition.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/data/EventData.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/map/GameCharacter.h"

namespace Game {

class Game_Event : public Game_Character {
public:
    Game_Event() = default;

    std::int32_t mapId = 0;                     // the map the event belongs to
    std::vector<EventInterpreter> interpreters;  // one while the current page is parallel
    std::int32_t pageIndex = -1;                // the current page, -1 none
    std::int32_t appliedPage = -1;              // the page whose settings were last applied
    EventPage page;                             // copy of the current page
    std::int32_t trigger = 0;                   // trigger kind of the current page
    std::int32_t keptInt = 0;                   // copied with the event; nothing reads them
    std::uint8_t keptEventFlag = 0;
    std::uint8_t startRequested = 0;            // the event asks to run its commands
    MapEvent definition;                        // copy of the map's event
    std::vector<EventCommand> commands;         // the current page's command list
    std::int32_t eraseFramesLeft = -1;          // ticks left of a timed erase
    std::int32_t eraseLength = -1;              // length of the timed erase; -1 none
    std::int32_t eraseOpacity = 0;              // opacity when the timed erase began
    std::int32_t keptIntA = 0;                  // copied with the event; nothing reads them
    std::int32_t keptIntB = 0;
};

}  // namespace Game
