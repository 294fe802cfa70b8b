// Map events: page choice, starting, touches, move types, timed erase and the move-route steppers.
#include <climits>
#include <string>
#include <vector>

#include "game/map/GameEvent.h"
#include "game/map/MoveRouteExec.h"
#include "game/state/InterpreterRecord.h"
#include "game/state/ScreenState.h"
#include "tests/game/mapmove/MapMoveFixture.h"

namespace Game::MapMoveTest {
namespace {

// Passed as a page's route options; the touch tests use it for pages that must not block the
// player, and the test at 798 also gives it to a page that should start while lying over the
// player.
constexpr int FlagThrough = 0x08;

// Counted by the interpreter stubs that SetUp installs, and reset to zero there, so each test sees
// only its own starts and runs.
int startCalls = 0;
int runCalls = 0;

// A page with a trigger, shown by `graphic`; with condVar >= 0 it holds only while variable set 0 entry
// condVar equals 1.
EventPage Page(int trigger, int condVar, const std::string& graphic, int flags = 0) {
    EventPage p;
    p.conditions.trigger = static_cast<std::uint8_t>(trigger);
    // A negative condVar leaves the conditions at their defaults, and the tests use -1 for pages
    // that always hold, such as the fallback page 0.
    if (condVar >= 0) {
        p.conditions.operators[0] = 0x21;  // on, "equal"
        p.conditions.left[0] = VariableSetBase + condVar;
        p.conditions.right[0] = 1;
    }
    p.graphicFile = graphic;
    // The flags go into the route options; in the test at 725, 0x40 | 0x80 moves the start half a
    // tile up and left, so tile 3 becomes half tile 5 instead of 6.
    p.route.options = static_cast<std::uint8_t>(flags);
    return p;
}

// Only set 0 is used, and SetUp gives each set 100 entries, so indices must stay below 100.
void SetVar(int index, int value) { LiveVariableStore().variableSets[0][static_cast<std::size_t>(index)] = value; }
int Var(int index) { return LiveVariableStore().variableSets[0][static_cast<std::size_t>(index)]; }

MoveCommand Cmd(int code, std::vector<std::int32_t> args = {}) {
    MoveCommand c;
    c.code = static_cast<std::uint8_t>(code);
    c.arguments = std::move(args);
    return c;
}

// The tests use routeFlags 1 for a repeating route and 2 for skipping blocked moves.
MoveRoute Route(std::vector<MoveCommand> commands, int flags) {
    MoveRoute r;
    r.routeFlags = static_cast<std::uint8_t>(flags);
    r.commands = std::move(commands);
    return r;
}

class MapEventTest : public MapMoveFixture {
protected:
    void SetUp() override {
        MapMoveFixture::SetUp();
        // Data version 400 is past both thresholds the tests check (306 and 323), so version-gated
        // behaviour is on unless a test lowers it.
        GameInfo.WordSettings[15] = 400;  // data version
        LiveVariableStore().variableSets.assign(VariableSetCount, std::vector<std::int32_t>(100, 0));
        // Make passes 3 as the first argument to the event, and the test at 998 writes [3][12][3]
        // for event 12, so the outer size must reach index 3 and the middle one index 12.
        LiveVariableStore().mapSelfVariables.assign(
            4, std::vector<std::vector<std::int32_t>>(20, std::vector<std::int32_t>(10, 0)));
        RunState.mapEventRunning = 0;
        LiveScreenState().PartyFlag = 0;
        startCalls = runCalls = 0;
        // The services are reset first, so only the two counting stubs are set; every other hook
        // stays at its default.
        EventServices = MapEventServices();
        EventServices.StartInterpreter = [](EventInterpreter&, const std::vector<EventCommand>*, int, int) {
            ++startCalls;
        };
        EventServices.RunInterpreter = [](EventInterpreter&) { ++runCalls; };
        // Cleared so the once-per-run follower speed report can fire again in each test.
        TestPlayFlag = 0;
        FollowerSpeedReported = false;
    }
    void TearDown() override {
        // Restores the default services so the counting stubs do not outlive the test.
        EventServices = MapEventServices();
        RunState.mapEventRunning = 0;
        LiveScreenState().PartyFlag = 0;
        MapMoveFixture::TearDown();
    }

    // The tile position is doubled into half tiles (tile 3 gives x 6, as the first test checks),
    // and the page is chosen as the event is made.
    Game_Event& Make(int id, int tileX, int tileY, std::vector<EventPage> pages) {
        MapEvent def;
        def.id = id;
        def.x = tileX;
        def.y = tileY;
        def.pages = std::move(pages);
        LiveMapState().events.emplace_back(3, def);
        return LiveMapState().events.back();
    }
    // Coordinates are half tiles, on the same grid as the event's x and y.
    static void PlacePlayer(int x, int y) {
        LivePlayer().x = x;
        LivePlayer().y = y;
    }
};

TEST_F(MapEventTest, TheLastPageWhoseConditionsHoldIsShownAndASwitchClearsTheStart) {
    SetVar(0, 1);
    SetVar(2, 1);
    Game_Event& e = Make(5, 3, 3, {Page(0, 0, "p0"), Page(0, 1, "p1"), Page(0, 2, "p2")});
    EXPECT_EQ(e.pageIndex, 2);
    EXPECT_EQ(e.graphicName, "p2");
    EXPECT_EQ(e.x, 6);

    // A pending start must be dropped when the refresh with argument 0 switches to another page.
    e.startRequested = 1;
    SetVar(2, 0);
    e.RefreshEventPage(0);
    EXPECT_EQ(e.pageIndex, 0);
    EXPECT_EQ(e.graphicName, "p0");
    EXPECT_EQ(e.startRequested, 0);

    // No page holds: the event is cleared.
    SetVar(0, 0);
    e.RefreshEventPage(0);
    EXPECT_EQ(e.pageIndex, -1);
    EXPECT_EQ(e.tileId, -1);
    EXPECT_TRUE(e.graphicName.empty());
    EXPECT_EQ(e.through, 1);
    EXPECT_TRUE(e.commands.empty());
    // With no page, Start must leave the request at 0.
    e.Start();
    EXPECT_EQ(e.startRequested, 0);
}

TEST_F(MapEventTest, ThePageKeptWhileNotSwitchingAndTheStartOffsetOfTheLastHoldingPage) {
    SetVar(1, 1);
    // Page 1 holds and starts half a tile up and left; page 0 would not.
    Game_Event& e = Make(5, 3, 3, {Page(0, -1, "p0"), Page(0, 1, "p1", 0x40 | 0x80)});
    EXPECT_EQ(e.x, 5);
    EXPECT_EQ(e.y, 5);
    EXPECT_EQ(e.fineX, 5 * ChipSize * 2);
    SetVar(1, 0);
    // Argument 1 keeps the current page even though its condition no longer holds.
    e.RefreshEventPage(1);
    EXPECT_EQ(e.pageIndex, 1);
    EXPECT_EQ(e.graphicName, "p1");
}

TEST_F(MapEventTest, ADefinitionWithoutPagesHasNoPage) {
    Game_Event& e = Make(5, 2, 2, {});
    EXPECT_EQ(e.pageIndex, -1);
    EXPECT_TRUE(e.graphicName.empty());
    EXPECT_EQ(e.through, 1);
    e.Update();
    EXPECT_EQ(e.startRequested, 0);
}

TEST_F(MapEventTest, APageChangeDuringATimedEraseFromVersion323KeepsThePage) {
    struct Case {
        int version;
        int expectedPage;
    };
    for (const Case c : {Case{322, 0}, Case{323, 1}}) {
        SCOPED_TRACE(c.version);
        GameInfo.WordSettings[15] = static_cast<std::int16_t>(c.version);
        LiveMapState().events.clear();
        SetVar(1, 1);
        Game_Event& e = Make(5, 2, 2, {Page(0, -1, "p0"), Page(0, 1, "p1")});
        // A timed erase in progress is what makes the version decide: below 323 the page still
        // switches, from 323 it is kept.
        e.eraseFramesLeft = e.eraseLength = 10;
        SetVar(1, 0);
        e.RefreshEventPage(0);
        EXPECT_EQ(e.pageIndex, c.expectedPage);
    }
}

TEST_F(MapEventTest, TheTimedEraseEndsInErasureAndTheOpacityFollowsIt) {
    Game_Event& e = Make(5, 2, 2, {Page(0, -1, "p0")});
    e.eraseOpacity = 200;
    // The opacity follows frames left over length: 200 * 3 / 4 = 150, then 100, 50 and 0. The
    // erase itself lands on the fifth update.
    e.eraseLength = e.eraseFramesLeft = 4;
    e.Start();
    EXPECT_EQ(e.startRequested, 0);  // no start during a timed erase
    std::vector<int> opacities;
    for (int i = 0; i < 4; ++i) {
        e.Update();
        opacities.push_back(e.opacity);
    }
    EXPECT_EQ(opacities, (std::vector<int>{150, 100, 50, 0}));
    EXPECT_EQ(e.erased, 0);
    e.Update();
    EXPECT_EQ(e.erased, 1);
    EXPECT_TRUE(e.graphicName.empty());
    EXPECT_EQ(e.opacity, 0);
    e.RefreshEventPage(0);
    EXPECT_EQ(e.pageIndex, -1);
}

TEST_F(MapEventTest, AnEventTouchPageStartsWhenItBecomesCurrentOverThePlayer) {
    struct Case {
        int playerX, playerY;
        bool mapEventRuns;
        bool starts;
    };
    for (const Case c : {Case{4, 4, false, true}, Case{4, 4, true, false}, Case{8, 4, false, false}}) {
        SCOPED_TRACE(c.playerX);
        LiveMapState().events.clear();
        // Event-touch starts are held back while a map event runs, so the second case must not
        // start.
        RunState.mapEventRunning = c.mapEventRuns ? 1 : 0;
        // Half tile (4, 4) is the event's tile 2, so the player lies under the page that becomes
        // current; (8, 4) is away from it.
        PlacePlayer(c.playerX, c.playerY);
        SetVar(0, 0);
        Game_Event& e = Make(5, 2, 2, {Page(0, -1, "p0"), Page(4, 0, "p1", FlagThrough)});
        EXPECT_EQ(e.startRequested, 0);
        SetVar(0, 1);
        e.RefreshEventPage(0);
        EXPECT_EQ(e.pageIndex, 1);
        EXPECT_EQ(e.startRequested, c.starts ? 1 : 0);
    }
}

TEST_F(MapEventTest, ASolidEventStartsByBumpingAPassableOneByOverlap) {
    LivePlayer().through = 0;
    // Half tile (4, 5) is just below the event at (4, 4), so the check in place finds no overlap
    // until the event steps into the player.
    PlacePlayer(4, 5);
    Game_Event& solid = Make(5, 2, 2, {Page(4, -1, "solid")});
    solid.EventTouchCheckHere();
    EXPECT_EQ(solid.startRequested, 0);
    solid.EventStepDown(false);
    EXPECT_EQ(solid.startRequested, 1);
    EXPECT_EQ(solid.y, 4);  // the player blocks the step

    LivePlayer().through = 1;
    LiveMapState().events.clear();
    PlacePlayer(4, 4);
    Game_Event& passable = Make(6, 2, 2, {Page(4, -1, "ghost", FlagThrough)});
    EXPECT_EQ(passable.startRequested, 1);  // over the player as the page became current
    passable.startRequested = 0;
    // A touch at a given point does not start a passable event; only the check of its own place
    // does.
    passable.EventTouchAt(4, 4);
    EXPECT_EQ(passable.startRequested, 0);
    passable.EventTouchCheckHere();
    EXPECT_EQ(passable.startRequested, 1);
}

TEST_F(MapEventTest, OptionBytesWidenTheTriggerArea) {
    struct Case {
        int dx, dy;
        bool starts;
    };
    // Widening 2 left and right, 1 up and down: columns x - 3 .. x + 3, rows y - 1 .. y + 1.
    const Case cases[] = {{-3, 0, true}, {3, 0, true}, {4, 0, false}, {-4, 0, false}, {0, 1, true},
                          {0, -1, true}, {0, 2, false}, {0, -2, false}, {3, 1, true}, {3, 2, false}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        LiveMapState().events.clear();
        // The player is moved away first, so the page does not start as it becomes current; then
        // it is placed relative to the event's half tile 10.
        PlacePlayer(20, 20);
        EventPage p = Page(4, -1, "ghost", FlagThrough);
        // Byte 1 widens the area by 2 to each side and byte 2 by 1 up and down, giving the ranges
        // in the comment above.
        p.extraBytes = {0, 2, 1};
        Game_Event& e = Make(5, 5, 5, {p});
        PlacePlayer(10 + c.dx, 10 + c.dy);
        e.EventTouchCheckHere();
        EXPECT_EQ(e.startRequested, c.starts ? 1 : 0);
    }
    // Without widening the same place 3 half tiles aside is outside.
    LiveMapState().events.clear();
    PlacePlayer(20, 20);
    Game_Event& e = Make(5, 5, 5, {Page(4, -1, "ghost", FlagThrough)});
    PlacePlayer(13, 10);
    e.EventTouchCheckHere();
    EXPECT_EQ(e.startRequested, 0);
}

TEST_F(MapEventTest, MoveTypeTowardPlayerFollowsOnlyWithinTwentyHalfTiles) {
    struct Case {
        int distance;
        double minShare, maxShare;
    };
    for (const Case c : {Case{19, 0.6, 1.0}, Case{20, 0.0, 0.5}}) {
        SCOPED_TRACE(c.distance);
        LiveMapState().events.clear();
        PlacePlayer(4 + c.distance, 10);
        Game_Event& e = Make(5, 2, 5, {Page(0, -1, "p")});
        int closer = 0;
        // The move is random, so only the share of trials that step closer is checked: mostly
        // closer at 19 half tiles, at most half at 20.
        const int trials = 600;
        for (int i = 0; i < trials; ++i) {
            // Each trial restarts from the same place, with the fine coordinates kept in step with
            // x and y.
            e.x = 4;
            e.y = 10;
            e.fineX = e.x * ChipSize * 2;
            e.fineY = e.y * ChipSize * 2;
            e.direction = 2;
            e.MoveTypeTowardPlayer();
            if (e.x > 4) ++closer;
        }
        const double share = static_cast<double>(closer) / trials;
        EXPECT_GE(share, c.minShare);
        EXPECT_LE(share, c.maxShare);
    }
}

TEST_F(MapEventTest, AutonomousMovementWaitsTwentyFrequencySquaredEvenForHugeFrequencies) {
    struct Case {
        int frequency;
        int stopFrames;
        bool moves;
    };
    // Frequency 3 needs 20 * 3 * 3 = 180 stop frames. For 30000 the wait is 20 * 30000 * 30000 =
    // 1.8e10, past INT_MAX, so even INT_MAX - 1 frames must not be enough.
    for (const Case c : {Case{3, 180, true}, Case{3, 179, false}, Case{30000, INT_MAX - 1, false}}) {
        SCOPED_TRACE(c.frequency);
        LiveMapState().events.clear();
        Game_Event& e = Make(5, 5, 5, {Page(0, -1, "p")});
        e.moveType = 1;
        e.route = Route({Cmd(10)}, 0);  // face right
        e.frequency = static_cast<std::int16_t>(c.frequency);
        e.stopFrames = c.stopFrames;
        e.Update();
        EXPECT_EQ(e.direction == 6, c.moves);
    }
}

TEST_F(MapEventTest, AParallelPageStartsItsInterpreterOnceAndRunsItEveryFrame) {
    // Trigger 2 gives the event one interpreter, which the first update starts and runs.
    Game_Event& e = Make(5, 5, 5, {Page(2, -1, "p")});
    ASSERT_EQ(e.interpreters.size(), 1u);
    e.Update();
    EXPECT_EQ(startCalls, 1);
    EXPECT_EQ(runCalls, 1);
    // During a timed erase the parallel interpreter is not run.
    e.eraseLength = 10;
    e.eraseFramesLeft = 10;
    e.Update();
    EXPECT_EQ(runCalls, 1);  // not during a timed erase
}

// ---- move routes ----

TEST_F(MapEventTest, ARouteOfSettingsRunsInOneCall) {
    Game_Event& e = Make(5, 5, 5, {Page(0, -1, "p")});
    e.stepWidth = 2;
    e.through = 0;
    // These commands change settings without moving, so one call runs all three and leaves the
    // index past the end.
    e.route = Route({Cmd(32), Cmd(38), Cmd(48)}, 0);
    e.routeIndex = 0;
    ExecuteMoveRouteCommand(e);
    EXPECT_EQ(e.routeIndex, 3);
    EXPECT_EQ(e.stepAnim, 1);
    EXPECT_EQ(e.through, 1);
    EXPECT_EQ(e.stepWidth, 1);
}

TEST_F(MapEventTest, ABlockedMoveIsSkippedOnlyWithTheSkipFlag) {
    // The walker at column 0 is blocked to its left. With flag 2 the blocked step is skipped, the
    // route ends and the saved route (face down) takes over; without it the route waits at index
    // 0.
    for (const int flags : {2, 0}) {
        SCOPED_TRACE(flags);
        Game_Character c = Walker(0, 4);
        c.route = Route({Cmd(1), Cmd(1)}, flags);
        c.routeForced = 1;
        c.savedRoute = Route({Cmd(8)}, 0);
        for (int i = 0; i < 10; ++i) StepMoveRoute(c);
        EXPECT_EQ(c.direction, flags ? 2 : 4);  // the saved route (face down) ran only with the flag
        EXPECT_EQ(c.routeForced, flags ? 0 : 1);
        EXPECT_EQ(c.routeIndex, flags ? 1 : 0);
        EXPECT_EQ(c.x, 0);
    }
}

TEST_F(MapEventTest, ARepeatingRouteWaitsOnEachPass) {
    Game_Character c = Walker(4, 4);
    // Each pass waits the 30 frames of the first command before stepping, so the gaps between
    // steps are equal and longer than 30 frames, and the route stays forced.
    c.route = Route({Cmd(47, {30}), Cmd(2)}, 1);
    c.routeForced = 1;
    std::vector<int> stepFrames;
    int lastX = c.x;
    for (int frame = 1; frame <= 200 && stepFrames.size() < 4; ++frame) {
        c.UpdateSlide();
        if (c.x != lastX) {
            stepFrames.push_back(frame);
            lastX = c.x;
        }
    }
    ASSERT_EQ(stepFrames.size(), 4u);
    EXPECT_GT(stepFrames[0], 30);
    const int gap = stepFrames[1] - stepFrames[0];
    EXPECT_GT(gap, 30);
    EXPECT_EQ(stepFrames[2] - stepFrames[1], gap);
    EXPECT_EQ(stepFrames[3] - stepFrames[2], gap);
    EXPECT_EQ(c.routeForced, 1);
}

TEST_F(MapEventTest, AForcedRouteResumesTheCustomRouteWhereItStood) {
    Game_Event& e = Make(5, 5, 5, {Page(0, -1, "p")});
    e.route = Route({Cmd(2), Cmd(2), Cmd(11), Cmd(2)}, 0);
    e.routeIndex = 2;
    // The event interpreter forces a route.
    e.savedRoute = e.route;
    e.savedRouteIndex = e.routeIndex;
    e.route = Route({Cmd(8)}, 0);
    e.routeIndex = 0;
    e.routeForced = 1;
    // A page change meanwhile leaves the forced route running.
    e.appliedPage = -1;
    e.RefreshEventPage(0);
    EXPECT_EQ(e.routeForced, 1);
    EXPECT_EQ(e.savedRouteIndex, 0);
    e.savedRoute = Route({Cmd(2), Cmd(2), Cmd(11), Cmd(2)}, 0);
    e.savedRouteIndex = 2;

    // The first step runs the forced face-down command; the second ends the forced route and
    // brings back the custom route at its saved index 2.
    StepMoveRoute(e);
    EXPECT_EQ(e.direction, 2);
    StepMoveRoute(e);
    EXPECT_EQ(e.routeForced, 0);
    EXPECT_EQ(e.routeIndex, 2);
    EXPECT_EQ(e.route.commands.size(), 4u);
    EXPECT_TRUE(e.savedRoute.commands.empty());
    ExecuteMoveRouteCommand(e);
    EXPECT_EQ(e.direction, 8);
    EXPECT_EQ(e.routeIndex, 3);
}

TEST_F(MapEventTest, ArgumentsAreMadeRelativeToTheCharacter) {
    LiveVariableStore().mapSelfVariables[3][12][3] = 77;
    Game_Event& e = Make(12, 5, 5, {Page(0, -1, "p")});
    // The test expects this argument to read entry [3][12][3], the self variable of the character
    // with id 12, giving 77.
    e.route = Route({Cmd(47, {1100003})}, 0);
    e.routeIndex = 0;
    ExecuteMoveRouteCommand(e);
    EXPECT_EQ(e.waitFrames, 77);

    // A forced route of another character reads its own; the player reads 0.
    Game_Character walker = Walker(4, 4);
    walker.id = 12;
    walker.route = Route({Cmd(47, {1100003})}, 0);
    StepMoveRoute(walker);
    EXPECT_EQ(walker.waitFrames, 77);
    // The player, even with id 12, reads 0.
    Game_Character player = Walker(4, 4);
    player.isPlayer = 1;
    player.id = 12;
    player.route = Route({Cmd(47, {1100003})}, 0);
    StepMoveRoute(player);
    EXPECT_EQ(player.waitFrames, 0);
}

TEST_F(MapEventTest, CommonSelfArgumentsBecomeZeroAndTheCustomRouteReportsThem) {
    SetVar(0, 5);
    Game_Event& e = Make(12, 5, 5, {Page(0, -1, "p")});
    // The common self argument is read as 0 and copied into variable 0; only the event's own
    // custom route writes a report.
    e.route = Route({Cmd(28, {VariableSetBase, 1600001})}, 0);
    e.routeIndex = 0;
    LastErrorText.clear();
    ExecuteMoveRouteCommand(e);
    EXPECT_EQ(Var(0), 0);
    EXPECT_NE(LastErrorText.find("Common self"), std::string::npos) << LastErrorText;

    SetVar(0, 5);
    LastErrorText.clear();
    Game_Character c = Walker(4, 4);
    c.route = e.route;
    StepMoveRoute(c);
    EXPECT_EQ(Var(0), 0);
    EXPECT_TRUE(LastErrorText.empty());
}

TEST_F(MapEventTest, ValidateMoveRouteReportsWhatTheCharacterCannotUse) {
    struct Case {
        const char* name;
        bool player, follower, testPlay, followers;
        MoveCommand command;
        const char* expected;  // nullptr: no report
    };
    const Case cases[] = {
        {"event self", false, false, false, false, Cmd(47, {1100001}), nullptr},
        {"player self", true, false, false, false, Cmd(47, {1100001}), "Self variables"},
        {"follower self", false, true, false, false, Cmd(47, {1100001}), "Self variables"},
        {"common self", false, false, false, false, Cmd(47, {1600001}), "Common self"},
        {"follower speed", false, true, true, true, Cmd(29, {4}), "Test-only"},
        {"speed outside test play", false, true, false, true, Cmd(29, {4}), nullptr},
        {"speed without followers", false, true, true, false, Cmd(29, {4}), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LastErrorText.clear();
        FollowerSpeedReported = false;
        TestPlayFlag = c.testPlay;
        LiveScreenState().PartyFlag = c.followers ? 1 : 0;
        Game_Character ch = Walker(4, 4);
        ch.isPlayer = c.player;
        ch.isFollower = c.follower;
        ch.route = Route({c.command}, 0);
        ValidateMoveRoute(ch);
        if (c.expected) EXPECT_NE(LastErrorText.find(c.expected), std::string::npos) << LastErrorText;
        else EXPECT_TRUE(LastErrorText.empty()) << LastErrorText;
        // Validation only reports; the command's arguments must come through unchanged.
        EXPECT_EQ(ch.route.commands[0].arguments, c.command.arguments);
    }
    // The test-play report comes once per run.
    LastErrorText.clear();
    Game_Character ch = Walker(4, 4);
    ch.isFollower = 1;
    ch.route = Route({Cmd(29, {4})}, 0);
    ValidateMoveRoute(ch);
    EXPECT_TRUE(LastErrorText.empty());
}

TEST_F(MapEventTest, RestPatternCommandsSetThePatternFromVersion306) {
    struct Case {
        int code, version, rest, pattern;
    };
    // Before 306 these commands set only the rest pattern; from 306 the current pattern follows
    // it.
    const Case cases[] = {{50, 305, 0, 9}, {51, 305, 1, 9}, {52, 305, 2, 9}, {56, 305, 3, 9}, {57, 305, 4, 9},
                          {50, 306, 0, 0}, {51, 306, 1, 1}, {52, 306, 2, 2}, {56, 306, 3, 3}, {57, 306, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " v" << c.version);
        GameInfo.WordSettings[15] = static_cast<std::int16_t>(c.version);
        Game_Character ch = Walker(4, 4);
        ch.pattern = 9;
        ch.route = Route({Cmd(c.code)}, 0);
        StepMoveRoute(ch);
        EXPECT_EQ(ch.restPattern, c.rest);
        EXPECT_EQ(ch.pattern, c.pattern);
        EXPECT_EQ(ch.routeIndex, 1);
    }
}

TEST_F(MapEventTest, VariableCommandsWriteAndRequestARefresh) {
    Game_Character ch = Walker(4, 4);
    SetVar(1, 6);
    // The value of variable 1 is copied into variable 0, and the map is asked to refresh its
    // pages.
    ch.route = Route({Cmd(28, {VariableSetBase, VariableSetBase + 1})}, 0);
    StepMoveRoute(ch);
    EXPECT_EQ(Var(0), 6);
    EXPECT_EQ(LiveMapState().refreshRequested, 1);

    LiveMapState().refreshRequested = 0;
    SetVar(0, INT_MAX);
    // INT_MAX + 3 wraps to INT_MIN + 2.
    ch.route = Route({Cmd(55, {VariableSetBase, 3})}, 0);
    ch.routeIndex = 0;
    StepMoveRoute(ch);
    EXPECT_EQ(Var(0), INT_MIN + 2);  // wraps
    EXPECT_EQ(LiveMapState().refreshRequested, 1);
}

TEST_F(MapEventTest, AnIndexOutsideTheRouteDoesNothing) {
    // Both -5 and 3 lie outside a two-command route; the stepper must change neither the position,
    // the index nor the forced state.
    for (const int index : {-5, 3}) {
        Game_Character ch = Walker(4, 4);
        ch.route = Route({Cmd(2), Cmd(2)}, 0);
        ch.routeIndex = static_cast<std::int16_t>(index);
        ch.routeForced = 1;
        StepMoveRoute(ch);
        EXPECT_EQ(ch.x, 4);
        EXPECT_EQ(ch.routeIndex, index);
        EXPECT_EQ(ch.routeForced, 1);
    }
}

}  // namespace
}  // namespace Game::MapMoveTest
