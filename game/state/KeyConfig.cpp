// Key codes of event scripts: key and pad tests, the button configuration and the key and pad-button names.
#include "game/state/KeyConfig.h"

#include <array>

#include "game/catalogue/MessageCatalog.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/InputState.h"
#include "game/state/ScreenState.h"
#include "Platform/CompilerWarnings.h"

namespace Game {

namespace {

// Keyboard codes are 100 + key index, so 100-355 cover key indexes 0-255. Pad codes 301-320 name
// pad buttons 1-20, but the tests below look only at 301-315.
constexpr int FirstKeyCode = 100, LastKeyCode = 355;
constexpr int FirstPadCode = 301, LastPadCode = 320;
constexpr int LastTestedPadCode = 315;

// Code 301 gives 16 << 0 = 16, 305 gives 16 << 4 = 256 and 320 gives 16 << 19, so no button's mask
// uses the low four bits.
int PadMaskOf(int code) { return 16 << (code - FirstPadCode); }

// The pad code of a mask of one of the twenty buttons, else 0.
int PadCodeOfMask(int mask) {
    // All twenty codes are compared for exact equality, so 0 or a mask that combines two buttons
    // matches none and gives 0.
    for (int code = FirstPadCode; code <= LastPadCode; ++code)
        if (mask == PadMaskOf(code)) return code;
    return 0;
}

// Keys an any-key test never reports: they confirm, cancel or type in the windows that wait for a key.
bool SkippedByAnyKey(int index) {
    switch (index) {
        case KeyIndex::Enter:
        case KeyIndex::Backspace:
        case KeyIndex::LeftShift:
        case KeyIndex::RightShift:
        case KeyIndex::Space:
        case 58:   // Caps Lock
        case 112:  // Kana
            return true;
        default: return false;
    }
}

// A found pad button decides: the same as the remembered one gives nothing.
int DecidePad(bool remember, int* lastCode, int code) {
    // A repeat of the remembered code returns 0 and leaves *lastCode as it is, so it stays
    // suppressed until a test finds no button and clears *lastCode. A new code is stored only with
    // `remember`; otherwise *lastCode becomes 0.
    if (*lastCode == code) return 0;
    *lastCode = remember ? code : 0;
    return code;
}

// Pointers let ValidateKeyConfig swap values between buttons. Keyboard slots hold key codes, but
// pad slots hold masks, not pad codes.
std::array<int*, 3> Slots(ScreenState& s, bool isKeyboard) {
    if (isKeyboard) return {&s.KeyCodeA, &s.KeyCodeB, &s.KeyCodeC};
    return {&s.PadMaskA, &s.PadMaskB, &s.PadMaskC};
}

// `button` indexes the arrays directly, so callers must have checked that it is 0-2.
int Slot(const ScreenState& s, int button, bool isKeyboard) {
    const int keys[3] = {s.KeyCodeA, s.KeyCodeB, s.KeyCodeC};
    const int masks[3] = {s.PadMaskA, s.PadMaskB, s.PadMaskC};
    return isKeyboard ? keys[button] : masks[button];
}

}  // namespace

// A null lastKey is replaced by a local scratch value, so the writes below are harmless.
int TestKeyboardCode(bool remember, bool newPressOnly, int* lastKey, int code) {
    int scratch = 0;
    if (lastKey == nullptr) lastKey = &scratch;
    if (remember) *lastKey = 0;
    const InputState& in = LiveInputState();
    // A direct code tests only its own key. Code 128, for example, reads keys[28] and counts when
    // that value is 1. This path ignores newPressOnly and prevKeys and does not update *lastKey.
    if (code >= FirstKeyCode && code <= LastKeyCode) return in.keys[code - FirstKeyCode] == 1 ? code : 0;

    // Any other code scans key indexes 2-146 upward, so the lowest held key that is not skipped
    // wins and is returned as index + 100. Without remember or newPressOnly, the first such key is
    // returned at once.
    bool fresh = remember || newPressOnly;
    for (int index = 2; index <= 146; ++index) {
        if (SkippedByAnyKey(index) || in.keys[index] != 1) continue;
        if (!fresh) return index + FirstKeyCode;
        // In fresh mode, a key already down in the previous poll or equal to *lastKey is passed
        // over, so a later, newly pressed key can still win.
        if (in.prevKeys[index] != 0 || index == *lastKey) continue;
        *lastKey = remember ? index : 0;
        return index + FirstKeyCode;
    }
    *lastKey = 0;
    return 0;
}

int TestPadCode(bool remember, bool newPressOnly, int* lastCode, int code) {
    int scratch = 0;
    if (lastCode == nullptr) lastCode = &scratch;
    // newPressOnly reads no previous poll here; its only effect is that *lastCode is not cleared
    // on entry.
    if (!remember && !newPressOnly) *lastCode = 0;
    std::uint32_t bits = LiveInputState().padBits;
    // Codes 301-315 test their own bit; 303, for example, tests mask 64. A released button clears
    // *lastCode, so its next press counts again.
    if (code >= FirstPadCode && code <= LastTestedPadCode) {
        if ((bits & static_cast<std::uint32_t>(PadMaskOf(code))) == 0) {
            *lastCode = 0;
            return 0;
        }
        return DecidePad(remember, lastCode, code);
    }
    // Codes 301-315 were handled above, so only 300 and 316-320 land here: they never hold, and
    // they clear *lastCode.
    if (code >= FirstPadCode - 1 && code <= LastPadCode) {
        *lastCode = 0;
        return 0;
    }
    // The lowest held button of 301-315 decides alone. If it equals *lastCode the result is 0,
    // even when a higher button is also held.
    for (int c = FirstPadCode; c <= LastTestedPadCode; ++c)
        if (bits & static_cast<std::uint32_t>(PadMaskOf(c))) return DecidePad(remember, lastCode, c);
    *lastCode = 0;
    return 0;
}

// A null state means the live screen state. A keyboard slot stores the code itself; a pad slot
// stores the mask, so pad code 302 stores 32.
void ValidateKeyConfig(int code, int button, bool isKeyboard, ScreenState* state) {
    ScreenState& s = state ? *state : LiveScreenState();
    int value;
    if (isKeyboard) {
        if (code < FirstKeyCode || code > LastKeyCode) {
            if (TestPlayFlag)
                ReportError(false, LocalizeTextUtf8(u"ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"), "",
                            "");
            return;
        }
        value = code;
    } else {
        if (code < FirstPadCode || code > LastPadCode) {
            if (TestPlayFlag)
                ReportError(false, LocalizeTextUtf8(u"ERROR:キー設定(パッド)で範囲外(301～320外)の値を与えました"), "", "");
            return;
        }
        value = PadMaskOf(code);
    }
    // The button is checked after the code, so a bad code is reported even for an invalid button,
    // while a valid code with an invalid button is ignored silently.
    if (button < 0 || button > 2) return;
    std::array<int*, 3> slots = Slots(s, isKeyboard);
    // Swap: another button already holding the value takes the target's old one. With A = 144 and
    // B = 157, giving button 1 the code 144 sets A to 157 and B to 144.
    int old = *slots[button];
    for (int i = 0; i < 3; ++i)
        if (i != button && *slots[i] == value) *slots[i] = old;
    *slots[button] = value;
}

int GetConfiguredKeyCode(int button, bool isKeyboard, const ScreenState* state) {
    const ScreenState& s = state ? *state : LiveScreenState();
    if (button < 0 || button > 2) return 0;
    int value = Slot(s, button, isKeyboard);
    // Pad masks go back to codes (mask 32 gives 302); a slot holding no single-button mask gives
    // 0.
    return isKeyboard ? value : PadCodeOfMask(value);
}

std::string GetKeyCodeName(int button, bool isKeyboard) {
    if (button < 0 || button > 2) return {};
    int code = GetConfiguredKeyCode(button, isKeyboard);
    if (isKeyboard) return KeyNameList(code - FirstKeyCode);
    if (code == 0) return {};
    std::u16string key = u"ボタン";
    // The button number is 1-20 (pad code 305 gives 5). Its digits are ASCII, so each char
    // converts directly to char16_t.
    for (char c : std::to_string(code - FirstPadCode + 1)) key += static_cast<char16_t>(c);
    return LocalizeTextUtf8(key);
}

std::string KeyNameList(int keyIndex) {
    // Names with a Japanese source text go through the catalogue.
    switch (keyIndex) {
        case 29: return LocalizeTextUtf8(u"左Ctrl");
        case 39: return LocalizeTextUtf8(u";");
        case 42: return LocalizeTextUtf8(u"左Shift");
        case 51: return LocalizeTextUtf8(u",");
        case 54: return LocalizeTextUtf8(u"右Shift");
        case 56: return LocalizeTextUtf8(u"左Alt");
        case 146: return LocalizeTextUtf8(u":");
        case 157: return LocalizeTextUtf8(u"右Ctrl");
        case 184: return LocalizeTextUtf8(u"右Alt");
        case 200: return LocalizeTextUtf8(u"↑");
        case 203: return LocalizeTextUtf8(u"←");
        case 205: return LocalizeTextUtf8(u"→");
        case 208: return LocalizeTextUtf8(u"↓");
        default: break;
    }
    // Letter rows by key-index run: 16-25 from Q, 30-38 from A, 44-50 from Z, each indexed from
    // the start of its run.
    static constexpr const char* rowQ[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"};
    static constexpr const char* rowA[] = {"A", "S", "D", "F", "G", "H", "J", "K", "L"};
    static constexpr const char* rowZ[] = {"Z", "X", "C", "V", "B", "N", "M"};
    // Indexes 2-10 give "1" to "9"; index 11 gives "0" in the switch below.
    if (keyIndex >= 2 && keyIndex <= 10) return std::string(1, static_cast<char>('1' + keyIndex - 2));
    if (keyIndex >= 16 && keyIndex <= 25) return rowQ[keyIndex - 16];
    if (keyIndex >= 30 && keyIndex <= 38) return rowA[keyIndex - 30];
    if (keyIndex >= 44 && keyIndex <= 50) return rowZ[keyIndex - 44];
    // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
    if (keyIndex >= 59 && keyIndex <= 68) return "F" + std::to_string(keyIndex - 58);
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    switch (keyIndex) {
        case 1: return "ESC";
        case 11: return "0";
        case 12: return "-";
        case 14: return "BS";
        case 15: return "TAB";
        case 26: return "[";
        case 27: return "]";
        case 28: return "Enter";
        case 43: return "\\";
        case 52: return ".";
        case 53: return "/";
        case 55: return "Num *";
        case 57: return "SPACE";
        case 58: return "Caps";
        case 69: return "NumLock";
        case 70: return "Scroll";
        case 71: return "Num 7";
        case 72: return "Num 8";
        case 73: return "Num 9";
        case 74: return "Num -";
        case 75: return "Num 4";
        case 76: return "Num 5";
        case 77: return "Num 6";
        case 78: return "Num +";
        case 79: return "Num 1";
        case 80: return "Num 2";
        case 81: return "Num 3";
        case 82: return "Num 0";
        case 83: return "Num .";
        case 87: return "F11";
        case 88: return "F12";
        case 125: return "\\";
        case 144: return "^";
        case 145: return "@";
        case 156: return "Num Enter";
        case 181: return "Num /";
        case 197: return "Pause";
        case 199: return "HOME";
        case 201: return "PageUp";
        case 207: return "END";
        case 209: return "PageDown";
        case 211: return "DEL";
        default: return "???";
    }
}

}  // namespace Game
