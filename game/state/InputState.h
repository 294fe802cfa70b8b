// The game's input record: keyboard, mouse and pad 1 read once per frame into game-level meaning.
//
// Every part of the game layer that reacts to input reads LiveInputState() and never asks the library.
// PollInput (game/shell/InputPoll.h) fills it once per frame (the game-scene loop, the error box, the
// function-key waits and the debug screens call it); ArmPovInput runs once before a game scene's loop. Event
// commands may clear enable flags or fill ForcedInput, which lasts until the end of the next poll. The record is
// reset at start-up and by each title/reset pass (InputState::Reset); the previous-poll values PollInput keeps
// for its edges live for the whole process, so a key held across a reset gives no new press. Main thread only;
// the library need not be started (reads without a window or pad give nothing).
#pragma once

#include <array>
#include <cstdint>

#include "Library/Main/Windows/DxInput.h"

namespace Game {

// Key indices (the library's key codes) that input polling names.
namespace KeyIndex {
constexpr int Escape = 1, Backspace = 14, Enter = 28, LeftCtrl = 29, LeftShift = 42, RightShift = 54, LeftAlt = 56,
              Space = 57, F2 = 60, F10 = 68, ScrollLock = 70, Pad8 = 72, Pad4 = 75, Pad6 = 77, Pad2 = 80, Pad0 = 82,
              F11 = 87, F12 = 88, Kanji = 148, PadEnter = 156, RightCtrl = 157, PrintScreen = 183, RightAlt = 184,
              Pause = 197, Up = 200, Left = 203, Right = 205, Down = 208, Insert = 210, LeftWindows = 219,
              RightWindows = 220;
}

// The "not forced" value of a forced mouse coordinate or wheel.
constexpr int NotForced = -1000;

// Input an event command hands to the next poll only.
struct ForcedInputBlock {
    std::array<std::uint8_t, 3> buttons{};     // buttons 1-3
    std::array<std::uint8_t, 4> directions{};  // up, down, left, right
    std::array<std::uint8_t, 256> keys{};      // by key index
    std::array<std::uint8_t, 3> mouseButtons{};  // left, middle, right (in this order)
    std::uint8_t wheelForced = 0;
    int mouseX = NotForced;  // screen pixels before scaling
    int mouseY = NotForced;
    int wheel = NotForced;
};

// The held, pressed and (F10 only) released flags of the function keys.
struct FunctionKeyFlags {
    std::uint8_t f2Held = 0, f2Pressed = 0;
    std::uint8_t f3Held = 0, f3Pressed = 0;
    std::uint8_t f4Held = 0, f4Pressed = 0;
    std::uint8_t f5Held = 0, f5Pressed = 0;
    std::uint8_t f6Held = 0, f6Pressed = 0;
    std::uint8_t f7Held = 0, f7Pressed = 0;
    std::uint8_t f9Held = 0, f9Pressed = 0;
    std::uint8_t f8Held = 0, f8Pressed = 0;
    std::uint8_t f10Held = 0, f10Pressed = 0, f10Released = 0;
    std::uint8_t f11Held = 0, f11Pressed = 0;
    std::uint8_t f12Held = 0, f12Pressed = 0;
};

// Directions are indexed up 0, down 1, left 2, right 3; mouse buttons left 0, right 1, middle 2; buttons 1-4 at
// 0-3. Flags hold 0 or 1. Direction values are numeric-keypad digits (8 up, 2 down, 4 left, 6 right, 7, 9, 1, 3
// the diagonals, 0 none).
struct InputState {
    InputState() { Reset(); }
    // Clears this poll's values and the forced block and allows every input again.
    void Reset();

    std::array<std::uint8_t, 3> mouseButtonHeld{};
    std::array<std::uint8_t, 4> directionHeld{};
    std::uint8_t ctrlHeld = 0, shiftHeld = 0;
    std::uint8_t ctrlPressed = 0, shiftPressed = 0;
    std::uint8_t altHeld = 0;
    std::array<std::uint8_t, 4> directionPressed{};
    std::array<std::uint8_t, 2> verticalLatch{};    // up, down
    std::array<std::uint8_t, 2> horizontalLatch{};  // left, right
    std::array<std::uint8_t, 4> fourWayLatch{};
    std::array<std::uint8_t, 3> mouseButtonNow{};
    std::array<std::uint8_t, 3> mouseButtonPressed{};
    int mouseX = 0, mouseY = 0;  // game pixels
    int dir8Held = 0;
    int dir4Held = 0;
    int dir4Pressed = 0;
    int dir4Repeat = 0;
    int dir8Changed = 0;
    int dir8Repeat = 0;
    int wheelDelta = 0;
    int mouseDeltaX = 0, mouseDeltaY = 0;
    int verticalHeld = 0, verticalPressed = 0, verticalRepeat = 0;
    int horizontalHeld = 0, horizontalPressed = 0, horizontalRepeat = 0;
    std::array<std::uint8_t, 4> deviceButtonHeld{};  // 1 decide, 2 cancel, 3 sub, 4 left trigger
    std::array<std::uint8_t, 4> deviceButtonPressed{};
    std::array<std::uint8_t, 4> buttonHeld{};  // as the game sees them: the devices or the replay
    std::array<std::uint8_t, 4> buttonPressed{};
    FunctionKeyFlags functionKeys;
    std::uint8_t screenshotKeyHeld = 0, screenshotKeyPressed = 0;
    int prevMouseX = 0, prevMouseY = 0;
    int rawMouseX = 0, rawMouseY = 0;  // before clamping and scaling
    std::array<std::uint8_t, 256> keys{};     // after the enable mask and the forced keys
    std::array<std::uint8_t, 256> rawKeys{};  // read whether or not the window is active
    std::array<std::uint8_t, 256> prevKeys{};
    int decideRepeat = 0, cancelRepeat = 0;
    int decideHoldFrames = 0, cancelHoldFrames = 0;
    std::uint8_t enterHeld = 0, enterPressed = 0;
    std::uint32_t padBits = 0;  // pad 1's button bits, plus 0x4000 / 0x8000 for the left / right trigger
    ForcedInputBlock ForcedInput;
    std::array<std::uint8_t, 256> keyEnabled{};
    std::array<std::uint8_t, 7> inputEnabled{};  // buttons 1-3, up, down, left, right
    std::array<std::uint8_t, 7> moveEnabled{};   // the same seven, for player movement
    std::uint8_t mouseEnabled = 1, padEnabled = 1;
    std::uint8_t escapeHeld = 0, escapePressed = 0;
    std::uint8_t povUsable = 1;
    std::uint8_t windowsKeyHeld = 0, windowsKeyPressed = 0;
    RaZod::JoypadDirectInputState padState{};
    RaZod::JoypadAnalogState padAnalogState{};
    std::uint8_t forcedEnter = 0;
    int povRaw = -1;           // hundredths of a degree, -1 centred
    int povLastStraight = -1;  // the last of 0, 9000, 18000, 27000 shown
    int povFourWay = -1;
    int leftStickX = 0, leftStickY = 0;  // -1000..1000
    int rightStickX = 0, rightStickY = 0;
    int leftTrigger = 0, rightTrigger = 0;  // 0..1000, -1 when not read from a trigger
    int axisZ = 0;
    std::array<int, 5> rawAxes{};  // X, Y, Rx, Ry, Rz
};

// The one record of the running game (built at static initialisation).
InputState& LiveInputState();

// Sets every forced flag to 0 and the forced mouse position and wheel to "not forced".
void ClearForcedInput();

// The direction of a stick position: the angle in tenths of a degree clockwise from right (0 right, 900 down,
// 1800 left, 2700 up) and the distance from the centre.
int StickAngle(int x, int y);
int StickMagnitude(int x, int y);

}  // namespace Game
