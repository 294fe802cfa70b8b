// Threads and locks of the library, over the system function table.
//
// Every lock of the library is a CriticalSectionRecord: recursive per thread, remembering the source file,
// line and thread of its last taker. Every library thread starts suspended in System_ThreadEntry and runs its
// function once another thread resumes it with System_ResumeThread (repeat until that reports 1).
#pragma once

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

int System_CreateThread(ThreadRecord* record, ThreadFunction function, void* parameter);
Win32::DWORD System_ThreadEntry(void* record);
int System_CloseThread(ThreadRecord* record);
int System_IsThreadValid(ThreadRecord* record);
int System_ResumeThread(ThreadRecord* record);
int System_SetThreadPriorityLevel(ThreadRecord* record, int level);
int System_GetCurrentThreadId();
int System_Sleep(int milliseconds);
int System_SuspendCurrentThread();

}  // namespace RaZod

#define CRITICALSECTION_LOCK(record) ::RaZod::System_LockCriticalSection((record), __FILE__, __LINE__)
#define CRITICALSECTION_UNLOCK(record) ::RaZod::System_UnlockCriticalSection(record)
