// Tests of graph creation on the software renderer: loads from files and memory, the missing-file and movie
// paths, alpha companion files, divided and derived graphs, refills, fills and palette graphs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/library/graphload/GraphLoadSupport.h"

using namespace RaZod;
using namespace GraphLoadSupport;

namespace {

// Row-major with the top row first, so pixel (x, y) sits at index y * 3 + x. Row 0 is red, green,
// blue; row 1 is grey, 0x102030, white.
const std::vector<std::uint32_t> Pixels3x2 = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x102030, 0xFFFFFF};

// The sizes are asserted before any pixel is read, so a graph of the wrong size stops the check
// instead of indexing past `pixels`. Only RGB is compared, because Rgb masks off alpha.
void ExpectPixels(int handle, int width, int height, const std::vector<std::uint32_t>& pixels) {
    int w = 0, h = 0;
    ASSERT_EQ(GetGraphDimensions(handle, &w, &h), 0);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(Rgb(handle, x, y), pixels[static_cast<std::size_t>(y * width + x)]) << x << "," << y;
}

TEST_F(GraphLoad, LoadsFilesAndImagesInMemory) {
    StartSoftware();
    std::vector<std::uint32_t> argb;
    // The TGA builder takes 0xAARRGGBB, so opaque alpha is added. The BMP and PNG builders take
    // plain 0xRRGGBB.
    for (std::uint32_t c : Pixels3x2) argb.push_back(0xFF000000u | c);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The same six pixels in three file formats, so one set of expectations covers each reader.
    const Case cases[] = {{"pic.bmp", Bmp24(3, 2, Pixels3x2)},
                          {"pic.png", PngRgb(3, 2, Pixels3x2)},
                          {"pic.tga", Tga32(3, 2, argb)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.name, c.bytes);
        const int fromFile = LoadGraphFromFileSimple(c.name, 0);
        ASSERT_GT(fromFile, 0);
        ExpectPixels(fromFile, 3, 2, Pixels3x2);
        EXPECT_EQ(ReleaseGraphHandle(fromFile), 0);
        // Each format is also read from memory, with no file involved.
        const int fromMemory = CreateGraphFromMemoryImage(c.bytes.data(), c.bytes.size(), nullptr, 0, 0, 0);
        ASSERT_GT(fromMemory, 0);
        ExpectPixels(fromMemory, 3, 2, Pixels3x2);
        // Mirrored left to right.
        const int mirrored = CreateGraphFromMemoryImage(c.bytes.data(), c.bytes.size(), nullptr, 0, 0, 1);
        ASSERT_GT(mirrored, 0);
        // A mirrored pixel (x, y) comes from source (2 - x, y). (0,0) takes source (2,0), blue,
        // and (2,1) takes source (0,1), grey.
        EXPECT_EQ(Rgb(mirrored, 0, 0), 0x0000FFu);
        EXPECT_EQ(Rgb(mirrored, 2, 1), 0x808080u);
        ReleaseGraphHandle(fromMemory);
        ReleaseGraphHandle(mirrored);
    }
    // fromFile was released inside the loop and the other two handles right after, so nothing may
    // be left.
    EXPECT_EQ(CountGraphHandles(), 0);
}

TEST_F(GraphLoad, MissingFilesAndFilesNoReaderTakes) {
    StartSoftware();
    EXPECT_EQ(LoadGraphFromFileSimple("missing.bmp", 0), -1);
    EXPECT_TRUE(LogHas(u"画像ファイル missing.bmp がありません"));
    EXPECT_EQ(CountGraphHandles(), 0);

    // An existing file no reader takes is opened as a movie: without the movie layer that fails.
    WriteFile("clip.dat", Bytes(64, 0x5A));
    // The file exists, so it takes the movie path instead of the missing-file path, and it must
    // still leave no handle.
    EXPECT_EQ(LoadGraphFromFileSimple("clip.dat", 0), -1);
    EXPECT_EQ(CountGraphHandles(), 0);
}

TEST_F(GraphLoad, AlphaCompanionFileUnlessWord24IsSet) {
    StartSoftware();
    WriteFile("chara.bmp", Bmp24(2, 2, {0x112233, 0x445566, 0x778899, 0xAABBCC}));
    WriteFile("chara_a.bmp", Bmp24(2, 2, {0x808080, 0x808080, 0xFFFFFF, 0x000000}));
    // The "_a" file beside chara.bmp supplies alpha, so the graph becomes a 32-bit alpha graph.
    const int withAlpha = LoadGraphFromFileSimple("chara.bmp", 0);
    ASSERT_GT(withAlpha, 0);
    EXPECT_EQ(GetGraphRecord(withAlpha)->Image->FormatCode, GraphFormat_Soft32Alpha);
    // A companion pixel of 0x808080 gives alpha 0x80, and 0x000000 gives 0.
    EXPECT_EQ(Pixel(withAlpha, 0, 0) >> 24, 0x80u);
    EXPECT_EQ(Pixel(withAlpha, 1, 1) >> 24, 0x00u);
    // The colour channels still come from chara.bmp.
    EXPECT_EQ(Rgb(withAlpha, 1, 0), 0x445566u);

    SetGraphCreateOption24(0);  // word 24 set: the companion file is not read
    const int without = LoadGraphFromFileSimple("chara.bmp", 0);
    ASSERT_GT(without, 0);
    EXPECT_EQ(GetGraphRecord(without)->Image->FormatCode, GraphFormat_Soft32);
    // Set back to 1 so the setting does not reach later tests in the same program.
    SetGraphCreateOption24(1);
}

// Each 2 x 2 piece has a left column A and a right column B, so a mirrored piece shows B then A.
const std::vector<std::uint32_t> Strip = {0x100000, 0x200000, 0x001000, 0x002000, 0x000010, 0x000020,
                                          0x100000, 0x200000, 0x001000, 0x002000, 0x000010, 0x000020};

TEST_F(GraphLoad, DividedGraphsMirroredAreNumberedFromTheRight) {
    StartSoftware();
    WriteFile("strip.bmp", Bmp24(6, 2, Strip));
    struct Case {
        int mirror;
        std::uint32_t piece0Left, piece0Right, piece2Left;
    };
    // Without mirroring, piece 0 is columns 0-1 and piece 2 is columns 4-5. With mirroring,
    // numbering starts at the mirrored image's left edge, which holds source columns 5 and 4.
    // Piece 0 then shows source columns 1 then 0 (0x200000, 0x100000), and piece 2 starts with
    // source column 5 (0x000020).
    const Case cases[] = {{0, 0x100000, 0x200000, 0x000010}, {1, 0x200000, 0x100000, 0x000020}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mirror);
        int handles[3] = {0, 0, 0};
        GraphCreateRequest request;
        InitGraphCreateRequest(&request);
        request.FileName = u"strip.bmp";
        // Three 2 x 2 pieces in one row cover the 6 x 2 image exactly.
        request.DivCount = 3;
        request.DivAcross = 3;
        request.DivDown = 1;
        request.DivWidth = 2;
        request.DivHeight = 2;
        request.DivHandles = handles;
        request.MirrorX = c.mirror;
        ASSERT_EQ(CreateDividedGraphs(&request, 0, 0), 0);
        EXPECT_EQ(CountGraphHandles(), 3);  // the whole image's graph is gone; its image lives in the pieces
        EXPECT_EQ(Rgb(handles[0], 0, 0), c.piece0Left);
        // (1,1) is the right column of the bottom row. Both rows of Strip are the same, so it
        // equals the top of that column.
        EXPECT_EQ(Rgb(handles[0], 1, 1), c.piece0Right);
        EXPECT_EQ(Rgb(handles[2], 0, 0), c.piece2Left);
        int w = 0, h = 0;
        GetGraphDimensions(handles[1], &w, &h);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 2);
        for (int handle : handles) ReleaseGraphHandle(handle);
    }
    EXPECT_EQ(CountGraphHandles(), 0);
}

TEST_F(GraphLoad, DivisionsLargerThanTheImageFailAndLeaveNoHandle) {
    StartSoftware();
    const Bytes strip = Bmp24(6, 2, Strip);
    struct Case {
        const char* name;
        int count, across, down, width, height;
    };
    // 4 across x 2 wide needs 8 columns of 6; 2 down x 2 high needs 4 rows of 2; 4 pieces exceed
    // the 3 x 1 grid; and a count of zero is refused too.
    const Case cases[] = {
        {"pieces past the right edge", 4, 4, 1, 2, 2},
        {"pieces past the bottom", 6, 3, 2, 2, 2},
        {"count above across x down", 4, 3, 1, 2, 2},
        {"no pieces", 0, 3, 1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Prefilled with 12345, so the check below shows that a failing call writes -1 into each
        // of the first `count` slots.
        std::vector<int> handles(8, 12345);
        // The call is made once with no load parameters and once with initialised ones, and both
        // must fail.
        EXPECT_EQ(CreateDividedGraphsFromMemoryRequest(nullptr, strip.data(), strip.size(), nullptr, 0, c.count,
                                                       c.across, c.down, c.width, c.height, 0, 0, handles.data(), 0,
                                                       0, 0, 0),
                  -1);
        GraphLoadParams params;
        InitGraphLoadParams(&params);
        EXPECT_EQ(CreateDividedGraphsFromMemoryRequest(&params, strip.data(), strip.size(), nullptr, 0, c.count,
                                                       c.across, c.down, c.width, c.height, 0, 0, handles.data(), 0,
                                                       0, 0, 0),
                  -1);
        EXPECT_EQ(CountGraphHandles(), 0);
        // For the zero-count case this loop checks nothing.
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(handles[static_cast<std::size_t>(i)], -1);
    }
    EXPECT_TRUE(LogHas(u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定"));
}

TEST_F(GraphLoad, DerivedGraphsStayInsideTheirSource) {
    StartSoftware();
    const Bytes file = Bmp24(3, 2, Pixels3x2);
    const int source = CreateGraphFromMemoryImage(file.data(), file.size(), nullptr, 0, 0, 0);
    ASSERT_GT(source, 0);
    // Starts at x = 3 or y = 2 (equal to the size) and negative starts are refused. Only the
    // source handle remains afterwards.
    EXPECT_EQ(CreateGraphFromRegion(3, 0, 1, 1, source), -1);  // x equal to the width
    EXPECT_EQ(CreateGraphFromRegion(0, 2, 1, 1, source), -1);
    EXPECT_EQ(CreateGraphFromRegion(-1, 0, 1, 1, source), -1);
    EXPECT_EQ(CountGraphHandles(), 1);
    // The size is cut to what fits. From (1,1) only 2 x 1 remains, giving source pixels (1,1) and
    // (2,1).
    const int cut = CreateGraphFromRegion(1, 1, 100, 100, source);
    ASSERT_GT(cut, 0);
    ExpectPixels(cut, 2, 1, {0x102030, 0xFFFFFF});
    // A region of a region, and the source deleted: the region keeps the image.
    const int inner = CreateGraphFromRegion(1, 0, 1, 1, cut);
    ASSERT_GT(inner, 0);
    ReleaseGraphHandle(source);
    ReleaseGraphHandle(cut);
    ExpectPixels(inner, 1, 1, {0xFFFFFF});
}

TEST_F(GraphLoad, RefillsNeedAnImageOfTheGraphsSize) {
    StartSoftware();
    const Bytes first = Bmp24(3, 2, Pixels3x2);
    const int handle = CreateGraphFromMemoryImage(first.data(), first.size(), nullptr, 0, 0, 0);
    ASSERT_GT(handle, 0);
    const Bytes bigger = PngRgb(4, 4, std::vector<std::uint32_t>(16, 0x00FFFF));
    // A 4 x 4 image does not fit a 3 x 2 graph. The refill fails and the old pixels stay.
    EXPECT_EQ(RefillGraphFromMemoryImage(bigger.data(), bigger.size(), handle, nullptr, 0, 0), -1);
    ExpectPixels(handle, 3, 2, Pixels3x2);
    const std::vector<std::uint32_t> other(6, 0x123456);
    const Bytes same = PngRgb(3, 2, other);
    EXPECT_EQ(RefillGraphFromMemoryImage(same.data(), same.size(), handle, nullptr, 0, 0), 0);
    ExpectPixels(handle, 3, 2, other);
    WriteFile("refill.bmp", Bmp24(3, 2, Pixels3x2));
    EXPECT_EQ(RefillGraphFromImageFile("refill.bmp", handle, 0), 0);
    ExpectPixels(handle, 3, 2, Pixels3x2);
    EXPECT_EQ(RefillGraphFromImageFile("refill.bmp", handle + 1, 0), -1);  // no such graph
    EXPECT_EQ(CountGraphHandles(), 1);
}

TEST_F(GraphLoad, FillsStayInsideTheGraph) {
    StartSoftware();
    const Bytes file = Bmp24(3, 2, Pixels3x2);
    const int handle = CreateGraphFromMemoryImage(file.data(), file.size(), nullptr, 0, 0, 0);
    ASSERT_GT(handle, 0);
    struct Case {
        int x, y, w, h, result;
    };
    // Rectangles that start before the edge or run past it fail. (1,0) 2 x 2 covers columns 1-2 of
    // both rows, and an empty rectangle succeeds without changing anything.
    const Case regions[] = {{-1, 0, 1, 1, -1}, {0, -1, 1, 1, -1}, {2, 0, 2, 1, -1}, {0, 1, 1, 2, -1},
                            {1, 0, 2, 2, 0},   {0, 0, 0, 0, 0}};
    for (const Case& c : regions) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        // The colour components are clamped: red 300 becomes 0xFF, green stays 0x40, and blue -5
        // becomes 0, which gives 0xFF4000.
        EXPECT_EQ(FillGraphRegion(handle, c.x, c.y, c.w, c.h, 300, 0x40, -5, 255), c.result);
    }
    // Only column 0 escapes the fills, so (0,0) stays red and (0,1) stays grey.
    ExpectPixels(handle, 3, 2, {0xFF0000, 0xFF4000, 0xFF4000, 0x808080, 0xFF4000, 0xFF4000});
    // A region graph smaller than its image: the fill of the whole graph stays in its region.
    const int region = CreateGraphFromRegion(0, 1, 1, 1, handle);
    ASSERT_GT(region, 0);
    EXPECT_EQ(FillGraphColor(region, 1, 2, 3, 255), 0);
    ExpectPixels(handle, 3, 2, {0xFF0000, 0xFF4000, 0xFF4000, 0x010203, 0xFF4000, 0xFF4000});
    // Alpha 0 still writes the colour into every pixel, as the RGB read below shows.
    EXPECT_EQ(FillGraphColor(handle, 9, 9, 9, 0), 0);
    ExpectPixels(handle, 3, 2, std::vector<std::uint32_t>(6, 0x090909));
    EXPECT_EQ(FillGraphColor(-1, 0, 0, 0, 0), -1);
}

TEST_F(GraphLoad, PaletteGraphsTakeTheFirstEntryOfTheTransparentColour) {
    StartSoftware();
    SetTransparentColorRGB(255, 0, 255);
    struct Case {
        std::vector<std::uint32_t> palette;
        std::uint32_t index;
    };
    // In the first palette, entries 2 and 3 both match magenta and the lower index, 2, is taken.
    // The second palette has no magenta, and the graph reports 0. Bmp8 pads the table with
    // 0x000001, so no padding entry can match.
    const Case cases[] = {{{0x000000, 0x112233, 0xFF00FF, 0xFF00FF}, 2}, {{0x000000, 0x112233, 0x445566}, 0}};
    for (const Case& c : cases) {
        const Bytes file = Bmp8(2, 1, c.palette, {1, 0});
        const int handle = CreateGraphFromMemoryImage(file.data(), file.size(), nullptr, 0, 0, 0);
        ASSERT_GT(handle, 0);
        const MemImgBase* body = GetGraphRecord(handle)->Image->MemImg.base;
        ASSERT_EQ(body->hasPalette, 1);
        EXPECT_EQ(body->transColor, c.index);
        // A palette graph's pixel holds the index, and (0,0) was written with index 1.
        EXPECT_EQ(Pixel(handle, 0, 0) & 0xFF, 1u);
    }
}

TEST_F(GraphLoad, EmptyAndDrawableGraphs) {
    StartSoftware();
    EXPECT_EQ(CreateDrawableGraph(16, 16, 1), -1);  // alpha draw targets need hardware rendering
    const int drawable = CreateDrawableGraph(16, 8, 0);
    EXPECT_GT(drawable, 0);
    const int plain = CreatePlainGraph(5, 7, 1);
    ASSERT_GT(plain, 0);
    int w = 0, h = 0;
    GetGraphDimensions(plain, &w, &h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 7);
    // A zero width is refused and adds no handle, so only drawable and plain count.
    EXPECT_EQ(CreatePlainGraph(0, 7, 0), -1);
    EXPECT_EQ(CountGraphHandles(), 2);
}

TEST_F(GraphLoad, BaseImagesAndBitmaps) {
    StartSoftware();
    BASEIMAGE image{};
    ASSERT_EQ(AllocBaseImageXRGB8(3, 2, &image), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) WriteBaseImagePixelRGBA(&image, x, y, 10 * x, 20 * y, 7, 255);
    // Mirrored, (0,1) takes source (2,1): red 20, green 20, blue 7, which gives 0x141407.
    const int mirrored = CreateGraphFromImageRecord(&image, nullptr, 0, 1);
    ASSERT_GT(mirrored, 0);
    EXPECT_EQ(Rgb(mirrored, 0, 1), 0x141407u);
    int r = 0, g = 0, b = 0, a = 0;
    ReadBaseImagePixelRGBA(&image, 0, 0, &r, &g, &b, &a);
    EXPECT_EQ(r, 0);  // the caller's image is not turned
    const int direct = CreateGraphFromBitmap(&image, nullptr, 0, 0);
    ASSERT_GT(direct, 0);
    // Not mirrored, (2,1) is read straight from the image: the same 0x141407.
    EXPECT_EQ(Rgb(direct, 2, 1), 0x141407u);
    // A graph built this way records no load source.
    EXPECT_EQ(GetGraphRecord(direct)->LoadSource, nullptr);
    ReleaseBaseImage(&image);

    // A Windows bitmap in a request, bottom-up 24-bit rows.
    Win32::BITMAPINFO info{};
    // 40 is the size of BITMAPINFOHEADER. A positive height makes the rows bottom-up.
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    // Rows are 6 bytes padded to 8, bottom row first, with each pixel stored as blue, green, red.
    // Bytes 4,5,6 become (1,1) = 0x060504, and bytes 7,8,9 of the second stored row become (0,0) =
    // 0x090807.
    const std::uint8_t bits[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    GraphCreateRequest request;
    InitGraphCreateRequest(&request);
    request.BitmapInfo = &info;
    request.BitmapBits = bits;
    const int fromBitmap = CreateGraphWithParams(&request, 0, 0);
    ASSERT_GT(fromBitmap, 0);
    EXPECT_EQ(Rgb(fromBitmap, 0, 0), 0x090807u);
    EXPECT_EQ(Rgb(fromBitmap, 1, 1), 0x060504u);
}

}  // namespace
