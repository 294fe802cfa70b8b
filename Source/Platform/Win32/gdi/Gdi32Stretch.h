// The gdi32 StretchDIBits stand-in: draws a device-independent bitmap scaled (nearest pixel) and, with
// negative widths or heights, mirrored into the bitmap selected in a memory device context.
//
// It accepts the DIB kinds SetDIBitsToDevice accepts (Gdi32Dib.h) and only the SRCCOPY raster operation.
// Destination pixels whose source falls outside the DIB keep what they held. Same threading as Gdi32Dib.h.
#pragma once

#include "Platform/Win32/gdi/Gdi32Dib.h"

namespace Win32 {

constexpr DWORD SRCCOPY = 0x00CC0020u;

// The source rectangle (srcX, srcY, srcWidth, srcHeight) has its origin at the DIB's lower-left corner; a
// negative width or height extends it left or down from its origin and mirrors it. Answers the number of
// destination scan lines, 0 on failure.
int StretchDIBits(HDC dc, int destX, int destY, int destWidth, int destHeight, int srcX, int srcY, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

}  // namespace Win32
