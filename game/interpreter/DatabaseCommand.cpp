// The database command (250): writes and resets, reads of cells, names, numbers and counts, by number or by name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/Database.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/screen/EscapeExpand.h"
#include "game/shell/ErrorReport.h"
#include "game/state/VariableStore.h"

namespace Game {

namespace {

// The three bounds of a cell address: a type is 0 to 99, a row 0 to 9999, and a field 0 to 99.
// Each field takes one unit and each row takes 100 units, so 10000 rows fill exactly the
// 1000000-wide stride of one type in DatabaseCellId.
constexpr int TypesPerBase = 100;
constexpr int RowsPerType = 10000;
constexpr int FieldsPerRow = 100;

template <class... Args>
std::string Message(const char16_t* key, Args... args) {
    // The localized template is a printf format, and the result is cut to 255 characters.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, LocalizeTextUtf8(key), args...);
    return buffer;
}

// Keeps the low 32 bits as a signed value, so 2147483647 + 1 comes back as -2147483648.
std::int32_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// The integer operators; false for 8 to 15, which write nothing.
bool ApplyOperator(int op, std::int32_t c, std::int32_t v, std::int32_t& out) {
    // Widening first keeps sums, differences and products exact before Wrap folds them back to 32
    // bits.
    std::int64_t x = c, y = v;
    switch (op) {
        case 0: out = v; return true;
        case 1: out = Wrap(x + y); return true;
        case 2: out = Wrap(x - y); return true;
        case 3: out = Wrap(x * y); return true;
        // A zero divisor leaves the current value as it is. -2147483648 / -1 is computed in 64
        // bits as 2147483648 and wraps back to -2147483648.
        case 4: out = v == 0 ? c : Wrap(x / y); return true;
        // A zero divisor gives 0.
        case 5: out = v == 0 ? 0 : Wrap(x % y); return true;
        // Operators 6 and 7 keep the larger and the smaller of the two values.
        case 6: out = c > v ? c : v; return true;
        case 7: out = c < v ? c : v; return true;
        default: return false;
    }
}

// d comes from bits 8 to 11 of the flags. Any value above 2 yields null, and callers end the
// command on null.
Database* ChosenDatabase(int d) {
    switch (d) {
        case 0: return &VariableDatabase;
        case 1: return &SystemDatabase;
        case 2: return &UserDatabase;
        default: return nullptr;
    }
}

// Every d above 1 maps to the user base, but callers check ChosenDatabase first.
int BaseOf(int d) {
    switch (d) {
        case 0: return VariableDatabaseBase;
        case 1: return SystemDatabaseBase;
        default: return UserDatabaseBase;
    }
}

std::string Expand(const EventInterpreter& in, const std::string& text) {
    // The text is expanded in the context of the running event, with its map event, common event
    // and map ids.
    return ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, false, false, std::nullopt, std::nullopt,
                             false, text);
}

// Every "\d[n]" becomes the decimal text of field + n; a "\d[" without a closing bracket loses its "\d".
std::string ExpandFieldTemplate(std::string name, int field) {
    // For example, "Item\d[2]" with field 5 becomes "Item7", and "A\d[3" becomes "A[3". The loop
    // ends because the digits put in can never form a new "\d[".
    for (;;) {
        std::size_t at = name.find("\\d[");
        if (at == std::string::npos) return name;
        std::size_t close = name.find(']', at + 3);
        if (close == std::string::npos) {
            name.erase(at, 2);
            continue;
        }
        // atoi gives 0 for text that is not a number, so "\d[x]" becomes the field number itself.
        int n = std::atoi(name.substr(at + 3, close - at - 3).c_str());
        name.replace(at, close - at + 1, std::to_string(Wrap(static_cast<std::int64_t>(field) + n)));
    }
}

// The type, row and field numbers after variable codes and names have been resolved.
struct Operands {
    int type = 0, data = 0, field = 0;
};

// The name steps; false after a report (the command ends).
bool ApplyNames(const EventCommand& command, int d, Operands& o) {
    // Flag bits 0x10000, 0x20000 and 0x40000 ask for the type, row and field to be found by name
    // in texts 1 to 3. Without those flags, or without four texts, the numbers are kept as they
    // are.
    const int flags = IntArg(command, 4);
    if ((flags & 0x70000) == 0 || command.stringArgs.size() < 4 || d > 2) return true;
    return ResolveDatabaseNames(command.stringArgs, flags, d, o.type, o.data, o.field);
}

// The sign checks of a cell; false when the command ends.
bool CheckCell(const Operands& o, bool write) {
    // Negative type and negative row are both reported before the result is returned, so one
    // command can raise two reports. A negative field reports and returns at once.
    bool bad = false;
    const std::string location = EventLocationText();
    if (o.type < 0) {
        if (write)
            ReportError(true, LocalizeTextUtf8(u"DB操作：タイプ番号がマイナスです！"), std::to_string(o.type), location);
        else
            ReportError(true, LocalizeTextUtf8(u"DB操作：タイプ番号がマイナスです！"), location, "");
        bad = true;
    }
    if (o.data < 0) {
        ReportError(true, Message(u"DB操作：データ番号がマイナスです！ => データ %d", o.data), location, "");
        bad = true;
    }
    if (o.field < 0) {
        if (write)
            ReportError(true, LocalizeTextUtf8(u"DB操作：内容番号がマイナスです！"), std::to_string(o.field), location);
        else
            ReportError(true, LocalizeTextUtf8(u"DB操作：内容番号がマイナスです！"), location, "");
        return false;
    }
    return !bad;
}

void ResetVariableType(int type) {
    // The row counts the variable database had when it was loaded.
    const auto& counts = VariableDatabaseLayout.loadedRowCounts;
    // A type without a loaded count (negative, or beyond the loaded types) is left as it is.
    if (type < 0 || type >= static_cast<int>(counts.size())) return;
    // The type is first brought back to its loaded row count, and then each row is reset.
    VariableDatabase.GrowDatabaseType(type, counts[static_cast<std::size_t>(type)]);
    // This guards against a type that still has no entry after growing.
    if (type >= static_cast<int>(VariableDatabase.typeEntries.size())) return;
    int rows = VariableDatabase.GetDatabaseDataCount(type);
    for (int d = 0; d < rows; ++d) VariableDatabase.ResetDatabaseData(type, d);
}

void WriteDirection(EventInterpreter& in, const EventCommand& command, int d, const Operands& o) {
    int flags = IntArg(command, 4);
    // Bits 0 to 3 give the source form: 0 is a variable code, 1 is a code read through a variable,
    // and 2 is literal text. Bits 4 to 7 give the operator.
    int form = flags & 15, op = (flags >> 4) & 15;
    // A raw -2 in the row or field argument asks for a reset. Data -2 resets a whole type, and
    // field -2 resets one row. Resets always act on the variable database, whatever d is, and in
    // every other case nothing is written.
    if (IntArg(command, 2) == -2 || IntArg(command, 3) == -2) {
        if (o.data == -2)
            ResetVariableType(o.type);
        else if (o.field == -2)
            VariableDatabase.ResetDatabaseData(o.type, o.data);
        return;
    }
    if (!CheckCell(o, true) || ChosenDatabase(d) == nullptr) return;
    int target = 0;
    // An out-of-range cell has already been reported inside DatabaseCellId.
    if (!DatabaseCellId(BaseOf(d), o.type, o.data, o.field, target)) return;
    const std::string location = EventLocationText();
    // Whether the cell is an integer slot or a text slot decides which path follows and which
    // reports may fire.
    bool integerTarget = IsIntegerVariableId(target);
    int source = IntArg(command, 5);
    if (form == 0 || form == 1) {
        // Form 1 reads the variable that argument 5 names and uses its value as the source code.
        if (form == 1) source = ResolveReadVariableCode(in, source);
        bool integerSource = IsIntegerVariableId(source);
        if (integerTarget) {
            if (!integerSource) {
                if (form == 0)
                    ReportError(true, LocalizeTextUtf8(u"DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"),
                                location, "");
                else
                    ReportError(true, LocalizeTextUtf8(u"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                                Message(u"代入先 %d", target), location);
                return;
            }
            // The current value is read so that operators other than 0 can combine it with the
            // source.
            std::int32_t c = ResolveReadVariableCode(in, target);
            std::int32_t v = ResolveReadVariableCode(in, source);
            std::int32_t out = 0;
            // Operators 8 to 15 leave the cell unchanged.
            if (ApplyOperator(op, c, v, out)) StoreVariableWatched(in, target, out);
            return;
        }
        if (integerSource) {
            if (form == 0)
                ReportError(true, LocalizeTextUtf8(u"DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"),
                            location, std::to_string(target));
            else
                ReportError(true, LocalizeTextUtf8(u"DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"),
                            location, "");
            return;
        }
        std::string v = ResolveReadStringCode(in, source);
        // Text cells take only operator 0 (store) and operator 1 (append). Any other operator
        // writes nothing.
        if (op == 0)
            StoreStringWatched(in, target, v);
        else if (op == 1)
            StoreStringWatched(in, target, ResolveReadStringCode(in, target) + v);
        return;
    }
    // Forms 3 to 15 write nothing.
    if (form == 2) {
        if (integerTarget) {
            ReportError(true, LocalizeTextUtf8(u"DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"),
                        location, "");
            return;
        }
        // A command without texts has nothing to write.
        if (command.stringArgs.empty()) return;
        std::string v = Expand(in, command.stringArgs[0]);
        if (op == 0)
            StoreStringWatched(in, target, v);
        else if (op == 1)
            StoreStringWatched(in, target, ResolveReadStringCode(in, target) + v);
    }
}

// A name into text slot T (operator 0 stores, 1 appends), or a number found by name into integer slot T.
void ReadNameOrNumber(EventInterpreter& in, int op, int t, bool byName, int number, const std::string& name,
                      const char16_t* intoIntegerReport) {
    // When the operand was chosen by name, the read yields its number, and only an integer slot
    // can take that number.
    if (byName) {
        if (!IsIntegerVariableId(t)) {
            ReportError(true, LocalizeTextUtf8(u"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                        EventLocationText(), "");
            return;
        }
        std::int32_t out = 0;
        if (ApplyOperator(op, ResolveReadVariableCode(in, t), number, out)) StoreVariableWatched(in, t, out);
        return;
    }
    // Otherwise the name text is read, and only a text slot can take it.
    if (IsIntegerVariableId(t)) {
        ReportError(true, Message(intoIntegerReport, t), EventLocationText(), "");
        return;
    }
    std::string text = Expand(in, name);
    if (op == 0)
        StoreStringWatched(in, t, text);
    else if (op == 1)
        StoreStringWatched(in, t, ResolveReadStringCode(in, t) + text);
}

void ReadDirection(EventInterpreter& in, const EventCommand& command, int d, const Operands& o) {
    int flags = IntArg(command, 4);
    int form = flags & 15, op = (flags >> 4) & 15;
    // Form 1 reads the target slot through the variable that argument 5 names.
    int t = form == 1 ? ResolveReadVariableCode(in, IntArg(command, 5)) : IntArg(command, 5);
    Database* db = ChosenDatabase(d);
    if (db == nullptr) return;
    // This mirrors ApplyNames, where name lookup needs all four texts.
    bool names = command.stringArgs.size() >= 4;
    int a2 = IntArg(command, 2), a3 = IntArg(command, 3);
    // A raw -3 in both the row and field arguments reads the type name. A -3 in the field argument
    // alone reads the row's name. A -3 in the row argument alone reads the field name, with its
    // "\d[n]" templates expanded.
    if (a2 == -3 && a3 == -3) {
        ReadNameOrNumber(in, op, t, names && (flags & 0x10000), o.type, db->GetDatabaseTypeName(o.type),
                         u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)");
        return;
    }
    if (a3 == -3) {
        ReadNameOrNumber(in, op, t, names && (flags & 0x20000), o.data, db->GetDatabaseDataName(o.type, o.data, 0),
                         u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)");
        return;
    }
    if (a2 == -3) {
        ReadNameOrNumber(in, op, t, names && (flags & 0x40000), o.field,
                         ExpandFieldTemplate(db->GetDatabaseFieldName(o.type, o.field), o.field),
                         u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)");
        return;
    }
    // A -1 in the field argument counts fields. Otherwise a -1 in the row argument counts rows.
    // When both are -1, fields are counted.
    if (a2 == -1 || a3 == -1) {
        int count = 0;
        if (a3 == -1) {
            count = db->GetDatabaseFieldCount(o.type);
        } else {
            count = db->GetDatabaseDataCount(o.type);
            // Types 1 to 3 of the system database carry ten spare rows.
            if (d == 1 && o.type >= 1 && o.type <= 3 && count >= 0) count -= 10;
        }
        // A count of -1 is taken as a missing type, and the message names the database and the
        // type.
        if (count == -1) {
            const char16_t* which = d == 0 ? u"可変DB タイプ%d" : d == 1 ? u"ｼｽﾃﾑDB タイプ%d" : u"ユーザDB タイプ%d";
            ReportError(true, LocalizeTextUtf8(u"DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
                        Message(which, o.type), EventLocationText());
            return;
        }
        std::int32_t out = 0;
        if (ApplyOperator(op, ResolveReadVariableCode(in, t), count, out)) StoreVariableWatched(in, t, out);
        return;
    }
    // Plain cell reads need non-negative numbers. Name and count reads skip this check.
    if (!CheckCell(o, false)) return;
    int cell = 0;
    if (!DatabaseCellId(BaseOf(d), o.type, o.data, o.field, cell)) return;
    // An integer cell goes into an integer slot through the chosen operator.
    if (IsIntegerVariableId(cell)) {
        if (!IsIntegerVariableId(t)) {
            char buffer[256];
            std::snprintf(buffer, sizeof buffer, LocalizeTextUtf8(u"代入先 %d 代入元 %d"), t, cell);
            ReportError(true, LocalizeTextUtf8(u"DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"), buffer,
                        EventLocationText());
            return;
        }
        std::int32_t out = 0;
        if (ApplyOperator(op, ResolveReadVariableCode(in, t), ResolveReadVariableCode(in, cell), out))
            StoreVariableWatched(in, t, out);
        return;
    }
    if (IsIntegerVariableId(t)) {
        ReportError(true, Message(u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)", cell, t),
                    EventLocationText(), "");
        return;
    }
    // Text read from a cell has its escapes expanded when it is read, before it is stored or
    // appended.
    std::string text = Expand(in, ResolveReadStringCode(in, cell));
    if (op == 0)
        StoreStringWatched(in, t, text);
    else if (op == 1)
        StoreStringWatched(in, t, ResolveReadStringCode(in, t) + text);
}

}  // namespace

bool DatabaseCellId(int base, int type, int data, int field, int& id) {
    // For example, type 3, row 12, field 5 gives base + 3000000 + 1200 + 5.
    if (type >= 0 && type < TypesPerBase && data >= 0 && data < RowsPerType && field >= 0 && field < FieldsPerRow) {
        id = base + type * 1000000 + data * 100 + field;
        return true;
    }
    // The report picks its database by base. Any base other than the user and variable bases is
    // reported as the system database.
    Database& db = base == UserDatabaseBase ? UserDatabase : base == VariableDatabaseBase ? VariableDatabase : SystemDatabase;
    ReportError(true, LocalizeTextUtf8(u"エラー：存在しない内容番号を読みに行っています"),
                Message(u"【%s】タイプ %d データ番号%d 項目%d(Max%d種)", db.NameForMessages().c_str(), type, data, field,
                        db.GetDatabaseFieldCount(type)),
                EventLocationText());
    return false;
}

bool DatabaseCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    const auto& p = command.preparedValues;
    // When enough prepared values and operands exist and prepared value 3 is 0 or 1, the prepared
    // path runs with code 250100 or 250101. In that case none of the steps below run.
    if (p.size() >= 5 && command.preparedOperands.size() >= 3 && (p[3] == 0 || p[3] == 1)) {
        RunPreparedDatabaseCommand(command, 250100 + p[3]);
        return true;
    }
    int flags = IntArg(command, 4);
    // The database index is bits 8 to 11 of the flags, and the direction is bits 12 to 15.
    int d = (flags >> 8) & 15;
    Operands o;
    o.type = ResolveReadVariableCode(in, IntArg(command, 1));
    o.data = ResolveReadVariableCode(in, IntArg(command, 2));
    o.field = ResolveReadVariableCode(in, IntArg(command, 3));
    // Names are resolved before the direction is chosen, so both writes and reads see the numbers
    // that were found.
    if (!ApplyNames(command, d, o)) return true;
    // Direction 0 writes and direction 1 reads. Any other value does nothing, yet the command
    // still returns true.
    switch ((flags >> 12) & 15) {
        case 0: WriteDirection(in, command, d, o); break;
        case 1: ReadDirection(in, command, d, o); break;
        default: break;
    }
    return true;
}

bool ResolveDatabaseNames(const std::vector<std::string>& texts, int flags, int d, int& type, int& data, int& field) {
    // d indexes the table with no bounds check. Callers keep d within 0 to 2 and pass at least
    // four texts.
    const DatabaseNameIndex& names = DatabaseNameIndexes[d];
    // The type is resolved first, so the row and field lookups below search the type that was just
    // found.
    if (flags & 0x10000) {
        auto it = names.typeNumbers.find(texts[1]);
        if (it == names.typeNumbers.end()) {
            ReportError(true, LocalizeTextUtf8(u"【DB操作】 以下のタイプ名は存在しません"), texts[1], EventLocationText());
            return false;
        }
        type = it->second;
    }
    // A type outside the index counts as not found, and so does a name that is missing.
    if (flags & 0x20000) {
        bool found = false;
        if (type >= 0 && type < static_cast<int>(names.dataNumbers.size())) {
            const auto& map = names.dataNumbers[static_cast<std::size_t>(type)];
            auto it = map.find(texts[2]);
            if (it != map.end()) {
                data = it->second;
                found = true;
            }
        }
        if (!found) {
            ReportError(true, Message(u"【DB操作】 タイプ%d  には以下のデータ名は存在しません", type), texts[2],
                        EventLocationText());
            return false;
        }
    }
    // Field names are looked up per type only. The row number appears only in the report.
    if (flags & 0x40000) {
        bool found = false;
        if (type >= 0 && type < static_cast<int>(names.fieldNumbers.size())) {
            const auto& map = names.fieldNumbers[static_cast<std::size_t>(type)];
            auto it = map.find(texts[3]);
            if (it != map.end()) {
                field = it->second;
                found = true;
            }
        }
        if (!found) {
            ReportError(true, Message(u"【DB操作】 タイプ%d データ%d には以下の項目名は存在しません", type, data),
                        texts[3], EventLocationText());
            return false;
        }
    }
    return true;
}

}  // namespace Game
