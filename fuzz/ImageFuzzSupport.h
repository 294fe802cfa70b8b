// What the image fuzz targets share: one reader run over the input in memory, and a read of every byte the
// result claims to hold, so that a size the reader got wrong shows up as a read outside the pixel block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxBaseImageLoadInternal.h"
#include "Library/Main/DxFile.h"

namespace ImageFuzzSupport {

// Reads every byte of the image's pixel data as its fields describe it.
inline unsigned TouchPixels(const RaZod::BASEIMAGE& image) {
    if (image.pixels == nullptr) return 0;
    const auto* p = static_cast<const std::uint8_t*>(image.pixels);
    std::size_t bytes;
    if (image.format.compression != 0) {
        bytes = static_cast<std::size_t>(RaZod::GetBaseImageDataSize(&image)) * (image.cubeFlag ? 6 : 1);
    } else {
        bytes = static_cast<std::size_t>(image.pitch) * static_cast<std::size_t>(image.height - 1) +
                static_cast<std::size_t>(image.width) * image.format.bytesPerPixel;
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) sum += p[i];
    return sum;
}

// Runs one reader over the data (as the loading front does) and checks what it returns.
inline void RunReader(RaZod::ImageReader reader, const std::uint8_t* data, std::size_t size) {
    // Keep allocations within the fuzzer's memory limit.
    RaZod::ImageDecodeByteLimit = 64u << 20;
    RaZod::MemoryStream* memory = RaZod::File_CreateMemoryStream(data, static_cast<std::uint32_t>(size));
    if (memory == nullptr) return;
    RaZod::StreamData stream{*RaZod::File_GetMemoryStreamFunctions(), reinterpret_cast<RaZod::StreamValue>(memory)};
    for (int formatOnly = 1; formatOnly >= 0; --formatOnly) {
        RaZod::BASEIMAGE image;
        std::memset(&image, 0, sizeof image);
        stream.Functions.Seek(stream.Stream, 0, 0);
        if (reader(&stream, &image, formatOnly) == 0) {
            volatile unsigned sink = TouchPixels(image);
            (void)sink;
            if (image.format.compression != 0 && RaZod::DecodeCompressedBaseImage(&image, 1) == 0) {
                volatile unsigned decoded = TouchPixels(image);
                (void)decoded;
            }
        }
        RaZod::ReleaseBaseImage(&image);
    }
    stream.Functions.Close(stream.Stream);
}

}  // namespace ImageFuzzSupport
