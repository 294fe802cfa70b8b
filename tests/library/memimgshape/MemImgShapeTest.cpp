// Tests of boxes, lines, circles and ovals of one colour: the kernels of every mode and pixel type (known answers
// and the slow reference on every SIMD path), the pixels each shape covers and how often, clipping and refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/RoRizOdoZudeVerarara3.h"
#include "Library/Main/VeVovori.h"
#include "Platform/Win32/kernel/VirtualMemory.h"
#include "tests/common/MemImgOracle.h"
#include "tests/common/MemImgTestImages.h"

using namespace RaZod;
using namespace RaZod::MemImgTestImages;

namespace {

// Sets the blend mode and its parameter, the bright value and the draw area that every shape call
// here reads.
void SetState(int mode, int param, std::uint32_t bright, Win32::RECT area) {
    SetMemImgBlendMode(mode, param);
    SetMemImgDrawBright(bright);
    SetMemImgDrawArea(&area);
}

// Packs byte 3, red, green and blue from the top byte down, with no masking, so each value must
// fit in a byte.
std::uint32_t Pix32(int r, int g, int b, int byte3 = 0) {
    return static_cast<std::uint32_t>(byte3) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}
// Packs a 5-6-5 pixel: red up to 31 in the top bits, green up to 63 and blue up to 31, with no
// masking.
std::uint32_t Pix16(int r, int g, int b) { return static_cast<std::uint32_t>(r << 11 | g << 5 | b); }

int BytesOfView(const MEMIMG& img) { return GetMemImgBytesPerPixel(img.base); }

// Unlike the blit tests, the pixel size comes from the image itself: 2 bytes for type 0 and 4
// bytes for type 1 in these tests.
std::uint32_t At(const MEMIMG& img, int x, int y) {
    std::uint32_t v = 0;
    std::memcpy(&v, img.pixels + static_cast<std::ptrdiff_t>(y) * img.base->pitch + x * BytesOfView(img),
                static_cast<std::size_t>(BytesOfView(img)));
    return v;
}

void Put(MEMIMG& img, int x, int y, std::uint32_t v) {
    std::memcpy(img.pixels + static_cast<std::ptrdiff_t>(y) * img.base->pitch + x * BytesOfView(img), &v,
                static_cast<std::size_t>(BytesOfView(img)));
}

class MemImgShapeTest : public testing::Test {
protected:
    // The blend tables are built once for the whole suite. SetUp then chooses mode 0, full bright
    // and an empty area, so each test has to set its own area before it draws.
    static void SetUpTestSuite() { BuildMemImgBlendTables(); }
    void SetUp() override { SetState(0, 0, 0xFFFFFF, {0, 0, 0, 0}); }
    void TearDown() override { SetMemImgSimdPath(MemImgSimdPath::Avx2); }
};

// A 32-bit black canvas; mode 2 at p = 255 with blue 1 counts how often each pixel was processed.
struct Canvas {
    static constexpr int Size = 64;
    // The view sits inside a parent image with a kGuard border, which GuardUntouched checks.
    Image img{Size, Size, 1, Direct};
    // Clears the whole parent, border included, so that every later non-zero pixel was written by
    // a draw.
    Canvas() { std::memset(img.parent.pixels, 0, img.Bytes()); }
    MEMIMG* View() { return &img.view; }
    // Offsets from (cx, cy) of every changed pixel, with the blue channel (the count in mode 2 with blue 1).
    std::map<std::pair<int, int>, int> Counts(int cx, int cy) const {
        std::map<std::pair<int, int>, int> out;
        for (int y = 0; y < Size; ++y) {
            for (int x = 0; x < Size; ++x) {
                const std::uint32_t v = At(img.view, x, y);
                if (v != 0) out[{x - cx, y - cy}] = static_cast<int>(v & 0xFF);
            }
        }
        return out;
    }
    // True when every parent pixel outside the 64 x 64 view is still 0, meaning no write got past
    // the view's edges.
    bool GuardUntouched() const {
        const MEMIMG& p = img.parent;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const bool inView = x >= kGuard && x < kGuard + Size && y >= kGuard && y < kGuard + Size;
                if (!inView && At(p, x, y) != 0) return false;
            }
        }
        return true;
    }
};

using PixelSet = std::map<std::pair<int, int>, int>;

// Rows given as {row, first, last}, each pixel counted once.
PixelSet Spans(std::initializer_list<std::array<int, 3>> rows) {
    PixelSet out;
    for (const auto& r : rows) {
        for (int x = r[1]; x <= r[2]; ++x) out[{x, r[0]}] = 1;
    }
    return out;
}

// Each point is given as {x, y} with one shared count, for instance 4 at a pixel that is processed
// four times.
PixelSet Points(std::initializer_list<std::array<int, 2>> pts, int count = 1) {
    PixelSet out;
    for (const auto& p : pts) out[{p[0], p[1]}] = count;
    return out;
}

// Lists every pixel with its count, for the failure messages.
std::string Show(const PixelSet& s) {
    std::string out;
    for (const auto& [p, n] : s) {
        out += '(';
        out += std::to_string(p.first) + "," + std::to_string(p.second) + ")x" + std::to_string(n) + " ";
    }
    return out;
}

// ---- the box and the kernels ----

TEST_F(MemImgShapeTest, BoxKnownAnswers) {
    struct Case {
        const char* name;
        int type, mode, p;
        std::uint32_t bright, dst, colour, want;
    };
    // Each row holds type, mode, p, bright, the destination, the colour and the expected pixel.
    // Modes 5, -1 and 12, and modes 1 to 3 at p 0, leave the pixel as it was. On 16-bit images,
    // the colour's bits above 0xFFFF do not reach the pixel.
    const Case cases[] = {
        {"mode 0 writes byte 3", 1, 0, 0, 0xFFFFFF, Pix32(1, 2, 3, 9), Pix32(10, 20, 30, 0xAB), Pix32(10, 20, 30, 0xAB)},
        {"mode 1 p 128 0 under 255", 1, 1, 128, 0xFFFFFF, Pix32(0, 0, 0, 7), Pix32(255, 255, 255), Pix32(127, 127, 127, 7)},
        {"mode 1 p 255 is mode 0", 1, 1, 255, 0xFFFFFF, Pix32(9, 9, 9, 7), Pix32(1, 2, 3, 5), Pix32(1, 2, 3, 5)},
        {"mode 1 p 128 floors", 1, 1, 128, 0xFFFFFF, Pix32(31, 31, 31), Pix32(0, 0, 0), Pix32(15, 15, 15)},
        {"mode 2 128 over 128", 1, 2, 255, 0xFFFFFF, Pix32(128, 128, 128, 9), Pix32(128, 128, 128), Pix32(255, 255, 255, 1)},
        {"mode 2 1 over 1", 1, 2, 255, 0xFFFFFF, Pix32(1, 1, 1), Pix32(1, 1, 1), Pix32(1, 1, 2)},
        {"mode 2 blue overflow", 1, 2, 255, 0xFFFFFF, Pix32(0, 0, 1), Pix32(0, 0, 255), Pix32(0, 1, 255)},
        {"mode 2 p scales", 1, 2, 128, 0xFFFFFF, Pix32(0, 0, 0), Pix32(0, 0, 255), Pix32(0, 0, 128)},
        {"mode 3 1 from black", 1, 3, 255, 0xFFFFFF, Pix32(0, 0, 0, 5), Pix32(1, 1, 1), Pix32(1, 0, 0)},
        {"mode 3 1 from 3", 1, 3, 255, 0xFFFFFF, Pix32(3, 3, 3, 5), Pix32(1, 1, 1), Pix32(3, 3, 2)},
        {"mode 4 p unused", 1, 4, 0, 0xFFFFFF, Pix32(200, 100, 255, 6), Pix32(128, 255, 2), Pix32(100, 99, 1, 6)},
        {"mode 10 p 0 unchanged", 1, 10, 0, 0xFFFFFF, Pix32(200, 100, 50, 6), Pix32(0, 0, 0), Pix32(200, 100, 50, 6)},
        {"mode 10 complement", 1, 10, 128, 0xFFFFFF, Pix32(0, 0, 0, 6), Pix32(0, 255, 55), Pix32(127, 0, 100, 6)},
        {"mode 11 p 0 unchanged", 1, 11, 0, 0xFFFFFF, Pix32(200, 100, 50, 6), Pix32(0, 0, 0), Pix32(200, 100, 50, 6)},
        {"mode 11 p 255", 1, 11, 255, 0xFFFFFF, Pix32(200, 100, 50, 6), Pix32(128, 128, 128), Pix32(100, 50, 25, 6)},
        {"mode 5 draws nothing", 1, 5, 128, 0xFFFFFF, Pix32(1, 2, 3), Pix32(9, 9, 9), Pix32(1, 2, 3)},
        {"mode -1 draws nothing", 1, -1, 128, 0xFFFFFF, Pix32(1, 2, 3), Pix32(9, 9, 9), Pix32(1, 2, 3)},
        {"mode 12 draws nothing", 1, 12, 128, 0xFFFFFF, Pix32(1, 2, 3), Pix32(9, 9, 9), Pix32(1, 2, 3)},
        {"mode 1 p 0 draws nothing", 1, 1, 0, 0xFFFFFF, Pix32(1, 2, 3), Pix32(9, 9, 9), Pix32(1, 2, 3)},
        {"mode 2 p 0 draws nothing", 1, 2, 0, 0xFFFFFF, Pix32(1, 2, 3), Pix32(9, 9, 9), Pix32(1, 2, 3)},
        {"mode 3 p 0 draws nothing", 1, 3, 0, 0xFFFFFF, Pix32(1, 2, 3), Pix32(9, 9, 9), Pix32(1, 2, 3)},
        {"bright 255 255 255 unchanged", 1, 0, 0, 0xFFFFFF, 0, Pix32(255, 255, 255), Pix32(255, 255, 255)},
        {"bright 255 255 254", 1, 0, 0, 0xFFFFFE, 0, Pix32(255, 255, 255, 3), Pix32(254, 254, 253, 3)},
        {"16 mode 3 colour 0 from white", 0, 3, 255, 0xFFFFFF, Pix16(31, 63, 31), 0, Pix16(31, 62, 31)},
        {"16 mode 2 green 32 over 32", 0, 2, 255, 0xFFFFFF, Pix16(0, 32, 0), Pix16(0, 32, 0), Pix16(1, 62, 0)},
        {"16 mode 1 truncates", 0, 1, 128, 0xFFFFFF, Pix16(31, 31, 31), 0, Pix16(16, 16, 16)},
        {"16 mode 4", 0, 4, 0, 0xFFFFFF, Pix16(31, 63, 16), Pix16(16, 32, 31), Pix16(15, 31, 15)},
        {"16 mode 10 complement", 0, 10, 255, 0xFFFFFF, Pix16(0, 0, 0), Pix16(31, 0, 1), Pix16(0, 63, 30)},
        {"16 bright", 0, 0, 0, 0x80FF40, 0, Pix16(31, 63, 31), Pix16(15, 62, 7)},
        {"16 colour above 0xFFFF mode 2", 0, 2, 255, 0xFFFFFF, 0, 0xFFFF0000u | Pix16(1, 2, 3), Pix16(1, 2, 3)},
        {"16 colour above 0xFFFF mode 3", 0, 3, 255, 0xFFFFFF, Pix16(9, 9, 9), 0xFFFF0000u, Pix16(9, 8, 9)},
    };
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (const Case& c : cases) {
            // 40 pixels: the SIMD runs and the scalar tail.
            Image img(40, 2, c.type, Direct);
            for (int x = 0; x < 40; ++x) Put(img.view, x, 0, c.dst);
            // The area is row 0 only, so row 1 lies outside it and must still read 0 afterwards.
            SetState(c.mode, c.p, c.bright, {0, 0, 40, 1});
            // With a null rectangle the box fills the whole draw area.
            MemImgFillBox(&img.view, nullptr, c.colour);
            for (int x = 0; x < 40; ++x) {
                ASSERT_EQ(At(img.view, x, 0), c.want) << c.name << " x " << x << " " << MemImgSimdPathName(path);
            }
            EXPECT_EQ(At(img.view, 0, 1), 0u) << c.name;
        }
    }
}

TEST_F(MemImgShapeTest, BoxCoversItsRectangleWhateverTheCornerOrder) {
    struct Case {
        const char* name;
        Win32::RECT rect;
        Win32::RECT area;
        int count;
    };
    // Right and bottom are exclusive, so {0, 0, 10, 10} gives 100 pixels and equal edges give
    // none. The rectangle's corners may come in any order, but an unordered area draws nothing.
    // Clipping to the area gives 3 x 2 = 6 pixels for {-5, -5, 3, 2}, and clipping to the 64 x 64
    // image gives 4 x 4 = 16 for {60, 60, 100, 100}.
    const Case cases[] = {
        {"ordered", {0, 0, 10, 10}, {0, 0, 64, 64}, 100},
        {"reversed", {10, 10, 0, 0}, {0, 0, 64, 64}, 100},
        {"mixed", {10, 0, 0, 10}, {0, 0, 64, 64}, 100},
        {"outside the area", {20, 20, 30, 30}, {0, 0, 10, 10}, 0},
        {"equal left and right", {5, 0, 5, 10}, {0, 0, 64, 64}, 0},
        {"clipped", {-5, -5, 3, 2}, {0, 0, 64, 64}, 6},
        {"beyond the image", {60, 60, 100, 100}, {0, 0, 1000, 1000}, 16},
        {"unordered area", {0, 0, 10, 10}, {10, 10, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        Canvas cv;
        // Mode 2 at p 255 with blue 1, so each count in the map tells how many times that pixel
        // was written.
        SetState(2, 255, 0xFFFFFF, c.area);
        MemImgFillBox(cv.View(), &c.rect, Pix32(0, 0, 1));
        const PixelSet got = cv.Counts(0, 0);
        EXPECT_EQ(static_cast<int>(got.size()), c.count) << c.name;
        for (const auto& [p, n] : got) {
            EXPECT_EQ(n, 1) << c.name;
            // No pixel lies left of or above the rectangle's smaller corner coordinates.
            EXPECT_GE(p.first, std::min(c.rect.left, c.rect.right)) << c.name;
            EXPECT_GE(p.second, std::min(c.rect.top, c.rect.bottom)) << c.name;
        }
        EXPECT_TRUE(cv.GuardUntouched()) << c.name;
    }
    Canvas whole;
    SetState(0, 0, 0xFFFFFF, {0, 0, 64, 64});
    // With a null rectangle and the area set to the whole canvas, all 4096 pixels change.
    MemImgFillBox(whole.View(), nullptr, Pix32(1, 1, 1));
    EXPECT_EQ(whole.Counts(0, 0).size(), 64u * 64u);
}

TEST_F(MemImgShapeTest, PaletteAndAlphaDestinationsAreLeftToTheirKinds) {
    for (const int type : {0, 1}) {
        for (const Kind kind : {Palette, Alpha}) {
            Image img(16, 16, type, kind);
            std::mt19937 rng(5);
            img.Fill(rng);
            const auto before = img.Snapshot();
            SetState(0, 0, 0xFFFFFF, {0, 0, 16, 16});
            // A box leaves palette and alpha destinations byte for byte as they were, for both
            // pixel types.
            MemImgFillBox(&img.view, nullptr, 0x12345678u);
            EXPECT_EQ(img.Snapshot(), before) << "box type " << type << " kind " << kind;
            // The line, the two circles and the two ovals that follow also leave a palette
            // destination unchanged, but they draw on an alpha one.
            MemImgLine(&img.view, 0, 3, 16, 3, 0x12345678u);
            MemImgCircle(&img.view, 8, 8, 4, 0x12345678u, 0, 0, 0);
            MemImgCircle(&img.view, 8, 8, 4, 0x12345678u, 1, 0, 0);
            MemImgOval(&img.view, 8, 8, 5, 3, 0x12345678u, 0, 0, 0);
            MemImgOval(&img.view, 8, 8, 5, 3, 0x12345678u, 1, 0, 0);
            if (kind == Palette) {
                EXPECT_EQ(img.Snapshot(), before) << "palette type " << type;
            } else {
                // Alpha destinations keep drawing with the same kernels: mode 0 writes the colour's value.
                const std::uint32_t want = type == 1 ? 0x12345678u : 0x5678u;
                const std::uint32_t got = At(img.view, 0, 3);
                EXPECT_EQ(type == 1 ? got : (got & 0xFFFFu), want) << "alpha type " << type;
                // (8, 8), the centre of the filled circle and the filled oval, must hold the
                // colour's value.
                EXPECT_EQ(At(img.view, 8, 8) & (type == 1 ? 0xFFFFFFFFu : 0xFFFFu), want) << "alpha type " << type;
            }
        }
    }
}

// Every kernel of both types, with and without bright, against the per-channel forms on every SIMD path.
TEST_F(MemImgShapeTest, KernelsMatchTheReferenceOnEveryPath) {
    std::mt19937 rng(44);
    // The list includes modes 5, 9, 12 and -3 next to the drawing ones, so the modes that draw
    // nothing are compared with the reference too.
    const int modes[] = {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, -3};
    const int params[] = {0, 1, 77, 128, 254, 255};
    for (const MemImgSimdPath path : PathsOfThisMachine()) {
        SetMemImgSimdPath(path);
        for (const int type : {0, 1}) {
            for (const int mode : modes) {
                for (const int p : params) {
                    for (const std::uint32_t bright : {0xFFFFFFu, 0xFF7F3Fu, 0x01FEFFu}) {
                        // Widths from 1 to 37 give runs both shorter and longer than a SIMD block,
                        // with a tail of any length.
                        const int w = 1 + static_cast<int>(rng() % 37), h = 1 + static_cast<int>(rng() % 3);
                        Image img(w, h, type, Direct);
                        img.Fill(rng);
                        Image want(w, h, type, Direct);
                        std::memcpy(want.parent.pixels, img.parent.pixels, img.Bytes());
                        const std::uint32_t colour = rng();
                        // The rectangle starts one column left of the image at most, and one row
                        // above it, and it ends one column past the right edge, so it is clipped
                        // on up to three sides.
                        const Win32::RECT rect{static_cast<int>(rng() % 4) - 1, -1, w + 1, h};
                        SetState(mode, p, bright, {0, 0, w, h});
                        MemImgFillBox(&img.view, &rect, colour);
                        // The reference works on an exact copy of the starting pixels, so the two
                        // images must match byte for byte afterwards.
                        MemImgOracle::OracleMemImgFillBox(&want.view, &rect, colour);
                        ASSERT_EQ(img.Snapshot(), want.Snapshot())
                            << MemImgSimdPathName(path) << " type " << type << " mode " << mode << " p " << p
                            << " bright " << std::hex << bright << " colour " << colour;
                    }
                }
            }
        }
    }
}

// ---- lines ----

PixelSet DrawLine(int x1, int y1, int x2, int y2, Win32::RECT area = {0, 0, 64, 64}) {
    // Draws with mode 2 counting on a fresh canvas, checks that the guard border was not touched,
    // and returns the counts from (0, 0).
    Canvas cv;
    SetState(2, 255, 0xFFFFFF, area);
    MemImgLine(cv.View(), x1, y1, x2, y2, Pix32(0, 0, 1));
    EXPECT_TRUE(cv.GuardUntouched());
    return cv.Counts(0, 0);
}

TEST_F(MemImgShapeTest, LinesLeaveOutTheirEndPoint) {
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
        PixelSet want;
    };
    // The start point is drawn and the end point is not: the line from 10 to 0 covers 1 to 10, and
    // a line to its own start draws nothing. The line from (-10, 5) to (5, -10) passes through the
    // area only at (0, 0).
    const Case cases[] = {
        {"right", 0, 0, 10, 0, Spans({{{0, 0, 9}}})},
        {"left", 10, 0, 0, 0, Spans({{{0, 1, 10}}})},
        {"down", 0, 0, 0, 3, Points({{0, 0}, {0, 1}, {0, 2}})},
        {"up", 0, 3, 0, 0, Points({{0, 3}, {0, 2}, {0, 1}})},
        {"single point", 0, 0, 0, 0, {}},
        {"one pixel", 0, 0, 1, 0, Points({{0, 0}})},
        {"45 degrees", 0, 0, 3, 3, Points({{0, 0}, {1, 1}, {2, 2}})},
        {"shallow", 0, 0, 10, 5,
         Points({{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 5}})},
        {"steep", 0, 0, 2, 4, Points({{0, 0}, {1, 1}, {1, 2}, {2, 3}})},
        {"across the corner", -10, 5, 5, -10, Points({{0, 0}})},
        {"wholly left", -10, 5, -1, 9, {}},
    };
    for (const Case& c : cases) {
        const PixelSet got = DrawLine(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(got, c.want) << c.name << ": " << Show(got);
    }
}

TEST_F(MemImgShapeTest, ClippedLineStopsAtTheAreaEdge) {
    // The fifth argument gives the view a 1-pixel border in the parent, which is why the loop
    // below scans 642 x 482 parent pixels and subtracts 1.
    Image img(640, 480, 1, Direct, 1);
    std::memset(img.parent.pixels, 0, img.Bytes());
    SetState(2, 255, 0xFFFFFF, {0, 0, 640, 480});
    MemImgLine(&img.view, 0, 470, 100, 490, Pix32(0, 0, 1));
    int count = 0;
    for (int y = 0; y < 482; ++y) {
        for (int x = 0; x < 642; ++x) {
            const std::uint32_t v = At(img.parent, x, y);
            if (v == 0) continue;
            ++count;
            const int vx = x - 1, vy = y - 1;
            EXPECT_EQ(v, 1u);
            EXPECT_LT(vx, 48);
            // The line rises 1 row for every 5 columns, rounded to the nearest row. For example,
            // vx 43 gives (25 + 430) / 50 = 9, row 479, and vx 48 would reach row 480, outside the
            // area, which leaves 48 pixels.
            EXPECT_EQ(vy, 470 + (25 + 10 * vx) / 50) << vx;  // clipped to end at (50, 480)
        }
    }
    EXPECT_EQ(count, 48);
    EXPECT_EQ(At(img.view, 43, 479), 1u);
    EXPECT_EQ(At(img.view, 42, 478), 1u);
}

TEST_F(MemImgShapeTest, LineListsDrawTheirRecordsInOrder) {
    // A box outline covers each corner once in mode 2.
    const int x1 = 5, y1 = 6, x2 = 15, y2 = 12;
    // Each record ends where the next one starts. Because a line leaves out its end point, every
    // corner is drawn once. The last field of each record takes varied values.
    const MemImgLineRecord outline[4] = {{x1, y1, x2 - 1, y1, Pix32(0, 0, 1), 11},
                                         {x2 - 1, y1, x2 - 1, y2 - 1, Pix32(0, 0, 1), -7},
                                         {x2 - 1, y2 - 1, x1, y2 - 1, Pix32(0, 0, 1), 0},
                                         {x1, y2 - 1, x1, y1, Pix32(0, 0, 1), 255}};
    Canvas cv;
    SetState(2, 255, 0xFFFFFF, {0, 0, 64, 64});
    MemImgLineList(cv.View(), outline, 4);
    const PixelSet got = cv.Counts(0, 0);
    // A 10 x 6 outline covers 2 * 10 + 2 * 6 - 4 = 28 pixels.
    EXPECT_EQ(got.size(), static_cast<std::size_t>(2 * (x2 - x1) + 2 * (y2 - y1) - 4));
    for (const auto& [p, n] : got) {
        EXPECT_EQ(n, 1) << p.first << "," << p.second;
        EXPECT_TRUE(p.first == x1 || p.first == x2 - 1 || p.second == y1 || p.second == y2 - 1);
    }
    // Counts that are zero or negative, down to INT_MIN, draw no record.
    for (const int count : {0, -1, INT_MIN}) {
        Canvas none;
        MemImgLineList(none.View(), outline, count);
        EXPECT_TRUE(none.Counts(0, 0).empty()) << count;
    }
}

TEST_F(MemImgShapeTest, LinesFarOutsideTheIntRangeStayInTheArea) {
    // End points at the extremes of int, where differences such as INT_MAX - INT_MIN do not fit in
    // 32 bits.
    const int far[][4] = {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, 0, INT_MIN, 63}, {-5, INT_MIN, 5, INT_MAX},
                          {INT_MIN, 30, INT_MAX, 30}, {0, INT_MAX, 1, INT_MIN}};
    for (const auto& l : far) {
        const PixelSet got = DrawLine(l[0], l[1], l[2], l[3]);
        for (const auto& [p, n] : got) {
            EXPECT_TRUE(p.first >= 0 && p.first < 64 && p.second >= 0 && p.second < 64);
            EXPECT_EQ(n, 1);
        }
    }
    // A horizontal line across the whole int range fills row 30 from column 0 to 63 exactly once.
    EXPECT_EQ(DrawLine(INT_MIN, 30, INT_MAX, 30), Spans({{{30, 0, 63}}}));
}

// ---- circles and ovals ----

PixelSet DrawCircle(int r, int fill, int ew = 0, int eh = 0) {
    Canvas cv;
    SetState(2, 255, 0xFFFFFF, {0, 0, 64, 64});
    // The centre is (32, 32) and the counts are taken from it; ew and eh are the even-size flags.
    MemImgCircle(cv.View(), 32, 32, r, Pix32(0, 0, 1), fill, ew, eh);
    return cv.Counts(32, 32);
}

PixelSet DrawOval(int rx, int ry, int fill, int ew = 0, int eh = 0) {
    Canvas cv;
    SetState(2, 255, 0xFFFFFF, {0, 0, 64, 64});
    MemImgOval(cv.View(), 32, 32, rx, ry, Pix32(0, 0, 1), fill, ew, eh);
    return cv.Counts(32, 32);
}

// Sets the count of the given points on top of an existing set, for pixels that an outline
// processes more than once.
PixelSet With(PixelSet s, std::initializer_list<std::array<int, 2>> pts, int count) {
    for (const auto& p : pts) s[{p[0], p[1]}] = count;
    return s;
}

TEST_F(MemImgShapeTest, CirclePixelsAndTheirRepeats) {
    struct Case {
        const char* name;
        int r, fill, ew, eh;
        PixelSet want;
    };
    // An outline of radius 0 processes its centre 4 times, and the outline of radius 3 processes
    // its diagonal pixels twice, while every filled pixel is processed once. ew drops the
    // rightmost column of each row, and eh moves the lower half up one row, removing the bottom
    // row.
    const Case cases[] = {
        {"outline 0", 0, 0, 0, 0, Points({{0, 0}}, 4)},
        {"outline 1", 1, 0, 0, 0, Points({{-1, 0}, {1, 0}, {0, -1}, {0, 1}})},
        {"outline 2", 2, 0, 0, 0,
         Points({{-2, -1}, {2, -1}, {-2, 0}, {2, 0}, {-2, 1}, {2, 1}, {-1, -2}, {0, -2}, {1, -2}, {-1, 2}, {0, 2}, {1, 2}})},
        {"outline 3", 3, 0, 0, 0,
         With(Points({{-3, -1}, {3, -1}, {-3, 0}, {3, 0}, {-3, 1}, {3, 1}, {-1, -3}, {0, -3}, {1, -3}, {-1, 3}, {0, 3}, {1, 3}}),
              {{-2, -2}, {2, -2}, {-2, 2}, {2, 2}}, 2)},
        {"filled 0", 0, 1, 0, 0, Points({{0, 0}})},
        {"filled 1", 1, 1, 0, 0, Points({{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}})},
        {"filled 2", 2, 1, 0, 0, Spans({{{-2, -1, 1}}, {{-1, -2, 2}}, {{0, -2, 2}}, {{1, -2, 2}}, {{2, -1, 1}}})},
        {"filled 3", 3, 1, 0, 0,
         Spans({{{-3, -1, 1}}, {{-2, -2, 2}}, {{-1, -3, 3}}, {{0, -3, 3}}, {{1, -3, 3}}, {{2, -2, 2}}, {{3, -1, 1}}})},
        {"filled 3 even width", 3, 1, 1, 0,
         Spans({{{-3, -1, 0}}, {{-2, -2, 1}}, {{-1, -3, 2}}, {{0, -3, 2}}, {{1, -3, 2}}, {{2, -2, 1}}, {{3, -1, 0}}})},
        {"filled 3 even height", 3, 1, 0, 1,
         Spans({{{-3, -1, 1}}, {{-2, -2, 2}}, {{-1, -3, 3}}, {{0, -3, 3}}, {{1, -2, 2}}, {{2, -1, 1}}})},
        {"filled 1 even width", 1, 1, 1, 0, Points({{-1, 0}, {0, 0}})},
    };
    for (const Case& c : cases) {
        const PixelSet got = DrawCircle(c.r, c.fill, c.ew, c.eh);
        EXPECT_EQ(got, c.want) << c.name << ": " << Show(got);
    }
    // Outlines of radius 2 and 5 process each of their pixels exactly once.
    for (const int r : {2, 5}) {
        for (const auto& [p, n] : DrawCircle(r, 0)) EXPECT_EQ(n, 1) << "r " << r;
    }
}

TEST_F(MemImgShapeTest, OvalPixelsAndTheirRepeats) {
    struct Case {
        const char* name;
        int rx, ry, fill;
        PixelSet want;
    };
    const PixelSet outline42 = Points({{-4, 0}, {4, 0}, {-3, -1}, {3, -1}, {-3, 1}, {3, 1}, {-2, -1}, {2, -1}, {-2, 1},
                                       {2, 1}, {-1, -2}, {0, -2}, {1, -2}, {-1, 2}, {0, 2}, {1, 2}});
    // Negative radii give the same outline as positive ones. The 3 x 1 outline processes its inner
    // axis pixels twice, and a zero radius draws nothing.
    const Case cases[] = {
        {"outline 4 2", 4, 2, 0, outline42},
        {"outline -4 -2", -4, -2, 0, outline42},
        {"outline 2 4", 2, 4, 0,
         Points({{-2, -1}, {2, -1}, {-2, 0}, {2, 0}, {-2, 1}, {2, 1}, {-1, -3}, {1, -3}, {-1, 3}, {1, 3}, {-1, -2},
                 {1, -2}, {-1, 2}, {1, 2}, {0, -4}, {0, 4}})},
        {"outline 1 1", 1, 1, 0, Points({{-1, 0}, {1, 0}, {0, -1}, {0, 1}})},
        {"outline 3 1", 3, 1, 0, With(Points({{0, -1}, {0, 1}, {-3, 0}, {3, 0}}), {{-2, 0}, {2, 0}, {-1, 0}, {1, 0}}, 2)},
        {"zero x", 0, 4, 0, {}},
        {"zero y", 4, 0, 1, {}},
        {"filled 4 2", 4, 2, 1, Spans({{{-2, -1, 1}}, {{-1, -3, 3}}, {{0, -4, 4}}, {{1, -3, 3}}, {{2, -1, 1}}})},
        {"filled 2 4", 2, 4, 1,
         Spans({{{-4, 0, 0}}, {{-3, -1, 1}}, {{-2, -1, 1}}, {{-1, -2, 2}}, {{0, -2, 2}}, {{1, -2, 2}}, {{2, -1, 1}},
                {{3, -1, 1}}, {{4, 0, 0}}})},
        {"filled 10 3", 10, 3, 1,
         Spans({{{-3, -1, 1}}, {{-2, -7, 7}}, {{-1, -9, 9}}, {{0, -10, 10}}, {{1, -9, 9}}, {{2, -7, 7}}, {{3, -1, 1}}})},
        {"filled 1 1", 1, 1, 1, Points({{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}})},
    };
    for (const Case& c : cases) {
        const PixelSet got = DrawOval(c.rx, c.ry, c.fill);
        EXPECT_EQ(got, c.want) << c.name << ": " << Show(got);
    }
    // The same holds for filled ovals: the signs of the radii do not change the pixels.
    EXPECT_EQ(DrawOval(-4, -2, 1), DrawOval(4, 2, 1));
    EXPECT_EQ(DrawOval(-2, 4, 1), DrawOval(2, 4, 1));
}

// Mode 1 at p 128 of white over black: 127 where a pixel was blended once, 191 where twice.
TEST_F(MemImgShapeTest, FilledShapesBlendEachPixelOnce) {
    // Runs each draw on every path, from a fresh canvas in mode 1 at p 128. Every changed pixel
    // must be 127, meaning it was blended once. Only the cases marked someDrawn also require that
    // something was drawn, and the guard border must always stay clear.
    auto check = [](const char* name, bool someDrawn, auto draw) {
        for (const MemImgSimdPath path : PathsOfThisMachine()) {
            SetMemImgSimdPath(path);
            Canvas cv;
            SetState(1, 128, 0xFFFFFF, {0, 0, 64, 64});
            draw(cv.View());
            const PixelSet got = cv.Counts(0, 0);
            if (someDrawn) {
                EXPECT_FALSE(got.empty()) << name;
            }
            for (const auto& [p, n] : got) ASSERT_EQ(n, 127) << name << " at " << p.first << "," << p.second;
            EXPECT_TRUE(cv.GuardUntouched()) << name;
        }
    };
    for (int r = 0; r < 40; ++r) {
        // r % 2 and r / 2 % 2 cycle the even-width and even-height flags through all four pairs.
        // Radii up to 39 around (40, 30) spill past the canvas's edges.
        check("circle", r % 4 == 0, [r](MEMIMG* v) { MemImgCircle(v, 40, 30, r, 0xFFFFFFu, 1, r % 2, r / 2 % 2); });
    }
    for (int rx = 1; rx < 30; rx += 3) {
        for (int ry = 1; ry < 30; ry += 4) {
            // The even-size flags follow the oddness of the radii, and the larger ovals are
            // clipped at the canvas's edges.
            check("oval", rx % 2 == 0 && ry % 2 == 0, [=](MEMIMG* v) { MemImgOval(v, 30, 45, rx, ry, 0xFFFFFFu, 1, rx % 2, ry % 2); });
        }
    }
    check("box", true, [](MEMIMG* v) {
        // The rectangle is unordered and reaches past the canvas on two sides.
        const Win32::RECT r{70, 70, -3, 5};
        MemImgFillBox(v, &r, 0xFFFFFFu);
    });
}

TEST_F(MemImgShapeTest, ShapesCoverTheLastRowAndColumnOfTheArea) {
    const Win32::RECT area{10, 10, 40, 40};
    // Every drawn pixel must lie inside the area from 10 to 39, and the drawing must reach both
    // row 39 and column 39, the last row and column that the exclusive right and bottom edges
    // leave in the area.
    auto covered = [&](auto draw) {
        Canvas cv;
        SetState(2, 255, 0xFFFFFF, area);
        draw(cv.View());
        const PixelSet got = cv.Counts(0, 0);
        bool lastRow = false, lastColumn = false;
        for (const auto& [p, n] : got) {
            EXPECT_TRUE(p.first >= 10 && p.first < 40 && p.second >= 10 && p.second < 40) << p.first << "," << p.second;
            lastRow |= p.second == 39;
            lastColumn |= p.first == 39;
        }
        return lastRow && lastColumn;
    };
    EXPECT_TRUE(covered([](MEMIMG* v) { MemImgCircle(v, 38, 38, 6, 1, 1, 0, 0); }));
    EXPECT_TRUE(covered([](MEMIMG* v) { MemImgOval(v, 38, 38, 9, 4, 1, 1, 0, 0); }));
    EXPECT_TRUE(covered([](MEMIMG* v) { MemImgOval(v, 38, 38, 4, 9, 1, 1, 0, 0); }));
    EXPECT_TRUE(covered([](MEMIMG* v) {
        // A radius-0 outline at (39, 39), and a line down column 39 whose end at row 64 lies
        // beyond the area.
        MemImgCircle(v, 39, 39, 0, 1, 0, 0, 0);
        MemImgLine(v, 39, 0, 39, 64, 1);
    }));
    EXPECT_TRUE(covered([](MEMIMG* v) {
        const Win32::RECT r{30, 30, 90, 90};
        MemImgFillBox(v, &r, 1);
    }));
}

TEST_F(MemImgShapeTest, HugeOvalRadiiKeepTheirShape) {
    // A x A overflows 32 bits here; the oval around the area covers all of it once and its outline none of it.
    Canvas cv;
    SetState(2, 255, 0xFFFFFF, {0, 0, 64, 64});
    // The filled oval reaches far past every edge of the 64 x 64 area, and each pixel of the area
    // is processed once.
    MemImgOval(cv.View(), 32, 32, 60000, 50000, Pix32(0, 0, 1), 1, 0, 0);
    EXPECT_EQ(cv.Counts(0, 0).size(), 64u * 64u);
    for (const auto& [p, n] : cv.Counts(0, 0)) ASSERT_EQ(n, 1);
    // The outline of a 65535 x 65535 oval centred on the canvas lies wholly outside the area.
    EXPECT_TRUE(DrawOval(65535, 65535, 0).empty());
    // A filled oval 1 row high and 65535 wide must cover all of row 32 from column 0 to 63, each
    // pixel once.
    const PixelSet thin = DrawOval(65535, 1, 1);
    for (int x = -32; x < 32; ++x) EXPECT_EQ(thin.count({x, 0}), 1u) << x;
    for (const auto& [p, n] : thin) EXPECT_EQ(n, 1);
}

// A circle much larger than the draw area steps only through what can reach the area. Seen through small
// windows, every pixel (and how often it was processed) is what the whole circle drawn over the whole image
// gives there, outlines and fills, with the even-size shifts.
TEST_F(MemImgShapeTest, ACircleLargerThanTheAreaDrawsTheSamePixelsInIt) {
    // The circle around (230, 229) with radius 213 stays inside the 460-pixel image. The 20-pixel
    // windows are placed every 23 pixels, so they never overlap.
    constexpr int Size = 460, Window = 20, R = 213;
    Image img{Size, Size, 1, Direct};
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(Size) * Size);
    for (int fill = 0; fill < 2; ++fill) {
        for (int even = 0; even < 4; ++even) {
            const int ew = even & 1, eh = even >> 1;
            // First the whole circle is drawn with the whole image as the area, and each pixel's
            // count is saved.
            std::memset(img.parent.pixels, 0, img.Bytes());
            SetState(2, 255, 0xFFFFFF, {0, 0, Size, Size});
            MemImgCircle(&img.view, 230, 229, R, Pix32(0, 0, 1), fill, ew, eh);
            for (int y = 0; y < Size; ++y)
                for (int x = 0; x < Size; ++x) whole[static_cast<std::size_t>(y) * Size + x] = At(img.view, x, y);
            std::memset(img.parent.pixels, 0, img.Bytes());
            for (int wy = 0; wy + Window <= Size; wy += 23) {
                for (int wx = 0; wx + Window <= Size; wx += 23) {
                    SetState(2, 255, 0xFFFFFF, {wx, wy, wx + Window, wy + Window});
                    MemImgCircle(&img.view, 230, 229, R, Pix32(0, 0, 1), fill, ew, eh);
                    for (int y = wy; y < wy + Window; ++y) {
                        for (int x = wx; x < wx + Window; ++x) {
                            // Inside each window the result must equal the whole drawing, count
                            // for count, before the pixel is set back to 0.
                            ASSERT_EQ(At(img.view, x, y), whole[static_cast<std::size_t>(y) * Size + x])
                                << "fill " << fill << " ew " << ew << " eh " << eh << " at " << x << "," << y;
                            Put(img.view, x, y, 0);
                        }
                    }
                }
            }
        }
    }
}

TEST_F(MemImgShapeTest, ACircleOfRadiusNear2To31CoversTheAreaOnce) {
    // Its centre far below the area: the top of the circle crosses row 32, nearly flat.
    constexpr int R = 2000000000;
    Canvas filled;
    SetState(2, 255, 0xFFFFFF, {0, 0, 64, 64});
    MemImgCircle(filled.View(), 32, 32 + R, R, Pix32(0, 0, 1), 1, 0, 0);
    const PixelSet fills = filled.Counts(0, 0);
    EXPECT_EQ(fills.size(), 64u * 32u);
    for (const auto& [p, n] : fills) {
        ASSERT_GE(p.second, 32);
        ASSERT_EQ(n, 1);
    }
    Canvas outline;
    MemImgCircle(outline.View(), 32, 32 + R, R, Pix32(0, 0, 1), 0, 0, 0);
    const PixelSet line = outline.Counts(0, 0);
    // The outline is row 32 only, one pixel per column.
    EXPECT_EQ(line.size(), 64u);
    for (const auto& [p, n] : line) EXPECT_EQ(p.second, 32);
    // Its centre far to the left: the right edge crosses column 40, nearly upright.
    Canvas side;
    // The centre's x is 40 - R, so the rightmost edge falls on column 40, the only column drawn.
    MemImgCircle(side.View(), 40 - R, 32, R, Pix32(0, 0, 1), 0, 0, 0);
    const PixelSet column = side.Counts(0, 0);
    EXPECT_EQ(column.size(), 64u);
    for (const auto& [p, n] : column) EXPECT_EQ(p.first, 40);
}

// Ovals much larger than the draw area jump over the steps that cannot reach it. Seen through small windows,
// every pixel (and how often it was processed) is what the whole oval drawn over the whole image gives there:
// wide, tall, thin, nearly round and round ones, outlines and fills, with the even-size shifts.
TEST_F(MemImgShapeTest, AnOvalLargerThanTheAreaDrawsTheSamePixelsInIt) {
    constexpr int Size = 460, Window = 20;
    struct Shape {
        int rx, ry;
    };
    const Shape shapes[] = {{213, 150}, {150, 213}, {213, 41}, {37, 213}, {213, 3}, {2, 213},
                            {213, 212}, {211, 213}, {213, 213}, {213, 1}, {120, 90}};
    Image img{Size, Size, 1, Direct};
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(Size) * Size);
    for (const Shape& sh : shapes) {
        for (int fill = 0; fill < 2; ++fill) {
            for (int even = 0; even < 4; ++even) {
                const int ew = even & 1, eh = even >> 1;
                std::memset(img.parent.pixels, 0, img.Bytes());
                SetState(2, 255, 0xFFFFFF, {0, 0, Size, Size});
                MemImgOval(&img.view, 230, 229, sh.rx, sh.ry, Pix32(0, 0, 1), fill, ew, eh);
                for (int y = 0; y < Size; ++y)
                    for (int x = 0; x < Size; ++x) whole[static_cast<std::size_t>(y) * Size + x] = At(img.view, x, y);
                std::memset(img.parent.pixels, 0, img.Bytes());
                for (int wy = 0; wy + Window <= Size; wy += 23) {
                    for (int wx = 0; wx + Window <= Size; wx += 23) {
                        SetState(2, 255, 0xFFFFFF, {wx, wy, wx + Window, wy + Window});
                        MemImgOval(&img.view, 230, 229, sh.rx, sh.ry, Pix32(0, 0, 1), fill, ew, eh);
                        for (int y = wy; y < wy + Window; ++y) {
                            for (int x = wx; x < wx + Window; ++x) {
                                ASSERT_EQ(At(img.view, x, y), whole[static_cast<std::size_t>(y) * Size + x])
                                    << sh.rx << "x" << sh.ry << " fill " << fill << " ew " << ew << " eh " << eh
                                    << " at " << x << "," << y;
                                Put(img.view, x, y, 0);
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST_F(MemImgShapeTest, AnOvalWithRadiiNear2To31CoversTheAreaOnce) {
    constexpr int R = 2000000000;
    struct Case {
        int rx, ry;
    };
    // The cases are wide, tall, nearly round and one 7 rows high, each centred ry rows below row
    // 32.
    for (const Case& c : {Case{R, R / 2}, Case{R / 3, R}, Case{R, R - 1}, Case{R, 7}}) {
        // Its centre far below the area: the top crosses row 32, nearly flat (the thin one lies wholly in the
        // area's height, and its stepping reaches the top row only near the middle).
        Canvas filled;
        SetState(2, 255, 0xFFFFFF, {0, 0, 64, 64});
        MemImgOval(filled.View(), 32, 32 + c.ry, c.rx, c.ry, Pix32(0, 0, 1), 1, 0, 0);
        const PixelSet fills = filled.Counts(0, 0);
        // The 7-row oval is only checked for staying at or below row 32 and processing each pixel
        // once, since its top row is not fully covered.
        if (c.ry > 7) {
            EXPECT_EQ(fills.size(), 64u * 32u) << c.rx << "x" << c.ry;
        }
        for (const auto& [p, n] : fills) {
            ASSERT_GE(p.second, 32);
            ASSERT_EQ(n, 1);
        }
        Canvas outline;
        MemImgOval(outline.View(), 32, 32 + c.ry, c.rx, c.ry, Pix32(0, 0, 1), 0, 0, 0);
        const PixelSet line = outline.Counts(0, 0);
        if (c.ry > 7) {
            EXPECT_EQ(line.size(), 64u) << c.rx << "x" << c.ry;
            for (const auto& [p, n] : line) EXPECT_EQ(p.second, 32);
        }
        // Its centre far to the left: the right edge crosses column 40, nearly upright.
        Canvas side;
        // The centre lies rx columns left of 40, so the oval's right edge falls on column 40.
        MemImgOval(side.View(), 40 - c.rx, 32, c.rx, c.ry, Pix32(0, 0, 1), 0, 0, 0);
        const PixelSet column = side.Counts(0, 0);
        if (c.ry > 7) {
            EXPECT_EQ(column.size(), 64u) << c.rx << "x" << c.ry;
            for (const auto& [p, n] : column) EXPECT_EQ(p.first, 40);
        }
    }
}

TEST_F(MemImgShapeTest, FailedRowFlagsDrawNothingAndEveryCallFreesThem) {
    // A destination whose draw area is 40 million rows: only its first rows have pixels behind them, and no call
    // here may reach them.
    std::vector<std::uint32_t> pixels(64 * 64, 0);
    // The base claims 40 million rows of 4 bytes, but only the 4096 words of pixels stand behind
    // them.
    MemImgBase base{};
    base.pitch = 4;
    base.pixelType = MemImgType_X8R8G8B8;
    base.width = 1;
    base.height = 40000000;
    MEMIMG tall{};
    tall.width = 1;
    tall.height = 40000000;
    tall.pixels = reinterpret_cast<std::uint8_t*>(pixels.data());
    tall.base = &base;
    Canvas cv;
    SetState(0, 0, 0xFFFFFF, {0, 0, 1, 40000000});
    // Under a 1 MiB virtual allocation limit, neither the filled circle nor the filled oval may
    // change a pixel. The allocation count must be back at its starting value, and the limit is
    // set back to 0 before the count is checked.
    Win32::Stub_SetVirtualAllocLimit(1024 * 1024);
    const int count = Memory_GetAllocCount();
    MemImgCircle(&tall, 0, 10, 5, 0xFFFFFFFFu, 1, 0, 0);
    MemImgOval(&tall, 0, 10, 5, 3, 0xFFFFFFFFu, 1, 0, 0);
    Win32::Stub_SetVirtualAllocLimit(0);
    EXPECT_EQ(Memory_GetAllocCount(), count);
    for (const std::uint32_t v : pixels) ASSERT_EQ(v, 0u);

    // Every path of a filled call gives its buffer back: drawn, a mode that draws nothing, clipped away.
    for (const int mode : {0, 1, 7}) {
        SetState(mode, 0, 0xFFFFFF, {0, 0, 64, 64});
        MemImgCircle(cv.View(), 10, 10, 5, 1, 1, 0, 0);
        MemImgCircle(cv.View(), -100, 10, 5, 1, 1, 0, 0);
        MemImgOval(cv.View(), 10, 10, 5, 2, 1, 1, 0, 0);
        MemImgOval(cv.View(), 10, 10, 2, 5, 1, 1, 0, 0);
        EXPECT_EQ(Memory_GetAllocCount(), count) << mode;
    }
}

}  // namespace
