// Tests of the pixel converter: rule cases, the dedicated loops against the general conversion, blits and half floats.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxBaseImageInternal.h"
#include "tests/library/baseimage/BaseImageTestSupport.h"

using namespace RaZod;
using BaseImageTestSupport::ConvertOne;
using BaseImageTestSupport::Layout;
using BaseImageTestSupport::Load;
using BaseImageTestSupport::Store;

namespace {

TEST(Convert, OnePixelCases) {
    // src and dst are Layout names; value is stored little-endian in the source layout's width and
    // the result read back the same way by ConvertOne.
    struct Case {
        const char* src;
        std::uint32_t value;
        const char* dst;
        int trans;
        std::uint32_t transColor;
        std::uint32_t expected;
    };
    // Worked rows: 0x8410 has red 16, green 32 and blue 16, which scale to 131, 129 and 131,
    // giving 0xFF838183. 0x80FF8040 narrows by dropping low bits: red 31 << 11, green 32 << 5 and
    // blue 8 give 0xFC08. In X1R5G5B5 the same colour gives 0x7E08 plus the spare bit. With the
    // transparency flag only RGB is compared, so 0x12FF00FF still matches and its top byte is
    // dropped, while 0x00FF00FE misses and becomes opaque. The source's spare bit 0x8000 does not
    // stop a match.
    const Case cases[] = {
        {"R5G6B5", 0xFFFF, "X8R8G8B8", 0, 0, 0xFFF8FCF8},         // dedicated: shifted
        {"R5G6B5", 0xFFFF, "A8R8G8B8", 0, 0, 0xFFFFFFFF},         // general: scaled
        {"R5G6B5", 0xFFFF, "A8R8G8B8", 1, 0x000000, 0xFFF8FCF8},  // with the flag: shifted
        {"R5G6B5", 0x0000, "A8R8G8B8", 1, 0x000000, 0x00000000},
        {"A4R4G4B4", 0xFFFF, "A8R8G8B8", 0, 0, 0xFFFFFFFF},
        {"R5G6B5", 0x8410, "A8R8G8B8", 0, 0, 0xFF838183},
        {"R5G6B5", 0xF800, "R8G8B8", 0, 0, 0xF80000},
        {"R5G6B5", 0xFFFF, "A8B8G8R8", 0, 0, 0xFFF8FCF8},
        {"A8R8G8B8", 0x80FF8040, "R5G6B5", 0, 0, 0xFC08},
        {"A8R8G8B8", 0x80FF8040, "X1R5G5B5", 0, 0, 0xFE08},  // spare bit set
        {"A8R8G8B8", 0x80FF8040, "A4R4G4B4", 0, 0, 0x8F84},
        {"X8R8G8B8", 0x00123456, "A8R8G8B8", 0, 0, 0xFF123456},
        {"X8R8G8B8", 0x00FF00FF, "A8R8G8B8", 1, 0xFF00FF, 0x00FF00FF},
        {"X8R8G8B8", 0x12FF00FF, "A8R8G8B8", 1, 0xFF00FF, 0x12FF00FF & 0x00FFFFFF},
        {"X8R8G8B8", 0x00FF00FE, "A8R8G8B8", 1, 0xFF00FF, 0xFFFF00FE},
        {"X1R5G5B5", 0x0020, "R5G6B5", 0, 0, 0x0060},   // green 1 -> 3: shifted, low bit repeated
        {"X1R5G5B5", 0x7FFF, "A8R8G8B8", 0, 0, 0xFFF8F8F8},
        {"A1R5G5B5", 0x7FFF, "A8R8G8B8", 0, 0, 0x00FFFFFF},  // scaled, alpha 0
        {"A1R5G5B5", 0xFFFF, "A8B8G8R8", 0, 0, 0xFFF8F8F8},
        {"X1R5G5B5", 0x7C00, "A1R5G5B5", 1, 0xFF0000, 0x7C00},  // same layout, transparent
        {"X1R5G5B5", 0xFC00, "A1R5G5B5", 1, 0xFF0000, 0x7C00},
        {"X1R5G5B5", 0x001F, "A1R5G5B5", 1, 0xFF0000, 0x801F},
        {"R8G8B8", 0x102030, "B8G8R8", 0, 0, 0x302010},
        {"A8R8G8B8", 0x80FF8040, "X8R8G8B8", 1, 0xFF8040, 0xFFFF8040},  // source alpha: flag cleared
    };
    // The trace names the pair and whether the transparency flag is on.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst + (c.trans ? " transparent" : ""));
        EXPECT_EQ(ConvertOne(Layout(c.src), c.value, Layout(c.dst), c.trans, c.transColor), c.expected);
    }
}

TEST(Convert, FloatAndHalf) {
    PixelFormat f32, argb = Layout("A8R8G8B8"), half1;
    // Four 32-bit float channels, stored red, green, blue, alpha.
    SetupPixelFormat(&f32, 0, 0, 0, 0, 0, 4, 32, 1);
    SetupPixelFormat(&half1, 0, 0, 0, 0, 0, 1, 16, 1);
    const float src[4] = {1.5f, 0.5f, -1.0f, 0.25f};
    std::uint32_t out = 0;
    const int rect[4] = {0, 0, 1, 1};
    EXPECT_EQ(ConvertPixelFormatBlt(&out, 4, &argb, src, 16, &f32, nullptr, 0, nullptr, 0, 0, rect, 0, 0, 0, 0, 0, 0, 0, 0),
              0);
    // Floats are clamped and truncated: red 1.5 gives FF, green 0.5 gives 127 (0x7F), blue -1
    // gives 0 and alpha 0.25 gives 63 (0x3F).
    EXPECT_EQ(out, 0x3FFF7F00u);

    std::uint16_t halves[2] = {0xAAAA, 0xAAAA};
    const std::uint32_t white = 0xFFFFFFFF;
    ConvertPixelFormatBlt(halves, 4, &half1, &white, 4, &argb, nullptr, 0, nullptr, 0, 0, rect, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(halves[0], 0x3C00);
    // A one-channel half layout writes 2 bytes per pixel, so one pixel touches only the first
    // half.
    EXPECT_EQ(halves[1], 0xAAAA);  // one channel only

    // Integer source to floats: a missing channel is 1.0.
    float back[4] = {};
    const std::uint32_t grey = 0x00336699;
    PixelFormat xrgb = Layout("X8R8G8B8");
    ConvertPixelFormatBlt(back, 16, &f32, &grey, 4, &xrgb, nullptr, 0, nullptr, 0, 0, rect, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(back[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(back[3], 1.0f);

    struct HalfCase {
        float value;
        int half;
    };
    // 65536 overflows to infinity; 1e-6, which lies below the normal half range, is expected to
    // give 0; -0.0 is expected to give plain 0; 1 + 2^-10 is exact as 0x3C01, and the halfway
    // value 1 + 2^-11 is not rounded up.
    const HalfCase halfCases[] = {{1.0f, 0x3C00}, {65536.0f, 0x7C00}, {0.000001f, 0}, {-0.0f, 0}, {-2.0f, 0xC000},
                                  {1.0009765625f, 0x3C01}, {1.00048828125f, 0x3C00}};
    for (const HalfCase& c : halfCases) EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
    EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(HalfToFloat(0), 0.0f);
    EXPECT_EQ(HalfToFloat(0xC000), -2.0f);
    EXPECT_LT(HalfToFloat(0x8000), 0.0f);
}

TEST(Convert, RefusalsAndEightBitRules) {
    PixelFormat p8 = Layout("P8"), argb = Layout("A8R8G8B8"), nib;
    std::memset(&nib, 0, sizeof nib);
    // A 4-bit destination with no masks or channels.
    nib.bitsPerPixel = 4;
    std::uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8}, dst[8] = {};
    const int rect[4] = {0, 0, 3, 1};
    // A palette source onto 4 bits is refused with 1 in this argument, and any wider source is
    // refused outright. Neither writes a byte.
    EXPECT_EQ(ConvertPixelFormatBlt(dst, 8, &nib, src, 8, &p8, nullptr, 0, nullptr, 1, 0, rect, 0, 0, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(ConvertPixelFormatBlt(dst, 8, &nib, src, 8, &argb, nullptr, 0, nullptr, 0, 0, rect, 0, 0, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(dst[0], 0);
    // With 2 the indices are packed two per byte, the earlier pixel in the low nibble: 1 and 2
    // give 0x21, and 3 starts the next byte.
    EXPECT_EQ(ConvertPixelFormatBlt(dst, 8, &nib, src, 8, &p8, nullptr, 0, nullptr, 2, 0, rect, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(dst[1], 0x21);
    EXPECT_EQ(dst[2], 0x03);

    const int empty[4] = {2, 0, 2, 1};
    std::memset(dst, 0, sizeof dst);
    // A rectangle with equal left and right is refused and writes nothing.
    EXPECT_EQ(ConvertPixelFormatBlt(dst, 8, &argb, src, 8, &argb, nullptr, 0, nullptr, 0, 0, empty, 0, 0, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(dst[0], 0);

    // Identical palettes: a byte copy that returns the highest index.
    std::uint8_t idx[4] = {9, 40, 7, 200}, out[4] = {};
    const int four[4] = {0, 0, 3, 1};
    // The rect's right end is exclusive, so indices 9, 40 and 7 are copied and 200 is not. The
    // result is the highest copied index.
    EXPECT_EQ(ConvertPixelFormatBlt(out, 4, &p8, idx, 4, &p8, nullptr, 0, nullptr, 0, 0, four, 0, 0, 0, 0, 0, 0, 0, 1), 40);
    EXPECT_EQ(out[1], 40);
    EXPECT_EQ(out[3], 0);

    // Different palettes with the remap flag: nearest colour of the destination palette.
    PixelFormat grey;
    SetPixelFormatGray8(&grey);
    PixelFormat pal = Layout("P8");
    pal.palette[5] = PaletteColor{100, 100, 100, 0};
    idx[0] = 5;
    // Entry 5 is grey 100, and the grey palette's entry 100 is that colour, so the index becomes
    // 100.
    EXPECT_EQ(ConvertPixelFormatBlt(out, 4, &grey, idx, 4, &pal, nullptr, 0, nullptr, 0, 0, four, 0, 0, 0, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(out[0], 100);

    // Wider source onto a palette: nearest entry.
    const std::uint32_t px = 0xFF646464;
    const int one[4] = {0, 0, 1, 1};
    // 0x64 is 100, so the grey entry 100 matches exactly.
    EXPECT_EQ(ConvertPixelFormatBlt(out, 4, &grey, &px, 4, &argb, nullptr, 0, nullptr, 0, 0, one, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(out[0], 100);
}

TEST(Convert, OptionsAndByteChannels) {
    PixelFormat argb = Layout("A8R8G8B8"), xrgb = Layout("X8R8G8B8"), p8 = Layout("P8");
    const int one[4] = {0, 0, 1, 1};
    const std::uint32_t src = 0x00804020;
    std::uint32_t out = 0;
    // Alpha from the red of a separate alpha image.
    const std::uint32_t alphaPixel = 0x00770000;
    // The red byte 0x77 of the separate alpha image becomes the alpha.
    ConvertPixelFormatBlt(&out, 4, &argb, &src, 4, &xrgb, &alphaPixel, 4, &xrgb, 0, 0, one, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(out, 0x77804020u);
    // Red to alpha, and no colour.
    ConvertPixelFormatBlt(&out, 4, &argb, &src, 4, &xrgb, nullptr, 0, nullptr, 0, 0, one, 0, 0, 0, 0, 0, 1, 0, 0);
    // With this option the source red 0x80 becomes the alpha.
    EXPECT_EQ(out, 0x80804020u);
    ConvertPixelFormatBlt(&out, 4, &argb, &src, 4, &xrgb, nullptr, 0, nullptr, 0, 0, one, 0, 0, 0, 0, 1, 0, 0, 0);
    // With this option the colour bytes are zeroed and the opaque alpha is kept.
    EXPECT_EQ(out, 0xFF000000u);
    // A palette source with the transparent colour: any entry of that colour is transparent.
    p8.palette[0] = PaletteColor{0xFF, 0, 0xFF, 0};
    p8.palette[9] = PaletteColor{0xFF, 0, 0xFF, 0};
    const std::uint8_t index = 9;
    // Index 9 holds the transparent colour, so it becomes alpha 0 with its colour kept, although
    // index 0 holds the same colour.
    ConvertPixelFormatBlt(&out, 4, &argb, &index, 4, &p8, nullptr, 0, nullptr, 0, 0, one, 0, 1, 0xFF00FF, 0, 0, 0, 0, 0);
    EXPECT_EQ(out, 0x00FF00FFu);

    PixelFormat c1, c2;
    SetupPixelFormat(&c1, 0, 0, 0, 0, 0, 1, 8, 0);
    SetupPixelFormat(&c2, 0, 0, 0, 0, 0, 2, 8, 0);
    const std::uint8_t bytes[2] = {0x5A, 0xC3};
    std::uint8_t two[4] = {};
    const int pair[4] = {0, 0, 2, 1};
    // A one-channel source fills both channels of each destination pixel; the second pixel starts
    // at byte 2.
    ConvertPixelFormatBlt(two, 4, &c2, bytes, 2, &c1, nullptr, 0, nullptr, 0, 0, pair, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(two[0], 0x5A);
    EXPECT_EQ(two[1], 0x5A);  // both channels
    EXPECT_EQ(two[3], 0xC3);
    ConvertPixelFormatBlt(&out, 4, &argb, bytes, 2, &c1, nullptr, 0, nullptr, 0, 0, one, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(out, 0x5A5A5A5Au);
    ConvertPixelFormatBlt(&out, 4, &argb, bytes, 2, &c2, nullptr, 0, nullptr, 0, 0, one, 0, 0, 0, 0, 0, 0, 0, 0);
    // The two channels land as alpha C3, red 5A, green C3, blue 5A.
    EXPECT_EQ(out, 0xC35AC35Au);
}

// The pairs that widen by shifting instead of the general conversion's scaling.
bool ShiftedPair(const std::string& s, const std::string& d, bool trans) {
    // These pairs widen by shifting bits left, so their output differs from the general
    // conversion's scaling and the comparison test skips them.
    if (s == "A1R5G5B5" && d == "A8B8G8R8") return true;
    if (s == "X1R5G5B5" && (d == "A8R8G8B8" || d == "A8B8G8R8" || d == "R5G6B5")) return true;
    if (s == "R5G6B5" && (d == "X8R8G8B8" || d == "A8B8G8R8" || d == "R8G8B8")) return true;
    // With the transparency flag in force, the 16-bit sources take the shifted route into the
    // 32-bit alpha layouts too, as the flagged row of OnePixelCases shows.
    return trans && (s == "R5G6B5" || s == "X1R5G5B5") && (d == "A8R8G8B8" || d == "A8B8G8R8");
}

TEST(Convert, DedicatedLoopsMatchTheGeneralConversion) {
    const char* sources[] = {"R5G6B5", "X1R5G5B5", "A1R5G5B5", "A4R4G4B4", "R8G8B8", "B8G8R8",
                             "X8R8G8B8", "A8R8G8B8", "A8B8G8R8", "P8", "P8A"};
    const char* dests[] = {"R5G6B5", "X1R5G5B5", "A1R5G5B5", "A4R4G4B4", "R8G8B8", "X8R8G8B8", "A8R8G8B8", "A8B8G8R8"};
    // A fixed seed makes a failing pair repeat identically.
    std::mt19937 rng(0xB1A5E);
    constexpr int W = 37, H = 3;
    for (const char* sName : sources) {
        for (const char* dName : dests) {
            if (std::string(sName) == dName) continue;
            for (int trans = 0; trans < 2; ++trans) {
                SCOPED_TRACE(std::string(sName) + " -> " + dName + (trans ? " transparent" : ""));
                PixelFormat s = Layout(sName), d = Layout(dName);
                // Palette sources get a random palette, alpha included, so the loops must read
                // entries rather than indices.
                if (s.bytesPerPixel == 1)
                    for (auto& e : s.palette) e = PaletteColor{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                                                static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
                std::vector<std::uint8_t> src(W * H * 4);
                for (auto& b : src) b = static_cast<std::uint8_t>(rng());
                // Repeat one pixel so that the transparent colour is met.
                for (int k = 1; k < 6; ++k) std::memcpy(&src[k * 7 * s.bytesPerPixel], &src[0], s.bytesPerPixel);
                int r = 0, g = 0, b = 0;
                if (s.bytesPerPixel == 1) {
                    const PaletteColor& e = s.palette[src[0]];
                    r = e.red, g = e.green, b = e.blue;
                } else {
                    UnpackPixelColor(&s, Load(src.data(), s.bytesPerPixel), &r, &g, &b, nullptr);
                }
                // The 0xRRGGBB form that the converter compares against.
                const std::uint32_t transColor = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
                // The flag has an effect only when the destination has alpha and the source has
                // none. The general conversion is given this value instead of trans, which matches
                // the last row of OnePixelCases.
                const bool flagKept = trans && d.alphaBitCount != 0 && s.alphaBitCount == 0;
                if (ShiftedPair(sName, dName, flagKept)) continue;

                const int pitchS = W * s.bytesPerPixel, pitchD = W * 4;
                // Both buffers start at 0x11 and use 4-byte pixel pitches, so bytes the narrower
                // destinations never write must stay equal too.
                std::vector<std::uint8_t> viaRules(W * H * 4, 0x11), viaGeneral(W * H * 4, 0x11);
                const int rect[4] = {0, 0, W, H};
                ConvertPixelFormatBlt(viaRules.data(), pitchD, &d, src.data(), pitchS, &s, nullptr, 0, nullptr, 0, 0, rect,
                                      0, trans, transColor, 0, 0, 0, 0, 0);
                PixelFormat none;
                std::memset(&none, 0, sizeof none);
                // The general form takes formats by reference; an all-zero format with a null
                // pointer means no alpha image.
                ConvertPixelFormatGeneral(viaGeneral.data(), pitchD, d, src.data(), pitchS, s, nullptr, 0, none, 0, 0, rect,
                                          flagKept, transColor, 0, 0);
                // ASSERT stops the test at the first pair that differs.
                ASSERT_EQ(viaRules, viaGeneral);
            }
        }
    }
}

TEST(Convert, BltBaseImageRectClips) {
    BASEIMAGE src{}, dst{};
    ASSERT_EQ(AllocBaseImageXRGB8(8, 2, &src), 0);
    ASSERT_EQ(AllocBaseImageARGB8(8, 2, &dst), 0);
    auto* s = static_cast<std::uint32_t*>(src.pixels);
    for (int i = 0; i < 16; ++i) s[i] = 0x00000100u + static_cast<std::uint32_t>(i);
    std::memset(dst.pixels, 0, 64);
    // The source rectangle -3..8 is clipped to columns 0..4, and the destination moves right by
    // the 3 clipped columns.
    EXPECT_EQ(BltBaseImageRect(-3, 0, 8, 1, 0, 0, &src, &dst), 0);
    const auto* d = static_cast<const std::uint32_t*>(dst.pixels);
    EXPECT_EQ(d[2], 0u);
    // The X byte of the source becomes alpha FF in the ARGB destination.
    EXPECT_EQ(d[3], 0xFF000100u);  // source column 0 lands at 3
    EXPECT_EQ(d[7], 0xFF000104u);  // 5 columns copied
    EXPECT_EQ(d[8], 0u);           // second row untouched
    // A destination x of 8 is past the 8-wide image, so nothing is copied, yet the call still
    // succeeds.
    EXPECT_EQ(BltBaseImageRect(0, 0, 8, 2, 8, 0, &src, &dst), 0);  // nothing left: still 0
    // At (-6, 1) only source columns 6 and 7 of row 0 fall inside, and source row 1 would land
    // below the image.
    EXPECT_EQ(BltWholeBaseImage(-6, 1, &src, &dst), 0);
    EXPECT_EQ(d[8], 0xFF000106u);  // source row 0, columns 6 and 7
    EXPECT_EQ(d[9], 0xFF000107u);
    EXPECT_EQ(d[10], 0u);
    ReleaseBaseImage(&src);
    ReleaseBaseImage(&dst);
}

}  // namespace
