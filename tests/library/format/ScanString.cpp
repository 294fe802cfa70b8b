// Tests of the scanf engine: literals that do not stop the scan, integers without "+" or "0x", floats, words, scan sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxCharFormat.h"

using namespace RaZod;

namespace {

// Every call in this file passes this as the first encoding for a char source and format; the
// UTF-16 calls in the word test pass the other one.
constexpr int kUtf8 = DX_CHARCODEFORMAT_UTF8;
constexpr int kUtf16 = DX_CHARCODEFORMAT_UTF16LE;

// Forwards a UTF-8 source and format with 0 as the second argument and the two encodings always
// given in this order; the UTF-16 calls below pass 1 there instead.
template <typename... Args>
int ScanA(const char* source, const char* format, Args... args) {
    return Char_ScanString(kUtf8, 0, kUtf8, kUtf16, source, format, args...);
}

// One row is scanned as Format followed by "%s", so Rest shows where the integer field stopped
// reading.
struct IntCase {
    const char* Source;
    const char* Format;
    int Result;
    int Value;
    const char* Rest;  // what a following %s reads, or "" when nothing is left
};

// Width counts the sign: "-123" with %2d reads "-1" and leaves "23". "09" under %i reads the octal
// prefix 0, stops at 9 and leaves "9". "4294967297" is 2^32 + 1, which wraps to 1 in 32 bits.
TEST(ScanStringTest, IntegerCases) {
    const IntCase cases[] = {
        {"VID_045E&PID_028E", "VID_%4X", 1, 0x045E, "&PID_028E"},
        {"VID_45", "VID_%4X", 1, 0x45, ""},
        {"-12abc", "%d", 1, -12, "abc"},
        {"+12", "%d", 0, 99, ""},
        {"0x1F", "%x", 1, 0, "x1F"},
        {"1f", "%x", 1, 0x1F, ""},
        {"0x1F", "%i", 1, 31, ""},
        {"017", "%i", 1, 15, ""},
        {"12", "%i", 1, 12, ""},
        {"-0x10", "%i", 1, -16, ""},
        {"0", "%i", 1, 0, ""},
        {"09", "%i", 1, 0, "9"},
        {"777", "%o", 1, 0777, ""},
        {"  42 x", "%d", 1, 42, "x"},
        {"12345", "%3d", 1, 123, "45"},
        {"-123", "%2d", 1, -1, "23"},
        {"-", "%d", 0, 99, ""},
        {"-5", "%1d", 0, 99, ""},
        {"abc", "%d", 0, 99, ""},  // no digit ends the scan
        {"", "%d", 0, 99, ""},
        {"b7", "a%d", 1, 7, ""},   // the failed literal consumes the compared character and goes on
        {"4294967297", "%d", 1, 1, ""},  // wraps
        {"7", "%u", 1, 7, ""},
        {"7", "%D", 1, 7, ""},
    };
    for (const IntCase& c : cases) {
        // 99 survives only when the integer field was not stored, so rows that expect 99 check
        // that a failed field writes nothing.
        int value = 99;
        char rest[64] = "";
        // The count grows by one only when %s stores. With "-12abc" and "%d%s" it returns 2; with
        // "+12" the %d fails, the scan stops and it returns 0.
        std::string format = std::string(c.Format) + "%s";
        int n = ScanA(c.Source, format.c_str(), &value, rest);
        int expectedCount = c.Result + (c.Rest[0] ? 1 : 0);
        EXPECT_EQ(expectedCount, n) << "source: " << c.Source << " format: " << c.Format;
        EXPECT_EQ(c.Value, value) << "source: " << c.Source << " format: " << c.Format;
        EXPECT_STREQ(c.Rest, rest) << "source: " << c.Source << " format: " << c.Format;
    }
}

TEST(ScanStringTest, SizesOfIntegerTargets) {
    short s = 0;
    long long big = 0;
    int plain = 0;
    // %hd keeps only the low 16 bits of 70000, and %I64d takes a value that a 32-bit int cannot
    // hold.
    EXPECT_EQ(3, ScanA("70000 -9000000000 5", "%hd %I64d %d", &s, &big, &plain));
    EXPECT_EQ(static_cast<short>(70000), s);
    EXPECT_EQ(-9000000000LL, big);
    EXPECT_EQ(5, plain);
    int skipped = 99;
    // The suppressed field reads "1" but neither stores nor counts, so the result is 1 and the
    // second field gets 2.
    EXPECT_EQ(1, ScanA("1 2", "%*d %d", &skipped));
    EXPECT_EQ(2, skipped);
}

TEST(ScanStringTest, FloatingPoint) {
    struct Case {
        const char* Source;
        int Result;
        double Value;
    } cases[] = {
        {"1.5e2", 1, 150.0}, {".5", 1, 0.5}, {"-2.25", 1, -2.25}, {"e5", 0, 99.0}, {"3", 1, 3.0},
        {"1e-2", 1, 0.01},   {"2.5e+1", 1, 25.0}, {"1e999999999999", 1, HUGE_VAL}, {"-", 0, 99.0},
        {"1e-9223372036854775808", 1, 0.0}, {"5e99999999999999999999", 1, HUGE_VAL},
    };
    for (const Case& c : cases) {
        double d = 99.0;
        float f = 99.0f;
        // The same source goes through both %lf into a double and %f into a float, so both paths
        // must agree on overflow to HUGE_VAL and underflow to 0.
        EXPECT_EQ(c.Result, ScanA(c.Source, "%lf", &d)) << "source: " << c.Source;
        EXPECT_DOUBLE_EQ(c.Value, d) << "source: " << c.Source;
        EXPECT_EQ(c.Result, ScanA(c.Source, "%f", &f)) << "source: " << c.Source;
        EXPECT_FLOAT_EQ(static_cast<float>(c.Value), f) << "source: " << c.Source;
    }
    double d = 0;
    // Width 3 reads only "12.", so the fraction is never seen.
    EXPECT_EQ(1, ScanA("12.75", "%3lf", &d));
    EXPECT_DOUBLE_EQ(12.0, d);
}

TEST(ScanStringTest, WordsCharactersAndScanSets) {
    char a[16], b[16];
    std::memset(a, '#', sizeof a);
    EXPECT_EQ(1, ScanA("abcdef", "%3s", a));
    EXPECT_STREQ("abc", a);

    std::memset(a, '#', sizeof a);
    // %c does not skip the leading space and writes no terminator.
    EXPECT_EQ(1, ScanA(" x", "%c", a));
    EXPECT_EQ(' ', a[0]);
    EXPECT_EQ('#', a[1]);

    std::memset(a, '#', sizeof a);
    EXPECT_EQ(1, ScanA("xyz", "%2c", a));
    EXPECT_EQ('x', a[0]);
    EXPECT_EQ('y', a[1]);
    EXPECT_EQ('#', a[2]);  // no terminator

    EXPECT_EQ(1, ScanA("abcd", "%[a-c]", a));
    EXPECT_STREQ("abc", a);
    EXPECT_EQ(2, ScanA("x,y", "%[^,],%s", a, b));
    EXPECT_STREQ("x", a);
    EXPECT_STREQ("y", b);
    EXPECT_EQ(1, ScanA("cab", "%[c-a]", a));  // a range in either order
    EXPECT_STREQ("cab", a);
    EXPECT_EQ(1, ScanA("a-b-", "%[-ab]", a));  // a leading '-' is a member
    EXPECT_STREQ("a-b-", a);
    EXPECT_EQ(1, ScanA("abcd", "%2[a-z]", a));
    EXPECT_STREQ("ab", a);
    // The l size on a scan set and an unclosed set both end the scan with 0.
    EXPECT_EQ(0, ScanA("abc", "%l[a-z]", a));
    EXPECT_EQ(0, ScanA("abc", "%[a-z", a));

    // Words into the other width.
    char16_t wide[16];
    // %S widens a UTF-8 word into char16_t. In the UTF-16 calls, %S narrows to UTF-8 while %s
    // stays in char16_t, skipping the leading spaces.
    EXPECT_EQ(1, ScanA("\xE3\x81\x82z rest", "%S", wide));
    EXPECT_EQ(u"\u3042z", std::u16string(wide));
    EXPECT_EQ(1, Char_ScanString(kUtf16, 1, kUtf8, kUtf16, u"\u3042q", u"%S", a));
    EXPECT_STREQ("\xE3\x81\x82q", a);
    EXPECT_EQ(1, Char_ScanString(kUtf16, 1, kUtf8, kUtf16, u"  \u3042q", u"%s", wide));
    EXPECT_EQ(u"\u3042q", std::u16string(wide));
}

TEST(ScanStringTest, ShortSourcesEndTheScan) {
    int x = 0, y = 99, z = 99;
    // The scan stops when the source runs out, so y and z keep 99 and only one field is counted.
    EXPECT_EQ(1, ScanA("5", "%d %d %d", &x, &y, &z));
    EXPECT_EQ(5, x);
    EXPECT_EQ(99, y);
    char c = '#';
    EXPECT_EQ(0, ScanA("", "%c", &c));
    EXPECT_EQ('#', c);
    // A width of 0, a bare %* and a null source each make the scan return 0.
    EXPECT_EQ(0, ScanA("5", "%0d", &x));
    EXPECT_EQ(0, ScanA("5", "%*", &x));
    EXPECT_EQ(0, Char_ScanString(kUtf8, 0, kUtf8, kUtf16, nullptr, "%d", &x));
}

TEST(ScanStringTest, LongTextsTakeTheHeap) {
    // %d has to skip 5000 leading spaces before it reaches 123.
    std::string source(5000, ' ');
    source += "123";
    int x = 0;
    EXPECT_EQ(1, ScanA(source.c_str(), "%d", &x));
    EXPECT_EQ(123, x);
}

}  // namespace
