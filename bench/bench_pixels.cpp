// Benchmark of the pixel converter against pixman's SRC composite, and of DXT5 decoding against squish, on seeded images.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <squish.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/VeVovori.h"

using namespace RaZod;

namespace {

// Every buffer holds W * H pixels, and each benchmark counts W * H items per iteration.
constexpr int W = 640, H = 480;

// The four conversions measured: source and destination layouts.
enum Case { XrgbToArgbTransparent, R565ToArgb, ArgbToR565, Pal8ToXrgb, CaseCount };

// The entries are indexed by Case, so their order must follow the enum.
const char* const CaseNames[CaseCount] = {"X8R8G8B8->A8R8G8B8 transparent", "R5G6B5->A8R8G8B8", "A8R8G8B8->R5G6B5",
                                          "P8->X8R8G8B8"};

// Both converters read the same sources and write into the same outputs. out32 serves both the
// ARGB and XRGB targets.
struct Images {
    std::vector<std::uint32_t> argb;  // also the X8R8G8B8 source
    std::vector<std::uint16_t> r565;
    std::vector<std::uint8_t> pal8;
    std::uint32_t palette[256];
    std::vector<std::uint32_t> out32;
    std::vector<std::uint16_t> out16;
};

Images& Source() {
    // The lambda runs once, on first call, with a fixed seed, so every case of both benchmarks
    // sees identical pixels.
    static Images img = [] {
        Images m;
        std::mt19937 rng(0x5EED);
        m.argb.resize(W * H);
        m.r565.resize(W * H);
        m.pal8.resize(W * H);
        for (auto& p : m.argb) p = rng();
        // About one pixel in eight is the transparent colour.
        for (auto& p : m.argb)
            if ((rng() & 7) == 0) p = (p & 0xFF000000u) | 0xFF00FFu;
        for (auto& p : m.r565) p = static_cast<std::uint16_t>(rng());
        for (auto& p : m.pal8) p = static_cast<std::uint8_t>(rng());
        // The OR forces every palette entry's top byte to 0xFF.
        for (auto& e : m.palette) e = rng() | 0xFF000000u;
        m.out32.assign(W * H, 0);
        m.out16.assign(W * H, 0);
        return m;
    }();
    return img;
}

void BM_ConvertPixels(benchmark::State& state) {
    // The range argument is a Case value from DenseRange(0, CaseCount - 1).
    const int which = static_cast<int>(state.range(0));
    Images& m = Source();
    PixelFormat xrgb, argb, r565, pal8;
    SetPixelFormatXRGB8(&xrgb);
    SetPixelFormatARGB8(&argb);
    SetPixelFormatR5G6B5(&r565);
    SetPixelFormatPal8(&pal8, 0);
    // Each entry is copied byte for byte, four bytes at a time.
    for (int i = 0; i < 256; ++i) std::memcpy(&pal8.palette[i], &m.palette[i], 4);
    const int rect[4] = {0, 0, W, H};
    for (auto _ : state) {
        switch (which) {
            // Pitches are in bytes: W * 4 for 32-bit layouts, W * 2 for R5G6B5 and W for P8.
            case XrgbToArgbTransparent:
                ConvertPixelFormatBlt(m.out32.data(), W * 4, &argb, m.argb.data(), W * 4, &xrgb, nullptr, 0, nullptr, 0, 0,
                                      rect, 0, 1, 0xFF00FF, 0, 0, 0, 0, 0);
                break;
            case R565ToArgb:
                ConvertPixelFormatBlt(m.out32.data(), W * 4, &argb, m.r565.data(), W * 2, &r565, nullptr, 0, nullptr, 0, 0,
                                      rect, 0, 0, 0, 0, 0, 0, 0, 0);
                break;
            case ArgbToR565:
                ConvertPixelFormatBlt(m.out16.data(), W * 2, &r565, m.argb.data(), W * 4, &argb, nullptr, 0, nullptr, 0, 0,
                                      rect, 0, 0, 0, 0, 0, 0, 0, 0);
                break;
            // The default branch covers Pal8ToXrgb.
            default:
                ConvertPixelFormatBlt(m.out32.data(), W * 4, &xrgb, m.pal8.data(), W, &pal8, nullptr, 0, nullptr, 0, 0,
                                      rect, 0, 0, 0, 0, 0, 0, 0, 0);
                break;
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(CaseNames[which]);
    state.SetItemsProcessed(state.iterations() * W * H);
}

// The pixman images are built outside the timed loop over the same buffers. Only the SRC composite
// is timed.
void BM_PixmanSrc(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    Images& m = Source();
    pixman_indexed_t indexed;
    std::memset(&indexed, 0, sizeof indexed);
    for (int i = 0; i < 256; ++i) indexed.rgba[i] = m.palette[i];
    pixman_image_t *src = nullptr, *dst = nullptr;
    switch (which) {
        case XrgbToArgbTransparent:
            src = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, m.argb.data(), W * 4);
            dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, m.out32.data(), W * 4);
            break;
        case R565ToArgb:
            // pixman takes a uint32_t pointer for every format, so the 16-bit and 8-bit buffers
            // are cast, with the stride given in bytes.
            src = pixman_image_create_bits(PIXMAN_r5g6b5, W, H, reinterpret_cast<std::uint32_t*>(m.r565.data()), W * 2);
            dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, m.out32.data(), W * 4);
            break;
        case ArgbToR565:
            src = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, m.argb.data(), W * 4);
            dst = pixman_image_create_bits(PIXMAN_r5g6b5, W, H, reinterpret_cast<std::uint32_t*>(m.out16.data()), W * 2);
            break;
        default:
            src = pixman_image_create_bits(PIXMAN_c8, W, H, reinterpret_cast<std::uint32_t*>(m.pal8.data()), W);
            // The c8 source reads its colours from the indexed table, filled from the same palette
            // as P8.
            pixman_image_set_indexed(src, &indexed);
            dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, m.out32.data(), W * 4);
            break;
    }
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    // The images are released while the buffers stay owned by Images.
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetLabel(CaseNames[which]);
    state.SetItemsProcessed(state.iterations() * W * H);
}

// 1024 x 1024 pixels make 256 x 256 blocks of 16 bytes, which is 1,048,576 bytes.
constexpr int DxtSize = 1024;

// Seeded DXT5 blocks: random alpha and colour endpoints and indexes.
const std::vector<std::uint8_t>& Dxt5Blocks() {
    static const std::vector<std::uint8_t> blocks = [] {
        std::mt19937 rng(0xD7C5);
        std::vector<std::uint8_t> b(static_cast<std::size_t>(DxtSize / 4) * (DxtSize / 4) * 16);
        for (auto& v : b) v = static_cast<std::uint8_t>(rng());
        return b;
    }();
    return blocks;
}

void BM_DecodeDxt5(benchmark::State& state) {
    const std::vector<std::uint8_t>& blocks = Dxt5Blocks();
    for (auto _ : state) {
        // A fresh BASEIMAGE is described over the shared blocks on every iteration.
        BASEIMAGE img{};
        SetPixelFormatARGB8(&img.format);
        img.format.compression = 5;
        img.format.bitsPerPixel = 8;
        img.width = DxtSize;
        img.height = DxtSize;
        img.pixels = const_cast<std::uint8_t*>(blocks.data());
        if (DecodeCompressedBaseImage(&img, 0) != 0) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(img.pixels);
        // The pixels are freed after each decode, so the decode must leave them pointing at its
        // own buffer rather than at the shared blocks.
        DXFREE(img.pixels);
    }
    state.SetItemsProcessed(state.iterations() * DxtSize * DxtSize);
}

void BM_SquishDecompress(benchmark::State& state) {
    const std::vector<std::uint8_t>& blocks = Dxt5Blocks();
    // The output is allocated once at 4 bytes per pixel and reused by every iteration.
    std::vector<squish::u8> out(static_cast<std::size_t>(DxtSize) * DxtSize * 4);
    for (auto _ : state) {
        squish::DecompressImage(out.data(), DxtSize, DxtSize, blocks.data(), squish::kDxt5);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * DxtSize * DxtSize);
}

}  // namespace

// DenseRange gives one run per Case, four for each converter.
BENCHMARK(BM_ConvertPixels)->DenseRange(0, CaseCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanSrc)->DenseRange(0, CaseCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeDxt5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishDecompress)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
