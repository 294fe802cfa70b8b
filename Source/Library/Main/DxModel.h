// The model hooks that library start-up and shut-down, the graphics front end and the renderers call.
//
// No model or model base is ever created here, so neither handle type is registered: start-up succeeds
// without registering anything, the held-back model draw is always empty, and the deletions answer what the
// handle manager answers for a type that is not registered. (Live2D support is DxLive2DCubism4.h.)
// All functions run on the main thread and need no set-up.
#pragma once

namespace RaZod {

// Library start-up: negative on failure, which fails the start-up. Shut-down: 0.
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

}  // namespace RaZod
