// The tracked memory allocator: every allocation of the library, with the caller's source tag and line.
//
// Any thread may call these functions at any time; the first call sets everything up. Blocks are 16-byte
// aligned. Pass the caller's source file and line (the DXALLOC family of macros does that).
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

}  // namespace RaZod

#define DXALLOC(size) ::RaZod::Memory_Alloc((size), __FILE__, __LINE__)
#define DXCALLOC(size) ::RaZod::Memory_AllocZeroed((size), __FILE__, __LINE__)
#define DXREALLOC(block, size) ::RaZod::Memory_Realloc((block), (size), __FILE__, __LINE__)
#define DXFREE(block) ::RaZod::Memory_Free(block)
