// Benchmark of the 1:1 memory-image blit on 640x480 32-bit images: the plain copy against memcpy of the same rows,
// and the alpha blend of a source with seeded random alpha against pixman's OVER.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "Library/Main/RoDizOdu.h"
#include "Library/Main/RoDizOduBlit.h"

using namespace RaZod;

namespace {

constexpr int W = 640, H = 480;

struct Images {
    MEMIMG opaque{};  // no alpha channel
    MEMIMG alpha{};   // alpha channel of random values
    MEMIMG dest{};
    Images() {
        BuildMemImgBlendTables();
        SetupMemImg(&opaque, W, H, -1, 0, MemImgType_X8R8G8B8, 0, 0, 0, nullptr);
        SetupMemImg(&alpha, W, H, -1, 0, MemImgType_X8R8G8B8, 0, 1, 0, nullptr);
        SetupMemImg(&dest, W, H, -1, 0, MemImgType_X8R8G8B8, 0, 0, 0, nullptr);
        std::mt19937 rng(0xB117);
        const std::size_t bytes = static_cast<std::size_t>(opaque.base->pitch) * H;
        for (std::size_t i = 0; i < bytes; ++i) opaque.pixels[i] = static_cast<std::uint8_t>(rng());
        for (std::size_t i = 0; i < bytes; ++i) alpha.pixels[i] = static_cast<std::uint8_t>(rng());
        for (std::size_t i = 0; i < bytes; ++i) dest.pixels[i] = static_cast<std::uint8_t>(rng());
    }
};

Images& Pictures() {
    static Images images;
    return images;
}

void SetDrawState() {
    const Win32::RECT area{0, 0, W, H};
    SetMemImgDrawArea(&area);
    SetMemImgBlendMode(0, 0);
    SetMemImgDrawBright(0xFFFFFF);
}

void BM_BlitCopy32(benchmark::State& state) {
    Images& m = Pictures();
    SetDrawState();
    for (auto _ : state) {
        MemImgBlit(&m.dest, &m.opaque, 0, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

void BM_MemcpyRows(benchmark::State& state) {
    Images& m = Pictures();
    const int pitch = m.dest.base->pitch;
    for (auto _ : state) {
        for (int y = 0; y < H; ++y) std::memcpy(m.dest.pixels + y * pitch, m.opaque.pixels + y * pitch, W * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

void BlitAlpha(benchmark::State& state, MemImgSimdPath path) {
    Images& m = Pictures();
    SetDrawState();
    const MemImgSimdPath before = GetMemImgSimdPath();
    state.SetLabel(MemImgSimdPathName(SetMemImgSimdPath(path)));
    for (auto _ : state) {
        MemImgBlit(&m.dest, &m.alpha, 0, 0, 1, nullptr);
        benchmark::ClobberMemory();
    }
    SetMemImgSimdPath(before);
    state.SetItemsProcessed(state.iterations() * W * H);
}

void BM_BlitAlpha32(benchmark::State& state) { BlitAlpha(state, GetMemImgSimdPath()); }
void BM_BlitAlpha32Portable(benchmark::State& state) { BlitAlpha(state, MemImgSimdPath::Portable); }

void BM_PixmanOver(benchmark::State& state) {
    Images& m = Pictures();
    const int pitch = m.dest.base->pitch;
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, reinterpret_cast<std::uint32_t*>(m.alpha.pixels), pitch);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, reinterpret_cast<std::uint32_t*>(m.dest.pixels), pitch);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * W * H);
}

}  // namespace

BENCHMARK(BM_BlitCopy32);
BENCHMARK(BM_MemcpyRows);
BENCHMARK(BM_BlitAlpha32);
BENCHMARK(BM_PixmanOver);
BENCHMARK(BM_BlitAlpha32Portable);

BENCHMARK_MAIN();
