// Tests of the character frame update: the glide and its speeds, the walking animation and its table, the
// shake, the jump arc and lift, and the screen position on plain and looping maps.
#include <climits>
#include <vector>

#include "tests/game/mapmove/MapMoveFixture.h"

namespace Game {
namespace {

using namespace MapMoveTest;

class CharacterUpdateTest : public MapMoveFixture {};

// At chip size 32 a half tile is 64 quarter pixels, so frame step 1 glides 8 per frame for 8
// frames and frame step 2 glides 16 per frame for 4. Either way the wait counter ends at 10 − 8 ×
// 1 = 10 − 4 × 2 = 2. The first still update then shifts the moved flags, leaving 0 for the last
// frame and 1 for the frame before.
TEST_F(CharacterUpdateTest, OneHalfTileGlidesInEightFramesOrFourAtFrameStepTwo) {
    struct Case {
        int frameStep, frames, perFrame;
    } cases[] = {{1, 8, 8}, {2, 4, 16}};
    for (const Case& c : cases) {
        // FrameMultiplier is global, so the second case leaves it at 2 until the fixture's SetUp
        // sets it back to 1 for the next test.
        FrameMultiplier = c.frameStep;
        Game_Character ch = Walker(0, 0);
        ch.x = 1;  // one half tile right: 64 quarter pixels at chip size 32
        ch.waitFrames = 10;
        for (int f = 1; f <= c.frames; ++f) {
            ch.UpdateSlide();
            EXPECT_EQ(ch.fineX, c.perFrame * f) << "frame step " << c.frameStep << ", frame " << f;
        }
        EXPECT_EQ(ch.fineX, 64);
        // The arrival frame already counts one frame step, so a further still update gives 2 ×
        // frameStep.
        EXPECT_EQ(ch.stopFrames, c.frameStep) << "counts from the frame of arrival";
        EXPECT_EQ(ch.waitFrames, 10 - c.frames * c.frameStep);
        ch.UpdateSlide();
        EXPECT_EQ(ch.fineX, 64);
        EXPECT_EQ(ch.stopFrames, 2 * c.frameStep);
        EXPECT_EQ(ch.movedLastFrame, 0);
        EXPECT_EQ(ch.movedTwoFramesAgo, 1);
    }
}

// Walker leaves speed at its default, which these expectations show reads the speed-3 entries.
// Players and followers take 5 from the first table and plain events take 12 from the second.
TEST_F(CharacterUpdateTest, ThePlayerAndFollowersReadTheFirstSpeedTableEventsTheSecond) {
    GameInfo.WordSettings[2 * 3 + 1] = 5;   // first table, speed 3
    GameInfo.WordSettings[2 * 3 + 2] = 12;  // second table, speed 3
    struct Case {
        bool player, follower;
        int step;
    } cases[] = {{true, false, 5}, {false, true, 5}, {false, false, 12}};
    for (const Case& c : cases) {
        Game_Character ch = Walker(0, 0);
        ch.isPlayer = c.player ? 1 : 0;
        ch.isFollower = c.follower ? 1 : 0;
        ch.y = 1;
        ch.UpdateSlide();
        EXPECT_EQ(ch.fineY, c.step);
    }
}

// The walker is 4 half tiles (256 quarter pixels) from its target, so a single step is never cut
// short. Speeds of 6 and above read the top entry (64), and speeds of 0 and below read the bottom
// entry (1).
TEST_F(CharacterUpdateTest, SpeedsAndAnimationSpeedsOutsideTheTablesReadTheNearestEnd) {
    struct Case {
        int speed, step;
    } cases[] = {{9, 64}, {-1, 1}, {6, 64}, {0, 1}, {SHRT_MAX, 64}};
    for (const Case& c : cases) {
        Game_Character ch = Walker(0, 0);
        ch.x = 4;
        ch.speed = static_cast<std::int16_t>(c.speed);
        ch.UpdateSlide();
        EXPECT_EQ(ch.fineX, c.step) << "speed " << c.speed;
        // The clamp applies only to the table read, so the field itself keeps the out-of-range
        // value.
        EXPECT_EQ(ch.speed, c.speed) << "the stored value stays";
    }
    // Animation speed -1 reads interval 0: the pattern changes on every frame with a tick counted.
    Game_Character ch = Walker(0, 0);
    ch.x = 100;
    ch.animSpeed = -1;
    ch.UpdateSlide();
    EXPECT_EQ(ch.pattern, 2);
    ch.UpdateSlide();
    EXPECT_EQ(ch.pattern, 1);
    // An animation speed of 40 reads the last interval, 84. A counter already at 84 goes past it
    // on this tick, so the pattern changes and the counter restarts at 0.
    ch.animSpeed = 40;  // reads 84 ticks
    ch.animCounter = 84;
    ch.UpdateSlide();
    EXPECT_EQ(ch.pattern, 0);
    EXPECT_EQ(ch.animCounter, 0);
}

// System variables 129 and 130 scale the x and y steps of a diagonal glide. At 0 percent each axis
// still moves 1. At 50 and 100 percent of the default step of 8, x gains 4 (1 → 5) and y gains 8
// (1 → 9).
TEST_F(CharacterUpdateTest, DiagonalGlideSharesAtLeastOneQuarterPixel) {
    SetSystemVariable(LiveVariableStore(), 129, 0);
    SetSystemVariable(LiveVariableStore(), 130, -5);  // stored as 0
    Game_Character ch = Walker(0, 0);
    ch.x = ch.y = 1;
    ch.UpdateSlide();
    EXPECT_EQ(ch.fineX, 1);
    EXPECT_EQ(ch.fineY, 1);
    SetSystemVariable(LiveVariableStore(), 129, 50);
    SetSystemVariable(LiveVariableStore(), 130, 100);
    ch.UpdateSlide();
    EXPECT_EQ(ch.fineX, 5);
    EXPECT_EQ(ch.fineY, 9);
}

// With loop mode 0 the pattern runs back and forth between 0 and count − 1 (5 patterns: 3, 4, 3,
// 2, 1, 0, 1, ...). With loop mode 1 it wraps from the last pattern to 0.
TEST_F(CharacterUpdateTest, PatternsCycleByCountAndLoopMode) {
    struct Case {
        int patterns, loop, base, rest;
        std::vector<int> sequence;
    } cases[] = {
        {3, 0, 1, 1, {2, 1, 0, 1, 2, 1, 0, 1}},
        {5, 0, 2, 2, {3, 4, 3, 2, 1, 0, 1, 2, 3}},
        {3, 1, 1, 1, {2, 0, 1, 2, 0}},
        {4, 1, 0, 0, {1, 2, 3, 0, 1}},
        {5, 1, 2, 2, {3, 4, 0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        GameInfo.ByteSettings[7] = static_cast<std::int8_t>(c.patterns);
        GameInfo.ByteSettings[9] = static_cast<std::int8_t>(c.loop);
        Game_Character ch = Walker(0, 0);
        ch.animBase = static_cast<std::int16_t>(c.base);
        ch.restPattern = static_cast<std::int16_t>(c.rest);
        ch.pattern = static_cast<std::int16_t>(c.rest);
        ch.animStep = 0;
        std::vector<int> seen;
        for (std::size_t i = 0; i < c.sequence.size(); ++i) {
            // A counter far above any interval forces a pattern change on every update, and
            // clearing stopFrames each time keeps the still walker cycling instead of settling to
            // rest.
            ch.animCounter = 1000;
            ch.stopFrames = 0;
            ch.UpdateSlide();
            seen.push_back(ch.pattern);
        }
        EXPECT_EQ(seen, c.sequence) << c.patterns << " patterns, loop " << c.loop;
    }
}

// At speed 0 a glide of 200 half tiles cannot end within 44 frames. The default animation speed
// reads interval 10, so the pattern changes on the 11th tick of each stride: 2, 1, 0, 1 around
// rest pattern 1.
TEST_F(CharacterUpdateTest, WalkingChangesThePatternAfterMoreThanTheIntervalAndRestsWhenStill) {
    Game_Character ch = Walker(0, 0);
    ch.x = 200;
    ch.speed = 0;  // one quarter pixel per tick: still walking after 44 frames
    std::vector<int> frames, patterns;
    for (int f = 1; f <= 44; ++f) {
        const int before = ch.pattern;
        ch.UpdateSlide();
        if (ch.pattern != before) {
            frames.push_back(f);
            patterns.push_back(ch.pattern);
        }
    }
    EXPECT_EQ(frames, (std::vector<int>{11, 22, 33, 44}));
    EXPECT_EQ(patterns, (std::vector<int>{2, 1, 0, 1}));

    // Stopped mid-stride: the cycle runs to its next change, which returns to the rest pattern.
    ch = Walker(0, 0);
    ch.pattern = 2;
    ch.animStep = 1;
    // Eleven updates are one full interval, and the change they reach lands on the rest pattern
    // and resets the step.
    for (int f = 0; f < 11; ++f) ch.UpdateSlide();
    EXPECT_EQ(ch.pattern, ch.restPattern);
    EXPECT_EQ(ch.animStep, 0);
    for (int f = 0; f < 30; ++f) ch.UpdateSlide();
    EXPECT_EQ(ch.animCounter, 0) << "a character at rest counts no ticks";
    // Stepping in place counts three quarters of a tick and keeps cycling.
    ch.stepAnim = 1;
    // At 0.75 tick per frame, 13 frames make 9.75 ticks, which is not more than 10. The 14th frame
    // makes 10.5, so only that update changes the pattern.
    for (int f = 0; f < 13; ++f) ch.UpdateSlide();
    EXPECT_EQ(ch.pattern, 1) << "9.75 ticks";
    ch.UpdateSlide();
    EXPECT_EQ(ch.pattern, 2);
}

// With 5 patterns the first update swaps in a second interval table. Later updates, by this
// character or another, leave it as it is, so the swap happens once per run.
TEST_F(CharacterUpdateTest, FivePatternsChangeTheIntervalTableOnce) {
    GameInfo.ByteSettings[7] = 5;
    Game_Character ch = Walker(0, 0);
    ch.UpdateSlide();
    const std::vector<int> changed{0, 3, 5, 8, 12, 40, 63};
    EXPECT_EQ(std::vector<int>(AnimIntervalTable, AnimIntervalTable + 7), changed);
    ch.UpdateSlide();
    Walker(2, 2).UpdateSlide();
    EXPECT_EQ(std::vector<int>(AnimIntervalTable, AnimIntervalTable + 7), changed);

    // Three patterns at the first update: the table stays for the rest of the run.
    static const int intervals[7] = {0, 6, 10, 16, 24, 60, 84};
    for (int i = 0; i < 7; ++i) AnimIntervalTable[i] = intervals[i];
    // Clearing the settled flag lets the next update decide again. Three patterns settle the table
    // unchanged, so setting 5 patterns afterwards changes nothing.
    AnimIntervalTableSettled = false;
    GameInfo.ByteSettings[7] = 3;
    ch.UpdateSlide();
    GameInfo.ByteSettings[7] = 5;
    ch.UpdateSlide();
    EXPECT_EQ(std::vector<int>(AnimIntervalTable, AnimIntervalTable + 7), std::vector<int>(intervals, intervals + 7));
}

// The shift climbs by shakeX / shakePeriod = 2 (and shakeY / shakePeriod = −1) per frame to the
// full swing and back. After ten updates it is 0 and the count of 1 is used up.
TEST_F(CharacterUpdateTest, ShakeSwingsOnceOrForever) {
    Game_Character ch = Walker(0, 0);
    ch.shakeX = 10;
    ch.shakeY = -5;
    ch.shakeCount = 1;
    ch.shakePeriod = 5;
    ch.shakeTimer = 10;
    std::vector<int> xs, ys;
    for (int f = 0; f < 12; ++f) {
        ch.UpdateSlide();
        xs.push_back(ch.shiftX);
        ys.push_back(ch.shiftY);
    }
    EXPECT_EQ(xs, (std::vector<int>{0, 2, 4, 6, 8, 10, 8, 6, 4, 0, 0, 0}));
    EXPECT_EQ(ys, (std::vector<int>{0, -1, -2, -3, -4, -5, -4, -3, -2, 0, 0, 0}));
    EXPECT_EQ(ch.shakeCount, 0);

    // A count of 100000 alternates between two values and the sign between swings.
    ch.shakeCount = 100000;
    ch.shakeTimer = 10;
    int positive = 0, negative = 0;
    for (int f = 0; f < 1000; ++f) {
        ch.UpdateSlide();
        EXPECT_TRUE(ch.shakeCount == 100000 || ch.shakeCount == 100001) << ch.shakeCount;
        positive += ch.shiftX > 0;
        negative += ch.shiftX < 0;
    }
    EXPECT_GT(positive, 0);
    EXPECT_GT(negative, 0);

    // A period of 0 from a damaged save counts as 1 instead of dividing by zero.
    ch.shakeCount = 3;
    ch.shakePeriod = 0;
    ch.shakeTimer = 1;
    for (int f = 0; f < 10; ++f) ch.UpdateSlide();
    EXPECT_EQ(ch.shakeCount, 0);
    EXPECT_EQ(ch.shiftX, 0);
}

// With cyclePeriod 3, mode 0 runs the phase through 0..5 (twice the period), mode 1 through 0..2,
// and mode 2 holds it at 0. The flash and fade counts run down during the first mode's updates and
// stay at 0.
TEST_F(CharacterUpdateTest, TimedEffectsCountDown) {
    Game_Character ch = Walker(0, 0);
    ch.flashFramesLeft = 2;
    ch.fadeFramesLeft = 1;
    ch.cyclePeriod = 3;
    struct Mode {
        int mode;
        std::vector<int> phases;
    } modes[] = {{0, {1, 2, 3, 4, 5, 0, 1}}, {1, {1, 2, 0, 1, 2, 0, 1}}, {2, {0, 0, 0, 0, 0, 0, 0}}};
    for (const Mode& m : modes) {
        ch.cycleMode = m.mode;
        ch.cyclePhase = 0;
        std::vector<int> seen;
        for (std::size_t i = 0; i < m.phases.size(); ++i) {
            ch.UpdateSlide();
            seen.push_back(ch.cyclePhase);
        }
        EXPECT_EQ(seen, m.phases) << "mode " << m.mode;
    }
    EXPECT_EQ(ch.flashFramesLeft, 0);
    EXPECT_EQ(ch.fadeFramesLeft, 0);
}

// Jump(2, 0) from half tile 10 targets half tile 12, that is 768 quarter pixels. Over its 14
// counts fineX never passes the target, and it lands exactly on it with the count at 0.
TEST_F(CharacterUpdateTest, JumpArcLandsAndLiftsByChipSize) {
    Game_Character ch = Walker(10, 10);
    ch.Jump(2, 0);  // peak 7, count 14
    const int target = 12 * 64;
    for (int f = 0; f < 14; ++f) {
        ch.UpdateSlide();
        EXPECT_LE(ch.fineX, target);
    }
    EXPECT_EQ(ch.jumpCount, 0);
    EXPECT_EQ(ch.fineX, target);

    struct Case {
        int chip, lift;
    } cases[] = {{16, -14}, {32, -29}, {40, -36}, {48, -49}};
    for (const Case& c : cases) {
        ChipSize = c.chip;
        Game_Character j = Walker(0, 0);
        j.jumpPeak = 7;
        const int ground = j.GetScreenY(false);
        j.jumpCount = 7;
        EXPECT_EQ(j.GetScreenY(false) - ground, c.lift) << "chip " << c.chip;
        EXPECT_EQ(j.GetScreenBaseY(), ground) << "the base ignores the lift";
        j.jumpCount = 14;
        EXPECT_EQ(j.GetScreenY(false), ground) << "no lift at the start";
    }
    // A huge jump saturates instead of overflowing.
    ChipSize = 32;
    Game_Character huge = Walker(0, 0);
    // Peak × count would overflow int here, so the screen y is expected to clamp to INT_MIN.
    huge.jumpPeak = INT_MAX;
    huge.jumpCount = INT_MAX / 2;
    EXPECT_EQ(huge.GetScreenY(false), INT_MIN);
}

TEST_F(CharacterUpdateTest, ScreenPositionsOnPlainAndLoopingMaps) {
    Game_Character ch = Walker(10, 6);
    ch.height = 8;
    ch.shiftX = 2;
    ch.shiftY = -3;
    LiveMapState().cameraX = 6;  // 1.5 pixels: rounded up
    LiveMapState().cameraY = 0;
    // fineX 640 minus the 6-quarter-pixel camera is 634, or 158.5 pixels, and the + 3 rounds it up
    // to 159. Adding half the chip (16) and shiftX 2 gives 177.
    EXPECT_EQ(ch.GetScreenX(false), (640 - 6 + 3) / 4 + 16 + 2);
    // fineY 384 is 96 pixels. Height 8 raises the sprite, the chip size 32 moves the point to its
    // foot, and shiftY −3 applies. The base y leaves out the height.
    EXPECT_EQ(ch.GetScreenY(false), 6 * 16 - 8 + 32 - 3);
    EXPECT_EQ(ch.GetScreenBaseY(), 6 * 16 + 32 - 3);

    // A looping map narrower than the screen (10 tiles, 320 pixels of 640) keeps points on the screen.
    EnterMap(10, 10, true, false);
    struct Case {
        int fineX;
        bool wrap;
        int sx;
    } cases[] = {
        {(500 - 16) * 4, false, 500},
        {(640 - 16) * 4, false, 640},
        {(641 - 16) * 4, false, 641 - 320},
        {(-100 - 16) * 4, true, 220},
        {(-100 - 16) * 4, false, -100},
        {(-700 - 16) * 4, true, 260},
    };
    // On the 320-pixel map, x up to 640 stays, and 641 comes back one width to 321. With wrap set,
    // negative x is raised by whole widths: −100 → 220, −700 → 260. Without wrap, −100 stays where
    // it is.
    for (const Case& c : cases) {
        Game_Character w = Walker(0, 0);
        w.fineX = c.fineX;
        EXPECT_EQ(w.GetScreenX(c.wrap), c.sx) << c.fineX << (c.wrap ? " wrap" : "");
    }
    // Wider than the screen (40 tiles, 1280 pixels): past 640 + 320 the far copy comes round.
    EnterMap(40, 10, true, false);
    Game_Character w = Walker(0, 0);
    w.fineX = (960 - 16) * 4;
    EXPECT_EQ(w.GetScreenX(false), 960);
    w.fineX = (961 - 16) * 4;
    EXPECT_EQ(w.GetScreenX(false), 961 - 1280);

    // Looping vertically (10 tiles, 320 pixels): above the top and below the map's height come round.
    EnterMap(10, 10, false, true);
    struct YCase {
        int fineY;
        bool wrap;
        int sy, baseY;
    } ycases[] = {
        {(100 - 32) * 4, false, 100, 100},
        {(-32) * 4, false, 320, 320},        // y 0 or less is brought below
        {(-100 - 32) * 4, true, 220, 220},
        {(330 - 32) * 4, false, 10, 10},
    };
    // On the vertical loop, a screen y of 0 or less, or one past the map's 320 pixels, is moved by
    // one height (0 → 320, 330 → 10). With wrap, −100 comes round to 220. The base y follows the
    // same rule.
    for (const YCase& c : ycases) {
        Game_Character v = Walker(0, 0);
        v.fineY = c.fineY;
        EXPECT_EQ(v.GetScreenY(c.wrap), c.sy) << c.fineY;
        EXPECT_EQ(v.GetScreenBaseY(), c.baseY) << c.fineY;
    }
    // The extended draw range lowers the bound: first row -3 allows (-3 + 1) x 32 x 4 = -256.
    MapSceneDraw.extendedDrawRange = 1;
    MapSceneDraw.firstRow = -3;
    Game_Character v = Walker(0, 0);
    v.fineY = (-100 - 32) * 4;
    EXPECT_EQ(v.GetScreenY(true), -100);
    EXPECT_EQ(v.GetScreenBaseY(), -100);
    // Row −1 makes the bound (−1 + 1) × 32 × 4 = 0, so −100 comes round to 220 again.
    MapSceneDraw.firstRow = -1;
    EXPECT_EQ(v.GetScreenY(true), 220);
}

}  // namespace
}  // namespace Game
