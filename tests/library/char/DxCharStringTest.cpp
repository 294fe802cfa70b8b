// Tests of the string family, its narrow and wide forms, the integer parsers and the current directory.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "Library/Main/DxChar.h"
#include "tests/library/char/CharTestUtil.h"

using namespace RaZod;
using chartest::Hex;
using chartest::Utf16;
using chartest::Utf32;

// Lengths are counted in code units of the given code page, not in characters: two three-byte
// UTF-8 characters give 6, and a character outside the basic plane in code page 1200 gives 2 for
// its surrogate pair. Code page 437 is expected to give 0 even for the non-empty "abc".
TEST(CharString, LengthInCodeUnits) {
    EXPECT_EQ(Char_StringLength(65001, "\xE3\x81\x82\xE3\x81\x84"), 6);
    EXPECT_EQ(Char_StringLength(1200, u"あい"), 2);
    EXPECT_EQ(Char_StringLength(1200, u"\U0001F600"), 2);
    // Utf32 returns a std::string holding the units, so data() hands over a char pointer to text
    // in the 32766 layout.
    EXPECT_EQ(Char_StringLength(32766, Utf32(U"abc").data()), 3);
    EXPECT_EQ(Char_StringLength(437, "abc"), 0);
}

TEST(CharString, BoundedCopies) {
    char16_t buffer[8];
    // Refilling with '#' before each case lets the expected strings show exactly which units the
    // copy wrote and which it left alone.
    auto reset = [&] { std::fill(std::begin(buffer), std::end(buffer), u'#'); };
    struct Case {
        std::uint32_t Size;
        std::u16string Expected;  // what the buffer holds afterwards, '#' untouched
    };
    // The size is in bytes and only whole units count: sizes 5 and 4 both give two char16_t units,
    // so only 'a' and the terminator land; size 1 holds no unit, so nothing is written, not even a
    // terminator; size 16 gives eight units, enough for "abcdef" and its terminator.
    const Case cases[] = {{5, std::u16string(u"a\0######", 8)},
                          {4, std::u16string(u"a\0######", 8)},
                          {1, u"########"},
                          {0, u"########"},
                          {16, std::u16string(u"abcdef\0#", 8)}};
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.Size));
        reset();
        Char_StringCopySafe(1200, buffer, c.Size, u"abcdef");
        EXPECT_EQ(std::u16string(buffer, 8), c.Expected);
    }

    char text[8];
    std::strcpy(text, "abcdef");
    Char_StringConcatSafe(65001, text, 7, "xyz");  // already holds size - 1 units
    EXPECT_STREQ(text, "abcdef");
    std::strcpy(text, "ab");
    // Size 6 fits "ab", all of "xyz" and the terminator exactly.
    Char_StringConcatSafe(65001, text, 6, "xyz");
    EXPECT_STREQ(text, "abxyz");
    std::strcpy(text, "ab");
    // One byte less leaves room for only "xy": 2 + 2 + 1 terminator = 5 bytes.
    Char_StringConcatSafe(65001, text, 5, "xyz");
    EXPECT_STREQ(text, "abxy");
    // A destination without a terminator inside its size gets nothing appended and nothing read beyond it.
    char full[4] = {'a', 'b', 'c', 'd'};
    Char_StringConcatSafe(65001, full, sizeof full, "z");
    EXPECT_EQ(std::string(full, 4), "abcd");

    // Narrow and wide sized forms.
    SetNarrowCharCodeFormat(65001);
    char narrow[4];
    // Four bytes keep three characters of "hello" and the terminator, which leaves the concat
    // below no room for "!".
    StringCopySafeA(narrow, sizeof narrow, "hello");
    EXPECT_STREQ(narrow, "hel");
    StringConcatSafeA(narrow, sizeof narrow, "!");
    EXPECT_STREQ(narrow, "hel");
    char16_t wide[6];
    StringCopySafeW(wide, sizeof wide, u"ab");
    // sizeof wide is 12 bytes, six units: "ab", then three units of "cdefg", then the terminator,
    // so "fg" is dropped.
    StringConcatSafeW(wide, sizeof wide, u"cdefg");
    EXPECT_EQ(std::u16string(wide), u"abcde");
}

TEST(CharString, CountedCopies) {
    char out[8];
    std::memset(out, '#', sizeof out);
    // A source shorter than the count has the rest of the count filled with terminators ("ab" with
    // count 5 writes two letters and three zeros); a longer one has exactly count units copied and
    // no terminator added; count 0 writes nothing.
    Char_StringCopyCount(65001, out, "ab", 5);
    EXPECT_EQ(std::string(out, 8), std::string("ab\0\0\0###", 8));
    std::memset(out, '#', sizeof out);
    Char_StringCopyCount(65001, out, "abcde", 2);
    EXPECT_EQ(std::string(out, 8), "ab######");
    std::memset(out, '#', sizeof out);
    Char_StringCopyCount(65001, out, "abcde", 0);
    EXPECT_EQ(std::string(out, 8), "########");
    char16_t wide[4] = {u'#', u'#', u'#', u'#'};
    // The fourth unit staying '#' shows the copy stopped at the three units the 6-byte size allows
    // without writing a terminator, even though the count of 10 is larger.
    StringCopyCountSafeW(wide, 6, u"abcdef", 10);  // count cut to three units, no terminator
    EXPECT_EQ(std::u16string(wide, 4), u"abc#");
}

TEST(CharString, UnboundedCopyAndConcat) {
    char16_t wide[16];
    StringCopyW(wide, u"ab");
    StringConcatW(wide, u"\u3042c");
    EXPECT_EQ(std::u16string(wide), u"ab\u3042c");
    SetNarrowCharCodeFormat(65001);
    char narrow[16];
    StringCopyA(narrow, "xyz");
    EXPECT_EQ(StringLengthA(narrow), 3);
}

TEST(CharString, Comparisons) {
    struct Case {
        const char* A;
        const char* B;
        int Plain;   // Char_StringCompare
        int NoCase;  // Char_StringCompareNoCase
    };
    // The Plain column follows raw unit values ('a' 0x61 above 'A' 0x41 gives 1, and 0x80 above
    // both 'a' and 0x01 gives 1), while the NoCase column ignores letter case and follows
    // characters. Results are -1, 0 or 1, not differences, and a text that is a prefix of the
    // other sorts first.
    const Case cases[] = {
        {"abc", "abc", 0, 0},     {"abc", "ABC", 1, 0},       {"ABC", "abc", -1, 0},   {"abc", "abd", -1, -1},
        {"ab", "abc", -1, -1},    {"abc", "ab", 1, 1},         {"", "", 0, 0},          {"a\xC3\xA9", "A\xC3\xA9", 1, 0},
        {"\xC3\xA9", "z", 1, 1},  // a longer character sorts after a shorter one whatever its code
        {"a\x80" "b", "a\x80" "b", 0, 0},  // invalid units compare by value
        // An invalid character has no length: it sorts before every character, but after the end of a text.
        {"\x80", "a", 1, -1},
        {"\x80", "\x01", 1, -1},
        {"a\x80", "a", 1, 1},
        {"a\x80", "aB", 1, -1},
        {"a\x80", "a\x81", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.A) + " vs " + c.B);
        EXPECT_EQ(Char_StringCompare(65001, c.A, c.B), c.Plain);
        EXPECT_EQ(Char_StringCompareNoCase(65001, c.A, c.B), c.NoCase);
    }
    // With count 3 the differing fourth units are never reached; with count 10 the compare stops
    // at the matching terminators instead of reading past them.
    EXPECT_EQ(Char_StringCompareCount(65001, "abcX", "abcY", 3), 0);
    EXPECT_EQ(Char_StringCompareCount(65001, "abcX", "abcY", 4), -1);
    EXPECT_EQ(Char_StringCompareCount(65001, "ab", "ab", 10), 0);
    // The first text is in the given code page, the second is plain char; the non-ASCII character
    // sorts after 'z'.
    EXPECT_EQ(Char_StringCompareAscii(1200, u"Data", "Data"), 0);
    EXPECT_EQ(Char_StringCompareAscii(1200, u"Dat", "Data"), -1);
    EXPECT_EQ(Char_StringCompareAscii(1200, u"\u3042", "z"), 1);
    EXPECT_EQ(StringCompareW(u"ABC", u"abc"), -1);
    EXPECT_EQ(StringCompareNoCaseW(u"FileName.PNG", u"filename.png"), 0);
    SetNarrowCharCodeFormat(65001);
    EXPECT_EQ(StringCompareA("b", "a"), 1);
    // Units, not characters: the high surrogate 0xD83D sorts below 0xFF21.
    EXPECT_EQ(Char_StringCompare(1200, u"\uFF21", u"\U0001F600"), 1);
}

TEST(CharString, Finding) {
    const char* text = "a\xE3\x81\x82" "b\xE3\x81\x82";
    // The character sought is a code point, and the result points at the first unit of its match:
    // 0x3042 begins at byte 1, and 'b' follows the three-byte character at byte 4. Asking for 0
    // gives nullptr, not a pointer to the terminator.
    EXPECT_EQ(Char_StringFindChar(65001, text, 0x3042), text + 1);
    EXPECT_EQ(Char_StringFindChar(65001, text, 'b'), text + 4);
    EXPECT_EQ(Char_StringFindChar(65001, text, 'z'), nullptr);
    EXPECT_EQ(Char_StringFindChar(65001, text, 0), nullptr);
    // Trail bytes of Shift_JIS are not characters: 0x5C inside 0x835C is not found.
    const char* sjis = "\x83\x5C" "\\";
    EXPECT_EQ(Char_StringFindChar(932, sjis, '\\'), sjis + 2);
    // An invalid unit is stepped over and never matches.
    const char* broken = "\x80" "a";
    EXPECT_EQ(Char_StringFindChar(65001, broken, 'a'), broken + 1);

    const char* hay = "abcabd";
    // An empty needle matches at the start; an empty haystack never matches a non-empty needle,
    // and a needle that would run past the end gives nullptr.
    EXPECT_EQ(Char_StringFind(65001, hay, ""), hay);
    EXPECT_EQ(Char_StringFind(65001, "", "a"), nullptr);
    EXPECT_EQ(Char_StringFind(65001, hay, "abd"), hay + 3);
    EXPECT_EQ(Char_StringFind(65001, hay, "abde"), nullptr);
    const char16_t* path = u"Data/BasicData/Game.dat";
    // "Data/" is 5 units and "BasicData/" 10, so "Game" starts at unit 15.
    EXPECT_EQ(StringFindW(path, u"Game"), path + 15);
    EXPECT_EQ(StringFindCharW(path, u'/'), path + 4);
}

TEST(CharString, UpperAndLower) {
    char text[] = "a\xE3\x81\x82" "b";
    // Upper changes the text in place and returns the same pointer; the three-byte character stays
    // as it is.
    EXPECT_EQ(Char_StringUpper(65001, text), text);
    EXPECT_STREQ(text, "A\xE3\x81\x82" "B");
    Char_StringLower(65001, text);
    EXPECT_STREQ(text, "a\xE3\x81\x82" "b");
    // Shift_JIS trail bytes in the letter range stay as they are (0x8261 is a full-width letter).
    char sjis[] = "\x82\x61" "a";
    Char_StringUpper(932, sjis);
    EXPECT_EQ(Hex(sjis), Hex("\x82\x61" "A"));
    char16_t wide[] = u"mIxEd";
    EXPECT_EQ(std::u16string(StringUpperW(wide)), u"MIXED");
    std::string u32 = Utf32(U"ab", true);
    // Upper also works on text in the 32767 layout, checked byte by byte against the converted
    // upper-case text.
    Char_StringUpper(32767, u32.data());
    EXPECT_EQ(Hex(u32), Hex(Utf32(U"AB", true)));
}

TEST(CharString, StringToIntSaturatesAndInt64Wraps) {
    struct Case {
        std::string Text;
        int Int;
        std::int64_t Int64;
    };
    // The int parser saturates at INT_MAX or INT_MIN while the 64-bit one wraps; both skip leading
    // whitespace, take one sign and stop at the first non-digit, giving 0 when no digit follows.
    // The last two rows differ only in length: 254 zeros and a 5 give 5 from both, but 255 zeros
    // and a 5, 256 digits, give -1 from the 64-bit parser while the int parser still answers 5.
    const Case cases[] = {
        {"99999999999", INT_MAX, 99999999999LL},
        {"-99999999999", INT_MIN, -99999999999LL},
        {"  +123abc", 123, 123},
        {"-x", 0, 0},
        {"+", 0, 0},
        {"", 0, 0},
        {std::string(21, '0') + "5", 5, 5},
        {"2147483647", INT_MAX, 2147483647LL},
        {"2147483646", 2147483646, 2147483646LL},
        {"-2147483648", INT_MIN, -2147483648LL},
        {"-2147483647", -2147483647, -2147483647LL},
        {"\t\n\v\f\r 42", 42, 42},
        {"18446744073709551617", INT_MAX, 1},  // wraps modulo 2^64
        {"9223372036854775808", INT_MAX, INT64_MIN},
        {std::string(300, '7'), INT_MAX, -1},  // 256 digits or more
        {std::string(254, '0') + "5", 5, 5},
        {std::string(255, '0') + "5", 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.Text + "\"");
        EXPECT_EQ(Char_StringToInt(65001, c.Text.c_str()), c.Int);
        EXPECT_EQ(Char_StringToInt64(65001, c.Text.c_str()), c.Int64);
        // Each text is widened unit by unit into code page 1200 and must parse to the same int as
        // the narrow text.
        std::string wide = Utf16(std::u16string(c.Text.begin(), c.Text.end()));
        EXPECT_EQ(Char_StringToInt(1200, wide.data()), c.Int);
    }
    // -10^30 modulo 2^64, negated.
    std::uint64_t v = 1;
    for (int i = 0; i < 30; ++i) v *= 10;
    // v is unsigned, so the thirty multiplications wrapped modulo 2^64 and 0 - v negates in the
    // same arithmetic, the wrap the 64-bit parser is expected to make on "-1" and 30 zeros.
    EXPECT_EQ(Char_StringToInt64(65001, ("-1" + std::string(30, '0')).c_str()), static_cast<std::int64_t>(0 - v));
    EXPECT_EQ(Char_StringToInt(65001, nullptr), 0);
    EXPECT_EQ(Char_StringToInt64(65001, nullptr), 0);
    // Full-width digits are not digits.
    EXPECT_EQ(Char_StringToInt(1200, u"\uFF11"), 0);
    // A text longer than the parser's stack area.
    std::string longText = std::string(5000, ' ') + "-77";
    // All 5000 spaces before the sign are skipped, so the result is -77.
    EXPECT_EQ(Char_StringToInt(65001, longText.c_str()), -77);
}

TEST(CharString, IntToStringRadixes) {
    struct Case {
        int Value;
        int Radix;
        std::string Expected;
    };
    // Negative values get a minus sign and the magnitude in the radix, not two's complement: -255
    // in radix 16 is "-ff", -1 in radix 2 is "-1", INT_MIN in radix 2 is "-1" and 31 zeros.
    // Letters are lower case, up to 'z' for 35 in radix 36; radix 0 or 37 gives an empty string.
    const Case cases[] = {{-255, 16, "-ff"},   {0, 10, "0"},       {INT_MIN, 10, "-2147483648"},
                          {INT_MAX, 10, "2147483647"}, {5, 2, "101"}, {-1, 2, "-1"},
                          {35, 36, "z"},       {36, 36, "10"},     {INT_MIN, 2, "-1" + std::string(31, '0')},
                          {255, 8, "377"},     {7, 0, ""},         {7, 37, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Value) + " radix " + std::to_string(c.Radix));
        char narrow[40];
        // The destination pointer comes back in every case, the refused radixes included.
        EXPECT_EQ(Char_IntToString(65001, c.Value, narrow, c.Radix), narrow);
        EXPECT_EQ(std::string(narrow), c.Expected);
        char16_t wide[40];
        EXPECT_EQ(IntToStringW(c.Value, wide, c.Radix), wide);
        EXPECT_EQ(std::u16string(wide), std::u16string(c.Expected.begin(), c.Expected.end()));
    }
    char32_t u32[40];
    Char_IntToString(32766, -42, u32, 10);
    EXPECT_EQ(std::u32string(u32), U"-42");
}

TEST(CharString, CurrentDirectory) {
    char16_t original[1024];
    // The size is in bytes, sizeof of a char16_t array; the folder read here is restored at the
    // end.
    ASSERT_EQ(Char_GetCurrentDirectory(original, sizeof original), original);
    ASSERT_NE(original[0], 0);
    // Set answers 0 on success and -1 on failure, a null path included.
    EXPECT_EQ(Char_SetCurrentDirectory(u"/"), 0);
    char16_t now[8];
    Char_GetCurrentDirectory(now, sizeof now);
    EXPECT_EQ(std::u16string(now), u"/");
    EXPECT_EQ(Char_SetCurrentDirectory(u"/no/such/folder/anywhere"), -1);
    // A path longer than the routine's area is refused, not cut to another folder.
    std::u16string tooLong = u"/" + std::u16string(1100, u'a');
    EXPECT_EQ(Char_SetCurrentDirectory(tooLong.c_str()), -1);
    EXPECT_EQ(Char_SetCurrentDirectory(nullptr), -1);
    EXPECT_EQ(Char_SetCurrentDirectory(original), 0);
    // A small destination gets a cut, terminated path.
    char16_t tiny[3];
    Char_GetCurrentDirectory(tiny, sizeof tiny);
    // Six bytes are three units: at most two units of the path, then the terminator in the last.
    EXPECT_EQ(tiny[2], 0);
}

TEST(CharString, CurrentDirectoryLongerThanTheStackArea) {
    namespace fs = std::filesystem;
    char16_t original[1024];
    Char_GetCurrentDirectory(original, sizeof original);
    // remove_all first clears whatever an earlier run left under the current folder.
    const fs::path base = fs::current_path() / "long-directory";
    fs::remove_all(base);
    fs::path deep = base;
    // Six components of 200 letters each, 'a' to 'f', make the full path longer than 1024 units.
    for (int i = 0; i < 6; ++i) deep /= std::string(200, static_cast<char>('a' + i));
    fs::create_directories(deep);
    // Entered one component at a time: each relative step is short.
    ASSERT_EQ(Char_SetCurrentDirectory(u"long-directory"), 0);
    for (int i = 0; i < 6; ++i) {
        std::u16string step(200, static_cast<char16_t>(u'a' + i));
        ASSERT_EQ(Char_SetCurrentDirectory(step.c_str()), 0);
    }
    std::u16string expected;
    for (char c : deep.string()) expected += static_cast<char16_t>(c);
    ASSERT_GT(expected.size(), 1024u);
    std::u16string whole(2048, u'#');
    // whole.size() * 2 is 4096 bytes, room for 2048 units.
    Char_GetCurrentDirectory(whole.data(), static_cast<std::uint32_t>(whole.size() * 2));
    // c_str() stops at the written terminator, so the rest of the '#' fill is not compared.
    EXPECT_EQ(std::u16string(whole.c_str()), expected);
    // A small destination still gets a terminated, cut path.
    char16_t small[10];
    Char_GetCurrentDirectory(small, sizeof small);
    // Twenty bytes are ten units: nine units of the path, then the terminator.
    EXPECT_EQ(std::u16string(small), expected.substr(0, 9));
    // The original folder comes back before remove_all, so the process is no longer inside the
    // tree being deleted.
    EXPECT_EQ(Char_SetCurrentDirectory(original), 0);
    fs::remove_all(base);
}
