// The Direct3D 11 and DXGI call wrappers: one small function per call, the live-object counts and their dump, and
// the queued forms that loading threads use.
#include "Library/Main/DxLog.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"
#include "Library/Main/Windows/DxQueuedCall.h"

namespace RaZod {

// Live counts per object kind: each counted creation that returns 0 adds one, and each counted
// release takes one away. Geometry shaders are not counted.
D3D11LiveCounts D3D11ObjectCounts;

namespace {

Win32::ID3D11Device* Dev() { return D3D11DeviceInfo.Device; }
// The context is used only while the device exists, so every context wrapper returns -1 once
// Device is null, even if Context is still set.
Win32::ID3D11DeviceContext* Ctx() { return D3D11DeviceInfo.Device != nullptr ? D3D11DeviceInfo.Context : nullptr; }

// A creation counted into `counter` when it succeeds.
Win32::HRESULT Counted(Win32::HRESULT result, int* counter) {
    // Only a result of exactly 0 counts; any other result, even a non-negative one, leaves the
    // count alone.
    if (result == 0) ++*counter;
    return result;
}

// A release counted out of `counter` before the object goes; -1 for null.
template <class T>
int Uncounted(T* object, int* counter) {
    // The count falls on each release call, even when other references keep the object alive. The
    // return value is the count Release reports.
    if (object == nullptr) return -1;
    --*counter;
    return static_cast<int>(object->Release());
}

}  // namespace

// Logs each kind whose count is above 0, then the total of those kinds; zero or negative counts
// are left out of both.
void D3D11_LogLiveObjectCounts() {
    const D3D11LiveCounts& c = D3D11ObjectCounts;
    const struct {
        const char16_t* Format;
        int Count;
    } kinds[] = {
        {u"ID3D11Buffer : %d", c.Buffer},
        {u"ID3D11Texture2D : %d", c.Texture2D},
        {u"ID3D11Texture3D : %d", c.Texture3D},
        {u"ID3D11ShaderResourceView : %d", c.ShaderResourceView},
        {u"ID3D11RenderTargetView : %d", c.RenderTargetView},
        {u"ID3D11DepthStencilView : %d", c.DepthStencilView},
        {u"ID3D11InputLayout : %d", c.InputLayout},
        {u"ID3D11VertexShader : %d", c.VertexShader},
        {u"ID3D11PixelShader : %d", c.PixelShader},
        {u"ID3D11BlendState : %d", c.BlendState},
        {u"ID3D11DepthStencilState : %d", c.DepthStencilState},
        {u"ID3D11RasterizerState : %d", c.RasterizerState},
        {u"ID3D11SamplerState : %d", c.SamplerState},
    };
    Log_AddTextUtf16(u"Direct3D11 のオブジェクト数を出力\n");
    int total = 0;
    for (const auto& kind : kinds) {
        if (kind.Count <= 0) continue;
        Log_AddFormatUtf16(kind.Format, kind.Count);
        total += kind.Count;
    }
    Log_AddFormatUtf16(u"Direct3D11 のオブジェクト合計数 : %d", total);
}

// ---- context ----

#define RAZOD_D3D11_CONTEXT_CALL(call) \
    if (Ctx() == nullptr) return -1;   \
    Ctx()->call;                       \
    return 0

// Each context wrapper returns -1 without a device or context; otherwise it makes the call, which
// returns nothing to pass on, and returns 0.
int D3D11Ctx_CSSetShader(Win32::ID3D11ComputeShader* shader, Win32::ID3D11ClassInstance* const* instances,
                         Win32::UINT count) {
    RAZOD_D3D11_CONTEXT_CALL(CSSetShader(shader, instances, count));
}
int D3D11Ctx_DSSetShader(Win32::ID3D11DomainShader* shader, Win32::ID3D11ClassInstance* const* instances,
                         Win32::UINT count) {
    RAZOD_D3D11_CONTEXT_CALL(DSSetShader(shader, instances, count));
}
int D3D11Ctx_HSSetShader(Win32::ID3D11HullShader* shader, Win32::ID3D11ClassInstance* const* instances,
                         Win32::UINT count) {
    RAZOD_D3D11_CONTEXT_CALL(HSSetShader(shader, instances, count));
}
int D3D11Ctx_GSSetShader(Win32::ID3D11GeometryShader* shader, Win32::ID3D11ClassInstance* const* instances,
                         Win32::UINT count) {
    RAZOD_D3D11_CONTEXT_CALL(GSSetShader(shader, instances, count));
}
int D3D11Ctx_VSSetShader(Win32::ID3D11VertexShader* shader, Win32::ID3D11ClassInstance* const* instances,
                         Win32::UINT count) {
    RAZOD_D3D11_CONTEXT_CALL(VSSetShader(shader, instances, count));
}
int D3D11Ctx_PSSetShader(Win32::ID3D11PixelShader* shader, Win32::ID3D11ClassInstance* const* instances,
                         Win32::UINT count) {
    RAZOD_D3D11_CONTEXT_CALL(PSSetShader(shader, instances, count));
}
// views holds count entries, bound from slot first onward; the buffer and sampler setters below
// follow the same pattern.
int D3D11Ctx_GSSetShaderResources(Win32::UINT first, Win32::UINT count,
                                  Win32::ID3D11ShaderResourceView* const* views) {
    RAZOD_D3D11_CONTEXT_CALL(GSSetShaderResources(first, count, views));
}
int D3D11Ctx_VSSetShaderResources(Win32::UINT first, Win32::UINT count,
                                  Win32::ID3D11ShaderResourceView* const* views) {
    RAZOD_D3D11_CONTEXT_CALL(VSSetShaderResources(first, count, views));
}
int D3D11Ctx_PSSetShaderResources(Win32::UINT first, Win32::UINT count,
                                  Win32::ID3D11ShaderResourceView* const* views) {
    RAZOD_D3D11_CONTEXT_CALL(PSSetShaderResources(first, count, views));
}
int D3D11Ctx_VSSetConstantBuffers(Win32::UINT first, Win32::UINT count, Win32::ID3D11Buffer* const* buffers) {
    RAZOD_D3D11_CONTEXT_CALL(VSSetConstantBuffers(first, count, buffers));
}
int D3D11Ctx_PSSetConstantBuffers(Win32::UINT first, Win32::UINT count, Win32::ID3D11Buffer* const* buffers) {
    RAZOD_D3D11_CONTEXT_CALL(PSSetConstantBuffers(first, count, buffers));
}
int D3D11Ctx_PSSetSamplers(Win32::UINT first, Win32::UINT count, Win32::ID3D11SamplerState* const* samplers) {
    RAZOD_D3D11_CONTEXT_CALL(PSSetSamplers(first, count, samplers));
}
int D3D11Ctx_IASetInputLayout(Win32::ID3D11InputLayout* layout) { RAZOD_D3D11_CONTEXT_CALL(IASetInputLayout(layout)); }
// buffers, strides and offsets each hold count entries, one per slot from first onward.
int D3D11Ctx_IASetVertexBuffers(Win32::UINT first, Win32::UINT count, Win32::ID3D11Buffer* const* buffers,
                                const Win32::UINT* strides, const Win32::UINT* offsets) {
    RAZOD_D3D11_CONTEXT_CALL(IASetVertexBuffers(first, count, buffers, strides, offsets));
}
int D3D11Ctx_IASetIndexBuffer(Win32::ID3D11Buffer* buffer, Win32::DXGI_FORMAT format, Win32::UINT offset) {
    RAZOD_D3D11_CONTEXT_CALL(IASetIndexBuffer(buffer, format, offset));
}
int D3D11Ctx_IASetPrimitiveTopology(Win32::D3D11_PRIMITIVE_TOPOLOGY topology) {
    RAZOD_D3D11_CONTEXT_CALL(IASetPrimitiveTopology(topology));
}
int D3D11Ctx_OMSetRenderTargets(Win32::UINT count, Win32::ID3D11RenderTargetView* const* views,
                                Win32::ID3D11DepthStencilView* depthView) {
    RAZOD_D3D11_CONTEXT_CALL(OMSetRenderTargets(count, views, depthView));
}
// factor is the four-float blend factor, and sampleMask picks which samples are written.
int D3D11Ctx_OMSetBlendState(Win32::ID3D11BlendState* state, const float factor[4], Win32::UINT sampleMask) {
    RAZOD_D3D11_CONTEXT_CALL(OMSetBlendState(state, factor, sampleMask));
}
// stencilRef is the reference value used by the stencil test of the given state.
int D3D11Ctx_OMSetDepthStencilState(Win32::ID3D11DepthStencilState* state, Win32::UINT stencilRef) {
    RAZOD_D3D11_CONTEXT_CALL(OMSetDepthStencilState(state, stencilRef));
}
int D3D11Ctx_RSSetState(Win32::ID3D11RasterizerState* state) { RAZOD_D3D11_CONTEXT_CALL(RSSetState(state)); }
int D3D11Ctx_RSSetViewports(Win32::UINT count, const Win32::D3D11_VIEWPORT* viewports) {
    RAZOD_D3D11_CONTEXT_CALL(RSSetViewports(count, viewports));
}
// Draws vertexCount vertices starting at startVertex; the batch and general draws pass a start of
// 0.
int D3D11Ctx_Draw(Win32::UINT vertexCount, Win32::UINT startVertex) {
    RAZOD_D3D11_CONTEXT_CALL(Draw(vertexCount, startVertex));
}
// baseVertex is added to each index before its vertex is fetched.
int D3D11Ctx_DrawIndexed(Win32::UINT indexCount, Win32::UINT startIndex, Win32::INT baseVertex) {
    RAZOD_D3D11_CONTEXT_CALL(DrawIndexed(indexCount, startIndex, baseVertex));
}
int D3D11Ctx_CopyResource(Win32::ID3D11Resource* dest, Win32::ID3D11Resource* source) {
    RAZOD_D3D11_CONTEXT_CALL(CopyResource(dest, source));
}
// A null box copies the whole source subresource, placed at x, y, z in the destination.
int D3D11Ctx_CopySubresourceRegion(Win32::ID3D11Resource* dest, Win32::UINT destSubresource, Win32::UINT x,
                                   Win32::UINT y, Win32::UINT z, Win32::ID3D11Resource* source,
                                   Win32::UINT sourceSubresource, const Win32::D3D11_BOX* box) {
    RAZOD_D3D11_CONTEXT_CALL(CopySubresourceRegion(dest, destSubresource, x, y, z, source, sourceSubresource, box));
}
// Resolves a multisampled source into the destination subresource, interpreting both with format.
int D3D11Ctx_ResolveSubresource(Win32::ID3D11Resource* dest, Win32::UINT destSubresource,
                                Win32::ID3D11Resource* source, Win32::UINT sourceSubresource,
                                Win32::DXGI_FORMAT format) {
    RAZOD_D3D11_CONTEXT_CALL(ResolveSubresource(dest, destSubresource, source, sourceSubresource, format));
}
// flags choose whether depth, stencil or both are cleared.
int D3D11Ctx_ClearDepthStencilView(Win32::ID3D11DepthStencilView* view, Win32::UINT flags, float depth,
                                   Win32::BYTE stencil) {
    RAZOD_D3D11_CONTEXT_CALL(ClearDepthStencilView(view, flags, depth, stencil));
}
int D3D11Ctx_ClearRenderTargetView(Win32::ID3D11RenderTargetView* view, const float color[4]) {
    RAZOD_D3D11_CONTEXT_CALL(ClearRenderTargetView(view, color));
}
// Map can fail, so unlike the other context wrappers this returns the call's HRESULT, or -1
// without a context.
Win32::HRESULT D3D11Ctx_Map(Win32::ID3D11Resource* resource, Win32::UINT subresource, Win32::D3D11_MAP type,
                            Win32::UINT flags, Win32::D3D11_MAPPED_SUBRESOURCE* mapped) {
    if (Ctx() == nullptr) return -1;
    return Ctx()->Map(resource, subresource, type, flags, mapped);
}
// A null box, as the constant-buffer upload passes, replaces the whole subresource.
int D3D11Ctx_UpdateSubresource(Win32::ID3D11Resource* resource, Win32::UINT subresource, const Win32::D3D11_BOX* box,
                               const void* data, Win32::UINT rowPitch, Win32::UINT depthPitch) {
    RAZOD_D3D11_CONTEXT_CALL(UpdateSubresource(resource, subresource, box, data, rowPitch, depthPitch));
}

#undef RAZOD_D3D11_CONTEXT_CALL

// ---- device ----

Win32::HRESULT D3D11Dev_CheckFormatSupport(Win32::DXGI_FORMAT format, Win32::UINT* support) {
    // support receives the format's support flags; the result is the device's HRESULT, or -1
    // without a device.
    if (Dev() == nullptr) return -1;
    return Dev()->CheckFormatSupport(format, support);
}

namespace {

// Lowers *samples until the format reports quality levels for it (exact: no lowering); the level count found.
int SearchSampleCount(Win32::DXGI_FORMAT format, int* samples, int exact, Win32::UINT* levels) {
    // If 8 samples are asked for and the format reports levels only up to 4, this tries 8, 7, 6
    // and 5, then returns 0 at 4. At 1 the loop ends with 0, and levels holds what the last check
    // wrote. Dev() is not checked here; its one caller in this file checks it first.
    while (*samples > 1) {
        if (Dev()->CheckMultisampleQualityLevels(format, static_cast<Win32::UINT>(*samples), levels) == 0 &&
            *levels != 0)
            return 0;
        // In exact mode, the first count without levels fails at once instead of being lowered.
        if (exact) return -1;
        --*samples;
    }
    return 0;
}

}  // namespace

// samples is both in and out and may come back lower. quality is clamped to stay below both the
// colour and the D16_UNORM depth level counts.
int D3D11Dev_CheckMultisampleQuality(Win32::DXGI_FORMAT format, int* samples, int* quality, int exact) {
    if (Dev() == nullptr) return -1;
    if (*samples <= 1) {
        *quality = 0;
        return 0;
    }
    Win32::UINT colourLevels = 0, depthLevels = 0;
    // The count found for the colour format is then checked against D16_UNORM depth, which may
    // lower it further; the depth search runs only while more than one sample remains.
    if (SearchSampleCount(format, samples, exact, &colourLevels) < 0 ||
        (*samples > 1 && SearchSampleCount(Win32::DXGI_FORMAT_D16_UNORM, samples, exact, &depthLevels) < 0)) {
        *quality = 0;
        return -1;
    }
    // If lowering reached 1 sample, quality becomes 0.
    if (*samples > 1) {
        // For example, quality 5 with 3 colour levels and 8 depth levels becomes the smaller of 5
        // and 2, which is 2.
        const int levels = static_cast<int>(colourLevels < depthLevels ? colourLevels : depthLevels);
        *quality = *quality < levels - 1 ? *quality : levels - 1;
    } else {
        *quality = 0;
    }
    return 0;
}

// Counted creations: the matching D3D11Obj_Release functions below take each count back down.
Win32::HRESULT D3D11Dev_CreateBuffer(const Win32::D3D11_BUFFER_DESC* desc, const Win32::D3D11_SUBRESOURCE_DATA* data,
                                     Win32::ID3D11Buffer** buffer) {
    if (Dev() == nullptr) return -1;
    return Counted(Dev()->CreateBuffer(desc, data, buffer), &D3D11ObjectCounts.Buffer);
}
Win32::HRESULT D3D11Dev_CreateTexture2D(const Win32::D3D11_TEXTURE2D_DESC* desc,
                                        const Win32::D3D11_SUBRESOURCE_DATA* data, Win32::ID3D11Texture2D** texture) {
    if (Dev() == nullptr) return -1;
    return Counted(Dev()->CreateTexture2D(desc, data, texture), &D3D11ObjectCounts.Texture2D);
}
namespace {
// Reached only through the queued D3D11Dev_CreateTexture3D_OnMainThread below, and counted into
// Texture3D like the other creations.
Win32::HRESULT CreateTexture3D(const Win32::D3D11_TEXTURE3D_DESC* desc, const Win32::D3D11_SUBRESOURCE_DATA* data,
                               Win32::ID3D11Texture3D** texture) {
    if (Dev() == nullptr) return -1;
    return Counted(Dev()->CreateTexture3D(desc, data, texture), &D3D11ObjectCounts.Texture3D);
}
}  // namespace
Win32::HRESULT D3D11Dev_CreateShaderResourceView(Win32::ID3D11Resource* resource,
                                                 const Win32::D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                 Win32::ID3D11ShaderResourceView** view) {
    if (Dev() == nullptr) return -1;
    return Counted(Dev()->CreateShaderResourceView(resource, desc, view), &D3D11ObjectCounts.ShaderResourceView);
}
Win32::HRESULT D3D11Dev_CreateRenderTargetView(Win32::ID3D11Resource* resource,
                                               const Win32::D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                               Win32::ID3D11RenderTargetView** view) {
    if (Dev() == nullptr) return -1;
    return Counted(Dev()->CreateRenderTargetView(resource, desc, view), &D3D11ObjectCounts.RenderTargetView);
}
Win32::HRESULT D3D11Dev_CreateDepthStencilView(Win32::ID3D11Resource* resource,
                                               const Win32::D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                               Win32::ID3D11DepthStencilView** view) {
    if (Dev() == nullptr) return -1;
    return Counted(Dev()->CreateDepthStencilView(resource, desc, view), &D3D11ObjectCounts.DepthStencilView);
}
Win32::HRESULT D3D11Dev_CreateInputLayout(const Win32::D3D11_INPUT_ELEMENT_DESC* elements, Win32::UINT count,
                                          const void* code, Win32::SIZE_T codeSize, Win32::ID3D11InputLayout** layout) {
    if (Dev() == nullptr) return -1;
    return Counted(Dev()->CreateInputLayout(elements, count, code, codeSize, layout), &D3D11ObjectCounts.InputLayout);
}
Win32::HRESULT D3D11Dev_CreateVertexShader(const void* code, Win32::SIZE_T size, Win32::ID3D11VertexShader** shader) {
    if (Dev() == nullptr) return -1;
    // No class linkage is passed; the same holds for the pixel and geometry shaders.
    return Counted(Dev()->CreateVertexShader(code, size, nullptr, shader), &D3D11ObjectCounts.VertexShader);
}
Win32::HRESULT D3D11Dev_CreatePixelShader(const void* code, Win32::SIZE_T size, Win32::ID3D11PixelShader** shader) {
    if (Dev() == nullptr) return -1;
    return Counted(Dev()->CreatePixelShader(code, size, nullptr, shader), &D3D11ObjectCounts.PixelShader);
}
Win32::HRESULT D3D11Dev_CreateGeometryShader(const void* code, Win32::SIZE_T size,
                                             Win32::ID3D11GeometryShader** shader) {
    if (Dev() == nullptr) return -1;
    // Geometry shaders are not counted.
    return Dev()->CreateGeometryShader(code, size, nullptr, shader);
}
Win32::HRESULT D3D11Dev_CreateBlendState(const Win32::D3D11_BLEND_DESC* desc, Win32::ID3D11BlendState** state) {
    if (Dev() == nullptr) return -1;
    return Counted(Dev()->CreateBlendState(desc, state), &D3D11ObjectCounts.BlendState);
}
Win32::HRESULT D3D11Dev_CreateDepthStencilState(const Win32::D3D11_DEPTH_STENCIL_DESC* desc,
                                                Win32::ID3D11DepthStencilState** state) {
    if (Dev() == nullptr) return -1;
    return Counted(Dev()->CreateDepthStencilState(desc, state), &D3D11ObjectCounts.DepthStencilState);
}
Win32::HRESULT D3D11Dev_CreateRasterizerState(const Win32::D3D11_RASTERIZER_DESC* desc,
                                              Win32::ID3D11RasterizerState** state) {
    if (Dev() == nullptr) return -1;
    return Counted(Dev()->CreateRasterizerState(desc, state), &D3D11ObjectCounts.RasterizerState);
}
Win32::HRESULT D3D11Dev_CreateSamplerState(const Win32::D3D11_SAMPLER_DESC* desc, Win32::ID3D11SamplerState** state) {
    if (Dev() == nullptr) return -1;
    return Counted(Dev()->CreateSamplerState(desc, state), &D3D11ObjectCounts.SamplerState);
}
// 1 while a device exists, otherwise 0.
int Graphics_D3D11_IsDeviceCreated() { return Dev() != nullptr ? 1 : 0; }

// ---- releases ----

int Graphics_D3D_ReleaseObject(Win32::IUnknown* object) {
    // An uncounted release for any interface: it returns Release's remaining count, or -1 for
    // null.
    return object != nullptr ? static_cast<int>(object->Release()) : -1;
}
// Counted releases: each decrements its kind before Release and returns Release's count, or
// returns -1 for null without touching the count.
int D3D11Obj_ReleaseBlendState(Win32::ID3D11BlendState* o) { return Uncounted(o, &D3D11ObjectCounts.BlendState); }
int D3D11Obj_ReleaseBuffer(Win32::ID3D11Buffer* o) { return Uncounted(o, &D3D11ObjectCounts.Buffer); }
int D3D11Obj_ReleaseDepthStencilState(Win32::ID3D11DepthStencilState* o) {
    return Uncounted(o, &D3D11ObjectCounts.DepthStencilState);
}
int D3D11Obj_ReleaseDepthStencilView(Win32::ID3D11DepthStencilView* o) {
    return Uncounted(o, &D3D11ObjectCounts.DepthStencilView);
}
int D3D11Obj_ReleaseInputLayout(Win32::ID3D11InputLayout* o) { return Uncounted(o, &D3D11ObjectCounts.InputLayout); }
int D3D11Obj_ReleasePixelShader(Win32::ID3D11PixelShader* o) { return Uncounted(o, &D3D11ObjectCounts.PixelShader); }
int D3D11Obj_ReleaseRasterizerState(Win32::ID3D11RasterizerState* o) {
    return Uncounted(o, &D3D11ObjectCounts.RasterizerState);
}
int D3D11Obj_ReleaseRenderTargetView(Win32::ID3D11RenderTargetView* o) {
    return Uncounted(o, &D3D11ObjectCounts.RenderTargetView);
}
int D3D11Obj_ReleaseSamplerState(Win32::ID3D11SamplerState* o) {
    return Uncounted(o, &D3D11ObjectCounts.SamplerState);
}
int D3D11Obj_ReleaseShaderResourceView(Win32::ID3D11ShaderResourceView* o) {
    return Uncounted(o, &D3D11ObjectCounts.ShaderResourceView);
}
int D3D11Obj_ReleaseTexture2D(Win32::ID3D11Texture2D* o) { return Uncounted(o, &D3D11ObjectCounts.Texture2D); }
int D3D11Obj_ReleaseTexture3D(Win32::ID3D11Texture3D* o) { return Uncounted(o, &D3D11ObjectCounts.Texture3D); }
int D3D11Obj_ReleaseVertexShader(Win32::ID3D11VertexShader* o) {
    return Uncounted(o, &D3D11ObjectCounts.VertexShader);
}
// Uncounted, matching D3D11Dev_CreateGeometryShader, so no count moves for geometry shaders.
int D3D11Obj_ReleaseGeometryShader(Win32::ID3D11GeometryShader* o) {
    return o != nullptr ? static_cast<int>(o->Release()) : -1;
}

// ---- queued forms ----

namespace {

// The main-thread halves that differ from the direct wrappers: the values a loading thread passes are copied
// as they were when the call was queued.
int ClearDepthQueued(Win32::ID3D11DepthStencilView* view, Win32::UINT flags, float depth, Win32::BYTE stencil) {
    return D3D11Ctx_ClearDepthStencilView(view, flags, depth, stencil);
}
// Reads exactly four floats from color.
int ClearColourQueued(Win32::ID3D11RenderTargetView* view, const float* color) {
    const float copy[4] = {color[0], color[1], color[2], color[3]};
    return D3D11Ctx_ClearRenderTargetView(view, copy);
}
// Unmap returns nothing, so this gives RunCall an int result: -1 without a context, otherwise 0.
int Unmap(Win32::ID3D11Resource* resource, Win32::UINT subresource) {
    if (Ctx() == nullptr) return -1;
    Ctx()->Unmap(resource, subresource);
    return 0;
}

}  // namespace

// Each queued form passes the direct function to RunCall as its template argument, together with
// async and the same arguments; what async selects is decided inside RunCall.
int D3D11Ctx_ClearDepthStencilView_OnMainThread(Win32::ID3D11DepthStencilView* view, Win32::UINT flags, float depth,
                                                Win32::BYTE stencil, int async) {
    return RunCall<&ClearDepthQueued>(async, view, flags, depth, stencil);
}
int D3D11Ctx_ClearRenderTargetView_OnMainThread(Win32::ID3D11RenderTargetView* view, const float color[4],
                                                int async) {
    // The array parameter is passed on as a plain pointer, and ClearColourQueued copies its four
    // values before clearing.
    return RunCall<&ClearColourQueued>(async, view, static_cast<const float*>(color));
}
Win32::HRESULT D3D11Ctx_Map_OnMainThread(Win32::ID3D11Resource* resource, Win32::UINT subresource,
                                         Win32::D3D11_MAP type, Win32::UINT flags,
                                         Win32::D3D11_MAPPED_SUBRESOURCE* mapped, int async) {
    // mapped is passed as a pointer, so the mapping lands wherever the caller points it.
    return RunCall<&D3D11Ctx_Map>(async, resource, subresource, type, flags, mapped);
}
int D3D11Ctx_Unmap_OnMainThread(Win32::ID3D11Resource* resource, Win32::UINT subresource, int async) {
    return RunCall<&Unmap>(async, resource, subresource);
}
int D3D11Ctx_UpdateSubresource_OnMainThread(Win32::ID3D11Resource* resource, Win32::UINT subresource,
                                            const Win32::D3D11_BOX* box, const void* data, Win32::UINT rowPitch,
                                            Win32::UINT depthPitch, int async) {
    return RunCall<&D3D11Ctx_UpdateSubresource>(async, resource, subresource, box, data, rowPitch, depthPitch);
}
int D3D11Dev_CheckMultisampleQuality_OnMainThread(Win32::DXGI_FORMAT format, int* samples, int* quality, int exact,
                                                  int async) {
    // samples and quality are pointers, so their results come back through them, as in the direct
    // call.
    return RunCall<&D3D11Dev_CheckMultisampleQuality>(async, format, samples, quality, exact);
}
Win32::HRESULT D3D11Dev_CreateBuffer_OnMainThread(const Win32::D3D11_BUFFER_DESC* desc,
                                                  const Win32::D3D11_SUBRESOURCE_DATA* data,
                                                  Win32::ID3D11Buffer** buffer, int async) {
    return RunCall<&D3D11Dev_CreateBuffer>(async, desc, data, buffer);
}
Win32::HRESULT D3D11Dev_CreateTexture2D_OnMainThread(const Win32::D3D11_TEXTURE2D_DESC* desc,
                                                     const Win32::D3D11_SUBRESOURCE_DATA* data,
                                                     Win32::ID3D11Texture2D** texture, int async) {
    return RunCall<&D3D11Dev_CreateTexture2D>(async, desc, data, texture);
}
Win32::HRESULT D3D11Dev_CreateTexture3D_OnMainThread(const Win32::D3D11_TEXTURE3D_DESC* desc,
                                                     const Win32::D3D11_SUBRESOURCE_DATA* data,
                                                     Win32::ID3D11Texture3D** texture, int async) {
    // Goes through the file-local CreateTexture3D, since there is no public direct wrapper for 3D
    // textures.
    return RunCall<&CreateTexture3D>(async, desc, data, texture);
}
Win32::HRESULT D3D11Dev_CreateShaderResourceView_OnMainThread(Win32::ID3D11Resource* resource,
                                                              const Win32::D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                              Win32::ID3D11ShaderResourceView** view, int async) {
    return RunCall<&D3D11Dev_CreateShaderResourceView>(async, resource, desc, view);
}
Win32::HRESULT D3D11Dev_CreateRenderTargetView_OnMainThread(Win32::ID3D11Resource* resource,
                                                            const Win32::D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                            Win32::ID3D11RenderTargetView** view, int async) {
    return RunCall<&D3D11Dev_CreateRenderTargetView>(async, resource, desc, view);
}
Win32::HRESULT D3D11Dev_CreateDepthStencilView_OnMainThread(Win32::ID3D11Resource* resource,
                                                            const Win32::D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                            Win32::ID3D11DepthStencilView** view, int async) {
    return RunCall<&D3D11Dev_CreateDepthStencilView>(async, resource, desc, view);
}
Win32::HRESULT D3D11Dev_CreateVertexShader_OnMainThread(const void* code, Win32::SIZE_T size,
                                                        Win32::ID3D11VertexShader** shader, int async) {
    return RunCall<&D3D11Dev_CreateVertexShader>(async, code, size, shader);
}
Win32::HRESULT D3D11Dev_CreatePixelShader_OnMainThread(const void* code, Win32::SIZE_T size,
                                                       Win32::ID3D11PixelShader** shader, int async) {
    return RunCall<&D3D11Dev_CreatePixelShader>(async, code, size, shader);
}
Win32::HRESULT D3D11Dev_CreateGeometryShader_OnMainThread(const void* code, Win32::SIZE_T size,
                                                          Win32::ID3D11GeometryShader** shader, int async) {
    return RunCall<&D3D11Dev_CreateGeometryShader>(async, code, size, shader);
}
// The queued releases are counted like their direct forms, since each forwards to one of them.
int D3D11Obj_ReleaseBuffer_OnMainThread(Win32::ID3D11Buffer* object, int async) {
    return RunCall<&D3D11Obj_ReleaseBuffer>(async, object);
}
int D3D11Obj_ReleaseDepthStencilView_OnMainThread(Win32::ID3D11DepthStencilView* object, int async) {
    return RunCall<&D3D11Obj_ReleaseDepthStencilView>(async, object);
}
int D3D11Obj_ReleasePixelShader_OnMainThread(Win32::ID3D11PixelShader* object, int async) {
    return RunCall<&D3D11Obj_ReleasePixelShader>(async, object);
}
int D3D11Obj_ReleaseTexture2D_OnMainThread(Win32::ID3D11Texture2D* object, int async) {
    return RunCall<&D3D11Obj_ReleaseTexture2D>(async, object);
}
int D3D11Obj_ReleaseTexture3D_OnMainThread(Win32::ID3D11Texture3D* object, int async) {
    return RunCall<&D3D11Obj_ReleaseTexture3D>(async, object);
}
int D3D11Obj_ReleaseVertexShader_OnMainThread(Win32::ID3D11VertexShader* object, int async) {
    return RunCall<&D3D11Obj_ReleaseVertexShader>(async, object);
}

// ---- DXGI ----

int DXGI_HasFactory() { return D3D11DeviceInfo.Factory != nullptr ? 1 : 0; }
// Factory6 is needed only for EnumAdapterByGpuPreference below; this returns 1 when it is present.
int DXGI_HasFactory6() { return D3D11DeviceInfo.Factory6 != nullptr ? 1 : 0; }

// Each factory wrapper checks only the factory interface it uses and returns -1 without it.
Win32::HRESULT DXGIFactory_EnumAdapters(Win32::UINT index, Win32::IDXGIAdapter** adapter) {
    if (D3D11DeviceInfo.Factory == nullptr) return -1;
    return D3D11DeviceInfo.Factory->EnumAdapters(index, adapter);
}
// Enumerates adapters in order of the given preference, writing the interface named by interfaceId
// into adapter.
Win32::HRESULT DXGIFactory6_EnumAdapterByGpuPreference(Win32::UINT index, Win32::UINT preference,
                                                       Win32::REFIID interfaceId, void** adapter) {
    if (D3D11DeviceInfo.Factory6 == nullptr) return -1;
    return D3D11DeviceInfo.Factory6->EnumAdapterByGpuPreference(index, preference, interfaceId, adapter);
}
Win32::HRESULT DXGIFactory_CreateSwapChain(Win32::IUnknown* device, Win32::DXGI_SWAP_CHAIN_DESC* desc,
                                           Win32::IDXGISwapChain** swapChain) {
    if (D3D11DeviceInfo.Factory == nullptr) return -1;
    return D3D11DeviceInfo.Factory->CreateSwapChain(device, desc, swapChain);
}
Win32::HRESULT DXGIFactory2_CreateSwapChainForHwnd(Win32::IUnknown* device, Win32::HWND window,
                                                   const Win32::DXGI_SWAP_CHAIN_DESC1* desc,
                                                   const Win32::DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                                   Win32::IDXGIOutput* restrictToOutput,
                                                   Win32::IDXGISwapChain1** swapChain) {
    // Checks Factory2, not Factory, because CreateSwapChainForHwnd belongs to the newer factory
    // interface.
    if (D3D11DeviceInfo.Factory2 == nullptr) return -1;
    return D3D11DeviceInfo.Factory2->CreateSwapChainForHwnd(device, window, desc, fullscreenDesc, restrictToOutput,
                                                            swapChain);
}
Win32::HRESULT DXGIFactory_MakeWindowAssociation(Win32::HWND window, Win32::UINT flags) {
    if (D3D11DeviceInfo.Factory == nullptr) return -1;
    return D3D11DeviceInfo.Factory->MakeWindowAssociation(window, flags);
}
// The adapter, output and swap-chain wrappers return the call's HRESULT, or -1 for a null object.
Win32::HRESULT DXGIAdapter_GetDesc(Win32::IDXGIAdapter* adapter, Win32::DXGI_ADAPTER_DESC* desc) {
    return adapter != nullptr ? adapter->GetDesc(desc) : -1;
}
Win32::HRESULT DXGIAdapter_EnumOutputs(Win32::IDXGIAdapter* adapter, Win32::UINT index, Win32::IDXGIOutput** output) {
    return adapter != nullptr ? adapter->EnumOutputs(index, output) : -1;
}
Win32::HRESULT DXGIOutput_GetDesc(Win32::IDXGIOutput* output, Win32::DXGI_OUTPUT_DESC* desc) {
    return output != nullptr ? output->GetDesc(desc) : -1;
}
Win32::HRESULT DXGIOutput_WaitForVBlank(Win32::IDXGIOutput* output) {
    // Blocks until the output's next vertical blank.
    return output != nullptr ? output->WaitForVBlank() : -1;
}
Win32::HRESULT DXGISwapChain_GetBuffer(Win32::IDXGISwapChain* swapChain, Win32::UINT index,
                                       Win32::ID3D11Texture2D** buffer) {
    if (swapChain == nullptr) return -1;
    // Fetching a swap-chain buffer counts as a Texture2D creation, so releasing it with
    // D3D11Obj_ReleaseTexture2D keeps the count level.
    return Counted(swapChain->GetBuffer(index, Win32::IID_ID3D11Texture2D, reinterpret_cast<void**>(buffer)),
                   &D3D11ObjectCounts.Texture2D);
}
Win32::HRESULT DXGISwapChain_GetDesc(Win32::IDXGISwapChain* swapChain, Win32::DXGI_SWAP_CHAIN_DESC* desc) {
    return swapChain != nullptr ? swapChain->GetDesc(desc) : -1;
}
Win32::HRESULT DXGISwapChain_GetContainingOutput(Win32::IDXGISwapChain* swapChain, Win32::IDXGIOutput** output) {
    return swapChain != nullptr ? swapChain->GetContainingOutput(output) : -1;
}
Win32::HRESULT DXGISwapChain_ResizeBuffers(Win32::IDXGISwapChain* swapChain, Win32::UINT count, Win32::UINT width,
                                           Win32::UINT height, Win32::DXGI_FORMAT format, Win32::UINT flags) {
    return swapChain != nullptr ? swapChain->ResizeBuffers(count, width, height, format, flags) : -1;
}
Win32::HRESULT DXGISwapChain_SetFullscreenState(Win32::IDXGISwapChain* swapChain, Win32::BOOL fullscreen,
                                                Win32::IDXGIOutput* target) {
    return swapChain != nullptr ? swapChain->SetFullscreenState(fullscreen, target) : -1;
}
Win32::HRESULT DXGISwapChain_Present(Win32::IDXGISwapChain* swapChain, Win32::UINT syncInterval, Win32::UINT flags) {
    // syncInterval and flags go straight to Present, and its HRESULT is returned as is.
    return swapChain != nullptr ? swapChain->Present(syncInterval, flags) : -1;
}
int D3D11Tex2D_GetDesc(Win32::ID3D11Texture2D* texture, Win32::D3D11_TEXTURE2D_DESC* desc) {
    if (texture == nullptr) return -1;
    // GetDesc returns nothing, so a non-null texture always gives 0.
    texture->GetDesc(desc);
    return 0;
}
int D3D11RTV_GetDesc(Win32::ID3D11RenderTargetView* view, Win32::D3D11_RENDER_TARGET_VIEW_DESC* desc) {
    if (view == nullptr) return -1;
    view->GetDesc(desc);
    return 0;
}
int D3D11View_GetResource(Win32::ID3D11View* view, Win32::ID3D11Resource** resource) {
    if (view == nullptr) return -1;
    // GetResource adds a reference to the returned resource, which the caller must release; that
    // reference is not counted here.
    view->GetResource(resource);
    return 0;
}

}  // namespace RaZod
