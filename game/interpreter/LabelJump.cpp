// The loop-stack changes of a jump to a label.
#include "game/interpreter/LabelJump.h"

#include "game/interpreter/InterpreterRun.h"

namespace Game {

namespace {

bool IsLoopStart(int code) { return code == 170 || code == 179 || code == 179000; }
bool IsLoopEnd(int code) { return code == 498 || code == 498000 || code == 498001; }

// Decodes a tag: the tens are the indent, and a last digit of 1 marks a loop without a count,
// which gets UnboundedLoopCount. Tag 31 gives indent 3 with count 2000000000; tag 30 gives indent
// 3 with count 0.
LoopStackChange FromTag(int tag) {
    LoopStackChange change;
    change.indent = tag / 10;
    change.count = tag % 10 == 1 ? UnboundedLoopCount : 0;
    return change;
}

}  // namespace

const std::string& FirstText(const EventCommand& command) {
    static const std::string empty;
    return command.stringArgs.empty() ? empty : command.stringArgs[0];
}

// Scans the list once from the top. Until a label or the jump line is reached, open tracks the
// loops around the current line. If a matching label 212 comes first, lines up to the jump put
// changes at the front: a loop start pops, and a loop end pushes the loop being re-entered. If the
// jump comes first, lines up to the next matching label append changes: a loop start pushes and a
// loop end pops.
int FindLabelJump(const std::vector<EventCommand>& list, int jumpLine,
                  const std::function<bool(const EventCommand& label)>& matches, std::vector<LoopStackChange>& changes) {
    std::vector<int> open;  // S: indent * 10 + 1 for a loop without count, indent * 10 for a counted loop
    std::vector<LoopStackChange> ops;  // T
    enum class Phase { Before, Backward, Forward } phase = Phase::Before;
    int found = -1;
    LoopStackChange pop;
    pop.pop = true;
    int size = static_cast<int>(list.size());
    for (int line = 0; line < size; ++line) {
        const EventCommand& command = list[static_cast<std::size_t>(line)];
        int code = command.Code();
        if (line == jumpLine) {
            if (phase == Phase::Backward) break;
            phase = Phase::Forward;
            continue;
        }
        // Only code 170 is tagged as a loop without a count; codes 179 and 179000 get count 0.
        int tag = command.indent * 10 + (code == 170 ? 1 : 0);
        if (phase == Phase::Before) {
            if (IsLoopStart(code)) open.push_back(tag);
            else if (IsLoopEnd(code) && !open.empty()) open.pop_back();
            else if (code == 212 && matches(command)) {
                found = line;
                phase = Phase::Backward;
            }
        } else if (phase == Phase::Backward) {
            if (IsLoopStart(code)) {
                open.push_back(tag);
                ops.insert(ops.begin(), pop);
            } else if (IsLoopEnd(code)) {
                if (open.empty()) continue;
                ops.insert(ops.begin(), FromTag(open.back()));
                open.pop_back();
            }
        } else {
            if (IsLoopStart(code)) {
                open.push_back(tag);
                ops.push_back(FromTag(tag));
            } else if (IsLoopEnd(code)) {
                if (!open.empty()) open.pop_back();
                ops.push_back(pop);
            } else if (code == 212 && matches(command)) {
                found = line;
                break;
            }
        }
    }
    // When no label matches, changes keeps whatever the caller passed in.
    if (found < 0) return -1;
    changes = std::move(ops);
    return found;
}

}  // namespace Game
