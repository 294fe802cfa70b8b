// SSE2 row kernels of the memory-image blits: exact 32-bit copies, one-weight blends, the packed add and
// subtract and the multiply modes, four pixels at a time.
#include "Library/Main/RoDizOduBlitSkeleton.h"
#include "Library/Main/RoDizOduLanesSse2.h"

namespace RaZod {

#if defined(__x86_64__) || defined(__i386__)

namespace {

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

int CopyTrans32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~3;
    const __m128i trans = _mm_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 4, dst += 16, src += 16) {
        const __m128i s = Load(src);
        Store(dst, MemImgSse2Select(_mm_cmpeq_epi32(s, trans), Load(dst), s));
    }
    return done;
}

template <bool Trans>
int AlphaOver32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup&) {
    const int done = n & ~3;
    const __m128i ones = _mm_set1_epi32(-1);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    for (int i = 0; i < done; i += 4, dst += 16, src += 16) {
        const __m128i s = Load(src);
        __m128i wl, wh;
        MemImgSse2AlphaWeights(s, &wl, &wh);
        __m128i r = MemImgSse2Lerp4(Load(dst), s, wl, wh);
        if constexpr (Trans) r = MemImgSse2Select(_mm_cmpeq_epi32(_mm_or_si128(s, colour), ones), s, r);
        Store(dst, r);
    }
    return done;
}

template <bool Trans>
int Weight32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~3;
    const auto p = static_cast<short>(st.param);
    const __m128i w = _mm_set_epi16(0, p, p, p, 0, p, p, p);
    const __m128i trans = _mm_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 4, dst += 16, src += 16) {
        const __m128i s = Load(src);
        const __m128i d = Load(dst);
        __m128i r = MemImgSse2Lerp4(d, s, w, w);
        if constexpr (Trans) r = MemImgSse2Select(_mm_cmpeq_epi32(s, trans), d, r);
        Store(dst, r);
    }
    return done;
}

// ---- blend modes 2 and 3 ----

// Full: p = 255, where ⌊255·c/255⌋ = c and byte 3 of the colour has no effect on either form.
template <bool Subtract, bool Trans, bool Full>
int PackedRun32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~3;
    const __m128i factor = _mm_set1_epi16(static_cast<short>(257 * st.param + 1));
    const __m128i trans = _mm_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 4, dst += 16, src += 16) {
        const __m128i s = Load(src);
        const __m128i d = Load(dst);
        const __m128i x = Full ? s : MemImgSse2ScaleColour4(s, factor);
        __m128i r = Subtract ? MemImgSse2PackedSub4(d, x) : MemImgSse2PackedAdd4(x, d);
        if constexpr (Trans) r = MemImgSse2Select(_mm_cmpeq_epi32(s, trans), d, r);
        Store(dst, r);
    }
    return done;
}

template <bool Subtract, bool Trans>
int Packed32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    if (st.param >= 255) return PackedRun32<Subtract, Trans, true>(dst, src, n, st);
    return PackedRun32<Subtract, Trans, false>(dst, src, n, st);
}

// ---- blend modes 4, 10 and 11 (any p: 16-bit lanes of ((d << 8) + (x − d)·p) >> 8 are exact up to 255) ----

enum class MulOp { Multiply, Invert, MultiplyBlend };

template <MulOp O, bool Trans>
int MultiplyModes32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~3;
    const auto p = static_cast<short>(st.param);
    const __m128i w = _mm_set_epi16(0, p, p, p, 0, p, p, p);
    const __m128i trans = _mm_set1_epi32(static_cast<int>(st.transColor));
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    for (int i = 0; i < done; i += 4, dst += 16, src += 16) {
        const __m128i s = Load(src);
        const __m128i d = Load(dst);
        __m128i r;
        if constexpr (O == MulOp::Multiply) r = MemImgSse2Multiply4(d, s);
        else if constexpr (O == MulOp::Invert) r = MemImgSse2Lerp4(d, _mm_xor_si128(s, colour), w, w);
        else r = MemImgSse2Lerp4(d, MemImgSse2Multiply4(d, s), w, w);
        if constexpr (Trans) r = MemImgSse2Select(_mm_cmpeq_epi32(s, trans), d, r);
        Store(dst, r);
    }
    return done;
}

const MemImgSimdKernels kSse2{&CopyTrans32,
                              &AlphaOver32<true>,
                              &AlphaOver32<false>,
                              &Weight32<false>,
                              &Weight32<true>,
                              &Packed32<false, false>,
                              &Packed32<false, true>,
                              &Packed32<true, false>,
                              &Packed32<true, true>,
                              &MultiplyModes32<MulOp::Multiply, false>,
                              &MultiplyModes32<MulOp::Multiply, true>,
                              &MultiplyModes32<MulOp::Invert, false>,
                              &MultiplyModes32<MulOp::Invert, true>,
                              &MultiplyModes32<MulOp::MultiplyBlend, false>,
                              &MultiplyModes32<MulOp::MultiplyBlend, true>};

}  // namespace

const MemImgSimdKernels& MemImgSse2Kernels() { return kSse2; }

#else

const MemImgSimdKernels& MemImgSse2Kernels() {
    static const MemImgSimdKernels none{};
    return none;
}

#endif

}  // namespace RaZod
