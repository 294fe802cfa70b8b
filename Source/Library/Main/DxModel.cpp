// The model hooks while no model type is registered.
#include "Library/Main/DxModel.h"

#include <atomic>

#include "Library/Main/DxHandle.h"

namespace RaZod {

namespace {

// Read as the handle manager reads it: other threads may register or end a type.
bool TypeRegistered(int handleType) {
    return std::atomic_ref<int>(HandleManageArray[handleType].InitializeFlag).load(std::memory_order_acquire) != 0;
}

}  // namespace

int MV1_InitializeModelSystem() { return 0; }

int MV1_TerminateModelSystem() { return 0; }

int MV1_FlushPendingModelDraw() { return 0; }

int MV1_DeleteAllModels() { return Handle_DeleteAll(HandleType_Model, nullptr); }

int MV1_DeleteAllModelBases() { return Handle_DeleteAll(HandleType_ModelBase, nullptr); }

int MV1_SetupAllModelVertexBuffers(int /*asyncFlag*/) {
    if (!TypeRegistered(HandleType_ModelBase)) return -1;
    return 0;
}

int MV1_ReleaseAllModelVertexBuffers() { return 0; }

}  // namespace RaZod
