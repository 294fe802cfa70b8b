// The library's two-level segregated-fit heaps: regions, tags, size classes, checks, dumps and page callbacks.
#include "Library/Main/DxHeap.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "Library/Main/DxLog.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/VirtualMemory.h"

#if RAZOD_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace RaZod {

namespace {

// ---- AddressSanitizer marks -----------------------------------------------------------------------------
// Free areas, guard bytes, alignment gaps and slack are poisoned, so a stray access inside one of our blocks
// is caught as it would be in malloc's. Our own reads of those bytes go through the unchecked helpers below.

#if RAZOD_ASAN
#define HEAP_UNCHECKED __attribute__((no_sanitize_address))
// Marks [begin, end) as unaddressable for AddressSanitizer. An empty or reversed range (end not
// above begin) is skipped, so callers may pass a zero-length span.
void Poison(const void* begin, const void* end) {
    if (end > begin) __asan_poison_memory_region(begin, static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - static_cast<const std::uint8_t*>(begin)));
}
// The reverse of Poison over the same half-open range. It runs before the heap writes a new header
// into bytes poisoned as free space, and before pages go back to the system.
void Unpoison(const void* begin, const void* end) {
    if (end > begin) __asan_unpoison_memory_region(begin, static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - static_cast<const std::uint8_t*>(begin)));
}
// Pointers kept inside our regions keep the C++ run time's blocks alive for the leak checker.
void RegisterRegion(void* base, std::size_t size) { __lsan_register_root_region(base, size); }
// Paired with RegisterRegion for every region handed back to the page callbacks, so the leak
// checker stops scanning memory the heap no longer owns.
void UnregisterRegion(void* base, std::size_t size) { __lsan_unregister_root_region(base, size); }
#else
#define HEAP_UNCHECKED
// Without the sanitizer, the four marking helpers are empty, so the poisoning calls in the
// allocator change no state.
void Poison(const void*, const void*) {}
void Unpoison(const void*, const void*) {}
void RegisterRegion(void*, std::size_t) {}
void UnregisterRegion(void*, std::size_t) {}
#endif

// The may_alias types let guard words and the back offset be read and written as 64- and 32-bit
// values over bytes of any type without breaking strict aliasing.
typedef std::uint64_t __attribute__((__may_alias__)) AliasU64;
typedef std::uint32_t __attribute__((__may_alias__)) AliasU32;
constexpr std::uint64_t kGuardWord = 0xAAAAAAAAAAAAAAAAull;
// GuardIntact and WriteGuard touch exactly two words, so a guard must be exactly 16 bytes.
static_assert(HeapGuardSize == 2 * sizeof(std::uint64_t));

// The four bytes just below every user address hold its distance from the start of its tag.
// CarveTag writes this and TagOf reads it back to find the tag from a caller's pointer. volatile
// keeps the read as written, although the bytes lie in a poisoned area.
HEAP_UNCHECKED std::uint32_t ReadBackOffset(const std::uint8_t* user) {
    return *reinterpret_cast<const volatile AliasU32*>(user - 4);
}
HEAP_UNCHECKED void WriteBackOffset(std::uint8_t* user, std::uint32_t offset) {
    *reinterpret_cast<volatile AliasU32*>(user - 4) = offset;
}
// True only when both guard words still hold the fill pattern. Any stray write into the 16 bytes
// makes it false.
HEAP_UNCHECKED bool GuardIntact(const std::uint8_t* at) {
    const volatile AliasU64* p = reinterpret_cast<const volatile AliasU64*>(at);
    return p[0] == kGuardWord && p[1] == kGuardWord;
}
// Writes the pattern even into poisoned bytes, as the function is exempt from the sanitizer. The
// guards stay poisoned, so user code that touches them is reported.
HEAP_UNCHECKED void WriteGuard(std::uint8_t* at) {
    volatile AliasU64* p = reinterpret_cast<volatile AliasU64*>(at);
    p[0] = kGuardWord;
    p[1] = kGuardWord;
}
// A copy of a tag's header that may lie in a poisoned area (a stale pointer's tag).
HEAP_UNCHECKED void CopyHeader(const MemTag* tag, MemTag* out) {
    // Copies sizeof(MemTag)/8 whole words through volatile loads. The header of a freed or stale
    // block is thus read without a sanitizer report, and without the compiler merging or dropping
    // reads.
    const volatile AliasU64* s = reinterpret_cast<const volatile AliasU64*>(tag);
    AliasU64* d = reinterpret_cast<AliasU64*>(out);
    for (std::size_t i = 0; i < sizeof(MemTag) / 8; ++i) d[i] = s[i];
}
// The few header fields that the checks of a caller's pointer read.
struct TagHead {
    std::uint32_t MagicID;
    std::uint8_t TagFlags;
    std::uint32_t Size;
    std::uint32_t UserSize;
    Heap* OwnerHeap;
};
// Snapshots the fields the pointer checks need, read once through a volatile view. Later decisions
// use the copy rather than rereading memory that a stray write may change.
HEAP_UNCHECKED TagHead ReadHead(const MemTag* tag) {
    const volatile MemTag* t = tag;
    return TagHead{t->MagicID, t->TagFlags, t->Size, t->UserSize, t->OwnerHeap};
}
// Copies byte by byte for the data preview. It is exempt from the sanitizer because those user
// bytes may border poisoned slack.
HEAP_UNCHECKED void CopyBytesUnchecked(unsigned char* out, const std::uint8_t* from, int n) {
    const volatile std::uint8_t* s = from;
    for (int i = 0; i < n; ++i) out[i] = s[i];
}

std::uint8_t* Bytes(MemTag* tag) { return reinterpret_cast<std::uint8_t*>(tag); }
const std::uint8_t* Bytes(const MemTag* tag) { return reinterpret_cast<const std::uint8_t*>(tag); }
// A tag's Size spans its header, front guard, alignment gap, user bytes, slack and back guard, so
// End is the first byte past the whole block.
std::uint8_t* End(MemTag* tag) { return Bytes(tag) + tag->Size; }

bool FrontGuardIntact(const MemTag* tag) { return GuardIntact(Bytes(tag) + HeapTagSize); }
// The back guard is the last 16 bytes of the tag, so it moves whenever Size changes; WriteGuards
// is run again after every resize.
bool BackGuardIntact(const MemTag* tag) { return GuardIntact(Bytes(tag) + tag->Size - HeapGuardSize); }
void WriteGuards(MemTag* tag) {
    WriteGuard(Bytes(tag) + HeapTagSize);
    WriteGuard(End(tag) - HeapGuardSize);
}

// Alignments above this are refused (the back offset and the search size must stay small).
constexpr std::size_t kMaxAlignment = 0x100000;
// The smallest amount GrowLocked adds per step, and the smallest growth share it halves down to.
constexpr std::size_t kGrowStep = 0x100000;           // 1 MB
// The floor for a page request: one growth step plus the same 16 bytes AddMemoryLocked adds for
// aligning the region header.
constexpr std::size_t kMinPageRequest = 0x100010;
// The largest multiple of 16 that fits in 32 bits. AddMemoryLocked caps a region's tag area at
// this because MemTag::Size is 32 bits.
constexpr std::size_t kMaxTagAreaSize = 0xFFFFFFF0u;  // a tag's Size is 32 bits

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// A power-of-two a takes the mask path; any other a divides. RoundUp(37, 16) = 52 & ~15 = 48 by
// mask, and RoundUp(37, 48) = 84 / 48 * 48 = 48 by division.
std::size_t RoundUp(std::size_t n, std::size_t a) {
    return (a & (a - 1)) == 0 ? (n + a - 1) & ~(a - 1) : (n + a - 1) / a * a;
}
// The same split as RoundUp, e.g. RoundDown(100, 48) = 96 on the divide path and RoundDown(100,
// 16) = 96 by mask.
std::size_t RoundDown(std::size_t n, std::size_t a) { return (a & (a - 1)) == 0 ? n & ~(a - 1) : n / a * a; }
std::uint8_t* RoundUpPointer(std::uint8_t* p, std::size_t a) {
    return reinterpret_cast<std::uint8_t*>(RoundUp(Address(p), a));
}

// ---- held-back log entries ------------------------------------------------------------------------------

thread_local int t_lockDepth = 0;
// Set while FlushPending writes, so a log write that takes and releases a counted lock does not
// start a second flush inside the first.
thread_local bool t_flushing = false;
// Holds entries logged while this thread holds a counted lock. It stays null until Heap_Log first
// needs it, then points at a thread_local vector inside Heap_Log.
thread_local std::vector<std::string>* t_pending = nullptr;

// UTF-8 into a UTF-16 buffer; malformed bytes become U+FFFD (a source tag cut in the middle of a character).
int Utf8ToUtf16(const char* text, char16_t* out, int capacity) {
    // n counts the UTF-16 units written. The loop stops at capacity - 2 so that a surrogate pair
    // plus the terminator still fit: with capacity 1024, the last pair lands in units 1021 and
    // 1022, and the zero in 1023.
    int n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p && n < capacity - 2) {
        std::uint32_t c = *p;
        // The lead byte decides the length: 0xxxxxxx has no continuation bytes, 110xxxxx has one,
        // 1110xxxx two, and 11110xxx three. A stray continuation byte or 0xF8-0xFF gets -1 and
        // becomes one U+FFFD.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0) {
            out[n++] = 0xFFFD;
            ++p;
            continue;
        }
        // Keeps only the lead byte's payload bits, using mask 0x1F, 0x0F or 0x07 for one, two or
        // three continuation bytes.
        if (extra > 0) c &= 0x3Fu >> extra;
        int k = 1;
        // A byte that is not 10xxxxxx stops the loop early, including the string's terminating
        // zero. A cut sequence therefore never reads past the end of the text.
        for (; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80) break;
            c = (c << 6) | (p[k] & 0x3F);
        }
        // Truncated sequences, values above U+10FFFF and surrogate code points become U+FFFD. p
        // skips the lead and the good continuation bytes, and the byte that broke the sequence is
        // decoded afresh.
        if (k <= extra || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out[n++] = 0xFFFD;
            p += k;
            continue;
        }
        p += k;
        // Characters above the BMP become a surrogate pair. For U+1F600, subtracting 0x10000
        // leaves 0xF600, giving 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(c);
        }
    }
    out[n] = 0;
    return n;
}

// Writes at once instead of queuing. It is called by Heap_Log only when this thread holds no
// counted lock, and by FlushPending after the last one is released.
void WriteLogNow(const char* text) {
    char16_t wide[1024];
    // Longer texts go in pieces cut at character starts.
    std::size_t length = std::strlen(text);
    std::size_t at = 0;
    while (at < length) {
        // Each piece is at most 900 bytes. A cut that would land on a continuation byte moves back
        // to the start of that character, so every piece decodes to whole characters.
        std::size_t take = length - at;
        if (take > 900) {
            take = 900;
            while (take > 0 && (static_cast<unsigned char>(text[at + take]) & 0xC0) == 0x80) --take;
        }
        // 900 bytes plus a terminator fit the piece, and 900 UTF-8 bytes give at most 900 UTF-16
        // units, well inside the 1024-unit buffer.
        char piece[904];
        std::memcpy(piece, text + at, take);
        piece[take] = 0;
        Utf8ToUtf16(piece, wide, 1024);
        Log_AddTextUtf16(wide);
        at += take;
    }
}

// Swaps the queue out before writing. Lines queued during the writes then land in the emptied
// thread queue rather than the vector being walked, and they wait for the next release at depth 0.
void FlushPending() {
    if (t_flushing || t_pending == nullptr || t_pending->empty()) return;
    t_flushing = true;
    std::vector<std::string> lines;
    lines.swap(*t_pending);
    for (const std::string& line : lines) WriteLogNow(line.c_str());
    t_flushing = false;
}

// The heap's lock is taken on every allocation and release: straight through the function table, without the
// last-taker record that the library's other locks keep.
void LockHeap(Heap* heap) {
    // Enters the critical section directly and only then raises the depth, so Heap_Log sees depth
    // > 0 for exactly the span the lock is held.
    WinAPI_EnsureLoaded();
    WINAPI_FN(EnterCriticalSection)(&heap->Lock.CriticalSection);
    ++t_lockDepth;
}
void UnlockHeap(Heap* heap) {
    // The lock is left before the depth drops. A flush at depth 0 therefore writes with no heap
    // lock held by this thread, and any allocation the writing makes can take the lock again.
    WINAPI_FN(LeaveCriticalSection)(&heap->Lock.CriticalSection);
    if (--t_lockDepth == 0 && t_pending != nullptr && !t_pending->empty()) FlushPending();
}

// ---- fatal stop -----------------------------------------------------------------------------------------

std::atomic<int> s_fatalThread{0};

// Both outputs get the same text, decoded into a stack buffer, so reporting needs no heap memory
// while the heap is declared broken.
void FatalOutput(const char* utf8) {
    char16_t wide[1024];
    Utf8ToUtf16(utf8, wide, 1024);
    // The debugger output first: it never allocates and takes no lock of ours, and it is seen even when the
    // log is off.
    if (WINAPI_HAS(OutputDebugStringW)) WINAPI_FN(OutputDebugStringW)(wide);
    Log_AddTextUtf16(wide);
}

// What a tag line shows, read without trusting the tag: the data bytes only when they lie inside the block.
void InfoFromTag(const MemTag* tag, HeapTagInfo* info) {
    // Works on a copy of the header, so a tag in a poisoned or damaged area can still be
    // described.
    MemTag copy;
    CopyHeader(tag, &copy);
    info->Size = copy.Size;
    info->UserSize = copy.UserSize;
    info->Time = copy.TagTime;
    std::memcpy(info->FileName, copy.FileName, sizeof info->FileName);
    info->FileName[sizeof info->FileName - 1] = 0;
    // Rebuilds the 18-bit line that SetLine split, taking the low 16 bits from TagLine and the
    // high bits from the flags. The 24-bit serial is joined from its 8 high and 16 low bits.
    info->Line = copy.TagLine | ((copy.TagFlags & HeapTagFlag_LineHighBits) << 16);
    info->TagID = (static_cast<unsigned int>(copy.TagIDHigh) << 16) | copy.TagIDLow;
    info->UserAddress = copy.UserAddress;
    info->DataLength = 0;
    std::uintptr_t user = Address(copy.UserAddress);
    std::uintptr_t base = Address(tag);
    // The preview shows at most 16 user bytes: all 16 for a 40-byte block, and 5 for a 5-byte one.
    int n = copy.UserSize < 16 ? static_cast<int>(copy.UserSize) : 16;
    // The user address must lie between the header offset and that offset plus the largest
    // alignment. The previewed bytes plus the back guard must also end inside the tag's Size.
    // Otherwise only header fields are reported, and DataLength stays 0.
    if (user >= base + HeapUserOffset && user <= base + HeapUserOffset + kMaxAlignment &&
        user + static_cast<std::uintptr_t>(n) + HeapGuardSize <= base + copy.Size) {
        CopyBytesUnchecked(info->Data, copy.UserAddress, n);
        info->DataLength = n;
    }
}

}  // namespace

// For locks other than the heap's own. Counting them makes Heap_Log queue its entries while they
// are held, just as under a heap lock.
void Heap_NoteLockTaken() { ++t_lockDepth; }

// Must pair with Heap_NoteLockTaken on the same thread. When the count returns to 0, the queued
// entries are written.
void Heap_NoteLockReleased() {
    if (--t_lockDepth == 0 && t_pending != nullptr && !t_pending->empty()) FlushPending();
}

void Heap_Log(const char* utf8Text) {
    if (utf8Text == nullptr) return;
    // Queues rather than writes while any counted lock is held. The queue is flushed by whichever
    // release brings the depth back to 0.
    if (t_lockDepth > 0) {
        try {
            if (t_pending == nullptr) {
                // One queue per thread, made on first use and kept for the thread's life.
                // t_pending caches its address for the release paths.
                static thread_local std::vector<std::string> pending;
                t_pending = &pending;
            }
            t_pending->emplace_back(utf8Text);
        } catch (const std::bad_alloc&) {
            // No room to keep it: the entry is lost rather than written under a lock.
        }
        return;
    }
    WriteLogNow(utf8Text);
}

// Never returns: every path ends in ExitProcess, std::abort or an endless sleep. TagOf and the
// checks rely on this, as they go no further after calling it.
void Heap_Fatal(const char* utf8Message, const MemTag* tag) {
    WinAPI_EnsureLoaded();
    // When GetCurrentThreadId cannot be reached, every thread uses 1, so any later report then
    // counts as coming from the reporting thread itself.
    const int self = static_cast<int>(WINAPI_HAS(GetCurrentThreadId) ? WINAPI_FN(GetCurrentThreadId)() : 1);
    int expected = 0;
    // The first thread to report stores its id. A later report from another thread sleeps forever
    // so the first can finish its output and end the process. A nested report from the reporting
    // thread itself exits at once.
    if (!s_fatalThread.compare_exchange_strong(expected, self)) {
        // Another thread is already stopping the process; a second report from this thread (the log failing
        // on the broken heap) ends it at once.
        if (expected != self && WINAPI_HAS(Sleep))
            for (;;) WINAPI_FN(Sleep)(1000);
        if (WINAPI_HAS(ExitProcess)) WINAPI_FN(ExitProcess)(0xFFFFFFFFu);
        std::abort();
    }
    char line[600];
    // The message is cut to fit 600 bytes with its newline. The tag line, when a tag is given,
    // reuses the same buffer.
    std::snprintf(line, sizeof line, "%s\n", utf8Message);
    FatalOutput(line);
    if (tag != nullptr) {
        HeapTagInfo info;
        InfoFromTag(tag, &info);
        Heap_FormatTagLine(info, line, sizeof line);
        FatalOutput(line);
    }
    if (WINAPI_HAS(ExitProcess)) WINAPI_FN(ExitProcess)(0xFFFFFFFFu);
    std::abort();
}

// ---- size classes and free lists ------------------------------------------------------------------------

namespace {

// fli is the index of the highest set bit, and sli is the next five bits below it, shifted up for
// sizes under 32. For 416 (0x1A0), bit_width 9 gives fli 8, and (416 >> 3) & 31 = 20, so the class
// is (8, 20). For 20, fli is 4 and (20 << 1) & 31 = 8.
inline void SizeClassOf(std::size_t size, int* fli, int* sli) {
    if (size == 0) {
        *fli = 0;
        *sli = 0;
        return;
    }
    const int f = static_cast<int>(std::bit_width(size)) - 1;
    *fli = f;
    *sli = f >= 5 ? static_cast<int>((size >> (f - 5)) & 31) : static_cast<int>((size << (5 - f)) & 31);
}

}  // namespace

// HeapErrorCheck uses this to compare each free tag's size with the class list it sits on.
void Heap_SizeClass(std::size_t size, int* fli, int* sli) { SizeClassOf(size, fli, sli); }

namespace {

// Lexicographic order on (fli, sli): a lower first level wins, and equal levels compare the
// second.
bool ClassBelow(int f, int s, int targetF, int targetS) { return f < targetF || (f == targetF && s < targetS); }

// Pushes the tag onto the front of its class list and sets both bitmap bits. The class is stored
// in FLI/SLI, which UnlinkFreeTag uses. For that reason a free tag must be off its list while its
// Size changes, and be linked again afterwards.
void LinkFreeTag(Heap* heap, MemTag* tag) {
    int f, s;
    SizeClassOf(tag->Size, &f, &s);
    tag->FLI = static_cast<std::uint8_t>(f);
    tag->SLI = static_cast<std::uint8_t>(s);
    heap->FirstLevelBits |= 1u << f;
    heap->SecondLevelBits[f] |= 1u << s;
    MemTag*& head = heap->FreeListHead[f * HeapClassLevels + s];
    tag->ListPrev = nullptr;
    tag->ListNext = head;
    if (head) head->ListPrev = tag;
    head = tag;
}

// Clears the second-level bit when a class list empties, and the first-level bit when no class of
// that level is left. This keeps the bitmaps equal to the set of non-empty lists.
void UnlinkFreeTag(Heap* heap, MemTag* tag) {
    const int f = tag->FLI, s = tag->SLI;
    MemTag*& head = heap->FreeListHead[f * HeapClassLevels + s];
    if (tag->ListPrev)
        tag->ListPrev->ListNext = tag->ListNext;
    else
        head = tag->ListNext;
    if (tag->ListNext) tag->ListNext->ListPrev = tag->ListPrev;
    tag->ListPrev = tag->ListNext = nullptr;
    if (head == nullptr) {
        heap->SecondLevelBits[f] &= ~(1u << s);
        if (heap->SecondLevelBits[f] == 0) heap->FirstLevelBits &= ~(1u << f);
    }
}

// A free tag whose class lies above the search size's own class, or null.
MemTag* FindFreeTag(Heap* heap, std::size_t searchSize) {
    int f, s;
    SizeClassOf(searchSize, &f, &s);
    // The search starts one class above the size's own, so any tag found is larger than the search
    // size without walking a list. 416 is in class (8, 20), whose successor (8, 21) starts at 256
    // + 21 * 8 = 424. Stepping past sli 31 moves to sli 0 of the next level.
    if (++s == HeapClassLevels) {
        s = 0;
        ++f;
    }
    if (f >= HeapClassLevels) return nullptr;
    // The order is: the next class exactly, then the lowest non-empty class further up the same
    // level, then the lowest non-empty class of the lowest higher level. The head of that list is
    // returned, not its best fit.
    if (MemTag* head = heap->FreeListHead[f * HeapClassLevels + s]) return head;
    std::uint32_t map = heap->SecondLevelBits[f] & (~0u << s);
    if (map) return heap->FreeListHead[f * HeapClassLevels + std::countr_zero(map)];
    if (f + 1 >= HeapClassLevels) return nullptr;
    std::uint32_t levels = heap->FirstLevelBits & (~0u << (f + 1));
    if (levels == 0) return nullptr;
    const int g = std::countr_zero(levels);
    return heap->FreeListHead[g * HeapClassLevels + std::countr_zero(heap->SecondLevelBits[g])];
}

// ---- tag lists ------------------------------------------------------------------------------------------

// A doubly linked list of tags through one pair of link fields: every tag in block order (Prev/Next), or the
// used tags in block order (ListPrev/ListNext).
template <MemTag* MemTag::*PrevLink, MemTag* MemTag::*NextLink>
struct TagLinks {
    // A null `after` inserts at the head, and the tail moves when the new tag has no successor.
    // The pointer-to-member parameters let one body serve both link pairs.
    static void InsertAfter(MemTag*& head, MemTag*& tail, MemTag* after, MemTag* tag) {
        tag->*PrevLink = after;
        tag->*NextLink = after ? after->*NextLink : head;
        if (tag->*NextLink)
            (tag->*NextLink)->*PrevLink = tag;
        else
            tail = tag;
        if (after)
            after->*NextLink = tag;
        else
            head = tag;
    }
    // Moves head or tail when the tag sat at an end, then clears the tag's own links.
    static void Unlink(MemTag*& head, MemTag*& tail, MemTag* tag) {
        if (tag->*PrevLink)
            (tag->*PrevLink)->*NextLink = tag->*NextLink;
        else
            head = tag->*NextLink;
        if (tag->*NextLink)
            (tag->*NextLink)->*PrevLink = tag->*PrevLink;
        else
            tail = tag->*PrevLink;
        tag->*PrevLink = tag->*NextLink = nullptr;
    }
};
using BlockOrder = TagLinks<&MemTag::Prev, &MemTag::Next>;
using UsedOrder = TagLinks<&MemTag::ListPrev, &MemTag::ListNext>;

// The block list threads the tags of every region. Each new region's first tag goes to the head,
// so address order holds only within a region.
void InsertTagAfter(Heap* heap, MemTag* after, MemTag* tag) {
    BlockOrder::InsertAfter(heap->TagListHead, heap->TagListTail, after, tag);
}

void UnlinkTag(Heap* heap, MemTag* tag) { BlockOrder::Unlink(heap->TagListHead, heap->TagListTail, tag); }

// Walks back in block order to the nearest used tag and inserts after it, or at the head when
// there is none, so the used list also stays in block order. The walk is as long as the run of
// free tags before the block.
void LinkUsedTag(Heap* heap, MemTag* tag) {
    MemTag* before = tag->Prev;
    while (before && !(before->TagFlags & HeapTagFlag_InUse)) before = before->Prev;
    UsedOrder::InsertAfter(heap->UseTagListHead, heap->UseTagListTail, before, tag);
}

void UnlinkUsedTag(Heap* heap, MemTag* tag) { UsedOrder::Unlink(heap->UseTagListHead, heap->UseTagListTail, tag); }

// Hands out 24-bit serials in turn. 0xFFFFFF is returned once, and the next call gives 0.
unsigned int NextSerial(Heap* heap) {
    unsigned int id = heap->NextTagID & 0xFFFFFF;
    heap->NextTagID = id >= 0xFFFFFF ? 0 : id + 1;
    return id;
}

// FileName holds 18 bytes, and a null name is stored as "NoName".
void SetFileName(MemTag* tag, const char* file) {
    if (file == nullptr) file = "NoName";
    const std::size_t length = std::strlen(file);
    static_assert(sizeof tag->FileName == 18);
    // For example, a 30-character path copies bytes 13 to 30, the last being its terminating zero.
    if (length >= 17) {
        // The usual case, a source path: its last 17 characters and the terminator, in one fixed-size copy.
        std::memcpy(tag->FileName, file + length - 17, 18);
        return;
    }
    // Shorter names are zero-filled first, so the field keeps no stale characters from an earlier
    // stamp.
    std::memset(tag->FileName, 0, sizeof tag->FileName);
    std::memcpy(tag->FileName, file, length);
}

void SetLine(MemTag* tag, int line) {
    std::uint32_t l = line < 0 ? 0u : static_cast<std::uint32_t>(line) & 0x3FFFF;
    tag->TagLine = static_cast<std::uint16_t>(l & 0xFFFF);
    tag->TagFlags = static_cast<std::uint8_t>((tag->TagFlags & ~HeapTagFlag_LineHighBits) | (l >> 16));
}

// Stamps a fresh serial and the heap's current time, so a reused or re-carved tag shows its latest
// stamp.
void SetSerialAndTime(Heap* heap, MemTag* tag) {
    unsigned int id = NextSerial(heap);
    tag->TagIDHigh = static_cast<std::uint8_t>(id >> 16);
    tag->TagIDLow = static_cast<std::uint16_t>(id & 0xFFFF);
    tag->TagTime = heap->HeapTime;
}

// The fixed part of every new free tag: magic number, "Free", zeros elsewhere.
constexpr MemTag kFreeTagPattern = [] {
    MemTag t{};
    t.MagicID = HeapMagicID;
    t.FileName[0] = 'F';
    t.FileName[1] = 'r';
    t.FileName[2] = 'e';
    t.FileName[3] = 'e';
    return t;
}();

// A new free tag at `at` (its header bytes were part of a free or released area).
MemTag* MakeFreeTag(Heap* heap, std::uint8_t* at, std::size_t size, HeapMemInfo* region, std::uint8_t flags) {
    // Only the header bytes become addressable. The guards are written by unchecked stores, and
    // the rest of the area stays poisoned as free space.
    Unpoison(at, at + HeapTagSize);
    MemTag* tag = reinterpret_cast<MemTag*>(at);
    // One fixed-size copy of the pattern, then the fields that differ.
    std::memcpy(static_cast<void*>(tag), &kFreeTagPattern, sizeof(MemTag));
    // Callers pass the neighbour flags the new tag needs. Size is cast to 32 bits; every caller
    // passes a span within an existing tag or a capped region.
    tag->TagFlags = flags;
    tag->OwnerHeap = heap;
    tag->UseHeapMem = region;
    SetSerialAndTime(heap, tag);
    tag->Size = static_cast<std::uint32_t>(size);
    WriteGuards(tag);
    return tag;
}

// Turns a free tag that is off its class list into a used block at `user` (steps of carving and splitting).
void CarveTag(Heap* heap, MemTag* tag, std::uint8_t* user, std::size_t userSize, std::size_t roundedSize,
              const char* file, int line) {
    // Precondition: the tag is off its class list. AllocLocked unlinks it first, and
    // ReallocMemory's in-place path releases it without linking.
    ++heap->UseTagNum;
    ++tag->UseHeapMem->UseMemTagCount;
    // TagOf later finds the tag from the user pointer through this offset, e.g. 0x40 when the user
    // bytes begin 0x40 past the tag.
    WriteBackOffset(user, static_cast<std::uint32_t>(user - Bytes(tag)));
    tag->UserSize = static_cast<std::uint32_t>(userSize);
    tag->UserAddress = user;
    // Sets the in-use flag and clears the hidden flag, so a reused block shows again in dumps.
    tag->TagFlags = static_cast<std::uint8_t>((tag->TagFlags | HeapTagFlag_InUse) & ~HeapTagFlag_Hidden);
    tag->MagicID = HeapMagicID;
    SetFileName(tag, file);
    tag->OwnerHeap = heap;
    SetLine(tag, line);
    SetSerialAndTime(heap, tag);
    LinkUsedTag(heap, tag);

    // The rest begins at the first 16-aligned address after the rounded user bytes and the back
    // guard. Take a 0x1000-byte tag with user 0x40 in and 0x30 rounded bytes: the rest lies 0x80
    // in, leaving 0xF80 for a new free tag if that reaches HeapSplitThreshold.
    std::uint8_t* rest = RoundUpPointer(user + roundedSize + HeapGuardSize, 16);
    std::uint8_t* end = End(tag);
    if (static_cast<std::size_t>(end - rest) >= HeapSplitThreshold) {
        // The new free tag sits physically after the carved one (PrevIsNeighbour). It inherits
        // whether the carved tag had a physical successor, and the carved tag now has one.
        MemTag* free = MakeFreeTag(heap, rest, static_cast<std::size_t>(end - rest), tag->UseHeapMem,
                                   static_cast<std::uint8_t>(HeapTagFlag_PrevIsNeighbour |
                                                             (tag->TagFlags & HeapTagFlag_NextIsNeighbour)));
        InsertTagAfter(heap, tag, free);
        LinkFreeTag(heap, free);
        tag->TagFlags |= HeapTagFlag_NextIsNeighbour;
        tag->Size = static_cast<std::uint32_t>(rest - Bytes(tag));
    } else {
        // Without a split, the whole tag, slack included, becomes the used block, so one fewer
        // free tag exists. With a split, the new free tag takes the old one's place in the count.
        --heap->FreeTagNum;
    }
    // Written again because the back guard moves with the shrunken Size.
    WriteGuards(tag);
    // The totals move by the final Size, header and guards included, so used plus free always
    // equals the regions' tag areas.
    heap->TotalFreeSize -= tag->Size;
    heap->TotalUseSize += tag->Size;
    // Only the caller's bytes become addressable; the alignment gap before them and the slack
    // after them stay poisoned.
    Unpoison(user, user + userSize);
}

// Marks a used tag free and takes it off the used list (no merging).
void ReleaseTag(Heap* heap, MemTag* tag) {
    // The counterpart of CarveTag's bookkeeping. Merging, relinking into a class and returning the
    // region are left to the caller.
    --heap->UseTagNum;
    --tag->UseHeapMem->UseMemTagCount;
    ++heap->FreeTagNum;
    heap->TotalUseSize -= tag->Size;
    heap->TotalFreeSize += tag->Size;
    tag->TagFlags &= static_cast<std::uint8_t>(~HeapTagFlag_InUse);
    UnlinkUsedTag(heap, tag);
    // Poisoning leaves the bytes' contents as they are. ReallocMemory's in-place path relies on
    // this when it carves the same address again.
    Poison(Bytes(tag) + HeapTagSize, End(tag));
}

// Merges the free physical neighbour after `tag` (off its class list) into it.
void AbsorbNext(Heap* heap, MemTag* tag) {
    // `tag` must be off its class list, since its Size grows here. The neighbour leaves both its
    // lists, and its old header bytes are poisoned.
    MemTag* next = tag->Next;
    UnlinkFreeTag(heap, next);
    UnlinkTag(heap, next);
    tag->Size += next->Size;
    // The merged tag takes over the neighbour's physical-successor flag, as it now ends where the
    // neighbour ended.
    tag->TagFlags = static_cast<std::uint8_t>((tag->TagFlags & ~HeapTagFlag_NextIsNeighbour) |
                                              (next->TagFlags & HeapTagFlag_NextIsNeighbour));
    --heap->FreeTagNum;
    Poison(next, Bytes(next) + HeapTagSize);
}

bool NextIsFreeNeighbour(const MemTag* tag) {
    // The NextIsNeighbour flag keeps merges inside one region. The last tag of a region may have a
    // block-order successor in another region, but it never has the flag.
    return (tag->TagFlags & HeapTagFlag_NextIsNeighbour) && tag->Next && !(tag->Next->TagFlags & HeapTagFlag_InUse);
}
bool PrevIsFreeNeighbour(const MemTag* tag) {
    return (tag->TagFlags & HeapTagFlag_PrevIsNeighbour) && tag->Prev && !(tag->Prev->TagFlags & HeapTagFlag_InUse);
}

// 0 means the heap's default, and a smaller alignment is raised to it. The result is rounded to
// 16, so with a default of 16, 40 becomes 48, which RoundUp then handles by division.
std::size_t EffectiveAlignment(const Heap* heap, std::size_t alignment) {
    if (alignment == 0) return heap->Aligned;
    if (alignment < heap->Aligned) alignment = heap->Aligned;
    return HeapRoundUp16(alignment);
}

void SubHeapMemoryLocked(Heap* heap, HeapMemInfo* region);
int AddMemoryLocked(Heap* heap, std::size_t size);

// Grows the heap so that a search of `searchSize` finds a tag; false when the system has no memory.
bool GrowLocked(Heap* heap, std::size_t rounded, std::size_t searchSize) {
    // A heap without AutoGrow gets no more memory here; allocation fails once its regions are
    // full.
    if (!heap->AutoGrow) return false;
    int f, s;
    Heap_SizeClass(searchSize, &f, &s);
    // Uses the same class step as FindFreeTag. The new region's tag must fall into that class or
    // above, or the repeated search would miss it.
    if (++s == HeapClassLevels) {
        s = 0;
        ++f;
    }
    if (f >= HeapClassLevels) return false;
    // Enough that the new region's tag falls into the searched class, then the growth unit on top.
    std::size_t e = rounded;
    for (;;) {
        int ef, es;
        Heap_SizeClass(e, &ef, &es);
        if (!ClassBelow(ef, es, f, s)) break;
        std::size_t step = e / 100 > kGrowStep ? e / 100 : kGrowStep;
        e += step;
    }
    // GrowSize comes on top of e. If the system refuses, the share is halved and tried again until
    // it drops under 1 MB, so a GrowSize of 0 gives a single attempt.
    std::size_t part = heap->GrowSize;
    for (;;) {
        // The sum plus the region header and a margin must stay within a 32-bit tag area.
        if (e + part + HeapMemInfoSize + 64 <= kMaxTagAreaSize && AddMemoryLocked(heap, e + part) == 0) return true;
        if (part / 2 < kGrowStep) return false;
        part /= 2;
    }
}

// Allocation with the heap's lock held: search, grow when nothing fits, carve.
std::uint8_t* AllocLocked(Heap* heap, std::size_t size, std::size_t rounded, std::size_t alignment, const char* file,
                          int line) {
    // The search adds two alignments and HeapSearchSlack to the rounded size. That leaves room in
    // a larger tag for the header, the guards and the alignment gap; the check below stops the
    // process if a found tag still cannot hold the block.
    const std::size_t searchSize = RoundDown(rounded + 2 * alignment + HeapSearchSlack, alignment);
    MemTag* tag = FindFreeTag(heap, searchSize);
    if (tag == nullptr) {
        // After a successful growth, the search is repeated once; failing again returns null as
        // for an exhausted heap.
        if (!GrowLocked(heap, rounded, searchSize)) return nullptr;
        tag = FindFreeTag(heap, searchSize);
        if (tag == nullptr) return nullptr;
        // A block that made the heap grow records its rounded size.
        size = rounded;
    }
    // The user address is the first aligned address after the header and front guard.
    std::uint8_t* user = RoundUpPointer(Bytes(tag) + HeapUserOffset, alignment);
    // A found tag that is still too small means the class tables disagree with the tags, and the
    // process stops.
    if (user + rounded + HeapGuardSize > End(tag)) {
        char message[160];
        std::snprintf(message, sizeof message, "TLSF カテゴリ構造エラー 2  MemTag->Size %u", tag->Size);
        Heap_Fatal(message, nullptr);
    }
    UnlinkFreeTag(heap, tag);
    CarveTag(heap, tag, user, size, rounded, file, line);
    return user;
}

// Frees in this order: mark free, merge backwards, merge forwards, then link the result into its
// class. Adjacent free tags therefore never remain, which HeapErrorCheck verifies.
void FreeLocked(Heap* heap, MemTag* tag) {
    ReleaseTag(heap, tag);
    if (PrevIsFreeNeighbour(tag)) {
        MemTag* prev = tag->Prev;
        // The previous tag leaves its class list before its Size grows. It is linked again under
        // its new class at the end.
        UnlinkFreeTag(heap, prev);
        prev->Size += tag->Size;
        UnlinkTag(heap, tag);
        prev->TagFlags = static_cast<std::uint8_t>((prev->TagFlags & ~HeapTagFlag_NextIsNeighbour) |
                                                   (tag->TagFlags & HeapTagFlag_NextIsNeighbour));
        --heap->FreeTagNum;
        Poison(tag, Bytes(tag) + HeapTagSize);
        tag = prev;
    }
    if (NextIsFreeNeighbour(tag)) AbsorbNext(heap, tag);
    LinkFreeTag(heap, tag);
    HeapMemInfo* region = tag->UseHeapMem;
    // A region whose last used block goes away is given back at once. After the merges, one free
    // tag covers its area, which SubHeapMemoryLocked checks.
    if (region->UseMemTagCount == 0 && (region->HeapMemFlags & HeapMemFlag_FromPageCallback))
        SubHeapMemoryLocked(heap, region);
}

int AddMemoryLocked(Heap* heap, std::size_t size) {
    if (!heap->AutoGrow || heap->PageAlloc == nullptr) return -1;
    // The request adds 16 bytes for aligning the region header and is never below kMinPageRequest,
    // so a need of 0x20000 still asks for 0x100010.
    std::size_t ask = HeapRoundUp16(size + 16);
    if (ask < kMinPageRequest) ask = kMinPageRequest;
    HeapPageInfo page;
    std::memset(&page, 0, sizeof page);
    if (heap->PageAlloc(heap->PageCallbackData, &page, ask) != 0) {
        Heap_Log("ヒープ用メモリの確保に失敗しました\n");
        return -1;
    }
    // The callbacks decide the real address and length, and Heap_PageAlloc reports whole pages.
    // The layout is therefore computed from what came back, not from what was asked.
    auto* base = static_cast<std::uint8_t*>(heap->PageGetAddress(heap->PageCallbackData, &page));
    const std::size_t length = heap->PageGetSize(heap->PageCallbackData, &page);
    // The region header sits at the first 16-aligned address, and the tag area follows it. The
    // area is rounded down to 16 and capped at the 32-bit limit.
    std::uint8_t* infoAt = RoundUpPointer(base, 16);
    std::uint8_t* tagArea = infoAt + HeapMemInfoSize;
    std::uint8_t* end = base + length;
    std::size_t areaSize = end > tagArea ? RoundDown(static_cast<std::size_t>(end - tagArea), 16) : 0;
    if (areaSize > kMaxTagAreaSize) areaSize = kMaxTagAreaSize;
    // A page too small for one block is handed back, and the growth fails.
    if (areaSize < HeapMinBlockSize) {
        if (heap->PageFree) heap->PageFree(heap->PageCallbackData, &page);
        return -1;
    }
    // Registered before the tag area is poisoned. The region header itself stays addressable, as
    // the heap reads it directly.
    RegisterRegion(base, length);
    Poison(tagArea, tagArea + areaSize);

    auto* region = reinterpret_cast<HeapMemInfo*>(infoAt);
    std::memset(region, 0, sizeof *region);
    region->TagAreaAddress = tagArea;
    region->TagAreaSize = areaSize;
    region->HeapMemFlags = HeapMemFlag_FromPageCallback;
    region->PageInfo = page;
    // New regions go to the front of the region list. Their single free tag goes to the head of
    // the block list with no neighbour flags, since it is adjacent to no other tag.
    region->Next = heap->HeapMemList;
    if (heap->HeapMemList) heap->HeapMemList->Prev = region;
    heap->HeapMemList = region;

    MemTag* tag = MakeFreeTag(heap, tagArea, areaSize, region, 0);
    region->FirstTag = tag;
    InsertTagAfter(heap, nullptr, tag);
    ++heap->FreeTagNum;
    heap->TotalFreeSize += areaSize;
    LinkFreeTag(heap, tag);
    return 0;
}

void SubHeapMemoryLocked(Heap* heap, HeapMemInfo* region) {
    char message[300];
    // A region may be given back only as one free tag with nothing in use. Each failed check stops
    // the process instead of returning.
    if (region->UseMemTagCount != 0) {
        std::snprintf(message, sizeof message,
                      "SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
                      "HeapMemInfo->UseMemTagCount:%d",
                      region->UseMemTagCount);
        Heap_Fatal(message, nullptr);
    }
    MemTag* tag = region->FirstTag;
    if (tag->TagFlags & HeapTagFlag_InUse)
        Heap_Fatal("SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした", tag);
    if (tag->UseHeapMem != region) {
        std::snprintf(message, sizeof message,
                      "SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません "
                      "MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx",
                      static_cast<unsigned long long>(Address(tag->UseHeapMem)),
                      static_cast<unsigned long long>(Address(region)));
        Heap_Fatal(message, tag);
    }
    // A first tag with a physical successor means the area is still split into more than one tag.
    if (tag->TagFlags & HeapTagFlag_NextIsNeighbour)
        Heap_Fatal("SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります", tag);
    heap->TotalFreeSize -= tag->Size;
    --heap->FreeTagNum;
    UnlinkTag(heap, tag);
    UnlinkFreeTag(heap, tag);
    if (region->Prev)
        region->Prev->Next = region->Next;
    else
        heap->HeapMemList = region->Next;
    if (region->Next) region->Next->Prev = region->Prev;
    // The page description is copied out first, because the region header lives inside the pages
    // being freed.
    HeapPageInfo page = region->PageInfo;
    void* base = heap->PageGetAddress(heap->PageCallbackData, &page);
    std::size_t length = heap->PageGetSize(heap->PageCallbackData, &page);
    Unpoison(base, static_cast<std::uint8_t*>(base) + length);
    UnregisterRegion(base, length);
    heap->PageFree(heap->PageCallbackData, &page);
}

// The tag of a user address, checked for a plausible back offset and the magic number; stops otherwise.
MemTag* TagOf(const void* userAddress, const char* operation) {
    // A caller's pointer is accepted only as far as it looks like one of ours. It must be
    // 16-aligned, its back offset must be a multiple of 16 within [HeapUserOffset, HeapUserOffset
    // + 1 MB], and the header there must carry the magic number.
    const auto* user = static_cast<const std::uint8_t*>(userAddress);
    bool sound = (Address(user) & 15) == 0;
    std::uint32_t offset = sound ? ReadBackOffset(user) : 0;
    sound = sound && offset >= HeapUserOffset && offset <= HeapUserOffset + kMaxAlignment && (offset & 15) == 0;
    if (sound) {
        auto* tag = reinterpret_cast<MemTag*>(const_cast<std::uint8_t*>(user) - offset);
        if (ReadHead(tag).MagicID == HeapMagicID) return tag;
    }
    char message[300];
    std::snprintf(message, sizeof message,
                  "%s Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
                  operation);
    // No return follows, since Heap_Fatal ends the process.
    Heap_Fatal(message, nullptr);
}

// Under the owner heap's lock: the header is still ours, the guards intact and the block in use.
void CheckUsedTag(MemTag* tag, const char* operation, const char* notInUseMessage) {
    // Read under the lock. The || order tests Size against the smallest block before Size is used
    // to find the back guard.
    const TagHead copy = ReadHead(tag);
    char message[400];
    if (copy.MagicID != HeapMagicID) {
        std::snprintf(message, sizeof message,
                      "%s Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
                      operation);
        Heap_Fatal(message, nullptr);
    }
    if (!GuardIntact(Bytes(tag) + HeapTagSize) || copy.Size < HeapMinBlockSize ||
        !GuardIntact(Bytes(tag) + copy.Size - HeapGuardSize)) {
        std::snprintf(message, sizeof message,
                      "%s Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます",
                      operation);
        Heap_Fatal(message, tag);
    }
    // A freed block keeps its magic number and guards, so the in-use flag is what reports a second
    // free or a realloc of freed memory.
    if (!(copy.TagFlags & HeapTagFlag_InUse)) {
        std::snprintf(message, sizeof message, "%s Error : %s", operation, notInUseMessage);
        Heap_Fatal(message, tag);
    }
}

// Read before any lock is taken; the lock to take belongs to the heap named in the tag itself.
Heap* OwnerOf(MemTag* tag) { return ReadHead(tag).OwnerHeap; }

}  // namespace

// ---- public interface -----------------------------------------------------------------------------------

int Heap_Initialize(Heap* heap, unsigned int alignment, int autoGrow, unsigned int growSize, int callbackData,
                    HeapPageAllocFunction pageAlloc, HeapPageGetAddressFunction pageGetAddress,
                    HeapPageGetSizeFunction pageGetSize, HeapPageFreeFunction pageFree) {
    // The whole heap is zeroed first, so every list, count and bitmap starts empty. No region
    // exists until the first allocation grows the heap or Heap_AddMemory is called.
    std::memset(static_cast<void*>(heap), 0, sizeof *heap);
    System_InitializeCriticalSection(&heap->Lock);
    heap->LockReady = 1;
    // The default is 16; other values are rounded up to 16, so 8 becomes 16 and 24 becomes 32.
    heap->Aligned = alignment == 0 ? 16u : static_cast<unsigned int>(HeapRoundUp16(alignment));
    heap->AutoGrow = autoGrow;
    heap->GrowSize = growSize;
    heap->PageCallbackData = callbackData;
    heap->PageAlloc = pageAlloc;
    heap->PageGetAddress = pageGetAddress;
    heap->PageGetSize = pageGetSize;
    heap->PageFree = pageFree;
    return 0;
}

void* Heap_Alloc(Heap* heap, std::size_t size, std::size_t alignment, const char* file, int line) {
    // Refused requests return null without taking the lock.
    if (size == 0 || size > HeapMaxUserSize || alignment > kMaxAlignment) return nullptr;
    const std::size_t a = EffectiveAlignment(heap, alignment);
    // For example, size 37 with the default 16 gives 48 rounded bytes.
    const std::size_t rounded = RoundUp(size, a);
    LockHeap(heap);
    void* user = AllocLocked(heap, size, rounded, a, file, line);
    UnlockHeap(heap);
    return user;
}

// Null is accepted and ignored. The tag and its heap are found before locking, and the full check
// then runs under that heap's lock.
int FreeMemory(void* userAddress) {
    if (userAddress == nullptr) return 0;
    MemTag* tag = TagOf(userAddress, "FreeMemory");
    Heap* heap = OwnerOf(tag);
    LockHeap(heap);
    CheckUsedTag(tag, "FreeMemory", "解放済みのメモリに対して再度解放しようとしました");
    FreeLocked(heap, tag);
    UnlockHeap(heap);
    return 0;
}

void* ReallocMemory(void* userAddress, std::size_t newSize, std::size_t alignment, const char* file, int line) {
    // A null pointer returns null without allocating. A zero or oversized size returns null and
    // leaves the block untouched.
    if (userAddress == nullptr) return nullptr;
    MemTag* tag = TagOf(userAddress, "ReallocMemory");
    Heap* heap = OwnerOf(tag);
    if (newSize == 0 || newSize > HeapMaxUserSize || alignment > kMaxAlignment) return nullptr;
    LockHeap(heap);
    // The block is checked before anything is done with it: a freed block is never brought back to life.
    CheckUsedTag(tag, "ReallocMemory", "解放済みのメモリに対して再確保をしようとしました");
    const std::size_t a = EffectiveAlignment(heap, alignment);
    auto* user = static_cast<std::uint8_t*>(userAddress);
    const bool alignedHere = Address(user) % a == 0;

    // The same size at a suitable address only restamps the tag with the new file, line, serial
    // and time.
    if (newSize == tag->UserSize && alignedHere) {
        tag->MagicID = HeapMagicID;
        tag->TagFlags = static_cast<std::uint8_t>((tag->TagFlags | HeapTagFlag_InUse) & ~HeapTagFlag_Hidden);
        SetFileName(tag, file);
        tag->OwnerHeap = heap;
        SetLine(tag, line);
        SetSerialAndTime(heap, tag);
        UnlockHeap(heap);
        return user;
    }

    const std::size_t rounded = RoundUp(newSize, a);
    // room runs from the user address to the back guard. With 0x40 of room and alignment 16, any
    // new size up to 0x40 fits in place.
    const std::size_t room = static_cast<std::size_t>(End(tag) - HeapGuardSize - user);
    // In place when the block's room holds the new size, or its room and its free neighbour's together.
    const bool inPlace = alignedHere && (RoundDown(room, a) >= rounded ||
                                         (NextIsFreeNeighbour(tag) && RoundDown(room + tag->Next->Size, a) >= rounded));
    if (inPlace) {
        // Released without merging backwards or giving the region back, then carved again at the same address.
        ReleaseTag(heap, tag);
        if (NextIsFreeNeighbour(tag)) AbsorbNext(heap, tag);
        CarveTag(heap, tag, user, newSize, rounded, file, line);
        UnlockHeap(heap);
        return user;
    }

    // When no new block can be had, the old one is left as it was and null is returned.
    std::uint8_t* fresh = AllocLocked(heap, newSize, rounded, a, file, line);
    if (fresh == nullptr) {
        UnlockHeap(heap);
        return nullptr;
    }
    // The caller's bytes: the old user size, or the new size when that is smaller.
    std::memcpy(fresh, user, tag->UserSize < newSize ? tag->UserSize : newSize);
    // Freed only after the copy and under the same lock, so the old bytes cannot be handed out
    // before they are read.
    FreeLocked(heap, tag);
    UnlockHeap(heap);
    return fresh;
}

// Returns the recorded user size: the size asked for, or its rounded value when that allocation
// made the heap grow.
std::size_t GetAllocSize(void* userAddress) {
    MemTag* tag = TagOf(userAddress, "GetAllocSize");
    Heap* heap = OwnerOf(tag);
    LockHeap(heap);
    const TagHead copy = ReadHead(tag);
    if (copy.MagicID != HeapMagicID)
        Heap_Fatal("GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
                   nullptr);
    if (!(copy.TagFlags & HeapTagFlag_InUse))
        Heap_Fatal("GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました", tag);
    std::size_t size = copy.UserSize;
    UnlockHeap(heap);
    return size;
}

int Heap_SetTime(Heap* heap, int seconds) {
    LockHeap(heap);
    // Only the low 16 bits are kept, and each tag stamped afterwards records this value.
    heap->HeapTime = static_cast<std::uint16_t>(seconds & 0xFFFF);
    UnlockHeap(heap);
    return 0;
}

int Heap_AddMemory(Heap* heap, void* address, std::size_t size) {
    // Only regions from the page callbacks are taken; a caller's own memory is refused.
    if (address != nullptr) return -1;
    LockHeap(heap);
    int result = AddMemoryLocked(heap, size);
    UnlockHeap(heap);
    return result;
}

int SubHeapMemory(Heap* heap, void* regionAddress) {
    // regionAddress is the page start the callbacks reported. The header is found by the same
    // 16-byte rounding AddMemoryLocked used, and an address not in the list returns -1.
    auto* info = reinterpret_cast<HeapMemInfo*>(RoundUpPointer(static_cast<std::uint8_t*>(regionAddress), 16));
    LockHeap(heap);
    HeapMemInfo* region = heap->HeapMemList;
    while (region && region != info) region = region->Next;
    if (region == nullptr) {
        UnlockHeap(heap);
        return -1;
    }
    SubHeapMemoryLocked(heap, region);
    UnlockHeap(heap);
    return 0;
}

int Heap_Terminate(Heap* heap) {
    // LockReady is zero for a heap never initialized or already terminated, so such a call does
    // nothing.
    if (!heap->LockReady) return 0;
    LockHeap(heap);
    // Every region goes back whether or not blocks are still in use, so pointers into them are no
    // longer valid afterwards.
    for (HeapMemInfo* region = heap->HeapMemList; region;) {
        HeapMemInfo* next = region->Next;
        if (region->HeapMemFlags & HeapMemFlag_FromPageCallback) {
            HeapPageInfo page = region->PageInfo;
            void* base = heap->PageGetAddress(heap->PageCallbackData, &page);
            std::size_t length = heap->PageGetSize(heap->PageCallbackData, &page);
            Unpoison(base, static_cast<std::uint8_t*>(base) + length);
            UnregisterRegion(base, length);
            heap->PageFree(heap->PageCallbackData, &page);
        }
        region = next;
    }
    heap->HeapMemList = nullptr;
    UnlockHeap(heap);
    System_DeleteCriticalSection(&heap->Lock);
    // Zeroing clears LockReady, which makes any later Heap_Terminate call return at once.
    std::memset(static_cast<void*>(heap), 0, sizeof *heap);
    return 0;
}

// ---- checks ---------------------------------------------------------------------------------------------

int HeapErrorCheck(Heap* heap) {
    constexpr const char* kPrefix = "HeapErrorCheck Error : ";
    char message[400];
    auto fail = [&](const char* text, const MemTag* tag) {
        std::snprintf(message, sizeof message, "%s%s", kPrefix, text);
        Heap_Fatal(message, tag);
    };
    // The whole check runs under the heap's lock and stops the process at the first inconsistency.
    // It returns 0 only when all checks pass.
    LockHeap(heap);

    // Regions: the bound on list walks comes from their total size, so a looped list cannot hang the check.
    std::uint64_t areaTotal = 0;
    std::size_t regionCount = 0;
    // More than 1 << 20 regions is taken as a looped list.
    for (HeapMemInfo* r = heap->HeapMemList; r; r = r->Next) {
        areaTotal += r->TagAreaSize;
        if (++regionCount > (1u << 20)) fail("メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE", nullptr);
    }
    // No more tags can exist than the area total divided by the smallest block, so a longer walk
    // is a cycle.
    const std::uint64_t maxTags = areaTotal / HeapMinBlockSize + 1;

    std::uint64_t total = 0, useTotal = 0;
    std::uint64_t tagCount = 0;
    for (MemTag* tag = heap->TagListHead; tag; tag = tag->Next) {
        if (++tagCount > maxTags) fail("メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています", nullptr);
        if (tag->MagicID != HeapMagicID)
            fail("メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています", nullptr);
        HeapMemInfo* region = heap->HeapMemList;
        while (region && region != tag->UseHeapMem) region = region->Next;
        if (region == nullptr || Bytes(tag) < region->TagAreaAddress || tag->Size < HeapMinBlockSize ||
            Bytes(tag) + tag->Size > region->TagAreaAddress + region->TagAreaSize)
            fail("メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE", tag);
        if (!FrontGuardIntact(tag) || !BackGuardIntact(tag))
            fail("デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", tag);
        if ((Address(tag) & 15) != 0) fail("メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE", tag);
        // With PrevIsNeighbour set, the previous tag must end exactly here; with NextIsNeighbour
        // set, the next tag must start where this one ends.
        if (tag->TagFlags & HeapTagFlag_PrevIsNeighbour) {
            if (tag->Prev == nullptr || Bytes(tag->Prev) + tag->Prev->Size != Bytes(tag)) {
                std::snprintf(message, sizeof message,
                              "%sメモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size ):0x%016llx  "
                              "MemTag:0x%016llx",
                              kPrefix,
                              static_cast<unsigned long long>(tag->Prev ? Address(tag->Prev) + tag->Prev->Size : 0),
                              static_cast<unsigned long long>(Address(tag)));
                Heap_Fatal(message, tag);
            }
        }
        if (tag->TagFlags & HeapTagFlag_NextIsNeighbour) {
            if (Bytes(tag->Next) != Bytes(tag) + tag->Size) {
                std::snprintf(message, sizeof message,
                              "%sメモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( MemTag + MemTag->Size ):0x%016llx",
                              kPrefix, static_cast<unsigned long long>(Address(tag->Next)),
                              static_cast<unsigned long long>(Address(tag) + tag->Size));
                Heap_Fatal(message, tag);
            }
        }
        const bool used = (tag->TagFlags & HeapTagFlag_InUse) != 0;
        // A free tag never touches another free tag physically, because FreeLocked merges them.
        if (!used && PrevIsFreeNeighbour(tag)) fail("空きメモリタグが下位メモリアドレス方向に連続しています", tag);
        if (!used && NextIsFreeNeighbour(tag)) fail("空きメモリタグが上位メモリアドレス方向に連続しています", tag);
        if (used) {
            if (Address(tag->UserAddress) % heap->Aligned != 0) {
                std::snprintf(message, sizeof message,
                              "%sユーザーメモリのアラインが指定されたアラインと異なります  MemTag->UserAddress:0x%016llx  "
                              "Heap->Aligned:0x%08x",
                              kPrefix, static_cast<unsigned long long>(Address(tag->UserAddress)), heap->Aligned);
                Heap_Fatal(message, tag);
            }
            std::uint8_t* user = tag->UserAddress;
            // The user bytes and back guard must lie inside the tag, and the back offset must lead
            // back to this tag.
            if (user < Bytes(tag) + HeapUserOffset || user + tag->UserSize + HeapGuardSize > End(tag) ||
                ReadBackOffset(user) != static_cast<std::uint32_t>(user - Bytes(tag)))
                fail("ユーザーメモリが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE", tag);
        }
        total += tag->Size;
    }
    // Every tag is either used or free, and together they must fill the regions' tag areas
    // exactly.
    if (total != heap->TotalUseSize + heap->TotalFreeSize) {
        std::snprintf(message, sizeof message,
                      "%s総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + Heap->TotalFreeSize ):%lld",
                      kPrefix, static_cast<long long>(total),
                      static_cast<long long>(heap->TotalUseSize + heap->TotalFreeSize));
        Heap_Fatal(message, nullptr);
    }
    if (total != areaTotal) {
        std::snprintf(message, sizeof message, "%s総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld", kPrefix,
                      static_cast<long long>(total), static_cast<long long>(areaTotal));
        Heap_Fatal(message, nullptr);
    }

    // The used list.
    int useNum = 0;
    for (MemTag* tag = heap->UseTagListHead; tag; tag = tag->ListNext) {
        // The walk stops at the number of tags found, so a loop in the used list ends in a count
        // mismatch rather than a hang.
        if (static_cast<std::uint64_t>(++useNum) > tagCount) break;
        if (!(tag->TagFlags & HeapTagFlag_InUse)) fail("使用メモリタグのリストの中に空きメモリタグがありました", tag);
        useTotal += tag->Size;
    }
    if (useNum != heap->UseTagNum) {
        std::snprintf(message, sizeof message, "%s使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d",
                      kPrefix, useNum, heap->UseTagNum);
        Heap_Fatal(message, nullptr);
    }
    if (useTotal != heap->TotalUseSize) {
        std::snprintf(message, sizeof message, "%s使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld",
                      kPrefix, static_cast<long long>(useTotal), static_cast<long long>(heap->TotalUseSize));
        Heap_Fatal(message, nullptr);
    }

    // The size classes.
    int freeNum = 0;
    std::uint64_t freeTotal = 0;
    // Each level bit must agree with its second-level map, and each class bit with its list. Every
    // tag on a list must carry that class, both as computed from its Size and as stored in
    // FLI/SLI.
    for (int i = 0; i < HeapClassLevels; ++i) {
        const bool levelMarked = (heap->FirstLevelBits >> i) & 1;
        if (levelMarked && heap->SecondLevelBits[i] == 0) fail("TLSFエラー　　カテゴリ１テーブルエラー", nullptr);
        if (!levelMarked && heap->SecondLevelBits[i] != 0) fail("TLSFエラー　　カテゴリ１テーブルエラー", nullptr);
        for (int j = 0; j < HeapClassLevels; ++j) {
            MemTag* head = heap->FreeListHead[i * HeapClassLevels + j];
            const bool marked = (heap->SecondLevelBits[i] >> j) & 1;
            if (marked != (head != nullptr)) fail("TLSFエラー　　カテゴリ２テーブルエラー", nullptr);
            for (MemTag* tag = head; tag; tag = tag->ListNext) {
                // freeNum counts across all lists and is bounded by tagCount in the same way.
                if (static_cast<std::uint64_t>(++freeNum) > tagCount) break;
                int f, s;
                Heap_SizeClass(tag->Size, &f, &s);
                if (f != i || s != j) {
                    std::snprintf(message, sizeof message,
                                  "%sTLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  j:%d", kPrefix, f, i,
                                  s, j);
                    Heap_Fatal(message, tag);
                }
                if (tag->FLI != i || tag->SLI != j) {
                    std::snprintf(message, sizeof message,
                                  "%sTLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  "
                                  "SLI:%d",
                                  kPrefix, tag->FLI, f, tag->SLI, s);
                    Heap_Fatal(message, tag);
                }
                if (tag->TagFlags & HeapTagFlag_InUse)
                    fail("TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました", tag);
                freeTotal += tag->Size;
            }
        }
    }
    if (freeNum != heap->FreeTagNum) {
        std::snprintf(message, sizeof message, "%s空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d",
                      kPrefix, freeNum, heap->FreeTagNum);
        Heap_Fatal(message, nullptr);
    }
    if (freeTotal != heap->TotalFreeSize) {
        std::snprintf(message, sizeof message,
                      "%s空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld", kPrefix,
                      static_cast<long long>(freeTotal), static_cast<long long>(heap->TotalFreeSize));
        Heap_Fatal(message, nullptr);
    }
    UnlockHeap(heap);
    return 0;
}

// ---- dumps ----------------------------------------------------------------------------------------------

int Heap_FormatTagLine(const HeapTagInfo& info, char* buffer, std::size_t bufferSize) {
    // Returns the length written, or 0 with nothing written for a null or empty buffer.
    if (buffer == nullptr || bufferSize == 0) return 0;
    int n = std::snprintf(buffer, bufferSize,
                          "\tsize:%10u(%10.3fkb)  user size:%10u(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5u  "
                          "addr:%016llx  data:[",
                          info.Size, static_cast<double>(static_cast<float>(info.Size) / 1024.0f), info.UserSize,
                          static_cast<double>(static_cast<float>(info.UserSize) / 1024.0f), info.Time, info.FileName,
                          info.Line, info.TagID, static_cast<unsigned long long>(Address(info.UserAddress)));
    if (n < 0) return 0;
    // If a small buffer cuts off the header, `at` stops at its last byte.
    std::size_t at = static_cast<std::size_t>(n) < bufferSize ? static_cast<std::size_t>(n) : bufferSize - 1;
    // Each data byte takes three characters, and the bound keeps room for snprintf's four-byte
    // write with its terminator. Sixteen bytes add 48 characters.
    for (int i = 0; i < info.DataLength && at + 4 < bufferSize; ++i) {
        std::snprintf(buffer + at, bufferSize - at, "%02x ", info.Data[i]);
        at += 3;
    }
    // Drops the space after the last data byte.
    if (info.DataLength > 0 && buffer[at - 1] == ' ') --at;
    // "]\n" needs two bytes plus the terminator; without that room, the line ends without them.
    if (at + 3 <= bufferSize) {
        buffer[at++] = ']';
        buffer[at++] = '\n';
    }
    buffer[at] = 0;
    return static_cast<int>(at);
}

int Heap_CollectTagInfo(Heap* heap, std::vector<HeapTagInfo>* out) {
    LockHeap(heap);
    int result = 0;
    // Collected under the lock, so all entries describe one moment, and hidden tags are left out.
    // When memory runs out, -1 is returned and the entries gathered so far stay in `out`.
    try {
        out->reserve(out->size() + static_cast<std::size_t>(heap->UseTagNum > 0 ? heap->UseTagNum : 0));
        for (MemTag* tag = heap->UseTagListHead; tag; tag = tag->ListNext) {
            if (tag->TagFlags & HeapTagFlag_Hidden) continue;
            HeapTagInfo info;
            InfoFromTag(tag, &info);
            out->push_back(info);
        }
    } catch (const std::bad_alloc&) {
        result = -1;
    }
    UnlockHeap(heap);
    return result;
}

int Heap_DumpInfo(Heap* heap) {
    std::vector<HeapTagInfo> tags;
    // Lines are formatted and logged after the collection has released the lock, so they are
    // written at once rather than queued.
    Heap_CollectTagInfo(heap, &tags);
    char line[400];
    for (const HeapTagInfo& info : tags) {
        Heap_FormatTagLine(info, line, sizeof line);
        Heap_Log(line);
    }
    return 0;
}

int Heap_PrintTag(void* userAddress) {
    if (userAddress == nullptr) return -1;
    MemTag* tag = TagOf(userAddress, "Heap_PrintTag");
    Heap* heap = OwnerOf(tag);
    LockHeap(heap);
    HeapTagInfo info;
    InfoFromTag(tag, &info);
    // The hidden flag is read under the lock. A hidden tag prints nothing and still returns 0.
    const bool hidden = (tag->TagFlags & HeapTagFlag_Hidden) != 0;
    UnlockHeap(heap);
    if (hidden) return 0;
    char line[400];
    Heap_FormatTagLine(info, line, sizeof line);
    Heap_Log(line);
    return 0;
}

// Looks up the tag without taking a lock or checking guards. A pointer that fails TagOf's checks
// stops the process.
MemTag* Heap_GetTag(const void* userAddress) { return TagOf(userAddress, "Heap_GetTag"); }

// ---- page callbacks -------------------------------------------------------------------------------------

int Heap_PageAlloc(int, HeapPageInfo* pageInfo, std::size_t size) {
    WinAPI_EnsureLoaded();
    // All three functions must be present before memory is taken, so no region is allocated that
    // could not later be queried or freed.
    if (!WINAPI_HAS(VirtualAlloc) || !WINAPI_HAS(VirtualQuery) || !WINAPI_HAS(VirtualFree)) return -1;
    // Commits `size` bytes; the int callback data is not used.
    void* address = WINAPI_FN(VirtualAlloc)(nullptr, size, Win32::MEM_COMMIT, Win32::PAGE_READWRITE);
    if (address == nullptr) return -1;
    Win32::MEMORY_BASIC_INFORMATION info;
    if (WINAPI_FN(VirtualQuery)(address, &info, sizeof info) == 0) {
        WINAPI_FN(VirtualFree)(address, 0, Win32::MEM_RELEASE);
        return -1;
    }
    std::memset(pageInfo, 0, sizeof *pageInfo);
    pageInfo->Address = address;
    // RegionSize is the committed span in whole pages, so the heap lays its region out over all of
    // it.
    pageInfo->Size = info.RegionSize;
    return 0;
}

void* Heap_PageGetAddress(int, HeapPageInfo* pageInfo) { return pageInfo->Address; }

std::size_t Heap_PageGetSize(int, HeapPageInfo* pageInfo) { return pageInfo->Size; }

int Heap_PageFree(int, HeapPageInfo* pageInfo) {
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(VirtualFree)) return -1;
    // MEM_RELEASE with size 0 frees the whole allocation VirtualAlloc made. Returns 0 on success
    // and -1 on failure.
    return WINAPI_FN(VirtualFree)(pageInfo->Address, 0, Win32::MEM_RELEASE) ? 0 : -1;
}

}  // namespace RaZod
