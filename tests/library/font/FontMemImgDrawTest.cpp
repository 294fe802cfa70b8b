// Glyphs of memory-image caches written into memory images: pixel rules per screen depth and font type, the mixed
// pixel of anti-aliased edge glyphs, clipping in both writing directions, and images of another pixel size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Library/Main/DoDadaDrawInternal.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/RoDizOdu.h"

namespace {

using namespace RaZod;

// Every test image is 24 by 24 pixels.
constexpr int ImageSize = 24;

// A memory image of the given bytes per pixel (4 at depth 16: R5G6B5 with its alpha byte), every byte = fill.
struct Image {
    MEMIMG m{};
    int bytes;
    Image(int bytesPerPixel, std::uint8_t fill) : bytes(bytesPerPixel) {
        int rc = -1;
        // At depth 16 a four-byte image is set up as R5G6B5 with an alpha byte; otherwise the byte
        // count picks X8R8G8B8, R5G6B5 or Value8.
        if (bytes == 4 && GetScreenColorDepth() == 16)
            rc = SetupMemImg(&m, ImageSize, ImageSize, -1, 0, MemImgType_R5G6B5, 0, 1, 0, nullptr);
        else
            rc = CreateMemImg(&m, ImageSize, ImageSize,
                              bytes == 4 ? MemImgType_X8R8G8B8 : bytes == 2 ? MemImgType_R5G6B5 : MemImgType_Value8);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(GetMemImgBytesPerPixel(m.base), bytes);
        // Rows are filled one by one because the pitch can be wider than the row's pixel bytes.
        for (int y = 0; y < ImageSize; ++y)
            std::memset(m.pixels + static_cast<std::ptrdiff_t>(y) * m.base->pitch, fill,
                        static_cast<std::size_t>(ImageSize * bytes));
    }
    ~Image() { ReleaseMemImg(&m); }
    // Copies the pixel's bytes into a zeroed 32-bit value, so one- and two-byte pixels compare
    // against small constants.
    std::uint32_t At(int x, int y) const {
        std::uint32_t v = 0;
        std::memcpy(&v, m.pixels + static_cast<std::ptrdiff_t>(y) * m.base->pitch + x * bytes,
                    static_cast<std::size_t>(bytes));
        return v;
    }
};

class FontMemImgDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ColorBitDepth is global and the tests change it, so it is saved here and restored in
        // TearDown.
        saved_ = GraphicsSys.ColorBitDepth;
        font_.reset(new FontHandleRecord{});
        // Height 10 is the H used for the vertical placement in the clipping test.
        font_->Metrics.Height = 10;
    }
    void TearDown() override { GraphicsSys.ColorBitDepth = saved_; }

    // A glyph of w x h source pixels (one byte each, or bits for type 0) at the top of the cache, drawn at (px, py).
    void Glyph(int type, int w, int h, const std::vector<std::uint8_t>& rows, int pitch) {
        font_->Type = type;
        pixels_ = rows;
        // pixels_ owns the source bytes, and MemPixels points into it, so the vector must outlive
        // every Draw.
        font_->MemPixels = pixels_.data();
        font_->MemPitch = pitch;
        entry_ = GlyphCacheEntry{};
        entry_.Width = static_cast<std::uint16_t>(w);
        entry_.Height = static_cast<std::uint16_t>(h);
        draw_ = FontGlyphDraw{};
        draw_.Font = font_.get();
        draw_.Entry = &entry_;
        draw_.IntCoords = 1;
        draw_.X0 = 0;
        draw_.Y0 = 0;
        // The source rectangle defaults to the whole glyph; tests narrow it afterwards.
        draw_.X1 = w;
        draw_.Y1 = h;
        // The colours are copied now, so body_ and edge_ must be set before calling Glyph.
        draw_.BodyColor = body_;
        draw_.EdgeColor = edge_;
    }
    void Draw(Image& image, int left = 0, int top = 0, int right = ImageSize, int bottom = ImageSize) {
        // The clip is left, top, right, bottom in image pixels and defaults to the whole image.
        const int clip[4] = {left, top, right, bottom};
        Font_DrawGlyphToMemImg(&image.m, clip, draw_);
    }

    int saved_ = 0;
    std::unique_ptr<FontHandleRecord> font_;
    std::vector<std::uint8_t> pixels_;
    GlyphCacheEntry entry_{};
    FontGlyphDraw draw_{};
    std::uint32_t body_ = 0, edge_ = 0;
};

TEST_F(FontMemImgDrawTest, OneBitGlyphsReadTheMostSignificantBitFirst) {
    for (int depth : {32, 16, 8}) {
        SCOPED_TRACE(depth);
        GraphicsSys.ColorBitDepth = depth;
        body_ = depth == 32 ? 0x00123456u : depth == 16 ? 0x1234u : 0x3456u;
        // source columns 5 .. 10: bits 2, 1, 0 of byte 0, then 7, 6, 5 of byte 1; pattern 1 0 1 1 0 1
        Glyph(RU_ZEZEVODA_NORMAL, 11, 2, {0x05, 0xA0, 0, 0, 0xFF, 0xFF, 0, 0}, 4);
        draw_.X0 = 5;
        draw_.Y0 = 0;
        // Y1 = 1 keeps the 0xFF second row out of the source rectangle.
        draw_.Y1 = 1;
        draw_.Px = 2;
        draw_.Py = 1;
        entry_.Width = 6;
        entry_.Height = 1;
        draw_.X1 = 11;
        Image image(depth / 8, 0);
        Draw(image);
        // Depth 8 writes only the low byte of the body colour, 0x56.
        const std::uint32_t c = depth == 8 ? 0x56u : body_;
        const int pattern[6] = {1, 0, 1, 1, 0, 1};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(image.At(2 + k, 1), pattern[k] ? c : 0u) << k;
        // Column 8 lies past the six source columns, so it stays 0.
        EXPECT_EQ(image.At(8, 1), 0u);
        EXPECT_EQ(image.At(2, 2), 0u);  // the second source row is outside the source rectangle
    }
    // a long row: every bit position of a 16-bit read
    GraphicsSys.ColorBitDepth = 32;
    body_ = 0x00FFFFFF;
    std::vector<std::uint8_t> row = {0xB5, 0x3C, 0xE1, 0x7A};
    Glyph(RU_ZEZEVODA_NORMAL, 32, 1, row, 4);
    // Starts 0 to 8 with 20 columns put the first bit at every offset within a byte and span three
    // bytes; the expected bit is read most significant first.
    for (int start = 0; start < 9; ++start) {
        Image image(4, 0);
        draw_.X0 = start;
        draw_.X1 = start + 20;
        entry_.Width = 20;
        Draw(image);
        for (int x = start; x < start + 20; ++x) {
            const bool set = (row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
            EXPECT_EQ(image.At(x - start, 0), set ? 0x00FFFFFFu : 0u) << start << " " << x;
        }
    }
}

TEST_F(FontMemImgDrawTest, PixelRulesPerDepthAndType) {
    struct Case {
        int depth, type;
        std::uint8_t value;
        std::uint32_t expected;  // 0xDEADBEEF: unchanged
    };
    constexpr std::uint32_t Same = 0xDEADBEEF;
    const Case cases[] = {
        {32, RU_ZEZEVODA_EDGE, 1, 0x00102030}, {32, RU_ZEZEVODA_EDGE, 2, 0x00405060},
        {32, RU_ZEZEVODA_EDGE, 255, 0x00405060}, {32, RU_ZEZEVODA_EDGE, 0, Same},
        {16, RU_ZEZEVODA_EDGE, 1, 0x2030}, {16, RU_ZEZEVODA_EDGE, 7, 0x5060},
        {8, RU_ZEZEVODA_EDGE, 1, 0x30}, {8, RU_ZEZEVODA_EDGE, 9, 0x60},
        {32, RU_ZEZEVODA_ANTIALIASING, 15, 0xF0102030}, {32, RU_ZEZEVODA_ANTIALIASING_8X8, 1, 0x10102030},
        {32, RU_ZEZEVODA_ANTIALIASING, 0, Same},
        {16, RU_ZEZEVODA_ANTIALIASING, 15, 0x00F02030}, {16, RU_ZEZEVODA_ANTIALIASING_16X16, 3, 0x00302030},
        {32, RU_ZEZEVODA_ANTIALIASING_EDGE, 0xFF, 0xFF102030},  // b = 15 wins even with e = 15
        {32, RU_ZEZEVODA_ANTIALIASING_EDGE, 0xF0, 0xF0405060},  // b = 0, e = 15: alpha 240 in the edge colour
        {32, RU_ZEZEVODA_ANTIALIASING_EDGE_4X4, 0x30, 0x30405060},
        {32, RU_ZEZEVODA_ANTIALIASING_EDGE, 0x00, Same},
        {16, RU_ZEZEVODA_ANTIALIASING_EDGE, 0x0F, 0x00FF2030},
        {16, RU_ZEZEVODA_ANTIALIASING_EDGE, 0xF0, 0x00F05060},
        {8, RU_ZEZEVODA_ANTIALIASING, 15, Same},  // no anti-aliased glyph at depth 8
        {8, RU_ZEZEVODA_ANTIALIASING_EDGE, 0xFF, Same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.depth << " type " << c.type << " value " << int(c.value));
        GraphicsSys.ColorBitDepth = c.depth;
        const bool aa = (c.type & FontTypeAntialiasBit) != 0;
        // Depths 16 and 8 share 0x2030, and depth 8 keeps only 0x30 of it, or 0x60 of the edge
        // colour.
        body_ = c.depth == 32 ? 0x00102030 : c.depth == 16 ? 0x2030 : 0x2030;
        edge_ = c.depth == 32 ? 0x00405060 : 0x5060;
        Glyph(c.type, 1, 1, {c.value, 0, 0, 0}, 4);
        draw_.Px = 3;
        draw_.Py = 4;
        // At depth 16 anti-aliased glyphs go into four-byte images and the others into two-byte
        // ones.
        const int bytes = c.depth == 32 ? 4 : c.depth == 16 ? (aa ? 4 : 2) : 1;
        Image image(bytes, 0xAA);
        const std::uint32_t untouched = image.At(3, 4);
        Draw(image);
        EXPECT_EQ(image.At(3, 4), c.expected == Same ? untouched : c.expected);
        // The untouched neighbour shows that a single source pixel writes a single image pixel.
        EXPECT_EQ(image.At(4, 4), untouched);
    }
    // depth 8 writes nothing anti-aliased into a four-byte image either
    GraphicsSys.ColorBitDepth = 8;
    Glyph(RU_ZEZEVODA_ANTIALIASING, 1, 1, {15, 0, 0, 0}, 4);
    // Depth 8 leaves even a four-byte image untouched by an anti-aliased glyph.
    Image wide(4, 0xAA);
    Draw(wide);
    EXPECT_EQ(wide.At(0, 0), 0xAAAAAAAAu);
}

TEST_F(FontMemImgDrawTest, MixedPixelOfAntiAliasedEdgeGlyphs) {
    for (int depth : {32, 16}) {
        SCOPED_TRACE(depth);
        GraphicsSys.ColorBitDepth = depth;
        // Channel widths and shifts of X8R8G8B8 at depth 32 and R5G6B5 at depth 16.
        const int bits[3] = {depth == 32 ? 8 : 5, depth == 32 ? 8 : 6, depth == 32 ? 8 : 5};
        const int shifts[3] = {depth == 32 ? 16 : 11, depth == 32 ? 8 : 5, 0};
        const int cc[3] = {depth == 32 ? 240 : 30, depth == 32 ? 128 : 50, 3};
        // Blue is lower in the body than in the edge colour, so its negative difference tests that
        // the floor rounds down.
        const int ec[3] = {depth == 32 ? 16 : 2, depth == 32 ? 48 : 10, depth == 32 ? 200 : 29};
        body_ = edge_ = 0;
        for (int k = 0; k < 3; ++k) {
            body_ |= static_cast<std::uint32_t>(cc[k]) << shifts[k];
            edge_ |= static_cast<std::uint32_t>(ec[k]) << shifts[k];
        }
        std::vector<std::uint8_t> src;
        for (int e = 0; e < 16; ++e)
            for (int b = 1; b <= 14; ++b) src.push_back(static_cast<std::uint8_t>(e << 4 | b));
        Glyph(RU_ZEZEVODA_ANTIALIASING_EDGE, 14, 16, src, 14);
        Image image(4, 0xCD);
        Draw(image);
        for (int e = 0; e < 16; ++e)
            for (int b = 1; b <= 14; ++b) {
                // The mix: a = 16 b + (15 - b) e, and the channel moves from edge to body by t /
                // 256 with t = 4096 b / a. For b = 1, e = 15: a = 226, t = 18, and red at depth 32
                // is 16 + floor(224 * 18 / 256) = 31.
                const int a = 16 * b + (15 - b) * e;
                const int t = 4096 * b / a;
                std::uint32_t rgb = 0;
                for (int k = 0; k < 3; ++k) {
                    const int v = ec[k] + static_cast<int>(std::floor((cc[k] - ec[k]) * t / 256.0));
                    rgb |= static_cast<std::uint32_t>(v & ((1 << bits[k]) - 1)) << shifts[k];
                }
                const std::uint32_t expected = depth == 32 ? static_cast<std::uint32_t>(a) << 24 | rgb
                                                           : 0xCD000000u | static_cast<std::uint32_t>(a) << 16 | rgb;
                EXPECT_EQ(image.At(b - 1, e), expected) << "b " << b << " e " << e;
            }
    }
}

TEST_F(FontMemImgDrawTest, ClippingTrimsTheSource) {
    GraphicsSys.ColorBitDepth = 32;
    body_ = 0;
    // horizontal: 8 x 2, value = column + 1; half of it left of the clip
    std::vector<std::uint8_t> src;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) src.push_back(static_cast<std::uint8_t>(x + 1));
    // With body 0, source value v becomes v << 28, alpha 16 v; the clip's left edge 6 drops the
    // image pixels from x = 2 to x = 5.
    Glyph(RU_ZEZEVODA_ANTIALIASING, 8, 2, src, 8);
    draw_.Px = 2;
    draw_.Py = 5;
    {
        Image image(4, 0);
        Draw(image, 6, 0, ImageSize, ImageSize);
        for (int x = 2; x < 10; ++x)
            for (int y = 5; y < 7; ++y)
                EXPECT_EQ(image.At(x, y), x < 6 ? 0u : static_cast<std::uint32_t>(x - 2 + 1) << 28) << x;
    }
    // vertical: 3 columns x 4 rows, value = 3 y + x + 1, turned a quarter turn clockwise
    src.clear();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) src.push_back(static_cast<std::uint8_t>(3 * y + x + 1));
    struct Case {
        int cutRight, cutLeft;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cutRight << " " << c.cutLeft);
        Glyph(RU_ZEZEVODA_ANTIALIASING, 3, 4, src, 3);
        draw_.Vertical = 1;
        draw_.Px = 4;
        draw_.Py = 2;
        entry_.OffsetX = 1;  // along the column
        entry_.OffsetY = 2;  // across it
        draw_.Advance = 5.7;
        draw_.LineOffset = 3.2;
        // Expected placement: right = 4 + 10 - 2 - 3 = 9, left = 5 for four source rows, top = 5 +
        // 1 + 2 = 8.
        const int right = 4 + 10 - 2 - 3, left = right - 4, top = 5 + 1 + 2;  // H = 10
        Image image(4, 0);
        Draw(image, left + c.cutLeft, 0, right - c.cutRight, ImageSize);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x) {
                // A quarter turn clockwise sends source row y to column right - 1 - y and source
                // column x to row top + x.
                const int dx = right - 1 - y, dy = top + x;
                const bool kept = y >= c.cutRight && y < 4 - c.cutLeft;  // right cut: top rows; left: bottom rows
                EXPECT_EQ(image.At(dx, dy), kept ? static_cast<std::uint32_t>(3 * y + x + 1) << 28 : 0u)
                    << x << " " << y;
            }
        int drawn = 0;
        for (int y = 0; y < ImageSize; ++y)
            for (int x = 0; x < ImageSize; ++x) drawn += image.At(x, y) != 0;
        // Counting every non-zero pixel shows nothing is drawn outside the kept rows.
        EXPECT_EQ(drawn, 3 * (4 - c.cutRight - c.cutLeft));
    }
}

TEST_F(FontMemImgDrawTest, ImagesOfAnotherPixelSizeAreLeftAlone) {
    struct Case {
        int depth, type, bytes;
    } cases[] = {
        {32, RU_ZEZEVODA_NORMAL, 2}, {32, RU_ZEZEVODA_ANTIALIASING, 1}, {16, RU_ZEZEVODA_NORMAL, 4},
        {16, RU_ZEZEVODA_ANTIALIASING, 2}, {8, RU_ZEZEVODA_EDGE, 2}, {24, RU_ZEZEVODA_EDGE, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.depth << " " << c.type << " " << c.bytes);
        GraphicsSys.ColorBitDepth = c.depth;
        body_ = 0xFFFFFFFF;
        std::vector<std::uint8_t> src(static_cast<std::size_t>(ImageSize * ImageSize), 0xFF);
        Glyph(c.type, ImageSize, ImageSize, src, ImageSize);
        Image image(c.bytes, 0x11);
        const std::uint32_t before = image.At(0, 0);
        Draw(image);
        for (int y = 0; y < ImageSize; ++y)
            for (int x = 0; x < ImageSize; ++x) ASSERT_EQ(image.At(x, y), before);
    }
    // positions far outside int draw nothing
    GraphicsSys.ColorBitDepth = 32;
    for (int vertical : {0, 1})
        for (double advance : {1e12, -1e12}) {
            std::vector<std::uint8_t> one(4, 1);
            Glyph(RU_ZEZEVODA_EDGE, 2, 2, one, 2);
            draw_.Vertical = vertical;
            draw_.Advance = advance;
            draw_.LineOffset = advance;
            // Positions at the ends of int, advances of 1e12 and a clip covering all of int must
            // not wrap round onto the image.
            draw_.Px = draw_.Py = advance > 0 ? 0x7FFFFFFF : -0x7FFFFFFF - 1;
            Image image(4, 0);
            Draw(image, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1, 0x7FFFFFFF, 0x7FFFFFFF);
            for (int y = 0; y < ImageSize; ++y)
                for (int x = 0; x < ImageSize; ++x) ASSERT_EQ(image.At(x, y), 0u);
        }
    // a clip rectangle larger than the image stops at the image's edges
    GraphicsSys.ColorBitDepth = 32;
    std::vector<std::uint8_t> src(16 * 16, 1);
    Glyph(RU_ZEZEVODA_EDGE, 16, 16, src, 16);
    // The glyph covers columns 16 to 31 and rows -8 to 7, so only columns 16 to 23 of rows 0 to 7
    // land in the image.
    draw_.Px = ImageSize - 8;
    draw_.Py = -8;
    Image image(4, 0);
    Draw(image, -100, -100, 1000, 1000);
    // body_ still holds 0xFFFFFFFF from the first loop, and edge value 1 writes the body colour.
    EXPECT_EQ(image.At(ImageSize - 1, 0), body_);
    EXPECT_EQ(image.At(ImageSize - 9, 0), 0u);
}

}  // namespace
