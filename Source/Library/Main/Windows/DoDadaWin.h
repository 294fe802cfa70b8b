// The system font back end: platform fonts through the system's font functions, and the installed-family queries.
//
// FontGdiBackEnd holds the back end's operations; FontPlatform (DoDada.h) starts out as a copy of it, so the font
// manager makes system fonts without further set-up. The queries below may be called at any time from any
// thread; they load the system function table themselves.
#pragma once

#include <cstdint>

#include "Library/Main/DoDada.h"
#include "Library/Main/Windows/DxWinAPI.h"

namespace RaZod {

extern const FontPlatformOps FontGdiBackEnd;

// What an enumeration collects: names of 64 UTF-16 units (0 = no limit for `Max`).
struct FontEnumContext {
    char16_t* Buffer;
    int Count;
    int Max;
    int Found;
    const char16_t* Face;
    // Count-only listing (no buffer, not a search): the distinct names seen so far.
    void* Seen;
};

// 1 when an installed family (or alias) of that name exists for the character-set number (-1: any), else 0;
// a name beginning with '@' answers 0. The name is in the library's narrow format.
int FontNameExists(const char* faceName, int charSet);
// buffer (64-byte entries, may be null) and the narrow face name; search 1: the found flag, else the count.
int Font_EnumerateNames(char* buffer, int maxCount, int filter, int flag, int charSet, const char* faceName,
                        int search);
int Font_EnumerateNamesCore(char16_t* buffer, int maxCount, int filter, int flag, int charSet,
                            const char16_t* faceName, int search);
// Distinct family names found (into `buffer` of 64-unit entries when not null); -1 on failure.
int Font_EnumerateFamiliesByName(char16_t* buffer, int maxCount, const char16_t* faceName, int charSet);
int FontWin_EnumerateFamilies(FontEnumContext* context, int flag, int charSet);
int FontWin_EnumFamilyProcEx(const Win32::LOGFONTW* font, const Win32::TEXTMETRICW* metrics, Win32::DWORD fontType,
                             Win32::LPARAM context);

}  // namespace RaZod
