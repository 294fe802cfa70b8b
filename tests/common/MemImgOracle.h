// The slow reference of the memory-image blits for tests: every pixel worked out on its own from the per-channel
// rules, in 64-bit integers with explicit floor and truncation and plain products in place of the blend tables.
//
// Call OracleMemImgBlit with the same images and draw state as MemImgBlit, on a copy of the destination, and
// compare. It reads MemImgDrawArea, MemImgBlendMode, MemImgBlendParam, MemImgDrawBright and
// MemImgBlendRampTable (the ramp is an input, not a product table). A new blend mode adds its case to
// OracleChannel and, where it writes bytes differently, to OracleNewPixel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Library/Main/RoDizOdu.h"

namespace RaZod::MemImgOracle {

inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

inline std::int64_t TruncDiv(std::int64_t a, std::int64_t b) { return a / b; }  // C++ truncates toward zero

// Channel names: 0 blue, 1 green, 2 red.
inline int ChannelOf(std::uint32_t v, int i, bool is32) {
    if (is32) return static_cast<int>((v >> (8 * i)) & 0xFF);
    if (i == 0) return static_cast<int>(v & 31);
    if (i == 1) return static_cast<int>((v >> 5) & 63);
    return static_cast<int>((v >> 11) & 31);
}

inline std::uint32_t PixelOf(const int c[3], std::uint32_t keepByte3, bool is32) {
    if (is32) {
        return (keepByte3 & 0xFF000000u) | static_cast<std::uint32_t>(c[2]) << 16 |
               static_cast<std::uint32_t>(c[1]) << 8 | static_cast<std::uint32_t>(c[0]);
    }
    return static_cast<std::uint32_t>(c[2] * 2048 + c[1] * 32 + c[0]);
}

struct Weights {
    bool hasR = false;
    int r = 0;
    bool withA = false;  // the rule with source alpha
    int a = 0;
};

// The new value of one channel (d and s′ at the channel's own width) under mode and p.
inline int OracleChannel(int mode, int p, bool is32, int d, int s, const Weights& w) {
    std::int64_t weight = 1;
    int factors = 0;
    if (mode == 1) {
        weight *= p;
        ++factors;
    }
    if (w.hasR) {
        weight *= w.r;
        ++factors;
    }
    if (w.withA) {
        weight *= w.a;
        ++factors;
    }
    if (factors == 0) return s;  // mode 0 copy
    if (mode == 1 && factors == 1 && !is32) return static_cast<int>(d + TruncDiv(static_cast<std::int64_t>(s - d) * p, 255));
    return static_cast<int>(d + FloorDiv(static_cast<std::int64_t>(s - d) * weight, std::int64_t{1} << (8 * factors)));
}

// The new destination pixel for one drawn source colour s (for a 32-bit source with alpha, all four bytes).
inline std::uint32_t OracleNewPixel(int mode, int p, bool is32, std::uint32_t d, std::uint32_t s, std::uint32_t bright,
                                    const Weights& w) {
    const bool brightOn = (bright & 0xFFFFFFu) != 0xFFFFFFu;
    if (mode == 0 && !w.hasR && !w.withA && !brightOn) return s;  // the source value itself
    int c[3];
    for (int i = 0; i < 3; ++i) {
        int sc = ChannelOf(s, i, is32);
        if (brightOn) sc = static_cast<int>(FloorDiv(static_cast<std::int64_t>((bright >> (8 * i)) & 0xFF) * sc, 255));
        c[i] = OracleChannel(mode, p, is32, ChannelOf(d, i, is32), sc, w);
    }
    return PixelOf(c, d, is32);
}

inline int BytesOf(const MemImgBase& b) {
    if (b.hasPalette == 1) return 1;
    if (b.hasAlpha == 1) return 4;
    return b.pixelType == 0 ? 2 : 4;
}

inline std::uint32_t Read(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    if (bytes == 1) v = *p;
    else if (bytes == 2) v = static_cast<std::uint32_t>(p[0] | p[1] << 8);
    else v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
             static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return v;
}

inline void Write(std::uint8_t* p, int bytes, std::uint32_t v) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// What MemImgBlit must leave in dest, computed pixel by pixel.
inline void OracleMemImgBlit(MEMIMG* dest, const MEMIMG* source, int x, int y, int transFlag, const MEMIMG* blend) {
    const MemImgBase& db = *dest->base;
    const MemImgBase& sb = *source->base;
    if (sb.pixelType != db.pixelType || db.hasPalette == 1 || db.hasAlpha == 1) return;
    if (sb.pixelType != 0 && sb.pixelType != 1) return;
    if (blend != nullptr && (blend->width < source->width || blend->height < source->height)) return;
    int mode = MemImgBlendMode;
    const int p = std::clamp(MemImgBlendParam, 0, 255);
    if (mode != 0 && mode != 1) return;
    if (mode == 1 && p == 0) return;
    if (mode == 1 && p == 255) mode = 0;
    const Win32::RECT area = MemImgDrawArea;
    if (area.left > area.right || area.top > area.bottom) return;

    const bool is32 = sb.pixelType == 1;
    const bool trans = sb.useTransColor != 0 && transFlag != 0;
    const std::int64_t left = std::max<std::int64_t>({area.left, 0, x});
    const std::int64_t top = std::max<std::int64_t>({area.top, 0, y});
    const std::int64_t right = std::min<std::int64_t>({area.right, dest->width, std::int64_t{x} + source->width});
    const std::int64_t bottom = std::min<std::int64_t>({area.bottom, dest->height, std::int64_t{y} + source->height});
    const int dBytes = is32 ? 4 : 2;
    const int sBytes = BytesOf(sb);
    for (std::int64_t dy = top; dy < bottom; ++dy) {
        for (std::int64_t dx = left; dx < right; ++dx) {
            const std::int64_t sx = dx - x, sy = dy - y;
            std::uint8_t* dp = dest->pixels + dy * db.pitch + dx * dBytes;
            const std::uint32_t raw = Read(source->pixels + sy * sb.pitch + sx * sBytes, sBytes);
            Weights w;
            if (blend != nullptr) {
                w.hasR = true;
                w.r = MemImgBlendRampTable[blend->pixels[sy * blend->base->pitch + sx]];
            }
            std::uint32_t colour = raw;
            if (sb.hasPalette == 1) {
                if (trans && raw == sb.transColor) continue;
                colour = Read(sb.paletteTable + raw * dBytes, dBytes);
            } else if (sb.hasAlpha == 1) {
                const int a = static_cast<int>(is32 ? raw >> 24 : (raw >> 16) & 0xFF);
                if (!is32) colour = raw & 0xFFFF;
                if (trans && a == 0) continue;
                if (!(trans && a == 255)) {
                    w.withA = true;
                    w.a = a;
                }
            } else if (trans && raw == sb.transColor) {
                continue;
            }
            const std::uint32_t d = Read(dp, dBytes);
            Write(dp, dBytes, OracleNewPixel(mode, p, is32, d, colour, MemImgDrawBright, w));
        }
    }
}

}  // namespace RaZod::MemImgOracle
