// The steps shared by the image and shape drawing calls: the draw-call rectangle and the bracket of subtract
// emulation and mask hooks around a draw.
#pragma once

#include <cstdint>

#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsDrawInternal.h"
#include "Library/Main/DxMask.h"

namespace RaZod {

// A rectangle wholly inside the clip rectangle stays; otherwise each coordinate is clamped into the clip's range.
inline Win32::RECT FitDrawRectToClip(Win32::RECT r) {
    const Win32::RECT& c = DrawSettings.Clip;
    if (r.left >= c.left && r.right <= c.right && r.top >= c.top && r.bottom <= c.bottom && r.left <= r.right &&
        r.top <= r.bottom)
        return r;
    auto clamp = [](Win32::LONG v, Win32::LONG low, Win32::LONG high) { return v < low ? low : v > high ? high : v; };
    return Win32::RECT{clamp(r.left, c.left, c.right), clamp(r.top, c.top, c.bottom), clamp(r.right, c.left, c.right),
                       clamp(r.bottom, c.top, c.bottom)};
}

// The corners of a rectangle put in order.
inline Win32::RECT OrderedRect(int x1, int y1, int x2, int y2) {
    return Win32::RECT{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
}

// Runs draw() directly, or, when emulating subtraction or while masking is effective, between the mask hooks
// (and the emulation's two passes) over the rectangle that makeRect() gives.
template <class MakeRect, class Draw>
int RunDrawCall(bool emulate, MakeRect&& makeRect, Draw&& draw) {
    const bool mask = MaskScreen.Effective != 0;
    if (!emulate && !mask) return draw();
    const Win32::RECT rect = makeRect();
    if (mask) BeginMaskedDrawing(rect);
    int result;
    if (emulate) {
        const int r[4] = {rect.left, rect.top, rect.right, rect.bottom};
        BeginSubtractBlendEmulation(r);
        result = draw();
        EndSubtractBlendEmulation(r);
    } else {
        result = draw();
    }
    if (mask) EndMaskedDrawing(rect);
    return result;
}

// Subtraction is emulated for blend mode 3 on a device without it, when the draw goes to the device.
inline bool NeedsSubtractEmulation(bool onDevice) {
    return onDevice && DrawSettings.BlendMode == 3 && !GraphicsSys.NativeSubtractBlend;
}

// Sets the 2D projection when a Direct3D back end draws and it is not in force.
inline void Ensure2DProjection() {
    if (OnHardwarePath() && !DrawSettings.Transform.Projection2DActive) Begin2DProjection();
}

// The tile grid of DrawGraphTiled: n x n tiles (n odd, at least 3), the first with its top-left corner at
// (startX, startY), each next one in a row moved by (ux, uy), each next row by (vx, vy).
struct TileGrid {
    std::int64_t n;
    double startX, startY, ux, uy, vx, vy;
};
TileGrid LayOutTiles(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle, int w,
                     int h);
// The tiles [i0, i1) x [j0, j1) of the grid whose cells can reach the clip rectangle (none for tiles of no area).
void VisibleTiles(const TileGrid& grid, const Win32::RECT& clip, std::int64_t* i0, std::int64_t* i1,
                  std::int64_t* j0, std::int64_t* j1);

}  // namespace RaZod
