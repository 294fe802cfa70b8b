// Tests of the graphic cache and the divided loader: keys, paths, cells, reloads, archives and their reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxBaseImageSave.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxBaseImageWin.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "tools/archive/ArchiveWriter.h"
#include "tests/common/GraphPixels.h"
#include "tests/common/SoftwareScreen.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, unsigned v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 24-bit bottom-up BMP whose pixel (x, y) is colour(x, y) as 0xRRGGBB.
Bytes Bmp(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
    const int stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(stride * height);
    Bytes b{'B', 'M'};
    Put32(b, 54 + pixelBytes);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(width));
    Put32(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            b.push_back(static_cast<std::uint8_t>(c));
            b.push_back(static_cast<std::uint8_t>(c >> 8));
            b.push_back(static_cast<std::uint8_t>(c >> 16));
        }
        for (int pad = width * 3; pad < stride; ++pad) b.push_back(0);
    }
    return b;
}
Bytes Plain(int width, int height, std::uint32_t colour) {
    return Bmp(width, height, [colour](int, int) { return colour; });
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadErrorLog() {
    std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

using TestSupport::GraphRgb;

// A busy 48 x 48 pattern: little of it compresses, so most of a file of it is pixel data.
std::uint32_t Busy(int x, int y) {
    return static_cast<std::uint32_t>((x * 37 + y * 91) ^ (x * y * 13)) * 2654435761u >> 8;
}

// A whole image file of the pattern in one of the formats the library's own readers know: PNG, JPEG, BMP and
// DDS as the library's writers make them, TGA run-length coded.
Bytes WholeImageFile(const std::string& format) {
    constexpr int side = 48;
    if (format == "tga") {
        Bytes b{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, side, 0, side, 0, 24, 0x20};
        for (int at = 0; at < side * side; at += 16) {
            b.push_back(15);  // a raw packet of 16 pixels
            for (int i = at; i < at + 16; ++i) {
                const std::uint32_t c = Busy(i % side, i / side);
                b.insert(b.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                   static_cast<std::uint8_t>(c >> 16)});
            }
        }
        return b;
    }
    RaZod::BASEIMAGE image{};
    if (RaZod::AllocBaseImageARGB8(side, side, &image) != 0) return {};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::uint32_t c = 0xFF000000u | Busy(x, y);
            std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, &c, 4);
        }
    const char16_t* name = u"whole.tmp";
    const int saved = format == "png"   ? RaZod::SaveBaseImagePNG(name, &image, 9)
                      : format == "jpg" ? RaZod::SaveBaseImageJPEG(name, &image, 95, 0)
                      : format == "bmp" ? RaZod::SaveBaseImageBMP(name, &image)
                                        : RaZod::SaveBaseImageDDS(name, &image, 0, 0);
    RaZod::ReleaseBaseImage(&image);
    if (saved != 0) return {};
    std::ifstream in("whole.tmp", std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), {});
    in.close();
    fs::remove("whole.tmp");
    return file;
}

std::pair<int, int> Size(int handle) {
    int w = -1, h = -1;
    RaZod::GetGraphDimensions(handle, &w, &h);
    return {w, h};
}

class GraphicCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        fs::remove_all("Data");
        fs::remove("Data.velk");
        std::remove("Game_ErrorLog.txt");
        ForgetReportedFiles();
        DataFolder = "Data/";
        ExeFolder.clear();
        SceneMode = 1;
        SceneReinitRequested = false;
        UiLanguage = 0;
        TestPlayFlag = 0;
    }
    void TearDown() override {
        ClearGraphicCache();
        RaZod::ShutDownGraphicsSystem();
        RaZod::ASyncLoad_Terminate();
        UiLanguage = 0;
        TestPlayFlag = 0;
    }
    static const std::vector<int>& List(const std::string& name) {
        static const std::vector<int> none;
        const int entry = GraphicCache.FindEntry(name);
        return entry < 0 ? none : GraphicCache.HandleLists[static_cast<std::size_t>(entry)];
    }
};

}  // namespace

TEST_F(GraphicCacheTest, ANameIsLoadedOnceAndKeptAsPassed) {
    WriteFile("Data/a.png", Plain(8, 8, 0x112233));
    ASSERT_TRUE(LoadGraphic(2, 2, 0, "a.png"));
    const std::vector<int> first = List("a.png");
    ASSERT_EQ(first.size(), 5u);
    // Gone from the disk, and asked for with other counts and modes: the entry answers as it is.
    fs::remove("Data/a.png");
    const struct {
        int Columns, Rows, Mode;
    } again[] = {{2, 2, 0}, {4, 1, 0}, {32, 32, 1}, {1, 1, 7}};
    for (const auto& c : again) {
        EXPECT_TRUE(LoadGraphic(c.Columns, c.Rows, c.Mode, "a.png")) << c.Columns << "x" << c.Rows << " mode " << c.Mode;
        EXPECT_EQ(List("a.png"), first);
    }
    EXPECT_EQ(GraphicCache.HandleLists.size(), 1u);
    EXPECT_EQ(ReadErrorLog(), "");

    // Case and a leading "./" make entries of their own; each loads the file again.
    WriteFile("Data/a.png", Plain(8, 8, 0x112233));
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "A.png"));
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "./a.png"));
    EXPECT_EQ(GraphicCache.EntryIndex.size(), 3u);
    EXPECT_NE(GraphicCache.Handle("a.png"), GraphicCache.Handle("A.png"));
    EXPECT_NE(GraphicCache.Handle("A.png"), GraphicCache.Handle("./a.png"));
    EXPECT_EQ(GraphicCache.FindEntry("./a.png"), 2);
    EXPECT_EQ(GraphicCache.FindEntry("b.png"), -1);
    EXPECT_EQ(GraphicCache.EntryIndex.count("b.png"), 0u);  // looking up adds nothing
    EXPECT_EQ(GraphicCache.Handle("a.png", 5), -1);
}

TEST_F(GraphicCacheTest, OnlyADriveWithABackslashIsAFullPath) {
    // The stand-ins drop a drive and start from the root, so "C:\<this folder>\Full\x.bmp" names our file.
    const std::string slashed = fs::current_path().string();
    std::string here = slashed;
    for (char& c : here)
        if (c == '/') c = '\\';
    WriteFile("Full/x.bmp", Plain(4, 4, 0xFF0000));
    WriteFile("Data/C:/y.bmp", Plain(4, 4, 0x00FF00));
    WriteFile("Data/host/z.bmp", Plain(4, 4, 0x0000FF));
    const struct {
        std::string Name;
        bool Loads;
    } cases[] = {
        {"C:" + here + "\\Full\\x.bmp", true},
        {"C:" + slashed + "/Full/x.bmp", false},  // appended to the game folder: names nothing
        {"C:/y.bmp", true},                   // Data/C:/y.bmp
        {"\\\\host\\z.bmp", true},            // Data/\\host\z.bmp
        {"C:\\y.bmp", false},                 // /y.bmp
    };
    for (const auto& c : cases) EXPECT_EQ(LoadGraphic(1, 1, 0, c.Name), c.Loads) << c.Name;
    EXPECT_EQ(GraphRgb(GraphicCache.Handle("C:/y.bmp"), 0, 0), 0x00FF00u);
    EXPECT_EQ(GraphRgb(GraphicCache.Handle("\\\\host\\z.bmp"), 0, 0), 0x0000FFu);
    // The divided loader takes every name below the game folder.
    EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, true, "C:" + here + "\\Full\\x.bmp"), -1);
    const int divided = LoadDividedGraphic(1, 1, nullptr, true, "C:/y.bmp");
    EXPECT_GT(divided, 0);
    RaZod::ReleaseGraphHandle(divided);
}

TEST_F(GraphicCacheTest, AnEmptyNameFailsWithoutAReport) {
    std::vector<int> cells{5, 6};
    EXPECT_FALSE(LoadGraphic(1, 1, 0, ""));
    EXPECT_EQ(LoadDividedGraphic(3, 3, &cells, false, ""), -1);
    EXPECT_EQ(cells, (std::vector<int>{5, 6}));
    EXPECT_TRUE(GraphicCache.EntryIndex.empty());
    EXPECT_EQ(ReadErrorLog(), "");
}

TEST_F(GraphicCacheTest, FailedLoadsAreReportedOnceByWhatWentWrong) {
    const std::string movie = "■LoadGraphic error:動画ファイルは読み込めません";
    const std::string access = "【アクセスエラー】ファイルにアクセスできませんでした。 ";
    const std::string vista = "ゲームフォルダのファイルを読み書きできるか（アクセス権限）を確認してください。";
    const std::string missing = "■LoadGraphic error:以下のファイルが見つかりません";
    const Bytes junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    const struct {
        std::string Name;
        bool Present;
        Bytes Content;
        std::string Line1;
        std::string Line2, Line3;
        bool Folder = false;
    } cases[] = {
        {"clip.avi", true, junk, movie, "clip.avi", ""},
        {"clip.AvI", true, junk, movie, "clip.AvI", ""},
        {"clip.Mp4", true, junk, movie, "clip.Mp4", ""},
        {"empty.ogv", true, {}, movie, "empty.ogv", ""},
        {".mpg", true, junk, movie, ".mpg", ""},
        // Found and read, but no image: damaged.
        {"clip.png", true, junk, "clip.png は破損しているか、画像ファイルではありません", "", ""},
        {"avi", true, junk, "avi は破損しているか、画像ファイルではありません", "", ""},
        {"gone.avi", false, {}, missing, "■エラー:「gone.avi」が見つかりません\n",
         "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"},
        // There, but it cannot be read.
        {"folder.png", false, {}, access, vista, "folder.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::remove("Game_ErrorLog.txt");
        if (c.Present) WriteFile("Data/" + c.Name, c.Content);
        if (c.Folder) fs::create_directories("Data/" + c.Name);
        for (int attempt = 0; attempt < 3; ++attempt) EXPECT_FALSE(LoadGraphic(1, 1, 0, c.Name));
        EXPECT_EQ(GraphicCache.FindEntry(c.Name), -1);
        // The log ends each line with CR CR LF (a line break inside a line too); a failed name is tried again
        // on every call but reported once.
        std::string entry;
        for (const std::string& line : {c.Line1, c.Line2, c.Line3}) {
            for (char ch : line) entry += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            entry += "\r\r\n";
        }
        entry += "--------------------\r\r\n";
        EXPECT_EQ(ReadErrorLog(), entry);
        // A file that gave no image is not read again until the cache is cleared (a new map, a reload); a
        // missing one is looked for on every call.
        if (c.Name == "clip.png") {
            WriteFile("Data/clip.png", Plain(4, 4, 0x102030));
            EXPECT_FALSE(LoadGraphic(1, 1, 0, c.Name));
            ClearGraphicCache();
            EXPECT_TRUE(LoadGraphic(1, 1, 0, c.Name));
        }
        if (c.Name == "gone.avi") {
            WriteFile("Data/gone.avi", Plain(4, 4, 0x102030));
            EXPECT_TRUE(LoadGraphic(1, 1, 0, c.Name));
        }
    }
    EXPECT_EQ(GraphicCache.HandleLists.size(), 2u);
}

// A file cut in half has its header and the first part of its pixels: the readers and the imaging component
// refuse it whole, so it is told once as damaged, like a file with no image at all, and nothing of it is kept.
TEST_F(GraphicCacheTest, AnImageCutInHalfIsToldDamagedOnceAndGivesNoImage) {
    // The imaging component is there, as in the game, to take what the library's own readers refuse.
    RaZod::BaseImage_CreateWICFactory();
    ASSERT_NE(RaZod::WICImagingFactory, nullptr);
    for (const std::string format : {"png", "bmp", "tga", "dds"}) {
        SCOPED_TRACE(format);
        const Bytes whole = WholeImageFile(format);
        ASSERT_GT(whole.size(), 2000u);
        std::remove("Game_ErrorLog.txt");
        WriteFile("Data/whole." + format, whole);
        EXPECT_TRUE(LoadGraphic(1, 1, 0, "whole." + format));
        EXPECT_EQ(GraphRgb(GraphicCache.Handle("whole." + format), 47, 47), Busy(47, 47));
        const std::string half = "half." + format;
        WriteFile("Data/" + half, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
        for (int attempt = 0; attempt < 2; ++attempt) EXPECT_FALSE(LoadGraphic(1, 1, 0, half));
        EXPECT_EQ(GraphicCache.FindEntry(half), -1);
        EXPECT_EQ(LoadDividedGraphic(2, 2, nullptr, true, half), -1);
        EXPECT_EQ(ReadErrorLog(), half + " は破損しているか、画像ファイルではありません\r\r\n\r\r\n\r\r\n--------------------\r\r\n");
    }
    RaZod::BaseImage_ReleaseWICFactory();
}

// Whole images as some writers and cameras leave them load at their full size and nothing is told: a JPEG
// without its end-of-image code or cut inside its scan data (the decoder fills in what it lacks), a BMP whose last
// row stops after its pixels.
TEST_F(GraphicCacheTest, AJpegThatRunsOutAndABmpWithoutItsLastPaddingLoad) {
    RaZod::BaseImage_CreateWICFactory();
    ASSERT_NE(RaZod::WICImagingFactory, nullptr);
    const Bytes jpeg = WholeImageFile("jpg");
    ASSERT_GT(jpeg.size(), 2000u);
    Bytes bmp = Bmp(47, 48, Busy);
    bmp.resize(bmp.size() - 3);
    struct Case {
        std::string name;
        Bytes file;
        int width;
    };
    const Case cases[] = {
        {"no-end.jpg", Bytes(jpeg.begin(), jpeg.end() - 2), 48},
        {"half.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)), 48},
        {"unpadded.bmp", bmp, 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove("Game_ErrorLog.txt");
        WriteFile("Data/" + c.name, c.file);
        EXPECT_TRUE(LoadGraphic(1, 1, 0, c.name));
        EXPECT_EQ(Size(GraphicCache.Handle(c.name)), std::make_pair(c.width, 48));
        EXPECT_EQ(ReadErrorLog(), "");
    }
    // The last stored row is the top one: its pixels are there.
    EXPECT_EQ(GraphRgb(GraphicCache.Handle("unpadded.bmp"), 46, 0), Busy(46, 0) & 0xFFFFFFu);
    RaZod::BaseImage_ReleaseWICFactory();
}

TEST_F(GraphicCacheTest, TheDividedLoaderTellsItsFailuresOnceByWhatWentWrong) {
    const Bytes junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    WriteFile("Data/skin.png", junk);
    fs::create_directories("Data/dir.png");
    const struct {
        const char* Name;
        std::string Line1;
    } cases[] = {
        {"skin.png", "skin.png は破損しているか、画像ファイルではありません"},
        {"dir.png", "【アクセスエラー】ファイルにアクセスできませんでした。 "},
        {"none.png", "■ファイル Data/none.png (分割 3,3)が見つかりません\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (int testPlay : {0, 1}) {
            TestPlayFlag = testPlay;
            std::vector<int> cells;
            EXPECT_EQ(LoadDividedGraphic(3, 3, &cells, false, c.Name), -1);
        }
        TestPlayFlag = 0;
    }
    const std::string log = ReadErrorLog();
    for (const auto& c : cases) {
        std::string line;
        for (char ch : c.Line1) line += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_EQ(log.find(line + "\r\r\n"), log.rfind(line + "\r\r\n")) << "told once: " << line;
        EXPECT_NE(log.find(line + "\r\r\n"), std::string::npos) << log;
    }
}

// A failure while a reset is under way is not reported (the report would be dropped), and does not count as the
// one report of the file: the next failure in play is told.
TEST_F(GraphicCacheTest, AFailureDuringAResetLeavesTheFileToBeToldInPlay) {
    WriteFile("Data/skin.png", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    std::remove("Game_ErrorLog.txt");
    SceneMode = 0;
    EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, false, "skin.png"), -1);
    SceneMode = 1;
    EXPECT_EQ(ReadErrorLog(), "");
    EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, false, "skin.png"), -1);
    EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, false, "skin.png"), -1);
    const std::string log = ReadErrorLog();
    const std::string line = "skin.png は破損しているか、画像ファイルではありません\r\r\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

TEST_F(GraphicCacheTest, FilesOf2GBOrMoreAreUnreadableAndNeverAllocated) {
    // Sparse files (they take no room on the disk) that begin with a whole image: cut to its low 32 bits, the
    // size of the first would name just that image.
    const Bytes image = Plain(4, 4, 0x123456);
    const struct {
        const char* Name;
        std::uintmax_t Size;
    } cases[] = {{"huge.png", (std::uintmax_t{1} << 32) + image.size()}, {"huge.avi", std::uintmax_t{1} << 31}};
    for (const auto& [name, size] : cases) {
        SCOPED_TRACE(name);
        std::remove("Game_ErrorLog.txt");
        WriteFile(std::string("Data/") + name, image);
        fs::resize_file(std::string("Data/") + name, size);
        EXPECT_FALSE(LoadGraphic(1, 1, 0, name));
        const std::string log = ReadErrorLog();
        EXPECT_EQ(log.rfind("【アクセスエラー】ファイルにアクセスできませんでした。 \r\r\n", 0), 0u) << log;
        EXPECT_NE(log.find(std::string(name) + "\r\r\n"), std::string::npos);
        TestPlayFlag = 1;
        EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, false, name), -1);
        TestPlayFlag = 0;
        fs::remove(std::string("Data/") + name);
    }
}

TEST_F(GraphicCacheTest, ReportsFollowTheLanguageAndShowLongNamesWhole) {
    const std::string longName = std::string(700, 'n') + ".png";
    const struct {
        int Language;
        std::string Name;
        std::vector<std::string> Lines;
    } cases[] = {
        {0, "x.png", {"■LoadGraphic error:以下のファイルが見つかりません", "■エラー:「x.png」が見つかりません"}},
        {1, "x.png", {"LoadGraphic error: The following file was not found", "*Error: [x.png] was not found",
                      "File read error  * If you continue playing, the game may crash"}},
        {0, longName, {"■エラー:「" + longName + "」が見つかりません"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.substr(0, 8) + " language " + std::to_string(c.Language));
        std::remove("Game_ErrorLog.txt");
        ForgetReportedFiles();
        UiLanguage = c.Language;
        EXPECT_FALSE(LoadGraphic(1, 1, 0, c.Name));
        const std::string log = ReadErrorLog();
        for (const std::string& line : c.Lines) EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    // The divided loader's reports, with the full path and the counts.
    std::remove("Game_ErrorLog.txt");
    ForgetReportedFiles();
    UiLanguage = 0;
    EXPECT_EQ(LoadDividedGraphic(3, 9, nullptr, false, longName), -1);
    EXPECT_NE(ReadErrorLog().find("■ファイル Data/" + longName + " (分割 3,9)が見つかりません\r\n\r\r\n"
                                  "ファイル読み込みエラー\r\r\n"),
              std::string::npos);
}

TEST_F(GraphicCacheTest, CellsAreCutRowByRow) {
    // Red is x, green is y: each cell's first pixel tells where it was cut.
    WriteFile("Data/grid.bmp", Bmp(100, 90, [](int x, int y) { return static_cast<std::uint32_t>(x << 16 | y << 8); }));
    WriteFile("Data/tiles.bmp", Plain(256, 512, 0x808080));
    ASSERT_TRUE(LoadGraphic(3, 4, 0, "grid.bmp"));
    const std::vector<int>& grid = List("grid.bmp");
    ASSERT_EQ(grid.size(), 13u);
    EXPECT_EQ(Size(grid[0]), std::make_pair(100, 90));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int cell = grid[static_cast<std::size_t>(1 + r * 3 + c)];
            EXPECT_EQ(Size(cell), std::make_pair(33, 22)) << c << "," << r;
            EXPECT_EQ(GraphRgb(cell, 0, 0), static_cast<std::uint32_t>(33 * c << 16 | 22 * r << 8)) << c << "," << r;
        }
    }

    const struct {
        std::string Name;
        int Columns, Rows, Mode;
        int StoredColumns, StoredRows;
        std::size_t Length;
    } cases[] = {
        {"tiles.bmp", 32, 32, 1, 8, 16, 129},
        {"./tiles.bmp", 16, 64, 1, 16, 8, 129},
        {"Tiles.bmp", 0, 32, 1, 0, 16, 1},  // a cell width of 0: no cells
        {"./Tiles.bmp", 2, 2, 9, 2, 2, 5},  // other modes count like mode 0
        {"TILES.bmp", 0, 4, 0, 0, 4, 1},
        {"TILES.BMP", -1, -1, 0, -1, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(LoadGraphic(c.Columns, c.Rows, c.Mode, c.Name));
        const int entry = GraphicCache.FindEntry(c.Name);
        EXPECT_EQ(GraphicCache.ColumnCounts[static_cast<std::size_t>(entry)], c.StoredColumns);
        EXPECT_EQ(GraphicCache.RowCounts[static_cast<std::size_t>(entry)], c.StoredRows);
        EXPECT_EQ(List(c.Name).size(), c.Length);
        for (int handle : List(c.Name)) EXPECT_GT(handle, 0);
    }
    EXPECT_EQ(Size(List("tiles.bmp")[128]), std::make_pair(32, 32));
}

TEST_F(GraphicCacheTest, DividedLoadsFillTheCallersList) {
    WriteFile("Data/frame.bmp", Bmp(30, 30, [](int x, int y) { return static_cast<std::uint32_t>(x << 16 | y << 8); }));
    WriteFile("Data/broken.bmp", {'B', 'M', 1, 2, 3});
    for (int testPlay : {0, 1}) {
        SCOPED_TRACE(testPlay ? "test play" : "normal play");
        TestPlayFlag = testPlay;
        std::remove("Game_ErrorLog.txt");
        ForgetReportedFiles();

        std::vector<int> untouched{7, 8};
        const int single = LoadDividedGraphic(1, 1, &untouched, false, "frame.bmp");
        ASSERT_GT(single, 0);
        EXPECT_EQ(untouched, (std::vector<int>{7, 8}));
        EXPECT_EQ(Size(single), std::make_pair(30, 30));

        std::vector<int> cells{99};
        const int whole = LoadDividedGraphic(3, 3, &cells, false, "frame.bmp");
        ASSERT_GT(whole, 0);
        ASSERT_EQ(cells.size(), 10u);
        EXPECT_EQ(cells[0], whole);
        EXPECT_EQ(GraphRgb(cells[6], 0, 0), static_cast<std::uint32_t>(20 << 16 | 10 << 8));  // column 2, row 1
        EXPECT_EQ(Size(cells[9]), std::make_pair(10, 10));

        std::vector<int> failed{1, 2, 3};
        EXPECT_EQ(LoadDividedGraphic(2, 3, &failed, false, "broken.bmp"), -1);
        EXPECT_EQ(failed, std::vector<int>(7, -1));
        EXPECT_NE(ReadErrorLog().find("broken.bmp は破損しているか、画像ファイルではありません\r\r\n\r\r\n処理地点:"),
                  std::string::npos);

        // A missing file: quiet says nothing, and the list stays as it was.
        std::remove("Game_ErrorLog.txt");
        EXPECT_EQ(LoadDividedGraphic(3, 3, &untouched, true, "none.bmp"), -1);
        EXPECT_EQ(untouched, (std::vector<int>{7, 8}));
        EXPECT_EQ(ReadErrorLog(), "");

        for (int handle : {single, whole}) RaZod::ReleaseGraphHandle(handle);
        for (std::size_t i = 1; i < cells.size(); ++i) RaZod::ReleaseGraphHandle(cells[i]);
    }
    EXPECT_TRUE(GraphicCache.EntryIndex.empty());
}

TEST_F(GraphicCacheTest, ReloadsRefillOrRemakeEveryEntry) {
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) WriteFile(std::string("Data/") + name, Plain(20, 10, 0xFF0000));
    ASSERT_TRUE(LoadGraphic(2, 1, 0, "a.bmp"));
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "b.bmp"));
    ASSERT_TRUE(LoadGraphic(5, 5, 1, "c.bmp"));
    const std::vector<int> before = List("a.bmp");

    // Mode 0: same handles, the cells show the new picture.
    WriteFile("Data/a.bmp", Plain(20, 10, 0x0000FF));
    EXPECT_TRUE(ReLoadGraphic(0));
    EXPECT_EQ(List("a.bmp"), before);
    EXPECT_EQ(GraphRgb(before[2], 0, 0), 0x0000FFu);

    // Other modes read and change nothing.
    WriteFile("Data/a.bmp", Plain(20, 10, 0x00FF00));
    EXPECT_TRUE(ReLoadGraphic(2));
    EXPECT_EQ(GraphRgb(before[2], 0, 0), 0x0000FFu);

    // Mode 1: every handle is new, the stored counts are kept.
    std::vector<int> old;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) old.insert(old.end(), List(name).begin(), List(name).end());
    EXPECT_TRUE(ReLoadGraphic(1));
    std::vector<int> fresh;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) fresh.insert(fresh.end(), List(name).begin(), List(name).end());
    ASSERT_EQ(fresh.size(), old.size());
    for (int handle : fresh) EXPECT_EQ(std::count(old.begin(), old.end(), handle), 0) << handle;
    EXPECT_EQ(List("c.bmp").size(), 9u);  // 4 x 2 cells of 5 x 5
    EXPECT_EQ(GraphRgb(List("a.bmp")[1], 0, 0), 0x00FF00u);
    for (int handle : old) EXPECT_FALSE(RaZod::IsValidGraphHandle(handle)) << handle;

    // A file gone missing stops the pass in name order: "a" is refilled, "c" is not touched.
    const std::vector<int> kept = List("c.bmp");
    fs::remove("Data/b.bmp");
    WriteFile("Data/a.bmp", Plain(20, 10, 0xFFFFFF));
    WriteFile("Data/c.bmp", Plain(20, 10, 0xFFFFFF));
    std::remove("Game_ErrorLog.txt");
    EXPECT_FALSE(ReLoadGraphic(0));
    EXPECT_EQ(GraphRgb(List("a.bmp")[1], 0, 0), 0xFFFFFFu);
    EXPECT_EQ(GraphRgb(List("c.bmp")[1], 0, 0), 0xFF0000u);
    EXPECT_EQ(List("c.bmp"), kept);
    EXPECT_EQ(ReadErrorLog(), "■ReLoadGraphic error:ファイル Data/b.bmp が見つかりません\r\nb.bmp\r\r\n"
                              "ファイル読み込みエラー\r\r\n\r\r\n--------------------\r\r\n");

    // A reload that cannot decode leaves -1 for the whole graph and every cell in mode 1.
    WriteFile("Data/b.bmp", {'x'});
    EXPECT_TRUE(ReLoadGraphic(1));
    EXPECT_EQ(List("b.bmp"), (std::vector<int>{-1, -1}));
    EXPECT_EQ(List("a.bmp"), (std::vector<int>{List("a.bmp")[0], List("a.bmp")[1], List("a.bmp")[2]}));

    EXPECT_TRUE(ClearGraphicCache());
    EXPECT_TRUE(GraphicCache.EntryIndex.empty());
    EXPECT_TRUE(GraphicCache.HandleLists.empty() && GraphicCache.ColumnCounts.empty() && GraphicCache.RowCounts.empty());
    EXPECT_EQ(RaZod::CountGraphHandles(), 0);
}

TEST_F(GraphicCacheTest, ImagesInADataArchiveLoadLikeLooseOnes) {
    ArchiveWriter::ArchiveBuilder builder;
    builder.AddFile("Picture/packed.bmp", Plain(12, 6, 0x445566));
    builder.AddFile("Picture/frame.bmp", Plain(9, 9, 0x010203));
    WriteFile("Data.velk", builder.Build(ArchiveWriter::Options{}));
    RaZod::SetArchiveFileExtension("velk");
    EXPECT_TRUE(LoadGraphic(2, 3, 0, "Picture/packed.bmp"));
    EXPECT_EQ(List("Picture/packed.bmp").size(), 7u);
    EXPECT_EQ(Size(List("Picture/packed.bmp")[6]), std::make_pair(6, 2));
    EXPECT_EQ(GraphRgb(GraphicCache.Handle("Picture/packed.bmp"), 0, 0), 0x445566u);
    for (int testPlay : {0, 1}) {
        TestPlayFlag = testPlay;
        std::vector<int> cells;
        const int whole = LoadDividedGraphic(3, 3, &cells, false, "Picture/frame.bmp");
        EXPECT_GT(whole, 0) << testPlay;
        EXPECT_EQ(cells.size(), 10u);
        for (int handle : cells) RaZod::ReleaseGraphHandle(handle);
    }
    EXPECT_TRUE(ReLoadGraphic(0));
    EXPECT_EQ(ReadErrorLog(), "");
    RaZod::SetArchiveFileExtension(nullptr);
}

TEST_F(GraphicCacheTest, RemovingOneEntryLeavesEveryOtherNameOnItsOwnEntry) {
    WriteFile("Data/a.bmp", Plain(4, 4, 0xAA0000));
    WriteFile("Data/b.bmp", Plain(4, 4, 0x00BB00));
    WriteFile("Data/c.bmp", Plain(4, 4, 0x0000CC));
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) ASSERT_TRUE(LoadGraphic(2, 2, 0, name));
    // Removed as the table's layout asks: name erased, slot released and emptied, counts 0, slot kept.
    const int b = GraphicCache.FindEntry("b.bmp");
    for (int handle : GraphicCache.HandleLists[static_cast<std::size_t>(b)]) RaZod::ReleaseGraphHandle(handle);
    GraphicCache.HandleLists[static_cast<std::size_t>(b)].clear();
    GraphicCache.ColumnCounts[static_cast<std::size_t>(b)] = 0;
    GraphicCache.RowCounts[static_cast<std::size_t>(b)] = 0;
    GraphicCache.EntryIndex.erase("b.bmp");

    EXPECT_EQ(GraphRgb(GraphicCache.Handle("a.bmp"), 0, 0), 0xAA0000u);
    EXPECT_EQ(GraphRgb(GraphicCache.Handle("c.bmp", 4), 0, 0), 0x0000CCu);
    EXPECT_EQ(GraphicCache.Handle("b.bmp"), -1);
    EXPECT_TRUE(ReLoadGraphic(1));
    EXPECT_EQ(GraphRgb(GraphicCache.Handle("c.bmp", 4), 0, 0), 0x0000CCu);
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "b.bmp"));
    EXPECT_EQ(GraphicCache.FindEntry("b.bmp"), 3);
    EXPECT_EQ(GraphRgb(GraphicCache.Handle("b.bmp", 1), 0, 0), 0x00BB00u);
    EXPECT_EQ(GraphRgb(GraphicCache.Handle("c.bmp"), 0, 0), 0x0000CCu);
    EXPECT_TRUE(ClearGraphicCache());
    EXPECT_EQ(RaZod::CountGraphHandles(), 0);
}
