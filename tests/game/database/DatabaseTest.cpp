// Tests of the databases: cell access and its reports, names, files, growth and the save form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/data/DataStream.h"
#include "game/data/Database.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "tools/gamedata/GameDataWriter.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

std::string ReadErrorLog() {
    std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

DataWriter::DatabaseField Number(const std::string& name, int initial = 0) {
    DataWriter::DatabaseField f;
    f.Name = name;
    f.Initial = initial;
    return f;
}

DataWriter::DatabaseField Text(const std::string& name) {
    DataWriter::DatabaseField f;
    f.Name = name;
    f.Numeric = false;
    return f;
}

// Type with interleaved fields: number "A" (initial 7), string "S", number "B" (initial -3).
DataWriter::DatabaseType MixedType(const std::string& name, int rows) {
    DataWriter::DatabaseType t;
    t.Name = name;
    t.Fields = {Number("A", 7), Text("S"), Number("B", -3)};
    for (int r = 0; r < rows; ++r) {
        t.Rows.push_back({{r * 10, r * 10 + 1}, {"row" + std::to_string(r)}});
        t.DataNames.push_back(name + std::to_string(r));
    }
    return t;
}

class Databases : public ::testing::Test {
protected:
    void SetUp() override {
        UiLanguage = 0;
        SceneMode = 1;
        DatabaseErrorFlag = 0;
        GameFolder = "Data/";
        fs::create_directories("Data/BasicData");
        std::remove("Game_ErrorLog.txt");
    }
    void WriteAll(const DataWriter::DatabaseContent& user, const DataWriter::DatabaseContent& system,
                  const DataWriter::DatabaseContent& variable) {
        ASSERT_TRUE(DataWriter::WriteDatabase("Data/BasicData/DataBase", user));
        ASSERT_TRUE(DataWriter::WriteDatabase("Data/BasicData/SysDataBase", system));
        ASSERT_TRUE(DataWriter::WriteDatabase("Data/BasicData/CDataBase", variable));
    }
    void LoadStandard() {
        DataWriter::DatabaseContent user, system, variable;
        user.Types = {MixedType("U0", 3), MixedType("U1", 2)};
        system.Types = {MixedType("S0", 2), MixedType("S1", 1), MixedType("S2", 1), MixedType("S3", 1)};
        variable.Types = {MixedType("V0", 2)};
        user.Frame.Scrambled = true;
        user.Frame.Seeds = {1, 2, 3};
        WriteAll(user, system, variable);
        LoadAllDatabases(false);
        LinkDatabases();
    }
};

TEST_F(Databases, CellReadsAndTheirReports) {
    LoadStandard();
    // Interleaved fields: field 0 is numeric A, field 1 string S, field 2 numeric B.
    EXPECT_EQ(UserDatabase.GetDatabaseNumber(0, 2, 0), 20);
    EXPECT_EQ(UserDatabase.GetDatabaseNumber(0, 2, 2), 21);
    EXPECT_EQ(UserDatabase.GetDatabaseString(0, 1, 1), "row1");
    EXPECT_EQ(DatabaseErrorFlag, 0);

    struct ReadCase {
        Database* Db;
        int Type, Data, Field;
        bool AsString;
        std::int32_t Number;
        std::string Text;
        const char* Logged;  // a piece of the report, or null for no report
    };
    const ReadCase cases[] = {
        {&UserDatabase, 5, 0, 0, false, 0, "", "存在しないタイプ番号 5"},
        {&UserDatabase, -1, 0, 0, true, 0, "<<ERROR>>", "存在しないタイプ番号 -1"},
        {&UserDatabase, 0, 3, 2, false, -3, "", "タイプ 0 に存在しないデータ番号 3"},  // initial value
        {&SystemDatabase, 0, 99, 1, true, 0, "<<ERROR>>", "【システムDB】"},
        {&UserDatabase, 0, 0, 3, false, 0, "", "存在しない内容番号"},
        {&VariableDatabase, 0, 50, 0, false, 7, "", nullptr},      // beyond the end: initial value, silently
        {&VariableDatabase, 0, 50, 1, true, 0, "", nullptr},       // string field beyond the end: empty
        {&VariableDatabase, 0, 50, 0, true, 0, "<<ERROR>>", nullptr},
        {&UserDatabase, 0, 0, 1, false, 0, "", nullptr},           // string field read as a number
        {&UserDatabase, 0, 0, 0, true, 0, "<<ERROR>>", nullptr},   // numeric field read as a string
    };
    for (const ReadCase& c : cases) {
        std::remove("Game_ErrorLog.txt");
        DatabaseErrorFlag = 0;
        std::string what = "type " + std::to_string(c.Type) + " data " + std::to_string(c.Data) + " field " + std::to_string(c.Field);
        if (c.AsString)
            EXPECT_EQ(c.Db->GetDatabaseString(c.Type, c.Data, c.Field), c.Text) << what;
        else
            EXPECT_EQ(c.Db->GetDatabaseNumber(c.Type, c.Data, c.Field), c.Number) << what;
        std::string log = ReadErrorLog();
        if (c.Logged) {
            EXPECT_NE(log.find(c.Logged), std::string::npos) << what << "\n" << log;
            EXPECT_EQ(DatabaseErrorFlag, 1) << what;
        } else {
            EXPECT_EQ(log, "") << what;
            EXPECT_EQ(DatabaseErrorFlag, 0) << what;
        }
    }
    EXPECT_EQ(UserDatabase.GetDatabaseDataCount(9), -1);
    EXPECT_EQ(UserDatabase.GetDatabaseFieldCount(9), 0);
    EXPECT_EQ(UserDatabase.GetDatabaseNumberPtr(0, 0, 1), nullptr);
    ASSERT_NE(UserDatabase.GetDatabaseNumberPtr(0, 1, 2), nullptr);
    EXPECT_FALSE(UserDatabase.SetDatabaseNumber(0, 0, 1, 5));
    EXPECT_TRUE(UserDatabase.SetDatabaseString(0, 0, 1, "new"));
    EXPECT_FALSE(UserDatabase.SetDatabaseString(0, 99, 1, "outside"));
    EXPECT_EQ(UserDatabase.GetDatabaseString(0, 0, 1), "new");
}

TEST_F(Databases, DataNameSources) {
    LoadStandard();
    Database& u = UserDatabase;
    Database& s = SystemDatabase;
    const std::string noData = "×NoData";
    EXPECT_EQ(u.GetDatabaseDataName(0, 1, 0), "U01");
    EXPECT_EQ(u.GetDatabaseDataName(0, 9, 0), noData);
    EXPECT_EQ(u.GetDatabaseDataName(7, 0, 0), noData);
    u.typeEntries[1].dataNameSource = 1;  // first string cell of the row
    EXPECT_EQ(u.GetDatabaseDataName(1, 1, 0), "row1");
    // Source 2 twice in a row: both take the names of the nearest type before them.
    s.typeEntries[2].dataNameSource = 2;
    s.typeEntries[3].dataNameSource = 2;
    EXPECT_EQ(s.GetDatabaseDataName(3, 0, 0), "S10");
    s.typeEntries[1].dataNameSource = 2;
    s.typeEntries[0].dataNameSource = 2;
    EXPECT_EQ(s.GetDatabaseDataName(3, 0, 0), noData);  // runs below type 0
    s.typeEntries[0].dataNameSource = 0;
    s.typeEntries[1].dataNameSource = 0;
    // Borrowing from the user database: 20000 + 0.
    s.typeEntries[2].dataNameSource = 20000;
    EXPECT_EQ(s.GetDatabaseDataName(2, 0, 0), "U00");
    u.typeEntries[0].dataNameSource = 20000;  // the lender borrows the same way: no data
    EXPECT_EQ(s.GetDatabaseDataName(2, 0, 0), noData);
    u.typeEntries[0].dataNameSource = 0;
    // Mutual borrowing ends in a loop error.
    s.typeEntries[1].dataNameSource = 10002;
    s.typeEntries[2].dataNameSource = 10001;
    EXPECT_EQ(s.GetDatabaseDataName(1, 0, 0), "×LoopError");
    s.typeEntries[2].dataNameSource = 45;  // unknown source
    EXPECT_EQ(s.GetDatabaseDataName(2, 0, 0), "");
}

TEST_F(Databases, NameIndexesAndShifts) {
    DataWriter::DatabaseContent user, system, variable;
    DataWriter::DatabaseType t = MixedType("Same", 3);
    t.Fields[2].Name = "A";  // two fields named alike
    t.DataNames = {"x", "y", "x"};
    user.Types = {t, MixedType("Same", 1)};
    system.Types = {MixedType("S0", 1)};
    variable.Types = {MixedType("V0", 1)};
    WriteAll(user, system, variable);
    LoadAllDatabases(false);
    LinkDatabases();
    DatabaseNameIndex& index = DatabaseNameIndexes[2];
    EXPECT_EQ(index.typeNumbers["Same"], 0);
    EXPECT_EQ(index.fieldNumbers[0]["A"], 0);
    EXPECT_EQ(index.dataNumbers[0]["x"], 0);
    EXPECT_EQ(index.dataNumbers[0]["y"], 1);

    auto& names = DatabaseNameIndexes[0].dataNumbers;
    names.assign(1, {});
    for (int d = 0; d < 9; ++d) names[0]["d" + std::to_string(d)] = d;
    ShiftCachedDataNumbers(0, 0, 5, -2);
    EXPECT_EQ(names[0]["d5"], -1);
    EXPECT_EQ(names[0]["d6"], -1);
    EXPECT_EQ(names[0]["d7"], 5);
    EXPECT_EQ(names[0]["d4"], 4);
    ShiftCachedDataNumbers(0, 0, 4, 3);
    EXPECT_EQ(names[0]["d4"], 7);
    EXPECT_EQ(names[0]["d3"], 3);
}

TEST_F(Databases, EntryFormsVersionsAndShortLists) {
    DataWriter::DatabaseContent user, system, variable;
    DataWriter::DatabaseType tagOnly = MixedType("T1", 1);
    tagOnly.Tag = -1;
    tagOnly.DataNameSource = 99;  // not written with tag -1
    DataWriter::DatabaseType countFirst = MixedType("T0", 1);
    countFirst.Tag = 0;
    DataWriter::DatabaseType withSource = MixedType("T2", 1);
    withSource.Tag = -3;
    withSource.DataNameSource = 1;
    user.Types = {countFirst, tagOnly, withSource};
    system.Types = {MixedType("S", 1)};
    variable.Types = {MixedType("V", 1)};
    WriteAll(user, system, variable);
    LoadAllDatabases(false);
    ASSERT_EQ(UserDatabase.typeEntries.size(), 3u);
    EXPECT_EQ(UserDatabase.typeEntries[0].formatTag, -2);
    EXPECT_EQ(UserDatabase.typeEntries[1].formatTag, -1);
    EXPECT_EQ(UserDatabase.typeEntries[1].dataNameSource, 0);
    EXPECT_EQ(UserDatabase.typeEntries[2].formatTag, -3);
    EXPECT_EQ(UserDatabase.typeEntries[2].dataNameSource, 1);
    EXPECT_EQ(UserDatabase.typeDefs[0].fieldInitialValues, (std::vector<int>{7, 0, -3}));

    // Version 0xC0: the project stops after each definition's aux text; the per-field lists keep defaults.
    user.Version = 0xC0;
    user.Closing = 0xC0;
    WriteAll(user, system, variable);
    LoadAllDatabases(true);
    EXPECT_EQ(DatabaseFormatByte, 0xC0);
    EXPECT_EQ(UserDatabase.typeDefs.size(), 3u);
    EXPECT_EQ(UserDatabase.typeDefs[0].fieldInitialValues, (std::vector<int>{0}));

    // A bad version byte: nothing read, no project; a bad closing byte: the types stay, no definitions.
    user.Version = 0x10;
    WriteAll(user, system, variable);
    Database d;
    d.kind = 0;
    EXPECT_EQ(LoadDatabaseFiles(d, "BasicData/DataBase"), 0);
    EXPECT_TRUE(d.typeEntries.empty());
    user.Version = 0xC1;
    user.Closing = 0x00;
    WriteAll(user, system, variable);
    EXPECT_EQ(LoadDatabaseFiles(d, "BasicData/DataBase"), 0);
    EXPECT_EQ(d.typeEntries.size(), 3u);
    EXPECT_TRUE(d.typeDefs.empty());
}

TEST_F(Databases, SystemSpareRowsAndMissingTypes) {
    DataWriter::DatabaseContent user, system, variable;
    user.Types = {MixedType("U", 1)};
    system.Types = {MixedType("S0", 2), MixedType("S1", 3)};  // types 2 and 3 missing
    variable.Types = {MixedType("V", 1)};
    WriteAll(user, system, variable);
    LoadAllDatabases(false);
    EXPECT_EQ(SystemDatabase.GetDatabaseDataCount(1), 13);
    EXPECT_EQ(SystemDatabase.GetDatabaseNumber(1, 12, 0), 7);  // new rows take the initial values
    EXPECT_EQ(SystemDatabase.GetDatabaseString(1, 12, 1), "");
    std::string log = ReadErrorLog();
    EXPECT_NE(log.find("このDBにタイプ2は存在しません"), std::string::npos);
    EXPECT_NE(log.find("このDBにタイプ3は存在しません"), std::string::npos);
}

TEST_F(Databases, DamagedCountsAreRefusedNotFollowed) {
    DataWriter::DatabaseContent user, system, variable;
    user.Types = {MixedType("U", 2)};
    system.Types = {MixedType("S", 1)};
    variable.Types = {MixedType("V", 1)};
    WriteAll(user, system, variable);
    std::vector<std::uint8_t> dat = DataWriter::BuildDatabaseDat(user);
    // The type count (after the header and the version byte) claims two billion types.
    dat[11] = 0xFF;
    dat[12] = 0xFF;
    dat[13] = 0xFF;
    dat[14] = 0x7F;
    ASSERT_TRUE(DataWriter::WriteFile("Data/BasicData/DataBase.dat", dat));
    Database d;
    EXPECT_EQ(LoadDatabaseFiles(d, "BasicData/DataBase"), 0);
    EXPECT_TRUE(d.typeEntries.empty());
    // Every cut of a good file is refused or read cleanly, never over-read.
    std::vector<std::uint8_t> good = DataWriter::BuildDatabaseDat(user);
    for (std::size_t cut = 11; cut < good.size(); cut += 3) {
        std::vector<std::uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut));
        ASSERT_TRUE(DataWriter::WriteFile("Data/BasicData/DataBase.dat", part));
        Database e;
        EXPECT_EQ(LoadDatabaseFiles(e, "BasicData/DataBase"), 0) << "cut at " << cut;
    }
}

TEST_F(Databases, GrowthInsertAndCopyLimits) {
    LoadStandard();
    Database& v = VariableDatabase;
    v.GrowDatabaseType(0, 5);
    EXPECT_EQ(v.GetDatabaseDataCount(0), 5);
    EXPECT_EQ(v.GetDatabaseNumber(0, 4, 0), 7);
    EXPECT_EQ(v.GetDatabaseNumber(0, 4, 2), -3);
    EXPECT_EQ(v.typeDefs[0].dataNames.size(), 5u);
    v.GrowDatabaseType(0, 1);
    EXPECT_EQ(v.GetDatabaseDataCount(0), 1);
    EXPECT_EQ(v.typeDefs[0].dataNames.size(), 1u);

    v.GrowDatabaseType(0, 9996);
    EXPECT_FALSE(v.InsertVariableDatabaseRows(0, 0, 5));
    EXPECT_TRUE(v.InsertVariableDatabaseRows(0, 0, 4));
    EXPECT_EQ(v.GetDatabaseDataCount(0), 10000);
    EXPECT_FALSE(v.InsertVariableDatabaseRows(0, -1, 1));
    v.GrowDatabaseType(0, 3);
    v.SetDatabaseNumber(0, 2, 0, 55);
    EXPECT_TRUE(v.InsertVariableDatabaseRows(0, 8, 2));  // beyond the end: grown to 8 first
    EXPECT_EQ(v.GetDatabaseDataCount(0), 10);
    EXPECT_EQ(v.GetDatabaseNumber(0, 9, 0), 7);
    EXPECT_FALSE(v.InsertVariableDatabaseRows(5, 0, 1));  // missing type: reported, refused

    EXPECT_FALSE(v.CopyVariableDatabaseRow(0, 10000, 2));
    EXPECT_TRUE(v.CopyVariableDatabaseRow(0, 9999, 2));
    EXPECT_EQ(v.GetDatabaseDataCount(0), 10000);
    EXPECT_EQ(v.GetDatabaseNumber(0, 9999, 0), 55);
    EXPECT_FALSE(v.CopyVariableDatabaseRow(0, 1, 20000));
    EXPECT_FALSE(v.CopyVariableDatabaseRow(-1, 1, 0));

    v.SetDatabaseString(0, 2, 1, "text");
    v.ResetDatabaseData(0, 2);
    EXPECT_EQ(v.GetDatabaseNumber(0, 2, 0), 7);
    EXPECT_EQ(v.GetDatabaseString(0, 2, 1), "");
    std::remove("Game_ErrorLog.txt");
    v.ResetDatabaseData(0, -4);
    EXPECT_NE(ReadErrorLog().find("データ番号 -4 はマイナスです"), std::string::npos);
}

// Writes the variable database's save form and reads it back into a fresh database.
std::vector<std::uint8_t> SaveVariableDatabase(const Database& db) {
    auto serialise = [&] {
        DataStream::PutByte(111);
        DataStream::PutInt(static_cast<std::int32_t>(db.typeEntries.size()));
        for (const auto& entry : db.typeEntries) WriteDatabaseToSave(entry);
    };
    DataStream::Counting = 1;
    DataStream::SavePosition = 0;
    serialise();
    const int countedWidth = DataStream::LastWidth;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(DataStream::SavePosition));
    DataStream::SaveBuffer = image.data();
    DataStream::Counting = 0;
    DataStream::SavePosition = 0;
    serialise();
    DataStream::SaveBuffer = nullptr;
    // The measuring pass counts exactly what the storing pass stores.
    EXPECT_EQ(DataStream::SavePosition, static_cast<int>(image.size()));
    EXPECT_EQ(DataStream::LastWidth, countedWidth);
    return image;
}

bool LoadSaved(std::vector<std::uint8_t>& image, Database& target) {
    DataStream::SaveBuffer = image.data();
    DataStream::SaveSize = static_cast<int>(image.size());
    DataStream::SavePosition = 0;
    DataStream::Overflow = 0;
    DataStream::SaveTextIsUtf8 = 1;
    bool ok = LoadVariableDatabaseProject(target);
    DataStream::SaveBuffer = nullptr;
    return ok;
}

// Types without fields still have rows; their rows take no bytes, so a count of rows beyond the bytes that
// remain is no sign of damage.
TEST_F(Databases, TypesWithoutFieldsKeepTheirRows) {
    DataWriter::DatabaseContent user, system, variable;
    DataWriter::DatabaseType empty;
    empty.Name = "Empty";
    empty.Rows.resize(40);
    empty.DataNames.assign(40, "e");
    user.Types = {MixedType("U0", 1), empty};
    system.Types = {MixedType("S0", 1)};
    variable.Types = {empty};
    WriteAll(user, system, variable);
    LoadAllDatabases(false);
    EXPECT_EQ(UserDatabase.GetDatabaseDataCount(1), 40);
    EXPECT_EQ(UserDatabase.GetDatabaseFieldCount(1), 0);
    EXPECT_EQ(UserDatabase.typeDefs.size(), 2u);
    EXPECT_EQ(VariableDatabase.GetDatabaseDataCount(0), 40);

    // The save form of such a type reads back too.
    std::vector<std::uint8_t> image = SaveVariableDatabase(VariableDatabase);
    Database loaded;
    ASSERT_TRUE(LoadSaved(image, loaded));
    EXPECT_EQ(DataStream::Overflow, 0);
    EXPECT_EQ(loaded.GetDatabaseDataCount(0), 40);

    // A damaged count of field-less rows is still refused rather than allocated.
    std::vector<std::uint8_t> dat = DataWriter::BuildDatabaseDat(user);
    std::vector<std::uint8_t> tail = {0xFF, 0xFF, 0xFF, 0x7F, 0xC2};  // row count, closing byte
    dat.resize(dat.size() - 5);
    dat.insert(dat.end(), tail.begin(), tail.end());
    ASSERT_TRUE(DataWriter::WriteFile("Data/BasicData/DataBase.dat", dat));
    Database d;
    EXPECT_EQ(LoadDatabaseFiles(d, "BasicData/DataBase"), 0);
}

// Rows of numbers only: a row holding fewer numbers than the type has fields is padded with zeros, in the order
// the rows are kept.
TEST_F(Databases, NumberOnlyRowsSaveWithTheirMissingNumbersAsZero) {
    Database db;
    DatabaseTypeEntry entry;
    entry.fieldCodes = {1000, 1001};
    DatabaseRow shortRow, fullRow;
    shortRow.numbers = {5};
    fullRow.numbers = {6, -7};
    entry.rows = {shortRow, fullRow};
    db.typeEntries = {entry};
    const std::vector<std::uint8_t> image = SaveVariableDatabase(db);
    ASSERT_GE(image.size(), 16u);
    std::vector<std::int32_t> tail(4);
    std::memcpy(tail.data(), image.data() + image.size() - 16, 16);
    EXPECT_EQ(tail, (std::vector<std::int32_t>{5, 0, 6, -7}));
}

TEST_F(Databases, SaveFormRoundTripAndOlderSaves) {
    LoadStandard();
    VariableDatabase.GrowDatabaseType(0, 4);
    VariableDatabase.SetDatabaseNumber(0, 3, 2, 1234);
    VariableDatabase.SetDatabaseString(0, 3, 1, "saved text");
    std::vector<std::uint8_t> image = SaveVariableDatabase(VariableDatabase);
    Database loaded;
    ASSERT_TRUE(LoadSaved(image, loaded));
    EXPECT_EQ(DataStream::Overflow, 0);
    EXPECT_EQ(loaded.GetDatabaseNumber(0, 3, 2), 1234);
    EXPECT_EQ(loaded.GetDatabaseString(0, 3, 1), "saved text");
    EXPECT_EQ(loaded.typeEntries[0].formatTag, -2);

    // A save made before the game gained a field (B) and a whole type (V1).
    Database older = VariableDatabase;
    older.typeEntries[0].fieldCodes = {1000, 2000};
    for (auto& row : older.typeEntries[0].rows) row.numbers.resize(1);
    std::vector<std::uint8_t> oldImage = SaveVariableDatabase(older);
    DataWriter::DatabaseContent user, system, variable;
    user.Types = {MixedType("U0", 1)};
    system.Types = {MixedType("S0", 1)};
    variable.Types = {MixedType("V0", 2), MixedType("V1", 3)};
    WriteAll(user, system, variable);
    LoadAllDatabases(false);
    Database upgraded;
    ASSERT_TRUE(LoadSaved(oldImage, upgraded));
    ASSERT_EQ(upgraded.typeEntries.size(), 2u);
    EXPECT_EQ(upgraded.GetDatabaseFieldCount(0), 3);
    EXPECT_EQ(upgraded.GetDatabaseNumber(0, 3, 2), -3);  // the new field with its initial value
    EXPECT_EQ(upgraded.GetDatabaseString(0, 3, 1), "saved text");
    EXPECT_EQ(upgraded.GetDatabaseDataCount(1), 1);       // the new type with one row
    // ... laid out as the game's type now is, every field at its initial value.
    EXPECT_EQ(upgraded.typeEntries[1].fieldCodes, (std::vector<int>{1000, 2000, 1001}));
    EXPECT_EQ(upgraded.GetDatabaseNumber(1, 0, 0), 7);
    EXPECT_EQ(upgraded.GetDatabaseString(1, 0, 1), "");
    EXPECT_EQ(upgraded.GetDatabaseNumber(1, 0, 2), -3);
    EXPECT_EQ(upgraded.typeEntries[1].rows[0].numbers.size(), 2u);
    EXPECT_EQ(upgraded.typeEntries[1].rows[0].strings.size(), 1u);

    // No variable database in the save: no types; a cut image fails before the count.
    Database none;
    std::vector<std::uint8_t> empty = {111, 0, 0, 0, 0};
    ASSERT_TRUE(LoadSaved(empty, none));
    EXPECT_TRUE(none.typeEntries.empty());
    std::vector<std::uint8_t> cut = {111, 0};
    EXPECT_FALSE(LoadSaved(cut, none));
    EXPECT_EQ(DataStream::Overflow, 1);
}

TEST_F(Databases, TheDemoGameLoads) {
    std::string demo = std::string(RAZOD_BINARY_DIR) + "/../demo/";
    ASSERT_TRUE(fs::exists(demo + "Data/BasicData/SysDataBase.dat")) << demo;
    GameFolder = demo + "Data/";
    LoadAllDatabases(false);
    LinkDatabases();
    EXPECT_GE(SystemDatabase.typeEntries.size(), 4u);
    EXPECT_GE(UserDatabase.typeEntries.size(), 1u);
    EXPECT_GE(VariableDatabase.typeEntries.size(), 1u);
    EXPECT_EQ(ReadErrorLog(), "");
    GameFolder = "Data/";
}

TEST_F(Databases, MissingProjectEndsTheProgramWithStatus1) {
    LoadStandard();
    std::remove("Data/BasicData/DataBase.project");
    Database d;
    EXPECT_EXIT(LoadDatabaseFiles(d, "BasicData/DataBase"), ::testing::ExitedWithCode(1), "DataBase.project");
}

}  // namespace
