// The variable operation (121): the prepared path, the general integer and real-number paths and the string path.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "game/catalogue/MessageCatalog.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/interpreter/VariableSetSlot.h"
#include "game/screen/EscapeExpand.h"
#include "game/shell/ErrorReport.h"
#include "game/state/GameRandom.h"
#include "game/state/VariableStore.h"

namespace Game {

namespace {

// Results on the general integer path are clamped to ±2,000,000,000.
constexpr std::int64_t Limit = 2000000000;  // the integer limit of the general path
// Angle and SinCos both use this ten-digit value rather than a full-precision pi.
constexpr double Pi = 3.1415926535;          // the angle commands' own value of pi
constexpr int DatabaseTarget = 1100000000;
// A range never leaves a variable set's 100,000 slots: a longer one only meets refused IDs.
constexpr int LongestRange = 100000;

// These are bits of the command's fourth argument. Bits 8–11 hold the assignment operator and bits
// 12–15 the calculation.
enum Flag : int {
    LimitSmall = 0x1,
    RealNumbers = 0x2,
    PlainFirst = 0x4,
    PlainSecond = 0x8,
    IndirectTarget = 0x10,
    IndirectFirst = 0x20,
    IndirectSecond = 0x40,
    Range = 0x10000,
};

// The value is clamped, not wrapped. For example, 3,000,000,000 becomes 2,000,000,000.
std::int32_t LimitL(std::int64_t v) {
    if (v > Limit) return static_cast<std::int32_t>(Limit);
    if (v < -Limit) return static_cast<std::int32_t>(-Limit);
    return static_cast<std::int32_t>(v);
}

// A real number truncated toward zero and limited; not-a-number reads as 0.
std::int32_t RealToInt(double v) {
    if (std::isnan(v)) return 0;
    double t = std::trunc(v);
    if (t > static_cast<double>(Limit)) return static_cast<std::int32_t>(Limit);
    if (t < -static_cast<double>(Limit)) return static_cast<std::int32_t>(-Limit);
    return static_cast<std::int32_t>(t);
}

// Only the low 32 bits are kept. For example, 2,147,483,648 becomes -2,147,483,648.
std::int32_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// min(a, b) + r mod (|a - b| + 1), in 64 bits so that operands far apart cannot overflow.
std::int64_t RandomBetween(std::int64_t a, std::int64_t b) {
    // The operand order does not matter. For example, a = 5 and b = 2 give low 2 and span 4, so
    // the results are 2..5.
    std::int64_t low = a < b ? a : b;
    std::uint64_t span = static_cast<std::uint64_t>(a < b ? b - a : a - b) + 1;
    std::uint64_t r = GameRandom(RandomDraw);
    return low + static_cast<std::int64_t>(r % span);
}

// Angle of (x, y) in tenths of a degree, 0 .. 3599, counter-clockwise with y up.
std::int32_t Angle(double x, double y) {
    double theta = std::atan2(y, x);
    // The angle is traced from the examples. For (0, 1), atan2 gives Pi/2 and t = -900, so (3600 +
    // 900) % 3600 = 900. (1, 0) gives 0, and (0, -1) gives 2700.
    std::int64_t t = static_cast<std::int64_t>(std::trunc(theta / -Pi * 1800));
    std::int64_t v = (3600 - t) % 3600;
    if (v < 0) v += 3600;
    return static_cast<std::int32_t>(v);
}

std::int32_t SinCos(bool sine, double r) {
    // The angle is in tenths of a degree and the result is scaled by 1000. For example, r = 0
    // gives a sine of 0 and a cosine of 1000.
    double angle = r * Pi / 1800;
    return RealToInt((sine ? std::sin(angle) : std::cos(angle)) * 1000);
}

// A zero divisor is replaced by 1. For example, 7 / 0 gives 7, and 7 % 0 gives 0.
std::int64_t Quotient(std::int64_t c, std::int64_t r) { return c / (r == 0 ? 1 : r); }
std::int64_t Remainder(std::int64_t c, std::int64_t r) { return c % (r == 0 ? 1 : r); }

// ---- prepared path: plain 32-bit arithmetic that wraps ----

std::int32_t PreparedCalculation(int op, std::int32_t a, std::int32_t b) {
    // Unlike the general path, results wrap instead of clamping. For example, 2,000,000,000 +
    // 2,000,000,000 gives -294,967,296.
    std::int64_t x = a, y = b;
    switch (op) {
        case 0: return Wrap(x + y);
        case 1: return Wrap(x - y);
        case 2: return Wrap(x * y);
        case 3: return Wrap(Quotient(x, y));
        case 4: return Wrap(Remainder(x, y));
        case 5: return a & b;
        case 6: return Wrap(RandomBetween(a, b));
        default: return 0;
    }
}

// preparedOperands point at the target and the two operands. p[0] == 2 uses the first operand
// alone, with b = 0. If any pointer is null, nothing is done.
void PreparedVariable(const EventCommand& command) {
    const auto& p = command.preparedValues;
    const auto& q = command.preparedOperands;
    if (q.size() < 3 || q[0] == nullptr || q[1] == nullptr || q[2] == nullptr) return;
    int assignment = p[1], calculation = p[2];
    std::int32_t a = *q[1];
    std::int32_t b = p[0] == 2 ? 0 : *q[2];
    std::int32_t r = p[0] == 2 ? a : PreparedCalculation(calculation, a, b);
    std::int32_t& t = *q[0];
    std::int64_t c = t;
    switch (assignment) {
        case 0: t = r; break;
        case 1: t = Wrap(c + r); break;
        case 2: t = Wrap(c - r); break;
        case 3: t = Wrap(c * r); break;
        case 4:
            // Division by zero leaves the target unchanged, whereas a remainder by zero stores 0.
            if (r != 0) t = Wrap(c / r);
            break;
        case 5: t = r != 0 ? Wrap(c % r) : 0; break;
        case 6: t = t > r ? t : r; break;
        case 7: t = t < r ? t : r; break;
        // The absolute value of INT_MIN wraps back to INT_MIN.
        case 8: t = Wrap(r < 0 ? -static_cast<std::int64_t>(r) : r); break;
        case 9:
            // The angle uses the raw operands a and b, not the calculated r. For calculations 3
            // and 4, a zero b counts as 1.
            if ((calculation == 3 || calculation == 4) && b == 0) b = 1;
            t = Angle(a, b);
            break;
        case 10: t = SinCos(true, r); break;
        case 11: t = SinCos(false, r); break;
        default: break;
    }
}

// ---- general path ----

std::string Formatted(const char* format, int value) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Literals and the variable sets hold integers; other IDs are asked.
bool IsIntegerId(int id) {
    // Literal values and the variable sets always hold integers. Other IDs are decided by
    // IsIntegerVariableId.
    if (id < MapSelfBase || (id >= VariableSetBase && id < StringVariableBase)) return true;
    return IsIntegerVariableId(id);
}

bool InVariableSets(int id) { return id >= VariableSetBase && id < StringVariableBase; }

// One operand: the plain number, an integer code's value, or a string code's text read as a number.
std::int32_t ReadOperand(EventInterpreter& in, int value, bool plain) {
    // Below 1,000,000 a code is its own value.
    if (plain || value < MapSelfBase) return value;
    if (IsIntegerId(value)) return ResolveReadVariableCode(in, value);
    // A string operand is read with atoi. For example, "12abc" gives 12, and text with no leading
    // number gives 0.
    return std::atoi(ResolveReadStringCode(in, value).c_str());
}

double RealCalculation(int op, std::int32_t a, std::int32_t b) {
    double x = a, y = b;
    switch (op) {
        case 0: return x + y;
        case 1: return x - y;
        case 2: {
            // The product is checked in 64 bits before the doubles are used. For example, 50,000 ×
            // 50,000 gives 2,000,000,000.
            std::int64_t product = static_cast<std::int64_t>(a) * b;
            if (product > Limit) return static_cast<double>(Limit);
            if (product < -Limit) return static_cast<double>(-Limit);
            return x * y;
        }
        // The quotient keeps its fraction. For example, 7 / 2 stays 3.5 until the assignment
        // truncates the combined value.
        case 3: return x / (b == 0 ? 1.0 : y);
        case 4: return static_cast<double>(Remainder(a, b));
        case 5: return static_cast<double>(a & b);
        default: return 0.0;
    }
}

// Each result is clamped except the random one. That one still passes LimitL in Assign.
std::int64_t IntegerCalculation(int op, std::int32_t a, std::int32_t b) {
    std::int64_t x = a, y = b;
    switch (op) {
        case 0: return LimitL(x + y);
        case 1: return LimitL(x - y);
        case 2: return LimitL(x * y);
        case 3: return LimitL(Quotient(x, y));
        case 4: return LimitL(Remainder(x, y));
        case 5: return a & b;
        case 6: return RandomBetween(a, b);
        default: return 0;  // no such calculation: a fixed result
    }
}

// The assignment on the general path; false when the operator stores nothing.
bool Assign(int assignment, int calculation, bool real, std::int32_t a, std::int32_t b, std::int32_t& c) {
    // The angle assignment ignores the calculation, except for the zero-divisor guard on b.
    if (assignment == 9) {
        if ((calculation == 3 || calculation == 4) && b == 0) b = 1;
        c = Angle(a, b);
        return true;
    }
    // On the real-number path the target and the result combine as doubles and are truncated once.
    // For example, c = 1 plus 7 / 2 gives 4.5, which is stored as 4.
    if (real) {
        double r = RealCalculation(calculation, a, b);
        double v = c;
        switch (assignment) {
            case 0: c = RealToInt(r); break;
            case 1: c = RealToInt(v + r); break;
            case 2: c = RealToInt(v - r); break;
            case 3: c = RealToInt(v * r); break;
            case 4: c = RealToInt(v / (r == 0.0 ? 1.0 : r)); break;
            case 5: {
                // The real result is truncated and clamped to the int range before the remainder.
                // A zero remainder divisor then counts as 1.
                double t = std::isnan(r) ? 0.0 : std::trunc(r);
                std::int64_t k = t > INT_MAX ? INT_MAX : t < INT_MIN ? INT_MIN : static_cast<std::int64_t>(t);
                c = LimitL(Remainder(c, k));
                break;
            }
            case 6:
                // Maximum and minimum store only when the result beats the target. Otherwise the
                // target keeps its value, but the call still counts as a store.
                if (r > v) c = RealToInt(r);
                break;
            case 7:
                if (r < v) c = RealToInt(r);
                break;
            case 8: c = RealToInt(std::fabs(r)); break;
            case 10: c = SinCos(true, r); break;
            case 11: c = SinCos(false, r); break;
            // Assignment codes with no case, such as 12 and above, leave the target unwritten.
            default: return false;
        }
        return true;
    }
    std::int64_t r = IntegerCalculation(calculation, a, b);
    std::int64_t v = c;
    switch (assignment) {
        case 0: c = LimitL(r); break;
        case 1: c = LimitL(v + r); break;
        case 2: c = LimitL(v - r); break;
        case 3: c = LimitL(v * r); break;
        case 4: c = LimitL(Quotient(v, r)); break;
        case 5: c = LimitL(Remainder(v, r)); break;
        case 6: c = LimitL(v > r ? v : r); break;
        case 7: c = LimitL(v < r ? v : r); break;
        case 8: c = LimitL(r < 0 ? -r : r); break;
        case 10: c = SinCos(true, static_cast<double>(r)); break;
        case 11: c = SinCos(false, static_cast<double>(r)); break;
        default: return false;
    }
    return true;
}

void StringPath(EventInterpreter& in, const EventCommand& command, int target, int flags) {
    if (flags & IndirectTarget) target = ResolveReadVariableCode(in, IntArg(command, 1));
    int assignment = (flags >> 8) & 15, calculation = (flags >> 12) & 15;
    // Only assignment 1 appends to the target's current text. Every other assignment replaces it.
    std::string prefix = assignment == 1 ? ResolveReadStringCode(in, target) : std::string();
    int o1 = IntArg(command, 2), o2 = IntArg(command, 3);
    if (flags & IndirectFirst) o1 = ResolveReadVariableCode(in, o1);
    if (flags & IndirectSecond) o2 = ResolveReadVariableCode(in, o2);
    std::string text;
    // An operand of 0 means "none". A first operand that holds a number is reported, and nothing
    // is stored.
    if (o1 != 0) {
        if (IsIntegerVariableId(o1) || (flags & PlainFirst)) {
            ReportError(true, LocalizeTextUtf8(u"エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                        LocalizeTextUtf8(u"格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"), EventLocationText());
            return;
        }
        std::string part = ResolveReadStringCode(in, o1);
        // A read that yields "<<ERROR>>" contributes no text.
        if (part != "<<ERROR>>") text += part;
    }
    // The second operand is joined only when the calculation is 0.
    if (calculation == 0 && o2 != 0) {
        std::string part = ResolveReadStringCode(in, o2);
        if (part != "<<ERROR>>") text += part;
    }
    // Escapes are expanded after joining, so escape codes inside the read texts are expanded too.
    text = ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, false, false, std::nullopt, std::nullopt,
                             false, text);
    StoreStringWatched(in, target, prefix + text);
}

// The form scripts use most, on the general path's terms without its lookups: one slot of the variable sets as
// the target, each operand a number or a variable-set slot, integer arithmetic without the small limit, no
// indirection and no watched value. False, having done nothing, for every other command.
bool VariableSetOperation(const EventCommand& command) {
    constexpr int Shape = PlainFirst | PlainSecond | 0xFF00;  // any other flag goes the general way
    // With the debug window open, the general path runs instead, so that watched values get their
    // lines.
    if (command.intArgs.size() < 5 || RunState.debugWindowOpen) return false;
    const int* args = command.intArgs.data();
    const int target = args[1], first = args[2], second = args[3], flags = args[4];
    if ((flags & ~Shape) != 0 || !IsVariableSetId(target)) return false;
    // Operands below MapSelfBase count as plain numbers even without the plain flag.
    const bool plainFirst = (flags & PlainFirst) != 0 || first < MapSelfBase;
    const bool plainSecond = (flags & PlainSecond) != 0 || second < MapSelfBase;
    if ((!plainFirst && !IsVariableSetId(first)) || (!plainSecond && !IsVariableSetId(second))) return false;
    VariableStore& store = LiveVariableStore();
    std::int32_t* slot = VariableSetSlot(store, target);
    if (slot == nullptr) return false;  // the write is refused with a report
    // A set slot past its set's end reads 0; every access clears the store's one-shot map.
    auto operand = [&store](int value, bool plain) -> std::int32_t {
        if (plain) return value;
        const std::int32_t* at = VariableSetSlot(store, value);
        return at != nullptr ? *at : 0;
    };
    const int assignment = (flags >> 8) & 15, calculation = (flags >> 12) & 15;
    // The target's current value is read only when the assignment is not "=".
    std::int32_t c = assignment != 0 ? *slot : 0;
    const std::int32_t a = operand(first, plainFirst);
    const std::int32_t b = operand(second, plainSecond);
    // This does what the general path's reads and writes would do: clear the one-shot map and ask
    // for an event refresh.
    store.mapId = -1;
    RunState.eventRefreshRequested = true;
    // An assignment that stores nothing still counts as handled, so the general path is not run
    // afterwards.
    if (Assign(assignment, calculation, false, a, b, c)) *slot = c;
    return true;
}

void GeneralVariable(EventInterpreter& in, const EventCommand& command) {
    if (VariableSetOperation(command)) return;
    int index1 = IntArg(command, 1);
    int flags = IntArg(command, 4);
    int assignment = (flags >> 8) & 15, calculation = (flags >> 12) & 15;
    int count = 0;
    // A range covers count + 1 targets. For example, count 3 covers index1..index1+3.
    if (flags & Range) {
        count = IntArg(command, 5);
        if (count < 0) count = 0;
        if (count > LongestRange) count = LongestRange;
    }
    int databaseId = 0;
    // A database target takes its type, data and field from arguments 5–7. A cell that
    // DatabaseCellId refuses ends the command with nothing stored.
    if (index1 == DatabaseTarget) {
        int type = ResolveReadVariableCode(in, IntArg(command, 5));
        int data = ResolveReadVariableCode(in, IntArg(command, 6));
        int field = ResolveReadVariableCode(in, IntArg(command, 7));
        if (!DatabaseCellId(VariableDatabaseBase, type, data, field, databaseId)) return;
    }
    // With a database target, every pass writes the same cell.
    for (int i = 0; i <= count; ++i) {
        int code;
        if (index1 == DatabaseTarget) {
            code = databaseId;
        } else {
            std::int64_t next = static_cast<std::int64_t>(index1) + i;
            // A range that would pass INT_MAX stops at that point.
            if (next > INT_MAX) return;
            code = static_cast<int>(next);
        }
        // With an indirect target, t is the value held at the code. That value decides between the
        // integer and string paths.
        int t = (flags & IndirectTarget) ? ResolveReadVariableCode(in, code) : code;
        if (!IsIntegerId(t)) {
            // Inside a range, string targets are skipped. A single string target goes to
            // StringPath with the code itself.
            if (count > 0) continue;
            StringPath(in, command, code, flags);
            return;
        }
        // A plain variable's current value is not needed by "=", and reading it has no other effect.
        std::int32_t c = 0;
        if (assignment != 0 || (flags & IndirectTarget) || !InVariableSets(code)) c = ResolveReadVariableCode(in, code);
        std::int32_t a = ReadOperand(in, IntArg(command, 2), flags & PlainFirst);
        std::int32_t b = ReadOperand(in, IntArg(command, 3), flags & PlainSecond);
        if (flags & IndirectFirst) {
            // An indirect operand must name a code of at least 1,000,000. A smaller one is
            // reported and ends the whole command, including the rest of a range.
            if (a < 1000000) {
                ReportError(true, Formatted(LocalizeTextUtf8(u"変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d"), a),
                            EventLocationText(), "");
                return;
            }
            a = ReadOperand(in, a, false);
        }
        if (flags & IndirectSecond) {
            if (b < 1000000) {
                ReportError(true, Formatted(LocalizeTextUtf8(u"変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d"), b),
                            EventLocationText(), "");
                return;
            }
            b = ReadOperand(in, b, false);
        }
        int id = t;
        if (flags & IndirectTarget) {
            // With an indirect target, the value read at the code is the destination, and the
            // current value is read again from there.
            id = c;
            if (id < 1000000) {
                ReportError(true, Formatted(LocalizeTextUtf8(u"変数操作エラーD：999999以下の場所に格納しようとしました > %d"), id),
                            EventLocationText(), "");
                return;
            }
            c = ResolveReadVariableCode(in, id);
        }
        RunState.eventRefreshRequested = true;
        if (!Assign(assignment, calculation, (flags & RealNumbers) != 0, a, b, c)) continue;
        // The small limit of ±999,999 is applied after the assignment, on top of the general
        // ±2,000,000,000 clamp.
        if (flags & LimitSmall) c = c > 999999 ? 999999 : c < -999999 ? -999999 : c;
        // Each write goes through StoreVariableWatched, so watch lines and the map self-variable
        // check still apply.
        StoreVariableWatched(in, id, c);
    }
}

}  // namespace

bool VariableCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    const auto& p = command.preparedValues;
    // The prepared path runs only when preparedValues has at least three entries and p[0] is 1 or
    // 2. Either path always reports the command as handled.
    if (p.size() >= 3 && (p[0] == 1 || p[0] == 2)) {
        PreparedVariable(command);
        return true;
    }
    GeneralVariable(in, command);
    return true;
}

}  // namespace Game
