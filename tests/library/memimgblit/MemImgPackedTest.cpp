// Tests of the packed saturating addition and subtraction: known answers, and every field pair (16-bit) or field
// pairs and random pixels (32-bit) against the per-channel forms of the slow reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "Library/Main/RoDizOduPacked.h"
#include "tests/common/MemImgOracle.h"

using namespace RaZod;

namespace {

// Packs byte3 into bits 24 to 31, red into 16 to 23, green into 8 to 15 and blue into 0 to 7, with
// no masking, so Rgb32(255, 0, 0, 1) is 0x01FF0000.
std::uint32_t Rgb32(int r, int g, int b, int byte3 = 0) {
    return static_cast<std::uint32_t>(byte3) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}
// Packs a 5-6-5 pixel with red at bit 11, green at bit 5 and blue at bit 0. Nothing is masked, so
// an out-of-range field spills into its neighbour; Rgb16(1, 62, 0) is 0x0800 | 0x07C0 = 0x0FC0.
std::uint32_t Rgb16(int r, int g, int b) { return static_cast<std::uint32_t>(r << 11 | g << 5 | b); }

// The reference result from the per-channel forms (byte 3 of the operands plays no part).
std::uint32_t ReferenceAdd(std::uint32_t s, std::uint32_t d, bool is32) {
    // The three channels are read out by index, and the carry is an out-value filled by
    // OracleAddChannels.
    int x[3], y[3], out[3], carry = 0;
    for (int i = 0; i < 3; ++i) {
        x[i] = MemImgOracle::ChannelOf(s, i, is32);
        y[i] = MemImgOracle::ChannelOf(d, i, is32);
    }
    MemImgOracle::OracleAddChannels(x, y, is32, out, &carry);
    // The carry is handed to PixelOf shifted into byte 3. The "add red 200 onto 100" case expects
    // byte 3 to read 1 after red saturates at 255.
    return MemImgOracle::PixelOf(out, static_cast<std::uint32_t>(carry) << 24, is32);
}

// The reference for subtraction, d minus t per channel. It passes 0 where the add passes its
// carry.
std::uint32_t ReferenceSub(std::uint32_t d, std::uint32_t t, bool is32) {
    int x[3], y[3], out[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = MemImgOracle::ChannelOf(d, i, is32);
        y[i] = MemImgOracle::ChannelOf(t, i, is32);
    }
    MemImgOracle::OracleSubChannels(x, y, is32, out);
    return MemImgOracle::PixelOf(out, 0, is32);
}

// Each case is checked twice, against the packed function and against the reference. A wrong
// expected value therefore fails even when the two implementations agree.
TEST(MemImgPacked, KnownAnswers) {
    struct Case {
        const char* name;
        bool subtract, is32;
        // The operand order follows each function's parameters, so a subtract case is written as
        // (d, t).
        std::uint32_t a, b;  // add: (s, d); subtract: (d, t)
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"add red 200 onto 100", false, true, Rgb32(200, 0, 0), Rgb32(100, 0, 0), Rgb32(255, 0, 0, 1)},
        {"add ones", false, true, Rgb32(1, 1, 1), Rgb32(1, 1, 1), Rgb32(1, 1, 2)},
        {"add 0 clears byte 3", false, true, 0, 0xAB123456, 0x00123456},
        {"add blue carry into green", false, true, Rgb32(0x03, 0x01, 0x20), Rgb32(0x40, 0x81, 0xF0), Rgb32(0x43, 0x81, 0xFF)},
        {"add red saturates", false, true, Rgb32(0x90, 0x10, 0x10), Rgb32(0x80, 0x10, 0x10), Rgb32(0xFF, 0x20, 0x20, 1)},
        // A saturated green reads 62 when no lowest bit is set; its carry sets the lowest red bit.
        {"16 add green 62 onto 62", false, false, Rgb16(0, 62, 0), Rgb16(0, 62, 0), Rgb16(1, 62, 0)},
        {"16 add green 63 onto 63", false, false, Rgb16(0, 63, 0), Rgb16(0, 63, 0), Rgb16(1, 63, 0)},
        {"16 add red saturates, green 62", false, false, Rgb16(16, 24, 10), Rgb16(20, 40, 5), Rgb16(31, 62, 15)},
        {"16 add carries complete green", false, false, Rgb16(3, 24, 3), Rgb16(4, 40, 30), Rgb16(7, 63, 31)},
        {"sub 0 from blue 7 green 255 red 254", true, true, Rgb32(254, 255, 7, 0x55), 0, Rgb32(255, 255, 7)},
        {"sub blue 1 from 0", true, true, Rgb32(9, 254, 0), Rgb32(0, 0, 1), Rgb32(9, 254, 0)},
        {"sub half precision", true, true, 0x00808080, 0x00404040, 0x00414140},
        {"sub equal", true, true, 0x00101010, 0x00101010, 0x00010100},
        {"sub floors", true, true, 0x00102030, 0x00203010, 0x00000020},
        {"sub 0 from white", true, true, 0x00FFFFFF, 0, 0x00FFFFFF},
        {"sub 0 from 0x12345678", true, true, 0x12345678, 0, 0x00355778},
        {"sub 0 from 0xFF000000", true, true, 0xFF000000, 0, 0x00010100},
        {"sub byte 3 of t has no effect", true, true, 0x00C0C0C0, 0xFF804020, 0x004181A0},
        {"16 sub 0 from red 10 green 33 blue 5", true, false, Rgb16(10, 33, 5), 0, Rgb16(11, 32, 5)},
        {"16 sub 0 from white", true, false, 0xFFFF, 0, 0xFFDF},
        {"16 sub 0 from 0", true, false, 0, 0, 0x0800},
        {"16 sub 0 from 0x1234", true, false, 0x1234, 0, 0x1A14},
        {"16 sub itself", true, false, 0x8410, 0x8410, 0x0800},
        {"16 sub from 0", true, false, 0, 0x0821, 0x0800},
        {"16 sub", true, false, 0x7BEF, 0x1082, 0x6B4D},
        {"16 sub half", true, false, 0xFFFF, 0x7BEF, 0x8C10},
    };
    for (const Case& c : cases) {
        // Both flags pick one of the four packed functions, so one table covers the 16-bit and
        // 32-bit forms of add and subtract.
        const std::uint32_t got = c.subtract ? (c.is32 ? MemImgPackedSub32(c.a, c.b) : MemImgPackedSub16(c.a, c.b))
                                             : (c.is32 ? MemImgPackedAdd32(c.a, c.b) : MemImgPackedAdd16(c.a, c.b));
        EXPECT_EQ(got, c.expected) << c.name;
        const std::uint32_t reference = c.subtract ? ReferenceSub(c.a, c.b, c.is32) : ReferenceAdd(c.a, c.b, c.is32);
        EXPECT_EQ(reference, c.expected) << c.name << " (reference)";
    }
}

// Every pair of values of one field, with the field below set up to carry (or borrow) and not to.
TEST(MemImgPacked, SixteenBitFieldPairsWithEachCarryIn) {
    // A pair of values for the field just below the one under test. It decides whether that field
    // carries into, or borrows from, the field above.
    struct Below {
        int x, y;
    };
    // Pairs of the field below: no carry and no borrow, carry and no borrow, borrow, both saturated.
    const Below blue[] = {{0, 0}, {31, 1}, {0, 1}, {31, 31}};
    const Below green[] = {{0, 0}, {63, 63}, {0, 2}, {2, 0}, {1, 0}};
    auto check = [](std::uint32_t x, std::uint32_t y) {
        // An ASSERT inside the lambda only returns from the lambda. The loops go on after a
        // failure, and every mismatching pair is reported.
        ASSERT_EQ(MemImgPackedAdd16(x, y), ReferenceAdd(x, y, false)) << std::hex << x << " + " << y;
        ASSERT_EQ(MemImgPackedSub16(x, y), ReferenceSub(x, y, false)) << std::hex << x << " - " << y;
    };
    // Blue sits alone at the bottom, so all 32 by 32 pairs are tried with nothing below it.
    for (int x = 0; x < 32; ++x) {
        for (int y = 0; y < 32; ++y) check(Rgb16(0, 0, x), Rgb16(0, 0, y));
    }
    // Green over each blue pair gives 4 × 4096 checks. Red over each green pair then adds 5 ×
    // 1024, for 22528 pairs in total, each tried with add and with sub.
    for (const Below& b : blue) {
        for (int x = 0; x < 64; ++x) {
            for (int y = 0; y < 64; ++y) check(Rgb16(0, x, b.x), Rgb16(0, y, b.y));
        }
    }
    for (const Below& g : green) {
        for (int x = 0; x < 32; ++x) {
            for (int y = 0; y < 32; ++y) check(Rgb16(x, g.x, 0), Rgb16(y, g.y, 0));
        }
    }
}

TEST(MemImgPacked, ThirtyTwoBitFieldPairsAndRandomPixels) {
    auto check = [](std::uint32_t x, std::uint32_t y) {
        ASSERT_EQ(MemImgPackedAdd32(x, y), ReferenceAdd(x, y, true)) << std::hex << x << " + " << y;
        ASSERT_EQ(MemImgPackedSub32(x, y), ReferenceSub(x, y, true)) << std::hex << x << " - " << y;
    };
    // These are the same lower-field classes as the 16-bit test: none, carry, borrow, both
    // saturated, plus {2, 0}.
    const int lows[][2] = {{0, 0}, {255, 1}, {0, 1}, {255, 255}, {2, 0}};
    // For every x, y the loop checks blue alone, then green and red over each of the five lows.
    // That is 65536 × 11 pairs.
    for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 256; ++y) {
            check(Rgb32(0, 0, x), Rgb32(0, 0, y));
            for (const auto& l : lows) {
                check(Rgb32(0, x, l[0]), Rgb32(0, y, l[1]));
                check(Rgb32(x, l[0], 0), Rgb32(y, l[1], 0));
            }
        }
    }
    // A fixed seed keeps the random pixels the same on every run. rng() yields full 32-bit values,
    // so byte 3 of both operands is random too.
    std::mt19937 rng(114);
    for (int i = 0; i < 200000; ++i) check(rng(), rng());
}

}  // namespace
