// Model vertex buffers on Direct3D 9: the vertex layouts, the buffer groups of a model base and the shaped
// vertices of a model.
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9.h"

#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/ReVazoz/ReVazozVertexBuffers.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"

namespace RaZod {

using namespace Win32;

namespace {

// The Direct3D 9 part sits in the same block right after the group, as AllocateGroup lays it out.
ModelVertexBufferD3D9* Tail(ModelVertexBuffer* group) { return static_cast<ModelVertexBufferD3D9*>(group->Platform); }

ModelVertexBuffer* AllocateGroup() {
    // One allocation for the group and its tail; Platform points just past the group, and a null
    // result is returned as is.
    auto* group = static_cast<ModelVertexBuffer*>(DXCALLOC(sizeof(ModelVertexBuffer) + sizeof(ModelVertexBufferD3D9)));
    if (group != nullptr) group->Platform = group + 1;
    return group;
}

// Texture coordinates of a mesh: its set count, one set counted as two.
int TexCoordSlot(const ModelTriangleList& list) {
    const int n = list.Mesh->TextureSetCount;
    // A single set counts as two so WriteOne can repeat set 0 in coordinate 1; other counts, zero
    // included, pass through.
    return n == 1 ? 2 : n;
}

// A negative vertex kind gives chain -1; otherwise the chain number packs the coordinate slots,
// tangent flag and kind.
int ChainOf(const ModelBaseRecord* base, const ModelTriangleList& list) {
    const int kind = MV1_ListVertexKind(base, list, -1);
    if (kind < 0) return -1;
    return MV1_ChainIndex(TexCoordSlot(list), MV1_ListTangentFlag(list), kind);
}

ModelVertexFormat FormatOf(const ModelBaseRecord* base, const ModelTriangleList& list) {
    const int kind = MV1_ListVertexKind(base, list, 0), tangent = MV1_ListTangentFlag(list), n = TexCoordSlot(list);
    // The stride comes from MV1_D3D9_GetVertexStride, the same function the group creation uses,
    // so writes step by the group's own stride.
    return {kind, tangent, n, MV1_D3D9_GetVertexStride(tangent, kind, n), {12, 16}};
}

// One vertex in the layout of its format; the colours go as the mesh holds them, blue first.
void WriteOne(std::uint8_t* at, const ModelVertexSource& v, const ModelVertexFormat& f) {
    // Order written: position, bone indices (a second group of four for kind 2), weights (16 or 32
    // bytes), tangent and binormal from Normal + 3 and + 6, normal, diffuse, specular, then the
    // coordinates.
    MV1_PutBytes(at, v.Position, 12);
    if (f.Kind >= 1) MV1_PutTripledBones(at, v.Bones);
    if (f.Kind == 2) MV1_PutTripledBones(at, v.Bones + 4);
    if (f.Kind >= 1) MV1_PutBytes(at, v.Weights, f.Kind == 2 ? 32 : 16);
    if (f.Tangent) {
        MV1_PutBytes(at, v.Normal + 3, 12);
        MV1_PutBytes(at, v.Normal + 6, 12);
    }
    MV1_PutBytes(at, v.Normal, 12);
    MV1_PutBytes(at, v.Diffuse, 4);
    MV1_PutBytes(at, v.Specular, 4);
    for (int j = 0; j < f.TexCoords; ++j) {
        // Coordinate 1 repeats set 0 when the mesh has only that one.
        MV1_PutTexCoord(at, j == 1 && v.Sets[1] == nullptr ? v.Sets[0] : v.Sets[j]);
    }
}

void WriteListVertices(const ModelBaseRecord* base, const ModelTriangleList& list, std::uint8_t* at,
                       const float* shapeRecords, bool packed) {
    // Base set-up passes no shape records and packed true; the shape update passes the mesh's
    // shaped vertices and packed false.
    MV1_WriteListVertices(base, list, FormatOf(base, list), WriteOne, at, shapeRecords, packed);
}

// Releases at once, with the asynchronous flag 0.
void ReleaseGroup(ModelVertexBuffer* group) { MV1_D3D9_ReleaseGroupBuffers(group, 0); }

// Where a list's system-memory vertex record keeps its position.
int RecordPositionOffset(const ModelTriangleList& list, int* recordSize) {
    // Returns the position's byte offset in one record and stores the record size: four-bone
    // records at 16, eight-bone at 48, the others at 0.
    switch (list.VertexType) {
        case ModelVertex_FourBone: *recordSize = ModelFourBoneRecordSize; return 16;
        case ModelVertex_EightBone: *recordSize = ModelEightBoneRecordSize; return 48;
        case ModelVertex_CpuSkinned: *recordSize = list.CpuRecordSize; return 0;
        default: *recordSize = ModelRigidRecordSize; return 0;
    }
}

}  // namespace

int MV1_D3D9_GetVertexStride(int tangentFlag, int kind, int texCoordCount) {
    static constexpr int Base[3][2] = {{64, 56}, {52, 76}, {72, 96}};
    // Kind must be 0..2 and is not checked; e.g. kind 1 with tangents and two coordinates gives 76
    // + 32 = 108 bytes.
    return Base[kind][tangentFlag ? 1 : 0] + 16 * texCoordCount;
}

DWORD MV1_D3D9_GetVertexFvf(int tangentFlag, int kind, int texCoordCount) {
    // Only the rigid layout without tangents has a fixed-function code; every other layout gets 0.
    if (kind != 0 || tangentFlag) return 0;
    DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                (static_cast<DWORD>(texCoordCount) << D3DFVF_TEXCOUNT_SHIFT);
    // Each coordinate is four floats, the 16 bytes per coordinate the stride adds.
    for (int j = 0; j < texCoordCount; ++j) fvf |= D3DFVF_TEXCOORDSIZE4(j);
    return fvf;
}

void MV1_D3D9_ReleaseGroupBuffers(ModelVertexBuffer* group, int asyncFlag) {
    ModelVertexBufferD3D9* tail = Tail(group);
    if (tail->VertexBuffer != nullptr) {
        // A non-null data pointer means set-up still holds the buffer locked, so it is unlocked
        // before release.
        if (group->VertexData != nullptr) D3D9Buf_Unlock_OnMainThread(tail->VertexBuffer, asyncFlag);
        D3D9Obj_Release_OnMainThread(tail->VertexBuffer, asyncFlag);
    }
    if (tail->IndexBuffer != nullptr) {
        if (group->IndexData != nullptr) D3D9Buf_Unlock_OnMainThread(tail->IndexBuffer, asyncFlag);
        D3D9Obj_Release_OnMainThread(tail->IndexBuffer, asyncFlag);
    }
    // Clearing all four pointers leaves a second call with nothing to unlock or release.
    tail->VertexBuffer = nullptr;
    tail->IndexBuffer = nullptr;
    group->VertexData = nullptr;
    group->IndexData = nullptr;
}

void MV1_D3D9_ReleaseListBuffer(ModelListBuffer* entry) {
    if (entry->VertexBuffer != nullptr)
        D3D9Obj_Release_OnMainThread(static_cast<IDirect3DVertexBuffer9*>(entry->VertexBuffer), 0);
    // Only the instance's vertex buffer is released; the group's buffers are untouched.
    entry->VertexBuffer = nullptr;
}

int MV1_D3D9_SetupModelBaseVertexBuffers(int baseHandle, int setupArgument, int asyncFlag) {
    // Static, so the callback table passed to the generic set-up is built once.
    static const ModelBufferBackEnd BackEnd = {
        ChainOf,
        AllocateGroup,
        // Write-only buffers, locked whole for the set-up to write into.
        [](int chain, ModelVertexBuffer* group, int async) {
            const int kind = MV1_ChainKind(chain), tangent = MV1_ChainTangent(chain), n = MV1_ChainSlot(chain);
            // Without programmable shaders only the fixed-function layout is drawn from buffers.
            if ((kind != 0 || tangent) && !GraphicsSys.ShadersAvailable) return true;
            ModelVertexBufferD3D9* tail = Tail(group);
            group->VertexStride = MV1_D3D9_GetVertexStride(tangent, kind, n);
            tail->Fvf = MV1_D3D9_GetVertexFvf(tangent, kind, n);
            void* data = nullptr;
            // Sized VertexCount times VertexStride and locked whole (offset and size 0); a failure
            // returns false with whatever was made still in the tail.
            if (D3D9Dev_CreateVertexBuffer_OnMainThread(static_cast<UINT>(group->VertexCount * group->VertexStride),
                                                        D3DUSAGE_WRITEONLY, tail->Fvf, D3DPOOL_DEFAULT,
                                                        &tail->VertexBuffer, async) != 0 ||
                D3D9Buf_Lock_OnMainThread(tail->VertexBuffer, 0, 0, &data, 0, async) < 0)
                return false;
            group->VertexData = static_cast<std::uint8_t*>(data);
            // 16-bit indices, two bytes each, so a group's vertex numbers have to fit 16 bits.
            if (D3D9Dev_CreateIndexBuffer_OnMainThread(static_cast<UINT>(group->IndexCount * 2), D3DUSAGE_WRITEONLY,
                                                       D3DFMT_INDEX16, D3DPOOL_DEFAULT, &tail->IndexBuffer, async) != 0 ||
                D3D9Buf_Lock_OnMainThread(tail->IndexBuffer, 0, 0, &data, 0, async) < 0)
                return false;
            group->IndexData = static_cast<std::uint16_t*>(data);
            return true;
        },
        {
            [](ModelVertexBuffer* group) {
                // A group is ready only when both buffers exist.
                return Tail(group)->VertexBuffer != nullptr && Tail(group)->IndexBuffer != nullptr;
            },
            [](const ModelBaseRecord* b, const ModelTriangleList& list, std::uint8_t* at) {
                WriteListVertices(b, list, at, nullptr, true);
            },
            [](ModelVertexBuffer* group, int async) {
                // Clearing the pointers after unlocking tells ReleaseGroupBuffers not to unlock
                // again.
                D3D9Buf_Unlock_OnMainThread(Tail(group)->VertexBuffer, async);
                D3D9Buf_Unlock_OnMainThread(Tail(group)->IndexBuffer, async);
                group->VertexData = nullptr;
                group->IndexData = nullptr;
            },
            ReleaseGroup,
        },
    };
    return MV1_SetupVertexBuffersWith(baseHandle, setupArgument, asyncFlag, BackEnd);
}

int MV1_D3D9_UpdateShapeVertices(int modelHandle) {
    // Called per list: either the list's own vertex buffer is rewritten whole, or positions in its
    // system-memory records are patched.
    return MV1_ApplyShapes(modelHandle, [](ModelRecord* model, int listIndex) {
        const ModelBaseRecord* base = model->Base;
        const ModelTriangleList& list = base->TriangleLists[listIndex];
        ModelListBuffer& own = model->ListBuffers[listIndex];
        const float* shapes = model->Meshes[list.Mesh - base->Meshes].ShapeVertices;
        const D3D9DeviceState& d = D3D9DeviceInfo;
        // Rigid lists need hardware, a device, an OK cooperative level and hardware vertex
        // processing or Vs20; other lists need shader support.
        const bool bufferPath =
            list.VertexType == ModelVertex_Rigid
                ? GraphicsSys.HardwareFlag && d.Device != nullptr && D3D9Dev_TestCooperativeLevel() == D3D_OK &&
                      (d.HardwareVertexProcessing || d.Vs20)
                : GraphicsSys.ShadersAvailable != 0;
        if (bufferPath) {
            // Lists without their own buffer and CPU-skinned lists are left as they are.
            if (own.VertexBuffer == nullptr || list.VertexType == ModelVertex_CpuSkinned) return;
            auto* buffer = static_cast<IDirect3DVertexBuffer9*>(own.VertexBuffer);
            void* data = nullptr;
            // A discard lock over the whole buffer, so the write below redoes every vertex of the
            // list.
            if (D3D9Buf_Lock(buffer, 0, 0, &data, D3DLOCK_DISCARD) < 0 || data == nullptr) return;
            WriteListVertices(base, list, static_cast<std::uint8_t*>(data), shapes, false);
            D3D9Buf_Unlock(buffer);
            return;
        }
        // Only lists drawn from system memory, without their own buffer, are patched.
        if (own.VertexBuffer != nullptr || own.SystemMemory == nullptr) return;
        int recordSize;
        const int offset = RecordPositionOffset(list, &recordSize);
        auto* records = static_cast<std::uint8_t*>(own.SystemMemory);
        // Shaped records are six floats apart and only their first 12 bytes (the position) are
        // copied: mesh vertex 5 is read from shapes + 30 into record k at k * recordSize + offset.
        for (int k = 0; k < list.VertexCount; ++k)
            std::memcpy(records + static_cast<std::ptrdiff_t>(k) * recordSize + offset,
                        shapes + 6 * static_cast<std::ptrdiff_t>(list.MeshVertexIndices[k]), 12);
    });
}

}  // namespace RaZod
