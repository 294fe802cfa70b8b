// The queued Direct3D 9 call wrappers: with async set, a loading thread's call runs on the main thread through
// the main-thread request queue and the caller receives the call's result.
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/DxQueuedCall.h"

namespace RaZod {

namespace {

// The calls the queued wrappers make, one per wrapper.
int ReleaseObject(Win32::IUnknown* object) { return static_cast<int>(object->Release()); }

// Direct3D 9 adds a reference to the surface it writes through the out pointer, so the caller owns
// one release of it, which can go through D3D9Obj_Release_OnMainThread.
Win32::HRESULT GetCubeMapSurface(Win32::IDirect3DCubeTexture9* texture, Win32::D3DCUBEMAP_FACES face,
                                 Win32::UINT level, Win32::IDirect3DSurface9** surface) {
    return texture->GetCubeMapSurface(face, level, surface);
}

// The face and the level together pick one sub-surface of the cube; each successful lock needs a
// matching UnlockCubeRect with the same face and level.
Win32::HRESULT LockCubeRect(Win32::IDirect3DCubeTexture9* texture, Win32::D3DCUBEMAP_FACES face, Win32::UINT level,
                            Win32::D3DLOCKED_RECT* locked, const Win32::RECT* rect, Win32::DWORD flags) {
    return texture->LockRect(face, level, locked, rect, flags);
}

// UnlockRect's result is dropped here, so the wrapper for this call returns nothing.
void UnlockCubeRect(Win32::IDirect3DCubeTexture9* texture, Win32::D3DCUBEMAP_FACES face, Win32::UINT level) {
    texture->UnlockRect(face, level);
}

// The helper exists so that RunCall is given a function whose result is void; D3D9Dev_ColorFill's
// own result is not passed on.
void ColorFill(Win32::IDirect3DSurface9* surface, const Win32::RECT* rect, Win32::D3DCOLOR color) {
    D3D9Dev_ColorFill(surface, rect, color);
}

// The HRESULT is reduced to 0 or -1: any negative (failed) result gives -1, and a missing device
// gives -1 before any call is made. The shared-handle argument is always null, so only unshared
// buffers come from here.
int CreateIndexBuffer(Win32::UINT length, Win32::DWORD usage, Win32::D3DFORMAT format, Win32::D3DPOOL pool,
                      Win32::IDirect3DIndexBuffer9** buffer) {
    if (D3D9DeviceInfo.Device == nullptr) return -1;
    return D3D9DeviceInfo.Device->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr) < 0 ? -1 : 0;
}

// Reduces the result in the same way as CreateIndexBuffer, with an FVF code in place of the index
// format.
int CreateVertexBuffer(Win32::UINT length, Win32::DWORD usage, Win32::DWORD fvf, Win32::D3DPOOL pool,
                       Win32::IDirect3DVertexBuffer9** buffer) {
    if (D3D9DeviceInfo.Device == nullptr) return -1;
    return D3D9DeviceInfo.Device->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr) < 0 ? -1 : 0;
}

// There is no device check here, unlike in the buffer creators, so a device must already exist
// when this runs.
Win32::HRESULT UpdateSurface(Win32::IDirect3DSurface9* source, const Win32::RECT* sourceRect,
                             Win32::IDirect3DSurface9* dest, const Win32::POINT* destPoint) {
    return D3D9DeviceInfo.Device->UpdateSurface(source, sourceRect, dest, destPoint);
}

// D3D9Dev_UpdateTexture's result is not passed on, so the wrapper returns nothing.
void UpdateTexture(Win32::IDirect3DBaseTexture9* source, Win32::IDirect3DBaseTexture9* dest) {
    D3D9Dev_UpdateTexture(source, dest);
}

// IDirect3DVertexBuffer9 and IDirect3DIndexBuffer9 share the same Lock signature, so one template
// serves both overloads below. The pointer written to data is valid only until the matching
// unlock.
template <class BufferInterface>
Win32::HRESULT LockBuffer(BufferInterface* buffer, Win32::UINT offset, Win32::UINT size, void** data,
                          Win32::DWORD flags) {
    return buffer->Lock(offset, size, data, flags);
}

// Serves both buffer kinds in the same way LockBuffer does, and its HRESULT is returned to the
// caller.
template <class BufferInterface>
Win32::HRESULT UnlockBuffer(BufferInterface* buffer) {
    return buffer->Unlock();
}

// The surface's UnlockRect result is dropped, so its wrapper is void.
void UnlockSurface(Win32::IDirect3DSurface9* surface) { surface->UnlockRect(); }

// The level selects one mip level of the texture; the lock is released by UnlockTextureRect with
// that same level.
Win32::HRESULT LockTextureRect(Win32::IDirect3DTexture9* texture, Win32::UINT level, Win32::D3DLOCKED_RECT* locked,
                               const Win32::RECT* rect, Win32::DWORD flags) {
    return texture->LockRect(level, locked, rect, flags);
}

// The result is dropped, as with the other unlock helpers.
void UnlockTextureRect(Win32::IDirect3DTexture9* texture, Win32::UINT level) { texture->UnlockRect(level); }

}  // namespace

// The value returned is the reference count that Release leaves, converted from ULONG to int, so 0
// means the object is gone.
int D3D9Obj_Release_OnMainThread(Win32::IUnknown* object, int async) { return RunCall<ReleaseObject>(async, object); }

// The face, level and out pointer pass straight through RunCall to GetCubeMapSurface, and async
// only decides where the call runs.
Win32::HRESULT D3D9CubeTex_GetCubeMapSurface_OnMainThread(Win32::IDirect3DCubeTexture9* texture,
                                                          Win32::D3DCUBEMAP_FACES face, Win32::UINT level,
                                                          Win32::IDirect3DSurface9** surface, int async) {
    return RunCall<GetCubeMapSurface>(async, texture, face, level, surface);
}

// The locked pointer receives the pitch and the bits; it is written by the call itself, wherever
// that call runs.
Win32::HRESULT D3D9CubeTex_LockRect_OnMainThread(Win32::IDirect3DCubeTexture9* texture, Win32::D3DCUBEMAP_FACES face,
                                                 Win32::UINT level, Win32::D3DLOCKED_RECT* locked,
                                                 const Win32::RECT* rect, Win32::DWORD flags, int async) {
    return RunCall<LockCubeRect>(async, texture, face, level, locked, rect, flags);
}

// The arguments are the face and level that were given to the earlier cube lock.
void D3D9CubeTex_UnlockRect_OnMainThread(Win32::IDirect3DCubeTexture9* texture, Win32::D3DCUBEMAP_FACES face,
                                         Win32::UINT level, int async) {
    RunCall<UnlockCubeRect>(async, texture, face, level);
}

// A null rect is forwarded as it stands to D3D9Dev_ColorFill.
void D3D9Dev_ColorFill_OnMainThread(Win32::IDirect3DSurface9* surface, const Win32::RECT* rect, Win32::D3DCOLOR color,
                                    int async) {
    RunCall<ColorFill>(async, surface, rect, color);
}

// D3D9Dev_CreateCubeTexture already has the shape RunCall needs, so it is passed directly. Helpers
// in the unnamed namespace exist only where the call is a COM method or its result needs
// reshaping.
Win32::HRESULT D3D9Dev_CreateCubeTexture_OnMainThread(Win32::UINT edge, Win32::UINT levels, Win32::DWORD usage,
                                                      Win32::D3DFORMAT format, Win32::D3DPOOL pool,
                                                      Win32::IDirect3DCubeTexture9** texture, Win32::HANDLE* shared,
                                                      int async) {
    return RunCall<D3D9Dev_CreateCubeTexture>(async, edge, levels, usage, format, pool, texture, shared);
}

// Passed directly to RunCall, like the cube creator above. The surface and shared out pointers are
// written by the call itself.
Win32::HRESULT D3D9Dev_CreateDepthStencilSurface_OnMainThread(Win32::UINT width, Win32::UINT height,
                                                              Win32::D3DFORMAT format,
                                                              Win32::D3DMULTISAMPLE_TYPE multiSample,
                                                              Win32::DWORD quality, Win32::BOOL discard,
                                                              Win32::IDirect3DSurface9** surface,
                                                              Win32::HANDLE* shared, int async) {
    return RunCall<D3D9Dev_CreateDepthStencilSurface>(async, width, height, format, multiSample, quality, discard,
                                                      surface, shared);
}

// Returns 0 or -1 rather than an HRESULT, because CreateIndexBuffer reduces the result that way.
int D3D9Dev_CreateIndexBuffer_OnMainThread(Win32::UINT length, Win32::DWORD usage, Win32::D3DFORMAT format,
                                           Win32::D3DPOOL pool, Win32::IDirect3DIndexBuffer9** buffer, int async) {
    return RunCall<CreateIndexBuffer>(async, length, usage, format, pool, buffer);
}

// D3D9Dev_CreateOffscreenPlainSurface is passed directly to RunCall with its arguments in order.
Win32::HRESULT D3D9Dev_CreateOffscreenPlainSurface_OnMainThread(Win32::UINT width, Win32::UINT height,
                                                                Win32::D3DFORMAT format, Win32::D3DPOOL pool,
                                                                Win32::IDirect3DSurface9** surface,
                                                                Win32::HANDLE* shared, int async) {
    return RunCall<D3D9Dev_CreateOffscreenPlainSurface>(async, width, height, format, pool, surface, shared);
}

// function points at the shader's token stream and is forwarded unchanged.
Win32::HRESULT D3D9Dev_CreatePixelShader_OnMainThread(const Win32::DWORD* function,
                                                      Win32::IDirect3DPixelShader9** shader, int async) {
    return RunCall<D3D9Dev_CreatePixelShader>(async, function, shader);
}

// The lockable flag and the multisample settings pass through unchanged to
// D3D9Dev_CreateRenderTarget.
Win32::HRESULT D3D9Dev_CreateRenderTarget_OnMainThread(Win32::UINT width, Win32::UINT height, Win32::D3DFORMAT format,
                                                       Win32::D3DMULTISAMPLE_TYPE multiSample, Win32::DWORD quality,
                                                       Win32::BOOL lockable, Win32::IDirect3DSurface9** surface,
                                                       Win32::HANDLE* shared, int async) {
    return RunCall<D3D9Dev_CreateRenderTarget>(async, width, height, format, multiSample, quality, lockable, surface,
                                               shared);
}

// levels is forwarded as given to D3D9Dev_CreateTexture.
Win32::HRESULT D3D9Dev_CreateTexture_OnMainThread(Win32::UINT width, Win32::UINT height, Win32::UINT levels,
                                                  Win32::DWORD usage, Win32::D3DFORMAT format, Win32::D3DPOOL pool,
                                                  Win32::IDirect3DTexture9** texture, Win32::HANDLE* shared,
                                                  int async) {
    return RunCall<D3D9Dev_CreateTexture>(async, width, height, levels, usage, format, pool, texture, shared);
}

// Returns 0 or -1 in the same way as the index-buffer wrapper.
int D3D9Dev_CreateVertexBuffer_OnMainThread(Win32::UINT length, Win32::DWORD usage, Win32::DWORD fvf,
                                            Win32::D3DPOOL pool, Win32::IDirect3DVertexBuffer9** buffer, int async) {
    return RunCall<CreateVertexBuffer>(async, length, usage, fvf, pool, buffer);
}

// This forwards to D3D9Dev_CreateVertexShader in the same way as the pixel-shader wrapper.
Win32::HRESULT D3D9Dev_CreateVertexShader_OnMainThread(const Win32::DWORD* function,
                                                       Win32::IDirect3DVertexShader9** shader, int async) {
    return RunCall<D3D9Dev_CreateVertexShader>(async, function, shader);
}

// This needs an existing device, because the UpdateSurface helper calls it without a check.
Win32::HRESULT D3D9Dev_UpdateSurface_OnMainThread(Win32::IDirect3DSurface9* source, const Win32::RECT* sourceRect,
                                                  Win32::IDirect3DSurface9* dest, const Win32::POINT* destPoint,
                                                  int async) {
    return RunCall<UpdateSurface>(async, source, sourceRect, dest, destPoint);
}

// The UpdateTexture helper makes the call, so this wrapper has no result to return.
void D3D9Dev_UpdateTexture_OnMainThread(Win32::IDirect3DBaseTexture9* source, Win32::IDirect3DBaseTexture9* dest,
                                        int async) {
    RunCall<UpdateTexture>(async, source, dest);
}

// Overload resolution on the buffer type picks the template instance at compile time; this one is
// for vertex buffers.
Win32::HRESULT D3D9Buf_Lock_OnMainThread(Win32::IDirect3DVertexBuffer9* buffer, Win32::UINT offset, Win32::UINT size,
                                         void** data, Win32::DWORD flags, int async) {
    return RunCall<LockBuffer<Win32::IDirect3DVertexBuffer9>>(async, buffer, offset, size, data, flags);
}

// This is the index-buffer instance of the same template.
Win32::HRESULT D3D9Buf_Lock_OnMainThread(Win32::IDirect3DIndexBuffer9* buffer, Win32::UINT offset, Win32::UINT size,
                                         void** data, Win32::DWORD flags, int async) {
    return RunCall<LockBuffer<Win32::IDirect3DIndexBuffer9>>(async, buffer, offset, size, data, flags);
}

// Pairs with the vertex-buffer lock above.
Win32::HRESULT D3D9Buf_Unlock_OnMainThread(Win32::IDirect3DVertexBuffer9* buffer, int async) {
    return RunCall<UnlockBuffer<Win32::IDirect3DVertexBuffer9>>(async, buffer);
}

// Pairs with the index-buffer lock above.
Win32::HRESULT D3D9Buf_Unlock_OnMainThread(Win32::IDirect3DIndexBuffer9* buffer, int async) {
    return RunCall<UnlockBuffer<Win32::IDirect3DIndexBuffer9>>(async, buffer);
}

// D3D9Surf_LockRect already fits RunCall, so it needs no local helper.
Win32::HRESULT D3D9Surf_LockRect_OnMainThread(Win32::IDirect3DSurface9* surface, Win32::D3DLOCKED_RECT* locked,
                                              const Win32::RECT* rect, Win32::DWORD flags, int async) {
    return RunCall<D3D9Surf_LockRect>(async, surface, locked, rect, flags);
}

// This pairs with D3D9Surf_LockRect_OnMainThread on the same surface.
void D3D9Surf_UnlockRect_OnMainThread(Win32::IDirect3DSurface9* surface, int async) {
    RunCall<UnlockSurface>(async, surface);
}

// D3D9Tex_GetSurfaceLevel is passed directly to RunCall with the level and the out pointer.
Win32::HRESULT D3D9Tex_GetSurfaceLevel_OnMainThread(Win32::IDirect3DTexture9* texture, Win32::UINT level,
                                                    Win32::IDirect3DSurface9** surface, int async) {
    return RunCall<D3D9Tex_GetSurfaceLevel>(async, texture, level, surface);
}

// This locks one mip level, which D3D9Tex_UnlockRect_OnMainThread later releases with the same
// level.
Win32::HRESULT D3D9Tex_LockRect_OnMainThread(Win32::IDirect3DTexture9* texture, Win32::UINT level,
                                             Win32::D3DLOCKED_RECT* locked, const Win32::RECT* rect,
                                             Win32::DWORD flags, int async) {
    return RunCall<LockTextureRect>(async, texture, level, locked, rect, flags);
}

// The level must match the one that was locked.
void D3D9Tex_UnlockRect_OnMainThread(Win32::IDirect3DTexture9* texture, Win32::UINT level, int async) {
    RunCall<UnlockTextureRect>(async, texture, level);
}

// Any non-zero async word queues: off the main thread the adapter has no GL context to answer on.
int D3D9_CheckMultisample_OnMainThread(Win32::D3DFORMAT format, int* type, Win32::DWORD* quality, int exact,
                                       int async) {
    // type and quality are out pointers that D3D9_CheckMultisample fills; exact is forwarded
    // unchanged.
    return RunCall<D3D9_CheckMultisample>(async, format, type, quality, exact);
}

}  // namespace RaZod
