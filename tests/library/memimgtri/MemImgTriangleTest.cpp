// Tests of textured triangles and four-corner images: coverage and its quirks, sorting, gradients, the texel
// test, refusals, the pixel rules of modes 0 and 1, and every variant of every mode against the slow reference on
// every SIMD path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduTriangle.h"
#include "tests/common/MemImgOracle.h"
#include "tests/common/MemImgTestImages.h"

using namespace RaZod;
using namespace RaZod::MemImgTestImages;

namespace {

// Sets the blend mode and its parameter, the draw brightness and the draw area. The draw calls
// take no mode, brightness or area arguments, so each draw follows whatever was set last.
void SetState(int mode, int param, std::uint32_t bright, Win32::RECT area) {
    SetMemImgBlendMode(mode, param);
    SetMemImgDrawBright(bright);
    SetMemImgDrawArea(&area);
}

class MemImgTriangleTest : public testing::Test {
protected:
    // The blend tables are built once, before any test of the suite runs.
    static void SetUpTestSuite() { BuildMemImgBlendTables(); }
    void SetUp() override {
        // Resets the ramp table to the identity, entry i holding i, so no test depends on what an
        // earlier test left in it.
        for (int i = 0; i < 256; ++i) MemImgBlendRampTable[i] = static_cast<std::uint8_t>(i);
        // Mode 0, full brightness and an empty draw area; a test must set its own area before
        // anything can be drawn.
        SetState(0, 0, 0xFFFFFF, {0, 0, 0, 0});
    }
    // Tests that switch SIMD paths with SetMemImgSimdPath leave the AVX2 path selected again for
    // the next test.
    void TearDown() override { SetMemImgSimdPath(MemImgSimdPath::Avx2); }
};

// Packs blue into the low byte, then green, red and byte 3 at the top; Pix32(1, 2, 3, 4) is
// 0x04030201.
std::uint32_t Pix32(int b, int g, int r, int byte3 = 0) {
    return static_cast<std::uint32_t>(byte3) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}
// Packs 5-6-5 fields with red on top; Pix16(31, 0, 0) is 0xF800. Fields are not masked, so an
// out-of-range value spills into its neighbour.
std::uint32_t Pix16(int r, int g, int b) { return static_cast<std::uint32_t>(r << 11 | g << 5 | b); }

// Reads the 32-bit pixel at (x, y) through the row pitch. The row offset is computed in ptrdiff_t,
// and memcpy avoids an unaligned typed read.
std::uint32_t At32(const MEMIMG& img, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, img.pixels + static_cast<std::ptrdiff_t>(y) * img.base->pitch + x * 4, 4);
    return v;
}

// Writes a 32-bit pixel the same way At32 reads one.
void Put32(MEMIMG& img, int x, int y, std::uint32_t v) {
    std::memcpy(img.pixels + static_cast<std::ptrdiff_t>(y) * img.base->pitch + x * 4, &v, 4);
}

// How often each pixel of a 32-bit destination was drawn, from its blue channel after mode 1 at p 128 of a white
// source over black: 0 -> 0, 127 -> 1, 191 -> 2, 223 -> 3.
struct Coverage {
    // The drawn region is Size by Size pixels; GuardUntouched checks the parent image outside this
    // square.
    static constexpr int Size = 64;
    Image dst{Size, Size, 1, Direct};
    // A 256 by 256 source, large enough that every texel the Draw offset produces stays inside it.
    Image src{256, 256, 1, Direct, 0};
    // Clears the whole destination parent, guard included, to 0, and makes every texel white, as
    // Count's blue-channel table requires.
    Coverage() {
        std::memset(dst.parent.pixels, 0, dst.Bytes());
        std::memset(src.parent.pixels, 0xFF, src.Bytes());
    }
    // Corners (x, y) with texels (x + 64, y + 64): every visited pixel has its texel inside the source.
    void Draw(std::array<int, 6> xy, Win32::RECT area = {0, 0, Size, Size}) {
        MemImgTriangleVertex v[3];
        // Texel = corner + 64, so a corner at y -5 samples row 59, and one at x 30 samples column
        // 94.
        for (int i = 0; i < 3; ++i) v[i] = {xy[2 * i], xy[2 * i + 1], xy[2 * i] + 64, xy[2 * i + 1] + 64};
        // Mode 1 at p 128 with full brightness, so each draw raises blue along 0, 127, 191, 223 as
        // the struct comment gives.
        SetState(1, 128, 0xFFFFFF, area);
        MemImgFillTriangle(&dst.view, &src.view, v, 0, nullptr, 0);
    }
    // Any blue value outside the table gives -1. A stray value then lowers Total and shows as a
    // mismatch instead of being ignored.
    int Count(int x, int y) const {
        switch (At32(dst.view, x, y) & 0xFF) {
            case 0: return 0;
            case 127: return 1;
            case 191: return 2;
            case 223: return 3;
            default: return -1;
        }
    }
    // Sum of Count over the drawn square: the number of pixel writes, provided no pixel gave -1.
    int Total() const {
        int n = 0;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x) n += Count(x, y);
        return n;
    }
    // Only byte 0 (blue) of each parent pixel outside the inner square is checked; all the draws
    // here change blue.
    bool GuardUntouched() const {
        const int pitch = dst.parent.base->pitch;
        for (int y = 0; y < dst.parent.height; ++y) {
            for (int x = 0; x < dst.parent.width; ++x) {
                const bool inside = x >= kGuard && x < kGuard + Size && y >= kGuard && y < kGuard + Size;
                if (!inside && dst.parent.pixels[y * pitch + x * 4] != 0) return false;
            }
        }
        return true;
    }
    // Columns drawn on row y, as first and last (-1, -1 when none); every pixel between them drawn once or more.
    std::pair<int, int> Span(int y) const {
        int first = -1, last = -1;
        for (int x = 0; x < Size; ++x) {
            if (Count(x, y) > 0) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return {first, last};
    }
};

// A right triangle with legs of 10, drawn once as given and once moved up one row; the test
// expects the same coverage for both.
TEST_F(MemImgTriangleTest, CoverageOfTheTopLeftTriangle) {
    for (const int shift : {0, -1}) {
        Coverage c;
        // Corners (0, s), (10, s) and (0, 10 + s), with s 0 or -1.
        c.Draw({0, shift, 10, shift, 0, 10 + shift});
        // Rows 0 to 9 hold 11, 10, …, 2 pixels: 11 + 10 + … + 2 = 65.
        EXPECT_EQ(c.Total(), 65) << shift;
        for (int y = 0; y < 10; ++y) {
            // Row y covers columns 0 to 10 - y, so row 0 spans 0..10 and row 9 spans 0..1, each
            // pixel drawn once.
            EXPECT_EQ(c.Span(y), std::make_pair(0, 10 - y)) << shift << " row " << y;
            for (int x = 0; x <= 10 - y; ++x) EXPECT_EQ(c.Count(x, y), 1);
        }
        // Row 10, the row of the bottom corner, is not drawn.
        EXPECT_EQ(c.Span(10).first, -1);
        EXPECT_TRUE(c.GuardUntouched());
    }
}

TEST_F(MemImgTriangleTest, TopCornerAboveRowZeroWalksRowsItsOwnWay) {
    // Middle corner on the left: the left side switches segments at row 10, which is walked twice.
    Coverage twice;
    twice.Draw({10, -5, 0, 10, 30, 30});
    // Every row from 0 to 29 has some pixel drawn.
    for (int y = 0; y < 30; ++y) EXPECT_GE(twice.Span(y).first, 0) << y;
    // Row 30, the bottom corner's row, stays empty when the middle corner is on the left.
    EXPECT_EQ(twice.Span(30).first, -1);
    for (int y = 0; y < 30; ++y) {
        bool anyTwice = false;
        for (int x = 0; x < Coverage::Size; ++x) anyTwice = anyTwice || twice.Count(x, y) == 2;
        // Row 10 is the middle corner's row; it must be the only row with a doubly drawn pixel.
        EXPECT_EQ(anyTwice, y == 10) << y;
    }
    // Middle corner on the right: the bottom corner's own row 30 is drawn, and no row twice.
    Coverage last;
    last.Draw({10, -5, 30, 10, 0, 30});
    // Here rows 0 to 30 inclusive are drawn, one more row than the mirrored case above.
    for (int y = 0; y <= 30; ++y) EXPECT_GE(last.Span(y).first, 0) << y;
    EXPECT_EQ(last.Span(31).first, -1);
    for (int y = 0; y < Coverage::Size; ++y)
        for (int x = 0; x < Coverage::Size; ++x) ASSERT_LE(last.Count(x, y), 1) << x << "," << y;
}

TEST_F(MemImgTriangleTest, OneRowFlatTopAndDegenerateCorners) {
    Coverage flat;
    // The corners span rows 5 to 6, so only row 5 is drawn, with columns 0 to 10: 11 pixels.
    flat.Draw({0, 5, 10, 5, 0, 6});
    EXPECT_EQ(flat.Total(), 11);
    EXPECT_EQ(flat.Span(5), std::make_pair(0, 10));

    const std::array<int, 6> nothing[] = {
        {0, 0, 5, 5, 10, 10},   // on one slanted line
        {2, 7, 9, 7, 30, 7},    // on one row
        {4, 1, 4, 9, 4, 20},    // on one column
        {3, 3, 3, 3, 9, 1},     // two corners on one pixel
        {6, 6, 6, 6, 6, 6},     // all on one pixel
    };
    // Each degenerate triangle must draw nothing at all.
    for (const auto& xy : nothing) {
        Coverage c;
        c.Draw(xy);
        EXPECT_EQ(c.Total(), 0) << xy[0] << "," << xy[1] << " " << xy[2] << "," << xy[3] << " " << xy[4] << "," << xy[5];
    }
}

// All six orders of the same three corners must give byte-identical destinations.
TEST_F(MemImgTriangleTest, EveryCornerOrderDrawsTheSame) {
    const std::array<int, 6> triangles[] = {
        {3, 2, 50, 17, 20, 60},   // distinct x and y, middle corner on the right
        {40, 1, 5, 30, 44, 58},   // middle corner on the left
        {4, 9, 37, 9, 22, 41},    // flat top
        {25, 3, 2, 44, 51, 44},   // flat bottom
    };
    for (const auto& t : triangles) {
        // Starting from the sorted order lets std::next_permutation visit all six orders before it
        // returns false.
        int order[3] = {0, 1, 2};
        std::vector<std::uint8_t> first;
        do {
            Coverage c;
            c.Draw({t[2 * order[0]], t[2 * order[0] + 1], t[2 * order[1]], t[2 * order[1] + 1], t[2 * order[2]],
                    t[2 * order[2] + 1]});
            // The snapshot covers the destination bytes, so two orders differing anywhere, guard
            // included, would fail.
            const std::vector<std::uint8_t> got = c.dst.Snapshot();
            if (first.empty()) {
                first = got;
                // Checks that the first order draws something, so later orders are not just
                // compared against an empty image.
                EXPECT_GT(c.Total(), 0);
            } else {
                EXPECT_EQ(got, first) << t[0] << " " << order[0] << order[1] << order[2];
            }
        } while (std::next_permutation(order, order + 3));
    }
}

// A source whose texel (x, y) holds x in blue, y in green and 0x80 in byte 3.
void FillCoordinates(Image& src) {
    for (int y = 0; y < src.view.height; ++y)
        for (int x = 0; x < src.view.width; ++x) Put32(src.view, x, y, Pix32(x, y, 0, 0x80));
}

// Texel = pixel - (7, 2), so every drawn pixel (x, y) must hold blue x - 7 and green y - 2.
TEST_F(MemImgTriangleTest, OneToOneMappingSamplesItsOwnTexel) {
    // A wide triangle: any error in the gradients would show along its 200-pixel rows.
    Image src(230, 60, 1, Direct, 0);
    FillCoordinates(src);
    Image dst(240, 64, 1, Direct);
    // 0xEE marks undrawn pixels. A drawn pixel has byte 3 0x80, so it can never equal 0xEEEEEEEE.
    std::memset(dst.parent.pixels, 0xEE, dst.Bytes());
    const int x0 = 7, y0 = 2;
    const MemImgTriangleVertex v[3] = {{x0, y0, 0, 0}, {x0 + 220, y0 + 5, 220, 5}, {x0 + 3, y0 + 55, 3, 55}};
    SetState(0, 0, 0xFFFFFF, {0, 0, 240, 64});
    MemImgFillTriangle(&dst.view, &src.view, v, 0, nullptr, 0);
    int drawn = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 240; ++x) {
            const std::uint32_t got = At32(dst.view, x, y);
            if (got == 0xEEEEEEEEu) continue;
            ++drawn;
            ASSERT_EQ(got, Pix32(x - x0, y - y0, 0, 0x80)) << x << "," << y;
        }
    }
    // The triangle's area is (220 * 55 - 5 * 3) / 2, about 6042 pixels, so more than 5000 drawn
    // shows the rows were filled along most of their length.
    EXPECT_GT(drawn, 5000);
}

TEST_F(MemImgTriangleTest, TexelsOutsideTheSourceAreSkipped) {
    // Texel = pixel - 4 on an 8 x 8 source: only pixels 4..11 in both directions have their texel inside.
    Image src(8, 8, 1, Direct, 0);
    FillCoordinates(src);
    Image dst(40, 40, 1, Direct);
    std::memset(dst.parent.pixels, 0xEE, dst.Bytes());
    // The triangle covers every pixel with x + y up to about 38, which includes the whole 4..11
    // square.
    const MemImgTriangleVertex v[3] = {{0, 0, -4, -4}, {39, 0, 35, -4}, {0, 39, -4, 35}};
    SetState(0, 0, 0xFFFFFF, {0, 0, 40, 40});
    MemImgFillTriangle(&dst.view, &src.view, v, 0, nullptr, 0);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            // Pixel (x, y) inside the square holds texel (x - 4, y - 4); every other pixel keeps
            // the 0xEE marker.
            const std::uint32_t want = inside ? Pix32(x - 4, y - 4, 0, 0x80) : 0xEEEEEEEEu;
            ASSERT_EQ(At32(dst.view, x, y), want) << x << "," << y;
        }
    }
}

TEST_F(MemImgTriangleTest, TwentyByTwentyQuad) {
    Image src(20, 20, 1, Direct, 0);
    FillCoordinates(src);
    Image dst(30, 30, 1, Direct);
    // Points are given as top left, top right, bottom left, bottom right.
    const Win32::POINT straight[4] = {{0, 0}, {20, 0}, {0, 20}, {20, 20}};
    std::memset(dst.parent.pixels, 0, dst.Bytes());
    SetState(0, 0, 0xFFFFFF, {0, 0, 30, 30});
    MemImgBlitQuad(&dst.view, &src.view, straight, 0, nullptr);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            // Columns and rows 0 to 19 are drawn and column or row 20 is not, so the quad fills
            // exactly the 20 by 20 source.
            const std::uint32_t want = x < 20 && y < 20 ? Pix32(x, y, 0, 0x80) : 0u;
            ASSERT_EQ(At32(dst.view, x, y), want) << x << "," << y;
        }
    }
    // The shared diagonal is drawn twice: mode 1 shows it.
    std::memset(src.parent.pixels, 0xFF, src.Bytes());
    std::memset(dst.parent.pixels, 0, dst.Bytes());
    SetState(1, 128, 0xFFFFFF, {0, 0, 30, 30});
    MemImgBlitQuad(&dst.view, &src.view, straight, 0, nullptr);
    int once = 0, twice = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            const std::uint32_t blue = At32(dst.view, x, y) & 0xFF;
            if (blue == 127) ++once;
            if (blue == 191) {
                ++twice;
                // Double writes may only lie on the diagonal from (20, 0) to (0, 20).
                EXPECT_EQ(x + y, 20) << x << "," << y;
            }
        }
    }
    // 400 = 20 * 20: every pixel of the square is drawn once or twice, and none three times or
    // more.
    EXPECT_EQ(once + twice, 400);
    // x + y = 20 with x and y in 1..19 gives 19 pixels.
    EXPECT_EQ(twice, 19);

    // Points 0 with 1 and 2 with 3 exchanged: mirrored left to right; column 0 has texel 20, outside.
    const Win32::POINT mirrored[4] = {{20, 0}, {0, 0}, {20, 20}, {0, 20}};
    // The mode 1 step overwrote the source with 0xFF, so the coordinates are filled in again.
    FillCoordinates(src);
    std::memset(dst.parent.pixels, 0, dst.Bytes());
    SetState(0, 0, 0xFFFFFF, {0, 0, 30, 30});
    MemImgBlitQuad(&dst.view, &src.view, mirrored, 0, nullptr);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            // Column x holds texel column 20 - x. Column 0 would need texel 20 of a 20-wide
            // source, so it keeps 0, and columns 1 to 20 are drawn.
            const std::uint32_t want = x >= 1 && x <= 20 && y < 20 ? Pix32(20 - x, y, 0, 0x80) : 0u;
            ASSERT_EQ(At32(dst.view, x, y), want) << x << "," << y;
        }
    }
}

TEST_F(MemImgTriangleTest, QuadBoxAgainstTheDrawArea) {
    struct Case {
        const char* name;
        Win32::POINT p[4];
        // Compared with the reference's return value, which says whether the box test let the draw
        // go ahead.
        bool tried;  // the box meets the draw area (both triangle calls made)
    };
    // With the area starting at column 0, right edge -3 widened by 4 gives 1 and counts as meeting
    // it, while -4 gives 0 and does not. On the left, 33 - 2 = 31 lies below the area's right edge
    // of 32, while 34 - 2 = 32 does not.
    const Case cases[] = {
        {"far left", {{-40, 5}, {-30, 5}, {-40, 15}, {-30, 15}}, false},
        {"far below", {{5, 60}, {15, 60}, {5, 70}, {15, 70}}, false},
        {"right margin 4 reaches in", {{-13, 5}, {-3, 5}, {-13, 15}, {-3, 15}}, true},
        {"right margin 4 just short", {{-14, 5}, {-4, 5}, {-14, 15}, {-4, 15}}, false},
        {"left margin 2 reaches in", {{33, 5}, {40, 5}, {33, 15}, {40, 15}}, true},
        {"left margin 2 just short", {{34, 5}, {40, 5}, {34, 15}, {40, 15}}, false},
        {"all four points equal", {{10, 10}, {10, 10}, {10, 10}, {10, 10}}, true},
        {"near the int32 limits", {{INT_MAX, INT_MAX}, {INT_MAX - 1, INT_MAX}, {INT_MIN, INT_MIN}, {0, 0}}, true},
    };
    Image src(8, 8, 1, Direct, 0);
    std::memset(src.parent.pixels, 0x44, src.Bytes());
    for (const Case& c : cases) {
        Image dst(40, 30, 1, Direct);
        std::memset(dst.parent.pixels, 0, dst.Bytes());
        // The draw area is 32 wide on a 40-wide destination, so columns 32 to 39 lie beside it.
        SetState(0, 0, 0xFFFFFF, {0, 0, 32, 30});
        // Taken before drawing: every case must leave the destination exactly as it was.
        std::vector<std::uint8_t> expected = dst.Snapshot();
        Image ref(40, 30, 1, Direct);
        std::memset(ref.parent.pixels, 0, ref.Bytes());
        // The reference draws into its own image, and only its return value and its pixels are
        // compared.
        EXPECT_EQ(MemImgOracle::OracleMemImgBlitQuad(&ref.view, &src.view, c.p, 0, nullptr), c.tried) << c.name;
        MemImgBlitQuad(&dst.view, &src.view, c.p, 0, nullptr);
        EXPECT_EQ(dst.Snapshot(), ref.Snapshot()) << c.name;
        // Even the cases that pass the box test must change no pixel inside the draw area.
        EXPECT_EQ(dst.Snapshot(), expected) << c.name << ": nothing of it lies in the draw area";
    }
}

TEST_F(MemImgTriangleTest, RefusedTrianglesLeaveTheDestination) {
    struct Case {
        const char* name;
        int srcType, dstType, dstPalette, dstAlpha;
        int mode, param;
        MemImgTriangleVertex v[3];
        int srcW, srcH, blendW;
        bool flat;
        Win32::RECT area;
    };
    // A valid triangle, texel equal to pixel, that would draw when nothing is changed.
    const MemImgTriangleVertex ok[3] = {{0, 0, 0, 0}, {8, 1, 8, 1}, {2, 7, 2, 7}};
    const Win32::RECT all{0, 0, 8, 8};
    // Each case starts from a valid setup, with type 1 on both sides, mode 0, an 8 by 8 source and
    // a blend width equal to it, and changes only what its name says.
    auto make = [&](const char* name, auto change) {
        // blendW equal to srcW means no blend image is passed at all.
        Case c{name, 1, 1, 0, 0, 0, 0, {ok[0], ok[1], ok[2]}, 8, 8, 8, false, all};
        change(c);
        return c;
    };
    const Case cases[] = {
        make("types differ", [](Case& c) { c.srcType = 0; }),
        make("destination with palette", [](Case& c) { c.dstPalette = 1; }),
        make("destination with alpha", [](Case& c) { c.dstAlpha = 1; }),
        make("type 2", [](Case& c) { c.srcType = c.dstType = 2; }),
        make("type 3", [](Case& c) { c.srcType = c.dstType = 3; }),
        make("mode 1 p 0", [](Case& c) { c.mode = 1; }),
        make("mode 1 p below 0", [](Case& c) { c.mode = 1, c.param = -5; }),
        make("mode 2 p 0", [](Case& c) { c.mode = 2; }),
        make("mode 3 p 0, direct source", [](Case& c) { c.mode = 3; }),
        make("mode 5", [](Case& c) { c.mode = 5, c.param = 100; }),
        make("mode 7", [](Case& c) { c.mode = 7, c.param = 100; }),
        make("mode 9", [](Case& c) { c.mode = 9, c.param = 100; }),
        make("mode 12", [](Case& c) { c.mode = 12, c.param = 100; }),
        make("mode -1", [](Case& c) { c.mode = -1, c.param = 100; }),
        make("flat, destination with palette", [](Case& c) { c.flat = true, c.dstPalette = 1; }),
        make("flat, destination with alpha", [](Case& c) { c.flat = true, c.dstAlpha = 1; }),
        make("flat, type 2", [](Case& c) { c.flat = true, c.dstType = 2; }),
        make("flat, mode 1 p 0", [](Case& c) { c.flat = true, c.mode = 1; }),
        make("flat, mode 2 p 0", [](Case& c) { c.flat = true, c.mode = 2; }),
        make("flat, mode 3 p 0", [](Case& c) { c.flat = true, c.mode = 3; }),
        make("flat, mode 5", [](Case& c) { c.flat = true, c.mode = 5, c.param = 100; }),
        make("flat, mode 12", [](Case& c) { c.flat = true, c.mode = 12, c.param = 100; }),
        make("flat, corner x 8192", [](Case& c) { c.flat = true, c.v[1].x = 8192; }),
        make("corner x 8192", [](Case& c) { c.v[1].x = 8192; }),
        make("corner y -8193", [](Case& c) { c.v[0].y = -8193; }),
        make("corners 8192 apart", [](Case& c) { c.v[0].x = -8000, c.v[1].x = 192; }),
        make("texel u 8192", [](Case& c) { c.v[2].u = 8192; }),
        make("texel v -8193", [](Case& c) { c.v[2].v = -8193; }),
        make("texels 8192 apart", [](Case& c) { c.v[0].v = -8000, c.v[1].v = 192; }),
        make("source wider than 8192", [](Case& c) { c.srcW = 8193, c.srcH = 1, c.blendW = 8193; }),
        make("blend image narrower than the source", [](Case& c) { c.blendW = 7; }),
        make("unordered draw area", [](Case& c) { c.area = {8, 8, 0, 0}; }),
        make("empty draw area", [](Case& c) { c.area = {3, 0, 3, 8}; }),
        make("draw area beside the destination", [](Case& c) { c.area = {20, 0, 30, 8}; }),
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        MEMIMG dst{}, src{}, blend{};
        ASSERT_EQ(SetupMemImg(&dst, 8, 8, -1, 0, c.dstType, c.dstPalette, c.dstAlpha, 0, nullptr), 0);
        ASSERT_EQ(SetupMemImg(&src, c.srcW, c.srcH, -1, 0, c.srcType, 0, 0, 0, nullptr), 0);
        // The blend image has the source's height and blendW columns, so the narrower case gives
        // it 7 columns against an 8-wide source.
        ASSERT_EQ(CreateMemImg(&blend, c.blendW, c.srcH, MemImgType_Value8), 0);
        // Every blend value is 0xFF, so a blend weight can never be what keeps the pixels
        // unchanged.
        std::memset(blend.pixels, 0xFF, static_cast<std::size_t>(blend.base->pitch) * c.srcH);
        // OR with 1 makes every source byte odd and never 0, so an accepted draw would change the
        // destination.
        for (int i = 0; i < src.base->pitch * c.srcH; ++i) src.pixels[i] = static_cast<std::uint8_t>(rng() | 1);
        const std::vector<std::uint8_t> before(dst.pixels, dst.pixels + dst.base->pitch * 8);
        SetState(c.mode, c.param, 0xFFFFFF, c.area);
        // Flat cases pass no source. A blend image is passed only when its width differs from the
        // source's.
        MemImgFillTriangle(&dst, c.flat ? nullptr : &src, c.v, 0, c.blendW != c.srcW ? &blend : nullptr,
                           0xFFFFFFFF);
        // The refused call must leave every destination byte as it was.
        EXPECT_EQ(std::vector<std::uint8_t>(dst.pixels, dst.pixels + dst.base->pitch * 8), before) << c.name;
        ReleaseMemImg(&dst);
        ReleaseMemImg(&src);
        ReleaseMemImg(&blend);
    }
}

// One texel drawn onto one pixel through a triangle that covers only pixel (0, 0) of the draw area.
struct OneCase {
    const char* name;
    int type;
    Kind kind;
    std::uint32_t src, dst;
    int mode, param;
    std::uint32_t bright;
    int trans;
    // The value of the one blend pixel, from 0 to 255.
    int blendValue;  // -1: no blend image
    std::uint32_t expected;
};

// Builds 1 by 1 source, destination and blend images and draws the source texel onto the
// destination pixel under the case's mode, brightness and transparency settings. It returns the
// resulting pixel.
std::uint32_t DrawOne(const OneCase& c) {
    Image dst(1, 1, c.type, Direct);
    // The trans colour is index 5 for a palette source and 0x105 for the others.
    Image src(1, 1, c.type, c.kind, 0, c.kind == Palette ? 5 : 0x105);
    Image blend(1, 1, MemImgType_Value8, Direct, 0);
    blend.view.pixels[0] = static_cast<std::uint8_t>(c.blendValue);
    if (c.kind == Palette) {
        for (int i = 0; i < 256; ++i) {
            // Entry 5 differs from all the others, so a result of 0x00C0FFEE proves index 5 was
            // looked up.
            const std::uint32_t entry = i == 5 ? 0x00C0FFEEu : 0x00123456u;
            // Palette entries are 4 bytes wide for type 1 and 2 bytes for type 0.
            std::memcpy(src.view.base->paletteTable + i * (c.type == 1 ? 4 : 2), &entry, c.type == 1 ? 4 : 2);
        }
    }
    // A palette texel is one byte. A 32-bit or alpha texel is four bytes, so a 16-bit alpha texel
    // carries its alpha in bits 16 to 23, as the cases with << 16 show. A plain 16-bit texel is
    // two bytes.
    const int srcBytes = c.kind == Palette ? 1 : c.type == 1 || c.kind == Alpha ? 4 : 2;
    std::memcpy(src.view.pixels, &c.src, srcBytes);
    std::memcpy(dst.view.pixels, &c.dst, c.type == 1 ? 4 : 2);
    SetState(c.mode, c.param, c.bright, {0, 0, 1, 1});
    // With a 1 by 1 draw area, this triangle can reach only pixel (0, 0).
    const MemImgTriangleVertex v[3] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
    // The last argument is 0 in every draw of this helper.
    MemImgFillTriangle(&dst.view, &src.view, v, c.trans, c.blendValue >= 0 ? &blend.view : nullptr, 0);
    std::uint32_t out = 0;
    std::memcpy(&out, dst.view.pixels, c.type == 1 ? 4 : 2);
    return out;
}

TEST_F(MemImgTriangleTest, PixelRulesOfModesZeroAndOne) {
    const std::uint32_t white = Pix32(255, 255, 255);
    const OneCase cases[] = {
        // mode 0
        {"a 255 flag off: 255 over 0, 0 over 255, byte 3 kept", 1, Alpha, Pix32(255, 0, 0, 255), Pix32(0, 255, 0, 0x11),
         0, 0, 0xFFFFFF, 0, -1, Pix32(254, 0, 0, 0x11)},
        {"a 255 flag on: copied whole", 1, Alpha, Pix32(255, 0, 0, 255), Pix32(0, 255, 0, 0x11), 0, 0, 0xFFFFFF, 1, -1,
         Pix32(255, 0, 0, 255)},
        {"16 a 255 flag on stores the word", 0, Alpha, Pix16(31, 0, 3) | 255u << 16, 0, 0, 0, 0xFFFFFF, 1, -1,
         Pix16(31, 0, 3)},
        {"a 0 flag off keeps", 1, Alpha, Pix32(255, 255, 255, 0), Pix32(1, 2, 3, 4), 0, 0, 0xFFFFFF, 0, -1,
         Pix32(1, 2, 3, 4)},
        {"a 0 flag on skips", 1, Alpha, Pix32(255, 255, 255, 0), Pix32(1, 2, 3, 4), 0, 0, 0xFFFFFF, 1, -1,
         Pix32(1, 2, 3, 4)},
        {"a 128", 1, Alpha, Pix32(255, 0, 0, 128), Pix32(0, 255, 0), 0, 0, 0xFFFFFF, 0, -1, Pix32(127, 127, 0)},
        {"a 1: above unchanged, below lowered by 1", 1, Alpha, Pix32(255, 0, 0, 1), Pix32(0, 255, 0), 0, 0, 0xFFFFFF, 0,
         -1, Pix32(0, 254, 0)},
        {"g 1", 1, Direct, Pix32(255, 0, 0), Pix32(0, 255, 0), 0, 0, 0xFFFFFF, 0, 1, Pix32(0, 254, 0)},
        {"g 255 a 255", 1, Alpha, Pix32(255, 0, 0, 255), Pix32(0, 255, 0), 0, 0, 0xFFFFFF, 0, 255, Pix32(253, 1, 0)},
        {"g 0 keeps", 1, Direct, white, Pix32(9, 8, 7, 6), 0, 0, 0xFFFFFF, 0, 0, Pix32(9, 8, 7, 6)},
        {"16 weight 255", 0, Direct, Pix16(31, 63, 0), 0, 0, 0, 0xFFFFFF, 0, 255, Pix16(30, 62, 0)},
        {"bright off whatever its top byte", 1, Direct, Pix32(1, 2, 3, 4), 0, 0, 0, 0x37FFFFFF, 0, -1, Pix32(1, 2, 3, 4)},
        {"bright red 254", 1, Direct, Pix32(200, 200, 200, 4), Pix32(0, 0, 0, 9), 0, 0, 0xFEFFFF, 0, -1,
         Pix32(200, 200, 199, 9)},
        {"16 bright red 254", 0, Direct, Pix16(31, 63, 31), 0, 0, 0, 0xFEFFFF, 0, -1, Pix16(30, 63, 31)},
        {"bright channel 0", 1, Direct, white, white, 0, 0, 0xFF00FF, 0, -1, Pix32(255, 0, 255)},
        {"16 bright red 128", 0, Direct, Pix16(31, 0, 0), 0, 0, 0, 0x80FFFF, 0, -1, Pix16(15, 0, 0)},
        {"palette index = trans, flag on", 1, Palette, 0x05, 0, 0, 0, 0xFFFFFF, 1, -1, 0},
        {"palette index = trans, flag off", 1, Palette, 0x05, 0, 0, 0, 0xFFFFFF, 0, -1, 0x00C0FFEE},
        {"32 texel differs in byte 3 only", 1, Direct, 0x01000105, 0, 0, 0, 0xFFFFFF, 1, -1, 0x01000105},
        {"32 texel = trans", 1, Direct, 0x105, 7, 0, 0, 0xFFFFFF, 1, -1, 7},
        {"16 texel = trans", 0, Direct, 0x105, 7, 0, 0, 0xFFFFFF, 1, -1, 7},
        // mode 1
        {"p 1: 255 over 0", 1, Direct, Pix32(255, 0, 0), 0, 1, 1, 0xFFFFFF, 0, -1, 0},
        {"p 1: 0 over 1", 1, Direct, 0, Pix32(1, 0, 0), 1, 1, 0xFFFFFF, 0, -1, 0},
        {"16 p 128: 0 over 1 stays", 0, Direct, 0, Pix16(1, 0, 0), 1, 128, 0xFFFFFF, 0, -1, Pix16(1, 0, 0)},
        {"16 p 128: red 31 over 0", 0, Direct, Pix16(31, 0, 0), 0, 1, 128, 0xFFFFFF, 0, -1, Pix16(15, 0, 0)},
        {"p 254 a 255 flag on", 1, Alpha, Pix32(255, 0, 0, 255), 0, 1, 254, 0xFFFFFF, 1, -1, Pix32(253, 0, 0)},
        {"p 254 a 255 flag off", 1, Alpha, Pix32(255, 0, 0, 255), 0, 1, 254, 0xFFFFFF, 0, -1, Pix32(252, 0, 0)},
        {"p 254 never writes byte 3", 1, Direct, Pix32(0, 0, 0, 0xAA), Pix32(0, 0, 0, 0x55), 1, 254, 0xFFFFFF, 0, -1,
         Pix32(0, 0, 0, 0x55)},
        {"p 255 is mode 0's copy", 1, Direct, Pix32(0, 0, 0, 0xAA), Pix32(0, 0, 0, 0x55), 1, 255, 0xFFFFFF, 0, -1,
         Pix32(0, 0, 0, 0xAA)},
        {"alpha 0 never changes", 1, Alpha, Pix32(255, 255, 255, 0), Pix32(3, 3, 3, 3), 1, 200, 0xFFFFFF, 0, 200,
         Pix32(3, 3, 3, 3)},
        {"bright blue 254 before blending", 1, Direct, Pix32(255, 0, 0), 0, 1, 128, 0xFFFFFE, 0, -1, Pix32(127, 0, 0)},
        {"ramp 0 keeps", 1, Direct, white, Pix32(5, 6, 7, 8), 1, 200, 0xFFFFFF, 0, 0, Pix32(5, 6, 7, 8)},
        {"16 0xFFFF over 0 stays in its fields", 0, Alpha, 0xFFFFu | 200u << 16, 0, 1, 254, 0xFFFFFF, 0, 250,
         Pix16(23, 47, 23)},
    };
    // Every case must give the same pixel on each SIMD path this machine offers.
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (const OneCase& c : cases) EXPECT_EQ(DrawOne(c), c.expected) << c.name << " on " << MemImgSimdPathName(path);
    }
}

// A palette source whose hasAlpha flag is set must still draw its palette entry unchanged.
TEST_F(MemImgTriangleTest, PaletteSourceWithAlphaFlagIsDrawnAsPalette) {
    Image dst(1, 1, 1, Direct);
    Image src(1, 1, 1, Palette, 0, 0x105);
    // Set on the source's base after construction, so the rest of the palette setup is the one the
    // constructor made.
    src.view.base->hasAlpha = 1;
    const std::uint32_t entry = 0x00ABCDEF;  // byte 3 of 0 would be alpha 0
    std::memcpy(src.view.base->paletteTable + 4 * 9, &entry, 4);
    src.view.pixels[0] = 9;
    std::memset(dst.view.pixels, 0, 4);
    SetState(0, 0, 0xFFFFFF, {0, 0, 1, 1});
    const MemImgTriangleVertex v[3] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
    // Trans colour 0x105 and index 9 do not match, so the texel is drawn.
    MemImgFillTriangle(&dst.view, &src.view, v, 1, nullptr, 0);
    // Byte 3 of the entry is 0; had it been read as alpha, nothing would have been drawn.
    EXPECT_EQ(At32(dst.view, 0, 0), entry);
}

TEST_F(MemImgTriangleTest, TransFlagWithoutTransColourInUseOrOutOfRange) {
    struct Case {
        const char* name;
        Kind kind;
        std::uint32_t transColor, texel;
        int useTrans;
    };
    const Case cases[] = {
        {"trans colour not in use", Direct, 0x00FF00FF, 0x00FF00FF, 0},
        {"palette, trans colour 256", Palette, 256, 0, 1},
        {"palette, trans colour 0x100 + index", Palette, 0x105, 5, 1},
    };
    for (const Case& c : cases) {
        Image dst(1, 1, 1, Direct);
        Image src(1, 1, 1, c.kind, 0, c.transColor);
        src.view.base->useTransColor = c.useTrans;
        // Every palette entry is 0x77777777, so any drawn palette texel makes the pixel nonzero.
        if (c.kind == Palette) std::memset(src.view.base->paletteTable, 0x77, 1024);
        std::memcpy(src.view.pixels, &c.texel, c.kind == Palette ? 1 : 4);
        std::memset(dst.view.pixels, 0, 4);
        SetState(0, 0, 0xFFFFFF, {0, 0, 1, 1});
        const MemImgTriangleVertex v[3] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
        MemImgFillTriangle(&dst.view, &src.view, v, 1, nullptr, 0);
        // The destination started at 0, so a nonzero pixel means the texel was drawn and not
        // skipped.
        EXPECT_NE(At32(dst.view, 0, 0), 0u) << c.name << ": drawn";
    }
}

// Random triangles of every variant drawn by MemImgFillTriangle and by the reference, on every SIMD path.
TEST_F(MemImgTriangleTest, EveryVariantMatchesTheReference) {
    std::mt19937 rng(4242);
    struct ModeCase {
        int mode, param;
    };
    // Each entry is a mode with its parameter. Several use the parameter ends 0, 1, 254 and 255.
    const ModeCase modes[] = {{0, 0},  {1, 1},    {1, 100}, {1, 254}, {1, 255}, {2, 1},   {2, 200},
                              {2, 255}, {3, 0},   {3, 100}, {3, 255}, {4, 0},   {4, 255}, {10, 0},
                              {10, 128}, {10, 255}, {11, 0}, {11, 77}, {11, 255}};
    int failures = 0;
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (int type = 0; type <= 1; ++type) {
            for (const Kind kind : {Direct, Alpha, Palette}) {
                for (const ModeCase& m : modes) {
                    for (int flags = 0; flags < 8; ++flags) {
                        // Bit 2 passes a blend image, bit 1 sets a random brightness and bit 0
                        // turns the trans flag on: 8 combinations.
                        const bool withBlend = flags & 4, bright = flags & 2, trans = flags & 1;
                        for (int round = 0; round < 5; ++round) {
                            const int sw = 1 + static_cast<int>(rng() % 40), sh = 1 + static_cast<int>(rng() % 30);
                            // A random trans colour in the texel's range: an index below 256 for a
                            // palette source, any 32-bit value for type 1, and a 16-bit value for
                            // type 0.
                            const std::uint32_t transColor = kind == Palette ? rng() % 256 : type == 1 ? rng() : rng() % 65536;
                            Image src(sw, sh, type, kind, 2, transColor);
                            FillSource(src, kind, type, rng);
                            // The blend image is one column wider than the source, which is
                            // accepted; only narrower blend images are refused.
                            Image blend(sw + 1, sh, MemImgType_Value8, Direct, 1);
                            blend.Fill(rng);
                            Image dst(48, 40, type, Direct);
                            dst.Fill(rng);
                            // A random brightness with bit 8 always clear, or full brightness when
                            // bit 1 of flags is off.
                            const std::uint32_t brightValue = bright ? rng() & 0xFFFEFFu : 0xFFFFFFu;
                            // The area's left edge is 0 to 11 and top 0 to 9, with a random width
                            // and height that can be 0 or run past the 48 by 40 destination.
                            const int l = static_cast<int>(rng() % 12), t = static_cast<int>(rng() % 10);
                            SetState(m.mode, m.param, brightValue,
                                     {l, t, l + static_cast<int>(rng() % 40), t + static_cast<int>(rng() % 32)});
                            MemImgTriangleVertex v[3];
                            for (auto& c : v) {
                                // Corners span x -16..63 and y -15..54, so triangles often cross
                                // the destination edges.
                                c.x = static_cast<int>(rng() % 80) - 16;
                                c.y = static_cast<int>(rng() % 70) - 15;
                                // Texels reach up to 6 outside the source on each side, which
                                // exercises the texel test.
                                c.u = static_cast<int>(rng() % (sw + 12)) - 6;
                                c.v = static_cast<int>(rng() % (sh + 12)) - 6;
                            }
                            if (round == 4) {  // far corners: the walk runs through thousands of rows outside
                                v[0].x = -8192, v[0].y = -8000;
                                v[1].x = -1, v[1].y = 191;
                                v[2].x = 40, v[2].y = -30;
                            }
                            const std::vector<std::uint8_t> start = dst.Snapshot();
                            // The reference draws first. Its result is saved, the destination is
                            // put back, and then the real call draws on the same start.
                            MemImgOracle::OracleMemImgFillTriangle(&dst.view, &src.view, v, trans ? 1 : 0,
                                                                   withBlend ? &blend.view : nullptr);
                            const std::vector<std::uint8_t> expected = dst.Snapshot();
                            dst.Restore(start);
                            MemImgFillTriangle(&dst.view, &src.view, v, trans ? 1 : 0, withBlend ? &blend.view : nullptr, 0);
                            if (dst.Snapshot() != expected) {
                                ADD_FAILURE() << "path " << MemImgSimdPathName(path) << " type " << type << " kind " << kind
                                              << " mode " << m.mode << "/" << m.param << " flags " << flags << " round "
                                              << round;
                                // Stops after 11 mismatches so one broken path cannot flood the
                                // output.
                                if (++failures > 10) return;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Long spans over a large source: the SIMD span kernels, their lane masks and their tails.
struct ModeCase2 {
    int mode, param;
};

// One quad, tilted and running past the top and bottom of a 160 by 120 destination, drawn by the
// reference and by MemImgBlitQuad in several modes. Both trans settings and direct and alpha
// sources are used on each path.
TEST_F(MemImgTriangleTest, WideTurnedQuadsMatchTheReference) {
    std::mt19937 rng(77);
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (const Kind kind : {Direct, Alpha}) {
            for (const ModeCase2 m : {ModeCase2{0, 0}, ModeCase2{1, 90}, ModeCase2{2, 200}, ModeCase2{2, 255},
                                      ModeCase2{3, 140}, ModeCase2{3, 255}, ModeCase2{4, 0}, ModeCase2{10, 160},
                                      ModeCase2{11, 220}}) {
                for (int trans = 0; trans <= 1; ++trans) {
                    // An odd 61 by 47 source with a random trans colour, so spans rarely end on a
                    // lane boundary.
                    Image src(61, 47, 1, kind, 3, rng());
                    FillSource(src, kind, 1, rng);
                    Image dst(160, 120, 1, Direct);
                    dst.Fill(rng);
                    SetState(m.mode, m.param, 0xFFFFFF, {0, 0, 160, 120});
                    // Points at y -10 and 135 lie outside the 120 rows, so rows are clipped at
                    // both the top and the bottom.
                    const Win32::POINT p[4] = {{40, -10}, {150, 30}, {5, 90}, {120, 135}};
                    const std::vector<std::uint8_t> start = dst.Snapshot();
                    MemImgOracle::OracleMemImgBlitQuad(&dst.view, &src.view, p, trans, nullptr);
                    const std::vector<std::uint8_t> expected = dst.Snapshot();
                    dst.Restore(start);
                    // Drawn with the same trans flag and no blend image. The whole destination
                    // must match the reference byte for byte.
                    MemImgBlitQuad(&dst.view, &src.view, p, trans, nullptr);
                    EXPECT_TRUE(dst.Snapshot() == expected)
                        << MemImgSimdPathName(path) << " kind " << kind << " mode " << m.mode << " trans " << trans;
                }
            }
        }
    }
}

}  // namespace
