// The pixel rules of blend modes 0 and 1 shared by the memory-image draws (the 1:1 blit, triangles).
//
// Each rule is a Rule type for the loops of RoDizOduBlitSkeleton.h: the caller fills a MemImgBlitSetup (param,
// table rows, palette, trans colour) and hands the rule to its loop. Mode 1 expects param 1..254: parameter 0
// draws nothing and 255 is mode 0, which the caller settles before the loop.
#pragma once

#include <cstdint>
#include <cstring>

#include "Library/Main/RoDizOduBlitSkeleton.h"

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
        if constexpr (Blend || Bright) {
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
        if constexpr (Px::DstBytes == 4 && K == MemImgSourceKind::Direct && !Blend && !Bright) {
            return Trans ? MemImgActiveKernels().weightTrans32 : MemImgActiveKernels().weight32;
        } else {
            return nullptr;
        }
    }
};

}  // namespace RaZod
