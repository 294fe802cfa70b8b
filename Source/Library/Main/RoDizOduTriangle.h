// Triangles and four-corner images drawn into memory images: MemImgFillTriangle and MemImgBlitQuad.
//
// Before drawing, BuildMemImgBlendTables must have run (and BuildMemImgBlendRampTable where blend images are
// used), and the draw state (SetMemImgDrawArea, SetMemImgBlendMode, SetMemImgDrawBright) set for the draw; it
// must not change during a call. Both functions write destination pixels only, keep nothing between calls and
// report nothing: a triangle that cannot or need not be drawn is not drawn.
#pragma once

#include <cstdint>

#include "Library/Main/RoDizOdu.h"
#include "Platform/Win32/user/User32.h"

namespace RaZod {

// One corner: destination pixel (x, y) and the source texel (u, v) mapped onto it.
struct MemImgTriangleVertex {
    std::int32_t x;
    std::int32_t y;
    std::int32_t u;
    std::int32_t v;
};

// Corners and texels must lie within -8192..8191 and no two corners (or texels) more than 8191 apart.
constexpr std::int32_t MemImgTriangleMin = -8192;
constexpr std::int32_t MemImgTriangleMax = 8191;
constexpr std::int32_t MemImgTriangleMaxSpan = 8191;
// Largest source width and height a textured triangle reads.
constexpr std::int32_t MemImgTriangleMaxSource = 8192;

// Draws the triangle of the three vertices into dest, clipped to MemImgDrawArea (itself kept inside dest), by
// MemImgBlendMode and MemImgBlendParam. With a source, the source is mapped through the vertices' texels; texels
// outside the source are not drawn. transFlag non-zero skips transparent texels (when the source has its trans
// colour in use); blend, when not null, weighs each pixel by MemImgBlendRampTable of its byte at the texel.
// Refused, drawing nothing: source and dest of different pixel types, a dest with palette or alpha, collinear
// corners, corners or texels beyond the limits above, a source beyond 8192 pixels, a blend image smaller than
// the source, blend modes other than 0 to 4, 10 and 11. Without a source the triangle is filled with colour in
// the destination's layout (16-bit: only its low 16 bits count), scaled by the draw bright; the trans flag and the
// blend image then play no part.
void MemImgFillTriangle(MEMIMG* dest, const MEMIMG* source, const MemImgTriangleVertex* vertices, int transFlag,
                        const MEMIMG* blend, std::uint32_t colour);

// Draws the whole source through four corner points, in the order top-left, top-right, bottom-left,
// bottom-right of the source, as two textured triangles sharing the top-right to bottom-left diagonal. Returns
// at once when the points' box, widened by 2 to the left and top and 4 to the right and bottom, misses the
// draw area.
void MemImgBlitQuad(MEMIMG* dest, const MEMIMG* source, const Win32::POINT* points, int transFlag,
                    const MEMIMG* blend);

}  // namespace RaZod
