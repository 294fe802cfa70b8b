// Picture value queries, image filters and image reloads through the recording front end.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "game/pictures/PictureEffects.h"
#include "game/pictures/PictureFrontEnd.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureValues.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/ScreenState.h"
#include "tests/game/pictures/FakeFrontEnd.h"
#include "tests/game/pictures/PictureTestGlobals.h"

using namespace Game;
using namespace PictureTests;

namespace {

using Calls = std::vector<std::string>;

class PictureValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDrawGlobals();
        FrameMultiplier = 1;
        GameFolder = "Data/";
        fake.Install();
        fake.InstallFilters();
        ClearPictureImageCache();
        LivePictureTable() = PictureTable();
        fake.calls.clear();
    }
    void TearDown() override {
        ClearPictureImageCache();
        LivePictureTable() = PictureTable();
        ResetPictureFrontEnd();
        SoftModeFlag = 0;
        LiveInputState().mouseX = LiveInputState().mouseY = 0;
        LiveScreenState().ScreenCaptureGraph = -1;
        LiveScreenState().MapCaptureGraph = -1;
    }
    Calls CallsOf(const std::string& prefix) const { return fake.CallsOf(prefix); }
    FakeFrontEnd fake;
};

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
    PictureRecord rec = ImagePicture(1, 40.9, -12.5, 64, 32);
    rec.zoomX = rec.startZoomX = 100.0;
    rec.zoomY = rec.startZoomY = 250.0;
    EXPECT_EQ(GetPictureValue(rec, 7), 250);
    rec.zoomX = rec.startZoomX = 120.0;
    EXPECT_EQ(GetPictureValue(rec, 7), 120);
    EXPECT_EQ(GetPictureValue(rec, 11), 120);
    EXPECT_EQ(GetPictureValue(rec, 12), 250);
    EXPECT_EQ(GetPictureValue(rec, 0), 40);
    EXPECT_EQ(GetPictureValue(rec, 1), -12);
    rec.zoomX = 200.0;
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
    EXPECT_EQ(GetPictureValue(rec, 5), 155);
    EXPECT_EQ(GetPictureValue(rec, 6), 450);
    EXPECT_EQ(GetPictureValue(rec, 0), 50);
    rec.drawOrderKey = 9;
    EXPECT_EQ(GetPictureValue(rec, 23), 9);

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
        rec.text.revealSpeed = 0.5;
        rec.text.shownCount = 0.0;
        EXPECT_EQ(GetPictureValue(rec, 10), 0);
        int frame = 0;
        for (; frame < 400 && GetPictureValue(rec, 10) == 0; ++frame) rec.Update();
        // The second character shows after 120 frames, the third (the last) after 180.
        EXPECT_GE(frame, 175);
        EXPECT_LE(frame, 181);
        EXPECT_EQ(static_cast<int>(rec.text.shownCount + 0.05), 3);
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
    LiveMapState().cameraX = 4 * 8;
    EXPECT_EQ(GetPictureValue(rec, 13), 2);
    EXPECT_EQ(GetPictureValue(rec, 0), 7);
    LiveMapState().cameraX = 0;
}

TEST_F(PictureValuesTest, MouseOverATurnedPicture) {
    // A 100 x 20 picture centred at (200, 200) (anchor 5), turned 90 degrees.
    PictureRecord rec = ImagePicture(1, 200, 200, 100, 20);
    rec.anchor = rec.startAnchor = 5;
    rec.angle = rec.startAngle = 900;
    struct Case {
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
        ResetDrawGlobals(c.version);
        LiveInputState().mouseX = c.mx;
        LiveInputState().mouseY = c.my;
        const int got = GetPictureValue(rec, 8);
        if (c.inside >= 0) {
            EXPECT_EQ(got, c.inside) << c.version << " " << c.mx << "," << c.my;
        }
        // Before 230 the box is what the drawing measured.
        if (c.version == 229) {
            const bool inBox = c.mx >= std::min(rec.boxLeft, rec.boxRight) && c.mx <= std::max(rec.boxLeft, rec.boxRight) &&
                               c.my >= std::min(rec.boxTop, rec.boxBottom) && c.my <= std::max(rec.boxTop, rec.boxBottom);
            EXPECT_EQ(got, inBox ? 1 : 0);
        }
    }
    rec.erased = 1;
    EXPECT_EQ(GetPictureValue(rec, 8), 0);
}

TEST_F(PictureValuesTest, MouseOverFourCornersAndOnACorner) {
    PictureRecord rec = ImagePicture(1, 0, 0);
    rec.isFourCorner = 1;
    rec.cornerX = rec.startCornerX = {100, 200, 100, 200};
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
    PictureRecord rec = ImagePicture(1, 0, 0);
    rec.graph = 70;
    fake.movieFrames[70] = 10;
    fake.movieFrameTime[70] = 1000000;  // 10,000 ms
    const struct {
        int playing, position, expected;
    } cases[] = {{0, 9980, 10000}, {0, 9970, 9970}, {1, 9980, 9980}, {0, 10500, 10000}, {-1, 9990, 9990}};
    for (const auto& c : cases) {
        rec.moviePlaying = c.playing;
        fake.moviePosition[70] = c.position;
        EXPECT_EQ(GetPictureValue(rec, 21), c.expected) << c.playing << " " << c.position;
    }
    EXPECT_EQ(GetPictureValue(rec, 22), 10000);

    // Two hours at 30 frames a second: 216,000 frames of 33,333 microseconds.
    fake.movieFrames[70] = 216000;
    fake.movieFrameTime[70] = 33333;
    EXPECT_EQ(GetPictureValue(rec, 22), 7199928);
    rec.moviePlaying = 0;
    fake.moviePosition[70] = 7199910;
    EXPECT_EQ(GetPictureValue(rec, 21), 7199928);
    // Beyond the int range the length stays at its limit; a frame time below 1 counts as 1.
    fake.movieFrameTime[70] = 0xFFFFFFFFLL;
    fake.movieFrames[70] = INT_MAX;
    EXPECT_EQ(GetPictureValue(rec, 22), INT_MAX);
    fake.movieFrameTime[70] = -5;
    fake.movieFrames[70] = 3000;
    EXPECT_EQ(GetPictureValue(rec, 22), 3);
}

PictureRecord FilterPicture() {
    PictureRecord rec = ImagePicture(1, 0, 0, 32, 16, 4, 500);
    rec.divX = 2;
    rec.divY = 2;
    rec.sourceWidth = 64;
    rec.sourceHeight = 32;
    rec.fileName = "Picture/a.png";
    return rec;
}

TEST_F(PictureValuesTest, TheFilterTable) {
    const struct {
        std::vector<int> entry;
        std::string call;
    } cases[] = {
        {{2, 0, 0, 0, 0}, "GraphFilter 100 1 8 0"},
        {{2, 7, 0, 0, 0}, "GraphFilter 100 1 8 560"},
        {{2, 8, 0, 0, 0}, "GraphFilter 100 1 16 720"},
        {{2, 12, 0, 0, 0}, "GraphFilter 100 1 32 1560"},
        {{2, 20, 0, 0, 0}, "GraphFilter 100 1 32 3360"},
        {{2, -3, 0, 0, 0}, "GraphFilter 100 1 8 0"},
        {{0, 270, 10, -20, 0}, "GraphFilter 100 5 0 -90 10 -20"},
        {{0, -90, 0, 0, 0}, "GraphFilter 100 5 0 -90 0 0"},
        {{0, -270, 0, 0, 0}, "GraphFilter 100 5 0 -270 0 0"},
        {{1, 400, 5, 6, 0}, "GraphFilter 100 5 1 400 5 6"},
        {{3, 0, 0, 0, 0}, "GraphFilter 100 6"},
        {{5, -5, 300, 20, 240}, "GraphFilter 100 7 0 255 100 20 240"},
        {{4, 1, 2, 3, 4}, ""},
        {{9, 1, 2, 3, 4}, ""},
    };
    for (const auto& c : cases) {
        fake.Install();
        fake.InstallFilters();
        fake.graphs[500] = {64, 32};
        fake.nextGraph = 100;
        fake.calls.clear();
        PictureRecord rec = FilterPicture();
        ApplyPictureFilter(rec, c.entry);
        const Calls filters = CallsOf("GraphFilter");
        EXPECT_EQ(filters, c.call.empty() ? Calls{} : Calls{c.call}) << c.entry[0] << " " << c.entry[1];
        EXPECT_EQ(rec.filteredGraph, 100);  // the copy is made for every kind
    }
}

TEST_F(PictureValuesTest, TheCopyIsMadeOnceAndRemovedAgain) {
    fake.graphs[500] = {64, 32};
    fake.nextGraph = 100;
    PictureRecord rec = FilterPicture();
    fake.drawTarget = -2;
    // The image is drawn into the copy plainly, whatever the draw state was.
    RaZod::SetDrawingBlendMode(3, 40);
    RaZod::SetDrawColorModulation(10, 20, 30);
    ApplyPictureEffect(rec, 23, 12, 0, 0, 0);
    EXPECT_EQ(RaZod::DrawSettings.BlendMode, 0);
    EXPECT_EQ(RaZod::DrawSettings.BlendParam, 255);
    EXPECT_EQ(RaZod::DrawSettings.Bright & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(fake.calls, (Calls{"Drawable 64 32 1 100", "Target 100", "DrawAt 0 0 500 1", "Target -2", "Region 0 0 32 16 of 100", "Region 32 0 32 16 of 100",
                                 "Region 0 16 32 16 of 100", "Region 32 16 32 16 of 100",
                                 "GraphFilter 100 1 32 1560"}));
    EXPECT_EQ(rec.graph, 100);
    EXPECT_EQ(rec.cellGraphs, (std::vector<int>{101, 102, 103, 104}));
    EXPECT_EQ(rec.unfilteredGraph, 500);
    EXPECT_EQ(rec.unfilteredCells, (std::vector<int>{500, 501, 502, 503}));
    EXPECT_EQ(rec.filters, (std::vector<std::vector<int>>{{2, 12, 0, 0, 0}}));

    fake.calls.clear();
    ApplyPictureEffect(rec, 24, 0, 0, 0, 0);  // a second filter acts on the same copy
    EXPECT_EQ(fake.calls, (Calls{"GraphFilter 100 6"}));
    EXPECT_EQ(rec.filters.size(), 2u);

    fake.calls.clear();
    ApplyPictureEffect(rec, 27, 0, 0, 0, 0);
    EXPECT_EQ(fake.calls, (Calls{"Release 101", "Release 102", "Release 103", "Release 104", "Release 100"}));
    EXPECT_EQ(rec.graph, 500);
    EXPECT_EQ(rec.cellGraphs, (std::vector<int>{500, 501, 502, 503}));
    EXPECT_EQ(rec.filteredGraph, -1);
    EXPECT_EQ(rec.unfilteredGraph, -1);
    EXPECT_TRUE(rec.filters.empty());
}

TEST_F(PictureValuesTest, WithoutACopyThePictureStaysAsItWas) {
    fake.graphs[500] = {64, 32};
    fake.failGraphs = true;
    PictureRecord rec = FilterPicture();
    ApplyPictureEffect(rec, 24, 0, 0, 0, 0);
    EXPECT_EQ(rec.graph, 500);
    EXPECT_EQ(rec.cellGraphs, (std::vector<int>{500, 501, 502, 503}));
    EXPECT_EQ(rec.filteredGraph, -1);
    EXPECT_TRUE(CallsOf("GraphFilter").empty());
    EXPECT_TRUE(CallsOf("Region").empty());
    EXPECT_EQ(rec.filters.size(), 1u);  // kept, so a reload can try again
    SoftModeFlag = 1;  // a private load of a missing file
    fake.calls.clear();
    ApplyPictureFilter(rec, {3, 0, 0, 0, 0});
    EXPECT_EQ(rec.graph, 500);
    EXPECT_EQ(rec.filteredGraph, -1);
    EXPECT_TRUE(CallsOf("GraphFilter").empty());
}

TEST_F(PictureValuesTest, ClippedAndCaptureCopies) {
    fake.graphs[500] = {64, 32};
    fake.nextGraph = 100;
    PictureRecord rec = FilterPicture();
    rec.clipEnabled = 1;
    ApplyPictureFilter(rec, {3, 0, 0, 0, 0});
    EXPECT_EQ(CallsOf("Region"), (Calls{"Region 0 0 64 32 of 100"}));

    // In software rendering a capture keeps its shared cells as the unfiltered ones (no release), and the copy
    // has no alpha channel.
    SoftModeFlag = 1;
    fake.calls.clear();
    PictureRecord capture = FilterPicture();
    capture.captureKind = 2;
    capture.fileName = "<SCREENSHOT>";
    ApplyPictureFilter(capture, {3, 0, 0, 0, 0});
    EXPECT_TRUE(CallsOf("Release").empty());
    EXPECT_EQ(CallsOf("Drawable"), (Calls{"Drawable 64 32 0 102"}));
    EXPECT_EQ(capture.unfilteredCells, (std::vector<int>{500, 501, 502, 503}));
    EXPECT_EQ(capture.cellGraphs.size(), 4u);
}

TEST_F(PictureValuesTest, SoftwareRenderingLoadsAPrivateCopyOfTheFile) {
    SoftModeFlag = 1;
    fake.files["Data/Picture/a.png"] = Bytes{1, 2, 3};
    PictureRecord rec;
    rec.number = 1;
    ASSERT_TRUE(LoadPictureImage(rec, 2, 2, "Picture/a.png"));
    const int shared = rec.graph;
    const std::vector<int> sharedCells = rec.cellGraphs;
    rec.divX = rec.divY = 2;
    rec.fileName = "Picture/a.png";
    fake.calls.clear();
    ApplyPictureFilter(rec, {3, 0, 0, 0, 0});
    EXPECT_TRUE(CallsOf("Drawable").empty());
    EXPECT_EQ(CallsOf("File").size(), 1u);
    EXPECT_NE(rec.graph, shared);
    EXPECT_EQ(rec.filteredGraph, rec.graph);
    EXPECT_EQ(rec.unfilteredGraph, shared);
    EXPECT_EQ(rec.unfilteredCells, sharedCells);
    EXPECT_EQ(CallsOf("GraphFilter"), (Calls{"GraphFilter " + std::to_string(rec.graph) + " 6"}));
    RemovePictureFilters(rec);
    EXPECT_EQ(rec.graph, shared);
    EXPECT_EQ(rec.cellGraphs, sharedCells);
}

TEST_F(PictureValuesTest, AFullReloadAppliesFiltersAgain) {
    fake.files["Data/Picture/a.png"] = Bytes{1, 2, 3};
    PictureTable& table = LivePictureTable();
    PictureRecord rec;
    rec.number = 1;
    ASSERT_TRUE(LoadPictureImage(rec, 2, 2, "Picture/a.png"));
    rec.divX = rec.divY = 2;
    rec.fileName = "Picture/a.png";
    rec.notLoaded = 0;
    ApplyPictureEffect(rec, 21, 270, 0, 0, 0);
    rec.movieTime = 40;
    table.records.push_back(rec);
    table.RebuildIndex();
    const int oldCopy = rec.filteredGraph;
    const std::vector<int> oldCopyCells = rec.cellGraphs;

    fake.calls.clear();
    ReloadPictureImages(1);
    const PictureRecord& after = table.records[0];
    EXPECT_NE(after.filteredGraph, -1);
    EXPECT_NE(after.filteredGraph, oldCopy);
    // The old copy and its cells are released, not left behind.
    const Calls released = CallsOf("Release");
    const auto wasReleased = [&released](int g) {
        return std::find(released.begin(), released.end(), "Release " + std::to_string(g)) != released.end();
    };
    for (int g : oldCopyCells) EXPECT_TRUE(wasReleased(g)) << g;
    EXPECT_TRUE(wasReleased(oldCopy));
    EXPECT_EQ(after.graph, after.filteredGraph);
    EXPECT_EQ(CallsOf("GraphFilter"), (Calls{"GraphFilter " + std::to_string(after.graph) + " 5 0 -90 0 0"}));
    EXPECT_EQ(after.movieRestorePending, 1);
    EXPECT_EQ(fake.calls.back(), "RebuildMask");
    // The cache entry was loaded anew and divided 2 x 2.
    ASSERT_EQ(PictureImageCache.size(), 1u);
    EXPECT_EQ(PictureImageCache[0].cellGraphs.size(), 4u);
    EXPECT_EQ(after.unfilteredGraph, PictureImageCache[0].graph);

    // After a device restore the graphs are refilled in place.
    fake.calls.clear();
    ReloadPictureImages(0);
    EXPECT_EQ(CallsOf("Refill"), (Calls{"Refill Data/Picture/a.png " + std::to_string(PictureImageCache[0].graph) + " 0"}));
    EXPECT_TRUE(CallsOf("Release").empty());
}

TEST_F(PictureValuesTest, AReloadSkipsCapturesAndRedividesARefusedEntry) {
    PictureImageEntry capture;
    capture.name = "<SCREENSHOT>";
    capture.graph = 900;
    PictureImageEntry refused;
    refused.name = "Picture/b.png";
    refused.requestedDivX = 200;
    refused.requestedDivY = 1;
    fake.files["Data/Picture/b.png"] = Bytes{1};
    refused.graph = fake.NewGraph({64, 48});
    PictureImageCache.push_back(capture);
    PictureImageCache.push_back(refused);
    fake.calls.clear();
    ReloadPictureImages(1);
    EXPECT_EQ(PictureImageCache[0].graph, 900);
    EXPECT_EQ(CallsOf("Release"), (Calls{"Release " + std::to_string(refused.graph)}));
    ASSERT_EQ(PictureImageCache[1].cellGraphs.size(), 1u);
    EXPECT_EQ(CallsOf("Region"), (Calls{"Region 0 0 64 48 of " + std::to_string(PictureImageCache[1].graph)}));
    PictureImageCache[0].graph = -1;
}

TEST_F(PictureValuesTest, AReloadRepointsCapturePictures) {
    ScreenState& screen = LiveScreenState();
    screen.ScreenCaptureGraph = 321;
    PictureRecord rec = ImagePicture(1, 0, 0, 32, 24, 1, 321);
    rec.captureKind = 2;
    rec.fileName = "<SCREENSHOT>";
    LivePictureTable().records.push_back(rec);
    LivePictureTable().RebuildIndex();
    fake.graphs[321] = {64, 48};
    ReloadPictureImages(1);
    const PictureRecord& after = LivePictureTable().records[0];
    EXPECT_EQ(after.graph, 321);
    EXPECT_EQ(CallsOf("Region"), (Calls{"Region 0 0 32 24 of 321"}));
    EXPECT_EQ(after.cellGraphs.size(), 1u);
}

}  // namespace
