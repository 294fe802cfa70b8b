// Input polling: the hat arming and the per-frame poll of keyboard, mouse and pad 1 into the live input record.
#include "game/shell/InputPoll.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>

#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ReplayRecord.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

// The hat reading of a centred hat; PovAngle turns it into -1, and ArmPovInput and PollInput
// compare raw readings against it.
constexpr std::uint32_t PovCentred = 0xFFFFFFFFu;
// When an XInput trigger reads 10 or more out of 255, its bit is added to padBits, so the trigger
// also acts as a pad button; the left one is device button 3.
constexpr std::uint32_t LeftTriggerBit = 0x4000;
constexpr std::uint32_t RightTriggerBit = 0x8000;
// Indices into directionHeld, directionPressed, inputEnabled[3 + d] and the memory arrays; the
// digits 8, 2, 4, 6 follow the same order.
constexpr int Up = 0, Down = 1, Left = 2, Right = 3;

// What the poll remembers from the previous one, for the whole process (a reset does not touch it).
struct PollMemory {
    // Set on the first poll so the pad's dead zone is applied only once per process.
    bool deadZoneSet = false;
    // directionHeld of the previous poll; press edges, the latches and LatchFourWay compare
    // against it.
    std::array<std::uint8_t, 4> direction{};
    std::array<std::uint8_t, 4> deviceButton{};
    std::array<std::uint8_t, 4> button{};
    // Previous held states, kept only to turn the next poll's held values into pressed edges.
    std::uint8_t ctrl = 0, shift = 0, screenshot = 0, enter = 0, escape = 0, windowsKey = 0;
    std::array<std::uint8_t, 11> functionKey{};  // F2-F10, F11, F12 by their key order below
    // dir8Held of the previous poll; a different value this poll resets repeatCounter and sets
    // dir8Changed.
    int dir8 = 0;
    // Counted up on every poll and reset to 0 when no direction is latched or dir8Held changes.
    // Directions held from poll 1 give 0 on poll 1 (reset after the count), 1 on poll 2, and n-1
    // on poll n.
    int repeatCounter = 0;
    bool activeBefore1 = false;  // the window was active in the previous poll
    bool activeBefore2 = false;  // ... and in the one before
};
PollMemory s_memory;

// Saturates at INT_MAX, so a button held for very long keeps counting without overflowing.
void CountUp(int& n) {
    if (n < INT_MAX) ++n;
}

// Any reading other than the centred value passes through as an angle; ReadPov and PovInRange
// treat 0, 9000, 18000 and 27000 as the straight directions.
int PovAngle(std::uint32_t pov) { return pov == PovCentred ? -1 : static_cast<int>(pov); }

// The key index of a configured key code (100 + index), -1 when the code names no key.
int KeyOfCode(int code) { return code >= 100 && code <= 355 ? code - 100 : -1; }

// A code of 157 checks key 57; codes below 100 or above 355, including 0, never count as held.
bool ConfiguredKeyHeld(const InputState& in, int code) {
    int key = KeyOfCode(code);
    return key >= 0 && in.keys[key] != 0;
}

// Any bit of the mask being set counts, so a mask may name several pad buttons.
bool PadButtonHeld(const InputState& in, int mask) { return (in.padBits & static_cast<std::uint32_t>(mask)) != 0; }

bool AnyKey(const std::array<std::uint8_t, 256>& keys, std::initializer_list<int> indices) {
    for (int k : indices)
        if (keys[k]) return true;
    return false;
}

// The trigger-pad reading of a pad that is not an XInput pad (the pad kind decides the axes).
void ReadKindTriggers(InputState& in, const RaZod::JoypadDirectInputState& st) {
    // Kinds 6 to 9 take the triggers from buttons 7 and 8 alone, kinds 3 to 5 halve Rx and Ry, and
    // every other kind uses Rx and Ry as they are.
    int kind = RaZod::GetJoypadType(1);
    bool leftButton = (in.padBits & (16u << 6)) != 0;   // pad button 7
    bool rightButton = (in.padBits & (16u << 7)) != 0;  // pad button 8
    if (kind >= 6 && kind <= 9) {
        in.leftTrigger = leftButton ? 1000 : 0;
        in.rightTrigger = rightButton ? 1000 : 0;
        return;
    }
    // Outside kinds 6 to 9, Rx and Ry carry the triggers, so the right stick comes from Z and Rz
    // instead.
    in.rightStickX = st.Z;
    in.rightStickY = st.Rz;
    if (kind >= 3 && kind <= 5) {
        // With its button held, an Rx of 0 gives 500 and an Rx of 1000 gives 1000.
        in.leftTrigger = leftButton ? (st.Rx + 1000) / 2 : 0;
        in.rightTrigger = rightButton ? (st.Ry + 1000) / 2 : 0;
        return;
    }
    // A released button gives 0. A held button whose axis reads exactly 0 gives the full 1000;
    // otherwise it gives the axis value itself.
    auto trigger = [](bool button, int axis) { return !button ? 0 : axis == 0 ? 1000 : axis; };
    in.leftTrigger = trigger(leftButton, st.Rx);
    in.rightTrigger = trigger(rightButton, st.Ry);
}

// Reduces a hat reading to one of the four straight directions, the diagonals to the component that is new.
void ReadPov(InputState& in) {
    in.povRaw = PovAngle(in.padState.POV[0]);
    int a = in.povRaw;
    // A centred hat leaves povFourWay and povLastStraight as the last reading set them.
    if (a < 0) return;
    if (a % 9000 == 0) {
        in.povLastStraight = a;
        in.povFourWay = a;
        return;
    }
    // A diagonal keeps the component that joined last. 4500 after a straight 0 (up) gives 9000
    // (right), and after any other straight value gives 0 (up).
    int last = in.povLastStraight;
    switch (a) {
        case 4500: in.povFourWay = last == 0 ? 9000 : 0; break;
        case 13500: in.povFourWay = last == 18000 ? 9000 : 18000; break;
        case 22500: in.povFourWay = last == 18000 ? 27000 : 18000; break;
        case 31500: in.povFourWay = last == 0 ? 27000 : 0; break;
        // Angles that are neither straight nor one of these four diagonals leave povFourWay
        // unchanged.
        default: break;
    }
}

// Angles run 0 to 3599, with right at 0, down at 900, left at 1800 and up at 2700. Each direction
// covers 1350 and the ranges overlap, so a diagonal holds two directions. For example, 2250 lies
// in both Up and Left.
bool StickInRange(int direction, int angle) {
    switch (direction) {
        case Up: return angle >= 2025 && angle <= 3375;
        case Down: return angle >= 225 && angle <= 1575;
        case Left: return angle >= 1125 && angle <= 2475;
        default: return (angle >= 0 && angle <= 675) || (angle >= 2925 && angle <= 3599);
    }
}

// Each direction spans 90 degrees including both of its diagonals, so 4500 holds both Up and
// Right; a centred hat (-1) holds nothing.
bool PovInRange(int direction, int angle) {
    if (angle < 0) return false;
    switch (direction) {
        case Up: return (angle >= 0 && angle <= 4500) || (angle >= 31500 && angle <= 36000);
        case Down: return angle >= 13500 && angle <= 22500;
        case Left: return angle >= 22500 && angle <= 31500;
        default: return angle >= 4500 && angle <= 13500;
    }
}

// The arrow keys and the number-pad keys 8, 2, 4 and 6 each count as directions.
bool DirectionKeyHeld(const InputState& in, int direction) {
    switch (direction) {
        case Up: return in.keys[KeyIndex::Up] || in.keys[KeyIndex::Pad8];
        case Down: return in.keys[KeyIndex::Down] || in.keys[KeyIndex::Pad2];
        case Left: return in.keys[KeyIndex::Left] || in.keys[KeyIndex::Pad4];
        default: return in.keys[KeyIndex::Right] || in.keys[KeyIndex::Pad6];
    }
}

// Turns the device position and buttons, with any forcing for this poll, into game-screen
// coordinates and per-poll button edges.
void ReadMouse(InputState& in, bool active, const ScreenState& screen) {
    // The per-poll arrays start empty; mouseButtonHeld carries over from the previous poll.
    in.mouseButtonNow = {};
    in.mouseButtonPressed = {};
    const ForcedInputBlock& forced = in.ForcedInput;
    bool readX = false, readY = false;
    // Without an active window and an enabled mouse, the position read is skipped and the previous
    // game coordinates remain, unless forcing sets them.
    if (active && in.mouseEnabled) {
        RaZod::GetMousePositionInScreen(&in.mouseX, &in.mouseY);
        readX = readY = true;
    }
    if (forced.mouseX != NotForced) {
        in.mouseX = forced.mouseX;
        readX = true;
    }
    if (forced.mouseY != NotForced) {
        in.mouseY = forced.mouseY;
        readY = true;
    }
    // The bounds are inclusive, so a position of exactly ScreenWidth or ScreenHeight still counts
    // as inside.
    bool inside = in.mouseX >= 0 && in.mouseX <= ScreenWidth && in.mouseY >= 0 && in.mouseY <= ScreenHeight;
    int bits = active && in.mouseEnabled ? RaZod::GetMouseButtonBits() : 0;
    // Held buttons are left, right, middle; forced ones left, middle, right.
    constexpr int deviceBit[3] = {1, 2, 4};
    constexpr int forcedIndex[3] = {0, 2, 1};
    for (int b = 0; b < 3; ++b) {
        // A device button starts a press only inside the screen, but a press already held keeps
        // holding when the mouse is dragged outside.
        bool held = forced.mouseButtons[forcedIndex[b]] != 0 ||
                    ((bits & deviceBit[b]) != 0 && (inside || in.mouseButtonHeld[b] != 0));
        if (!held) continue;
        in.mouseButtonNow[b] = 1;
        if (!in.mouseButtonHeld[b]) in.mouseButtonPressed[b] = 1;
    }
    in.mouseButtonHeld = in.mouseButtonNow;

    // Wheel notches reach the game only once the window has been active for two polls before this one.
    if (forced.wheelForced) {
        in.wheelDelta = forced.wheel;
    } else if (active && in.mouseEnabled) {
        int notches = RaZod::GetMouseWheelDelta(1);
        // The device delta is read even when the activation rule discards it.
        in.wheelDelta = s_memory.activeBefore1 && s_memory.activeBefore2 ? notches : 0;
    } else {
        in.wheelDelta = 0;
    }

    // The unscaled position, kept before toGame changes mouseX and mouseY.
    in.rawMouseX = in.mouseX;
    in.rawMouseY = in.mouseY;
    // With the game's cursor setting off, the cursor still shows over other windows and above the game screen.
    if (screen.MouseCursorShown == 0) {
        int setting = RaZod::GetMouseCursorVisibleSetting();
        // The cursor is shown when the window is inactive or the pointer is at y -2 or above the
        // screen, and hidden again from y 0 down. At y -1 it is left as it is.
        if (!active || (in.rawMouseY <= -2 && setting == 0))
            RaZod::SetMouseCursorVisible(1);
        else if (in.rawMouseY >= 0 && setting == 1)
            RaZod::SetMouseCursorVisible(0);
    }

    // Clamps to 0 through the limit, then divides by a ScreenScale of 2 or more. For example, x
    // 700 with ScreenWidth 640 and scale 2 becomes 640, then 320.
    auto toGame = [](int v, int limit) {
        v = std::clamp(v, 0, std::max(limit, 0));
        return ScreenScale >= 2 ? v / ScreenScale : v;
    };
    // Only coordinates that were read or forced this poll are converted; an unread one keeps its
    // game value from before.
    if (readX) in.mouseX = toGame(in.mouseX, ScreenWidth);
    if (readY) in.mouseY = toGame(in.mouseY, ScreenHeight);
    // The deltas compare game coordinates with the previous poll's game coordinates, so a poll
    // with no read gives 0.
    in.mouseDeltaX = in.mouseX - in.prevMouseX;
    in.mouseDeltaY = in.mouseY - in.prevMouseY;
    in.prevMouseX = in.mouseX;
    in.prevMouseY = in.mouseY;
}

// Ctrl, Shift, the screenshot keys and Alt need an active window. Enter reads keys directly, which
// still holds forced keys when the window is inactive.
void ReadModifiers(InputState& in, bool active) {
    PollMemory& m = s_memory;
    std::uint8_t ctrl = active && AnyKey(in.keys, {KeyIndex::LeftCtrl, KeyIndex::RightCtrl});
    std::uint8_t shift = active && AnyKey(in.keys, {KeyIndex::LeftShift, KeyIndex::RightShift});
    std::uint8_t shot = active && AnyKey(in.keys, {KeyIndex::PrintScreen, KeyIndex::ScrollLock, KeyIndex::Pause});
    in.ctrlHeld = ctrl;
    in.ctrlPressed = ctrl && !m.ctrl;
    in.shiftHeld = shift;
    in.shiftPressed = shift && !m.shift;
    in.screenshotKeyHeld = shot;
    in.screenshotKeyPressed = shot && !m.screenshot;
    in.altHeld = active && AnyKey(in.keys, {KeyIndex::LeftAlt, KeyIndex::RightAlt});
    in.enterHeld = in.keys[KeyIndex::Enter] != 0;
    in.enterPressed = in.enterHeld && !m.enter;
    // The Windows keys come from rawKeys, which ignore the active window, the enable mask and
    // forcing.
    in.windowsKeyHeld = AnyKey(in.rawKeys, {KeyIndex::LeftWindows, KeyIndex::RightWindows});
    in.windowsKeyPressed = in.windowsKeyHeld && !m.windowsKey;
    m.ctrl = ctrl;
    m.shift = shift;
    m.screenshot = shot;
    m.enter = in.enterHeld;
    m.windowsKey = in.windowsKeyHeld;
}

void SetDeviceButtons(InputState& in, const std::array<bool, 4>& held) {
    for (int b = 0; b < 4; ++b) {
        in.deviceButtonHeld[b] = held[b];
        // A pressed edge is set only on the first poll a button is held, measured against this
        // function's own memory.
        in.deviceButtonPressed[b] = held[b] && !s_memory.deviceButton[b];
        s_memory.deviceButton[b] = held[b];
    }
}

// Buttons 0 to 2 are held when forced, or when enabled and held through a pad mask, a configured
// key or one of the fixed keys.
void ReadDeviceButtons(InputState& in, bool active, const ScreenState& screen) {
    const ForcedInputBlock& forced = in.ForcedInput;
    const auto& k = in.keys;
    std::array<bool, 4> held{};
    held[0] = forced.buttons[0] ||
              (in.inputEnabled[0] &&
               (PadButtonHeld(in, screen.PadMaskA) || ConfiguredKeyHeld(in, screen.KeyCodeA) ||
                AnyKey(k, {KeyIndex::Enter, KeyIndex::Space, KeyIndex::PadEnter})));
    held[1] = forced.buttons[1] ||
              (in.inputEnabled[1] &&
               (PadButtonHeld(in, screen.PadMaskB) || ConfiguredKeyHeld(in, screen.KeyCodeB) ||
                AnyKey(k, {KeyIndex::Pad0, KeyIndex::Insert, KeyIndex::Escape, KeyIndex::Backspace})));
    held[2] = forced.buttons[2] ||
              (in.inputEnabled[2] && (PadButtonHeld(in, screen.PadMaskC) ||
                                      AnyKey(k, {KeyIndex::LeftShift, KeyIndex::RightShift}) ||
                                      ConfiguredKeyHeld(in, screen.KeyCodeC)));
    // Button 3 is only the left-trigger bit, without forcing or enable flag; padBits is 0 for an
    // inactive window anyway.
    held[3] = (in.padBits & LeftTriggerBit) != 0 && active;
    SetDeviceButtons(in, held);
    in.escapeHeld = k[KeyIndex::Escape] != 0;
    in.escapePressed = in.escapeHeld && !s_memory.escape;
    s_memory.escape = in.escapeHeld;
    // Outside playback, the game's buttons are exactly the device buttons; buttonPressed is
    // computed from them later in PollInput.
    in.buttonHeld = in.deviceButtonHeld;
}

// During playback the devices still drive buttons 1-3, for the playback controls, with no enable flags and no
// forcing; the game's input comes from the record.
void PlayBack(InputState& in, const ScreenState& screen) {
    // held[3] stays false, so device button 3 is never held during playback.
    const auto& k = in.keys;
    std::array<bool, 4> held{};
    held[0] = PadButtonHeld(in, screen.PadMaskA) || ConfiguredKeyHeld(in, screen.KeyCodeA) ||
              AnyKey(k, {KeyIndex::Enter, KeyIndex::Space});
    held[1] = PadButtonHeld(in, screen.PadMaskB) || ConfiguredKeyHeld(in, screen.KeyCodeB) ||
              AnyKey(k, {KeyIndex::Pad0, KeyIndex::Insert, KeyIndex::Kanji, KeyIndex::Escape, KeyIndex::Backspace});
    held[2] = PadButtonHeld(in, screen.PadMaskC) || AnyKey(k, {KeyIndex::LeftShift, KeyIndex::RightShift}) ||
              ConfiguredKeyHeld(in, screen.KeyCodeC);
    SetDeviceButtons(in, held);
    // PlayReplayFrame is handed the live direction and button entries, which PollInput's edges,
    // latches and repeats read right after.
    PlayReplayFrame(in.directionHeld[Up], in.directionHeld[Down], in.directionHeld[Left], in.directionHeld[Right],
                    in.buttonHeld[0], in.buttonHeld[1], in.buttonHeld[2], in.buttonHeld[3]);
}

void Record(const InputState& in) {
    // One byte per frame. Bits 0 to 3 are up, down, left and right; bits 4 to 7 are buttons 0 to
    // 3. Up with button 0 gives 0x11.
    std::uint8_t byte = 0;
    for (int d = 0; d < 4; ++d)
        if (in.directionHeld[d]) byte |= static_cast<std::uint8_t>(1 << d);
    for (int b = 0; b < 4; ++b)
        if (in.buttonHeld[b]) byte |= static_cast<std::uint8_t>(0x10 << b);
    LiveReplayRecord().RecordFrame(byte);
}

// Latches in which the most recently pressed of two opposite directions wins.
void Latch(std::array<std::uint8_t, 2>& latch, bool first, bool firstBefore, bool second, bool secondBefore) {
    // A new press takes over, and a release hands the latch back to the other direction if it is
    // still held. Hold up, press down, then release down: the latch goes {0,1}, then {1,0}. When
    // both are pressed in the same poll, the second wins.
    if (first && !firstBefore) {
        latch = {1, 0};
    } else if (!first) {
        latch[0] = 0;
        if (second) latch[1] = 1;
    }
    if (second && !secondBefore) {
        latch = {0, 1};
    } else if (!second) {
        latch[1] = 0;
        if (first) latch[0] = 1;
    }
}

// The most recent press latches alone. A later index wins when several are pressed in one poll;
// for example, Up and Right together latch Right.
void LatchFourWay(InputState& in) {
    // The direction taken over when the latched one is released, by the released one.
    static constexpr int fallback[4][3] = {{Down, Left, Right}, {Up, Left, Right}, {Right, Up, Down}, {Left, Up, Down}};
    const auto& held = in.directionHeld;
    auto& latch = in.fourWayLatch;
    for (int d = 0; d < 4; ++d) {
        if (held[d] && !s_memory.direction[d]) {
            latch = {};
            latch[d] = 1;
        } else if (!held[d]) {
            latch[d] = 0;
            // The fallback is used only when nothing else is latched. Releasing a latched Up with
            // Left held tries Down, then Left, and latches Left, so dir4Held is 4.
            if (latch == std::array<std::uint8_t, 4>{}) {
                for (int other : fallback[d]) {
                    if (held[other]) {
                        latch[other] = 1;
                        break;
                    }
                }
            }
        }
    }
    // The digits follow the number pad: 8 up, 2 down, 4 left, 6 right.
    constexpr int digit[4] = {8, 2, 4, 6};
    in.dir4Held = 0;
    for (int d = 0; d < 4; ++d)
        if (latch[d]) in.dir4Held = digit[d];
}

void ReadFunctionKeys(InputState& in, bool active) {
    FunctionKeyFlags& f = in.functionKeys;
    struct Key {
        int index;
        std::uint8_t* held;
        std::uint8_t* pressed;
    };
    const Key table[11] = {{60, &f.f2Held, &f.f2Pressed},  {61, &f.f3Held, &f.f3Pressed},
                           {62, &f.f4Held, &f.f4Pressed},  {63, &f.f5Held, &f.f5Pressed},
                           {64, &f.f6Held, &f.f6Pressed},  {65, &f.f7Held, &f.f7Pressed},
                           {66, &f.f8Held, &f.f8Pressed},  {67, &f.f9Held, &f.f9Pressed},
                           {68, &f.f10Held, &f.f10Pressed}, {KeyIndex::F11, &f.f11Held, &f.f11Pressed},
                           {KeyIndex::F12, &f.f12Held, &f.f12Pressed}};
    // An inactive window clears every flag, so losing the focus releases nothing either.
    std::uint8_t f10Before = s_memory.functionKey[8];
    for (int i = 0; i < 11; ++i) {
        std::uint8_t held = active && in.keys[table[i].index] == 1;
        *table[i].held = held;
        *table[i].pressed = held && !s_memory.functionKey[i];
        s_memory.functionKey[i] = held;
    }
    // True for one poll: F10 was held in the previous poll and is not held now, in an active
    // window.
    f.f10Released = active && f10Before && !f.f10Held;
}

// Fires at count == first, then every interval after it. With first 24 and interval 6, it fires at
// 24, 30, 36 and so on.
bool RepeatsOn(int count, int first, int interval) {
    return count == first || (count > first && (count - first) % interval == 0);
}

}  // namespace

// A hat that is off centre when arming takes place is ignored (povUsable 0) until PollInput sees
// it centred again.
void ArmPovInput() {
    InputState& in = LiveInputState();
    in.povUsable = 1;
    RaZod::PumpWindowMessages();
    RaZod::JoypadDirectInputState st{};
    RaZod::GetJoypadDirectInputState(1, &st);
    if (st.POV[0] != PovCentred) in.povUsable = 0;
}

void PollInput() {
    InputState& in = LiveInputState();
    const ScreenState& screen = LiveScreenState();
    PollMemory& m = s_memory;
    // A replay that has ended changes nothing until the scene loop ends it.
    const bool playback = ReplayModeFlag != 0;
    // The return comes before any field is cleared, so the previous poll's values stay unchanged.
    if (playback && ReplayStopFlag) return;

    in.directionHeld = {};
    in.ctrlHeld = in.shiftHeld = in.escapeHeld = 0;
    bool active = RaZod::IsWindowActive() != 0;
    if (!m.deadZoneSet) {
        m.deadZoneSet = true;
        RaZod::SetJoypadDeadZone(1, 0.15);
    }

    // Pad 1: button bits, both state records, the trigger bits of an XInput pad.
    bool padRead = active && in.padEnabled;
    bool xinput = false;
    in.padBits = 0;
    if (padRead) {
        in.padBits = static_cast<std::uint32_t>(RaZod::GetJoypadButtonBits(1));
        RaZod::GetJoypadDirectInputState(1, &in.padState);
        // A return of 0 from GetJoypadAnalogState marks the pad as XInput, which supplies the
        // trigger bits and trigger values.
        xinput = RaZod::GetJoypadAnalogState(1, &in.padAnalogState) == 0;
        if (xinput) {
            if (in.padAnalogState.LeftTrigger >= 10) in.padBits |= LeftTriggerBit;
            if (in.padAnalogState.RightTrigger >= 10) in.padBits |= RightTriggerBit;
        }
        RaZod::GetJoypadDirectInputState(1, &in.padState);
        // A centred hat makes povUsable 1 again after ArmPovInput cleared it.
        if (in.padState.POV[0] == PovCentred) in.povUsable = 1;
    } else {
        in.padState = RaZod::JoypadDirectInputState{};
        in.padState.POV[0] = PovCentred;
    }

    // Keys.
    in.prevKeys = in.keys;
    in.keys = {};
    // rawKeys are read in every poll; keys are read only while the window is active and otherwise
    // stay all zero.
    RaZod::GetAllKeyStates(reinterpret_cast<char*>(in.rawKeys.data()));
    if (active) RaZod::GetAllKeyStates(reinterpret_cast<char*>(in.keys.data()));

    // Sticks and triggers.
    if (padRead) {
        RaZod::GetJoypadDirectInputState(1, &in.padState);
        const RaZod::JoypadDirectInputState& st = in.padState;
        in.leftStickX = st.X;
        in.leftStickY = st.Y;
        // This is the default right stick; ReadKindTriggers moves it to Z and Rz for some
        // non-XInput pads.
        in.rightStickX = st.Rx;
        in.rightStickY = st.Ry;
        in.axisZ = st.Z;
        in.rawAxes = {st.X, st.Y, st.Rx, st.Ry, st.Rz};
        if (xinput) {
            // Scales 0 to 255 into 0 to 1000 with integer division. For example, 255 gives 1000
            // and 128 gives 501.
            in.leftTrigger = in.padAnalogState.LeftTrigger * 1000 / 255;
            in.rightTrigger = in.padAnalogState.RightTrigger * 1000 / 255;
        } else {
            // -1 means the trigger has no reading; ReadKindTriggers fills the triggers in only
            // when InputModeValue is nonzero.
            in.leftTrigger = in.rightTrigger = -1;
            if (screen.InputModeValue) ReadKindTriggers(in, st);
        }
    } else {
        in.leftStickX = in.leftStickY = in.rightStickX = in.rightStickY = 0;
        in.axisZ = 0;
        in.leftTrigger = in.rightTrigger = -1;
    }

    // Hat.
    if (padRead) {
        ReadPov(in);
    } else {
        in.padState.POV[0] = PovCentred;
        in.povRaw = in.povLastStraight = in.povFourWay = -1;
    }

    // The enable mask, then the forced keys.
    for (int i = 0; i < 256; ++i) in.keys[i] = (in.keys[i] && in.keyEnabled[i]) || in.ForcedInput.keys[i];
    in.forcedEnter = in.ForcedInput.keys[KeyIndex::Enter];

    int stickAngle = StickAngle(in.leftStickX, in.leftStickY);
    int stickMagnitude = StickMagnitude(in.leftStickX, in.leftStickY);
    in.dir8Held = in.dir4Held = 0;

    if (playback) {
        PlayBack(in, screen);
    } else {
        // Directions: forced, or keys and stick of an active window, or the hat.
        bool povOn = in.povUsable && screen.InputEnableA;
        // The stick gives directions only at a magnitude of 50 or more.
        bool stickOn = screen.InputEnableB && stickMagnitude >= 50;
        for (int d = 0; d < 4; ++d) {
            // Keys and stick need an active window and inputEnabled[3 + d]. The hat is not gated
            // here, but an inactive window leaves povRaw at -1.
            bool device = active && in.inputEnabled[3 + d] &&
                          ((stickOn && StickInRange(d, stickAngle)) || DirectionKeyHeld(in, d));
            in.directionHeld[d] = in.ForcedInput.directions[d] || device || (povOn && PovInRange(d, in.povRaw));
        }
        ReadMouse(in, active, screen);
        ReadModifiers(in, active);
        ReadDeviceButtons(in, active, screen);
        Record(in);
    }

    // The pressed edges are built from buttonHeld both in playback and live play.
    for (int b = 0; b < 4; ++b) {
        in.buttonPressed[b] = in.buttonHeld[b] && !m.button[b];
        m.button[b] = in.buttonHeld[b];
    }
    if (in.buttonHeld[0]) CountUp(in.decideHoldFrames); else in.decideHoldFrames = 0;
    if (in.buttonHeld[1]) CountUp(in.cancelHoldFrames); else in.cancelHoldFrames = 0;

    // Latches and the direction values.
    const auto& held = in.directionHeld;
    const auto& before = m.direction;
    // Counted before the resets below, so a direction that changes or is released starts again
    // from 0.
    CountUp(m.repeatCounter);
    Latch(in.verticalLatch, held[Up], before[Up], held[Down], before[Down]);
    Latch(in.horizontalLatch, held[Left], before[Left], held[Right], before[Right]);
    bool up = in.verticalLatch[0], down = in.verticalLatch[1];
    bool left = in.horizontalLatch[0], right = in.horizontalLatch[1];
    // Number-pad digits: 7 is up-left, 9 up-right, 1 down-left, 3 down-right.
    if (up)
        in.dir8Held = left ? 7 : right ? 9 : 8;
    else if (down)
        in.dir8Held = left ? 1 : right ? 3 : 2;
    else if (left)
        in.dir8Held = 4;
    else if (right)
        in.dir8Held = 6;
    else
        m.repeatCounter = 0;
    in.verticalHeld = up ? 8 : down ? 2 : 0;
    in.horizontalHeld = left ? 4 : right ? 6 : 0;
    if (in.dir8Held != m.dir8) m.repeatCounter = 0;
    LatchFourWay(in);

    constexpr int digit[4] = {8, 2, 4, 6};
    in.dir4Pressed = 0;
    for (int d = 0; d < 4; ++d) {
        // Press edges use the raw held directions, not the latches; when several are pressed, the
        // last index sets dir4Pressed.
        in.directionPressed[d] = held[d] && !before[d];
        if (in.directionPressed[d]) in.dir4Pressed = digit[d];
    }
    // Holds the new dir8 value only on the poll it changes. A release to 0 therefore also gives 0.
    in.dir8Changed = in.dir8Held != m.dir8 ? in.dir8Held : 0;
    in.dir4Repeat = in.dir4Pressed;
    in.dir8Repeat = in.dir8Changed;
    // A press counts only when it is also the latched direction of its axis.
    in.verticalPressed = (in.verticalHeld == 8 && in.directionPressed[Up]) ? 8
                         : (in.verticalHeld == 2 && in.directionPressed[Down]) ? 2
                                                                               : 0;
    in.horizontalPressed = (in.horizontalHeld == 4 && in.directionPressed[Left]) ? 4
                           : (in.horizontalHeld == 6 && in.directionPressed[Right]) ? 6
                                                                                   : 0;
    // The repeat values start as the press values and are replaced by the held values on repeat
    // ticks.
    in.verticalRepeat = in.verticalPressed;
    in.horizontalRepeat = in.horizontalPressed;

    // Repeat timings are in sixtieths of a second; a frame lasts FrameMultiplier of them.
    int perFrame = std::max(FrameMultiplier, 1);
    // For example, KeyRepeatDelay 24 and KeyRepeatInterval 6 at FrameMultiplier 2 give a first
    // repeat after 12 polls and then one every 3 polls.
    int first = std::max(1, screen.KeyRepeatDelay / perFrame);
    int interval = std::max(1, screen.KeyRepeatInterval / perFrame);
    in.decideRepeat = RepeatsOn(in.decideHoldFrames, first, interval);
    in.cancelRepeat = RepeatsOn(in.cancelHoldFrames, first, interval);
    // With first 12, directions held from poll 1 repeat on poll 13, because repeatCounter is 0 on
    // the first poll.
    if (RepeatsOn(m.repeatCounter, first, interval)) {
        in.dir4Repeat = in.dir4Held;
        in.dir8Repeat = in.dir8Held;
        in.verticalRepeat = in.verticalHeld;
        in.horizontalRepeat = in.horizontalHeld;
    }

    // Stored only after every edge and repeat above has compared against the old values.
    m.dir8 = in.dir8Held;
    m.direction = in.directionHeld;

    ReadFunctionKeys(in, active);
    // Forced input therefore lasts exactly one poll.
    ClearForcedInput();
    // This shift sets up the wheel rule in ReadMouse, which needs the window active in both of the
    // two previous polls.
    m.activeBefore2 = m.activeBefore1;
    m.activeBefore1 = active;
}

}  // namespace Game
