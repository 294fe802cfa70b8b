// AVX2 row kernels of the memory-image blits: exact 32-bit copies, one-weight blends and the packed add and
// subtract, eight pixels at a time. They are compiled for AVX2 one function at a time and only called when the CPU
// has it.
#include "Library/Main/RoDizOduBlitSkeleton.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace RaZod {

#if defined(__x86_64__) || defined(__i386__)

#define RAZOD_AVX2 __attribute__((target("avx2")))

namespace {

// As the SSE2 kernel: ((d << 8) + (s − d)·w) >> 8 per channel in 16-bit lanes, exact; weight 0 keeps d.
RAZOD_AVX2 inline __m256i Lerp8(__m256i d, __m256i s, __m256i wLow, __m256i wHigh) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i dl = _mm256_unpacklo_epi8(d, z);
    const __m256i dh = _mm256_unpackhi_epi8(d, z);
    const __m256i sl = _mm256_unpacklo_epi8(s, z);
    const __m256i sh = _mm256_unpackhi_epi8(s, z);
    const __m256i rl =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(dl, 8), _mm256_mullo_epi16(_mm256_sub_epi16(sl, dl), wLow)), 8);
    const __m256i rh =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(dh, 8), _mm256_mullo_epi16(_mm256_sub_epi16(sh, dh), wHigh)), 8);
    return _mm256_packus_epi16(rl, rh);
}

RAZOD_AVX2 inline __m256i Load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
RAZOD_AVX2 inline void Store(std::uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

RAZOD_AVX2 int CopyTrans32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        Store(dst, _mm256_blendv_epi8(s, Load(dst), _mm256_cmpeq_epi32(s, trans)));
    }
    return done;
}

template <bool Trans>
RAZOD_AVX2 int AlphaOver32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup&) {
    const int done = n & ~7;
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    // Byte 3 of pixels 0/1 (low) and 2/3 (high) of each 128-bit half, spread over the three colour lanes.
    const __m256i pickLow = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1, 3, -1, 3, -1, 3,
                                             -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1);
    const __m256i pickHigh = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1, 11, -1, 11,
                                              -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1);
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        __m256i r = Lerp8(Load(dst), s, _mm256_shuffle_epi8(s, pickLow), _mm256_shuffle_epi8(s, pickHigh));
        if constexpr (Trans) r = _mm256_blendv_epi8(r, s, _mm256_cmpeq_epi32(_mm256_or_si256(s, colour), ones));
        Store(dst, r);
    }
    return done;
}

template <bool Trans>
RAZOD_AVX2 int Weight32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const auto p = static_cast<short>(st.param);
    const __m256i w = _mm256_setr_epi16(p, p, p, 0, p, p, p, 0, p, p, p, 0, p, p, p, 0);
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        const __m256i d = Load(dst);
        __m256i r = Lerp8(d, s, w, w);
        if constexpr (Trans) r = _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(s, trans));
        Store(dst, r);
    }
    return done;
}

// ---- blend modes 2 and 3, as the SSE2 kernels ----

RAZOD_AVX2 inline __m256i ScaleColour8(__m256i s, __m256i factor) {
    const __m256i evens = _mm256_mulhi_epu16(_mm256_and_si256(s, _mm256_set1_epi32(0x00FF00FF)), factor);
    const __m256i greens =
        _mm256_mulhi_epu16(_mm256_and_si256(_mm256_srli_epi32(s, 8), _mm256_set1_epi32(0xFF)), factor);
    return _mm256_or_si256(evens, _mm256_slli_epi32(greens, 8));
}

RAZOD_AVX2 inline __m256i PackedAdd8(__m256i a, __m256i d) {
    const __m256i low = _mm256_set1_epi32(0xFEFEFF);
    const __m256i t = _mm256_add_epi32(_mm256_and_si256(a, low), _mm256_and_si256(d, low));
    const __m256i k = _mm256_and_si256(t, _mm256_set1_epi32(0x1010100));
    return _mm256_or_si256(_mm256_or_si256(_mm256_sub_epi32(k, _mm256_srli_epi32(k, 8)), t),
                           _mm256_and_si256(_mm256_or_si256(a, d), _mm256_set1_epi32(0x10100)));
}

RAZOD_AVX2 inline __m256i PackedSub8(__m256i d, __m256i x) {
    const __m256i guard = _mm256_set1_epi32(0x1010100);
    const __m256i q = _mm256_sub_epi32(_mm256_or_si256(d, guard),
                                       _mm256_and_si256(x, _mm256_set1_epi32(static_cast<int>(0xFEFEFEFFu))));
    const __m256i k = _mm256_and_si256(q, guard);
    return _mm256_and_si256(_mm256_sub_epi32(k, _mm256_srli_epi32(k, 8)), q);
}

template <bool Subtract, bool Trans, bool Full>
RAZOD_AVX2 int PackedRun32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(257 * st.param + 1));
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        const __m256i d = Load(dst);
        const __m256i x = Full ? s : ScaleColour8(s, factor);
        __m256i r = Subtract ? PackedSub8(d, x) : PackedAdd8(x, d);
        if constexpr (Trans) r = _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(s, trans));
        Store(dst, r);
    }
    return done;
}

template <bool Subtract, bool Trans>
RAZOD_AVX2 int Packed32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    if (st.param >= 255) return PackedRun32<Subtract, Trans, true>(dst, src, n, st);
    return PackedRun32<Subtract, Trans, false>(dst, src, n, st);
}

const MemImgSimdKernels kAvx2{&CopyTrans32,           &AlphaOver32<true>,     &AlphaOver32<false>,
                              &Weight32<false>,       &Weight32<true>,        &Packed32<false, false>,
                              &Packed32<false, true>, &Packed32<true, false>, &Packed32<true, true>};

}  // namespace

const MemImgSimdKernels& MemImgAvx2Kernels() { return kAvx2; }

#else

const MemImgSimdKernels& MemImgAvx2Kernels() {
    static const MemImgSimdKernels none{};
    return none;
}

#endif

}  // namespace RaZod
