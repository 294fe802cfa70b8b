// Stand-ins for the process and memory queries: the current process id, a handle to it and its working set.
//
// OpenProcess answers only for the calling process (its id from GetCurrentProcessId) with a pseudo handle that
// needs no closing; any other id gives null. GetProcessMemoryInfo reads /proc/self/statm (resident pages times
// the page size) into WorkingSetSize. Any thread.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;

struct PROCESS_MEMORY_COUNTERS {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
};

DWORD GetCurrentProcessId();
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size);

}  // namespace Win32
