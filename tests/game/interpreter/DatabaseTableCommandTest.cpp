// The database CSV command (251) and the insert, remove and copy command (252).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/interpreter/TextFileCommands.h"
#include "Library/Main/DxChar.h"
#include "tests/common/OutsideNames.h"
#include "tests/game/interpreter/InterpreterFixture.h"

namespace {

using namespace Game;

// Writes in binary mode so the CRLF line ends of a table reach the disk unchanged; an existing
// file is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Each test starts from one type "Items" with 10 rows, where row r holds the number r*10 in field
// 0 and the string "item"+r in field 1, and the name index maps "n0".."n9" to rows 0..9.
class DatabaseTableTest : public InterpreterTest::World {
protected:
    void SetUp() override {
        World::SetUp();
        VariableDatabase.kind = 1;
        VariableDatabase.typeEntries = {StateTest::MakeType({1000, 2000}, 10)};
        DatabaseTypeDef def;
        def.typeName = "Items";
        def.fieldNames = {"Price", "Name"};
        def.fieldInitialValues = {0, 0};
        VariableDatabase.typeDefs = {def};
        for (int r = 0; r < 10; ++r) {
            VariableDatabase.SetDatabaseNumber(0, r, 0, r * 10);
            VariableDatabase.SetDatabaseString(0, r, 1, "item" + std::to_string(r));
        }
        LinkDatabases();
        // The index is rebuilt rather than added to, because tests call SetUp() again in mid-test
        // to return to the 10-row start.
        DatabaseNameIndexes[0] = DatabaseNameIndex();
        DatabaseNameIndexes[0].typeNumbers["Items"] = 0;
        DatabaseNameIndexes[0].dataNumbers.resize(1);
        for (int r = 0; r < 10; ++r) DatabaseNameIndexes[0].dataNumbers[0]["n" + std::to_string(r)] = r;
        // Reports made while building the start are dropped, so each test counts only the reports
        // of its own commands.
        StateTest::ClearReports();
    }
    void Run(int code, int type, int data, int database, int mode, int count, std::vector<std::string> texts = {},
             int nameBits = 0) {
        EventCommand c;
        // The fifth argument packs the database from bit 8, the mode from bit 12 and any name bits
        // above. For example, database 1, mode 2 and no name bits give 0x100 | 0x2000 = 0x2100.
        c.intArgs = {code, type, data, 0, database << 8 | mode << 12 | nameBits, count};
        c.stringArgs = std::move(texts);
        EventCommand end;
        // The empty command after the tested one gives the list an end to run to.
        std::vector<EventCommand> list = {c, end};
        EventInterpreter in;
        RunToEnd(in, &list, -1);
    }
    int Rows() { return VariableDatabase.GetDatabaseDataCount(0); }
    int Price(int row) { return VariableDatabase.GetDatabaseNumber(0, row, 0); }
};

// The table has a quoted header row with a trailing comma and CRLF line ends. Row r carries Price
// 100+r and Name "csv"+r, so Csv(5) gives prices 100..104.
std::string Csv(int rows) {
    std::string text = "\xEF\xBB\xBF\"Price\",\"Name\",\r\n";
    for (int r = 0; r < rows; ++r) text += std::to_string(100 + r) + ",\"csv" + std::to_string(r) + "\"\r\n";
    return text;
}

TEST_F(DatabaseTableTest, CsvReadGrowsTheTypeAndWriteIsCut) {
    WriteFile("five.csv", Csv(5));
    Run(251, 0, 8, 0, 0, 100, {"five.csv"});
    // Reading 5 rows at row 8 of a 10-row type grows it to 13 rows (8..12); the count of 100 is
    // more than the file holds and only 5 rows are read.
    EXPECT_EQ(Rows(), 13);
    EXPECT_EQ(Price(8), 100);
    EXPECT_EQ(Price(12), 104);
    EXPECT_EQ(VariableDatabase.GetDatabaseString(0, 12, 1), "csv4");

    SetUp();
    // A stale file from an earlier run would let the checks below pass without a write.
    std::remove("out/two.csv");
    // The export asks for 100 rows from row 8, but only rows 8 and 9 exist, so only they are
    // written.
    Run(251, 0, 8, 0, 1, 100, {"out/two.csv"});
    std::ifstream in("out/two.csv", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("80,\"item8\""), std::string::npos);
    EXPECT_NE(text.find("90,\"item9\""), std::string::npos);
    // Read back at row 0.
    Run(251, 0, 0, 0, 0, 100, {"out/two.csv"});
    EXPECT_EQ(Price(0), 80);
    EXPECT_EQ(Price(1), 90);
    // Reading the two-row file back at row 0 overwrites rows 0 and 1 only; row 2 keeps its 20.
    EXPECT_EQ(Price(2), 20);
}

TEST_F(DatabaseTableTest, CsvRefusals) {
    struct Case {
        int database;
        std::string path;
        int count;
        std::size_t reports;
    } cases[] = {
        {3, "a.csv", 1, 1},
        {0, "../a.csv", 1, 1},
        {0, "/tmp/a.csv", 1, 1},
        {0, "C:/a.csv", 1, 1},
        {0, "a.csv", 0, 0},
    };
    // Each case is refused, or does nothing at all when the count is 0, and the type keeps its 10
    // rows.
    for (const Case& c : cases) {
        StateTest::ClearReports();
        Run(251, 0, 0, c.database, 1, c.count, {c.path});
        EXPECT_EQ(StateTest::Reports().size(), c.reports) << c.path;
        EXPECT_EQ(Rows(), 10);
    }
}

// An export that cannot be written is reported as a failed text write; links that lead out are refused.
TEST_F(DatabaseTableTest, CsvExportFailuresAndLinksAreReported) {
    namespace fs = std::filesystem;
    fs::remove_all("csv_block.csv");
    fs::create_directories("csv_block.csv");  // a folder where the file should go: the move cannot replace it
    Run(251, 0, 0, 0, 1, 2, {"csv_block.csv"});
    ASSERT_EQ(StateTest::Reports().size(), 1u);
    EXPECT_EQ(StateTest::Reports()[0][0], "【テキスト出力】 ファイルを出力できませんでした。");
    EXPECT_EQ(StateTest::Reports()[0][2], "csv_block.csv");
    fs::remove_all("csv_block.csv");

    // A real folder outside, with a table in it, is reached through a directory link inside the
    // working folder.
    const fs::path outside = fs::temp_directory_path() / "razod_csv_links_outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    WriteFile((outside / "in.csv").string(), Csv(5));
    fs::remove("csv_out");
    fs::create_directory_symlink(outside, "csv_out");
    for (int mode : {0, 1}) {
        StateTest::ClearReports();
        Run(251, 0, 0, 0, mode, 2, {mode == 0 ? "csv_out/in.csv" : "csv_out/out.csv"});
        EXPECT_EQ(StateTest::Reports().size(), 1u) << mode;
        EXPECT_EQ(Price(0), 0) << mode;
    }
    // The refused export through the link must not have created the file outside either.
    EXPECT_FALSE(fs::exists(outside / "out.csv"));
    fs::remove("csv_out");
    fs::remove_all(outside);
}

// A table is read only from inside the game folder: every way of naming the folder beside it reads nothing
// (and writes nothing there), though the same table inside is read.
TEST_F(DatabaseTableTest, TablesNamedOutsideTheGameFolderAreNotRead) {
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
    TestSupport::OutsideNames tree({{"csv", Csv(5)}});
    for (const TestSupport::OutsideNameRow& row : tree.Rows()) {
        for (int mode : {0, 1}) {
            Run(251, 0, 0, 0, mode, 2, {TestSupport::OutsideNames::Name(row, "csv")});
            EXPECT_EQ(Price(0), 0) << row.What << " " << mode;
        }
    }
    // After every run, the folder beside holds only its single starting entry, so no export landed
    // there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.Beside()), {}), 1);
    Run(251, 0, 0, 0, 0, 2, {"Data/in.csv"});
    EXPECT_EQ(Price(0), 100);
}

TEST_F(DatabaseTableTest, InsertRemoveAndCopy) {
    Run(252, 0, 3, 0, 1, 2);  // remove rows 3 and 4
    EXPECT_EQ(Rows(), 8);
    // Removing rows 3 and 4 shifts the old row 5 (price 50) down to row 3. Names of removed rows
    // become -1, and later names move down by two.
    EXPECT_EQ(Price(3), 50);
    auto& names = DatabaseNameIndexes[0].dataNumbers[0];
    EXPECT_EQ(names["n3"], -1);
    EXPECT_EQ(names["n4"], -1);
    EXPECT_EQ(names["n5"], 3);
    EXPECT_EQ(names["n9"], 7);

    SetUp();
    Run(252, 0, 8, 0, 1, 5);  // rows 8 and 9 only
    EXPECT_EQ(Rows(), 8);
    Run(252, 0, 8, 0, 1, 5);  // data at the end: nothing
    EXPECT_EQ(Rows(), 8);

    SetUp();
    // Inserting 3 rows at row 2 adds zeroed rows 2..4; the old row 2 (price 20) and its name "n2"
    // move to row 5.
    Run(252, 0, 2, 0, 0, 3);
    EXPECT_EQ(Rows(), 13);
    EXPECT_EQ(Price(2), 0);
    EXPECT_EQ(Price(5), 20);
    EXPECT_EQ(DatabaseNameIndexes[0].dataNumbers[0]["n2"], 5);

    SetUp();
    VariableDatabase.GrowDatabaseType(0, 9980);
    // The insert stops at 10000 rows rather than adding all 50.
    Run(252, 0, 0, 0, 0, 50);
    EXPECT_EQ(Rows(), 10000);

    SetUp();
    Run(252, 0, 1, 0, 2, 7);  // copy row 7 onto row 1
    EXPECT_EQ(Price(1), 70);
    StateTest::ClearReports();
    Run(252, 0, 1, 0, 2, 50);  // source beyond the type: refused
    EXPECT_EQ(Price(1), 70);
    EXPECT_EQ(StateTest::Reports().size(), 1u);
}

TEST_F(DatabaseTableTest, ChecksBeforeAnyChange) {
    Run(252, 0, 0, 1, 1, 5);  // the system database: refused
    EXPECT_EQ(Rows(), 10);
    ASSERT_EQ(StateTest::Reports().size(), 1u);
    StateTest::ClearReports();
    // A negative type and a negative data number each give one report, and nothing is removed.
    Run(252, -1, -2, 0, 1, 5);
    EXPECT_EQ(StateTest::Reports().size(), 2u);
    EXPECT_EQ(Rows(), 10);
    // Names: type and data by name (four texts), a missing name reported, and the name bits ignored with fewer.
    StateTest::ClearReports();
    // With 0x30000 and four texts, "Items" and "n2" replace type 5 and data 9. Row 2 (price 20) is
    // removed, and the old row 3 (price 30) moves into its place.
    Run(252, 5, 9, 0, 1, 1, {"", "Items", "n2", ""}, 0x30000);
    EXPECT_EQ(Rows(), 9);
    EXPECT_EQ(Price(2), 30);
    Run(252, 0, 0, 0, 1, 1, {"", "Nothing", "n2", ""}, 0x10000);
    EXPECT_EQ(StateTest::Reports().size(), 1u);
    // With only two texts the name bits are ignored, and data 7 is removed by number. The rows
    // were 0,10,30..90 after the first removal, so the old row 8 (price 90) moves to row 7.
    Run(252, 0, 7, 0, 1, 1, {"", "Items"}, 0x20000);
    EXPECT_EQ(Rows(), 8);
    EXPECT_EQ(Price(7), 90);
}

}  // namespace
