// Test helpers of the map tests: save images built byte by byte, and the save stream set up around a read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/DataStream.h"
#include "game/data/GameInfo.h"
#include "game/shell/ShellGlobals.h"

namespace Game::MapTest {

// Little-endian save bytes, appended item by item.
struct Bytes {
    std::vector<std::uint8_t> v;
    Bytes& U8(std::uint8_t x) {
        v.push_back(x);
        return *this;
    }
    Bytes& I16(std::int16_t x) {
        auto u = static_cast<std::uint16_t>(x);
        v.push_back(static_cast<std::uint8_t>(u));
        v.push_back(static_cast<std::uint8_t>(u >> 8));
        return *this;
    }
    Bytes& I32(std::int32_t x) {
        auto u = static_cast<std::uint32_t>(x);
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
        return *this;
    }
    // A text with a 32-bit or 16-bit count that includes the terminating zero.
    Bytes& Text32(const std::string& s) {
        I32(static_cast<std::int32_t>(s.size() + 1));
        return Raw(s).U8(0);
    }
    Bytes& Text16(const std::string& s) {
        I16(static_cast<std::int16_t>(s.size() + 1));
        return Raw(s).U8(0);
    }
    Bytes& Raw(const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    // A move route without commands: stored header order animation speed, speed, frequency, type, options, flags.
    Bytes& EmptyRoute(std::uint8_t moveType = 0) {
        U8(3).U8(3).U8(3).U8(moveType).U8(3).U8(2);
        return I32(0);
    }
    Bytes& Append(const Bytes& other) {
        v.insert(v.end(), other.v.begin(), other.v.end());
        return *this;
    }
};

// The values a test character record carries; CharacterRecord writes them in the layout of a version.
struct CharacterValues {
    std::int32_t id = 4;
    std::int32_t x = 6;
    std::int32_t y = 8;
    std::string name = "hero.png";
    std::vector<std::int32_t> kept{7, -7};
    std::vector<std::string> extras{"cape.png", "hat.png"};
    std::int32_t offsetX = 3;
    std::int32_t offsetY = -2;
};

inline Bytes CharacterRecord(int version, const CharacterValues& c = CharacterValues()) {
    Bytes b;
    b.I32(c.id).I32(c.x).I32(c.y).I32(5).U8(0).I32(-1).Text16(c.name);
    b.I16(200).I16(1).I16(6).I16(0).U8(1).U8(1);  // opacity, blend, direction, pattern, forced, through
    b.EmptyRoute(1).EmptyRoute();
    b.I16(2).I16(4).I16(5).I16(3).I16(1).I16(0);  // move type, speed, frequency, animation speed, indexes
    b.U8(1).U8(0).U8(1);                          // dirFixed, aboveAll, facingSaved
    b.I32(static_cast<std::int32_t>(c.kept.size()));
    for (std::int32_t k : c.kept) b.I32(k);
    if (version >= 112) b.U8(0).U8(1);
    if (version >= 115) b.I32(11).I32(12).I32(13).I32(1);
    if (version >= 120) b.I32(2);
    if (version >= 133) b.I32(21).I32(22).I32(23);
    if (version >= 138) {
        b.I16(static_cast<std::int16_t>(c.extras.size()));
        for (const std::string& e : c.extras) b.Text16(e);
        b.I32(31).U8(1).I32(c.offsetX).I32(c.offsetY);
    }
    if (version >= 139) b.I32(1);
    if (version >= 140) b.I16(4).I16(6);
    return b;
}

// Keeps the globals the map records read and the save stream, and puts them back.
class SaveStreamGuard {
public:
    SaveStreamGuard()
        : bytes_(GameInfo.ByteSettings), chip_(ChipSize), w_(ScreenWidth), h_(ScreenHeight), scale_(ScreenScale),
          step_(FrameMultiplier) {
        ChipSize = 32;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        FrameMultiplier = 1;
    }
    ~SaveStreamGuard() {
        GameInfo.ByteSettings = bytes_;
        ChipSize = chip_;
        ScreenWidth = w_;
        ScreenHeight = h_;
        ScreenScale = scale_;
        FrameMultiplier = step_;
        DataStream::SaveBuffer = nullptr;
        DataStream::SaveSize = 0;
        DataStream::SavePosition = 0;
        DataStream::Counting = 0;
        DataStream::Overflow = 0;
        DataStream::SaveTextIsUtf8 = 0;
    }

private:
    std::vector<std::int8_t> bytes_;
    int chip_, w_, h_, scale_, step_;
};

// Points the save half at `bytes` (its first `size` bytes; all by default) for a read of this version.
inline void BeginRead(std::vector<std::uint8_t>& bytes, int version, int size = -1) {
    DataStream::SaveBuffer = bytes.data();
    DataStream::SaveSize = size < 0 ? static_cast<int>(bytes.size()) : size;
    DataStream::SavePosition = 0;
    DataStream::Overflow = 0;
    DataStream::Counting = 0;
    DataStream::SaveDataVersion = static_cast<std::int16_t>(version);
    DataStream::SaveTextIsUtf8 = 1;
}

// Runs a writer twice (counting, then storing) and returns what it stored.
template <typename Writer>
std::vector<std::uint8_t> WriteTwice(Writer write) {
    DataStream::Counting = 1;
    DataStream::SaveBuffer = nullptr;
    DataStream::SavePosition = 0;
    write();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(DataStream::SavePosition));
    DataStream::Counting = 0;
    DataStream::SaveBuffer = out.data();
    DataStream::SaveSize = static_cast<int>(out.size());
    DataStream::SavePosition = 0;
    write();
    DataStream::SaveBuffer = nullptr;
    return out;
}

}  // namespace Game::MapTest
