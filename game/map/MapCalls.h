// What the map folder calls upward: the call tables whose entries the higher folders fill through
// InstallGameServices.
#pragma once

#include <vector>

#include "game/shell/ServiceEntries.h"

namespace Game {

class EventInterpreter;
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

}  // namespace Game
