// MemImgBlitScaled: the stretched and mirrored memory-image blit (normalising, forwarding, 16.16 stepping, clipping)
// and its pixel loops over the blits' shared skeleton and rules.
#include "Library/Main/RoDizOduBlitScaled.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/DxGraphicsRect.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduBlitModes.h"
#include "Library/Main/RoDizOduBlitSkeleton.h"

namespace RaZod {

namespace {

// The set-up of a stretched draw: the shared fields (dst is the first drawn pixel, width and height the clipped
// size, no skips) and the source column and row shown by each drawn column and row.
struct ScaledSetup : MemImgBlitSetup {
    std::ptrdiff_t dstPitch = 0;
    const std::uint8_t* srcPixels = nullptr;  // source column 0, row 0
    std::ptrdiff_t srcPitch = 0;
    const std::uint8_t* blendPixels = nullptr;
    std::ptrdiff_t blendPitch = 0;
    const std::int32_t* columns = nullptr;  // width entries
    const std::int32_t* rows = nullptr;     // height entries
    bool rowsMayBeCopied = false;           // the destination does not overlap the source
};

// What the tests of one source pixel decided, made once for all destination pixels that it covers.
struct SourceSample {
    enum Class { Skip, Plain, WithAlpha } cls = Skip;
    std::uint32_t colour = 0;
    int r = 0;
    int a = 0;
};

template <class Px, MemImgSourceKind K, bool Blend, bool Trans>
inline SourceSample Classify(const MemImgBlitSetup& st, const std::uint8_t* s, const std::uint8_t* b) {
    SourceSample out;
    if constexpr (Blend) out.r = MemImgBlendRampTable[*b];
    if constexpr (K == MemImgSourceKind::Palette) {
        const std::uint32_t index = *s;
        if (Trans && index == st.transColor) return out;
        out.colour = Px::PaletteEntry(st.palette, index);
        out.cls = SourceSample::Plain;
    } else if constexpr (K == MemImgSourceKind::Direct) {
        out.colour = Px::LoadDirect(s);
        if (Trans && out.colour == st.transColor) return out;
        out.cls = SourceSample::Plain;
    } else {
        const std::uint32_t raw = MemImgLoad32(s);
        out.a = Px::Alpha(raw);
        out.colour = Px::ColourOfAlphaSource(raw);
        out.cls = SourceSample::WithAlpha;
        if constexpr (Trans) {
            if (out.a == 0) out.cls = SourceSample::Skip;
            else if (out.a == 255) out.cls = SourceSample::Plain;
        }
    }
    return out;
}

// The stretched loop: each drawn row reads the source row the row list names; along a row, each run of columns
// showing one source pixel tests that pixel once and applies the rule to every destination pixel of the run.
template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans, class Rule>
struct ScaledRows {
    static constexpr int Chunk = 64;

    static void Run(const ScaledSetup& st) {
        const MemImgRowKernel kernel = Rule::template RowKernel<Px, K, Blend, Bright, Trans>(st);
        constexpr bool fromSource = Rule::template FromSourceAlone<Px, K, Blend, Bright, Trans>();
        const int w = st.width;
        const std::size_t rowBytes = static_cast<std::size_t>(w) * Px::DstBytes;
        std::uint8_t* d = st.dst;
        for (int y = 0; y < st.height; ++y, d += st.dstPitch) {
            if (fromSource && st.rowsMayBeCopied && y > 0 && st.rows[y] == st.rows[y - 1]) {
                std::memcpy(d, d - st.dstPitch, rowBytes);
                continue;
            }
            const std::uint8_t* s = st.srcPixels + st.rows[y] * st.srcPitch;
            const std::uint8_t* b = Blend ? st.blendPixels + st.rows[y] * st.blendPitch : nullptr;
            if constexpr (fromSource && K == MemImgSourceKind::Direct) {
                GatherRow(d, s, st.columns, w);
            } else if (kernel != nullptr) {
                KernelRow(st, kernel, d, s, b);
            } else {
                RunsRow(st, d, s, b, 0);
            }
        }
    }

    // The plain copy: every destination pixel is its source pixel.
    static void GatherRow(std::uint8_t* d, const std::uint8_t* s, const std::int32_t* columns, int w) {
        for (int x = 0; x < w; ++x) {
            std::memcpy(d + static_cast<std::ptrdiff_t>(x) * Px::DstBytes,
                        s + static_cast<std::ptrdiff_t>(columns[x]) * Px::DstBytes, Px::DstBytes);
        }
    }

    // Pixels from column x to the end of the row, run by run.
    static void RunsRow(const ScaledSetup& st, std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* b, int x) {
        const int w = st.width;
        d += static_cast<std::ptrdiff_t>(x) * Px::DstBytes;
        while (x < w) {
            const std::int32_t c = st.columns[x];
            const SourceSample sample =
                Classify<Px, K, Blend, Trans>(st, s + static_cast<std::ptrdiff_t>(c) * st.srcBytes, Blend ? b + c : nullptr);
            int end = x + 1;
            while (end < w && st.columns[end] == c) ++end;
            if (sample.cls == SourceSample::Plain) {
                for (; x < end; ++x, d += Px::DstBytes) {
                    Px::Store(d, Rule::template Plain<Px, Blend, Bright>(st, Px::LoadDst(d), sample.colour, sample.r));
                }
            } else if (sample.cls == SourceSample::WithAlpha) {
                for (; x < end; ++x, d += Px::DstBytes) {
                    Px::Store(d, Rule::template WithAlpha<Px, Blend, Bright>(st, Px::LoadDst(d), sample.colour,
                                                                              sample.r, sample.a));
                }
            } else {
                d += static_cast<std::ptrdiff_t>(end - x) * Px::DstBytes;
                x = end;
            }
        }
    }

    // Gathers the shown source pixels into a short row and hands it to the exact row kernel; what the kernel
    // leaves of a chunk is drawn pixel by pixel from the gathered copy.
    static void KernelRow(const ScaledSetup& st, MemImgRowKernel kernel, std::uint8_t* d, const std::uint8_t* s,
                          const std::uint8_t* b) {
        std::uint8_t gathered[Chunk * 4];
        const int bytes = st.srcBytes;
        for (int x = 0; x < st.width; x += Chunk) {
            const int n = st.width - x < Chunk ? st.width - x : Chunk;
            for (int i = 0; i < n; ++i) {
                std::memcpy(gathered + i * bytes, s + static_cast<std::ptrdiff_t>(st.columns[x + i]) * bytes,
                            static_cast<std::size_t>(bytes));
            }
            std::uint8_t* dx = d + static_cast<std::ptrdiff_t>(x) * Px::DstBytes;
            for (int i = kernel(dx, gathered, n, st); i < n; ++i) {
                MemImgDrawPixel<Px, K, Blend, Bright, Trans, Rule>(st, dx + i * Px::DstBytes, gathered + i * bytes,
                                                                   Blend ? b + st.columns[x + i] : nullptr);
            }
        }
    }
};

// The source index shown by each of the count drawn positions that start at position first of the normalised
// range: ⌊j·65536/step⌋ for j = first.., by the counter stepping (start k0 with the counter step − ρ), in 64 bits.
// Past the 16.16 design (sources of 65536 or more) the index is held at the last one, so no read leaves the source.
void StepIndexes(std::int32_t* out, std::int64_t first, std::int64_t count, std::int64_t step, std::int64_t size,
                 bool mirrored) {
    std::int64_t k = first * 65536 / step;
    std::int64_t counter = step - (first * 65536 - k * step);
    for (std::int64_t j = 0; j < count; ++j) {
        const std::int64_t shown = k < size ? k : size - 1;
        out[j] = static_cast<std::int32_t>(mirrored ? size - 1 - shown : shown);
        counter -= 65536;
        while (counter <= 0) {
            counter += step;
            ++k;
        }
    }
}

bool Overlaps(const MEMIMG& a, int aBytes, const MEMIMG& b, int bBytes) {
    auto range = [](const MEMIMG& m, int bytes, std::uintptr_t* lo, std::uintptr_t* hi) {
        const std::int64_t pitch = m.base->pitch;
        const std::int64_t last = pitch * (m.height - 1);
        const auto start = reinterpret_cast<std::uintptr_t>(m.pixels);
        *lo = start + static_cast<std::uintptr_t>(last < 0 ? last : 0);
        *hi = start + static_cast<std::uintptr_t>(last > 0 ? last : 0) + static_cast<std::uintptr_t>(m.width) * bytes;
    };
    std::uintptr_t alo, ahi, blo, bhi;
    range(a, aBytes, &alo, &ahi);
    range(b, bBytes, &blo, &bhi);
    return alo < bhi && blo < ahi;
}

}  // namespace

void MemImgBlitScaled(MEMIMG* dest, const MEMIMG* source, const Win32::RECT* rect, int transFlag, const MEMIMG* blend) {
    if (dest == nullptr || source == nullptr || rect == nullptr || dest->base == nullptr || source->base == nullptr) {
        return;
    }
    const MemImgBase& db = *dest->base;
    const MemImgBase& sb = *source->base;
    const int trans = sb.useTransColor != 0 && transFlag != 0 ? 1 : 0;

    // Normalised rectangle, in 64 bits: its size may exceed the 32-bit range.
    const bool mirrorX = rect->left > rect->right, mirrorY = rect->top > rect->bottom;
    const std::int64_t x0 = mirrorX ? rect->right : rect->left, x1 = mirrorX ? rect->left : rect->right;
    const std::int64_t y0 = mirrorY ? rect->bottom : rect->top, y1 = mirrorY ? rect->top : rect->bottom;
    const std::int64_t w = x1 - x0, h = y1 - y0;
    if (w == 0 || h == 0) return;
    if (w == source->width && h == source->height && !mirrorX && !mirrorY) {
        MemImgBlit(dest, source, static_cast<int>(x0), static_cast<int>(y0), trans, blend);
        return;
    }

    // The refusals of MemImgBlit, and an empty source, whose step would divide by zero.
    if (sb.pixelType != db.pixelType || db.hasPalette == 1 || db.hasAlpha == 1) return;
    if (sb.pixelType != MemImgType_R5G6B5 && sb.pixelType != MemImgType_X8R8G8B8) return;
    if (source->width <= 0 || source->height <= 0) return;
    if (blend != nullptr &&
        (blend->base == nullptr || blend->width < source->width || blend->height < source->height)) {
        return;
    }
    const MemImgSourceKind kind = sb.hasPalette == 1 ? MemImgSourceKind::Palette
                                  : sb.hasAlpha == 1 ? MemImgSourceKind::DirectAlpha
                                                     : MemImgSourceKind::Direct;
    if (kind == MemImgSourceKind::Palette && sb.paletteTable == nullptr) return;
    const int param = MemImgClampedBlendParam();
    const MemImgDraw draw = MemImgChooseDraw(MemImgBlendMode, param, kind);
    if (draw == MemImgDraw::Nothing) return;

    // Steps in 16.16, at least 1 (a source wider than 65536 times the rectangle).
    std::int64_t stepX = w * 65536 / source->width, stepY = h * 65536 / source->height;
    if (stepX < 1) stepX = 1;
    if (stepY < 1) stepY = 1;

    // Clip to the draw area, itself ordered and kept inside the destination.
    const Win32::RECT area = MemImgDrawArea;
    if (area.left > area.right || area.top > area.bottom) return;
    Win32::RECT bound = area;
    const Win32::RECT whole{0, 0, dest->width, dest->height};
    ClampRectIntoRect(&bound, &whole);
    const std::int64_t cx0 = x0 > bound.left ? x0 : bound.left, cx1 = x1 < bound.right ? x1 : bound.right;
    const std::int64_t cy0 = y0 > bound.top ? y0 : bound.top, cy1 = y1 < bound.bottom ? y1 : bound.bottom;
    if (cx1 <= cx0 || cy1 <= cy0) return;
    const int cw = static_cast<int>(cx1 - cx0), ch = static_cast<int>(cy1 - cy0);

    // The column and row lists, on the stack for small draws (text, tiles).
    constexpr std::size_t kLocal = 1024;
    std::int32_t local[kLocal];
    std::vector<std::int32_t> large;
    const std::size_t listSize = static_cast<std::size_t>(cw) + static_cast<std::size_t>(ch);
    if (listSize > kLocal) large.resize(listSize);
    std::int32_t* const lists = listSize > kLocal ? large.data() : local;
    StepIndexes(lists, cx0 - x0, cw, stepX, source->width, mirrorX);
    StepIndexes(lists + cw, cy0 - y0, ch, stepY, source->height, mirrorY);

    const int dstBytes = db.pixelType == MemImgType_R5G6B5 ? 2 : 4;
    const int srcBytes = kind == MemImgSourceKind::Palette ? 1
                         : kind == MemImgSourceKind::DirectAlpha ? 4
                                                                  : dstBytes;
    ScaledSetup st;
    st.width = cw;
    st.height = ch;
    st.dst = dest->pixels + static_cast<std::ptrdiff_t>(cy0) * db.pitch + static_cast<std::ptrdiff_t>(cx0) * dstBytes;
    st.dstPitch = db.pitch;
    st.srcPixels = source->pixels;
    st.srcPitch = sb.pitch;
    st.srcBytes = srcBytes;
    if (blend != nullptr) {
        st.blendPixels = blend->pixels;
        st.blendPitch = blend->base->pitch;
    }
    st.columns = lists;
    st.rows = lists + cw;
    st.rowsMayBeCopied = !Overlaps(*dest, dstBytes, *source, srcBytes);
    const bool brightOn = MemImgLoadDrawState(st, param, &sb);

    MemImgRunDraw<ScaledRows>(draw, st, sb.pixelType, kind, blend != nullptr, brightOn, trans != 0);
}

}  // namespace RaZod
