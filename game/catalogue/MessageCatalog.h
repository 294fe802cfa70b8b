// The message catalogue: turns each Japanese source text that the game layer shows by itself into the text of
// the current UI language.
//
// Callers pass the Japanese source text as a UTF-16 literal (u"...") written exactly as the catalogue holds it;
// the answer follows `UiLanguage` (game/shell/ShellSettings.h): 0 gives the Japanese text (the source text
// itself, or the row's own Japanese where the row words its advice for this system), 1 its English text,
// and a key the catalogue does not hold, or any other language value, gives "<ERROR STRING>". Both functions
// may be called from any thread at any time, before or after the library starts; they need no set-up.
#pragma once

#include <string>

namespace Game {

// Returns the text of `key` as NUL-terminated UTF-8 in a slot of a ring of 30 results. The text stays unchanged
// through the next 29 look-ups that find their keys (on any thread); the 30th reuses its slot. Use it at once
// (as a printf format, a string to copy, a message) and do not release it. A miss returns the constant
// "<ERROR STRING>" and leaves the ring untouched.
const char* LocalizeTextUtf8(std::u16string key);

// Returns the text of `key` as NUL-terminated UTF-16, or the constant u"<ERROR STRING>". The text is held by
// the program's constant table and stays valid until the program ends.
const char16_t* LocalizeText(std::u16string key);

}  // namespace Game
