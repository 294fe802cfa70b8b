// AVX2 row kernels of the memory-image blits: exact 32-bit copies, one-weight blends (also toned by the draw
// colour), the packed add and subtract, the multiply modes and sources with alpha onto 16-bit rows. They are
// compiled for AVX2 one function at a time and only called when the CPU has it.
#include "Library/Main/RoDizOduBlitSkeleton.h"
#include "Library/Main/RoDizOduLanesAvx2.h"

namespace RaZod {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Unaligned 32-byte load, so source and destination rows need no particular alignment.
RAZOD_AVX2 inline __m256i Load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
RAZOD_AVX2 inline void Store(std::uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Every kernel here draws only the largest multiple of its batch (eight pixels for 32-bit rows)
// and returns that count, leaving the rest untouched: n = 21 draws 16 and returns 16.
RAZOD_AVX2 int CopyTrans32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        // A lane whose whole 32-bit source equals the trans colour, byte 3 included, takes the
        // destination back.
        Store(dst, _mm256_blendv_epi8(s, Load(dst), _mm256_cmpeq_epi32(s, trans)));
    }
    return done;
}

template <bool Trans>
RAZOD_AVX2 int AlphaOver32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup&) {
    const int done = n & ~7;
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        // Eight clear pixels leave the destination as it is; with Trans, eight opaque ones are copied.
        if (_mm256_testz_si256(s, top)) continue;
        if constexpr (Trans) {
            // testc is true only when OR-ing in 0x00FFFFFF sets every bit, that is when each of
            // the eight byte-3 values is 0xFF.
            if (_mm256_testc_si256(_mm256_or_si256(s, colour), ones)) {
                Store(dst, s);
                continue;
            }
        }
        __m256i r = MemImgAvx2AlphaLerp(Load(dst), s);
        // With Trans, each pixel of alpha 255 in a mixed batch is replaced by the source itself
        // instead of the lerp result.
        if constexpr (Trans) r = _mm256_blendv_epi8(r, s, _mm256_cmpeq_epi32(_mm256_or_si256(s, colour), ones));
        Store(dst, r);
    }
    return done;
}

template <bool Trans>
RAZOD_AVX2 int Weight32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const auto p = static_cast<short>(st.param);
    // Weight p in the three colour lanes of each pixel and 0 in the lane of its byte 3.
    const __m256i w = _mm256_setr_epi16(p, p, p, 0, p, p, p, 0, p, p, p, 0, p, p, p, 0);
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        const __m256i d = Load(dst);
        __m256i r = MemImgAvx2Lerp8(d, s, w, w);
        if constexpr (Trans) r = _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(s, trans));
        Store(dst, r);
    }
    return done;
}

// ---- the draw colour (bright) in blend modes 0 and 1, as the SSE2 kernels ----

// ⌊p·c/255⌋ per 16-bit lane with the lane's own p (see MemImgBrightFactor).
struct BrightLanes {
    __m256i factor, keep;
};

// The factor of p and its keep mask (MemImgBrightFactor) in every 16-bit lane, or `low` and `high` in the two
// lanes of each 32 bits.
RAZOD_AVX2 inline BrightLanes BrightOne(int p) {
    return {_mm256_set1_epi16(static_cast<short>(MemImgBrightFactor(p))),
            _mm256_set1_epi16(static_cast<short>(MemImgBrightKeep(p)))};
}

RAZOD_AVX2 inline BrightLanes BrightPair(int low, int high) {
    return {_mm256_set1_epi32(MemImgBrightFactor(high) << 16 | MemImgBrightFactor(low)),
            _mm256_set1_epi32(MemImgBrightKeep(high) << 16 | MemImgBrightKeep(low))};
}

// Adds the high 16 bits of c·factor to c itself in the lanes whose keep mask is set; factor and
// mask come from MemImgBrightFactor and MemImgBrightKeep.
RAZOD_AVX2 inline __m256i BrightScale(__m256i c, const BrightLanes& b) {
    return _mm256_add_epi16(_mm256_mulhi_epu16(c, b.factor), _mm256_and_si256(c, b.keep));
}

struct BrightColour {
    // evens tones bytes 0 and 2 of each pixel in the low and high 16-bit lanes; greens tones byte
    // 1 in the low lane.
    BrightLanes evens, greens;
};

RAZOD_AVX2 BrightColour BrightOf(const MemImgBlitSetup& st) {
    // Row 255 of a bright byte's table holds the byte itself.
    return {BrightPair(st.brightRow[0][255], st.brightRow[2][255]), BrightPair(st.brightRow[1][255], 0)};
}

// The toned colour bytes of eight 32-bit pixels; byte 3 cleared.
RAZOD_AVX2 inline __m256i Toned(__m256i s, const BrightColour& b) {
    // Masking with 0x00FF00FF leaves bytes 0 and 2 each in its own 16-bit lane; byte 1 is brought
    // down into the low lane on the next line.
    const __m256i e = BrightScale(_mm256_and_si256(s, _mm256_set1_epi32(0x00FF00FF)), b.evens);
    const __m256i g = BrightScale(_mm256_and_si256(_mm256_srli_epi32(s, 8), _mm256_set1_epi32(0xFF)), b.greens);
    return _mm256_or_si256(e, _mm256_slli_epi32(g, 8));
}

template <bool Trans>
RAZOD_AVX2 int CopyBright32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const BrightColour b = BrightOf(st);
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    const __m256i top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        const __m256i d = Load(dst);
        // The toned colour goes under the destination's own byte 3, so a bright copy never changes
        // that byte.
        __m256i r = _mm256_or_si256(_mm256_and_si256(d, top), Toned(s, b));
        if constexpr (Trans) r = _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(s, trans));
        Store(dst, r);
    }
    return done;
}

// The source is toned and weighed in the same unpacked 16-bit lanes, so its bytes are unpacked once: the tone
// (BrightScale per colour lane, the alpha lane's factor 0) and then MemImgAvx2Lerp8's sum, lane for lane.
template <bool Trans>
RAZOD_AVX2 int AlphaBright32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const auto factor = [&](int k) { return static_cast<short>(MemImgBrightFactor(st.brightRow[k][255])); };
    const auto keep = [&](int k) { return static_cast<short>(MemImgBrightKeep(st.brightRow[k][255])); };
    // Per-channel factor and keep of the draw colour, read from row 255 of each bright byte's
    // table.
    const short f0 = factor(0), f1 = factor(1), f2 = factor(2), k0 = keep(0), k1 = keep(1), k2 = keep(2);
    // Each pixel's byte-3 lane has factor and keep 0, so its toned value is 0.
    const BrightLanes b{_mm256_setr_epi16(f0, f1, f2, 0, f0, f1, f2, 0, f0, f1, f2, 0, f0, f1, f2, 0),
                        _mm256_setr_epi16(k0, k1, k2, 0, k0, k1, k2, 0, k0, k1, k2, 0, k0, k1, k2, 0)};
    // Within each 128-bit half, pickLow spreads the alpha of the first two pixels (bytes 3 and 7)
    // into their three colour lanes as 16-bit weights, with -1 giving zero bytes; pickHigh does
    // the same with bytes 11 and 15 for the pixels unpackhi takes.
    const __m256i pickLow = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1, 3, -1, 3, -1, 3,
                                             -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1);
    const __m256i pickHigh = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1, 11, -1, 11,
                                              -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1);
    const __m256i z = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        // Eight clear pixels weigh nothing: the destination stays as it is.
        if (_mm256_testz_si256(s, top)) continue;
        const __m256i d = Load(dst);
        const __m256i sl = BrightScale(_mm256_unpacklo_epi8(s, z), b);
        const __m256i sh = BrightScale(_mm256_unpackhi_epi8(s, z), b);
        if constexpr (Trans) {
            // Eight opaque pixels: the toned colours whole, as below, without the weighing.
            if (_mm256_testc_si256(_mm256_or_si256(s, colour), ones)) {
                Store(dst, _mm256_or_si256(_mm256_and_si256(d, top), _mm256_packus_epi16(sl, sh)));
                continue;
            }
        }
        const __m256i dl = _mm256_unpacklo_epi8(d, z);
        const __m256i dh = _mm256_unpackhi_epi8(d, z);
        // ((d << 8) + (s − d)·a) >> 8 stays within 0..65280 for bytes, so the 16-bit wrap of the
        // sum is exact: d = 100, s = 200, a = 128 gives (25600 + 12800) >> 8 = 150. In byte 3's
        // lane a is 0, so the destination's byte 3 comes back.
        const __m256i rl = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_slli_epi16(dl, 8), _mm256_mullo_epi16(_mm256_sub_epi16(sl, dl), _mm256_shuffle_epi8(s, pickLow))), 8);
        const __m256i rh = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_slli_epi16(dh, 8), _mm256_mullo_epi16(_mm256_sub_epi16(sh, dh), _mm256_shuffle_epi8(s, pickHigh))), 8);
        // Every lane is at most 255 here, so the saturating pack only narrows.
        __m256i r = _mm256_packus_epi16(rl, rh);
        if constexpr (Trans) {
            // Opaque pixels take the toned colour whole (its alpha lane is 0) under the destination's byte 3.
            r = _mm256_blendv_epi8(r, _mm256_or_si256(_mm256_and_si256(d, top), _mm256_packus_epi16(sl, sh)),
                                   _mm256_cmpeq_epi32(_mm256_or_si256(s, colour), ones));
        }
        Store(dst, r);
    }
    return done;
}

template <bool Trans>
RAZOD_AVX2 int WeightBright32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const BrightColour b = BrightOf(st);
    const auto p = static_cast<short>(st.param);
    const __m256i w = _mm256_setr_epi16(p, p, p, 0, p, p, p, 0, p, p, p, 0, p, p, p, 0);
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        const __m256i d = Load(dst);
        // As Weight32 but the source is toned first; the trans test below still compares the
        // untoned source.
        __m256i r = MemImgAvx2Lerp8(d, Toned(s, b), w, w);
        if constexpr (Trans) r = _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(s, trans));
        Store(dst, r);
    }
    return done;
}

// ((d << 8) + (s − d)·a) >> 8 for fields of at most 6 bits in 16-bit lanes.
RAZOD_AVX2 inline __m256i FieldLerp(__m256i d, __m256i s, __m256i a) {
    // dr = 10, sr = 20, a = 128 gives (2560 + 1280) >> 8 = 15.
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(d, 8), _mm256_mullo_epi16(_mm256_sub_epi16(s, d), a)), 8);
}

// Sources with alpha onto 16-bit rows, blend mode 0, sixteen pixels at a time (see the SSE2 kernel).
template <bool Bright, bool Trans>
RAZOD_AVX2 int Alpha16(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    // Sixteen 4-byte source pixels (64 bytes) make sixteen 2-byte destination pixels (32 bytes)
    // per pass, so done is the multiple of 16.
    const int done = n & ~15;
    BrightLanes blue{}, green{}, red{};
    if constexpr (Bright) {
        blue = BrightOne(st.brightRow[0][255]);
        green = BrightOne(st.brightRow[1][255]);
        red = BrightOne(st.brightRow[2][255]);
    }
    const __m256i m5 = _mm256_set1_epi16(31), m6 = _mm256_set1_epi16(63), byte = _mm256_set1_epi32(0xFF);
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    for (int i = 0; i < done; i += 16, dst += 32, src += 64) {
        const __m256i s0 = Load(src), s1 = Load(src + 32);
        // The pack works within 128-bit halves: the permute puts the sixteen pixels back in order.
        const __m256i c = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(s0, 16), 16), _mm256_srai_epi32(_mm256_slli_epi32(s1, 16), 16)),
            0xD8);
        // Bits 16-23 of each pixel as 0..255, which the signed pack keeps exactly.
        const __m256i a = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(s0, 16), byte), _mm256_and_si256(_mm256_srli_epi32(s1, 16), byte)),
            0xD8);
        const __m256i d = Load(dst);
        // Blue is bits 0-4, green bits 5-10 and red bits 11-15 of each R5G6B5 value.
        __m256i sb = _mm256_and_si256(c, m5), sg = _mm256_and_si256(_mm256_srli_epi16(c, 5), m6), sr = _mm256_srli_epi16(c, 11);
        if constexpr (Bright) {
            sb = BrightScale(sb, blue);
            sg = BrightScale(sg, green);
            sr = BrightScale(sr, red);
        }
        const __m256i db = _mm256_and_si256(d, m5), dg = _mm256_and_si256(_mm256_srli_epi16(d, 5), m6),
                      dr = _mm256_srli_epi16(d, 11);
        __m256i r = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(FieldLerp(dr, sr, a), 11),
                                                    _mm256_slli_epi16(FieldLerp(dg, sg, a), 5)),
                                    FieldLerp(db, sb, a));
        if constexpr (Trans) {
            const __m256i plain =
                Bright ? _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(sr, 11), _mm256_slli_epi16(sg, 5)), sb) : c;
            // a == 255 takes the plain source colour (toned, if Bright) and a == 0 keeps the
            // destination; the zero test runs last.
            r = _mm256_blendv_epi8(r, plain, _mm256_cmpeq_epi16(a, full));
            r = _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi16(a, zero));
        }
        Store(dst, r);
    }
    return done;
}

// ---- blend modes 2 and 3, as the SSE2 kernels ----

template <bool Subtract, bool Trans, bool Full>
RAZOD_AVX2 int PackedRun32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    // Without Full the colour is scaled by MemImgAvx2ScaleColour8 with 257·p + 1, e.g. 32897 for p
    // = 128; Full adds or subtracts the source colour as it is.
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(257 * st.param + 1));
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        const __m256i d = Load(dst);
        const __m256i x = Full ? s : MemImgAvx2ScaleColour8(s, factor);
        // Subtract takes the source from the destination; otherwise the two are added.
        __m256i r = Subtract ? MemImgAvx2PackedSub8(d, x) : MemImgAvx2PackedAdd8(x, d);
        if constexpr (Trans) r = _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(s, trans));
        Store(dst, r);
    }
    return done;
}

template <bool Subtract, bool Trans>
RAZOD_AVX2 int Packed32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    // Chosen once per call: p of 255 or more takes the unscaled run.
    if (st.param >= 255) return PackedRun32<Subtract, Trans, true>(dst, src, n, st);
    return PackedRun32<Subtract, Trans, false>(dst, src, n, st);
}

// ---- blend modes 4, 10 and 11 (any p: 16-bit lanes of ((d << 8) + (x − d)·p) >> 8 are exact up to 255) ----

enum class MulOp { Multiply, Invert, MultiplyBlend };

template <MulOp O, bool Trans>
RAZOD_AVX2 int MultiplyModes32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const auto p = static_cast<short>(st.param);
    // Weight p in each pixel's three colour lanes and 0 in byte 3's lane; Multiply itself does not
    // use it.
    const __m256i w = _mm256_setr_epi16(p, p, p, 0, p, p, p, 0, p, p, p, 0, p, p, p, 0);
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        const __m256i d = Load(dst);
        __m256i r;
        // Invert weighs toward the source with bytes 0-2 flipped by XOR 0x00FFFFFF and byte 3 as
        // it is; MultiplyBlend weighs toward the product of source and destination.
        if constexpr (O == MulOp::Multiply) r = MemImgAvx2Multiply8(d, s);
        else if constexpr (O == MulOp::Invert) r = MemImgAvx2Lerp8(d, _mm256_xor_si256(s, colour), w, w);
        else r = MemImgAvx2Lerp8(d, MemImgAvx2Multiply8(d, s), w, w);
        if constexpr (Trans) r = _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(s, trans));
        Store(dst, r);
    }
    return done;
}

// Aggregate initialisation is positional, so the entries follow MemImgSimdKernels' member order;
// that is why the flag instances come in differing orders, e.g. AlphaOver32<true> before <false>
// but Weight32<false> before <true>.
const MemImgSimdKernels kAvx2{&CopyTrans32,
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

// The one static table, which KernelsOf hands out for the Avx2 path.
const MemImgSimdKernels& MemImgAvx2Kernels() { return kAvx2; }

#else

// Off x86 the table is value-initialised; CpuHas never reports Avx2 there, so SetMemImgSimdPath
// and the start-up choice never reach it.
const MemImgSimdKernels& MemImgAvx2Kernels() {
    static const MemImgSimdKernels none{};
    return none;
}

#endif

}  // namespace RaZod
