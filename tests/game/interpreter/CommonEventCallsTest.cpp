// Common-event calls: depth limit, relative numbers, arguments, return values, page calls, reservations, calls by
// name and ".common" insertion, and the binding of move-route arguments.
#include <string>
#include <vector>

#include "game/data/GameFiles.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/map/GameEvent.h"
#include "tests/game/interpreter/InterpreterFixture.h"
#include "tools/gamedata/EventDataWriter.h"
#include "tools/gamedata/GameDataWriter.h"

namespace {

using namespace Game;
using InterpreterTest::SetV;
using InterpreterTest::V;

constexpr int ReturnBit = 1 << 24;

std::string SetVariable(int variable, int value) {
    return "0 121 " + std::to_string(2000000 + variable) + " " + std::to_string(value) + " 0 12\n";
}

class CommonCallTest : public InterpreterTest::World {
protected:
    void SetUp() override {
        World::SetUp();
        // Common event k sets V1 = k.
        for (int k = 0; k < 13; ++k) SetCommon(k, SetVariable(1, 100 + k));
        SetV(1, -1);
    }
    // Runs `script` in its own interpreter as (part of) common event `common` (-1: a page of map event `event`).
    int Run(const std::string& script, int common = -1, int depth = 0, int event = -1) {
        list_ = EventScript::FromText(script);
        in_ = EventInterpreter();
        StartInterpreter(in_, &list_, event, common);
        in_.callDepth = depth;
        int frames = 0;
        for (; frames < 10 && in_.commandList != nullptr; ++frames) {
            FrameCommandCounter = 0;
            RunInterpreter(in_);
        }
        return frames;
    }
    // A map event `id` on the live map whose only page holds `script` (an empty text: no commands).
    Game_Event& AddMapEvent(int id, const std::string& script) {
        MapState& map = LiveMapState();
        MapEvent definition;
        definition.id = id;
        definition.pages[0].commands = script.empty() ? std::vector<EventCommand>() : EventScript::FromText(script);
        map.map.events.push_back(definition);
        Game_Event event;
        event.id = id;
        event.definition = definition;
        event.pageIndex = 0;
        event.commands = definition.pages[0].commands;
        map.events.push_back(event);
        return map.events.back();
    }
    std::vector<EventCommand> list_;
    EventInterpreter in_;
};

TEST_F(CommonCallTest, DepthFiveHundredCallsAndFiveHundredOneIsRefused) {
    Run("0 210 500003 0\n", 0, 500);
    EXPECT_EQ(V(1), 103);
    EXPECT_TRUE(StateTest::Reports().empty());
    SetV(1, -1);
    Run("0 210 500003 0\n", 0, 501);
    EXPECT_EQ(V(1), -1);
    auto reports = StateTest::Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0][1].find("3"), std::string::npos);
}

TEST_F(CommonCallTest, RelativeNumbersAndMissingEvents) {
    struct Case {
        int common, callee, expected;
    };
    const std::vector<Case> cases = {
        {7, 600100, 107}, {7, 600101, 108}, {7, 600099, 106},
        {0, 600099, 100},   // the relative result -1 is limited to 0
        {7, 650000, 112},   // beyond the list: the last common event
        {-1, 500012, 112},
    };
    for (const Case& c : cases) {
        SetV(1, -1);
        Run("0 210 " + std::to_string(c.callee) + " 0\n", c.common);
        EXPECT_EQ(V(1), c.expected) << c.common << " calls " << c.callee;
    }
    // Past the list: nothing is called, and only test play reports it.
    SetV(1, -1);
    Run("0 210 500013 0\n", 0);
    EXPECT_EQ(V(1), -1);
    EXPECT_TRUE(StateTest::Reports().empty());
    TestPlayFlag = 1;
    Run("0 210 500013 0\n", 0);
    TestPlayFlag = 0;
    auto reports = StateTest::Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0][1].find("13"), std::string::npos);
}

TEST_F(CommonCallTest, ArgumentsAreWrittenBeforeTheChildStarts) {
    // Common 3 adds its two arguments into V2 and copies its text argument into S0.
    SetCommon(3, "0 121 2000002 1600000 1600001 0\n0 121 3000000 1600005 0 0\n");
    SetV(5, 11);
    // n = 2 (V5 and the number 22), m = 1 literal text "hi \\v[5]".
    int flags = 2 | 1 << 4 | 1 << 12;
    Run("0 210 500003 " + std::to_string(flags) + " 2000005 22 0 / \"\" \"hi \\v[5]\"\n", 3);
    VariableStore& store = LiveVariableStore();
    EXPECT_EQ(V(2), 33);
    EXPECT_EQ(store.ReadInt(CommonSelfBase + 300), 11);
    EXPECT_EQ(store.ReadInt(CommonSelfBase + 301), 22);
    EXPECT_EQ(store.ReadString(CommonSelfBase + 305), "hi 11");
    // A text argument from a string variable.
    store.WriteString(3000004, "from S4");
    Run("0 210 500003 " + std::to_string(1 << 4) + " 3000004\n", 0);
    EXPECT_EQ(store.ReadString(CommonSelfBase + 305), "from S4");
    // The first command already sees the arguments: the child has not run when they are written.
    list_ = EventScript::FromText("0 210 500003 2 5 6\n");
    in_ = EventInterpreter();
    StartInterpreter(in_, &list_, -1, 0);
    in_.currentCommand = &list_[0];
    CallCommonEventCommand(in_);
    EXPECT_EQ(store.ReadInt(CommonSelfBase + 300), 5);
    EXPECT_EQ(store.ReadInt(CommonSelfBase + 301), 6);
    ASSERT_EQ(in_.children.size(), 1u);
    EXPECT_EQ(in_.children.front().callDepth, 1);
    EXPECT_EQ(in_.children.front().line, 0);
}

TEST_F(CommonCallTest, ReturnValuesReachTheCaller) {
    VariableStore& store = LiveVariableStore();
    // Return slot 7 into 1,600,003 in common event 12: from 15,000,507 into 15,001,203.
    CommonEventList[5].returnSlot = 7;
    list_ = EventScript::FromText("0 210 500005 " + std::to_string(ReturnBit) + " 1600003\n");
    in_ = EventInterpreter();
    StartInterpreter(in_, &list_, -1, 12);
    in_.currentCommand = &list_[0];
    CallCommonEventCommand(in_);
    EXPECT_EQ(in_.returnSource, 15000507);
    EXPECT_EQ(in_.returnTarget, 15001203);
    // An integer slot end to end.
    SetCommon(5, "0 121 1600002 99 0 12\n");
    CommonEventList[5].returnSlot = 2;
    Run("0 210 500005 " + std::to_string(ReturnBit) + " 1600003\n", 12);
    EXPECT_EQ(store.ReadInt(15001203), 99);
    // A return slot of -1 ignores the bit.
    CommonEventList[5].returnSlot = -1;
    SetV(6, 4);
    Run("0 210 500005 " + std::to_string(ReturnBit) + " 2000006\n", 0);
    EXPECT_EQ(V(6), 4);
    // A text slot returns text.
    SetCommon(6, "0 121 1600006 3000000 0 0\n");
    CommonEventList[6].returnSlot = 6;
    store.WriteString(3000000, "done");
    Run("0 210 500006 " + std::to_string(ReturnBit) + " 3000001\n", 0);
    EXPECT_EQ(store.ReadString(3000001), "done");
    // Into this map event's self variable without a map event: reported, called, no value.
    CommonEventList[5].returnSlot = 2;
    SetV(1, -1);
    SetCommon(5, "0 121 1600002 99 0 12\n" + SetVariable(1, 5));
    Run("0 210 500005 " + std::to_string(ReturnBit) + " 1100001\n", 0);
    EXPECT_EQ(V(1), 5);
    EXPECT_EQ(StateTest::Reports().size(), 1u);
}

TEST_F(CommonCallTest, ReservingTwiceStartsTheEventOnce) {
    SetCommon(3, "0 121 2000004 2000004 1 8\n");
    Run("0 211 500003\n0 211 500003\n", 0);
    EXPECT_EQ(RunState.reservedCommonEvent, 3);
    Run("0 211 500099\n", 0);  // names no loaded event: the reservation stays
    EXPECT_EQ(RunState.reservedCommonEvent, 3);
    EventInterpreter& main = LiveScreenState().MainInterpreter;
    for (int f = 0; f < 4; ++f) {
        FrameCommandCounter = 0;
        RunInterpreter(main);
    }
    EXPECT_EQ(V(4), 1);
    EXPECT_EQ(RunState.reservedCommonEvent, -1);
    // A map event is asked to start.
    Game_Event& event = AddMapEvent(4, SetVariable(0, 1));
    Run("0 211 4\n", 0);
    EXPECT_EQ(event.startRequested, 1);
}

TEST_F(CommonCallTest, PageCalls) {
    AddMapEvent(4, "");
    AddMapEvent(5, SetVariable(3, 5));
    // The empty active page gives a child that ends at once; the caller goes on in the same frame.
    Run("0 210 4 -1\n" + SetVariable(0, 1), 0);
    EXPECT_EQ(V(0), 1);
    EXPECT_TRUE(in_.children.empty());
    Run("0 210 5 0\n", 0);
    EXPECT_EQ(V(3), 5);
    // A page past the event's pages, or a missing event: nothing (reported in test play).
    SetV(3, 0);
    TestPlayFlag = 1;
    Run("0 210 5 1\n0 210 77 0\n", 0);
    TestPlayFlag = 0;
    EXPECT_EQ(V(3), 0);
    EXPECT_EQ(StateTest::Reports().size(), 2u);
}

TEST_F(CommonCallTest, APageCallingItselfStopsAtTheDepthLimit) {
    AddMapEvent(4, "0 121 2000000 2000000 1 8\n0 210 -1 0\n");
    Run("0 210 4 0\n", -1, 0, 4);
    EXPECT_EQ(in_.commandList, nullptr);
    EXPECT_EQ(V(0), 501);
    EXPECT_EQ(StateTest::Reports().size(), 1u);
}

TEST_F(CommonCallTest, CallsByName) {
    CommonEventList[8].name = "Roll";
    CommonEventList[9].name = "Roll";  // the first of two equal names wins
    RebuildCommonEventNameIndex();
    Run("0 300 0 0 / \"Roll\"\n", 0);
    EXPECT_EQ(V(1), 108);
    SetV(1, -1);
    Run("0 300 0 0 / \"Nobody\"\n", 0);
    EXPECT_EQ(V(1), -1);
    // The name expanded from a string variable.
    LiveVariableStore().WriteString(3000002, "Roll");
    Run("0 300 0 256 / \"\\s[2]\"\n", 0);
    EXPECT_EQ(V(1), 108);
    // Depth above 500.
    SetV(1, -1);
    Run("0 300 0 0 / \"Roll\"\n", 0, 501);
    EXPECT_EQ(V(1), -1);
    EXPECT_EQ(StateTest::Reports().size(), 1u);
}

TEST_F(CommonCallTest, CommonFilesAreInsertedOnceAndRunningListsStayValid) {
    DataFolder = "";
    DataWriter::CommonEventContent added;
    added.Name = "From file";
    DataWriter::CommandContent command;
    command.Args = {121, 2000007, 2000007, 1, 8};
    added.Script.Commands = {command};
    ASSERT_TRUE(DataWriter::WriteFile("extra.common", DataWriter::BuildCommonFile({added})));
    RebuildCommonEventNameIndex();
    PrepareCommonEvents();
    // A parallel common event runs list 2 from the common-event list while the list grows.
    SetCommon(2, "0 121 2000008 2000008 1 8\n0 180 1\n0 121 2000008 2000008 1 8\n", 3);
    PrepareCommonEvents();
    MapState& map = LiveMapState();
    map.commonEventTriggers.resize(1);
    map.commonEventTriggers[0].commonEventIndex = 2;
    map.commonEventTriggers[0].interpreters.resize(1);
    EventInterpreter& parallel = map.commonEventTriggers[0].interpreters[0];
    StartInterpreter(parallel, &CommonEventList[2].commands, -1, 2);
    FrameCommandCounter = 0;
    RunInterpreter(parallel);
    EXPECT_EQ(V(8), 1);

    // Outside the main tree: refused.
    Run("0 300 0 0 / \"extra.common\"\n", 0);
    EXPECT_EQ(CommonEventList.size(), 13u);
    EXPECT_EQ(StateTest::Reports().size(), 1u);
    // Names that leave the game folder are refused.
    StateTest::ClearReports();
    for (const char* name : {"../extra.common", "/tmp/extra.common", "a/../../extra.common", "C:extra.common"}) {
        list_ = EventScript::FromText(std::string("0 300 0 0 / \"") + name + "\"\n");
        in_ = EventInterpreter();
        in_.isMain = true;
        StartInterpreter(in_, &list_, -1, 0);
        FrameCommandCounter = 0;
        RunInterpreter(in_);
    }
    EXPECT_EQ(CommonEventList.size(), 13u);
    EXPECT_EQ(StateTest::Reports().size(), 4u);

    for (int pass = 0; pass < 2; ++pass) {
        list_ = EventScript::FromText("0 300 0 0 / \"extra.common\"\n");
        in_ = EventInterpreter();
        in_.isMain = true;
        StartInterpreter(in_, &list_, -1, 0);
        FrameCommandCounter = 0;
        RunInterpreter(in_);
    }
    ASSERT_EQ(CommonEventList.size(), 14u);
    EXPECT_EQ(V(7), 2);
    EXPECT_EQ(InsertedCommonFiles.at("extra.common"), 13);
    EXPECT_EQ(CommonEventNameIndex.at("From file"), 13);
    EXPECT_EQ(LiveVariableStore().commonSelfNumbers.size(), 14u);
    LiveVariableStore().WriteInt(CommonSelfBase + 1300 + 4, 12);
    EXPECT_EQ(LiveVariableStore().ReadInt(CommonSelfBase + 1304), 12);
    // The parallel interpreter points into the grown list and goes on.
    EXPECT_EQ(parallel.commandList, &CommonEventList[2].commands);
    for (int f = 0; f < 3; ++f) {
        FrameCommandCounter = 0;
        RunInterpreter(parallel);
    }
    EXPECT_EQ(V(8), 2);
    EXPECT_EQ(parallel.commandList, nullptr);
    std::remove("extra.common");
}

TEST_F(CommonCallTest, MoveRouteArgumentsAreBoundToTheTarget) {
    MoveRoute route;
    MoveCommand step;
    step.code = 12;
    step.arguments = {1100002, 1000005, 2000003, 1600001, 7};
    route.commands = {step};
    MoveCommand keep;
    keep.code = 28;
    keep.arguments = {2000003, 2000003};
    route.commands.push_back(keep);
    SetV(3, 40);
    EventInterpreter in;
    StartInterpreter(in, nullptr, 9, 0);
    LiveVariableStore().WriteInt(CommonSelfBase + 1, 66);
    GameInfo.WordSettings[15] = 325;
    MoveRoute bound = StartRouteFromCommand(in, route, 4);
    EXPECT_EQ(bound.commands[0].arguments, (std::vector<std::int32_t>{1000042, 1000005, 2000003, 66, 7}));
    EXPECT_EQ(bound.commands[1].arguments, (std::vector<std::int32_t>{2000003, 2000003}));
    EXPECT_EQ(in.mapEventId, 9);
    // Older data reads every argument now.
    GameInfo.WordSettings[15] = 300;
    bound = StartRouteFromCommand(in, route, 4);
    EXPECT_EQ(bound.commands[0].arguments[2], 40);
    EXPECT_EQ(bound.commands[1].arguments, (std::vector<std::int32_t>{2000003, 40}));
    GameInfo.WordSettings[15] = 330;
    // The command without a character does nothing; the at-once flag is read by the map events.
    Run("0 201 77\n", 0);
    EXPECT_FALSE(RouteAtOnceFlag);
    ASSERT_NE(EventServices.RouteAtOnce, nullptr);
    EXPECT_FALSE(EventServices.RouteAtOnce());
    // 202 waits for every route.
    Run("0 202\n", 0);
    EXPECT_FALSE(in_.waitAllMoves);
}

}  // namespace
