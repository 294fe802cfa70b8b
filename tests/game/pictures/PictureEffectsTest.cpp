// Picture effect operations and their per-update step, on records alone and on real graphs and movies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/pictures/PictureEffects.h"
#include "game/shell/ShellGlobals.h"
#include "tests/game/pictures/PictureLibrary.h"
#include "tests/game/pictures/PictureTestGlobals.h"

using namespace Game;
using namespace PictureTests;

namespace {

// Every test resets the draw globals and the frame multiplier, sets the volume to 100, starts the
// picture library and removes any Data directory left from earlier. TearDown stops the library and
// resets the multiplier and the order-key flag.
class PictureEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDrawGlobals();
        FrameMultiplier = 1;
        GameVolumePercent = 100;
        ASSERT_TRUE(library.Start());
        // Data is deleted so that files from an earlier run, such as the movie clip, cannot be
        // picked up in place of the ones a test writes.
        std::filesystem::remove_all("Data");
        pictureOrderKeysInUse = false;
        picturesChanged = false;
    }
    void TearDown() override {
        library.Stop();
        FrameMultiplier = 1;
        pictureOrderKeysInUse = false;
    }
    PictureLibrary library;
};

TEST_F(PictureEffectsTest, AFlashOfOneFrameLastsOneUpdate) {
    PictureRecord rec = ImagePicture(1, 0, 0);
    ApplyPictureEffect(rec, 0, 200, -200, 0, 1);
    EXPECT_EQ(rec.flashColor, 200 * 65536 + 0 * 256 + 100);
    // With 1 frame the flash is gone after the first step, and the next step keeps flashLeft at 0
    // rather than going below it.
    EXPECT_EQ(rec.flashLeft, 1);
    StepPictureEffects(rec);
    EXPECT_EQ(rec.flashLeft, 0);
    StepPictureEffects(rec);
    EXPECT_EQ(rec.flashLeft, 0);
}

TEST_F(PictureEffectsTest, FramesAboveOneAreDividedByTheFrameMultiplier) {
    FrameMultiplier = 2;
    PictureRecord rec = ImagePicture(1, 0, 0);
    ApplyPictureEffect(rec, 1, 0, 0, 0, 60);
    // 60 frames at multiplier 2 become 30. A count of 1 is left alone, and 3 becomes 1 by integer
    // division.
    EXPECT_EQ(rec.toneFrames, 30);
    EXPECT_EQ(rec.toneLeft, 30);
    ApplyPictureEffect(rec, 0, 0, 0, 0, 1);
    EXPECT_EQ(rec.flashFrames, 1);
    ApplyPictureEffect(rec, 2, 5, 5, 0, 3);
    EXPECT_EQ(rec.shiftFrames, 1);
}

TEST_F(PictureEffectsTest, ANewToneChangeGoesOnFromTheShownTone) {
    PictureRecord rec = ImagePicture(1, 0, 0);
    ApplyPictureEffect(rec, 1, 200, 200, -200, 10);  // 100,100,100 -> 200,200,0
    EXPECT_EQ(rec.tone, 200 * 65536 + 200 * 256 + 0);
    EXPECT_EQ(rec.startTone, 0x646464);
    for (int i = 0; i < 5; ++i) StepPictureEffects(rec);
    ApplyPictureEffect(rec, 1, 0, 0, 0, 10);
    // After 5 of 10 steps from (100, 100, 100) toward (200, 200, 0), the shown tone is (150, 150,
    // 50). The new change starts from there.
    EXPECT_EQ(rec.startTone, 150 * 65536 + 150 * 256 + 50);
    EXPECT_EQ(rec.tone, 0x646464);
    EXPECT_EQ(rec.toneLeft, 10);

    // A shift re-bases the same way.
    ApplyPictureEffect(rec, 2, 100, -40, 0, 4);
    StepPictureEffects(rec);
    ApplyPictureEffect(rec, 2, 0, 0, 0, 4);
    // One of 4 steps from (0, 0) toward (100, -40) shows (25, -10), which becomes the new start.
    EXPECT_EQ(rec.startShiftX, 25);
    EXPECT_EQ(rec.startShiftY, -10);
}

TEST_F(PictureEffectsTest, APointZoomFromRestJumpsToItsPoint) {
    PictureRecord rec = ImagePicture(1, 0, 0);
    // Op 4 sets a point zoom about (50, 60) toward 200 over 10 frames. From rest the point is
    // taken at once, and the percent starts from 100.
    ApplyPictureEffect(rec, 4, 50, 60, 200, 10);
    EXPECT_EQ(rec.startPointZoomX, 50);
    EXPECT_EQ(rec.startPointZoomY, 60);
    EXPECT_EQ(rec.startPointZoom, 100);
    EXPECT_EQ(rec.pointZoom, 200);
    for (int i = 0; i < 5; ++i) StepPictureEffects(rec);
    // Mid-way the point stays where it is shown and the percent goes on from 150.
    ApplyPictureEffect(rec, 4, 0, 0, 100, 10);
    // Halfway from 100 to 200 the shown percent is 150. The point is kept because it is already
    // shown.
    EXPECT_EQ(rec.startPointZoom, 150);
    EXPECT_EQ(rec.startPointZoomX, 50);
    EXPECT_EQ(rec.startPointZoomY, 60);
    for (int i = 0; i < 10; ++i) StepPictureEffects(rec);
    // After the full 10 steps the start has reached the target of 100.
    EXPECT_EQ(rec.startPointZoom, 100);
}

TEST_F(PictureEffectsTest, CellAnimations) {
    struct Case {
        int operation, first, last;
        std::vector<int> cells;
    };
    const Case cases[] = {
        {8, 1, 4, {2, 3, 4, 4, 4}},           // once, stays at the last
        {9, 1, 4, {2, 3, 4, 1, 2}},           // loop
        {10, 1, 4, {2, 3, 4, 3, 2, 1, 2, 3}},  // back and forth
        {10, 4, 1, {3, 2, 1, 2, 3, 4, 3}},     // back and forth downward
        {10, 3, 3, {3, 3, 3, 3}},              // first = last
        {9, 3, 3, {3, 3, 3}},
    };
    for (const Case& c : cases) {
        PictureRecord rec = ImagePicture(1, 0, 0);
        // Each cell lasts 2 frames, so two steps are taken before each sample.
        ApplyPictureEffect(rec, c.operation, c.first, c.last, 0, 2);
        std::vector<int> shown;
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            StepPictureEffects(rec);
            StepPictureEffects(rec);
            shown.push_back(rec.animCell);
        }
        EXPECT_EQ(shown, c.cells) << c.operation << " " << c.first << ".." << c.last;
        if (c.operation == 8) {
            EXPECT_EQ(rec.animFrames, 0);
            // When the one-shot animation ends, the animation stops and the last cell becomes the
            // picture's pattern.
            EXPECT_EQ(rec.pattern, 4);
        } else {
            EXPECT_GT(rec.animFrames, 0);
        }
    }
}

TEST_F(PictureEffectsTest, ShakeSwingsEndUnlessThereAreAHundredThousand) {
    PictureRecord rec = ImagePicture(1, 0, 0);
    // Op 3 with 4, 2 and 3 over 2 frames starts with half-period 2, a counter of 4 and 3 swings.
    ApplyPictureEffect(rec, 3, 4, 2, 3, 2);
    EXPECT_EQ(rec.shakeHalfPeriod, 2);
    EXPECT_EQ(rec.shakeCounter, 4);
    std::vector<int> swings;
    for (int i = 0; i < 14; ++i) {
        StepPictureEffects(rec);
        swings.push_back(rec.shakeSwings);
    }
    // The swings drop first after the third step, then after every fourth, and stay at 0.
    EXPECT_EQ(swings, (std::vector<int>{3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0}));

    ApplyPictureEffect(rec, 3, 4, 2, 100000, 1);
    swings.clear();
    for (int i = 0; i < 8; ++i) {
        StepPictureEffects(rec);
        swings.push_back(rec.shakeSwings);
    }
    // From 100000 the count only moves between 100000 and 100001 and never runs down.
    EXPECT_EQ(swings, (std::vector<int>{100000, 100001, 100001, 100000, 100000, 100001, 100001, 100000}));
}

TEST_F(PictureEffectsTest, FiltersOnAStringAShapeOrAMovieChangeNothing) {
    PictureRecord text = ImagePicture(1, 0, 0);
    text.isString = 1;
    PictureRecord shape = GeneratedPicture(0, 0, 0, 40, 40);
    PictureRecord movie = ImagePicture(3, 0, 0);
    movie.isMovie = 1;
    const int handles = RaZod::CountGraphHandles();
    for (PictureRecord* rec : {&text, &shape, &movie}) {
        for (int op : {21, 22, 23, 24, 26}) {
            // The whole record is copied before each op, so the graph can be compared afterwards.
            const PictureRecord before = *rec;
            ApplyPictureEffect(*rec, op, 10, 20, 30, 0);
            EXPECT_TRUE(rec->filters.empty());
            EXPECT_EQ(rec->filteredGraph, -1);
            EXPECT_EQ(rec->graph, before.graph);
            EXPECT_EQ(RaZod::CountGraphHandles(), handles) << op << ": no copy made";
        }
    }
}

TEST_F(PictureEffectsTest, RemovingFiltersWithoutAnyChangesNothing) {
    PictureRecord rec = ImagePicture(1, 0, 0, 32, 32, 2);
    const int handles = RaZod::CountGraphHandles();
    ApplyPictureEffect(rec, 27, 0, 0, 0, 0);
    EXPECT_EQ(RaZod::CountGraphHandles(), handles);
    // Removing filters that are not there keeps the cell handles ImagePicture gave.
    EXPECT_EQ(rec.cellGraphs, (std::vector<int>{500, 501}));
}

TEST_F(PictureEffectsTest, OrderKeys) {
    PictureRecord rec = ImagePicture(1, 0, 0);
    // Key 0 marks the pictures changed but does not turn keys on.
    ApplyPictureEffect(rec, 28, 0, 0, 0, 0);
    EXPECT_EQ(rec.drawOrderKey, 0);
    EXPECT_FALSE(pictureOrderKeysInUse);
    EXPECT_TRUE(picturesChanged);
    ApplyPictureEffect(rec, 28, -7, 0, 0, 0);
    EXPECT_EQ(rec.drawOrderKey, -7);
    EXPECT_TRUE(pictureOrderKeysInUse);
    ApplyPictureEffect(rec, 28, 0, 0, 0, 0);
    // Setting the key back to 0 does not turn the flag off again.
    EXPECT_TRUE(pictureOrderKeysInUse);  // the next rebuild of the draw order clears it
}

TEST_F(PictureEffectsTest, ResetPutsEveryEffectBack) {
    PictureRecord rec = ImagePicture(1, 0, 0);
    const PictureRecord fresh = rec;
    // Ops 0 to 17, all with the same arguments and 20 frames, start every effect at once, and
    // three steps set the activity flags.
    for (int op = 0; op <= 17; ++op) ApplyPictureEffect(rec, op, 30, 40, 50, 20);
    for (int i = 0; i < 3; ++i) StepPictureEffects(rec);
    EXPECT_TRUE(rec.scaleActive && rec.offsetActive && rec.orbitActive);
    ApplyPictureEffect(rec, 25, 0, 0, 0, 0);
    EXPECT_EQ(rec.tone, 0x646464);
    EXPECT_EQ(rec.startTone, 0x646464);
    EXPECT_EQ(rec.pointZoom, 100);
    EXPECT_EQ(rec.startZoomFactorY, 100);
    EXPECT_EQ(rec.animFrames, 0);
    EXPECT_EQ(rec.shakeSwings, 0);
    EXPECT_EQ(rec.cyclePeriod, 0);
    EXPECT_EQ(rec.opacityShift, 0);
    EXPECT_EQ(rec.scaleActive + rec.offsetActive + rec.orbitActive, 0);
    // Every effect field is back (they lie between the drawn corners and the shown-by location).
    const auto* a = reinterpret_cast<const int*>(&rec.flashColor);
    const auto* b = reinterpret_cast<const int*>(&fresh.flashColor);
    const int count = static_cast<int>(&rec.opacityShiftLeft - &rec.flashColor) + 1;
    for (int i = 0; i < count; ++i) EXPECT_EQ(a[i], b[i]) << "field " << i;
    // The step with nothing running clears the activity flags.
    StepPictureEffects(rec);
    EXPECT_EQ(rec.scaleActive + rec.offsetActive + rec.orbitActive, 0);
}

TEST_F(PictureEffectsTest, MovieOperations) {
    // WriteClip writes a 40-frame clip into Data, which SetUp emptied.
    WriteClip("Data/m.ogv", 40, true);
    PictureRecord rec = ImagePicture(1, 0, 0);
    rec.graph = RaZod::LoadGraphFromFileSimple("Data/m.ogv", 0);
    // A second handle on the same clip is the reference for the volume check below.
    const int reference = RaZod::LoadGraphFromFileSimple("Data/m.ogv", 0);
    ASSERT_NE(rec.graph, -1);
    ApplyPictureEffect(rec, 18, 150, 0, 0, 0);
    EXPECT_EQ(rec.moviePlaying, 1);
    EXPECT_EQ(rec.movieSpeed, 150);
    EXPECT_EQ(RaZod::GetGraphMoviePlayState(rec.graph), 1);
    ASSERT_NE(MovieOf(rec.graph), nullptr);
    // A speed of 150 percent becomes a play speed of 1.5.
    EXPECT_DOUBLE_EQ(MovieOf(rec.graph)->PlaySpeed, 1.5);
    ApplyPictureEffect(rec, 18, 0, 0, 0, 0);
    EXPECT_EQ(rec.moviePlaying, 0);
    EXPECT_EQ(RaZod::GetGraphMoviePlayState(rec.graph), 0);
    ApplyPictureEffect(rec, 19, 2500, 0, 0, 0);
    EXPECT_EQ(rec.movieTime, 2500);
    // The seek sets both the record's time and the movie position to 2500.
    EXPECT_EQ(RaZod::GetGraphMoviePosition(rec.graph), 2500);
    GameVolumePercent = 100;
    ApplyPictureEffect(rec, 20, 50, 0, 0, 0);
    EXPECT_EQ(rec.movieVolume, 50);
    RaZod::SetGraphMovieVolume(reference, 8750);
    // At game volume 100, volume 50 must sound the same as the reference set directly to 8750, and
    // differ from it at 10000.
    EXPECT_EQ(MovieSoundVolume(rec.graph), MovieSoundVolume(reference));
    RaZod::SetGraphMovieVolume(reference, 10000);
    EXPECT_NE(MovieSoundVolume(rec.graph), MovieSoundVolume(reference));
    RaZod::ReleaseGraphHandle(reference);
    RaZod::ReleaseGraphHandle(rec.graph);
}

TEST_F(PictureEffectsTest, OffsetsZoomFactorsAndOrbitsSettle) {
    PictureRecord rec = ImagePicture(1, 0, 0);
    ApplyPictureEffect(rec, 12, 200, 50, 0, 2);
    ApplyPictureEffect(rec, 13, 900, 0, 0, 2);
    ApplyPictureEffect(rec, 11, 10, 20, 0, 2);
    StepPictureEffects(rec);
    StepPictureEffects(rec);
    // After 2 of 2 steps the starts equal the targets: zoom factors 200 and 50, angle shift 900,
    // and orbit (10, 20).
    EXPECT_EQ(rec.startZoomFactorX, 200);
    EXPECT_EQ(rec.startZoomFactorY, 50);
    EXPECT_EQ(rec.startAngleShift, 900);
    EXPECT_EQ(rec.startOrbitX, 10);
    EXPECT_EQ(rec.startOrbitY, 20);
    StepPictureEffects(rec);
    // The flags stay 1 after the values have settled, because those effects are still set to
    // non-default targets.
    EXPECT_EQ(rec.scaleActive, 1);
    EXPECT_EQ(rec.offsetActive, 1);
    EXPECT_EQ(rec.orbitActive, 1);
}

}  // namespace
