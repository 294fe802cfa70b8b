// AVX2 run kernels of the flat-colour draws: runs of one prepared colour along a 32-bit row, eight pixels at a
// time. Compiled for AVX2 one function at a time and only called when the CPU has it.
#include "Library/Main/RoDizOduLanesAvx2.h"
#include "Library/Main/RoRizOdoZudeVerarara3Kernels.h"

namespace RaZod {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Unaligned loads and stores, so a run may start at any pixel of a row with no 32-byte alignment.
RAZOD_AVX2 inline __m256i Load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
RAZOD_AVX2 inline void Store(std::uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The SSE2 forms (RoRizOdoZudeVerarara3Sse2.cpp) on eight pixels.
RAZOD_AVX2 inline __m256i MulLanes(__m256i d16, __m256i s16) {
    // For example d 200 and s 128 give 25600 >> 8 = 100; the lane of byte 3 holds s = 256 and so
    // keeps d.
    return _mm256_srli_epi16(_mm256_mullo_epi16(d16, s16), 8);
}

RAZOD_AVX2 inline __m256i LerpLanes(__m256i d16, __m256i m16, __m256i w) {
    // For example d 100, m 200, w 128: (25600 + 100·128) >> 8 = 38400 >> 8 = 150, a step halfway
    // toward m.
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_slli_epi16(d16, 8), _mm256_mullo_epi16(_mm256_sub_epi16(m16, d16), w)), 8);
}

// The weight of each pixel's byte-3 lane is 0, so a lerp leaves that byte as it was.
RAZOD_AVX2 inline __m256i Weights(int param) {
    const auto p = static_cast<short>(param);
    return _mm256_setr_epi16(p, p, p, 0, p, p, p, 0, p, p, p, 0, p, p, p, 0);
}

RAZOD_AVX2 int Copy32(std::uint8_t* dst, int n, const MemImgFlatColour& c) {
    // Only whole groups of eight: n = 13 gives 8, and MemImgFlatRunPixels draws the other 5 with
    // its per-pixel loop.
    const int done = n & ~7;
    const __m256i v = _mm256_set1_epi32(static_cast<int>(c.colour));
    for (int i = 0; i < done; i += 8, dst += 32) Store(dst, v);
    return done;
}

RAZOD_AVX2 int Lerp32(std::uint8_t* dst, int n, const MemImgFlatColour& c) {
    const int done = n & ~7;
    const __m256i w = Weights(c.param);
    const __m256i s = _mm256_set1_epi32(static_cast<int>(c.lerpTarget));
    for (int i = 0; i < done; i += 8, dst += 32) Store(dst, MemImgAvx2Lerp8(Load(dst), s, w, w));
    return done;
}

template <bool Subtract>
RAZOD_AVX2 int Packed32(std::uint8_t* dst, int n, const MemImgFlatColour& c) {
    const int done = n & ~7;
    const __m256i s = _mm256_set1_epi32(static_cast<int>(c.packed));
    for (int i = 0; i < done; i += 8, dst += 32) {
        const __m256i d = Load(dst);
        // Subtract takes the packed colour from the destination pixel; Add adds it to the pixel.
        Store(dst, Subtract ? MemImgAvx2PackedSub8(d, s) : MemImgAvx2PackedAdd8(s, d));
    }
    return done;
}

template <bool Blend>
RAZOD_AVX2 int Multiply32(std::uint8_t* dst, int n, const MemImgFlatColour& c) {
    const int done = n & ~7;
    const auto b = static_cast<short>(c.colour & 0xFF), g = static_cast<short>((c.colour >> 8) & 0xFF),
               r = static_cast<short>((c.colour >> 16) & 0xFF);
    const __m256i s16 = _mm256_setr_epi16(b, g, r, 256, b, g, r, 256, b, g, r, 256, b, g, r, 256);
    const __m256i w = Weights(c.param);
    const __m256i z = _mm256_setzero_si256();
    for (int i = 0; i < done; i += 8, dst += 32) {
        const __m256i d = Load(dst);
        // AVX2 unpacks and packs work within each 128-bit half, so the packus at the end puts
        // every pixel back in its own place.
        const __m256i dl = _mm256_unpacklo_epi8(d, z), dh = _mm256_unpackhi_epi8(d, z);
        __m256i rl = MulLanes(dl, s16), rh = MulLanes(dh, s16);
        if constexpr (Blend) {
            rl = LerpLanes(dl, rl, w);
            rh = LerpLanes(dh, rh, w);
        }
        Store(dst, _mm256_packus_epi16(rl, rh));
    }
    return done;
}

// Indexed by MemImgFlatKernel value: Nothing has no kernel, and Invert reuses Lerp32 because its
// lerpTarget already holds the complement.
const MemImgFlatKernels kAvx2{{nullptr, &Copy32, &Lerp32, &Packed32<false>, &Packed32<true>, &Multiply32<false>,
                               &Lerp32, &Multiply32<true>}};

}  // namespace

const MemImgFlatKernels& MemImgAvx2FlatKernels() { return kAvx2; }

#else

// On other CPUs every entry is null, so every pixel goes through the per-pixel loop.
const MemImgFlatKernels& MemImgAvx2FlatKernels() {
    static const MemImgFlatKernels none{};
    return none;
}

#endif

}  // namespace RaZod
