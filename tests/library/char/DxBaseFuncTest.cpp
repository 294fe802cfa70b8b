// Tests of the base functions: byte blocks, 128-bit arithmetic, float wrappers, the sine table and FastSinCos.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "Library/Main/DxBaseFunc.h"

using namespace RaZod;

// The result is -1 when the first block is greater and 1 when it is smaller, the opposite of
// memcmp. Bytes compare unsigned, and only the first n bytes count, so n = 0 always gives 0.
TEST(BaseFunc, MemoryCompareHasTheReversedSign) {
    const unsigned char one[] = {1}, two[] = {2}, high[] = {0x80}, low[] = {0x7F};
    EXPECT_EQ(MemoryCompare("abc", "abc", 3), 0);
    EXPECT_EQ(MemoryCompare(two, one, 1), -1);
    EXPECT_EQ(MemoryCompare(one, two, 1), 1);
    EXPECT_EQ(MemoryCompare(high, low, 1), -1);  // unsigned bytes
    EXPECT_EQ(MemoryCompare(one, two, 0), 0);
    EXPECT_EQ(MemoryCompare("abX", "abY", 2), 0);
}

TEST(BaseFunc, CopyMoveFill) {
    unsigned char buffer[12];
    for (int i = 0; i < 12; ++i) buffer[i] = static_cast<unsigned char>(i);
    // The move handles overlap in both directions, unlike the byte-forward MemoryCopy below.
    MemoryMove(buffer + 2, buffer, 8);
    const unsigned char up[12] = {0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 10, 11};
    EXPECT_EQ(std::memcmp(buffer, up, 12), 0);
    for (int i = 0; i < 12; ++i) buffer[i] = static_cast<unsigned char>(i);
    MemoryMove(buffer, buffer + 2, 8);
    const unsigned char down[12] = {2, 3, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11};
    EXPECT_EQ(std::memcmp(buffer, down, 12), 0);

    unsigned char copy[4] = {9, 9, 9, 9};
    MemoryCopy(copy, "\x01\x02\x03", 3);
    EXPECT_EQ(copy[2], 3);
    EXPECT_EQ(copy[3], 9);

    // Copying forwards one byte at a time repeats a source that lies just below the destination.
    unsigned char pattern[8] = {'a', 'b', 0, 0, 0, 0, 0, 0};
    MemoryCopy(pattern + 2, pattern, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pattern), 8), "abababab");

    unsigned char fill[7];
    std::memset(fill, 0, sizeof fill);
    // Only the low byte of 0x1FF is used. Six bytes means one 4-byte store and two single ones,
    // leaving fill[6] alone; a count of 0 writes nothing.
    MemoryFill(fill, 0x1FF, 6);  // four at a time, then the rest
    for (int i = 0; i < 6; ++i) EXPECT_EQ(fill[i], 0xFF) << i;
    EXPECT_EQ(fill[6], 0);
    MemoryFill(fill, 0x12, 0);
    EXPECT_EQ(fill[0], 0xFF);

    std::int32_t ints[5] = {0, 0, 0, 0, 0};
    FillInt32Array(ints, -7, 4);
    EXPECT_EQ(ints[3], -7);
    EXPECT_EQ(ints[4], 0);
}

namespace {

// GCC's 128-bit integer serves as reference arithmetic; __extension__ keeps pedantic builds from
// warning about it.
__extension__ using U128 = unsigned __int128;

// The words are little-endian: w[0] is the lowest 32 bits. Split64 and Split128 use the same
// order.
U128 Join(const std::uint32_t w[4]) {
    U128 v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 32) | w[i];
    return v;
}

void Split64(std::uint64_t v, std::uint32_t w[2]) {
    w[0] = static_cast<std::uint32_t>(v);
    w[1] = static_cast<std::uint32_t>(v >> 32);
}

void Split128(U128 v, std::uint32_t w[4]) {
    for (int i = 0; i < 4; ++i) w[i] = static_cast<std::uint32_t>(v >> (32 * i));
}

// Wraps Div128By64 so that the tests can use plain integers. Only the two low quotient words are
// returned.
std::uint64_t Divide(U128 numerator, std::uint64_t divisor) {
    std::uint32_t n[4], d[2], q[2];
    Split128(numerator, n);
    Split64(divisor, d);
    Div128By64(n, d, q);
    return (static_cast<std::uint64_t>(q[1]) << 32) | q[0];
}

U128 Multiply(std::uint64_t a, std::uint64_t b) {
    std::uint32_t wa[2], wb[2], p[4];
    Split64(a, wa);
    Split64(b, wb);
    Mul64To128(wa, wb, p);
    return Join(p);
}

}  // namespace

TEST(BaseFunc, WideArithmetic) {
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1, so the high half is 0xFFFFFFFFFFFFFFFE and the low half is
    // 1.
    U128 square = Multiply(~0ULL, ~0ULL);
    EXPECT_EQ(static_cast<std::uint64_t>(square >> 64), 0xFFFFFFFFFFFFFFFEULL);
    EXPECT_EQ(static_cast<std::uint64_t>(square), 1ULL);
    EXPECT_EQ(Divide(U128{1} << 100, 1ULL << 40), 1ULL << 60);
    EXPECT_EQ(Divide(7, 2), 3ULL);
    EXPECT_EQ(Divide(Multiply(1000000, 0x123456789ABCDEF0ULL), 1000000), 0x123456789ABCDEF0ULL);
    // A quotient wider than 64 bits keeps its low 64 bits.
    EXPECT_EQ(Divide((U128{1} << 80) + 6, 2), 3ULL);
    EXPECT_EQ(Divide(123, 0), 0ULL);  // a caller error answered without a fault
    // Random pairs against the compiler's own arithmetic (a x b / c, as the time conversions use them).
    std::mt19937_64 random(12345);
    for (int i = 0; i < 200; ++i) {
        // Varying the shifts varies the sizes of the operands. The | 1 keeps c from ever being
        // zero.
        std::uint64_t a = random(), b = random() >> (i % 40), c = (random() >> (i % 60)) | 1;
        U128 product = U128{a} * b;
        EXPECT_EQ(Multiply(a, b), product);
        if ((product >> 127) == 0) {
            EXPECT_EQ(Divide(product, c), static_cast<std::uint64_t>(product / c));
        }
    }
}

TEST(BaseFunc, FloatWrappers) {
    // Conversions truncate toward zero: -2.7 gives -2, 1.9 gives 1, and -0.5 gives 0.
    EXPECT_EQ(DoubleToInt64(-2.7), -2);
    EXPECT_EQ(DoubleToInt64(1e15 + 0.5), 1000000000000000LL);
    const float f[4] = {1.9f, -1.9f, 0.5f, -0.5f};
    int out[4];
    FloatsToInts4(f, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    const double d[4] = {2.9, -2.9, 1e9, -0.1};
    DoublesToInts4(d, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], -2);
    EXPECT_EQ(out[2], 1000000000);
    EXPECT_EQ(out[3], 0);
    // The wrappers must match the standard functions exactly, not just approximately.
    EXPECT_EQ(SqrtFloat(2.0f), static_cast<float>(std::sqrt(2.0)));
    EXPECT_EQ(SqrtDouble(9.0), 3.0);
    EXPECT_EQ(PowFloat(2.0f, 10.0f), 1024.0f);
    EXPECT_EQ(ExpFloat(1.0f), static_cast<float>(std::exp(1.0)));
    EXPECT_EQ(Log10Double(1000.0), 3.0);
    EXPECT_EQ(AcosFloat(-1.0f), static_cast<float>(std::acos(-1.0)));
    EXPECT_EQ(ArcTan2Double(1.0, -1.0), std::atan2(1.0, -1.0));
    EXPECT_TRUE(std::isnan(SqrtDouble(-1.0)));
    float s, c;
    SinCosFloat(0.5f, &s, &c);
    EXPECT_EQ(s, static_cast<float>(std::sin(0.5)));
    EXPECT_EQ(c, static_cast<float>(std::cos(0.5)));
    double sd, cd;
    SinCosDouble(2.0, &sd, &cd);
    EXPECT_EQ(sd, std::sin(2.0));
    EXPECT_EQ(cd, std::cos(2.0));
}

TEST(BaseFunc, SineTableFollowsItsRecipe) {
    EXPECT_EQ(InitSineTable(), 0);
    const float* table = GetSineTable();
    EXPECT_EQ(table[0], 0.0f);
    // Index 16384 is a quarter turn and 49152 three quarters, so the table spans one full turn in
    // 65536 steps.
    EXPECT_EQ(table[16384], 1.0f);
    EXPECT_NEAR(table[32768], 0.0f, 1e-6f);
    EXPECT_EQ(table[49152], -1.0f);
    // Every entry from the float products, bit for bit.
    for (int i = 0; i < SINE_TABLE_SIZE; i += 97) {
        float x = static_cast<float>(i) * 3.1415927f;
        x = x * 2.0f;
        // The last factor is 2^-16. The products are done in float, in this order, so that they
        // round exactly as the table's did.
        x = x * 1.52587890625e-05f;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(table[i]), std::bit_cast<std::uint32_t>(static_cast<float>(std::sin(static_cast<double>(x)))))
            << "entry " << i;
    }
    // About 65536 / (2 * pi), which turns radians into table steps.
    EXPECT_EQ(SINE_TABLE_INDEX_SCALE, 10430.3779296875f);
}

TEST(BaseFunc, FastSinCosContract) {
    const float* table = GetSineTable();
    float s, c;
    // The cosine is read a quarter turn ahead, at index + 16384.
    FastSinCos(1.5707964f, &s, &c);  // pi / 2 as a float: index 16384
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(c, table[32768]);
    // -1 * 10430.378 rounds to -10430, and -10430 & 0xFFFF = 55106.
    FastSinCos(-1.0f, &s, &c);  // index 55106
    EXPECT_EQ(s, table[55106]);
    EXPECT_EQ(c, table[(55106 + 16384) % 65536]);
    FastSinCos(0.0f, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    // On a sweep of the range: the index is the product rounded to nearest even, modulo 65536.
    for (float a = -10.0f; a <= 10.0f; a += 0.0173f) {
        float product = a * SINE_TABLE_INDEX_SCALE;
        // lrintf under the default rounding mode rounds halves to even, and the mask wraps
        // negative indexes into the table.
        long index = std::lrintf(product) & 0xFFFF;
        FastSinCos(a, &s, &c);
        ASSERT_EQ(s, table[index]) << "angle " << a;
        ASSERT_EQ(c, table[(index + 16384) & 0xFFFF]) << "angle " << a;
        ASSERT_NEAR(s, std::sin(a), 1e-3f);
        ASSERT_NEAR(c, std::cos(a), 1e-3f);
    }
    // Outside -10 to 10 the double routines answer.
    FastSinCos(10.5f, &s, &c);
    EXPECT_EQ(s, static_cast<float>(std::sin(10.5)));
    EXPECT_EQ(c, static_cast<float>(std::cos(10.5)));
    FastSinCos(-100.0f, &s, &c);
    EXPECT_EQ(s, static_cast<float>(std::sin(-100.0)));
}

TEST(BaseFunc, DoubleToIntTruncateAtItsLimits) {
    struct Case {
        double in;
        std::int32_t out;
    };
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {2147483647.0, 2147483647},
        {2147483647.99, 2147483647},
        {2147483648.0, INT32_MIN},
        {-2147483648.0, INT32_MIN},
        {-2147483648.99, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {1e300, INT32_MIN},
        {-1e300, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MIN},
        {-std::numeric_limits<double>::infinity(), INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
        {-2147483647.5, -2147483647},
    };
    // Values are truncated toward zero. Every input outside the int32 range, including infinities
    // and NaN, gives INT32_MIN, while -2147483648.0 is in range and converts to INT32_MIN itself.
    for (const Case& c : cases) EXPECT_EQ(DoubleToIntTruncate(c.in), c.out) << c.in;
}
