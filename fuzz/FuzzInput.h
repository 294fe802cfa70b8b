// Helpers the fuzz targets share: a reader that takes bytes and little-endian ints from the input (zeros once it
// runs out), and the set-up of the save-data stream over an input image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/data/DataStream.h"

namespace FuzzInput {

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool More() const { return at < size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    int Int() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return static_cast<int>(v);
    }
    // Mostly small values (-100..923, from two bytes); a first byte with its top bit set takes the next four
    // bytes as they are.
    int SmallInt() {
        const std::uint8_t b = Byte();
        if (b & 0x80) return Int();
        return (b << 3 | Byte() >> 5) - 100;
    }
};

// Points the save-data stream at `image` for reading from its start; the image must outlive the reads.
inline void ReadSaveFrom(std::vector<std::uint8_t>& image) {
    Game::DataStream::SaveBuffer = image.data();
    Game::DataStream::SaveSize = static_cast<int>(image.size());
    Game::DataStream::SavePosition = 0;
    Game::DataStream::Overflow = 0;
    Game::DataStream::Counting = 0;
}

// The save format a first input byte picks: the version is its value modulo 48 from 96 (96 to 143), and texts
// are UTF-8 unless its top bit is set.
inline void PickSaveFormat(std::uint8_t first) {
    Game::DataStream::SaveDataVersion = static_cast<std::int16_t>(96 + (first & 0x7F) % 48);
    Game::DataStream::SaveTextIsUtf8 = (first & 0x80) ? 0 : 1;
}

}  // namespace FuzzInput
