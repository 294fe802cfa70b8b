// The process id, process handle and working-set stand-ins over the process's own /proc entries.
#include "Platform/Win32/kernel/ProcessMemory.h"

#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstring>

namespace Win32 {

namespace {
// The pseudo handle of the calling process.
HANDLE const CurrentProcessHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}  // namespace

// The Linux process id, cast to DWORD.
DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

// Access and inheritance are ignored; the pseudo handle is the only process handle ever returned.
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId) {
    (void)access;
    (void)inherit;
    return processId == GetCurrentProcessId() ? CurrentProcessHandle : nullptr;
}

// The caller's buffer must hold at least the whole structure.
BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size) {
    if (process != CurrentProcessHandle || !counters || size < sizeof(PROCESS_MEMORY_COUNTERS)) return FALSE;
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return FALSE;
    unsigned long long total = 0, resident = 0;
    // The first two fields of statm are the total program size and the resident set, both counted
    // in pages.
    const bool ok = std::fscanf(file, "%llu %llu", &total, &resident) == 2;
    std::fclose(file);
    if (!ok) return FALSE;
    // A failed sysconf falls back to 4096-byte pages. For example, 2500 resident pages give a
    // WorkingSetSize of 10,240,000 bytes.
    const long page = ::sysconf(_SC_PAGESIZE);
    std::memset(counters, 0, sizeof *counters);
    counters->cb = sizeof *counters;
    counters->WorkingSetSize = static_cast<SIZE_T>(resident * static_cast<unsigned long long>(page > 0 ? page : 4096));
    // No history is kept, so the peak is reported as the current size.
    counters->PeakWorkingSetSize = counters->WorkingSetSize;
    counters->PagefileUsage = static_cast<SIZE_T>(total * static_cast<unsigned long long>(page > 0 ? page : 4096));
    return TRUE;
}

}  // namespace Win32
