// The model system: the model base (13) and model (14) handle types, the built-in graphs model drawing needs,
// the release of everything a model owns, and the hooks library start-up and shut-down, the graphics front end
// and the renderers call.
//
// Start-up registers the two types only while drawing goes through a Direct3D device; without them the hooks
// answer as the handle manager does for a type that is not registered. Nothing in the library creates a model:
// models are built by their callers (ReVazoz/ReVazoz.h holds the records). The renderer-dependent entries
// choose their body by GraphicsSys.GraphicsApiType (1 Direct3D 9, 2 Direct3D 11, anything else: 0). All
// functions run on the main thread. (Live2D support is DxLive2DCubism4.h.)
#pragma once

namespace RaZod {

struct HandleHeader;

// Library start-up (0) and shut-down (0).
int MV1_InitializeModelSystem();
int MV1_TerminateModelSystem();

// Draws a model whose drawing was held back and empties the slot; 0 when the slot is empty. Every render-state
// change calls it first.
int MV1_FlushPendingModelDraw();

// Graphics shut-down and screen-mode changes: delete every model (type 14) and model base (type 13).
int MV1_DeleteAllModels();
int MV1_DeleteAllModelBases();

// Device rebuild: set the vertex buffers of all model bases up again (-1 while model bases are not
// registered). Device shut-down: release them (0).
int MV1_SetupAllModelVertexBuffers(int asyncFlag);
int MV1_ReleaseAllModelVertexBuffers();
// 0; -1 for an invalid handle (or a load that cannot be finished).
int MV1_ReleaseModelBaseVertexBuffers(int baseHandle);
int MV1_ReleaseModelInstanceVertexBuffers(int modelHandle);
// The back end's share of termination (the Direct3D 11 scratch buffer).
int MV1_TerminateModelBackEnd();

// Builds the white and black graphs (0, or -1 when the black one could not be made); kind -1 the 4-step, -2
// the 256-step toon ramp (made on first use, -1 for another kind); a fresh 256-step ramp graph.
int MV1_CreateBuiltInTextures();
int MV1_GetBuiltInToonGraph(int kind);
int MV1_MakeToonRampGraph();

int MV1_DetachAnimation(int modelHandle, int slot);
// Frame and mesh below 0 select the model's own record.
int MV1_ReleaseCollisionInfo(int modelHandle, int frame, int mesh);
int MV1_ReleaseReferenceMesh(int modelHandle, int frame, int firstSelector, int secondSelector, int mesh);

// The handle types' delete callbacks (a base answers 1 while other users keep it).
int MV1_ReleaseModelBaseHandle(HandleHeader* record);
int MV1_ReleaseModelHandle(HandleHeader* record);

// The vertex buffers of a model base (asyncFlag goes to every device call) and the shaped vertices of a model.
int MV1_SetupModelBaseVertexBuffers(int baseHandle, int setupArgument, int asyncFlag);
int MV1_UpdateShapeVertices(int modelHandle);

}  // namespace RaZod
