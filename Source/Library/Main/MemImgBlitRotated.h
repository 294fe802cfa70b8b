// The rotated memory-image blit: MemImgBlitRotated draws a whole source turned about its centre, scaled along its
// own axes and optionally mirrored.
//
// Before drawing, BuildMemImgBlendTables must have run (and BuildMemImgBlendRampTable where blend images are
// used), and the draw state (SetMemImgDrawArea, SetMemImgBlendMode, SetMemImgDrawBright) set for the draw, as for
// MemImgBlit. The blit reads the draw state and the tables, writes destination pixels and keeps nothing between
// calls that anyone reads. Two rotated draws must not run at the same time on one thread's scratch tables.
#pragma once

#include "Library/Main/RoDizOdu.h"

namespace RaZod {

// Tallest source the rotated walk reads (the 14.18 coordinates span 8192 rows).
constexpr int MemImgRotatedMaxRows = 8192;

// Draws src onto dst so that its pixel (w >> 1, h >> 1) lands on (x, y), turned clockwise by angle (radians),
// scaled by scaleX and scaleY along the source's own axes (a negative scale mirrors that axis), with the current
// blend mode, draw bright and MemImgDrawArea. transFlag asks for transparency (when the source's trans colour is
// in use). turnX / turnY mirror left-right / top-bottom; a mirrored draw is handed to MemImgBlitQuad. blendImage,
// one byte per pixel and at least the source's size, weighs each pixel by its byte at the texel shown, or is null.
// Refused draws leave dst untouched and report nothing: different pixel types, a palette or alpha destination, a
// one-channel type, a source taller than 8192 rows, a scale or position whose steps leave the int range, an empty
// clipped rectangle, a blend mode that draws nothing.
void MemImgBlitRotated(MEMIMG* dst, const MEMIMG* src, int x, int y, float angle, float scaleX, float scaleY,
                       int transFlag, int turnX, int turnY, const MEMIMG* blendImage);

}  // namespace RaZod
