// The BMP, TGA, DDS, "BGRA" and "DBIM" readers on files built in code, with the malformed files they refuse.
#include <gtest/gtest.h>

#include "ImageFileBuilders.h"
#include "ImageLoadTestSupport.h"
#include "Library/Main/DxBaseImage.h"

using namespace RaZod;
using namespace ImageFileBuilders;
using ImageLoadTestSupport::Decode;
using ImageLoadTestSupport::Image;

namespace {

// 24-bit BMP rows of 0xRRGGBB pixels given top-down, stored bottom-up unless topDown.
Bytes Rows24(const std::vector<std::vector<std::uint32_t>>& pixels, bool topDown) {
    // Each row is padded with zero bytes to a multiple of four. The padding loop tests the total
    // size, which works because every earlier row already ended on a four-byte boundary. Three
    // pixels give 9 bytes, padded to 12.
    Bytes data;
    const std::size_t n = pixels.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Bottom-up storage writes the last given row first: with n = 2, i = 0 picks pixels[1].
        const auto& row = pixels[topDown ? i : n - 1 - i];
        for (std::uint32_t p : row) {
            // Bytes go out blue, green, red, so 0x112233 is stored as 0x33, 0x22, 0x11.
            Put8(data, p & 0xFF);
            Put8(data, (p >> 8) & 0xFF);
            Put8(data, (p >> 16) & 0xFF);
        }
        while (data.size() % 4) Put8(data, 0);
    }
    return data;
}

TEST(BmpReader, BottomUpAndTopDown24BitGiveTheSameTopDownRows) {
    const std::vector<std::vector<std::uint32_t>> px = {{0x112233, 0x445566, 0x778899}, {0xAABBCC, 0xDDEEFF, 0x010203}};
    Image up, down;
    Decode(ReadImageBMP, Bmp(3, 2, 24, 0, {}, Rows24(px, false)), &up);
    // The negative height marks a top-down file. It must read back with At(x, y) counting y from
    // the top, the same as the bottom-up one.
    Decode(ReadImageBMP, Bmp(3, -2, 24, 0, {}, Rows24(px, true)), &down);
    ASSERT_EQ(up.result, 0);
    ASSERT_EQ(down.result, 0);
    for (Image* img : {&up, &down}) {
        EXPECT_EQ(img->base.width, 3);
        EXPECT_EQ(img->base.height, 2);
        // 3 pixels of 3 bytes make 9, rounded up to the 12 the file row holds.
        EXPECT_EQ(img->base.pitch, 12);
        EXPECT_EQ(img->base.format.bytesPerPixel, 3);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(img->At(x, y), px[y][x]) << x << "," << y;
    }
}

TEST(BmpReader, Bit32KeepsAlphaAnd16BitLayoutsFollowTheirMasks) {
    Bytes data32;
    // One 32-bit pixel fills a whole row, so there is no padding, and its top byte 0x80 must
    // survive as alpha.
    Put32(data32, 0x80112233);
    Image a;
    Decode(ReadImageBMP, Bmp(1, 1, 32, 0, {}, data32), &a);
    ASSERT_EQ(a.result, 0);
    EXPECT_EQ(a.base.format.alphaMask, 0xFF000000u);
    EXPECT_EQ(a.At(0, 0), 0x80112233u);

    struct Case {
        std::uint32_t compression;
        std::vector<std::uint32_t> masks;
        std::uint32_t redMask, greenMask;  // of the result
        int bytes;
        std::uint32_t pixel;  // of the result
    };
    // A 4-4-4 layout is none the reader knows: the system draws it into 24 bits.
    const Case cases[] = {
        {0, {}, 0x7C00, 0x3E0, 2, 0x7C1F},
        {3, {0x7C00, 0x3E0, 0x1F}, 0x7C00, 0x3E0, 2, 0x7C1F},
        {3, {0xF800, 0x7E0, 0x1F}, 0xF800, 0x7E0, 2, 0x7C1F},
        {3, {0xF00, 0xF0, 0xF}, 0xFF0000, 0xFF00, 3, 0xCC11FF},
    };
    // Each case stores the same pixel 0x7C1F and two zero bytes that pad the row to four.
    // Compression 0 gives the default 5-5-5 masks and compression 3 takes the masks given. Under
    // 5-6-5 masks the stored value comes back unchanged. The 4-4-4 expectation 0xCC11FF is each
    // 4-bit field of 0x7C1F (C, 1, F) repeated into a full byte.
    for (const Case& c : cases) {
        Bytes data;
        Put16(data, 0x7C1F);
        Put16(data, 0);
        Image img;
        Decode(ReadImageBMP, Bmp(1, 1, 16, c.compression, c.masks, data), &img);
        ASSERT_EQ(img.result, 0) << c.redMask;
        EXPECT_EQ(img.base.format.redMask, c.redMask);
        EXPECT_EQ(img.base.format.greenMask, c.greenMask);
        EXPECT_EQ(img.base.format.bytesPerPixel, c.bytes);
        EXPECT_EQ(img.At(0, 0), c.pixel) << std::hex << c.redMask;
    }
}

TEST(BmpReader, X1R5G5B5NamesItsUnusedBit) {
    Bytes data;
    // Four zero bytes hold one 16-bit pixel plus its row padding.
    Put32(data, 0);
    Image img;
    Decode(ReadImageBMP, Bmp(1, 1, 16, 0, {}, data), &img);
    ASSERT_EQ(img.result, 0);
    // With compression 0 and 16 bits, the top bit lies outside the red, green and blue masks and
    // must be reported as one spare bit at shift 15.
    EXPECT_EQ(img.base.format.spareMask, 0x8000u);
    EXPECT_EQ(img.base.format.spareShift, 15);
    EXPECT_EQ(img.base.format.spareBitCount, 1);
}

TEST(BmpReader, Rle8DeltaMovesRightAndOnALine) {
    // Only entry 5 has a colour, so every other entry and every skipped pixel reads 0.
    std::vector<std::uint32_t> palette(256, 0);
    palette[5] = 0x00FF0000;
    // two 5s, delta (3, 1), one 7, end of bitmap
    const Bytes data = {2, 5, 0, 2, 3, 1, 1, 7, 0, 1};
    Image img;
    // Height 4 is bottom-up, so decoding starts on top-down row 3, where the two 5s land at x 0
    // and 1. The delta then moves the cursor from x 2 by (3, 1) to x 5 on row 2, where the 7 goes.
    // The skipped pixels (2, 3) and (4, 2) stay 0.
    Decode(ReadImageBMP, Bmp(8, 4, 8, 1, palette, data), &img);
    ASSERT_EQ(img.result, 0);
    // An 8-bit image reports 255 as its highest index.
    EXPECT_EQ(img.base.format.maxPaletteIndex, 255);
    EXPECT_EQ(img.base.format.palette[5].red, 0xFF);
    // The table's top byte, 0 here, comes through as alpha rather than being forced opaque.
    EXPECT_EQ(img.base.format.palette[5].alpha, 0);
    EXPECT_EQ(img.At(0, 3), 5u);
    EXPECT_EQ(img.At(1, 3), 5u);
    EXPECT_EQ(img.At(5, 2), 7u);
    EXPECT_EQ(img.At(4, 2), 0u);
    EXPECT_EQ(img.At(2, 3), 0u);
}

TEST(BmpReader, RunLengthCodesThatLeaveTheImageAreClipped) {
    // Top-down 4 x 2: a run of 10, a literal of 6 on the next line, a delta far out, and data that ends early.
    const Bytes rle8 = {10, 9, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6, 0, 2, 200, 200, 3};
    Image img;
    // Height -2 makes the first decoded row the top one. The run of 10 nines keeps only 4, and
    // after the end of line the literal of 6 keeps 1 to 4. The delta of (200, 200) then leaves the
    // image, and the lone 3 after it cannot form a code, yet the file still loads.
    Decode(ReadImageBMP, Bmp(4, -2, 8, 1, std::vector<std::uint32_t>(256, 0), rle8), &img);
    ASSERT_EQ(img.result, 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(img.At(x, 0), 9u);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(img.At(x, 1), static_cast<std::uint32_t>(x + 1));

    // RLE4 with a run wider than the row: high and low nibbles alternate, the rest is cut.
    const Bytes rle4 = {7, 0x12, 0, 1};
    Image four;
    // This image is 3 x 1 at 4 bits with RLE4. The run of 7 yields 1, 2, 1 and the other four
    // pixels are dropped, then 0, 1 ends the bitmap.
    Decode(ReadImageBMP, Bmp(3, 1, 4, 2, std::vector<std::uint32_t>(16, 0), rle4), &four);
    ASSERT_EQ(four.result, 0);
    EXPECT_EQ(four.At(0, 0), 1u);
    EXPECT_EQ(four.At(1, 0), 2u);
    EXPECT_EQ(four.At(2, 0), 1u);

    // An RLE8 header that names 1 bit per pixel still gets a row of a byte per pixel.
    Image narrow;
    // Sixteen 1-bit pixels would need 2 bytes a row, but under RLE8 each pixel takes a byte, so
    // pitch is at least 16. Index 3 is kept even though the table has two entries.
    Decode(ReadImageBMP, Bmp(16, 1, 1, 1, {0, 0}, Bytes{16, 3, 0, 1}), &narrow);
    ASSERT_EQ(narrow.result, 0);
    EXPECT_GE(narrow.base.pitch, 16);
    EXPECT_EQ(narrow.At(15, 0), 3u);
}

TEST(BmpReader, RunLengthCodesCutShortAreRefused) {
    const std::vector<std::uint32_t> palette(256, 0);
    struct Case {
        const char* name;
        int width, height, bitCount;
        std::uint32_t compression;
        Bytes data;
        int result;
    };
    // Each accepted stream ends with end-of-bitmap, with an end-of-line after every row, or with
    // the last row exactly filled. Each refused one stops while a row is still uncovered or in the
    // middle of a code. "cut after a row" differs from "every row ended" only by its missing
    // second row.
    const Case cases[] = {
        {"end of bitmap", 4, 2, 8, 1, {4, 1, 0, 0, 4, 2, 0, 1}, 0},
        {"every row ended", 4, 2, 8, 1, {4, 1, 0, 0, 4, 2, 0, 0}, 0},
        {"last row filled", 4, 2, 8, 1, {4, 1, 0, 0, 4, 2}, 0},
        {"rle4 end of bitmap", 4, 1, 4, 2, {0, 4, 0x12, 0x34, 0, 1}, 0},
        {"cut after a row", 4, 2, 8, 1, {4, 1, 0, 0}, -1},
        {"cut in a run", 4, 2, 8, 1, {4, 1, 0, 0, 4}, -1},
        {"cut in a literal", 4, 2, 8, 1, {4, 1, 0, 0, 0, 4, 1, 2}, -1},
        {"cut in a delta", 4, 2, 8, 1, {4, 1, 0, 2, 1}, -1},
        {"rle4 cut in a literal", 4, 1, 4, 2, {0, 4, 0x12}, -1},
        {"no codes at all", 4, 2, 8, 1, {}, -1},
    };
    for (const Case& c : cases) {
        Image img;
        Decode(ReadImageBMP, Bmp(c.width, c.height, c.bitCount, c.compression, palette, c.data), &img);
        EXPECT_EQ(img.result, c.result) << c.name;
        // A refused file must leave no pixel buffer behind.
        if (c.result != 0) {
            EXPECT_EQ(img.base.pixels, nullptr) << c.name;
        }
    }
}

TEST(BmpReader, OneBitGivesAPaletteImageWithHighestIndex15) {
    // 10 pixels: 1010000011
    const Bytes data = {0xA0, 0xC0, 0, 0, 0xA0, 0xC0, 0, 0};
    Image img;
    // Each row of 10 one-bit pixels takes 2 bytes, padded to 4, so two rows need 8 bytes. Read
    // from the high bit, 0xA0, 0xC0 give 1010 0000 11.
    Decode(ReadImageBMP, Bmp(10, 2, 1, 0, {0x000000, 0xFFFFFF}, data), &img);
    ASSERT_EQ(img.result, 0);
    // Even a 1-bit image reports 15 as its highest palette index.
    EXPECT_EQ(img.base.format.maxPaletteIndex, 15);
    EXPECT_EQ(img.base.format.bytesPerPixel, 1);
    // Each index takes one byte, and 10 bytes round up to 12.
    EXPECT_EQ(img.base.pitch, 12);
    const std::uint32_t expect[10] = {1, 0, 1, 0, 0, 0, 0, 0, 1, 1};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(img.At(x, 0), expect[x]) << x;
    EXPECT_EQ(img.base.format.palette[1].red, 0xFF);
    EXPECT_EQ(img.base.format.palette[1].alpha, 0);
}

TEST(BmpReader, RefusesRowsTheFileDoesNotHoldAndOtherMalformedFiles) {
    const std::vector<std::vector<std::uint32_t>> px = {{1, 2}, {3, 4}};
    // Two 24-bit pixels make a 6-byte row padded to 8, so cutting the 16 bytes to 8 leaves one of
    // the two rows.
    Bytes shortRows = Rows24(px, false);
    shortRows.resize(8);
    // In the 1-bit case, 32 pixels make 4 bytes a row and 16 for four rows, but only 8 are given.
    const std::pair<const char*, Bytes> cases[] = {
        {"rows missing", Bmp(2, 2, 24, 0, {}, shortRows)},
        {"not BM", Bytes{'B', 'X', 0, 0}},
        {"zero width", Bmp(0, 2, 24, 0, {}, Rows24(px, false))},
        {"2 bits", Bmp(2, 2, 2, 0, {0, 0, 0, 0}, Bytes(8, 0))},
        {"unknown compression", Bmp(2, 2, 24, 4, {}, Rows24(px, false))},
        {"1-bit rows missing", Bmp(32, 4, 1, 0, {0, 0}, Bytes(8, 0))},
    };
    for (const auto& [name, file] : cases) {
        Image img;
        Decode(ReadImageBMP, file, &img);
        EXPECT_EQ(img.result, -1) << name;
        EXPECT_EQ(img.base.pixels, nullptr) << name;
    }
}

// Several writers stop the last stored row after its pixels, without the padding to four bytes: such a file
// loads as if the padding were there (as zeros), in every layout the reader handles itself or hands to the system;
// one byte less, and a pixel is missing: refused.
TEST(BmpReader, ALastRowWithoutItsPaddingLoadsAndOneMorePixelByteMissingIsRefused) {
    struct Case {
        const char* name;
        int width, height, bitCount;
        std::uint32_t compression;
        std::vector<std::uint32_t> table;
    };
    const Case cases[] = {
        {"24-bit bottom-up", 5, 3, 24, 0, {}},
        {"24-bit top-down", 5, -3, 24, 0, {}},
        {"1-bit", 10, 2, 1, 0, {0x000000, 0xFFFFFF}},
        {"4-bit", 3, 2, 4, 0, std::vector<std::uint32_t>(16, 0x102030)},
        {"8-bit", 5, 2, 8, 0, std::vector<std::uint32_t>(256, 0x405060)},
        {"16-bit", 3, 2, 16, 0, {}},
        {"16-bit 4-4-4 masks, drawn by the system", 3, 2, 16, 3, {0xF00, 0xF0, 0xF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These are the bytes the pixels of a row fill, bits rounded up. 24-bit width 5 gives 15,
        // 1-bit width 10 gives 2 and 4-bit width 3 gives 2, and rowSize rounds these to 16, 4 and
        // 4.
        const std::size_t pixelBytes = (static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.bitCount) + 7) / 8;
        const std::size_t rowSize = (pixelBytes + 3) / 4 * 4;
        const int rows = c.height < 0 ? -c.height : c.height;
        Bytes data;
        for (int y = 0; y < rows; ++y) {
            // The byte pattern differs by row and column so that a shifted or misread row shows
            // up, and the cast wraps it into a byte.
            for (std::size_t i = 0; i < pixelBytes; ++i) Put8(data, static_cast<std::uint8_t>(y * 53 + i * 29 + 7));
            while (data.size() % 4) Put8(data, 0);
        }
        // Every case must have padding to strip, or the unpadded file would equal the whole one.
        ASSERT_GT(rowSize, pixelBytes);
        Image whole;
        Decode(ReadImageBMP, Bmp(c.width, c.height, c.bitCount, c.compression, c.table, data), &whole);
        ASSERT_EQ(whole.result, 0);
        // This drops only the padding of the final stored row, so 24-bit width 5 loses 1 byte.
        data.resize(data.size() - (rowSize - pixelBytes));
        Image unpadded;
        Decode(ReadImageBMP, Bmp(c.width, c.height, c.bitCount, c.compression, c.table, data), &unpadded);
        ASSERT_EQ(unpadded.result, 0);
        ASSERT_EQ(unpadded.base.pitch, whole.base.pitch);
        ASSERT_EQ(unpadded.base.format.bytesPerPixel, whole.base.format.bytesPerPixel);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < c.width; ++x) EXPECT_EQ(unpadded.At(x, y), whole.At(x, y)) << x << "," << y;
        // Removing one more byte now cuts into a pixel.
        data.pop_back();
        Image cut;
        Decode(ReadImageBMP, Bmp(c.width, c.height, c.bitCount, c.compression, c.table, data), &cut);
        EXPECT_EQ(cut.result, -1);
        EXPECT_EQ(cut.base.pixels, nullptr);
    }
}

TEST(TgaReader, DescriptorSetsTheRowAndColumnOrder) {
    const std::uint32_t p[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    Bytes data;
    for (std::uint32_t v : p) Put32(data, v);
    struct Case {
        int descriptor;
        std::uint32_t topLeft, topRight, bottomLeft;
    };
    // Descriptor 0x20 keeps the stored order with the first row on top. 0x00 stores bottom-up, so
    // the top row reads p[2], p[3]. 0x30 is top-down but right-to-left, so the top row reads p[1],
    // p[0] and the bottom left is p[3].
    const Case cases[] = {{0x20, p[0], p[1], p[2]}, {0x00, p[2], p[3], p[0]}, {0x30, p[1], p[0], p[3]}};
    for (const Case& c : cases) {
        // The layout must not depend on whether a footer follows the pixel data.
        for (bool footer : {false, true}) {
            TgaSpec t;
            t.descriptor = c.descriptor;
            t.data = data;
            t.footer = footer;
            Image img;
            Decode(ReadImageTGA, Tga(t), &img);
            ASSERT_EQ(img.result, 0) << c.descriptor;
            // Pitch 8 is two 4-byte pixels per row.
            EXPECT_EQ(img.base.pitch, 8);
            EXPECT_EQ(img.At(0, 0), c.topLeft) << c.descriptor;
            EXPECT_EQ(img.At(1, 0), c.topRight) << c.descriptor;
            EXPECT_EQ(img.At(0, 1), c.bottomLeft) << c.descriptor;
        }
    }
}

TEST(TgaReader, PacketsAndColourMapsStayInsideTheImage) {
    // Type 10: one run packet of 128 pixels for a 2 x 2 image.
    TgaSpec run;
    run.imageType = 10;
    run.depth = 24;
    // 0xFF is a run packet whose count is 128. The pixel bytes 0x11, 0x22, 0x33 are blue, green,
    // red and read back as 0x332211.
    run.data = {0xFF, 0x11, 0x22, 0x33};
    run.footer = true;
    Image img;
    Decode(ReadImageTGA, Tga(run), &img);
    ASSERT_EQ(img.result, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(img.At(i % 2, i / 2), 0x332211u);

    // Packets that end before the last pixel belong to a file cut short: refused, with or without the footer.
    for (const Bytes& data : {Bytes{0x03, 1, 2, 3}, Bytes{0x81, 1, 2, 3}, Bytes{0x81, 1, 2, 3, 0x80, 4, 5}}) {
        for (bool footer : {false, true}) {
            run.data = data;
            run.footer = footer;
            Image cut;
            Decode(ReadImageTGA, Tga(run), &cut);
            EXPECT_EQ(cut.result, -1) << data.size() << (footer ? " with footer" : "");
            EXPECT_EQ(cut.base.pixels, nullptr);
        }
    }

    // Type 9 with a colour map from index 250 of 10 entries: entries past 255 are cut.
    TgaSpec mapped;
    mapped.imageType = 9;
    mapped.depth = 8;
    mapped.mapType = 1;
    mapped.mapFirst = 250;
    mapped.mapLength = 10;
    mapped.mapEntryBits = 24;
    // Entry i holds i + 1 as its first byte and two zero bytes, so entries 6 to 9 would sit at
    // indices 256 to 259.
    for (int i = 0; i < 10; ++i) {
        Put8(mapped.colorMap, i + 1);
        Put8(mapped.colorMap, 0);
        Put8(mapped.colorMap, 0);
    }
    // Two runs of 2 give the pixels 255, 255, 250, 250 in stored order.
    mapped.data = {0x81, 255, 0x81, 250};
    Image idx;
    Decode(ReadImageTGA, Tga(mapped), &idx);
    ASSERT_EQ(idx.result, 0);
    // Index 255 is map entry 255 - 250 = 5, whose first byte is 6, and index 250 is entry 0,
    // giving 1.
    EXPECT_EQ(idx.At(1, 0), 6u);
    EXPECT_EQ(idx.At(0, 1), 1u);
}

TEST(TgaReader, RefusesWhatItDoesNotRead) {
    TgaSpec origin;
    origin.xOrigin = 1;
    origin.data = Bytes(16, 0);
    TgaSpec grey;
    grey.imageType = 3;
    grey.depth = 8;
    grey.data = Bytes(4, 0);
    TgaSpec huge;
    huge.width = 32768;
    huge.height = 32768;
    huge.data = Bytes(64, 0);
    TgaSpec shortData;
    shortData.data = Bytes(12, 0);
    // The cases are refused for these reasons. The image starts at x 1 instead of 0, and type 3 is
    // refused. 32768 x 32768 x 4 bytes is 2^32, and 12 bytes fall short of the 16 the default
    // image holds.
    const std::pair<const char*, TgaSpec> cases[] = {
        {"origin", origin}, {"type 3", grey}, {"32768 x 32768 x 4", huge}, {"short", shortData}};
    for (const auto& [name, spec] : cases) {
        Image img;
        Decode(ReadImageTGA, Tga(spec), &img);
        EXPECT_EQ(img.result, -1) << name;
    }
}

TEST(DdsReader, FourCC113IsFourHalfFloatChannels) {
    DdsSpec d;
    d.width = d.height = 1;
    d.formatFlags = 4;
    d.fourCC = 113;
    // 8 bytes are exactly one pixel of four 16-bit channels.
    d.data = Bytes(8, 0x3C);
    Image img;
    Decode(ReadImageDDS, Dds(d), &img);
    ASSERT_EQ(img.result, 0);
    EXPECT_EQ(img.base.format.channelCount, 4);
    EXPECT_EQ(img.base.format.channelBits, 16);
    EXPECT_EQ(img.base.format.isFloat, 1);
    EXPECT_EQ(img.base.format.bytesPerPixel, 8);
    // The pitch is 8 because the row is 1 pixel of 8 bytes.
    EXPECT_EQ(img.base.pitch, 8);
}

TEST(DdsReader, Dxt1AndCubeMaps) {
    // One red DXT1 block per face.
    const Bytes block = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    struct Case {
        std::uint32_t caps2;
        int faces;
    };
    // caps2 0 gives a plain image, 0xFE00 gives six faces, and 0x0E00 reads as no cube at all. Six
    // blocks are stored each time, so the single-image cases carry spare data, which is accepted.
    for (const Case& c : {Case{0, 1}, Case{0xFE00, 6}, Case{0x0E00, 1}}) {
        DdsSpec d;
        d.formatFlags = 4;
        d.fourCC = FourCC("DXT1");
        d.caps2 = c.caps2;
        for (int i = 0; i < 6; ++i) d.data.insert(d.data.end(), block.begin(), block.end());
        Image img;
        Decode(ReadImageDDS, Dds(d), &img);
        ASSERT_EQ(img.result, 0) << c.caps2;
        EXPECT_EQ(img.base.cubeFlag, c.faces == 6 ? 6 : 0);
        EXPECT_EQ(img.base.format.compression, 1);
        EXPECT_EQ(img.base.format.bitsPerPixel, 4);
        // Compressed data has no row pitch. DXT1 holds 8 bytes per 4 x 4 block, which is 4 bits a
        // pixel.
        EXPECT_EQ(img.base.pitch, 0);
        // Pixels exist only after the blocks are decoded, and (3, 3) is the last pixel of the
        // first block.
        ASSERT_EQ(DecodeCompressedBaseImage(&img.base, 1), 0);
        EXPECT_EQ(img.At(3, 3), 0xFFFF0000u);
    }
}

TEST(DdsReader, HeaderPitchAndDataAreChecked) {
    auto plain = [] {
        DdsSpec d;
        d.width = 2;
        d.height = 2;
        // The image is 2 x 2 at 4 bytes a pixel: 16 bytes in rows of 8.
        d.data = Bytes(16, 0xAB);
        return d;
    };
    DdsSpec longer = plain();
    // A header size of 128 is accepted, and 100 is refused below.
    longer.headerSize = 128;
    Image ok;
    Decode(ReadImageDDS, Dds(longer), &ok);
    ASSERT_EQ(ok.result, 0);
    EXPECT_EQ(ok.base.pitch, 8);
    EXPECT_EQ(ok.At(1, 1), 0xABABABABu);

    DdsSpec shortHeader = plain();
    shortHeader.headerSize = 100;
    DdsSpec narrowPitch = plain();
    narrowPitch.flags |= 0x8;
    // A pitch of 4 is half of the 8-byte row.
    narrowPitch.pitch = 4;
    DdsSpec missing = plain();
    missing.data.resize(12);
    DdsSpec cubeMissing = plain();
    cubeMissing.caps2 = 0xFE00;
    DdsSpec tooManyLevels = plain();
    tooManyLevels.flags |= 0x20000;
    tooManyLevels.caps |= 0x400008;
    // A level count of 0x7FFFFFFF must be refused outright.
    tooManyLevels.mipCount = 0x7FFFFFFF;
    const std::pair<const char*, DdsSpec> cases[] = {{"header 100", shortHeader},
                                                     {"pitch below a row", narrowPitch},
                                                     {"data missing", missing},
                                                     {"faces missing", cubeMissing},
                                                     {"2^31 levels", tooManyLevels}};
    for (const auto& [name, spec] : cases) {
        Image img;
        Decode(ReadImageDDS, Dds(spec), &img);
        EXPECT_EQ(img.result, -1) << name;
    }
}

TEST(DdsReader, MipChainEndsAtTheLastLevelInTheFile) {
    DdsSpec d;
    d.flags |= 0x20000;
    d.caps |= 0x400008;
    d.mipCount = 3;
    // The default image is 4 x 4 at 4 bytes a pixel, so level 0 takes 64 bytes and level 1 takes
    // 16. The 4 bytes of the 1 x 1 level 2 are absent, so the chain stops at 2 instead of the file
    // being refused.
    d.data = Bytes(4 * 4 * 4 + 2 * 2 * 4, 1);  // levels 0 and 1 only
    Image img;
    Decode(ReadImageDDS, Dds(d), &img);
    ASSERT_EQ(img.result, 0);
    EXPECT_EQ(img.base.mipCount, 2);
}

TEST(BgraReader, SixteenBitChannelsKeepTheirHighBytes) {
    Bytes data;
    // Put16 stores each value low byte first, so the high bytes 0x12, 0x56, 0x9A, 0xDE sit second
    // in each pair.
    for (unsigned v : {0x1234u, 0x5678u, 0x9ABCu, 0xDEF0u}) Put16(data, v);
    Image img;
    Decode(ReadImageBGRA, Bgra(0x10101010, 1, 1, data), &img);
    ASSERT_EQ(img.result, 0);
    // Channels run blue, green, red, alpha, so 0x12, 0x56, 0x9A, 0xDE give 0xDE9A5612. Pitch 4
    // shows the result has 8 bits a channel.
    EXPECT_EQ(img.At(0, 0), 0xDE9A5612u);
    EXPECT_EQ(img.base.pitch, 4);

    Image eight;
    Decode(ReadImageBGRA, Bgra(0x08080808, 1, 1, {0x12, 0x56, 0x9A, 0xDE}), &eight);
    ASSERT_EQ(eight.result, 0);
    // The 8-bit file holding the same high bytes reads the same.
    EXPECT_EQ(eight.At(0, 0), 0xDE9A5612u);

    // A 2 x 1 image at 4 bytes a pixel needs 8 bytes, but only 4 are given. 65536 x 65536 is 2^32
    // pixels.
    const std::pair<const char*, Bytes> refused[] = {
        {"channel code", Bgra(0x04040404, 1, 1, Bytes(4, 0))},
        {"short", Bgra(0x08080808, 2, 1, Bytes(4, 0))},
        {"65536 x 65536", Bgra(0x08080808, 65536, 65536, Bytes(16, 0))},
    };
    for (const auto& [name, file] : refused) {
        Image img;
        Decode(ReadImageBGRA, file, &img);
        EXPECT_EQ(img.result, -1) << name;
    }
}

TEST(DbimReader, ReadsTheDumpAndRefusesSizesItsDataDoesNotHold) {
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    Image img;
    Decode(ReadImageDBIM, Dbim(2, 1, 8, 8, data), &img);
    ASSERT_EQ(img.result, 0);
    EXPECT_EQ(img.base.width, 2);
    // Pitch 8 is two 4-byte pixels.
    EXPECT_EQ(img.base.pitch, 8);
    EXPECT_EQ(img.base.format.redMask, 0xFF0000u);
    EXPECT_EQ(img.base.format.alphaShift, 24);
    // Pixel 1 is bytes 5 to 8 read low byte first.
    EXPECT_EQ(img.At(1, 0), 0x08070605u);

    // A row of 2 pixels needs 8 bytes, so pitch 4 is short, and two rows at pitch 8 need 16 of the
    // 8 bytes given. The third case names more data than the file holds, and the last names 9
    // bytes a pixel.
    const std::pair<const char*, Bytes> refused[] = {
        {"pitch below a row", Dbim(2, 1, 4, 8, data)},
        {"pitch x height past the data", Dbim(2, 2, 8, 8, data)},
        {"data past the file", Dbim(2, 1, 8, 8, Bytes(4, 0))},
        {"bytes per pixel 9", Dbim(1, 1, 9, 9, Bytes(9, 0), 9)},
    };
    for (const auto& [name, file] : refused) {
        Image bad;
        Decode(ReadImageDBIM, file, &bad);
        EXPECT_EQ(bad.result, -1) << name;
        EXPECT_EQ(bad.base.pixels, nullptr) << name;
    }
}

TEST(Readers, FormatOnlyFillsTheRecordWithoutPixels) {
    const std::vector<std::vector<std::uint32_t>> px = {{1, 2}};
    TgaSpec t;
    t.data = Bytes(16, 0);
    const std::pair<ImageReader, Bytes> cases[] = {
        {ReadImageBMP, Bmp(2, 1, 24, 0, {}, Rows24(px, false))},
        {ReadImageTGA, Tga(t)},
        {ReadImageBGRA, Bgra(0x08080808, 2, 1, Bytes(8, 0))},
    };
    for (const auto& [reader, file] : cases) {
        Image img;
        // The last argument asks for the format only, so size and layout are filled but no pixel
        // buffer is made.
        Decode(reader, file, &img, 1);
        EXPECT_EQ(img.result, 0);
        EXPECT_EQ(img.base.width, 2);
        EXPECT_EQ(img.base.pixels, nullptr);
    }
}

}  // namespace
