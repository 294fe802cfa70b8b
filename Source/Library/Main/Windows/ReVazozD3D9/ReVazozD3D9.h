// The model vertex buffers on Direct3D 9: the vertex layouts the model declarations read, the set-up of a model
// base's buffer groups and the shaped-vertex update of a model.
//
// All functions run on the main thread with the Direct3D 9 device made; the set-up's asynchronous flag goes to
// the queued call wrappers.
#pragma once

#include <cstdint>

#include "Platform/Win32/d3d9/D3D9.h"

namespace RaZod {

struct ModelVertexBuffer;
struct ModelListBuffer;

// The tail of a ModelVertexBuffer on Direct3D 9.
struct ModelVertexBufferD3D9 {
    Win32::DWORD Fvf;
    Win32::IDirect3DVertexBuffer9* VertexBuffer;
    Win32::IDirect3DIndexBuffer9* IndexBuffer;
};

// Bytes per vertex of a kind (0 rigid, 1 four bones, 2 eight bones) with or without tangents and n texture
// coordinates; the fixed-function code of the rigid layout without tangents (0 for the others).
int MV1_D3D9_GetVertexStride(int tangentFlag, int kind, int texCoordCount);
Win32::DWORD MV1_D3D9_GetVertexFvf(int tangentFlag, int kind, int texCoordCount);

int MV1_D3D9_SetupModelBaseVertexBuffers(int baseHandle, int setupArgument, int asyncFlag);
int MV1_D3D9_UpdateShapeVertices(int modelHandle);

// Releases a group's two buffers (unlocking them first while set-up holds them) / an instance's buffer of a list.
void MV1_D3D9_ReleaseGroupBuffers(ModelVertexBuffer* group, int asyncFlag);
void MV1_D3D9_ReleaseListBuffer(ModelListBuffer* entry);

}  // namespace RaZod
