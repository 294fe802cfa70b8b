// The system font back end through the font layer: our own faces registered privately, and the IPA and DejaVu faces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/Main/Windows/DoDadaWin.h"
#include "Platform/Win32/gdi/FontLibrary.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/kernel/SystemInfo.h"
#include "Platform/Win32/kernel/TextUtf.h"
#include "tests/common/SystemFunctionOverride.h"
#include "tests/library/font/FontTestSupport.h"
#include "tools/fontgen/FontGen.h"

using namespace RaZod;
using FontTestSupport::LogHas;
using FontTestSupport::MemPixel;

namespace {

// Falls back to "." when getcwd fails, for example when the path is longer than the 4,096-byte
// buffer, so callers always get a directory prefix to build paths on.
std::string WorkDir() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

// Only the faces install-deps.sh installs, from before the first font call.
const std::string g_config = [] {
    // The path is kept in g_config so that TheDefaultFontIsASystemFontUnlessThereIsNone can point
    // RAZOD_FONTS back at it; the overwrite flag 1 replaces any value already in the environment.
    const std::string path = FontGen::WriteInstalledFontsConfig(WorkDir());
    setenv("RAZOD_FONTS", path.c_str(), 1);
    return path;
}();

std::u16string SaveFace(const std::string& name, const void* data, std::size_t size) {
    // Saves into the working directory and returns the path as UTF-16, the form AddFontResourceExW
    // and RemoveFontResourceExW take here; a failed save is only reported, so the registration
    // that follows fails its own ASSERT.
    const std::string path = WorkDir() + "/" + name;
    EXPECT_TRUE(FontGen::SaveFile(path, data, size));
    return Win32::Utf8ToUtf16(path.c_str());
}

// The rows of a cached glyph as text: '#' for ink, '.' for none (any level above 0 counts as ink).
std::vector<std::string> Picture(const FontHandleRecord* r, const GlyphCacheEntry* e) {
    std::vector<std::string> rows;
    for (int y = 0; y < e->Height; ++y) {
        std::string row;
        // Each row holds Width characters and there are Height rows, so a glyph with no ink
        // columns, such as the space, yields empty rows.
        for (int x = 0; x < e->Width; ++x) row += MemPixel(r, e, x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// The rows of a 17-level cached glyph: '.' none, then ':' up to level 8, '+' up to 15, '#' full.
std::vector<std::string> Levels(const FontHandleRecord* r, const GlyphCacheEntry* e) {
    std::vector<std::string> rows;
    for (int y = 0; y < e->Height; ++y) {
        std::string row;
        for (int x = 0; x < e->Width; ++x) {
            const int v = MemPixel(r, e, x, y);  // level - 1
            // For example, a stored 7 prints ':', a stored 8 prints '+' and a stored 15 or 16
            // prints '#'.
            row += v == 0 ? '.' : v < 8 ? ':' : v < 15 ? '+' : '#';
        }
        rows.push_back(row);
    }
    return rows;
}

// Fixture that registers the generated square face privately before the font layer starts, so its
// family is visible in every test, and unregisters it after the base teardown, the reverse of
// SetUp's order.
class FontWin : public FontTestSupport::FontTest {
protected:
    void SetUp() override {
        FontTest::SetUp();
        const FontGen::Bytes square = FontGen::WriteTtf(FontGen::SquareFace());
        square_ = SaveFace("square.ttf", square.data(), square.size());
        // Private registration returns the number of faces added; exactly 1 is required because
        // the name and metric checks depend on this family existing.
        ASSERT_EQ(Win32::AddFontResourceExW(square_.c_str(), Win32::FR_PRIVATE, nullptr), 1);
        FontPlatform = FontGdiBackEnd;
        Start(false);
        // Set again after Start, so the GDI back end is selected whatever Start leaves in
        // FontPlatform.
        FontPlatform = FontGdiBackEnd;
    }
    void TearDown() override {
        FontTest::TearDown();
        Win32::RemoveFontResourceExW(square_.c_str(), Win32::FR_PRIVATE, nullptr);
    }
    // Thickness 4 (weight 400) by default: from 6 on, faces without a bold form are emboldened.
    static FontHandleRecord* Create(const char16_t* face, int size, int type, int italic = 0, int noAdjust = 0,
                                    int charSet = 0, int thickness = 4) {
        // All parameters are zeroed apart from NoSizeAdjust, which when 1 keeps the asked height,
        // as the cases with extra height 0 show.
        FontCreateParams params{};
        params.NoSizeAdjust = noAdjust;
        const int handle =
            CreateFontHandleWithParams(&params, face, size, thickness, type, charSet, -1, italic, -1, 0);
        // A negative handle is reported with the face name in UTF-8, yet Font_GetRecord is still
        // called with it, so callers ASSERT that the record is not null.
        EXPECT_GE(handle, 0) << Win32::Utf16ToUtf8(face);
        return Font_GetRecord(handle);
    }
    static const GlyphCacheEntry* Glyph(FontHandleRecord* r, std::uint32_t code, std::uint32_t selector = 0) {
        // Returns the glyph's cache entry for code, with selector 0 meaning no variation selector,
        // or null when the glyph cannot be made, as in VariantsNeedTheShaper.
        return Font_LookupGlyph(r, code, selector, nullptr, nullptr, nullptr, 0);
    }
    // Path of the registered square face, kept so TearDown and
    // PrivateFacesExistOnlyWhileRegistered can remove and re-add it.
    std::u16string square_;
};

TEST_F(FontWin, PrivateFacesExistOnlyWhileRegistered) {
    EXPECT_EQ(FontNameExists("Razod Square", -1), 1);
    EXPECT_EQ(FontNameExists("@Razod Square", -1), 0);  // the vertical form is no family of its own
    EXPECT_EQ(FontNameExists("IPAGothic", 1), 1);
    EXPECT_EQ(FontNameExists("Arial", 5), 1);          // an alias of an installed face
    EXPECT_EQ(FontNameExists("Arial", 1), 0);          // ... which has no Japanese
    EXPECT_EQ(FontNameExists("No Such Face", -1), 0);
    // Removing the private file makes the family disappear at once; the re-add is asserted because
    // TearDown removes the file again.
    Win32::RemoveFontResourceExW(square_.c_str(), Win32::FR_PRIVATE, nullptr);
    EXPECT_EQ(FontNameExists("Razod Square", -1), 0);
    ASSERT_EQ(Win32::AddFontResourceExW(square_.c_str(), Win32::FR_PRIVATE, nullptr), 1);
    EXPECT_EQ(FontNameExists("Razod Square", -1), 1);

    // Families by name: counted without a buffer, listed into one.
    EXPECT_EQ(Font_EnumerateFamiliesByName(nullptr, 0, u"Razod Square", 0), 1);
    // Zeroed so the first entry, read back as a u16string, stops at a terminator.
    char16_t names[16 * 64] = {};
    ASSERT_EQ(Font_EnumerateFamiliesByName(names, 16, u"Razod Square", 0), 1);
    EXPECT_EQ(std::u16string(names), u"Razod Square");
    const int all = Font_EnumerateFamiliesByName(nullptr, 0, nullptr, -1);
    EXPECT_GE(all, 13);  // IPA Gothic and P Gothic (two names each), DejaVu's families, ours and the nine aliases
    // With room for 3 the call returns 3, not the full count: when a buffer is given, the result
    // is the number of names written.
    EXPECT_EQ(Font_EnumerateFamiliesByName(names, 3, nullptr, -1), 3);
    EXPECT_EQ(Font_EnumerateNamesCore(nullptr, 0, 0, 1, 0, u"Razod Square", 1), 1);

    // With the name check, a face that no family of the character set (here that of the narrow format) has
    // exactly takes character set 0.
    const int kept = CreateFontHandle("IPAGothic", 16, -1, 0, -1, -1, 0, -1);
    ASSERT_GE(kept, 0);
    EXPECT_EQ(Font_GetRecord(kept)->Metrics.CharSet, Font_CharSetOfNarrowFormat());
    // An unknown face does not fail: it gets a handle, with character set 0.
    const int fallback = CreateFontHandle("No Such Face", 16, -1, 0, -1, -1, 0, -1);
    ASSERT_GE(fallback, 0);
    EXPECT_EQ(Font_GetRecord(fallback)->Metrics.CharSet, 0);
}

TEST_F(FontWin, SizeAdjustmentAndCellSizes) {
    // Each case is one face made at height 16 with the given type, italic flag, NoSizeAdjust and
    // thickness, and the metrics expected of it.
    struct Case {
        int type, italic, noAdjust, thickness;
        int extraHeight, height, ascent, cell;
    };
    // Height 16 has 3 pixels of leading: made again at 19 (extra height 3). Type 18 is made at 64 and again at
    // 78 (extra (78 - 64) / 4 = 3), its metrics divided by 4. The widest advance is 20 pixels at height 19: the
    // cell is 24 upright and 32 italic. The cache rounds cells up to 8 and heights up to 2 pixels.
    const Case cases[] = {
        {0, 0, 0, 4, 3, 20, 15, 24}, {0, 1, 0, 4, 3, 20, 15, 32}, {18, 0, 0, 4, 3, 20, 15, 24},
        {0, 0, 1, 4, 0, 18, 13, 24}, {2, 0, 0, 4, 3, 20, 15, 24}, {0, 0, 0, 6, 3, 20, 15, 32},  // emboldened: 21
    };
    // Cache heights are the font height plus 1, rounded up to even: 19 gives 20, and with
    // NoSizeAdjust 16 gives 18. At thickness 6 emboldening widens the widest advance from 20 to
    // 21, and 21 + 4 = 25 rounds up to a 32-pixel cell, where 20 + 4 = 24 stays 24.
    for (const Case& c : cases) {
        FontHandleRecord* r = Create(u"Razod Square", 16, c.type, c.italic, c.noAdjust, 0, c.thickness);
        ASSERT_NE(r, nullptr);
        const std::string label = std::to_string(c.type) + "/" + std::to_string(c.italic) + "/" +
                                  std::to_string(c.noAdjust) + "/" + std::to_string(c.thickness);
        EXPECT_EQ(r->Metrics.ExtraHeight, c.extraHeight) << label;
        EXPECT_EQ(r->Metrics.Height, c.height) << label;
        EXPECT_EQ(r->Metrics.Ascent, c.ascent) << label;
        EXPECT_EQ(r->Metrics.CellSize, c.cell) << label;
        EXPECT_EQ(std::u16string(r->FaceNameW), u"Razod Square");
        // Outline faces keep TextOutMode 0, unlike the bitmap face in BitmapFacesRunInTextOutMode.
        EXPECT_EQ(r->PlatformData.TextOutMode, 0);
    }
}

TEST_F(FontWin, LeadingAsHighAsTheFontSkipsTheAdjustment) {
    // Line gap 1,300 units: 13 pixels of external leading and 3 of internal at height 16 - all of it.
    FontGen::TtfSpec spec = FontGen::SquareFace();
    spec.family = "Razod Gap";
    spec.lineGap = 1300;
    const FontGen::Bytes bytes = FontGen::WriteTtf(spec);
    const std::u16string path = SaveFace("gap.ttf", bytes.data(), bytes.size());
    ASSERT_EQ(Win32::AddFontResourceExW(path.c_str(), Win32::FR_PRIVATE, nullptr), 1);
    FontHandleRecord* r = Create(u"Razod Gap", 16, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Metrics.ExtraHeight, 0);
    EXPECT_EQ(r->Metrics.Height, 18);  // 16 + 1, rounded up to 2
    // Removed here because the fixture unregisters only the square face.
    Win32::RemoveFontResourceExW(path.c_str(), Win32::FR_PRIVATE, nullptr);
}

TEST_F(FontWin, KerningPairsInKeyOrder) {
    struct Pair {
        std::uint32_t first, second;
        int amount;
    };
    // Type 18 at height 78: -123 units are -6 pixels, (-6 + 1) / 4 = -1; -250 units are -12, (-12 + 1) / 4 = -2.
    const std::vector<Pair> type18 = {{'A', 'V', -1}, {'T', 'a', -2}, {'V', 'A', -1}};
    const std::vector<Pair> type0 = {{'A', 'V', -1}, {'T', 'a', -3}, {'V', 'A', -1}};
    // Both types report the same three pairs, sorted by first and then second character; only the
    // amounts differ.
    for (const auto& [type, expected] : {std::pair{18, type18}, std::pair{0, type0}}) {
        FontHandleRecord* r = Create(u"Razod Square", 16, type);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->Metrics.KerningCount, 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r->Kerning[i].First, expected[i].first) << type;
            EXPECT_EQ(r->Kerning[i].Second, expected[i].second) << type;
            EXPECT_EQ(r->Kerning[i].Amount, expected[i].amount) << type;
        }
        const GlyphCacheEntry* a = Glyph(r, 'A');
        ASSERT_NE(a, nullptr);
        // The entry for 'A' holds just its own pairs, here the one with 'V' second.
        ASSERT_EQ(a->KerningCount, 1);
        EXPECT_EQ(a->Kerning->Second, 'V');
    }
}

TEST_F(FontWin, GlyphsAboveTheBmpAndVariants) {
    FontHandleRecord* r = Create(u"Razod Square", 16, 0, 0, 1);  // one square is one pixel
    ASSERT_NE(r, nullptr);
    // 0x20B9F takes two UTF-16 units; its entry still comes back whole, as an 8x8 cross.
    const GlyphCacheEntry* high = Glyph(r, 0x20B9F);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->OffsetX, 1);
    EXPECT_EQ(high->OffsetY, 12 - 8);
    EXPECT_EQ(high->Advance, 10);
    EXPECT_EQ(Picture(r, high), (std::vector<std::string>{"#......#", ".#....#.", "..#..#..", "...##...", "...##...",
                                                          "..#..#..", ".#....#.", "#......#"}));
    const GlyphCacheEntry* base = Glyph(r, 0x845B);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(Picture(r, base), (std::vector<std::string>{"...##...", "...##...", "...##...", "########", "########",
                                                          "...##...", "...##...", "...##..."}));
    // With the variation selector 0xE0100 the same base character gives a different, boxed glyph.
    const GlyphCacheEntry* variant = Glyph(r, 0x845B, 0xE0100);
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(Picture(r, variant), (std::vector<std::string>{"########", "#......#", "#.####.#", "#.#..#.#",
                                                             "#.#..#.#", "#.####.#", "#......#", "########"}));
    const GlyphCacheEntry* g = Glyph(r, 'g');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->OffsetY, 12 - 5);  // below the baseline
    EXPECT_EQ(g->Height, 7);
    const GlyphCacheEntry* space = Glyph(r, ' ');
    ASSERT_NE(space, nullptr);
    // The space has no ink, so its bitmap is zero pixels wide, yet it still moves the pen 5
    // pixels.
    EXPECT_EQ(space->Width, 0);
    EXPECT_EQ(space->Advance, 5);
}

TEST_F(FontWin, VariantsNeedTheShaper) {
    FontHandleRecord* r = Create(u"Razod Square", 16, 0, 0, 1);
    ASSERT_NE(r, nullptr);
    {
        // Both overrides last until the end of this block; the lookup after the block shows the
        // real functions are back.
        auto noItemize = SYSTEM_FUNCTION_OVERRIDE(ScriptItemize, nullptr);
        auto noShape = SYSTEM_FUNCTION_OVERRIDE(ScriptShape, nullptr);
        // Without either shaping function, a lookup with a selector returns null and logs.
        EXPECT_EQ(Glyph(r, 0x845B, 0xE0100), nullptr);
        EXPECT_TRUE(LogHas(u"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした"));
        EXPECT_NE(Glyph(r, 0x20B9F), nullptr);  // no selector: no shaper needed
    }
    // The failure inside the block is not cached: once the functions are back, the same lookup
    // succeeds.
    EXPECT_NE(Glyph(r, 0x845B, 0xE0100), nullptr);
}

TEST_F(FontWin, BitmapFacesRunInTextOutMode) {
    const std::string bdf = FontGen::WriteBdf(FontGen::DotsFace());
    const std::u16string path = SaveFace("dots.bdf", bdf.data(), bdf.size());
    ASSERT_EQ(Win32::AddFontResourceExW(path.c_str(), Win32::FR_PRIVATE, nullptr), 1);
    FontHandleRecord* r = Create(u"Razod Dots", 12, RU_ZEZEVODA_ANTIALIASING, 0, 1);
    ASSERT_NE(r, nullptr);
    // The bitmap face is drawn with TextOut, into the bitmap kept in PlatformData.
    EXPECT_EQ(r->PlatformData.TextOutMode, 1);
    EXPECT_EQ(r->Type, RU_ZEZEVODA_NORMAL);  // no grey levels from TextOut
    EXPECT_EQ(r->Metrics.CellSize, 16);  // the widest advance 10, + 4, rounded up to 8
    EXPECT_NE(r->PlatformData.TextOutBitmap, nullptr);
    const GlyphCacheEntry* a = Glyph(r, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Advance, 6);
    // The picture is 12 rows high, the asked size, with the letter's ink in rows 3 to 9 and blank
    // rows above and below.
    EXPECT_EQ(Picture(r, a), (std::vector<std::string>{"......", "......", "......", "..#...", ".#.#..", "#...#.",
                                                       "#####.", "#...#.", "#...#.", "#...#.", "......", "......"}));
    // Removed here because the fixture unregisters only the square face.
    Win32::RemoveFontResourceExW(path.c_str(), Win32::FR_PRIVATE, nullptr);
}

TEST_F(FontWin, InstalledJapaneseAndLatinFaces) {
    // "ＭＳ ゴシック" is IPAGothic here; "Arial" DejaVu Sans.
    FontHandleRecord* gothic = Create(u"ＭＳ ゴシック", 16, RU_ZEZEVODA_NORMAL, 0, 0, 1);
    ASSERT_NE(gothic, nullptr);
    // Extra height 1 here, against 3 for the square face: the adjustment depends on each face's
    // own leading.
    EXPECT_EQ(gothic->Metrics.ExtraHeight, 1);
    EXPECT_EQ(gothic->Metrics.Height, 18);
    EXPECT_EQ(gothic->Metrics.Ascent, 15);
    EXPECT_EQ(gothic->Metrics.CellSize, 24);
    EXPECT_EQ(gothic->Metrics.KerningCount, 0u);
    // The hiragana comes out 12 columns by 14 rows; the Latin 'A' of the same face is 8 columns by
    // 11 rows.
    const GlyphCacheEntry* a = Glyph(gothic, 0x3042);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Picture(gothic, a), (std::vector<std::string>{"....#.......", "....#.......", "....#####...", "######......",
                                                            "...##..#....", "...#######..", "...##.##.##.", "..##..#....#",
                                                            ".#.#.##....#", "#..###.....#", "#..##......#", "#..##.....#.",
                                                            "###.#.####..", "............"}));
    const GlyphCacheEntry* latin = Glyph(gothic, 'A');
    ASSERT_NE(latin, nullptr);
    EXPECT_EQ(Picture(gothic, latin), (std::vector<std::string>{"...##...", "...##...", "...##...", "..#..#..", "..#..#..",
                                                                "..#..#..", "..####..", ".#....#.", ".#....#.", ".#....#.",
                                                                "##....##"}));

    // This face is made antialiased, so its glyph is checked through Levels, where grey pixels
    // show as ':' and '+'.
    FontHandleRecord* sans = Create(u"Arial", 16, RU_ZEZEVODA_ANTIALIASING, 0, 0, 5);
    ASSERT_NE(sans, nullptr);
    EXPECT_EQ(sans->Metrics.ExtraHeight, 2);
    EXPECT_EQ(sans->Metrics.Height, 20);
    EXPECT_EQ(sans->Metrics.Ascent, 15);
    EXPECT_EQ(sans->Metrics.CellSize, 40);
    const GlyphCacheEntry* g = Glyph(sans, 'g');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Levels(sans, g), (std::vector<std::string>{"..:+#+:#:", ".:+:.:+#:", ".+:...:#:", ":#:...:#:", ":#:...:#:",
                                                          ".+:...:#:", ".:+:.:+#:", "..:+#+:#:", "......:+.", ".:::.:++.",
                                                          "..:+++:.."}));
}

TEST_F(FontWin, TheDefaultFontIsASystemFontUnlessThereIsNone) {
    FontHandleRecord* d = Font_GetRecord(GetDefaultFontHandle());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Font_IsBuiltInDefault(), 0);
    EXPECT_EQ(std::u16string(d->FaceNameW), u"ＭＳ ゴシック");  // the face asked for an empty name
    // Without installed fonts no system font is made: the default font is the built-in one.
    setenv("RAZOD_FONTS", "none", 1);
    Win32::Stub_ReloadFontConfiguration();
    SetDefaultFontSize(17);
    Font_UpdateDefaultFont();
    EXPECT_EQ(Font_IsBuiltInDefault(), 1);
    EXPECT_TRUE(LogHas(u"フォントの作成に失敗しました"));
    // Both the environment and the size are restored, so later tests see g_config's faces and a
    // default size of 16 again.
    setenv("RAZOD_FONTS", g_config.c_str(), 1);
    Win32::Stub_ReloadFontConfiguration();
    SetDefaultFontSize(16);
}

TEST_F(FontWin, FontsMadeOnTheLoadingThreads) {
    StartThreads();
    // Handles created while the flag is 1 are made on the loading threads; clearing it afterwards
    // keeps the checks below synchronous.
    ASyncLoad_SetUseFlag(1);
    const char16_t* faces[] = {u"Razod Square", u"ＭＳ ゴシック", u"Arial", u"IPAPGothic"};
    std::vector<int> handles;
    for (int i = 0; i < 16; ++i)
        handles.push_back(CreateFontHandleWithParams(nullptr, faces[i % 4], 12 + i, 4, i % 2 ? 2 : 18, 0, -1, 0, -1, 1));
    ASyncLoad_SetUseFlag(0);
    for (int i = 0; i < 16; ++i) {
        ASSERT_GE(handles[i], 0);
        EXPECT_EQ(GetFontSizeOfHandle(handles[i]), 12 + i);
        EXPECT_NE(Glyph(Font_GetRecord(handles[i]), 'A'), nullptr) << i;
    }
}

TEST_F(FontWin, FontProbeShowsTheChosenFaceAndGlyphs) {
    // Runs the built font_probe tool with the face name, two numbers and the text to draw, and
    // reads its standard output through a pipe.
    const std::string command = std::string(RAZOD_BINARY_DIR) + "/tools/fontgen/font_probe \"ＭＳ ゴシック\" 22 34 あA";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Reads until fread returns 0, appending only the bytes actually read.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // pclose returns the tool's exit status, 0 when it succeeded.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(output.find("face: IPAGothic"), std::string::npos) << output;
    const std::size_t hiragana = output.find("U+3042"), latin = output.find("U+0041");
    ASSERT_NE(hiragana, std::string::npos) << output;
    ASSERT_NE(latin, std::string::npos) << output;
    // A '#' after each code point's label shows that a glyph picture was printed.
    EXPECT_NE(output.find('#', hiragana), std::string::npos);
    EXPECT_NE(output.find('#', latin), std::string::npos);
}

}  // namespace
