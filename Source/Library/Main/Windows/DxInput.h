// Keyboard, mouse, joypad and touch input: the public reads, the InputSystem record and its device back end.
//
// Nothing needs to be called first: any read starts input (Input_Initialize) when it is not started, and only
// does that on that call (the answer is then 0 or -1). Everything runs on the main window's thread; no lock is
// taken. Key codes are the DirectInput keyboard codes 0-255 (a code outside answers 0). Pad numbers start at
// 1; bit 0x1000 adds the keys mapped to the pad (JoypadKeyMap). Joypad bits: 0x1 down, 0x2 left, 0x4 right,
// 0x8 up, 0x10 << n for button n.
//
// The window procedure and the message pump call in here: Input_UpdateKeyboardGuarded (0) and
// Input_ProcessFrame on every pump, Input_SetupJoypads on a device change, Input_RefreshVibration and
// InputBackend_ReacquireDevices on activation changes, Input_StoreTouchData for touch input. What input needs
// from the window layer comes through InputWindowLink; until the window layer installs its own, a window-less
// default serves (always active, nothing to pump).
#pragma once

#include <cstdint>

#include "Platform/Win32/input/Input.h"
#include "Platform/Win32/WinTypes.h"

namespace RaZod {

constexpr int MAX_JOYPAD_NUM = 16;
constexpr int JOYPAD_KEYBOARD_FLAG = 0x1000;
// Bytes that always hold a joypad name in any narrow format (259 UTF-16 units, up to 4 bytes per unit).
constexpr int JOYPAD_NAME_BUFFER_BYTES = 260 * 4;

// The layout of DirectInput's joystick state: axes -1000..1000 (X negative left, Y negative up), POV values in
// hundredths of a degree clockwise from up (0xFFFFFFFF centred or absent), button bytes (bit 7 pressed).
struct JoypadDirectInputState {
    std::int32_t X, Y, Z, Rx, Ry, Rz;
    std::int32_t Slider[2];
    std::uint32_t POV[4];
    std::uint8_t Buttons[32];
};
static_assert(sizeof(JoypadDirectInputState) == 80);

#pragma pack(push, 1)
// An XInput pad as XInput reports it: button n = bit n of its button word.
struct JoypadAnalogState {
    std::uint8_t Buttons[16];
    std::uint8_t LeftTrigger, RightTrigger;
    std::int16_t ThumbLX, ThumbLY, ThumbRX, ThumbRY;
};
#pragma pack(pop)
static_assert(sizeof(JoypadAnalogState) == 26);

struct JoypadMotor {
    int PlayFlag;
    int Power;  // 0-10000
    int Time;   // milliseconds; negative: endless
    int CompTime;
    int BackTime;
    int SetTime;
    int PrevSetPlayFlag;
    int PrevSetPower;
    Win32::IDirectInputEffect* Effect;
};

struct JoypadRecord {
    int UpdateTime;
    JoypadMotor Motors[2];
    int DeadZone;  // fraction x 65536
    double DeadZoneFraction;
    int ButtonCount;
    JoypadDirectInputState State;
    JoypadAnalogState AnalogState;
    int XInputIndex;  // 0-3, -1 for every other pad
    Win32::IDirectInputDevice8W* Device;
    Win32::HANDLE Event;
    unsigned int JoyCaps;
    char16_t InstanceName[260];
    char16_t ProductName[260];
    Win32::GUID InstanceGuid;
    Win32::GUID ProductGuid;
};

struct TouchPoint {
    int Device;
    int Id;
    int X, Y;
    int Reserved[4];
};
struct TouchInputData {
    std::int64_t Time;
    int Reserved;
    int PointCount;
    TouchPoint Points[16];
};
static_assert(sizeof(TouchPoint) == 32 && sizeof(TouchInputData) == 528);

using XInputGetStateFunction = Win32::DWORD (*)(Win32::DWORD, Win32::XINPUT_STATE*);
using XInputSetStateFunction = Win32::DWORD (*)(Win32::DWORD, Win32::XINPUT_VIBRATION*);

struct InputSystemRecord {
    int InitializeFlag;
    std::uint8_t KeyStates[256];
    int KeyboardTime;
    int KeyMapSetFlag;
    int KeyMap[MAX_JOYPAD_NUM][32][4];
    int MouseButtonSnapshotValid;
    std::uint8_t MouseButtonSnapshot[5];
    int DirectInputWheel;
    int JoypadCount;
    JoypadRecord Joypads[MAX_JOYPAD_NUM];
    int DefaultDeadZoneSetFlag;
    int DefaultDeadZone;
    double DefaultDeadZoneFraction;
    TouchInputData Touch;
    // back end
    Win32::HMODULE XInputModule;
    XInputGetStateFunction XInputGetStateFunc;
    XInputSetStateFunction XInputSetStateFunc;
    int NoUseDirectInputFlag;
    int UseDirectInputFlag;
    Win32::IDirectInput8W* DirectInput;  // or DIRECTINPUT_SYSTEM_JOYSTICKS
    int XInputPadCount;
    Win32::IDirectInputDevice8W* MouseDevice;
    Win32::IDirectInputDevice8W* KeyboardDevice;
    Win32::HANDLE KeyboardEvent;
    int BackendStartingFlag;
    int KeyboardUpdateRunningFlag;
    // what the window procedure hands over and nothing reads back (button logs and device flags)
    int DeviceFlags[2];
    int LastMouseButton, LastMouseX, LastMouseY, LastMouseDown;
};

extern InputSystemRecord InputSystem;

// The back end started without DirectInput: system joysticks and XInput only.
inline Win32::IDirectInput8W* const DIRECTINPUT_SYSTEM_JOYSTICKS =
    reinterpret_cast<Win32::IDirectInput8W*>(~static_cast<std::uintptr_t>(0));

// ---- the window layer, as input sees it ----

struct InputWindowLink {
    int (*IsActive)();              // the main window is active and not minimised
    int (*IsInActivationChange)();  // the window procedure is applying an activation change
    int (*WaitWhileInactive)();
    int (*Pump)();                  // one message pump: 0, or non-zero when the window has been closed
    int (*IsClosingForColorDepth)();
    Win32::HWND (*MainWindow)();
    int (*IsMainWindowThread)();
    int (*RunWhileInactive)();
    int (*OsVersionCode)();  // 263 XP, 264 Vista ... 268 10
    void (*DesktopToScreen)(int* x, int* y);
    void (*ScreenToDesktop)(int* x, int* y);
    int* (*WheelAccumulator)();  // the window procedure's WM_MOUSEWHEEL sum
    int (*TickMilliseconds)();   // System_GetTickMilliseconds
    // Clipboard: set a UTF-16 text (0 or -1); get it into a buffer of bufferBytes (the bytes needed with the
    // terminator, or -1 when the clipboard holds no text).
    int (*SetClipboardText)(const char16_t* text);
    int (*GetClipboardTextWide)(char16_t* buffer, int bufferBytes);
};
// Installs the window layer's functions; null members (or a null link) keep the window-less defaults.
void Input_SetWindowLink(const InputWindowLink* link);
const InputWindowLink& Input_GetWindowLink();

// ---- public reads ----

int IsKeyDown(int keyCode);
int GetAllKeyStates(char* keyStates);  // 256 bytes of 1 or 0
int GetJoypadButtonBits(int pad);
int GetJoypadDirectInputState(int pad, JoypadDirectInputState* state);
int GetJoypadAnalogState(int pad, JoypadAnalogState* state);
int IsXInputJoypad(int pad);
int GetJoypadCount();
int GetJoypadType(int pad);
// Both names, converted to the narrow format and cut to bufferBytes (each buffer optional).
int GetJoypadName(int pad, char* instanceName, char* productName, int bufferBytes = JOYPAD_NAME_BUFFER_BYTES);
// UTF-16 names of at most bufferUnits units (259 when larger), terminated.
int GetJoypadNameWide(int pad, char16_t* instanceName, char16_t* productName, int bufferUnits = 260);
int SetJoypadDeadZone(int pad, double deadZone);
int StopJoypadVibration(int pad, int motor);
int GetMouseButtonBits();
int GetMousePositionInScreen(int* x, int* y);
int SetMousePositionInScreen(int x, int y);
int GetMouseWheelDelta(int clear);
int GetTouchPointCount();
int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* fifth);
int EnableDirectInput(int flag);

// ---- life cycle and the steps the pump and window procedure run ----

int Input_Initialize();
int Input_Terminate();
int Input_ReinitializeUnlessClosing();
int Input_ProcessFrame();
int Input_SetupJoypads();
int Input_RefreshVibration();
int Input_ReleaseJoypads();
int Input_UpdateKeyboardGuarded(int pumpFlag);
int Input_StoreTouchData(const TouchInputData* data);
// Window messages of no read here: button presses and releases (button 1, 2, 4) and messages 0x46F/0x470.
int Input_StoreMouseButtonEvent(int button, int x, int y, int down);
int Input_SetDeviceNotificationFlag(int which, int flag);
int JoypadMotorSupported(const JoypadRecord* record, int motor);

// ---- back end ----

int InputBackend_Initialize();
int InputBackend_Terminate();
int InputBackend_SetupJoypads();
Win32::BOOL EnumJoypadCallback(const Win32::DIDEVICEINSTANCEW* instance, void* context);
int IsXInputDeviceByWmi(const Win32::GUID& productGuid);
int InputBackend_UpdateJoypad(int padIndex);
int InputBackend_UpdateKeyboard(int pumpFlag);
int InputBackend_ApplyVibration();
int InputBackend_ReacquireDevices();
int InputBackend_ApplyDeadZone(JoypadRecord* record);
int InputBackend_ReleaseJoypads();
int GetJoypadTypeFromProduct(int pad);

}  // namespace RaZod
