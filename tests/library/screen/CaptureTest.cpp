// Tests of pixel locks, capture, saving the screen and graphs as image files, and soft images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "Library/Main/DxGraphicsScreen.h"
#include "tests/library/drawcalls/DrawCallsTestSupport.h"

using namespace RaZod;
using namespace DrawCallsTestSupport;

namespace {

// Returns an empty vector when the file is missing, which the tests use to show that a failed save
// wrote nothing.
std::vector<char> ReadWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fixture on the software renderer with a known screen pattern: red = x * 7, green = y * 5, blue =
// x + y, each in its low 8 bits. Example: pixel (10, 20) is red 0x46, green 0x64, blue 0x1E.
class Capture : public DrawCallsTest {
protected:
    void SetUp() override {
        DrawCallsTest::SetUp();
        BaseImage_Initialize();
        StartSoftware();
        // A pattern that differs in every channel and pixel.
        MEMIMG& screen = GraphicsSys.MainScreenImage;
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x)
                reinterpret_cast<std::uint32_t*>(screen.pixels + static_cast<std::ptrdiff_t>(y) * screen.base->pitch)[x] =
                    static_cast<std::uint32_t>((x * 7) & 0xFF) << 16 | static_cast<std::uint32_t>((y * 5) & 0xFF) << 8 |
                    static_cast<std::uint32_t>((x + y) & 0xFF);
        InitSoftImageSystem();
    }
    void TearDown() override {
        TerminateSoftImageSystem();
        DrawCallsTest::TearDown();
    }
    static std::uint32_t ScreenAt(int x, int y) {
        const MEMIMG& s = GraphicsSys.MainScreenImage;
        return reinterpret_cast<const std::uint32_t*>(s.pixels + static_cast<std::ptrdiff_t>(y) * s.base->pitch)[x];
    }
};

// Rectangles with zero width or height, past 640 x 480, starting at a negative position, or with
// right before left are refused with -1. The whole screen and its last single pixel are accepted.
TEST_F(Capture, LockRectanglesMustLieInsideTheTarget) {
    BASEIMAGE image{};
    const struct {
        Win32::RECT rect;
        int result;
    } cases[] = {
        {{0, 0, 0, 10}, -1},    {{0, 0, 10, 0}, -1},     {{0, 0, 641, 480}, -1}, {{0, 0, 640, 481}, -1},
        {{-1, 0, 10, 10}, -1},  {{5, 5, 4, 10}, -1},     {{0, 0, 640, 480}, 0},  {{639, 479, 640, 480}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LockDrawTargetPixels(&c.rect, &image, -1, -1, -1, 1, 0), c.result)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
        // Unlocks after every case, whether or not the lock succeeded.
        UnlockDrawTargetPixels();
    }
    // The software lock is a direct view at (x1, y1).
    const Win32::RECT rect{3, 4, 13, 24};
    ASSERT_EQ(LockDrawTargetPixels(&rect, &image, -1, -1, -1, 1, 1), 0);
    EXPECT_EQ(image.width, 10);
    EXPECT_EQ(image.height, 20);
    EXPECT_EQ(image.pitch, GraphicsSys.MainScreenImage.base->pitch);
    // The view starts 4 rows of pitch bytes down and 3 pixels of 4 bytes across from the screen's
    // first pixel.
    EXPECT_EQ(image.pixels, GraphicsSys.MainScreenImage.pixels + 4 * image.pitch + 3 * 4);
    EXPECT_EQ(UnlockDrawTargetPixels(), 0);
    EXPECT_EQ(UnlockDrawTargetPixels(), 0);  // without a lock: nothing
    // Saving uses the same rules.
    EXPECT_EQ(SaveDrawScreenToImageFile(0, 0, 0, 10, u"empty.bmp", SaveImage_Bmp, 80, 0, -1), -1);
    EXPECT_EQ(SaveDrawScreenToImageFile(0, 0, 641, 480, u"past.bmp", SaveImage_Bmp, 80, 0, -1), -1);
    EXPECT_TRUE(ReadWhole("empty.bmp").empty());
}

// Saves the 64 x 48 region at (10, 20) in each format and loads it back. Lossless formats must
// match exactly in every channel, and JPEG may differ by a mean of at most 6.
TEST_F(Capture, TheScreenSavedInEachFormatReadsBackEqual) {
    const struct {
        const char16_t* wide;
        const char* narrow;
        int type;
        int tolerance;
    } cases[] = {
        {u"shot.bmp", "shot.bmp", SaveImage_Bmp, 0},
        {u"shot.png", "shot.png", SaveImage_Png, 0},
        {u"shot.dds", "shot.dds", SaveImage_Dds, 0},
        {u"shot.jpg", "shot.jpg", SaveImage_Jpeg, 6},
    };
    for (const auto& c : cases) {
        std::remove(c.narrow);
        ASSERT_EQ(SaveDrawScreenToImageFile(10, 20, 74, 68, c.wide, c.type, 100, 0, 6), 0) << c.narrow;
        const std::vector<char> file = ReadWhole(c.narrow);
        ASSERT_FALSE(file.empty()) << c.narrow;
        BASEIMAGE back{};
        ASSERT_EQ(LoadBaseImageOrDIBDefault(nullptr, file.data(), file.size(), 1, 0, 0, 0, &back, nullptr, nullptr), 0)
            << c.narrow;
        ASSERT_EQ(back.width, 64);
        ASSERT_EQ(back.height, 48);
        // The largest difference for the lossless formats, the mean one for JPEG.
        long long total = 0;
        int worst = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const std::uint32_t got = ReadBaseImagePixelARGB(&back, x, y), want = ScreenAt(10 + x, 20 + y);
                for (int shift : {0, 8, 16}) {
                    const int d = std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF));
                    worst = std::max(worst, d);
                    total += d;
                }
            }
        // The mean is taken over 64 * 48 * 3 = 9216 channel values, in integer division.
        EXPECT_LE(c.tolerance == 0 ? worst : static_cast<int>(total / (64 * 48 * 3)), c.tolerance) << c.narrow;
        ReleaseBaseImage(&back);
    }
    // An unknown type writes nothing and says so.
    std::remove("shot.xyz");
    // 4 is not one of the save types, so nothing is written.
    EXPECT_EQ(SaveDrawScreenToImageFile(0, 0, 8, 8, u"shot.xyz", 4, 80, 0, -1), -1);
    EXPECT_TRUE(ReadWhole("shot.xyz").empty());
    // A writer that fails is reported (a folder that does not exist).
    EXPECT_EQ(SaveDrawScreenToImageFile(0, 0, 8, 8, u"no/such/folder/x.png", SaveImage_Png, 80, 0, -1), -1);
}

// A copy needs a region of exactly the graph's size: 16 x 9 is refused for a 16 x 8 graph. Graph
// pixel (5, 3) comes from screen (105, 53) of the region at (100, 50).
TEST_F(Capture, GraphsAreCopiedAndSaved) {
    const int graph = CreateDrawableGraph(16, 8, 0);
    ASSERT_GE(graph, 0);
    EXPECT_EQ(CopyDrawTargetToGraph(0, 0, 16, 9, graph), -1);  // another size
    ASSERT_EQ(CopyDrawTargetToGraph(100, 50, 116, 58, graph), 0);
    BASEIMAGE view{};
    const Win32::RECT all{0, 0, 16, 8};
    ASSERT_EQ(LockDrawTargetPixels(&all, &view, graph, -1, -1, 1, 0), 0);
    EXPECT_EQ(ReadBaseImagePixelARGB(&view, 5, 3) & 0xFFFFFF, ScreenAt(105, 53) & 0xFFFFFF);
    UnlockDrawTargetPixels();
    EXPECT_EQ(CopyDrawTargetRegionToGraph(-2, 0, 0, 0, 0, 10, 10, 8, 0, graph), -1);  // past the graph
    std::remove("g.png");
    ASSERT_EQ(SaveGraphToPngFile(graph, 0, 0, 16, 8, u"g.png", 6), 0);
    EXPECT_FALSE(ReadWhole("g.png").empty());
    // A width of 17 reaches past the 16-wide graph and is refused.
    EXPECT_EQ(SaveGraphToPngFile(graph, 0, 0, 17, 8, u"g2.png", 6), -1);
    EXPECT_EQ(SaveGraphToImageFileConv(graph, 0, 0, 16, 8, "g.bmp", SaveImage_Bmp, 80, 1, -1), 0);
    EXPECT_FALSE(ReadWhole("g.bmp").empty());
}

// Covers the soft image life cycle: create, capture, make a graph, release, delete all, and
// terminate.
TEST_F(Capture, SoftImages) {
    EXPECT_EQ(InitSoftImageSystem(), -1);  // already registered
    const int soft = CreateSoftImageXRGB8(32, 16);
    ASSERT_GE(soft, 0);
    SoftImageRecord* record = GetSoftImageRecord(soft);
    ASSERT_NE(record, nullptr);
    auto* pixels = static_cast<std::uint32_t*>(record->Image.pixels);
    for (int i = 0; i < 32; ++i) pixels[i] = 0xABCDEF;
    // Larger than the soft image: refused, nothing changed.
    EXPECT_EQ(CaptureDrawScreenToSoftImage(0, 0, 33, 16, soft), -1);
    EXPECT_EQ(CaptureDrawScreenToSoftImage(0, 0, 32, 17, soft), -1);
    EXPECT_EQ(pixels[0], 0xABCDEFu);
    ASSERT_EQ(CaptureDrawScreenToSoftImage(200, 100, 232, 116, soft), 0);
    // Row 0, pixel 3 of the capture at (200, 100) holds screen pixel (203, 100).
    EXPECT_EQ(pixels[3] & 0xFFFFFF, ScreenAt(203, 100) & 0xFFFFFF);
    // A graph made from it keeps its own pixels.
    const int graph = CreateGraphFromSoftImage(soft);
    ASSERT_GE(graph, 0);
    EXPECT_EQ(ReleaseSoftImageHandle(soft), 0);
    EXPECT_EQ(ReleaseSoftImageHandle(soft), -1);  // twice
    EXPECT_EQ(GetSoftImageRecord(soft), nullptr);
    // After the soft image is released and the screen is cleared, screen pixel (7, 9) of the drawn
    // graph must still hold the captured pattern of (207, 109).
    FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(ScreenAt(7, 9) & 0xFFFFFF, (static_cast<std::uint32_t>((207 * 7) & 0xFF) << 16 |
                                          static_cast<std::uint32_t>((109 * 5) & 0xFF) << 8 | ((207 + 109) & 0xFF)));
    EXPECT_EQ(CreateSoftImageXRGB8(0, 5), -1);
    EXPECT_EQ(CreateGraphFromSoftImage(soft), -1);
    const int a = CreateSoftImageXRGB8(4, 4);
    ASSERT_GE(a, 0);
    DeleteAllSoftImages();
    EXPECT_EQ(GetSoftImageRecord(a), nullptr);
    EXPECT_EQ(TerminateSoftImageSystem(), 0);
    // A second terminate answers -1, and creation after termination fails.
    EXPECT_EQ(TerminateSoftImageSystem(), -1);
    EXPECT_EQ(CreateSoftImageXRGB8(4, 4), -1);
    // Registers again because the fixture's TearDown calls TerminateSoftImageSystem.
    InitSoftImageSystem();
}

}  // namespace
