// Char-code formats, per-character reading and writing, code tables, text conversion and the string family.
//
// Every text of the library is a zero-terminated run of code units in one of twelve char-code formats, named
// by a code-page number: 932 Shift_JIS, 936 GB2312, 949 UHC, 950 Big5, 1252 Windows-1252, 32764 Windows-1252
// with the ISO-8859-15 differences, 32765 ASCII (a byte is a code 0-255), 1200/1201 UTF-16 LE/BE, 32766/32767
// UTF-32 LE/BE and 65001 UTF-8. Lengths and counts are in code units of the format, sizes in bytes.
//
// The narrow (char) and wide (char16_t, UTF-16) formats are process-wide. Nothing needs to be called first:
// the first string operation picks them (wide 1200, narrow from the system's OEM code page) unless the program
// calls SetNarrowCharCodeFormat before; the game sets 65001. Code tables of the legacy code pages are built on
// first use and never released. All functions may be called from any thread; nothing allocates except
// Char_GetCurrentDirectory for a path longer than 1023 units.
//
// Outside text (file names, game texts, device names) goes through the sized forms (the ...Safe routines and
// Char_ConvertString); the unbounded copy and concatenation routines are for texts whose length is known.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace RaZod {

constexpr int DX_CHARCODEFORMAT_SHIFTJIS = 932;
constexpr int DX_CHARCODEFORMAT_GB2312 = 936;
constexpr int DX_CHARCODEFORMAT_UHC = 949;
constexpr int DX_CHARCODEFORMAT_BIG5 = 950;
constexpr int DX_CHARCODEFORMAT_WINDOWS_1252 = 1252;
constexpr int DX_CHARCODEFORMAT_ISO_IEC_8859_15 = 32764;
constexpr int DX_CHARCODEFORMAT_ASCII = 32765;
constexpr int DX_CHARCODEFORMAT_UTF16LE = 1200;
constexpr int DX_CHARCODEFORMAT_UTF16BE = 1201;
constexpr int DX_CHARCODEFORMAT_UTF32LE = 32766;
constexpr int DX_CHARCODEFORMAT_UTF32BE = 32767;
constexpr int DX_CHARCODEFORMAT_UTF8 = 65001;

// Size that callers pass when they only measure through Char_ConvertString.
constexpr std::uint32_t CHAR_MEASURE_SIZE = 0x7FFFFFFF;

// One code page's tables: forward (code-page code -> UTF-16 unit) and reverse (UTF-16 unit -> code-page code);
// 0 means no mapping. BuiltFlag turns 1 only after both tables are complete.
struct CharCodeTable {
    std::atomic<int> BuiltFlag;
    std::uint16_t Forward[65536];
    std::uint16_t Reverse[65536];
};

// ---- format state ----

// Picks the default formats when the char-set number is still 0; otherwise does nothing. Returns 0.
int Char_InitDefaultCharCodeFormat();
void Char_SetNarrowCodeFormat(int format);
int SetNarrowCharCodeFormat(int format);  // public setter; returns 0
void Char_SetWideCodeFormat(int format);
void Char_SetCharSetNumber(int number);
int Char_GetCharSetNumber();  // 0 before the formats are initialised
// The char-set number of a format (1 Shift_JIS … 7 UTF-8), 0 for a format that has none.
int Char_CharSetNumberOfFormat(int format);
// The current formats, initialising the defaults first when the one asked for is still 0.
int Char_GetNarrowCodeFormat();
int Char_GetWideCodeFormat();

// ---- one character ----

int Char_GetUnitSize(int format);  // 1, 2 or 4; -1 for an unsupported format
// Bytes of the character at text; -1 for an unsupported format or UTF-8 that is not well formed (a byte that
// starts no sequence, a bad or missing following byte, an overlong form, a surrogate, a code above U+10FFFF).
// A lead byte or high surrogate just before the terminator is one unit: no character reaches past the terminator.
int Char_GetCharBytes(const void* text, int format);
int GetCharBytesByFormat(int format, const void* text);
// Code of the character at text; *bytes (may be null) gets its length: the unit size at the terminator,
// 0 for an invalid character (the result is then 0 too).
std::uint32_t Char_GetCharCode(const void* text, int format, int* bytes);
// As Char_GetCharCode, and adds the character's length in code units to *units.
std::uint32_t Char_GetCharCodeCounted(const void* text, int format, int* bytes, std::uint32_t* units);
// Encodes code at dest (may be null: only the size test runs). Returns the bytes written, or 0 when they would
// exceed size or the code has no encoding in the format. Code 0 writes a terminator.
int Char_PutCharCode(std::uint32_t code, int format, void* dest, std::uint32_t size);
int Char_PutCharCodeUnbounded(std::uint32_t code, int format, void* dest);
int Char_GetCharCount(const void* text, int format);
// Address of the character with the 0-based index (index == count gives the terminator); null when the string
// ends earlier or an invalid character comes before it.
const void* Char_GetCharAddress(const void* text, int format, int index);
// Decodes the whole string into 32-bit codes followed by a 0 and returns 4 x (characters + 1); with out null
// it only measures. Stops at the terminator or the first invalid character.
int Char_DecodeToCodePoints(const void* text, int format, std::uint32_t* out);

// ---- conversion ----

// Builds the code table of a code-page format (932, 936, 949, 950, 1252, 32764) once; other formats need none.
// Returns 0, or -1 for a format that has no table.
int Char_BuildCodeTable(int format);
// Converts one character code; 0 means there is no equivalent. The Core form assumes the tables are built.
std::uint32_t Char_ConvertCharCode(std::uint32_t code, int srcFormat, int dstFormat);
std::uint32_t Char_ConvertCharCodeCore(std::uint32_t code, int srcFormat, int dstFormat);
// Converts src (at most srcLength code units; negative: up to the terminator) into dst (dstSize bytes) and
// always terminates. Returns the bytes written including the terminator; 0 when dst has no room for a
// terminator; -1 when both formats are equal and unsupported. With dst null it returns the size needed
// (pass CHAR_MEASURE_SIZE as dstSize: the path of the other code pages tests the size even then).
int Char_ConvertString(const void* src, int srcLength, int srcFormat, void* dst, std::uint32_t dstSize, int dstFormat);
// The narrow text converted whole into the wide format (a cut name would name another file); empty for null.
std::u16string Char_NarrowToWide(const char* text);

// ---- string family: the format first; sizes in bytes, counts and results in code units ----

int Char_StringLength(int format, const void* text);
void Char_StringCopy(int format, void* dest, const void* src);  // unbounded
void Char_StringCopySafe(int format, void* dest, std::uint32_t size, const void* src);
void Char_StringConcat(int format, void* dest, const void* src);  // unbounded
void Char_StringConcatSafe(int format, void* dest, std::uint32_t size, const void* src);
void Char_StringCopyCount(int format, void* dest, const void* src, int count);
void Char_StringCopyCountSafe(int format, void* dest, std::uint32_t size, const void* src, int count);
int Char_StringCompare(int format, const void* a, const void* b);
int Char_StringCompareCount(int format, const void* a, const void* b, int count);
int Char_StringCompareNoCase(int format, const void* a, const void* b);
int Char_StringCompareAscii(int format, const void* a, const char* b);
const void* Char_StringFindChar(int format, const void* text, std::uint32_t code);
const void* Char_StringFind(int format, const void* text, const void* pattern);
void* Char_StringUpper(int format, void* text);
void* Char_StringLower(int format, void* text);
int Char_StringToInt(int format, const void* text);
std::int64_t Char_StringToInt64(int format, const void* text);
// Writes value in radix (2 to 36) with a terminator into dest (room for 35 units suffices); returns dest.
void* Char_IntToString(int format, int value, void* dest, int radix);

// Narrow forms (the narrow format).
int StringLengthA(const char* text);
void StringCopyA(char* dest, const char* src);  // unbounded
void StringCopySafeA(char* dest, std::uint32_t size, const char* src);
void StringConcatSafeA(char* dest, std::uint32_t size, const char* src);
int StringCompareA(const char* a, const char* b);

// Wide forms (the wide format, UTF-16).
void StringCopyW(char16_t* dest, const char16_t* src);  // unbounded
void StringCopySafeW(char16_t* dest, std::uint32_t size, const char16_t* src);
void StringCopyCountSafeW(char16_t* dest, std::uint32_t size, const char16_t* src, int count);
void StringConcatW(char16_t* dest, const char16_t* src);  // unbounded
void StringConcatSafeW(char16_t* dest, std::uint32_t size, const char16_t* src);
int StringCompareW(const char16_t* a, const char16_t* b);
int StringCompareNoCaseW(const char16_t* a, const char16_t* b);
const char16_t* StringFindCharW(const char16_t* text, char16_t code);
const char16_t* StringFindW(const char16_t* text, const char16_t* pattern);
char16_t* StringUpperW(char16_t* text);
char16_t* IntToStringW(int value, char16_t* dest, int radix);

// ---- current directory, in the wide format ----

// Sets the process's current directory (paths over 1023 units are cut). Returns 0, or -1 on failure.
int Char_SetCurrentDirectory(const char16_t* path);
// Writes the current directory into dest (size bytes, always terminated); returns dest.
char16_t* Char_GetCurrentDirectory(char16_t* dest, std::uint32_t size);

}  // namespace RaZod
