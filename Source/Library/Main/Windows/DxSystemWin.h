// Threads, locks, clocks, waits, the date and time, the last-error record and fatal exits of the library.
//
// Every lock of the library is a CriticalSectionRecord: recursive per thread, remembering the source file,
// line and thread of its last taker. Every library thread starts suspended in System_ThreadEntry and runs its
// function once another thread resumes it with System_ResumeThread (repeat until that reports 1).
//
// The clocks need no set-up and may be called from any thread: the millisecond clock wraps from 0x7FFFFFFF to
// 0 (compare differences), the microsecond clock and the performance count are 64-bit. The performance count
// and its conversions always agree: when the counter is not in use the count is the millisecond clock and the
// conversions scale by 1000 per second, so WaitMilliseconds waits the asked time either way.
// WaitMilliseconds belongs to the main thread: longer waits run the message pump set with
// System_SetMessagePumpFunction (the window module sets it) and return early when the pump reports that the
// window is closing. The fatal exits never return: they log, run the shutdown set with
// System_SetFatalShutdownFunction and end the process with exit code -1.
#pragma once

#include <cstdint>

#include "Platform/Win32/WinTypes.h"

namespace RaZod {

struct CriticalSectionRecord {
    Win32::CRITICAL_SECTION CriticalSection;
    char LockFilePath[512];
    int LockLineNo;
    int LockThreadId;
};

struct ThreadRecord;
using ThreadFunction = void (*)(ThreadRecord* record, void* parameter);

struct ThreadRecord {
    ThreadFunction Function;
    void* Parameter;
    Win32::HANDLE ThreadHandle;
    Win32::DWORD ThreadId;
};

int System_InitializeCriticalSection(CriticalSectionRecord* record);
int System_DeleteCriticalSection(CriticalSectionRecord* record);
int System_LockCriticalSection(CriticalSectionRecord* record, const char* file, int line);
int System_UnlockCriticalSection(CriticalSectionRecord* record);

// `name` says what the thread is, in the refusal of WinAPI_FreeFunctions while it runs.
int System_CreateThread(ThreadRecord* record, ThreadFunction function, void* parameter,
                        const char* name = "library thread");
Win32::DWORD System_ThreadEntry(void* record);
int System_CloseThread(ThreadRecord* record);
int System_IsThreadValid(ThreadRecord* record);
int System_ResumeThread(ThreadRecord* record);
int System_SetThreadPriorityLevel(ThreadRecord* record, int level);
int System_GetCurrentThreadId();
int System_Sleep(int milliseconds);
int System_SuspendCurrentThread();

// ---- clocks ----

int System_GetTickMilliseconds();                 // -1 when the millisecond clock is missing
std::uint64_t System_GetTickMicroseconds();       // all bits set when the millisecond clock is missing
std::uint64_t System_GetPerformanceCount();
std::uint64_t System_ConvMillisecondsToPerformanceCount(std::uint64_t milliseconds);
std::uint64_t System_ConvPerformanceCountToMicroseconds(std::uint64_t count);
std::uint64_t System_ConvPerformanceCountToNanoseconds(std::uint64_t count);
// Start-up queries the counter's frequency and uses it when there is one; the window's timer test may turn it
// off again (flag 0: the millisecond clock serves as the count).
int System_InitializePerformanceCounter();
void System_SetPerformanceCounterUse(int flag);
int System_GetPerformanceCounterUse();
// Counts per second of System_GetPerformanceCount (1000 when the counter is not in use).
std::uint64_t System_GetPerformanceFrequency();

// Waits ms milliseconds (0 or more); returns 0. Longer waits pump in 1-ms sleeps; the rest sleeps to a deadline
// and spins only its last half millisecond.
int WaitMilliseconds(int milliseconds);
// Sleeps (no pumping, no spin) until the microsecond clock reaches `deadline`; returns at once when it has.
void System_SleepUntilMicroseconds(std::uint64_t deadline);
// The message pump that longer waits run; it returns non-zero when the window is closing. Null: no pumping.
using System_MessagePumpFunction = int (*)();
void System_SetMessagePumpFunction(System_MessagePumpFunction function);

// ---- date and time ----

struct DateTimeRecord {
    int Year;
    int Mon;
    int Day;
    int Hour;
    int Min;
    int Sec;
};

int System_GetLocalDateTime(DateTimeRecord* record);
// A file time (100 ns since 1601, UTC) as local date and time; -1 when the system cannot convert it.
int FileTimeToDateTime(const Win32::FILETIME* fileTime, DateTimeRecord* record);

// ---- last error ----

constexpr int LastErrorTextBytes = 8192;

struct LastErrorRecord {
    int Code;
    char16_t Text[LastErrorTextBytes / sizeof(char16_t)];  // in the wide char-code format
};

// Stores the code and the text (cut to the record's size; null stores an empty text). Any thread may call.
int System_SetLastError(int code, const char16_t* text);
// Copies the record out; returns its code.
int System_GetLastError(LastErrorRecord* copy);

// ---- fatal exits ----

// The text is in the wide char-code format.
[[noreturn]] void System_FatalError(const char16_t* text);
// 1 from the moment a fatal error begins the library's end (the process ends right after it), else 0.
int System_IsEndingOnFatalError();
[[noreturn]] void System_FatalErrorUtf16(const char16_t* text);
[[noreturn]] void System_FatalErrorFormatUtf16(const char16_t* format, ...);
// The library's shutdown body, run by the fatal exits before the process ends (set by the life-cycle module).
void System_SetFatalShutdownFunction(void (*function)());

}  // namespace RaZod

#define CRITICALSECTION_LOCK(record) ::RaZod::System_LockCriticalSection((record), __FILE__, __LINE__)
#define CRITICALSECTION_UNLOCK(record) ::RaZod::System_UnlockCriticalSection(record)
