// Benchmark of handle validation (Handle_GetRecord) against a hash-map look-up of the same live objects.
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "Library/Main/DxHandle.h"

using namespace RaZod;

namespace {

// Handle type that the manager is set up for and that every handle these benchmarks add or delete
// belongs to.
constexpr int kType = 21;
constexpr int kLive = 10000;

// Built once: registers kLive handles of kType and keeps each one's record pointer in Map. Order
// holds 4096 picks among them (which may repeat), so both look-up benchmarks visit the same
// handles in the same order.
struct Population {
    std::vector<int> Handles;
    std::vector<int> Order;
    std::unordered_map<int, HandleHeader*> Map;
    Population() {
        Handle_InitializeManager(kType, sizeof(HandleHeader) + 16, 1 << 16, nullptr, nullptr, nullptr, u"Bench");
        for (int i = 0; i < kLive; ++i) {
            int h = Handle_Add(kType, 0, -1);
            Handles.push_back(h);
            Map[h] = Handle_GetRecord(h);
        }
        std::mt19937 random(7);
        // The fixed seed 7 makes the pick sequence the same on every run.
        for (int i = 0; i < 4096; ++i) Order.push_back(Handles[random() % Handles.size()]);
    }
};

// The function-local static builds the population on first use, and all three benchmarks share it.
Population& Live() {
    static Population population;
    return population;
}

void HandleValidation(benchmark::State& state) {
    Population& p = Live();
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index over Order's 4096 entries, so i = 4096 reads entry 0 again;
        // this holds only while Order's size is exactly 4096.
        benchmark::DoNotOptimize(Handle_GetRecord(p.Order[i++ & 4095]));
    }
}
BENCHMARK(HandleValidation);

void HashMapLookup(benchmark::State& state) {
    Population& p = Live();
    std::size_t i = 0;
    for (auto _ : state) {
        auto found = p.Map.find(p.Order[i++ & 4095]);
        benchmark::DoNotOptimize(found == p.Map.end() ? nullptr : found->second);
    }
}
BENCHMARK(HashMapLookup);

void AddAndDelete(benchmark::State& state) {
    // Called for its side effect: the manager must be initialized before Handle_Add, and the 10000
    // live handles stay in place during the add and delete.
    Live();
    for (auto _ : state) {
        int h = Handle_Add(kType, 0, -1);
        Handle_Delete(h, 0, 0);
    }
}
BENCHMARK(AddAndDelete);

}  // namespace

BENCHMARK_MAIN();
