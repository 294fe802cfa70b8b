// Tests of the virtual-memory stand-ins that the heaps take their regions from.
#include <gtest/gtest.h>

#include <cstdint>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/VirtualMemory.h"

using namespace Win32;

namespace {

std::size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

TEST(VirtualMemory, CommittedPagesAreZeroedWritableAndReported) {
    const std::size_t page = PageSize();
    const int before = Stub_GetVirtualAllocCount();
    auto* p = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 3 * page + 1, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % page, 0u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[4 * page - 1], 0);  // rounded up to whole pages
    p[4 * page - 1] = 7;
    EXPECT_EQ(Stub_GetVirtualAllocCount(), before + 1);

    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(p, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.BaseAddress, p);
    EXPECT_EQ(info.AllocationBase, p);
    EXPECT_EQ(info.RegionSize, 4 * page);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.Protect, PAGE_READWRITE);
    EXPECT_EQ(info.Type, MEM_PRIVATE);

    // From a page inside: the rest of the allocation.
    ASSERT_EQ(VirtualQuery(p + page + 10, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.BaseAddress, p + page);
    EXPECT_EQ(info.AllocationBase, p);
    EXPECT_EQ(info.RegionSize, 3 * page);

    EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), TRUE);
    EXPECT_EQ(Stub_GetVirtualAllocCount(), before);
    ASSERT_EQ(VirtualQuery(p, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, MEM_FREE);
    EXPECT_EQ(info.AllocationBase, nullptr);
}

TEST(VirtualMemory, ReservedPagesAreReportedAsReserved) {
    void* p = VirtualAlloc(nullptr, PageSize(), MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(p, nullptr);
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(p, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, MEM_RESERVE);
    EXPECT_EQ(info.Protect, 0u);
    EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), TRUE);
}

TEST(VirtualMemory, BadRequestsAreRefused) {
    struct Case {
        const char* name;
        void* address;
        SIZE_T size;
        DWORD type;
        DWORD protect;
    };
    int local = 0;
    const Case cases[] = {
        {"caller's address", &local, 4096, MEM_COMMIT, PAGE_READWRITE},
        {"size 0", nullptr, 0, MEM_COMMIT, PAGE_READWRITE},
        {"no kind", nullptr, 4096, 0, PAGE_READWRITE},
        {"unknown kind", nullptr, 4096, MEM_COMMIT | MEM_RELEASE, PAGE_READWRITE},
        {"executable", nullptr, 4096, MEM_COMMIT, 0x40},
        {"huge", nullptr, ~SIZE_T{0}, MEM_COMMIT, PAGE_READWRITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VirtualAlloc(c.address, c.size, c.type, c.protect), nullptr);
        EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    }

    auto* p = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * PageSize(), MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(VirtualFree(p, PageSize(), MEM_RELEASE), FALSE);      // release takes size 0
    EXPECT_EQ(VirtualFree(p + PageSize(), 0, MEM_RELEASE), FALSE);  // only the base releases
    EXPECT_EQ(VirtualFree(p, 0, 0x4000), FALSE);                    // decommit is not offered
    EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), TRUE);
    EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), FALSE);  // already released

    MEMORY_BASIC_INFORMATION info;
    EXPECT_EQ(VirtualQuery(p, &info, sizeof info - 1), 0u);
    EXPECT_EQ(VirtualQuery(p, nullptr, sizeof info), 0u);
}

TEST(VirtualMemory, LimitRefusesLargerRequests) {
    Stub_SetVirtualAllocLimit(2 * PageSize());
    EXPECT_EQ(VirtualAlloc(nullptr, 3 * PageSize(), MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    void* p = VirtualAlloc(nullptr, 2 * PageSize(), MEM_COMMIT, PAGE_READWRITE);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(Stub_GetVirtualAllocRefusals(), 1);
    Stub_SetVirtualAllocLimit(0);
    VirtualFree(p, 0, MEM_RELEASE);
}

// Pages given back and committed again, whether from the kept list or fresh from the system: zeros throughout,
// exactly the asked size, and nothing registered past it.
TEST(VirtualMemory, RecommittedPagesReadAsZerosAtTheAskedSize) {
    const std::size_t page = PageSize();
    struct Case {
        const char* name;
        std::size_t first, second;  // pages
    };
    const Case cases[] = {
        {"same size", 8, 8},
        {"smaller", 8, 3},
        {"larger", 3, 8},
        {"one page", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stub_DropVirtualCache();
        const int before = Stub_GetVirtualAllocCount();
        auto* p = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, c.first * page, MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(p, nullptr);
        for (std::size_t i = 0; i < c.first * page; i += 512) p[i] = 0x5A;  // every page dirty
        p[c.first * page - 1] = 0x5A;
        ASSERT_EQ(VirtualFree(p, 0, MEM_RELEASE), TRUE);
        EXPECT_EQ(Stub_GetVirtualAllocCount(), before);
        MEMORY_BASIC_INFORMATION info;
        ASSERT_EQ(VirtualQuery(p, &info, sizeof info), sizeof info);
        EXPECT_EQ(info.State, MEM_FREE);

        auto* q = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, c.second * page, MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(q, nullptr);
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < c.second * page; ++i) nonZero += q[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        ASSERT_EQ(VirtualQuery(q, &info, sizeof info), sizeof info);
        EXPECT_EQ(info.AllocationBase, q);
        EXPECT_EQ(info.RegionSize, c.second * page);
        EXPECT_EQ(info.State, MEM_COMMIT);
        ASSERT_EQ(VirtualQuery(q + c.second * page, &info, sizeof info), sizeof info);
        EXPECT_NE(info.AllocationBase, q);
        EXPECT_EQ(Stub_GetVirtualAllocCount(), before + 1);
        EXPECT_EQ(VirtualFree(q, 0, MEM_RELEASE), TRUE);
    }
    Stub_DropVirtualCache();
    EXPECT_EQ(Stub_GetVirtualCachedBytes(), 0u);
}

// What is kept after release stays within its bounds (runs and bytes); reserved pages are never kept.
TEST(VirtualMemory, KeptPagesStayBounded) {
    const std::size_t page = PageSize();
    Stub_DropVirtualCache();
    // More runs than are kept (some may join, being neighbours): never more than the kept runs' number.
    void* runs[Stub_VirtualCacheRuns + 2];
    for (void*& p : runs) ASSERT_NE(p = VirtualAlloc(nullptr, 16 * page, MEM_COMMIT, PAGE_READWRITE), nullptr);
    for (void* p : runs) {
        EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), TRUE);
        EXPECT_LE(Stub_GetVirtualCachedRuns(), Stub_VirtualCacheRuns);
    }
    const std::size_t kept = Stub_GetVirtualCachedBytes();
    EXPECT_GE(kept, 16 * page);
    EXPECT_LE(kept, (Stub_VirtualCacheRuns + 2) * 16 * page);

    // A run too large to keep goes back to the system and leaves the kept ones alone.
    void* huge = VirtualAlloc(nullptr, (std::size_t{64} << 20) + page, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(VirtualFree(huge, 0, MEM_RELEASE), TRUE);
    EXPECT_EQ(Stub_GetVirtualCachedBytes(), kept);

    // Bytes: released runs of 24 MB join their neighbours or push the oldest out, never past 64 MB.
    Stub_DropVirtualCache();
    void* large[4];
    for (void*& p : large) ASSERT_NE(p = VirtualAlloc(nullptr, std::size_t{24} << 20, MEM_COMMIT, PAGE_READWRITE), nullptr);
    for (void* p : large) {
        EXPECT_EQ(VirtualFree(p, 0, MEM_RELEASE), TRUE);
        EXPECT_LE(Stub_GetVirtualCachedBytes(), std::size_t{64} << 20);
        EXPECT_GT(Stub_GetVirtualCachedBytes(), 0u);
    }

    Stub_DropVirtualCache();
    EXPECT_EQ(Stub_GetVirtualCachedRuns(), 0u);
    void* reserved = VirtualAlloc(nullptr, page, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(VirtualFree(reserved, 0, MEM_RELEASE), TRUE);
    EXPECT_EQ(Stub_GetVirtualCachedBytes(), 0u);
}

// A kept run whose rest would be a sliver is handed out whole; neighbouring released runs join into one; a large
// commit released serves the next one of about its size. Each time the pages read as zeros at the asked size.
TEST(VirtualMemory, KeptRunsAreReusedWholeAndJoined) {
    const std::size_t page = PageSize();
    auto zeros = [](const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; i += 64)
            if (p[i] != 0 || p[i + 63] != 0) return false;
        return true;
    };
    auto dirty = [](std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; i += 256) p[i] = 0xA5;
    };
    Stub_DropVirtualCache();
    // A sliver: 62 of 64 pages leave 2 behind, which go along unseen.
    auto* p = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 64 * page, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    dirty(p, 64 * page);
    ASSERT_EQ(VirtualFree(p, 0, MEM_RELEASE), TRUE);
    auto* q = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 62 * page, MEM_COMMIT, PAGE_READWRITE));
    EXPECT_EQ(q, p);
    EXPECT_EQ(Stub_GetVirtualCachedBytes(), 0u);
    EXPECT_TRUE(zeros(q, 62 * page));
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(q + 62 * page, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, MEM_FREE);
    ASSERT_EQ(VirtualQuery(q, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.RegionSize, 62 * page);
    dirty(q, 62 * page);
    ASSERT_EQ(VirtualFree(q, 0, MEM_RELEASE), TRUE);
    EXPECT_EQ(Stub_GetVirtualCachedBytes(), 64 * page);  // the whole run is kept again
    // The two slack pages were dirtied by the first owner: a commit of all 64 pages reads zeros throughout.
    q = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 64 * page, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_EQ(q, p);
    EXPECT_TRUE(zeros(q, 64 * page));

    // Joining: two halves of the run released one after the other come back as one run.
    ASSERT_EQ(VirtualFree(q, 0, MEM_RELEASE), TRUE);
    auto* a = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 32 * page, MEM_COMMIT, PAGE_READWRITE));
    auto* b = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 32 * page, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_EQ(a, p);
    ASSERT_EQ(b, p + 32 * page);
    dirty(a, 32 * page);
    dirty(b, 32 * page);
    ASSERT_EQ(VirtualFree(b, 0, MEM_RELEASE), TRUE);
    ASSERT_EQ(VirtualFree(a, 0, MEM_RELEASE), TRUE);
    EXPECT_EQ(Stub_GetVirtualCachedBytes(), 64 * page);
    q = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 64 * page, MEM_COMMIT, PAGE_READWRITE));
    EXPECT_EQ(q, p);
    EXPECT_TRUE(zeros(q, 64 * page));
    ASSERT_EQ(VirtualFree(q, 0, MEM_RELEASE), TRUE);

    // A large commit and a slightly larger one after it share the same pages.
    Stub_DropVirtualCache();
    const std::size_t first = (std::size_t{5} << 20) + 300 * page, second = (std::size_t{6} << 20) - page;
    auto* big = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, first, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(big, nullptr);
    dirty(big, first);
    ASSERT_EQ(VirtualFree(big, 0, MEM_RELEASE), TRUE);
    auto* again = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, second, MEM_COMMIT, PAGE_READWRITE));
    EXPECT_EQ(again, big);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(zeros(again, second));
    ASSERT_EQ(VirtualQuery(again, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.RegionSize, second);
    ASSERT_EQ(VirtualFree(again, 0, MEM_RELEASE), TRUE);
    Stub_DropVirtualCache();
    EXPECT_EQ(Stub_GetVirtualCachedBytes(), 0u);
}

#if RAZOD_ASAN
// Released pages that are kept mapped are still nobody's: touching them through a stale pointer is reported.
TEST(VirtualMemoryDeathTest, TouchingKeptPagesIsReported) {
    Stub_DropVirtualCache();
    auto* p = static_cast<volatile std::uint8_t*>(VirtualAlloc(nullptr, PageSize(), MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(VirtualFree(const_cast<std::uint8_t*>(p), 0, MEM_RELEASE), TRUE);
    ASSERT_GT(Stub_GetVirtualCachedBytes(), 0u);
    EXPECT_DEATH(p[10] = 1, "use-after-poison");
    Stub_DropVirtualCache();
}
#endif

}  // namespace
