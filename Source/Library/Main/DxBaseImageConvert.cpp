// The pixel converter: rule choice, the dedicated loops for the common layouts, the general conversion, base-image blits and half floats.
#include <bit>
#include <cstring>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxBaseImageInternal.h"

namespace RaZod {

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// The row loops are built twice on x86-64, plain and for AVX2, and the processor picks one when the program loads.
// ThreadSanitizer builds keep the plain loops: the load-time pick runs before its run time is ready.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(RAZOD_TSAN)
#define RAZOD_ROW_LOOP [[gnu::noinline, gnu::target_clones("avx2", "default")]]
#else
// Builds without the load-time pick still keep each row loop out of line, so every loop stays one
// separate function.
#define RAZOD_ROW_LOOP [[gnu::noinline]]
#endif

// ---- small helpers ----

bool IsChannelFormat(const PixelFormat& f) { return f.channelCount != 0 && f.channelBits != 0; }
// Half and float channels of either width count here. 16-bit and 32-bit channels both qualify.
bool IsFloatChannels(const PixelFormat& f) { return IsChannelFormat(f) && f.isFloat != 0; }
bool IsU16Channels(const PixelFormat& f) { return IsChannelFormat(f) && f.channelBits == 16 && f.isFloat == 0; }
bool IsU8Channels(const PixelFormat& f) { return IsChannelFormat(f) && f.channelBits == 8 && f.isFloat == 0; }
// Palette formats are mask formats too. Block formats are neither mask nor channel formats.
bool IsMaskFormat(const PixelFormat& f) { return !IsChannelFormat(f) && f.compression == 0; }
// Any uncompressed one-byte pixel counts, whether it is a palette, a mask format or a single 8-bit
// channel.
bool Is8Bit(const PixelFormat& f) { return f.compression == 0 && f.bytesPerPixel == 1; }
// Any one-byte mask format counts, whatever its palette holds.
bool IsPalette(const PixelFormat& f) { return IsMaskFormat(f) && f.bytesPerPixel == 1; }

// A channel format has alpha only with a fourth channel, so two-channel and three-channel formats
// report none.
bool HasAlpha(const PixelFormat& f) {
    if (IsChannelFormat(f)) return f.channelCount >= 4;
    return f.alphaBitCount != 0;
}

u32 RgbMask(const PixelFormat& f) { return f.redMask | f.greenMask | f.blueMask; }

// Reads a little-endian value of 1 to 4 bytes. Any other width reads as 0, for example the 16-byte
// pixels of four float channels.
u32 ReadValue(const u8* p, int bytes) {
    switch (bytes) {
        case 1: return p[0];
        case 2: return static_cast<u32>(p[0] | p[1] << 8);
        case 3: return static_cast<u32>(p[0] | p[1] << 8 | p[2] << 16);
        case 4: {
            u32 v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: return 0;
    }
}

// Writes the low bytes of v, least significant first. Any width outside 1 to 4 writes nothing.
void WriteValue(u8* p, int bytes, u32 v) {
    switch (bytes) {
        case 1: p[0] = static_cast<u8>(v); break;
        case 2: p[0] = static_cast<u8>(v); p[1] = static_cast<u8>(v >> 8); break;
        case 3: p[0] = static_cast<u8>(v); p[1] = static_cast<u8>(v >> 8); p[2] = static_cast<u8>(v >> 16); break;
        case 4: std::memcpy(p, &v, 4); break;
        default: break;
    }
}

// Gives the 0xAARRGGBB value that the palette formats' masks describe. Palette sources are
// therefore compared and converted through this value rather than through their index.
u32 PaletteEntryValue(const PaletteColor& e) {
    return static_cast<u32>(e.blue) | static_cast<u32>(e.green) << 8 | static_cast<u32>(e.red) << 16 |
           static_cast<u32>(e.alpha) << 24;
}

// Widening scales (value x (2^d - 1) / (2^s - 1), truncated); narrowing drops low bits; a missing source gives 0.
u32 ConvBits(u32 v, int s, int d) {
    // Example: 5 to 8 bits maps 31 to 255 and 16 to 16 x 255 / 31 = 131. 8 to 5 bits maps 200 to
    // 200 >> 3 = 25.
    if (d == 0 || s == 0) return 0;
    if (s == d) return v;
    if (s > d) return v >> (s - d);
    // The product is formed in 64 bits, so 32-bit destinations cannot overflow.
    const unsigned long long dmax = (1ull << d) - 1, smax = (1ull << s) - 1;
    return static_cast<u32>(v * dmax / smax);
}

// The 32-bit case is handled apart because 1u << 32 is undefined.
u32 BitMax(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// The transparent colour packed into the source format, as the red, green and blue bits to compare with.
u32 TransparentKey(const PixelFormat& src, u32 color) {
    // Example: 0x00FF00FF gives r 255, g 0, b 255. Any high byte of the colour is ignored.
    const int r = static_cast<int>((color >> 16) & 0xFF), g = static_cast<int>((color >> 8) & 0xFF),
              b = static_cast<int>(color & 0xFF);
    // Alpha is packed as 0 and then masked away, so only the colour bits take part in the
    // comparison.
    const u32 packed = PackPixelColor(&src, r, g, b, 0);
    // For a palette source the packed value is an index. The key then becomes that entry's colour,
    // matching the converters, which read palette pixels as their entry values.
    if (IsPalette(src)) return PaletteEntryValue(src.palette[packed & 0xFF]) & RgbMask(src);
    return packed & RgbMask(src);
}

void CopyRows(u8* dst, int dpitch, const u8* src, int spitch, int rowBytes, int h) {
    // Offsets are computed in ptrdiff_t, so y x pitch cannot overflow int on tall images.
    for (int y = 0; y < h; ++y) std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * dpitch, src + static_cast<std::ptrdiff_t>(y) * spitch, static_cast<std::size_t>(rowBytes));
}

// One row of 32-bit pixels onto the same layout: bits outside red, green and blue set, alpha cleared where the
// colour is the transparent one.
RAZOD_ROW_LOOP void TransparentRow32(u8* __restrict d, const u8* __restrict s, int w, u32 rgb, u32 key, u32 alphaMask) {
    // The source and destination may be the same contiguous run: the 4-byte memcpy of each pixel
    // never reaches ahead of its own slot.
    for (int x = 0; x < w; ++x) {
        u32 p;
        std::memcpy(&p, s + x * 4, 4);
        // Setting every bit outside the colour fills the spare bits and sets alpha to full. The
        // next two steps can then only clear alpha.
        p |= ~rgb;
        // Example: with rgb 0x00FFFFFF, a pixel whose colour equals key gives all ones, so
        // alphaMask is removed. Any other colour gives 0 and alpha stays set.
        const u32 transparent = 0u - static_cast<u32>((p & rgb) == key);  // all ones or zero, without a branch
        const u32 out = p & ~(alphaMask & transparent);
        std::memcpy(d + x * 4, &out, 4);
    }
}

// ---- the dedicated loops ----

enum class Layout { None, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, R8G8B8, B8G8R8, X8R8G8B8, A8R8G8B8, A8B8G8R8, Pal8, Pal8A };

// Only these exact mask sets get a Layout. Anything else, such as a 32-bit format with a partial
// alpha mask, returns None and goes to the later steps of the converter.
Layout Classify(const PixelFormat& f) {
    if (!IsMaskFormat(f)) return Layout::None;
    const u32 r = f.redMask, g = f.greenMask, b = f.blueMask, a = f.alphaMask;
    // A palette format is recognised by the layout of its entries, not by its pixel bits. That is
    // why it needs 0xFF0000, 0xFF00 and 0xFF, like A8R8G8B8.
    if (f.bytesPerPixel == 1 && f.bitsPerPixel == 8) {
        if (r == 0xFF0000u && g == 0xFF00u && b == 0xFFu) {
            if (a == 0) return Layout::Pal8;
            if (a == 0xFF000000u) return Layout::Pal8A;
        }
        return Layout::None;
    }
    if (f.bytesPerPixel == 2 && f.bitsPerPixel == 16) {
        if (r == 0xF800u && g == 0x7E0u && b == 0x1Fu && a == 0) return Layout::R5G6B5;
        if (r == 0x7C00u && g == 0x3E0u && b == 0x1Fu && a == 0) return Layout::X1R5G5B5;
        if (r == 0x7C00u && g == 0x3E0u && b == 0x1Fu && a == 0x8000u) return Layout::A1R5G5B5;
        if (r == 0xF00u && g == 0xF0u && b == 0xFu && a == 0xF000u) return Layout::A4R4G4B4;
        return Layout::None;
    }
    if (f.bytesPerPixel == 3 && f.bitsPerPixel == 24 && a == 0) {
        if (r == 0xFF0000u && g == 0xFF00u && b == 0xFFu) return Layout::R8G8B8;
        if (r == 0xFFu && g == 0xFF00u && b == 0xFF0000u) return Layout::B8G8R8;
        return Layout::None;
    }
    if (f.bytesPerPixel == 4 && f.bitsPerPixel == 32) {
        if (r == 0xFF0000u && g == 0xFF00u && b == 0xFFu) {
            if (a == 0) return Layout::X8R8G8B8;
            if (a == 0xFF000000u) return Layout::A8R8G8B8;
        }
        // A 32-bit red-at-low-byte format without alpha has no Layout and falls to the general
        // conversion.
        if (r == 0xFFu && g == 0xFF00u && b == 0xFF0000u && a == 0xFF000000u) return Layout::A8B8G8R8;
    }
    return Layout::None;
}

// A compile-time record of one layout, with masks, shifts and bit counts. The loops are therefore
// instantiated with constant shifts.
template <Layout Id, int Bytes, u32 R, u32 G, u32 B, u32 A>
struct Fixed {
    static constexpr Layout id = Id;
    static constexpr int bytes = Bytes;
    static constexpr u32 rMask = R, gMask = G, bMask = B, aMask = A;
    // The zero test is needed because std::countr_zero(0) is 32, which would make an absent
    // channel's shift invalid.
    static constexpr int rShift = R ? std::countr_zero(R) : 0, gShift = G ? std::countr_zero(G) : 0,
                         bShift = B ? std::countr_zero(B) : 0, aShift = A ? std::countr_zero(A) : 0;
    static constexpr int rBits = std::popcount(R), gBits = std::popcount(G), bBits = std::popcount(B),
                         aBits = std::popcount(A);
};

using LR5G6B5 = Fixed<Layout::R5G6B5, 2, 0xF800u, 0x7E0u, 0x1Fu, 0>;
using LX1R5G5B5 = Fixed<Layout::X1R5G5B5, 2, 0x7C00u, 0x3E0u, 0x1Fu, 0>;
using LA1R5G5B5 = Fixed<Layout::A1R5G5B5, 2, 0x7C00u, 0x3E0u, 0x1Fu, 0x8000u>;
using LA4R4G4B4 = Fixed<Layout::A4R4G4B4, 2, 0xF00u, 0xF0u, 0xFu, 0xF000u>;
using LR8G8B8 = Fixed<Layout::R8G8B8, 3, 0xFF0000u, 0xFF00u, 0xFFu, 0>;
using LB8G8R8 = Fixed<Layout::B8G8R8, 3, 0xFFu, 0xFF00u, 0xFF0000u, 0>;
using LX8R8G8B8 = Fixed<Layout::X8R8G8B8, 4, 0xFF0000u, 0xFF00u, 0xFFu, 0>;
using LA8R8G8B8 = Fixed<Layout::A8R8G8B8, 4, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u>;
using LA8B8G8R8 = Fixed<Layout::A8B8G8R8, 4, 0xFFu, 0xFF00u, 0xFF0000u, 0xFF000000u>;
// Palette sources: the masks describe the entry read as a 32-bit value.
using LPal8 = Fixed<Layout::Pal8, 1, 0xFF0000u, 0xFF00u, 0xFFu, 0>;
using LPal8A = Fixed<Layout::Pal8A, 1, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u>;

// The pairs that widen by shifting instead of scaling.
template <Layout S, Layout D, bool Trans>
constexpr bool WidensByShift() {
    // These pairs replicate bits by shifting instead of scaling. Example: 5-bit red 31 becomes 248
    // by shift and 255 by scaling. A 1-bit alpha becomes 0 or full either way.
    if (S == Layout::A1R5G5B5 && D == Layout::A8B8G8R8) return true;
    if (S == Layout::X1R5G5B5 && (D == Layout::A8R8G8B8 || D == Layout::A8B8G8R8 || D == Layout::R5G6B5)) return true;
    if (S == Layout::R5G6B5 && (D == Layout::X8R8G8B8 || D == Layout::A8B8G8R8 || D == Layout::R8G8B8)) return true;
    // With a transparent colour, both 16-bit layouts also widen by shift into the two 8-bit-alpha
    // 32-bit layouts.
    if (Trans && (S == Layout::R5G6B5 || S == Layout::X1R5G5B5) && (D == Layout::A8R8G8B8 || D == Layout::A8B8G8R8))
        return true;
    return false;
}

// v x (2^D - 1) / (2^S - 1) for v below 2^S, as (v x mul + add) >> shift with every step inside 16 bits (found
// at compile time and checked for every v), so that the loops vectorise on 16-bit lanes.
template <int S, int D>
struct Widen {
    struct Form {
        u32 mul, add;
        int shift;
        bool found;
    };
    // num and den are the largest destination and source values, for example 255 and 31 for 5 to 8
    // bits.
    static constexpr u32 num = (1u << D) - 1u, den = (1u << S) - 1u;
    static constexpr bool Works(u32 mul, u32 add, int shift) {
        // The bound keeps den x mul + add, the largest intermediate, inside 16 bits. The u16
        // arithmetic in Conv therefore cannot wrap.
        if (den * mul + add > 0xFFFFu) return false;
        for (u32 v = 0; v <= den; ++v)
            if (((v * mul + add) >> shift) != v * num / den) return false;
        return true;
    }
    // Tries shifts 0 to 11, with mul at the rounded-down ratio and one above, and every add below
    // 2^shift. The first exact form wins.
    static constexpr Form Find() {
        for (int shift = 0; shift < 12; ++shift) {
            const u32 base = (num << shift) / den;
            for (u32 mul = base; mul <= base + 1; ++mul)
                for (u32 add = 0; add < (1u << shift); ++add)
                    if (Works(mul, add, shift)) return Form{mul, add, shift, true};
        }
        return Form{0, 0, 0, false};
    }
    static constexpr Form form = Find();
    // A pair with no exact 16-bit form stops the build here, so a new layout cannot silently use a
    // wrong formula.
    static_assert(form.found, "no 16-bit form of this widening");
};

// Compile-time counterpart of ConvBits. Narrowing drops low bits, and widening either shifts
// (Shift true) or uses the Widen form.
template <int S, int D, bool Shift>
inline u32 Conv(u32 v) {
    if constexpr (D == 0 || S == 0) {
        return 0;
    } else if constexpr (S == D) {
        return v;
    } else if constexpr (S > D) {
        return v >> (S - D);
    } else if constexpr (Shift) {
        // A 1-bit source becomes all zeros or all ones. The plain shift would give only the top
        // bit.
        if constexpr (S == 1) return v ? (1u << D) - 1u : 0u;
        // 5 to 6 bits copies the low bit into the new one. Example: 31 becomes 63 and 16 becomes
        // 32.
        if constexpr (S == 5 && D == 6) return (v << 1) | (v & 1u);
        return v << (D - S);
    } else {
        constexpr auto f = Widen<S, D>::form;
        // The cast keeps the arithmetic in 16-bit lanes, and Works has proven that it never
        // exceeds 0xFFFF.
        return static_cast<u16>(static_cast<u16>(v) * f.mul + f.add) >> f.shift;
    }
}

// The arguments of one dedicated run. dst and src already point at the first pixel of the
// rectangle.
struct LoopArgs {
    u8* dst;
    int dpitch;
    const u8* src;
    int spitch;
    int w, h;
    u32 key;    // transparent colour as red, green and blue bits of the source
    u32 spare;  // bits the destination always carries
    // Read only by palette sources, to build their entry table.
    const PixelFormat* srcFormat;
};

template <class S, class D, bool Trans>
inline u32 DedicatedPixel(u32 p, u32 key, u32 spare) {
    constexpr bool shift = WidensByShift<S::id, D::id, Trans>();
    // Each channel is extracted with the source layout's constant mask and shift and rescaled to
    // the destination width. Channels the destination lacks convert to 0.
    const u32 r = Conv<S::rBits, D::rBits, shift>((p & S::rMask) >> S::rShift);
    const u32 g = Conv<S::gBits, D::gBits, shift>((p & S::gMask) >> S::gShift);
    const u32 b = Conv<S::bBits, D::bBits, shift>((p & S::bMask) >> S::bShift);
    // spare sets the destination's uncovered bits. It is nonzero only for 2-byte and 4-byte
    // destinations.
    u32 out = r << D::rShift | g << D::gShift | b << D::bShift | spare;
    // A destination without alpha drops any source alpha.
    if constexpr (D::aBits != 0) {
        if constexpr (Trans) {
            // Here the comparison gives 1 for the transparent colour. Minus one then makes 0,
            // clearing alpha, and any other colour gets the full alpha mask.
            out |= D::aMask & (static_cast<u32>((p & (S::rMask | S::gMask | S::bMask)) == key) - 1u);
        } else if constexpr (S::aBits != 0) {
            out |= Conv<S::aBits, D::aBits, shift>((p & S::aMask) >> S::aShift) << D::aShift;
        } else {
            // A source without alpha gives full alpha.
            out |= D::aMask;
        }
    }
    return out;
}

// One row of a dedicated pair; the row's pointers are parameters so that the compiler may take them as apart.
template <class S, class D, bool Trans>
RAZOD_ROW_LOOP void DedicatedRow(u8* __restrict d, const u8* __restrict s, int w, u32 key, u32 spare) {
    // The per-width branches are resolved at compile time, so the loop body has no run-time
    // switch.
    for (int x = 0; x < w; ++x) {
        u32 p;
        if constexpr (S::bytes == 4) {
            std::memcpy(&p, s + x * 4, 4);
        } else if constexpr (S::bytes == 2) {
            u16 v;
            std::memcpy(&v, s + x * 2, 2);
            p = v;
        } else {
            // 3-byte pixels go through the byte-wise helpers, since no 3-byte word type exists.
            p = ReadValue(s + x * 3, 3);
        }
        const u32 out = DedicatedPixel<S, D, Trans>(p, key, spare);
        if constexpr (D::bytes == 4) {
            std::memcpy(d + x * 4, &out, 4);
        } else if constexpr (D::bytes == 2) {
            const u16 v = static_cast<u16>(out);
            std::memcpy(d + x * 2, &v, 2);
        } else {
            WriteValue(d + x * 3, 3, out);
        }
    }
}

// One lookup per pixel: table already holds each palette entry converted to the destination
// layout.
template <class D>
RAZOD_ROW_LOOP void PaletteRow(u8* __restrict d, const u8* __restrict s, int w, const u32* __restrict table) {
    for (int x = 0; x < w; ++x) {
        if constexpr (D::bytes == 4)
            std::memcpy(d + x * 4, &table[s[x]], 4);
        else
            WriteValue(d + x * D::bytes, D::bytes, table[s[x]]);
    }
}

template <class S, class D, bool Trans>
void DedicatedLoop(const LoopArgs& a) {
    // Rows that follow each other without a gap are done as one long row.
    int w = a.w, h = a.h;
    // Example: 16-bit to 32-bit with w 100, h 50, spitch 200 and dpitch 400 becomes one row of
    // 5000 pixels. A padded pitch keeps the rows apart.
    if (a.spitch == w * S::bytes && a.dpitch == w * D::bytes) {
        w *= h;
        h = 1;
    }
    if constexpr (S::bytes == 1) {
        // The 256 entries are converted once per call, transparency included, so the per-pixel
        // cost does not depend on the pair.
        u32 table[256];
        for (int i = 0; i < 256; ++i)
            table[i] = DedicatedPixel<S, D, Trans>(PaletteEntryValue(a.srcFormat->palette[i]), a.key, a.spare);
        for (int y = 0; y < h; ++y)
            PaletteRow<D>(a.dst + static_cast<std::ptrdiff_t>(y) * a.dpitch, a.src + static_cast<std::ptrdiff_t>(y) * a.spitch,
                          w, table);
    } else {
        for (int y = 0; y < h; ++y)
            DedicatedRow<S, D, Trans>(a.dst + static_cast<std::ptrdiff_t>(y) * a.dpitch,
                                      a.src + static_cast<std::ptrdiff_t>(y) * a.spitch, w, a.key, a.spare);
    }
}

using LoopFn = void (*)(const LoopArgs&);

// Chooses the instantiation with or without the transparent-colour test, so the test is never
// evaluated per pixel when it is off.
template <class S, class D>
LoopFn Pick(bool trans) {
    return trans ? &DedicatedLoop<S, D, true> : &DedicatedLoop<S, D, false>;
}

template <class S>
LoopFn ForDest(Layout d, bool trans) {
    // B8G8R8 and the palette layouts have no dedicated destination. A null result sends the pair
    // to the later steps.
    switch (d) {
        case Layout::R5G6B5: return Pick<S, LR5G6B5>(trans);
        case Layout::X1R5G5B5: return Pick<S, LX1R5G5B5>(trans);
        case Layout::A1R5G5B5: return Pick<S, LA1R5G5B5>(trans);
        case Layout::A4R4G4B4: return Pick<S, LA4R4G4B4>(trans);
        case Layout::R8G8B8: return Pick<S, LR8G8B8>(trans);
        case Layout::X8R8G8B8: return Pick<S, LX8R8G8B8>(trans);
        case Layout::A8R8G8B8: return Pick<S, LA8R8G8B8>(trans);
        case Layout::A8B8G8R8: return Pick<S, LA8B8G8R8>(trans);
        default: return nullptr;
    }
}

// Null when either side has no dedicated layout.
LoopFn FindDedicated(Layout s, Layout d, bool trans) {
    switch (s) {
        case Layout::R5G6B5: return ForDest<LR5G6B5>(d, trans);
        case Layout::X1R5G5B5: return ForDest<LX1R5G5B5>(d, trans);
        case Layout::A1R5G5B5: return ForDest<LA1R5G5B5>(d, trans);
        case Layout::A4R4G4B4: return ForDest<LA4R4G4B4>(d, trans);
        case Layout::R8G8B8: return ForDest<LR8G8B8>(d, trans);
        case Layout::B8G8R8: return ForDest<LB8G8R8>(d, trans);
        case Layout::X8R8G8B8: return ForDest<LX8R8G8B8>(d, trans);
        case Layout::A8R8G8B8: return ForDest<LA8R8G8B8>(d, trans);
        case Layout::A8B8G8R8: return ForDest<LA8B8G8R8>(d, trans);
        case Layout::Pal8: return ForDest<LPal8>(d, trans);
        case Layout::Pal8A: return ForDest<LPal8A>(d, trans);
        default: return nullptr;
    }
}

// Loops for sources of one or two 8-bit channels; false when the pair has none.
bool ByteChannelLoop(u8* dst, int dpitch, const PixelFormat& df, const u8* src, int spitch, const PixelFormat& sf,
                     int w, int h) {
    // Handles only sources of one or two unsigned 8-bit channels.
    if (!IsU8Channels(sf) || sf.channelCount > 2) return false;
    const bool dTwo = IsU8Channels(df) && df.channelCount == 2;
    // The 32-bit destination must carry green at 0xFF00, with red and blue at 0xFF0000 and 0xFF in
    // either order. The writes below put the same byte in both the red and the blue positions, so
    // either order gives the same result.
    const bool d32 = IsMaskFormat(df) && df.bytesPerPixel == 4 && df.greenMask == 0xFF00u &&
                     ((df.redMask == 0xFF0000u && df.blueMask == 0xFFu) || (df.redMask == 0xFFu && df.blueMask == 0xFF0000u));
    if (!dTwo && !d32) return false;
    for (int y = 0; y < h; ++y) {
        const u8* s = src + static_cast<std::ptrdiff_t>(y) * spitch;
        u8* d = dst + static_cast<std::ptrdiff_t>(y) * dpitch;
        for (int x = 0; x < w; ++x) {
            // A one-channel source gives the same byte for both c0 and c1.
            const u8 c0 = sf.channelCount == 1 ? s[x] : s[x * 2];
            const u8 c1 = sf.channelCount == 1 ? s[x] : s[x * 2 + 1];
            if (dTwo) {
                d[x * 2] = c0;
                d[x * 2 + 1] = c1;
            } else {
                // Byte 0 and byte 2 get c0, byte 1 and byte 3 get c1.
                d[x * 4] = c0;
                d[x * 4 + 1] = c1;
                d[x * 4 + 2] = c0;
                d[x * 4 + 3] = c1;
            }
        }
    }
    return true;
}

// ---- the general conversion ----

enum class Kind { Int, F32, F16, U16, U8 };

// Any non-channel format, palettes included, is read as one integer pixel.
Kind KindOf(const PixelFormat& f) {
    if (!IsChannelFormat(f)) return Kind::Int;
    if (f.isFloat) return f.channelBits == 16 ? Kind::F16 : Kind::F32;
    return f.channelBits == 16 ? Kind::U16 : Kind::U8;
}

// Reads up to four channels of a channel-format pixel: floats, or 16-bit values (8-bit channels as v x 257).
void ReadChannels(const u8* p, const PixelFormat& f, Kind k, float* fl, u32* iv) {
    // Channels the format lacks stay at full value, so a three-channel source reads with opaque
    // alpha.
    for (int c = 0; c < 4; ++c) {
        fl[c] = 1.0f;
        iv[c] = 65535;
    }
    for (int c = 0; c < f.channelCount && c < 4; ++c) {
        switch (k) {
            case Kind::F32: std::memcpy(&fl[c], p + c * 4, 4); break;
            case Kind::F16: {
                u16 h;
                std::memcpy(&h, p + c * 2, 2);
                fl[c] = HalfToFloat(h);
                break;
            }
            case Kind::U16: {
                u16 v;
                std::memcpy(&v, p + c * 2, 2);
                iv[c] = v;
                break;
            }
            // x 257 maps 255 to 65535 exactly. 128 becomes 32896.
            case Kind::U8: iv[c] = p[c] * 257u; break;
            default: break;
        }
    }
}

// Truncates, so 0.5 becomes 127. NaN fails both comparisons and becomes 0.
u32 FloatToByte(float v) { return v > 1.0f ? 255u : v > 0.0f ? static_cast<u32>(v * 255.0f) : 0u; }
u32 FloatToU16(float v) { return v > 1.0f ? 65535u : v > 0.0f ? static_cast<u32>(v * 65535.0f) : 0u; }

// A channel's place in an integer pixel. An all-zero plan means the channel is absent.
struct ChannelPlan {
    u32 mask;
    int shift;
    int bits;
};

// A channel whose shift lies outside the pixel word (a format read from a damaged file) is treated as absent.
ChannelPlan PlanOf(u32 mask, int shift, int bits) {
    // Clearing the mask as well as the bits makes every later extraction of this channel give 0.
    if (shift < 0 || shift > 31) return {0, 0, 0};
    return {mask, shift, bits};
}

}  // namespace

// Converts pixel by pixel through widened intermediates. Integer pixels are rescaled channel by
// channel with ConvBits. Channel-format pixels go through floats or 16-bit values. It writes
// exactly w x h pixels and always returns 0.
int ConvertPixelFormatGeneral(void* destPixels, int destPitch, const PixelFormat& dest, const void* srcPixels,
                              int srcPitch, const PixelFormat& srcIn, const void* alphaPixels, int alphaPitch,
                              const PixelFormat& alpha, int destX, int destY, const int* srcRect, int transFlag,
                              u32 transColor, int noColorFlag, int redToAlphaFlag) {
    const int w = srcRect[2] - srcRect[0], h = srcRect[3] - srcRect[1];
    const Kind sk = KindOf(srcIn), dk = KindOf(dest);
    // Transparency and the alpha image apply only between two integer formats, so both are
    // switched off when either side has channels.
    if (sk != Kind::Int || dk != Kind::Int) {
        transFlag = 0;
        alphaPixels = nullptr;
    }
    PixelFormat argb;
    SetPixelFormatARGB8(&argb);
    // Channel sources headed for an integer destination pass through A8R8G8B8.
    const PixelFormat& src = (sk != Kind::Int && dk == Kind::Int) ? argb : srcIn;
    // srcIn, not src, is tested because the substituted A8R8G8B8 record is never a palette.
    const bool srcPalette = sk == Kind::Int && IsPalette(srcIn);
    // The byte width comes from srcIn because the bytes read are always the real source's.
    const int sBytes = srcIn.bytesPerPixel, dBytes = dest.bytesPerPixel;

    const ChannelPlan sc[4] = {PlanOf(src.redMask, src.redShift, src.redBitCount),
                               PlanOf(src.greenMask, src.greenShift, src.greenBitCount),
                               PlanOf(src.blueMask, src.blueShift, src.blueBitCount),
                               PlanOf(src.alphaMask, src.alphaShift, src.alphaBitCount)};
    const ChannelPlan dc[4] = {PlanOf(dest.redMask, dest.redShift, dest.redBitCount),
                               PlanOf(dest.greenMask, dest.greenShift, dest.greenBitCount),
                               PlanOf(dest.blueMask, dest.blueShift, dest.blueBitCount),
                               PlanOf(dest.alphaMask, dest.alphaShift, dest.alphaBitCount)};
    // The key is built from src, so a channel source would be matched in its A8R8G8B8 form. That
    // case never reaches here with transFlag set.
    const u32 key = transFlag ? TransparentKey(src, transColor) : 0;
    const u32 srcRgb = RgbMask(src);
    const u32 dAlphaMax = BitMax(dest.alphaBitCount);
    const u32 spare = (dBytes == 2 || dBytes == 4) ? dest.spareMask : 0;
    // A palette alpha image supplies the red of its entries; any other alpha image supplies its
    // red channel.
    const bool alphaPalette = alphaPixels != nullptr && IsPalette(alpha);

    for (int y = 0; y < h; ++y) {
        const u8* s = static_cast<const u8*>(srcPixels) + static_cast<std::ptrdiff_t>(srcRect[1] + y) * srcPitch +
                      static_cast<std::ptrdiff_t>(srcRect[0]) * sBytes;
        u8* d = static_cast<u8*>(destPixels) + static_cast<std::ptrdiff_t>(destY + y) * destPitch +
                static_cast<std::ptrdiff_t>(destX) * dBytes;
        const u8* ap = alphaPixels == nullptr
                           ? nullptr
                           : static_cast<const u8*>(alphaPixels) + static_cast<std::ptrdiff_t>(srcRect[1] + y) * alphaPitch +
                                 static_cast<std::ptrdiff_t>(srcRect[0]) * alpha.bytesPerPixel;
        // s and d advance by whole pixels, while ap is indexed by x.
        for (int x = 0; x < w; ++x, s += sBytes, d += dBytes) {
            u32 p = 0;
            float fl[4];
            u32 iv[4];
            if (sk == Kind::Int) {
                p = ReadValue(s, sBytes);
                // A palette pixel becomes its entry value, which the palette format's masks then
                // describe.
                if (srcPalette) p = PaletteEntryValue(srcIn.palette[p & 0xFF]);
            } else {
                ReadChannels(s, srcIn, sk, fl, iv);
                if (dk == Kind::Int) {
                    u32 c[4];
                    for (int i = 0; i < 4; ++i)
                        c[i] = (sk == Kind::U16 || sk == Kind::U8) ? iv[i] >> 8 : FloatToByte(fl[i]);
                    // A channel source headed for an integer destination is packed as A8R8G8B8,
                    // matching src, so the integer path below reads it like any mask pixel.
                    p = c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
                }
            }

            if (dk == Kind::Int) {
                u32 ch[4];
                // Colour channels are rescaled to the destination widths. A channel the
                // destination lacks becomes 0 and is skipped when written.
                for (int i = 0; i < 3; ++i) ch[i] = ConvBits((p & sc[i].mask) >> sc[i].shift, sc[i].bits, dc[i].bits);
                u32 out = 0;
                if (dest.alphaBitCount != 0) {
                    // Alpha comes from the first rule that applies: raw red, transparent colour,
                    // alpha image, source alpha, then full.
                    if (redToAlphaFlag) {
                        // The red value is used without rescaling. Example: 5-bit red 31 becomes
                        // alpha 31 in an 8-bit alpha channel.
                        ch[3] = (p & sc[0].mask) >> sc[0].shift;
                    } else if (transFlag) {
                        ch[3] = (p & srcRgb) == key ? 0 : dAlphaMax;
                    } else if (ap != nullptr) {
                        u32 ared;
                        int abits;
                        if (alphaPalette) {
                            ared = alpha.palette[ap[x]].red;
                            abits = 8;
                        } else {
                            const u32 av = ReadValue(ap + static_cast<std::ptrdiff_t>(x) * alpha.bytesPerPixel, alpha.bytesPerPixel);
                            ared = (av & alpha.redMask) >> alpha.redShift;
                            abits = alpha.redBitCount;
                        }
                        ch[3] = ConvBits(ared, abits, dest.alphaBitCount);
                    } else if (sc[3].bits != 0) {
                        ch[3] = ConvBits((p & sc[3].mask) >> sc[3].shift, sc[3].bits, dest.alphaBitCount);
                    } else {
                        ch[3] = dAlphaMax;
                    }
                    // Masking keeps an alpha wider than its field from spilling into the colour
                    // bits.
                    out |= (ch[3] << dc[3].shift) & dc[3].mask;
                }
                // The colour is cleared only after alpha is taken, so red-to-alpha still sees the
                // real red.
                if (noColorFlag) ch[0] = ch[1] = ch[2] = 0;
                for (int i = 0; i < 3; ++i) out |= dc[i].bits ? ch[i] << dc[i].shift : 0;
                // spare is ORed in last, so the uncovered bits are always set, whatever the source
                // held.
                WriteValue(d, dBytes, out | spare);
                continue;
            }

            // Channel destinations.
            float of[4];
            u32 ov[4];
            if (sk == Kind::Int) {
                for (int i = 0; i < 4; ++i) {
                    const u32 m = sc[i].mask;
                    // A channel the source lacks reads as full, matching ReadChannels.
                    if (m == 0) {
                        of[i] = 1.0f;
                        ov[i] = 65535;
                    } else {
                        // Example: a 5-bit value 16 gives 16 / 31 = 0.516 as a float and 16 x
                        // 65535 / 31 = 33824 as a 16-bit value.
                        const u32 v = (p & m) >> sc[i].shift, max = m >> sc[i].shift;
                        of[i] = static_cast<float>(v) / static_cast<float>(max);
                        ov[i] = static_cast<u32>(static_cast<unsigned long long>(v) * 65535u / max);
                    }
                }
            } else if (sk == Kind::U16 || sk == Kind::U8) {
                // Integer channels are already 16-bit here, because 8-bit ones were widened by x
                // 257.
                for (int i = 0; i < 4; ++i) {
                    of[i] = static_cast<float>(iv[i]) / 65535.0f;
                    ov[i] = iv[i];
                }
            } else {
                for (int i = 0; i < 4; ++i) {
                    of[i] = fl[i];
                    // Floats are clamped to 0..1 before they become 16-bit values.
                    ov[i] = FloatToU16(fl[i]);
                }
            }
            if (noColorFlag) {
                of[0] = of[1] = of[2] = 0.0f;
                ov[0] = ov[1] = ov[2] = 0;
            }
            // Only the destination's channel count is written, so extra source channels are
            // dropped.
            for (int c = 0; c < dest.channelCount && c < 4; ++c) {
                switch (dk) {
                    case Kind::F32: std::memcpy(d + c * 4, &of[c], 4); break;
                    case Kind::F16: {
                        const u16 hv = static_cast<u16>(FloatToHalf(of[c]));
                        std::memcpy(d + c * 2, &hv, 2);
                        break;
                    }
                    case Kind::U16: {
                        const u16 v = static_cast<u16>(ov[c]);
                        std::memcpy(d + c * 2, &v, 2);
                        break;
                    }
                    // 8-bit destinations keep the top byte of the 16-bit value. 65535 becomes 255
                    // and 33824 becomes 132.
                    case Kind::U8: d[c] = static_cast<u8>(ov[c] >> 8); break;
                    default: break;
                }
            }
        }
    }
    return 0;
}

int ConvertPixelFormatBlt(void* destPixels, int destPitch, const PixelFormat* destFormat, const void* srcPixels,
                          int srcPitch, const PixelFormat* srcFormat, const void* alphaPixels, int alphaPitch,
                          const PixelFormat* alphaFormat, int destX, int destY, const int* srcRect, int, int transFlag,
                          u32 transColor, int, int noColorFlag, int redToAlphaFlag, int, int paletteRemapFlag) {
    const int w = srcRect[2] - srcRect[0], h = srcRect[3] - srcRect[1];
    if (w == 0 || h == 0) return -1;
    // A reversed rectangle names no pixels either; walking it would run off the images.
    if (w < 0 || h < 0) return -1;

    // The three records are copied to locals. A missing alpha record becomes all zero, which is
    // not a palette and has no red bits.
    const PixelFormat dst = *destFormat;
    const PixelFormat src = *srcFormat;
    PixelFormat alpha;
    if (alphaFormat != nullptr)
        alpha = *alphaFormat;
    else
        std::memset(&alpha, 0, sizeof alpha);

    // Block data is decoded by the callers first; 4-bit sources have no reader here.
    if (dst.compression != 0 || src.compression != 0 || (src.bitsPerPixel == 4 && !IsChannelFormat(src)))
        return -1;

    // An alpha image is used only when the destination has alpha and the source has none to give.
    const bool useAlphaImage = HasAlpha(dst) && alphaPixels != nullptr && !HasAlpha(src);
    if (!useAlphaImage) alphaPixels = nullptr;
    // The transparent colour is kept only in the same case, and only when red-to-alpha is off.
    // Otherwise the flag is cleared for all later steps.
    if (!(HasAlpha(dst) && alphaPixels == nullptr && !HasAlpha(src) && !redToAlphaFlag)) transFlag = 0;
    // Any option rules out the plain copies in steps 1, 6 and 9.
    const bool anyOption = transFlag || alphaPixels != nullptr || noColorFlag || redToAlphaFlag;

    auto* d = static_cast<u8*>(destPixels);
    const auto* s = static_cast<const u8*>(srcPixels);
    // Offsets are computed in ptrdiff_t. dRow and sRow point at the first pixel of each rectangle.
    u8* dRow = d + static_cast<std::ptrdiff_t>(destY) * destPitch + static_cast<std::ptrdiff_t>(destX) * dst.bytesPerPixel;
    const u8* sRow = s + static_cast<std::ptrdiff_t>(srcRect[1]) * srcPitch + static_cast<std::ptrdiff_t>(srcRect[0]) * src.bytesPerPixel;

    // 1. 16-bit integer channels.
    if (IsU16Channels(dst) || IsU16Channels(src)) {
        // An identical channel layout with no option is a straight row copy. Any other pair that
        // has a 16-bit integer side goes to the general conversion.
        if (dst.isFloat == src.isFloat && dst.channelBits == src.channelBits && dst.channelCount == src.channelCount &&
            dst.bytesPerPixel == src.bytesPerPixel && !anyOption) {
            CopyRows(dRow, destPitch, sRow, srcPitch, w * src.bytesPerPixel, h);
            return 0;
        }
        return ConvertPixelFormatGeneral(destPixels, destPitch, dst, srcPixels, srcPitch, src, alphaPixels, alphaPitch,
                                         alpha, destX, destY, srcRect, transFlag, transColor, noColorFlag, redToAlphaFlag);
    }

    // 2. 4-bit destinations: two source bytes to one destination byte.
    if (!IsChannelFormat(dst) && dst.bitsPerPixel == 4) {
        // The destination column must be even because two pixels share a byte.
        if (IsFloatChannels(src) || !Is8Bit(src) || (destX & 1) != 0) return -1;
        for (int y = 0; y < h; ++y) {
            const u8* sp = sRow + static_cast<std::ptrdiff_t>(y) * srcPitch;
            u8* dp = d + destX / 2 + static_cast<std::ptrdiff_t>(destY + y) * destPitch;
            int x = 0;
            // The left pixel of each pair goes in the low nibble and the right one in the high
            // nibble. Example: w 5 writes three bytes.
            for (; x + 1 < w; x += 2) *dp++ = static_cast<u8>(sp[x] | sp[x + 1] << 4);
            // An odd last pixel writes its whole byte, so the high nibble is not kept.
            if (x < w) *dp = sp[x];
        }
        return 0;
    }

    // 3. Palette remap by colour.
    if (paletteRemapFlag && IsPalette(dst) && IsPalette(src) &&
        MemoryCompare(dst.palette, src.palette, static_cast<int>(sizeof dst.palette)) != 0) {
        // Each source index maps to the index PackPixelColor gives for its entry's colour in the
        // destination format. The map is built once for all 256 indices.
        u8 map[256];
        for (int i = 0; i < 256; ++i) {
            const PaletteColor& e = src.palette[i];
            map[i] = static_cast<u8>(PackPixelColor(&dst, e.red, e.green, e.blue, 0));
        }
        for (int y = 0; y < h; ++y) {
            const u8* sp = sRow + static_cast<std::ptrdiff_t>(y) * srcPitch;
            u8* dp = dRow + static_cast<std::ptrdiff_t>(y) * destPitch;
            for (int x = 0; x < w; ++x) dp[x] = map[sp[x]];
        }
        return 0;
    }

    // 4. Onto an 8-bit destination from a wider source: nearest colour.
    if (Is8Bit(dst) && !Is8Bit(src) && !redToAlphaFlag) {
        if (!IsMaskFormat(src) || src.bytesPerPixel < 2 || src.bytesPerPixel > 4) return 0;
        for (int y = 0; y < h; ++y) {
            const u8* sp = sRow + static_cast<std::ptrdiff_t>(y) * srcPitch;
            u8* dp = dRow + static_cast<std::ptrdiff_t>(y) * destPitch;
            for (int x = 0; x < w; ++x) {
                int r = 0, g = 0, b = 0, a = 0;
                // Each pixel is unpacked to 8-bit channels and repacked in the destination format.
                UnpackPixelColor(&src, ReadValue(sp + x * src.bytesPerPixel, src.bytesPerPixel), &r, &g, &b, &a);
                dp[x] = static_cast<u8>(PackPixelColor(&dst, r, g, b, a));
            }
        }
        return 0;
    }

    // 5. Byte for byte between 8-bit formats; the highest byte copied is the result.
    if (Is8Bit(dst) && Is8Bit(src) && !noColorFlag && !redToAlphaFlag) {
        // The returned maximum is 0 both for an all-zero copy and for success, so a caller cannot
        // tell the two apart.
        int max = 0;
        for (int y = 0; y < h; ++y) {
            const u8* sp = sRow + static_cast<std::ptrdiff_t>(y) * srcPitch;
            u8* dp = dRow + static_cast<std::ptrdiff_t>(y) * destPitch;
            for (int x = 0; x < w; ++x) {
                dp[x] = sp[x];
                if (sp[x] > max) max = sp[x];
            }
        }
        return max;
    }

    // 6. Identical mask formats.
    if (IsMaskFormat(dst) && IsMaskFormat(src) && dst.bitsPerPixel == src.bitsPerPixel && dst.redMask == src.redMask &&
        dst.greenMask == src.greenMask && dst.blueMask == src.blueMask && dst.alphaMask == src.alphaMask && !anyOption) {
        CopyRows(dRow, destPitch, sRow, srcPitch, w * src.bytesPerPixel, h);
        return 0;
    }

    // 7. Transparent colour onto the same layout: only the alpha bits change.
    if (transFlag && !noColorFlag && !redToAlphaFlag && IsMaskFormat(dst) && IsMaskFormat(src) &&
        dst.bitsPerPixel == src.bitsPerPixel &&
        (src.bitsPerPixel == 8 || src.bitsPerPixel == 16 || src.bitsPerPixel == 24 || src.bitsPerPixel == 32) &&
        dst.redMask == src.redMask && dst.greenMask == src.greenMask && dst.blueMask == src.blueMask) {
        const u32 rgb = RgbMask(dst);
        // The key is packed in the destination format, which is the source's colour layout here,
        // and masked to its colour bits.
        const u32 key = PackPixelColor(&dst, static_cast<int>((transColor >> 16) & 0xFF),
                                       static_cast<int>((transColor >> 8) & 0xFF), static_cast<int>(transColor & 0xFF), 255) &
                        rgb;
        const u32 am = dst.alphaMask;
        const int bytes = src.bytesPerPixel;
        // Contiguous 32-bit rows go through the row loop once as a single run of w x h pixels.
        if (bytes == 4 && srcPitch == w * 4 && destPitch == w * 4) {
            TransparentRow32(dRow, sRow, w * h, rgb, key, am);
            return 0;
        }
        for (int y = 0; y < h; ++y) {
            const u8* sp = sRow + static_cast<std::ptrdiff_t>(y) * srcPitch;
            u8* dp = dRow + static_cast<std::ptrdiff_t>(y) * destPitch;
            if (bytes == 4) {
                TransparentRow32(dp, sp, w, rgb, key, am);
            } else {
                for (int x = 0; x < w; ++x) {
                    const u32 p = ReadValue(sp + x * bytes, bytes);
                    // Unlike the 32-bit row, this path leaves the spare bits as they were in the
                    // source and only clears or sets alpha.
                    WriteValue(dp + x * bytes, bytes, (p & rgb) == key ? (p & ~am) : (p | am));
                }
            }
        }
        return 0;
    }

    // 8. Dedicated loops for the common layouts.
    if (alphaPixels == nullptr && !noColorFlag && !redToAlphaFlag) {
        // Steps 8 and 9 run only when no earlier case applied, so the dedicated loops never see
        // palette-to-palette or 8-bit destination pairs.
        if (LoopFn fn = FindDedicated(Classify(src), Classify(dst), transFlag != 0)) {
            LoopArgs a{dRow, destPitch, sRow, srcPitch, w, h, 0, 0, &src};
            a.key = transFlag ? TransparentKey(src, transColor) : 0;
            // Spare bits are set only for 2-byte and 4-byte destinations, matching the general
            // conversion.
            a.spare = (dst.bytesPerPixel == 2 || dst.bytesPerPixel == 4) ? dst.spareMask : 0;
            fn(a);
            return 0;
        }
        // Pairs without a dedicated loop may still use the byte-channel loop.
        if (ByteChannelLoop(dRow, destPitch, dst, sRow, srcPitch, src, w, h)) return 0;
    }

    // 9. Float and half copies, then the general conversion.
    if (IsFloatChannels(dst) && IsFloatChannels(src) && dst.channelBits == src.channelBits &&
        dst.channelCount == src.channelCount && dst.bytesPerPixel == src.bytesPerPixel && !anyOption) {
        CopyRows(dRow, destPitch, sRow, srcPitch, w * src.bytesPerPixel, h);
        return 0;
    }
    return ConvertPixelFormatGeneral(destPixels, destPitch, dst, srcPixels, srcPitch, src, alphaPixels, alphaPitch, alpha,
                                     destX, destY, srcRect, transFlag, transColor, noColorFlag, redToAlphaFlag);
}

int BltBaseImageRect(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE* source,
                     BASEIMAGE* dest) {
    // Decoding replaces the image's pixels and format in place and releases the compressed data.
    // Both images can therefore change even when nothing is copied.
    if (source->format.compression != 0 && DecodeCompressedBaseImage(source, 1) != 0) return -1;
    if (dest->format.compression != 0 && DecodeCompressedBaseImage(dest, 1) != 0) return -1;
    // Clipping runs in 64 bits, so large offsets cannot overflow int.
    long long sx = srcX, sy = srcY, dx = destX, dy = destY, w = width, h = height;
    // Example: srcX -3, destX 10 and width 20 become sx 0, dx 13 and w 17. The dest and source
    // edges then shorten w further.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    if (dx + w > dest->width) w = dest->width - dx;
    if (sx + w > source->width) w = source->width - sx;
    if (dy + h > dest->height) h = dest->height - dy;
    if (sy + h > source->height) h = source->height - sy;
    // A rectangle clipped away entirely is not an error.
    if (w <= 0 || h <= 0) return 0;
    const int rect[4] = {static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sx + w), static_cast<int>(sy + h)};
    // The result of the conversion is not passed on, and palette remapping is always requested.
    ConvertPixelFormatBlt(dest->pixels, dest->pitch, &dest->format, source->pixels, source->pitch, &source->format,
                          nullptr, 0, nullptr, static_cast<int>(dx), static_cast<int>(dy), rect, 0, 0, 0, 0, 0, 0, 0, 1);
    return 0;
}

// Copies the whole source with its top-left corner at (destX, destY); the clipping is
// BltBaseImageRect's.
int BltWholeBaseImage(int destX, int destY, BASEIMAGE* source, BASEIMAGE* dest) {
    return BltBaseImageRect(0, 0, source->width, source->height, destX, destY, source, dest);
}

float HalfToFloat(std::uint16_t half) {
    // Only positive zero is special-cased, so 0x8000 goes through the general rebias.
    if (half == 0) return 0.0f;
    const u32 sign = static_cast<u32>(half & 0x8000u) << 16;
    // The exponent field is rebiased from 15 to 127 by adding 112. Example: 0x3C00 has field 15,
    // which becomes 127 with mantissa 0, giving 1.0f.
    const u32 exponent = ((static_cast<u32>(half) >> 10) & 0x1Fu) + 112u;
    // The ten mantissa bits move to the top of the float's 23.
    const u32 mantissa = static_cast<u32>(half & 0x3FFu) << 13;
    return std::bit_cast<float>(sign | exponent << 23 | mantissa);
}

int FloatToHalf(float value) {
    const u32 bits = std::bit_cast<u32>(value);
    // Only positive zero is caught here. Negative zero has exponent field 0 and becomes 0 through
    // the next test.
    if (bits == 0) return 0;
    int exponent = static_cast<int>((bits >> 23) & 0xFFu) - 112;
    // Floats below the smallest normal half, those with an exponent field under 112, become
    // positive zero.
    if (exponent < 0) return 0;
    // A larger exponent is capped at the highest field value. The mantissa is still taken from the
    // float.
    if (exponent > 31) exponent = 31;
    // The mantissa is truncated to its top ten bits. Example: 1.0f, which is 0x3F800000, gives
    // exponent 15 and 0x3C00, and 0.5f gives 0x3800.
    return static_cast<int>(((bits >> 16) & 0x8000u) | static_cast<u32>(exponent) << 10 | ((bits >> 13) & 0x3FFu));
}

}  // namespace RaZod
