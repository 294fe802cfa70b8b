// Fuzz target: map file images read into a MapData.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/data/DataStream.h"
#include "game/data/MapData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    DataStream::LoadBuffer(std::vector<std::uint8_t>(data, data + size));
    MapData map;
    if (map.ParseMapImage()) {
        // A read map holds layers of its stored size and its events in id order.
        if (map.layers.size() != 3 || map.layers[0].size() != static_cast<std::size_t>(map.settings.width)) __builtin_trap();
        for (std::size_t i = 1; i < map.events.size(); ++i)
            if (map.events[i].id < map.events[i - 1].id) __builtin_trap();
        map.FindMapEventIndex(0);
    }
    DataStream::Release();
    return 0;
}
