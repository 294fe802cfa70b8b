// AVX2 lane arithmetic shared by the exact SIMD kernels of the memory-image draws (1:1 blit, triangles).
//
// Include only from files whose AVX2 functions are compiled per function with RAZOD_AVX2 and called only when
// the CPU has AVX2; every helper here is exact for the weights it states.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define RAZOD_AVX2 __attribute__((target("avx2")))

namespace RaZod {

// Per channel d + ⌊(s − d)·w / 256⌋ = ((d << 8) + (s − d)·w) >> 8 in 16-bit lanes, exact for w <= 255 (the true
// sum lies in 0..65280); lanes whose weight is 0 keep d. wLow and wHigh weigh the unpacked low and high bytes.
RAZOD_AVX2 inline __m256i MemImgAvx2Lerp8(__m256i d, __m256i s, __m256i wLow, __m256i wHigh) {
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

// Eight 32-bit pixels d weighted toward s by the alpha in byte 3 of s; byte 3 of d is kept.
RAZOD_AVX2 inline __m256i MemImgAvx2AlphaLerp(__m256i d, __m256i s) {
    // Byte 3 of pixels 0/1 (low) and 2/3 (high) of each 128-bit half, spread over the three colour lanes.
    const __m256i pickLow = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1, 3, -1, 3, -1, 3,
                                             -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1);
    const __m256i pickHigh = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1, 11, -1, 11,
                                              -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1);
    return MemImgAvx2Lerp8(d, s, _mm256_shuffle_epi8(s, pickLow), _mm256_shuffle_epi8(s, pickHigh));
}

// The SSE2 scaling and packed forms (RoDizOduLanesSse2.h), eight pixels at a time.
RAZOD_AVX2 inline __m256i MemImgAvx2ScaleColour8(__m256i s, __m256i factor) {
    const __m256i evens = _mm256_mulhi_epu16(_mm256_and_si256(s, _mm256_set1_epi32(0x00FF00FF)), factor);
    const __m256i greens =
        _mm256_mulhi_epu16(_mm256_and_si256(_mm256_srli_epi32(s, 8), _mm256_set1_epi32(0xFF)), factor);
    return _mm256_or_si256(evens, _mm256_slli_epi32(greens, 8));
}

RAZOD_AVX2 inline __m256i MemImgAvx2PackedAdd8(__m256i a, __m256i d) {
    const __m256i low = _mm256_set1_epi32(0xFEFEFF);
    const __m256i am = _mm256_and_si256(a, low), dm = _mm256_and_si256(d, low);
    const __m256i carries = _mm256_and_si256(_mm256_add_epi32(am, dm), _mm256_set1_epi32(0x1010100));
    return _mm256_or_si256(_mm256_or_si256(_mm256_adds_epu8(am, dm), carries),
                           _mm256_and_si256(_mm256_or_si256(a, d), _mm256_set1_epi32(0x10100)));
}

// ⌊s·d / 256⌋ per colour channel of eight pixels; byte 3 of d kept (its lane multiplies by 256).
RAZOD_AVX2 inline __m256i MemImgAvx2Multiply8(__m256i d, __m256i s) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i keep = _mm256_set1_epi64x(0x0100000000000000LL);
    const __m256i sc = _mm256_and_si256(s, _mm256_set1_epi32(0x00FFFFFF));
    const __m256i lo = _mm256_or_si256(_mm256_unpacklo_epi8(sc, z), keep);
    const __m256i hi = _mm256_or_si256(_mm256_unpackhi_epi8(sc, z), keep);
    return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, z), lo), 8),
                               _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, z), hi), 8));
}

RAZOD_AVX2 inline __m256i MemImgAvx2PackedSub8(__m256i d, __m256i x) {
    const __m256i guard = _mm256_set1_epi32(0x1010100);
    const __m256i q = _mm256_sub_epi32(_mm256_or_si256(d, guard),
                                       _mm256_and_si256(x, _mm256_set1_epi32(static_cast<int>(0xFEFEFEFFu))));
    const __m256i k = _mm256_and_si256(q, guard);
    return _mm256_and_si256(_mm256_sub_epi32(k, _mm256_srli_epi32(k, 8)), q);
}

}  // namespace RaZod

#endif
