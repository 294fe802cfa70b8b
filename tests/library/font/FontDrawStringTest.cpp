// The public draw-string and string-width functions on the software screen: lengths and limits, narrow texts,
// the format buffer, the subtract emulation, the default font, and the work-image routines.
#include "tests/library/font/FontTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

#include "Library/Main/DoDadaDrawInternal.h"
#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VeVovori.h"

namespace {

using namespace RaZod;
using FontTestSupport::FontTest;
using FontTestSupport::Glyph;
using FontWriter::FntfSpec;

// 'A' 5 x 7 (advance 7), 'B' 4 x 6 (advance 6), 'i' 1 x 4 (advance 1), U+1F600 1 x 4 (advance 1); all at offset
// (1, 3) with the ink value given; height 18, cell 16.
FntfSpec Spec(std::uint8_t imageFormat = 0, std::uint8_t ink = 1, std::uint8_t italic = 0) {
    FntfSpec spec;
    spec.cellSize = 16;
    spec.height = 18;
    spec.italic = italic;
    spec.imageFormat = imageFormat;
    FontWriter::FntfGlyph i = Glyph('i', 1, 4, ink), smile = Glyph(0x1F600, 1, 4, ink);
    i.advance = smile.advance = 1;
    spec.glyphs = {Glyph('A', 5, 7, ink), Glyph('B', 4, 6, ink), i, smile, Glyph(' ', 0, 0, 0)};
    return spec;
}

int FromData(const FntfSpec& spec, int edge = 0) {
    const FontWriter::Bytes data = FontWriter::WriteFntf(spec);
    return CreateFontHandleFromData(nullptr, data.data(), static_cast<int>(data.size()), edge, -1, 0);
}

MEMIMG& Screen() { return GraphicsSys.MainScreenImage; }

std::uint32_t PixelOf(const MEMIMG& m, int x, int y) {
    const int bpp = GetMemImgBytesPerPixel(m.base);
    const std::uint8_t* p = m.pixels + static_cast<std::ptrdiff_t>(y) * m.base->pitch + x * bpp;
    std::uint32_t v = 0;
    std::memcpy(&v, p, static_cast<std::size_t>(bpp));
    return bpp == 4 && !m.base->hasAlpha ? v & 0xFFFFFF : v;
}

std::vector<std::uint32_t> Pixels(const MEMIMG& m) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) out.push_back(PixelOf(m, x, y));
    return out;
}

// Pixels of the screen that differ from value.
int CountNot(std::uint32_t value, int l = 0, int t = 0, int r = -1, int b = -1) {
    const MEMIMG& m = Screen();
    if (r < 0) r = m.width;
    if (b < 0) b = m.height;
    int n = 0;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) n += PixelOf(m, x, y) != value;
    return n;
}

void ClearScreen(std::uint32_t value = 0) { FillMemImgRect(&Screen(), nullptr, value); }

// The tests run in blend mode 0 at full brightness with the whole screen as clip unless they say otherwise.
class FontDrawStringTest : public FontTest {
protected:
    void StartScreen(int depth = 32, bool platform = true) {
        Start(platform, depth);
        ASSERT_NE(GraphicsSys.DrawImage, nullptr);
        SetDrawingBlendMode(0, 255);
        SetDrawColorModulation(255, 255, 255);
        SetDrawClipRect(0, 0, GraphicsSys.ScreenWidth, GraphicsSys.ScreenHeight);
        ClearScreen();
    }
    void TearDown() override {
        FontFrontEnd = Font_RealFrontEndCalls();
        FontTest::TearDown();
    }
    std::uint32_t White() const { return GetScreenColorDepth() == 16 ? 0xFFFFu : 0xFFFFFFu; }
};

TEST_F(FontDrawStringTest, LengthsOfTheWideDrawFunctions) {
    StartScreen();
    const int h = FromData(Spec());
    ASSERT_GE(h, 0);
    EXPECT_EQ(DrawStringWithFontW(10, 10, u"AB", 0, White(), h, 0, 0), 0);
    EXPECT_EQ(CountNot(0), 0);
    EXPECT_EQ(DrawStringWithFontW(10, 10, u"AB", -1, White(), h, 0, 0), 0);
    const std::vector<std::uint32_t> whole = Pixels(Screen());
    EXPECT_EQ(CountNot(0), 5 * 7 + 4 * 6);
    ClearScreen();
    EXPECT_EQ(DrawStringWithFontW(10, 10, u"AB", 2, White(), h, 0, 0), 0);
    EXPECT_EQ(Pixels(Screen()), whole);
    ClearScreen();
    EXPECT_EQ(DrawStringWithFontW(10, 10, u"AB", 1, White(), h, 0, 0), 0);
    EXPECT_EQ(CountNot(0), 5 * 7);
    // nothing to draw: 0; a bad handle: -1 and the log line
    ClearScreen();
    EXPECT_EQ(DrawStringWithFontW(10, 10, u"", -1, White(), h, 0, 0), 0);
    EXPECT_EQ(DrawStringWithFontW(10, 10, nullptr, -1, White(), h, 0, 0), 0);
    EXPECT_EQ(DrawStringWithFontW(10, 10, u"A", -1, White(), 12345, 0, 0), -1);
    EXPECT_TRUE(FontTestSupport::LogHas(u"フォントハンドル値が異常です"));
    EXPECT_EQ(DrawStringWithFont(10, 10, "A", White(), 12345, 0, 0), -1);
    EXPECT_EQ(GetStringWidthWithFontW(u"A", -1, 0, 12345, 0), -1);
    // an empty draw area draws nothing
    SetDrawClipRect(5, 5, 5, 100);
    EXPECT_EQ(DrawStringWithFontW(10, 10, u"AB", -1, White(), h, 0, 0), 0);
    EXPECT_EQ(CountNot(0), 0);
}

TEST_F(FontDrawStringTest, WidthLengthsAndLimits) {
    StartScreen();
    const int h = FromData(Spec());
    const char16_t* text = u"ABABAB";  // 7 + 6 + 7 + 6 + 7 + 6
    EXPECT_EQ(GetStringWidthWithFontW(text, 0, 3, h, 0), 7 + 6 + 7);
    EXPECT_EQ(GetStringWidthWithFontW(text, 5, 3, h, 0), 7 + 6 + 7 + 6 + 7);
    EXPECT_EQ(GetStringWidthWithFontW(text, 0, -1, h, 0), 39);
    EXPECT_EQ(GetStringWidthWithFontW(text, 0, 7, h, 0), 39);   // a limit beyond the text
    EXPECT_EQ(GetStringWidthWithFontW(text, -1, 2, h, 0), 39);  // negative length: the limit is ignored
    EXPECT_EQ(GetStringWidthWithFontW(text, 0, 0, h, 0), 0);
    EXPECT_EQ(GetStringWidthWithFontW(text, 0, 3, h, 1), 20);   // vertical: the same advances
    EXPECT_EQ(GetExtendStringWidthWithFontW(2.0, text, 0, 3, h, 0), -1);  // a memory cache takes no scale
    // narrow: the font's format (the library's narrow one here)
    EXPECT_EQ(GetStringWidthWithFont("ABABAB", 2, h, 0), 13);
    EXPECT_EQ(GetStringWidthWithFont("ABABAB", 100, h, 0), 39);
    EXPECT_EQ(GetStringWidthWithFont("ABABAB", -1, h, 0), 39);
    EXPECT_EQ(GetStringWidthWithFont("ABABAB", 0, h, 0), 0);
    // a copy beyond the local 512 bytes
    const std::string many(700, 'i');
    EXPECT_EQ(GetStringWidthWithFont(many.c_str(), 650, h, 0), 650);
    EXPECT_EQ(GetStringWidthWithFont(many.c_str(), -1, h, 0), 700);
    // the default font
    EXPECT_EQ(GetStringWidthDefaultFont("abc", -1, 0), GetStringWidthWithFontW(u"abc", -1, 0, -2, 0));
    EXPECT_GT(GetStringWidthDefaultFont("abc", -1, 0), 0);
}

TEST_F(FontDrawStringTest, LongNarrowTextsAreConvertedWhole) {
    StartScreen();
    const int h = FromData(Spec());
    // 600 units: beyond the local buffer; every 'i' (advance 1, ink at pen + 1) lands on the screen
    const std::string text(600, 'i');
    const int before = Memory_GetAllocCount();
    EXPECT_EQ(DrawStringWithFont(0, 0, text.c_str(), White(), h, 0, 0), 0);
    EXPECT_EQ(Memory_GetAllocCount(), before);
    for (int x = 1; x <= 600; ++x) ASSERT_EQ(PixelOf(Screen(), x, 3), White()) << x;
    EXPECT_EQ(PixelOf(Screen(), 601, 3), 0u);
    // 4-byte units turn into two UTF-16 units each: 504 of them need 2,018 bytes, and 300 more than 1,024
    for (int n : {300, 504, 600}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(SetFontCharCodeFormatOfHandle(DX_CHARCODEFORMAT_UTF32LE, h), 0);
        std::u32string wide(static_cast<std::size_t>(n), U'\U0001F600');
        EXPECT_EQ(GetStringWidthWithFont(reinterpret_cast<const char*>(wide.c_str()), -1, h, 0), n);
        EXPECT_EQ(GetStringWidthWithFont(reinterpret_cast<const char*>(wide.c_str()), n - 1, h, 0), n - 1);
        ClearScreen();
        EXPECT_EQ(DrawStringWithFont(0, 0, reinterpret_cast<const char*>(wide.c_str()), White(), h, 0, 0), 0);
        EXPECT_EQ(CountNot(0), 4 * n);
        EXPECT_EQ(PixelOf(Screen(), n, 3), White());
    }
}

TEST_F(FontDrawStringTest, FormattedTextsStayInsideTheirBuffer) {
    StartScreen();
    const int w = GetStringWidthDefaultFont("A", -1, 0);
    ASSERT_GT(w, 0);
    // the built-in font draws 'A' with ink in its cell; 2,047 characters fit, the 2,048th is cut
    const std::string many(3000, 'A');
    const int x = 100 - 2046 * w;
    EXPECT_EQ(DrawFormatStringDefaultFont(x, 10, White(), "%s", many.c_str()), 0);
    EXPECT_GT(CountNot(0, 100, 0, 100 + w, 40), 0);
    EXPECT_EQ(CountNot(0, 100 + w, 0, 640, 40), 0);
    // a font format of 4-byte units: 511 units and the terminator
    ASSERT_EQ(SetFontCharCodeFormatOfHandle(DX_CHARCODEFORMAT_UTF32LE, GetDefaultFontHandle()), 0);
    std::u32string format(3000, U'A');
    ClearScreen();
    EXPECT_EQ(DrawFormatStringDefaultFont(100 - 510 * w, 10, White(), reinterpret_cast<const char*>(format.c_str())),
              0);
    EXPECT_GT(CountNot(0, 100, 0, 100 + w, 40), 0);
    EXPECT_EQ(CountNot(0, 100 + w, 0, 640, 40), 0);
    // formatting proper
    ASSERT_EQ(SetFontCharCodeFormatOfHandle(-1, GetDefaultFontHandle()), 0);
    ClearScreen();
    EXPECT_EQ(DrawFormatStringDefaultFont(0, 0, White(), "%d%s", 12, "AB"), 0);
    const std::vector<std::uint32_t> formatted = Pixels(Screen());
    ClearScreen();
    EXPECT_EQ(DrawStringDefaultFont(0, 0, "12AB", White(), 0), 0);
    EXPECT_EQ(Pixels(Screen()), formatted);
    EXPECT_GT(CountNot(0), 0);
}

TEST_F(FontDrawStringTest, MinusTwoMakesTheDefaultFontFirst) {
    StartScreen(32, false);
    ASSERT_EQ(ResetFonts(), 0);
    EXPECT_EQ(DrawStringWithFontW(0, 0, u"Hi", -1, White(), -2, 0, 0), 0);
    EXPECT_GT(CountNot(0), 0);
    EXPECT_EQ(IsFontHandleValid(GetDefaultFontHandle()), 1);
    const std::vector<std::uint32_t> first = Pixels(Screen());
    ClearScreen();
    EXPECT_EQ(DrawStringDefaultFont(0, 0, "Hi", White(), 0), 0);
    EXPECT_EQ(Pixels(Screen()), first);
}

// ---- the subtract emulation ----

struct BoxCall {
    int l, t, r, b, mode;
};
std::vector<BoxCall> g_boxes;
std::vector<int> g_glyphModes;
int Box(int l, int t, int r, int b, std::uint32_t) {
    g_boxes.push_back({l, t, r, b, DrawSettings.BlendMode});
    return 0;
}
int Ready() { return 1; }
int Region(int, int, int, int, int, int, int, int, int, int) {
    g_glyphModes.push_back(DrawSettings.BlendMode);
    return 0;
}

TEST_F(FontDrawStringTest, SubtractionIsEmulatedAroundTextureCacheStrings) {
    StartScreen();
    g_boxes.clear();
    g_glyphModes.clear();
    GraphicsBackEnds[0].DrawFilledBox = Box;
    GraphicsSys.NativeSubtractBlend = 0;
    const int h = FromData(Spec());
    FontHandleRecord* r = Rec(h);
    int n = 0;
    ASSERT_EQ(Font_CacheStringGlyphs(r, u"AB", -1, nullptr, nullptr, &n), 0);
    SetDrawingBlendMode(3, 255);
    // a memory cache: nothing emulated
    EXPECT_EQ(DrawStringWithFontW(10, 20, u"AB", -1, White(), h, 0, 0), 0);
    EXPECT_TRUE(g_boxes.empty());
    // a texture cache: the affected rectangle inverted before (then mode 5) and after (back to 3)
    r->TextureCache = 1;
    r->TextureGraph = 7001;
    FontFrontEndCalls calls = Font_RealFrontEndCalls();
    calls.IsDeviceReady = Ready;
    calls.DrawGraphRegion = Region;
    FontFrontEnd = calls;
    SetDrawClipRect(0, 0, 300, 200);
    EXPECT_EQ(DrawStringWithFontW(10, 20, u"AB", -1, White(), h, 0, 0), 0);
    ASSERT_EQ(g_boxes.size(), 2u);
    for (const BoxCall& b : g_boxes) {
        EXPECT_EQ(b.l, 10);
        EXPECT_EQ(b.t, 20);
        EXPECT_EQ(b.r, 300);
        EXPECT_EQ(b.b, 20 + 18 + 3);
        EXPECT_EQ(b.mode, 3);
    }
    EXPECT_EQ(g_glyphModes, (std::vector<int>{5, 5}));
    EXPECT_EQ(DrawSettings.BlendMode, 3);
    // vertical writing: (x + g, y, x + 2g + H + 3, clip bottom); g = 0 here
    g_boxes.clear();
    EXPECT_EQ(DrawStringWithFontW(10, 20, u"AB", -1, White(), h, 0, 1), 0);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].r, 10 + 18 + 3);
    EXPECT_EQ(g_boxes[0].b, 200);
    // a string starting at or right of the clip's right edge does nothing
    g_boxes.clear();
    g_glyphModes.clear();
    EXPECT_EQ(DrawStringWithFontW(300, 20, u"AB", -1, White(), h, 0, 0), 0);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_TRUE(g_glyphModes.empty());
    // a device with subtraction draws in mode 3 without boxes
    GraphicsSys.NativeSubtractBlend = 1;
    EXPECT_EQ(DrawStringWithFontW(10, 20, u"AB", -1, White(), h, 0, 0), 0);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(g_glyphModes, (std::vector<int>{3, 3}));
    // a texture font whose device is not ready draws nothing and answers 0; its width is -1
    calls.IsDeviceReady = [] { return 0; };
    FontFrontEnd = calls;
    EXPECT_EQ(DrawStringWithFontW(10, 20, u"AB", -1, White(), h, 0, 0), 0);
    EXPECT_EQ(GetStringWidthWithFontW(u"AB", -1, 0, h, 0), -1);
    r->TextureCache = 0;
    GraphicsBackEnds[0].DrawFilledBox = nullptr;
}

// ---- the work images ----

void FillWork(MEMIMG* m, std::uint32_t value) { FillMemImgRect(m, nullptr, value); }

TEST_F(FontDrawStringTest, WorkImagesByFontTypeAndBlendMode) {
    for (int depth : {32, 16}) {
        SCOPED_TRACE(depth);
        StartScreen(depth);
        const int plain = FromData(Spec()), aa = FromData(Spec(2, 255));
        ASSERT_EQ(Rec(aa)->Type, 34);
        EXPECT_EQ(Font_WorkImageFor(Rec(plain)), &GraphicsSys.FontWorkImage);
        EXPECT_EQ(Font_WorkImageFor(Rec(aa)), &GraphicsSys.FontWorkAlphaImage);
        MEMIMG& work = GraphicsSys.FontWorkImage;
        MEMIMG& alpha = GraphicsSys.FontWorkAlphaImage;
        const std::uint32_t mark = 0x1234;
        FillWork(&work, mark);
        FillWork(&alpha, mark);
        const std::vector<std::uint32_t> workBefore = Pixels(work), alphaBefore = Pixels(alpha);
        // a plain font in mode 0 (and 1 at 255) goes straight onto the screen
        for (int param : {-1, 255}) {
            if (param < 0) SetDrawingBlendMode(0, 255);
            else SetDrawingBlendMode(1, param);
            ClearScreen();
            EXPECT_EQ(DrawStringWithFontW(10, 10, u"AB", -1, White(), plain, 0, 0), 0);
            EXPECT_EQ(CountNot(0), 5 * 7 + 4 * 6);
        }
        EXPECT_EQ(Pixels(work), workBefore);
        EXPECT_EQ(Pixels(alpha), alphaBefore);
        // an anti-aliased font always goes through the alpha work image, in mode 0 too
        SetDrawingBlendMode(0, 255);
        ClearScreen();
        EXPECT_EQ(DrawStringWithFontW(10, 10, u"AB", -1, White(), aa, 0, 0), 0);
        EXPECT_NE(Pixels(alpha), alphaBefore);
        EXPECT_EQ(Pixels(work), workBefore);
        EXPECT_EQ(alpha.base->transColor, 0u);
        EXPECT_EQ(CountNot(0), 5 * 7 + 4 * 6);
        EXPECT_NE(PixelOf(Screen(), 11, 13), 0u);
        // a plain font blended goes through the other one
        SetDrawingBlendMode(1, 128);
        ClearScreen();
        EXPECT_EQ(DrawStringWithFontW(10, 10, u"AB", -1, White(), plain, 0, 0), 0);
        EXPECT_NE(Pixels(work), workBefore);
        EXPECT_EQ(CountNot(0), 5 * 7 + 4 * 6);
        // clip and brightness are as before
        EXPECT_EQ(DrawSettings.Clip.right, GraphicsSys.ScreenWidth);
        EXPECT_EQ(MemImgDrawArea.right, GraphicsSys.ScreenWidth);
        EXPECT_EQ(DrawSettings.Bright & 0xFFFFFF, 0xFFFFFFu);
        ShutDownGraphicsSystem();
    }
}

TEST_F(FontDrawStringTest, TheTransColourStaysApartFromTheWrittenColours) {
    StartScreen();
    const int h = FromData(Spec());
    MEMIMG& work = GraphicsSys.FontWorkImage;
    SetDrawingBlendMode(1, 128);
    // a body colour equal to the trans colour moves it on
    work.base->transColor = 0x102030;
    ClearScreen(0xFFFFFF);
    EXPECT_EQ(DrawStringWithFontW(10, 10, u"A", -1, 0x102030, h, 0x102031, 0), 0);
    EXPECT_EQ(work.base->transColor, 0x102032u);
    EXPECT_EQ(CountNot(0xFFFFFF), 5 * 7);
    // glyphs written with the brightness applied: white at brightness 0 is written as 0, which must not be the
    // trans colour
    work.base->transColor = 0;
    SetDrawColorModulation(0, 0, 0);
    ClearScreen(0xFFFFFF);
    EXPECT_EQ(DrawStringWithFontW(10, 10, u"A", -1, 0xFFFFFF, h, 0, 0), 0);
    EXPECT_NE(work.base->transColor, 0u);
    EXPECT_EQ(CountNot(0xFFFFFF), 5 * 7);
    EXPECT_EQ(PixelOf(Screen(), 11, 13), 0x7F7F7Fu);
    EXPECT_EQ(DrawSettings.Bright & 0xFFFFFF, 0u);
    EXPECT_EQ(MemImgDrawBright & 0xFFFFFF, 0u);
}

TEST_F(FontDrawStringTest, ItalicWidensOnlyThePlainRoutine) {
    StartScreen();
    const int h = FromData(Spec(0, 1, 1));
    MEMIMG& work = GraphicsSys.FontWorkImage;
    SetDrawingBlendMode(1, 128);
    FillWork(&work, 0x55);
    int size[2];
    ASSERT_EQ(Font_DrawStringCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"AB", 0, nullptr, nullptr, Rec(h), 0, -1,
                                  0, size),
              13);
    ASSERT_EQ(size[0], 13);
    ASSERT_EQ(size[1], 18);
    EXPECT_EQ(DrawStringWithFontW(0, 0, u"AB", -1, White(), h, 0, 0), 0);
    // string rectangle (0, 0, 13 + cell / 2, 18) filled with the trans colour
    const int lean = Rec(h)->Metrics.CellSize / 2;
    ASSERT_EQ(Rec(h)->Metrics.Italic, 1);
    EXPECT_NE(PixelOf(work, 13 + lean - 1, 0), 0x55u);
    EXPECT_EQ(PixelOf(work, 13 + lean, 0), 0x55u);
    EXPECT_EQ(PixelOf(work, 0, 18), 0x55u);
    FillWork(&work, 0x55);
    EXPECT_EQ(DrawRotateStringWithFontW(100, 100, 1, 1, 0, 0, 0, White(), h, 0, 0, u"AB", -1), 0);
    // rotated: (0, 0, 13, 18) grown by 4
    EXPECT_NE(PixelOf(work, 16, 21), 0x55u);
    EXPECT_EQ(PixelOf(work, 17, 0), 0x55u);
    EXPECT_EQ(PixelOf(work, 0, 22), 0x55u);
}

TEST_F(FontDrawStringTest, RotationZeroAtScaleOneIsDrawnOneToOne) {
    StartScreen();
    const int h = FromData(Spec());
    EXPECT_EQ(DrawStringWithFontW(50, 60, u"AB\nBA", -1, White(), h, 0, 0), 0);
    const std::vector<std::uint32_t> direct = Pixels(Screen());
    for (int mode : {0, 1}) {
        SetDrawingBlendMode(mode, 255);
        ClearScreen();
        EXPECT_EQ(DrawRotateStringWithFontW(50 + 7, 60 + 5, 1, 1, 7, 5, 0, White(), h, 0, 0, u"AB\nBA", -1), 0);
        EXPECT_EQ(Pixels(Screen()), direct);
    }
    // scale 2 at angle 0: stretched from (x - 2 cx, y - 2 cy)
    ClearScreen();
    EXPECT_EQ(DrawRotateStringWithFontW(100, 100, 2, 2, 3, 4, 0, White(), h, 0, 0, u"A", -1), 0);
    EXPECT_EQ(CountNot(0), 4 * 5 * 7);
    EXPECT_EQ(PixelOf(Screen(), 100 - 6 + 2, 100 - 8 + 6), White());
    EXPECT_EQ(PixelOf(Screen(), 100 - 6 + 1, 100 - 8 + 6), 0u);
    // a quarter turn about the string's centre keeps the ink count of a square glyph
    ClearScreen();
    EXPECT_EQ(DrawRotateStringWithFontW(200, 200, 1, 1, 3.5, 9, 1.5707963267948966, White(), h, 0, 0, u"A", -1), 0);
    EXPECT_NEAR(CountNot(0), 5 * 7, 6);
    EXPECT_EQ(DrawSettings.Clip.right, GraphicsSys.ScreenWidth);
}

TEST_F(FontDrawStringTest, ScaledVerticalWritingStartsAtX) {
    StartScreen();
    const int h = FromData(Spec());
    // two columns: 'A' (first, right) and 'B' (second, one pitch to the left)
    int size[2];
    ASSERT_EQ(Font_DrawStringCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"A\nB", 0, nullptr, nullptr, Rec(h), 0, -1,
                                  1, size),
              7);
    const int x = 300;
    EXPECT_EQ(DrawExtendStringWithFontW(x, 50, 2, 2, u"A\nB", -1, White(), h, 0, 1), 0);
    // the first column occupies [x, x + 2 H)
    EXPECT_GT(CountNot(0, x, 0, x + 2 * 18, 480), 0);
    EXPECT_EQ(CountNot(0, x + 2 * 18, 0, 640, 480), 0);
    EXPECT_EQ(CountNot(0, x - 2 * (size[0] - 18), 0, x, 480) > 0, true);
    EXPECT_EQ(CountNot(0, 0, 0, x - 2 * (size[0] - 18), 480), 0);
    // horizontal: from x, scaled by 2 (ink 10 x 14 and 8 x 12)
    ClearScreen();
    EXPECT_EQ(DrawExtendStringWithFontW(10, 10, 2, 2, u"AB", -1, White(), h, 0, 0), 0);
    EXPECT_NEAR(CountNot(0), 4 * (5 * 7 + 4 * 6), 40);
    EXPECT_EQ(CountNot(0, 0, 0, 12, 480), 0);
    ClearScreen();
    EXPECT_EQ(DrawExtendStringFWithFontW(10.9f, 10.2f, 2, 2, u"AB", -1, White(), h, 0, 0), 0);
    EXPECT_EQ(CountNot(0, 0, 0, 12, 480), 0);
    EXPECT_GT(CountNot(0), 0);
    EXPECT_EQ(DrawExtendStringWithFont(10, 10, 2, 2, "AB", White(), h, 0, 0), 0);
}

}  // namespace

namespace {

TEST_F(FontDrawStringTest, BlendedStringsKeepEveryColumnAndGlyphImage) {
    StartScreen();
    const int h = FromData(Spec());
    // vertical writing through the work image: both columns, where the direct path puts them
    EXPECT_EQ(DrawStringWithFontW(200, 50, u"AB\nBA", -1, White(), h, 0, 1), 0);
    const std::vector<std::uint32_t> direct = Pixels(Screen());
    ASSERT_EQ(CountNot(0), 2 * (5 * 7 + 4 * 6));
    SetDrawingBlendMode(1, 255 - 1);
    ClearScreen();
    EXPECT_EQ(DrawStringWithFontW(200, 50, u"AB\nBA", -1, White(), h, 0, 1), 0);
    SetDrawingBlendMode(0, 255);
    const std::vector<std::uint32_t> throughWork = Pixels(Screen());
    for (std::size_t i = 0; i < direct.size(); ++i) ASSERT_EQ(throughWork[i] != 0, direct[i] != 0) << i;
    // the built-in font's glyphs are images: blended, they still land at (x, y) and nowhere else
    FontPlatform = FontPlatformOps{};
    ASSERT_EQ(SetDefaultFontSize(15), 0);
    ASSERT_EQ(Font_IsBuiltInDefault(), 1);
    ClearScreen();
    EXPECT_EQ(DrawStringDefaultFont(100, 100, "Hi", White(), 0), 0);
    const std::vector<std::uint32_t> plain = Pixels(Screen());
    ASSERT_GT(CountNot(0), 0);
    EXPECT_EQ(CountNot(0, 0, 0, 100, 480) + CountNot(0, 0, 0, 640, 100), 0);
    SetDrawingBlendMode(1, 128);
    ClearScreen();
    EXPECT_EQ(DrawStringDefaultFont(100, 100, "Hi", White(), 0), 0);
    EXPECT_EQ(MemImgBlendMode, 1);
    EXPECT_EQ(GraphicsSys.DrawImage, &Screen());
    const std::vector<std::uint32_t> blended = Pixels(Screen());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(blended[i] != 0, plain[i] != 0) << i;
        if (plain[i] != 0) {
            ASSERT_EQ(blended[i], 0x7F7F7Fu) << i;
        }
    }
}

// What a smoothed glyph leaves on a black 32-bit screen, level by level: the memory cache keeps 16 levels, level
// v stored as v - 1, and a stored level v is drawn with alpha v << 4, so full coverage gives alpha 240 and 255 x
// 240 / 256 = 239 after the blit. The edge types draw a fully covered body opaque. The texture caches of the
// hardware renderers keep 64 levels up to alpha 255 and differ here by design.
TEST_F(FontDrawStringTest, SmoothedGlyphLevelsOnTheSoftwareScreen) {
    StartScreen();
    struct Case {
        std::uint8_t ink;    // 8-bit source coverage of every glyph pixel
        int edge;            // edge size of the font
        std::uint32_t body;  // every body pixel on the screen afterwards
    } cases[] = {
        {255, 0, 0xEFEFEF},  // level 16, stored 15: alpha 240
        {128, 0, 0x6F6F6F},  // 16 x 128 / 255 = level 8, stored 7: alpha 112, 255 x 112 / 256 = 111
        {16, 0, 0x000000},   // level 1 is stored as 0 and draws nothing
        {255, 1, 0xFFFFFF},  // an edge font's full body: alpha 255, the colour itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ink " << int(c.ink) << " edge " << c.edge);
        const int h = FromData(Spec(2, c.ink), c.edge);
        ASSERT_EQ(Rec(h)->Type, c.edge ? 35 : 34);
        ClearScreen();
        EXPECT_EQ(DrawStringWithFontW(10, 10, u"A", -1, 0xFFFFFF, h, 0x0000FF, 0), 0);
        // the 5 x 7 body starts at the glyph offset (1, 3), moved by the edge size
        const int left = 10 + 1 + c.edge, top = 10 + 3 + c.edge;
        for (int y = top; y < top + 7; ++y)
            for (int x = left; x < left + 5; ++x) ASSERT_EQ(PixelOf(Screen(), x, y), c.body) << x << "," << y;
        if (c.edge == 0) EXPECT_EQ(CountNot(0), c.body == 0 ? 0 : 5 * 7);
        else EXPECT_EQ(PixelOf(Screen(), left - 1, top), 0x0000EFu);  // edge level 15 and no body: alpha 240, blue
    }
}

}  // namespace
