// The SIMD row-pair kernels of the 4:2:0 YUV to XRGB conversion, chosen by the runtime's SIMD path.
#pragma once

#include <cstdint>

namespace RaZod {

// Converts the first blocks 2 x 2 blocks (or a multiple of the kernel's width below it) of two luma rows and
// their interleaved chroma row (U in even bytes, V in odd bytes) into two X8R8G8B8 rows, by the image layer's
// 14-bit BT.601 tables' arithmetic, so that every byte equals the plain conversion's. Returns the blocks done;
// the caller converts the rest.
using YuvRowPairKernel = int (*)(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* uv,
                                 std::uint8_t* out0, std::uint8_t* out1, int blocks);

// The kernel of the SIMD path in use (GetMemImgSimdPath), or null on the portable path.
YuvRowPairKernel Movie_YuvRowPairKernel();

}  // namespace RaZod
