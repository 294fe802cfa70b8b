// Tests of code tables and conversion: each code page both ways, the dedicated and per-character paths.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Platform/Win32/kernel/CodePage.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/library/char/CharTestUtil.h"

using namespace RaZod;
using chartest::Bytes;
using chartest::Hex;
using chartest::Utf16;
using chartest::Utf32;

namespace {

struct CodeCase {
    int Format;
    std::uint32_t Code;     // code-page code
    std::uint32_t Unicode;  // its UTF-16 unit
};

}  // namespace

TEST(CharCodeTables, EachCodePageBothWays) {
    const CodeCase cases[] = {
        {932, 0x41, 0x41},       {932, 0x5C, 0x5C},       {932, 0x82A0, 0x3042},  {932, 0x8342, 0x30A3},
        {932, 0xB1, 0xFF71},     {932, 0x815F, 0xFF3C},   {932, 0xF040, 0xE000},  {936, 0xD6D0, 0x4E2D},
        {936, 0xB0A1, 0x554A},   {936, 0x80, 0x20AC},     {949, 0xB0A1, 0xAC00},  {949, 0xC7D1, 0xD55C},
        {949, 0x41, 0x41},       {950, 0xA440, 0x4E00},   {950, 0xA4A4, 0x4E2D},  {950, 0xA140, 0x3000},
        {1252, 0x80, 0x20AC},    {1252, 0xA4, 0xA4},      {1252, 0x9F, 0x178},    {1252, 0xE9, 0xE9},
        {1252, 0x81, 0x81},      {32764, 0xA4, 0x20AC},   {32764, 0xA6, 0x160},   {32764, 0xA8, 0x161},
        {32764, 0xB4, 0x17D},    {32764, 0xB8, 0x17E},    {32764, 0xBC, 0x152},   {32764, 0xBD, 0x153},
        {32764, 0xBE, 0x178},    {32764, 0xE9, 0xE9},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.Format) + " code " + std::to_string(c.Code));
        EXPECT_EQ(Char_ConvertCharCode(c.Code, c.Format, 1200), c.Unicode);
        EXPECT_EQ(Char_ConvertCharCode(c.Unicode, 65001, c.Format), c.Code);
    }
}

TEST(CharCodeTables, DuplicatesAndIso885915Differences) {
    // Two codes for one character: the table keeps the higher (0x81E0 and 0x8790 both give U+2252).
    EXPECT_EQ(Char_ConvertCharCode(0x81E0, 932, 1200), 0x2252u);
    EXPECT_EQ(Char_ConvertCharCode(0x8790, 932, 1200), 0x2252u);
    EXPECT_EQ(Char_ConvertCharCode(0x2252, 1200, 932), 0x8790u);
    // 32764: only the eight positions change; the old characters still find their bytes and the C1 bytes keep
    // their Windows-1252 characters.
    EXPECT_EQ(Char_ConvertCharCode(0xA4, 1200, 32764), 0xA4u);
    EXPECT_EQ(Char_ConvertCharCode(0xBE, 1200, 32764), 0xBEu);
    EXPECT_EQ(Char_ConvertCharCode(0x80, 32764, 1200), 0x20ACu);
    EXPECT_EQ(Char_ConvertCharCode(0x8A, 32764, 1200), 0x160u);
    EXPECT_EQ(Char_ConvertCharCode(0x9F, 32764, 1200), 0x178u);
    EXPECT_EQ(Char_ConvertCharCode(0x20AC, 1200, 1252), 0x80u);
    // Between code pages through Unicode; no equivalent gives 0.
    EXPECT_EQ(Char_ConvertCharCode(0x82A0, 932, 949), 0xAAA2u);
    EXPECT_EQ(Char_ConvertCharCode(0xB0A1, 949, 932), 0u);
    EXPECT_EQ(Char_ConvertCharCode(0x82, 932, 1200), 0u);  // a lead byte alone
    // Above the BMP no code page has a character.
    EXPECT_EQ(Char_ConvertCharCode(0x1F600, 1200, 936), 0u);
    EXPECT_EQ(Char_ConvertCharCode(0x1F600, 1200, 932), 0u);
    // ASCII: codes below 256 as they are, from any format; ASCII as a source keeps every code.
    EXPECT_EQ(Char_ConvertCharCode(0xB1, 932, 32765), 0xB1u);
    EXPECT_EQ(Char_ConvertCharCode(0x82A0, 932, 32765), 0u);
    EXPECT_EQ(Char_ConvertCharCode(0xE9, 65001, 32765), 0xE9u);
    EXPECT_EQ(Char_ConvertCharCode(0x3042, 65001, 32765), 0u);
    EXPECT_EQ(Char_ConvertCharCode(0x3042, 32765, 1200), 0x3042u);
    EXPECT_EQ(Char_ConvertCharCode(0x41, 437, 1200), 0u);
    EXPECT_EQ(Char_ConvertCharCode(0x41, 437, 437), 0x41u);
}

TEST(CharCodeTables, BuiltOnceOnFirstUseFromManyThreads) {
    EXPECT_EQ(Char_BuildCodeTable(65001), -1);
    EXPECT_EQ(Char_BuildCodeTable(32765), -1);
    // In a fresh process, so that the first use really builds the table.
    EXPECT_EXIT(
        {
            std::vector<std::thread> threads;
            std::atomic<int> good{0};
            for (int i = 0; i < 4; ++i)
                threads.emplace_back([&] {
                    if (Char_ConvertCharCode(0xA4A4, 950, 1200) == 0x4E2D) ++good;
                });
            for (auto& t : threads) t.join();
            std::_Exit(good == 4 && Char_BuildCodeTable(950) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

struct ConvertCase {
    const char* Name;
    std::string Source;
    int SrcLength;
    int SrcFormat;
    std::uint32_t DstSize;
    int DstFormat;
    int Result;
    std::string Expected;  // the bytes written, terminator included
};

void CheckConvert(const ConvertCase& c) {
    SCOPED_TRACE(std::string(c.Name) + " (" + std::to_string(c.SrcFormat) + " -> " + std::to_string(c.DstFormat) + ")");
    std::string out(c.DstSize + 8, '\xEE');
    int result = Char_ConvertString(c.Source.data(), c.SrcLength, c.SrcFormat, out.data(), c.DstSize, c.DstFormat);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(Hex(out.substr(0, c.Expected.size())), Hex(c.Expected));
    EXPECT_EQ(static_cast<unsigned char>(out[c.DstSize]), 0xEE) << "wrote past dstSize";
}

}  // namespace

TEST(CharConvertString, CodePagesBothWays) {
    const ConvertCase cases[] = {
        {"sjis to utf16", Bytes("\x93\xFA\x96\x7B" "A\xB1"), -1, 932, 64, 1200, 10, Utf16(u"日本Aｱ")},
        {"utf16 to sjis", Utf16(u"日本Aｱ"), -1, 1200, 64, 932, 7, Bytes("\x93\xFA\x96\x7B" "A\xB1")},
        {"sjis to utf8", Bytes("\x82\xA0"), -1, 932, 64, 65001, 4, Bytes("\xE3\x81\x82")},
        {"uhc to utf16", Bytes("\xC7\xD1\xB1\xB9"), -1, 949, 64, 1200, 6, Utf16(u"한국")},
        {"utf8 to uhc", Bytes("\xED\x95\x9C\xEA\xB5\xAD"), -1, 65001, 64, 949, 5, Bytes("\xC7\xD1\xB1\xB9")},
        {"big5 to utf16", Bytes("\xA4\xA4\xA4\xE5"), -1, 950, 64, 1200, 6, Utf16(u"中文")},
        {"utf16 to big5", Utf16(u"中文"), -1, 1200, 64, 950, 5, Bytes("\xA4\xA4\xA4\xE5")},
        {"gbk to utf16", Bytes("\xD6\xD0\xCE\xC4\x80"), -1, 936, 64, 1200, 8, Utf16(u"中文€")},
        {"utf16 to gbk", Utf16(u"中文€"), -1, 1200, 64, 936, 6, Bytes("\xD6\xD0\xCE\xC4\x80")},
        {"1252 to utf16", Bytes("\x80\xA4\xE9"), -1, 1252, 64, 1200, 8, Utf16(u"€¤é")},
        {"32764 to utf16", Bytes("\x80\xA4\xE9"), -1, 32764, 64, 1200, 8, Utf16(u"€€é")},
        {"utf16 euro to 32764", Utf16(u"€"), -1, 1200, 64, 32764, 2, Bytes("\xA4")},
        {"utf16 euro to 1252", Utf16(u"€"), -1, 1200, 64, 1252, 2, Bytes("\x80")},
        {"sjis to uhc", Bytes("\x82\xA0"), -1, 932, 64, 949, 3, Bytes("\xAA\xA2")},
        {"uhc to sjis keeps only what sjis has", Bytes("\xAA\xA2\xB0\xA1"), -1, 949, 64, 932, 3, Bytes("\x82\xA0")},
        // A lead byte cut off by the terminator is a character of its own with no mapping: dropped, and nothing
        // beyond the terminator is read.
        {"sjis cut lead byte", Bytes("a\x82"), -1, 932, 64, 1200, 4, Utf16(u"a")},
        {"gbk cut lead byte", Bytes("a\xD6"), -1, 936, 64, 1200, 4, Utf16(u"a")},
        {"utf8 cut sequence", Bytes("a\xE3\x81"), -1, 65001, 64, 1200, 4, Utf16(u"a")},
        {"lone high surrogate at the end", Utf16(u"a\xD83D"), -1, 1200, 64, 65001, 5, Bytes("a\xED\xA0\xBD")},
        {"ascii E9 to utf16", Bytes("\xE9" "A"), -1, 32765, 64, 1200, 6, Utf16(u"éA")},
        {"ascii keeps its codes in gbk", Bytes("A\x80"), -1, 32765, 64, 936, 3, Bytes("A\x80")},
    };
    for (const ConvertCase& c : cases) CheckConvert(c);
}

TEST(CharConvertString, UnicodeFormatsAndSurrogates) {
    const ConvertCase cases[] = {
        {"pair to utf8", Utf16(u"A\U0001F600"), -1, 1200, 64, 65001, 6, Bytes("A\xF0\x9F\x98\x80")},
        {"utf8 to utf16be pair", Bytes("\xF0\x9F\x98\x80"), -1, 65001, 64, 1201, 6, Utf16(u"\U0001F600", true)},
        {"utf16le to utf32le", Utf16(u"\U0001F600x"), -1, 1200, 64, 32766, 12, Utf32(U"\U0001F600x")},
        {"utf32be to utf16le", Utf32(U"\U0010FFFFa", true), -1, 32767, 64, 1200, 8, Utf16(u"\U0010FFFFa")},
        {"utf32 above 0x10FFFF dropped in utf16", Utf32(U"a\x110000" "b"), -1, 32766, 64, 1200, 6, Utf16(u"ab")},
        {"utf32 to utf8 keeps 0x110000", Utf32(U"\x110000"), -1, 32766, 64, 65001, 5, Bytes("\xF4\x90\x80\x80")},
        {"utf16be to utf16le", Utf16(u"\u3042b", true), -1, 1201, 64, 1200, 6, Utf16(u"\u3042b")},
        {"utf8 stops at 0x80", Bytes("ab\x80" "cd"), -1, 65001, 64, 1200, 6, Utf16(u"ab")},
        {"utf8 to ascii drops", Bytes("a\xC3\xA9\xE3\x81\x82" "b"), -1, 65001, 64, 32765, 4, Bytes("a\xE9" "b")},
        {"sjis to ascii drops half-width kana", Bytes("a\xB1\x82\xA0" "b"), -1, 932, 64, 32765, 3, Bytes("ab")},
        {"pair to sjis dropped", Utf16(u"a\U0001F600b"), -1, 1200, 64, 932, 3, Bytes("ab")},
        {"pair to gbk dropped", Utf16(u"a\U0001F600b"), -1, 1200, 64, 936, 3, Bytes("ab")},
        {"srcLength in units", Utf16(u"abcdef"), 3, 1200, 64, 65001, 4, Bytes("abc")},
        {"srcLength stops before a cut pair", Utf16(u"a\U0001F600"), 2, 1200, 64, 65001, 2, Bytes("a")},
        {"srcLength stops before a cut utf8", Bytes("a\xE3\x81\x82"), 2, 65001, 64, 1200, 4, Utf16(u"a")},
        {"srcLength 0", Bytes("abc"), 0, 65001, 64, 1200, 2, Utf16(u"")},
    };
    for (const ConvertCase& c : cases) CheckConvert(c);
}

TEST(CharConvertString, LengthLimitedSourceIsNotReadBeyondItsLength) {
    // The source is a block of exactly srcLength units with no terminator, as a caller converting a part of a
    // file hands it over: a character whose later units would lie beyond the block ends the text there.
    struct Case {
        const char* Name;
        std::string Units;  // the whole block
        int SrcLength;
        int SrcFormat;
        int DstFormat;
        int Result;
        std::string Expected;
    };
    auto u16 = [](const std::u16string& text, bool bigEndian = false) {
        std::string bytes = Utf16(text, bigEndian);
        return bytes.substr(0, bytes.size() - 2);
    };
    const Case cases[] = {
        {"gbk lead byte last", "a\xD6", 2, 936, 1200, 4, Utf16(u"a")},
        {"gbk whole characters", "ab\xD6\xD0", 4, 936, 65001, 6, Bytes("ab\xE4\xB8\xAD")},
        {"sjis lead byte last", "a\x82", 2, 932, 1200, 4, Utf16(u"a")},
        {"sjis lead byte last to ascii", "a\x82", 2, 932, 32765, 2, Bytes("a")},
        {"sjis lead byte last to uhc", "a\x82", 2, 932, 949, 2, Bytes("a")},
        {"sjis whole characters to uhc", "\x82\xA0" "a", 3, 932, 949, 4, Bytes("\xAA\xA2" "a")},
        {"high surrogate last to utf8", u16(u"a\xD83D"), 2, 1200, 65001, 2, Bytes("a")},
        {"high surrogate last to utf32", u16(u"a\xD83D"), 2, 1200, 32766, 8, Utf32(U"a")},
        {"big-endian high surrogate last", u16(u"a\xD83D", true), 2, 1201, 1200, 4, Utf16(u"a")},
        {"high surrogate last to gbk", u16(u"a\xD83D"), 2, 1200, 936, 2, Bytes("a")},
        {"whole pair inside", u16(u"a\U0001F600"), 3, 1200, 65001, 6, Bytes("a\xF0\x9F\x98\x80")},
        {"utf8 lead byte last to uhc", "a\xE3", 2, 65001, 949, 2, Bytes("a")},
        {"utf8 lead byte last to utf16", "a\xE3", 2, 65001, 1200, 4, Utf16(u"a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto block = std::make_unique<char[]>(c.Units.size());
        std::memcpy(block.get(), c.Units.data(), c.Units.size());
        std::string out(64, '\xEE');
        EXPECT_EQ(Char_ConvertString(block.get(), c.SrcLength, c.SrcFormat, out.data(), 64, c.DstFormat), c.Result);
        EXPECT_EQ(Hex(out.substr(0, c.Expected.size())), Hex(c.Expected));
        EXPECT_EQ(Char_ConvertString(block.get(), c.SrcLength, c.SrcFormat, nullptr, CHAR_MEASURE_SIZE, c.DstFormat),
                  c.Result);
    }
}

TEST(CharConvertString, SameFormatCopy) {
    const ConvertCase cases[] = {
        {"three of six", Bytes("abcdef"), 3, 65001, 64, 65001, 4, Bytes("abc")},
        {"whole", Utf16(u"abc"), -1, 1200, 64, 1200, 8, Utf16(u"abc")},
        {"cut to the room", Utf16(u"abcdef"), -1, 1200, 7, 1200, 6, Utf16(u"ab")},
        {"room below one unit", Utf16(u"abc"), -1, 1200, 1, 1200, 0, ""},
        {"utf32 cut", Utf32(U"abc"), -1, 32766, 8, 32766, 8, Utf32(U"a")},
    };
    for (const ConvertCase& c : cases) CheckConvert(c);
    EXPECT_EQ(Char_ConvertString("abc", -1, 437, nullptr, 64, 437), -1);
    EXPECT_EQ(Char_ConvertString("abcdef", 3, 932, nullptr, 0, 932), 4);
}

TEST(CharConvertString, SmallDestinations) {
    const ConvertCase cases[] = {
        // Dedicated routines skip a character that does not fit and go on with the next.
        {"a b into 3", Utf16(u"ab"), -1, 1200, 3, 65001, 3, Bytes("ab")},
        {"a e-acute into 3", Utf16(u"aé"), -1, 1200, 3, 65001, 2, Bytes("a")},
        {"skipped then shorter", Utf16(u"中a"), -1, 1200, 3, 65001, 2, Bytes("a")},
        {"pair skipped in utf16", Bytes("\xF0\x9F\x98\x80" "b"), -1, 65001, 5, 1200, 4, Utf16(u"b")},
        {"no room for a terminator", Utf16(u"ab"), -1, 1200, 3, 32766, 0, ""},
        // The per-character path stops at the first character that does not fit.
        {"per-character stops", Bytes("\xD6\xD0" "a"), -1, 936, 3, 65001, 1, Bytes("")},
        {"per-character fits", Bytes("\xD6\xD0" "a"), -1, 936, 5, 65001, 5, Bytes("\xE4\xB8\xAD" "a")},
        {"per-character ends at room of one terminator", Bytes("ab"), -1, 32765, 4, 1200, 4, Utf16(u"a")},
        {"per-character no room", Bytes("ab"), -1, 32765, 1, 1200, 0, ""},
    };
    for (const ConvertCase& c : cases) CheckConvert(c);
}

TEST(CharConvertString, MeasuringWithoutDestination) {
    // Dedicated pairs count every character whatever dstSize says.
    EXPECT_EQ(Char_ConvertString("\xE3\x81\x82" "bc", -1, 65001, nullptr, 0, 1200), 8);
    EXPECT_EQ(Char_ConvertString("\xE3\x81\x82" "bc", -1, 65001, nullptr, 3, 1200), 8);
    // The per-character path tests the size even when it only measures: callers pass a large size.
    EXPECT_EQ(Char_ConvertString("\xD6\xD0" "a", -1, 936, nullptr, CHAR_MEASURE_SIZE, 1200), 6);
    EXPECT_EQ(Char_ConvertString("\xD6\xD0" "a", -1, 936, nullptr, 0, 1200), 0);
    // A null source is an empty text.
    char16_t out[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(Char_ConvertString(nullptr, -1, 65001, out, sizeof out, 1200), 2);
    EXPECT_EQ(out[0], 0);
}

TEST(CharConvertString, TwoPathsDifferOnUnconvertibleAndTightRoom) {
    // The same text through a dedicated pair (UTF-16 -> UTF-8) and the per-character path (GBK -> UTF-8):
    // 中 fits only without its terminator. The dedicated routine skips it and writes the later a; the
    // per-character path stops there.
    char a[8], b[8];
    EXPECT_EQ(Char_ConvertString(Utf16(u"中a").data(), -1, 1200, a, 3, 65001), 2);
    EXPECT_STREQ(a, "a");
    EXPECT_EQ(Char_ConvertString("\xD6\xD0" "a", -1, 936, b, 3, 65001), 1);
    EXPECT_STREQ(b, "");
    // A character without an equivalent is dropped by both, and both go on.
    EXPECT_EQ(Char_ConvertString(Utf16(u"x\u00E9y").data(), -1, 1200, a, sizeof a, 932), 3);
    EXPECT_STREQ(a, "xy");
    EXPECT_EQ(Char_ConvertString(Utf16(u"x\u3042y").data(), -1, 1200, b, sizeof b, 1252), 3);
    EXPECT_STREQ(b, "xy");
    // One character to ASCII: the code itself; a string: through its Unicode value.
    EXPECT_EQ(Char_ConvertCharCode(0xB1, 932, 32765), 0xB1u);
    EXPECT_EQ(Char_ConvertString("\xB1", -1, 932, a, sizeof a, 32765), 1);
}

TEST(CodePageStandIn, CountsAndStrictFailures) {
    using Win32::MB_ERR_INVALID_CHARS;
    using Win32::MultiByteToWideChar;
    char16_t out[8];
    EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x82\xA0", -1, out, 8), 2);
    EXPECT_EQ(out[0], u'\u3042');
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(MultiByteToWideChar(932, 0, "\x82\xA0" "ab", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(949, 0, "\xB0\xA1", 2, out, 8), 1);  // no terminator counted
    // A lead byte without its trail byte fails with the flag.
    Win32::SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x82", -1, out, 8), 0);
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, "\xFF", -1, out, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(65001, MB_ERR_INVALID_CHARS, "a\x80", -1, out, 8), 0);
    // Without it the bad sequence is replaced and the rest still converts.
    EXPECT_EQ(MultiByteToWideChar(65001, 0, "a\x80" "b", -1, out, 8), 4);
    EXPECT_EQ(std::u16string(out, 3), u"a\uFFFDb");
    EXPECT_EQ(MultiByteToWideChar(949, 0, "\xFF" "b", -1, out, 8), 3);
    EXPECT_EQ(out[1], u'b');
    EXPECT_EQ(MultiByteToWideChar(932, 0, "\x81\x20" "c", -1, out, 8), 4);
    EXPECT_EQ(std::u16string(out, 3), u"\u30FB c");
    // Bytes that Windows maps and glibc leaves undefined.
    EXPECT_EQ(MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, "\x81", -1, out, 8), 2);
    EXPECT_EQ(out[0], 0x81);
    EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x80\xA0\xFD", -1, out, 8), 4);
    EXPECT_EQ(std::u16string(out, 3), u"\u0080\uF8F0\uF8F1");
    // Output too small, unknown code page, bad arguments.
    Win32::SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(932, 0, "abcdefghij", -1, out, 8), 0);
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(437, 0, "a", -1, out, 8), 0);
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(932, 0, nullptr, -1, out, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(932, 0, "a", 0, out, 8), 0);
}
