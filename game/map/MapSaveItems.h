// Bounded reads of the map layer's save records: items and list counts checked against the bytes left.
//
// Internal to game/map. Every helper answers false once the save data cannot hold what is asked, with the
// stream's overflow flag set, so a damaged save reads like a short one.
#pragma once

#include <cstdint>

#include "game/data/DataStream.h"

namespace Game::MapSave {

inline long long BytesLeft() { return static_cast<long long>(DataStream::SaveSize) - DataStream::SavePosition; }

inline bool Refuse() {
    DataStream::Overflow = 1;
    return false;
}

// A list count: refused when negative or when the rest of the data cannot hold `count` entries of at least
// `entryBytes` bytes each, before any list is resized.
inline bool CountFits(long long count, long long entryBytes) {
    if (count < 0 || count * entryBytes > BytesLeft()) return Refuse();
    return true;
}

inline bool Get(std::int32_t& value) { return DataStream::GetInt(value); }
inline bool Get(std::int16_t& value) { return DataStream::GetWord(value); }
inline bool Get(std::uint8_t& value) { return DataStream::GetByte(value); }

template <typename... T>
bool GetAll(T&... values) {
    return (Get(values) && ...);
}

// Quarter-pixel position of a half-tile coordinate (wraps like the stored 32-bit value for absurd input).
inline std::int32_t FineOf(std::int32_t halfTiles, int chipSize) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(halfTiles) * chipSize * 2);
}

}  // namespace Game::MapSave
