// MemImgBlit: the 1:1 memory-image blit (refusals, clipping, set-up, dispatch) and the choice of the SIMD row
// kernels.
#include "Library/Main/RoDizOduBlit.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "Library/Main/DxGraphicsRect.h"
#include "Library/Main/RoDizOduBlitModes.h"
#include "Library/Main/RoDizOduBlitSkeleton.h"

namespace RaZod {

namespace {

// Value-initialised kernel table handed out for the portable path and by KernelsOf for any path it
// does not name.
const MemImgSimdKernels kNoKernels{};

// ---- SIMD path ----

bool CpuHas(MemImgSimdPath path) {
#if defined(__x86_64__) || defined(__i386__)
    // On x86 the compiler's CPU-feature builtin answers; on other targets only Portable is
    // reported, so BestUpTo always falls back to it there.
    if (path == MemImgSimdPath::Avx2) return __builtin_cpu_supports("avx2");
    if (path == MemImgSimdPath::Sse2) return __builtin_cpu_supports("sse2");
#endif
    return path == MemImgSimdPath::Portable;
}

// Walks down from want to Sse2 and takes the first path the CPU has; Portable (0) is never tested
// because it is always available. For example, want Avx2 on a CPU with SSE2 but not AVX2 gives
// Sse2.
MemImgSimdPath BestUpTo(MemImgSimdPath want) {
    for (int p = static_cast<int>(want); p > 0; --p) {
        if (CpuHas(static_cast<MemImgSimdPath>(p))) return static_cast<MemImgSimdPath>(p);
    }
    return MemImgSimdPath::Portable;
}

MemImgSimdPath PathFromEnvironment() {
    // Only the exact lower-case names portable and sse2 lower the request; unset, avx2 or any
    // other value asks for Avx2.
    const char* name = std::getenv("RAZOD_SIMD");
    MemImgSimdPath want = MemImgSimdPath::Avx2;
    if (name != nullptr) {
        if (std::strcmp(name, "portable") == 0) want = MemImgSimdPath::Portable;
        else if (std::strcmp(name, "sse2") == 0) want = MemImgSimdPath::Sse2;
    }
    return BestUpTo(want);
}

struct PathState {
    MemImgSimdPath path;
    const MemImgSimdKernels* kernels;
};

const MemImgSimdKernels* KernelsOf(MemImgSimdPath path) {
    switch (path) {
        case MemImgSimdPath::Avx2: return &MemImgAvx2Kernels();
        case MemImgSimdPath::Sse2: return &MemImgSse2Kernels();
        default: return &kNoKernels;
    }
}

PathState& CurrentPath() {
    // A function-local static: the environment is read once, at the first call of any accessor,
    // and SetMemImgSimdPath later overwrites this same record.
    static PathState state = [] {
        const MemImgSimdPath path = PathFromEnvironment();
        return PathState{path, KernelsOf(path)};
    }();
    return state;
}

// ---- entry ----

Win32::LONG SaturatedSum(int a, int b) {
    // Sums in 64 bits and clamps to the LONG range, so a position near the top of int plus the
    // source size gives an edge at the limit instead of wrapping below the left or top edge.
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum > std::numeric_limits<Win32::LONG>::max()) return std::numeric_limits<Win32::LONG>::max();
    if (sum < std::numeric_limits<Win32::LONG>::min()) return std::numeric_limits<Win32::LONG>::min();
    return static_cast<Win32::LONG>(sum);
}

}  // namespace

const MemImgSimdKernels& MemImgActiveKernels() { return *CurrentPath().kernels; }

MemImgSimdPath GetMemImgSimdPath() { return CurrentPath().path; }

MemImgSimdPath SetMemImgSimdPath(MemImgSimdPath path) {
    PathState& state = CurrentPath();
    // The path taken may be lower than asked: BestUpTo settles on the best one at or below it that
    // the CPU has.
    state.path = BestUpTo(path);
    state.kernels = KernelsOf(state.path);
    return state.path;
}

const char* MemImgSimdPathName(MemImgSimdPath path) {
    switch (path) {
        case MemImgSimdPath::Avx2: return "avx2";
        case MemImgSimdPath::Sse2: return "sse2";
        default: return "portable";
    }
}

void MemImgBlit(MEMIMG* dest, const MEMIMG* source, int x, int y, int transFlag, const MEMIMG* blend) {
    if (dest == nullptr || source == nullptr || dest->base == nullptr || source->base == nullptr) return;
    const MemImgBase& db = *dest->base;
    const MemImgBase& sb = *source->base;
    const bool trans = sb.useTransColor != 0 && transFlag != 0;

    // The source must share the destination's pixel type, and a destination with a palette or
    // alpha is refused.
    if (sb.pixelType != db.pixelType || db.hasPalette == 1 || db.hasAlpha == 1) return;
    if (blend != nullptr &&
        (blend->base == nullptr || blend->width < source->width || blend->height < source->height)) {
        return;
    }

    // The draw area, ordered and kept inside the destination, bounds the source's rectangle.
    const Win32::RECT area = MemImgDrawArea;
    if (area.left > area.right || area.top > area.bottom) return;
    Win32::RECT bound = area;
    const Win32::RECT whole{0, 0, dest->width, dest->height};
    ClampRectIntoRect(&bound, &whole);
    Win32::RECT rect{x, y, SaturatedSum(x, source->width), SaturatedSum(y, source->height)};
    ClampRectIntoRect(&rect, &bound);
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return;
    // skipX and skipY count the source pixels clipped off the left and top: x = -3 with the draw
    // area from 0 gives rect.left 0 and skipX 3, so the source starts three pixels into its row.
    const int skipX = rect.left - x;
    const int skipY = rect.top - y;

    if (sb.pixelType != MemImgType_R5G6B5 && sb.pixelType != MemImgType_X8R8G8B8) return;
    const MemImgSourceKind kind = sb.hasPalette == 1 ? MemImgSourceKind::Palette
                                  : sb.hasAlpha == 1 ? MemImgSourceKind::DirectAlpha
                                                     : MemImgSourceKind::Direct;
    if (kind == MemImgSourceKind::Palette && sb.paletteTable == nullptr) return;

    const int param = MemImgClampedBlendParam();
    const MemImgDraw draw = MemImgChooseDraw(MemImgBlendMode, param, kind);
    if (draw == MemImgDraw::Nothing) return;

    // The destination, having no alpha, stores type 0 in 2 bytes; a palette source reads 1-byte
    // indices and an alpha source 4-byte pixels.
    const int dstBytes = db.pixelType == MemImgType_R5G6B5 ? 2 : 4;
    const int srcBytes = kind == MemImgSourceKind::Palette ? 1
                         : kind == MemImgSourceKind::DirectAlpha ? 4
                                                                  : dstBytes;

    MemImgBlitSetup st;
    st.width = w;
    st.height = h;
    st.dst = dest->pixels + static_cast<std::ptrdiff_t>(rect.top) * db.pitch +
             static_cast<std::ptrdiff_t>(rect.left) * dstBytes;
    // Bytes from the end of the w drawn pixels to the next row's start: pitch 640 with w 100 at 4
    // bytes leaves 240.
    st.dstSkip = db.pitch - static_cast<std::ptrdiff_t>(w) * dstBytes;
    st.src = source->pixels + static_cast<std::ptrdiff_t>(skipY) * sb.pitch +
             static_cast<std::ptrdiff_t>(skipX) * srcBytes;
    st.srcSkip = sb.pitch - static_cast<std::ptrdiff_t>(w) * srcBytes;
    st.srcBytes = srcBytes;
    if (blend != nullptr) {
        const std::int32_t blendPitch = blend->base->pitch;
        // The blend image has one byte per pixel at the source pixel's position, so it is offset
        // by skipX and skipY with its own pitch.
        st.blend = blend->pixels + static_cast<std::ptrdiff_t>(skipY) * blendPitch + skipX;
        st.blendSkip = blendPitch - w;
    }
    const bool brightOn = MemImgLoadDrawState(st, param, &sb);

    MemImgRunDraw<MemImgBlitRows>(draw, st, sb.pixelType, kind, blend != nullptr, brightOn, trans);
}

}  // namespace RaZod
