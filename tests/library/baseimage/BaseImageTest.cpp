// Tests of base images: format builders, packing, screen colour codes, data sizes, views, clearing and the tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxBaseImageInternal.h"
#include "tests/library/baseimage/BaseImageTestSupport.h"

using namespace RaZod;
using BaseImageTestSupport::Layout;

namespace {

// One expected result per builder: build is the builder under test, masks, shifts and counts are
// indexed red, green, blue, alpha, spare is the expected spareMask and maxPalette the expected
// maxPaletteIndex.
struct BuilderCase {
    const char* name;
    int (*build)(PixelFormat*);
    int bytes, bits;
    std::uint32_t masks[4];  // red, green, blue, alpha
    int shifts[4];
    int counts[4];
    std::uint32_t spare;
    int maxPalette;
};

// Fixes SetPixelFormatPal8's second argument so it fits the one-argument build pointer of
// BuilderCase.
int Pal8NoAlpha(PixelFormat* f) { return SetPixelFormatPal8(f, 0); }
int Pal8Alpha(PixelFormat* f) { return SetPixelFormatPal8(f, 1); }

TEST(BaseImageFormat, FixedBuildersStoreTheirFields) {
    // Shifts and counts follow from the masks; for R5G6B5 the green mask 0x7E0 starts at bit 5 and
    // has 6 bits. The 8-bit formats carry 8-8-8 masks and a maximum palette index of 255.
    const BuilderCase cases[] = {
        {"ARGB8", SetPixelFormatARGB8, 4, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {16, 8, 0, 24}, {8, 8, 8, 8}, 0, 0},
        {"ABGR8", SetPixelFormatABGR8, 4, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {0, 8, 16, 24}, {8, 8, 8, 8}, 0, 0},
        {"XRGB8", SetPixelFormatXRGB8, 4, 32, {0xFF0000, 0xFF00, 0xFF, 0}, {16, 8, 0, 0}, {8, 8, 8, 0}, 0xFF000000, 0},
        {"RGB8", SetPixelFormatRGB8, 3, 24, {0xFF0000, 0xFF00, 0xFF, 0}, {16, 8, 0, 0}, {8, 8, 8, 0}, 0, 0},
        {"BGR8", SetPixelFormatBGR8, 3, 24, {0xFF, 0xFF00, 0xFF0000, 0}, {0, 8, 16, 0}, {8, 8, 8, 0}, 0, 0},
        {"R5G6B5", SetPixelFormatR5G6B5, 2, 16, {0xF800, 0x7E0, 0x1F, 0}, {11, 5, 0, 0}, {5, 6, 5, 0}, 0, 0},
        {"X1R5G5B5", SetPixelFormatX1R5G5B5, 2, 16, {0x7C00, 0x3E0, 0x1F, 0}, {10, 5, 0, 0}, {5, 5, 5, 0}, 0x8000, 0},
        {"Pal8Header", SetPixelFormatPal8Header, 1, 8, {0xFF0000, 0xFF00, 0xFF, 0}, {16, 8, 0, 0}, {8, 8, 8, 0},
         0xFF000000, 255},
        {"Gray8", SetPixelFormatGray8, 1, 8, {0xFF0000, 0xFF00, 0xFF, 0}, {16, 8, 0, 0}, {8, 8, 8, 0}, 0xFF000000, 255},
        {"Pal8", Pal8NoAlpha, 1, 8, {0xFF0000, 0xFF00, 0xFF, 0}, {16, 8, 0, 0}, {8, 8, 8, 0}, 0xFF000000, 255},
        {"Pal8Alpha", Pal8Alpha, 1, 8, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {16, 8, 0, 24}, {8, 8, 8, 8}, 0, 255},
    };
    for (const BuilderCase& c : cases) {
        SCOPED_TRACE(c.name);
        PixelFormat f;
        // A zeroed struct would pass the zero checks below by accident; the 0xCD fill makes any
        // field a builder leaves unwritten show up.
        std::memset(&f, 0xCD, sizeof f);
        EXPECT_EQ(c.build(&f), 0);
        // Every builder must clear these four, whatever the struct held before.
        EXPECT_EQ(f.compression, 0);
        EXPECT_EQ(f.channelCount, 0);
        EXPECT_EQ(f.channelBits, 0);
        EXPECT_EQ(f.isFloat, 0);
        EXPECT_EQ(f.bytesPerPixel, c.bytes);
        EXPECT_EQ(f.bitsPerPixel, c.bits);
        const std::uint32_t masks[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
        const int shifts[4] = {f.redShift, f.greenShift, f.blueShift, f.alphaShift};
        const int counts[4] = {f.redBitCount, f.greenBitCount, f.blueBitCount, f.alphaBitCount};
        for (int i = 0; i < 4; ++i) {
            // The streamed index names the failing channel.
            EXPECT_EQ(masks[i], c.masks[i]) << i;
            EXPECT_EQ(shifts[i], c.shifts[i]) << i;
            EXPECT_EQ(counts[i], c.counts[i]) << i;
        }
        EXPECT_EQ(f.spareMask, c.spare);
        EXPECT_EQ(f.maxPaletteIndex, c.maxPalette);
    }
}

TEST(BaseImageFormat, PalettesAndSpareFields) {
    PixelFormat f;
    std::memset(&f, 0xCD, sizeof f);
    SetPixelFormatPal8Header(&f);
    // Pal8Header writes the format fields but leaves every palette entry as it was.
    EXPECT_EQ(f.palette[9].red, 0xCD);  // entries untouched
    EXPECT_EQ(f.spareShift, 0xCD);      // written only by the builders that set it
    SetPixelFormatGray8(&f);
    // The grey ramp gives entry i the value i in its colour fields and 0 in alpha.
    EXPECT_EQ(f.palette[77].red, 77);
    EXPECT_EQ(f.palette[77].blue, 77);
    EXPECT_EQ(f.palette[77].alpha, 0);
    SetPixelFormatPal8(&f, 1);
    // 3-3-2 cube: i = 0b10'011'101 -> red 5, green 3, blue 2.
    const int i = 0x9D;
    // Worked: red 5 gives 1275 / 7 = 182, green 3 gives 109, and the two-bit blue 2 is scaled by
    // 255 / 3 to 170. The alpha flag makes every entry opaque.
    EXPECT_EQ(f.palette[i].red, 5 * 255 / 7);
    EXPECT_EQ(f.palette[i].green, 3 * 255 / 7);
    EXPECT_EQ(f.palette[i].blue, 170);
    EXPECT_EQ(f.palette[i].alpha, 255);
    SetPixelFormatXRGB8(&f);
    // XRGB8 overwrites the 0xCD left in spareShift by the earlier fill.
    EXPECT_EQ(f.spareShift, 24);
    EXPECT_EQ(f.spareBitCount, 8);
}

TEST(BaseImageFormat, SetupPixelFormatCases) {
    PixelFormat f;
    // Shifts and counts are derived from the masks: 0xF800 starts at bit 11 and has 5 bits. The
    // three masks cover all 16 bits, so nothing is spare.
    SetupPixelFormat(&f, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0);
    EXPECT_EQ(f.redShift, 11);
    EXPECT_EQ(f.greenShift, 5);
    EXPECT_EQ(f.blueShift, 0);
    EXPECT_EQ(f.redBitCount, 5);
    EXPECT_EQ(f.greenBitCount, 6);
    EXPECT_EQ(f.blueBitCount, 5);
    EXPECT_EQ(f.alphaBitCount, 0);
    EXPECT_EQ(f.spareMask, 0u);
    EXPECT_EQ(f.bytesPerPixel, 2);

    SetupPixelFormat(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
    // The masks cover only the low 24 of 32 bits, so the top byte becomes spare: mask 0xFF000000,
    // shift 24, 8 bits.
    EXPECT_EQ(f.spareMask, 0xFF000000u);
    EXPECT_EQ(f.spareShift, 24);
    EXPECT_EQ(f.spareBitCount, 8);

    SetupPixelFormat(&f, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 16, 0);
    // With bitsPerPixel 0 the size comes from the channels: 2 channels of 16 bits give 4 bytes.
    EXPECT_EQ(f.bytesPerPixel, 4);
    EXPECT_EQ(f.bitsPerPixel, 0);
    EXPECT_EQ(f.redMask, 0u);  // channel formats keep no masks

    // The mask fields recomputed after a change by hand.
    SetupPixelFormat(&f, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
    // ComputeUnusedBitsMask works from the masks as they stand: claiming the free top bit as alpha
    // empties the spare mask, and dropping it hands 0x8000 back.
    f.alphaMask = 0x8000;
    f.alphaBitCount = 1;
    ComputeUnusedBitsMask(&f);
    EXPECT_EQ(f.spareMask, 0u);
    f.alphaBitCount = 0;
    f.alphaMask = 0;
    ComputeUnusedBitsMask(&f);
    EXPECT_EQ(f.spareMask, 0x8000u);
}

TEST(BaseImageColor, PackAndUnpack) {
    PixelFormat x1555 = Layout("X1R5G5B5"), r565 = Layout("R5G6B5"), xrgb = Layout("X8R8G8B8");
    // The red field 0x7C00 comes out with the unused top bit 0x8000 set as well, giving 0xFC00.
    EXPECT_EQ(PackPixelColor(&x1555, 255, 0, 0, 255), 0xFC00u);
    EXPECT_EQ(PackPixelColor(&r565, 255, 255, 255, 0), 0xFFFFu);
    PixelFormat f16;
    SetupPixelFormat(&f16, 0, 0, 0, 0, 0, 4, 16, 0);
    // This four-channel 16-bit layout packs to 0.
    EXPECT_EQ(PackPixelColor(&f16, 255, 255, 255, 255), 0u);
    PixelFormat c2;
    SetupPixelFormat(&c2, 0, 0, 0, 0, 0, 2, 8, 0);
    // Two 8-bit channels: red fills the low byte and green the next, 0x34 << 8 | 0x12, while blue
    // and alpha are dropped.
    EXPECT_EQ(PackPixelColor(&c2, 0x12, 0x34, 0x56, 0x78), 0x3412u);

    int r = -1, g = -1, b = -1, a = -1;
    // All-ones 5- and 6-bit fields widen to 255.
    UnpackPixelColor(&r565, 0xFFFF, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(a, 0);
    a = 77;
    UnpackPixelColor(&xrgb, 0x00123456, &r, &g, &b, &a);
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(b, 0x56);
    EXPECT_EQ(a, 77);  // no alpha: left as it was
    // Null outputs are skipped. The green field of 0x8410 is 32, and 32 * 255 / 63 truncates to
    // 129.
    UnpackPixelColor(&r565, 0x8410, nullptr, &g, nullptr, nullptr);
    EXPECT_EQ(g, 129);
}

TEST(BaseImageColor, PaletteTieGoesToTheLowerIndex) {
    PixelFormat f = Layout("P8");
    f.palette[3] = PaletteColor{10, 20, 30, 0};
    f.palette[7] = PaletteColor{10, 20, 30, 0};
    // Entries 3 and 7 are equally near, and the lower index wins.
    EXPECT_EQ(PackPixelColor(&f, 30, 20, 10, 0), 3u);
    f.palette[3] = PaletteColor{11, 20, 30, 0};
    // Moving entry 3's first field one step away makes entry 7 the only exact match.
    EXPECT_EQ(PackPixelColor(&f, 30, 20, 10, 0), 7u);
}

TEST(BaseImageColor, ScreenColorCodes) {
    // Worked: red 255 becomes 31 << 11, green 128 becomes 32 << 5 and blue 0 adds nothing, giving
    // 0xF800 | 0x400 = 0xFC00.
    EXPECT_EQ(MakeScreenColorCode(255, 128, 0), 0xFC00u);  // the software screen at depth 16
    // The codes follow the screen the graphics system runs.
    const int depth = GraphicsSys.ColorBitDepth, hardware = GraphicsSys.HardwareFlag;
    GraphicsSys.ColorBitDepth = 32;
    EXPECT_EQ(MakeScreenColorCode(255, 128, 0), MakeScreenColorCodeFor(0, 32, 255, 128, 0));
    GraphicsSys.HardwareFlag = 1;
    // In the 32-bit form the code is alpha FF, then red, green and blue bytes.
    EXPECT_EQ(MakeScreenColorCode(255, 128, 0), 0xFFFF8000u);
    GraphicsSys.ColorBitDepth = depth;
    GraphicsSys.HardwareFlag = hardware;
    // The hardware flag selects the 32-bit form even at depth 16, just as depth 32 does without
    // it.
    EXPECT_EQ(MakeScreenColorCodeFor(1, 16, 255, 128, 0), 0xFFFF8000u);
    EXPECT_EQ(MakeScreenColorCodeFor(0, 32, 255, 128, 0), 0xFFFF8000u);
    int r, g, b;
    SplitScreenColorCode(0xFC00, &r, &g, &b);
    EXPECT_EQ(r, 255);
    // The 6-bit green 32 widens to 129.
    EXPECT_EQ(g, 32 * 255 / 63);
    EXPECT_EQ(b, 0);
    // The 32-bit form reads red, green and blue from the low three bytes and ignores the top byte.
    SplitScreenColorCodeFor(1, 16, 0x12345678, &r, &g, &b);
    EXPECT_EQ(r, 0x34);
    EXPECT_EQ(g, 0x56);
    EXPECT_EQ(b, 0x78);
    // Each argument keeps only its low byte, so 0x180 becomes 0x80 rather than 255.
    EXPECT_EQ(PackColorARGB(0x1FF, 0x180, 0x3C, 0x80), 0x80FF803Cu);
}

TEST(BaseImageAlloc, PitchAndRelease) {
    BASEIMAGE img{};
    ASSERT_EQ(AllocBaseImageRGB8(3, 2, &img), 0);
    // RGB8 rows of 9 bytes are padded to 12, a multiple of 4.
    EXPECT_EQ(img.pitch, 12);
    EXPECT_EQ(img.mipCount, 0);
    ReleaseBaseImage(&img);
    // Release clears the pointer and the size, so the struct can be allocated again.
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
    ASSERT_EQ(AllocBaseImageARGB8(3, 2, &img), 0);
    EXPECT_EQ(img.pitch, 12);
    ReleaseBaseImage(&img);
    ASSERT_EQ(AllocBaseImageARGBF32(2, 1, &img), 0);
    EXPECT_EQ(img.format.bytesPerPixel, 16);
    EXPECT_EQ(img.format.isFloat, 1);
    // Four 32-bit float channels: 16 bytes per pixel, 2 pixels per row.
    EXPECT_EQ(img.pitch, 32);
    ReleaseBaseImage(&img);
}

TEST(BaseImageSize, DataSizes) {
    struct Case {
        const char* name;
        int compression, width, height, mips;
        int expected;
    };
    // mipCount is the number of levels, with 0 counting as one. Compressed levels are whole blocks
    // of 8 bytes (DXT1) or 16 (the other codes): 6x6 needs 2x2 blocks, so 4 * 8 = 32 for DXT1 and
    // 4 * 16 = 64 for DXT5. The 1x1 levels of the 32-bit cases count 8 bytes, not 4, in both sums.
    const Case cases[] = {
        {"32-bit 16x16, 5 levels", 0, 16, 16, 5, 1024 + 256 + 64 + 16 + 8},
        {"DXT1 4x4, 3 levels", 1, 4, 4, 3, 24},
        {"DXT1 2x2", 1, 2, 2, 0, 8},
        {"DXT1 6x6", 1, 6, 6, 1, 32},
        {"DXT5 6x6", 5, 6, 6, 1, 64},
        {"DXT1 16x4, 3 levels", 1, 16, 4, 3, 32 + 16 + 8},
        {"32-bit 8x2, 4 levels", 0, 8, 2, 4, 64 + 16 + 8 + 8},
        {"BC7 sRGB 8x8", 7, 8, 8, 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BASEIMAGE img{};
        SetPixelFormatARGB8(&img.format);
        img.format.compression = static_cast<std::uint8_t>(c.compression);
        img.width = c.width;
        img.height = c.height;
        // Only uncompressed images have a pitch; compressed sizes come from blocks.
        img.pitch = c.compression ? 0 : c.width * 4;
        img.mipCount = c.mips;
        EXPECT_EQ(GetBaseImageDataSize(&img), c.expected);
    }
    BASEIMAGE bad{};
    bad.format.compression = 8;
    // A compression code of 8 is refused with -1.
    EXPECT_EQ(GetBaseImageDataSize(&bad), -1);
}

TEST(BaseImageView, SubImageAndZeroRect) {
    BASEIMAGE img{};
    ASSERT_EQ(AllocBaseImageARGB8(10, 4, &img), 0);
    std::memset(img.pixels, 0xAB, static_cast<std::size_t>(img.pitch * img.height));

    BASEIMAGE view{};
    EXPECT_EQ(MakeBaseImageSubImage(&img, 0, 0, 10, 4, &view), 0);
    EXPECT_EQ(view.pixels, img.pixels);
    EXPECT_EQ(view.width, 10);
    // The rectangle is x1, y1, x2, y2 with exclusive ends: 2..5 is 3 wide. The view shares the
    // parent's pixels and pitch, starting 2 pixels and 1 row in.
    EXPECT_EQ(MakeBaseImageSubImage(&img, 2, 1, 5, 3, &view), 0);
    EXPECT_EQ(view.pixels, static_cast<std::uint8_t*>(img.pixels) + 2 * 4 + 1 * img.pitch);
    EXPECT_EQ(view.width, 3);
    EXPECT_EQ(view.pitch, img.pitch);
    BASEIMAGE untouched{};
    // In order: zero width, negative left, past the right edge, zero height and past the bottom. A
    // refusal leaves the output struct unwritten.
    const int refused[][4] = {{3, 0, 3, 4}, {-1, 0, 2, 2}, {0, 0, 11, 4}, {0, 2, 4, 2}, {0, 0, 4, 5}};
    for (const auto& r : refused) {
        EXPECT_EQ(MakeBaseImageSubImage(&img, r[0], r[1], r[2], r[3], &untouched), -1);
        EXPECT_EQ(untouched.pixels, nullptr);
    }
    img.mipCount = 2;
    // Images with mip levels give no views.
    EXPECT_EQ(MakeBaseImageSubImage(&img, 0, 0, 1, 1, &untouched), -1);
    img.mipCount = 0;

    // The arguments are x, y, width, height, clipped to the image: columns -2..2 of row 1 leave
    // columns 0 to 2 to clear.
    EXPECT_EQ(ZeroBaseImageRect(&img, -2, 1, 5, 1), 0);
    const auto* row = static_cast<const std::uint8_t*>(img.pixels) + img.pitch;
    for (int x = 0; x < 10; ++x) EXPECT_EQ(row[x * 4], x <= 2 ? 0 : 0xAB) << x;
    EXPECT_EQ(static_cast<const std::uint8_t*>(img.pixels)[0], 0xAB);
    // Each of these leaves nothing after clipping, and that is an error rather than a no-op.
    EXPECT_EQ(ZeroBaseImageRect(&img, 10, 0, 3, 3), -1);
    EXPECT_EQ(ZeroBaseImageRect(&img, 0, 0, 0, 3), -1);
    EXPECT_EQ(ZeroBaseImageRect(&img, 0, -5, 3, 5), -1);

    // A 32-bit image is not a palette image, so -1.
    EXPECT_EQ(FindMaxUsedPaletteIndex(&img), -1);
    ReleaseBaseImage(&img);

    ASSERT_EQ(AllocBaseImagePal8(5, 2, &img, 0), 0);
    std::memset(img.pixels, 0, static_cast<std::size_t>(img.pitch * 2));
    static_cast<std::uint8_t*>(img.pixels)[img.pitch + 4] = 200;
    // Five pixels fill bytes 0 to 4 of each 8-byte row.
    static_cast<std::uint8_t*>(img.pixels)[7] = 250;  // padding byte of row 0: not a pixel
    EXPECT_EQ(FindMaxUsedPaletteIndex(&img), 200);
    ReleaseBaseImage(&img);
}

TEST(BaseImageTables, SpotValuesAndStartStop) {
    // Terminating first gives a known state whatever earlier tests did; a second Terminate or
    // Initialize in a row returns -1. The tables stay built for later tests.
    BaseImage_Terminate();
    EXPECT_EQ(BaseImage_Terminate(), -1);
    EXPECT_EQ(BaseImage_Initialize(), 0);
    EXPECT_EQ(BaseImage_Initialize(), -1);
    // ByteDivTable[a][b] is a * 255 / b clamped to 255 (510 clamps to 255, 127.5 truncates to
    // 127), and division by 0 gives 0.
    EXPECT_EQ(ByteDivTable[200][100], 255);
    EXPECT_EQ(ByteDivTable[50][100], 127);
    EXPECT_EQ(ByteDivTable[7][0], 0);
    EXPECT_EQ(ByteMulTable[255][255], 255);
    // ByteMulTable[a][b] is a * b / 255, truncated: 16384 / 255 = 64.
    EXPECT_EQ(ByteMulTable[128][128], 64);
    // ClampByteTable is indexed by value + 512 and covers -512 to 767.
    EXPECT_EQ(ClampByteTable[0], 0);      // -512
    EXPECT_EQ(ClampByteTable[512 + 100], 100);
    EXPECT_EQ(ClampByteTable[1279], 255);  // 767
    EXPECT_EQ(YuvTableY[16], 0);
    EXPECT_EQ(YuvTableUB[255], 4198874);
    EXPECT_EQ(YuvTableUG[0], 819968);
    EXPECT_EQ(YuvTableVR[128], 0);
    EXPECT_EQ(YuvTableVG[255], -127 * 13320);
}

}  // namespace
