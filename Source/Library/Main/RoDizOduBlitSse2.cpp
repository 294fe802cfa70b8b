// SSE2 row kernels of the memory-image blits: exact 32-bit copies, one-weight blends and the packed add and
// subtract, four pixels at a time.
#include "Library/Main/RoDizOduBlitSkeleton.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace RaZod {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Per channel d + ⌊(s − d)·w / 256⌋ = ((d << 8) + (s − d)·w) >> 8 in 16-bit lanes: the true sum lies in
// 0..65280, so the wrapped lane arithmetic gives it exactly. Lanes whose weight is 0 keep d.
inline __m128i Lerp4(__m128i d, __m128i s, __m128i wLow, __m128i wHigh) {
    const __m128i z = _mm_setzero_si128();
    const __m128i dl = _mm_unpacklo_epi8(d, z);
    const __m128i dh = _mm_unpackhi_epi8(d, z);
    const __m128i sl = _mm_unpacklo_epi8(s, z);
    const __m128i sh = _mm_unpackhi_epi8(s, z);
    const __m128i rl = _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(dl, 8), _mm_mullo_epi16(_mm_sub_epi16(sl, dl), wLow)), 8);
    const __m128i rh = _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(dh, 8), _mm_mullo_epi16(_mm_sub_epi16(sh, dh), wHigh)), 8);
    return _mm_packus_epi16(rl, rh);
}

// The source alpha in the three colour lanes of each pixel, 0 in the lane of byte 3.
inline void AlphaWeights(__m128i s, __m128i* wLow, __m128i* wHigh) {
    const __m128i z = _mm_setzero_si128();
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i sl = _mm_unpacklo_epi8(s, z);
    const __m128i sh = _mm_unpackhi_epi8(s, z);
    *wLow = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sl, 0xFF), 0xFF), colourLanes);
    *wHigh = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sh, 0xFF), 0xFF), colourLanes);
}

inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

int CopyTrans32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~3;
    const __m128i trans = _mm_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 4, dst += 16, src += 16) {
        const __m128i s = Load(src);
        Store(dst, Select(_mm_cmpeq_epi32(s, trans), Load(dst), s));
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
        AlphaWeights(s, &wl, &wh);
        __m128i r = Lerp4(Load(dst), s, wl, wh);
        if constexpr (Trans) r = Select(_mm_cmpeq_epi32(_mm_or_si128(s, colour), ones), s, r);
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
        __m128i r = Lerp4(d, s, w, w);
        if constexpr (Trans) r = Select(_mm_cmpeq_epi32(s, trans), d, r);
        Store(dst, r);
    }
    return done;
}

// ---- blend modes 2 and 3 ----

// ⌊p·c/255⌋ for each colour byte of four pixels, byte 3 cleared, for p below 255: (c·(257p + 1)) >> 16 equals it
// for every c and p in 0..255, and 257p + 1 fits a 16-bit lane while p < 255. Blue and red sit in the two 16-bit
// lanes of a pixel, green in the low one after a shift.
inline __m128i ScaleColour4(__m128i s, __m128i factor) {
    const __m128i evens = _mm_mulhi_epu16(_mm_and_si128(s, _mm_set1_epi32(0x00FF00FF)), factor);
    const __m128i greens = _mm_mulhi_epu16(_mm_and_si128(_mm_srli_epi32(s, 8), _mm_set1_epi32(0xFF)), factor);
    return _mm_or_si128(evens, _mm_slli_epi32(greens, 8));
}

// The packed saturating forms of RoDizOduPacked.h, lane for lane.
inline __m128i PackedAdd4(__m128i a, __m128i d) {
    const __m128i low = _mm_set1_epi32(0xFEFEFF);
    const __m128i t = _mm_add_epi32(_mm_and_si128(a, low), _mm_and_si128(d, low));
    const __m128i k = _mm_and_si128(t, _mm_set1_epi32(0x1010100));
    return _mm_or_si128(_mm_or_si128(_mm_sub_epi32(k, _mm_srli_epi32(k, 8)), t),
                        _mm_and_si128(_mm_or_si128(a, d), _mm_set1_epi32(0x10100)));
}

inline __m128i PackedSub4(__m128i d, __m128i x) {
    const __m128i guard = _mm_set1_epi32(0x1010100);
    const __m128i q = _mm_sub_epi32(_mm_or_si128(d, guard), _mm_and_si128(x, _mm_set1_epi32(static_cast<int>(0xFEFEFEFFu))));
    const __m128i k = _mm_and_si128(q, guard);
    return _mm_and_si128(_mm_sub_epi32(k, _mm_srli_epi32(k, 8)), q);
}

// Full: p = 255, where ⌊255·c/255⌋ = c and byte 3 of the colour has no effect on either form.
template <bool Subtract, bool Trans, bool Full>
int PackedRun32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~3;
    const __m128i factor = _mm_set1_epi16(static_cast<short>(257 * st.param + 1));
    const __m128i trans = _mm_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 4, dst += 16, src += 16) {
        const __m128i s = Load(src);
        const __m128i d = Load(dst);
        const __m128i x = Full ? s : ScaleColour4(s, factor);
        __m128i r = Subtract ? PackedSub4(d, x) : PackedAdd4(x, d);
        if constexpr (Trans) r = Select(_mm_cmpeq_epi32(s, trans), d, r);
        Store(dst, r);
    }
    return done;
}

template <bool Subtract, bool Trans>
int Packed32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    if (st.param >= 255) return PackedRun32<Subtract, Trans, true>(dst, src, n, st);
    return PackedRun32<Subtract, Trans, false>(dst, src, n, st);
}

const MemImgSimdKernels kSse2{&CopyTrans32,           &AlphaOver32<true>,     &AlphaOver32<false>,
                              &Weight32<false>,       &Weight32<true>,        &Packed32<false, false>,
                              &Packed32<false, true>, &Packed32<true, false>, &Packed32<true, true>};

}  // namespace

const MemImgSimdKernels& MemImgSse2Kernels() { return kSse2; }

#else

const MemImgSimdKernels& MemImgSse2Kernels() {
    static const MemImgSimdKernels none{};
    return none;
}

#endif

}  // namespace RaZod
