// Tests of the virtual-memory stand-ins that the heaps take their regions from.
#include <gtest/gtest.h>

#include <cstdint>

#include "Platform/Win32/Kernel32.h"
#include "Platform/Win32/VirtualMemory.h"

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

}  // namespace
