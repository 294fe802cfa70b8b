// Shape drawing: boxes, lines, circles, ovals and triangles in one colour, the span tables of thick outlines, and
// one pixel of the draw target read back.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphicsDrawCallsInternal.h"
#include "Library/Main/RoDizOduTriangle.h"
#include "Library/Main/RoRizOdoZudeVerarara3.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

namespace {

// The result is null when there is no draw image or it fails IsMemImgValid. Each software path
// then draws nothing and answers 0.
MEMIMG* SoftTarget() {
    MEMIMG* target = GraphicsSys.DrawImage;
    return target != nullptr && IsMemImgValid(target) ? target : nullptr;
}

// The sum is taken in 64 bits and clamped to the int range. Example: SatAdd(INT32_MAX, 1) gives
// INT32_MAX instead of wrapping to a negative value.
int SatAdd(std::int64_t a, std::int64_t b) {
    const std::int64_t s = a + b;
    return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : static_cast<int>(s);
}

// The common steps after the clip test, the wait and the size checks: 2D projection, then the draw through the
// back end or the software renderer, with the subtract emulation and the mask hooks over makeRect()'s rectangle.
template <class MakeRect, class Hardware, class Software>
int RunShape(MakeRect&& makeRect, Hardware&& hardware, Software&& software) {
    // The path is sampled once, before the 2D projection, and the same value then chooses between
    // the hardware and software lambdas.
    const bool onDevice = OnHardwarePath();
    Ensure2DProjection();
    // The rectangle from makeRect passes through FitDrawRectToClip inside RunDrawCall, along with
    // the subtract-emulation choice taken from the sampled path.
    return RunDrawCall(
        NeedsSubtractEmulation(onDevice), [&] { return FitDrawRectToClip(makeRect()); },
        [&] { return onDevice ? hardware() : software(); });
}

// Values are clamped to the int16 range of the span table. Example: x 40000 becomes 32767.
std::int16_t ToShort(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}

// Records a visit (row, extent) of an outline about column x into the rows of the clip rectangle.
struct SpanRecorder {
    // The table is indexed by absolute row number, so it needs at least Clip.bottom rows.
    ThickSpanRow* table;
    // This is the centre column; each visit's extent is measured to both sides of it.
    std::int64_t x;
    // These are the clip rows, top inclusive and bottom exclusive.
    std::int64_t top, bottom;
    bool inner;

    void operator()(std::int64_t row, std::int64_t extent) const {
        // Rows outside the clip are dropped, which keeps every index below Clip.bottom.
        if (row < top || row >= bottom) return;
        ThickSpanRow& r = table[row];
        const std::int16_t left = ToShort(x - extent), right = ToShort(x + extent);
        if (!inner) {
            // Outer edges only ever widen: the smallest left and the largest right over all visits
            // are kept. On the first visit the cleared flags let both values be taken as they are.
            if (!(r.Flags & ThickSpan_OuterLeft) || left < r.OuterLeft) r.OuterLeft = left;
            if (!(r.Flags & ThickSpan_OuterRight) || right > r.OuterRight) r.OuterRight = right;
            r.Flags = static_cast<std::int16_t>(r.Flags | ThickSpan_OuterLeft | ThickSpan_OuterRight);
        } else {
            // Inner edges go the other way: the largest left and the smallest right are kept,
            // which is the narrowest inner extent seen on that row.
            if (!(r.Flags & ThickSpan_InnerLeft) || left > r.InnerLeft) r.InnerLeft = left;
            if (!(r.Flags & ThickSpan_InnerRight) || right < r.InnerRight) r.InnerRight = right;
            r.Flags = static_cast<std::int16_t>(r.Flags | ThickSpan_InnerLeft | ThickSpan_InnerRight);
        }
    }
};

// The midpoint circle of radius r about (x, y): every step stands for its eight mirror images.
void WalkCircle(std::int64_t y, std::int64_t r, const SpanRecorder& record) {
    // Example with r 2: the first step records extent 0 on rows y±2 and extent 2 on row y. The
    // second step records extent 1 on rows y±2 and extent 2 on rows y±1, and then the loop ends. A
    // negative r records nothing, since dx 0 exceeds dy.
    std::int64_t dx = 0, dy = r, decision = 3 - 2 * r;
    while (dx <= dy) {
        record(y + dy, dx);
        record(y - dy, dx);
        record(y + dx, dy);
        record(y - dx, dy);
        if (decision < 0) {
            decision += 4 * dx + 6;
        } else {
            decision += 4 * (dx - dy) + 10;
            --dy;
        }
        ++dx;
    }
}

// Draws the spans of the span table's rows in the clip rectangle, both end pixels included. A row whose inner
// extent lies inside its outer one becomes two spans; a span that would run backwards (an inner outline wider
// than the outer one) is left out.
void DrawSpans(MEMIMG* target, const ThickSpanRow* table, std::uint32_t color) {
    // Only clip rows are drawn. Flags are set in left/right pairs, so a row lacking either outer
    // flag has no outer outline and is skipped.
    const Win32::RECT& c = DrawSettings.Clip;
    auto span = [&](int from, int to, int row) {
        if (from <= to) MemImgLine(target, from, row, to + 1, row, color);
    };
    for (int row = c.top; row < c.bottom; ++row) {
        const ThickSpanRow& r = table[row];
        if (r.Flags == 0) continue;
        if ((r.Flags & (ThickSpan_OuterLeft | ThickSpan_OuterRight)) != (ThickSpan_OuterLeft | ThickSpan_OuterRight))
            continue;
        // Example: outer 10..30 and inner 14..26 give spans 10..14 and 26..30, with the inner edge
        // columns drawn. A row with no usable inner extent is filled as one span from the outer
        // left to the outer right.
        if ((r.Flags & (ThickSpan_InnerLeft | ThickSpan_InnerRight)) && r.InnerLeft < r.InnerRight) {
            span(r.OuterLeft, r.InnerLeft, row);
            span(r.InnerRight, r.OuterRight, row);
        } else {
            span(r.OuterLeft, r.OuterRight, row);
        }
    }
}

// The span table in work buffer 1, zeroed for the rows above the clip bottom; null when it cannot be had.
ThickSpanRow* PrepareSpanTable() {
    // Rows run from 0 to Clip.bottom - 1, because SpanRecorder indexes by absolute row. A bottom
    // of zero or less still reserves one row but zeroes nothing.
    const int rows = std::max<int>(DrawSettings.Clip.bottom, 0);
    if (ReserveGraphicsWorkBuffer(1, std::max(rows, 1) * static_cast<int>(sizeof(ThickSpanRow))) < 0) return nullptr;
    auto* table = static_cast<ThickSpanRow*>(GraphicsSys.WorkBuffers[1].Block);
    if (table != nullptr && rows > 0) std::memset(table, 0, static_cast<std::size_t>(rows) * sizeof(ThickSpanRow));
    return table;
}

}  // namespace

// ---- span tables ----

int ComputeThickCircleSpans(int x, int y, int radius, int thickness, ThickSpanRow* table) {
    const Win32::RECT& c = DrawSettings.Clip;
    // Example with radius 10: thickness 3 gives an outer radius of 11 and an inner of 9, and
    // thickness 4 gives 12 and 9. With the inner edge columns drawn, the ring is 3 or 4 pixels
    // wide.
    const std::int64_t half = thickness / 2;
    const std::int64_t outer = std::int64_t{radius} + half;
    const std::int64_t inner = thickness % 2 != 0 ? std::int64_t{radius} - half : std::int64_t{radius} - half + 1;
    WalkCircle(y, outer, SpanRecorder{table, x, c.top, c.bottom, false});
    WalkCircle(y, inner, SpanRecorder{table, x, c.top, c.bottom, true});
    return 0;
}

int ComputeThickOvalSpans(int x, int y, int radiusX, int radiusY, int thickness, ThickSpanRow* table) {
    const Win32::RECT& c = DrawSettings.Clip;
    const std::int64_t half = thickness / 2, extra = thickness % 2 != 0 ? 0 : 1;
    const std::int64_t outerX = std::int64_t{radiusX} + half, outerY = std::int64_t{radiusY} + half;
    const std::int64_t innerX = std::int64_t{radiusX} - half + extra, innerY = std::int64_t{radiusY} - half + extra;
    // This is the same split as the circle, but a radius of 0 or less is refused here. Example:
    // radiusX 1 with thickness 4 gives innerX 1 - 2 + 1 = 0, so the call answers -1.
    if (innerX <= 0 || outerX <= 0 || innerY <= 0 || outerY <= 0) return -1;
    // The walk runs on int radii: an outer radius beyond the int range is held at its limit.
    auto fit = [](std::int64_t v) { return static_cast<int>(std::min<std::int64_t>(v, INT32_MAX)); };
    const SpanRecorder outerRecord{table, x, c.top, c.bottom, false};
    const SpanRecorder innerRecord{table, x, c.top, c.bottom, true};
    // Each (k, e) from the walk is recorded on the rows k above and k below the centre, with
    // extent e.
    WalkEllipse(fit(outerX), fit(outerY), false, [&](std::int64_t k, std::int64_t e) {
        outerRecord(y - k, e);
        outerRecord(y + k, e);
    });
    WalkEllipse(fit(innerX), fit(innerY), true, [&](std::int64_t k, std::int64_t e) {
        innerRecord(y - k, e);
        innerRecord(y + k, e);
    });
    return 0;
}

// ---- software paths ----

int DrawCircleOnMemImg(int x, int y, int radius, std::uint32_t color, int fillFlag, int evenWidth, int evenHeight) {
    if (MEMIMG* target = SoftTarget()) MemImgCircle(target, x, y, radius, color, fillFlag, evenWidth, evenHeight);
    return 0;
}

int DrawOvalOnMemImg(int x, int y, int radiusX, int radiusY, std::uint32_t color, int fillFlag, int evenWidth,
                     int evenHeight) {
    if (MEMIMG* target = SoftTarget())
        MemImgOval(target, x, y, radiusX, radiusY, color, fillFlag, evenWidth, evenHeight);
    return 0;
}

int DrawThickCircleOnMemImg(int x, int y, int radius, std::uint32_t color, int thickness) {
    // The table is prepared before the target is checked, so a failed reservation answers -1 even
    // when there is no target.
    ThickSpanRow* table = PrepareSpanTable();
    if (table == nullptr) return -1;
    ComputeThickCircleSpans(x, y, radius, thickness, table);
    if (MEMIMG* target = SoftTarget()) DrawSpans(target, table, color);
    return 0;
}

int DrawThickOvalOnMemImg(int x, int y, int radiusX, int radiusY, std::uint32_t color, int thickness) {
    ThickSpanRow* table = PrepareSpanTable();
    if (table == nullptr) return -1;
    if (ComputeThickOvalSpans(x, y, radiusX, radiusY, thickness, table) < 0) return -1;
    if (MEMIMG* target = SoftTarget()) DrawSpans(target, table, color);
    return 0;
}

int DrawFilledBoxOnMemImg(int x1, int y1, int x2, int y2, std::uint32_t color) {
    if (MEMIMG* target = SoftTarget()) {
        const Win32::RECT rect{x1, y1, x2, y2};
        MemImgFillBox(target, &rect, color);
    }
    return 0;
}

int DrawLineOnMemImg(int x1, int y1, int x2, int y2, std::uint32_t color) {
    if (MEMIMG* target = SoftTarget()) MemImgLine(target, x1, y1, x2, y2, color);
    return 0;
}

int DrawBoxOutlineOnMemImg(int x1, int y1, int x2, int y2, std::uint32_t color) {
    MEMIMG* target = SoftTarget();
    if (target == nullptr) return 0;
    const int p = DrawSettings.BlendParam;
    // The lines run at x2-1 and y2-1. Example: box (0,0,10,5) is traced through (0,0), (9,0),
    // (9,4) and (0,4). SatAdd keeps x2 at INT32_MIN from wrapping.
    const int r = SatAdd(x2, -1), b = SatAdd(y2, -1);
    const MemImgLineRecord lines[4] = {
        {x1, y1, r, y1, color, p}, {r, y1, r, b, color, p}, {r, b, x1, b, color, p}, {x1, b, x1, y1, color, p}};
    MemImgLineList(target, lines, 4);
    return 0;
}

int DrawFilledQuadOnMemImg(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, std::uint32_t color,
                           int fillFlag) {
    MEMIMG* target = SoftTarget();
    // Only a fillFlag of 1 draws anything; any other value draws nothing and answers 0.
    if (target == nullptr || fillFlag != 1) return 0;
    // The quad is split along the 2–4 diagonal into triangles (1,2,4) and (3,4,2), which cover it
    // when the corners are given in order around the edge.
    const MemImgTriangleVertex first[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x4, y4, 0, 0}};
    const MemImgTriangleVertex second[3] = {{x3, y3, 0, 0}, {x4, y4, 0, 0}, {x2, y2, 0, 0}};
    MemImgFillTriangle(target, nullptr, first, 0, GraphicsSys.BlendImage, color);
    MemImgFillTriangle(target, nullptr, second, 0, GraphicsSys.BlendImage, color);
    return 0;
}

int DrawTriangleOnMemImg(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fillFlag) {
    MEMIMG* target = SoftTarget();
    if (target == nullptr) return 0;
    // A fillFlag of 1 fills the triangle; any other value traces its three edges with the current
    // blend parameter.
    if (fillFlag == 1) {
        const MemImgTriangleVertex corners[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
        MemImgFillTriangle(target, nullptr, corners, 0, GraphicsSys.BlendImage, color);
        return 0;
    }
    const int p = DrawSettings.BlendParam;
    const MemImgLineRecord lines[3] = {{x1, y1, x2, y2, color, p}, {x2, y2, x3, y3, color, p}, {x3, y3, x1, y1, color, p}};
    MemImgLineList(target, lines, 3);
    return 0;
}

// ---- the calls ----

int DrawBoxShape(int x1, int y1, int x2, int y2, std::uint32_t color, int fillFlag) {
    // Any nonzero fillFlag gives a filled box.
    return fillFlag ? DrawFilledBox(x1, y1, x2, y2, color) : DrawBoxOutline(x1, y1, x2, y2, color);
}

int DrawFilledBox(int x1, int y1, int x2, int y2, std::uint32_t color) {
    // With an empty clip, the call answers 0 before waiting or projecting.
    if (DrawSettings.ClipEmpty) return 0;
    WaitWhileInactive();
    return RunShape([&] { return Win32::RECT{x1, y1, x2, y2}; },
                    [&] { return Graphics_Hardware_DrawFilledBox(x1, y1, x2, y2, color); },
                    [&] { return DrawFilledBoxOnMemImg(x1, y1, x2, y2, color); });
}

int DrawBoxOutline(int x1, int y1, int x2, int y2, std::uint32_t color) {
    if (DrawSettings.ClipEmpty) return 0;
    WaitWhileInactive();
    return RunShape([&] { return Win32::RECT{x1, y1, x2, y2}; },
                    [&] { return Graphics_Hardware_DrawBoxOutline(x1, y1, x2, y2, color); },
                    [&] { return DrawBoxOutlineOnMemImg(x1, y1, x2, y2, color); });
}

int DrawLineSegment(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness) {
    // Lines thicker than 1 are handed to DrawThickLine before the clip test here.
    if (thickness > 1) return DrawThickLine(x1, y1, x2, y2, color, thickness);
    if (DrawSettings.ClipEmpty) return 0;
    WaitWhileInactive();
    return RunShape(
        [&] {
            // The rectangle grows by the thickness on every side and by one more on the far sides.
            // Example: (5,5)-(20,8) at thickness 1 gives (4,4,22,10).
            const std::int64_t t = thickness;
            return Win32::RECT{SatAdd(std::min(x1, x2), -t), SatAdd(std::min(y1, y2), -t),
                               SatAdd(std::max(x1, x2), t + 1), SatAdd(std::max(y1, y2), t + 1)};
        },
        [&] { return Graphics_Hardware_DrawLine(x1, y1, x2, y2, color); },
        [&] { return DrawLineOnMemImg(x1, y1, x2, y2, color); });
}

int DrawThickLine(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness) {
    const int t = thickness;
    if (t <= 1) return DrawLineSegment(x1, y1, x2, y2, color, 1);
    // Axis-aligned lines of odd thickness become boxes. Example: a vertical line at x 10 with
    // thickness 3 becomes a box from x 9 to 12, with t/2 1 on the left and t - t/2 2 on the right.
    if (t % 2 != 0 && x1 == x2) return DrawFilledBox(SatAdd(x1, -(t / 2)), y1, SatAdd(x1, t - t / 2), y2, color);
    if (t % 2 != 0 && y1 == y2) return DrawFilledBox(x1, SatAdd(y1, -(t / 2)), x2, SatAdd(y1, t - t / 2), color);
    WaitWhileInactive();
    // This path calls the back end or the software quad directly rather than going through
    // RunShape.
    if (OnHardwarePath()) Begin2DProjection();
    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    // The length is taken through SqrtFloat on a float, so very long lines lose precision here.
    const double length = SqrtFloat(static_cast<float>(dx * dx + dy * dy));
    if (!(length > 0)) return 0;  // a line of no length has no direction to widen it in
    // The offset is the line's normal, (dy, -dx) scaled to half the thickness. Example:
    // (0,0)-(10,0) at thickness 4 gives nx 0 and ny -2, so the corners are (0,-2), (10,-2), (10,2)
    // and (0,2).
    const double nx = dy * (t * 0.5) / length, ny = -dx * (t * 0.5) / length;
    const double cx[4] = {x1 + nx, x2 + nx, x2 - nx, x1 - nx}, cy[4] = {y1 + ny, y2 + ny, y2 - ny, y1 - ny};
    if (OnHardwarePath()) {
        auto f = [](double v) { return static_cast<float>(v); };
        Graphics_Hardware_DrawFilledQuadF(f(cx[0]), f(cy[0]), f(cx[1]), f(cy[1]), f(cx[2]), f(cy[2]), f(cx[3]),
                                          f(cy[3]), color, 1);
    } else {
        // Software corners go through DoubleToIntTruncate, while the hardware call keeps the
        // fractions as floats.
        DrawFilledQuadOnMemImg(DoubleToIntTruncate(cx[0]), DoubleToIntTruncate(cy[0]), DoubleToIntTruncate(cx[1]),
                               DoubleToIntTruncate(cy[1]), DoubleToIntTruncate(cx[2]), DoubleToIntTruncate(cy[2]),
                               DoubleToIntTruncate(cx[3]), DoubleToIntTruncate(cy[3]), color, 1);
    }
    return 0;
}

int DrawCircleShape(int x, int y, int radius, std::uint32_t color, int fillFlag, int thickness) {
    if (DrawSettings.ClipEmpty) return 0;
    WaitWhileInactive();
    // A negative radius draws nothing, though only after the wait; a radius of 0 goes on.
    if (radius < 0) return 0;
    return RunShape(
        [&] {
            // The rectangle is the radius plus one about the centre and does not grow with
            // thickness. Example: centre (100,50) with radius 10 gives (89,39,111,61).
            const std::int64_t r = std::int64_t{radius} + 1;
            return Win32::RECT{SatAdd(x, -r), SatAdd(y, -r), SatAdd(x, r), SatAdd(y, r)};
        },
        [&] {
            // Only a thickness of exactly 1 takes the plain call; every other value, 0 and
            // negatives included, goes to the thick routine.
            return thickness == 1 ? Graphics_Hardware_DrawCircle(x, y, radius, color, fillFlag, 0, 0)
                                  : Graphics_Hardware_DrawCircleThick(x, y, radius, color, thickness);
        },
        [&] {
            return thickness == 1 ? DrawCircleOnMemImg(x, y, radius, color, fillFlag, 0, 0)
                                  : DrawThickCircleOnMemImg(x, y, radius, color, thickness);
        });
}

int DrawOvalShape(int x, int y, int radiusX, int radiusY, std::uint32_t color, int fillFlag, int thickness) {
    if (DrawSettings.ClipEmpty) return 0;
    WaitWhileInactive();
    // Unlike the circle, both radii must be positive.
    if (radiusX <= 0 || radiusY <= 0) return 0;
    return RunShape(
        [&] {
            const std::int64_t rx = std::int64_t{radiusX} + 1, ry = std::int64_t{radiusY} + 1;
            return Win32::RECT{SatAdd(x, -rx), SatAdd(y, -ry), SatAdd(x, rx), SatAdd(y, ry)};
        },
        [&] {
            return thickness == 1 ? Graphics_Hardware_DrawOval(x, y, radiusX, radiusY, color, fillFlag, 0, 0)
                                  : Graphics_Hardware_DrawOvalThick(x, y, radiusX, radiusY, color, thickness);
        },
        [&] {
            return thickness == 1 ? DrawOvalOnMemImg(x, y, radiusX, radiusY, color, fillFlag, 0, 0)
                                  : DrawThickOvalOnMemImg(x, y, radiusX, radiusY, color, thickness);
        });
}

int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fillFlag) {
    if (DrawSettings.ClipEmpty) return 0;
    WaitWhileInactive();
    return RunShape(
        [&] {
            // The max values start at 0, so a triangle lying entirely at negative x or y gets a
            // right or bottom edge of 0.
            int minX = 16777215, minY = 16777215, maxX = 0, maxY = 0;
            for (int v : {x1, x2, x3}) minX = std::min(minX, v), maxX = std::max(maxX, v);
            for (int v : {y1, y2, y3}) minY = std::min(minY, v), maxY = std::max(maxY, v);
            return Win32::RECT{minX, minY, maxX, maxY};
        },
        [&] { return Graphics_Hardware_DrawTriangle(x1, y1, x2, y2, x3, y3, color, fillFlag); },
        [&] { return DrawTriangleOnMemImg(x1, y1, x2, y2, x3, y3, color, fillFlag); });
}

int GetDrawTargetPixel(int x, int y) {
    // Coordinates are checked against the target size kept in DrawSettings. On the hardware path
    // the back end reads the pixel.
    if (x < 0 || y < 0 || x >= DrawSettings.TargetWidth || y >= DrawSettings.TargetHeight) return -1;
    if (OnHardwarePath()) return Graphics_Hardware_GetPixel(x, y);
    const MEMIMG* image = GetDrawTargetMemImg();
    if (image == nullptr || image->base == nullptr || image->pixels == nullptr) return -1;
    if (x >= image->width || y >= image->height) return -1;
    const int depth = GetScreenColorDepth();
    // Only screen depths of 16 and 32 are read; any other depth answers -1.
    if (depth != 16 && depth != 32) return -1;
    // The pixel is read at the image's own size, which a graph target of another depth than the screen keeps.
    const std::uint8_t* row = image->pixels + static_cast<std::ptrdiff_t>(y) * image->base->pitch;
    switch (GetMemImgBytesPerPixel(image->base)) {
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, row + static_cast<std::ptrdiff_t>(x) * 2, 2);
            return v;
        }
        case 4: {
            std::uint32_t v;
            std::memcpy(&v, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
            return static_cast<int>(v);
        }
        default: return -1;
    }
}

}  // namespace RaZod
