// Tests of memory images: layout of new images, views and their bodies, copies with the run-length and
// premultiplied caches, fills, and the blend and ramp tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VeVovori.h"

using namespace RaZod;

namespace {

// One expected layout: width in pixels, pixel type, pitch in bytes and pitch shift.
struct PitchCase {
    int width, pixelType, pitch, pitchShift;
};

TEST(MemImg, PitchAndPitchShiftOfNewImages) {
    // Worked: type 1 uses 4 bytes a pixel, so width 10 is 40 bytes, padded to 48 with shift -1,
    // while width 16 is exactly 64 = 2^6 and gets shift 6. Type 0 uses 2 bytes: width 8 is exactly
    // 16 = 2^4 and gets shift 4, but width 2 pads 4 bytes to 16 and keeps shift -1.
    const PitchCase cases[] = {
        {10, 1, 48, -1}, {16, 1, 64, 6}, {2, 0, 16, -1}, {8, 0, 16, 4}, {3, 2, 16, -1}, {32, 3, 64, 6},
    };
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " type " << c.pixelType);
        MEMIMG image;
        ASSERT_EQ(CreateMemImg(&image, c.width, 4, c.pixelType), 0);
        EXPECT_EQ(image.base->pitch, c.pitch);
        EXPECT_EQ(image.base->pitchShift, c.pitchShift);
        EXPECT_EQ(image.base->refCount, 1);
        EXPECT_EQ(image.base->useTransColor, 1);
        // A new image's pixels begin at the start of its body's buffer, with no offset.
        EXPECT_EQ(image.pixels, image.base->pixelBuffer);
        ReleaseMemImg(&image);
        EXPECT_EQ(IsMemImgValid(&image), 0);
    }
}

TEST(MemImg, AlphaAndPaletteFlags) {
    MEMIMG a{};
    // A type-0 image with alpha is expected to widen to 4 bytes a pixel, so width 5 is 20 bytes
    // padded to 32. Alpha sits in bits 16-23, and both the premultiplied and run caches are
    // allocated.
    ASSERT_EQ(SetupMemImg(&a, 5, 2, -1, 0, 0, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(GetMemImgBytesPerPixel(a.base), 4);
    EXPECT_EQ(a.base->pitch, 32);
    EXPECT_EQ(a.base->format->alphaMask, 0xFF0000u);
    EXPECT_NE(a.premultipliedPixels, nullptr);
    EXPECT_NE(a.base->runLengthData, nullptr);

    MEMIMG p{};
    // The palette form has no alpha and no premultiplied buffer, and its work table sits 1024
    // bytes past the table.
    ASSERT_EQ(SetupMemImg(&p, 5, 2, -1, 0, 1, 1, 1, 1, nullptr), 0);
    EXPECT_EQ(p.base->hasPalette, 1);
    EXPECT_EQ(p.base->hasAlpha, 0);
    EXPECT_EQ(p.base->paletteWorkTable, p.base->paletteTable + 1024);
    EXPECT_EQ(p.premultipliedPixels, nullptr);

    MEMIMG v{};
    ASSERT_EQ(SetupMemImg(&v, 5, 2, -1, 0, 2, 1, 1, 1, nullptr), 0);
    EXPECT_EQ(v.base->hasPalette, 0);
    EXPECT_EQ(v.base->hasAlpha, 0);
    EXPECT_EQ(v.base->runLengthData, nullptr);  // type 2 has no runs

    EXPECT_EQ(SetupMemImg(&a, 5, 2, -1, 0, 0, 0, 0, 0, nullptr), -1);  // already valid
    ReleaseMemImg(&a);
    ReleaseMemImg(&p);
    ReleaseMemImg(&v);
    // Type 4 has no pixel format.
    EXPECT_EQ(GetMemImgPixelFormat(4, 0, 0), nullptr);
    EXPECT_EQ(GetMemImgPixelFormat(1, 0, 0)->spareMask, 0xFF000000u);
    EXPECT_EQ(GetMemImgPixelFormat(2, 0, 0)->redMask, 0xFFu);
    EXPECT_EQ(GetMemImgPixelFormat(3, 0, 0)->bytesPerPixel, 2);
}

TEST(MemImg, ViewsShareTheBody) {
    // If the allocation count is equal again at the end, every body and view block was freed.
    const int before = Memory_GetAllocCount();
    MEMIMG image, view{}, refused{};
    ASSERT_EQ(CreateMemImg(&image, 8, 8, 1), 0);
    MakeMemImgSubImage(&view, &image, 0, 0, 8, 8);
    ASSERT_EQ(IsMemImgValid(&view), 1);
    // 1 + 8 exceeds the width of 8, so this view is refused and stays invalid.
    MakeMemImgSubImage(&refused, &image, 1, 0, 8, 8);
    EXPECT_EQ(IsMemImgValid(&refused), 0);

    MakeMemImgSubImage(&view, &image, 2, 3, 4, 4);  // replaces the first view: the count stays 2
    EXPECT_EQ(image.base->refCount, 2);
    // Worked: x = 2 at 4 bytes a pixel is 8 bytes, plus 3 rows of pitch.
    EXPECT_EQ(view.pixels, image.pixels + 2 * 4 + 3 * image.base->pitch);

    // Releasing the original drops the count to 1, and the view alone keeps the body alive.
    ReleaseMemImg(&image);
    ASSERT_EQ(IsMemImgValid(&view), 1);
    EXPECT_EQ(view.base->refCount, 1);
    std::memset(view.pixels, 0x5A, 16);  // still owned memory
    ReleaseMemImg(&view);
    EXPECT_EQ(Memory_GetAllocCount(), before);
}

// The image points at the vector's storage without copying it, so the vector must outlive every
// use. Rows are packed at 4 bytes a pixel.
BASEIMAGE Argb(int width, int height, std::vector<std::uint32_t>& pixels) {
    BASEIMAGE b{};
    SetPixelFormatARGB8(&b.format);
    b.width = width;
    b.height = height;
    b.pitch = width * 4;
    b.pixels = pixels.data();
    return b;
}

// Collects the run bytes up to and including the first byte of 0xC0 or more, which these
// expectations treat as the end.
std::vector<std::uint8_t> Runs(const MEMIMG& image) {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t* p = image.base->runLengthData;; ++p) {
        out.push_back(*p);
        if (*p >= 0xC0) break;
    }
    return out;
}

struct RunCase {
    const char* name;
    std::vector<std::uint32_t> row;
    int hasAlpha;
    std::vector<std::uint8_t> runs;
};

TEST(MemImg, RunLengthDataOfAWholeCopy) {
    const std::uint32_t key = 0xFFFF00FF;
    const RunCase cases[] = {
        {"key, opaque, opaque", {key, 0xFF102030, 0xFF102030}, 0, {0x00, 0x41, 0xC0}},
        {"70 opaque", std::vector<std::uint32_t>(70, 0xFF102030), 0, {0x7F, 0x45, 0xC0}},
        {"alpha 0, 128, 255", {0x00102030, 0x80102030, 0xFF102030}, 1, {0x00, 0x80, 0x40, 0xC0}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> pixels = c.row;
        BASEIMAGE source = Argb(static_cast<int>(pixels.size()), 1, pixels);
        MEMIMG image{};
        const std::uint32_t trans = 0xFFFF00FF;  // X8R8G8B8 carries its unused byte set
        ASSERT_EQ(SetupMemImg(&image, source.width, 1, -1, trans, 1, 0, c.hasAlpha, 1, nullptr), 0);
        CopyBaseImageToMemImg(&source, nullptr, &image, 0, 0, source.width, 1, 0, 0, 1);
        // After a whole copy, the runs are marked valid and the premultiplied pixels are valid
        // only when the image has alpha.
        EXPECT_EQ(image.base->runLengthValid, 1);
        EXPECT_EQ(image.base->premultipliedValid, c.hasAlpha);
        EXPECT_EQ(Runs(image), c.runs);
        ReleaseMemImg(&image);
    }
}

TEST(MemImg, PartialCopyLeavesCachesInvalidAndPremultipliedValues) {
    std::vector<std::uint32_t> pixels = {0x80FF8040, 0xFF0000FF};
    BASEIMAGE source = Argb(2, 1, pixels);
    MEMIMG image{};
    ASSERT_EQ(SetupMemImg(&image, 2, 1, -1, 0, 1, 0, 1, 1, nullptr), 0);
    CopyBaseImageToMemImg(&source, nullptr, &image, 0, 0, 2, 1, 0, 0, 0);
    std::uint32_t pm;
    std::memcpy(&pm, image.premultipliedPixels, 4);
    // Worked: alpha 0x80 is kept, red 0xFF becomes 0x7F, green 0x80 becomes 0x40 and blue 0x40
    // becomes 0x20.
    EXPECT_EQ(pm, 0x807F4020u);  // each channel * 128 >> 8

    // Copying one pixel to x = 1 changes part of the image, so both caches are expected to be
    // marked invalid.
    CopyBaseImageToMemImg(&source, nullptr, &image, 0, 0, 1, 1, 1, 0, 0);
    EXPECT_EQ(image.base->runLengthValid, 0);
    EXPECT_EQ(image.base->premultipliedValid, 0);
    ReleaseMemImg(&image);

    MEMIMG wide{};  // type 0 with alpha: 5-6-5 fields scaled, alpha in bits 16-23
    ASSERT_EQ(SetupMemImg(&wide, 1, 1, -1, 0, 0, 0, 1, 1, nullptr), 0);
    std::vector<std::uint32_t> white = {0x80FFFFFF};
    BASEIMAGE w = Argb(1, 1, white);
    CopyBaseImageToMemImg(&w, nullptr, &wide, 0, 0, 1, 1, 0, 0, 0);
    std::memcpy(&pm, wide.premultipliedPixels, 4);
    // Alpha 0x80 lands in bits 16-23, and each 5-6-5 field mask is scaled by 0x80, masked back to
    // its field and shifted down 8.
    EXPECT_EQ(pm & 0xFFFFFF, 0x80000000u >> 8 | ((0xF800u * 0x80 & 0xF80000) >> 8) | ((0x7E0u * 0x80 & 0x7E000) >> 8) |
                                 ((0x1Fu * 0x80 & 0x1F00) >> 8));
    ReleaseMemImg(&wide);
}

TEST(MemImg, CopyIntoPaletteImageFillsTables) {
    std::vector<std::uint8_t> indices = {0, 3, 2, 1};
    BASEIMAGE source{};
    SetPixelFormatPal8(&source.format, 0);
    source.format.palette[3] = PaletteColor{0x10, 0x20, 0x30, 0};
    source.width = 4;
    source.height = 1;
    source.pitch = 4;
    source.pixels = indices.data();
    MEMIMG image{};
    ASSERT_EQ(SetupMemImg(&image, 4, 1, -1, 0, 0, 1, 0, 1, nullptr), 0);
    CopyBaseImageToMemImg(&source, nullptr, &image, 0, 0, 4, 1, 0, 0, 1);
    EXPECT_EQ(image.base->paletteCount, 4);
    std::uint16_t entry;
    // Table entries are 2 bytes, so offset 6 is index 3. Its 0x30 goes into the top 5 bits, 0x20
    // into the middle 6 and 0x10 into the low 5.
    std::memcpy(&entry, image.base->paletteTable + 6, 2);
    EXPECT_EQ(entry, (0x30 >> 3) << 11 | (0x20 >> 2) << 5 | (0x10 >> 3));
    // After the copy, the work table matches the table.
    EXPECT_EQ(std::memcmp(image.base->paletteTable, image.base->paletteWorkTable, 1024), 0);
    EXPECT_EQ(Runs(image), (std::vector<std::uint8_t>{0x00, 0x42, 0xC0}));  // index 0 is the transparent one
    ReleaseMemImg(&image);
}

TEST(MemImg, CopiesOutsideTheImagesAreRefused) {
    std::vector<std::uint32_t> pixels(4, 0xFF000000);
    BASEIMAGE source = Argb(2, 2, pixels);
    MEMIMG image;
    ASSERT_EQ(CreateMemImg(&image, 2, 2, 1), 0);
    // A null rectangle fills the whole image.
    FillMemImgRect(&image, nullptr, 0x11223344);
    // A 2 x 2 copy to (1, 1) would run past the 2 x 2 image, so it is refused and pixel 0 keeps
    // the fill value.
    CopyBaseImageToMemImg(&source, nullptr, &image, 0, 0, 2, 2, 1, 1, 0);
    std::uint32_t v;
    std::memcpy(&v, image.pixels, 4);
    EXPECT_EQ(v, 0x11223344u);
    const Win32::RECT tooBig{0, 0, 3, 2};
    // The right edge of 3 exceeds the width of 2.
    EXPECT_EQ(CopyMemImgRect(&image, &image, &tooBig, 0, 0), -1);
    ReleaseMemImg(&image);
}

TEST(MemImg, CopyWithinOneBodyMayOverlap) {
    MEMIMG image, view{};
    ASSERT_EQ(CreateMemImg(&image, 4, 1, 1), 0);
    const std::uint32_t row[4] = {1, 2, 3, 4};
    std::memcpy(image.pixels, row, sizeof row);
    // The view starts one pixel in, so its pixels 0-2 are the image's pixels 1-3 and share a body
    // with the source.
    MakeMemImgSubImage(&view, &image, 1, 0, 3, 1);
    const Win32::RECT first{0, 0, 3, 1};
    // The result 1 1 2 3 shows that each source pixel is read before it is overwritten, as memmove
    // does.
    ASSERT_GE(CopyMemImgRect(&view, &image, &first, 0, 0), 0);  // 1 2 3 onto 2 3 4
    std::uint32_t out[4];
    std::memcpy(out, image.pixels, sizeof out);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 1u);
    EXPECT_EQ(out[2], 2u);
    EXPECT_EQ(out[3], 3u);
    ReleaseMemImg(&view);
    ReleaseMemImg(&image);
}

TEST(MemImg, FillClipsToTheImage) {
    MEMIMG image;
    ASSERT_EQ(CreateMemImg(&image, 4, 2, 0), 0);
    FillMemImgRect(&image, nullptr, 0);
    const Win32::RECT outside{4, 0, 9, 2};
    // The left edge equals the width, so nothing is filled.
    FillMemImgRect(&image, &outside, 0xFFFF);
    const Win32::RECT part{3, 1, 9, 9};
    // The fill is clipped to the single pixel (3, 1).
    FillMemImgRect(&image, &part, 0xABCD);
    std::uint16_t row0[4], row1[4];
    std::memcpy(row0, image.pixels, 8);
    std::memcpy(row1, image.pixels + image.base->pitch, 8);
    EXPECT_EQ(row0[3], 0);
    EXPECT_EQ(row1[2], 0);
    EXPECT_EQ(row1[3], 0xABCD);
    ReleaseMemImg(&image);
}

// Every pixel inside the rectangle gets the value's low bytes, little-endian; the pixels around keep theirs.
TEST(MemImg, FillWritesEveryPixelOfTheRectangleOnly) {
    struct FillCase {
        int pixelType, bytes;
        std::uint32_t value;
    };
    const FillCase cases[] = {{0, 2, 0xABCD}, {0, 2, 0x7777}, {1, 4, 0x12345678}, {1, 4, 0xFFFFFFFF}, {1, 4, 0}};
    for (const FillCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.pixelType << " value " << c.value);
        MEMIMG image;
        ASSERT_EQ(CreateMemImg(&image, 13, 7, c.pixelType), 0);
        // Sets each row's used bytes to 0x5A; the rest of the pitch is left alone.
        for (int y = 0; y < 7; ++y) std::memset(image.pixels + y * image.base->pitch, 0x5A, 13u * c.bytes);
        const Win32::RECT rect{2, 1, 11, 6};
        FillMemImgRect(&image, &rect, c.value);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) {
                std::uint32_t got = 0;
                // Reads one pixel's bytes into the low bytes of got, so values compare as
                // little-endian.
                std::memcpy(&got, image.pixels + y * image.base->pitch + x * c.bytes, static_cast<std::size_t>(c.bytes));
                const bool inside = x >= 2 && x < 11 && y >= 1 && y < 6;
                const std::uint32_t mask = c.bytes == 4 ? 0xFFFFFFFFu : 0xFFFFu;
                EXPECT_EQ(got, inside ? c.value & mask : 0x5A5A5A5Au & mask) << x << "," << y;
            }
        ReleaseMemImg(&image);
    }
}

TEST(MemImgTables, BlendTables) {
    // Builds the shared tables; the reads below depend on it running first.
    ASSERT_EQ(BuildMemImgBlendTables(), 0);
    EXPECT_EQ(MemImgSignedMulTable[255][511], 255);
    EXPECT_EQ(MemImgSignedMulTable[255][1], -255);
    EXPECT_EQ(MemImgSignedMulTable[100][255], 0);
    EXPECT_EQ(MemImgSignedMulTable[100][0], 0);
    // The centre form indexes from the middle of a row, so negative offsets are valid: 200 * -128
    // / 255 truncates toward zero to -100.
    EXPECT_EQ(MemImgSignedMulCentre(200)[-128], 200 * -128 / 255);
    EXPECT_EQ(MemImgSignedMulCentre(7)[0], 0);
    EXPECT_EQ(MemImgMulTable[128][255], 128);
    EXPECT_EQ(MemImgMulTable[200][100], 200 * 100 / 255);
    // Worked: [t][a][b] weights a by t and b by 63 - t, over 63. t = 63 gives a = 40, t = 0 gives
    // b = 10, and t = 20 gives (1000 + 215) / 63 = 19.
    EXPECT_EQ(MemImgLerp6Table[63][40][10], 40);
    EXPECT_EQ(MemImgLerp6Table[0][40][10], 10);
    EXPECT_EQ(MemImgLerp6Table[20][50][5], (50 * 20 + 5 * 43) / 63);
}

TEST(MemImgTables, RampTableForBorders) {
    // Each call rebuilds the one shared table, so each loop checks only the build just before it.
    BuildMemImgBlendRampTable(0, 255);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(MemImgBlendRampTable[i], 255) << i;
    BuildMemImgBlendRampTable(0, 31);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(MemImgBlendRampTable[i], 255) << i;
    BuildMemImgBlendRampTable(128, 255);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(MemImgBlendRampTable[i], i) << i;
    BuildMemImgBlendRampTable(255, 255);
    for (int i = 0; i < 255; ++i) ASSERT_EQ(MemImgBlendRampTable[i], 0) << i;
    EXPECT_EQ(MemImgBlendRampTable[255], 1);
}

}  // namespace
