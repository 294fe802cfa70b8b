// The gdi32/usp10 font stand-ins on our own pixel-square and bitmap faces and on the installed IPA and DejaVu faces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/gdi/FontLibrary.h"
#include "Platform/Win32/gdi/Gdi32Font.h"
#include "Platform/Win32/kernel/SystemInfo.h"
#include "Platform/Win32/kernel/TextUtf.h"
#include "Platform/Win32/gdi/Usp10.h"
#include "tools/fontgen/FontGen.h"

using namespace Win32;

namespace {

std::string WorkDir() {
    char buffer[4096];
    // Falls back to "." when getcwd fails, for example when the path does not fit the 4096 bytes.
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

// Only the faces install-deps.sh installs, from before the first font call.
const std::string g_config = [] {
    // Runs during static initialisation, so the variable is already set when the first test makes
    // a font call.
    const std::string path = FontGen::WriteInstalledFontsConfig(WorkDir());
    // The 1 overwrites any value already in the environment.
    setenv("RAZOD_FONTS", path.c_str(), 1);
    return path;
}();

// Saves generated font bytes in the working directory and returns the path in the wide form the
// font calls take.
std::u16string Write(const std::string& name, const FontGen::Bytes& bytes) {
    const std::string path = WorkDir() + "/" + name;
    EXPECT_TRUE(FontGen::SaveFile(path, bytes.data(), bytes.size()));
    return Utf8ToUtf16(path.c_str());
}

std::u16string WriteText(const std::string& name, const std::string& text) {
    return Write(name, FontGen::Bytes(text.begin(), text.end()));
}

// Enumeration callback: data carries the vector, and returning 1 keeps the enumeration going.
int CountFamilies(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data) {
    reinterpret_cast<std::vector<std::u16string>*>(data)->push_back(font->lfFaceName);
    return 1;
}

std::vector<std::u16string> Families(const char16_t* face, BYTE charSet) {
    LOGFONTW log{};
    log.lfCharSet = charSet;
    // Copies at most 31 characters, so the zero-initialised 32-character name stays terminated; an
    // empty face asks for every family.
    for (int i = 0; face[i] != 0 && i < 31; ++i) log.lfFaceName[i] = face[i];
    std::vector<std::u16string> names;
    EnumFontFamiliesExW(nullptr, &log, CountFamilies, reinterpret_cast<LPARAM>(&names), 0);
    return names;
}

bool Has(const std::vector<std::u16string>& names, const char16_t* name) {
    for (const auto& n : names)
        if (n == name) return true;
    return false;
}

// Each test registers the generated square face privately and draws on a memory DC; fonts made
// through Use are kept so TearDown can delete them.
class FontStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        square_ = Write("square.ttf", FontGen::WriteTtf(FontGen::SquareFace()));
        // 1 is the number of faces added from the file.
        ASSERT_EQ(AddFontResourceExW(square_.c_str(), FR_PRIVATE, nullptr), 1);
        dc_ = CreateCompatibleDC(nullptr);
        ASSERT_NE(dc_, nullptr);
    }
    void TearDown() override {
        // The DC's first font goes back in before the deletes, because a selected font can't be
        // deleted.
        if (previous_ != nullptr) SelectObject(dc_, previous_);
        for (HFONT f : fonts_) EXPECT_TRUE(DeleteObject(f));
        DeleteDC(dc_);
        // Unregisters the face so the next test's SetUp registers it again.
        RemoveFontResourceExW(square_.c_str(), FR_PRIVATE, nullptr);
    }
    // Makes a font and selects it (the one before goes back at the end).
    HFONT Use(const char16_t* face, int height, int weight = 400, DWORD italic = 0, DWORD charSet = DEFAULT_CHARSET) {
        HFONT f = CreateFontW(height, 0, 0, 0, weight, italic, 0, 0, charSet, 0, 0, 3, 1, face);
        EXPECT_NE(f, nullptr);
        if (f == nullptr) return nullptr;
        fonts_.push_back(f);
        HGDIOBJ old = SelectObject(dc_, f);
        // Only the first selection's old object is kept, because that one is the DC's own font.
        if (previous_ == nullptr) previous_ = old;
        return f;
    }
    TEXTMETRICW Metrics() {
        TEXTMETRICW tm{};
        EXPECT_TRUE(GetTextMetricsW(dc_, &tm));
        return tm;
    }
    std::u16string square_;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::vector<HFONT> fonts_;
};

TEST_F(FontStandIn, HeightsAreCellOrEmHeights) {
    struct Case {
        int height;
        LONG tmHeight, ascent, internalLeading, maxWidth;
    };
    // 1,300 units to the em, Windows ascent 1,200 and descent 400: a cell of 16 has an em of 13.
    const Case cases[] = {{16, 16, 12, 3, 17}, {-13, 16, 12, 3, 17}, {19, 19, 14, 4, 20}, {64, 64, 48, 12, 67}};
    for (const Case& c : cases) {
        Use(u"Razod Square", c.height);
        const TEXTMETRICW tm = Metrics();
        EXPECT_EQ(tm.tmHeight, c.tmHeight) << c.height;
        EXPECT_EQ(tm.tmAscent, c.ascent) << c.height;
        EXPECT_EQ(tm.tmDescent, c.tmHeight - c.ascent) << c.height;
        EXPECT_EQ(tm.tmInternalLeading, c.internalLeading) << c.height;
        EXPECT_EQ(tm.tmExternalLeading, 0) << c.height;
        EXPECT_EQ(tm.tmMaxCharWidth, c.maxWidth) << c.height;
    }
    char16_t face[64] = {};
    // 12 is the length of "Razod Square".
    EXPECT_EQ(GetTextFaceW(dc_, 64, face), 12);
    EXPECT_EQ(std::u16string(face), u"Razod Square");
}

TEST_F(FontStandIn, GlyphBitmapsInEveryFormat) {
    HFONT font = Use(u"Razod Square", 16);  // one square is one pixel
    const char* rowsA[] = {"...#...", "..#.#..", "..#.#..", ".#...#.", ".#####.", "#.....#", "#.....#", "#.....#"};
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm{};
    // GGO_BITMAP: 1-bit rows padded to 4 bytes; the size alone without a buffer.
    ASSERT_EQ(GetGlyphOutlineW(dc_, 'A', GGO_BITMAP, &gm, 0, nullptr, &identity), 32u);
    EXPECT_EQ(gm.gmBlackBoxX, 7u);
    EXPECT_EQ(gm.gmBlackBoxY, 8u);
    EXPECT_EQ(gm.gmptGlyphOrigin.x, 0);
    EXPECT_EQ(gm.gmptGlyphOrigin.y, 8);
    EXPECT_EQ(gm.gmCellIncX, 8);
    // The 0xEE fill shows which bytes the call wrote.
    std::vector<std::uint8_t> bits(64, 0xEE);
    // 31 bytes is one short of the 32 needed, so the call fails.
    EXPECT_EQ(GetGlyphOutlineW(dc_, 'A', GGO_BITMAP, &gm, 31, bits.data(), &identity), GDI_ERROR);  // too small
    ASSERT_EQ(GetGlyphOutlineW(dc_, 'A', GGO_BITMAP, &gm, 64, bits.data(), &identity), 32u);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ((bits[y * 4 + x / 8] >> (7 - x % 8)) & 1, rowsA[y][x] == '#' ? 1 : 0) << x << "," << y;
        // Bit 0 of the first byte is column 7, past the 7-pixel box, so it must stay clear.
        EXPECT_EQ(bits[y * 4] & 1, 0);
        EXPECT_EQ(bits[y * 4 + 1] | bits[y * 4 + 2] | bits[y * 4 + 3], 0);
    }
    EXPECT_EQ(bits[32], 0xEE);  // nothing past the bitmap
    // Grey levels: 0-4, 0-16 and 0-64 in byte rows padded to 4 bytes; the glyph index reaches the same glyph.
    const struct {
        UINT format;
        int full;
    } greys[] = {{GGO_GRAY2_BITMAP, 4}, {GGO_GRAY4_BITMAP, 16}, {GGO_GRAY8_BITMAP, 64}, {GGO_GRAY4_BITMAP | GGO_GLYPH_INDEX, 16}};
    for (const auto& g : greys) {
        // Glyph 2 is A in this face, so the index form must give the same bitmap.
        const UINT code = (g.format & GGO_GLYPH_INDEX) ? 2 : 'A';
        ASSERT_EQ(GetGlyphOutlineW(dc_, code, g.format, &gm, 0, nullptr, &identity), 64u) << g.format;
        ASSERT_EQ(GetGlyphOutlineW(dc_, code, g.format, &gm, 64, bits.data(), &identity), 64u);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(bits[y * 8 + x], x < 7 && rowsA[y][x] == '#' ? g.full : 0) << g.format << " " << x << "," << y;
    }
    // Other glyphs loaded on the face between the size and the bits (a measured text, another glyph's size) do
    // not change the bits asked for.
    ASSERT_EQ(GetGlyphOutlineW(dc_, 'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity), 64u);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"g g", 3, &extent));
    // g's box is 7 rows of 4 bytes, which is 28 bytes.
    ASSERT_EQ(GetGlyphOutlineW(dc_, 'g', GGO_BITMAP, &gm, 0, nullptr, &identity), 28u);
    std::fill(bits.begin(), bits.end(), 0xEE);
    ASSERT_EQ(GetGlyphOutlineW(dc_, 'A', GGO_GRAY8_BITMAP, &gm, 64, bits.data(), &identity), 64u);
    EXPECT_EQ(gm.gmBlackBoxY, 8u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(bits[y * 8 + x], x < 7 && rowsA[y][x] == '#' ? 64 : 0) << x << "," << y;
    // The space has no ink: size 0.
    EXPECT_EQ(GetGlyphOutlineW(dc_, ' ', GGO_BITMAP, &gm, 0, nullptr, &identity), 0u);
    // The space still advances 5 pixels.
    EXPECT_EQ(gm.gmCellIncX, 5);
    // A descender: origin above the bottom row.
    ASSERT_EQ(GetGlyphOutlineW(dc_, 'g', GGO_BITMAP, &gm, 0, nullptr, &identity), 28u);
    // The top row is 5 above the baseline, so with 7 rows g reaches 2 rows below it.
    EXPECT_EQ(gm.gmptGlyphOrigin.y, 5);
    EXPECT_EQ(gm.gmBlackBoxY, 7u);
    // Unknown formats fail.
    EXPECT_EQ(GetGlyphOutlineW(dc_, 'A', GGO_NATIVE, &gm, 0, nullptr, &identity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineW(dc_, 100000, GGO_BITMAP | GGO_GLYPH_INDEX, &gm, 0, nullptr, &identity), GDI_ERROR);
    // The font cannot be deleted while selected.
    EXPECT_FALSE(DeleteObject(font));
}

TEST_F(FontStandIn, GreyLevelsAreRoundedCoverage) {
    // A slanted glyph between whole pixels: its edges hold every coverage. Each pixel's 4-, 16- and 64-level grey
    // must be the same coverage c of 0..255 rounded to its scale, (c * levels + 127) / 255.
    Use(u"Razod Square", 23, 400, 1);
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    const UINT formats[] = {GGO_GRAY2_BITMAP, GGO_GRAY4_BITMAP, GGO_GRAY8_BITMAP};
    std::vector<std::uint8_t> bits[3];
    GLYPHMETRICS gm{};
    for (int f = 0; f < 3; ++f) {
        const DWORD size = GetGlyphOutlineW(dc_, 'A', formats[f], &gm, 0, nullptr, &identity);
        ASSERT_NE(size, GDI_ERROR);
        ASSERT_GT(size, 0u);
        bits[f].assign(size, 0xEE);
        ASSERT_EQ(GetGlyphOutlineW(dc_, 'A', formats[f], &gm, size, bits[f].data(), &identity), size);
        ASSERT_EQ(bits[f].size(), bits[0].size());
    }
    // Taken from the GRAY8 metrics, and valid for all three formats because their sizes were
    // checked equal.
    const std::size_t pitch = (gm.gmBlackBoxX + 3) / 4 * 4;
    int partial = 0;
    for (std::size_t i = 0; i < bits[0].size(); ++i) {
        const bool padding = i % pitch >= gm.gmBlackBoxX;
        bool found = false;
        // Looks for one coverage c that gives all three bytes; for example c = 128 gives 639 / 255
        // = 2, 2175 / 255 = 8 and 8319 / 255 = 32. Padding bytes may only come from c = 0.
        for (int c = 0; c < 256 && !found; ++c)
            found = bits[0][i] == (c * 4 + 127) / 255 && bits[1][i] == (c * 16 + 127) / 255 &&
                    bits[2][i] == (c * 64 + 127) / 255 && (!padding || c == 0);
        EXPECT_TRUE(found) << "byte " << i << ": " << int(bits[0][i]) << " " << int(bits[1][i]) << " " << int(bits[2][i]);
        // A 64-level value that isn't a multiple of 4 lies between two 16-level steps.
        partial += bits[2][i] > 0 && bits[2][i] < 64 && bits[2][i] % 4 != 0;
    }
    EXPECT_GT(partial, 8);  // the test saw coverage between the coarser levels
}

TEST_F(FontStandIn, BoldAndItalicAreSimulated) {
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS plain{}, bold{}, italic{};
    Use(u"Razod Square", 16);
    GetGlyphOutlineW(dc_, 'T', GGO_BITMAP, &plain, 0, nullptr, &identity);
    Use(u"Razod Square", 16, 700);
    EXPECT_EQ(Metrics().tmWeight, 700);
    GetGlyphOutlineW(dc_, 'T', GGO_BITMAP, &bold, 0, nullptr, &identity);
    Use(u"Razod Square", 16, 400, 1);
    EXPECT_EQ(Metrics().tmItalic, 1);
    GetGlyphOutlineW(dc_, 'T', GGO_BITMAP, &italic, 0, nullptr, &identity);
    // Bold widens both the ink and the advance; italic only slants the ink, so the box grows and
    // the advance stays.
    EXPECT_GT(bold.gmBlackBoxX, plain.gmBlackBoxX);
    EXPECT_GT(bold.gmCellIncX, plain.gmCellIncX);
    EXPECT_GT(italic.gmBlackBoxX, plain.gmBlackBoxX);  // slanted
    EXPECT_EQ(italic.gmCellIncX, plain.gmCellIncX);
}

TEST_F(FontStandIn, KerningPairsComeFromTheKernTable) {
    Use(u"Razod Square", 16);
    // A null buffer returns the count of pairs, 3.
    ASSERT_EQ(GetKerningPairsW(dc_, 0, nullptr), 3u);
    KERNINGPAIR pairs[4]{};
    ASSERT_EQ(GetKerningPairsW(dc_, 4, pairs), 3u);
    // In the table's glyph order (V is glyph 1, A glyph 2); -123 and -250 units at an em of 13 pixels.
    EXPECT_EQ(pairs[0].wFirst, 'V');
    EXPECT_EQ(pairs[0].wSecond, 'A');
    // Amounts scale by 13 / 1300: −123 gives −1.23, reported as −1, and −250 gives −2.5, reported
    // as −3.
    EXPECT_EQ(pairs[0].iKernAmount, -1);
    EXPECT_EQ(pairs[1].wFirst, 'A');
    EXPECT_EQ(pairs[1].wSecond, 'V');
    EXPECT_EQ(pairs[2].wFirst, 'T');
    EXPECT_EQ(pairs[2].wSecond, 'a');
    EXPECT_EQ(pairs[2].iKernAmount, -3);
    // With room for 2, only the first 2 pairs are copied and 2 is returned.
    EXPECT_EQ(GetKerningPairsW(dc_, 2, pairs), 2u);
    Use(u"IPAGothic", 16);
    // The installed IPAGothic reports no pairs.
    EXPECT_EQ(GetKerningPairsW(dc_, 0, nullptr), 0u);
}

TEST_F(FontStandIn, GlyphIndicesAboveTheBmpAndVariants) {
    Use(u"Razod Square", 16);
    WCHAR glyphs[4] = {};
    GCP_RESULTSW results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = glyphs;
    results.nGlyphs = 4;
    // One code point above the BMP as a surrogate pair, then A: 3 UTF-16 units.
    const char16_t high[] = u"\U00020B9FA";
    const DWORD extent = GetCharacterPlacementW(dc_, high, 3, 0, &results, GCP_GLYPHSHAPE);
    // The low word is the width, 10 for the first glyph plus A's advance of 8, and the high word
    // is the height, 16.
    EXPECT_EQ(extent & 0xFFFF, 10u + 8u);
    EXPECT_EQ(extent >> 16, 16u);
    // nGlyphs goes in as 4 and comes back as 2, since the surrogate pair makes one glyph.
    ASSERT_EQ(results.nGlyphs, 2u);
    EXPECT_EQ(glyphs[0], 8);
    EXPECT_EQ(glyphs[1], 2);

    struct Case {
        std::u16string text;
        std::vector<WORD> expected;
    };
    const Case cases[] = {
        {u"葛\U000E0100", {10}},  // the variant of the format-14 table
        {u"葛", {9}},
        {u"A\U000E0100", {2}},    // no variant: the base glyph, the selector takes none
        {u"葛\U000E0100A", {10, 2}},
    };
    for (const Case& c : cases) {
        SCRIPT_ITEM items[3]{};
        int itemCount = 0;
        // At most 2 items are allowed, and each text must come out as a single item.
        ASSERT_EQ(ScriptItemize(c.text.data(), static_cast<int>(c.text.size()), 2, nullptr, nullptr, items, &itemCount),
                  S_OK);
        EXPECT_EQ(itemCount, 1);
        WORD out[8] = {}, clusters[8] = {};
        SCRIPT_VISATTR attributes[8]{};
        int count = 0;
        // The cache starts empty for each case, so the DC is needed.
        SCRIPT_CACHE cache = nullptr;
        ASSERT_EQ(ScriptShape(dc_, &cache, c.text.data(), static_cast<int>(c.text.size()), 8, &items[0].a, out,
                              clusters, attributes, &count),
                  S_OK);
        EXPECT_EQ(std::vector<WORD>(out, out + count), c.expected);
    }
    WORD out[1];
    int count = 0;
    // Room for 1 glyph but 2 characters: E_OUTOFMEMORY, the Uniscribe result for a glyph buffer
    // that is too small.
    EXPECT_EQ(ScriptShape(dc_, nullptr, u"AA", 2, 1, nullptr, out, nullptr, nullptr, &count), E_OUTOFMEMORY);
    // With neither DC nor cache, shaping answers E_PENDING, the Uniscribe result when a DC is
    // needed.
    EXPECT_EQ(ScriptShape(nullptr, nullptr, u"A", 1, 1, nullptr, out, nullptr, nullptr, &count), E_PENDING);
}

TEST_F(FontStandIn, FamiliesAndAliases) {
    // The installed faces under their Windows names, for the character sets they cover.
    EXPECT_TRUE(Has(Families(u"ＭＳ ゴシック", SHIFTJIS_CHARSET), u"ＭＳ ゴシック"));
    EXPECT_TRUE(Has(Families(u"Meiryo", SHIFTJIS_CHARSET), u"Meiryo"));
    EXPECT_TRUE(Has(Families(u"IPAGothic", SHIFTJIS_CHARSET), u"IPAGothic"));
    EXPECT_TRUE(Has(Families(u"ipagothic", DEFAULT_CHARSET), u"IPAGothic"));  // the face's own spelling
    EXPECT_TRUE(Has(Families(u"Arial", ANSI_CHARSET), u"Arial"));
    EXPECT_TRUE(Families(u"Arial", SHIFTJIS_CHARSET).empty());  // DejaVu has no Japanese
    EXPECT_TRUE(Families(u"No Such Face", DEFAULT_CHARSET).empty());
    // The "@" name, a vertical-writing face name, comes back alone and unchanged.
    EXPECT_EQ(Families(u"@ＭＳ ゴシック", SHIFTJIS_CHARSET), std::vector<std::u16string>{u"@ＭＳ ゴシック"});
    const auto all = Families(u"", DEFAULT_CHARSET);
    for (const char16_t* name : {u"IPAGothic", u"IPAPGothic", u"DejaVu Sans", u"Razod Square", u"ＭＳ ゴシック",
                                 u"Times New Roman"})
        EXPECT_TRUE(Has(all, name)) << Utf16ToUtf8(name);
    // A private face is found only while registered.
    RemoveFontResourceExW(square_.c_str(), FR_PRIVATE, nullptr);
    // Once unregistered, the private face no longer appears.
    EXPECT_TRUE(Families(u"Razod Square", DEFAULT_CHARSET).empty());
    // Registered again, because TearDown removes it.
    ASSERT_EQ(AddFontResourceExW(square_.c_str(), FR_PRIVATE, nullptr), 1);
    EXPECT_EQ(Families(u"Razod Square", DEFAULT_CHARSET), std::vector<std::u16string>{u"Razod Square"});

    // Aliases choose the installed faces.
    char16_t face[64] = {};
    HFONT gothic = Use(u"ＭＳ ゴシック", 22, 400, 0, SHIFTJIS_CHARSET);
    GetTextFaceW(dc_, 64, face);
    // GetTextFaceW reports the face actually in use, while GetObjectW below returns the LOGFONT as
    // it was created.
    EXPECT_EQ(std::u16string(face), u"IPAGothic");
    LOGFONTW log{};
    ASSERT_EQ(GetObjectW(gothic, sizeof log, &log), static_cast<int>(sizeof log));
    EXPECT_EQ(std::u16string(log.lfFaceName), u"ＭＳ ゴシック");  // as asked
    EXPECT_EQ(log.lfHeight, 22);
    LOGFONTA narrow{};
    // The narrow form must give the same face text as the narrow literal.
    ASSERT_EQ(GetObjectA(gothic, sizeof narrow, &narrow), static_cast<int>(sizeof narrow));
    EXPECT_EQ(std::string(narrow.lfFaceName), "ＭＳ ゴシック");
    Use(u"Times New Roman", 22, 400, 0, ANSI_CHARSET);
    GetTextFaceW(dc_, 64, face);
    EXPECT_EQ(std::u16string(face), u"DejaVu Serif");
    // An empty face name with the Shift-JIS set picks an IPA face.
    Use(u"", 22, 400, 0, SHIFTJIS_CHARSET);  // no face: one that covers the language
    GetTextFaceW(dc_, 64, face);
    EXPECT_EQ(std::u16string(face).substr(0, 3), u"IPA");
}

TEST_F(FontStandIn, BitmapFacesHaveNoOutlinesButDrawText) {
    const std::u16string dots = WriteText("dots.bdf", FontGen::WriteBdf(FontGen::DotsFace()));
    // The BDF file adds one bitmap face.
    ASSERT_EQ(AddFontResourceExW(dots.c_str(), FR_PRIVATE, nullptr), 1);
    Use(u"Razod Dots", 12);
    const TEXTMETRICW tm = Metrics();
    EXPECT_EQ(tm.tmHeight, 12);
    EXPECT_EQ(tm.tmAscent, 10);
    GLYPHMETRICS gm{};
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    // A bitmap face has no outlines, so every bitmap format fails.
    for (UINT format : {GGO_BITMAP, GGO_GRAY4_BITMAP, GGO_GRAY8_BITMAP})
        EXPECT_EQ(GetGlyphOutlineW(dc_, 'A', format, &gm, 0, nullptr, &identity), GDI_ERROR);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"AB", 2, &size));
    // The two advances sum to 12, and the height is the 12-pixel cell.
    EXPECT_EQ(size.cx, 12);
    EXPECT_EQ(size.cy, 12);
    // An 8-bit section with the colour table i -> (i, 0, i): white text is entry 255 on entry 0.
    BITMAPINFO info{};
    // Width 16, height −12 (negative means top-down, so row y starts at byte y × 16), 8 bits, no
    // compression, 16 × 12 = 192 bytes of pixels.
    info.bmiHeader = BITMAPINFOHEADER{40, 16, -12, 1, 8, 0, 16 * 12, 0, 0, 0, 0};
    // RGBQUAD holds blue, green, red, reserved, so entry i has blue and red i and green 0.
    for (int i = 0; i < 256; ++i) info.bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), 0, static_cast<BYTE>(i), 0};
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    // 7 marks pixels the text call never touched.
    std::memset(pixels, 7, 16 * 12);
    HGDIOBJ oldBitmap = SelectObject(dc_, bitmap);
    SetTextColor(dc_, 0xFFFFFF);
    SetBkColor(dc_, 0);
    // OPAQUE fills the text's cells with the background colour, which is entry 0.
    SetBkMode(dc_, OPAQUE);
    ASSERT_TRUE(TextOutW(dc_, 0, 0, u"Aj", 2));
    const char* rows[] = {"............", "............", "............", "..#.........", ".#.#........",
                          "#...#....#..", "#####.......", "#...#....#..", "#...#....#..", "#...#....#..",
                          ".......#.#..", "........#..."};
    const auto* p = static_cast<const std::uint8_t*>(pixels);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(p[y * 16 + x], x >= 12 ? 7 : rows[y][x] == '#' ? 255 : 0) << x << "," << y;
    SelectObject(dc_, oldBitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    // The fonts are released and previous_ cleared before the dots face is removed, leaving
    // TearDown nothing to restore or delete.
    SelectObject(dc_, previous_);
    for (HFONT f : fonts_) DeleteObject(f);
    fonts_.clear();
    previous_ = nullptr;
    RemoveFontResourceExW(dots.c_str(), FR_PRIVATE, nullptr);
}

TEST_F(FontStandIn, WithoutInstalledFontsOnlyPrivateOnesAreMade) {
    // "none" leaves no installed faces once the configuration is read again.
    setenv("RAZOD_FONTS", "none", 1);
    Stub_ReloadFontConfiguration();
    // With no installed face, the alias can't be made.
    EXPECT_EQ(CreateFontW(16, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 3, 1, u"ＭＳ ゴシック"), nullptr);
    // Even the square face registered in SetUp is gone after the reload.
    EXPECT_TRUE(Families(u"", DEFAULT_CHARSET).empty());
    // The square face is registered again, this time into the new configuration.
    ASSERT_EQ(AddFontResourceExW(square_.c_str(), FR_PRIVATE, nullptr), 1);  // into the new configuration
    // With no installed faces, the alias falls to the only face there is.
    Use(u"ＭＳ ゴシック", 16);  // the only face there is
    char16_t face[64] = {};
    GetTextFaceW(dc_, 64, face);
    EXPECT_EQ(std::u16string(face), u"Razod Square");
    RemoveFontResourceExW(square_.c_str(), FR_PRIVATE, nullptr);
    // The environment and configuration are put back so later tests see the installed faces again.
    setenv("RAZOD_FONTS", g_config.c_str(), 1);
    Stub_ReloadFontConfiguration();
}

}  // namespace
