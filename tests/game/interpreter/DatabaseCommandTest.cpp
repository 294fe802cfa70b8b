// The database command: operators, names, counts, field-name templates, resets, reports and the prepared form.
#include <climits>
#include <string>
#include <vector>

#include "game/interpreter/ScriptCommands.h"
#include "tests/game/interpreter/InterpreterFixture.h"

namespace {

using namespace Game;
using InterpreterTest::SetV;
using InterpreterTest::V;

// Packs the command's flag word: form in bits 0-3, operator in bits 4-7, database in bits 8-11,
// direction in bits 12-15, with the by-name bits (0x10000 and up) OR-ed in. For example, Flags(0,
// 1, UserDb, Read) = 0 + 16 + 512 + 4096 = 4624.
int Flags(int form, int op, int db, int direction, int names = 0) {
    return form | op << 4 | db << 8 | direction << 12 | names;
}

// Builds the text of one code-250 command: type, data, field, flags and the variable operand. Only
// when texts are given does it add a "/" and each text in quotes. Texts are not escaped, so
// callers pass them already in script form.
std::string Command(int type, int data, int field, int flags, int variable, std::vector<std::string> texts = {}) {
    std::string s = "0 250 " + std::to_string(type) + " " + std::to_string(data) + " " + std::to_string(field) + " " +
                    std::to_string(flags) + " " + std::to_string(variable);
    if (!texts.empty()) {
        s += " /";
        for (const std::string& t : texts) s += " \"" + t + "\"";
    }
    return s + "\n";
}

// Direction values and database numbers as the flag word encodes them.
constexpr int Write = 0, Read = 1;
constexpr int VariableDb = 0, SystemDb = 1, UserDb = 2;

class DatabaseCommandTest : public InterpreterTest::World {
protected:
    // User type 0 has one text field (code 2000) and four numeric fields (1000-1003). Text and
    // number cells are indexed separately: field 0 is strings[0], field 1 is numbers[0] and field
    // 2 is numbers[1].
    void SetUp() override {
        World::SetUp();
        // User type 0 "Heroes": Name (text), Level, Hit points, HP\d[10], A\d[x; rows Aria and Bram.
        UserDatabase.typeEntries.clear();
        UserDatabase.typeDefs.clear();
        AddType(UserDatabase, "Heroes", {2000, 1000, 1001, 1002, 1003},
                {"Name", "Level", "Hit points", "HP\\d[10]", "A\\d[x"}, {"Aria", "Bram"});
        // Aria's Level is 3 and her Hit points 120. The name test and the final check of
        // EachReportOnce depend on these values.
        UserDatabase.typeEntries[0].rows[0].numbers = {3, 120, 0, 0};
        UserDatabase.typeEntries[0].rows[0].strings = {"Aria"};
        // Variable type 0 "Party", loaded with two rows; its initial member value is -1.
        VariableDatabase.kind = 1;
        VariableDatabase.typeEntries.clear();
        VariableDatabase.typeDefs.clear();
        AddType(VariableDatabase, "Party", {1000, 2000}, {"Member", "Note"}, {"Slot 1", "Slot 2"});
        VariableDatabase.typeDefs[0].fieldInitialValues = {-1};
        VariableDatabaseLayout.loadedRowCounts = {2};
        // System types 2 and 4 with 14 rows each.
        SystemDatabase.typeEntries[2] = StateTest::MakeType({1000}, 14);
        SystemDatabase.typeEntries[4] = StateTest::MakeType({1000}, 14);
        LinkDatabases();
        // Clears the reports so only those raised by a test's own commands are counted.
        StateTest::ClearReports();
    }
    void TearDown() override {
        // The layout is reset here because SetUp changed loadedRowCounts.
        VariableDatabaseLayout = VariableDatabaseLayoutRecord();
        World::TearDown();
    }
    // Appends a type with one row per name. Every field's initial value starts at 0 until a caller
    // overrides it.
    static void AddType(Database& db, const std::string& name, std::vector<int> codes, std::vector<std::string> fields,
                        std::vector<std::string> rows) {
        db.typeEntries.push_back(StateTest::MakeType(codes, static_cast<int>(rows.size())));
        DatabaseTypeDef def;
        def.typeName = name;
        def.fieldNames = fields;
        def.dataNames = rows;
        def.fieldInitialValues.assign(codes.size(), 0);
        db.typeDefs.push_back(def);
    }
    // Runs the text as a map page, which is the unprepared path.
    void RunPage(const std::string& script) {
        std::vector<EventCommand> list = EventScript::FromText(script);
        EventInterpreter in;
        RunToEnd(in, &list, -1);
    }
    // Runs the same text as common event 0 after PrepareCommonEvents, the path that rewrites the
    // command into its prepared form.
    void RunPrepared(const std::string& script) {
        SetCommon(0, script);
        PrepareCommonEvents();
        EventInterpreter in;
        RunToEnd(in, &CommonEventList[0].commands, 0);
    }
    // Aria's first number cell, which field 1 (Level) addresses.
    std::int32_t& Level() { return UserDatabase.typeEntries[0].rows[0].numbers[0]; }
    // String variables are numbered 3000000 + i, as integer variables are 2000000 + i.
    std::string S(int i) { return LiveVariableStore().ReadString(3000000 + i); }
    std::vector<std::string> ReportHeads() {
        std::vector<std::string> heads;
        for (const auto& r : StateTest::Reports()) heads.push_back(r[0]);
        return heads;
    }
};

// Each row gives the operator, the starting Level, the value in V1, then the expected Level from
// the page run and from the prepared run. Division by 0 leaves the cell unchanged. Modulo by 0 is
// the one row where the two runs differ (0 against 1). Results wrap: INT_MAX * 2 gives -2, INT_MIN
// / -1 gives INT_MIN and INT_MIN % -1 gives 0.
TEST_F(DatabaseCommandTest, WriteOperatorsAndTheirPreparedForm) {
    struct Case {
        int op, start, value, general, prepared;
    };
    const std::vector<Case> cases = {
        {0, 3, 7, 7, 7},         {1, 3, 7, 10, 10},         {2, 3, 7, -4, -4},     {3, 3, 7, 21, 21},
        {4, 21, 4, 5, 5},        {4, 9, 0, 9, 9},           {5, 9, 4, 1, 1},       {5, 9, 0, 0, 1},
        {5, -9, 4, -1, -1},      {6, 3, 7, 7, 7},           {7, 3, 7, 3, 3},       {8, 3, 7, 3, 3},
        {3, INT_MAX, 2, -2, -2}, {4, INT_MIN, -1, INT_MIN, INT_MIN},                {5, INT_MIN, -1, 0, 0},
    };
    for (const Case& c : cases) {
        // Writes V1 into type 0, row 0, field 1.
        std::string script = Command(0, 0, 1, Flags(0, c.op, UserDb, Write), 2000001);
        SetV(1, c.value);
        Level() = c.start;
        RunPage(script);
        EXPECT_EQ(Level(), c.general) << "operator " << c.op << " on " << c.start << ", " << c.value;
        // Level is reset before each run because every run writes into the same cell.
        Level() = c.start;
        RunPrepared(script);
        // Preparing rewrites code 250 into 250100, so this assertion confirms the prepared path
        // really ran.
        ASSERT_EQ(CommonEventList[0].commands[0].Code(), 250100);
        EXPECT_EQ(Level(), c.prepared) << "prepared operator " << c.op << " on " << c.start << ", " << c.value;
        // The same command run by the handler with its prepared operands.
        Level() = c.start;
        // Calling DatabaseCommand directly on the prepared command must give the same result as
        // running the list.
        EventInterpreter in;
        StartInterpreter(in, &CommonEventList[0].commands, -1, 0);
        in.currentCommand = &CommonEventList[0].commands[0];
        DatabaseCommand(in);
        EXPECT_EQ(Level(), c.prepared) << "handler, prepared operator " << c.op;
    }
    EXPECT_TRUE(StateTest::Reports().empty());
}

TEST_F(DatabaseCommandTest, PageAndPreparedRunsAgreeOnReads) {
    // Reads field 2 (120) into V2, which starts at 5, so operators 1, 2 and 3 combine 120 with 5.
    // The page and prepared runs must agree.
    for (int op : {0, 1, 2, 3, 6, 7}) {
        std::string script = Command(0, 0, 2, Flags(0, op, UserDb, Read), 2000002);
        SetV(2, 5);
        RunPage(script);
        int page = V(2);
        SetV(2, 5);
        RunPrepared(script);
        EXPECT_EQ(V(2), page) << op;
    }
    // A row beyond the type reads the field's initial value in the prepared form and grows the type on write.
    std::string write = Command(0, 4, 0, Flags(0, 0, VariableDb, Write), 2000003);
    SetV(3, 8);
    RunPrepared(write);
    ASSERT_EQ(VariableDatabase.GetDatabaseDataCount(0), 5);
    EXPECT_EQ(VariableDatabase.typeEntries[0].rows[4].numbers[0], 8);
}

TEST_F(DatabaseCommandTest, TextCellsAndValueForms) {
    VariableStore& store = LiveVariableStore();
    store.WriteString(3000001, "Cora");
    RunPage(Command(0, 1, 0, Flags(0, 0, UserDb, Write), 3000001));
    EXPECT_EQ(UserDatabase.typeEntries[0].rows[1].strings[0], "Cora");
    // Operator 1 on a text cell appends; operator 2 leaves the text unchanged.
    RunPage(Command(0, 1, 0, Flags(0, 1, UserDb, Write), 3000001));
    EXPECT_EQ(UserDatabase.typeEntries[0].rows[1].strings[0], "CoraCora");
    RunPage(Command(0, 1, 0, Flags(0, 2, UserDb, Write), 3000001));  // a text keeps its value under -
    EXPECT_EQ(UserDatabase.typeEntries[0].rows[1].strings[0], "CoraCora");
    // Form 1: V4 names the source.
    SetV(4, 3000001);
    RunPage(Command(0, 1, 0, Flags(1, 0, UserDb, Write), 2000004));
    EXPECT_EQ(UserDatabase.typeEntries[0].rows[1].strings[0], "Cora");
    SetV(5, 77);
    SetV(4, 2000005);
    RunPage(Command(0, 1, 1, Flags(1, 0, UserDb, Write), 2000004));
    EXPECT_EQ(UserDatabase.typeEntries[0].rows[1].numbers[0], 77);
    // Form 2: the command's text, expanded.
    RunPage(Command(0, 1, 0, Flags(2, 0, UserDb, Write), 0, {"Lv \\v[5]"}));
    EXPECT_EQ(UserDatabase.typeEntries[0].rows[1].strings[0], "Lv 77");
    RunPage(Command(0, 1, 0, Flags(2, 0, UserDb, Write), 0));  // no text: nothing
    EXPECT_EQ(UserDatabase.typeEntries[0].rows[1].strings[0], "Lv 77");
    // Direction 2 and form 3 do nothing and report nothing.
    RunPage(Command(0, 1, 1, Flags(0, 0, UserDb, 2), 2000005) + Command(0, 1, 1, Flags(3, 0, UserDb, Write), 5));
    EXPECT_EQ(UserDatabase.typeEntries[0].rows[1].numbers[0], 77);
    // Databases 3 to 15 name nothing.
    SetV(6, 1);
    // Databases 3, 15 and 7 lie outside 0-2. Neither the reads nor the write change V6 or raise
    // reports.
    RunPage(Command(0, 0, 1, Flags(0, 0, 3, Read), 2000006) + Command(0, -1, 0, Flags(0, 0, 15, Read), 2000006) +
            Command(0, 0, 1, Flags(0, 0, 7, Write), 2000006));
    EXPECT_EQ(V(6), 1);
    EXPECT_TRUE(StateTest::Reports().empty());
    // Reads of a text cell.
    RunPage(Command(0, 0, 0, Flags(0, 0, UserDb, Read), 3000002) + Command(0, 0, 0, Flags(0, 1, UserDb, Read), 3000002));
    EXPECT_EQ(S(2), "AriaAria");
}

// Bit 0x10000 takes the type from text 1, 0x20000 the data from text 2 and 0x40000 the field from
// text 3.
TEST_F(DatabaseCommandTest, NamesNumbersAndCounts) {
    const std::vector<std::string> names = {"", "Heroes", "Bram", "Hit points"};
    // Type, data and field by name.
    RunPage(Command(9, 9, 9, Flags(0, 0, UserDb, Read, 0x70000), 2000000, {"", "Heroes", "Aria", "Hit points"}));
    EXPECT_EQ(V(0), 120);
    // With only three texts the names are ignored: the numbers are used.
    RunPage(Command(0, 0, 1, Flags(0, 0, UserDb, Read, 0x10000), 2000000, {"", "Nothing", "x"}));
    EXPECT_EQ(V(0), 3);
    // Numbers found by name into integer slots, names into text slots.
    RunPage(Command(0, -3, -3, Flags(0, 0, UserDb, Read, 0x10000), 2000001, names) +
            Command(0, 0, -3, Flags(0, 0, UserDb, Read, 0x20000), 2000002, names) +
            Command(0, -3, 0, Flags(0, 0, UserDb, Read, 0x40000), 2000003, names));
    EXPECT_EQ(V(1), 0);
    EXPECT_EQ(V(2), 1);
    EXPECT_EQ(V(3), 2);
    // Without name bits, -3 reads names into text variables. -3/-3 gives the type name, row 1 with
    // field -3 gives its data name, and -3 with a field number gives that field's name. The
    // templates come back as HP13 and A[x.
    RunPage(Command(0, -3, -3, Flags(0, 0, UserDb, Read), 3000000) + Command(0, 1, -3, Flags(0, 0, UserDb, Read), 3000001) +
            Command(0, -3, 3, Flags(0, 0, UserDb, Read), 3000002) + Command(0, -3, 4, Flags(0, 0, UserDb, Read), 3000003) +
            Command(0, -3, 2, Flags(0, 0, UserDb, Read), 3000004) + Command(0, -3, 2, Flags(0, 1, UserDb, Read), 3000004));
    EXPECT_EQ(S(0), "Heroes");
    EXPECT_EQ(S(1), "Bram");
    EXPECT_EQ(S(2), "HP13");
    EXPECT_EQ(S(3), "A[x");
    EXPECT_EQ(S(4), "Hit pointsHit points");
    // Counts: the system database's types 1 to 3 hide their ten spare rows; -1 twice counts the fields.
    RunPage(Command(2, -1, 0, Flags(0, 0, SystemDb, Read), 2000004) + Command(4, -1, 0, Flags(0, 0, SystemDb, Read), 2000005) +
            Command(0, -1, -1, Flags(0, 0, UserDb, Read), 2000006) + Command(0, -1, 0, Flags(0, 1, UserDb, Read), 2000006));
    EXPECT_EQ(V(4), 4);
    EXPECT_EQ(V(5), 14);
    EXPECT_EQ(V(6), 7);
    EXPECT_TRUE(StateTest::Reports().empty());
}

TEST_F(DatabaseCommandTest, ResetsConcernTheVariableDatabase) {
    // Grows type 0 to five rows and fills them with 42 so the reset's effect shows.
    VariableDatabase.GrowDatabaseType(0, 5);
    for (auto& row : VariableDatabase.typeEntries[0].rows) row.numbers[0] = 42;
    // A type reset with the system database chosen still resets the variable database.
    RunPage(Command(0, -2, 0, Flags(0, 0, SystemDb, Write), 0));
    ASSERT_EQ(VariableDatabase.GetDatabaseDataCount(0), 2);
    EXPECT_EQ(VariableDatabase.typeEntries[0].rows[0].numbers[0], -1);
    EXPECT_EQ(VariableDatabase.typeEntries[0].rows[1].numbers[0], -1);
    // One row.
    VariableDatabase.typeEntries[0].rows[1].numbers[0] = 42;
    VariableDatabase.typeEntries[0].rows[0].numbers[0] = 42;
    // Field -2 resets row 1 only.
    RunPage(Command(0, 1, -2, Flags(0, 0, UserDb, Write), 0));
    EXPECT_EQ(VariableDatabase.typeEntries[0].rows[1].numbers[0], -1);
    EXPECT_EQ(VariableDatabase.typeEntries[0].rows[0].numbers[0], 42);
    // A type without a loaded count is left alone.
    RunPage(Command(7, -2, 0, Flags(0, 0, VariableDb, Write), 0) + Command(-4, -2, 0, Flags(0, 0, VariableDb, Write), 0));
    EXPECT_EQ(VariableDatabase.GetDatabaseDataCount(0), 2);
}

// Each case expects one report per problem, matched by a fragment of its first line. "negative
// everything" shows a single command raising three reports.
TEST_F(DatabaseCommandTest, EachReportOnce) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> heads;  // the first line of each report, in order (a part of it)
    };
    const std::vector<std::string> names = {"", "Heroes", "Nobody", "Nothing"};
    LiveVariableStore().WriteString(3000001, "text");
    const std::vector<Case> cases = {
        {"type name", Command(0, 0, 0, Flags(0, 0, UserDb, Read, 0x10000), 2000000, {"", "Villains", "", ""}), {"以下のタイプ名"}},
        {"data name", Command(0, 0, 0, Flags(0, 0, UserDb, Read, 0x30000), 2000000, names), {"データ名は存在しません"}},
        {"field name", Command(0, 0, 0, Flags(0, 0, UserDb, Read, 0x50000), 2000000, names), {"項目名は存在しません"}},
        {"negative everything, write", Command(-1, -5, -1, Flags(0, 0, UserDb, Write), 5),
         {"タイプ番号がマイナス", "データ番号がマイナス", "内容番号がマイナス"}},
        {"negative data, read", Command(0, -5, 1, Flags(0, 0, UserDb, Read), 2000000), {"データ番号がマイナス"}},
        {"ERROR1", Command(0, 0, 1, Flags(0, 0, UserDb, Write), 3000001), {"ERROR1"}},
        {"ERROR2", Command(0, 0, 0, Flags(0, 0, UserDb, Write), 2000001), {"ERROR2"}},
        {"ERROR5", Command(0, 0, 1, Flags(2, 0, UserDb, Write), 0, {"x"}), {"ERROR5"}},
        {"ERROR6", Command(0, 0, 1, Flags(0, 0, UserDb, Read), 3000001), {"ERROR6"}},
        {"ERROR7 cell", Command(0, 0, 0, Flags(0, 0, UserDb, Read), 2000001), {"ERROR7"}},
        {"ERROR7 type name", Command(0, -3, -3, Flags(0, 0, UserDb, Read), 2000001), {"ERROR7"}},
        {"ERROR3.5 number by name", Command(0, -3, -3, Flags(0, 0, UserDb, Read, 0x10000), 3000001, names), {"ERROR3.5"}},
        {"count of a missing type", Command(5, -1, 0, Flags(0, 0, UserDb, Read), 2000001), {"タイプ番号が存在しません"}},
        {"cell outside the type", Command(0, 0, 100, Flags(0, 0, UserDb, Write), 5), {"存在しない内容番号"}},
        {"data beyond a type's cell numbers", Command(0, 10000, 1, Flags(0, 0, UserDb, Read), 2000001), {"存在しない内容番号"}},
        {"type beyond the base", Command(900, 0, 0, Flags(0, 0, SystemDb, Read), 2000001), {"存在しない内容番号"}},
    };
    for (const Case& c : cases) {
        // Clears the reports before each case so the counts do not carry over.
        StateTest::ClearReports();
        RunPage(c.script);
        std::vector<std::string> heads = ReportHeads();
        if (c.heads.empty()) continue;
        ASSERT_EQ(heads.size(), c.heads.size()) << c.name;
        for (std::size_t i = 0; i < heads.size(); ++i)
            EXPECT_NE(heads[i].find(c.heads[i]), std::string::npos) << c.name << ": " << heads[i];
    }
    // A data name whose row was removed reads as -1 and meets the negative-data report.
    DatabaseNameIndexes[2].dataNumbers[0]["Gone"] = -1;
    StateTest::ClearReports();
    RunPage(Command(0, 0, 1, Flags(0, 0, UserDb, Read, 0x20000), 2000001, {"", "", "Gone", ""}));
    auto heads = ReportHeads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_NE(heads[0].find("データ番号がマイナス"), std::string::npos);
    // Nothing was written by any refused command.
    EXPECT_EQ(Level(), 3);
}

}  // namespace
