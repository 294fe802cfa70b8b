// SSE2 span kernels of the triangles: textured spans four texels at a time behind the texel test, with the pixel
// rules of the 1:1 blit's kernels, and flat spans four pixels at a time.
#include "Library/Main/RoDizOduLanesSse2.h"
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
int Span32(std::uint8_t* dst, std::uint32_t u, std::uint32_t v, int n, const MemImgTriangleSetup& st) {
    // n is rounded down to a multiple of 4 and the rest is left to the caller; below 4 the loop
    // does not run and 0 is returned.
    const int done = n & ~3;
    const __m128i trans = _mm_set1_epi32(static_cast<int>(st.transColor));
    const __m128i ones = _mm_set1_epi32(-1);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const auto p = static_cast<short>(st.param);
    // _mm_set_epi16 lists the highest lane first, so from the lowest lane this reads p, p, p, 0
    // per pixel and byte 3 gets no weight.
    const __m128i weight = _mm_set_epi16(0, p, p, p, 0, p, p, p);
    const bool full = st.param >= 255;  // modes 2 and 3 add or subtract the source itself
    const __m128i factor = _mm_set1_epi16(static_cast<short>(257 * st.param + 1));
    for (int i = 0; i < done; i += 4, dst += 16) {
        // These are aligned to 16 bytes because they are read back with aligned loads.
        alignas(16) std::uint32_t texel[4], inside[4];
        // u and v are this function's own copies and move on per texel here, so each group starts
        // where the last one ended.
        for (int k = 0; k < 4; ++k, u += st.dudx, v += st.dvdx) {
            // These are unsigned tests: a coordinate that wrapped below zero is huge and counts as
            // outside, as in the pixel loop.
            const bool in = u < st.texW && v < st.texH;
            inside[k] = in ? 0xFFFFFFFFu : 0u;
            // Only texels inside the texture are read; the others hold 0 and are masked out at the
            // store.
            texel[k] = in ? MemImgLoad32(st.srcPixels + static_cast<std::ptrdiff_t>(v >> 18) * st.srcPitch +
                                         static_cast<std::ptrdiff_t>(u >> 18) * 4)
                          : 0u;
        }
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(texel));
        __m128i in = _mm_load_si128(reinterpret_cast<const __m128i*>(inside));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        __m128i r;
        if constexpr (O == Op::Copy || O == Op::CopyTrans) {
            r = s;
        } else if constexpr (O == Op::Weight || O == Op::WeightTrans) {
            r = MemImgSse2Lerp4(d, s, weight, weight);
        } else if constexpr (O == Op::Add || O == Op::AddTrans) {
            r = MemImgSse2PackedAdd4(full ? s : MemImgSse2ScaleColour4(s, factor), d);
        } else if constexpr (O == Op::Sub || O == Op::SubTrans) {
            r = MemImgSse2PackedSub4(d, full ? s : MemImgSse2ScaleColour4(s, factor));
        } else if constexpr (O == Op::Invert || O == Op::InvertTrans) {
            r = MemImgSse2Lerp4(d, _mm_xor_si128(s, colour), weight, weight);
        } else if constexpr (O == Op::Mul || O == Op::MulTrans) {
            r = MemImgSse2Multiply4(d, s);
        } else if constexpr (O == Op::MulBlend || O == Op::MulBlendTrans) {
            r = MemImgSse2Lerp4(d, MemImgSse2Multiply4(d, s), weight, weight);
        } else {
            __m128i wl, wh;
            // The weights come per pixel from the source alpha, in the two halves the lerp takes.
            MemImgSse2AlphaWeights(s, &wl, &wh);
            r = MemImgSse2Lerp4(d, s, wl, wh);
        }
        // Trans modes drop pixels whose whole texel, byte 3 included, equals transColor;
        // AlphaTransOn drops those whose alpha byte is 0.
        if constexpr (SkipsTransColour(O)) {
            in = _mm_andnot_si128(_mm_cmpeq_epi32(s, trans), in);
        } else if constexpr (O == Op::AlphaTransOn) {
            in = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_and_si128(s, alphaBits), _mm_setzero_si128()), in);
            // A texel whose alpha byte is 0xFF becomes all ones when OR-ed with 0x00FFFFFF, and
            // that pixel takes the texel whole.
            r = MemImgSse2Select(_mm_cmpeq_epi32(_mm_or_si128(s, colour), ones), s, r);
        }
        // Pixels outside the texture or dropped above keep the destination's value.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), MemImgSse2Select(in, r, d));
    }
    return done;
}

// ---- flat spans: one colour c for the whole span ----

enum class FlatOp { Blend, Add, Sub, Mul, MulBlend };

template <FlatOp O>
int Flat32(std::uint8_t* dst, int n, std::uint32_t c, const MemImgTriangleSetup& st) {
    const int done = n & ~3;
    const __m128i z = _mm_setzero_si128();
    const __m128i s = _mm_set1_epi32(static_cast<int>(c));
    const auto p = static_cast<short>(st.param);
    const __m128i weight = _mm_set_epi16(0, p, p, p, 0, p, p, p);
    // The colour in 16-bit lanes with 256 in the lane of byte 3: (d·256) >> 8 keeps byte 3.
    const auto b = static_cast<short>(c & 0xFF), g = static_cast<short>((c >> 8) & 0xFF),
               r = static_cast<short>((c >> 16) & 0xFF);
    // Again the highest lane comes first, so this reads b, g, r, 256 from the lowest lane. Each
    // byte of d is multiplied by its channel and shifted right by 8: d = 200 under a channel of
    // 128 gives 100, and 256 returns byte 3 unchanged.
    const __m128i factor = _mm_set_epi16(256, r, g, b, 256, r, g, b);
    for (int i = 0; i < done; i += 4, dst += 16) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        __m128i out;
        if constexpr (O == FlatOp::Blend) {
            out = MemImgSse2Lerp4(d, s, weight, weight);
        } else if constexpr (O == FlatOp::Add) {
            out = MemImgSse2PackedAdd4(s, d);
        } else if constexpr (O == FlatOp::Sub) {
            out = MemImgSse2PackedSub4(d, s);
        } else {
            // lo holds pixels 0 and 1 as 16-bit lanes and hi holds pixels 2 and 3. The pack puts
            // them back in order, and no product exceeds 255·256 = 65280.
            const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, z), factor), 8);
            const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, z), factor), 8);
            out = _mm_packus_epi16(lo, hi);
            if constexpr (O == FlatOp::MulBlend) out = MemImgSse2Lerp4(d, out, weight, weight);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
    }
    return done;
}

// This table is filled by position, in the order of the members of MemImgTriangleKernels.
const MemImgTriangleKernels kSse2{&Span32<Op::Copy>,          &Span32<Op::CopyTrans>, &Span32<Op::AlphaTransOn>,
                                  &Span32<Op::AlphaTransOff>, &Span32<Op::Weight>,    &Span32<Op::WeightTrans>,
                                  &Flat32<FlatOp::Blend>,     &Flat32<FlatOp::Add>,   &Flat32<FlatOp::Sub>,
                                  &Flat32<FlatOp::Mul>,       &Flat32<FlatOp::MulBlend>,
                                  &Span32<Op::Add>,           &Span32<Op::AddTrans>,  &Span32<Op::Sub>,
                                  &Span32<Op::SubTrans>,      &Span32<Op::Invert>,    &Span32<Op::InvertTrans>,
                                  &Span32<Op::Mul>,           &Span32<Op::MulTrans>,  &Span32<Op::MulBlend>,
                                  &Span32<Op::MulBlendTrans>};

}  // namespace

// The table is returned with no CPU test in this function.
const MemImgTriangleKernels& MemImgSse2TriangleKernels() { return kSse2; }

#else

// Builds for other CPUs get a table with every member null.
const MemImgTriangleKernels& MemImgSse2TriangleKernels() {
    static const MemImgTriangleKernels none{};
    return none;
}

#endif

}  // namespace RaZod
