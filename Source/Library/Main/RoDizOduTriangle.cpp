// MemImgFillTriangle (refusals, fixed-point corners, sorts, gradients, edges, dispatch) and MemImgBlitQuad.
// Built with -ffp-contract=off: the gradients and the slope comparison are plain double operations.
#include "Library/Main/RoDizOduTriangle.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphicsRect.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduTriangleSkeleton.h"

namespace RaZod {

namespace {

// The table returned when the selected SIMD path is neither AVX2 nor SSE2; value-initialised, so
// every member holds its zero value.
const MemImgTriangleKernels kNoTriangleKernels{};

// All three values must lie in MemImgTriangleMin..MemImgTriangleMax and span at most
// MemImgTriangleMaxSpan. For example, -8192, 0 and 100 each pass alone, but their span of 8292
// refuses them. These bounds keep the values shifted left by 18 below, plus the 0x20000 centre,
// and their differences inside int32: 8191·262144 + 131072 = 2147352576.
bool WithinLimits(std::int32_t a, std::int32_t b, std::int32_t c) {
    for (const std::int32_t v : {a, b, c}) {
        if (v < MemImgTriangleMin || v > MemImgTriangleMax) return false;
    }
    const std::int32_t lo = std::min({a, b, c}), hi = std::max({a, b, c});
    return hi - lo <= MemImgTriangleMaxSpan;
}

// The exchange sort of three indices by value: equal values are never exchanged with each other directly.
void SortThree(const std::int32_t value[3], int order[3]) {
    order[0] = 0;
    order[1] = 1;
    order[2] = 2;
    for (int i = 0; i < 2; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if (value[order[i]] > value[order[j]]) std::swap(order[i], order[j]);
        }
    }
}

// Start values are stored as the bit patterns of the signed fixed-point coordinates. step is the x
// change per row, from an integer division that truncates toward zero.
MemImgTriangleEdge Edge(std::int32_t sx, std::int32_t sy, std::int32_t ex, std::int32_t ey) {
    MemImgTriangleEdge e;
    e.startX = static_cast<std::uint32_t>(sx);
    e.startY = static_cast<std::uint32_t>(sy);
    e.rows = MemImgTrunc18(static_cast<std::uint32_t>(ey - sy));
    e.step = static_cast<std::uint32_t>((ex - sx) / e.rows);
    return e;
}

}  // namespace

const MemImgTriangleKernels& MemImgActiveTriangleKernels() {
    // Any other SIMD path gets the empty table.
    switch (GetMemImgSimdPath()) {
        case MemImgSimdPath::Avx2: return MemImgAvx2TriangleKernels();
        case MemImgSimdPath::Sse2: return MemImgSse2TriangleKernels();
        default: return kNoTriangleKernels;
    }
}

void MemImgFillTriangle(MEMIMG* dest, const MEMIMG* source, const MemImgTriangleVertex* vertices, int transFlag,
                        const MEMIMG* blend, std::uint32_t colour) {
    if (dest == nullptr || dest->base == nullptr || vertices == nullptr) return;
    if (source != nullptr && source->base == nullptr) return;
    const MemImgBase& db = *dest->base;
    bool trans = transFlag != 0;
    // A source whose trans colour is not in use never skips texels, whatever transFlag says.
    if (source != nullptr && source->base->useTransColor == 0) trans = false;

    // Refusals.
    if (source != nullptr && source->base->pixelType != db.pixelType) return;
    if (db.hasPalette == 1 || db.hasAlpha == 1) return;
    const MemImgTriangleVertex* c = vertices;
    // Texel limits are checked only with a source, since a flat fill never reads u and v.
    if (!WithinLimits(c[0].x, c[1].x, c[2].x) || !WithinLimits(c[0].y, c[1].y, c[2].y)) return;
    if (source != nullptr) {
        if (!WithinLimits(c[0].u, c[1].u, c[2].u) || !WithinLimits(c[0].v, c[1].v, c[2].v)) return;
        if (source->width < 0 || source->height < 0 || source->width > MemImgTriangleMaxSource ||
            source->height > MemImgTriangleMaxSource) {
            return;
        }
        if (blend != nullptr &&
            (blend->base == nullptr || blend->width < source->width || blend->height < source->height)) {
            return;
        }
    }
    // The draw area, ordered and kept inside the destination.
    Win32::RECT area = MemImgDrawArea;
    // An inverted draw area is refused before it is clamped into the destination.
    if (area.left > area.right || area.top > area.bottom) return;
    const Win32::RECT whole{0, 0, dest->width, dest->height};
    ClampRectIntoRect(&area, &whole);

    // Fixed point: corners at their pixel centres, texels without offset (a flat triangle has none: its u and v
    // are not read).
    std::int32_t X[3], Y[3], U[3] = {}, V[3] = {};
    for (int i = 0; i < 3; ++i) {
        // Coordinates use 18 fractional bits, and 0x20000 is half a pixel: x = 3 becomes 3·262144
        // + 131072 = 917504, that is 3.5. The shift goes through uint32 because shifting a
        // negative signed value left is undefined before C++20.
        X[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(c[i].x) << 18) + 0x20000;
        Y[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(c[i].y) << 18) + 0x20000;
        if (source == nullptr) continue;
        U[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(c[i].u) << 18);
        V[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(c[i].v) << 18);
    }
    int byX[3], byY[3];
    SortThree(X, byX);
    SortThree(Y, byY);
    // A, B and C order the corners by x; P, Q and R order them by y.
    const int A = byX[0], B = byX[1], C = byX[2];
    const int P = byY[0], Q = byY[1], R = byY[2];

    // Texel gradients about A.
    auto t = [](std::int32_t a) { return MemImgTrunc18(static_cast<std::uint32_t>(a)); };
    const std::int32_t dx1 = t(X[C] - X[A]), dy1 = t(Y[C] - Y[A]), dx2 = t(X[B] - X[A]), dy2 = t(Y[B] - Y[A]);
    const std::int32_t du1 = t(U[C] - U[A]), du2 = t(U[B] - U[A]), dv1 = t(V[C] - V[A]), dv2 = t(V[B] - V[A]);
    // This is the cross product of the edges A→C and A→B, and zero means the truncated corners are
    // collinear.
    const std::int32_t D = dx1 * dy2 - dx2 * dy1;
    if (D == 0) return;
    const double d = static_cast<double>(D);
    MemImgTriangleSetup st;
    // Cramer's rule solves du1 = dudx·dx1 + dudy·dy1 and du2 = dudx·dx2 + dudy·dy2. The result is
    // scaled by 262144 to 18 fractional bits and truncated toward zero; the other three gradients
    // follow the same pattern.
    st.dudx = static_cast<std::uint32_t>(DoubleToIntTruncate(static_cast<double>(du1 * dy2 - du2 * dy1) * 262144.0 / d));
    st.dudy = static_cast<std::uint32_t>(DoubleToIntTruncate(static_cast<double>(du2 * dx1 - du1 * dx2) * 262144.0 / d));
    st.dvdx = static_cast<std::uint32_t>(DoubleToIntTruncate(static_cast<double>(dv1 * dy2 - dv2 * dy1) * 262144.0 / d));
    st.dvdy = static_cast<std::uint32_t>(DoubleToIntTruncate(static_cast<double>(dv2 * dx1 - dv1 * dx2) * 262144.0 / d));
    // The setup's origin is corner A, the corner with the smallest x, together with its texel.
    st.ox = t(X[A]);
    st.oy = t(Y[A]);
    st.ou = static_cast<std::uint32_t>(U[A]);
    st.ov = static_cast<std::uint32_t>(V[A]);

    // Edges.
    if (Y[P] == Y[Q]) {
        const int l = X[P] > X[Q] ? Q : P, r = X[P] > X[Q] ? P : Q;
        st.left[1] = Edge(X[l], Y[l], X[R], Y[R]);
        st.right[1] = Edge(X[r], Y[r], X[R], Y[R]);
    } else if (Y[Q] == Y[R]) {
        const int l = X[Q] > X[R] ? R : Q, r = X[Q] > X[R] ? Q : R;
        st.left[1] = Edge(X[P], Y[P], X[l], Y[l]);
        st.right[1] = Edge(X[P], Y[P], X[r], Y[r]);
    } else {
        // s1 and s2 are the x changes per y unit along P→Q and P→R. The shared 2^18 scale does not
        // affect which slope is larger.
        const double s1 = static_cast<double>(X[Q] - X[P]) / (static_cast<double>(Y[Q] - Y[P]) / 262144.0);
        const double s2 = static_cast<double>(X[R] - X[P]) / (static_cast<double>(Y[R] - Y[P]) / 262144.0);
        // When P→R is steeper to the right, it is the whole right side, and the left side bends at
        // Q from slot 0 to slot 1. Equal slopes take the other branch, which splits the right side
        // instead.
        if (s2 > s1) {
            st.right[1] = Edge(X[P], Y[P], X[R], Y[R]);
            st.left[0] = Edge(X[P], Y[P], X[Q], Y[Q]);
            st.left[1] = Edge(X[Q], Y[Q], X[R], Y[R]);
            st.leftSlot = 0;
        } else {
            // The second right segment starts one unit right of Q.
            st.left[1] = Edge(X[P], Y[P], X[R], Y[R]);
            st.right[0] = Edge(X[P], Y[P], X[Q], Y[Q]);
            // The unit is 1/262144 of a pixel.
            st.right[1] = Edge(X[Q] + 1, Y[Q], X[R], Y[R]);
            st.rightSlot = 0;
        }
    }
    st.areaLeft = area.left;
    st.areaTop = area.top;
    st.areaRight = area.right;
    st.areaBottom = area.bottom;

    const int param = MemImgClampedBlendParam();
    // The draw state is loaded into st before the flat and textured paths split, so both use it.
    const bool brightOn = MemImgLoadDrawState(st, param, source != nullptr ? source->base : nullptr);
    const auto mode = static_cast<std::uint32_t>(MemImgBlendMode);

    // The flat fill gets the blend mode unchecked, along with the colour in the destination's
    // layout.
    if (source == nullptr) {
        st.dstPixels = dest->pixels;
        st.dstPitch = db.pitch;
        MemImgFillFlatTriangle(st, db.pixelType, mode, colour);
        return;
    }
    const MemImgBase& sb = *source->base;
    if (sb.pixelType != MemImgType_R5G6B5 && sb.pixelType != MemImgType_X8R8G8B8) return;
    // A palette wins over alpha when a source reports both.
    const MemImgSourceKind kind = sb.hasPalette == 1 ? MemImgSourceKind::Palette
                                  : sb.hasAlpha == 1 ? MemImgSourceKind::DirectAlpha
                                                     : MemImgSourceKind::Direct;
    if (kind == MemImgSourceKind::Palette && sb.paletteTable == nullptr) return;

    // The parameter cases: modes 0 to 3 as the blits take them; 4, 10 and 11 have none; the rest draw nothing.
    MemImgDraw draw = MemImgDraw::Nothing;
    // The mode is read as unsigned, so a negative MemImgBlendMode fails mode <= 3 and is refused
    // like modes 5 to 9 or above 11.
    if (mode <= 3) {
        draw = MemImgChooseDraw(static_cast<int>(mode), param, kind);
        if (draw == MemImgDraw::Nothing) return;
    } else if (mode != 4 && mode != 10 && mode != 11) {
        return;
    }

    const int dstBytes = db.pixelType == MemImgType_R5G6B5 ? 2 : 4;
    // A direct source has the destination's width, since the pixel types were checked equal above.
    st.srcBytes = kind == MemImgSourceKind::Palette ? 1 : kind == MemImgSourceKind::DirectAlpha ? 4 : dstBytes;
    st.dstPixels = dest->pixels;
    st.dstPitch = db.pitch;
    st.srcPixels = source->pixels;
    st.srcPitch = sb.pitch;
    if (blend != nullptr) {
        st.blendPixels = blend->pixels;
        st.blendPitch = blend->base->pitch;
    }
    st.texW = static_cast<std::uint32_t>(source->width) << 18;
    st.texH = static_cast<std::uint32_t>(source->height) << 18;
    // This is the end offset of the source, computed in 64 bits. Only a positive pitch with that
    // end within INT32_MAX allows 32-bit offsets. For example, height 8192, pitch 32768 and width
    // 8192 at 4 bytes give 268468224.
    const std::int64_t lastOffset = static_cast<std::int64_t>(source->height) * sb.pitch +
                                    static_cast<std::int64_t>(source->width) * st.srcBytes;
    st.offsetsFit32 = sb.pitch > 0 && lastOffset <= INT32_MAX;

    const bool withBlend = blend != nullptr;
    // Modes 4, 10 and 11 dispatch on their own rule, and modes 0 to 3 run the draw chosen above.
    switch (mode) {
        case 4:
            MemImgDispatchVariants<MemImgTriangleRows, MemImgTriangleMode4Rule>(st, sb.pixelType, kind, withBlend,
                                                                                brightOn, trans);
            break;
        case 10:
            MemImgDispatchVariants<MemImgTriangleRows, MemImgMode10Rule>(st, sb.pixelType, kind, withBlend, brightOn,
                                                                         trans);
            break;
        case 11:
            MemImgDispatchVariants<MemImgTriangleRows, MemImgMode11Rule>(st, sb.pixelType, kind, withBlend, brightOn,
                                                                         trans);
            break;
        default:
            MemImgRunDraw<MemImgTriangleRows>(draw, st, sb.pixelType, kind, withBlend, brightOn, trans);
            break;
    }
}

void MemImgBlitQuad(MEMIMG* dest, const MEMIMG* source, const Win32::POINT* points, int transFlag,
                    const MEMIMG* blend) {
    // The image bases, the limits and the remaining refusals are left to MemImgFillTriangle.
    if (dest == nullptr || source == nullptr || points == nullptr) return;
    Win32::POINT p[4];
    MemoryCopy(p, points, static_cast<int>(sizeof p));
    Win32::LONG minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (int i = 1; i < 4; ++i) {
        if (p[i].x < minX) minX = p[i].x;
        if (p[i].x > maxX) maxX = p[i].x;
        if (p[i].y < minY) minY = p[i].y;
        if (p[i].y > maxY) maxY = p[i].y;
    }
    // The widened box in 64 bits (points near the int32 limits), each side clamped into the draw area.
    const Win32::RECT area = MemImgDrawArea;
    auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t hi) { return v > hi ? hi : v < lo ? lo : v; };
    const std::int64_t left = clamp(std::int64_t{minX} - 2, area.left, area.right);
    const std::int64_t right = clamp(std::int64_t{maxX} + 4, area.left, area.right);
    const std::int64_t top = clamp(std::int64_t{minY} - 2, area.top, area.bottom);
    const std::int64_t bottom = clamp(std::int64_t{maxY} + 4, area.top, area.bottom);
    if (left == right || top == bottom) return;

    // Each corner carries the source texel it maps: p[1] takes (width, 0) and p[3] takes (width,
    // height).
    const MemImgTriangleVertex corners[4] = {
        {p[0].x, p[0].y, 0, 0},
        {p[1].x, p[1].y, source->width, 0},
        {p[2].x, p[2].y, 0, source->height},
        {p[3].x, p[3].y, source->width, source->height},
    };
    // The first triangle reads corners 0, 1 and 2, and the second reads 1, 2 and 3, so both share
    // the diagonal from p[1] to p[2]. The colour is unused because a source is given.
    MemImgFillTriangle(dest, source, &corners[0], transFlag, blend, 0);
    MemImgFillTriangle(dest, source, &corners[1], transFlag, blend, 0);
}

}  // namespace RaZod
