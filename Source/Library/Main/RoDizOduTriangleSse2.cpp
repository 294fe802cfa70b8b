// SSE2 span kernels of the textured triangles: four texels fetched at a time behind the texel test, the pixel
// rules of the 1:1 blit's kernels.
#include "Library/Main/RoDizOduLanesSse2.h"
#include "Library/Main/RoDizOduTriangleSkeleton.h"

namespace RaZod {

#if defined(__x86_64__) || defined(__i386__)

namespace {

enum class Op { Copy, CopyTrans, AlphaTransOn, AlphaTransOff, Weight, WeightTrans };

template <Op O>
int Span32(std::uint8_t* dst, std::uint32_t u, std::uint32_t v, int n, const MemImgTriangleSetup& st) {
    const int done = n & ~3;
    const __m128i trans = _mm_set1_epi32(static_cast<int>(st.transColor));
    const __m128i ones = _mm_set1_epi32(-1);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const auto p = static_cast<short>(st.param);
    const __m128i weight = _mm_set_epi16(0, p, p, p, 0, p, p, p);
    for (int i = 0; i < done; i += 4, dst += 16) {
        alignas(16) std::uint32_t texel[4], inside[4];
        for (int k = 0; k < 4; ++k, u += st.dudx, v += st.dvdx) {
            const bool in = u < st.texW && v < st.texH;
            inside[k] = in ? 0xFFFFFFFFu : 0u;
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
        } else {
            __m128i wl, wh;
            MemImgSse2AlphaWeights(s, &wl, &wh);
            r = MemImgSse2Lerp4(d, s, wl, wh);
        }
        if constexpr (O == Op::CopyTrans || O == Op::WeightTrans) {
            in = _mm_andnot_si128(_mm_cmpeq_epi32(s, trans), in);
        } else if constexpr (O == Op::AlphaTransOn) {
            in = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_and_si128(s, alphaBits), _mm_setzero_si128()), in);
            r = MemImgSse2Select(_mm_cmpeq_epi32(_mm_or_si128(s, colour), ones), s, r);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), MemImgSse2Select(in, r, d));
    }
    return done;
}

const MemImgTriangleKernels kSse2{&Span32<Op::Copy>,          &Span32<Op::CopyTrans>, &Span32<Op::AlphaTransOn>,
                                  &Span32<Op::AlphaTransOff>, &Span32<Op::Weight>,    &Span32<Op::WeightTrans>};

}  // namespace

const MemImgTriangleKernels& MemImgSse2TriangleKernels() { return kSse2; }

#else

const MemImgTriangleKernels& MemImgSse2TriangleKernels() {
    static const MemImgTriangleKernels none{};
    return none;
}

#endif

}  // namespace RaZod
