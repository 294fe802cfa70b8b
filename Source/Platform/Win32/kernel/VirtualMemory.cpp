// kernel32 virtual-memory stand-ins over mmap / munmap, with a registry of the live allocations.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#if RAZOD_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/kernel/VirtualMemory.h"

namespace Win32 {

namespace {

struct Allocation {
    std::size_t Size;  // whole pages
    DWORD State;       // MEM_COMMIT or MEM_RESERVE
    DWORD Protect;     // as asked at allocation
    std::size_t Span;  // pages mapped for it: Size, and for a committed read-write one the slack after it
};

// Released read-write pages kept mapped for the next commit, as the system keeps freed pages on a list
// instead of handing them back and faulting fresh ones in: a heap that gives a region back and grows again
// moments later gets pages that are already present. They are no allocation any more (VirtualQuery reports
// them free) and are zeroed again before they are handed out. A commit much smaller than the run it takes leaves
// the rest of the run kept; a small rest goes with it as slack, so that the list does not fill with slivers.
// Runs that meet again are joined. Large commits are mapped with room to spare (a quarter of their power of
// two), so that a run given back serves the next commit of about the same size: mapping and unmapping pages
// (their page tables and first touches) is what a reused run saves.
struct CachedPages {
    std::uintptr_t Base;
    std::size_t Size;
};
constexpr std::size_t kCacheEntries = Stub_VirtualCacheRuns;
constexpr std::size_t kCacheBytes = std::size_t{64} << 20;

struct Registry {
    std::mutex Lock;
    std::map<std::uintptr_t, Allocation> Live;  // keyed by base address
    CachedPages Cache[kCacheEntries];           // oldest first; Size 0 past the last entry
    std::size_t CacheCount = 0;
    std::size_t CacheTotal = 0;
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

#if RAZOD_ASAN
// Kept pages are no one's memory: a stale pointer into them is reported as a use of freed memory.
void PoisonCached(std::uintptr_t base, std::size_t size) { __asan_poison_memory_region(reinterpret_cast<void*>(base), size); }
void UnpoisonCached(std::uintptr_t base, std::size_t size) { __asan_unpoison_memory_region(reinterpret_cast<void*>(base), size); }
#else
void PoisonCached(std::uintptr_t, std::size_t) {}
void UnpoisonCached(std::uintptr_t, std::size_t) {}
#endif

void RemoveCachedLocked(Registry& r, std::size_t index) {
    r.CacheTotal -= r.Cache[index].Size;
    for (std::size_t i = index + 1; i < r.CacheCount; ++i) r.Cache[i - 1] = r.Cache[i];
    --r.CacheCount;
}

// The pages mapped for a fresh commit of `size` bytes (whole pages): from 1 MB on, rounded up to a quarter of
// the size's power of two.
std::size_t SpanFor(std::size_t size) {
    if (size < (std::size_t{1} << 20)) return size;
    std::size_t step = std::size_t{1} << 20;
    while (step * 8 <= size) step *= 2;
    return (size + step - 1) / step * step;
}

// Takes the front of the smallest kept run of at least `size` bytes off the list: `size` bytes and, when the
// rest is under a quarter of the run, the rest as slack; a larger rest stays kept where it was. False when no
// run is large enough.
bool TakeCachedLocked(Registry& r, std::size_t size, CachedPages* out) {
    std::size_t best = r.CacheCount;
    for (std::size_t i = 0; i < r.CacheCount; ++i)
        if (r.Cache[i].Size >= size && (best == r.CacheCount || r.Cache[i].Size < r.Cache[best].Size)) best = i;
    if (best == r.CacheCount) return false;
    CachedPages& run = r.Cache[best];
    const std::size_t rest = run.Size - size;
    if (rest < run.Size / 4) {
        *out = run;
        RemoveCachedLocked(r, best);
    } else {
        *out = CachedPages{run.Base, size};
        run.Base += size;
        run.Size -= size;
        r.CacheTotal -= size;
    }
    return true;
}

// Keeps released pages for reuse, giving the oldest kept runs back to the system to stay within the bounds;
// a run too large to keep is unmapped at once. Called under the lock, so an unmapped address cannot be
// registered again before it is gone.
void KeepOrUnmapLocked(Registry& r, std::uintptr_t base, std::size_t size) {
    if (size > kCacheBytes) {
        UnpoisonCached(base, size);  // its slack
        munmap(reinterpret_cast<void*>(base), size);
        return;
    }
    PoisonCached(base, size);
    // A kept neighbour on either side joins it while the joined run stays within the bound (both are mappings of
    // ours, so the joined run unmaps as one).
    for (std::size_t i = 0; i < r.CacheCount;) {
        const CachedPages run = r.Cache[i];
        if ((run.Base + run.Size == base || base + size == run.Base) && size + run.Size <= kCacheBytes) {
            RemoveCachedLocked(r, i);
            base = run.Base < base ? run.Base : base;
            size += run.Size;
            i = 0;
        } else {
            ++i;
        }
    }
    while (r.CacheCount > 0 && (r.CacheCount == kCacheEntries || r.CacheTotal + size > kCacheBytes)) {
        UnpoisonCached(r.Cache[0].Base, r.Cache[0].Size);
        munmap(reinterpret_cast<void*>(r.Cache[0].Base), r.Cache[0].Size);
        RemoveCachedLocked(r, 0);
    }
    r.Cache[r.CacheCount++] = CachedPages{base, size};
    r.CacheTotal += size;
}

// Readies the first `size` bytes of a run taken off the list for its commit: every page of them that was ever
// touched is cleared (pages never touched still read as zeros). The slack after them stays untouchable.
void ReuseCached(const CachedPages& run, std::size_t size) {
    const std::size_t page = PageSize();
    UnpoisonCached(run.Base, size);
    const std::size_t pages = size / page;
    unsigned char present[8192];  // one call covers 32 MB of 4 KB pages
    for (std::size_t first = 0; first < pages; first += sizeof present) {
        const std::size_t count = pages - first < sizeof present ? pages - first : sizeof present;
        auto* at = reinterpret_cast<unsigned char*>(run.Base + first * page);
        if (mincore(at, count * page, present) != 0) {
            std::memset(at, 0, count * page);
            continue;
        }
        for (std::size_t i = 0; i < count;) {
            if (!(present[i] & 1)) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < count && (present[j] & 1)) ++j;
            std::memset(at + i * page, 0, (j - i) * page);
            i = j;
        }
    }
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
    Registry& r = GetRegistry();
    if (commit && protect == PAGE_READWRITE) {
        CachedPages run;
        bool found;
        {
            std::lock_guard<std::mutex> guard(r.Lock);
            found = TakeCachedLocked(r, rounded, &run);
        }
        if (found) {
            ReuseCached(run, rounded);
            std::lock_guard<std::mutex> guard(r.Lock);
            r.Live[run.Base] = Allocation{rounded, MEM_COMMIT, protect, run.Size};
            return reinterpret_cast<void*>(run.Base);
        }
    }
    // Only committed read-write pages are kept after release, so only they get room to spare.
    std::size_t span = commit && protect == PAGE_READWRITE ? SpanFor(rounded) : rounded;
    void* p = mmap(nullptr, span, commit ? protection : PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | (commit ? 0 : MAP_NORESERVE), -1, 0);
    if (p == MAP_FAILED && span != rounded) {
        span = rounded;
        p = mmap(nullptr, span, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    PoisonCached(reinterpret_cast<std::uintptr_t>(p) + rounded, span - rounded);
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Live[reinterpret_cast<std::uintptr_t>(p)] =
        Allocation{rounded, commit ? MEM_COMMIT : MEM_RESERVE, protect, span};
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
        length = it->second.Span;
        const bool keep = it->second.State == MEM_COMMIT && it->second.Protect == PAGE_READWRITE;
        r.Live.erase(it);
        if (keep)
            KeepOrUnmapLocked(r, reinterpret_cast<std::uintptr_t>(address), length);
        else
            munmap(address, length);  // under the lock: no new allocation is registered here before it is gone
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

SIZE_T Stub_GetVirtualCachedBytes() {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    return r.CacheTotal;
}

SIZE_T Stub_GetVirtualCachedRuns() {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    return r.CacheCount;
}

void Stub_DropVirtualCache() {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    while (r.CacheCount > 0) {
        UnpoisonCached(r.Cache[0].Base, r.Cache[0].Size);
        munmap(reinterpret_cast<void*>(r.Cache[0].Base), r.Cache[0].Size);
        RemoveCachedLocked(r, 0);
    }
}

int Stub_GetVirtualAllocCount() {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    return static_cast<int>(r.Live.size());
}

static ModuleExports s_kernel32Memory{
    "kernel32.dll", {WIN32_EXPORT(VirtualAlloc), WIN32_EXPORT(VirtualFree), WIN32_EXPORT(VirtualQuery)}};

}  // namespace Win32
