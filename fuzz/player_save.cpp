// Fuzz target: the player's save form (its character record, the followers and the trails).
// The first byte picks the format version (its value modulo 48, from 96) and the text flag (its top bit).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/data/DataStream.h"
#include "game/map/GamePlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    if (size < 1) return 0;
    std::vector<std::uint8_t> image(data + 1, data + size);
    DataStream::SaveBuffer = image.data();
    DataStream::SaveSize = static_cast<int>(image.size());
    DataStream::SavePosition = 0;
    DataStream::Overflow = 0;
    DataStream::Counting = 0;
    DataStream::SaveDataVersion = static_cast<std::int16_t>(96 + (data[0] & 0x7F) % 48);
    DataStream::SaveTextIsUtf8 = (data[0] & 0x80) ? 0 : 1;
    Game_Player player;
    const bool ok = player.ReadFromSave();
    if (DataStream::SavePosition > DataStream::SaveSize || ok == (DataStream::Overflow != 0)) __builtin_trap();
    if (player.followers.size() != FollowerCount) __builtin_trap();
    DataStream::SaveBuffer = nullptr;
    // What was read writes again.
    DataStream::Counting = 1;
    DataStream::SavePosition = 0;
    player.WriteToSave();
    DataStream::Counting = 0;
    return 0;
}
