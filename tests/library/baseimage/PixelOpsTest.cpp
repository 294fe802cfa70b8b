// Tests of the in-place operations: DXT decoding, premultiplying, flips, pixel access, fills, circles and half-size copies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/VeVovori.h"
#include "tests/library/baseimage/BaseImageTestSupport.h"

using namespace RaZod;
using BaseImageTestSupport::Layout;

namespace {

// Fixture that calls BaseImage_Initialize before each test of this group.
class PixelOps : public ::testing::Test {
protected:
    void SetUp() override { BaseImage_Initialize(); }
};

// A compressed image over a copy of the given blocks (owned by the tracked allocator).
BASEIMAGE Compressed(int compression, int w, int h, const std::vector<std::uint8_t>& data, int mips = 0, int cube = 0) {
    // Value-initialized, so every field not set below, the pitch among them, starts at zero.
    BASEIMAGE img{};
    SetPixelFormatARGB8(&img.format);
    img.format.compression = static_cast<std::uint8_t>(compression);
    // Code 1 gets 4 bits per pixel and every other code 8, which fits the block sizes used below:
    // 8 bytes for a DXT1 4x4 block, 16 for the other codes.
    img.format.bitsPerPixel = compression == 1 ? 4 : 8;
    img.width = w;
    img.height = h;
    img.mipCount = mips;
    img.cubeFlag = cube;
    // The pixels come from DXALLOC, the allocator whose blocks DXFREE frees later in this file, so
    // the library may release or replace them.
    img.pixels = DXALLOC(data.size());
    std::memcpy(img.pixels, data.data(), data.size());
    return img;
}

// Reads the 4-byte pixel at (x, y) through the image's pitch, so it only makes sense once the
// image holds 4-byte pixels. For example, x 3, y 2 and pitch 16 read offset 2 * 16 + 3 * 4 = 44.
// The memcpy avoids an unaligned, type-punned load.
std::uint32_t At(const BASEIMAGE& img, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(img.pixels) + y * img.pitch + x * 4, 4);
    return v;
}

TEST_F(PixelOps, Dxt1BothModes) {
    // Pixels 0..3 take indexes 0..3.
    BASEIMAGE img = Compressed(1, 4, 4, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0});
    ASSERT_EQ(DecodeCompressedBaseImage(&img, 1), 0);
    EXPECT_EQ(At(img, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(At(img, 1, 0), 0xFF0000FFu);
    EXPECT_EQ(At(img, 2, 0), 0xFFAA0055u);
    EXPECT_EQ(At(img, 3, 0), 0xFF5500AAu);
    // Row 1's index byte is 0, so pixel (0, 1) repeats index 0.
    EXPECT_EQ(At(img, 0, 1), 0xFFFF0000u);
    ReleaseBaseImage(&img);

    // With the endpoints swapped, index 2 becomes their plain average, (255 + 0) / 2 = 127 in the
    // red and blue channels, and index 3 gets alpha 0.
    img = Compressed(1, 4, 4, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0});
    ASSERT_EQ(DecodeCompressedBaseImage(&img, 1), 0);
    EXPECT_EQ(At(img, 2, 0), 0xFF7F007Fu);
    EXPECT_EQ(At(img, 3, 0), 0x007F007Fu);  // transparent grey, not black
    ReleaseBaseImage(&img);
}

// When a0 > a1, DXT5 alpha interpolates six values between the endpoints in sevenths. Otherwise it
// interpolates four in fifths and adds 0 and 255 at indexes 6 and 7. Results truncate: 6 * 255 / 7
// = 218.6 gives 218, and 255 / 5 = 51.
TEST_F(PixelOps, Dxt5AlphaTables) {
    struct Case {
        std::uint8_t a0, a1;
        int table[8];
    };
    const Case cases[] = {{255, 0, {255, 0, 218, 182, 145, 109, 72, 36}}, {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}}};
    for (const Case& c : cases) {
        // Pixel i takes alpha index i mod 8.
        std::uint64_t bits = 0;
        // Packs a 3-bit index for each of the 16 pixels into 48 bits, pixel 0 lowest. Pixel 9, for
        // instance, gets index 1 at bits 27 to 29. The six low bytes then follow a0 and a1 in
        // little-endian order.
        for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint64_t>(i & 7) << (3 * i);
        std::vector<std::uint8_t> block = {c.a0, c.a1};
        for (int i = 0; i < 6; ++i) block.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        // In the colour half, both endpoints are 0xFFFF and every index is 0, so all pixels are
        // white and only alpha varies.
        block.insert(block.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
        BASEIMAGE img = Compressed(5, 4, 4, block);
        ASSERT_EQ(DecodeCompressedBaseImage(&img, 1), 0);
        // Pixels 8 to 15 repeat indexes 0 to 7, so checking pixel i at (i % 4, i / 4) for the
        // first eight covers the whole table.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(At(img, i % 4, i / 4) >> 24, static_cast<std::uint32_t>(c.table[i])) << i;
        EXPECT_EQ(At(img, 0, 0) & 0xFFFFFF, 0xFFFFFFu);
        ReleaseBaseImage(&img);
    }
}

TEST_F(PixelOps, PremultipliedBlocksAreUndoneAndCapped) {
    // DXT4: colour 2 of (131 red, 123 red) is 128; alpha 200 -> red 163.
    BASEIMAGE img = Compressed(4, 4, 4, {200, 0, 0x08, 0, 0, 0, 0, 0, 0x00, 0x80, 0x00, 0x78, 0x02, 0, 0, 0});
    ASSERT_EQ(DecodeCompressedBaseImage(&img, 1), 0);
    EXPECT_EQ(At(img, 0, 0), 0xC8A30000u);
    EXPECT_EQ(At(img, 1, 0), 0x00000000u);  // alpha 0 (index 1 is a1 = 0)
    ReleaseBaseImage(&img);

    // DXT2: red 131 with alpha 12 x 17 = 204 -> 163; alpha 0 -> all zero; red 255 over alpha 17 caps at 255.
    img = Compressed(2, 4, 4, {0x0C, 0x10, 0, 0, 0, 0, 0, 0, 0x00, 0x80, 0x00, 0x80, 0, 0, 0, 0});
    ASSERT_EQ(DecodeCompressedBaseImage(&img, 1), 0);
    EXPECT_EQ(At(img, 0, 0), 0xCCA30000u);
    EXPECT_EQ(At(img, 1, 0), 0x00000000u);
    EXPECT_EQ(At(img, 2, 0), 0x00000000u);
    ReleaseBaseImage(&img);

    // The 4-bit alpha 1 expands to 17 (0x11). White divided by 17 / 255 would be 3825, so every
    // channel is capped at 0xFF.
    img = Compressed(2, 4, 4, {0x01, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    ASSERT_EQ(DecodeCompressedBaseImage(&img, 1), 0);
    EXPECT_EQ(At(img, 0, 0), 0x11FFFFFFu);
    ReleaseBaseImage(&img);

    // All alpha index bits are 0, so pixel (0, 0) takes a0 = 17 and hits the same cap through the
    // interpolated-alpha path.
    img = Compressed(4, 4, 4, {17, 17, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    ASSERT_EQ(DecodeCompressedBaseImage(&img, 1), 0);
    EXPECT_EQ(At(img, 0, 0), 0x11FFFFFFu);
    ReleaseBaseImage(&img);
}

TEST_F(PixelOps, DecodedShapeFacesAndRefusals) {
    // 16 bytes cover the 5x3 image as two DXT1 blocks across and one down.
    BASEIMAGE img = Compressed(1, 5, 3, std::vector<std::uint8_t>(16, 0), 1);
    ASSERT_EQ(DecodeCompressedBaseImage(&img, 1), 0);
    // Width 5 yields a 32-byte pitch, room for 8 four-byte pixels, which is two whole blocks.
    // Width and height keep their values.
    EXPECT_EQ(img.pitch, 32);
    EXPECT_EQ(img.width, 5);
    EXPECT_EQ(img.height, 3);
    EXPECT_EQ(img.mipCount, 1);
    // Compression is cleared, so later calls see an uncompressed image.
    EXPECT_EQ(img.format.compression, 0);
    EXPECT_EQ(img.format.alphaMask, 0xFF000000u);
    ReleaseBaseImage(&img);

    // A 4x4 cube with two levels: each face is 8 + 8 bytes; level 0 of face k has red 8k in 5 bits.
    std::vector<std::uint8_t> cube;
    for (int k = 0; k < 6; ++k) {
        const int c = (k * 5) << 11;
        const std::vector<std::uint8_t> face = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), 0, 0, 0, 0, 0, 0,
                                                0xFF, 0xFF, 0, 0, 0x55, 0x55, 0x55, 0x55};
        cube.insert(cube.end(), face.begin(), face.end());
    }
    img = Compressed(1, 4, 4, cube, 2, 6);
    ASSERT_EQ(DecodeCompressedBaseImage(&img, 1), 0);
    for (int k = 0; k < 6; ++k) {
        // The faces are read one below another, face k at rows 4k to 4k + 3. Every colour index is
        // 0, so the pixel is colour0. With k = 5, red is 25 * 255 / 31 = 205.6, truncated to 205.
        const std::uint32_t px = At(img, 3, 3 + 4 * k);
        EXPECT_EQ((px >> 16) & 0xFF, static_cast<std::uint32_t>(k * 5 * 255 / 31)) << k;
        EXPECT_EQ(px >> 24, 255u);
    }
    ReleaseBaseImage(&img);

    img = Compressed(6, 4, 4, std::vector<std::uint8_t>(16, 0));
    // Code 6 is refused. The image is left compressed, so a later pixel read fails as well, even
    // with null g, b and a pointers.
    EXPECT_EQ(DecodeCompressedBaseImage(&img, 1), -1);
    EXPECT_EQ(img.format.compression, 6);
    int r;
    EXPECT_EQ(ReadBaseImagePixelRGBA(&img, 0, 0, &r, nullptr, nullptr, nullptr), -1);
    ReleaseBaseImage(&img);

    // Without the release flag the old data stays the caller's.
    img = Compressed(1, 4, 4, std::vector<std::uint8_t>(8, 0));
    void* old = img.pixels;
    // With flag 0 the decoder allocates new pixels and does not free the old block, which the test
    // frees itself with DXFREE.
    ASSERT_EQ(DecodeCompressedBaseImage(&img, 0), 0);
    EXPECT_NE(img.pixels, old);
    DXFREE(old);
    ReleaseBaseImage(&img);
}

TEST_F(PixelOps, Premultiply) {
    BASEIMAGE img{};
    ASSERT_EQ(AllocBaseImageXRGB8(1, 1, &img), 0);
    *static_cast<std::uint32_t*>(img.pixels) = 0x80FFC864;
    // XRGB has no alpha channel, so the pixel is left as written.
    EXPECT_EQ(PremultiplyBaseImageAlpha(&img), 0);
    EXPECT_EQ(*static_cast<std::uint32_t*>(img.pixels), 0x80FFC864u);
    ReleaseBaseImage(&img);

    ASSERT_EQ(AllocBaseImageARGB8(1, 1, &img), 0);
    *static_cast<std::uint32_t*>(img.pixels) = 0x80FFC864;
    EXPECT_EQ(PremultiplyBaseImageAlpha(&img), 0);
    // Each colour channel is multiplied by alpha / 255 and truncated. Red 0xFF * 128 / 255 = 128,
    // green 200 * 128 / 255 = 100.4 gives 0x64, and blue 100 * 128 / 255 = 50.2 gives 0x32.
    EXPECT_EQ(*static_cast<std::uint32_t*>(img.pixels), 0x80806432u);
    ReleaseBaseImage(&img);

    // Another layout with alpha becomes A8R8G8B8 first.
    const PixelFormat a4 = Layout("A4R4G4B4");
    ASSERT_EQ(AllocBaseImageWithFormat(1, 1, &a4, &img), 0);
    *static_cast<std::uint16_t*>(img.pixels) = 0x8F00;
    EXPECT_EQ(PremultiplyBaseImageAlpha(&img), 0);
    EXPECT_EQ(img.format.bytesPerPixel, 4);
    // The 4-bit alpha 8 widens to 0x88 and the red 0xF to 0xFF. Premultiplying then gives red 255
    // * 136 / 255 = 0x88.
    EXPECT_EQ(*static_cast<std::uint32_t*>(img.pixels), 0x88880000u);
    ReleaseBaseImage(&img);
}

TEST_F(PixelOps, FlipAndMirror) {
    BASEIMAGE img{};
    ASSERT_EQ(AllocBaseImageRGB8(3, 3, &img), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) WriteBaseImagePixelRGBA(&img, x, y, x * 10 + y, 0, 0, 255);
    // A vertical flip followed by a horizontal mirror turns the image half a turn. Pixel (x, y)
    // then holds red (2 - x) * 10 + (2 - y), for example 22 at (0, 0) and 2 at (2, 0).
    EXPECT_EQ(FlipBaseImageY(&img), 0);
    EXPECT_EQ(MirrorBaseImageX(&img), 0);
    int r = -1;
    ReadBaseImagePixelRGBA(&img, 0, 0, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 22);
    ReadBaseImagePixelRGBA(&img, 1, 1, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 11);
    ReadBaseImagePixelRGBA(&img, 2, 0, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 2);
    ReleaseBaseImage(&img);

    BASEIMAGE dxt = Compressed(1, 4, 4, std::vector<std::uint8_t>(8, 0));
    // Flip and mirror do not decode compressed images; they refuse them, and they also refuse an
    // image with no pixels.
    EXPECT_EQ(FlipBaseImageY(&dxt), -1);
    EXPECT_EQ(MirrorBaseImageX(&dxt), -1);
    ReleaseBaseImage(&dxt);
    BASEIMAGE empty{};
    EXPECT_EQ(MirrorBaseImageX(&empty), -1);
}

TEST_F(PixelOps, PixelReadAndWrite) {
    BASEIMAGE img{};
    PixelFormat x1555 = Layout("X1R5G5B5");
    ASSERT_EQ(AllocBaseImageWithFormat(2, 2, &x1555, &img), 0);
    EXPECT_EQ(WriteBaseImagePixelRGBA(&img, 1, 1, 255, 0, 0, 255), 0);
    // Red 31 shifted to bits 10 to 14 is 0x7C00, and the unused top bit is written as 1, giving
    // 0xFC00. pitch / 2 + 1 indexes row 1, column 1 in 16-bit units.
    EXPECT_EQ(static_cast<std::uint16_t*>(img.pixels)[img.pitch / 2 + 1], 0xFC00);
    int r, g, b, a;
    // Coordinates are checked against both edges. x = -1, y = height and x = width are all
    // rejected.
    EXPECT_EQ(ReadBaseImagePixelRGBA(&img, -1, 0, &r, &g, &b, &a), -1);
    EXPECT_EQ(ReadBaseImagePixelRGBA(&img, 0, 2, &r, &g, &b, &a), -1);
    EXPECT_EQ(WriteBaseImagePixelRGBA(&img, 2, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(ReadBaseImagePixelRGBA(&img, 1, 1, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    ReleaseBaseImage(&img);

    ASSERT_EQ(AllocBaseImageARGBF32(1, 1, &img), 0);
    const float half[4] = {0.5f, 2.0f, -0.5f, 1.0f};
    std::memcpy(img.pixels, half, 16);
    EXPECT_EQ(ReadBaseImagePixelRGBA(&img, 0, 0, &r, &g, &b, &a), 0);
    // Float channels are scaled by 255 and truncated toward zero: 0.5 gives 127, -0.5 gives -127,
    // and 2.0 gives 510 with no clamp. Writing reverses this, so 51 / 255 = 0.2.
    EXPECT_EQ(r, 127);
    EXPECT_EQ(g, 510);  // not clamped
    EXPECT_EQ(b, -127);
    EXPECT_EQ(WriteBaseImagePixelRGBA(&img, 0, 0, 51, 0, 0, 255), 0);
    EXPECT_FLOAT_EQ(static_cast<float*>(img.pixels)[0], 0.2f);
    ReleaseBaseImage(&img);

    PixelFormat h4;
    SetupPixelFormat(&h4, 0, 0, 0, 0, 0, 4, 16, 1);
    ASSERT_EQ(AllocBaseImageWithFormat(1, 1, &h4, &img), 0);
    EXPECT_EQ(WriteBaseImagePixelRGBA(&img, 0, 0, 255, 0, 0, 255), 0);
    // 0x3C00 is 1.0 in IEEE half precision, so red 255 is stored as full intensity and reads back
    // as 255.
    EXPECT_EQ(static_cast<std::uint16_t*>(img.pixels)[0], 0x3C00);
    EXPECT_EQ(ReadBaseImagePixelRGBA(&img, 0, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    ReleaseBaseImage(&img);

    ASSERT_EQ(AllocBaseImagePal8(1, 1, &img, 1), 0);
    static_cast<std::uint8_t*>(img.pixels)[0] = 7;
    EXPECT_EQ(ReadBaseImagePixelRGBA(&img, 0, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(a, 255);
    ReleaseBaseImage(&img);

    // A compressed image is decoded by the first pixel access and stays decoded.
    BASEIMAGE dxt = Compressed(1, 4, 4, {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
    // Both endpoints are the same red, so every pixel reads red 255, and the read leaves the image
    // decoded.
    EXPECT_EQ(ReadBaseImagePixelRGBA(&dxt, 3, 3, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(dxt.format.compression, 0);
    ReleaseBaseImage(&dxt);
}

TEST_F(PixelOps, Fills) {
    BASEIMAGE img{};
    ASSERT_EQ(AllocBaseImagePal8(3, 2, &img, 0), 0);
    // On a palette image, the first value is written as the index. FindMaxUsedPaletteIndex then
    // reports 7, and the last pixel of row 1 holds it.
    EXPECT_EQ(FillBaseImage(&img, 7, 200, 200, 0), 0);
    EXPECT_EQ(FindMaxUsedPaletteIndex(&img), 7);
    EXPECT_EQ(static_cast<std::uint8_t*>(img.pixels)[img.pitch + 2], 7);
    ReleaseBaseImage(&img);

    ASSERT_EQ(AllocBaseImageARGB8(4, 3, &img), 0);
    FillBaseImage(&img, 0, 0, 0, 0);
    // The rectangle is clipped to the image. Going by the cells checked, only columns 0 and 1 of
    // rows 1 and 2 change, while row 0 and column 2 keep their zero.
    EXPECT_EQ(FillBaseImageRect(&img, -1, 1, 3, 5, 255, 0, 0, 255), 0);
    EXPECT_EQ(At(img, 0, 0), 0u);
    EXPECT_EQ(At(img, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(At(img, 1, 2), 0xFFFF0000u);
    EXPECT_EQ(At(img, 2, 1), 0u);
    // A zero-sized rectangle, or one starting at x = width, lies wholly outside and returns -1.
    EXPECT_EQ(FillBaseImageRect(&img, 0, 0, 0, 2, 1, 1, 1, 1), -1);
    EXPECT_EQ(FillBaseImageRect(&img, 4, 0, 2, 2, 1, 1, 1, 1), -1);
    ReleaseBaseImage(&img);
}

TEST_F(PixelOps, Circles) {
    BASEIMAGE img{};
    ASSERT_EQ(AllocBaseImageARGB8(9, 9, &img), 0);
    auto count = [&](std::uint32_t v) {
        int n = 0;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) n += At(img, x, y) == v;
        return n;
    };
    for (int fill = 0; fill < 2; ++fill) {
        FillBaseImage(&img, 0, 0, 0, 0);
        // Radius 0 draws just the centre pixel, both as an outline and filled.
        EXPECT_EQ(DrawCircleOnBaseImage(&img, 4, 4, 0, 255, 255, 255, 255, fill), 0);
        EXPECT_EQ(count(0xFFFFFFFF), 1);
        EXPECT_EQ(At(img, 4, 4), 0xFFFFFFFFu);
    }

    // Centred outside: only the visible part is drawn.
    FillBaseImage(&img, 0, 0, 0, 0);
    EXPECT_EQ(DrawCircleOnBaseImage(&img, -2, 4, 3, 255, 255, 255, 255, 0), 0);
    // Pixel (1, 4) is the rightmost point of the circle, -2 + 3.
    EXPECT_EQ(At(img, 1, 4), 0xFFFFFFFFu);
    EXPECT_GT(count(0xFFFFFFFF), 0);

    // A filled disc covers its own outline, row by row without gaps.
    FillBaseImage(&img, 0, 0, 0, 0);
    DrawCircleOnBaseImage(&img, 4, 4, 4, 255, 0, 0, 255, 0);
    DrawCircleOnBaseImage(&img, 4, 4, 4, 0, 0, 255, 255, 1);
    // No red outline pixel is left, so the filled disc reaches at least as far as the outline on
    // every row.
    EXPECT_EQ(count(0xFFFF0000), 0);
    for (int y = 0; y < 9; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < 9; ++x)
            if (At(img, x, y) == 0xFF0000FFu) {
                if (first < 0) first = x;
                last = x;
            }
        ASSERT_GE(first, 0) << y;
        EXPECT_EQ(first + last, 8) << y;  // symmetric about the centre
        for (int x = first; x <= last; ++x) EXPECT_EQ(At(img, x, y), 0xFF0000FFu) << x << "," << y;
    }
    ReleaseBaseImage(&img);
}

TEST_F(PixelOps, BltHalfScaled) {
    const PixelFormat argb = Layout("A8R8G8B8"), xrgb = Layout("X8R8G8B8"), p8 = Layout("P8"), r565 = Layout("R5G6B5");
    const std::uint32_t src[4] = {0xFF000000, 0xFF000004, 0xFF000008, 0xFF00000C};
    std::uint32_t out[2] = {};
    // A source width of 3 is refused. Width 1 is accepted below, where it is averaged only
    // vertically.
    EXPECT_EQ(BltHalfScaled(&argb, out, 8, src, 8, 0, 0, 0, 0, 3, 2), -1);
    EXPECT_EQ(BltHalfScaled(&argb, out, 8, src, 8, 1, 0, 0, 0, 2, 2), 0);
    // The 2x2 source averages to (0 + 4 + 8 + 12) / 4 = 6. The destination position 1 puts the
    // result in out[1].
    EXPECT_EQ(out[1], 0xFF000006u);
    EXPECT_EQ(BltHalfScaled(&xrgb, out, 8, src, 8, 0, 0, 0, 0, 2, 2), 0);
    EXPECT_EQ(out[0], 0x00000006u);  // bits outside the masks come out 0
    // The source is 4 wide and 1 high with pitch 8, so the pairs (0, 4) and (8, 12) average to 2
    // and 10.
    EXPECT_EQ(BltHalfScaled(&argb, out, 8, src, 8, 0, 0, 0, 0, 4, 1), 0);
    EXPECT_EQ(out[0], 0xFF000002u);
    EXPECT_EQ(out[1], 0xFF00000Au);
    // Starting at source column 1, the 1-wide column averages 4 and 12 to 8.
    EXPECT_EQ(BltHalfScaled(&argb, out, 8, src, 8, 0, 0, 1, 0, 1, 2), 0);
    EXPECT_EQ(out[0], 0xFF000008u);
    EXPECT_EQ(BltHalfScaled(&p8, out, 8, src, 8, 0, 0, 0, 0, 1, 1), 0);
    // A palette format is accepted at 1x1 but refused once averaging is needed.
    EXPECT_EQ(BltHalfScaled(&p8, out, 8, src, 8, 0, 0, 0, 0, 2, 2), -1);
    const std::uint16_t s16[2] = {0xF800, 0x0800};
    std::uint16_t o16 = 0;
    // Red 31 and red 1 average to 16, and 16 in bits 11 to 15 is 0x8000.
    EXPECT_EQ(BltHalfScaled(&r565, &o16, 2, s16, 4, 0, 0, 0, 0, 2, 1), 0);
    EXPECT_EQ(o16, 0x8000);
}

}  // namespace
