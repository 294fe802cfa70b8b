// Benchmark of the Gaussian blur: a 640 x 480 A8R8G8B8 graph blurred in place with tap widths 8, 16 and 32 at
// strength 300. The software form against pixman's separable convolution filter with the same normalised kernels;
// the same calls with the library's graphics on Direct3D 11 (the filter shaders over the offscreen GL context,
// each round finished) against a plain two-pass GLSL Gaussian with the same weights on that context, and their
// ratio to the software form (RAZOD_GL=offscreen is set here).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphFilterInternal.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Platform/Win32/gl/GlCore.h"
#include "Platform/Win32/gl/GlStateShadow.h"
#include "bench/BenchGl.h"
#include "bench/BenchRatio.h"

using namespace RaZod;
using BenchSupport::PrintRatio;
using BenchSupport::RatioReporter;
namespace Gl = Win32::Gl;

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

// The library's graphics restarted on Direct3D 11 with the same picture as a drawable graph, and the weights of each tap
// width (the software form's, made by one call each).
struct DeviceScene {
    bool ready = false;
    int graph = -1;
    float weights[3][16] = {};
    DeviceScene() {
        Scene& soft = TheScene();
        if (!soft.ready) return;
        for (int i = 0; i < 3; ++i) {
            ApplyGraphFilter(soft.graph, GraphFilterKind::Gauss, TapWidths[i], Strength);
            std::memcpy(weights[i], GaussWeightTable.Weights, sizeof weights[i]);
        }
        ShutDownGraphicsSystem();
        GraphicsSys = GraphicsSystemState{};
        GraphicsSys.ColorBitDepth = 32;
        StoreScreenSize(Width, Height);
        if (StartGraphicsSystem() != 0 || GraphicsSys.GraphicsApiType != GraphicsApi_D3D11 ||
            GraphicsSys.ShadersAvailable == 0)
            return;
        BASEIMAGE image{};
        if (AllocBaseImageARGB8(Width, Height, &image) < 0) return;
        for (int y = 0; y < Height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch, &soft.pixels[static_cast<std::size_t>(y) * Width],
                        Width * 4u);
        // A graph that can be drawn into, as a game blurs its screen copies: the second pass lands in it directly.
        graph = CreateDrawableGraph(Width, Height, 1);
        if (graph >= 0 && TransferBitmapToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph) != 0) graph = -1;
        ReleaseBaseImage(&image);
        ready = graph >= 0;
    }
};

DeviceScene& TheDeviceScene() {
    static DeviceScene scene;
    return scene;
}

void DeviceRepeated(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b, 5)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

// One iteration blurs with each of the three tap widths through the filter layer and waits for the device.
void BM_GaussD3D11(benchmark::State& state) {
    DeviceScene& s = TheDeviceScene();
    if (!s.ready) {
        state.SkipWithError("the library's graphics did not start on Direct3D 11 with filter shaders");
        return;
    }
    Gl::Shadow().Forget();
    const Gl::Functions& gl = *Gl::Current();
    for (auto _ : state) {
        for (int taps : TapWidths) ApplyGraphFilter(s.graph, GraphFilterKind::Gauss, taps, Strength);
        gl.glFinish();
    }
}
BENCHMARK(BM_GaussD3D11)->Apply(DeviceRepeated);

// Plain GL on the same context: two 640 x 480 textures with framebuffers, one program; a horizontal pass from the
// first into the second, a vertical one back, linear samples between texel pairs as the filter shaders take them.
struct RawGauss {
    bool ready = false;
    GLuint program = 0, vertexArray = 0, textures[2] = {}, framebuffers[2] = {};
    GLint weights = -1, step = -1, taps = -1;
    RawGauss() {
        if (!TheDeviceScene().ready) return;
        const Gl::Functions& gl = *Gl::Current();
        const char* vertexSource = R"(#version 330 core
out vec2 vTex;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    vTex = p;
})";
        const char* pixelSource = R"(#version 330 core
in vec2 vTex;
uniform sampler2D uSource;
uniform vec4 uWeights[4];
uniform vec2 uStep;
uniform int uHalf;
out vec4 oColour;
void main() {
    vec4 sum = texture(uSource, vTex) * uWeights[0].x;
    for (int j = 1; j < uHalf; ++j) {
        vec2 o = uStep * (2.0 * float(j) - 0.5);
        sum += (texture(uSource, vTex + o) + texture(uSource, vTex - o)) * uWeights[j / 4][j % 4];
    }
    oColour = sum;
})";
        program = BenchSupport::LinkGlProgram(gl, vertexSource, pixelSource);
        if (program == 0) return;
        gl.glGenVertexArrays(1, &vertexArray);
        gl.glActiveTexture(GL_TEXTURE0);
        for (int i = 0; i < 2; ++i) {
            gl.glGenTextures(1, &textures[i]);
            gl.glBindTexture(GL_TEXTURE_2D, textures[i]);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Width, Height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                            i == 0 ? TheScene().pixels.data() : nullptr);
            gl.glGenFramebuffers(1, &framebuffers[i]);
            gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
            if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
        }
        weights = gl.glGetUniformLocation(program, "uWeights");
        step = gl.glGetUniformLocation(program, "uStep");
        taps = gl.glGetUniformLocation(program, "uHalf");
        gl.glUseProgram(program);
        gl.glUniform1i(gl.glGetUniformLocation(program, "uSource"), 0);
        ready = true;
    }
};

void BM_RawGlGauss(benchmark::State& state) {
    static RawGauss s;
    if (!s.ready) {
        state.SkipWithError("the GL objects could not be made");
        return;
    }
    const Gl::Functions& gl = *Gl::Current();
    const DeviceScene& d = TheDeviceScene();
    gl.glUseProgram(s.program);
    gl.glBindVertexArray(s.vertexArray);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindSampler(0, 0);
    gl.glViewport(0, 0, Width, Height);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            gl.glUniform4fv(s.weights, 4, d.weights[i]);
            gl.glUniform1i(s.taps, TapWidths[i] / 2);
            for (int pass = 0; pass < 2; ++pass) {
                gl.glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffers[1 - pass]);
                gl.glBindTexture(GL_TEXTURE_2D, s.textures[pass]);
                gl.glUniform2f(s.step, pass == 0 ? 1.0f / Width : 0.0f, pass == 0 ? 0.0f : 1.0f / Height);
                gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            }
        }
        gl.glFinish();
    }
    // The library's benchmarks go through the state record again.
    Gl::Shadow().Forget();
}
BENCHMARK(BM_RawGlGauss)->Apply(DeviceRepeated);

}  // namespace

int main(int argc, char** argv) {
    setenv("RAZOD_GL", "offscreen", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // The device against the software form is shown with no goal.
    return BenchSupport::RunRatioBenchmarks(argc, argv,
                                            {{"BM_GaussSoft", "BM_PixmanConvolution", 1.5},
                                             {"BM_GaussD3D11", "BM_RawGlGauss", 1.3},
                                             {"BM_GaussD3D11", "BM_GaussSoft", 0.0}});
}
