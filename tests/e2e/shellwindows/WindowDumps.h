// Window and screen dumps for the shell window runs: xwd's 24-bit dumps beside the 32-bit ones ReadXwd reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/e2e/XvfbPlayer.h"

namespace e2e {

// A window or screen dump of xwd, with 24 or 32 bits per pixel: which one xwd writes follows the window's visual.
inline bool ReadScreen(const fs::path& path, Shot& s) {
    if (ReadXwd(path, s)) return true;
    const std::string d = ReadFile(path);
    if (d.size() < 100) return false;
    const std::uint32_t headerSize = Big32(d, 0), width = Big32(d, 16), height = Big32(d, 20);
    const std::uint32_t byteOrder = Big32(d, 28), bitsPerPixel = Big32(d, 44), bytesPerLine = Big32(d, 48);
    const std::size_t start = headerSize + static_cast<std::size_t>(Big32(d, 76)) * 12;
    if (bitsPerPixel != 24 || width > 4096 || height > 4096 || d.size() < start + std::size_t{bytesPerLine} * height)
        return false;
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);
    s.rgb.assign(std::size_t{width} * height, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = start + std::size_t{y} * bytesPerLine + std::size_t{x} * 3;
            std::uint32_t v = 0;
            for (int i = 0; i < 3; ++i) {
                const std::uint32_t b = static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
                v = byteOrder == 0 ? v | b << (8 * i) : v << 8 | b;
            }
            s.rgb[std::size_t{y} * width + x] = v;
        }
    return true;
}

}  // namespace e2e
