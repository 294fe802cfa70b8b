// The Direct3D 9 back end's call wrappers: one small function per Direct3D call, the queued forms that loading
// threads use, the vertical-blank DirectDraw object and the front-screen refresh timer.
//
// The Direct3D object and the device live in D3D9DeviceInfo; a direct device wrapper requires the device to
// exist (only the two buffer creations test for it). Direct wrappers run on the main thread. A queued wrapper
// (trailing `async`) with async 0 makes its call directly; otherwise it hands the call to the main thread with
// ASyncLoad_RequestMainThread and blocks until it is served, which only a loading thread may do (elsewhere the
// request answers -1). Output pointers are written on the main thread.
#pragma once

#include <cstdint>

#include "Platform/Win32/d3d9/D3D9.h"

namespace RaZod {

struct PixelFormat;

constexpr int D3D9TextureFormatCount = 51;

// The Direct3D object, its Ex form (the same object when it was made by Direct3DCreate9Ex), the device and what
// the probe found out about it. Main thread only.
struct D3D9DeviceState {
    Win32::IDirect3D9* Direct3D9;
    Win32::IDirect3D9Ex* Direct3D9Ex;
    Win32::IDirect3DDevice9* Device;
    Win32::IDirect3DDevice9Ex* DeviceEx;
    Win32::HMODULE Library;                  // "d3d9.dll"
    Win32::IDirect3DSwapChain9* SwapChain;   // swap chain 0
    int ExRefused;                           // 1: creations skip Direct3DCreate9Ex from now on
    Win32::D3DCAPS9 Caps;
    Win32::DWORD HalVertexShaderVersion;     // of the adapter, read before creation
    int HardwareVertexProcessing;            // 1: made with mixed vertex processing
    int MaxTextureBlendStages;
    int TssArgTemp;
    int BlendOp;
    int UseBackBufferLock;                   // 1: reading the screen locks the back buffer
    Win32::D3DFORMAT BackBufferFormat;
    Win32::D3DFORMAT TextureFormats[D3D9TextureFormatCount];  // by the front end's texture format code
    Win32::D3DFORMAT DepthFormat16, DepthFormat24, DepthFormat32;
    Win32::IDirect3DSurface9* BackBuffer;
    int Vs20, Ps20, Vs30, Ps30;
};

extern D3D9DeviceState D3D9DeviceInfo;

// One texture stage as the cache last sent it.
struct D3D9StageCache {
    Win32::IDirect3DBaseTexture9* Texture;
    int TexCoordIndex;
    int ResultTemp;  // 1: the stage writes the temporary register
    std::int16_t AlphaArg1, AlphaArg2, AlphaOp, ColorArg1, ColorArg2, ColorOp;
};

// One sampler as the cache last sent it.
struct D3D9SamplerCache {
    int AddressU, AddressV, AddressW;
    int MagFilter, MinFilter, MipFilter;
    int MaxAnisotropy;
};

// The device-state cache: the values last sent to the device (main thread only; see DxGraphicsD3D9State.h).
struct D3D9RenderStateCache {
    // control words
    int InScene;
    int RefreshAll;
    int StateChanged;
    int PreparedFlags;

    // draw settings of the blend pipeline
    Win32::IDirect3DBaseTexture9* Texture;
    Win32::IDirect3DBaseTexture9* BlendTexture;
    int BlendTextureWidth, BlendTextureHeight;
    float BlendTextureInvWidth, BlendTextureInvHeight;
    int BlendKind;
    int BlendKindParam0, BlendKindParam1, BlendKindParam2;
    int WipeScaleStages;  // stages the wipe put between the border's scale and the image's stage (see TextureLayout)
    int BlendMode, BlendParam;
    int CustomSrc, CustomDest, CustomOp, CustomSrcAlpha, CustomDestAlpha, CustomOpAlpha;
    int KeepDestAlpha;
    int FillFlag;
    int ColourModulate;
    int AlphaModulate;
    int ImageHasAlpha;
    int ImageUsesAlphaTest;
    int AlphaTestMode;  // -1: the pipeline's own choice
    int AlphaTestRef;
    int PipelineDirty, TextureDirty;
    int UsesShader;  // 1: the pipeline last chose the pixel-shader path

    // render states kept by the blend pipeline
    int AlphaTestEnable, AlphaRef, AlphaFunc;
    int AlphaBlendEnable;
    int SeparateAlphaBlendEnable;
    Win32::D3DCOLOR TextureFactor;
    int SrcBlend, DestBlend, BlendOp, SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
    int StageCount;
    float TextureFactorF[4];
    D3D9StageCache Stages[16];

    // other render states
    int ZEnable, ZWriteEnable, ZFunc, DepthBias, FillMode, CullMode, ShadeMode, SpecularEnable;
    int LightingEnable;
    int FogEnable;
    int FogVertexMode;
    Win32::D3DCOLOR FogColor;
    float FogStart, FogEnd, FogDensity;
    float Ambient[4];
    int DiffuseMaterialSource;   // 255: not yet sent
    int SpecularMaterialSource;  // 255: not yet sent

    // material and lights
    Win32::D3DMATERIAL9 Material;
    float MaterialExtra[4];  // power and the front end's three extra material words
    Win32::D3DLIGHT9 Lights[256];
    int LightEnabled[256];
    int HighestEnabledLight;  // 0 also when no light is enabled

    // samplers
    D3D9SamplerCache Samplers[16];
    int AllMaxAnisotropy;  // -1 after a per-sampler change
    int DrawFilterMode;    // 0 point, 1 linear, 2 anisotropic, 3 custom

    // texture transforms
    int TextureTransformUse[4];
    Win32::D3DMATRIX TextureTransform[4];

    // objects and rectangles
    Win32::D3DVIEWPORT9 Viewport;
    Win32::RECT ScissorRect;
    Win32::IDirect3DSurface9* RenderTargets[8];
    Win32::IDirect3DVertexDeclaration9* VertexDeclaration;
    Win32::DWORD Fvf;
    Win32::IDirect3DIndexBuffer9* IndexBuffer;
    Win32::IDirect3DVertexShader9* VertexShader;
    int VertexShaderUser;
    Win32::IDirect3DPixelShader9* PixelShader;
    int PixelShaderUser;
    Win32::IDirect3DVertexBuffer9* StreamBuffer;
    int StreamStride;
};

extern D3D9RenderStateCache D3D9RenderState;

// ---- device creation and probe ----

// 0, or -1 with its log line when "d3d9.dll" cannot be loaded.
int D3D9_LoadLibrary();
int D3D9_FreeLibrary();
// (Re)creates the Direct3D object, through Direct3DCreate9Ex unless ExRefused; always 0 (test
// Graphics_D3D9_IsDirect3DCreated).
int D3D9_Create();
// 0; -1 when the depth is refused in exclusive full screen or no device was made; -2 when the Ex device was
// refused in both vertex-processing modes (ExRefused is then 1).
int D3D9Dev_Create();
int D3D9Dev_Release();
// Corrects *type and *quality to a setting the adapter offers for the format; -1 when exact is set and the
// type is not offered.
int D3D9_CheckMultisample(Win32::D3DFORMAT format, int* type, Win32::DWORD* quality, int exact);
int D3D9_CheckMultisample_OnMainThread(Win32::D3DFORMAT format, int* type, Win32::DWORD* quality, int exact,
                                       int async);
// 0 when the depth format serves the render-target format on the adapter, else -1.
int Graphics_D3D9_CheckDepthFormat(Win32::UINT adapter, Win32::D3DDEVTYPE type, Win32::D3DFORMAT adapterFormat,
                                   Win32::D3DFORMAT renderTargetFormat, Win32::D3DFORMAT depthFormat);
// Creates the device (trying the sizes and depths in turn) and probes it: 0, -2 when the Ex device was refused
// (re-create the Direct3D object and call again), -1 on any other failure.
int Graphics_D3D9_CreateDeviceAndProbeFormats();
// The colour descriptor of a format, or null for one without.
PixelFormat* Graphics_D3D9_GetFormatColorData(Win32::D3DFORMAT format);
// The Direct3D 9 name of a format ("D3DFMT_X8R8G8B8"), or null.
const char16_t* Graphics_D3D9_FormatName(Win32::D3DFORMAT format);

// ---- the Direct3D object ----

Win32::HRESULT D3D9_CheckDepthStencilMatch(Win32::UINT adapter, Win32::D3DDEVTYPE type, Win32::D3DFORMAT adapterFormat,
                                           Win32::D3DFORMAT renderTargetFormat, Win32::D3DFORMAT depthFormat);
Win32::HRESULT D3D9_CheckDeviceFormat(Win32::UINT adapter, Win32::D3DDEVTYPE type, Win32::D3DFORMAT adapterFormat,
                                      Win32::DWORD usage, Win32::D3DRESOURCETYPE resourceType, Win32::D3DFORMAT format);
Win32::HRESULT D3D9_GetAdapterIdentifier(Win32::UINT adapter, Win32::DWORD flags,
                                         Win32::D3DADAPTER_IDENTIFIER9* identifier);
Win32::HMONITOR D3D9_GetAdapterMonitor(Win32::UINT adapter);
Win32::HRESULT D3D9_GetDeviceCaps(Win32::UINT adapter, Win32::D3DDEVTYPE type, Win32::D3DCAPS9* caps);
// Releases the Direct3D object when there is one and clears its pointer; the release's result, 0 without one.
int D3D9_Release();
int Graphics_D3D9_IsDirect3DCreated();
int Graphics_D3D9_IsDirect3DExCreated();

// ---- the device (direct) ----

Win32::HRESULT D3D9Dev_BeginScene();
Win32::HRESULT D3D9Dev_EndScene();
Win32::HRESULT D3D9Dev_Clear(Win32::DWORD count, const Win32::D3DRECT* rects, Win32::DWORD flags,
                             Win32::D3DCOLOR color, float z, Win32::DWORD stencil);
Win32::HRESULT D3D9Dev_ColorFill(Win32::IDirect3DSurface9* surface, const Win32::RECT* rect, Win32::D3DCOLOR color);
Win32::HRESULT D3D9Dev_CreateCubeTexture(Win32::UINT edge, Win32::UINT levels, Win32::DWORD usage,
                                         Win32::D3DFORMAT format, Win32::D3DPOOL pool,
                                         Win32::IDirect3DCubeTexture9** texture, Win32::HANDLE* shared);
Win32::HRESULT D3D9Dev_CreateDepthStencilSurface(Win32::UINT width, Win32::UINT height, Win32::D3DFORMAT format,
                                                 Win32::D3DMULTISAMPLE_TYPE multiSample, Win32::DWORD quality,
                                                 Win32::BOOL discard, Win32::IDirect3DSurface9** surface,
                                                 Win32::HANDLE* shared);
Win32::HRESULT D3D9Dev_CreateOffscreenPlainSurface(Win32::UINT width, Win32::UINT height, Win32::D3DFORMAT format,
                                                   Win32::D3DPOOL pool, Win32::IDirect3DSurface9** surface,
                                                   Win32::HANDLE* shared);
Win32::HRESULT D3D9Dev_CreatePixelShader(const Win32::DWORD* function, Win32::IDirect3DPixelShader9** shader);
Win32::HRESULT D3D9Dev_CreateRenderTarget(Win32::UINT width, Win32::UINT height, Win32::D3DFORMAT format,
                                          Win32::D3DMULTISAMPLE_TYPE multiSample, Win32::DWORD quality,
                                          Win32::BOOL lockable, Win32::IDirect3DSurface9** surface,
                                          Win32::HANDLE* shared);
Win32::HRESULT D3D9Dev_CreateTexture(Win32::UINT width, Win32::UINT height, Win32::UINT levels, Win32::DWORD usage,
                                     Win32::D3DFORMAT format, Win32::D3DPOOL pool, Win32::IDirect3DTexture9** texture,
                                     Win32::HANDLE* shared);
Win32::HRESULT D3D9Dev_CreateVertexDeclaration(const Win32::D3DVERTEXELEMENT9* elements,
                                               Win32::IDirect3DVertexDeclaration9** declaration);
Win32::HRESULT D3D9Dev_CreateVertexShader(const Win32::DWORD* function, Win32::IDirect3DVertexShader9** shader);
Win32::HRESULT D3D9Dev_CreateVolumeTexture(Win32::UINT width, Win32::UINT height, Win32::UINT depth,
                                           Win32::UINT levels, Win32::DWORD usage, Win32::D3DFORMAT format,
                                           Win32::D3DPOOL pool, Win32::IDirect3DVolumeTexture9** texture,
                                           Win32::HANDLE* shared);
Win32::HRESULT D3D9Dev_DrawIndexedPrimitive(Win32::D3DPRIMITIVETYPE type, Win32::INT baseVertex, Win32::UINT minIndex,
                                            Win32::UINT vertexCount, Win32::UINT startIndex,
                                            Win32::UINT primitiveCount);
Win32::HRESULT D3D9Dev_DrawIndexedPrimitiveUP(Win32::D3DPRIMITIVETYPE type, Win32::UINT minIndex,
                                              Win32::UINT vertexCount, Win32::UINT primitiveCount,
                                              const void* indices, Win32::D3DFORMAT indexFormat,
                                              const void* vertices, Win32::UINT stride);
Win32::HRESULT D3D9Dev_DrawPrimitiveUP(Win32::D3DPRIMITIVETYPE type, Win32::UINT primitiveCount,
                                       const void* vertices, Win32::UINT stride);
Win32::HRESULT D3D9Dev_GetBackBuffer(Win32::UINT swapChain, Win32::UINT index, Win32::D3DBACKBUFFER_TYPE type,
                                     Win32::IDirect3DSurface9** surface);
Win32::HRESULT D3D9Dev_GetDepthStencilSurface(Win32::IDirect3DSurface9** surface);
Win32::HRESULT D3D9Dev_GetDeviceCaps(Win32::D3DCAPS9* caps);
Win32::HRESULT D3D9Dev_GetMaterial(Win32::D3DMATERIAL9* material);
Win32::HRESULT D3D9Dev_GetRenderTargetData(Win32::IDirect3DSurface9* renderTarget, Win32::IDirect3DSurface9* dest);
Win32::HRESULT D3D9Dev_LightEnable(Win32::DWORD index, Win32::BOOL enable);
Win32::HRESULT D3D9Dev_SetDepthStencilSurface(Win32::IDirect3DSurface9* surface);
Win32::HRESULT D3D9Dev_SetDialogBoxMode(Win32::BOOL enable);
Win32::HRESULT D3D9Dev_SetFVF(Win32::DWORD fvf);
Win32::HRESULT D3D9Dev_SetIndices(Win32::IDirect3DIndexBuffer9* buffer);
Win32::HRESULT D3D9Dev_SetLight(Win32::DWORD index, const Win32::D3DLIGHT9* light);
Win32::HRESULT D3D9Dev_SetMaterial(const Win32::D3DMATERIAL9* material);
Win32::HRESULT D3D9Dev_SetPixelShader(Win32::IDirect3DPixelShader9* shader);
Win32::HRESULT D3D9Dev_SetPixelShaderConstantB(Win32::UINT start, const Win32::BOOL* data, Win32::UINT count);
Win32::HRESULT D3D9Dev_SetPixelShaderConstantF(Win32::UINT start, const float* data, Win32::UINT count);
Win32::HRESULT D3D9Dev_SetPixelShaderConstantI(Win32::UINT start, const int* data, Win32::UINT count);
Win32::HRESULT D3D9Dev_SetRenderState(Win32::D3DRENDERSTATETYPE state, Win32::DWORD value);
Win32::HRESULT D3D9Dev_SetRenderTarget(Win32::DWORD index, Win32::IDirect3DSurface9* surface);
Win32::HRESULT D3D9Dev_SetSamplerState(Win32::DWORD sampler, Win32::D3DSAMPLERSTATETYPE type, Win32::DWORD value);
Win32::HRESULT D3D9Dev_SetScissorRect(const Win32::RECT* rect);
Win32::HRESULT D3D9Dev_SetStreamSource(Win32::UINT stream, Win32::IDirect3DVertexBuffer9* buffer, Win32::UINT offset,
                                       Win32::UINT stride);
Win32::HRESULT D3D9Dev_SetTexture(Win32::DWORD stage, Win32::IDirect3DBaseTexture9* texture);
Win32::HRESULT D3D9Dev_SetTextureStageState(Win32::DWORD stage, Win32::D3DTEXTURESTAGESTATETYPE type,
                                            Win32::DWORD value);
Win32::HRESULT D3D9Dev_SetTransform(Win32::D3DTRANSFORMSTATETYPE state, const Win32::D3DMATRIX* matrix);
Win32::HRESULT D3D9Dev_SetVertexDeclaration(Win32::IDirect3DVertexDeclaration9* declaration);
Win32::HRESULT D3D9Dev_SetVertexShader(Win32::IDirect3DVertexShader9* shader);
Win32::HRESULT D3D9Dev_SetVertexShaderConstantB(Win32::UINT start, const Win32::BOOL* data, Win32::UINT count);
Win32::HRESULT D3D9Dev_SetVertexShaderConstantF(Win32::UINT start, const float* data, Win32::UINT count);
Win32::HRESULT D3D9Dev_SetVertexShaderConstantI(Win32::UINT start, const int* data, Win32::UINT count);
Win32::HRESULT D3D9Dev_SetViewport(const Win32::D3DVIEWPORT9* viewport);
Win32::HRESULT D3D9Dev_StretchRect(Win32::IDirect3DSurface9* source, const Win32::RECT* sourceRect,
                                   Win32::IDirect3DSurface9* dest, const Win32::RECT* destRect,
                                   Win32::D3DTEXTUREFILTERTYPE filter);
Win32::HRESULT D3D9Dev_TestCooperativeLevel();
Win32::HRESULT D3D9Dev_UpdateTexture(Win32::IDirect3DBaseTexture9* source, Win32::IDirect3DBaseTexture9* dest);
int Graphics_D3D9_IsDeviceCreated();

// ---- given objects (direct) ----

Win32::HRESULT D3D9Buf_Lock(Win32::IDirect3DVertexBuffer9* buffer, Win32::UINT offset, Win32::UINT size, void** data,
                            Win32::DWORD flags);
Win32::HRESULT D3D9Buf_Lock(Win32::IDirect3DIndexBuffer9* buffer, Win32::UINT offset, Win32::UINT size, void** data,
                            Win32::DWORD flags);
Win32::HRESULT D3D9Buf_Unlock(Win32::IDirect3DVertexBuffer9* buffer);
Win32::HRESULT D3D9Buf_Unlock(Win32::IDirect3DIndexBuffer9* buffer);
Win32::HRESULT D3D9Surf_LockRect(Win32::IDirect3DSurface9* surface, Win32::D3DLOCKED_RECT* locked,
                                 const Win32::RECT* rect, Win32::DWORD flags);
Win32::HRESULT D3D9Surf_UnlockRect(Win32::IDirect3DSurface9* surface);
Win32::HRESULT D3D9Tex_GetSurfaceLevel(Win32::IDirect3DTexture9* texture, Win32::UINT level,
                                       Win32::IDirect3DSurface9** surface);

// ---- queued: async 0 calls directly, any other value runs the call on the main thread ----

int D3D9Obj_Release_OnMainThread(Win32::IUnknown* object, int async);
Win32::HRESULT D3D9CubeTex_GetCubeMapSurface_OnMainThread(Win32::IDirect3DCubeTexture9* texture,
                                                          Win32::D3DCUBEMAP_FACES face, Win32::UINT level,
                                                          Win32::IDirect3DSurface9** surface, int async);
Win32::HRESULT D3D9CubeTex_LockRect_OnMainThread(Win32::IDirect3DCubeTexture9* texture, Win32::D3DCUBEMAP_FACES face,
                                                 Win32::UINT level, Win32::D3DLOCKED_RECT* locked,
                                                 const Win32::RECT* rect, Win32::DWORD flags, int async);
void D3D9CubeTex_UnlockRect_OnMainThread(Win32::IDirect3DCubeTexture9* texture, Win32::D3DCUBEMAP_FACES face,
                                         Win32::UINT level, int async);
void D3D9Dev_ColorFill_OnMainThread(Win32::IDirect3DSurface9* surface, const Win32::RECT* rect, Win32::D3DCOLOR color,
                                    int async);
Win32::HRESULT D3D9Dev_CreateCubeTexture_OnMainThread(Win32::UINT edge, Win32::UINT levels, Win32::DWORD usage,
                                                      Win32::D3DFORMAT format, Win32::D3DPOOL pool,
                                                      Win32::IDirect3DCubeTexture9** texture, Win32::HANDLE* shared,
                                                      int async);
Win32::HRESULT D3D9Dev_CreateDepthStencilSurface_OnMainThread(Win32::UINT width, Win32::UINT height,
                                                              Win32::D3DFORMAT format,
                                                              Win32::D3DMULTISAMPLE_TYPE multiSample,
                                                              Win32::DWORD quality, Win32::BOOL discard,
                                                              Win32::IDirect3DSurface9** surface,
                                                              Win32::HANDLE* shared, int async);
// 0 on success; -1 on failure or without a device (then nothing is called).
int D3D9Dev_CreateIndexBuffer_OnMainThread(Win32::UINT length, Win32::DWORD usage, Win32::D3DFORMAT format,
                                           Win32::D3DPOOL pool, Win32::IDirect3DIndexBuffer9** buffer, int async);
Win32::HRESULT D3D9Dev_CreateOffscreenPlainSurface_OnMainThread(Win32::UINT width, Win32::UINT height,
                                                                Win32::D3DFORMAT format, Win32::D3DPOOL pool,
                                                                Win32::IDirect3DSurface9** surface,
                                                                Win32::HANDLE* shared, int async);
Win32::HRESULT D3D9Dev_CreatePixelShader_OnMainThread(const Win32::DWORD* function,
                                                      Win32::IDirect3DPixelShader9** shader, int async);
Win32::HRESULT D3D9Dev_CreateRenderTarget_OnMainThread(Win32::UINT width, Win32::UINT height, Win32::D3DFORMAT format,
                                                       Win32::D3DMULTISAMPLE_TYPE multiSample, Win32::DWORD quality,
                                                       Win32::BOOL lockable, Win32::IDirect3DSurface9** surface,
                                                       Win32::HANDLE* shared, int async);
Win32::HRESULT D3D9Dev_CreateTexture_OnMainThread(Win32::UINT width, Win32::UINT height, Win32::UINT levels,
                                                  Win32::DWORD usage, Win32::D3DFORMAT format, Win32::D3DPOOL pool,
                                                  Win32::IDirect3DTexture9** texture, Win32::HANDLE* shared,
                                                  int async);
// 0 on success; -1 on failure or without a device (then nothing is called).
int D3D9Dev_CreateVertexBuffer_OnMainThread(Win32::UINT length, Win32::DWORD usage, Win32::DWORD fvf,
                                            Win32::D3DPOOL pool, Win32::IDirect3DVertexBuffer9** buffer, int async);
Win32::HRESULT D3D9Dev_CreateVertexShader_OnMainThread(const Win32::DWORD* function,
                                                       Win32::IDirect3DVertexShader9** shader, int async);
Win32::HRESULT D3D9Dev_UpdateSurface_OnMainThread(Win32::IDirect3DSurface9* source, const Win32::RECT* sourceRect,
                                                  Win32::IDirect3DSurface9* dest, const Win32::POINT* destPoint,
                                                  int async);
void D3D9Dev_UpdateTexture_OnMainThread(Win32::IDirect3DBaseTexture9* source, Win32::IDirect3DBaseTexture9* dest,
                                        int async);
Win32::HRESULT D3D9Buf_Lock_OnMainThread(Win32::IDirect3DVertexBuffer9* buffer, Win32::UINT offset, Win32::UINT size,
                                         void** data, Win32::DWORD flags, int async);
Win32::HRESULT D3D9Buf_Lock_OnMainThread(Win32::IDirect3DIndexBuffer9* buffer, Win32::UINT offset, Win32::UINT size,
                                         void** data, Win32::DWORD flags, int async);
Win32::HRESULT D3D9Buf_Unlock_OnMainThread(Win32::IDirect3DVertexBuffer9* buffer, int async);
Win32::HRESULT D3D9Buf_Unlock_OnMainThread(Win32::IDirect3DIndexBuffer9* buffer, int async);
Win32::HRESULT D3D9Surf_LockRect_OnMainThread(Win32::IDirect3DSurface9* surface, Win32::D3DLOCKED_RECT* locked,
                                              const Win32::RECT* rect, Win32::DWORD flags, int async);
void D3D9Surf_UnlockRect_OnMainThread(Win32::IDirect3DSurface9* surface, int async);
Win32::HRESULT D3D9Tex_GetSurfaceLevel_OnMainThread(Win32::IDirect3DTexture9* texture, Win32::UINT level,
                                                    Win32::IDirect3DSurface9** surface, int async);
Win32::HRESULT D3D9Tex_LockRect_OnMainThread(Win32::IDirect3DTexture9* texture, Win32::UINT level,
                                             Win32::D3DLOCKED_RECT* locked, const Win32::RECT* rect,
                                             Win32::DWORD flags, int async);
void D3D9Tex_UnlockRect_OnMainThread(Win32::IDirect3DTexture9* texture, Win32::UINT level, int async);

// ---- the front-screen refresh timer ----

// With flag set, (re)starts the main window's timer 0x7FFF that repaints the front screen every 32 ms.
int Graphics_D3D9_StartFrontScreenTimer(int flag);

}  // namespace RaZod
