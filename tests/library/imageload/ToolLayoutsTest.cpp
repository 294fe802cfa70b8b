// Image layouts that common tools write and the fixed layouts do not cover: BMPs with the 108/124-byte headers,
// short colour tables and alpha masks, DXT1 mip chains of sizes that are not multiples of 4, and 16-bit PNG keys.
#include <gtest/gtest.h>

#include "ImageFileBuilders.h"
#include "ImageLoadTestSupport.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxUseCLib.h"

using namespace RaZod;
using namespace ImageFileBuilders;
using ImageLoadTestSupport::Decode;
using ImageLoadTestSupport::Image;

namespace {

// A BMP with a 124-byte information header: `colours` stored table entries (0 = the header names none), the
// red, green, blue and alpha masks inside the header, then `table` and the pixel data.
Bytes BmpV5(int width, int height, int bitCount, std::uint32_t compression, std::uint32_t colours,
            const std::uint32_t (&masks)[4], const std::vector<std::uint32_t>& table, const Bytes& data) {
    Bytes b;
    const std::uint32_t offset = 14 + 124 + static_cast<std::uint32_t>(table.size()) * 4;
    PutText(b, "BM");
    Put32(b, offset + static_cast<std::uint32_t>(data.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 124);
    Put32(b, static_cast<std::uint32_t>(width));
    Put32(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, bitCount);
    Put32(b, compression);
    Put32(b, static_cast<std::uint32_t>(data.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, colours);
    Put32(b, 0);
    for (std::uint32_t m : masks) Put32(b, m);
    PutText(b, "BGRs");            // colour space
    for (int i = 0; i < 12; ++i) Put32(b, 0x11111111u * static_cast<std::uint32_t>(i + 1));  // end points, gammas
    for (int i = 0; i < 4; ++i) Put32(b, 0);  // intent, profile data and size, reserved
    for (std::uint32_t v : table) Put32(b, v);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(ToolLayouts, BmpWithA124ByteHeaderAndSixteenStoredColours) {
    // 8 bits per pixel, 16 colours stored (the header says so): pixel i shows colour i.
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < 16; ++i) table.push_back(i * 0x0F0E0Du + 0x010203u);
    Bytes data;
    for (int i = 0; i < 16; ++i) Put8(data, static_cast<unsigned>(15 - i));  // bottom-up: one row of 16
    const std::uint32_t noMasks[4] = {0, 0, 0, 0};
    Image img;
    Decode(ReadImageBMP, BmpV5(16, 1, 8, 0, 16, noMasks, table, data), &img);
    ASSERT_EQ(img.result, 0);
    ASSERT_EQ(img.base.format.bitsPerPixel, 8);
    for (int x = 0; x < 16; ++x) {
        const unsigned index = img.At(x, 0);
        EXPECT_EQ(index, static_cast<unsigned>(15 - x));
        const PaletteColor& c = img.base.format.palette[index];
        const std::uint32_t rgb = static_cast<std::uint32_t>(c.red) << 16 | c.green << 8 | c.blue;
        EXPECT_EQ(rgb, table[index]) << "entry " << index;
    }
}

TEST(ToolLayouts, BmpAlphaMasksKeepTheirAlpha) {
    struct Case {
        const char* name;
        int bits;
        std::uint32_t masks[4];
        std::uint32_t stored;  // the one pixel as the file holds it
        std::uint32_t argb;    // what it must read as
    };
    // 16-bit layouts keep their pixels as stored, with the alpha mask in the format.
    const Case cases[] = {
        {"32-bit ARGB", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x80112233, 0x80112233},
        {"32-bit RGBA", 32, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, 0x11223380, 0x80112233},
        {"16-bit A1R5G5B5", 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, 0x8000 | 31 << 10 | 16, 0},
        {"16-bit A4R4G4B4", 16, {0xF00, 0xF0, 0xF, 0xF000}, 0x7F80, 0},
    };
    for (const Case& c : cases) {
        Bytes data;
        if (c.bits == 32) {
            Put32(data, c.stored);
        } else {
            Put16(data, c.stored);
            Put16(data, 0);
        }
        Image img;
        Decode(ReadImageBMP, BmpV5(1, 1, c.bits, 3, 0, c.masks, {}, data), &img);
        ASSERT_EQ(img.result, 0) << c.name;
        const PixelFormat& f = img.base.format;
        EXPECT_EQ(f.alphaMask, c.masks[3]) << c.name;
        EXPECT_EQ(f.redMask, c.masks[0]) << c.name;
        EXPECT_EQ(f.blueMask, c.masks[2]) << c.name;
        EXPECT_EQ(f.bitsPerPixel, c.bits) << c.name;
        if (c.bits == 32)
            EXPECT_EQ(ReadBaseImagePixelARGB(&img.base, 0, 0), c.argb) << c.name;
        else
            EXPECT_EQ(img.At(0, 0), c.stored) << c.name;
    }
}

TEST(ToolLayouts, Dxt1MipChainOf18By10) {
    // Levels 18x10, 9x5, 4x2, 2x1, 1x1: 5x3, 3x2, 1, 1 and 1 blocks of 8 bytes.
    DdsSpec d;
    d.width = 18;
    d.height = 10;
    d.flags |= 0x20000;
    d.caps |= 0x400008;
    d.mipCount = 5;
    d.formatFlags = 4;
    d.fourCC = FourCC("DXT1");
    const Bytes red = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    for (int i = 0; i < 15 + 6 + 1 + 1 + 1; ++i) d.data.insert(d.data.end(), red.begin(), red.end());
    Image img;
    Decode(ReadImageDDS, Dds(d), &img);
    ASSERT_EQ(img.result, 0);
    EXPECT_EQ(img.base.mipCount, 5);
    EXPECT_EQ(GetBaseImageDataSize(&img.base), static_cast<int>(d.data.size()));
    ASSERT_EQ(DecodeCompressedBaseImage(&img.base, 1), 0);
    EXPECT_EQ(img.At(17, 9), 0xFFFF0000u);
    // One block less is a short file.
    d.data.resize(d.data.size() - 8);
    Image cut;
    Decode(ReadImageDDS, Dds(d), &cut);
    EXPECT_EQ(cut.result, -1);
}

// A 16-bit RGB PNG keyed on (0x1234, 0x5678, 0x9ABC); pixel 1 differs from the key in the low byte of blue only.
Bytes KeyedPng16(int colorType) {
    PngSpec p;
    p.width = 3;
    p.height = 1;
    p.colorType = colorType;
    p.depth = 16;
    p.filter = PNG_FILTER_PAETH;
    p.keyed = true;
    p.key.red = 0x1234;
    p.key.green = 0x5678;
    p.key.blue = 0x9ABC;
    p.key.gray = 0x9ABC;
    const std::vector<std::uint16_t> samples =
        colorType == PNG_COLOR_TYPE_GRAY ? std::vector<std::uint16_t>{0x9ABC, 0x9ABD, 0x9BBC}
                                         : std::vector<std::uint16_t>{0x1234, 0x5678, 0x9ABC, 0x1234, 0x5678, 0x9ABD,
                                                                      0x1334, 0x5678, 0x9ABC};
    Bytes row;
    for (std::uint16_t v : samples) {
        Put8(row, v >> 8);
        Put8(row, v & 0xFF);
    }
    p.rows = {row};
    return Png(p);
}

TEST(ToolLayouts, SixteenBitPngKeysCompareAllSixteenBits) {
    for (ImageReader reader : {ReadImagePNGOwn, ReadImagePNG}) {
        for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_GRAY}) {
            Image img;
            Decode(reader, KeyedPng16(type), &img);
            ASSERT_EQ(img.result, 0);
            ASSERT_EQ(img.base.format.bytesPerPixel, 4);
            std::uint32_t argb[3] = {};
            for (int x = 0; x < 3; ++x) argb[x] = img.At(x, 0);
            const std::string name = std::string(reader == ReadImagePNG ? "libpng" : "own") + " type " +
                                     std::to_string(type);
            if (type == PNG_COLOR_TYPE_RGB) {
                EXPECT_EQ(argb[0], 0x0012569Au) << name;
                EXPECT_EQ(argb[1], 0xFF12569Au) << name;  // low byte of blue differs
                EXPECT_EQ(argb[2], 0xFF13569Au) << name;
            } else {
                EXPECT_EQ(argb[0], 0x009A9A9Au) << name;
                EXPECT_EQ(argb[1], 0xFF9A9A9Au) << name;  // low byte differs
                EXPECT_EQ(argb[2], 0xFF9B9B9Bu) << name;
            }
        }
    }
}

}  // namespace
