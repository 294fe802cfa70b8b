// The Direct3D 9 side of the per-model mesh draw: begin of a model draw, the passes of one mesh and an
// instance's own vertex buffer of a triangle list.
//
// The model draw (ReVazoz/ReVazozMesh.h) calls these while Direct3D 9 is the active back end, on the main thread.
#pragma once

namespace RaZod {

struct ModelRecord;
struct ModelMesh;

int MV1_D3D9_BeginModelDraw(ModelRecord* model);
// listIndex -1: every triangle list of the mesh.
void MV1_D3D9_DrawMesh(ModelMesh* mesh, int listIndex);
// Makes the instance's vertex buffer of base triangle list `listIndex` when the device draws it from a buffer and
// the instance has none: 1 made, 0 nothing to make, -1 failed.
int MV1_D3D9_SetupInstanceListBuffer(ModelRecord* model, int listIndex, int asyncFlag);

}  // namespace RaZod
