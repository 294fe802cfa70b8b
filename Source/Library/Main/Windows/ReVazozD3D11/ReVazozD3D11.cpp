// Model vertex buffers on Direct3D 11: the vertex layout, the buffer groups of a model base, the shaped
// vertices of a model, CPU skinning of a list into its group's buffer and the model scratch buffer.
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11.h"

#include <cstring>

#include "Library/Main/DxGraphics.h"

#include "Library/Main/DxLog.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/ReVazoz/ReVazozVertexBuffers.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11Mesh.h"

namespace RaZod {

using namespace Win32;

namespace {

// Holds one process-wide byte block that shape updates reuse. Size is the capacity after rounding,
// and it is 0 whenever Block is null.
struct ScratchBuffer {
    void* Block;
    int Size;
};
// The single instance shared by the reserve, accessor and release functions and by
// MV1_D3D11_UpdateShapeVertices. Every model writes into this same block.
ScratchBuffer Scratch;

// Valid only for groups made by AllocateGroup, whose Platform field points at the D3D11 part
// stored right after the common group.
ModelVertexBufferD3D11* Tail(ModelVertexBuffer* group) { return static_cast<ModelVertexBufferD3D11*>(group->Platform); }

// One allocation holds the common group followed by its D3D11 part. Platform is set to group + 1,
// so both parts share one lifetime. A failed allocation returns null without touching anything.
ModelVertexBuffer* AllocateGroup() {
    auto* group = static_cast<ModelVertexBuffer*>(DXCALLOC(sizeof(ModelVertexBuffer) + sizeof(ModelVertexBufferD3D11)));
    if (group != nullptr) group->Platform = group + 1;
    return group;
}

// The chain number combines the list's tangent flag and vertex kind, with the first argument fixed
// at 0. The set-up callback decodes it again with MV1_ChainTangent and MV1_ChainKind to choose the
// group's stride.
int ChainOf(const ModelBaseRecord* base, const ModelTriangleList& list) {
    return MV1_ChainIndex(0, MV1_ListTangentFlag(list), MV1_ListVertexKind(base, list, 0));
}

// Source colours are stored B,G,R,A and are written as R,G,B,A. For example, {10,20,30,255} is
// written as {30,20,10,255}.
void PutColor(std::uint8_t*& at, const std::uint8_t* bgra) {
    const std::uint8_t rgba[4] = {bgra[2], bgra[1], bgra[0], bgra[3]};
    MV1_PutBytes(at, rgba, 4);
}

// The first bone set sits at byte 64, or 88 when tangents add 24 bytes. The second set sits 20
// bytes later (4 bone bytes plus 16 weight bytes). For example, kind 2 with tangents has stride
// 64+24+40 = 128, with bone sets at 88 and 108.
ModelVertexFormat FormatOf(const ModelBaseRecord* base, const ModelTriangleList& list) {
    const int kind = MV1_ListVertexKind(base, list, 0), tangent = MV1_ListTangentFlag(list);
    const int bones = 64 + 24 * tangent;
    return {kind, tangent, 2, MV1_D3D11_GetVertexStride(tangent, kind), {bones, bones + 20}};
}

// With tangents, Normal must point to nine floats: the normal, then the tangent at +3 and the
// binormal at +6. The first bone set is written for kind 1 or 2, and the second (Bones+4) only for
// kind 2. Weights are passed every time but are written only next to their bone set.
void WriteOne(std::uint8_t* at, const ModelVertexSource& v, const ModelVertexFormat& f) {
    // A mesh with one texture set repeats it as the second.
    const float* set1 = v.Sets[1] != nullptr ? v.Sets[1] : v.Sets[0];
    MV1_D3D11_WriteVertex(&at, v.Position, v.Normal, v.Diffuse, v.Specular, v.Sets[0], set1,
                          f.Tangent ? v.Normal + 3 : nullptr, f.Tangent ? v.Normal + 6 : nullptr,
                          f.Kind >= 1 ? v.Bones : nullptr, v.Weights, f.Kind == 2 ? v.Bones + 4 : nullptr,
                          v.Weights + 4);
}

// A null shapeRecords means the base positions are used. The packed flag is passed through
// unchanged.
void WriteListVertices(const ModelBaseRecord* base, const ModelTriangleList& list, std::uint8_t* at,
                       const float* shapeRecords, bool packed) {
    MV1_WriteListVertices(base, list, FormatOf(base, list), WriteOne, at, shapeRecords, packed);
}

// Releases with asyncFlag 0.
void ReleaseGroup(ModelVertexBuffer* group) { MV1_D3D11_ReleaseGroupBuffers(group, 0); }

}  // namespace

// Worked examples: no tangents with kind 1 gives 64+20 = 84 bytes, and tangents with kind 0 gives
// 88.
int MV1_D3D11_GetVertexStride(int tangentFlag, int kind) { return 64 + (tangentFlag ? 24 : 0) + 20 * kind; }

// Fields go out in a fixed order, and the cursor advances by exactly the bytes written. That count
// must equal MV1_D3D11_GetVertexStride for the same tangent and kind, or the next vertex is
// misplaced. The binormal is written only with a tangent, and each weight set only with its bone
// set.
void MV1_D3D11_WriteVertex(std::uint8_t** cursor, const float* position, const float* normal,
                           const std::uint8_t* diffuse, const std::uint8_t* specular, const float* set0,
                           const float* set1, const float* tangent, const float* binormal,
                           const std::uint8_t* bones0, const float* weights0, const std::uint8_t* bones4,
                           const float* weights4) {
    std::uint8_t* at = *cursor;
    MV1_PutBytes(at, position, 12);
    MV1_PutBytes(at, normal, 12);
    PutColor(at, diffuse);
    PutColor(at, specular);
    MV1_PutTexCoord(at, set0);
    MV1_PutTexCoord(at, set1);
    if (tangent != nullptr) {
        MV1_PutBytes(at, tangent, 12);
        MV1_PutBytes(at, binormal, 12);
    }
    if (bones0 != nullptr) {
        MV1_PutTripledBones(at, bones0);
        MV1_PutBytes(at, weights0, 16);
    }
    if (bones4 != nullptr) {
        MV1_PutTripledBones(at, bones4);
        MV1_PutBytes(at, weights4, 16);
    }
    *cursor = at;
}

// Both GPU buffers are released through the main-thread path with the caller's async flag, then
// the system-memory copies are freed. Every pointer is nulled afterwards, so a repeated call skips
// the GPU release.
void MV1_D3D11_ReleaseGroupBuffers(ModelVertexBuffer* group, int asyncFlag) {
    ModelVertexBufferD3D11* tail = Tail(group);
    if (tail->VertexBuffer != nullptr) D3D11Obj_ReleaseBuffer_OnMainThread(tail->VertexBuffer, asyncFlag);
    if (tail->IndexBuffer != nullptr) D3D11Obj_ReleaseBuffer_OnMainThread(tail->IndexBuffer, asyncFlag);
    tail->VertexBuffer = tail->IndexBuffer = nullptr;
    DXFREE(group->VertexData);
    DXFREE(group->IndexData);
    group->VertexData = nullptr;
    group->IndexData = nullptr;
}

// Unlike the group release, this releases the buffer directly rather than through the main-thread
// path.
void MV1_D3D11_ReleaseListBuffer(ModelListBuffer* entry) {
    if (entry->VertexBuffer != nullptr) D3D11Obj_ReleaseBuffer(static_cast<ID3D11Buffer*>(entry->VertexBuffer));
    entry->VertexBuffer = nullptr;
    DXFREE(entry->SystemMemory);
    entry->SystemMemory = nullptr;
    entry->Positions = nullptr;  // a CPU-skinned list's positions live in the system-memory block
}

// The callback table is built once and captures nothing. MV1_SetupVertexBuffersWith drives it:
// chain numbers, group allocation, buffer creation, then the writing and upload callbacks.
int MV1_D3D11_SetupModelBaseVertexBuffers(int baseHandle, int setupArgument, int asyncFlag) {
    static const ModelBufferBackEnd BackEnd = {
        ChainOf,
        AllocateGroup,
        // A default-usage buffer of each kind and a system-memory copy to write into.
        [](int chain, ModelVertexBuffer* group, int async) {
            ModelVertexBufferD3D11* tail = Tail(group);
            // The stride comes from decoding the chain, so it matches what FormatOf gives for
            // lists in this chain.
            group->VertexStride = MV1_D3D11_GetVertexStride(MV1_ChainTangent(chain), MV1_ChainKind(chain));
            const UINT vertexBytes = static_cast<UINT>(group->VertexCount) * static_cast<UINT>(group->VertexStride);
            // Indices are 16-bit, at 2 bytes each, which matches the uint16_t IndexData.
            const UINT indexBytes = static_cast<UINT>(group->IndexCount) * 2u;
            const D3D11_BUFFER_DESC vertexDesc{vertexBytes, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
            const D3D11_BUFFER_DESC indexDesc{indexBytes, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
            // Returns false at the first failure. Anything already created stays recorded in the
            // tail or the group, where MV1_D3D11_ReleaseGroupBuffers can free it.
            if (D3D11Dev_CreateBuffer_OnMainThread(&vertexDesc, nullptr, &tail->VertexBuffer, async) < 0 ||
                tail->VertexBuffer == nullptr)
                return false;
            if ((group->VertexData = static_cast<std::uint8_t*>(DXCALLOC(vertexBytes))) == nullptr) return false;
            if (D3D11Dev_CreateBuffer_OnMainThread(&indexDesc, nullptr, &tail->IndexBuffer, async) < 0 ||
                tail->IndexBuffer == nullptr)
                return false;
            return (group->IndexData = static_cast<std::uint16_t*>(DXCALLOC(indexBytes))) != nullptr;
        },
        {
            [](ModelVertexBuffer* group) {
                // A group counts as ready only when both GPU buffers exist.
                return Tail(group)->VertexBuffer != nullptr && Tail(group)->IndexBuffer != nullptr;
            },
            [](const ModelBaseRecord* b, const ModelTriangleList& list, std::uint8_t* at) {
                // Writes base positions with no shapes applied, packed.
                WriteListVertices(b, list, at, nullptr, true);
            },
            // Each buffer goes up whole in one upload; the system-memory copies have served.
            [](ModelVertexBuffer* group, int async) {
                ModelVertexBufferD3D11* tail = Tail(group);
                // The boxes cover each buffer from byte 0 to its full length, so the whole
                // system-memory copy is uploaded in one call.
                const D3D11_BOX vertexBox{0, 0, 0, static_cast<UINT>(group->VertexCount * group->VertexStride), 1, 1};
                const D3D11_BOX indexBox{0, 0, 0, static_cast<UINT>(group->IndexCount) * 2u, 1, 1};
                D3D11Ctx_UpdateSubresource_OnMainThread(tail->VertexBuffer, 0, &vertexBox, group->VertexData, 0, 0,
                                                        async);
                D3D11Ctx_UpdateSubresource_OnMainThread(tail->IndexBuffer, 0, &indexBox, group->IndexData, 0, 0, async);
                DXFREE(group->VertexData);
                DXFREE(group->IndexData);
                group->VertexData = nullptr;
                group->IndexData = nullptr;
            },
            ReleaseGroup,
        },
    };
    return MV1_SetupVertexBuffersWith(baseHandle, setupArgument, asyncFlag, BackEnd);
}

int MV1_D3D11_UpdateShapeVertices(int modelHandle) {
    return MV1_ApplyShapes(modelHandle, [](ModelRecord* model, int listIndex) {
        const ModelBaseRecord* base = model->Base;
        const ModelTriangleList& list = base->TriangleLists[listIndex];
        ModelListBuffer& own = model->ListBuffers[listIndex];
        // The list's mesh index comes from the pointer difference into base->Meshes. That index
        // then selects the model's own copy of the mesh, which holds the shaped vertices.
        const int meshIndex = static_cast<int>(list.Mesh - base->Meshes);
        const float* shapes = model->Meshes[meshIndex].ShapeVertices;
        // CPU-skinned lists only refresh own.Positions, which MV1_D3D11_SkinVerticesOnCpu later
        // reads as its source positions. Shape data holds 6 floats per mesh vertex, of which the
        // first 3 are copied. For example, mesh vertex 5 gives floats 30 to 32.
        if (list.VertexType == ModelVertex_CpuSkinned) {
            if (own.Positions == nullptr) return;
            for (int k = 0; k < list.VertexCount; ++k)
                std::memcpy(own.Positions + 3 * k, shapes + 6 * static_cast<std::ptrdiff_t>(list.MeshVertexIndices[k]),
                            12);
            return;
        }
        // Other lists rewrite every vertex into the shared scratch block and upload it over the
        // model's own buffer, starting at byte 0.
        const int bytes = list.VertexCount * FormatOf(base, list).Stride;
        // The list is skipped without any report when the model has no buffer for it or the
        // scratch block cannot grow.
        if (own.VertexBuffer == nullptr || MV1_D3D11_ReserveScratchBuffer(bytes) < 0) return;
        WriteListVertices(base, list, static_cast<std::uint8_t*>(Scratch.Block), shapes, false);
        const D3D11_BOX box{0, 0, 0, static_cast<UINT>(bytes), 1, 1};
        D3D11Ctx_UpdateSubresource(static_cast<ID3D11Buffer*>(own.VertexBuffer), 0, &box, Scratch.Block, 0, 0);
    });
}

// The block only ever grows, and it is reallocated only when too small, which discards its old
// contents. The new size adds 16384 bytes of headroom and rounds up to 16. For example, a request
// of 1000 bytes gives (1000+16384+15)/16*16 = 17392.
int MV1_D3D11_ReserveScratchBuffer(int size) {
    if (Scratch.Size >= size) return 0;
    DXFREE(Scratch.Block);
    Scratch.Block = nullptr;
    Scratch.Size = 0;
    const int rounded = (size + 16384 + 15) / 16 * 16;
    Scratch.Block = DXALLOC(static_cast<std::size_t>(rounded));
    // On failure the block stays null with size 0, and the log records the rounded size.
    if (Scratch.Block == nullptr) {
        Log_AddFormatUtf16(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )\n", rounded);
        return -1;
    }
    Scratch.Size = rounded;
    return 0;
}

// Null, with a size of 0, before the first successful reservation and after a release.
void* MV1_D3D11_ScratchBuffer() { return Scratch.Block; }
int MV1_D3D11_ScratchBufferSize() { return Scratch.Size; }

void MV1_D3D11_ReleaseScratchBuffer() {
    DXFREE(Scratch.Block);
    Scratch.Block = nullptr;
    Scratch.Size = 0;
}

// ---- CPU skinning ----

namespace {

// A list's vertex copy: a 16-byte header (byte 0: skinned in this draw), then the vertices.
constexpr std::size_t kCopyHeader = 16;

// A 3x4 affine matrix. Column 3 is the translation, which is added to positions but not to
// normals.
template <class Real>
struct Blend {
    Real m[3][4];
};

// The bone matrices of the model code as rows of one type (floats, or doubles with the double word on).
template <class Real, class Source>
Blend<Real> MatrixOf(const void* table, int index) {
    // Copies element by element, so a float source widens exactly into double.
    const Source& s = static_cast<const Source*>(table)[index];
    Blend<Real> out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = static_cast<Real>(s.m[r][c]);
    return out;
}

// The (bone, weight) pairs a CPU-skinned record holds: the list's maximum, but never more than fit in the record
// after its position and normal (32 bytes, then 8 bytes a pair).
int PairsInRecord(const ModelTriangleList& list) {
    // Worked examples: a 64-byte record with MaxWeights 4 gives 4 pairs, a 48-byte record gives 2,
    // and a record under 32 bytes gives 0.
    const int room = list.CpuRecordSize >= 32 ? (list.CpuRecordSize - 32) / 8 : 0;
    return list.MaxWeights < room ? list.MaxWeights : room;
}

// One vertex: the blend of its (bone, weight) pairs, then position and normal. A record without a pair keeps its
// position and normal.
template <class Real, class Source>
void SkinVertex(const std::uint8_t* record, int recordSize, int pairs, const void* table, const float* position,
                float* out) {
    // The normal is read from record bytes 16 to 27 when the record is large enough; otherwise it
    // stays zero. The position is passed in separately.
    float normal[3] = {0.0f, 0.0f, 0.0f};
    if (recordSize >= 28) std::memcpy(normal, record + 16, 12);
    if (pairs < 1) {
        std::memcpy(out, position, 12);
        std::memcpy(out + 3, normal, 12);
        return;
    }
    std::int32_t bone;
    float weight;
    std::memcpy(&bone, record + 32, 4);
    std::memcpy(&weight, record + 36, 4);
    // A negative first bone falls back to matrix 0.
    Blend<Real> m = MatrixOf<Real, Source>(table, bone < 0 ? 0 : bone);
    // A first weight of exactly 1 uses that matrix unscaled and ignores the other pairs. Otherwise
    // the matrices are summed by weight, stopping at bone -1 and skipping zero weights.
    if (weight != 1.0f) {
        for (auto& row : m.m)
            for (Real& v : row) v *= static_cast<Real>(weight);
        for (int k = 1; k < pairs; ++k) {
            std::memcpy(&bone, record + 32 + 8 * k, 4);
            std::memcpy(&weight, record + 36 + 8 * k, 4);
            if (bone == -1) break;
            if (weight == 0.0f) continue;
            const Blend<Real> add = MatrixOf<Real, Source>(table, bone);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) m.m[r][c] += static_cast<Real>(weight) * add.m[r][c];
        }
    }
    // For example, weights 0.5 and 0.5 on translations (2,0,0) and (4,0,0) move the origin to
    // (3,0,0). The normal is not renormalised.
    for (int r = 0; r < 3; ++r) {
        out[r] = static_cast<float>(m.m[r][0] * position[0] + m.m[r][1] * position[1] + m.m[r][2] * position[2] +
                                    m.m[r][3]);
        out[3 + r] = static_cast<float>(m.m[r][0] * normal[0] + m.m[r][1] * normal[1] + m.m[r][2] * normal[2]);
    }
}

}  // namespace

// The first call builds a full vertex copy of the list. Each call then overwrites only the first
// 24 bytes (position and normal) of every vertex and uploads the list's range of its group's
// buffer. Header byte 0 prevents a second skinning until MV1_D3D11_ClearSkinnedMark resets it.
int MV1_D3D11_SkinVerticesOnCpu(const ModelBaseRecord* base, ModelTriangleList* list, const void* modelMatrices,
                                const ModelListBuffer* listRecord) {
    auto* block = static_cast<std::uint8_t*>(list->BackEndBlocks[0]);
    if (block != nullptr && block[0] != 0) return 0;
    const ModelVertexFormat format = FormatOf(base, *list);
    const std::size_t bytes = static_cast<std::size_t>(list->VertexCount) * static_cast<std::size_t>(format.Stride);
    if (block == nullptr) {
        block = static_cast<std::uint8_t*>(DXCALLOC(kCopyHeader + bytes));
        if (block == nullptr) return -1;
        list->BackEndBlocks[0] = block;
        // Colours, texture sets and bones are written only here, once. Later calls keep them.
        WriteListVertices(base, *list, block + kCopyHeader, nullptr, false);
    }
    std::uint8_t* vertices = block + kCopyHeader;
    // Shaped positions from the model's list buffer take priority; otherwise the record's bytes 0
    // to 11 are used.
    const float* shaped = listRecord != nullptr ? listRecord->Positions : nullptr;
    const int pairs = PairsInRecord(*list);
    for (int k = 0; k < list->VertexCount; ++k) {
        const std::uint8_t* record = list->VertexRecords + static_cast<std::ptrdiff_t>(k) * list->CpuRecordSize;
        float position[3];
        std::memcpy(position, shaped != nullptr ? static_cast<const void*>(shaped + 3 * k) : record, 12);
        float out[6];
        // The matrix table must hold Matrix34D when double precision is on and Matrix34 otherwise,
        // because the table is read as that type.
        if (DrawSettings.ModelDoublePrecision)
            SkinVertex<double, Matrix34D>(record, list->CpuRecordSize, pairs, modelMatrices, position, out);
        else
            SkinVertex<float, Matrix34>(record, list->CpuRecordSize, pairs, modelMatrices, position, out);
        std::memcpy(vertices + static_cast<std::ptrdiff_t>(k) * format.Stride, out, sizeof out);
    }
    block[0] = 1;
    ModelVertexBuffer* group = list->Group;
    if (group != nullptr && Tail(group)->VertexBuffer != nullptr) {
        const UINT stride = static_cast<UINT>(group->VertexStride);
        // The box spans byte offsets in the group's buffer. For example, FirstVertex 10, 5
        // vertices and stride 84 give bytes 840 to 1260. The group's stride must equal
        // format.Stride for the copy to line up.
        const D3D11_BOX box{static_cast<UINT>(list->FirstVertex) * stride, 0, 0,
                            static_cast<UINT>(list->FirstVertex + list->VertexCount) * stride, 1, 1};
        D3D11Ctx_UpdateSubresource(Tail(group)->VertexBuffer, 0, &box, vertices, 0, 0);
    }
    return 0;
}

// Lets the next MV1_D3D11_SkinVerticesOnCpu call skin again. Does nothing before the first
// skinning.
void MV1_D3D11_ClearSkinnedMark(ModelTriangleList* list) {
    if (list->BackEndBlocks[0] != nullptr) static_cast<std::uint8_t*>(list->BackEndBlocks[0])[0] = 0;
}

// Points past the 16-byte header, or is null until the list is first skinned.
const std::uint8_t* MV1_D3D11_SkinnedVertices(const ModelTriangleList* list) {
    return list->BackEndBlocks[0] != nullptr ? static_cast<const std::uint8_t*>(list->BackEndBlocks[0]) + kCopyHeader
                                             : nullptr;
}

}  // namespace RaZod
