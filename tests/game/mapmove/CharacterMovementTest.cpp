// Tests of character movement: passability against the map, events and the player, placing, the steps with
// their diagonal fallbacks, random steps, approach and flight, jumps, turns and pixel moves with the camera.
#include <climits>
#include <string>
#include <vector>

#include "game/shell/ShellSettings.h"
#include "tests/game/mapmove/MapMoveFixture.h"

namespace Game {
namespace {

using namespace MapMoveTest;

class CharacterMovementTest : public MapMoveFixture {};

// Positions are in half tiles, and directions follow a keypad layout: 2 down, 4 left, 6 right, 8
// up and 0 in place. On a 20-wide map a character's x runs 0 .. 38, so a step right from 38 is
// refused unless the map loops, and standing at 39 already fails. A tall footprint lets the head
// row reach -1 but not -2, and a width-2 step checks only the row where the feet land.
TEST_F(CharacterMovementTest, MapBoundsAndTheRowAboveTheMap) {
    struct Case {
        const char* what;
        // d is the direction handed to CanPass, step becomes stepWidth, tall sets tallFootprint
        // and loopX makes the map wrap horizontally.
        int x, y, d, step;
        bool tall, loopX;
        bool expected;
    } cases[] = {
        {"x 38 right on a 20-wide map", 38, 4, 6, 1, false, false, false},
        {"x 37 right", 37, 4, 6, 1, false, false, true},
        {"x 0 left", 0, 4, 4, 1, false, false, false},
        {"x 38 right on a looping map", 38, 4, 6, 1, false, true, true},
        {"y 28 down on a 15-high map", 4, 28, 2, 1, false, false, false},
        {"y 0 up", 4, 0, 8, 1, false, false, false},
        {"y 1 up by two", 4, 1, 8, 2, false, false, false},
        {"tall, y 1 up by two reaches row -1", 4, 1, 8, 2, true, false, true},
        {"tall, y 1 up: head row -1 allowed", 4, 1, 8, 1, true, false, true},
        {"tall, y 0 up: head row -2 refused", 4, 0, 8, 1, true, false, false},
        {"tall, y 0 sideways", 4, 0, 6, 1, true, false, true},
        {"standing at 39", 39, 4, 0, 1, false, false, false},
        {"standing at 38", 38, 4, 0, 1, false, false, true},
    };
    // EnterMap runs for every case because loopX changes from one case to the next.
    for (const Case& c : cases) {
        EnterMap(20, 15, c.loopX);
        Game_Character ch = Walker(c.x, c.y);
        ch.stepWidth = c.step;
        ch.tallFootprint = c.tall ? 1 : 0;
        EXPECT_EQ(ch.CanPass(c.x, c.y, c.d), c.expected) << c.what;
        ch.through = 1;  // bounds hold for a character that passes through everything else
        EXPECT_EQ(ch.CanPass(c.x, c.y, c.d), c.expected) << c.what << " (through)";
    }
    // No map entered: nowhere to go, even on a looping map.
    EnterMap(0, 0, true, true);
    EXPECT_FALSE(Walker(0, 0).CanPass(0, 0, 6));
}

// A character at y has its feet on row y + 1, so the step right from (4, 5) puts the feet on row
// 6, below the wall's rows 4 and 5. A tall footprint also tests row y, which meets the wall. From
// (4, 3) the feet land on row 4 inside the wall, and only through lets that step go.
TEST_F(CharacterMovementTest, WallsBlockAndAWallAboveTheHeadRowBlocksATallSidewaysStep) {
    Wall(3, 2);  // half columns 6, 7 and rows 4, 5
    Game_Character ch = Walker(4, 5);
    EXPECT_TRUE(ch.CanPass(4, 5, 6)) << "feet on row 6, clear of the wall";
    ch.tallFootprint = 1;
    EXPECT_FALSE(ch.CanPass(4, 5, 6)) << "the head row 5 runs into the wall";
    ch.stepWidth = 2;
    EXPECT_TRUE(ch.CanPass(4, 5, 6)) << "whole steps test the feet row only";
    ch = Walker(4, 3);
    EXPECT_FALSE(ch.CanPass(4, 3, 6)) << "feet on row 4";
    ch.through = 1;
    EXPECT_TRUE(ch.CanPass(4, 3, 6));
}

// Blocking depends on who moves. An event showing neither a graphic nor a tile still blocks
// another event, but the player and followers walk over it. A graphic or a tile blocks the player
// and followers alike, and a through event lets the mover pass.
TEST_F(CharacterMovementTest, EventsBlockByWhatTheyShowAndWhoMoves) {
    enum Mover { Event, Player, Follower };
    struct Case {
        const char* what;
        Mover mover;
        const char* graphic;
        int tileId;
        bool eventThrough;
        bool expected;
    } cases[] = {
        {"event into an event showing nothing", Event, "", -1, false, false},
        {"player into an event showing nothing", Player, "", -1, false, true},
        {"follower into an event showing nothing", Follower, "", -1, false, true},
        {"player into an event with a graphic", Player, "a.png", -1, false, false},
        {"follower into an event with a tile", Follower, "", 5, false, false},
        {"event into a through event", Event, "a.png", -1, true, true},
        {"player into a through event", Player, "a.png", -1, true, true},
    };
    for (const Case& c : cases) {
        EnterMap(20, 15);
        // AddEvent takes the event id, then x and y in half tiles, so event 7 stands at (11, 10),
        // two half columns right of the walker.
        Game_Event& e = AddEvent(7, 11, 10);
        e.graphicName = c.graphic;
        e.tileId = c.tileId;
        e.through = c.eventThrough ? 1 : 0;
        Game_Character ch = Walker(9, 10);
        // The player gets id -2 and the follower -3, so neither matches the event's id 7, which
        // the mover's own id would skip.
        if (c.mover == Player) {
            ch.isPlayer = 1;
            ch.id = -2;
        }
        if (c.mover == Follower) {
            ch.isFollower = 1;
            ch.id = -3;
        }
        EXPECT_EQ(ch.CanPass(9, 10, 6), c.expected) << c.what;
    }
    // Columns tx - 1 .. tx + 1 of the target overlap; a row apart does not; the mover's own id is skipped.
    EnterMap(20, 15);
    AddEvent(7, 11, 10);
    Game_Character ch = Walker(9, 10);
    // The step right from (9, 10) targets tx = 10, whose columns 9 .. 11 hold the event at 11.
    // From (8, 10) the target 9 covers 8 .. 10 and misses it.
    EXPECT_FALSE(ch.CanPass(9, 10, 6));
    EXPECT_TRUE(ch.CanPass(9, 11, 6));
    EXPECT_TRUE(ch.CanPass(8, 10, 6));
    ch.id = 7;
    EXPECT_TRUE(ch.CanPass(9, 10, 6));
    // A tall event also covers the row above its own.
    EnterMap(20, 15);
    // The tall event stands on row 11 and covers row 10 as well, so the walker on row 10 is
    // blocked while one on row 9 passes.
    AddEvent(7, 10, 11).tallFootprint = 1;
    EXPECT_FALSE(Walker(9, 10).CanPass(9, 10, 6));
    EXPECT_TRUE(Walker(9, 9).CanPass(9, 9, 6));
}

// The fixture's walker shows nothing, so the player lets it through until it gets a graphic or a
// tile. Setting through on either side clears the way again.
TEST_F(CharacterMovementTest, ThePlayerBlocksOnlyMoversThatShowSomething) {
    Game_Player& p = LivePlayer();
    p.through = 0;
    p.x = 11;
    p.y = 10;
    Game_Character ch = Walker(9, 10);
    EXPECT_TRUE(ch.CanPass(9, 10, 6)) << "an event showing nothing walks through the player";
    ch.graphicName = "a.png";
    EXPECT_FALSE(ch.CanPass(9, 10, 6));
    ch.graphicName.clear();
    ch.tileId = 3;
    EXPECT_FALSE(ch.CanPass(9, 10, 6));
    p.through = 1;
    EXPECT_TRUE(ch.CanPass(9, 10, 6));
    p.through = 0;
    ch.through = 1;
    EXPECT_TRUE(ch.CanPass(9, 10, 6));
    // A tall player also covers the row above.
    ch.through = 0;
    // With a tall footprint the player on row 11 also covers row 10, where the walker steps.
    p.tallFootprint = 1;
    p.y = 11;
    EXPECT_FALSE(ch.CanPass(9, 10, 6));
}

// Events are tested against the player's reach. A shown event at x 10 rules out positions 10 and
// 11 but not 9, and a tall event at y 5 rules out rows 5 and 6 but not 4 or 7. An event that shows
// nothing, or that passes through, does not block here.
TEST_F(CharacterMovementTest, IsPositionClearOfEventsTestsThePlayersReach) {
    Game_Event& shown = AddEvent(1, 10, 10);
    shown.graphicName = "a.png";
    AddEvent(2, 20, 10);  // shows nothing
    Game_Event& tall = AddEvent(3, 30, 5);
    tall.tileId = 4;
    tall.tallFootprint = 1;
    struct Case {
        int x, y;
        bool clear;
    } cases[] = {{10, 10, false}, {11, 10, false}, {9, 10, true}, {10, 11, true}, {20, 10, true},
                 {30, 5, false},  {30, 6, false},  {30, 7, true}, {30, 4, true}};
    for (const Case& c : cases) EXPECT_EQ(IsPositionClearOfEvents(c.x, c.y), c.clear) << c.x << "," << c.y;
    shown.through = 1;
    EXPECT_TRUE(IsPositionClearOfEvents(10, 10));
}

// PlaceAt takes tiles with unit 0, doubled into half tiles (5, 3 becomes 10, 6), and half tiles
// with unit 1. A position past the map is clamped and reported. Placing also zeroes offsetX and
// savedDirection and sets fineX and fineY at 64 per half tile. In half tiles 39, 29 is kept as
// given, while 41 is clamped to 38 and reported.
TEST_F(CharacterMovementTest, PlaceAtReportsAPositionPastTheMapAndClampsIt) {
    const int language = UiLanguage;
    UiLanguage = 0;  // the texts as the catalogue holds them
    Game_Character ch = Walker(0, 0);
    ch.id = 4;
    ch.offsetX = 3;
    ch.savedDirection = 8;
    ch.PlaceAt(25, 3, 0);
    EXPECT_EQ(ch.x, 38);
    EXPECT_EQ(ch.y, 6);
    EXPECT_EQ(ch.fineX, 38 * 64);
    EXPECT_EQ(ch.fineY, 6 * 64);
    EXPECT_EQ(ch.offsetX, 0);
    EXPECT_EQ(ch.savedDirection, 0);
    // Both parts of the report are checked in the catalogue's text for language 0.
    EXPECT_NE(LastErrorText.find("エラー：キャラクター4をマップ外[X25 Y3](Map3)に場所移動させようとしました"), std::string::npos)
        << LastErrorText;
    EXPECT_NE(LastErrorText.find("強制的にマップ内におさめます、このマップ最大位置は[19,14]です"), std::string::npos);
    UiLanguage = language;

    // px, py and unit go to PlaceAt; x and y are the half-tile position expected afterwards, and
    // reported says whether an error text was written.
    struct Case {
        int px, py, unit;
        int x, y;
        bool reported;
    } cases[] = {
        {5, 3, 0, 10, 6, false},  {19, 14, 0, 38, 28, false}, {3, 15, 0, 6, 28, true},
        {39, 29, 1, 39, 29, false}, {41, 7, 1, 38, 7, true},
    };
    for (const Case& c : cases) {
        // LastErrorText is cleared first so each case sees only its own report.
        LastErrorText.clear();
        ch.PlaceAt(c.px, c.py, c.unit);
        EXPECT_EQ(ch.x, c.x) << c.px << "," << c.py << " unit " << c.unit;
        EXPECT_EQ(ch.y, c.y) << c.px << "," << c.py << " unit " << c.unit;
        EXPECT_EQ(!LastErrorText.empty(), c.reported) << c.px << "," << c.py;
    }
}

// A step that is taken changes x and y at once but leaves fineX and fineY alone. It faces the
// step's way, records it in lastStep and zeroes stopFrames.
TEST_F(CharacterMovementTest, StraightStepsMoveFaceRecordAndDropOffsets) {
    Game_Character ch = Walker(10, 10);
    ch.stopFrames = 50;
    ch.StepRight(false);
    EXPECT_EQ(ch.x, 11);
    EXPECT_EQ(ch.direction, 6) << "a taken step faces its way even with turn clear";
    EXPECT_EQ(ch.lastStep, 6);
    EXPECT_EQ(ch.stopFrames, 0);
    EXPECT_EQ(ch.fineX, 10 * 64) << "the drawn position follows later";

    // A blocked step turns only with turn set; a blocked step left or up drops that offset.
    ch = Walker(0, 0);
    ch.offsetX = ch.offsetY = 5;
    // The walker's starting facing 2 survives the blocked step left because turn is false.
    ch.StepLeft(false);
    EXPECT_EQ(ch.direction, 2);
    EXPECT_EQ(ch.offsetX, 0);
    ch.StepUp(true);
    EXPECT_EQ(ch.direction, 8);
    EXPECT_EQ(ch.offsetY, 0);
    EXPECT_EQ(ch.x, 0);

    // After a step down, an offset the next half tile cannot hold is dropped.
    ch = Walker(10, 26);
    ch.offsetY = 5;
    // From y 26 the first step down reaches 27 and keeps offsetY 5. The second reaches the bottom
    // row, 28, where the offset is dropped.
    ch.StepDown(true);
    EXPECT_EQ(ch.offsetY, 5);
    ch.StepDown(true);
    EXPECT_EQ(ch.y, 28);
    EXPECT_EQ(ch.offsetY, 0);

    // A fixed facing stays; steps of width 2.
    ch = Walker(10, 10);
    // dirFixed keeps facing 2 while the width-2 step moves y from 10 to 8.
    ch.dirFixed = 1;
    ch.stepWidth = 2;
    ch.StepUp(true);
    EXPECT_EQ(ch.y, 8);
    EXPECT_EQ(ch.direction, 2);

    // The player's steps go into the followers' trail, or to lastTrailStep while they mimic.
    Game_Player& p = LivePlayer();
    // The trail holds its own step codes: 1 for the step left and 4 for the step down-left, and
    // stepRecorded is set. With followersMimic the step up goes to lastTrailStep as 8, and the
    // trail keeps its two entries.
    p.x = p.y = 10;
    p.StepLeft(true);
    p.StepDownLeft(true);
    EXPECT_EQ(p.followerTrail, (std::vector<std::int32_t>{1, 4}));
    EXPECT_EQ(p.stepRecorded, 1);
    p.followersMimic = 1;
    p.StepUp(true);
    EXPECT_EQ(p.lastTrailStep, 8);
    EXPECT_EQ(p.followerTrail.size(), 2u);
}

TEST_F(CharacterMovementTest, DiagonalStepsFallBackAndResetOffsets) {
    // A character passing through everything meets only the map's edges (x 0 .. 38, y 0 .. 28), so each
    // outcome is chosen by where it stands; both offsets start at 5.
    struct Case {
        // d is the diagonal passed to StepToward, slide sets diagonalSlide, and the rest are the
        // expected position, lastStep and offsets. Down-left from (0, 10) cannot go left, so with
        // slide it takes the step down to (0, 11), records 2 and drops offsetX. The same start
        // without slide stays put, with lastStep 0 and both offsets at 5.
        int d, x, y, lastStep;
        bool slide;
        int toX, toY, newLastStep, offsetX, offsetY;
    } cases[] = {
        // down-left
        {1, 10, 10, 0, true, 9, 11, 1, 5, 5},
        {1, 10, 27, 0, true, 9, 28, 1, 5, 0},
        {1, 0, 10, 0, true, 0, 11, 2, 0, 5},
        {1, 0, 27, 0, true, 0, 28, 2, 0, 0},
        {1, 10, 28, 0, true, 9, 28, 4, 5, 0},
        {1, 10, 28, 2, true, 9, 28, 4, 5, 0},
        {1, 0, 28, 0, true, 0, 28, 0, 5, 5},
        {1, 0, 10, 0, false, 0, 10, 0, 5, 5},
        // down-right
        {3, 10, 10, 0, true, 11, 11, 3, 5, 5},
        {3, 37, 27, 0, true, 38, 28, 3, 0, 0},
        {3, 38, 10, 0, true, 38, 11, 2, 5, 5},
        {3, 38, 27, 0, true, 38, 28, 2, 5, 0},
        {3, 10, 28, 0, true, 11, 28, 6, 5, 5},
        {3, 37, 28, 0, true, 38, 28, 6, 0, 5},
        // up-left
        {7, 10, 10, 0, true, 9, 9, 7, 5, 5},
        {7, 0, 10, 0, true, 0, 9, 8, 0, 5},
        {7, 10, 0, 0, true, 9, 0, 4, 5, 0},
        // up-right
        {9, 10, 10, 0, true, 11, 9, 9, 5, 5},
        {9, 37, 10, 0, true, 38, 9, 9, 0, 5},
        {9, 38, 10, 0, true, 38, 9, 8, 0, 5},
        {9, 10, 0, 8, true, 11, 0, 6, 5, 0},
    };
    // When no part can move, as down-left from (0, 28), the position, lastStep and both offsets
    // stay as they were.
    for (const Case& c : cases) {
        Game_Character ch = Walker(c.x, c.y);
        ch.through = 1;
        ch.diagonalSlide = c.slide ? 1 : 0;
        ch.lastStep = c.lastStep;
        ch.offsetX = ch.offsetY = 5;
        ch.StepToward(c.d, true);
        const std::string what =
            "diagonal " + std::to_string(c.d) + " from " + std::to_string(c.x) + "," + std::to_string(c.y);
        EXPECT_EQ(ch.x, c.toX) << what;
        EXPECT_EQ(ch.y, c.toY) << what;
        EXPECT_EQ(ch.lastStep, c.newLastStep) << what;
        EXPECT_EQ(ch.offsetX, c.offsetX) << what;
        EXPECT_EQ(ch.offsetY, c.offsetY) << what;
    }
}

// The event at x 8 covers target columns 7 .. 9, so only the full diagonal to (9, 11) is blocked
// and both straight parts are free. lastStep picks the order: after 0 or 4 the step down comes
// first, after 2 the step left. diagonalSlideOnce alone also allows the fallback.
TEST_F(CharacterMovementTest, BlockedDiagonalTriesTheStraightPartsByLastStep) {
    AddEvent(7, 8, 11);  // blocks (9, 11), the corner of a step down-left from (10, 10)
    struct Case {
        int lastStep;
        bool slideOnce;
        int toX, toY;
    } cases[] = {{0, false, 10, 11}, {2, false, 9, 10}, {4, true, 10, 11}};
    for (const Case& c : cases) {
        Game_Character ch = Walker(10, 10);
        ch.lastStep = c.lastStep;
        ch.diagonalSlide = c.slideOnce ? 0 : 1;
        ch.diagonalSlideOnce = c.slideOnce ? 1 : 0;
        ch.StepDownLeft(true);
        EXPECT_EQ(ch.x, c.toX) << "lastStep " << c.lastStep;
        EXPECT_EQ(ch.y, c.toY) << "lastStep " << c.lastStep;
    }
    // With neither slide flag set, the blocked diagonal leaves the walker in place.
    Game_Character still = Walker(10, 10);
    still.StepDownLeft(true);
    EXPECT_EQ(still.x, 10);
    EXPECT_EQ(still.y, 10);
    EXPECT_EQ(still.direction, 1) << "a failed step still turns with turn set";
}

// With four facings a diagonal step first faces the part on the axis it already faces: from facing
// 6, down-left gives 4, then 2 once the step is taken. When neither part moves, the axis is kept:
// facing 4 on a blocked up-right becomes 6, and facing 2 becomes 8.
TEST_F(CharacterMovementTest, DiagonalFacingWithFourDirections) {
    Game_Character ch = Walker(10, 10);
    ch.eightDirections = 0;
    ch.direction = 6;
    ch.StepDownLeft(true);
    EXPECT_EQ(ch.direction, 2) << "faces 4 at once, then 2 once the step is taken";
    ch.direction = 6;
    ch.StepDownLeft(false);
    EXPECT_EQ(ch.direction, 4);
    ch = Walker(0, 28);  // nothing can be taken: only the turn
    ch.eightDirections = 0;
    ch.direction = 6;
    ch.StepDownLeft(true);
    EXPECT_EQ(ch.direction, 4);
    ch = Walker(38, 0);
    ch.eightDirections = 0;
    ch.direction = 4;
    ch.StepUpRight(true);
    EXPECT_EQ(ch.direction, 6);
    ch.direction = 2;
    ch.StepUpRight(true);
    EXPECT_EQ(ch.direction, 8);
}

// The table gives the order of the draw. With 8 directions the values 0 .. 7 mean down, left,
// right, up, down-left, down-right, up-left, up-right; seed 3 gives 21 mod 8 = 5, down-right. With
// 4 directions, seeds 4 .. 1 give down, left, right, up. A setting of 6 leaves the walker in
// place.
TEST_F(CharacterMovementTest, StepRandomFollowsTheGenerator) {
    // From seed s the generator gives 16807 s: its low three bits are 7 s mod 8.
    struct Case {
        int directions;
        unsigned seed;
        int dx, dy;
    } cases[] = {
        {8, 8, 0, 1},  {8, 7, -1, 0}, {8, 6, 1, 0},  {8, 5, 0, -1}, {8, 4, -1, 1}, {8, 3, 1, 1},
        {8, 2, -1, -1}, {8, 1, 1, -1}, {4, 4, 0, 1},  {4, 3, -1, 0}, {4, 2, 1, 0},  {4, 1, 0, -1},
        {6, 1, 0, 0},
    };
    // ByteSettings[2] holds the number of directions, and reseeding per case ties each draw to its
    // seed.
    for (const Case& c : cases) {
        GameInfo.ByteSettings[2] = static_cast<std::int8_t>(c.directions);
        GameRandom(RandomSetSeed, c.seed);
        Game_Character ch = Walker(10, 10);
        ch.direction = 5;
        ch.StepRandom();
        EXPECT_EQ(ch.x, 10 + c.dx) << c.directions << " directions, seed " << c.seed;
        EXPECT_EQ(ch.y, 10 + c.dy) << c.directions << " directions, seed " << c.seed;
    }
}

// With eight directions the approach from (10, 10) toward (13, 13) steps diagonally to (11, 11)
// and sets diagonalSlideOnce.
TEST_F(CharacterMovementTest, ApproachTakesTheDirectWayAndBreaksTiesByARandomBit) {
    Game_Player& p = LivePlayer();
    p.x = p.y = 13;
    Game_Character ch = Walker(10, 10);
    ch.MoveTowardPlayer();
    EXPECT_EQ(ch.x, 11);
    EXPECT_EQ(ch.y, 11);
    EXPECT_EQ(ch.diagonalSlideOnce, 1);

    // With four directions and equal distances of 3 and 3, an odd draw moves down and an even one
    // moves right, and the facing follows the step.
    GameInfo.ByteSettings[2] = 4;
    struct Case {
        unsigned seed;  // seed 1 draws an odd number, seed 2 an even one
        int toX, toY;
    } cases[] = {{1, 10, 11}, {2, 11, 10}};
    for (const Case& c : cases) {
        GameRandom(RandomSetSeed, c.seed);
        ch = Walker(10, 10);
        ch.MoveTowardPlayer();
        EXPECT_EQ(ch.x, c.toX) << "seed " << c.seed;
        EXPECT_EQ(ch.y, c.toY) << "seed " << c.seed;
        EXPECT_EQ(ch.direction, c.toX == 11 ? 6 : 2);
    }
    // Farther away vertically: vertically first; blocked there, sideways.
    p.y = 20;
    ch = Walker(10, 10);
    // With the player 10 rows down and 3 columns across, the vertical step comes first. Once event
    // 7 blocks (10, 11), the walker goes right instead; ByteSettings[2] still holds 4 here.
    ch.MoveTowardPlayer();
    EXPECT_EQ(ch.y, 11);
    AddEvent(7, 10, 11);
    ch = Walker(10, 10);
    ch.MoveTowardPlayer();
    EXPECT_EQ(ch.x, 11);
    EXPECT_EQ(ch.y, 10);
    // Standing on the target: nothing.
    ch = Walker(13, 20);
    ch.MoveTowardPlayer();
    EXPECT_EQ(ch.x, 13);
    EXPECT_EQ(ch.y, 20);
}

TEST_F(CharacterMovementTest, MoveTowardTakesTheShortWayRoundALoopingMap) {
    // A 10-wide looping map is 20 half tiles round; half of it (10) keeps the direct difference.
    struct Case {
        // targetTile is in tiles and is doubled into half tiles, so tile 9 is x 18 on a map 20
        // half tiles round.
        int x, targetTile;
        bool loop;
        int toX;
    } cases[] = {
        {2, 9, true, 1},     // 2 - 18 = -16, the other way 4: left
        {2, 9, false, 3},    // no loop: right
        {12, 1, true, 11},   // 12 - 2 = 10: a tie keeps +10, left
        {2, 6, true, 3},     // 2 - 12 = -10: a tie keeps -10, right
        {18, 0, true, 19},   // 18 - 0 = 18, the other way -2: right
    };
    for (const Case& c : cases) {
        EnterMap(10, 10, c.loop);
        Game_Character ch = Walker(c.x, 4);
        // Each case takes a single step of width 1, so toX is always x plus or minus one.
        EXPECT_TRUE(ch.MoveToward(false, c.targetTile, 2));
        EXPECT_EQ(ch.x, c.toX) << c.x << " toward tile " << c.targetTile << (c.loop ? " looping" : "");
    }
}

// With true the target is a character id: an event id, -2 for the player, or -3 to -7 for the
// followers, which are all moved to (30, 30). Ids -1, -8, 5 and INT_MIN find nothing, return false
// and leave the walker in place. Event 4 passes through, so it does not stop the walker stepping
// toward it.
TEST_F(CharacterMovementTest, MoveTowardACharacterOrNothing) {
    Game_Character ch = Walker(10, 10);
    EXPECT_FALSE(ch.MoveToward(true, -2, 0)) << "a map without events";
    Game_Event& e = AddEvent(4, 20, 10);
    e.through = 1;
    struct Case {
        int a;
        bool found;
        int toX, toY;
    } cases[] = {{4, true, 11, 10}, {5, false, 10, 10}, {-1, false, 10, 10}, {-2, true, 9, 9},
                 {-3, true, 11, 11}, {-7, true, 11, 11}, {-8, false, 10, 10}, {INT_MIN, false, 10, 10}};
    Game_Player& p = LivePlayer();
    p.x = p.y = 2;
    for (Game_Character& f : p.followers) f.x = f.y = 30;
    for (const Case& c : cases) {
        ch = Walker(10, 10);
        EXPECT_EQ(ch.MoveToward(true, c.a, 0), c.found) << "target " << c.a;
        EXPECT_EQ(ch.x, c.toX) << "target " << c.a;
        EXPECT_EQ(ch.y, c.toY) << "target " << c.a;
    }
    // A target in the second half of a pixel offset counts one half tile further.
    ch = Walker(20, 10);
    EXPECT_FALSE(ch.MoveToward(true, 4, 0)) << "standing on it";
    e.offsetX = 8;  // chipSize / 4
    // The offset of 8 moves the event's counted x from 20 to 21, so the walker steps right.
    EXPECT_TRUE(ch.MoveToward(true, 4, 0));
    EXPECT_EQ(ch.x, 21);
}

// The data version in WordSettings[15] picks the rule. From 220 with eight directions the way away
// is diagonal unless one distance is more than three times the other: (2, 1) goes to (11, 11),
// while (4, 1) goes sideways. Below 220, or with four directions, the longer distance gives the
// axis.
TEST_F(CharacterMovementTest, MoveAwayFromPlayerByDataVersion) {
    Game_Player& p = LivePlayer();
    p.x = 8;
    p.y = 9;
    struct Case {
        int directions, version;
        int px, py;
        int toX, toY;
    } cases[] = {
        {8, 220, 8, 9, 11, 11},   // (2, 1): diagonal away
        {8, 220, 6, 9, 11, 10},   // (4, 1): more than three times, sideways
        {8, 220, 10, 6, 10, 11},  // (0, 4): down
        {8, 219, 8, 9, 11, 10},   // the four-direction rule below 220
        {4, 10000, 9, 8, 10, 11}, // (1, 2): vertically
    };
    for (const Case& c : cases) {
        GameInfo.ByteSettings[2] = static_cast<std::int8_t>(c.directions);
        GameInfo.WordSettings[15] = static_cast<std::int16_t>(c.version);
        p.x = c.px;
        p.y = c.py;
        Game_Character ch = Walker(10, 10);
        ch.MoveAwayFromPlayer();
        EXPECT_EQ(ch.x, c.toX) << c.directions << "/" << c.version << " from " << c.px << "," << c.py;
        EXPECT_EQ(ch.y, c.toY) << c.directions << "/" << c.version << " from " << c.px << "," << c.py;
    }
    // A tie in four directions: the random bit picks the axis; blocked there, the other one.
    GameInfo.ByteSettings[2] = 4;
    p.x = p.y = 8;
    GameRandom(RandomSetSeed, 1);
    Game_Character ch = Walker(10, 10);
    ch.MoveAwayFromPlayer();
    EXPECT_EQ(ch.y, 11);
    // Reseeding to 1 repeats the draw that chose down, so the blocked step down falls to the
    // right.
    GameRandom(RandomSetSeed, 1);
    AddEvent(7, 10, 11);
    ch = Walker(10, 10);
    ch.MoveAwayFromPlayer();
    EXPECT_EQ(ch.x, 11);
    EXPECT_EQ(ch.y, 10);
}

// StepBackward moves opposite the facing and keeps the facing, so facing 9 moves to (9, 11).
// Facing 5 or 0 does not move, and dirFixed is 0 after every case.
TEST_F(CharacterMovementTest, StepBackwardKeepsTheFacing) {
    struct Case {
        int direction, toX, toY;
    } cases[] = {{2, 10, 9}, {4, 11, 10}, {9, 9, 11}, {1, 11, 9}, {5, 10, 10}, {0, 10, 10}};
    for (const Case& c : cases) {
        Game_Character ch = Walker(10, 10);
        ch.direction = static_cast<std::int16_t>(c.direction);
        ch.StepBackward();
        EXPECT_EQ(ch.x, c.toX) << "facing " << c.direction;
        EXPECT_EQ(ch.y, c.toY) << "facing " << c.direction;
        EXPECT_EQ(ch.direction, c.direction);
        EXPECT_EQ(ch.dirFixed, 0);
    }
}

// The expected values fit jumpPeak = (distance - speed + 15) / 2, with jumpCount twice the peak: 2
// half tiles at speed 3 give (2 - 3 + 15) / 2 = 7 and 14. A jump also resets pattern to
// restPattern and animCounter to 0.
TEST_F(CharacterMovementTest, JumpsLandFacePeakAndCount) {
    Game_Character ch = Walker(10, 10);
    ch.speed = 3;
    ch.pattern = 2;
    ch.animCounter = 5;
    ch.Jump(2, 0);
    EXPECT_EQ(ch.x, 12);
    EXPECT_EQ(ch.direction, 6);
    EXPECT_EQ(ch.jumpPeak, 7);
    EXPECT_EQ(ch.jumpCount, 14);
    EXPECT_EQ(ch.pattern, ch.restPattern);
    EXPECT_EQ(ch.animCounter, 0);

    // In place: no landing test, even standing inside a wall.
    Wall(5, 5);
    ch = Walker(10, 10);
    ch.Jump(0, 0);
    EXPECT_EQ(ch.x, 10);
    EXPECT_EQ(ch.jumpPeak, 6);
    EXPECT_EQ(ch.jumpCount, 12);

    // A blocked landing turns the character and does nothing more.
    ch = Walker(6, 2);
    // The landing at y -1 is off the map, so only the facing changes to 8, and jumpCount stays 0.
    ch.Jump(0, -3);
    EXPECT_EQ(ch.y, 2);
    EXPECT_EQ(ch.direction, 8);
    EXPECT_EQ(ch.jumpCount, 0);

    // Jumps of width-2 steps; a diagonal distance rounds down; a huge jump saturates.
    ch = Walker(10, 10);
    // Width 2 doubles the jump to (2, -2). Its distance of about 2.83 rounds down to 2, and with
    // equal parts the character faces 8.
    ch.stepWidth = 2;
    ch.Jump(1, -1);
    EXPECT_EQ(ch.x, 12);
    EXPECT_EQ(ch.y, 8);
    EXPECT_EQ(ch.direction, 8);
    EXPECT_EQ(ch.jumpPeak, (2 - 3 + 15) / 2);
    ch = Walker(10, 10);
    ch.through = 1;
    // Through on a looping map removes the landing refusal, so the INT_MAX parts reach the
    // saturation of jumpCount at INT_MAX.
    EnterMap(20, 15, true, true);
    ch.Jump(INT_MAX, INT_MAX);
    EXPECT_EQ(ch.jumpCount, INT_MAX);
}

// Eight facings turn right clockwise through 8, 9, 6, 3, 2, 1, 4, 7, and four facings through 2,
// 4, 8, 6. Values outside a table (3 with four facings, 5, 0, 12) keep their facing, and dirFixed
// blocks every turn.
TEST_F(CharacterMovementTest, TurnsByTheirTables) {
    struct Case {
        bool eight;
        int from, right, left;
    } cases[] = {
        {true, 8, 9, 7},  {true, 9, 6, 8},  {true, 6, 3, 9},  {true, 3, 2, 6},  {true, 2, 1, 3},
        {true, 1, 4, 2},  {true, 4, 7, 1},  {true, 7, 8, 4},  {false, 2, 4, 6}, {false, 4, 8, 2},
        {false, 8, 6, 4}, {false, 6, 2, 8}, {false, 3, 3, 3}, {true, 5, 5, 5},  {true, 0, 0, 0},
        {true, 12, 12, 12},
    };
    for (const Case& c : cases) {
        Game_Character ch = Walker(10, 10);
        ch.eightDirections = c.eight ? 1 : 0;
        ch.direction = static_cast<std::int16_t>(c.from);
        ch.stopFrames = 9;
        ch.TurnRight();
        EXPECT_EQ(ch.direction, c.right) << c.from << (c.eight ? " eight" : " four");
        // stopFrames is zeroed for any facing 1 .. 9 other than 5, even for 3 with four facings,
        // where the facing itself stays.
        EXPECT_EQ(ch.stopFrames, c.from >= 1 && c.from <= 9 && c.from != 5 ? 0 : 9) << c.from;
        ch.direction = static_cast<std::int16_t>(c.from);
        ch.TurnLeft();
        EXPECT_EQ(ch.direction, c.left) << c.from << (c.eight ? " eight" : " four");
        ch.direction = static_cast<std::int16_t>(c.from);
        ch.dirFixed = 1;
        ch.TurnRight();
        EXPECT_EQ(ch.direction, c.from);
    }
}

// Distances are the walker's position minus the player's, so (13, 12) gives (-3, -2): the player
// is down-right, which makes 3 toward and 7 away. Eight facings count the way as diagonal while
// the longer distance is at most three times the shorter: (-6, -2) is diagonal, (-7, -2) is not.
TEST_F(CharacterMovementTest, TurnTowardAndAwayFromThePlayer) {
    Game_Player& p = LivePlayer();
    struct Case {
        int px, py, offsetX;
        bool eight;
        int version, toward, away;
    } cases[] = {
        {13, 12, 0, true, 10000, 3, 7},   // (-3, -2): diagonal
        {13, 10, 0, true, 10000, 6, 4},
        {10, 7, 0, true, 10000, 8, 2},
        {16, 12, 0, true, 10000, 3, 7},   // (-6, -2): three times is still diagonal
        {17, 12, 0, true, 10000, 6, 4},   // (-7, -2): not diagonal
        {8, 12, 0, true, 10000, 1, 9},
        {8, 12, 0, true, 219, 1, 8},      // below 220 the way away is straight
        {13, 12, 0, false, 10000, 2, 4},  // four facings: the diagonal by the current facing (6)
        {10, 10, 8, true, 10000, 6, 4},   // an offset of chipSize / 4 counts one half tile
        {10, 10, 0, true, 10000, 2, 2},   // on the player: no turn
    };
    for (const Case& c : cases) {
        GameInfo.WordSettings[15] = static_cast<std::int16_t>(c.version);
        p.x = c.px;
        p.y = c.py;
        p.offsetX = c.offsetX;
        Game_Character ch = Walker(10, 10);
        ch.eightDirections = c.eight ? 1 : 0;
        // With the player on the walker, the case expects 2 both ways, so this starting facing is
        // what stays.
        ch.direction = 2;
        if (!c.eight) ch.direction = 6;
        ch.TurnTowardPlayer();
        EXPECT_EQ(ch.direction, c.toward) << "toward " << c.px << "," << c.py;
        ch.direction = c.eight ? 2 : 6;
        ch.TurnAwayFromPlayer();
        EXPECT_EQ(ch.direction, c.away) << "away from " << c.px << "," << c.py;
    }
    // On a looping map the short way round counts, without the offset term.
    EnterMap(10, 10, true);
    p.x = 19;
    p.y = 10;
    p.offsetX = 8;
    // From x 1 the player at 19 is 18 to the right directly, but only 2 to the left round the 20
    // half tiles, so the walker faces 4.
    Game_Character ch = Walker(1, 10);
    ch.TurnTowardPlayer();
    EXPECT_EQ(ch.direction, 4);
}

// Fine positions count 4 per pixel and 64 per half tile, so a half tile is 16 pixels. 20 pixels
// from offset 0 cross one half tile into x 11 with offsetX 4, and fineX grows by 80. Going left,
// -20 from x 10 ends at x 8 with offset 12, since 10 × 16 - 20 = 140 = 8 × 16 + 12.
TEST_F(CharacterMovementTest, MoveByOffsetCrossesHalfTilesAndStopsAtWalls) {
    Game_Character ch = Walker(10, 10);
    ch.MoveByOffset(20, 0);
    EXPECT_EQ(ch.x, 11);
    EXPECT_EQ(ch.offsetX, 4);
    EXPECT_EQ(ch.fineX, 10 * 64 + 80);
    EXPECT_EQ(ch.offsetDoneX, 20);
    EXPECT_EQ(ch.offsetRequestedX, 20);
    EXPECT_EQ(ch.offsetActive, 1);
    EXPECT_EQ(ch.offsetCrossed, 1);
    EXPECT_EQ(ch.stepWidth, 1);

    ch = Walker(10, 10);
    ch.MoveByOffset(-20, 0);
    EXPECT_EQ(ch.x, 8);
    EXPECT_EQ(ch.offsetX, 12);
    EXPECT_EQ(ch.fineX, 10 * 64 - 80);

    // Against a wall the offset drops back to the grid point.
    Wall(6, 5);  // half columns 12, 13
    // Starting at offset 4 with stepWidth 2, the wall refuses the next half column. The move falls
    // back to the grid point, offsetDoneX records the -4 actually moved, and stepWidth is 2 again
    // afterwards.
    ch = Walker(10, 10);
    ch.offsetX = 4;
    ch.fineX += 16;
    ch.stepWidth = 2;
    ch.MoveByOffset(20, 0);
    EXPECT_EQ(ch.x, 10);
    EXPECT_EQ(ch.offsetX, 0);
    EXPECT_EQ(ch.fineX, 10 * 64);
    EXPECT_EQ(ch.offsetDoneX, -4);
    EXPECT_EQ(ch.stepWidth, 2) << "restored";
    // Left against the map edge: only back to the grid point.
    ch = Walker(0, 10);
    ch.offsetX = 6;
    ch.fineX = 24;
    ch.MoveByOffset(-20, 0);
    EXPECT_EQ(ch.x, 0);
    EXPECT_EQ(ch.offsetX, 0);
    EXPECT_EQ(ch.fineX, 0);

    // Vertically the same, down and up.
    ch = Walker(10, 20);
    // Vertically, 20 pixels down give y 21 with offset 4. Then -30 from 21 × 16 + 4 = 340 leaves
    // 310 = 19 × 16 + 6.
    ch.MoveByOffset(0, 20);
    EXPECT_EQ(ch.y, 21);
    EXPECT_EQ(ch.offsetY, 4);
    ch.MoveByOffset(0, -30);
    EXPECT_EQ(ch.y, 19);
    EXPECT_EQ(ch.offsetY, 6);
    EXPECT_EQ(ch.fineY, 19 * 64 + 24);
}

// On a looping map the moved x is not wrapped: 324 pixels from x 2 end at x 22 with offset 4.
// INT_MAX gives x = 2 + INT_MAX / 16 with offset 15, and INT_MIN, a multiple of 16, leaves offset
// 0. -324 is -21 × 16 + 12, so x 2 - 21 with offset 12.
TEST_F(CharacterMovementTest, AHugePixelMoveRoundALoopingMapEnds) {
    EnterMap(4, 4, true);  // 8 half tiles round
    Game_Character ch = Walker(2, 2);
    ch.MoveByOffset(INT_MAX, 0);
    EXPECT_EQ(ch.x, 2 + INT_MAX / 16);
    EXPECT_EQ(ch.offsetX, INT_MAX % 16);
    ch = Walker(2, 2);
    ch.MoveByOffset(16 * 20 + 4, 0);
    EXPECT_EQ(ch.x, 22);
    EXPECT_EQ(ch.offsetX, 4);
    EXPECT_EQ(ch.fineX, 2 * 64 + 4 * (16 * 20 + 4));
    ch = Walker(2, 2);
    ch.MoveByOffset(INT_MIN, 0);
    EXPECT_EQ(ch.x, 2 - (-(static_cast<long long>(INT_MIN)) / 16));
    EXPECT_EQ(ch.offsetX, 0);
    ch = Walker(2, 2);
    ch.MoveByOffset(-(16 * 20 + 4), 0);
    EXPECT_EQ(ch.x, 2 - 21);
    EXPECT_EQ(ch.offsetX, 12);
}

// Only the player moves the camera, and only while ScrollLock is clear. From x 20 the player's
// fine x of 20 × 64 + 16 = 1296 moves 32 to 1328, past 1216, so cameraX grows by the same 32. From
// x 18 the player reaches only 1200 and the camera stays, but a shift of -40 lowers the point to
// 1056 and the camera follows. Moving left, the camera follows only while the player is before the
// point.
TEST_F(CharacterMovementTest, ThePlayersPixelMoveTakesTheCamera) {
    EnterMap(40, 30);
    Game_Player& p = LivePlayer();
    p.through = 0;
    struct Case {
        const char* what;
        int x, dx, dy, cameraX, cameraY;
        bool locked;
        int shiftX, shiftY;
        int newCameraX, newCameraY;
    } cases[] = {
        // Tx = 2 (640 - 32) = 1216: the player at 320 pixels (4 sx = 1280) pulls the camera right.
        {"right past the middle", 20, 8, 0, 0, 0, false, 0, 0, 32, 0},
        {"right before the middle", 18, 8, 0, 0, 0, false, 0, 0, 0, 0},
        {"left before the middle", 18, -8, 0, 400, 0, false, 0, 0, 368, 0},
        {"left past the middle", 20, -8, 0, 40, 0, false, 0, 0, 40, 0},
        {"locked", 20, 8, 0, 0, 0, true, 0, 0, 0, 0},
        {"down past the middle", 20, 0, 8, 0, 0, false, 0, 0, 0, 32},
        {"up with the camera low", 10, 0, -8, 0, 400, false, 0, 0, 0, 368},
        // A camera shift moves the point of following by twice the shift: 1376 and 1056.
        {"right, shifted right", 20, 8, 0, 0, 0, false, 40, 0, 0, 0},
        {"right, shifted left", 18, 8, 0, 0, 0, false, -40, 0, 32, 0},
        {"down, shifted down", 20, 0, 8, 0, 0, false, 0, 200, 0, 0},
    };
    for (const Case& c : cases) {
        MapState& m = LiveMapState();
        m.cameraX = c.cameraX;
        m.cameraY = c.cameraY;
        LiveScreenState().ScrollLock = c.locked ? 1 : 0;
        // System variables 131 and 132 hold the camera shift in x and y.
        SetSystemVariable(LiveVariableStore(), 131, c.shiftX);
        SetSystemVariable(LiveVariableStore(), 132, c.shiftY);
        p.x = c.x;
        p.y = c.x;
        p.fineX = p.x * 64;
        p.fineY = p.y * 64;
        p.offsetX = p.offsetY = 4;
        p.fineX += 16;
        p.fineY += 16;
        p.MoveByOffset(c.dx, c.dy);
        EXPECT_EQ(m.cameraX, c.newCameraX) << c.what;
        EXPECT_EQ(m.cameraY, c.newCameraY) << c.what;
    }
    // Another character never moves the camera.
    LiveScreenState().ScrollLock = 0;
    LiveMapState().cameraX = 0;
    Game_Character ch = Walker(20, 20);
    ch.MoveByOffset(8, 0);
    EXPECT_EQ(LiveMapState().cameraX, 0);
}

}  // namespace
}  // namespace Game
