// Benchmark of the image drawing pipeline: 500 sprites of 32 x 32 and 48 x 48 with alpha drawn per frame into the
// 640 x 480 X8R8G8B8 back screen through DrawGraphAt on the software renderer, against pixman's OVER composite of
// the same sprites at the same places; and a filled circle of radius 2,000,000,000 whose centre lies far off the
// screen, against one of radius 400 that covers the screen (the huge one must cost about what the screen does).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "bench/BenchRatio.h"

using namespace RaZod;
using BenchSupport::PrintRatio;
using BenchSupport::RatioReporter;

namespace {

constexpr int SpriteCount = 500;
constexpr int Sizes[2] = {32, 48};

// A round sprite: opaque inside, transparent in the corners, a soft edge two pixels wide; the colour varies.
void PaintSprite(BASEIMAGE* image, int size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const double c = (size - 1) / 2.0, r = size / 2.0;
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image->pixels) + y * image->pitch);
        for (int x = 0; x < size; ++x) {
            const double d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c));
            const double a = d <= r - 2 ? 255.0 : d >= r ? 0.0 : (r - d) * 127.5;
            row[x] = static_cast<std::uint32_t>(a) << 24 | (rng() & 0xFFFFFF);
        }
    }
}

struct Scene {
    bool ready = false;
    int graphs[2] = {-1, -1};
    std::vector<std::uint32_t> pixels[2];  // the same sprites for pixman
    int x[SpriteCount], y[SpriteCount];
    Scene() {
        BaseImage_Initialize();
        ASyncLoad_Initialize(System_GetCurrentThreadId());
        GraphicsSys.SoftwareRequest = 1;
        GraphicsSys.ColorBitDepth = 32;
        if (StartGraphicsSystem() != 0) return;
        SetDrawTarget(DrawTarget_BackScreen);
        SetDrawingBlendMode(1, 255);
        for (int i = 0; i < 2; ++i) {
            const int size = Sizes[i];
            BASEIMAGE image{};
            if (AllocBaseImageARGB8(size, size, &image) < 0) return;
            PaintSprite(&image, size, 77u + i);
            pixels[i].resize(static_cast<std::size_t>(size) * size);
            for (int row = 0; row < size; ++row)
                std::memcpy(&pixels[i][static_cast<std::size_t>(row) * size],
                            static_cast<std::uint8_t*>(image.pixels) + row * image.pitch, size * 4u);
            graphs[i] = CreateGraphFromBitmap(&image, nullptr, 1, 0);
            ReleaseBaseImage(&image);
            const GraphRecord* graph = GetGraphRecord(graphs[i]);
            if (graph == nullptr || graph->Draw.SoftImage.base == nullptr || !graph->Draw.SoftImage.base->hasAlpha)
                return;
        }
        // The sprites really draw: the centre of one lands on the screen with its own colour.
        FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, 0);
        DrawGraphAt(0, 0, graphs[0], 1);
        std::uint32_t centre;
        std::memcpy(&centre, GraphicsSys.MainScreenImage.pixels + 16 * GraphicsSys.MainScreenImage.base->pitch + 64, 4);
        if ((centre & 0xFFFFFF) != (pixels[0][16 * 32 + 16] & 0xFFFFFF)) return;
        std::mt19937 rng(0xD4A3);
        for (int i = 0; i < SpriteCount; ++i) {
            x[i] = static_cast<int>(rng() % (640 + 48)) - 48;
            y[i] = static_cast<int>(rng() % (480 + 48)) - 48;
        }
        ready = true;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Repeated(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b)->Unit(benchmark::kMicrosecond);
}

void BM_DrawGraphAt(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError("the software renderer or the sprites could not be made");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < SpriteCount; ++i) DrawGraphAt(s.x[i], s.y[i], s.graphs[i & 1], 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * SpriteCount);
}
BENCHMARK(BM_DrawGraphAt)->Apply(Repeated);

void BM_PixmanOver(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError("the software renderer or the sprites could not be made");
        return;
    }
    MEMIMG& screen = GraphicsSys.MainScreenImage;
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, screen.width, screen.height,
                                                   reinterpret_cast<std::uint32_t*>(screen.pixels), screen.base->pitch);
    pixman_image_t* src[2];
    for (int i = 0; i < 2; ++i)
        src[i] = pixman_image_create_bits(PIXMAN_a8r8g8b8, Sizes[i], Sizes[i], s.pixels[i].data(), Sizes[i] * 4);
    for (auto _ : state) {
        for (int i = 0; i < SpriteCount; ++i) {
            const int size = Sizes[i & 1];
            pixman_image_composite32(PIXMAN_OP_OVER, src[i & 1], nullptr, dst, 0, 0, 0, 0, s.x[i], s.y[i], size, size);
        }
        benchmark::ClobberMemory();
    }
    for (pixman_image_t* image : src) pixman_image_unref(image);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * SpriteCount);
}
BENCHMARK(BM_PixmanOver)->Apply(Repeated);

// Draws one shape per iteration on the software renderer's screen.
template <class Draw>
void RunShape(benchmark::State& state, Draw draw) {
    if (!TheScene().ready) {
        state.SkipWithError("the software renderer could not be made");
        return;
    }
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
    }
}

constexpr int HugeRadius = 2000000000;

void BM_CircleScreen(benchmark::State& state) {
    RunShape(state, [] { DrawCircleShape(320, 240, 400, 0x336699u, 1, 1); });
}
BENCHMARK(BM_CircleScreen)->Apply(Repeated);

// The top of the circle runs 100 rows above the screen: the whole screen is inside it.
void BM_CircleHuge(benchmark::State& state) {
    RunShape(state, [] { DrawCircleShape(320, HugeRadius - 100, HugeRadius, 0x996633u, 1, 1); });
}
BENCHMARK(BM_CircleHuge)->Apply(Repeated);

// As above, with a wide oval: its top runs 100 rows above the screen.
void BM_OvalHuge(benchmark::State& state) {
    RunShape(state, [] { DrawOvalShape(320, HugeRadius / 2 - 100, HugeRadius, HugeRadius / 2, 0x996633u, 1, 1); });
}
BENCHMARK(BM_OvalHuge)->Apply(Repeated);

}  // namespace

int main(int argc, char** argv) {
    return BenchSupport::RunRatioBenchmarks(argc, argv,
                                            {{"BM_DrawGraphAt", "BM_PixmanOver", 1.5}, {"BM_CircleHuge", "BM_CircleScreen", 2.0}});
}
