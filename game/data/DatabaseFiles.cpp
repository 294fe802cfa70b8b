// Database files: the ".dat" type entries and rows, the ".project" definitions, loading all three databases,
// and the save form of the variable database.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/DataStream.h"
#include "game/data/Database.h"
#include "game/data/EscapeCodes.h"
#include "game/data/GameFiles.h"
#include "game/data/SystemMessage.h"
#include "game/shell/ShellGlobals.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace Game {

// Filled by LoadAllDatabases after the variable database loads. For each type it holds the loaded
// row count and, for each field, the thousands part of the field code and the field's initial
// value. LoadVariableDatabaseProject reads it to give types restored from a save the fields the
// game now defines.
VariableDatabaseLayoutRecord VariableDatabaseLayout;

namespace {

// Items from the half of DataStream that holds the database: the data-file half, or the save half while a
// database passes through save data. Every count is bounded by the bytes that remain, so a damaged file or
// save never makes a reader allocate or read beyond its data.
struct DatabaseItems {
    // Chosen once, when the object is built, from DataStream::DatabaseInSave; readers that must
    // use the data file set it false right after. Each half has its own overflow flag (an int for
    // save data, a bool for the data file), so Failed and Fail must follow the same choice as the
    // reads.
    bool Save = DataStream::DatabaseInSave != 0;

    bool Failed() const { return Save ? DataStream::Overflow != 0 : DataStream::DataOverflow; }
    void Fail() {
        if (Save)
            DataStream::Overflow = 1;
        else
            DataStream::DataOverflow = true;
    }
    // Kept as a 64-bit value so that a count multiplied by its width cannot overflow before it is
    // compared with what is left.
    long long Remaining() const {
        return Save ? static_cast<long long>(DataStream::SaveSize) - DataStream::SavePosition
                    : static_cast<long long>(DataStream::Size()) - DataStream::Position;
    }
    std::int32_t Int() {
        if (!Save) return DataStream::ReadInt();
        std::int32_t v = 0;
        DataStream::GetInt(v);
        return v;
    }
    std::uint8_t Byte() {
        if (!Save) return DataStream::ReadByte();
        std::uint8_t v = 0;
        DataStream::GetByte(v);
        return v;
    }
    std::string Text() {
        if (!Save) return DataStream::ReadText();
        std::string v;
        DataStream::GetText(v);
        return v;
    }
    // A count read from the data: refused (and the data marked short) when negative or larger than the
    // remaining bytes could hold at `width` bytes per element (at least one byte each).
    int Count(int width) {
        // Example: with 10 bytes left, a count of 3 at width 4 asks for 12 bytes and is refused
        // before any vector is sized. A negative count is refused the same way. A read that had
        // already overflowed returns -1 without marking the data again.
        std::int32_t n = Int();
        if (Failed()) return -1;
        if (width < 1) width = 1;
        if (n < 0 || static_cast<long long>(n) * width > Remaining()) {
            Fail();
            return -1;
        }
        return n;
    }
};

// The limit on rows for a type whose field codes give no numeric or string cells; see the row
// count in ReadDatabaseTypeEntry.
constexpr int kMaxRowsWithoutCells = 100000;

// The three values accepted as both the leading and the closing byte of a ".dat" image;
// ParseDatabaseDatImage keeps the leading one in DatabaseFormatByte.
bool IsVersionByte(int b) { return b == 0xC0 || b == 0xC1 || b == 0xC2; }

// Used for a database file that must exist. The formatted message goes to the error log with a
// separator line and to a message box, then the process exits with code 1, so no caller ever sees
// a return.
[[noreturn]] void MissingFile(const std::string& path) {
    char text[2048];
    std::snprintf(text, sizeof text,
                  LocalizeTextUtf8(u"データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください"),
                  path.c_str());
    AppendErrorLogLines({text, "", "", "--------------------"});
    ShowSystemMessageBox(text, LocalizeTextUtf8(u"読み込みエラー"), SystemMessageOk);
    Win32::ExitProcess(1);
}

// Reads the definitions of a ".project" file into typeDefs; the file must exist.
void ReadProjectFile(Database& database, const std::string& path) {
    // ParseDatabaseProjectImage reads through DataStream's data-file half, so the file is loaded
    // into that half first and released afterwards, whatever the parse found.
    if (!DataStream::LoadFile(path)) MissingFile(path);
    ParseDatabaseProjectImage(database);
    DataStream::Release();
}

}  // namespace

// Reads n numbers and then s texts, replacing whatever the row held. Both counts come from the
// caller, which derives them from the type's field codes.
bool ReadDatabaseRow(DatabaseRow& row, int n, int s) {
    DatabaseItems items;
    // Counts four bytes for every cell before anything is allocated, so a damaged count fails here
    // instead of growing the vectors. On failure the row keeps its old cells.
    if (static_cast<long long>(n) * 4 + static_cast<long long>(s) * 4 > items.Remaining()) {
        items.Fail();
        return false;
    }
    row.numbers.assign(static_cast<std::size_t>(n), 0);
    row.strings.assign(static_cast<std::size_t>(s), std::string());
    for (int i = 0; i < n; ++i) row.numbers[static_cast<std::size_t>(i)] = items.Int();
    for (int i = 0; i < s; ++i) row.strings[static_cast<std::size_t>(i)] = items.Text();
    // Saves before 125 hold the texts of their rows with the stored marker form.
    if (items.Save && DataStream::SaveDataVersion < 125 && !items.Failed())
        for (std::string& text : row.strings) text = DecodeStoredEscapeMarkers(text);
    return !items.Failed();
}

// The first number decides the form. A negative number is a format tag followed by the field
// count; at -2 or below, a data-name source comes between them. Zero or more is the field count
// itself, and no tag is read. Example: -2, 7, 3 gives source 7 and three field codes; 3 alone
// gives three codes.
bool ReadDatabaseTypeEntry(DatabaseTypeEntry& entry) {
    DatabaseItems items;
    std::int32_t first = items.Int();
    if (items.Failed()) return false;
    int fieldCount;
    if (first < 0) {
        if (first <= -2) entry.dataNameSource = items.Int();
        entry.formatTag = first;
        fieldCount = items.Count(4);
    } else {
        fieldCount = first;
        if (static_cast<long long>(fieldCount) * 4 > items.Remaining()) items.Fail();
    }
    if (items.Failed()) return false;
    entry.fieldCodes.assign(static_cast<std::size_t>(fieldCount), 0);
    for (int i = 0; i < fieldCount; ++i) entry.fieldCodes[static_cast<std::size_t>(i)] = items.Int();
    // The cell counts come from the codes just read, so every row of the type has this width. The
    // row count is bounded at (n + s) * 4 bytes per row.
    int n = entry.NumericCount(), s = entry.StringCount();
    int rows;
    if (n + s > 0) {
        rows = items.Count((n + s) * 4);
    } else {
        // Rows without cells take no bytes, so the data cannot bound their count; a fixed limit far above what
        // a game uses keeps a damaged count from allocating without end.
        rows = items.Int();
        if (!items.Failed() && (rows < 0 || rows > kMaxRowsWithoutCells)) items.Fail();
    }
    if (items.Failed() || rows < 0) return false;
    // The first row that fails ends the entry with false. Rows after it stay default-constructed.
    entry.rows.assign(static_cast<std::size_t>(rows), DatabaseRow());
    for (int r = 0; r < rows; ++r)
        if (!ReadDatabaseRow(entry.rows[static_cast<std::size_t>(r)], n, s)) return false;
    return true;
}

// Always reads from the data-file half, whatever DatabaseInSave says. With format byte 0xC0 a
// definition ends after the auxiliary text. Later formats add the field flags, the field texts,
// the option text and value lists, and the initial values.
bool ReadDatabaseTypeDef(DatabaseTypeDef& def) {
    DatabaseItems items;
    items.Save = false;
    def.typeName = items.Text();
    int fields = items.Count(4);
    if (fields < 0) return false;
    def.fieldNames.assign(static_cast<std::size_t>(fields), std::string());
    for (int i = 0; i < fields; ++i) def.fieldNames[static_cast<std::size_t>(i)] = items.Text();
    int names = items.Count(4);
    if (names < 0) return false;
    def.dataNames.assign(static_cast<std::size_t>(names), std::string());
    for (int i = 0; i < names; ++i) def.dataNames[static_cast<std::size_t>(i)] = items.Text();
    def.auxText = items.Text();
    // DatabaseFormatByte is set by ParseDatabaseDatImage, so the ".dat" file must be parsed before
    // the ".project" file whose form it decides.
    if (items.Failed() || DatabaseFormatByte == 0xC0) return !items.Failed();

    // These lists are sized to the field count before they are read. Entries the file leaves out
    // stay empty or zero. Every index below stays in range because each list count is checked
    // against fields.
    def.fieldTexts.resize(static_cast<std::size_t>(fields));
    def.fieldOptionTexts.resize(static_cast<std::size_t>(fields));
    def.fieldOptionValues.resize(static_cast<std::size_t>(fields));
    def.fieldInitialValues.resize(static_cast<std::size_t>(fields));

    // Lists longer than the model holds (more than 100 flags, more entries than fields) mark the file damaged.
    int flags = items.Count(1);
    if (flags < 0 || flags > 100) {
        items.Fail();
        return false;
    }
    for (int i = 0; i < flags; ++i) def.fieldFlags[static_cast<std::size_t>(i)] = items.Byte();
    int texts = items.Count(4);
    if (texts < 0 || texts > fields) {
        items.Fail();
        return false;
    }
    for (int i = 0; i < texts; ++i) def.fieldTexts[static_cast<std::size_t>(i)] = items.Text();
    int optionTexts = items.Count(4);
    if (optionTexts < 0 || optionTexts > fields) {
        items.Fail();
        return false;
    }
    for (int i = 0; i < optionTexts; ++i) {
        // Each option list is bounded only by the bytes that remain, not by the field count.
        int c = items.Count(4);
        if (c < 0) return false;
        auto& list = def.fieldOptionTexts[static_cast<std::size_t>(i)];
        list.assign(static_cast<std::size_t>(c), std::string());
        for (int k = 0; k < c; ++k) list[static_cast<std::size_t>(k)] = items.Text();
    }
    int optionValues = items.Count(4);
    if (optionValues < 0 || optionValues > fields) {
        items.Fail();
        return false;
    }
    for (int i = 0; i < optionValues; ++i) {
        int c = items.Count(4);
        if (c < 0) return false;
        auto& list = def.fieldOptionValues[static_cast<std::size_t>(i)];
        list.assign(static_cast<std::size_t>(c), 0);
        for (int k = 0; k < c; ++k) list[static_cast<std::size_t>(k)] = items.Int();
    }
    int initial = items.Count(4);
    if (initial < 0 || initial > fields) {
        items.Fail();
        return false;
    }
    for (int i = 0; i < initial; ++i) def.fieldInitialValues[static_cast<std::size_t>(i)] = items.Int();
    return !items.Failed();
}

int ParseDatabaseDatImage(Database& database) {
    // Returns 1 when the image is parsed. Returns 0 when the first byte is not a version byte;
    // nothing more is read, and DatabaseFormatByte stays 0xC0. Returns -1 when the frame cannot be
    // opened or the data are damaged. DatabaseInSave is cleared so that every reader below uses
    // the data-file half.
    if (!OpenDataFileFrame(DatabaseFrame)) return -1;
    DataStream::DatabaseInSave = 0;
    DatabaseFormatByte = 0xC0;
    int version = DataStream::ReadByte();
    if (DataStream::DataOverflow || !IsVersionByte(version)) return 0;
    DatabaseFormatByte = static_cast<std::uint8_t>(version);
    DatabaseItems items;
    items.Save = false;
    int types = items.Count(4);
    if (types < 0) return -1;
    // All type entries are replaced. When one fails, the entries after it stay
    // default-constructed.
    database.typeEntries.assign(static_cast<std::size_t>(types), DatabaseTypeEntry());
    for (int t = 0; t < types; ++t)
        if (!ReadDatabaseTypeEntry(database.typeEntries[static_cast<std::size_t>(t)])) return -1;
    // The image must end with a second version byte; one that is missing or different marks the
    // image damaged.
    int closing = DataStream::ReadByte();
    if (DataStream::DataOverflow || !IsVersionByte(closing)) return -1;
    return 1;
}

// A count of zero or less, including a refused one, leaves typeDefs as they were. The loop stops
// at the first overflow; a definition that fails in another way is kept as far as it was read.
void ParseDatabaseProjectImage(Database& database) {
    DatabaseItems items;
    items.Save = false;
    int count = items.Count(4);
    if (count > 0) {
        database.typeDefs.assign(static_cast<std::size_t>(count), DatabaseTypeDef());
        for (int i = 0; i < count && !DataStream::DataOverflow; ++i) ReadDatabaseTypeDef(database.typeDefs[static_cast<std::size_t>(i)]);
    }
}

// Loads "<base>.dat" and then "<base>.project" from the game folder. A missing file ends the
// process. An unrecognised first byte returns 0 silently, and the project file is not read. A
// damaged image is logged and shown, and also returns 0. Only a full load returns 1.
int LoadDatabaseFiles(Database& database, const std::string& base) {
    std::string datPath = GameFolder + base + ".dat";
    if (!DataStream::LoadFile(datPath)) MissingFile(datPath);
    int result = ParseDatabaseDatImage(database);
    if (result == 0) {
        DataStream::Release();
        return 0;
    }
    if (result < 0) {
        // Named by the file that was read, and kept in the error log as the other start-up errors are.
        char text[1024];
        std::snprintf(text, sizeof text, LocalizeTextUtf8(u"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"),
                      datPath.c_str());
        AppendErrorLogLines({text, "", "", "--------------------"});
        ShowSystemMessageBox(text, "MsgBox", SystemMessageOk);
        DataStream::Release();
        return 0;
    }
    // Runs while the image is still loaded, before Release.
    CheckDataFileFrame(DatabaseFrame, datPath);
    DataStream::Release();

    ReadProjectFile(database, GameFolder + base + ".project");
    return 1;
}

// The system database gets kind 2, the user database 0 and the variable database 1. The results of
// LoadDatabaseFiles are not checked, so a database whose load returned 0 stays empty.
void LoadAllDatabases(bool skipVariableDatabase) {
    SystemDatabase = Database();
    SystemDatabase.kind = 2;
    UserDatabase = Database();
    UserDatabase.kind = 0;
    LoadDatabaseFiles(SystemDatabase, "BasicData/SysDataBase");
    LoadDatabaseFiles(UserDatabase, "BasicData/DataBase");
    for (int type = 1; type <= 3; ++type) {
        int rows = SystemDatabase.GetDatabaseDataCount(type);
        // Types 1 to 3 of the system database get room beyond what was loaded. Example: 5 rows
        // become 15, and a negative count gives 9.
        SystemDatabase.GrowDatabaseType(type, rows < 0 ? 9 : rows + 10);
    }
    if (skipVariableDatabase) return;
    VariableDatabase = Database();
    VariableDatabase.kind = 1;
    LoadDatabaseFiles(VariableDatabase, "BasicData/CDataBase");

    // Rebuilt from the loaded entries, with one row count, kind list and initial-value list per
    // type. Example: field code 2005 gives kind 2. A field that the definitions give no initial
    // value gets 0.
    VariableDatabaseLayout = VariableDatabaseLayoutRecord();
    std::size_t types = VariableDatabase.typeEntries.size();
    VariableDatabaseLayout.fieldKindLists.resize(types);
    VariableDatabaseLayout.initialValueLists.resize(types);
    for (std::size_t t = 0; t < types; ++t) {
        const DatabaseTypeEntry& entry = VariableDatabase.typeEntries[t];
        VariableDatabaseLayout.loadedRowCounts.push_back(static_cast<int>(entry.rows.size()));
        for (std::size_t f = 0; f < entry.fieldCodes.size(); ++f) {
            VariableDatabaseLayout.fieldKindLists[t].push_back(entry.fieldCodes[f] / 1000);
            int initial = 0;
            if (t < VariableDatabase.typeDefs.size() && f < VariableDatabase.typeDefs[t].fieldInitialValues.size())
                initial = VariableDatabase.typeDefs[t].fieldInitialValues[f];
            VariableDatabaseLayout.initialValueLists[t].push_back(initial);
        }
    }
}

// ---- save form ----

void WriteDatabaseRow(const DatabaseRow& row, int n, int s) {
    // Writes exactly n numbers and s texts, whatever the row holds. Numbers beyond n are dropped,
    // missing numbers are written as 0 and missing texts as empty, so the data read back match the
    // width the field codes give.
    const int stored = std::min(n, static_cast<int>(row.numbers.size()));
    if constexpr (std::endian::native == std::endian::little) {
        // The raw copy is taken only on little-endian targets, outside the measuring pass, with a
        // save buffer present, and for rows that have numbers and no texts. LastWidth is set to 4
        // because the last item written is a number.
        if (!DataStream::Counting && DataStream::SaveBuffer != nullptr && s == 0 && n > 0) {
            // Numbers only, the common case: straight into the buffer the measuring pass sized.
            std::uint8_t* out = DataStream::SaveBuffer + DataStream::SavePosition;
            if (stored > 0) std::memcpy(out, row.numbers.data(), 4 * static_cast<std::size_t>(stored));
            if (n > stored) std::memset(out + 4 * stored, 0, 4 * static_cast<std::size_t>(n - stored));
            DataStream::SavePosition += 4 * n;
            DataStream::LastWidth = 4;
            return;
        }
    }
    if (stored > 0) DataStream::PutInts(row.numbers.data(), static_cast<std::size_t>(stored));
    for (int i = stored; i < n; ++i) DataStream::PutInt(0);
    for (int i = 0; i < s; ++i) DataStream::PutText(i < static_cast<int>(row.strings.size()) ? row.strings[static_cast<std::size_t>(i)] : std::string());
}

// Writes the entry in the form tagged -2, so ReadDatabaseTypeEntry reads it back through its
// negative branch. The order is source, field count, codes, row count, then every row.
void WriteDatabaseToSave(const DatabaseTypeEntry& entry) {
    DataStream::PutInt(-2);
    DataStream::PutInt(entry.dataNameSource);
    DataStream::PutInt(static_cast<std::int32_t>(entry.fieldCodes.size()));
    for (int code : entry.fieldCodes) DataStream::PutInt(code);
    DataStream::PutInt(static_cast<std::int32_t>(entry.rows.size()));
    int n = entry.NumericCount(), s = entry.StringCount();
    // Each row counts 4 bytes per number and, for each text, 4 plus its length plus one. Example:
    // n = 3 with a single text "ab" measures 12 + 7 = 19 bytes. LastWidth ends as the width of the
    // last text, or 4 when the type has none.
    if (DataStream::Counting) {
        // The measuring pass: the rows' size without storing them (as WriteDatabaseRow's items would count).
        long long size = 0;
        int lastWidth = 4;
        for (const DatabaseRow& row : entry.rows) {
            size += 4LL * std::max(n, 0);
            for (int i = 0; i < s; ++i) {
                lastWidth = i < static_cast<int>(row.strings.size())
                                ? static_cast<int>(row.strings[static_cast<std::size_t>(i)].size() + 1)
                                : 1;
                size += 4 + lastWidth;
            }
        }
        DataStream::SavePosition += static_cast<int>(size);
        DataStream::LastWidth = lastWidth;
        return;
    }
    for (const DatabaseRow& row : entry.rows) WriteDatabaseRow(row, n, s);
}

// Reads the variable database's entries from save data, then its definitions from the game's
// project file. The leading byte is read and not used. DatabaseInSave is set only while the
// entries are read and is cleared on every path before ReadProjectFile, which reads through the
// data-file half. Entries that fail are not reported.
bool LoadVariableDatabaseProject(Database& target) {
    DataStream::DatabaseInSave = 1;
    std::uint8_t lead;
    if (!DataStream::GetByte(lead)) {
        DataStream::DatabaseInSave = 0;
        return false;
    }
    DatabaseItems items;
    int types = items.Count(4);
    if (types < 0) {
        DataStream::DatabaseInSave = 0;
        return false;
    }
    target.typeEntries.assign(static_cast<std::size_t>(types), DatabaseTypeEntry());
    for (int t = 0; t < types; ++t) ReadDatabaseTypeEntry(target.typeEntries[static_cast<std::size_t>(t)]);
    DataStream::DatabaseInSave = 0;

    ReadProjectFile(target, GameFolder + "BasicData/CDataBase.project");
    // A save with no types keeps the definitions as they are, with no added entries or layout.
    if (types == 0) return true;

    int definitions = static_cast<int>(target.typeDefs.size());
    int layoutTypes = static_cast<int>(VariableDatabaseLayout.fieldKindLists.size());
    // Each type the game defines beyond those in the save is appended with one row; the types from
    // the save keep their rows.
    for (int t = types; t < definitions; ++t) {
        target.typeEntries.push_back(DatabaseTypeEntry());
        // A type that the save does not know starts without fields when the game's layout has it, so that the
        // layout below gives its row every field at its initial value (the default string field would
        // otherwise stand where the layout's first field goes and leave the cells out of step with the codes).
        if (t < layoutTypes) target.typeEntries.back().fieldCodes.clear();
        target.GrowDatabaseType(t, 1);
    }
    // The layout is applied only where the game's layout has more fields than the entry. An entry
    // with as many fields or more is left as the save had it.
    for (int t = 0; t < definitions && t < layoutTypes; ++t) {
        const auto& kinds = VariableDatabaseLayout.fieldKindLists[static_cast<std::size_t>(t)];
        const auto& initial = VariableDatabaseLayout.initialValueLists[static_cast<std::size_t>(t)];
        if (kinds.size() > target.typeEntries[static_cast<std::size_t>(t)].fieldCodes.size())
            target.ApplyFieldLayout(t, kinds.data(), static_cast<int>(kinds.size()), initial.data());
    }
    return true;
}

}  // namespace Game
