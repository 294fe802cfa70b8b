// The preparation of the loaded common events: comment runs, loop and branch targets, label jumps and the
// fast forms of variable, condition and database commands.
#include <map>
#include <string>
#include <vector>

#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/LabelJump.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/VariableStore.h"

namespace Game {

namespace {

// The prepared forms 179000, 498000 and 498001 count as loop lines too, so the passes recognise
// lines already rewritten by an earlier preparation.
bool IsLoopStart(int code) { return code == 170 || code == 179 || code == 179000; }
bool IsLoopEnd(int code) { return code == 498 || code == 498000 || code == 498001; }

// The command code is held in intArgs[0]; an empty list gets the code as its only value.
void SetCode(EventCommand& command, int code) {
    if (command.intArgs.empty()) command.intArgs.push_back(code);
    else command.intArgs[0] = code;
}

void PassComments(std::vector<EventCommand>& list) {
    auto commentLike = [](int code) {
        return code == 103 || code == 103000 || (TestPlayFlag == 0 && (code == 106 || code == 107));
    };
    int size = static_cast<int>(list.size());
    for (int s = 0; s < size;) {
        if (!commentLike(list[static_cast<std::size_t>(s)].Code())) {
            ++s;
            continue;
        }
        int e = s;
        while (e + 1 < size && commentLike(list[static_cast<std::size_t>(e + 1)].Code())) ++e;
        if (e > s) {
            list[static_cast<std::size_t>(s)].preparedValues = {e};
            SetCode(list[static_cast<std::size_t>(s)], 103000);
        }
        s = e + 1;
    }
}

// Keeps a stack of enclosing loop starts with -1 at the bottom, and a loop end never pops that
// sentinel. A 176 inside a loop becomes 176000 with the innermost start and a 0 that PassLoopEnds
// fills in; outside any loop it stays 176.
void PassContinues(std::vector<EventCommand>& list) {
    std::vector<int> starts{-1};
    for (std::size_t i = 0; i < list.size(); ++i) {
        int code = list[i].Code();
        if (IsLoopStart(code)) starts.push_back(static_cast<int>(i));
        else if (IsLoopEnd(code) && starts.size() > 1) starts.pop_back();
        else if (code == 176 && starts.back() != -1) {
            list[i].preparedValues = {starts.back(), 0};
            SetCode(list[i], 176000);
        }
    }
}

// Walks backwards, so the stack top is always the innermost loop end enclosing the current line.
// pop never removes the -1 sentinel, which marks lines outside any loop.
void PassLoopEnds(std::vector<EventCommand>& list) {
    std::vector<int> ends{-1};
    auto pop = [&]() {
        int e = ends.back();
        if (ends.size() > 1) ends.pop_back();
        return e;
    };
    for (int s = static_cast<int>(list.size()) - 1; s >= 0; --s) {
        EventCommand& command = list[static_cast<std::size_t>(s)];
        int code = command.Code();
        if (IsLoopEnd(code)) {
            ends.push_back(s);
        } else if (code == 170) {
            // A 170 start gives its matching end code 498000 and the start's index.
            int e = pop();
            if (e != -1) {
                list[static_cast<std::size_t>(e)].preparedValues = {s};
                SetCode(list[static_cast<std::size_t>(e)], 498000);
            }
        } else if (code == 179 || code == 179000) {
            // A 179 whose argument 1 is 0 takes the index of its own end, read before the pop.
            // Start 2 with end 9 gives the start the value 9 and the end the value 2.
            if (command.intArgs.size() > 1 && command.intArgs[1] == 0) {
                command.preparedValues = {ends.back()};
                SetCode(command, 179000);
            }
            int e = pop();
            if (e != -1) {
                list[static_cast<std::size_t>(e)].preparedValues = {s};
                SetCode(list[static_cast<std::size_t>(e)], 498001);
            }
        } else if (code == 171 && ends.back() != -1) {
            // A 171 inside a loop becomes 171000 and records the innermost end.
            command.preparedValues = {ends.back()};
            SetCode(command, 171000);
        } else if (code == 176000) {
            // A 176000 that has no enclosing end, or lacks its two values, goes back to 176 with
            // no values.
            if (ends.back() == -1 || command.preparedValues.size() < 2) {
                SetCode(command, 176);
                command.preparedValues.clear();
            } else {
                command.preparedValues[1] = ends.back();
            }
        }
    }
}

// Values below 1000000 are literals, so the pointer points into the command's own arguments.
// Larger values are looked up in the variable store and may give null, and a missing argument also
// gives null.
std::int32_t* OperandPointer(EventCommand& command, std::size_t index, int commonEvent) {
    int value = IntArg(command, index);
    if (value < 1000000) return index < command.intArgs.size() ? &command.intArgs[index] : nullptr;
    return LiveVariableStore().IntPtr(value, commonEvent);
}

// Earlier preparation is cleared first, so a refused command keeps no stale pointers.
void PrepareVariable(EventCommand& command, int number) {
    command.preparedValues.clear();
    command.preparedOperands.clear();
    int target = IntArg(command, 1), a = IntArg(command, 2), b = IntArg(command, 3), flags = IntArg(command, 4);
    // The fast form is refused for fewer than five arguments, a target of VariableDatabaseBase,
    // any flag bit in 0x100FF, or operands that are not integer variables or that lie in the user
    // database.
    if (command.intArgs.size() < 5 || target == VariableDatabaseBase || (flags & 0x100FF) != 0) return;
    if (!IsIntegerVariableId(a) || a >= UserDatabaseBase || !IsIntegerVariableId(b) || b >= UserDatabaseBase) return;
    // Only the store's own lists are kept by address: database cells move when their type changes.
    if (target >= UserDatabaseBase) return;
    std::vector<std::int32_t*> q{LiveVariableStore().IntPtr(target, number), OperandPointer(command, 2, number),
                                 OperandPointer(command, 3, number)};
    // The eight values exist from here on even when a pointer is null; in that case p[0] stays 0
    // and no operands are kept.
    command.preparedValues.assign(8, 0);
    if (q[0] == nullptr || q[1] == nullptr || q[2] == nullptr) return;
    command.preparedOperands = q;
    int assignment = (flags >> 8) & 15, calculation = (flags >> 12) & 15;
    auto& p = command.preparedValues;
    p[1] = assignment;
    p[2] = calculation;
    // p[0] is 2 when the calculation is 0 or 1 and the second operand is 0; otherwise it is 1.
    p[0] = (calculation <= 1 && b == 0) ? 2 : 1;
    // Assignment 2 with calculation 1 gives 210021. Assignment 4 gets 210040 or 210041 only for
    // two literals whose sum is nonzero (calculation 0) or which differ (calculation 1). Every
    // other command keeps code 121 along with its values.
    if (assignment < 4 && calculation < 3) {
        SetCode(command, 210000 + 10 * assignment + calculation);
    } else if (assignment == 4 && a < 1000000 && b < 1000000 &&
               ((calculation == 0 && static_cast<std::int64_t>(a) + b != 0) || (calculation == 1 && a != b))) {
        SetCode(command, 210040 + calculation);
    }
}

// p holds the ready mark in p[0], the comparison count in p[1], each comparison's operator nibble
// from p[2] on, and the line of a 401 case at p[6 + its position among the cases]. p[10] then
// takes the first 420 case, or the branch end if there is none. q holds a left and a right pointer
// for each comparison.
void PrepareCondition(std::vector<EventCommand>& list, std::size_t line, int number) {
    EventCommand& command = list[line];
    int n = IntArg(command, 1) & 15;
    command.preparedValues.clear();
    command.preparedOperands.clear();
    // Five or more comparisons are left to the handler.
    if (n >= 5) return;
    std::vector<std::int32_t> p(12, 0);
    std::vector<std::int32_t*> q;
    p[1] = n;
    for (int k = 0; k < n; ++k) {
        std::size_t l = static_cast<std::size_t>(2 + 3 * k);
        // Comparison k uses argument 2+3k as the left side, 3+3k as the right side and 4+3k as its
        // flags. Any null pointer or too-short command leaves the condition unprepared.
        int left = IntArg(command, l), right = IntArg(command, l + 1), flags = IntArg(command, l + 2);
        // Database cells are left to the handler: their storage moves when a type grows or shrinks.
        if (left >= UserDatabaseBase || l >= command.intArgs.size()) return;
        std::int32_t* leftPtr = LiveVariableStore().IntPtr(left, number);
        if (leftPtr == nullptr) return;
        std::int32_t* rightPtr = nullptr;
        // With flag 0x10 set, or a right value below 1000000, the right side is the literal held
        // in the command.
        if (!(flags & 0x10) && right >= 1000000) {
            if (right >= UserDatabaseBase) return;
            rightPtr = LiveVariableStore().IntPtr(right, number);
        } else if (l + 1 < command.intArgs.size()) {
            rightPtr = &command.intArgs[l + 1];
        }
        if (rightPtr == nullptr || l + 2 >= command.intArgs.size()) return;
        q.push_back(leftPtr);
        q.push_back(rightPtr);
        p[static_cast<std::size_t>(2 + k)] = flags & 15;
    }
    // The cases at the condition's indent, up to its branch end.
    int indent = command.indent;
    int end = -1;
    std::vector<std::size_t> cases;
    int slot = 0;
    for (std::size_t i = line + 1; i < list.size(); ++i) {
        const EventCommand& c = list[i];
        // Lines at other indents belong to nested blocks and are skipped.
        if (c.indent != indent) continue;
        int code = c.Code();
        if (code == 499) {
            end = static_cast<int>(i);
            break;
        }
        if (code == 401 || code == 420 || code == 420000) {
            // A sixth case line leaves the condition unprepared.
            if (slot >= 6) return;
            if (code == 401) p[static_cast<std::size_t>(6 + slot)] = static_cast<int>(i);
            ++slot;
            cases.push_back(i);
        }
    }
    // A condition with no 499 end at its indent also stays unprepared.
    if (end < 0 || slot >= 6) return;
    p[10] = end;
    for (std::size_t i = line + 1; i < static_cast<std::size_t>(end); ++i) {
        int code = list[i].Code();
        if (list[i].indent == indent && (code == 420 || code == 420000)) {
            p[10] = static_cast<int>(i);
            break;
        }
    }
    // Each case line gets 2 and the end. In PassCommands, 401 and 420 lines are filled only when
    // their values are still empty, so these are kept.
    for (std::size_t i : cases) list[i].preparedValues = {2, end};
    p[0] = 1;
    command.preparedValues = p;
    command.preparedOperands = q;
    // With one comparison, the code carries the operator: operator 3 gives 111003, within the
    // 111000-111015 range that PassCommands maps back.
    if (n == 1) SetCode(command, 111000 + p[2]);
}

// The jump target is found once, here. A name containing a backslash gets no preparation.
void PrepareLabelJump(std::vector<EventCommand>& list, std::size_t line) {
    EventCommand& command = list[line];
    const std::string name = FirstText(command);
    command.preparedValues.clear();
    if (name.find('\\') != std::string::npos) return;
    std::vector<LoopStackChange> changes;
    int found = FindLabelJump(list, static_cast<int>(line),
                              [&](const EventCommand& label) { return FirstText(label) == name; }, changes);
    if (found < 0) return;
    // p is 1, the target line and the number of loop stack changes, followed by a pair for each
    // change: -1, -1 for a pop, otherwise its indent and count. A pop followed by a change at
    // indent 2 with count 3 gives 1, target, 2, -1, -1, 2, 3.
    std::vector<std::int32_t> p{1, found, 0};
    for (const LoopStackChange& change : changes) {
        p[2] += 1;
        if (change.pop) {
            p.push_back(-1);
            p.push_back(-1);
        } else {
            p.push_back(change.indent);
            p.push_back(change.count);
        }
    }
    list[line].preparedValues = std::move(p);
}

Database* DatabaseByNumber(int d) {
    switch (d) {
        case 0: return &VariableDatabase;
        case 1: return &SystemDatabase;
        case 2: return &UserDatabase;
        default: return nullptr;
    }
}

// Type, data and field names the command gives are turned into numbers once, where the names are known.
void ResolveDatabaseNames(EventCommand& command, int d) {
    // Flags 0x10000, 0x20000 and 0x40000 of argument 4 mark the type, data and field as names held
    // in texts 1, 2 and 3. A found name replaces the number, and its flag is cleared unless
    // another of these arguments is -3.
    if (d > 2 || command.intArgs.size() < 5) return;
    const DatabaseNameIndex& names = DatabaseNameIndexes[d];
    auto& args = command.intArgs;
    auto text = [&](std::size_t i) -> const std::string* {
        return i < command.stringArgs.size() ? &command.stringArgs[i] : nullptr;
    };
    auto find = [](const std::map<std::string, int>& map, const std::string* name, int& out) {
        if (name == nullptr) return false;
        auto it = map.find(*name);
        if (it == map.end()) return false;
        out = it->second;
        return true;
    };
    int value = 0;
    if ((args[4] & 0x10000) && find(names.typeNumbers, text(1), value)) {
        args[1] = value;
        if (args[2] != -3 && args[3] != -3) args[4] &= ~0x10000;
    }
    int type = args[1];
    // Data and field names need a literal type from 0 to 999999, and data names are looked up only
    // for databases 1 and 2.
    if (type < 0 || type >= 1000000) return;
    auto typeIndex = static_cast<std::size_t>(type);
    if ((args[4] & 0x20000) && d != 0 && typeIndex < names.dataNumbers.size() &&
        find(names.dataNumbers[typeIndex], text(2), value)) {
        args[2] = value;
        if (args[3] != -3) args[4] &= ~0x20000;
    }
    if ((args[4] & 0x40000) && typeIndex < names.fieldNumbers.size() &&
        find(names.fieldNumbers[typeIndex], text(3), value)) {
        args[3] = value;
        if (args[2] != -3) args[4] &= ~0x40000;
    }
}

void PrepareDatabase(EventCommand& command, int number) {
    // Bits 8-11 of argument 4 choose the database. Names are resolved before any check, so even a
    // refused command keeps the numbers that were found.
    int d = (IntArg(command, 4) >> 8) & 15;
    ResolveDatabaseNames(command, d);
    int flags = IntArg(command, 4);
    Database* db = DatabaseByNumber(d);
    if (db == nullptr) return;
    command.preparedValues.clear();
    command.preparedOperands.clear();
    if (command.intArgs.size() < 6) return;
    int type = IntArg(command, 1), data = IntArg(command, 2), field = IntArg(command, 3), variable = IntArg(command, 5);
    // The fast form needs an integer variable outside the user database, a literal non-negative
    // type and field, low flag nibble 0, no unresolved data name, an existing type and field, and
    // a field code from 1000 to 1999.
    if (!IsIntegerVariableId(variable) || variable >= UserDatabaseBase) return;
    if (type >= 1000000 || field >= 1000000 || type < 0 || data < 0 || field < 0) return;
    if ((flags & 15) != 0 || (flags & 0x20000) != 0) return;
    if (type >= static_cast<int>(db->typeEntries.size())) return;
    const auto& codes = db->typeEntries[static_cast<std::size_t>(type)].fieldCodes;
    if (field >= static_cast<int>(codes.size())) return;
    int fieldCode = codes[static_cast<std::size_t>(field)];
    if (fieldCode < 1000 || fieldCode > 1999) return;
    std::int32_t* q1 = OperandPointer(command, 2, number);
    std::int32_t* q2 = OperandPointer(command, 5, number);
    if (q1 == nullptr || q2 == nullptr) return;
    int direction = (flags >> 12) & 15;
    // The values are the ready mark, the field code less 1000, flag bits 4-7, the direction from
    // bits 12-15 (also added to code 250100), and whether data lies below the type's data count,
    // which is never marked for database 0.
    command.preparedValues = {0, fieldCode - 1000, (flags >> 4) & 15, direction, 0};
    command.preparedOperands = {nullptr, q1, q2, nullptr};
    SetCode(command, 250100 + direction);
    if (data < db->GetDatabaseDataCount(type) && d != 0) command.preparedValues[4] = 1;
    command.preparedValues[0] = 1;
}

// Pass 4; false when the ValWatch abort of test play was met.
bool PassCommands(std::vector<EventCommand>& list, int number) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        EventCommand& command = list[i];
        int code = command.Code();
        // Prepared codes go back to their base codes first, so a list prepared before is prepared
        // again from those codes.
        if ((code >= 210000 && code <= 210043 && code % 10 <= 3 && (code - 210000) / 10 <= 4)) code = 121;
        if (code >= 111000 && code <= 111015) code = 111;
        if (code >= 250100 && code <= 250115) code = 250;
        if (code != command.Code()) SetCode(command, code);
        switch (code) {
            case 121: PrepareVariable(command, number); break;
            case 111: PrepareCondition(list, i, number); break;
            // A case line not claimed by a prepared condition gets 1 and the next line at its own
            // indent.
            case 401:
                if (command.preparedValues.empty()) {
                    for (std::size_t j = i + 1; j < list.size(); ++j)
                        if (list[j].indent == command.indent) {
                            command.preparedValues = {1, static_cast<int>(j)};
                            break;
                        }
                }
                break;
            case 420:
                if (command.preparedValues.empty()) {
                    for (std::size_t j = i + 1; j < list.size(); ++j)
                        if (list[j].indent == command.indent) {
                            command.preparedValues = {1, static_cast<int>(j)};
                            break;
                        }
                    // Only an unclaimed 420 becomes 420000; a claimed one keeps code 420.
                    SetCode(command, 420000);
                }
                break;
            case 106:
                if (command.stringArgs.empty()) break;
                // In test play, a "ValWatch:" text stops all preparation. Otherwise, every debug
                // text except one starting "MessageBox:" becomes a plain 103 comment.
                if (TestPlayFlag != 0) {
                    if (command.stringArgs[0].rfind("ValWatch:", 0) == 0) return false;
                } else if (command.stringArgs[0].rfind("MessageBox:", 0) != 0) {
                    SetCode(command, 103);
                }
                break;
            case 213: PrepareLabelJump(list, i); break;
            case 250: PrepareDatabase(command, number); break;
            default: break;
        }
    }
    return true;
}

}  // namespace

// The next PrepareCommonEvents clears this flag again.
void InvalidatePreparedOperands() { RunState.preparedOperandsStale = true; }

void PrepareCommonEvents() {
    RunState.preparedOperandsStale = false;
    // The unprepared list is kept only where the test-play abort can need it.
    std::vector<CommonEvent> kept;
    if (TestPlayFlag != 0) kept = CommonEventList;
    for (std::size_t i = 0; i < CommonEventList.size(); ++i) {
        // Window messages are pumped at events 0, 40, 80 and so on, so the window keeps answering
        // during a long preparation.
        if (i % 40 == 0) RaZod::PumpWindowMessages();
        std::vector<EventCommand>& list = CommonEventList[i].commands;
        int number = static_cast<int>(i);
        PassComments(list);
        PassContinues(list);
        PassLoopEnds(list);
        if (!PassCommands(list, number)) {
            // The abort restores every event from the copy taken before the loop, including events
            // already prepared, and then shows the title message for 400 ms.
            CommonEventList = std::move(kept);
            RaZod::SetMainWindowTitle(LocalizeTextUtf8(u"* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
            RaZod::PumpWindowMessages();
            RaZod::WaitMilliseconds(400);
            return;
        }
    }
}

}  // namespace Game
