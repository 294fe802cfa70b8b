// Shared helpers of the base-image tests: the standard layouts by name and one-pixel images.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "Library/Main/DxBaseImage.h"

namespace BaseImageTestSupport {

using RaZod::PixelFormat;

// A standard layout by its name (high bits first), "P8" / "P8A" for 8-bit palettes with the default palette.
inline PixelFormat Layout(const std::string& name) {
    PixelFormat f;
    std::memset(&f, 0, sizeof f);
    if (name == "R5G6B5") RaZod::SetupPixelFormat(&f, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0);
    else if (name == "X1R5G5B5") RaZod::SetupPixelFormat(&f, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
    else if (name == "A1R5G5B5") RaZod::SetupPixelFormat(&f, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0);
    else if (name == "A4R4G4B4") RaZod::SetupPixelFormat(&f, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0);
    else if (name == "R8G8B8") RaZod::SetPixelFormatRGB8(&f);
    else if (name == "B8G8R8") RaZod::SetPixelFormatBGR8(&f);
    else if (name == "X8R8G8B8") RaZod::SetPixelFormatXRGB8(&f);
    else if (name == "A8R8G8B8") RaZod::SetPixelFormatARGB8(&f);
    else if (name == "A8B8G8R8") RaZod::SetPixelFormatABGR8(&f);
    else if (name == "P8") RaZod::SetPixelFormatPal8(&f, 0);
    else if (name == "P8A") RaZod::SetPixelFormatPal8(&f, 1);
    return f;
}

inline std::uint32_t Load(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

inline void Store(std::uint8_t* p, int bytes, std::uint32_t v) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Converts one pixel value through ConvertPixelFormatBlt and returns the destination value.
inline std::uint32_t ConvertOne(const PixelFormat& src, std::uint32_t value, const PixelFormat& dst, int trans = 0,
                                std::uint32_t transColor = 0) {
    std::uint8_t s[4] = {}, d[4] = {};
    Store(s, src.bytesPerPixel, value);
    const int rect[4] = {0, 0, 1, 1};
    RaZod::ConvertPixelFormatBlt(d, 4, &dst, s, 4, &src, nullptr, 0, nullptr, 0, 0, rect, 0, trans, transColor, 0, 0,
                                 0, 0, 0);
    return Load(d, dst.bytesPerPixel);
}

}  // namespace BaseImageTestSupport
