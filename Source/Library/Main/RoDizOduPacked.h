// Packed saturating addition and subtraction of whole 32-bit and R5G6B5 pixels, as blend modes 2 and 3 draw them.
//
// Pure functions of two pixel values; nothing to set up. The other operand (s for the addition, t for the
// subtraction) is built by the caller in the pixel's own layout from channels that fit their widths; a 16-bit pixel
// is passed zero-extended. The results are the renderer's look, not an exact per-channel clamp: green and red are
// combined at half precision and take their lowest bit from the channel below, and byte 3 of a 32-bit pixel becomes
// the red carry (addition) or 0 (subtraction). Every step is a lane-wise 32-bit operation, so the same expressions
// run unchanged on vectors of 32-bit lanes.
#pragma once

#include <cstdint>

namespace RaZod {

// min(255, b) for blue; green and red added without their lowest bits, which then take the OR of both lowest bits
// and the carry of the channel below; byte 3 is 1 when red saturates, else 0.
constexpr std::uint32_t MemImgPackedAdd32(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t t = (s & 0xFEFEFFu) + (d & 0xFEFEFFu);
    const std::uint32_t k = t & 0x1010100u;
    return (k - (k >> 8)) | t | ((s | d) & 0x10100u);
}

// The same on R5G6B5 fields; a saturated green reads 62 or 63, the red carry is dropped.
constexpr std::uint32_t MemImgPackedAdd16(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t t = (s & 0xF7DEF7DFu) + (d & 0xF7DEF7DFu);
    const std::uint32_t k = t & 0x8210820u;
    return ((k - (k >> 5)) | t | ((s | d) & 0x8210820u)) & 0xFFFFu;
}

// Blue floored at 0 exactly; green and red subtracted on their upper seven bits, floored at 0, with the lowest bit
// set when the channel below did not borrow; byte 3 becomes 0.
constexpr std::uint32_t MemImgPackedSub32(std::uint32_t d, std::uint32_t t) {
    const std::uint32_t q = (d | 0x1010100u) - (t & 0xFEFEFEFFu);
    const std::uint32_t k = q & 0x1010100u;
    return (k - (k >> 8)) & q;
}

// The same on R5G6B5 fields: green on its upper five bits (its lowest bit always 0), red on its upper four bits
// with the lowest bit set when green did not borrow.
constexpr std::uint32_t MemImgPackedSub16(std::uint32_t d, std::uint32_t t) {
    const std::uint32_t q = (d | 0x8210820u) - (t & 0xF7DEF7DFu);
    const std::uint32_t k = q & 0x8210820u;
    return ((k - (k >> 5)) & q) & 0xFFFFu;
}

}  // namespace RaZod
