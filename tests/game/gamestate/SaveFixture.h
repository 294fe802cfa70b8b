// Shared helpers of the game-state tests: save images written in the two passes of the save half, and the
// save half pointed at a byte image for reading.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/data/DataStream.h"

namespace GameStateTest {

// Runs `serialise` in the counting pass and then in the storing pass; `countedEnd` receives the position the
// counting pass reached.
inline std::vector<std::uint8_t> WriteTwoPass(const std::function<void()>& serialise, int* countedEnd = nullptr) {
    using Game::DataStream;
    DataStream::Counting = 1;
    DataStream::SavePosition = 0;
    DataStream::SaveBuffer = nullptr;
    serialise();
    const int counted = DataStream::SavePosition;
    if (countedEnd != nullptr) *countedEnd = counted;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(counted));
    DataStream::SaveBuffer = image.data();
    DataStream::Counting = 0;
    DataStream::SavePosition = 0;
    serialise();
    image.resize(static_cast<std::size_t>(DataStream::SavePosition));
    DataStream::SaveBuffer = nullptr;
    return image;
}

// Points the save half at `bytes` for reading a save of format `version`.
inline void OpenSave(std::vector<std::uint8_t>& bytes, int version = 143, int utf8 = 1) {
    using Game::DataStream;
    DataStream::SaveBuffer = bytes.data();
    DataStream::SaveSize = static_cast<int>(bytes.size());
    DataStream::SavePosition = 0;
    DataStream::Overflow = 0;
    DataStream::Counting = 0;
    DataStream::SaveTextIsUtf8 = utf8;
    DataStream::SaveDataVersion = static_cast<std::int16_t>(version);
}

inline void CloseSave() {
    Game::DataStream::SaveBuffer = nullptr;
    Game::DataStream::SaveSize = 0;
    Game::DataStream::SavePosition = 0;
}

}  // namespace GameStateTest
