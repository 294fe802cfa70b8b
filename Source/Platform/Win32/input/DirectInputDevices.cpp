// DirectInput 8 stand-ins over SDL: the input object, keyboard, mouse and joystick devices, rumble effects.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/Win32/input/Input.h"
#include "Platform/Win32/input/InputHub.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"

namespace Win32 {

// Identities callers pass to DirectInput8_CreateObject, CreateDevice and CreateEffect; SameGuid
// compares what arrives with these byte for byte.
const GUID CLSID_DirectInput8 = {0x52415A01, 0x4449, 0x0008, {'R', 'Z', 'D', 'I', 'N', 'P', 'U', 'T'}};
const GUID IID_IDirectInput8W = {0x52415A02, 0x4449, 0x0008, {'R', 'Z', 'D', 'I', 'N', 'P', 'U', 'T'}};
const GUID GUID_SysMouse = {0x52415A10, 0x4449, 0x0001, {'R', 'Z', 'M', 'O', 'U', 'S', 'E', 0}};
const GUID GUID_SysKeyboard = {0x52415A11, 0x4449, 0x0002, {'R', 'Z', 'K', 'E', 'Y', 'B', 'D', 0}};
const GUID GUID_Sine = {0x52415A20, 0x4449, 0x0003, {'R', 'Z', 'S', 'I', 'N', 'E', 0, 0}};
const GUID GUID_ConstantForce = {0x52415A21, 0x4449, 0x0004, {'R', 'Z', 'C', 'O', 'N', 'S', 'T', 0}};

// Formats for SetDataFormat; CheckRead compares each state read's size with the format's data
// size, here sizeof(DIJOYSTATE), sizeof(DIMOUSESTATE2) and 256 key bytes.
const DIDATAFORMAT c_dfDIJoystick = {24, 16, 1, sizeof(DIJOYSTATE), 44};
const DIDATAFORMAT c_dfDIMouse2 = {24, 16, 2, sizeof(DIMOUSESTATE2), 11};
const DIDATAFORMAT c_dfDIKeyboard = {24, 16, 2, 256, 256};

// The reference count of the objects built on DIUnknown.
ULONG DIUnknown::AddRef() { return ++m_refs; }
// The object deletes itself when the count falls to zero; the count is kept in `left` first
// because `this` is gone after the delete.
ULONG DIUnknown::Release() {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

namespace {

// GUIDs compared as raw bytes, so every field must match.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// A joystick's instance GUID carries its SDL instance id; the product GUID is DirectInput's vendor/product form.
constexpr std::uint8_t kInstanceTag[8] = {'R', 'Z', 'J', 'O', 'Y', 'P', 'A', 'D'};
// The SDL instance id goes into Data1 beside fixed Data2, Data3 and tag, so IdOfInstanceGuid can
// take it back: id 3 gives Data1 3.
GUID InstanceGuid(int id) {
    GUID g{static_cast<std::uint32_t>(id), 0x4449, 0x0005, {}};
    std::memcpy(g.Data4, kInstanceTag, 8);
    return g;
}
bool IdOfInstanceGuid(const GUID& g, int* id) {
    // A GUID without those fixed fields is not a pad's; the keyboard and mouse GUIDs, whose Data3
    // differs, are never read as a pad id.
    if (g.Data2 != 0x4449 || g.Data3 != 0x0005 || std::memcmp(g.Data4, kInstanceTag, 8) != 0) return false;
    *id = static_cast<int>(g.Data1);
    return true;
}
// Product in the high 16 bits of Data1, vendor in the low ones: vendor 0x1234 with product 0x5678
// gives 0x56781234.
GUID ProductGuid(std::uint16_t vendor, std::uint16_t product) {
    return GUID{(static_cast<std::uint32_t>(product) << 16) | vendor, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
}

// Copies at most 259 UTF-16 units and a terminator, so `dest` needs room for 260; longer names are
// cut.
void CopyName(WCHAR* dest, const std::u16string& name) {
    std::size_t n = std::min<std::size_t>(name.size(), 259);
    std::memcpy(dest, name.data(), n * sizeof(char16_t));
    dest[n] = 0;
}

const char16_t kXInputTwinName[] = u"Controller (XBOX 360 For Windows)";

// The whole record is zeroed first, so fields not set here read 0.
void FillInstance(const InputHub::PadInfo& pad, DIDEVICEINSTANCEW* out) {
    std::memset(out, 0, sizeof *out);
    out->dwSize = sizeof *out;
    out->guidInstance = InstanceGuid(pad.Id);
    out->guidProduct = ProductGuid(pad.Vendor, pad.Product);
    out->dwDevType = DI8DEVCLASS_GAMECTRL;
    // Windows lists an XInput controller in DirectInput too, under this name.
    CopyName(out->tszInstanceName, pad.XInputSlot >= 0 ? std::u16string(kXInputTwinName) : pad.Name);
    CopyName(out->tszProductName, pad.Name);
}

// Behaviour shared by the three devices: a data format must be set before Acquire, state reads
// need both, and subclasses add their counts and state.
class Device : public IDirectInputDevice8W {
public:
    // The caller's dwSize must equal sizeof(DIDEVCAPS); the record is zeroed and only the attached
    // flag set, subclasses adding their counts.
    HRESULT GetCapabilities(DIDEVCAPS* caps) override {
        if (caps == nullptr || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
        std::memset(caps, 0, sizeof *caps);
        caps->dwSize = sizeof *caps;
        caps->dwFlags = 1;  // attached
        return DI_OK;
    }
    HRESULT SetProperty(DIPROPID, const DIPROPHEADER* header) override {
        return header == nullptr ? DIERR_INVALIDPARAM : DI_OK;
    }
    // Refused without a data format, so CheckRead always has one once acquired.
    HRESULT Acquire() override {
        if (m_format == nullptr) return DIERR_INVALIDPARAM;
        m_acquired = true;
        return DI_OK;
    }
    HRESULT Unacquire() override {
        m_acquired = false;
        return DI_OK;
    }
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        if (format == nullptr) return DIERR_INVALIDPARAM;
        // The format is fixed while acquired: Unacquire first, then change it.
        if (m_acquired) return static_cast<HRESULT>(0x80070005u);  // not while acquired
        m_format = format;
        return DI_OK;
    }
    HRESULT SetEventNotification(HANDLE event) override {
        m_event = event;
        return DI_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
        bool exclusive = (flags & DISCL_EXCLUSIVE) != 0, shared = (flags & DISCL_NONEXCLUSIVE) != 0;
        bool fore = (flags & DISCL_FOREGROUND) != 0, back = (flags & DISCL_BACKGROUND) != 0;
        // Needs exactly one of exclusive and non-exclusive and exactly one of foreground and
        // background: NONEXCLUSIVE | FOREGROUND passes, while no flags or both of a pair fail. The
        // window is not used.
        return exclusive != shared && fore != back ? DI_OK : DIERR_INVALIDPARAM;
    }
    // The base fills only the size; the joystick fills a whole record.
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* info) override {
        if (info == nullptr || info->dwSize != sizeof(DIDEVICEINSTANCEW)) return DIERR_INVALIDPARAM;
        std::memset(info, 0, sizeof *info);
        info->dwSize = sizeof *info;
        return DI_OK;
    }
    // Only the joystick makes effects; *out is nulled so the caller gets no stale pointer.
    HRESULT CreateEffect(const GUID&, const DIEFFECT*, IDirectInputEffect** out, void*) override {
        if (out) *out = nullptr;
        return DIERR_UNSUPPORTED;
    }
    HRESULT Poll() override { return m_acquired ? DI_OK : DIERR_NOTACQUIRED; }

protected:
    // The state read: checks the format's size and the acquisition.
    HRESULT CheckRead(DWORD size, void* data) const {
        // Parameter errors come before the acquisition check, so a wrong size gives
        // DIERR_INVALIDPARAM even when not acquired.
        if (data == nullptr || m_format == nullptr || size != m_format->dwDataSize) return DIERR_INVALIDPARAM;
        return m_acquired ? DI_OK : DIERR_NOTACQUIRED;
    }
    const DIDATAFORMAT* m_format = nullptr;
    bool m_acquired = false;
    HANDLE m_event = nullptr;
};

class KeyboardDevice final : public Device {
public:
    // The hub holds the event given to SetEventNotification; clearing it here leaves the hub no
    // handle past the device.
    ~KeyboardDevice() override { InputHub::SetKeyboardNotification(nullptr); }
    HRESULT GetCapabilities(DIDEVCAPS* caps) override {
        HRESULT hr = Device::GetCapabilities(caps);
        if (hr == DI_OK) caps->dwButtons = 128;
        return hr;
    }
    // The event is passed on to InputHub, which holds it until another call or the destructor
    // clears it.
    HRESULT SetEventNotification(HANDLE event) override {
        m_event = event;
        InputHub::SetKeyboardNotification(event);
        return DI_OK;
    }
    HRESULT GetDeviceState(DWORD size, void* data) override {
        HRESULT hr = CheckRead(size, data);
        if (hr != DI_OK) return hr;
        // The 256 key bytes go straight into the caller's buffer, whose size CheckRead matched to
        // the format.
        InputDevices_GetKeyStates(static_cast<BYTE*>(data));
        return DI_OK;
    }
};

class MouseDevice final : public Device {
public:
    HRESULT GetCapabilities(DIDEVCAPS* caps) override {
        HRESULT hr = Device::GetCapabilities(caps);
        if (hr == DI_OK) {
            caps->dwAxes = 3;
            caps->dwButtons = 5;
        }
        return hr;
    }
    HRESULT GetDeviceState(DWORD size, void* data) override {
        HRESULT hr = CheckRead(size, data);
        if (hr != DI_OK) return hr;
        DIMOUSESTATE2 state{};
        DWORD buttons = 0;
        InputDevices_GetMouse(&buttons, &state.lX, &state.lY, &state.lZ, true);
        // Button b is bit b of `buttons`, a pressed one reading 0x80: bits 0 and 2 set give
        // buttons 0 and 2 pressed.
        for (int b = 0; b < 8; ++b) state.rgbButtons[b] = (buttons >> b) & 1 ? 0x80 : 0;
        std::memcpy(data, &state, sizeof state);
        return DI_OK;
    }
};

class JoystickDevice;

// One motor of a joystick's rumble; it holds a reference on its device so the device outlives it,
// and passes every change to the device's SetMotor.
class RumbleEffect final : public IDirectInputEffect {
public:
    RumbleEffect(JoystickDevice* device, int motor, LONG magnitude);
    ~RumbleEffect() override;
    HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override;
    HRESULT Start(DWORD iterations, DWORD flags) override;
    HRESULT Stop() override;
    // Unloading stops the motor, the same as Stop.
    HRESULT Unload() override { return Stop(); }

private:
    JoystickDevice* m_device;
    int m_motor;
};

// A game controller looked up in InputHub by its SDL instance id on each call; it keeps its own
// axis ranges, dead zones and both motors' state.
class JoystickDevice final : public Device {
public:
    // Each of the eight axes reads 0..65535 with no dead zone until SetProperty changes it.
    explicit JoystickDevice(int id) : m_id(id) {
        for (int a = 0; a < 8; ++a) {
            m_min[a] = 0;
            m_max[a] = 65535;
            m_deadZone[a] = 0;
        }
    }
    HRESULT GetCapabilities(DIDEVCAPS* caps) override {
        HRESULT hr = Device::GetCapabilities(caps);
        if (hr != DI_OK) return hr;
        InputHub::PadInfo info;
        // A pad that is gone reports no attached flag and DIERR_INPUTLOST.
        if (!InputHub::GetPadById(m_id, &info)) {
            caps->dwFlags = 0;
            return DIERR_INPUTLOST;
        }
        caps->dwDevType = DI8DEVCLASS_GAMECTRL;
        // Counts are clamped to what DIJOYSTATE holds: 8 axes, 32 buttons, 4 POVs.
        caps->dwAxes = static_cast<DWORD>(std::min(info.Axes, 8));
        caps->dwButtons = static_cast<DWORD>(std::min(info.Buttons, 32));
        caps->dwPOVs = static_cast<DWORD>(std::min(info.Hats, 4));
        if (info.Rumble) caps->dwFlags |= 0x100;  // force feedback
        return DI_OK;
    }
    HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override {
        if (header == nullptr) return DIERR_INVALIDPARAM;
        // A buffer size is accepted and ignored; state is only read at once.
        if (property == DIPROP_BUFFERSIZE) return DI_OK;
        // Only axes named by byte offset: 0, 4 and so on up to 28, the eight LONG axis fields at
        // the start of DIJOYSTATE; anything else is unsupported.
        if (header->dwHow != DIPH_BYOFFSET || header->dwObj % 4 != 0 || header->dwObj >= 32) return DIERR_UNSUPPORTED;
        // Offset 4 gives axis 1, lY, in the order GetDeviceState writes the axes.
        int axis = static_cast<int>(header->dwObj / 4);
        if (property == DIPROP_RANGE && header->dwSize == sizeof(DIPROPRANGE)) {
            const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            // lMin must be below lMax; an empty or reversed range is refused.
            if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
            m_min[axis] = range->lMin;
            m_max[axis] = range->lMax;
            return DI_OK;
        }
        if (property == DIPROP_DEADZONE && header->dwSize == sizeof(DIPROPDWORD)) {
            DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            // The dead zone is in hundredths of a percent, 0 to 10000.
            if (value > 10000) return DIERR_INVALIDPARAM;
            m_deadZone[axis] = value;
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* info) override {
        if (info == nullptr || info->dwSize != sizeof(DIDEVICEINSTANCEW)) return DIERR_INVALIDPARAM;
        // Synced first so a pad plugged in or removed since the last call is seen.
        InputHub::Sync();
        InputHub::PadInfo pad;
        if (!InputHub::GetPadById(m_id, &pad)) return DIERR_INPUTLOST;
        FillInstance(pad, info);
        return DI_OK;
    }
    HRESULT Poll() override {
        if (!m_acquired) return DIERR_NOTACQUIRED;
        InputHub::Sync();
        InputHub::PadInfo pad;
        return InputHub::GetPadById(m_id, &pad) ? DI_OK : DIERR_INPUTLOST;
    }
    HRESULT GetDeviceState(DWORD size, void* data) override {
        HRESULT hr = CheckRead(size, data);
        if (hr != DI_OK) return hr;
        InputHub::PadReading r;
        // A pad no longer there gives DIERR_INPUTLOST and the buffer is left untouched.
        if (!InputHub::ReadPad(m_id, &r)) return DIERR_INPUTLOST;
        DIJOYSTATE state{};
        LONG* axes[8] = {&state.lX, &state.lY, &state.lZ, &state.lRx, &state.lRy, &state.lRz,
                         &state.rglSlider[0], &state.rglSlider[1]};
        // Axes the pad lacks read 0, missing hats read centred, and only the 32 buttons of the
        // bitmask are reported.
        for (int a = 0; a < 8; ++a) *axes[a] = a < r.NumAxes ? ScaleAxis(a, r.Axes[a]) : 0;
        for (int h = 0; h < 4; ++h) state.rgdwPOV[h] = h < r.NumHats ? PovOfHat(r.Hats[h]) : 0xFFFFFFFFu;
        for (int b = 0; b < 32; ++b) state.rgbButtons[b] = (r.Buttons >> b) & 1 ? 0x80 : 0;
        std::memcpy(data, &state, sizeof state);
        return DI_OK;
    }
    HRESULT CreateEffect(const GUID& kind, const DIEFFECT* effect, IDirectInputEffect** out, void*) override {
        if (out == nullptr) return DIERR_INVALIDPARAM;
        *out = nullptr;
        InputHub::PadInfo info;
        // Effects need a pad that can rumble and one of two kinds: constant force on motor 0, sine
        // on motor 1.
        if (!InputHub::GetPadById(m_id, &info) || !info.Rumble) return DIERR_UNSUPPORTED;
        int motor;
        if (SameGuid(kind, GUID_ConstantForce))
            motor = 0;
        else if (SameGuid(kind, GUID_Sine))
            motor = 1;
        else
            return DIERR_UNSUPPORTED;
        *out = new RumbleEffect(this, motor, MagnitudeOf(effect));
        return DI_OK;
    }

    // Motor 0 (constant force) drives SDL's low-frequency motor, motor 1 (sine) the high-frequency one.
    void SetMotor(int motor, LONG magnitude, bool playing) {
        // The sign is dropped and the magnitude held within 0..10000.
        m_magnitude[motor] = std::clamp<LONG>(magnitude < 0 ? -magnitude : magnitude, 0, 10000);
        m_playing[motor] = playing;
        // 0..10000 maps to 0..65535 for a playing motor and 0 for a stopped one: magnitude 5000
        // gives 32767, 10000 gives 65535.
        auto speed = [this](int m) {
            return static_cast<std::uint16_t>(m_playing[m] ? m_magnitude[m] * 65535 / 10000 : 0);
        };
        // Both motors are sent on every change, so changing one keeps the other as it was.
        InputHub::Rumble(m_id, speed(0), speed(1), 2000);
    }
    // Changes the magnitude and keeps the playing flag; SetPlaying does the reverse.
    void SetMagnitude(int motor, LONG magnitude) { SetMotor(motor, magnitude, m_playing[motor]); }
    void SetPlaying(int motor, bool playing) { SetMotor(motor, m_magnitude[motor], playing); }

    static LONG MagnitudeOf(const DIEFFECT* effect) {
        // A missing block, or one shorter than a LONG, gives magnitude 0.
        if (effect == nullptr || effect->lpvTypeSpecificParams == nullptr || effect->cbTypeSpecificParams < 4) return 0;
        LONG m;
        std::memcpy(&m, effect->lpvTypeSpecificParams, 4);  // the first field of every parameter block
        return m;
    }

private:
    // DirectInput reports a centred hat as 0xFFFFFFFF.
    static DWORD PovOfHat(std::uint8_t hat) {
        const int angle = InputHub::PovAngleOfHat(hat);
        return angle < 0 ? 0xFFFFFFFFu : static_cast<DWORD>(angle);
    }
    // SDL's -32768..32767 into the axis range, values inside the dead zone (hundredths of a percent of the
    // half range around the centre) giving the centre and the rest stretched to reach the ends.
    LONG ScaleAxis(int axis, std::int16_t raw) const {
        // -32768 is folded to -32767 so both directions span the same 32767.
        long long v = raw == -32768 ? -32767 : raw;
        long long magnitude = v < 0 ? -v : v;
        // The dead zone in 32767ths: 1000 (10 %) gives 32767000 / 10000 = 3276.
        long long zone = static_cast<long long>(m_deadZone[axis]) * 32767 / 10000;
        long long lo = m_min[axis], hi = m_max[axis];
        long long span = hi - lo;  // result = lo + span * (f + 1) / 2 with f in -1..1
        long long scaled = 0;      // f x 32767
        // Past the zone the rest is stretched over 0..32767: with zone 3276, raw 3276 gives 0 and
        // raw 32767 gives 32767. A dead zone of 10000 makes the zone 32767, leaving every reading
        // centred.
        if (magnitude > zone) scaled = zone >= 32767 ? 0 : (magnitude - zone) * 32767 / (32767 - zone);
        if (v < 0) scaled = -scaled;
        // Maps f x 32767, from -32767 to 32767, onto lo..hi, rounding to nearest: on 0..65535, raw
        // 0 gives 32768, raw 32767 gives 65535 and raw -32768 gives 0.
        return static_cast<LONG>(lo + (span * (scaled + 32767) + 32767) / (2 * 32767));
    }

    int m_id;
    LONG m_min[8], m_max[8];
    DWORD m_deadZone[8];
    LONG m_magnitude[2] = {0, 0};
    bool m_playing[2] = {false, false};
};

// The reference keeps the joystick alive while the effect exists; the magnitude is recorded with
// the motor off.
RumbleEffect::RumbleEffect(JoystickDevice* device, int motor, LONG magnitude) : m_device(device), m_motor(motor) {
    m_device->AddRef();
    m_device->SetMotor(m_motor, magnitude, false);
}
RumbleEffect::~RumbleEffect() {
    // The motor is stopped before the reference is dropped, since Release may delete the device.
    m_device->SetMotor(m_motor, 0, false);
    m_device->Release();
}
HRESULT RumbleEffect::SetParameters(const DIEFFECT* effect, DWORD flags) {
    if (effect == nullptr) return DIERR_INVALIDPARAM;
    // With DIEP_TYPESPECIFICPARAMS the new magnitude applies at once, to a playing motor too.
    if (flags & DIEP_TYPESPECIFICPARAMS) m_device->SetMagnitude(m_motor, JoystickDevice::MagnitudeOf(effect));
    // DIEP_START plays after the new magnitude is set.
    if (flags & DIEP_START) return Start(1, 0);
    return DI_OK;
}
// Start only marks the motor playing; iterations and flags are not used.
HRESULT RumbleEffect::Start(DWORD, DWORD) {
    m_device->SetPlaying(m_motor, true);
    return DI_OK;
}
HRESULT RumbleEffect::Stop() {
    m_device->SetPlaying(m_motor, false);
    return DI_OK;
}

// The input object: Initialize with version 0x0800 or higher must succeed before it creates or
// lists devices.
class DirectInput final : public IDirectInput8W {
public:
    HRESULT Initialize(HINSTANCE, DWORD version) override {
        if (version < 0x0800) return DIERR_NOTINITIALIZED;
        m_initialized = true;
        return DI_OK;
    }
    // Keyboard and mouse by their fixed GUIDs; anything else must be a pad instance GUID naming a
    // pad InputHub still has.
    HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8W** out, void*) override {
        if (out == nullptr) return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (!m_initialized) return DIERR_NOTINITIALIZED;
        if (SameGuid(instance, GUID_SysKeyboard)) {
            *out = new KeyboardDevice;
            return DI_OK;
        }
        if (SameGuid(instance, GUID_SysMouse)) {
            *out = new MouseDevice;
            return DI_OK;
        }
        int id;
        InputHub::Sync();
        InputHub::PadInfo info;
        // A GUID that is no pad's, or names a pad since removed, gives DIERR_DEVICENOTREG.
        if (!IdOfInstanceGuid(instance, &id) || !InputHub::GetPadById(id, &info)) return DIERR_DEVICENOTREG;
        *out = new JoystickDevice(id);
        return DI_OK;
    }
    HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKW callback, void* context, DWORD) override {
        if (callback == nullptr) return DIERR_INVALIDPARAM;
        if (!m_initialized) return DIERR_NOTINITIALIZED;
        // Only game controllers are listed; any other class succeeds without a callback.
        if (deviceClass != DI8DEVCLASS_GAMECTRL) return DI_OK;
        InputHub::Sync();
        // A snapshot: the callback may create devices (and so look the list up again).
        std::vector<InputHub::PadInfo> pads;
        for (int i = 0; i < InputHub::PadCount(); ++i) {
            InputHub::PadInfo info;
            if (InputHub::GetPadByIndex(i, &info)) pads.push_back(info);
        }
        for (const InputHub::PadInfo& pad : pads) {
            DIDEVICEINSTANCEW instance;
            FillInstance(pad, &instance);
            if (callback(&instance, context) == DIENUM_STOP) break;
        }
        return DI_OK;
    }

private:
    bool m_initialized = false;
};

}  // namespace

// Makes only the IDirectInput8W interface; the object still needs Initialize before it creates or
// lists devices.
HRESULT DirectInput8_CreateObject(const GUID& interfaceId, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!SameGuid(interfaceId, IID_IDirectInput8W)) return E_NOINTERFACE;
    InputHub::Sync();
    *out = static_cast<IDirectInput8W*>(new DirectInput);
    return S_OK;
}

// The dinput8.dll exports here hold the one entry point, DirectInput8_CreateObject.
static ModuleExports s_dinput8{"dinput8.dll", {WIN32_EXPORT(DirectInput8_CreateObject)}};

}  // namespace Win32
