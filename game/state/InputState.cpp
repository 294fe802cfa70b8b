// The live input record: its one instance, its reset, the forced-input block and the stick directions.
#include "game/state/InputState.h"

#include <cmath>

namespace Game {

namespace {

InputState& BuildLiveInput() {
    static InputState state;
    return state;
}
// The record exists from static initialisation on.
[[maybe_unused]] InputState& s_builtAtStart = BuildLiveInput();

}  // namespace

InputState& LiveInputState() { return BuildLiveInput(); }

int StickAngle(int x, int y) {
    constexpr double pi = 3.1415926535;
    // -y as an integer, so that a centred stick takes atan2(0, +0).
    double down = static_cast<double>(-static_cast<long long>(y));
    int degrees = static_cast<int>(std::atan2(static_cast<double>(x), down) * 1800.0 / pi);
    return (2700 + degrees) % 3600;
}

int StickMagnitude(int x, int y) {
    double dx = x, dy = y;
    return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

void InputState::Reset() {
    keys = {};
    prevKeys = {};
    wheelDelta = 0;
    mouseDeltaX = mouseDeltaY = 0;
    prevMouseX = prevMouseY = 0;
    verticalLatch = {};
    horizontalLatch = {};
    decideRepeat = cancelRepeat = 0;
    decideHoldFrames = cancelHoldFrames = 0;
    screenshotKeyHeld = screenshotKeyPressed = 0;
    escapeHeld = escapePressed = 0;
    padBits = 0;
    leftStickX = leftStickY = rightStickX = rightStickY = 0;
    leftTrigger = 0;
    axisZ = 0;
    rawAxes = {};
    ForcedInput = ForcedInputBlock{};
    keyEnabled.fill(1);
    inputEnabled.fill(1);
    moveEnabled.fill(1);
    mouseEnabled = padEnabled = 1;
    povUsable = 1;
    povRaw = povLastStraight = povFourWay = -1;
}

void ClearForcedInput() { LiveInputState().ForcedInput = ForcedInputBlock{}; }

}  // namespace Game
