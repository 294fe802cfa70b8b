// winmm joystick stand-ins over SDL joysticks: joyGetPosEx and joyGetDevCapsW.
#include <algorithm>
#include <cstring>

#include "Platform/Win32/input/Input.h"
#include "Platform/Win32/input/InputHub.h"
#include "Platform/Win32/kernel/Modules.h"

namespace Win32 {

namespace {

// The SDL instance id of winmm joystick `joystickId`: the pads that are not XInput pads, in order.
int IdOfJoystick(UINT joystickId, InputHub::PadInfo* info) {
    // Syncing first makes the count match the pads plugged in now, so a joystick number moves down
    // when an earlier non-XInput pad is unplugged.
    InputHub::Sync();
    UINT seen = 0;
    for (int i = 0; i < InputHub::PadCount(); ++i) {
        // Pads holding an XInput slot are skipped, so with pads A (slot 0), B and C (no slot),
        // joystick 0 is B and joystick 1 is C.
        if (!InputHub::GetPadByIndex(i, info) || info->XInputSlot >= 0) continue;
        // On a match, info is left holding that pad's data, which joyGetDevCapsW reads afterwards.
        if (seen++ == joystickId) return info->Id;
    }
    return -1;
}

// Shifts SDL's signed axis into winmm's unsigned range: -32768 gives 0, 0 gives 32768 and 32767
// gives 65535.
DWORD AxisWord(std::int16_t v) { return static_cast<DWORD>(static_cast<int>(v) + 32768); }

DWORD PovOfHat(std::uint8_t hat) {
    const int angle = InputHub::PovAngleOfHat(hat);
    return angle < 0 ? JOY_POVCENTERED : static_cast<DWORD>(angle);
}

}  // namespace

UINT joyGetPosEx(UINT joystickId, JOYINFOEX* info) {
    if (info == nullptr || info->dwSize != sizeof(JOYINFOEX)) return JOYERR_PARMS;
    InputHub::PadInfo pad;
    int id = IdOfJoystick(joystickId, &pad);
    // An unknown joystick number is a parameter error; a pad that is found but cannot be read
    // counts as unplugged.
    if (id < 0) return JOYERR_PARMS;
    InputHub::PadReading r;
    if (!InputHub::ReadPad(id, &r)) return JOYERR_UNPLUGGED;
    DWORD* axes[6] = {&info->dwXpos, &info->dwYpos, &info->dwZpos, &info->dwRpos, &info->dwUpos, &info->dwVpos};
    // Axes the pad lacks read 32767, about mid-range, so a two-axis pad reports real X and Y and a
    // still Z, R, U and V.
    for (int a = 0; a < 6; ++a) *axes[a] = a < r.NumAxes ? AxisWord(r.Axes[a]) : 32767;
    info->dwButtons = r.Buttons;
    // dwButtonNumber counts the buttons held, one per set bit of the mask.
    info->dwButtonNumber = 0;
    for (int b = 0; b < 32; ++b)
        if (r.Buttons & (1u << b)) ++info->dwButtonNumber;
    // Only the first hat becomes the POV.
    info->dwPOV = r.NumHats > 0 ? PovOfHat(r.Hats[0]) : JOY_POVCENTERED;
    return JOYERR_NOERROR;
}

UINT joyGetDevCapsW(UINT_PTR joystickId, JOYCAPSW* caps, UINT size) {
    // Ids above 0xFFFF are refused before the narrowing cast, so a large UINT_PTR cannot wrap onto
    // a valid joystick.
    if (caps == nullptr || size < sizeof(JOYCAPSW) || joystickId > 0xFFFF) return JOYERR_PARMS;
    InputHub::PadInfo pad;
    if (IdOfJoystick(static_cast<UINT>(joystickId), &pad) < 0) return JOYERR_PARMS;
    // At most 31 characters are copied, so the zeroed name keeps its terminator.
    std::memset(caps, 0, sizeof *caps);
    caps->wMid = pad.Vendor;
    caps->wPid = pad.Product;
    std::size_t n = std::min<std::size_t>(pad.Name.size(), 31);
    std::memcpy(caps->szPname, pad.Name.data(), n * sizeof(char16_t));
    caps->wXmax = caps->wYmax = caps->wZmax = caps->wRmax = caps->wUmax = caps->wVmax = 65535;
    // The button count is capped at 32 because dwButtons is a 32-bit mask.
    caps->wNumButtons = static_cast<UINT>(std::min(pad.Buttons, 32));
    caps->wMaxButtons = 32;
    caps->wPeriodMin = 10;
    caps->wPeriodMax = 1000;
    caps->wNumAxes = static_cast<UINT>(std::min(pad.Axes, 6));
    caps->wMaxAxes = 6;
    const UINT axisFlags[6] = {0, 0, JOYCAPS_HASZ, JOYCAPS_HASR, JOYCAPS_HASU, JOYCAPS_HASV};
    // X and Y get no flag; only the third to sixth axes the pad has set one.
    for (int a = 2; a < pad.Axes && a < 6; ++a) caps->wCaps |= axisFlags[a];
    if (pad.Hats > 0) caps->wCaps |= JOYCAPS_HASPOV | JOYCAPS_POVCTS;
    return JOYERR_NOERROR;
}

static ModuleExports s_winmmJoystick{"winmm.dll", {WIN32_EXPORT(joyGetPosEx), WIN32_EXPORT(joyGetDevCapsW)}};

}  // namespace Win32
