// Fuzz target: TileSetData.dat images read into a tile-set list.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/data/DataStream.h"
#include "game/data/TileSet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    DataStream::LoadBuffer(std::vector<std::uint8_t>(data, data + size));
    std::vector<TileSet> list = MakeTileSetList();
    ParseTileSetImage(list);
    DataStream::Release();
    return 0;
}
