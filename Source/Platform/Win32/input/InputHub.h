// The SDL device list behind the input stand-ins (DirectInput, XInput, winmm): for those stand-ins only.
//
// Sync() opens newly plugged pads and drops unplugged ones; every reader calls it first. Pads are kept in SDL's
// device order and named by SDL's instance id, which stays the same while the pad stays plugged in. An SDL game
// controller takes the first free XInput slot (0-3) and keeps it until it is unplugged.
#pragma once

#include <cstdint>
#include <string>

namespace Win32::InputHub {

struct PadInfo {
    int Id;          // SDL instance id
    int XInputSlot;  // 0-3, or -1 for a pad that is not an XInput pad
    bool Controller; // SDL knows it as a game controller
    std::u16string Name;
    std::uint16_t Vendor, Product;
    int Axes, Buttons, Hats;
    bool Rumble;
};

struct PadReading {
    int NumAxes, NumButtons, NumHats;
    std::int16_t Axes[8];
    std::uint32_t Buttons;  // bit n: joystick button n (0-31)
    std::uint8_t Hats[4];   // SDL hat bits
    bool Controller;
    std::int16_t ControllerAxes[6];   // SDL controller axes: left x, left y, right x, right y, triggers
    std::uint32_t ControllerButtons;  // bit n: SDL controller button n
};

void Sync();
int PadCount();
bool GetPadByIndex(int index, PadInfo* out);
bool GetPadById(int id, PadInfo* out);
int IdOfXInputSlot(int slot);  // -1 when the slot is free
bool ReadPad(int id, PadReading* out);
bool Rumble(int id, std::uint16_t low, std::uint16_t high, std::uint32_t milliseconds);
// The point-of-view angle of SDL hat bits in hundredths of a degree clockwise from up; -1 when centred.
int PovAngleOfHat(std::uint8_t hat);
// An event that every key press or release sets (null: none); the DirectInput keyboard's notification.
void SetKeyboardNotification(void* event);

}  // namespace Win32::InputHub
