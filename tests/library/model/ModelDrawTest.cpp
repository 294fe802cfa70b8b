// Tests of the per-model mesh draw on the Direct3D 9 stand-in: begin and end around a model with nothing to
// draw, the mesh lists and material order, the semi-transparency test, culling, the outline width, the frame
// walk of a deep tree and an instance's own buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "Library/Main/DxMask.h"
#include "Library/Main/ReVazoz/ReVazozMesh.h"
#include "tests/library/model/ModelBufferFixture.h"

namespace ModelTesting {
namespace {

// Direct3D 9 fixture whose helpers build models from builders and count the draw calls of a model
// draw.
class ModelDraw : public ModelBuffersD3D9 {
protected:
    // Sets up the 16 x 16 back screen and resets the transform state before placing the camera for
    // that target. The transform products are recomputed last.
    void SetUp() override {
        ModelBuffersD3D9::SetUp();
        // The camera of a 16 x 16 target: at depth 0 one world unit is one pixel, the centre at (8, 8).
        DrawSettings.RenderTargets[0] = DrawTarget_BackScreen;
        DrawSettings.TargetWidth = D3D9StateTesting::Width;
        DrawSettings.TargetHeight = D3D9StateTesting::Height;
        DrawSettings.CameraViewportScale = 1.0f;
        ResetTransformState();
        ResetCameraForDrawTarget();
        RecomputeTransformProducts();
    }

    // Reads the record behind a handle as a ModelRecord, so the handle must belong to a model
    // instance.
    static ModelRecord* Model(int handle) { return reinterpret_cast<ModelRecord*>(Handle_GetRecord(handle)); }

    // A fresh builder for another model (the records point into the builders, which live until the end).
    ModelBuilder& B() { return m_builders.empty() ? Next() : m_builders.back(); }
    // Always adds a new builder, with StandInBackEndBlocks off. The deque keeps earlier builders,
    // and references to them, in place.
    ModelBuilder& Next() {
        ModelBuilder& b = m_builders.emplace_back();
        b.StandInBackEndBlocks = false;
        return b;
    }

    // A model of the last builder's frames and meshes, each mesh with one rigid list of a triangle.
    ModelRecord* Build() {
        // Uses the last builder, or makes one if there is none. Each call appends one rigid list
        // per mesh, so tests call Next() before building another model rather than building twice
        // from one builder.
        ModelBuilder& b = m_builders.empty() ? Next() : m_builders.back();
        for (int m = 0; m < static_cast<int>(b.Meshes.size()); ++m) {
            ListSpec list;
            list.Mesh = m;
            list.OutlineIndexCount = 3;
            b.Lists.push_back(list);
        }
        // The handle is kept for the tests that call handle-based functions.
        m_model = b.BuildInstance(b.BuildBase());
        return Model(m_model);
    }

    // Draw calls of one model draw.
    static int DrawCalls(ModelRecord* model) {
        // Returns the draw calls of one model draw, and checks that the draw itself returned 0.
        const int before = GraphicsSys.DrawCallCount;
        EXPECT_EQ(MV1_DrawModelMeshes(model), 0);
        return GraphicsSys.DrawCallCount - before;
    }

    // The meshes list `list` (0 opaque or material order, 1 and 2 semi-transparent) of the last draw held.
    static std::vector<int> DrawList(const ModelRecord* model, int list, int count) {
        // MeshWork stores the lists back to back, each MeshCount pointers long. With four meshes,
        // list 2 begins at entry 8.
        auto** work = static_cast<ModelMesh**>(ModelSystem.MeshWork) + list * model->Base->MeshCount;
        std::vector<int> meshes;
        // Subtracting the start of the model's mesh array turns each pointer into a mesh index.
        for (int i = 0; i < count; ++i) meshes.push_back(static_cast<int>(work[i] - model->Meshes));
        return meshes;
    }

    // Stays -1 until Build stores a handle.
    int m_model = -1;
    std::deque<ModelBuilder> m_builders;
};

TEST_F(ModelDraw, BeginAndEndRunEvenWhenNothingIsVisible) {
    for (const bool visible : {false, true}) {
        SCOPED_TRACE(visible ? "a visible frame" : "every frame invisible");
        Next();
        B().Frames = {FrameSpec{}, FrameSpec{}};
        B().Meshes = {MeshSpec{0}, MeshSpec{1}};
        ModelRecord* model = Build();
        // The material's own add colour is set to 99. The checks below expect the draw-wide
        // additive colour to stay 10, 20, 30.
        for (int m = 0; m < 2; ++m) model->Materials[0].AddColor[m] = 99;
        // In the visible case only frame 1 shows, giving one draw call. In the other case nothing
        // draws.
        for (int f = 0; f < 2; ++f) model->Frames[f].Visible = visible && f == 1;
        model->DrawPending = 1;
        ASSERT_EQ(SetDrawAdditiveColor(10, 20, 30), 0);
        // Both are zeroed so that the -1 and 2 read afterwards can only come from the model draw's
        // begin step.
        D3D9RenderState.PreparedFlags = 0;
        D3D9RenderState.ShadeMode = 0;
        EXPECT_EQ(DrawCalls(model), visible ? 1 : 0);
        EXPECT_EQ(D3D9RenderState.PreparedFlags, -1) << "the begin made the next 2D draw prepare again";
        EXPECT_EQ(D3D9RenderState.ShadeMode, 2) << "the begin set Gouraud shading";
        EXPECT_EQ(DrawSettings.AdditiveColor[0], 10);
        EXPECT_EQ(DrawSettings.AdditiveColor[1], 20);
        EXPECT_EQ(DrawSettings.AdditiveColor[2], 30);
        EXPECT_EQ(model->DrawPending, 0);
        // Resets the additive colour so the next iteration starts from zero.
        ASSERT_EQ(SetDrawAdditiveColor(0, 0, 0), 0);
    }
}

TEST_F(ModelDraw, TheMaskedDrawAModelDrawBeginsIsEndedByTheNextDraw) {
    // MaskScreen is global, so it is saved here and restored at the end of the test.
    const MaskScreenState saved = MaskScreen;
    MaskScreen.Effective = 1;
    MaskScreen.Nesting = 0;
    MaskScreen.PendingEnd = 0;
    ModelRecord* model = Build();
    // Two model draws in a row leave Nesting at 1, not 2. The second draw joins the masked draw
    // the first one left open.
    for (int draw = 0; draw < 2; ++draw) {
        EXPECT_EQ(MV1_DrawModelMeshes(model), 0);
        EXPECT_EQ(MaskScreen.Nesting, 1) << "model draws share one masked draw";
        EXPECT_EQ(MaskScreen.PendingEnd, 1);
    }
    // The next draw's own masked draw ends the open one first and is the outermost again.
    const RECT whole{0, 0, D3D9StateTesting::Width, D3D9StateTesting::Height};
    // Opening a masked draw ends the pending one before starting its own, so PendingEnd drops to 0
    // and Nesting stays 1.
    BeginMaskedDrawing(whole);
    EXPECT_EQ(MaskScreen.Nesting, 1);
    EXPECT_EQ(MaskScreen.PendingEnd, 0);
    EndMaskedDrawing(whole);
    EXPECT_EQ(MaskScreen.Nesting, 0);
    MaskScreen = saved;
}

TEST_F(ModelDraw, MeshListsFollowMaterialOrderOrTranslucency) {
    // Material order: materials 2, 0, 2, 1 draw the meshes of material 0, 1, then both of 2 in their order.
    B().Materials = {0, 0, 0};
    B().Meshes = {MeshSpec{0, 2}, MeshSpec{0, 0}, MeshSpec{0, 2}, MeshSpec{0, 1}};
    B().MaterialOrderFlag = 1;
    ModelRecord* model = Build();
    model->Materials[1].BlendParam = 100;  // semi-transparent: ignored in material order
    EXPECT_EQ(DrawCalls(model), 4);
    // All four meshes sit in list 0, because material order ignores translucency.
    EXPECT_EQ(DrawList(model, 0, 4), (std::vector<int>{1, 3, 0, 2}));

    // Otherwise opaque meshes first, then the semi-transparent ones, those of the late list last.
    Next();
    B().Materials = {0, 0};
    B().Meshes = {MeshSpec{0, 1}, MeshSpec{0, 0}, MeshSpec{0, 1}, MeshSpec{0, 0}};
    ModelRecord* sorted = Build();
    // Material 1 makes meshes 0 and 2 semi-transparent. Mesh 0 goes to the late list 2 and mesh 2
    // to list 1, leaving meshes 1 and 3 in list 0.
    sorted->Materials[1].BlendParam = 100;
    sorted->Base->Meshes[0].LateList = 1;
    EXPECT_EQ(DrawCalls(sorted), 4);
    EXPECT_EQ(DrawList(sorted, 0, 2), (std::vector<int>{1, 3}));
    EXPECT_EQ(DrawList(sorted, 1, 1), (std::vector<int>{2}));
    EXPECT_EQ(DrawList(sorted, 2, 1), (std::vector<int>{0}));

    // The semi-transparent draw mode leaves out a kind.
    for (const auto& [mode, calls] : {std::pair{1, 2}, std::pair{2, 2}, std::pair{0, 4}}) {
        ModelSystem.SemiTransparentMode = mode;
        EXPECT_EQ(DrawCalls(sorted), calls) << "mode " << mode;
    }
    // The mode is global, so it is reset for the tests after this one.
    ModelSystem.SemiTransparentMode = 0;
}

TEST_F(ModelDraw, SemiTransparencyOfAMesh) {
    struct Case {
        const char* name;
        void (*edit)(ModelRecord* model);
        int expected;
    };
    // Each case edits a fresh one-mesh, one-texture model, then expects 1 for semi-transparent and
    // 0 for opaque.
    const Case cases[] = {
        {"alpha blending at 255, opaque, untextured", [](ModelRecord*) {}, 0},
        {"parameter 254", [](ModelRecord* m) { m->Materials[0].BlendParam = 254; }, 1},
        {"additive blending", [](ModelRecord* m) { m->Materials[0].BlendMode = 2; }, 1},
        {"mesh override of the parameter", [](ModelRecord* m) { m->Meshes[0].BlendParamOverride = 10; }, 1},
        {"mesh override back to opaque",
         [](ModelRecord* m) { m->Materials[0].BlendMode = 0, m->Meshes[0].BlendModeOverride = 1; }, 0},
        {"diffuse alpha", [](ModelRecord* m) { m->Materials[0].Diffuse[3] = 0.5f; }, 1},
        {"colour scale alpha",
         [](ModelRecord* m) { m->Meshes[0].ColorScaleOn = 1, m->Meshes[0].ColorScale[3] = 0.5f; }, 1},
        {"colour scale with opaque alpha",
         [](ModelRecord* m) {
             // Only the alpha of the colour scale counts. Halving red with alpha at 1 stays
             // opaque.
             m->Meshes[0].ColorScaleOn = 1;
             for (float& s : m->Meshes[0].ColorScale) s = 1.0f;
             m->Meshes[0].ColorScale[0] = 0.5f;
         },
         0},
        {"frame opacity", [](ModelRecord* m) { m->Frames[0].Opacity = 0.5f; }, 1},
        {"vertex colours with a semi-transparent one",
         [](ModelRecord* m) { m->Base->Meshes[0].UseVertexDiffuse = 1, m->Base->Meshes[0].SemiTransparentVertexColor = 1; },
         1},
        {"vertex colours decide over the material alpha",
         [](ModelRecord* m) { m->Base->Meshes[0].UseVertexDiffuse = 1, m->Materials[0].Diffuse[3] = 0.5f; }, 0},
        {"opaque texture",
         [](ModelRecord* m) { m->Materials[0].DiffuseLayerCount = 1, m->Materials[0].DiffuseTextures[0] = 0; }, 0},
        {"semi-transparent texture",
         [](ModelRecord* m) {
             // Texture 0 becomes the material's only diffuse layer.
             m->Materials[0].DiffuseLayerCount = 1, m->Materials[0].DiffuseTextures[0] = 0;
             m->Textures[0].BaseSemiTransparent = 1;
         },
         1},
        {"its alpha image decides",
         [](ModelRecord* m) {
             // The alpha-image flag makes the result 0, although the base is marked
             // semi-transparent.
             m->Materials[0].DiffuseLayerCount = 1, m->Materials[0].DiffuseTextures[0] = 0;
             m->Textures[0].BaseSemiTransparent = 1;
             m->Textures[0].BaseHasAlphaImage = 1;
         },
         0},
        {"an opaque replacement decides first",
         [](ModelRecord* m) {
             // With ReplacementFlag set, the result is 0, although both the base and the user
             // graph are marked semi-transparent.
             m->Materials[0].DiffuseLayerCount = 1, m->Materials[0].DiffuseTextures[0] = 0;
             m->Textures[0].BaseSemiTransparent = m->Textures[0].UserGraphFlag = 1;
             m->Textures[0].UserGraphSemiTransparent = m->Textures[0].ReplacementFlag = 1;
         },
         0},
        {"a semi-transparent user graph",
         [](ModelRecord* m) {
             // A user graph marked semi-transparent, with no replacement flag, gives 1.
             m->Materials[0].DiffuseLayerCount = 1, m->Materials[0].DiffuseTextures[0] = 0;
             m->Textures[0].UserGraphFlag = m->Textures[0].UserGraphSemiTransparent = 1;
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new builder for each case, so one case's edits never reach the next.
        Next();
        B().TextureCount = 1;
        ModelRecord* model = Build();
        c.edit(model);
        // Resolving also marks the mesh's result as computed.
        EXPECT_EQ(MV1_ResolveMeshTranslucency(m_model, 0), c.expected);
        EXPECT_EQ(model->Meshes[0].TranslucencyComputed, 1);
    }
    // The result stays cached until the mesh is refreshed.
    ModelRecord* model = Model(m_model);
    const int cached = MV1_ResolveMeshTranslucency(m_model, 0);
    // An edit with no change bits set leaves the cached result in place.
    model->Materials[0].BlendParam = 3;
    EXPECT_EQ(MV1_ResolveMeshTranslucency(m_model, 0), cached);
    // Flagging the mesh makes the next call compute again. A blend parameter of 3 is below 255, so
    // the result becomes 1.
    MV1_SetChangeBits(&model->Meshes[0].Change, model->Meshes[0].ChangeWord);
    EXPECT_EQ(MV1_ResolveMeshTranslucency(m_model, 0), 1);
    // Mesh 1 does not exist on a one-mesh model, and neither does -1. A bad handle also gives -1.
    EXPECT_EQ(MV1_ResolveMeshTranslucency(m_model, 1), -1);
    EXPECT_EQ(MV1_ResolveMeshTranslucency(m_model, -1), -1);
    EXPECT_EQ(MV1_ResolveMeshTranslucency(m_model + 1, 0), -1);
}

TEST_F(ModelDraw, FramesOutsideTheViewAreCulledUnlessTheyCannotBe) {
    struct Case {
        const char* name;
        float box[6];
        float moveX;  // the frame's world matrix translation
        int shadowMap, packDraw, hasBox;
        int drawn;
    };
    // A box is written here as its minimum x, y, z, then its maximum. On the 16 x 16 target, x and
    // y from 6 to 10 lie on screen.
    const Case cases[] = {
        {"inside", {6, 6, 0, 10, 10, 1}, 0, 0, 0, 1, 1},
        {"outside", {1e6f, 1e6f, 0, 1e6f + 1, 1e6f + 1, 1}, 0, 0, 0, 1, 0},
        {"moved outside by its matrix", {6, 6, 0, 10, 10, 1}, 1e6f, 0, 0, 1, 0},
        {"moved inside by its matrix", {1e6f, 6, 0, 1e6f + 4, 10, 1}, -1e6f, 0, 0, 1, 1},
        {"behind the camera", {6, 6, -1e5f, 10, 10, -1e5f + 1}, 0, 0, 0, 1, 0},
        {"outside without a box", {1e6f, 1e6f, 0, 1e6f + 1, 1e6f + 1, 1}, 0, 0, 0, 0, 1},
        {"outside into a shadow map", {1e6f, 1e6f, 0, 1e6f + 1, 1e6f + 1, 1}, 0, 1, 0, 1, 1},
        {"outside, pack-drawn", {1e6f, 1e6f, 0, 1e6f + 1, 1e6f + 1, 1}, 0, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Next();
        // The frame's box, pack-draw flag and world translation come from the case.
        B().Frames[0].HasBox = c.hasBox != 0;
        std::memcpy(B().Frames[0].Box, c.box, sizeof c.box);
        B().PackDrawFlag = c.packDraw;
        ModelRecord* model = Build();
        // One packed copy, for the pack-drawn case.
        model->PackCount = 1;
        // Moves frame 0 along x. In the "moved inside" case, the box's x range 1e6 to 1e6 + 4
        // shifts to 0 to 4, which is on screen.
        static_cast<Matrix34*>(model->Matrices)[0].m[0][3] = c.moveX;
        // Culling is skipped when drawing into a shadow map. The flag is cleared after each case.
        DrawSettings.ShadowMapDrawing = c.shadowMap;
        EXPECT_EQ(DrawCalls(model), c.drawn);
        DrawSettings.ShadowMapDrawing = 0;
    }
}

TEST_F(ModelDraw, OutlinesStayAtLeastTheMinimumWideOnScreen) {
    struct Case {
        float width, dotWidth, expected;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 1.0f},      // half a pixel, at least one: doubled
        {0.5f, 0.0f, 1.125f},    // no dot width: at least 1.125 pixels
        {2.0f, 1.0f, 2.0f},      // wide enough already
        {1e-9f, 1.0f, 1e-2f},    // projected below 1e-8: multiplied by 1e7
    };
    B().Frames = {FrameSpec{}};
    ModelRecord* model = Build();
    // The frame stands at the screen centre, at depth 0.
    Matrix34& world = static_cast<Matrix34*>(model->Matrices)[0];
    // With the frame at the centre and depth 0, one world unit is one pixel, so the widths below
    // read directly as pixels.
    world.m[0][3] = 8.0f, world.m[1][3] = 8.0f;
    for (const Case& c : cases) {
        // Each case starts from a plain material carrying only the two widths under test.
        ModelMaterialRecord material = ModelBuilder::PlainMaterial();
        material.OutlineWidth = c.width;
        material.OutlineDotWidth = c.dotWidth;
        // The tolerance is relative: one part in ten thousand of the expected width.
        EXPECT_NEAR(MV1_OutlineDrawWidth(&model->Frames[0], material), c.expected, c.expected * 1e-4f)
            << c.width << " " << c.dotWidth;
    }
}

TEST_F(ModelDraw, EveryListTypeAndTheToonOutlineDraw) {
    // No texture set: the toon lighting still has room for the two coordinates it writes per vertex.
    B().Meshes = {MeshSpec{0, 0, 0, 3}};
    for (const std::uint16_t type : {ModelVertex_Rigid, ModelVertex_FourBone, ModelVertex_EightBone,
                                     ModelVertex_CpuSkinned}) {
        ListSpec list;
        list.Type = type;
        // As in the Direct3D 11 test, the eight-bone list has no outline indices, so three lists
        // are outlined.
        list.OutlineIndexCount = type == ModelVertex_EightBone ? 0 : 3;
        B().Lists.push_back(list);
    }
    const int base = B().BuildBase();
    ModelRecord* model = Model(B().BuildInstance(base));
    EXPECT_EQ(DrawCalls(model), 4);
    model->Materials[0].Type = 1;
    model->Materials[0].OutlineWidth = 0.01f;
    EXPECT_EQ(DrawCalls(model), 4 + 3) << "the outline pass draws the lists with outline indices";
    // With the normal pass skipped, the three outlines remain. Skipping the outline pass as well
    // leaves nothing.
    model->SkipNormalPass = 1;
    EXPECT_EQ(DrawCalls(model), 3);
    model->SkipOutlinePass = 1;
    EXPECT_EQ(DrawCalls(model), 0);
    model->SkipNormalPass = model->SkipOutlinePass = 0;
    // An alpha of 1e-7 makes the material count as fully transparent, so neither pass draws.
    model->Materials[0].Diffuse[3] = 1e-7f;
    EXPECT_EQ(DrawCalls(model), 0) << "a fully transparent material draws nothing";
}

TEST_F(ModelDraw, ADeepFrameTreeIsWalkedWhole) {
    // A single chain: each frame's parent is the one before it, frame 0 has parent -1, and each
    // frame holds one mesh.
    constexpr int Depth = 2000;
    B().Frames.assign(Depth, FrameSpec{});
    B().Meshes.clear();
    for (int f = 0; f < Depth; ++f) {
        B().Frames[static_cast<std::size_t>(f)].Parent = f - 1;
        B().Meshes.push_back(MeshSpec{f});
    }
    const int base = B().BuildBase();
    ModelRecord* model = Model(B().BuildInstance(base));
    // The model's own opacity and colour scale must reach the deepest mesh unchanged.
    model->Opacity = 0.5f;
    model->ColorScaleOn = 1;
    for (float& s : model->ColorScale) s = 1.0f;
    model->ColorScale[3] = 0.25f;
    // Hiding frame 1000 hides every frame below it, while mesh 999 above it stays visible.
    model->Frames[1000].Visible = 0;
    EXPECT_EQ(MV1_DrawModelMeshes(model), 0);
    const ModelMesh& deepest = model->Meshes[Depth - 1];
    EXPECT_EQ(deepest.CombinedOpacity, 0.5f);
    EXPECT_EQ(deepest.CombinedColorScaleOn, 1) << "the model's colour scale reaches every level";
    EXPECT_EQ(deepest.CombinedColorScale[3], 0.25f);
    EXPECT_EQ(deepest.CombinedVisible, 0);
    EXPECT_EQ(model->Meshes[999].CombinedVisible, 1);
    // Every word of the change block is zero after the draw, so the draw clears all change bits it
    // handled.
    for (std::size_t w = 0; w < B().Instance(0).ChangeBlock.size(); ++w)
        EXPECT_EQ(B().Instance(0).ChangeBlock[w], 0u) << "word " << w;

    // A change deep down refreshes that subtree only.
    model->Frames[1500].Opacity = 0.5f;
    model->Frames[1000].Visible = 1;  // not flagged: stays as it was drawn
    MV1_SetChangeBits(&model->Frames[1500].Change, model->Frames[1500].ChangeWord);
    // Flagging frame 1500 also sets the bit of frame 1999.
    EXPECT_NE(*model->Frames[Depth - 1].ChangeWord & model->Frames[Depth - 1].Change.Bit, 0u)
        << "a frame's mask covers everything below it";
    EXPECT_EQ(MV1_DrawModelMeshes(model), 0);
    EXPECT_EQ(model->Meshes[Depth - 1].CombinedOpacity, 0.25f);
    EXPECT_EQ(model->Meshes[1499].CombinedOpacity, 0.5f);
    // Frame 1000 was not flagged, so the deepest mesh keeps its earlier hidden state.
    EXPECT_EQ(model->Meshes[Depth - 1].CombinedVisible, 0);
    for (std::size_t w = 0; w < B().Instance(0).ChangeBlock.size(); ++w)
        EXPECT_EQ(B().Instance(0).ChangeBlock[w], 0u) << "word " << w;
}

TEST_F(ModelDraw, ChangeBitsOfAMeshAlone) {
    B().Frames = {FrameSpec{}, FrameSpec{}};
    B().Frames[1].Parent = 0;
    B().Meshes = {MeshSpec{0}, MeshSpec{1}};
    ModelRecord* model = Build();
    EXPECT_EQ(MV1_DrawModelMeshes(model), 0);
    // Only the mesh's bit is set, so the draw refreshes the mesh and leaves its frame's combined
    // opacity at 1.
    model->Meshes[1].Opacity = 0.5f;
    model->Frames[1].Opacity = 0.5f;  // the frame is not flagged: only the mesh is refreshed
    MV1_SetChangeBits(&model->Meshes[1].Change, model->Meshes[1].ChangeWord);
    EXPECT_EQ(MV1_DrawModelMeshes(model), 0);
    EXPECT_EQ(model->Meshes[1].CombinedOpacity, 0.5f);
    EXPECT_EQ(model->Frames[1].CombinedOpacity, 1.0f);
    // The draw cleared the mesh's bit.
    EXPECT_EQ(model->Meshes[1].ChangeWord[0] & model->Meshes[1].Change.Bit, 0u);
    // Setting a bit already set changes nothing; clearing a frame clears its subtree.
    MV1_SetChangeBits(&model->Frames[1].Change, model->Frames[1].ChangeWord);
    MV1_SetChangeBits(&model->Frames[0].Change, model->Frames[0].ChangeWord);
    EXPECT_EQ(model->Meshes[0].ChangeWord[0] & model->Meshes[0].Change.Bit, model->Meshes[0].Change.Bit);
    // Clearing frame 0 zeroes the first change word, taking along frame 1's bit set just above.
    MV1_ClearChangeBits(&model->Frames[0].Change, model->Frames[0].ChangeWord);
    EXPECT_EQ(B().Instance(0).ChangeBlock[0], 0u);
}

TEST_F(ModelDraw, InstanceBuffersForShapedLists) {
    B().Meshes = {MeshSpec{0, 0, 1, 3, true}};
    B().ShapeCounts = {1};
    ModelRecord* model = Build();
    // Sets up the base first. The checks below then set up the instance alone.
    ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(model->BaseHandle, 1, 0), 0);
    EXPECT_EQ(MV1_SetupModelInstanceVertexBuffers(m_model + 1, 0), -1);
    // With no shader model 2.0 and no hardware vertex processing, set-up succeeds without making a
    // buffer.
    D3D9DeviceInfo.Vs20 = 0;
    D3D9DeviceInfo.HardwareVertexProcessing = 0;
    EXPECT_EQ(MV1_SetupModelInstanceVertexBuffers(m_model, 0), 0);
    EXPECT_EQ(model->ListBuffers[0].VertexBuffer, nullptr) << "drawn from system memory: no buffer";
    D3D9DeviceInfo.Vs20 = 1;
    // ShapeChanged is cleared first, so the 1 read afterwards comes from this set-up.
    model->ShapeChanged = 0;
    EXPECT_EQ(MV1_SetupModelInstanceVertexBuffers(m_model, 0), 0);
    EXPECT_NE(model->ListBuffers[0].VertexBuffer, nullptr);
    EXPECT_EQ(model->HasOwnBuffers, 1);
    EXPECT_EQ(model->ShapeChanged, 1) << "the shape update fills the new buffer";
    void* made = model->ListBuffers[0].VertexBuffer;
    // A second call keeps the buffer it already made.
    EXPECT_EQ(MV1_SetupModelInstanceVertexBuffers(m_model, 0), 0);
    EXPECT_EQ(model->ListBuffers[0].VertexBuffer, made) << "made once";
}

}  // namespace
}  // namespace ModelTesting
