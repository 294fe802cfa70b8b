// Tests of the char-code formats: lazy defaults, reading and writing one character, walking a string.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/SystemFunctionOverride.h"
#include "tests/library/char/CharTestUtil.h"

using namespace RaZod;
using chartest::Utf16;
using chartest::Utf32;

namespace {

// The loop sets this just before each fresh-process block, and FakeGetOEMCP hands it out, so each
// child starts from that case's OEM code page.
Win32::UINT g_fakeOemCodePage = 437;
Win32::UINT FakeGetOEMCP() { return g_fakeOemCodePage; }

// Runs body in a child process (fresh format state) and expects it to exit with 0.
#define EXPECT_IN_FRESH_PROCESS(body) EXPECT_EXIT({ body; }, ::testing::ExitedWithCode(0), "")

// std::_Exit ends the child at once, without atexit handlers or static destructors. Status 0 is
// the only outcome EXPECT_IN_FRESH_PROCESS accepts, so any false check fails that case.
[[noreturn]] void ExitWith(bool ok) { std::_Exit(ok ? 0 : 1); }

}  // namespace

// The char-set number reads 0 until the first string operation, which picks the formats. An OEM
// code page among the six listed maps to itself, and every other one falls back to 932 with number
// 1. UTF-8 (65001) is one of those others, so it also gives 932. The wide format is 1200 in every
// case.
TEST(CharDefaultFormats, FirstStringOperationPicksFromTheOemCodePage) {
    struct Case {
        Win32::UINT Oem;
        int Narrow;
        int CharSet;
    };
    // Worked row: OEM 936 gives narrow format 936 and char-set number 4; OEM 850 is not in the
    // set, so it gives 932 and 1.
    const Case cases[] = {{437, 932, 1},     {932, 932, 1},     {936, 936, 4},    {949, 949, 2},   {950, 950, 3},
                          {1252, 1252, 5},   {32764, 32764, 6}, {65001, 932, 1},  {850, 932, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("OEM code page " + std::to_string(c.Oem));
        g_fakeOemCodePage = c.Oem;
        // Defaults are chosen once per process, so each case needs its own process. Only there is
        // GetOEMCP overridden.
        EXPECT_IN_FRESH_PROCESS({
            auto oemCodePage = SYSTEM_FUNCTION_OVERRIDE(GetOEMCP, &FakeGetOEMCP);
            bool ok = Char_GetCharSetNumber() == 0;
            ok = ok && StringLengthA("abc") == 3;  // the first string operation
            ok = ok && Char_GetNarrowCodeFormat() == c.Narrow && Char_GetWideCodeFormat() == 1200 &&
                 Char_GetCharSetNumber() == c.CharSet;
            ExitWith(ok);
        });
    }
}

// An explicit narrow format set before any string operation is not replaced by the OEM default,
// and 65001 has char-set number 7. 32765 and 1200 carry no number: with none set, the number
// becomes 1; after 949 sets 2, setting 1200 leaves it at 2.
TEST(CharDefaultFormats, ProgramSetNarrowFormatWins) {
    EXPECT_IN_FRESH_PROCESS({
        bool ok = SetNarrowCharCodeFormat(65001) == 0;
        ok = ok && Char_GetCharSetNumber() == 7 && Char_GetNarrowCodeFormat() == 65001 &&
             Char_GetWideCodeFormat() == 1200;
        // A later string operation keeps it.
        ok = ok && StringLengthA("\xE3\x81\x82") == 3 && Char_GetNarrowCodeFormat() == 65001;
        ExitWith(ok);
    });
    // A format without a char-set number keeps the current number, or takes 1 when there is none.
    EXPECT_IN_FRESH_PROCESS({
        Char_SetNarrowCodeFormat(32765);
        bool ok = Char_GetCharSetNumber() == 1 && Char_GetNarrowCodeFormat() == 32765;
        Char_SetNarrowCodeFormat(949);
        Char_SetNarrowCodeFormat(1200);
        ok = ok && Char_GetCharSetNumber() == 2;
        ExitWith(ok);
    });
}

TEST(CharUnits, UnitSizesAndUnsupportedFormats) {
    // Expected unit sizes: 1 for the byte-based code pages, ASCII and UTF-8, 2 for both UTF-16
    // orders, 4 for both UTF-32 orders, and -1 for any unsupported format.
    const std::pair<int, int> cases[] = {{932, 1},   {936, 1},   {949, 1},   {950, 1},   {1252, 1},  {32764, 1},
                                         {32765, 1}, {1200, 2},  {1201, 2},  {32766, 4}, {32767, 4}, {65001, 1},
                                         {0, -1},    {437, -1},  {65000, -1}};
    for (auto [format, unit] : cases) EXPECT_EQ(Char_GetUnitSize(format), unit) << "format " << format;
    EXPECT_EQ(Char_GetCharBytes("a", 437), -1);
    // Seeded with 99 so the check shows the unsupported-format path writes 0 rather than leaving
    // the count alone.
    int bytes = 99;
    EXPECT_EQ(Char_GetCharCode("a", 437, &bytes), 0u);
    EXPECT_EQ(bytes, 0);
    // Even with 100 bytes of room, an unsupported format writes nothing.
    EXPECT_EQ(Char_PutCharCode('a', 437, nullptr, 100), 0);
}

namespace {

// For an invalid sequence, Bytes is -1 while Code and CodeBytes are both 0.
struct ReadCase {
    const char* Name;
    std::string Text;
    int Format;
    int Bytes;           // Char_GetCharBytes
    std::uint32_t Code;  // Char_GetCharCode
    int CodeBytes;       // its byte count
};

// Checks that four readers of one character agree: Char_GetCharBytes, GetCharBytesByFormat with
// its arguments swapped, Char_GetCharCode with its byte count, and Char_GetCharCodeCounted.
void CheckRead(const ReadCase& c) {
    SCOPED_TRACE(std::string(c.Name) + ": " + chartest::Hex(c.Text));
    EXPECT_EQ(Char_GetCharBytes(c.Text.data(), c.Format), c.Bytes);
    EXPECT_EQ(GetCharBytesByFormat(c.Format, c.Text.data()), c.Bytes);
    // -7 cannot be a real count, so the check proves the reader writes it.
    int bytes = -7;
    EXPECT_EQ(Char_GetCharCode(c.Text.data(), c.Format, &bytes), c.Code);
    EXPECT_EQ(bytes, c.CodeBytes);
    // Starting at 10 shows the counted reader adds units rather than storing them. A UTF-16 pair
    // gives 10 + 4/2 = 12, and an invalid UTF-8 sequence leaves 10.
    std::uint32_t units = 10;
    Char_GetCharCodeCounted(c.Text.data(), c.Format, nullptr, &units);
    EXPECT_EQ(units, 10u + static_cast<std::uint32_t>(c.CodeBytes / Char_GetUnitSize(c.Format)));
}

}  // namespace

TEST(CharRead, OneCharacterInEveryFormat) {
    // Cases to note: 0xA0 is a single byte in Shift_JIS, but 0x80 starts a two-byte character in
    // GBK. A lead byte followed by the terminator reads as a one-byte character. Lone surrogates
    // read as their own value.
    const ReadCase cases[] = {
        {"sjis ascii", std::string("A\0", 2), 932, 1, 0x41, 1},
        {"sjis kana", "\x82\xA0", 932, 2, 0x82A0, 2},
        {"sjis half-width", "\xB1", 932, 1, 0xB1, 1},
        {"sjis 0xA0 is not a lead", "\xA0\x41", 932, 1, 0xA0, 1},
        {"gbk", "\xD6\xD0", 936, 2, 0xD6D0, 2},
        {"gbk 0x80 takes two", "\x80\x41", 936, 2, 0x8041, 2},
        {"uhc", "\xB0\xA1", 949, 2, 0xB0A1, 2},
        {"big5", "\xA4\xA4", 950, 2, 0xA4A4, 2},
        {"1252", "\x80", 1252, 1, 0x80, 1},
        {"ascii", "\xE9", 32765, 1, 0xE9, 1},
        {"terminator 932", std::string("\0", 1), 932, 1, 0, 1},
        {"utf16le", Utf16(u"\u3042"), 1200, 2, 0x3042, 2},
        {"utf16be", Utf16(u"\u3042", true), 1201, 2, 0x3042, 2},
        {"utf16le pair", Utf16(u"\U0001F600"), 1200, 4, 0x1F600, 4},
        {"utf16be pair", Utf16(u"\U0001F600", true), 1201, 4, 0x1F600, 4},
        {"lone low surrogate", Utf16(u"\xDC00"), 1200, 2, 0xDC00, 2},
        {"utf16 terminator", Utf16(u""), 1200, 2, 0, 2},
        {"utf32le", Utf32(U"\U0001F600"), 32766, 4, 0x1F600, 4},
        {"utf32be", Utf32(U"\U0001F600", true), 32767, 4, 0x1F600, 4},
        {"utf8 1", "a", 65001, 1, 0x61, 1},
        {"utf8 2", "\xC3\xA9", 65001, 2, 0xE9, 2},
        {"utf8 3", "\xE3\x81\x82", 65001, 3, 0x3042, 3},
        {"utf8 4", "\xF0\x9F\x98\x80", 65001, 4, 0x1F600, 4},
        {"utf8 U+10FFFF", "\xF4\x8F\xBF\xBF", 65001, 4, 0x10FFFF, 4},
        {"utf8 U+D7FF", "\xED\x9F\xBF", 65001, 3, 0xD7FF, 3},
        {"utf8 U+E000", "\xEE\x80\x80", 65001, 3, 0xE000, 3},
        // Strict: every form that is not the one shortest spelling of a code up to U+10FFFF is invalid.
        {"utf8 5 bytes", "\xF8\x88\x80\x80\x80", 65001, -1, 0, 0},
        {"utf8 6 bytes", "\xFD\xBF\xBF\xBF\xBF\xBF", 65001, -1, 0, 0},
        {"utf8 continuation byte", "\x80", 65001, -1, 0, 0},
        {"utf8 FE", "\xFE", 65001, -1, 0, 0},
        {"utf8 FF", "\xFF", 65001, -1, 0, 0},
        {"utf8 bad follower", "\xC3\x41", 65001, -1, 0, 0},
        {"utf8 overlong dot", "\xC0\xAE", 65001, -1, 0, 0},
        {"utf8 overlong slash", "\xC0\xAF", 65001, -1, 0, 0},
        {"utf8 overlong C1", "\xC1\xBF", 65001, -1, 0, 0},
        {"utf8 3-byte overlong dot", "\xE0\x80\xAE", 65001, -1, 0, 0},
        {"utf8 3-byte overlong U+07FF", "\xE0\x9F\xBF", 65001, -1, 0, 0},
        {"utf8 4-byte overlong slash", "\xF0\x80\x80\xAF", 65001, -1, 0, 0},
        {"utf8 4-byte overlong U+FFFF", "\xF0\x8F\xBF\xBF", 65001, -1, 0, 0},
        {"utf8 surrogate D800", "\xED\xA0\x80", 65001, -1, 0, 0},
        {"utf8 surrogate DFFF", "\xED\xBF\xBF", 65001, -1, 0, 0},
        {"utf8 above U+10FFFF", "\xF4\x90\x80\x80", 65001, -1, 0, 0},
        {"utf8 F5 lead", "\xF5\x80\x80\x80", 65001, -1, 0, 0},
        // A character is never read past the terminator.
        {"utf8 cut by terminator", std::string("\xE3\x81\0", 3), 65001, -1, 0, 0},
        {"sjis lead then terminator", std::string("\x82\0", 2), 932, 1, 0x82, 1},
        {"gbk lead then terminator", std::string("\xD6\0", 2), 936, 1, 0xD6, 1},
        {"high surrogate then terminator", Utf16(u"\xD83D"), 1200, 2, 0xD83D, 2},
    };
    for (const ReadCase& c : cases) CheckRead(c);
}

namespace {

// The reference: a UTF-8 reader written from the definition of the encoding. The bytes at p (up to the zero)
// form one character of n bytes when the lead byte says n, every following byte is 10xxxxxx, the code needs
// exactly n bytes and is a scalar value (at most U+10FFFF, no surrogate). Returns n, or -1.
int ReferenceUtf8(const unsigned char* p, std::uint32_t& code) {
    // The lead byte alone fixes the length. A continuation byte, or 0xF8 and above, as a lead
    // returns -1.
    int n;
    if ((p[0] & 0x80) == 0) n = 1;
    else if ((p[0] & 0xE0) == 0xC0) n = 2;
    else if ((p[0] & 0xF0) == 0xE0) n = 3;
    else if ((p[0] & 0xF8) == 0xF0) n = 4;
    else return -1;
    // Keeps the 7-n payload bits of the lead. For E3 81 82 the mask is 0x0F, giving 0x3, then
    // 0x3*64+0x01 = 0xC1, then 0xC1*64+0x02 = 0x3042.
    std::uint32_t c = n == 1 ? p[0] : p[0] & ((1u << (7 - n)) - 1);
    for (int i = 1; i < n; ++i) {
        // A zero byte fails this test, so the loop returns before reading past the terminator.
        if ((p[i] & 0xC0) != 0x80) return -1;
        c = c * 64 + (p[i] & 0x3F);
    }
    // Indexed by n: the smallest code that needs n bytes. C0 AE gives 0x2E, which is below 0x80,
    // so it is rejected as overlong.
    const std::uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    code = c;
    return n;
}

}  // namespace

TEST(CharRead, Utf8AgreesWithAStrictReaderOnRandomBytes) {
    // Bytes drawn so that lead bytes, following bytes and the edges of each range come often.
    std::uint32_t state = 20261214;
    // A linear congruential step. The lowest 8 bits are shifted away because, with a power-of-two
    // modulus, they cycle with short periods.
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    // Boundaries of the lead and continuation ranges, plus 0x2E and 0x2F, the targets of the
    // overlong cases.
    static const unsigned char edges[] = {0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                          0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x2E, 0x2F};
    int valid = 0;
    for (int round = 0; round < 50000; ++round) {
        // Zeroed, and at most 6 of its 8 bytes are filled, so the text always ends in zeros.
        unsigned char text[8] = {};
        const int length = 1 + static_cast<int>(next() % 6);
        for (int i = 0; i < length; ++i) {
            const std::uint32_t r = next();
            // One third edge bytes, one third continuation bytes 0x80..0xBF, one third any byte
            // 1..255. None is zero, so length is the true string length.
            text[i] = r % 3 == 0 ? edges[(r >> 2) % sizeof edges] : r % 3 == 1 ? static_cast<unsigned char>(0x80 + (r >> 2) % 64)
                                                                            : static_cast<unsigned char>(1 + (r >> 2) % 255);
        }
        std::uint32_t expected = 0;
        const int n = ReferenceUtf8(text, expected);
        SCOPED_TRACE(chartest::Hex(std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length))));
        // ASSERT stops at the first mismatch, keeping the trace of that one text.
        ASSERT_EQ(Char_GetCharBytes(text, 65001), n);
        int bytes = -7;
        ASSERT_EQ(Char_GetCharCode(text, 65001, &bytes), n < 0 ? 0u : expected);
        ASSERT_EQ(bytes, n < 0 ? 0 : n);
        // The dedicated converter reads the same way: the first character, or nothing when it is invalid.
        char32_t out[8] = {};
        // Invalid UTF-8 ends the conversion, so the first UTF-32 unit is the first character, or
        // the terminator when that character is invalid.
        Char_ConvertString(text, -1, 65001, out, sizeof out, 32766);
        ASSERT_EQ(static_cast<std::uint32_t>(out[0]), n < 0 ? 0u : expected);
        // And so does the per-character path (UTF-8 to Windows-1252 has no dedicated routine).
        char narrow[16] = {};
        Char_ConvertString(text, -1, 65001, narrow, sizeof narrow, 1252);
        // Only the invalid case is checked. A valid first character without a Windows-1252
        // equivalent is dropped, and the next one could be written in its place.
        if (n < 0) {
            ASSERT_EQ(narrow[0], 0);
        }
        // Counts well-formed sequences of two or more bytes; the check after the loop uses this to
        // show the generator reaches them.
        valid += n > 1 ? 1 : 0;
    }
    EXPECT_GT(valid, 1000) << "too few well-formed sequences of several bytes were drawn";
}

namespace {

struct WriteCase {
    const char* Name;
    std::uint32_t Code;
    int Format;
    // Empty also makes CheckWrite expect result 0 from every call.
    std::string Expected;  // empty: no encoding (result 0)
};

// Writes into an 8-byte buffer pre-filled with 0xEE. The byte right after the character must stay
// 0xEE, so no terminator is appended. It then measures with a null destination, both bounded and
// unbounded.
void CheckWrite(const WriteCase& c) {
    SCOPED_TRACE(c.Name);
    const int n = static_cast<int>(c.Expected.size());
    unsigned char buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(Char_PutCharCode(c.Code, c.Format, buffer, sizeof buffer), n);
    EXPECT_EQ(chartest::Hex(std::string(reinterpret_cast<char*>(buffer), n)), chartest::Hex(c.Expected));
    EXPECT_EQ(buffer[n], 0xEE) << "wrote past the character";
    EXPECT_EQ(Char_PutCharCode(c.Code, c.Format, nullptr, 0x7FFFFFFF), n);
    EXPECT_EQ(Char_PutCharCodeUnbounded(c.Code, c.Format, nullptr), n);
    // Skipped for codes with no encoding, where n-1 would be -1 and convert to a huge size.
    if (n > 0) {
        // One byte too few: nothing written, result 0.
        unsigned char small[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        // One byte short is all or nothing: result 0, and the first byte is untouched.
        EXPECT_EQ(Char_PutCharCode(c.Code, c.Format, small, static_cast<std::uint32_t>(n - 1)), 0);
        EXPECT_EQ(small[0], 0xEE);
        EXPECT_EQ(Char_PutCharCode(c.Code, c.Format, nullptr, static_cast<std::uint32_t>(n - 1)), 0);
    }
}

}  // namespace

TEST(CharWrite, OneCharacterInEveryFormat) {
    using std::string;
    // The 1252 and ASCII writers keep only the low byte. The UTF-8 writer accepts up to
    // 0x7FFFFFFF, though the reader rejects those forms. A pair example: 0x1F600-0x10000 = 0xF600
    // gives D800+0x3D and DC00+0x200, which is bytes 3D D8 00 DE.
    const WriteCase cases[] = {
        {"sjis single", 0x41, 932, "A"},
        {"sjis double", 0x82A0, 932, "\x82\xA0"},
        {"uhc double", 0xB0A1, 949, "\xB0\xA1"},
        {"1252 keeps the low byte", 0x20AC, 1252, "\xAC"},
        {"ascii low byte", 0x1E9, 32765, "\xE9"},
        {"utf16le", 0x3042, 1200, "\x42\x30"},
        {"utf16be", 0x3042, 1201, "\x30\x42"},
        {"utf16le pair", 0x1F600, 1200, string("\x3D\xD8\x00\xDE", 4)},
        {"utf16be pair", 0x10FFFF, 1201, "\xDB\xFF\xDF\xFF"},
        {"utf16 beyond 0x10FFFF", 0x110000, 1200, ""},
        {"utf32le", 0x1F600, 32766, string("\x00\xF6\x01\x00", 4)},
        {"utf32be", 0x1F600, 32767, string("\x00\x01\xF6\x00", 4)},
        {"utf8 1", 0x7F, 65001, "\x7F"},
        {"utf8 2", 0x7FF, 65001, "\xDF\xBF"},
        {"utf8 3", 0xFFFF, 65001, "\xEF\xBF\xBF"},
        {"utf8 4", 0x1FFFFF, 65001, "\xF7\xBF\xBF\xBF"},
        {"utf8 5", 0x3FFFFFF, 65001, "\xFB\xBF\xBF\xBF\xBF"},
        {"utf8 6", 0x7FFFFFFF, 65001, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {"utf8 beyond", 0x80000000u, 65001, ""},
        {"terminator utf16", 0, 1200, string("\0\0", 2)},
        {"terminator utf32", 0, 32767, string(4, '\0')},
        {"terminator utf8", 0, 65001, string(1, '\0')},
    };
    for (const WriteCase& c : cases) CheckWrite(c);
}

TEST(CharWalk, CountAddressAndDecode) {
    // Byte offsets: a at 0, あ at 1..3, U+1F600 at 4..7, z at 8, and the terminator at 9.
    const std::string text = "a\xE3\x81\x82\xF0\x9F\x98\x80z";  // a, あ, U+1F600, z
    EXPECT_EQ(Char_GetCharCount(text.c_str(), 65001), 4);
    EXPECT_EQ(Char_GetCharAddress(text.c_str(), 65001, 0), text.c_str());
    EXPECT_EQ(Char_GetCharAddress(text.c_str(), 65001, 2), text.c_str() + 4);
    // Index 4, one past the last character, addresses the terminator; index 5 or a negative index
    // gives null.
    EXPECT_EQ(Char_GetCharAddress(text.c_str(), 65001, 4), text.c_str() + text.size());  // the terminator
    EXPECT_EQ(Char_GetCharAddress(text.c_str(), 65001, 5), nullptr);
    EXPECT_EQ(Char_GetCharAddress(text.c_str(), 65001, -1), nullptr);

    // Pre-filled so the checks show that exactly four codes and a zero are written, with codes[5]
    // untouched.
    std::vector<std::uint32_t> codes(8, 0xDEADBEEF);
    // 20 bytes is five 4-byte codes, the terminator included; a null destination only measures.
    EXPECT_EQ(Char_DecodeToCodePoints(text.c_str(), 65001, nullptr), 20);
    EXPECT_EQ(Char_DecodeToCodePoints(text.c_str(), 65001, codes.data()), 20);
    EXPECT_EQ(codes[0], 0x61u);
    EXPECT_EQ(codes[1], 0x3042u);
    EXPECT_EQ(codes[2], 0x1F600u);
    EXPECT_EQ(codes[3], 0x7Au);
    EXPECT_EQ(codes[4], 0u);
    EXPECT_EQ(codes[5], 0xDEADBEEFu);

    // An invalid character ends every walk.
    const char* broken = "ab\x80" "cd";
    // The walk stops at the invalid 0x80, so index 2 is that byte and index 3 does not exist.
    EXPECT_EQ(Char_GetCharCount(broken, 65001), 2);
    EXPECT_EQ(Char_GetCharAddress(broken, 65001, 2), broken + 2);
    EXPECT_EQ(Char_GetCharAddress(broken, 65001, 3), nullptr);
    // 12 is a, b and a terminating zero at 4 bytes each, since the bad byte ends the decoding.
    EXPECT_EQ(Char_DecodeToCodePoints(broken, 65001, nullptr), 12);

    // Surrogate pairs count as one character in UTF-16; UTF-32 carries them as one unit.
    std::string u16 = Utf16(u"x\U0001F600y");
    EXPECT_EQ(Char_GetCharCount(u16.data(), 1200), 3);
    // x takes 2 bytes and the pair 4, so y begins at byte 6.
    EXPECT_EQ(Char_GetCharAddress(u16.data(), 1200, 2), u16.data() + 6);
    std::string u32 = Utf32(U"x\U0001F600y", true);
    EXPECT_EQ(Char_GetCharCount(u32.data(), 32767), 3);
}
