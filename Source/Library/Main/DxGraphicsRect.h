// Rectangle clipping of the graphics front end: ClampRectIntoRect (defined with the draw settings).
//
// Rectangles are left, top, right, bottom with right and bottom exclusive. Callers need nothing set up first;
// the function only reads the bounds and rewrites the rectangle it is given.
#pragma once

#include "Platform/Win32/user/User32.h"

namespace RaZod {

// Clips *rect in place into *bound: right and bottom are first raised to left and top where smaller, then
// bottom, top, right and left (in that order) are each moved into the bound's span. A rectangle wholly outside
// ends with zero width or height on the nearest edge of the bound. Always returns 0.
int ClampRectIntoRect(Win32::RECT* rect, const Win32::RECT* bound);

}  // namespace RaZod
