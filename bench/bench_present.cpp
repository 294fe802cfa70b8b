// Benchmark of the software present: a 640 x 480 X8R8G8B8 back screen flipped into a 1280 x 960 window (the
// library's window at twice the size) against SDL alone uploading, stretching and presenting the same pixels.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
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

void Repeated(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b)->Unit(benchmark::kMicrosecond);
}

void FillPattern(std::uint32_t* pixels, int pitchPixels) {
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            pixels[y * pitchPixels + x] = static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(y) << 4 | (x ^ y);
}

bool StartLibrary() {
    static int started = -1;
    if (started < 0) {
        ChangeWindowMode(1);
        SetRunWhileInactiveFlag(1);
        SetFlipWaitsForVSync(0);
        ChangeScreenMode(Width, Height, 32, 0);
        SetWindowMagnification(2, 2);
        started = InitializeLibrary() == 0 ? 1 : 0;
        if (started) {
            MEMIMG& s = GraphicsSys.MainScreenImage;
            FillPattern(reinterpret_cast<std::uint32_t*>(s.pixels), s.base->pitch / 4);
        }
    }
    return started == 1;
}

void BM_PresentSoftware(benchmark::State& state) {
    if (!StartLibrary()) {
        state.SkipWithError("the library could not start");
        return;
    }
    for (auto _ : state) FlipScreen();
}
BENCHMARK(BM_PresentSoftware)->Apply(Repeated);

void BM_SdlTextureCopy(benchmark::State& state) {
    SDL_Window* window = SDL_CreateWindow("reference", 0, 0, Width * 2, Height * 2, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Texture* texture = renderer != nullptr ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                                   SDL_TEXTUREACCESS_STREAMING, Width, Height)
                                               : nullptr;
    if (texture == nullptr) {
        state.SkipWithError("SDL could not make the window");
    } else {
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(Width) * Height);
        FillPattern(pixels.data(), Width);
        const SDL_Rect dest{0, 0, Width * 2, Height * 2};
        for (auto _ : state) {
            SDL_UpdateTexture(texture, nullptr, pixels.data(), Width * 4);
            SDL_RenderCopy(renderer, texture, nullptr, &dest);
            SDL_RenderPresent(renderer);
        }
    }
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
}
BENCHMARK(BM_SdlTextureCopy)->Apply(Repeated);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("RAZOD_JOYPADS", "virtual", 0);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    StartLibrary();  // the library starts SDL video for both
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "BM_PresentSoftware", "BM_SdlTextureCopy", 1.3);
    TerminateLibrary();
    return 0;
}
