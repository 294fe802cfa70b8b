// Tests of flat-colour triangles and of the textured blend modes 2, 3, 4, 10 and 11: the worked values of each
// rule on every SIMD path, and flat triangles of every mode against the slow reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduTriangle.h"
#include "tests/common/MemImgOracle.h"
#include "tests/common/MemImgTestImages.h"
#include "tests/library/memimgblit/MemImgBlitTesting.h"

using namespace RaZod;
using namespace RaZod::MemImgTestImages;
using namespace RaZod::MemImgBlitTesting;

namespace {

class MemImgTriangleModesTest : public testing::Test {
protected:
    // ResetDrawState runs before every test, so a mode, parameter, bright or draw area set by an
    // earlier test's SetState does not carry into this one.
    void SetUp() override { ResetDrawState(); }
    // The tests switch SIMD paths in a loop over PathsOfThisMachine. Setting the path back to Avx2
    // afterwards means the next test does not inherit whichever path ran last.
    void TearDown() override { SetMemImgSimdPath(MemImgSimdPath::Avx2); }
};

constexpr int kSpan = 19;  // pixels per row of the flat draws: SIMD blocks and a tail
// Two rows, so each rule is checked on a second row and not only on the first.
constexpr int kRows = 2;

// A flat triangle far larger than the draw area {0, 0, kSpan, kRows} of a destination filled with d: every pixel of
// the area is drawn. Returns the area's pixels; ASSERTs that nothing outside it changed.
std::vector<std::uint32_t> DrawFlat(int type, std::uint32_t colour, std::uint32_t d, int mode, int param,
                                    std::uint32_t bright, int trans = 0, bool withBlend = false) {
    // Type 1 means 4-byte pixels and every other type means 2-byte pixels. Only the first `bytes`
    // bytes of d and of colour-sized values are copied in and read back.
    const int bytes = type == 1 ? 4 : 2;
    // The destination is 22 by 4 (kSpan + 3 by kRows + 2). The extra three columns and two rows
    // lie outside the draw area and must still hold d after the draw.
    Image dst(kSpan + 3, kRows + 2, type, Direct);
    // Every pixel is filled with d, padding included, stepping rows by the base pitch rather than
    // by width times bytes.
    for (int y = 0; y < dst.parent.height; ++y)
        for (int x = 0; x < dst.parent.width; ++x)
            std::memcpy(dst.parent.pixels + y * dst.parent.base->pitch + x * bytes, &d, bytes);
    // A 4 by 4 Value8 blend image. It is handed to the draw only when withBlend is set.
    Image blend(4, 4, MemImgType_Value8, Direct, 0);
    // Zeroing it gives every pixel a blend weight of 0, which the caller expects to leave the
    // result unchanged.
    std::memset(blend.parent.pixels, 0, blend.Bytes());
    // The draw area {0, 0, kSpan, kRows} is what clips the triangle. The triangle itself reaches
    // far beyond the destination.
    SetState(mode, param, bright, {0, 0, kSpan, kRows});
    // The hypotenuse runs along x + y = 160. The area's far corner (19, 2) sums to 21, so every
    // area pixel is inside. u and v are 0 because a flat fill has no source to sample.
    const MemImgTriangleVertex v[3] = {{-40, -40, 0, 0}, {200, -40, 0, 0}, {-40, 200, 0, 0}};
    // A null source makes this a flat fill with colour, shaded by the mode set in SetState.
    MemImgFillTriangle(&dst.view, nullptr, v, trans, withBlend ? &blend.view : nullptr, colour);
    std::vector<std::uint32_t> area;
    // The read-back walks the view in row order. Area pixels are collected for the caller, and
    // every other pixel is checked against the original fill d.
    for (int y = 0; y < dst.view.height; ++y) {
        for (int x = 0; x < dst.view.width; ++x) {
            std::uint32_t got = 0;
            std::memcpy(&got, dst.view.pixels + y * dst.view.base->pitch + x * bytes, bytes);
            if (x < kSpan && y < kRows) area.push_back(got);
            else EXPECT_EQ(got, d) << "outside the draw area at " << x << "," << y;
        }
    }
    // The area holds kSpan * kRows = 38 values, in row order.
    return area;
}

// One flat case. A single expected value suffices because the fill is flat and every area pixel
// must come out the same.
struct FlatCase {
    const char* name;
    // 1 for 32-bit pixels, 0 for 16-bit pixels, as DrawFlat reads it.
    int type;
    // colour is the triangle's fill colour; dst is the value every destination pixel starts with.
    std::uint32_t colour, dst;
    int mode, param;
    // Passed to SetState as the bright value. Most rows use 0xFFFFFF, and the rows that vary it
    // show its per-channel scaling, e.g. 0x80FFFF takes 16-bit red from 31 to 15.
    std::uint32_t bright;
    // Every area pixel on every SIMD path must equal this.
    std::uint32_t expected;
};

TEST_F(MemImgTriangleModesTest, FlatRulesOfEveryMode) {
    const std::uint32_t white32 = Pix32(255, 255, 255);
    // Rows pair each mode with a parameter and a destination. At parameter 0, modes 1, 2, 3, 10
    // and 11 leave a Direct destination untouched, while mode 4 ignores the parameter altogether.
    const FlatCase cases[] = {
        {"mode 0 writes all four bytes", 1, 0x40302010, Pix32(1, 2, 3, 4), 0, 0, 0xFFFFFF, 0x40302010},
        {"bright 128 on red 255", 1, Pix32(0, 0, 255, 0x40), 0, 0, 0, 0x808080, Pix32(0, 0, 128, 0x40)},
        {"16 bright red 128: red 31 to 15", 0, 0xFFFF, 0, 0, 0, 0x80FFFF, Pix16(15, 63, 31)},
        {"16 colour above 0xFFFF counts by its low bits", 0, 0xFFFF0000u | Pix16(1, 2, 3), 0, 0, 0, 0x808080,
         Pix16(0, 1, 1)},
        {"16 colour above 0xFFFF without bright", 0, 0x12345678, 0, 0, 0, 0xFFFFFF, 0x5678},
        {"mode 1 p 255 is mode 0 with byte 3", 1, Pix32(1, 2, 3, 0x44), Pix32(9, 9, 9, 0x99), 1, 255, 0xFFFFFF,
         Pix32(1, 2, 3, 0x44)},
        {"mode 1 p 128 keeps byte 3", 1, Pix32(255, 0, 0, 0x44), Pix32(0, 255, 0, 0x99), 1, 128, 0xFFFFFF,
         Pix32(127, 127, 0, 0x99)},
        {"16 mode 1 p 128 truncates", 0, Pix16(31, 0, 0), Pix16(0, 1, 0), 1, 128, 0xFFFFFF, Pix16(15, 1, 0)},
        {"mode 1 p 0", 1, white32, Pix32(1, 2, 3, 4), 1, 0, 0xFFFFFF, Pix32(1, 2, 3, 4)},
        {"mode 2 p 0", 1, white32, Pix32(1, 2, 3, 4), 2, 0, 0xFFFFFF, Pix32(1, 2, 3, 4)},
        {"mode 3 p 0", 1, white32, Pix32(1, 2, 3, 4), 3, 0, 0xFFFFFF, Pix32(1, 2, 3, 4)},
        {"16 mode 3 p 0", 0, 0xFFFF, Pix16(10, 33, 5), 3, 0, 0xFFFFFF, Pix16(10, 33, 5)},
        {"mode 10 p 0", 1, white32, Pix32(1, 2, 3, 4), 10, 0, 0xFFFFFF, Pix32(1, 2, 3, 4)},
        {"mode 11 p 0", 1, 0, Pix32(1, 2, 3, 4), 11, 0, 0xFFFFFF, Pix32(1, 2, 3, 4)},
        {"16 mode 11 p 0", 0, 0, 0xFFFF, 11, 0, 0xFFFFFF, 0xFFFF},
        {"mode 4 white", 1, white32, Pix32(255, 255, 255, 0x12), 4, 0, 0xFFFFFF, Pix32(254, 254, 254, 0x12)},
        {"16 mode 4 white", 0, 0xFFFF, 0xFFFF, 4, 77, 0xFFFFFF, Pix16(30, 62, 30)},
        {"mode 2 red 200 onto 100", 1, Pix32(0, 0, 200), Pix32(0, 0, 100, 0x33), 2, 255, 0xFFFFFF, Pix32(0, 0, 255, 1)},
        {"mode 2 1 onto 1", 1, Pix32(1, 1, 1), Pix32(1, 1, 1, 0x33), 2, 255, 0xFFFFFF, Pix32(2, 1, 1, 0)},
        {"mode 2 scales by p first", 1, Pix32(200, 100, 50), Pix32(0, 0, 0), 2, 128, 0xFFFFFF, Pix32(100, 50, 25, 0)},
        {"16 mode 2 saturated green 62", 0, Pix16(0, 62, 0), Pix16(0, 62, 0), 2, 255, 0xFFFFFF, Pix16(1, 62, 0)},
        {"16 mode 2 saturated green 63", 0, Pix16(0, 63, 0), Pix16(0, 62, 0), 2, 255, 0xFFFFFF, Pix16(1, 63, 0)},
        {"16 mode 3 subtracting 0 clears green's low bit", 0, 0, Pix16(10, 33, 5), 3, 255, 0xFFFFFF, Pix16(11, 32, 5)},
        {"mode 3 subtracting 0 clears byte 3", 1, 0, Pix32(7, 255, 254, 0x55), 3, 255, 0xFFFFFF,
         Pix32(7, 255, 255, 0)},
        {"mode 3 (100, 50, 25) from 100s", 1, Pix32(100, 50, 25), Pix32(100, 100, 100, 0x7F), 3, 255, 0xFFFFFF,
         Pix32(0, 51, 77, 0)},
        {"mode 10 p 255", 1, Pix32(0, 255, 100), Pix32(16, 16, 200, 0x21), 10, 255, 0xFFFFFF,
         Pix32(254, 0, 155, 0x21)},
        {"mode 10 p 128", 1, Pix32(64, 200, 0), Pix32(16, 16, 16, 0x21), 10, 128, 0xFFFFFF, Pix32(103, 35, 135, 0x21)},
        {"16 mode 10 black over black p 128", 0, 0, 0, 10, 128, 0xFFFFFF, Pix16(15, 31, 15)},
        {"16 mode 10 black over black p 255", 0, 0, 0, 10, 255, 0xFFFFFF, 0xFFFF},
        {"mode 10 complements the scaled colour", 1, 0, 0, 10, 255, 0x000000, Pix32(254, 254, 254, 0)},
        {"mode 11 white over 1, 128, 255", 1, white32, Pix32(1, 128, 255, 9), 11, 77, 0xFFFFFF, Pix32(0, 127, 254, 9)},
        {"mode 11 128 over 200 at p 128", 1, Pix32(128, 128, 128), Pix32(200, 200, 200), 11, 128, 0xFFFFFF,
         Pix32(150, 150, 150)},
        {"16 mode 11 white over white p 255", 0, 0xFFFF, 0xFFFF, 11, 255, 0xFFFFFF, Pix16(30, 62, 30)},
        {"16 mode 11 white over white p 254", 0, 0xFFFF, 0xFFFF, 11, 254, 0xFFFFFF, 0xFFFF},
        {"16 mode 11 black over white p 128", 0, 0, 0xFFFF, 11, 128, 0xFFFFFF, Pix16(16, 32, 16)},
    };
    // Every case runs on each SIMD path this machine supports. With 19-pixel rows, both the block
    // code and the tail code draw every case.
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (const FlatCase& c : cases) {
            // The first call uses trans 0 and no blend image.
            const std::vector<std::uint32_t> got = DrawFlat(c.type, c.colour, c.dst, c.mode, c.param, c.bright);
            for (const std::uint32_t v : got) {
                // ASSERT stops the test at the first wrong pixel, so a broken rule reports once
                // rather than 38 times per path.
                ASSERT_EQ(v, c.expected) << c.name << " on " << MemImgSimdPathName(path);
            }
            // The trans flag and a blend image (of weight 0 everywhere) change nothing.
            EXPECT_EQ(DrawFlat(c.type, c.colour, c.dst, c.mode, c.param, c.bright, 1, true), got) << c.name;
        }
    }
}

// Random flat triangles of every mode, colour, bright and draw area against the reference on every path.
TEST_F(MemImgTriangleModesTest, FlatTrianglesMatchTheReference) {
    // A fixed seed makes every random image, area and triangle repeat from run to run, so a
    // failure can be reproduced.
    std::mt19937 rng(4343);
    struct ModeCase {
        int mode, param;
    };
    // Modes 5, 12 and -1 are not among those with worked flat rules, but they are still held to
    // the reference like the rest.
    const ModeCase modes[] = {{0, 0},    {1, 1},    {1, 128}, {1, 254},  {1, 255},  {2, 0},   {2, 1},
                              {2, 200},  {2, 255},  {3, 0},   {3, 100},  {3, 255},  {4, 0},   {4, 130},
                              {10, 0},   {10, 128}, {10, 255}, {11, 0},  {11, 128}, {11, 255}, {5, 100},
                              {12, 100}, {-1, 100}};
    // Once more than 10 mismatches are reported the test returns, capping the output of a path
    // that is broken throughout.
    int failures = 0;
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (int type = 0; type <= 1; ++type) {
            for (const ModeCase& m : modes) {
                for (int round = 0; round < 8; ++round) {
                    Image dst(70, 40, type, Direct);
                    dst.Fill(rng);
                    // Odd rounds take a random bright with mask 0xFFFEFF. Even rounds keep the low
                    // 24 bits at 0xFFFFFF and put random bits in byte 3 only.
                    const bool bright = round % 2 == 1;
                    const std::uint32_t brightValue = bright ? rng() & 0xFFFEFFu : 0xFFFFFFu | (rng() << 24);
                    // 16-bit colours above 0xFFFF now and then.
                    const std::uint32_t colour = type == 1 || round % 4 == 3 ? rng() : rng() & 0xFFFF;
                    // The area's left edge is 0 to 11 and its top 0 to 9. Width and height are 0
                    // to 63 and 0 to 31, so the area can be empty, and its right edge can reach
                    // 74, past the 70-pixel image.
                    const int l = static_cast<int>(rng() % 12), t = static_cast<int>(rng() % 10);
                    SetState(m.mode, m.param, brightValue,
                             {l, t, l + static_cast<int>(rng() % 64), t + static_cast<int>(rng() % 32)});
                    // x runs from -20 to 89 and y from -15 to 54 against a 70 by 40 image.
                    // Vertices can therefore fall outside on any side, and triangles may be thin
                    // or degenerate.
                    MemImgTriangleVertex v[3];
                    for (auto& c : v) {
                        c.x = static_cast<int>(rng() % 110) - 20;
                        c.y = static_cast<int>(rng() % 70) - 15;
                        c.u = static_cast<int>(rng());  // ignored: no source
                        c.v = static_cast<int>(rng());
                    }
                    // Both draws start from the same random image. The reference draws first, its
                    // result is kept, and then the image is restored before the real draw.
                    const std::vector<std::uint8_t> start = dst.Snapshot();
                    // The reference always draws with trans 0. The real draw below takes a random
                    // trans of 0 or 1, so a flat fill must not depend on that flag.
                    MemImgOracle::OracleMemImgFillTriangle(&dst.view, nullptr, v, 0, nullptr, colour);
                    const std::vector<std::uint8_t> expected = dst.Snapshot();
                    dst.Restore(start);
                    MemImgFillTriangle(&dst.view, nullptr, v, static_cast<int>(rng() % 2), nullptr, colour);
                    // The whole image is compared byte for byte, so a write outside the area is
                    // caught as well as a wrong colour inside it.
                    if (dst.Snapshot() != expected) {
                        ADD_FAILURE() << "path " << MemImgSimdPathName(path) << " type " << type << " mode " << m.mode
                                      << "/" << m.param << " round " << round;
                        if (++failures > 10) return;
                    }
                }
            }
        }
    }
}

// One texel drawn onto one pixel (mode, parameter, bright and trans flag as given; blend weight -1 for none).
struct TexCase {
    // Read as the lead-in to the failure message and nowhere else.
    const char* name;
    int type;
    // Direct, Palette or Alpha: how DrawTexel stores src in the 1 by 1 source image.
    Kind kind;
    // For Palette, src is the colour of palette entry 9. Otherwise it is the texel's own bytes,
    // and for Alpha those include the alpha byte from A32 or A16.
    std::uint32_t src, dst;
    int mode, param;
    std::uint32_t bright;
    // The trans flag handed to MemImgFillTriangle. Several rows differ only in this flag.
    int trans;
    // The weight written into the 1 by 1 blend image. -1 means no blend image is passed at all.
    int blendValue;
    std::uint32_t expected;
};

// Draws one textured triangle onto a 1 by 1 destination and returns its single pixel, read back
// with as many bytes as the pixel type has.
std::uint32_t DrawTexel(const TexCase& c) {
    Image dst(1, 1, c.type, Direct);
    // The source is 1 by 1, so any texel coordinate the draw uses lands on its one texel.
    Image src(1, 1, c.type, c.kind, 0, 0xDEADBEEF);  // a trans colour no texel has
    Image blend(1, 1, MemImgType_Value8, Direct, 0);
    // The byte is written even for -1, but the blend image is handed over only when blendValue is
    // at least 0.
    blend.view.pixels[0] = static_cast<std::uint8_t>(c.blendValue);
    const int dBytes = c.type == 1 ? 4 : 2;
    if (c.kind == Palette) {
        // Filling the palette with 0x5A and then writing entry 9 (at 9 * dBytes) leaves entry 9 as
        // the only entry that holds the case's colour. Pixel index 9 selects it.
        std::memset(src.view.base->paletteTable, 0x5A, 1024);
        std::memcpy(src.view.base->paletteTable + 9 * dBytes, &c.src, dBytes);
        src.view.pixels[0] = 9;
    } else {
        // Alpha texels copy all four bytes even on 16-bit images. A16 places the alpha above the
        // 16-bit colour for exactly this copy.
        std::memcpy(src.view.pixels, &c.src, c.kind == Alpha ? 4 : dBytes);
    }
    std::memcpy(dst.view.pixels, &c.dst, dBytes);
    // The draw area is the destination's single pixel.
    SetState(c.mode, c.param, c.bright, {0, 0, 1, 1});
    // u and v follow x and y, so the triangle maps the texel onto the one destination pixel.
    const MemImgTriangleVertex v[3] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
    // The flat colour is 0 here; the pixel's colour comes from the source.
    MemImgFillTriangle(&dst.view, &src.view, v, c.trans, c.blendValue >= 0 ? &blend.view : nullptr, 0);
    std::uint32_t out = 0;
    std::memcpy(&out, dst.view.pixels, dBytes);
    return out;
}

// A32 takes its arguments in Pix32's own order with alpha in byte 3; it exists so alpha texel rows
// read alike for both types.
std::uint32_t A32(int b, int g, int r, int a) { return Pix32(b, g, r, a); }
// The 16-bit colour sits in the low 16 bits with alpha in bits 16 to 23, matching the four bytes
// that DrawTexel copies for Alpha.
std::uint32_t A16(int r, int g, int b, int a) { return Pix16(r, g, b) | static_cast<std::uint32_t>(a) << 16; }

TEST_F(MemImgTriangleModesTest, TexturedRulesOfModesTwoToEleven) {
    const std::uint32_t white = Pix32(255, 255, 255);
    // Each row gives name, type, source kind, texel, destination, mode, parameter, bright, trans
    // flag, blend weight and expected pixel. Rows that differ only in trans or blend weight show
    // how those shift the same rule, e.g. mode 2 alpha 255 gives 253 with the flag off, 252 with
    // weight 255, and 255 with the flag on.
    const TexCase cases[] = {
        // mode 2
        {"palette add at p 255", 1, Palette, Pix32(200, 1, 100, 0x99), Pix32(100, 1, 100, 7), 2, 255, 0xFFFFFF, 0, -1,
         Pix32(255, 1, 200, 0)},
        {"16 green 62 onto 62", 0, Direct, Pix16(0, 62, 0), Pix16(0, 62, 0), 2, 255, 0xFFFFFF, 0, -1, Pix16(1, 62, 0)},
        {"16 green 63 onto 62", 0, Direct, Pix16(0, 63, 0), Pix16(0, 62, 0), 2, 255, 0xFFFFFF, 0, -1, Pix16(1, 63, 0)},
        {"16 blue 20 onto 20 carries", 0, Direct, Pix16(0, 0, 20), Pix16(0, 0, 20), 2, 255, 0xFFFFFF, 0, -1,
         Pix16(0, 1, 31)},
        {"16 red 20 onto 20", 0, Direct, Pix16(20, 0, 0), Pix16(20, 0, 0), 2, 255, 0xFFFFFF, 0, -1, Pix16(31, 0, 0)},
        {"alpha 255 flag off: 253", 1, Alpha, A32(255, 0, 0, 255), 0, 2, 255, 0xFFFFFF, 0, -1, Pix32(253, 0, 0)},
        {"alpha 255 flag off, g 255: 252", 1, Alpha, A32(255, 0, 0, 255), 0, 2, 255, 0xFFFFFF, 0, 255,
         Pix32(252, 0, 0)},
        {"alpha 255 flag on: plain", 1, Alpha, A32(255, 0, 0, 255), 0, 2, 255, 0xFFFFFF, 1, -1, Pix32(255, 0, 0)},
        {"alpha 0 flag off adds 0, clears byte 3", 1, Alpha, A32(255, 255, 255, 0), Pix32(5, 6, 7, 8), 2, 255,
         0xFFFFFF, 0, -1, Pix32(5, 6, 7, 0)},
        {"alpha 0 flag on skipped", 1, Alpha, A32(255, 255, 255, 0), Pix32(5, 6, 7, 8), 2, 255, 0xFFFFFF, 1, -1,
         Pix32(5, 6, 7, 8)},
        // mode 3
        {"palette at p 0 still rewrites", 1, Palette, white, Pix32(16, 32, 64, 128), 3, 0, 0xFFFFFF, 0, -1,
         Pix32(16, 33, 65, 0)},
        {"16 palette white at p 0", 0, Palette, 0xFFFF, 0xFFFF, 3, 0, 0xFFFFFF, 0, -1, Pix16(31, 62, 31)},
        {"16 palette black at p 0", 0, Palette, 0xFFFF, 0, 3, 0, 0xFFFFFF, 0, -1, Pix16(1, 0, 0)},
        {"direct at p 0 draws nothing", 1, Direct, white, Pix32(16, 32, 64, 128), 3, 0, 0xFFFFFF, 0, -1,
         Pix32(16, 32, 64, 128)},
        {"(100, 50, 25) from 100s", 1, Direct, Pix32(100, 50, 25), Pix32(100, 100, 100, 0x7F), 3, 255, 0xFFFFFF, 0,
         -1, Pix32(0, 51, 77, 0)},
        {"alpha 255 flag off subtracts 253", 1, Alpha, A32(255, 0, 0, 255), Pix32(255, 0, 0), 3, 255, 0xFFFFFF, 0, -1,
         Pix32(2, 1, 1, 0)},
        {"alpha 255 flag on subtracts 255", 1, Alpha, A32(255, 0, 0, 255), Pix32(255, 0, 0), 3, 255, 0xFFFFFF, 1, -1,
         Pix32(0, 1, 1, 0)},
        {"alpha 255, g 255, flag off subtracts 252", 1, Alpha, A32(255, 0, 0, 255), Pix32(255, 0, 0), 3, 255,
         0xFFFFFF, 0, 255, Pix32(3, 1, 1, 0)},
        {"16 g 255 a 255: red 31 takes 30", 0, Alpha, A16(31, 63, 31, 255), 0xFFFF, 3, 255, 0xFFFFFF, 0, 255,
         Pix16(1, 0, 1)},
        // mode 4
        {"white on white", 1, Direct, white, Pix32(255, 255, 255, 0x21), 4, 0, 0xFFFFFF, 0, -1,
         Pix32(254, 254, 254, 0x21)},
        {"16 white on white", 0, Direct, 0xFFFF, 0xFFFF, 4, 200, 0xFFFFFF, 0, -1, Pix16(30, 62, 30)},
        {"alpha 0 flag on turns black", 1, Alpha, A32(255, 255, 255, 0), Pix32(9, 9, 9, 0x21), 4, 0, 0xFFFFFF, 1, -1,
         Pix32(0, 0, 0, 0x21)},
        {"16 alpha 0 flag on turns black", 0, Alpha, A16(31, 63, 31, 0), 0xFFFF, 4, 0, 0xFFFFFF, 1, -1, 0},
        {"alpha 0 flag off turns black", 1, Alpha, A32(255, 255, 255, 0), Pix32(9, 9, 9, 0x21), 4, 0, 0xFFFFFF, 0, -1,
         Pix32(0, 0, 0, 0x21)},
        {"alpha 255 flag on: 254", 1, Alpha, A32(255, 255, 255, 255), white, 4, 0, 0xFFFFFF, 1, -1,
         Pix32(254, 254, 254)},
        {"alpha 255 flag off: 253", 1, Alpha, A32(255, 255, 255, 255), white, 4, 0, 0xFFFFFF, 0, -1,
         Pix32(253, 253, 253)},
        {"g 255 a 255 flag off: 252", 1, Alpha, A32(255, 255, 255, 255), white, 4, 0, 0xFFFFFF, 0, 255,
         Pix32(252, 252, 252)},
        {"16 white g 255", 0, Direct, 0xFFFF, 0xFFFF, 4, 0, 0xFFFFFF, 0, 255, Pix16(29, 61, 29)},
        {"16 white g 255 a 255", 0, Alpha, A16(31, 63, 31, 255), 0xFFFF, 4, 0, 0xFFFFFF, 0, 255, Pix16(29, 61, 29)},
        {"g 0 turns black", 1, Direct, white, Pix32(9, 9, 9, 0x21), 4, 0, 0xFFFFFF, 0, 0, Pix32(0, 0, 0, 0x21)},
        {"bright green only", 1, Direct, white, white, 4, 0, 0x00FF00, 0, -1, Pix32(0, 254, 0)},
        {"16 bright red 128", 0, Direct, Pix16(31, 0, 0), Pix16(31, 0, 0), 4, 0, 0x80FFFF, 0, -1, Pix16(14, 0, 0)},
        // mode 10
        {"p 128", 1, Direct, Pix32(64, 200, 0), Pix32(16, 16, 16, 0x21), 10, 128, 0xFFFFFF, 0, -1,
         Pix32(103, 35, 135, 0x21)},
        {"p 255", 1, Palette, Pix32(0, 255, 100), Pix32(16, 16, 200, 0x21), 10, 255, 0xFFFFFF, 0, -1,
         Pix32(254, 0, 155, 0x21)},
        {"16 black over black p 128", 0, Direct, 0, 0, 10, 128, 0xFFFFFF, 0, -1, Pix16(15, 31, 15)},
        {"16 black over black p 255", 0, Palette, 0, 0, 10, 255, 0xFFFFFF, 0, -1, 0xFFFF},
        {"16 t - d = -1 at p 128 stays", 0, Direct, Pix16(31, 63, 31), Pix16(1, 1, 1), 10, 128, 0xFFFFFF, 0, -1,
         Pix16(1, 1, 1)},
        {"t - d = -1 at p 128 drops", 1, Direct, white, Pix32(1, 1, 1), 10, 128, 0xFFFFFF, 0, -1, Pix32(0, 0, 0)},
        {"alpha 255 flag off: 253", 1, Alpha, A32(0, 0, 0, 255), 0, 10, 255, 0xFFFFFF, 0, -1, Pix32(253, 253, 253)},
        {"alpha 255 flag on: 254", 1, Alpha, A32(0, 0, 0, 255), 0, 10, 255, 0xFFFFFF, 1, -1, Pix32(254, 254, 254)},
        {"16 alpha 255 flag off", 0, Alpha, A16(0, 0, 0, 255), 0, 10, 255, 0xFFFFFF, 0, -1, Pix16(30, 62, 30)},
        {"16 alpha 255 flag on", 0, Alpha, A16(0, 0, 0, 255), 0, 10, 255, 0xFFFFFF, 1, -1, 0xFFFF},
        {"alpha 0 flag on keeps", 1, Alpha, A32(0, 0, 0, 0), Pix32(1, 2, 3, 4), 10, 255, 0xFFFFFF, 1, -1,
         Pix32(1, 2, 3, 4)},
        {"16 alpha 0 flag on keeps", 0, Alpha, A16(0, 0, 0, 0), Pix16(1, 2, 3), 10, 255, 0xFFFFFF, 1, -1,
         Pix16(1, 2, 3)},
        {"bright 0 pulls to black", 1, Direct, 0, white, 10, 255, 0x000000, 0, -1, Pix32(0, 0, 0)},
        {"g 255 p 255 ends one short", 1, Direct, Pix32(155, 155, 155), Pix32(0, 0, 0), 10, 255, 0xFFFFFF, 0, 255,
         Pix32(99, 99, 99)},
        // mode 11
        {"white over 1, 128, 255", 1, Direct, white, Pix32(1, 128, 255, 7), 11, 1, 0xFFFFFF, 0, -1,
         Pix32(0, 127, 254, 7)},
        {"128 over 200 at p 128", 1, Direct, Pix32(128, 128, 128), Pix32(200, 200, 200), 11, 128, 0xFFFFFF, 0, -1,
         Pix32(150, 150, 150)},
        {"16 white over white p 255", 0, Direct, 0xFFFF, 0xFFFF, 11, 255, 0xFFFFFF, 0, -1, Pix16(30, 62, 30)},
        {"16 white over white p 254", 0, Palette, 0xFFFF, 0xFFFF, 11, 254, 0xFFFFFF, 0, -1, 0xFFFF},
        {"16 black over white p 128", 0, Direct, 0, 0xFFFF, 11, 128, 0xFFFFFF, 0, -1, Pix16(16, 32, 16)},
        {"16 black over white p 1", 0, Direct, 0, 0xFFFF, 11, 1, 0xFFFFFF, 0, -1, 0xFFFF},
        {"black over white p 255", 1, Direct, 0, Pix32(255, 255, 255, 0x3C), 11, 255, 0xFFFFFF, 0, -1,
         Pix32(0, 0, 0, 0x3C)},
        {"black over white p 255 g 255", 1, Direct, 0, white, 11, 255, 0xFFFFFF, 0, 255, Pix32(1, 1, 1)},
        {"g 0 keeps", 1, Direct, 0, white, 11, 255, 0xFFFFFF, 0, 0, white},
        {"alpha black 255 flag on", 1, Alpha, A32(0, 0, 0, 255), white, 11, 255, 0xFFFFFF, 1, -1, Pix32(0, 0, 0)},
        {"alpha black 255 flag off", 1, Alpha, A32(0, 0, 0, 255), white, 11, 255, 0xFFFFFF, 0, -1, Pix32(1, 1, 1)},
        {"alpha 0 keeps, flag off", 1, Alpha, A32(0, 0, 0, 0), white, 11, 255, 0xFFFFFF, 0, -1, white},
        {"alpha 0 keeps, flag on", 1, Alpha, A32(0, 0, 0, 0), white, 11, 255, 0xFFFFFF, 1, -1, white},
        {"G6 1 at alpha 255 over 9, p 200", 0, Alpha, A16(0, 1, 0, 255), Pix16(0, 9, 0), 11, 200, 0xFFFFFF, 0, -1,
         Pix16(0, 2, 0)},
        {"the same with bright green 255", 0, Alpha, A16(0, 1, 0, 255), Pix16(0, 9, 0), 11, 200, 0x00FF00, 0, -1,
         Pix16(0, 1, 0)},
        {"G6 rule over 63 at p 255", 0, Alpha, A16(0, 1, 0, 255), Pix16(0, 63, 0), 11, 255, 0xFFFFFF, 0, -1,
         Pix16(0, 1, 0)},
        {"no G6 rule with the flag on at alpha 255", 0, Alpha, A16(0, 1, 0, 255), Pix16(0, 63, 0), 11, 255, 0xFFFFFF,
         1, -1, Pix16(0, 0, 0)},
    };
    // Each case runs on every SIMD path this machine supports. A single 1 by 1 pixel exercises
    // each path's handling of one pixel, which is the tail code.
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (const TexCase& c : cases) {
            // EXPECT rather than ASSERT lets every failing case on every path be reported in one
            // run.
            EXPECT_EQ(DrawTexel(c), c.expected) << "mode " << c.mode << ": " << c.name << " on "
                                                << MemImgSimdPathName(path);
        }
    }
}

}  // namespace
