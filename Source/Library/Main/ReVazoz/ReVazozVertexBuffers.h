// The parts of the model vertex-buffer set-up that both Direct3D back ends share: grouping triangle lists into
// chains of buffer groups, reading a list vertex with its mesh vertex, the packed copies of a list's vertices
// and its index copies.
#pragma once

#include <cstdint>

#include "Library/Main/ReVazoz/ReVazoz.h"

namespace RaZod {

// The vertex kind of a list: 0 rigid, 1 four bones, 2 eight bones; -1 when the back end gives it no chain.
int MV1_ListVertexKind(const ModelBaseRecord* base, const ModelTriangleList& list, int cpuSkinnedKind);
int MV1_ListTangentFlag(const ModelTriangleList& list);
inline int MV1_ChainIndex(int slot, int tangent, int kind) { return slot + 9 * tangent + 18 * kind; }
inline int MV1_ChainKind(int chain) { return chain / 18; }
inline int MV1_ChainTangent(int chain) { return (chain / 9) % 2; }
inline int MV1_ChainSlot(int chain) { return chain % 9; }

// Steps of the set-up before any buffer exists: clears the chains, gives every list with a chain (chainOf
// answers -1 for none) its group and first vertex and index, opening groups with allocate (a zeroed group whose
// Platform points at its tail), and drops every chain's last group when it holds no index. False when a group
// cannot be allocated (every group made is freed again).
using ModelChainOf = int (*)(const ModelBaseRecord* base, const ModelTriangleList& list);
using ModelGroupAllocate = ModelVertexBuffer* (*)();
bool MV1_GroupTriangleLists(ModelBaseRecord* base, ModelChainOf chainOf, ModelGroupAllocate allocate);

// Frees every group of every chain after release(group), clears the chains and the total and the group, first
// vertex and first index of every list.
void MV1_FreeAllGroups(ModelBaseRecord* base, void (*release)(ModelVertexBuffer* group));
// Unlinks one group of its chain (first and last pointers repaired), clears the lists that point to it, frees
// it after release(group) and decrements the counts.
void MV1_DropGroup(ModelBaseRecord* base, int chain, ModelVertexBuffer* group,
                   void (*release)(ModelVertexBuffer* group));

// A list vertex with what its mesh vertex adds.
struct ModelVertexSource {
    const float* Position;
    const float* Normal;  // normal, tangent, binormal (9 floats)
    std::uint8_t Diffuse[4];   // blue, green, red, alpha
    std::uint8_t Specular[4];
    const float* Sets[8];  // null past the mesh's set count
    std::uint8_t Bones[8];
    float Weights[8];
};

// Vertex k of the list: position from the list's record (or positionOverride when given), bones and weights by
// the vertex type (a rigid list of a packing base: bone 0, weights 1, 0, 0, 0; otherwise a rigid list has
// none), colours and texture sets from the mesh vertex and the normal record from the frame.
void MV1_ReadListVertex(const ModelBaseRecord* base, const ModelTriangleList& list, int k,
                        ModelVertexSource* out, const float* positionOverride = nullptr);

// Vertex writing: bytes at the cursor, which moves past them; four bone indices stored three times over (each
// bone matrix takes three constants).
void MV1_PutBytes(std::uint8_t*& at, const void* data, std::size_t size);
void MV1_PutTripledBones(std::uint8_t*& at, const std::uint8_t* bones);
// A texture coordinate as four floats: u, v of the set (0, 0 without one), 1, 1.
void MV1_PutTexCoord(std::uint8_t*& at, const float* set);

// A back end's vertex layout of one list: kind (0 rigid, 1 four bones, 2 eight bones; also the number of
// bone-index fields), tangent flag, texture coordinates, stride and where the bone-index fields lie.
struct ModelVertexFormat {
    int Kind, Tangent, TexCoords, Stride;
    int BoneOffsets[2];
};
using ModelVertexWriter = void (*)(std::uint8_t* at, const ModelVertexSource& v, const ModelVertexFormat& format);

// Writes the list's vertices at `at` with the back end's writer (positions from shapeRecords by mesh vertex, 6
// floats each, when given); with `packed`, then the copies 1 .. pack count - 1 of a packing base: every byte of
// the bone-index fields raised by k x bone count x 3, a rigid list's first byte set to 3k.
void MV1_WriteListVertices(const ModelBaseRecord* base, const ModelTriangleList& list, const ModelVertexFormat& format,
                           ModelVertexWriter writer, std::uint8_t* at, const float* shapeRecords, bool packed);

// What a back end does to the groups of a set-up once every group has (or lacks) its buffers.
struct ModelGroupFiller {
    bool (*HasBuffers)(ModelVertexBuffer* group);
    void (*WriteList)(const ModelBaseRecord* base, const ModelTriangleList& list, std::uint8_t* at);
    void (*Finish)(ModelVertexBuffer* group, int asyncFlag);  // unlock or upload what was written
    void (*Release)(ModelVertexBuffer* group);
};
// A back end's share of the set-up of a base's buffers.
struct ModelBufferBackEnd {
    ModelChainOf ChainOf;
    ModelGroupAllocate Allocate;
    // Makes (or, for a format the device does not draw from buffers, leaves out) the group's two buffers and
    // opens them for writing; false when a creation fails.
    bool (*CreateBuffers)(int chain, ModelVertexBuffer* group, int asyncFlag);
    ModelGroupFiller Filler;
};

// The whole set-up of a base's buffers: validation (-1), nothing while the base is set up, grouping, creation
// (a failure frees every group again and answers -1), then writing the vertices and indices of every list whose
// group has its buffers, dropping the groups without buffers (clearing their lists), finishing the others,
// setting the base's set-up flag and setting up the buffers of its instances that have no load pending.
int MV1_SetupVertexBuffersWith(int baseHandle, int setupArgument, int asyncFlag, const ModelBufferBackEnd& backEnd);

// The list's indices at the group's first index and its outline indices at the first outline index, with the
// packed copies (each k x vertex count further) when the base packs.
void MV1_CopyListIndices(const ModelBaseRecord* base, const ModelTriangleList& list);

}  // namespace RaZod

namespace RaZod {

// The shape update's common steps: validates the model (-1), answers 0 unless its shape-changed flag is set
// (then cleared), refills the shape records (position and normal per mesh vertex) of the shaped meshes of
// changed frames, adds every applied shape's deltas and calls writeList for each triangle list of those meshes.
int MV1_ApplyShapes(int modelHandle, void (*writeList)(ModelRecord* model, int listIndex));

}  // namespace RaZod
