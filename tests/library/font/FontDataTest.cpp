// Fonts made from FNTF data: versions, image formats, compressed glyphs, kerning, damaged data, the built-in font.
#include "tests/library/font/FontTestSupport.h"

#include "Library/Main/DxChar.h"
#include "Library/Main/DxHandle.h"

namespace {

using namespace RaZod;
using FontTestSupport::FontTest;
using FontTestSupport::Glyph;
using FontTestSupport::MemPixel;
using FontWriter::FntfSpec;

// Creates a font from a data block with no parameters and the given edge size; refused data gives
// -1.
int FromData(const FontWriter::Bytes& data, int edge = 0) {
    return CreateFontHandleFromData(nullptr, data.data(), static_cast<int>(data.size()), edge, -1, 0);
}

// Four glyphs: two plain ones, one above U+FFFF with an x offset of -2, and an empty space, in
// cell size 12 and height 14.
FntfSpec TwoGlyphs(std::uint32_t version) {
    FntfSpec spec;
    spec.version = version;
    spec.cellSize = 12;
    spec.height = 14;
    spec.glyphs = {Glyph('A', 5, 7, 1), Glyph('B', 4, 6, 1, true), Glyph(0x20000, 3, 3, 1), Glyph(' ', 0, 0, 0)};
    spec.glyphs[2].offsetX = -2;
    return spec;
}

// The same glyphs written as version 0 and as version 1 must read to the same records.
TEST_F(FontTest, DataFontsOfBothVersionsReadAlike) {
    Start();
    const int v1 = FromData(FontWriter::WriteFntf(TwoGlyphs(1)));
    const int v0 = FromData(FontWriter::WriteFntf(TwoGlyphs(0)));
    ASSERT_GE(v1, 0);
    ASSERT_GE(v0, 0);
    for (int h : {v0, v1}) {
        FontHandleRecord* r = Rec(h);
        EXPECT_EQ(r->FromData, 1);
        EXPECT_EQ(r->Type, RU_ZEZEVODA_NORMAL);
        EXPECT_EQ(r->Metrics.KerningCount, 0u);
        EXPECT_EQ(r->Metrics.CellSize, 16);  // 12 -> 16
        EXPECT_EQ(r->Metrics.Height, 14);
        EXPECT_EQ(r->Metrics.Size, 16);
        EXPECT_EQ(std::u16string(r->FaceNameW), u"Test");
        // Data fonts take the current narrow code format.
        EXPECT_EQ(GetFontCharCodeFormatOfHandle(h), Char_GetNarrowCodeFormat());
        struct Want {
            std::uint32_t code;
            int x, y, w, h, advance;
        };
        for (const Want& w : {Want{'A', 1, 3, 5, 7, 7}, Want{'B', 1, 3, 4, 6, 6}, Want{0x20000, -2, 3, 3, 3, 5},
                              Want{' ', 0, 0, 0, 0, 2}}) {
            GlyphCacheEntry* e = Font_LookupGlyph(r, w.code, 0, nullptr, nullptr, nullptr, 1);
            ASSERT_NE(e, nullptr) << w.code;
            EXPECT_EQ(e->OffsetX, w.x);
            EXPECT_EQ(e->OffsetY, w.y);
            EXPECT_EQ(e->Width, w.w);
            EXPECT_EQ(e->Height, w.h);
            EXPECT_EQ(e->Advance, w.advance);
            // The first and last pixels must be inked and the column just past the width blank, so
            // the image fills exactly the glyph's width.
            if (w.w > 0) {
                EXPECT_EQ(MemPixel(r, e, 0, 0), 1);
                EXPECT_EQ(MemPixel(r, e, w.w - 1, w.h - 1), 1);
                EXPECT_EQ(MemPixel(r, e, w.w, 0), 0);
            }
        }
        EXPECT_EQ(Font_LookupGlyph(r, 'C', 0, nullptr, nullptr, nullptr, 1), nullptr);        // not in the data
        EXPECT_EQ(Font_LookupGlyph(r, 'A', 0xE0100, nullptr, nullptr, nullptr, 1), nullptr);  // no variants
    }
}

// Format 0 gives the plain types, 1 the 4x4 ones and 2 the 8x8 ones, each with its edge variant
// when the edge is above 0; format 3 is read as 1 bit per pixel, and its value is not checked.
TEST_F(FontTest, DataImageFormatsAndEdges) {
    Start();
    struct Case {
        std::uint8_t format;
        int edge, type;
        std::uint8_t value;
        int stored;
    };
    const Case cases[] = {
        {0, 0, RU_ZEZEVODA_NORMAL, 1, 1},
        {0, 2, RU_ZEZEVODA_EDGE, 1, 1},
        {1, 0, RU_ZEZEVODA_ANTIALIASING_4X4, 11, 11},   // nibble 11 -> level 12 -> 11
        {1, 1, RU_ZEZEVODA_ANTIALIASING_EDGE_4X4, 15, 15},
        {2, 0, RU_ZEZEVODA_ANTIALIASING_8X8, 255, 15},  // 255 -> level 16 -> 15
        {2, 1, RU_ZEZEVODA_ANTIALIASING_EDGE_8X8, 128, 7},  // 16 x 128 / 255 = 8 -> 7
        {3, 0, RU_ZEZEVODA_NORMAL, 1, -1},              // an unknown format reads as 1 bit per pixel
    };
    for (const Case& k : cases) {
        // The trace label is format * 10 + edge, so format 2 with edge 1 shows as 21.
        SCOPED_TRACE(k.format * 10 + k.edge);
        FntfSpec spec;
        spec.imageFormat = k.format;
        spec.glyphs = {Glyph('A', 3, 2, k.value, true)};
        const int h = FromData(FontWriter::WriteFntf(spec), k.edge);
        ASSERT_GE(h, 0);
        FontHandleRecord* r = Rec(h);
        EXPECT_EQ(r->Type, k.type);
        EXPECT_EQ(r->EdgeSize, k.edge);
        GlyphCacheEntry* e = Font_LookupGlyph(r, 'A', 0, nullptr, nullptr, nullptr, 1);
        ASSERT_NE(e, nullptr);
        // The sample is taken inside the glyph, past the edge border, at x = edge + 2 and y = edge
        // + 1.
        const int body = MemPixel(r, e, k.edge + 2, k.edge + 1);
        if (k.stored >= 0) {
            // Types with the 2 bit set are compared on their low four bits only.
            EXPECT_EQ(k.type & 2 ? body & 15 : body, k.stored);
        }
    }
}

// Three pairs are counted on the font, then split by first character: 'A' holds its two pairs
// ordered by second character, so 'B' comes before 'V' (-3); 'B' has none and a null list; 'V' has
// the one pair of -2.
TEST_F(FontTest, DataKerningPairs) {
    Start();
    FntfSpec spec;
    spec.glyphs = {Glyph('A', 2, 2, 1), Glyph('B', 2, 2, 1), Glyph('V', 2, 2, 1)};
    spec.kerning = {{'V', 'A', -2}, {'A', 'V', -3}, {'A', 'B', 1}};
    const int h = FromData(FontWriter::WriteFntf(spec));
    ASSERT_GE(h, 0);
    FontHandleRecord* r = Rec(h);
    EXPECT_EQ(r->Metrics.KerningCount, 3u);
    GlyphCacheEntry* a = Font_LookupGlyph(r, 'A', 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->KerningCount, 2);
    EXPECT_EQ(a->Kerning[0].Second, static_cast<std::uint32_t>('B'));
    EXPECT_EQ(a->Kerning[1].Amount, -3);
    GlyphCacheEntry* b = Font_LookupGlyph(r, 'B', 0, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(b->KerningCount, 0);
    EXPECT_EQ(b->Kerning, nullptr);
    EXPECT_EQ(Font_LookupGlyph(r, 'V', 0, nullptr, nullptr, nullptr, 1)->Kerning->Amount, -2);
}

TEST_F(FontTest, DamagedDataIsRefused) {
    Start();
    const FontWriter::Bytes good = FontWriter::WriteFntf(TwoGlyphs(1));
    ASSERT_GE(FromData(good), 0);
    // Copies the good data and writes value into the four bytes at offset at, low byte first.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        FontWriter::Bytes b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return b;
    };
    // Rebuilds the data with byte patches inside the header body, for fields that patched cannot
    // reach.
    auto body = [](std::vector<std::pair<std::size_t, std::uint8_t>> patches) {
        FntfSpec spec = TwoGlyphs(1);
        spec.bodyPatches = std::move(patches);
        return FontWriter::WriteFntf(spec);
    };
    const std::size_t char0 = 388;  // the character table in the header body
    struct Case {
        const char* what;
        FontWriter::Bytes data;
    };
    const Case cases[] = {
        {"magic", patched(0, 0x46544E47)},
        {"version 2", patched(4, 2)},
        {"image offset past the end", patched(8, static_cast<std::uint32_t>(good.size() + 1))},
        {"character count past the header", patched(16, 5)},
        {"huge character count", patched(16, 0x7FFFFFFF)},
        {"more high characters than characters", patched(20, 9)},
        {"a second high character", patched(20, 0)},
        {"largest image too small for a compressed glyph", patched(12, 4)},
        {"kerning count past the header", body({{256 + 20, 1}})},
        {"glyph image past the end", body({{char0 + 16 + 3, 0x40}})},
        {"rows shorter than the width", body({{char0 + 20, 0}})},
        {"glyph larger than its image", body({{char0 + 14, 0xFF}})},
        {"compressed image damaged", [&] {
             FntfSpec spec = TwoGlyphs(1);
             FontWriter::Bytes b = FontWriter::WriteFntf(spec);
             // Reads the low 16 bits of the image-offset field at byte 8, the same field the
             // past-the-end case patches.
             const std::uint32_t images = b[8] | b[9] << 8;
             // the compressed 'B' image follows the 5 bytes of 'A' (7 rows of 1 byte); its stream size field
             b[images + 7 + 4] = 0xFF;
             return b;
         }()},
    };
    // Each case's label is printed if it fails.
    for (const Case& k : cases) EXPECT_EQ(FromData(k.data), -1) << k.what;
    // every shorter prefix of good data is refused
    for (std::size_t n = 0; n < good.size(); ++n)
        ASSERT_EQ(CreateFontHandleFromData(nullptr, good.data(), static_cast<int>(n), 0, -1, 0), -1) << n;
    // A null pointer is refused even with a nonzero size.
    EXPECT_EQ(CreateFontHandleFromData(nullptr, nullptr, 100, 0, -1, 0), -1);
}

// With Start(false) the default font is the built-in one made from data, reached at handle -2.
TEST_F(FontTest, BuiltInDefaultFont) {
    Start(false);
    EXPECT_EQ(IsFontHandleValid(-2), 1);
    EXPECT_EQ(Font_IsBuiltInDefault(), 1);
    const int h = GetDefaultFontHandle();
    FontHandleRecord* r = Rec(h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->FromData, 1);
    EXPECT_EQ(std::u16string(r->FaceNameW), u"ＭＳ ゴシック");
    EXPECT_EQ(r->Metrics.Size, 16);
    EXPECT_EQ(r->Metrics.Height, 18);
    EXPECT_EQ(r->Metrics.CellSize, 40);
    EXPECT_EQ(r->Metrics.Ascent, 15);
    EXPECT_EQ(r->Metrics.CharSet, 1);
    // The font holds 128 image pieces, and a lookup above 127 finds none.
    EXPECT_EQ(r->GlyphImageCount, 128);
    GlyphCacheEntry* a = Font_LookupGlyph(r, 'A', 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ImageGlyph, 1);
    EXPECT_EQ(a->Advance, 8);
    EXPECT_EQ(a->Width, 8);
    EXPECT_EQ(a->Height, 16);
    EXPECT_EQ(Font_LookupGlyph(r, 0xE9, 0, nullptr, nullptr, nullptr, 1), nullptr);  // nothing above 127
    // the piece holds the glyph, 'A' as drawn: row 8 of the cell inked at x = 1 and 5
    GraphRecord* g = GetGraphRecord(a->Slot);
    ASSERT_NE(g, nullptr);
    int white = 0, key = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint32_t v = 0;
            const MEMIMG& view = g->Draw.SoftImage;
            // Pixels are read at the view's byte width, which is checked below to be 1.
            const int bytes = GetMemImgBytesPerPixel(view.base);
            std::memcpy(&v, view.pixels + static_cast<std::ptrdiff_t>(y) * view.base->pitch + x * bytes,
                        static_cast<std::size_t>(bytes));
            white += v == 1;  // a palette graph: entry 1 white, entry 0 the transparent magenta
            key += v == 0;
        }
    EXPECT_GT(white, 8);
    EXPECT_EQ(GetMemImgBytesPerPixel(g->Draw.SoftImage.base), 1);
    // Each of the 8 x 16 = 128 pixels is either entry 1 or entry 0.
    EXPECT_EQ(white + key, 128);
    // a space piece is empty
    GlyphCacheEntry* space = Font_LookupGlyph(r, ' ', 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->Advance, 8);
    // the pieces survive the deletion of all graphs, and the rebuild gives the font its glyphs back
    Font_RebuildAllCaches();
    EXPECT_EQ(GetDefaultFontHandle(), h);
    EXPECT_EQ(Rec(h)->GlyphImageCount, 128);
    // a settings change makes a new default font, still the built-in one without a platform
    SetDefaultFontSize(20);
    EXPECT_EQ(Font_IsBuiltInDefault(), 1);
    EXPECT_EQ(Rec(-2)->GlyphImageCount, 128);
}

// The block is 73 bytes with no characters, and its image offset equals its size, so no image data
// follows; the 4,158-byte picture is built on its own.
TEST_F(FontTest, BuiltInDataBlock) {
    int size = 0;
    const std::uint8_t* data = Font_BuiltInData(&size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, "FNTF", 4), 0);
    EXPECT_EQ(data[4], 1);
    EXPECT_EQ(size, 73);
    EXPECT_EQ(static_cast<int>(data[8] | data[9] << 8), size);  // image data at the end: there is none
    EXPECT_EQ(data[16], 0);  // no characters
    const std::vector<std::uint8_t> picture = Font_BuildBuiltInPicture();
    EXPECT_EQ(picture.size(), 4158u);
    EXPECT_EQ(picture[0], 'B');
}

}  // namespace
