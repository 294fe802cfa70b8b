// Picture value queries, image filters and image reloads over the library on the software screen, with PNG files
// and Theora clips in the game folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxMask.h"
#include "game/pictures/PictureEffects.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureValues.h"
#include "game/screen/MaskLayer.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/ScreenState.h"
#include "tests/game/pictures/PictureLibrary.h"
#include "tests/game/pictures/PictureTestGlobals.h"

using namespace Game;
using namespace PictureTests;

namespace {

// Each test starts with the default 640 x 480 draw settings at data version 330, one frame step
// per update, a game folder of "Data/" holding only a fresh 64 x 32 Picture/a.png, an empty image
// cache and an empty live picture table.
class PictureValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Later tests call ResetDrawGlobals again with other versions, so SetUp puts version 330
        // back for the next test.
        ResetDrawGlobals();
        FrameMultiplier = 1;
        // Names such as "Picture/a.png" in the tests below are looked up under this folder, which
        // is why the files are written into Data/Picture.
        GameFolder = "Data/";
        // The library must be running before any graph is loaded or written below, so a failed
        // start stops the test here.
        ASSERT_TRUE(library.Start());
        // The folder is emptied so that files written by an earlier test, such as b.png or m.ogv,
        // cannot be found by this one.
        std::filesystem::remove_all("Data");
        WritePng("Data/Picture/a.png", 64, 32);
        // Cache and table are cleared again here, so entries or graphs left by an earlier test do
        // not carry over into this one.
        ClearPictureImageCache();
        LivePictureTable() = PictureTable();
    }
    // Cache and table are cleared while the library still runs, before Stop, and the globals the
    // tests change (software mode, mouse, capture graphs) are put back.
    void TearDown() override {
        ClearPictureImageCache();
        LivePictureTable() = PictureTable();
        library.Stop();
        SoftModeFlag = 0;
        LiveInputState().mouseX = LiveInputState().mouseY = 0;
        // -1 marks no capture graph, so CapturePicture in a later test loads its image afresh
        // instead of reusing a handle that is no longer live.
        LiveScreenState().ScreenCaptureGraph = -1;
        LiveScreenState().MapCaptureGraph = -1;
    }
    PictureLibrary library;
};

// Kind 9 answers 1 while the picture shows: also during an erase that still has fade frames left,
// and 0 once those frames reach 0 or the record is marked erased.
TEST_F(PictureValuesTest, ShownWhileFading) {
    PictureRecord rec = ImagePicture(1, 0, 0);
    EXPECT_EQ(GetPictureValue(rec, 9), 1);
    rec.erasing = 1;
    rec.remainingFrames = 5;
    EXPECT_EQ(GetPictureValue(rec, 9), 1);
    rec.remainingFrames = 0;
    EXPECT_EQ(GetPictureValue(rec, 9), 0);
    rec.erasing = 0;
    rec.erased = 1;
    EXPECT_EQ(GetPictureValue(rec, 9), 0);
}

TEST_F(PictureValuesTest, SimpleKinds) {
    // x 40.9 and y -12.5 read back as 40 and -12, so the coordinates are cut toward zero, not
    // rounded.
    PictureRecord rec = ImagePicture(1, 40.9, -12.5, 64, 32);
    rec.zoomX = rec.startZoomX = 100.0;
    rec.zoomY = rec.startZoomY = 250.0;
    // With zoomX at 100 kind 7 answers zoomY (250), while with zoomX at 120 it answers 120; kinds
    // 11 and 12 always read the two zooms apart.
    EXPECT_EQ(GetPictureValue(rec, 7), 250);
    rec.zoomX = rec.startZoomX = 120.0;
    EXPECT_EQ(GetPictureValue(rec, 7), 120);
    EXPECT_EQ(GetPictureValue(rec, 11), 120);
    EXPECT_EQ(GetPictureValue(rec, 12), 250);
    EXPECT_EQ(GetPictureValue(rec, 0), 40);
    EXPECT_EQ(GetPictureValue(rec, 1), -12);
    rec.zoomX = 200.0;
    // An image picture reports its cell size whatever its zoom, but the generated frame below is
    // scaled: 300 at 50% gives 150, while its height of 100 is kept.
    EXPECT_EQ(GetPictureValue(rec, 2), 64);  // the cell, unzoomed
    EXPECT_EQ(GetPictureValue(rec, 3), 32);
    PictureRecord frame = GeneratedPicture(-1, 0, 0, 300, 100);
    frame.zoomX = 50.0;
    EXPECT_EQ(GetPictureValue(frame, 2), 150);
    EXPECT_EQ(GetPictureValue(frame, 3), 100);

    // Mid-way through a move (4 of 8 frames left).
    rec.opacity = 255;
    rec.startOpacity = 55;
    rec.angle = 900;
    rec.startAngle = 0;
    rec.x = 100;
    rec.startX = 0;
    rec.remainingFrames = 4;
    rec.totalFrames = 8;
    // Values are read at the mid-point of the move, start + (end - start) x (total - left) /
    // total: opacity 55 + 200 x 4 / 8 = 155, angle 0 + 900 / 2 = 450, and x 0 + 100 / 2 = 50.
    EXPECT_EQ(GetPictureValue(rec, 5), 155);
    EXPECT_EQ(GetPictureValue(rec, 6), 450);
    EXPECT_EQ(GetPictureValue(rec, 0), 50);
    rec.drawOrderKey = 9;
    EXPECT_EQ(GetPictureValue(rec, 23), 9);

    // Kinds out of range answer -1, and so do 10, 13 and 20 here because the record is neither a
    // string picture nor a four-corner one.
    for (int kind : {-1, 24, INT_MIN, 10, 13, 20}) EXPECT_EQ(GetPictureValue(rec, kind), -1) << kind;
}

TEST_F(PictureValuesTest, AStringPictureReadsTypedOutOnceItsLastByteShows) {
    // One character a second at 60 frames a second; the escape markers already count as shown.
    struct Case {
        const char* text;
        int markerBytes;
    } cases[] = {{"abc", 0}, {"\x01\x02\x01" "def", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markerBytes);
        PictureRecord rec = ImagePicture(1, 0, 0);
        rec.isString = 1;
        rec.text.text = c.text;
        rec.text.codeBytes = c.markerBytes;
        // A reveal speed of 0.5 is what gives one character a second at 60 frames a second, the
        // rate the expected frame counts are built on.
        rec.text.revealSpeed = 0.5;
        rec.text.shownCount = 0.0;
        EXPECT_EQ(GetPictureValue(rec, 10), 0);
        int frame = 0;
        // The loop stops at the first update after which kind 10 reads nonzero, and gives up after
        // 400 updates so that a value which never changes cannot hang the test.
        for (; frame < 400 && GetPictureValue(rec, 10) == 0; ++frame) rec.Update();
        // The second character shows after 120 frames, the third (the last) after 180.
        EXPECT_GE(frame, 175);
        EXPECT_LE(frame, 181);
        // Adding 0.05 before the cast keeps a count such as 2.9999 from reading as 2.
        EXPECT_EQ(static_cast<int>(rec.text.shownCount + 0.05), 3);
        // One more update must not turn the value back, so a finished reveal stays reported as
        // typed out.
        rec.Update();
        EXPECT_EQ(GetPictureValue(rec, 10), 1);
    }
    // A file picture has no typing.
    PictureRecord file = ImagePicture(2, 0, 0);
    EXPECT_EQ(GetPictureValue(file, 10), -1);
}

TEST_F(PictureValuesTest, FourCornerPositions) {
    PictureRecord rec = ImagePicture(1, 0, 0);
    rec.isFourCorner = 1;
    rec.cornerX = rec.startCornerX = {10.7, 20.2, 10.7, 20.2};
    rec.cornerY = rec.startCornerY = {5.0, 5.0, 30.9, 30.9};
    EXPECT_EQ(GetPictureValue(rec, 0), 15);  // 10, 30, 40, 60 -> 15
    EXPECT_EQ(GetPictureValue(rec, 1), 17);  // 5, 10, 40, 71 -> 17
    EXPECT_EQ(GetPictureValue(rec, 13), 10);
    EXPECT_EQ(GetPictureValue(rec, 16), 5);
    EXPECT_EQ(GetPictureValue(rec, 17), 10);
    EXPECT_EQ(GetPictureValue(rec, 20), 30);
    // A scroll-linked picture follows the map (quarter pixels).
    rec.scrollLinked = 1;
    // The camera is kept in quarter pixels: 32 is 8 pixels, so corner x 10.7 reads as trunc(10.7 -
    // 8) = 2 and the mean x 15 as 7.
    LiveMapState().cameraX = 4 * 8;
    EXPECT_EQ(GetPictureValue(rec, 13), 2);
    EXPECT_EQ(GetPictureValue(rec, 0), 7);
    LiveMapState().cameraX = 0;
}

TEST_F(PictureValuesTest, MouseOverATurnedPicture) {
    // A 100 x 20 picture centred at (200, 200) (anchor 5), turned 90 degrees.
    PictureRecord rec = ImagePicture(1, 200, 200, 100, 20);
    // Anchor 5 is set on both the current and the start fields, since values are read between the
    // two while a move runs.
    rec.anchor = rec.startAnchor = 5;
    rec.angle = rec.startAngle = 900;
    struct Case {
        // inside -1 marks a point whose answer is only checked against the measured box, not
        // against a fixed value.
        int version, mx, my, inside;
    };
    const Case cases[] = {
        {229, 240, 200, 1},  // the bounding box before 230
        {229, 200, 240, -1},
        {230, 240, 200, 0},  // the turned outline from 230 on
        {230, 200, 240, 1},
        {230, 200, 200, 1},
        {230, 300, 300, 0},
    };
    for (const Case& c : cases) {
        // The version is written through ResetDrawGlobals into the data setting that decides
        // between box and outline testing.
        ResetDrawGlobals(c.version);
        LiveInputState().mouseX = c.mx;
        LiveInputState().mouseY = c.my;
        const int got = GetPictureValue(rec, 8);
        if (c.inside >= 0) {
            EXPECT_EQ(got, c.inside) << c.version << " " << c.mx << "," << c.my;
        }
        // Before 230 the box is what the drawing measured.
        if (c.version == 229) {
            // The query leaves the picture's drawn box in boxLeft..boxBottom, and the corners may
            // come in either order, so min and max are taken on each axis.
            const bool inBox = c.mx >= std::min(rec.boxLeft, rec.boxRight) && c.mx <= std::max(rec.boxLeft, rec.boxRight) &&
                               c.my >= std::min(rec.boxTop, rec.boxBottom) && c.my <= std::max(rec.boxTop, rec.boxBottom);
            EXPECT_EQ(got, inBox ? 1 : 0);
        }
    }
    // An erased picture is never under the mouse, whatever the mouse position.
    rec.erased = 1;
    EXPECT_EQ(GetPictureValue(rec, 8), 0);
}

TEST_F(PictureValuesTest, MouseOverFourCornersAndOnACorner) {
    PictureRecord rec = ImagePicture(1, 0, 0);
    rec.isFourCorner = 1;
    rec.cornerX = rec.startCornerX = {100, 200, 100, 200};
    // The top edge runs from (100, 100) to (200, 120), so at x 150 it lies at y 110: the point
    // (150, 105) falls outside the quad from 330 on but inside the 100..200 bounding box used at
    // 229.
    rec.cornerY = rec.startCornerY = {100, 120, 200, 180};
    const struct {
        int version, mx, my, inside;
    } cases[] = {
        {330, 150, 150, 1}, {330, 150, 105, 0}, {330, 250, 150, 0}, {229, 150, 105, 1},
        {330, 100, 100, 1}, {330, 101, 100, 1},  // on a drawn corner
    };
    for (const auto& c : cases) {
        ResetDrawGlobals(c.version);
        LiveInputState().mouseX = c.mx;
        LiveInputState().mouseY = c.my;
        EXPECT_EQ(GetPictureValue(rec, 8), c.inside) << c.version << " " << c.mx << "," << c.my;
    }
}

TEST_F(PictureValuesTest, MoviePositionAndLength) {
    // 50 frames of 20 ms: one second.
    MovieTools::MovieWriteOptions o;
    // 50 frames at 50 frames a second gives a length of 1000 ms, which kind 22 reports.
    o.frames = 50;
    o.fps = 50;
    o.sound = false;
    o.allKeyFrames = true;
    WriteFile("Data/m.ogv", MovieTools::WriteMovie(o));
    PictureRecord rec = ImagePicture(1, 0, 0);
    rec.graph = RaZod::LoadGraphFromFileSimple("Data/m.ogv", 0);
    ASSERT_NE(rec.graph, -1);
    EXPECT_EQ(GetPictureValue(rec, 22), 1000);
    // A stopped movie within 24 ms of its end answers its length.
    const struct {
        int playing, position, expected;
    } cases[] = {{0, 980, 1000}, {0, 960, 960}, {1, 980, 980}, {-1, 980, 980}, {0, 0, 0}};
    for (const auto& c : cases) {
        rec.moviePlaying = c.playing;
        // Each case seeks first and checks the position took, so that a failed seek cannot pass
        // for a wrong answer from kind 21.
        ASSERT_EQ(RaZod::SeekGraphMovie(rec.graph, c.position), 0);
        ASSERT_EQ(RaZod::GetGraphMoviePosition(rec.graph), c.position);
        EXPECT_EQ(GetPictureValue(rec, 21), c.expected) << c.playing << " " << c.position;
    }
    // The graph was loaded directly rather than through the cache, so the test releases it itself.
    RaZod::ReleaseGraphHandle(rec.graph);
}

TEST_F(PictureValuesTest, MovieLengthsStayWithinTheIntRange) {
    const struct {
        std::int64_t frameTime, frames;
        int expected;
    } cases[] = {
        {1000000, 10, 10000},
        {33333, 216000, 7199928},        // two hours at 30 frames a second
        {0xFFFFFFFFLL, INT_MAX, INT_MAX},  // beyond the int range: its limit
        {-5, 3000, 3},                     // a frame time below 1 counts as 1
        {0, 0, 0},
    };
    // The length is frameTime x frames / 1000 with a floor of 1 on frameTime: 33333 x 216000 /
    // 1000 = 7199928, and -5 counts as 1, giving 3000 / 1000 = 3.
    for (const auto& c : cases) EXPECT_EQ(MovieLengthMs(c.frameTime, c.frames), c.expected) << c.frameTime;
}

// The shared 64 x 32 image a.png shown in 2 x 2 cells of 32 x 16.
PictureRecord FilterPicture() {
    PictureRecord rec;
    rec.number = 1;
    // The load divides the 64 x 32 image into 2 x 2 cells; a failed load is recorded against the
    // calling test, but the record is still returned.
    EXPECT_TRUE(LoadPictureImage(rec, 2, 2, "Picture/a.png"));
    rec.fileName = "Picture/a.png";
    rec.notLoaded = 0;
    return rec;
}

// The same image as a screen capture in 2 x 2 cells: its copy is drawn, not loaded (the software screen, like
// any renderer without alpha draw targets, draws into a copy without alpha).
PictureRecord CapturePicture() {
    int& capture = LiveScreenState().ScreenCaptureGraph;
    // The capture slot is filled with a.png only when it holds no live graph, so pictures made
    // during one test share the same capture image.
    if (!GraphLive(capture)) capture = RaZod::LoadGraphFromFileSimple("Data/Picture/a.png", 0);
    PictureRecord rec;
    rec.number = 1;
    EXPECT_TRUE(LoadPictureImage(rec, 2, 2, "<SCREENSHOT>"));
    rec.fileName = "<SCREENSHOT>";
    // captureKind is set as a capture picture's record has it, because the filter code handles
    // captures differently from loaded files (see ClippedAndCaptureCopies).
    rec.captureKind = 2;
    rec.notLoaded = 0;
    return rec;
}

// The graph's image drawn plainly into a new 64 x 32 graph, then the filters applied directly.
int FilteredReference(int graph, const std::vector<std::vector<int>>& filters) {
    // The draw target is saved and set back after the plain copy is drawn, so building the
    // reference does not change where later drawing goes.
    const int target = RaZod::GetDrawTargetHandle();
    const int copy = RaZod::CreateDrawableGraph(64, 32, 0);
    RaZod::SetDrawTarget(copy);
    RaZod::DrawGraphAt(0, 0, graph, 1);
    RaZod::SetDrawTarget(target);
    for (const std::vector<int>& f : filters) {
        // Parameters beyond those given count as 0, while f[0] must exist, so callers pass an
        // empty list rather than an empty filter.
        auto at = [&f](std::size_t i) { return i < f.size() ? f[i] : 0; };
        RaZod::ApplyGraphFilter(copy, f[0], at(1), at(2), at(3), at(4), at(5));
    }
    return copy;
}

// The first pixel where the two graphs differ, or "" when they are the same.
std::string FirstDifference(int a, int b) {
    // Sizes are compared first, so the pixel loop never reads outside the smaller graph.
    if (GraphSize(a) != GraphSize(b)) return "sizes differ";
    const auto [w, h] = GraphSize(a);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (GraphRgb(a, x, y) != GraphRgb(b, x, y))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    // The empty string means equal; any other text names the first differing pixel, so EXPECT_EQ
    // against "" prints where the graphs differ.
    return "";
}

TEST_F(PictureValuesTest, TheFilterTable) {
    // Each entry and the library filter (kind, then its parameters) it stands for; none for the unknown kinds.
    const struct {
        std::vector<int> entry;
        std::vector<int> filter;
    } cases[] = {
        {{2, 0, 0, 0, 0}, {1, 8, 0}},
        {{2, 7, 0, 0, 0}, {1, 8, 560}},
        {{2, 8, 0, 0, 0}, {1, 16, 720}},
        {{2, 12, 0, 0, 0}, {1, 32, 1560}},
        {{2, 20, 0, 0, 0}, {1, 32, 3360}},
        {{2, -3, 0, 0, 0}, {1, 8, 0}},
        {{0, 270, 10, -20, 0}, {5, 0, -90, 10, -20}},
        {{0, -90, 0, 0, 0}, {5, 0, -90, 0, 0}},
        {{0, -270, 0, 0, 0}, {5, 0, -270, 0, 0}},
        {{1, 400, 5, 6, 0}, {5, 1, 400, 5, 6}},
        {{3, 0, 0, 0, 0}, {6}},
        {{5, -5, 300, 20, 240}, {7, 0, 255, 100, 20, 240}},
        {{4, 1, 2, 3, 4}, {}},
        {{9, 1, 2, 3, 4}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.entry[0]) + " " + std::to_string(c.entry[1]));
        // Each case starts from a fresh capture picture, so filters never build on an earlier
        // case.
        PictureRecord rec = CapturePicture();
        const int shared = rec.graph;
        ApplyPictureFilter(rec, c.entry);
        // Even the kinds without a filter (4 and 9) get a copy, which must then equal the plain
        // image.
        ASSERT_NE(rec.filteredGraph, -1) << "the copy is made for every kind";
        EXPECT_EQ(rec.graph, rec.filteredGraph);
        const int reference =
            FilteredReference(shared, c.filter.empty() ? std::vector<std::vector<int>>{} : std::vector<std::vector<int>>{c.filter});
        EXPECT_EQ(FirstDifference(rec.graph, reference), "");
        RaZod::ReleaseGraphHandle(reference);
        // Removing the filters releases the copy before the next case makes its own.
        RemovePictureFilters(rec);
    }
}

TEST_F(PictureValuesTest, TheCopyIsMadeOnceAndRemovedAgain) {
    PictureRecord rec = CapturePicture();
    const int shared = rec.graph;
    const std::vector<int> sharedCells = rec.cellGraphs;
    const int target = RaZod::GetDrawTargetHandle();
    const int handles = RaZod::CountGraphHandles();
    // The image is drawn into the copy plainly, whatever the draw state was.
    RaZod::SetDrawingBlendMode(3, 40);
    RaZod::SetDrawColorModulation(10, 20, 30);
    ApplyPictureEffect(rec, 23, 12, 0, 0, 0);
    EXPECT_EQ(RaZod::DrawSettings.BlendMode, 0);
    EXPECT_EQ(RaZod::DrawSettings.BlendParam, 255);
    EXPECT_EQ(RaZod::DrawSettings.Bright & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(RaZod::GetDrawTargetHandle(), target) << "the draw target is put back";
    // Five new handles: the 64 x 32 copy and the four 32 x 16 cells cut from it.
    EXPECT_EQ(RaZod::CountGraphHandles(), handles + 5) << "the copy and its four cells";
    ASSERT_NE(rec.graph, shared);
    EXPECT_EQ(GraphSize(rec.graph), std::make_pair(64, 32));
    ASSERT_EQ(rec.cellGraphs.size(), 4u);
    // Cells of the copy row by row: the bottom-right one starts at (32, 16) of the copy.
    EXPECT_EQ(GraphSize(rec.cellGraphs[3]), std::make_pair(32, 16));
    EXPECT_EQ(GraphRgb(rec.cellGraphs[3], 0, 0), GraphRgb(rec.graph, 32, 16));
    EXPECT_EQ(GraphRgb(rec.cellGraphs[1], 0, 0), GraphRgb(rec.graph, 32, 0));
    // The shared graph and cells are kept as the unfiltered ones so that removing the filters can
    // put them back.
    EXPECT_EQ(rec.unfilteredGraph, shared);
    EXPECT_EQ(rec.unfilteredCells, sharedCells);
    EXPECT_EQ(rec.filters, (std::vector<std::vector<int>>{{2, 12, 0, 0, 0}}));
    const int blurred = FilteredReference(shared, {{1, 32, 1560}});
    EXPECT_EQ(FirstDifference(rec.graph, blurred), "");
    RaZod::ReleaseGraphHandle(blurred);

    const int copy = rec.graph;
    const std::vector<int> copyCells = rec.cellGraphs;
    // A second effect adds its entry and filters the copy again, creating no new handles, so the
    // copy must match both filters applied in order.
    ApplyPictureEffect(rec, 24, 0, 0, 0, 0);  // a second filter acts on the same copy
    EXPECT_EQ(rec.graph, copy);
    EXPECT_EQ(RaZod::CountGraphHandles(), handles + 5);
    EXPECT_EQ(rec.filters.size(), 2u);
    const int both = FilteredReference(shared, {{1, 32, 1560}, {6}});
    EXPECT_EQ(FirstDifference(rec.graph, both), "");
    RaZod::ReleaseGraphHandle(both);

    // Effect 27 takes off every filter: the copy and its cells are released and the shared graph
    // and cells come back.
    ApplyPictureEffect(rec, 27, 0, 0, 0, 0);
    EXPECT_EQ(RaZod::CountGraphHandles(), handles) << "the copy and its cells are released";
    EXPECT_FALSE(GraphLive(copy));
    for (int cell : copyCells) EXPECT_FALSE(GraphLive(cell));
    EXPECT_EQ(rec.graph, shared);
    EXPECT_EQ(rec.cellGraphs, sharedCells);
    EXPECT_EQ(rec.filteredGraph, -1);
    EXPECT_EQ(rec.unfilteredGraph, -1);
    EXPECT_TRUE(rec.filters.empty());
}

TEST_F(PictureValuesTest, ClearingATableReleasesTheFilterCopiesOfItsRecords) {
    PictureTable table;
    PictureRecord rec = CapturePicture();
    const int shared = rec.graph;
    const std::vector<int> sharedCells = rec.cellGraphs;
    const int handles = RaZod::CountGraphHandles();
    // Only the first record gets a copy; the second stays on the shared graphs, so only the first
    // accounts for the five new handles.
    ApplyPictureFilter(rec, {3, 0, 0, 0, 0});
    ASSERT_NE(rec.filteredGraph, -1);
    table.records.push_back(rec);
    PictureRecord plain = CapturePicture();
    plain.number = 2;
    table.records.push_back(plain);
    table.RebuildIndex();
    EXPECT_EQ(RaZod::CountGraphHandles(), handles + 5);
    // Clearing the table releases each record's filter copy and cells, while the shared capture
    // image and its cells, which the records do not own, stay live.
    table.Clear(false);
    EXPECT_TRUE(table.records.empty());
    EXPECT_EQ(RaZod::CountGraphHandles(), handles) << "the copy and its cells go with the record";
    EXPECT_TRUE(GraphLive(shared)) << "the shared image stays";
    for (int cell : sharedCells) EXPECT_TRUE(GraphLive(cell));
}

TEST_F(PictureValuesTest, WithoutACopyThePictureStaysAsItWas) {
    PictureRecord rec = CapturePicture();
    const int shared = rec.graph;
    const std::vector<int> sharedCells = rec.cellGraphs;
    // A negative source width stops the copy from being made, which shows what happens when making
    // a graph fails.
    rec.sourceWidth = -1;  // no graph can be made of that size
    const int plain = FilteredReference(shared, {});
    const int handles = RaZod::CountGraphHandles();
    ApplyPictureEffect(rec, 24, 0, 0, 0, 0);
    EXPECT_EQ(rec.graph, shared);
    EXPECT_EQ(rec.cellGraphs, sharedCells);
    EXPECT_EQ(rec.filteredGraph, -1);
    EXPECT_EQ(RaZod::CountGraphHandles(), handles);
    // The filter entry is kept even though the copy failed, so a later reload can apply it again.
    EXPECT_EQ(rec.filters.size(), 1u);  // kept, so a reload can try again
    EXPECT_EQ(FirstDifference(shared, plain), "") << "the shared image is never filtered";

    // A private load of a missing file.
    SoftModeFlag = 1;
    PictureRecord file = FilterPicture();
    const int fileGraph = file.graph;
    const int loaded = RaZod::CountGraphHandles();
    file.fileName = "Picture/missing.png";
    ApplyPictureFilter(file, {3, 0, 0, 0, 0});
    EXPECT_EQ(file.graph, fileGraph);
    EXPECT_EQ(file.filteredGraph, -1);
    // The failed load leaves the handle count, the graph and filteredGraph unchanged, so no
    // partial copy is left behind.
    EXPECT_EQ(RaZod::CountGraphHandles(), loaded);
    RaZod::ReleaseGraphHandle(plain);
}

TEST_F(PictureValuesTest, ClippedAndCaptureCopies) {
    PictureRecord rec = CapturePicture();
    rec.clipEnabled = 1;
    ApplyPictureFilter(rec, {3, 0, 0, 0, 0});
    // A clipped picture is not divided: its single cell is the whole 64 x 32 copy, so a pixel at
    // (40, 20) matches the copy itself.
    ASSERT_EQ(rec.cellGraphs.size(), 1u) << "a clipped picture is one cell of the whole copy";
    EXPECT_EQ(GraphSize(rec.cellGraphs[0]), std::make_pair(64, 32));
    EXPECT_EQ(GraphRgb(rec.cellGraphs[0], 40, 20), GraphRgb(rec.graph, 40, 20));
    RemovePictureFilters(rec);

    // A capture keeps its shared cells as the unfiltered ones (none released), and the copy has no alpha
    // channel.
    PictureRecord capture = CapturePicture();
    const std::vector<int> sharedCells = capture.cellGraphs;
    ApplyPictureFilter(capture, {3, 0, 0, 0, 0});
    ASSERT_NE(capture.filteredGraph, -1);
    RaZod::GraphRecord* copy = RaZod::GetGraphRecord(capture.filteredGraph);
    ASSERT_TRUE(copy != nullptr && copy->Image != nullptr);
    // The filter copy of a capture is made without an alpha channel.
    EXPECT_EQ(copy->Image->Format.Alpha, 0);
    EXPECT_EQ(capture.unfilteredCells, sharedCells);
    for (int cell : sharedCells) EXPECT_TRUE(GraphLive(cell));
    EXPECT_EQ(capture.cellGraphs.size(), 4u);
    RemovePictureFilters(capture);
    // Neither applying nor removing the filter releases the shared capture cells.
    for (int cell : sharedCells) EXPECT_TRUE(GraphLive(cell));
}

TEST_F(PictureValuesTest, SoftwareRenderingLoadsAPrivateCopyOfTheFile) {
    SoftModeFlag = 1;
    PictureRecord rec = FilterPicture();
    const int shared = rec.graph;
    const std::vector<int> sharedCells = rec.cellGraphs;
    const int handles = RaZod::CountGraphHandles();
    ApplyPictureFilter(rec, {3, 0, 0, 0, 0});
    // In software mode the copy is a fresh load of the file, five handles with its four cells, and
    // the filter is applied to that load.
    EXPECT_EQ(RaZod::CountGraphHandles(), handles + 5) << "the file loaded again, with its cells";
    EXPECT_NE(rec.graph, shared);
    EXPECT_EQ(rec.filteredGraph, rec.graph);
    EXPECT_EQ(rec.unfilteredGraph, shared);
    EXPECT_EQ(rec.unfilteredCells, sharedCells);
    const int reference = RaZod::LoadGraphFromFileSimple("Data/Picture/a.png", 0);
    // The reference is the same file loaded and filtered directly with the library filter for
    // entry kind 3.
    RaZod::ApplyGraphFilter(reference, 6, 0, 0, 0, 0, 0);
    EXPECT_EQ(FirstDifference(rec.graph, reference), "");
    RaZod::ReleaseGraphHandle(reference);
    RemovePictureFilters(rec);
    EXPECT_EQ(rec.graph, shared);
    EXPECT_EQ(rec.cellGraphs, sharedCells);
    EXPECT_EQ(RaZod::CountGraphHandles(), handles);
}

TEST_F(PictureValuesTest, AFullReloadAppliesFiltersAgain) {
    PictureTable& table = LivePictureTable();
    PictureRecord rec = FilterPicture();
    // Effect 21 with 270 records the entry that matches the library call 5, 0, -90 checked after
    // the reload.
    ApplyPictureEffect(rec, 21, 270, 0, 0, 0);
    rec.movieTime = 40;
    table.records.push_back(rec);
    table.RebuildIndex();
    const int oldCopy = rec.filteredGraph;
    const std::vector<int> oldCopyCells = rec.cellGraphs;
    // The mask screen, lost as in a graphics reset, comes back from its log.
    MaskLayer& mask = LiveMaskLayer();
    mask.FillMask(1);
    RaZod::ReleaseMaskScreen();
    mask.MaskScreenCreated = 0;

    const int handles = RaZod::CountGraphHandles();
    // A full reload (1) reloads the cache entry, releases the old copy and cells, makes a new copy
    // with the same filter, and marks the movie position for restoring.
    ReloadPictureImages(1);
    const PictureRecord& after = table.records[0];
    EXPECT_NE(after.filteredGraph, -1);
    // The old copy and its cells are released, not left behind.
    EXPECT_FALSE(GraphLive(oldCopy));
    for (int g : oldCopyCells) EXPECT_FALSE(GraphLive(g));
    // The count is the same as before the reload because the old copy, old cells and old cache
    // graphs are released as their replacements are made.
    EXPECT_EQ(RaZod::CountGraphHandles(), handles);
    EXPECT_EQ(after.graph, after.filteredGraph);
    const int reference = RaZod::LoadGraphFromFileSimple("Data/Picture/a.png", 0);
    RaZod::ApplyGraphFilter(reference, 5, 0, -90, 0, 0, 0);
    EXPECT_EQ(FirstDifference(after.graph, reference), "");
    RaZod::ReleaseGraphHandle(reference);
    EXPECT_EQ(after.movieRestorePending, 1);
    EXPECT_EQ(mask.MaskScreenCreated, 1);
    EXPECT_EQ(mask.MaskOperations.size(), 1u);
    // The cache entry was loaded anew and divided 2 x 2.
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(PictureImageCache[0].cellGraphs.size(), 4u);
    // The new copy's unfiltered graph is the reloaded cache graph, not the one released.
    EXPECT_EQ(after.unfilteredGraph, PictureImageCache[0].graph);

    // After a device restore the graphs are refilled in place from their files.
    const int cached = PictureImageCache[0].graph;
    ImageFileBuilders::PngSpec spec;
    spec.width = 64;
    spec.height = 32;
    spec.rows.assign(32, Bytes(64 * 3, 200));
    WriteFile("Data/Picture/a.png", ImageFileBuilders::Png(spec));
    // A reload with 0 keeps each cache handle and refills its pixels from the file: a file of all
    // 200s reads back as 0xC8C8C8, and no handles are added.
    ReloadPictureImages(0);
    EXPECT_EQ(PictureImageCache[0].graph, cached);
    EXPECT_EQ(GraphRgb(cached, 10, 10), 0xC8C8C8u);
    EXPECT_EQ(RaZod::CountGraphHandles(), handles);
    // The mask fill and its log are cleared by hand, since TearDown does not reset the mask layer.
    mask.FillMask(0);
    mask.MaskOperations.clear();
    mask.MaskOperationNames.clear();
}

TEST_F(PictureValuesTest, AReloadSkipsCapturesAndRedividesARefusedEntry) {
    PictureImageEntry capture;
    capture.name = "<SCREENSHOT>";
    capture.graph = RaZod::CreateDrawableGraph(16, 16, 0);
    PictureImageEntry refused;
    refused.name = "Picture/b.png";
    // 200 columns cannot divide a 64-pixel-wide image, so this entry holds no cells before the
    // reload.
    refused.requestedDivX = 200;
    refused.requestedDivY = 1;
    WritePng("Data/Picture/b.png", 64, 48);
    refused.graph = RaZod::LoadGraphFromFileSimple("Data/Picture/b.png", 0);
    PictureImageCache.push_back(capture);
    PictureImageCache.push_back(refused);
    // The full reload leaves the capture entry's graph as it is, while it releases the refused
    // entry's graph and reloads it as one 64 x 48 cell.
    ReloadPictureImages(1);
    EXPECT_EQ(PictureImageCache[0].graph, capture.graph);
    EXPECT_TRUE(GraphLive(capture.graph));
    EXPECT_FALSE(GraphLive(refused.graph));
    ASSERT_EQ(PictureImageCache[1].cellGraphs.size(), 1u);
    EXPECT_EQ(GraphSize(PictureImageCache[1].cellGraphs[0]), std::make_pair(64, 48));
    // The test made the capture graph itself, so it releases it and sets the entry to -1 so that
    // the cache clear in TearDown does not release it again.
    RaZod::ReleaseGraphHandle(capture.graph);
    PictureImageCache[0].graph = -1;
}

TEST_F(PictureValuesTest, AReloadRepointsCapturePictures) {
    ScreenState& screen = LiveScreenState();
    screen.ScreenCaptureGraph = RaZod::LoadGraphFromFileSimple("Data/Picture/a.png", 0);
    // The picture starts on graph 321, which is not the capture, so the reload must point it at
    // ScreenCaptureGraph.
    PictureRecord rec = ImagePicture(1, 0, 0, 32, 24, 1, 321);
    rec.captureKind = 2;
    rec.fileName = "<SCREENSHOT>";
    rec.divX = rec.divY = 1;
    LivePictureTable().records.push_back(rec);
    LivePictureTable().RebuildIndex();
    ReloadPictureImages(1);
    const PictureRecord& after = LivePictureTable().records[0];
    EXPECT_EQ(after.graph, screen.ScreenCaptureGraph);
    ASSERT_EQ(after.cellGraphs.size(), 1u);
    // The cell is cut from the capture at the picture's own 32 x 24 size, not the capture's 64 x
    // 32.
    EXPECT_EQ(GraphSize(after.cellGraphs[0]), std::make_pair(32, 24));
    EXPECT_EQ(GraphRgb(after.cellGraphs[0], 5, 6), 0x050607u);
    // The cut cell and the capture were made outside the cache, so the test releases both itself.
    RaZod::ReleaseGraphHandle(after.cellGraphs[0]);
    RaZod::ReleaseGraphHandle(screen.ScreenCaptureGraph);
}

}  // namespace
