// The message icons: found through the list file or by listing the folder, numbered by the characters after "icon".
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/screen/GameFontTable.h"
#include "game/shell/ShellGlobals.h"
#include "tests/common/SoftwareScreen.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

// A 24-bit BMP of one colour (the loader reads files by their content).
std::vector<std::uint8_t> Bmp(int w, int h) {
    // Each row of 3-byte pixels is padded to a multiple of four bytes; for w = 6 that is 18 bytes
    // rounded up to (18 + 3) / 4 * 4 = 20.
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> b{'B', 'M'};
    // Appends v little-endian in n bytes, the byte order of the BMP header fields.
    auto put = [&b](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // File size: the 54 bytes of the two headers plus the padded pixel rows, followed by the
    // reserved word, the pixel offset 54 and the info header size 40.
    put(54 + static_cast<std::uint32_t>(stride * h), 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(w), 4);
    put(static_cast<std::uint32_t>(h), 4);
    put(1, 2);
    put(24, 2);
    // The six remaining 4-byte info fields (compression, image size, resolutions, colour counts)
    // are zero: uncompressed 24-bit data.
    for (int i = 0; i < 6; ++i) put(0, 4);
    // Every pixel byte is 0x40, so the image is one grey and only its size tells the icons apart.
    b.resize(b.size() + static_cast<std::size_t>(stride * h), 0x40);
    return b;
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
void WriteImage(const std::string& name, int w, int h) {
    const auto b = Bmp(w, h);
    Write("Data/BasicData/" + name, std::string(b.begin(), b.end()));
}

class IconScan : public ::testing::Test {
protected:
    // Three icons: two spellings that both read as number 12, each with its own size, and number
    // 1000.
    void SetUp() override {
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        fs::remove_all("Data");
        DataFolder = "Data/";
        GameFonts = GameFontTable();
        WriteImage("icon012.png", 8, 8);
        WriteImage("icon0012.png", 4, 4);
        WriteImage("icon1000.png", 6, 5);
    }
    void TearDown() override {
        GameFonts = GameFontTable();
        RaZod::ShutDownGraphicsSystem();
        RaZod::ASyncLoad_Terminate();
        fs::remove_all("Data");
    }
    static int Width(int n) { return GameFonts.IconWidths[static_cast<std::size_t>(n)]; }
};

// Listing the folder, icon0012 is skipped because its four characters give a number below 1000, so
// slot 12 holds icon012 (8 wide). The handle list runs to the highest number plus one, 1001, while
// the width table is 10000 long.
TEST_F(IconScan, FolderSkipsFourCharacterNumbersBelow1000) {
    ScanIconFiles();
    ASSERT_EQ(GameFonts.IconHandles.size(), 1001u);
    EXPECT_GT(GameFonts.IconHandles[12], 0);
    EXPECT_EQ(Width(12), 8);  // icon012, not icon0012
    EXPECT_EQ(Width(1000), 6);
    EXPECT_EQ(GameFonts.IconHeights[1000], 5);
    EXPECT_EQ(GameFonts.IconWidths.size(), 10000u);
}

TEST_F(IconScan, ListFileNamesTheIconsAndALaterOneReplaces) {
    // The list mixes a CRLF line end, an empty line and a line that is no icon name; read from the
    // list, icon0012 does load as number 12.
    Write("Data/BasicData/EncodedIconList.xxxxx", "icon0012.png\r\n\nab\nicon1000.png");
    ScanIconFiles();
    EXPECT_EQ(Width(12), 4);  // icon0012 loads as 12 from the list
    EXPECT_EQ(Width(1000), 6);
    Write("Data/BasicData/EncodedIconList.xxxxx", "icon0012.png\nicon012.png\n");
    ScanIconFiles();
    EXPECT_EQ(Width(12), 8);  // the later line wins
    // Only the listed icons count now: the highest is 12, so the handle list holds 13 entries and
    // icon1000 is gone.
    EXPECT_EQ(GameFonts.IconHandles.size(), 13u);
    // Scanning again releases the earlier icons.
    const int before = GameFonts.IconHandles[12];
    ScanIconFiles();
    int w = 0, h = 0;
    // -1 from the dimension query shows the earlier handle no longer refers to a graph.
    EXPECT_EQ(RaZod::GetGraphDimensions(before, &w, &h), -1);
}

}  // namespace
