// The game layer's text helpers: conversions between UTF-8, UTF-16 and the data files' code pages, tests,
// search and replace, display widths, Base64 and percent encoding.
//
// Routines that return a pointer keep their results in a ring of 10 per routine (per thread, so the download
// worker and the main thread never share a slot): a result stays valid until the same routine has been
// called 10 more times on the same thread. Invalid input gives replacement characters, never an empty or
// cut result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Game {

// Locale names by text-encoding index: "jpn_jpn.932" ... ; the number after the first "." is the code page.
extern std::string TextEncodingLocales[10];

// The code page of a locale name: the digits after its first "." (none: 0, the system's own code page).
int CodePageFromLocaleName(const std::string& localeName);
// The code page that code page 0 stands for here: file names and system texts are UTF-8 on this system.
constexpr int SystemCodePage = 65001;

const char16_t* NarrowToWide(const char* utf8);
const char* WideToUtf8(const char16_t* text);
const char* WideToCodePage(const char16_t* text, std::string localeName);
const char* Utf8ToCodePage(const char* utf8, std::string localeName);
std::string CodePageToUtf8(const char* text, const std::string& localeName, int* length = nullptr);
std::string DecodeMixedEncodingText(std::string text, std::string localeName);

bool IsValidUtf8(const char* text);
const char* IntToText(int value);
std::string ReplaceAllText(std::string text, std::string search, std::string replacement);
std::u16string ReplaceAllWideText(std::u16string text, std::u16string search, std::u16string replacement);
int FindTextFrom(const std::string& text, const std::string& pattern, int start);
std::string PlainTextFromCoded(const std::string& coded);
int TextDisplayWidth(const std::string& utf8);
std::string CutTextToWidth(const std::string& utf8, unsigned int maxWidth, bool addDots);
// The longest start of the text of at most maxBytes bytes that ends on a whole character of the code page
// (65001 or 0: UTF-8; 932, 936, 949, 950: two-byte characters); the text itself when it fits. Bytes that form
// no character count as characters of one byte.
std::string CutTextToBytes(const std::string& text, std::size_t maxBytes, int codePage);
std::string EncodeBase64(const std::uint8_t* bytes, std::size_t count);
std::string PercentEncode(std::string text);

// Conversion cores without rings (owned results), for callers that keep the text.
std::u16string Utf8ToUtf16String(const std::string& utf8);
std::string Utf16ToUtf8String(const std::u16string& text);
std::u16string CodePageToUtf16String(const std::string& bytes, int codePage);
std::string Utf16ToCodePageString(const std::u16string& text, int codePage);

// A text filled printf-style, at whatever length it takes.
std::string FormatText(const char* format, ...);

}  // namespace Game
