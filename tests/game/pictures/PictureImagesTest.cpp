// Tests of the picture image loaders against a recording fake of the library: cache keys, divisions, movies,
// captures, test play, known files and the reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/data/GameFiles.h"
#include "game/data/TextHelpers.h"
#include "game/pictures/PictureImages.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/ScreenState.h"
#include "tests/game/pictures/FakeFrontEnd.h"
#include "tests/library/imageload/ImageFileBuilders.h"

using namespace Game;
using PictureTests::Bytes;

namespace {

// An RGB PNG of the given size, drawn in code (a diagonal ramp).
Bytes Png(int width, int height) {
    ImageFileBuilders::PngSpec spec;
    spec.width = width;
    spec.height = height;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) row.push_back(static_cast<std::uint8_t>((x + y) * 8 + c));
        spec.rows.push_back(row);
    }
    return ImageFileBuilders::Png(spec);
}

std::string ReadErrorLog() {
    std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class PictureImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.Install();
        ClearPictureImageCache();
        KnownPictureFiles.clear();
        fake.calls.clear();
        std::remove("Game_ErrorLog.txt");
        GameFolder = "Data/";
        ExeFolder = "/game/";
        SceneMode = 1;
        SceneReinitRequested = false;
        UiLanguage = 0;
        TestPlayFlag = 0;
        GameVolumePercent = 100;
    }
    void TearDown() override {
        ClearPictureImageCache();
        ResetPictureFrontEnd();
        TestPlayFlag = 0;
        GameVolumePercent = 100;
        ExeFolder.clear();
        LiveScreenState().ScreenCaptureGraph = -1;
        LiveScreenState().MapCaptureGraph = -1;
    }
    PictureTests::FakeFrontEnd fake;
};

}  // namespace

TEST_F(PictureImagesTest, CacheKeysAreTheNameAsPassedAndTheRequestedDivisions) {
    fake.files["Data/a.png"] = Png(40, 20);
    fake.files["Data/A.png"] = Png(40, 20);
    PictureRecord one, two, three, four;
    one.width = 7;
    one.height = 8;
    one.cellGraphs = {55};
    ASSERT_TRUE(LoadPictureImage(one, 2, 2, "a.png"));
    ASSERT_TRUE(LoadPictureImage(two, 2, 2, "a.png"));
    ASSERT_TRUE(LoadPictureImage(three, 1, 1, "a.png"));
    ASSERT_TRUE(LoadPictureImage(four, 2, 2, "A.png"));
    ASSERT_EQ(PictureImageCache.size(), 3u);
    EXPECT_EQ(fake.CallsOf("Open").size(), 3u) << "the shared entry opens its file once";

    EXPECT_EQ(two.graph, one.graph);
    EXPECT_EQ(two.cellGraphs, one.cellGraphs);
    EXPECT_NE(three.graph, one.graph);
    EXPECT_NE(four.graph, one.graph);
    ASSERT_EQ(one.cellGraphs.size(), 4u);
    EXPECT_EQ(three.cellGraphs.size(), 1u);

    // The record's fields from the entry, with what it showed before kept for the transition.
    EXPECT_EQ(one.previousCells, std::vector<int>{55});
    EXPECT_EQ(one.startWidth, 7);
    EXPECT_EQ(one.startHeight, 8);
    EXPECT_EQ(one.width, 20);
    EXPECT_EQ(one.height, 10);
    EXPECT_EQ(one.sourceWidth, 40);
    EXPECT_EQ(one.sourceHeight, 20);
    EXPECT_EQ(one.divX, 2);
    EXPECT_EQ(one.divY, 2);
    EXPECT_EQ(one.isMovie, 0);
    EXPECT_EQ(one.generatedKind, -1);
    EXPECT_EQ(one.shapeFill, 1);
    EXPECT_EQ(PictureImageCache[0].flags, 0);
    // Cells row by row, each row left to right.
    const std::vector<std::string> regions = {
        "Region 0 0 20 10 of 100", "Region 20 0 20 10 of 100", "Region 0 10 20 10 of 100", "Region 20 10 20 10 of 100"};
    std::vector<std::string> made = fake.CallsOf("Region");
    made.resize(4);
    EXPECT_EQ(made, regions);
    EXPECT_EQ(ReadErrorLog(), "");
}

TEST_F(PictureImagesTest, TooManyDivisionsAreReportedOnceAndShowOneCell) {
    fake.files["Data/wide.png"] = Png(100, 50);
    PictureRecord record;
    ASSERT_TRUE(LoadPictureImage(record, 200, 1, "wide.png"));
    const std::string log = ReadErrorLog();
    EXPECT_EQ(Count(log, "分割数が画像サイズより大きすぎます！ 横200分割 縦1分割  サイズX=100 Y=50"), 1) << log;
    EXPECT_EQ(record.divX, 1);
    EXPECT_EQ(record.divY, 1);
    EXPECT_EQ(record.width, 100);
    EXPECT_EQ(record.height, 50);
    EXPECT_EQ(record.cellGraphs.size(), 1u);
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(PictureImageCache[0].requestedDivX, 200);

    // Asked again the same way: the entry answers without a report, with the divisions asked for.
    PictureRecord again;
    ASSERT_TRUE(LoadPictureImage(again, 200, 1, "wide.png"));
    EXPECT_EQ(ReadErrorLog(), log);
    EXPECT_EQ(again.divX, 200);
    EXPECT_EQ(again.divY, 1);
    EXPECT_EQ(again.width, 100);
    EXPECT_EQ(again.cellGraphs, record.cellGraphs);

    // Too many rows, and divisions of 0 or less (no cells, no report).
    PictureRecord tall, none;
    ASSERT_TRUE(LoadPictureImage(tall, 1, 51, "wide.png"));
    EXPECT_EQ(Count(ReadErrorLog(), "横1分割 縦51分割"), 1);
    ASSERT_TRUE(LoadPictureImage(none, 0, -3, "wide.png"));
    EXPECT_TRUE(none.cellGraphs.empty());
    EXPECT_EQ(none.width, 100);
    EXPECT_EQ(none.height, 50);
    EXPECT_EQ(Count(ReadErrorLog(), "分割数"), 2);
}

TEST_F(PictureImagesTest, MoviesStartRewindAndLoopOnlyForTheTwoSpellings) {
    const struct {
        std::string Name;
        bool Loops;
    } cases[] = {
        {"clip_loop.ogv", true},  {"clip_LOOP.ogv", true},   {"clip_Loop.ogv", false},
        {"clip.ogv", false},      {"a_loop.d/clip.mp4", true}, {"clip_loop.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = "Data/" + c.Name;
        fake.files[path] = Bytes(10);
        fake.moviePaths.insert(path);
        fake.calls.clear();
        PictureRecord record;
        ASSERT_TRUE(LoadPictureImage(record, 1, 1, c.Name));
        const int graph = record.graph;
        const std::string g = std::to_string(graph);
        EXPECT_EQ(fake.CallsOf("Play"), (std::vector<std::string>{"Play " + g + " 1 0", "Play " + g + " 1 0"}));
        EXPECT_EQ(fake.CallsOf("Seek"), std::vector<std::string>{"Seek " + g + " 0"});
        EXPECT_EQ(fake.CallsOf("Volume"), std::vector<std::string>{"Volume 10000 " + g});
        const bool movieName = HasMovieExtension(c.Name);
        EXPECT_EQ(record.isMovie, movieName ? 1 : 0);
        EXPECT_EQ(record.movieLoop, c.Loops ? 1 : 0);
        EXPECT_EQ(PictureImageCache.back().flags, (c.Loops ? 2 : 0) + (movieName ? 1 : 0));
        EXPECT_EQ(record.movieTime, 0);
        EXPECT_EQ(record.moviePlaying, 1);
        EXPECT_EQ(record.movieVolume, 100);
        EXPECT_EQ(record.movieSpeed, 100);
        EXPECT_EQ(fake.CallsOf("File"), std::vector<std::string>{"File " + path + " 0"});

        // Shown again from the cache: not restarted, the record's movie fields stay.
        fake.calls.clear();
        PictureRecord shown;
        shown.movieTime = 1234;
        shown.moviePlaying = 0;
        ASSERT_TRUE(LoadPictureImage(shown, 1, 1, c.Name));
        EXPECT_TRUE(fake.CallsOf("Play").empty());
        EXPECT_EQ(shown.movieTime, 1234);
        EXPECT_EQ(shown.moviePlaying, 0);
        EXPECT_EQ(shown.movieLoop, c.Loops ? 1 : 0);
    }

    // A file with a movie extension that plays no movie: the movie fields stay, the extension bit is kept.
    fake.files["Data/still.avi"] = Bytes(10);
    PictureRecord still;
    ASSERT_TRUE(LoadPictureImage(still, 1, 1, "still.avi"));
    EXPECT_EQ(still.isMovie, 1);
    EXPECT_EQ(still.moviePlaying, -1);
    EXPECT_EQ(still.movieLoop, 0);
    EXPECT_EQ(PictureImageCache.back().flags, 1);
}

TEST_F(PictureImagesTest, MovieVolumeFollowsTheGameVolumeOnACubicCurve) {
    const struct {
        int Percent, Volume;
    } cases[] = {{100, 10000}, {50, 8750}, {0, 0}, {90, 9990}, {10, 2710}};
    for (const auto& c : cases) {
        const std::string name = "m" + std::to_string(c.Percent) + ".ogv";
        fake.files["Data/" + name] = Bytes(10);
        fake.moviePaths.insert("Data/" + name);
        GameVolumePercent = c.Percent;
        fake.calls.clear();
        PictureRecord record;
        ASSERT_TRUE(LoadPictureImage(record, 1, 1, name));
        EXPECT_EQ(fake.CallsOf("Volume"),
                  std::vector<std::string>{"Volume " + std::to_string(c.Volume) + " " + std::to_string(record.graph)})
            << c.Percent;
    }
}

TEST_F(PictureImagesTest, CapturesAndEmptyNamesNeverOpenFiles) {
    LiveScreenState().ScreenCaptureGraph = fake.NewGraph({640, 480});
    LiveScreenState().MapCaptureGraph = fake.NewGraph({320, 240});
    PictureRecord screen, map, other, empty;
    ASSERT_TRUE(LoadPictureImage(screen, 2, 1, "<SCREENSHOT>"));
    ASSERT_TRUE(LoadPictureImage(map, 1, 1, "<MAP_SCREENSHOT>"));
    ASSERT_TRUE(LoadPictureImage(other, 2, 2, "<UNKNOWN>"));
    EXPECT_FALSE(LoadPictureImage(empty, 1, 1, ""));
    EXPECT_FALSE(LoadPictureImageUncached(empty, 1, 1, ""));
    EXPECT_TRUE(PictureFileExists("<SCREENSHOT>"));
    EXPECT_TRUE(PictureFileExists("<anything"));
    EXPECT_FALSE(PictureFileExists(""));
    EXPECT_TRUE(fake.CallsOf("Open").empty());
    EXPECT_TRUE(fake.CallsOf("File").empty());
    EXPECT_EQ(ReadErrorLog(), "");
    EXPECT_EQ(KnownPictureFiles.count("<SCREENSHOT>"), 1u);
    EXPECT_EQ(KnownPictureFiles["<SCREENSHOT>"], 0) << "a bracketed name is not recorded as known";

    EXPECT_EQ(screen.graph, LiveScreenState().ScreenCaptureGraph);
    EXPECT_EQ(screen.width, 320);
    EXPECT_EQ(screen.cellGraphs.size(), 2u);
    EXPECT_EQ(map.graph, LiveScreenState().MapCaptureGraph);
    EXPECT_EQ(map.sourceWidth, 320);
    // An unrecognised bracketed name: an entry that draws nothing and that can be released harmlessly.
    EXPECT_EQ(other.graph, -1);
    EXPECT_TRUE(other.cellGraphs.empty());
    EXPECT_EQ(PictureImageCache.size(), 3u);

    // Removing the capture entries releases their cells; the capture graphs stay with the screen state.
    fake.calls.clear();
    ClearPictureImageCache();
    EXPECT_EQ(fake.CallsOf("Release").size(), 3u);
    EXPECT_EQ(fake.graphs.count(LiveScreenState().ScreenCaptureGraph), 1u);
    EXPECT_EQ(fake.graphs.count(LiveScreenState().MapCaptureGraph), 1u);
    EXPECT_EQ(fake.graphs.size(), 2u);
}

TEST_F(PictureImagesTest, TestPlayReadsTheWholeFileAndClosesItBeforeTheGraphIsMade) {
    const Bytes png = Png(8, 6);
    fake.files["Data/p.png"] = png;
    fake.files["Data/m.MP4"] = Bytes(10);
    const std::string size = std::to_string(png.size());
    struct Case {
        int TestPlay;
        std::string Name;
        std::vector<std::string> Calls;
    };
    const Case cases[] = {
        {1, "p.png", {"Open Data/p.png", "Size Data/p.png", "Read 1 " + size, "Close 1", "Memory " + size + " 0 1 0"}},
        {1, "m.MP4", {"Open Data/m.MP4", "File Data/m.MP4 0", "Close 2"}},
        {0, "p.png", {"Open Data/p.png", "File Data/p.png 0", "Close 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name + " test play " + std::to_string(c.TestPlay));
        ClearPictureImageCache();
        TestPlayFlag = c.TestPlay;
        fake.calls.clear();
        PictureRecord record;
        ASSERT_TRUE(LoadPictureImage(record, 1, 1, c.Name));
        std::vector<std::string> seen;
        for (const std::string& call : fake.calls)
            if (call.rfind("Size of", 0) != 0 && call.rfind("Region", 0) != 0 && call.rfind("Play", 0) != 0)
                seen.push_back(call);
        EXPECT_EQ(seen, c.Calls);
        EXPECT_TRUE(fake.openFiles.empty());
    }
    PictureRecord record;
    TestPlayFlag = 1;
    ClearPictureImageCache();
    ASSERT_TRUE(LoadPictureImage(record, 1, 1, "p.png"));
    EXPECT_EQ(record.width, 8);
    EXPECT_EQ(record.height, 6);
}

TEST_F(PictureImagesTest, AMissingFileIsReportedOnEveryCallAndAFoundOneIsRemembered) {
    fake.files["Data/here.png"] = Png(4, 4);
    EXPECT_FALSE(PictureFileExists("gone.png"));
    EXPECT_FALSE(PictureFileExists("gone.png"));
    PictureRecord record;
    record.graph = 77;
    EXPECT_FALSE(LoadPictureImage(record, 1, 1, "gone.png"));
    EXPECT_FALSE(LoadPictureImageUncached(record, 1, 1, "gone.png"));
    EXPECT_EQ(record.graph, 77);
    EXPECT_TRUE(PictureImageCache.empty());
    std::string log = ReadErrorLog();
    EXPECT_EQ(Count(log, "【ピクチャ表示】ファイル読み込みエラー"), 4) << log;
    EXPECT_EQ(Count(log, "Data/gone.png が見つかりません"), 4) << log;
    EXPECT_EQ(Count(log, "処理地点:【"), 4) << log;
    EXPECT_EQ(KnownPictureFiles["gone.png"], 0);

    // "<<ERROR>>" is never reported (and, being bracketed, counts as present).
    EXPECT_FALSE(LoadPictureImageUncached(record, 1, 1, "<<ERROR>>"));
    EXPECT_TRUE(PictureFileExists("<<ERROR>>"));
    EXPECT_EQ(ReadErrorLog(), log);

    fake.calls.clear();
    EXPECT_TRUE(PictureFileExists("here.png"));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"Open Data/here.png", "Close 1"}));
    EXPECT_EQ(KnownPictureFiles["here.png"], 1);
    fake.files.clear();
    fake.calls.clear();
    EXPECT_TRUE(PictureFileExists("here.png")) << "known once found";
    EXPECT_TRUE(fake.calls.empty());

    // English reports.
    UiLanguage = 1;
    std::remove("Game_ErrorLog.txt");
    EXPECT_FALSE(PictureFileExists("gone.png"));
    log = ReadErrorLog();
    EXPECT_EQ(log.find("【"), std::string::npos) << log;
    EXPECT_NE(log.find("Data/gone.png"), std::string::npos) << log;
}

TEST_F(PictureImagesTest, AFileThatGivesNoGraphIsReportedAndNothingIsCached) {
    fake.files["Data/bad.png"] = Png(4, 4);
    fake.failGraphs = true;
    for (int testPlay : {0, 1}) {
        TestPlayFlag = testPlay;
        PictureRecord record;
        EXPECT_FALSE(LoadPictureImage(record, 1, 1, "bad.png"));
        EXPECT_EQ(record.graph, 0);
    }
    EXPECT_TRUE(PictureImageCache.empty());
    EXPECT_TRUE(fake.openFiles.empty());
    EXPECT_EQ(Count(ReadErrorLog(), "Data/bad.png を読み込みましたが画像データにできませんでした。"), 2);
}

TEST_F(PictureImagesTest, ReportedPathsAreCutAt250BytesOnACharacterBoundary) {
    // "Data/" (5 bytes) and 3-byte characters: byte 250 falls inside the 82nd character.
    std::string name;
    for (int i = 0; i < 100; ++i) name += "あ";
    name += ".png";
    EXPECT_FALSE(PictureFileExists(name));
    const std::string log = ReadErrorLog();
    const std::string kept = "Data/" + name.substr(0, 3 * 81);  // 248 bytes
    EXPECT_NE(log.find(kept + " が見つかりません"), std::string::npos) << log;
    EXPECT_TRUE(IsValidUtf8(log.c_str()));
}

TEST_F(PictureImagesTest, TheUncachedLoaderOwnsItsGraphsAndStartsNoMovie) {
    fake.files["Data/u.png"] = Png(30, 30);
    fake.files["Data/<odd>.png"] = Png(3, 3);
    fake.files[GetExeFolderUtf8() + "<<root.png"] = Png(2, 2);
    fake.files["Data/v_loop.ogv"] = Bytes(10);
    fake.moviePaths.insert("Data/v_loop.ogv");
    PictureRecord record;
    ASSERT_TRUE(LoadPictureImageUncached(record, 3, 2, "u.png"));
    EXPECT_EQ(record.width, 10);
    EXPECT_EQ(record.height, 15);
    EXPECT_EQ(record.cellGraphs.size(), 6u);
    EXPECT_TRUE(PictureImageCache.empty());

    ASSERT_TRUE(LoadPictureImageUncached(record, 1, 1, "<odd>.png")) << "bracketed names are files here";
    ASSERT_TRUE(LoadPictureImageUncached(record, 1, 1, "<<root.png")) << "below the executable's folder";
    EXPECT_EQ(record.width, 2);

    PictureRecord movie;
    ASSERT_TRUE(LoadPictureImageUncached(movie, 1, 1, "v_loop.ogv"));
    EXPECT_EQ(movie.isMovie, 1);
    EXPECT_EQ(movie.movieLoop, 0);
    EXPECT_EQ(movie.moviePlaying, -1);
    EXPECT_TRUE(fake.CallsOf("Play").empty());

    // Division refusal with the cells of the divisions used.
    PictureRecord wide;
    ASSERT_TRUE(LoadPictureImageUncached(wide, 31, 1, "u.png"));
    EXPECT_EQ(wide.divX, 1);
    EXPECT_EQ(wide.width, 30);
    EXPECT_EQ(Count(ReadErrorLog(), "横31分割 縦1分割  サイズX=30 Y=30"), 1);
    ClearPictureImageCache();
    EXPECT_EQ(fake.graphs.count(wide.graph), 1u) << "not the cache's to release";
}

TEST_F(PictureImagesTest, RemovingEntriesReleasesTheirGraphsAndKeepsTheOthersInOrder) {
    fake.files["Data/a.png"] = Png(4, 4);
    fake.files["Data/b.png"] = Png(4, 4);
    PictureRecord r;
    ASSERT_TRUE(LoadPictureImage(r, 2, 1, "a.png"));
    ASSERT_TRUE(LoadPictureImage(r, 1, 1, "b.png"));
    ASSERT_TRUE(LoadPictureImage(r, 1, 1, "a.png"));
    const int before = PictureFrontEnd.CountGraphHandles();
    RemovePictureImages([](const PictureImageEntry& e) { return e.name == "a.png"; });
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(PictureImageCache[0].name, "b.png");
    EXPECT_EQ(PictureFrontEnd.CountGraphHandles(), before - 5);
    EXPECT_EQ(fake.graphs.count(PictureImageCache[0].graph), 1u);
}
