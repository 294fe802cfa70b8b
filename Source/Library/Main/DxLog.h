// The library log, "Log.txt": entries from any thread, in the narrow, cp932, UTF-16 or wide formats.
//
// Every entry may be called before the library starts and after it ends; an entry never fails its caller.
// The error-code forms record the last error and return -1.
//
// The file is "Log.txt" in the current directory of the first entry, recreated by the first entry of each
// run (or by Log_OpenFile), UTF-8 with a byte-order mark. Each line begins with the milliseconds since the log
// opened and a colon, then one TAB per indent level, and ends with CR LF; an entry without a final line feed
// leaves the line open for the next entry. Every entry is also sent to the debugger output. The whole entry
// is prepared before the log lock is taken and nothing under that lock allocates, so the allocator may log
// from any thread without a lock-order problem.
#pragma once

#include <cstdint>

#include "Platform/Win32/WinTypes.h"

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

// The one entry that every form above ends in: text in the wide format (null is an empty text); a non-zero
// code is recorded as the last error first.
int Log_AddWideCore(int code, const char16_t* text);

// The on-screen log. No area is kept and nothing is drawn: the state stays 0.
int Log_InitializeScreenLog();
int Log_TerminateScreenLog();
int Log_GetScreenLogState();

// Write-only files of the file layer (DxFileWin.h), for the image savers and the sound capture: open (null on
// failure), seek (origin 0 start, 1 current, 2 end), write (0 when all was written). Close with
// File_CloseWriteOnly.
Win32::HANDLE File_OpenWriteOnly(const char16_t* path);
int File_SeekWriteOnly(Win32::HANDLE handle, std::int64_t offset, int origin);
int File_WriteToWriteOnly(Win32::HANDLE handle, const void* data, Win32::DWORD size, Win32::DWORD* written);

// ---- the log file on the system (DxLogWin.cpp); called with the log lock held, they never allocate ----

// 0 when the system can write the log (the system function table has its multimedia library), else -1.
int Log_PlatformReady();
// Deletes the file and creates it anew with the UTF-8 byte-order mark; 0 or -1.
int Log_PlatformCreateFile(const char16_t* path);
// Opens the file for appending (creating it when missing); null when it cannot be opened.
void* Log_PlatformOpenAppend(const char16_t* path);
// Writes `count` UTF-16 units as UTF-8 (a surrogate pair must not be split between calls); 0 or -1.
int Log_PlatformWrite(void* file, const char16_t* units, int count);
void Log_PlatformClose(void* file);

}  // namespace RaZod
