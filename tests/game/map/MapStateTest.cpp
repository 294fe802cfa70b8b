// Tests of the map state: reset, tile queries and passage, camera, screen scroll, shake, view zoom and the save
// block of every version, cut or damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/data/Database.h"
#include "game/map/MapState.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/MapShellFlags.h"
#include "tests/game/map/MapSaveBytes.h"
#include "tools/gamedata/EventDataWriter.h"
#include "tools/gamedata/GameDataWriter.h"

namespace Game {
namespace {

using MapTest::Bytes;
using MapTest::CharacterRecord;

// Every test gets a fresh fixture, so guard_ pins chip size 32, a 640 x 480 screen, scale 1 and
// frame multiplier 1 for the test body. When the test ends it restores those globals and
// ByteSettings and empties the save stream, so one test's stream state does not reach the next.
class MapStateTest : public ::testing::Test {
protected:
    // A w x h map with every cell empty, 34 chips of flags 0 (the autotiles and two plain chips) and map id 1.
    static MapState Blank(int w = 4, int h = 4) {
        MapState s;
        s.mapId = 1;
        s.map.settings.width = w;
        s.map.settings.height = h;
        // ResizeLayers sizes the three layers from the width and height just set. The layers are
        // indexed [layer][x][y]: the reload test's 3 x 2 map has three columns of two cells.
        s.map.ResizeLayers();
        // The 34 entries cover chips 0 to 33: the 32 autotile chips, then plain chips 0 and 1 at
        // indexes 32 and 33. A chip at index 34 or above has no flag and no tag.
        s.passageFlags.assign(34, 0);
        s.tileTags.assign(34, 0);
        return s;
    }
    // Plain chip 0 (chip index 32) at tile (1, 1) of layer 0 with these flags.
    static MapState OneChip(std::int32_t flags) {
        MapState s = Blank();
        // Cell value 0 is plain chip 0, which GetTileChip reports as chip 32, so the flags go to
        // index 32. Tile (1, 1) spans half tiles 2 and 3 on each axis.
        s.map.layers[0][1][1] = 0;
        s.passageFlags[32] = flags;
        return s;
    }

    MapTest::SaveStreamGuard guard_;
};

TEST_F(MapStateTest, ConstructionAndResetRuntime) {
    MapState s;
    EXPECT_EQ(s.mapId, -1);
    EXPECT_EQ(s.viewScale, 100);
    EXPECT_EQ(s.viewTargetScale, 100);
    EXPECT_EQ(s.viewStartScale, 100);
    // A new state holds exactly one tile set, so the old-version save tests must push a second set
    // to use index 1, and index 1 fails without it.
    EXPECT_EQ(s.tileSets.size(), 1u);
    EXPECT_EQ(s.scrollStepX, 0);

    s = Blank();
    s.cameraX = 50;
    s.viewX = 7;
    s.viewScale = 150;
    s.frameCounter = 99;
    s.refreshRequested = 1;
    s.shakeX.phase = 40;
    s.shakeOffsetX = 3;
    s.scrollRemainX = 12;
    s.loopX = 1;
    s.events.resize(2);
    s.commonEventTriggers.resize(1);
    s.reservedValues = {1, 2};
    // ResetRuntime puts mapId back to -1 even though the map, still 4 wide, stays loaded.
    s.ResetRuntime();
    EXPECT_EQ(s.mapId, -1);
    EXPECT_EQ(s.cameraX, 0);
    EXPECT_EQ(s.viewX, 0);
    EXPECT_EQ(s.viewScale, 100);
    EXPECT_EQ(s.frameCounter, 0);
    EXPECT_EQ(s.refreshRequested, 0);
    EXPECT_EQ(s.shakeX.phase, 0);
    EXPECT_TRUE(s.events.empty());
    EXPECT_TRUE(s.commonEventTriggers.empty());
    EXPECT_TRUE(s.reservedValues.empty());
    // Kept: the map, the flags, the scroll and the shake offsets.
    EXPECT_EQ(s.GetWidth(), 4);
    EXPECT_EQ(s.passageFlags.size(), 34u);
    EXPECT_EQ(s.shakeOffsetX, 3);
    EXPECT_EQ(s.scrollRemainX, 12);
    EXPECT_EQ(s.loopX, 1);
}

TEST_F(MapStateTest, TileChipWrapsAndMapsValues) {
    MapState s = Blank(10, 10);
    s.map.layers[0][9][9] = 5;
    // GetTileChip takes half-tile coordinates, and the expectations fit halving rounded down, then
    // wrapping by the map size. (-1, -1) halves to (-1, -1) and wraps to (9, 9); (19, 18) halves
    // to (9, 9); (-21, 38) halves to (-11, 19) and wraps to (9, 9). Value 5 is plain chip 5,
    // reported as 37.
    EXPECT_EQ(s.GetTileChip(-1, -1, 0), 37);
    EXPECT_EQ(s.GetTileChip(19, 18, 0), 37);
    EXPECT_EQ(s.GetTileChip(-21, 38, 0), 37);
    struct Case {
        std::int32_t value;
        int chip;
    } cases[] = {{0, 32}, {99999, 100031}, {100000, 0}, {200000, 1}, {3200000, 31}, {3299999, 31}};
    for (const Case& c : cases) {
        // Cell (2, 3) of layer 1 is read through half tile (4, 7), which halves to that same cell.
        s.map.layers[1][2][3] = c.value;
        EXPECT_EQ(s.GetTileChip(4, 7, 1), c.chip) << c.value;
    }
    // No map, or a layer outside 0 to 2: the empty chip.
    EXPECT_EQ(s.GetTileChip(0, 0, 3), 0);
    EXPECT_EQ(MapState().GetTileChip(0, 0, 0), 0);
}

TEST_F(MapStateTest, CheckPassageTable) {
    // The chip at tile (1, 1) covers half tiles 2 and 3 on both axes; a character at (x, y) tests columns x
    // and x + 1 on row y + 1.
    struct Case {
        std::int32_t flags;
        int x, y, dir, step;
        bool pass;
    } cases[] = {
        // Right edge, moving right.
        {0x04, 1, 1, 6, 1, true},   {0x04, 1, 1, 6, 2, false},  {0x04, 2, 1, 6, 1, false},
        {0x04, 2, 1, 6, 2, false},  {0x04, 3, 1, 6, 1, false},  {0x04, 3, 1, 6, 2, false},
        {0x04, 2, 1, 4, 2, true},
        // Left edge, moving left.
        {0x02, 1, 1, 4, 1, false},  {0x02, 2, 1, 4, 1, false},  {0x02, 3, 1, 4, 1, true},
        {0x02, 3, 1, 4, 2, false},  {0x02, 3, 1, 6, 1, true},
        // Down edge: blocks from an even row.
        {0x01, 2, 1, 2, 1, true},   {0x01, 2, 2, 2, 1, false},  {0x01, 2, 1, 2, 2, false},
        {0x01, 2, 2, 8, 1, true},
        // Up edge: blocks from an odd row.
        {0x08, 2, 1, 8, 1, false},  {0x08, 2, 2, 8, 1, true},   {0x08, 2, 2, 8, 2, false},
        // Standing (direction 0) sees only the all-blocked chip.
        {0x01, 2, 2, 0, 2, true},   {0x0F, 2, 2, 0, 1, false},  {0x0F, 2, 2, 0, 0, false},
        // Quarter mode: 0x2F blocks every quarter and every whole-tile move.
        {0x2F, 2, 1, 0, 1, false},  {0x2F, 1, 2, 6, 2, false},
        {0x21, 3, 2, 0, 1, false},  {0x21, 1, 1, 0, 1, true},   {0x21, 1, 1, 0, 2, false},
        {0x28, 1, 1, 0, 1, false},  {0x28, 2, 2, 0, 1, true},
        {0x24, 2, 1, 0, 1, false},  {0x22, 2, 2, 0, 1, false},  {0x20, 2, 2, 0, 2, true},
        // Bounds of a 4 x 4 map (columns 0 to 7; a character covers two of them).
        {0x00, -1, 0, 0, 1, false}, {0x00, 7, 0, 0, 1, false},  {0x00, 6, 6, 0, 1, true},
        {0x00, 0, 7, 0, 1, false},  {0x00, 0, -1, 0, 1, false},
    };
    // Each row builds its own state with OneChip, so no flags leak between rows. The last argument
    // false keeps the top edge closed, unlike the checks below.
    for (const Case& c : cases) {
        MapState s = OneChip(c.flags);
        EXPECT_EQ(s.CheckPassage(c.x, c.y, c.dir, c.step, false), c.pass)
            << "flags " << c.flags << " at " << c.x << ", " << c.y << " dir " << c.dir << " step " << c.step;
    }

    // On a 4 x 4 map, half columns and rows run 0 to 7, and a character covers x and x + 1 on row
    // y + 1. So x = 6 passes, x = 7 needs column 8 and fails, and y = 7 tests row 8 and fails.
    // With the last argument true, y = -1 (testing row 0) passes, though the table's case at (0,
    // -1) fails; y = -2 still fails.
    MapState s = Blank();
    EXPECT_TRUE(s.CheckPassage(0, -1, 0, 1, true));
    EXPECT_FALSE(s.CheckPassage(0, -2, 0, 1, true));
    // loopX opens the left and right edges, so x = -1 and x = 7 pass. loopY then opens the bottom,
    // letting y = 7 pass.
    s.loopX = 1;
    EXPECT_TRUE(s.CheckPassage(-1, 0, 0, 1, false));
    EXPECT_TRUE(s.CheckPassage(7, 0, 0, 1, false));
    s.loopY = 1;
    EXPECT_TRUE(s.CheckPassage(0, 7, 0, 1, false));
}

TEST_F(MapStateTest, PassageFallsThroughTheLayerBelow) {
    struct Case {
        std::int32_t upper, lower;
        bool pass;
    } cases[] = {{0x200, 0x0F, false}, {0x000, 0x0F, true}, {0x200, 0x00, true}, {0x210, 0x08, true}};
    for (const Case& c : cases) {
        MapState s = Blank();
        s.map.layers[0][1][1] = 0;  // chip 32
        s.map.layers[1][1][1] = 1;  // chip 33
        s.passageFlags[32] = c.lower;
        s.passageFlags[33] = c.upper;
        EXPECT_EQ(s.CheckPassage(2, 2, 0, 1, false), c.pass) << c.upper << " over " << c.lower;
    }
    // An empty upper layer is looked through without any flag.
    MapState s = OneChip(0x0F);
    // 100000 is autotile chip 0, the empty chip, so the check skips it and reaches the 0x0F chip
    // on layer 0.
    s.map.layers[2][1][1] = 100000;
    EXPECT_FALSE(s.CheckPassage(2, 2, 0, 1, false));
}

TEST_F(MapStateTest, ChipPastTheFlagListIsSolidWithoutCounterOrTag) {
    MapState s = Blank();
    s.map.layers[0][1][1] = 50;  // chip 82, beyond the 34 flags and tags
    EXPECT_FALSE(s.CheckPassage(2, 2, 0, 1, false));
    EXPECT_FALSE(s.IsTilePassable(2, 2));
    EXPECT_FALSE(s.IsCounterAt(2, 2));
    EXPECT_EQ(s.GetTileTag(2, 1), 0);
    // Tile (0, 0) holds only empty chips with flags 0, so it stays passable beside the solid chip.
    EXPECT_TRUE(s.IsTilePassable(0, 0));
}

TEST_F(MapStateTest, TilePassableTable) {
    struct Case {
        std::int32_t upper, lower;
        int x, y;
        bool pass;
    } cases[] = {
        {0x00, 0x0F, 2, 2, true},   // an upper chip without flags decides
        {0x10, 0x0F, 2, 2, false},  // a chip drawn above is looked through
        {0x200, 0x0F, 2, 2, false}, {0x200, 0x00, 2, 2, true},
        {0x0F, 0x00, 2, 2, false},  {0x21, 0x00, 3, 3, false}, {0x21, 0x00, 2, 2, true},
        {0x30, 0x0F, 2, 2, true},   // quarter mode wins over the above-characters bit
        {0x00, 0x00, -1, 0, false}, {0x00, 0x00, 8, 0, false}, {0x00, 0x00, 7, 7, true}, {0x00, 0x00, 0, 8, false},
    };
    // Half tiles (2, 2) and (3, 3) both lie in tile (1, 1). In quarter mode 0x21 blocks (3, 3) but
    // leaves (2, 2) open, and any half tile outside the map's 8 x 8 gives false.
    for (const Case& c : cases) {
        MapState s = Blank();
        s.map.layers[0][1][1] = 0;
        s.map.layers[1][1][1] = 1;
        s.passageFlags[32] = c.lower;
        s.passageFlags[33] = c.upper;
        EXPECT_EQ(s.IsTilePassable(c.x, c.y), c.pass) << c.upper << " over " << c.lower << " at " << c.x << ", " << c.y;
    }
    MapState s = Blank();
    s.passageFlags[0] = 0x10;  // every layer empty and drawn above: passable at the bottom
    EXPECT_TRUE(s.IsTilePassable(1, 1));
}

TEST_F(MapStateTest, CounterAroundTheCharacter) {
    MapState s = OneChip(0x80);  // half tiles 2..3 on both axes
    struct Case {
        int x, y;
        bool whole, counter;
    } cases[] = {
        {1, 1, false, true}, {3, 2, false, true}, {4, 1, false, true},  {0, 0, false, false},
        {5, 1, false, false}, {1, 1, true, false}, {2, 2, true, true},
    };
    for (const Case& c : cases) {
        // ByteSettings[34] picks the whole-tile search (1) or the half-tile search (0); guard_
        // puts ByteSettings back after the test. In half mode the 0x80 counter chip is found from
        // (1, 1), (3, 2) and (4, 1) but not from (5, 1) or (0, 0). In whole mode (1, 1) misses it
        // and (2, 2) finds it.
        GameInfo.ByteSettings[34] = c.whole ? 1 : 0;
        EXPECT_EQ(s.IsCounterAt(c.x, c.y), c.counter) << c.x << ", " << c.y << (c.whole ? " whole" : " half");
    }
    // With mapId -1 no counter is found, even at the spot that found one above.
    s.mapId = -1;
    EXPECT_FALSE(s.IsCounterAt(2, 2));
}

TEST_F(MapStateTest, TileTagTakesTheLargerOfTheTopmostLayer) {
    MapState s = Blank();
    s.map.layers[0][1][1] = 0;  // chip 32 on layer 0 under the right column
    s.map.layers[0][0][1] = 1;  // chip 33 on layer 0 under the left column
    s.tileTags[32] = 4;
    s.tileTags[33] = 9;
    EXPECT_EQ(s.GetTileTag(1, 1), 9);
    EXPECT_EQ(s.GetTileTag(2, 1), 4);
    s.map.layers[2][1][1] = 0;
    s.tileTags[32] = 2;
    EXPECT_EQ(s.GetTileTag(1, 1), 2);  // layer 2 answers before the larger tag below
    EXPECT_EQ(s.GetTileTag(1, 3), 0);
    s.mapId = -1;
    EXPECT_EQ(s.GetTileTag(1, 1), 0);
}

TEST_F(MapStateTest, CameraClampsOrWraps) {
    MapState s = Blank(30, 20);  // 960 x 640 pixels on a 640 x 480 screen
    s.ScrollRight(100000);
    // The camera counts four units per pixel. 30 tiles of 32 pixels make 960 pixels; less the
    // 640-pixel screen that leaves 320 pixels, so the right limit is 1280.
    EXPECT_EQ(s.cameraX, (960 - 640) * 4);
    s.ScrollLeft(100000);
    EXPECT_EQ(s.cameraX, 0);
    s.ScrollDown(50);
    EXPECT_EQ(s.cameraY, 50);
    s.ScrollUp(80);
    EXPECT_EQ(s.cameraY, 0);
    // A map smaller than the screen clamps to 0.
    MapState small = Blank(10, 10);
    small.ScrollRight(40);
    EXPECT_EQ(small.cameraX, 0);

    s.loopX = 1;
    s.ScrollRight(1000);
    s.ScrollRight(10000);
    EXPECT_EQ(s.cameraX, 11000);  // beyond the map width: right scrolls do not wrap
    s.ScrollLeft(0);
    // The next left scroll applies the wrap: 11000 mod 3840 (960 pixels times 4) is 3320.
    EXPECT_EQ(s.cameraX, 11000 % (960 * 4));
    s.cameraX = 0;
    s.ScrollLeft(4);
    // From 0, a left scroll of 4 wraps to 3836. Below, with loopY, an up scroll of 8 from 0 wraps
    // to 2552, since the map is 640 pixels high.
    EXPECT_EQ(s.cameraX, 960 * 4 - 4);
    s.loopY = 1;
    s.ScrollUp(8);
    EXPECT_EQ(s.cameraY, 640 * 4 - 8);
}

TEST_F(MapStateTest, ScreenScrollSteps) {
    struct Case {
        int dx, dy, speed;
        int stepX, stepY, dirX, dirY;
    } cases[] = {
        {0, 0, 3, 1, 1, 4, 8},
        {100, 0, 3, 16, 1, 6, 8},
        {0, -100, 7, 1, 256, 4, 8},
        {-30, 40, 9, 307, 409, 4, 2},
        {300, 400, 0, 1, 1, 6, 2},
        {1000, 0, 8, 64000, 1, 6, 8},  // the distance in chip units: more than enough for one frame
        {1000, 0, 30, 1073741824, 1, 6, 8},
        {1000, 0, 31, 2147483647, 1, 6, 8},
        {1000, 1000, 40, 1518500249, 1518500249, 6, 2},
    };
    // Each row starts a scroll on a fresh map and checks the per-frame steps, the directions and
    // the distances left. A zero displacement leaves steps of 1. A positive dx gives 6 and a zero
    // or negative one gives 4; a positive dy gives 2 and a zero or negative one gives 8. The -30,
    // 40 row splits its steps 307 and 409 in the ratio 30 to 40. Speed 31 on one axis saturates at
    // 2147483647. The speed-40 diagonal gives 1518500249 on each axis, which is 2147483647 divided
    // by the square root of 2, truncated.
    for (const Case& c : cases) {
        MapState s = Blank();
        s.StartScreenScroll(c.dx, c.dy, c.speed);
        EXPECT_EQ(s.scrollStepX, c.stepX) << c.dx << ", " << c.dy << " speed " << c.speed;
        EXPECT_EQ(s.scrollStepY, c.stepY) << c.dx << ", " << c.dy << " speed " << c.speed;
        EXPECT_EQ(s.scrollDirX, c.dirX);
        EXPECT_EQ(s.scrollDirY, c.dirY);
        // The distance left on each axis starts as the absolute displacement.
        EXPECT_EQ(s.scrollRemainX, std::abs(c.dx));
        EXPECT_EQ(s.scrollRemainY, std::abs(c.dy));
    }
}

TEST_F(MapStateTest, ScreenScrollRuns) {
    // A 100 x 100 map is 3200 pixels across, which leaves room for a camera at 1000 and 600
    // without clamping, so the runs below see only the scroll.
    MapState s = Blank(100, 100);
    s.StartScreenScroll(0, 0, 3);
    s.AdvanceScreenScroll();
    EXPECT_EQ(s.cameraX, 0);
    EXPECT_EQ(s.cameraY, 0);

    // At speeds 8, 31 and 40 a single advance covers the whole 1000 and 600 and empties both
    // remaining distances.
    for (int speed : {8, 31, 40}) {
        s.cameraX = s.cameraY = 0;
        s.StartScreenScroll(1000, 600, speed);
        s.AdvanceScreenScroll();
        EXPECT_EQ(s.cameraX, 1000) << speed;
        EXPECT_EQ(s.cameraY, 600) << speed;
        EXPECT_EQ(s.scrollRemainX, 0);
        EXPECT_EQ(s.scrollRemainY, 0);
    }

    s.cameraX = 100;
    s.StartScreenScroll(-20, 0, 3);  // 16 a frame
    // Speed 3 moves 16 a frame: 100 goes to 84 with 4 left. The next frame moves only the 4 that
    // remain, and a further advance changes nothing.
    s.AdvanceScreenScroll();
    EXPECT_EQ(s.cameraX, 84);
    EXPECT_EQ(s.scrollRemainX, 4);
    s.AdvanceScreenScroll();
    EXPECT_EQ(s.cameraX, 80);
    EXPECT_EQ(s.scrollRemainX, 0);
    s.AdvanceScreenScroll();
    EXPECT_EQ(s.cameraX, 80);
}

TEST_F(MapStateTest, ShakeSwingsAndStopsAtTheCentre) {
    // LiveMapState is the shared state that StartScreenShake drives, so the test copies it first
    // and assigns the copy back at the end. EXPECT failures do not stop the test, so the restore
    // still runs.
    MapState& live = LiveMapState();
    MapState kept = live;
    live.shakeX = live.shakeY = ScreenShakeAxis();
    // The third argument picks the axis: 1 for x here, 0 for y below. framesLeft comes out one
    // more than the fourth argument, so 2 gives 3 and 100000 gives 100001.
    StartScreenShake(2, 3, 1, 2);  // strength 4, speed 8: 204 a frame, turning beyond 512
    EXPECT_EQ(live.shakeX.strength, 4);
    EXPECT_EQ(live.shakeX.speed, 8);
    EXPECT_EQ(live.shakeX.framesLeft, 3);
    EXPECT_EQ(live.shakeX.direction, 1);
    // The phase climbs by 204 to 612, past 512, then turns back by 204 to 0 and stays there. The
    // offset follows it as 3, 6, 9 and back to 0, and the y axis never moves.
    const int phases[] = {204, 408, 612, 408, 204, 0, 0};
    const int offsets[] = {3, 6, 9, 6, 3, 0, 0};
    for (int i = 0; i < 7; ++i) {
        live.UpdateScreenShake();
        EXPECT_EQ(live.shakeX.phase, phases[i]) << "frame " << i;
        EXPECT_EQ(live.shakeOffsetX, offsets[i]) << "frame " << i;
        EXPECT_EQ(live.shakeY.phase, 0);
    }

    // Axis 2 matches neither axis, and by now both frame counts read 0.
    StartScreenShake(2, 3, 2, 5);  // no such axis
    EXPECT_EQ(live.shakeX.framesLeft, 0);
    EXPECT_EQ(live.shakeY.framesLeft, 0);
    StartScreenShake(1, 1, 0, 100000);
    EXPECT_EQ(live.shakeY.framesLeft, 100001);
    for (int i = 0; i < 50; ++i) live.UpdateScreenShake();
    EXPECT_EQ(live.shakeY.framesLeft, 100001);  // never counts down
    EXPECT_NE(live.shakeY.phase, 0);

    // A new shake continues from the current displacement; 30 frames a second halves the step.
    FrameMultiplier = 2;
    live.shakeX.phase = 100;
    StartScreenShake(2, 3, 1, 5);
    live.UpdateScreenShake();
    EXPECT_EQ(live.shakeX.phase, 202);
    // Huge settings saturate instead of overflowing.
    StartScreenShake(40, 40, 1, 5);
    live.UpdateScreenShake();
    EXPECT_EQ(live.shakeX.strength, 2147483647);
    live = kept;
}

TEST_F(MapStateTest, ViewZoomMovesToItsTarget) {
    MapState s = Blank();
    // From scale 100 to 200 over 4 frames the scale grows by 25 a frame. The start centre takes
    // the target (300, 200) at once, so viewX stays 300 throughout.
    s.StartViewZoom(300, 200, 200, 4);
    EXPECT_EQ(s.viewStartX, 300);  // at scale 100 the centre jumps
    EXPECT_EQ(s.viewStartY, 200);
    EXPECT_EQ(s.viewStartScale, 100);
    const int scales[] = {125, 150, 175, 200};
    for (int i = 0; i < 4; ++i) {
        s.AdvanceViewZoom();
        EXPECT_EQ(s.viewScale, scales[i]) << i;
        EXPECT_EQ(s.viewX, 300);
    }
    // After the last frame the reached scale 200 becomes the new start, and a further advance
    // leaves the scale at 200.
    EXPECT_EQ(s.viewStartScale, 200);
    s.AdvanceViewZoom();
    EXPECT_EQ(s.viewScale, 200);

    // Restarted half-way: the scale and centre reached so far become the start.
    s.StartViewZoom(0, 0, 100, 4);
    s.AdvanceViewZoom();
    s.AdvanceViewZoom();  // 2 left: scale 150
    EXPECT_EQ(s.viewScale, 150);
    s.StartViewZoom(100, 40, 300, 2);
    EXPECT_EQ(s.viewStartScale, 150);
    EXPECT_EQ(s.viewStartX, 150);
    EXPECT_EQ(s.viewStartY, 100);
    s.AdvanceViewZoom();
    EXPECT_EQ(s.viewScale, 225);
    EXPECT_EQ(s.viewX, 125);

    // Frames left without a length (a damaged save) divide by 1.
    s.viewFrames = 0;
    s.viewFramesLeft = 3;
    s.AdvanceViewZoom();
    EXPECT_EQ(s.viewFramesLeft, 2);
}

// ---- save block ----

// The values every test block carries.
struct BlockShape {
    // The defaults give the current layout: version 140, a 2 x 1 map with its layers stored, 17
    // passage flags and one event record.
    int version = 140;
    int width = 2, height = 1;
    bool layersStored = true;
    int flagCount = 17;
    int events = 1;
};

// The block holds, in order: map id 7 and camera (120, -8); from version 105, the size and 3 x
// width x height cells, or a lone -1 marking them unstored; the tile image names; the flag count
// and flags; the event count and records; from 114, eleven view values; last, a reserved count of
// 2 with -5 and 6.
Bytes MapBlock(const BlockShape& shape) {
    const int v = shape.version;
    Bytes b;
    b.I32(7).I32(120).I32(-8);
    if (v >= 105) {
        b.I32(shape.width).I32(shape.height);
        const int cells = 3 * shape.width * shape.height;
        if (!shape.layersStored && cells > 0) {
            b.I32(-1);
        } else {
            // Odd cells get autotile values. On a 2 x 1 map cell 1 is 100001 and cell 5 is 100005,
            // which the reads find at layer 0 and layer 2, column 1.
            for (int i = 0; i < cells; ++i) b.I32(100000 * (i % 2) + i);
        }
    }
    // The block stores 8 names below version 115, 16 below 138 and 32 from 138 on. The loop walks
    // all 32 slots and writes only the stored ones.
    const int names = v < 115 ? 8 : v < 138 ? 16 : 32;
    for (int i = 0; i < 32; ++i)
        if (i < names) b.Text32(i == 0 ? "base.png" : "auto" + std::to_string(i) + ".png");
    b.I32(shape.flagCount);
    for (int i = 0; i < shape.flagCount; ++i) {
        // Below version 100 each flag is one byte, so 0x100 + i is truncated to i.
        if (v < 100) b.U8(static_cast<std::uint8_t>(0x100 + i));
        else b.I32(0x1000 + i);
    }
    b.I32(shape.events);
    for (int i = 0; i < shape.events; ++i) b.Append(CharacterRecord(v));
    // The eleven values are 50 to 60; reads from version 114 on expect viewScale 60.
    if (v >= 114)
        for (int i = 0; i < 11; ++i) b.I32(50 + i);
    b.I32(2).I32(-5).I32(6);
    return b;
}

// BeginRead sets the stream over image, only its first size bytes when size is not -1, at this
// version. live passes unchanged to ReadMapStateFromSave.
bool ReadBlock(MapState& s, std::vector<std::uint8_t>& image, int version, bool live = false, int size = -1) {
    MapTest::BeginRead(image, version, size);
    return s.ReadMapStateFromSave(live);
}

TEST_F(MapStateTest, SaveRoundTripAtEachVersion) {
    for (int version : {99, 104, 114, 137, 138, 140}) {
        SCOPED_TRACE(version);
        BlockShape shape;
        shape.version = version;
        std::vector<std::uint8_t> image = MapBlock(shape).v;
        MapState s;
        // The last name slot is preset, so a block that stores fewer names can be seen to leave it
        // alone.
        s.tileImageNames[31] = "untouched";
        TileSet second;
        // A second tile set with 40 flags of 0x0F, chosen as the map's tile set, is where versions
        // below 115 must take their flags from.
        second.chipFlags.assign(40, 0x0F);
        s.tileSets.push_back(second);
        s.map.settings.tileSet = 1;
        ASSERT_TRUE(ReadBlock(s, image, version));
        // The read must consume exactly the whole image.
        EXPECT_EQ(DataStream::SavePosition, static_cast<int>(image.size()));
        EXPECT_EQ(s.mapId, 7);
        EXPECT_EQ(s.cameraX, 120);
        EXPECT_EQ(s.cameraY, -8);
        EXPECT_EQ(s.tileImageNames[0], "base.png");
        EXPECT_EQ(s.tileImageNames[7], "auto7.png");
        const int names = version < 115 ? 8 : version < 138 ? 16 : 32;
        EXPECT_EQ(s.tileImageNames[8], names > 8 ? "auto8.png" : "");
        EXPECT_EQ(s.tileImageNames[31], names == 32 ? "auto31.png" : "untouched");
        if (version >= 105) {
            EXPECT_EQ(s.GetWidth(), 2);
            EXPECT_EQ(s.GetHeight(), 1);
            EXPECT_EQ(s.map.layers[0][1][0], 100001);
            EXPECT_EQ(s.map.layers[2][1][0], 100005);
        } else {
            EXPECT_EQ(s.GetWidth(), 20);  // below 105 the map keeps its size and cells
        }
        if (version < 115) {
            EXPECT_EQ(s.passageFlags, second.chipFlags);  // taken from the map's tile set
            EXPECT_EQ(s.tileSet.chipFlags, second.chipFlags);
        } else if (version < 138) {
            // From 115 to 137 the 17 stored flags fill 33 entries. The first 16 keep indexes 0 to
            // 15, indexes 16 to 31 are zero, and the 17th lands at 32, the first plain chip.
            ASSERT_EQ(s.passageFlags.size(), 33u);
            EXPECT_EQ(s.passageFlags[15], 0x1000 + 15);
            for (int i = 16; i < 32; ++i) EXPECT_EQ(s.passageFlags[static_cast<std::size_t>(i)], 0) << i;
            EXPECT_EQ(s.passageFlags[32], 0x1000 + 16);
        } else {
            ASSERT_EQ(s.passageFlags.size(), 17u);
            EXPECT_EQ(s.passageFlags[16], 0x1000 + 16);
        }
        ASSERT_EQ(s.events.size(), 1u);
        EXPECT_EQ(s.events[0].id, 4);
        EXPECT_EQ(s.events[0].graphicName, "hero.png");
        EXPECT_EQ(s.viewScale, version >= 114 ? 60 : 100);
        EXPECT_EQ(s.reservedValues, (std::vector<std::int32_t>{-5, 6}));
    }
}

TEST_F(MapStateTest, WriterGivesTheCurrentBlock) {
    std::vector<std::uint8_t> image = MapBlock(BlockShape()).v;
    MapState s;
    ASSERT_TRUE(ReadBlock(s, image, 140));
    // WriteTwice runs the writer once to count bytes and once to fill a buffer of that size. A
    // match shows the writer gives the same bytes and length as the built version 140 block.
    std::vector<std::uint8_t> written = MapTest::WriteTwice([&] { EXPECT_TRUE(s.WriteMapStateToSave()); });
    EXPECT_EQ(written, image);
}

TEST_F(MapStateTest, OldBlockBelow100HasByteFlags) {
    BlockShape shape;
    shape.version = 99;
    std::vector<std::uint8_t> image = MapBlock(shape).v;
    MapState s;
    s.map.settings.tileSet = 0;
    // Tile set 0 holds three flags. A result of size 3 shows they replace the 17 byte-wide flags
    // stored in the block.
    s.tileSets[0].chipFlags.assign(3, 0);
    ASSERT_TRUE(ReadBlock(s, image, 99));
    EXPECT_EQ(s.passageFlags.size(), 3u);
}

TEST_F(MapStateTest, OldBlockWithUnknownTileSetFails) {
    // A new MapState has a single tile set, so index 1 is out of range just as -1 and 1000 are.
    // Each read fails with Overflow set.
    for (int index : {-1, 1, 1000}) {
        BlockShape shape;
        shape.version = 104;
        std::vector<std::uint8_t> image = MapBlock(shape).v;
        MapState s;
        s.map.settings.tileSet = index;
        EXPECT_FALSE(ReadBlock(s, image, 104)) << index;
        EXPECT_EQ(DataStream::Overflow, 1) << index;
    }
}

TEST_F(MapStateTest, UnstoredLayersAskForAReload) {
    BlockShape shape;
    shape.version = 138;
    shape.width = 3;
    shape.height = 2;
    // With layers unstored, the 3 x 2 block holds only the -1 marker. The read requests a tile
    // reload and fills each layer with 100000, the empty chip, as 3 columns of 2.
    shape.layersStored = false;
    std::vector<std::uint8_t> image = MapBlock(shape).v;
    MapState s;
    MapTilesReloadRequested = 0;
    ASSERT_TRUE(ReadBlock(s, image, 138));
    EXPECT_EQ(MapTilesReloadRequested, 1);
    ASSERT_EQ(s.map.layers.size(), 3u);
    ASSERT_EQ(s.map.layers[2].size(), 3u);
    ASSERT_EQ(s.map.layers[2][2].size(), 2u);
    EXPECT_EQ(s.map.layers[2][2][1], 100000);

    shape.layersStored = true;
    image = MapBlock(shape).v;
    // Reading a stored block into the same state clears the reload request to 0 and brings in the
    // stored cells.
    ASSERT_TRUE(ReadBlock(s, image, 138));
    EXPECT_EQ(MapTilesReloadRequested, 0);
    EXPECT_EQ(s.map.layers[0][0][1], 100001);
}

TEST_F(MapStateTest, ZeroWidthMapAllocatesNoColumn) {
    BlockShape shape;
    // A width of 0 makes 0 cells, so the block holds neither marker nor cell. The read counts as
    // stored and clears the reload request set beforehand.
    shape.width = 0;
    shape.height = MaxMapSide;
    std::vector<std::uint8_t> image = MapBlock(shape).v;
    MapState s;
    MapTilesReloadRequested = 1;
    ASSERT_TRUE(ReadBlock(s, image, 140));
    EXPECT_EQ(s.GetHeight(), MaxMapSide);
    ASSERT_EQ(s.map.layers.size(), 3u);
    EXPECT_TRUE(s.map.layers[0].empty());
    EXPECT_EQ(MapTilesReloadRequested, 0);

    // A side beyond the largest map is damage, even without cells.
    shape.height = MaxMapSide + 1;
    image = MapBlock(shape).v;
    EXPECT_FALSE(ReadBlock(s, image, 140));
    EXPECT_EQ(DataStream::Overflow, 1);
}

// A live read enters the saved map (map 7 of the system database) before its events are read: the map's one
// event is built, and the save's two events are more than the map has.
TEST_F(MapStateTest, LiveReadEntersTheMapAndReportsMissingEvents) {
    // The live read changes SceneMode, UiLanguage, SystemDatabase and DataFolder, so they are
    // saved here and put back at the end.
    const int sceneMode = SceneMode;
    const int language = UiLanguage;
    const Database savedSystem = SystemDatabase;
    const std::string savedFolder = DataFolder;
    DataFolder = "";
    // With DataFolder empty, the map file goes to MapData under the working directory, where the
    // path in row 7 finds it.
    std::filesystem::create_directories("MapData");
    DataWriter::MapContent seven;
    seven.Name = "seven";
    seven.Width = 20;
    seven.Height = 15;
    seven.Cells.assign(3 * 20 * 15, 0);
    seven.Events.resize(1);
    seven.Events[0].Id = 0;
    seven.Events[0].Name = "Only";
    ASSERT_TRUE(DataWriter::WriteFile("MapData/seven.mps", DataWriter::BuildMapFile(seven)));
    SystemDatabase = Database();
    SystemDatabase.kind = 2;
    DatabaseTypeEntry maps;
    maps.fieldCodes = {2000, 1000, 1001, 1002};  // file, music, sound, loop
    // Eight rows give map id 7 a row. Every other row has an empty file name, -2 for music and
    // sound, and 0 for loop.
    maps.rows.assign(8, DatabaseRow());
    for (DatabaseRow& row : maps.rows) {
        row.strings = {""};
        row.numbers = {-2, -2, 0};
    }
    maps.rows[7].strings = {"MapData/seven.mps"};
    SystemDatabase.typeEntries = {maps};
    SystemDatabase.typeDefs.assign(1, DatabaseTypeDef());
    SceneMode = 1;
    UiLanguage = 0;
    LastErrorText.clear();

    BlockShape shape;
    // Two saved events against the one event in the map file make the live read put a warning in
    // LastErrorText.
    shape.events = 2;
    std::vector<std::uint8_t> image = MapBlock(shape).v;
    MapState s;
    s.tileSets.assign(1, TileSet());
    EXPECT_TRUE(ReadBlock(s, image, 140, true));
    EXPECT_EQ(SceneMode, 1);
    EXPECT_EQ(s.mapId, 7);
    EXPECT_EQ(s.map.events.size(), 1u);  // the entered map's
    EXPECT_EQ(s.events.size(), 2u);
    EXPECT_NE(LastErrorText.find("【警告】エディットにより"), std::string::npos);

    // A copy in a game state neither enters the map nor reports; a longer list keeps its extra events.
    LastErrorText.clear();
    MapState copy;
    // A non-live read leaves the map empty and writes no warning. This list of 3 keeps its third
    // entry, because the save holds only two.
    copy.events.resize(3);
    EXPECT_TRUE(ReadBlock(copy, image, 140, false));
    EXPECT_TRUE(copy.map.events.empty());
    EXPECT_EQ(copy.events.size(), 3u);
    EXPECT_TRUE(LastErrorText.empty());

    SystemDatabase = savedSystem;
    DataFolder = savedFolder;
    SceneMode = sceneMode;
    UiLanguage = language;
}

TEST_F(MapStateTest, EveryCutFailsAsAShortSave) {
    BlockShape shape;
    shape.events = 2;
    for (int version : {104, 140}) {
        shape.version = version;
        std::vector<std::uint8_t> image = MapBlock(shape).v;
        // Each prefix, from 0 bytes up to one byte short of the block, is read on its own. Each
        // must fail, set Overflow and leave the position within the prefix.
        for (int size = 0; size < static_cast<int>(image.size()); ++size) {
            MapState s;
            EXPECT_FALSE(ReadBlock(s, image, version, false, size)) << version << " cut at " << size;
            EXPECT_EQ(DataStream::Overflow, 1) << version << " cut at " << size;
            EXPECT_LE(DataStream::SavePosition, size);
        }
    }
}

TEST_F(MapStateTest, DamagedCountsFailBeforeAnythingGrows) {
    struct Case {
        const char* what;
        std::size_t at;  // offset of the patched int32
        std::int32_t value;
    };
    BlockShape shape;
    shape.width = 1;
    shape.height = 1;
    const std::vector<std::uint8_t> base = MapBlock(shape).v;
    // Offsets into the 1 x 1 block: the map id and camera take the first 12 bytes, then the width
    // and height, then 3 cells of 4 bytes each from offset 20.
    const std::size_t widthAt = 12, heightAt = 16, firstCellAt = 20;
    std::size_t namesEnd = firstCellAt + 12;
    // Each of the 32 names is a 4-byte count plus its text and a zero. "base.png" takes 9,
    // "auto1.png" to "auto9.png" take 10, and "auto10.png" on take 11.
    for (int i = 0; i < 32; ++i) namesEnd += 4 + (i == 0 ? 9 : (i < 10 ? 10 : 11));
    // The event count follows the flag count and 17 flags of 4 bytes. The reserved count is the
    // third int32 from the end, before -5 and 6.
    const std::size_t flagsAt = namesEnd, eventsAt = flagsAt + 4 + 17 * 4;
    const std::size_t reservedAt = base.size() - 12;
    Case cases[] = {
        {"negative width", widthAt, -1},
        {"huge unstored layers", heightAt, 0x40000000},
        {"stored layers beyond the data", heightAt, 100000},
        {"negative flag count", flagsAt, -3},
        {"two billion flags", flagsAt, 2000000000},
        {"negative event count", eventsAt, -1},
        {"a million events", eventsAt, 1000000},
        {"negative reserved count", reservedAt, -2},
        {"two billion reserved values", reservedAt, 2000000000},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> image = base;
        if (std::string(c.what) == "huge unstored layers") {
            // Setting the first cell to -1 marks the layers unstored. The high byte 0x40 makes the
            // width 0x40000001, and with height 0x40000000 the block asks for about 2^30 by 2^30
            // cells.
            image[firstCellAt] = image[firstCellAt + 1] = image[firstCellAt + 2] = image[firstCellAt + 3] = 0xFF;
            image[widthAt + 3] = 0x40;  // 2^30 x 2^30 cells
        }
        // The value is patched in little-endian order, the order Bytes writes in.
        for (int i = 0; i < 4; ++i)
            image[c.at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c.value) >> (8 * i));
        MapState s;
        EXPECT_FALSE(ReadBlock(s, image, 140)) << c.what;
        EXPECT_EQ(DataStream::Overflow, 1) << c.what;
        // After each failure no list may be longer than in the undamaged block: 17 flags, 1 event,
        // 2 reserved values, and at most the 20 columns of a new state.
        EXPECT_LE(s.passageFlags.size(), 17u) << c.what;
        EXPECT_LE(s.events.size(), 1u) << c.what;
        EXPECT_LE(s.reservedValues.size(), 2u) << c.what;
        EXPECT_LE(s.map.layers.empty() ? 0u : s.map.layers[0].size(), 20u) << c.what;
    }
    // The offsets above match the block.
    std::vector<std::uint8_t> image = base;
    // A clean read of the unpatched image, followed by the byte checks, shows the three computed
    // offsets land on the flag count 17, the event count 1 and the reserved count 2.
    ASSERT_TRUE(ReadBlock(*std::make_unique<MapState>(), image, 140));
    EXPECT_EQ(base[flagsAt], 17);
    EXPECT_EQ(base[eventsAt], 1);
    EXPECT_EQ(base[reservedAt], 2);
}

}  // namespace
}  // namespace Game
