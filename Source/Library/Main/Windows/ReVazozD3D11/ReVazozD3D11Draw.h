// The Direct3D 11 side of the per-model mesh draw: begin and end of a model draw, the passes of one mesh and an
// instance's own vertex buffer of a triangle list.
//
// The model draw (ReVazoz/ReVazozMesh.h) calls these while Direct3D 11 is the active back end, on the main thread.
#pragma once

namespace RaZod {

struct ModelRecord;
struct ModelMesh;

int MV1_D3D11_BeginModelDraw(ModelRecord* model);
int MV1_D3D11_EndModelDraw();
// listIndex -1: every triangle list of the mesh.
void MV1_D3D11_DrawMesh(ModelMesh* mesh, int listIndex);
// Makes the instance's own vertex data of base triangle list `listIndex` when missing (a position block for a
// CPU-skinned list, else a vertex buffer like the list's group): 1 made, 0 nothing to make, -1 failed.
int MV1_D3D11_SetupInstanceListBuffer(ModelRecord* model, int listIndex, int asyncFlag);

}  // namespace RaZod
