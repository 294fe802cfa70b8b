// SSE2 lane arithmetic shared by the exact SIMD kernels of the memory-image draws (1:1 blit, triangles).
//
// Include only from the SSE2 kernel files; every helper here is exact for the weights it states.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace RaZod {

// Per channel d + ⌊(s − d)·w / 256⌋ = ((d << 8) + (s − d)·w) >> 8 in 16-bit lanes: the true sum lies in
// 0..65280, so the wrapped lane arithmetic gives it exactly. Lanes whose weight is 0 keep d.
inline __m128i MemImgSse2Lerp4(__m128i d, __m128i s, __m128i wLow, __m128i wHigh) {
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
inline void MemImgSse2AlphaWeights(__m128i s, __m128i* wLow, __m128i* wHigh) {
    const __m128i z = _mm_setzero_si128();
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i sl = _mm_unpacklo_epi8(s, z);
    const __m128i sh = _mm_unpackhi_epi8(s, z);
    *wLow = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sl, 0xFF), 0xFF), colourLanes);
    *wHigh = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(sh, 0xFF), 0xFF), colourLanes);
}

inline __m128i MemImgSse2Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// ⌊p·c/255⌋ for each colour byte of four pixels, byte 3 cleared, for p below 255: (c·(257p + 1)) >> 16 equals it
// for every c and p in 0..255, and 257p + 1 fits a 16-bit lane while p < 255. Blue and red sit in the two 16-bit
// lanes of a pixel, green in the low one after a shift.
inline __m128i MemImgSse2ScaleColour4(__m128i s, __m128i factor) {
    const __m128i evens = _mm_mulhi_epu16(_mm_and_si128(s, _mm_set1_epi32(0x00FF00FF)), factor);
    const __m128i greens = _mm_mulhi_epu16(_mm_and_si128(_mm_srli_epi32(s, 8), _mm_set1_epi32(0xFF)), factor);
    return _mm_or_si128(evens, _mm_slli_epi32(greens, 8));
}

// The packed saturating addition and subtraction of RoDizOduPacked.h, four pixels at a time. The addition takes
// the channels from a saturating byte add of the operands with the lowest bits of green and red cleared (blue
// exact, green and red 2h or 255), the carries (bits 8, 16 and 24) from the 32-bit add of the same operands, and
// ORs in the lowest bits of both operands' green and red: the same pixel as the mask form, in fewer steps.
inline __m128i MemImgSse2PackedAdd4(__m128i a, __m128i d) {
    const __m128i low = _mm_set1_epi32(0xFEFEFF);
    const __m128i am = _mm_and_si128(a, low), dm = _mm_and_si128(d, low);
    const __m128i carries = _mm_and_si128(_mm_add_epi32(am, dm), _mm_set1_epi32(0x1010100));
    return _mm_or_si128(_mm_or_si128(_mm_adds_epu8(am, dm), carries),
                        _mm_and_si128(_mm_or_si128(a, d), _mm_set1_epi32(0x10100)));
}

// ⌊s·d / 256⌋ per colour channel of four pixels; byte 3 of d kept (its lane multiplies by 256).
inline __m128i MemImgSse2Multiply4(__m128i d, __m128i s) {
    const __m128i z = _mm_setzero_si128();
    const __m128i keep = _mm_set_epi16(256, 0, 0, 0, 256, 0, 0, 0);
    const __m128i sc = _mm_and_si128(s, _mm_set1_epi32(0x00FFFFFF));
    const __m128i lo = _mm_or_si128(_mm_unpacklo_epi8(sc, z), keep);
    const __m128i hi = _mm_or_si128(_mm_unpackhi_epi8(sc, z), keep);
    return _mm_packus_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, z), lo), 8),
                            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, z), hi), 8));
}

// The draw colour: ⌊p·c/255⌋ per channel with the channel's own p, through the lane factors and keep masks of
// MemImgBrightFactor (RoDizOduBlitSkeleton.h).
struct MemImgSse2Bright {
    __m128i factor;  // per 16-bit lane
    __m128i keep;    // all ones in the lanes whose p is 255
};

// Values c below 256 in 16-bit lanes scaled by the draw colour of their lane.
inline __m128i MemImgSse2BrightScale(__m128i c, const MemImgSse2Bright& b) {
    return _mm_add_epi16(_mm_mulhi_epu16(c, b.factor), _mm_and_si128(c, b.keep));
}

// The draw colour applied to the colour bytes of four 32-bit pixels; byte 3 cleared. evens weighs blue and red
// (the two 16-bit lanes of a pixel), greens the low lane.
inline __m128i MemImgSse2BrightColour4(__m128i s, const MemImgSse2Bright& evens, const MemImgSse2Bright& greens) {
    const __m128i e = MemImgSse2BrightScale(_mm_and_si128(s, _mm_set1_epi32(0x00FF00FF)), evens);
    const __m128i g = MemImgSse2BrightScale(_mm_and_si128(_mm_srli_epi32(s, 8), _mm_set1_epi32(0xFF)), greens);
    return _mm_or_si128(e, _mm_slli_epi32(g, 8));
}

inline __m128i MemImgSse2PackedSub4(__m128i d, __m128i x) {
    const __m128i guard = _mm_set1_epi32(0x1010100);
    const __m128i q = _mm_sub_epi32(_mm_or_si128(d, guard), _mm_and_si128(x, _mm_set1_epi32(static_cast<int>(0xFEFEFEFFu))));
    const __m128i k = _mm_and_si128(q, guard);
    return _mm_and_si128(_mm_sub_epi32(k, _mm_srli_epi32(k, 8)), q);
}

}  // namespace RaZod

#endif
