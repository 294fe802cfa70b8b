// Draw state and pixel values shared by the memory-image blit tests (the images are in MemImgTestImages.h).
#pragma once

#include <cstdint>

#include "Library/Main/RoDizOdu.h"

namespace RaZod::MemImgBlitTesting {

inline void SetState(int mode, int param, std::uint32_t bright, Win32::RECT area) {
    SetMemImgBlendMode(mode, param);
    SetMemImgDrawBright(bright);
    SetMemImgDrawArea(&area);
}

inline std::uint32_t Pix32(int b, int g, int r, int byte3 = 0) {
    return static_cast<std::uint32_t>(byte3) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}
inline std::uint32_t Pix16(int r, int g, int b) { return static_cast<std::uint32_t>(r << 11 | g << 5 | b); }

// The draw state every test starts from: tables built, the ramp as identity (a blend byte is its weight), mode 0,
// bright off, an empty draw area.
inline void ResetDrawState() {
    BuildMemImgBlendTables();
    for (int i = 0; i < 256; ++i) MemImgBlendRampTable[i] = static_cast<std::uint8_t>(i);
    SetState(0, 0, 0xFFFFFF, {0, 0, 0, 0});
}

}  // namespace RaZod::MemImgBlitTesting
