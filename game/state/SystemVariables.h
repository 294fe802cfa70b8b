// System variables (IDs 9,000,000 - 9,099,999) and system strings (9,900,000 - 9,999,999): the runtime's
// settings and state as event scripts see them.
//
// The variable store passes the index within the range (id - 9,000,000, id - 9,900,000). The variables of a
// store read and write its own screen state (VariableStore::owner) where the value belongs to a game state.
// An index without a variable reads -1 and ignores writes; a string without a meaning reads empty. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

namespace Game {

class VariableStore;

std::int32_t GetSystemVariable(const VariableStore& store, int index);
void SetSystemVariable(VariableStore& store, int index, std::int32_t value);
std::string GetSystemString(int index);
void SetSystemString(int index, std::string text);

}  // namespace Game
