// The three databases (user, system, variable): types with field layouts, data rows of numeric and string
// cells, type definitions with names, and the name indexes that map names back to numbers.
//
// The globals UserDatabase, SystemDatabase and VariableDatabase are filled by LoadAllDatabases and linked by
// LinkDatabases. Reads check type, data and field and report bad ones through ReportError; the write operations
// check only the field's kind, so callers check the numbers first (or grow the type). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Game {

struct DatabaseRow {
    std::vector<std::int32_t> numbers;
    std::vector<std::string> strings{std::string()};
};

struct DatabaseTypeEntry {
    std::vector<int> fieldCodes{2000};
    std::vector<DatabaseRow> rows{DatabaseRow()};
    int formatTag = -2;
    int dataNameSource = 0;

    int NumericCount() const;
    int StringCount() const;
};

struct DatabaseTypeDef {
    std::string typeName;
    std::string auxText;
    std::vector<std::string> dataNames{std::string()};
    std::vector<std::string> fieldNames{std::string()};
    std::array<std::uint8_t, 100> fieldFlags{};
    std::vector<std::string> fieldTexts{std::string()};
    std::vector<std::vector<std::string>> fieldOptionTexts{std::vector<std::string>()};
    std::vector<std::vector<int>> fieldOptionValues{std::vector<int>()};
    std::vector<int> fieldInitialValues{0};
};

class Database {
public:
    Database();

    int kind = 1;  // 0 user, 1 variable, 2 system
    Database* systemDatabase = nullptr;
    Database* userDatabase = nullptr;
    Database* variableDatabase = nullptr;
    std::vector<DatabaseTypeEntry> typeEntries;
    std::vector<DatabaseTypeDef> typeDefs;

    int GetDatabaseDataCount(int type) const;
    int GetDatabaseFieldCount(int type) const;
    std::int32_t* GetDatabaseNumberPtr(int type, int data, int field);
    std::int32_t GetDatabaseNumber(int type, int data, int field);
    std::string GetDatabaseString(int type, int data, int field, std::string* second = nullptr);
    bool SetDatabaseNumber(int type, int data, int field, std::int32_t value);
    bool SetDatabaseString(int type, int data, int field, const std::string& value);
    std::string GetDatabaseTypeName(int type) const;
    std::string GetDatabaseFieldName(int type, int field) const;
    std::string GetDatabaseDataName(int type, int data, int depth) const;

    // Growth, resets and copies (variable database; GrowDatabaseType on any database).
    void GrowDatabaseType(int type, int n);
    void ResetDatabaseData(int type, int data);
    bool InsertVariableDatabaseRows(int type, int at, int count);
    bool CopyVariableDatabaseRow(int type, int destination, int source);
    void ApplyFieldLayout(int type, const int* kinds, int count, const int* initialValues);

    // The database's name in messages ("ユーザDB", "可変DB", "システムDB").
    std::string NameForMessages() const;

private:
    bool SaveDataCheck();
    DatabaseRow* CellRow(int type, int data, int field, int& code);
    int InitialValue(int type, int field) const;
};

struct DatabaseNameIndex {
    std::map<std::string, int> typeNumbers;
    std::vector<std::map<std::string, int>> dataNumbers;
    std::vector<std::map<std::string, int>> fieldNumbers;
};

extern Database UserDatabase;
extern Database SystemDatabase;
extern Database VariableDatabase;
// Index 0 the variable database, 1 the system database, 2 the user database.
extern DatabaseNameIndex DatabaseNameIndexes[3];
extern int DatabaseErrorFlag;
// The version byte of the last database ".dat" file read (0xC1 after every construction).
extern std::uint8_t DatabaseFormatByte;

void LinkDatabases();
void ShiftCachedDataNumbers(int index, int type, int at, int n);

// ---- files ----

struct VariableDatabaseLayoutRecord {
    std::vector<int> loadedRowCounts;
    std::vector<std::vector<int>> fieldKindLists;
    std::vector<std::vector<int>> initialValueLists;
};
extern VariableDatabaseLayoutRecord VariableDatabaseLayout;

// Reads "<data folder><base>.dat" and ".project" into the database. 1 when both were read, 0 for a bad version
// or closing byte; a missing file shows a message and ends the program with status 1.
int LoadDatabaseFiles(Database& database, const std::string& base);
void LoadAllDatabases(bool skipVariableDatabase);
// The same steps on an image already in DataStream (LoadBuffer), without messages, check or release:
// 1 read, 0 a bad version byte, -1 damaged. And the definitions of a ".project" image.
int ParseDatabaseDatImage(Database& database);
void ParseDatabaseProjectImage(Database& database);
// One type entry or row from the half of DataStream chosen by DataStream::DatabaseInSave; false when the data
// runs short (the overflow flag of that half is set then).
bool ReadDatabaseTypeEntry(DatabaseTypeEntry& entry);
bool ReadDatabaseRow(DatabaseRow& row, int n, int s);
bool ReadDatabaseTypeDef(DatabaseTypeDef& def);

// ---- save form ----

void WriteDatabaseToSave(const DatabaseTypeEntry& entry);
void WriteDatabaseRow(const DatabaseRow& row, int n, int s);
bool LoadVariableDatabaseProject(Database& target);

}  // namespace Game
