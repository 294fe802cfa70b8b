// The Direct3D 11 side of the per-model mesh draw: the device state of a model draw and an instance's own
// vertex data of a triangle list.
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11Draw.h"

namespace RaZod {

using namespace Win32;

// Flushes the pending 2D batch before any depth, fog, sampler or fill state changes, so draws
// already queued go out under the state they were queued with.
int MV1_D3D11_BeginModelDraw(ModelRecord* model) {
    FlushDrawBatch();
    RefreshLightsOnDevice();
    ModelSystem.IdentityWorldSent = 0;
    Graphics_D3D11_ApplyZEnable(model->ZEnable);
    Graphics_D3D11_ApplyZWriteEnable(model->ZWriteEnable);
    Graphics_D3D11_ApplyZFunc(model->ZFunc);
    Graphics_D3D11_ApplyDepthBias(model->DepthBias);
    ApplyFogSwitchToDevice();
    // The model's anisotropy goes to sampler slots 0, 1 and 2 only.
    for (int s = 0; s < 3; ++s) Graphics_D3D11_ApplyMaxAnisotropy(model->MaxAnisotropy, s);
    // A WireFrame of 0 gives solid fill; any other value gives wireframe.
    Graphics_D3D11_ApplyFillMode(model->WireFrame == 0 ? D3D11_FILL_SOLID : D3D11_FILL_WIREFRAME);
    MV1_TakeOverWorldMatrix();
    // The next 2D draw prepares its pipeline again.
    D3D11Batch.PreparedKey = 0xFFFFFFFFu;
    // Marks the render state cache as changed so the next commit sends the state again.
    D3D11RenderStateCache.StateChanged = 1;
    Graphics_D3D11_ApplyAlphaMultipliedColorFlag(model->AlphaMultipliedColor);
    return 0;
}

// Puts the front end's float world matrix back on the device, replacing whatever world or bone
// matrices the mesh passes left there.
int MV1_D3D11_EndModelDraw() {
    Graphics_D3D11_ApplyWorldMatrix(&DrawSettings.Transform.WorldF);
    return 0;
}

int MV1_D3D11_SetupInstanceListBuffer(ModelRecord* model, int listIndex, int asyncFlag) {
    const ModelTriangleList& list = model->Base->TriangleLists[listIndex];
    ModelListBuffer& entry = model->ListBuffers[listIndex];
    // A CPU-skinned list gets a system-memory position block instead of a GPU buffer. If a block
    // already exists, the call returns 0 without allocating again.
    if (list.VertexType == ModelVertex_CpuSkinned) {
        if (entry.SystemMemory != nullptr) return 0;
        // The shaped positions the CPU skinning starts from, 3 floats per vertex.
        entry.SystemMemory = DXCALLOC(static_cast<std::size_t>(list.VertexCount > 0 ? list.VertexCount : 1) * 12);
        if (entry.SystemMemory == nullptr) return -1;
        entry.Positions = static_cast<float*>(entry.SystemMemory);
        return 1;
    }
    // Other lists return 0 when the instance already has a buffer, or when the list has no group
    // to take a stride from.
    if (entry.VertexBuffer != nullptr || list.Group == nullptr) return 0;
    // The size is the group's stride times the list's vertex count; a stride of 48 with 200
    // vertices gives 9600 bytes. The buffer is created without initial data.
    const UINT bytes = static_cast<UINT>(list.Group->VertexStride) * static_cast<UINT>(list.VertexCount);
    const D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    // Both a negative result and a null buffer count as failure. The entry then stays null, so a
    // later call tries again.
    if (D3D11Dev_CreateBuffer_OnMainThread(&desc, nullptr, &buffer, asyncFlag) < 0 || buffer == nullptr) return -1;
    entry.VertexBuffer = buffer;
    return 1;
}

}  // namespace RaZod
