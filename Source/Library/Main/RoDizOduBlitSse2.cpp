// SSE2 row kernels of the memory-image blits: exact 32-bit copies, one-weight blends (also toned by the draw
// colour), the packed add and subtract, the multiply modes, and sources with alpha onto 16-bit rows.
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

// ---- the draw colour (bright) in blend modes 0 and 1 ----

// The lanes for one p in every 16-bit lane.
MemImgSse2Bright BrightOne(int p) {
    return {_mm_set1_epi16(static_cast<short>(MemImgBrightFactor(p))), _mm_set1_epi16(static_cast<short>(MemImgBrightKeep(p)))};
}

// The lanes for `low` in the low 16-bit lane of each 32-bit lane and `high` in the high one.
MemImgSse2Bright BrightPair(int low, int high) {
    return {_mm_set1_epi32(MemImgBrightFactor(high) << 16 | MemImgBrightFactor(low)),
            _mm_set1_epi32(MemImgBrightKeep(high) << 16 | MemImgBrightKeep(low))};
}

// The lanes of the draw colour: blue and red for the even 16-bit lanes, green for the low lane of each pixel.
struct BrightLanes {
    MemImgSse2Bright evens, greens;
};

BrightLanes BrightOf(const MemImgBlitSetup& st) {
    // Row 255 of a bright byte's table holds the byte itself.
    return {BrightPair(st.brightRow[0][255], st.brightRow[2][255]), BrightPair(st.brightRow[1][255], 0)};
}

// Mode 0, direct source: the toned colour; byte 3 of the destination kept.
template <bool Trans>
int CopyBright32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~3;
    const BrightLanes b = BrightOf(st);
    const __m128i trans = _mm_set1_epi32(static_cast<int>(st.transColor));
    const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int i = 0; i < done; i += 4, dst += 16, src += 16) {
        const __m128i s = Load(src);
        const __m128i d = Load(dst);
        __m128i r = _mm_or_si128(_mm_and_si128(d, top), MemImgSse2BrightColour4(s, b.evens, b.greens));
        if constexpr (Trans) r = MemImgSse2Select(_mm_cmpeq_epi32(s, trans), d, r);
        Store(dst, r);
    }
    return done;
}

// Mode 0, source with alpha: toward the toned colour by a; with trans, a = 255 takes the toned colour whole
// (a = 0 weighs nothing, which leaves the pixel as the skip does).
template <bool Trans>
int AlphaBright32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~3;
    const BrightLanes b = BrightOf(st);
    const __m128i ones = _mm_set1_epi32(-1);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int i = 0; i < done; i += 4, dst += 16, src += 16) {
        const __m128i s = Load(src);
        const __m128i d = Load(dst);
        const __m128i toned = MemImgSse2BrightColour4(s, b.evens, b.greens);
        __m128i wl, wh;
        MemImgSse2AlphaWeights(s, &wl, &wh);
        __m128i r = MemImgSse2Lerp4(d, toned, wl, wh);
        if constexpr (Trans) {
            r = MemImgSse2Select(_mm_cmpeq_epi32(_mm_or_si128(s, colour), ones), _mm_or_si128(_mm_and_si128(d, top), toned), r);
        }
        Store(dst, r);
    }
    return done;
}

// Mode 1, direct source: toward the toned colour by the parameter.
template <bool Trans>
int WeightBright32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~3;
    const BrightLanes b = BrightOf(st);
    const auto p = static_cast<short>(st.param);
    const __m128i w = _mm_set_epi16(0, p, p, p, 0, p, p, p);
    const __m128i trans = _mm_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 4, dst += 16, src += 16) {
        const __m128i s = Load(src);
        const __m128i d = Load(dst);
        __m128i r = MemImgSse2Lerp4(d, MemImgSse2BrightColour4(s, b.evens, b.greens), w, w);
        if constexpr (Trans) r = MemImgSse2Select(_mm_cmpeq_epi32(s, trans), d, r);
        Store(dst, r);
    }
    return done;
}

// ---- sources with alpha onto 16-bit (R5G6B5) rows, blend mode 0, eight pixels at a time ----

// Each field moves toward the source's by a: ((d << 8) + (s − d)·a) >> 8 stays within 0..16128 in 16-bit lanes.
// With trans, a = 0 leaves the pixel and a = 255 takes the (toned) source colour whole.
template <bool Bright, bool Trans>
int Alpha16(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    MemImgSse2Bright blue{}, green{}, red{};
    if constexpr (Bright) {
        blue = BrightOne(st.brightRow[0][255]);
        green = BrightOne(st.brightRow[1][255]);
        red = BrightOne(st.brightRow[2][255]);
    }
    const __m128i m5 = _mm_set1_epi16(31), m6 = _mm_set1_epi16(63), byte = _mm_set1_epi32(0xFF);
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    for (int i = 0; i < done; i += 8, dst += 16, src += 32) {
        const __m128i s0 = Load(src), s1 = Load(src + 16);
        // The low halves sign-extended, so that the saturating pack keeps them exactly.
        const __m128i c = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(s0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(s1, 16), 16));
        const __m128i a = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(s0, 16), byte), _mm_and_si128(_mm_srli_epi32(s1, 16), byte));
        const __m128i d = Load(dst);
        __m128i sb = _mm_and_si128(c, m5), sg = _mm_and_si128(_mm_srli_epi16(c, 5), m6), sr = _mm_srli_epi16(c, 11);
        if constexpr (Bright) {
            sb = MemImgSse2BrightScale(sb, blue);
            sg = MemImgSse2BrightScale(sg, green);
            sr = MemImgSse2BrightScale(sr, red);
        }
        const __m128i db = _mm_and_si128(d, m5), dg = _mm_and_si128(_mm_srli_epi16(d, 5), m6), dr = _mm_srli_epi16(d, 11);
        const auto lerp = [a](__m128i dc, __m128i sc) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(dc, 8), _mm_mullo_epi16(_mm_sub_epi16(sc, dc), a)), 8);
        };
        __m128i r = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(lerp(dr, sr), 11), _mm_slli_epi16(lerp(dg, sg), 5)), lerp(db, sb));
        if constexpr (Trans) {
            const __m128i plain =
                Bright ? _mm_or_si128(_mm_or_si128(_mm_slli_epi16(sr, 11), _mm_slli_epi16(sg, 5)), sb) : c;
            r = MemImgSse2Select(_mm_cmpeq_epi16(a, full), plain, r);
            r = MemImgSse2Select(_mm_cmpeq_epi16(a, zero), d, r);
        }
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
                              &MultiplyModes32<MulOp::MultiplyBlend, true>,
                              &CopyBright32<false>,
                              &CopyBright32<true>,
                              &AlphaBright32<true>,
                              &AlphaBright32<false>,
                              &WeightBright32<false>,
                              &WeightBright32<true>,
                              &Alpha16<false, true>,
                              &Alpha16<false, false>,
                              &Alpha16<true, true>,
                              &Alpha16<true, false>};

}  // namespace

const MemImgSimdKernels& MemImgSse2Kernels() { return kSse2; }

#else

const MemImgSimdKernels& MemImgSse2Kernels() {
    static const MemImgSimdKernels none{};
    return none;
}

#endif

}  // namespace RaZod
