// Tests of the stretched and mirrored memory-image blit: the stepping, mirroring, forwarding, clipping, refusals,
// the parameter shortcuts of modes 1 to 3 in both blits, and every variant against the slow reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoDizOduBlitScaled.h"
#include "tests/common/MemImgOracle.h"
#include "tests/common/MemImgTestImages.h"
#include "tests/library/memimgblit/MemImgBlitTesting.h"

using namespace RaZod;
using namespace RaZod::MemImgTestImages;
using namespace RaZod::MemImgBlitTesting;

namespace {

// Each test starts from ResetDrawState, then sets its own mode, parameter, draw colour and draw
// area with SetState before drawing.
class MemImgBlitScaledTest : public testing::Test {
protected:
    void SetUp() override { ResetDrawState(); }
};

// Reads the 4-byte pixel at (x, y) through the view's pitch. The row offset is formed in ptrdiff_t
// so that large images do not overflow int.
std::uint32_t Get32(const MEMIMG& img, int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, img.pixels + static_cast<std::ptrdiff_t>(y) * img.base->pitch + x * 4, 4);
    return v;
}

// Writes a 4-byte pixel at (x, y), addressed the same way Get32 reads it.
void Put32(MEMIMG& img, int x, int y, std::uint32_t v) {
    std::memcpy(img.pixels + static_cast<std::ptrdiff_t>(y) * img.base->pitch + x * 4, &v, 4);
}

// A 32-bit source whose pixel (x, y) holds x + 1 in blue and y + 1 in green.
void NumberPixels(Image& src) {
    for (int y = 0; y < src.view.height; ++y) {
        for (int x = 0; x < src.view.width; ++x) Put32(src.view, x, y, Pix32(x + 1, y + 1, 0));
    }
}

// Checks which source pixel lands on each destination position when one axis is stretched, shrunk,
// mirrored or clipped. Each case runs once on columns and once on rows.
TEST_F(MemImgBlitScaledTest, SteppingExamplesOnBothAxes) {
    struct Case {
        const char* name;
        int sourceSize;
        int first, second;  // rectangle edges on the axis (second < first mirrors)
        int clipFrom;       // draw area starts here on the axis
        std::vector<int> shown;  // source index at each destination position from clipFrom on
    };
    // In "3 into 7" the step is 7·65536/3 = 152917, and position x shows x·65536/152917, so x 2
    // gives 0, x 3 gives 1 and x 5 gives 2. Clipped by two, the list is the unclipped one from
    // position 2 on, so clipping does not restart the stepping.
    const Case cases[] = {
        {"3 into 7", 3, 0, 7, 0, {0, 0, 0, 1, 1, 2, 2}},
        {"3 into 7 mirrored", 3, 7, 0, 0, {2, 2, 2, 1, 1, 0, 0}},
        {"3 into 7 clipped by two", 3, 0, 7, 2, {0, 1, 1, 2, 2}},
        {"2 into 3", 2, 0, 3, 0, {0, 0, 1}},
        {"3 into 2", 3, 0, 2, 0, {0, 1}},
        {"8 into 4", 8, 0, 4, 0, {0, 2, 4, 6}},
        {"8 into 4 mirrored", 8, 4, 0, 0, {7, 5, 3, 1}},
    };
    for (const bool vertical : {false, true}) {
        for (const Case& c : cases) {
            // The source is one row when columns are tested and one column when rows are, numbered
            // so that each pixel's value names its index.
            Image src(vertical ? 1 : c.sourceSize, vertical ? c.sourceSize : 1, 1, Direct, 1);
            NumberPixels(src);
            Image dst(8, 8, 1, Direct);
            // Every numbered pixel is nonzero, so a 0 found afterwards proves that the position
            // was not drawn.
            std::memset(dst.parent.pixels, 0, dst.Bytes());
            // The other axis spans exactly one pixel, so only the tested axis is stretched.
            const Win32::RECT rect = vertical ? Win32::RECT{0, c.first, 1, c.second} : Win32::RECT{c.first, 0, c.second, 1};
            // The draw area starts at clipFrom on the tested axis and covers the rest of the 8 × 8
            // destination.
            SetState(0, 0, 0xFFFFFF, vertical ? Win32::RECT{0, c.clipFrom, 8, 8} : Win32::RECT{c.clipFrom, 0, 8, 8});
            MemImgBlitScaled(&dst.view, &src.view, &rect, 0, nullptr);
            for (std::size_t i = 0; i < c.shown.size(); ++i) {
                const int at = c.clipFrom + static_cast<int>(i);
                const std::uint32_t want = vertical ? Pix32(1, c.shown[i] + 1, 0) : Pix32(c.shown[i] + 1, 1, 0);
                EXPECT_EQ(vertical ? Get32(dst.view, 0, at) : Get32(dst.view, at, 0), want)
                    << c.name << (vertical ? " (rows)" : " (columns)") << " at " << at;
            }
            const int after = c.clipFrom + static_cast<int>(c.shown.size());
            // The position just after the last expected one must stay 0, which shows the blit
            // stops at the rectangle's far edge.
            EXPECT_EQ(vertical ? Get32(dst.view, 0, after) : Get32(dst.view, after, 0), 0u) << c.name << ": drawn past";
            if (c.clipFrom > 0) {
                // Position 0 lies before the area on either axis; the rectangle starts at 0, so it
                // would have been drawn without clipping.
                EXPECT_EQ(Get32(dst.view, 0, 0), 0u) << c.name << ": drawn before the area";
            }
        }
    }
}

// For every type, kind and use of the trans colour, a stretched blit into a rectangle the size of
// the source must write exactly what the 1:1 blit writes at that rectangle's top-left corner.
TEST_F(MemImgBlitScaledTest, ExactSizeIsTheOneToOneDraw) {
    std::mt19937 rng(40);
    for (int type = 0; type <= 1; ++type) {
        for (const Kind kind : {Direct, Alpha, Palette}) {
            for (const int useTrans : {0, 1}) {
                Image src(7, 5, type, kind, 1, 3);
                FillSource(src, kind, type, rng);
                src.view.base->useTransColor = useTrans;
                Image blend(7, 5, MemImgType_Value8, Direct, 0);
                blend.Fill(rng);
                Image dst(12, 9, type, Direct);
                dst.Fill(rng);
                const std::vector<std::uint8_t> start = dst.Snapshot();
                SetState(1, 90, 0xFFFFFF, {0, 0, 12, 9});
                // The trans flag 1 reaches the 1:1 blit only when the source's trans colour is in use.
                MemImgBlit(&dst.view, &src.view, 2, 3, useTrans, &blend.view);
                const std::vector<std::uint8_t> expected = dst.Snapshot();
                dst.Restore(start);
                // {2, 3, 9, 8} holds the 7 × 5 source at (2, 3), the position given to the 1:1
                // blit.
                const Win32::RECT rect{2, 3, 9, 8};
                MemImgBlitScaled(&dst.view, &src.view, &rect, 1, &blend.view);
                EXPECT_EQ(dst.Snapshot(), expected) << type << " " << kind << " " << useTrans;
            }
        }
    }
}

// Each case puts the 5 × 4 source into columns 1 to 5 and rows 1 to 4, with one or both pairs of
// edges swapped. Every destination pixel is checked, and those outside must stay 0.
TEST_F(MemImgBlitScaledTest, MirroredExactSizeIsDrawnReversed) {
    Image src(5, 4, 1, Direct, 1);
    NumberPixels(src);
    struct Case {
        const char* name;
        Win32::RECT rect;
        bool flipX, flipY;
    };
    const Case cases[] = {
        {"left and right swapped", {6, 1, 1, 5}, true, false},
        {"top and bottom swapped", {1, 5, 6, 1}, false, true},
        {"both: turned by 180 degrees", {6, 5, 1, 1}, true, true},
    };
    for (const Case& c : cases) {
        Image dst(8, 7, 1, Direct);
        std::memset(dst.parent.pixels, 0, dst.Bytes());
        SetState(0, 0, 0xFFFFFF, {0, 0, 8, 7});
        MemImgBlitScaled(&dst.view, &src.view, &c.rect, 0, nullptr);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= 1 && x < 6 && y >= 1 && y < 5;
                // When flipped, destination column 1 shows source column 4 and column 5 shows
                // column 0; rows likewise run from 3 down to 0.
                const int sx = c.flipX ? 4 - (x - 1) : x - 1, sy = c.flipY ? 3 - (y - 1) : y - 1;
                EXPECT_EQ(Get32(dst.view, x, y), inside ? Pix32(sx + 1, sy + 1, 0) : 0u) << c.name << " at " << x << "," << y;
            }
        }
    }
}

// A white source is doubled and mirrored onto black through a blend image that is zero except for
// weight 255 at source pixel (1, 2). Only the four destination pixels that show that source pixel
// may change.
TEST_F(MemImgBlitScaledTest, MirroredBlendImageWeighsTheSourcePixelShown) {
    Image src(4, 3, 1, Direct, 0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) Put32(src.view, x, y, Pix32(255, 255, 255));
    }
    Image blend(4, 3, MemImgType_Value8, Direct, 0);
    std::memset(blend.parent.pixels, 0, blend.Bytes());
    blend.view.pixels[2 * blend.view.base->pitch + 1] = 255;  // source pixel (1, 2)
    Image dst(8, 6, 1, Direct);
    std::memset(dst.parent.pixels, 0, dst.Bytes());
    SetState(0, 0, 0xFFFFFF, {0, 0, 8, 6});
    const Win32::RECT rect{8, 6, 0, 0};  // doubled, mirrored on both axes
    MemImgBlitScaled(&dst.view, &src.view, &rect, 0, &blend.view);
    // Source column 1 lands on destination columns 4 and 5, source row 2 on rows 0 and 1.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            // With mirroring on both axes, destination x 4 and 5 give source column 3 - 2 = 1, and
            // y 0 and 1 give row 2 - 0 = 2.
            const bool weighted = (x == 4 || x == 5) && (y == 0 || y == 1);
            // Full weight gives 254, not 255, for white over black, as in the 1:1 known answer
            // where weight 255 turns 255 into 254.
            EXPECT_EQ(Get32(dst.view, x, y), weighted ? Pix32(254, 254, 254) : 0u) << x << "," << y;
        }
    }
}

// Parameter 0 in modes 1 to 3, each source kind, both blits: only mode 3 with a palette source draws, and it
// rewrites every drawn pixel by the subtraction of 0.
TEST_F(MemImgBlitScaledTest, ParameterZeroPerModeAndSourceKind) {
    std::mt19937 rng(0);
    for (int type = 0; type <= 1; ++type) {
        for (const Kind kind : {Direct, Alpha, Palette}) {
            for (const int mode : {1, 2, 3}) {
                for (const bool scaled : {false, true}) {
                    // The source is given trans colour 7, but the trans flag passed below is 0.
                    Image src(4, 3, type, kind, 0, 7);
                    FillSource(src, kind, type, rng);
                    Image blend(4, 3, MemImgType_Value8, Direct, 0);
                    blend.Fill(rng);
                    // Scaled draws go to an 8-wide destination through the rectangle {8, 0, 0, 3},
                    // twice the source's width and mirrored across; 1:1 draws use a 4-wide
                    // destination.
                    Image dst(scaled ? 8 : 4, 3, type, Direct);
                    dst.Fill(rng);
                    const std::vector<std::uint8_t> start = dst.Snapshot();
                    // The draw area {0, 0, 8, 3} covers either destination, and the draw colour
                    // 0x8090A0 is not white.
                    SetState(mode, 0, 0x8090A0, {0, 0, 8, 3});
                    const Win32::RECT rect{scaled ? 8 : 0, 0, scaled ? 0 : 4, 3};
                    if (scaled) MemImgBlitScaled(&dst.view, &src.view, &rect, 0, &blend.view);
                    else MemImgBlit(&dst.view, &src.view, 0, 0, 0, &blend.view);
                    const std::string what = std::to_string(type) + " " + std::to_string(kind) + " mode " +
                                             std::to_string(mode) + (scaled ? " scaled" : " 1:1");
                    // Every case other than mode 3 with a palette source must leave the
                    // destination as it was, byte for byte.
                    if (mode != 3 || kind != Palette) {
                        EXPECT_EQ(dst.Snapshot(), start) << what;
                        continue;
                    }
                    const int bytes = type == 1 ? 4 : 2;
                    for (int y = 0; y < 3; ++y) {
                        for (int x = 0; x < dst.view.width; ++x) {
                            std::uint32_t before = 0, after = 0;
                            // The view sits kGuard pixels in from the parent's top-left corner, so
                            // offsets into the snapshot and the parent add kGuard on both axes.
                            const std::size_t at = static_cast<std::size_t>(y + kGuard) * dst.parent.base->pitch +
                                                   static_cast<std::size_t>(x + kGuard) * bytes;
                            std::memcpy(&before, &start[at], bytes);
                            std::memcpy(&after, dst.parent.pixels + at, bytes);
                            // The expected value depends only on the pixel before, not on the
                            // source. For 32-bit, 0x12345678 becomes (0x12345678 | 0x00010100) &
                            // 0x00FFFFFF = 0x00355778, the same as the 1:1 known answer "sub black
                            // clears byte 3". For 16-bit, 0x0000 becomes 0x0800.
                            const std::uint32_t want =
                                type == 1 ? (before | 0x00010100u) & 0x00FFFFFFu : (before & 0xFFDFu) | 0x0800u;
                            ASSERT_EQ(after, want) << what << " at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// A palette source with hasAlpha set must draw in modes 2 and 3 exactly as it does with the flag
// clear, in both blits. The flag is cleared again at the end, so the next round starts without it.
TEST_F(MemImgBlitScaledTest, PaletteSourceWithAlphaFlagDrawsWithoutAlpha) {
    std::mt19937 rng(106);
    for (int type = 0; type <= 1; ++type) {
        for (const int mode : {2, 3}) {
            for (const bool scaled : {false, true}) {
                Image src(5, 3, type, Palette, 0, 300);
                FillSource(src, Palette, type, rng);
                Image dst(10, 3, type, Direct);
                dst.Fill(rng);
                const std::vector<std::uint8_t> start = dst.Snapshot();
                SetState(mode, 150, 0xFFFFFF, {0, 0, 10, 3});
                const Win32::RECT rect{0, 0, 10, 3};
                auto draw = [&] {
                    if (scaled) MemImgBlitScaled(&dst.view, &src.view, &rect, 0, nullptr);
                    else MemImgBlit(&dst.view, &src.view, 0, 0, 0, nullptr);
                };
                draw();
                const std::vector<std::uint8_t> plain = dst.Snapshot();
                dst.Restore(start);
                src.view.base->hasAlpha = 1;
                draw();
                EXPECT_EQ(dst.Snapshot(), plain) << type << " mode " << mode << (scaled ? " scaled" : " 1:1");
                src.view.base->hasAlpha = 0;
            }
        }
    }
}

// Each case sets up one condition that the scaled blit refuses, and the destination's bytes must
// stay as they were.
TEST_F(MemImgBlitScaledTest, RefusedDrawsLeaveTheDestination) {
    struct Case {
        const char* name;
        int srcType, dstType, dstPalette, dstAlpha;
        Win32::RECT rect, area;
        int mode, param;
        int srcWidth;  // the source view's width (0: empty source)
        bool smallBlend;
    };
    const Win32::RECT all{0, 0, 6, 6};
    const Case cases[] = {
        {"types differ", 0, 1, 0, 0, {0, 0, 6, 5}, all, 0, 0, 4, false},
        {"destination with palette", 1, 1, 1, 0, {0, 0, 6, 5}, all, 0, 0, 4, false},
        {"destination with alpha", 1, 1, 0, 1, {0, 0, 6, 5}, all, 0, 0, 4, false},
        {"source of type 2", 2, 2, 0, 0, {0, 0, 6, 5}, all, 0, 0, 4, false},
        {"left equals right", 1, 1, 0, 0, {3, 0, 3, 100000}, all, 0, 0, 4, false},
        {"top equals bottom", 1, 1, 0, 0, {-100000, 2, 100000, 2}, all, 0, 0, 4, false},
        {"wholly outside the draw area", 1, 1, 0, 0, {3, 3, 6, 6}, {0, 0, 3, 3}, 0, 0, 4, false},
        {"unordered draw area", 1, 1, 0, 0, {0, 0, 6, 5}, {6, 6, 0, 0}, 0, 0, 4, false},
        {"mode 7", 1, 1, 0, 0, {0, 0, 6, 5}, all, 7, 100, 4, false},
        {"mode 2 p 0", 1, 1, 0, 0, {0, 0, 6, 5}, all, 2, 0, 4, false},
        {"mode 3 p 0, direct source", 1, 1, 0, 0, {0, 0, 6, 5}, all, 3, 0, 4, false},
        {"source of width 0", 1, 1, 0, 0, {0, 0, 6, 5}, all, 0, 0, 0, false},
        {"blend image smaller than the source", 1, 1, 0, 0, {0, 0, 6, 5}, all, 0, 0, 4, true},
    };
    std::mt19937 rng(9);
    for (const Case& c : cases) {
        // These are plain MEMIMGs from SetupMemImg and CreateMemImg, so types and the palette and
        // alpha flags can be set directly; all three are released at the end of each case.
        MEMIMG dst{}, src{}, blend{};
        ASSERT_EQ(SetupMemImg(&dst, 6, 6, -1, 0, c.dstType, c.dstPalette, c.dstAlpha, 0, nullptr), 0);
        ASSERT_EQ(SetupMemImg(&src, 4, 4, -1, 0, c.srcType, 0, 0, 0, nullptr), 0);
        ASSERT_EQ(CreateMemImg(&blend, c.smallBlend ? 3 : 4, 4, MemImgType_Value8), 0);
        // The blend image is all 255, so wherever it is used a drawn pixel would carry full
        // weight.
        std::memset(blend.pixels, 0xFF, static_cast<std::size_t>(blend.base->pitch) * 4);
        // ORing with 1 makes every source byte odd, so none of them is 0.
        for (int i = 0; i < src.base->pitch * 4; ++i) src.pixels[i] = static_cast<std::uint8_t>(rng() | 1);
        // Copying the struct shares the pixel body but lets the case set its own width, 0 for the
        // empty-source case, without altering the source.
        MEMIMG view = src;  // the same body with the case's width
        view.width = c.srcWidth;
        const std::vector<std::uint8_t> before(dst.pixels, dst.pixels + dst.base->pitch * 6);
        SetState(c.mode, c.param, 0xFFFFFF, c.area);
        // Only the blend-image case passes a blend image: one 3 wide, narrower than the 4-wide
        // source.
        MemImgBlitScaled(&dst, &view, &c.rect, 0, c.smallBlend ? &blend : nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(dst.pixels, dst.pixels + dst.base->pitch * 6), before) << c.name;
        ReleaseMemImg(&dst);
        ReleaseMemImg(&src);
        ReleaseMemImg(&blend);
    }
}

// Draws the oracle's answer, restores the start, draws with MemImgBlitScaled and compares the
// whole snapshots. On a mismatch it reports only the first differing byte, which the loop always
// reaches because the two snapshots are unequal.
void CompareScaledWithOracle(Image& dst, const Image& src, const Win32::RECT& rect, int trans, const MEMIMG* blend,
                             const std::string& what) {
    const std::vector<std::uint8_t> start = dst.Snapshot();
    MemImgOracle::OracleMemImgBlitScaled(&dst.view, &src.view, rect, trans, blend);
    const std::vector<std::uint8_t> expected = dst.Snapshot();
    dst.Restore(start);
    MemImgBlitScaled(&dst.view, &src.view, &rect, trans, blend);
    const std::vector<std::uint8_t> got = dst.Snapshot();
    if (got != expected) {
        std::size_t i = 0;
        while (got[i] == expected[i]) ++i;
        ADD_FAILURE() << what << ": byte " << i << " of the destination's parent is " << int(got[i]) << ", not "
                      << int(expected[i]);
    }
}

// For each SIMD path, type, kind and mode with parameter, and for each combination of blend image,
// draw colour and trans flag, four random rounds compare the scaled blit with the oracle.
TEST_F(MemImgBlitScaledTest, EveryVariantMatchesTheReference) {
    std::mt19937 rng(1040);
    struct ModeCase {
        int mode, param;
    };
    // The pairs reach the ends of the parameter range, such as mode 3 p 0, which draws only for
    // palette sources, and modes 10 and 11 at 0, which leave the destination unchanged.
    const ModeCase modes[] = {{0, 0},   {1, 100}, {1, 255}, {2, 1},   {2, 200},  {2, 255}, {3, 0},
                              {3, 128}, {3, 255}, {4, 0},   {4, 255}, {10, 0},  {10, 99}, {10, 255},
                              {11, 0},  {11, 64}, {11, 255}};
    int failures = 0;
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (int type = 0; type <= 1; ++type) {
            for (const Kind kind : {Direct, Alpha, Palette}) {
                for (const ModeCase& m : modes) {
                    for (int flags = 0; flags < 8; ++flags) {
                        const bool withBlend = flags & 4, bright = flags & 2, trans = flags & 1;
                        for (int round = 0; round < 4; ++round) {
                            const int sw = 1 + static_cast<int>(rng() % 12), sh = 1 + static_cast<int>(rng() % 4);
                            const std::uint32_t transColor = kind == Palette ? rng() % 256 : type == 1 ? rng() : rng() % 65536;
                            Image src(sw, sh, type, kind, 2, transColor);
                            FillSource(src, kind, type, rng);
                            // The blend image is one column wider than the source, so it is never
                            // the smaller blend image that the blit refuses.
                            Image blend(sw + 1, sh, MemImgType_Value8, Direct, 1);
                            blend.Fill(rng);
                            Image dst(40, 9, type, Direct);
                            dst.Fill(rng);
                            const std::uint32_t brightValue = bright ? rng() & 0xFFFEFFu : 0xFFFFFFu;
                            // The draw area starts at left 0 to 5 and top 0 to 2 and ends at right
                            // 34 to 40 and bottom 6 to 9, inside the 40 × 9 destination.
                            const Win32::RECT area{static_cast<int>(rng() % 6), static_cast<int>(rng() % 3),
                                                   34 + static_cast<int>(rng() % 7), 6 + static_cast<int>(rng() % 4)};
                            SetState(m.mode, m.param, brightValue, area);
                            // Sizes from well below to well above the source's, either edge first.
                            int left = static_cast<int>(rng() % 10) - 4, right = left + static_cast<int>(rng() % 44);
                            // Left runs from -4 to 5 with widths 0 to 43, and top from -2 to 2
                            // with heights 1 to 10. A width of 0 makes left equal right, which the
                            // blit refuses.
                            int top = static_cast<int>(rng() % 5) - 2, bottom = top + 1 + static_cast<int>(rng() % 10);
                            // Round 0 uses the source's own size, so exact-size draws, mirrored or
                            // not after the swaps, are always among the rounds.
                            if (round == 0) right = left + sw, bottom = top + sh;  // exact size, maybe mirrored
                            if (rng() % 2) std::swap(left, right);
                            if (rng() % 2) std::swap(top, bottom);
                            CompareScaledWithOracle(dst, src, {left, top, right, bottom}, trans ? 1 : 0,
                                                    withBlend ? &blend.view : nullptr,
                                                    testing::PrintToString(std::vector<int>{
                                                        static_cast<int>(path), type, kind, m.mode, m.param, flags,
                                                        left, top, right, bottom, sw, sh}));
                            // HasFailure stays true after the first failed comparison. From then
                            // on each round is counted, and the test returns after eleven of them,
                            // which keeps the output short.
                            if (HasFailure() && ++failures > 10) return;
                        }
                    }
                }
            }
        }
    }
}

// Beyond the 16.16 design: rectangles of 32768 columns or more and sources of 65536 or more still follow the closed
// form and never read outside the source.
TEST_F(MemImgBlitScaledTest, LargeRectanglesAndSourcesFollowTheClosedForm) {
    {
        // A 3-pixel row is stretched to 40000 columns. The expected index uses the 64-bit step
        // 40000·65536/3 = 873813333, and column x shows x·65536/step.
        Image src(3, 1, 1, Direct, 0);
        NumberPixels(src);
        Image dst(40000, 1, 1, Direct, 0);
        std::memset(dst.parent.pixels, 0, dst.Bytes());
        SetState(0, 0, 0xFFFFFF, {0, 0, 40000, 1});
        const Win32::RECT rect{0, 0, 40000, 1};
        MemImgBlitScaled(&dst.view, &src.view, &rect, 0, nullptr);
        const std::int64_t step = std::int64_t{40000} * 65536 / 3;
        for (int x = 0; x < 40000; ++x) {
            ASSERT_EQ(Get32(dst.view, x, 0), Pix32(static_cast<int>(x * std::int64_t{65536} / step) + 1, 1, 0)) << x;
        }
        // Column 13333 gives 873791488/873813333, just below 1, so index 0. Column 13334 just
        // exceeds the step, so index 1, and the last column shows index 2.
        EXPECT_EQ(Get32(dst.view, 13333, 0), Pix32(1, 1, 0));
        EXPECT_EQ(Get32(dst.view, 13334, 0), Pix32(2, 1, 0));
        EXPECT_EQ(Get32(dst.view, 39999, 0), Pix32(3, 1, 0));
    }
    struct Case {
        int sourceWidth;
        Win32::RECT rect, area;
    };
    // These cases go past the 16.16 range: a rectangle of four billion columns in either direction
    // with only 50 visible, and sources of 70000 and 70001 pixels shrunk to 1, 3 or 50 columns or
    // mirrored.
    const Case cases[] = {
        {3, {-2000000000, 0, 2000000000, 2}, {0, 0, 50, 2}},  // 4·10^9 columns, the visible ones in the middle
        {3, {2000000000, 0, -2000000000, 2}, {0, 0, 50, 2}},
        {70000, {0, 0, 3, 2}, {0, 0, 50, 2}},  // shrunk beyond 65536 to one
        {70000, {0, 0, 50, 2}, {0, 0, 50, 2}},
        {70000, {50, 0, 0, 2}, {0, 0, 50, 2}},
        {70001, {0, 0, 1, 2}, {0, 0, 50, 2}},
    };
    std::mt19937 rng(65536);
    for (const Case& c : cases) {
        Image src(c.sourceWidth, 1, 1, Direct, 0);
        src.Fill(rng);
        Image dst(50, 2, 1, Direct);
        dst.Fill(rng);
        // Mode 2 at parameter 255, with the oracle deciding the expected bytes.
        SetState(2, 255, 0xFFFFFF, c.area);
        CompareScaledWithOracle(dst, src, c.rect, 0, nullptr, "source " + std::to_string(c.sourceWidth));
    }
}

}  // namespace
