// The Direct3D 11 back end's side of the front end's shader, buffer, constant-buffer and shadow-map handles: the
// device objects kept in each record's back-end area, and the user shaders applied by handle.
//
// The front end reaches these through its Graphics_Hardware_ dispatchers while GraphicsApiType is 2. Main thread
// only, except shader creation with its async flag (its device calls then go through the main-thread queue).
#pragma once

#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"

namespace RaZod {

D3D11ShaderObject* Graphics_D3D11_ShaderObjectOf(ShaderRecord* shader);
D3D11BufferObject* Graphics_D3D11_BufferObjectOf(BufferRecord* buffer);

int Graphics_D3D11_CreateShaderHandle(ShaderRecord* shader, int kind, const void* code, int size, int option,
                                      int asyncFlag);
int Graphics_D3D11_ReleaseShaderHandle(ShaderRecord* shader);
int Graphics_D3D11_UpdateBufferHandle(BufferRecord* buffer, int start, const void* data, int count);
int Graphics_D3D11_ReleaseBufferHandle(BufferRecord* buffer);
int Graphics_D3D11_ReleaseConstantBufferHandle(ConstantBufferRecord* buffer);
// The front end's user shaders by handle: -1 for an invalid handle or one of another kind.
int Graphics_D3D11_ApplyVertexShaderHandle(int handle);
int Graphics_D3D11_ApplyPixelShaderHandle(int handle);
// The shader view of a shader texture slot's handle (a graph's first tile), or null.
Win32::ID3D11ShaderResourceView* Graphics_D3D11_SlotView(int handle);
// Every shader handle's device shader goes with the device, and is made again from the handle's code for a new
// device.
int Graphics_D3D11_ReleaseShaderHandleObjects();
int Graphics_D3D11_RecreateShaderHandleObjects();
// The pipeline is chosen again at the next draw.
int Graphics_D3D11_RefreshShaderChoice();

}  // namespace RaZod
