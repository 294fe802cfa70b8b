// The tracked memory allocator: the small and large heaps, the live-block counters and the dump of live blocks.
#include "Library/Main/VeVovori.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Library/Main/DxHeap.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

namespace {

// Requests of up to 0x10000 bytes go to the small heap and larger ones to the large heap. For
// example, 0x10000 goes small and 0x10001 goes large; a request of 0 is first raised to 1.
constexpr std::size_t kSmallLimit = 0x10000;
constexpr unsigned int kSmallGrowSize = 0x400000;
constexpr unsigned int kLargeGrowSize = 0x2000000;

// Zero-initialised before any code runs, so allocations made during static initialisation find them ready.
CriticalSectionRecord s_lock;
// Set to 1 by the first allocation or by Memory_Initialize, and cleared by Memory_Terminate. Each
// entry point reads it under the lock, so calls made after termination either do nothing or return
// null.
int s_heapsCreated = 0;
Heap s_smallHeap;
Heap s_largeHeap;
// These two counters hold the sum of GetAllocSize over the live blocks and the number of live
// blocks. The sum uses the size the heap reports, not the size requested. It is unsigned int, so
// it wraps past 4 GiB.
unsigned int s_totalSize = 0;
int s_blockCount = 0;

// The function-local static runs its initialiser once, even when several threads race on the first
// allocation. This sets up the critical section before anyone locks it.
void EnsureLock() {
    static const bool ready = [] {
        System_InitializeCriticalSection(&s_lock);
        return true;
    }();
    (void)ready;
}

// The allocator lock for one scope; messages kept back meanwhile are written once it is released.
class AllocatorLock {
public:
    // Every public function that touches the heaps or the counters builds one of these, so all
    // heap state is changed under a single lock.
    AllocatorLock() {
        EnsureLock();
        CRITICALSECTION_LOCK(&s_lock);
        Heap_NoteLockTaken();
    }
    // The lock is released before Heap_NoteLockReleased, so whatever that call writes runs outside
    // the allocator lock.
    ~AllocatorLock() {
        CRITICALSECTION_UNLOCK(&s_lock);
        Heap_NoteLockReleased();
    }
    AllocatorLock(const AllocatorLock&) = delete;
    AllocatorLock& operator=(const AllocatorLock&) = delete;
};

// The caller must hold the lock. A second call returns at once, so first use and Memory_Initialize
// can race without creating the heaps twice.
void InitializeLocked() {
    if (s_heapsCreated) return;
    s_heapsCreated = 1;
    Heap_Initialize(&s_smallHeap, 16, 1, kSmallGrowSize, 0, Heap_PageAlloc, Heap_PageGetAddress, Heap_PageGetSize,
                    Heap_PageFree);
    Heap_Initialize(&s_largeHeap, 16, 1, kLargeGrowSize, 0, Heap_PageAlloc, Heap_PageGetAddress, Heap_PageGetSize,
                    Heap_PageFree);
}

// For example, total 3072 and count 5 produce "\tTotal size:3072(3.000kb)  Alloc num:5".
void FormatTotals(char* buffer, std::size_t size, unsigned int total, int count) {
    std::snprintf(buffer, size, "\tTotal size:%u(%.3fkb)  Alloc num:%d", total,
                  static_cast<double>(static_cast<float>(total) / 1024.0f), count);
}

}  // namespace

void* Memory_AllocCore(std::size_t size, std::size_t alignment, const char* file, int line) {
    void* block = nullptr;
    {
        AllocatorLock lock;
        if (!s_heapsCreated) InitializeLocked();
        // A zero-size request still gets its own distinct block, and that block is counted in
        // s_blockCount.
        if (size == 0) size = 1;
        Heap* heap = size <= kSmallLimit ? &s_smallHeap : &s_largeHeap;
        block = Heap_Alloc(heap, size, alignment, file, line);
        if (block != nullptr) {
            s_totalSize += static_cast<unsigned int>(GetAllocSize(block));
            ++s_blockCount;
            return block;
        }
    }
    // Out of memory: the dump and the check take the lock themselves and write only after releasing it.
    Memory_DumpAllocations();
    Memory_CheckHeaps();
    return nullptr;
}

void* Memory_Alloc(std::size_t size, const char* file, int line) { return Memory_AllocCore(size, 0, file, line); }

void* Memory_AllocZeroed(std::size_t size, const char* file, int line) {
    void* block = Memory_Alloc(size, file, line);
    // Only the requested size is cleared (1 byte for a request of 0). The block may be larger than
    // that.
    if (block != nullptr) std::memset(block, 0, size == 0 ? 1 : size);
    return block;
}

void Memory_Free(void* block) {
    if (block == nullptr) return;
    AllocatorLock lock;
    // After Memory_Terminate every block went back to the system with its heap: nothing is left to free.
    if (!s_heapsCreated) return;
    // The size must be read before FreeMemory, because it cannot be read from the block once it
    // has been freed.
    s_totalSize -= static_cast<unsigned int>(GetAllocSize(block));
    --s_blockCount;
    FreeMemory(block);
}

void* Memory_ReallocCore(void* block, std::size_t size, std::size_t alignment, const char* file, int line) {
    // A null block makes this a plain allocation on the heap that the new size selects.
    if (block == nullptr) return Memory_AllocCore(size, alignment, file, line);
    {
        AllocatorLock lock;
        // After Memory_Terminate this returns null without touching the block.
        if (!s_heapsCreated) return nullptr;
        const std::size_t oldSize = GetAllocSize(block);
        // The block stays on its own heap whatever its new size.
        void* fresh = ReallocMemory(block, size, alignment, file, line);
        if (fresh != nullptr) {
            // Only the change in reported size is applied, and the block count stays the same. For
            // example, a block reported as 112 bytes that becomes one reported as 208 adds 96 to
            // the total.
            s_totalSize = s_totalSize - static_cast<unsigned int>(oldSize) + static_cast<unsigned int>(GetAllocSize(fresh));
            return fresh;
        }
    }
    Memory_DumpAllocations();
    return nullptr;
}

void* Memory_Realloc(void* block, std::size_t size, const char* file, int line) {
    return Memory_ReallocCore(block, size, 0, file, line);
}

// The tag information and totals are copied under the lock. The lines are formatted and logged
// only after the lock is released, so Heap_Log never runs while the lock is held.
int Memory_DumpAllocations() {
    std::vector<HeapTagInfo> tags;
    unsigned int total = 0;
    int count = 0;
    {
        AllocatorLock lock;
        if (s_heapsCreated) {
            Heap_CollectTagInfo(&s_smallHeap, &tags);
            Heap_CollectTagInfo(&s_largeHeap, &tags);
        }
        total = s_totalSize;
        count = s_blockCount;
    }
    Heap_Log("\n");
    Heap_Log("Alloc memory dump\n");
    char line[400];
    for (const HeapTagInfo& info : tags) {
        Heap_FormatTagLine(info, line, sizeof line);
        Heap_Log(line);
    }
    FormatTotals(line, sizeof line, total, count);
    Heap_Log(line);
    Heap_Log("\n");
    return 0;
}

int Memory_CheckHeaps() {
    AllocatorLock lock;
    if (s_heapsCreated) {
        HeapErrorCheck(&s_smallHeap);
        HeapErrorCheck(&s_largeHeap);
    }
    return 0;
}

int Memory_GetAllocCount() {
    AllocatorLock lock;
    return s_blockCount;
}

unsigned int Memory_GetAllocTotalSize() {
    AllocatorLock lock;
    return s_totalSize;
}

int Memory_LogTotals() {
    unsigned int total;
    int count;
    {
        AllocatorLock lock;
        total = s_totalSize;
        count = s_blockCount;
    }
    char line[128];
    FormatTotals(line, sizeof line, total, count);
    Heap_Log(line);
    return 0;
}

int Memory_Process() {
    const int milliseconds = System_GetTickMilliseconds();
    if (milliseconds < 0) return 0;  // no clock: the blocks keep the last time
    // The heaps are stamped with whole seconds modulo 65536. For example, 70,000,500 ms gives
    // 70000 s, and 70000 & 0xFFFF is 4464.
    const int seconds = (milliseconds / 1000) & 0xFFFF;
    AllocatorLock lock;
    if (s_heapsCreated) {
        Heap_SetTime(&s_smallHeap, seconds);
        Heap_SetTime(&s_largeHeap, seconds);
    }
    return 0;
}

int Memory_Initialize() {
    AllocatorLock lock;
    InitializeLocked();
    return 0;
}

int Memory_Terminate() {
    AllocatorLock lock;
    if (s_heapsCreated) {
        // The flag is cleared before the heaps are torn down, so any later Memory_Free or
        // Memory_Realloc returns without touching a block.
        s_heapsCreated = 0;
        Heap_Terminate(&s_smallHeap);
        Heap_Terminate(&s_largeHeap);
        // Every block went back with its heap.
        s_totalSize = 0;
        s_blockCount = 0;
    }
    return 0;
}

// Both functions return the addresses even when the heaps are not created. Using those heaps is
// valid only between initialisation and Memory_Terminate.
Heap* Memory_GetSmallHeap() { return &s_smallHeap; }
Heap* Memory_GetLargeHeap() { return &s_largeHeap; }

}  // namespace RaZod
