// Shared helpers of the image-loading tests: running one reader over bytes in memory, and reading pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxBaseImageLoadInternal.h"
#include "Library/Main/DxFile.h"

namespace ImageLoadTestSupport {

using RaZod::BASEIMAGE;

// A decoded image that gives its pixels back when it goes out of scope.
struct Image {
    BASEIMAGE base;
    int result = -1;
    Image() { std::memset(&base, 0, sizeof base); }
    ~Image() { RaZod::ReleaseBaseImage(&base); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    std::uint32_t At(int x, int y) const {
        const int bytes = base.format.bytesPerPixel;
        const auto* p = static_cast<const std::uint8_t*>(base.pixels) + static_cast<std::ptrdiff_t>(y) * base.pitch +
                        static_cast<std::ptrdiff_t>(x) * bytes;
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
        return v;
    }
};

// Runs `reader` over the bytes through a memory stream, as the loading front does.
inline void Decode(RaZod::ImageReader reader, const std::vector<std::uint8_t>& file, Image* out, int formatOnly = 0) {
    RaZod::MemoryStream* memory =
        RaZod::File_CreateMemoryStream(file.data(), static_cast<std::uint32_t>(file.size()));
    RaZod::StreamData stream{*RaZod::File_GetMemoryStreamFunctions(), reinterpret_cast<RaZod::StreamValue>(memory)};
    out->result = reader(&stream, &out->base, formatOnly);
    stream.Functions.Close(stream.Stream);
}

}  // namespace ImageLoadTestSupport
