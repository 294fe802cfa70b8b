// The release of what a model owns: animation detach, collision information, reference meshes and the delete
// callbacks of the model base and model handle types.
#include "Library/Main/DxModel.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/ReVazoz/ReVazozPhysics.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

// Freeing through the reference and nulling it leaves the slot empty, so a later release of the
// same slot finds null.
void FreeAndClear(void*& block) {
    DXFREE(block);
    block = nullptr;
}

// The slot is emptied before anything is freed. The blocks form a singly linked chain from
// FirstBlock, and each block's Next is read before that block is freed. A null slot does nothing.
void FreeCollision(ModelCollisionInfo*& slot) {
    ModelCollisionInfo* info = slot;
    if (info == nullptr) return;
    slot = nullptr;
    for (ModelBlockLink* block = info->FirstBlock; block != nullptr;) {
        ModelBlockLink* next = block->Next;
        DXFREE(block);
        block = next;
    }
    DXFREE(info);
}

// The mesh a mesh index names: of the frame when the frame index is valid, else of the whole base; -1 when the
// index is out of range.
ModelMesh* SelectMesh(ModelRecord* model, int frame, int mesh) {
    const ModelBaseRecord* base = model->Base;
    if (frame >= 0 && frame < base->FrameCount) {
        const ModelFrameBase& f = base->Frames[frame];
        if (mesh >= f.MeshCount) return nullptr;
        // A frame's Meshes points into base->Meshes, so the difference is the frame's first mesh
        // in base order. Example: the frame's meshes start at base mesh 5 and mesh is 2, so this
        // returns model->Meshes[7].
        return &model->Meshes[f.Meshes + mesh - base->Meshes];
    }
    if (mesh >= base->MeshCount) return nullptr;
    return &model->Meshes[mesh];
}

void DeleteGraphHandle(int handle, int deferred) {
    // Only positive handles are deleted, so the released markers 0 (base textures) and -1 (texture
    // work) are skipped.
    if (handle > 0) Handle_Delete(handle, deferred, 0);
}

}  // namespace

int MV1_DetachAnimation(int modelHandle, int slot) {
    ModelRecord* model = MV1_GetModel(modelHandle);
    // A bad handle or slot answers -1. A slot not in use still clears AnimState and answers 0.
    if (model == nullptr || slot < 0 || slot >= model->AnimSlotCount) return -1;
    ModelAnimSlot& s = model->AnimSlots[slot];
    if (s.InUse) {
        const ModelBaseRecord* base = model->Base;
        if (ModelAnimBinding* binding = s.Binding) {
            // Each frame the binding drove loses its animation flag and gets its change bits set,
            // so the next draw-state refresh recomputes it.
            for (int i = 0; i < binding->FrameCount; ++i) {
                ModelFrame& frame = model->Frames[binding->FrameIndices[i]];
                frame.AnimationChanged = 0;
                if (frame.ChangeWord != nullptr) MV1_SetChangeBits(&frame.Change, frame.ChangeWord);
            }
            DXFREE(binding);
        }
        s = ModelAnimSlot{};
        // AnimEntries is frame-major with AnimSlotCount entries per frame. With 3 slots, frame 2's
        // entry for slot 1 is index 7.
        for (int f = 0; f < base->FrameCount; ++f) model->AnimEntries[f * model->AnimSlotCount + slot] = {};
        for (int f = 0; f < base->FrameCount; ++f)
            if (base->Frames[f].Animatable) model->Frames[f].LocalMatrixChanged = 1;
        model->MatrixChanged = 1;
        --model->AttachedAnimCount;
    }
    model->AnimState[0] = model->AnimState[1] = 0;
    return 0;
}

int MV1_ReleaseCollisionInfo(int modelHandle, int frame, int mesh) {
    ModelRecord* model = MV1_GetModel(modelHandle);
    if (model == nullptr) return -1;
    // A non-negative mesh selects a mesh's collision info (of the frame, or of the whole base when
    // frame is negative). Otherwise a negative frame selects the model's, and a valid frame
    // selects that frame's.
    if (mesh >= 0) {
        ModelMesh* m = model->Base != nullptr ? SelectMesh(model, frame, mesh) : nullptr;
        if (m == nullptr) return -1;
        FreeCollision(m->Collision);
    } else if (frame < 0) {
        FreeCollision(model->Collision);
    } else {
        if (model->Base == nullptr || frame >= model->Base->FrameCount) return -1;
        FreeCollision(model->Frames[frame].Collision);
    }
    return 0;
}

int MV1_ReleaseReferenceMesh(int modelHandle, int frame, int firstSelector, int secondSelector, int mesh) {
    ModelRecord* model = MV1_GetModel(modelHandle);
    if (model == nullptr) return -1;
    // The selectors collapse to 0 or 1. Model and frame slots are indexed 2*first+second (first=1,
    // second=0 gives slot 2), while a mesh has two slots indexed by first alone.
    const int first = firstSelector != 0 ? 1 : 0, second = secondSelector != 0 ? 1 : 0;
    void** slot;
    std::uint8_t* setup;
    if (mesh >= 0) {
        ModelMesh* m = model->Base != nullptr ? SelectMesh(model, frame, mesh) : nullptr;
        if (m == nullptr) return -1;
        slot = &m->ReferenceMeshes[first];
        setup = &m->ReferenceSetup[first];
    } else if (frame < 0) {
        slot = &model->ReferenceMeshes[2 * first + second];
        setup = &model->ReferenceSetup[2 * first + second];
    } else {
        if (model->Base == nullptr || frame >= model->Base->FrameCount) return -1;
        slot = &model->Frames[frame].ReferenceMeshes[2 * first + second];
        setup = &model->Frames[frame].ReferenceSetup[2 * first + second];
    }
    // The setup byte is cleared only when a block was present, so releasing an empty slot changes
    // nothing.
    if (*slot != nullptr) {
        FreeAndClear(*slot);
        *setup = 0;
    }
    return 0;
}

int MV1_ReleaseModelBaseHandle(HandleHeader* record) {
    auto* base = reinterpret_cast<ModelBaseRecord*>(record);
    // The base is shared by reference count. While other users remain, this answers 1 and frees
    // nothing.
    if (--base->UseCount > 0) return 1;
    MV1_ReleaseModelBaseVertexBuffers(record->Handle);
    FreeAndClear(base->SharedVertexData);
    for (int& count : base->SharedCounts) count = 0;
    for (int i = 0; i < base->TextureCount; ++i) {
        ModelTextureBase& t = base->Textures[i];
        if (t.OwnsImages) {
            FreeAndClear(t.ImageBlocks[0]);
            FreeAndClear(t.ImageBlocks[1]);
        }
        // Graph handles are deleted using the current async-load flag, and 0 then marks the
        // texture as having none.
        DeleteGraphHandle(t.GraphHandle, ASyncLoad_GetUseFlag());
        t.GraphHandle = 0;
        for (auto& pair : t.SourceNames)
            for (void*& name : pair) FreeAndClear(name);
        FreeAndClear(t.FurtherBlocks[0]);
        FreeAndClear(t.FurtherBlocks[1]);
    }
    // The texture table itself is freed only when the base owns it; the per-texture blocks above
    // are freed either way.
    if (base->TexturesOwned) {
        DXFREE(base->Textures);
        base->Textures = nullptr;
    }
    for (int i = 0; i < base->ItemCount; ++i) FreeAndClear(base->ItemBlocks[i]);
    for (int i = 0; i < base->FrameCount; ++i) FreeAndClear(base->Frames[i].OwnedBlock);
    for (int i = 0; i < base->MeshCount; ++i) FreeAndClear(base->Meshes[i].OwnedBlock);
    for (int i = 0; i < base->TriangleListCount; ++i) {
        ModelTriangleList& list = base->TriangleLists[i];
        for (void*& block : list.OwnedBlocks) FreeAndClear(block);
        for (void*& block : list.BackEndBlocks) FreeAndClear(block);
    }
    for (int i = 0; i < base->ExtraCount; ++i)
        for (void*& block : base->Extras[i].Blocks) FreeAndClear(block);
    // The extra chain is walked like the collision chain, reading Next before each free.
    for (ModelBlockLink* block = base->ExtraChain; block != nullptr;) {
        ModelBlockLink* next = block->Next;
        DXFREE(block);
        block = next;
    }
    base->ExtraChain = nullptr;
    FreeAndClear(base->OwnedBlock);
    return 0;
}

int MV1_ReleaseModelHandle(HandleHeader* record) {
    auto* model = reinterpret_cast<ModelRecord*>(record);
    ModelBaseRecord* base = model->Base;
    // Without a base, only the model's own block is freed.
    if (base != nullptr) {
        const int handle = record->Handle;
        // Animation slots are detached first, while the frames and the handle still resolve. The
        // releases below go through the public functions, so MV1_GetModel must still find this
        // handle.
        for (int slot = 0; slot < model->AnimSlotCount; ++slot) MV1_DetachAnimation(handle, slot);
        MV1_ReleaseModelInstanceVertexBuffers(handle);
        FreeAndClear(model->VertexBlock);
        static constexpr int ModelSlotOrder[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        // For a mesh the second selector is ignored, so {0,0} and {0,1} name the same slot. The
        // repeat call finds it null and does nothing.
        for (const auto& s : ModelSlotOrder) MV1_ReleaseReferenceMesh(handle, -1, s[0], s[1], -1);
        for (int f = 0; f < base->FrameCount; ++f)
            for (const auto& s : ModelSlotOrder) MV1_ReleaseReferenceMesh(handle, f, s[0], s[1], -1);
        for (int m = 0; m < base->MeshCount; ++m)
            for (const auto& s : ModelSlotOrder) MV1_ReleaseReferenceMesh(handle, -1, s[0], s[1], m);
        MV1_ReleaseCollisionInfo(handle, -1, -1);
        for (int f = 0; f < base->FrameCount; ++f) MV1_ReleaseCollisionInfo(handle, f, -1);
        for (int m = 0; m < base->MeshCount; ++m) MV1_ReleaseCollisionInfo(handle, -1, m);
        if (base->PhysicsFlag) ReleaseModelPhysicsObjects(model);
        if (model->TextureWork != nullptr) {
            for (int i = 0; i < base->TextureCount; ++i) {
                ModelTextureWork& w = model->TextureWork[i];
                // Only entries marked allocated are released. Afterwards they are marked
                // unallocated with handle -1.
                if (!w.Allocated) continue;
                for (void*& block : w.Blocks) FreeAndClear(block);
                DeleteGraphHandle(w.GraphHandle, 0);
                w.GraphHandle = -1;
                w.Allocated = 0;
            }
            if (model->TextureWorkOwned) {
                DXFREE(model->TextureWork);
                model->TextureWork = nullptr;
            }
        }
        // The instance is unlinked from the base's doubly linked list. The base's first or last
        // pointer is moved when the instance sits at an end.
        if (model->PrevInstance != nullptr)
            model->PrevInstance->NextInstance = model->NextInstance;
        else
            base->FirstInstance = model->NextInstance;
        if (model->NextInstance != nullptr)
            model->NextInstance->PrevInstance = model->PrevInstance;
        else
            base->LastInstance = model->PrevInstance;
        model->PrevInstance = model->NextInstance = nullptr;
        --base->InstanceCount;
        // The hold this instance has on the base handle is dropped only after unlinking, using the
        // async-load flag like the texture graphs.
        Handle_Delete(model->BaseHandle, ASyncLoad_GetUseFlag(), 0);
    }
    FreeAndClear(model->OwnedBlock);
    return 0;
}

}  // namespace RaZod
