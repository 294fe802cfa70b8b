// The database CSV command (251) and the row insert, remove and copy command (252).
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/Database.h"
#include "game/data/DatabaseCsv.h"
#include "game/data/EscapeCodes.h"
#include "game/data/GameFiles.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/interpreter/TextFileCommands.h"
#include "game/screen/EscapeExpand.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

namespace {

// The row cap, equal to the 0 to 9999 row range of a cell address.
constexpr int MaxRows = 10000;

// Index 1 is the system database and index 2 the user database. Every other index falls back to
// the variable database, though ReadOperands has already limited the index.
Database& DatabaseByIndex(int d) {
    if (d == 1) return SystemDatabase;
    if (d == 2) return UserDatabase;
    return VariableDatabase;
}

// mode comes from bits 12 to 15 of the flags. count is argument 5 after resolution, and the copy
// mode reads it as the source row.
struct TableOperands {
    int database = 0, mode = 0, type = 0, data = 0, count = 0;
};

// The common start of both commands; false after a report (the command ends).
bool ReadOperands(EventInterpreter& in, bool csv, TableOperands& o) {
    const EventCommand& command = *in.currentCommand;
    int flags = IntArg(command, 4);
    o.type = ResolveReadVariableCode(in, IntArg(command, 1));
    o.data = ResolveReadVariableCode(in, IntArg(command, 2));
    o.database = (flags >> 8) & 0xF;
    o.mode = (flags >> 12) & 0xF;
    // The CSV command accepts databases 0 to 2. Insert, remove and copy accept only the variable
    // database, 0.
    if (csv ? o.database > 2 : o.database != 0) {
        ReportError(true,
                    LocalizeTextUtf8(csv ? u"DB操作：CSV読み書き　データベース指定がおかしいです"
                                         : u"DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"),
                    EventLocationText(), "");
        return false;
    }
    // The 0x30000 mask passed below leaves out the field-name bit, so this value is never used.
    int field = 0;  // these commands take no field name
    if ((flags & 0x30000) != 0 && command.stringArgs.size() >= 4 &&
        !ResolveDatabaseNames(command.stringArgs, flags & 0x30000, o.database, o.type, o.data, field))
        return false;
    // A negative type and a negative row are both reported before the command ends.
    if (o.type < 0) ReportError(true, LocalizeTextUtf8(u"DB操作：タイプ番号がマイナスです！"), EventLocationText(), "");
    if (o.data < 0) {
        char line[256];
        std::snprintf(line, sizeof line, LocalizeTextUtf8(u"DB操作：データ番号がマイナスです！ => データ %d"), o.data);
        ReportError(true, line, EventLocationText(), "");
    }
    if (o.type < 0 || o.data < 0) return false;
    o.count = ResolveReadVariableCode(in, IntArg(command, 5));
    return true;
}

void RemoveRows(Database& db, int type, int data, int count) {
    auto& rows = db.typeEntries[static_cast<std::size_t>(type)].rows;
    // Callers make sure that data is below the row count and that count is at most rows minus
    // data. For example, data 3 with count 2 removes rows 3 and 4.
    rows.erase(rows.begin() + data, rows.begin() + data + count);
}

}  // namespace

bool DatabaseCsvCommand(EventInterpreter& in) {
    TableOperands o;
    if (!ReadOperands(in, true, o)) return true;
    // A zero or negative count does nothing in either mode.
    if (o.count <= 0) return true;
    const EventCommand& command = *in.currentCommand;
    std::string path = RestoreEscapeMarkers(ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, false, false,
                                                              std::nullopt, std::nullopt, false,
                                                              command.stringArgs.empty() ? "" : command.stringArgs[0]));
    // A path that fails the game-folder check ends the command.
    if (!CheckGameFolderPath(path)) return true;
    Database& db = DatabaseByIndex(o.database);
    int rows = db.GetDatabaseDataCount(o.type);
    if (o.mode == 0) {
        // When the load could reach past the last row, a first call with false gives n, and the
        // type grows to data + n if that stays within 10000. For example, rows 5, data 3, count 4,
        // and n 4 grow the type to 7.
        if (o.data + o.count >= rows) {
            int n = LoadDatabaseCsv(db, path, o.type, o.data, o.count, false);
            if (o.data + n >= rows && o.data + n <= MaxRows) db.GrowDatabaseType(o.type, o.data + n);
        }
        LoadDatabaseCsv(db, path, o.type, o.data, o.count, true);
    } else if (o.mode == 1) {
        // The write is clipped to the rows that exist. For example, rows 10, data 8, and count 5
        // write 2 rows.
        int count = std::min(o.count, rows - o.data);
        if (count <= 0) return true;
        MakeFoldersBelowGameFolder(path);
        // A file that cannot be written is told as the text write tells it.
        if (!WriteDatabaseCsv(db, ExeFolder + path, o.type, o.data, count))
            ReportTextWriteFailure(path);
    }
    return true;
}

bool DatabaseInsertCommand(EventInterpreter& in) {
    TableOperands o;
    if (!ReadOperands(in, false, o)) return true;
    Database& db = VariableDatabase;
    int rows = db.GetDatabaseDataCount(o.type);
    if (o.mode == 0) {
        if (o.count <= 0) return true;
        // The insert is capped so the type never passes 10000 rows. For example, rows 9995 and
        // count 10 insert 5, and a full type inserts nothing.
        if (o.count >= MaxRows - rows) o.count = MaxRows - rows;
        if (o.count > 0 && db.InsertVariableDatabaseRows(o.type, o.data, o.count))
            ShiftCachedDataNumbers(0, o.type, o.data, o.count);
    } else if (o.mode == 1) {
        if (o.count <= 0) return true;
        int count = std::min(o.count, rows - o.data);
        // A missing type (a negative row count) or a start past the end removes nothing.
        if (count <= 0 || rows < 0 || o.data >= rows) return true;
        RemoveRows(db, o.type, o.data, count);
        ShiftCachedDataNumbers(0, o.type, o.data, -count);
        // Prepared operands are dropped after a removal.
        InvalidatePreparedOperands();
    } else if (o.mode == 2) {
        // A negative source row is read as row 0.
        int source = o.count < 0 ? 0 : o.count;
        if (!db.CopyVariableDatabaseRow(o.type, o.data, source))
            ReportError(true, "[DB Copy Error] no such source row, or the destination is outside 0 .. 9999",
                        EventLocationText(), "");
    }
    return true;
}

}  // namespace Game
