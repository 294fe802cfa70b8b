// Conditions, loops, branch cases and label jumps: each script runs as a page (unprepared) and as a prepared
// common event, and both must leave the same variables.
#include <climits>
#include <string>
#include <vector>

#include "tests/game/interpreter/InterpreterFixture.h"

namespace {

using namespace Game;
using InterpreterTest::SetV;
using InterpreterTest::V;

// Each helper works on the first ten normal variables only, so any comparison covers V0 to V9 and
// nothing beyond them.
class FlowTest : public InterpreterTest::World {
protected:
    // Always returns ten entries read through V, which addresses code 2000000 + i, so results can
    // be compared with expected lists padded to ten.
    std::vector<int> Variables() {
        std::vector<int> v;
        for (int i = 0; i < 10; ++i) v.push_back(V(i));
        return v;
    }
    void ClearVariables(const std::vector<int>& start) {
        // Writes each of V0 to V9 from start, and 0 past its end. For example, start {0, 5} gives
        // V1 = 5 and every other variable 0.
        for (int i = 0; i < 10; ++i) SetV(i, i < static_cast<int>(start.size()) ? start[static_cast<std::size_t>(i)] : 0);
    }
    // Runs the script as a page and as prepared common event 0 from the same start; both results.
    std::pair<std::vector<int>, std::vector<int>> RunBoth(const std::string& script, const std::vector<int>& start = {}) {
        std::vector<EventCommand> page = EventScript::FromText(script);
        // The start values are written before each of the two runs, so changes left by the page
        // run cannot reach the prepared run.
        ClearVariables(start);
        EventInterpreter a;
        // Common id -1 runs the parsed list as a page, unprepared.
        RunToEnd(a, &page, -1);
        std::vector<int> pageResult = Variables();
        // SetCommon parses the script again into common event 0, and PrepareCommonEvents rewrites
        // that copy in place. The second run therefore executes the prepared commands with common
        // id 0.
        SetCommon(0, script);
        PrepareCommonEvents();
        ClearVariables(start);
        EventInterpreter b;
        RunToEnd(b, &CommonEventList[0].commands, 0);
        // The page result comes first and the prepared result second.
        return {pageResult, Variables()};
    }
};

// V0 += literal: 121 target, a, b, flags (assignment << 8 | calculation << 12).
std::string Add(int indent, int variable, int value) {
    // The target code is written twice, once as the target and once as the first operand, with
    // flag word 0. For example, Add(1, 0, 1) gives "1 121 2000000 2000000 1 0". The leading indent
    // places the line inside the loop or branch opened one level above it.
    return std::to_string(indent) + " 121 " + std::to_string(2000000 + variable) + " " +
           std::to_string(2000000 + variable) + " " + std::to_string(value) + " 0\n";
}

struct FlowCase {
    const char* name;
    std::string script;
    std::vector<int> start;
    // The loop at 98 pads this list with zeros up to V9.
    std::vector<int> expected;  // V0.. (the rest 0)
};

TEST_F(FlowTest, PageAndPreparedRunsAgree) {
    // Trace for "condition inside a loop": V1 counts 1 to 10 over the ten passes, and the branch
    // that compares V1 with 5 adds to V0 only on passes 6 to 10, so V0 = 5. In "continue skips the
    // rest of the body", 176 passes over the V1 line on each of the four passes, so V1 stays 0.
    const std::vector<FlowCase> cases = {
        {"counted loop of 3", "0 179 3\n" + Add(1, 0, 1) + "0 498\n", {}, {3}},
        {"count 1 runs once", "0 179 1\n" + Add(1, 0, 1) + "0 498\n", {}, {1}},
        {"count 0 skips", "0 179 0\n" + Add(1, 0, 1) + "0 498\n" + Add(0, 1, 1), {}, {0, 1}},
        {"negative count skips", "0 179 -4\n" + Add(1, 0, 1) + "0 498\n" + Add(0, 1, 1), {}, {0, 1}},
        {"count from a variable", "0 179 2000005\n" + Add(1, 0, 1) + "0 498\n", {0, 0, 0, 0, 0, 4}, {4, 0, 0, 0, 0, 4}},
        {"break leaves a loop without count",
         "0 170\n" + Add(1, 0, 1) + "1 111 1 2000000 5 18\n1 401 1\n2 171\n1 499\n0 498\n", {}, {5}},
        {"continue skips the rest of the body",
         "0 179 4\n" + Add(1, 0, 1) + "1 176\n" + Add(1, 1, 1) + "0 498\n", {}, {4}},
        {"continue on the last pass leaves", "0 179 1\n1 176\n0 498\n" + Add(0, 2, 7), {}, {0, 0, 7}},
        {"nested loops", "0 179 3\n1 179 4\n" + Add(2, 0, 1) + "1 498\n0 498\n", {}, {12}},
        {"first true condition wins",
         "0 111 2 2000001 1 16 2000002 1 16\n0 401 1\n" + Add(1, 0, 1) + "0 401 2\n" + Add(1, 0, 10) + "0 499\n",
         {0, 2, 3}, {1, 2, 3}},
        {"else case when none holds",
         "0 111 2 2000001 9 16 2000002 9 16\n0 401 1\n" + Add(1, 0, 1) + "0 401 2\n" + Add(1, 0, 10) +
             "0 420 0\n" + Add(1, 0, 100) + "0 499\n",
         {}, {100}},
        {"no conditions stores 0", "0 111 0\n0 401 1\n" + Add(1, 0, 1) + "0 420 0\n" + Add(1, 0, 5) + "0 499\n", {},
         {5}},
        {"bits operator", "0 111 1 2000001 5 22\n0 401 1\n" + Add(1, 0, 1) + "0 499\n", {0, 7}, {1, 7}},
        {"bits operator fails", "0 111 1 2000001 8 22\n0 401 1\n" + Add(1, 0, 1) + "0 499\n", {0, 7}, {0, 7}},
        {"literal right operand", "0 111 1 2000001 1600000 16\n0 401 1\n" + Add(1, 0, 1) + "0 499\n",
         {0, 1600001}, {1, 1600001}},
        {"variable right operand", "0 111 1 2000001 2000002 2\n0 401 1\n" + Add(1, 0, 1) + "0 499\n", {0, 4, 4},
         {1, 4, 4}},
        {"condition inside a loop", "0 179 10\n" + Add(1, 1, 1) + "1 111 1 2000001 5 16\n1 401 1\n" + Add(2, 0, 1) +
                                        "1 499\n0 498\n",
         {}, {5, 10}},
        {"label forward skips", "0 213 / \"skip\"\n" + Add(0, 0, 999) + "0 212 / \"skip\"\n" + Add(0, 1, 1), {},
         {0, 1}},
        {"label backward repeats",
         "0 212 / \"top\"\n" + Add(0, 0, 1) + "0 111 1 2000000 3 20\n0 401 1\n1 213 / \"top\"\n0 499\n", {}, {3}},
        {"jump out of a loop pops it",
         "0 170\n" + Add(1, 0, 1) + "1 213 / \"out\"\n0 498\n0 212 / \"out\"\n0 179 2\n" + Add(1, 1, 1) + "0 498\n",
         {}, {1, 2}},
        {"jump into a counted loop ends at its end",
         "0 213 / \"in\"\n0 179 5\n1 212 / \"in\"\n" + Add(1, 0, 1) + "0 498\n" + Add(0, 1, 1), {}, {1, 1}},
        {"jump to a missing label goes on", "0 213 / \"none\"\n" + Add(0, 0, 1), {}, {1}},
        {"comments are skipped", "0 103 / \"a\"\n0 103 / \"b\"\n0 103 / \"c\"\n" + Add(0, 0, 1), {}, {1}},
    };
    for (const FlowCase& c : cases) {
        // Names the failing case in the assertion output, since every case runs inside this one
        // test.
        SCOPED_TRACE(c.name);
        auto [page, prepared] = RunBoth(c.script, c.start);
        std::vector<int> expected = c.expected;
        // Variables not listed in the case must end at 0, just as they were cleared.
        expected.resize(10, 0);
        EXPECT_EQ(page, expected);
        EXPECT_EQ(prepared, expected);
    }
}

TEST_F(FlowTest, TextConditions) {
    // Left operands for the text cases below: 3000000 holds "abc" and 3000001 holds "ab". V5 = 12
    // is there for the expansion check at the end.
    LiveVariableStore().WriteString(3000000, "abc");
    LiveVariableStore().WriteString(3000001, "ab");
    LiveVariableStore().WriteInt(2000005, 12);
    struct Case {
        const char* name;
        std::string condition;  // the 112 command
        int expected;           // case selector
    };
    // Flag word: bits 0-23 the left code, 24-27 right is a variable, 28-31 the operator.
    const std::vector<Case> cases = {
        {"equal", "0 112 1 3000000 / \"abc\"", 1},
        {"not equal", "0 112 1 " + std::to_string((1 << 28) + 3000000) + " / \"abc\"", 0},
        {"contains empty never holds", "0 112 1 " + std::to_string((2 << 28) + 3000000) + " / \"\"", 0},
        {"contains", "0 112 1 " + std::to_string((2 << 28) + 3000000) + " / \"bc\"", 1},
        {"begins with", "0 112 1 " + std::to_string((3 << 28) + 3000000) + " / \"ab\"", 1},
        {"begins with fails", "0 112 1 " + std::to_string((3 << 28) + 3000000) + " / \"bc\"", 0},
        {"second condition", "0 112 2 " + std::to_string((1 << 28) + 3000000) + " 3000000 / \"abc\" \"abc\"", 2},
        {"right from a variable", "0 112 1 " + std::to_string((3 << 28) + (1 << 24) + 3000000) + " 3000001", 1},
        {"operator 4 never", "0 112 1 " + std::to_string((4u << 28) + 3000000) + " / \"abc\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each condition is parsed on its own and run as a page.
        std::vector<EventCommand> list = EventScript::FromText(c.condition);
        EventInterpreter in;
        // The -7 shows whether the command wrote the selector at all. A result of 0 means no
        // condition held, and n means condition n held. In "second condition", "abc" not-equal
        // "abc" fails and the second test, equal, holds, which gives 2.
        in.caseSelector[0] = -7;
        RunToEnd(in, &list, -1);
        EXPECT_EQ(in.caseSelector[0], c.expected);
    }
    // The right text is expanded, the left one is not.
    LiveVariableStore().WriteString(3000002, "12");
    std::vector<EventCommand> list = EventScript::FromText("0 112 1 3000002 / \"x\"");
    // Replaces the parsed right text after parsing, so the interpreter, not the parser, has to
    // expand it. V5 is 12, so the right text becomes "12" and matches the left text.
    list[0].stringArgs[0] = "\\v[5]";
    EventInterpreter in;
    RunToEnd(in, &list, -1);
    EXPECT_EQ(in.caseSelector[0], 1);
}

TEST_F(FlowTest, WaitAndSpeedFactor) {
    struct Case {
        int frames, speed, expectedFrames;
    };
    // With speed 2, a wait of 10 frames lasts 5. A negative count waits 0 frames.
    for (Case c : {Case{-3, 1, 0}, Case{10, 2, 5}, Case{1, 1, 1}, Case{3, 1, 3}}) {
        SCOPED_TRACE(c.frames);
        // RunState.speedFactor scales every wait in these cases.
        RunState.speedFactor = c.speed;
        std::vector<EventCommand> list = EventScript::FromText("0 180 " + std::to_string(c.frames) + "\n" + Add(0, 0, 1));
        SetV(0, 0);
        EventInterpreter in;
        StartInterpreter(in, &list, -1, -1);
        FrameCommandCounter = 0;
        // This first frame only reaches the wait, so it is not counted in waited.
        RunInterpreter(in);  // the wait command
        int waited = 0;
        // waited counts the frames until the Add after the wait sets V0. The cap of 20 stops a
        // wait that never ends.
        while (V(0) == 0 && waited < 20) {
            FrameCommandCounter = 0;
            RunInterpreter(in);
            ++waited;
        }
        EXPECT_EQ(waited, c.expectedFrames);
    }
}

TEST_F(FlowTest, PreparedFastCodesWrapAt32Bits) {
    // V0 = INT_MIN; V0 /= (-1 + 0): INT_MIN. V1 = INT_MAX + 1 wraps.
    SetCommon(0, "0 121 2000000 -1 0 " + std::to_string(4 << 8) + "\n0 121 2000001 2000001 1 0\n");
    PrepareCommonEvents();
    // After preparation both lines carry fast codes, so the wrap checked below is the behaviour of
    // the fast path.
    EXPECT_EQ(CommonEventList[0].commands[0].Code(), 210040);
    EXPECT_EQ(CommonEventList[0].commands[1].Code(), 210000);
    SetV(0, INT_MIN);
    SetV(1, INT_MAX);
    EventInterpreter in;
    RunToEnd(in, &CommonEventList[0].commands, 0);
    EXPECT_EQ(V(0), INT_MIN);
    EXPECT_EQ(V(1), INT_MIN);
    // A divisor of 3 - 3 stays with the handler.
    SetCommon(1, "0 121 2000000 3 3 " + std::to_string((4 << 8) | (1 << 12)) + "\n");
    PrepareCommonEvents();
    EXPECT_EQ(CommonEventList[1].commands[0].Code(), 121);
}

TEST_F(FlowTest, CommentRunsCostOneCommandWhenPrepared) {
    std::string script;
    // Ten comments in a row.
    for (int i = 0; i < 10; ++i) script += "0 103 / \"note\"\n";
    std::vector<EventCommand> page = EventScript::FromText(script);
    EventInterpreter a;
    StartInterpreter(a, &page, -1, -1);
    FrameCommandCounter = 0;
    // A single dispatch on the page walks all ten comments and counts each one against
    // FrameCommandCounter.
    DispatchCommand(a);
    EXPECT_EQ(FrameCommandCounter, 10);

    SetCommon(0, script);
    PrepareCommonEvents();
    EventInterpreter b;
    StartInterpreter(b, &CommonEventList[0].commands, -1, 0);
    FrameCommandCounter = 0;
    DispatchCommand(b);
    // The prepared list charges the whole run of comments as one command.
    EXPECT_EQ(FrameCommandCounter, 1);
}

TEST_F(FlowTest, DebugTextOutsideTestPlay) {
    // TestPlayFlag is 0 from the fixture's SetUp. The script alternates comments, debug texts and
    // Adds so that the prepared indices below can be checked.
    SetCommon(0, "0 103 / \"a\"\n0 106 / \"trace\"\n0 106 / \"MessageBox:hi\"\n" + Add(0, 0, 1) +
                     "0 106 / \"MessageBox:alone\"\n" + Add(0, 0, 1));
    PrepareCommonEvents();
    const auto& list = CommonEventList[0].commands;
    EXPECT_EQ(list[0].Code(), 103000);
    // The 106 lines "trace" and "MessageBox:hi" are folded into the comment at index 0, which
    // records the count 2.
    EXPECT_EQ(list[0].preparedValues, (std::vector<std::int32_t>{2}));  // the debug texts go with the comment
    EXPECT_EQ(list[4].Code(), 106);                                    // a lone MessageBox line still runs
}

TEST_F(FlowTest, LoopWithoutCountPreparedNeverCountsDown) {
    // An endless loop (170) whose body adds to V0, closed by 498 at index 2.
    SetCommon(0, "0 170\n" + Add(1, 0, 1) + "0 498\n");
    PrepareCommonEvents();
    EXPECT_EQ(CommonEventList[0].commands[2].Code(), 498000);
    EventInterpreter in;
    StartInterpreter(in, &CommonEventList[0].commands, -1, 0);
    in.loopIndents = {0};
    in.loopCounts = {0};
    in.line = 2;
    // Leaves room for only a few commands in this frame, so the dispatch returns even though the
    // loop never ends.
    FrameCommandCounter = FrameCommandLimit - 3;
    DispatchCommand(in);
    EXPECT_EQ(in.loopCounts, (std::vector<int>{0}));  // the loop went round without using its count
    EXPECT_GE(V(0), 1);
}

TEST_F(FlowTest, PreparationIsRepeatable) {
    // Covers counted and uncounted loops, continue and break, one-condition and two-condition
    // branches, a label jump and bare comments, so that every kind of prepared code gets prepared
    // twice.
    std::string script = "0 179 3\n" + Add(1, 0, 1) + "1 176\n1 171\n0 498\n0 170\n1 171\n0 498\n" +
                         "0 111 1 2000000 2 16\n0 401 1\n0 420 0\n0 499\n0 111 2 2000000 1 16 2000001 1 16\n0 401 1\n"
                         "0 401 2\n0 499\n0 213 / \"x\"\n0 212 / \"x\"\n0 103\n0 103\n";
    SetCommon(0, script);
    PrepareCommonEvents();
    // Copied because the second PrepareCommonEvents rewrites the same vector in place.
    std::vector<EventCommand> first = CommonEventList[0].commands;
    PrepareCommonEvents();
    const auto& second = CommonEventList[0].commands;
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i].intArgs, second[i].intArgs);
        EXPECT_EQ(first[i].preparedValues, second[i].preparedValues);
        EXPECT_EQ(first[i].preparedOperands, second[i].preparedOperands);
    }
    EXPECT_EQ(second[0].Code(), 179);
    EXPECT_EQ(second[4].Code(), 498001);
    EXPECT_EQ(second[2].Code(), 176000);
    EXPECT_EQ(second[3].Code(), 171000);
    EXPECT_EQ(second[7].Code(), 498000);
    EXPECT_EQ(second[8].Code(), 111002 - 2);  // one condition, operator 0
    EXPECT_EQ(second[12].Code(), 111);         // two conditions keep their code with prepared operands
    // Two conditions give 12 prepared values.
    EXPECT_EQ(second[12].preparedValues.size(), 12u);
}

// Every operator 0-15 with V1 = 5 against 3, in a one-condition branch (prepared into 111000 + operator) and as
// the first of two conditions: page, prepared and prepared-again runs take the same case. 7 and above never
// hold, so they take the else case.
TEST_F(FlowTest, EveryOperatorTakesTheSameCasePreparedOrNot) {
    // Only the first seven entries are given. The rest start as false, which matches operators 7
    // to 15 never holding.
    const bool holds[16] = {true, true, false, false, false, true, false};  // 5 > 3, 5 >= 3, ..., 5 & 3 == 3
    for (int op = 0; op < 16; ++op) {
        // 16 | op: the same 16 flag as the literal-operand cases, with the operator in the low
        // bits.
        const std::string flags = std::to_string(16 | op);
        const std::string one = "0 111 1 2000001 3 " + flags + "\n0 401 1\n" + Add(1, 0, 1) + "0 420 0\n" +
                                Add(1, 0, 2) + "0 499\n";
        // The second condition compares V1 = 5 with 99 using operator 2. Because the expected
        // value never includes case 2's +10, this condition must not hold.
        const std::string two = "0 111 2 2000001 3 " + flags + " 2000001 99 18\n0 401 1\n" + Add(1, 0, 1) +
                                "0 401 2\n" + Add(1, 0, 10) + "0 420 0\n" + Add(1, 0, 2) + "0 499\n";
        for (const std::string* script : {&one, &two}) {
            SCOPED_TRACE("operator " + std::to_string(op) + (script == &one ? ", one condition" : ", two conditions"));
            // 1 means case 1 ran and 2 means the else case ran. V1 keeps the start value 5.
            std::vector<int> expected = {holds[op] ? 1 : 2, 5};
            expected.resize(10, 0);
            auto [page, prepared] = RunBoth(*script, {0, 5});
            EXPECT_EQ(page, expected);
            EXPECT_EQ(prepared, expected);
            EXPECT_EQ(CommonEventList[0].commands[0].Code(), script == &one ? 111000 + op : 111);

            // Prepared again (the fast code turned back into 111 first), the run is the same.
            PrepareCommonEvents();
            EXPECT_EQ(CommonEventList[0].commands[0].Code(), script == &one ? 111000 + op : 111);
            // Same start as the RunBoth call, so this third run can be compared with expected.
            ClearVariables({0, 5});
            EventInterpreter again;
            RunToEnd(again, &CommonEventList[0].commands, 0);
            EXPECT_EQ(Variables(), expected);
        }
    }
}

TEST_F(FlowTest, MalformedListsStayInside) {
    // Missing arguments read 0, a list without its final command ends, fast codes without values do nothing.
    std::vector<EventCommand> list = EventScript::FromText("0 179\n0 111 1\n0 401\n1 171\n0 213\n0 498\n");
    // Drops the last parsed entry so the list lacks its closing command.
    list.pop_back();  // no -1
    EventCommand fast;
    // Bare commands with fast codes and no prepared values.
    fast.intArgs = {498001};
    list.push_back(fast);
    fast.intArgs = {210000};
    list.push_back(fast);
    fast.intArgs = {111003};
    list.push_back(fast);
    EventInterpreter in;
    RunToEnd(in, &list, -1);
    // A null commandList means the interpreter finished within RunToEnd's ten frames instead of
    // reading past the list.
    EXPECT_EQ(in.commandList, nullptr);
    // Case commands with no branch end stay on their line.
    std::vector<EventCommand> open = EventScript::FromText("0 111 1 2000000 1 16\n0 401 1\n1 179 -1\n");
    EventInterpreter other;
    RunToEnd(other, &open, -1);
    EXPECT_EQ(other.commandList, nullptr);
}

TEST_F(FlowTest, DatabaseConditionFollowsRowsThatMove) {
    // A condition on a user-database cell is read when it runs, so growing the type does not leave it stale.
    SetCommon(0, "0 111 1 1000000201 21 2\n0 401 1\n" + Add(1, 0, 1) + "0 499\n");
    PrepareCommonEvents();
    // Type 0 is grown to 500 rows after preparation, so the prepared condition has to read the
    // cell when it runs.
    UserDatabase.GrowDatabaseType(0, 500);
    EventInterpreter in;
    RunToEnd(in, &CommonEventList[0].commands, 0);
    EXPECT_EQ(V(0), 1);
}

}  // namespace

namespace {

using namespace Game;
using InterpreterTest::SetV;
using InterpreterTest::V;

class FlowCommandTest : public InterpreterTest::World {
protected:
    // Map 2 holds one event, id 5, both in the map data and in the live list, so that 173 5 can
    // find it.
    void SetUp() override {
        World::SetUp();
        MapState& map = LiveMapState();
        map.mapId = 2;
        map.map.events.assign(1, MapEvent());
        map.map.events[0].id = 5;
        map.events.assign(1, Game_Event());
        map.events[0].id = 5;
        map.events[0].opacity = 200;
    }
};

TEST_F(FlowCommandTest, EraseEventFadesAndGoesOnNextFrame) {
    struct Case {
        int frames;
        int opacity;
    };
    // Frames 0 erase at once (opacity 0). Frames 30 start a fade and leave opacity at 200. Frames
    // -4 act like 0.
    for (Case c : {Case{0, 0}, Case{30, 200}, Case{-4, 0}}) {
        SCOPED_TRACE(c.frames);
        LiveMapState().events[0].opacity = 200;
        // The -1 shows whether the command wrote eraseLength.
        LiveMapState().events[0].eraseLength = -1;
        SetV(0, 0);
        std::vector<EventCommand> list = EventScript::FromText("0 173 5 " + std::to_string(c.frames) + "\n0 121 2000000 1 0 12\n");
        EventInterpreter in;
        StartInterpreter(in, &list, -1, -1);
        FrameCommandCounter = 0;
        // One frame runs the erase command only.
        RunInterpreter(in);
        EXPECT_EQ(LiveMapState().events[0].opacity, c.opacity);
        EXPECT_EQ(LiveMapState().events[0].eraseLength, c.frames < 0 ? 0 : c.frames);
        EXPECT_EQ(V(0), 0);  // the next command waits for the next frame
        FrameCommandCounter = 0;
        RunInterpreter(in);
        EXPECT_EQ(V(0), 1);
    }
    // "This event" from a common event without a map event: reported, and the script stays on the command.
    StateTest::ClearReports();
    std::vector<EventCommand> list = EventScript::FromText("0 173 -1 0\n");
    EventInterpreter in;
    // Common event 3 with map event id -1, so "this event" (-1) has no event to name.
    StartInterpreter(in, &list, -1, 3);
    FrameCommandCounter = 0;
    RunInterpreter(in);
    EXPECT_EQ(StateTest::Reports().size(), 1u);
    EXPECT_EQ(in.line, 0);
    EXPECT_NE(in.commandList, nullptr);
}

TEST_F(FlowCommandTest, ExitTitleHoldAndRelease) {
    // 172 ends the list, so V1 keeps its cleared 0.
    std::vector<EventCommand> list = EventScript::FromText("0 177\n0 121 2000000 1 0 12\n0 172\n0 121 2000001 1 0 12\n");
    EventInterpreter in;
    RunToEnd(in, &list, -1);
    // After this list MapDrawn is 0.
    EXPECT_EQ(LiveScreenState().MapDrawn, 0);
    EXPECT_EQ(V(0), 1);
    EXPECT_EQ(V(1), 0);  // exit ends the list
    EXPECT_EQ(in.commandList, nullptr);
    // 178 brings MapDrawn back to 1. 174 leaves SceneMode at 0, and the line after it never runs.
    std::vector<EventCommand> release = EventScript::FromText("0 178\n0 174\n0 121 2000001 1 0 12\n");
    EventInterpreter other;
    RunToEnd(other, &release, -1);
    EXPECT_EQ(LiveScreenState().MapDrawn, 1);
    EXPECT_EQ(SceneMode, 0);
    EXPECT_EQ(V(1), 0);
    // Puts back the SceneMode that SetUp gives.
    SceneMode = 1;
}

TEST_F(FlowCommandTest, DatabaseFastCodes) {
    // 250: type 0, data from V5, field 1, flags (user database 2 << 8, operator << 4, direction << 12), V6.
    auto command = [](int op, int direction) {
        // Direction 0 writes the variable into the cell. Direction 1 writes the cell into the
        // variable.
        int flags = (2 << 8) | (op << 4) | (direction << 12);
        return "0 250 0 2000005 1 " + std::to_string(flags) + " 2000006\n";
    };
    struct Case {
        const char* name;
        int op, direction, data, variable;
        int cell, variableAfter;
    };
    // Row 2 field 1 starts at 21, as "cell into the variable" reads back. Trace: 21 + 4 = 25; the
    // larger of 21 and 50 is 50; a division by 0 leaves 21.
    const std::vector<Case> cases = {
        {"add into the cell", 1, 0, 2, 4, 25, 4},
        {"set the cell", 0, 0, 1, 9, 9, 9},
        {"mod by -1 is 0", 5, 0, 2, 0 - 1, 0, -1},
        {"mod by 0 is 1", 5, 0, 2, 0, 1, 0},
        {"division by 0 keeps", 4, 0, 2, 0, 21, 0},
        {"larger of", 6, 0, 2, 50, 50, 50},
        {"cell into the variable", 0, 1, 2, 0, 21, 21},
        {"a new row grows the type", 0, 0, 5, 8, 8, 8},
        {"a missing row reads the initial value", 0, 1, 7, 3, -1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh three-row type for each case, so writes from earlier cases do not carry over.
        UserDatabase.typeEntries = {StateTest::MakeType({1000, 1001}, 3)};
        SetCommon(0, command(c.op, c.direction));
        PrepareCommonEvents();
        // Checks that this is the fast code, 250100 + direction, not the plain handler.
        ASSERT_EQ(CommonEventList[0].commands[0].Code(), 250100 + c.direction);
        SetV(5, c.data);
        SetV(6, c.variable);
        EventInterpreter in;
        RunToEnd(in, &CommonEventList[0].commands, 0);
        EXPECT_EQ(V(6), c.variableAfter);
        // -1000 marks cases whose cell is not checked.
        if (c.cell != -1000) {
            EXPECT_EQ(UserDatabase.GetDatabaseNumber(0, c.data, 1), c.cell);
        }
    }
    // Rows removed after the preparation are not read through a stale promise that they exist.
    UserDatabase.typeEntries = {StateTest::MakeType({1000, 1001}, 3)};
    SetCommon(0, command(0, 1));
    PrepareCommonEvents();
    // Leaves only row 0 after preparation, so row 2 no longer exists when the command reads it.
    UserDatabase.typeEntries[0].rows.resize(1);
    SetV(5, 2);
    SetV(6, 77);
    EventInterpreter in;
    RunToEnd(in, &CommonEventList[0].commands, 0);
    EXPECT_EQ(V(6), 0);
    // A negative data number is reported and changes nothing.
    StateTest::ClearReports();
    // Data number -1 comes from V5. Nothing is written, and exactly one report is made.
    SetV(5, -1);
    SetV(6, 5);
    EventInterpreter negative;
    RunToEnd(negative, &CommonEventList[0].commands, 0);
    EXPECT_EQ(V(6), 5);
    EXPECT_EQ(StateTest::Reports().size(), 1u);
}

}  // namespace
