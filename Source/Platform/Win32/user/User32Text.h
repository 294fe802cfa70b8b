// Text helpers of "User32.dll": case conversion of wide text in place.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

// Lower-cases `length` characters in place (Latin letters, Latin-1's accented capitals, the full-width Latin
// letters); the count.
DWORD CharLowerBuffW(LPWSTR text, DWORD length);

}  // namespace Win32
