// The library's printf engine against the C library's snprintf/swprintf on the same formats, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cwchar>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxCharFormat.h"

using namespace RaZod;

namespace {

// 0 "%d", 1 "%s" narrow into wide, 2 "%08.3f", 3 a mixed log line.
void BM_FormatString(benchmark::State& state) {
    // Set before the loop so the narrow argument in case 1 is read as UTF-8 while it is widened.
    SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8);
    char narrow[256];
    char16_t wide[256];
    int value = 123456;
    for (auto _ : state) {
        // The range comes from DenseRange(0, 3), so only 3 reaches the default branch.
        switch (state.range(0)) {
            case 0: FormatStringA(narrow, 256, "%d", value); break;
            case 1: FormatStringW(wide, 256, u"%S", "Graph handle text"); break;
            case 2: FormatStringA(narrow, 256, "%08.3f", 3.14159265); break;
            default:
                FormatStringA(narrow, 256, "%s %d x %d %08X %.2f%%", "Graphics_D3D11 create texture", 1024, 768,
                              0x1234ABCDu, 42.125);
                break;
        }
        benchmark::DoNotOptimize(narrow);
        benchmark::DoNotOptimize(wide);
        benchmark::ClobberMemory();
        // Changing the integer each iteration keeps the "%d" case from formatting a constant.
        ++value;
    }
}

void BM_Snprintf(benchmark::State& state) {
    char narrow[256];
    wchar_t wide[256];
    int value = 123456;
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0: std::snprintf(narrow, 256, "%d", value); break;
            // In a wide format, %s takes a narrow char string and converts it, which matches the
            // library's %S case.
            case 1: std::swprintf(wide, 256, L"%s", "Graph handle text"); break;
            case 2: std::snprintf(narrow, 256, "%08.3f", 3.14159265); break;
            default:
                std::snprintf(narrow, 256, "%s %d x %d %08X %.2f%%", "Graphics_D3D11 create texture", 1024, 768,
                              0x1234ABCDu, 42.125);
                break;
        }
        benchmark::DoNotOptimize(narrow);
        benchmark::DoNotOptimize(wide);
        benchmark::ClobberMemory();
        ++value;
    }
}

// Both benchmarks share the indices 0 to 3, so each format's timing pairs up with the C library's.
BENCHMARK(BM_FormatString)->DenseRange(0, 3);
BENCHMARK(BM_Snprintf)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
