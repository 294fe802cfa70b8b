// Tests of the game layer's text helpers.
#include <gtest/gtest.h>

#include <string>

#include "game/data/TextHelpers.h"

using namespace Game;

namespace {

TEST(TextHelpers, RingsReuseTheFirstSlotOnTheEleventhCall) {
    const char16_t* first = NarrowToWide("a");
    EXPECT_EQ(std::u16string(first), u"a");
    for (int i = 0; i < 9; ++i) NarrowToWide("b");
    EXPECT_EQ(std::u16string(first), u"a");  // still valid after 9 more calls
    NarrowToWide("c");                        // the 10th later call takes the slot
    EXPECT_EQ(std::u16string(first), u"c");
    EXPECT_STREQ(WideToUtf8(u""), "");
    EXPECT_EQ(std::u16string(NarrowToWide("")), u"");
}

TEST(TextHelpers, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(std::u16string(NarrowToWide("a\x80z")), u"a\uFFFDz");
    EXPECT_EQ(std::u16string(NarrowToWide("\xE3\x81")), u"\uFFFD\uFFFD");
    EXPECT_STREQ(WideToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
    EXPECT_STREQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(TextHelpers, LocaleNamesGiveTheirCodePage) {
    const struct {
        const char* Name;
        int CodePage;
    } cases[] = {{"jpn_jpn.932", 932}, {"KOR_KOR.949", 949}, {"", 0}, {"ENU_USA", 0}, {"x.1252y", 1252}, {"a.b.936", 0}};
    for (const auto& c : cases) EXPECT_EQ(CodePageFromLocaleName(c.Name), c.CodePage) << c.Name;
    EXPECT_EQ(TextEncodingLocales[3], "cht_hkg.950");
    EXPECT_EQ(TextEncodingLocales[9], "");
}

TEST(TextHelpers, ByteOrderMarkIsDroppedOnlyBeforeMoreText) {
    EXPECT_STREQ(WideToCodePage(u"\uFEFFab", ""), "ab");
    EXPECT_STREQ(WideToCodePage(u"\uFEFF", ""), "\xEF\xBB\xBF");
    int length = -1;
    EXPECT_EQ(CodePageToUtf8("", "jpn_jpn.932", &length), "");
    EXPECT_EQ(length, 0);
}

TEST(TextHelpers, CodePagesBothWays) {
    const struct {
        const char* Locale;
        const char* Stored;
        const char* Utf8;
    } cases[] = {
        {"jpn_jpn.932", "\x82\xA0\xB1", "\xE3\x81\x82\xEF\xBD\xB1"},  // hiragana a, half-width katakana a
        {"KOR_KOR.949", "\xB0\xA1", "\xEA\xB0\x80"},                  // hangul ga
        {"ENU_USA.1252", "\x80", "\xE2\x82\xAC"},                      // the euro sign
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodePageToUtf8(c.Stored, c.Locale), c.Utf8) << c.Locale;
        EXPECT_STREQ(Utf8ToCodePage(c.Utf8, c.Locale), c.Stored) << c.Locale;
    }
    // A character the code page lacks becomes its default character, wherever it stands in a longer text.
    EXPECT_STREQ(Utf8ToCodePage("a\xE2\x82\xAC" "b", "jpn_jpn.932"), "a?b");
    EXPECT_STREQ(Utf8ToCodePage("\xE3\x81\x82xyz\xE2\x82\xAC", "jpn_jpn.932"), "\x82\xA0xyz?");
    EXPECT_STREQ(Utf8ToCodePage("\xE2\x82\xAC\xE3\x81\x82", "jpn_jpn.932"), "?\x82\xA0");
    // Text between escape markers changes code page; the markers pass unchanged.
    const std::string marker("\x01\x02\x01", 3);
    EXPECT_EQ(DecodeMixedEncodingText("\x82\xA0" + marker + "\x82\xA2", "jpn_jpn.932"),
              "\xE3\x81\x82" + marker + "\xE3\x81\x84");
}

TEST(TextHelpers, MixedEncodingKeepsMarkers) {
    const std::string marker = std::string("\x01\x02\x09", 3);
    EXPECT_EQ(DecodeMixedEncodingText("ab" + marker + "cd", ""), "ab" + marker + "cd");
    // A length byte of 16 or more: the whole text is plain, the 0x01 included.
    EXPECT_EQ(DecodeMixedEncodingText(std::string("a\x01\x10z", 4), ""), std::string("a\x01\x10z", 4));
}

TEST(TextHelpers, Utf8Validity) {
    const struct {
        const char* Text;
        bool Valid;
    } cases[] = {{"", true}, {"abc", true}, {"\xC0\x80", true}, {"\x80", false}, {"\xE3\x81", false},
                 {"\xE3\x81\x82", true}, {"\xF8\x80\x80\x80\x80", false}, {"\xC3(", false}};
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.Text), c.Valid) << c.Text;
    EXPECT_FALSE(IsValidUtf8(nullptr));
}

TEST(TextHelpers, FindSkipsMarkersForShortPatternsOnly) {
    const std::string text = std::string("x\x01\x04zzzq", 7) + "zzzzz";  // the marker covers bytes 1 to 5
    EXPECT_EQ(FindTextFrom(text, "", 0), -1);
    EXPECT_EQ(FindTextFrom(text, "z", 0), 7);  // the z bytes inside the marker are passed over
    EXPECT_EQ(FindTextFrom(text, "q", 0), 6);
    EXPECT_EQ(FindTextFrom(std::string("\x01\x06zzzzz", 7) + "zzzzz", "zzzzz", 0), 2);  // a long one matches inside
    EXPECT_EQ(FindTextFrom("abc", "c", 3), -1);
}

TEST(TextHelpers, PlainTextFromCodedMarkers) {
    const std::string backslash("\x01\x02\x01", 3);
    const std::string ruby("\x01\x02\x09", 3);
    const std::string image("\x01\x02\x17", 3);
    EXPECT_EQ(PlainTextFromCoded("a" + backslash + "b"), "a\\b");
    EXPECT_EQ(PlainTextFromCoded("x" + ruby + "base,reading]y"), "xbasey");
    EXPECT_EQ(PlainTextFromCoded("x" + image + "file.png]y"), "xy");
    EXPECT_EQ(PlainTextFromCoded("x" + ruby + "nocomma"), "xnocomma");
}

TEST(TextHelpers, WidthsAndCuts) {
    EXPECT_EQ(TextDisplayWidth("A"), 1);
    EXPECT_EQ(TextDisplayWidth("\xE3\x81\x82"), 2);    // hiragana a
    EXPECT_EQ(TextDisplayWidth("\xEF\xBD\xB1"), 1);    // half-width katakana a, U+FF71
    EXPECT_EQ(TextDisplayWidth("\xEF\xBD\xA1"), 2);    // U+FF61 counts 2 here
    EXPECT_EQ(TextDisplayWidth("\x01\x02\x1F"), 0);
    EXPECT_EQ(CutTextToWidth("abc", 2, true), "ab..");
    EXPECT_EQ(CutTextToWidth("ab", 2, true), "ab");
    EXPECT_EQ(CutTextToWidth("a\nb", 2, false), "a\nb");
    EXPECT_EQ(CutTextToWidth("\xEF\xBD\xA1x", 2, false), "\xEF\xBD\xA1x");  // U+FF61 counts 1 here
    // A character that does not fit is passed over; the dots come only while text remains after it.
    EXPECT_EQ(CutTextToWidth("\xE3\x81\x82\xE3\x81\x84", 3, true), "\xE3\x81\x82");
    EXPECT_EQ(CutTextToWidth("\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86", 3, true), "\xE3\x81\x82..");
    EXPECT_EQ(CutTextToWidth("", 5, true), "");
}

// A byte limit keeps whole characters of the text's code page; stray bytes count as one-byte characters.
TEST(TextHelpers, ByteCutsKeepWholeCharacters) {
    const struct {
        std::string text;
        std::size_t limit;
        int codePage;
        std::string expected;
    } cases[] = {
        {"ab\xE3\x83\x86", 4, 65001, "ab"},
        {"ab\xE3\x83\x86", 5, 65001, "ab\xE3\x83\x86"},
        {"a\xF0\x9F\x8C\x99z", 4, 0, "a"},
        {"a\xF0\x9F\x8C\x99z", 5, 65001, "a\xF0\x9F\x8C\x99"},
        {"ab\x80\x80\x80\x80", 3, 65001, "ab\x80"},  // continuation bytes without a lead byte
        {"\xE3\x83", 1, 65001, ""},
        {"a\x83\x65\x83\x65", 4, 932, "a\x83\x65"},   // テテ: the cut would fall between lead and trail byte
        {"\x83\x65\xB1\x83\x65", 3, 932, "\x83\x65\xB1"},  // half-width katakana is one byte
        {"\xB0\xA1\xB0\xA1", 3, 936, "\xB0\xA1"},
        {"\xB0\xA1\xB0\xA1", 3, 949, "\xB0\xA1"},
        {"\xA4\x40\xA4\x40", 3, 950, "\xA4\x40"},
        {"caf\xE9\xE9", 4, 1252, "caf\xE9"},
        {"short", 10, 932, "short"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutTextToBytes(c.text, c.limit, c.codePage), c.expected) << c.codePage << " limit " << c.limit;
}

// The half-width forms are exact byte ranges; a three-byte form just outside them (or with a third byte that is
// no continuation byte) is a full-width character.
TEST(TextHelpers, HalfWidthRangesAreExact) {
    const struct {
        const char* Text;
        int DisplayWidth;  // TextDisplayWidth
        int CutWidth;      // width taken by CutTextToWidth: the longest cut of the text that fits in 1 cell
    } cases[] = {
        {"\xEF\xBD\xA5", 2, 1},  // U+FF65: 2 in the display width, 1 in the cut
        {"\xEF\xBD\xA6", 1, 1},  // U+FF66
        {"\xEF\xBD\xBF", 1, 1},  // U+FF7F
        {"\xEF\xBD\xC0", 2, 2},  // not a character: no continuation byte in third place
        {"\xEF\xBE\x80", 1, 1},  // U+FF80
        {"\xEF\xBE\x9F", 1, 1},  // U+FF9F
        {"\xEF\xBE\xA0", 1, 2},  // U+FFA0: 1 in the display width, 2 in the cut
        {"\xEF\xBE\x41", 2, 2},
        {"\xEF\xBF\x9F", 1, 2},  // U+FFDF
        {"\xEF\xBF\xA0", 2, 2},  // U+FFE0
        {"\xEF\xBF\x41", 2, 2},
    };
    for (const auto& c : cases) {
        std::string text = c.Text;
        EXPECT_EQ(TextDisplayWidth(text), c.DisplayWidth) << testing::PrintToString(text);
        EXPECT_EQ(CutTextToWidth(text, 1, false), c.CutWidth == 1 ? text : std::string()) << testing::PrintToString(text);
    }
}

TEST(TextHelpers, EncodingsAndNumbers) {
    EXPECT_EQ(PercentEncode("a b~"), "a+b%7E");
    EXPECT_EQ(PercentEncode("&*-.=_\xE3"), "&*-.=_%E3");
    const std::uint8_t bytes[] = {'M', 'a', 'n', 'y'};
    EXPECT_EQ(EncodeBase64(bytes, 3), "TWFu");
    EXPECT_EQ(EncodeBase64(bytes, 4), "TWFueQ==");
    EXPECT_STREQ(IntToText(-5), "-5");
    EXPECT_EQ(ReplaceAllText("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAllText("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAllWideText(u"xyx", u"x", u"z"), u"zyz");
}

}  // namespace
