// The slow reference of the memory-image blits for tests: every pixel worked out on its own from the per-channel
// rules, in 64-bit integers with explicit floor and truncation and plain products in place of the blend tables.
//
// Call OracleMemImgBlit (OracleMemImgBlitScaled) with the same images and draw state as MemImgBlit
// (MemImgBlitScaled), on a copy of the destination, and compare. It reads MemImgDrawArea, MemImgBlendMode,
// MemImgBlendParam, MemImgDrawBright and MemImgBlendRampTable (the ramp is an input, not a product table). A new
// blend mode adds its case to OracleDrawnMode and OracleChannel and, where it writes bytes differently, to
// OracleNewPixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduTriangle.h"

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
inline std::uint32_t OraclePackedPixel(int mode, int p, bool is32, std::uint32_t d, std::uint32_t s,
                                       std::uint32_t bright, const Weights& w);

inline std::uint32_t OracleMultiplyModesPixel(int mode, int p, bool is32, std::uint32_t d, std::uint32_t s,
                                              std::uint32_t bright, const Weights& w);

inline std::uint32_t OracleNewPixel(int mode, int p, bool is32, std::uint32_t d, std::uint32_t s, std::uint32_t bright,
                                    const Weights& w) {
    if (mode == 2 || mode == 3) return OraclePackedPixel(mode, p, is32, d, s, bright, w);
    if (mode == 4 || mode == 10 || mode == 11) return OracleMultiplyModesPixel(mode, p, is32, d, s, bright, w);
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

// The mode drawn for mode and p (clamped) and a source of body sb after the parameter shortcuts, or -1 for none.
inline int OracleDrawnMode(int mode, int p, const MemImgBase& sb) {
    switch (mode) {
        case 0: return 0;
        case 1: return p == 0 ? -1 : p == 255 ? 0 : 1;
        case 2: return p == 0 ? -1 : 2;
        case 3: return p == 0 && sb.hasPalette != 1 ? -1 : 3;
        case 4:
        case 10:
        case 11: return mode;  // no parameter shortcuts
        default: return -1;
    }
}

// Draws source pixel (sx, sy), with the blend byte at the same place, onto destination pixel (dx, dy).
inline void OracleDrawSourcePixel(MEMIMG* dest, std::int64_t dx, std::int64_t dy, const MEMIMG* source, std::int64_t sx,
                                  std::int64_t sy, bool trans, const MEMIMG* blend, int mode, int p) {
    const MemImgBase& db = *dest->base;
    const MemImgBase& sb = *source->base;
    const bool is32 = sb.pixelType == 1;
    const int dBytes = is32 ? 4 : 2;
    const int sBytes = BytesOf(sb);
    std::uint8_t* dp = dest->pixels + dy * db.pitch + dx * dBytes;
    const std::uint32_t raw = Read(source->pixels + sy * sb.pitch + sx * sBytes, sBytes);
    Weights w;
    if (blend != nullptr) {
        w.hasR = true;
        w.r = MemImgBlendRampTable[blend->pixels[sy * blend->base->pitch + sx]];
    }
    std::uint32_t colour = raw;
    if (sb.hasPalette == 1) {
        if (trans && raw == sb.transColor) return;
        colour = Read(sb.paletteTable + raw * dBytes, dBytes);
    } else if (sb.hasAlpha == 1) {
        const int a = static_cast<int>(is32 ? raw >> 24 : (raw >> 16) & 0xFF);
        if (!is32) colour = raw & 0xFFFF;
        if (trans && a == 0) return;
        if (!(trans && a == 255)) {
            w.withA = true;
            w.a = a;
        }
    } else if (trans && raw == sb.transColor) {
        return;
    }
    const std::uint32_t d = Read(dp, dBytes);
    Write(dp, dBytes, OracleNewPixel(mode, p, is32, d, colour, MemImgDrawBright, w));
}

// What MemImgBlit must leave in dest, computed pixel by pixel.
inline void OracleMemImgBlit(MEMIMG* dest, const MEMIMG* source, int x, int y, int transFlag, const MEMIMG* blend) {
    const MemImgBase& db = *dest->base;
    const MemImgBase& sb = *source->base;
    if (sb.pixelType != db.pixelType || db.hasPalette == 1 || db.hasAlpha == 1) return;
    if (sb.pixelType != 0 && sb.pixelType != 1) return;
    if (blend != nullptr && (blend->width < source->width || blend->height < source->height)) return;
    const int p = std::clamp(MemImgBlendParam, 0, 255);
    const int mode = OracleDrawnMode(MemImgBlendMode, p, sb);
    if (mode < 0) return;
    const Win32::RECT area = MemImgDrawArea;
    if (area.left > area.right || area.top > area.bottom) return;

    const bool trans = sb.useTransColor != 0 && transFlag != 0;
    const std::int64_t left = std::max<std::int64_t>({area.left, 0, x});
    const std::int64_t top = std::max<std::int64_t>({area.top, 0, y});
    const std::int64_t right = std::min<std::int64_t>({area.right, dest->width, std::int64_t{x} + source->width});
    const std::int64_t bottom = std::min<std::int64_t>({area.bottom, dest->height, std::int64_t{y} + source->height});
    for (std::int64_t dy = top; dy < bottom; ++dy) {
        for (std::int64_t dx = left; dx < right; ++dx) {
            OracleDrawSourcePixel(dest, dx, dy, source, dx - x, dy - y, trans, blend, mode, p);
        }
    }
}

// ---- blend modes 2 and 3: per-channel forms of the scaled colour and of the packed add and subtract ----

// The channels (blue, green, red) of the packed saturating addition of x onto y; *carry is the red carry.
inline void OracleAddChannels(const int x[3], const int y[3], bool is32, int out[3], int* carry) {
    const int top = is32 ? 255 : 31;
    const int greenHalfTop = is32 ? 128 : 32;
    out[0] = std::min(x[0] + y[0], top);
    const bool blueCarry = x[0] + y[0] > top;
    const int hg = x[1] / 2 + y[1] / 2;
    const int lg = blueCarry || x[1] % 2 == 1 || y[1] % 2 == 1 ? 1 : 0;
    const bool greenCarry = hg >= greenHalfTop;
    out[1] = greenCarry ? (is32 ? 255 : 62 + lg) : 2 * hg + lg;
    const int hr = x[2] / 2 + y[2] / 2;
    const int lr = greenCarry || x[2] % 2 == 1 || y[2] % 2 == 1 ? 1 : 0;
    const bool redCarry = hr >= (is32 ? 128 : 16);
    out[2] = redCarry ? top : 2 * hr + lr;
    *carry = redCarry ? 1 : 0;
}

// The channels of the packed saturating subtraction of t from d.
inline void OracleSubChannels(const int d[3], const int t[3], bool is32, int out[3]) {
    out[0] = std::max(d[0] - t[0], 0);
    const bool blueKept = d[0] >= t[0];
    const bool greenKept = d[1] / 2 >= t[1] / 2;
    out[1] = greenKept ? 2 * (d[1] / 2 - t[1] / 2) + (is32 && blueKept ? 1 : 0) : 0;
    out[2] = d[2] / 2 >= t[2] / 2 ? 2 * (d[2] / 2 - t[2] / 2) + (greenKept ? 1 : 0) : 0;
}

// One channel of the colour that modes 2 and 3 add or subtract: c the raw channel, b its bright byte.
inline int OracleScaledChannel(int p, bool is32, int c, bool brightOn, int b, const Weights& w) {
    auto mul = [](std::int64_t i, std::int64_t v) { return FloorDiv(i * v, 255); };
    const std::int64_t cb = brightOn ? mul(b, c) : c;
    if (is32) {
        if (!w.withA && !w.hasR) return static_cast<int>(mul(p, cb));
        if (!w.withA) return static_cast<int>(FloorDiv(cb * w.r * p, 1 << 16));
        if (!w.hasR) return static_cast<int>(FloorDiv(cb * w.a * p, 1 << 16));
        return static_cast<int>(FloorDiv(cb * w.a * w.r * p, 1 << 24));
    }
    if (!w.withA && !w.hasR) return static_cast<int>(mul(p, cb));
    if (!w.withA) return static_cast<int>(mul(p, FloorDiv(cb * w.r, 256)));
    if (!w.hasR) {
        const std::int64_t weighted = FloorDiv(std::int64_t{c} * w.a, 256);  // alpha first, then bright
        return static_cast<int>(mul(p, brightOn ? mul(b, weighted) : weighted));
    }
    return static_cast<int>(mul(p, FloorDiv(cb * w.a * w.r, 1 << 16)));
}

inline std::uint32_t OraclePackedPixel(int mode, int p, bool is32, std::uint32_t d, std::uint32_t s,
                                       std::uint32_t bright, const Weights& w) {
    const bool brightOn = (bright & 0xFFFFFFu) != 0xFFFFFFu;
    int x[3], dc[3], out[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = OracleScaledChannel(p, is32, ChannelOf(s, i, is32), brightOn, static_cast<int>((bright >> (8 * i)) & 0xFF), w);
        dc[i] = ChannelOf(d, i, is32);
    }
    int carry = 0;
    if (mode == 2) OracleAddChannels(x, dc, is32, out, &carry);
    else OracleSubChannels(dc, x, is32, out);
    return PixelOf(out, static_cast<std::uint32_t>(carry) << 24, is32);
}

// ---- the stretched blit ----

// The source index shown at position j of a normalised range of size w over a source of size n: the closed form
// ⌊j·65536/S⌋, S = ⌊w·65536/n⌋ (at least 1), held at the last index, counted from the end when mirrored.
inline std::int64_t OracleStretchIndex(std::int64_t j, std::int64_t w, std::int64_t n, bool mirrored) {
    const std::int64_t step = std::max<std::int64_t>(w * 65536 / n, 1);
    const std::int64_t k = std::min(j * 65536 / step, n - 1);
    return mirrored ? n - 1 - k : k;
}

// What MemImgBlitScaled must leave in dest, computed pixel by pixel from the closed form.
inline void OracleMemImgBlitScaled(MEMIMG* dest, const MEMIMG* source, const Win32::RECT& rect, int transFlag,
                                   const MEMIMG* blend) {
    const MemImgBase& db = *dest->base;
    const MemImgBase& sb = *source->base;
    const bool trans = sb.useTransColor != 0 && transFlag != 0;
    const bool mirrorX = rect.left > rect.right, mirrorY = rect.top > rect.bottom;
    const std::int64_t x0 = std::min(rect.left, rect.right), x1 = std::max(rect.left, rect.right);
    const std::int64_t y0 = std::min(rect.top, rect.bottom), y1 = std::max(rect.top, rect.bottom);
    if (x1 == x0 || y1 == y0) return;
    if (x1 - x0 == source->width && y1 - y0 == source->height && !mirrorX && !mirrorY) {
        OracleMemImgBlit(dest, source, static_cast<int>(x0), static_cast<int>(y0), trans ? 1 : 0, blend);
        return;
    }
    if (sb.pixelType != db.pixelType || db.hasPalette == 1 || db.hasAlpha == 1) return;
    if (sb.pixelType != 0 && sb.pixelType != 1) return;
    if (source->width <= 0 || source->height <= 0) return;
    if (blend != nullptr && (blend->width < source->width || blend->height < source->height)) return;
    const int p = std::clamp(MemImgBlendParam, 0, 255);
    const int mode = OracleDrawnMode(MemImgBlendMode, p, sb);
    if (mode < 0) return;
    const Win32::RECT area = MemImgDrawArea;
    if (area.left > area.right || area.top > area.bottom) return;
    const std::int64_t left = std::max<std::int64_t>({area.left, 0, x0});
    const std::int64_t top = std::max<std::int64_t>({area.top, 0, y0});
    const std::int64_t right = std::min<std::int64_t>({area.right, dest->width, x1});
    const std::int64_t bottom = std::min<std::int64_t>({area.bottom, dest->height, y1});
    for (std::int64_t dy = top; dy < bottom; ++dy) {
        const std::int64_t sy = OracleStretchIndex(dy - y0, y1 - y0, source->height, mirrorY);
        for (std::int64_t dx = left; dx < right; ++dx) {
            const std::int64_t sx = OracleStretchIndex(dx - x0, x1 - x0, source->width, mirrorX);
            OracleDrawSourcePixel(dest, dx, dy, source, sx, sy, trans, blend, mode, p);
        }
    }
}

// ---- triangles and four-corner images ----

// A value reduced to 32 bits and read back as signed: the explicit form of 32-bit wrap-around.
inline std::int64_t Wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

inline std::int64_t Trunc18(std::int64_t v) { return TruncDiv(Wrap32(v), 262144); }

inline std::int64_t TruncateToInt32(double v) {
    if (std::isnan(v)) return INT32_MIN;
    const double t = std::trunc(v);
    if (t < -2147483648.0 || t > 2147483647.0) return INT32_MIN;
    return static_cast<std::int64_t>(t);
}

// The new value of a destination pixel for the texel at (iu, iv), or false when the texel is skipped.
inline bool OracleTexelPixel(const MEMIMG* source, std::int64_t iu, std::int64_t iv, bool trans, const MEMIMG* blend,
                             int mode, int p, std::uint32_t d, std::uint32_t* out) {
    const MemImgBase& sb = *source->base;
    const bool is32 = sb.pixelType == 1;
    const int sBytes = BytesOf(sb);
    const std::uint32_t raw = Read(source->pixels + iv * sb.pitch + iu * sBytes, sBytes);
    Weights w;
    if (blend != nullptr) {
        w.hasR = true;
        w.r = MemImgBlendRampTable[blend->pixels[iv * blend->base->pitch + iu]];
    }
    std::uint32_t colour = raw;
    if (sb.hasPalette == 1) {
        if (trans && raw == sb.transColor) return false;
        colour = Read(sb.paletteTable + raw * (is32 ? 4 : 2), is32 ? 4 : 2);
    } else if (sb.hasAlpha == 1) {
        const int a = static_cast<int>(is32 ? raw >> 24 : (raw >> 16) & 0xFF);
        if (!is32) colour = raw & 0xFFFF;
        if (trans && a == 0 && mode != 4) return false;  // textured mode 4 draws it (black)
        if (!(trans && a == 255)) {
            w.withA = true;
            w.a = a;
        }
    } else if (trans && raw == sb.transColor) {
        return false;
    }
    *out = OracleNewPixel(mode, p, is32, d, colour, MemImgDrawBright, w);
    return true;
}

// ---- blend modes 4, 10 and 11, flat triangles ----

// Modes 4, 10 and 11 from their per-channel forms: the products and shifts as written, mode 1's blend for 10 and
// 11 (Diff on 16-bit fields when p is the only weight), and the 16-bit green of mode 11 with five fraction bits.
inline std::uint32_t OracleMultiplyModesPixel(int mode, int p, bool is32, std::uint32_t d, std::uint32_t s,
                                              std::uint32_t bright, const Weights& w) {
    const bool brightOn = (bright & 0xFFFFFFu) != 0xFFFFFFu;
    int out[3];
    for (int i = 0; i < 3; ++i) {
        const int width = is32 ? 8 : i == 1 ? 6 : 5;
        const int top = (1 << width) - 1;
        const std::int64_t b = (bright >> (8 * i)) & 0xFF;
        const std::int64_t dc = ChannelOf(d, i, is32);
        std::int64_t sc = ChannelOf(s, i, is32);
        if (mode == 10) sc = top - sc;  // complement first, bright second
        if (brightOn) sc = FloorDiv(b * sc, 255);
        if (mode == 4) {
            std::int64_t product = sc * dc;
            int shift = width;
            if (w.hasR) product *= w.r, shift += 8;
            if (w.withA) product *= w.a, shift += 8;
            out[i] = static_cast<int>(FloorDiv(product, std::int64_t{1} << shift));
            continue;
        }
        std::int64_t target = sc;
        if (mode == 11) {
            target = FloorDiv(sc * dc, std::int64_t{1} << width);
            if (!is32 && i == 1 && w.withA && !w.hasR && !brightOn) {
                // Green where it sits: G = D & 0x07E0, g = ((S & 0x07E0)·G) >> 11,
                // G′ = ⌊(G·2^16 + (g − G)·p·a) / 2^16⌋ & 0x07E0.
                const std::int64_t G = static_cast<std::int64_t>(d & 0x07E0u);
                const std::int64_t g = (static_cast<std::int64_t>(s & 0x07E0u) * G) >> 11;
                const std::int64_t G2 = FloorDiv(G * 65536 + (g - G) * p * w.a, 65536) & 0x07E0;
                out[i] = static_cast<int>(G2 >> 5);
                continue;
            }
        }
        out[i] = OracleChannel(1, p, is32, static_cast<int>(dc), static_cast<int>(target), w);
    }
    return PixelOf(out, d, is32);
}

// The new destination pixel of a flat triangle of colour c over d in the drawn mode.
inline std::uint32_t OracleFlatPixel(int mode, int p, bool is32, std::uint32_t d, std::uint32_t c, std::uint32_t bright) {
    if (!is32) c &= 0xFFFF;
    int sc[3];
    for (int i = 0; i < 3; ++i) {
        const std::int64_t b = (bright >> (8 * i)) & 0xFF;  // rows of 255 without bright: no change
        sc[i] = static_cast<int>(FloorDiv(b * ChannelOf(c, i, is32), 255));
    }
    const std::uint32_t s = PixelOf(sc, c, is32);
    if (mode == 0) return s;
    if (mode == 2 || mode == 3) {
        int x[3], dc[3], out[3], carry = 0;
        for (int i = 0; i < 3; ++i) {
            x[i] = static_cast<int>(FloorDiv(std::int64_t{p} * sc[i], 255));
            dc[i] = ChannelOf(d, i, is32);
        }
        if (mode == 2) OracleAddChannels(x, dc, is32, out, &carry);
        else OracleSubChannels(dc, x, is32, out);
        return PixelOf(out, static_cast<std::uint32_t>(carry) << 24, is32);
    }
    if (mode == 1) {
        int out[3];
        for (int i = 0; i < 3; ++i) out[i] = OracleChannel(1, p, is32, ChannelOf(d, i, is32), sc[i], Weights{});
        return PixelOf(out, d, is32);
    }
    return OracleMultiplyModesPixel(mode, p, is32, d, s, 0xFFFFFF, Weights{});
}

// The rules a triangle draws with for MemImgBlendMode and p (clamped), or -1 for none: the blits' parameter cases
// (flat triangles draw nothing in mode 3 at p 0, whatever the source).
inline int OracleTriangleMode(int mode, int p, bool flat, const MemImgBase& sb) {
    if (mode == 3 && flat) return p == 0 ? -1 : 3;
    return OracleDrawnMode(mode, p, sb);
}

struct OracleEdge {
    std::int64_t startX = 0, startY = 0, rows = 0, step = 0;
};

inline OracleEdge MakeOracleEdge(std::int64_t sx, std::int64_t sy, std::int64_t ex, std::int64_t ey) {
    OracleEdge e{sx, sy, Trunc18(ey - sy), 0};
    e.step = TruncDiv(Wrap32(ex - sx), e.rows);
    return e;
}

inline bool OracleWithinLimits(std::int64_t a, std::int64_t b, std::int64_t c) {
    for (const std::int64_t v : {a, b, c}) {
        if (v < -8192 || v > 8191) return false;
    }
    return std::max({a, b, c}) - std::min({a, b, c}) <= 8191;
}

// What MemImgFillTriangle must leave in dest: the set-up, then the plain walk of the rows, every test per pixel.
// Without a source the triangle is flat, of colour.
inline void OracleMemImgFillTriangle(MEMIMG* dest, const MEMIMG* source, const MemImgTriangleVertex* c, int transFlag,
                                     const MEMIMG* blend, std::uint32_t colour = 0) {
    const MemImgBase& db = *dest->base;
    if (db.hasPalette == 1 || db.hasAlpha == 1) return;
    if (!OracleWithinLimits(c[0].x, c[1].x, c[2].x) || !OracleWithinLimits(c[0].y, c[1].y, c[2].y)) return;
    const bool flat = source == nullptr;
    const MemImgBase& sb = flat ? db : *source->base;
    const bool trans = !flat && transFlag != 0 && sb.useTransColor != 0;
    if (!flat) {
        if (sb.pixelType != db.pixelType) return;
        if (!OracleWithinLimits(c[0].u, c[1].u, c[2].u) || !OracleWithinLimits(c[0].v, c[1].v, c[2].v)) return;
        if (source->width > 8192 || source->height > 8192) return;
        if (blend != nullptr && (blend->width < source->width || blend->height < source->height)) return;
    }
    const Win32::RECT a = MemImgDrawArea;
    if (a.left > a.right || a.top > a.bottom) return;
    const std::int64_t left = std::clamp<std::int64_t>(a.left, 0, dest->width);
    const std::int64_t right = std::clamp<std::int64_t>(a.right, 0, dest->width);
    const std::int64_t top = std::clamp<std::int64_t>(a.top, 0, dest->height);
    const std::int64_t bottom = std::clamp<std::int64_t>(a.bottom, 0, dest->height);
    if (db.pixelType != 0 && db.pixelType != 1) return;
    const int p = std::clamp(MemImgBlendParam, 0, 255);
    const int mode = OracleTriangleMode(MemImgBlendMode, p, flat, sb);
    if (mode < 0) return;
    const bool is32 = db.pixelType == 1;

    std::int64_t X[3], Y[3], U[3], V[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = std::int64_t{c[i].x} * 262144 + 0x20000;
        Y[i] = std::int64_t{c[i].y} * 262144 + 0x20000;
        U[i] = std::int64_t{c[i].u} * 262144;
        V[i] = std::int64_t{c[i].v} * 262144;
    }
    auto sort = [](const std::int64_t* val, int* o) {
        o[0] = 0, o[1] = 1, o[2] = 2;
        for (int i = 0; i < 2; ++i)
            for (int j = i + 1; j < 3; ++j)
                if (val[o[i]] > val[o[j]]) std::swap(o[i], o[j]);
    };
    int bx[3], by[3];
    sort(X, bx);
    sort(Y, by);
    const int A = bx[0], B = bx[1], C = bx[2], P = by[0], Q = by[1], R = by[2];
    const std::int64_t dx1 = Trunc18(X[C] - X[A]), dy1 = Trunc18(Y[C] - Y[A]);
    const std::int64_t dx2 = Trunc18(X[B] - X[A]), dy2 = Trunc18(Y[B] - Y[A]);
    const std::int64_t du1 = Trunc18(U[C] - U[A]), du2 = Trunc18(U[B] - U[A]);
    const std::int64_t dv1 = Trunc18(V[C] - V[A]), dv2 = Trunc18(V[B] - V[A]);
    const std::int64_t D = Wrap32(dx1 * dy2 - dx2 * dy1);
    if (D == 0) return;
    auto grad = [D](std::int64_t num) {
        return TruncateToInt32(static_cast<double>(Wrap32(num)) * 262144.0 / static_cast<double>(D));
    };
    const std::int64_t dudx = grad(du1 * dy2 - du2 * dy1), dudy = grad(du2 * dx1 - du1 * dx2);
    const std::int64_t dvdx = grad(dv1 * dy2 - dv2 * dy1), dvdy = grad(dv2 * dx1 - dv1 * dx2);
    const std::int64_t ox = Trunc18(X[A]), oy = Trunc18(Y[A]), ou = U[A], ov = V[A];

    OracleEdge leftEdge[2], rightEdge[2];
    int leftSlot = 1, rightSlot = 1;
    if (Y[P] == Y[Q]) {
        const int l = X[P] > X[Q] ? Q : P, r = X[P] > X[Q] ? P : Q;
        leftEdge[1] = MakeOracleEdge(X[l], Y[l], X[R], Y[R]);
        rightEdge[1] = MakeOracleEdge(X[r], Y[r], X[R], Y[R]);
    } else if (Y[Q] == Y[R]) {
        const int l = X[Q] > X[R] ? R : Q, r = X[Q] > X[R] ? Q : R;
        leftEdge[1] = MakeOracleEdge(X[P], Y[P], X[l], Y[l]);
        rightEdge[1] = MakeOracleEdge(X[P], Y[P], X[r], Y[r]);
    } else {
        const double s1 = static_cast<double>(X[Q] - X[P]) / (static_cast<double>(Y[Q] - Y[P]) / 262144.0);
        const double s2 = static_cast<double>(X[R] - X[P]) / (static_cast<double>(Y[R] - Y[P]) / 262144.0);
        if (s2 > s1) {
            rightEdge[1] = MakeOracleEdge(X[P], Y[P], X[R], Y[R]);
            leftEdge[0] = MakeOracleEdge(X[P], Y[P], X[Q], Y[Q]);
            leftEdge[1] = MakeOracleEdge(X[Q], Y[Q], X[R], Y[R]);
            leftSlot = 0;
        } else {
            leftEdge[1] = MakeOracleEdge(X[P], Y[P], X[R], Y[R]);
            rightEdge[0] = MakeOracleEdge(X[P], Y[P], X[Q], Y[Q]);
            rightEdge[1] = MakeOracleEdge(X[Q] + 1, Y[Q], X[R], Y[R]);
            rightSlot = 0;
        }
    }

    const int dBytes = is32 ? 4 : 2;
    const std::int64_t W = flat ? 0 : std::int64_t{source->width} * 262144;
    const std::int64_t H = flat ? 0 : std::int64_t{source->height} * 262144;
    std::int64_t XL = leftEdge[leftSlot].startX, XR = rightEdge[rightSlot].startX;
    std::int64_t leftStep = leftEdge[leftSlot].step, rightStep = rightEdge[rightSlot].step;
    std::int64_t leftRows = leftEdge[leftSlot].rows, rightRows = rightEdge[rightSlot].rows;
    std::int64_t y = Trunc18(leftEdge[leftSlot].startY);
    std::int64_t x = Trunc18(XL);
    std::int64_t count = Trunc18(XR) - Trunc18(XL);
    for (;;) {
        const std::int64_t rowLeft = XL;
        if (x < left) {
            count -= left - x;
            x = left;
        }
        std::int64_t u = Wrap32((x - ox) * dudx + (y - oy) * dudy + ou);
        std::int64_t v = Wrap32((x - ox) * dvdx + (y - oy) * dvdy + ov);
        count += 1;
        if (top <= y && y < bottom && x < right && count > 0) {
            for (;;) {
                // The texel test compares as unsigned 32-bit numbers.
                const std::uint32_t uu = static_cast<std::uint32_t>(u), vv = static_cast<std::uint32_t>(v);
                if (flat) {
                    std::uint8_t* dp = dest->pixels + y * db.pitch + x * dBytes;
                    Write(dp, dBytes, OracleFlatPixel(mode, p, is32, Read(dp, dBytes), colour, MemImgDrawBright));
                } else if (uu < W && vv < H) {
                    std::uint8_t* dp = dest->pixels + y * db.pitch + x * dBytes;
                    std::uint32_t out = 0;
                    if (OracleTexelPixel(source, Trunc18(u), Trunc18(v), trans, blend, mode, p, Read(dp, dBytes), &out)) {
                        Write(dp, dBytes, out);
                    }
                }
                u = Wrap32(u + dudx);
                v = Wrap32(v + dvdx);
                x += 1;
                count -= 1;
                if (count == 0 || x >= right) break;
            }
        }
        XR = Wrap32(XR + rightStep);
        XL = Wrap32(rowLeft + leftStep);
        x = Trunc18(XL);
        count = Trunc18(XR) - x;
        y += 1;
        leftRows -= 1;
        rightRows -= 1;
        if (leftRows == 0) {
            if (leftSlot == 1) return;
            leftSlot = 1;
            leftStep = leftEdge[1].step;
            XL = leftEdge[1].startX;
            x = Trunc18(XL);
            y = Trunc18(leftEdge[1].startY);
            leftRows = leftEdge[1].rows;
            count = Trunc18(XR) - x;
        }
        if (rightRows == 0) {
            if (rightSlot == 1) return;
            rightSlot = 1;
            rightStep = rightEdge[1].step;
            XR = rightEdge[1].startX;
            rightRows = rightEdge[1].rows;
            count = Trunc18(XR) - x;
        }
    }
}

// What MemImgBlitQuad must leave in dest; returns whether the box met the draw area (the triangles were tried).
inline bool OracleMemImgBlitQuad(MEMIMG* dest, const MEMIMG* source, const Win32::POINT* pt, int transFlag,
                                 const MEMIMG* blend) {
    std::int64_t minX = pt[0].x, maxX = pt[0].x, minY = pt[0].y, maxY = pt[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min<std::int64_t>(minX, pt[i].x);
        maxX = std::max<std::int64_t>(maxX, pt[i].x);
        minY = std::min<std::int64_t>(minY, pt[i].y);
        maxY = std::max<std::int64_t>(maxY, pt[i].y);
    }
    const Win32::RECT a = MemImgDrawArea;
    auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t hi) { return v > hi ? hi : v < lo ? lo : v; };
    if (clamp(minX - 2, a.left, a.right) == clamp(maxX + 4, a.left, a.right)) return false;
    if (clamp(minY - 2, a.top, a.bottom) == clamp(maxY + 4, a.top, a.bottom)) return false;
    const MemImgTriangleVertex v[4] = {{pt[0].x, pt[0].y, 0, 0},
                                       {pt[1].x, pt[1].y, source->width, 0},
                                       {pt[2].x, pt[2].y, 0, source->height},
                                       {pt[3].x, pt[3].y, source->width, source->height}};
    OracleMemImgFillTriangle(dest, source, &v[0], transFlag, blend);
    OracleMemImgFillTriangle(dest, source, &v[1], transFlag, blend);
    return true;
}

}  // namespace RaZod::MemImgOracle

// ---- flat-colour shapes: the kernels of boxes, lines, circles and ovals from their per-channel forms ----

namespace RaZod::MemImgOracle {

// The colour after the draw bright: each channel c·b >> 8 unless the bright's low 24 bits are all ones.
inline std::uint32_t OracleFlatColour(std::uint32_t colour, bool is32, std::uint32_t bright) {
    if (!is32) colour &= 0xFFFFu;
    if ((bright & 0xFFFFFFu) == 0xFFFFFFu) return colour;
    int c[3];
    for (int i = 0; i < 3; ++i) c[i] = ChannelOf(colour, i, is32) * static_cast<int>((bright >> (8 * i)) & 0xFF) / 256;
    return PixelOf(c, colour, is32);
}

// Whether mode draws at all with parameter p.
inline bool OracleFlatDraws(int mode, int p) {
    if (mode == 0 || mode == 4 || mode == 10 || mode == 11) return true;
    return (mode == 1 || mode == 2 || mode == 3) && p != 0;
}

// The new pixel for the destination pixel d and the prepared colour s; d itself for a mode that draws nothing.
inline std::uint32_t OracleFlatPixel(int mode, int p, bool is32, std::uint32_t d, std::uint32_t s) {
    if (!OracleFlatDraws(mode, p)) return d;
    if (mode == 0 || (mode == 1 && p == 255)) return is32 ? s : (s & 0xFFFFu);
    int dc[3], sc[3], out[3];
    for (int i = 0; i < 3; ++i) {
        dc[i] = ChannelOf(d, i, is32);
        sc[i] = ChannelOf(s, i, is32);
    }
    if (mode == 2 || mode == 3) {
        int x[3];
        for (int i = 0; i < 3; ++i) x[i] = static_cast<int>(FloorDiv(std::int64_t{p} * sc[i], 255));
        int carry = 0;
        if (mode == 2) OracleAddChannels(x, dc, is32, out, &carry);
        else OracleSubChannels(dc, x, is32, out);
        return PixelOf(out, static_cast<std::uint32_t>(carry) << 24, is32);
    }
    for (int i = 0; i < 3; ++i) {
        const int width = is32 ? 8 : (i == 1 ? 6 : 5);
        const int top = (1 << width) - 1;
        const int product = (dc[i] * sc[i]) >> width;
        int target = sc[i];
        if (mode == 10) target = top - sc[i];
        if (mode == 11) target = product;
        if (mode == 4) out[i] = product;
        else if (is32) out[i] = static_cast<int>(FloorDiv(std::int64_t{dc[i]} * 256 + std::int64_t{target - dc[i]} * p, 256));
        else out[i] = static_cast<int>(dc[i] + TruncDiv(std::int64_t{target - dc[i]} * p, 255));
    }
    return PixelOf(out, d, is32);
}

// The destination's draw area, kept inside it; false when empty or unordered.
inline bool OracleShapeArea(const MEMIMG* dest, std::int64_t* l, std::int64_t* t, std::int64_t* r, std::int64_t* b) {
    const Win32::RECT a = MemImgDrawArea;
    if (a.left > a.right || a.top > a.bottom) return false;
    *l = std::clamp<std::int64_t>(a.left, 0, dest->width);
    *r = std::clamp<std::int64_t>(a.right, 0, dest->width);
    *t = std::clamp<std::int64_t>(a.top, 0, dest->height);
    *b = std::clamp<std::int64_t>(a.bottom, 0, dest->height);
    return *l < *r && *t < *b;
}

// Processes pixel (x, y) of dest once with the draw state's mode, parameter and bright.
inline void OracleFlatPlot(MEMIMG* dest, std::int64_t x, std::int64_t y, std::uint32_t colour) {
    const MemImgBase& b = *dest->base;
    const bool is32 = b.pixelType == 1;
    const int p = std::clamp(MemImgBlendParam, 0, 255);
    const int stride = b.hasAlpha == 1 ? 4 : is32 ? 4 : 2;
    std::uint8_t* at = dest->pixels + y * b.pitch + x * stride;
    const std::uint32_t d = Read(at, is32 ? 4 : 2);
    Write(at, is32 ? 4 : 2, OracleFlatPixel(MemImgBlendMode, p, is32, d, OracleFlatColour(colour, is32, MemImgDrawBright)));
}

inline void OracleMemImgFillBox(MEMIMG* dest, const Win32::RECT* rect, std::uint32_t colour) {
    const MemImgBase& b = *dest->base;
    if (b.hasPalette == 1 || b.hasAlpha == 1 || (b.pixelType != 0 && b.pixelType != 1)) return;
    std::int64_t l, t, r, btm;
    if (!OracleShapeArea(dest, &l, &t, &r, &btm)) return;
    std::int64_t x0 = 0, y0 = 0, x1 = dest->width, y1 = dest->height;
    if (rect != nullptr) {
        x0 = std::min(rect->left, rect->right);
        x1 = std::max(rect->left, rect->right);
        y0 = std::min(rect->top, rect->bottom);
        y1 = std::max(rect->top, rect->bottom);
    }
    for (std::int64_t y = std::max(y0, t); y < std::min(y1, btm); ++y) {
        for (std::int64_t x = std::max(x0, l); x < std::min(x1, r); ++x) OracleFlatPlot(dest, x, y, colour);
    }
}

}  // namespace RaZod::MemImgOracle
