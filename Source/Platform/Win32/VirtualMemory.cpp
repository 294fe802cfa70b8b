// kernel32 virtual-memory stand-ins over mmap / munmap, with a registry of the live allocations.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "Platform/Win32/Kernel32.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/VirtualMemory.h"

namespace Win32 {

namespace {

struct Allocation {
    std::size_t Size;  // whole pages
    DWORD State;       // MEM_COMMIT or MEM_RESERVE
    DWORD Protect;     // as asked at allocation
};

struct Registry {
    std::mutex Lock;
    std::map<std::uintptr_t, Allocation> Live;  // keyed by base address
};

Registry& GetRegistry() {
    static Registry* registry = new Registry;  // never destroyed: memory may be released during exit
    return *registry;
}

std::atomic<std::size_t> s_allocLimit{0};
std::atomic<int> s_refusals{0};

std::size_t PageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// The mmap protection for a page protection; -1 for one we do not offer.
int ProtectionFor(DWORD protect) {
    switch (protect) {
        case PAGE_NOACCESS: return PROT_NONE;
        case PAGE_READONLY: return PROT_READ;
        case PAGE_READWRITE: return PROT_READ | PROT_WRITE;
        default: return -1;
    }
}

// The allocation that holds `address`, or Live.end(); call under the lock.
std::map<std::uintptr_t, Allocation>::iterator FindLocked(Registry& r, std::uintptr_t address) {
    auto it = r.Live.upper_bound(address);
    if (it == r.Live.begin()) return r.Live.end();
    --it;
    if (address - it->first >= it->second.Size) return r.Live.end();
    return it;
}

}  // namespace

void* VirtualAlloc(void* address, SIZE_T size, DWORD allocationType, DWORD protect) {
    const DWORD kinds = allocationType & (MEM_COMMIT | MEM_RESERVE);
    if (address != nullptr || size == 0 || kinds == 0 || (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int protection = ProtectionFor(protect);
    if (protection < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::size_t page = PageSize();
    if (size > SIZE_MAX - page) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const std::size_t rounded = (size + page - 1) / page * page;
    const std::size_t limit = s_allocLimit.load();
    if (limit != 0 && rounded > limit) {
        ++s_refusals;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Reserved pages are inaccessible and take no memory; committed ones are ready with the asked protection.
    const bool commit = (kinds & MEM_COMMIT) != 0;
    void* p = mmap(nullptr, rounded, commit ? protection : PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | (commit ? 0 : MAP_NORESERVE), -1, 0);
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Live[reinterpret_cast<std::uintptr_t>(p)] = Allocation{rounded, commit ? MEM_COMMIT : MEM_RESERVE, protect};
    return p;
}

BOOL VirtualFree(void* address, SIZE_T size, DWORD freeType) {
    if (freeType != MEM_RELEASE || size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Registry& r = GetRegistry();
    std::size_t length = 0;
    {
        std::lock_guard<std::mutex> guard(r.Lock);
        auto it = r.Live.find(reinterpret_cast<std::uintptr_t>(address));
        if (it == r.Live.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        length = it->second.Size;
        r.Live.erase(it);
        // Unmapped under the lock, so no new allocation can be registered at this address before it is gone.
        munmap(address, length);
    }
    return TRUE;
}

SIZE_T VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length) {
    if (buffer == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_BAD_LENGTH);
        return 0;
    }
    const std::size_t page = PageSize();
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t pageStart = at / page * page;
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = FindLocked(r, at);
    if (it == r.Live.end()) {
        // Free pages: up to the next allocation, or one page when none follows.
        auto next = r.Live.upper_bound(at);
        buffer->BaseAddress = reinterpret_cast<void*>(pageStart);
        buffer->AllocationBase = nullptr;
        buffer->AllocationProtect = 0;
        buffer->RegionSize = next != r.Live.end() ? next->first - pageStart : page;
        buffer->State = MEM_FREE;
        buffer->Protect = PAGE_NOACCESS;
        buffer->Type = 0;
        return sizeof(MEMORY_BASIC_INFORMATION);
    }
    buffer->BaseAddress = reinterpret_cast<void*>(pageStart);
    buffer->AllocationBase = reinterpret_cast<void*>(it->first);
    buffer->AllocationProtect = it->second.Protect;
    buffer->RegionSize = it->first + it->second.Size - pageStart;
    buffer->State = it->second.State;
    buffer->Protect = it->second.State == MEM_COMMIT ? it->second.Protect : 0;
    buffer->Type = MEM_PRIVATE;
    return sizeof(MEMORY_BASIC_INFORMATION);
}

void Stub_SetVirtualAllocLimit(SIZE_T bytes) {
    s_allocLimit = bytes;
    s_refusals = 0;
}

int Stub_GetVirtualAllocRefusals() { return s_refusals.load(); }

int Stub_GetVirtualAllocCount() {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    return static_cast<int>(r.Live.size());
}

static ModuleExports s_kernel32Memory{
    "kernel32.dll", {WIN32_EXPORT(VirtualAlloc), WIN32_EXPORT(VirtualFree), WIN32_EXPORT(VirtualQuery)}};

}  // namespace Win32
