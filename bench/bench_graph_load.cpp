// Graph loading speed: 200 PNG files of 256 x 256 loaded as graphs on the software renderer and released,
// against the same files decoded with libpng into SDL surfaces (the upper half of each image noise, the lower
// half flat; fixed seed).
#include <benchmark/benchmark.h>
#include <png.h>
#include <SDL.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../tests/library/imageload/ImageFileBuilders.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"

using namespace ImageFileBuilders;

namespace {

// Images are 256 x 256; rows 0–127 are noise and rows 128–255 are flat.
constexpr int Size = 256;
constexpr int FileCount = 200;

// Writes the files once; their names.
const std::vector<std::string>& Files() {
    // The files are written once, on the first call. Both benchmarks load the same names.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        // A fixed seed makes every run write the same files.
        std::mt19937 rng(20261212);
        for (int i = 0; i < FileCount; ++i) {
            PngSpec p;
            p.width = Size;
            p.height = Size;
            p.colorType = PNG_COLOR_TYPE_RGB;
            p.filter = PNG_ALL_FILTERS;
            p.bufferSize = 65536;
            for (int y = 0; y < Size; ++y) {
                Bytes row(static_cast<std::size_t>(Size) * 3);
                for (std::size_t x = 0; x < row.size(); ++x)
                    row[x] = static_cast<std::uint8_t>(y < Size / 2 ? rng() : 40 + i);
                p.rows.push_back(row);
            }
            const Bytes file = Png(p);
            std::string name = "graph_load_" + std::to_string(i) + ".png";
            std::FILE* f = std::fopen(name.c_str(), "wb");
            // A file that cannot be opened is skipped, so the list can be shorter than 200. The
            // item counts use files.size().
            if (f == nullptr) continue;
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
            out.push_back(name);
        }
        return out;
    }();
    return names;
}

bool StartSoftwareRenderer() {
    // Started once; later calls return the cached result. The software request and the 32-bit
    // depth must be set before StartGraphicsSystem.
    static const bool started = [] {
        RaZod::BaseImage_Initialize();
        RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId());
        RaZod::GraphicsSys.SoftwareRequest = 1;
        RaZod::GraphicsSys.ColorBitDepth = 32;
        return RaZod::StartGraphicsSystem() == 0;
    }();
    return started;
}

void BM_LoadGraphPng(benchmark::State& state) {
    const std::vector<std::string>& files = Files();
    if (!StartSoftwareRenderer()) {
        state.SkipWithError("the software renderer did not start");
        return;
    }
    for (auto _ : state) {
        for (const std::string& name : files) {
            // Each graph is released straight after loading, so handles never pile up across
            // iterations.
            const int handle = RaZod::LoadGraphFromFileSimple(name.c_str(), 0);
            if (handle < 0) {
                state.SkipWithError("a load failed");
                return;
            }
            RaZod::ReleaseGraphHandle(handle);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

SDL_Surface* LoadSurface(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    SDL_Surface* surface = nullptr;
    std::vector<png_bytep> rows;
    // libpng jumps back here on a decode error. The structs are freed, the file closed and any
    // surface freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        if (surface != nullptr) SDL_FreeSurface(surface);
        return nullptr;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    // After these transforms every pixel is 4 bytes (B, G, R, then a 0xFF filler), which is the
    // byte order of ARGB8888 on a little-endian machine.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface != nullptr) {
        rows.resize(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y)
            rows[static_cast<std::size_t>(y)] = static_cast<png_bytep>(surface->pixels) + y * surface->pitch;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return surface;
}

void BM_LibpngSurface(benchmark::State& state) {
    const std::vector<std::string>& files = Files();
    for (auto _ : state) {
        for (const std::string& name : files) {
            SDL_Surface* surface = LoadSurface(name.c_str());
            if (surface == nullptr) {
                state.SkipWithError("a decode failed");
                return;
            }
            // Keeps the decode from being optimized away before the surface is freed.
            benchmark::DoNotOptimize(surface->pixels);
            SDL_FreeSurface(surface);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

}  // namespace

BENCHMARK(BM_LoadGraphPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngSurface)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
