// Internal pieces of the char-code module shared by its source files: code tables and the dedicated converters.
#pragma once

#include <cstdint>

#include "Library/Main/DxChar.h"

namespace RaZod {

// The table of a code-page format (932, 936, 949, 950, 1252, 32764), or null for any other format. The
// table's contents are valid once its BuiltFlag reads 1 (Char_BuildCodeTable).
CharCodeTable* Char_GetCodeTable(int format);

// True when (srcFormat, dstFormat) is one of the pairs served by a dedicated routine: source 932, 1200, 1201,
// 32766, 32767 or 65001, destination another of these or 32765.
bool Char_HasDedicatedConverter(int srcFormat, int dstFormat);
// The dedicated conversion of such a pair; the code tables of 932 must be built when either side is 932.
int Char_ConvertStringDedicated(const void* src, int srcLength, int srcFormat, void* dst, std::uint32_t dstSize,
                                int dstFormat);

inline bool Char_IsShiftJisLeadByte(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace RaZod
