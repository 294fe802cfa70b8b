// The start-condition test of map-event pages.
#include "game/state/PageConditions.h"

#include <cstdint>

#include "game/data/CommonEvent.h"
#include "game/state/VariableStore.h"

namespace Game {

namespace {

// An operand inside one of the "this event" ranges becomes the same slot or field of event `eventId`.
std::int32_t ThisEventOperand(std::int32_t operand, int eventId, std::int32_t selfFirst) {
    // eventId * 10 is formed in 64 bits, so the sum cannot overflow before `wrap` truncates it
    // back to 32 bits.
    const std::int64_t event10 = std::int64_t{eventId} * 10;
    auto wrap = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
    // Only the last digit survives. For event 3, an operand ending in 7 becomes MapSelfBase + 37.
    if (operand >= selfFirst && operand <= 1199999) operand = wrap(MapSelfBase + event10 + operand % 10);
    // Event-information operands move the same way, to event `eventId`'s block at
    // MapEventInfoBase.
    if (operand >= MapEventInfoRelativeBase && operand <= 9199999)
        operand = wrap(MapEventInfoBase + event10 + operand % 10);
    return operand;
}

}  // namespace

bool CheckPageConditions(const PageConditions& conditions, int eventId) {
    VariableStore& store = LiveVariableStore();
    // operators, left and right are read in parallel by index; an empty list gives true.
    for (std::size_t i = 0; i < conditions.operators.size(); ++i) {
        const std::uint8_t op = conditions.operators[i];
        // A condition with bit 0 clear stops the test with true, even if later entries exist.
        if ((op & 1) == 0) return true;
        // On the left every map self variable is this event's; on the right only the relative range is.
        const std::int32_t l = store.ReadInt(ThisEventOperand(conditions.left[i], eventId, MapSelfBase));
        const std::int32_t r = store.ReadInt(ThisEventOperand(conditions.right[i], eventId, MapSelfRelativeBase));
        bool holds;
        // The high nibble selects the comparison, in the same order as CompareValues.
        switch (op >> 4) {
            case 0: holds = l > r; break;
            case 1: holds = l >= r; break;
            case 2: holds = l == r; break;
            case 3: holds = l <= r; break;
            case 4: holds = l < r; break;
            case 5: holds = l != r; break;
            case 6: holds = (l & r) == conditions.right[i]; break;
            default: holds = false; break;
        }
        if (!holds) return false;
    }
    return true;
}

bool CompareValues(int op, int v, int r) {
    switch (op) {
        case 0: return v > r;
        case 1: return v >= r;
        case 2: return v == r;
        case 3: return v <= r;
        case 4: return v < r;
        case 5: return v != r;
        // True when every bit of r is set in v: v = 13 and r = 5 gives 5 == 5, true; r = 6 gives
        // 4, false.
        case 6: return (v & r) == r;
        default: return false;
    }
}

bool CommonConditionHolds(const CommonEvent& event, int number) {
    int code = event.conditionVariable;
    // For number 2, a code ending in 05 becomes CommonSelfBase + 205. The trigger's high nibble is
    // the operator.
    if (code >= CommonSelfRelativeBase && code <= 1699999) code = CommonSelfBase + 100 * number + code % 100;
    return CompareValues(event.trigger >> 4, LiveVariableStore().ReadInt(code), event.conditionValue);
}

}  // namespace Game
