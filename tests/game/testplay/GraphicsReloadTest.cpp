// The test-play reloads: graphics rebuilt after a data change, refilled in place after a device reset.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/pictures/PictureImages.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/TestPlayServices.h"
#include "game/state/MapShellFlags.h"
#include "game/state/SceneHooks.h"
#include "tests/common/SoftwareScreen.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, lowest byte first, as BMP header fields are stored; for example,
// Put(b, 54, 4) adds 0x36 0x00 0x00 0x00.
void Put(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 24-bit BMP of one colour (0xRRGGBB).
Bytes Plain(int width, int height, std::uint32_t colour) {
    // BMP rows are padded to a multiple of 4 bytes: 4 pixels take 12 bytes with no padding, while
    // 6 pixels take 18 bytes, rounded up to 20.
    const int stride = (width * 3 + 3) / 4 * 4;
    Bytes b{'B', 'M'};
    // The file size is the 54 header bytes (14 for the file header, 40 for the info header) plus
    // the pixel rows; a 4 x 4 image gives 54 + 4 * 12 = 102.
    Put(b, 54 + static_cast<std::uint32_t>(stride * height), 4);
    Put(b, 0, 4);
    // The pixels start right after both headers, at offset 54; the next field is the info header's
    // own size, 40.
    Put(b, 54, 4);
    Put(b, 40, 4);
    Put(b, static_cast<std::uint32_t>(width), 4);
    Put(b, static_cast<std::uint32_t>(height), 4);
    // One plane at 24 bits per pixel.
    Put(b, 1, 2);
    Put(b, 24, 2);
    // Compression, image size, the two resolutions and the two colour counts are all zero, so the
    // pixels are read as plain uncompressed rows.
    for (int i = 0; i < 6; ++i) Put(b, 0, 4);
    for (int y = 0; y < height; ++y) {
        // Put writes the low byte first, so 0xRRGGBB lands as blue, green, red, which is the pixel
        // byte order BMP expects.
        for (int x = 0; x < width; ++x) Put(b, colour, 3);
        for (int pad = width * 3; pad < stride; ++pad) b.push_back(0);
    }
    return b;
}

// Missing folders are created first, and trunc replaces any earlier content, so WriteImages can
// swap colours between SetUp and a test.
void WriteFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The graph's pixel (0, 0) as 0xRRGGBB (software renderer, 32-bit screen).
std::uint32_t Rgb(int handle) {
    // An unknown handle or a record without an image returns 0xDEADBEEF. It has bits above
    // 0xFFFFFF, so it can never equal an expected 24-bit colour.
    RaZod::GraphRecord* r = RaZod::GetGraphRecord(handle);
    if (r == nullptr || r->Image == nullptr) return 0xDEADBEEFu;
    const RaZod::MEMIMG& view = r->Draw.SoftImage;
    std::uint32_t v = 0;
    // Copies only one pixel's worth of bytes for the image's format; the mask then drops
    // everything above the colour.
    std::memcpy(&v, view.pixels, static_cast<std::size_t>(RaZod::GetMemImgBytesPerPixel(view.base)));
    return v & 0xFFFFFF;
}

class GraphicsReloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        start_ = fs::current_path();
        game_ = start_ / "game";
        // Removes leftovers of an earlier run, so every file the test reads comes from
        // WriteImages.
        fs::remove_all(game_);
        fs::create_directories(game_);
        ExeFolder = GameFolder = game_.string() + "/";
        DataFolder = "Data/";
        ScreenWidth = 320;
        ScreenHeight = 240;
        ScreenScale = 1;
        TileReloadRequested = 0;
        // The hook records the folder that is current when skins reload, so ExpectTheCommonSteps
        // can check the reload ran it inside the game folder.
        SceneCalls().ReloadWindowSkins = [this] { skinCwd_ = fs::current_path(); };
        WriteImages(0x102030);
        // Loaded from the game folder as the game would; the reload itself must go back there.
        fs::current_path(game_);
        // Goes through the graphic cache; cached_ keeps the resulting handle so each test can
        // compare it before and after a reload.
        ASSERT_TRUE(LoadGraphic(1, 1, 0, "a.bmp"));
        cached_ = CachedGraph();
        PictureImageEntry entry;
        entry.name = "Data/Picture/p.bmp";
        // The picture is loaded by its full path and added to PictureImageCache, so both reloads
        // must also renew it.
        entry.graph = RaZod::LoadGraphFromFileSimple((GameFolder + entry.name).c_str(), 0);
        PictureImageCache.push_back(entry);
        fs::current_path(start_);
    }
    void TearDown() override {
        // The folder is restored first, so later tests do not start inside game_, which the next
        // SetUp deletes.
        fs::current_path(start_);
        SceneCalls().ReloadWindowSkins = nullptr;
        PictureImageCache.clear();
        ClearGraphicCache();
        RaZod::ShutDownGraphicsSystem();
        RaZod::ASyncLoad_Terminate();
        ScreenWidth = 640;
        ScreenHeight = 480;
        TileReloadRequested = 0;
    }
    void WriteImages(std::uint32_t colour) {
        WriteFile(game_ / "Data/a.bmp", Plain(4, 4, colour));
        WriteFile(game_ / "Data/Picture/p.bmp", Plain(4, 4, colour));
        // The icon file holds BMP bytes; ExpectTheCommonSteps expects IconWidths[1] to be 6, the
        // width written here.
        WriteFile(game_ / "Data/BasicData/icon001.png", Plain(6, 6, colour));
    }
    // The cache's whole-image graph of a.bmp.
    static int CachedGraph() {
        return GraphicCache.HandleLists[static_cast<std::size_t>(GraphicCache.FindEntry("a.bmp"))].front();
    }
    // What both reloads do besides the graphs: game folder current, skins, icons, work screens, tile request.
    void ExpectTheCommonSteps() {
        EXPECT_EQ(fs::current_path(), game_);
        EXPECT_EQ(skinCwd_, game_);
        // This is an assertion rather than an expectation, so a short vector stops the helper
        // before it reads index 1.
        ASSERT_GT(GameFonts.IconHandles.size(), 1u);
        EXPECT_GT(GameFonts.IconHandles[1], 0);
        EXPECT_EQ(GameFonts.IconWidths[1], 6);
        const ScreenSystem& screen = LiveScreenSystem();
        // Both work screens must come back at the 320 x 240 set in SetUp.
        for (int graph : {screen.TransitionScreen, screen.HeldScreen}) {
            int w = 0, h = 0;
            EXPECT_EQ(RaZod::GetGraphDimensions(graph, &w, &h), 0);
            EXPECT_EQ(w, 320);
            EXPECT_EQ(h, 240);
        }
        // SetUp zeroed the request, so 1 shows that the reload itself set it.
        EXPECT_EQ(TileReloadRequested, 1);
    }

    fs::path start_, game_, skinCwd_;
    int cached_ = -1;
};

}  // namespace

// A data change: the changed files are read again into new graphs.
TEST_F(GraphicsReloadTest, DataReloadMakesTheGraphsAnew) {
    // The new colour is written before the reload, so only a fresh read from disk can produce it.
    WriteImages(0x405060);
    ReloadGameDataFiles();
    ExpectTheCommonSteps();
    EXPECT_EQ(RaZod::GetGraphRecord(cached_), nullptr);  // the old graph was released
    // The cache is searched again, because after a data reload a.bmp's handle is no longer
    // cached_.
    EXPECT_EQ(Rgb(CachedGraph()), 0x405060u);
    EXPECT_EQ(Rgb(PictureImageCache[0].graph), 0x405060u);
    EXPECT_EQ(Rgb(GameFonts.IconHandles[1]), 0x405060u);
}

// A device reset: the graphs keep their handles and are filled again from their files.
TEST_F(GraphicsReloadTest, DeviceRestoreRefillsTheGraphsInPlace) {
    // The handle is saved before the restore, so the test can show it is unchanged afterwards.
    const int picture = PictureImageCache[0].graph;
    WriteImages(0x708090);
    EXPECT_EQ(RestoreGraphicsAfterDeviceReset(), 0);
    ExpectTheCommonSteps();
    // The same handle, together with the new colour at 165, shows the graph was refilled rather
    // than replaced.
    EXPECT_EQ(CachedGraph(), cached_);
    EXPECT_EQ(Rgb(cached_), 0x708090u);
    EXPECT_EQ(PictureImageCache[0].graph, picture);
    EXPECT_EQ(Rgb(picture), 0x708090u);
}
