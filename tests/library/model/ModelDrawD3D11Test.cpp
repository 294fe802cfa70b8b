// Tests of the per-model mesh draw on the Direct3D 11 stand-in: begin and end of a model draw with nothing
// visible, and an instance's own vertex data of shaped lists.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "Library/Main/ReVazoz/ReVazozMesh.h"
#include "tests/library/d3d11/D3D11DrawFixture.h"
#include "tests/library/model/ModelBufferFixture.h"

namespace ModelTesting {
namespace {

// A started Direct3D 11 back end with the model system on it.
class ModelDrawD3D11 : public D3D11DrawTesting::D3D11DrawDevice {
protected:
    // Base device set-up runs before the model system starts on Direct3D 11. Tear-down stops the
    // model system before the device goes, so the model system never outlives its back end.
    void SetUp() override {
        D3D11DrawDevice::SetUp();
        m_run.Start(GraphicsApi_D3D11);
    }
    void TearDown() override {
        m_run.Stop();
        D3D11DrawDevice::TearDown();
    }

    // Reads the record behind a handle as a ModelRecord, so the handle must belong to a model
    // instance.
    static ModelRecord* Model(int handle) { return reinterpret_cast<ModelRecord*>(Handle_GetRecord(handle)); }

    // The floats of a standard constant buffer's system copy from a byte offset.
    static const float* BufferFloats(D3D11StandardBuffer which, int offset) {
        // The offset is added to a byte pointer before the cast, so it counts bytes, not floats:
        // offset 176 starts 44 floats in.
        return reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(
                                                  D3D11ConstantBuffers.Standard[which]->Data) +
                                              offset);
    }

    // A deque does not move its elements on emplace_back, so references handed out earlier stay
    // valid as more builders are added. Every builder made here has StandInBackEndBlocks turned
    // off.
    ModelBuilder& NewBuilder() {
        ModelBuilder& b = Builders.emplace_back();
        b.StandInBackEndBlocks = false;
        return b;
    }

    // Keeps every builder alive until the fixture is destroyed.
    std::deque<ModelBuilder> Builders;

private:
    ModelSystemRun m_run;
};

TEST_F(ModelDrawD3D11, BeginAndEndRunEvenWhenNothingIsVisible) {
    ModelBuilder& b = NewBuilder();
    b.Frames = {FrameSpec{}, FrameSpec{}};
    b.Meshes = {MeshSpec{0}, MeshSpec{1}};
    ModelRecord* model = Model(b.BuildInstance(b.BuildBase()));
    // Both frames are hidden, so the draw reaches its begin and end steps but no mesh draw.
    for (int f = 0; f < 2; ++f) model->Frames[f].Visible = 0;
    model->AlphaMultipliedColor = 1;
    model->DrawPending = 1;
    // The front end's world matrix: a translation the end sends again.
    Matrix4& world = DrawSettings.Transform.WorldF;
    // Identity with a translation of (5, 6, 7) in row 3. The read-back below finds it at floats 3,
    // 7 and 11, the fourth column of three rows, so the buffer holds the matrix transposed.
    world = Matrix4{};
    for (int i = 0; i < 4; ++i) world.m[i][i] = 1.0f;
    world.m[3][0] = 5.0f, world.m[3][1] = 6.0f, world.m[3][2] = 7.0f;
    // The additive colour is set before the draw and checked unchanged after it, so the model draw
    // leaves it as it found it.
    ASSERT_EQ(SetDrawAdditiveColor(10, 20, 30), 0);
    // Zeroed so that reading 0xFFFFFFFF afterwards can only come from the model draw's begin step.
    D3D11Batch.PreparedKey = 0;
    const int before = GraphicsSys.DrawCallCount;

    EXPECT_EQ(MV1_DrawModelMeshes(model), 0);
    EXPECT_EQ(GraphicsSys.DrawCallCount, before);
    EXPECT_EQ(D3D11Batch.PreparedKey, 0xFFFFFFFFu) << "the begin made the next 2D draw prepare again";
    EXPECT_EQ(BufferFloats(D3D11Buffer_PixelParams, 16)[0], 1.0f) << "the begin sent the alpha-multiplied flag";
    const float* rows = BufferFloats(D3D11Buffer_ViewProjection, 176);
    EXPECT_EQ(rows[3], 5.0f) << "the end sent the world matrix again";
    EXPECT_EQ(rows[7], 6.0f);
    EXPECT_EQ(rows[11], 7.0f);
    EXPECT_EQ(DrawSettings.AdditiveColor[0], 10);
    EXPECT_EQ(DrawSettings.AdditiveColor[1], 20);
    EXPECT_EQ(DrawSettings.AdditiveColor[2], 30);
    EXPECT_EQ(model->DrawPending, 0);
}

// Builds one list of each vertex type on a single base and counts the draw calls of each pass.
TEST_F(ModelDrawD3D11, EveryListTypeThePackedCopiesAndTheToonOutlineDraw) {
    ModelBuilder& b = NewBuilder();
    for (const std::uint16_t type : {ModelVertex_Rigid, ModelVertex_FourBone, ModelVertex_EightBone,
                                     ModelVertex_CpuSkinned}) {
        ListSpec list;
        list.Type = type;
        // The eight-bone list gets no outline indices, so of the four lists only three take part
        // in the outline pass.
        list.OutlineIndexCount = type == ModelVertex_EightBone ? 0 : 3;
        list.MaxWeights = 2;  // as many pairs as a 48-byte record holds
        b.Lists.push_back(list);
    }
    const int base = b.BuildBase();
    ModelRecord* model = Model(b.BuildInstance(base));
    // The base's vertex buffers must exist before the draws below.
    ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(base, 1, 0), 0);
    // Returns the number of draw calls made by one model draw, and checks that the draw returned
    // 0.
    const auto calls = [model] {
        const int before = GraphicsSys.DrawCallCount;
        EXPECT_EQ(MV1_DrawModelMeshes(model), 0);
        return GraphicsSys.DrawCallCount - before;
    };
    EXPECT_EQ(calls(), 4);
    // Material type 1 with a nonzero outline width turns on the outline pass.
    model->Materials[0].Type = 1;
    model->Materials[0].OutlineWidth = 0.01f;
    EXPECT_EQ(calls(), 4 + 3) << "the outline pass draws the lists with outline indices";
    // Without the normal pass, only the three outlined lists draw.
    model->SkipNormalPass = 1;
    EXPECT_EQ(calls(), 3);
    model->SkipNormalPass = 0;
    // Drawing into a shadow map keeps the four normal draws and drops the outline pass.
    DrawSettings.ShadowMapDrawing = 1;
    EXPECT_EQ(calls(), 4) << "no outline into a shadow map";
    DrawSettings.ShadowMapDrawing = 0;
}

TEST_F(ModelDrawD3D11, PackDrawnCopiesGoInBatchesOfTheListsCapacity) {
    ModelBuilder& b = NewBuilder();
    b.PackDrawFlag = 1;
    ListSpec rigid, skinned;
    rigid.PackCount = 4;
    skinned.Type = ModelVertex_FourBone;
    skinned.PackCount = 2;
    b.Lists = {rigid, skinned};
    const int base = b.BuildBase();
    ModelRecord* model = Model(b.BuildInstance(base));
    ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(base, 1, 0), 0);
    // Room for ten copies, each MatricesPerCopy matrices. The vector must outlive every draw that
    // reads PackMatrices.
    std::vector<Matrix34> copies(static_cast<std::size_t>(10 * model->Base->MatricesPerCopy));
    model->PackMatrices = copies.data();
    model->PackCount = 10;
    const int before = GraphicsSys.DrawCallCount;
    EXPECT_EQ(MV1_DrawModelMeshes(model), 0);
    // Ten copies: the rigid list stores 4 (3 draws), the skinned one 2 (5 draws).
    EXPECT_EQ(GraphicsSys.DrawCallCount - before, 3 + 5);
    // Cleared before the vector is destroyed, so the model is not left pointing at freed matrices.
    model->PackMatrices = nullptr;
}

TEST_F(ModelDrawD3D11, ShapedListsGetTheirOwnVertexData) {
    ModelBuilder& b = NewBuilder();
    b.Meshes = {MeshSpec{0, 0, 1, 3, true}};
    // The single mesh gets one shape.
    b.ShapeCounts = {1};
    ListSpec rigid, cpu;
    cpu.Type = ModelVertex_CpuSkinned;
    b.Lists = {rigid, cpu};
    const int model = b.BuildInstance(b.BuildBase());
    ModelRecord* m = Model(model);
    // The base's set-up runs the instance's.
    ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(m->BaseHandle, 1, 0), 0);
    // The rigid list gets a vertex buffer of its own. The CPU-skinned list gets none, only a
    // position array.
    ASSERT_NE(m->ListBuffers[0].VertexBuffer, nullptr);
    EXPECT_EQ(m->ListBuffers[1].VertexBuffer, nullptr);
    ASSERT_NE(m->ListBuffers[1].Positions, nullptr) << "a CPU-skinned list keeps positions only";
    EXPECT_EQ(m->HasOwnBuffers, 1);
    EXPECT_EQ(m->ShapeChanged, 1);
    // A second set-up of the instance must reuse the buffer already made.
    void* made = m->ListBuffers[0].VertexBuffer;
    EXPECT_EQ(MV1_SetupModelInstanceVertexBuffers(model, 0), 0);
    EXPECT_EQ(m->ListBuffers[0].VertexBuffer, made) << "made once";
    // The shape update fills both: the rigid list's buffer and the CPU-skinned list's positions.
    EXPECT_EQ(MV1_UpdateShapeVertices(model), 0);
    // Positions hold three floats per vertex, so index 3 is vertex 1's x.
    EXPECT_EQ(m->ListBuffers[1].Positions[3], 1.0f) << "vertex 1 at (1, 2, 3) before its shape of rate 0";
    // One past a valid handle is not a model instance, and set-up returns -1.
    EXPECT_EQ(MV1_SetupModelInstanceVertexBuffers(model + 1, 0), -1);
}

}  // namespace
}  // namespace ModelTesting
