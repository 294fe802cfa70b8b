// The shared skeleton of the triangle loops: per-triangle set-up, the row walk with its edges and clipping, the
// texel addressing of textured spans, and the SIMD span kernels chosen from the CPU.
//
// RoDizOduTriangle.cpp fills a MemImgTriangleSetup (the MemImgBlitSetup part as the 1:1 blit does, then edges,
// gradients, pointers and the draw area) and runs MemImgDispatchVariants<MemImgTriangleRows, Rule>. A new
// textured mode needs only its Rule (see RoDizOduBlitSkeleton.h); a flat loop calls MemImgTriangleWalk with a
// span function of its own. All wrap-around (edges, texel coordinates) is unsigned 32-bit arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Library/Main/RoDizOduBlitModes.h"
#include "Library/Main/RoDizOduBlitSkeleton.h"

namespace RaZod {

// The integer part of a 14.18 value, truncated toward zero (also for negative values).
inline std::int32_t MemImgTrunc18(std::uint32_t a) { return static_cast<std::int32_t>(a) / 262144; }

// One edge segment: start position (14.18), rows it spans and its advance per row.
struct MemImgTriangleEdge {
    std::uint32_t startX = 0;
    std::uint32_t startY = 0;
    std::int32_t rows = 0;
    std::uint32_t step = 0;
};

struct MemImgTriangleSetup : MemImgBlitSetup {
    std::uint8_t* dstPixels = nullptr;
    std::ptrdiff_t dstPitch = 0;
    const std::uint8_t* srcPixels = nullptr;
    std::ptrdiff_t srcPitch = 0;
    const std::uint8_t* blendPixels = nullptr;
    std::ptrdiff_t blendPitch = 0;
    std::uint32_t texW = 0, texH = 0;  // source width and height in 14.18
    std::uint32_t dudx = 0, dudy = 0, dvdx = 0, dvdy = 0;
    std::int32_t ox = 0, oy = 0;  // the pixel whose texel is (ou, ov)
    std::uint32_t ou = 0, ov = 0;
    MemImgTriangleEdge left[2], right[2];  // slot 1 is a side's last (or only) segment
    int leftSlot = 1, rightSlot = 1;       // the slot each side starts in
    std::int32_t areaLeft = 0, areaTop = 0, areaRight = 0, areaBottom = 0;
    bool offsetsFit32 = false;  // every texel's byte offset in the source fits in an int32 (SIMD gathers)
};

// Walks the triangle's rows from its top row, stepping both edges and switching to their second segments, and
// calls span(x, y, n) for each row part inside the draw area: n >= 1 pixels from column x on row y.
template <class Span>
inline void MemImgTriangleWalk(const MemImgTriangleSetup& st, Span&& span) {
    int leftSlot = st.leftSlot, rightSlot = st.rightSlot;
    std::uint32_t xl = st.left[leftSlot].startX, xr = st.right[rightSlot].startX;
    std::uint32_t leftStep = st.left[leftSlot].step, rightStep = st.right[rightSlot].step;
    std::int32_t leftRows = st.left[leftSlot].rows, rightRows = st.right[rightSlot].rows;
    std::int32_t y = MemImgTrunc18(st.left[leftSlot].startY);
    std::int32_t x = MemImgTrunc18(xl);
    std::int32_t count = MemImgTrunc18(xr) - x;
    for (;;) {
        const std::uint32_t rowLeft = xl;
        if (x < st.areaLeft) {
            count -= st.areaLeft - x;
            x = st.areaLeft;
        }
        count += 1;
        if (st.areaTop <= y && y < st.areaBottom && x < st.areaRight && count > 0) {
            const std::int32_t room = st.areaRight - x;
            span(x, y, count < room ? count : room);
        }
        xr += rightStep;
        xl = rowLeft + leftStep;
        x = MemImgTrunc18(xl);
        count = MemImgTrunc18(xr) - x;
        ++y;
        --leftRows;
        --rightRows;
        if (leftRows == 0) {
            if (leftSlot == 1) return;
            leftSlot = 1;
            leftStep = st.left[1].step;
            xl = st.left[1].startX;
            x = MemImgTrunc18(xl);
            y = MemImgTrunc18(st.left[1].startY);
            leftRows = st.left[1].rows;
            count = MemImgTrunc18(xr) - x;
        }
        if (rightRows == 0) {
            if (rightSlot == 1) return;
            rightSlot = 1;
            rightStep = st.right[1].step;
            xr = st.right[1].startX;
            rightRows = st.right[1].rows;
            count = MemImgTrunc18(xr) - x;
        }
    }
}

// Textured triangles in mode 4 draw a source pixel of alpha 0 with the trans flag on as well (it turns the
// destination pixel black) where the blits leave it alone.
struct MemImgTriangleMode4Rule : MemImgMode4Rule {
    static constexpr bool SkipsAlphaZero = false;
};

// ---- SIMD span kernels ----

// Draws the first pixels of a textured span whose first texel coordinate is (u, v) and returns how many it drew
// (a multiple of its width, maybe none); the loop draws the rest one by one.
using MemImgTriangleSpanKernel = int (*)(std::uint8_t* dst, std::uint32_t u, std::uint32_t v, int n,
                                         const MemImgTriangleSetup& setup);

// Draws the first pixels of a flat span from the prepared colour c and returns how many it drew.
using MemImgFlatSpanKernel = int (*)(std::uint8_t* dst, int n, std::uint32_t c, const MemImgTriangleSetup& setup);

// Exact kernels for 32-bit spans with bright off and no blend image. A null member means none on this path.
struct MemImgTriangleKernels {
    MemImgTriangleSpanKernel copy32;           // direct source, copy
    MemImgTriangleSpanKernel copyTrans32;      // direct source, copy, trans colour skipped
    MemImgTriangleSpanKernel alphaTransOn32;   // source with alpha: a = 0 skipped, a = 255 copied whole
    MemImgTriangleSpanKernel alphaTransOff32;  // source with alpha, weight a for every pixel
    MemImgTriangleSpanKernel weight32;         // direct source, weight param
    MemImgTriangleSpanKernel weightTrans32;    // direct source, weight param, trans colour skipped
    // Flat spans of one prepared colour (32-bit destination).
    MemImgFlatSpanKernel flatBlend32;  // d + ⌊(c − d)·p / 256⌋ per channel, byte 3 kept (modes 1 and 10)
    MemImgFlatSpanKernel flatAdd32;    // packed saturating addition of c (mode 2)
    MemImgFlatSpanKernel flatSub32;    // packed saturating subtraction of c (mode 3)
    MemImgFlatSpanKernel flatMul32;    // ⌊c·d / 256⌋ per channel, byte 3 kept (mode 4)
    MemImgFlatSpanKernel flatMulBlend32;  // toward ⌊c·d / 256⌋ by p, byte 3 kept (mode 11)
    // Direct source, modes 2, 3, 10, 4 and 11, each without and with the trans colour skipped.
    MemImgTriangleSpanKernel add32, addTrans32;
    MemImgTriangleSpanKernel sub32, subTrans32;
    MemImgTriangleSpanKernel invert32, invertTrans32;
    MemImgTriangleSpanKernel mul32, mulTrans32;
    MemImgTriangleSpanKernel mulBlend32, mulBlendTrans32;
};

// The kernels of the SIMD path in use (GetMemImgSimdPath).
const MemImgTriangleKernels& MemImgActiveTriangleKernels();
const MemImgTriangleKernels& MemImgSse2TriangleKernels();
const MemImgTriangleKernels& MemImgAvx2TriangleKernels();

template <class Rule, class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans>
inline MemImgTriangleSpanKernel MemImgTriangleKernelFor(const MemImgTriangleSetup& st) {
    if constexpr (Px::DstBytes != 4 || Blend || Bright || K == MemImgSourceKind::Palette) {
        return nullptr;
    } else {
        if (!st.offsetsFit32) return nullptr;
        const MemImgTriangleKernels& k = MemImgActiveTriangleKernels();
        if constexpr (std::is_same_v<Rule, MemImgMode0Rule>) {
            if constexpr (K == MemImgSourceKind::Direct) return Trans ? k.copyTrans32 : k.copy32;
            else return Trans ? k.alphaTransOn32 : k.alphaTransOff32;
        } else if constexpr (K != MemImgSourceKind::Direct) {
            return nullptr;
        } else if constexpr (std::is_same_v<Rule, MemImgMode1Rule>) {
            return Trans ? k.weightTrans32 : k.weight32;
        } else if constexpr (std::is_same_v<Rule, MemImgMode2Rule>) {
            return Trans ? k.addTrans32 : k.add32;
        } else if constexpr (std::is_same_v<Rule, MemImgMode3Rule>) {
            return Trans ? k.subTrans32 : k.sub32;
        } else if constexpr (std::is_same_v<Rule, MemImgMode10Rule>) {
            return Trans ? k.invertTrans32 : k.invert32;
        } else if constexpr (std::is_same_v<Rule, MemImgTriangleMode4Rule>) {
            return Trans ? k.mulTrans32 : k.mul32;
        } else if constexpr (std::is_same_v<Rule, MemImgMode11Rule>) {
            return Trans ? k.mulBlendTrans32 : k.mulBlend32;
        } else {
            return nullptr;
        }
    }
}

// ---- flat triangles ----

// Fills the triangle of st (its edges, draw area, destination pointer and pitch, param and table rows filled)
// with colour c by blend mode; pixel types other than 0 and 1 and modes without rules draw nothing.
void MemImgFillFlatTriangle(const MemImgTriangleSetup& st, int pixelType, std::uint32_t mode, std::uint32_t c);

// ---- the textured loop ----

// The texel coordinate (14.18) of pixel (x, y): exact at (ox, oy), advancing by the gradients.
inline void MemImgTriangleTexelAt(const MemImgTriangleSetup& st, std::int32_t x, std::int32_t y, std::uint32_t* u,
                                  std::uint32_t* v) {
    const auto dx = static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(st.ox);
    const auto dy = static_cast<std::uint32_t>(y) - static_cast<std::uint32_t>(st.oy);
    *u = dx * st.dudx + dy * st.dudy + st.ou;
    *v = dx * st.dvdx + dy * st.dvdy + st.ov;
}

template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans, class Rule>
struct MemImgTriangleRows {
    static void Run(const MemImgTriangleSetup& st) {
        const MemImgTriangleSpanKernel kernel = MemImgTriangleKernelFor<Rule, Px, K, Blend, Bright, Trans>(st);
        MemImgTriangleWalk(st, [&](std::int32_t x, std::int32_t y, std::int32_t n) {
            std::uint32_t u, v;
            MemImgTriangleTexelAt(st, x, y, &u, &v);
            std::uint8_t* d = st.dstPixels + y * st.dstPitch + static_cast<std::ptrdiff_t>(x) * Px::DstBytes;
            std::int32_t i = 0;
            if (kernel != nullptr) {
                i = kernel(d, u, v, n, st);
                d += static_cast<std::ptrdiff_t>(i) * Px::DstBytes;
                u += static_cast<std::uint32_t>(i) * st.dudx;
                v += static_cast<std::uint32_t>(i) * st.dvdx;
            }
            for (; i < n; ++i, d += Px::DstBytes, u += st.dudx, v += st.dvdx) {
                if (u >= st.texW || v >= st.texH) continue;
                const std::ptrdiff_t iu = u >> 18, iv = v >> 18;
                const std::uint8_t* s = st.srcPixels + iv * st.srcPitch + iu * st.srcBytes;
                const std::uint8_t* b = nullptr;
                if constexpr (Blend) b = st.blendPixels + iv * st.blendPitch + iu;
                MemImgDrawPixel<Px, K, Blend, Bright, Trans, Rule>(st, d, s, b);
            }
        });
    }
};

}  // namespace RaZod
