// Keyboard, mouse, joypad and touch input: public reads, per-frame step, and the DirectInput/XInput/winmm back end.
#include "Library/Main/Windows/DxInput.h"

#include <cstring>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxCharFormat.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/user/User32.h"
#include "Platform/Win32/kernel/Modules.h"

namespace RaZod {

// The single shared record that every function here reads and writes: start flags, key states and
// key map, the pad list, device handles and touch data. InputBackend_Initialize rebuilds it and
// keeps only the settings it lists.
InputSystemRecord InputSystem;

namespace {

using namespace Win32;

// ---- system functions that have no stand-in declaration of their own here ----

using GetCursorPosFunction = BOOL (*)(POINT*);
using SetCursorPosFunction = BOOL (*)(int, int);
using GetKeyboardStateFunction = BOOL (*)(BYTE*);
using GetModuleHandleWFunction = HMODULE (*)(const char16_t*);
using CreateObjectFunction = HRESULT (*)(const GUID&, void**);

// Fetches entry `index` of the loaded system function table, cast to type F. Callers treat a null
// result as an unavailable function and fall back, for example to a zero position or to no key
// state.
template <typename F>
F TableFunction(int index) {
    WinAPI_EnsureLoaded();
    return reinterpret_cast<F>(WinAPI_Entry(index).load(std::memory_order_acquire));
}

// Standard virtual-key codes, used as indexes into the 256-byte array that GetKeyboardState fills.
constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_XBUTTON1 = 0x05, VK_XBUTTON2 = 0x06;
constexpr int VK_RSHIFT = 0xA1;
// Compared with the link's OsVersionCode. Codes below OS_VISTA take the older paths: DirectInput
// for keys and mouse, and no X buttons. Codes from OS_WIN10 up also allow the WMI check for XInput
// pads.
constexpr int OS_VISTA = 264, OS_WIN10 = 268;

// ---- the window layer, as the default link ----

bool HasWindow() { return WindowData.MainWindow != nullptr; }
// Before the window exists (and in window-less use) input counts as active and nothing is pumped.
int WindowActive() { return !HasWindow() || (WindowData.ActiveFlag && !WindowData.MinimizedFlag) ? 1 : 0; }
int WindowInActivation() { return WindowData.InActivationFlag; }
// Without a window these report 0, which callers read as nothing to wait for and a pump that went
// through. A nonzero Pump result makes callers stop what they were doing.
int WindowWait() { return HasWindow() ? RaZod::WaitWhileInactive() : 0; }
int WindowPump() { return HasWindow() ? PumpWindowMessagesUnlocked() : 0; }
int WindowClosing() { return RaZod::IsClosingForColorDepth(); }
HWND WindowHandle() { return WindowData.MainWindow; }
// Returns 1 when there is no window, so the keyboard fallback may read key state from any thread.
// With a window, only the thread recorded as MainThreadId passes. If GetCurrentThreadId is
// missing, every thread fails.
int WindowThread() {
    if (!HasWindow()) return 1;
    WinAPI_EnsureLoaded();
    return WINAPI_HAS(GetCurrentThreadId) &&
                   static_cast<int>(WINAPI_FN(GetCurrentThreadId)()) == WindowData.MainThreadId
               ? 1
               : 0;
}
int WindowRunInactive() { return GetRunWhileInactiveFlag(); }
// An unknown version (0 or below) counts as OS_WIN10, so the newest paths are chosen by default.
int WindowOsCode() { return WindowData.OsVersionCode > 0 ? WindowData.OsVersionCode : OS_WIN10; }
void WindowDesktopToScreen(int* x, int* y) {
    // Converts in place. Without a window, the coordinates pass through unchanged.
    if (HasWindow()) ConvertScreenPosToScreenImage(*x, *y, x, y);
}
// The inverse of ConvertScreenPosToScreenImage in windowed mode: magnified, clamped to the magnified screen,
// moved by the client area's place and by the centring of a maximised window.
void WindowScreenToDesktop(int* x, int* y) {
    if (!HasWindow()) return;
    const MainWindowState& w = WindowData;
    double mx = 1.0, my = 1.0;
    GetWindowMagnification(&mx, &my);
    int sw = 0, sh = 0;
    Window_GetMainScreenSize(&sw, &sh);
    // Example: a 640x480 screen at magnification 2.0 gives W 1280 and H 960. An x of 700 becomes
    // 1400, is clamped to 1280, and then the client area's left edge is added.
    int W = static_cast<int>(sw * mx), H = static_cast<int>(sh * my);
    int X = static_cast<int>(*x * mx), Y = static_cast<int>(*y * my);
    X = X < 0 ? 0 : (X > W ? W : X);
    Y = Y < 0 ? 0 : (Y > H ? H : Y);
    X += w.ClientRect.left;
    Y += w.ClientRect.top;
    // A maximised window with a fixed shape centres the image, so half the spare client width and
    // height is added. A 1920-wide maximised client showing a 1280-wide image adds 320.
    if (w.MaximizedFlag && !w.AnyShapeFlag) {
        X += ((w.MaximizedClientRect.right - w.MaximizedClientRect.left) - W) / 2;
        Y += ((w.MaximizedClientRect.bottom - w.MaximizedClientRect.top) - H) / 2;
    }
    *x = X;
    *y = Y;
}
// Hands out the address of the window's accumulator, so GetMouseWheelDelta can subtract the
// notches it used directly from it.
int* WindowWheel() { return &WindowData.WheelDelta; }
int WindowTick() { return System_GetTickMilliseconds(); }
int WindowSetClipboard(const char16_t* text) { return System_SetClipboardTextForward(text); }
int WindowGetClipboard(char16_t* buffer, int bytes) { return System_GetClipboardTextWideSized(buffer, bytes); }

// Aggregate initialisation is positional, so this list must stay in the same order as the members
// of InputWindowLink.
const InputWindowLink kDefaultLink = {WindowActive,       WindowInActivation,    WindowWait,    WindowPump,
                                      WindowClosing,      WindowHandle,          WindowThread,  WindowRunInactive,
                                      WindowOsCode,       WindowDesktopToScreen, WindowScreenToDesktop,
                                      WindowWheel,        WindowTick,            WindowSetClipboard,
                                      WindowGetClipboard};
// The link every call goes through. Input_SetWindowLink overwrites it, and kDefaultLink restores
// it.
InputWindowLink g_link = kDefaultLink;

const InputWindowLink& L() { return g_link; }

// Millisecond clock used to throttle device reads. It gives 0 when timeGetTime is not in the
// loaded table.
DWORD TimeNow() {
    WinAPI_EnsureLoaded();
    return WINAPI_HAS(timeGetTime) ? WINAPI_FN(timeGetTime)() : 0;
}

// The dinput8 stand-in module stays loaded while the back end holds a DirectInput object.
HMODULE g_dinputModule = nullptr;

bool DirectInputObjectPresent() {
    // DIRECTINPUT_SYSTEM_JOYSTICKS is a non-null marker set when the back end runs without
    // DirectInput. It stops InputBackend_Initialize from starting twice and steers
    // InputBackend_Terminate. It must never be used as an interface, which is why this test
    // excludes it.
    return InputSystem.DirectInput != nullptr && InputSystem.DirectInput != DIRECTINPUT_SYSTEM_JOYSTICKS;
}

// DirectInput serves the keyboard and the mouse when it is on and either asked for or the system is older
// than Vista.
bool DirectInputForKeysAndMouse() {
    // NoUseDirectInputFlag wins over everything. With it clear, a UseDirectInputFlag of 1 forces
    // DirectInput on any system; otherwise only systems coded below OS_VISTA use it. Callers also
    // check that the object and the device exist.
    return InputSystem.NoUseDirectInputFlag == 0 &&
           (InputSystem.UseDirectInputFlag == 1 || L().OsVersionCode() < OS_VISTA);
}

void EnsureDefaultDeadZone() {
    // The flag survives back-end restarts, so the default is fixed only once. Every pad
    // registration calls this first, so DefaultDeadZone is never read before it is set.
    if (InputSystem.DefaultDeadZoneSetFlag) return;
    InputSystem.DefaultDeadZoneSetFlag = 1;
    InputSystem.DefaultDeadZoneFraction = 0.35;
    InputSystem.DefaultDeadZone = static_cast<int>(0.35 * 65536);  // 22937
}

// Common start of the public operations: the inactive wait, then a start of input when it is not running
// (in which case that is all the call does).
bool Enter(int* result) {
    // Waits only when inactive and not in the middle of an activation change, so reads made during
    // the switch do not block.
    if (!L().IsActive() && !L().IsInActivationChange()) L().WaitWhileInactive();
    // When input is not running, the call only starts it, and the public function returns that
    // start's result (0 on success) without reading any device. For example, the first IsKeyDown
    // after a stop returns 0 whatever the key.
    if (!InputSystem.InitializeFlag) {
        *result = Input_ReinitializeUnlessClosing();
        return false;
    }
    return true;
}

// Pad numbers are 1-based and may carry JOYPAD_KEYBOARD_FLAG. Pad 1, with or without the flag,
// gives index 0. Pad 0 gives -1, which the keyboard path maps to key map 0.
int PadIndexOf(int pad) { return (pad & ~JOYPAD_KEYBOARD_FLAG) - 1; }
// Bounds an index by both the registered count and the array size.
bool ValidIndex(int index) { return index >= 0 && index < InputSystem.JoypadCount && index < MAX_JOYPAD_NUM; }

// Sets all four hats to 0xFFFFFFFF, the value the converters also write for a hat that points
// nowhere. This follows every zeroing of a state, so a reset pad reads as centred rather than as
// pointing to 0.
void ResetPovs(JoypadDirectInputState* state) {
    for (auto& pov : state->POV) pov = 0xFFFFFFFFu;
}

// ---- conversions into JoypadDirectInputState ----

int ConvertThumb(int v, int zone) {
    if (v == -32768) return -1000;
    if (v == 32767) return 1000;
    if (v < -zone) return (v + zone) * 1000 / (32767 - zone);
    if (v > zone) return (v - zone) * 1000 / (32767 - zone);
    return 0;
}

// Fills both views of an XInput pad. AnalogState keeps the raw values and button bits. State gets
// the DirectInput-style layout that the other readers use. A null input (failed read) clears
// AnalogState and centres the hats only.
void FillFromXInput(JoypadRecord& pad, const XINPUT_STATE* xs) {
    JoypadDirectInputState& st = pad.State;
    if (xs == nullptr) {
        std::memset(&pad.AnalogState, 0, sizeof pad.AnalogState);
        ResetPovs(&st);
        return;
    }
    const XINPUT_GAMEPAD& g = xs->Gamepad;
    for (int n = 0; n < 16; ++n) pad.AnalogState.Buttons[n] = (g.wButtons >> n) & 1;
    pad.AnalogState.LeftTrigger = g.bLeftTrigger;
    pad.AnalogState.RightTrigger = g.bRightTrigger;
    pad.AnalogState.ThumbLX = g.sThumbLX;
    pad.AnalogState.ThumbLY = g.sThumbLY;
    pad.AnalogState.ThumbRX = g.sThumbRX;
    pad.AnalogState.ThumbRY = g.sThumbRY;

    // DeadZone is a 16.16 fraction of full scale. The default 22937 becomes a thumb zone of
    // (22937*32767)>>16 = 11468 and, further down, a trigger zone of (22937*255)>>16 = 89.
    int z = (pad.DeadZone * 32767) >> 16;
    st.X = ConvertThumb(g.sThumbLX, z);
    // The Y axes are negated so that pushing up gives a negative value. This matches
    // GetJoypadButtonBits, where a Y below 0 sets the up bit.
    st.Y = -ConvertThumb(g.sThumbLY, z);
    st.Rx = ConvertThumb(g.sThumbRX, z);
    st.Ry = -ConvertThumb(g.sThumbRY, z);
    int w = (pad.DeadZone * 255) >> 16;
    st.Z = 0;
    // Both triggers share Z: the left pushes it positive and the right negative, each scaled past
    // its zone. With zone 89, a left trigger of 172 alone gives (172-89)*1000/166 = 500. Both
    // fully pressed cancel to 0.
    if (g.bLeftTrigger > w) st.Z = (g.bLeftTrigger - w) * 1000 / (255 - w);
    if (g.bRightTrigger > w) st.Z += (w - g.bRightTrigger) * 1000 / (255 - w);

    // Buttons[0..9] take the wButtons bits in this table's order, and Buttons[10..31] are always
    // 0. Bits not in the table appear only in AnalogState.
    static const WORD kButtonBits[10] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100,
                                         0x0200, 0x0020, 0x0010, 0x0040, 0x0080};
    for (int b = 0; b < 32; ++b) st.Buttons[b] = b < 10 && (g.wButtons & kButtonBits[b]) ? 0x80 : 0;

    unsigned d = g.wButtons & 0xF;  // up 1, down 2, left 4, right 8
    std::uint32_t pov;
    // Each test masks off the opposite direction, so exactly one hat angle results, clockwise from
    // up in hundredths of a degree. Up alone (d 1) gives 0. Up with right (d 9) fails the first
    // test and gives 4500. No press gives the released value.
    if ((d & 0xD) == 1) pov = 0;
    else if ((d & 9) == 9) pov = 4500;
    else if ((d & 0xB) == 8) pov = 9000;
    else if ((d & 0xA) == 0xA) pov = 13500;
    else if ((d & 0xE) == 2) pov = 18000;
    else if ((d & 6) == 6) pov = 22500;
    else if ((d & 7) == 4) pov = 27000;
    else if ((d & 5) == 5) pov = 31500;
    else pov = 0xFFFFFFFFu;
    st.POV[0] = pov;
    st.POV[1] = st.POV[2] = st.POV[3] = 0xFFFFFFFFu;
}

// Maps a 0..65535 system joystick reading, centred at 32767, to -1000..1000 with a zone of
// half-width h around the centre. With h 11468 the span d is 21300. Then 10650 gives
// -(21300-10650)*1000/21300 = -500, and 54886 gives ((54886-11468)*1000-32768000)/21300 = 500.
int ConvertSystemAxis(std::uint32_t v, std::uint32_t h) {
    std::uint32_t d = 32768 - h;
    if (v == 0) return -1000;
    if (v == 32767) return 0;
    if (v == 65535) return 1000;
    if (v < d) return -static_cast<int>((d - v) * 1000 / d);
    if (v > 32768 + h) return static_cast<int>(((v - h) * 1000 - 32768000u) / d);
    return 0;
}

// The system-joystick version of the same state. A failed read zeroes the whole state. Axes the
// caps do not report stay 0, only the first 24 buttons are used, and a POV of 0xFFFF counts as
// released.
void FillFromSystemJoystick(JoypadRecord& pad, const JOYINFOEX* info) {
    JoypadDirectInputState& st = pad.State;
    if (info == nullptr) {
        std::memset(&st, 0, sizeof st);
        ResetPovs(&st);
        return;
    }
    // Half of DeadZone (shift up 15, down 16): the default 22937 gives 11468.
    std::uint32_t h = (static_cast<std::uint32_t>(pad.DeadZone) << 15) >> 16;
    st.X = ConvertSystemAxis(info->dwXpos, h);
    st.Y = ConvertSystemAxis(info->dwYpos, h);
    st.Z = pad.JoyCaps & JOYCAPS_HASZ ? ConvertSystemAxis(info->dwZpos, h) : 0;
    st.Rz = pad.JoyCaps & JOYCAPS_HASR ? ConvertSystemAxis(info->dwRpos, h) : 0;
    st.Rx = pad.JoyCaps & JOYCAPS_HASU ? ConvertSystemAxis(info->dwUpos, h) : 0;
    st.Ry = pad.JoyCaps & JOYCAPS_HASV ? ConvertSystemAxis(info->dwVpos, h) : 0;
    for (int b = 0; b < 32; ++b) st.Buttons[b] = b < 24 && (info->dwButtons >> b) & 1 ? 0x80 : 0;
    st.POV[0] = pad.JoyCaps & JOYCAPS_HASPOV ? (info->dwPOV == 0xFFFF ? 0xFFFFFFFFu : info->dwPOV) : 0xFFFFFFFFu;
    st.POV[1] = st.POV[2] = st.POV[3] = 0xFFFFFFFFu;
}

// ---- UTF-16 helpers ----

// Copies src into dest of `units` units, cut and terminated.
void CopyWide(char16_t* dest, std::size_t units, const char16_t* src) {
    if (units == 0) return;
    std::size_t i = 0;
    for (; i + 1 < units && src[i]; ++i) dest[i] = src[i];
    dest[i] = 0;
}

// Plain substring search with exact case; callers upper-case the text first. An empty text is
// never a match.
bool ContainsText(const char16_t* text, const char16_t* pattern) {
    for (; *text; ++text) {
        std::size_t i = 0;
        while (pattern[i] && text[i] == pattern[i]) ++i;
        if (pattern[i] == 0) return true;
    }
    return false;
}

// Upper-cases only ASCII a-z, in place; every other character is left as it is.
void UpperAscii(char16_t* text) {
    for (; *text; ++text)
        if (*text >= u'a' && *text <= u'z') *text = static_cast<char16_t>(*text - 32);
}

// ---- logging of the device steps ----

// A line of its own (the log's format entries end the line).
void LogLine(const char16_t* text) { Log_AddFormatUtf16(u"%s", text); }

// An announcement whose result follows on the same line.
void LogAnnounce(const char16_t* format, const char16_t* name) {
    char16_t text[256];
    // Formats into a 256-unit buffer. If formatting fails, nothing is logged, and the result that
    // LogResult adds appears on its own.
    if (FormatStringW(text, 256, format, name) < 0) return;
    Log_AddTextUtf16(text);
}

void LogResult(HRESULT hr) {
    if (hr == DI_OK)
        Log_AddTextUtf16(u"成功\n");
    else
        Log_AddFormatUtf16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(hr));
}

// Sets one axis property, picking the axis by its byte offset into DIJOYSTATE. DIPROP_RANGE uses
// minimum and maximum; any other property is sent as DIPROP_DEADZONE with `value`. offset/4 picks
// the log name, so offset must be 0, 4, ... 20.
void SetAxisProperty(IDirectInputDevice8W* device, DIPROPID property, DWORD value, LONG minimum, LONG maximum,
                     DWORD offset, bool log) {
    static const char16_t* const kAxisNames[6] = {u"X軸", u"Y軸", u"Z軸", u"Rx軸", u"Ry軸", u"Rz軸"};
    HRESULT hr;
    if (property == DIPROP_RANGE) {
        if (log) LogAnnounce(u"DirectInputDevice から取得する %s の値の範囲を設定... ", kAxisNames[offset / 4]);
        DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET}, minimum, maximum};
        hr = device->SetProperty(DIPROP_RANGE, &range.diph);
    } else {
        if (log) LogAnnounce(u"DirectInputDevice の %s のデッドゾーンを設定... ", kAxisNames[offset / 4]);
        DIPROPDWORD dword{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET}, value};
        hr = device->SetProperty(DIPROP_DEADZONE, &dword.diph);
    }
    if (log) LogResult(hr);
}

// Scales the 16.16 dead zone to DirectInput's 0..10000 range: the default 22937 gives
// (22937*10000)>>16 = 3499.
DWORD DeviceDeadZone(const JoypadRecord& pad) { return static_cast<DWORD>((pad.DeadZone * 10000) >> 16); }

// Declared early so InputBackend_SetupJoypads can call it. It is defined further down, in the same
// unnamed namespace.
void RegisterSystemJoysticks();

// Effect parameter blocks (Part of every DirectInput pad's set-up).
void MakeEffect(DIEFFECT* e, DWORD* axes, LONG* direction, DWORD flags, DIENVELOPE* envelope, DWORD paramSize,
                void* params) {
    // Builds a full effect description: endless, at full gain, not tied to a button, over the two
    // axes in `axes`, with the caller's direction, envelope and type-specific block. These are
    // only pointed to, so they must outlive the CreateEffect call.
    std::memset(e, 0, sizeof *e);
    e->dwSize = sizeof(DIEFFECT);
    e->dwFlags = flags;
    e->dwDuration = INFINITE;
    e->dwGain = 10000;
    e->dwTriggerButton = DIEB_NOTRIGGER;
    e->cAxes = 2;
    e->rgdwAxes = axes;
    e->rglDirection = direction;
    e->lpEnvelope = envelope;
    e->cbTypeSpecificParams = paramSize;
    e->lpvTypeSpecificParams = params;
}

// Sends only the type-specific block, which holds one LONG magnitude (0..10000 as callers pass
// it). `flags` says which parts to apply; adding DIEP_START also starts the effect.
void SendEffectMagnitude(IDirectInputEffect* effect, int magnitude, DWORD flags) {
    LONG value = magnitude;
    DIEFFECT e{};
    e.dwSize = sizeof(DIEFFECT);
    e.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN;
    e.cbTypeSpecificParams = 4;
    e.lpvTypeSpecificParams = &value;
    effect->SetParameters(&e, flags);
}

}  // namespace

// ---- window link ----

void Input_SetWindowLink(const InputWindowLink* link) {
    // Starts from the defaults each time. A null link therefore restores them all, and any null
    // member of a given link keeps its default.
    g_link = kDefaultLink;
    if (link == nullptr) return;
#define TAKE(member) \
    if (link->member) g_link.member = link->member;
    TAKE(IsActive) TAKE(IsInActivationChange) TAKE(WaitWhileInactive) TAKE(Pump) TAKE(IsClosingForColorDepth)
    TAKE(MainWindow) TAKE(IsMainWindowThread) TAKE(RunWhileInactive) TAKE(OsVersionCode) TAKE(DesktopToScreen)
    TAKE(ScreenToDesktop) TAKE(WheelAccumulator) TAKE(TickMilliseconds) TAKE(SetClipboardText)
    TAKE(GetClipboardTextWide)
#undef TAKE
}

const InputWindowLink& Input_GetWindowLink() { return g_link; }

// ---- public reads ----

int IsKeyDown(int keyCode) {
    int result;
    // Every read first refreshes the key states, with a message pump. The high bit of the slot
    // then means down. Codes outside 0..255 read as up.
    if (!Enter(&result)) return result;
    Input_UpdateKeyboardGuarded(1);
    if (keyCode < 0 || keyCode > 255) return 0;
    return (InputSystem.KeyStates[keyCode] & 0x80) ? 1 : 0;
}

int GetAllKeyStates(char* keyStates) {
    int result;
    if (!Enter(&result)) return result;
    Input_UpdateKeyboardGuarded(1);
    // A null buffer still refreshes the states but copies nothing.
    if (keyStates == nullptr) return 0;
    for (int i = 0; i < 256; ++i) keyStates[i] = (InputSystem.KeyStates[i] & 0x80) ? 1 : 0;
    return 0;
}

// Builds a bit set from the stick and hat: 0x1 down, 0x2 left, 0x4 right, 0x8 up. Button n adds
// 0x10<<n, for the first 24 buttons. With the keyboard flag, key-map bits are OR-ed in on top.
int GetJoypadButtonBits(int pad) {
    int result;
    if (!Enter(&result)) return result;
    int index = PadIndexOf(pad);
    bool keyboard = (pad & JOYPAD_KEYBOARD_FLAG) != 0;
    // An out-of-range pad number without the keyboard flag gives 0. With the flag, the keyboard
    // may still supply bits.
    if ((index < -1 || index >= InputSystem.JoypadCount) && InputSystem.JoypadCount != 0 && !keyboard) return 0;

    int bits = 0;
    if (ValidIndex(index)) {
        InputBackend_UpdateJoypad(index);
        const JoypadDirectInputState& st = InputSystem.Joypads[index].State;
        if (st.X < 0) bits |= 0x2;
        if (st.X > 0) bits |= 0x4;
        if (st.Y < 0) bits |= 0x8;
        if (st.Y > 0) bits |= 0x1;
        // Diagonals set two direction bits: 4500 gives up and right (0xC), and 13500 gives right
        // and down (0x5).
        switch (st.POV[0]) {
            case 0: bits |= 0x8; break;
            case 4500: bits |= 0xC; break;
            case 9000: bits |= 0x4; break;
            case 13500: bits |= 0x5; break;
            case 18000: bits |= 0x1; break;
            case 22500: bits |= 0x3; break;
            case 27000: bits |= 0x2; break;
            case 31500: bits |= 0xA; break;
            default: break;
        }
        for (int n = 0; n < 24; ++n)
            if (st.Buttons[n] & 0x80) bits |= 0x10 << n;
    }
    if (!keyboard) return bits;

    // Each of the 32 bits has up to four key codes, and the bit is set when any of them is down.
    // Codes of 0 or below are empty slots. Pad 0 and pad 1 both use key map 0.
    Input_UpdateKeyboardGuarded(1);
    int mapIndex = index == -1 ? 0 : index;
    if (mapIndex < 0 || mapIndex >= MAX_JOYPAD_NUM) return bits;  // no key map beyond pad 16
    for (int bit = 0; bit < 32; ++bit) {
        for (int k = 0; k < 4; ++k) {
            int code = InputSystem.KeyMap[mapIndex][bit][k];
            if (code > 0 && code < 256 && (InputSystem.KeyStates[code] & 0x80)) {
                bits |= static_cast<int>(1u << bit);
                break;
            }
        }
    }
    return bits;
}

int GetJoypadDirectInputState(int pad, JoypadDirectInputState* state) {
    int result;
    if (!Enter(&result)) return result;
    int index = PadIndexOf(pad);
    // An invalid pad gets a zeroed state with centred hats and a result of -1. A valid pad is
    // refreshed first, so the copy is current.
    if (!ValidIndex(index)) {
        if (state) {
            std::memset(state, 0, sizeof *state);
            ResetPovs(state);
        }
        return -1;
    }
    InputBackend_UpdateJoypad(index);
    if (state) *state = InputSystem.Joypads[index].State;
    return 0;
}

int GetJoypadAnalogState(int pad, JoypadAnalogState* state) {
    int result;
    if (!Enter(&result)) return result;
    int index = PadIndexOf(pad);
    // Only XInput pads have an analog view; every other pad gets zeros and -1.
    if (!ValidIndex(index) || InputSystem.Joypads[index].XInputIndex < 0) {
        if (state) std::memset(state, 0, sizeof *state);
        return -1;
    }
    InputBackend_UpdateJoypad(index);
    if (state) *state = InputSystem.Joypads[index].AnalogState;
    return 0;
}

int IsXInputJoypad(int pad) {
    int result;
    if (!Enter(&result)) return result;
    int index = PadIndexOf(pad);
    // Gives -1 for an unregistered pad. Otherwise it gives 1 for XInput, and 0 for DirectInput
    // pads and system joysticks.
    if (!ValidIndex(index)) return -1;
    return InputSystem.Joypads[index].XInputIndex >= 0 ? 1 : 0;
}

// Like every public read, it returns the start's result instead when input was not running.
int GetJoypadCount() {
    int result;
    if (!Enter(&result)) return result;
    return InputSystem.JoypadCount;
}

int GetJoypadType(int pad) {
    int result;
    if (!Enter(&result)) return result;
    if (!ValidIndex(PadIndexOf(pad))) return -1;
    return GetJoypadTypeFromProduct(pad);
}

namespace {
// Shared by both name getters. Pads with neither an XInput slot nor a DirectInput device, the
// system joysticks, have no names and give -1. The length is capped at 260 units, the size of the
// stored names. A size of 0 or less writes nothing and returns 0.
int CopyJoypadNames(int pad, char16_t* instanceName, char16_t* productName, int bufferUnits) {
    int index = PadIndexOf(pad);
    if (!ValidIndex(index)) return -1;
    const JoypadRecord& rec = InputSystem.Joypads[index];
    if (rec.XInputIndex < 0 && rec.Device == nullptr) return -1;
    int units = bufferUnits > 260 ? 260 : bufferUnits;
    if (units <= 0) return 0;
    if (instanceName) CopyWide(instanceName, static_cast<std::size_t>(units), rec.InstanceName);
    if (productName) CopyWide(productName, static_cast<std::size_t>(units), rec.ProductName);
    return 0;
}
}  // namespace

int GetJoypadName(int pad, char* instanceName, char* productName, int bufferBytes) {
    int result;
    if (!Enter(&result)) return result;
    char16_t instance[260], product[260];
    // Fetched through full 260-unit wide buffers, then converted from the wide to the narrow
    // character format. A bufferBytes of 0 or less leaves the caller's buffers untouched.
    result = CopyJoypadNames(pad, instance, product, 260);
    if (result != 0 || bufferBytes <= 0) return result;
    // Names come from the device: each is cut to the caller's buffer.
    int wide = Char_GetWideCodeFormat(), narrow = Char_GetNarrowCodeFormat();
    if (instanceName)
        Char_ConvertString(instance, -1, wide, instanceName, static_cast<std::uint32_t>(bufferBytes), narrow);
    if (productName)
        Char_ConvertString(product, -1, wide, productName, static_cast<std::uint32_t>(bufferBytes), narrow);
    return 0;
}

int GetJoypadNameWide(int pad, char16_t* instanceName, char16_t* productName, int bufferUnits) {
    int result;
    if (!Enter(&result)) return result;
    return CopyJoypadNames(pad, instanceName, productName, bufferUnits);
}

// The value is clamped to 0..1 and stored as a 16.16 fraction, so 0.35 becomes 22937. The device
// is reconfigured only when that integer changes. XInput pads and system joysticks read DeadZone
// on every update, so they follow at once. An invalid pad is ignored and still returns 0.
int SetJoypadDeadZone(int pad, double deadZone) {
    int result;
    if (!Enter(&result)) return result;
    if (!(deadZone >= 0.0)) deadZone = 0.0;  // below 0, and a value that is no number
    if (deadZone > 1.0) deadZone = 1.0;
    int index = PadIndexOf(pad);
    if (!ValidIndex(index)) return 0;
    JoypadRecord& rec = InputSystem.Joypads[index];
    int value = static_cast<int>(deadZone * 65536);
    rec.DeadZoneFraction = deadZone;
    if (value != rec.DeadZone) {
        rec.DeadZone = value;
        InputBackend_ApplyDeadZone(&rec);
    }
    return 0;
}

// Accepts motor 0 or 1 only. XInput pads support both motors. A DirectInput pad supports a motor
// only when its effect exists. System joysticks support none.
int JoypadMotorSupported(const JoypadRecord* record, int motor) {
    if (record == nullptr || motor < 0 || motor > 1) return 0;
    if (record->XInputIndex >= 0) return 1;
    return record->Device != nullptr && record->Motors[motor].Effect != nullptr ? 1 : 0;
}

int StopJoypadVibration(int pad, int motor) {
    int result;
    if (!Enter(&result)) return result;
    int index = PadIndexOf(pad);
    if (!ValidIndex(index)) return 0;
    JoypadRecord& rec = InputSystem.Joypads[index];
    // A motor below 0 means both motors. Only motors that are actually playing are stopped and
    // reset to power 10000. The devices are refreshed only if one changed.
    bool changed = false;
    for (int m = 0; m < 2; ++m) {
        if (motor >= 0 && m != motor) continue;
        if (!JoypadMotorSupported(&rec, m) || !rec.Motors[m].PlayFlag) continue;
        rec.Motors[m].PlayFlag = 0;
        rec.Motors[m].Power = 10000;
        changed = true;
    }
    if (changed) Input_RefreshVibration();
    return 0;
}

int GetMouseButtonBits() {
    // When DirectInput serves the mouse and the window is active, buttons come from the device (up
    // to eight bits), and this read's wheel movement is added to DirectInputWheel. Otherwise the
    // snapshot from the last keyboard refresh is used when valid, or else a direct
    // GetKeyboardState. X buttons count only from Vista on.
    if (DirectInputObjectPresent() && InputSystem.MouseDevice && DirectInputForKeysAndMouse() && L().IsActive()) {
        DIMOUSESTATE2 state;
        IDirectInputDevice8W* mouse = InputSystem.MouseDevice;
        // A failed read is retried once after a re-acquire; a second failure gives 0.
        if (mouse->GetDeviceState(sizeof state, &state) != DI_OK) {
            mouse->Acquire();
            if (mouse->GetDeviceState(sizeof state, &state) != DI_OK) return 0;
        }
        int bits = 0;
        for (int b = 0; b < 8; ++b)
            if (state.rgbButtons[b] & 0x80) bits |= 1 << b;
        InputSystem.DirectInputWheel += state.lZ;
        return bits;
    }
    Input_UpdateKeyboardGuarded(1);
    bool vista = L().OsVersionCode() >= OS_VISTA;
    if (InputSystem.MouseButtonSnapshotValid) {
        const std::uint8_t* s = InputSystem.MouseButtonSnapshot;
        return (s[0] ? 0x1 : 0) | (s[1] ? 0x2 : 0) | (s[2] ? 0x4 : 0) | (vista && s[3] ? 0x8 : 0) |
               (vista && s[4] ? 0x10 : 0);
    }
    auto getState = TableFunction<GetKeyboardStateFunction>(WinAPIIndex_GetKeyboardState);
    BYTE keys[256] = {};
    if (getState == nullptr || !getState(keys)) return 0;
    return (keys[VK_LBUTTON] & 0x80 ? 0x1 : 0) | (keys[VK_RBUTTON] & 0x80 ? 0x2 : 0) |
           (keys[VK_MBUTTON] & 0x80 ? 0x4 : 0) | (vista && keys[VK_XBUTTON1] & 0x80 ? 0x8 : 0) |
           (vista && keys[VK_XBUTTON2] & 0x80 ? 0x10 : 0);
}

int GetMousePositionInScreen(int* x, int* y) {
    // Converts the cursor's desktop position to screen-image coordinates. If GetCursorPos is
    // unavailable, the result is the conversion of (0,0). Null outputs are skipped.
    POINT p{0, 0};
    if (auto getPos = TableFunction<GetCursorPosFunction>(WinAPIIndex_GetCursorPos)) getPos(&p);
    int px = p.x, py = p.y;
    L().DesktopToScreen(&px, &py);
    if (x) *x = px;
    if (y) *y = py;
    return 0;
}

int SetMousePositionInScreen(int x, int y) {
    // Turns screen-image coordinates into desktop coordinates before moving the cursor. The result
    // is 0 whether or not the move was possible.
    L().ScreenToDesktop(&x, &y);
    if (auto setPos = TableFunction<SetCursorPosFunction>(WinAPIIndex_SetCursorPos)) setPos(x, y);
    return 0;
}

int GetMouseWheelDelta(int clear) {
    int* accumulator;
    if (DirectInputObjectPresent() && InputSystem.MouseDevice && DirectInputForKeysAndMouse()) {
        // Reads the device first so that its latest wheel movement is added to the DirectInput
        // accumulator.
        GetMouseButtonBits();
        accumulator = &InputSystem.DirectInputWheel;
    } else {
        accumulator = L().WheelAccumulator();
    }
    // One notch is 120 units, and division truncates toward zero, so clearing keeps the remainder.
    // 250 gives 2 and keeps 10; -250 gives -2 and keeps -10. Without clear, the same notches are
    // returned again next time.
    int notches = *accumulator / 120;
    if (clear) *accumulator -= notches * 120;
    return notches;
}

int GetTouchPointCount() { return InputSystem.Touch.PointCount; }

int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* fifth) {
    // Valid indexes are 0..PointCount-1 and never above 15. Any output may be null.
    if (index < 0 || index >= InputSystem.Touch.PointCount || index >= 16) return -1;
    const TouchPoint& p = InputSystem.Touch.Points[index];
    if (x) *x = p.X;
    if (y) *y = p.Y;
    if (id) *id = p.Id;
    if (device) *device = p.Device;
    if (fifth) *fifth = p.Reserved[0];
    return 0;
}

int EnableDirectInput(int flag) {
    // Sets the two flags opposite each other. The keyboard and mouse routing reads them on every
    // call. The pad list and the DirectInput object follow them only when the back end next
    // starts.
    InputSystem.UseDirectInputFlag = flag ? 1 : 0;
    InputSystem.NoUseDirectInputFlag = flag ? 0 : 1;
    return 0;
}

// ---- life cycle and pump steps ----

int Input_Initialize() {
    if (InputSystem.InitializeFlag) return 0;
    // InitializeFlag is set before the back end starts because InputBackend_Initialize calls
    // Input_SetupJoypads, which refuses to run with the flag clear. The back end's reset also
    // keeps this flag. It is cleared again if the start fails.
    InputSystem.InitializeFlag = 1;
    EnsureDefaultDeadZone();
    if (InputBackend_Initialize() != 0) {
        InputSystem.InitializeFlag = 0;
        return -1;
    }
    for (JoypadRecord& pad : InputSystem.Joypads) ResetPovs(&pad.State);
    return 0;
}

int Input_Terminate() {
    if (!InputSystem.InitializeFlag) return 0;
    // The flag stays set when the back end fails to stop, so a later call can try again.
    if (InputBackend_Terminate() != 0) return -1;
    InputSystem.InitializeFlag = 0;
    return 0;
}

int Input_ReinitializeUnlessClosing() {
    // During a colour-depth change no restart is made, and 0 is returned.
    if (L().IsClosingForColorDepth()) return 0;
    return Input_Initialize();
}

int Input_ProcessFrame() {
    if (!InputSystem.InitializeFlag) return 0;
    int now = L().TickMilliseconds();
    // Counts playing time for each timed motor and stops the motor when its time is up. A motor
    // with Time below 0 plays until stopped. BackTime is the tick of the last count.
    for (int i = 0; i < InputSystem.JoypadCount && i < MAX_JOYPAD_NUM; ++i) {
        JoypadRecord& pad = InputSystem.Joypads[i];
        for (int m = 0; m < 2; ++m) {
            JoypadMotor& motor = pad.Motors[m];
            if (!JoypadMotorSupported(&pad, m) || !motor.PlayFlag || motor.Time < 0 || motor.BackTime == now) continue;
            // A tick earlier than BackTime resets it, so this frame adds 0 rather than a negative
            // span.
            if (motor.BackTime > now) motor.BackTime = now;  // the clock wrapped
            // Example: with Time 500 and frames 16 ms apart, CompTime grows by 16 per frame, and
            // the motor stops on the first frame where it reaches 500.
            motor.CompTime += now - motor.BackTime;
            motor.BackTime = now;
            if (motor.CompTime >= motor.Time) StopJoypadVibration(i + 1, m);
        }
    }
    // Runs even when nothing changed, because the apply step re-sends any state older than a
    // second.
    InputBackend_ApplyVibration();
    return 0;
}

int Input_SetupJoypads() {
    if (!InputSystem.InitializeFlag || InputBackend_SetupJoypads() != 0) return -1;
    Log_AddTextUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

int Input_RefreshVibration() {
    if (InputSystem.InitializeFlag) InputBackend_ApplyVibration();
    return 0;
}

int Input_ReleaseJoypads() {
    // Returns -1 when input is not running.
    if (!InputSystem.InitializeFlag) return -1;
    return InputBackend_ReleaseJoypads() == 0 ? 0 : -1;
}

int Input_UpdateKeyboardGuarded(int pumpFlag) {
    // A pump inside the refresh can dispatch window messages whose handlers read keys again. This
    // flag turns such a nested refresh into a no-op that returns 0, instead of recursing.
    if (InputSystem.KeyboardUpdateRunningFlag) return 0;
    InputSystem.KeyboardUpdateRunningFlag = 1;
    int result = InputBackend_UpdateKeyboard(pumpFlag);
    InputSystem.KeyboardUpdateRunningFlag = 0;
    return result;
}

int Input_StoreTouchData(const TouchInputData* data) {
    if (data == nullptr) return -1;
    // Copies the whole block and clamps PointCount to 0..16, the same bound GetTouchPoint keeps.
    InputSystem.Touch = *data;
    if (InputSystem.Touch.PointCount < 0) InputSystem.Touch.PointCount = 0;
    if (InputSystem.Touch.PointCount > 16) InputSystem.Touch.PointCount = 16;
    return 0;
}

int Input_StoreMouseButtonEvent(int button, int x, int y, int down) {
    InputSystem.LastMouseButton = button;
    InputSystem.LastMouseX = x;
    InputSystem.LastMouseY = y;
    InputSystem.LastMouseDown = down ? 1 : 0;
    return 0;
}

int Input_SetDeviceNotificationFlag(int which, int flag) {
    if (which < 0 || which > 1) return -1;
    // Only 1 counts as on; any other flag value is stored as 0.
    InputSystem.DeviceFlags[which] = flag == 1 ? 1 : 0;
    return 0;
}

// ---- back end ----

int InputBackend_Initialize() {
    // Either object value, real or the system-joystick marker, means the back end is already
    // running. BackendStartingFlag turns a call made during a start in progress, such as from a
    // message handled in the pumps below, into a no-op.
    if (InputSystem.DirectInput != nullptr || InputSystem.BackendStartingFlag) return 0;
    InputSystem.BackendStartingFlag = 1;
    WinAPI_EnsureLoaded();

    {
        // Everything but the settings that survive a restart starts from zero.
        InputSystemRecord kept = InputSystem;
        // KeyboardUpdateRunningFlag is kept so that a refresh already running above this call
        // keeps its guard. BackendStartingFlag is set again because the reset cleared it.
        InputSystem = InputSystemRecord{};
        InputSystem.InitializeFlag = kept.InitializeFlag;
        InputSystem.KeyMapSetFlag = kept.KeyMapSetFlag;
        std::memcpy(InputSystem.KeyMap, kept.KeyMap, sizeof kept.KeyMap);
        InputSystem.DefaultDeadZoneSetFlag = kept.DefaultDeadZoneSetFlag;
        InputSystem.DefaultDeadZone = kept.DefaultDeadZone;
        InputSystem.DefaultDeadZoneFraction = kept.DefaultDeadZoneFraction;
        InputSystem.NoUseDirectInputFlag = kept.NoUseDirectInputFlag;
        InputSystem.UseDirectInputFlag = kept.UseDirectInputFlag;
        InputSystem.KeyboardUpdateRunningFlag = kept.KeyboardUpdateRunningFlag;
        InputSystem.BackendStartingFlag = 1;
    }

    Log_AddTextUtf16(u"XInput DLL の読み込み中... ");
    static const char16_t* const kXInputNames[] = {u"xinput1_4.dll", u"xinput1_3.dll", u"xinput9_1_0.dll"};
    // The names are tried in order, and the first that loads is kept. The two entry points may
    // still be null, and every caller checks them.
    for (const char16_t* name : kXInputNames) {
        InputSystem.XInputModule = Win32::LoadLibraryW(name);
        if (InputSystem.XInputModule) break;
    }
    if (InputSystem.XInputModule) {
        Log_AddTextUtf16(u"成功\n");
        InputSystem.XInputGetStateFunc =
            reinterpret_cast<XInputGetStateFunction>(Win32::GetProcAddress(InputSystem.XInputModule, "XInputGetState"));
        InputSystem.XInputSetStateFunc =
            reinterpret_cast<XInputSetStateFunction>(Win32::GetProcAddress(InputSystem.XInputModule, "XInputSetState"));
    } else {
        Log_AddTextUtf16(u"失敗、XInputは使用しません\n");
    }

    bool directInput = false;
    if (InputSystem.NoUseDirectInputFlag == 0) {
        Log_AddTextUtf16(u"DirectInput関係初期化処理\n");
        Log_IncIndent();
        Log_AddTextUtf16(u"DirectInput8 の取得を試みます...");
        // The DirectInput class object comes from the dinput8 stand-in's own creation entry.
        IDirectInput8W* object = nullptr;
        // The module handle stays in g_dinputModule. It is freed at once if creation fails, or
        // otherwise only after the object is released in InputBackend_Terminate.
        g_dinputModule = Win32::LoadLibraryA("dinput8.dll");
        auto create = g_dinputModule ? reinterpret_cast<CreateObjectFunction>(
                                           Win32::GetProcAddress(g_dinputModule, "DirectInput8_CreateObject"))
                                     : nullptr;
        HRESULT hr = create ? create(IID_IDirectInput8W, reinterpret_cast<void**>(&object)) : REGDB_E_CLASSNOTREG;
        if (hr != S_OK || object == nullptr) {
            Log_AddTextUtf16(u"取得に失敗。");
        } else {
            Log_AddTextUtf16(u"成功\n");
            Log_IncIndent();
            Log_AddTextUtf16(u"引き続き初期化処理... ");
            auto moduleHandle = TableFunction<GetModuleHandleWFunction>(WinAPIIndex_GetModuleHandleW);
            // Initialize is given the program's own module handle (GetModuleHandleW with null) and
            // version 0x0800. If it fails, the object is released.
            if (object->Initialize(moduleHandle ? moduleHandle(nullptr) : nullptr, 0x0800) != DI_OK) {
                Log_AddTextUtf16(u"初期化に失敗。");
                object->Release();
                object = nullptr;
            } else {
                Log_AddTextUtf16(u"初期化成功\n");
                Log_DecIndent();
                InputSystem.DirectInput = object;
                directInput = true;
            }
        }
        // Any failure sets NoUseDirectInputFlag. That flag survives restarts, so later starts skip
        // DirectInput until EnableDirectInput(1) clears it.
        if (!directInput) {
            Log_AddTextUtf16(u"DirectInput を使用しません。\n");
            Log_DecIndent();
            if (g_dinputModule) Win32::FreeLibrary(g_dinputModule);
            g_dinputModule = nullptr;
            InputSystem.NoUseDirectInputFlag = 1;
        }
    }

    if (directInput) {
        // The pump lets pending window messages run before the devices are created against the
        // window handle.
        L().Pump();
        Input_SetupJoypads();

        HWND window = L().MainWindow();
        IDirectInput8W* di = InputSystem.DirectInput;
        Log_AddTextUtf16(u"マウスデバイスの初期化... ");
        IDirectInputDevice8W* mouse = nullptr;
        // The mouse is non-exclusive and background, so reads continue while the window lacks
        // focus. The device is kept only if all three steps succeed.
        if (di->CreateDevice(GUID_SysMouse, &mouse, nullptr) == DI_OK && mouse->SetDataFormat(&c_dfDIMouse2) == DI_OK &&
            mouse->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND) == DI_OK) {
            InputSystem.MouseDevice = mouse;
            Log_AddTextUtf16(u"初期化成功\n");
        } else {
            if (mouse) mouse->Release();
            Log_AddTextUtf16(u"マウスデバイスの取得に失敗しました\n");
        }

        InputSystem.KeyboardTime = static_cast<int>(TimeNow());
        Log_AddTextUtf16(u"キーボードデバイスの初期化... ");
        IDirectInputDevice8W* keyboard = nullptr;
        bool ok = di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr) == DI_OK &&
                  keyboard->SetDataFormat(&c_dfDIKeyboard) == DI_OK &&
                  keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND) == DI_OK;
        if (ok) {
            // Gives the keyboard a 100-entry data buffer. A failure here is only logged, and the
            // device is still kept.
            DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 100};
            if (keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph) != DI_OK)
                Log_AddTextUtf16(u"キーボードのプロパティ設定に失敗しました\n");
            // A manual-reset event (second argument TRUE) that the device signals on key changes.
            // InputBackend_UpdateKeyboard resets it after each read. DI_POLLEDDEVICE also counts
            // as success.
            HANDLE event = WINAPI_FN(CreateEventA)(nullptr, TRUE, FALSE, nullptr);
            HRESULT hr = event ? keyboard->SetEventNotification(event) : E_FAIL;
            if (hr != DI_OK && hr != DI_POLLEDDEVICE) {
                Log_AddTextUtf16(u"キーボードイベントのセットアップが失敗しました\n");
                if (event) WINAPI_FN(CloseHandle)(event);
                ok = false;
            } else {
                InputSystem.KeyboardEvent = event;
                // Acquire is tried at most twice.
                ok = keyboard->Acquire() == DI_OK || keyboard->Acquire() == DI_OK;
            }
        }
        if (ok) {
            InputSystem.KeyboardDevice = keyboard;
            Log_AddTextUtf16(u"初期化成功\n");
        } else {
            // Undoes a partial set-up: the notification is removed before the release, and the
            // event is closed.
            if (keyboard) {
                keyboard->SetEventNotification(nullptr);
                keyboard->Release();
            }
            if (InputSystem.KeyboardEvent) WINAPI_FN(CloseHandle)(InputSystem.KeyboardEvent);
            InputSystem.KeyboardEvent = nullptr;
            Log_AddTextUtf16(u"キーボードデバイスの取得に失敗しました\n");
        }
        InputSystem.KeyboardTime = static_cast<int>(TimeNow());
        Log_DecIndent();
        Log_AddTextUtf16(u"DirectInput 関連の初期化は正常に終了しました\n");
    } else {
        Log_IncIndent();
        L().Pump();
        // With DirectInput off, the pad list holds the XInput pads and then the system joysticks.
        Input_SetupJoypads();
        Log_AddFormatUtf16(u"パッドの数は %d 個です", InputSystem.JoypadCount);
        Log_DecIndent();
        // The marker keeps DirectInputObjectPresent false, while telling Initialize and Terminate
        // that the back end runs in system-joystick mode.
        InputSystem.DirectInput = DIRECTINPUT_SYSTEM_JOYSTICKS;
        Log_AddTextUtf16(u"入力関連の初期化をしました\n");
    }

    // The key map is filled only the first time, so later restarts keep any map the program
    // changed. Every slot becomes -1 (empty). Then pad 0 gets one key per bit for bits 0..13, plus
    // an alternate key wherever the table's second column is not 0.
    if (!InputSystem.KeyMapSetFlag) {
        InputSystem.KeyMapSetFlag = 1;
        for (auto& pad : InputSystem.KeyMap)
            for (auto& bit : pad)
                for (int& code : bit) code = -1;
        static const int kDefaultMap[14][2] = {{0x50, 0xD0}, {0x4B, 0xCB}, {0x4D, 0xCD}, {0x48, 0xC8}, {0x2C, 0},
                                               {0x2D, 0},    {0x2E, 0},    {0x1E, 0},    {0x1F, 0},    {0x20, 0},
                                               {0x10, 0},    {0x11, 0},    {0x01, 0},    {0x39, 0}};
        for (int bit = 0; bit < 14; ++bit) {
            InputSystem.KeyMap[0][bit][0] = kDefaultMap[bit][0];
            if (kDefaultMap[bit][1]) InputSystem.KeyMap[0][bit][1] = kDefaultMap[bit][1];
        }
    }
    InputSystem.BackendStartingFlag = 0;
    return 0;
}

int InputBackend_Terminate() {
    // Null means nothing was started, so there is nothing to stop.
    if (InputSystem.DirectInput == nullptr) return 0;
    WinAPI_EnsureLoaded();
    if (InputSystem.DirectInput == DIRECTINPUT_SYSTEM_JOYSTICKS) {
        Log_AddTextUtf16(u"入力関連の終了処理... 完了\n");
        InputBackend_ReleaseJoypads();
        InputSystem.DirectInput = nullptr;
    } else {
        Log_AddTextUtf16(u"DirectInput 関連の終了処理... 完了\n");
        // Pads are released first, while the object that made them still exists. The keyboard then
        // has its notification removed and is unacquired before release.
        Input_ReleaseJoypads();
        if (IDirectInputDevice8W* keyboard = InputSystem.KeyboardDevice) {
            keyboard->SetEventNotification(nullptr);
            keyboard->Unacquire();
            keyboard->Release();
            InputSystem.KeyboardDevice = nullptr;
        }
        if (InputSystem.KeyboardEvent) WINAPI_FN(CloseHandle)(InputSystem.KeyboardEvent);
        InputSystem.KeyboardEvent = nullptr;
        if (IDirectInputDevice8W* mouse = InputSystem.MouseDevice) {
            mouse->Unacquire();
            mouse->Release();
            InputSystem.MouseDevice = nullptr;
        }
        InputSystem.DirectInput->Release();
        InputSystem.DirectInput = nullptr;
        // The module is freed last, only after the object whose code it holds has been released.
        if (g_dinputModule) Win32::FreeLibrary(g_dinputModule);
        g_dinputModule = nullptr;
    }
    // XInput is unloaded in both modes, and its entry points are cleared so nothing calls into the
    // freed module.
    if (InputSystem.XInputModule) Win32::FreeLibrary(InputSystem.XInputModule);
    InputSystem.XInputModule = nullptr;
    InputSystem.XInputGetStateFunc = nullptr;
    InputSystem.XInputSetStateFunc = nullptr;
    return 0;
}

int InputBackend_SetupJoypads() {
    bool directInput = InputSystem.NoUseDirectInputFlag == 0;
    // In DirectInput mode the object must exist. All existing pads are released first, so pad
    // numbers are handed out from scratch at each set-up.
    if (directInput && !DirectInputObjectPresent()) return -1;
    Input_ReleaseJoypads();

    Log_AddTextUtf16(u"ジョイパッドの初期化... \n");
    Log_IncIndent();
    InputSystem.JoypadCount = 0;
    InputSystem.XInputPadCount = 0;
    LogLine(u"XInput 対応コントローラーのチェックを開始します");
    Log_IncIndent();
    if (InputSystem.XInputModule && InputSystem.XInputGetStateFunc) {
        // Only slots 0..3 are probed, and each connected slot takes the next pad number. XInput
        // pads therefore always come first, and XInputPadCount marks where the other pads begin.
        for (DWORD i = 0; i < 4 && InputSystem.JoypadCount < MAX_JOYPAD_NUM; ++i) {
            Log_AddFormatUtf16(u"XInput 対応コントローラー No.%d をチェック", static_cast<int>(i));
            XINPUT_STATE state;
            if (InputSystem.XInputGetStateFunc(i, &state) != ERROR_SUCCESS) {
                Log_AddFormatUtf16(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", static_cast<int>(i));
                continue;
            }
            Log_AddFormatUtf16(u"XInput 対応コントローラー No.%d の接続を確認しました", static_cast<int>(i));
            EnsureDefaultDeadZone();
            JoypadRecord& pad = InputSystem.Joypads[InputSystem.JoypadCount];
            pad = JoypadRecord{};
            pad.XInputIndex = static_cast<int>(i);
            pad.DeadZone = InputSystem.DefaultDeadZone;
            pad.DeadZoneFraction = InputSystem.DefaultDeadZoneFraction;
            pad.ButtonCount = 16;
            ResetPovs(&pad.State);
            // XInput gives no device names, so both names are set to a fixed text.
            CopyWide(pad.InstanceName, 260, u"Controller (XBOX 360 For Windows)");
            CopyWide(pad.ProductName, 260, u"Controller (XBOX 360 For Windows)");
            Log_AddFormatUtf16(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", static_cast<int>(i),
                               InputSystem.JoypadCount);
            ++InputSystem.JoypadCount;
        }
        InputSystem.XInputPadCount = InputSystem.JoypadCount;
    }
    Log_DecIndent();
    LogLine(u"XInput 対応コントローラーのチェック完了");

    if (directInput) {
        LogLine(u"DirectInput 対応ジョイパッドの列挙を開始します");
        Log_IncIndent();
        // Each attached game controller goes through EnumJoypadCallback, which may add it to the
        // list.
        InputSystem.DirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumJoypadCallback, nullptr, DIEDFL_ATTACHEDONLY);
        Log_DecIndent();
        LogLine(u"DirectInput 対応ジョイパッドの列挙終了");
    } else {
        RegisterSystemJoysticks();
    }
    Log_DecIndent();
    return 0;
}

namespace {

// Probes ids 0..15 and stops at the first id without capabilities, so the registered ids run
// consecutively from 0. InputBackend_UpdateJoypad relies on this to compute the id as the pad
// index minus XInputPadCount.
void RegisterSystemJoysticks() {
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(joyGetDevCapsW)) return;
    for (UINT id = 0; id < 16 && InputSystem.JoypadCount < MAX_JOYPAD_NUM; ++id) {
        JOYCAPSW caps;
        if (WINAPI_FN(joyGetDevCapsW)(id, &caps, sizeof caps) != JOYERR_NOERROR) break;
        EnsureDefaultDeadZone();
        JoypadRecord& pad = InputSystem.Joypads[InputSystem.JoypadCount];
        pad = JoypadRecord{};
        pad.XInputIndex = -1;
        pad.JoyCaps = caps.wCaps;
        pad.DeadZone = InputSystem.DefaultDeadZone;
        pad.DeadZoneFraction = InputSystem.DefaultDeadZoneFraction;
        pad.ButtonCount = static_cast<int>(caps.wNumButtons);
        ResetPovs(&pad.State);
        ++InputSystem.JoypadCount;
    }
}

void LogGuid(const char16_t* format, const GUID& g) {
    // Passes Data1 to Data4 in order, so the format must hold exactly eleven directives.
    Log_AddFormatUtf16(format, g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                       g.Data4[5], g.Data4[6], g.Data4[7]);
}

}  // namespace

// Builds the record in the next free slot but counts it only on success. On failure, abort clears
// Device and the enumeration continues, so the next device reuses the slot. DIENUM_STOP once the
// list is full ends the enumeration.
BOOL EnumJoypadCallback(const DIDEVICEINSTANCEW* instance, void*) {
    if (InputSystem.JoypadCount >= MAX_JOYPAD_NUM) return DIENUM_STOP;
    WinAPI_EnsureLoaded();
    JoypadRecord& pad = InputSystem.Joypads[InputSystem.JoypadCount];
    IDirectInputDevice8W* device = nullptr;
    // Logs the code when asked, closes the indent opened for this device, and releases the device
    // if one was made.
    auto abort = [&](HRESULT hr, bool logCode) {
        if (logCode) Log_AddFormatUtf16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(hr));
        Log_DecIndent();
        LogLine(u"検出した DirectInput 対応入力装置の初期化を中断します");
        if (device) device->Release();
        pad.Device = nullptr;
        return DIENUM_CONTINUE;
    };

    LogLine(u"DirectInput 対応入力装置を検出しました");
    Log_IncIndent();
    Log_IncIndent();
    LogGuid(u"Device Product GUID  : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", instance->guidProduct);
    LogGuid(u"Device Instance GUID : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", instance->guidInstance);
    Log_DecIndent();
    pad = JoypadRecord{};
    pad.XInputIndex = -1;

    Log_AddTextUtf16(u"DirectInputDevice8 の作成... ");
    HRESULT hr = InputSystem.DirectInput->CreateDevice(instance->guidInstance, &device, nullptr);
    if (hr != DI_OK) {
        device = nullptr;
        return abort(hr, true);
    }
    Log_AddTextUtf16(u"成功\n");
    pad.InstanceGuid = instance->guidInstance;
    pad.ProductGuid = instance->guidProduct;

    Log_AddTextUtf16(u"DirectInputDevice の情報を取得します... ");
    DIDEVICEINSTANCEW info;
    info.dwSize = sizeof info;
    hr = device->GetDeviceInfo(&info);
    if (hr != DI_OK) {
        Log_AddFormatUtf16(u"失敗 ErrorCode :%08x", static_cast<unsigned>(hr));
        return abort(hr, false);
    }
    Log_AddTextUtf16(u"成功\n");
    CopyWide(pad.InstanceName, 260, info.tszInstanceName);
    CopyWide(pad.ProductName, 260, info.tszProductName);
    Log_IncIndent();
    Log_AddFormatUtf16(u"Device Product Name  : %s", pad.ProductName);
    Log_AddFormatUtf16(u"Device Instance Name : %s", pad.InstanceName);
    Log_DecIndent();

    char16_t upper[260];
    // The upper-cased copy makes the name tests ignore ASCII case.
    CopyWide(upper, 260, pad.InstanceName);
    UpperAscii(upper);
    bool match = false;
    Log_AddTextUtf16(u"検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ");
    if (ContainsText(upper, u"XBOX 360 FOR WINDOWS")) {
        match = true;
    } else {
        Log_AddTextUtf16(u"不一致\n");
        Log_AddTextUtf16(u"検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... ");
        if (ContainsText(upper, u"XBOX ONE FOR WINDOWS")) {
            match = true;
        } else {
            Log_AddTextUtf16(u"不一致\n");
            if (L().OsVersionCode() >= OS_WIN10) {
                Log_AddTextUtf16(u"検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
                match = IsXInputDeviceByWmi(instance->guidProduct) != 0;
                if (!match) Log_AddTextUtf16(u"不一致\n");
            }
        }
    }
    // When any XInput pad is registered, a controller that also shows through XInput is skipped,
    // so the same controller is not listed twice. With no XInput pads, it is kept as a DirectInput
    // pad.
    if (match) {
        Log_AddTextUtf16(u"一致\n");
        for (int i = 0; i < InputSystem.JoypadCount; ++i)
            if (InputSystem.Joypads[i].XInputIndex >= 0) return abort(DI_OK, false);
    }

    Log_AddTextUtf16(u"DirectInputDevice のデータ形式に JOYSTICK 形式を設定... ");
    hr = device->SetDataFormat(&c_dfDIJoystick);
    if (hr != DI_OK) return abort(hr, true);
    Log_AddTextUtf16(u"成功\n");

    HWND window = L().MainWindow();
    Log_AddTextUtf16(u"DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... ");
    // Tries exclusive foreground first. If that is refused, non-exclusive background is used, and
    // its result is only logged.
    hr = device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    LogResult(hr);
    if (hr != DI_OK) {
        Log_AddTextUtf16(u"DirectInputDevice の協調レベルに DISCL_BACKGROUND | DISCL_NONEXCLUSIVE を設定... ");
        LogResult(device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
    }

    // Sets the six axes, at byte offsets 0 to 20, to report -1000..1000, the same scale the XInput
    // and system converters produce.
    for (DWORD offset = 0; offset <= 20; offset += 4) SetAxisProperty(device, DIPROP_RANGE, 0, -1000, 1000, offset, true);

    EnsureDefaultDeadZone();
    pad.DeadZone = InputSystem.DefaultDeadZone;
    pad.DeadZoneFraction = InputSystem.DefaultDeadZoneFraction;

    Log_AddTextUtf16(u"DirectInputDevice のボタンの数を取得... ");
    DIDEVCAPS caps{};
    caps.dwSize = sizeof caps;
    hr = device->GetCapabilities(&caps);
    if (hr != DI_OK) return abort(hr, true);
    pad.ButtonCount = static_cast<int>(caps.dwButtons);
    Log_AddFormatUtf16(u"成功　ボタンの数は %d 個です", pad.ButtonCount);

    // From here the device applies the dead zone itself, using DeviceDeadZone's 0..10000 value.
    for (DWORD offset = 0; offset <= 20; offset += 4)
        SetAxisProperty(device, DIPROP_DEADZONE, DeviceDeadZone(pad), 0, 0, offset, true);

    {
        // The effect descriptions point to these locals, which stay alive until both CreateEffect
        // calls return.
        DWORD axes[2] = {0, 4};
        LONG direction[2] = {0, 0};
        DIENVELOPE envelope{sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
        DIPERIODIC periodic{10000, 0, 0, 1500000};
        DIEFFECT sine;
        MakeEffect(&sine, axes, direction, DIEFF_OBJECTOFFSETS | DIEFF_POLAR, &envelope, sizeof periodic, &periodic);
        Log_AddTextUtf16(u"DirectInputDevice の DirectInputEffect No.0 を作成... ");
        // Motor 1 gets the sine effect and motor 0 the constant force. A failed creation is only
        // logged; a motor whose Effect is null counts as unsupported in JoypadMotorSupported.
        LogResult(device->CreateEffect(GUID_Sine, &sine, &pad.Motors[1].Effect, nullptr));
        DICONSTANTFORCE constant{10000};
        DIEFFECT force;
        MakeEffect(&force, axes, direction, DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN, nullptr, sizeof constant, &constant);
        Log_AddTextUtf16(u"DirectInputDevice の DirectInputEffect No.1 を作成... ");
        LogResult(device->CreateEffect(GUID_ConstantForce, &force, &pad.Motors[0].Effect, nullptr));
        for (JoypadMotor& m : pad.Motors) {
            m.PlayFlag = 0;
            m.Power = 10000;
            m.PrevSetPlayFlag = 0;
            m.PrevSetPower = 0;
        }
    }

    // Every failure from here on must release the created effects as well as the device.
    auto releaseEffects = [&] {
        for (JoypadMotor& m : pad.Motors) {
            if (m.Effect) m.Effect->Release();
            m.Effect = nullptr;
        }
    };

    Log_AddTextUtf16(u"DirectInputDevice の通知処理用の Event を作成... ");
    // A manual-reset event signalled by the device. InputBackend_UpdateJoypad uses it to read
    // again within the same millisecond, and resets it after each read.
    HANDLE event = WINAPI_FN(CreateEventA)(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        releaseEffects();
        return abort(static_cast<HRESULT>(WINAPI_HAS(GetLastError) ? WINAPI_FN(GetLastError)() : 0), true);
    }
    Log_AddTextUtf16(u"成功\n");

    Log_AddTextUtf16(u"DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... ");
    hr = device->SetEventNotification(event);
    if (hr != DI_OK && hr != DI_POLLEDDEVICE) {
        WINAPI_FN(CloseHandle)(event);
        releaseEffects();
        return abort(hr, true);
    }
    Log_AddTextUtf16(u"成功\n");

    Log_AddTextUtf16(u"DirectInputDevice のアクセス権を取得... ");
    hr = device->Acquire();
    // When acquisition fails, the device is switched to non-exclusive background and tried once
    // more. If that also fails, the set-up is undone in reverse order: notification, event,
    // effects, then device.
    if (hr != DI_OK) {
        Log_AddFormatUtf16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(hr));
        Log_AddTextUtf16(u"DirectInputDevice の協調レベルを DISCL_BACKGROUND | DISCL_NONEXCLUSIVE に変更... ");
        hr = device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
        if (hr == DI_OK) {
            Log_AddTextUtf16(u"成功\n");
            Log_AddTextUtf16(u"DirectInputDevice のアクセス権を取得... ");
            hr = device->Acquire();
        }
        if (hr != DI_OK) {
            device->SetEventNotification(nullptr);
            WINAPI_FN(CloseHandle)(event);
            releaseEffects();
            return abort(hr, true);
        }
    }
    Log_AddTextUtf16(u"成功\n");

    pad.Device = device;
    pad.Event = event;
    // The state starts zeroed, with centred hats, until the first read.
    std::memset(&pad.State, 0, sizeof pad.State);
    ResetPovs(&pad.State);
    Log_AddFormatUtf16(u"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", InputSystem.JoypadCount);
    ++InputSystem.JoypadCount;
    Log_DecIndent();
    Log_AddTextUtf16(u"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
    return InputSystem.JoypadCount >= MAX_JOYPAD_NUM ? DIENUM_STOP : DIENUM_CONTINUE;
}

int IsXInputDeviceByWmi(const GUID& productGuid) {
    // The system's device list is asked through WMI, which has no stand-in: the locator cannot be created and
    // the answer is 0, so the name test alone tells XInput twins apart.
    (void)productGuid;
    static const GUID kWbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
    static const GUID kIWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
    void* locator = nullptr;
    if (WinAPI_CoCreateInstanceFromAnyThread(kWbemLocator, nullptr, 1, kIWbemLocator, &locator, 0) != S_OK ||
        locator == nullptr)
        return 0;
    return 0;  // a locator would need the WMI interfaces, which no stand-in provides
}

int InputBackend_UpdateJoypad(int padIndex) {
    // Refreshes one pad at most once per clock millisecond, by its kind: XInput slot, system
    // joystick or DirectInput device. Out-of-range indexes do nothing and give 0.
    if (padIndex < 0 || padIndex >= MAX_JOYPAD_NUM || padIndex >= InputSystem.JoypadCount) return 0;
    JoypadRecord& pad = InputSystem.Joypads[padIndex];
    int now = static_cast<int>(TimeNow());
    WinAPI_EnsureLoaded();

    if (pad.XInputIndex >= 0) {
        if (now == pad.UpdateTime) return 0;
        pad.UpdateTime = now;
        XINPUT_STATE state;
        bool ok = InputSystem.XInputGetStateFunc &&
                  InputSystem.XInputGetStateFunc(static_cast<DWORD>(pad.XInputIndex), &state) == ERROR_SUCCESS;
        FillFromXInput(pad, ok ? &state : nullptr);
        return 0;
    }
    if (pad.Device == nullptr) {
        if (now == pad.UpdateTime) return 0;
        pad.UpdateTime = now;
        JOYINFOEX info{};
        info.dwSize = sizeof info;
        info.dwFlags = JOY_RETURNALL;
        // System joysticks were registered with consecutive ids right after the XInput pads, so
        // the id is the index's offset from XInputPadCount.
        UINT id = static_cast<UINT>(padIndex - InputSystem.XInputPadCount);
        bool ok = WINAPI_HAS(joyGetPosEx) && WINAPI_FN(joyGetPosEx)(id, &info) == JOYERR_NOERROR;
        FillFromSystemJoystick(pad, ok ? &info : nullptr);
        return 0;
    }

    // A signalled event forces a read even within the same millisecond.
    bool signalled = pad.Event && WINAPI_FN(WaitForSingleObject)(pad.Event, 0) == WAIT_OBJECT_0;
    if (now == pad.UpdateTime && !signalled) return 0;
    pad.UpdateTime = now;
    // A pump may run any window message handler, which may rebuild the pad list: check it afterwards.
    auto pumpAndCheck = [&]() {
        if (L().Pump() != 0) return false;
        if (!DirectInputObjectPresent()) return false;
        return padIndex < InputSystem.JoypadCount && InputSystem.Joypads[padIndex].Device != nullptr;
    };
    IDirectInputDevice8W* device = pad.Device;
    // Poll is called every time and its result is ignored. A failed state read goes through
    // re-acquire, first at the current level and then in non-exclusive background mode.
    device->Poll();
    DIJOYSTATE state;
    HRESULT hr = device->GetDeviceState(sizeof state, &state);
    if (hr != DI_OK) {
        // After each pump the device is fetched again from the record, since the pump may have
        // released or rebuilt it. A result of -1 means the pad is gone or the pump asked to stop.
        if (!pumpAndCheck()) return -1;
        device = InputSystem.Joypads[padIndex].Device;
        if (device->Acquire() == DI_OK) {
            if (!pumpAndCheck()) return -1;
            device = InputSystem.Joypads[padIndex].Device;
            hr = device->GetDeviceState(sizeof state, &state);
        } else {
            device->SetCooperativeLevel(L().MainWindow(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
            if (device->Acquire() == DI_OK) {
                if (!pumpAndCheck()) return -1;
                device = InputSystem.Joypads[padIndex].Device;
                hr = device->GetDeviceState(sizeof state, &state);
            }
        }
    }
    // The record is looked up again for the same reason. A failed read keeps the last state.
    // DIJOYSTATE is copied byte for byte, so JoypadDirectInputState must begin with the same
    // layout.
    JoypadRecord& current = InputSystem.Joypads[padIndex];
    if (hr == DI_OK) std::memcpy(&current.State, &state, sizeof state);
    // The event is manual-reset, so it stays signalled until it is reset here.
    if (current.Event && WINAPI_FN(WaitForSingleObject)(current.Event, 0) == WAIT_OBJECT_0)
        WINAPI_FN(ResetEvent)(current.Event);
    return 0;
}

// Fills KeyStates in one of two ways: from the DirectInput keyboard when it serves keys, or else
// from the system's key states translated into the same 256-slot layout. Returns 1 when refreshed,
// and 0 when skipped or failed.
int InputBackend_UpdateKeyboard(int pumpFlag) {
    WinAPI_EnsureLoaded();
    DWORD now = TimeNow();
    if (DirectInputObjectPresent() && InputSystem.KeyboardDevice && DirectInputForKeysAndMouse()) {
        bool signalled =
            InputSystem.KeyboardEvent && WINAPI_FN(WaitForSingleObject)(InputSystem.KeyboardEvent, 0) == WAIT_OBJECT_0;
        // Skipped within the same millisecond unless the device signalled a change.
        if (static_cast<int>(now) == InputSystem.KeyboardTime && !signalled) return 0;
        if (pumpFlag && L().Pump() != 0) return 0;
        // The pump may have stopped the back end or released the keyboard, so both are checked
        // again.
        if (!DirectInputObjectPresent() || InputSystem.KeyboardDevice == nullptr) return 0;
        IDirectInputDevice8W* keyboard = InputSystem.KeyboardDevice;
        if (keyboard->GetDeviceState(256, InputSystem.KeyStates) != DI_OK) {
            if (keyboard->Acquire() != DI_OK) return 0;
            if (keyboard->GetDeviceState(256, InputSystem.KeyStates) != DI_OK) return 0;
        }
        // KeyboardTime moves only after a successful read, so a failed read is tried again at the
        // next call, even in the same millisecond.
        InputSystem.KeyboardTime = static_cast<int>(now);
        if (InputSystem.KeyboardEvent && WINAPI_FN(WaitForSingleObject)(InputSystem.KeyboardEvent, 0) == WAIT_OBJECT_0)
            WINAPI_FN(ResetEvent)(InputSystem.KeyboardEvent);
        // The right Shift key's state comes from the system's key states.
        if (auto getState = TableFunction<GetKeyboardStateFunction>(WinAPIIndex_GetKeyboardState)) {
            BYTE keys[256];
            if (getState(keys)) InputSystem.KeyStates[0x36] = keys[VK_RSHIFT];
        }
        return 1;
    }

    // GetKeyboardState reports the calling thread's view of the keyboard, so only the main
    // window's thread reads it. Without a window, any thread may.
    if (!L().IsMainWindowThread()) return 0;
    // Here the time is stamped before the pump, so a refresh reached again from inside the pump in
    // the same millisecond is skipped.
    if (static_cast<int>(now) == InputSystem.KeyboardTime) return 0;
    InputSystem.KeyboardTime = static_cast<int>(now);
    if (pumpFlag && L().Pump() != 0) return 0;
    auto getState = TableFunction<GetKeyboardStateFunction>(WinAPIIndex_GetKeyboardState);
    BYTE keys[256] = {};
    if (getState == nullptr || !getState(keys)) return 0;
    // Each pair is (system key code, KeyStates slot), and slots not in the table read as up. A
    // system code may appear in more than one pair, in which case it sets several slots.
    static const std::uint8_t kTable[][2] = {
        {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23},
        {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31}, {0x4F, 0x18}, {0x50, 0x19},
        {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16}, {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D},
        {0x59, 0x15}, {0x5A, 0x2C}, {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06},
        {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A}, {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0},
        {0xBB, 0x27}, {0xBA, 0x92}, {0xDB, 0x1A}, {0xDD, 0x1B}, {0xC0, 0x91}, {0xE2, 0x2B}, {0xBC, 0x33}, {0xDE, 0x90},
        {0xDF, 0x29}, {0xBD, 0x0C}, {0xDC, 0x7D}, {0xBE, 0x34}, {0xBF, 0x35}, {0x2E, 0xD3}, {0x1B, 0x01}, {0x20, 0x39},
        {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x90, 0x45}, {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51},
        {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E},
        {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0xB5}, {0x0D, 0x9C}, {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x9D},
        {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x2D, 0xD2}, {0xA4, 0x38}, {0xA5, 0xB8}, {0x91, 0x46},
        {0x5D, 0xDD}, {0x14, 0x3A}, {0x2C, 0xB7}, {0x13, 0xC5}, {0x5B, 0xDB}, {0x5C, 0xDC}, {0xF4, 0x94}, {0x1C, 0x79},
        {0x1D, 0x7B}, {0xF2, 0x70}, {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40},
        {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58}};
    static_assert(sizeof kTable / sizeof kTable[0] == 110);
    // Cleared first so that slots the table does not fill never keep old values.
    std::memset(InputSystem.KeyStates, 0, sizeof InputSystem.KeyStates);
    for (const auto& pair : kTable) InputSystem.KeyStates[pair[1]] = keys[pair[0]];
    bool vista = L().OsVersionCode() >= OS_VISTA;
    // Shifting down the high (down) bit gives 0 or 1. These snapshots feed GetMouseButtonBits, so
    // the mouse buttons follow the same refresh as the keys.
    InputSystem.MouseButtonSnapshot[0] = keys[VK_LBUTTON] >> 7;
    InputSystem.MouseButtonSnapshot[1] = keys[VK_RBUTTON] >> 7;
    InputSystem.MouseButtonSnapshot[2] = keys[VK_MBUTTON] >> 7;
    InputSystem.MouseButtonSnapshot[3] = vista ? keys[VK_XBUTTON1] >> 7 : 0;
    InputSystem.MouseButtonSnapshot[4] = vista ? keys[VK_XBUTTON2] >> 7 : 0;
    InputSystem.MouseButtonSnapshotValid = 1;
    return 1;
}

int InputBackend_ApplyVibration() {
    // Pushes each pad's wanted motor state to its device, sending only on change or when the last
    // send is more than 1000 ms old. In DirectInput mode nothing happens without the object. Power
    // runs 0..10000, and a motor that is not playing counts as 0.
    if (InputSystem.NoUseDirectInputFlag == 0 && !DirectInputObjectPresent()) return 0;
    int runInactive = L().RunWhileInactive();
    bool active = L().IsActive() != 0;
    int now = L().TickMilliseconds();
    for (int i = 0; i < InputSystem.JoypadCount && i < MAX_JOYPAD_NUM; ++i) {
        JoypadRecord& pad = InputSystem.Joypads[i];
        if (pad.XInputIndex >= 0) {
            XINPUT_VIBRATION vibration{0, 0};
            bool send = false;
            // XInput takes both motors in one call, so the pad keeps a single send time, stored in
            // motor 0.
            JoypadMotor& common = pad.Motors[0];  // holds the pad's last send time
            if (active || runInactive) {
                for (int m = 0; m < 2; ++m) {
                    JoypadMotor& motor = pad.Motors[m];
                    int p = motor.PlayFlag ? motor.Power : 0;
                    // Scales 0..10000 to the speed range: 10000 gives 65535, and 5000 gives 32767.
                    WORD speed = static_cast<WORD>(p * 65535 / 10000);
                    (m == 0 ? vibration.wLeftMotorSpeed : vibration.wRightMotorSpeed) = speed;
                    if (p != motor.PrevSetPower || now - common.SetTime > 1000) {
                        send = true;
                        motor.PrevSetPower = p;
                    }
                    motor.PrevSetPlayFlag = motor.PlayFlag;
                }
                // When running while inactive, the state is sent on every call.
                if (InputSystem.XInputSetStateFunc && (send || runInactive)) {
                    InputSystem.XInputSetStateFunc(static_cast<DWORD>(pad.XInputIndex), &vibration);
                    common.SetTime = now;
                }
            } else {
                // While inactive, both motors are sent as 0: at once if either was running, then
                // once a second.
                for (int m = 0; m < 2; ++m) {
                    JoypadMotor& motor = pad.Motors[m];
                    if (motor.PrevSetPower != 0 || now - common.SetTime > 1000) send = true;
                    motor.PrevSetPower = 0;
                    motor.PrevSetPlayFlag = 0;
                }
                if (send && InputSystem.XInputSetStateFunc) {
                    InputSystem.XInputSetStateFunc(static_cast<DWORD>(pad.XInputIndex), &vibration);
                    common.SetTime = now;
                }
            }
            continue;
        }
        if (pad.Device == nullptr) continue;
        for (int m = 0; m < 2; ++m) {
            JoypadMotor& motor = pad.Motors[m];
            if (motor.Effect == nullptr) continue;
            bool stale = now - motor.SetTime > 1000;
            if (active) {
                int p = motor.PlayFlag ? motor.Power : 0;
                bool changed = p != motor.PrevSetPower;
                // Nothing is sent when the power and play state match the last send and that send
                // is under a second old.
                if (!changed && (p > 0) == (motor.PrevSetPlayFlag != 0) && !stale) continue;
                // An effect already playing gets its new magnitude with DIEP_START so it applies
                // at once. A starting effect has its magnitude set and is then started. A stopping
                // effect is stopped first and then zeroed. For example, power going from 0 to 8000
                // sends 8000, then Start.
                if (p > 0 && motor.PrevSetPlayFlag) {
                    if (changed || stale) SendEffectMagnitude(motor.Effect, p, DIEP_TYPESPECIFICPARAMS | DIEP_START);
                } else if (p > 0) {
                    if (changed || stale) SendEffectMagnitude(motor.Effect, p, DIEP_TYPESPECIFICPARAMS);
                    motor.Effect->Start(INFINITE, 0);
                } else {
                    if (motor.PrevSetPlayFlag || stale) motor.Effect->Stop();
                    if (changed || stale) SendEffectMagnitude(motor.Effect, p, DIEP_TYPESPECIFICPARAMS);
                }
                motor.PrevSetPower = p;
                motor.PrevSetPlayFlag = motor.PlayFlag;
                motor.SetTime = now;
            } else {
                // While inactive, a running or non-zero effect is stopped and zeroed once, and
                // again each second.
                if (motor.PrevSetPower == 0 && motor.PrevSetPlayFlag == 0 && !stale) continue;
                if (motor.PrevSetPlayFlag || stale) motor.Effect->Stop();
                if (motor.PrevSetPower != 0 || stale) SendEffectMagnitude(motor.Effect, 0, DIEP_TYPESPECIFICPARAMS);
                motor.PrevSetPower = 0;
                motor.PrevSetPlayFlag = 0;
                motor.SetTime = now;
            }
        }
    }
    return 0;
}

int InputBackend_ReacquireDevices() {
    // Rebinds each DirectInput pad and the keyboard. With the window active, exclusive foreground
    // is tried first; when inactive, pads go straight to non-exclusive background. A failed
    // acquire falls back to non-exclusive background once. The mouse is left as it is.
    if (!DirectInputObjectPresent()) return 0;
    HWND window = L().MainWindow();
    bool active = L().IsActive() != 0;
    for (int i = 0; i < InputSystem.JoypadCount && i < MAX_JOYPAD_NUM; ++i) {
        IDirectInputDevice8W* device = InputSystem.Joypads[i].Device;
        if (device == nullptr) continue;
        device->Unacquire();
        if (!active || device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND) != DI_OK)
            device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
        if (device->Acquire() != DI_OK) {
            device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
            device->Acquire();
        }
    }
    if (InputSystem.KeyboardDevice) {
        InputSystem.KeyboardDevice->Unacquire();
        InputSystem.KeyboardDevice->Acquire();
    }
    return 0;
}

int InputBackend_ApplyDeadZone(JoypadRecord* record) {
    // Only DirectInput devices need this, since the other kinds apply DeadZone during conversion.
    // The settings are sent without logging.
    if (record == nullptr || record->Device == nullptr) return 0;
    for (DWORD offset = 0; offset <= 20; offset += 4)
        SetAxisProperty(record->Device, DIPROP_DEADZONE, DeviceDeadZone(*record), 0, 0, offset, false);
    return 0;
}

int InputBackend_ReleaseJoypads() {
    WinAPI_EnsureLoaded();
    // Undoes each DirectInput pad's set-up: unacquire, remove the notification, stop, unload and
    // release the effects, release the device, close the event. Every record, of any kind, is
    // reset with centred hats.
    for (int i = 0; i < InputSystem.JoypadCount && i < MAX_JOYPAD_NUM; ++i) {
        JoypadRecord& pad = InputSystem.Joypads[i];
        if (pad.Device) {
            pad.Device->Unacquire();
            pad.Device->SetEventNotification(nullptr);
            for (JoypadMotor& m : pad.Motors) {
                if (m.Effect == nullptr) continue;
                m.Effect->Stop();
                m.Effect->Unload();
                m.Effect->Release();
                m.Effect = nullptr;
            }
            pad.Device->Release();
            if (pad.Event) WINAPI_FN(CloseHandle)(pad.Event);
        }
        pad = JoypadRecord{};
        ResetPovs(&pad.State);
    }
    InputSystem.JoypadCount = 0;
    return 0;
}

int GetJoypadTypeFromProduct(int pad) {
    // Gives 2 for XInput pads, and -1 for invalid pads and system joysticks. It gives 0 when the
    // device info cannot be read or the product is unknown. Otherwise Data2 to Data4 of the
    // product GUID must match the fixed pattern before Data1 is looked up in kProducts.
    int index = PadIndexOf(pad);
    if (!ValidIndex(index)) return -1;
    const JoypadRecord& rec = InputSystem.Joypads[index];
    if (rec.XInputIndex >= 0) return 2;
    if (rec.Device == nullptr) return -1;
    DIDEVICEINSTANCEW info;
    info.dwSize = sizeof info;
    if (rec.Device->GetDeviceInfo(&info) != DI_OK) return 0;
    static const std::uint8_t kTail[8] = {0, 0, 0x50, 0x49, 0x44, 0x56, 0x49, 0x44};
    const GUID& g = info.guidProduct;
    if (g.Data2 != 0 || g.Data3 != 0 || std::memcmp(g.Data4, kTail, 8) != 0) return 0;
    static const struct {
        std::uint32_t Id;
        int Type;
    } kProducts[] = {{0x028E045E, 1}, {0x02FF045E, 2}, {0x0268054C, 3}, {0x05C4054C, 4}, {0x09CC054C, 4},
                     {0x0CE6054C, 5}, {0x2006057E, 6}, {0x2007057E, 7}, {0x2009057E, 8}, {0x00C10F0D, 9}};
    for (const auto& p : kProducts)
        if (g.Data1 == p.Id) return p.Type;
    return 0;
}

}  // namespace RaZod
