// The shared skeleton of the memory-image blits: per-call set-up, pixel traits, the per-pixel classification and
// the generated pixel loops, one per combination of pixel type, source kind, blend image, bright and trans flag.
//
// A blend mode is a Rule type with two static templates:
//   template <class Px, bool Blend, bool Bright>
//   static std::uint32_t Plain(const MemImgBlitSetup&, std::uint32_t d, std::uint32_t s, int r);
//   template <class Px, bool Blend, bool Bright>
//   static std::uint32_t WithAlpha(const MemImgBlitSetup&, std::uint32_t d, std::uint32_t s, int r, int a);
// returning the new destination pixel from the destination pixel d, the source colour s (palette entry, or the
// source value; for a 32-bit source with alpha all four bytes), the blend-image weight r and the source alpha a;
// and optionally a RowKernel template (see MemImgRuleBase) that hands whole rows to a faster exact kernel.
// A loop is a template struct with static Run(const Setup&); MemImgDispatchVariants picks the instance that
// matches the call. Callers fill a MemImgBlitSetup first (RoDizOduBlit.cpp does it for the 1:1 blit): the pointers
// and sizes of their own, the draw state through MemImgLoadDrawState.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Library/Main/RoDizOdu.h"

namespace RaZod {

struct MemImgBlitSetup;

// Draws the first pixels of a row and returns how many it drew (it may draw fewer than n, or none); the loop
// draws the rest one by one.
using MemImgRowKernel = int (*)(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup& setup);

struct MemImgBlitSetup {
    std::uint8_t* dst = nullptr;
    std::ptrdiff_t dstSkip = 0;  // bytes from the end of a drawn row to the start of the next
    const std::uint8_t* src = nullptr;
    std::ptrdiff_t srcSkip = 0;
    const std::uint8_t* blend = nullptr;
    std::ptrdiff_t blendSkip = 0;
    int width = 0;
    int height = 0;
    int srcBytes = 0;  // 1, 2 or 4
    std::uint32_t transColor = 0;
    const std::uint8_t* palette = nullptr;
    int param = 0;                            // 0..255
    const std::int32_t* mulRow = nullptr;     // MemImgMulTable[param]
    const std::int32_t* signedRow = nullptr;  // MemImgSignedMulTable[param] at its centre
    const std::int32_t* brightRow[3] = {};    // rows of the blue, green and red bright bytes
};

enum class MemImgSourceKind { Direct, DirectAlpha, Palette };

// MemImgBlendParam held in 0..255: above 255 acts as 255, below 0 as 0.
inline int MemImgClampedBlendParam() {
    return MemImgBlendParam < 0 ? 0 : MemImgBlendParam > 255 ? 255 : MemImgBlendParam;
}

// Fills the draw state every blit loop reads: the parameter (clamped, see above) and its table rows, the three
// bright rows and, when a source is given, its trans colour and palette. Returns whether draw bright is on.
inline bool MemImgLoadDrawState(MemImgBlitSetup& st, int param, const MemImgBase* source) {
    if (source != nullptr) {
        st.transColor = source->transColor;
        st.palette = source->paletteTable;
    }
    st.param = param;
    st.mulRow = MemImgMulTable[param];
    st.signedRow = MemImgSignedMulCentre(param);
    const std::uint32_t bright = MemImgDrawBright;
    st.brightRow[0] = MemImgMulTable[bright & 0xFF];
    st.brightRow[1] = MemImgMulTable[(bright >> 8) & 0xFF];
    st.brightRow[2] = MemImgMulTable[(bright >> 16) & 0xFF];
    return (bright & 0xFFFFFFu) != 0xFFFFFFu;
}

inline std::uint32_t MemImgLoad32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline std::uint32_t MemImgLoad16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// 32-bit pixels: channel 0 blue (byte 0), 1 green (byte 1), 2 red (byte 2); byte 3 is no channel.
struct MemImgPixel32 {
    static constexpr int DstBytes = 4;
    static std::uint32_t LoadDst(const std::uint8_t* p) { return MemImgLoad32(p); }
    static void Store(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
    static std::uint32_t LoadDirect(const std::uint8_t* p) { return MemImgLoad32(p); }
    static std::uint32_t PaletteEntry(const std::uint8_t* palette, std::uint32_t index) {
        return MemImgLoad32(palette + index * 4);
    }
    static int Alpha(std::uint32_t raw) { return static_cast<int>(raw >> 24); }
    static std::uint32_t ColourOfAlphaSource(std::uint32_t raw) { return raw; }
    static int Channel(std::uint32_t v, int i) { return static_cast<int>((v >> (8 * i)) & 0xFF); }
    // The three channels, with byte 3 taken from keep.
    static std::uint32_t Build(int c0, int c1, int c2, std::uint32_t keep) {
        return (keep & 0xFF000000u) | static_cast<std::uint32_t>(c2) << 16 | static_cast<std::uint32_t>(c1) << 8 |
               static_cast<std::uint32_t>(c0);
    }
};

// 16-bit R5G6B5 pixels: channel 0 blue (bits 0-4), 1 green (bits 5-10), 2 red (bits 11-15), each at its width.
struct MemImgPixel16 {
    static constexpr int DstBytes = 2;
    static std::uint32_t LoadDst(const std::uint8_t* p) { return MemImgLoad16(p); }
    static void Store(std::uint8_t* p, std::uint32_t v) {
        const std::uint16_t h = static_cast<std::uint16_t>(v);
        std::memcpy(p, &h, 2);
    }
    static std::uint32_t LoadDirect(const std::uint8_t* p) { return MemImgLoad16(p); }
    static std::uint32_t PaletteEntry(const std::uint8_t* palette, std::uint32_t index) {
        return MemImgLoad16(palette + index * 2);
    }
    static int Alpha(std::uint32_t raw) { return static_cast<int>((raw >> 16) & 0xFF); }
    static std::uint32_t ColourOfAlphaSource(std::uint32_t raw) { return raw & 0xFFFFu; }
    static int Channel(std::uint32_t v, int i) {
        return i == 0 ? static_cast<int>(v & 31) : i == 1 ? static_cast<int>((v >> 5) & 63) : static_cast<int>((v >> 11) & 31);
    }
    static std::uint32_t Build(int c0, int c1, int c2, std::uint32_t) {
        return static_cast<std::uint32_t>(c2) << 11 | static_cast<std::uint32_t>(c1) << 5 | static_cast<std::uint32_t>(c0);
    }
};

// Channel i of the source colour after bright modulation.
template <class Px, bool Bright>
inline int MemImgSourceChannel(const MemImgBlitSetup& st, std::uint32_t s, int i) {
    const int c = Px::Channel(s, i);
    if constexpr (Bright) return st.brightRow[i][c];
    return c;
}

// Applies f(d, s′) to each channel and rebuilds the pixel; byte 3 of a 32-bit destination is kept.
template <class Px, bool Bright, class F>
inline std::uint32_t MemImgMapChannels(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, F f) {
    const int c0 = f(Px::Channel(d, 0), MemImgSourceChannel<Px, Bright>(st, s, 0));
    const int c1 = f(Px::Channel(d, 1), MemImgSourceChannel<Px, Bright>(st, s, 1));
    const int c2 = f(Px::Channel(d, 2), MemImgSourceChannel<Px, Bright>(st, s, 2));
    return Px::Build(c0, c1, c2, d);
}

// d + ⌊(s − d)·w / 2^Shift⌋ for a weight w below 2^Shift: the sum is never negative, so the shift floors.
template <int Shift>
inline int MemImgLerp(int d, int s, std::uint32_t w) {
    if constexpr (Shift <= 16) {
        return ((s - d) * static_cast<int>(w) + (d << Shift)) >> Shift;
    } else {
        return static_cast<int>((static_cast<std::int64_t>(s - d) * w + (static_cast<std::int64_t>(d) << Shift)) >>
                                Shift);
    }
}

// Rules derive from this to get no row kernel by default.
struct MemImgRuleBase {
    template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans>
    static MemImgRowKernel RowKernel(const MemImgBlitSetup&) {
        return nullptr;
    }
    // True where every drawn pixel is written from the source pixel alone (the destination is never read), so a
    // destination row that shows the same source row as the one above may be copied from it.
    template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans>
    static constexpr bool FromSourceAlone() {
        return false;
    }
    // With the trans flag on, a source pixel of alpha 0 is left alone; a rule that sets this false draws it by
    // its alpha rule instead.
    static constexpr bool SkipsAlphaZero = true;
};

// One pixel: the classification by source kind and trans flag, then the rule. A skipped pixel is not written.
template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans, class Rule>
inline void MemImgDrawPixel(const MemImgBlitSetup& st, std::uint8_t* d, const std::uint8_t* s,
                            const std::uint8_t* b) {
    int r = 0;
    if constexpr (Blend) r = MemImgBlendRampTable[*b];
    if constexpr (K == MemImgSourceKind::Palette) {
        const std::uint32_t index = *s;
        if (Trans && index == st.transColor) return;
        const std::uint32_t colour = Px::PaletteEntry(st.palette, index);
        Px::Store(d, Rule::template Plain<Px, Blend, Bright>(st, Px::LoadDst(d), colour, r));
    } else if constexpr (K == MemImgSourceKind::Direct) {
        const std::uint32_t colour = Px::LoadDirect(s);
        if (Trans && colour == st.transColor) return;
        Px::Store(d, Rule::template Plain<Px, Blend, Bright>(st, Px::LoadDst(d), colour, r));
    } else {
        const std::uint32_t raw = MemImgLoad32(s);
        const int a = Px::Alpha(raw);
        const std::uint32_t colour = Px::ColourOfAlphaSource(raw);
        if constexpr (Trans) {
            if (a == 0 && Rule::SkipsAlphaZero) return;
            if (a == 255) {
                Px::Store(d, Rule::template Plain<Px, Blend, Bright>(st, Px::LoadDst(d), colour, r));
                return;
            }
        }
        Px::Store(d, Rule::template WithAlpha<Px, Blend, Bright>(st, Px::LoadDst(d), colour, r, a));
    }
}

// The 1:1 loop: rows from the top, pixels from the left, a row kernel first where the rule has one.
template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans, class Rule>
struct MemImgBlitRows {
    static void Run(const MemImgBlitSetup& st) {
        const MemImgRowKernel kernel = Rule::template RowKernel<Px, K, Blend, Bright, Trans>(st);
        std::uint8_t* d = st.dst;
        const std::uint8_t* s = st.src;
        const std::uint8_t* b = st.blend;
        for (int y = 0; y < st.height; ++y) {
            int x = 0;
            if (kernel != nullptr) {
                x = kernel(d, s, st.width, st);
                d += static_cast<std::ptrdiff_t>(x) * Px::DstBytes;
                s += static_cast<std::ptrdiff_t>(x) * st.srcBytes;
                if constexpr (Blend) b += x;
            }
            for (; x < st.width; ++x) {
                MemImgDrawPixel<Px, K, Blend, Bright, Trans, Rule>(st, d, s, b);
                d += Px::DstBytes;
                s += st.srcBytes;
                if constexpr (Blend) ++b;
            }
            d += st.dstSkip;
            s += st.srcSkip;
            if constexpr (Blend) b += st.blendSkip;
        }
    }
};

namespace MemImgBlitDetail {

template <template <class, MemImgSourceKind, bool, bool, bool, class> class Loop, class Rule, class Px,
          MemImgSourceKind K, class Setup, std::size_t... I>
inline void RunFlags(const Setup& st, unsigned flags, std::index_sequence<I...>) {
    using Fn = void (*)(const Setup&);
    static constexpr Fn loops[] = {&Loop<Px, K, (I & 4) != 0, (I & 2) != 0, (I & 1) != 0, Rule>::Run...};
    loops[flags](st);
}

}  // namespace MemImgBlitDetail

// Runs the loop instance for the call: pixel type 0 or 1, the source kind and the three flags.
template <template <class, MemImgSourceKind, bool, bool, bool, class> class Loop, class Rule, class Setup>
inline void MemImgDispatchVariants(const Setup& st, int pixelType, MemImgSourceKind kind, bool blend, bool bright,
                                   bool trans) {
    const unsigned flags = (blend ? 4u : 0u) | (bright ? 2u : 0u) | (trans ? 1u : 0u);
    const auto seq = std::make_index_sequence<8>{};
    auto run = [&](auto px) {
        using Px = decltype(px);
        switch (kind) {
            case MemImgSourceKind::Direct:
                MemImgBlitDetail::RunFlags<Loop, Rule, Px, MemImgSourceKind::Direct>(st, flags, seq);
                break;
            case MemImgSourceKind::DirectAlpha:
                MemImgBlitDetail::RunFlags<Loop, Rule, Px, MemImgSourceKind::DirectAlpha>(st, flags, seq);
                break;
            case MemImgSourceKind::Palette:
                MemImgBlitDetail::RunFlags<Loop, Rule, Px, MemImgSourceKind::Palette>(st, flags, seq);
                break;
        }
    };
    if (pixelType == MemImgType_R5G6B5) run(MemImgPixel16{});
    else if (pixelType == MemImgType_X8R8G8B8) run(MemImgPixel32{});
}

// ---- row kernels chosen from the CPU ----

// The draw colour's byte p as a 16-bit lane factor: (c·(257p + 1)) >> 16 = ⌊p·c/255⌋ for every c in 0..255 and
// p below 255; p = 255 has factor 0 and a keep mask of all ones, which adds c itself.
inline int MemImgBrightFactor(int p) { return p >= 255 ? 0 : 257 * p + 1; }
inline int MemImgBrightKeep(int p) { return p >= 255 ? 0xFFFF : 0; }

// Exact kernels for rows without blend image (32-bit unless named 16). A null member means none on this path.
struct MemImgSimdKernels {
    MemImgRowKernel copyTrans32;      // direct source, copy, trans colour skipped
    MemImgRowKernel alphaTransOn32;   // source with alpha, weight a; a = 0 skipped, a = 255 copied whole
    MemImgRowKernel alphaTransOff32;  // source with alpha, weight a for every pixel
    MemImgRowKernel weight32;         // direct source, weight param
    MemImgRowKernel weightTrans32;    // direct source, weight param, trans colour skipped
    // Blend modes 2 and 3: direct source, the colour ⌊p·c/255⌋ added or subtracted by the packed forms.
    MemImgRowKernel add32;
    MemImgRowKernel addTrans32;
    MemImgRowKernel sub32;
    MemImgRowKernel subTrans32;
    // Blend modes 4, 10 and 11: direct source; the product ⌊s·d/256⌋, the blend by p toward the complement of s,
    // and the blend by p toward the product.
    MemImgRowKernel mul32;
    MemImgRowKernel mulTrans32;
    MemImgRowKernel invert32;
    MemImgRowKernel invertTrans32;
    MemImgRowKernel mulBlend32;
    MemImgRowKernel mulBlendTrans32;
    // Blend modes 0 and 1 toned by the draw colour (bright on): direct source copied, source with alpha weighed
    // by a (trans on: a = 0 skipped, a = 255 whole), direct source weighed by the parameter.
    MemImgRowKernel copyBright32;
    MemImgRowKernel copyBrightTrans32;
    MemImgRowKernel alphaBrightTransOn32;
    MemImgRowKernel alphaBrightTransOff32;
    MemImgRowKernel weightBright32;
    MemImgRowKernel weightBrightTrans32;
    // Blend mode 0, source with alpha onto 16-bit rows, plain or toned.
    MemImgRowKernel alphaTransOn16;
    MemImgRowKernel alphaTransOff16;
    MemImgRowKernel alphaBrightTransOn16;
    MemImgRowKernel alphaBrightTransOff16;
};

// The kernels of the path in use (see SelectMemImgSimdPath in RoDizOduBlit.h).
const MemImgSimdKernels& MemImgActiveKernels();

const MemImgSimdKernels& MemImgSse2Kernels();
const MemImgSimdKernels& MemImgAvx2Kernels();

}  // namespace RaZod
