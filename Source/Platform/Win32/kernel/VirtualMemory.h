// Stand-ins of kernel32.dll's virtual-memory functions: VirtualAlloc, VirtualFree and VirtualQuery over mmap.
//
// An allocation is a run of whole pages from the system, reserved or committed in one piece at an address the
// system chooses; only that form is offered (a caller-chosen address is refused with ERROR_INVALID_PARAMETER).
// Committed pages read as zeros. VirtualQuery answers for any address: inside an allocation it reports the
// allocation's base, state and the bytes from the queried page to the allocation's end; elsewhere MEM_FREE.
// VirtualFree releases a whole allocation (MEM_RELEASE, size 0, the base address). Released read-write pages
// stay mapped on a short list (at most Stub_VirtualCacheRuns runs, 64 MB; neighbouring runs join) and serve the
// next commit that fits, cleared to zeros first, so that memory given back and asked for again does not have to
// be faulted in afresh; released addresses are free to VirtualQuery all the same. All functions are thread-safe. Executable protections are
// not offered.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD MEM_FREE = 0x10000;
constexpr DWORD MEM_PRIVATE = 0x20000;

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_BAD_LENGTH = 24;

// What VirtualQuery reports about the pages around one address.
struct MEMORY_BASIC_INFORMATION {
    void* BaseAddress;      // the queried address rounded down to its page
    void* AllocationBase;   // start of the allocation (null for free pages)
    DWORD AllocationProtect;
    SIZE_T RegionSize;      // bytes from BaseAddress to the end of the run of pages in the same state
    DWORD State;            // MEM_COMMIT, MEM_RESERVE or MEM_FREE
    DWORD Protect;
    DWORD Type;             // MEM_PRIVATE, or 0 for free pages
};

void* VirtualAlloc(void* address, SIZE_T size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(void* address, SIZE_T size, DWORD freeType);
SIZE_T VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length);

// Test control: when set, every VirtualAlloc larger than `bytes` fails as if the system were out of memory
// (0 lifts the limit). Counts the failures it caused.
void Stub_SetVirtualAllocLimit(SIZE_T bytes);
int Stub_GetVirtualAllocRefusals();
// Number of live allocations, for tests that check that memory was given back.
int Stub_GetVirtualAllocCount();
// Bytes of released pages kept for reuse (in at most Stub_VirtualCacheRuns runs), and a way to give them all back
// to the system.
constexpr SIZE_T Stub_VirtualCacheRuns = 16;
SIZE_T Stub_GetVirtualCachedBytes();
SIZE_T Stub_GetVirtualCachedRuns();
void Stub_DropVirtualCache();

}  // namespace Win32
