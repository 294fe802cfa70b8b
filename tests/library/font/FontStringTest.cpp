// String layout through Font_DrawStringCore: lines, advances, spacing, kerning, vertical writing, scale, long texts,
// and the colours decoded for the current screen.
#include "tests/library/font/FontTestSupport.h"

#include <algorithm>
#include <string>

#include "Library/Main/DoDadaDrawInternal.h"
#include "Library/Main/RoDizOdu.h"

namespace {

using namespace RaZod;
using FontTestSupport::FontTest;
using FontTestSupport::Glyph;
using FontWriter::FntfSpec;

// 'A' advances 7, 'B' 6, 'V' 5 (width + 2); height 18, extra height 2, so the pitch is 16. 'Z' has no glyph.
FntfSpec LayoutSpec(bool kerning = true) {
    FntfSpec spec;
    spec.cellSize = 16;
    spec.height = 18;
    spec.extraHeight = 2;
    spec.glyphs = {Glyph('A', 5, 7, 1), Glyph('B', 4, 6, 1), Glyph('V', 3, 5, 1), Glyph(' ', 0, 0, 0)};
    if (kerning) spec.kerning = {{'A', 'B', 1}, {'A', 'V', -3}, {'Z', 'A', -2}, {'Z', 'B', 4}};
    return spec;
}

int FromData(const FntfSpec& spec) {
    const FontWriter::Bytes data = FontWriter::WriteFntf(spec);
    return CreateFontHandleFromData(nullptr, data.data(), static_cast<int>(data.size()), 0, -1, 0);
}

int g_ready = 1;
int Ready() { return g_ready; }

class FontStringTest : public FontTest {
protected:
    void TearDown() override {
        FontFrontEnd = Font_RealFrontEndCalls();
        FontTest::TearDown();
    }
    // Measures text (draw flag 0) at (0, 0).
    static int Measure(FontHandleRecord* r, const char16_t* text, int* size, int vertical = 0, int scaleFlag = 0,
                       double sx = 1.0, double sy = 1.0, int length = -1) {
        return Font_DrawStringCore(0, 0, 0, 0.0f, 0.0f, 1, scaleFlag, sx, sy, 0, 0.0f, 0.0f, 0.0, text, 0xFFFFFF,
                                   nullptr, nullptr, r, 0, length, vertical, size);
    }
    // The record as a texture cache whose glyphs are already cached (only measuring: no texture exists).
    static void AsTextureCache(FontHandleRecord* r, const char16_t* text) {
        int n = 0;
        ASSERT_EQ(Font_CacheStringGlyphs(r, text, -1, nullptr, nullptr, &n), 0);
        r->TextureCache = 1;
        g_ready = 1;
        FontFrontEnd.IsDeviceReady = Ready;
    }
};

TEST_F(FontStringTest, LinesAdvancesSpacingAndKerning) {
    Start();
    const int h = FromData(LayoutSpec());
    ASSERT_GE(h, 0);
    FontHandleRecord* r = Rec(h);
    struct Case {
        const char16_t* text;
        int spacing, width, height;
    } cases[] = {
        {u"A\nB", 0, 7, 16 + 16},        // two lines: the larger advance, pitch + height - extra height
        {u"B\nA", 0, 7, 16 + 16},
        {u"AB\n", 0, 14, 16 + 16},       // a final line feed adds a pitch; A-B kerns +1
        {u"A\n\nB", 0, 7, 16 + 16 + 16},
        {u"AB", 0, 14, 16},
        {u"BA", 0, 13, 16},              // no pair B-A
        {u"AV", 0, 9, 16},               // 7 - 3 + 5
        {u"A", 0, 7, 16},                // nothing after the last character
        {u"VA", 0, 12, 16},
        {u"Z", 3, 3, 16},                // no glyph: the spacing alone
        {u"AZ", 3, 13, 16},
        {u"ZA", 3, 3 - 2 + 10, 16},      // a character without glyph kerns through the font's table
        {u"ZB", 3, 3 + 4 + 9, 16},       // ... from the first pair of its code onwards
        {u"AB", 2, 9 + 1 + 8, 16},
        {u"A B", 0, 7 + 2 + 6, 16},      // the space advances 2 (width 0 + 2)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        ASSERT_EQ(SetFontSpaceOfHandle(c.spacing, h), 0);
        int size[2] = {-5, -5};
        EXPECT_EQ(Measure(r, c.text, size), c.width);
        EXPECT_EQ(size[0], c.width);
        EXPECT_EQ(size[1], c.height);
        // vertical writing at scale 1: the same width, the size as (height, width)
        int vsize[2] = {-5, -5};
        EXPECT_EQ(Measure(r, c.text, vsize, 1), c.width);
        EXPECT_EQ(vsize[0], c.height);
        EXPECT_EQ(vsize[1], c.width);
        EXPECT_EQ(DrawSettings.DrawingString, 0);
    }
    // a length shorter than the text
    int size[2];
    SetFontSpaceOfHandle(0, h);
    EXPECT_EQ(Measure(r, u"ABBB", size, 0, 0, 1.0, 1.0, 2), 14);
    // without pairs no kerning at all
    const int plain = FromData(LayoutSpec(false));
    EXPECT_EQ(Measure(Rec(plain), u"AV", size), 12);
    EXPECT_EQ(Measure(Rec(plain), u"AB", size), 13);
}

TEST_F(FontStringTest, EmptyTextsAndFailures) {
    Start();
    const int h = FromData(LayoutSpec());
    FontHandleRecord* r = Rec(h);
    for (const char16_t* text : {static_cast<const char16_t*>(nullptr), u""}) {
        int size[2] = {9, 9};
        EXPECT_EQ(Measure(r, text, size), 0);
        EXPECT_EQ(size[0], 0);
        EXPECT_EQ(size[1], 0);
        EXPECT_EQ(Font_DrawStringCore(1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, 0xFFFFFF, nullptr, nullptr, r, 0,
                                      -1, 0, nullptr),
                  0);
    }
    // a memory cache takes neither scale nor rotation: -1 with the size at 0, 0
    int size[2] = {9, 9};
    EXPECT_EQ(Measure(r, u"A", size, 0, 1, 2.0, 2.0), -1);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
    EXPECT_EQ(Font_DrawStringCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0.5, u"A", 0xFFFFFF, nullptr, nullptr, r, 0,
                                  -1, 0, size),
              -1);
    EXPECT_EQ(DrawSettings.DrawingString, 0);
    // a texture cache without a ready device: -1, the size untouched
    r->TextureCache = 1;
    size[0] = size[1] = 9;
    EXPECT_EQ(Measure(r, u"A", size), -1);
    EXPECT_EQ(size[0], 9);
    EXPECT_EQ(size[1], 9);
    r->TextureCache = 0;
    EXPECT_EQ(DrawSettings.DrawingString, 0);
}

TEST_F(FontStringTest, ScaleMultipliesAdvancesSpacingAndHeight) {
    Start();
    const int h = FromData(LayoutSpec());
    FontHandleRecord* r = Rec(h);
    SetFontSpaceOfHandle(1, h);
    AsTextureCache(r, u"ABZ");
    int size[2];
    // (7 + 1) + 1 + (6 + 1) = 16 units
    EXPECT_EQ(Measure(r, u"AB", size, 0, 1, 2.0, 2.0), 32);
    EXPECT_EQ(size[0], 32);
    EXPECT_EQ(size[1], 32);
    EXPECT_EQ(Measure(r, u"AB", size, 0, 1, 2.0, 3.0), 32);  // horizontal: the height takes the y scale
    EXPECT_EQ(size[1], 48);
    EXPECT_EQ(Measure(r, u"AB", size, 1, 1, 2.0, 3.0), 48);  // vertical: along the y scale, height the x scale
    EXPECT_EQ(size[0], 32);
    EXPECT_EQ(size[1], 48);
    EXPECT_EQ(Measure(r, u"A\nB", size, 0, 1, 1.5, 2.5), 12);  // trunc(8 x 1.5); pitch 16 x 2.5 + 16 x 2.5
    EXPECT_EQ(size[1], 80);
    EXPECT_EQ(Measure(r, u"Z", size, 0, 1, 2.5, 1.0), 2);  // the spacing alone, scaled
    // widths beyond int saturate instead of turning negative
    EXPECT_EQ(Measure(r, u"AB", size, 0, 1, 1e12, 1e12), 0x7FFFFFFF);
    EXPECT_EQ(size[1], 0x7FFFFFFF);
    // the scale flag 0 takes both scales as 1
    EXPECT_EQ(Measure(r, u"AB", size, 0, 0, 2.0, 3.0), 16);
    EXPECT_EQ(size[1], 16);
    // a line spacing override replaces the pitch
    r->LineSpacingFlag = 1;
    r->LineSpacing = 30;
    EXPECT_EQ(Measure(r, u"A\nB", size, 0, 1, 1.0, 2.0), 8);
    EXPECT_EQ(size[1], 60 + 32);
    r->LineSpacingFlag = 0;
    r->TextureCache = 0;
}

TEST_F(FontStringTest, LongTextsUseTheAllocatedBuffers) {
    Start();
    const int h = FromData(LayoutSpec());
    FontHandleRecord* r = Rec(h);
    for (int n : {1024, 1025, 2000}) {
        SCOPED_TRACE(n);
        std::u16string text(static_cast<std::size_t>(n), u'B');
        text.back() = u'A';
        int size[2];
        EXPECT_EQ(Measure(r, text.c_str(), size), (n - 1) * 6 + 7);
        text[static_cast<std::size_t>(n / 2)] = u'\n';
        EXPECT_EQ(Measure(r, text.c_str(), size), std::max(n / 2 * 6, (n - n / 2 - 2) * 6 + 7));
        EXPECT_EQ(size[1], 32);
    }
}

TEST_F(FontStringTest, VerticalColumnsIntoAMemoryImage) {
    Start();
    const int h = FromData(LayoutSpec());
    FontHandleRecord* r = Rec(h);
    MEMIMG image{};
    ASSERT_EQ(CreateMemImg(&image, 64, 32, MemImgType_X8R8G8B8), 0);
    const int clip[4] = {0, 0, 64, 32};
    int size[2];
    EXPECT_EQ(Font_DrawStringCore(1, 30, 2, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"A\nA", 0x00123456, &image, clip, r, 0,
                                  -1, 1, size),
              7);
    EXPECT_EQ(size[0], 32);
    EXPECT_EQ(size[1], 7);
    // the start moves left by half the extra height (29); a column's right edge is x + height - line offset, the
    // glyph's 7 rows run leftwards from it less its y offset 3, its 5 columns down from y + its x offset 1
    auto inside = [](int x, int y) {
        const bool rows = y >= 3 && y < 8;
        return rows && ((x >= 37 && x < 44) || (x >= 21 && x < 28));
    };
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint32_t v = 0;
            std::memcpy(&v, image.pixels + y * image.base->pitch + x * 4, 4);
            ASSERT_EQ(v, inside(x, y) ? 0x00123456u : 0u) << x << " " << y;
        }
    // measuring draws nothing; a string without destination image draws nothing either
    const int nothing[4] = {0, 0, 0, 0};
    Font_DrawStringCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"AAAA", 0xFFFFFF, &image, clip, r, 0, -1, 0, nullptr);
    Font_DrawStringCore(1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"AAAA", 0xFFFFFF, &image, nothing, r, 0, -1, 0, nullptr);
    EXPECT_EQ(Font_DrawStringCore(1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"AAAA", 0xFFFFFF, nullptr, clip, r, 0, -1, 0,
                                  nullptr),
              28);
    std::uint32_t corner = 0;
    std::memcpy(&corner, image.pixels + 2 * image.base->pitch + 4, 4);
    EXPECT_EQ(corner, 0u);
    ReleaseMemImg(&image);
}

// The body colour as drawn (type 0, memory cache) into a one-glyph image, for the screen depth started.
std::uint32_t DrawnColour(FontHandleRecord* r, std::uint32_t colour, int depth) {
    MEMIMG image{};
    EXPECT_EQ(CreateMemImg(&image, 16, 16, depth == 16 ? MemImgType_R5G6B5 : MemImgType_X8R8G8B8), 0);
    const int clip[4] = {0, 0, 16, 16};
    Font_DrawStringCore(1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"A", colour, &image, clip, r, 0, -1, 0, nullptr);
    std::uint32_t v = 0;
    // 'A' is drawn from (1, 3 - 1): offsets 1, 3, the start moved up by half the extra height
    std::memcpy(&v, image.pixels + 2 * image.base->pitch + (depth == 16 ? 2 : 4), depth == 16 ? 2 : 4);
    ReleaseMemImg(&image);
    return v;
}

class FontColourTest : public FontStringTest, public ::testing::WithParamInterface<int> {};

TEST_P(FontColourTest, ColoursCarryTheDrawBrightness) {
    {
        const int depth = GetParam();
        Start(true, depth);
        const int h = FromData(LayoutSpec());
        FontHandleRecord* r = Rec(h);
        ASSERT_EQ(r->Type, RU_ZEZEVODA_NORMAL);
        struct Case {
            std::uint32_t colour, bright, expected;
        };
        const Case cases32[] = {
            {0x00804020, 0xFFFFFF, 0x00804020},
            {0xFF804020, 0xFFFFFF, 0x00804020},  // alpha bits cleared
            {0x00804020, 0x8080FF, 0x00402020},  // 0x80 x 0x80 / 255 = 64, 0x40 x 0x80 / 255 = 32
            {0x00FFFFFF, 0x000000, 0x00000000},
        };
        const Case cases16[] = {
            {0xFFE0, 0xFFFFFF, 0xFFE0},
            {0xFFE0, 0x80FF80, 0x87E0},  // red 255 x 128 / 255 = 128 -> 16; green 63 stays
            {0x001F, 0xFFFF40, 0x0008},  // blue 255 x 64 / 255 = 64 -> 8
        };
        if (depth == 32) {
            for (const Case& c : cases32) {
                SetDrawColorModulation(static_cast<int>(c.bright >> 16 & 0xFF), static_cast<int>(c.bright >> 8 & 0xFF),
                                       static_cast<int>(c.bright & 0xFF));
                EXPECT_EQ(DrawnColour(r, c.colour, depth), c.expected) << std::hex << c.colour << " " << c.bright;
                EXPECT_EQ(DrawSettings.Bright, c.bright);  // put back after the string
                EXPECT_EQ(MemImgDrawBright & 0xFFFFFF, c.bright);
            }
        } else {
            for (const Case& c : cases16) {
                SetDrawColorModulation(static_cast<int>(c.bright >> 16 & 0xFF), static_cast<int>(c.bright >> 8 & 0xFF),
                                       static_cast<int>(c.bright & 0xFF));
                // each channel: ((v & mask) >> shift) x 255 / (2^bits - 1), times the multiplier / 255,
                // put back as channel >> (8 - bits)
                const std::uint32_t v = c.colour, m = c.bright;
                const int rr = static_cast<int>((v >> 11 & 31) * 255 / 31 * (m >> 16 & 0xFF) / 255);
                const int gg = static_cast<int>((v >> 5 & 63) * 255 / 63 * (m >> 8 & 0xFF) / 255);
                const int bb = static_cast<int>((v & 31) * 255 / 31 * (m & 0xFF) / 255);
                const std::uint32_t formula = static_cast<std::uint32_t>((rr >> 3) << 11 | (gg >> 2) << 5 | (bb >> 3));
                EXPECT_EQ(DrawnColour(r, c.colour, depth), formula) << std::hex << c.colour << " " << c.bright;
                EXPECT_EQ(formula, c.expected);
            }
        }
        SetDrawColorModulation(255, 255, 255);
    }
}
INSTANTIATE_TEST_SUITE_P(Depths, FontColourTest, ::testing::Values(32, 16));

}  // namespace
