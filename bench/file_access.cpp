// Benchmarks of plain-file reads (plain, cached, threaded) and case-insensitive path resolution, against the C library.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Library/Main/Windows/DxFileWin.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/TextUtf.h"

using namespace RaZod;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileSize = 8 << 20;

const fs::path& BenchFile() {
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / "razod_bench_files" / "Data" / "BasicData" / "Map001.mps";
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        std::vector<char> block(1 << 16);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
        for (std::size_t written = 0; written < kFileSize; written += block.size()) out.write(block.data(), block.size());
        return p;
    }();
    return path;
}

// Reads the whole file in chunks of state.range(0) bytes through a ReadOnlyFile.
void ReadWhole(benchmark::State& state, int useCache, int asyncRead) {
    std::u16string path = Win32::Utf8ToUtf16(BenchFile().string().c_str());
    std::vector<unsigned char> buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        StreamValue f = File_ReadOnlyOpen(path.c_str(), useCache, 1, asyncRead);
        while (File_ReadOnlyRead(buffer.data(), 1, static_cast<std::uint32_t>(buffer.size()), f) > 0) {
            while (File_ReadOnlyIdleCheck(f) == 0) {
            }
        }
        File_ReadOnlyClose(f);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
}

void BM_ReadPlain(benchmark::State& state) { ReadWhole(state, 0, 0); }
void BM_ReadCached(benchmark::State& state) { ReadWhole(state, 1, 0); }
void BM_ReadThreadedAsync(benchmark::State& state) { ReadWhole(state, 0, 1); }

// The reference: the C library's buffered reads of the same chunks.
void BM_ReadStdio(benchmark::State& state) {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::FILE* f = std::fopen(BenchFile().c_str(), "rb");
        while (std::fread(buffer.data(), 1, buffer.size(), f) > 0) {
        }
        std::fclose(f);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
}

BENCHMARK(BM_ReadPlain)->Arg(256)->Arg(65536);
BENCHMARK(BM_ReadCached)->Arg(256)->Arg(65536);
BENCHMARK(BM_ReadThreadedAsync)->Arg(65536);
BENCHMARK(BM_ReadStdio)->Arg(256)->Arg(65536);

// Path resolution: a name as written, the same name in other case and with "\\" (the folder cache at work),
// and the reference, one stat of the exact name.
void BM_ResolveExact(benchmark::State& state) {
    std::string path = BenchFile().string();
    for (auto _ : state) benchmark::DoNotOptimize(Win32::ResolvePathUtf8(path));
}
void BM_ResolveMixedCase(benchmark::State& state) {
    std::string path = (BenchFile().parent_path().parent_path().parent_path() / "data\\BASICDATA\\map001.MPS").string();
    for (auto _ : state) benchmark::DoNotOptimize(Win32::ResolvePathUtf8(path));
}
void BM_StatReference(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fs::exists(BenchFile()));
}
BENCHMARK(BM_ResolveExact);
BENCHMARK(BM_ResolveMixedCase);
BENCHMARK(BM_StatReference);

}  // namespace

BENCHMARK_MAIN();
