// The picture image loaders over the library itself: PNG files on disk become graphs and cells on the
// software renderer, in and outside test play, and the cache gives every graph back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/DxChar.h"
#include "game/pictures/PictureImages.h"
#include "game/shell/ShellGlobals.h"
#include "tests/common/GraphPixels.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/library/imageload/ImageFileBuilders.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 100 x 50 RGB PNG whose pixel (x, y) is (x, y, 7).
Bytes GridPng() {
    ImageFileBuilders::PngSpec spec;
    spec.width = 100;
    spec.height = 50;
    for (int y = 0; y < spec.height; ++y) {
        Bytes row;
        // Both x and y stay below 256 for this 100 x 50 image, so each byte holds its coordinate
        // exactly and any pixel read back names its own source position.
        for (int x = 0; x < spec.width; ++x) row.insert(row.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7});
        spec.rows.push_back(row);
    }
    return ImageFileBuilders::Png(spec);
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    // SetUp removes the whole Data folder before each test, so the picture folder has to be
    // created again before the file can be written.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using TestSupport::GraphRgb;

class PictureImagesLibraryTest : public ::testing::Test {
protected:
    // Names passed to the loader are found under GameFolder, so "Picture/grid.png" below is read
    // from Data/Picture/grid.png; removing Data first keeps files from earlier runs out of the
    // test.
    void SetUp() override {
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        fs::remove_all("Data");
        GameFolder = "Data/";
        SceneMode = 1;
        TestPlayFlag = 0;
    }
    // The cache is cleared before the graphics system shuts down, so its handles are released
    // while the system is still running.
    void TearDown() override {
        ClearPictureImageCache();
        RaZod::ShutDownGraphicsSystem();
        RaZod::ASyncLoad_Terminate();
        TestPlayFlag = 0;
    }
};

}  // namespace

TEST_F(PictureImagesLibraryTest, APngBecomesAGraphAndCellsInBothPlayModes) {
    WriteFile("Data/Picture/grid.png", GridPng());
    // The baseline is taken once, before the loop; each pass ends by clearing the cache, so both
    // play modes must return to it.
    const int before = RaZod::CountGraphHandles();
    for (int testPlay : {0, 1}) {
        SCOPED_TRACE(testPlay ? "test play" : "play");
        TestPlayFlag = testPlay;
        PictureRecord record;
        ASSERT_TRUE(LoadPictureImage(record, 2, 2, "Picture/grid.png"));
        ASSERT_EQ(record.cellGraphs.size(), 4u);
        int w = 0, h = 0;
        // With 2 x 2 divisions the cells are 100 / 2 = 50 wide and 50 / 2 = 25 tall, and cell 3 is
        // the bottom-right one.
        RaZod::GetGraphDimensions(record.cellGraphs[3], &w, &h);
        EXPECT_EQ(w, 50);
        EXPECT_EQ(h, 25);
        EXPECT_EQ(record.sourceWidth, 100);
        // Source pixel (60, 30) is 0x3C = 60, 0x1E = 30 and 7. In cell 3, point (10, 5) maps to
        // that same source pixel.
        EXPECT_EQ(GraphRgb(record.graph, 60, 30), 0x3C1E07u);
        EXPECT_EQ(GraphRgb(record.cellGraphs[3], 10, 5), 0x3C1E07u) << "the bottom-right cell starts at (50, 25)";
        // Five handles: one for the whole image and one for each of the four cells.
        EXPECT_EQ(RaZod::CountGraphHandles(), before + 5);
        ClearPictureImageCache();
        EXPECT_EQ(RaZod::CountGraphHandles(), before);
    }
}
