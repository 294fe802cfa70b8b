// The state test program's global operator new and delete, which count allocations. They live in a file of their
// own: a call site that sees them inline would pair the operator delete's free with the operator new's pointer.
#include "tests/game/state/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace StateTest {

std::atomic<bool> CountingAllocations{false};
std::atomic<long> AllocationCount{0};

}  // namespace StateTest

void* operator new(std::size_t size) {
    if (StateTest::CountingAllocations.load(std::memory_order_relaxed))
        StateTest::AllocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
