// The key commands: key input (123) and its evaluation, virtual key presses (125) and the key switches (126).
#include <cmath>
#include <cstdint>

#include "Library/Main/Windows/DxInput.h"
#include "game/data/CommonEvent.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/InputState.h"
#include "game/state/KeyConfig.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

// A missing trailing argument reads as 0, so a short command never indexes past intArgs.
int Arg(const EventCommand& c, std::size_t i) { return i < c.intArgs.size() ? c.intArgs[i] : 0; }

// Basic key bits of 125 and 126 in the order of the input state's seven switches (buttons 1-3, up, down,
// left, right).
constexpr int SwitchBits[7] = {0x1, 0x2, 0x4, 0x80, 0x10, 0x20, 0x40};

// Maps a key code onto the key table: codes 100 to 355 give code - 100 (code 150 gives entry 50),
// any code below 100 gives entry 0 and any code above 355 gives entry 255, so the index always
// stays within 0..255.
int KeyTableEntry(int code) {
    if (code < 100) return 0;
    if (code > 355) return 255;
    return code - 100;
}

// Turns a hat angle in hundredths of a degree into a direction value with up 8, down 2, left 4 and
// right 6, the same values the basic keys use. A negative angle gives 0. Item 1 answers only the
// four exact angles and item 2 the eight exact ones; items 3 to 6 each test one direction over a
// 90-degree sector; items 7 and 8 give the vertical or the horizontal pair. For example, angle
// 4500 gives 9 with item 2, 0 with item 1 and 8 with item 3.
int HatValue(int item, int angle) {
    if (angle < 0) return 0;
    auto between = [angle](int a, int b) { return angle >= a && angle <= b; };
    switch (item) {
        case 1:
            switch (angle) {
                case 0: return 8;
                case 9000: return 6;
                case 18000: return 2;
                case 27000: return 4;
                default: return 0;
            }
        case 2:
            switch (angle) {
                case 0: return 8;
                case 4500: return 9;
                case 9000: return 6;
                case 13500: return 3;
                case 18000: return 2;
                case 22500: return 1;
                case 27000: return 4;
                case 31500: return 7;
                default: return 0;
            }
        // The sector for up wraps past 0, so it is tested as two ranges instead of with between.
        case 3: return angle <= 4500 || angle >= 31500 ? 8 : 0;
        case 4: return between(13500, 22500) ? 2 : 0;
        case 5: return between(22500, 31500) ? 4 : 0;
        case 6: return between(4500, 13500) ? 6 : 0;
        case 7: return between(13500, 22500) ? 2 : (angle <= 4500 || angle >= 31500 ? 8 : 0);
        case 8: return between(22500, 31500) ? 4 : (between(4500, 13500) ? 6 : 0);
        default: return 0;
    }
}

// Items 1 and 2 return the raw axes. Item 3 returns an angle in tenths of a degree in 0..3599:
// x=1000, y=0 gives 0; x=0, y=1000 gives 900; x=-1000, y=0 gives 1800; x=0, y=-1000 gives 2700. A
// centred stick gives 0. Item 4 returns the truncated distance from the centre, so x=300, y=400
// gives 500.
int StickValue(int item, int x, int y) {
    switch (item) {
        case 1: return y;
        case 2: return x;
        case 3: {
            if (x == 0 && y == 0) return 0;
            double a = std::atan2(static_cast<double>(x), static_cast<double>(-y)) / -3.1415926535 * 1800.0;
            int v = (2700 - static_cast<int>(a)) % 3600;
            return v < 0 ? v + 3600 : v;
        }
        case 4: return static_cast<int>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
        default: return 0;
    }
}

// Items 5 to 8 reuse the stick items 1 to 4 on the right stick, so item 7 is the right stick's
// angle. Items 9 to 14 return trigger and axis values as read, and any other item gives 0.
int AnalogValue(const InputState& s, int item) {
    if (item >= 1 && item <= 4) return StickValue(item, s.leftStickX, s.leftStickY);
    if (item >= 5 && item <= 8) return StickValue(item - 4, s.rightStickX, s.rightStickY);
    switch (item) {
        case 9: return s.leftTrigger;
        case 10: return s.rightTrigger;
        case 11: return s.axisZ;
        case 12: return s.rawAxes[2];
        case 13: return s.rawAxes[3];
        case 14: return s.rawAxes[4];
        default: return 0;
    }
}

// Reads touch point n, with n taken from the key device. Item 1 gives x and item 2 gives y, each
// divided by the screen scale and clamped to 0..screen size / scale. For example, x=641 with scale
// 2 and width 640 gives 320. Item 3 gives the absolute value of the id. An item outside 1..3 gives
// 0, and a missing or unreadable point gives -1. A scale below 1 counts as 1.
int TouchValue(int item, int n) {
    if (item < 1 || item > 3) return 0;
    if (n < 0 || n >= RaZod::GetTouchPointCount()) return -1;
    int x = 0, y = 0, id = 0, device = 0, fifth = 0;
    if (RaZod::GetTouchPoint(n, &x, &y, &id, &device, &fifth) != 0) return -1;
    int scale = ScreenScale < 1 ? 1 : ScreenScale;
    auto limit = [](int v, int high) { return v < 0 ? 0 : (v > high ? high : v); };
    if (item == 1) return limit(x / scale, ScreenWidth / scale);
    if (item == 2) return limit(y / scale, ScreenHeight / scale);
    return id < 0 ? -id : id;
}

// Device 0: confirm, cancel, sub, then the direction item; the first non-zero value wins.
int BasicKeyValue(const InputState& s, int flags, bool waiting) {
    // The input state keeps no per-key repeat setting: it reads as 0 (a held key never repeats here).
    const bool confirmRepeat = false, cancelRepeat = false;
    // g drops to 0 only while a confirm or cancel key with repeat on is held. A value of 0 stops
    // the repeat values of the directions from answering further down.
    int g = 1;
    // Bit 0x10 asks for confirm (10), 0x20 for cancel (11) and 0x40 for sub (12), checked in that
    // order. While waiting only a press counts; otherwise the held state does.
    if (flags & 0x10) {
        bool on = waiting ? (s.buttonPressed[0] != 0 || (confirmRepeat && s.decideRepeat != 0)) : s.buttonHeld[0] != 0;
        if (on) return 10;
    }
    g = (confirmRepeat && s.buttonHeld[0] != 0) ? 0 : 1;
    if (flags & 0x20) {
        bool on = waiting ? (s.buttonPressed[1] != 0 || (cancelRepeat && g == 1 && s.cancelRepeat != 0))
                          : s.buttonHeld[1] != 0;
        if (on) return 11;
    }
    if (g == 1 && cancelRepeat && s.buttonHeld[1] != 0) g = 0;
    if (flags & 0x40) {
        if (waiting ? s.buttonPressed[2] != 0 : s.buttonHeld[2] != 0) return 12;
    }
    // The low four bits pick the direction item: 1 four-way, 2 eight-way, 3 to 6 up, down, left
    // and right alone, 7 vertical, 8 horizontal.
    const int item = flags & 0xF;
    // Up, down, left and right as the input state indexes them, with their values.
    static constexpr int DirectionIndex[4] = {0, 1, 2, 3};
    static constexpr int DirectionValue[4] = {8, 2, 4, 6};
    // When the value is taken at once, the held values are returned unchanged, including 0 when
    // nothing is held.
    if (!waiting) {
        switch (item) {
            case 1: return s.dir4Held;
            case 2: return s.dir8Held;
            case 3: case 4: case 5: case 6:
                return s.directionHeld[static_cast<std::size_t>(DirectionIndex[item - 3])] ? DirectionValue[item - 3] : 0;
            case 7: return s.verticalHeld;
            case 8: return s.horizontalHeld;
            default: return 0;
        }
    }
    // While waiting, the repeat values are used. A single direction answers on the frame it is
    // pressed, or while held on a frame where the four-way repeat is set; for example, item 5 then
    // gives 4.
    switch (item) {
        case 1: return g == 1 ? s.dir4Repeat : 0;
        case 2: return g == 1 ? s.dir8Repeat : 0;
        case 3: case 4: case 5: case 6: {
            std::size_t d = static_cast<std::size_t>(DirectionIndex[item - 3]);
            bool on = s.directionPressed[d] != 0 || (s.directionHeld[d] != 0 && s.dir4Repeat != 0 && g == 1);
            return on ? DirectionValue[item - 3] : 0;
        }
        case 7: return g == 1 ? s.verticalRepeat : 0;
        case 8: return g == 1 ? s.horizontalRepeat : 0;
        default: return 0;
    }
}

// In item 0, bits 0x10, 0x20 and 0x40 select which buttons answer as 20, 21 and 22, and the first
// hit wins. The press state is read while waiting and the held state otherwise. Items 1 to 3
// return position and wheel unchanged.
int MouseValue(const InputState& s, int flags, bool waiting) {
    switch (flags & 0xF) {
        case 0: {
            const auto& b = waiting ? s.mouseButtonPressed : s.mouseButtonHeld;
            if ((flags & 0x10) && b[0]) return 20;
            if ((flags & 0x20) && b[1]) return 21;
            if ((flags & 0x40) && b[2]) return 22;
            return 0;
        }
        case 1: return s.mouseX;
        case 2: return s.mouseY;
        case 3: return s.wheelDelta;
        default: return 0;
    }
}

// Gives null when there is no list or the line falls outside it, so callers never index a stale
// list.
const EventCommand* CommandAt(const EventInterpreter& in, int line) {
    if (in.commandList == nullptr || line < 0 || line >= static_cast<int>(in.commandList->size())) return nullptr;
    return &(*in.commandList)[static_cast<std::size_t>(line)];
}

}  // namespace

// Runs when command 123 executes and on every later frame while waitKey is set. While waiting, the
// key command is read from the line before the current one. When the value is taken at once it is
// always stored, even 0. While waiting, only a non-zero value is stored, and it ends the wait.
void EvaluateKeyInput(EventInterpreter& in) {
    const bool waiting = in.waitKey;
    // Nothing is read in the frame a save was loaded in, nor while a text entry runs.
    if (RunState.saveLoaded || LiveScreenState().KeyInputState == 1) return;
    const EventCommand* command = CommandAt(in, waiting ? in.line - 1 : in.line);
    if (command == nullptr || Arg(*command, 0) != 123) {
        // The list moved under the wait (a load, say): nothing left to wait for.
        in.waitKey = false;
        return;
    }
    const InputState& s = LiveInputState();
    const int flags = Arg(*command, 2);
    const int item = flags & 0xF;
    int v = 0;
    // Bits 8 to 11 pick the device: 0 basic keys, 1 keyboard code, 2 pad code, 3 mouse, 4 analog
    // axes, 5 hat, 6 touch. Any other device leaves 0. Hat item 1 reads the four-way angle and the
    // other hat items read the raw one.
    switch ((flags >> 8) & 0xF) {
        case 0: v = BasicKeyValue(s, flags, waiting); break;
        case 1: v = TestKeyboardCode(false, waiting, &in.keyEdgeState[0], in.keyDevice); break;
        case 2: v = TestPadCode(false, waiting, &in.keyEdgeState[1], in.keyDevice); break;
        case 3: v = MouseValue(s, flags, waiting); break;
        case 4: v = AnalogValue(s, item); break;
        case 5: v = HatValue(item, item == 1 ? s.povFourWay : s.povRaw); break;
        case 6: v = TouchValue(item, in.keyDevice); break;
        default: break;
    }
    if (!waiting) {
        StoreVariableWatched(in, Arg(*command, 1), v);
        return;
    }
    if (v != 0) {
        StoreVariableWatched(in, Arg(*command, 1), v);
        in.waitKey = false;
    }
}

// With bit 0x1000 and at least four arguments, keyDevice comes from the variable code in argument
// 3. It is passed to the keyboard and pad tests and used as the touch point number; otherwise it
// is 0.
bool KeyInputCommand(EventInterpreter& in) {
    const EventCommand& c = *in.currentCommand;
    const int flags = Arg(c, 2);
    in.keyDevice = (flags & 0x1000) && c.intArgs.size() >= 4 ? ResolveReadVariableCode(in, Arg(c, 3)) : 0;
    // Bit 0x80 makes the command wait. For the keyboard and the pad, the edge state is first set
    // up through a call with its first argument true, and the value itself is read on later frames
    // by EvaluateKeyInput.
    if (flags & 0x80) {
        in.waitKey = true;
        const int device = (flags >> 8) & 0xF;
        if (device == 1) TestKeyboardCode(true, false, &in.keyEdgeState[0], -1);
        if (device == 2) TestPadCode(true, false, &in.keyEdgeState[1], -1);
        return true;
    }
    // Without waiting, the value is read once now and stored, whatever it is.
    in.waitKey = false;
    EvaluateKeyInput(in);
    return true;
}

// Only sets entries of the forced block and never clears them, so several 125 commands before the
// next poll add up. The top four bits choose basic buttons and directions (0), one key from a
// variable code (1) or the mouse (2).
bool VirtualKeyInputCommand(EventInterpreter& in) {
    const EventCommand& c = *in.currentCommand;
    InputState& s = LiveInputState();
    ForcedInputBlock& f = s.ForcedInput;
    const int word = Arg(c, 1);
    // The forced block itself is the virtual input: the next poll reads it and then clears it.
    switch ((static_cast<unsigned>(word) >> 28) & 0xF) {
        case 0:
            for (std::size_t i = 0; i < 3; ++i)
                if (word & SwitchBits[i]) f.buttons[i] = 1;
            // Directions of the forced block: up, down, left, right.
            if (word & 0x80) f.directions[0] = 1;
            if (word & 0x10) f.directions[1] = 1;
            if (word & 0x20) f.directions[2] = 1;
            if (word & 0x40) f.directions[3] = 1;
            break;
        // The key code goes through KeyTableEntry, so a code out of range presses entry 0 or entry
        // 255.
        case 1: f.keys[static_cast<std::size_t>(KeyTableEntry(ResolveReadVariableCode(in, Arg(c, 2))))] = 1; break;
        case 2:
            // The forced mouse buttons are kept left, middle, right.
            if (word & 0x1) f.mouseButtons[0] = 1;
            // Given the left, middle, right order, bit 0x2 sets the right button and bit 0x4 the
            // middle one.
            if (word & 0x2) f.mouseButtons[2] = 1;
            if (word & 0x4) f.mouseButtons[1] = 1;
            // Both the mouse x and the wheel take argument 2, so with bits 0x8 and 0x10 together
            // they read the same variable code.
            if (word & 0x8) {
                f.mouseX = ResolveReadVariableCode(in, Arg(c, 2));
                f.mouseY = ResolveReadVariableCode(in, Arg(c, 3));
            }
            if (word & 0x10) {
                f.wheelForced = 1;
                f.wheel = ResolveReadVariableCode(in, Arg(c, 2));
            }
            break;
        default: break;
    }
    return true;
}

// Switches input on or off; the top four bits choose between the seven basic switches (0) and
// keyboard, mouse and pad (1).
bool KeyEnableCommand(EventInterpreter& in) {
    const EventCommand& c = *in.currentCommand;
    InputState& s = LiveInputState();
    const int word = Arg(c, 1);
    switch ((static_cast<unsigned>(word) >> 28) & 0xF) {
        case 0: {
            // With no bit set, reading and game use both turn on. Bit 0x100 alone keeps reading on
            // and turns game use off. Bit 0x200 turns both off. The bits in SwitchBits choose
            // which of the seven switches change.
            const std::uint8_t read = (word & 0x200) == 0;
            const std::uint8_t game = (word & 0x300) == 0;
            for (std::size_t i = 0; i < 7; ++i) {
                if ((word & SwitchBits[i]) == 0) continue;
                s.inputEnabled[i] = read;
                s.moveEnabled[i] = game;
            }
            break;
        }
        case 1: {
            // Bit 0x100 means off. Low nibble 0 is the keyboard: argument 2 of -1 sets every key,
            // and any other value sets one key through KeyTableEntry. Nibble 1 is the mouse only,
            // 2 sets mouse and pad, and 3 sets all keys, mouse and pad.
            const std::uint8_t on = (word & 0x100) == 0;
            switch (word & 0xF) {
                case 0:
                    if (Arg(c, 2) == -1)
                        s.keyEnabled.fill(on);
                    else
                        s.keyEnabled[static_cast<std::size_t>(KeyTableEntry(ResolveReadVariableCode(in, Arg(c, 2))))] = on;
                    break;
                case 1: s.mouseEnabled = on; break;
                case 2: s.mouseEnabled = s.padEnabled = on; break;
                case 3:
                    s.keyEnabled.fill(on);
                    s.mouseEnabled = s.padEnabled = on;
                    break;
                default: break;
            }
            break;
        }
        default: break;
    }
    return true;
}

}  // namespace Game

namespace Game {

// Registers handlers by command code; a code left uninstalled does nothing when dispatched.
void InstallPlayerCommands() {
    InstallCommandHandler(123, KeyInputCommand);
    InstallCommandHandler(125, VirtualKeyInputCommand);
    InstallCommandHandler(126, KeyEnableCommand);
    InstallCommandHandler(130, PlaceCharacterCommand);
    InstallCommandHandler(140, SoundCommand);
    InstallCommandHandler(141, SpeechCommand);
    InstallCommandHandler(220, SaveDataCommand);
    InstallCommandHandler(221, ReadSaveDataCommand);
    InstallCommandHandler(222, WriteSaveDataCommand);
}

}  // namespace Game
