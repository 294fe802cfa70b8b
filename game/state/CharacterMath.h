// Small helpers shared by the character movement and the frame update: saturation to 32 bits, the rounding-up
// quarter, the wrap of a value into a lap, and the system variables the characters read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Game::CharacterMath {

using i64 = std::int64_t;

inline std::int32_t Clamp32(i64 v) {
    return static_cast<std::int32_t>(std::clamp<i64>(v, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
}

// v / 4 rounded toward plus infinity.
inline i64 QuarterUp(i64 v) { return v / 4 + (v % 4 > 0 ? 1 : 0); }

// Adds `lap` to v as often as it takes to bring v to at least `bound` (nothing when lap is not positive).
inline i64 RaiseTo(i64 v, i64 bound, i64 lap) {
    if (lap <= 0 || v >= bound) return v;
    return v + (bound - v + lap - 1) / lap * lap;
}

// Index into a seven-entry table: values outside 0 .. 6 read the nearest end.
inline int TableIndex(int v) { return std::clamp(v, 0, 6); }

// A system variable of the running game: 129 and 130 the diagonal speed percentages, 131 and 132 the camera
// shift in pixels.
int SystemValue(int index);

}  // namespace Game::CharacterMath
