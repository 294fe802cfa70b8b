// Benchmark of the 4x4 matrix product and inversion against glm's mat4 on the same matrices, with both ratios.
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "Library/Main/DxMath.h"

using namespace RaZod;

namespace {

using BenchSupport::RatioReporter;
using BenchSupport::PrintRatio;

constexpr int kCount = 256;  // matrices per pool; one iteration handles all of them

// The same random, well-conditioned matrices in both layouts.
struct Pools {
    std::vector<Matrix4> A, B, Out;
    std::vector<glm::mat4> GA, GB, GOut;
    Pools() : A(kCount), B(kCount), Out(kCount), GA(kCount), GB(kCount), GOut(kCount) {
        std::mt19937 random(1212);
        std::uniform_real_distribution<float> entry(-1.0f, 1.0f);
        for (int i = 0; i < kCount; ++i) {
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    A[i].m[r][c] = entry(random) + (r == c ? 4.0f : 0.0f);
                    B[i].m[r][c] = entry(random) + (r == c ? 4.0f : 0.0f);
                }
            }
            GA[i] = glm::make_mat4(&A[i].m[0][0]);
            GB[i] = glm::make_mat4(&B[i].m[0][0]);
        }
    }
};

// The machine is shared: each benchmark runs several times and the ratios use its fastest run, the one least
// disturbed by other work.
void Repeated(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b);
}

Pools& Data() {
    static Pools pools;
    return pools;
}

void BM_MultiplyMatrix(benchmark::State& state) {
    Pools& p = Data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) MultiplyMatrix(&p.Out[i], p.A[i], p.B[i]);
        benchmark::DoNotOptimize(p.Out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_MultiplyMatrix)->Apply(Repeated);

void BM_GlmMultiply(benchmark::State& state) {
    Pools& p = Data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) p.GOut[i] = p.GA[i] * p.GB[i];
        benchmark::DoNotOptimize(p.GOut.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GlmMultiply)->Apply(Repeated);

void BM_InvertMatrix(benchmark::State& state) {
    Pools& p = Data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) InvertMatrix(&p.Out[i], p.A[i]);
        benchmark::DoNotOptimize(p.Out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_InvertMatrix)->Apply(Repeated);

void BM_GlmInverse(benchmark::State& state) {
    Pools& p = Data();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) p.GOut[i] = glm::inverse(p.GA[i]);
        benchmark::DoNotOptimize(p.GOut.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GlmInverse)->Apply(Repeated);

// Shows the runs as usual and keeps each benchmark's fastest CPU time per iteration for the ratios.
}  // namespace

int main(int argc, char** argv) {
    return BenchSupport::RunRatioBenchmarks(argc, argv,
                                            {{"BM_MultiplyMatrix", "BM_GlmMultiply", 1.2},
                                             {"BM_InvertMatrix", "BM_GlmInverse", 1.5}});
}
