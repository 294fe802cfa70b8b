// Tests of the heaps: block layout, size classes and splitting, growth, reallocation, tags, dumps and misuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxHeap.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/VirtualMemory.h"
#include "tests/library/memory/LogCapture.h"

using namespace RaZod;
using MemoryTestSupport::EchoDebugOutputToStderr;

namespace {

std::size_t PageSize() {
    Win32::SYSTEM_INFO info;
    Win32::GetSystemInfo(&info);
    return info.dwPageSize;
}

std::uint8_t* Bytes(void* p) { return static_cast<std::uint8_t*>(p); }
std::uint8_t* Bytes(MemTag* tag) { return reinterpret_cast<std::uint8_t*>(tag); }

// Writes one byte where the sanitizer would stop a normal write (guard bytes, tag headers).
__attribute__((no_sanitize_address)) void Scribble(std::uint8_t* at, std::uint8_t value) {
    *reinterpret_cast<volatile std::uint8_t*>(at) = value;
}

// A heap like the allocator's small heap: alignment 16, 4 MB growth unit, system pages.
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        Heap_Initialize(&heap, 16, 1, 0x400000, 0, Heap_PageAlloc, Heap_PageGetAddress, Heap_PageGetSize,
                        Heap_PageFree);
    }
    void TearDown() override { Heap_Terminate(&heap); }
    void* Alloc(std::size_t size, std::size_t alignment = 0) {
        return Heap_Alloc(&heap, size, alignment, "HeapTest.cpp", 1);
    }
    static MemTag* Tag(void* p) { return Heap_GetTag(p); }
    static unsigned int TagID(void* p) { return (Tag(p)->TagIDHigh << 16) | Tag(p)->TagIDLow; }

    Heap heap;
};

TEST_F(HeapTest, FirstBlockGrowsTheHeapAndRecordsItsRoundedSize) {
    // The layout of a 64-bit build: a 104-byte tag, user data 128 bytes after it, 160-byte smallest block.
    if (sizeof(void*) == 8) {
        EXPECT_EQ(HeapTagSize, 104u);
        EXPECT_EQ(HeapRoundUp16(HeapUserOffset), 128u);
        EXPECT_EQ(HeapMinBlockSize, 160u);
        EXPECT_EQ(HeapSplitThreshold, 176u);
    }
    const int regionsBefore = Win32::Stub_GetVirtualAllocCount();
    void* first = Alloc(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Win32::Stub_GetVirtualAllocCount(), regionsBefore + 1);
    MemTag* tag = Tag(first);
    EXPECT_EQ(Bytes(first) - Bytes(tag), static_cast<std::ptrdiff_t>(HeapRoundUp16(HeapUserOffset)));
    EXPECT_EQ(GetAllocSize(first), 16u);  // the block that made the heap grow keeps the rounded size
    EXPECT_EQ(tag->Size, HeapMinBlockSize);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 16, 0u);

    // Region: the request (1 byte as 16) plus 1 MB plus the 4 MB unit, 16 bytes more, in whole pages.
    HeapMemInfo* region = heap.HeapMemList;
    ASSERT_NE(region, nullptr);
    const std::size_t asked = HeapRoundUp16(16 + 0x100000 + 0x400000 + 16);
    EXPECT_EQ(region->PageInfo.Size, (asked + PageSize() - 1) / PageSize() * PageSize());
    EXPECT_EQ(region->TagAreaAddress, reinterpret_cast<std::uint8_t*>(region) + HeapMemInfoSize);
    EXPECT_EQ(region->FirstTag, tag);
    EXPECT_EQ(heap.FreeTagNum, 1);

    void* second = Alloc(1);
    EXPECT_EQ(GetAllocSize(second), 1u);
    EXPECT_EQ(Bytes(second), Bytes(first) + HeapMinBlockSize);  // carved from the tail left behind
    EXPECT_EQ(heap.UseTagNum, 2);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
}

TEST_F(HeapTest, HeapWithoutGrowthHasNothingToGive) {
    Heap fixed;
    Heap_Initialize(&fixed, 0, 0, 0x400000, 0, Heap_PageAlloc, Heap_PageGetAddress, Heap_PageGetSize, Heap_PageFree);
    EXPECT_EQ(fixed.Aligned, 16u);
    EXPECT_EQ(Heap_Alloc(&fixed, 10, 0, "x", 1), nullptr);
    EXPECT_EQ(Heap_AddMemory(&fixed, nullptr, 0x100000), -1);
    Heap_Terminate(&fixed);
}

// A hole of a known size between two used blocks, then one request: the search size (request rounded to 16
// plus 192 on this build) is raised into the class above its own, so a hole is taken only when its class lies
// above; the tail is split off only when it holds at least HeapSplitThreshold bytes.
struct HoleCase {
    std::size_t holeUser;  // the freed block's size: the hole is holeUser + 144 bytes
    std::size_t request;
    bool takesHole;
    bool splits;
};

TEST_F(HeapTest, SearchClassAndSplitThreshold) {
    ASSERT_EQ(sizeof(void*), 8u) << "the cases below are worked out for the 64-bit layout";
    const HoleCase cases[] = {
        {368, 304, true, false},   // hole 512, class (9,0); search 496 -> (8,31): taken, 64 left over
        {368, 320, false, false},  // search 512 -> (9,1): the hole would hold it but is not taken
        {464, 304, true, false},   // hole 608: 160 bytes left, below the threshold, stay in the block
        {480, 304, true, true},    // hole 624: 176 bytes left become a free tag
    };
    for (const HoleCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "hole user " << c.holeUser << " request " << c.request);
        Heap_Terminate(&heap);
        SetUp();
        void* before = Alloc(16);
        void* hole = Alloc(c.holeUser);
        void* after = Alloc(16);
        const std::uint32_t holeSize = Tag(hole)->Size;
        EXPECT_EQ(holeSize, c.holeUser + 144);
        FreeMemory(hole);
        const int freeTags = heap.FreeTagNum;
        void* p = Alloc(c.request);
        EXPECT_EQ(p == hole, c.takesHole);
        if (c.takesHole) {
            EXPECT_EQ(heap.FreeTagNum, c.splits ? freeTags : freeTags - 1);
            EXPECT_EQ(Tag(p)->Size, c.splits ? 128 + c.request + 16 : holeSize);
        }
        EXPECT_EQ(HeapErrorCheck(&heap), 0);
        FreeMemory(p);
        FreeMemory(before);
        FreeMemory(after);
    }
}

TEST_F(HeapTest, FreeingTheLastBlockOfARegionGivesItBack) {
    const int regionsBefore = Win32::Stub_GetVirtualAllocCount();
    void* a = Alloc(100);
    void* b = Alloc(5000);
    EXPECT_EQ(Win32::Stub_GetVirtualAllocCount(), regionsBefore + 1);
    FreeMemory(a);
    EXPECT_NE(heap.HeapMemList, nullptr);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    FreeMemory(b);
    EXPECT_EQ(heap.HeapMemList, nullptr);
    EXPECT_EQ(Win32::Stub_GetVirtualAllocCount(), regionsBefore);
    EXPECT_EQ(heap.FreeTagNum, 0);
    EXPECT_EQ(heap.TotalFreeSize, 0u);
    EXPECT_EQ(heap.TagListHead, nullptr);
    EXPECT_EQ(FreeMemory(nullptr), 0);
}

TEST_F(HeapTest, RegionsAddedAndRemovedByHand) {
    int local = 0;
    EXPECT_EQ(Heap_AddMemory(&heap, &local, 4096), -1);  // only regions from the page callbacks
    const int regionsBefore = Win32::Stub_GetVirtualAllocCount();
    ASSERT_EQ(Heap_AddMemory(&heap, nullptr, 1000), 0);  // raised to the smallest request, 0x100010 bytes
    ASSERT_NE(heap.HeapMemList, nullptr);
    EXPECT_GE(heap.HeapMemList->PageInfo.Size, 0x100010u);
    EXPECT_EQ(heap.FreeTagNum, 1);
    EXPECT_EQ(heap.TotalFreeSize, heap.HeapMemList->TagAreaSize);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    EXPECT_EQ(SubHeapMemory(&heap, &local), -1);  // not a region of this heap
    EXPECT_EQ(SubHeapMemory(&heap, heap.HeapMemList->PageInfo.Address), 0);
    EXPECT_EQ(heap.HeapMemList, nullptr);
    EXPECT_EQ(heap.FreeTagNum, 0);
    EXPECT_EQ(Win32::Stub_GetVirtualAllocCount(), regionsBefore);
}

TEST_F(HeapTest, LargeRequestGetsARegionOfItsOwnSize) {
    void* small = Alloc(16);
    const std::size_t big = 20 * 1024 * 1024;
    auto* p = static_cast<std::uint8_t*>(Alloc(big));
    ASSERT_NE(p, nullptr);
    p[0] = 1;
    p[big - 1] = 2;
    EXPECT_EQ(GetAllocSize(p), big);  // grew: rounded to 16, already a multiple
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    FreeMemory(p);
    FreeMemory(small);
}

TEST_F(HeapTest, AlignmentsAreMultiplesOf16) {
    void* keep = Alloc(16);
    for (std::size_t alignment : {1u, 16u, 24u, 64u, 4096u}) {
        SCOPED_TRACE(alignment);
        void* p = Alloc(100, alignment);
        ASSERT_NE(p, nullptr);
        const std::size_t expected = alignment < 16 ? 16 : HeapRoundUp16(alignment);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % expected, 0u);
        std::memset(p, 0x5A, 100);
        EXPECT_EQ(HeapErrorCheck(&heap), 0);
        FreeMemory(p);
    }
    EXPECT_EQ(Heap_Alloc(&heap, 0, 0, "x", 1), nullptr);
    EXPECT_EQ(Heap_Alloc(&heap, 16, 0x200000, "x", 1), nullptr);            // alignment too large
    EXPECT_EQ(Heap_Alloc(&heap, HeapMaxUserSize + 1, 0, "x", 1), nullptr);  // beyond a 32-bit tag
    FreeMemory(keep);
}

TEST_F(HeapTest, ReallocationInPlaceAndMoving) {
    void* keep = Alloc(16);
    auto* p = static_cast<std::uint8_t*>(Alloc(64));
    void* neighbour = Alloc(64);
    void* guard = Alloc(64);
    for (int i = 0; i < 64; ++i) p[i] = static_cast<std::uint8_t>(i);

    // Same size: same address, a new serial number.
    const unsigned int id = TagID(p);
    EXPECT_EQ(ReallocMemory(p, 64, 0, "Other.cpp", 7), p);
    EXPECT_NE(TagID(p), id);
    EXPECT_STREQ(Tag(p)->FileName, "Other.cpp");

    // Shrinking stays in place.
    EXPECT_EQ(ReallocMemory(p, 40, 0, "x", 1), p);
    EXPECT_EQ(GetAllocSize(p), 40u);

    // Growing into the free neighbour stays in place.
    FreeMemory(neighbour);
    EXPECT_EQ(ReallocMemory(p, 150, 0, "x", 1), p);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(p[i], i);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);

    // No room: a new block with the old contents, the old one freed.
    const int used = heap.UseTagNum;
    auto* q = static_cast<std::uint8_t*>(ReallocMemory(p, 5000, 0, "x", 1));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(q[i], i);
    EXPECT_EQ(heap.UseTagNum, used);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);

    // A new alignment the block does not meet moves it.
    auto* r = static_cast<std::uint8_t*>(ReallocMemory(q, 5000, 4096, "x", 1));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % 4096, 0u);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(r[i], i);

    EXPECT_EQ(ReallocMemory(r, 0, 0, "x", 1), nullptr);  // size 0: nothing happens
    EXPECT_EQ(GetAllocSize(r), 5000u);
    EXPECT_EQ(ReallocMemory(nullptr, 10, 0, "x", 1), nullptr);
    FreeMemory(r);
    FreeMemory(guard);
    FreeMemory(keep);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
}

TEST_F(HeapTest, SerialNumberWrapsAfter24Bits) {
    void* first = Alloc(16);
    heap.NextTagID = 0xFFFFFF;
    void* p = Alloc(16);  // its serial, then the split tail's
    void* q = Alloc(16);
    EXPECT_EQ(TagID(p), 0xFFFFFFu);
    EXPECT_EQ(TagID(q), 1u);
    FreeMemory(q);
    FreeMemory(p);
    FreeMemory(first);
}

struct SourceTagCase {
    const char* file;
    int line;
    const char* name;
    int storedLine;
};

TEST_F(HeapTest, SourceTagKeepsTheLast17CharactersAnd18BitLine) {
    const SourceTagCase cases[] = {
        {"Short.cpp", 12, "Short.cpp", 12},
        {"/very/long/path/to/Library/Main/DxGraphics.cpp", 70000, "in/DxGraphics.cpp", 70000},
        {nullptr, -5, "NoName", 0},
        {"Lines.cpp", 0x40000 + 3, "Lines.cpp", 3},
    };
    for (const SourceTagCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* p = Heap_Alloc(&heap, 8, 0, c.file, c.line);
        std::vector<HeapTagInfo> tags;
        ASSERT_EQ(Heap_CollectTagInfo(&heap, &tags), 0);
        ASSERT_FALSE(tags.empty());
        const HeapTagInfo& info = tags.back();  // the newest block lies last in the region's order
        EXPECT_EQ(info.UserAddress, p);
        EXPECT_STREQ(info.FileName, c.name);
        EXPECT_EQ(info.Line, c.storedLine);
        EXPECT_EQ(std::strlen(info.FileName), std::strlen(c.name));
    }
}

TEST_F(HeapTest, TagLineFormat) {
    HeapTagInfo info{};
    info.Size = 2048;
    info.UserSize = 100;
    info.Time = 7;
    std::strcpy(info.FileName, "VeVovori.cpp");
    info.Line = 200000;
    info.TagID = 42;
    info.UserAddress = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0x7f0012345670ull));
    info.Data[0] = 0xAB;
    info.Data[1] = 0x01;
    info.DataLength = 2;
    char line[400];
    Heap_FormatTagLine(info, line, sizeof line);
    EXPECT_STREQ(line,
                 "\tsize:      2048(     2.000kb)  user size:       100(     0.098kb)  time:00007  "
                 "file:VeVovori.cpp                line:200000  ID:42     addr:00007f0012345670  data:[ab 01]\n");

    // The dump of a live block through the log.
    void* warm = Heap_Alloc(&heap, 16, 0, "Warm.cpp", 1);  // the heap has grown: sizes are kept exactly
    MemoryTestSupport::LogCapture capture;
    auto* p = static_cast<std::uint8_t*>(Heap_Alloc(&heap, 3, 0, "Dumped.cpp", 99));
    p[0] = 0x10;
    p[1] = 0x20;
    p[2] = 0x30;
    Heap_DumpInfo(&heap);
    Heap_PrintTag(p);
    const std::string text = capture.Text();
    EXPECT_NE(text.find("file:Dumped.cpp"), std::string::npos) << text;
    EXPECT_NE(text.find("line:99 "), std::string::npos) << text;
    EXPECT_NE(text.find("data:[10 20 30]"), std::string::npos) << text;
    FreeMemory(p);
    FreeMemory(warm);
}

// ---- misuse stops the process ----

struct MisuseCase {
    const char* name;
    void (*act)(Heap* heap);
    const char* message;
};

void* Block(Heap* heap, std::size_t size) { return Heap_Alloc(heap, size, 0, "Misuse.cpp", 5); }

const MisuseCase kMisuse[] = {
    {"bad magic number",
     [](Heap* heap) {
         void* p = Block(heap, 32);
         Heap_GetTag(p)->MagicID = 0x12345678;
         FreeMemory(p);
     },
     "FreeMemory Error : メモリタグの MagicID が不正です"},
    {"pointer into the middle of a block",
     [](Heap* heap) {
         auto* p = static_cast<std::uint8_t*>(Block(heap, 64));
         std::memset(p, 0, 64);
         FreeMemory(p + 32);
     },
     "FreeMemory Error : メモリタグの MagicID が不正です"},
    {"damaged front guard",
     [](Heap* heap) {
         void* p = Block(heap, 32);
         Scribble(Bytes(Heap_GetTag(p)) + HeapTagSize + 3, 0);
         FreeMemory(p);
     },
     "FreeMemory Error : デバッグ領域の破壊を確認しました"},
    {"write past the end found by the check",
     [](Heap* heap) {
         auto* p = static_cast<std::uint8_t*>(Block(heap, 32));
         Block(heap, 32);
         Scribble(p + 32, 0x55);  // the first back guard byte
         HeapErrorCheck(heap);
     },
     "HeapErrorCheck Error : デバッグ領域の破壊を確認しました"},
    {"double free",
     [](Heap* heap) {
         void* p = Block(heap, 32);
         Block(heap, 32);  // keeps the region
         FreeMemory(p);
         FreeMemory(p);
     },
     "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました"},
    {"reallocation of a freed block",
     [](Heap* heap) {
         void* p = Block(heap, 32);
         Block(heap, 32);
         FreeMemory(p);
         ReallocMemory(p, 32, 0, "x", 1);
     },
     "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました"},
    {"size of a freed block",
     [](Heap* heap) {
         void* p = Block(heap, 32);
         Block(heap, 32);
         FreeMemory(p);
         GetAllocSize(p);
     },
     "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を"},
    {"region removed while in use",
     [](Heap* heap) {
         Block(heap, 32);
         SubHeapMemory(heap, heap->HeapMemList->PageInfo.Address);
     },
     "SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました"},
    {"free-tag count out of step",
     [](Heap* heap) {
         Block(heap, 32);
         ++heap->FreeTagNum;
         HeapErrorCheck(heap);
     },
     "HeapErrorCheck Error : 空きメモリタグの数が一致しません"},
    {"class bitmap out of step",
     [](Heap* heap) {
         Block(heap, 32);
         heap->SecondLevelBits[3] |= 1;
         heap->FirstLevelBits |= 1u << 3;
         HeapErrorCheck(heap);
     },
     "HeapErrorCheck Error : TLSFエラー"},
};

using HeapDeathTest = HeapTest;

TEST_F(HeapDeathTest, MisuseIsReportedAndStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const MisuseCase& c : kMisuse) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                EchoDebugOutputToStderr();
                c.act(&heap);
            },
            ::testing::ExitedWithCode(255), c.message);
    }
}

#if RAZOD_ASAN
// The sanitizer sees our blocks as malloc's: bytes past the size asked for, and freed blocks, are off limits.
TEST_F(HeapDeathTest, SanitizerCatchesOverrunAndUseAfterFree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Block(&heap, 16);  // the block that grows the heap keeps a rounded size
            auto* p = static_cast<volatile std::uint8_t*>(Block(&heap, 20));
            p[20] = 1;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile std::uint8_t*>(Block(&heap, 20));
            Block(&heap, 20);
            FreeMemory(const_cast<std::uint8_t*>(p));
            (void)p[0];
        },
        "use-after-poison");
}
#endif

}  // namespace
