// The variable operation: limits, real numbers, angles, random bounds, ranges, strings and the prepared path.
#include <climits>
#include <string>
#include <vector>

#include "game/state/GameRandom.h"
#include "tests/game/interpreter/InterpreterFixture.h"
#include "Platform/CompilerWarnings.h"

namespace {

using namespace Game;
using InterpreterTest::SetV;
using InterpreterTest::V;

// Marks both operands as plain numbers: 0x4 for operand 1 and 0x8 for operand 2, as the operand
// tests show.
constexpr int Plain = 0x4 | 0x8;

// Packs the flag word: option bits OR'd in, the assignment from bit 8 and the calculation from bit
// 12. For example, Flags(3, 3, Plain) is 0x330C.
int Flags(int assignment, int calculation, int low = 0) { return low | assignment << 8 | calculation << 12; }

// Builds one script line for command 121: target, operand 1, operand 2, flags, then any extra
// numbers. The trailing newline lets lines be concatenated into one script.
std::string Command(int target, int a, int b, int flags, std::vector<int> extra = {}) {
    std::string s = "0 121 " + std::to_string(target) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                    std::to_string(flags);
    // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
    for (int e : extra) s += " " + std::to_string(e);
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    return s + "\n";
}

class VariableCommandTest : public InterpreterTest::World {
protected:
    // Parses the text into commands and runs them to the end on a fresh interpreter, as common
    // event `common`, or -1 for none.
    void RunPage(const std::string& script, int common = -1) {
        std::vector<EventCommand> list = EventScript::FromText(script);
        EventInterpreter in;
        RunToEnd(in, &list, common);
    }
    // The script as prepared common event 0.
    void RunPrepared(const std::string& script) {
        SetCommon(0, script);
        // Preparation runs after the script is set, so the commands carry their prepared values
        // when run.
        PrepareCommonEvents();
        EventInterpreter in;
        RunToEnd(in, &CommonEventList[0].commands, 0);
    }
};

// One command on V0 (code 2000000): V0 starts at start and must end at expected.
struct IntegerCase {
    const char* name;
    int start;  // V0 before
    int a, b, flags;
    int expected;  // V0 after
};

TEST_F(VariableCommandTest, GeneralPathTable) {
    // Results are held to ±2000000000, and flag 0x1 holds them to ±999999. Flag 0x2 computes in
    // real numbers and truncates, so 10 *= 1 / 2 gives 5. Angles are in tenths of a degree, so (1,
    // 1) gives 450, and sin and cos are scaled by 1000. Sin 300 gives 499, not 500.
    const std::vector<IntegerCase> cases = {
        {"+ limited", 0, 1500000000, 1000000000, Flags(0, 0, Plain), 2000000000},
        {"- limited", 0, -1500000000, 1000000000, Flags(0, 1, Plain), -2000000000},
        {"* limited", 0, 100000, 100000, Flags(0, 2, Plain), 2000000000},
        {"+= limited", 1500000000, 1000000000, 0, Flags(1, 0, Plain), 2000000000},
        {"-= limited", -1500000000, 1000000000, 0, Flags(2, 0, Plain), -2000000000},
        {"*= limited", 100000, 100000, 0, Flags(3, 0, Plain), 2000000000},
        {"flag 0x1 high", 0, 5000000, 0, Flags(0, 0, Plain | 1), 999999},
        {"flag 0x1 low", 0, -5000000, 0, Flags(0, 0, Plain | 1), -999999},
        {"/ by 0 keeps a", 0, 7, 0, Flags(0, 3, Plain), 7},
        {"/= by 0 keeps the target", 9, 0, 0, Flags(4, 0, Plain), 9},
        {"% by 0 gives 0", 5, 7, 0, Flags(0, 4, Plain), 0},
        {"%= by 0 gives 0", 9, 0, 0, Flags(5, 0, Plain), 0},
        {"INT_MIN / -1 limited", 0, INT_MIN, -1, Flags(0, 3, Plain), 2000000000},
        {"INT_MIN % -1", 3, INT_MIN, -1, Flags(0, 4, Plain), 0},
        {"and", 0, 12, 10, Flags(0, 5, Plain), 8},
        {"calculation above 6 gives 0", 5, 3, 4, Flags(0, 7, Plain), 0},
        {"assignment above 11 stores nothing", 5, 3, 4, Flags(12, 0, Plain), 5},
        {"max", 5, 3, 0, Flags(6, 0, Plain), 5},
        {"min", 5, 3, 0, Flags(7, 0, Plain), 3},
        {"abs", 5, -3, 0, Flags(8, 0, Plain), 3},
        {"real / truncates", 0, 7, 2, Flags(0, 3, Plain | 2), 3},
        {"real *= 0.5", 10, 1, 2, Flags(3, 3, Plain | 2), 5},
        {"real random gives 0", 9, 1, 6, Flags(0, 6, Plain | 2), 0},
        {"real /= 0.0 divides by 1", 9, 0, 5, Flags(4, 2, Plain | 2), 9},
        {"real product beyond the limit", 0, 100000, 100000, Flags(0, 2, Plain | 2), 2000000000},
        {"angle (1, 0)", 5, 1, 0, Flags(9, 0, Plain), 0},
        {"angle (0, 1)", 5, 0, 1, Flags(9, 0, Plain), 900},
        {"angle (-1, 0)", 5, -1, 0, Flags(9, 0, Plain), 1800},
        {"angle (0, -1)", 5, 0, -1, Flags(9, 0, Plain), 2700},
        {"angle (1, 1)", 5, 1, 1, Flags(9, 0, Plain), 450},
        {"angle (0, 0)", 5, 0, 0, Flags(9, 0, Plain), 0},
        {"angle with / by 0 uses y = 1", 5, 0, 0, Flags(9, 3, Plain), 900},
        {"sin 900", 0, 900, 0, Flags(10, 0, Plain), 1000},
        {"cos 900", 5, 900, 0, Flags(11, 0, Plain), 0},
        {"sin 300", 0, 300, 0, Flags(10, 0, Plain), 499},
        {"real sin 300", 0, 300, 0, Flags(10, 0, Plain | 2), 499},
    };
    // Every case resets V0 first, so results do not carry over. Throughout, code 2000000 + n is
    // Vn.
    for (const IntegerCase& c : cases) {
        SetV(0, c.start);
        RunPage(Command(2000000, c.a, c.b, c.flags));
        EXPECT_EQ(V(0), c.expected) << c.name;
    }
}

TEST_F(VariableCommandTest, OperandsAreCodesUnlessPlain) {
    SetV(1, 40);
    SetV(2, 2);
    LiveVariableStore().WriteString(3000000, "17 apples");
    // Without plain bits, both operands are variable codes: V1 + V2 = 40 + 2.
    RunPage(Command(2000000, 2000001, 2000002, Flags(0, 0)));
    EXPECT_EQ(V(0), 42);
    // A string operand reads as its leading number.
    RunPage(Command(2000000, 3000000, 1, Flags(0, 0, 0x8)));
    // "17 apples" reads as 17, plus the plain 1, gives 18.
    EXPECT_EQ(V(0), 18);
    // Indirect operand 1: V3 holds the ID of V1.
    SetV(3, 2000001);
    // 0x20 reads operand 1 through the variable whose code V3 holds. Operand 2 is the plain 0, so
    // V0 = 40.
    RunPage(Command(2000000, 2000003, 0, Flags(0, 0, 0x8 | 0x20)));
    EXPECT_EQ(V(0), 40);
    // Indirect target: V4 holds the ID of V5.
    SetV(4, 2000005);
    // 0x10 writes through the target: 9 goes to V5, and V4 keeps the code.
    RunPage(Command(2000004, 9, 0, Flags(0, 0, Plain | 0x10)));
    EXPECT_EQ(V(5), 9);
    EXPECT_EQ(V(4), 2000005);
}

TEST_F(VariableCommandTest, VariableSetsKeepTheStoreRules) {
    // A slot past its set's end (the normal set holds 100) reads 0 as an operand and refuses a write.
    SetV(0, 5);
    // Operand 1 at 2000100 reads 0, so V0 = 0 + 3.
    RunPage(Command(2000000, 2000100, 3, Flags(0, 0, 0x8)));
    EXPECT_EQ(V(0), 3);
    // The write to slot 100 is refused with one report, and the slot still reads 0.
    RunPage(Command(2000100, 1, 2, Flags(0, 0, Plain)));
    EXPECT_EQ(StateTest::Reports().size(), 1u);
    EXPECT_EQ(V(100), 0);
    // Every access clears the store's one-shot map, the write of "=" with plain operands too.
    LiveVariableStore().mapId = 4;
    RunPage(Command(2000001, 1, 2, Flags(0, 0, Plain)));
    EXPECT_EQ(LiveVariableStore().mapId, -1);
    LiveVariableStore().mapId = 4;
    // Variable operands and "+=" take a different path from the plain "=" above, and it must clear
    // mapId as well.
    RunPage(Command(2000001, 2000002, 2000003, Flags(1, 0)));
    EXPECT_EQ(LiveVariableStore().mapId, -1);
    // A watched slot writes its watch line while the debug window is open.
    RunState.debugWindowOpen = true;
    RunState.watchList = {2000002};
    DebugLogText.clear();
    // V1 holds 3 from the earlier 1 + 2, and the "+=" of V2 + V3 (both 0) left it there, so V2 =
    // 20 + 3 = 23.
    RunPage(Command(2000002, 20, 2000001, Flags(0, 0, 0x4)));
    EXPECT_EQ(V(2), 23);
    EXPECT_NE(DebugLogText.find("2000002 = 23"), std::string::npos) << DebugLogText;
}

TEST_F(VariableCommandTest, IndirectionBelowAMillionIsReported) {
    SetV(0, 11);
    SetV(3, 12);
    // V3 holds 12, which is below a million and so not a variable code. The read is refused with a
    // report naming 12, and V0 keeps 11.
    RunPage(Command(2000000, 2000003, 0, Flags(0, 0, 0x8 | 0x20)));
    SetV(4, 55);
    // The indirect target V4 holds 55, which is refused and reported the same way.
    RunPage(Command(2000004, 1, 0, Flags(0, 0, Plain | 0x10)));
    auto reports = StateTest::Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0][0].find("> 12"), std::string::npos);
    EXPECT_NE(reports[1][0].find("> 55"), std::string::npos);
    EXPECT_EQ(V(0), 11);
}

TEST_F(VariableCommandTest, RandomStaysBetweenItsOperands) {
    // A fixed seed makes the 300 draws the same on every run.
    GameRandom(RandomSetSeed, 12345);
    bool low = false, high = false;
    for (int i = 0; i < 300; ++i) {
        // The operands come high first (10, 5), yet the draw still lies in [5, 10], with both ends
        // reachable.
        RunPage(Command(2000000, 10, 5, Flags(0, 6, Plain)));
        EXPECT_GE(V(0), 5);
        EXPECT_LE(V(0), 10);
        low = low || V(0) == 5;
        high = high || V(0) == 10;
    }
    EXPECT_TRUE(low && high);
    // Equal bounds give that value.
    RunPage(Command(2000000, 7, 7, Flags(0, 6, Plain)));
    EXPECT_EQ(V(0), 7);
    // Operands far apart: the span does not overflow and the result lies between them.
    for (int i = 0; i < 50; ++i) {
        // The full int span is only run; the ±2000000000 span is the one whose results are
        // checked.
        RunPage(Command(2000000, INT_MIN, INT_MAX, Flags(0, 6, Plain)));
        RunPage(Command(2000001, -2000000000, 2000000000, Flags(0, 6, Plain)));
        EXPECT_GE(V(1), -2000000000);
        EXPECT_LE(V(1), 2000000000);
    }
    // The same seed gives the same draws.
    GameRandom(RandomSetSeed, 99);
    RunPage(Command(2000000, 1, 1000000, Flags(0, 6, Plain)));
    int first = V(0);
    // Reseeding with 99 repeats the draw, so the result follows the seed.
    GameRandom(RandomSetSeed, 99);
    RunPage(Command(2000000, 1, 1000000, Flags(0, 6, Plain)));
    EXPECT_EQ(V(0), first);
}

TEST_F(VariableCommandTest, RangesWriteConsecutiveTargetsAndSkipStrings) {
    // Flag 0x10000 with extra 3 writes the target and the 3 slots after it: V10 to V13.
    RunPage(Command(2000010, 4, 0, Flags(0, 0, Plain | 0x10000), {3}));
    for (int i = 10; i <= 13; ++i) EXPECT_EQ(V(i), 4) << i;
    EXPECT_EQ(V(14), 0);
    // A negative count writes only the target.
    RunPage(Command(2000020, 4, 0, Flags(0, 0, Plain | 0x10000), {-5}));
    EXPECT_EQ(V(20), 4);
    EXPECT_EQ(V(21), 0);
    // Common self slots 8 .. 11 of common event 1: slots 8 and 9 hold texts and are skipped.
    LiveVariableStore().WriteString(CommonSelfBase + 108, "kept");
    // 1600008 names self slot 8 of the running common event 1. Slots 8 to 11 are targeted: the
    // text slots are skipped without a report, slots 10 and 11 take 8, and slot 12 stays 0.
    RunPage(Command(1600008, 8, 0, Flags(0, 0, Plain | 0x10000), {3}), 1);
    VariableStore& store = LiveVariableStore();
    EXPECT_EQ(store.ReadString(CommonSelfBase + 108), "kept");
    EXPECT_EQ(store.ReadInt(CommonSelfBase + 110), 8);
    EXPECT_EQ(store.ReadInt(CommonSelfBase + 111), 8);
    EXPECT_EQ(store.ReadInt(CommonSelfBase + 112), 0);
    EXPECT_TRUE(StateTest::Reports().empty());
}

TEST_F(VariableCommandTest, StringTargetsJoinTexts) {
    VariableStore& store = LiveVariableStore();
    store.WriteString(3000001, "abc");
    store.WriteString(3000002, "def");
    // "=" with calculation 0 joins both texts.
    RunPage(Command(3000000, 3000001, 3000002, Flags(0, 0)));
    EXPECT_EQ(store.ReadString(3000000), "abcdef");
    // Calculation 1 on texts gives operand 1 alone.
    RunPage(Command(3000000, 3000001, 3000002, Flags(0, 1)));
    EXPECT_EQ(store.ReadString(3000000), "abc");
    // "+=" appends operand 1 to the target's text.
    RunPage(Command(3000000, 3000002, 0, Flags(1, 0)));
    EXPECT_EQ(store.ReadString(3000000), "abcdef");
    // An integer operand is refused and nothing is stored.
    RunPage(Command(3000000, 2000001, 0, Flags(0, 0)));
    EXPECT_EQ(store.ReadString(3000000), "abcdef");
    // The refused integer operand gives exactly one report.
    auto reports = StateTest::Reports();
    ASSERT_EQ(reports.size(), 1u);
    // A text that reads back as <<ERROR>> (a cell of a missing type) is left out.
    StateTest::ClearReports();
    // A cell of a missing user database type reads as <<ERROR>>. That operand is dropped, so only
    // "abc" is stored.
    RunPage(Command(3000000, 3000001, UserDatabaseBase + 5000000, Flags(0, 0)));
    EXPECT_EQ(store.ReadString(3000000), "abc");
    EXPECT_EQ(StateTest::Reports().size(), 2u);  // the database's report and the run loop's
    // The variable's name escape is expanded.
    store.WriteString(3000003, "\\v[5]");
    SetV(5, 77);
    RunPage(Command(3000000, 3000003, 0, Flags(0, 0)));
    EXPECT_EQ(store.ReadString(3000000), "77");
}

TEST_F(VariableCommandTest, DatabaseTargetAndItsRefusedCells) {
    // Kind 1 with one type from MakeType and one default type definition; rows 0 and 1 are used
    // below.
    VariableDatabase.kind = 1;
    VariableDatabase.typeEntries = {StateTest::MakeType({1000, 1001}, 2)};
    VariableDatabase.typeDefs.assign(1, DatabaseTypeDef());
    // The extra numbers pick type 0, row 1, field 1 for the value 6.
    RunPage(Command(VariableDatabaseBase, 6, 0, Flags(0, 0, Plain), {0, 1, 1}));
    EXPECT_EQ(VariableDatabase.typeEntries[0].rows[1].numbers[1], 6);
    StateTest::ClearReports();
    // Parts that would reach another row, type or database are refused.
    const std::vector<std::vector<int>> refused = {{0, 0, 100}, {0, 10000, 0}, {100, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    for (const auto& cell : refused) {
        RunPage(Command(VariableDatabaseBase, 9, 0, Flags(0, 0, Plain), cell));
        EXPECT_EQ(VariableDatabase.typeEntries[0].rows[1].numbers[1], 6);
        EXPECT_EQ(VariableDatabase.typeEntries[0].rows[0].numbers[0], 0);
    }
    EXPECT_EQ(StateTest::Reports().size(), refused.size());
}

TEST_F(VariableCommandTest, PreparedPathWrapsAndAgreesWithThePage) {
    // Prepared commands that the dispatcher does not run inline reach the handler's prepared path.
    SetV(1, INT_MIN);
    SetV(2, -1);
    RunPrepared(Command(2000000, 2000001, 2000002, Flags(0, 3)));
    EXPECT_EQ(V(0), INT_MIN);
    // preparedValues[0] is 1 for this two-variable form and 2 for the one-operand form at the end.
    ASSERT_EQ(CommonEventList[0].commands[0].Code(), 121);
    EXPECT_EQ(CommonEventList[0].commands[0].preparedValues[0], 1);
    // INT_MIN % -1 gives 0 here too.
    RunPrepared(Command(2000000, 2000001, 2000002, Flags(0, 4)));
    EXPECT_EQ(V(0), 0);
    SetV(0, 1500000000);
    SetV(1, 1000000000);
    SetV(2, 0);
    // Two commands in one script. First, V0 max= V1 + V2 keeps 1500000000. Then V3 += V1 / V1 adds
    // 1.
    RunPrepared(Command(2000000, 2000001, 2000002, Flags(6, 0)) + Command(2000003, 2000001, 2000001, Flags(1, 3)));
    EXPECT_EQ(V(0), 1500000000);
    EXPECT_EQ(V(3), 1);

    struct Form {
        const char* name;
        int flags;
    };
    const std::vector<Form> forms = {
        {"/=", Flags(4, 0)}, {"%=", Flags(5, 0)}, {"max", Flags(6, 1)}, {"min", Flags(7, 2)},
        {"abs", Flags(8, 1)}, {"angle", Flags(9, 0)}, {"angle /", Flags(9, 3)}, {"sin", Flags(10, 0)},
        {"cos", Flags(11, 2)}, {"%", Flags(0, 4)}, {"/", Flags(1, 3)}, {"and", Flags(2, 5)},
    };
    // The start values include negatives, zero divisors and 300 for the angle functions.
    const std::vector<std::vector<int>> starts = {{17, 5, 3}, {-17, 5, 0}, {300, 0, 0}, {-9, -4, 7}};
    for (const Form& f : forms) {
        for (const auto& s : starts) {
            // The same text runs on the page path and then, from the same start values, on the
            // prepared path; the two results must match.
            std::string script = Command(2000000, 2000001, 2000002, f.flags);
            SetV(0, s[0]), SetV(1, s[1]), SetV(2, s[2]);
            RunPage(script);
            int page = V(0);
            SetV(0, s[0]), SetV(1, s[1]), SetV(2, s[2]);
            RunPrepared(script);
            EXPECT_EQ(V(0), page) << f.name << " from " << s[0] << ", " << s[1] << ", " << s[2];
        }
    }
    // The one-operand form: operand 2 is the number 0, the angle takes (a, 0).
    SetV(1, -3);
    // Operand 2 is the plain number 0, so the angle is taken of (-3, 0), which gives 1800.
    RunPrepared(Command(2000000, 2000001, 0, Flags(9, 0)));
    EXPECT_EQ(CommonEventList[0].commands[0].preparedValues[0], 2);
    EXPECT_EQ(V(0), 1800);
}

}  // namespace
