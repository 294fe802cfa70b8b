// The Direct3D 9 back end's side of the front end's shader, buffer, constant-buffer and shadow-map handles: the
// device objects kept in each record's back-end area, and the user shaders applied by handle.
//
// The front end reaches these through its Graphics_Hardware_ dispatchers while GraphicsApiType is 1. Main thread
// only; shader creation for a loading thread is handed to the main thread by the caller's task.
#pragma once

#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"

namespace RaZod {

D3D9ShaderObject* Graphics_D3D9_ShaderObjectOf(ShaderRecord* shader);
D3D9BufferObject* Graphics_D3D9_BufferObjectOf(BufferRecord* buffer);

int Graphics_D3D9_CreateShaderHandle(ShaderRecord* shader, int kind, const void* code, int size, int option,
                                     int asyncFlag);
int Graphics_D3D9_ReleaseShaderHandle(ShaderRecord* shader);
int Graphics_D3D9_UpdateVertexBufferHandle(BufferRecord* buffer, int start, const void* data, int count);
int Graphics_D3D9_UpdateIndexBufferHandle(BufferRecord* buffer, int start, const void* data, int count);
int Graphics_D3D9_ReleaseBufferHandle(BufferRecord* buffer);
// The front end's user vertex or pixel shader by handle: -1 for an invalid handle or one of the other kind.
int Graphics_D3D9_ApplyVertexShaderHandle(int handle);
int Graphics_D3D9_ApplyPixelShaderHandle(int handle);
// The texture of a shader texture slot's handle (a graph's first tile), or null.
Win32::IDirect3DBaseTexture9* Graphics_D3D9_SlotTexture(int handle);
// Every shader handle's device shader goes with the device, and is made again from the handle's code for a new
// device.
int Graphics_D3D9_ReleaseShaderHandleObjects();
int Graphics_D3D9_RecreateShaderHandleObjects();
// Recomputes the model shader variant; the second form also marks the pipeline for a new choice.
int Graphics_D3D9_HwRefreshShaderVariant();
int Graphics_D3D9_HwRefreshShaderVariantAndBlend();

}  // namespace RaZod
