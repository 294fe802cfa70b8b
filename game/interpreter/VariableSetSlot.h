// The short way to the variable sets (IDs 2,000,000 - 2,999,999), the operands scripts use most.
//
// Such an ID means the same slot relative to any script, and a read or write of it through the store does nothing
// else but clear the store's one-shot map (mapId). A caller that reads or writes the slot directly clears mapId
// itself. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/state/VariableStore.h"

namespace Game {

inline bool IsVariableSetId(int id) { return id >= VariableSetBase && id < StringVariableBase; }

// The slot of a variable-set ID, or null when its set is not that long (a read gives 0, a write is refused).
inline std::int32_t* VariableSetSlot(VariableStore& store, int id) {
    std::size_t set = static_cast<std::size_t>((id - VariableSetBase) / 100000);
    std::size_t index = static_cast<std::size_t>(id % 100000);
    if (set >= store.variableSets.size()) return nullptr;
    std::vector<std::int32_t>& slots = store.variableSets[set];
    return index < slots.size() ? &slots[index] : nullptr;
}

}  // namespace Game
