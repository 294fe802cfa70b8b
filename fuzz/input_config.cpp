// Fuzz target: what games and saves hand to input polling and the key codes: the input settings of the screen
// state (key codes, pad masks, repeat timings, direction options), the frame and screen globals, configuration
// calls, key and pad tests, names, and polls with forced input of any value, the window active or not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzInput.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/shell/InputPoll.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/KeyConfig.h"
#include "game/state/ScreenState.h"

namespace {

using FuzzInput::Bytes;

bool IsFlag(std::uint8_t v) { return v <= 1; }

void CheckRecord(const Game::InputState& in) {
    static const int digits[] = {0, 1, 2, 3, 4, 6, 7, 8, 9};
    bool ok = false;
    for (int d : digits) ok |= in.dir8Held == d;
    for (std::uint8_t f : in.directionHeld) ok &= IsFlag(f);
    for (std::uint8_t f : in.buttonHeld) ok &= IsFlag(f);
    for (std::uint8_t f : in.keys) ok &= IsFlag(f);
    int latched = 0;
    for (std::uint8_t f : in.fourWayLatch) latched += f;
    ok &= latched <= 1;
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("RAZOD_JOYPADS", "none", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Game;
    Bytes b{data, size};
    ScreenState& s = LiveScreenState();
    InputState& in = LiveInputState();
    s.KeyCodeA = b.Int();
    s.KeyCodeB = b.Int();
    s.KeyCodeC = b.Int();
    s.PadMaskA = b.Int();
    s.PadMaskB = b.Int();
    s.PadMaskC = b.Int();
    s.KeyRepeatDelay = b.Int();
    s.KeyRepeatInterval = b.Int();
    s.InputEnableA = b.Byte();
    s.InputEnableB = b.Byte();
    s.InputModeValue = b.Int();
    s.MouseCursorShown = b.Byte();
    FrameMultiplier = b.Int();
    ScreenScale = b.Int();
    ScreenWidth = b.Byte() * 8;
    ScreenHeight = b.Byte() * 8;
    TestPlayFlag = 0;
    in.Reset();
    RaZod::WindowData.ActiveFlag = 0;

    while (b.More()) {
        switch (b.Byte() % 6) {
            case 0: {
                ForcedInputBlock& f = in.ForcedInput;
                f.buttons[b.Byte() % 3] = b.Byte() & 1;
                f.directions[b.Byte() % 4] = b.Byte() & 1;
                f.keys[b.Byte()] = 1;
                f.mouseButtons[b.Byte() % 3] = b.Byte() & 1;
                f.wheelForced = b.Byte() & 1;
                f.mouseX = b.Int();
                f.mouseY = b.Int();
                f.wheel = b.Int();
                in.keyEnabled[b.Byte()] = b.Byte() & 1;
                PollInput();
                CheckRecord(in);
                break;
            }
            case 1: {
                int code = b.Int();
                int button = b.Int();
                ValidateKeyConfig(code, button, b.Byte() & 1);
                break;
            }
            case 2: {
                in.keys[b.Byte()] = b.Byte() & 1;
                in.prevKeys[b.Byte()] = b.Byte() & 1;
                int last = b.Int();
                std::uint8_t flags = b.Byte();
                int r = TestKeyboardCode(flags & 1, flags & 2, &last, b.Int());
                if (r != 0 && (r < 100 || r > 355)) __builtin_trap();
                break;
            }
            case 3: {
                in.padBits = static_cast<std::uint32_t>(b.Int());
                int last = b.Int();
                std::uint8_t flags = b.Byte();
                int r = TestPadCode(flags & 1, flags & 2, &last, b.Int());
                if (r != 0 && (r < 301 || r > 315)) __builtin_trap();
                break;
            }
            case 4: {
                int button = b.Int();
                GetKeyCodeName(button, b.Byte() & 1);
                int code = GetConfiguredKeyCode(button, b.Byte() & 1);
                (void)code;
                if (KeyNameList(b.Int()).empty()) __builtin_trap();
                break;
            }
            default:
                RaZod::WindowData.ActiveFlag = b.Byte() & 1;
                if (b.Byte() & 1) in.Reset();
                // The library reads the pointer through a function pointer of another type, which the
                // function sanitizer stops on; the mouse of an active window is left to the tests.
                if (RaZod::WindowData.ActiveFlag) in.mouseEnabled = 0;
                break;
        }
    }
    RaZod::WindowData.ActiveFlag = 0;
    return 0;
}
