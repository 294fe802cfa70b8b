// Stand-ins of kernel32.dll (and the winmm clock): threads, locks, events, semaphores, waits, time, current
// directory, debugger output, code page and last error.
//
// Handles returned here are kernel objects (see KernelObject.h); CloseHandle releases any of them. Waits use
// one monotonic clock. Other stand-in files add more kernel32 functions (memory, files, text) with headers of
// their own; all register into the same "kernel32.dll" module.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

// Last error, per thread.
DWORD GetLastError();
void SetLastError(DWORD code);

// Locks: recursive per thread.
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// Threads. A thread created with CREATE_SUSPENDED, or one that suspends itself, waits until ResumeThread
// brings its suspend count to 0. Suspending another thread raises its count, which takes effect only while
// that thread has not started running yet (Linux cannot stop a running thread safely).
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD flags, DWORD* threadId);
[[noreturn]] void ExitThread(DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
HANDLE GetCurrentThread();  // a pseudo handle for the calling thread
DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE thread);
DWORD SuspendThread(HANDLE thread);
DWORD ResumeThread(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);  // recorded; applied as far as the system allows
int GetThreadPriority(HANDLE thread);

// Events and semaphores (names are ignored: objects are never shared between processes).
HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);
BOOL CloseHandle(HANDLE object);

void Sleep(DWORD milliseconds);
DWORD GetTickCount();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
DWORD timeGetTime();
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);
// Sleeps until QueryPerformanceCounter reaches `deadline` (an absolute point on the same monotonic clock, so a
// late start does not lengthen the sleep); returns at once when it has passed. Not a kernel32 export.
void Stub_SleepUntilPerformanceCount(LONGLONG deadline);

void GetSystemInfo(SYSTEM_INFO* info);
void GetLocalTime(SYSTEMTIME* time);

// Current directory as UTF-16; "\\" and "/" are both accepted when setting it.
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);  // UTF-8
BOOL SetCurrentDirectoryA(LPCSTR path);

// Debugger output: to standard error when RAZOD_DEBUG_OUTPUT is set, and to a hook when one is installed.
void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);
using DebugOutputHook = void (*)(const char16_t* text);
void Stub_SetDebugOutputHook(DebugOutputHook hook);

// The OEM code page from the user's locale (ja 932, zh_CN 936, ko 949, zh_TW/zh_HK 950, else 1252).
UINT GetOEMCP();
// The same rule applied to a locale name such as "ja_JP.UTF-8"; for tests and the locale query.
UINT Stub_CodePageForLocale(const char* locale);

[[noreturn]] void ExitProcess(UINT exitCode);

int MulDiv(int number, int numerator, int denominator);

int lstrlenA(LPCSTR text);
int lstrlenW(LPCWSTR text);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
LPSTR lstrcpyA(LPSTR destination, LPCSTR source);
LPWSTR lstrcpyW(LPWSTR destination, LPCWSTR source);
LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int count);
LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int count);

}  // namespace Win32
