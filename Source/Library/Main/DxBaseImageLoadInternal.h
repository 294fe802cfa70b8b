// What the image loaders share among themselves: reading a stream exactly, little- and big-endian fields, and
// the size limit of a decoded pixel block.
//
// Only the reader files and their tests include this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/DxBaseImage.h"

namespace RaZod {

// No reader makes a pixel block (or a working buffer) larger than this; 1 GiB unless a test lowers it.
extern std::uint64_t ImageDecodeByteLimit;

inline bool ImageBytesAllowed(std::uint64_t bytes) { return bytes > 0 && bytes <= ImageDecodeByteLimit; }

inline std::uint16_t LoadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// The stream of a reader, read byte-exactly (a short read is a failure, never a partial element).
struct ImageStream {
    StreamData* Data;

    bool Read(void* buffer, std::uint64_t bytes) {
        if (bytes == 0) return true;
        if (bytes > 0xFFFFFFFFu) return false;
        return Data->Functions.Read(buffer, 1, static_cast<std::uint32_t>(bytes), Data->Stream) == bytes;
    }
    // The bytes actually read, up to `bytes`.
    std::uint64_t ReadSome(void* buffer, std::uint64_t bytes) {
        if (bytes == 0) return 0;
        if (bytes > 0xFFFFFFFFu) bytes = 0xFFFFFFFFu;
        const std::uint32_t n = Data->Functions.Read(buffer, 1, static_cast<std::uint32_t>(bytes), Data->Stream);
        return n > bytes ? 0 : n;
    }
    bool Seek(std::int64_t offset, int origin) { return Data->Functions.Seek(Data->Stream, offset, origin) == 0; }
    std::int64_t Tell() { return Data->Functions.Tell(Data->Stream); }
    // Size of the whole stream; the position is left at 0.
    std::int64_t Size() {
        Seek(0, 2);
        const std::int64_t size = Tell();
        Seek(0, 0);
        return size;
    }
};

}  // namespace RaZod
