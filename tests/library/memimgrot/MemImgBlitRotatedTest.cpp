// Tests of the rotated memory-image blit: placement, mirroring through the four-corner blit, refusals, the pixel
// rules of every mode, and every variant against the slow reference on random turns, scales and positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/MemImgBlitRotated.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduTriangle.h"
#include "tests/common/MemImgRotatedOracle.h"
#include "tests/common/MemImgTestImages.h"
#include "tests/library/memimgblit/MemImgBlitTesting.h"

using namespace RaZod;
using namespace RaZod::MemImgTestImages;
using namespace RaZod::MemImgBlitTesting;

namespace {

// Each test starts by calling ResetDrawState and ends by setting the SIMD path back to AVX2, so a
// test that switches paths does not leave its choice to the tests after it.
class MemImgBlitRotatedTest : public testing::Test {
protected:
    void SetUp() override { ResetDrawState(); }
    void TearDown() override { SetMemImgSimdPath(MemImgSimdPath::Avx2); }
};

// Reads the given number of bytes of pixel (x, y), one row being pitch bytes, into a zeroed word,
// so a 2-byte read leaves the upper half 0; the row offset is worked out in ptrdiff_t rather than
// int.
std::uint32_t At(const MEMIMG& img, int x, int y, int bytes = 4) {
    std::uint32_t v = 0;
    std::memcpy(&v, img.pixels + static_cast<std::ptrdiff_t>(y) * img.base->pitch + x * bytes, bytes);
    return v;
}

// Writes bytes bytes of v at pixel (x, y) with the same addressing as At, so a value that fits in
// those bytes reads back unchanged.
void Put(MEMIMG& img, int x, int y, std::uint32_t v, int bytes = 4) {
    std::memcpy(img.pixels + static_cast<std::ptrdiff_t>(y) * img.base->pitch + x * bytes, &v, bytes);
}

// A 32-bit source whose pixel (i, j) is 0xAA000000 | (j + 1) << 8 | (i + 1): each pixel tells where it came from.
struct Labelled {
    Image img;
    // Type 1 and Direct give 4-byte pixels; as an example, pixel (2, 1) holds 0xAA000203. Labels
    // stay unique only while w and h are at most 255, because i + 1 and j + 1 each have one byte.
    Labelled(int w, int h) : img(w, h, 1, Direct, 0) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) Put(img.view, i, j, 0xAA000000u | (j + 1) << 8 | (i + 1));
    }
};

// A blend mode with its parameter, listed as braced pairs in LargeTurnedImagesMatchTheReference.
struct ModeCase2 {
    int mode, param;
};

// A quarter turn in float, the type of the angle argument.
constexpr float HalfPi = 1.57079632679489661923f;

// Draws a labelled w x h source at (10, 10) into a cleared 32 x 32 image and checks every pixel against place,
// which returns for a destination pixel the source pixel expected there, or false for none.
void ExpectPlacement(int w, int h, float angle, float scaleX, float scaleY,
                     const std::function<bool(int, int, int*, int*)>& place, const std::string& what) {
    // Labelled pixels always carry 0xAA in byte 3, so none of them can equal the 0 that the
    // cleared destination holds where nothing was drawn.
    Labelled src(w, h);
    Image dst(32, 32, 1, Direct, 0);
    std::memset(dst.parent.pixels, 0, dst.Bytes());
    // Mode 0 at full bright over the whole 32 x 32 area, under which the expected value at each
    // covered pixel is the labelled source pixel unchanged.
    SetState(0, 0, 0xFFFFFF, {0, 0, 32, 32});
    // No trans flag, no turn flags and no blend image; only the angle and the two scales vary from
    // call to call.
    MemImgBlitRotated(&dst.view, &src.img.view, 10, 10, angle, scaleX, scaleY, 0, 0, 0, nullptr);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            int i = 0, j = 0;
            // An uncovered pixel must stay 0, and a covered one must carry exactly the label of
            // the source pixel that place names.
            const std::uint32_t want = place(x, y, &i, &j) ? 0xAA000000u | (j + 1) << 8 | (i + 1) : 0u;
            EXPECT_EQ(At(dst.view, x, y), want) << what << " at (" << x << ", " << y << ")";
        }
    }
}

TEST_F(MemImgBlitRotatedTest, PlacementExamples) {
    // Unturned, the source's left edge is x minus w / 2 and its top is y minus h / 2, in integer
    // division: 10 - 2 = 8 and 10 - 1 = 9, so 4 x 3 covers columns 8 to 11 and rows 9 to 11.
    ExpectPlacement(4, 3, 0, 1, 1, [](int x, int y, int* i, int* j) {
        *i = x - 8, *j = y - 9;
        return x >= 8 && x <= 11 && y >= 9 && y <= 11;
    }, "4x3");
    // With odd sizes the position is the centre pixel: 10 - 5 / 2 = 8, so 5 x 5 covers 8 to 12
    // both ways.
    ExpectPlacement(5, 5, 0, 1, 1, [](int x, int y, int* i, int* j) {
        *i = x - 8, *j = y - 8;
        return x >= 8 && x <= 12 && y >= 8 && y <= 12;
    }, "5x5");
    ExpectPlacement(4, 2, HalfPi, 1, 1, [](int x, int y, int* i, int* j) {
        *i = y - 8, *j = 11 - x;  // row 0 on column 11, row 1 on column 10, column i on row 8 + i
        return x >= 10 && x <= 11 && y >= 8 && y <= 11;
    }, "4x2 quarter turn");
    // Scale 2 doubles the width to 8 pixels, 10 - 4 = 6 through 13, and each source column covers
    // two destination columns, hence (x - 6) / 2.
    ExpectPlacement(4, 2, 0, 2, 1, [](int x, int y, int* i, int* j) {
        *i = (x - 6) / 2, *j = y - 9;
        return x >= 6 && x <= 13 && y >= 9 && y <= 10;
    }, "4x2 scaleX 2");
    // With an odd width, mirroring keeps the same columns as the unmirrored 7 to 13 and only
    // reverses them: column 0 lands on 13.
    ExpectPlacement(7, 5, 0, -1, 1, [](int x, int y, int* i, int* j) {
        *i = 13 - x, *j = y - 8;
        return x >= 7 && x <= 13 && y >= 8 && y <= 12;
    }, "7x5 scaleX -1");
    // With an even width the mirrored span moves one column right of the unmirrored 8 to 11, to 9
    // to 12.
    ExpectPlacement(4, 3, 0, -1, 1, [](int x, int y, int* i, int* j) {
        *i = 12 - x, *j = y - 9;  // column 3 on 9, column 0 on 12
        return x >= 9 && x <= 12 && y >= 9 && y <= 11;
    }, "4x3 scaleX -1");
}

// The turn flags hand the four-corner blit the corners in their mirrored order.
TEST_F(MemImgBlitRotatedTest, TurnFlagsHandTheQuadItsPoints) {
    // Each case holds the four points MemImgBlitQuad is given for the 4 x 3 source at (10, 10)
    // under one pair of flags. turnX swaps the two points of each pair, turnY swaps the first pair
    // with the second, and both together do both.
    struct Case {
        int turnX, turnY;
        Win32::POINT points[4];
    };
    const Case cases[] = {
        {1, 0, {{12, 8}, {8, 8}, {12, 11}, {8, 11}}},
        {0, 1, {{8, 11}, {12, 11}, {8, 8}, {12, 8}}},
        {1, 1, {{12, 11}, {8, 11}, {12, 8}, {8, 8}}},
    };
    Labelled src(4, 3);
    for (const Case& c : cases) {
        Image rotated(32, 32, 1, Direct, 0), quad(32, 32, 1, Direct, 0);
        std::memset(rotated.parent.pixels, 0, rotated.Bytes());
        std::memset(quad.parent.pixels, 0, quad.Bytes());
        SetState(0, 0, 0xFFFFFF, {0, 0, 32, 32});
        // The rotated blit with no angle, unit scales and only the turn flags, compared below with
        // the quad blit given the listed points.
        MemImgBlitRotated(&rotated.view, &src.img.view, 10, 10, 0, 1, 1, 0, c.turnX, c.turnY, nullptr);
        MemImgBlitQuad(&quad.view, &src.img.view, c.points, 0, nullptr);
        EXPECT_EQ(rotated.Snapshot(), quad.Snapshot()) << c.turnX << c.turnY;
        // Makes sure the quad drew something, so that the equality above cannot come from two
        // blank images.
        EXPECT_NE(quad.Snapshot(), std::vector<std::uint8_t>(quad.Bytes(), 0)) << c.turnX << c.turnY;
    }
}

// A source whose trans colour is not in use is drawn whole even with the trans flag, on both paths.
TEST_F(MemImgBlitRotatedTest, TransFlagNeedsTheSourcesTransColour) {
    // turn 0 and turn 1 take the two paths named in the comment above, since the quad blit stands
    // behind the turn flags.
    for (int turn = 0; turn <= 1; ++turn) {
        // Every texel equals the source's trans colour 0x00123456.
        Image src(4, 3, 1, Direct, 0, 0x00123456u);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) Put(src.view, i, j, 0x00123456u);
        // With useTransColor off, the trans flag passed below must not skip these texels, and the
        // pixel at the source's top-left corner, (10, 9), must carry the colour.
        src.view.base->useTransColor = 0;
        Image dst(32, 32, 1, Direct, 0);
        std::memset(dst.parent.pixels, 0, dst.Bytes());
        SetState(0, 0, 0xFFFFFF, {0, 0, 32, 32});
        MemImgBlitRotated(&dst.view, &src.view, 10, 10, 0, 1, 1, 1, turn, 0, nullptr);
        EXPECT_EQ(At(dst.view, 10, 10), 0x00123456u) << "turn " << turn;
        // With useTransColor on, the same call skips every texel and the cleared destination stays
        // 0.
        src.view.base->useTransColor = 1;
        std::memset(dst.parent.pixels, 0, dst.Bytes());
        MemImgBlitRotated(&dst.view, &src.view, 10, 10, 0, 1, 1, 1, turn, 0, nullptr);
        EXPECT_EQ(At(dst.view, 10, 10), 0u) << "turn " << turn;
    }
}

TEST_F(MemImgBlitRotatedTest, RefusedDrawsLeaveTheDestination) {
    struct Case {
        const char* what;
        // The defaults describe a draw that goes through: a 4 x 3 32-bit source on a 24 x 24
        // 32-bit destination at (10, 10), turned 0.3 at unit scale in mode 0. Each case below
        // changes only what its label names.
        int srcType = 1, dstType = 1, srcH = 3, blendW = 4;
        int dstPalette = 0, dstAlpha = 0;
        int x = 10;
        float angle = 0.3f, scaleX = 1, scaleY = 1;
        int mode = 0, param = 0;
    };
    // Copies the defaults, applies one change, and keeps the label for the failure messages.
    auto make = [](const char* what, auto&& change) {  // NOLINT
        Case c;
        c.what = what;
        change(c);
        return c;
    };
    static const float nan = std::numeric_limits<float>::quiet_NaN();
    static const float inf = std::numeric_limits<float>::infinity();
    // Each case must be refused: a position outside the area, pixel types or kinds the blit does
    // not draw, more than 8192 rows, a blend image narrower than the source, scales or angles that
    // are zero, NaN, infinite or too large for int arithmetic, modes 1 to 3 at p 0, and modes 5,
    // 12 and -1.
    const Case cases[] = {
        make("rectangle outside the area", [](Case& c) { c.x = 100; }),
        make("one-channel 8-bit images", [](Case& c) { c.srcType = c.dstType = 2; }),
        make("one-channel 16-bit images", [](Case& c) { c.srcType = c.dstType = 3; }),
        make("alpha destination", [](Case& c) { c.dstAlpha = 1; }),
        make("palette destination", [](Case& c) { c.dstPalette = 1; }),
        make("32-bit source on a 16-bit destination", [](Case& c) { c.dstType = 0; }),
        make("source taller than 8192 rows", [](Case& c) { c.srcH = 8193; }),
        make("blend image narrower than the source", [](Case& c) { c.blendW = 3; }),
        make("scale 0", [](Case& c) { c.scaleX = 0; }),
        make("scale NaN", [](Case& c) { c.scaleY = nan; }),
        make("angle NaN", [](Case& c) { c.angle = nan; }),
        make("angle infinite", [](Case& c) { c.angle = inf; }),
        make("scale far beyond the int range", [](Case& c) { c.scaleX = 1e30f; }),
        make("step beyond the int range", [](Case& c) { c.scaleX = 1e-30f; c.angle = 0; }),
        make("mode 1 at p 0", [](Case& c) { c.mode = 1; }),
        make("mode 2 at p 0", [](Case& c) { c.mode = 2; }),
        make("mode 3 at p 0", [](Case& c) { c.mode = 3; }),
        make("mode 5", [](Case& c) { c.mode = 5; c.param = 100; }),
        make("mode 12", [](Case& c) { c.mode = 12; c.param = 100; }),
        make("mode -1", [](Case& c) { c.mode = -1; c.param = 100; }),
    };
    for (const Case& c : cases) {
        MEMIMG src{}, dst{}, blend{};
        ASSERT_EQ(SetupMemImg(&src, 4, c.srcH, -1, 0, c.srcType, 0, 0, 0, nullptr), 0) << c.what;
        // Filling the source with 0x7F means that any pixel that was drawn would show up as
        // non-zero in the cleared destination.
        std::memset(src.pixels, 0x7F, static_cast<std::size_t>(src.base->pitch) * c.srcH);
        ASSERT_EQ(SetupMemImg(&dst, 24, 24, -1, 0, c.dstType, c.dstPalette, c.dstAlpha, 0, nullptr), 0) << c.what;
        const std::size_t bytes = static_cast<std::size_t>(dst.base->pitch) * 24;
        std::memset(dst.pixels, 0, bytes);
        // The blend image is always made, but it is passed only when its width differs from the
        // source's 4, that is, only in the narrow-blend case.
        ASSERT_EQ(CreateMemImg(&blend, c.blendW, c.srcH, MemImgType_Value8), 0);
        std::memset(blend.pixels, 0xFF, static_cast<std::size_t>(blend.base->pitch) * c.srcH);
        SetState(c.mode, c.param, 0xFFFFFF, {0, 0, 24, 24});
        MemImgBlitRotated(&dst, &src, c.x, 10, c.angle, c.scaleX, c.scaleY, 0, 0, 0,
                          c.blendW != 4 ? &blend : nullptr);
        // A refused draw must leave every byte of the destination at 0.
        EXPECT_EQ(std::vector<std::uint8_t>(dst.pixels, dst.pixels + bytes), std::vector<std::uint8_t>(bytes, 0))
            << c.what;
        ReleaseMemImg(&blend);
        ReleaseMemImg(&dst);
        ReleaseMemImg(&src);
    }
}

// The worked values of the pixel rules, each on a 16 x 2 source of one texel (the SIMD blocks and the tail).
TEST_F(MemImgBlitRotatedTest, PixelRulesOfEveryMode) {
    struct Case {
        const char* what;
        int type;
        Kind kind;
        int mode, param;
        std::uint32_t bright;
        int trans;
        // A value of -1 passes no blend image; any other value fills every blend byte with it.
        int blend;  // blend byte, -1: none
        std::uint32_t texel, dst, want;
        // The default trans colour equals none of the default texels, so a trans flag alone does
        // not skip them. Rows that test the trans colour give their own in this field.
        std::uint32_t transColor = 0x0BADBEEFu;
        // The palette entry is written for the texel's index, and its size follows the destination
        // pixel.
        std::uint32_t paletteEntry = 0;
    };
    // White has 0 in byte 3 and black0 has 0x55, so each case shows whether byte 3 of the
    // destination is kept or overwritten.
    const std::uint32_t white = Pix32(255, 255, 255), black0 = Pix32(0, 0, 0, 0x55);
    // As an example, mode 1 at p 128 of white over black0 gives 127 in each channel and keeps byte
    // 3 at 0x55. The 16-bit rows give 0x1234 as their trans colour, and the palette rows give the
    // trans index followed by the entry.
    const Case cases[] = {
        {"mode 1 p 128 white over black", 1, Direct, 1, 128, 0xFFFFFF, 0, -1, white, black0, Pix32(127, 127, 127, 0x55)},
        {"16 mode 1 p 128 black over white", 0, Direct, 1, 128, 0xFFFFFF, 0, -1, 0, 0xFFFF, Pix16(16, 32, 16), 0x1234},
        {"alpha 0 trans on", 1, Alpha, 0, 0, 0xFFFFFF, 1, -1, 0x00FFFFFFu, black0, black0},
        {"alpha 255 trans on copies byte 3", 1, Alpha, 0, 0, 0xFFFFFF, 1, -1, 0xFF102030u, black0, 0xFF102030u},
        {"alpha 255 trans on with bright", 1, Alpha, 0, 0, 0xFFFFFE, 1, -1, 0xFFFFFFFFu, black0, Pix32(254, 255, 255, 0x55)},
        {"alpha 128 trans on white over black", 1, Alpha, 0, 0, 0xFFFFFF, 1, -1, 0x80FFFFFFu, black0, Pix32(127, 127, 127, 0x55)},
        {"alpha 255 trans off white over black", 1, Alpha, 0, 0, 0xFFFFFF, 0, -1, 0xFFFFFFFFu, black0, Pix32(254, 254, 254, 0x55)},
        {"alpha 0 trans off", 1, Alpha, 0, 0, 0xFFFFFF, 0, -1, 0x00FFFFFFu, black0, black0},
        {"mode 4 alpha 0 trans on", 1, Alpha, 4, 0, 0xFFFFFF, 1, -1, 0x00FFFFFFu, Pix32(9, 99, 199, 0x55), black0},
        {"mode 4 alpha 0 trans off", 1, Alpha, 4, 0, 0xFFFFFF, 0, -1, 0x00FFFFFFu, Pix32(9, 99, 199, 0x55), black0},
        {"mode 4 blend 0", 1, Direct, 4, 0, 0xFFFFFF, 0, 0, white, Pix32(9, 99, 199, 0x55), black0},
        {"16 mode 4 alpha 0", 0, Alpha, 4, 0, 0xFFFFFF, 1, -1, 0x0000FFFFu, 0xFFFF, 0, 0x1234},
        {"mode 1 p 128 alpha 128 trans off", 1, Alpha, 1, 128, 0xFFFFFF, 0, -1, 0x80FFFFFFu, black0, Pix32(63, 63, 63, 0x55)},
        {"mode 1 p 128 alpha 128 trans on", 1, Alpha, 1, 128, 0xFFFFFF, 1, -1, 0x80FFFFFFu, black0, Pix32(63, 63, 63, 0x55)},
        {"mode 0 blend 0", 1, Direct, 0, 0, 0xFFFFFF, 0, 0, white, black0, black0},
        {"mode 0 blend 255", 1, Direct, 0, 0, 0xFFFFFF, 0, 255, white, black0, Pix32(254, 254, 254, 0x55)},
        {"bright red only", 1, Direct, 0, 0, 0xFF0000, 0, -1, white, black0, Pix32(0, 0, 255, 0x55)},
        {"mode 10 p 255 black over black", 1, Direct, 10, 255, 0xFFFFFF, 0, -1, 0, black0, Pix32(254, 254, 254, 0x55)},
        {"mode 10 p 255 with bright 128", 1, Direct, 10, 255, 0x808080, 0, -1, 0, black0, Pix32(127, 127, 127, 0x55)},
        {"mode 11 p 255 texel 128 over white", 1, Direct, 11, 255, 0xFFFFFF, 0, -1, Pix32(128, 128, 128), Pix32(255, 255, 255, 0x55), Pix32(127, 127, 127, 0x55)},
        {"mode 2 p 255 alpha 128 texel 128", 1, Alpha, 2, 255, 0xFFFFFF, 0, -1, 0x80808080u, Pix32(0, 0, 0), Pix32(63, 63, 63)},
        {"16 mode 2 p 255 blend 128 white over black", 0, Direct, 2, 255, 0xFFFFFF, 0, 128, 0xFFFF, 0, Pix16(15, 31, 15), 0x1234},
        {"mode 3 p 0 direct", 1, Direct, 3, 0, 0xFFFFFF, 0, -1, white, Pix32(9, 99, 199, 0x55), Pix32(9, 99, 199, 0x55)},
        {"mode 3 p 0 palette", 1, Palette, 3, 0, 0xFFFFFF, 0, -1, 7, Pix32(9, 99, 199, 0x55), Pix32(9, 99, 199, 0x55), 0x99, white},
        {"byte 3 takes part in the trans test", 1, Direct, 0, 0, 0xFFFFFF, 1, -1, 0x01123456u, black0, 0x01123456u, 0x00123456u},
        {"trans colour with its byte 3 is skipped", 1, Direct, 0, 0, 0xFFFFFF, 1, -1, 0x00123456u, black0, black0, 0x00123456u},
        {"palette index of the trans colour is skipped", 1, Palette, 0, 0, 0xFFFFFF, 1, -1, 7, black0, black0, 7, white},
        {"palette entry drawn", 1, Palette, 0, 0, 0xFFFFFF, 1, -1, 7, black0, white, 8, white},
        {"16 mode 11 alpha 128 every channel alike", 0, Alpha, 11, 255, 0xFFFFFF, 0, -1, 0x00800000u | Pix16(16, 7, 16), Pix16(31, 9, 31), Pix16(23, 4, 23), 0x1234},
    };
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (const Case& c : cases) {
            // A palette source has 1-byte indices. An alpha source always has 4-byte texels, even
            // over a 16-bit destination. A direct source matches the destination's size.
            const int sBytes = c.kind == Palette ? 1 : c.kind == Alpha ? 4 : c.type == 1 ? 4 : 2;
            const int dBytes = c.type == 1 ? 4 : 2;
            Image src(16, 2, c.type, c.kind, 0, c.transColor);
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 16; ++i) Put(src.view, i, j, c.texel, sBytes);
            // Entries sit at index times the destination pixel size in the palette table.
            if (c.kind == Palette) std::memcpy(src.view.base->paletteTable + c.texel * dBytes, &c.paletteEntry, dBytes);
            Image blend(16, 2, MemImgType_Value8, Direct, 0);
            // When c.blend is -1, the image is filled with 0 but is not passed.
            std::memset(blend.parent.pixels, c.blend < 0 ? 0 : c.blend, blend.Bytes());
            // The 16 x 2 source at (20, 4) covers columns 20 - 8 = 12 to 27 and rows 4 - 1 = 3 to
            // 4. These 16 columns fill whole SIMD blocks and also reach the tail, and every pixel
            // outside them must keep c.dst.
            Image dst(40, 8, c.type, Direct, 0);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 40; ++x) Put(dst.view, x, y, c.dst, dBytes);
            SetState(c.mode, c.param, c.bright, {0, 0, 40, 8});
            MemImgBlitRotated(&dst.view, &src.view, 20, 4, 0, 1, 1, c.trans, 0, 0, c.blend < 0 ? nullptr : &blend.view);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 40; ++x) {
                    const bool inside = x >= 12 && x < 28 && y >= 3 && y < 5;
                    EXPECT_EQ(At(dst.view, x, y, dBytes), inside ? c.want : c.dst)
                        << c.what << " at (" << x << ", " << y << ") on " << MemImgSimdPathName(path);
                    // Stops at the first wrong pixel, so that one bad case does not report all 320
                    // pixels on every path.
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

TEST_F(MemImgBlitRotatedTest, EveryVariantMatchesTheReference) {
    // A fixed seed makes every random case repeat from run to run.
    std::mt19937 rng(4545);
    struct ModeCase {
        int mode, param;
    };
    // Fourteen mode and parameter pairs, with mode 4 and the p 0 settings of modes 0, 10 and 11
    // among them.
    const ModeCase modes[] = {{0, 0},   {1, 0},   {1, 100}, {1, 255}, {2, 0},  {2, 200}, {3, 0},
                              {3, 100}, {4, 0},   {10, 0},  {10, 160}, {11, 0}, {11, 160}, {11, 255}};
    int failures = 0;
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (int type = 0; type <= 1; ++type) {
            for (const Kind kind : {Direct, Alpha, Palette}) {
                for (const ModeCase& m : modes) {
                    for (int flags = 0; flags < 8; ++flags) {
                        // Bit 2 of flags passes the blend image, bit 1 a random bright value and
                        // bit 0 the trans flag, so the eight values cover every combination.
                        const bool withBlend = flags & 4, bright = flags & 2, trans = flags & 1;
                        for (int round = 0; round < 4; ++round) {
                            // Sizes run from 1 x 1 to 40 x 30.
                            const int sw = 1 + static_cast<int>(rng() % 40), sh = 1 + static_cast<int>(rng() % 30);
                            // The trans colour is drawn from the range a source pixel can hold: a
                            // palette index below 256, any 32-bit value, or a 16-bit value below
                            // 65536.
                            const std::uint32_t transColor = kind == Palette ? rng() % 256 : type == 1 ? rng() : rng() % 65536;
                            Image src(sw, sh, type, kind, 2, transColor);
                            FillSource(src, kind, type, rng);
                            // The blend image is one column wider than the source, so it is never
                            // narrower, the case that would be refused.
                            Image blend(sw + 1, sh, MemImgType_Value8, Direct, 1);
                            blend.Fill(rng);
                            Image dst(64, 48, type, Direct);
                            dst.Fill(rng);
                            // The random bright value always has bit 8 clear; without the flag,
                            // bright is the full 0xFFFFFF.
                            const std::uint32_t brightValue = bright ? rng() & 0xFFFEFFu : 0xFFFFFFu;
                            // The area's left runs from 0 to 11 and its top from 0 to 9, and its
                            // width and height may be 0 or reach past the 64 x 48 destination.
                            const int l = static_cast<int>(rng() % 12), t = static_cast<int>(rng() % 10);
                            SetState(m.mode, m.param, brightValue,
                                     {l, t, l + static_cast<int>(rng() % 60), t + static_cast<int>(rng() % 44)});
                            // Angles run from -7 to 7, more than a full turn either way.
                            const float angle = std::uniform_real_distribution<float>(-7.0f, 7.0f)(rng);
                            auto scale = [&] {
                                const float s = std::uniform_real_distribution<float>(0.25f, 3.0f)(rng);
                                // One scale in four is negative, which mirrors that axis.
                                return rng() % 4 == 0 ? -s : s;
                            };
                            // Round 3 uses equal scales, and the other rounds draw the two scales
                            // apart.
                            const float sx = scale(), sy = round == 3 ? sx : scale();
                            // x runs from -15 to 74 and y from -12 to 57, so the image may hang
                            // off any edge of the destination or lie wholly outside it.
                            const int x = static_cast<int>(rng() % 90) - 15, y = static_cast<int>(rng() % 70) - 12;
                            const int turnX = rng() % 8 == 0, turnY = rng() % 8 == 0;
                            // The reference and the blit under test both start from the same
                            // random destination, and the blit must reproduce every byte the
                            // reference gives.
                            const std::vector<std::uint8_t> start = dst.Snapshot();
                            MemImgOracle::OracleMemImgBlitRotated(&dst.view, &src.view, x, y, angle, sx, sy, trans,
                                                                  turnX, turnY, withBlend ? &blend.view : nullptr);
                            const std::vector<std::uint8_t> expected = dst.Snapshot();
                            dst.Restore(start);
                            MemImgBlitRotated(&dst.view, &src.view, x, y, angle, sx, sy, trans, turnX, turnY,
                                              withBlend ? &blend.view : nullptr);
                            if (dst.Snapshot() != expected) {
                                ADD_FAILURE() << "path " << MemImgSimdPathName(path) << " type " << type << " kind "
                                              << kind << " mode " << m.mode << "/" << m.param << " flags " << flags
                                              << " angle " << angle << " scales " << sx << " " << sy << " at " << x
                                              << ", " << y << " turns " << turnX << turnY;
                                // Gives up after eleven mismatches, to keep the output readable.
                                if (++failures > 10) return;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Wide sources drawn large keep long rows for the span kernels; the reference still agrees on every path.
TEST_F(MemImgBlitRotatedTest, LargeTurnedImagesMatchTheReference) {
    std::mt19937 rng(77);
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (const Kind kind : {Direct, Alpha}) {
            for (const ModeCase2 m : {ModeCase2{0, 0}, ModeCase2{1, 90}, ModeCase2{2, 255}, ModeCase2{3, 40},
                                      ModeCase2{4, 0}, ModeCase2{10, 200}, ModeCase2{11, 128}}) {
                for (int trans = 0; trans <= 1; ++trans) {
                    // The trans colour is random; at 1.3 and 0.9 the 150 x 120 source spans long
                    // rows on the 320 x 240 destination at its centre.
                    Image src(150, 120, 1, kind, 3, rng());
                    FillSource(src, kind, 1, rng);
                    Image dst(320, 240, 1, Direct);
                    dst.Fill(rng);
                    SetState(m.mode, m.param, 0xFFFFFF, {0, 0, 320, 240});
                    const float angle = std::uniform_real_distribution<float>(-3.2f, 3.2f)(rng);
                    const std::vector<std::uint8_t> start = dst.Snapshot();
                    MemImgOracle::OracleMemImgBlitRotated(&dst.view, &src.view, 160, 120, angle, 1.3f, 0.9f, trans, 0, 0,
                                                          nullptr);
                    const std::vector<std::uint8_t> expected = dst.Snapshot();
                    dst.Restore(start);
                    MemImgBlitRotated(&dst.view, &src.view, 160, 120, angle, 1.3f, 0.9f, trans, 0, 0, nullptr);
                    EXPECT_EQ(dst.Snapshot(), expected) << MemImgSimdPathName(path) << " kind " << kind << " mode "
                                                        << m.mode << " trans " << trans << " angle " << angle;
                }
            }
        }
    }
}

}  // namespace
