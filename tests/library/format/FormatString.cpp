// Tests of the printf engine: directives, conversions, float rounding, special values and truncation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxCharFormat.h"

using namespace RaZod;

namespace {

// Every test runs with the narrow character format set to UTF-8, which the multibyte string and %S
// and %C cases depend on.
class FormatStringTest : public ::testing::Test {
protected:
    void SetUp() override { SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8); }
};

// Formats with FormatStringA into a large buffer and compares; the case is printed on failure.
template <typename... Args>
void ExpectA(const char* expected, const char* format, Args... args) {
    char buffer[512];
    // Filled with 0x7F first, so a missing terminator shows up as stray characters in the
    // comparison.
    std::memset(buffer, 0x7F, sizeof buffer);
    int n = FormatStringA(buffer, static_cast<int>(sizeof buffer), format, args...);
    EXPECT_STREQ(expected, buffer) << "format: " << format;
    // The return must equal the expected length: the count of characters written, without the
    // terminator.
    EXPECT_EQ(static_cast<int>(std::strlen(expected)), n) << "format: " << format;
}

// Turns a UTF-16 result into ASCII for failure messages, showing each unit of 0x80 or above as
// '?'.
std::string Narrow(const char16_t* text) {
    std::string s;
    for (; *text; ++text) s += *text < 0x80 ? static_cast<char>(*text) : '?';
    return s;
}

TEST_F(FormatStringTest, WidthsFlagsAndPrecisionsOfIntegers) {
    ExpectA(" 3.14", "%5.2f", 3.14159);
    ExpectA("42    |", "%-6d|", 42);
    ExpectA("+5", "%+d", 5);
    ExpectA("-5", "% d", -5);
    ExpectA(" 5", "% d", 5);
    ExpectA("+5", "%+ d", 5);
    ExpectA("-0042", "%05d", -42);
    ExpectA("   42", "%05.2d", 42);  // a precision clears the '0' flag
    ExpectA("42   ", "%-05d", 42);
    ExpectA("00", "%#o", 0);
    ExpectA("010", "%#o", 8);
    ExpectA("0xff", "%#x", 255);
    ExpectA("0XFF", "%#X", 255);
    ExpectA("0x0", "%#x", 0);
    ExpectA("0x00ff", "%#06x", 255);
    ExpectA("7", "%#u", 7);
    ExpectA("7", "%#d", 7);
    ExpectA("0", "%.0d", 0);
    ExpectA("007", "%.3d", 7);
    ExpectA("000", "%.3d", 0);
    ExpectA("-007", "%.3d", -7);
    // -1 given to %u and %o is read as the 32-bit unsigned value 4294967295.
    ExpectA("4294967295", "%u", -1);
    ExpectA("37777777777", "%o", -1);
    ExpectA("-2147483648", "%d", std::numeric_limits<int>::min());
    ExpectA("-9223372036854775808", "%I64d", std::numeric_limits<long long>::min());
    ExpectA("18446744073709551615", "%llu", ~0ull);
    ExpectA("ffffffffffffffff", "%I64x", ~0ull);
    // %hd and %hu cut the argument to 16 bits: 0xFFFF reads as -1 signed, and -1 reads as 65535
    // unsigned.
    ExpectA("-1", "%hd", 0xFFFF);
    ExpectA("65535", "%hu", -1);
    ExpectA("5", "%I32d", 5);
    ExpectA("5", "%ld", 5);
    ExpectA("5", "%Id", 5);
    ExpectA("5", "%wd", 5);
    // '*' takes the width, or with '.*' the precision, from the argument list ahead of the value.
    ExpectA("    7", "%*d", 5, 7);
    ExpectA("007", "%.*d", 3, 7);
    ExpectA("7", "%.*d", -3, 7);  // a negative precision is no precision
    ExpectA("7", "%*d", -5, 7);
    ExpectA("   007", "%*.*d", 6, 3, 7);
    ExpectA("12", "%2147483648d", 12);  // the width wraps like a 32-bit int (negative: no width)
}

TEST_F(FormatStringTest, Pointers) {
    // These values print as eight uppercase hex digits with leading zeros; a precision changes
    // nothing, and a width pads with spaces.
    ExpectA("00012345", "%p", reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x00012345)));
    ExpectA("89ABCDEF", "%p", reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x89ABCDEF)));
    ExpectA("00012345", "%.2p", reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x00012345)));
    ExpectA("  00012345", "%10p", reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x00012345)));
}

TEST_F(FormatStringTest, UnknownAndEmptyDirectives) {
    // An unsupported directive prints its characters after the '%', as %Lf gives "Lf"; %n and %Z
    // print nothing, and a lone '%' at the end is dropped.
    ExpectA("Lf", "%Lf", 1.0);
    ExpectA("ab", "a%nb");
    ExpectA("ab", "a%Zb");
    ExpectA("a", "a%");
    ExpectA("100%", "100%%");
    ExpectA("jd", "%jd", 5);
    ExpectA("zu", "%zu", 5);
    ExpectA("-d 7", "%5-d %d", 7);  // a flag after the width drops the directive
    ExpectA(".5d", "%.2.5d", 7);   // so does a second point
    ExpectA("3d", "%h3d", 7);      // and a digit after a length modifier
}

TEST_F(FormatStringTest, FixedFormRounding) {
    ExpectA("0.12", "%.2f", 0.125);  // an exact half rounds down
    ExpectA("0.13", "%.2f", 0.126);
    // 2.5 gives 2 as 0.125 gave 0.12, while 3.5000001 is above the half and rounds up to 4.
    ExpectA("2", "%.0f", 2.5);
    ExpectA("4", "%.0f", 3.5000001);
    // '#' keeps the decimal point even with no digits after it.
    ExpectA("2.", "%#.0f", 2.0);
    ExpectA("0.000000", "%f", 0.0);
    // Negative zero prints without a sign.
    ExpectA("0.000000", "%f", -0.0);
    ExpectA("-1.500000", "%f", -1.5);
    ExpectA("10.00", "%.2f", 9.999);
    ExpectA("1000000.000000", "%f", 1e6);
    ExpectA("0003.142", "%08.3f", 3.14159);
    ExpectA("-003.142", "%08.3f", -3.14159);
    ExpectA("+3.1", "%+.1f", 3.14159);
    ExpectA("3.1  |", "%-5.1f|", 3.14159);
    // The literal is not exact in a double; the nearest double prints as ...680.
    ExpectA("123456789012345680", "%.0f", 123456789012345678.0);
}

TEST_F(FormatStringTest, ExponentAndGeneralForms) {
    // Exponents always have a sign and three digits, as in e+004.
    ExpectA("1.234568e+004", "%e", 12345.678);
    ExpectA("1.234568E+004", "%E", 12345.678);
    ExpectA("0.000000e+000", "%e", 0.0);
    ExpectA("1.000000e+001", "%e", 9.9999999);
    ExpectA("1.5e-005", "%.1e", 0.000015);
    ExpectA("1e+300", "%.0e", 1e300);
    // Rounding next to the largest double carries through the digits instead of overflowing.
    ExpectA("2e+308", "%.0e", std::numeric_limits<double>::max());
    ExpectA("1.80e+308", "%.2e", std::numeric_limits<double>::max());
    ExpectA("2e+308", "%.0g", std::numeric_limits<double>::max());
    ExpectA("4.940656e-324", "%e", std::numeric_limits<double>::denorm_min());
    // %g switches to exponent form once the exponent reaches the precision of 6 (1e+006) or drops
    // below -4 (1e-005), and it drops trailing zeros.
    ExpectA("100000", "%g", 100000.0);
    ExpectA("1e+006", "%g", 1000000.0);
    ExpectA("1E+006", "%G", 1000000.0);
    ExpectA("0.0001", "%g", 0.0001);
    ExpectA("1e-005", "%g", 0.00001);
    ExpectA("3.14159", "%g", 3.14159);
    ExpectA("255.069", "%g", 255.069);
    ExpectA("0.5", "%g", 0.5);
    // 9.9999999 rounds to 10.0000 at six significant digits, then the trailing zeros go; '#' on
    // the next line keeps them.
    ExpectA("10", "%g", 9.9999999);
    ExpectA("3", "%.0g", 3.14159);
    ExpectA("3.00000", "%#g", 3.0);
    ExpectA("1.25e+010", "%g", 1.25e10);
}

// The rounding step rounds the digits produced, so what the digit loop loses to binary rounding is not counted
// a second time, and next to large values the unit added is neither lost nor grown.
TEST_F(FormatStringTest, RoundingStepRoundsTheDigitsProduced) {
    struct Case {
        const char* Format;
        double Value;
        const char* Expected;
    } cases[] = {
        {"%.3e", 0.00012, "1.200e-004"},
        {"%e", 0.00012, "1.200000e-004"},
        {"%g", 0.00012, "0.00012"},
        {"%g", 0.0003, "0.0003"},
        {"%.2e", 0.0003, "3.00e-004"},
        {"%.1f", 999999999999999.875, "999999999999999.9"},
        {"%.0f", 9.5000001, "10"},
        {"%.0f", 9.5, "9"},  // an exact half still rounds down
        {"%.1e", 0.125, "1.2e-001"},
        {"%.0e", 9.5000001, "1e+001"},
        {"%.5f", 0.999999999, "1.00000"},
    };
    // Each case goes through ExpectA, so both the text and the returned length are checked.
    for (const Case& c : cases) ExpectA(c.Expected, c.Format, c.Value);
}

TEST_F(FormatStringTest, HexadecimalForm) {
    // By default %a prints six hex fraction digits and a decimal binary exponent.
    ExpectA("0x1.000000p+0", "%a", 1.0);
    ExpectA("0x1.800000p+1", "%a", 3.0);
    ExpectA("0x1.000000p-3", "%a", 0.125);
    ExpectA("0x1.000000p+10", "%a", 1024.0);
    ExpectA("0x0.000000p+0", "%a", 0.0);
    ExpectA("0x1.8P+1", "%.1A", 3.0);
    ExpectA("0x1p+0", "%.0a", 1.0);
    // Rounding double max to no fraction digits carries into the leading 1, raising the exponent
    // to 1024.
    ExpectA("0x1p+1024", "%.0a", std::numeric_limits<double>::max());
    // With 13 digits the whole 52-bit fraction shows, so nothing is rounded.
    ExpectA("0x1.fffffffffffffp+1023", "%.13a", std::numeric_limits<double>::max());
}

TEST_F(FormatStringTest, InfinityAndNanTextsByPrecision) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ExpectA("1.#INF00", "%f", inf);
    ExpectA("-1.#INF00", "%f", -inf);
    ExpectA("1.#QNAN0", "%f", nan);
    ExpectA("1.#QNAN0", "%f", -nan);  // only negative infinity carries a sign
    ExpectA("1.#QNAN", "%g", nan);
    ExpectA("1.#INF", "%g", inf);
    // With a precision the text "1.#INF00" is rounded as if its characters were digits: at .1 the
    // '#' is followed by 'I' and rounds up to '$'; at .2 "#I" is followed by 'N', giving "#J"; at
    // .3 "#IN" becomes "#IO"; from .4 on the text fits unchanged. NaN follows the same rule, as
    // "#QNA" becomes "#QNB".
    ExpectA("1", "%.0f", inf);
    ExpectA("1.", "%#.0f", inf);
    ExpectA("1.$", "%.1f", inf);
    ExpectA("1.#J", "%.2f", inf);
    ExpectA("1.#IO", "%.3f", inf);
    ExpectA("1.#INF", "%.4f", inf);
    ExpectA("1.#INF0", "%.5f", inf);
    ExpectA("1.$", "%.1f", nan);
    ExpectA("1.#R", "%.2f", nan);
    ExpectA("1.#QO", "%.3f", nan);
    ExpectA("1.#QNB", "%.4f", nan);
    ExpectA("1.#QNAN", "%.5f", nan);
    // The exponent and hex forms keep "1.#INF00" and append a zero exponent.
    ExpectA("1.#INF00e+000", "%e", inf);
    ExpectA("-1.#INF00E+000", "%E", -inf);
    ExpectA("0x1.#INF00p+0", "%a", inf);
    ExpectA("   1.#INF00", "%11f", inf);
    ExpectA("+1.#INF00", "%+f", inf);
}

TEST_F(FormatStringTest, HugePrecisionsAreCountedNotStored) {
    char big[2000];
    // The result counts every digit asked for: 2 for "0." plus 1,500 decimals gives 1,502.
    int n = FormatStringA(big, sizeof big, "%.1500f", 0.5);
    ASSERT_EQ(1502, n);
    EXPECT_EQ(std::string("0.5") + std::string(1499, '0'), std::string(big));
    char small[16];
    // With a precision of 2,000,000,000 only the 15 characters that fit the 16-unit buffer are
    // written, and the return is that stored count.
    n = FormatStringA(small, sizeof small, "%.2000000000f", 1.0 / 3.0);
    EXPECT_EQ(15, n);
    EXPECT_STREQ("0.3333333333333", small);
    n = FormatStringA(small, sizeof small, "%.2000000000e", 1.0);
    EXPECT_STREQ("1.0000000000000", small);
}

TEST_F(FormatStringTest, StringsAndCharactersAcrossWidths) {
    ExpectA("abc", "%s", "abc");
    // A null %s argument prints nothing.
    ExpectA("", "%s", static_cast<const char*>(nullptr));
    ExpectA("  abc", "%5s", "abc");
    ExpectA("abc  |", "%-5s|", "abc");
    // The '0' flag pads strings and characters with zeros too.
    ExpectA("00abc", "%05s", "abc");
    ExpectA("ab", "%.2s", "abc");
    ExpectA("\xE3", "%.1s", "\xE3\x81\x82");  // a precision counts code units and may cut a character
    // In the narrow function %S takes a UTF-16 string and writes it as UTF-8.
    ExpectA("wide", "%S", u"wide");
    ExpectA("\xE3\x81\x82", "%S", u"\u3042");
    ExpectA("x", "%c", 'x');
    ExpectA("  x", "%3c", 'x');
    ExpectA("x  |", "%-3c|", 'x');
    ExpectA("00x", "%03c", 'x');
    ExpectA("\xE3\x81\x82", "%C", 0x3042);

    char16_t wide[64];
    // In FormatStringW the roles swap: %s and %c are wide, and %S and %C narrow.
    int n = FormatStringW(wide, 64, u"%s|%S|%c|%C", u"\u3042b", "\xE3\x81\x82z", 0x3042, 'q');
    EXPECT_EQ(u"\u3042b|\u3042z|\u3042|q", std::u16string(wide)) << Narrow(wide);
    // Nine UTF-16 units: two for the first string, one for each bar, two for the second string and
    // one for each character.
    EXPECT_EQ(9, n);
}

TEST_F(FormatStringTest, TruncationAlwaysTerminates) {
    char16_t wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    // Room for 4 units keeps three digits and the terminator; the return is the stored 3, not the
    // full 5.
    EXPECT_EQ(3, FormatStringW(wide, 4, u"%d", 12345));
    EXPECT_EQ(u"123", std::u16string(wide));

    std::fill(std::begin(wide), std::end(wide), u'#');
    // Size 1 holds only the terminator, and nothing past it is touched.
    EXPECT_EQ(0, FormatStringW(wide, 1, u"%d", 12345));
    EXPECT_EQ(0, wide[0]);
    EXPECT_EQ(u'#', wide[1]);

    std::fill(std::begin(wide), std::end(wide), u'#');
    // Size 0 writes nothing at all, not even a terminator.
    EXPECT_EQ(0, FormatStringW(wide, 0, u"%d", 12345));
    EXPECT_EQ(u'#', wide[0]);

    // Each case fills a 6-byte narrow buffer: at most five characters and the terminator.
    struct Case {
        const char* Format;
        const char* Expected;
    } cases[] = {
        {"abcdefgh", "abcde"}, {"%8d", "     "}, {"%-8d|", "12   "}, {"%s", "abcde"}, {"%e", "1.234"},
        {"ab\xE3\x81\x82\xE3\x81\x82", "ab\xE3\x81\x82"},  // a character that does not fit whole is left out
    };
    for (const Case& c : cases) {
        char narrow[8];
        std::memset(narrow, '#', sizeof narrow);
        int n;
        // The argument type follows the format: a string for %s, a double for %e, and otherwise
        // the int 12.
        if (std::strcmp(c.Format, "%s") == 0) n = FormatStringA(narrow, 6, c.Format, "abcdefgh");
        else if (std::strcmp(c.Format, "%e") == 0) n = FormatStringA(narrow, 6, c.Format, 1.2345);
        else n = FormatStringA(narrow, 6, c.Format, 12);
        EXPECT_STREQ(c.Expected, narrow) << "format: " << c.Format;
        EXPECT_EQ(static_cast<int>(std::strlen(c.Expected)), n) << "format: " << c.Format;
        // The byte past the 6-byte limit must stay untouched.
        EXPECT_EQ('#', narrow[6]) << "format: " << c.Format;
    }
}

TEST_F(FormatStringTest, OtherResultFormats) {
    char32_t out[16];
    // The result and the format string here are UTF-32; %s reads the UTF-16 u"w" and %S the narrow
    // "n".
    int n = Char_FormatString(DX_CHARCODEFORMAT_UTF32LE, 1, DX_CHARCODEFORMAT_UTF8, DX_CHARCODEFORMAT_UTF16LE, out, 16,
                              U"%d-%s-%S", 42, u"w", "n");
    EXPECT_EQ(U"42-w-n", std::u32string(out));
    EXPECT_EQ(6, n);

    unsigned char be[16];
    // The format string is %d as big-endian UTF-16 bytes, each high byte 0 first, ended by two
    // zero bytes.
    n = Char_FormatString(DX_CHARCODEFORMAT_UTF16BE, 1, DX_CHARCODEFORMAT_UTF8, DX_CHARCODEFORMAT_UTF16LE, be, 8,
                          "\0%\0d\0\0", 7);
    ASSERT_EQ(1, n);
    // The output is big-endian too: a zero byte before '7', then a two-byte terminator.
    EXPECT_EQ(0, be[0]);
    EXPECT_EQ('7', be[1]);
    EXPECT_EQ(0, be[2]);
    EXPECT_EQ(0, be[3]);

    char16_t unbounded[32];
    // FormatStringUnboundedW takes no size, so the caller's buffer must be large enough.
    EXPECT_EQ(5, FormatStringUnboundedW(unbounded, u"%05d", 3));
    EXPECT_EQ(u"00003", std::u16string(unbounded));

    // An unknown result format makes the call fail with -1.
    EXPECT_EQ(-1, Char_FormatString(12345, 0, 65001, 1200, out, 16, "x"));
}

TEST_F(FormatStringTest, LongFormatStringsAndLongConvertedStrings) {
    // Ten thousand literal characters come before the directive; the return counts them plus the
    // single digit.
    std::string format(10000, 'x');
    format += "%d";
    std::string out(10100, '\0');
    int n = FormatStringA(out.data(), static_cast<int>(out.size()), format.c_str(), 5);
    EXPECT_EQ(10001, n);
    EXPECT_EQ('5', out[10000]);

    std::u16string wide(3000, u'\u3042');
    n = FormatStringA(out.data(), static_cast<int>(out.size()), "%S", wide.c_str());
    // Each U+3042 becomes three UTF-8 bytes, so 3,000 units give 9,000.
    EXPECT_EQ(9000, n);
}

}  // namespace
