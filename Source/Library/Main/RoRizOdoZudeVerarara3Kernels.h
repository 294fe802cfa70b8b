// The flat-colour pixel kernels as templates (one per blend mode and pixel type) and the SIMD run kernels that
// draw a run of one prepared colour along a row.
//
// The caller settles a MemImgFlatColour with MemImgMakeFlatColour (RoRizOdoZudeVerarara3.h) and picks the kernel
// with MemImgChooseFlatKernel; MemImgFlatApply<Px, K> then gives the new pixel for a destination pixel, and
// MemImgFlatRunPixels<Px, K> processes a run of contiguous pixels, handing a prefix to the SIMD kernel of the
// path in use where one exists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/RoDizOduBlitSkeleton.h"
#include "Library/Main/RoDizOduPacked.h"
#include "Library/Main/RoRizOdoZudeVerarara3.h"

namespace RaZod {

// New pixel from the destination pixel d. 32-bit weights divide by 256 and floor; 16-bit ones divide by 255
// through the signed table and truncate toward zero.
template <class Px, MemImgFlatKernel K>
inline std::uint32_t MemImgFlatApply(const MemImgFlatColour& c, std::uint32_t d) {
    constexpr bool Is32 = Px::DstBytes == 4;
    if constexpr (K == MemImgFlatKernel::Copy) {
        return c.colour;
    } else if constexpr (K == MemImgFlatKernel::Add) {
        return Is32 ? MemImgPackedAdd32(c.packed, d) : MemImgPackedAdd16(c.packed, d & 0xFFFFu);
    } else if constexpr (K == MemImgFlatKernel::Subtract) {
        return Is32 ? MemImgPackedSub32(d, c.packed) : MemImgPackedSub16(d & 0xFFFFu, c.packed);
    } else {
        int out[3];
        for (int i = 0; i < 3; ++i) {
            const int dc = Px::Channel(d, i);
            constexpr int Shift8 = 8;
            const int width = Is32 ? 8 : (i == 1 ? 6 : 5);
            int target = 0;
            if constexpr (K == MemImgFlatKernel::Alpha || K == MemImgFlatKernel::Invert) {
                target = Px::Channel(c.lerpTarget, i);
            } else {
                target = (dc * c.channel[i]) >> width;  // Multiply and MultiplyAlpha
            }
            if constexpr (K == MemImgFlatKernel::Multiply) {
                out[i] = target;
            } else if constexpr (Is32) {
                out[i] = (dc * 256 + (target - dc) * c.param) >> Shift8;
            } else {
                out[i] = dc + c.signedRow[target - dc];
            }
        }
        return Px::Build(out[0], out[1], out[2], d);
    }
}

// Draws n pixels of a run; the returned count were drawn (a prefix, possibly none).
using MemImgFlatRunKernel = int (*)(std::uint8_t* dst, int n, const MemImgFlatColour& c);

// SIMD run kernels of 32-bit pixels, one per kernel (index = MemImgFlatKernel value); null where none.
struct MemImgFlatKernels {
    MemImgFlatRunKernel run32[8];
};

const MemImgFlatKernels& MemImgActiveFlatKernels();
const MemImgFlatKernels& MemImgSse2FlatKernels();
const MemImgFlatKernels& MemImgAvx2FlatKernels();

// Processes n contiguous pixels from dst on.
template <class Px, MemImgFlatKernel K>
inline void MemImgFlatRunPixels(std::uint8_t* dst, int n, const MemImgFlatColour& c) {
    int i = 0;
    if constexpr (Px::DstBytes == 4) {
        const MemImgFlatRunKernel kernel = MemImgActiveFlatKernels().run32[static_cast<int>(K)];
        if (kernel != nullptr) {
            i = kernel(dst, n, c);
            dst += static_cast<std::ptrdiff_t>(i) * 4;
        }
    }
    for (; i < n; ++i, dst += Px::DstBytes) Px::Store(dst, MemImgFlatApply<Px, K>(c, Px::LoadDst(dst)));
}

}  // namespace RaZod
