// Stand-in of kernel32's MultiByteToWideChar: code-page text to UTF-16 over glibc iconv.
//
// Code pages answered: 932, 936, 949, 950, 1252 and 65001 (UTF-8); any other gives 0 with
// ERROR_INVALID_PARAMETER. Call it from any thread. The result is the number of UTF-16 units produced (the
// terminator included when length is -1); with outCount 0 only the count is returned. A bad byte sequence
// fails the call with ERROR_NO_UNICODE_TRANSLATION when MB_ERR_INVALID_CHARS is given, and is replaced by the
// code page's default character otherwise. Too small an output buffer gives 0 with ERROR_INSUFFICIENT_BUFFER.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr UINT CP_UTF8 = 65001;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outCount);

// True when the byte opens a two-byte character of the code page (932, 936, 949, 950); false for every byte
// of the single-byte code pages and UTF-8.
bool IsDBCSLeadByteEx(UINT codePage, BYTE b);

// UTF-16 to a code page (the same code pages). A character the code page lacks becomes its default
// character ("?"; U+FFFD for a lone surrogate in UTF-8) and sets *usedDefault when given. The result is the
// number of bytes produced (the terminator included when length is -1); with outCount 0 only the count.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int outCount,
                        LPCSTR defaultChar, BOOL* usedDefault);

}  // namespace Win32
