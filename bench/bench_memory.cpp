// Benchmark of the tracked allocator and the raw heap against the C run time's malloc, on two seeded workloads
// (small requests only, and mixed with large ones), each from one thread and from four threads at once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

#include "Library/Main/DxHeap.h"
#include "Library/Main/VeVovori.h"
#include "bench/BenchRatio.h"

using namespace RaZod;

namespace {

constexpr int kSlots = 512;
constexpr int kSteps = 8192;

// One step of the workload: the slot it touches and the size allocated when the slot is empty.
struct Step {
    int Slot;
    std::size_t Size;
};

// Sizes 16 bytes to 64 KiB (skewed towards small ones); in the mixed workload, also one request in 200 of 64 KiB
// to 8 MiB, whose regions the heap gives back to the system at once.
std::vector<Step> MakeWorkload(bool mixed) {
    std::mt19937 rng(0x5EED);
    std::vector<Step> s;
    s.reserve(kSteps);
    for (int i = 0; i < kSteps; ++i) {
        std::size_t size;
        if (rng() % 200 == 0) {
            size = 0x10000 + rng() % (8 * 1024 * 1024 - 0x10000);
            if (!mixed) size = 0x10000;
        } else {
            const int bits = 4 + static_cast<int>(rng() % 13);  // 16 .. 64 KiB
            size = (std::size_t{1} << bits) + rng() % (std::size_t{1} << bits);
            if (size > 0x10000) size = 0x10000;
        }
        s.push_back({static_cast<int>(rng() % kSlots), size});
    }
    return s;
}

const std::vector<Step>& Workload(bool mixed) {
    static const std::vector<Step> small = MakeWorkload(false), withLarge = MakeWorkload(true);
    return mixed ? withLarge : small;
}

template <typename Alloc, typename Free>
void Run(benchmark::State& state, bool mixed, Alloc alloc, Free free) {
    const std::vector<Step>& steps = Workload(mixed);
    std::vector<void*> slots(kSlots, nullptr);
    for (auto _ : state) {
        for (const Step& s : steps) {
            void*& slot = slots[static_cast<std::size_t>(s.Slot)];
            if (slot) {
                free(slot);
                slot = nullptr;
            } else {
                slot = alloc(s.Size);
                static_cast<unsigned char*>(slot)[0] = 1;
                benchmark::DoNotOptimize(slot);
            }
        }
    }
    for (void*& slot : slots)
        if (slot) free(slot);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSteps);
}

Heap& RawHeap() {
    static Heap heap;
    static std::once_flag once;
    std::call_once(once, [] {
        Heap_Initialize(&heap, 16, 1, 0x400000, 0, Heap_PageAlloc, Heap_PageGetAddress, Heap_PageGetSize,
                        Heap_PageFree);
    });
    return heap;
}

void BM_TrackedAllocFree(benchmark::State& state, bool mixed) {
    Run(state, mixed, [](std::size_t n) { return Memory_Alloc(n, __FILE__, __LINE__); }, [](void* p) { Memory_Free(p); });
}

void BM_HeapAllocFree(benchmark::State& state, bool mixed) {
    Heap* heap = &RawHeap();
    Run(state, mixed, [heap](std::size_t n) { return Heap_Alloc(heap, n, 0, __FILE__, __LINE__); },
        [](void* p) { FreeMemory(p); });
}

void BM_MallocFree(benchmark::State& state, bool mixed) {
    Run(state, mixed, [](std::size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void Threads(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b->Threads(1)->Threads(4)->UseRealTime(), 5);
}

}  // namespace

BENCHMARK_CAPTURE(BM_TrackedAllocFree, small, false)->Apply(Threads);
BENCHMARK_CAPTURE(BM_HeapAllocFree, small, false)->Apply(Threads);
BENCHMARK_CAPTURE(BM_MallocFree, small, false)->Apply(Threads);
BENCHMARK_CAPTURE(BM_TrackedAllocFree, mixed, true)->Apply(Threads);
BENCHMARK_CAPTURE(BM_HeapAllocFree, mixed, true)->Apply(Threads);
BENCHMARK_CAPTURE(BM_MallocFree, mixed, true)->Apply(Threads);

int main(int argc, char** argv) {
    return BenchSupport::RunRatioBenchmarks(argc, argv,
                                            {{"BM_HeapAllocFree/small/threads:1", "BM_MallocFree/small/threads:1", 1.5},
                                             {"BM_TrackedAllocFree/small/threads:1", "BM_MallocFree/small/threads:1", 2.0},
                                             {"BM_HeapAllocFree/mixed/threads:1", "BM_MallocFree/mixed/threads:1", 4.5},
                                             {"BM_TrackedAllocFree/mixed/threads:1", "BM_MallocFree/mixed/threads:1", 6.0},
                                             // Four threads on one heap take turns: each at most four times its
                                             // time alone (no convoy of threads spinning against each other).
                                             {"BM_HeapAllocFree/small/threads:4", "BM_HeapAllocFree/small/threads:1", 4.0},
                                             {"BM_TrackedAllocFree/small/threads:4", "BM_TrackedAllocFree/small/threads:1", 4.0}},
                                            true);
}
