// The library log, "Log.txt": entries from any thread, in the narrow, cp932, UTF-16 or wide formats.
//
// Every entry may be called before the library starts and after it ends; an entry never fails its caller.
// The error-code forms record the last error and return -1.
#pragma once

namespace RaZod {

int Log_AddText(const char* text);
int Log_AddTextCp932(const char* text);
int Log_AddTextUtf16(const char16_t* text);
int Log_AddWide(const char16_t* text);
int Log_AddTextUtf16WithErrorCode(int code, const char16_t* text);
int Log_AddFormatCp932(const char* format, ...);
int Log_AddFormatUtf16(const char16_t* format, ...);
int Log_AddFormatWide(const char16_t* format, ...);
int Log_AddFormatUtf16WithErrorCode(int code, const char16_t* format, ...);
int Log_AddTextAndFail(const char* text);
int Log_IncIndent();
int Log_DecIndent();
int Log_OpenFile();
int Log_CloseFile();
int Log_SetApplicationLogEnable(int flag);

}  // namespace RaZod
