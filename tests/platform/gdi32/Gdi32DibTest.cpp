// The gdi32 bitmap stand-ins: every DIB kind a screen context accepts, drawn into a 24-bit section.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/Win32/gdi/Gdi32Dib.h"

using namespace Win32;

namespace {

// A 24-bit DIB section selected into its own memory context: the tests draw into dc and read the
// result back through bits.
struct Section {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    std::uint8_t* bits = nullptr;
    int width;
    // A negative biHeight stores rows top-down, which is the only layout At indexes correctly.
    explicit Section(int w, int h, bool topDown = true) : width(w) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = topDown ? -h : h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* p = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<std::uint8_t*>(p);
        old = SelectObject(dc, bitmap);
    }
    ~Section() {
        // The old object goes back first, because DeleteObject refuses a bitmap that is still
        // selected, as the second test shows.
        SelectObject(dc, old);
        EXPECT_TRUE(DeleteObject(bitmap));
        EXPECT_TRUE(DeleteDC(dc));
    }
    // 0xRRGGBB of the pixel in a top-down section
    std::uint32_t At(int x, int y) const {
        // Rows are padded to four bytes: width 2 gives 6 bytes rounded up to 8, so pixel (1, 1)
        // starts at byte 8 + 3 = 11.
        const std::uint8_t* p = bits + static_cast<std::size_t>(y) * ((width * 3 + 3) / 4 * 4) + x * 3;
        return static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    }
};

// Builds a header for a w × h DIB, bottom-up when h is positive, with a 256-entry table whose
// entry i holds red 0x10, green 2i (wrapping through the BYTE cast) and blue i.
BITMAPINFO Info(int w, int h, int bitCount, DWORD compression, DWORD sizeImage = 0) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
    info.bmiHeader.biCompression = compression;
    info.bmiHeader.biSizeImage = sizeImage;
    for (int i = 0; i < 256; ++i) info.bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i * 2), 0x10, 0};
    return info;
}

// With BI_BITFIELDS the first three table slots carry the red, green and blue masks as raw 32-bit
// values.
void SetMasks(BITMAPINFO* info, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    std::memcpy(&info->bmiColors[0], &r, 4);
    std::memcpy(&info->bmiColors[1], &g, 4);
    std::memcpy(&info->bmiColors[2], &b, 4);
}

TEST(Gdi32Dib, EveryAcceptedKindLandsTopDownIn24Bits) {
    struct Case {
        const char* name;
        BITMAPINFO info;
        std::vector<std::uint8_t> bits;
        std::uint32_t topLeft, bottomRight;  // of a 2 x 2 image
    };
    // Rebuilds an entry of the table Info writes, so palette(5) is 0x100A05.
    auto palette = [](int i) { return static_cast<std::uint32_t>(0x10 << 16 | (i * 2 & 0xFF) << 8 | i); };
    std::vector<Case> cases;
    // bottom-up: the first stored row is the bottom one
    cases.push_back({"1 bit", Info(2, 2, 1, BI_RGB), {0x40, 0, 0, 0, 0x80, 0, 0, 0}, palette(1), palette(1)});
    // The bottom row 0x05 holds indices 0 and 5 and the top row 0x30 holds 3 and 0, so top-left is
    // 3 and bottom-right 5.
    cases.push_back({"4 bits", Info(2, 2, 4, BI_RGB), {0x05, 0, 0, 0, 0x30, 0, 0, 0}, palette(3), palette(5)});
    cases.push_back({"8 bits top-down", Info(2, -2, 8, BI_RGB), {7, 0, 0, 0, 0, 9, 0, 0}, palette(7), palette(9)});
    // Runs of (count, index): one 4 and one 6 make the bottom row, 0 0 ends it, then two 8s fill
    // the top row; biSizeImage gives the 8 data bytes.
    cases.push_back({"RLE8", Info(2, 2, 8, BI_RLE8, 8), {1, 4, 1, 6, 0, 0, 2, 8}, palette(8), palette(6)});
    // 2 0x12 draws indices 1 and 2 across the top row, 0 0 ends it, and 2 0x34 gives 3 and 4
    // below.
    cases.push_back({"RLE4", Info(2, -2, 4, BI_RLE4, 6), {2, 0x12, 0, 0, 2, 0x34}, palette(1), palette(4)});
    // Plain 16-bit is 5-5-5: 0x7C00 is full red and 0x001F full blue, each widened to 0xFF.
    cases.push_back({"16 bits", Info(2, -2, 16, BI_RGB), {0x00, 0x7C, 0, 0, 0, 0, 0x1F, 0x00}, 0xFF0000, 0x0000FF});
    BITMAPINFO fields16 = Info(2, -2, 16, BI_BITFIELDS);
    // With 4-4-4 masks, 0x0F0F has full red and blue and no green, and 0x00F0 has only green.
    SetMasks(&fields16, 0xF00, 0xF0, 0xF);
    cases.push_back({"16-bit fields", fields16, {0x0F, 0x0F, 0, 0, 0, 0, 0xF0, 0x00}, 0xFF00FF, 0x00FF00});
    BITMAPINFO fields32 = Info(2, 2, 32, BI_BITFIELDS);
    // Red is the low byte and blue the third, so the stored 0x00332211 reads back as 0x112233.
    SetMasks(&fields32, 0xFF, 0xFF00, 0xFF0000);
    cases.push_back({"32-bit fields", fields32, {0, 0, 0, 0, 0x11, 0x22, 0x33, 0, 0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0},
                     0xAABBCC, 0x112233});
    // Two 24-bit pixels pad from 6 to 8 bytes, so the second row's second pixel starts at byte 11:
    // blue 9, green 8, red 7.
    cases.push_back({"24 bits", Info(2, -2, 24, BI_RGB), {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 9, 8, 7, 0, 0}, 0x030201, 0x070809});
    for (const Case& c : cases) {
        Section s(2, 2);
        ASSERT_NE(s.bits, nullptr);
        // The result is the number of scan lines drawn, 2 in every case.
        EXPECT_EQ(SetDIBitsToDevice(s.dc, 0, 0, 2, 2, 0, 0, 0, 2, c.bits.data(), &c.info, DIB_RGB_COLORS), 2) << c.name;
        EXPECT_EQ(s.At(0, 0), c.topLeft) << c.name;
        EXPECT_EQ(s.At(1, 1), c.bottomRight) << c.name;
    }
}

TEST(Gdi32Dib, RefusesWhatAScreenContextRefusesAndClipsToTheSection) {
    Section s(2, 2);
    const std::vector<std::uint8_t> bits(64, 0xFF);
    // A 2-bit depth, bit fields on 24 bits, RLE8 with no data size and a compression value not
    // accepted here are each refused.
    const BITMAPINFO refused[] = {Info(2, 2, 2, BI_RGB), Info(2, 2, 24, BI_BITFIELDS), Info(2, 2, 8, BI_RLE8, 0),
                                  Info(2, 2, 24, 4)};
    for (const BITMAPINFO& info : refused)
        EXPECT_EQ(SetDIBitsToDevice(s.dc, 0, 0, 2, 2, 0, 0, 0, 2, bits.data(), &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(s.At(0, 0), 0u);

    // A 4 x 4 source drawn at (1, 1): only the overlap is written.
    const BITMAPINFO big = Info(4, -4, 24, BI_RGB);
    // All 4 source lines are reported, though only pixel (1, 1) of the 2 × 2 section overlaps the
    // source.
    EXPECT_EQ(SetDIBitsToDevice(s.dc, 1, 1, 4, 4, 0, 0, 0, 4, bits.data(), &big, DIB_RGB_COLORS), 4);
    EXPECT_EQ(s.At(0, 0), 0u);
    EXPECT_EQ(s.At(1, 1), 0xFFFFFFu);

    // Only sections it made are selected; a selected bitmap is not deleted.
    EXPECT_EQ(SelectObject(s.dc, reinterpret_cast<HGDIOBJ>(&s)), nullptr);
    // The destructor deselects the bitmap before deleting it, and only then does DeleteObject
    // succeed.
    EXPECT_FALSE(DeleteObject(s.bitmap));
}

}  // namespace
