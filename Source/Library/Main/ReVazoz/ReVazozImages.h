// The built-in images of model drawing: run-length-coded TGA files, each ending in the TGA 2.0 footer, written
// at build time by tools/model and compiled into the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace RaZod {

// 8 x 8, 32 bits per pixel, opaque white.
extern const std::uint8_t ModelWhiteTextureImage[];
extern const std::size_t ModelWhiteTextureImageSize;
// 8 x 8, 24 bits per pixel, black.
extern const std::uint8_t ModelBlackTextureImage[];
extern const std::size_t ModelBlackTextureImageSize;
// 256 x 8, 24 bits per pixel: grey 0, 85, 170 and 255 in four bands of 64 columns.
extern const std::uint8_t ModelToonRamp4Image[];
extern const std::size_t ModelToonRamp4ImageSize;

}  // namespace RaZod
