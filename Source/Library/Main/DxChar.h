// Char-code formats and text conversion: every text of the library passes through these.
//
// A char-code format is a code-page number: 932, 936, 949, 950, 1252, 32764, 32765 (ASCII), 1200/1201
// (UTF-16 LE/BE), 32766/32767 (UTF-32 LE/BE), 65001 (UTF-8). The narrow and wide formats are process-wide and
// chosen on first use unless the program sets them first. Wide text is UTF-16 in char16_t.
#pragma once

#include <cstdint>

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

int Char_InitDefaultCharCodeFormat();
void Char_SetNarrowCodeFormat(int format);
int SetNarrowCharCodeFormat(int format);
int Char_GetNarrowCodeFormat();
int Char_GetWideCodeFormat();

int Char_GetUnitSize(int format);
int Char_GetCharBytes(const void* text, int format);
std::uint32_t Char_GetCharCode(const void* text, int format, int* bytes);
int Char_PutCharCode(std::uint32_t code, int format, void* dest, std::uint32_t size);
int Char_GetCharCount(const void* text, int format);

std::uint32_t Char_ConvertCharCode(std::uint32_t code, int srcFormat, int dstFormat);
int Char_ConvertString(const void* src, int srcLength, int srcFormat, void* dst, std::uint32_t dstSize, int dstFormat);

}  // namespace RaZod
