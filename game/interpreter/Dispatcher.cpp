// The command dispatcher: the code table, the fast codes of prepared common events, and the condition, loop,
// branch, label and flow commands.
#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/Database.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/map/GameEvent.h"
#include "game/map/MapState.h"
#include "game/screen/EscapeExpand.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/PageConditions.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"

namespace Game {

namespace {

// Codes 0 through HighestCode each get a slot in this table. InstallCommandHandler ignores codes
// outside that range, and DispatchCommand looks only codes in that range up here.
constexpr int HighestCode = 10001;

// One table entry: the installed handler, and whether DispatchCommand returns the handler's result
// (ending this dispatch call) instead of going on to the next command.
struct CommandSlot {
    CommandHandler handler = nullptr;
    bool returning = false;
};

// The table is a function-local static built on first use, so handlers can be installed before any
// dispatch. The listed codes are marked returning even with no handler installed; for those,
// dispatch just returns true.
std::array<CommandSlot, HighestCode + 1>& Slots() {
    static std::array<CommandSlot, HighestCode + 1> slots = [] {
        std::array<CommandSlot, HighestCode + 1> s{};
        for (int code : {101, 102, 104, 105, 122, 123, 130, 151, 160, 161, 162, 201, 202, 210, 211, 220, 221, 222,
                         230, 231, 240, 241, 242, 260, 270, 280, 281, 290, 300, 10001})
            s[static_cast<std::size_t>(code)].returning = true;
        return s;
    }();
    return slots;
}

// 32-bit arithmetic that wraps instead of overflowing.
inline std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
// The operands are added as unsigned values so overflow wraps modulo 2^32. For example,
// AddWrap(INT32_MAX, 1) gives INT32_MIN.
inline std::int32_t AddWrap(std::int32_t a, std::int32_t b) { return Wrap(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)); }
inline std::int32_t SubWrap(std::int32_t a, std::int32_t b) { return Wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)); }
inline std::int32_t MulWrap(std::int32_t a, std::int32_t b) { return Wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)); }
// Dividing by zero returns the dividend unchanged. Dividing by -1 is done as 0 - a with wrapping,
// so INT32_MIN / -1 gives INT32_MIN instead of overflowing.
inline std::int32_t DivWrap(std::int32_t a, std::int32_t b) {
    if (b == 0) return a;
    if (b == -1) return SubWrap(0, a);
    return a / b;
}
// Modulo -1 returns 0 directly, so INT32_MIN % -1 is never evaluated. A zero divisor must be kept
// out by the caller, as ApplyOperator does.
inline std::int32_t ModWrap(std::int32_t a, std::int32_t b) {
    if (b == -1) return 0;
    return a % b;
}

// The next command is target + 1; a target that would leave the list is ignored.
inline void JumpTo(EventInterpreter& in, int target, int size) {
    // The dispatcher increments the line before reading a command, so the range -1 .. size-2 makes
    // the next command 0 .. size-1. In a 10-command list, target 8 runs command 9 next, while
    // target 9 leaves the line as it was.
    if (target >= -1 && target <= size - 2) in.line = target;
}

// Each stack is popped only when it is non-empty, so a stray loop end on empty stacks changes
// nothing.
inline void PopLoop(EventInterpreter& in) {
    if (!in.loopIndents.empty()) in.loopIndents.pop_back();
    if (!in.loopCounts.empty()) in.loopCounts.pop_back();
}

// The two stacks are kept in step: each loop level has one indent and one remaining-repeat count
// at the same depth.
inline void PushLoop(EventInterpreter& in, int indent, int count) {
    in.loopIndents.push_back(indent);
    in.loopCounts.push_back(count);
}

// This is the case selector for the current command's indent. Conditions write the matched branch
// number here, and the case commands at the same indent compare against it.
inline int& Selector(EventInterpreter& in) { return in.caseSelector[in.currentCommand->indent]; }

int ListSize(const EventInterpreter& in) { return static_cast<int>(in.commandList->size()); }
const EventCommand& At(const EventInterpreter& in, int line) { return (*in.commandList)[static_cast<std::size_t>(line)]; }

// Expands escapes with this interpreter's map event, common event and map as context; string
// conditions and label names are compared only after this expansion.
std::string Expand(const EventInterpreter& in, const std::string& text) {
    return ExpandTextEscapes(in.mapEventId, in.commonEventId, in.mapId, false, false, std::nullopt, std::nullopt,
                             false, text);
}

// Moves the line back to the nearest earlier command of the indent (the loop's start); false when none.
bool BackToIndent(EventInterpreter& in, int from, int indent) {
    // The walk goes backward from `from`, and the bounds test also stops it when `from` is past
    // the end. The line is set to the start command itself, so the dispatcher's increment resumes
    // at the first command after it; the start is not re-run and pushes no second level.
    for (int i = from; i >= 0 && i < ListSize(in); --i) {
        if (At(in, i).indent == indent) {
            in.line = i;
            return true;
        }
    }
    return false;
}

// Searches forward from the command after this one for a loop end at the innermost level's indent,
// either the plain 498 or any prepared 498xxx form. The last command of the list is not searched.
// When no end is found, the line and the stacks are left unchanged.
void BreakLoop(EventInterpreter& in) {
    if (in.loopIndents.empty()) return;
    int indent = in.loopIndents.back();
    int last = ListSize(in) - 1;
    for (int i = in.line + 1; i >= 0 && i < last; ++i) {
        const EventCommand& command = At(in, i);
        int code = command.Code();
        if ((code == 498 || (code >= 498000 && code <= 498999)) && command.indent == indent) {
            PopLoop(in);
            // The line is left on the loop end itself, so the dispatcher continues after it
            // without running the end's repeat logic.
            in.line = i;
            return;
        }
    }
}

// Does the work the skipped loop end would have done: it uses up one repeat, then returns to the
// start command at the innermost loop's indent, searching backward from the command before this
// one.
void JumpToLoopStart(EventInterpreter& in) {
    if (in.loopIndents.empty()) return;
    if (!in.loopCounts.empty()) in.loopCounts.back() -= 1;
    BackToIndent(in, in.line - 1, in.loopIndents.back());
}

// Replays, in their order, the pushes and pops that FindLabelJump collected while finding the
// label.
void ApplyLoopChanges(EventInterpreter& in, const std::vector<LoopStackChange>& changes) {
    for (const LoopStackChange& change : changes) {
        if (change.pop)
            PopLoop(in);
        else
            PushLoop(in, change.indent, change.count);
    }
}

// Records the starting opacity and sets the frame count as both the remaining and the total
// length. The opacity line keeps the opacity for one or more frames (255 * 30 / 30 = 255), but
// sets it to 0 for a zero-frame erase (255 * 0 / 1 = 0).
void TimedErase(Game_Event& event, int frames) {
    event.eraseOpacity = event.opacity;
    event.eraseFramesLeft = frames;
    event.eraseLength = frames;
    event.opacity = static_cast<std::int16_t>(event.opacity * frames / (frames > 1 ? frames : 1));
}

// Maps the id to an index through the map's lookup. It returns null when the id is not found or
// the index falls outside the live events vector.
Game_Event* MapEventById(int id) {
    MapState& map = LiveMapState();
    int index = map.map.FindMapEventIndex(id);
    if (index < 0 || index >= static_cast<int>(map.events.size())) return nullptr;
    return &map.events[static_cast<std::size_t>(index)];
}

}  // namespace

// Codes outside 0..HighestCode are silently ignored. Installing again for the same code replaces
// the earlier handler; the slot's returning flag is never changed here.
void InstallCommandHandler(int code, CommandHandler handler) {
    if (code < 0 || code > HighestCode) return;
    Slots()[static_cast<std::size_t>(code)].handler = handler;
}

// ---- Conditions ----

bool ConditionCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    const auto& p = command.preparedValues;
    // In the prepared form, p[1] is the condition count (at most 4 are used), p[2..5] are the
    // operators, p[6..9] the jump targets, and p[10] the target when none holds. The operands hold
    // left/right value pointers in pairs. The selector is set to -100 because the jump itself
    // picks the branch.
    if (p.size() >= 12 && p[0] == 1) {
        Selector(in) = -100;
        int n = p[1];
        const auto& q = command.preparedOperands;
        for (int k = 0; k < n && k < 4 && static_cast<std::size_t>(2 * k + 1) < q.size(); ++k) {
            if (CompareValues(p[static_cast<std::size_t>(2 + k)], *q[static_cast<std::size_t>(2 * k)],
                              *q[static_cast<std::size_t>(2 * k + 1)])) {
                JumpTo(in, p[static_cast<std::size_t>(6 + k)], ListSize(in));
                return true;
            }
        }
        JumpTo(in, p[10], ListSize(in));
        return true;
    }
    // In the unprepared form, the low four bits of arg 1 give a count of 0-15. Each condition
    // takes three args from 2 + 3k: the left variable code, the right value, and flags. The low
    // four bits of the flags are the operator, and bit 0x10 makes the right value a literal. For
    // example, condition k = 1 reads args 5, 6 and 7.
    int n = IntArg(command, 1) & 15;
    int result = 0;
    for (int k = 0; k < n; ++k) {
        int flags = IntArg(command, static_cast<std::size_t>(4 + 3 * k));
        int a = ResolveReadVariableCode(in, IntArg(command, static_cast<std::size_t>(2 + 3 * k)));
        int right = IntArg(command, static_cast<std::size_t>(3 + 3 * k));
        int b = (flags & 0x10) ? right : ResolveReadVariableCode(in, right);
        if (CompareValues(flags & 15, a, b)) {
            result = k + 1;
            break;
        }
    }
    // The selector is the 1-based number of the first condition that held, or 0 when none did. The
    // following case commands compare against it.
    Selector(in) = result;
    return true;
}

bool StringConditionCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    int n = IntArg(command, 1) & 15;
    int result = 0;
    for (int k = 0; k < n; ++k) {
        // Arg 2 + k packs three things: the left string code in the low 24 bits; in bits 24-27,
        // whether the right side is a string code (read from arg 2 + n + k) or the k-th string
        // argument; and the comparison in bits 28-31.
        std::uint32_t flags = static_cast<std::uint32_t>(IntArg(command, static_cast<std::size_t>(2 + k)));
        std::string left = ResolveReadStringCode(in, static_cast<int>(flags & 0xFFFFFF));
        std::string right;
        if ((flags >> 24) & 15)
            right = ResolveReadStringCode(in, IntArg(command, static_cast<std::size_t>(2 + n + k)));
        else if (static_cast<std::size_t>(k) < command.stringArgs.size())
            right = command.stringArgs[static_cast<std::size_t>(k)];
        // The right side is expanded whichever source it came from; the left side is not.
        right = Expand(in, right);
        bool holds = false;
        // The comparisons are 0 equal, 1 different, 2 the right text found anywhere in the left,
        // and 3 found at position 0. Any other value never holds.
        switch (flags >> 28) {
            case 0: holds = left == right; break;
            case 1: holds = left != right; break;
            case 2: holds = FindTextFrom(left, right, 0) != -1; break;
            case 3: holds = FindTextFrom(left, right, 0) == 0; break;
            default: break;
        }
        if (holds) {
            result = k + 1;
            break;
        }
    }
    Selector(in) = result;
    return true;
}

// ---- Loops and branches ----

bool LoopStartCommand(EventInterpreter& in) {
    // Pushes a level at this command's indent; BreakLoop and the loop end use that indent to find
    // the matching commands.
    PushLoop(in, in.currentCommand->indent, UnboundedLoopCount);
    return true;
}

// The count is stored as n - 1 because the first pass gets no decrement. With n = 3 it stores 2;
// the loop end drops it to 1 and then 0 while jumping back, and pops on the third end, giving
// three passes. SubWrap keeps INT32_MIN - 1 from overflowing.
bool LoopCountCommand(EventInterpreter& in) {
    int n = ResolveReadVariableCode(in, IntArg(*in.currentCommand, 1));
    PushLoop(in, in.currentCommand->indent, SubWrap(n, 1));
    // A count of zero or less pushes and then breaks at once, so BreakLoop pops the level and the
    // body never runs.
    if (n <= 0) BreakLoop(in);
    return true;
}

bool LoopEndCommand(EventInterpreter& in) {
    // Only the innermost count is consulted; the indent on the stack is not compared with this
    // command's indent.
    if (!in.loopCounts.empty() && in.loopCounts.back() > 0) {
        in.loopCounts.back() -= 1;
        BackToIndent(in, in.line - 1, in.currentCommand->indent);
    } else {
        PopLoop(in);
    }
    return true;
}

bool BreakLoopCommand(EventInterpreter& in) {
    BreakLoop(in);
    return true;
}

bool ContinueLoopCommand(EventInterpreter& in) {
    // With no repeats left, continuing is the same as leaving the loop. Otherwise JumpToLoopStart
    // uses up one repeat. With empty stacks, both paths do nothing.
    if (!in.loopCounts.empty() && in.loopCounts.back() <= 0)
        BreakLoop(in);
    else
        JumpToLoopStart(in);
    return true;
}

bool BranchCaseCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    const auto& p = command.preparedValues;
    // A prepared case has p[1] as the command to run next when it is skipped. The target is p[1] -
    // 1 because the dispatcher increments the line first. The p[0] == 2 form jumps there without
    // comparing at all.
    bool prepared = p.size() >= 2;
    if (prepared && p[0] == 2) {
        JumpTo(in, p[1] - 1, ListSize(in));
    } else if (Selector(in) == IntArg(command, 1)) {
        // After a match the selector becomes -100, so the next case at this indent, reached after
        // this body, no longer matches (unless its number is -100) and skips its body.
        Selector(in) = -100;
    } else if (prepared) {
        JumpTo(in, p[1] - 1, ListSize(in));
    } else {
        // Without prepared values, a failed case scans forward to the next command at its indent.
        SkipToBranchEnd(in);
    }
    return true;
}

// The same matching as BranchCaseCommand but never uses prepared values; a failed case always
// scans with SkipToBranchEnd.
bool BranchCaseCommand2(EventInterpreter& in) {
    if (Selector(in) == IntArg(*in.currentCommand, 1))
        Selector(in) = -100;
    else
        SkipToBranchEnd(in);
    return true;
}

bool BranchEndCommand(EventInterpreter& in) {
    // Clears the match when the branch block ends, so a later block at this indent does not start
    // from a stale selector.
    Selector(in) = -100;
    return true;
}

bool JumpToLabelCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    const auto& p = command.preparedValues;
    // In the prepared form, p[1] is the target and p[2] the number of loop changes, followed by
    // (indent, count) pairs from p[3], where indent -1 means pop. The size test requires every
    // pair: p[2] = 2 needs seven values.
    if (p.size() >= 3 && p[0] == 1 && p[2] >= 0 && p.size() >= 3 + 2 * static_cast<std::size_t>(p[2])) {
        for (int j = 0; j < p[2]; ++j) {
            int a = p[static_cast<std::size_t>(3 + 2 * j)];
            if (a == -1)
                PopLoop(in);
            else
                PushLoop(in, a, p[static_cast<std::size_t>(4 + 2 * j)]);
        }
        JumpTo(in, p[1], ListSize(in));
        return true;
    }
    // The label name and each candidate label's text are expanded the same way before comparing.
    // When no label is found, the command does nothing.
    std::string name = Expand(in, FirstText(command));
    std::vector<LoopStackChange> changes;
    int found = FindLabelJump(*in.commandList, in.line,
                              [&](const EventCommand& label) { return Expand(in, FirstText(label)) == name; }, changes);
    if (found < 0) return true;
    ApplyLoopChanges(in, changes);
    // `found` is a JumpTo target, so the command after that index runs next.
    JumpTo(in, found, ListSize(in));
    return true;
}

// ---- Flow ----

bool ExitListCommand(EventInterpreter& in) {
    EndCommandList(in);
    return true;
}

bool EraseEventCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    // Negative frame counts become 0, which TimedErase treats as an immediate erase to opacity 0.
    int frames = ResolveReadVariableCode(in, IntArg(command, 2));
    if (frames < 0) frames = 0;
    // A non-negative arg 1 names another map event through a variable code. That event is erased,
    // and the running list goes on.
    if (IntArg(command, 1) >= 0) {
        if (Game_Event* event = MapEventById(ResolveReadVariableCode(in, IntArg(command, 1)))) TimedErase(*event, frames);
        // DispatchCommand's next call starts by stepping back one line and forward one, so the
        // line is moved past this command here; otherwise it would run again.
        in.line += 1;
        return false;
    }
    // A negative arg 1 means the running event itself. A script with no map event cannot erase
    // itself, and only reports an error when it is a common event.
    if (in.mapEventId < 0) {
        if (in.commonEventId != -1)
            ReportError(true, LocalizeTextUtf8(u"【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                        EventLocationText(), "");
        return false;
    }
    // The event is erased only if the interpreter still belongs to the live map. Either way the
    // list ends, and only a top-level main interpreter then starts reserved events.
    if (in.mapId == LiveMapState().mapId) {
        if (Game_Event* event = MapEventById(in.mapEventId)) TimedErase(*event, frames);
        EndCommandList(in);
        if (in.isMain && in.callDepth == 0) StartReservedEvents(in);
    } else {
        EndCommandList(in);
    }
    return false;
}

bool ReturnToTitleCommand(EventInterpreter& in) {
    SceneMode = 0;
    ResetHistory = 2;
    EndCommandList(in);
    return true;
}

bool EndGameCommand(EventInterpreter& in) {
    // The main loop ends on SceneMode -1 and the shell shuts the game down.
    SceneMode = -1;
    EndCommandList(in);
    return false;
}

// Holding both calls the screen system and clears MapDrawn. Releasing only sets MapDrawn back,
// with no matching call into the screen system.
bool ScreenHoldCommand(EventInterpreter&) {
    LiveScreenSystem().HoldScreen();
    LiveScreenState().MapDrawn = 0;
    return true;
}

bool ScreenReleaseCommand(EventInterpreter&) {
    LiveScreenState().MapDrawn = 1;
    return true;
}

bool WaitCommand(EventInterpreter& in) {
    // The wait is read through a variable code, so it may be a variable's contents; negative
    // values clamp to 0.
    int frames = ResolveReadVariableCode(in, IntArg(*in.currentCommand, 1));
    in.waitFrames = frames < 0 ? 0 : frames;
    return true;
}

// ---- Fast codes ----

namespace {

// The code is 210000 + 10x + y. y combines the operands q[1] and q[2] (0 add, 1 subtract,
// otherwise multiply), and x stores the result into q[0] (0 assign, 1 add, 2 subtract, 3 multiply,
// 4 divide). For example, 210012 gives q[0] += q[1] * q[2], with wrapping.
inline void VariableFast(const EventCommand& command, int code) {
    const auto& q = command.preparedOperands;
    if (q.size() < 3) return;
    int x = (code - 210000) / 10;
    int y = (code - 210000) % 10;
    std::int32_t a = *q[1];
    std::int32_t b = *q[2];
    std::int32_t r = y == 0 ? AddWrap(a, b) : y == 1 ? SubWrap(a, b) : MulWrap(a, b);
    std::int32_t& t = *q[0];
    switch (x) {
        case 0: t = r; break;
        case 1: t = AddWrap(t, r); break;
        case 2: t = SubWrap(t, r); break;
        case 3: t = MulWrap(t, r); break;
        case 4: t = DivWrap(t, r); break;
        default: break;
    }
}

// Operators 0-7 are assign, add, subtract, multiply, divide, remainder, larger and smaller; any
// other value keeps c. A zero divisor keeps c for division and gives 1 for remainder.
inline std::int32_t ApplyOperator(int op, std::int32_t c, std::int32_t v) {
    switch (op) {
        case 0: return v;
        case 1: return AddWrap(c, v);
        case 2: return SubWrap(c, v);
        case 3: return MulWrap(c, v);
        case 4: return v != 0 ? DivWrap(c, v) : c;
        case 5: return v != 0 ? ModWrap(c, v) : 1;
        case 6: return c > v ? c : v;
        case 7: return c < v ? c : v;
        default: return c;
    }
}

// Bits 8-11 of arg 4 choose the database. Any value other than 0, 1 or 2 gives null, and the fast
// code then does nothing.
Database* DatabaseOfCommand(const EventCommand& command) {
    switch ((IntArg(command, 4) >> 8) & 15) {
        case 0: return &VariableDatabase;
        case 1: return &SystemDatabase;
        case 2: return &UserDatabase;
        default: return nullptr;
    }
}

// The database fast codes look the row up when they run, so rows added, removed or reset are always seen.
void DatabaseFast(const EventCommand& command, int code) {
    const auto& p = command.preparedValues;
    const auto& q = command.preparedOperands;
    Database* db = DatabaseOfCommand(command);
    // Arg 1 is the type, p[1] the field and p[2] the operator; q[1] points at the row number and
    // q[2] at the value or target variable.
    if (p.size() < 5 || q.size() < 3 || q[1] == nullptr || q[2] == nullptr || db == nullptr) return;
    int d = *q[1];
    if (d < 0) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, LocalizeTextUtf8(u"DB操作：データ番号がマイナスです！ => データ %d"), d);
        ReportError(true, buffer, EventLocationText(), "");
        return;
    }
    int type = IntArg(command, 1);
    int field = p[1];
    // Returns null when the type, row or field is out of range, so it is called again after the
    // type has grown.
    auto cell = [&]() -> std::int32_t* {
        if (type < 0 || type >= static_cast<int>(db->typeEntries.size())) return nullptr;
        auto& rows = db->typeEntries[static_cast<std::size_t>(type)].rows;
        if (d >= static_cast<int>(rows.size())) return nullptr;
        auto& numbers = rows[static_cast<std::size_t>(d)].numbers;
        if (field < 0 || field >= static_cast<int>(numbers.size())) return nullptr;
        return &numbers[static_cast<std::size_t>(field)];
    };
    // Code 250100 writes into the cell. A missing row of an existing type grows that type to d + 1
    // rows (row 5 of a 3-row type gives 6 rows). If the field is still out of range, the write is
    // dropped.
    if (code == 250100) {
        std::int32_t* c = cell();
        if (c == nullptr) {
            if (type >= 0 && type < static_cast<int>(db->typeEntries.size())) db->GrowDatabaseType(type, d + 1);
            c = cell();
        }
        if (c != nullptr) *c = ApplyOperator(p[2], *c, *q[2]);
    } else {
        // The read code puts the cell into *q[2]. A missing cell reads the type's initial value at
        // index arg 3 (not p[1]), or 0 when that index is absent.
        std::int32_t* c = cell();
        std::int32_t s = 0;
        if (c != nullptr) {
            s = *c;
        } else if (type >= 0 && type < static_cast<int>(db->typeDefs.size())) {
            const auto& initial = db->typeDefs[static_cast<std::size_t>(type)].fieldInitialValues;
            int at = IntArg(command, 3);
            if (at >= 0 && at < static_cast<int>(initial.size())) s = initial[static_cast<std::size_t>(at)];
        }
        *q[2] = ApplyOperator(p[2], *q[2], s);
    }
}

}  // namespace

// Runs the same code as the dispatcher's 250100 and 250101 cases.
void RunPreparedDatabaseCommand(const EventCommand& command, int code) { DatabaseFast(command, code); }

bool DispatchCommand(EventInterpreter& in) {
    // Stepping back one makes the first increment land on the current line, so the run resumes at
    // the command the line points to.
    in.line -= 1;
    for (;;) {
        // Checked before each command, so a scene reinit requested by the previous command stops
        // the run. The counter is only incremented in this function, never reset.
        if (FrameCommandCounter >= FrameCommandLimit || SceneReinitRequested) return true;
        const EventCommandList* list = in.commandList;
        in.line += 1;
        // A list without its final command ends when the line runs past it.
        if (list == nullptr || in.line < 0 || in.line >= static_cast<int>(list->size())) {
            EndCommandList(in);
            return true;
        }
        CurrentEventLocation.Line = in.line;
        const EventCommand& command = (*list)[static_cast<std::size_t>(in.line)];
        in.currentCommand = &command;
        int size = static_cast<int>(list->size());
        // The code is the first int argument, or 0 when there is none. The six-digit cases are
        // prepared fast forms of the plain codes.
        int code = command.intArgs.empty() ? 0 : command.intArgs[0];
        const auto& p = command.preparedValues;
        switch (code) {
            case -1: EndCommandList(in); return true;
            case 1002: return true;
            case 111: ConditionCommand(in); break;
            case 112: StringConditionCommand(in); break;
            case 170: LoopStartCommand(in); break;
            case 171: BreakLoopCommand(in); break;
            case 172: return ExitListCommand(in);
            case 173: return EraseEventCommand(in);
            case 174: return ReturnToTitleCommand(in);
            case 175: return EndGameCommand(in);
            case 176: ContinueLoopCommand(in); break;
            case 177: return ScreenHoldCommand(in);
            case 178: return ScreenReleaseCommand(in);
            case 179: LoopCountCommand(in); break;
            case 180: return WaitCommand(in);
            case 213: JumpToLabelCommand(in); break;
            case 401:
            case 420: BranchCaseCommand(in); break;
            case 402:
            case 421: BranchCaseCommand2(in); break;
            case 498: LoopEndCommand(in); break;
            case 499: BranchEndCommand(in); break;
            case 103000:
                if (!p.empty()) JumpTo(in, p[0], size);
                break;
            // One prepared condition: 111000 + its operator (0-15; 7 and above never hold).
            case 111000: case 111001: case 111002: case 111003: case 111004: case 111005: case 111006:
            case 111007: case 111008: case 111009: case 111010: case 111011: case 111012: case 111013:
            case 111014: case 111015: {
                const auto& q = command.preparedOperands;
                if (q.size() < 2 || p.size() < 11) break;
                // The selector is reset because the jump picks the branch: p[6] when the condition
                // holds, p[10] otherwise.
                Selector(in) = -100;
                JumpTo(in, CompareValues(code - 111000, *q[0], *q[1]) ? p[6] : p[10], size);
                break;
            }
            // A prepared break jumps straight to its stored target and pops the innermost level,
            // with no forward scan.
            case 171000:
                if (p.empty()) break;
                JumpTo(in, p[0], size);
                PopLoop(in);
                break;
            // A prepared continue uses up a repeat and jumps to p[0] while any remain. Otherwise
            // it jumps to p[1] and pops.
            case 176000:
                if (p.size() < 2) break;
                if (!in.loopCounts.empty() && in.loopCounts.back() > 0) {
                    in.loopCounts.back() -= 1;
                    JumpTo(in, p[0], size);
                } else {
                    JumpTo(in, p[1], size);
                    PopLoop(in);
                }
                break;
            case 179000:
                if (!p.empty()) JumpTo(in, p[0], size);
                break;
            // Fourteen combinations reach VariableFast: x 0-3 with y 0-2, and x 4 with y 0-1.
            case 210000: case 210001: case 210002: case 210010: case 210011: case 210012: case 210020:
            case 210021: case 210022: case 210030: case 210031: case 210032: case 210040: case 210041:
                VariableFast(command, code);
                break;
            case 250100:
            case 250101: DatabaseFast(command, code); break;
            case 420000:
                // A prepared case: on a mismatch it jumps so that command p[1] runs next, skipping
                // the body without a scan.
                if (Selector(in) == IntArg(command, 1))
                    Selector(in) = -100;
                else if (p.size() >= 2)
                    JumpTo(in, p[1] - 1, size);
                break;
            case 498000:
                if (!p.empty()) JumpTo(in, p[0], size);
                break;
            // Same as LoopEndCommand, but the jump back goes to the prepared target instead of a
            // backward scan.
            case 498001:
                if (p.empty()) break;
                if (!in.loopCounts.empty() && in.loopCounts.back() > 0) {
                    in.loopCounts.back() -= 1;
                    JumpTo(in, p[0], size);
                } else {
                    PopLoop(in);
                }
                break;
            default:
                if (code >= 0 && code <= HighestCode) {
                    const CommandSlot& slot = Slots()[static_cast<std::size_t>(code)];
                    // A returning slot ends this dispatch call with the handler's result, or true
                    // when no handler is installed. Other slots run their handler, if any, and
                    // continue. Codes outside the table are skipped.
                    if (slot.returning) return slot.handler ? slot.handler(in) : true;
                    if (slot.handler) slot.handler(in);
                }
                break;
        }
        // Every command that continues counts toward the frame limit. When the limit is reached,
        // the next call resumes after this command, because of the step back at the start.
        if (++FrameCommandCounter >= FrameCommandLimit) return true;
    }
}

}  // namespace Game
