// UTF-8 and UTF-16 conversion inside the stand-ins: file names, window titles, environment texts.
// Invalid sequences become U+FFFD; nothing is dropped silently.
#pragma once

#include <string>

namespace Win32 {

std::string Utf16ToUtf8(const char16_t* text, std::size_t length);
std::string Utf16ToUtf8(const char16_t* text);  // up to the terminator; null gives ""
std::u16string Utf8ToUtf16(const char* text, std::size_t length);
std::u16string Utf8ToUtf16(const char* text);
std::size_t Utf16Length(const char16_t* text);

}  // namespace Win32
