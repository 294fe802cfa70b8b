// The Direct3D 11 shader blit (a textured rectangle copy bound straight on the context, then the cached pipeline
// put back) and the states it draws with.
#include <cfloat>
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11StateInternal.h"

namespace RaZod {

using namespace Win32;
using namespace D3D11StateDetail;

// Created by Graphics_D3D11_CreateSimpleTransferStates, released by
// Graphics_D3D11_ReleaseSimpleTransferStates, and read by Graphics_D3D11_ShaderBlt.
D3D11SimpleTransferStates D3D11TransferStates;

namespace {

// Calls release only on a non-null object and always nulls the pointer. A second call therefore
// releases nothing.
template <class T>
void Release(T*& object, int (*release)(T*)) {
    if (object != nullptr) release(object);
    object = nullptr;
}

// All three address axes share one mode and the LOD range is unbounded. MaxAnisotropy only takes
// effect with an anisotropic filter.
D3D11_SAMPLER_DESC SamplerDesc(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address) {
    D3D11_SAMPLER_DESC d{};
    d.Filter = filter;
    d.AddressU = d.AddressV = d.AddressW = address;
    d.MipLODBias = 0.0f;
    d.MaxAnisotropy = 16;
    d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    d.MinLOD = -FLT_MAX;
    d.MaxLOD = FLT_MAX;
    return d;
}

// The size of a 2D texture (0 x 0 for none).
void SizeOf(ID3D11Texture2D* texture, float* width, float* height) {
    D3D11_TEXTURE2D_DESC d{};
    // A null texture leaves the description zeroed, so its size reads as 0 x 0.
    if (texture != nullptr) D3D11Tex2D_GetDesc(texture, &d);
    *width = static_cast<float>(d.Width);
    *height = static_cast<float>(d.Height);
}

// Gives the rectangle covering the whole texture, or an empty one for null.
RECT WholeOf(ID3D11Texture2D* texture) {
    float w = 0, h = 0;
    SizeOf(texture, &w, &h);
    return RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
}

}  // namespace

// Each object is created only while its slot is null. After a partial failure, a second call
// builds just the missing ones and keeps earlier successes.
int Graphics_D3D11_CreateSimpleTransferStates() {
    Log_AddTextUtf16(u"画像の単純転送処理の初期化... ");
    D3D11SimpleTransferStates& s = D3D11TransferStates;
    D3D11_BLEND_DESC blend{};
    // Copy blending (ONE and ZERO, write mask 15) on all eight targets writes the source
    // unchanged.
    for (auto& t : blend.RenderTarget)
        t = D3D11_RENDER_TARGET_BLEND_DESC{TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
                                           D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 15};
    if (s.BlendCopy == nullptr && (D3D11Dev_CreateBlendState(&blend, &s.BlendCopy) < 0 || s.BlendCopy == nullptr)) {
        Log_AddTextUtf16(u"単純転送用の ID3D11BlendState の作成に失敗しました\n");
        return -1;
    }
    // Only target 0 switches to source-alpha blending. The other targets keep the copy
    // description.
    blend.RenderTarget[0] = D3D11_RENDER_TARGET_BLEND_DESC{TRUE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA,
                                                           D3D11_BLEND_OP_ADD, D3D11_BLEND_SRC_ALPHA,
                                                           D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, 15};
    if (s.BlendAlpha == nullptr && (D3D11Dev_CreateBlendState(&blend, &s.BlendAlpha) < 0 || s.BlendAlpha == nullptr)) {
        Log_AddTextUtf16(u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
        return -1;
    }
    struct SamplerStep {
        ID3D11SamplerState** Object;
        D3D11_SAMPLER_DESC Desc;
        const char16_t* Failure;
    };
    // Point with clamp, linear with clamp, and point with wrap, each created from the table in
    // order.
    const SamplerStep samplers[] = {
        {&s.SamplerPoint, SamplerDesc(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP),
         u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
        {&s.SamplerLinear, SamplerDesc(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP),
         u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
        {&s.SamplerPointWrap, SamplerDesc(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP),
         u"最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
    };
    for (const SamplerStep& step : samplers)
        if (*step.Object == nullptr && (D3D11Dev_CreateSamplerState(&step.Desc, step.Object) < 0 || *step.Object == nullptr)) {
            Log_AddTextUtf16(step.Failure);
            return -1;
        }
    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    // Back faces are culled with clockwise fronts. ShaderBlt's top-left, top-right, bottom-left
    // order starts the strip clockwise on screen.
    raster.CullMode = D3D11_CULL_BACK;
    raster.FrontCounterClockwise = FALSE;
    raster.DepthClipEnable = TRUE;
    if (s.Rasterizer == nullptr && (D3D11Dev_CreateRasterizerState(&raster, &s.Rasterizer) < 0 || s.Rasterizer == nullptr)) {
        Log_AddTextUtf16(u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
        return -1;
    }
    D3D11_DEPTH_STENCIL_DESC depth{};
    // Depth testing and depth writes are both off, so the blit ignores whatever depth buffer is
    // bound.
    depth.DepthEnable = FALSE;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
    depth.StencilEnable = FALSE;
    depth.StencilReadMask = depth.StencilWriteMask = 0xFF;
    depth.FrontFace = depth.BackFace = D3D11_DEPTH_STENCILOP_DESC{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                                                   D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    if (s.DepthStencil == nullptr &&
        (D3D11Dev_CreateDepthStencilState(&depth, &s.DepthStencil) < 0 || s.DepthStencil == nullptr)) {
        Log_AddTextUtf16(u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
        return -1;
    }
    Log_AddTextUtf16(u"成功\n");
    return 0;
}

// Frees all seven objects and nulls them, so Create can build them again.
int Graphics_D3D11_ReleaseSimpleTransferStates() {
    D3D11SimpleTransferStates& s = D3D11TransferStates;
    Release(s.BlendCopy, D3D11Obj_ReleaseBlendState);
    Release(s.BlendAlpha, D3D11Obj_ReleaseBlendState);
    Release(s.SamplerPoint, D3D11Obj_ReleaseSamplerState);
    Release(s.SamplerLinear, D3D11Obj_ReleaseSamplerState);
    Release(s.SamplerPointWrap, D3D11Obj_ReleaseSamplerState);
    Release(s.Rasterizer, D3D11Obj_ReleaseRasterizerState);
    Release(s.DepthStencil, D3D11Obj_ReleaseDepthStencilState);
    return 0;
}

int Graphics_D3D11_ShaderBlt(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* sourceRect,
                             ID3D11Texture2D* dest, ID3D11RenderTargetView* destView, const RECT* destRect, int linear,
                             int alphaBlend, ID3D11PixelShader* pixelShader, ID3D11VertexShader* vertexShader,
                             ID3D11Texture2D* second, ID3D11ShaderResourceView* secondView, const RECT* secondRect,
                             const D3D11BltVertex* vertices, int thirdSwitch, ID3D11ShaderResourceView* thirdView,
                             int wrap) {
    // Without a device nothing is drawn, but the call still returns 0.
    if (D3D11DeviceInfo.Device == nullptr) return 0;
    // Queued batches are drawn first, because the blit binds state straight on the context,
    // bypassing the cache they were queued under.
    Flush();
    // Steps 1-2: the sizes, and the whole textures where no rectangle is given.
    float sw = 0, sh = 0, dw = 0, dh = 0, tw = 0, th = 0;
    SizeOf(source, &sw, &sh);
    SizeOf(dest, &dw, &dh);
    SizeOf(second, &tw, &th);
    // A null rectangle means the whole texture, or an empty rectangle when the texture is null.
    const RECT src = sourceRect != nullptr ? *sourceRect : WholeOf(source);
    const RECT dst = destRect != nullptr ? *destRect : WholeOf(dest);
    const RECT sec = secondRect != nullptr ? *secondRect : WholeOf(second);
    // A destination of zero size draws nothing.
    if (dw <= 0 || dh <= 0) return 0;
    // Pixel to clip space with y flipped. With dw 640, x 0 maps to -1 and 640 to 1, and with dh
    // 480, y 0 maps to 1 and 480 to -1.
    auto nx = [dw](float x) { return x / dw * 2.0f - 1.0f; };
    auto ny = [dh](float y) { return -(y / dh * 2.0f - 1.0f); };

    // Step 3: the vertices, in strip order top-left, top-right, bottom-left, bottom-right.
    float data[4 * 18] = {};
    // Six floats per vertex: position, source UV and second UV.
    int stride = 24;
    if (vertices == nullptr) {
        const float xs[2] = {static_cast<float>(dst.left), static_cast<float>(dst.right)};
        const float ys[2] = {static_cast<float>(dst.top), static_cast<float>(dst.bottom)};
        // UVs are normalised by texture size. Source x from 0 to 320 in a 640-wide texture gives 0
        // to 0.5, and a missing texture gives 0.
        const float us[2] = {sw > 0 ? src.left / sw : 0.0f, sw > 0 ? src.right / sw : 0.0f};
        const float vs[2] = {sh > 0 ? src.top / sh : 0.0f, sh > 0 ? src.bottom / sh : 0.0f};
        const float u2[2] = {second != nullptr && tw > 0 ? sec.left / tw : 0.0f,
                             second != nullptr && tw > 0 ? sec.right / tw : 0.0f};
        const float v2[2] = {second != nullptr && th > 0 ? sec.top / th : 0.0f,
                             second != nullptr && th > 0 ? sec.bottom / th : 0.0f};
        for (int k = 0; k < 4; ++k) {
            // The low bit of k picks left or right and the high bit picks top or bottom.
            const int x = k & 1, y = k >> 1;
            float* v = data + k * 6;
            v[0] = nx(xs[x]), v[1] = ny(ys[y]);
            v[2] = us[x], v[3] = vs[y];
            v[4] = u2[x], v[5] = v2[y];
        }
    } else {
        // Caller vertices use 18 floats. Position and the Uv array are written and the rest stays
        // zero.
        stride = 72;
        for (int k = 0; k < 4; ++k) {
            float* v = data + k * 18;
            v[0] = nx(vertices[k].X), v[1] = ny(vertices[k].Y);
            std::memcpy(v + 2, vertices[k].Uv, sizeof vertices[k].Uv);
        }
    }
    // Step 4: the general vertex buffer.
    const int bytes = stride * 4;
    // Buffer and map failures also return 0, with nothing drawn.
    if (Graphics_D3D11_GeneralVertexBuffer_Setup(bytes) < 0) return 0;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // WRITE_DISCARD replaces the general buffer's contents, so earlier data in it is not kept.
    if (D3D11Ctx_Map(D3D11GeneralBuffers.VertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) < 0) return 0;
    std::memcpy(mapped.pData, data, static_cast<std::size_t>(bytes));
    D3D11Ctx_Unmap_OnMainThread(D3D11GeneralBuffers.VertexBuffer, 0, 0);

    // Step 5: bound straight on the context.
    const D3D11SimpleTransferStates& s = D3D11TransferStates;
    D3D11Ctx_OMSetRenderTargets(1, &destView, nullptr);
    ID3D11ShaderResourceView* views[3] = {sourceView, secondView, thirdView};
    // Binds up to the last non-null view: 3 with a third view, 2 with a second, else just the
    // source.
    const UINT viewCount = thirdView != nullptr ? 3 : secondView != nullptr ? 2 : 1;
    D3D11Ctx_PSSetShaderResources(0, viewCount, views);
    const D3D11_VIEWPORT viewport{0.0f, 0.0f, dw, dh, 0.0f, 1.0f};
    D3D11Ctx_RSSetViewports(1, &viewport);
    ID3D11SamplerState* sampler = linear ? s.SamplerLinear : s.SamplerPoint;
    // Slot 2 takes the wrap sampler when the low byte of wrap is nonzero. That slot is bound only
    // when thirdSwitch is set.
    ID3D11SamplerState* samplers[3] = {sampler, sampler, (wrap & 0xFF) != 0 ? s.SamplerPointWrap : sampler};
    const UINT samplerCount = thirdSwitch ? 3 : 2;
    D3D11Ctx_PSSetSamplers(0, samplerCount, samplers);
    D3D11Ctx_RSSetState(s.Rasterizer);
    D3D11Ctx_OMSetDepthStencilState(s.DepthStencil, 0);
    const float factor[4] = {0, 0, 0, 0};
    D3D11Ctx_OMSetBlendState(alphaBlend ? s.BlendAlpha : s.BlendCopy, factor, 0xFFFFFFFFu);
    D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Caller vertices use the 8-suffixed layout and vertex shader. Explicit shader arguments
    // override the defaults.
    D3D11Ctx_IASetInputLayout(vertices != nullptr ? D3D11InputLayouts.SimpleTransfer8 : D3D11InputLayouts.SimpleTransfer);
    D3D11Ctx_PSSetShader(pixelShader != nullptr ? pixelShader : D3D11Shaders.TransferPixel, nullptr, 0);
    D3D11Ctx_VSSetShader(vertexShader != nullptr  ? vertexShader
                         : vertices != nullptr    ? D3D11Shaders.TransferVertex8
                                                  : D3D11Shaders.TransferVertex,
                         nullptr, 0);
    const UINT strideU = static_cast<UINT>(stride), offset = 0;
    D3D11Ctx_IASetVertexBuffers(0, 1, &D3D11GeneralBuffers.VertexBuffer, &strideU, &offset);

    // Step 6.
    D3D11Ctx_Draw(4, 0);
    // The blit counts as one draw call in the frame statistics.
    ++GraphicsSys.DrawCallCount;

    // Step 7: the cached pipeline back.
    const auto& c = C();
    // Every binding the blit changed is restored from the render state cache, so later cached
    // draws find it unchanged.
    const UINT cachedStride = static_cast<UINT>(c.VertexStride);
    D3D11Ctx_IASetVertexBuffers(0, 1, &c.VertexBuffer, &cachedStride, &offset);
    D3D11Ctx_VSSetShader(c.VertexShader, nullptr, 0);
    D3D11Ctx_PSSetShader(c.PixelShader, nullptr, 0);
    D3D11Ctx_IASetInputLayout(c.InputLayout);
    D3D11Ctx_IASetPrimitiveTopology(c.Topology);
    D3D11Ctx_OMSetBlendState(c.CurrentBlend, factor, 0xFFFFFFFFu);
    D3D11Ctx_OMSetDepthStencilState(c.CurrentDepthStencil, 0);
    D3D11Ctx_RSSetState(c.CurrentRasterizer);
    // Samplers and shader resources are restored for the same slot counts the blit bound.
    D3D11Ctx_PSSetSamplers(0, samplerCount, c.BoundSamplers);
    // All render target slots and the cached depth view come back, undoing the blit's single
    // target with no depth.
    D3D11Ctx_OMSetRenderTargets(D3D11_RENDER_TARGET_SLOTS, c.RenderTargetViews, c.DepthView);
    D3D11Ctx_RSSetViewports(1, &c.Viewport);
    D3D11Ctx_PSSetShaderResources(0, viewCount, c.ShaderResources);
    return 0;
}

}  // namespace RaZod
