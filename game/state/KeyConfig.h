// Key codes of event scripts: the key and pad tests against the input record, the configuration of buttons
// 1-3 (decide, cancel, sub) and the display names of keys and pad buttons.
//
// A keyboard key code is 100 + key index (100-355); a pad code 301-320 names pad buttons 1-20, whose mask in
// the input record's padBits is 16 << (code - 301). The configuration lives in a ScreenState (the live one
// unless another is given) and so is saved with the game. The tests read LiveInputState() as the last poll
// left it. Main thread only.
#pragma once

#include <string>

namespace Game {

class ScreenState;

// A keyboard code: the code while that key is held (100-355), else the first key of an any-key scan, as
// described for the key-input command. `remember` keeps the found key in *lastKey so that it does not count
// again; `newPressOnly` counts only keys not held in the previous poll. 0 when nothing counts.
int TestKeyboardCode(bool remember, bool newPressOnly, int* lastKey, int code);
// A pad code: 301-315 test their button, 300 and 316-320 never hold, any other code takes the first held
// button of 1-15. A button equal to *lastCode gives 0.
int TestPadCode(bool remember, bool newPressOnly, int* lastCode, int code);

// Gives button 0, 1 or 2 (buttons 1-3) the keyboard code or pad code `code`; a button that already had it
// takes the target's old one. A code out of range changes nothing (and is reported in a test play).
void ValidateKeyConfig(int code, int button, bool isKeyboard, ScreenState* state = nullptr);
// The keyboard code or pad code (301-320, 0 for a mask of none of them) of button 0-2; 0 for other buttons.
int GetConfiguredKeyCode(int button, bool isKeyboard, const ScreenState* state = nullptr);
// The display name (UTF-8) of the live configuration's key or pad button of button 0-2, empty when it has none.
std::string GetKeyCodeName(int button, bool isKeyboard);
// The display name (UTF-8) of a key index, "???" for one without a name.
std::string KeyNameList(int keyIndex);

}  // namespace Game
