// Font handles and the font manager: start-up, the default font and its settings, queries, reset, rebuild, dump.
#include "tests/library/font/FontTestSupport.h"

#include "Library/Main/DxChar.h"
#include "Library/Main/DxHandle.h"

namespace {

using namespace RaZod;
using FontTestSupport::FontTest;
using FontTestSupport::LogCount;
using FontTestSupport::LogHas;

// Start() brings the manager up once, so each start-up log line appears exactly once and a second
// Font_InitializeManager call answers -1 while the manager runs.
TEST_F(FontTest, StartLogsTheInitialisationAndMakesTheDefaultFont) {
    Start();
    EXPECT_EQ(LogCount(u"フォントの初期化を行います"), 1);
    EXPECT_EQ(LogCount(u"フォントの初期化は正常に終了しました"), 1);
    EXPECT_EQ(Font_InitializeManager(), -1);  // already running
    const int handle = GetDefaultFontHandle();
    ASSERT_GE(handle, 0);
    // -2 addresses the default font: it is valid and has size 16 even though the test never passes
    // a real handle for it.
    EXPECT_EQ(IsFontHandleValid(-2), 1);
    EXPECT_EQ(GetFontSizeOfHandle(-2), 16);
    EXPECT_EQ(GetDefaultFontHandle(), handle);  // no setting changed: the same font
    EXPECT_EQ(Font_IsBuiltInDefault(), 0);
    // The format query on -2 answers -1, unlike the size and validity queries; only the real
    // handle reports the narrow code format.
    EXPECT_EQ(GetFontCharCodeFormatOfHandle(-2), -1);
    EXPECT_EQ(GetFontCharCodeFormatOfHandle(handle), Char_GetNarrowCodeFormat());
}

// Deleting the default font's real handle invalidates it, and the next query through -2 makes a
// new default font, so GetDefaultFontHandle is non-negative again.
TEST_F(FontTest, MinusTwoRecreatesADeletedDefaultFont) {
    Start();
    const int before = GetDefaultFontHandle();
    ASSERT_GE(before, 0);
    Handle_Delete(before, 0, 0);
    EXPECT_EQ(IsFontHandleValid(before), 0);
    EXPECT_EQ(GetFontSizeOfHandle(-2), 16);
    EXPECT_GE(GetDefaultFontHandle(), 0);
}

TEST_F(FontTest, CharacterSetsGiveTheirCharCodeFormats) {
    Start();
    struct Case {
        int charSet, format, check;
    };
    // Each case pairs a character set with the code format it should give and the value the
    // support code should record in g_lastCheck; the out-of-range sets 9 and -1 fall back to the
    // narrow format and record 1.
    const Case cases[] = {{0, Char_GetNarrowCodeFormat(), 0}, {1, 932, 0},  {2, 949, 0},
                          {5, 1252, 0},                       {7, 65001, 0}, {9, Char_GetNarrowCodeFormat(), 1},
                          {-1, Char_GetNarrowCodeFormat(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charSet);
        const int h = CreateFontHandle("Face", 16, 6, 0, c.charSet, -1, 0, -1);
        ASSERT_GE(h, 0);
        EXPECT_EQ(GetFontCharCodeFormatOfHandle(h), c.format);
        EXPECT_EQ(FontTestSupport::g_lastCheck.load(), c.check);
        int charSet = -5;
        EXPECT_EQ(GetFontStateOfHandle(nullptr, nullptr, nullptr, h, nullptr, &charSet, nullptr, nullptr), 0);
        // Sets 0 to 7 are stored as given, and any other set is stored as the set that
        // Font_CharSetOfNarrowFormat maps the narrow format to; the -5 start value shows the call
        // really wrote it.
        EXPECT_EQ(charSet, c.charSet >= 0 && c.charSet <= 7 ? c.charSet : Font_CharSetOfNarrowFormat());
        // A format set afterwards replaces the one derived from the character set.
        EXPECT_EQ(SetFontCharCodeFormatOfHandle(1252, h), 0);
        EXPECT_EQ(GetFontCharCodeFormatOfHandle(h), 1252);
    }
}

TEST_F(FontTest, NegativeArgumentsTakeTheDefaults) {
    Start();
    // Negative size, thickness and type take 16, 6 and the normal type, and a null face takes the
    // face name the fake platform supplies.
    const int h = CreateFontHandle(nullptr, -1, -1, -1, 0, -1, 0, -1);
    ASSERT_GE(h, 0);
    int size = 0, thickness = 0, type = -9, edge = -9;
    char16_t face[256] = {};
    ASSERT_EQ(GetFontStateOfHandle(face, &size, &thickness, h, &type, nullptr, &edge, nullptr), 0);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(thickness, 6);
    EXPECT_EQ(type, RU_ZEZEVODA_NORMAL);
    EXPECT_EQ(edge, 0);  // no edge bit: no edge
    EXPECT_EQ(std::u16string(face), u"Fake Gothic");
    // The edge type alone, without an edge size, reports edge size 1.
    const int e = CreateFontHandle(nullptr, 16, 6, RU_ZEZEVODA_EDGE, 0, -1, 0, -1);
    ASSERT_GE(e, 0);
    ASSERT_EQ(GetFontStateOfHandle(nullptr, nullptr, nullptr, e, nullptr, nullptr, &edge, nullptr), 0);
    EXPECT_EQ(edge, 1);
}

TEST_F(FontTest, AnEightBitScreenDropsTheAntialiasingBit) {
    Start(true, 8);
    // Each pair is requested type and stored type at screen depth 8: 3 becomes 1, 2 becomes 0 and
    // 19 becomes 17, so the bit of value 2 is cleared; 1 lacks it and stays 1.
    const int types[][2] = {{3, 1}, {2, 0}, {19, 17}, {1, 1}};
    for (const auto& t : types) {
        const int h = Make(t[0]);
        ASSERT_GE(h, 0);
        int type = -1;
        GetFontStateOfHandle(nullptr, nullptr, nullptr, h, &type, nullptr, nullptr, nullptr);
        EXPECT_EQ(type, t[1]) << t[0];
    }
}

TEST_F(FontTest, DefaultFontSettings) {
    Start();
    // The arguments come back as face, size, thickness, type, character set, edge size and italic;
    // thickness -1 comes back as 6 and type 2 as the anti-aliased edge type.
    EXPECT_EQ(SetDefaultFontSettings(u"Other", 20, -1, 2, 1, 2, 1), 0);
    int size = 0, thickness = 0, type = 0, charSet = 0, edge = 0, italic = 0;
    char16_t face[256] = {};
    ASSERT_EQ(GetFontStateOfHandle(face, &size, &thickness, -2, &type, &charSet, &edge, &italic), 0);
    EXPECT_EQ(std::u16string(face), u"Other");
    EXPECT_EQ(size, 20);
    EXPECT_EQ(thickness, 6);
    EXPECT_EQ(type, RU_ZEZEVODA_ANTIALIASING_EDGE);  // edge size 2 adds the edge bit
    EXPECT_EQ(charSet, 1);
    EXPECT_EQ(edge, 2);
    EXPECT_EQ(italic, 1);
    // Character set 1 gives the default font format 932, the same mapping the character-set test
    // checks for handles.
    EXPECT_EQ(GetFontCharCodeFormatOfHandle(GetDefaultFontHandle()), 932);

    // Size -1 and type -1 bring back 16 and the normal type, as at creation, while thickness and
    // space are taken as given.
    SetDefaultFontSize(-1);
    SetDefaultFontThickness(3);
    SetDefaultFontType(-1);
    SetDefaultFontSpace(4);
    ASSERT_EQ(GetFontStateOfHandle(nullptr, &size, &thickness, -2, &type, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(thickness, 3);
    EXPECT_EQ(type, RU_ZEZEVODA_NORMAL);
    EXPECT_EQ(GetFontSpaceOfHandle(-2), 4);
}

TEST_F(FontTest, SettingsStoredBeforeStartSurviveIt) {
    SetDefaultFontSize(24);
    // Settings written before Start are kept and used for the first default font; the name call's
    // second argument comes back as character set 1.
    SetDefaultFontNameW(u"Early", 1);
    Start();
    char16_t face[256] = {};
    int size = 0, charSet = 0;
    ASSERT_EQ(GetFontStateOfHandle(face, &size, nullptr, -2, nullptr, &charSet, nullptr, nullptr), 0);
    EXPECT_EQ(size, 24);
    EXPECT_EQ(std::u16string(face), u"Early");
    EXPECT_EQ(charSet, 1);
}

TEST_F(FontTest, LostIntsAreWrittenWhenFontsGo) {
    Start();
    const int h = Make(0);
    int lost = 7;
    // Registering a flag on a live font writes 0 at once, so the 7 is overwritten; deleting the
    // font writes 1, and a deleted handle refuses registration with -1.
    EXPECT_EQ(Font_SetLostFlagPointer(h, &lost), 0);
    EXPECT_EQ(lost, 0);
    Handle_Delete(h, 0, 0);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(Font_SetLostFlagPointer(h, &lost), -1);
    // the default font's int follows its deletion
    const int d = GetDefaultFontHandle();
    ASSERT_GE(d, 0);
    int defaultLost = 0;
    // Registering through -2 attaches the flag to the current default font, and ResetFonts deletes
    // that font, so the flag reads 1.
    Font_SetLostFlagPointer(-2, &defaultLost);
    ResetFonts();
    EXPECT_EQ(defaultLost, 1);
}

TEST_F(FontTest, InvalidHandlesAnswerMinusOne) {
    Start();
    const int h = Make(0);
    Handle_Delete(h, 0, 0);
    // A deleted handle, -1, a number never handed out and a handle of the graph type are rejected
    // alike: validity 0, a null record and -1 from every getter and setter.
    for (int bad : {h, -1, 12345, Handle_Make(HandleType_Graph, 1, 0)}) {
        EXPECT_EQ(IsFontHandleValid(bad), 0);
        EXPECT_EQ(Font_GetRecord(bad), nullptr);
        EXPECT_EQ(IsFontCachedInTexture(bad), -1);
        EXPECT_EQ(GetFontSizeOfHandle(bad), -1);
        EXPECT_EQ(GetFontSpaceOfHandle(bad), -1);
        EXPECT_EQ(SetFontSpaceOfHandle(1, bad), -1);
        EXPECT_EQ(SetFontCharCodeFormatOfHandle(1, bad), -1);
        EXPECT_EQ(GetFontStateOfHandle(nullptr, nullptr, nullptr, bad, nullptr, nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(GetFontCharCodeFormatOfHandle(bad), -1);
    }
}

TEST_F(FontTest, ResetKeepsTheDefaultFontsSettings) {
    Start();
    SetDefaultFontSettings(u"Before", 22, 5, RU_ZEZEVODA_EDGE, 0, 3, 0);
    const int other = Make(0);
    ASSERT_GE(GetDefaultFontHandle(), 0);
    // ResetFonts deletes the other fonts, and the default font is made again from the stored
    // settings, keeping face, size, thickness, type and edge size 3.
    EXPECT_EQ(ResetFonts(), 0);
    EXPECT_EQ(IsFontHandleValid(other), 0);
    char16_t face[256] = {};
    int size = 0, thickness = 0, type = 0, edge = 0;
    ASSERT_EQ(GetFontStateOfHandle(face, &size, &thickness, -2, &type, nullptr, &edge, nullptr), 0);
    EXPECT_EQ(std::u16string(face), u"Before");
    EXPECT_EQ(size, 22);
    EXPECT_EQ(thickness, 5);
    EXPECT_EQ(type, RU_ZEZEVODA_EDGE);
    EXPECT_EQ(edge, 3);
}

TEST_F(FontTest, RebuildKeepsValuesAndEmptiesTheCaches) {
    Start();
    const int h = Make(RU_ZEZEVODA_EDGE, 2, 18);
    ASSERT_GE(h, 0);
    SetFontSpaceOfHandle(3, h);
    SetFontCharCodeFormatOfHandle(1252, h);
    FontWriter::FntfSpec spec;
    spec.glyphs = {FontTestSupport::Glyph('A', 4, 4, 1)};
    const auto data = FontWriter::WriteFntf(spec);
    // The fourth argument 1 gives a data font of edge type with edge size 1; the dump test passes
    // 0 and gets the normal type.
    const int d = CreateFontHandleFromData(nullptr, data.data(), static_cast<int>(data.size()), 1, -1, 0);
    ASSERT_GE(d, 0);
    SetFontSpaceOfHandle(5, d);
    // Looking up 'A' in both fonts fills their caches, so the rebuild has something to empty.
    for (int f : {h, d}) ASSERT_NE(Font_LookupGlyph(Rec(f), 'A', 0, nullptr, nullptr, nullptr, 1), nullptr);

    // The rebuild keeps size, type, edge, space and code format but leaves 'A' uncached and
    // NextSlot at 0 in each font.
    EXPECT_EQ(Font_RebuildAllCaches(), 0);
    int size = 0, type = 0, edge = 0;
    ASSERT_EQ(GetFontStateOfHandle(nullptr, &size, nullptr, h, &type, nullptr, &edge, nullptr), 0);
    EXPECT_EQ(size, 18);
    EXPECT_EQ(type, RU_ZEZEVODA_EDGE);
    EXPECT_EQ(edge, 2);
    EXPECT_EQ(GetFontSpaceOfHandle(h), 3);
    EXPECT_EQ(GetFontCharCodeFormatOfHandle(h), 1252);
    EXPECT_EQ(GetFontSpaceOfHandle(d), 5);
    ASSERT_EQ(GetFontStateOfHandle(nullptr, nullptr, nullptr, d, &type, nullptr, &edge, nullptr), 0);
    EXPECT_EQ(type, RU_ZEZEVODA_EDGE);
    EXPECT_EQ(edge, 1);
    for (int f : {h, d}) {
        EXPECT_EQ(Rec(f)->CodeTable['A'].Cached, 0);
        EXPECT_EQ(Rec(f)->NextSlot, 0);
    }
    EXPECT_GE(GetDefaultFontHandle(), 0);
    // a font whose platform font cannot be made again is gone after the rebuild
    FontTestSupport::g_platformFails = 1;
    EXPECT_EQ(Font_RebuildAllCaches(), 0);
    EXPECT_EQ(IsFontHandleValid(h), 0);
    EXPECT_EQ(IsFontHandleValid(d), 1);
}

TEST_F(FontTest, DumpNamesTypesAndNullForOthers) {
    Start();
    const int h = Make(RU_ZEZEVODA_ANTIALIASING_4X4);
    ASSERT_GE(h, 0);
    // The dump logs file flag, face, type name and size; type 7 has no name and prints as Null.
    Font_DumpHandle(&Rec(h)->Header);
    EXPECT_TRUE(LogHas(u"IsFontFile:false FontName:Fake Gothic FontType:RU_ZEZEVODA_ANTIALIASING_4X4 Size:16"));
    Rec(h)->Type = 7;
    Font_DumpHandle(&Rec(h)->Header);
    EXPECT_TRUE(LogHas(u"FontType:Null Size:16"));
    FontWriter::FntfSpec spec;
    spec.face = u"DataFace";
    const auto data = FontWriter::WriteFntf(spec);
    const int d = CreateFontHandleFromData(nullptr, data.data(), static_cast<int>(data.size()), 0, -1, 0);
    ASSERT_GE(d, 0);
    Font_DumpHandle(&Rec(d)->Header);
    // A data font logs IsFontFile:true and the face from its data, and its line also carries the
    // thickness.
    EXPECT_TRUE(LogHas(u"IsFontFile:true  FontName:DataFace FontType:RU_ZEZEVODA_NORMAL Size:16 Thickness:6"));
}

TEST_F(FontTest, GlyphImages) {
    Start();
    const int h = Make(0);
    const int graph = CreatePlainGraph(10, 12, 0);
    ASSERT_GE(graph, 0);
    // The image glyph takes the graph's 10 by 12 size and the given advance 9, and its Slot holds
    // the graph handle.
    EXPECT_EQ(AddFontGlyphImage(h, "A", graph, 1, 2, 9), 0);
    GlyphCacheEntry* e = Font_LookupGlyph(Rec(h), 'A', 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ImageGlyph, 1);
    EXPECT_EQ(e->Slot, graph);
    EXPECT_EQ(e->Width, 10);
    EXPECT_EQ(e->Height, 12);
    EXPECT_EQ(e->Advance, 9);
    // A second image for the same character replaces the first, so the count stays 1 and the
    // advance becomes 4.
    EXPECT_EQ(AddFontGlyphImageW(h, u"A", graph, 0, 0, 4), 0);  // replaces
    EXPECT_EQ(Rec(h)->GlyphImageCount, 1);
    EXPECT_EQ(Font_LookupGlyph(Rec(h), 'A', 0, nullptr, nullptr, nullptr, 1)->Advance, 4);
    // without the glyph-image flag the font's own glyph is found
    EXPECT_EQ(Font_LookupGlyph(Rec(h), 'A', 0, nullptr, nullptr, nullptr, 0)->ImageGlyph, 0);
    // 'A' plus these new characters fills FontGlyphImageMax entries, so the next new character is
    // refused while a replacement of an existing one is still accepted.
    for (int i = 1; i < FontGlyphImageMax; ++i) {
        const char16_t text[2] = {static_cast<char16_t>(0x100 + i), 0};
        ASSERT_EQ(AddFontGlyphImageW(h, text, graph, 0, 0, 1), 0) << i;
    }
    EXPECT_EQ(AddFontGlyphImageW(h, u"Z", graph, 0, 0, 1), -1);  // the 257th
    EXPECT_EQ(AddFontGlyphImageW(h, u"A", graph, 0, 0, 6), 0);   // a replacement still works
    // An unknown font handle answers -1.
    EXPECT_EQ(AddFontGlyphImage(12345, "A", graph, 0, 0, 6), -1);
}

}  // namespace
