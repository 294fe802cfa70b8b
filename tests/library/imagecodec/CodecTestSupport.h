// Shared helpers of the codec tests: running a reader over bytes in memory, reading pixels and files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxFile.h"

namespace CodecTestSupport {

using Bytes = std::vector<std::uint8_t>;

// A decoded image that gives its pixels back when it goes out of scope.
struct Image {
    // The constructor zeroes base so the destructor always hands ReleaseBaseImage a defined image,
    // whether a reader filled it or not.
    RaZod::BASEIMAGE base;
    // Stays -1 until Decode stores the reader's return value here.
    int result = -1;
    Image() { std::memset(&base, 0, sizeof base); }
    ~Image() { RaZod::ReleaseBaseImage(&base); }
    // Copies are refused because two copies would both release the same pixels in their
    // destructors.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The pixel as 0xAARRGGBB, whatever the format.
    std::uint32_t Argb(int x, int y) {
        // Alpha starts at 255. For example r 0x12, g 0x34, b 0x56 and a 255 pack to 0xFF123456.
        int r = 0, g = 0, b = 0, a = 255;
        RaZod::ReadBaseImagePixelRGBA(&base, x, y, &r, &g, &b, &a);
        return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
               static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
    }
    const std::uint8_t* Row(int y) const {
        // The row's address is y times pitch bytes past pixels. y is widened before the multiply,
        // and it is not checked against the height.
        return static_cast<const std::uint8_t*>(base.pixels) + static_cast<std::ptrdiff_t>(y) * base.pitch;
    }
};

// Wraps file's bytes in a memory stream and runs reader on it with the memory stream function
// table. The result goes into out->result and the stream is closed afterwards. formatOnly is
// passed through unchanged, and file must stay alive for the whole call.
inline void Decode(RaZod::ImageReader reader, const Bytes& file, Image* out, int formatOnly = 0) {
    RaZod::MemoryStream* memory = RaZod::File_CreateMemoryStream(file.data(), static_cast<std::uint32_t>(file.size()));
    RaZod::StreamData stream{*RaZod::File_GetMemoryStreamFunctions(), reinterpret_cast<RaZod::StreamValue>(memory)};
    out->result = reader(&stream, &out->base, formatOnly);
    stream.Functions.Close(stream.Stream);
}

inline Bytes ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty vector, which the tests use to show that
    // nothing was written.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    // trunc makes the file hold exactly bytes, even when an older and longer file had the same
    // name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian read with no bounds check: at + 4 must not exceed the size. For example bytes 4E
// 00 00 00 give 78.
inline std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace CodecTestSupport
