// Flat-colour triangles: the colour scaled once by the draw bright, the parameter cases and one row loop per blend
// mode and pixel type.
#include <cstdint>

#include "Library/Main/RoDizOduTriangleSkeleton.h"

namespace RaZod {

namespace {

// The colour through the three bright rows (rows of 255 leave it as it is). A 16-bit colour counts by its low
// 16 bits; a 32-bit colour keeps its byte 3.
template <class Px>
std::uint32_t ScaledByBright(const MemImgTriangleSetup& st, std::uint32_t c) {
    if constexpr (Px::DstBytes == 2) c &= 0xFFFFu;
    return Px::Build(st.brightRow[0][Px::Channel(c, 0)], st.brightRow[1][Px::Channel(c, 1)],
                     st.brightRow[2][Px::Channel(c, 2)], c);
}

// Every covered pixel: a kernel takes a prefix of each span where the path has one, then pixel(d) per pixel.
template <class Px, class Pixel>
void FlatRows(const MemImgTriangleSetup& st, MemImgFlatSpanKernel kernel, std::uint32_t kernelColour, Pixel pixel) {
    MemImgTriangleWalk(st, [&](std::int32_t x, std::int32_t y, std::int32_t n) {
        std::uint8_t* d = st.dstPixels + y * st.dstPitch + static_cast<std::ptrdiff_t>(x) * Px::DstBytes;
        std::int32_t i = 0;
        // kernel is null for 16-bit destinations and when the active path has none. A kernel
        // returns how many pixels it drew, and the loop finishes the rest with pixel.
        if (kernel != nullptr) {
            i = kernel(d, n, kernelColour, st);
            d += static_cast<std::ptrdiff_t>(i) * Px::DstBytes;
        }
        for (; i < n; ++i, d += Px::DstBytes) Px::Store(d, pixel(Px::LoadDst(d)));
    });
}

template <class Px>
void FillRows(const MemImgTriangleSetup& st, std::uint32_t s) {
    MemImgTriangleWalk(st, [&](std::int32_t x, std::int32_t y, std::int32_t n) {
        std::uint8_t* d = st.dstPixels + y * st.dstPitch + static_cast<std::ptrdiff_t>(x) * Px::DstBytes;
        for (std::int32_t i = 0; i < n; ++i, d += Px::DstBytes) Px::Store(d, s);
    });
}

template <class Px>
void Flat(const MemImgTriangleSetup& st, std::uint32_t mode, std::uint32_t colour) {
    const std::uint32_t s = ScaledByBright<Px>(st, colour);
    const int p = st.param;
    const MemImgTriangleKernels* k = nullptr;
    // Only 32-bit destinations look kernels up, so for 16-bit ones every kernel() below gives
    // nullptr.
    if constexpr (Px::DstBytes == 4) k = &MemImgActiveTriangleKernels();
    // member names the field to read from the active table.
    auto kernel = [k](MemImgFlatSpanKernel MemImgTriangleKernels::*member) {
        return k != nullptr ? k->*member : nullptr;
    };
    switch (mode) {
        // Mode 0 stores the scaled colour over every pixel without reading the destination.
        case 0: FillRows<Px>(st, s); break;
        case 1:
            // A param of 0 leaves the image as it is and a param of 255 is a plain fill, so
            // neither of them runs the blend.
            if (p == 0) return;
            if (p == 255) {
                FillRows<Px>(st, s);
                return;
            }
            FlatRows<Px>(st, kernel(&MemImgTriangleKernels::flatBlend32), s, [&st, s](std::uint32_t d) {
                return MemImgMode1Rule::Plain<Px, false, false>(st, d, s, 0);
            });
            break;
        case 2:
        case 3: {
            if (p == 0) return;
            // The colour prepared for param is computed once, and both the kernel and the
            // per-pixel rule get it.
            const std::uint32_t s2 = MemImgScaledColour<Px, false, false, false>(st, s, 0, 0);
            if (mode == 2) {
                FlatRows<Px>(st, kernel(&MemImgTriangleKernels::flatAdd32), s2,
                             [s2](std::uint32_t d) { return MemImgMode2Rule::Combine<Px>(d, s2); });
            } else {
                FlatRows<Px>(st, kernel(&MemImgTriangleKernels::flatSub32), s2,
                             [s2](std::uint32_t d) { return MemImgMode3Rule::Combine<Px>(d, s2); });
            }
            break;
        }
        // Mode 4 has no param shortcut: the kernel and the rule run for every param.
        case 4:
            FlatRows<Px>(st, kernel(&MemImgTriangleKernels::flatMul32), s, [&st, s](std::uint32_t d) {
                return MemImgMode4Rule::Plain<Px, false, false>(st, d, s, 0);
            });
            break;
        case 10:
            // The blend kernel is given the complement of s as its target, while the per-pixel
            // rule takes s itself.
            FlatRows<Px>(st, kernel(&MemImgTriangleKernels::flatBlend32), MemImgMode10Rule::Complement<Px>(s),
                         [&st, s](std::uint32_t d) { return MemImgMode10Rule::Plain<Px, false, false>(st, d, s, 0); });
            break;
        case 11:
            FlatRows<Px>(st, kernel(&MemImgTriangleKernels::flatMulBlend32), s, [&st, s](std::uint32_t d) {
                return MemImgMode11Rule::Plain<Px, false, false>(st, d, s, 0);
            });
            break;
        // Modes without a case draw nothing.
        default: break;
    }
}

}  // namespace

void MemImgFillFlatTriangle(const MemImgTriangleSetup& st, int pixelType, std::uint32_t mode, std::uint32_t c) {
    // Other pixel types draw nothing.
    if (pixelType == MemImgType_R5G6B5) Flat<MemImgPixel16>(st, mode, c);
    else if (pixelType == MemImgType_X8R8G8B8) Flat<MemImgPixel32>(st, mode, c);
}

}  // namespace RaZod
