// SSE2 and AVX2 row-pair kernels of the 4:2:0 YUV to XRGB conversion of the movie decoders, exact to the tables.
#include "Library/Main/DxUseCLibOggYuvRows.h"

#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduLanesAvx2.h"
#include "Library/Main/RoDizOduLanesSse2.h"

namespace RaZod {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// The tables are linear: Y (y − 16)·19070, B (u − 128)·33062, G (128 − u)·6406 + (128 − v)·13320,
// R (v − 128)·26148, each channel (luma + chroma + 8192) >> 14 clamped to 0..255. 33062 does not fit a signed
// 16-bit lane, so blue's term is (u − 128)·16531 doubled. Every sum stays within ±9·2^20, so 32-bit lanes hold
// it exactly, and the saturating packs clamp as the table does.
constexpr short kLumaWeight = 19070, kBlueHalfWeight = 16531, kGreenUWeight = -6406, kGreenVWeight = -13320,
                kRedWeight = 26148;
constexpr int kRound = 8192;

// ---- SSE2: four blocks (eight pixels of each row) at a time ----

struct Sse2Chroma {
    __m128i B, G, R;  // per chroma sample, rounding added
};

inline Sse2Chroma Sse2ChromaOf(const std::uint8_t* uv) {
    const __m128i z = _mm_setzero_si128();
    const __m128i c = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv)), z),
                                    _mm_set1_epi16(128));
    const __m128i round = _mm_set1_epi32(kRound);
    const __m128i blue = _mm_slli_epi32(_mm_madd_epi16(c, _mm_set1_epi32(kBlueHalfWeight)), 1);
    const __m128i green = _mm_madd_epi16(
        c, _mm_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(kGreenUWeight)) |
                          static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(kGreenVWeight)) << 16)));
    const __m128i red = _mm_madd_epi16(c, _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(kRedWeight) << 16)));
    return {_mm_add_epi32(blue, round), _mm_add_epi32(green, round), _mm_add_epi32(red, round)};
}

// One channel of eight pixels: luma products (low four, high four) plus the chroma term of each pixel's pair.
inline __m128i Sse2Channel(__m128i luma0, __m128i luma1, __m128i chroma) {
    const __m128i c0 = _mm_unpacklo_epi32(chroma, chroma), c1 = _mm_unpackhi_epi32(chroma, chroma);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(luma0, c0), 14), _mm_srai_epi32(_mm_add_epi32(luma1, c1), 14));
}

inline void Sse2Row(const std::uint8_t* y, const Sse2Chroma& c, std::uint8_t* out) {
    const __m128i z = _mm_setzero_si128();
    const __m128i l = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), z),
                                    _mm_set1_epi16(16));
    const __m128i weight = _mm_set1_epi16(kLumaWeight);
    const __m128i low = _mm_mullo_epi16(l, weight), high = _mm_mulhi_epi16(l, weight);
    const __m128i luma0 = _mm_unpacklo_epi16(low, high), luma1 = _mm_unpackhi_epi16(low, high);
    const __m128i b = Sse2Channel(luma0, luma1, c.B), g = Sse2Channel(luma0, luma1, c.G),
                  r = Sse2Channel(luma0, luma1, c.R);
    const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    const __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_set1_epi8(-1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bg, ra));
}

int Sse2RowPair(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* uv, std::uint8_t* out0,
                std::uint8_t* out1, int blocks) {
    const int done = blocks & ~3;
    for (int bx = 0; bx < done; bx += 4) {
        const Sse2Chroma c = Sse2ChromaOf(uv + 2 * bx);
        Sse2Row(y0 + 2 * bx, c, out0 + 8 * bx);
        Sse2Row(y1 + 2 * bx, c, out1 + 8 * bx);
    }
    return done;
}

// ---- AVX2: eight blocks (sixteen pixels of each row) at a time ----
// Widening loads put pixels 0-7 (chroma samples 0-3) in the low 128-bit half and 8-15 (4-7) in the high half, so
// the in-half unpacks pair each luma product with its chroma term as in SSE2; the two halves are put back in
// order at the store.

struct Avx2Chroma {
    __m256i B, G, R;
};

RAZOD_AVX2 inline Avx2Chroma Avx2ChromaOf(const std::uint8_t* uv) {
    const __m256i c = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(uv))),
                                       _mm256_set1_epi16(128));
    const __m256i round = _mm256_set1_epi32(kRound);
    const __m256i blue = _mm256_slli_epi32(_mm256_madd_epi16(c, _mm256_set1_epi32(kBlueHalfWeight)), 1);
    const __m256i green = _mm256_madd_epi16(
        c, _mm256_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(kGreenUWeight)) |
                             static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(kGreenVWeight)) << 16)));
    const __m256i red =
        _mm256_madd_epi16(c, _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(kRedWeight) << 16)));
    return {_mm256_add_epi32(blue, round), _mm256_add_epi32(green, round), _mm256_add_epi32(red, round)};
}

RAZOD_AVX2 inline __m256i Avx2Channel(__m256i luma0, __m256i luma1, __m256i chroma) {
    const __m256i c0 = _mm256_unpacklo_epi32(chroma, chroma), c1 = _mm256_unpackhi_epi32(chroma, chroma);
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(luma0, c0), 14),
                              _mm256_srai_epi32(_mm256_add_epi32(luma1, c1), 14));
}

RAZOD_AVX2 inline void Avx2Row(const std::uint8_t* y, const Avx2Chroma& c, std::uint8_t* out) {
    const __m256i l = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y))),
                                       _mm256_set1_epi16(16));
    const __m256i weight = _mm256_set1_epi16(kLumaWeight);
    const __m256i low = _mm256_mullo_epi16(l, weight), high = _mm256_mulhi_epi16(l, weight);
    const __m256i luma0 = _mm256_unpacklo_epi16(low, high), luma1 = _mm256_unpackhi_epi16(low, high);
    const __m256i b = Avx2Channel(luma0, luma1, c.B), g = Avx2Channel(luma0, luma1, c.G),
                  r = Avx2Channel(luma0, luma1, c.R);
    const __m256i bg = _mm256_unpacklo_epi8(_mm256_packus_epi16(b, b), _mm256_packus_epi16(g, g));
    const __m256i ra = _mm256_unpacklo_epi8(_mm256_packus_epi16(r, r), _mm256_set1_epi8(-1));
    const __m256i first = _mm256_unpacklo_epi16(bg, ra), second = _mm256_unpackhi_epi16(bg, ra);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(first, second, 0x31));
}

RAZOD_AVX2 int Avx2RowPair(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* uv, std::uint8_t* out0,
                           std::uint8_t* out1, int blocks) {
    const int done = blocks & ~7;
    for (int bx = 0; bx < done; bx += 8) {
        const Avx2Chroma c = Avx2ChromaOf(uv + 2 * bx);
        Avx2Row(y0 + 2 * bx, c, out0 + 8 * bx);
        Avx2Row(y1 + 2 * bx, c, out1 + 8 * bx);
    }
    // What is left of a group of eight goes four at a time.
    return done + Sse2RowPair(y0 + 2 * done, y1 + 2 * done, uv + 2 * done, out0 + 8 * done, out1 + 8 * done,
                              blocks - done);
}

}  // namespace

YuvRowPairKernel Movie_YuvRowPairKernel() {
    switch (GetMemImgSimdPath()) {
        case MemImgSimdPath::Avx2: return Avx2RowPair;
        case MemImgSimdPath::Sse2: return Sse2RowPair;
        default: return nullptr;
    }
}

#else

YuvRowPairKernel Movie_YuvRowPairKernel() { return nullptr; }

#endif

}  // namespace RaZod
