// Stand-ins for the system's language name, its physical memory and the process's private fonts.
//
// GetLocaleInfoA answers from the environment (LC_ALL, LC_MESSAGES, then LANG); GlobalMemoryStatusEx and GlobalMemoryStatus
// from /proc/meminfo. AddFontResourceExW adds a font file to the process's fonts (fontconfig application fonts), so
// that later font look-ups by family name find it; RemoveFontResourceExW takes it away again. Any thread.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

using LCID = DWORD;
using LCTYPE = DWORD;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x1001;

// Writes the English name of the locale's language ("Japanese", "English" ...) with its NUL; returns the
// characters written with the NUL, or the size needed when `size` is 0; 0 on failure.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR buffer, int size);

struct MEMORYSTATUSEX {
    DWORD dwLength;  // set to sizeof(MEMORYSTATUSEX) by the caller
    DWORD dwMemoryLoad;
    ULONGLONG ullTotalPhys;
    ULONGLONG ullAvailPhys;
    ULONGLONG ullTotalPageFile;
    ULONGLONG ullAvailPageFile;
    ULONGLONG ullTotalVirtual;
    ULONGLONG ullAvailVirtual;
    ULONGLONG ullAvailExtendedVirtual;
};
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

// The older form: the same figures, each cut to SIZE_T (all zero when the memory cannot be read).
struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);

constexpr DWORD FR_PRIVATE = 0x10;
// The number of fonts added (0 when the file is no font or cannot be read).
int AddFontResourceExW(LPCWSTR name, DWORD flags, void* reserved);
BOOL RemoveFontResourceExW(LPCWSTR name, DWORD flags, void* reserved);

}  // namespace Win32
