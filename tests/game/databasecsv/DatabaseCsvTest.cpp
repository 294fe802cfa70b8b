// Tests of database types written to and read from CSV files.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Win32/kernel/Files.h"
#include "game/data/DataStream.h"
#include "game/data/DatabaseCsv.h"
#include "game/data/GameInfo.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "Platform/CompilerWarnings.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so CR LF pairs and the byte-order mark compare byte for
// byte; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One type (type 0) of the given field kinds (1 numeric, 2 string) with `rows` rows whose numbers
// are -9 and texts "?", so that a cell the reader left alone shows.
Database MakeDatabase(const std::vector<int>& kinds, int rows, int kind = 0) {
    Database db;
    db.kind = kind;
    DatabaseTypeEntry entry;
    entry.fieldCodes.clear();
    int numbers = 0, strings = 0;
    // A numeric field gets code 1000 plus its index in row.numbers and a string field gets 2000
    // plus its index in row.strings; kinds {1, 2, 1} give codes 1000, 2000, 1001, which Dump
    // decodes again by code / 1000.
    for (int k : kinds) entry.fieldCodes.push_back(k == 1 ? 1000 + numbers++ : 2000 + strings++);
    DatabaseRow row;
    row.numbers.assign(static_cast<std::size_t>(numbers), -9);
    row.strings.assign(static_cast<std::size_t>(strings), "?");
    // Every row starts as a copy of the placeholder row, so any -9 or "?" left after a test means
    // the reader never wrote that cell.
    entry.rows.assign(static_cast<std::size_t>(rows), row);
    db.typeEntries.push_back(entry);
    DatabaseTypeDef def;
    def.fieldNames.clear();
    // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
    for (std::size_t f = 0; f < kinds.size(); ++f) def.fieldNames.push_back("F" + std::to_string(f));
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    db.typeDefs.push_back(def);
    return db;
}

// The type's cells, "|" between fields and "/" after each row.
std::string Dump(Database& db) {
    std::string out;
    // Only type 0 is dumped, so the database must hold at least one type entry.
    const DatabaseTypeEntry& entry = db.typeEntries[0];
    for (const DatabaseRow& row : entry.rows) {
        for (std::size_t f = 0; f < entry.fieldCodes.size(); ++f) {
            int code = entry.fieldCodes[f];
            if (f) out += '|';
            // For codes {1000, 2000, 1001} and a row with numbers {5, -3} and strings {"x"}, this
            // gives "5|x|-3".
            out += code / 1000 == 1 ? std::to_string(row.numbers[static_cast<std::size_t>(code - 1000)])
                                    : row.strings[static_cast<std::size_t>(code - 2000)];
        }
        out += '/';
    }
    return out;
}

class DatabaseCsv : public ::testing::Test {
protected:
    // Each test starts from the same shell globals, and the error log is removed so that a later
    // search of it finds only this test's messages.
    void SetUp() override {
        UiLanguage = 0;
        SceneMode = 1;
        TextEncodingIndex = 1;
        std::remove("Game_ErrorLog.txt");
    }
};

TEST_F(DatabaseCsv, ExportBytesAndReadingThemBack) {
    // Field codes are 1000, 2000, 1001, so numbers {5, -3} go to fields A and B and the text goes
    // to S.
    Database db = MakeDatabase({1, 2, 1}, 2);
    db.typeDefs[0].fieldNames = {"A", "S", "B"};
    db.typeEntries[0].rows[0] = {{5, -3}, {"x\"y"}};
    db.typeEntries[0].rows[1] = {{0, 7}, {"日本\r\nline"}};
    std::string text;
    // The last argument is the number of rows written. The expected text shows a byte-order mark,
    // every cell followed by a comma, texts quoted without doubling an inner quote, and CR LF line
    // ends.
    BuildDatabaseCsvText(db, text, 0, 0, 2);
    const std::string expected =
        "\xEF\xBB\xBF\"A\",\"S\",\"B\",\r\n"
        "5,\"x\"y\",-3,\r\n"
        "0,\"日本\r\nline\",7,\r\n";
    EXPECT_EQ(text, expected);

    // The file gets the same bytes that BuildDatabaseCsvText produced.
    ASSERT_TRUE(WriteDatabaseCsv(db, "out.csv", 0, 0, 2));
    EXPECT_EQ(ReadFile("out.csv"), expected);

    // The quote inside the first text ends that cell when the file is read back.
    Database back = MakeDatabase({1, 2, 1}, 2);
    // Reads at most 10 rows from data number 0 and stores them; the returned 2 is the number of
    // rows read.
    EXPECT_EQ(LoadDatabaseCsv(back, "out.csv", 0, 0, 10, true), 2);
    // The quote inside "x\"y" closes the quoted cell and the "y" after it is dropped, while the
    // quoted line break is kept.
    EXPECT_EQ(Dump(back), "5|x|-3/0|日本\r\nline|7/");
    // The byte-order mark at the start sets the stream's UTF-8 flag.
    EXPECT_EQ(DataStream::TextIsUtf8, 1);
}

TEST_F(DatabaseCsv, ExportOfRowsOutsideTheTypeReadsThemAsTheDatabaseDoes) {
    Database db = MakeDatabase({1, 2}, 1);
    db.typeEntries[0].rows[0] = {{4}, {"a"}};
    std::string text;
    BuildDatabaseCsvText(db, text, 0, 0, 2);
    // Writing two rows from a type that has only one produces an extra row of 0 and "<<ERROR>>"
    // instead of stopping.
    EXPECT_EQ(text, "\xEF\xBB\xBF\"F0\",\"F1\",\r\n4,\"a\",\r\n0,\"<<ERROR>>\",\r\n");
    // The out-of-range read is also logged with the missing data number.
    EXPECT_NE(ReadFile("Game_ErrorLog.txt").find("存在しないデータ番号 1"), std::string::npos);
}

TEST_F(DatabaseCsv, ExportHeaderWithMissingNames) {
    const struct {
        const char* Name;
        bool Definition;
        std::vector<std::string> Names;
        const char* Header;
    } cases[] = {
        {"no definition", false, {}, "\"\",\"\",\"\",\r\n"},
        {"no names", true, {}, "\"\",\"\",\"\",\r\n"},
        {"fewer names", true, {"a"}, "\"a\",\"\",\"\",\r\n"},
    };
    // Every case has three fields and therefore three header cells; a field without a name, or a
    // type without any definition, gets an empty quoted name.
    for (const auto& c : cases) {
        Database db = MakeDatabase({1, 1, 2}, 1);
        if (c.Definition)
            db.typeDefs[0].fieldNames = c.Names;
        else
            db.typeDefs.clear();
        std::string text;
        // A row count of 0 writes the header line alone.
        BuildDatabaseCsvText(db, text, 0, 0, 0);
        EXPECT_EQ(text, std::string("\xEF\xBB\xBF") + c.Header) << c.Name;
        EXPECT_TRUE(WriteDatabaseCsv(db, "names.csv", 0, 0, 1)) << c.Name;
    }
}

TEST_F(DatabaseCsv, FailedExportKeepsTheOldFile) {
    // folder.csv is made a directory so that an export aimed at it must fail.
    fs::remove_all("keep");
    fs::create_directories("keep/folder.csv");
    Database db = MakeDatabase({1, 2}, 3);
    // The first successful export gives the contents that the failed export must leave in place.
    ASSERT_TRUE(WriteDatabaseCsv(db, "keep/table.csv", 0, 0, 1));
    const std::string old = ReadFile("keep/table.csv");

    // The stubbed file writes fail after the given amount, so this export breaks off partway; -1
    // is set again straight after so later writes in the test succeed.
    Win32::Stub_SetWriteFailureAfter(8);
    EXPECT_FALSE(WriteDatabaseCsv(db, "keep/table.csv", 0, 0, 3));
    Win32::Stub_SetWriteFailureAfter(-1);
    // The failed export left the earlier file byte for byte as it was.
    EXPECT_EQ(ReadFile("keep/table.csv"), old);

    EXPECT_FALSE(WriteDatabaseCsv(db, "keep/no/such/folder/table.csv", 0, 0, 1));
    EXPECT_FALSE(WriteDatabaseCsv(db, "keep/folder.csv", 0, 0, 1));
    EXPECT_TRUE(fs::is_directory("keep/folder.csv"));
    // Nothing but the two entries is left behind.
    int entries = 0;
    // Only table.csv and folder.csv may remain, so no partly written file is left over from the
    // three failed exports.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("keep")) ++entries;
    EXPECT_EQ(entries, 2);
}

TEST_F(DatabaseCsv, ImportCases) {
    // Fields numeric, numeric, string; three rows.
    const std::string untouched = "-9|-9|?/";
    const struct {
        const char* Name;
        std::string Text;
        bool Store;
        int First;
        int Max;
        int Count;
        std::string Cells;
    } cases[] = {
        {"three unquoted cells", "h\n1,2,3\n", true, 0, 10, 1, "1|2|3/" + untouched + untouched},
        {"quoted comma and line break", "h\n1,2,\"a,b\nc\"\n", true, 0, 10, 1, "1|2|a,b\r\nc/" + untouched + untouched},
        {"doubled quotes", "h\n,,\"say \"\"hi\"\"\"\n", true, 0, 10, 1, "0|0|say \"hi\"/" + untouched + untouched},
        {"two commas store 0 and empty text", "h\n1,,,\n", true, 0, 10, 1, "1|0|/" + untouched + untouched},
        {"quote in an unquoted cell dropped", "h\n1,2,a\"b\n", true, 0, 10, 1, "1|2|ab/" + untouched + untouched},
        {"text after a closing quote dropped", "h\n1,2,\"a\"b\n", true, 0, 10, 1, "1|2|a/" + untouched + untouched},
        {"last line without LF", "h\n1,2,3\n4,5,6", true, 0, 10, 2, "1|2|3/4|5|?/" + untouched},
        {"last one-cell line stored", "h\n1,2,3\n4", true, 0, 10, 2, "1|2|3/" + untouched + untouched},
        {"last one-cell line counted only", "h\n1,2,3\n4", false, 0, 10, 1, untouched + untouched + untouched},
        {"quote inside an unquoted cell, stored", "h\n1,a\"b\n3\n", true, 0, 10, 2, "1|0|?/3|-9|?/" + untouched},
        {"quote inside an unquoted cell, counted", "h\n1,a\"b\n3\n", false, 0, 10, 2,
         untouched + untouched + untouched},
        {"counting stores nothing", "h\n1,2,3\n4,5,6\n", false, 0, 10, 2, untouched + untouched + untouched},
        {"no LF at all", "1,2,3", true, 0, 10, 1, untouched + untouched + untouched},
        {"01 unit holding commas", "h\n1,2,\x01\x03,,x\n", true, 0, 10, 1,
         "1|2|\x01\x03,,x/" + untouched + untouched},
        {"cells beyond the fields", "h\n1,2,3,4,5\n", true, 0, 10, 1, "1|2|3/" + untouched + untouched},
        {"first data number and maximum", "h\n1\n2\n3\n", true, 1, 2, 2, untouched + "1|-9|?/2|-9|?/"},
        {"rows beyond the type not added", "h\n1\n2\n3\n4\n", true, 1, 10, 4, untouched + "1|-9|?/2|-9|?/"},
        {"byte-order mark and CR LF", "\xEF\xBB\xBF\"A\",\r\n7,8,x\r\n", true, 0, 10, 1,
         "7|8|x/" + untouched + untouched},
        {"numbers as atoi reads them", "h\n 12abc,99999999999,z\n-5x,-99999999999\n", true, 0, 10, 2,
         "12|2147483647|z/-5|-2147483648|?/" + untouched},
        {"empty lines count", "h\n\n\n7\n", true, 0, 10, 3, untouched + untouched + "7|-9|?/"},
    };
    // Each case starts with fields numeric, numeric, string and three placeholder rows.
    for (const auto& c : cases) {
        Database db = MakeDatabase({1, 1, 2}, 3);
        // The arguments after the text are the first data number, the maximum number of rows and
        // whether cells are stored. In "first data number and maximum", the header line is
        // skipped, lines "1" and "2" go to rows 1 and 2, and 2 is returned while row 0 stays
        // untouched.
        EXPECT_EQ(ParseDatabaseCsv(db, c.Text, 0, c.First, c.Max, c.Store), c.Count) << c.Name;
        EXPECT_EQ(Dump(db), c.Cells) << c.Name;
    }
}

TEST_F(DatabaseCsv, ShiftJisWithoutByteOrderMarkThroughTheCodePage) {
    Database db = MakeDatabase({1, 1, 2}, 1);
    // Without a byte-order mark the text goes through the code-page conversion, and the converted
    // characters are expected in the string field.
    EXPECT_EQ(ParseDatabaseCsv(db, "h\n1,2,\x93\xfa\x96\x7b\n", 0, 0, 10, true), 1);
    EXPECT_EQ(Dump(db), "1|2|日本/");
    EXPECT_EQ(DataStream::TextIsUtf8, 0);
    // The same bytes after a byte-order mark are taken as UTF-8, as they stand.
    EXPECT_EQ(ParseDatabaseCsv(db, "\xEF\xBB\xBFh\n1,2,\x93\xfa\n", 0, 0, 10, true), 1);
    EXPECT_EQ(Dump(db), "1|2|\x93\xfa/");
    EXPECT_EQ(DataStream::TextIsUtf8, 1);
}

TEST_F(DatabaseCsv, BadMarkersEndTheScan) {
    const struct {
        const char* Name;
        std::string Text;
        int Count;
        std::string Cells;
    } cases[] = {
        {"01 then 0x80", "h\n1,\x01\x80,x\n", 1, "1|0|x/"},
        {"01 then 0xFF", "h\n\x01\xff,2,x\n", 1, "0|2|x/"},
        {"01 then zero", std::string("h\n1,2,a\x01\0,3\n", 12), 1, "1|2|?/"},
        {"01 at the end", "h\n1,2,\x01", 1, "1|2|?/"},
        {"unit past the end", "h\n1,2,\x01\x7f", 1, "1|2|?/"},
    };
    for (const auto& c : cases) {
        Database db = MakeDatabase({1, 1, 2}, 1);
        // The parse runs on its own thread so that a scan that never ends can be caught by the
        // 10-second wait.
        auto parsed = std::async(std::launch::async, [&] { return ParseDatabaseCsv(db, c.Text, 0, 0, 10, true); });
        if (parsed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.Name << ": the scan never ended";
            // The future from std::async blocks in its destructor until the task ends, so a hung
            // scan would hang the run; _Exit ends the process without that wait.
            std::_Exit(1);
        }
        EXPECT_EQ(parsed.get(), c.Count) << c.Name;
        EXPECT_EQ(Dump(db), c.Cells) << c.Name;
    }
}

TEST_F(DatabaseCsv, TypeOfManyFields) {
    std::vector<int> kinds;
    std::string line;
    // Fields alternate numeric and string (an even index is numeric), and the single line holds 0
    // to 149, each followed by a comma.
    for (int f = 0; f < 150; ++f) {
        kinds.push_back(f % 2 ? 2 : 1);
        line += std::to_string(f) + ",";
    }
    Database db = MakeDatabase(kinds, 1);
    EXPECT_EQ(ParseDatabaseCsv(db, "h\n" + line + "\n", 0, 0, 1, true), 1);
    // Field 148 is numeric and field 149 is a string, so both ends of the long row were stored
    // into the right cell lists.
    EXPECT_EQ(db.GetDatabaseNumber(0, 0, 148), 148);
    EXPECT_EQ(db.GetDatabaseString(0, 0, 149), "149");
}

TEST_F(DatabaseCsv, MissingImportFileIsReported) {
    Database db = MakeDatabase({1, 1, 2}, 1);
    // A missing file reads no rows, logs a read error and the file name, and leaves the
    // placeholders in place.
    EXPECT_EQ(LoadDatabaseCsv(db, "absent.csv", 0, 0, 10, true), 0);
    std::string log = ReadFile("Game_ErrorLog.txt");
    EXPECT_NE(log.find("読み込みエラー"), std::string::npos);
    EXPECT_NE(log.find("データファイル absent.csv がありません"), std::string::npos);
    EXPECT_EQ(Dump(db), "-9|-9|?/");
}

}  // namespace
