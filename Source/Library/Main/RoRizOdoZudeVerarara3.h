// Boxes, lines, circles and ovals of one colour drawn into memory images, and the flat-colour pixel kernels
// (one per blend mode and pixel type) that they share.
//
// Before drawing, BuildMemImgBlendTables must have run and the draw state (SetMemImgDrawArea,
// SetMemImgBlendMode, SetMemImgDrawBright) be set for the draw; it must not change during a call. The colour is a
// pixel value of the destination's type (16-bit destinations use its low 16 bits). Every function writes only
// destination pixels inside MemImgDrawArea (itself kept inside the destination), keeps nothing between calls and
// reports nothing. Palette destinations are never drawn on; the box also leaves alpha destinations alone.
#pragma once

#include <cstdint>

#include "Library/Main/RoDizOdu.h"
#include "Platform/Win32/user/User32.h"

namespace RaZod {

// One entry of a line list; records follow each other without gaps. param is not read.
struct MemImgLineRecord {
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t x2;
    std::int32_t y2;
    std::uint32_t colour;
    std::int32_t param;
};

// Fills rect (its corners in any order; null for the whole image) clipped to the draw area.
void MemImgFillBox(MEMIMG* dest, const Win32::RECT* rect, std::uint32_t colour);

// The line from (x1, y1) toward (x2, y2); the end point itself is not drawn.
void MemImgLine(MEMIMG* dest, int x1, int y1, int x2, int y2, std::uint32_t colour);

// MemImgLine for each of the first count records, in order; count 0 or below draws nothing.
void MemImgLineList(MEMIMG* dest, const MemImgLineRecord* records, int count);

// A circle of radius r around (x, y), filled when fill is non-zero. evenWidth 1 draws the right half one column
// further left, evenHeight 1 the lower half one row higher. A filled circle blends each of its pixels once.
void MemImgCircle(MEMIMG* dest, int x, int y, int r, std::uint32_t colour, int fill, int evenWidth, int evenHeight);

// An axis-aligned oval with radii |rx| and |ry| (either 0 draws nothing); the rest as MemImgCircle.
void MemImgOval(MEMIMG* dest, int x, int y, int rx, int ry, std::uint32_t colour, int fill, int evenWidth,
                int evenHeight);

// ---- the flat-colour kernels, for draws that blend one colour per pixel ----

// The colour after the draw bright (each channel c·b >> 8 unless the bright is 0xFFFFFF); byte 3 of a 32-bit
// colour is kept, a 16-bit colour is cut to its low 16 bits.
std::uint32_t MemImgPrepareFlatColour(std::uint32_t colour, int pixelType, std::uint32_t bright);

// Everything a kernel reads, settled once per draw by MemImgMakeFlatColour.
struct MemImgFlatColour {
    std::uint32_t colour = 0;      // prepared
    std::uint32_t lerpTarget = 0;  // the colour blended toward: the complement for mode 10, else the colour
    std::uint32_t packed = 0;      // modes 2 and 3: the channels scaled by p, packed in the pixel's layout
    int channel[3] = {};           // prepared channels blue, green, red
    int param = 0;
    const std::int32_t* signedRow = nullptr;  // MemImgSignedMulTable[param] at its centre
};

// The kernel a draw runs: the mode's own kernel, or Nothing for modes that draw nothing (mode 1 and modes 2 and 3
// at p = 0, unknown modes). Mode 1 at p = 255 is the copy.
enum class MemImgFlatKernel { Nothing, Copy, Alpha, Add, Subtract, Multiply, Invert, MultiplyAlpha };

MemImgFlatKernel MemImgChooseFlatKernel(int mode, int param);

// Prepares colour for a destination of pixelType (0 or 1) under the current draw bright, for kernel.
MemImgFlatColour MemImgMakeFlatColour(std::uint32_t colour, int pixelType, int param, MemImgFlatKernel kernel);

// The new pixel d becomes under kernel k (k not Nothing).
std::uint32_t MemImgFlatPixel(MemImgFlatKernel k, int pixelType, const MemImgFlatColour& c, std::uint32_t d);

}  // namespace RaZod
