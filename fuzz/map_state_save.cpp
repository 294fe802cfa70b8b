// Fuzz target: the map state's save block with its characters, read as a copy inside a game state.
// The first byte picks the format version (its value modulo 48, from 96) and the text flag (its top bit).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "game/data/DataStream.h"
#include "game/map/MapState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    if (size < 1) return 0;
    std::vector<std::uint8_t> image(data + 1, data + size);
    FuzzInput::ReadSaveFrom(image);
    FuzzInput::PickSaveFormat(data[0]);
    MapState state;
    bool ok = state.ReadMapStateFromSave(false);
    if (DataStream::SavePosition > DataStream::SaveSize || ok == (DataStream::Overflow != 0)) __builtin_trap();
    DataStream::SaveBuffer = nullptr;
    // What was read answers the tile queries and writes again.
    if (ok && state.GetWidth() > 0 && state.GetHeight() > 0) {
        state.CheckPassage(1, 1, 6, 1, true);
        state.IsTilePassable(0, 0);
        state.GetTileTag(0, 0);
    }
    DataStream::Counting = 1;
    DataStream::SavePosition = 0;
    state.WriteMapStateToSave();
    DataStream::Counting = 0;
    return 0;
}
