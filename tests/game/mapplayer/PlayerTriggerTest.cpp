// The player's trigger tests: standing on events, touching them by steps, and the confirm key across counters.
#include "tests/game/mapplayer/PlayerFixture.h"

namespace Game::PlayerTest {
namespace {

// Base tile value 2 (chip 34): a blocked counter.
constexpr int CounterTileValue = 2;
constexpr int CounterChip = 34;

class PlayerTriggers : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        LiveMapState().passageFlags[CounterChip] = PassBlocked | PassCounter;
    }
    static void Counter(int tileX, int tileY) {
        LiveMapState().map.layers[0][static_cast<std::size_t>(tileX)][static_cast<std::size_t>(tileY)] = CounterTileValue;
    }
    static void PressConfirm() {
        LiveInputState().buttonPressed[0] = 1;
        LivePlayer().PlayerMoveByInput(1, 0);
        LiveInputState().buttonPressed[0] = 0;
    }
};

TEST_F(PlayerTriggers, PlayerTouchStartsOnArrivalEventTouchAlsoWhileStanding) {
    Game_Player& p = LivePlayer();
    Game_Event& touch = Startable(AddEvent(1, 11, 10), TriggerPlayerTouch);
    Game_Event& meet = Startable(AddEvent(2, 12, 10), TriggerEventTouch);

    // Standing still: neither is within reach yet.
    p.PlayerMoveByInput(0, 1);
    EXPECT_FALSE(touch.startRequested);
    EXPECT_FALSE(meet.startRequested);

    // Arrival on the player-touch event: it starts; the event-touch event one half tile aside starts too.
    p.StepRight(true);
    SettleFrames();
    EXPECT_TRUE(touch.startRequested);
    EXPECT_TRUE(meet.startRequested);

    // Standing on both: only the event-touch event starts again.
    touch.startRequested = meet.startRequested = 0;
    p.PlayerMoveByInput(0, 1);
    EXPECT_FALSE(touch.startRequested);
    EXPECT_TRUE(meet.startRequested);

    // A player-touch event one half tile aside does not start on arrival.
    touch.startRequested = meet.startRequested = 0;
    touch.x = 12;
    meet.x = 12;
    Place(p, 10, 10);
    p.StepRight(true);
    SettleFrames();
    EXPECT_FALSE(touch.startRequested);
    EXPECT_TRUE(meet.startRequested);
}

TEST_F(PlayerTriggers, StandingTestsFollowTheirFlagsAndCountEveryMatch) {
    Game_Player& p = LivePlayer();
    Game_Event& a = Startable(AddEvent(1, 10, 10), TriggerConfirm);
    Game_Event& b = Startable(AddEvent(2, 10, 10), TriggerConfirm);
    Game_Event& erasing = Startable(AddEvent(3, 10, 10), TriggerConfirm);
    erasing.eraseLength = 5;
    EXPECT_TRUE(p.CheckTriggersHere({1, 0, 0, 0, 0}));
    EXPECT_TRUE(a.startRequested);
    EXPECT_TRUE(b.startRequested);  // the search does not stop at the first
    EXPECT_FALSE(erasing.startRequested);
    EXPECT_FALSE(p.CheckTriggersHere({0, 0, 0, 1, 1}));
}

TEST_F(PlayerTriggers, TouchAheadRunsBeforeEveryStepBelowVersion326AndOnlyWhenBlockedFrom326) {
    GameInfo.ByteSettings[2] = 8;
    Game_Player& p = LivePlayer();
    // A solid touch event whose widened area reaches the target half tile without blocking the step.
    Game_Event& far = Solid(Startable(AddEvent(1, 14, 10), TriggerPlayerTouch));
    far.optionBytes = {0, 2, 0};
    auto stepRight = [&] {
        far.startRequested = 0;
        Place(p, 10, 10);
        Hold(false, false, false, true, 6, 6);
        p.PlayerMoveByInput(1, 0);
        SettleFrames();
        return far.startRequested != 0;
    };
    GameInfo.WordSettings[15] = 325;
    EXPECT_TRUE(stepRight());
    EXPECT_EQ(p.x, 11);
    GameInfo.WordSettings[15] = 326;
    EXPECT_FALSE(stepRight());
    EXPECT_EQ(p.x, 11);
    Wall(5, 5);  // half tiles 10-11 x 10-11: the step right is blocked now
    Place(p, 8, 10);
    far.x = 12;
    far.startRequested = 0;
    Hold(false, false, false, true, 6, 6);
    p.PlayerMoveByInput(1, 0);
    EXPECT_EQ(p.x, 8);
    EXPECT_TRUE(far.startRequested);
}

TEST_F(PlayerTriggers, TouchNeedsASolidEventThatDoesNotJump) {
    Game_Player& p = LivePlayer();
    Game_Event& plain = Startable(AddEvent(1, 12, 10), TriggerEventTouch);
    EXPECT_FALSE(p.TouchAt(11, 10, 0));
    Solid(plain);
    plain.jumpCount = 1;
    EXPECT_FALSE(p.TouchAt(11, 10, 0));
    EXPECT_FALSE(plain.startRequested);
    plain.jumpCount = 0;
    EXPECT_TRUE(p.TouchAt(11, 10, 0));
    EXPECT_TRUE(plain.startRequested);
    Game_Event& confirm = Solid(Startable(AddEvent(2, 11, 10), TriggerConfirm));
    p.TouchAt(11, 10, 0);
    EXPECT_FALSE(confirm.startRequested);  // touches start only kinds 3 and 4
}

TEST_F(PlayerTriggers, TouchReachGrowsByOneForPixelMovesPastTheGrid) {
    Game_Player& p = LivePlayer();
    Game_Event& e = Solid(Startable(AddEvent(1, 12, 11), TriggerPlayerTouch));
    EXPECT_FALSE(p.TouchAt(11, 10, 6));
    p.offsetY = 1;
    EXPECT_TRUE(p.TouchAt(11, 10, 6));  // moving right with a downward offset reaches one row lower
    EXPECT_FALSE(p.TouchAt(11, 10, 0));  // a step's touch adds nothing
    p.offsetY = 0;
    e.y = 10;
    e.x = 13;
    EXPECT_FALSE(p.TouchAt(11, 10, 2));
    p.offsetX = 1;
    EXPECT_TRUE(p.TouchAt(11, 10, 2));
}

TEST_F(PlayerTriggers, ConfirmStartsTheEventAheadAndReachesAcrossACounter) {
    Game_Player& p = LivePlayer();
    p.direction = 8;
    Counter(5, 4);  // half tiles 10-11 x 8-9: the half tile ahead of the player at (10, 10) facing up
    Game_Event& shopkeeper = Solid(Startable(AddEvent(1, 10, 7), TriggerConfirm));
    PressConfirm();
    EXPECT_TRUE(shopkeeper.startRequested);

    // An event on the counter's half tile itself starts first.
    shopkeeper.startRequested = 0;
    Game_Event& onCounter = Solid(Startable(AddEvent(2, 10, 9), TriggerConfirm));
    Game_Event& keeper = LiveMapState().events[0];
    PressConfirm();
    EXPECT_TRUE(onCounter.startRequested);
    EXPECT_FALSE(keeper.startRequested);

    // No counter: nothing reaches two half tiles ahead.
    LiveMapState().events.pop_back();
    LiveMapState().map.layers[0][5][4] = 0;
    keeper.startRequested = 0;
    PressConfirm();
    EXPECT_FALSE(keeper.startRequested);

    // Without the key, or with confirm disabled for movement, nothing starts.
    keeper.y = 9;
    p.PlayerMoveByInput(1, 0);
    EXPECT_FALSE(keeper.startRequested);
    LiveInputState().moveEnabled[0] = 0;
    PressConfirm();
    EXPECT_FALSE(keeper.startRequested);
    LiveInputState().moveEnabled[0] = 1;
    PressConfirm();
    EXPECT_TRUE(keeper.startRequested);
}

TEST_F(PlayerTriggers, OptionBytesWidenTheConfirmReach) {
    Game_Player& p = LivePlayer();
    p.direction = 6;  // ahead: (11, 10); reach without option bytes: columns 10 .. 12
    Game_Event& plain = Solid(Startable(AddEvent(1, 13, 10), TriggerConfirm));
    EXPECT_FALSE(p.CheckTriggerAhead({1, 0, 0, 0, 0}));
    EXPECT_FALSE(plain.startRequested);

    plain.optionBytes = {0, 2, 1};  // two half tiles further left and right, one up and down
    for (int x : {8, 14}) {
        plain.x = x;
        plain.startRequested = 0;
        EXPECT_TRUE(p.CheckTriggerAhead({1, 0, 0, 0, 0})) << x;
        EXPECT_TRUE(plain.startRequested) << x;
    }
    plain.x = 15;
    EXPECT_FALSE(p.CheckTriggerAhead({1, 0, 0, 0, 0}));
    for (int y : {9, 11}) {
        plain.x = 14;
        plain.y = y;
        plain.startRequested = 0;
        EXPECT_TRUE(p.CheckTriggerAhead({1, 0, 0, 0, 0})) << y;
    }
    plain.y = 12;
    EXPECT_FALSE(p.CheckTriggerAhead({1, 0, 0, 0, 0}));
    plain.optionBytes = {0, 2};  // fewer than three bytes: no widening
    plain.y = 10;
    EXPECT_FALSE(p.CheckTriggerAhead({1, 0, 0, 0, 0}));
}

TEST_F(PlayerTriggers, JumpingAndErasingEventsDoNotStartAndAnErasingOneEndsTheSearch) {
    Game_Player& p = LivePlayer();
    p.direction = 2;
    Game_Event& jumper = Solid(Startable(AddEvent(1, 10, 11), TriggerConfirm));
    jumper.jumpCount = 3;
    EXPECT_FALSE(p.CheckTriggerAhead({1, 0, 0, 0, 0}));
    EXPECT_FALSE(jumper.startRequested);
    Game_Event& standing = Solid(Startable(AddEvent(2, 10, 10), TriggerEventTouch));
    standing.jumpCount = 1;
    EXPECT_TRUE(p.CheckTriggersHere({0, 0, 0, 0, 1}));  // it matches but does not start
    EXPECT_FALSE(standing.startRequested);

    jumper.jumpCount = 0;
    jumper.eraseLength = 10;
    Game_Event& behind = Solid(Startable(AddEvent(3, 10, 11), TriggerConfirm));
    EXPECT_TRUE(p.CheckTriggerAhead({1, 0, 0, 0, 0}));
    EXPECT_FALSE(LiveMapState().events[0].startRequested);
    EXPECT_FALSE(behind.startRequested);
}

TEST_F(PlayerTriggers, AheadWrapsOnALoopingMap) {
    EnterMap(20, 15, true, false);
    Game_Player& p = LivePlayer();
    Place(p, 38, 10);
    p.direction = 6;  // tx = 39 = 2W - 1, wrapped to 0: columns -1 .. 1
    Game_Event& e = Solid(Startable(AddEvent(1, 1, 10), TriggerConfirm));
    EXPECT_TRUE(p.CheckTriggerAhead({1, 0, 0, 0, 0}));
    EXPECT_TRUE(e.startRequested);

    EnterMap(20, 15, false, false);
    Game_Event& f = Solid(Startable(AddEvent(1, 1, 10), TriggerConfirm));
    EXPECT_FALSE(p.CheckTriggerAhead({1, 0, 0, 0, 0}));
    EXPECT_FALSE(f.startRequested);
}

TEST_F(PlayerTriggers, NothingStartsWhileAMapEventRuns) {
    Game_Player& p = LivePlayer();
    p.direction = 2;
    Game_Event& here = Startable(AddEvent(1, 10, 10), TriggerEventTouch);
    Game_Event& ahead = Solid(Startable(AddEvent(2, 10, 11), TriggerConfirm));
    Game_Event& touch = Solid(Startable(AddEvent(3, 12, 10), TriggerPlayerTouch));
    RunState.mapEventRunning = 1;
    EXPECT_FALSE(p.CheckTriggersHere({1, 1, 1, 1, 1}));
    EXPECT_FALSE(p.CheckTriggerAhead({1, 1, 1, 1, 1}));
    EXPECT_FALSE(p.TouchAt(11, 10, 0));
    PressConfirm();
    p.PlayerMoveByInput(0, 1);
    EXPECT_FALSE(here.startRequested);
    EXPECT_FALSE(ahead.startRequested);
    EXPECT_FALSE(touch.startRequested);
}

}  // namespace
}  // namespace Game::PlayerTest
