// Randomised stress of one heap from fixed seeds, with the heap's full check after every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Library/Main/DxHeap.h"
#include "Platform/Win32/kernel/VirtualMemory.h"

using namespace RaZod;

namespace {

// Records the pointer, the size asked for, the alignment asked for and a per-block seed for the
// byte pattern.
struct LiveBlock {
    std::uint8_t* Data;
    std::size_t Size;
    std::size_t Alignment;
    std::uint8_t Seed;
};

// Byte i is seed + 31·i modulo 256; for seed 5 that gives 5, 36, 67. Since 31 is odd, the pattern
// repeats only every 256 bytes, so data copied to a shifted position fails the check.
void Fill(const LiveBlock& b) {
    for (std::size_t i = 0; i < b.Size; ++i) b.Data[i] = static_cast<std::uint8_t>(b.Seed + i * 31);
}

// Checks only the first upTo bytes, so after a reallocation just the part kept from the old size
// is compared.
bool Intact(const LiveBlock& b, std::size_t upTo) {
    for (std::size_t i = 0; i < upTo; ++i)
        if (b.Data[i] != static_cast<std::uint8_t>(b.Seed + i * 31)) return false;
    return true;
}

// 14 in 20 sizes are 1 to 256 bytes, 5 in 20 are 257 to 8256, and 1 in 20 is 8193 to 408192, large
// enough to force new regions.
std::size_t RandomSize(std::mt19937& rng) {
    const unsigned kind = rng() % 20;
    if (kind < 14) return 1 + rng() % 256;
    if (kind < 19) return 257 + rng() % 8000;
    return 8193 + rng() % 400000;
}

std::size_t RandomAlignment(std::mt19937& rng) {
    // Half the picks are 0 (no alignment). 48 is a multiple of 16 that is not a power of two.
    static const std::size_t choices[] = {0, 0, 0, 0, 0, 16, 32, 48, 256, 4096};
    return choices[rng() % (sizeof choices / sizeof choices[0])];
}

class HeapStressTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(HeapStressTest, RandomOperationsKeepTheHeapSound) {
    // A small growth unit, so that regions come and go often.
    Heap heap;
    // The growth unit is 0x100000, 1 MB, and the heap uses system pages through the page
    // callbacks.
    Heap_Initialize(&heap, 16, 1, 0x100000, 0, Heap_PageAlloc, Heap_PageGetAddress, Heap_PageGetSize, Heap_PageFree);
    const int regionsBefore = Win32::Stub_GetVirtualAllocCount();
    std::mt19937 rng(GetParam());
    std::vector<LiveBlock> live;
    for (int step = 0; step < 2500; ++step) {
        // Half the steps allocate, three in ten free, and two in ten reallocate.
        const unsigned op = rng() % 10;
        if (op < 5 || live.empty()) {
            LiveBlock b{nullptr, RandomSize(rng), RandomAlignment(rng), static_cast<std::uint8_t>(rng())};
            b.Data = static_cast<std::uint8_t*>(Heap_Alloc(&heap, b.Size, b.Alignment, "Stress.cpp", step));
            ASSERT_NE(b.Data, nullptr) << "step " << step;
            ASSERT_GE(GetAllocSize(b.Data), b.Size);
            if (b.Alignment) {
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b.Data) % b.Alignment, 0u) << "step " << step;
            }
            Fill(b);
            live.push_back(b);
        } else if (op < 8) {
            const std::size_t i = rng() % live.size();
            ASSERT_TRUE(Intact(live[i], live[i].Size)) << "step " << step;
            FreeMemory(live[i].Data);
            live[i] = live.back();
            live.pop_back();
        } else {
            const std::size_t i = rng() % live.size();
            LiveBlock& b = live[i];
            const std::size_t newSize = RandomSize(rng);
            // One reallocation in four draws a fresh alignment, which may be 0 or may not fit the
            // block's present address.
            const std::size_t alignment = rng() % 4 == 0 ? RandomAlignment(rng) : b.Alignment;
            auto* q = static_cast<std::uint8_t*>(ReallocMemory(b.Data, newSize, alignment, "Stress.cpp", step));
            ASSERT_NE(q, nullptr) << "step " << step;
            b.Data = q;
            ASSERT_TRUE(Intact(b, b.Size < newSize ? b.Size : newSize)) << "step " << step;
            b.Size = newSize;
            b.Alignment = alignment;
            if (alignment) {
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(q) % alignment, 0u) << "step " << step;
            }
            Fill(b);
        }
        // After every step the full check must pass and UseTagNum must equal the number of live
        // blocks.
        ASSERT_EQ(HeapErrorCheck(&heap), 0);
        ASSERT_EQ(heap.UseTagNum, static_cast<int>(live.size())) << "step " << step;
    }
    for (const LiveBlock& b : live) {
        ASSERT_TRUE(Intact(b, b.Size));
        FreeMemory(b.Data);
        ASSERT_EQ(HeapErrorCheck(&heap), 0);
    }
    // Every region went back as its last block was freed.
    EXPECT_EQ(heap.HeapMemList, nullptr);
    EXPECT_EQ(heap.TotalUseSize, 0u);
    EXPECT_EQ(heap.TotalFreeSize, 0u);
    // The VirtualAlloc count must be back to its starting value, since each region is handed back
    // as its last block is freed.
    EXPECT_EQ(Win32::Stub_GetVirtualAllocCount(), regionsBefore);
    Heap_Terminate(&heap);
}

// Fixed seeds make every run repeat the same steps, so a failure reported at a step number can be
// reproduced.
INSTANTIATE_TEST_SUITE_P(Seeds, HeapStressTest, ::testing::Values(1u, 20261212u, 0xC0FFEEu));

}  // namespace
