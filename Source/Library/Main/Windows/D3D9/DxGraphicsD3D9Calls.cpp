// The direct Direct3D 9 call wrappers: the Direct3D object's queries, the device's calls and the calls on given
// surfaces, textures and buffers, each returning the call's own result.
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"

namespace RaZod {

// The single shared state record for the Direct3D object, its Ex pointer and the device; every
// wrapper here reads its pointers through the two helpers below, and the shader-constant store
// checks its Device field before it sends anything.
D3D9DeviceState D3D9DeviceInfo;

namespace {

// Returns the stored device pointer without any check, and each D3D9Dev_ wrapper calls straight
// through it, so callers need Graphics_D3D9_IsDeviceCreated to report 1 before using any of them.
Win32::IDirect3DDevice9* Dev() { return D3D9DeviceInfo.Device; }
// The adapter queries in the first group go through this pointer the same way, so they need
// Graphics_D3D9_IsDirect3DCreated to report 1 first.
Win32::IDirect3D9* Direct3D() { return D3D9DeviceInfo.Direct3D9; }

}  // namespace

// ---- the Direct3D object ----

Win32::HRESULT D3D9_CheckDepthStencilMatch(Win32::UINT adapter, Win32::D3DDEVTYPE type, Win32::D3DFORMAT adapterFormat,
                                           Win32::D3DFORMAT renderTargetFormat, Win32::D3DFORMAT depthFormat) {
    // Passes every argument through unchanged; the HRESULT says whether depthFormat can be paired
    // with renderTargetFormat on this adapter, device type and display format.
    return Direct3D()->CheckDepthStencilMatch(adapter, type, adapterFormat, renderTargetFormat, depthFormat);
}

// usage and resourceType narrow the question to one kind of resource, for example a render-target
// texture, instead of the format in general.
Win32::HRESULT D3D9_CheckDeviceFormat(Win32::UINT adapter, Win32::D3DDEVTYPE type, Win32::D3DFORMAT adapterFormat,
                                      Win32::DWORD usage, Win32::D3DRESOURCETYPE resourceType,
                                      Win32::D3DFORMAT format) {
    return Direct3D()->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);
}

// flags and the filled identifier structure go to the Direct3D object untouched; the caller owns
// the identifier's storage.
Win32::HRESULT D3D9_GetAdapterIdentifier(Win32::UINT adapter, Win32::DWORD flags,
                                         Win32::D3DADAPTER_IDENTIFIER9* identifier) {
    return Direct3D()->GetAdapterIdentifier(adapter, flags, identifier);
}

// The only query here that returns a handle rather than an HRESULT, so a failure gives no status
// code to inspect.
Win32::HMONITOR D3D9_GetAdapterMonitor(Win32::UINT adapter) { return Direct3D()->GetAdapterMonitor(adapter); }

// Reads the adapter's capabilities before a device exists; D3D9Dev_GetDeviceCaps below asks the
// created device instead.
Win32::HRESULT D3D9_GetDeviceCaps(Win32::UINT adapter, Win32::D3DDEVTYPE type, Win32::D3DCAPS9* caps) {
    return Direct3D()->GetDeviceCaps(adapter, type, caps);
}

// Releases this module's reference once and forgets the pointer, returning the count that Release
// reports; with nothing held it returns 0 and changes nothing, so calling it a second time is
// harmless.
int D3D9_Release() {
    if (D3D9DeviceInfo.Direct3D9 == nullptr) return 0;
    // COM's Release returns the remaining reference count as a ULONG, narrowed here to int for the
    // caller.
    const int result = static_cast<int>(D3D9DeviceInfo.Direct3D9->Release());
    // The Ex pointer names the same object; the next creation clears it.
    D3D9DeviceInfo.Direct3D9 = nullptr;
    // Since Direct3D9Ex is left set, Graphics_D3D9_IsDirect3DExCreated can still report 1 after
    // this until the next creation.
    return result;
}

// Both flags are 1 or 0 and only test whether a pointer is set, not whether the object still
// works.
int Graphics_D3D9_IsDirect3DCreated() { return D3D9DeviceInfo.Direct3D9 != nullptr ? 1 : 0; }
int Graphics_D3D9_IsDirect3DExCreated() { return D3D9DeviceInfo.Direct3D9Ex != nullptr ? 1 : 0; }

// ---- the device ----

Win32::HRESULT D3D9Dev_BeginScene() { return Dev()->BeginScene(); }

// Ends the scene opened by D3D9Dev_BeginScene; no wrapper here tracks whether the two calls are
// balanced, so pairing them is left to the caller.
Win32::HRESULT D3D9Dev_EndScene() { return Dev()->EndScene(); }

// count and rects pick the rectangles to clear, and flags pick which of the target, depth and
// stencil are cleared; z and stencil are only used when their flag is set.
Win32::HRESULT D3D9Dev_Clear(Win32::DWORD count, const Win32::D3DRECT* rects, Win32::DWORD flags, Win32::D3DCOLOR color,
                             float z, Win32::DWORD stencil) {
    return Dev()->Clear(count, rects, flags, color, z, stencil);
}

// Fills the given rectangle of surface with a single color through the device, without drawing any
// geometry.
Win32::HRESULT D3D9Dev_ColorFill(Win32::IDirect3DSurface9* surface, const Win32::RECT* rect, Win32::D3DCOLOR color) {
    return Dev()->ColorFill(surface, rect, color);
}

// edge is the side length of each of the six faces; levels 0 asks for a full mip chain, as it does
// for the other texture creators below.
Win32::HRESULT D3D9Dev_CreateCubeTexture(Win32::UINT edge, Win32::UINT levels, Win32::DWORD usage,
                                         Win32::D3DFORMAT format, Win32::D3DPOOL pool,
                                         Win32::IDirect3DCubeTexture9** texture, Win32::HANDLE* shared) {
    return Dev()->CreateCubeTexture(edge, levels, usage, format, pool, texture, shared);
}

// discard lets the device drop the depth contents once another depth surface is set.
Win32::HRESULT D3D9Dev_CreateDepthStencilSurface(Win32::UINT width, Win32::UINT height, Win32::D3DFORMAT format,
                                                 Win32::D3DMULTISAMPLE_TYPE multiSample, Win32::DWORD quality,
                                                 Win32::BOOL discard, Win32::IDirect3DSurface9** surface,
                                                 Win32::HANDLE* shared) {
    return Dev()->CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, surface, shared);
}

// Such surfaces can receive D3D9Dev_GetRenderTargetData copies or be locked with D3D9Surf_LockRect
// when the pool allows it.
Win32::HRESULT D3D9Dev_CreateOffscreenPlainSurface(Win32::UINT width, Win32::UINT height, Win32::D3DFORMAT format,
                                                   Win32::D3DPOOL pool, Win32::IDirect3DSurface9** surface,
                                                   Win32::HANDLE* shared) {
    return Dev()->CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
}

// function points at a compiled shader token stream; the created shader is written to *shader.
Win32::HRESULT D3D9Dev_CreatePixelShader(const Win32::DWORD* function, Win32::IDirect3DPixelShader9** shader) {
    return Dev()->CreatePixelShader(function, shader);
}

// lockable decides whether D3D9Surf_LockRect may be used on the created surface.
Win32::HRESULT D3D9Dev_CreateRenderTarget(Win32::UINT width, Win32::UINT height, Win32::D3DFORMAT format,
                                          Win32::D3DMULTISAMPLE_TYPE multiSample, Win32::DWORD quality,
                                          Win32::BOOL lockable, Win32::IDirect3DSurface9** surface,
                                          Win32::HANDLE* shared) {
    return Dev()->CreateRenderTarget(width, height, format, multiSample, quality, lockable, surface, shared);
}

// The created texture is returned through *texture with one reference owned by the caller.
Win32::HRESULT D3D9Dev_CreateTexture(Win32::UINT width, Win32::UINT height, Win32::UINT levels, Win32::DWORD usage,
                                     Win32::D3DFORMAT format, Win32::D3DPOOL pool, Win32::IDirect3DTexture9** texture,
                                     Win32::HANDLE* shared) {
    return Dev()->CreateTexture(width, height, levels, usage, format, pool, texture, shared);
}

// elements is an array that ends with the D3DDECL_END marker.
Win32::HRESULT D3D9Dev_CreateVertexDeclaration(const Win32::D3DVERTEXELEMENT9* elements,
                                               Win32::IDirect3DVertexDeclaration9** declaration) {
    return Dev()->CreateVertexDeclaration(elements, declaration);
}

// Same pattern as D3D9Dev_CreatePixelShader, but for the vertex stage.
Win32::HRESULT D3D9Dev_CreateVertexShader(const Win32::DWORD* function, Win32::IDirect3DVertexShader9** shader) {
    return Dev()->CreateVertexShader(function, shader);
}

// depth adds the third dimension; each mip level halves the width, height and depth.
Win32::HRESULT D3D9Dev_CreateVolumeTexture(Win32::UINT width, Win32::UINT height, Win32::UINT depth, Win32::UINT levels,
                                           Win32::DWORD usage, Win32::D3DFORMAT format, Win32::D3DPOOL pool,
                                           Win32::IDirect3DVolumeTexture9** texture, Win32::HANDLE* shared) {
    return Dev()->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture, shared);
}

// Each fetched index is offset by baseVertex: with baseVertex 100, index 5 reads vertex 105;
// minIndex and vertexCount give the range of vertices that the indices touch.
Win32::HRESULT D3D9Dev_DrawIndexedPrimitive(Win32::D3DPRIMITIVETYPE type, Win32::INT baseVertex, Win32::UINT minIndex,
                                            Win32::UINT vertexCount, Win32::UINT startIndex,
                                            Win32::UINT primitiveCount) {
    return Dev()->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount);
}

// The UP forms draw from the caller's memory instead of bound buffers; stride is the byte size of
// one vertex and indexFormat gives the index width.
Win32::HRESULT D3D9Dev_DrawIndexedPrimitiveUP(Win32::D3DPRIMITIVETYPE type, Win32::UINT minIndex,
                                              Win32::UINT vertexCount, Win32::UINT primitiveCount, const void* indices,
                                              Win32::D3DFORMAT indexFormat, const void* vertices, Win32::UINT stride) {
    return Dev()->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, primitiveCount, indices, indexFormat, vertices,
                                         stride);
}

// The non-indexed UP form reads the vertices in the order they are stored in memory.
Win32::HRESULT D3D9Dev_DrawPrimitiveUP(Win32::D3DPRIMITIVETYPE type, Win32::UINT primitiveCount, const void* vertices,
                                       Win32::UINT stride) {
    return Dev()->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
}

// The returned surface carries an added reference that the caller must release.
Win32::HRESULT D3D9Dev_GetBackBuffer(Win32::UINT swapChain, Win32::UINT index, Win32::D3DBACKBUFFER_TYPE type,
                                     Win32::IDirect3DSurface9** surface) {
    return Dev()->GetBackBuffer(swapChain, index, type, surface);
}

// Also adds a reference to the returned surface, and fails when no depth surface is set.
Win32::HRESULT D3D9Dev_GetDepthStencilSurface(Win32::IDirect3DSurface9** surface) {
    return Dev()->GetDepthStencilSurface(surface);
}

// Asks the live device rather than the adapter.
Win32::HRESULT D3D9Dev_GetDeviceCaps(Win32::D3DCAPS9* caps) { return Dev()->GetDeviceCaps(caps); }

Win32::HRESULT D3D9Dev_GetMaterial(Win32::D3DMATERIAL9* material) { return Dev()->GetMaterial(material); }

// Copies a render target into a system-memory surface of the same size and format, for example one
// made by D3D9Dev_CreateOffscreenPlainSurface.
Win32::HRESULT D3D9Dev_GetRenderTargetData(Win32::IDirect3DSurface9* renderTarget, Win32::IDirect3DSurface9* dest) {
    return Dev()->GetRenderTargetData(renderTarget, dest);
}

// Switches the light stored at index by D3D9Dev_SetLight on or off for fixed-function drawing.
Win32::HRESULT D3D9Dev_LightEnable(Win32::DWORD index, Win32::BOOL enable) { return Dev()->LightEnable(index, enable); }

Win32::HRESULT D3D9Dev_SetDepthStencilSurface(Win32::IDirect3DSurface9* surface) {
    return Dev()->SetDepthStencilSurface(surface);
}

// Only meaningful on a device created to allow it.
Win32::HRESULT D3D9Dev_SetDialogBoxMode(Win32::BOOL enable) { return Dev()->SetDialogBoxMode(enable); }

// The flexible vertex format replaces any vertex declaration set before it.
Win32::HRESULT D3D9Dev_SetFVF(Win32::DWORD fvf) { return Dev()->SetFVF(fvf); }

// The bound index buffer is what D3D9Dev_DrawIndexedPrimitive reads.
Win32::HRESULT D3D9Dev_SetIndices(Win32::IDirect3DIndexBuffer9* buffer) { return Dev()->SetIndices(buffer); }

Win32::HRESULT D3D9Dev_SetLight(Win32::DWORD index, const Win32::D3DLIGHT9* light) {
    return Dev()->SetLight(index, light);
}

Win32::HRESULT D3D9Dev_SetMaterial(const Win32::D3DMATERIAL9* material) { return Dev()->SetMaterial(material); }

Win32::HRESULT D3D9Dev_SetPixelShader(Win32::IDirect3DPixelShader9* shader) { return Dev()->SetPixelShader(shader); }

Win32::HRESULT D3D9Dev_SetPixelShaderConstantB(Win32::UINT start, const Win32::BOOL* data, Win32::UINT count) {
    return Dev()->SetPixelShaderConstantB(start, data, count);
}

Win32::HRESULT D3D9Dev_SetPixelShaderConstantF(Win32::UINT start, const float* data, Win32::UINT count) {
    return Dev()->SetPixelShaderConstantF(start, data, count);
}

Win32::HRESULT D3D9Dev_SetPixelShaderConstantI(Win32::UINT start, const int* data, Win32::UINT count) {
    return Dev()->SetPixelShaderConstantI(start, data, count);
}

// All state setters pass their values straight to the device without caching them.
Win32::HRESULT D3D9Dev_SetRenderState(Win32::D3DRENDERSTATETYPE state, Win32::DWORD value) {
    return Dev()->SetRenderState(state, value);
}

// index picks the render-target slot, where slot 0 is the main target.
Win32::HRESULT D3D9Dev_SetRenderTarget(Win32::DWORD index, Win32::IDirect3DSurface9* surface) {
    return Dev()->SetRenderTarget(index, surface);
}

Win32::HRESULT D3D9Dev_SetSamplerState(Win32::DWORD sampler, Win32::D3DSAMPLERSTATETYPE type, Win32::DWORD value) {
    return Dev()->SetSamplerState(sampler, type, value);
}

Win32::HRESULT D3D9Dev_SetScissorRect(const Win32::RECT* rect) { return Dev()->SetScissorRect(rect); }

// offset and stride are both in bytes; stride is the distance between consecutive vertices.
Win32::HRESULT D3D9Dev_SetStreamSource(Win32::UINT stream, Win32::IDirect3DVertexBuffer9* buffer, Win32::UINT offset,
                                       Win32::UINT stride) {
    return Dev()->SetStreamSource(stream, buffer, offset, stride);
}

// stage picks the sampler slot; texture may be any texture type through its base interface.
Win32::HRESULT D3D9Dev_SetTexture(Win32::DWORD stage, Win32::IDirect3DBaseTexture9* texture) {
    return Dev()->SetTexture(stage, texture);
}

Win32::HRESULT D3D9Dev_SetTextureStageState(Win32::DWORD stage, Win32::D3DTEXTURESTAGESTATETYPE type,
                                            Win32::DWORD value) {
    return Dev()->SetTextureStageState(stage, type, value);
}

// Sets one fixed-function matrix (world, view, projection or a texture matrix).
Win32::HRESULT D3D9Dev_SetTransform(Win32::D3DTRANSFORMSTATETYPE state, const Win32::D3DMATRIX* matrix) {
    return Dev()->SetTransform(state, matrix);
}

Win32::HRESULT D3D9Dev_SetVertexDeclaration(Win32::IDirect3DVertexDeclaration9* declaration) {
    return Dev()->SetVertexDeclaration(declaration);
}

Win32::HRESULT D3D9Dev_SetVertexShader(Win32::IDirect3DVertexShader9* shader) { return Dev()->SetVertexShader(shader); }

Win32::HRESULT D3D9Dev_SetVertexShaderConstantB(Win32::UINT start, const Win32::BOOL* data, Win32::UINT count) {
    return Dev()->SetVertexShaderConstantB(start, data, count);
}

Win32::HRESULT D3D9Dev_SetVertexShaderConstantF(Win32::UINT start, const float* data, Win32::UINT count) {
    return Dev()->SetVertexShaderConstantF(start, data, count);
}

Win32::HRESULT D3D9Dev_SetVertexShaderConstantI(Win32::UINT start, const int* data, Win32::UINT count) {
    return Dev()->SetVertexShaderConstantI(start, data, count);
}

Win32::HRESULT D3D9Dev_SetViewport(const Win32::D3DVIEWPORT9* viewport) { return Dev()->SetViewport(viewport); }

// Copies and scales between surfaces on the device; null rectangles mean the whole surface, and
// filter chooses how pixels are scaled.
Win32::HRESULT D3D9Dev_StretchRect(Win32::IDirect3DSurface9* source, const Win32::RECT* sourceRect,
                                   Win32::IDirect3DSurface9* dest, const Win32::RECT* destRect,
                                   Win32::D3DTEXTUREFILTERTYPE filter) {
    return Dev()->StretchRect(source, sourceRect, dest, destRect, filter);
}

// Returns D3D_OK while the device can be used, otherwise a device-lost or needs-reset code that
// the caller has to handle before drawing again.
Win32::HRESULT D3D9Dev_TestCooperativeLevel() { return Dev()->TestCooperativeLevel(); }

// Copies from a system-memory texture to a default-pool one.
Win32::HRESULT D3D9Dev_UpdateTexture(Win32::IDirect3DBaseTexture9* source, Win32::IDirect3DBaseTexture9* dest) {
    return Dev()->UpdateTexture(source, dest);
}
// 1 while a device pointer is stored; it is the check the D3D9Dev_ wrappers rely on.
int Graphics_D3D9_IsDeviceCreated() { return D3D9DeviceInfo.Device != nullptr ? 1 : 0; }

// ---- given objects ----

Win32::HRESULT D3D9Buf_Lock(Win32::IDirect3DVertexBuffer9* buffer, Win32::UINT offset, Win32::UINT size, void** data,
                            Win32::DWORD flags) {
    // offset and size are in bytes; size 0 locks the whole buffer, and *data receives the mapped
    // pointer until D3D9Buf_Unlock is called.
    return buffer->Lock(offset, size, data, flags);
}

// Same as the vertex-buffer overload; the argument's type picks which one is called.
Win32::HRESULT D3D9Buf_Lock(Win32::IDirect3DIndexBuffer9* buffer, Win32::UINT offset, Win32::UINT size, void** data,
                            Win32::DWORD flags) {
    return buffer->Lock(offset, size, data, flags);
}

Win32::HRESULT D3D9Buf_Unlock(Win32::IDirect3DVertexBuffer9* buffer) { return buffer->Unlock(); }
Win32::HRESULT D3D9Buf_Unlock(Win32::IDirect3DIndexBuffer9* buffer) { return buffer->Unlock(); }

// locked receives the pitch and the bits pointer; a null rect locks the whole surface.
Win32::HRESULT D3D9Surf_LockRect(Win32::IDirect3DSurface9* surface, Win32::D3DLOCKED_RECT* locked,
                                 const Win32::RECT* rect, Win32::DWORD flags) {
    return surface->LockRect(locked, rect, flags);
}

Win32::HRESULT D3D9Surf_UnlockRect(Win32::IDirect3DSurface9* surface) { return surface->UnlockRect(); }

Win32::HRESULT D3D9Tex_GetSurfaceLevel(Win32::IDirect3DTexture9* texture, Win32::UINT level,
                                       Win32::IDirect3DSurface9** surface) {
    // The surface for one mip level comes back with an added reference that the caller releases.
    return texture->GetSurfaceLevel(level, surface);
}

}  // namespace RaZod
