// The SDL side of the input stand-ins: the pad list, the watched keyboard and mouse state, scancode table.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "Platform/Win32/input/Input.h"
#include "Platform/Win32/input/InputHub.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace Win32 {

namespace {

// `Joystick` belongs to `Controller` when there is one, which is why `ClosePad` closes only the
// controller. `XInputSlot` is -1 for pads without a slot.
struct Pad {
    SDL_JoystickID Id;
    SDL_Joystick* Joystick;
    SDL_GameController* Controller;
    int XInputSlot;
    std::u16string Name;
};

// `Lock` guards the keyboard and mouse fields. The pad fields are touched only from the main
// thread.
struct Hub {
    std::mutex Lock;  // the keyboard and mouse fields: event watches may run on any thread that queues events
    bool ScancodeDown[SDL_NUM_SCANCODES] = {};
    std::uint32_t MouseButtons = 0;
    long MouseDx = 0, MouseDy = 0, MouseWheel = 0;
    std::vector<Pad> Pads;  // main thread only
    // Maps each XInput user index to an SDL instance id, with -1 marking a free slot.
    int XSlots[XUSER_MAX_COUNT] = {-1, -1, -1, -1};
    // Counts every `Rumble` call that finds the pad, including calls that SDL fails.
    int RumbleSends = 0;
    // Signalled on each key change while it is set.
    HANDLE KeyboardEvent = nullptr;
};

Hub& GetHub() {
    static Hub* hub = new Hub;  // outlives static destructors
    return *hub;
}

// SDL scancode -> key code; the second code is for the two Enter keys.
struct ScanEntry {
    SDL_Scancode Scancode;
    std::uint8_t Code;
};
// Copied into `g_codeOfScancode` once by `EnsureStarted`; scancodes missing here get no key code.
const ScanEntry kScanTable[] = {
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F}, {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_MINUS, 0x0C}, {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_INSERT, 0xD2}, {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_PAGEUP, 0xC9}, {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_END, 0xCF}, {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_KP_EQUALS, 0x8D}, {SDL_SCANCODE_KP_COMMA, 0xB3},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_APPLICATION, 0xDD}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_RALT, 0xB8}, {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73}, {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
};

// Zero means the scancode has no key code.
std::uint8_t g_codeOfScancode[SDL_NUM_SCANCODES];

// Runs as each event is queued, possibly on a thread other than the main one, so every field it
// writes is changed under `Lock`.
int SDLCALL WatchEvent(void*, SDL_Event* event) {
    Hub& hub = GetHub();
    switch (event->type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            int sc = event->key.keysym.scancode;
            // Scancode 0 (unknown) and out-of-range values are ignored.
            if (sc > 0 && sc < SDL_NUM_SCANCODES) {
                std::lock_guard<std::mutex> guard(hub.Lock);
                hub.ScancodeDown[sc] = event->type == SDL_KEYDOWN;
                // Signalled after the state changes, so a waiter that wakes sees the new key
                // state.
                if (hub.KeyboardEvent) SetEvent(hub.KeyboardEvent);
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Buttons beyond the five known ones leave `MouseButtons` unchanged.
            int bit = -1;
            switch (event->button.button) {
                case SDL_BUTTON_LEFT: bit = 0; break;
                case SDL_BUTTON_RIGHT: bit = 1; break;
                case SDL_BUTTON_MIDDLE: bit = 2; break;
                case SDL_BUTTON_X1: bit = 3; break;
                case SDL_BUTTON_X2: bit = 4; break;
                default: break;
            }
            if (bit >= 0) {
                std::lock_guard<std::mutex> guard(hub.Lock);
                if (event->type == SDL_MOUSEBUTTONDOWN)
                    hub.MouseButtons |= 1u << bit;
                else
                    hub.MouseButtons &= ~(1u << bit);
            }
            break;
        }
        case SDL_MOUSEMOTION: {
            std::lock_guard<std::mutex> guard(hub.Lock);
            // Motion adds up until `InputDevices_GetMouse` takes it.
            hub.MouseDx += event->motion.xrel;
            hub.MouseDy += event->motion.yrel;
            break;
        }
        case SDL_MOUSEWHEEL: {
            // Flipped wheel events are negated so the sign always means the same direction; two
            // notches add 240.
            int y = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
            std::lock_guard<std::mutex> guard(hub.Lock);
            hub.MouseWheel += y * 120;
            break;
        }
        case SDL_WINDOWEVENT:
            // A window that loses the focus gets no key-up events for the keys still held.
            if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                std::lock_guard<std::mutex> guard(hub.Lock);
                std::memset(hub.ScancodeDown, 0, sizeof hub.ScancodeDown);
                hub.MouseButtons = 0;
            }
            break;
        default: break;
    }
    return 1;
}

void EnsureStarted() {
    // The static initialiser runs only once, so the table fill, subsystem start and watch
    // registration all happen a single time.
    static bool started = [] {
        for (const ScanEntry& e : kScanTable) g_codeOfScancode[e.Scancode] = e.Code;
        SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        SDL_AddEventWatch(WatchEvent, nullptr);
        return true;
    }();
    (void)started;
}

enum class PadFilter { All, VirtualOnly, None };

// Read on every `Sync`, so changing the variable takes effect at the next `Sync`; unrecognised
// values show all pads.
PadFilter CurrentFilter() {
    const char* v = std::getenv("RAZOD_JOYPADS");
    if (v == nullptr) return PadFilter::All;
    if (std::strcmp(v, "none") == 0) return PadFilter::None;
    if (std::strcmp(v, "virtual") == 0) return PadFilter::VirtualOnly;
    return PadFilter::All;
}

void ClosePad(Hub& hub, Pad& pad) {
    // Freeing the slot lets the next controller that `Sync` opens take it.
    if (pad.XInputSlot >= 0) hub.XSlots[pad.XInputSlot] = -1;
    if (pad.Controller)
        SDL_GameControllerClose(pad.Controller);
    else if (pad.Joystick)
        SDL_JoystickClose(pad.Joystick);
}

// Linear search by instance id. The pointer stays valid only until the next `Sync`, which erases
// pads and replaces the vector.
Pad* FindPad(int id) {
    for (Pad& p : GetHub().Pads)
        if (p.Id == id) return &p;
    return nullptr;
}

void FillInfo(const Pad& p, InputHub::PadInfo* out) {
    out->Id = p.Id;
    out->XInputSlot = p.XInputSlot;
    out->Controller = p.Controller != nullptr;
    out->Name = p.Name;
    out->Vendor = SDL_JoystickGetVendor(p.Joystick);
    out->Product = SDL_JoystickGetProduct(p.Joystick);
    out->Axes = SDL_JoystickNumAxes(p.Joystick);
    out->Buttons = SDL_JoystickNumButtons(p.Joystick);
    out->Hats = SDL_JoystickNumHats(p.Joystick);
    out->Rumble = SDL_JoystickHasRumble(p.Joystick) == SDL_TRUE;
}

}  // namespace

namespace InputHub {

// The first pass closes pads that are gone or filtered out. The second rebuilds the list in SDL's
// device order, opening only devices that were not already held.
void Sync() {
    EnsureStarted();
    Hub& hub = GetHub();
    SDL_JoystickUpdate();  // applies new device states and notices plugging
    PadFilter filter = CurrentFilter();

    // Drop pads that went away or that the filter no longer shows.
    for (std::size_t i = 0; i < hub.Pads.size();) {
        Pad& p = hub.Pads[i];
        // The None filter drops every pad.
        bool keep = SDL_JoystickGetAttached(p.Joystick) == SDL_TRUE && filter != PadFilter::None;
        if (keep && filter == PadFilter::VirtualOnly) {
            keep = false;
            // Under VirtualOnly, a pad is kept only if SDL still lists its id as a virtual device.
            for (int d = 0, n = SDL_NumJoysticks(); d < n; ++d)
                if (SDL_JoystickGetDeviceInstanceID(d) == p.Id) keep = SDL_JoystickIsVirtual(d) == SDL_TRUE;
        }
        if (keep) {
            ++i;
            continue;
        }
        ClosePad(hub, p);
        // `i` is not advanced, because the next pad has moved into this index.
        hub.Pads.erase(hub.Pads.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // With None, nothing is reopened, so the list stays empty.
    if (filter == PadFilter::None) return;

    // Open the new ones, keeping SDL's device order.
    std::vector<Pad> ordered;
    for (int d = 0, n = SDL_NumJoysticks(); d < n; ++d) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(d);
        // Negative ids are skipped.
        if (id < 0) continue;
        // Known pads are copied with their handles and slots, so they are neither reopened nor
        // closed.
        if (Pad* known = FindPad(id)) {
            ordered.push_back(*known);
            continue;
        }
        if (filter == PadFilter::VirtualOnly && !SDL_JoystickIsVirtual(d)) continue;
        Pad pad{id, nullptr, nullptr, -1, {}};
        // If opening as a controller fails, the device is opened as a plain joystick instead.
        if (SDL_IsGameController(d)) pad.Controller = SDL_GameControllerOpen(d);
        pad.Joystick = pad.Controller ? SDL_GameControllerGetJoystick(pad.Controller) : SDL_JoystickOpen(d);
        // A device that fails to open is left out and tried again at the next `Sync`.
        if (pad.Joystick == nullptr) continue;
        const char* name = SDL_JoystickName(pad.Joystick);
        pad.Name = Utf8ToUtf16(name ? name : "");
        if (pad.Controller) {
            // Takes the lowest free slot. A controller that finds all four taken stays without a
            // slot for as long as it remains open, because slots are handed out only here.
            for (int s = 0; s < static_cast<int>(XUSER_MAX_COUNT); ++s) {
                if (hub.XSlots[s] < 0) {
                    hub.XSlots[s] = id;
                    pad.XInputSlot = s;
                    break;
                }
            }
        }
        ordered.push_back(pad);
    }
    // Each old entry was either copied into `ordered` or closed in the first pass, so replacing
    // the list leaks no handle.
    hub.Pads = std::move(ordered);
}

int PadCount() { return static_cast<int>(GetHub().Pads.size()); }

// Indexes follow SDL's device order as of the last `Sync`.
bool GetPadByIndex(int index, PadInfo* out) {
    Hub& hub = GetHub();
    if (index < 0 || index >= static_cast<int>(hub.Pads.size())) return false;
    FillInfo(hub.Pads[static_cast<std::size_t>(index)], out);
    return true;
}

bool GetPadById(int id, PadInfo* out) {
    Pad* p = FindPad(id);
    if (p == nullptr) return false;
    FillInfo(*p, out);
    return true;
}

// Returns -1 both for an out-of-range slot and for a free one.
int IdOfXInputSlot(int slot) {
    if (slot < 0 || slot >= static_cast<int>(XUSER_MAX_COUNT)) return -1;
    return GetHub().XSlots[slot];
}

// Fails for unknown or unplugged pads. The counts report the device's full numbers, but only the
// first 8 axes, 32 buttons and 4 hats are stored.
bool ReadPad(int id, PadReading* out) {
    Pad* p = FindPad(id);
    if (p == nullptr || !SDL_JoystickGetAttached(p->Joystick)) return false;
    std::memset(out, 0, sizeof *out);
    SDL_Joystick* j = p->Joystick;
    out->NumAxes = SDL_JoystickNumAxes(j);
    out->NumButtons = SDL_JoystickNumButtons(j);
    out->NumHats = SDL_JoystickNumHats(j);
    for (int a = 0; a < out->NumAxes && a < 8; ++a) out->Axes[a] = SDL_JoystickGetAxis(j, a);
    for (int b = 0; b < out->NumButtons && b < 32; ++b)
        if (SDL_JoystickGetButton(j, b)) out->Buttons |= 1u << b;
    for (int h = 0; h < out->NumHats && h < 4; ++h) out->Hats[h] = SDL_JoystickGetHat(j, h);
    if (p->Controller) {
        out->Controller = true;
        // Six controller axes are read, SDL axis values 0 to 5.
        for (int a = 0; a < 6; ++a)
            out->ControllerAxes[a] = SDL_GameControllerGetAxis(p->Controller, static_cast<SDL_GameControllerAxis>(a));
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 32; ++b)
            if (SDL_GameControllerGetButton(p->Controller, static_cast<SDL_GameControllerButton>(b)))
                out->ControllerButtons |= 1u << b;
    }
    return true;
}

// Counts the send before calling SDL, and returns true only when SDL reports success.
bool Rumble(int id, std::uint16_t low, std::uint16_t high, std::uint32_t milliseconds) {
    Pad* p = FindPad(id);
    if (p == nullptr) return false;
    ++GetHub().RumbleSends;
    return SDL_JoystickRumble(p->Joystick, low, high, milliseconds) == 0;
}

// Passing null stops the notifications. The lock is needed because `WatchEvent` reads the field
// from whatever thread queues events.
void SetKeyboardNotification(void* event) {
    EnsureStarted();
    Hub& hub = GetHub();
    std::lock_guard<std::mutex> guard(hub.Lock);
    hub.KeyboardEvent = event;
}

// Angles are in hundredths of a degree clockwise from up, so right-down gives 13500 (135 degrees).
// A centred or mixed hat gives -1.
int PovAngleOfHat(std::uint8_t hat) {
    switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return -1;
    }
}

}  // namespace InputHub

// Clears all 256 entries first, so keys without a code and released keys read 0.
void InputDevices_GetKeyStates(BYTE states[256]) {
    EnsureStarted();
    Hub& hub = GetHub();
    std::memset(states, 0, 256);
    std::lock_guard<std::mutex> guard(hub.Lock);
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
        if (!hub.ScancodeDown[sc] || g_codeOfScancode[sc] == 0) continue;
        states[g_codeOfScancode[sc]] = 0x80;
        // Windows has one Return virtual key for both Enter keys; its state stands under both codes.
        if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) states[0x1C] = states[0x9C] = 0x80;
    }
}

int InputDevices_KeyCodeOfScancode(int scancode) {
    EnsureStarted();
    // Out-of-range scancodes give 0, just as unlisted ones do.
    return scancode > 0 && scancode < SDL_NUM_SCANCODES ? g_codeOfScancode[scancode] : 0;
}

// Reads everything under the lock. With `take`, the motion and wheel totals restart from zero, but
// held buttons remain.
void InputDevices_GetMouse(DWORD* buttons, LONG* dx, LONG* dy, LONG* wheel, bool take) {
    EnsureStarted();
    Hub& hub = GetHub();
    std::lock_guard<std::mutex> guard(hub.Lock);
    if (buttons) *buttons = hub.MouseButtons;
    if (dx) *dx = static_cast<LONG>(hub.MouseDx);
    if (dy) *dy = static_cast<LONG>(hub.MouseDy);
    if (wheel) *wheel = static_cast<LONG>(hub.MouseWheel);
    if (take) hub.MouseDx = hub.MouseDy = hub.MouseWheel = 0;
}

namespace {

// SDL scancode -> Windows virtual key, for GetKeyboardState.
int VirtualKeyOf(int sc) {
    // Letters, digits 1-9, function keys and keypad 1-9 are consecutive in both numberings. SDL
    // puts 0 after 9, while the virtual key for '0' comes before '1', so 0 is handled separately.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 0x70 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return 0x7C + (sc - SDL_SCANCODE_F13);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return 0x61 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
        case SDL_SCANCODE_0: return '0';
        case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return 0x0D;
        case SDL_SCANCODE_ESCAPE: return 0x1B;
        case SDL_SCANCODE_BACKSPACE: return 0x08;
        case SDL_SCANCODE_TAB: return 0x09;
        case SDL_SCANCODE_SPACE: return 0x20;
        case SDL_SCANCODE_MINUS: return 0xBD;
        case SDL_SCANCODE_EQUALS: return 0xBB;
        case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
        case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
        case SDL_SCANCODE_BACKSLASH: case SDL_SCANCODE_INTERNATIONAL3: return 0xDC;
        case SDL_SCANCODE_SEMICOLON: return 0xBA;
        case SDL_SCANCODE_APOSTROPHE: return 0xDE;
        case SDL_SCANCODE_GRAVE: return 0xC0;
        case SDL_SCANCODE_COMMA: return 0xBC;
        case SDL_SCANCODE_PERIOD: return 0xBE;
        case SDL_SCANCODE_SLASH: return 0xBF;
        case SDL_SCANCODE_CAPSLOCK: return 0x14;
        case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
        case SDL_SCANCODE_SCROLLLOCK: return 0x91;
        case SDL_SCANCODE_PAUSE: return 0x13;
        case SDL_SCANCODE_INSERT: return 0x2D;
        case SDL_SCANCODE_HOME: return 0x24;
        case SDL_SCANCODE_PAGEUP: return 0x21;
        case SDL_SCANCODE_DELETE: return 0x2E;
        case SDL_SCANCODE_END: return 0x23;
        case SDL_SCANCODE_PAGEDOWN: return 0x22;
        case SDL_SCANCODE_RIGHT: return 0x27;
        case SDL_SCANCODE_LEFT: return 0x25;
        case SDL_SCANCODE_DOWN: return 0x28;
        case SDL_SCANCODE_UP: return 0x26;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x90;
        case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
        case SDL_SCANCODE_KP_MINUS: return 0x6D;
        case SDL_SCANCODE_KP_PLUS: return 0x6B;
        case SDL_SCANCODE_KP_0: return 0x60;
        case SDL_SCANCODE_KP_PERIOD: return 0x6E;
        case SDL_SCANCODE_NONUSBACKSLASH: case SDL_SCANCODE_INTERNATIONAL1: return 0xE2;
        case SDL_SCANCODE_APPLICATION: return 0x5D;
        case SDL_SCANCODE_LSHIFT: return 0xA0;
        case SDL_SCANCODE_RSHIFT: return 0xA1;
        case SDL_SCANCODE_LCTRL: return 0xA2;
        case SDL_SCANCODE_RCTRL: return 0xA3;
        case SDL_SCANCODE_LALT: return 0xA4;
        case SDL_SCANCODE_RALT: return 0xA5;
        case SDL_SCANCODE_LGUI: return 0x5B;
        case SDL_SCANCODE_RGUI: return 0x5C;
        case SDL_SCANCODE_INTERNATIONAL2: return 0xF2;
        case SDL_SCANCODE_INTERNATIONAL4: return 0x1C;
        case SDL_SCANCODE_INTERNATIONAL5: return 0x1D;
        default: return 0;
    }
}

}  // namespace

// Fails only for a null buffer; otherwise all 256 entries are rewritten.
BOOL GetKeyboardState(BYTE* states) {
    if (states == nullptr) return FALSE;
    EnsureStarted();
    Hub& hub = GetHub();
    std::memset(states, 0, 256);
    std::lock_guard<std::mutex> guard(hub.Lock);
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
        if (!hub.ScancodeDown[sc]) continue;
        int vk = VirtualKeyOf(sc);
        if (vk == 0) continue;
        states[vk] = 0x80;
        // Each left or right key also sets its generic key. For example, 0xA3 gives 0x10 + 3/2 =
        // 0x11, the same entry that 0xA2 sets.
        if (vk >= 0xA0 && vk <= 0xA5) states[0x10 + (vk - 0xA0) / 2] = 0x80;  // Shift, Control, Menu
    }
    // Bits 0 to 4 of `MouseButtons` map, in order, to these virtual keys.
    static const int kMouseKeys[5] = {0x01, 0x02, 0x04, 0x05, 0x06};
    for (int b = 0; b < 5; ++b)
        if (hub.MouseButtons & (1u << b)) states[kMouseKeys[b]] = 0x80;
    return TRUE;
}

// Makes `GetKeyboardState` an export of User32.dll.
static ModuleExports s_user32Keyboard{"User32.dll", {WIN32_EXPORT(GetKeyboardState)}};

// Pads, slots and the keyboard notification are left untouched.
void Stub_InputDevices_Reset() {
    EnsureStarted();
    Hub& hub = GetHub();
    std::lock_guard<std::mutex> guard(hub.Lock);
    std::memset(hub.ScancodeDown, 0, sizeof hub.ScancodeDown);
    hub.MouseButtons = 0;
    hub.MouseDx = hub.MouseDy = hub.MouseWheel = 0;
    hub.RumbleSends = 0;
}

int Stub_InputDevices_RumbleSendCount() { return GetHub().RumbleSends; }

}  // namespace Win32
