// Tests of the BMP, DDS, JPEG and PNG savers and of the conversions between base images and DIBs.
#include <gtest/gtest.h>

#include <cstdio>


#include "CodecTestSupport.h"
#include "Library/Main/DxBaseImageSave.h"
#include "Library/Main/DxUseCLib.h"
#include "Library/Main/VeVovori.h"
#include "Platform/Win32/kernel/Files.h"

// libjpeg last: its TRUE and FALSE macros would hide the system types' constants.
// clang-format off
#include <jpeglib.h>
// clang-format on

using namespace RaZod;
using namespace CodecTestSupport;

namespace {

// The codecs are initialized once per suite. TearDown turns the write-failure setting back to -1
// so that a failing test cannot leave writes failing for the next one.
class ImageSave : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BaseImage_Initialize(); }
    void TearDown() override { Win32::Stub_SetWriteFailureAfter(-1); }
};

// An image in `format` whose pixel bytes count up from 1.
struct Owned {
    // The whole pitch * height block is filled, padding included, with byte i holding i + 1
    // wrapped at 256. Every byte then has a known value.
    BASEIMAGE base{};
    Owned(int width, int height, const PixelFormat& format) {
        AllocBaseImageWithFormat(width, height, &format, &base);
        auto* p = static_cast<std::uint8_t*>(base.pixels);
        for (int i = 0; i < base.pitch * height; ++i) p[i] = static_cast<std::uint8_t>(i + 1);
    }
    ~Owned() { ReleaseBaseImage(&base); }
};

// Runs one of the SetPixelFormat setters on a zeroed format and returns the result.
PixelFormat Format(int (*set)(PixelFormat*)) {
    PixelFormat f{};
    set(&f);
    return f;
}

TEST_F(ImageSave, BmpOfA24BitImageIsRowsBottomUpPaddedToFour) {
    // A 24-bit row of 3 pixels is 9 bytes, padded to 12. The file is 54 header bytes + 2 * 12 =
    // 78. The header is read at offset 10 (data start), 14 (info size), 22 (height) and 28 (bits).
    Owned image(3, 2, Format(SetPixelFormatXRGB8));
    ASSERT_EQ(SaveBaseImageBMP(u"x.bmp", &image.base), 0);
    const Bytes file = ReadFile("x.bmp");
    ASSERT_EQ(file.size(), 78u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(Le32(file, 2), 78u);
    EXPECT_EQ(Le32(file, 10), 54u);
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_EQ(Le32(file, 22), 2u);  // positive height: bottom-up
    EXPECT_EQ(file[28], 24);
    // The first stored row is image row 1 (bytes 13..24), its blue, green, red, then three zero bytes.
    const auto* bottom = static_cast<const std::uint8_t*>(image.base.pixels) + image.base.pitch;
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(file[54 + x * 3 + c], bottom[x * 4 + c]) << x << c;
    // Bytes 63 to 65 pad the 9-byte row to 12.
    EXPECT_EQ(file[63], 0);
    EXPECT_EQ(file[65], 0);
}

TEST_F(ImageSave, BmpOfPaletteAnd16BitImages) {
    // An 8-bit image carries a 256-entry, 4-byte palette: 54 + 1024 = 1078 to the pixels. Its
    // 5-byte row is padded to 8, giving 1086 bytes.
    Owned pal(5, 1, Format(SetPixelFormatGray8));
    ASSERT_EQ(SaveBaseImageBMP(u"p.bmp", &pal.base), 0);
    const Bytes p = ReadFile("p.bmp");
    ASSERT_EQ(p.size(), 1078u + 8u);
    EXPECT_EQ(Le32(p, 10), 1078u);
    EXPECT_EQ(p[28], 8);
    // Grey entry n holds n in blue, green and red, with a zero fourth byte.
    EXPECT_EQ(p[54 + 4 * 7], 7);   // grey palette entry 7, blue
    EXPECT_EQ(p[54 + 4 * 7 + 3], 0);
    EXPECT_EQ(p[1078], 1);
    EXPECT_EQ(p[1083], 0);  // padding

    PixelFormat r5g6b5 = Format(SetPixelFormatR5G6B5);
    Owned red(1, 1, r5g6b5);
    // Bytes 00 F8 make the little-endian 16-bit pixel 0xF800, which is red 31 with green and blue
    // 0. The saved bytes come out as blue 0, green 0, red 0xF8, that is 31 << 3.
    static_cast<std::uint8_t*>(red.base.pixels)[0] = 0x00;
    static_cast<std::uint8_t*>(red.base.pixels)[1] = 0xF8;
    ASSERT_EQ(SaveBaseImageBMP(u"r.bmp", &red.base), 0);
    const Bytes r = ReadFile("r.bmp");
    EXPECT_EQ(r[54], 0);
    EXPECT_EQ(r[55], 0);
    EXPECT_EQ(r[56], 0xF8);
}

TEST_F(ImageSave, BmpOfAChannelImageFailsAndWritesNothing) {
    // The file is removed first, so an empty read proves the failing save created nothing.
    std::remove("f.bmp");
    BASEIMAGE image{};
    ASSERT_EQ(AllocBaseImageARGBF32(2, 2, &image), 0);
    EXPECT_EQ(SaveBaseImageBMP(u"f.bmp", &image), -1);
    EXPECT_TRUE(ReadFile("f.bmp").empty());
    ReleaseBaseImage(&image);
}

TEST_F(ImageSave, DdsHeaderFieldsAndMipLevelsPaddedToEightBytes) {
    Owned one(4, 4, Format(SetPixelFormatARGB8));
    // The file is a 4-byte magic followed by a 124-byte header, then 4 * 4 * 4 = 64 pixel bytes.
    ASSERT_EQ(SaveBaseImageDDS(u"a.dds", &one.base, 0, 0), 0);
    const Bytes a = ReadFile("a.dds");
    ASSERT_EQ(a.size(), 128u + 64u);
    struct Field {
        std::size_t offset;
        std::uint32_t value;
    };
    // Offsets are DDS header fields counted after the magic: size, flags, height, width, pitch,
    // mip count (24), pixel format size, flags and bit count (72, 76, 84), the red, green, blue
    // and alpha masks (88 to 100), and the two caps words.
    for (Field f : {Field{0, 124}, Field{4, 0x100F}, Field{8, 4}, Field{12, 4}, Field{16, 16}, Field{24, 0},
                    Field{72, 32}, Field{76, 65}, Field{84, 32}, Field{88, 0xFF0000}, Field{92, 0xFF00},
                    Field{96, 0xFF}, Field{100, 0xFF000000u}, Field{104, 0x1002}, Field{108, 0}})
        EXPECT_EQ(Le32(a, 4 + f.offset), f.value) << f.offset;

    // Levels of 2 x 2 and 1 x 1 ARGB8 take 16, 4 and 4 bytes. Each level is padded to a multiple
    // of 8, giving 128 + 16 + 8 + 8.
    BASEIMAGE levels[3];
    AllocBaseImageARGB8(2, 2, &levels[0]);
    AllocBaseImageARGB8(1, 1, &levels[1]);
    AllocBaseImageARGB8(1, 1, &levels[2]);
    for (BASEIMAGE& l : levels) std::memset(l.pixels, 0xAB, static_cast<std::size_t>(l.pitch) * l.height);
    ASSERT_EQ(SaveBaseImageDDS(u"m.dds", levels, 0, 3), 0);
    const Bytes m = ReadFile("m.dds");
    ASSERT_EQ(m.size(), 128u + 16u + 8u + 8u);
    EXPECT_EQ(Le32(m, 4 + 4), 0x2100Fu);
    EXPECT_EQ(Le32(m, 4 + 24), 3u);
    EXPECT_EQ(Le32(m, 4 + 104), 0x401008u + 2u);
    // Offset 144 is the first byte of level 1, and offset 148 is that level's zero padding.
    EXPECT_EQ(Le32(m, 128 + 16), 0xABABABABu);
    EXPECT_EQ(Le32(m, 128 + 20), 0u);
    for (BASEIMAGE& l : levels) ReleaseBaseImage(&l);
}

TEST_F(ImageSave, DdsOfAThreeChannelHalfFloatImageFails) {
    std::remove("h.dds");
    PixelFormat half{};
    // Three channels of 16 bits each, so one pixel takes 6 bytes, matching the pitch below.
    SetupPixelFormat(&half, 0, 0, 0, 0, 0, 3, 16, 1);
    BASEIMAGE image{};
    image.format = half;
    image.width = image.height = 1;
    std::uint8_t pixel[8] = {};
    image.pixels = pixel;
    image.pitch = 6;
    EXPECT_EQ(SaveBaseImageDDS(u"h.dds", &image, 0, 0), -1);
    EXPECT_TRUE(ReadFile("h.dds").empty());
}

TEST_F(ImageSave, AFailedSaveLeavesTheOldFileAndNoTemporary) {
    WriteFile("keep.bmp", Bytes{'o', 'l', 'd'});
    // 64 x 64 is large enough that each saver is still writing when the failure set below
    // triggers.
    Owned image(64, 64, Format(SetPixelFormatXRGB8));
    using Saver = int (*)(BASEIMAGE*);
    const Saver savers[] = {
        [](BASEIMAGE* i) { return SaveBaseImageBMP(u"keep.bmp", i); },
        [](BASEIMAGE* i) { return SaveBaseImageDDS(u"keep.bmp", i, 0, 0); },
        [](BASEIMAGE* i) { return SaveBaseImageJPEG(u"keep.bmp", i, 90, 0); },
        [](BASEIMAGE* i) { return SaveBaseImagePNG(u"keep.bmp", i, 0); },
    };
    for (Saver save : savers) {
        // All four savers target keep.bmp. After each failure, the old three bytes must still be
        // there.
        Win32::Stub_SetWriteFailureAfter(100);
        EXPECT_EQ(save(&image.base), -1);
        Win32::Stub_SetWriteFailureAfter(-1);
        EXPECT_EQ(ReadFile("keep.bmp"), (Bytes{'o', 'l', 'd'}));
    }
    // Nothing but the old file is left in the folder under its name.
    Win32::WIN32_FIND_DATAW found;
    // No file named keep.bmp followed by a suffix may be left behind by a failed save.
    Win32::HANDLE search = Win32::FindFirstFileW(u"keep.bmp.*", &found);
    EXPECT_EQ(search, Win32::INVALID_HANDLE_VALUE);
    if (search != Win32::INVALID_HANDLE_VALUE) Win32::FindClose(search);
    // A save that succeeds replaces it.
    ASSERT_EQ(SaveBaseImageBMP(u"keep.bmp", &image.base), 0);
    // The 192-byte rows are already a multiple of 4: 54 + 64 * 64 * 3 = 12342.
    EXPECT_EQ(ReadFile("keep.bmp").size(), 54u + 64u * 64u * 3u);
}

TEST_F(ImageSave, JpegIsBaselineRgbAndPngColourTypeFollowsAlpha) {
    Owned argb(5, 4, Format(SetPixelFormatARGB8));
    ASSERT_EQ(SaveBaseImageJPEG(u"q.jpg", &argb.base, 90, 0), 0);
    const Bytes jpeg = ReadFile("q.jpg");
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    // libjpeg parses the header of the saved file and confirms 3 components, no progressive mode
    // and the width.
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.num_components, 3);
    EXPECT_FALSE(info.progressive_mode);
    EXPECT_EQ(info.image_width, 5u);
    jpeg_destroy_decompress(&info);
    // Start of frame 0: baseline.
    bool baseline = false;
    // Looks for the FF C0 marker anywhere in the file.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) baseline |= jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0;
    EXPECT_TRUE(baseline);

    struct Case {
        int (*set)(PixelFormat*);
        int colourType;
    };
    for (Case c : {Case{SetPixelFormatARGB8, 6}, Case{SetPixelFormatR5G6B5, 2}}) {
        Owned image(3, 3, Format(c.set));
        ASSERT_EQ(SaveBaseImagePNG(u"t.png", &image.base, 6), 0);
        const Bytes png = ReadFile("t.png");
        ASSERT_GT(png.size(), 26u);
        // After the 8-byte signature and the IHDR length and type, bytes 24 and 25 are the bit
        // depth and colour type. An alpha channel gives 6 (RGBA), and R5G6B5 gives 2 (RGB).
        EXPECT_EQ(png[24], 8);
        EXPECT_EQ(png[25], c.colourType);
    }
}

TEST_F(ImageSave, WrittenFilesReadBackThroughTheReaders) {
    Owned image(7, 5, Format(SetPixelFormatARGB8));
    ASSERT_EQ(SaveBaseImagePNG(u"back.png", &image.base, 9), 0);
    Image png;
    Decode(ReadImagePNG, ReadFile("back.png"), &png);
    ASSERT_EQ(png.result, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(png.Argb(x, y), ReadBaseImagePixelARGB(&image.base, x, y)) << x << y;
    ASSERT_EQ(SaveBaseImageBMP(u"back.bmp", &image.base), 0);
    Image bmp;
    Decode(ReadImageBMP, ReadFile("back.bmp"), &bmp);
    ASSERT_EQ(bmp.result, 0);
    // BMP is compared on the colour bits only, with alpha masked out.
    EXPECT_EQ(bmp.Argb(6, 4) & 0xFFFFFFu, ReadBaseImagePixelARGB(&image.base, 6, 4) & 0xFFFFFFu);
}

// A 40-byte info header with one plane. A negative height marks rows stored top-down.
Win32::BITMAPINFO Header(int width, int height, int bits, int compression) {
    Win32::BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<Win32::WORD>(bits);
    info.bmiHeader.biCompression = static_cast<Win32::DWORD>(compression);
    return info;
}

TEST_F(ImageSave, BitmapToBaseImageBorrowsCopiesOrRefuses) {
    // 2 x 2, 24 bits: rows of 8 bytes.
    std::uint8_t rows[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    struct Case {
        const char* name;
        int height;
        int bits;
        int compression;
        int copy;
        int result;
        bool borrowed;
    };
    // Top-down 24-bit rows are borrowed (result 0) unless a copy is asked for (result 1).
    // Bottom-up rows must be reversed, so they are copied even when no copy is asked for. A plain
    // 32-bit top-down header is refused with -1.
    const Case cases[] = {
        {"top-down borrowed", -2, 24, Win32::BI_RGB, 0, 0, true},
        {"top-down copied", -2, 24, Win32::BI_RGB, 1, 1, false},
        {"bottom-up redrawn", 2, 24, Win32::BI_RGB, 0, 1, false},
        {"top-down 32-bit plain", -2, 32, Win32::BI_RGB, 0, -1, false},
    };
    for (const Case& c : cases) {
        const Win32::BITMAPINFO info = Header(2, c.height, c.bits, c.compression);
        BASEIMAGE image{};
        EXPECT_EQ(BitmapToBaseImage(&info, rows, &image, c.copy), c.result) << c.name;
        if (c.result < 0) continue;
        EXPECT_EQ(image.pixels == rows, c.borrowed) << c.name;
        EXPECT_EQ(image.format.bitsPerPixel, 24) << c.name;
        EXPECT_EQ(image.pitch, 8) << c.name;
        const auto* p = static_cast<const std::uint8_t*>(image.pixels);
        // Bottom-up input: the first stored row is the image's last.
        EXPECT_EQ(p[0], c.height > 0 ? 7 : 1) << c.name;
        // Borrowed pixels belong to rows, so only copies are released.
        if (!c.borrowed) ReleaseBaseImage(&image);
    }

    // Bit fields: the masks become the format's, the uncovered bit the spare mask.
    Win32::BITMAPINFO fields = Header(1, -1, 16, Win32::BI_BITFIELDS);
    const std::uint32_t masks[3] = {0x7C00, 0x3E0, 0x1F};
    std::memcpy(fields.bmiColors, masks, sizeof masks);
    BASEIMAGE image{};
    EXPECT_EQ(BitmapToBaseImage(&fields, rows, &image, 0), 0);
    EXPECT_EQ(image.format.redMask, 0x7C00u);
    EXPECT_EQ(image.format.spareMask, 0x8000u);
    EXPECT_EQ(image.pitch, 4);
}

TEST_F(ImageSave, BaseImageToBitmapSharesOrConvertsRows) {
    // 4 pixels of 3 bytes: the row is already a multiple of four.
    Owned rgb(4, 2, Format(SetPixelFormatRGB8));
    Win32::BITMAPINFO info{};
    void* bits = nullptr;
    EXPECT_EQ(BaseImageToBitmap(&rgb.base, &info, &bits, 0, 0), 0);
    EXPECT_EQ(bits, rgb.base.pixels);
    EXPECT_EQ(info.bmiHeader.biHeight, -2);
    EXPECT_EQ(info.bmiHeader.biBitCount, 24);
    // Asking for a copy returns 1 and a new buffer, which the caller frees with DXFREE.
    EXPECT_EQ(BaseImageToBitmap(&rgb.base, &info, &bits, 1, 0), 1);
    EXPECT_NE(bits, rgb.base.pixels);
    DXFREE(bits);

    Owned argb(3, 1, Format(SetPixelFormatARGB8));
    // ARGB8 has to be converted, so 1 comes back even with no copy asked for. The result is 24-bit
    // rows that keep each pixel's first three bytes.
    ASSERT_EQ(BaseImageToBitmap(&argb.base, &info, &bits, 0, 0), 1);
    const auto* row = static_cast<const std::uint8_t*>(bits);
    const auto* src = static_cast<const std::uint8_t*>(argb.base.pixels);
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(row[x * 3 + c], src[x * 4 + c]);
    DXFREE(bits);

    Owned grey(3, 1, Format(SetPixelFormatGray8));
    // An 8-bit grey image keeps 8 bits and gains a grey palette, so entry 9 holds 9.
    ASSERT_EQ(BaseImageToBitmap(&grey.base, &info, &bits, 1, 0), 1);
    EXPECT_EQ(info.bmiHeader.biBitCount, 8);
    EXPECT_EQ(info.bmiColors[9].rgbGreen, 9);
    DXFREE(bits);
}

TEST_F(ImageSave, DibGraphOfAnImageInMemory) {
    Owned image(3, 2, Format(SetPixelFormatXRGB8));
    ASSERT_EQ(SaveBaseImageBMP(u"dib.bmp", &image.base), 0);
    const Bytes file = ReadFile("dib.bmp");
    for (int mirror : {0, 1}) {
        // The BMP is loaded from memory twice, first as is and then mirrored left to right.
        Win32::HBITMAP section = LoadImageAsDIB(nullptr, file.data(), file.size(), 1, mirror, nullptr);
        ASSERT_NE(section, nullptr) << mirror;
        Win32::BITMAP b{};
        ASSERT_EQ(Win32::GetObjectA(section, sizeof b, &b), static_cast<int>(sizeof b));
        EXPECT_EQ(b.bmWidth, 3);
        EXPECT_EQ(b.bmHeight, 2);
        // Row 1, pixel 0 of the section: the image's pixel 0 of row 1, or pixel 2 when mirrored.
        const auto* section1 = static_cast<const std::uint8_t*>(b.bmBits) + b.bmWidthBytes;
        // Pixels are 4 bytes in the source, so an offset of 8 is pixel 2 of row 1, which lands at
        // pixel 0 when mirrored.
        const auto* image1 = static_cast<const std::uint8_t*>(image.base.pixels) + image.base.pitch + (mirror ? 8 : 0);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(section1[c], image1[c]) << mirror << c;
        EXPECT_TRUE(Win32::DeleteObject(section));
    }
    // An 8-bit image gives an 8-bit section; a requested 16-bit format a 16-bit one.
    Owned grey(4, 1, Format(SetPixelFormatGray8));
    ASSERT_EQ(SaveBaseImageBMP(u"grey.bmp", &grey.base), 0);
    const Bytes greyFile = ReadFile("grey.bmp");
    PixelFormat r5g6b5 = Format(SetPixelFormatR5G6B5);
    // The first pass requests no format and keeps 8 bits. The second requests R5G6B5 and should
    // get a 16-bit section.
    for (PixelFormat* requested : {static_cast<PixelFormat*>(nullptr), &r5g6b5}) {
        Win32::HBITMAP section = LoadImageAsDIB(nullptr, greyFile.data(), greyFile.size(), 1, 0, requested);
        ASSERT_NE(section, nullptr);
        Win32::BITMAP b{};
        Win32::GetObjectA(section, sizeof b, &b);
        EXPECT_EQ(b.bmBitsPixel, requested != nullptr ? 16 : 8);
        if (requested == nullptr) {
            // Pixel 3 of the grey image holds 4 from Owned's count-up fill.
            EXPECT_EQ(static_cast<const std::uint8_t*>(b.bmBits)[3], 4);  // grey level 4
        }
        EXPECT_TRUE(Win32::DeleteObject(section));
    }
    // The first 10 bytes of a BMP are not enough to load, and a missing file also gives null.
    EXPECT_EQ(LoadImageAsDIB(nullptr, file.data(), 10, 1, 0, nullptr), nullptr);
    EXPECT_EQ(LoadImageFileAsDIB(u"no such image.bmp", 0, nullptr), nullptr);
}

}  // namespace
