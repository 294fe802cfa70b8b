// Benchmark of the software present: a 640 x 480 back screen of 16 or 32 bits flipped into a window of 1x, 2x
// and 1440 x 1080 against SDL alone converting, uploading, stretching and presenting the same pixels.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxWindow.h"
#include "bench/BenchRatio.h"

using namespace RaZod;
using BenchSupport::PrintRatio;
using BenchSupport::RatioReporter;

namespace {

constexpr int Width = 640, Height = 480;

// Window sizes: 1x, 2x, and 1440 x 1080 (the fit of 4:3 in a 1920 x 1080 screen).
constexpr double kMagnifications[] = {1.0, 2.0, 2.25};

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"depth", "size"});
    for (int depth : {16, 32})
        for (int size = 0; size < 3; ++size) b->Args({depth, size});
    BenchSupport::Repeat(b)->Unit(benchmark::kMicrosecond);
}

std::uint32_t PatternAt(int x, int y) {
    return static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(y) << 4 | static_cast<std::uint32_t>(x ^ y);
}

// The pattern in the screen's own pixel format (X8R8G8B8 or R5G6B5).
void FillPattern(std::uint8_t* pixels, int pitch, int depth) {
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const std::uint32_t c = PatternAt(x, y);
            if (depth == 32) {
                std::memcpy(pixels + y * pitch + x * 4, &c, 4);
            } else {
                const auto v = static_cast<std::uint16_t>((c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x001F));
                std::memcpy(pixels + y * pitch + x * 2, &v, 2);
            }
        }
}

bool StartLibrary() {
    static int started = -1;
    if (started < 0) {
        ChangeWindowMode(1);
        SetRunWhileInactiveFlag(1);
        SetFlipWaitsForVSync(0);
        GraphicsSys.SoftwareRequest = 1;  // the software present, whatever GL the environment offers
        ChangeScreenMode(Width, Height, 32, 0);
        started = InitializeLibrary() == 0 ? 1 : 0;
    }
    return started == 1;
}

// The library's screen at this depth in a window of this size, the pattern drawn into it.
bool ConfigureLibrary(int depth, int size) {
    if (!StartLibrary()) return false;
    if (ChangeScreenMode(Width, Height, depth, 0) != 0) return false;
    SetWindowMagnification(kMagnifications[size], kMagnifications[size]);
    PumpWindowMessages();
    MEMIMG& s = GraphicsSys.MainScreenImage;
    if (s.pixels == nullptr || s.base == nullptr) return false;  // no software screen
    FillPattern(s.pixels, s.base->pitch, depth);
    return true;
}

void BM_PresentSoftware(benchmark::State& state) {
    if (!ConfigureLibrary(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
        state.SkipWithError("the library could not start in this mode");
        return;
    }
    for (auto _ : state) FlipScreen();
}
BENCHMARK(BM_PresentSoftware)->Apply(Sizes);

// SDL alone: an X8R8G8B8 streaming texture filled from the same pixels (converted by SDL_ConvertPixels at 16
// bits), stretched nearest-pixel into a window of the same size and presented.
void BM_SdlTextureCopy(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const double m = kMagnifications[state.range(1)];
    const int ww = static_cast<int>(Width * m), wh = static_cast<int>(Height * m);
    SDL_Window* window = SDL_CreateWindow("reference", 0, 0, ww, wh, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer != nullptr ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                                   SDL_TEXTUREACCESS_STREAMING, Width, Height)
                                               : nullptr;
    if (texture == nullptr) {
        state.SkipWithError("SDL could not make the window");
    } else {
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        const int pitch = Width * depth / 8;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) * Height);
        FillPattern(pixels.data(), pitch, depth);
        const SDL_Rect dest{0, 0, ww, wh};
        for (auto _ : state) {
            if (depth == 32) {
                SDL_UpdateTexture(texture, nullptr, pixels.data(), pitch);
            } else {
                void* locked = nullptr;
                int lockedPitch = 0;
                if (SDL_LockTexture(texture, nullptr, &locked, &lockedPitch) == 0) {
                    SDL_ConvertPixels(Width, Height, SDL_PIXELFORMAT_RGB565, pixels.data(), pitch, SDL_PIXELFORMAT_RGB888,
                                      locked, lockedPitch);
                    SDL_UnlockTexture(texture);
                }
            }
            SDL_RenderCopy(renderer, texture, nullptr, &dest);
            SDL_RenderPresent(renderer);
        }
    }
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
}
BENCHMARK(BM_SdlTextureCopy)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("RAZOD_JOYPADS", "virtual", 0);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    StartLibrary();  // the library starts SDL video for both
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    for (const char* size : {"size:0", "size:1", "size:2"})
        for (const char* depth : {"depth:16", "depth:32"}) {
            const std::string suffix = std::string("/") + depth + "/" + size;
            PrintRatio(reporter, ("BM_PresentSoftware" + suffix).c_str(), ("BM_SdlTextureCopy" + suffix).c_str(), 1.3);
        }
    TerminateLibrary();
    return 0;
}
