// Test support: the library started with the dummy video driver and only virtual pads, keys, mouse and pads
// driven through SDL, and one poll of the game's input per call.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/user/User32.h"
#include "game/shell/InputPoll.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"
#include "tests/common/PrivateRuntimeFolder.h"

namespace InputTestSupport {

// The SDL key of each key index the tests press.
inline SDL_Scancode ScancodeOf(int key) {
    static const std::map<int, SDL_Scancode> table = {
        {1, SDL_SCANCODE_ESCAPE},   {14, SDL_SCANCODE_BACKSPACE}, {28, SDL_SCANCODE_RETURN}, {29, SDL_SCANCODE_LCTRL},
        {42, SDL_SCANCODE_LSHIFT},  {44, SDL_SCANCODE_Z},         {45, SDL_SCANCODE_X},      {57, SDL_SCANCODE_SPACE},
        {58, SDL_SCANCODE_CAPSLOCK}, {63, SDL_SCANCODE_F5},       {68, SDL_SCANCODE_F10},    {72, SDL_SCANCODE_KP_8},
        {75, SDL_SCANCODE_KP_4},    {77, SDL_SCANCODE_KP_6},      {80, SDL_SCANCODE_KP_2},   {82, SDL_SCANCODE_KP_0},
        {200, SDL_SCANCODE_UP},     {203, SDL_SCANCODE_LEFT},     {205, SDL_SCANCODE_RIGHT}, {208, SDL_SCANCODE_DOWN},
        {219, SDL_SCANCODE_LGUI},   {30, SDL_SCANCODE_A},         {31, SDL_SCANCODE_S},
    };
    auto it = table.find(key);
    EXPECT_NE(it, table.end()) << "no SDL key for key index " << key;
    return it == table.end() ? SDL_SCANCODE_UNKNOWN : it->second;
}

class InputDevices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestSupport::UsePrivateRuntimeFolder();
        setenv("RAZOD_JOYPADS", "virtual", 1);
        // The dummy video driver never gives a window the keyboard focus, and SDL drops pad input without it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(RaZod::InitializeLibrary(), 0);
        RaZod::SetRunWhileInactiveFlag(1);
        RaZod::PumpWindowMessages();
        for (Uint32 id = 1; id < 64 && s_window == nullptr; ++id) s_window = SDL_GetWindowFromID(id);
        ASSERT_NE(s_window, nullptr);
    }
    static void TearDownTestSuite() {
        RaZod::TerminateLibrary();
        s_window = nullptr;
    }

    void SetUp() override {
        Game::ScreenWidth = 640;
        Game::ScreenHeight = 480;
        Game::ScreenScale = 1;
        Game::FrameMultiplier = 1;
        Game::ScreenState& s = Game::LiveScreenState();
        s.KeyRepeatDelay = 24;
        s.KeyRepeatInterval = 6;
        s.KeyCodeA = 144;
        s.KeyCodeB = 145;
        s.KeyCodeC = 146;
        s.PadMaskA = 16;
        s.PadMaskB = 32;
        s.PadMaskC = 64;
        s.InputEnableA = 1;   // hat directions
        s.InputEnableB = 1;   // stick directions
        s.InputModeValue = 1;  // triggers by pad kind
        s.MouseCursorShown = 1;
        SetActive(true);
        Game::LiveInputState().Reset();
        // A few empty polls bring the previous-poll values of earlier tests to rest.
        for (int i = 0; i < 3; ++i) Poll();
    }
    void TearDown() override {
        for (int key : std::set<int>(m_held)) Key(key, false);
        if (m_mouseButtons) MouseButton(SDL_BUTTON_LEFT, false);
        DetachPad();
        SetActive(true);
    }

    // One frame: the pump, a pause long enough for the devices to be read again, and the poll.
    static void Poll() {
        RaZod::PumpWindowMessages();
        SDL_Delay(2);
        Game::PollInput();
    }
    static Game::InputState& In() { return Game::LiveInputState(); }

    void Key(int key, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = ScancodeOf(key);
        SDL_PushEvent(&e);
        if (down)
            m_held.insert(key);
        else
            m_held.erase(key);
    }
    // Presses and releases keys so that exactly `keys` are held.
    void Hold(const std::set<int>& keys) {
        for (int key : std::set<int>(m_held))
            if (!keys.count(key)) Key(key, false);
        for (int key : keys)
            if (!m_held.count(key)) Key(key, true);
    }
    void MouseButton(int button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = static_cast<Uint8>(button);
        e.button.windowID = SDL_GetWindowID(s_window);
        SDL_PushEvent(&e);
        m_mouseButtons = down;
    }
    static void MoveMouse(int x, int y) { SDL_WarpMouseInWindow(s_window, x, y); }
    static void Wheel(int notches) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(s_window);
        e.wheel.y = notches;
        SDL_PushEvent(&e);
    }
    static void SetActive(bool active) {
        Win32::HWND window = RaZod::GetMainWindowHandle();
        if (active)
            Win32::PostMessageW(window, Win32::WM_ACTIVATEAPP, 1, 0);
        else
            Win32::PostMessageW(window, Win32::WM_ACTIVATE, Win32::WA_INACTIVE, 0);
        RaZod::PumpWindowMessages();
        EXPECT_EQ(RaZod::IsWindowActive(), active ? 1 : 0);
    }

    // A virtual pad of the DirectInput kind (six axes, twelve buttons, one hat), found by the library.
    SDL_Joystick* AttachPad(Uint16 vendor = 0x1234, Uint16 product = 0x5678) {
        int before = RaZod::GetJoypadCount();
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        d.naxes = 6;
        d.nbuttons = 12;
        d.nhats = 1;
        d.vendor_id = vendor;
        d.product_id = product;
        d.name = "Test pad";
        int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* pad = SDL_JoystickOpen(index);
        m_pad = pad;
        for (int i = 0; i < 100 && RaZod::GetJoypadCount() == before; ++i) {
            RaZod::PumpWindowMessages();
            SDL_Delay(5);
        }
        EXPECT_EQ(RaZod::GetJoypadCount(), before + 1);
        return pad;
    }
    void DetachPad() {
        if (m_pad == nullptr) return;
        SDL_JoystickID id = SDL_JoystickInstanceID(m_pad);
        SDL_JoystickClose(m_pad);
        m_pad = nullptr;
        for (int d = 0; d < SDL_NumJoysticks(); ++d)
            if (SDL_JoystickGetDeviceInstanceID(d) == id) SDL_JoystickDetachVirtual(d);
        for (int i = 0; i < 100 && RaZod::GetJoypadCount() != 0; ++i) {
            RaZod::PumpWindowMessages();
            SDL_Delay(5);
        }
    }

    static inline SDL_Window* s_window = nullptr;
    std::set<int> m_held;
    bool m_mouseButtons = false;
    SDL_Joystick* m_pad = nullptr;
};

}  // namespace InputTestSupport
