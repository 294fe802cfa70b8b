// Shared pieces of the Direct3D 11 shader tests: a started back end on the offscreen stand-in, small render
// targets read back through a staging copy, a quad drawn with the built-in shaders, and a context that remembers
// what was bound last.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxMath.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Modules.h"

namespace D3D11TestSupport {

using namespace RaZod;
using namespace Win32;

// Puts the back end's globals into the same known state before start-up and again after shutdown,
// so no test inherits another's values. The device info, adapter table and live counts are
// replaced by value-initialised objects, and the failing start-up step goes back to 0. The window
// is windowed and 640 by 480 at 32 bits.
inline void ResetBackEnd() {
    D3D11DeviceInfo = D3D11DeviceState{};
    // This is set after the whole device-info struct has been replaced, because the assignment
    // above would otherwise wipe it.
    D3D11DeviceInfo.ScreenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    D3D11Adapters = D3D11AdapterTable{};
    D3D11ObjectCounts = D3D11LiveCounts{};
    D3D11_FailingStartUpStep = 0;
    D3D11Test_Reset();
    DXGITest_Reset();
    Stub_ResetModuleControls();
    WindowData.WindowedFlag = 1;
    // Spans 100 to 740 across and 100 to 580 down, which is 640 by 480 and matches ScreenWidth and
    // ScreenHeight below.
    WindowData.WindowRect = RECT{100, 100, 740, 580};
    GraphicsSys.ColorBitDepth = 32;
    GraphicsSys.HardwareFlag = 0;
    // The screen the swap chain, the screen depth buffer and the sub back buffer are made for.
    GraphicsSys.ScreenWidth = 640;
    GraphicsSys.ScreenHeight = 480;
}

// A back end started the whole way (shaders, layouts, states), shut down after the test with its packs.
class D3D11StartedTest : public ::testing::Test {
protected:
    // ASSERT_EQ ends the test if either step returns nonzero. FinishStartUp runs only after
    // StartUpEntry has succeeded.
    void SetUp() override {
        ResetBackEnd();
        ASSERT_EQ(Graphics_D3D11_StartUpEntry(), 0);
        ASSERT_EQ(Graphics_D3D11_FinishStartUp(), 0);
    }
    // Shuts the device down first, then passes null for every shader pack, and resets the globals
    // last. The reset must come last so it also covers anything the shutdown left behind.
    void TearDown() override {
        Graphics_D3D11_ShutDownDevice();
        Graphics_D3D11_ShaderCode_UsePacks(nullptr, nullptr, nullptr, nullptr, nullptr);
        ResetBackEnd();
    }
};

// A 2D texture of 0xAARRGGBB pixels (B8G8R8A8) with a shader view and a render-target view.
struct Target {
    // The row pitch is width * 4 because B8G8R8A8 takes four bytes per pixel, so pixels must hold
    // width * height values, row after row. With no pixels, the texture is cleared through its
    // render view to transparent black, so Read gives zeros rather than undefined contents.
    // EXPECT_EQ lets construction go on after a failed call.
    Target(int width, int height, const std::uint32_t* pixels) : Width(width), Height(height) {
        // One mip level, one array slice, one sample of quality 0, and default usage. It is bound
        // as both a shader resource and a render target, with no CPU access and no misc flags.
        D3D11_TEXTURE2D_DESC d{static_cast<UINT>(width), static_cast<UINT>(height), 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM,
                               {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
        const D3D11_SUBRESOURCE_DATA data{pixels, static_cast<UINT>(width * 4), 0};
        EXPECT_EQ(D3D11Dev_CreateTexture2D(&d, pixels != nullptr ? &data : nullptr, &Texture), 0);
        EXPECT_EQ(D3D11Dev_CreateShaderResourceView(Texture, nullptr, &View), 0);
        EXPECT_EQ(D3D11Dev_CreateRenderTargetView(Texture, nullptr, &RenderView), 0);
        if (pixels == nullptr) {
            const float black[4] = {0, 0, 0, 0};
            D3D11Ctx_ClearRenderTargetView(RenderView, black);
        }
    }
    // Both views are released before the texture they were made from.
    ~Target() {
        D3D11Obj_ReleaseRenderTargetView(RenderView);
        D3D11Obj_ReleaseShaderResourceView(View);
        D3D11Obj_ReleaseTexture2D(Texture);
    }
    // A default-usage texture cannot be mapped for reading, so it is copied into a staging texture
    // of the same size and format with CPU read access first. The result is row-major: in a 4 by 4
    // target, index 5 is pixel (1, 1).
    std::vector<std::uint32_t> Read() const {
        D3D11_TEXTURE2D_DESC d{static_cast<UINT>(Width), static_cast<UINT>(Height), 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM,
                               {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
        ID3D11Texture2D* staging = nullptr;
        EXPECT_EQ(D3D11Dev_CreateTexture2D(&d, nullptr, &staging), 0);
        D3D11Ctx_CopyResource(staging, Texture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(D3D11Ctx_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), 0);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(Width * Height));
        // Copies one row at a time because mapped.RowPitch may be wider than Width * 4 bytes.
        for (int y = 0; y < Height; ++y)
            std::memcpy(pixels.data() + y * Width, static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                        static_cast<std::size_t>(Width) * 4);
        // The staging copy is unmapped before it is released. Only the returned vector outlives
        // this call.
        D3D11Ctx_Unmap_OnMainThread(staging, 0, 0);
        D3D11Obj_ReleaseTexture2D(staging);
        return pixels;
    }
    // Set once in the constructor. Read and DrawQuad rely on them matching the texture's size.
    int Width, Height;
    ID3D11Texture2D* Texture = nullptr;
    ID3D11ShaderResourceView* View = nullptr;
    ID3D11RenderTargetView* RenderView = nullptr;
};

// A batch vertex of type 2: position, diffuse and specular (0xAARRGGBB), two coordinate pairs.
struct Vertex2 {
    // Ten 4-byte fields, 40 bytes in all. DrawQuad copies these as they stand and uses
    // sizeof(Vertex2) as the stride.
    float X, Y, Z, Rhw;
    std::uint32_t Diffuse, Specular;
    float U0, V0, U1, V1;
};

// The 2D matrix of a target: pixels to clip space, top row at y = 1.
inline void UploadScreenMatrix(int width, int height) {
    // Row-vector form, with the translation in row 3 and z passed through unchanged. For a
    // 640-wide target, x = 0 gives 0 * 2/640 - 1 = -1 and x = 640 gives 1. For 480 high, y = 0
    // gives 1 and y = 480 gives -1.
    Matrix4 m{};
    m.m[0][0] = 2.0f / static_cast<float>(width);
    m.m[1][1] = -2.0f / static_cast<float>(height);
    m.m[2][2] = 1.0f;
    m.m[3][0] = -1.0f;
    m.m[3][1] = 1.0f;
    m.m[3][3] = 1.0f;
    Graphics_D3D11_UploadViewportMatrix(&m);
}

// Draws a quad over the whole target with the type-2 vertex shader and layout and a pixel shader; the pixel
// parameters (factor colour, alpha test) come from the cache's buffer, uploaded first.
inline void DrawQuad(const Target& target, ID3D11PixelShader* pixelShader, ID3D11ShaderResourceView* const* views,
                     std::uint32_t diffuse, std::uint32_t specular) {
    UploadScreenMatrix(target.Width, target.Height);
    // Everything bound after this commit is what the draw uses, whatever the commit itself bound.
    Graphics_D3D11_CommitPendingStates();
    const float w = static_cast<float>(target.Width), h = static_cast<float>(target.Height);
    // Triangle-strip order is top-left, top-right, bottom-left, bottom-right, which gives two
    // triangles over the whole target. Both coordinate pairs run from 0 to 1, and Rhw is 1.
    const Vertex2 v[4] = {{0, 0, 0, 1, diffuse, specular, 0, 0, 0, 0},
                          {w, 0, 0, 1, diffuse, specular, 1, 0, 1, 0},
                          {0, h, 0, 1, diffuse, specular, 0, 1, 0, 1},
                          {w, h, 0, 1, diffuse, specular, 1, 1, 1, 1}};
    // The buffer is prepared for sizeof v, which is 160 bytes, before it is mapped with discard.
    // If the map fails, ASSERT_EQ returns from this function before anything is drawn.
    Graphics_D3D11_GeneralVertexBuffer_Setup(sizeof v);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(D3D11Ctx_Map(D3D11GeneralBuffers.VertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), 0);
    std::memcpy(mapped.pData, v, sizeof v);
    D3D11Ctx_Unmap_OnMainThread(D3D11GeneralBuffers.VertexBuffer, 0, 0);
    const UINT stride = sizeof(Vertex2), offset = 0;
    D3D11Ctx_IASetVertexBuffers(0, 1, &D3D11GeneralBuffers.VertexBuffer, &stride, &offset);
    D3D11Ctx_IASetInputLayout(D3D11StandardInputLayouts[2]);
    D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    D3D11Ctx_VSSetShader(D3D11StandardVertexShaders[2], nullptr, 0);
    D3D11Ctx_PSSetShader(pixelShader, nullptr, 0);
    // Two point samplers for slots 0 and 1, matching the two views. When views is not null, it
    // must point at two entries.
    ID3D11SamplerState* samplers[2] = {D3D11TransferStates.SamplerPoint, D3D11TransferStates.SamplerPoint};
    D3D11Ctx_PSSetSamplers(0, 2, samplers);
    // When views is null, slots 0 and 1 keep whatever was bound to them before.
    if (views != nullptr) D3D11Ctx_PSSetShaderResources(0, 2, views);
    D3D11Ctx_RSSetState(D3D11TransferStates.Rasterizer);
    D3D11Ctx_OMSetDepthStencilState(D3D11TransferStates.DepthStencil, 0);
    const float factor[4] = {0, 0, 0, 0};
    D3D11Ctx_OMSetBlendState(D3D11TransferStates.BlendCopy, factor, 0xFFFFFFFFu);
    ID3D11RenderTargetView* rtv = target.RenderView;
    // No depth-stencil view is bound, so only the colour target is written.
    D3D11Ctx_OMSetRenderTargets(1, &rtv, nullptr);
    // Covers the whole target with depth from 0 to 1, matching the matrix uploaded at the start.
    const D3D11_VIEWPORT viewport{0, 0, w, h, 0, 1};
    D3D11Ctx_RSSetViewports(1, &viewport);
    D3D11Ctx_Draw(4, 0);
}

// Draws an untextured quad of one colour with the type-2 shaders and returns the pixel at (1, 1).
inline std::uint32_t DrawColourQuad(std::uint32_t colour) {
    // The target is 4 by 4, cleared to zero. The alpha reference and test mode are applied before
    // DrawQuad so that its commit carries them. Specular is 0 and no texture is bound. Index 5 of
    // the readback is the interior pixel (1, 1).
    Target target(4, 4, nullptr);
    Graphics_D3D11_ApplyAlphaReference(-1);
    Graphics_D3D11_ApplyAlphaTestMode(5);
    DrawQuad(target, D3D11PixelShaders.Untextured[0], nullptr, colour, 0);
    return target.Read()[5];
}

// What a context was last given, for comparing with the cache after a blit.
struct LastBound {
    ID3D11VertexShader* VertexShader = nullptr;
    ID3D11PixelShader* PixelShader = nullptr;
    ID3D11InputLayout* InputLayout = nullptr;
    UINT Topology = 0;
    ID3D11Buffer* VertexBuffer = nullptr;
    UINT Stride = 0;
    ID3D11BlendState* Blend = nullptr;
    ID3D11DepthStencilState* DepthStencil = nullptr;
    ID3D11RasterizerState* Rasterizer = nullptr;
    ID3D11SamplerState* Samplers[3] = {};
    ID3D11ShaderResourceView* Views[3] = {};
    ID3D11RenderTargetView* RenderTarget = nullptr;
    D3D11_VIEWPORT Viewport{};
    int Draws = 0;
    // Every UpdateSubresource: the subresource, the box (whole when none) and the row pitch.
    struct Update {
        UINT Subresource;
        D3D11_BOX Box;
        UINT RowPitch;
    };
    std::vector<Update> Updates;
};

// Passes every call on to Inner unchanged and notes the chosen bindings in Last as they go
// through. Reference counting is forwarded to Inner, so this object's own lifetime is managed by
// Watch and StopWatching, not by Release.
class WatchingContext final : public ID3D11DeviceContext {
public:
    explicit WatchingContext(ID3D11DeviceContext* inner) : Inner(inner) {}
    LastBound Last;
    ID3D11DeviceContext* Inner;

    HRESULT QueryInterface(REFIID id, void** out) override { return Inner->QueryInterface(id, out); }
    ULONG AddRef() override { return Inner->AddRef(); }
    ULONG Release() override { return Inner->Release(); }
    void GetDevice(ID3D11Device** device) override { Inner->GetDevice(device); }
    void CSSetShader(ID3D11ComputeShader* s, ID3D11ClassInstance* const* i, UINT n) override { Inner->CSSetShader(s, i, n); }
    void DSSetShader(ID3D11DomainShader* s, ID3D11ClassInstance* const* i, UINT n) override { Inner->DSSetShader(s, i, n); }
    void HSSetShader(ID3D11HullShader* s, ID3D11ClassInstance* const* i, UINT n) override { Inner->HSSetShader(s, i, n); }
    void GSSetShader(ID3D11GeometryShader* s, ID3D11ClassInstance* const* i, UINT n) override { Inner->GSSetShader(s, i, n); }
    void VSSetShader(ID3D11VertexShader* s, ID3D11ClassInstance* const* i, UINT n) override {
        Last.VertexShader = s;
        Inner->VSSetShader(s, i, n);
    }
    void PSSetShader(ID3D11PixelShader* s, ID3D11ClassInstance* const* i, UINT n) override {
        Last.PixelShader = s;
        Inner->PSSetShader(s, i, n);
    }
    void GSSetShaderResources(UINT f, UINT n, ID3D11ShaderResourceView* const* v) override { Inner->GSSetShaderResources(f, n, v); }
    void VSSetShaderResources(UINT f, UINT n, ID3D11ShaderResourceView* const* v) override { Inner->VSSetShaderResources(f, n, v); }
    void PSSetShaderResources(UINT f, UINT n, ID3D11ShaderResourceView* const* v) override {
        // Slots from 3 upward are forwarded but not noted. For example, f = 1 and n = 3 notes
        // slots 1 and 2 and skips 3.
        for (UINT k = 0; k < n; ++k)
            if (f + k < 3) Last.Views[f + k] = v[k];
        Inner->PSSetShaderResources(f, n, v);
    }
    void VSSetConstantBuffers(UINT f, UINT n, ID3D11Buffer* const* b) override { Inner->VSSetConstantBuffers(f, n, b); }
    void PSSetConstantBuffers(UINT f, UINT n, ID3D11Buffer* const* b) override { Inner->PSSetConstantBuffers(f, n, b); }
    void PSSetSamplers(UINT f, UINT n, ID3D11SamplerState* const* s) override {
        for (UINT k = 0; k < n; ++k)
            if (f + k < 3) Last.Samplers[f + k] = s[k];
        Inner->PSSetSamplers(f, n, s);
    }
    void IASetInputLayout(ID3D11InputLayout* l) override {
        Last.InputLayout = l;
        Inner->IASetInputLayout(l);
    }
    void IASetVertexBuffers(UINT f, UINT n, ID3D11Buffer* const* b, const UINT* s, const UINT* o) override {
        // Notes only calls whose range starts at slot 0, and then only that slot's buffer and
        // stride.
        if (f == 0 && n > 0) Last.VertexBuffer = b[0], Last.Stride = s[0];
        Inner->IASetVertexBuffers(f, n, b, s, o);
    }
    void IASetIndexBuffer(ID3D11Buffer* b, DXGI_FORMAT f, UINT o) override { Inner->IASetIndexBuffer(b, f, o); }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) override {
        Last.Topology = t;
        Inner->IASetPrimitiveTopology(t);
    }
    void OMSetRenderTargets(UINT n, ID3D11RenderTargetView* const* v, ID3D11DepthStencilView* d) override {
        // A call with no targets is noted as null.
        Last.RenderTarget = n > 0 ? v[0] : nullptr;
        Inner->OMSetRenderTargets(n, v, d);
    }
    void OMSetBlendState(ID3D11BlendState* s, const float* f, UINT m) override {
        Last.Blend = s;
        Inner->OMSetBlendState(s, f, m);
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* s, UINT r) override {
        Last.DepthStencil = s;
        Inner->OMSetDepthStencilState(s, r);
    }
    void RSSetState(ID3D11RasterizerState* s) override {
        Last.Rasterizer = s;
        Inner->RSSetState(s);
    }
    void RSSetViewports(UINT n, const D3D11_VIEWPORT* v) override {
        // A call with no viewports leaves the noted viewport as it was.
        if (n > 0) Last.Viewport = v[0];
        Inner->RSSetViewports(n, v);
    }
    void Draw(UINT c, UINT s) override {
        ++Last.Draws;
        Inner->Draw(c, s);
    }
    void DrawIndexed(UINT c, UINT s, INT b) override { Inner->DrawIndexed(c, s, b); }
    void CopyResource(ID3D11Resource* d, ID3D11Resource* s) override { Inner->CopyResource(d, s); }
    void CopySubresourceRegion(ID3D11Resource* d, UINT ds, UINT x, UINT y, UINT z, ID3D11Resource* s, UINT ss,
                               const D3D11_BOX* b) override {
        Inner->CopySubresourceRegion(d, ds, x, y, z, s, ss, b);
    }
    void ResolveSubresource(ID3D11Resource* d, UINT ds, ID3D11Resource* s, UINT ss, DXGI_FORMAT f) override {
        Inner->ResolveSubresource(d, ds, s, ss, f);
    }
    void ClearDepthStencilView(ID3D11DepthStencilView* v, UINT f, float d, BYTE s) override {
        Inner->ClearDepthStencilView(v, f, d, s);
    }
    void ClearRenderTargetView(ID3D11RenderTargetView* v, const float c[4]) override { Inner->ClearRenderTargetView(v, c); }
    HRESULT Map(ID3D11Resource* r, UINT s, D3D11_MAP t, UINT f, D3D11_MAPPED_SUBRESOURCE* m) override {
        return Inner->Map(r, s, t, f, m);
    }
    void Unmap(ID3D11Resource* r, UINT s) override { Inner->Unmap(r, s); }
    void UpdateSubresource(ID3D11Resource* r, UINT s, const D3D11_BOX* b, const void* d, UINT rp, UINT dp) override {
        // The depth pitch and the data pointer are not noted.
        Last.Updates.push_back(LastBound::Update{s, b != nullptr ? *b : D3D11_BOX{}, rp});
        Inner->UpdateSubresource(r, s, b, d, rp, dp);
    }
    void ClearState() override { Inner->ClearState(); }
    void Flush() override { Inner->Flush(); }
};

inline WatchingContext*& Watching() {
    // A function-local static in an inline function, so every file that includes this header
    // shares one slot. It is null while nothing is being watched.
    static WatchingContext* watching = nullptr;
    return watching;
}

// Puts a watching context in front of the back end's context until StopWatching.
inline void Watch() {
    // While the wrapper is installed, every back-end call made through D3D11DeviceInfo.Context
    // goes through it first.
    Watching() = new WatchingContext(D3D11DeviceInfo.Context);
    D3D11DeviceInfo.Context = Watching();
}

// Requires an earlier Watch. Last is copied before the wrapper is deleted, because the record
// lives inside it. The back end gets Inner back as its context.
inline LastBound StopWatching() {
    WatchingContext* w = Watching();
    const LastBound last = w->Last;
    D3D11DeviceInfo.Context = w->Inner;
    delete w;
    Watching() = nullptr;
    return last;
}

}  // namespace D3D11TestSupport
