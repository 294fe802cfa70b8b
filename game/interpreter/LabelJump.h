// The loop-stack changes of a jump to a label, worked out over a command list (for the preparation and the
// jump command itself).
//
// Callers pass the list, the jump's line and a test that says whether a label command's name is the wanted one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "game/data/EventData.h"

namespace Game {

// One loop-stack change of a jump: a pop, or a push of an indent with its count.
struct LoopStackChange {
    bool pop = false;
    int indent = 0;
    int count = 0;
};

// The label's line, or -1 when no label matches; `changes` gets the loop-stack operations in order.
int FindLabelJump(const std::vector<EventCommand>& list, int jumpLine,
                  const std::function<bool(const EventCommand& label)>& matches, std::vector<LoopStackChange>& changes);

// The first text of a command, "" when it has none.
const std::string& FirstText(const EventCommand& command);
// Integer argument i, 0 when the command holds fewer.
inline int IntArg(const EventCommand& command, std::size_t i) {
    return i < command.intArgs.size() ? command.intArgs[i] : 0;
}

}  // namespace Game
