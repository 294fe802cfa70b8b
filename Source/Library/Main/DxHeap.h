// The library's heaps: two-level segregated-fit heaps over system pages, with a tag in front of every block.
//
// A Heap record is plain data: zero it (or give it static storage) and call Heap_Initialize before any other
// function; Heap_Terminate gives all its memory back and leaves it zeroed, ready for Heap_Initialize again.
// Every block, used or free, begins with a MemTag followed by 16 guard bytes; the caller's data follows at the
// block's alignment, and the block ends with 16 more guard bytes. The caller's pointer leads back to its tag
// through a 32-bit back offset in the 4 bytes in front of it, so FreeMemory, ReallocMemory, GetAllocSize and
// Heap_PrintTag need only the user address. Every function is thread-safe (each heap has its own lock).
// Misuse or corruption that a heap detects (bad magic number, damaged guard bytes, a block freed twice, broken
// lists or counters) is written to the log and to the debugger output and stops the process at once.
//
// Nothing here writes to the log while holding a heap lock or the allocator lock: messages are kept and
// written once the calling thread has let go of every such lock (see Heap_NoteLockTaken).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/Main/Windows/DxSystemWin.h"

namespace RaZod {

struct Heap;
struct HeapMemInfo;

// A region as the page callback reported it: its address and size, then zeros (32 bytes).
struct HeapPageInfo {
    void* Address;
    std::size_t Size;
    unsigned char Reserved[32 - sizeof(void*) - sizeof(std::size_t)];
};
static_assert(sizeof(HeapPageInfo) == 32);

using HeapPageAllocFunction = int (*)(int callbackData, HeapPageInfo* pageInfo, std::size_t size);
using HeapPageGetAddressFunction = void* (*)(int callbackData, HeapPageInfo* pageInfo);
using HeapPageGetSizeFunction = std::size_t (*)(int callbackData, HeapPageInfo* pageInfo);
using HeapPageFreeFunction = int (*)(int callbackData, HeapPageInfo* pageInfo);

// The record at the start of every block.
struct MemTag {
    std::uint32_t MagicID;     // HeapMagicID
    char FileName[18];         // last 17 characters of the source tag; "NoName" for none, "Free" in free tags
    std::uint8_t TagFlags;     // HeapTagFlag_...
    std::uint8_t FLI, SLI;     // size class of a free tag
    std::uint8_t TagIDHigh;    // serial number, bits 16-23
    std::uint16_t TagIDLow;    // serial number, bits 0-15
    std::uint16_t TagTime;     // the heap's time in seconds when the tag was filled
    std::uint16_t TagLine;     // line bits 0-15 (bits 16-17 are in TagFlags)
    std::uint32_t Size;        // bytes from this tag to the next one
    std::uint8_t* UserAddress;
    std::uint32_t UserSize;    // the size the caller asked for
    MemTag* Prev;              // neighbours in the heap's list of all tags
    MemTag* Next;
    MemTag* ListPrev;          // links in a size-class free list (free tag) or the used list (used tag)
    MemTag* ListNext;
    Heap* OwnerHeap;
    HeapMemInfo* UseHeapMem;   // the region the tag lies in
};

// The record at the first 16-byte boundary of every region.
struct HeapMemInfo {
    std::uint8_t* TagAreaAddress;  // the region's first tag
    std::size_t TagAreaSize;       // from there to the region's end, a multiple of 16
    int UseMemTagCount;            // used tags in this region
    MemTag* FirstTag;
    HeapMemInfo* Prev;             // neighbours in the heap's region list
    HeapMemInfo* Next;
    std::uint32_t HeapMemFlags;    // HeapMemFlag_FromPageCallback
    HeapPageInfo PageInfo;
};

constexpr int HeapClassLevels = 32;

struct Heap {
    int AutoGrow;
    unsigned int GrowSize;
    int PageCallbackData;
    HeapPageAllocFunction PageAlloc;
    HeapPageGetAddressFunction PageGetAddress;
    HeapPageGetSizeFunction PageGetSize;
    HeapPageFreeFunction PageFree;
    unsigned int Aligned;
    unsigned int NextTagID;
    std::uint16_t HeapTime;
    HeapMemInfo* HeapMemList;
    int FreeTagNum;
    std::uint64_t TotalFreeSize;
    MemTag* TagListHead;
    MemTag* TagListTail;
    int UseTagNum;
    std::uint64_t TotalUseSize;
    MemTag* UseTagListHead;
    MemTag* UseTagListTail;
    CriticalSectionRecord Lock;
    std::uint32_t FirstLevelBits;
    std::uint32_t SecondLevelBits[HeapClassLevels];
    MemTag* FreeListHead[HeapClassLevels * HeapClassLevels];
    int LockReady;  // the lock exists (between Heap_Initialize and Heap_Terminate)
};

constexpr std::uint32_t HeapMagicID = 0x4D454D44;  // "DMEM" in memory order
constexpr std::uint8_t HeapGuardByte = 0xAA;
constexpr std::uint32_t HeapMemFlag_FromPageCallback = 1;

constexpr std::uint8_t HeapTagFlag_LineHighBits = 0x03;
constexpr std::uint8_t HeapTagFlag_InUse = 0x04;
constexpr std::uint8_t HeapTagFlag_NextIsNeighbour = 0x08;
constexpr std::uint8_t HeapTagFlag_PrevIsNeighbour = 0x10;
constexpr std::uint8_t HeapTagFlag_Hidden = 0x20;

// Sizes of the block layout, from the real records.
constexpr std::size_t HeapRoundUp16(std::size_t n) { return (n + 15) / 16 * 16; }
constexpr std::size_t HeapGuardSize = 16;
constexpr std::size_t HeapTagSize = sizeof(MemTag);
// From the tag to the earliest user address: tag, front guard, back offset.
constexpr std::size_t HeapUserOffset = HeapTagSize + HeapGuardSize + sizeof(std::uint32_t);
// The smallest block: tag, guard and back offset rounded to 16, 16 bytes of data, back guard.
constexpr std::size_t HeapMinBlockSize = HeapRoundUp16(HeapUserOffset) + 16 + HeapGuardSize;
// A carved block gives its tail back as a free tag when at least this many bytes remain.
constexpr std::size_t HeapSplitThreshold = HeapMinBlockSize + 16;
// Added to twice the alignment when searching, so that any tag of the chosen class can hold the request.
constexpr std::size_t HeapSearchSlack = HeapSplitThreshold - 1;
// From a region's first 16-byte boundary to its first tag.
constexpr std::size_t HeapMemInfoSize = HeapRoundUp16(sizeof(HeapMemInfo));
// Largest user size a heap accepts (a tag's Size is 32 bits).
constexpr std::size_t HeapMaxUserSize = 0xF0000000u;
static_assert(HeapTagSize % 8 == 0, "the front guard must start on an 8-byte boundary");

// Size class of a size: first level = index of its highest set bit, second level = the five bits below it.
void Heap_SizeClass(std::size_t size, int* fli, int* sli);

int Heap_Initialize(Heap* heap, unsigned int alignment, int autoGrow, unsigned int growSize, int callbackData,
                    HeapPageAllocFunction pageAlloc, HeapPageGetAddressFunction pageGetAddress,
                    HeapPageGetSizeFunction pageGetSize, HeapPageFreeFunction pageFree);
void* Heap_Alloc(Heap* heap, std::size_t size, std::size_t alignment, const char* file, int line);
int FreeMemory(void* userAddress);
void* ReallocMemory(void* userAddress, std::size_t newSize, std::size_t alignment, const char* file, int line);
std::size_t GetAllocSize(void* userAddress);
int HeapErrorCheck(Heap* heap);
int Heap_DumpInfo(Heap* heap);
int Heap_PrintTag(void* userAddress);
// The tag of a user address, found and checked (magic number) as FreeMemory does; for checks and tests.
MemTag* Heap_GetTag(const void* userAddress);
int Heap_SetTime(Heap* heap, int seconds);
int Heap_AddMemory(Heap* heap, void* address, std::size_t size);
int SubHeapMemory(Heap* heap, void* regionAddress);
int Heap_Terminate(Heap* heap);

// The page callbacks over the system's virtual memory.
int Heap_PageAlloc(int callbackData, HeapPageInfo* pageInfo, std::size_t size);
void* Heap_PageGetAddress(int callbackData, HeapPageInfo* pageInfo);
std::size_t Heap_PageGetSize(int callbackData, HeapPageInfo* pageInfo);
int Heap_PageFree(int callbackData, HeapPageInfo* pageInfo);

// What a dump line shows of one used tag, copied out under the heap's lock.
struct HeapTagInfo {
    std::uint32_t Size;
    std::uint32_t UserSize;
    std::uint16_t Time;
    char FileName[18];
    int Line;
    unsigned int TagID;
    const void* UserAddress;
    unsigned char Data[16];
    int DataLength;
};

// Appends every used, not hidden tag of the heap in used-list order, taken under the heap's lock. The list's
// memory comes from the C++ run time, never from a heap, so a dump never changes what it lists. Returns 0,
// or -1 when the list could not grow (what was collected so far stays).
int Heap_CollectTagInfo(Heap* heap, std::vector<HeapTagInfo>* out);
// Writes the dump line of one tag (ending in "]\n") into `buffer`; returns its length.
int Heap_FormatTagLine(const HeapTagInfo& info, char* buffer, std::size_t bufferSize);
// Writes one text to the log now, or keeps it until the calling thread holds no allocator or heap lock.
void Heap_Log(const char* utf8Text);

// The allocator takes its lock around heap calls: it reports each take and release here, so that messages
// are held back until the thread holds no lock (a log entry may allocate and take the log's own lock).
void Heap_NoteLockTaken();
void Heap_NoteLockReleased();

// Writes the message to the log and the debugger output and stops the process. Never allocates.
[[noreturn]] void Heap_Fatal(const char* utf8Message, const MemTag* tag);

}  // namespace RaZod
