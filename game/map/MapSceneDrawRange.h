// What the character drawing positions read of the map scene's drawing state: the switch of the extended draw
// range and the first drawn row of the tile drawing's shared draw range.
//
// Plain process-wide values; the map scene sets them, GetScreenY and GetScreenBaseY only read them. Main thread
// only.
#pragma once

#include <cstdint>

namespace Game {

struct MapSceneDrawRange {
    std::uint8_t extendedDrawRange = 0;  // 1 while rows above the map's top may be drawn
    std::int32_t firstRow = -1;          // first drawn tile row (-1 normally; lower while the range is extended)
};
extern MapSceneDrawRange MapSceneDraw;

}  // namespace Game
