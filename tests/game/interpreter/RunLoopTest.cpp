// The run loop: variable codes, start and end, the command budget, idle starts, triggers, text entry and the
// location line of error reports.
#include <chrono>
#include <string>
#include <vector>

#include "Library/Main/DiVivizIdedod.h"
#include "game/interpreter/EventLocation.h"
#include "game/map/GameEvent.h"
#include "game/map/MapEntry.h"
#include "tests/game/interpreter/InterpreterFixture.h"

namespace {

using namespace Game;
using InterpreterTest::SetV;
using InterpreterTest::V;

// Uses the shared interpreter world as it is, with no extra setup.
class RunLoopTest : public InterpreterTest::World {};

TEST_F(RunLoopTest, RelativeCodesReadTheirOwnSlots) {
    LiveVariableStore().WriteInt(15001203, 77);
    LiveVariableStore().WriteInt(15001223, 78);
    EventInterpreter common;
    // Common event 12 with no map event is the context in which the relative codes below are
    // resolved.
    common.commonEventId = 12;
    common.mapEventId = -1;
    struct Case {
        int code, expected;
    };
    // Codes below 1000000 come back unchanged, 1600003 and 1600123 read the slots written above
    // (77 and 78), and 1100004 reads 0 because there is no map event.
    for (Case c : {Case{123, 123}, Case{-5, -5}, Case{1600003, 77}, Case{1600123, 78}, Case{1100004, 0}}) {
        SCOPED_TRACE(c.code);
        // mapId is set to 42 before each case so the check below can show that a literal code
        // leaves it alone.
        LiveVariableStore().mapId = 42;
        EXPECT_EQ(ResolveReadVariableCode(common, c.code), c.expected);
        if (c.code < 1000000) {
            EXPECT_EQ(LiveVariableStore().mapId, 42);  // a literal leaves the override alone
        }
    }
    LiveVariableStore().mapId = -1;
    // Storing into a map event's self variable without a map event reports and changes nothing.
    StateTest::ClearReports();
    StoreVariableWatched(common, 1100002, 5);
    ASSERT_EQ(StateTest::Reports().size(), 1u);
    EXPECT_NE(StateTest::Reports()[0][0].find("1100002"), std::string::npos);
    // Common self slots by their relative code.
    StoreVariableWatched(common, 1600004, 9);
    // 1600004 in common event 12 lands in slot 15001204, next to the 15001203 of 1600003.
    EXPECT_EQ(LiveVariableStore().ReadInt(15001204), 9);
    StoreStringWatched(common, 1600005, "x%sy");
    // The string is stored with "%s" as is, and reading back by the same relative code returns it
    // unchanged.
    EXPECT_EQ(ResolveReadStringCode(common, 1600005), "x%sy");
}

TEST_F(RunLoopTest, WatchLinesNameTheLocation) {
    RunState.debugWindowOpen = true;
    RunState.watchList = {15001203};
    // The recorded location names map event 3, which the watch line shows as "MapEv3".
    CurrentEventLocation = {3, 12, 40};
    DebugLogText.clear();
    EventInterpreter common;
    common.commonEventId = 12;
    StoreVariableWatched(common, 1600003, 9);
    EXPECT_NE(DebugLogText.find("15001203"), std::string::npos);
    EXPECT_NE(DebugLogText.find(" -->[MapEv3/"), std::string::npos);
    DebugLogText.clear();
    // Only watched slots are logged, and 15001204 is not in the list.
    StoreVariableWatched(common, 1600004, 9);  // not watched
    EXPECT_TRUE(DebugLogText.empty());
}

TEST_F(RunLoopTest, StartIsFieldExact) {
    LiveMapState().mapId = 6;
    EventInterpreter in;
    // Entries 0 and 49 are expected to be cleared by the start, while entry 50 keeps its 4.
    in.caseSelector[0] = 4;
    in.caseSelector[49] = 4;
    in.caseSelector[50] = 4;
    in.loopIndents = {1};
    in.loopCounts = {1};
    in.waitFrames = 5;
    std::vector<EventCommand> list = EventScript::FromText("");
    // Map event 8 and common event 2 are recorded, the map id is taken from the live map state,
    // and the line, loops and wait frames all go back to zero.
    StartInterpreter(in, &list, 8, 2);
    EXPECT_EQ(in.mapId, 6);
    EXPECT_EQ(in.mapEventId, 8);
    EXPECT_EQ(in.commonEventId, 2);
    EXPECT_EQ(in.commandList, &list);
    EXPECT_EQ(in.line, 0);
    EXPECT_EQ(in.caseSelector[0], 0);
    EXPECT_EQ(in.caseSelector[49], 0);
    EXPECT_EQ(in.caseSelector[50], 4);
    EXPECT_TRUE(in.loopIndents.empty());
    EXPECT_TRUE(in.loopCounts.empty());
    EXPECT_EQ(in.waitFrames, 0);
}

class MapEventTest : public RunLoopTest {
protected:
    // Each test gets one map event with id 3 in both the map data and the live events, matching
    // the id passed to StartInterpreter.
    void SetUp() override {
        RunLoopTest::SetUp();
        MapState& map = LiveMapState();
        map.map.events.assign(1, MapEvent());
        map.map.events[0].id = 3;
        map.events.assign(1, Game_Event());
        map.events[0].id = 3;
    }
    Game_Event& Event() { return LiveMapState().events[0]; }
};

TEST_F(MapEventTest, EndingTheMainScriptReleasesItsEvent) {
    struct Case {
        int depth;
        bool released;
    };
    // Only a script at call depth 0 releases its event: the kept flag clears and direction takes
    // savedDirection (4); at depth 1 both stay as they were.
    for (Case c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.depth);
        Event().keptEventFlag = 1;
        Event().direction = 2;
        Event().savedDirection = 4;
        EventInterpreter in;
        ResetInterpreter(in, true);
        in.callDepth = c.depth;
        std::vector<EventCommand> list = EventScript::FromText("");
        StartInterpreter(in, &list, 3, -1);
        EndCommandList(in);
        EXPECT_EQ(in.commandList, nullptr);
        EXPECT_EQ(Event().keptEventFlag, c.released ? 0 : 1);
        EXPECT_EQ(Event().direction, c.released ? 4 : 2);
    }
    // A fixed direction stays.
    Event().keptEventFlag = 1;
    // With dirFixed set, the release still clears the kept flag but leaves direction at 2.
    Event().dirFixed = 1;
    Event().direction = 2;
    EventInterpreter in;
    ResetInterpreter(in, true);
    std::vector<EventCommand> list = EventScript::FromText("");
    StartInterpreter(in, &list, 3, -1);
    EndCommandList(in);
    EXPECT_EQ(Event().keptEventFlag, 0);
    EXPECT_EQ(Event().direction, 2);
}

TEST_F(MapEventTest, IdleMainStartsReservedThenMapEventThenAutorun) {
    // Each event appends its digit to V0; the autorun one also sets V9 so it runs once.
    auto digit = [](int k) {
        // The first line multiplies V0 by ten and the second adds k, so events running in the
        // order 2, 3, 1 leave V0 at 231.
        return "0 121 2000000 10 0 " + std::to_string((3 << 8) | 12) + "\n0 121 2000000 " + std::to_string(k) +
               " 0 " + std::to_string((1 << 8) | 12) + "\n";
    };
    // Common event 1 is the autorun one; it sets V9 to 1 when it runs, so it does not fire in the
    // second frame.
    SetCommon(1, digit(1) + "0 121 2000009 1 0 12\n", 0x21, 2000009, 0);
    SetCommon(2, digit(2));
    ResetWorld();
    MapState& map = LiveMapState();
    map.map.events.assign(1, MapEvent());
    map.map.events[0].id = 3;
    map.events.assign(1, Game_Event());
    map.events[0].id = 3;
    map.events[0].commands = EventScript::FromText(digit(3));
    map.events[0].startRequested = 1;
    // Reserved common event 2 runs first, then map event 3 whose start was requested, then autorun
    // common event 1; both requests are used up.
    RunState.reservedCommonEvent = 2;
    RunEventFrame();
    EXPECT_EQ(V(0), 231);
    EXPECT_EQ(map.events[0].startRequested, 0);
    EXPECT_EQ(RunState.reservedCommonEvent, -1);
    RunEventFrame();
    // V0 is unchanged, so nothing ran again in the second frame.
    EXPECT_EQ(V(0), 231);
}

TEST_F(RunLoopTest, ParallelWhileTriggerStopsAndRestartsAtTheTop) {
    SetCommon(0, "0 121 2000001 1 0 " + std::to_string((1 << 8) | 12) + "\n0 180 5\n0 121 2000002 1 0 12\n", 0x22,
              2000009, 1);
    PrepareCommonEvents();
    SetV(9, 1);
    // With V9 at 1, the trigger builds one interpreter, marked as a parallel common event.
    BuildCommonEventTriggers(LiveMapState());
    ASSERT_EQ(LiveMapState().commonEventTriggers.size(), 1u);
    CommonEventTrigger& entry = LiveMapState().commonEventTriggers[0];
    ASSERT_EQ(entry.interpreters.size(), 1u);
    EXPECT_EQ(entry.interpreters[0].isParallelCommon, 1);
    RunEventFrame();
    EXPECT_EQ(V(1), 1);
    SetV(9, 0);
    // Dropping V9 to 0 and checking removes the running interpreter rather than pausing it.
    CheckCommonEventTrigger(entry);
    EXPECT_TRUE(entry.interpreters.empty());
    SetV(9, 1);
    CheckCommonEventTrigger(entry);
    RunEventFrame();
    EXPECT_EQ(V(1), 2);  // from line 0 again
    // The second command keeps the script from reaching its last line in either frame, so V2 stays
    // 0.
    EXPECT_EQ(V(2), 0);
}

TEST_F(RunLoopTest, BudgetReportsOncePerFiveMillionAndWaits) {
    // The two lines keep the interpreter running until the command budget stops it.
    std::vector<EventCommand> list = EventScript::FromText("0 170\n0 498\n");
    for (int slow : {0, 1}) {
        SCOPED_TRACE(slow);
        StateTest::ClearReports();
        EventInterpreter in;
        StartInterpreter(in, &list, -1, -1);
        RunState.speedFactor = 1;
        // The frame's time so far, measured from its start: a start far ahead counts as a fast frame.
        MarkFrameStart();
        // Moving the start 40000 microseconds back makes the frame look slow; moving it 600000000
        // ahead makes it look fast.
        RunState.frameStartMicroseconds += slow ? -40000 : 600000000LL;
        FrameCommandCounter = 0;
        RunInterpreter(in);
        auto reports = StateTest::Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0][0].find("500"), std::string::npos);
        // The second report field is empty only for the fast frame.
        EXPECT_EQ(reports[0][1].empty(), slow == 0);
        EXPECT_NE(reports[0][2].find("行"), std::string::npos);
        EXPECT_EQ(in.waitFrames, 2);  // 3, and this frame already counted one
        int line = in.line;
        // During the two waiting frames the line does not move and no second report is made.
        for (int f = 0; f < 2; ++f) {
            FrameCommandCounter = 0;
            RunInterpreter(in);
            EXPECT_EQ(in.line, line);
        }
        EXPECT_EQ(StateTest::Reports().size(), 1u);
    }
}

TEST_F(RunLoopTest, TextEntryEscapeAndBackslash) {
    struct Case {
        const char* name;
        bool escape, enter;
        int escapeIgnored;
        std::string expected;
        int state;
    };
    // Escape alone writes only the pending text and sets state -1; Enter appends the entry after
    // the pending text and sets state 0; with escape ignored nothing is written and the state
    // stays 5; both finishing cases release the handle.
    const std::vector<Case> cases = {
        {"escape keeps the pending text", true, false, 0, "old:", -1},
        {"confirmed text follows the pending one", false, true, 0, "old:a\x01\x02\x01" "bc", 0},
        {"escape ignored while editing", true, false, 1, "", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveVariableStore().WriteString(3000000, "");
        LiveScreenState().KeyInputState = 5;
        EventInterpreter in;
        in.textInputHandle = RaZod::KeyInput_Create(20, 1, 0, 0, 0, 0);
        ASSERT_GT(in.textInputHandle, 0);
        // The entered text holds a backslash and a 0x01 byte, so the confirmed case shows how they
        // are written into the string variable.
        RaZod::KeyInput_SetText("a\\b\x01" "c", in.textInputHandle);
        in.textInputTarget = 3000000;
        in.pendingText = "old:";
        in.textInputEscapeIgnored = c.escapeIgnored;
        LiveInputState().escapePressed = c.escape ? 1 : 0;
        LiveInputState().ForcedInput.keys[KeyIndex::Enter] = c.enter ? 1 : 0;
        RunInterpreter(in);
        EXPECT_EQ(LiveVariableStore().ReadString(3000000), c.expected);
        EXPECT_EQ(LiveScreenState().KeyInputState, c.state);
        // While editing goes on, the handle stays open, so the test deletes it before the next
        // case.
        if (c.state == 5) {
            EXPECT_NE(in.textInputHandle, 0);
            RaZod::KeyInput_Delete(in.textInputHandle);
            in.textInputHandle = 0;
        } else {
            EXPECT_EQ(in.textInputHandle, 0);
        }
    }
    // Clears the escape and Enter input so later tests start with no keys held.
    LiveInputState().Reset();
}

TEST_F(RunLoopTest, LocationTextNamesTheCallChain) {
    EventInterpreter top;
    top.mapEventId = 3;
    top.commonEventId = -1;
    top.line = 5;
    top.children.emplace_back();
    EventInterpreter& child = top.children.front();
    child.parent = &top;
    child.mapEventId = -1;
    child.commonEventId = 4;
    child.line = 2;
    // With the child current, the text names common event 4 and then, after "<=[", the parent that
    // called it, all on one line ending in " ]".
    RunState.current = &child;
    std::string text = EventLocationText();
    EXPECT_NE(text.find("4"), std::string::npos);
    std::size_t chain = text.find("       <=[ ");
    ASSERT_NE(chain, std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), " ]");
    EXPECT_EQ(text.find("\r\n"), std::string::npos);
    RunState.current = &top;
    // A top-level interpreter has no caller, so no chain is added.
    EXPECT_EQ(EventLocationText().find("<=["), std::string::npos);
    // A destroyed interpreter is never current: the text falls back to the recorded location.
    top.children.clear();
    RunState.current = nullptr;
    {
        EventInterpreter gone;
        // Destroying the interpreter clears RunState.current, as the check below shows.
        RunState.current = &gone;
    }
    EXPECT_EQ(RunState.current, nullptr);
    // With nothing current, the text is built from the recorded location, which here names 7.
    CurrentEventLocation = {-1, 7, 9};
    EXPECT_NE(EventLocationText().find("7"), std::string::npos);
}

TEST_F(RunLoopTest, EndedChildIsRemovedAndNotCurrent) {
    std::vector<EventCommand> childList = EventScript::FromText("0 121 2000001 4 0 12\n");
    std::vector<EventCommand> parentList = EventScript::FromText("0 1002\n0 121 2000002 6 0 12\n");
    EventInterpreter parent;
    StartInterpreter(parent, &parentList, -1, -1);
    parent.line = 1;
    parent.children.emplace_back();
    EventInterpreter& child = parent.children.front();
    child.parent = &parent;
    StartInterpreter(child, &childList, -1, -1);
    FrameCommandCounter = 0;
    RunInterpreter(parent);
    EXPECT_TRUE(parent.children.empty());
    EXPECT_EQ(V(1), 4);
    EXPECT_EQ(V(2), 6);  // the parent goes on in the same frame
    EXPECT_NE(RunState.current, nullptr);
    // Current points back at the parent, not at the removed child.
    EXPECT_EQ(RunState.current, &parent);
}

}  // namespace
