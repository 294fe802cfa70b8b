// Benchmarks of the Direct3D 9 and Direct3D 11 paths on GL: the 500 alpha sprites of bench_draw, two textures
// alternating, drawn through each back end's pipeline and vertex batch into a 640 x 480 offscreen target on the
// stand-in devices, each frame finished, against the same quads through plain GL 3.3 calls (one upload and draw
// per texture run, glFinish); and the same sprites through the library's DrawGraphAt with its graphics started on
// Direct3D 9, then on Direct3D 11, each frame flushed and finished, against the same plain GL. Runs offscreen (RAZOD_GL=offscreen is
// set here).
//
// The two batch benchmarks do not measure the same work: the Direct3D 9 one sets the texture and reserves and
// fills the vertices itself, while the Direct3D 11 one draws each sprite through the back end's graph draw (the
// draw-state check, the pipeline choice on each texture change, the quad's vertices), as a game's draw does. The
// DrawGraphAt pair measures the same work on both back ends.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/gl/GlCore.h"
#include "Platform/Win32/gl/GlStateShadow.h"
#include "bench/BenchGl.h"
#include "bench/BenchRatio.h"

using namespace RaZod;
using namespace Win32;

namespace {

// Each frame draws 500 sprites, and sprite i uses texture and size i & 1, so the two textures
// alternate on every sprite.
constexpr int SpriteCount = 500;
// Even sprites are 32 x 32 and odd ones 48 x 48; the same index also picks the texture, so size
// and texture always match.
constexpr int Sizes[2] = {32, 48};
// The raw GL vertex shader writes 640 and 480 into its own source, so changing these also means
// changing that shader.
constexpr int ScreenW = 640, ScreenH = 480;

// The sprites of bench_draw: round, opaque inside, a soft edge two pixels wide, colours varying.
std::vector<std::uint32_t> Sprite(int size, std::uint32_t seed) {
    // A fixed seed per texture (77 and 78 at the call sites) gives every back end the same pixels.
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
    // c is the centre in pixel coordinates and r the radius: for size 32, c = 15.5 and r = 16.
    const double c = (size - 1) / 2.0, r = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c));
            // The alpha is 255 up to r - 2 and 0 from r outward, falling linearly between. For r =
            // 16 and d = 15, (16 - 15) * 127.5 = 127.5, which becomes 127 when cast.
            const double a = d <= r - 2 ? 255.0 : d >= r ? 0.0 : (r - d) * 127.5;
            // The alpha goes in the top byte and 24 random colour bits go below it, giving the
            // A8R8G8B8 word that each back end uploads.
            pixels[static_cast<std::size_t>(y) * size + x] = static_cast<std::uint32_t>(a) << 24 | (rng() & 0xFFFFFF);
        }
    return pixels;
}

// The sprite positions are fixed once and shared, so every benchmark draws the same scene.
struct Places {
    int x[SpriteCount], y[SpriteCount];
    Places() {
        std::mt19937 rng(0xD4A3);
        for (int i = 0; i < SpriteCount; ++i) {
            // rng() % 688 gives 0..687, so x runs from -48 to 639. Sprites can therefore straddle,
            // or lie just past, the left and top edges.
            x[i] = static_cast<int>(rng() % (ScreenW + 48)) - 48;
            y[i] = static_cast<int>(rng() % (ScreenH + 48)) - 48;
        }
    }
};

// Built on the first call and shared by all benchmarks after that.
const Places& ThePlaces() {
    static Places places;
    return places;
}

// The stand-in device with the back end's draw state, and the two sprite textures.
struct D3D9Scene {
    bool ready = false;
    IDirect3DTexture9* textures[2] = {};
    // Any failing step returns early and leaves ready false. The benchmarks only check ready.
    D3D9Scene() {
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (d3d == nullptr) return;
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = ScreenW;
        p.BackBufferHeight = ScreenH;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = 1;
        IDirect3DDevice9* device = nullptr;
        // Creates a HAL device with no window and no flags, using the windowed 640 x 480
        // parameters above.
        if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device) != D3D_OK) return;
        D3D9DeviceState& d = D3D9DeviceInfo;
        d.Direct3D9 = d3d;
        d.Device = device;
        device->GetDeviceCaps(&d.Caps);
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &d.BackBuffer);
        d.BlendOp = d.TssArgTemp = 1;
        d.MaxTextureBlendStages = 8;
        Graphics_D3D9_ShaderConstants_Init(&D3D9ShaderConstants);
        GraphicsSys.GraphicsApiType = GraphicsApi_D3D9;
        GraphicsSys.ScreenWidth = ScreenW;
        GraphicsSys.ScreenHeight = ScreenH;
        if (Graphics_D3D9_InitializeDrawState() != 0) return;
        // Depth, specular and lighting are turned off, since only 2D sprites are drawn.
        Graphics_D3D9_ApplyZEnable(0);
        Graphics_D3D9_ApplySpecularEnable(0);
        Graphics_D3D9_ApplyLightingEnable(0);
        for (int i = 0; i < 2; ++i) {
            const std::vector<std::uint32_t> pixels = Sprite(Sizes[i], 77u + i);
            // One mip level in the managed pool, with the A8R8G8B8 layout that Sprite produces.
            if (device->CreateTexture(Sizes[i], Sizes[i], 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[i], nullptr) !=
                D3D_OK)
                return;
            D3DLOCKED_RECT locked{};
            textures[i]->LockRect(0, &locked, nullptr, 0);
            // The copy goes row by row because the locked Pitch may be wider than size * 4 bytes.
            for (int y = 0; y < Sizes[i]; ++y)
                std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, &pixels[y * Sizes[i]],
                            Sizes[i] * 4u);
            textures[i]->UnlockRect(0);
        }
        // The render-state cache is primed with texture 0 and a dirty pipeline, so
        // ApplyBlendPipeline builds the pipeline now. The scene is ready only if that call returns
        // 0.
        D3D9RenderStateCache& c = D3D9RenderState;
        c.BlendMode = 1;
        c.ImageHasAlpha = 1;
        c.Texture = textures[0];
        c.PipelineDirty = 1;
        ready = Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1) == 0;
    }
};

// D3D11Scene and RawScene both call this first, so the device, and the GL context behind it, is
// made before them.
D3D9Scene& TheD3D9Scene() {
    static D3D9Scene scene;
    return scene;
}

// Writes the two triangles (six vertices) of a size x size square, each vertex stride bytes apart.
// Position goes in floats 0–1, the colour word at byte 16 and the UV in floats 5–6. Floats 2–3 are
// not written.
void Quad(float* out, int stride, int x, int y, int size) {
    // The half-pixel shift places texels on pixels; the raw GL shader adds the 0.5 back. For x =
    // 10 and size 32, l = 9.5 and r = 41.5.
    const float l = x - 0.5f, t = y - 0.5f, r = l + size, b = t + size;
    // The order is top-left, top-right, bottom-left, then bottom-right, bottom-left, top-right:
    // two triangles sharing the diagonal.
    const float corners[6][4] = {{l, t, 0, 0}, {r, t, 1, 0}, {l, b, 0, 1}, {r, b, 1, 1}, {l, b, 0, 1}, {r, t, 1, 0}};
    for (int k = 0; k < 6; ++k) {
        float* v = reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(out) + k * stride);
        v[0] = corners[k][0], v[1] = corners[k][1];
        // A white vertex colour leaves the texel unchanged when it is multiplied in.
        const std::uint32_t white = 0xFFFFFFFFu;
        std::memcpy(v + 4, &white, 4);
        v[5] = corners[k][2], v[6] = corners[k][3];
    }
}

void BM_D3D9BatchSprites(benchmark::State& state) {
    D3D9Scene& s = TheD3D9Scene();
    if (!s.ready) {
        state.SkipWithError("the stand-in device could not be made");
        return;
    }
    // The raw benchmark uses GL behind the state record.
    Gl::Shadow().Forget();
    const Places& p = ThePlaces();
    D3D9RenderStateCache& c = D3D9RenderState;
    const Gl::Functions* gl = Gl::Current();
    for (auto _ : state) {
        for (int i = 0; i < SpriteCount; ++i) {
            // Textures alternate, so this branch runs for every sprite. That includes sprite 0 of
            // the next frame, because sprite 499 left texture 1 bound. Each flush therefore draws
            // one quad.
            IDirect3DTexture9* texture = s.textures[i & 1];
            if (c.Texture != texture) {
                // What the texture setter does: draw out the pending sprites, then re-bind.
                Graphics_D3D9_FlushVertexBatch(0);
                c.Texture = texture;
                // Marking the texture dirty before ApplyBlendPipeline makes the pipeline bind the
                // new texture.
                c.TextureDirty = 1;
                Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1);
            }
            // Reserving only hands out space. The caller must advance WritePosition and
            // VertexCount itself, using the same D3D9BatchStride[1] it filled with, or the flush
            // would not include the quad.
            std::uint8_t* out = Graphics_D3D9_ReserveVertices(D3DPT_TRIANGLELIST, 6);
            Quad(reinterpret_cast<float*>(out), D3D9BatchStride[1], p.x[i], p.y[i], Sizes[i & 1]);
            D3D9Batch.WritePosition += 6 * D3D9BatchStride[1];
            D3D9Batch.VertexCount += 6;
        }
        // The last sprite is still pending after the loop. glFinish makes each timed frame include
        // the GL work.
        Graphics_D3D9_FlushVertexBatch(0);
        gl->glFinish();
    }
    // Throughput is counted in sprites.
    state.SetItemsProcessed(state.iterations() * SpriteCount);
}
BENCHMARK(BM_D3D9BatchSprites)->Apply([](benchmark::internal::Benchmark* b) {
    // Timed in real time with process CPU time, and repeated as BenchSupport::Repeat sets up.
    BenchSupport::Repeat(b)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
});

// The Direct3D 11 back end started on its stand-in, a 640 x 480 target and the two sprites as one-tile graphs,
// drawn with alpha blending.
struct D3D11Scene {
    bool ready = false;
    ID3D11Texture2D* target = nullptr;
    ID3D11RenderTargetView* targetView = nullptr;
    ID3D11Texture2D* textures[2] = {};
    // GraphRecord points to GraphImage, then GraphTile, then these objects, which hold the texture
    // and view. All of them live in the static scene, so the pointers stay valid for the whole
    // run.
    D3D11GraphTileObjects objects[2] = {};
    GraphTile tiles[2] = {};
    GraphImage images[2] = {};
    GraphRecord graphs[2] = {};
    D3D11Scene() {
        if (!TheD3D9Scene().ready) return;  // the same context, made first
        WindowData.WindowedFlag = 1;
        WindowData.WindowRect = RECT{0, 0, ScreenW, ScreenH};
        D3D11DeviceInfo.ScreenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
        StoreScreenSize(ScreenW, ScreenH);  // the swap chain and the screen depth buffer take the screen's size
        // Both start-up stages must return 0; otherwise ready stays false.
        if (Graphics_D3D11_StartUpEntry() != 0 || Graphics_D3D11_FinishStartUp() != 0) return;
        // The API type is switched to Direct3D 11 for the setup calls. It is put back at the end
        // so the Direct3D 9 benchmark still runs as Direct3D 9.
        const int savedApi = GraphicsSys.GraphicsApiType;
        GraphicsSys.GraphicsApiType = GraphicsApi_D3D11;
        // The offscreen target can be both rendered to and sampled, with no multisampling.
        D3D11_TEXTURE2D_DESC d{ScreenW, ScreenH, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
        if (D3D11Dev_CreateTexture2D(&d, nullptr, &target) != 0 ||
            D3D11Dev_CreateRenderTargetView(target, nullptr, &targetView) != 0)
            return;
        for (int i = 0; i < 2; ++i) {
            const std::vector<std::uint32_t> pixels = Sprite(Sizes[i], 77u + i);
            const UINT size = static_cast<UINT>(Sizes[i]);
            D3D11_TEXTURE2D_DESC t{size, size, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_SHADER_RESOURCE, 0, 0};
            // The row pitch is size * 4 bytes, for example 128 for the 32-pixel sprite.
            const D3D11_SUBRESOURCE_DATA data{pixels.data(), size * 4, 0};
            if (D3D11Dev_CreateTexture2D(&t, &data, &textures[i]) != 0 ||
                D3D11Dev_CreateShaderResourceView(textures[i], nullptr, &objects[i].ShaderView) != 0)
                return;
            objects[i].Texture = textures[i];
            // One tile covers the whole sprite.
            tiles[i] = GraphTile{&objects[i], 0, 0, Sizes[i], Sizes[i], Sizes[i], Sizes[i]};
            images[i].Format.Hardware = images[i].Format.Alpha = 1;
            images[i].Width = images[i].Height = Sizes[i];
            images[i].TileCount = 1;
            images[i].Tiles = &tiles[i];
            GraphRecord& g = graphs[i];
            g.Image = &images[i];
            g.Width = g.Height = Sizes[i];
            g.WidthF = g.HeightF = static_cast<float>(Sizes[i]);
            g.Draw.Hard.Count = 1;
            GraphDrawEntry& e = g.Draw.Hard.Entries[0];
            const float s = static_cast<float>(Sizes[i]);
            e.Width = e.Height = Sizes[i];
            e.WidthF = e.HeightF = s;
            // Corner positions are in pixels and UVs run from 0 to 1, in the order top-left,
            // top-right, bottom-left, bottom-right.
            e.Corners[0] = GraphCorner{0, 0, 0, 0}, e.Corners[1] = GraphCorner{s, 0, 1, 0};
            e.Corners[2] = GraphCorner{0, s, 0, 1}, e.Corners[3] = GraphCorner{s, s, 1, 1};
            e.Tile = &tiles[i];
        }
        DrawSettingsState& ds = DrawSettings;
        ds.Depth2D = 0.2f;
        ds.FillMode = 3;
        ds.AlphaTestMode = -1;
        ds.Bright = 0xFFFFFF;
        ds.BlendMode = 1, ds.BlendParam = 255;
        ds.MaxAnisotropy = 1;
        for (int k = 0; k < 16; ++k) ds.AddressU[k] = ds.AddressV[k] = ds.AddressW[k] = 3;
        // Both the integer and the float clip rectangles span the whole 640 x 480 target.
        ds.Clip = RECT{0, 0, ScreenW, ScreenH};
        ds.ClipF[0] = ds.ClipF[1] = 0, ds.ClipF[2] = ScreenW, ds.ClipF[3] = ScreenH;
        // The device state is initialized before the render target and viewport are applied on top
        // of it.
        Graphics_D3D11_InitializeDeviceState();
        Graphics_D3D11_ApplyRenderTarget(target, targetView, 0);
        Graphics_D3D11_ApplyViewportRect(0, 0, ScreenW, ScreenH);
        // This matrix maps pixels to clip space, with translation in row 3: x' = 2x/640 - 1 and y'
        // = 1 - 2y/480. So (0, 0) maps to (-1, 1) and (320, 240) to (0, 0).
        Matrix4 m{};
        m.m[0][0] = 2.0f / ScreenW, m.m[1][1] = -2.0f / ScreenH, m.m[2][2] = 1.0f;
        m.m[3][0] = -1.0f, m.m[3][1] = 1.0f, m.m[3][3] = 1.0f;
        Graphics_D3D11_UploadViewportMatrix(&m);
        // The draw colour is computed from the settings above. DrawSettingsChanged makes the first
        // draw pick the settings up.
        D3D11Batch.DrawColour = Graphics_D3D11_ComputeDrawColor();
        DrawSettingsChanged = 1;
        GraphicsSys.GraphicsApiType = savedApi;
        ready = true;
    }
};

D3D11Scene& TheD3D11Scene() {
    static D3D11Scene scene;
    return scene;
}

void BM_D3D11BatchSprites(benchmark::State& state) {
    D3D11Scene& s = TheD3D11Scene();
    if (!s.ready) {
        state.SkipWithError("the Direct3D 11 back end could not be started");
        return;
    }
    // The API type is Direct3D 11 only for the duration of this benchmark and is restored on the
    // way out.
    const int savedApi = GraphicsSys.GraphicsApiType;
    GraphicsSys.GraphicsApiType = GraphicsApi_D3D11;
    // The back end's records of GL state are re-sent: other benchmarks used the context.
    Gl::Shadow().Forget();
    // The shadow has just been forgotten, so all of the back end's recorded state is sent to GL
    // again before timing.
    Graphics_D3D11_ReapplyAllStates();
    const Places& p = ThePlaces();
    const Gl::Functions* gl = Gl::Current();
    const int draws = GraphicsSys.DrawCallCount;
    for (auto _ : state) {
        for (int i = 0; i < SpriteCount; ++i) {
            const float x = static_cast<float>(p.x[i]), y = static_cast<float>(p.y[i]);
            // Each call draws through the back end's full graph path, taking both the integer and
            // the float position.
            Graphics_D3D11_DrawGraphAt(p.x[i], p.y[i], x, y, &s.graphs[i & 1], nullptr, 1, 1);
        }
        // Draws the batch still pending after the last sprite.
        Graphics_D3D11_FlushVertexBatch(0, 0);
        gl->glFinish();
    }
    state.SetItemsProcessed(state.iterations() * SpriteCount);
    // The textures alternate: every sprite is a batch of its own.
    if (GraphicsSys.DrawCallCount - draws < static_cast<int>(state.iterations()) * SpriteCount)
        state.SkipWithError("the sprites were not all drawn");
    // Forgetting the shadow again keeps the next benchmark from trusting state this one changed.
    Gl::Shadow().Forget();
    GraphicsSys.GraphicsApiType = savedApi;
}
BENCHMARK(BM_D3D11BatchSprites)->Apply([](benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
});

// Plain GL: a program, a buffer, two textures and a 640 x 480 framebuffer of our own.
struct RawScene {
    bool ready = false;
    // The program, vertex array, buffer, sprite textures and the offscreen target texture with its
    // framebuffer are all made once and kept for the whole process.
    GLuint program = 0, vertexArray = 0, buffer = 0, framebuffer = 0, target = 0, textures[2] = {};
    RawScene() {
        if (!TheD3D9Scene().ready) return;  // the same context
        const Gl::Functions& gl = *Gl::Current();
        // The vertex shader adds back the 0.5 that Quad subtracts and maps 640 x 480 to -1..1
        // without flipping y. For x = 9.5: 10/640*2 - 1 = -0.96875.
        const char* vertexSource = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec2 aTex;
out vec4 vColour;
out vec2 vTex;
void main() {
    gl_Position = vec4((aPosition.x + 0.5) / 640.0 * 2.0 - 1.0, (aPosition.y + 0.5) / 480.0 * 2.0 - 1.0, 0.0, 1.0);
    vColour = aColour;
    vTex = aTex;
})";
        // Texels whose alpha times the vertex alpha is 0 are discarded; the others are multiplied
        // by the vertex colour.
        const char* pixelSource = R"(#version 330 core
in vec4 vColour;
in vec2 vTex;
uniform sampler2D s0;
out vec4 oC0;
void main() {
    vec4 t = texture(s0, vTex);
    if (t.a * vColour.a <= 0.0) discard;
    oC0 = t * vColour;
})";
        program = BenchSupport::LinkGlProgram(gl, vertexSource, pixelSource);
        // A program of 0 is taken as a failed link and leaves ready false.
        if (program == 0) return;
        gl.glGenVertexArrays(1, &vertexArray);
        gl.glGenBuffers(1, &buffer);
        gl.glBindVertexArray(vertexArray);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl.glEnableVertexAttribArray(0);
        // The 28-byte stride matches Quad's layout: a vec4 position at 0, the colour at 16 and the
        // UV at 20.
        gl.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 28, nullptr);
        gl.glEnableVertexAttribArray(1);
        // A size of GL_BGRA with normalized bytes reads the colour word in D3D byte order.
        gl.glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 28, reinterpret_cast<const void*>(16));
        gl.glEnableVertexAttribArray(2);
        gl.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 28, reinterpret_cast<const void*>(20));
        gl.glActiveTexture(GL_TEXTURE0);
        for (int i = 0; i < 2; ++i) {
            const std::vector<std::uint32_t> pixels = Sprite(Sizes[i], 77u + i);
            gl.glGenTextures(1, &textures[i]);
            gl.glBindTexture(GL_TEXTURE_2D, textures[i]);
            // Nearest filtering.
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // The GL_BGRA upload reads the ARGB words as bytes B, G, R, A on a little-endian
            // machine.
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Sizes[i], Sizes[i], 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        }
        gl.glGenTextures(1, &target);
        gl.glBindTexture(GL_TEXTURE_2D, target);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ScreenW, ScreenH, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        gl.glGenFramebuffers(1, &framebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        // The scene is ready only if the framebuffer with its 640 x 480 colour texture is
        // complete.
        ready = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl.glUseProgram(program);
        // The sampler s0 reads texture unit 0.
        gl.glUniform1i(gl.glGetUniformLocation(program, "s0"), 0);
    }
};

void BM_RawGlSprites(benchmark::State& state) {
    // Built on the first run, after TheD3D9Scene has made the context.
    static RawScene s;
    if (!s.ready) {
        state.SkipWithError("the GL objects could not be made");
        return;
    }
    const Gl::Functions& gl = *Gl::Current();
    const Places& p = ThePlaces();
    // Every piece of state the draw needs is set here, because the other benchmarks leave GL in
    // their own state.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    gl.glViewport(0, 0, ScreenW, ScreenH);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glEnable(GL_BLEND);
    gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.glUseProgram(s.program);
    gl.glBindVertexArray(s.vertexArray);
    gl.glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
    gl.glActiveTexture(GL_TEXTURE0);
    // Unbinding any sampler object lets the texture's own nearest filtering apply.
    gl.glBindSampler(0, 0);
    // 500 sprites × 6 vertices × 7 floats = 21000 floats, that is 28 bytes per vertex.
    std::vector<float> vertices(static_cast<std::size_t>(SpriteCount) * 6 * 7);
    for (auto _ : state) {
        // A run is extended only while the parity matches. Parity alternates, so start = 0 gives
        // end = 1, and every run is a single sprite with its own upload and draw, as on the back
        // ends.
        int start = 0;
        while (start < SpriteCount) {
            // One run of sprites sharing a texture: one upload and one draw.
            int end = start + 1;
            while (end < SpriteCount && (end & 1) == (start & 1)) ++end;
            for (int i = start; i < end; ++i)
                Quad(vertices.data() + static_cast<std::size_t>(i - start) * 42, 28, p.x[i], p.y[i], Sizes[i & 1]);
            gl.glBindTexture(GL_TEXTURE_2D, s.textures[start & 1]);
            // Each run is uploaded afresh with glBufferData.
            gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(end - start) * 6 * 28, vertices.data(),
                            GL_STREAM_DRAW);
            gl.glDrawArrays(GL_TRIANGLES, 0, (end - start) * 6);
            start = end;
        }
        gl.glFinish();
    }
    state.SetItemsProcessed(state.iterations() * SpriteCount);
    // The D3D9 benchmark goes through the state record again.
    Gl::Shadow().Forget();
}
BENCHMARK(BM_RawGlSprites)->Apply([](benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
});

// The library's graphics started on a Direct3D back end with the two sprites as graphs: what a game's DrawGraphAt
// costs. It takes the back ends' globals over from the scenes above (the Direct3D 11 one also from the Direct3D 9
// one), so its benchmarks are registered after the others.
struct LibraryScene {
    bool ready = false;
    int graphs[2] = {-1, -1};
    explicit LibraryScene(int api) {
        // Later constructors can shut down and reset the back ends' globals, so nothing in the GL
        // shadow is trusted.
        Gl::Shadow().Forget();
        // A static, so the asynchronous loading starts once for both scenes; if it fails, neither
        // scene is ready.
        static const bool loading = ASyncLoad_Initialize(System_GetCurrentThreadId()) == 0;
        if (!loading) return;
        // Shuts down whatever graphics or Direct3D 11 device is running and resets the Direct3D 9
        // and system globals, so StartGraphicsSystem starts from empty state.
        if (GraphicsSys.InitializedFlag) ShutDownGraphicsSystem();
        if (D3D11DeviceInfo.Device != nullptr) Graphics_D3D11_ShutDownDevice();
        D3D9DeviceInfo = D3D9DeviceState{};
        D3D9RenderState = D3D9RenderStateCache{};
        GraphicsSys = GraphicsSystemState{};
        // D3D11Disallowed picks the back end, and the check below rejects the scene if a different
        // one started.
        GraphicsSys.D3D11Disallowed = api == GraphicsApi_D3D11 ? 0 : 1;
        GraphicsSys.ColorBitDepth = 32;
        StoreScreenSize(ScreenW, ScreenH);
        if (StartGraphicsSystem() != 0 || GraphicsSys.GraphicsApiType != api) return;
        SetDrawTarget(DrawTarget_BackScreen);
        SetDrawingBlendMode(1, 255);
        for (int i = 0; i < 2; ++i) {
            BASEIMAGE image{};
            // A negative result means the image could not be allocated.
            if (AllocBaseImageARGB8(Sizes[i], Sizes[i], &image) < 0) return;
            const std::vector<std::uint32_t> pixels = Sprite(Sizes[i], 77u + i);
            // Rows are copied at the image's pitch, which may be wider than size * 4.
            for (int y = 0; y < Sizes[i]; ++y)
                std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch, &pixels[y * Sizes[i]],
                            Sizes[i] * 4u);
            // The graph is made from the image, which is released straight away. A negative handle
            // leaves the scene not ready.
            graphs[i] = CreateGraphFromBitmap(&image, nullptr, 1, 0);
            ReleaseBaseImage(&image);
            if (graphs[i] < 0) return;
        }
        ready = true;
    }
};

// Each frame draws the 500 sprites through DrawGraphAt, then flushes the library's batch and waits
// for GL.
void DrawLibrarySprites(benchmark::State& state, const LibraryScene& s, const char* failure) {
    if (!s.ready) {
        state.SkipWithError(failure);
        return;
    }
    const Places& p = ThePlaces();
    const Gl::Functions& gl = *Gl::Current();
    for (auto _ : state) {
        for (int i = 0; i < SpriteCount; ++i) DrawGraphAt(p.x[i], p.y[i], s.graphs[i & 1], 1);
        FlushDrawBatch();
        gl.glFinish();
    }
    state.SetItemsProcessed(state.iterations() * SpriteCount);
}

void BM_DrawGraphAtD3D9(benchmark::State& state) {
    // Made on the first run. The Direct3D 11 scene built later shuts this one's graphics down.
    static LibraryScene s(GraphicsApi_D3D9);
    DrawLibrarySprites(state, s, "the library's graphics did not start on Direct3D 9");
}
BENCHMARK(BM_DrawGraphAtD3D9)->Apply([](benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
});

void BM_DrawGraphAtD3D11(benchmark::State& state) {
    static LibraryScene s(GraphicsApi_D3D11);
    DrawLibrarySprites(state, s, "the library's graphics did not start on Direct3D 11");
}
BENCHMARK(BM_DrawGraphAtD3D11)->Apply([](benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
});

}  // namespace

int main(int argc, char** argv) {
    // RAZOD_GL is always overwritten, but an SDL_VIDEODRIVER the user has already set is kept.
    setenv("RAZOD_GL", "offscreen", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 0);  // the swap chains' windows need no display
    // Each entry pairs a back-end benchmark with BM_RawGlSprites and the ratio 1.3, and passes
    // them to RunRatioBenchmarks.
    return BenchSupport::RunRatioBenchmarks(argc, argv,
                                            {{"BM_D3D9BatchSprites", "BM_RawGlSprites", 1.3},
                                             {"BM_D3D11BatchSprites", "BM_RawGlSprites", 1.3},
                                             {"BM_DrawGraphAtD3D9", "BM_RawGlSprites", 1.3},
                                             {"BM_DrawGraphAtD3D11", "BM_RawGlSprites", 1.3}});
}
