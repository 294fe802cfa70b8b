// Tests of mask screens on the software renderer: masked drawing through the work image, nesting, growth with
// the draw target, combining mask images, the pending end, and mask images loaded from colour files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/VeVovori.h"
#include "tests/common/TestMask.h"
#include "tests/library/graphics/GraphicsTestSupport.h"

using namespace RaZod;
using namespace GraphicsTestSupport;
using TestSupport::MakeMask;

namespace {

// Before and Drawn differ, so each pixel shows whether the masked draw reached it.
constexpr std::uint32_t Before = 0x00102030;
constexpr std::uint32_t Drawn = 0x00A0B0C0;

// Reads a 32-bit pixel from the row given by the pitch, so it is only valid for 4-byte pixels.
// memcpy avoids an unaligned read.
std::uint32_t Pixel(const MEMIMG& image, int x, int y) {
    std::uint32_t value;
    std::memcpy(&value, image.pixels + static_cast<std::size_t>(y) * image.base->pitch + x * 4, 4);
    return value;
}

// The mask holds one byte per pixel, with rows Pitch apart. The reference lets tests set mask
// values directly.
std::uint8_t& MaskAt(int x, int y) { return MaskScreen.Buffer[static_cast<std::size_t>(y) * MaskScreen.Pitch + x]; }

class MaskTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        GraphicsSys.SoftwareRequest = 1;
        GraphicsSys.ColorBitDepth = 32;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(SetupMaskScreen(), 0);
        // With the mask screen set up, drawing goes into the work image instead of the main
        // screen.
        ASSERT_EQ(GraphicsSys.DrawImage, &MaskScreen.WorkImage);
        FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, Before);
    }
    // One masked draw: a box of Drawn into whatever the software renderer draws into.
    static void MaskedBox(const Win32::RECT& box) {
        // Begin fills the work image from the target. The fill then draws into whatever DrawImage
        // is, and End copies out the pixels inside the box whose mask value is 0.
        BeginMaskedDrawing(box);
        FillMemImgRect(GraphicsSys.DrawImage, &box, Drawn);
        EndMaskedDrawing(box);
    }
};

TEST_F(MaskTest, UniformFillBlocksOrPassesEverything) {
    const MEMIMG& screen = GraphicsSys.MainScreenImage;
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, Before);
        ASSERT_EQ(FillMaskScreenUniform(flag), 0);
        MaskedBox(Win32::RECT{0, 0, 640, 480});
        // Flag 1 blocks every pixel, leaving Before; flag 0 passes all of them.
        const std::uint32_t expected = flag ? Before : Drawn;
        EXPECT_EQ(Pixel(screen, 0, 0), expected);
        EXPECT_EQ(Pixel(screen, 639, 479), expected);
        EXPECT_EQ(Pixel(screen, 320, 200), expected);
    }
}

// Any non-zero mask value blocks, as 1 and 0x80 both keep Before. The box's right edge is
// exclusive, so x = 14 is untouched.
TEST_F(MaskTest, OnlyPixelsWithMaskZeroAreCopiedOut) {
    FillMaskScreenUniform(0);
    MaskAt(11, 10) = 1;
    MaskAt(12, 10) = 0x80;
    MaskedBox(Win32::RECT{10, 10, 14, 11});
    const MEMIMG& screen = GraphicsSys.MainScreenImage;
    EXPECT_EQ(Pixel(screen, 10, 10), Drawn);
    EXPECT_EQ(Pixel(screen, 11, 10), Before);
    EXPECT_EQ(Pixel(screen, 12, 10), Before);
    EXPECT_EQ(Pixel(screen, 13, 10), Drawn);
    EXPECT_EQ(Pixel(screen, 14, 10), Before);  // outside the box
}

TEST_F(MaskTest, SixteenBitScreens) {
    ShutDownGraphicsSystem();
    GraphicsSys.ColorBitDepth = 16;
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(SetupMaskScreen(), 0);
    MEMIMG& screen = GraphicsSys.MainScreenImage;
    ASSERT_EQ(GetMemImgBytesPerPixel(screen.base), 2);
    FillMemImgRect(&screen, nullptr, 0x1111);
    FillMaskScreenUniform(0);
    // The box covers x = 0 to 3. Only x = 2 is blocked, and x = 4 lies outside.
    MaskAt(2, 0) = 0xFF;
    const Win32::RECT box{0, 0, 4, 1};
    BeginMaskedDrawing(box);
    FillMemImgRect(GraphicsSys.DrawImage, &box, 0xF00F);
    EndMaskedDrawing(box);
    auto at = [&](int x) {
        std::uint16_t v;
        std::memcpy(&v, screen.pixels + x * 2, 2);
        return v;
    };
    EXPECT_EQ(at(1), 0xF00F);
    EXPECT_EQ(at(2), 0x1111);
    EXPECT_EQ(at(3), 0xF00F);
    EXPECT_EQ(at(4), 0x1111);
}

// The inner Begin must not copy the target in again, and only the outermost End copies out. An
// extra End returns 0 and leaves Nesting at 0.
TEST_F(MaskTest, NestedDrawsCopyInOnceAndOutOnce) {
    const MEMIMG& screen = GraphicsSys.MainScreenImage;
    const Win32::RECT outer{0, 0, 100, 100}, inner{0, 0, 50, 50};
    BeginMaskedDrawing(outer);
    FillMemImgRect(GraphicsSys.DrawImage, &inner, Drawn);
    BeginMaskedDrawing(inner);  // must not copy the target in again over what the outer draw drew
    EXPECT_EQ(Pixel(MaskScreen.WorkImage, 5, 5), Drawn);
    EndMaskedDrawing(inner);
    EXPECT_EQ(Pixel(screen, 5, 5), Before);  // not yet copied out
    EndMaskedDrawing(outer);
    EXPECT_EQ(Pixel(screen, 5, 5), Drawn);
    EXPECT_EQ(MaskScreen.Nesting, 0);
    EXPECT_EQ(EndMaskedDrawing(outer), 0);  // one end too many changes nothing
    EXPECT_EQ(MaskScreen.Nesting, 0);
}

// The 800 x 600 target grows the mask screen and the work image. Old values stay at the same
// coordinates, new areas read 0, and switching back to the front screen does not shrink anything.
TEST_F(MaskTest, GrowthKeepsOldValuesInTheTopLeft) {
    MaskAt(3, 4) = 7;
    MaskAt(639, 479) = 9;
    const Win32::RECT corner{0, 0, 1, 1};
    FillMemImgRect(&MaskScreen.WorkImage, &corner, Drawn);
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.DrawTarget = 1;
    const int graph = Handle_Add(HandleType_Graph, 0, -1);
    ASSERT_EQ(SetupGraphHandle(&params, graph, 800, 600, 0, 0, 0, 0, -1, 0), 0);
    ASSERT_EQ(SetDrawTarget(graph), 0);
    EXPECT_EQ(MaskScreen.Width, 800);
    EXPECT_EQ(MaskScreen.Height, 600);
    EXPECT_EQ(MaskAt(3, 4), 7);
    EXPECT_EQ(MaskAt(639, 479), 9);
    EXPECT_EQ(MaskAt(700, 500), 0);
    EXPECT_EQ(MaskAt(639, 500), 0);
    EXPECT_EQ(MaskScreen.WorkImage.width, 800);
    EXPECT_EQ(Pixel(MaskScreen.WorkImage, 0, 0), Drawn);
    EXPECT_EQ(GraphicsSys.DrawImage, &MaskScreen.WorkImage);  // masking is on again
    ASSERT_EQ(SetDrawTarget(DrawTarget_FrontScreen), 0);
    EXPECT_EQ(MaskScreen.Width, 800);  // never shrinks
    EXPECT_EQ(MaskAt(3, 4), 7);
    // SetupMaskScreen again keeps the contents.
    ASSERT_EQ(SetupMaskScreen(), 0);
    EXPECT_EQ(MaskAt(3, 4), 7);
}

// The cases cover mode 2 (copy), mode 0 (and), mode 1 (or) and mode 3 (nothing). At (-1, -2)
// screen (0, 0) gets mask column 2 of row 3: a copy gives 0x32, and gives 0xF0 & 0x32 = 0x30, or
// gives 0xF2. Screen (4, 0) and row 1 fall outside the mask and keep 0xF0. At x = 637, screen 637
// and 639 get mask columns 1 and 3: 0x11 and 0x13.
TEST_F(MaskTest, CombiningMaskImages) {
    // Values 0xRC: row R, column C (1-based), 5 x 3.
    const int handle = MakeMask(5, 3, [](int x, int y) { return (y + 1) * 0x10 + x + 1; });
    ASSERT_GT(handle, 0);
    struct Case {
        const char* name;
        int x, y, mode;
        std::vector<std::pair<int, int>> at;  // screen x, y
        std::vector<int> values;
    } cases[] = {
        {"copy at a negative position", -1, -2, 2, {{0, 0}, {3, 0}, {4, 0}, {0, 1}}, {0x32, 0x35, 0xF0, 0xF0}},
        {"and at a negative position", -1, -2, 0, {{0, 0}, {3, 0}, {4, 0}}, {0x30, 0x30, 0xF0}},
        {"or at a negative position", -1, -2, 1, {{0, 0}, {3, 0}}, {0xF2, 0xF5}},
        {"and, whole words", 10, 10, 0, {{10, 10}, {13, 10}, {14, 12}, {15, 10}}, {0x10, 0x10, 0x30, 0xF0}},
        {"or, whole words", 10, 10, 1, {{10, 10}, {14, 12}}, {0xF1, 0xF5}},
        {"mode 3 changes nothing", -1, -2, 3, {{0, 0}, {3, 0}}, {0xF0, 0xF0}},
        {"wholly outside", 700, 10, 2, {{639, 10}}, {0xF0}},
        {"clipped at the right", 637, 0, 2, {{637, 0}, {639, 0}}, {0x11, 0x13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0xF0 shows each mode apart: and keeps only the row digit, or keeps only the column
        // digit.
        std::memset(MaskScreen.Buffer, 0xF0, static_cast<std::size_t>(MaskScreen.Pitch) * MaskScreen.Height);
        EXPECT_EQ(DrawMaskImage(c.x, c.y, handle, c.mode), 0);
        for (std::size_t i = 0; i < c.at.size(); ++i)
            EXPECT_EQ(MaskAt(c.at[i].first, c.at[i].second), c.values[i]) << c.at[i].first << "," << c.at[i].second;
    }
    // handle + 1 is not a mask made here, so it gives -1.
    EXPECT_EQ(DrawMaskImage(0, 0, handle + 1, 2), -1);
    int w = 0, h = 0;
    EXPECT_EQ(GetMaskImageSize(&w, &h, handle), 0);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
}

// SetDrawClipRect closes a pending end: Nesting and PendingEnd both return to 0.
TEST_F(MaskTest, PendingEndIsClosedBeforeTheNextDraw) {
    BeginMaskedDrawing(DrawSettings.Clip);
    MaskScreen.PendingEnd = 1;
    SetDrawClipRect(0, 0, 640, 480);
    EXPECT_EQ(MaskScreen.Nesting, 0);
    EXPECT_EQ(MaskScreen.PendingEnd, 0);
    // Left open while masking is off: closed all the same, so the next draw is the outermost one again.
    EnableMaskScreen(0);
    BeginMaskedDrawing(DrawSettings.Clip);
    MaskScreen.PendingEnd = 1;
    BeginMaskedDrawing(DrawSettings.Clip);
    // Nesting is 1, not 2, so the pending end was closed before the second Begin counted. The End
    // that follows balances it for the teardown.
    EXPECT_EQ(MaskScreen.Nesting, 1);
    EndMaskedDrawing(DrawSettings.Clip);
}

// After release, drawing goes straight to the main screen. Enable and fill return -1, and a masked
// box is drawn in full.
TEST_F(MaskTest, ReleasedMaskScreenDrawsStraightIntoTheTarget) {
    EXPECT_EQ(ReleaseMaskScreen(), 0);
    EXPECT_EQ(GraphicsSys.DrawImage, &GraphicsSys.MainScreenImage);
    EXPECT_EQ(EnableMaskScreen(1), -1);
    EXPECT_EQ(FillMaskScreenUniform(1), -1);
    MaskedBox(Win32::RECT{0, 0, 4, 4});
    EXPECT_EQ(Pixel(GraphicsSys.MainScreenImage, 1, 1), Drawn);
}

// A 24-bit bottom-up BMP of 0xRRGGBB pixels, one row.
std::vector<std::uint8_t> Bmp24Row(const std::vector<std::uint32_t>& pixels) {
    // The header is 54 bytes: a 14-byte file header and a 40-byte info header. Rows are padded to
    // 4 bytes, so 3 pixels use 9 bytes and a stride of 12.
    const int width = static_cast<int>(pixels.size());
    const int stride = (width * 3 + 3) & ~3;
    const int size = 54 + stride;
    std::vector<std::uint8_t> b(static_cast<std::size_t>(size), 0);
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The BMP header fields in order: "BM", file size at 2, pixel offset at 10, info size at 14,
    // width at 18, height 1 at 22, planes at 26, 24 bits at 28, image size at 34.
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, 1);
    b[26] = 1;
    b[28] = 24;
    put32(34, static_cast<std::uint32_t>(stride));
    // BMP stores each pixel as blue, green, red, so the low byte of 0xRRGGBB comes first.
    for (int x = 0; x < width; ++x) {
        b[static_cast<std::size_t>(54 + x * 3)] = static_cast<std::uint8_t>(pixels[static_cast<std::size_t>(x)]);
        b[static_cast<std::size_t>(55 + x * 3)] = static_cast<std::uint8_t>(pixels[static_cast<std::size_t>(x)] >> 8);
        b[static_cast<std::size_t>(56 + x * 3)] = static_cast<std::uint8_t>(pixels[static_cast<std::size_t>(x)] >> 16);
    }
    return b;
}

TEST_F(MaskTest, ColourMaskImagesGiveTheirBlueChannel) {
    const std::vector<std::uint8_t> file = Bmp24Row({0x112233, 0x445566, 0xFFFF00});
    std::FILE* f = std::fopen("mask.bmp", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    const int handle = LoadMaskImageWithParams(u"mask.bmp", 0);
    ASSERT_GT(handle, 0);
    const MaskRecord* mask = GetMaskRecord(handle);
    EXPECT_EQ(mask->Width, 3);
    EXPECT_EQ(mask->Height, 1);
    EXPECT_EQ(mask->Pitch, 4);
    // Each mask byte is the pixel's blue byte: 0x112233 gives 0x33 and 0xFFFF00 gives 0x00,
    // however bright the pixel.
    EXPECT_EQ(mask->Image[0], 0x33);
    EXPECT_EQ(mask->Image[1], 0x66);
    EXPECT_EQ(mask->Image[2], 0x00);
    EXPECT_EQ(LoadMaskImageWithParams(u"missing.bmp", 0), -1);
    // The failed load leaves no handle behind; only the first mask is counted.
    EXPECT_EQ(HandleManageArray[HandleType_Mask].Count, 1);

    // A 16-bit image is converted first; the blue channel still decides.
    BASEIMAGE image{};
    PixelFormat format{};
    SetPixelFormatR5G6B5(&format);
    ASSERT_EQ(AllocBaseImageWithFormat(2, 1, &format, &image), 0);
    // The 5-bit blue value is widened to a byte, so the test only bounds it. The red pixel has no
    // blue and gives 0. The mask starts at 0x55, so an overwrite is visible.
    const std::uint16_t pixels[2] = {0x001F, 0xF800};  // full blue, full red
    std::memcpy(image.pixels, pixels, sizeof pixels);
    const int small = MakeMask(2, 1, [](int, int) { return 0x55; });
    ASSERT_EQ(CopyImageToMask(&image, 0, 0, small), 0);
    EXPECT_GE(GetMaskRecord(small)->Image[0], 0xF8);
    EXPECT_EQ(GetMaskRecord(small)->Image[1], 0);
    ReleaseBaseImage(&image);
    // Deleting every mask handle brings the count back to 0.
    EXPECT_EQ(DeleteAllMaskHandles(), 0);
    EXPECT_EQ(HandleManageArray[HandleType_Mask].Count, 0);
}

}  // namespace
