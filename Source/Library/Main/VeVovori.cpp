// The tracked memory allocator (provisional form over malloc until the library's own heaps take over).
#include "Library/Main/VeVovori.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace RaZod {

namespace {
constexpr std::size_t kHeader = 16;
std::atomic<int> s_count{0};
std::atomic<unsigned int> s_total{0};
}  // namespace

void* Memory_AllocCore(std::size_t size, std::size_t, const char*, int) {
    if (size == 0) size = 1;
    auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    ++s_count;
    s_total += static_cast<unsigned int>(size);
    return raw + kHeader;
}

void* Memory_Alloc(std::size_t size, const char* file, int line) { return Memory_AllocCore(size, 0, file, line); }

void* Memory_AllocZeroed(std::size_t size, const char* file, int line) {
    void* p = Memory_Alloc(size, file, line);
    if (p) std::memset(p, 0, size);
    return p;
}

void Memory_Free(void* block) {
    if (block == nullptr) return;
    auto* raw = static_cast<unsigned char*>(block) - kHeader;
    std::size_t size;
    std::memcpy(&size, raw, sizeof size);
    --s_count;
    s_total -= static_cast<unsigned int>(size);
    std::free(raw);
}

void* Memory_ReallocCore(void* block, std::size_t size, std::size_t alignment, const char* file, int line) {
    if (block == nullptr) return Memory_AllocCore(size, alignment, file, line);
    if (size == 0) return nullptr;
    auto* raw = static_cast<unsigned char*>(block) - kHeader;
    std::size_t old;
    std::memcpy(&old, raw, sizeof old);
    void* fresh = Memory_AllocCore(size, alignment, file, line);
    if (fresh == nullptr) return nullptr;
    std::memcpy(fresh, block, old < size ? old : size);
    Memory_Free(block);
    return fresh;
}

void* Memory_Realloc(void* block, std::size_t size, const char* file, int line) {
    return Memory_ReallocCore(block, size, 0, file, line);
}

int Memory_DumpAllocations() { return 0; }
int Memory_CheckHeaps() { return 0; }
int Memory_GetAllocCount() { return s_count; }
unsigned int Memory_GetAllocTotalSize() { return s_total; }
int Memory_LogTotals() { return 0; }
int Memory_Process() { return 0; }
int Memory_Initialize() { return 0; }
int Memory_Terminate() { return 0; }

}  // namespace RaZod
