// Boxes, lines, line lists, circles and ovals of one colour in memory images, the flat-colour kernels and the
// choice of their SIMD run kernels. Built with -ffp-contract=off: the line slopes are plain double operations.
#include "Library/Main/RoRizOdoZudeVerarara3.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphicsRect.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoRizOdoZudeVerarara3Kernels.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

const MemImgFlatKernels kNoFlatKernels{};

int ClampedParam() { return MemImgBlendParam < 0 ? 0 : MemImgBlendParam > 255 ? 255 : MemImgBlendParam; }

// The destination as the draws see it: where its pixels are and the draw area kept inside it.
struct Target {
    std::uint8_t* pixels = nullptr;
    std::ptrdiff_t pitch = 0;
    int bytes = 0;  // bytes from one pixel to the next
    int pixelType = 0;
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;  // the area, right and bottom excluded

    bool Inside(std::int64_t x, std::int64_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    std::uint8_t* At(std::int64_t x, std::int64_t y) const {
        return pixels + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * bytes;
    }
};

// False when nothing can be drawn on dest: no body, a palette, a one-channel type or an empty draw area.
bool MakeTarget(MEMIMG* dest, Target* t) {
    if (dest == nullptr || dest->base == nullptr || dest->pixels == nullptr) return false;
    const MemImgBase& b = *dest->base;
    if (b.hasPalette == 1) return false;
    if (b.pixelType != MemImgType_R5G6B5 && b.pixelType != MemImgType_X8R8G8B8) return false;
    const Win32::RECT area = MemImgDrawArea;
    if (area.left > area.right || area.top > area.bottom) return false;
    Win32::RECT bound = area;
    const Win32::RECT whole{0, 0, dest->width < 0 ? 0 : dest->width, dest->height < 0 ? 0 : dest->height};
    ClampRectIntoRect(&bound, &whole);
    if (bound.left >= bound.right || bound.top >= bound.bottom) return false;
    t->pixels = dest->pixels;
    t->pitch = b.pitch;
    t->bytes = GetMemImgBytesPerPixel(&b);
    t->pixelType = b.pixelType;
    t->left = bound.left;
    t->top = bound.top;
    t->right = bound.right;
    t->bottom = bound.bottom;
    return true;
}

// Runs f.template operator()<Px, K>() for the destination's pixel type and the kernel; false for Nothing.
template <class F>
bool WithKernel(int pixelType, MemImgFlatKernel k, F&& f) {
    auto byType = [&](auto px) {
        using Px = decltype(px);
        switch (k) {
            case MemImgFlatKernel::Copy: f.template operator()<Px, MemImgFlatKernel::Copy>(); return true;
            case MemImgFlatKernel::Alpha: f.template operator()<Px, MemImgFlatKernel::Alpha>(); return true;
            case MemImgFlatKernel::Add: f.template operator()<Px, MemImgFlatKernel::Add>(); return true;
            case MemImgFlatKernel::Subtract: f.template operator()<Px, MemImgFlatKernel::Subtract>(); return true;
            case MemImgFlatKernel::Multiply: f.template operator()<Px, MemImgFlatKernel::Multiply>(); return true;
            case MemImgFlatKernel::Invert: f.template operator()<Px, MemImgFlatKernel::Invert>(); return true;
            case MemImgFlatKernel::MultiplyAlpha:
                f.template operator()<Px, MemImgFlatKernel::MultiplyAlpha>();
                return true;
            case MemImgFlatKernel::Nothing: return false;
        }
        return false;
    };
    if (pixelType == MemImgType_R5G6B5) return byType(MemImgPixel16{});
    if (pixelType == MemImgType_X8R8G8B8) return byType(MemImgPixel32{});
    return false;
}

template <class Px, MemImgFlatKernel K>
inline void Plot(const Target& t, const MemImgFlatColour& c, std::int64_t x, std::int64_t y) {
    if (!t.Inside(x, y)) return;
    std::uint8_t* p = t.At(x, y);
    Px::Store(p, MemImgFlatApply<Px, K>(c, Px::LoadDst(p)));
}

// Processes columns x0..x1 (both included, already inside the area) of row y.
template <class Px, MemImgFlatKernel K>
inline void Run(const Target& t, const MemImgFlatColour& c, std::int64_t y, std::int64_t x0, std::int64_t x1) {
    std::uint8_t* p = t.At(x0, y);
    const int n = static_cast<int>(x1 - x0 + 1);
    if (t.bytes == Px::DstBytes) {
        MemImgFlatRunPixels<Px, K>(p, n, c);
        return;
    }
    for (int i = 0; i < n; ++i, p += t.bytes) Px::Store(p, MemImgFlatApply<Px, K>(c, Px::LoadDst(p)));
}

// The spans of a filled circle or oval: each row of the area is processed once, with the first span proposed
// for it.
class SpanRows {
public:
    explicit SpanRows(const Target& t) : t_(t) {
        flags_ = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(t.bottom)));
    }
    ~SpanRows() { DXFREE(flags_); }
    SpanRows(const SpanRows&) = delete;
    SpanRows& operator=(const SpanRows&) = delete;
    bool Ready() const { return flags_ != nullptr; }

    template <class Px, MemImgFlatKernel K>
    void Span(const MemImgFlatColour& c, std::int64_t row, std::int64_t first, std::int64_t last) {
        if (row < t_.top || row >= t_.bottom) return;
        if (first > t_.right - 1 || last < t_.left || first > last) return;
        std::uint8_t& flag = flags_[row];
        if (flag != 0) return;
        flag = 1;
        Run<Px, K>(t_, c, row, std::max(first, t_.left), std::min(last, t_.right - 1));
    }

private:
    const Target& t_;
    std::uint8_t* flags_ = nullptr;
};

// The integer part of v, truncated toward zero; out of int range gives INT32_MIN.
std::int64_t Trunc(double v) { return DoubleToIntTruncate(v); }

}  // namespace

// ---- kernels ----

const MemImgFlatKernels& MemImgActiveFlatKernels() {
    switch (GetMemImgSimdPath()) {
        case MemImgSimdPath::Avx2: return MemImgAvx2FlatKernels();
        case MemImgSimdPath::Sse2: return MemImgSse2FlatKernels();
        default: return kNoFlatKernels;
    }
}

std::uint32_t MemImgPrepareFlatColour(std::uint32_t colour, int pixelType, std::uint32_t bright) {
    if (pixelType == MemImgType_R5G6B5) colour &= 0xFFFFu;
    if ((bright & 0xFFFFFFu) == 0xFFFFFFu) return colour;
    const std::uint32_t bb = bright & 0xFF, bg = (bright >> 8) & 0xFF, br = (bright >> 16) & 0xFF;
    if (pixelType == MemImgType_R5G6B5) {
        const std::uint32_t r = ((colour >> 11) & 31) * br >> 8;
        const std::uint32_t g = ((colour >> 5) & 63) * bg >> 8;
        const std::uint32_t b = (colour & 31) * bb >> 8;
        return r << 11 | g << 5 | b;
    }
    const std::uint32_t r = ((colour >> 16) & 0xFF) * br >> 8;
    const std::uint32_t g = ((colour >> 8) & 0xFF) * bg >> 8;
    const std::uint32_t b = (colour & 0xFF) * bb >> 8;
    return (colour & 0xFF000000u) | r << 16 | g << 8 | b;
}

MemImgFlatKernel MemImgChooseFlatKernel(int mode, int param) {
    switch (mode) {
        case 0: return MemImgFlatKernel::Copy;
        case 1:
            if (param == 0) return MemImgFlatKernel::Nothing;
            return param == 255 ? MemImgFlatKernel::Copy : MemImgFlatKernel::Alpha;
        case 2: return param == 0 ? MemImgFlatKernel::Nothing : MemImgFlatKernel::Add;
        case 3: return param == 0 ? MemImgFlatKernel::Nothing : MemImgFlatKernel::Subtract;
        case 4: return MemImgFlatKernel::Multiply;
        case 10: return MemImgFlatKernel::Invert;
        case 11: return MemImgFlatKernel::MultiplyAlpha;
        default: return MemImgFlatKernel::Nothing;
    }
}

MemImgFlatColour MemImgMakeFlatColour(std::uint32_t colour, int pixelType, int param, MemImgFlatKernel kernel) {
    MemImgFlatColour c;
    const bool is32 = pixelType == MemImgType_X8R8G8B8;
    c.colour = MemImgPrepareFlatColour(colour, pixelType, MemImgDrawBright);
    c.param = param < 0 ? 0 : param > 255 ? 255 : param;
    c.signedRow = MemImgSignedMulCentre(c.param);
    const int top[3] = {is32 ? 255 : 31, is32 ? 255 : 63, is32 ? 255 : 31};
    int scaled[3], inverted[3];
    for (int i = 0; i < 3; ++i) {
        c.channel[i] = is32 ? MemImgPixel32::Channel(c.colour, i) : MemImgPixel16::Channel(c.colour, i);
        scaled[i] = MemImgMulTable[c.param][c.channel[i]];
        inverted[i] = top[i] - c.channel[i];
    }
    if (is32) {
        c.packed = MemImgPixel32::Build(scaled[0], scaled[1], scaled[2], 0);
        c.lerpTarget = MemImgPixel32::Build(inverted[0], inverted[1], inverted[2], 0);
    } else {
        c.packed = MemImgPixel16::Build(scaled[0], scaled[1], scaled[2], 0);
        c.lerpTarget = MemImgPixel16::Build(inverted[0], inverted[1], inverted[2], 0);
    }
    if (kernel != MemImgFlatKernel::Invert) c.lerpTarget = c.colour;
    return c;
}

std::uint32_t MemImgFlatPixel(MemImgFlatKernel k, int pixelType, const MemImgFlatColour& c, std::uint32_t d) {
    std::uint32_t out = d;
    WithKernel(pixelType, k, [&]<class Px, MemImgFlatKernel K>() { out = MemImgFlatApply<Px, K>(c, d); });
    return out;
}

// ---- the box ----

void MemImgFillBox(MEMIMG* dest, const Win32::RECT* rect, std::uint32_t colour) {
    if (dest == nullptr || dest->base == nullptr || dest->base->hasAlpha == 1) return;
    Target t;
    if (!MakeTarget(dest, &t)) return;
    Win32::RECT box{0, 0, dest->width, dest->height};
    if (rect != nullptr) {
        box.left = std::min(rect->left, rect->right);
        box.right = std::max(rect->left, rect->right);
        box.top = std::min(rect->top, rect->bottom);
        box.bottom = std::max(rect->top, rect->bottom);
    }
    const Win32::RECT area{static_cast<Win32::LONG>(t.left), static_cast<Win32::LONG>(t.top),
                           static_cast<Win32::LONG>(t.right), static_cast<Win32::LONG>(t.bottom)};
    ClampRectIntoRect(&box, &area);
    if (box.right <= box.left || box.bottom <= box.top) return;
    const int param = ClampedParam();
    const MemImgFlatKernel k = MemImgChooseFlatKernel(MemImgBlendMode, param);
    const MemImgFlatColour c = MemImgMakeFlatColour(colour, t.pixelType, param, k);
    WithKernel(t.pixelType, k, [&]<class Px, MemImgFlatKernel K>() {
        for (std::int64_t y = box.top; y < box.bottom; ++y) Run<Px, K>(t, c, y, box.left, box.right - 1);
    });
}

// ---- lines ----

void MemImgLine(MEMIMG* dest, int x1, int y1, int x2, int y2, std::uint32_t colour) {
    Target t;
    if (!MakeTarget(dest, &t)) return;
    const std::int64_t left = t.left, top = t.top, right = t.right, bottom = t.bottom;
    if (std::min(y1, y2) >= bottom || std::min(x1, x2) >= right || std::max(y1, y2) < top ||
        std::max(x1, x2) < left) {
        return;
    }

    // Slopes and intercepts from the unclipped end points.
    const std::int64_t ddx = static_cast<std::int64_t>(x2) - x1, ddy = static_cast<std::int64_t>(y2) - y1;
    const double m = ddx == 0 ? 0.0 : static_cast<double>(ddy) / static_cast<double>(ddx);
    const double n = ddy == 0 ? 0.0 : static_cast<double>(ddx) / static_cast<double>(ddy);
    const double yAt0 = static_cast<double>(y1) - static_cast<double>(x1) * m;
    const double xAt0 = static_cast<double>(x1) - static_cast<double>(y1) * n;
    auto yOf = [&](std::int64_t x) { return Trunc(static_cast<double>(x) * m + yAt0); };
    auto xOf = [&](std::int64_t y) { return Trunc(static_cast<double>(y) * n + xAt0); };

    std::int64_t sx = x1, sy = y1, ex = x2, ey = y2;
    if (sx < left || sx >= right) {
        sx = sx < left ? left : right - 1;
        sy = yOf(sx);
    }
    if (ex < left || ex >= right) {
        ex = ex < left ? left - 1 : right;
        ey = yOf(ex);
    }
    if (sy < top || sy >= bottom) {
        sy = sy < top ? top : bottom - 1;
        sx = xOf(sy);
    }
    if (ey < top || ey >= bottom) {
        ey = ey < top ? top - 1 : bottom;
        ex = xOf(ey);
    }
    sx = std::clamp(sx, left, right - 1);
    sy = std::clamp(sy, top, bottom - 1);
    ex = std::clamp(ex, left - 1, right);
    ey = std::clamp(ey, top - 1, bottom);

    std::int64_t dx = ex - sx, dy = ey - sy;
    if (dx == 0 && dy == 0) return;
    const std::int64_t stepX = dx < 0 ? -1 : 1, stepY = dy < 0 ? -1 : 1;
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;

    const int param = ClampedParam();
    const MemImgFlatKernel k = MemImgChooseFlatKernel(MemImgBlendMode, param);
    const MemImgFlatColour c = MemImgMakeFlatColour(colour, t.pixelType, param, k);
    WithKernel(t.pixelType, k, [&]<class Px, MemImgFlatKernel K>() {
        std::int64_t x = sx, y = sy;
        if (dx >= dy) {
            std::int64_t err = dx / 2;
            for (std::int64_t i = 0; i < dx; ++i) {
                Plot<Px, K>(t, c, x, y);  // the minor axis may leave the area at a clipped end
                x += stepX;
                err += dy;
                if (err >= dx) {
                    y += stepY;
                    err -= dx;
                }
            }
        } else {
            std::int64_t err = dy / 2;
            for (std::int64_t i = 0; i < dy; ++i) {
                Plot<Px, K>(t, c, x, y);
                y += stepY;
                err += dx;
                if (err >= dy) {
                    x += stepX;
                    err -= dy;
                }
            }
        }
    });
}

void MemImgLineList(MEMIMG* dest, const MemImgLineRecord* records, int count) {
    if (records == nullptr) return;
    for (int i = 0; i < count; ++i) {
        const MemImgLineRecord& r = records[i];
        MemImgLine(dest, r.x1, r.y1, r.x2, r.y2, r.colour);
    }
}

// ---- circles ----

namespace {

using Wide = __int128;

// The largest s with s * s <= v (v >= 0).
std::int64_t WideSqrt(Wide v) {
    if (v <= 0) return 0;
    // A double's root of a 64-bit value is within one of the answer; wider values need the long double.
    auto s = v < (Wide{1} << 64) ? static_cast<std::int64_t>(std::sqrt(static_cast<double>(static_cast<std::uint64_t>(v))))
                                 : static_cast<std::int64_t>(std::sqrt(static_cast<long double>(v)));
    while (s > 0 && static_cast<Wide>(s) * s > v) --s;
    while (static_cast<Wide>(s + 1) * (s + 1) <= v) ++s;
    return s;
}

// The circle's stepping in closed form, so that a circle far larger than the draw area can start its steps
// at any offset. The stepping keeps d = 2(x + 1)^2 + y^2 + (y - 1)^2 - 2r^2 at offset x and moves y down when
// d >= 0, which picks for each x the y whose x^2 + y^2 is nearest r^2 (a tie taking the smaller y).
struct CircleSteps {
    std::int64_t r;

    // y at offset x (0 <= x <= r).
    std::int64_t YAt(std::int64_t x) const {
        const Wide t = static_cast<Wide>(r) * r - static_cast<Wide>(x) * x;
        const std::int64_t s = WideSqrt(t);
        return 2 * t > static_cast<Wide>(s) * s + static_cast<Wide>(s + 1) * (s + 1) ? s + 1 : s;
    }
    // d at offset x with y (small: the point lies next to the circle).
    std::int64_t DAt(std::int64_t x, std::int64_t y) const {
        const Wide d = 2 * static_cast<Wide>(x + 1) * (x + 1) + static_cast<Wide>(y) * y +
                       static_cast<Wide>(y - 1) * (y - 1) - 2 * static_cast<Wide>(r) * r;
        return static_cast<std::int64_t>(d);
    }
    // The last offset x whose y is y or more: the step at which y moves down to y - 1 (-1 when none).
    std::int64_t LastXOf(std::int64_t y) const {
        const Wide q = 2 * static_cast<Wide>(r) * r - static_cast<Wide>(y) * y - static_cast<Wide>(y - 1) * (y - 1);
        if (q <= 0) return -1;
        return WideSqrt((q - 1) / 2);
    }
    // The last offset of the octant's loop (y >= x).
    std::int64_t LastOffset() const {
        std::int64_t x = static_cast<std::int64_t>(static_cast<long double>(r) / std::sqrt(2.0L));
        while (YAt(x + 1) >= x + 1) ++x;
        while (x >= 1 && YAt(x) < x) --x;
        return x;
    }
};

// A circle whose radius is larger than this many times the area's width plus height steps only through the
// offsets that can touch the area.
constexpr std::int64_t CircleSkipFactor = 2;

}  // namespace

void MemImgCircle(MEMIMG* dest, int x, int y, int r, std::uint32_t colour, int fill, int evenWidth, int evenHeight) {
    Target t;
    if (!MakeTarget(dest, &t)) return;
    const std::int64_t cx = x, cy = y, rr = r, ew = evenWidth, eh = evenHeight;
    std::optional<SpanRows> rows;
    if (fill != 0) {
        rows.emplace(t);
        if (!rows->Ready()) return;
    }
    const int param = ClampedParam();
    const MemImgFlatKernel k = MemImgChooseFlatKernel(MemImgBlendMode, param);
    const MemImgFlatColour c = MemImgMakeFlatColour(colour, t.pixelType, param, k);
    WithKernel(t.pixelType, k, [&]<class Px, MemImgFlatKernel K>() {
        auto point = [&](std::int64_t px, std::int64_t py) { Plot<Px, K>(t, c, px, py); };
        auto span = [&](std::int64_t row, std::int64_t a, std::int64_t b) { rows->template Span<Px, K>(c, row, a, b); };
        std::int64_t d = 3 - 2 * rr, xo = 0, yo = rr;
        if (fill == 0) {
            if (eh == 0) {
                point(cx - rr, cy);
                point(cx + rr - ew, cy);
            }
            if (ew == 0) {
                point(cx, cy + rr - eh);
                point(cx, cy - rr);
            }
        } else {
            if (eh == 0) span(cy, cx - rr, cx + rr - ew);
            if (d >= 0) {
                span(cy + rr - eh, cx, cx - ew);
                span(cy - rr, cx, cx - ew);
            }
        }
        if (d >= 0) {
            yo = rr - 1;
            d += 10 - 4 * rr;
        } else {
            d += 6;
        }
        if (yo < 1) return;
        // One offset xo of the octant: its eight points or four spans, then the step to xo + 1.
        auto stepAt = [&]() {
            if (fill == 0) {
                point(cx - yo, cy + xo - eh);
                point(cx + yo - ew, cy + xo - eh);
                point(cx - yo, cy - xo);
                point(cx + yo - ew, cy - xo);
                point(cx - xo, cy + yo - eh);
                point(cx + xo - ew, cy + yo - eh);
                point(cx - xo, cy - yo);
                point(cx + xo - ew, cy - yo);
            } else {
                span(cy + xo - eh, cx - yo, cx + yo - ew);
                span(cy - xo, cx - yo, cx + yo - ew);
                if (d >= 0) {
                    span(cy + yo - eh, cx - xo, cx + xo - ew);
                    span(cy - yo, cx - xo, cx + xo - ew);
                }
            }
            if (d >= 0) {
                d += 4 * (xo - yo) + 10;
                --yo;
            } else {
                d += 4 * xo + 6;
            }
        };
        const std::int64_t areaSize = (t.right - t.left) + (t.bottom - t.top);
        if (rr <= CircleSkipFactor * areaSize) {
            for (xo = 1; yo >= xo; ++xo) stepAt();
            return;
        }

        // A circle far larger than the area (a radius near 2^31 would take ~r / sqrt(2) steps): only the offsets
        // whose points or spans can land in the area are stepped, in the same order, so every pixel comes out as
        // the full stepping draws it and each row's first span is the same.
        const CircleSteps steps{rr};
        const std::int64_t last = steps.LastOffset();
        // Offsets a..b to step; y is a's y when it is known already (else -1).
        struct Range {
            std::int64_t a, b, y;
            bool operator<(const Range& o) const { return a != o.a ? a < o.a : b < o.b; }
        };
        std::vector<Range> ranges;
        ranges.reserve(static_cast<std::size_t>(2 * ((t.bottom - t.top) + (t.right - t.left)) + 4));
        auto add = [&](std::int64_t a, std::int64_t b, std::int64_t y = -1) {
            if (a < 1) {
                a = 1;
                y = -1;
            }
            b = std::min(b, last);
            if (a <= b) ranges.push_back({a, b, y});
        };
        // Rows cy + xo - eh and cy - xo in the area.
        add(t.top - cy + eh, t.bottom - 1 - cy + eh);
        add(cy - t.bottom + 1, cy - t.top);
        if (fill == 0) {
            // Columns cx + xo - ew and cx - xo in the area.
            add(t.left - cx + ew, t.right - 1 - cx + ew);
            add(cx - t.right + 1, cx - t.left);
        } else {
            // Rows cy + yo - eh and cy - yo in the area get their span at the step where yo moves down; y moves
            // down by at most one a step, so that step's y is the row's offset itself.
            const std::int64_t high = steps.YAt(1), low = steps.YAt(last);
            auto addSteps = [&](std::int64_t ya, std::int64_t yb) {
                ya = std::max(ya, low);
                yb = std::min(yb, high);
                for (std::int64_t v = ya; v <= yb; ++v) {
                    const std::int64_t at = steps.LastXOf(v);
                    add(at, at, v);
                }
            };
            addSteps(t.top - cy + eh, t.bottom - 1 - cy + eh);
            addSteps(cy - t.bottom + 1, cy - t.top);
        }
        std::sort(ranges.begin(), ranges.end());
        std::int64_t next = 1;  // the first offset not yet stepped
        for (const Range& r : ranges) {
            const std::int64_t a = std::max(r.a, next), b = r.b;
            if (a > b) continue;
            if (a != xo) {
                xo = a;
                yo = a == r.a && r.y >= 0 ? r.y : steps.YAt(a);
                d = steps.DAt(a, yo);
            }
            for (; xo <= b; ++xo) stepAt();
            next = b + 1;
        }
    });
}

// ---- ovals ----

namespace {

// The stepping of an oval along its major radius A, advancing the minor offset m through the accumulator.
struct OvalStepper {
    std::int64_t a = 0, k = 0;  // minor radius, A·A / a
    std::int64_t j = 0, m = 0, d1 = 0, d2 = 0, acc = 0;
    Wide n = 0;  // accumulations so far
    bool moved = false, advanced = false;

    OvalStepper(std::int64_t major, std::int64_t minor)
        : a(minor), k(major * major / minor), j(major), d1(3 - 2 * major), d2(3 - 4 * major) {}

    bool Accumulate() {
        ++n;
        acc += a;
        if (acc < k) return false;
        ++m;
        acc -= k;
        return true;
    }

    // Minor steps that neither advance m nor end the run of minor steps change only acc, d1 and d2 and draw
    // nothing: all but the last of such a run are taken at once (a thin oval would take ~A² of them one by one).
    void SkipQuietMinorSteps() {
        const std::int64_t untilAdvance = (k - acc + a - 1) / a;
        const std::int64_t grow = 4 * m + 2;
        const std::int64_t untilMajor = (-d1 + grow - 1) / grow;
        const std::int64_t quiet = std::min(untilAdvance, untilMajor) - 1;
        if (quiet <= 0) return;
        n += quiet;
        acc += quiet * a;
        d1 += quiet * grow;
        d2 += quiet * 4 * m;
    }

    void Step() {
        advanced = false;
        if (d1 < 0) {
            SkipQuietMinorSteps();
            advanced = Accumulate();
            d1 += 4 * m + 2;
            d2 += 4 * m;
            moved = advanced;
            return;
        }
        --j;
        if (d2 < 0) {
            advanced = Accumulate();
            const std::int64_t t = m - j;
            d2 += 2;
            d1 += 4 * t + 2;
            d2 += 4 * t;
        } else {
            d1 -= 4 * j;
            d2 += 2 - 4 * j;
        }
        moved = true;
    }
};

// The sum of floor((a·i + b) / m) for i = 0 .. n - 1 (all operands >= 0, m > 0).
Wide FloorSum(Wide n, Wide m, Wide a, Wide b) {
    Wide sum = 0;
    for (;;) {
        if (a >= m) {
            sum += n * (n - 1) / 2 * (a / m);
            a %= m;
        }
        if (b >= m) {
            sum += n * (b / m);
            b %= m;
        }
        const Wide top = a * n + b;
        if (top < m) return sum;
        n = top / m;
        b = top % m;
        std::swap(m, a);
    }
}

// Jumps along an oval's stepping, so that an oval far larger than the draw area steps only where it can draw.
//
// Every step adds one accumulation (n), takes one from j, or both, so a state is the pair (j, n); from it
// m = floor(n·a / k), acc = n·a - m·k and
//     d1 = 3 - 2A + 2n + 4·S(n) - 4·T(j),   d2 = d1 - 2(j + n),
// where S(n) is the sum of floor(i·a / k) for i = 1 .. n and T(j) the sum of j .. A - 1.
// A step is minor when d1 < 0, diagonal when d1 >= 0 > d2 and along the major axis alone otherwise.
// - Steep part: while m <= j - 2, 4m + 2 - 4j <= d1 < 4m + 2 holds and every step adds to n; the state at n has
//   the largest j with d1(j, n) < 4m + 2.
// - Flat part: once m >= j - 1 >= 0 and 2 - 4j <= d2 < 2 - 4j + 4m hold, they keep holding and every step takes
//   one from j; the state at j has the smallest n with d2(j, n) >= 2 - 4j.
// Between the two the walk is stepped until the flat part's conditions hold.
class OvalJumps {
public:
    enum class Result { Moved, NoTarget, GaveUp };

    OvalJumps(OvalStepper& s, std::int64_t major) : s_(s), A_(major) {
        // Keep every sum below 2^122: n·m(n) bounds S(n).
        nCap_ = Wide{1} << 90;
        while (nCap_ > 1 && M(nCap_) + 1 >= (Wide{1} << 122) / nCap_) nCap_ /= 2;
    }

    // The smallest n whose m reaches mm.
    Wide NOfM(std::int64_t mm) const { return mm <= 0 ? Wide{0} : (Wide{mm} * s_.k + s_.a - 1) / s_.a; }

    // Moves forward to the state just before the first one with j <= jTo and n >= nTo (jTo >= 0), staying when
    // the current state is one. NoTarget: the walk reaches j < 0 first; the state then is unchanged or moved
    // forward past states that are not targets.
    Result SkipBefore(std::int64_t jTo, Wide nTo) {
        auto target = [&](const OvalStepper& st) { return st.j <= jTo && st.n >= nTo; };
        if (target(s_)) return Result::Moved;
        if (s_.m <= s_.j - 2) {
            const Wide from = std::max(nTo, s_.n + 1);
            auto columnReached = [&](Wide nn) {
                if (jTo >= A_) return true;
                const Wide mm = M(nn);
                return D1(jTo + 1, nn, S(nn)) >= 4 * mm + 2;
            };
            Wide nt = 0;
            if (!FirstTrue(from, columnReached, &nt)) return Result::GaveUp;
            if (SteepHolds(nt - 1)) {
                SetSteep(nt - 1);
                return Result::Moved;
            }
            Wide end = 0;
            if (!FirstTrue(s_.n + 1, [&](Wide nn) { return !SteepHolds(nn); }, &end)) return Result::GaveUp;
            SetSteep(end);
        }
        while (!Flat()) {
            OvalStepper next = s_;
            next.Step();
            if (next.j < 0) return Result::NoTarget;
            if (target(next)) return Result::Moved;
            s_ = next;
        }
        const std::int64_t top = std::min(s_.j, jTo);
        auto reached = [&](std::int64_t jj, Wide sBefore) {  // the state at column jj has n >= nTo
            return nTo <= 0 || D1(jj, nTo - 1, sBefore) - 2 * (jj + nTo - 1) < 2 - 4 * Wide{jj};
        };
        const Wide sBefore = nTo > 0 ? S(nTo - 1) : Wide{0};
        if (!reached(0, sBefore)) return Result::NoTarget;
        std::int64_t lo = 0, hi = top;  // reached(lo) holds; the answer is the largest such column <= top
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo + 1) / 2;
            if (reached(mid, sBefore)) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        const std::int64_t jt = lo;
        if (jt >= s_.j) return Result::Moved;  // the current state is the target
        Wide nb = 0;
        if (jt < top) {
            nb = nTo - 1;  // the column before is no target only by its n, and a step adds at most one to n
        } else if (!FirstTrue(s_.n, [&](Wide nn) { return D1(jt + 1, nn, S(nn)) - 2 * (jt + 1 + nn) >= 2 - 4 * Wide{jt + 1}; }, &nb)) {
            return Result::GaveUp;
        }
        Set(jt + 1, nb);
        return Result::Moved;
    }

private:
    Wide M(Wide nn) const { return nn * s_.a / s_.k; }
    Wide S(Wide nn) const { return FloorSum(nn + 1, s_.k, s_.a, 0); }
    Wide T(Wide jj) const { return (A_ - 1 + jj) * (A_ - jj) / 2; }
    Wide D1(Wide jj, Wide nn, Wide sum) const { return 3 - 2 * Wide{A_} + 2 * nn + 4 * sum - 4 * T(jj); }

    // The steep part's column at n: the largest j <= A with d1 < 4m + 2 (0 when none).
    std::int64_t SteepColumn(Wide nn) const {
        const Wide sum = S(nn), limit = 4 * M(nn) + 2;
        if (D1(1, nn, sum) >= limit) return 0;
        std::int64_t lo = 1, hi = A_;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo + 1) / 2;
            if (D1(mid, nn, sum) < limit) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        return lo;
    }
    // The state at n is in the steep part and the step from it keeps the walk there (m <= j - 2).
    bool SteepHolds(Wide nn) const {
        const Wide mm = M(nn);
        if (mm + 2 > A_) return false;
        return D1(mm + 2, nn, S(nn)) < 4 * mm + 2;
    }
    bool Flat() const {
        const Wide jj = s_.j, mm = s_.m, d2 = s_.d2;
        return jj >= 1 && mm >= jj - 1 && d2 >= 2 - 4 * jj && d2 < 2 - 4 * jj + 4 * mm;
    }
    void SetSteep(Wide nn) { Set(SteepColumn(nn), nn); }
    void Set(std::int64_t jj, Wide nn) {
        const Wide mm = M(nn);
        const Wide d1 = D1(jj, nn, S(nn));
        s_.j = jj;
        s_.n = nn;
        s_.m = static_cast<std::int64_t>(mm);
        s_.acc = static_cast<std::int64_t>(nn * s_.a - mm * s_.k);
        s_.d1 = static_cast<std::int64_t>(d1);
        s_.d2 = static_cast<std::int64_t>(d1 - 2 * (jj + nn));
    }
    // The first n >= from where the rising test holds, by doubling then halving; false past the sums' bound.
    template <class Test>
    bool FirstTrue(Wide from, Test test, Wide* out) const {
        if (test(from)) {
            *out = from;
            return true;
        }
        Wide lo = from, stride = 1, hi = 0;
        for (;;) {
            hi = lo + stride;
            if (hi > nCap_) return false;
            if (test(hi)) break;
            lo = hi;
            stride *= 2;
        }
        while (hi - lo > 1) {  // test(lo) fails, test(hi) holds
            const Wide mid = lo + (hi - lo) / 2;
            if (test(mid)) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        *out = hi;
        return true;
    }

    OvalStepper& s_;
    std::int64_t A_;
    Wide nCap_ = 0;
};

// Up to two ranges of offsets; the largest member <= v or the smallest >= v.
struct OffsetRanges {
    std::int64_t lo[2], hi[2];

    // Offsets o with centre - o or centre + o - even in [first, last].
    static OffsetRanges Around(std::int64_t centre, std::int64_t even, std::int64_t first, std::int64_t last) {
        return {{centre - last, first - centre + even}, {centre - first, last - centre + even}};
    }
    std::optional<std::int64_t> AtMost(std::int64_t v) const {
        std::optional<std::int64_t> best;
        for (int i = 0; i < 2; ++i) {
            if (lo[i] > hi[i] || lo[i] > v) continue;
            const std::int64_t c = std::min(v, hi[i]);
            if (!best || c > *best) best = c;
        }
        return best;
    }
    std::optional<std::int64_t> AtLeast(std::int64_t v) const {
        std::optional<std::int64_t> best;
        for (int i = 0; i < 2; ++i) {
            if (lo[i] > hi[i] || hi[i] < v) continue;
            const std::int64_t c = std::max(v, lo[i]);
            if (!best || c < *best) best = c;
        }
        return best;
    }
};

}  // namespace

void MemImgOval(MEMIMG* dest, int x, int y, int rx, int ry, std::uint32_t colour, int fill, int evenWidth,
                int evenHeight) {
    const std::int64_t ax = rx < 0 ? -static_cast<std::int64_t>(rx) : rx;
    const std::int64_t ay = ry < 0 ? -static_cast<std::int64_t>(ry) : ry;
    if (ax == 0 || ay == 0) return;
    Target t;
    if (!MakeTarget(dest, &t)) return;
    std::optional<SpanRows> rows;
    if (fill != 0) {
        rows.emplace(t);
        if (!rows->Ready()) return;
    }
    const bool xMajor = ax >= ay;
    const std::int64_t major = xMajor ? ax : ay, minor = xMajor ? ay : ax;
    const std::int64_t cx = x, cy = y, ew = evenWidth, eh = evenHeight;
    const int param = ClampedParam();
    const MemImgFlatKernel k = MemImgChooseFlatKernel(MemImgBlendMode, param);
    const MemImgFlatColour c = MemImgMakeFlatColour(colour, t.pixelType, param, k);
    // An oval far larger than the area jumps over the states that cannot draw in it.
    bool jumping = major > CircleSkipFactor * ((t.right - t.left) + (t.bottom - t.top));
    // The major offset j runs along x for a wide oval, the minor offset m along the other axis.
    const OffsetRanges majorIn = xMajor ? OffsetRanges::Around(cx, ew, t.left, t.right - 1)
                                        : OffsetRanges::Around(cy, eh, t.top, t.bottom - 1);
    const OffsetRanges minorIn = xMajor ? OffsetRanges::Around(cy, eh, t.top, t.bottom - 1)
                                        : OffsetRanges::Around(cx, ew, t.left, t.right - 1);
    constexpr std::int64_t AnyColumn = INT64_MAX;
    WithKernel(t.pixelType, k, [&]<class Px, MemImgFlatKernel K>() {
        auto point = [&](std::int64_t px, std::int64_t py) { Plot<Px, K>(t, c, px, py); };
        auto span = [&](std::int64_t row, std::int64_t a, std::int64_t b) { rows->template Span<Px, K>(c, row, a, b); };
        OvalStepper s(major, minor);
        OvalJumps jumps(s, major);
        // Skips to just before the first state with j <= jTo and m >= mTo; false when there is none.
        auto skip = [&](std::int64_t jTo, std::int64_t mTo) {
            const OvalJumps::Result r = jumps.SkipBefore(jTo, jumps.NOfM(mTo));
            if (r == OvalJumps::Result::GaveUp) jumping = false;
            return r != OvalJumps::Result::NoTarget;
        };
        if (fill == 0) {
            if (xMajor && eh == 0) {
                point(cx - major, cy);
                point(cx + major - ew, cy);
            } else if (!xMajor && ew == 0) {
                point(cx, cy - major);
                point(cx, cy + major - eh);
            }
            s.Step();
            while (s.j > 0) {
                if (s.moved) {
                    if (xMajor) {
                        point(cx - s.j, cy + s.m - eh);
                        point(cx + s.j - ew, cy + s.m - eh);
                        point(cx - s.j, cy - s.m);
                        point(cx + s.j - ew, cy - s.m);
                    } else {
                        point(cx + s.m - ew, cy - s.j);
                        point(cx + s.m - ew, cy + s.j - eh);
                        point(cx - s.m, cy - s.j);
                        point(cx - s.m, cy + s.j - eh);
                    }
                }
                if (jumping) {
                    // The next state that can plot in the area, else the last one (its m makes the end points).
                    const auto nj = majorIn.AtMost(s.j);
                    const auto nm = minorIn.AtLeast(s.m);
                    if (!nj || !nm || *nj < 1 || !skip(*nj, *nm)) skip(0, 0);
                }
                s.Step();
            }
            if (xMajor && ew == 0) {
                point(cx, cy - s.m);
                point(cx, cy + s.m - eh);
            } else if (!xMajor && eh == 0) {
                point(cx - s.m, cy);
                point(cx + s.m - ew, cy);
            }
        } else if (xMajor) {
            // Each row's span comes at the step that advances m to it and reaches the area while j is this long.
            const std::int64_t longEnough = std::max({cx - t.right + 1, t.left - cx + ew, ew});
            if (eh == 0) span(cy, cx - major, cx + major - ew);
            s.Step();
            while (s.j >= 0) {
                if (s.advanced) {
                    span(cy + s.m - eh, cx - s.j, cx + s.j - ew);
                    span(cy - s.m, cx - s.j, cx + s.j - ew);
                }
                if (jumping) {
                    if (s.j < longEnough) break;
                    const auto nm = minorIn.AtLeast(s.m + 1);
                    if (!nm || !skip(AnyColumn, *nm)) break;
                }
                s.Step();
            }
        } else {
            // Each row's span comes from the last state of its column and reaches the area once m is this wide.
            const std::int64_t wideEnough = std::max({cx - t.right + 1, t.left - cx + ew, ew});
            while (s.j >= 0) {
                if (s.d1 >= 0) {
                    span(cy - s.j, cx - s.m, cx + s.m - ew);
                    span(cy + s.j - eh, cx - s.m, cx + s.m - ew);
                }
                if (jumping) {
                    if (s.m < wideEnough) {
                        if (!skip(AnyColumn, wideEnough)) break;
                    } else if (const auto nj = majorIn.AtMost(s.d1 >= 0 ? s.j - 1 : s.j); !nj || *nj < 0) {
                        break;
                    } else if (*nj >= 1) {
                        // The last state of column nj is the one before the first with j <= nj - 1: it is
                        // where this loop draws, so it is not stepped past.
                        const std::int64_t wasJ = s.j;
                        const Wide wasN = s.n;
                        if (!skip(*nj - 1, 0)) break;
                        if (s.j != wasJ || s.n != wasN) continue;
                    }
                }
                s.Step();
            }
        }
    });
}

}  // namespace RaZod
