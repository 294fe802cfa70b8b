// XInput stand-ins over SDL game controllers: state, vibration and capabilities ("xinput1_4.dll").
#include <SDL.h>

#include <cstring>

#include "Platform/Win32/input/Input.h"
#include "Platform/Win32/input/InputHub.h"
#include "Platform/Win32/kernel/Modules.h"

namespace Win32 {

namespace {

// SDL controller button -> XInput button bit (the guide button has none).
struct ButtonBit {
    int Button;
    WORD Bit;
};
// XInput bits 0x0400 and 0x0800 have no SDL button here, which is why the capability mask below
// leaves them clear.
const ButtonBit kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
    {SDL_CONTROLLER_BUTTON_START, 0x0010},      {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
    {SDL_CONTROLLER_BUTTON_A, 0x1000},          {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},          {SDL_CONTROLLER_BUTTON_Y, 0x8000},
};

// SDL's stick Y grows downwards, XInput's upwards. Negating -32768 would leave the 16-bit range.
std::int16_t FlipY(std::int16_t v) { return v == -32768 ? static_cast<std::int16_t>(32767) : static_cast<std::int16_t>(-v); }

// Scales 0..32767 onto 0..255 with integer division, so 16384 gives 127; a resting or negative
// value gives 0.
BYTE TriggerByte(std::int16_t v) { return v <= 0 ? 0 : static_cast<BYTE>(v * 255 / 32767); }

// Each slot keeps its last reported gamepad, so the packet number rises only when the state
// actually changes.
struct PacketState {
    XINPUT_GAMEPAD Last;
    DWORD Packet;
};
// These records last for the whole run and are not cleared when a pad is unplugged.
PacketState g_packets[XUSER_MAX_COUNT];

}  // namespace

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
    if (userIndex >= XUSER_MAX_COUNT || state == nullptr) return ERROR_INVALID_PARAMETER;
    InputHub::Sync();
    int id = InputHub::IdOfXInputSlot(static_cast<int>(userIndex));
    InputHub::PadReading r;
    // An empty slot, a failed read and a pad that SDL does not know as a game controller all count
    // as not connected.
    if (id < 0 || !InputHub::ReadPad(id, &r) || !r.Controller) return ERROR_DEVICE_NOT_CONNECTED;
    XINPUT_GAMEPAD g{};
    for (const ButtonBit& b : kButtons)
        if (r.ControllerButtons & (1u << b.Button)) g.wButtons |= b.Bit;
    g.sThumbLX = r.ControllerAxes[SDL_CONTROLLER_AXIS_LEFTX];
    g.sThumbLY = FlipY(r.ControllerAxes[SDL_CONTROLLER_AXIS_LEFTY]);
    g.sThumbRX = r.ControllerAxes[SDL_CONTROLLER_AXIS_RIGHTX];
    g.sThumbRY = FlipY(r.ControllerAxes[SDL_CONTROLLER_AXIS_RIGHTY]);
    g.bLeftTrigger = TriggerByte(r.ControllerAxes[SDL_CONTROLLER_AXIS_TRIGGERLEFT]);
    g.bRightTrigger = TriggerByte(r.ControllerAxes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT]);
    PacketState& p = g_packets[userIndex];
    if (std::memcmp(&p.Last, &g, sizeof g) != 0) {
        p.Last = g;
        // The records start zeroed, so a first reading that is all zero keeps packet 0 and the
        // first change gives packet 1.
        ++p.Packet;
    }
    state->dwPacketNumber = p.Packet;
    state->Gamepad = g;
    return ERROR_SUCCESS;
}

DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration) {
    if (userIndex >= XUSER_MAX_COUNT || vibration == nullptr) return ERROR_INVALID_PARAMETER;
    InputHub::Sync();
    int id = InputHub::IdOfXInputSlot(static_cast<int>(userIndex));
    if (id < 0) return ERROR_DEVICE_NOT_CONNECTED;
    // The result of Rumble is ignored, so success is reported even without a motor. Each call runs
    // the motors for at most 2000 ms, so a game must call again to keep them going.
    InputHub::Rumble(id, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed, 2000);
    return ERROR_SUCCESS;
}

DWORD XInputGetCapabilities(DWORD userIndex, DWORD flags, XINPUT_CAPABILITIES* capabilities) {
    (void)flags;
    if (userIndex >= XUSER_MAX_COUNT || capabilities == nullptr) return ERROR_INVALID_PARAMETER;
    InputHub::Sync();
    InputHub::PadInfo info;
    int id = InputHub::IdOfXInputSlot(static_cast<int>(userIndex));
    if (id < 0 || !InputHub::GetPadById(id, &info)) return ERROR_DEVICE_NOT_CONNECTED;
    std::memset(capabilities, 0, sizeof *capabilities);
    capabilities->Type = XINPUT_DEVTYPE_GAMEPAD;
    capabilities->SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
    // These are the fourteen button bits that kButtons maps.
    capabilities->Gamepad.wButtons = 0xF3FF;
    capabilities->Gamepad.bLeftTrigger = capabilities->Gamepad.bRightTrigger = 0xFF;
    capabilities->Gamepad.sThumbLX = capabilities->Gamepad.sThumbLY = static_cast<std::int16_t>(0xFFC0);
    capabilities->Gamepad.sThumbRX = capabilities->Gamepad.sThumbRY = static_cast<std::int16_t>(0xFFC0);
    // Motor speeds are reported only for pads that can rumble; otherwise they stay zero from the
    // memset.
    if (info.Rumble) capabilities->Vibration.wLeftMotorSpeed = capabilities->Vibration.wRightMotorSpeed = 0xFFFF;
    return ERROR_SUCCESS;
}

// Exported under the xinput1_4.dll name only.
static ModuleExports s_xinput{"xinput1_4.dll",
                              {WIN32_EXPORT(XInputGetState), WIN32_EXPORT(XInputSetState),
                               WIN32_EXPORT(XInputGetCapabilities)}};

}  // namespace Win32
