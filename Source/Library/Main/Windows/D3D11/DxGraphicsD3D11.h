// The Direct3D 11 back end's device layer: the call wrappers with their live-object counts and queued forms, the
// libraries, factory, adapters, device creation, capability words, format probe and the start-up sequence.
//
// Every Direct3D 11 and DXGI call of the back end goes through a wrapper here; the device, context and factory
// live in D3D11DeviceInfo, and a null device makes the device wrappers answer -1 (or do nothing). Direct
// wrappers run on the main thread. A queued wrapper (trailing `async`) with async 0 makes its call directly;
// otherwise it hands the call to the main thread with ASyncLoad_RequestMainThread and blocks until it is served
// (only a loading thread may do that). Create wrappers count the object when the call succeeds, release
// wrappers uncount it; the queued forms count on the main thread. Graphics_D3D11_SetupDevice starts the whole
// back end and shuts it down again when a step fails, so that the front end can fall back to Direct3D 9.
#pragma once

#include "Library/Main/DxBaseImage.h"
#include "Platform/Win32/d3d11/D3D11.h"

namespace RaZod {

constexpr int D3D11_MAX_ADAPTERS = 16;
constexpr int D3D11_MAX_OUTPUTS = 32;
constexpr int D3D11_TEXTURE_FORMAT_COUNT = 51;

// One enumerated adapter and its outputs.
struct D3D11AdapterInfo {
    Win32::DXGI_ADAPTER_DESC Desc;
    int OutputCount;
    Win32::DXGI_OUTPUT_DESC Outputs[D3D11_MAX_OUTPUTS];
};

// The adapter table, filled once per process.
struct D3D11AdapterTable {
    int Count;
    int EnumeratedFlag;
    D3D11AdapterInfo Adapters[D3D11_MAX_ADAPTERS];
};

// The DXGI format of every texture format code (0: the code cannot be used on this device).
struct D3D11TextureFormatTable {
    Win32::DXGI_FORMAT Formats[D3D11_TEXTURE_FORMAT_COUNT];
};

// For a depth of 16, 24 and 32 bits (rows 0, 1, 2): the depth texture's format, its shader view's and its
// depth view's.
struct D3D11DepthFormatRow {
    Win32::DXGI_FORMAT Texture, ShaderView, DepthView;
};
struct D3D11DepthFormats {
    D3D11DepthFormatRow Rows[3];
};

struct D3D11DeviceState {
    Win32::HMODULE D3D11Library;
    Win32::HMODULE DxgiLibrary;
    Win32::IDXGIFactory* Factory;
    Win32::IDXGIFactory1* Factory1;
    Win32::IDXGIFactory2* Factory2;
    Win32::IDXGIFactory6* Factory6;
    Win32::IDXGIAdapter* Adapter;
    Win32::IDXGIAdapter1* Adapter1;
    Win32::IDXGIAdapter2* Adapter2;
    Win32::IDXGIAdapter3* Adapter3;
    Win32::IDXGIAdapter4* Adapter4;
    Win32::IDXGIDevice1* DxgiDevice1;
    Win32::ID3D11Device* Device;
    Win32::ID3D11DeviceContext* Context;
    int FeatureLevel;
    int AdapterIndex;
    Win32::DXGI_FORMAT ScreenFormat;
    D3D11TextureFormatTable TextureFormats;
    D3D11DepthFormats DepthFormats;
};

extern D3D11DeviceState D3D11DeviceInfo;
extern D3D11AdapterTable D3D11Adapters;

// Live objects the back end created, by kind.
struct D3D11LiveCounts {
    int Buffer, Texture2D, Texture3D, ShaderResourceView, RenderTargetView, DepthStencilView, InputLayout,
        VertexShader, PixelShader, BlendState, DepthStencilState, RasterizerState, SamplerState;
};
extern D3D11LiveCounts D3D11ObjectCounts;

// Logs the live counts (kinds above 0) and their total.
void D3D11_LogLiveObjectCounts();

// ---- context wrappers (the immediate context; void methods answer 0, no device -1) ----

int D3D11Ctx_CSSetShader(Win32::ID3D11ComputeShader* shader, Win32::ID3D11ClassInstance* const* instances,
                         Win32::UINT count);
int D3D11Ctx_DSSetShader(Win32::ID3D11DomainShader* shader, Win32::ID3D11ClassInstance* const* instances,
                         Win32::UINT count);
int D3D11Ctx_HSSetShader(Win32::ID3D11HullShader* shader, Win32::ID3D11ClassInstance* const* instances,
                         Win32::UINT count);
int D3D11Ctx_GSSetShader(Win32::ID3D11GeometryShader* shader, Win32::ID3D11ClassInstance* const* instances,
                         Win32::UINT count);
int D3D11Ctx_VSSetShader(Win32::ID3D11VertexShader* shader, Win32::ID3D11ClassInstance* const* instances,
                         Win32::UINT count);
int D3D11Ctx_PSSetShader(Win32::ID3D11PixelShader* shader, Win32::ID3D11ClassInstance* const* instances,
                         Win32::UINT count);
int D3D11Ctx_GSSetShaderResources(Win32::UINT first, Win32::UINT count,
                                  Win32::ID3D11ShaderResourceView* const* views);
int D3D11Ctx_VSSetShaderResources(Win32::UINT first, Win32::UINT count,
                                  Win32::ID3D11ShaderResourceView* const* views);
int D3D11Ctx_PSSetShaderResources(Win32::UINT first, Win32::UINT count,
                                  Win32::ID3D11ShaderResourceView* const* views);
int D3D11Ctx_VSSetConstantBuffers(Win32::UINT first, Win32::UINT count, Win32::ID3D11Buffer* const* buffers);
int D3D11Ctx_PSSetConstantBuffers(Win32::UINT first, Win32::UINT count, Win32::ID3D11Buffer* const* buffers);
int D3D11Ctx_PSSetSamplers(Win32::UINT first, Win32::UINT count, Win32::ID3D11SamplerState* const* samplers);
int D3D11Ctx_IASetInputLayout(Win32::ID3D11InputLayout* layout);
int D3D11Ctx_IASetVertexBuffers(Win32::UINT first, Win32::UINT count, Win32::ID3D11Buffer* const* buffers,
                                const Win32::UINT* strides, const Win32::UINT* offsets);
int D3D11Ctx_IASetIndexBuffer(Win32::ID3D11Buffer* buffer, Win32::DXGI_FORMAT format, Win32::UINT offset);
int D3D11Ctx_IASetPrimitiveTopology(Win32::D3D11_PRIMITIVE_TOPOLOGY topology);
int D3D11Ctx_OMSetRenderTargets(Win32::UINT count, Win32::ID3D11RenderTargetView* const* views,
                                Win32::ID3D11DepthStencilView* depthView);
int D3D11Ctx_OMSetBlendState(Win32::ID3D11BlendState* state, const float factor[4], Win32::UINT sampleMask);
int D3D11Ctx_OMSetDepthStencilState(Win32::ID3D11DepthStencilState* state, Win32::UINT stencilRef);
int D3D11Ctx_RSSetState(Win32::ID3D11RasterizerState* state);
int D3D11Ctx_RSSetViewports(Win32::UINT count, const Win32::D3D11_VIEWPORT* viewports);
int D3D11Ctx_Draw(Win32::UINT vertexCount, Win32::UINT startVertex);
int D3D11Ctx_DrawIndexed(Win32::UINT indexCount, Win32::UINT startIndex, Win32::INT baseVertex);
int D3D11Ctx_CopyResource(Win32::ID3D11Resource* dest, Win32::ID3D11Resource* source);
int D3D11Ctx_CopySubresourceRegion(Win32::ID3D11Resource* dest, Win32::UINT destSubresource, Win32::UINT x,
                                   Win32::UINT y, Win32::UINT z, Win32::ID3D11Resource* source,
                                   Win32::UINT sourceSubresource, const Win32::D3D11_BOX* box);
int D3D11Ctx_ResolveSubresource(Win32::ID3D11Resource* dest, Win32::UINT destSubresource,
                                Win32::ID3D11Resource* source, Win32::UINT sourceSubresource,
                                Win32::DXGI_FORMAT format);
int D3D11Ctx_ClearDepthStencilView(Win32::ID3D11DepthStencilView* view, Win32::UINT flags, float depth,
                                   Win32::BYTE stencil);
int D3D11Ctx_ClearRenderTargetView(Win32::ID3D11RenderTargetView* view, const float color[4]);
Win32::HRESULT D3D11Ctx_Map(Win32::ID3D11Resource* resource, Win32::UINT subresource, Win32::D3D11_MAP type,
                            Win32::UINT flags, Win32::D3D11_MAPPED_SUBRESOURCE* mapped);
int D3D11Ctx_UpdateSubresource(Win32::ID3D11Resource* resource, Win32::UINT subresource, const Win32::D3D11_BOX* box,
                               const void* data, Win32::UINT rowPitch, Win32::UINT depthPitch);

// ---- device wrappers (create wrappers count the object on success; no device -1) ----

Win32::HRESULT D3D11Dev_CheckFormatSupport(Win32::DXGI_FORMAT format, Win32::UINT* support);
// Corrects a sample count and quality to what the colour format and the 16-bit depth format both offer: the
// count is lowered until both report quality levels (with exact set a refused count fails instead, quality 0).
// 0, or -1 (refused with exact, or no device).
int D3D11Dev_CheckMultisampleQuality(Win32::DXGI_FORMAT format, int* samples, int* quality, int exact);
Win32::HRESULT D3D11Dev_CreateBuffer(const Win32::D3D11_BUFFER_DESC* desc, const Win32::D3D11_SUBRESOURCE_DATA* data,
                                     Win32::ID3D11Buffer** buffer);
Win32::HRESULT D3D11Dev_CreateTexture2D(const Win32::D3D11_TEXTURE2D_DESC* desc,
                                        const Win32::D3D11_SUBRESOURCE_DATA* data, Win32::ID3D11Texture2D** texture);
Win32::HRESULT D3D11Dev_CreateShaderResourceView(Win32::ID3D11Resource* resource,
                                                 const Win32::D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                 Win32::ID3D11ShaderResourceView** view);
Win32::HRESULT D3D11Dev_CreateRenderTargetView(Win32::ID3D11Resource* resource,
                                               const Win32::D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                               Win32::ID3D11RenderTargetView** view);
Win32::HRESULT D3D11Dev_CreateDepthStencilView(Win32::ID3D11Resource* resource,
                                               const Win32::D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                               Win32::ID3D11DepthStencilView** view);
Win32::HRESULT D3D11Dev_CreateInputLayout(const Win32::D3D11_INPUT_ELEMENT_DESC* elements, Win32::UINT count,
                                          const void* code, Win32::SIZE_T codeSize, Win32::ID3D11InputLayout** layout);
Win32::HRESULT D3D11Dev_CreateVertexShader(const void* code, Win32::SIZE_T size, Win32::ID3D11VertexShader** shader);
Win32::HRESULT D3D11Dev_CreatePixelShader(const void* code, Win32::SIZE_T size, Win32::ID3D11PixelShader** shader);
Win32::HRESULT D3D11Dev_CreateGeometryShader(const void* code, Win32::SIZE_T size,
                                             Win32::ID3D11GeometryShader** shader);
Win32::HRESULT D3D11Dev_CreateBlendState(const Win32::D3D11_BLEND_DESC* desc, Win32::ID3D11BlendState** state);
Win32::HRESULT D3D11Dev_CreateDepthStencilState(const Win32::D3D11_DEPTH_STENCIL_DESC* desc,
                                                Win32::ID3D11DepthStencilState** state);
Win32::HRESULT D3D11Dev_CreateRasterizerState(const Win32::D3D11_RASTERIZER_DESC* desc,
                                              Win32::ID3D11RasterizerState** state);
Win32::HRESULT D3D11Dev_CreateSamplerState(const Win32::D3D11_SAMPLER_DESC* desc, Win32::ID3D11SamplerState** state);
int Graphics_D3D11_IsDeviceCreated();

// ---- release wrappers ----

// Release of any Direct3D or DXGI object, uncounted: the new reference count (-1 for null).
int Graphics_D3D_ReleaseObject(Win32::IUnknown* object);
int D3D11Obj_ReleaseBlendState(Win32::ID3D11BlendState* object);
int D3D11Obj_ReleaseBuffer(Win32::ID3D11Buffer* object);
int D3D11Obj_ReleaseDepthStencilState(Win32::ID3D11DepthStencilState* object);
int D3D11Obj_ReleaseDepthStencilView(Win32::ID3D11DepthStencilView* object);
int D3D11Obj_ReleaseInputLayout(Win32::ID3D11InputLayout* object);
int D3D11Obj_ReleasePixelShader(Win32::ID3D11PixelShader* object);
int D3D11Obj_ReleaseRasterizerState(Win32::ID3D11RasterizerState* object);
int D3D11Obj_ReleaseRenderTargetView(Win32::ID3D11RenderTargetView* object);
int D3D11Obj_ReleaseSamplerState(Win32::ID3D11SamplerState* object);
int D3D11Obj_ReleaseShaderResourceView(Win32::ID3D11ShaderResourceView* object);
int D3D11Obj_ReleaseTexture2D(Win32::ID3D11Texture2D* object);
int D3D11Obj_ReleaseTexture3D(Win32::ID3D11Texture3D* object);
int D3D11Obj_ReleaseVertexShader(Win32::ID3D11VertexShader* object);
int D3D11Obj_ReleaseGeometryShader(Win32::ID3D11GeometryShader* object);

// ---- queued: async 0 calls directly, any other value runs the call on the main thread ----

int D3D11Ctx_ClearDepthStencilView_OnMainThread(Win32::ID3D11DepthStencilView* view, Win32::UINT flags, float depth,
                                                Win32::BYTE stencil, int async);
int D3D11Ctx_ClearRenderTargetView_OnMainThread(Win32::ID3D11RenderTargetView* view, const float color[4],
                                                int async);
Win32::HRESULT D3D11Ctx_Map_OnMainThread(Win32::ID3D11Resource* resource, Win32::UINT subresource,
                                         Win32::D3D11_MAP type, Win32::UINT flags,
                                         Win32::D3D11_MAPPED_SUBRESOURCE* mapped, int async);
int D3D11Ctx_Unmap_OnMainThread(Win32::ID3D11Resource* resource, Win32::UINT subresource, int async);
int D3D11Ctx_UpdateSubresource_OnMainThread(Win32::ID3D11Resource* resource, Win32::UINT subresource,
                                            const Win32::D3D11_BOX* box, const void* data, Win32::UINT rowPitch,
                                            Win32::UINT depthPitch, int async);
int D3D11Dev_CheckMultisampleQuality_OnMainThread(Win32::DXGI_FORMAT format, int* samples, int* quality, int exact,
                                                  int async);
Win32::HRESULT D3D11Dev_CreateBuffer_OnMainThread(const Win32::D3D11_BUFFER_DESC* desc,
                                                  const Win32::D3D11_SUBRESOURCE_DATA* data,
                                                  Win32::ID3D11Buffer** buffer, int async);
Win32::HRESULT D3D11Dev_CreateTexture2D_OnMainThread(const Win32::D3D11_TEXTURE2D_DESC* desc,
                                                     const Win32::D3D11_SUBRESOURCE_DATA* data,
                                                     Win32::ID3D11Texture2D** texture, int async);
Win32::HRESULT D3D11Dev_CreateTexture3D_OnMainThread(const Win32::D3D11_TEXTURE3D_DESC* desc,
                                                     const Win32::D3D11_SUBRESOURCE_DATA* data,
                                                     Win32::ID3D11Texture3D** texture, int async);
Win32::HRESULT D3D11Dev_CreateShaderResourceView_OnMainThread(Win32::ID3D11Resource* resource,
                                                              const Win32::D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                              Win32::ID3D11ShaderResourceView** view, int async);
Win32::HRESULT D3D11Dev_CreateRenderTargetView_OnMainThread(Win32::ID3D11Resource* resource,
                                                            const Win32::D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                            Win32::ID3D11RenderTargetView** view, int async);
Win32::HRESULT D3D11Dev_CreateDepthStencilView_OnMainThread(Win32::ID3D11Resource* resource,
                                                            const Win32::D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                            Win32::ID3D11DepthStencilView** view, int async);
Win32::HRESULT D3D11Dev_CreateVertexShader_OnMainThread(const void* code, Win32::SIZE_T size,
                                                        Win32::ID3D11VertexShader** shader, int async);
Win32::HRESULT D3D11Dev_CreatePixelShader_OnMainThread(const void* code, Win32::SIZE_T size,
                                                       Win32::ID3D11PixelShader** shader, int async);
Win32::HRESULT D3D11Dev_CreateGeometryShader_OnMainThread(const void* code, Win32::SIZE_T size,
                                                          Win32::ID3D11GeometryShader** shader, int async);
int D3D11Obj_ReleaseBuffer_OnMainThread(Win32::ID3D11Buffer* object, int async);
int D3D11Obj_ReleaseDepthStencilView_OnMainThread(Win32::ID3D11DepthStencilView* object, int async);
int D3D11Obj_ReleasePixelShader_OnMainThread(Win32::ID3D11PixelShader* object, int async);
int D3D11Obj_ReleaseTexture2D_OnMainThread(Win32::ID3D11Texture2D* object, int async);
int D3D11Obj_ReleaseTexture3D_OnMainThread(Win32::ID3D11Texture3D* object, int async);
int D3D11Obj_ReleaseVertexShader_OnMainThread(Win32::ID3D11VertexShader* object, int async);

// ---- DXGI wrappers (no factory / object: -1) ----

int DXGI_HasFactory();
int DXGI_HasFactory6();
Win32::HRESULT DXGIFactory_EnumAdapters(Win32::UINT index, Win32::IDXGIAdapter** adapter);
Win32::HRESULT DXGIFactory6_EnumAdapterByGpuPreference(Win32::UINT index, Win32::UINT preference,
                                                       Win32::REFIID interfaceId, void** adapter);
Win32::HRESULT DXGIFactory_CreateSwapChain(Win32::IUnknown* device, Win32::DXGI_SWAP_CHAIN_DESC* desc,
                                           Win32::IDXGISwapChain** swapChain);
Win32::HRESULT DXGIFactory2_CreateSwapChainForHwnd(Win32::IUnknown* device, Win32::HWND window,
                                                   const Win32::DXGI_SWAP_CHAIN_DESC1* desc,
                                                   const Win32::DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                                   Win32::IDXGIOutput* restrictToOutput,
                                                   Win32::IDXGISwapChain1** swapChain);
Win32::HRESULT DXGIFactory_MakeWindowAssociation(Win32::HWND window, Win32::UINT flags);
Win32::HRESULT DXGIAdapter_GetDesc(Win32::IDXGIAdapter* adapter, Win32::DXGI_ADAPTER_DESC* desc);
Win32::HRESULT DXGIAdapter_EnumOutputs(Win32::IDXGIAdapter* adapter, Win32::UINT index, Win32::IDXGIOutput** output);
Win32::HRESULT DXGIOutput_GetDesc(Win32::IDXGIOutput* output, Win32::DXGI_OUTPUT_DESC* desc);
Win32::HRESULT DXGIOutput_WaitForVBlank(Win32::IDXGIOutput* output);
// Counts a 2D texture when the buffer is obtained.
Win32::HRESULT DXGISwapChain_GetBuffer(Win32::IDXGISwapChain* swapChain, Win32::UINT index,
                                       Win32::ID3D11Texture2D** buffer);
Win32::HRESULT DXGISwapChain_GetDesc(Win32::IDXGISwapChain* swapChain, Win32::DXGI_SWAP_CHAIN_DESC* desc);
Win32::HRESULT DXGISwapChain_GetContainingOutput(Win32::IDXGISwapChain* swapChain, Win32::IDXGIOutput** output);
Win32::HRESULT DXGISwapChain_ResizeBuffers(Win32::IDXGISwapChain* swapChain, Win32::UINT count, Win32::UINT width,
                                           Win32::UINT height, Win32::DXGI_FORMAT format, Win32::UINT flags);
Win32::HRESULT DXGISwapChain_SetFullscreenState(Win32::IDXGISwapChain* swapChain, Win32::BOOL fullscreen,
                                                Win32::IDXGIOutput* target);
Win32::HRESULT DXGISwapChain_Present(Win32::IDXGISwapChain* swapChain, Win32::UINT syncInterval, Win32::UINT flags);
int D3D11Tex2D_GetDesc(Win32::ID3D11Texture2D* texture, Win32::D3D11_TEXTURE2D_DESC* desc);
int D3D11RTV_GetDesc(Win32::ID3D11RenderTargetView* view, Win32::D3D11_RENDER_TARGET_VIEW_DESC* desc);
int D3D11View_GetResource(Win32::ID3D11View* view, Win32::ID3D11Resource** resource);

// ---- libraries, factory, adapters and the device ----

int D3D11_LoadLibrary();
void D3D11_FreeLibrary();
int DXGI_LoadLibrary(int logFlag);
void DXGI_FreeLibrary(int logFlag);
int DXGI_CreateFactory(int logFlag);
void DXGI_ReleaseFactory();
int Graphics_D3D11_LogAdapters();
int D3D11Dev_Create();
void D3D11Dev_Release();

// ---- start-up ----

int Graphics_D3D11_StartUpEntry();
int Graphics_D3D11_SetupDevice();
int Graphics_D3D11_FinishStartUp();
int Graphics_D3D11_CreateDeviceAndProbeFormats();
// The colour descriptor of a DXGI format (built once), or null for a format without one.
PixelFormat* Graphics_D3D11_GetFormatColorData(Win32::DXGI_FORMAT format);
int Graphics_D3D11_CreateAllDeviceObjects();
int Graphics_D3D11_ReleaseAllDeviceObjects();
// Releases what the back end made, logs the live counts and unloads both libraries.
int Graphics_D3D11_ShutDownDevice();

// The creation routines of the start-up steps that the rest of the back end fills in; each succeeds for now.
int Graphics_D3D11_AddOutputWindow(Win32::HWND window, int mainTarget);
int Graphics_D3D11_CreateBatchVertexBuffer();
int Graphics_D3D11_CreateBaseShaders();
int Graphics_D3D11_CreateStandardConstantBuffers();
int Graphics_D3D11_CreateBaseInputLayouts();
int Graphics_D3D11_CreateMaxBrightnessVolumeTexture();
int Graphics_D3D11_CreateSimpleTransferStates();
int Graphics_D3D11_MakeScreenDepthBuffer();
int Graphics_D3D11_EnsureSubBackBuffer();
int Graphics_D3D11_ReapplyAllStates();
int Graphics_D3D11_HwSetProjection(const void* matrix);
int Graphics_D3D11_CreateShadowMapTextures(int handle);
int Graphics_D3D11_ReleaseShadowMapTextures(int handle);
// Test control: the start-up step (4-11) whose creation routine fails; 0 for none.
extern int D3D11_FailingStartUpStep;

}  // namespace RaZod
