// System variables and system strings: until their table is filled in, every index is one without a variable.
#include "game/state/SystemVariables.h"

namespace Game {

std::int32_t GetSystemVariable(const VariableStore& store, int index) {
    (void)store;
    (void)index;
    return -1;
}

void SetSystemVariable(VariableStore& store, int index, std::int32_t value) {
    (void)store;
    (void)index;
    (void)value;
}

std::string GetSystemString(int index) {
    (void)index;
    return std::string();
}

void SetSystemString(int index, std::string text) {
    (void)index;
    (void)text;
}

}  // namespace Game
