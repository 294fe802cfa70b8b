// The tracked memory allocator: every allocation of the library, with the caller's source tag and line.
//
// Any thread may call these functions at any time; the first call sets up the lock and the two heaps (requests
// up to 0x10000 bytes come from the small heap, larger ones from the large heap). Blocks are 16-byte aligned.
// Pass the caller's source file and line (the DXALLOC family of macros does that): the live blocks can be
// listed with their origin at any time (Memory_DumpAllocations, which library termination calls before
// Memory_Terminate). A null result means out of memory; the dump is then already in the log. Misuse that the
// heaps detect (a bad pointer, damaged guard bytes, a double free) stops the process with a log line.
// Memory_Terminate gives every block back; Memory_Free of a block from before it does nothing.
#pragma once

#include <cstddef>

namespace RaZod {

void* Memory_Alloc(std::size_t size, const char* file, int line);
void* Memory_AllocCore(std::size_t size, std::size_t alignment, const char* file, int line);
void* Memory_AllocZeroed(std::size_t size, const char* file, int line);
void Memory_Free(void* block);
void* Memory_Realloc(void* block, std::size_t size, const char* file, int line);
void* Memory_ReallocCore(void* block, std::size_t size, std::size_t alignment, const char* file, int line);
int Memory_DumpAllocations();
int Memory_CheckHeaps();
int Memory_GetAllocCount();
unsigned int Memory_GetAllocTotalSize();
int Memory_LogTotals();
int Memory_Process();
int Memory_Initialize();
int Memory_Terminate();

struct Heap;
// The two heaps behind the allocator (for checks and tests; valid while the heaps exist).
Heap* Memory_GetSmallHeap();
Heap* Memory_GetLargeHeap();

}  // namespace RaZod

#define DXALLOC(size) ::RaZod::Memory_Alloc((size), __FILE__, __LINE__)
#define DXCALLOC(size) ::RaZod::Memory_AllocZeroed((size), __FILE__, __LINE__)
#define DXREALLOC(block, size) ::RaZod::Memory_Realloc((block), (size), __FILE__, __LINE__)
#define DXFREE(block) ::RaZod::Memory_Free(block)
