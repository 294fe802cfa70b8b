// One map of the game as its ".mps" file stores it: settings, three tile layers and the map events.
//
// A MapData is a value; LoadMapFile fills it from DataFolder + the file name the system database gives (set
// DataFolder first, start-up does). Layers are indexed [layer][x][y]; a new or resized layer holds 100000 (the
// first autotile) in every cell. Events are kept in ascending order of id. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/EventData.h"

namespace Game {

struct MapSettings {
    MapSettings();
    std::string name;  // "なし" in the current language until a file says otherwise
    std::u16string nameWide;
    std::int32_t tileSet = 0;
    std::int32_t width = 20;
    std::int32_t height = 15;
    std::int32_t eventCount = 0;
};

constexpr std::int32_t EmptyTileValue = 100000;
// The largest map held: at most 65,536 tiles on a side and 2048 × 2048 cells in a layer; a larger stored size
// is refused as damage (with the -1 marker in place of layer data nothing else bounds it).
constexpr std::int32_t MaxMapSide = 65536;
constexpr long long MaxMapLayerCells = 2048LL * 2048LL;

class MapData {
public:
    MapData();

    std::array<std::uint8_t, 5120> reserved{};  // not stored in the file; zero after every load
    MapSettings settings;
    std::vector<std::vector<std::vector<std::int32_t>>> layers;  // 3 layers of width columns of height cells
    std::vector<MapEvent> events;

    // Sizes the three layers to the settings' width and height, every cell 100000.
    void ResizeLayers();
    // Reads DataFolder + fileName into this map; false (after a message box) when the file is missing, not a
    // map file or damaged. `unused` is not read.
    bool LoadMapFile(const std::string& fileName, int unused = 0);
    // The same on an image already in DataStream (LoadBuffer), without messages, check byte or release.
    bool ParseMapImage();
    // Index of the first event with this id, or -1.
    int FindMapEventIndex(int id) const;
};

}  // namespace Game
