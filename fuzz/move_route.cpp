// Fuzz target: move routes as a map file or a save hands them over, run by a map event and by a forced route.
// Bytes: route flags, start index, then per command a code byte, an argument count (0 .. 3) and per argument a
// selector byte and a value byte (the selector picks a literal or one of the variable ranges).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/data/GameInfo.h"
#include "game/map/GameEvent.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/map/MoveRouteExec.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/VariableStore.h"

namespace {

std::int32_t Argument(std::uint8_t selector, std::uint8_t value) {
    switch (selector % 8) {
    case 0: return value;
    case 1: return -static_cast<std::int32_t>(value) * 1000;
    case 2: return 1100000 + value;                 // this event's self variables
    case 3: return 9190000 + value % 10;            // this character's information
    case 4: return 1600000 + value;                 // common self, refused
    case 5: return Game::VariableSetBase + value;   // a variable
    case 6: return 2000000000 + value;              // huge
    default: return static_cast<std::int32_t>(value) << 20;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    if (size < 2) return 0;
    SceneReinitRequested = true;  // reports are dropped
    ChipSize = 16;
    FrameMultiplier = 1;
    MapState& map = LiveMapState();
    map = MapState();
    map.mapId = 1;
    map.map.settings.width = 8;
    map.map.settings.height = 6;
    map.map.ResizeLayers();
    map.passageFlags.assign(64, 0);
    map.loopX = data[0] & 0x80 ? 1 : 0;
    LiveVariableStore().variableSets.assign(VariableSetCount, std::vector<std::int32_t>(256, 0));
    LivePlayer() = Game_Player();
    LivePlayer().x = 6;
    LivePlayer().y = 6;

    MoveRoute route;
    route.routeFlags = data[0] & 3;
    std::size_t i = 2;
    while (i + 1 < size && route.commands.size() < 64) {
        MoveCommand command;
        command.code = data[i];
        const int count = data[i + 1] % 4;
        i += 2;
        for (int a = 0; a < count && i + 1 < size; ++a, i += 2) command.arguments.push_back(Argument(data[i], data[i + 1]));
        route.commands.push_back(command);
    }

    MapEvent definition;
    definition.id = 3;
    definition.x = 2;
    definition.y = 2;
    definition.pages[0].graphicFile = "e";
    definition.pages[0].route = route;
    definition.pages[0].route.moveType = 1;
    definition.pages[0].route.frequency = 0;
    map.events.reserve(2);
    map.events.emplace_back(1, definition);
    Game_Event& event = map.events.back();
    event.routeIndex = static_cast<std::int16_t>(data[1] % 8 - 1);
    for (int frame = 0; frame < 40; ++frame) event.Update();

    Game_Character walker = event;
    walker.id = 4;
    walker.route = route;
    walker.routeIndex = 0;
    walker.routeForced = 1;
    for (int frame = 0; frame < 40; ++frame) walker.UpdateSlide();
    map = MapState();
    return 0;
}
