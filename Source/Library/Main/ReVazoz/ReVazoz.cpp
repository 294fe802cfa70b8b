// The model system: registration of the two model handle types, the held-back draw, the vertex-buffer hooks of
// all models, the built-in graphs and the back-end dispatch of the buffer release.
#include <atomic>
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/ReVazoz/ReVazozImages.h"
#include "Library/Main/ReVazoz/ReVazozVertexBuffers.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9.h"

namespace RaZod {

// The system starts uninitialised, with no held-back draw, no work buffers and semi-transparent
// mode 0, which MV1_DrawModelMeshes reads as drawing every mesh list. The four built-in graph
// caches start at -1, meaning none.
ModelSystemState ModelSystem = {0, nullptr, nullptr, nullptr, 0, {0, 0, 0}, 0, -1, -1, -1, -1, 0};

namespace {

// Passed to Handle_InitializeManager for both model handle types.
constexpr int ModelHandleLimit = 32768;

// Read as the handle manager reads it: other threads may register or end a type.
bool TypeRegistered(int handleType) {
    // A non-zero flag means the type's manager is set up. The acquire load keeps later reads of
    // the manager's fields from moving before this check.
    return std::atomic_ref<int>(HandleManageArray[handleType].InitializeFlag).load(std::memory_order_acquire) != 0;
}

// Drawing goes through a Direct3D device: the hardware flag is on and the software path is not asked for.
bool DrawsThroughDevice() { return GraphicsSys.HardwareFlag != 0 && GraphicsSys.SoftwareRequest == 0; }

// Every live record of a type from the lowest to the highest used slot; the highest is read again after each
// call, since a call may add or delete records.
template <typename Visit>
void ForEachRecord(int handleType, Visit visit) {
    HandleManager& m = HandleManageArray[handleType];
    for (int i = m.LowestIndex; i <= m.HighestIndex; ++i) {
        // A null slot or a missing slot array is skipped without ending the walk, so gaps between
        // LowestIndex and HighestIndex are harmless.
        HandleHeader* record = m.Slots != nullptr ? m.Slots[i] : nullptr;
        if (record != nullptr) visit(record);
    }
}

// A built-in graph from an embedded image, with the model graphs' creation parameters.
int GraphFromImage(const std::uint8_t* image, std::size_t size) {
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    InitGraphCreateParamsDefault(&params.Create, 32, 0, 1);
    // The transparency colour given to every graph made here. MV1_MakeToonRampGraph does not set
    // one.
    params.Create.TransColor = 0xFF00FF;
    // The result is a graph handle, or a negative value on failure, which KeepBuiltIn passes
    // through.
    return CreateGraphFromMemoryWithParams(&params, -1, image, size, nullptr, 0, 0, 0, 0);
}

// The cache variable goes back to -1 when the graph is deleted; a lost device deletes the graph.
int KeepBuiltIn(int graph, int* cache) {
    // A failed graph is passed through without registering the cache, so the cache keeps the
    // negative value and MV1_GetBuiltInToonGraph tries again on its next call.
    if (graph < 0) return -1;
    Handle_SetLostFlag(graph, cache);
    return SetGraphDeviceLostDelete(graph, 1);
}

}  // namespace

ModelBaseRecord* MV1_GetModelBase(int handle) {
    // The registration check comes first, so Handle_GetType is only asked about a type whose
    // manager exists.
    if (!TypeRegistered(HandleType_ModelBase) || handle < 0 || Handle_GetType(handle) != HandleType_ModelBase)
        return nullptr;
    // The cast relies on every record starting with its HandleHeader.
    return reinterpret_cast<ModelBaseRecord*>(Handle_FinishPendingLoad(handle));
}

ModelRecord* MV1_GetModel(int handle, int noWait) {
    if (!TypeRegistered(HandleType_Model) || handle < 0 || Handle_GetType(handle) != HandleType_Model) return nullptr;
    // noWait is forwarded to Handle_FinishPendingLoad. The instance buffer release passes 1.
    return reinterpret_cast<ModelRecord*>(Handle_FinishPendingLoad(handle, noWait));
}

int MV1_InitializeModelSystem() {
    // Both skips return 0. A second call changes nothing, and a software-drawing setup leaves
    // Initialized at 0, so MV1_DrawModelMeshes and MV1_SetupModelInstanceVertexBuffers later
    // return -1.
    if (ModelSystem.Initialized || !DrawsThroughDevice()) return 0;
    Handle_InitializeManager(HandleType_ModelBase, sizeof(ModelBaseRecord), ModelHandleLimit, nullptr,
                             MV1_ReleaseModelBaseHandle, nullptr, u"ModelBase");
    Handle_InitializeManager(HandleType_Model, sizeof(ModelRecord), ModelHandleLimit, nullptr, MV1_ReleaseModelHandle,
                             nullptr, u"Model");
    // The toon caches must be negative for MV1_GetBuiltInToonGraph to create their graphs on first
    // use.
    ModelSystem.WhiteTexture = -1;
    ModelSystem.ToonTexture4 = -1;
    ModelSystem.ToonTexture256 = -1;
    ModelSystem.Initialized = 1;
    return 0;
}

int MV1_TerminateModelSystem() {
    if (!ModelSystem.Initialized) return 0;
    // Instances are deleted before bases, because each instance keeps its base alive through the
    // base's use count.
    Handle_DeleteAll(HandleType_Model, nullptr);
    Handle_DeleteAll(HandleType_ModelBase, nullptr);
    DXFREE(ModelSystem.MeshWork);
    ModelSystem.MeshWork = nullptr;
    ModelSystem.MeshWorkCapacity = 0;
    // The back end is released only after every model handle is gone.
    MV1_TerminateModelBackEnd();
    Handle_TerminateManager(HandleType_Model);
    Handle_TerminateManager(HandleType_ModelBase);
    DXFREE(ModelSystem.PendingDrawBuffer);
    ModelSystem.PendingDrawBuffer = nullptr;
    ModelSystem.Initialized = 0;
    return 0;
}

int MV1_FlushPendingModelDraw() {
    // Returns 0 when nothing is held back, otherwise the result of the draw.
    ModelRecord* model = ModelSystem.PendingDraw;
    if (model == nullptr) return 0;
    // Emptied first: the draw's own state changes call this again.
    ModelSystem.PendingDraw = nullptr;
    return MV1_DrawModelMeshes(model);
}

int MV1_DeleteAllModels() { return Handle_DeleteAll(HandleType_Model, nullptr); }

int MV1_DeleteAllModelBases() { return Handle_DeleteAll(HandleType_ModelBase, nullptr); }

int MV1_SetupAllModelVertexBuffers(int asyncFlag) {
    if (!TypeRegistered(HandleType_ModelBase)) return -1;
    // Batched vertices and any held-back model draw reach the device before any base's buffers are
    // set up again.
    Graphics_Hardware_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
    ForEachRecord(HandleType_ModelBase, [asyncFlag](HandleHeader* record) {
        // Each base is set up with a set-up argument of 1.
        MV1_SetupModelBaseVertexBuffers(record->Handle, 1, asyncFlag);
    });
    return 0;
}

int MV1_ReleaseAllModelVertexBuffers() {
    Graphics_Hardware_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
    if (TypeRegistered(HandleType_ModelBase)) {
        ForEachRecord(HandleType_ModelBase, [](HandleHeader* record) {
            const int handle = record->Handle;
            // The record's asynchronous load is waited for before its buffers are released.
            Handle_WaitASyncLoad(handle);
            MV1_ReleaseModelBaseVertexBuffers(handle);
        });
    }
    if (TypeRegistered(HandleType_Model)) {
        ForEachRecord(HandleType_Model, [](HandleHeader* record) {
            const int handle = record->Handle;
            Handle_WaitASyncLoad(handle);
            MV1_ReleaseModelInstanceVertexBuffers(handle);
        });
    }
    return 0;
}

int MV1_ReleaseModelBaseVertexBuffers(int baseHandle) {
    const int api = GraphicsSys.GraphicsApiType;
    // Back ends other than Direct3D 9 and 11 have no model buffers, so they report success.
    if (api != GraphicsApi_D3D9 && api != GraphicsApi_D3D11) return 0;
    ModelBaseRecord* base = MV1_GetModelBase(baseHandle);
    if (base == nullptr) return -1;
    // A base whose buffers were never set up needs no release and returns 0.
    if (!base->SetupFlag) return 0;
    if (api == GraphicsApi_D3D9)
        MV1_FreeAllGroups(base, [](ModelVertexBuffer* group) { MV1_D3D9_ReleaseGroupBuffers(group, 0); });
    else
        MV1_FreeAllGroups(base, [](ModelVertexBuffer* group) { MV1_D3D11_ReleaseGroupBuffers(group, 0); });
    base->SetupFlag = 0;
    ForEachRecord(HandleType_Model, [base](HandleHeader* record) {
        auto* model = reinterpret_cast<ModelRecord*>(record);
        // Only instances of this base are affected, and an instance whose asynchronous load is
        // still pending keeps its own list buffers.
        if (model->Base == base && Handle_GetASyncLoadCount(record) == 0)
            MV1_ReleaseModelInstanceVertexBuffers(record->Handle);
    });
    return 0;
}

int MV1_ReleaseModelInstanceVertexBuffers(int modelHandle) {
    const int api = GraphicsSys.GraphicsApiType;
    if (api != GraphicsApi_D3D9 && api != GraphicsApi_D3D11) return 0;
    ModelRecord* model = MV1_GetModel(modelHandle, 1);
    if (model == nullptr) return -1;
    // An instance with no base or no list buffers has nothing to release.
    if (model->Base == nullptr || model->ListBuffers == nullptr) return 0;
    // ListBuffers has one entry for each triangle list of the base.
    for (int i = 0; i < model->Base->TriangleListCount; ++i) {
        ModelListBuffer& entry = model->ListBuffers[i];
        if (api == GraphicsApi_D3D9)
            MV1_D3D9_ReleaseListBuffer(&entry);
        else
            MV1_D3D11_ReleaseListBuffer(&entry);
    }
    return 0;
}

int MV1_TerminateModelBackEnd() {
    // Only the Direct3D 11 back end keeps a scratch buffer.
    if (GraphicsSys.GraphicsApiType == GraphicsApi_D3D11) MV1_D3D11_ReleaseScratchBuffer();
    return 0;
}

int MV1_CreateBuiltInTextures() {
    ModelSystem.WhiteTexture = GraphFromImage(ModelWhiteTextureImage, ModelWhiteTextureImageSize);
    // The white graph's result is not returned; only the black graph's result reaches the caller.
    KeepBuiltIn(ModelSystem.WhiteTexture, &ModelSystem.WhiteTexture);
    ModelSystem.BlackTexture = GraphFromImage(ModelBlackTextureImage, ModelBlackTextureImageSize);
    return KeepBuiltIn(ModelSystem.BlackTexture, &ModelSystem.BlackTexture);
}

int MV1_GetBuiltInToonGraph(int kind) {
    int* cache;
    // kind -1 selects the four-step ramp built from an embedded image, and -2 the 256-step ramp
    // built in code. Any other kind returns -1.
    if (kind == -1)
        cache = &ModelSystem.ToonTexture4;
    else if (kind == -2)
        cache = &ModelSystem.ToonTexture256;
    else
        return -1;
    // The cached graph is reused. KeepBuiltIn arranges for the cache to go back to -1 when the
    // graph is deleted, including on device loss, so the next call rebuilds it.
    if (*cache >= 0) return *cache;
    *cache = kind == -2 ? MV1_MakeToonRampGraph() : GraphFromImage(ModelToonRamp4Image, ModelToonRamp4ImageSize);
    KeepBuiltIn(*cache, cache);
    return *cache;
}

int MV1_MakeToonRampGraph() {
    BASEIMAGE image{};
    // A ramp 256 pixels wide and 8 rows high. An allocation failure returns -1, which the caller
    // keeps as its cache value.
    if (AllocBaseImageXRGB8(256, 8, &image) < 0) return -1;
    for (int y = 0; y < 8; ++y) {
        auto* row = static_cast<std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch;
        for (int x = 0; x < 256; ++x) {
            // XRGB8 in memory: blue, green, red, spare.
            row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = static_cast<std::uint8_t>(x);
            row[x * 4 + 3] = 0;
        }
    }
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    // Only the colour depth is set. The create parameters are not reset to the model defaults and
    // no transparency colour is chosen.
    params.Create.ColorDepth = 32;
    const int graph = CreateGraphFromImagesWithParams(&params, -1, &image, nullptr, 0, 0, 0);
    // The graph has been created from the image, so the image is released whether creation
    // succeeded or not.
    ReleaseBaseImage(&image);
    return graph;
}

int MV1_SetupModelBaseVertexBuffers(int baseHandle, int setupArgument, int asyncFlag) {
    // Other graphics APIs have no model buffers and return 0.
    switch (GraphicsSys.GraphicsApiType) {
        case GraphicsApi_D3D9: return MV1_D3D9_SetupModelBaseVertexBuffers(baseHandle, setupArgument, asyncFlag);
        case GraphicsApi_D3D11: return MV1_D3D11_SetupModelBaseVertexBuffers(baseHandle, setupArgument, asyncFlag);
        default: return 0;
    }
}

int MV1_UpdateShapeVertices(int modelHandle) {
    // Shape vertices are only updated by the two Direct3D back ends; any other API returns 0.
    switch (GraphicsSys.GraphicsApiType) {
        case GraphicsApi_D3D9: return MV1_D3D9_UpdateShapeVertices(modelHandle);
        case GraphicsApi_D3D11: return MV1_D3D11_UpdateShapeVertices(modelHandle);
        default: return 0;
    }
}

}  // namespace RaZod
