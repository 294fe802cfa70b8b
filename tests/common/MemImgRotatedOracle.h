// The slow reference of the rotated memory-image blit for tests: the set-up worked out again in single precision,
// then each pixel's texel coordinates in closed form and its texel read through the pitch.
//
// Call OracleMemImgBlitRotated with the same images, arguments and draw state as MemImgBlitRotated, on a copy of
// the destination, and compare. Mirrored draws go to OracleMemImgBlitQuad with the corner points.
#pragma once

#include <cmath>
#include <cstdint>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/RoDizOdu.h"
#include "tests/common/MemImgOracle.h"

namespace RaZod::MemImgOracle {

// f truncated toward zero, or false when that leaves the int32 range (NaN included).
inline bool OracleTruncFloat(float f, std::int64_t* out) {
    if (std::isnan(f)) return false;
    const double t = std::trunc(static_cast<double>(f));
    if (t < -2147483648.0 || t > 2147483647.0) return false;
    *out = static_cast<std::int64_t>(t);
    return true;
}

// The corner points of a rotated draw (14.18, wrapped), in the order top-left, bottom-left, bottom-right,
// top-right of the source; false when a value leaves the int range.
inline bool OracleRotatedCorners(const MEMIMG* src, int x, int y, float angle, float scaleX, float scaleY,
                                 std::int64_t cx[4], std::int64_t cy[4]) {
    float s = 0, c = 0;
    SinCosFloat(angle, &s, &c);
    std::int64_t sf, cf;
    if (!OracleTruncFloat(s * 262144.0f, &sf) || !OracleTruncFloat(c * 262144.0f, &cf)) return false;
    const float hw = static_cast<float>(static_cast<std::uint32_t>(src->width)) * scaleX * 0.5f;
    const float hh = static_cast<float>(static_cast<std::uint32_t>(src->height)) * scaleY * 0.5f;
    const float A = static_cast<float>(cf) * hw, B = static_cast<float>(sf) * hh;
    const float C = static_cast<float>(sf) * hw, D = static_cast<float>(cf) * hh;
    std::int64_t amb, apb, dpc, dmc, cmd;
    if (!OracleTruncFloat(A - B, &amb) || !OracleTruncFloat(A + B, &apb) || !OracleTruncFloat(D + C, &dpc) ||
        !OracleTruncFloat(D - C, &dmc) || !OracleTruncFloat(C - D, &cmd)) {
        return false;
    }
    const std::int64_t X = std::int64_t{x} * 262144, Y = std::int64_t{y} * 262144;
    cx[0] = Wrap32(X - amb), cy[0] = Wrap32(Y - dpc);
    cx[1] = Wrap32(X - apb), cy[1] = Wrap32(Y + dmc);
    cx[2] = Wrap32(X + amb), cy[2] = Wrap32(Y + dpc);
    cx[3] = Wrap32(X + apb), cy[3] = Wrap32(Y + cmd);
    return true;
}

// The rule a rotated draw uses for the draw state, or -1 when nothing changes.
inline int OracleRotatedMode(int mode, int p) {
    switch (mode) {
        case 0: return 0;
        case 1: return p == 0 ? -1 : p == 255 ? 0 : 1;
        case 2: case 3: case 10: case 11: return p == 0 ? -1 : mode;
        case 4: return 4;
        default: return -1;
    }
}

// What MemImgBlitRotated must leave in dest.
inline void OracleMemImgBlitRotated(MEMIMG* dest, const MEMIMG* src, int x, int y, float angle, float scaleX,
                                    float scaleY, int transFlag, int turnX, int turnY, const MEMIMG* blend) {
    const MemImgBase& db = *dest->base;
    const MemImgBase& sb = *src->base;
    if (sb.pixelType != db.pixelType || db.hasPalette == 1 || db.hasAlpha == 1) return;
    const int trans = sb.useTransColor != 0 ? transFlag : 0;
    std::int64_t cx[4], cy[4];
    if (!OracleRotatedCorners(src, x, y, angle, scaleX, scaleY, cx, cy)) return;
    {
        // The inverse turn must be representable too.
        float s = 0, c = 0;
        std::int64_t t;
        SinCosFloat(-angle, &s, &c);
        if (!OracleTruncFloat(s * 262144.0f, &t) || !OracleTruncFloat(c * 262144.0f, &t)) return;
    }
    if (turnX != 0 || turnY != 0) {
        static constexpr int Orders[3][4] = {{2, 1, 3, 0}, {3, 0, 2, 1}, {1, 2, 0, 3}};
        const int* order = Orders[turnX != 0 && turnY != 0 ? 0 : turnX != 0 ? 1 : 2];
        Win32::POINT pt[4];
        for (int i = 0; i < 4; ++i) {
            pt[i].x = static_cast<Win32::LONG>(TruncDiv(cx[order[i]], 262144));
            pt[i].y = static_cast<Win32::LONG>(TruncDiv(cy[order[i]], 262144));
        }
        OracleMemImgBlitQuad(dest, src, pt, trans, blend);
        return;
    }
    if (sb.pixelType != 0 && sb.pixelType != 1) return;
    if (src->height > 8192) return;
    if (blend != nullptr && (blend->width < src->width || blend->height < src->height)) return;
    const int p = std::clamp(MemImgBlendParam, 0, 255);
    const int mode = OracleRotatedMode(MemImgBlendMode, p);
    if (mode < 0) return;

    float sI = 0, cI = 0, s = 0, c = 0;
    SinCosFloat(-angle, &sI, &cI);
    SinCosFloat(angle, &s, &c);
    // A turn whose sine or cosine leaves the range (a NaN angle) draws nothing.
    std::int64_t sn = 0, cn = 0, cf = 0, du = 0, dv = 0;
    if (!OracleTruncFloat(sI * 262144.0f, &sn) || !OracleTruncFloat(cI * 262144.0f, &cn) ||
        !OracleTruncFloat(c * 262144.0f, &cf))
        return;
    if (!OracleTruncFloat(static_cast<float>(cf) / scaleX, &du) || !OracleTruncFloat(static_cast<float>(sn) / scaleY, &dv)) {
        return;
    }

    std::int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (int i = 0; i < 4; ++i) {
        minX = std::min(minX, TruncDiv(cx[i], 262144));
        maxX = std::max(maxX, TruncDiv(cx[i], 262144));
        minY = std::min(minY, TruncDiv(cy[i], 262144));
        maxY = std::max(maxY, TruncDiv(cy[i], 262144));
    }
    const Win32::RECT a = MemImgDrawArea;
    if (a.left > a.right || a.top > a.bottom) return;
    const std::int64_t al = std::max<std::int64_t>(a.left, 0), at = std::max<std::int64_t>(a.top, 0);
    const std::int64_t ar = std::max(al, std::min<std::int64_t>(a.right, dest->width));
    const std::int64_t ab = std::max(at, std::min<std::int64_t>(a.bottom, dest->height));
    const std::int64_t left = std::clamp(minX - 2, al, ar), right = std::clamp(std::max(maxX + 4, minX - 2), al, ar);
    const std::int64_t top = std::clamp(minY - 2, at, ab), bottom = std::clamp(std::max(maxY + 4, minY - 2), at, ab);
    if (left >= right || top >= bottom) return;

    const std::int64_t w = static_cast<std::uint32_t>(src->width), h = static_cast<std::uint32_t>(src->height);
    auto start = [&](std::int64_t row, std::int64_t* u, std::int64_t* v) {
        const std::int64_t dx = Wrap32(left - x), dy = Wrap32(row - y);
        const std::int64_t pu = Wrap32(dx * cn - dy * sn), pv = Wrap32(dy * cn + dx * sn);
        std::int64_t tu, tv;
        if (!OracleTruncFloat(static_cast<float>(pu) / scaleX, &tu) || !OracleTruncFloat(static_cast<float>(pv) / scaleY, &tv)) {
            return false;
        }
        *u = Wrap32(tu + (w / 2) * 262144);
        *v = Wrap32(tv + (h / 2) * 262144);
        return true;
    };
    std::int64_t u0, v0, uB, vB;
    if (!start(top, &u0, &v0) || !start(bottom, &uB, &vB)) return;
    const std::int64_t rows = bottom - top;
    const std::int64_t duRow = TruncDiv(Wrap32(uB - u0), rows), dvRow = TruncDiv(Wrap32(vB - v0), rows);
    const std::int64_t texW = static_cast<std::uint32_t>(w * 262144), texH = static_cast<std::uint32_t>(h * 262144);
    const bool is32 = sb.pixelType == 1;
    const int dBytes = is32 ? 4 : 2;
    const bool brightOn = (MemImgDrawBright & 0xFFFFFFu) != 0xFFFFFFu;
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t col = 0; col < right - left; ++col) {
            const std::uint32_t u = static_cast<std::uint32_t>(u0 + col * du + r * duRow);
            const std::uint32_t v = static_cast<std::uint32_t>(v0 + col * dv + r * dvRow);
            if (u >= texW || v >= texH) continue;
            const std::int64_t iu = u >> 18, iv = v >> 18;
            std::uint8_t* dp = dest->pixels + (top + r) * db.pitch + (left + col) * dBytes;
            const std::uint32_t d = Read(dp, dBytes);
            std::uint32_t out = 0;
            if (mode == 11 && !is32 && sb.hasPalette != 1 && sb.hasAlpha == 1 && blend == nullptr && !brightOn) {
                // Every channel alike: toward ⌊d·s/2^width⌋ by p·a (or p alone for an opaque pixel).
                const std::uint32_t raw = Read(src->pixels + iv * sb.pitch + iu * 4, 4);
                const int av = static_cast<int>((raw >> 16) & 0xFF);
                if (trans != 0 && av == 0) continue;
                Weights wt;
                if (!(trans != 0 && av == 255)) wt.withA = true, wt.a = av;
                int ch[3];
                for (int i = 0; i < 3; ++i) {
                    const int width = i == 1 ? 6 : 5;
                    const int dc = ChannelOf(d, i, false), sc = ChannelOf(raw & 0xFFFF, i, false);
                    ch[i] = OracleChannel(1, p, false, dc, (dc * sc) >> width, wt);
                }
                out = PixelOf(ch, d, false);
            } else if (!OracleTexelPixel(src, iu, iv, trans != 0, blend, mode, p, d, &out)) {
                continue;
            }
            Write(dp, dBytes, out);
        }
    }
}

}  // namespace RaZod::MemImgOracle
