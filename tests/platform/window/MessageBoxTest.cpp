// Tests of the message box's picture: its texts drawn offscreen with the font stand-in, its buttons, its wrapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Win32/user/User32.h"

using namespace Win32;

namespace {

// Pixels of the picture's text area that are not paper.
int Ink(const MessageBoxPicture& p) {
    int n = 0;
    for (LONG y = p.Text.top; y < p.Text.bottom && y < p.Height; ++y)
        for (LONG x = p.Text.left; x < p.Text.right && x < p.Width; ++x)
            n += p.Pixels[static_cast<std::size_t>(y) * p.Width + x] != 0xFFFFFF;
    return n;
}

// The text area's pixels, row by row, cut to `width` x `height`.
std::vector<DWORD> TextPixels(const MessageBoxPicture& p, int width, int height) {
    std::vector<DWORD> out;
    for (LONG y = p.Text.top; y < p.Text.top + height && y < p.Height; ++y)
        for (LONG x = p.Text.left; x < p.Text.left + width && x < p.Width; ++x)
            out.push_back(p.Pixels[static_cast<std::size_t>(y) * p.Width + x]);
    return out;
}

TEST(MessageBoxPicture, JapaneseAndEnglishTextsAreDrawn) {
    const MessageBoxPicture japanese =
        Stub_DrawMessageBox(u"起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。", u"エラー", MB_OK);
    const MessageBoxPicture english =
        Stub_DrawMessageBox(u"Could not write to Game.ini.\r\nPlease check the access rights.", u"Write Error", MB_OK);
    for (const MessageBoxPicture* p : {&japanese, &english}) {
        ASSERT_EQ(p->Pixels.size(), static_cast<std::size_t>(p->Width) * p->Height);
        EXPECT_GT(p->Text.bottom - p->Text.top, 20);  // two lines
        EXPECT_GT(Ink(*p), 300);
    }
    EXPECT_NE(TextPixels(japanese, 150, 30), TextPixels(english, 150, 30));

    // Japanese glyphs, not one missing-glyph box for every character: two kana texts look different.
    const MessageBoxPicture a = Stub_DrawMessageBox(u"あいうえお", u"エラー", MB_OK);
    const MessageBoxPicture b = Stub_DrawMessageBox(u"かきくけこ", u"エラー", MB_OK);
    EXPECT_GT(Ink(a), 60);
    EXPECT_NE(TextPixels(a, 60, 14), TextPixels(b, 60, 14));
}

TEST(MessageBoxPicture, LongLinesWrapAndButtonsFit) {
    std::u16string words;
    for (int i = 0; i < 60; ++i) words += u"word ";
    const MessageBoxPicture wrapped = Stub_DrawMessageBox(words.c_str(), u"Caption", MB_YESNOCANCEL);
    const MessageBoxPicture single = Stub_DrawMessageBox(u"word", u"Caption", MB_YESNOCANCEL);
    EXPECT_LE(wrapped.Width, 700);
    EXPECT_GT(wrapped.Text.bottom - wrapped.Text.top, 2 * (single.Text.bottom - single.Text.top));
    // Three buttons of at least 88 pixels stand in the box whatever its text.
    EXPECT_GE(single.Width, 3 * 88);
}

}  // namespace
