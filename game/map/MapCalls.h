// What the map folder calls upward: the call tables whose entries the higher folders fill through
// InstallGameServices.
#pragma once

#include <vector>

#include "game/shell/ServiceEntries.h"

namespace Game {

class EventInterpreter;
class MapState;
struct EventCommand;

// Calls into the event interpreter, each required: InstallGameServices fills them. One left empty (a unit test)
// reads as "no" or does nothing.
struct MapEventServices {
    Required<bool()> RouteAtOnce;      // the move-route command applies a route at once
    // Starts a parallel page's interpreter on the event's command list.
    Required<void(EventInterpreter& interpreter, const std::vector<EventCommand>* commands, int mapEventId,
                  int commonEventId)> StartInterpreter;
    Required<void(EventInterpreter& interpreter)> RunInterpreter;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("RouteAtOnce", RouteAtOnce);
        visit("StartInterpreter", StartInterpreter);
        visit("RunInterpreter", RunInterpreter);
    }
};
extern MapEventServices EventServices;

// Map entry as a save read into the live state needs it (loads the map and builds its events). Filled by
// InstallMapSceneCalls; a state read through it is a map entry, so the hook keeps the map's loader out of the
// state's reader.
extern Required<void(MapState& state, int mapId)> CreateMapEventsHook;

}  // namespace Game
