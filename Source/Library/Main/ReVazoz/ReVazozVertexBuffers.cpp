// Grouping of triangle lists into buffer groups, list-vertex reading and the packed vertex and index copies that
// both Direct3D back ends' vertex-buffer set-up share.
#include "Library/Main/ReVazoz/ReVazozVertexBuffers.h"

#include <cstring>

#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

// Number of copies a list takes in its group: the list's PackCount when the base packs, otherwise
// 1. Vertex and index counts, offsets and copies are all scaled by it.
int Packs(const ModelBaseRecord* base, const ModelTriangleList& list) {
    return base->PackDrawFlag ? list.PackCount : 1;
}

// Reads four bytes as a float through memcpy, so a record field at any byte offset can be read
// without an aligned float pointer.
float LoadFloat(const std::uint8_t* at) {
    float value;
    std::memcpy(&value, at, 4);
    return value;
}

}  // namespace

// A rigid list of a packing base is given the four-bone kind. MV1_ReadListVertex gives such a
// vertex weight 1 on bone 0, and MV1_WriteListVertices rewrites that bone byte in each packed
// copy. Every type other than the three named ones falls to cpuSkinnedKind, which the back end
// picks.
int MV1_ListVertexKind(const ModelBaseRecord* base, const ModelTriangleList& list, int cpuSkinnedKind) {
    switch (list.VertexType) {
        case ModelVertex_Rigid: return base->PackDrawFlag ? 1 : 0;
        case ModelVertex_FourBone: return 1;
        case ModelVertex_EightBone: return 2;
        default: return cpuSkinnedKind;
    }
}

// A mesh without a material counts as having no normal map and gets 0.
int MV1_ListTangentFlag(const ModelTriangleList& list) {
    return list.Mesh->Material != nullptr && list.Mesh->Material->NormalMapFlag != 0 ? 1 : 0;
}

// Lists are taken in array order and each is appended to the last group of its chain. The lists of
// one chain therefore fill its groups one after another, and a list is never split across two
// groups.
bool MV1_GroupTriangleLists(ModelBaseRecord* base, ModelChainOf chainOf, ModelGroupAllocate allocate) {
    for (int c = 0; c < ModelVertexChainCount; ++c) {
        base->ChainFirst[c] = base->ChainLast[c] = nullptr;
        base->ChainCount[c] = 0;
    }
    base->TotalGroupCount = 0;
    for (int i = 0; i < base->TriangleListCount; ++i) {
        ModelTriangleList& list = base->TriangleLists[i];
        list.Group = nullptr;
        const int chain = chainOf(base, list);
        // A list the back end gives no chain keeps a null Group and takes no space anywhere.
        if (chain < 0) continue;
        const int packs = Packs(base, list);
        // Example: 100 vertices with PackCount 4 reserve 400 vertices. 300 indices plus 60 outline
        // indices reserve (300 + 60) x 4 = 1440 indices.
        const int vertices = list.VertexCount * packs;
        const int indices = (list.IndexCount + list.OutlineIndexCount) * packs;
        ModelVertexBuffer* group = base->ChainLast[chain];
        // A group that would reach a limit gives way to a new one; an empty group takes the list whatever its
        // size, so that no group is left without vertices.
        const bool full = group != nullptr && group->VertexCount + group->IndexCount > 0 &&
                          (group->IndexCount + indices >= ModelGroupIndexLimit ||
                           group->VertexCount + vertices >= ModelGroupVertexLimit);
        if (group == nullptr || full) {
            ModelVertexBuffer* made = allocate();
            if (made == nullptr) {
                // No buffer exists yet, so the groups made so far are freed with a release that
                // does nothing.
                MV1_FreeAllGroups(base, [](ModelVertexBuffer*) {});
                return false;
            }
            made->Prev = group;
            if (group != nullptr)
                group->Next = made;
            else
                base->ChainFirst[chain] = made;
            // The new group becomes the chain's tail and both the chain count and the base total
            // count it.
            base->ChainLast[chain] = made;
            ++base->ChainCount[chain];
            ++base->TotalGroupCount;
            group = made;
        }
        list.Group = group;
        // Offsets are relative to the start of the group. The outline indices come after all
        // packed copies of the triangle indices. Example: FirstIndex 0, IndexCount 300, 4 packs
        // gives FirstOutlineIndex 1200.
        list.FirstVertex = group->VertexCount;
        list.FirstIndex = group->IndexCount;
        list.FirstOutlineIndex = list.FirstIndex + list.IndexCount * packs;
        group->VertexCount += vertices;
        group->IndexCount += indices;
    }
    // Only each chain's tail is checked: a group opened for a list that brought no indices is
    // removed, and the lists placed in it are cleared.
    for (int c = 0; c < ModelVertexChainCount; ++c) {
        ModelVertexBuffer* last = base->ChainLast[c];
        if (last != nullptr && last->IndexCount == 0) MV1_DropGroup(base, c, last, [](ModelVertexBuffer*) {});
    }
    return true;
}

void MV1_FreeAllGroups(ModelBaseRecord* base, void (*release)(ModelVertexBuffer* group)) {
    for (int c = 0; c < ModelVertexChainCount; ++c) {
        // The next pointer is read before the group is released and freed, because the group's
        // memory is gone afterwards.
        for (ModelVertexBuffer* group = base->ChainFirst[c]; group != nullptr;) {
            ModelVertexBuffer* next = group->Next;
            release(group);
            DXFREE(group);
            group = next;
        }
        base->ChainFirst[c] = base->ChainLast[c] = nullptr;
        base->ChainCount[c] = 0;
    }
    base->TotalGroupCount = 0;
    for (int i = 0; i < base->TriangleListCount; ++i) {
        ModelTriangleList& list = base->TriangleLists[i];
        list.Group = nullptr;
        list.FirstVertex = list.FirstIndex = 0;
    }
}

void MV1_DropGroup(ModelBaseRecord* base, int chain, ModelVertexBuffer* group,
                   void (*release)(ModelVertexBuffer* group)) {
    // Unlinking repairs the chain's first or last pointer when the group sits at an end.
    if (group->Prev != nullptr)
        group->Prev->Next = group->Next;
    else
        base->ChainFirst[chain] = group->Next;
    if (group->Next != nullptr)
        group->Next->Prev = group->Prev;
    else
        base->ChainLast[chain] = group->Prev;
    // Every list placed in the group is cleared so none keeps a pointer to freed memory.
    for (int i = 0; i < base->TriangleListCount; ++i) {
        ModelTriangleList& list = base->TriangleLists[i];
        if (list.Group == group) {
            list.Group = nullptr;
            list.FirstVertex = list.FirstIndex = list.FirstOutlineIndex = 0;
        }
    }
    // release runs before the free so the back end can drop the group's buffers while the group
    // still exists.
    release(group);
    DXFREE(group);
    --base->ChainCount[chain];
    --base->TotalGroupCount;
}

void MV1_ReadListVertex(const ModelBaseRecord* base, const ModelTriangleList& list, int k, ModelVertexSource* out,
                        const float* positionOverride) {
    *out = ModelVertexSource{};
    const ModelMeshBase& mesh = *list.Mesh;
    const std::uint8_t* meshVertex =
        mesh.Vertices + static_cast<std::ptrdiff_t>(list.MeshVertexIndices[k]) * mesh.VertexStride;
    const std::uint8_t* record = list.VertexRecords;
    switch (list.VertexType) {
        // Four-bone record: four weights at bytes 0 to 15, position at 16, four bone bytes at 44.
        case ModelVertex_FourBone:
            record += static_cast<std::ptrdiff_t>(k) * ModelFourBoneRecordSize;
            for (int w = 0; w < 4; ++w) out->Weights[w] = LoadFloat(record + 4 * w);
            out->Position = reinterpret_cast<const float*>(record + 16);
            std::memcpy(out->Bones, record + 44, 4);
            break;
        // Eight-bone record: eight weights at bytes 0 to 31, first four bone bytes at 44, position
        // at 48, last four bone bytes at 60.
        case ModelVertex_EightBone:
            record += static_cast<std::ptrdiff_t>(k) * ModelEightBoneRecordSize;
            for (int w = 0; w < 8; ++w) out->Weights[w] = LoadFloat(record + 4 * w);
            std::memcpy(out->Bones, record + 44, 4);
            out->Position = reinterpret_cast<const float*>(record + 48);
            std::memcpy(out->Bones + 4, record + 60, 4);
            break;
        case ModelVertex_CpuSkinned:
            // CPU-skinned records have a per-list size, so they are stepped by CpuRecordSize.
            out->Position = reinterpret_cast<const float*>(record + static_cast<std::ptrdiff_t>(k) * list.CpuRecordSize);
            break;
        default:
            out->Position = reinterpret_cast<const float*>(record + static_cast<std::ptrdiff_t>(k) * ModelRigidRecordSize);
            if (base->PackDrawFlag) out->Weights[0] = 1.0f;
            break;
    }
    // The override replaces only the position. Bones and weights still come from the list's
    // record.
    if (positionOverride != nullptr) out->Position = positionOverride;
    std::int32_t normalIndex;
    // The mesh vertex holds the normal index at byte 4, diffuse at 8 and specular at 12. From byte
    // 20 come two floats per texture set, at most eight sets. A normal record is 9 floats.
    std::memcpy(&normalIndex, meshVertex + 4, 4);
    out->Normal = mesh.Frame->Normals + static_cast<std::ptrdiff_t>(normalIndex) * 9;
    std::memcpy(out->Diffuse, meshVertex + 8, 4);
    std::memcpy(out->Specular, meshVertex + 12, 4);
    for (int s = 0; s < mesh.TextureSetCount && s < 8; ++s)
        out->Sets[s] = reinterpret_cast<const float*>(meshVertex + 20 + 8 * s);
}

void MV1_PutBytes(std::uint8_t*& at, const void* data, std::size_t size) {
    std::memcpy(at, data, size);
    at += size;
}

void MV1_PutTripledBones(std::uint8_t*& at, const std::uint8_t* bones) {
    // Each index is multiplied by three, giving the first of its bone's three constants. The
    // cursor moves four bytes.
    for (int b = 0; b < 4; ++b) *at++ = static_cast<std::uint8_t>(bones[b] * 3);
}

void MV1_PutTexCoord(std::uint8_t*& at, const float* set) {
    // A missing set writes u = v = 0. All 16 bytes are always written.
    const float values[4] = {set != nullptr ? set[0] : 0.0f, set != nullptr ? set[1] : 0.0f, 1.0f, 1.0f};
    MV1_PutBytes(at, values, 16);
}

void MV1_WriteListVertices(const ModelBaseRecord* base, const ModelTriangleList& list, const ModelVertexFormat& format,
                           ModelVertexWriter writer, std::uint8_t* at, const float* shapeRecords, bool packed) {
    // Shape records hold 6 floats per mesh vertex, position first, so only the position is
    // overridden and the normal still comes from the frame.
    for (int k = 0; k < list.VertexCount; ++k) {
        ModelVertexSource v;
        const float* shaped =
            shapeRecords != nullptr ? shapeRecords + 6 * static_cast<std::ptrdiff_t>(list.MeshVertexIndices[k]) : nullptr;
        MV1_ReadListVertex(base, list, k, &v, shaped);
        writer(at + static_cast<std::ptrdiff_t>(k) * format.Stride, v, format);
    }
    // Copies are written only when the caller asks and the base packs; otherwise only the single
    // block is written.
    if (!packed || !base->PackDrawFlag) return;
    const std::size_t copyBytes = static_cast<std::size_t>(list.VertexCount) * static_cast<std::size_t>(format.Stride);
    const bool rigid = list.VertexType == ModelVertex_Rigid;
    // Copy k sits k x VertexCount x Stride bytes after the first block, inside the vertices *
    // packs that MV1_GroupTriangleLists reserved.
    for (int k = 1; k < list.PackCount; ++k) {
        std::uint8_t* copy = at + copyBytes * static_cast<std::size_t>(k);
        std::memcpy(copy, at, copyBytes);
        for (int v = 0; v < list.VertexCount; ++v) {
            std::uint8_t* vertex = copy + static_cast<std::ptrdiff_t>(v) * format.Stride;
            if (rigid) {
                // A rigid copy points its only bone byte at bone k's first constant, 3k.
                vertex[format.BoneOffsets[0]] = static_cast<std::uint8_t>(3 * k);
                continue;
            }
            for (int f = 0; f < format.Kind; ++f)
                for (int b = 0; b < 4; ++b)
                    vertex[format.BoneOffsets[f] + b] += static_cast<std::uint8_t>(k * list.BoneCount * 3);
        }
    }
}

int MV1_SetupVertexBuffersWith(int baseHandle, int setupArgument, int asyncFlag, const ModelBufferBackEnd& backEnd) {
    ModelBaseRecord* base = MV1_GetModelBase(baseHandle);
    if (base == nullptr) return -1;
    // An already set-up base is left untouched and counts as success.
    if (base->SetupFlag) return 0;
    base->SetupArgument = setupArgument;
    // On failure, MV1_GroupTriangleLists has already freed its groups.
    if (!MV1_GroupTriangleLists(base, backEnd.ChainOf, backEnd.Allocate)) return -1;
    const ModelGroupFiller& filler = backEnd.Filler;
    for (int c = 0; c < ModelVertexChainCount; ++c) {
        for (ModelVertexBuffer* group = base->ChainFirst[c]; group != nullptr; group = group->Next) {
            if (!backEnd.CreateBuffers(c, group, asyncFlag)) {
                // Buffers made for earlier groups are released through the back end before every
                // group is freed.
                MV1_FreeAllGroups(base, filler.Release);
                return -1;
            }
        }
    }
    for (int i = 0; i < base->TriangleListCount; ++i) {
        ModelTriangleList& list = base->TriangleLists[i];
        ModelVertexBuffer* group = list.Group;
        // A list whose group got no buffers is skipped; that group is dropped below.
        if (group == nullptr || !filler.HasBuffers(group)) continue;
        filler.WriteList(base, list,
                         group->VertexData + static_cast<std::ptrdiff_t>(list.FirstVertex) * group->VertexStride);
        MV1_CopyListIndices(base, list);
    }
    for (int c = 0; c < ModelVertexChainCount; ++c) {
        // next is saved before MV1_DropGroup can free the group.
        for (ModelVertexBuffer* group = base->ChainFirst[c]; group != nullptr;) {
            ModelVertexBuffer* next = group->Next;
            if (!filler.HasBuffers(group))
                MV1_DropGroup(base, c, group, filler.Release);
            else
                filler.Finish(group, asyncFlag);
            group = next;
        }
    }
    // The flag is set before the instances are set up. An instance still loading is left for
    // later.
    base->SetupFlag = 1;
    for (ModelRecord* model = base->FirstInstance; model != nullptr; model = model->NextInstance)
        if (Handle_GetASyncLoadCount(&model->Header) == 0) MV1_SetupModelInstanceVertexBuffers(model->Header.Handle, asyncFlag);
    return 0;
}

void MV1_CopyListIndices(const ModelBaseRecord* base, const ModelTriangleList& list) {
    ModelVertexBuffer* group = list.Group;
    const int packs = Packs(base, list);
    // Copy k of every index is raised by k x VertexCount, so it addresses the k-th packed vertex
    // copy. Example: VertexCount 100, 3 packs, index 5 gives 5, 105, 205. The indices are not
    // offset by FirstVertex.
    const auto copy = [&](const std::uint16_t* source, int count, int firstIndex) {
        std::uint16_t* at = group->IndexData + firstIndex;
        for (int k = 0; k < packs; ++k, at += count)
            for (int i = 0; i < count; ++i)
                at[i] = static_cast<std::uint16_t>(source[i] + k * list.VertexCount);
    };
    copy(list.Indices, list.IndexCount, list.FirstIndex);
    // Outline indices use the same copies, starting at FirstOutlineIndex after all packed triangle
    // indices.
    copy(list.OutlineIndices, list.OutlineIndexCount, list.FirstOutlineIndex);
}

}  // namespace RaZod

namespace RaZod {

namespace {

float ShapeRate(const ModelRecord* model, const ModelFrameBase& frame, const ModelFrame& state, int shape,
                bool* applied) {
    *applied = true;
    // Without type or rate arrays, the type counts as 1 and the rate as 0.
    const int type = state.ShapeRateTypes != nullptr ? state.ShapeRateTypes[shape] : 1;
    float rate = state.ShapeRates != nullptr ? state.ShapeRates[shape] : 0.0f;
    if (type == 1) return rate;
    // Type 1 returns the set rate as it is. Types other than 0 and 1 are reported as not applied.
    if (type != 0) {
        *applied = false;
        return 0.0f;
    }
    const int number = frame.FirstShapeNumber + shape;
    // Type 0 adds each usable animation slot's value, weighted by its blend rate. Example: rate
    // 0.2 plus slots with blend 0.5 holding 0.4 and 0.6 gives 0.2 + 0.2 + 0.3 = 0.7. A shape
    // number past a binding's value count adds nothing.
    for (int s = 0; s < model->AnimSlotCount; ++s) {
        const ModelAnimSlot& slot = model->AnimSlots[s];
        if (!slot.InUse || !slot.Active || slot.Blocked || slot.Binding == nullptr) continue;
        if (number < slot.Binding->ShapeValueCount) rate += slot.BlendRate * slot.Binding->ShapeValues[number];
    }
    return rate;
}

}  // namespace

int MV1_ApplyShapes(int modelHandle, void (*writeList)(ModelRecord* model, int listIndex)) {
    ModelRecord* model = MV1_GetModel(modelHandle);
    if (model == nullptr) return -1;
    // The model flag is cleared before the work, so a second call with no new change returns at
    // once.
    if (!model->ShapeChanged) return 0;
    model->ShapeChanged = 0;
    const ModelBaseRecord* base = model->Base;
    for (int m = 0; m < base->MeshCount; ++m) {
        const ModelMeshBase& mesh = base->Meshes[m];
        // The frame index is the mesh's frame pointer minus the base's frame array.
        const int frameIndex = static_cast<int>(mesh.Frame - base->Frames);
        if (!mesh.HasShapes || !model->Frames[frameIndex].ShapeChanged || model->Meshes[m].ShapeVertices == nullptr)
            continue;
        float* record = model->Meshes[m].ShapeVertices;
        // The records are reset to the frame's unshaped position and normal before deltas are
        // added. Without this, deltas from earlier calls would pile up. The first loop reads each
        // frame's flag, which the second loop then clears, so the order of the two loops matters.
        for (int v = 0; v < mesh.VertexCount; ++v, record += 6) {
            const std::uint8_t* vertex = mesh.Vertices + static_cast<std::ptrdiff_t>(v) * mesh.VertexStride;
            std::int32_t positionIndex, normalIndex;
            std::memcpy(&positionIndex, vertex, 4);
            std::memcpy(&normalIndex, vertex + 4, 4);
            std::memcpy(record, mesh.Frame->Positions + static_cast<std::ptrdiff_t>(positionIndex) * mesh.Frame->PositionStride,
                        12);
            std::memcpy(record + 3, mesh.Frame->Normals + static_cast<std::ptrdiff_t>(normalIndex) * 9, 12);
        }
    }
    for (int f = 0; f < base->FrameCount; ++f) {
        const ModelFrameBase& frame = base->Frames[f];
        ModelFrame& state = model->Frames[f];
        if (frame.ShapeCount == 0 || !state.ShapeChanged) continue;
        state.ShapeChanged = 0;
        // With shapes off, the records keep the unshaped values, but the lists are still rewritten
        // below.
        if (!model->ShapesOff) {
            for (int s = 0; s < frame.ShapeCount; ++s) {
                bool applied;
                const float rate = ShapeRate(model, frame, state, s, &applied);
                // Rates below 1e-7, negative ones included, are skipped.
                if (!applied || rate < 1e-7f) continue;
                const ModelShapeBase& shape = frame.Shapes[s];
                for (int sm = 0; sm < shape.MeshCount; ++sm) {
                    const ModelShapeMesh& target = shape.Meshes[sm];
                    float* records = model->Meshes[target.MeshIndex].ShapeVertices;
                    if (records == nullptr) continue;
                    for (int v = 0; v < target.VertexCount; ++v) {
                        const ModelShapeVertex& d = target.Vertices[v];
                        float* r = records + static_cast<std::ptrdiff_t>(d.MeshVertexIndex) * 6;
                        for (int c = 0; c < 3; ++c) {
                            r[c] += d.PositionDelta[c] * rate;
                            r[3 + c] += d.NormalDelta[c] * rate;
                        }
                    }
                }
            }
        }
        // Every list of the frame's shaped meshes is handed to writeList. The list index is the
        // list's pointer minus the base's list array.
        for (int m = 0; m < frame.MeshCount; ++m) {
            const ModelMeshBase& mesh = frame.Meshes[m];
            if (!mesh.HasShapes) continue;
            for (int l = 0; l < mesh.TriangleListCount; ++l)
                writeList(model, static_cast<int>(&mesh.TriangleLists[l] - base->TriangleLists));
        }
    }
    return 0;
}

}  // namespace RaZod
