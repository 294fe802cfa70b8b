// Counts the allocations of the state test program (through its replacement of the global operator new) while a
// test asks for it.
#pragma once

#include <atomic>

namespace StateTest {

extern std::atomic<bool> CountingAllocations;
extern std::atomic<long> AllocationCount;

}  // namespace StateTest
