// Tests of the tracked allocator: heap choice, counters, reallocation, dumps, out of memory and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DxHeap.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/VirtualMemory.h"
#include "tests/library/memory/LogCapture.h"

#if RAZOD_ASAN
#include <sanitizer/lsan_interface.h>
#endif

using namespace RaZod;
using MemoryTestSupport::LogCapture;

namespace {

// Every test starts from fresh heaps, so that growth and counters are its own.
class AllocatorTest : public ::testing::Test {
protected:
    // SetUp tears down any heaps left over, so each test starts with none and its first allocation
    // grows a heap. The block that grows a heap keeps a rounded size, which is why several tests
    // allocate a small warm block before they read the counters.
    void SetUp() override { Memory_Terminate(); }
    void TearDown() override {
        // The VirtualAlloc limit goes back to 0 before the heaps are torn down, so a limit set by
        // an out-of-memory test does not carry into the next test.
        Win32::Stub_SetVirtualAllocLimit(0);
        Memory_Terminate();
    }
};

// A 0-byte request is stored as a 1-byte block: the total rises by 1 and the count by 1. Freeing
// null changes neither counter.
TEST_F(AllocatorTest, ZeroBytesIsOneByteAndCounts) {
    void* warm = DXALLOC(16);  // the heap has grown already
    const unsigned int total = Memory_GetAllocTotalSize();
    const int count = Memory_GetAllocCount();
    void* p = Memory_Alloc(0, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetAllocSize(p), 1u);
    EXPECT_EQ(Memory_GetAllocTotalSize(), total + 1);
    EXPECT_EQ(Memory_GetAllocCount(), count + 1);
    Memory_Free(p);
    Memory_Free(nullptr);
    EXPECT_EQ(Memory_GetAllocTotalSize(), total);
    EXPECT_EQ(Memory_GetAllocCount(), count);
    DXFREE(warm);
}

TEST_F(AllocatorTest, SizeChoosesTheHeap) {
    struct Case {
        std::size_t size;
        bool small;
    };
    // The cases straddle the cut: 0x10000 (65536 bytes) still goes to the small heap and 0x10001
    // goes to the large one, so only requests above 64 KB take the large heap.
    const Case cases[] = {{1, true}, {0x10000, true}, {0x10001, false}, {3 * 1024 * 1024, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        void* p = DXALLOC(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Heap_GetTag(p)->OwnerHeap, c.small ? Memory_GetSmallHeap() : Memory_GetLargeHeap());
        DXFREE(p);
    }
}

// A fresh 1 MB request would go to the large heap, yet growing a small-heap block to 1 MB keeps it
// on the small heap with its first 100 bytes intact.
TEST_F(AllocatorTest, ReallocationStaysOnItsHeapAndKeepsCounts) {
    void* warm = DXALLOC(16);
    auto* p = static_cast<std::uint8_t*>(DXALLOC(100));
    for (int i = 0; i < 100; ++i) p[i] = static_cast<std::uint8_t>(i);
    const unsigned int before = Memory_GetAllocTotalSize();
    auto* q = static_cast<std::uint8_t*>(DXREALLOC(p, 1024 * 1024));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Heap_GetTag(q)->OwnerHeap, Memory_GetSmallHeap());
    for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], i);
    // Worked example: the old 100 bytes leave the total and the new block's recorded size enters
    // it, so an exact 1048576-byte block adds 1048476.
    EXPECT_EQ(Memory_GetAllocTotalSize(), before - 100 + GetAllocSize(q));

    // A new size of 0 fails with the dump; the old block stays valid and counted.
    LogCapture capture;
    const int count = Memory_GetAllocCount();
    // A size of 0 returns null and writes the allocation dump. The count is unchanged and q is
    // neither moved nor freed, so q[99] still reads 99.
    EXPECT_EQ(DXREALLOC(q, 0), nullptr);
    EXPECT_NE(capture.Text().find("Alloc memory dump"), std::string::npos);
    EXPECT_EQ(Memory_GetAllocCount(), count);
    EXPECT_EQ(q[99], 99);
    DXFREE(q);

    // Reallocating null allocates a block of the exact size, and DXCALLOC hands back bytes that
    // all read 0.
    void* fresh = DXREALLOC(nullptr, 40);  // a null block allocates
    EXPECT_EQ(GetAllocSize(fresh), 40u);
    void* zeroed = DXCALLOC(64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<std::uint8_t*>(zeroed)[i], 0);
    DXFREE(fresh);
    DXFREE(zeroed);
    DXFREE(warm);
    EXPECT_EQ(Memory_CheckHeaps(), 0);
}

// The dump shows the file name without its directory, the line followed by a space, the block's
// first bytes in hex, and a totals line giving the live block count.
TEST_F(AllocatorTest, LiveBlocksShowInTheDumpAndTotalsReturnToZero) {
    LogCapture capture;
    auto* leak = static_cast<char*>(Memory_Alloc(24, "Source/Library/Main/DxLeakyModule.cpp", 321));
    std::memcpy(leak, "LEAK", 4);
    Memory_DumpAllocations();
    std::string text = capture.Text();
    EXPECT_NE(text.find("Alloc memory dump"), std::string::npos) << text;
    EXPECT_NE(text.find("file:DxLeakyModule.cpp"), std::string::npos) << text;
    EXPECT_NE(text.find("line:321 "), std::string::npos) << text;
    EXPECT_NE(text.find("data:[4c 45 41 4b "), std::string::npos) << text;
    EXPECT_NE(text.find("\tTotal size:"), std::string::npos) << text;
    EXPECT_NE(text.find("Alloc num:1"), std::string::npos) << text;

    Memory_Free(leak);
    LogCapture totals;
    Memory_LogTotals();
    // The log puts its time stamp in front of the line.
    const std::string line = totals.Text();
    // With no live blocks the totals line must end with zero bytes, 0.000 kb and a count of 0.
    const std::string expected = "\tTotal size:0(0.000kb)  Alloc num:0";
    ASSERT_GE(line.size(), expected.size()) << line;
    EXPECT_EQ(line.substr(line.size() - expected.size()), expected) << line;
}

TEST_F(AllocatorTest, OutOfMemoryDumpsAndFails) {
    void* keep = DXALLOC(100);
    LogCapture capture;
    // A 1 MB limit makes growth for a 40 MB request fail. The allocator logs the failure text and
    // a dump listing the live keep block from this file, returns null, and leaves the count
    // unchanged.
    Win32::Stub_SetVirtualAllocLimit(1024 * 1024);
    const int count = Memory_GetAllocCount();
    EXPECT_EQ(DXALLOC(40 * 1024 * 1024), nullptr);
    EXPECT_EQ(Memory_GetAllocCount(), count);
    const std::string text = capture.Text();
    EXPECT_NE(text.find("ヒープ用メモリの確保に失敗しました"), std::string::npos) << text;
    EXPECT_NE(text.find("Alloc memory dump"), std::string::npos) << text;
    EXPECT_NE(text.find("file:AllocatorTest.cpp"), std::string::npos) << text;  // `keep` is listed
    DXFREE(keep);
}

TEST_F(AllocatorTest, GrowthHalvesTheUnitWhenMemoryIsShort) {
    // 70,000 bytes need about 1.07 MB; 32, 16, 8, 4 and 2 MB on top are refused, 1 MB fits under 3 MB.
    Win32::Stub_SetVirtualAllocLimit(3 * 1024 * 1024);
    void* p = DXALLOC(70000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Win32::Stub_GetVirtualAllocRefusals(), 5);
    DXFREE(p);
}

TEST_F(AllocatorTest, BlocksRecordTheSecondOfTheirAllocation) {
    void* warm = DXALLOC(8);  // the heaps exist
    // The stamp is compared with the current second masked to 16 bits. The previous second is also
    // accepted in case the second turned between the allocation and the read.
    Memory_Process();
    void* p = DXALLOC(8);
    const int now = (System_GetTickMilliseconds() / 1000) & 0xFFFF;
    const int stamped = Heap_GetTag(p)->TagTime;
    // The previous second wraps: when now is 0, (0 - 1) & 0xFFFF gives 0xFFFF.
    EXPECT_TRUE(stamped == now || stamped == ((now - 1) & 0xFFFF)) << stamped << " vs " << now;
    DXFREE(p);
    DXFREE(warm);
}

TEST_F(AllocatorTest, FreeAfterTerminateIsHarmless) {
    void* p = DXALLOC(32);
    Memory_Terminate();
    EXPECT_EQ(Memory_GetAllocCount(), 0);
    // Memory_Terminate has already dropped the count to 0, and freeing a pointer from the
    // torn-down heaps leaves it at 0.
    DXFREE(p);  // went back to the system with its heap
    EXPECT_EQ(Memory_GetAllocCount(), 0);
    void* q = DXALLOC(32);  // the heaps come back
    EXPECT_NE(q, nullptr);
    EXPECT_EQ(Memory_GetAllocCount(), 1);
    DXFREE(q);
}

TEST_F(AllocatorTest, ThreadsAllocateAndFreeTogether) {
    const int count = Memory_GetAllocCount();
    // Each of four threads (seeds 100 to 103) runs 3000 random steps on its own list. Ops 0 to 3,
    // or an empty list, allocate; op 7 reallocates; ops 4 to 6 free. Blocks are filled with the
    // seed's low byte and sampled every 97 bytes, so a write by another thread would show up.
    auto worker = [](unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::pair<std::uint8_t*, std::size_t>> live;
        for (int step = 0; step < 3000; ++step) {
            const unsigned op = rng() % 8;
            if (op < 4 || live.empty()) {
                // One allocation in eight asks for 65536 to 265535 bytes, so both heaps are used
                // at once; the rest ask for 1 to 2000 bytes.
                std::size_t size = rng() % 8 == 0 ? 0x10000 + rng() % 200000 : 1 + rng() % 2000;
                auto* p = static_cast<std::uint8_t*>(DXALLOC(size));
                ASSERT_NE(p, nullptr);
                std::memset(p, static_cast<int>(seed), size);
                live.emplace_back(p, size);
            } else {
                std::size_t i = rng() % live.size();
                auto [p, size] = live[i];
                for (std::size_t k = 0; k < size; k += 97) ASSERT_EQ(p[k], static_cast<std::uint8_t>(seed));
                if (op == 7) {
                    // rng() % 3000 can be 0, so a reallocation to the same size is also exercised.
                    std::size_t grown = size + rng() % 3000;
                    auto* q = static_cast<std::uint8_t*>(DXREALLOC(p, grown));
                    ASSERT_NE(q, nullptr);
                    std::memset(q, static_cast<int>(seed), grown);
                    live[i] = {q, grown};
                } else {
                    DXFREE(p);
                    // The freed entry is replaced by the last one, keeping removal constant-time;
                    // the order of the list does not matter.
                    live[i] = live.back();
                    live.pop_back();
                }
            }
        }
        for (auto& [p, size] : live) DXFREE(p);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) threads.emplace_back(worker, 100 + t);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(Memory_GetAllocCount(), count);
    EXPECT_EQ(Memory_CheckHeaps(), 0);
}

}  // namespace

namespace {

// A log that reaches into the allocator from another thread: had the allocator or a heap kept its lock while
// writing to the log, the probe would wait (a log that allocates under its own lock would deadlock there).
std::atomic<int> s_logCalls{0};
std::atomic<int> s_blockedProbes{0};

// Runs on every log line. A detached thread calls into the allocator and the heap check while the
// hook waits up to 400 × 5 ms = 2 s; if the probe has not finished by then, the line counts as
// blocked. The flag is shared-owned so the detached thread can still write it after the hook
// returns.
void ProbingHook(const char16_t*) {
    ++s_logCalls;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done] {
        Memory_CheckHeaps();
        Memory_GetAllocCount();
        *done = true;
    }).detach();
    for (int i = 0; i < 400 && !*done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!*done) ++s_blockedProbes;
}

// The dump, a failed 40 MB growth (message, dump and check) and Heap_DumpInfo each log through the
// hook. More than 8 lines must arrive, and no probe may block.
TEST_F(AllocatorTest, LogIsWrittenWithNoAllocatorOrHeapLockHeld) {
    void* keep = DXALLOC(100);
    s_logCalls = 0;
    s_blockedProbes = 0;
    Win32::Stub_SetDebugOutputHook(&ProbingHook);
    Memory_DumpAllocations();
    Win32::Stub_SetVirtualAllocLimit(1024 * 1024);
    EXPECT_EQ(DXALLOC(40 * 1024 * 1024), nullptr);  // growth failure message, dump and check
    Win32::Stub_SetVirtualAllocLimit(0);
    Heap_DumpInfo(Memory_GetSmallHeap());
    Win32::Stub_SetDebugOutputHook(nullptr);
    EXPECT_GT(s_logCalls.load(), 8);
    EXPECT_EQ(s_blockedProbes.load(), 0);
    DXFREE(keep);
}

#if RAZOD_ASAN
// A pointer to the C++ run time's memory kept only inside one of our blocks is not a leak.
__attribute__((noinline)) void* HolderOfRuntimeBlock() {
    auto** holder = static_cast<int**>(DXALLOC(sizeof(int*)));
    *holder = new int(5);
    return holder;
}

TEST_F(AllocatorTest, LeakCheckerSeesPointersInsideOurBlocks) {
    void* holder = HolderOfRuntimeBlock();
    // The leak check returns 0 only if the new int is reached through the pointer stored inside
    // the DXALLOC block.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    delete *static_cast<int**>(holder);
    DXFREE(holder);
}
#endif

// The stop after a corruption neither hangs nor recurses when the log allocates from the broken heap.
void AllocatingHook(const char16_t* text) {
    // Every log line allocates and frees 64 bytes, so the report of a corrupted heap re-enters the
    // allocator on that heap.
    MemoryTestSupport::EchoToStderr(text);
    void* p = DXALLOC(64);
    DXFREE(p);
}

using AllocatorDeathTest = AllocatorTest;

TEST_F(AllocatorDeathTest, CorruptionStopsEvenWhenTheLogAllocates) {
    // Each EXPECT_EXIT body runs in a child process; the test needs exit code 255 and the message
    // on stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Win32::Stub_SetDebugOutputHook(&AllocatingHook);
            auto* p = static_cast<std::uint8_t*>(DXALLOC(32));
            DXALLOC(32);
            Heap_GetTag(p)->Size = 0x40;  // the block no longer reaches its own guard
            DXFREE(p);
        },
        ::testing::ExitedWithCode(255), "FreeMemory Error");
    // The expected text shows that the second DXFREE of the same block is stopped inside
    // GetAllocSize, before the heap's own free runs.
    EXPECT_EXIT(
        {
            MemoryTestSupport::EchoDebugOutputToStderr();
            void* p = DXALLOC(32);
            DXALLOC(32);
            DXFREE(p);
            DXFREE(p);
        },
        ::testing::ExitedWithCode(255), "GetAllocSize Error : 解放済みのメモリ");
}

}  // namespace
