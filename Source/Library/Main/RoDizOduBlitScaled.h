// The stretched memory-image blit: MemImgBlitScaled draws a whole source into a rectangle, mirrored on an axis whose
// edges are given in reverse order.
//
// Before drawing, BuildMemImgBlendTables must have run (and BuildMemImgBlendRampTable where blend images are
// used), and the draw state (SetMemImgDrawArea, SetMemImgBlendMode, SetMemImgDrawBright) set for the draw, as for
// MemImgBlit. The blit reads the draw state and the tables, writes destination pixels and keeps nothing between calls.
#pragma once

#include "Library/Main/RoDizOdu.h"
#include "Platform/Win32/user/User32.h"

namespace RaZod {

// Draws source stretched or shrunk onto the columns from the smaller to the larger of rect's left and right (the
// larger not included) and likewise the rows, point-sampled: destination column x0 + j shows source column
// ⌊j·65536/S⌋ with S = ⌊w·65536/source width⌋ (counted from the right when left > right), rows alike. An unmirrored
// rectangle of the source's size is drawn by MemImgBlit. Clipped to MemImgDrawArea and to dest; the blend image is
// read at the source coordinates shown. Refused draws (as MemImgBlit's, an empty rectangle, an empty source) leave
// dest untouched and report nothing; rect itself is not changed.
void MemImgBlitScaled(MEMIMG* dest, const MEMIMG* source, const Win32::RECT* rect, int transFlag, const MEMIMG* blend);

}  // namespace RaZod
