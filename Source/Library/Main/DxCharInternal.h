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

// UTF-8 is read strictly, so that no other spelling of a character (of "." or "/" in a file name above all) gets
// past a check of the bytes. The length of the sequence that lead byte b starts: 1 to 4, or 0 for a byte that
// starts none (a continuation byte, C0 and C1, which only start overlong forms, and F5 to FF, beyond U+10FFFF).
inline int Char_Utf8LeadLength(unsigned b) {
    return b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
}

// Decodes the n-byte sequence at p (n from Char_Utf8LeadLength, not 0); false when it is not well formed: a
// following byte that is not 10xxxxxx (the terminator among them, so nothing past it is read), an overlong form,
// a surrogate (U+D800 to U+DFFF) or a code above U+10FFFF.
inline bool Char_Utf8Decode(const unsigned char* p, int n, std::uint32_t& code) {
    if (n == 1) {
        code = p[0];
        return true;
    }
    unsigned low = 0x80, high = 0xBF;  // the second byte's range, narrower after four lead bytes
    if (p[0] == 0xE0) low = 0xA0;
    else if (p[0] == 0xED) high = 0x9F;
    else if (p[0] == 0xF0) low = 0x90;
    else if (p[0] == 0xF4) high = 0x8F;
    if (p[1] < low || p[1] > high) return false;
    std::uint32_t c = p[0] & (0x7Fu >> n);
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0u) != 0x80u) return false;
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    code = c;
    return true;
}

}  // namespace RaZod
