// The event interpreter's start, end and branch skips, and the characters a code names.
#include "game/interpreter/EventInterpreter.h"

#include <utility>

#include "Library/Main/DiVivizIdedod.h"
#include "game/data/CommonEvent.h"
#include "game/data/EventData.h"
#include "game/data/MapData.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/map/GameEvent.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/VariableStore.h"

namespace Game {

// Clears the record, then ties it to the live map and the given events. All 50 case selectors
// start at 0, the value a condition writes when nothing held.
void StartInterpreter(EventInterpreter& interpreter, const EventCommandList* list, int mapEventId, int commonEventId) {
    ClearInterpreterState(interpreter);
    interpreter.mapId = LiveMapState().mapId;
    interpreter.mapEventId = mapEventId;
    interpreter.commonEventId = commonEventId;
    interpreter.commandList = list;
    interpreter.line = 0;
    for (int i = 0; i < 50; ++i) interpreter.caseSelector[static_cast<std::size_t>(i)] = 0;
}

void EndCommandList(EventInterpreter& interpreter) {
    interpreter.commandList = nullptr;
    interpreter.line = -1;
    interpreter.loopIndents.clear();
    interpreter.loopCounts.clear();
    // With a scene reinit pending, it stops after clearing the list and loop stacks; mapEventId
    // and the running flag are kept.
    if (SceneReinitRequested) return;
    // Only a top-level main interpreter started by a map event releases that event. It clears the
    // kept flag and, unless the direction is fixed, restores a nonzero saved direction. It then
    // detaches the event and clears the run-state flag.
    if (interpreter.isMain && interpreter.callDepth == 0 && interpreter.mapEventId >= 0) {
        MapState& map = LiveMapState();
        int index = map.map.FindMapEventIndex(interpreter.mapEventId);
        if (index >= 0 && index < static_cast<int>(map.events.size())) {
            Game_Event& event = map.events[static_cast<std::size_t>(index)];
            if (event.keptEventFlag != 0) {
                event.keptEventFlag = 0;
                if (event.dirFixed == 0 && event.savedDirection != 0)
                    event.direction = static_cast<std::int16_t>(event.savedDirection);
            }
        }
        interpreter.mapEventId = -1;
        RunState.mapEventRunning = 0;
    }
}

bool SkipToBranchEnd(EventInterpreter& interpreter) {
    const EventCommandList* list = interpreter.commandList;
    if (list == nullptr || interpreter.currentCommand == nullptr) return false;
    int indent = interpreter.currentCommand->indent;
    int last = static_cast<int>(list->size()) - 1;
    // The walk stays inside the list: without a command of this indent the line stays where it was.
    for (int i = interpreter.line + 1; i <= last && i >= 0; ++i) {
        if ((*list)[static_cast<std::size_t>(i)].indent == indent) {
            // The line goes to one before the found command so the dispatcher's increment runs it
            // next. This is how a failed case lands on the next case or branch end at its indent.
            interpreter.line = i - 1;
            return true;
        }
    }
    return false;
}

Game_Character* PartyMemberCharacter(int n) {
    Game_Player& player = LivePlayer();
    if (n == 0) return &player;
    if (n >= 1 && n <= static_cast<int>(player.followers.size())) return &player.followers[static_cast<std::size_t>(n - 1)];
    return nullptr;
}

// The code is resolved as a variable code first. Values below -7 give null, and -2 .. -7 give
// party member 0 .. 5 (-4 is follower 2). -1 gives this interpreter's map event, or null when
// there is none; any other value is a map event id.
Game_Character* ResolveCharacter(EventInterpreter& interpreter, int code) {
    int v = ResolveReadVariableCode(interpreter, code);
    if (v < -7) return nullptr;
    if (v <= -2) return PartyMemberCharacter(-2 - v);
    MapState& map = LiveMapState();
    if (v == -1) {
        if (interpreter.mapEventId == -1) return nullptr;
        v = interpreter.mapEventId;
    }
    int index = map.map.FindMapEventIndex(v);
    if (index < 0 || index >= static_cast<int>(map.events.size())) return nullptr;
    return &map.events[static_cast<std::size_t>(index)];
}

}  // namespace Game
