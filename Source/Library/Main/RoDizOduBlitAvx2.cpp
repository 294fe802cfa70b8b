// AVX2 row kernels of the memory-image blits: exact 32-bit copies, one-weight blends, the packed add and
// subtract and the multiply modes, eight pixels at a time. They are compiled for AVX2 one function at a time and only called when the CPU
// has it.
#include "Library/Main/RoDizOduBlitSkeleton.h"
#include "Library/Main/RoDizOduLanesAvx2.h"

namespace RaZod {

#if defined(__x86_64__) || defined(__i386__)

namespace {

RAZOD_AVX2 inline __m256i Load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
RAZOD_AVX2 inline void Store(std::uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

RAZOD_AVX2 int CopyTrans32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        Store(dst, _mm256_blendv_epi8(s, Load(dst), _mm256_cmpeq_epi32(s, trans)));
    }
    return done;
}

template <bool Trans>
RAZOD_AVX2 int AlphaOver32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup&) {
    const int done = n & ~7;
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        __m256i r = MemImgAvx2AlphaLerp(Load(dst), s);
        if constexpr (Trans) r = _mm256_blendv_epi8(r, s, _mm256_cmpeq_epi32(_mm256_or_si256(s, colour), ones));
        Store(dst, r);
    }
    return done;
}

template <bool Trans>
RAZOD_AVX2 int Weight32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const auto p = static_cast<short>(st.param);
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

// ---- blend modes 2 and 3, as the SSE2 kernels ----

template <bool Subtract, bool Trans, bool Full>
RAZOD_AVX2 int PackedRun32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(257 * st.param + 1));
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        const __m256i d = Load(dst);
        const __m256i x = Full ? s : MemImgAvx2ScaleColour8(s, factor);
        __m256i r = Subtract ? MemImgAvx2PackedSub8(d, x) : MemImgAvx2PackedAdd8(x, d);
        if constexpr (Trans) r = _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(s, trans));
        Store(dst, r);
    }
    return done;
}

template <bool Subtract, bool Trans>
RAZOD_AVX2 int Packed32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    if (st.param >= 255) return PackedRun32<Subtract, Trans, true>(dst, src, n, st);
    return PackedRun32<Subtract, Trans, false>(dst, src, n, st);
}

// ---- blend modes 4, 10 and 11 (any p: 16-bit lanes of ((d << 8) + (x − d)·p) >> 8 are exact up to 255) ----

enum class MulOp { Multiply, Invert, MultiplyBlend };

template <MulOp O, bool Trans>
RAZOD_AVX2 int MultiplyModes32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& st) {
    const int done = n & ~7;
    const auto p = static_cast<short>(st.param);
    const __m256i w = _mm256_setr_epi16(p, p, p, 0, p, p, p, 0, p, p, p, 0, p, p, p, 0);
    const __m256i trans = _mm256_set1_epi32(static_cast<int>(st.transColor));
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    for (int i = 0; i < done; i += 8, dst += 32, src += 32) {
        const __m256i s = Load(src);
        const __m256i d = Load(dst);
        __m256i r;
        if constexpr (O == MulOp::Multiply) r = MemImgAvx2Multiply8(d, s);
        else if constexpr (O == MulOp::Invert) r = MemImgAvx2Lerp8(d, _mm256_xor_si256(s, colour), w, w);
        else r = MemImgAvx2Lerp8(d, MemImgAvx2Multiply8(d, s), w, w);
        if constexpr (Trans) r = _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(s, trans));
        Store(dst, r);
    }
    return done;
}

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
                              &MultiplyModes32<MulOp::MultiplyBlend, true>};

}  // namespace

const MemImgSimdKernels& MemImgAvx2Kernels() { return kAvx2; }

#else

const MemImgSimdKernels& MemImgAvx2Kernels() {
    static const MemImgSimdKernels none{};
    return none;
}

#endif

}  // namespace RaZod
