// The library log (provisional form: entries to the debugger output until the log file takes over).
#include "Library/Main/DxLog.h"

#include <cstdarg>
#include <string>

#include "Platform/Win32/Kernel32.h"

namespace RaZod {

namespace {
int s_logOff = 0;

std::u16string Widen(const char* text) {
    std::u16string s;
    for (const char* p = text; p && *p; ++p) s += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return s;
}

int Emit(const char16_t* text) {
    if (s_logOff || text == nullptr) return 0;
    Win32::OutputDebugStringW(text);
    return 0;
}
}  // namespace

int Log_AddText(const char* text) { return Emit(Widen(text).c_str()); }
int Log_AddTextCp932(const char* text) { return Emit(Widen(text).c_str()); }
int Log_AddTextUtf16(const char16_t* text) { return Emit(text); }
int Log_AddWide(const char16_t* text) { return Emit(text); }
int Log_AddTextUtf16WithErrorCode(int, const char16_t* text) {
    Emit(text);
    return -1;
}
int Log_AddFormatCp932(const char* format, ...) { return Emit(Widen(format).c_str()); }
int Log_AddFormatUtf16(const char16_t* format, ...) { return Emit(format); }
int Log_AddFormatWide(const char16_t* format, ...) { return Emit(format); }
int Log_AddFormatUtf16WithErrorCode(int, const char16_t* format, ...) {
    Emit(format);
    return -1;
}
int Log_AddTextAndFail(const char* text) {
    Log_AddText(text);
    return -1;
}
int Log_IncIndent() { return 0; }
int Log_DecIndent() { return 0; }
int Log_OpenFile() { return 0; }
int Log_CloseFile() { return 0; }
int Log_SetApplicationLogEnable(int flag) {
    s_logOff = flag ? 0 : 1;
    return 0;
}

}  // namespace RaZod
