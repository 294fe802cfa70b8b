// The database model: cell reads and writes, names, links and name indexes, and the variable database's growth.
#include "game/data/Database.h"

#include <cstdio>

#include "game/catalogue/MessageCatalog.h"
#include "game/interpreter/EventLocation.h"
#include "game/shell/ErrorReport.h"

namespace Game {

// Each of the three globals runs the Database constructor during static initialisation, so
// DatabaseFormatByte is 0xC1 again after each one. The rows and names stay empty until the loaders
// fill them.
Database UserDatabase;
Database SystemDatabase;
Database VariableDatabase;
// Rebuilt from nothing by each LinkDatabases call. Slot 0 indexes the variable database, 1 the
// system database and 2 the user database, which is not the order of the globals above.
DatabaseNameIndex DatabaseNameIndexes[3];
// Set to 1 by the report helpers below and by SaveDataCheck. Nothing in this file clears it again.
int DatabaseErrorFlag = 0;
std::uint8_t DatabaseFormatByte = 0xC1;

namespace {

// A field code carries both the kind and the slot: 1000 + i is slot i of a row's numbers, and 2000
// + i is slot i of its strings. For example, code 1003 reads numbers[3] and code 2001 reads
// strings[1].
bool IsNumericCode(int code) { return code >= 1000 && code <= 1999; }
bool IsStringCode(int code) { return code >= 2000 && code <= 2999; }

// Formats a catalogue text printf-style into a 256-byte buffer, as every report of the database does.
template <class... Args>
std::string Message(const char16_t* key, Args... args) {
    // Any report longer than 255 bytes is cut short by snprintf. The result always ends with a
    // terminator, so the string built from it is bounded.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, LocalizeTextUtf8(key), args...);
    return buffer;
}

// What every failing string read returns, whether the failure was reported or not.
const char kErrorText[] = "<<ERROR>>";

// The database's name and the type number go in the first report line, and the event location goes
// in the second.
void ReportMissingType(const Database& db, int type) {
    ReportError(true, Message(u"【%s】エラー：存在しないタイプ番号 %d を読みに行っています", db.NameForMessages().c_str(), type),
                EventLocationText(), "");
    DatabaseErrorFlag = 1;
}

void ReportMissingData(const Database& db, int type, int data) {
    ReportError(true,
                Message(u"【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています", db.NameForMessages().c_str(),
                        type, data),
                EventLocationText(), "");
    DatabaseErrorFlag = 1;
}

// Unlike the two helpers above, this one puts a fixed message first. The numbers and the field
// count go in the second line, and the location goes in the third.
void ReportMissingField(const Database& db, int type, int data, int field, int fieldCount) {
    ReportError(true, LocalizeTextUtf8(u"エラー：存在しない内容番号を読みに行っています"),
                Message(u"【%s】タイプ %d データ番号%d 項目%d(Max%d種)", db.NameForMessages().c_str(), type, data, field,
                        fieldCount),
                EventLocationText());
    DatabaseErrorFlag = 1;
}

}  // namespace

// The row and field code of a cell, or null when type, data or field is outside the model.
DatabaseRow* Database::CellRow(int type, int data, int field, int& code) {
    // The returned pointer points into the type's row vector. Any later resize or insert on that
    // vector, as in GrowDatabaseType or InsertVariableDatabaseRows, makes it dangle.
    if (type < 0 || type >= static_cast<int>(typeEntries.size())) return nullptr;
    DatabaseTypeEntry& entry = typeEntries[static_cast<std::size_t>(type)];
    if (data < 0 || data >= static_cast<int>(entry.rows.size())) return nullptr;
    if (field < 0 || field >= static_cast<int>(entry.fieldCodes.size())) return nullptr;
    code = entry.fieldCodes[static_cast<std::size_t>(field)];
    return &entry.rows[static_cast<std::size_t>(data)];
}

// The number of numeric slots each row of this type must hold. The growth code uses it to size
// row.numbers.
int DatabaseTypeEntry::NumericCount() const {
    int n = 0;
    for (int code : fieldCodes) n += IsNumericCode(code);
    return n;
}

int DatabaseTypeEntry::StringCount() const {
    int n = 0;
    for (int code : fieldCodes) n += IsStringCode(code);
    return n;
}

Database::Database() { DatabaseFormatByte = 0xC1; }

// The name follows kind alone; any value other than 0, 1 or 2 gives "Error DB".
std::string Database::NameForMessages() const {
    switch (kind) {
        case 0: return LocalizeTextUtf8(u"ユーザDB");
        case 1: return LocalizeTextUtf8(u"可変DB");
        case 2: return LocalizeTextUtf8(u"システムDB");
        default: return "Error DB";
    }
}

// Returns -1 for a missing type, while GetDatabaseFieldCount returns 0. InsertVariableDatabaseRows
// relies on the -1 to spot a type that does not exist.
int Database::GetDatabaseDataCount(int type) const {
    if (type < 0 || type >= static_cast<int>(typeEntries.size())) return -1;
    return static_cast<int>(typeEntries[static_cast<std::size_t>(type)].rows.size());
}

int Database::GetDatabaseFieldCount(int type) const {
    if (type < 0 || type >= static_cast<int>(typeEntries.size())) return 0;
    return static_cast<int>(typeEntries[static_cast<std::size_t>(type)].fieldCodes.size());
}

// Reads from typeDefs, not typeEntries, so a type with rows but no definition, or a field past the
// stored list, yields 0.
int Database::InitialValue(int type, int field) const {
    if (type < 0 || type >= static_cast<int>(typeDefs.size()) || field < 0) return 0;
    const auto& values = typeDefs[static_cast<std::size_t>(type)].fieldInitialValues;
    return field < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(field)] : 0;
}

// Fails only for the variable database when it has no types at all, as in a save with no variable
// database. Reads then return 0 or the error text, and writes return true because the failure has
// already been reported.
bool Database::SaveDataCheck() {
    if (kind != 1 || !typeEntries.empty()) return true;
    ReportError(true, LocalizeTextUtf8(u"【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！"),
                LocalizeTextUtf8(u"※Tips:「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません"),
                EventLocationText());
    DatabaseErrorFlag = 1;
    return false;
}

// Unlike GetDatabaseNumber, this runs no save check and reports nothing. Null covers a bad type,
// row or field, a string field, and a slot beyond the row's numbers.
std::int32_t* Database::GetDatabaseNumberPtr(int type, int data, int field) {
    int code = 0;
    DatabaseRow* row = CellRow(type, data, field, code);
    if (row == nullptr || !IsNumericCode(code)) return nullptr;
    std::size_t index = static_cast<std::size_t>(code - 1000);
    return index < row->numbers.size() ? &row->numbers[index] : nullptr;
}

// The checks run in this order: save check, type, row, field. A missing row in the variable
// database quietly yields the field's initial value. For example, row 5 of a three-row type
// returns InitialValue(type, field), while other databases report it first and then return the
// same value. A string field returns 0 with no report.
std::int32_t Database::GetDatabaseNumber(int type, int data, int field) {
    if (!SaveDataCheck()) return 0;
    if (type < 0 || type >= static_cast<int>(typeEntries.size())) {
        ReportMissingType(*this, type);
        return 0;
    }
    DatabaseTypeEntry& entry = typeEntries[static_cast<std::size_t>(type)];
    if (data < 0 || data >= static_cast<int>(entry.rows.size())) {
        if (kind != 1) ReportMissingData(*this, type, data);
        return InitialValue(type, field);
    }
    if (field < 0 || field >= static_cast<int>(entry.fieldCodes.size())) {
        ReportMissingField(*this, type, data, field, static_cast<int>(entry.fieldCodes.size()));
        return 0;
    }
    int code = entry.fieldCodes[static_cast<std::size_t>(field)];
    if (!IsNumericCode(code)) return 0;
    const auto& numbers = entry.rows[static_cast<std::size_t>(data)].numbers;
    std::size_t index = static_cast<std::size_t>(code - 1000);
    return index < numbers.size() ? numbers[index] : 0;
}

// For a row the variable database lacks, a string field reads as "" and any other field as the
// error text, with no report. When `second` is given, it receives a copy of the cell; the copy is
// skipped when `second` is the cell itself.
std::string Database::GetDatabaseString(int type, int data, int field, std::string* second) {
    if (!SaveDataCheck()) return kErrorText;
    if (type < 0 || type >= static_cast<int>(typeEntries.size())) {
        ReportMissingType(*this, type);
        return kErrorText;
    }
    DatabaseTypeEntry& entry = typeEntries[static_cast<std::size_t>(type)];
    if (data < 0 || data >= static_cast<int>(entry.rows.size())) {
        if (kind == 1) {
            bool stringField = field >= 0 && field < static_cast<int>(entry.fieldCodes.size()) &&
                               IsStringCode(entry.fieldCodes[static_cast<std::size_t>(field)]);
            return stringField ? std::string() : std::string(kErrorText);
        }
        ReportMissingData(*this, type, data);
        return kErrorText;
    }
    if (field < 0 || field >= static_cast<int>(entry.fieldCodes.size())) {
        ReportMissingField(*this, type, data, field, static_cast<int>(entry.fieldCodes.size()));
        return kErrorText;
    }
    int code = entry.fieldCodes[static_cast<std::size_t>(field)];
    if (!IsStringCode(code)) return kErrorText;
    auto& strings = entry.rows[static_cast<std::size_t>(data)].strings;
    std::size_t index = static_cast<std::size_t>(code - 2000);
    if (index >= strings.size()) return kErrorText;
    if (second != nullptr && second != &strings[index]) *second = strings[index];
    return strings[index];
}

// True means either stored or refused with a report by SaveDataCheck. False means the cell does
// not exist or holds strings.
bool Database::SetDatabaseNumber(int type, int data, int field, std::int32_t value) {
    if (!SaveDataCheck()) return true;
    // Only the field's kind is the caller's to get wrong; anything outside the model is refused too.
    std::int32_t* cell = GetDatabaseNumberPtr(type, data, field);
    if (cell == nullptr) return false;
    *cell = value;
    return true;
}

// Gives the same results as SetDatabaseNumber, but for string cells. A code whose slot lies past
// the row's strings is refused rather than grown.
bool Database::SetDatabaseString(int type, int data, int field, const std::string& value) {
    if (!SaveDataCheck()) return true;
    int code = 0;
    DatabaseRow* row = CellRow(type, data, field, code);
    if (row == nullptr || !IsStringCode(code)) return false;
    std::size_t index = static_cast<std::size_t>(code - 2000);
    if (index >= row->strings.size()) return false;
    row->strings[index] = value;
    return true;
}

std::string Database::GetDatabaseTypeName(int type) const {
    if (type < 0 || type >= static_cast<int>(typeDefs.size())) return LocalizeTextUtf8(u"×NoData");
    return typeDefs[static_cast<std::size_t>(type)].typeName;
}

std::string Database::GetDatabaseFieldName(int type, int field) const {
    if (type < 0 || type >= static_cast<int>(typeDefs.size())) return LocalizeTextUtf8(u"×NoData");
    const auto& names = typeDefs[static_cast<std::size_t>(type)].fieldNames;
    if (field < 0 || field >= static_cast<int>(names.size())) return LocalizeTextUtf8(u"×NoData");
    return names[static_cast<std::size_t>(field)];
}

std::string Database::GetDatabaseDataName(int type, int data, int depth) const {
    // Links through sources 2 and 10000 and above can chain or loop. The depth bound stops the
    // recursion after 50 steps.
    if (depth > 50) return LocalizeTextUtf8(u"×LoopError");
    if (type < 0 || data < 0 || type >= static_cast<int>(typeDefs.size()) ||
        data >= static_cast<int>(typeDefs[static_cast<std::size_t>(type)].dataNames.size()))
        return LocalizeTextUtf8(u"×NoData");
    // A type that has a definition but no entry uses its stored names directly.
    if (type >= static_cast<int>(typeEntries.size())) return typeDefs[static_cast<std::size_t>(type)].dataNames[static_cast<std::size_t>(data)];
    const DatabaseTypeEntry& entry = typeEntries[static_cast<std::size_t>(type)];
    // The source picks where names come from: 0 uses the stored names, and 1 borrows the row's
    // first string cell. 2 takes the names of the nearest earlier type whose source is not 2.
    // 10000–19999, 20000–29999 and 30000–39999 name the system, user or variable database, with
    // type source % 10000.
    int source = entry.dataNameSource;
    if (source == 0) return typeDefs[static_cast<std::size_t>(type)].dataNames[static_cast<std::size_t>(data)];
    if (source == 1) {
        // The first string cell of the row; a name without a row has no cell to borrow.
        if (data >= static_cast<int>(entry.rows.size())) return std::string();
        int stringField = -1;
        // Takes the string slot (code - 2000) of the first string field in field order. For
        // example, codes {1000, 2003} give strings[3].
        for (std::size_t f = 0; f < entry.fieldCodes.size() && stringField < 0; ++f)
            if (IsStringCode(entry.fieldCodes[f])) stringField = entry.fieldCodes[f] - 2000;
        const auto& strings = entry.rows[static_cast<std::size_t>(data)].strings;
        if (stringField < 0 || stringField >= static_cast<int>(strings.size())) return std::string();
        return strings[static_cast<std::size_t>(stringField)];
    }
    if (source == 2) {
        // For example, if types 2 and 3 both have source 2, asking for type 3 steps back to type
        // 1.
        int t = type - 1;
        while (t >= 0 && t < static_cast<int>(typeEntries.size()) && typeEntries[static_cast<std::size_t>(t)].dataNameSource == 2) --t;
        if (t < 0 || t >= static_cast<int>(typeDefs.size()) ||
            data >= static_cast<int>(typeDefs[static_cast<std::size_t>(t)].dataNames.size()))
            return LocalizeTextUtf8(u"×NoData");
        return GetDatabaseDataName(t, data, depth + 1);
    }
    const Database* linked = nullptr;
    if (source >= 10000 && source <= 19999)
        linked = systemDatabase;
    else if (source >= 20000 && source <= 29999)
        linked = userDatabase;
    else if (source >= 30000 && source <= 39999)
        linked = variableDatabase;
    else
        return std::string();
    if (linked == nullptr) return std::string();
    // For example, source 20003 reads type 3 of the user database. A linked type whose own source
    // is this same value would point back at itself, so it is refused with "×NoData".
    int t = source % 10000;
    if (t >= static_cast<int>(linked->typeDefs.size()) ||
        data >= static_cast<int>(linked->typeDefs[static_cast<std::size_t>(t)].dataNames.size()) ||
        (t < static_cast<int>(linked->typeEntries.size()) && linked->typeEntries[static_cast<std::size_t>(t)].dataNameSource == source))
        return LocalizeTextUtf8(u"×NoData");
    return linked->GetDatabaseDataName(t, data, depth + 1);
}

void LinkDatabases() {
    Database* all[3] = {&UserDatabase, &SystemDatabase, &VariableDatabase};
    for (Database* d : all) {
        d->systemDatabase = &SystemDatabase;
        d->userDatabase = &UserDatabase;
        d->variableDatabase = &VariableDatabase;
    }
    // The loops run from the highest number down, so when names repeat, the lowest number is
    // written last and wins. For example, rows 2 and 5 both named "Potion" map to 2. The number of
    // types comes from typeEntries, while the names come from typeDefs.
    Database* byIndex[3] = {&VariableDatabase, &SystemDatabase, &UserDatabase};
    for (int i = 0; i < 3; ++i) {
        DatabaseNameIndex& index = DatabaseNameIndexes[i];
        const Database& d = *byIndex[i];
        index = DatabaseNameIndex();
        std::size_t types = d.typeEntries.size();
        index.dataNumbers.resize(types);
        index.fieldNumbers.resize(types);
        for (int t = static_cast<int>(types) - 1; t >= 0; --t) {
            index.typeNumbers[d.GetDatabaseTypeName(t)] = t;
            const DatabaseTypeEntry& entry = d.typeEntries[static_cast<std::size_t>(t)];
            for (int r = static_cast<int>(entry.rows.size()) - 1; r >= 0; --r)
                index.dataNumbers[static_cast<std::size_t>(t)][d.GetDatabaseDataName(t, r, 0)] = r;
            for (int f = static_cast<int>(entry.fieldCodes.size()) - 1; f >= 0; --f)
                index.fieldNumbers[static_cast<std::size_t>(t)][d.GetDatabaseFieldName(t, f)] = f;
        }
    }
}

// Keeps the cached row numbers in line after rows are inserted (n > 0) or removed (n < 0) at `at`.
// For example, with at = 3 and n = -2, rows 3 and 4 become -1 and row 7 becomes 5. With n = 2, row
// 3 becomes 5.
void ShiftCachedDataNumbers(int index, int type, int at, int n) {
    if (index < 0 || index > 2 || n == 0) return;
    auto& lists = DatabaseNameIndexes[index].dataNumbers;
    if (type < 0 || type >= static_cast<int>(lists.size())) return;
    for (auto& [name, number] : lists[static_cast<std::size_t>(type)]) {
        if (n > 0) {
            if (number >= at) number += n;
        } else {
            int removed = -n;
            if (number >= at && number < at + removed)
                number = -1;
            else if (number >= at + removed)
                number -= removed;
        }
    }
}

// ---- growth ----

void Database::GrowDatabaseType(int type, int n) {
    if (type < 0 || type >= static_cast<int>(typeEntries.size())) {
        ReportError(true, Message(u"このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい", type),
                    EventLocationText(), "");
        return;
    }
    // n is the new row count, not a number to add. Rows are cut or added to reach exactly n, and a
    // negative n empties the type.
    if (n < 0) n = 0;
    DatabaseTypeEntry& entry = typeEntries[static_cast<std::size_t>(type)];
    DatabaseTypeDef* def = type < static_cast<int>(typeDefs.size()) ? &typeDefs[static_cast<std::size_t>(type)] : nullptr;
    int old = static_cast<int>(entry.rows.size());
    if (old < n) {
        entry.rows.resize(static_cast<std::size_t>(n));
        // The data names grow by the same count as the rows, so any difference between the two
        // lengths is kept.
        if (def) def->dataNames.resize(def->dataNames.size() + static_cast<std::size_t>(n - old));
    } else {
        entry.rows.resize(static_cast<std::size_t>(n));
        if (def) def->dataNames.resize(static_cast<std::size_t>(n));
    }
    // Every row, old or new, is brought to the layout's slot counts. New rows start with a single
    // empty string, so they need this before any cell write.
    std::size_t numbers = static_cast<std::size_t>(entry.NumericCount());
    std::size_t strings = static_cast<std::size_t>(entry.StringCount());
    for (DatabaseRow& row : entry.rows) {
        row.numbers.resize(numbers);
        row.strings.resize(strings);
    }
    // Only the added rows get initial values, through the checked write path. Rows that were
    // already there keep their cells.
    for (int r = old; r < n; ++r)
        for (int f = 0; f < static_cast<int>(entry.fieldCodes.size()); ++f)
            if (IsNumericCode(entry.fieldCodes[static_cast<std::size_t>(f)])) SetDatabaseNumber(type, r, f, InitialValue(type, f));
}

void Database::ResetDatabaseData(int type, int data) {
    if (type >= static_cast<int>(typeEntries.size())) {
        ReportError(true, Message(u"DB初期化:初期化しようとしたタイプ番号%dがありません", type), EventLocationText(), "");
        if (data < 0)
            ReportError(true, Message(u"DB初期化:初期化しようとしたデータ番号 %d はマイナスです", data), EventLocationText(), "");
        return;
    }
    // A row outside the type, or a negative type, is left alone. Only a negative row number is
    // reported.
    if (type < 0 || data < 0 || data >= static_cast<int>(typeEntries[static_cast<std::size_t>(type)].rows.size())) {
        if (data < 0)
            ReportError(true, Message(u"DB初期化:初期化しようとしたデータ番号 %d はマイナスです", data), EventLocationText(), "");
        return;
    }
    DatabaseTypeEntry& entry = typeEntries[static_cast<std::size_t>(type)];
    DatabaseRow& row = entry.rows[static_cast<std::size_t>(data)];
    // The row is cleared first so that string cells end empty, then numeric fields are set back to
    // their initial values.
    for (auto& v : row.numbers) v = 0;
    for (auto& s : row.strings) s.clear();
    for (int f = 0; f < static_cast<int>(entry.fieldCodes.size()); ++f)
        if (IsNumericCode(entry.fieldCodes[static_cast<std::size_t>(f)])) SetDatabaseNumber(type, data, f, InitialValue(type, f));
}

bool Database::InsertVariableDatabaseRows(int type, int at, int count) {
    if (type < 0 || at < 0 || count < 0) return false;
    int rows = GetDatabaseDataCount(type);
    // The row total may not pass 10000 after the insert; a missing type counts as zero rows.
    if ((rows < 0 ? 0 : rows) + static_cast<long long>(count) > 10000) return false;
    // An insert point past the end first grows the type to `at` rows, so the new rows land exactly
    // at `at`. For example, 3 rows with at = 5 and count = 2 give 7 rows.
    if (rows < 0 || at >= rows) {
        GrowDatabaseType(type, at);
        if (type >= static_cast<int>(typeEntries.size())) return false;  // the type does not exist: reported above
    }
    DatabaseTypeEntry& entry = typeEntries[static_cast<std::size_t>(type)];
    if (at > static_cast<int>(entry.rows.size())) at = static_cast<int>(entry.rows.size());
    // Rows after `at` move up by count. The cached data numbers are not shifted here.
    entry.rows.insert(entry.rows.begin() + at, static_cast<std::size_t>(count), DatabaseRow());
    std::size_t numbers = static_cast<std::size_t>(entry.NumericCount());
    std::size_t strings = static_cast<std::size_t>(entry.StringCount());
    for (int r = at; r < at + count; ++r) {
        DatabaseRow& row = entry.rows[static_cast<std::size_t>(r)];
        row.numbers.resize(numbers);
        row.strings.resize(strings);
        for (int f = 0; f < static_cast<int>(entry.fieldCodes.size()); ++f)
            if (IsNumericCode(entry.fieldCodes[static_cast<std::size_t>(f)])) SetDatabaseNumber(type, r, f, InitialValue(type, f));
    }
    return true;
}

bool Database::CopyVariableDatabaseRow(int type, int destination, int source) {
    // Only a row that exists can be copied. The destination may be anywhere up to 9999, and the
    // type grows to destination + 1 rows to reach it.
    if (type < 0 || source < 0 || destination < 0 || destination > 9999) return false;
    int rows = GetDatabaseDataCount(type);
    if (rows < 0 || source >= rows) return false;
    if (destination >= rows) GrowDatabaseType(type, destination + 1);
    auto& list = typeEntries[static_cast<std::size_t>(type)].rows;
    // The whole row is copied, numeric and string slots alike.
    list[static_cast<std::size_t>(destination)] = list[static_cast<std::size_t>(source)];
    return true;
}

void Database::ApplyFieldLayout(int type, const int* kinds, int count, const int* initialValues) {
    // At most 100 fields. kinds must hold count entries, and initialValues, when given, must hold
    // count entries too.
    if (type < 0 || type >= static_cast<int>(typeEntries.size()) || count < 0 || count > 100) return;
    DatabaseTypeEntry& entry = typeEntries[static_cast<std::size_t>(type)];
    int old = static_cast<int>(entry.fieldCodes.size());
    entry.fieldCodes.resize(static_cast<std::size_t>(count));
    if (type < static_cast<int>(typeDefs.size())) {
        DatabaseTypeDef& def = typeDefs[static_cast<std::size_t>(type)];
        def.fieldNames.resize(static_cast<std::size_t>(count));
        def.fieldOptionTexts.resize(static_cast<std::size_t>(count));
        def.fieldOptionValues.resize(static_cast<std::size_t>(count));
        def.fieldTexts.resize(static_cast<std::size_t>(count));
        def.fieldInitialValues.resize(static_cast<std::size_t>(count));
    }
    int numeric = 0, string = 0;
    // Codes are renumbered in field order: kind 1 takes the next numeric slot, and any other kind
    // the next string slot. For example, kinds {1,2,1} give 1000, 2000, 1001.
    for (int f = 0; f < count; ++f) entry.fieldCodes[static_cast<std::size_t>(f)] = kinds[f] == 1 ? 1000 + numeric++ : 2000 + string++;
    // Existing rows only gain cells for the fields added from old to count; shrinking removes no
    // cells from rows. New numeric cells take initialValues[f], or 0 when it is null.
    // fieldInitialValues in the definition is resized but not filled from initialValues.
    for (DatabaseRow& row : entry.rows)
        for (int f = old; f < count; ++f) {
            if (kinds[f] == 1)
                row.numbers.push_back(initialValues ? initialValues[f] : 0);
            else
                row.strings.push_back(std::string());
        }
}

}  // namespace Game
