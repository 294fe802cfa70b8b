// Key-input fields and the IME composition drawn on the software screen, compared with reference images drawn
// through the same software calls.
#include "tests/library/font/FontTestSupport.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DiVivizIdedod.h"
#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxIME.h"
#include "Library/Main/Windows/DxInput.h"
#include "tests/common/ExhaustedHeap.h"

namespace {

using namespace RaZod;
using FontTestSupport::FontTest;

MEMIMG& Screen() { return GraphicsSys.MainScreenImage; }

std::vector<std::uint32_t> Pixels() {
    const MEMIMG& m = Screen();
    const int bpp = GetMemImgBytesPerPixel(m.base);
    std::vector<std::uint32_t> out;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            std::uint32_t v = 0;
            std::memcpy(&v, m.pixels + static_cast<std::ptrdiff_t>(y) * m.base->pitch + x * bpp,
                        static_cast<std::size_t>(bpp));
            out.push_back(v & 0xFFFFFF);
        }
    return out;
}
int Differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + static_cast<int>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}
int NotBlack(const std::vector<std::uint32_t>& a) {
    int n = 0;
    for (std::uint32_t v : a) n += v != 0;
    return n;
}
void ClearScreen() { FillMemImgRect(&Screen(), nullptr, 0); }

std::uint32_t C(int r, int g, int b) { return MakeScreenColorCode(r, g, b); }
// Colour codes depend on the started screen: made when used.
std::uint32_t White() { return C(255, 255, 255); }
std::uint32_t Black() { return C(0, 0, 0); }
std::uint32_t Grey() { return C(128, 128, 128); }

class KeyInputDrawTest : public FontTest {
protected:
    void SetUp() override {
        FontTest::SetUp();
        Start();
        ASSERT_NE(GraphicsSys.DrawImage, nullptr);
        SetDrawingBlendMode(0, 255);
        SetDrawColorModulation(255, 255, 255);
        Char_SetNarrowCodeFormat(DX_CHARCODEFORMAT_UTF8);
        InputString_Initialize();
        font_ = GetDefaultFontHandle();
        ASSERT_GE(font_, 0);
        size_ = GetFontSizeOfHandle(font_);
        ASSERT_GT(size_, 0);
        ClearScreen();
    }
    void TearDown() override {
        KeyInputSystem.Ime.CandidateList = nullptr;
        KeyInputSystem.Ime.CandidateListSize = 0;
        KeyInputSystem.Ime.EnabledFlag = KeyInputSystem.Ime.OpenFlag = 0;
        KeyInput_DeleteAll();
        FontTest::TearDown();
    }
    // An active field holding text, with the cursor and selection given (-1 -1: none).
    int Field(const std::u16string& text, int cursor, int selA = -1, int selB = -1, int max = 64) {
        const int h = KeyInput_Create(max, 1, 0, 0, 0, 0);
        EXPECT_GE(h, 0);
        EXPECT_EQ(KeyInput_SetTextWide(text.c_str(), h), 0);
        EXPECT_EQ(KeyInput_SetActive(h), 0);
        KeyInputField* f = KeyInput_GetField(h);
        f->Cursor = cursor;
        f->SelectStart = selA;
        f->SelectEnd = selB;
        return h;
    }
    int W(char16_t ch, double sx = 0) const {
        // The default font caches in memory images, which measure unscaled only: the width times the rate.
        const int w = GetStringWidthWithFontW(&ch, 1, -1, font_, 0);
        return sx > 0 ? static_cast<int>(w * sx) : w;
    }
    // The reference for one line-wrapped run of characters at (x0, y0): each one on its own, wrapping to x0 when
    // it would pass r; selected ones (index in [selA, selB)) on a white box of height s.
    void RefText(const std::u16string& text, int x0, int y0, int r, int lh, int s, int selA, int selB,
                 double sx = 0, double sy = 0) const {
        int x = x0, y = y0;
        for (int i = 0; i < static_cast<int>(text.size()); ++i) {
            const int w = W(text[i], sx);
            if (x + w > r) x = x0, y += lh;
            const bool sel = i >= selA && i < selB;
            if (sel) DrawBoxShape(x, y, x + w, y + s, White(), 1);
            if (sx > 0)
                DrawExtendStringWithFontW(x, y, sx, sy, &text[i], 1, sel ? Black() : White(), font_, sel ? Grey() : Black(), 0);
            else
                DrawStringWithFontW(x, y, &text[i], 1, sel ? Black() : White(), font_, sel ? Grey() : Black(), 0);
            x += w;
        }
    }
    int font_ = -1, size_ = 0;
};

TEST_F(KeyInputDrawTest, EmptyActiveFieldShowsItsCursor) {
    SetDrawClipRect(0, 0, 640, 480);
    const int h = Field(u"", 0);
    ASSERT_EQ(KeyInput_Draw(20, 30, h, 1), 0);
    const auto drawn = Pixels();
    EXPECT_EQ(NotBlack(drawn), 2 * size_);
    ClearScreen();
    DrawBoxShape(20, 30, 22, 30 + size_, White(), 1);
    EXPECT_EQ(Differences(drawn, Pixels()), 0);

    // An inactive field shows no cursor; left of and above the clip it starts at the clip's corner.
    ClearScreen();
    SetDrawClipRect(50, 60, 300, 200);
    KeyInput_SetActive(-1);
    EXPECT_EQ(KeyInput_Draw(0, 0, h, 1), 0);
    EXPECT_EQ(NotBlack(Pixels()), 0);
    KeyInput_SetActive(h);
    EXPECT_EQ(KeyInput_Draw(0, 0, h, 1), 0);
    const auto corner = Pixels();
    ClearScreen();
    SetDrawClipRect(0, 0, 640, 480);
    DrawBoxShape(50, 60, 52, 60 + size_, White(), 1);
    EXPECT_EQ(Differences(corner, Pixels()), 0);
}

TEST_F(KeyInputDrawTest, ScrolledFieldStartsAtTheFirstVisiblePosition) {
    const int w = W(u'A');
    const int lh = size_ + 3 * (size_ / 10);
    // Five characters to a line, one line high.
    SetDrawClipRect(10, 10, 10 + 5 * w, 10 + lh + 1);
    const std::u16string text = u"ABCDEFGHIJKL";
    const int h = Field(text, 12);
    ASSERT_EQ(KeyInput_Draw(10, 10, h, 1), 0);
    const int start = KeyInput_GetField(h)->DrawStartPos;
    EXPECT_EQ(start, 7);  // "HIJKL" and the cursor after them
    const auto drawn = Pixels();
    EXPECT_GT(NotBlack(drawn), 0);
    ClearScreen();
    // The cursor at the end of the line, then the text from H on (what wraps falls outside the clip).
    DrawBoxShape(10 + 5 * w, 10, 10 + 5 * w + 2, 10 + size_, White(), 1);
    DrawBoxShape(10, 10 + lh, 12, 10 + lh + size_, White(), 1);  // its part past the edge, on the next line
    RefText(text.substr(7), 10, 10, 10 + 5 * w, lh, size_, -1, -1);
    EXPECT_EQ(Differences(drawn, Pixels()), 0);

    // The cursor moved back before the first visible position pulls it back.
    KeyInput_GetField(h)->Cursor = 2;
    ClearScreen();
    ASSERT_EQ(KeyInput_Draw(10, 10, h, 1), 0);
    EXPECT_EQ(KeyInput_GetField(h)->DrawStartPos, 2);
    // Text that fits starts at 0 whatever the stored position.
    SetDrawClipRect(0, 0, 640, 480);
    ClearScreen();
    ASSERT_EQ(KeyInput_Draw(10, 10, h, 1), 0);
    EXPECT_EQ(KeyInput_GetField(h)->DrawStartPos, 0);
}

TEST_F(KeyInputDrawTest, SelectionAcrossALineWrap) {
    const int w = W(u'A');
    const int lh = size_ + 3 * (size_ / 10);
    SetDrawClipRect(0, 0, 4 * w + w / 2, 200);
    const std::u16string text = u"ABCDEFGH";
    const int h = Field(text, 6, 2, 6);
    ASSERT_EQ(KeyInput_Draw(0, 0, h, 1), 0);
    const auto drawn = Pixels();
    ClearScreen();
    // Cursor after "EF" on the second line, then the text with C..F selected.
    DrawBoxShape(2 * w, lh, 2 * w + 2, lh + size_, White(), 1);
    RefText(text, 0, 0, 4 * w + w / 2, lh, size_, 2, 6);
    const auto reference = Pixels();
    EXPECT_EQ(Differences(drawn, reference), 0);
    // The selection box shows white on both lines.
    EXPECT_EQ(drawn[static_cast<std::size_t>(lh + size_ - 1) * 640 + 1], 0xFFFFFFu);  // E's box, bottom row
    EXPECT_EQ(drawn[static_cast<std::size_t>(size_ - 1) * 640 + 3 * w], 0xFFFFFFu);   // D's box
}

TEST_F(KeyInputDrawTest, ScaledFieldUsesTheRates) {
    SetDrawClipRect(0, 0, 640, 480);
    const std::u16string text = u"ABC";
    const int h = Field(text, 1);
    ASSERT_EQ(KeyInput_DrawWithScale(40, 50, 2, 1.5, 0.75, h, 1), 0);
    const auto drawn = Pixels();
    ClearScreen();
    const int s = static_cast<int>(size_ * 0.75);
    const int lh = s + 3 * (s / 10);
    const int cx = 40 + W(u'A', 1.5);
    DrawBoxShape(cx, 50, cx + 2, 50 + s, White(), 1);
    RefText(text, 40, 50, 640, lh, s, -1, -1, 1.5, 0.75);
    const auto reference = Pixels();
    EXPECT_EQ(Differences(drawn, reference), 0);
    // Not the unscaled drawing.
    ClearScreen();
    ASSERT_EQ(KeyInput_Draw(40, 50, h, 1), 0);
    EXPECT_GT(Differences(reference, Pixels()), 0);
}

TEST_F(KeyInputDrawTest, RefusedDrawsLeaveTheScreen) {
    const int h = Field(u"AB", 2);
    SetDrawClipRect(10, 10, 10, 100);
    EXPECT_EQ(KeyInput_Draw(10, 10, h, 1), -1);
    SetDrawClipRect(10, 10, 100, 10);
    EXPECT_EQ(KeyInput_Draw(10, 10, h, 1), -1);
    SetDrawClipRect(0, 0, 640, 480);
    for (double rate : {0.0, -1.0, std::nan(""), 1e9}) {
        EXPECT_EQ(KeyInput_DrawWithScale(10, 10, 1, rate, 1.0, h, 1), -1);
        EXPECT_EQ(KeyInput_DrawWithScale(10, 10, 1, 1.0, rate, h, 1), -1);
    }
    EXPECT_EQ(KeyInput_DrawWithScale(10, 10, 0, std::nan(""), 0.0, h, 1), 0);  // rates unused unscaled
    ClearScreen();
    EXPECT_EQ(KeyInput_Draw(10, 10, 12345, 1), -1);
    EXPECT_EQ(KeyInput_Draw(10, 10, h + (1 << 18), 1), -1);  // stale check count
    KeyInput_GetField(h)->EndFlag = 1;
    EXPECT_EQ(KeyInput_Draw(10, 10, h, 1), -1);
    KeyInput_Delete(h);
    EXPECT_EQ(KeyInput_Draw(10, 10, h, 1), -1);
    EXPECT_EQ(NotBlack(Pixels()), 0);
}

// A CANDIDATELIST block of the given candidates.
std::vector<std::uint8_t> CandidateBlock(const std::vector<std::u16string>& list, int selection) {
    const std::uint32_t count = static_cast<std::uint32_t>(list.size());
    std::vector<std::uint8_t> block(24 + 4 * count);
    for (const auto& s : list) block.resize(block.size() + (s.size() + 1) * 2);
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(&block[at], &v, 4); };
    put(0, static_cast<std::uint32_t>(block.size()));
    put(8, count);
    put(12, static_cast<std::uint32_t>(selection));
    std::size_t at = 24 + 4 * count;
    for (std::uint32_t i = 0; i < count; ++i) {
        put(24 + 4 * i, static_cast<std::uint32_t>(at));
        std::memcpy(&block[at], list[i].c_str(), (list[i].size() + 1) * 2);
        at += (list[i].size() + 1) * 2;
    }
    return block;
}

TEST_F(KeyInputDrawTest, CompositionWithAConvertingClauseAndACandidatePage) {
    SetDrawClipRect(0, 0, 640, 480);
    const int h = Field(u"A", 1);
    ImeState& ime = KeyInputSystem.Ime;
    ime.EnabledFlag = ime.OpenFlag = 1;
    const std::u16string comp = u"ABCD";
    std::memcpy(ime.Composition, comp.c_str(), (comp.size() + 1) * 2);
    ime.CompositionCursor = 2;
    ime.AttributeCount = 4;
    const std::uint8_t attributes[4] = {0, 0, 1, 1};
    std::memcpy(ime.Attributes, attributes, 4);
    ime.ClauseOffsets[0] = 0;
    ime.ClauseOffsets[1] = 2;
    ime.ClauseOffsets[2] = 4;
    ime.ClauseCount = 3;
    std::vector<std::u16string> candidates;
    for (int i = 0; i < 12; ++i) candidates.push_back(std::u16string(1, static_cast<char16_t>(u'a' + i)));
    std::vector<std::uint8_t> block = CandidateBlock(candidates, 6);
    ime.CandidateList = block.data();
    ime.CandidateListSize = static_cast<int>(block.size());

    ImeCandidatePage page;
    ASSERT_EQ(Ime_BuildCandidatePage(5, size_, 480, &page), 0);
    EXPECT_EQ(page.PageStart, 5);
    EXPECT_EQ(page.LineCount, 5);
    EXPECT_EQ(std::u16string(page.Lines[0]), u"1:f");
    EXPECT_EQ(std::u16string(page.Lines[4]), u"5:j");
    EXPECT_EQ(std::u16string(page.CountLine), u"7/12");
    EXPECT_EQ(page.SelectedLine, 1);

    ASSERT_EQ(KeyInput_Draw(30, 40, h, 1), 0);
    const auto drawn = Pixels();

    // The reference: field cursor and text, then the composition at the field's cursor.
    ClearScreen();
    const int fh = size_, unit = fh / 10;
    const int x0 = 30 + W(u'A');
    DrawBoxShape(x0, 40, x0 + 2, 40 + fh, White(), 1);
    DrawStringWithFontW(30, 40, u"A", 1, White(), font_, Black(), 0);
    const std::uint32_t yellow = C(255, 255, 0), red = C(255, 0, 0), cyan = C(0, 255, 255);
    int xs[5];
    xs[0] = x0;
    for (int i = 0; i < 4; ++i) xs[i + 1] = xs[i] + W(comp[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 4; ++i) DrawBoxShape(xs[i], 40, xs[i + 1], 40 + fh, i >= 2 ? red : yellow, 1);
    for (int i = 0; i < 4; ++i)
        DrawStringWithFontW(xs[i], 40, &comp[static_cast<std::size_t>(i)], 1, Black(), font_, i >= 2 ? red : yellow, 0);
    DrawBoxShape(xs[2], 40, xs[2] + 2, 40 + fh, cyan, 1);  // IME cursor before the third character
    if (xs[2] - xs[0] > 4 * std::max(1, size_ / 20)) {
        DrawBoxShape(xs[0], 40 + fh + unit, xs[2], 40 + fh + 2 * unit, White(), 1);
        DrawBoxShape(xs[2], 40 + fh + unit, xs[4], 40 + fh + 3 * unit, White(), 1);
    }
    int w = GetStringWidthWithFontW(page.CountLine, -1, -1, font_, 0);
    for (int i = 0; i < 5; ++i) w = std::max(w, GetStringWidthWithFontW(page.Lines[i], -1, -1, font_, 0));
    const int g = 2 * (fh / 3), h2 = fh / 2;
    const int left = xs[2], top = 40 + fh + h2, right = left + w + g, bottom = 40 + h2 + 7 * fh + g;
    DrawBoxShape(left, top, right, bottom, Black(), 1);
    DrawBoxShape(left, top, right, bottom, yellow, 0);
    for (int i = 0; i < 5; ++i)
        DrawStringWithFontW(left + fh / 3, top + fh / 3 + i * fh, page.Lines[i], -1, i == 1 ? red : White(), font_,
                            Black(), 0);
    DrawStringWithFontW(left + fh / 3 + w - GetStringWidthWithFontW(u"7/12", -1, -1, font_, 0), top + fh / 3 + 5 * fh,
                        u"7/12", -1, White(), font_, Black(), 0);
    EXPECT_EQ(Differences(drawn, Pixels()), 0);

    // Without the candidate flag no frame is drawn; a closed IME answers -1 and draws nothing.
    ClearScreen();
    ASSERT_EQ(KeyInput_Draw(30, 40, h, 0), 0);
    EXPECT_EQ(Pixels()[static_cast<std::size_t>(bottom - 1) * 640 + left], 0u);
    ime.OpenFlag = 0;
    ClearScreen();
    EXPECT_EQ(Ime_DrawComposition(30, 40, 0, 1, 1, 5, 1), -1);
    EXPECT_EQ(NotBlack(Pixels()), 0);
}

// The composition's layout is measured, then filled into a block of that size; without the block's memory the
// composition is not drawn and the log says what could not be had.
TEST_F(KeyInputDrawTest, CompositionLayoutIsMeasuredThenFilled) {
    ImeState& ime = KeyInputSystem.Ime;
    const std::u16string comp = u"ABCDEFGHIJ\nKL\U0001F600";
    std::memcpy(ime.Composition, comp.c_str(), (comp.size() + 1) * 2);
    ime.AttributeCount = static_cast<int>(comp.size());
    std::memset(ime.Attributes, 0, sizeof ime.Attributes);
    ime.Attributes[1] = 1;
    const int clip[4] = {5, 0, 5 + 4 * W(u'A'), 480};
    const int units = static_cast<int>(comp.size());
    int lines = -1, chars = -1;
    const int bytes = Ime_LayoutComposition(20, 30, 0, 1, 1, 17, clip, units, font_, nullptr, &lines, &chars);
    EXPECT_EQ(chars, 14);  // the pair counts once, the line break has its record
    ASSERT_GT(lines, 1);
    EXPECT_EQ(bytes, static_cast<int>(sizeof(ImeLayoutHeader) + lines * sizeof(ImeLayoutLine) + chars * sizeof(ImeLayoutChar)));

    std::vector<std::uint8_t> block(static_cast<std::size_t>(bytes), 0xCD);
    ASSERT_EQ(Ime_LayoutComposition(20, 30, 0, 1, 1, 17, clip, units, font_, block.data(), &lines, &chars), 0);
    const auto* header = reinterpret_cast<const ImeLayoutHeader*>(block.data());
    const auto* line = reinterpret_cast<const ImeLayoutLine*>(header + 1);
    const auto* ch = reinterpret_cast<const ImeLayoutChar*>(line + lines);
    EXPECT_EQ(header->LineCount, lines);
    EXPECT_EQ(header->CharCount, chars);
    // The reference walk: from (20, 30), wrapping at the clip's right edge to its left edge.
    int x = 20, y = 30, lineIndex = 0, placed = 0;
    for (int i = 0, p = 0; i < chars; ++i) {
        SCOPED_TRACE(i);
        const bool pair = comp[static_cast<std::size_t>(p)] >= 0xD800 && comp[static_cast<std::size_t>(p)] <= 0xDBFF;
        const int w = comp[static_cast<std::size_t>(p)] == u'\n'
                          ? 0
                          : GetStringWidthWithFontW(&comp[static_cast<std::size_t>(p)], pair ? 2 : 1, -1, font_, 0);
        if (comp[static_cast<std::size_t>(p)] == u'\n' || x + w > clip[2]) {
            x = clip[0];
            y += 17;
            ++lineIndex;
            EXPECT_EQ(line[lineIndex].FirstChar, i);
            EXPECT_EQ(line[lineIndex].X, x);
            EXPECT_EQ(line[lineIndex].Y, y);
        }
        EXPECT_EQ(ch[i].Pos, p);
        EXPECT_EQ(ch[i].Units, pair ? 2 : 1);
        EXPECT_EQ(ch[i].X, x);
        EXPECT_EQ(ch[i].Y, y);
        EXPECT_EQ(ch[i].Width, w);
        EXPECT_EQ(ch[i].Line, lineIndex);
        EXPECT_EQ(ch[i].Target, p == 1 ? 1 : 0);
        x += w;
        p += pair ? 2 : 1;
    }
    EXPECT_EQ(lineIndex + 1, lines);
    for (int i = 0; i < lines; ++i) placed += line[i].CharCount;
    EXPECT_EQ(placed, chars);
    EXPECT_EQ(line[0].X, 20);
    EXPECT_EQ(line[0].FirstChar, 0);

    // Drawn: the block comes from the tracked allocator and goes back to it.
    SetDrawClipRect(0, 0, 640, 480);
    ime.EnabledFlag = ime.OpenFlag = 1;
    const int allocations = Memory_GetAllocCount();
    EXPECT_EQ(Ime_DrawComposition(20, 30, 0, 1, 1, 5, 0), 0);
    EXPECT_GT(NotBlack(Pixels()), 0);
    EXPECT_EQ(Memory_GetAllocCount(), allocations);
    const int screen[4] = {0, 0, 640, 480};
    const int drawnBytes =
        Ime_LayoutComposition(20, 30, 0, 1, 1, size_ + 3 * (size_ / 10), screen, units, font_, nullptr, &lines, &chars);
    {
        TestSupport::ExhaustedHeap exhausted(static_cast<std::size_t>(drawnBytes));
        ClearScreen();
        EXPECT_EQ(Ime_DrawComposition(20, 30, 0, 1, 1, 5, 0), -1);
        EXPECT_EQ(NotBlack(Pixels()), 0);
    }
    EXPECT_EQ(FontTestSupport::LogCount(u"IME文字列描画情報を格納するメモリ領域の確保に失敗しました( 確保しようとしたサイズ "), 1);
}

}  // namespace
