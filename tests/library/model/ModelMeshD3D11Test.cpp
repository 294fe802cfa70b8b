// Tests of model meshes on Direct3D 11: the shader choice, the material's blend and transparency rules, every
// built-in model and standard-3D shader compiling on the stand-in, a lit quad of vertex type 5 against the
// lighting formulas evaluated on the CPU, bone and world matrices and CPU skinning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11Mesh.h"
#include "tests/library/d3d11/D3D11DrawFixture.h"
#include "tests/library/model/ModelBufferFixture.h"

namespace ModelTesting {
namespace {

using D3D11DrawTesting::D3D11DrawDevice;
using namespace RaZod;
using namespace Win32;

// A lit baseline material: diffuse (0.6, 0.5, 0.4, 1), one diffuse layer, -1 in every texture and
// ramp slot, and BlendParam 255; each test changes only the fields it studies.
ModelMaterialRecord PlainMaterial() {
    ModelMaterialRecord m{};
    const float diffuse[4] = {0.6f, 0.5f, 0.4f, 1.0f};
    std::copy(diffuse, diffuse + 4, m.Diffuse);
    m.DiffuseLayerCount = 1;
    m.DiffuseTextures[0] = m.DiffuseTextures[1] = -1;
    m.NormalMapTexture = m.SpecularMapTexture = m.SphereMapTexture = -1;
    m.DiffuseRamp = m.SpecularRamp = -1;
    m.BlendParam = 255;
    return m;
}

// A draw context over the material at full opacity with both overrides at -1, so the material's
// own blend mode and parameter apply.
ModelMeshDrawContext ContextOf(const ModelMaterialRecord* material) {
    ModelMeshDrawContext c{};
    c.Material = material;
    c.OpacityRate = 1.0f;
    c.BlendModeOverride = c.BlendParamOverride = -1;
    return c;
}

class ModelMeshD3D11 : public D3D11DrawDevice {
protected:
    void SetUp() override {
        D3D11DrawDevice::SetUp();
        // Every test needs the model shader pack unpacked into the code tables, and the unpack
        // must answer 1.
        ASSERT_EQ(Graphics_D3D11_ShaderCode_UnpackModel(), 1);
    }
    void TearDown() override {
        // ModelModes is global, so resetting it keeps one test's AlternativeOutput from reaching
        // the next.
        ModelModes = ModelModeFlags{};
        D3D11DrawDevice::TearDown();
    }

    // World and view at the identity (the front end's view too, which places the lights), and a projection
    // keeping x and y and scaling depth by 0.1; returns the identity. The caller applies the view matrix again
    // after setting its lights.
    static Matrix4 UseOrthographicCamera() {
        Matrix4 identity{};
        for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
        DrawSettings.Transform.ViewF = identity;
        Matrix4 projection = identity;
        projection.m[2][2] = 0.1f;
        Graphics_D3D11_ApplyWorldMatrix(&identity);
        Graphics_D3D11_UploadProjectionMatrix(&projection);
        return identity;
    }

    // Lights of the given types (1 point, 2 spot, 3 directional) in slots 0, 1, ...; the others off.
    static void UseLights(const std::vector<int>& types) {
        // Only the types and enable flags are written, straight into the render-state cache; light
        // positions and colours are left as they were.
        D3D11RenderStateCacheState& c = D3D11RenderStateCache;
        for (int k = 0; k < D3D11_LIGHT_SLOTS; ++k) {
            c.LightEnabled[k] = k < static_cast<int>(types.size()) ? 1 : 0;
            c.Lights[k].Type = k < static_cast<int>(types.size()) ? types[static_cast<std::size_t>(k)] : 0;
        }
    }
};

// ---- the shader choice ----

TEST_F(ModelMeshD3D11, TheShaderChoiceFollowsMaterialLightsAndFog) {
    const LightCombinationTables& lights = D3D11ShaderCode.Lights;
    // ThreeLight is indexed by the types of slots 0 to 2 in base 4 (first * 16 + second * 4 +
    // third), so directional, spot, point gives 48 + 8 + 1 = 57.
    const int dirPointSpot = lights.ThreeLight[3 * 16 + 2 * 4 + 1];
    // The reduced table is indexed in base 3 with directional counting 2 and spot and point both
    // 1: the same three lights give 2 * 9 + 1 * 3 + 1 = 22.
    const int classes = lights.ThreeLightReduced[2 * 9 + 1 * 3 + 1];
    const int directional = lights.ThreeLight[3 * 16];
    const int directionalClass = lights.ThreeLightReduced[2 * 9];
    struct Case {
        const char* name;
        int type, alphaTest, alphaFunc, lighting;
        std::vector<int> lights;
        int fog;  // 0 off, else the mode
        int vertexType;
        int vertex, pixel, perPixel;
    };
    // Read across the cases: a per-pixel or unlit vertex slot is its base plus the fog mode plus 4
    // * (normal map + 2 * vertex type), so vertex type 1 with fog 3 adds 3 + 8; per-pixel pixel
    // slots add 2 * (lights - 1); alpha funcs 7 and 2 add 1 while func 5 adds nothing; special
    // types 3 and 8 take SpecialPixel + 2 * type and ignore fog.
    const std::vector<Case> cases = {
        {"one light, no alpha test", 0, 0, 0, 1, {3}, 0, 0,
         ModelD3D11_VertexLightingVertex + directional, ModelD3D11_VertexLightingPixel + 2 * directionalClass, 0},
        {"alpha test greater", 0, 1, 5, 1, {3}, 0, 0,
         ModelD3D11_VertexLightingVertex + directional, ModelD3D11_VertexLightingPixel + 2 * directionalClass, 0},
        {"alpha test greater or equal", 0, 1, 7, 1, {3}, 0, 0,
         ModelD3D11_VertexLightingVertex + directional, ModelD3D11_VertexLightingPixel + 1 + 2 * directionalClass, 0},
        {"three lights per vertex", 0, 0, 0, 1, {3, 2, 1}, 0, 0,
         ModelD3D11_VertexLightingVertex + dirPointSpot, ModelD3D11_VertexLightingPixel + 2 * classes, 0},
        {"four lights per pixel", 0, 0, 0, 1, {3, 2, 1, 1}, 0, 0,
         ModelD3D11_PixelLightingVertex, ModelD3D11_PixelLightingPixel + 2 * 3, 1},
        {"six lights per pixel, four bones, fog 3", 0, 0, 0, 1, {3, 3, 2, 2, 1, 1}, 3, 1,
         ModelD3D11_PixelLightingVertex + 3 + 4 * 2, ModelD3D11_PixelLightingPixel + 2 * 5, 1},
        {"toon 1 with four lights", 1, 0, 0, 1, {3, 2, 1, 1}, 0, 0,
         ModelD3D11_PixelLightingVertex, ModelD3D11_PixelLightingToon1Pixel + 2 * 3, 1},
        {"lighting off whatever the lights", 0, 0, 0, 0, {3, 2, 1, 1}, 2, 0,
         ModelD3D11_UnlitVertex + 2, ModelD3D11_UnlitPixel, 0},
        {"lighting off, toon 2", 2, 1, 7, 0, {3}, 0, 0, ModelD3D11_UnlitVertex, ModelD3D11_UnlitToon2Pixel + 1, 0},
        {"type 3 ignores fog and lights", 3, 0, 0, 1, {3, 2, 1, 1}, 1, 0,
         ModelD3D11_UnlitVertex, ModelD3D11_SpecialPixel + 6, 0},
        {"type 8 with alpha test, eight bones", 8, 1, 2, 1, {3}, 1, 2,
         ModelD3D11_UnlitVertex + 4 * 4, ModelD3D11_SpecialPixel + 1 + 16, 0},
        {"CPU-skinned counts as rigid", 0, 0, 0, 1, {3}, 0, ModelVertex_CpuSkinned,
         ModelD3D11_VertexLightingVertex + directional, ModelD3D11_VertexLightingPixel + 2 * directionalClass, 0},
    };
    for (const Case& k : cases) {
        ModelMaterialRecord material = PlainMaterial();
        material.Type = k.type;
        material.AlphaTestEnable = k.alphaTest;
        material.AlphaFunc = k.alphaFunc;
        // AlphaRef 100 is what the cache must show after the set-up whenever the case enables the
        // alpha test.
        material.AlphaRef = 100;
        const ModelMeshDrawContext context = ContextOf(&material);
        UseLights(k.lights);
        Graphics_D3D11_ApplyLightingEnable(k.lighting);
        // Fog enable follows the mode, so mode 0 also means fog off.
        Graphics_D3D11_ApplyFogEnable(k.fog != 0);
        Graphics_D3D11_ApplyFogMode(k.fog);
        ModelD3D11ShaderChoice choice;
        // The trailing 0 is the outline flag; the choice itself binds nothing, the set-up below
        // does.
        MV1_D3D11_ChooseShaders(&context, k.vertexType, 0, &choice);
        EXPECT_EQ(choice.VertexSlot, k.vertex) << k.name;
        EXPECT_EQ(choice.PixelSlot, k.pixel) << k.name;
        EXPECT_EQ(choice.PerPixel, k.perPixel) << k.name;
        // The set-up binds what it chose and the reference of the alpha test (-1 without one).
        ASSERT_EQ(MV1_D3D11_ShaderSetup(&context, k.vertexType, 0), 1) << k.name;
        const D3D11RenderStateCacheState& c = D3D11RenderStateCache;
        EXPECT_EQ(c.VertexShader, D3D11Shaders.ModelVertex[k.vertex]) << k.name;
        EXPECT_EQ(c.PixelShader, D3D11Shaders.ModelPixel[k.pixel]) << k.name;
        // CPU-skinned lists count as rigid for the input layout too, so they expect layout 0 of
        // the first row.
        const int skin = k.vertexType == ModelVertex_CpuSkinned ? 0 : k.vertexType;
        EXPECT_EQ(c.InputLayout, D3D11InputLayouts.Model[0][skin]) << k.name;
        EXPECT_EQ(c.AlphaTestRef, k.alphaTest ? 100 : -1) << k.name;
    }
}

TEST_F(ModelMeshD3D11, OutlinesShadowMapsAndTheAlternativeOutputTakeTheirOwnTables) {
    ModelMaterialRecord material = PlainMaterial();
    material.Type = 1;
    // A normal-map handle of 0 is a real graph index, unlike the -1 of PlainMaterial, so the
    // normal-map variants are chosen.
    material.NormalMapTexture = 0;
    const ModelMeshDrawContext context = ContextOf(&material);
    UseLights({3});
    Graphics_D3D11_ApplyLightingEnable(1);
    Graphics_D3D11_ApplyFogEnable(1);
    Graphics_D3D11_ApplyFogMode(1);
    ModelD3D11ShaderChoice choice;
    MV1_D3D11_ChooseShaders(&context, 1, 1, &choice);
    // Outline of vertex type 1 with normal map and fog mode 1: OutlineVertex + 1 + 4 * (1 + 2 *
    // 1), drawn with the unlit pixel shader.
    EXPECT_EQ(choice.VertexSlot, ModelD3D11_OutlineVertex + 1 + 4 * (1 + 2));
    EXPECT_EQ(choice.PixelSlot, ModelD3D11_UnlitPixel);
    DrawSettings.ShadowMapDrawing = 1;
    MV1_D3D11_ChooseShaders(&context, 1, 1, &choice);
    // Shadow-map outlines drop fog from the index: base + normal map 1 + 2 * vertex type 1.
    EXPECT_EQ(choice.VertexSlot, ModelD3D11_ShadowOutlineVertex + 1 + 2);
    EXPECT_EQ(choice.PixelSlot, ModelD3D11_ShadowPixel);
    MV1_D3D11_ChooseShaders(&context, 0, 0, &choice);
    // A shadow pass of vertex type 0 with the normal map is base + 1, and the toon material (type
    // 1) takes the toon shadow pixel shader.
    EXPECT_EQ(choice.VertexSlot, ModelD3D11_ShadowVertex + 1);
    EXPECT_EQ(choice.PixelSlot, ModelD3D11_ShadowToonPixel);
    DrawSettings.ShadowMapDrawing = 0;
    ModelModes.AlternativeOutput = 1;
    MV1_D3D11_ChooseShaders(&context, 2, 0, &choice);
    // The alternative output uses the per-pixel vertex table: vertex type 2 with normal map gives
    // 4 * (1 + 2 * 2) = 20, and the fog mode 1 still set adds nothing.
    EXPECT_EQ(choice.VertexSlot, ModelD3D11_PixelLightingVertex + 4 * (1 + 2 * 2));
    EXPECT_EQ(choice.PixelSlot, ModelD3D11_AlternativeOutputPixel + 1);
    // The set-up must also find and bind that alternative pair.
    EXPECT_EQ(MV1_D3D11_ShaderSetup(&context, 2, 0), 1);
}

// ---- material ----

TEST_F(ModelMeshD3D11, ANearlyTransparentDiffuseSkipsTheMesh) {
    struct Case {
        float alpha, scale;
        int drawn;
    };
    // Diffuse alpha is paired with the colour-scale alpha: 1e-7 and 0 skip, 2e-7 draws, and 1
    // times 1e-8 also skips, so it is the product of the two alphas that meets the cut-off; the
    // set-up answers 0 for a skipped mesh and 1 for a drawn one.
    const Case cases[] = {{1e-7f, 1.0f, 0}, {0.0f, 1.0f, 0}, {2e-7f, 1.0f, 1}, {1.0f, 1e-8f, 0}, {0.5f, 0.5f, 1}};
    for (const Case& k : cases) {
        ModelMaterialRecord material = PlainMaterial();
        material.Diffuse[3] = k.alpha;
        ModelMeshDrawContext context = ContextOf(&material);
        context.ColorScaleOn = 1;
        // All 16 scale entries are 1, so only the alpha entry at index 3 varies between cases.
        std::fill(context.ColorScale, context.ColorScale + 16, 1.0f);
        context.ColorScale[3] = k.scale;
        EXPECT_EQ(MV1_D3D11_SetupMeshMaterial(&context), k.drawn) << k.alpha << " x " << k.scale;
    }
}

TEST_F(ModelMeshD3D11, BlendModesFiveToNineTwelveThirteenAndAboveFourteenKeepTheBlendState) {
    struct Case {
        int mode, premultiplied;
        int expected;  // -1: the state stays
    };
    // Modes map to themselves except 3, which becomes 16; with premultiplied alpha 1 becomes 17
    // and 2 becomes 18.
    std::vector<Case> cases = {{0, 0, 0},  {1, 0, 1},  {1, 1, 17}, {2, 0, 2},   {2, 1, 18},
                               {3, 0, 16}, {4, 0, 4},  {10, 0, 10}, {11, 0, 11}, {14, 0, 14}};
    // These modes leave the blend key unchanged, which shows as the 21 set just before each call.
    for (int mode : {5, 6, 7, 8, 9, 12, 13, 15, 16, 30}) cases.push_back({mode, 0, -1});
    for (const Case& k : cases) {
        Graphics_D3D11_ApplyBlendMode(21, nullptr, 0);  // a mode no mesh maps to
        ModelMaterialRecord material = PlainMaterial();
        material.BlendMode = k.mode;
        ModelMeshDrawContext context = ContextOf(&material);
        context.PremultipliedAlpha = k.premultiplied;
        ASSERT_EQ(MV1_D3D11_SetupMeshMaterial(&context), 1);
        EXPECT_EQ(D3D11RenderStateCache.BlendKey.Mode, k.expected < 0 ? 21 : k.expected) << "mode " << k.mode;
        // The mesh's override wins over the material's mode.
        material.BlendMode = 0;
        // With the material's mode back at 0, the override alone must produce the same key.
        context.BlendModeOverride = k.mode;
        Graphics_D3D11_ApplyBlendMode(21, nullptr, 0);
        MV1_D3D11_SetupMeshMaterial(&context);
        EXPECT_EQ(D3D11RenderStateCache.BlendKey.Mode, k.expected < 0 ? 21 : k.expected) << "override " << k.mode;
    }
    // Drawing into a shadow map always blends with mode 0 and culls nothing.
    ModelMaterialRecord material = PlainMaterial();
    material.BlendMode = 1;
    ModelMeshDrawContext context = ContextOf(&material);
    // Culling is requested so the shadow pass can be seen replacing it with no culling.
    context.CullMode = 1;
    DrawSettings.ShadowMapDrawing = 1;
    MV1_D3D11_SetupMeshMaterial(&context);
    EXPECT_EQ(D3D11RenderStateCache.BlendKey.Mode, 0);
    EXPECT_EQ(D3D11RenderStateCache.RasterizerKey.CullMode, D3D11_CULL_NONE);
    DrawSettings.ShadowMapDrawing = 0;
}

TEST_F(ModelMeshD3D11, TheMaterialSetsFactorColourSpecularAndTheOutlineItsOwnColours) {
    ModelMaterialRecord material = PlainMaterial();
    material.BlendParam = 200;
    // A specular blue of only 2e-5 is still enough for the set-up to enable specular.
    const float specular[4] = {0.0f, 0.0f, 2e-5f, 1.0f};
    std::copy(specular, specular + 4, material.Specular);
    material.OutlineColor[0] = 0.25f;
    ModelMeshDrawContext context = ContextOf(&material);
    context.OpacityRate = 0.5f;
    ASSERT_EQ(MV1_D3D11_SetupMeshMaterial(&context), 1);
    const std::uint8_t* pixel = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_PixelParams);
    float factor[4];
    std::memcpy(factor, pixel, sizeof factor);
    // BlendParam 200 times OpacityRate 0.5 gives 100, sent as the factor colour's alpha 100 / 255
    // in the first four floats of the pixel parameters.
    EXPECT_FLOAT_EQ(factor[3], 100.0f / 255.0f);
    EXPECT_EQ(D3D11RenderStateCache.SpecularEnable, 1);
    EXPECT_FLOAT_EQ(D3D11RenderStateCache.Material.Diffuse[0], 0.6f);

    // The outline set-up replaces the material with the outline colour at alpha 1 and no specular,
    // culls front faces, and writes the width 1.5 into all four floats at byte 224 of the
    // view-projection buffer.
    MV1_D3D11_SetupOutlineMaterial(&context, 1.5f);
    const D3D11Material& m = D3D11RenderStateCache.Material;
    EXPECT_FLOAT_EQ(m.Diffuse[0], 0.25f);
    EXPECT_FLOAT_EQ(m.Diffuse[3], 1.0f);
    EXPECT_FLOAT_EQ(m.Specular[2], 0.0f);
    EXPECT_EQ(D3D11RenderStateCache.SpecularEnable, 0);
    EXPECT_EQ(D3D11RenderStateCache.RasterizerKey.CullMode, D3D11_CULL_FRONT);
    float width[4];
    std::memcpy(width, Graphics_D3D11_StandardBufferBytes(D3D11Buffer_ViewProjection) + 224, sizeof width);
    for (float w : width) EXPECT_FLOAT_EQ(w, 1.5f);
}

// ---- matrices ----

TEST_F(ModelMeshD3D11, WorldAndBoneMatricesGoToTheirBufferBytes) {
    std::vector<Matrix34> table(6);
    // Entry i, row r, column c holds 100 i + 10 r + c, so any misplaced row among the 12 floats of
    // a matrix is told apart.
    for (int i = 0; i < 6; ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) table[static_cast<std::size_t>(i)].m[r][c] = static_cast<float>(100 * i + 10 * r + c);
    ModelTriangleList list{};
    list.BoneCount = 2;
    list.Bones[0] = 5;
    list.Bones[1] = 2;
    // Bones lists table indices in buffer order: slot 0 gets table[5] and slot 1 table[2], 48
    // bytes (3 rows of 4 floats) each from the start of the local-world buffer.
    MV1_D3D11_UploadBoneMatrices(table.data(), &list, 0);
    const std::uint8_t* bones = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_LocalWorld);
    EXPECT_EQ(std::memcmp(bones, &table[5], 48), 0);
    EXPECT_EQ(std::memcmp(bones + 48, &table[2], 48), 0);
    // With the flag at 0 the world matrix lands 176 bytes into the view-projection buffer.
    MV1_D3D11_SetWorldMatrix34(&table[3], 0);
    EXPECT_EQ(std::memcmp(Graphics_D3D11_StandardBufferBytes(D3D11Buffer_ViewProjection) + 176, &table[3], 48), 0);

    // Doubles: without the shadow flag the view matrix is folded in and the device's view becomes the identity.
    DrawSettings.ModelDoublePrecision = 1;
    Matrix4D view{};
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0;
    view.m[3][0] = -1e6;  // the camera stands far out on x
    DrawSettings.Transform.View = view;
    Matrix34D world{};
    world.m[0][0] = world.m[1][1] = world.m[2][2] = 1.0;
    world.m[0][3] = 1e6 + 0.25;  // the model stands there too
    // In doubles the view's -1e6 cancels the world's 1e6 + 0.25, leaving 0.25 as the stored x
    // translation, and the view written at byte 128 shows 0 in its fourth float.
    MV1_D3D11_SetWorldMatrix34(&world, 0);
    float stored[12];
    const std::uint8_t* vp = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_ViewProjection);
    std::memcpy(stored, vp + 176, sizeof stored);
    EXPECT_FLOAT_EQ(stored[3], 0.25f);
    float viewRow[4];
    std::memcpy(viewRow, vp + 128, sizeof viewRow);
    EXPECT_FLOAT_EQ(viewRow[3], 0.0f);
    // With the flag at 1 nothing is folded, so the stored x translation is the world's own 1e6 +
    // 0.25, within the float comparison's tolerance of 1e6.
    MV1_D3D11_SetWorldMatrix34(&world, 1);
    std::memcpy(stored, vp + 176, sizeof stored);
    EXPECT_FLOAT_EQ(stored[3], 1e6f);
    DrawSettings.ModelDoublePrecision = 0;
}

// ---- every built-in shader compiles ----

TEST_F(ModelMeshD3D11, EveryModelAndStandard3DShaderCompilesOnTheStandIn) {
    // The standard-3D pack is unpacked here, since the fixture only unpacks the model pack.
    ASSERT_EQ(Graphics_D3D11_ShaderCode_UnpackNormal3D(), 1);
    // The vertex-shader tables of the model pack.
    const int vertexTables[][2] = {{ModelD3D11_PixelLightingVertex, 48}, {ModelD3D11_ShadowOutlineVertex, 6},
                                   {ModelD3D11_OutlineVertex, 24},       {ModelD3D11_ShadowVertex, 6},
                                   {ModelD3D11_UnlitVertex, 24},         {ModelD3D11_VertexLightingVertex, 960}};
    auto isVertex = [&](int slot) {
        for (const auto& t : vertexTables)
            if (slot >= t[0] && slot < t[0] + t[1]) return true;
        return false;
    };
    int failures = 0;
    for (int slot = 0; slot < D3D11ModelCodeCount; ++slot) {
        const D3D11ShaderCodeSlot& code = D3D11ShaderCode.Model[slot];
        ASSERT_GT(code.Size, 0) << "model slot " << slot;
        const int result = isVertex(slot)
                               ? Graphics_D3D11_CreateVertexShaderArray(&code, &D3D11Shaders.ModelVertex[slot], 1)
                               : Graphics_D3D11_CreatePixelShaderArray(&code, &D3D11Shaders.ModelPixel[slot], 1);
        // Every failure is counted but only the first four are reported, so one broken pack does
        // not flood the log.
        if (result != 0 && ++failures < 5) ADD_FAILURE() << "model slot " << slot;
    }
    // Standard-3D groups lie back to back in one array, and first is the running start of the
    // current group.
    int first = 0;
    for (int group = 0; group < D3D11N3_GroupCount; ++group) {
        const bool vertex = group == D3D11N3_PixelLightingVertex || group == D3D11N3_ShadowVertex ||
                            group == D3D11N3_UnlitVertex || group == D3D11N3_VertexLightingVertex;
        for (int k = 0; k < D3D11Normal3DGroupSizes[group]; ++k) {
            const D3D11ShaderCodeSlot& code = D3D11ShaderCode.Normal3D[first + k];
            ASSERT_GT(code.Size, 0) << "standard-3D slot " << first + k;
            int result;
            if (vertex) {
                // These shaders are only created to prove the code compiles and are released
                // straight away.
                ID3D11VertexShader* shader = nullptr;
                result = Graphics_D3D11_CreateVertexShaderArray(&code, &shader, 1);
                if (shader != nullptr) D3D11Obj_ReleaseVertexShader(shader);
            } else {
                ID3D11PixelShader* shader = nullptr;
                result = Graphics_D3D11_CreatePixelShaderArray(&code, &shader, 1);
                if (shader != nullptr) D3D11Obj_ReleasePixelShader(shader);
            }
            if (result != 0 && ++failures < 5) ADD_FAILURE() << "standard-3D slot " << first + k;
        }
        first += D3D11Normal3DGroupSizes[group];
    }
    EXPECT_EQ(failures, 0);
}

// ---- a lit quad of vertex type 5 against the lighting formulas ----

struct Vec3 {
    double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Unit(Vec3 a) { return a * (1.0 / std::sqrt(Dot(a, a))); }

// A light in double precision; type uses the device numbers (1 point, 2 spot, 3 directional),
// attenuation holds the constant, linear and squared terms, and theta and phi the inner and outer
// cone angles.
struct QuadLight {
    int type;
    Vec3 position, direction, diffuse, specular, ambient, attenuation;
    double theta, phi;
};

struct QuadMaterial {
    Vec3 diffuse, ambient, specular, emissive, globalAmbient;
    double power;
};

// Diffuse, specular and ambient sums of the lights at view-space P with unit normal N.
struct Sums {
    Vec3 d{}, s{}, a{};
};
// Directional lights use -N·L with no attenuation; point and spot lights use the cosine towards
// the light position and 1 / (a0 + a1 d + a2 d²), spots further weighted linearly from 0 at
// cos(phi / 2) to 1 at cos(theta / 2). Specular is Blinn-Phong with the half vector between the
// eye direction and the reversed light direction.
Sums LightAt(const std::vector<QuadLight>& lights, const QuadMaterial& m, Vec3 P, Vec3 N) {
    Sums out;
    for (const QuadLight& l : lights) {
        double f, att = 1.0;
        Vec3 L;  // the light's direction towards the vertex
        if (l.type == 3) {
            L = l.direction;
            f = std::max(0.0, -Dot(N, L));
        } else {
            const Vec3 V = l.position - P;
            const double d = std::sqrt(Dot(V, V));
            f = std::max(0.0, Dot(N, V) / d);
            L = V * (-1.0 / d);
            att = 1.0 / (l.attenuation.x + l.attenuation.y * d + l.attenuation.z * d * d);
            if (l.type == 2) {
                const double c = -Dot(l.direction, V) / d, outer = std::cos(l.phi / 2), inner = std::cos(l.theta / 2);
                // For theta 0.5 and phi 1.0 the inner cosine is about 0.969 and the outer about
                // 0.878, so a cosine of 0.92 weighs (0.92 - 0.878) / 0.091, about 0.46.
                const double w = c < outer ? 0.0 : c > inner ? 1.0 : (c - outer) / (inner - outer);
                att *= w;
            }
        }
        // The eye sits at the view-space origin, so E points from P back to it.
        const Vec3 E = Unit(P * -1.0);
        const Vec3 H = Unit(E - L);
        const double nh = Dot(N, H);
        // A half vector facing away from the normal gives no specular rather than a power of a
        // negative number.
        const double s = nh > 0 ? std::pow(nh, m.power) : 0.0;
        out.d = out.d + l.diffuse * (f * att);
        out.s = out.s + l.specular * (s * att);
        // The spot weight and distance attenuation scale the ambient term as well.
        out.a = out.a + l.ambient * m.ambient * att;
    }
    return out;
}

// Global ambient times material ambient, emissive, light ambient and diffuse sums are clamped per
// channel, specular is clamped apart, then their sum is clamped again and rounded to 0..255.
std::uint32_t ColourOf(const Sums& sums, const QuadMaterial& m) {
    auto clamp = [](double v) { return std::min(1.0, std::max(0.0, v)); };
    const Vec3 base = m.globalAmbient * m.ambient + m.emissive + sums.a + sums.d * m.diffuse;
    const Vec3 spec = sums.s * m.specular;
    const double rgb[3] = {clamp(clamp(base.x) + clamp(spec.x)), clamp(clamp(base.y) + clamp(spec.y)),
                           clamp(clamp(base.z) + clamp(spec.z))};
    std::uint32_t out = 0xFF000000u;
    // k = 0, 1, 2 shift by 16, 8 and 0, so red lands in bits 16 to 23 beside the opaque alpha.
    for (int k = 0; k < 3; ++k) out |= static_cast<std::uint32_t>(std::lround(rgb[k] * 255.0)) << (16 - 8 * k);
    return out;
}

void PutFloat3(float* at, Vec3 v) {
    at[0] = static_cast<float>(v.x), at[1] = static_cast<float>(v.y), at[2] = static_cast<float>(v.z);
}

TEST_F(ModelMeshD3D11, ALitQuadOfVertexType5MatchesTheLightingFormulas) {
    constexpr int Size = 32;
    const QuadMaterial material{{0.6, 0.5, 0.4}, {0.3, 0.3, 0.3}, {0.4, 0.45, 0.5}, {0.05, 0.02, 0.0},
                                {0.1, 0.1, 0.1}, 8.0};
    const QuadLight directional{3, {}, Unit({0.3, -0.4, 1.0}), {0.5, 0.4, 0.3}, {0.3, 0.3, 0.3}, {0.1, 0.05, 0.0},
                                {1, 0, 0}, 0, 0};
    const QuadLight spot{2, {-0.5, 0.0, 0.0}, Unit({0.2, 0.0, 1.0}), {0.3, 0.5, 0.2}, {0.4, 0.2, 0.2},
                         {0.05, 0.05, 0.05}, {1.0, 0.1, 0.02}, 0.5, 1.0};
    const QuadLight point{1, {0.5, 0.5, 0.5}, {}, {0.4, 0.2, 0.5}, {0.2, 0.4, 0.3}, {0.0, 0.05, 0.1}, {1.0, 0.2, 0.05},
                          0, 0};
    const QuadLight point2{1, {-0.6, -0.6, 1.0}, {}, {0.2, 0.3, 0.1}, {0.1, 0.1, 0.3}, {0.0, 0.0, 0.05},
                           {0.5, 0.5, 0.0}, 0, 0};
    struct Case {
        const char* name;
        std::vector<QuadLight> lights;
        bool perPixel;
    };
    const std::vector<Case> cases = {{"three lights per vertex", {directional, spot, point}, false},
                                     {"four lights per pixel", {directional, spot, point, point2}, true}};
    // A quad in view space at depth 2, normals tilting outwards (affine in x and y), in strip order.
    const Vec3 corners[4] = {{-1, 1, 2}, {1, 1, 2}, {-1, -1, 2}, {1, -1, 2}};
    // Normals are (0.3 x, 0.3 y, -1) before normalising, so the corners tilt outwards while all
    // still face the camera at the origin.
    auto normalAt = [](double x, double y) { return Vec3{0.3 * x, 0.3 * y, -1.0}; };
    const std::uint32_t white = 0xFFFFFFFFu;
    // A 1 × 1 white texture is bound so the sampled colour multiplies by 1 and the lighting alone
    // decides each pixel.
    D3D11TestSupport::Target texture(1, 1, &white);
    for (const Case& k : cases) {
        D3D11TestSupport::Target& target = UseTarget(Size, Size);
        const Matrix4 identity = UseOrthographicCamera();
        D3D11Material m{};
        PutFloat3(m.Diffuse, material.diffuse), m.Diffuse[3] = 1.0f;
        PutFloat3(m.Ambient, material.ambient), m.Ambient[3] = 1.0f;
        PutFloat3(m.Specular, material.specular), m.Specular[3] = 1.0f;
        PutFloat3(m.Emissive, material.emissive);
        m.Power = static_cast<float>(material.power);
        Graphics_D3D11_ApplyMaterial(&m, nullptr);
        float ambient[4] = {};
        PutFloat3(ambient, material.globalAmbient);
        Graphics_D3D11_ApplyGlobalAmbient(ambient);
        for (int i = 0; i < D3D11_LIGHT_SLOTS; ++i) {
            const bool on = i < static_cast<int>(k.lights.size());
            if (on) {
                const QuadLight& l = k.lights[static_cast<std::size_t>(i)];
                LightDescription d{};
                d.Type = l.type;
                PutFloat3(d.Diffuse, l.diffuse), PutFloat3(d.Specular, l.specular), PutFloat3(d.Ambient, l.ambient);
                PutFloat3(d.Position, l.position), PutFloat3(d.Direction, l.direction);
                // A range of 1000 keeps every light reaching the quad, and falloff 1 makes the
                // spot's cone weight linear, as LightAt computes it.
                d.Range = 1000.0f;
                d.Falloff = 1.0f;
                d.Attenuation0 = static_cast<float>(l.attenuation.x);
                d.Attenuation1 = static_cast<float>(l.attenuation.y);
                d.Attenuation2 = static_cast<float>(l.attenuation.z);
                d.Theta = static_cast<float>(l.theta), d.Phi = static_cast<float>(l.phi);
                Graphics_D3D11_ApplyLight(i, &d);
            }
            Graphics_D3D11_ApplyLightEnable(i, on ? 1 : 0);
        }
        Graphics_D3D11_ApplyViewMatrix(&identity);
        Graphics_D3D11_ApplyLightingEnable(1);
        Graphics_D3D11_ApplySpecularEnable(1);
        // Colours come from the material rather than the white vertex colours.
        Graphics_D3D11_ApplyDiffuseFromVertex(0);
        Graphics_D3D11_ApplySpecularFromVertex(0);
        Graphics_D3D11_ApplyFogEnable(0);
        Graphics_D3D11_ApplyShaderResources(0, 1, &texture.View);

        struct Vertex5 {
            float Position[3], Normal[3];
            // Both colours are packed 32-bit values, white here.
            std::uint32_t Diffuse, Specular;
            float Uv0[2], Uv1[2];
        } vertices[4];
        for (int v = 0; v < 4; ++v) {
            Vertex5& out = vertices[v];
            PutFloat3(out.Position, corners[v]);
            PutFloat3(out.Normal, normalAt(corners[v].x, corners[v].y));
            out.Diffuse = out.Specular = 0xFFFFFFFFu;
            out.Uv0[0] = out.Uv0[1] = out.Uv1[0] = out.Uv1[1] = 0.5f;
        }
        // The strip draws two triangles, corners 0-1-2 and 1-3-2, sharing the diagonal from corner
        // 1 to corner 2.
        ASSERT_EQ(Graphics_D3D11_DrawThroughGeneralBuffer(5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, vertices, 4, 1), 0)
            << k.name;
        const std::vector<std::uint32_t> pixels = target.Read();

        // The CPU: per vertex, the sums at the corners interpolated over each triangle; per pixel, the lighting
        // at the interpolated position and normal.
        Sums atCorner[4];
        for (int v = 0; v < 4; ++v)
            atCorner[v] = LightAt(k.lights, material, corners[v], Unit(normalAt(corners[v].x, corners[v].y)));
        int worst = 0;
        std::string where;
        for (int py = 0; py < Size; ++py)
            for (int px = 0; px < Size; ++px) {
                // Pixel centres map to [-1, 1] with y pointing up; the projection keeps x and y,
                // so these are also view-space coordinates. For Size 32, px 0 gives x = -0.96875.
                const double x = (px + 0.5) / Size * 2.0 - 1.0, y = 1.0 - (py + 0.5) / Size * 2.0;
                // Pixels within 1.25 pixel widths of the diagonal are skipped, since either
                // triangle may cover them.
                if (std::fabs(x - y) < 2.5 / Size) continue;  // the shared edge of the two triangles
                // Barycentric weights of the corners in the pixel's triangle.
                double w[4] = {};
                // Above the diagonal the pixel lies in triangle 0-1-2, below it in 1-3-2; at
                // corner 0 (-1, 1) the weights come out 1, 0, 0.
                if (y > x) {
                    w[1] = (x + 1) / 2, w[2] = (1 - y) / 2, w[0] = 1 - w[1] - w[2];
                } else {
                    w[1] = (y + 1) / 2, w[2] = (1 - x) / 2, w[3] = 1 - w[1] - w[2];
                }
                Sums s;
                if (k.perPixel) {
                    Vec3 N{};
                    // Per-pixel lighting interpolates the unit corner normals and renormalises, at
                    // the pixel's own position on the plane z = 2.
                    for (int v = 0; v < 4; ++v) N = N + Unit(normalAt(corners[v].x, corners[v].y)) * w[v];
                    s = LightAt(k.lights, material, Vec3{x, y, 2.0}, Unit(N));
                } else {
                    // Per-vertex lighting interpolates the three sums themselves, as the device
                    // interpolates vertex colours.
                    for (int v = 0; v < 4; ++v) {
                        s.d = s.d + atCorner[v].d * w[v];
                        s.s = s.s + atCorner[v].s * w[v];
                        s.a = s.a + atCorner[v].a * w[v];
                    }
                }
                const std::uint32_t expected = ColourOf(s, material);
                const std::uint32_t got = pixels[static_cast<std::size_t>(py * Size + px)];
                // Each of the three colour bytes is compared; the largest difference and where it
                // occurred are kept for the failure message, and at most 2 levels are allowed.
                for (int shift = 0; shift < 24; shift += 8) {
                    const int d = std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF));
                    if (d > worst) {
                        worst = d;
                        char text[96];
                        std::snprintf(text, sizeof text, "(%d, %d): %08X, expected %08X", px, py, got, expected);
                        where = text;
                    }
                }
            }
        EXPECT_LE(worst, 2) << k.name << " " << where;
    }
}

TEST_F(ModelMeshD3D11, TheMaterialSendsItsParameterBlockAndToonMaterialsNoAmbientOfTheirOwn) {
    // The common and pixel-parameter constant buffers are read as floats after each set-up.
    const float* common = reinterpret_cast<const float*>(D3D11ConstantBuffers.Standard[D3D11Buffer_Common]->Data);
    const float* pixel = reinterpret_cast<const float*>(D3D11ConstantBuffers.Standard[D3D11Buffer_PixelParams]->Data);
    const float global[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    Graphics_D3D11_ApplyGlobalAmbient(global);
    struct Case {
        const char* name;
        int type, rampBlend;
        float ambientTerm[3];  // global x ambient + emissive as the device gets it
        float rampBlendAlpha;
    };
    // Plain materials send global times material ambient plus emissive, 0.5 × 0.5 + 0.1 = 0.35 in
    // red; toon types 1 and 2 send the global ambient alone, and only toon 2 with ramp blend type
    // 0 sets the ramp blend alpha to 1.
    const Case cases[] = {
        {"plain", 0, 0, {0.5f * 0.5f + 0.1f, 0.25f * 0.5f + 0.2f, 0.125f * 0.5f + 0.3f}, 0.0f},
        {"toon 1: the global ambient alone", 1, 0, {0.5f, 0.25f, 0.125f}, 0.0f},
        {"toon 2 multiplying its ramp", 2, 2, {0.5f, 0.25f, 0.125f}, 0.0f},
        {"toon 2 blending its ramp by alpha", 2, 0, {0.5f, 0.25f, 0.125f}, 1.0f},
    };
    for (const Case& k : cases) {
        ModelMaterialRecord material = PlainMaterial();
        material.Type = k.type;
        material.DiffuseRampBlendType = k.rampBlend;
        std::fill(material.Ambient, material.Ambient + 4, 0.5f);
        const float emissive[4] = {0.1f, 0.2f, 0.3f, 0.0f};
        std::copy(emissive, emissive + 4, material.Emissive);
        const float params[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        std::copy(params, params + 4, material.Params);
        const ModelMeshDrawContext context = ContextOf(&material);
        // Clearing Changed first shows that each set-up marks the draw material as changed.
        DrawMaterial.Changed = 0;
        ASSERT_EQ(MV1_D3D11_SetupMeshMaterial(&context), 1) << k.name;
        EXPECT_EQ(DrawMaterial.Changed, 1) << k.name;
        for (int i = 0; i < 3; ++i) {
            // Params land at byte 724 of the common buffer and the ambient term at byte 704.
            EXPECT_FLOAT_EQ(common[724 / 4 + i], params[i]) << k.name << " parameter " << i;
            EXPECT_FLOAT_EQ(common[704 / 4 + i], k.ambientTerm[i]) << k.name << " ambient " << i;
        }
        EXPECT_EQ(pixel[24 / 4], k.rampBlendAlpha) << k.name;
    }
    // The outline leaves the block as it is.
    ModelMaterialRecord other = PlainMaterial();
    other.Params[0] = 9.0f;
    const ModelMeshDrawContext outline = ContextOf(&other);
    // The outline set-up with another material leaves the 0.25 from the last case in place.
    MV1_D3D11_SetupOutlineMaterial(&outline, 1.0f);
    EXPECT_FLOAT_EQ(common[724 / 4], 0.25f);
    // DrawMaterial is global, so its Extra values are zeroed before the test ends.
    std::fill(DrawMaterial.Extra, DrawMaterial.Extra + 4, 0.0f);
}

// ---- model meshes drawn through their set-up ----

TEST_F(ModelMeshD3D11, EveryKindOfModelShaderPairDrawsTheMesh) {
    // A quad of rigid model vertices facing the camera, then the same quad wound the other way (outline passes
    // cull front faces).
    struct ModelVertex {
        float Position[3], Normal[3];
        std::uint8_t Diffuse[4], Specular[4];
        float Set0[4], Set1[4];
    };
    // 64 bytes per vertex: position and normal (24), two byte colours (8) and two four-float sets
    // (32); the stride given when the buffer is bound must match.
    static_assert(sizeof(ModelVertex) == 64);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    // Vertices 0 to 3 are the strip facing the camera, 4 to 7 the same corners with each pair
    // swapped, which reverses the winding.
    const int order[8] = {0, 1, 2, 3, 1, 0, 3, 2};
    ModelVertex vertices[8];
    for (int v = 0; v < 8; ++v) {
        ModelVertex& out = vertices[v];
        out = ModelVertex{{corners[order[v]][0], corners[order[v]][1], 2.0f}, {0.0f, 0.0f, -1.0f}, {255, 255, 255, 255},
                          {255, 255, 255, 255}, {0.5f, 0.5f, 1.0f, 1.0f}, {0.5f, 0.5f, 1.0f, 1.0f}};
    }
    const D3D11_BUFFER_DESC desc{sizeof vertices, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{vertices, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_GE(D3D11Dev_CreateBuffer(&desc, &data, &buffer), 0);
    const std::uint32_t white = 0xFFFFFFFFu;
    D3D11TestSupport::Target texture(1, 1, &white);

    struct Case {
        const char* name;
        int type, lights, outline, shadowMap, alternative;
        int fog;                 // fog mode (0: off); red fog, linear from depth 0 to 4, exponential density 0.5
        std::uint32_t expected;  // 0: anything opaque
    };
    // From diffuse (0.6, 0.5, 0.4): unlit gives 0xFF997F66; a head-on light of (0.5, 1, 1) halves
    // red to 0x4D; the outline shows (0.25, 0.75, 0.5); linear fog halfway over depth 0 to 4 mixes
    // half red into 0xCC4033; density 0.5 at depth 2 keeps exp(-1) ≈ 0.37 of the lit colour, 0.37
    // × 77 + 0.63 × 255 ≈ 189 = 0xBD red, and the squared form matches since (0.5 × 2)² = 1.
    const std::vector<Case> cases = {
        {"unlit plain", 0, 0, 0, 0, 0, 0, 0xFF997F66u},
        {"one light per vertex", 0, 1, 0, 0, 0, 0, 0xFF4D7F66u},
        {"four lights per pixel", 0, 4, 0, 0, 0, 0, 0xFF4D7F66u},
        {"special type 5", 5, 1, 0, 0, 0, 0, 0xFF997F66u},
        {"outline", 1, 1, 1, 0, 0, 0, 0xFF40BF80u},
        {"linear fog halfway", 0, 0, 0, 0, 0, 3, 0xFFCC4033u},
        {"exponential fog", 0, 1, 0, 0, 0, 1, 0xFFBD2F26u},
        {"squared exponential fog", 0, 4, 0, 0, 0, 2, 0xFFBD2F26u},
        {"toon 1 per vertex", 1, 1, 0, 0, 0, 0, 0},
        {"toon 2 per pixel", 2, 4, 0, 0, 0, 0, 0},
        {"toon 1 unlit", 1, 0, 0, 0, 0, 0, 0},
        {"into a shadow map", 2, 1, 0, 1, 0, 0, 0},
        {"outline into a shadow map", 1, 1, 1, 1, 0, 0, 0},
        {"alternative output", 0, 1, 0, 0, 1, 0, 0},
    };
    for (const Case& k : cases) {
        D3D11TestSupport::Target& target = UseTarget(8, 8);
        const Matrix4 identity = UseOrthographicCamera();
        for (int i = 0; i < D3D11_LIGHT_SLOTS; ++i) {
            LightDescription d{};
            d.Type = 3;
            d.Direction[2] = 1.0f;
            // The lights share the colour evenly, so one and four lights give the same total (0.5,
            // 1, 1); with none, lighting is off.
            const float share = k.lights > 0 ? 1.0f / static_cast<float>(k.lights) : 0.0f;
            d.Diffuse[0] = 0.5f * share, d.Diffuse[1] = d.Diffuse[2] = share;
            Graphics_D3D11_ApplyLight(i, &d);
            Graphics_D3D11_ApplyLightEnable(i, i < k.lights ? 1 : 0);
        }
        Graphics_D3D11_ApplyViewMatrix(&identity);
        Graphics_D3D11_ApplyLightingEnable(k.lights > 0);
        Graphics_D3D11_ApplyFogEnable(k.fog != 0);
        Graphics_D3D11_ApplyFogMode(k.fog);
        Graphics_D3D11_ApplyFogColor(0xFF0000);
        Graphics_D3D11_ApplyFogStartEnd(0.0f, 4.0f);
        Graphics_D3D11_ApplyFogDensity(0.5f);

        ModelMaterialRecord material = PlainMaterial();
        material.Type = k.type;
        material.OutlineColor[0] = 0.25f, material.OutlineColor[1] = 0.75f, material.OutlineColor[2] = 0.5f;
        const ModelMeshDrawContext context = ContextOf(&material);
        DrawSettings.ShadowMapDrawing = k.shadowMap;
        ModelModes.AlternativeOutput = k.alternative;
        ASSERT_EQ(MV1_D3D11_SetupMeshMaterial(&context), 1) << k.name;
        // With width 0 the outline pass covers the same quad, so its colour shows at the centre.
        if (k.outline) MV1_D3D11_SetupOutlineMaterial(&context, 0.0f);
        // All eleven shader-resource slots get the white texture, so whichever slot a shader
        // samples returns white.
        ID3D11ShaderResourceView* views[11];
        std::fill(views, views + 11, texture.View);
        Graphics_D3D11_ApplyShaderResources(0, 11, views);
        ASSERT_EQ(MV1_D3D11_ShaderSetup(&context, ModelVertex_Rigid, k.outline), 1) << k.name;
        Matrix34 world{};
        world.m[0][0] = world.m[1][1] = world.m[2][2] = 1.0f;
        MV1_D3D11_SetWorldMatrix34(&world, 0);
        Graphics_D3D11_ApplyVertexBuffer(buffer, 64);
        Graphics_D3D11_ApplyPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        Graphics_D3D11_CommitForUserDraw();
        // Outline passes start at vertex 4, the reversed winding, because the outline set-up culls
        // front faces.
        D3D11Ctx_Draw(4, k.outline ? 4 : 0);
        // The centre pixel of the 8 × 8 target, well inside the quad.
        const std::uint32_t got = target.Read()[4 * 8 + 4];
        DrawSettings.ShadowMapDrawing = 0;
        ModelModes.AlternativeOutput = 0;
        // Every case must leave an opaque pixel; cases with expected 0 stop at that check.
        EXPECT_EQ(got >> 24, 0xFFu) << k.name << ": nothing drawn";
        if (k.expected == 0) continue;
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((k.expected >> shift) & 0xFF), 2)
                << k.name << std::hex << ": " << got;
    }
    D3D11Obj_ReleaseBuffer(buffer);
}

// ---- CPU skinning ----

TEST_F(ModelBuffersD3D11, CpuSkinningBlendsTheBonesAndUploadsTheListsRange) {
    // List 0 is rigid and only shows that skinning list 1 leaves it alone; list 1 holds 64-byte
    // CPU records with up to four weights.
    Builder.Lists = {ListSpec{0, ModelVertex_Rigid, 3}, ListSpec{0, ModelVertex_CpuSkinned, 3}};
    Builder.Lists[1].CpuRecordSize = 64;
    Builder.Lists[1].MaxWeights = 4;
    const int handle = Builder.BuildBase();
    ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(handle, 1, 0), 0);
    ModelBaseRecord* base = Base(handle);
    ModelTriangleList& list = base->TriangleLists[1];
    ASSERT_NE(list.Group, nullptr);
    DXFREE(list.BackEndBlocks[0]);
    list.BackEndBlocks[0] = nullptr;
    // Vertex 0 follows bone 2 whole; vertex 1 is half bone 0, half bone 1; vertex 2 ends its pairs at -1.
    auto pairs = [&](int k, std::vector<std::pair<int, float>> p) {
        std::uint8_t* r = list.VertexRecords + k * list.CpuRecordSize;
        const float normal[3] = {0.0f, 0.0f, 1.0f};
        std::memcpy(r + 16, normal, 12);
        for (std::size_t i = 0; i < p.size(); ++i) {
            std::memcpy(r + 32 + 8 * i, &p[i].first, 4);
            std::memcpy(r + 36 + 8 * i, &p[i].second, 4);
        }
    };
    pairs(0, {{2, 1.0f}, {0, 0.5f}});
    pairs(1, {{0, 0.5f}, {1, 0.5f}, {-1, 0.0f}});
    pairs(2, {{1, 0.25f}, {-1, 0.0f}, {0, 1.0f}});
    std::vector<Matrix34> matrices(3);
    for (int i = 0; i < 3; ++i) {
        Matrix34& m = matrices[static_cast<std::size_t>(i)];
        m = Matrix34{};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = static_cast<float>(i + 1);  // scale by i + 1
        m.m[0][3] = static_cast<float>(10 * i);                         // and move x by 10 i
    }
    ASSERT_EQ(MV1_D3D11_SkinVerticesOnCpu(base, &list, matrices.data(), nullptr), 0);
    const std::vector<std::uint8_t> bytes = Vertices(list.Group);
    const int stride = list.Group->VertexStride;
    auto at = [&](int k, int field) {
        // Field f is the f-th float of a vertex: 0 to 2 position, 3 to 5 normal, so field 5 is
        // normal z.
        return FloatAt(bytes.data() + static_cast<std::size_t>((list.FirstVertex + k) * stride + 4 * field));
    };
    // Vertex 0 takes bone 2 alone (scale 3, x + 20) and its second pair adds nothing; vertex 1
    // mixes scales 1 and 2 and shifts 0 and 10 by halves into 1.5 and +5; vertex 2 takes a quarter
    // of bone 1, scale 0.5 and +2.5, and its pair after the -1 is ignored. Normals scale with the
    // matrix and are not renormalised.
    const float expected[3][4] = {
        // x', y', z' of position (list 1's (1000 + k, k / 2, -k)), then normal z'
        {3 * 1000.0f + 20, 0.0f, 0.0f, 3.0f},
        {1.5f * 1001.0f + 5, 1.5f * 0.5f, -1.5f, 1.5f},
        {0.5f * 1002.0f + 2.5f, 0.5f * 1.0f, 0.5f * -2.0f, 0.5f},
    };
    for (int k = 0; k < 3; ++k) {
        for (int axis = 0; axis < 3; ++axis) EXPECT_FLOAT_EQ(at(k, axis), expected[k][axis]) << k << " " << axis;
        EXPECT_FLOAT_EQ(at(k, 5), expected[k][3]) << k;
    }
    // The first list's vertices are untouched; a second call in the same draw does nothing until the mark clears.
    EXPECT_EQ(FloatAt(bytes.data()), ListPosition(0, 0, 0));
    // Moving bone 2's x shift to 0 changes the result to 3000 only once the skinned mark has been
    // cleared.
    matrices[2].m[0][3] = 0.0f;
    ASSERT_EQ(MV1_D3D11_SkinVerticesOnCpu(base, &list, matrices.data(), nullptr), 0);
    EXPECT_FLOAT_EQ(FloatAt(MV1_D3D11_SkinnedVertices(&list)), 3000.0f + 20);
    MV1_D3D11_ClearSkinnedMark(&list);
    ASSERT_EQ(MV1_D3D11_SkinVerticesOnCpu(base, &list, matrices.data(), nullptr), 0);
    EXPECT_FLOAT_EQ(FloatAt(MV1_D3D11_SkinnedVertices(&list)), 3000.0f);
    EXPECT_EQ(Handle_Delete(handle, 0, 0), 0);
}

TEST_F(ModelBuffersD3D11, CpuSkinningReadsNoMorePairsThanTheRecordHolds) {
    // Records of 40 bytes hold one pair, of 32 none, whatever the list's maximum says; a pair read past the
    // record would take the next vertex's position for a bone index.
    for (const int size : {40, 32}) {
        SCOPED_TRACE(size);
        ModelBuilder builder;
        builder.Lists = {ListSpec{0, ModelVertex_CpuSkinned, 2}};
        // MaxWeights 8 claims more pairs than either record size can hold.
        builder.Lists[0].CpuRecordSize = static_cast<std::uint16_t>(size);
        builder.Lists[0].MaxWeights = 8;
        const int handle = builder.BuildBase();
        ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(handle, 1, 0), 0);
        ModelBaseRecord* base = Base(handle);
        ModelTriangleList& list = base->TriangleLists[0];
        DXFREE(list.BackEndBlocks[0]);
        list.BackEndBlocks[0] = nullptr;
        for (int k = 0; k < 2; ++k) {
            std::uint8_t* r = list.VertexRecords + k * size;
            const float position[3] = {4.0f, 2.0f, 1.0f + k}, normal[3] = {0.0f, 0.0f, 1.0f};
            std::memcpy(r, position, 12);
            std::memcpy(r + 16, normal, 12);
            // The 32-byte records get no pair at all.
            if (size < 40) continue;
            const std::int32_t bone = 1;
            const float half = 0.5f;
            std::memcpy(r + 32, &bone, 4);
            std::memcpy(r + 36, &half, 4);
        }
        std::vector<Matrix34> matrices(2);
        for (Matrix34& m : matrices) {
            m = Matrix34{};
            m.m[0][0] = m.m[1][1] = m.m[2][2] = 2.0f;
            m.m[0][3] = 10.0f;
        }
        ASSERT_EQ(MV1_D3D11_SkinVerticesOnCpu(base, &list, matrices.data(), nullptr), 0);
        const std::uint8_t* skinned = MV1_D3D11_SkinnedVertices(&list);
        ASSERT_NE(skinned, nullptr);
        // Half of matrix 1: (x, y, z) -> (x + 5, y, z), normal kept; without a pair the vertex stays as it is.
        const int stride = list.Group->VertexStride;
        for (int k = 0; k < 2; ++k) {
            const std::uint8_t* v = skinned + k * stride;
            EXPECT_FLOAT_EQ(FloatAt(v), size == 40 ? 9.0f : 4.0f) << k;
            EXPECT_FLOAT_EQ(FloatAt(v + 4), 2.0f) << k;
            // z keeps 1 + k because the matrix scale 2 and the weight 0.5 cancel.
            EXPECT_FLOAT_EQ(FloatAt(v + 8), 1.0f + k) << k;
            EXPECT_FLOAT_EQ(FloatAt(v + 20), 1.0f) << k << " normal z";
        }
        EXPECT_EQ(Handle_Delete(handle, 0, 0), 0);
    }
}

}  // namespace
}  // namespace ModelTesting
