// The live map event: a map character with its copy of the map's event definition, its current page and the
// state of its start, parallel interpreter and timed erase.
//
// A Game_Event is a value held in the map state's event list; copying copies every field, the interpreters
// included. A default event (as the list grows while a save is read) has no page and no definition. Construct
// one from a map's event once the live map (LiveMapState), the live player, GameInfo and the variable store are
// set up: it places itself and takes the page whose conditions hold. The touch checks act only on events held
// in the live map's list. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/data/EventData.h"
#include "game/map/GameCharacter.h"
#include "game/map/MapCalls.h"
#include "game/shell/ServiceEntries.h"
#include "game/state/InterpreterRecord.h"

namespace Game {

// Trigger kinds of a page.
constexpr int TriggerConfirm = 0;
constexpr int TriggerAutoStart = 1;
constexpr int TriggerParallel = 2;
constexpr int TriggerPlayerTouch = 3;
constexpr int TriggerEventTouch = 4;

class Game_Event : public Game_Character {
public:
    Game_Event() = default;
    // Places the event at its tile and takes its page. A definition without pages stays cleared (no page).
    Game_Event(int mapId, const MapEvent& definition);

    // Chooses the page whose conditions hold (the last one) and applies it; switchPage 0 lets the current page
    // change, any other value keeps it and only applies its settings again.
    void RefreshEventPage(int switchPage) override;
    // Copies every field of the page into `page`.
    void AssignEventPage(const EventPage& source);
    // Sets startRequested when the event has commands and no timed erase.
    void Start();
    // The per-frame update: timed erase, glide, autonomous movement, touches, map wrap and the parallel page.
    void Update();

    // False for an event that shows something and is not `through`; else the map's passage at its position.
    bool IsPassableHere() const;
    // The event moves toward half tile (x, y): a solid event-touch event next to the player starts.
    void EventTouchAt(int x, int y);
    // A passable event-touch event over the player starts; an automatic-start event starts every call.
    void EventTouchCheckHere();

    // The steps of an event: a step that is blocked, or any step of an event with a widened area, first
    // checks the touch at its target.
    void EventStepDown(bool turn);
    void EventStepLeft(bool turn);
    void EventStepRight(bool turn);
    void EventStepUp(bool turn);
    void EventStepDownLeft(bool turn);
    void EventStepDownRight(bool turn);
    void EventStepUpLeft(bool turn);
    void EventStepUpRight(bool turn);
    // The step by direction code (1 to 9 but 5) through the wrappers; any other code does nothing.
    void EventStepToward(int direction, bool turn);
    void EventStepRandom();
    void EventMoveTowardPlayer();
    void EventStepForward();
    // Move type 2: a random step, a step forward or a new wait. Move type 3: toward the player when nearer
    // than 20 half tiles, else a random step.
    void MoveTypeRandom();
    void MoveTypeTowardPlayer();

    // Option bytes 1 and 2: the widening of the trigger area (0 when the list is shorter than three).
    int AreaWidth() const;
    int AreaHeight() const;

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
