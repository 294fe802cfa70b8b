// The player's step by input, the followers and their trails, the camera centring and the map wrap.
#include <vector>

#include "game/screen/ScreenSystem.h"
#include "tests/game/mapplayer/PlayerFixture.h"

namespace Game::PlayerTest {
namespace {

class PlayerMove : public PlayerFixture {};

TEST_F(PlayerMove, EightWayInputStepsByTheKeysHeld) {
    // The test names pair the value 8 here with eight-way input, and the value 4 in the next test
    // with four-way input.
    GameInfo.ByteSettings[2] = 8;
    struct Case {
        bool up, down, left, right;
        int dir8;
        int dx, dy;
    };
    // A diagonal is taken only when both of its keys are held. Where dir8 reports a diagonal but
    // only one key is held, the step goes along that key: dir8 1 with only down held gives dx 0,
    // dy 1. Where no matching key is held, or dir8 is 5, the player stays on (10, 10).
    const Case cases[] = {
        {false, true, true, false, 1, -1, 1},    // down + left: down-left
        {false, true, false, false, 1, 0, 1},    // only down while the input says down-left: down
        {false, false, true, false, 1, -1, 0},   // only left: left
        {true, false, false, true, 9, 1, -1},    // up + right
        {false, false, false, true, 7, 0, 0},    // up-left reported, neither key held
        {false, true, false, false, 2, 0, 1},
        {false, false, false, false, 2, 0, 0},   // the key is not held
        {true, true, true, true, 5, 0, 0},       // 5 does nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dir8 " << c.dir8 << " keys " << c.up << c.down << c.left << c.right);
        Game_Player& p = LivePlayer();
        // The previous case moved the player, so each case starts again from (10, 10) before one
        // update.
        Place(p, 10, 10);
        Hold(c.up, c.down, c.left, c.right, c.dir8, 0);
        p.PlayerMoveByInput(1, 0);
        // The tile coordinates are checked right after a single call, so they change as the step
        // begins, before any glide frames run.
        EXPECT_EQ(p.x, 10 + c.dx);
        EXPECT_EQ(p.y, 10 + c.dy);
    }
}

TEST_F(PlayerMove, FourWayInputStepsByTheFourWayDirection) {
    GameInfo.ByteSettings[2] = 4;
    Game_Player& p = LivePlayer();
    // The held keys are down and left and dir4 is 4, so the player steps left to x 9. In the
    // second check only down is held, so the key for dir4 is missing and the player stays.
    Hold(false, true, true, false, 1, 4);
    p.PlayerMoveByInput(1, 0);
    EXPECT_EQ(p.x, 9);
    EXPECT_EQ(p.y, 10);

    Place(p, 10, 10);
    Hold(false, true, false, false, 1, 4);  // the four-way key is not held
    p.PlayerMoveByInput(1, 0);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 10);
}

TEST_F(PlayerMove, InputIsIgnoredWhileSomethingHoldsThePlayer) {
    GameInfo.ByteSettings[2] = 8;
    Game_Player& p = LivePlayer();
    // This resets the player to (10, 10), holds right (6 on both the eight-way and four-way
    // inputs), runs one update and reports whether the player reached x 11.
    auto stepsRight = [&] {
        Place(p, 10, 10);
        Hold(false, false, false, true, 6, 6);
        p.PlayerMoveByInput(1, 0);
        return p.x == 11;
    };
    EXPECT_TRUE(stepsRight());
    p.PlayerMoveByInput(0, 0);

    // Each hold is set, checked and cleared again, so every later check fails for only one cause.
    RunState.mapEventRunning = 1;
    EXPECT_FALSE(stepsRight());
    RunState.mapEventRunning = 0;

    LiveScreenSystem().WindowShown = 1;  // a message window holds the player
    EXPECT_FALSE(stepsRight());
    LiveScreenSystem().WindowShown = 0;

    // moveEnabled is indexed by direction, so slot 6 is right.
    LiveInputState().moveEnabled[6] = 0;  // right disabled for movement
    EXPECT_FALSE(stepsRight());
    LiveInputState().moveEnabled[6] = 1;

    p.routeForced = 1;
    EXPECT_FALSE(stepsRight());
    p.routeForced = 0;

    // Still gliding from the last step: no new step.
    Place(p, 10, 10);
    // StepRight(true) already sets x to 11. The held right key on the next update must not start a
    // second step while the glide is unfinished, so x stays 11 rather than becoming 12.
    p.StepRight(true);
    Hold(false, false, false, true, 6, 6);
    p.PlayerMoveByInput(1, 0);
    EXPECT_EQ(p.x, 11);
}

TEST_F(PlayerMove, GatheringPutsEveryFollowerOnThePlayerWithAHundredEmptySteps) {
    Game_Player& p = LivePlayer();
    p.offsetTrailX = {1, 2};
    p.offsetTrailY = {3, 4};
    p.offsetX = 5;
    // Gathering makes five followers, each on the player's tile and fine position and carrying its
    // offsetX of 5. It refills the step trail with 100 zeros and empties both offset trails.
    p.GatherFollowers();
    ASSERT_EQ(p.followers.size(), 5u);
    for (const Game_Character& f : p.followers) {
        EXPECT_EQ(f.x, p.x);
        EXPECT_EQ(f.y, p.y);
        EXPECT_EQ(f.fineX, p.fineX);
        EXPECT_EQ(f.fineY, p.fineY);
        EXPECT_EQ(f.offsetX, 5);
    }
    EXPECT_EQ(p.followerTrail, std::vector<std::int32_t>(100, 0));
    EXPECT_TRUE(p.offsetTrailX.empty());
    EXPECT_TRUE(p.offsetTrailY.empty());
}

// The player steps right three times and down three times, each step glided out; follower n then has taken
// the player's steps up to the (6 - n x gap)-th.
TEST_F(PlayerMove, FollowersRepeatThePlayersStepsGapStepsLater) {
    // The gap comes from FollowerValue. With gap 2, follower 1 has taken 6 - 2 = 4 steps, three
    // right and one down, so it stands on (13, 11). Follower 3 has taken none, and so has follower
    // 5, whose count 6 - 10 is negative. With gap 1, follower 5 has taken one step, to (11, 10).
    for (int gap : {1, 2}) {
        SCOPED_TRACE(gap);
        LivePlayer() = Game_Player();
        Game_Player& p = LivePlayer();
        Place(p, 10, 10);
        LiveScreenState().FollowerValue = static_cast<std::int16_t>(gap);
        p.GatherFollowers();
        const int steps[] = {6, 6, 6, 2, 2, 2};
        for (int d : steps) {
            p.StepToward(d, true);
            SettleFrames();
        }
        EXPECT_EQ(p.x, 13);
        EXPECT_EQ(p.y, 13);
        for (int n = 1; n <= 5; ++n) {
            int dx = 0, dy = 0;
            for (int j = 0; j < 6 - n * gap; ++j) (steps[j] == 6 ? dx : dy) += 1;
            SCOPED_TRACE(n);
            EXPECT_EQ(p.followers[static_cast<std::size_t>(n - 1)].x, 10 + dx);
            EXPECT_EQ(p.followers[static_cast<std::size_t>(n - 1)].y, 10 + dy);
        }
        // Each step adds one entry and drops one, so the trail stays at the 100 entries set by
        // gathering.
        EXPECT_EQ(p.followerTrail.size(), 100u);  // one entry in front, one off the back per step
        for (const Game_Character& f : p.followers) EXPECT_EQ(f.speed, p.speed);
    }
}

TEST_F(PlayerMove, FollowersStandStillWhileThePartyIsOffAndTakeTheirShadows) {
    Game_Player& p = LivePlayer();
    // While PartyFlag is 0, the followers stay on x 10 after the player's two steps. Each
    // follower's shadow byte comes from PartyMembers. In these cases -1 gives 0x03, the low byte
    // of PartyValue 0x1203. The other negatives, -2 and -5, give 255, while 7 and 300 give their
    // low bytes, 7 and 44.
    LiveScreenState().PartyFlag = 0;
    LiveScreenState().FollowerValue = 1;
    LiveScreenState().PartyValue = 0x1203;
    LiveScreenState().PartyMembers = {-1, -2, 7, -5, 300};
    p.GatherFollowers();
    p.StepRight(true);
    p.StepRight(true);
    SettleFrames();
    for (const Game_Character& f : p.followers) EXPECT_EQ(f.x, 10);
    EXPECT_EQ(p.followers[0].optionBytes[0], 0x03);
    EXPECT_EQ(p.followers[1].optionBytes[0], 255);
    EXPECT_EQ(p.followers[2].optionBytes[0], 7);
    EXPECT_EQ(p.followers[3].optionBytes[0], 255);
    EXPECT_EQ(p.followers[4].optionBytes[0], 300 & 0xFF);
    EXPECT_EQ(p.optionBytes[0], 0x03);  // the player's own shadow follows the party setting
}

TEST_F(PlayerMove, MimickingFollowersRepeatTheLastStep) {
    Game_Player& p = LivePlayer();
    LiveScreenState().FollowerValue = 1;
    p.GatherFollowers();
    // With mimicking on, every follower takes the player's last step (2, down) at once, so all
    // five reach y 11. The trail is not queued.
    p.followersMimic = 1;
    p.StepDown(true);
    SettleFrames();
    EXPECT_EQ(p.lastTrailStep, 2);
    EXPECT_EQ(p.followerTrail.size(), 100u);  // untouched while mimicking
    for (const Game_Character& f : p.followers) EXPECT_EQ(f.y, 11);
}

TEST_F(PlayerMove, PixelMovesAreRecordedAndTheTrailsStayBounded) {
    Game_Player& p = LivePlayer();
    LiveScreenState().FollowerValue = 1;
    p.GatherFollowers();
    // Each frame records one pixel move of 2. Both offset trails stop growing at 18 entries, and
    // the recorded flag is 0 again after each update.
    for (int i = 0; i < 40; ++i) {
        p.MoveByOffset(2, 0);
        p.PlayerMoveByInput(0, 1);
    }
    EXPECT_EQ(p.offsetTrailX.size(), 18u);
    EXPECT_EQ(p.offsetTrailY.size(), 18u);
    EXPECT_EQ(p.offsetTrailX.front(), 2);
    EXPECT_EQ(p.offsetTrailRecorded, 0);
    // Follower 1 repeats the move three frames behind: it has moved 37 of the player's 40 moves.
    EXPECT_EQ(p.followers[0].fineX - p.followers[1].fineX, 3 * 2 * 4);
    // A zero move leaves the trail at its 18-entry bound.
    p.RecordOffsetTrail(0, 0);
    EXPECT_EQ(p.offsetTrailX.size(), 18u);
}

TEST_F(PlayerMove, CameraCentresOnAHalfTileWithinTheMap) {
    Game_Player& p = LivePlayer();
    // Coordinates here are half tiles. For (30, 20) on a 40 by 30 map, cameraX is 62 * 32 - 1280 =
    // 704 and cameraY is 42 * 32 - 960 = 384. The camera is clamped to 0 at the low edge and to
    // (map pixels - screen) * 4 at the high edge, which is 2560 and 1920 here.
    EnterMap(40, 30);
    p.CenterCameraOn(30, 20);
    EXPECT_EQ(LiveMapState().cameraX, 62 * 32 - 2 * 640);
    EXPECT_EQ(LiveMapState().cameraY, 42 * 32 - 2 * 480);
    p.CenterCameraOn(0, 0);
    EXPECT_EQ(LiveMapState().cameraX, 0);
    p.CenterCameraOn(79, 59);
    EXPECT_EQ(LiveMapState().cameraX, (40 * 32 - 640) * 4);
    EXPECT_EQ(LiveMapState().cameraY, (30 * 32 - 480) * 4);

    // Setting system variable 131 to 10 moves cameraX 40 lower, which is 4 units for each point.
    SetSystemVariable(LiveVariableStore(), 131, 10);
    p.CenterCameraOn(30, 20);
    EXPECT_EQ(LiveMapState().cameraX, 62 * 32 - 2 * 640 - 40);

    // The map wraps in x, so x is not clamped: (0, 0) gives 64 - 1280 - 40 = -1256. The y axis
    // does not wrap and is clamped to 0.
    EnterMap(10, 10, true, false);  // narrower than the screen; wraps in x
    p.CenterCameraOn(0, 0);
    EXPECT_EQ(LiveMapState().cameraX, 2 * 32 - 2 * 640 - 40);
    EXPECT_EQ(LiveMapState().cameraY, 0);
}

TEST_F(PlayerMove, StepTestRefusesTheEdgesOfAMapThatDoesNotWrap) {
    Game_Player& p = LivePlayer();
    // On the fixture's map, a step off any edge is refused: right from 38, left from 0 and up from
    // 0. Once the map wraps in x, the two x edges accept the step.
    EXPECT_TRUE(p.PlayerCanStep(10, 10, 6));
    EXPECT_FALSE(p.PlayerCanStep(38, 10, 6));  // 39 = 2W - 1
    EXPECT_FALSE(p.PlayerCanStep(0, 10, 4));
    EXPECT_FALSE(p.PlayerCanStep(10, 0, 8));
    EnterMap(20, 15, true, false);
    EXPECT_TRUE(p.PlayerCanStep(38, 10, 6));
    EXPECT_TRUE(p.PlayerCanStep(0, 10, 4));
}

TEST_F(PlayerMove, ThePlayerWrapsRoundALoopingMapWithTheCamera) {
    // The player at x -1 wraps to 39, the last half-tile column of a map 20 wide. Its fine
    // position follows, and the camera moves by a whole map width, 20 * 32 * 4 = 2560.
    EnterMap(20, 15, true, true);
    Game_Player& p = LivePlayer();
    Place(p, -1, 5);
    LiveMapState().cameraX = 100;
    p.PlayerMoveByInput(0, 1);
    EXPECT_EQ(p.x, 39);
    EXPECT_EQ(p.fineX, 39 * 32 * 2);
    EXPECT_EQ(LiveMapState().cameraX, 100 + 20 * 32 * 4);

    // With ScrollLock set, y 31 wraps to 1, since the map is 30 half tiles high, but cameraY keeps
    // its value of 7.
    LiveScreenState().ScrollLock = 1;
    Place(p, 5, 31);
    LiveMapState().cameraY = 7;
    p.PlayerMoveByInput(0, 1);
    EXPECT_EQ(p.y, 1);
    EXPECT_EQ(p.fineY, 1 * 32 * 2);
    EXPECT_EQ(LiveMapState().cameraY, 7);
}

TEST_F(PlayerMove, AStandingPlayerFollowsItsRouteAfterTwentyFrequencySquaredTicks) {
    struct Case {
        int frequency, stopFrames;
        bool steps;
    };
    // The glide of the frame counts one more tick before the test.
    const Case cases[] = {{6, 719, false}, {6, 720, true}, {30000, 2000000000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopFrames);
        LivePlayer() = Game_Player();
        Game_Player& p = LivePlayer();
        Place(p, 10, 10);
        MoveCommand right;
        right.code = 2;  // one step right
        p.route.commands = {right};
        p.route.routeFlags = 3;  // repeat, skip what cannot be done
        p.moveType = 1;
        p.frequency = static_cast<std::int16_t>(c.frequency);
        p.stopFrames = c.stopFrames;
        p.PlayerMoveByInput(0, 1);
        EXPECT_EQ(p.x, c.steps ? 11 : 10);
    }
}

TEST_F(PlayerMove, ATransferClearsTheMovementStateAndKeepsAHeldFacing) {
    struct Case {
        std::uint8_t dirFixed, facingSaved;
        int pageDirection;  // after the reset
    } cases[] = {{0, 0, 2}, {1, 0, 6}, {0, 1, 6}, {1, 1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.dirFixed) << " " << int(c.facingSaved));
        Game_Player& p = LivePlayer();
        p.direction = 6;
        p.pageDirection = 2;
        p.dirFixed = c.dirFixed;
        p.facingSaved = c.facingSaved;
        p.stopFrames = 40;
        p.animCounter = 2.5;
        p.lastShadow = 3;
        // The reset keeps direction 6 and clears the stop count, the animation counter and the
        // last shadow (to -1). pageDirection takes direction 6 when dirFixed or facingSaved is
        // set; with neither set it stays at 2.
        p.ResetTransferState();
        EXPECT_EQ(p.pageDirection, c.pageDirection);
        EXPECT_EQ(p.direction, 6);
        EXPECT_EQ(p.stopFrames, 0);
        EXPECT_EQ(p.animCounter, 0.0);
        EXPECT_EQ(p.lastShadow, -1);
    }
}

}  // namespace
}  // namespace Game::PlayerTest
