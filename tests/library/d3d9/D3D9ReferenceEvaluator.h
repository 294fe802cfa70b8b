// Our reference of Direct3D 9's fixed-function pixel path for the golden tests: the texture-stage cascade, the
// alpha test and the blend equation, per pixel, on 8-bit inputs (arithmetic in doubles, rounded when stored).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Platform/Win32/d3d9/D3D9.h"

namespace D3D9Reference {

using namespace Win32;

struct Colour {
    double c[4];  // r, g, b, a in 0-1
};

// Splits a packed ARGB word into the r, g, b, a order of Colour, dividing each byte by 255;
// 0x80FF0000 gives r 1, g 0, b 0 and a about 0.502.
inline Colour FromArgb(std::uint32_t argb) {
    return Colour{{((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                   (argb >> 24) / 255.0}};
}

// Clamps to 0-1, scales to 255 and rounds halves up: 0.5 gives 127.5, which is stored as 128, and
// 1.3 is clamped to 255.
inline int Byte(double v) { return static_cast<int>(std::floor(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5)); }

// Packs the channels back into ARGB through Byte, so a FromArgb followed by ToArgb returns the
// same word.
inline std::uint32_t ToArgb(const Colour& v) {
    return static_cast<std::uint32_t>(Byte(v.c[3])) << 24 | static_cast<std::uint32_t>(Byte(v.c[0])) << 16 |
           static_cast<std::uint32_t>(Byte(v.c[1])) << 8 | static_cast<std::uint32_t>(Byte(v.c[2]));
}

// One stage: operations and arguments as D3DTOP and D3DTA values, the texel its texture gives, and whether it
// writes the temporary register.
struct Stage {
    int ColorOp, ColorArg1, ColorArg2, AlphaOp, AlphaArg1, AlphaArg2;
    bool ToTemp;
    Colour Texel;
};

struct PixelState {
    Stage Stages[8];
    int StageCount;  // stages before the first DISABLE colour operation
    Colour Diffuse, Specular, Factor;
    bool AlphaTest;
    int AlphaRef, AlphaFunc;
    bool Blend, Separate;
    int Src, Dest, Op, SrcAlpha, DestAlpha, OpAlpha;
};

// These are the registers a stage's arguments can name; Texel is replaced by each stage's own
// texel before that stage's operation runs.
struct Registers {
    Colour Diffuse, Specular, Factor, Current, Temp, Texel;
};

// The low four bits pick the register, and any other selector reads as 1.0. Bit 0x20 takes the
// alpha channel instead of ch, and then bit 0x10 takes the complement, so 0x32 over a texel alpha
// of 0.25 gives 0.75.
inline double Channel(const Registers& r, int arg, int ch) {
    const Colour* source = nullptr;
    switch (arg & 0xF) {
        case 0: source = &r.Diffuse; break;
        case 1: source = &r.Current; break;
        case 2: source = &r.Texel; break;
        case 3: source = &r.Factor; break;
        case 4: source = &r.Specular; break;
        case 5: source = &r.Temp; break;
        default: return 1.0;
    }
    double v = (arg & 0x20) ? source->c[3] : source->c[ch];
    if (arg & 0x10) v = 1.0 - v;
    return v;
}

// Operations 12 to 16 weigh the two arguments by the alpha of the diffuse, texel, factor or
// current register. Operation 15 adds a2 weighted by the texel's inverse alpha. Any unlisted
// operation yields a1.
inline double Apply(int op, double a1, double a2, const Registers& r) {
    switch (op) {
        case 2: return a1;
        case 3: return a2;
        case 4: return a1 * a2;
        case 5: return 2 * a1 * a2;
        case 6: return 4 * a1 * a2;
        case 7: return a1 + a2;
        case 8: return a1 + a2 - 0.5;
        case 9: return 2 * (a1 + a2 - 0.5);
        case 10: return a1 - a2;
        case 11: return a1 + a2 - a1 * a2;
        case 12: return a1 * r.Diffuse.c[3] + a2 * (1 - r.Diffuse.c[3]);
        case 13: return a1 * r.Texel.c[3] + a2 * (1 - r.Texel.c[3]);
        case 14: return a1 * r.Factor.c[3] + a2 * (1 - r.Factor.c[3]);
        case 15: return a1 + a2 * (1 - r.Texel.c[3]);
        case 16: return a1 * r.Current.c[3] + a2 * (1 - r.Current.c[3]);
        default: return a1;
    }
}

// Gives the source and destination weights for the blend: s is the shaded pixel, d is the pixel
// already there, and an unlisted factor weighs 1.
inline double Factor(int factor, const Colour& s, const Colour& d, int ch) {
    switch (factor) {
        case 1: return 0;
        case 2: return 1;
        case 3: return s.c[ch];
        case 4: return 1 - s.c[ch];
        case 5: return s.c[3];
        case 6: return 1 - s.c[3];
        case 7: return d.c[3];
        case 8: return 1 - d.c[3];
        case 9: return d.c[ch];
        case 10: return 1 - d.c[ch];
        default: return 1;
    }
}

// Operations 2 and 3 subtract in opposite orders, 4 and 5 take the minimum or the maximum, and any
// other operation adds.
inline double Combine(int op, double s, double d) {
    switch (op) {
        case 2: return s - d;
        case 3: return d - s;
        case 4: return std::min(s, d);
        case 5: return std::max(s, d);
        default: return s + d;
    }
}

// The pixel the draw leaves over `dest`.
inline std::uint32_t Evaluate(const PixelState& p, std::uint32_t dest) {
    // Current starts as the diffuse colour, Temp as transparent black, and Texel as opaque black
    // until the first stage sets it.
    Registers r{p.Diffuse, p.Specular, p.Factor, p.Diffuse, Colour{{0, 0, 0, 0}}, Colour{{0, 0, 0, 1}}};
    for (int s = 0; s < p.StageCount; ++s) {
        const Stage& st = p.Stages[s];
        r.Texel = st.Texel;
        // Starting from Current keeps its alpha when the stage's alpha operation is 1, because
        // that case skips the alpha write.
        Colour out = r.Current;
        // Each result is clamped before it is stored, so later stages see saturated values: adding
        // 0.7 and 0.6 stores 1.0.
        for (int ch = 0; ch < 3; ++ch)
            out.c[ch] = std::clamp(Apply(st.ColorOp, Channel(r, st.ColorArg1, ch), Channel(r, st.ColorArg2, ch), r), 0.0, 1.0);
        if (st.AlphaOp != 1)
            out.c[3] = std::clamp(Apply(st.AlphaOp, Channel(r, st.AlphaArg1, 3), Channel(r, st.AlphaArg2, 3), r), 0.0, 1.0);
        (st.ToTemp ? r.Temp : r.Current) = out;
    }
    // The test compares the rounded alpha byte against the integer reference. Function 1 never
    // passes, and an unlisted function always passes. A failing pixel leaves dest as it was.
    if (p.AlphaTest) {
        const int a = Byte(r.Current.c[3]), ref = p.AlphaRef;
        bool pass = true;
        switch (p.AlphaFunc) {
            case 1: pass = false; break;
            case 2: pass = a < ref; break;
            case 3: pass = a == ref; break;
            case 4: pass = a <= ref; break;
            case 5: pass = a > ref; break;
            case 6: pass = a != ref; break;
            case 7: pass = a >= ref; break;
            default: break;
        }
        if (!pass) return dest;
    }
    if (!p.Blend) return ToArgb(r.Current);
    // The blend uses the unrounded stage output against the destination as read from its 8-bit
    // channels.
    const Colour s = r.Current, d = FromArgb(dest);
    Colour out{};
    for (int ch = 0; ch < 4; ++ch) {
        // Only the alpha channel switches to the separate factors and operation, and only when
        // Separate is set.
        const bool alpha = ch == 3 && p.Separate;
        const int sf = alpha ? p.SrcAlpha : p.Src, df = alpha ? p.DestAlpha : p.Dest, op = alpha ? p.OpAlpha : p.Op;
        // With factors 5 and 6, s = (1, 0, 0, 0.25) over d = (0, 0, 1, 1) gives red 0.25 and blue
        // 0.75.
        out.c[ch] = std::clamp(Combine(op, s.c[ch] * Factor(sf, s, d, ch), d.c[ch] * Factor(df, s, d, ch)), 0.0, 1.0);
    }
    return ToArgb(out);
}

}  // namespace D3D9Reference
