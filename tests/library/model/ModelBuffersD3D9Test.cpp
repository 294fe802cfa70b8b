// Tests of the model vertex buffers on Direct3D 9: the six vertex layouts and the fixed-function code, the
// formats left to system memory without programmable shaders, and a creation failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/library/model/ModelBufferFixture.h"

namespace ModelTesting {
namespace {

// Where each field of a layout starts (-1: absent) and the stride without texture coordinates.
struct Layout {
    // kind selects TypeOfKind in the first test (0 rigid, 1 four bones, 2 eight bones) and also
    // counts the bone and weight halves to check. tangent becomes the mesh's material index, and
    // material 1 carries the normal-map flag.
    int kind, tangent;
    // Byte offsets from the start of a vertex. Each half holds four one-byte bone indices and four
    // float weights. stride leaves out the 16 bytes that each texture coordinate adds.
    int bones0, bones4, weights0, weights4, tangentAt, binormal, normal, diffuse, specular, texCoord, stride;
};
// Rows are ordered kind by kind, without then with tangent. For example, row 1 (rigid with
// tangents) puts the tangent at 12..23, the binormal at 24..35 and the normal at 36..47, then
// diffuse at 48, specular at 52 and coordinates from 56.
const Layout Layouts[] = {
    {0, 0, -1, -1, -1, -1, -1, -1, 12, 24, 28, 32, 64},
    {0, 1, -1, -1, -1, -1, 12, 24, 36, 48, 52, 56, 56},
    {1, 0, 12, -1, 16, -1, -1, -1, 32, 44, 48, 52, 52},
    {1, 1, 12, -1, 16, -1, 32, 44, 56, 68, 72, 76, 76},
    {2, 0, 12, 16, 20, 36, -1, -1, 52, 64, 68, 72, 72},
    {2, 1, 12, 16, 20, 36, 52, 64, 76, 88, 92, 96, 96},
};

TEST_F(ModelBuffersD3D9, VerticesHoldTheirFieldsAtEachLayoutsOffsets) {
    // With shaders available every vertex type gets a buffer, unlike the next test.
    GraphicsSys.ShadersAvailable = 1;
    static constexpr std::uint16_t TypeOfKind[3] = {ModelVertex_Rigid, ModelVertex_FourBone, ModelVertex_EightBone};
    // Texture sets 0, 1 and 3 give 0, 2 and 3 texture coordinates.
    const int setCounts[3] = {0, 1, 3};
    // Paired with setCounts by index; one set still yields two coordinates.
    const int coordCounts[3] = {0, 2, 3};
    // Normal-map flags: a mesh on material 1 (layout.tangent == 1) gets tangents.
    Builder.Materials = {0, 1};
    Builder.Meshes.clear();
    for (const Layout& layout : Layouts) {
        for (const int sets : setCounts) {
            // Each mesh has five vertices on frame 0, so its normals cycle through the frame's
            // four records.
            Builder.Meshes.push_back(MeshSpec{0, layout.tangent, sets, 5});
            // Each list has six vertices on its five-vertex mesh, so list vertex 5 maps back to
            // mesh vertex 0 (mv = k % 5).
            Builder.Lists.push_back(
                ListSpec{static_cast<int>(Builder.Meshes.size()) - 1, TypeOfKind[layout.kind], 6});
        }
    }
    const int handle = Builder.BuildBase();
    // Returns 0 on success and -1 on failure, as the creation-failure test shows.
    ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(handle, 1, 0), 0);
    ModelBaseRecord* base = Base(handle);
    // 6 layouts × 3 coordinate counts gives 18 distinct formats, so no two lists share a group.
    EXPECT_EQ(base->TotalGroupCount, 18) << "one group per format";
    for (int l = 0; l < base->TriangleListCount; ++l) {
        // Lists were pushed three per layout, one per set count, so l / 3 is the layout and l % 3
        // the set count.
        const Layout& layout = Layouts[l / 3];
        const int n = coordCounts[l % 3], sets = setCounts[l % 3];
        const ModelTriangleList& list = base->TriangleLists[l];
        ASSERT_NE(list.Group, nullptr) << l;
        // For example, layout 3 with three coordinates gives 76 + 3 × 16 = 124 bytes.
        const int stride = layout.stride + 16 * n;
        ASSERT_EQ(list.Group->VertexStride, stride) << l;
        ASSERT_EQ(MV1_D3D9_GetVertexStride(layout.tangent, layout.kind, n), stride);
        // Only rigid vertices without tangents get a Direct3D 9 FVF. It combines position, normal,
        // diffuse and specular flags with the coordinate count in bits 8 and up, and marks each of
        // the n sets as four floats.
        const DWORD fvf = layout.kind == 0 && !layout.tangent
                              ? 0x0D2u | static_cast<DWORD>(n) << 8 | (n >= 1 ? 2u << 16 : 0u) |
                                    (n >= 2 ? 2u << 18 : 0u) | (n >= 3 ? 2u << 20 : 0u)
                              : 0u;
        EXPECT_EQ(Tail(list.Group)->Fvf, fvf) << l;
        const std::vector<std::uint8_t> bytes = Vertices(list.Group);
        for (int k = 0; k < list.VertexCount; ++k) {
            const std::string where = "list " + std::to_string(l) + ", vertex " + std::to_string(k);
            // FirstVertex places the list inside the vertex data it shares with its group.
            const std::uint8_t* v = bytes.data() + static_cast<std::size_t>(list.FirstVertex + k) * stride;
            // The mesh vertex is k % 5, and the frame's normal record is that index % 4.
            const int mv = k % 5, nr = mv % 4;
            for (int a = 0; a < 3; ++a) EXPECT_EQ(FloatAt(v + 4 * a), ListPosition(l, k, a)) << where;
            // Same nine floats the builder writes for normal record nr: normal, tangent, binormal.
            const float normal[9] = {static_cast<float>(nr), 0, 1, 2, static_cast<float>(nr), 0, 0, 3,
                                     static_cast<float>(nr)};
            for (int a = 0; a < 3; ++a) EXPECT_EQ(FloatAt(v + layout.normal + 4 * a), normal[a]) << where;
            if (layout.tangentAt >= 0) {
                for (int a = 0; a < 3; ++a) {
                    EXPECT_EQ(FloatAt(v + layout.tangentAt + 4 * a), normal[3 + a]) << where;
                    EXPECT_EQ(FloatAt(v + layout.binormal + 4 * a), normal[6 + a]) << where;
                }
            }
            // Diffuse bytes are stored blue, green, red, alpha, exactly as the mesh holds them.
            const std::uint8_t colors[8] = {MeshDiffuseBlue(mv), 20, 30, 40, 50, 60, 70, 80};
            EXPECT_EQ(std::memcmp(v + layout.diffuse, colors, 4), 0) << where << ": blue first";
            EXPECT_EQ(std::memcmp(v + layout.specular, colors + 4, 4), 0) << where;
            for (int j = 0; j < n; ++j) {
                // With one texture set and two coordinates, the second coordinate repeats set 0.
                // Otherwise coordinate j reads set j.
                const int set = j == 1 && sets == 1 ? 0 : j;
                // The mesh stores two floats per set; the vertex pads each coordinate to four
                // floats with 1, 1.
                const float expected[4] = {MeshSet(mv, set, 0), MeshSet(mv, set, 1), 1, 1};
                for (int i = 0; i < 4; ++i) EXPECT_EQ(FloatAt(v + layout.texCoord + 16 * j + 4 * i), expected[i]) << where;
            }
            // kind is also the number of four-bone halves: none for rigid, one for four bones, two
            // for eight bones.
            for (int half = 0; half < layout.kind; ++half) {
                const int bones = half == 0 ? layout.bones0 : layout.bones4;
                const int weights = half == 0 ? layout.weights0 : layout.weights4;
                // The vertex stores three times the list's bone number, e.g. bone 2 becomes byte
                // 6.
                for (int b = 0; b < 4; ++b) EXPECT_EQ(v[bones + b], ListBone(k, 4 * half + b) * 3) << where;
                for (int w = 0; w < 4; ++w) EXPECT_EQ(FloatAt(v + weights + 4 * w), ListWeights[4 * half + w]) << where;
            }
            // The fixed-function vertex leaves its last 32 bytes alone.
            if (fvf != 0) {
                // For example, n = 3 gives stride 112 with coordinates at 32..79, so bytes 80..111
                // must stay zero.
                for (int i = stride - 32; i < stride; ++i) EXPECT_EQ(v[i], 0) << where;
            }
        }
    }
}

TEST_F(ModelBuffersD3D9, WithoutShadersOnlyRigidListsWithoutTangentsGetBuffers) {
    GraphicsSys.ShadersAvailable = 0;
    Builder.Materials = {0, 1};
    // Mesh 1 uses material 1, whose normal-map flag gives its list tangents.
    Builder.Meshes = {MeshSpec{0, 0, 1, 3}, MeshSpec{0, 1, 1, 3}};
    Builder.Lists = {ListSpec{0, ModelVertex_Rigid}, ListSpec{1, ModelVertex_Rigid}, ListSpec{0, ModelVertex_FourBone},
                     ListSpec{0, ModelVertex_EightBone}, ListSpec{0, ModelVertex_CpuSkinned}, ListSpec{0, ModelVertex_Rigid}};
    const int handle = Builder.BuildBase();
    ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(handle, 1, 0), 0);
    ModelBaseRecord* base = Base(handle);
    EXPECT_EQ(base->TotalGroupCount, 1);
    // Of the six lists, only 0 and 5 are rigid on mesh 0 without tangents.
    const bool hasGroup[6] = {true, false, false, false, false, true};
    for (int l = 0; l < 6; ++l) EXPECT_EQ(base->TriangleLists[l].Group != nullptr, hasGroup[l]) << l;
    // List 5 shares list 0's group and follows its three vertices.
    EXPECT_EQ(base->TriangleLists[5].FirstVertex, 3);
    // Chain index for this format as the setup numbers it; only this chain may be non-empty.
    const int chain = 2;  // two texture coordinates, no tangent, rigid
    EXPECT_EQ(base->ChainCount[chain], 1);
    EXPECT_EQ(base->ChainFirst[chain], base->TriangleLists[0].Group);
    for (int c = 0; c < ModelVertexChainCount; ++c) EXPECT_EQ(base->ChainFirst[c] != nullptr, c == chain) << c;
}

TEST_F(ModelBuffersD3D9, AFailedCreationUndoesTheWholeSetUp) {
    // Two default lists: rigid, three vertices each, both on mesh 0.
    Builder.Lists = {ListSpec{}, ListSpec{}};
    const int handle = Builder.BuildBase();
    // Without a device the buffer creation fails.
    IDirect3DDevice9* device = D3D9DeviceInfo.Device;
    // The device is restored right after the call, so the retry and teardown have it again.
    D3D9DeviceInfo.Device = nullptr;
    EXPECT_EQ(MV1_SetupModelBaseVertexBuffers(handle, 1, 0), -1);
    D3D9DeviceInfo.Device = device;
    ModelBaseRecord* base = Base(handle);
    // A failure must leave the base as if setup had never run: flag cleared, groups and chains
    // empty, and no list pointing at a group.
    EXPECT_EQ(base->SetupFlag, 0);
    EXPECT_EQ(base->TotalGroupCount, 0);
    for (int c = 0; c < ModelVertexChainCount; ++c) {
        EXPECT_EQ(base->ChainFirst[c], nullptr);
        EXPECT_EQ(base->ChainLast[c], nullptr);
        EXPECT_EQ(base->ChainCount[c], 0);
    }
    for (int l = 0; l < 2; ++l) EXPECT_EQ(base->TriangleLists[l].Group, nullptr);
    // The next device hook tries again.
    EXPECT_EQ(MV1_SetupAllModelVertexBuffers(0), 0);
    EXPECT_EQ(base->SetupFlag, 1);
    // The two lists have the same format and share one group.
    EXPECT_EQ(base->TotalGroupCount, 1);
}

}  // namespace
}  // namespace ModelTesting

namespace ModelTesting {
namespace {

TEST_F(ModelBuffersD3D9, ShapedVerticesGoToTheModelsBufferOrItsSystemMemoryRecords) {
    Builder.Meshes[0].HasShapes = true;
    Builder.ShapeCounts = {1};
    // Two three-vertex lists on mesh 0: one rigid, one four-bone.
    Builder.Lists = {ListSpec{0, ModelVertex_Rigid, 3}, ListSpec{0, ModelVertex_FourBone, 3}};
    const int base = Builder.BuildBase();
    const int model = Builder.BuildInstance(base);
    InstanceStorage& s = Builder.Instance(0);
    // Rate of frame 0's only shape. Its delta of (1, 0, 0) adds 0.5 to each x.
    s.ShapeRates[0][0] = 0.5f;
    // The rigid list takes the buffer path (hardware vertex processing); the skinned one, without shaders,
    // keeps its vertices in system memory.
    D3D9DeviceInfo.HardwareVertexProcessing = 1;
    GraphicsSys.ShadersAvailable = 0;
    // Rigid, no tangent, two coordinates: 64 + 2 × 16 = 96 bytes.
    const int stride = MV1_D3D9_GetVertexStride(0, 0, 2);
    IDirect3DVertexBuffer9* buffer = nullptr;
    // Sized for exactly the three vertices of list 0.
    ASSERT_EQ(Device()->CreateVertexBuffer(static_cast<UINT>(3 * stride), 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr),
              D3D_OK);
    s.ListBuffers[0].VertexBuffer = buffer;
    // Zero-filled, so any field the update leaves alone reads 0.
    std::vector<std::uint8_t> records(3 * ModelFourBoneRecordSize, 0);
    s.ListBuffers[1].SystemMemory = records.data();

    // Both the model's and the frame's change flags are set so the update reaches frame 0.
    reinterpret_cast<ModelRecord*>(Handle_GetRecord(model))->ShapeChanged = 1;
    s.Frames[0].ShapeChanged = 1;
    EXPECT_EQ(MV1_UpdateShapeVertices(model), 0);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    for (int v = 0; v < 3; ++v) {
        // Frame position v is (v, 2v, 3v); the shape moves x by half its delta.
        const float expected[3] = {static_cast<float>(v) + 0.5f, 2.0f * v, 3.0f * v};
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(FloatAt(static_cast<std::uint8_t*>(data) + v * stride + 4 * a), expected[a]) << v;
            // A four-bone record keeps its position at byte 16, after the 16 bytes of weights.
            EXPECT_EQ(FloatAt(records.data() + v * ModelFourBoneRecordSize + 16 + 4 * a), expected[a]) << v;
        }
        EXPECT_EQ(FloatAt(records.data() + v * ModelFourBoneRecordSize), 0.0f) << "only positions are written";
    }
    buffer->Unlock();
    // Detached because records is a local vector that ends with the test.
    s.ListBuffers[1].SystemMemory = nullptr;
    // The model's buffer is released with the model.
}

}  // namespace
}  // namespace ModelTesting
