// Tests of the model vertex buffers on Direct3D 11: grouping limits, the vertex layout, packed copies, repeated
// set-up, release with the device hooks, the scratch buffer and shaped vertices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/library/model/ModelBufferFixture.h"

namespace ModelTesting {
namespace {

// Each case gives one list per count. Six lists of 65536 vertices make 393,216 vertices, which
// would reach the vertex limit, so list 5 starts group 1; with one vertex fewer all six fit in
// group 0. Thirteen lists of 60000 plus 500 outline indices make 786,500 indices, so the
// thirteenth list moves on to the next group.
TEST_F(ModelBuffersD3D11, ListsThatWouldReachAGroupLimitStartTheNextGroup) {
    struct Case {
        const char* name;
        std::vector<int> vertexCounts;
        int indexCount, outlineCount;
        std::vector<int> groupOfList;
    };
    const std::vector<Case> cases = {
        {"393,216 vertices", {65536, 65536, 65536, 65536, 65536, 65536}, 3, 0, {0, 0, 0, 0, 0, 1}},
        {"393,215 vertices", {65536, 65536, 65536, 65536, 65536, 65535}, 3, 0, {0, 0, 0, 0, 0, 0}},
        {"786,500 indices", std::vector<int>(13, 3), 60000, 500, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        ModelBuilder builder;
        builder.Meshes[0].VertexCount = 4;
        for (const int count : c.vertexCounts)
            builder.Lists.push_back(ListSpec{0, ModelVertex_Rigid, count, c.indexCount, c.outlineCount});
        const int handle = builder.BuildBase();
        ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(handle, 1, 0), 0) << c.name;
        ModelBaseRecord* base = Base(handle);
        const int chain = 0;  // rigid, no tangent
        // Groups are counted from 0 in list order, so the chain holds one more group than the last
        // list's group number.
        ASSERT_EQ(base->ChainCount[chain], c.groupOfList.back() + 1) << c.name;
        EXPECT_EQ(base->TotalGroupCount, c.groupOfList.back() + 1) << c.name;
        std::vector<ModelVertexBuffer*> groups;
        // Walks the chain through Next so each list's group can be matched by its position in the
        // chain.
        for (ModelVertexBuffer* g = base->ChainFirst[chain]; g != nullptr; g = g->Next) groups.push_back(g);
        EXPECT_EQ(groups.back(), base->ChainLast[chain]);
        for (int l = 0; l < base->TriangleListCount; ++l) {
            const ModelTriangleList& list = base->TriangleLists[l];
            const ModelVertexBuffer* g = list.Group;
            ASSERT_EQ(g, groups[static_cast<std::size_t>(c.groupOfList[static_cast<std::size_t>(l)])])
                << c.name << ", list " << l;
            // Each list's vertex and outline-index ranges must lie inside the group it was placed
            // in.
            EXPECT_LE(list.FirstVertex + list.VertexCount, g->VertexCount) << c.name << ", list " << l;
            EXPECT_LE(list.FirstOutlineIndex + list.OutlineIndexCount, g->IndexCount) << c.name << ", list " << l;
            EXPECT_LT(g->VertexCount, ModelGroupVertexLimit);
            EXPECT_LT(g->IndexCount, ModelGroupIndexLimit);
        }
        // The last list's vertices went up to the buffer whole.
        const ModelTriangleList& last = base->TriangleLists[base->TriangleListCount - 1];
        const std::vector<std::uint8_t> bytes = Vertices(last.Group);
        // Rigid vertices without tangents are 64 bytes wide, as the layout test below also checks.
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(last.Group->VertexCount) * 64);
        // Byte offset of the last list's last vertex: (FirstVertex + VertexCount - 1) * 64; its x
        // is compared with the position the builder gave it.
        const std::uint8_t* vertex = bytes.data() + static_cast<std::size_t>(last.FirstVertex + last.VertexCount - 1) * 64;
        EXPECT_EQ(FloatAt(vertex), ListPosition(base->TriangleListCount - 1, last.VertexCount - 1, 0)) << c.name;
        // Deleting the base handle is expected to release its buffers, leaving the live count at
        // 0.
        EXPECT_EQ(Handle_Delete(handle, 0, 0), 0);
        EXPECT_EQ(D3D11ObjectCounts.Buffer, 0) << c.name;
    }
}

// Rows are the kinds used below (rigid, four bones, eight bones); each kind adds a 20-byte bone
// block and tangents add 24 bytes: 64 + 20 = 84, 64 + 24 = 88, 64 + 2 * 20 + 24 = 128.
TEST(ModelD3D11Layout, StridesFollowKindAndTangents) {
    const int strides[3][2] = {{64, 88}, {84, 108}, {104, 128}};
    for (int kind = 0; kind < 3; ++kind)
        for (int tangent = 0; tangent < 2; ++tangent)
            EXPECT_EQ(MV1_D3D11_GetVertexStride(tangent, kind), strides[kind][tangent]) << kind << " " << tangent;
}

TEST_F(ModelBuffersD3D11, VerticesHoldTheirFieldsAtTheLayoutsOffsets) {
    struct Case {
        std::uint16_t type;
        int normalMap, sets;
        int kind, stride;
    };
    // A CPU-skinned list takes the rigid layout: kind 0, stride 64.
    const Case cases[] = {
        {ModelVertex_Rigid, 0, 0, 0, 64},     {ModelVertex_Rigid, 1, 1, 0, 88},
        {ModelVertex_FourBone, 0, 2, 1, 84},  {ModelVertex_FourBone, 1, 1, 1, 108},
        {ModelVertex_EightBone, 0, 1, 2, 104}, {ModelVertex_EightBone, 1, 3, 2, 128},
        {ModelVertex_CpuSkinned, 0, 1, 0, 64},
    };
    Builder.Materials = {0, 1};
    Builder.Meshes.clear();
    for (const Case& c : cases) {
        // One mesh and one list per case, so list l is checked against cases[l].
        Builder.Meshes.push_back(MeshSpec{0, c.normalMap, c.sets, 5});
        Builder.Lists.push_back(ListSpec{static_cast<int>(Builder.Meshes.size()) - 1, c.type, 6});
    }
    const int handle = Builder.BuildBase();
    ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(handle, 1, 0), 0);
    ModelBaseRecord* base = Base(handle);
    for (int l = 0; l < base->TriangleListCount; ++l) {
        const Case& c = cases[l];
        const ModelTriangleList& list = base->TriangleLists[l];
        ASSERT_NE(list.Group, nullptr) << l;
        EXPECT_EQ(list.Group->VertexStride, c.stride) << l;
        const std::vector<std::uint8_t> bytes = Vertices(list.Group);
        for (int k = 0; k < list.VertexCount; ++k) {
            const std::string where = "list " + std::to_string(l) + ", vertex " + std::to_string(k);
            const std::uint8_t* v = bytes.data() + static_cast<std::size_t>(list.FirstVertex + k) * c.stride;
            // mv walks the mesh's 5 vertices, k % 5, and n = mv % 4 is the value the builder put
            // into the normal and tangent fields.
            const int mv = k % 5, n = mv % 4;
            // Offsets checked: position 0, normal 12, colours 24, two texture sets of four floats
            // at 32 and 48, tangent and binormal at 64 when the mesh has a normal map, then the
            // bone blocks.
            for (int a = 0; a < 3; ++a) EXPECT_EQ(FloatAt(v + 4 * a), ListPosition(l, k, a)) << where;
            const float normal[9] = {static_cast<float>(n), 0, 1, 2, static_cast<float>(n), 0, 0, 3, static_cast<float>(n)};
            for (int a = 0; a < 3; ++a) EXPECT_EQ(FloatAt(v + 12 + 4 * a), normal[a]) << where;
            const std::uint8_t colors[8] = {30, 20, MeshDiffuseBlue(mv), 40, 70, 60, 50, 80};
            EXPECT_EQ(std::memcmp(v + 24, colors, 8), 0) << where << ": red first";
            // Set 1 repeats set 0 for a mesh with one set; none gives zeros.
            for (int t = 0; t < 2; ++t) {
                // No set gives -1, which expects zeros; one set is read for both t; otherwise set
                // t is read.
                const int set = c.sets == 0 ? -1 : c.sets == 1 ? 0 : t;
                // Only the first two floats of a set come from the mesh; the last two are always
                // 1.
                const float expected[4] = {set < 0 ? 0 : MeshSet(mv, set, 0), set < 0 ? 0 : MeshSet(mv, set, 1), 1, 1};
                for (int i = 0; i < 4; ++i) EXPECT_EQ(FloatAt(v + 32 + 16 * t + 4 * i), expected[i]) << where;
            }
            int at = 64;
            if (c.normalMap) {
                for (int a = 0; a < 6; ++a) EXPECT_EQ(FloatAt(v + 64 + 4 * a), normal[3 + a]) << where;
                at = 88;
            }
            // Each 20-byte block holds four bone bytes and four float weights; at must land on the
            // stride, e.g. eight bones with a normal map: 88 + 2 * 20 = 128.
            for (int half = 0; half < c.kind; ++half, at += 20) {
                // The bone bytes hold the list's bone number times 3.
                for (int b = 0; b < 4; ++b) EXPECT_EQ(v[at + b], ListBone(k, 4 * half + b) * 3) << where;
                for (int w = 0; w < 4; ++w) EXPECT_EQ(FloatAt(v + at + 4 + 4 * w), ListWeights[4 * half + w]) << where;
            }
            EXPECT_EQ(at, c.stride) << where;
        }
    }
}

// With packed drawing the four-bone list is copied 3 times and the rigid list twice: 3 * 3 + 3 * 2
// = 15 vertices and (6 + 3) * 3 + 3 * 2 = 33 indices.
TEST_F(ModelBuffersD3D11, PackedCopiesAddressFurtherBonesAndVertices) {
    Builder.PackDrawFlag = 1;
    Builder.Lists = {ListSpec{0, ModelVertex_FourBone, 3, 6, 3, 3, 4}, ListSpec{0, ModelVertex_Rigid, 3, 3, 0, 2}};
    const int handle = Builder.BuildBase();
    ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(handle, 1, 0), 0);
    ModelBaseRecord* base = Base(handle);
    const ModelTriangleList& skinned = base->TriangleLists[0];
    const ModelTriangleList& rigid = base->TriangleLists[1];
    ASSERT_EQ(skinned.Group, rigid.Group) << "a packed rigid list takes the four-bone layout";
    ModelVertexBuffer* group = skinned.Group;
    EXPECT_EQ(group->VertexCount, 3 * 3 + 3 * 2);
    EXPECT_EQ(group->IndexCount, (6 + 3) * 3 + 3 * 2);
    // Outline indices follow the list's 6 * 3 triangle indices.
    EXPECT_EQ(skinned.FirstOutlineIndex, skinned.FirstIndex + 6 * 3);
    const std::vector<std::uint8_t> bytes = Vertices(group);
    // Four-bone vertices without tangents: 84-byte stride, with the bone block starting at byte
    // 64.
    const int stride = 84, bones = 64;
    for (int k = 0; k < 3; ++k) {
        for (int v = 0; v < 3; ++v) {
            const std::uint8_t* first = bytes.data() + static_cast<std::size_t>(skinned.FirstVertex + v) * stride;
            // Copy k of vertex v lies k * 3 vertices after the first; its first 64 bytes match the
            // first, while its bone bytes move on by k * 4 * 3, e.g. k = 2 adds 24.
            const std::uint8_t* copy = first + static_cast<std::size_t>(k * 3) * stride;
            EXPECT_EQ(std::memcmp(copy, first, bones), 0) << k << " " << v;
            for (int b = 0; b < 4; ++b) EXPECT_EQ(copy[bones + b], ListBone(v, b) * 3 + k * 4 * 3) << k << " " << v;
        }
    }
    for (int k = 0; k < 2; ++k) {
        for (int v = 0; v < 3; ++v) {
            const std::uint8_t* vertex = bytes.data() + static_cast<std::size_t>(rigid.FirstVertex + k * 3 + v) * stride;
            // Each rigid copy is bound to a single bone, byte 3 * k, with weight 1.
            const std::uint8_t expectedBones[4] = {static_cast<std::uint8_t>(3 * k), 0, 0, 0};
            EXPECT_EQ(std::memcmp(vertex + bones, expectedBones, 4), 0) << k << " " << v;
            const float weights[4] = {1, 0, 0, 0};
            for (int w = 0; w < 4; ++w) EXPECT_EQ(FloatAt(vertex + bones + 4 + 4 * w), weights[w]);
        }
    }
    const std::vector<std::uint16_t> indices = Indices(group);
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(indices[static_cast<std::size_t>(skinned.FirstIndex + k * 6 + i)], i % 3 + k * 3) << k << " " << i;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(indices[static_cast<std::size_t>(skinned.FirstOutlineIndex + k * 3 + i)], (2 * i + 1) % 3 + k * 3)
                << k << " " << i;
    }
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(indices[static_cast<std::size_t>(rigid.FirstIndex + k * 3 + i)], i + k * 3);
}

TEST_F(ModelBuffersD3D11, ASecondSetUpChangesNothingAndTheDeviceHooksReleaseAndRebuild) {
    Builder.Lists = {ListSpec{}, ListSpec{0, ModelVertex_FourBone, 3}};
    const int handle = Builder.BuildBase();
    const int model = Builder.BuildInstance(handle);
    // The argument 7 is kept in SetupArgument.
    ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(handle, 7, 0), 0);
    ModelBaseRecord* base = Base(handle);
    EXPECT_EQ(base->SetupFlag, 1);
    EXPECT_EQ(base->SetupArgument, 7);
    const int buffers = D3D11ObjectCounts.Buffer;
    // The count after this first set-up is kept to compare with the rebuild below.
    EXPECT_EQ(buffers, 4);
    ModelVertexBuffer* groups[2] = {base->TriangleLists[0].Group, base->TriangleLists[1].Group};

    // A second set-up returns 0 but keeps the first argument, the buffer count and the same group
    // pointers.
    EXPECT_EQ(MV1_SetupModelBaseVertexBuffers(handle, 9, 0), 0);
    EXPECT_EQ(base->SetupArgument, 7);
    EXPECT_EQ(D3D11ObjectCounts.Buffer, buffers);
    EXPECT_EQ(base->TriangleLists[0].Group, groups[0]);
    EXPECT_EQ(base->TriangleLists[1].Group, groups[1]);

    // The instance's own buffer of list 0 goes with the base's.
    ModelListBuffer& own = Model(model)->ListBuffers[0];
    // 192 bytes, three 64-byte vertices, stand as the instance's own buffer of list 0.
    const D3D11_BUFFER_DESC desc{192, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &buffer), 0);
    own.VertexBuffer = buffer;
    own.SystemMemory = DXALLOC(192);

    // Releasing everything clears the base's groups, its set-up flag and group count, and also the
    // instance's buffer and system memory.
    EXPECT_EQ(MV1_ReleaseAllModelVertexBuffers(), 0);
    EXPECT_EQ(D3D11ObjectCounts.Buffer, 0);
    EXPECT_EQ(base->SetupFlag, 0);
    EXPECT_EQ(base->TotalGroupCount, 0);
    for (int l = 0; l < 2; ++l) EXPECT_EQ(base->TriangleLists[l].Group, nullptr);
    EXPECT_EQ(own.VertexBuffer, nullptr);
    EXPECT_EQ(own.SystemMemory, nullptr);

    // The rebuild records SetupArgument 1, not the earlier 7, and recreates only the base's
    // buffers: the count is back to the first figure, without the instance's own buffer.
    EXPECT_EQ(MV1_SetupAllModelVertexBuffers(0), 0);
    EXPECT_EQ(base->SetupFlag, 1);
    EXPECT_EQ(base->SetupArgument, 1);
    EXPECT_EQ(D3D11ObjectCounts.Buffer, buffers);
}

TEST_F(ModelBuffersD3D11, TheScratchBufferGrowsWithSlackAndNeverShrinks) {
    struct Step {
        int ask, size;
    };
    // Steps are checked in order: 100 gives 16496 bytes, 16000 still fits, 16497 grows it to
    // 32896, and a later ask of 1 leaves it there.
    for (const Step s : {Step{100, 16496}, Step{16000, 16496}, Step{16497, 32896}, Step{1, 32896}}) {
        EXPECT_EQ(MV1_D3D11_ReserveScratchBuffer(s.ask), 0) << s.ask;
        EXPECT_EQ(MV1_D3D11_ScratchBufferSize(), s.size) << s.ask;
        EXPECT_NE(MV1_D3D11_ScratchBuffer(), nullptr);
    }
    // Terminating the back end frees the scratch buffer, so its size reads 0.
    EXPECT_EQ(MV1_TerminateModelBackEnd(), 0);
    EXPECT_EQ(MV1_D3D11_ScratchBufferSize(), 0);
}

TEST_F(ModelBuffersD3D11, ShapedVerticesMoveByTheRateOfEachAppliedShape) {
    struct Case {
        const char* name;
        int rateType;
        float ownRate, animationValue;
        float shift;
    };
    // Expected x shifts: 0.5 from rate type 1 with its own rate, 0.75 from rate type 0 with the
    // animation value added, and none when the rate is below the threshold or the rate type is 2.
    const Case cases[] = {
        {"own rate", 1, 0.5f, 0.0f, 0.5f},
        {"own rate and animation", 0, 0.25f, 0.25f, 0.75f},
        {"below the threshold", 1, 1e-8f, 0.0f, 0.0f},
        {"another rate type", 2, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ModelBuilder builder;
        builder.Meshes[0].HasShapes = true;
        builder.Meshes[0].VertexCount = 3;
        builder.ShapeCounts = {1};
        builder.Lists = {ListSpec{0, ModelVertex_Rigid, 3}, ListSpec{0, ModelVertex_CpuSkinned, 3}};
        const int base = builder.BuildBase();
        const int model = builder.BuildInstance(base);
        ModelRecord* m = Model(model);
        InstanceStorage& s = builder.Instance(0);
        s.ShapeRates[0][0] = c.ownRate;
        s.ShapeRateTypes[0][0] = c.rateType;
        ModelAnimBinding binding{0, nullptr, 1, nullptr};
        float value = c.animationValue;
        // The binding reads the shape value from this local, which lives only for this case.
        binding.ShapeValues = &value;
        s.AnimSlots[0] = ModelAnimSlot{1, 1, 0, 2.0f, nullptr};
        s.AnimSlots[0].Binding = &binding;
        // The rigid list draws from the model's own buffer, the CPU-skinned one from its positions.
        const D3D11_BUFFER_DESC desc{3 * 64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        ID3D11Buffer* buffer = nullptr;
        ASSERT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &buffer), 0);
        s.ListBuffers[0].VertexBuffer = buffer;
        std::vector<float> positions(9, -1.0f);
        s.ListBuffers[1].Positions = positions.data();

        // With no shape-changed flag set, the update leaves the positions at their -1 fill.
        EXPECT_EQ(MV1_UpdateShapeVertices(model), 0) << "nothing changed";
        EXPECT_EQ(positions[0], -1.0f);
        // The model and frame flags are both set before the update, and both read 0 after it.
        m->ShapeChanged = 1;
        s.Frames[0].ShapeChanged = 1;
        EXPECT_EQ(MV1_UpdateShapeVertices(model), 0);
        EXPECT_EQ(m->ShapeChanged, 0);
        EXPECT_EQ(s.Frames[0].ShapeChanged, 0);
        const std::vector<std::uint8_t> bytes = Read(buffer);
        for (int v = 0; v < 3; ++v) {
            // Frame position v is (v, 2v, 3v); the shape moves x.
            const float expected[3] = {static_cast<float>(v) + c.shift, 2.0f * v, 3.0f * v};
            for (int a = 0; a < 3; ++a) {
                // The same expected position is checked both in the rigid list's buffer and in the
                // CPU-skinned list's position array.
                EXPECT_FLOAT_EQ(FloatAt(bytes.data() + v * 64 + 4 * a), expected[a]) << c.name << " " << v;
                EXPECT_FLOAT_EQ(positions[static_cast<std::size_t>(3 * v + a)], expected[a]) << c.name << " " << v;
            }
        }
        // The slot, buffer and position pointers are cleared before the local binding, value and
        // vector go out of scope, and the buffer made here is released by the test itself.
        s.AnimSlots[0] = ModelAnimSlot{};
        s.ListBuffers[0].VertexBuffer = nullptr;
        s.ListBuffers[1].Positions = nullptr;
        D3D11Obj_ReleaseBuffer(buffer);
        // The builder goes with this case: so do its handles.
        EXPECT_EQ(Handle_Delete(model, 0, 0), 0);
        EXPECT_EQ(Handle_Delete(base, 0, 0), 0);
    }
}

}  // namespace
}  // namespace ModelTesting
