// The rotated memory-image blit: set-up in single precision, the texture walk over the row tables, its pixel paths.
#include "Library/Main/MemImgBlitRotated.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxGraphicsRect.h"
#include "Library/Main/RoDizOduBlitModes.h"
#include "Library/Main/RoDizOduBlitSkeleton.h"
#include "Library/Main/RoDizOduTriangle.h"
#include "Library/Main/RoDizOduTriangleSkeleton.h"

namespace RaZod {

namespace {

// Row addresses of the source and of the blend image, rewritten by every call on this thread. Allocated by a
// thread's first call: as fixed arrays they would be cleared for every thread the process starts.
thread_local std::vector<const std::uint8_t*> MemImgSourceRowTable;
// The tables only grow. Each call rewrites the first h entries, and the scalar walk below reads
// only rows whose index is under h, because v must stay below texH.
thread_local std::vector<const std::uint8_t*> MemImgBlendRowTable;

// The 262144.0f factors below are this value. A coordinate's pixel index is its value >> 18, so
// 5·One + One/2 gives 5.
constexpr std::uint32_t One = 0x40000;  // 1.0 in 14.18

// f truncated toward zero into *out; false for NaN and for values whose truncation leaves the int range.
bool TruncFloat(float f, std::int32_t* out) {
    // Written negated so that NaN, which fails every comparison, is rejected. 2^31 is exact in
    // float, and the largest float below it, 2147483520, still fits.
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return false;
    *out = static_cast<std::int32_t>(f);
    return true;
}

// The corner and coordinate sums are done in uint32 so overflow wraps modulo 2^32; this turns the
// wrapped bits back into a signed value, e.g. 0xFFFFFFFF → -1.
std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }

struct RotatedSetup : MemImgTriangleSetup {
    // These point into the thread-local row tables, so they stay valid only until this thread's
    // next call.
    const std::uint8_t* const* srcRows = nullptr;
    const std::uint8_t* const* blendRows = nullptr;
    std::uint8_t* first = nullptr;  // destination pixel (left, top)
    // 14.18 texture coordinates of the first pixel of the walked rectangle, and their change from
    // one row to the next.
    std::uint32_t uStart = 0, vStart = 0, duRow = 0, dvRow = 0;
    int cols = 0, rows = 0;
};

// Mode 11 moves each channel toward ⌊d·s′ / 2^width⌋ by mode 1's weights, on every channel alike.
struct RotatedMode11Rule : MemImgRuleBase {
    template <class Px, bool Blend, bool Bright>
    static std::uint32_t Plain(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r) {
        // Without an alpha channel the rotated form is mode 11's own.
        return MemImgMode11Rule::Plain<Px, Blend, Bright>(st, d, s, r);
    }

    template <class Px, bool Blend, bool Bright>
    static std::uint32_t WithAlpha(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r, int a) {
        if constexpr (Blend) {
            return MemImgMode11Rule::WithAlpha<Px, Blend, Bright>(st, d, s, r, a);
        } else {
            // Without a blend image the step weight is param·a, e.g. 128·255 = 32640.
            const auto w = static_cast<std::uint32_t>(st.param * a);
            return MemImgMapChannelsAt<Px, Bright>(st, d, s, [w](int i, int dc, int sc) {
                return MemImgLerp<16>(dc, MemImgMode11Rule::Target<Px>(i, dc, sc), w);
            });
        }
    }
};

// The span kernels share the triangles' 32-bit forms; for a direct source mode 11 is the same there.
template <class Rule>
using KernelRule = std::conditional_t<std::is_same_v<Rule, RotatedMode11Rule>, MemImgMode11Rule, Rule>;

template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans, class Rule>
struct RotatedRows {
    static void Run(const RotatedSetup& st) {
        // Chosen once per call. When a kernel exists, it converts a prefix of each row and returns
        // how many columns it did; the scalar loop resumes at that column with d, u and v advanced
        // by the same count.
        const MemImgTriangleSpanKernel kernel = MemImgTriangleKernelFor<KernelRule<Rule>, Px, K, Blend, Bright, Trans>(st);
        const std::uint32_t du = st.dudx, dv = st.dvdx, texW = st.texW, texH = st.texH;
        const int srcBytes = st.srcBytes;
        std::uint8_t* row = st.first;
        std::uint32_t u0 = st.uStart, v0 = st.vStart;
        // Each row starts from the previous row's start plus the per-row step. The per-column step
        // then walks across it.
        for (int r = 0; r < st.rows; ++r, row += st.dstPitch, u0 += st.duRow, v0 += st.dvRow) {
            std::uint8_t* d = row;
            std::uint32_t u = u0, v = v0;
            int c = 0;
            if (kernel != nullptr) {
                c = kernel(d, u, v, st.cols, st);
                d += static_cast<std::ptrdiff_t>(c) * Px::DstBytes;
                u += static_cast<std::uint32_t>(c) * du;
                v += static_cast<std::uint32_t>(c) * dv;
            }
            for (; c < st.cols; ++c, d += Px::DstBytes, u += du, v += dv) {
                // u and v are unsigned, so a coordinate left of or above the texture wraps to a
                // huge value. One comparison per axis therefore clips both sides, e.g. -0.5·One
                // becomes 0xFFFE0000 ≥ texW. Skipped pixels keep their destination value.
                if (u >= texW || v >= texH) continue;
                const std::size_t iu = u >> 18, iv = v >> 18;
                const std::uint8_t* s = st.srcRows[iv] + iu * static_cast<std::size_t>(srcBytes);
                const std::uint8_t* b = nullptr;
                // The blend image is indexed at one byte per pixel, by the same row and column as
                // the source.
                if constexpr (Blend) b = st.blendRows[iv] + iu;
                MemImgDrawPixel<Px, K, Blend, Bright, Trans, Rule>(st, d, s, b);
            }
        }
    }
};

}  // namespace

// Draws src centred on (x, y), turned by angle and scaled. With a flip it hands the four corners
// to the quad blit; otherwise it walks the corners' bounding box, mapping each destination pixel
// back into the texture.
void MemImgBlitRotated(MEMIMG* dst, const MEMIMG* src, int x, int y, float angle, float scaleX, float scaleY,
                       int transFlag, int turnX, int turnY, const MEMIMG* blendImage) {
    if (dst == nullptr || src == nullptr || dst->base == nullptr || src->base == nullptr) return;
    const MemImgBase& db = *dst->base;
    const MemImgBase& sb = *src->base;
    // Only same-typed images are drawn, onto a destination with neither palette nor alpha. The
    // transparency flag counts only if the source uses a transparent colour.
    if (sb.pixelType != db.pixelType || db.hasPalette == 1 || db.hasAlpha == 1) return;
    const int trans = sb.useTransColor != 0 ? transFlag : 0;

    // The inverse turn for texture coordinates, the forward one for the corners.
    float sI = 0, cI = 0, s = 0, c = 0;
    SinCosFloat(-angle, &sI, &cI);
    SinCosFloat(angle, &s, &c);
    // Sines are at most 1, so these products fit. The checks fail only for an angle whose sine is
    // NaN, and then nothing is drawn.
    std::int32_t Sn, Cn, SfI, CfI;
    if (!TruncFloat(sI * 262144.0f, &Sn) || !TruncFloat(cI * 262144.0f, &Cn) || !TruncFloat(s * 262144.0f, &SfI) ||
        !TruncFloat(c * 262144.0f, &CfI)) {
        return;
    }
    // The corners use the truncated fixed-point values, the same ones the texture walk uses.
    const float Sf = static_cast<float>(SfI), Cf = static_cast<float>(CfI);

    const auto w = static_cast<std::uint32_t>(src->width);
    const auto h = static_cast<std::uint32_t>(src->height);
    const float hw = (static_cast<float>(w) * scaleX) * 0.5f;
    const float hh = (static_cast<float>(h) * scaleY) * 0.5f;
    const std::uint32_t X = static_cast<std::uint32_t>(x) * One, Y = static_cast<std::uint32_t>(y) * One;
    // With angle 0, width 100 and scale 1: Cf = One and A = 50·One, so the top-left corner is X -
    // 50·One, i.e. x - 50.
    const float A = Cf * hw, B = Sf * hh, C = Sf * hw, D = Cf * hh;
    std::int32_t amb, apb, dpc, dmc, cmd;
    if (!TruncFloat(A - B, &amb) || !TruncFloat(A + B, &apb) || !TruncFloat(D + C, &dpc) || !TruncFloat(D - C, &dmc) ||
        !TruncFloat(C - D, &cmd)) {
        return;
    }
    const auto u32 = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    // Top-left, bottom-left, bottom-right, top-right of the source.
    const std::int32_t cx[4] = {Wrap(X - u32(amb)), Wrap(X - u32(apb)), Wrap(X + u32(amb)), Wrap(X + u32(apb))};
    const std::int32_t cy[4] = {Wrap(Y - u32(dpc)), Wrap(Y + u32(dmc)), Wrap(Y + u32(dpc)), Wrap(Y + u32(cmd))};

    if (turnX != 0 || turnY != 0) {
        // The rows serve, in order, both flips, only turnX and only turnY. The division truncates
        // toward zero, so a negative corner rounds up.
        static constexpr int Order[3][4] = {{2, 1, 3, 0}, {3, 0, 2, 1}, {1, 2, 0, 3}};
        const int* order = Order[turnX != 0 && turnY != 0 ? 0 : turnX != 0 ? 1 : 2];
        Win32::POINT points[4];
        for (int i = 0; i < 4; ++i) {
            points[i].x = cx[order[i]] / static_cast<std::int32_t>(One);
            points[i].y = cy[order[i]] / static_cast<std::int32_t>(One);
        }
        MemImgBlitQuad(dst, src, points, trans, blendImage);
        return;
    }

    if (sb.pixelType != MemImgType_R5G6B5 && sb.pixelType != MemImgType_X8R8G8B8) return;
    // Row tables are sized by height, which is capped at MemImgRotatedMaxRows.
    if (src->width < 0 || src->height < 0 || src->height > MemImgRotatedMaxRows) return;
    // The blend image must cover every source pixel, since it is read at the source's row and
    // column.
    if (blendImage != nullptr && (blendImage->base == nullptr || blendImage->width < src->width ||
                                  blendImage->height < src->height)) {
        return;
    }
    const MemImgSourceKind kind = sb.hasPalette == 1 ? MemImgSourceKind::Palette
                                  : sb.hasAlpha == 1 ? MemImgSourceKind::DirectAlpha
                                                     : MemImgSourceKind::Direct;
    if (kind == MemImgSourceKind::Palette && sb.paletteTable == nullptr) return;

    // The mode and its parameter: settled once; a draw that changes nothing ends here.
    const int param = MemImgClampedBlendParam();
    const int mode = MemImgBlendMode;
    enum class Path { Copy, Alpha, Add, Subtract, Multiply, Invert, MultiplyAlpha };
    Path path;
    // Where a zero parameter would leave the destination unchanged, the draw ends here, and mode 1
    // at 255 becomes a plain copy. Modes 0 and 4 draw at any parameter, and unlisted modes draw
    // nothing.
    switch (mode) {
        case 0: path = Path::Copy; break;
        case 1:
            if (param == 0) return;
            path = param == 255 ? Path::Copy : Path::Alpha;
            break;
        case 2:
            if (param == 0) return;
            path = Path::Add;
            break;
        case 3:
            if (param == 0) return;
            path = Path::Subtract;
            break;
        case 4: path = Path::Multiply; break;
        case 10:
            if (param == 0) return;
            path = Path::Invert;
            break;
        case 11:
            if (param == 0) return;
            path = Path::MultiplyAlpha;
            break;
        default: return;
    }

    std::int32_t du, dv;
    // Per-column texture steps in 14.18. At angle 0 and scaleX 2, du = One/2, half a texel per
    // pixel. A zero scale gives infinity, which TruncFloat rejects.
    if (!TruncFloat(Cf / scaleX, &du) || !TruncFloat(static_cast<float>(Sn) / scaleY, &dv)) return;

    // The walked rectangle: the corners' box with its margins, clipped to the draw area kept inside dst.
    std::int32_t minX = cx[0] / static_cast<std::int32_t>(One), maxX = minX;
    std::int32_t minY = cy[0] / static_cast<std::int32_t>(One), maxY = minY;
    for (int i = 1; i < 4; ++i) {
        const std::int32_t px = cx[i] / static_cast<std::int32_t>(One), py = cy[i] / static_cast<std::int32_t>(One);
        if (px < minX) minX = px;
        if (px > maxX) maxX = px;
        if (py < minY) minY = py;
        if (py > maxY) maxY = py;
    }
    Win32::RECT area = MemImgDrawArea;
    if (area.left > area.right || area.top > area.bottom) return;
    const Win32::RECT whole{0, 0, dst->width, dst->height};
    ClampRectIntoRect(&area, &whole);
    // The box is widened by 2 pixels before and 4 after, then clipped. Corners spanning columns
    // 10..20 give columns 8..23, so cols = 16.
    Win32::RECT rect{minX - 2, minY - 2, maxX + 4, maxY + 4};
    ClampRectIntoRect(&rect, &area);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return;
    const int cols = rect.right - rect.left, rows = rect.bottom - rect.top;

    // Texture coordinates at (left, top) and (left, bottom): 32-bit products, a float division each.
    const std::uint32_t halfU = (w >> 1) * One, halfV = (h >> 1) * One;
    const std::uint32_t dx = u32(rect.left) - u32(x);
    auto coordinates = [&](std::int32_t top, std::uint32_t* u, std::uint32_t* v) {
        const std::uint32_t dy = u32(top) - u32(y);
        // Rotates the offset from (x, y) by the inverse angle with wrapping 32-bit products. The
        // float division by the scale and the centre offset then give 14.18 texture coordinates.
        const std::int32_t pu = Wrap(dx * u32(Cn) - dy * u32(Sn));
        const std::int32_t pv = Wrap(dy * u32(Cn) + dx * u32(Sn));
        std::int32_t tu, tv;
        if (!TruncFloat(static_cast<float>(pu) / scaleX, &tu) || !TruncFloat(static_cast<float>(pv) / scaleY, &tv)) {
            return false;
        }
        *u = u32(tu) + halfU;
        *v = u32(tv) + halfV;
        return true;
    };
    std::uint32_t uStart, vStart, uB, vB;
    // rect.bottom is one past the last row, so the difference spans exactly rows steps. At angle 0
    // and scale 1, vB - vStart = rows·One, giving dvRow = One.
    if (!coordinates(rect.top, &uStart, &vStart) || !coordinates(rect.bottom, &uB, &vB)) return;

    RotatedSetup st;
    // Its result selects the Bright variants in the dispatch below.
    const bool brightOn = MemImgLoadDrawState(st, param, &sb);
    const int dstBytes = db.pixelType == MemImgType_R5G6B5 ? 2 : 4;
    // A palette source holds 1-byte indices and a direct-alpha source 4 bytes. A direct source
    // matches the destination, since the types are equal.
    st.srcBytes = kind == MemImgSourceKind::Palette ? 1 : kind == MemImgSourceKind::DirectAlpha ? 4 : dstBytes;
    st.dstPixels = dst->pixels;
    st.dstPitch = db.pitch;
    st.srcPixels = src->pixels;
    st.srcPitch = sb.pitch;
    // The bounds tested in the walk, in 14.18.
    st.texW = w * One;
    st.texH = h * One;
    st.dudx = u32(du);
    st.dvdx = u32(dv);
    const std::int64_t lastOffset = static_cast<std::int64_t>(src->height) * sb.pitch +
                                    static_cast<std::int64_t>(src->width) * st.srcBytes;
    // The offset past the last source row is computed in 64 bits. 32-bit offsets are allowed only
    // for a positive pitch and an end within INT32_MAX.
    st.offsetsFit32 = sb.pitch > 0 && lastOffset <= INT32_MAX;
    st.first = dst->pixels + static_cast<std::ptrdiff_t>(rect.top) * db.pitch +
               static_cast<std::ptrdiff_t>(rect.left) * dstBytes;
    st.uStart = uStart;
    st.vStart = vStart;
    // A signed difference divided toward zero. rows is at least 1 here, because an empty rectangle
    // returned earlier.
    st.duRow = u32(Wrap(uB - uStart) / rows);
    st.dvRow = u32(Wrap(vB - vStart) / rows);
    st.cols = cols;
    st.rows = rows;

    if (MemImgSourceRowTable.size() < h) MemImgSourceRowTable.resize(h);
    for (std::uint32_t i = 0; i < h; ++i) {
        MemImgSourceRowTable[i] = src->pixels + static_cast<std::ptrdiff_t>(i) * sb.pitch;
    }
    st.srcRows = MemImgSourceRowTable.data();
    // The blend table is filled only when a blend image is given, each row by the blend image's
    // own pitch.
    if (blendImage != nullptr) {
        const std::int32_t blendPitch = blendImage->base->pitch;
        if (MemImgBlendRowTable.size() < h) MemImgBlendRowTable.resize(h);
        for (std::uint32_t i = 0; i < h; ++i) {
            MemImgBlendRowTable[i] = blendImage->pixels + static_cast<std::ptrdiff_t>(i) * blendPitch;
        }
        st.blendRows = MemImgBlendRowTable.data();
    }

    const bool withBlend = blendImage != nullptr;
    const bool withTrans = trans != 0;
    // Each path picks its rule type. Mode 4 uses the triangles' rule and mode 11 the rotated one;
    // the dispatch then picks the RotatedRows instance for the pixel type, the source kind and the
    // three flags.
    switch (path) {
        case Path::Copy:
            MemImgDispatchVariants<RotatedRows, MemImgMode0Rule>(st, sb.pixelType, kind, withBlend, brightOn, withTrans);
            break;
        case Path::Alpha:
            MemImgDispatchVariants<RotatedRows, MemImgMode1Rule>(st, sb.pixelType, kind, withBlend, brightOn, withTrans);
            break;
        case Path::Add:
            MemImgDispatchVariants<RotatedRows, MemImgMode2Rule>(st, sb.pixelType, kind, withBlend, brightOn, withTrans);
            break;
        case Path::Subtract:
            MemImgDispatchVariants<RotatedRows, MemImgMode3Rule>(st, sb.pixelType, kind, withBlend, brightOn, withTrans);
            break;
        case Path::Multiply:
            MemImgDispatchVariants<RotatedRows, MemImgTriangleMode4Rule>(st, sb.pixelType, kind, withBlend, brightOn,
                                                                         withTrans);
            break;
        case Path::Invert:
            MemImgDispatchVariants<RotatedRows, MemImgMode10Rule>(st, sb.pixelType, kind, withBlend, brightOn, withTrans);
            break;
        case Path::MultiplyAlpha:
            MemImgDispatchVariants<RotatedRows, RotatedMode11Rule>(st, sb.pixelType, kind, withBlend, brightOn,
                                                                   withTrans);
            break;
    }
}

}  // namespace RaZod
