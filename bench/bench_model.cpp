// Benchmark of model drawing on Direct3D 9 through the model shaders: the golden model's plain lit quads (a rigid
// list each, no texture of their own, the library's directional light, the vertex-lighting variant pair), 240 of
// them a frame, each with its world matrix in the vertex registers, drawn through the back end's shader set-up and
// the stand-in device into a 640 x 480 offscreen target with the library's graphics started on Direct3D 9 (shader
// model 2.0), each frame finished; against the same picture drawn through plain GL 3.3 calls (one program lighting
// each vertex with the same light and material, the world rows as uniforms, one indexed draw per quad,
// glFinish). Before timing, both sides draw one frame and the two pictures must agree, so the reference cannot
// drift from the scene. Runs offscreen (RAZOD_GL=offscreen is set here).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/ReVazoz/ReVazozMesh.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Mesh.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Variants.h"
#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/gl/GlCore.h"
#include "Platform/Win32/gl/GlStateShadow.h"
#include "bench/BenchGl.h"
#include "bench/BenchRatio.h"

using namespace RaZod;
using namespace Win32;

namespace {

constexpr int ScreenW = 640, ScreenH = 480;
constexpr int QuadCount = 240;
constexpr int Stride = 64;  // rigid model vertex with two coordinate sets: position, normal, two colours, 2 x float4

// Four corners of a 40 x 40 quad facing the camera, normals tilted away from its centre.
std::vector<std::uint8_t> QuadVertices() {
    std::vector<std::uint8_t> bytes(4 * Stride, 0);
    for (int k = 0; k < 4; ++k) {
        const float x = (k == 1 || k == 2) ? 40.0f : 0.0f, y = k >= 2 ? 40.0f : 0.0f;
        const float nx = (k == 1 || k == 2) ? 0.4f : -0.4f, ny = k >= 2 ? 0.4f : -0.4f;
        const float length = std::sqrt(nx * nx + ny * ny + 1.0f);
        const float v[6] = {x, y, 0.0f, nx / length, ny / length, -1.0f / length};
        std::memcpy(bytes.data() + k * Stride, v, sizeof v);
        const std::uint32_t colours[2] = {0xFFFFFFFFu, 0xFF000000u};
        std::memcpy(bytes.data() + k * Stride + 24, colours, 8);
    }
    return bytes;
}

// The world rows of quad q (a translation across the screen), as three registers.
void WorldRows(int q, float rows[12]) {
    const float x = 20.0f + 40.0f * static_cast<float>(q % 15), y = 20.0f + 26.0f * static_cast<float>(q / 15);
    const float r[12] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, 0};
    std::memcpy(rows, r, sizeof r);
}

struct D3D9ModelScene {
    bool ready = false;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    int variant[4] = {};
    D3D9ModelScene() {
        setenv("RAZOD_D3D9_SHADER_MODEL", "2", 1);
        if (ASyncLoad_Initialize(System_GetCurrentThreadId()) != 0) return;
        GraphicsSys.D3D11Disallowed = 1;
        GraphicsSys.ColorBitDepth = 32;
        StoreScreenSize(ScreenW, ScreenH);
        if (StartGraphicsSystem() != 0 || GraphicsSys.GraphicsApiType != GraphicsApi_D3D9 ||
            GraphicsSys.ShadersAvailable != 1)
            return;
        SetDrawTarget(DrawTarget_BackScreen);
        IDirect3DDevice9* device = D3D9DeviceInfo.Device;
        if (device->CreateVertexBuffer(4 * Stride, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices, nullptr) < 0 ||
            device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr) < 0)
            return;
        const std::vector<std::uint8_t> bytes = QuadVertices();
        void* at = nullptr;
        if (vertices->Lock(0, 0, &at, 0) < 0) return;
        std::memcpy(at, bytes.data(), bytes.size());
        vertices->Unlock();
        const std::uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        if (indices->Lock(0, 0, &at, 0) < 0) return;
        std::memcpy(at, quad, sizeof quad);
        indices->Unlock();
        // The model draw's device state: layers 0 and 2, the lights, no depth; the plain material's pair.
        Graphics_D3D9_ShaderConstants_SelectLayers(&D3D9ShaderConstants, 5);
        RefreshLightsOnDevice();
        Graphics_D3D9_ApplyZEnable(0);
        D3DMATERIAL9 material{};
        material.Diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
        material.Ambient = {0.3f, 0.3f, 0.3f, 1.0f};
        Graphics_D3D9_ApplyMaterial(&material);
        // The plain material's texture stages as the mesh draw places them for the shaders: no texture of its
        // own, so the model's white texture in stage 0 (and the identity texture transform).
        if (MV1_InitializeModelSystem() != 0) return;
        ModelMaterialRecord plain{};
        plain.NormalMapTexture = plain.SpecularMapTexture = plain.SphereMapTexture = -1;
        plain.DiffuseRamp = plain.SpecularRamp = -1;
        ModelMeshDrawContext context{};
        context.Material = &plain;
        D3D9UserBlendInfo stages{};
        MV1_D3D9_SetupMeshTextures(nullptr, &stages, &context, 1, 0);
        variant[0] = D3D9ShaderVariant.Vertex, variant[1] = D3D9ShaderVariant.Pixel;
        variant[2] = D3D9ShaderVariant.Fog, variant[3] = D3D9ShaderVariant.PerPixel;
        ready = Graphics_D3D9_SetupModelShader(variant[0], variant[2], variant[1], variant[3]) == 1;
    }
    // One frame of the quads, finished.
    void DrawFrame() const {
        for (int q = 0; q < QuadCount; ++q) {
            // What the mesh draw does for a rigid list: the shaders, declaration, buffers, world rows, draw.
            Graphics_D3D9_SetupModelShader(variant[0], variant[2], variant[1], variant[3]);
            Graphics_D3D9_ApplyVertexDeclaration(D3D9Declarations.Model[2]);
            Graphics_D3D9_ApplyVertexBuffer(vertices, Stride);
            Graphics_D3D9_ApplyIndexBuffer(indices);
            float rows[12];
            WorldRows(q, rows);
            Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 0, 0, 94, 3, rows, 0);
            D3D9Dev_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        }
        Gl::Current()->glFinish();
    }
};

// The library and its Direct3D 9 scene, started once for both sides (the raw GL draws use the same context).
const D3D9ModelScene& Scene() {
    static const D3D9ModelScene scene;
    return scene;
}

void BM_D3D9ModelShaderDraws(benchmark::State& state) {
    const D3D9ModelScene& s = Scene();
    if (!s.ready) {
        state.SkipWithError("the model shaders did not start on Direct3D 9");
        return;
    }
    for (auto _ : state) s.DrawFrame();
    state.SetItemsProcessed(state.iterations() * QuadCount);
}
BENCHMARK(BM_D3D9ModelShaderDraws)->Apply([](benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
});

// The same lighting in one plain GL program: the view and projection as the library's, one directional light.
const char* const kRawVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform vec4 uWorld[3];
uniform vec2 uTarget;
uniform vec3 uLight;
uniform vec4 uDiffuse;
uniform vec3 uAmbient;
out vec4 vColour;
void main() {
    vec4 p = vec4(aPosition, 1.0);
    vec3 w = vec3(dot(p, uWorld[0]), dot(p, uWorld[1]), dot(p, uWorld[2]));
    vec3 n = normalize(vec3(dot(aNormal, uWorld[0].xyz), dot(aNormal, uWorld[1].xyz), dot(aNormal, uWorld[2].xyz)));
    float f = max(0.0, -dot(n, uLight));
    vColour = vec4(clamp(uAmbient + uDiffuse.rgb * f, 0.0, 1.0), uDiffuse.a);
    gl_Position = vec4(w.x / uTarget.x * 2.0 - 1.0, w.y / uTarget.y * 2.0 - 1.0, 0.5, 1.0);
}
)";
const char* const kRawPixel = R"(#version 330 core
in vec4 vColour;
out vec4 oColour;
void main() { oColour = vColour; }
)";

// The raw GL side: its program, the quad's buffers and a 640 x 480 target of its own.
struct RawGlScene {
    GLuint program = 0, array = 0, buffer = 0, elements = 0, target = 0, colour = 0;
    GLint world = -1;
    RawGlScene() {
        const Gl::Functions& gl = *Gl::Current();
        program = BenchSupport::LinkGlProgram(gl, kRawVertex, kRawPixel);
        Gl::StateShadow& shadow = Gl::Shadow();
        gl.glGenVertexArrays(1, &array);
        gl.glGenBuffers(1, &buffer);
        gl.glGenBuffers(1, &elements);
        gl.glGenFramebuffers(1, &target);
        gl.glGenTextures(1, &colour);
        shadow.BindTextureForEdit(GL_TEXTURE_2D, colour);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ScreenW, ScreenH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        shadow.BindFramebuffer(GL_FRAMEBUFFER, target);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        shadow.BindVertexArray(array);
        shadow.BindArrayBuffer(buffer);
        const std::vector<std::uint8_t> bytes = QuadVertices();
        gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STATIC_DRAW);
        const std::uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        gl.glEnableVertexAttribArray(0);
        gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, Stride, nullptr);
        gl.glEnableVertexAttribArray(1);
        gl.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, Stride, reinterpret_cast<const void*>(12));
        if (program == 0) return;
        shadow.UseProgram(program);
        world = gl.glGetUniformLocation(program, "uWorld");
        gl.glUniform2f(gl.glGetUniformLocation(program, "uTarget"), ScreenW, ScreenH);
        // The library's default light (direction (1, -1, 1), diffuse 1, ambient 0.33; the camera looks along z)
        // on the plain material (diffuse 0.8, 0.6, 0.4, ambient 0.3).
        const float d = 1.0f / std::sqrt(3.0f);
        gl.glUniform3f(gl.glGetUniformLocation(program, "uLight"), d, -d, d);
        gl.glUniform4f(gl.glGetUniformLocation(program, "uDiffuse"), 0.8f, 0.6f, 0.4f, 1.0f);
        gl.glUniform3f(gl.glGetUniformLocation(program, "uAmbient"), 0.099f, 0.099f, 0.099f);
    }
    // The output state of the draws (the library's draws between frames may have changed it).
    void Bind() const {
        Gl::StateShadow& shadow = Gl::Shadow();
        shadow.BindFramebuffer(GL_FRAMEBUFFER, target);
        shadow.Viewport(0, 0, ScreenW, ScreenH);
        shadow.SetScissorTest(false);
        shadow.SetBlend(false);
        shadow.SetDepthTest(false);
        shadow.SetCullFace(false);
        shadow.UseProgram(program);
        shadow.BindVertexArray(array);
    }
    void DrawFrame() const {
        const Gl::Functions& gl = *Gl::Current();
        for (int q = 0; q < QuadCount; ++q) {
            float rows[12];
            WorldRows(q, rows);
            gl.glUniform4fv(world, 3, rows);
            gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        gl.glFinish();
    }
};

const RawGlScene& RawScene() {
    static const RawGlScene scene;
    return scene;
}

void BM_RawGlModelDraws(benchmark::State& state) {
    if (!Scene().ready || RawScene().program == 0) {
        state.SkipWithError("no GL context");
        return;
    }
    const RawGlScene& s = RawScene();
    s.Bind();
    for (auto _ : state) s.DrawFrame();
    state.SetItemsProcessed(state.iterations() * QuadCount);
}
BENCHMARK(BM_RawGlModelDraws)->Apply([](benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
});

// Whether both sides draw the same picture: one frame each on a black target, read back top row first, every
// pixel within 3 levels of the other side's pixel there or one of its neighbours (the two pipelines may place an
// edge one pixel apart).
bool PicturesAgree() {
    const D3D9ModelScene& d3d9 = Scene();
    const RawGlScene& raw = RawScene();
    if (!d3d9.ready || raw.program == 0) return false;
    std::vector<std::uint32_t> a, b;
    SetDrawClipRect(0, 0, ScreenW, ScreenH);
    ClearWholeDrawTarget();
    d3d9.DrawFrame();
    BASEIMAGE captured{};
    AllocBaseImageWithFormat(ScreenW, ScreenH, GetPresetColorFormat(4), &captured);
    if (CaptureDrawScreenToImage(0, 0, ScreenW, ScreenH, &captured) == 0)
        for (int y = 0; y < ScreenH; ++y)
            for (int x = 0; x < ScreenW; ++x) a.push_back(ReadBaseImagePixelARGB(&captured, x, y) & 0xFFFFFF);
    ReleaseBaseImage(&captured);
    const Gl::Functions& gl = *Gl::Current();
    raw.Bind();
    gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    raw.DrawFrame();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(ScreenW * ScreenH * 4));
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(0, 0, ScreenW, ScreenH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (int y = 0; y < ScreenH; ++y)  // GL's rows run bottom up
        for (int x = 0; x < ScreenW; ++x) {
            const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(ScreenH - 1 - y) * ScreenW + x) * 4;
            b.push_back(static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2]);
        }
    if (a.size() != b.size()) return false;
    auto distance = [](std::uint32_t u, std::uint32_t v) {
        int d = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            d = std::max(d, std::abs(static_cast<int>(u >> shift & 0xFF) - static_cast<int>(v >> shift & 0xFF)));
        return d;
    };
    auto nearest = [&](const std::vector<std::uint32_t>& from, const std::vector<std::uint32_t>& to, int x, int y) {
        int best = 255;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && y + dy >= 0 && x + dx < ScreenW && y + dy < ScreenH)
                    best = std::min(best, distance(from[static_cast<std::size_t>((y + dy) * ScreenW + x + dx)],
                                                   to[static_cast<std::size_t>(y * ScreenW + x)]));
        return best;
    };
    int worst = 0, worstX = 0, worstY = 0, drawn = 0;
    for (int y = 0; y < ScreenH; ++y)
        for (int x = 0; x < ScreenW; ++x) {
            if (a[static_cast<std::size_t>(y * ScreenW + x)] != 0) ++drawn;
            const int d = std::max(nearest(a, b, x, y), nearest(b, a, x, y));
            if (d > worst) worst = d, worstX = x, worstY = y;
        }
    const std::size_t at = static_cast<std::size_t>(worstY * ScreenW + worstX);
    std::fprintf(stderr, "pictures: %d pixels drawn, worst %d at %d, %d (Direct3D 9 %06x, raw GL %06x)\n", drawn,
                 worst, worstX, worstY, a[at], b[at]);
    return drawn > QuadCount * 1000 && worst <= 3;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("RAZOD_GL", "offscreen", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 0);  // the swap chains' windows need no display
    if (!PicturesAgree()) {
        std::fprintf(stderr, "the Direct3D 9 and raw GL pictures differ: the benchmark would compare unlike draws\n");
        return 1;
    }
    return BenchSupport::RunRatioBenchmarks(argc, argv, {{"BM_D3D9ModelShaderDraws", "BM_RawGlModelDraws", 1.3}});
}
