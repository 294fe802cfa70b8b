// Benchmark of the software Gaussian blur: a 640 x 480 A8R8G8B8 graph blurred in place with tap widths 8, 16 and
// 32 at strength 300, against pixman's separable convolution filter with the same normalised kernels.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphFilterInternal.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "bench/BenchRatio.h"

using namespace RaZod;
using BenchSupport::PrintRatio;
using BenchSupport::RatioReporter;

namespace {

constexpr int Width = 640, Height = 480, Strength = 300;
constexpr int TapWidths[3] = {8, 16, 32};

struct Scene {
    bool ready = false;
    int graph = -1;
    std::vector<std::uint32_t> pixels;  // the same picture for pixman
    std::vector<std::uint32_t> out;
    std::vector<pixman_fixed_t> params[3];  // pixman's separable kernels, one per tap width
    Scene() {
        BaseImage_Initialize();
        ASyncLoad_Initialize(System_GetCurrentThreadId());
        GraphicsSys.SoftwareRequest = 1;
        GraphicsSys.ColorBitDepth = 32;
        if (StartGraphicsSystem() != 0) return;
        BASEIMAGE image{};
        if (AllocBaseImageARGB8(Width, Height, &image) < 0) return;
        std::mt19937 rng(0xB10B);
        pixels.resize(static_cast<std::size_t>(Width) * Height);
        out.resize(pixels.size());
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                const std::uint32_t v = (rng() & 0xFFFFFF) | static_cast<std::uint32_t>((x ^ y) & 255) << 24;
                pixels[static_cast<std::size_t>(y) * Width + x] = v;
                std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, &v, 4);
            }
        graph = CreateGraphFromBitmap(&image, nullptr, 1, 0);
        ReleaseBaseImage(&image);
        const GraphRecord* r = GetGraphRecord(graph);
        if (r == nullptr || r->Draw.SoftImage.base == nullptr || !r->Draw.SoftImage.base->hasAlpha) return;
        // The kernels the blur uses: w[0] at the centre, w[k] / 2 at distances 2k - 1 and 2k.
        for (int i = 0; i < 3; ++i) {
            if (ApplyGraphFilter(graph, GraphFilterKind::Gauss, TapWidths[i], Strength) != 0) return;
            const int half = TapWidths[i] / 2, reach = 2 * (half - 1), size = 2 * reach + 1;
            std::vector<double> k(static_cast<std::size_t>(size));
            for (int d = -reach; d <= reach; ++d) {
                const int a = d < 0 ? -d : d;
                k[static_cast<std::size_t>(d + reach)] =
                    a == 0 ? GaussWeightTable.Weights[0] : GaussWeightTable.Weights[(a + 1) / 2] / 2.0;
            }
            std::vector<pixman_fixed_t>& p = params[i];
            p = {pixman_int_to_fixed(size), pixman_int_to_fixed(size), 0, 0};
            for (int axis = 0; axis < 2; ++axis)
                for (double w : k) p.push_back(pixman_double_to_fixed(w));
        }
        ready = true;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Repeated(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b, 5)->Unit(benchmark::kMillisecond);
}

// One iteration blurs with each of the three tap widths.
void BM_GaussSoft(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError("the software renderer or the graph could not be made");
        return;
    }
    for (auto _ : state) {
        for (int taps : TapWidths) ApplyGraphFilter(s.graph, GraphFilterKind::Gauss, taps, Strength);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GaussSoft)->Apply(Repeated);

void BM_PixmanConvolution(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError("the software renderer or the graph could not be made");
        return;
    }
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, Width, Height, s.pixels.data(), Width * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, Width, Height, s.out.data(), Width * 4);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        for (std::vector<pixman_fixed_t>& p : s.params) {
            pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, p.data(), static_cast<int>(p.size()));
            pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, Width, Height);
        }
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanConvolution)->Apply(Repeated);

}  // namespace

int main(int argc, char** argv) {
    return BenchSupport::RunRatioBenchmarks(argc, argv,
                                            {{"BM_GaussSoft", "BM_PixmanConvolution", 1.5}});
}
