// Input device stand-ins over SDL: DirectInput 8 objects, XInput pads, winmm joysticks, and their records.
//
// These are what the library's input layer calls. SDL game controllers play the XInput pads (user indexes
// 0-3, kept while a pad stays plugged in); every other SDL joystick is a DirectInput game controller and a
// winmm joystick. DirectInput enumeration also lists the XInput pads, named as Windows names them
// ("Controller (XBOX 360 For Windows)"), so the caller's own twin test decides. The keyboard and mouse come
// from SDL events watched as they are queued (SDL_AddEventWatch), so injected events count as real ones.
//
// Nothing needs to be called first: the first call opens SDL's joystick, controller and event subsystems. All
// functions are for the main thread. Null form: RAZOD_JOYPADS=none hides every pad; RAZOD_JOYPADS=virtual
// shows only SDL virtual joysticks (what the tests use, so that a pad on the machine cannot change them).
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

// ---- DirectInput ----

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_POLLEDDEVICE = 2;
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_DEVICENOTREG = REGDB_E_CLASSNOTREG;
constexpr HRESULT DIERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);

constexpr DWORD DISCL_EXCLUSIVE = 0x1;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
constexpr DWORD DISCL_FOREGROUND = 0x4;
constexpr DWORD DISCL_BACKGROUND = 0x8;

constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
constexpr DWORD DIEDFL_ATTACHEDONLY = 0x1;
constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;

constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;

// Property identifiers (our own numbering).
enum DIPROPID : int { DIPROP_BUFFERSIZE = 1, DIPROP_RANGE = 4, DIPROP_DEADZONE = 5 };

constexpr DWORD DIEFF_OBJECTOFFSETS = 0x2;
constexpr DWORD DIEFF_CARTESIAN = 0x10;
constexpr DWORD DIEFF_POLAR = 0x20;
constexpr DWORD DIEP_TYPESPECIFICPARAMS = 0x100;
constexpr DWORD DIEP_START = 0x20000000;
constexpr DWORD DIEB_NOTRIGGER = 0xFFFFFFFFu;

// Known objects: our own identifiers for the class, interface, devices and effect kinds.
extern const GUID CLSID_DirectInput8;
extern const GUID IID_IDirectInput8W;
extern const GUID GUID_SysMouse;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_Sine;
extern const GUID GUID_ConstantForce;

struct DIDEVICEINSTANCEW {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    WCHAR tszInstanceName[260];
    WCHAR tszProductName[260];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};

struct DIDEVCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
};

struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

// The three standard data formats; only their identity and state size matter to the stand-ins.
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;  // bytes of the device state
    DWORD dwNumObjs;
};
extern const DIDATAFORMAT c_dfDIJoystick;  // 80 bytes, DIJOYSTATE
extern const DIDATAFORMAT c_dfDIMouse2;    // 20 bytes, DIMOUSESTATE2
extern const DIDATAFORMAT c_dfDIKeyboard;  // 256 bytes, one per key code

struct DIJOYSTATE {
    LONG lX, lY, lZ, lRx, lRy, lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80);

struct DIMOUSESTATE2 {
    LONG lX, lY, lZ;
    BYTE rgbButtons[8];
};
static_assert(sizeof(DIMOUSESTATE2) == 20);

struct DIENVELOPE {
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime;
    DWORD dwFadeLevel;
    DWORD dwFadeTime;
};
struct DIPERIODIC {
    DWORD dwMagnitude;
    LONG lOffset;
    DWORD dwPhase;
    DWORD dwPeriod;
};
struct DICONSTANTFORCE {
    LONG lMagnitude;
};
struct DIEFFECT {
    DWORD dwSize;  // sizeof(DIEFFECT)
    DWORD dwFlags;
    DWORD dwDuration;
    DWORD dwSamplePeriod;
    DWORD dwGain;
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    DWORD cAxes;
    DWORD* rgdwAxes;
    LONG* rglDirection;
    DIENVELOPE* lpEnvelope;
    DWORD cbTypeSpecificParams;
    void* lpvTypeSpecificParams;
    DWORD dwStartDelay;
};

// The reference counting every stand-in object shares.
class DIUnknown {
public:
    virtual ULONG AddRef();
    virtual ULONG Release();

protected:
    virtual ~DIUnknown() = default;

private:
    ULONG m_refs = 1;
};

class IDirectInputEffect : public DIUnknown {
public:
    virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unload() = 0;
};

class IDirectInputDevice8W : public DIUnknown {
public:
    virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
    virtual HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetEventNotification(HANDLE event) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* info) = 0;
    virtual HRESULT CreateEffect(const GUID& kind, const DIEFFECT* effect, IDirectInputEffect** out, void* outer) = 0;
    virtual HRESULT Poll() = 0;
};

using LPDIENUMDEVICESCALLBACKW = BOOL (*)(const DIDEVICEINSTANCEW* instance, void* context);

class IDirectInput8W : public DIUnknown {
public:
    virtual HRESULT Initialize(HINSTANCE instance, DWORD version) = 0;
    virtual HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8W** out, void* outer) = 0;
    virtual HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKW callback, void* context, DWORD flags) = 0;
};

// The "dinput8.dll" entry that stands for CoCreateInstance of CLSID_DirectInput8: a new, not yet initialised
// object for IID_IDirectInput8W; any other interface gives E_NOINTERFACE.
HRESULT DirectInput8_CreateObject(const GUID& interfaceId, void** out);

// ---- XInput ("xinput1_4.dll") ----

constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD XUSER_MAX_COUNT = 4;

struct XINPUT_GAMEPAD {
    WORD wButtons;
    BYTE bLeftTrigger;
    BYTE bRightTrigger;
    std::int16_t sThumbLX, sThumbLY, sThumbRX, sThumbRY;
};
struct XINPUT_STATE {
    DWORD dwPacketNumber;
    XINPUT_GAMEPAD Gamepad;
};
struct XINPUT_VIBRATION {
    WORD wLeftMotorSpeed;
    WORD wRightMotorSpeed;
};
struct XINPUT_CAPABILITIES {
    BYTE Type;
    BYTE SubType;
    WORD Flags;
    XINPUT_GAMEPAD Gamepad;
    XINPUT_VIBRATION Vibration;
};
constexpr BYTE XINPUT_DEVTYPE_GAMEPAD = 1;
constexpr BYTE XINPUT_DEVSUBTYPE_GAMEPAD = 1;

// Stick Y values point up, as XInput's do (SDL's point down and are flipped here, -32768 staying in range).
DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state);
// Sends the motor speeds through SDL rumble; each send lasts 2 s, so a caller that refreshes every second
// (as the library does) keeps the motors running, and a stalled one stops them.
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration);
DWORD XInputGetCapabilities(DWORD userIndex, DWORD flags, XINPUT_CAPABILITIES* capabilities);

// ---- winmm joysticks ----

constexpr UINT JOYERR_NOERROR = 0;
constexpr UINT JOYERR_PARMS = 165;
constexpr UINT JOYERR_UNPLUGGED = 167;
constexpr DWORD JOY_RETURNALL = 0xFF;
constexpr DWORD JOY_POVCENTERED = 0xFFFF;
constexpr UINT JOYCAPS_HASZ = 0x1;
constexpr UINT JOYCAPS_HASR = 0x2;
constexpr UINT JOYCAPS_HASU = 0x4;
constexpr UINT JOYCAPS_HASV = 0x8;
constexpr UINT JOYCAPS_HASPOV = 0x10;
constexpr UINT JOYCAPS_POV4DIR = 0x20;
constexpr UINT JOYCAPS_POVCTS = 0x40;

struct JOYINFOEX {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos;
    DWORD dwButtons;
    DWORD dwButtonNumber;
    DWORD dwPOV;
    DWORD dwReserved1, dwReserved2;
};
static_assert(sizeof(JOYINFOEX) == 52);

struct JOYCAPSW {
    WORD wMid;
    WORD wPid;
    WCHAR szPname[32];
    UINT wXmin, wXmax, wYmin, wYmax, wZmin, wZmax;
    UINT wNumButtons;
    UINT wPeriodMin, wPeriodMax;
    UINT wRmin, wRmax, wUmin, wUmax, wVmin, wVmax;
    UINT wCaps;
    UINT wMaxAxes, wNumAxes, wMaxButtons;
    WCHAR szRegKey[32];
    WCHAR szOEMVxD[260];
};
static_assert(sizeof(JOYCAPSW) == 728);

// Joystick ids count the pads that are not XInput pads, in SDL's order. Axes run 0-65535 (32767 centred).
UINT joyGetPosEx(UINT joystickId, JOYINFOEX* info);
UINT joyGetDevCapsW(UINT_PTR joystickId, JOYCAPSW* caps, UINT size);

// ---- keyboard and mouse, shared with other stand-ins ----

// Key states by the library's key codes (DirectInput keyboard codes 0-255): 0x80 down, else 0. Both Enter
// keys set 0x1C and 0x9C, as Windows' one Return virtual key does.
void InputDevices_GetKeyStates(BYTE states[256]);
// The key code of an SDL scancode (0 for keys without one).
int InputDevices_KeyCodeOfScancode(int scancode);
// Mouse buttons held (bit 0 left, 1 right, 2 middle, 3 and 4 the extra buttons); motion and wheel since the
// last call (wheel in Windows units, 120 per notch) when take is set.
void InputDevices_GetMouse(DWORD* buttons, LONG* dx, LONG* dy, LONG* wheel, bool take);

// The User32 key states by virtual key (0x80 down): keys from the watched SDL events, both the left/right and
// the generic Shift, Control and Alt keys, and the mouse buttons.
BOOL GetKeyboardState(BYTE* states);

// Test controls: forget every key and button state, and count the rumble sends.
void Stub_InputDevices_Reset();
int Stub_InputDevices_RumbleSendCount();

}  // namespace Win32
