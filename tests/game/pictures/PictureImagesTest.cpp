// Tests of the picture image loaders over the library on the software screen, with PNG files and Theora clips in
// the game folder: cache keys, divisions, movies, captures, test play, known files and the reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/data/GameFiles.h"
#include "game/data/TextHelpers.h"
#include "game/pictures/PictureImages.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/ScreenState.h"
#include "Library/Main/DxChar.h"
#include "tests/common/OutsideNames.h"
#include "tests/game/pictures/PictureLibrary.h"
#include "Platform/CompilerWarnings.h"

using namespace Game;
using namespace PictureTests;

namespace {

// A missing log opens as a failed stream and reads back empty, so comparing with "" means nothing
// was reported.
std::string ReadErrorLog() {
    std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    // Each search resumes after the end of the previous match, so only non-overlapping matches are
    // counted; for example "aa" in "aaaa" counts 2.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class PictureImagesTest : public ::testing::Test {
protected:
    // The cache, the known-file map, the memory of reported files and the log are all reset, so
    // each test's report counts and handle counts start from nothing left by an earlier test.
    void SetUp() override {
        ASSERT_TRUE(library.Start());
        std::filesystem::remove_all("Data");
        ClearPictureImageCache();
        KnownPictureFiles.clear();
        ForgetReportedFiles();
        std::remove("Game_ErrorLog.txt");
        GameFolder = "Data/";
        SceneMode = 1;
        SceneReinitRequested = false;
        UiLanguage = 0;
        TestPlayFlag = 0;
        GameVolumePercent = 100;
    }
    // The cache is cleared before library.Stop, so its graphs are released while graphics are
    // still up. The capture handles go back to -1 so that later tests do not see graphs created
    // here.
    void TearDown() override {
        ClearPictureImageCache();
        library.Stop();
        TestPlayFlag = 0;
        GameVolumePercent = 100;
        LiveScreenState().ScreenCaptureGraph = -1;
        LiveScreenState().MapCaptureGraph = -1;
    }
    PictureLibrary library;
};

}  // namespace

TEST_F(PictureImagesTest, CacheKeysAreTheNameAsPassedAndTheRequestedDivisions) {
    WritePng("Data/a.png", 40, 20);
    WritePng("Data/A.png", 40, 20);
    PictureRecord one, two, three, four;
    one.width = 7;
    one.height = 8;
    one.cellGraphs = {55};
    // The baseline is taken after the records are filled in, so only handles made by the loads are
    // counted.
    const int start = RaZod::CountGraphHandles();
    ASSERT_TRUE(LoadPictureImage(one, 2, 2, "a.png"));
    // Five handles: the whole image plus its 2 x 2 cells.
    EXPECT_EQ(RaZod::CountGraphHandles(), start + 5);
    ASSERT_TRUE(LoadPictureImage(two, 2, 2, "a.png"));
    EXPECT_EQ(RaZod::CountGraphHandles(), start + 5) << "the shared entry loads its file once";
    ASSERT_TRUE(LoadPictureImage(three, 1, 1, "a.png"));
    ASSERT_TRUE(LoadPictureImage(four, 2, 2, "A.png"));
    // The count is 5 for a.png at 2 x 2, plus 2 for a.png at 1 x 1 (the image and one cell), plus
    // 5 for A.png. That makes 12, so names differing only in case, and the same name with other
    // divisions, each get their own entry.
    EXPECT_EQ(RaZod::CountGraphHandles(), start + 12);
    // The three entries are (a.png, 2, 2), (a.png, 1, 1) and (A.png, 2, 2); the second load of
    // (a.png, 2, 2) added none.
    ASSERT_EQ(PictureImageCache.size(), 3u);

    EXPECT_EQ(two.graph, one.graph);
    EXPECT_EQ(two.cellGraphs, one.cellGraphs);
    EXPECT_NE(three.graph, one.graph);
    EXPECT_NE(four.graph, one.graph);
    ASSERT_EQ(one.cellGraphs.size(), 4u);
    EXPECT_EQ(three.cellGraphs.size(), 1u);

    // The record's fields from the entry, with what it showed before kept for the transition.
    EXPECT_EQ(one.previousCells, std::vector<int>{55});
    // startWidth and startHeight take the 7 and 8 the record held before loading; width and height
    // become the cell size, 40 / 2 and 20 / 2.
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
    // Cells row by row, each row left to right: each cell starts at its place in the image (pixel (x, y) is x, y, 7).
    const std::uint32_t origins[] = {0x000007, 0x140007, 0x000A07, 0x140A07};
    // Cell 1 starts at x = 20 (0x14), cell 2 at y = 10 (0x0A), and cell 3 at both, which gives the
    // expected first-pixel colours.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(GraphSize(one.cellGraphs[static_cast<std::size_t>(i)]), std::make_pair(20, 10)) << i;
        EXPECT_EQ(GraphRgb(one.cellGraphs[static_cast<std::size_t>(i)], 0, 0), origins[i]) << i;
    }
    EXPECT_EQ(ReadErrorLog(), "");
}

TEST_F(PictureImagesTest, TooManyDivisionsAreReportedOnceAndShowOneCell) {
    WritePng("Data/wide.png", 100, 50);
    PictureRecord record;
    // 200 columns across 100 pixels would make cells less than a pixel wide, so the load falls
    // back to a single 100 x 50 cell and reports it.
    ASSERT_TRUE(LoadPictureImage(record, 200, 1, "wide.png"));
    const std::string log = ReadErrorLog();
    EXPECT_EQ(Count(log, "分割数が画像サイズより大きすぎます！ 横200分割 縦1分割  サイズX=100 Y=50"), 1) << log;
    EXPECT_EQ(record.divX, 1);
    EXPECT_EQ(record.divY, 1);
    EXPECT_EQ(record.width, 100);
    EXPECT_EQ(record.height, 50);
    ASSERT_EQ(record.cellGraphs.size(), 1u);
    EXPECT_EQ(GraphSize(record.cellGraphs[0]), std::make_pair(100, 50));
    ASSERT_EQ(PictureImageCache.size(), 1u);
    // The entry keeps the 200 that was asked for, not the 1 it used, so a second request for 200
    // divisions finds it.
    EXPECT_EQ(PictureImageCache[0].requestedDivX, 200);

    // Asked again the same way: the entry answers without a report, with the divisions asked for.
    PictureRecord again;
    ASSERT_TRUE(LoadPictureImage(again, 200, 1, "wide.png"));
    EXPECT_EQ(ReadErrorLog(), log);
    // The cached answer carries the requested divisions, while the cells stay the single fallback
    // cell.
    EXPECT_EQ(again.divX, 200);
    EXPECT_EQ(again.divY, 1);
    EXPECT_EQ(again.width, 100);
    EXPECT_EQ(again.cellGraphs, record.cellGraphs);

    // Too many rows, and divisions of 0 or less (no cells, no report).
    PictureRecord tall, none;
    // 51 rows over a 50-pixel height trips the same check along the other axis.
    ASSERT_TRUE(LoadPictureImage(tall, 1, 51, "wide.png"));
    EXPECT_EQ(Count(ReadErrorLog(), "横1分割 縦51分割"), 1);
    ASSERT_TRUE(LoadPictureImage(none, 0, -3, "wide.png"));
    EXPECT_TRUE(none.cellGraphs.empty());
    EXPECT_EQ(none.width, 100);
    EXPECT_EQ(none.height, 50);
    // Two reports in total, for 200 columns and for 51 rows; the 0 and -3 request added none.
    EXPECT_EQ(Count(ReadErrorLog(), "分割数"), 2);
}

TEST_F(PictureImagesTest, MoviesStartRewindAndLoopOnlyForTheTwoSpellings) {
    const struct {
        std::string Name;
        bool Loops;
    } cases[] = {
        {"clip_loop.ogv", true}, {"clip_LOOP.ogv", true}, {"clip_Loop.ogv", false},
        {"clip.ogv", false},     {"a_loop.d/clip.ogv", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteClip("Data/" + c.Name);
        PictureRecord record;
        ASSERT_TRUE(LoadPictureImage(record, 1, 1, c.Name));
        const int graph = record.graph;
        EXPECT_EQ(RaZod::GetGraphMoviePlayState(graph), 1);
        EXPECT_EQ(RaZod::GetGraphMoviePosition(graph), 0);
        EXPECT_EQ(record.isMovie, 1);
        EXPECT_EQ(record.movieLoop, c.Loops ? 1 : 0);
        // The flags are 1 for a movie plus 2 for looping, so a looping clip gives 3 and the others
        // give 1.
        EXPECT_EQ(PictureImageCache.back().flags, (c.Loops ? 2 : 0) + 1);
        EXPECT_EQ(record.movieTime, 0);
        EXPECT_EQ(record.moviePlaying, 1);
        EXPECT_EQ(record.movieVolume, 100);
        EXPECT_EQ(record.movieSpeed, 100);
        EXPECT_EQ(record.width, 64);
        EXPECT_EQ(record.height, 48);

        // Shown again from the cache: not restarted, the record's movie fields stay.
        RaZod::PauseGraphMovie(graph);
        PictureRecord shown;
        // These fields are preset to values no fresh load would give, so it is visible that the
        // cached load leaves them alone.
        shown.movieTime = 1234;
        shown.moviePlaying = 0;
        ASSERT_TRUE(LoadPictureImage(shown, 1, 1, c.Name));
        EXPECT_EQ(shown.graph, graph);
        EXPECT_EQ(RaZod::GetGraphMoviePlayState(graph), 0);
        EXPECT_EQ(shown.movieTime, 1234);
        EXPECT_EQ(shown.moviePlaying, 0);
        EXPECT_EQ(shown.movieLoop, c.Loops ? 1 : 0);
    }

    // An image whose name says loop plays no movie: the movie fields stay, and nothing loops.
    WritePng("Data/still_loop.png", 8, 8);
    PictureRecord still;
    ASSERT_TRUE(LoadPictureImage(still, 1, 1, "still_loop.png"));
    EXPECT_EQ(still.isMovie, 0);
    // -1 is the record's own moviePlaying value, left untouched because no movie was loaded.
    EXPECT_EQ(still.moviePlaying, -1);
    EXPECT_EQ(still.movieLoop, 0);
    EXPECT_EQ(PictureImageCache.back().flags, 0);
}

TEST_F(PictureImagesTest, MovieVolumeFollowsTheGameVolumeOnACubicCurve) {
    const struct {
        int Percent, Volume;
    } cases[] = {{100, 10000}, {50, 8750}, {0, 0}, {90, 9990}, {10, 2710}};
    WriteClip("Data/reference.ogv", 10, true);
    // The reference clip is loaded outside the picture cache, with sound, so its channel can be
    // set straight to the expected volume and read back on the same scale as the picture's movie.
    const int reference = RaZod::LoadGraphFromFileSimple("Data/reference.ogv", 0);
    ASSERT_NE(reference, -1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Percent);
        const std::string name = "m" + std::to_string(c.Percent) + ".ogv";
        WriteClip("Data/" + name, 10, true);
        GameVolumePercent = c.Percent;
        PictureRecord record;
        ASSERT_TRUE(LoadPictureImage(record, 1, 1, name));
        RaZod::SetGraphMovieVolume(reference, c.Volume);
        ASSERT_NE(MovieSoundVolume(reference), -1);
        EXPECT_EQ(MovieSoundVolume(record.graph), MovieSoundVolume(reference));
    }
    RaZod::ReleaseGraphHandle(reference);
}

TEST_F(PictureImagesTest, CapturesAndEmptyNamesNeverOpenFiles) {
    WriteFile("Data/<SCREENSHOT>", GridPng(4, 4));  // never read: the capture is the screen state's graph
    LiveScreenState().ScreenCaptureGraph = RaZod::CreateDrawableGraph(640, 480, 0);
    LiveScreenState().MapCaptureGraph = RaZod::CreateDrawableGraph(320, 240, 0);
    // The baseline comes after both capture graphs exist. The expected +3 is the screen capture's
    // two cells plus the map capture's one, with none for <UNKNOWN>.
    const int handles = RaZod::CountGraphHandles();
    PictureRecord screen, map, other, empty;
    ASSERT_TRUE(LoadPictureImage(screen, 2, 1, "<SCREENSHOT>"));
    ASSERT_TRUE(LoadPictureImage(map, 1, 1, "<MAP_SCREENSHOT>"));
    ASSERT_TRUE(LoadPictureImage(other, 2, 2, "<UNKNOWN>"));
    EXPECT_FALSE(LoadPictureImage(empty, 1, 1, ""));
    EXPECT_FALSE(LoadPictureImageUncached(empty, 1, 1, ""));
    EXPECT_TRUE(PictureFileExists("<SCREENSHOT>"));
    // Any name starting with "<" counts as present, even without a closing bracket, and no file is
    // looked up.
    EXPECT_TRUE(PictureFileExists("<anything"));
    EXPECT_FALSE(PictureFileExists(""));
    EXPECT_EQ(RaZod::CountGraphHandles(), handles + 3) << "the cells alone";
    EXPECT_EQ(ReadErrorLog(), "");
    // The key exists with the value 0: the bracketed name was entered in the map but not marked as
    // known.
    EXPECT_EQ(KnownPictureFiles.count("<SCREENSHOT>"), 1u);
    EXPECT_EQ(KnownPictureFiles["<SCREENSHOT>"], 0) << "a bracketed name is not recorded as known";

    EXPECT_EQ(screen.graph, LiveScreenState().ScreenCaptureGraph);
    // The 640-pixel capture split into 2 columns gives cells 320 wide.
    EXPECT_EQ(screen.width, 320);
    EXPECT_EQ(screen.cellGraphs.size(), 2u);
    EXPECT_EQ(map.graph, LiveScreenState().MapCaptureGraph);
    EXPECT_EQ(map.sourceWidth, 320);
    // An unrecognised bracketed name: an entry that draws nothing and that can be released harmlessly.
    EXPECT_EQ(other.graph, -1);
    EXPECT_TRUE(other.cellGraphs.empty());
    // Three entries, for the screen capture, the map capture and <UNKNOWN>; the empty name made
    // none.
    EXPECT_EQ(PictureImageCache.size(), 3u);

    // Removing the capture entries releases their cells; the capture graphs stay with the screen state.
    ClearPictureImageCache();
    // Only the cell handles are released, which brings the count back to the baseline.
    EXPECT_EQ(RaZod::CountGraphHandles(), handles);
    EXPECT_TRUE(GraphLive(LiveScreenState().ScreenCaptureGraph));
    EXPECT_TRUE(GraphLive(LiveScreenState().MapCaptureGraph));
}

TEST_F(PictureImagesTest, TestPlayMakesImagesFromTheFilesBytesAndClosesEveryFile) {
    WritePng("Data/p.png", 8, 6);
    WriteClip("Data/m.ogv");
    const struct {
        int TestPlay;
        std::string Name;
        bool Movie;
    } cases[] = {{1, "p.png", false}, {1, "m.ogv", true}, {0, "p.png", false}, {0, "m.ogv", true}};
    // Open file handles are counted before any load, so every case must end with the same count in
    // both play modes.
    const int files = OpenFileCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name + " test play " + std::to_string(c.TestPlay));
        // The cache is cleared in each case, so every load reads the file again instead of hitting
        // an entry from the last pass.
        ClearPictureImageCache();
        TestPlayFlag = c.TestPlay;
        PictureRecord record;
        ASSERT_TRUE(LoadPictureImage(record, 1, 1, c.Name));
        EXPECT_EQ(OpenFileCount(), files);
        if (c.Movie) {
            EXPECT_EQ(RaZod::GetGraphMoviePlayState(record.graph), 1) << "a movie is loaded by its path";
        } else {
            EXPECT_EQ(GraphSize(record.graph), std::make_pair(8, 6));
            // Source pixel (5, 3) reads back as 0x05, 0x03, 7.
            EXPECT_EQ(GraphRgb(record.graph, 5, 3), 0x050307u);
        }
    }
}

TEST_F(PictureImagesTest, AMissingFileIsReportedOnceAndAFoundOneIsRemembered) {
    WritePng("Data/here.png", 4, 4);
    const int files = OpenFileCount();
    EXPECT_FALSE(PictureFileExists("gone.png"));
    // Asked twice, but reported only once.
    EXPECT_FALSE(PictureFileExists("gone.png"));
    PictureRecord record;
    // The graph is preset to 77 to show that a missing file leaves the record unchanged.
    record.graph = 77;
    EXPECT_FALSE(LoadPictureImage(record, 1, 1, "gone.png"));
    EXPECT_FALSE(LoadPictureImageUncached(record, 1, 1, "gone.png"));
    EXPECT_EQ(record.graph, 77);
    EXPECT_TRUE(PictureImageCache.empty());
    std::string log = ReadErrorLog();
    // Four failing calls made one report: a single heading, a single not-found line and a single
    // location line.
    EXPECT_EQ(Count(log, "【ピクチャ表示】ファイル読み込みエラー"), 1) << log;
    EXPECT_EQ(Count(log, "Data/gone.png が見つかりません"), 1) << log;
    EXPECT_EQ(Count(log, "処理地点:【"), 1) << log;
    EXPECT_EQ(KnownPictureFiles["gone.png"], 0);
    // After a reset to the title it is told again, once.
    ForgetReportedFiles();
    // Once the reported files are forgotten, two more loads add exactly one report, making 2 in
    // all.
    EXPECT_FALSE(LoadPictureImage(record, 1, 1, "gone.png"));
    EXPECT_FALSE(LoadPictureImage(record, 1, 1, "gone.png"));
    log = ReadErrorLog();
    EXPECT_EQ(Count(log, "Data/gone.png が見つかりません"), 2) << log;

    // "<<ERROR>>" is never reported (and, being bracketed, counts as present).
    EXPECT_FALSE(LoadPictureImageUncached(record, 1, 1, "<<ERROR>>"));
    EXPECT_TRUE(PictureFileExists("<<ERROR>>"));
    EXPECT_EQ(ReadErrorLog(), log);

    EXPECT_TRUE(PictureFileExists("here.png"));
    EXPECT_EQ(OpenFileCount(), files) << "the file is closed again";
    EXPECT_EQ(KnownPictureFiles["here.png"], 1);
    // After the file is deleted, the name still counts as present because KnownPictureFiles holds
    // 1 for it.
    std::filesystem::remove("Data/here.png");
    EXPECT_TRUE(PictureFileExists("here.png")) << "known once found";
    EXPECT_EQ(ReadErrorLog(), log);

    // English reports.
    UiLanguage = 1;
    // Starting a fresh log and forgetting reported files lets gone.png be reported again, now
    // under UiLanguage 1.
    std::remove("Game_ErrorLog.txt");
    ForgetReportedFiles();
    EXPECT_FALSE(PictureFileExists("gone.png"));
    log = ReadErrorLog();
    // None of the Japanese brackets used in the other reports appears in this one.
    EXPECT_EQ(log.find("【"), std::string::npos) << log;
    EXPECT_NE(log.find("Data/gone.png"), std::string::npos) << log;
}

TEST_F(PictureImagesTest, AFileThatGivesNoGraphIsReportedAndNothingIsCached) {
    WriteFile("Data/bad.png", Bytes{'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'});
    const int files = OpenFileCount();
    const int handles = RaZod::CountGraphHandles();
    for (int testPlay : {0, 1}) {
        TestPlayFlag = testPlay;
        PictureRecord record;
        EXPECT_FALSE(LoadPictureImage(record, 1, 1, "bad.png"));
        EXPECT_EQ(record.graph, 0);
    }
    // Neither mode caches anything, leaves a file open or keeps a graph for the bad file.
    EXPECT_TRUE(PictureImageCache.empty());
    EXPECT_EQ(OpenFileCount(), files);
    EXPECT_EQ(RaZod::CountGraphHandles(), handles);
    // Told once, as damaged (it was found and read).
    const std::string log = ReadErrorLog();
    // One report covers both play modes.
    EXPECT_EQ(Count(log, "Data/bad.png は破損しているか、画像ファイルではありません"), 1) << log;
}

TEST_F(PictureImagesTest, AFolderInPlaceOfTheFileCannotBeAccessed) {
    std::filesystem::create_directories("Data/folder.png");
    PictureRecord record;
    EXPECT_FALSE(LoadPictureImage(record, 1, 1, "folder.png"));
    const std::string log = ReadErrorLog();
    EXPECT_EQ(Count(log, "【アクセスエラー】ファイルにアクセスできませんでした。 Data/folder.png"), 1) << log;
    // The folder exists, so the failure is reported as an access error rather than as a missing
    // file.
    EXPECT_EQ(Count(log, "が見つかりません"), 0) << log;
}

TEST_F(PictureImagesTest, ReportedPathsAreCutAt250BytesOnACharacterBoundary) {
    // "Data/" (5 bytes) and 3-byte characters: byte 250 falls inside the 82nd character.
    std::string name;
    for (int i = 0; i < 100; ++i) name += "あ";
    name += ".png";
    EXPECT_FALSE(PictureFileExists(name));
    const std::string log = ReadErrorLog();
    // 5 + 81 × 3 = 248 bytes; the 82nd character would end at byte 251, past 250, so it is dropped
    // whole.
    const std::string kept = "Data/" + name.substr(0, 3 * 81);  // 248 bytes
    EXPECT_NE(log.find(kept + " が見つかりません"), std::string::npos) << log;
    // Cutting on a character boundary leaves no split character in the log.
    EXPECT_TRUE(IsValidUtf8(log.c_str()));
}

TEST_F(PictureImagesTest, TheUncachedLoaderOwnsItsGraphsAndStartsNoMovie) {
    WritePng("Data/u.png", 30, 30);
    WritePng("Data/<odd>.png", 3, 3);
    // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
    const std::string root = GetExeFolderUtf8() + "<<root.png";
    // A "<<" prefix puts the file under the executable's folder instead of the game folder.
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    WritePng(root, 2, 2);
    WriteClip("Data/v_loop.ogv");
    PictureRecord record;
    // The cells are 30 / 3 = 10 wide and 30 / 2 = 15 tall. Cell 5 is row 1, column 2, starting at
    // (20, 15), which is 0x14, 0x0F, 7.
    ASSERT_TRUE(LoadPictureImageUncached(record, 3, 2, "u.png"));
    EXPECT_EQ(record.width, 10);
    EXPECT_EQ(record.height, 15);
    ASSERT_EQ(record.cellGraphs.size(), 6u);
    EXPECT_EQ(GraphRgb(record.cellGraphs[5], 0, 0), 0x140F07u) << "the last cell starts at (20, 15)";
    EXPECT_TRUE(PictureImageCache.empty());

    ASSERT_TRUE(LoadPictureImageUncached(record, 1, 1, "<odd>.png")) << "bracketed names are files here";
    EXPECT_EQ(record.width, 3);
    ASSERT_TRUE(LoadPictureImageUncached(record, 1, 1, "<<root.png")) << "below the executable's folder";
    EXPECT_EQ(record.width, 2);
    std::filesystem::remove(root);

    PictureRecord movie;
    ASSERT_TRUE(LoadPictureImageUncached(movie, 1, 1, "v_loop.ogv"));
    EXPECT_EQ(movie.isMovie, 1);
    // The uncached loader neither loops nor starts the clip, even though its name carries _loop.
    EXPECT_EQ(movie.movieLoop, 0);
    EXPECT_EQ(movie.moviePlaying, -1);
    EXPECT_EQ(RaZod::GetGraphMoviePlayState(movie.graph), 0) << "not started";

    // Division refusal with the cells of the divisions used.
    PictureRecord wide;
    // 31 columns across 30 pixels falls back to one column, as the cached loader does in
    // TooManyDivisions.
    ASSERT_TRUE(LoadPictureImageUncached(wide, 31, 1, "u.png"));
    EXPECT_EQ(wide.divX, 1);
    EXPECT_EQ(wide.width, 30);
    EXPECT_EQ(Count(ReadErrorLog(), "横31分割 縦1分割  サイズX=30 Y=30"), 1);
    ClearPictureImageCache();
    // The graph survives clearing the cache because the uncached loader never put it there.
    EXPECT_TRUE(GraphLive(wide.graph)) << "not the cache's to release";
}

TEST_F(PictureImagesTest, RemovingEntriesReleasesTheirGraphsAndKeepsTheOthersInOrder) {
    WritePng("Data/a.png", 4, 4);
    WritePng("Data/b.png", 4, 4);
    PictureRecord r;
    ASSERT_TRUE(LoadPictureImage(r, 2, 1, "a.png"));
    ASSERT_TRUE(LoadPictureImage(r, 1, 1, "b.png"));
    ASSERT_TRUE(LoadPictureImage(r, 1, 1, "a.png"));
    // Entry (a.png, 2, 1) holds 3 handles and (a.png, 1, 1) holds 2, which accounts for the 5
    // released below; b.png keeps its 2.
    const int before = RaZod::CountGraphHandles();
    // The predicate matches both a.png entries regardless of their divisions.
    RemovePictureImages([](const PictureImageEntry& e) { return e.name == "a.png"; });
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(PictureImageCache[0].name, "b.png");
    EXPECT_EQ(RaZod::CountGraphHandles(), before - 5);
    EXPECT_TRUE(GraphLive(PictureImageCache[0].graph));
}

// Pictures and movies are read only from inside the game folder: every way of naming the folder beside it (from
// the data folder, as the picture commands name files) finds no file there, though the same file inside loads.
TEST_F(PictureImagesTest, PicturesAndMoviesNamedOutsideTheGameFolderAreMissing) {
    // Narrow names are read as UTF-8, so names passed as narrow strings keep their characters.
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
    const PictureTests::Bytes grid = PictureTests::GridPng(8, 8);
    const std::string png(grid.begin(), grid.end());
    TestSupport::OutsideNames tree({{"png", png}, {"ogv", png}});
    PictureRecord inside;
    ASSERT_TRUE(LoadPictureImage(inside, 1, 1, "in.png"));
    // A name that climbs out and back into the game folder still counts as present.
    ASSERT_TRUE(PictureFileExists("../Data/in.png"));
    for (const TestSupport::OutsideNameRow& row : tree.Rows()) {
        for (const char* extension : {"png", "ogv"}) {
            const std::string name = "../" + TestSupport::OutsideNames::Name(row, extension);
            PictureRecord record;
            EXPECT_FALSE(LoadPictureImage(record, 1, 1, name)) << row.What << " " << extension;
            EXPECT_FALSE(LoadPictureImageUncached(record, 1, 1, name)) << row.What << " " << extension;
            EXPECT_FALSE(PictureFileExists(name)) << row.What << " " << extension;
        }
    }
    ClearPictureImageCache();
}
