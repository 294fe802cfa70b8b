// Threads and locks of the library over the system function table.
#include "Library/Main/Windows/DxSystemWin.h"

#include <cstring>

#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/Kernel32.h"

namespace RaZod {

int System_InitializeCriticalSection(CriticalSectionRecord* record) {
    WinAPI_EnsureLoaded();
    WINAPI_FN(InitializeCriticalSection)(&record->CriticalSection);
    record->LockFilePath[0] = 0;
    record->LockLineNo = 0;
    record->LockThreadId = 0;
    return 0;
}

int System_DeleteCriticalSection(CriticalSectionRecord* record) {
    WinAPI_EnsureLoaded();
    WINAPI_FN(DeleteCriticalSection)(&record->CriticalSection);
    return 0;
}

int System_LockCriticalSection(CriticalSectionRecord* record, const char* file, int line) {
    WinAPI_EnsureLoaded();
    int threadId = static_cast<int>(WINAPI_FN(GetCurrentThreadId)());
    WINAPI_FN(EnterCriticalSection)(&record->CriticalSection);
    std::size_t length = file ? std::strlen(file) : 0;
    if (length > 511) length = 511;
    if (length) std::memcpy(record->LockFilePath, file, length);
    record->LockFilePath[length] = 0;
    record->LockLineNo = line;
    record->LockThreadId = threadId;
    return 0;
}

int System_UnlockCriticalSection(CriticalSectionRecord* record) {
    WinAPI_EnsureLoaded();
    WINAPI_FN(LeaveCriticalSection)(&record->CriticalSection);
    return 0;
}

Win32::DWORD System_ThreadEntry(void* parameter) {
    auto* record = static_cast<ThreadRecord*>(parameter);
    WinAPI_EnsureLoaded();
    // Wait until the creator has work for this thread.
    WINAPI_FN(SuspendThread)(WINAPI_FN(GetCurrentThread)());
    record->Function(record, record->Parameter);
    return 0;
}

int System_CreateThread(ThreadRecord* record, ThreadFunction function, void* parameter) {
    WinAPI_EnsureLoaded();
    record->Function = function;
    record->Parameter = parameter;
    Win32::DWORD id = 0;
    record->ThreadHandle = WINAPI_FN(CreateThread)(nullptr, 0, System_ThreadEntry, record, 0, &id);
    if (record->ThreadHandle == nullptr) return -1;
    record->ThreadId = id;
    return 0;
}

int System_CloseThread(ThreadRecord* record) {
    WinAPI_EnsureLoaded();
    int result = WINAPI_FN(CloseHandle)(record->ThreadHandle);
    record->ThreadHandle = nullptr;
    return result;
}

int System_IsThreadValid(ThreadRecord* record) { return record->ThreadHandle != nullptr ? 1 : 0; }

int System_ResumeThread(ThreadRecord* record) {
    WinAPI_EnsureLoaded();
    Win32::DWORD previous = WINAPI_FN(ResumeThread)(record->ThreadHandle);
    return previous != 0 ? 1 : 0;  // an error (all bits set) also counts as "was suspended"
}

int System_SetThreadPriorityLevel(ThreadRecord* record, int level) {
    WinAPI_EnsureLoaded();
    int priority;
    switch (level) {
        case 0: priority = Win32::THREAD_PRIORITY_LOWEST; break;
        case 1: priority = Win32::THREAD_PRIORITY_BELOW_NORMAL; break;
        case 2: priority = Win32::THREAD_PRIORITY_NORMAL; break;
        case 3: priority = Win32::THREAD_PRIORITY_HIGHEST; break;
        default: return 0;
    }
    WINAPI_FN(SetThreadPriority)(record->ThreadHandle, priority);
    return 0;
}

int System_GetCurrentThreadId() {
    WinAPI_EnsureLoaded();
    return static_cast<int>(WINAPI_FN(GetCurrentThreadId)());
}

int System_Sleep(int milliseconds) {
    WinAPI_EnsureLoaded();
    WINAPI_FN(Sleep)(static_cast<Win32::DWORD>(milliseconds));
    return 0;
}

int System_SuspendCurrentThread() {
    WinAPI_EnsureLoaded();
    WINAPI_FN(SuspendThread)(WINAPI_FN(GetCurrentThread)());
    return 0;
}

}  // namespace RaZod
