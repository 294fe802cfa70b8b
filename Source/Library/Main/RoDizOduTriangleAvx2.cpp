// AVX2 span kernels of the triangles: textured spans eight texels gathered at a time, the texel test as a lane
// mask, the pixel rules of the 1:1 blit's kernels; flat spans eight pixels at a time. Compiled for AVX2 one
// function at a time, called only when the CPU has it.
#include "Library/Main/RoDizOduLanesAvx2.h"
#include "Library/Main/RoDizOduTriangleSkeleton.h"

namespace RaZod {

#if defined(__x86_64__) || defined(__i386__)

namespace {

enum class Op {
    Copy, CopyTrans, AlphaTransOn, AlphaTransOff, Weight, WeightTrans,
    Add, AddTrans, Sub, SubTrans, Invert, InvertTrans, Mul, MulTrans, MulBlend, MulBlendTrans
};

constexpr bool SkipsTransColour(Op o) {
    return o == Op::CopyTrans || o == Op::WeightTrans || o == Op::AddTrans || o == Op::SubTrans ||
           o == Op::InvertTrans || o == Op::MulTrans || o == Op::MulBlendTrans;
}

template <Op O>
RAZOD_AVX2 int Span32(std::uint8_t* dst, std::uint32_t u, std::uint32_t v, int n, const MemImgTriangleSetup& st) {
    // The kernel takes n rounded down to a multiple of 8 and leaves the rest to the caller's pixel
    // loop: n = 21 gives 16, and any n below 8 returns 0 before any vector work.
    const int done = n & ~7;
    if (done == 0) return 0;
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i dudx = _mm256_set1_epi32(static_cast<int>(st.dudx));
    const __m256i dvdx = _mm256_set1_epi32(static_cast<int>(st.dvdx));
    // Lane k starts at u + k·dudx in wrapping 32-bit arithmetic, the coordinate the one-by-one
    // loop reaches at pixel k; vv below does the same for v.
    __m256i uu = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(u)), _mm256_mullo_epi32(lanes, dudx));
    __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v)), _mm256_mullo_epi32(lanes, dvdx));
    const __m256i du8 = _mm256_slli_epi32(dudx, 3), dv8 = _mm256_slli_epi32(dvdx, 3);
    // Unsigned u < W as a signed comparison of both with the top bit flipped.
    const __m256i flip = _mm256_set1_epi32(INT32_MIN);
    // The limits are flipped once here, so only the coordinates need flipping per group; a
    // coordinate that wrapped below zero is a huge unsigned value and fails the test, as in the
    // pixel loop.
    const __m256i w = _mm256_set1_epi32(static_cast<int>(st.texW ^ 0x80000000u));
    const __m256i h = _mm256_set1_epi32(static_cast<int>(st.texH ^ 0x80000000u));
    const __m256i pitch = _mm256_set1_epi32(static_cast<int>(st.srcPitch));
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i alphaBits = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const auto p = static_cast<short>(st.param);
    // The param sits in each pixel's three colour lanes and 0 sits in the lane of byte 3, so byte
    // 3 gets no weight in the weighted modes.
    const __m256i weight = _mm256_setr_epi16(p, p, p, 0, p, p, p, 0, p, p, p, 0, p, p, p, 0);
    const bool full = st.param >= 255;  // modes 2 and 3 add or subtract the source itself
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(257 * st.param + 1));
    const int* base = reinterpret_cast<const int*>(st.srcPixels);
    for (int i = 0; i < done; i += 8, dst += 32) {
        // A lane is in when both its u and v lie inside the texture; lanes that are out are
        // neither read from the source nor written.
        __m256i in = _mm256_and_si256(_mm256_cmpgt_epi32(w, _mm256_xor_si256(uu, flip)),
                                      _mm256_cmpgt_epi32(h, _mm256_xor_si256(vv, flip)));
        // The byte offset is (v >> 18)·srcPitch + (u >> 18)·4 in 32-bit lanes, and this kernel is
        // handed out only when offsetsFit32 holds: texel (3, 2) with pitch 1024 gives 2·1024 + 12
        // = 2060.
        const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(vv, 18), pitch),
                                                _mm256_slli_epi32(_mm256_srli_epi32(uu, 18), 2));
        // The masked gather with scale 1 reads only the lanes that are in and leaves 0 in the
        // others, so coordinates outside the texture never touch memory.
        const __m256i s = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, offset, in, 1);
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
        __m256i r;
        if constexpr (O == Op::Copy || O == Op::CopyTrans) {
            r = s;
        } else if constexpr (O == Op::Weight || O == Op::WeightTrans) {
            r = MemImgAvx2Lerp8(d, s, weight, weight);
        } else if constexpr (O == Op::Add || O == Op::AddTrans) {
            r = MemImgAvx2PackedAdd8(full ? s : MemImgAvx2ScaleColour8(s, factor), d);
        } else if constexpr (O == Op::Sub || O == Op::SubTrans) {
            r = MemImgAvx2PackedSub8(d, full ? s : MemImgAvx2ScaleColour8(s, factor));
        } else if constexpr (O == Op::Invert || O == Op::InvertTrans) {
            // Flipping the low three bytes gives 255 minus each colour channel with byte 3 kept,
            // and the result moves toward that by param.
            r = MemImgAvx2Lerp8(d, _mm256_xor_si256(s, colour), weight, weight);
        } else if constexpr (O == Op::Mul || O == Op::MulTrans) {
            r = MemImgAvx2Multiply8(d, s);
        } else if constexpr (O == Op::MulBlend || O == Op::MulBlendTrans) {
            r = MemImgAvx2Lerp8(d, MemImgAvx2Multiply8(d, s), weight, weight);
        } else {
            r = MemImgAvx2AlphaLerp(d, s);
        }
        // Trans modes drop lanes whose whole texel, byte 3 included, equals transColor;
        // AlphaTransOn drops lanes whose alpha byte is 0.
        if constexpr (SkipsTransColour(O)) {
            in = _mm256_andnot_si256(_mm256_cmpeq_epi32(s, trans), in);
        } else if constexpr (O == Op::AlphaTransOn) {
            in = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_and_si256(s, alphaBits), _mm256_setzero_si256()), in);
            // A texel with alpha byte 0xFF is all ones once OR-ed with 0x00FFFFFF, and its lane
            // takes the texel itself in place of the weighted result.
            r = _mm256_blendv_epi8(r, s, _mm256_cmpeq_epi32(_mm256_or_si256(s, colour), ones));
        }
        // Each mask lane is all ones or all zeros across its four bytes, so the byte blend gives
        // every pixel either r or its old value.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blendv_epi8(d, r, in));
        uu = _mm256_add_epi32(uu, du8);
        vv = _mm256_add_epi32(vv, dv8);
    }
    // The caller moves its pointer, u and v on by this count before drawing the rest one by one.
    return done;
}

// ---- flat spans: one colour c for the whole span ----

enum class FlatOp { Blend, Add, Sub, Mul, MulBlend };

template <FlatOp O>
RAZOD_AVX2 int Flat32(std::uint8_t* dst, int n, std::uint32_t c, const MemImgTriangleSetup& st) {
    // n is rounded down to a multiple of 8; below 8 the loop does not run and 0 is returned.
    const int done = n & ~7;
    const __m256i z = _mm256_setzero_si256();
    const __m256i s = _mm256_set1_epi32(static_cast<int>(c));
    const auto p = static_cast<short>(st.param);
    const __m256i weight = _mm256_setr_epi16(p, p, p, 0, p, p, p, 0, p, p, p, 0, p, p, p, 0);
    // The colour in 16-bit lanes with 256 in the lane of byte 3: (d·256) >> 8 keeps byte 3.
    const auto b = static_cast<short>(c & 0xFF), g = static_cast<short>((c >> 8) & 0xFF),
               r = static_cast<short>((c >> 16) & 0xFF);
    // In the multiply modes each byte of d is multiplied by its lane and shifted right by 8: a red
    // of 200 under a colour red of 128 gives 25600 >> 8 = 100, and 255·256 = 65280 still fits an
    // unsigned 16-bit lane.
    const __m256i factor = _mm256_setr_epi16(b, g, r, 256, b, g, r, 256, b, g, r, 256, b, g, r, 256);
    for (int i = 0; i < done; i += 8, dst += 32) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
        __m256i out;
        if constexpr (O == FlatOp::Blend) {
            out = MemImgAvx2Lerp8(d, s, weight, weight);
        } else if constexpr (O == FlatOp::Add) {
            out = MemImgAvx2PackedAdd8(s, d);
        } else if constexpr (O == FlatOp::Sub) {
            out = MemImgAvx2PackedSub8(d, s);
        } else {
            // The unpacks work within each 128-bit half, so lo holds pixels 0, 1, 4 and 5 and hi
            // holds pixels 2, 3, 6 and 7. The pack undoes the same split, and since the factor
            // repeats per pixel, the order does not matter.
            const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, z), factor), 8);
            const __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, z), factor), 8);
            out = _mm256_packus_epi16(lo, hi);
            // Mode 11 then moves from d toward the product by param.
            if constexpr (O == FlatOp::MulBlend) out = MemImgAvx2Lerp8(d, out, weight, weight);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
    }
    return done;
}

// This table is filled by position, so the order must follow the members of MemImgTriangleKernels:
// six textured kernels, five flat ones, then the ten direct-source modes.
const MemImgTriangleKernels kAvx2{&Span32<Op::Copy>,          &Span32<Op::CopyTrans>, &Span32<Op::AlphaTransOn>,
                                  &Span32<Op::AlphaTransOff>, &Span32<Op::Weight>,    &Span32<Op::WeightTrans>,
                                  &Flat32<FlatOp::Blend>,     &Flat32<FlatOp::Add>,   &Flat32<FlatOp::Sub>,
                                  &Flat32<FlatOp::Mul>,       &Flat32<FlatOp::MulBlend>,
                                  &Span32<Op::Add>,           &Span32<Op::AddTrans>,  &Span32<Op::Sub>,
                                  &Span32<Op::SubTrans>,      &Span32<Op::Invert>,    &Span32<Op::InvertTrans>,
                                  &Span32<Op::Mul>,           &Span32<Op::MulTrans>,  &Span32<Op::MulBlend>,
                                  &Span32<Op::MulBlendTrans>};

}  // namespace

const MemImgTriangleKernels& MemImgAvx2TriangleKernels() {
    // The CPU test runs once. Without AVX2 the returned table has every member null, which the
    // callers take as having no kernel.
    static const bool has = __builtin_cpu_supports("avx2");
    static const MemImgTriangleKernels none{};
    return has ? kAvx2 : none;
}

#else

const MemImgTriangleKernels& MemImgAvx2TriangleKernels() {
    static const MemImgTriangleKernels none{};
    return none;
}

#endif

}  // namespace RaZod
