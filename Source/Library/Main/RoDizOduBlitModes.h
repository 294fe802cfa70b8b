// The pixel rules of blend modes 0 to 4, 10 and 11 shared by the memory-image draws (the 1:1 and stretched blits, triangles).
//
// Each rule is a Rule type for the loops of RoDizOduBlitSkeleton.h: the caller fills a MemImgBlitSetup (param,
// table rows, palette, trans colour) and hands the rule to its loop. Mode 1 expects param 1..254: parameter 0
// draws nothing and 255 is mode 0, which the caller settles before the loop. The blits settle every mode's
// shortcuts through MemImgChooseDraw and run the rule through MemImgRunDraw with their own loop.
#pragma once

#include <cstdint>
#include <cstring>

#include "Library/Main/RoDizOduBlitSkeleton.h"
#include "Library/Main/RoDizOduPacked.h"

namespace RaZod {

// ---- row kernels of every path ----

inline int MemImgCopyRow32(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup&) {
    std::memmove(dst, src, static_cast<std::size_t>(n) * 4);
    return n;
}

inline int MemImgCopyRow16(std::uint8_t* dst, const std::uint8_t* src, int n, const MemImgBlitSetup&) {
    std::memmove(dst, src, static_cast<std::size_t>(n) * 2);
    return n;
}

// ---- blend mode 0: copy, weighted by blend image and source alpha where present ----

struct MemImgMode0Rule : MemImgRuleBase {
    template <class Px, bool Blend, bool Bright>
    static std::uint32_t Plain(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r) {
        if constexpr (!Blend) {
            if constexpr (!Bright) return s;
            return MemImgMapChannels<Px, true>(st, d, s, [](int, int sc) { return sc; });
        } else {
            const auto w = static_cast<std::uint32_t>(r);
            return MemImgMapChannels<Px, Bright>(st, d, s, [w](int dc, int sc) { return MemImgLerp<8>(dc, sc, w); });
        }
    }

    template <class Px, bool Blend, bool Bright>
    static std::uint32_t WithAlpha(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r, int a) {
        if constexpr (!Blend) {
            const auto w = static_cast<std::uint32_t>(a);
            return MemImgMapChannels<Px, Bright>(st, d, s, [w](int dc, int sc) { return MemImgLerp<8>(dc, sc, w); });
        } else {
            const auto w = static_cast<std::uint32_t>(r * a);
            return MemImgMapChannels<Px, Bright>(st, d, s, [w](int dc, int sc) { return MemImgLerp<16>(dc, sc, w); });
        }
    }

    template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans>
    static MemImgRowKernel RowKernel(const MemImgBlitSetup&) {
        if constexpr (Blend) {
            return nullptr;
        } else if constexpr (K == MemImgSourceKind::DirectAlpha && Px::DstBytes == 2) {
            const MemImgSimdKernels& k = MemImgActiveKernels();
            if constexpr (Bright) return Trans ? k.alphaBrightTransOn16 : k.alphaBrightTransOff16;
            return Trans ? k.alphaTransOn16 : k.alphaTransOff16;
        } else if constexpr (Bright) {
            const MemImgSimdKernels& k = MemImgActiveKernels();
            if constexpr (Px::DstBytes == 4 && K == MemImgSourceKind::Direct) return Trans ? k.copyBrightTrans32 : k.copyBright32;
            if constexpr (Px::DstBytes == 4 && K == MemImgSourceKind::DirectAlpha)
                return Trans ? k.alphaBrightTransOn32 : k.alphaBrightTransOff32;
            return nullptr;
        } else if constexpr (K == MemImgSourceKind::Direct && !Trans) {
            return Px::DstBytes == 4 ? &MemImgCopyRow32 : &MemImgCopyRow16;
        } else if constexpr (Px::DstBytes == 4 && K == MemImgSourceKind::Direct) {
            return MemImgActiveKernels().copyTrans32;
        } else if constexpr (Px::DstBytes == 4 && K == MemImgSourceKind::DirectAlpha) {
            return Trans ? MemImgActiveKernels().alphaTransOn32 : MemImgActiveKernels().alphaTransOff32;
        } else {
            return nullptr;
        }
    }

    // The plain copy of a direct or palette source writes the source colour whole.
    template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans>
    static constexpr bool FromSourceAlone() {
        return !Blend && !Bright && !Trans && K != MemImgSourceKind::DirectAlpha;
    }
};

// ---- blend mode 1: alpha blend by the parameter (1..254 here), times r and a where present ----

struct MemImgMode1Rule : MemImgRuleBase {
    template <class Px, bool Blend, bool Bright>
    static std::uint32_t Plain(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r) {
        if constexpr (Blend) {
            const auto w = static_cast<std::uint32_t>(st.param * r);
            return MemImgMapChannels<Px, Bright>(st, d, s, [w](int dc, int sc) { return MemImgLerp<16>(dc, sc, w); });
        } else if constexpr (Px::DstBytes == 4) {
            const auto w = static_cast<std::uint32_t>(st.param);
            return MemImgMapChannels<Px, Bright>(st, d, s, [w](int dc, int sc) { return MemImgLerp<8>(dc, sc, w); });
        } else {
            // 16-bit fields divide by 255 through the signed table, truncating toward zero.
            const std::int32_t* row = st.signedRow;
            return MemImgMapChannels<Px, Bright>(st, d, s, [row](int dc, int sc) { return dc + row[sc - dc]; });
        }
    }

    template <class Px, bool Blend, bool Bright>
    static std::uint32_t WithAlpha(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r, int a) {
        if constexpr (!Blend) {
            const auto w = static_cast<std::uint32_t>(st.param * a);
            return MemImgMapChannels<Px, Bright>(st, d, s, [w](int dc, int sc) { return MemImgLerp<16>(dc, sc, w); });
        } else {
            const auto w = static_cast<std::uint32_t>(st.param * r * a);
            return MemImgMapChannels<Px, Bright>(st, d, s, [w](int dc, int sc) { return MemImgLerp<24>(dc, sc, w); });
        }
    }

    template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans>
    static MemImgRowKernel RowKernel(const MemImgBlitSetup&) {
        if constexpr (Px::DstBytes == 4 && K == MemImgSourceKind::Direct && !Blend && Bright) {
            return Trans ? MemImgActiveKernels().weightBrightTrans32 : MemImgActiveKernels().weightBright32;
        } else if constexpr (Px::DstBytes == 4 && K == MemImgSourceKind::Direct && !Blend) {
            return Trans ? MemImgActiveKernels().weightTrans32 : MemImgActiveKernels().weight32;
        } else {
            return nullptr;
        }
    }
};

// ---- blend modes 2 and 3: a scaled copy of the source colour added to or subtracted from the destination ----

// The colour that modes 2 and 3 add or subtract, in the pixel's layout (byte 3 of a 32-bit colour is 0). 32-bit
// channels weigh by r, a and p through products shifted by 8 bits per factor (p through its table row when it is
// the only factor); 16-bit fields are weighed by r and a first and by p last, always through its table row.
template <class Px, bool Blend, bool Bright, bool WithA>
inline std::uint32_t MemImgScaledColour(const MemImgBlitSetup& st, std::uint32_t s, int r, int a) {
    const auto p = static_cast<std::uint32_t>(st.param);
    const auto ur = static_cast<std::uint32_t>(r), ua = static_cast<std::uint32_t>(a);
    int x[3];
    for (int i = 0; i < 3; ++i) {
        if constexpr (Px::DstBytes == 4) {
            const auto c = static_cast<std::uint32_t>(MemImgSourceChannel<Px, Bright>(st, s, i));
            if constexpr (!WithA && !Blend) x[i] = st.mulRow[c];
            else if constexpr (!WithA) x[i] = static_cast<int>((c * ur * p) >> 16);
            else if constexpr (!Blend) x[i] = static_cast<int>((c * ua * p) >> 16);
            else x[i] = static_cast<int>((c * ua * ur * p) >> 24);
        } else {
            const auto f = static_cast<std::uint32_t>(Px::Channel(s, i));
            if constexpr (!WithA && !Blend) {
                x[i] = st.mulRow[MemImgSourceChannel<Px, Bright>(st, s, i)];
            } else if constexpr (!WithA) {
                const auto c = static_cast<std::uint32_t>(MemImgSourceChannel<Px, Bright>(st, s, i));
                x[i] = st.mulRow[(c * ur) >> 8];
            } else if constexpr (!Blend) {
                // The alpha weighs the raw field first; bright modulates the weighted field.
                const std::uint32_t w = (f * ua) >> 8;
                x[i] = st.mulRow[Bright ? static_cast<std::uint32_t>(st.brightRow[i][w]) : w];
            } else {
                const auto c = static_cast<std::uint32_t>(MemImgSourceChannel<Px, Bright>(st, s, i));
                x[i] = st.mulRow[(c * ua * ur) >> 16];
            }
        }
    }
    return Px::Build(x[0], x[1], x[2], 0);
}

template <bool Subtract>
struct MemImgPackedRule : MemImgRuleBase {
    template <class Px>
    static std::uint32_t Combine(std::uint32_t d, std::uint32_t x) {
        if constexpr (Px::DstBytes == 4) return Subtract ? MemImgPackedSub32(d, x) : MemImgPackedAdd32(x, d);
        return Subtract ? MemImgPackedSub16(d, x) : MemImgPackedAdd16(x, d);
    }

    template <class Px, bool Blend, bool Bright>
    static std::uint32_t Plain(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r) {
        return Combine<Px>(d, MemImgScaledColour<Px, Blend, Bright, false>(st, s, r, 0));
    }

    template <class Px, bool Blend, bool Bright>
    static std::uint32_t WithAlpha(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r, int a) {
        return Combine<Px>(d, MemImgScaledColour<Px, Blend, Bright, true>(st, s, r, a));
    }

    template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans>
    static MemImgRowKernel RowKernel(const MemImgBlitSetup&) {
        if constexpr (Px::DstBytes == 4 && K == MemImgSourceKind::Direct && !Blend && !Bright) {
            const MemImgSimdKernels& k = MemImgActiveKernels();
            if constexpr (Subtract) return Trans ? k.subTrans32 : k.sub32;
            return Trans ? k.addTrans32 : k.add32;
        } else {
            return nullptr;
        }
    }
};

using MemImgMode2Rule = MemImgPackedRule<false>;
using MemImgMode3Rule = MemImgPackedRule<true>;

// ---- blend modes 4, 10 and 11: multiply, inverted colour, multiply faded in by the parameter ----

// The width of channel i in bits: 8 for a 32-bit channel; 5 for blue and red, 6 for green of a 16-bit pixel.
template <class Px>
constexpr int MemImgChannelBits(int i) {
    if constexpr (Px::DstBytes == 4) return 8;
    return i == 1 ? 6 : 5;
}

// Applies f(i, d, s′) to each channel i and rebuilds the pixel; byte 3 of a 32-bit destination is kept.
template <class Px, bool Bright, class F>
inline std::uint32_t MemImgMapChannelsAt(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, F f) {
    const int c0 = f(0, Px::Channel(d, 0), MemImgSourceChannel<Px, Bright>(st, s, 0));
    const int c1 = f(1, Px::Channel(d, 1), MemImgSourceChannel<Px, Bright>(st, s, 1));
    const int c2 = f(2, Px::Channel(d, 2), MemImgSourceChannel<Px, Bright>(st, s, 2));
    return Px::Build(c0, c1, c2, d);
}

// Mode 4: each channel becomes ⌊s′·d·w / 2^(WeightBits + width)⌋, the weights w (r, a, both or none) below
// 2^WeightBits. The products reach 255^4 and are formed unsigned. No value of the parameter plays a part.
struct MemImgMode4Rule : MemImgRuleBase {
    template <class Px, bool Bright, int WeightBits>
    static std::uint32_t Multiply(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, std::uint32_t w) {
        return MemImgMapChannelsAt<Px, Bright>(st, d, s, [w](int i, int dc, int sc) {
            const std::uint32_t product = static_cast<std::uint32_t>(sc) * static_cast<std::uint32_t>(dc) * w;
            return static_cast<int>(product >> (WeightBits + MemImgChannelBits<Px>(i)));
        });
    }

    template <class Px, bool Blend, bool Bright>
    static std::uint32_t Plain(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r) {
        if constexpr (Blend) return Multiply<Px, Bright, 8>(st, d, s, static_cast<std::uint32_t>(r));
        return Multiply<Px, Bright, 0>(st, d, s, 1);
    }

    template <class Px, bool Blend, bool Bright>
    static std::uint32_t WithAlpha(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r, int a) {
        if constexpr (Blend) return Multiply<Px, Bright, 16>(st, d, s, static_cast<std::uint32_t>(r * a));
        return Multiply<Px, Bright, 8>(st, d, s, static_cast<std::uint32_t>(a));
    }

    template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans>
    static MemImgRowKernel RowKernel(const MemImgBlitSetup&) {
        if constexpr (Px::DstBytes == 4 && K == MemImgSourceKind::Direct && !Blend && !Bright) {
            return Trans ? MemImgActiveKernels().mulTrans32 : MemImgActiveKernels().mul32;
        } else {
            return nullptr;
        }
    }
};

// Mode 10: mode 1's blend (any parameter 0..255) toward the complement of the source colour; bright modulates
// the complement. 16-bit fields divide by 255 through the signed table, everything else shifts.
struct MemImgMode10Rule : MemImgRuleBase {
    template <class Px>
    static std::uint32_t Complement(std::uint32_t s) {
        return s ^ (Px::DstBytes == 4 ? 0x00FFFFFFu : 0xFFFFu);
    }

    template <class Px, bool Blend, bool Bright>
    static std::uint32_t Plain(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r) {
        return MemImgMode1Rule::Plain<Px, Blend, Bright>(st, d, Complement<Px>(s), r);
    }

    template <class Px, bool Blend, bool Bright>
    static std::uint32_t WithAlpha(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r, int a) {
        return MemImgMode1Rule::WithAlpha<Px, Blend, Bright>(st, d, Complement<Px>(s), r, a);
    }

    template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans>
    static MemImgRowKernel RowKernel(const MemImgBlitSetup&) {
        if constexpr (Px::DstBytes == 4 && K == MemImgSourceKind::Direct && !Blend && !Bright) {
            return Trans ? MemImgActiveKernels().invertTrans32 : MemImgActiveKernels().invert32;
        } else {
            return nullptr;
        }
    }
};

// Mode 11: each channel moves toward t = ⌊d·s′ / 2^width⌋ by mode 1's weights (any parameter 0..255). A 16-bit
// source with alpha, without blend image and bright, keeps five fraction bits of the green product:
// G6′ = d + ⌊(⌊d·s/2⌋ − 32d)·a·p / 2^21⌋.
struct MemImgMode11Rule : MemImgRuleBase {
    template <class Px>
    static int Target(int i, int dc, int sc) {
        return (dc * sc) >> MemImgChannelBits<Px>(i);
    }

    template <class Px, bool Blend, bool Bright>
    static std::uint32_t Plain(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r) {
        if constexpr (Blend) {
            const auto w = static_cast<std::uint32_t>(st.param * r);
            return MemImgMapChannelsAt<Px, Bright>(
                st, d, s, [w](int i, int dc, int sc) { return MemImgLerp<16>(dc, Target<Px>(i, dc, sc), w); });
        } else if constexpr (Px::DstBytes == 4) {
            const auto w = static_cast<std::uint32_t>(st.param);
            return MemImgMapChannelsAt<Px, Bright>(
                st, d, s, [w](int i, int dc, int sc) { return MemImgLerp<8>(dc, Target<Px>(i, dc, sc), w); });
        } else {
            const std::int32_t* row = st.signedRow;
            return MemImgMapChannelsAt<Px, Bright>(
                st, d, s, [row](int i, int dc, int sc) { return dc + row[Target<Px>(i, dc, sc) - dc]; });
        }
    }

    template <class Px, bool Blend, bool Bright>
    static std::uint32_t WithAlpha(const MemImgBlitSetup& st, std::uint32_t d, std::uint32_t s, int r, int a) {
        if constexpr (Blend) {
            const auto w = static_cast<std::uint32_t>(st.param * r * a);
            return MemImgMapChannelsAt<Px, Bright>(
                st, d, s, [w](int i, int dc, int sc) { return MemImgLerp<24>(dc, Target<Px>(i, dc, sc), w); });
        } else {
            const int p = st.param;
            const auto w = static_cast<std::uint32_t>(p * a);
            return MemImgMapChannelsAt<Px, Bright>(st, d, s, [w, p, a](int i, int dc, int sc) {
                if (Px::DstBytes == 2 && !Bright && i == 1) {
                    const int fraction = ((dc * sc) >> 1) - 32 * dc;  // in steps of 1/32 of a green unit
                    return dc + ((fraction * a * p) >> 21);
                }
                return MemImgLerp<16>(dc, Target<Px>(i, dc, sc), w);
            });
        }
    }

    template <class Px, MemImgSourceKind K, bool Blend, bool Bright, bool Trans>
    static MemImgRowKernel RowKernel(const MemImgBlitSetup&) {
        if constexpr (Px::DstBytes == 4 && K == MemImgSourceKind::Direct && !Blend && !Bright) {
            return Trans ? MemImgActiveKernels().mulBlendTrans32 : MemImgActiveKernels().mulBlend32;
        } else {
            return nullptr;
        }
    }
};

// ---- the choice of a rule ----

enum class MemImgDraw { Nothing, Copy, Alpha, Add, Subtract, Multiply, Invert, WeightedMultiply };

// The rule that mode draws with parameter p (already clamped into 0..255) for a source of kind, after the mode's
// shortcuts; Nothing for modes that are not drawn and for the shortcuts that draw nothing. Modes 4, 10 and 11
// have no shortcuts: they draw for every p (mode 4 never reads it; 10 and 11 at p 0 rewrite each pixel unchanged).
inline MemImgDraw MemImgChooseDraw(int mode, int p, MemImgSourceKind kind) {
    switch (mode) {
        case 0: return MemImgDraw::Copy;
        case 1:
            if (p == 0) return MemImgDraw::Nothing;
            return p == 255 ? MemImgDraw::Copy : MemImgDraw::Alpha;
        case 2: return p == 0 ? MemImgDraw::Nothing : MemImgDraw::Add;
        case 3:
            // Palette sources subtract even at p = 0, which still rewrites the pixels they draw.
            return p == 0 && kind != MemImgSourceKind::Palette ? MemImgDraw::Nothing : MemImgDraw::Subtract;
        case 4: return MemImgDraw::Multiply;
        case 10: return MemImgDraw::Invert;
        case 11: return MemImgDraw::WeightedMultiply;
        default: return MemImgDraw::Nothing;
    }
}

template <template <class, MemImgSourceKind, bool, bool, bool, class> class Loop, class Setup>
inline void MemImgRunDraw(MemImgDraw draw, const Setup& st, int pixelType, MemImgSourceKind kind, bool blend,
                          bool bright, bool trans) {
    switch (draw) {
        case MemImgDraw::Copy:
            MemImgDispatchVariants<Loop, MemImgMode0Rule>(st, pixelType, kind, blend, bright, trans);
            break;
        case MemImgDraw::Alpha:
            MemImgDispatchVariants<Loop, MemImgMode1Rule>(st, pixelType, kind, blend, bright, trans);
            break;
        case MemImgDraw::Add:
            MemImgDispatchVariants<Loop, MemImgMode2Rule>(st, pixelType, kind, blend, bright, trans);
            break;
        case MemImgDraw::Subtract:
            MemImgDispatchVariants<Loop, MemImgMode3Rule>(st, pixelType, kind, blend, bright, trans);
            break;
        case MemImgDraw::Multiply:
            MemImgDispatchVariants<Loop, MemImgMode4Rule>(st, pixelType, kind, blend, bright, trans);
            break;
        case MemImgDraw::Invert:
            MemImgDispatchVariants<Loop, MemImgMode10Rule>(st, pixelType, kind, blend, bright, trans);
            break;
        case MemImgDraw::WeightedMultiply:
            MemImgDispatchVariants<Loop, MemImgMode11Rule>(st, pixelType, kind, blend, bright, trans);
            break;
        case MemImgDraw::Nothing: break;
    }
}

}  // namespace RaZod
