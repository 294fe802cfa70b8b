// SSE2 run kernels of the flat-colour draws: runs of one prepared colour along a 32-bit row, four pixels at a time.
#include "Library/Main/RoDizOduLanesSse2.h"
#include "Library/Main/RoRizOdoZudeVerarara3Kernels.h"

namespace RaZod {

#if defined(__x86_64__) || defined(__i386__)

namespace {

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The colour's channels in the 16-bit lanes of two pixels, with last in the lane of byte 3.
inline __m128i ChannelLanes(std::uint32_t colour, short last) {
    const auto b = static_cast<short>(colour & 0xFF), g = static_cast<short>((colour >> 8) & 0xFF),
               r = static_cast<short>((colour >> 16) & 0xFF);
    return _mm_set_epi16(last, r, g, b, last, r, g, b);
}

// d·s >> 8 per channel in 16-bit lanes (exact: the product is at most 65280); a lane of s = 256 keeps d.
inline __m128i MulLanes(__m128i d16, __m128i s16) { return _mm_srli_epi16(_mm_mullo_epi16(d16, s16), 8); }

// ((d << 8) + (m − d)·w) >> 8 in wrapping 16-bit lanes: exact, the true sum lies in 0..65280.
inline __m128i LerpLanes(__m128i d16, __m128i m16, __m128i w) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(d16, 8), _mm_mullo_epi16(_mm_sub_epi16(m16, d16), w)), 8);
}

int Copy32(std::uint8_t* dst, int n, const MemImgFlatColour& c) {
    const int done = n & ~3;
    const __m128i v = _mm_set1_epi32(static_cast<int>(c.colour));
    for (int i = 0; i < done; i += 4, dst += 16) Store(dst, v);
    return done;
}

// Modes 1 and 10: toward the constant lerp target by p; the lane of byte 3 weighs 0 and keeps it.
int Lerp32(std::uint8_t* dst, int n, const MemImgFlatColour& c) {
    const int done = n & ~3;
    const auto p = static_cast<short>(c.param);
    const __m128i w = _mm_set_epi16(0, p, p, p, 0, p, p, p);
    const __m128i s = _mm_set1_epi32(static_cast<int>(c.lerpTarget));
    for (int i = 0; i < done; i += 4, dst += 16) Store(dst, MemImgSse2Lerp4(Load(dst), s, w, w));
    return done;
}

template <bool Subtract>
int Packed32(std::uint8_t* dst, int n, const MemImgFlatColour& c) {
    const int done = n & ~3;
    const __m128i s = _mm_set1_epi32(static_cast<int>(c.packed));
    for (int i = 0; i < done; i += 4, dst += 16) {
        const __m128i d = Load(dst);
        Store(dst, Subtract ? MemImgSse2PackedSub4(d, s) : MemImgSse2PackedAdd4(s, d));
    }
    return done;
}

// Mode 4 (Blend false) and mode 11 (Blend true).
template <bool Blend>
int Multiply32(std::uint8_t* dst, int n, const MemImgFlatColour& c) {
    const int done = n & ~3;
    const __m128i s16 = ChannelLanes(c.colour, 256);
    const auto p = static_cast<short>(c.param);
    const __m128i w = _mm_set_epi16(0, p, p, p, 0, p, p, p);
    const __m128i z = _mm_setzero_si128();
    for (int i = 0; i < done; i += 4, dst += 16) {
        const __m128i d = Load(dst);
        const __m128i dl = _mm_unpacklo_epi8(d, z), dh = _mm_unpackhi_epi8(d, z);
        __m128i rl = MulLanes(dl, s16), rh = MulLanes(dh, s16);
        if constexpr (Blend) {
            rl = LerpLanes(dl, rl, w);
            rh = LerpLanes(dh, rh, w);
        }
        Store(dst, _mm_packus_epi16(rl, rh));
    }
    return done;
}

const MemImgFlatKernels kSse2{{nullptr, &Copy32, &Lerp32, &Packed32<false>, &Packed32<true>, &Multiply32<false>,
                               &Lerp32, &Multiply32<true>}};

}  // namespace

const MemImgFlatKernels& MemImgSse2FlatKernels() { return kSse2; }

#else

const MemImgFlatKernels& MemImgSse2FlatKernels() {
    static const MemImgFlatKernels none{};
    return none;
}

#endif

}  // namespace RaZod
