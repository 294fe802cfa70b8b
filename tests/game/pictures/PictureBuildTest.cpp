// Tests of the picture builders and the show commands on the software screen: divisions and their reports,
// shapes, cut-outs, start values, re-basing, scroll linking, table order, copies, and reports that reset the game.
#include <gtest/gtest.h>

#include <climits>

#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Modules.h"
#include "game/pictures/PictureBuild.h"
#include "game/pictures/PictureMove.h"
#include "game/screen/GameFontTable.h"
#include "tests/common/SystemFunctionOverride.h"
#include "tests/game/pictures/PictureShowFixture.h"

using namespace Game;
using namespace PictureTests;

namespace {

class PictureBuild : public PictureShowFixture {};

TEST_F(PictureBuild, DivisionLimits) {
    Show(1, "a.png", 0, 0, 0, 100, 100);
    EXPECT_TRUE(Pic(1).erased);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("10000 or more"), std::string::npos);

    reports.clear();
    WritePng("Data/big.png", 990, 1010);
    Show(2, "big.png", 0, 0, 0, 99, 101);
    EXPECT_FALSE(Pic(2).erased);
    EXPECT_EQ(Pic(2).cellGraphs.size(), 9999u);
    EXPECT_TRUE(reports.empty());

    // The same divisions refused when the graphs in use plus 9999 reach 32000.
    reports.clear();
    std::vector<int> more;
    while (RaZod::CountGraphHandles() < 32000 - 9999) {
        more.push_back(RaZod::CreateGraphFromRegion(0, 0, 1, 1, Pic(2).graph));
        ASSERT_NE(more.back(), -1);
    }
    Show(3, "big.png", 0, 0, 0, 99, 101);
    EXPECT_TRUE(Pic(3).erased);
    ASSERT_EQ(reports.size(), 1u);
    RaZod::ReleaseGraphHandle(more.back());
    more.pop_back();
    Show(4, "big.png", 0, 0, 0, 99, 101);
    EXPECT_FALSE(Pic(4).erased);
    for (int graph : more) RaZod::ReleaseGraphHandle(graph);
}

TEST_F(PictureBuild, DivisionsOfZeroAreReportedOnlyInTestPlay) {
    Show(1, "a.png", 0, 0, 0, 0, 5);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(Pic(1).erased);
    EXPECT_EQ(Pic(1).divX, 1);
    EXPECT_EQ(Pic(1).divY, 5);
    TestPlayFlag = 1;
    Show(2, "a.png", 0, 0, 0, 0, 5);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("0 or fewer"), std::string::npos);
    EXPECT_FALSE(Pic(2).erased);
    // A window picture of 0 x 0 passes every check.
    reports.clear();
    ShowWindow(3, "window.png", 0, 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(Pic(3).erased);
    EXPECT_EQ(Pic(3).divX, 0);
    EXPECT_EQ(Pic(3).generatedKind, -1);
}

TEST_F(PictureBuild, ShapeKeywords) {
    struct Case {
        const char* name;
        int kind, param, fill;
        bool erased;
        int reports;
    };
    const Case cases[] = {
        // FRAME<SQUARE> is a frame file name: the loader reports it missing.
        {"<SQUARE>", 0, -1, 1, false, 0},        {"<SQUARE>FRAME", 0, -1, 0, false, 0},
        {"<LINE>FRAME", 1, -1, 1, false, 0},     {"FRAME<SQUARE>", -1, -1, 1, true, 1},
        {"<CIRCLE>FRAME", 2, -1, 0, false, 0},   {"<TRI-DOWN>", 3, 1, 1, false, 0},
        {"<TRI-UP>FRAME", 3, 4, 0, false, 0},    {"<TRI-up>", 3, -1, 1, false, 1},
        {"<GRADX-911-119>", 4, 911119, 1, false, 0}, {"<GRADY-999-000>", 5, 999000, 1, false, 0},
        {"<GRADX-91-119>", -1, -1, 1, true, 1},  {"<GRADX-9A1-119>", 4, 9, 1, false, 0},
    };
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        ShowWindow(number, c.name);
        const PictureRecord& rec = Pic(number);
        EXPECT_EQ(rec.erased != 0, c.erased);
        EXPECT_EQ(static_cast<int>(reports.size()), c.reports);
        if (!c.erased) {
            EXPECT_EQ(rec.generatedKind, c.kind);
            EXPECT_EQ(rec.shapeParam, c.param);
            EXPECT_EQ(rec.shapeFill, c.fill);
            EXPECT_TRUE(rec.isGenerated);
        }
        ++number;
    }
    // The "no such shape" report names the file, not a placeholder word.
    reports.clear();
    ShowWindow(50, "<STAR>");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("<STAR>"), std::string::npos);
    EXPECT_EQ(reports[0].find("FileName"), std::string::npos);
}

TEST_F(PictureBuild, CutOutNames) {
    Show(1, "<CUT/X16-48/Y0-32>a.png");
    const PictureRecord& rec = Pic(1);
    EXPECT_FALSE(rec.erased);
    EXPECT_EQ(rec.clipEnabled, 1);
    EXPECT_EQ(rec.clipX, 16);
    EXPECT_EQ(rec.clipY, 0);
    EXPECT_EQ(rec.clipWidth, 32);
    EXPECT_EQ(rec.clipHeight, 32);
    EXPECT_EQ(rec.width, 32);
    EXPECT_EQ(rec.height, 32);
    EXPECT_EQ(rec.fileName, "a.png");
    // A rectangle past the image is clamped into it.
    Show(2, "<CUT/X60-200/Y70-80>a.png");
    EXPECT_EQ(Pic(2).clipX, 60);
    EXPECT_EQ(Pic(2).clipY, 63);
    EXPECT_EQ(Pic(2).clipWidth, 4);
    EXPECT_EQ(Pic(2).clipHeight, 1);
    // Without the closing ">" the name is no cut-out; every read stays inside the name.
    for (const char* name : {"<CUT/X16-48/Y0-32a.png", "<CUT/X16-48/Y0", "<CUT/X1234567890", "<CUT/X-/Y->",
                             "<CUT/X99999999999999-1/Y1-1>b.png"}) {
        SCOPED_TRACE(name);
        Show(3, name);
        if (std::string(name).back() == 'g' && std::string(name).find('>') != std::string::npos) {
            EXPECT_EQ(Pic(3).clipEnabled, 1);
        } else if (std::string(name).find('>') == std::string::npos) {
            EXPECT_EQ(Pic(3).clipEnabled, 0);
        }
    }
}

TEST_F(PictureBuild, ANewPictureFadesInAndAReshowStartsWhereItIs) {
    Show(1, "a.png", 10, 20, 30);
    PictureRecord& rec = Pic(1);
    EXPECT_EQ(rec.startOpacity, 0);
    EXPECT_EQ(rec.opacity, 255);
    EXPECT_EQ(rec.startX, 10);
    EXPECT_EQ(rec.x, 10);
    EXPECT_EQ(rec.remainingFrames, 30);
    EXPECT_EQ(rec.totalFrames, 30);

    // Re-shown while moving: the new transition starts from what is shown one frame step on.
    rec.remainingFrames = rec.totalFrames = 0;
    rec.startOpacity = 255;
    Game::MovePicture(rec, 100, 20, -1000000, -1000000, 15, 60, 100, 100, -1000000, 0x1000000, 0, 0);
    for (int i = 0; i < 30; ++i) UpdatePictures();
    ASSERT_EQ(Pic(1).remainingFrames, 30);
    Show(1, "a.png", 200, 20, 10);
    EXPECT_EQ(Pic(1).startX, 56);  // trunc(100 + (10 - 100) x 29 / 60)
    EXPECT_EQ(Pic(1).x, 200);
    EXPECT_EQ(Pic(1).startOpacity, 255);  // shown before: no new fade-in
    EXPECT_EQ(Pic(1).remainingFrames, 10);
}

TEST_F(PictureBuild, AnOriginChangeKeepsTheStartPosition) {
    Show(1, "a.png", 100, 100);
    Show(1, "a.png", 100, 100, 0, 1, 1, 1, 1);
    EXPECT_EQ(Pic(1).startX, 132);
    EXPECT_EQ(Pic(1).startY, 132);
    EXPECT_EQ(Pic(1).anchor, 1);
    // At zoom 200 the move doubles.
    PictureRecord& rec = Pic(1);
    rec.startZoomX = rec.zoomX = 200;
    Show(1, "a.png", 100, 100, 0, 1, 1, 1, 0);
    EXPECT_EQ(Pic(1).startX, 100 - 64);
}

TEST_F(PictureBuild, ScrollLinkedShows) {
    LiveMapState().cameraX = 400;
    Show(1, "a.png", 10, 0, 0, 1, 1, 1, 0, 0x100);
    EXPECT_EQ(Pic(1).x, 110);
    EXPECT_TRUE(Pic(1).scrollLinked);
    Show(1, "a.png", 5, 0, 0, 1, 1, 1, 0, 0x100, true);
    EXPECT_EQ(Pic(1).x, 115);
    // Unlinked again by a relative show: the offset stays an offset in screen terms.
    Show(1, "a.png", 5, 0, 0, 1, 1, 1, 0, 0, true);
    EXPECT_FALSE(Pic(1).scrollLinked);
    EXPECT_EQ(Pic(1).x, 20);
}

TEST_F(PictureBuild, ShowsKeepTheTableInOrder) {
    Show(3, "a.png");
    Show(7, "a.png");
    Show(5, "b.png");
    EXPECT_EQ(Numbers(), (std::vector<int>{3, 5, 7}));
    Show(5, "a.png");
    EXPECT_EQ(Numbers(), (std::vector<int>{3, 5, 7}));
    EXPECT_EQ(Pic(5).fileName, "a.png");
}

TEST_F(PictureBuild, TheWideRangeWarningComesOnce) {
    ShowPicture(0, 9999, "a.png", 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, false, false);
    EXPECT_TRUE(reports.empty());
    LivePictureTable().Clear(false);
    ShowPicture(0, 10000, "a.png", 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, false, false);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("0 - 10000"), std::string::npos);
    EXPECT_EQ(LivePictureTable().records.size(), 10001u);
}

TEST_F(PictureBuild, CopiesAndMovesToARange) {
    Show(10, "a.png", 1, 2);
    Show(21, "b.png");
    CopyPictureToRange(20, 22, 10, false);
    EXPECT_EQ(Numbers(), (std::vector<int>{10, 20, 21, 22}));
    for (int n : {20, 21, 22}) {
        EXPECT_EQ(Pic(n).fileName, "a.png");
        EXPECT_EQ(Pic(n).number, n);
    }
    ApplyPictureRangeOperation(20, 22, 16, 10, 0, 0, 0);
    EXPECT_EQ(Numbers(), (std::vector<int>{20, 21, 22}));
    // Onto its own single number: nothing; onto a range holding it: a copy of itself.
    CopyPictureToRange(21, 21, 21, false);
    EXPECT_EQ(Numbers(), (std::vector<int>{20, 21, 22}));
    CopyPictureToRange(21, 23, 21, false);
    EXPECT_EQ(Numbers(), (std::vector<int>{20, 21, 22, 23}));
    // From a number that is not shown: nothing.
    CopyPictureToRange(30, 31, 99, false);
    EXPECT_EQ(Numbers(), (std::vector<int>{20, 21, 22, 23}));
}

TEST_F(PictureBuild, EffectAndMaskRangesTouchOnlyShownNumbersInRange) {
    Show(1, "a.png");
    Show(3, "a.png");
    Show(4, "a.png");
    ApplyPictureRangeOperation(1, 3, 1001, 0, 0, 0, 0);
    EXPECT_EQ(Pic(1).useMaskScreen, 1);
    EXPECT_EQ(Pic(3).useMaskScreen, 1);
    EXPECT_EQ(Pic(4).useMaskScreen, 0);
    ApplyPictureRangeOperation(1, 3, 28, 5, 0, 0, 0);  // order key
    EXPECT_EQ(Pic(3).drawOrderKey, 5);
    EXPECT_EQ(Pic(4).drawOrderKey, 0);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 3, 4}));
}

TEST_F(PictureBuild, PatternCheckKeepsTheEarlierCountdown) {
    Show(1, "a.png", 0, 0, 0, 2, 2, 4);
    EXPECT_TRUE(reports.empty());
    Show(1, "a.png", 0, 0, 20, 2, 2, 5);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("ID1"), std::string::npos);
    EXPECT_EQ(Pic(1).pattern, 5);
    EXPECT_NE(Pic(1).totalFrames, 20);
}

TEST_F(PictureBuild, FourCornerShows) {
    ShowPictureFourCorner(1, 1, "a.png", 1, 1, 0, 0, 100, 0, 0, 50, 100, 50, 1, 255, 0, 10, -1000000, -1000000,
                          -1000000, 0, 0x646464, 0, false);
    PictureRecord& rec = Pic(1);
    EXPECT_TRUE(rec.isFourCorner);
    EXPECT_EQ(rec.cornerX[1], 100);
    EXPECT_EQ(rec.startCornerY[3], 50);
    EXPECT_EQ(rec.startOpacity, 0);
    EXPECT_EQ(rec.zoomX, 100);
    EXPECT_EQ(rec.angle, 0);
    // Showing another file leaves the four-corner form at the centre of the corners shown now.
    rec.remainingFrames = 0;
    Show(1, "b.png", 0, 0);
    EXPECT_FALSE(Pic(1).isFourCorner);
    EXPECT_EQ(Pic(1).x, 0);
}

TEST_F(PictureBuild, ZeroLengthTransitionsFromASaveDoNotDivideByZero) {
    Show(1, "a.png", 10, 10);
    PictureRecord& rec = Pic(1);
    rec.remainingFrames = 5;
    rec.totalFrames = 0;
    rec.startX = 30;
    Show(1, "a.png", 10, 10);
    EXPECT_EQ(Pic(1).startX, 10 + 20 * 4);  // divided by max(0, 1)
    Pic(1).isFourCorner = 1;
    Pic(1).remainingFrames = 5;
    Pic(1).totalFrames = 0;
    ShowPictureFourCorner(1, 1, "a.png", 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 255, 0, 0, -1000000, -1000000, -1000000, 0,
                          0x646464, 0, false);
    EXPECT_TRUE(Pic(1).isFourCorner);
}

TEST_F(PictureBuild, AReportThatResetsTheGameStopsTheBuild) {
    ResetOnReport();
    ShowPicture(1, 3, "<STAR>", 10, 10, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, false, true);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(SceneReinitRequested);
    CarryOutDeferredKeyActions();  // the frame loop's turn, after the report has unwound
    EXPECT_TRUE(LivePictureTable().records.empty());
    SceneMode = 1;  // the reset done, the game runs on
    SceneReinitRequested = false;
    ShowPicture(1, 30000, "a.png", 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, false, false);
    EXPECT_EQ(reports.size(), 2u);  // the range warning reset the game: nothing shown
    CarryOutDeferredKeyActions();
    EXPECT_TRUE(LivePictureTable().records.empty());
}

TEST_F(PictureBuild, AResetAtTheDivisionReportWaitsUntilTheBuildIsDone) {
    // More divisions than the image has pixels: the report comes while the record is being written, and F12 in
    // its box resets the game; the table is cleared only once the build has let go of the record.
    Show(1, "a.png");
    Show(2, "a.png");
    ResetOnReport();
    ShowPicture(3, 3, "a.png", 17, 100, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, false, false);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(SceneMode, 0);
    EXPECT_EQ(Numbers().size(), 3u);
    CarryOutDeferredKeyActions();
    EXPECT_TRUE(Numbers().empty());
}

TEST_F(PictureBuild, AFontReportThatResetsTheGameWhileAStringIsLaidOutStopsTheBuild) {
    Show(1, "a.png");
    ResetOnReport();
    // No font can be made (the platform makes none): laying out the text reports it, and F12 in the box resets
    // the game.
    static Win32::HFONT (*noFont)(int, int, int, int, int, Win32::DWORD, Win32::DWORD, Win32::DWORD, Win32::DWORD,
                                  Win32::DWORD, Win32::DWORD, Win32::DWORD, Win32::DWORD, Win32::LPCWSTR) =
        [](int, int, int, int, int, Win32::DWORD, Win32::DWORD, Win32::DWORD, Win32::DWORD, Win32::DWORD,
           Win32::DWORD, Win32::DWORD, Win32::DWORD, Win32::LPCWSTR) -> Win32::HFONT { return nullptr; };
    auto noFonts = SYSTEM_FUNCTION_OVERRIDE(CreateFontW, noFont);
    GameFonts = GameFontTable();
    ShowStringPicture(1, 1, "Hello", 5, 5, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, false);
    noFonts.Restore();
    EXPECT_GE(reports.size(), 1u);
    CarryOutDeferredKeyActions();
    EXPECT_TRUE(LivePictureTable().records.empty());
    GameFonts = GameFontTable();
}

TEST_F(PictureBuild, DelayedShowsNeedTheFile) {
    Show(1, "a.png", 0, 0, 0, 1, 1, 1, 0, 0, false, 5);
    EXPECT_EQ(Pic(1).queuedInts.size(), 1u);
    EXPECT_EQ(Pic(1).queuedInts[0].size(), 16u);
    EXPECT_EQ(Pic(1).graph, 0);
    Show(2, "missing.png", 0, 0, 0, 1, 1, 1, 0, 0, false, 5);
    EXPECT_TRUE(Pic(2).queuedInts.empty());
    for (int i = 0; i < 6; ++i) UpdatePictures();
    EXPECT_NE(Pic(1).graph, 0);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));  // 2 is a default record, never erased
}

TEST_F(PictureBuild, ColourDecoding) {
    int r, g, b;
    DecodePictureColour(100 * 65536 + 0 * 256 + 0, r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, -254);
    EXPECT_EQ(b, -254);
    DecodePictureColour(200 * 65536 + 150 * 256 + 101, r, g, b);
    EXPECT_EQ(r, 254);
    EXPECT_EQ(g, 127);
    EXPECT_EQ(b, 2);
}

}  // namespace

namespace {

TEST_F(PictureBuild, StringPicturesFadeInOnEveryShow) {
    Show(1, "a.png");
    UpdatePictures();
    ShowStringPicture(1, 1, "Hello", 30, 40, 1, 255, 0, 20, 100, 100, 0, 0, 0x646464, 0, false);
    PictureRecord& rec = Pic(1);
    EXPECT_TRUE(rec.isString);
    EXPECT_EQ(rec.graph, 0);
    EXPECT_TRUE(rec.fileName.empty());
    EXPECT_EQ(rec.startOpacity, 0);
    EXPECT_EQ(rec.text.source, "Hello");
    EXPECT_EQ(rec.text.x, 30.0f);
    rec.startOpacity = 255;
    ShowStringPicture(1, 1, "Hello", 30, 40, 1, 255, 0, 20, 100, 100, 0, 0, 0x646464, 0, false);
    EXPECT_EQ(Pic(1).startOpacity, 0);
    // The image the picture showed before is released at the sweep.
    UpdatePictures();
    for (const auto& e : PictureImageCache) EXPECT_NE(e.name, "a.png");
}

}  // namespace
