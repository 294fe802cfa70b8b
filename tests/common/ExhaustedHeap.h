// Test support: the tracked allocator out of memory for blocks of a given size.
#pragma once

#include <cstddef>
#include <vector>

#include "Library/Main/VeVovori.h"
#include "Platform/Win32/kernel/VirtualMemory.h"

namespace TestSupport {

// Holds every free block of at least `size` bytes of the tracked allocator while its heaps may not grow: until
// it goes, an allocation of that size fails as when memory runs out (smaller ones may still fit).
class ExhaustedHeap {
public:
    explicit ExhaustedHeap(std::size_t size) {
        Win32::Stub_SetVirtualAllocLimit(1);
        while (void* block = DXALLOC(size)) m_held.push_back(block);
    }
    ~ExhaustedHeap() {
        for (void* block : m_held) DXFREE(block);
        Win32::Stub_SetVirtualAllocLimit(0);
    }
    ExhaustedHeap(const ExhaustedHeap&) = delete;
    ExhaustedHeap& operator=(const ExhaustedHeap&) = delete;
    int Held() const { return static_cast<int>(m_held.size()); }

private:
    std::vector<void*> m_held;
};

}  // namespace TestSupport
