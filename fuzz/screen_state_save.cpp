// Fuzz target: the screen state's save part of every format version (96 to 143), texts UTF-8 or not.
// The first byte picks the version (its value modulo 48, from 96) and the text flag (its top bit).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "game/data/DataStream.h"
#include "game/state/ScreenState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    if (size < 1) return 0;
    std::vector<std::uint8_t> image(data + 1, data + size);
    FuzzInput::ReadSaveFrom(image);
    FuzzInput::PickSaveFormat(data[0]);
    ScreenState state;
    bool ok = state.ReadScreenStateFromSave();
    if (DataStream::SavePosition > DataStream::SaveSize || ok == (DataStream::Overflow != 0)) __builtin_trap();
    DataStream::SaveBuffer = nullptr;
    // What was read writes again.
    DataStream::Counting = 1;
    DataStream::SavePosition = 0;
    state.WriteScreenStateToSave();
    DataStream::Counting = 0;
    return 0;
}
