// The arithmetic of the screen filters, kept apart from drawing so that it can be checked on its own: the hue
// wrap and the filter calls one filter pass of the screen state makes.
//
// Pure functions of the screen state's values; ScreenState::ApplyScreenFilters runs the planned calls on the
// render screen. Safe on any thread.
#pragma once

#include <vector>

namespace Game {

class ScreenState;

// Filter kinds of the graph filter the passes use.
constexpr int ScreenFilterGauss = 1;  // pixel width, strength x 100
constexpr int ScreenFilterHsb = 5;    // hue mode, hue, saturation, brightness

// Mode 0 (relative): into -180..180 (from below: -180..179, from above: -179..180). Mode 1 (absolute): into
// 0..359 from below, 1..360 from above. Other modes, and values already inside, unchanged.
int WrapHue(int hueMode, int hue);

struct ScreenFilterCall {
    int kind = 0;  // ScreenFilterHsb or ScreenFilterGauss
    int a = 0, b = 0, c = 0, d = 0;  // the kind's parameters in order (unused ones 0)
    bool operator==(const ScreenFilterCall&) const = default;
};

// The filter calls of pass A (pass 0) or pass B (pass 1) in this frame, in order: at most one
// hue-saturation-brightness call and one blur call. Nothing unless the screen filter is on (1).
std::vector<ScreenFilterCall> PlanScreenFilterPass(const ScreenState& state, int pass);

}  // namespace Game
