// Keyboard, mouse and joypad input over SDL virtual devices: pad bits, POV, dead zones, types, names, rumble.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/input/Input.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/User32.h"
#include "tests/common/SystemFunctionOverride.h"

using namespace RaZod;

namespace {

// Fake clock returned through the window link's TickMilliseconds; the vibration test moves it by
// hand.
int g_tick = 0;
int FakeTick() { return g_tick; }
void HalveDesktop(int* x, int* y) {
    *x /= 2;
    *y /= 2;
}

Win32::BOOL FakeGetCursorPos(Win32::POINT* p) {
    p->x = 300;
    p->y = 140;
    return 1;
}

// Records every motor pair sent through XInputSetState, in order; the override always reports
// success.
std::vector<std::pair<int, int>> g_sent;
Win32::DWORD CountingSetState(Win32::DWORD, Win32::XINPUT_VIBRATION* v) {
    g_sent.emplace_back(v->wLeftMotorSpeed, v->wRightMotorSpeed);
    return 0;
}

int g_getStateCalls = 0;
Win32::DWORD CountingGetState(Win32::DWORD index, Win32::XINPUT_STATE* state) {
    ++g_getStateCalls;
    return Win32::XInputGetState(index, state);
}
// Value returned by the timeGetTime override; the once-per-millisecond test sets it by hand.
Win32::DWORD g_clock = 1000;
Win32::DWORD FakeTimeGetTime() { return g_clock; }

// A system joystick at rest whose point of view is g_pov.
Win32::DWORD g_pov = 0xFFFF;
// joyGetPosEx replacement that holds every axis at the same rest value with no buttons pressed, so
// only g_pov changes the pad bits.
Win32::UINT PovJoystick(Win32::UINT, Win32::JOYINFOEX* info) {
    info->dwXpos = info->dwYpos = info->dwZpos = info->dwRpos = info->dwUpos = info->dwVpos = 32767;
    info->dwButtons = 0;
    info->dwPOV = g_pov;
    return Win32::JOYERR_NOERROR;
}

// An empty registration makes sure the module exists, so a test can override one of its functions.
Win32::ModuleExports s_user32{"User32.dll", {}};

class InputTest : public ::testing::Test {
protected:
    // Input is terminated first, so state left by an earlier test does not carry over. DirectInput
    // is enabled by default; tests that want the system key states call EnableDirectInput(0)
    // before Input_Initialize.
    void SetUp() override {
        // Selects the "virtual" joypad setting, under which the pads attached through Attach are
        // the ones enumerated.
        setenv("RAZOD_JOYPADS", "virtual", 1);
        Input_Terminate();
        Win32::Stub_ResetModuleControls();
        Win32::Stub_InputDevices_Reset();
        InputWindowLink link{};
        link.TickMilliseconds = FakeTick;
        Input_SetWindowLink(&link);
        EnableDirectInput(1);
    }
    void TearDown() override {
        Input_Terminate();
        // Virtual pads are detached by instance ID, looked up to their current device index,
        // because indices shift as pads go away.
        for (int index : m_attached) SDL_JoystickDetachVirtual(IndexOf(index));
        m_attached.clear();
        Win32::Stub_ResetModuleControls();
        Input_SetWindowLink(nullptr);
    }

    // Maps an instance ID to its current device index, or -1 once the pad is gone;
    // SDL_JoystickDetachVirtual takes a device index.
    static int IndexOf(SDL_JoystickID id) {
        for (int d = 0; d < SDL_NumJoysticks(); ++d)
            if (SDL_JoystickGetDeviceInstanceID(d) == id) return d;
        return -1;
    }

    // Attaches a virtual pad; controller pads get SDL's default controller layout.
    SDL_Joystick* Attach(bool controller, Uint16 vendor = 0x1234, Uint16 product = 0x5678, const char* name = "Test pad") {
        // This call brings up SDL's side of input before SDL_JoystickAttachVirtualEx needs it; the
        // key states it returns are not looked at.
        Win32::InputDevices_GetKeyStates(m_scratch);  // starts the SDL side
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        d.naxes = 6;
        // Controller pads get 15 buttons and no hat, so the d-pad is buttons 11 to 14 in SDL's
        // default layout. Other pads get 12 buttons and one hat.
        d.nbuttons = controller ? 15 : 12;
        d.nhats = controller ? 0 : 1;
        d.vendor_id = vendor;
        d.product_id = product;
        d.name = name;
        // The rumble callback reports success, so rumble sent to the pad counts as delivered.
        d.Rumble = [](void*, Uint16, Uint16) { return 0; };
        int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index);  // a handle of our own to set the virtual state
        // The instance ID is kept for detaching in TearDown, and the handle for setting the
        // virtual state.
        m_attached.push_back(SDL_JoystickInstanceID(j));
        m_handles.push_back(j);
        return j;
    }
    // Joypad reads happen at most once per millisecond.
    static void NextMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

    // Pushes a key event and flushes the queue at once, so nothing stays queued; the checks that
    // follow expect the key state to have changed already.
    static void Key(SDL_Scancode sc, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        SDL_PushEvent(&e);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    std::vector<SDL_JoystickID> m_attached;
    std::vector<SDL_Joystick*> m_handles;
    // Destination for the starting call in Attach.
    Win32::BYTE m_scratch[256];
};

TEST_F(InputTest, FirstCallOnlyStartsInputAndNoPadsGiveNothing) {
    // The first call only starts input and reports no pads. With nothing attached, every query
    // fails: -1, or 0 bits.
    EXPECT_EQ(GetJoypadCount(), 0);  // starts input
    EXPECT_EQ(InputSystem.InitializeFlag, 1);
    EXPECT_EQ(GetJoypadButtonBits(1), 0);
    EXPECT_EQ(GetJoypadButtonBits(17), 0);
    JoypadDirectInputState st;
    // The 0x55 fill shows that even the failing call clears X and sets each POV to centred,
    // 0xFFFFFFFF.
    std::memset(&st, 0x55, sizeof st);
    EXPECT_EQ(GetJoypadDirectInputState(1, &st), -1);
    EXPECT_EQ(st.X, 0);
    for (auto pov : st.POV) EXPECT_EQ(pov, 0xFFFFFFFFu);
    EXPECT_EQ(IsXInputJoypad(1), -1);
    EXPECT_EQ(GetJoypadType(1), -1);
    char name[16] = "untouched";
    EXPECT_EQ(GetJoypadName(1, name, nullptr, sizeof name), -1);
    // A failed name lookup leaves the buffer as it was.
    EXPECT_STREQ(name, "untouched");
}

TEST_F(InputTest, KeyboardStateFollowsInjectedKeys) {
    Input_Initialize();
    Key(SDL_SCANCODE_A, true);
    // Keys are queried by key code: A is 0x1E, and Return makes both 0x1C and 0x9C report down.
    EXPECT_EQ(IsKeyDown(0x1E), 1);
    Key(SDL_SCANCODE_RETURN, true);
    EXPECT_EQ(IsKeyDown(0x1C), 1);
    EXPECT_EQ(IsKeyDown(0x9C), 1);
    Key(SDL_SCANCODE_RETURN, false);
    Key(SDL_SCANCODE_A, false);
    EXPECT_EQ(IsKeyDown(0x1E), 0);
    EXPECT_EQ(IsKeyDown(0x1C), 0);
    // Codes outside the table answer 0.
    EXPECT_EQ(IsKeyDown(256), 0);
    EXPECT_EQ(IsKeyDown(-1), 0);
    Key(SDL_SCANCODE_LEFT, true);
    char all[256];
    // GetAllKeyStates fills the same 256 codes: Left at 0xCB is down while Right at 0xCD is not.
    EXPECT_EQ(GetAllKeyStates(all), 0);
    EXPECT_EQ(all[0xCB], 1);
    EXPECT_EQ(all[0xCD], 0);
    Key(SDL_SCANCODE_LEFT, false);
}

TEST_F(InputTest, WithoutDirectInputKeysAndButtonsComeFromTheSystemKeyStates) {
    // With DirectInput off, keys and mouse come from the system key-state snapshot, so each read
    // waits a millisecond after the events. Keypad Enter also reports both 0x1C and 0x9C, and the
    // right button is bit 0x2.
    EnableDirectInput(0);
    ASSERT_EQ(Input_Initialize(), 0);
    Key(SDL_SCANCODE_A, true);
    Key(SDL_SCANCODE_KP_ENTER, true);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&e);
    NextMillisecond();
    EXPECT_EQ(IsKeyDown(0x1E), 1);
    EXPECT_EQ(IsKeyDown(0x1C), 1);
    EXPECT_EQ(IsKeyDown(0x9C), 1);
    EXPECT_EQ(GetMouseButtonBits(), 0x2);
    Key(SDL_SCANCODE_A, false);
    Key(SDL_SCANCODE_KP_ENTER, false);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    // The release events are flushed before the wait, so the next snapshot sees them.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    NextMillisecond();
    EXPECT_EQ(IsKeyDown(0x1E), 0);
    EXPECT_EQ(GetMouseButtonBits(), 0);
}

TEST_F(InputTest, RightShiftComesFromTheSystemKeyStates) {
    ASSERT_EQ(Input_Initialize(), 0);
    Key(SDL_SCANCODE_RSHIFT, true);
    // Right Shift (0x36) is read from the system key states even with DirectInput on.
    EXPECT_EQ(IsKeyDown(0x36), 1);
    Key(SDL_SCANCODE_RSHIFT, false);
    EXPECT_EQ(IsKeyDown(0x36), 0);
}

TEST_F(InputTest, KeyMapOfPadOneServesTheKeyboardFlag) {
    Input_Initialize();
    struct Case {
        SDL_Scancode Key;
        int Bits;
    } cases[] = {{SDL_SCANCODE_Z, 0x10}, {SDL_SCANCODE_LEFT, 0x2}, {SDL_SCANCODE_KP_8, 0x8},
                 {SDL_SCANCODE_ESCAPE, 0x1000}, {SDL_SCANCODE_SPACE, 0x2000}, {SDL_SCANCODE_DOWN, 0x1}};
    for (const Case& c : cases) {
        Key(c.Key, true);
        EXPECT_EQ(GetJoypadButtonBits(0x1000), c.Bits) << SDL_GetScancodeName(c.Key);
        EXPECT_EQ(GetJoypadButtonBits(0x1001), c.Bits) << SDL_GetScancodeName(c.Key);
        // Pad 1 without the flag is a real pad, and none is attached.
        EXPECT_EQ(GetJoypadButtonBits(1), 0);
        // Pad numbers beyond the key map's 16 pads have no keys.
        EXPECT_EQ(GetJoypadButtonBits(0x1000 | 17), 0);
        EXPECT_EQ(GetJoypadButtonBits(-5), 0);
        Key(c.Key, false);
    }
}

TEST_F(InputTest, XInputPadButtonsSticksTriggersAndPov) {
    // With this vendor and product as a controller, the pad is served through XInput as type 2,
    // and its instance name comes from that side rather than the SDL name "Test pad".
    SDL_Joystick* j = Attach(true, 0x045E, 0x028E);
    ASSERT_EQ(Input_Initialize(), 0);
    ASSERT_EQ(GetJoypadCount(), 1);
    EXPECT_EQ(IsXInputJoypad(1), 1);
    EXPECT_EQ(GetJoypadType(1), 2);
    char instance[64], product[64];
    EXPECT_EQ(GetJoypadName(1, instance, product, sizeof instance), 0);
    EXPECT_STREQ(instance, "Controller (XBOX 360 For Windows)");

    // SDL's default controller layout: a b0, b b1, x b2, y b3, ..., dpad up b11, down b12, left b13, right b14.
    SDL_JoystickSetVirtualButton(j, 0, 1);
    // SDL's up is -32768, while the XInput stick points up, so ThumbLY is 32767 and the Y axis is
    // -1000. Button 0 (A) gives 0x10 and up gives 0x8.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // SDL: up
    NextMillisecond();
    EXPECT_EQ(GetJoypadButtonBits(1), 0x10 | 0x8);
    JoypadDirectInputState st;
    ASSERT_EQ(GetJoypadDirectInputState(1, &st), 0);
    EXPECT_EQ(st.Y, -1000);
    // A pressed button reads 0x80 in the DirectInput-style state.
    EXPECT_EQ(st.Buttons[0], 0x80);
    JoypadAnalogState an;
    ASSERT_EQ(GetJoypadAnalogState(1, &an), 0);
    EXPECT_EQ(an.ThumbLY, 32767);
    EXPECT_EQ(an.Buttons[12], 1);  // A is bit 12 of XInput's button word

    // Dead zone 0.35: z = 11468.
    struct AxisCase {
        Sint16 In;
        int Out;
    } axes[] = {{0, 0}, {11468, 0}, {-11468, 0}, {11489, 0}, {11490, 1}, {32767, 1000}, {-32768, -1000}};
    for (const AxisCase& c : axes) {
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, c.In);
        NextMillisecond();
        GetJoypadDirectInputState(1, &st);
        EXPECT_EQ(st.X, c.Out) << "thumb " << c.In;
    }

    // Both triggers fully pressed cancel.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    NextMillisecond();
    GetJoypadDirectInputState(1, &st);
    EXPECT_EQ(st.Z, 0);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);  // SDL's trigger rest
    NextMillisecond();
    GetJoypadDirectInputState(1, &st);
    EXPECT_EQ(st.Z, 1000);

    // The d-pad becomes POV 0.
    SDL_JoystickSetVirtualButton(j, 0, 0);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 0);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, 0);
    SDL_JoystickSetVirtualButton(j, 11, 1);
    SDL_JoystickSetVirtualButton(j, 14, 1);
    NextMillisecond();
    GetJoypadDirectInputState(1, &st);
    EXPECT_EQ(st.POV[0], 4500u);
    EXPECT_EQ(GetJoypadButtonBits(1), 0xC);

    // A dead zone of 1.5 is stored as 1.0: only the ends still count.
    SetJoypadDeadZone(1, 1.5);
    // The dead zone is stored as a 16.16 fraction, so 1.0 is 65536. On the stick, 32000 then reads
    // 0, while 32767 on RightX still reaches 1000.
    EXPECT_EQ(InputSystem.Joypads[0].DeadZone, 65536);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 32000);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    NextMillisecond();
    GetJoypadDirectInputState(1, &st);
    EXPECT_EQ(st.X, 0);
    EXPECT_EQ(st.Rx, 1000);
}

TEST_F(InputTest, DirectInputPadHatsAxesButtonsAndType) {
    // This vendor and product give type 4; the button count comes from the 12 buttons in the
    // description.
    SDL_Joystick* j = Attach(false, 0x054C, 0x05C4, "Virtual stick");
    ASSERT_EQ(Input_Initialize(), 0);
    ASSERT_EQ(GetJoypadCount(), 1);
    EXPECT_EQ(IsXInputJoypad(1), 0);
    EXPECT_EQ(GetJoypadType(1), 4);
    EXPECT_EQ(InputSystem.Joypads[0].ButtonCount, 12);
    char16_t instance[260];
    EXPECT_EQ(GetJoypadNameWide(1, instance, nullptr), 0);
    EXPECT_EQ(std::u16string(instance), u"Virtual stick");

    struct HatCase {
        Uint8 Hat;
        unsigned Pov;
        int Bits;
    } hats[] = {{SDL_HAT_CENTERED, 0xFFFFFFFFu, 0}, {SDL_HAT_UP, 0, 0x8},         {SDL_HAT_RIGHTUP, 4500, 0xC},
                {SDL_HAT_RIGHT, 9000, 0x4},         {SDL_HAT_RIGHTDOWN, 13500, 0x5}, {SDL_HAT_DOWN, 18000, 0x1},
                {SDL_HAT_LEFTDOWN, 22500, 0x3},     {SDL_HAT_LEFT, 27000, 0x2},      {SDL_HAT_LEFTUP, 31500, 0xA}};
    JoypadDirectInputState st;
    for (const HatCase& c : hats) {
        SDL_JoystickSetVirtualHat(j, 0, c.Hat);
        NextMillisecond();
        EXPECT_EQ(GetJoypadButtonBits(1), c.Bits) << "hat " << int(c.Hat);
        GetJoypadDirectInputState(1, &st);
        EXPECT_EQ(st.POV[0], c.Pov) << "hat " << int(c.Hat);
    }
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_CENTERED);

    // The device scales to -1000..1000 and applies the 35 % dead zone itself.
    struct AxisCase {
        Sint16 In;
        int Out;
    } axes[] = {{0, 0}, {11000, 0}, {-11468, 0}, {32767, 1000}, {-32768, -1000}, {22118, 500}};
    for (const AxisCase& c : axes) {
        SDL_JoystickSetVirtualAxis(j, 1, c.In);
        NextMillisecond();
        GetJoypadDirectInputState(1, &st);
        EXPECT_NEAR(st.Y, c.Out, 1) << "axis " << c.In;
    }
    // Without a dead zone the device scales the whole range.
    SetJoypadDeadZone(1, 0.0);
    SDL_JoystickSetVirtualAxis(j, 1, 16384);
    NextMillisecond();
    GetJoypadDirectInputState(1, &st);
    EXPECT_NEAR(st.Y, 500, 1);
    SDL_JoystickSetVirtualAxis(j, 1, 0);
    SDL_JoystickSetVirtualButton(j, 3, 1);
    SDL_JoystickSetVirtualButton(j, 11, 1);
    NextMillisecond();
    // Pad buttons start at bit 0x10, so button 3 is 0x80 and button 11 is 0x8000.
    // GetJoypadAnalogState gives -1 for a pad that is not XInput.
    EXPECT_EQ(GetJoypadButtonBits(1), (0x10 << 3) | (0x10 << 11));
    JoypadAnalogState an;
    EXPECT_EQ(GetJoypadAnalogState(1, &an), -1);
}

TEST_F(InputTest, PovAnglesBetweenTheEightDirectionsGiveNoBits) {
    EnableDirectInput(0);
    Attach(false);
    // With DirectInput off, the stick is read through joyGetPosEx, which PovJoystick replaces
    // here.
    auto pov = SYSTEM_FUNCTION_OVERRIDE(joyGetPosEx, &PovJoystick);
    ASSERT_EQ(Input_Initialize(), 0);
    ASSERT_EQ(GetJoypadCount(), 1);
    struct Case {
        Win32::DWORD Pov;
        int Bits;
    } cases[] = {{2250, 0}, {4500, 0xC}, {0, 0x8}, {31500, 0xA}, {27000, 0x2}, {100, 0}, {0xFFFF, 0}, {36000, 0}};
    for (const Case& c : cases) {
        g_pov = c.Pov;
        NextMillisecond();
        EXPECT_EQ(GetJoypadButtonBits(1), c.Bits) << "pov " << c.Pov;
    }
    Input_Terminate();
}

TEST_F(InputTest, FirstCallAfterTerminateOnlyRestartsInput) {
    ASSERT_EQ(Input_Initialize(), 0);
    Key(SDL_SCANCODE_A, true);
    EXPECT_EQ(IsKeyDown(0x1E), 1);
    ASSERT_EQ(Input_Terminate(), 0);
    // The first query after Terminate only restarts input and answers 0 even though A is still
    // held; a millisecond later the key reads down.
    EXPECT_EQ(IsKeyDown(0x1E), 0);  // starts input, reads nothing
    EXPECT_EQ(InputSystem.InitializeFlag, 1);
    NextMillisecond();
    EXPECT_EQ(IsKeyDown(0x1E), 1);
    Key(SDL_SCANCODE_A, false);
}

TEST_F(InputTest, WithoutTheUseSettingPadsUseDirectInputButKeysComeFromTheSystem) {
    // The state before the game chooses: DirectInput available, its use for keys and mouse not asked for.
    InputSystem.UseDirectInputFlag = 0;
    InputSystem.NoUseDirectInputFlag = 0;
    Attach(false);
    ASSERT_EQ(Input_Initialize(), 0);
    ASSERT_EQ(GetJoypadCount(), 1);
    EXPECT_NE(InputSystem.Joypads[0].Device, nullptr);
    EXPECT_NE(InputSystem.KeyboardDevice, nullptr);
    Key(SDL_SCANCODE_A, true);
    NextMillisecond();
    EXPECT_EQ(IsKeyDown(0x1E), 1);
    EXPECT_EQ(InputSystem.MouseButtonSnapshotValid, 1);  // only the system key states fill it
    Key(SDL_SCANCODE_A, false);
}

TEST_F(InputTest, ADeadZoneThatIsNoNumberCountsAsNone) {
    SDL_Joystick* j = Attach(true);
    ASSERT_EQ(Input_Initialize(), 0);
    ASSERT_EQ(IsXInputJoypad(1), 1);
    // NaN is stored as no dead zone, so 16384 maps straight to 16384 × 1000 / 32767 = 500.
    EXPECT_EQ(SetJoypadDeadZone(1, std::nan("")), 0);
    EXPECT_EQ(InputSystem.Joypads[0].DeadZone, 0);
    EXPECT_EQ(InputSystem.Joypads[0].DeadZoneFraction, 0.0);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 16384);
    NextMillisecond();
    JoypadDirectInputState st;
    ASSERT_EQ(GetJoypadDirectInputState(1, &st), 0);
    EXPECT_EQ(st.X, 16384 * 1000 / 32767);
}

TEST_F(InputTest, ControllerTypesComeFromVendorAndProduct) {
    struct TypeCase {
        Uint16 Vendor, Product;
        int Type;
    } cases[] = {{0x045E, 0x028E, 1}, {0x045E, 0x02FF, 2}, {0x054C, 0x0268, 3}, {0x054C, 0x09CC, 4},
                 {0x054C, 0x0CE6, 5}, {0x057E, 0x2006, 6}, {0x057E, 0x2007, 7}, {0x057E, 0x2009, 8},
                 {0x0F0D, 0x00C1, 9}, {0x1234, 0x0001, 0}};
    // Each case attaches a plain pad and terminates and detaches it afterwards, so pad 1 is always
    // the new one. The type depends only on vendor and product, and an unknown pair gives 0.
    for (const TypeCase& c : cases) {
        Attach(false, c.Vendor, c.Product);
        ASSERT_EQ(Input_Initialize(), 0);
        EXPECT_EQ(GetJoypadType(1), c.Type) << std::hex << c.Vendor << ":" << c.Product;
        Input_Terminate();
        SDL_JoystickDetachVirtual(IndexOf(m_attached.back()));
        m_attached.pop_back();
    }
}

TEST_F(InputTest, XInputTwinIsSkippedUnlessXInputIsMissing) {
    Attach(true, 0x045E, 0x028E);
    Attach(false, 0x1234, 0x0002, "Plain stick");
    ASSERT_EQ(Input_Initialize(), 0);
    // The controller shows up both through XInput and as a DirectInput device; the DirectInput
    // twin is skipped, so the count is 2, not 3.
    EXPECT_EQ(GetJoypadCount(), 2);  // the controller once (XInput), then the stick
    EXPECT_EQ(IsXInputJoypad(1), 1);
    EXPECT_EQ(IsXInputJoypad(2), 0);
    Input_Terminate();

    // With xinput1_4.dll hidden, the twin serves pad 1 and takes its type, 1, from its vendor and
    // product.
    Win32::Stub_HideModule("xinput1_4.dll", true);
    ASSERT_EQ(Input_Initialize(), 0);
    EXPECT_EQ(GetJoypadCount(), 2);
    EXPECT_EQ(IsXInputJoypad(1), 0);  // the DirectInput twin serves it now
    EXPECT_EQ(GetJoypadType(1), 1);
}

TEST_F(InputTest, WithoutDirectInputPadsAreXInputThenSystemJoysticks) {
    EnableDirectInput(0);
    SDL_Joystick* stick = Attach(false);
    Attach(true);
    // Without DirectInput, XInput pads come first and system joysticks after, so the stick is pad
    // 2 even though it was attached first. System joysticks have no type or name.
    ASSERT_EQ(Input_Initialize(), 0);
    EXPECT_EQ(InputSystem.DirectInput, DIRECTINPUT_SYSTEM_JOYSTICKS);
    ASSERT_EQ(GetJoypadCount(), 2);
    EXPECT_EQ(IsXInputJoypad(1), 1);
    EXPECT_EQ(IsXInputJoypad(2), 0);
    EXPECT_EQ(GetJoypadType(2), -1);
    char name[32];
    EXPECT_EQ(GetJoypadName(2, name, nullptr, sizeof name), -1);
    SDL_JoystickSetVirtualAxis(stick, 0, -32768);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_DOWN);
    SDL_JoystickSetVirtualButton(stick, 1, 1);
    NextMillisecond();
    // X at -32768 is left (0x2), hat down is 0x1, and button 1 is 0x10 << 1 = 0x20.
    EXPECT_EQ(GetJoypadButtonBits(2), 0x2 | 0x1 | 0x20);
    // A device change keeps the system joysticks.
    EXPECT_EQ(Input_SetupJoypads(), 0);
    EXPECT_EQ(GetJoypadCount(), 2);
}

TEST_F(InputTest, AtMostSixteenPads) {
    // Of 17 attached pads only 16 are enumerated, and pad 17 answers like a missing pad.
    for (int i = 0; i < 17; ++i) Attach(false, 0x1234, static_cast<Uint16>(0x100 + i));
    ASSERT_EQ(Input_Initialize(), 0);
    EXPECT_EQ(GetJoypadCount(), 16);
    EXPECT_EQ(GetJoypadButtonBits(17), 0);
    EXPECT_EQ(IsXInputJoypad(17), -1);
}

TEST_F(InputTest, HotPluggingReenumerates) {
    ASSERT_EQ(Input_Initialize(), 0);
    EXPECT_EQ(GetJoypadCount(), 0);
    Attach(false);
    // Input_SetupJoypads enumerates again, picking up a pad attached after start-up and dropping
    // one detached.
    EXPECT_EQ(Input_SetupJoypads(), 0);
    EXPECT_EQ(GetJoypadCount(), 1);
    SDL_JoystickDetachVirtual(IndexOf(m_attached.back()));
    m_attached.pop_back();
    EXPECT_EQ(Input_SetupJoypads(), 0);
    EXPECT_EQ(GetJoypadCount(), 0);
}

TEST_F(InputTest, JoypadNamesAreCutToTheBuffer) {
    Attach(false, 0x1234, 0x0003, "A rather long joystick name from the device");
    ASSERT_EQ(Input_Initialize(), 0);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // A size of 8 gives 7 characters plus the terminator; the untouched byte at index 8 shows
    // nothing past the size is written.
    EXPECT_EQ(GetJoypadName(1, buffer, nullptr, 8), 0);
    EXPECT_STREQ(buffer, "A rathe");
    EXPECT_EQ(buffer[8], '#');
}

TEST_F(InputTest, MouseButtonsWheelAndPosition) {
    ASSERT_EQ(Input_Initialize(), 0);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&e);
    e.button.button = SDL_BUTTON_MIDDLE;
    SDL_PushEvent(&e);
    // Left is 0x1 and middle 0x4, so both together give 0x5; releasing middle leaves 0x1.
    EXPECT_EQ(GetMouseButtonBits(), 0x5);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    EXPECT_EQ(GetMouseButtonBits(), 0x1);

    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = 2;
    SDL_PushEvent(&w);
    // The SDL wheel delta is reported once and then reads 0.
    EXPECT_EQ(GetMouseWheelDelta(1), 2);
    EXPECT_EQ(GetMouseWheelDelta(1), 0);
    // The DirectInput wheel is paid out in whole steps of 120: 250 gives 2 and keeps 10, and -250
    // gives -2 and keeps -10. Called with 0, the function returns 0.
    InputSystem.DirectInputWheel = 250;
    EXPECT_EQ(GetMouseWheelDelta(1), 2);
    EXPECT_EQ(InputSystem.DirectInputWheel, 10);
    EXPECT_EQ(GetMouseWheelDelta(0), 0);
    InputSystem.DirectInputWheel = -250;
    EXPECT_EQ(GetMouseWheelDelta(1), -2);
    EXPECT_EQ(InputSystem.DirectInputWheel, -10);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    auto cursor = SYSTEM_FUNCTION_OVERRIDE(GetCursorPos, &FakeGetCursorPos);
    // This link replaces the fixture's, keeping the fake tick and adding the halving
    // DesktopToScreen; TearDown clears it.
    InputWindowLink link{};
    link.TickMilliseconds = FakeTick;
    link.DesktopToScreen = HalveDesktop;
    Input_SetWindowLink(&link);
    int x = -1, y = -1;
    EXPECT_EQ(GetMousePositionInScreen(&x, &y), 0);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 70);
}

TEST_F(InputTest, TouchPointsAreBounded) {
    TouchInputData data{};
    data.PointCount = 2;
    // The second point has ID 7, x 10, y 20, and 5 as its fifth value.
    data.Points[1] = {0, 7, 10, 20, {5, 0, 0, 0}};
    Input_StoreTouchData(&data);
    EXPECT_EQ(GetTouchPointCount(), 2);
    int x, y, id, device, fifth;
    EXPECT_EQ(GetTouchPoint(1, &x, &y, &id, &device, &fifth), 0);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(fifth, 5);
    // Index 2 is past the two stored points and -1 is below them, so both fail with -1.
    EXPECT_EQ(GetTouchPoint(2, &x, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(GetTouchPoint(-1, &x, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(InputTest, VibrationIsRefreshedEverySecondAndStopsAfterItsDuration) {
    Attach(true);
    Win32::Stub_OverrideFunction("xinput1_4.dll", "XInputSetState", reinterpret_cast<void*>(&CountingSetState));
    ASSERT_EQ(Input_Initialize(), 0);
    ASSERT_EQ(IsXInputJoypad(1), 1);
    g_sent.clear();
    // The first frame sends the motor state. Nothing more is sent within the next 1000 ms, and at
    // 6001 the off state is sent again.
    g_tick = 5000;
    Input_ProcessFrame();
    EXPECT_EQ(g_sent.size(), 1u);  // first refresh
    g_tick = 5900;
    Input_ProcessFrame();
    EXPECT_EQ(g_sent.size(), 1u);
    g_tick = 6001;
    Input_ProcessFrame();
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent.back(), std::make_pair(0, 0));

    JoypadMotor& motor = InputSystem.Joypads[0].Motors[0];
    motor.PlayFlag = 1;
    motor.Power = 5000;
    motor.Time = 100;
    // Starting the motor at 6001 with power 5000 sends 32767 on the left motor at the next frame,
    // without waiting for the one-second refresh.
    motor.BackTime = g_tick;
    g_tick = 6050;
    Input_ProcessFrame();
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent.back(), std::make_pair(32767, 0));
    g_tick = 6120;
    // With a duration of 100 ms, at 6120 the motor has run past its time, so it is stopped and
    // sent as off.
    Input_ProcessFrame();  // 119 ms played: stopped and sent as off
    EXPECT_EQ(motor.PlayFlag, 0);
    ASSERT_EQ(g_sent.size(), 4u);
    EXPECT_EQ(g_sent.back(), std::make_pair(0, 0));
}

TEST_F(InputTest, APadIsReadOncePerMillisecond) {
    Attach(true);
    Win32::Stub_OverrideFunction("xinput1_4.dll", "XInputGetState", reinterpret_cast<void*>(&CountingGetState));
    auto clock = SYSTEM_FUNCTION_OVERRIDE(timeGetTime, &FakeTimeGetTime);
    ASSERT_EQ(Input_Initialize(), 0);
    g_getStateCalls = 0;
    g_clock = 5000;
    JoypadDirectInputState st;
    JoypadAnalogState an;
    // Within one clock value the three reads share a single XInputGetState call; when the clock
    // moves on by one millisecond, the next read calls it again.
    GetJoypadButtonBits(1);
    GetJoypadDirectInputState(1, &st);
    GetJoypadAnalogState(1, &an);
    EXPECT_EQ(g_getStateCalls, 1);
    g_clock = 5001;
    GetJoypadButtonBits(1);
    EXPECT_EQ(g_getStateCalls, 2);
    Input_Terminate();
}

TEST_F(InputTest, XInputSetStateRumblesTheSdlController) {
    Attach(true);
    Win32::XINPUT_VIBRATION v{1000, 2000};
    int before = Win32::Stub_InputDevices_RumbleSendCount();
    // XInputSetState on user index 0 becomes one SDL rumble send. Index 1 has no pad and gets
    // ERROR_DEVICE_NOT_CONNECTED. The capabilities report the full motor range, 0xFFFF.
    EXPECT_EQ(Win32::XInputSetState(0, &v), 0u);
    EXPECT_EQ(Win32::Stub_InputDevices_RumbleSendCount(), before + 1);
    EXPECT_EQ(Win32::XInputSetState(1, &v), Win32::ERROR_DEVICE_NOT_CONNECTED);
    Win32::XINPUT_CAPABILITIES caps;
    EXPECT_EQ(Win32::XInputGetCapabilities(0, 0, &caps), 0u);
    EXPECT_EQ(caps.Vibration.wLeftMotorSpeed, 0xFFFF);
}

}  // namespace
