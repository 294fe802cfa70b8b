// The 1:1 memory-image blit: MemImgBlit, and the choice of the exact SIMD row kernels it may use.
//
// Before drawing, BuildMemImgBlendTables must have run (and BuildMemImgBlendRampTable where blend images are
// used), and the draw state (SetMemImgDrawArea, SetMemImgBlendMode, SetMemImgDrawBright) set for the draw. The
// blit reads the draw state and the tables, writes destination pixels and keeps nothing between calls.
#pragma once

#include "Library/Main/RoDizOdu.h"

namespace RaZod {

// Draws source at (x, y) of dest, clipped to MemImgDrawArea and to dest, by MemImgBlendMode and
// MemImgBlendParam. transFlag non-zero skips transparent pixels (when the source has its trans colour in use).
// blend, when not null, weighs each pixel by MemImgBlendRampTable of its byte at the source pixel's position; a
// blend image smaller than the source draws nothing. Refused draws leave dest untouched and report nothing.
void MemImgBlit(MEMIMG* dest, const MEMIMG* source, int x, int y, int transFlag, const MEMIMG* blend);

enum class MemImgSimdPath { Portable = 0, Sse2 = 1, Avx2 = 2 };

// The path in use: at first use the best the CPU has, or the one that RAZOD_SIMD (portable, sse2, avx2) names.
// It is the runtime's one SIMD choice: the game's data unscrambling takes its AVX2 build when this is Avx2.
MemImgSimdPath GetMemImgSimdPath();
// Uses the named path from now on, or the best below it that the CPU has; returns the path taken.
MemImgSimdPath SetMemImgSimdPath(MemImgSimdPath path);
// Every path is exact: all of them draw the same pixels.
const char* MemImgSimdPathName(MemImgSimdPath path);

}  // namespace RaZod
