// Tests of the JPEG, libpng, TIFF and platform readers on files made in the test with the libraries.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <utility>

#include <png.h>
#include <tiffio.h>

#include "CodecTestSupport.h"
#include "Library/Main/DxUseCLib.h"
#include "Library/Main/Windows/DxBaseImageWin.h"

// libjpeg last: its TRUE and FALSE macros would hide the system types' constants.
// clang-format off
#include <jpeglib.h>
// clang-format on

using namespace RaZod;
using namespace CodecTestSupport;

namespace {

// A JPEG of `components` (1 grey, 3 RGB, 4 CMYK) at quality 100, each pixel `sample`, or with `noise` a
// pattern that fills most of the file with scan data; `tune` may change the compressor's settings (progressive
// scans, restart markers) before it starts.
Bytes MakeJpeg(int width, int height, int components, const std::vector<std::uint8_t>& sample, bool noise = false,
               void (*tune)(jpeg_compress_struct*) = nullptr) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (tune != nullptr) tune(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width * components));
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < components; ++c) row[static_cast<std::size_t>(x * components + c)] = sample[c];
    JSAMPROW rows[1] = {row.data()};
    for (int y = 0; y < height; ++y) {
        if (noise)
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>((i * 7919u + y * 104729u) >> 3);
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes file(out, out + size);
    std::free(out);
    return file;
}

void ExpectNear(int actual, int expected, const char* what) { EXPECT_NEAR(actual, expected, 3) << what; }

TEST(JpegReader, GreyRgbAndCmykComeOutAsGreyPaletteOrR8G8B8) {
    struct Case {
        const char* name;
        int components;
        std::vector<std::uint8_t> sample;
        int bytesPerPixel;
        int r, g, b;
    };
    const Case cases[] = {
        {"grey", 1, {120}, 1, 120, 120, 120},
        {"rgb", 3, {200, 100, 50}, 3, 200, 100, 50},
        // C, M, Y, K as stored: each colour is the channel times K / 255.
        {"cmyk", 4, {200, 100, 50, 128}, 3, 200 * 128 / 255, 100 * 128 / 255, 50 * 128 / 255},
    };
    for (const Case& c : cases) {
        Image img;
        Decode(ReadImageJPEG, MakeJpeg(16, 8, c.components, c.sample), &img);
        ASSERT_EQ(img.result, 0) << c.name;
        EXPECT_EQ(img.base.width, 16) << c.name;
        EXPECT_EQ(img.base.height, 8) << c.name;
        EXPECT_EQ(img.base.format.bytesPerPixel, c.bytesPerPixel) << c.name;
        EXPECT_EQ(img.base.pitch, 16 * c.bytesPerPixel) << c.name;
        const std::uint32_t p = img.Argb(5, 3);
        ExpectNear(static_cast<int>(p >> 16 & 0xFF), c.r, c.name);
        ExpectNear(static_cast<int>(p >> 8 & 0xFF), c.g, c.name);
        ExpectNear(static_cast<int>(p & 0xFF), c.b, c.name);
    }
}

TEST(JpegReader, FormatOnlyGivesTheSizeAndNoPixels) {
    Image img;
    Decode(ReadImageJPEG, MakeJpeg(24, 10, 3, {1, 2, 3}), &img, 1);
    ASSERT_EQ(img.result, 0);
    EXPECT_EQ(img.base.width, 24);
    EXPECT_EQ(img.base.height, 10);
    EXPECT_EQ(img.base.pixels, nullptr);
    EXPECT_EQ(img.base.format.bytesPerPixel, 0);
}

// The baseline, progressive and restart-marker forms of a JPEG, as encoders write them.
struct JpegForm {
    const char* name;
    void (*tune)(jpeg_compress_struct*);
};
const JpegForm kJpegForms[] = {
    {"baseline", nullptr},
    {"progressive", [](jpeg_compress_struct* info) { jpeg_simple_progression(info); }},
    {"restart markers", [](jpeg_compress_struct* info) { info->restart_interval = 1; }},
};

// Some cameras and cut downloads leave out the end-of-image code after complete scans: the decoder is given one
// and the image is the whole file's.
TEST(JpegReader, CompleteScansWithoutTheEndCodeDecodeAsTheWholeFile) {
    for (const JpegForm& form : kJpegForms) {
        SCOPED_TRACE(form.name);
        const Bytes whole = MakeJpeg(48, 32, 3, {10, 200, 30}, true, form.tune);
        ASSERT_EQ(whole[whole.size() - 2], 0xFF);
        ASSERT_EQ(whole[whole.size() - 1], 0xD9);
        Image complete, withoutEnd;
        Decode(ReadImageJPEG, whole, &complete);
        Decode(ReadImageJPEG, Bytes(whole.begin(), whole.end() - 2), &withoutEnd);
        ASSERT_EQ(complete.result, 0);
        ASSERT_EQ(withoutEnd.result, 0);
        ASSERT_EQ(withoutEnd.base.pitch, complete.base.pitch);
        EXPECT_EQ(std::memcmp(withoutEnd.base.pixels, complete.base.pixels, static_cast<std::size_t>(32 * complete.base.pitch)), 0);
    }
}

TEST(JpegReader, TruncatedDecodesToFullSizeEmptyAndForeignFirstByteAreRefused) {
    Bytes whole = MakeJpeg(64, 64, 3, {10, 200, 30}, true);
    Image complete;
    Decode(ReadImageJPEG, whole, &complete);
    ASSERT_EQ(complete.result, 0);
    // Cut inside the scan data: decoded to its full size, the decoder filling in what comes after the cut with
    // blocks of one flat colour (so the last eight rows are one colour, where the whole file's are not).
    const auto lastRowsPlain = [](Image& img) {
        for (int y = 56; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (img.Argb(x, y) != img.Argb(0, 63)) return false;
        return true;
    };
    EXPECT_FALSE(lastRowsPlain(complete));
    for (std::size_t keep : {whole.size() / 2, whole.size() * 2 / 3}) {
        Image truncated;
        Decode(ReadImageJPEG, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)), &truncated);
        ASSERT_EQ(truncated.result, 0) << keep << " of " << whole.size();
        EXPECT_EQ(truncated.base.width, 64);
        EXPECT_EQ(truncated.base.height, 64);
        ASSERT_NE(truncated.base.pixels, nullptr);
        EXPECT_EQ(truncated.Argb(3, 2), complete.Argb(3, 2));
        EXPECT_TRUE(lastRowsPlain(truncated)) << keep << " of " << whole.size();
    }

    Image empty;
    Decode(ReadImageJPEG, Bytes{}, &empty);
    EXPECT_EQ(empty.result, -1);
    Image onlyMarker;
    Decode(ReadImageJPEG, Bytes{0xFF}, &onlyMarker);
    EXPECT_EQ(onlyMarker.result, -1);
    Bytes foreign = whole;
    foreign[0] = 0x00;
    Image refused;
    Decode(ReadImageJPEG, foreign, &refused);
    EXPECT_EQ(refused.result, -1);
    EXPECT_EQ(refused.base.pixels, nullptr);
}

// A PNG written by libpng from rows of the given layout.
Bytes MakePng(int width, int height, int bitDepth, int colorType, int interlace, const std::vector<Bytes>& rows,
              const png_color_16* key = nullptr) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth, colorType,
                 interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (key != nullptr) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(key));
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (const Bytes& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(LibpngReader, InterlacedRgbaBecomesA8R8G8B8) {
    const int w = 9, h = 7;
    std::vector<Bytes> rows;
    for (int y = 0; y < h; ++y) {
        Bytes r;
        for (int x = 0; x < w; ++x) {
            r.push_back(static_cast<std::uint8_t>(x * 20));
            r.push_back(static_cast<std::uint8_t>(y * 30));
            r.push_back(77);
            r.push_back(static_cast<std::uint8_t>(255 - x - y));
        }
        rows.push_back(r);
    }
    Image img;
    Decode(ReadImagePNG, MakePng(w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, rows), &img);
    ASSERT_EQ(img.result, 0);
    EXPECT_EQ(img.base.format.alphaMask, 0xFF000000u);
    EXPECT_EQ(img.base.format.redMask, 0xFF0000u);
    EXPECT_EQ(img.base.pitch, w * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(img.Argb(x, y), static_cast<std::uint32_t>((255 - x - y) << 24 | (x * 20) << 16 | (y * 30) << 8 | 77))
                << x << "," << y;
}

TEST(LibpngReader, GreyKeyAndLowBitGreyLevels) {
    png_color_16 key{};
    key.gray = 200;
    Image keyed;
    Decode(ReadImagePNG, MakePng(3, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {Bytes{200, 10, 199}}, &key), &keyed);
    ASSERT_EQ(keyed.result, 0);
    EXPECT_EQ(keyed.Argb(0, 0), 0x00C8C8C8u);
    EXPECT_EQ(keyed.Argb(1, 0), 0xFF0A0A0Au);
    EXPECT_EQ(keyed.Argb(2, 0), 0xFFC7C7C7u);

    // 1-bit grey: pixels 1, 0, 1 packed high bit first.
    Image bits;
    Decode(ReadImagePNG, MakePng(3, 1, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {Bytes{0xA0}}), &bits);
    ASSERT_EQ(bits.result, 0);
    EXPECT_EQ(bits.base.format.bytesPerPixel, 1);
    EXPECT_EQ(bits.Row(0)[0], 255);
    EXPECT_EQ(bits.Row(0)[1], 0);
    EXPECT_EQ(bits.Row(0)[2], 255);
}

TEST(LibpngReader, CutFileAndForeignSignatureAreRefused) {
    Bytes file = MakePng(4, 4, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, std::vector<Bytes>(4, Bytes(12, 9)));
    Image cut;
    // libpng's complaint goes to the library log; nothing is printed on the standard streams.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Decode(ReadImagePNG, Bytes(file.begin(), file.end() - 20), &cut);
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(cut.result, -1);
    EXPECT_EQ(cut.base.pixels, nullptr);
    file[1] = 'Q';
    Image foreign;
    Decode(ReadImagePNG, file, &foreign);
    EXPECT_EQ(foreign.result, -1);
}

// A big-endian TIFF of RGB rows, `rowsPerStrip` rows a strip (0: the tag left out).
Bytes MakeTiff(int width, int height, int rowsPerStrip) {
    const char* path = "codec_test.tif";
    TIFF* t = TIFFOpen(path, "wb");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (rowsPerStrip > 0) TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    Bytes row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x) * 3] = static_cast<std::uint8_t>(y);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<std::uint8_t>(x);
            row[static_cast<std::size_t>(x) * 3 + 2] = 9;
        }
        TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(t);
    Bytes file = ReadFile(path);
    std::remove(path);
    return file;
}

TEST(TiffReader, StripsOfABigEndianFileComeTopDown) {
    const Bytes file = MakeTiff(5, 40, 16);
    ASSERT_EQ(file[0], 'M');
    Image img;
    Decode(ReadImageTIFF, file, &img);
    ASSERT_EQ(img.result, 0);
    EXPECT_EQ(img.base.height, 40);
    EXPECT_EQ(img.base.pitch, 20);
    for (int y : {0, 15, 16, 31, 32, 39})
        EXPECT_EQ(img.Argb(3, y), static_cast<std::uint32_t>(0xFF000000u | y << 16 | 3 << 8 | 9)) << y;
}

TEST(TiffReader, WithoutRowsPerStripTheImageIsOneStrip) {
    // Big-endian, 2 x 3 grey, eight directory entries and no rows-per-strip tag; pixels at 110.
    Bytes file{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 8};
    auto entry = [&](int tag, int type, std::uint32_t value) {
        const std::uint8_t e[12] = {static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag), 0,
                                    static_cast<std::uint8_t>(type), 0, 0, 0, 1,
                                    static_cast<std::uint8_t>(type == 3 ? value >> 8 : value >> 24),
                                    static_cast<std::uint8_t>(type == 3 ? value : value >> 16),
                                    static_cast<std::uint8_t>(type == 3 ? 0 : value >> 8),
                                    static_cast<std::uint8_t>(type == 3 ? 0 : value)};
        file.insert(file.end(), e, e + 12);
    };
    entry(256, 3, 2);
    entry(257, 3, 3);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, 110);
    entry(277, 3, 1);
    entry(279, 4, 6);
    for (int i = 0; i < 4; ++i) file.push_back(0);
    ASSERT_EQ(file.size(), 110u);
    for (std::uint8_t v : {10, 20, 30, 40, 50, 60}) file.push_back(v);
    Image img;
    Decode(ReadImageTIFF, file, &img);
    ASSERT_EQ(img.result, 0);
    EXPECT_EQ(img.Argb(0, 0), 0xFF0A0A0Au);
    EXPECT_EQ(img.Argb(1, 2), 0xFF3C3C3Cu);
}

TEST(TiffReader, ForeignOrderMarkAndBrokenDirectoryAreRefused) {
    Bytes file = MakeTiff(2, 2, 1);
    Bytes foreign = file;
    foreign[0] = 'X';
    Image a;
    Decode(ReadImageTIFF, foreign, &a);
    EXPECT_EQ(a.result, -1);
    Image b;
    Decode(ReadImageTIFF, Bytes(file.begin(), file.begin() + 12), &b);
    EXPECT_EQ(b.result, -1);
}

// A 2 x 1 GIF: red then green, from a four-colour table.
Bytes MakeGif() {
    return Bytes{'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x81, 0, 0,
                 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                 0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,
                 2, 2, 0x44, 0x0A, 0, 0x3B};
}

TEST(PlatformReader, GifInMemoryDecodesWithItsColoursAndOtherStreamsAreRefused) {
    BaseImage_CreateWICFactory();
    ASSERT_NE(WICImagingFactory, nullptr);
    const Bytes gif = MakeGif();
    Image img;
    Decode(ReadImageWIC, gif, &img);
    ASSERT_EQ(img.result, 0);
    EXPECT_EQ(img.base.width, 2);
    EXPECT_EQ(img.base.height, 1);
    EXPECT_EQ(img.Argb(0, 0) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(img.Argb(1, 0) & 0xFFFFFFu, 0x00FF00u);

    // The same bytes behind a stream whose read is not the memory stream's.
    RaZod::MemoryStream* memory = File_CreateMemoryStream(gif.data(), static_cast<std::uint32_t>(gif.size()));
    StreamDataFunctions functions = *File_GetMemoryStreamFunctions();
    functions.Read = [](void* buffer, std::uint32_t size, std::uint32_t count, StreamValue s) {
        return File_MemoryStreamRead(buffer, size, count, s);
    };
    StreamData other{functions, reinterpret_cast<StreamValue>(memory)};
    BASEIMAGE image{};
    EXPECT_EQ(ReadImageWIC(&other, &image, 0), -1);
    other.Functions.Close(other.Stream);

    Image garbage;
    Decode(ReadImageWIC, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, &garbage);
    EXPECT_EQ(garbage.result, -1);
    BaseImage_ReleaseWICFactory();
    Image noFactory;
    Decode(ReadImageWIC, gif, &noFactory);
    EXPECT_EQ(noFactory.result, -1);
}

// A 2 x 1 24-bit BMP (blue then red) with the given planes and depth in its info header.
Bytes MakeBmp(std::uint16_t planes, std::uint16_t depth) {
    Bytes b(62, 0);
    const auto put = [&b](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, 62, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 2, 4);
    put(22, 1, 4);
    put(26, planes, 2);
    put(28, depth, 2);
    put(34, 8, 4);
    b[54] = 0xFF;  // blue
    b[59] = 0xFF;  // red
    return b;
}

TEST(PlatformReader, OnlyTheComponentsFormatsAndPlausibleBmpsReachTheSystemLoader) {
    BaseImage_CreateWICFactory();
    ASSERT_NE(WICImagingFactory, nullptr);
    Image good;
    Decode(ReadImageWIC, MakeBmp(1, 24), &good);
    ASSERT_EQ(good.result, 0);
    EXPECT_EQ(good.Argb(0, 0) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(good.Argb(1, 0) & 0xFFFFFFu, 0xFF0000u);
    // A depth of 256 once made the system loader ask for gigabytes for its rows.
    for (auto [planes, depth] : {std::pair<int, int>{1, 256}, {1, 0}, {1, 7}, {0, 24}, {6144, 24}}) {
        Image bad;
        Decode(ReadImageWIC, MakeBmp(static_cast<std::uint16_t>(planes), static_cast<std::uint16_t>(depth)), &bad);
        EXPECT_EQ(bad.result, -1) << planes << " planes, depth " << depth;
    }
    // Formats the imaging component has no decoder for are refused, though the system loader knows them.
    const std::string pnm = "P6\n2 1\n255\n";
    Bytes portable(pnm.begin(), pnm.end());
    for (int i = 0; i < 6; ++i) portable.push_back(0xFF);
    Image foreign;
    Decode(ReadImageWIC, portable, &foreign);
    EXPECT_EQ(foreign.result, -1);
    BaseImage_ReleaseWICFactory();
}

// A 16 x 16 24-bit BMP of a busy pattern, rows bottom-up.
Bytes MakeBusyBmp() {
    Bytes b = MakeBmp(1, 24);
    b.resize(54);
    const auto put = [&b](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(2, 54 + 16 * 16 * 3);
    put(18, 16);
    put(22, 16);
    put(34, 16 * 16 * 3);
    for (int i = 0; i < 16 * 16 * 3; ++i) b.push_back(static_cast<std::uint8_t>(i * 7919u >> 4));
    return b;
}

// A 4 x 2 RLE8 BMP: a run of four 1s, end of line, a run of four 2s, end of bitmap.
Bytes MakeRleBmp() {
    Bytes b = MakeBmp(1, 8);
    b.resize(54);
    const auto put = [&b](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    for (int i = 0; i < 256; ++i) {
        for (std::uint8_t v : {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), std::uint8_t{0}, std::uint8_t{0}})
            b.push_back(v);
    }
    for (std::uint8_t v : {4, 1, 0, 0, 4, 2, 0, 1}) b.push_back(v);
    put(2, static_cast<std::uint32_t>(b.size()));
    put(10, 54 + 1024);
    put(18, 4);
    put(22, 2);
    put(30, 1);
    put(34, 8);
    return b;
}

// The system loaders decode the front of a file cut short and leave the rest blank; the imaging component
// checks the file against what its structure promises and refuses a PNG or BMP cut short, as the library's own
// readers do.
TEST(PlatformReader, PngAndBmpFilesCutShortAreRefusedAndWholeOnesDecode) {
    BaseImage_CreateWICFactory();
    ASSERT_NE(WICImagingFactory, nullptr);
    std::vector<Bytes> noise;
    for (int y = 0; y < 16; ++y) {
        Bytes row(48);
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>((i * 7919u + y * 104729u) >> 3);
        noise.push_back(row);
    }
    const std::pair<const char*, Bytes> files[] = {
        {"png", MakePng(16, 16, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, noise)},
        {"interlaced png", MakePng(16, 16, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, noise)},
        {"bmp", MakeBusyBmp()},
        {"rle8 bmp", MakeRleBmp()},
    };
    for (const auto& [name, whole] : files) {
        SCOPED_TRACE(name);
        Image complete;
        Decode(ReadImageWIC, whole, &complete);
        ASSERT_EQ(complete.result, 0);
        for (std::size_t keep : {whole.size() / 2, whole.size() * 9 / 10, whole.size() - 3}) {
            Image cut;
            Decode(ReadImageWIC, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)), &cut);
            EXPECT_EQ(cut.result, -1) << keep << " of " << whole.size();
            EXPECT_EQ(cut.base.pixels, nullptr);
        }
    }
    BaseImage_ReleaseWICFactory();
}

// A JPEG without its end-of-image code, or cut inside its scan data, decodes through the imaging component to the
// same pixels as through the library's JPEG reader; one cut inside its headers is refused by both. (The system
// loader cannot finish a progressive file cut inside its scans and refuses it; the library's reader, which the
// game tries first, decodes it.)
TEST(PlatformReader, AJpegThatRunsOutDecodesAsTheLibraryReaderDecodesIt) {
    BaseImage_CreateWICFactory();
    ASSERT_NE(WICImagingFactory, nullptr);
    for (const JpegForm& form : kJpegForms) {
        const Bytes whole = MakeJpeg(32, 32, 3, {10, 200, 30}, true, form.tune);
        const bool progressive = std::string(form.name) == "progressive";
        const std::pair<const char*, std::size_t> cuts[] = {
            {"whole", whole.size()}, {"without its end code", whole.size() - 2}, {"cut in its scans", whole.size() * 3 / 4}};
        for (const auto& [name, keep] : cuts) {
            SCOPED_TRACE(std::string(form.name) + ", " + name);
            const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
            Image library, platform;
            Decode(ReadImageJPEG, file, &library);
            Decode(ReadImageWIC, file, &platform);
            ASSERT_EQ(library.result, 0);
            if (progressive && keep < whole.size() - 2) {
                EXPECT_EQ(platform.result, -1);
                continue;
            }
            ASSERT_EQ(platform.result, 0);
            ASSERT_EQ(platform.base.width, 32);
            ASSERT_EQ(platform.base.height, 32);
            int differing = 0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) differing += (platform.Argb(x, y) & 0xFFFFFFu) != (library.Argb(x, y) & 0xFFFFFFu);
            EXPECT_EQ(differing, 0);
        }
        SCOPED_TRACE(form.name);
        const Bytes headersCut(whole.begin(), whole.begin() + 100);
        Image library, platform;
        Decode(ReadImageJPEG, headersCut, &library);
        Decode(ReadImageWIC, headersCut, &platform);
        EXPECT_EQ(library.result, -1);
        EXPECT_EQ(platform.result, -1);
    }
    BaseImage_ReleaseWICFactory();
}

// A 4 x 2 4-bit BMP whose header states `colours` palette colours, with `entries` entries stored; `unpadded`
// leaves out the last row's padding.
Bytes MakePaletteBmp(std::uint32_t colours, std::uint32_t entries, bool unpadded = false) {
    Bytes b;
    const auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const std::uint32_t offset = 54 + entries * 4, size = offset + (unpadded ? 6 : 8);
    b = {'B', 'M'};
    put(size, 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(4, 4);
    put(2, 4);
    put(1, 2);
    put(4, 2);
    put(0, 4);
    put(8, 4);
    put(2835, 4);
    put(2835, 4);
    put(colours, 4);
    put(0, 4);
    for (std::uint32_t i = 0; i < entries; ++i) put(i * 0x111111u, 4);
    for (std::uint8_t v : {0x01, 0x23, 0, 0, 0x45, 0x67}) b.push_back(v);
    if (!unpadded) b.insert(b.end(), {0, 0});
    return b;
}

// The system loader sizes its palette from the colour count the header states: a count past what the depth can
// index, or past the entries stored before the pixel data, is refused before the loader sees it. A last row
// without its padding decodes whole.
TEST(PlatformReader, BmpColourCountsTheFileCannotHoldAreRefusedAndAnUnpaddedLastRowDecodes) {
    BaseImage_CreateWICFactory();
    ASSERT_NE(WICImagingFactory, nullptr);
    struct Case {
        const char* name;
        Bytes file;
        int result;
    };
    const Case cases[] = {
        {"all sixteen", MakePaletteBmp(16, 16), 0},
        {"eight of them", MakePaletteBmp(8, 8), 0},
        {"the depth's count implied", MakePaletteBmp(0, 16), 0},
        {"last row unpadded", MakePaletteBmp(16, 16, true), 0},
        {"seventeen at four bits", MakePaletteBmp(17, 17), -1},
        {"2^31", MakePaletteBmp(0x80000000u, 16), -1},
        {"all of 32 bits", MakePaletteBmp(0xFFFFFFFFu, 16), -1},
        {"more than are stored", MakePaletteBmp(16, 8), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        Decode(ReadImageWIC, c.file, &img);
        ASSERT_EQ(img.result, c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(img.base.width, 4);
        EXPECT_EQ(img.base.height, 2);
        // Bottom-up: the last stored row is the top one.
        EXPECT_EQ(img.Argb(3, 0) & 0xFFFFFFu, 0x777777u);
        EXPECT_EQ(img.Argb(0, 1) & 0xFFFFFFu, 0x000000u);
        EXPECT_EQ(img.Argb(3, 1) & 0xFFFFFFu, 0x333333u);
    }
    BaseImage_ReleaseWICFactory();
}

TEST(ReaderTable, JpegInterlacedPngAndTiffAreReachedThroughTheLoadingFront) {
    const Bytes jpeg = MakeJpeg(8, 8, 3, {0, 0, 255});
    const Bytes png = MakePng(2, 2, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, std::vector<Bytes>(2, Bytes(6, 50)));
    const Bytes tiff = MakeTiff(3, 3, 2);
    for (const Bytes* file : {&jpeg, &png, &tiff}) {
        BASEIMAGE image{};
        ASSERT_EQ(LoadBaseImageOrDIBDefault(nullptr, file->data(), file->size(), 1, 0, 0, 0, &image, nullptr, nullptr), 0);
        EXPECT_GT(image.width, 0);
        ReleaseBaseImage(&image);
    }
}

}  // namespace
