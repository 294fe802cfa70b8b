// Test support: the keys and mouse buttons of the system as the library reads them (User32's key states through
// the platform's override), set by a script for each poll of the game's input.
//
// The library reads the keys at most once per tick of its input clock (winmm's timeGetTime, overridden here); the
// clock moves one tick at each pump of the scene clock, which every modal screen runs before it polls. So one
// poll is one read at a new tick, and the script is told its number. Without a main window the library's input
// answers as an active window. Main thread only; Install in SetUp, Remove in TearDown. The overrides replace
// single entries of the library's table of system calls, so they may start and end while library threads run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <set>

#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/input/Input.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "game/shell/InputPoll.h"
#include "game/state/SceneHooks.h"
#include "tests/common/SystemFunctionOverride.h"

namespace InputTestSupport {

// Virtual-key codes of the keys the scripts hold.
namespace Vk {
constexpr int LeftButton = 0x01, RightButton = 0x02, MiddleButton = 0x04, Return = 0x0D, Escape = 0x1B, Up = 0x26,
              Down = 0x28, LeftShift = 0xA0, LeftControl = 0xA2, F11 = 0x7A, F12 = 0x7B;
}

struct SystemKeys {
    // The keys held during poll `poll` (counted from 1): all are up unless the script puts them in `held`.
    using Script = std::function<void(int poll, std::set<int>& held)>;

    static inline Script script;
    static inline int polls = 0;
    static inline int pumps = 0;
    static inline int closeAtPump = -1;  // the pump that reports the window closed
    static inline int wheelNotches = 0;  // turned before each poll (positive away from the player)

    static void OverrideSystemCalls() {
        s_keyStates.emplace(SYSTEM_STAND_IN(GetKeyboardState, &KeyStates));
        s_time.emplace(SYSTEM_STAND_IN(timeGetTime, &Clock));
        s_overridden = true;
    }
    static void Install() {
        script = nullptr;
        wheelNotches = 0;
        closeAtPump = -1;
        if (!s_overridden) OverrideSystemCalls();
        RaZod::Input_Initialize();
        RaZod::WindowData.ActiveFlag = 1;
        Game::SceneClock().pumpMessages = Pump;
        Game::SceneClock().waitMilliseconds = [](int) {};
        // Two empty polls leave nothing held from an earlier test in the poll's memory.
        for (int i = 0; i < 2; ++i) {
            Pump();
            Game::PollInput();
        }
        polls = pumps = 0;
    }
    static void Remove() {
        script = nullptr;
        RaZod::Input_Terminate();
        if (s_overridden) {
            s_time.reset();
            s_keyStates.reset();
            s_overridden = false;
        }
        RaZod::WindowData.ActiveFlag = 0;
        RaZod::WindowData.WheelDelta = 0;
        Game::UseLibrarySceneClock();
    }
    // Holds `keys` on every poll from now on.
    static void HoldAlways(std::set<int> keys) {
        script = [keys](int, std::set<int>& held) { held = keys; };
    }
    // Holds `keys` on poll `at` only.
    static void HoldOnPoll(int at, std::set<int> keys) {
        script = [at, keys](int poll, std::set<int>& held) {
            if (poll == at) held = keys;
        };
    }

    // Runs one poll with nothing held (so that keys held before are released), then starts counting anew.
    static void Release() {
        script = nullptr;
        Pump();
        Game::PollInput();
        polls = pumps = 0;
    }

    // The pump: moves the input clock on and reports the window closed at pump `closeAtPump`, or after
    // PumpLimit pumps of a screen that never ends (a failure).
    static constexpr int PumpLimit = 5000;
    static int Pump() {
        ++s_clock;
        if (++pumps == PumpLimit) ADD_FAILURE() << "the screen still waits after " << PumpLimit << " pumps";
        return pumps == closeAtPump || pumps >= PumpLimit ? 1 : 0;
    }

private:
    static Win32::DWORD Clock() { return s_clock; }
    static Win32::BOOL KeyStates(Win32::BYTE* states) {
        if (s_clock != s_readAt) {
            s_readAt = s_clock;
            ++polls;
            s_held.clear();
            if (script) script(polls, s_held);
            RaZod::WindowData.WheelDelta = wheelNotches * 120;
        }
        std::memset(states, 0, 256);
        for (int key : s_held) states[key & 0xFF] = 0x80;
        return 1;
    }

    static inline bool s_overridden = false;
    static inline std::optional<TestSupport::SystemFunctionOverride> s_keyStates, s_time;
    // Read by any thread that asks the system for the time.
    static inline std::atomic<Win32::DWORD> s_clock{1000};
    static inline Win32::DWORD s_readAt = 0;
    static inline std::set<int> s_held;
};

}  // namespace InputTestSupport
