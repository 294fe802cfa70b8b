// Tests of loads on the loading threads, of the restore of every graph after a device loss, of the built-in
// graphs and of transfers through a hardware back end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Library/Main/DxSystem.h"
#include "Platform/Win32/gdi/Gdi32Dib.h"
#include "tests/library/graphload/GraphLoadSupport.h"

using namespace RaZod;
using namespace GraphLoadSupport;

namespace {

// A 4 x 2 image, top row first. The corner pixels 0x123456 (3,0) and 0x654321 (3,1) make mirroring
// and the right-hand piece easy to tell apart.
const std::vector<std::uint32_t> Pixels4x2 = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456,
                                              0x808080, 0x102030, 0xFFFFFF, 0x654321};

// Full ARGB values in row-major order, so restore comparisons check alpha as well as colour.
std::vector<std::uint32_t> Snapshot(int handle) {
    int w = 0, h = 0;
    GetGraphDimensions(handle, &w, &h);
    std::vector<std::uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(Pixel(handle, x, y));
    return out;
}

TEST_F(GraphLoad, LoadsOnTheLoadingThreadsCompleteOnFirstUse) {
    StartSoftware();
    // The threads_ flag this sets makes TearDown wait for every task and run deferred deletes
    // before shutting down.
    StartThreads();
    WriteFile("async.bmp", Bmp24(4, 2, Pixels4x2));
    // Creations between here and the reset below are handed to the loading threads. The flag is
    // cleared before any checks so that later calls run on this thread.
    ASyncLoad_SetUseFlag(1);
    const int fromFile = LoadGraphFromFileSimple("async.bmp", 0);
    int fromMemory;
    {
        // The task carries its own copy: the caller's bytes may go at once.
        auto bytes = std::make_unique<Bytes>(PngRgb(4, 2, Pixels4x2));
        fromMemory = CreateGraphFromMemoryImage(bytes->data(), bytes->size(), nullptr, 0, 0, 1);
    }
    const int missing = LoadGraphFromFileSimple("absent.bmp", 0);
    const int plain = CreatePlainGraph(3, 3, 0);
    int pieces[2] = {0, 0};
    GraphCreateRequest request;
    InitGraphCreateRequest(&request);
    request.FileName = u"async.bmp";
    request.DivCount = 2;
    request.DivAcross = 2;
    request.DivDown = 1;
    request.DivWidth = 2;
    request.DivHeight = 2;
    request.DivHandles = pieces;
    // The second argument is 1 here and 0 in the other divided-graph calls.
    ASSERT_EQ(CreateDividedGraphs(&request, 1, 0), 0);
    ASyncLoad_SetUseFlag(0);
    ASSERT_GT(fromFile, 0);
    ASSERT_GT(fromMemory, 0);
    ASSERT_GT(missing, 0);  // handed out before the loading thread finds the file missing
    ASSERT_GT(plain, 0);

    // Reading the pixel works while the load may still be on a thread. (3,1) of the file is
    // 0x654321.
    EXPECT_EQ(Rgb(fromFile, 3, 1), 0x654321u);
    // Mirrored, (0,0) takes source (3,0), which is 0x123456.
    EXPECT_EQ(Rgb(fromMemory, 0, 0), 0x123456u);  // mirrored
    // Piece 1 covers columns 2-3, so its (1,1) is source (3,1).
    EXPECT_EQ(Rgb(pieces[1], 1, 1), 0x654321u);
    EXPECT_EQ(Rgb(pieces[0], 0, 0), 0xFF0000u);
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphDimensions(plain, &w, &h), 0);
    EXPECT_EQ(w, 3);
    // A failed task deletes its handle.
    EXPECT_TRUE([&] {
        for (int i = 0; i < 5000; ++i) {
            Handle_ProcessDeferredDeletes(0);
            ASyncLoad_ProcessMainThreadRequests();
            if (Handle_GetRecord(missing) == nullptr) return true;
            System_Sleep(1);
        }
        return false;
    }());
    EXPECT_TRUE(LogHas(u"画像ファイル "));
    // fromFile, fromMemory, plain and the two pieces remain. The failed load's handle is gone.
    EXPECT_EQ(CountGraphHandles(), 5);
}

TEST_F(GraphLoad, RestoreRefillsEveryGraphFromItsSource) {
    StartSoftware();
    WriteFile("restore.bmp", Bmp24(4, 2, Pixels4x2));
    // The companion for restore.bmp, so graph 0 carries alpha that the restore must bring back
    // too.
    WriteFile("restore_a.bmp", Bmp24(4, 2, std::vector<std::uint32_t>(8, 0x404040)));
    const Bytes memory = PngRgb(4, 2, Pixels4x2);
    BASEIMAGE image{};
    ASSERT_EQ(AllocBaseImageXRGB8(4, 2, &image), 0);
    // Pixel i at (i % 4, i / 4) has red 30i, green 255 - 30i and blue 9.
    for (int i = 0; i < 8; ++i) WriteBaseImagePixelRGBA(&image, i % 4, i / 4, i * 30, 255 - i * 30, 9, 255);

    std::vector<int> graphs;
    graphs.push_back(LoadGraphFromFileSimple("restore.bmp", 0));  // with its alpha companion
    graphs.push_back(LoadGraphFromFileConv("restore.bmp", 1, 1, 0));  // mirrored
    graphs.push_back(CreateGraphFromMemoryImage(memory.data(), memory.size(), nullptr, 0, 0, 0));
    graphs.push_back(CreateGraphFromImageRecord(&image, nullptr, 0, 1));
    // There are four slots but only three pieces of the 2 x 2 grid are asked for, so pieces[3]
    // stays 0 and is not used.
    int pieces[4] = {0, 0, 0, 0};
    GraphCreateRequest request;
    InitGraphCreateRequest(&request);
    request.FileName = u"restore.bmp";
    request.DivCount = 3;
    request.DivAcross = 2;
    request.DivDown = 2;
    request.DivWidth = 2;
    request.DivHeight = 1;
    request.DivHandles = pieces;
    request.MirrorX = 1;
    ASSERT_EQ(CreateDividedGraphs(&request, 0, 0), 0);
    graphs.insert(graphs.end(), pieces, pieces + 3);
    const int regionSource = CreateGraphFromMemoryImage(memory.data(), memory.size(), nullptr, 0, 0, 0);
    graphs.push_back(CreateGraphFromRegion(1, 1, 2, 1, regionSource));
    ReleaseGraphHandle(regionSource);  // the region restores without its source graph
    ReleaseBaseImage(&image);  // the graph keeps its own copy
    for (int g : graphs) ASSERT_GT(g, 0);

    std::vector<std::vector<std::uint32_t>> before;
    for (int g : graphs) before.push_back(Snapshot(g));
    // Zeroing each image stands in for the textures a lost device leaves.
    for (int g : graphs) ClearImage(g);
    // The clear must change at least graph 0, or the equality after the restore would prove
    // nothing.
    EXPECT_NE(Snapshot(graphs[0]), before[0]);
    ASSERT_EQ(RestoreAllGraphs(), 0);
    // Each kind must come back pixel for pixel: file with companion, mirrored file, memory, image
    // record, mirrored pieces and a region whose source graph is gone.
    for (std::size_t i = 0; i < graphs.size(); ++i) EXPECT_EQ(Snapshot(graphs[i]), before[i]) << "graph " << i;
    EXPECT_TRUE(LogHas(u"グラフィックの復帰が完了しました"));

    // A source that cannot be read any more is logged and its graph skipped.
    WriteFile("restore.bmp", Bytes(8, 0));
    ClearImage(graphs[1]);
    // An unreadable source still leaves RestoreAllGraphs returning 0.
    ASSERT_EQ(RestoreAllGraphs(), 0);
    EXPECT_TRUE(LogHas(u"Image File Load Error : "));
    EXPECT_EQ(Rgb(graphs[2], 0, 0), 0xFF0000u);
}

TEST_F(GraphLoad, ARefilledRegionRestoresItsNewImage) {
    StartSoftware();
    const Bytes memory = PngRgb(4, 2, Pixels4x2);
    const int source = CreateGraphFromMemoryImage(memory.data(), memory.size(), nullptr, 0, 0, 0);
    const int region = CreateGraphFromRegion(2, 1, 2, 1, source);
    ASSERT_GT(region, 0);
    const Bytes refill = PngRgb(2, 1, {0x0A0B0C, 0x0D0E0F});
    ASSERT_EQ(RefillGraphFromMemoryImage(refill.data(), refill.size(), region, nullptr, 0, 0), 0);
    // The restore must bring back the 2 x 1 refill, not the region's original cut, and must leave
    // the source's own pixels as loaded.
    ClearImage(region);
    ASSERT_EQ(RestoreAllGraphs(), 0);
    EXPECT_EQ(Rgb(region, 0, 0), 0x0A0B0Cu);
    EXPECT_EQ(Rgb(region, 1, 0), 0x0D0E0Fu);
    EXPECT_EQ(Rgb(source, 0, 0), 0xFF0000u);
}

TEST_F(GraphLoad, TransfersOfBaseImagesAreKeptForRestore) {
    StartSoftware();
    BASEIMAGE image{};
    ASSERT_EQ(AllocBaseImageXRGB8(4, 2, &image), 0);
    // Pixel i at (i % 4, i / 4) has red i, green 2i and blue 3i.
    for (int i = 0; i < 8; ++i) WriteBaseImagePixelRGBA(&image, i % 4, i / 4, i, 2 * i, 3 * i, 255);
    const int handle = CreatePlainGraph(2, 1, 0);
    ASSERT_GT(handle, 0);
    // The fourth argument 1 with no bitmap handle fails. With 0, the BASEIMAGE is read.
    EXPECT_EQ(TransferBitmapToGraph(nullptr, nullptr, nullptr, 1, &image, nullptr, 2, 1, handle), -1);
    // The graph takes image pixels (2,1) and (3,1), i = 6 and 7: 0x060C12 and 0x070E15.
    ASSERT_EQ(TransferBitmapToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 2, 1, handle), 0);
    EXPECT_EQ(Rgb(handle, 0, 0), 0x060C12u);
    EXPECT_EQ(Rgb(handle, 1, 0), 0x070E15u);
    // The image is freed before the restore, yet the restore gives the same pixels.
    ReleaseBaseImage(&image);
    ClearImage(handle);
    ASSERT_EQ(RestoreAllGraphs(), 0);
    EXPECT_EQ(Rgb(handle, 0, 0), 0x060C12u);
    EXPECT_EQ(Rgb(handle, 1, 0), 0x070E15u);
}

TEST_F(GraphLoad, DibSectionsTransferIntoGraphsAndComeBackAfterARestore) {
    StartSoftware();
    for (int bitCount : {24, 32}) {
        SCOPED_TRACE(bitCount);
        // A 3 x 2 section stored top-down: a 24-bit row is 9 bytes, padded to 12.
        Win32::BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(Win32::BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 3;
        // A negative height makes the section top-down, so row y starts at y * stride.
        info.bmiHeader.biHeight = -2;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<Win32::WORD>(bitCount);
        info.bmiHeader.biCompression = Win32::BI_RGB;
        void* bits = nullptr;
        Win32::HBITMAP bitmap = Win32::CreateDIBSection(nullptr, &info, Win32::DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        // Both depths give a 12-byte row: 24-bit is 9 bytes rounded up, 32-bit is exactly 12.
        const int bytes = bitCount / 8, stride = (3 * bytes + 3) / 4 * 4;
        // For example, (2,1) gives red 52, green 22 and blue 21, which is 0x341615.
        auto colour = [](int x, int y) { return static_cast<std::uint32_t>((50 + x) << 16 | (20 * y + 2) << 8 | (10 * x + 1)); };
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                auto* p = static_cast<std::uint8_t*>(bits) + y * stride + x * bytes;
                const std::uint32_t c = colour(x, y);
                p[0] = static_cast<std::uint8_t>(c);  // blue, green, red in memory
                p[1] = static_cast<std::uint8_t>(c >> 8);
                p[2] = static_cast<std::uint8_t>(c >> 16);
            }
        PixelFormat format{};
        // The pixel format must match the section's depth.
        if (bitCount == 24) SetPixelFormatRGB8(&format);
        else SetPixelFormatXRGB8(&format);

        const int handle = CreatePlainGraph(3, 2, 0);
        ASSERT_GT(handle, 0);
        // Without a bitmap handle the transfer fails.
        EXPECT_EQ(TransferBitmapToGraph(&format, nullptr, nullptr, 1, nullptr, nullptr, 0, 0, handle), -1);
        ASSERT_EQ(TransferBitmapToGraph(&format, bitmap, nullptr, 1, nullptr, nullptr, 0, 0, handle), 0);
        const auto expectPixels = [&] {
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) EXPECT_EQ(Rgb(handle, x, y), colour(x, y)) << x << "," << y;
        };
        expectPixels();
        // The graph keeps its own copy: the bitmap may go before the restore.
        Win32::DeleteObject(bitmap);
        ClearImage(handle);
        ASSERT_EQ(RestoreAllGraphs(), 0);
        expectPixels();

        // Into a rectangle of another graph.
        const int part = CreatePlainGraph(2, 1, 0);
        bitmap = Win32::CreateDIBSection(nullptr, &info, Win32::DIB_RGB_COLORS, &bits, nullptr, 0);
        std::memset(bits, 0x40, static_cast<std::size_t>(stride * 2));
        // Source columns 1-2 of row 1 go into the 2 x 1 graph. Every byte is 0x40, so (1,0) reads
        // 0x404040.
        const Win32::RECT rect{1, 1, 3, 2};
        ASSERT_EQ(TransferBitmapToGraphBase(&format, bitmap, nullptr, 1, nullptr, nullptr, &rect, 0, 0, part), 0);
        EXPECT_EQ(Rgb(part, 1, 0), 0x404040u);
        Win32::DeleteObject(bitmap);
    }
}

TEST_F(GraphLoad, BuiltInGraphsComeBackAfterDeletion) {
    StartSoftware();
    const int white = GetWhiteTextureGraph();
    ASSERT_GT(white, 0);
    // The white graph is kept after the first call, so a second call returns the same handle.
    EXPECT_EQ(GetWhiteTextureGraph(), white);
    EXPECT_EQ(Rgb(white, 7, 7), 0xFFFFFFu);
    ReleaseGraphHandle(white);
    // Releasing it clears the stored handle, and the next call makes a new graph.
    EXPECT_EQ(GraphicsSys.WhiteTextureGraph, -1);
    const int again = GetWhiteTextureGraph();
    ASSERT_GT(again, 0);
    EXPECT_NE(again, white);
    EXPECT_EQ(Rgb(again, 0, 0), 0xFFFFFFu);
    // Deleting the device-lost graphs also removes the white graph and clears its stored handle.
    DeleteGraphsFlaggedDeviceLostDelete();
    EXPECT_EQ(GraphicsSys.WhiteTextureGraph, -1);

    const int pattern = GetFilterPatternGraph();
    ASSERT_GT(pattern, 0);
    // The filter pattern is kept in the same way and is 4 x 4.
    EXPECT_EQ(GetFilterPatternGraph(), pattern);
    int w = 0, h = 0;
    GetGraphDimensions(pattern, &w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
}

// A hardware back end that notes the transfers and fills it is asked for.
struct Upload {
    // One transfer: the source rectangle, the destination x and y, the source width and
    // compression, and the ARGB of the source pixel at the rectangle's top-left.
    Win32::RECT rect;
    int x, y, width, compression;
    std::uint32_t first;
};
std::vector<Upload> g_uploads;
// Returned by the fake FillGraph. With 2 the library uploads a filled image instead; with 0
// nothing is uploaded. The test sets it back to 2 when it is done.
int g_fillAnswer = 2;

TEST_F(GraphLoad, HardwareTransfersGoThroughTheBackEnd) {
    GraphicsBackEnd& b = GraphicsBackEnds[GraphicsApi_D3D11];
    b.StartUp = [] {
        GraphicsSys.HardwareFlag = 1;
        GraphicsSys.MaxTextureWidth = GraphicsSys.MaxTextureHeight = GraphicsSys.MaxTextureSize = 2048;
        return 0;
    };
    // Answers 1 only for kind 0, so a compressed source is not taken as it is.
    b.CheckTextureFormatUsable = [](GraphImage*, int kind, int) { return kind == 0 ? 1 : 0; };
    b.TransferImageToTextures = [](GraphImage*, const Win32::RECT* rect, int x, int y, const BASEIMAGE* source,
                                   const BASEIMAGE*, int) {
        g_uploads.push_back(Upload{*rect, x, y, source->width, source->format.compression,
                                   ReadBaseImagePixelARGB(source, rect->left, rect->top)});
        return 0;
    };
    b.FillGraph = [](GraphRecord*, int, int, int, int) { return g_fillAnswer; };
    g_uploads.clear();
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(GraphicsSys.HardwareFlag, 1);

    const Bytes file = Bmp24(4, 2, Pixels4x2);
    const int handle = CreateGraphFromMemoryImage(file.data(), file.size(), nullptr, 0, 0, 0);
    ASSERT_GT(handle, 0);
    // One upload of the whole 4 x 2 image.
    ASSERT_EQ(g_uploads.size(), 1u);
    EXPECT_EQ(g_uploads[0].rect.right, 4);
    EXPECT_EQ(g_uploads[0].rect.bottom, 2);
    const int region = CreateGraphFromRegion(1, 1, 2, 1, handle);
    ASSERT_GT(region, 0);
    // A region fill of a graph whose back end cannot fill: a filled image at the region's place.
    g_uploads.clear();
    EXPECT_EQ(FillGraphColor(region, 1, 2, 3, 4), 0);
    ASSERT_EQ(g_uploads.size(), 1u);
    // The filled image goes to the region's place (1,1) in the shared texture.
    EXPECT_EQ(g_uploads[0].x, 1);
    EXPECT_EQ(g_uploads[0].y, 1);
    // The first pixel is alpha 4, red 1, green 2, blue 3.
    EXPECT_EQ(g_uploads[0].first, 0x04010203u);
    g_fillAnswer = 0;
    g_uploads.clear();
    EXPECT_EQ(FillGraphColor(handle, 1, 2, 3, 4), 0);
    // With the back end's fill answering 0, nothing is uploaded.
    EXPECT_TRUE(g_uploads.empty());
    g_fillAnswer = 2;

    // A block-compressed source the texture cannot take is decoded first.
    BASEIMAGE dxt{};
    SetPixelFormatARGB8(&dxt.format);
    // A 4 x 2 source with compression 1 at 4 bits per pixel, held in 8 zero bytes.
    dxt.format.compression = 1;
    dxt.format.bitsPerPixel = 4;
    dxt.width = 4;
    dxt.height = 2;
    std::vector<std::uint8_t> block(8, 0);
    dxt.pixels = block.data();
    g_uploads.clear();
    const Win32::RECT part{1, 1, 3, 2};
    EXPECT_EQ(TransferImageToGraph(&part, 0, 0, handle, &dxt, nullptr, 0, 0, 0, 0), 0);
    ASSERT_EQ(g_uploads.size(), 1u);
    // The upload source is the decoded image, with compression 0.
    EXPECT_EQ(g_uploads[0].compression, 0);
    // Widened to whole blocks, then kept inside the decoded image.
    EXPECT_EQ(g_uploads[0].rect.left, 0);
    EXPECT_EQ(g_uploads[0].rect.top, 0);
    EXPECT_EQ(g_uploads[0].rect.right, 4);
    EXPECT_EQ(g_uploads[0].rect.bottom, 2);
}

}  // namespace
