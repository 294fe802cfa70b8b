// Fuzz target: Game.dat images read into the basic game information.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/data/DataStream.h"
#include "game/data/GameInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Game::DataStream::LoadBuffer(std::vector<std::uint8_t>(data, data + size));
    Game::ParseGameInfoImage(false);
    return 0;
}
