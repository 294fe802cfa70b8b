// The StretchDIBits stand-in: mirrored, scaled and clipped drawing of a DIB into a section; GetObjectA.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/Win32/gdi/Gdi32Stretch.h"

using namespace Win32;

namespace {

// A top-down 24-bit section selected into its own context, cleared to 0x111111.
struct Target {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    std::uint8_t* bits = nullptr;
    int width;
    Target(int w, int h) : width(w) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        // A negative height stores rows top-down, the layout At indexes.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* p = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<std::uint8_t*>(p);
        // Clearing stride × h bytes covers every padded row, so any pixel a call leaves alone
        // reads 0x111111.
        std::memset(bits, 0x11, static_cast<std::size_t>((w * 3 + 3) / 4 * 4) * h);
        old = SelectObject(dc, bitmap);
    }
    ~Target() {
        SelectObject(dc, old);
        // The old object is selected back first, so the bitmap is no longer selected when it is
        // deleted.
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    std::uint32_t At(int x, int y) const {
        // The same four-byte row stride applies: width 8 gives 24 bytes, and width 5 gives 15
        // rounded up to 16.
        const std::uint8_t* p = bits + static_cast<std::size_t>(y) * ((width * 3 + 3) / 4 * 4) + x * 3;
        return static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    }
};

// A 3 x 2 32-bit DIB, stored bottom-up or top-down, whose pixel (x, y) counted from the top is 0x0000yx.
struct Source {
    // Compression stays zero from value-initialisation, so the rows are plain 32-bit pixels with
    // no table.
    BITMAPINFO info{};
    std::vector<std::uint32_t> pixels;
    explicit Source(bool topDown) {
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 3;
        info.bmiHeader.biHeight = topDown ? -2 : 2;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        for (int row = 0; row < 2; ++row) {
            // In bottom-up storage the first stored row is y = 1, so the values still count rows
            // from the top.
            const int y = topDown ? row : 1 - row;
            // Each value falls in the low byte, which At reads as blue, so Target reports y << 4 |
            // x, for example 0x12 for column 2 of the lower row.
            for (int x = 0; x < 3; ++x) pixels.push_back(static_cast<std::uint32_t>(y << 4 | x));
        }
    }
};

TEST(StretchDIBits, NegativeSourceWidthMirrorsLeftToRight) {
    for (bool topDown : {true, false}) {
        Source s(topDown);
        Target t(3, 2);
        // Source x 2 with width -3 reads columns 2, 1 and 0 into destination columns 0, 1 and 2;
        // the result 2 is the destination height in lines.
        ASSERT_EQ(StretchDIBits(t.dc, 0, 0, 3, 2, 2, 0, -3, 2, s.pixels.data(), &s.info, DIB_RGB_COLORS, SRCCOPY), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(t.At(x, y), static_cast<std::uint32_t>(y << 4 | (2 - x))) << topDown << x << y;
    }
}

TEST(StretchDIBits, ScalesByNearestPixelAndKeepsPixelsOutsideTheSource) {
    Source s(true);
    Target t(8, 4);
    // Twice the size at (1, 0); the source rectangle reaches one column past the DIB.
    ASSERT_EQ(StretchDIBits(t.dc, 1, 0, 8, 4, 0, 0, 4, 2, s.pixels.data(), &s.info, DIB_RGB_COLORS, SRCCOPY), 4);
    // Column 0 lies left of the destination, so it keeps the clear colour.
    EXPECT_EQ(t.At(0, 0), 0x111111u);
    // Destination column dx reads source column (dx - 1) / 2 and row dy reads row dy / 2, so (1,
    // 0) and (2, 0) both show source (0, 0).
    EXPECT_EQ(t.At(1, 0), 0x00u);
    EXPECT_EQ(t.At(2, 0), 0x00u);
    // (3, 1) maps to source (1, 0), whose value is 0x01.
    EXPECT_EQ(t.At(3, 1), 0x01u);
    // (5, 3) maps to source (2, 1), whose value is 0x12.
    EXPECT_EQ(t.At(5, 3), 0x12u);
    // (7, 3) maps to source column 3, and destination column 8 lies outside the 8-wide target.
    EXPECT_EQ(t.At(7, 3), 0x111111u);  // column 3 of the source does not exist
}

TEST(StretchDIBits, RefusesOtherOperationsAndEmptySizes) {
    Source s(true);
    Target t(3, 2);
    // A raster operation other than SRCCOPY is refused with 0.
    EXPECT_EQ(StretchDIBits(t.dc, 0, 0, 3, 2, 0, 0, 3, 2, s.pixels.data(), &s.info, DIB_RGB_COLORS, 0x00EE0086u), 0);
    // A zero destination width draws nothing and returns 0.
    EXPECT_EQ(StretchDIBits(t.dc, 0, 0, 0, 2, 0, 0, 3, 2, s.pixels.data(), &s.info, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(StretchDIBits(t.dc, 0, 0, 3, 2, 0, 0, 3, 2, nullptr, &s.info, DIB_RGB_COLORS, SRCCOPY), 0);
    // None of the three refused calls touched the target.
    EXPECT_EQ(t.At(0, 0), 0x111111u);
}

TEST(DibSections, EachDepthStoresColoursInItsOwnFormat) {
    // One 24-bit pixel: blue 0x10, green 0x80, red 0xF0.
    BITMAPINFO source{};
    source.bmiHeader.biSize = sizeof source.bmiHeader;
    source.bmiHeader.biWidth = 1;
    source.bmiHeader.biHeight = -1;
    source.bmiHeader.biPlanes = 1;
    source.bmiHeader.biBitCount = 24;
    // The fourth byte pads the 3-byte row to four.
    const std::uint8_t pixel[4] = {0x10, 0x80, 0xF0, 0};
    struct Case {
        const char* name;
        int bits;
        DWORD compression;
        std::uint32_t masks[3];
        std::uint32_t expected;
    };
    // The 16-bit expectations scale each 8-bit channel to its field width with rounding: red is
    // (240 × 31 + 127) / 255 = 29, green is 16 in 5 bits or 32 in 6, and blue is 2.
    const Case cases[] = {
        {"32 plain", 32, BI_RGB, {}, 0x00F08010u},
        {"16 plain (5-5-5)", 16, BI_RGB, {}, (0xF0u * 31 + 127) / 255 << 10 | (0x80u * 31 + 127) / 255 << 5 | (0x10u * 31 + 127) / 255},
        {"16 fields (5-6-5)", 16, BI_BITFIELDS, {0xF800, 0x7E0, 0x1F}, (0xF0u * 31 + 127) / 255 << 11 | (0x80u * 63 + 127) / 255 << 5 | (0x10u * 31 + 127) / 255},
        {"8 with a table", 8, BI_RGB, {}, 2},
    };
    for (const Case& c : cases) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 1;
        info.bmiHeader.biHeight = -1;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(c.bits);
        info.bmiHeader.biCompression = c.compression;
        // The triple fills the first three table slots, where BI_BITFIELDS reads its masks.
        std::memcpy(info.bmiColors, c.masks, sizeof c.masks);
        if (c.bits == 8) {
            info.bmiColors[1] = RGBQUAD{0, 0, 0xFF, 0};
            info.bmiColors[2] = RGBQUAD{0x20, 0x70, 0xE0, 0};
        }
        HDC dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(section, nullptr) << c.name;
        HGDIOBJ old = SelectObject(dc, section);
        EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 1, 1, 0, 0, 0, 1, pixel, &source, DIB_RGB_COLORS), 1) << c.name;
        std::uint32_t stored = 0;
        // Only the depth's bytes are copied into a zeroed word and read little-endian, so 8- and
        // 16-bit values compare with no stray high bytes.
        std::memcpy(&stored, bits, static_cast<std::size_t>(c.bits / 8));
        EXPECT_EQ(stored, c.expected) << c.name;
        BITMAP b{};
        GetObjectA(section, sizeof b, &b);
        // The section keeps its own depth, not the 24 bits of the source drawn into it.
        EXPECT_EQ(b.bmBitsPixel, c.bits) << c.name;
        SelectObject(dc, old);
        DeleteObject(section);
        DeleteDC(dc);
    }
}

TEST(GetObjectA, DescribesSectionsAndRefusesOtherObjects) {
    Target t(5, 3);
    BITMAP b{};
    // Given no buffer, the call answers the size a full BITMAP needs.
    EXPECT_EQ(GetObjectA(t.bitmap, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
    ASSERT_EQ(GetObjectA(t.bitmap, sizeof b, &b), static_cast<int>(sizeof b));
    EXPECT_EQ(b.bmWidth, 5);
    // The height comes back positive although the section was made top-down.
    EXPECT_EQ(b.bmHeight, 3);
    // 5 pixels × 3 bytes = 15, padded to 16.
    EXPECT_EQ(b.bmWidthBytes, 16);
    EXPECT_EQ(b.bmBitsPixel, 24);
    EXPECT_EQ(b.bmBits, t.bits);
    int notABitmap = 0;
    // The address of an int is no GDI object, so 0 is returned.
    EXPECT_EQ(GetObjectA(&notABitmap, sizeof b, &b), 0);
    // A short buffer gets only what fits.
    LONG first[2] = {-1, -1};
    EXPECT_EQ(GetObjectA(t.bitmap, 4, first), 4);
    // 4 bytes cover only the first LONG of BITMAP, so first[1] must keep its -1.
    EXPECT_EQ(first[1], -1);
}

}  // namespace
