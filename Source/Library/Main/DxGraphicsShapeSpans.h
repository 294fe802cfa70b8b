// The integer circle and oval walks that the Direct3D back ends rasterise shapes with: spans of filled shapes,
// points of outlines, and the clip and row-table filter both back ends apply to them.
//
// The walks visit integer positions only; what a span or point becomes (line-list or point-list vertices, with
// whatever pixel-centre offsets the back end uses) is the caller's. A filled shape may visit a row more than
// once; ShapeSpanFilter keeps the first visit of each row inside the clip rectangle, so a translucent fill is
// blended once per pixel. Radii are taken as given (the callers pass them non-negative); the arithmetic is
// 64-bit, so any int radius walks without overflow.
#pragma once

#include <algorithm>
#include <cstdint>

namespace RaZod {

// The midpoint circle walk of a filled circle: span(row, left, right) for every row it produces (rows near the
// top and bottom can come more than once).
template <class Span>
void WalkCircleSpans(int cx, int cy, int radius, Span&& span) {
    using I = std::int64_t;
    I x = 0, y = radius, d = 3 - 2 * I{radius};
    while (x <= y) {
        span(cy + x, cx - y, cx + y);
        if (x != 0) span(cy - x, cx - y, cx + y);
        if (d >= 0) {
            span(cy + y, cx - x, cx + x);
            span(cy - y, cx - x, cx + x);
            d += 4 - 4 * y;
            --y;
        }
        d += 4 * x + 6;
        ++x;
    }
}

// The same walk for an outline: point(x, y) for the eight symmetric points of every step (the four axis points
// once, at the start).
template <class Point>
void WalkCirclePoints(int cx, int cy, int radius, Point&& point) {
    using I = std::int64_t;
    I x = 0, y = radius, d = 3 - 2 * I{radius};
    while (x <= y) {
        if (x == 0) {
            point(cx + I{0}, cy + y);
            point(cx + I{0}, cy - y);
            point(cx + y, cy + I{0});
            point(cx - y, cy + I{0});
        } else {
            point(cx + x, cy + y), point(cx - x, cy + y), point(cx + x, cy - y), point(cx - x, cy - y);
            point(cx + y, cy + x), point(cx - y, cy + x), point(cx + y, cy - x), point(cx - y, cy - x);
        }
        if (d >= 0) {
            d += 4 - 4 * y;
            --y;
        }
        d += 4 * x + 6;
        ++x;
    }
}

// One step of the oval walk: the midpoint walk over the long radius L while an accumulator advances the offset
// along the short radius. `along` is the long-axis variable (X of a wide oval, Y of a tall one) and k the
// short-axis offset; both change in place.
struct OvalWalkState {
    std::int64_t L, S, P, Acc, D, E, Along, K;

    OvalWalkState(int longRadius, int shortRadius)
        : L(longRadius), S(shortRadius), P(L * L / S), Acc(0), D(3 - 2 * L), E(3 - 4 * L), Along(L), K(0) {}

    // True when the step went along the long axis (the long-axis variable decreased).
    bool Step() {
        if (D < 0) {
            Advance();
            D += 4 * K + 2;
            E += 4 * K;
            return false;
        }
        --Along;
        if (E >= 0) {
            D -= 4 * Along;
            E += 2 - 4 * Along;
        } else {
            Advance();
            D += 4 * (K - Along) + 2;
            E += 4 * (K - Along) + 2;
        }
        return true;
    }

private:
    void Advance() {
        Acc += S;
        if (Acc >= P) {
            Acc -= P;
            ++K;
        }
    }
};

// The spans of a filled oval (radii at least 1): a wide oval (rx >= ry) covers rows cy - ry .. cy + ry with its
// widest row cx - rx .. cx + rx; a tall one likewise.
template <class Span>
void WalkOvalSpans(int cx, int cy, int rx, int ry, Span&& span) {
    using I = std::int64_t;
    if (rx < 1 || ry < 1) return;
    if (rx >= ry) {
        OvalWalkState w(rx, ry);
        span(I{cy}, cx - w.L, cx + w.L);
        while (w.Along >= 0) {
            const I k = w.K;
            w.Step();
            if (w.K != k && w.Along >= 0) {
                span(cy + w.K, cx - w.Along, cx + w.Along);
                span(cy - w.K, cx - w.Along, cx + w.Along);
            }
        }
        return;
    }
    OvalWalkState w(ry, rx);
    while (w.Along >= 0) {
        if (w.D >= 0) {
            span(cy - w.Along, cx - w.K, cx + w.K);
            span(cy + w.Along, cx - w.K, cx + w.K);
        }
        w.Step();
    }
}

// The points of an oval outline (radii at least 1): the two end points of the long axis first, the two of the
// short axis last; points are not de-duplicated.
template <class Point>
void WalkOvalPoints(int cx, int cy, int rx, int ry, Point&& point) {
    using I = std::int64_t;
    if (rx < 1 || ry < 1) return;
    if (rx >= ry) {
        OvalWalkState w(rx, ry);
        point(cx - w.L, I{cy});
        point(cx + w.L, I{cy});
        while (w.Along > 0) {
            const I k = w.K, x = w.Along;
            w.Step();
            if ((w.K != k || w.Along != x) && w.Along > 0) {
                point(cx - w.Along, cy + w.K), point(cx + w.Along, cy + w.K);
                point(cx - w.Along, cy - w.K), point(cx + w.Along, cy - w.K);
            }
        }
        point(I{cx}, cy - w.K);
        point(I{cx}, cy + w.K);
        return;
    }
    OvalWalkState w(ry, rx);
    point(I{cx}, cy - w.L);
    point(I{cx}, cy + w.L);
    while (w.Along > 0) {
        const I k = w.K, y = w.Along;
        w.Step();
        if ((w.K != k || w.Along != y) && w.Along > 0) {
            point(cx + w.K, cy - w.Along), point(cx + w.K, cy + w.Along);
            point(cx - w.K, cy - w.Along), point(cx - w.K, cy + w.Along);
        }
    }
    point(cx - w.K, I{cy});
    point(cx + w.K, I{cy});
}

// The clip rectangle (right and bottom exclusive) and the row table of a filled shape: one byte per row from 0
// to the clip bottom, cleared by the caller.
struct ShapeSpanFilter {
    int Left, Top, Right, Bottom;
    std::uint8_t* Rows;  // null for outlines

    // A span that reaches into the clip rectangle on a row not yet drawn: marks the row and clips the span to
    // the columns [*left, *right] (inclusive). False for anything else.
    bool TakeSpan(std::int64_t row, std::int64_t* left, std::int64_t* right) const {
        if (row < Top || row >= Bottom || *left > *right || *right < Left || *left >= Right) return false;
        if (Rows != nullptr) {
            if (Rows[row] != 0) return false;
            Rows[row] = 1;
        }
        *left = std::max<std::int64_t>(*left, Left);
        *right = std::min<std::int64_t>(*right, Right - 1);
        return true;
    }

    bool Inside(std::int64_t x, std::int64_t y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

}  // namespace RaZod
