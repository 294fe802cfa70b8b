// The model vertex buffers on Direct3D 11: the vertex layout the model input layouts read, the set-up of a model
// base's buffer groups, the shaped-vertex update of a model and the model scratch buffer.
//
// All functions run on the main thread with the Direct3D 11 device made; the set-up's asynchronous flag goes to
// the queued call wrappers.
#pragma once

#include <cstdint>

#include "Platform/Win32/d3d11/D3D11.h"

namespace RaZod {

struct ModelVertexBuffer;
struct ModelListBuffer;

// The tail of a ModelVertexBuffer on Direct3D 11.
struct ModelVertexBufferD3D11 {
    Win32::ID3D11Buffer* VertexBuffer;
    Win32::ID3D11Buffer* IndexBuffer;
};

// Bytes per vertex: kind 0 rigid, 1 four bones, 2 eight bones; with the tangent flag 24 more.
int MV1_D3D11_GetVertexStride(int tangentFlag, int kind);
// Writes one vertex at *cursor and moves it past. Colours are blue, green, red, alpha as the mesh holds them;
// normal points at normal, tangent and binormal (the last two written only when tangent is given); set0 and
// set1 may be null (zeros); bones and weights 0-3 for kinds 1 and 2, 4-7 for kind 2 (null: not written).
void MV1_D3D11_WriteVertex(std::uint8_t** cursor, const float* position, const float* normal,
                           const std::uint8_t* diffuse, const std::uint8_t* specular, const float* set0,
                           const float* set1, const float* tangent, const float* binormal,
                           const std::uint8_t* bones0, const float* weights0, const std::uint8_t* bones4,
                           const float* weights4);

int MV1_D3D11_SetupModelBaseVertexBuffers(int baseHandle, int setupArgument, int asyncFlag);
int MV1_D3D11_UpdateShapeVertices(int modelHandle);

// Grows the scratch buffer to at least size bytes: 0, or -1 after logging.
int MV1_D3D11_ReserveScratchBuffer(int size);
void* MV1_D3D11_ScratchBuffer();
int MV1_D3D11_ScratchBufferSize();
void MV1_D3D11_ReleaseScratchBuffer();

// Releases a group's two buffers (and frees its system-memory copies) / an instance's buffer of one list.
void MV1_D3D11_ReleaseGroupBuffers(ModelVertexBuffer* group, int asyncFlag);
void MV1_D3D11_ReleaseListBuffer(ModelListBuffer* entry);

}  // namespace RaZod
