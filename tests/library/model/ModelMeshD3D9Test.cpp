// Tests of the Direct3D 9 mesh preparation: brightness normalising, the double 3 x 4 product, the shader-variant
// digits, the mesh and outline blend fields, the fixed-function stage programs and the CPU toon lighting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Mesh.h"
#include "tests/library/model/ModelBufferFixture.h"

namespace ModelTesting {
namespace {

constexpr float Pi = 3.14159265358979f;

ModelMaterialRecord PlainMaterial() {
    ModelMaterialRecord m{};
    for (int i = 0; i < 4; ++i) m.Diffuse[i] = 1.0f;
    m.DiffuseLayerCount = 1;
    m.DiffuseTextures[0] = 0;
    m.DiffuseTextures[1] = -1;
    m.NormalMapTexture = m.SpecularMapTexture = m.SphereMapTexture = -1;
    m.DiffuseRamp = 1;
    m.SpecularRamp = 2;
    m.BlendMode = 1;
    m.BlendParam = 255;
    return m;
}

ModelMeshDrawContext ContextOf(const ModelMaterialRecord* material, const ModelTextureRecord* textures, int count) {
    ModelMeshDrawContext c{};
    c.Material = material;
    c.Textures = textures;
    c.TextureCount = count;
    c.OpacityRate = 1.0f;
    c.BlendModeOverride = c.BlendParamOverride = -1;
    return c;
}

TEST(ModelMeshD3D9Helpers, NormalizeRgbBrightnessRaisesTheLargestChannelToOne) {
    struct Case {
        float in[3], out[3];
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}},          {{0.3f, 0.3f, 0.3f}, {1, 1, 1}}, {{2, 2, 2}, {1, 1, 1}},
        {{1, 0.5f, 0}, {1, 0.5f, 0}},    {{0, 0.25f, 0.5f}, {0, 0.5f, 1}},
        // max 0.8, min 0.2: range / max = 0.75; the middle 0.5 sits halfway.
        {{0.2f, 0.8f, 0.5f}, {0.25f, 1, 0.625f}},
    };
    for (const Case& c : cases) {
        float r, g, b;
        NormalizeRgbBrightness(c.in[0], c.in[1], c.in[2], &r, &g, &b);
        EXPECT_NEAR(r, c.out[0], 1e-6f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_NEAR(g, c.out[1], 1e-6f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_NEAR(b, c.out[2], 1e-6f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

TEST(ModelMeshD3D9Helpers, MultiplyMatrix34DAppliesTheFirstThenTheSecond) {
    // a: translate by (1, 2, 3); b: rotate 90 degrees about z (x -> y) and translate by (10, 0, 0).
    // Stored row r holds column r of the 4 x 4 form (m0r, m1r, m2r, m3r).
    const Matrix34D a{{{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}}};
    const Matrix34D b{{{0, -1, 0, 10}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
    Matrix34D out;
    MultiplyMatrix34D(&out, a, b);
    // The point (1, 0, 0): a gives (2, 2, 3), b gives (-2, 2, 3) + (10, 0, 0).
    const double p[4] = {1, 0, 0, 1};
    double q[3];
    for (int c = 0; c < 3; ++c) q[c] = out.m[c][0] * p[0] + out.m[c][1] * p[1] + out.m[c][2] * p[2] + out.m[c][3];
    EXPECT_DOUBLE_EQ(q[0], 8.0);
    EXPECT_DOUBLE_EQ(q[1], 2.0);
    EXPECT_DOUBLE_EQ(q[2], 3.0);
    MultiplyMatrix34D(&out, a, a);  // aliasing is allowed
    EXPECT_DOUBLE_EQ(out.m[1][3], 4.0);
}

TEST(ModelMeshD3D9Helpers, VariantIndicesFollowTheMaterial) {
    struct Case {
        const char* name;
        void (*edit)(ModelMaterialRecord&);
        int specular;
        int expected[4];
    };
    const Case cases[] = {
        {"plain", [](ModelMaterialRecord&) {}, 0, {0, 0, 0, 0}},
        {"type 1", [](ModelMaterialRecord& m) { m.Type = 1; }, 0, {0, 1920, 0, 161280}},
        {"type 1 modulated ramp, added specular",
         [](ModelMaterialRecord& m) { m.Type = 1, m.DiffuseRampBlendType = 2, m.SpecularRampBlendType = 1; }, 1,
         {1, 1920 + 160 + 80 + 1, 0, 161280 + 1344 + 672 + 1}},
        {"type 1 added specular ramp without specular",
         [](ModelMaterialRecord& m) { m.Type = 1, m.SpecularRampBlendType = 1; }, 0, {0, 1920, 0, 161280}},
        {"type 2", [](ModelMaterialRecord& m) { m.Type = 2; }, 0, {0, 2880, 0, 169344}},
        {"type 2 sphere modulated", [](ModelMaterialRecord& m) { m.Type = 2, m.SphereMapTexture = 3, m.SphereBlendType = 2; },
         0, {0, 2880 + 320, 0, 169344 + 2688}},
        {"type 2 sphere added", [](ModelMaterialRecord& m) { m.Type = 2, m.SphereMapTexture = 3, m.SphereBlendType = 1; },
         0, {0, 2880 + 640, 0, 169344 + 5376}},
        {"type 2 without sphere texture", [](ModelMaterialRecord& m) { m.Type = 2, m.SphereBlendType = 1; }, 0,
         {0, 2880, 0, 169344}},
        {"two diffuse layers, blend mode 2",
         [](ModelMaterialRecord& m) { m.DiffuseLayerCount = 2, m.SecondLayerBlendMode = 2; }, 0,
         {0, 3840 * 3, 0, 16128 * 3}},
        {"normal map", [](ModelMaterialRecord& m) { m.NormalMapTexture = 4; }, 0, {160, 20, 4, 168}},
        {"specular", [](ModelMaterialRecord&) {}, 1, {1, 1, 0, 1}},
        {"specular map", [](ModelMaterialRecord& m) { m.SpecularMapTexture = 5; }, 0, {0, 40, 0, 336}},
    };
    for (const Case& c : cases) {
        ModelMaterialRecord m = PlainMaterial();
        c.edit(m);
        int v[4] = {0, 0, 0, 0};
        MV1_D3D9_AdjustVariantIndices(v, m, c.specular);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.expected[i]) << c.name << " index " << "ABCD"[i];
    }
}

TEST(ModelMeshD3D9Helpers, UnlitTypesClearTheirLightingDigits) {
    // Every digit that the unlit kinds clear is set, with neighbours the clearing must keep.
    const int a = 1 + 2 * 19 + 40 * 3 + 160 * 1 + 3840 * 2 + 11520 * 5;
    const int b = 1 + 2 * 9 + 20 * 7;
    const int d = 1 + 2 * 83 + 168 * 4;
    for (int type = 3; type <= 8; ++type) {
        ModelMaterialRecord m = PlainMaterial();
        m.Type = type;
        int v[4] = {a, b, 77, d};
        MV1_D3D9_AdjustVariantIndices(v, m, 0);
        EXPECT_EQ(v[0], 11520 * 5) << type;
        EXPECT_EQ(v[1], 1 + 20 * 7 + type * 230400) << type;
        EXPECT_EQ(v[2], 77) << type;
        EXPECT_EQ(v[3], 1 + 168 * 4) << type;
    }
}

// Fake graph handles of the model textures and the built-in graphs.
constexpr int WhiteGraph = 501, ToonGraph4 = 502, DiffuseGraph = 601, RampGraph = 602, SpecularRampGraph = 603,
              SphereGraph = 604;

class ModelStagePrograms : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = ModelSystem;
        ModelSystem.WhiteTexture = WhiteGraph;
        ModelSystem.ToonTexture4 = ToonGraph4;
        const int graphs[4] = {DiffuseGraph, RampGraph, SpecularRampGraph, SphereGraph};
        for (int i = 0; i < 4; ++i) {
            Textures[i] = ModelTextureRecord{};
            Textures[i].BaseGraph = graphs[i];
            Textures[i].ScaleU = Textures[i].ScaleV = 1.0f;
        }
    }
    void TearDown() override { ModelSystem = m_saved; }

    // The program of a material, with the header as the material set-up leaves it.
    D3D9UserBlendInfo Program(const ModelMaterialRecord& m, int tssArgTemp, D3DCOLOR factor = 0xFFFFFFFFu) {
        const ModelMeshDrawContext c = ContextOf(&m, Textures, 4);
        D3D9UserBlendInfo d{};
        d.TextureFactor = factor;
        MV1_D3D9_BuildStageProgram(&d, &c, tssArgTemp);
        return d;
    }

    ModelTextureRecord Textures[4];

private:
    ModelSystemState m_saved{};
};

struct StageExpect {
    int graph, texCoord, temp;
    int alphaOp, alphaArg1, alphaArg2, colourOp, colourArg1, colourArg2;
};
constexpr int Cur = D3DTA_CURRENT, Tex = D3DTA_TEXTURE, Dif = D3DTA_DIFFUSE, Spe = D3DTA_SPECULAR, Tmp = D3DTA_TEMP,
              Fac = D3DTA_TFACTOR;
constexpr int Sel = D3DTOP_SELECTARG1, Mod = D3DTOP_MODULATE, Add = D3DTOP_ADD, Bta = D3DTOP_BLENDTEXTUREALPHA,
              Off = D3DTOP_DISABLE;
constexpr StageExpect FirstStage{DiffuseGraph, 0, 0, Mod, Tex, Dif, Mod, Tex, Dif};
constexpr StageExpect Terminator{0, -1, 0, Off, Tex, Dif, Off, Tex, Dif};

void ExpectProgram(const D3D9UserBlendInfo& d, const std::vector<StageExpect>& stages, const char* name) {
    ASSERT_EQ(d.StageCount, static_cast<int>(stages.size())) << name;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const StageExpect& e = stages[i];
        const D3D9UserBlendInfo::Stage& s = d.Stages[i];
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(s.Texture), e.graph) << name << " stage " << i;
        EXPECT_EQ(s.Record.TexCoord, e.texCoord) << name << " stage " << i;
        EXPECT_EQ(s.Record.ResultTemp, e.temp) << name << " stage " << i;
        const int got[6] = {s.Record.AlphaOp, s.Record.AlphaArg1, s.Record.AlphaArg2,
                            s.Record.ColorOp, s.Record.ColorArg1, s.Record.ColorArg2};
        const int want[6] = {e.alphaOp, e.alphaArg1, e.alphaArg2, e.colourOp, e.colourArg1, e.colourArg2};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], want[k]) << name << " stage " << i << " word " << k;
    }
}

TEST_F(ModelStagePrograms, ToonTypesOneAndTwoWithAndWithoutTheTemporaryRegister) {
    ModelMaterialRecord type1 = PlainMaterial();
    type1.Type = 1;
    type1.DiffuseRamp = 1;
    type1.SpecularRamp = 2;

    // Without the temporary register: ramp blended by its alpha, the specular ramp blended likewise.
    ExpectProgram(Program(type1, 0),
                  {FirstStage,
                   {RampGraph, 1, 0, Sel, Cur, Cur, Bta, Tex, Cur},
                   {SpecularRampGraph, 2, 0, Sel, Cur, Cur, Bta, Tex, Cur},
                   Terminator},
                  "type 1, no temp, blend types 0");
    // An added specular ramp without the temporary register takes the built-in graph of its index: none here.
    type1.SpecularRampBlendType = 1;
    type1.DiffuseRampBlendType = 2;
    ExpectProgram(Program(type1, 0),
                  {FirstStage,
                   {RampGraph, 1, 0, Sel, Cur, Cur, Mod, Tex, Cur},
                   {0, 2, 0, Sel, Cur, Cur, Add, Tex, Cur},
                   Terminator},
                  "type 1, no temp, modulated ramp, added specular");
    type1.SpecularRamp = -1;
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(Program(type1, 0).Stages[2].Texture), ToonGraph4);

    // With it: the lit ramp goes to the temporary register and a combining stage follows.
    type1.SpecularRamp = 2;
    type1.DiffuseRampBlendType = 0;
    type1.SpecularRampBlendType = 0;
    ExpectProgram(Program(type1, 1),
                  {FirstStage,
                   {RampGraph, 1, 1, Sel, Cur, Cur, Bta, Tex, Cur},
                   {SpecularRampGraph, 2, 0, Sel, Cur, Cur, Mod, Tex, Spe},
                   {0, -1, 0, Sel, Tmp, Cur, D3DTOP_BLENDCURRENTALPHA, Cur, Tmp},
                   Terminator},
                  "type 1, temp, blend types 0");
    type1.SpecularRampBlendType = 1;
    ExpectProgram(Program(type1, 1),
                  {FirstStage,
                   {RampGraph, 1, 1, Sel, Cur, Cur, Bta, Tex, Cur},
                   {SpecularRampGraph, 2, 0, Sel, Cur, Cur, Mod, Tex, Spe},
                   {0, -1, 0, Sel, Tmp, Cur, Add, Tmp, Cur},
                   Terminator},
                  "type 1, temp, added specular");

    // Type 2 is the same with or without the register: ramp, then the vertex specular added.
    ModelMaterialRecord type2 = PlainMaterial();
    type2.Type = 2;
    for (int temp = 0; temp <= 1; ++temp)
        ExpectProgram(Program(type2, temp),
                      {FirstStage,
                       {RampGraph, 1, 0, Sel, Cur, Cur, Bta, Tex, Cur},
                       {0, -1, 0, Sel, Cur, Cur, Add, Spe, Cur},
                       Terminator},
                      "type 2");
    // A sphere map adds its stage before the ramp; blend type 3 leaves it out.
    type2.SphereMapTexture = 3;
    type2.SphereBlendType = 1;
    ExpectProgram(Program(type2, 0),
                  {FirstStage,
                   {SphereGraph, 2, 0, Sel, Cur, Cur, Add, Tex, Cur},
                   {RampGraph, 1, 0, Sel, Cur, Cur, Bta, Tex, Cur},
                   {0, -1, 0, Sel, Cur, Cur, Add, Spe, Cur},
                   Terminator},
                  "type 2 with an added sphere map");
    type2.SphereBlendType = 3;
    EXPECT_EQ(Program(type2, 0).StageCount, 4);
}

TEST_F(ModelStagePrograms, TheFactorStageAppearsOnlyForAFactorOtherThanWhite) {
    ModelMaterialRecord m = PlainMaterial();
    ExpectProgram(Program(m, 1, 0xFFFFFFFFu), {FirstStage, Terminator}, "opaque factor");
    ExpectProgram(Program(m, 1, 0x80FFFFFFu),
                  {FirstStage, {0, -1, 0, Mod, Cur, Fac, Sel, Cur, Dif}, Terminator}, "half factor");
    m.BlendMode = 11;
    ExpectProgram(Program(m, 1, 0x80FFFFFFu),
                  {FirstStage, {0, -1, 0, Sel, Cur, Dif, D3DTOP_BLENDFACTORALPHA, Cur, Fac}, Terminator},
                  "half factor, blend mode 11");
    // A second diffuse layer comes before the factor stage.
    m.BlendMode = 1;
    m.DiffuseLayerCount = 2;
    m.DiffuseTextures[1] = 1;
    m.SecondLayerBlendMode = 3;
    ExpectProgram(Program(m, 1, 0x40FFFFFFu),
                  {FirstStage,
                   {RampGraph, 1, 0, Sel, Cur, Cur, D3DTOP_MODULATE2X, Tex, Cur},
                   {0, -1, 0, Mod, Cur, Fac, Sel, Cur, Dif},
                   Terminator},
                  "two layers");
}

// ---- on the Direct3D 9 stand-in ----

class ModelMeshD3D9 : public ModelBuffersD3D9 {};

TEST_F(ModelMeshD3D9, BlendModeFourteenOverwritesTheMeshButLeavesTheOutlineFields) {
    ModelMaterialRecord m = PlainMaterial();
    m.BlendMode = 14;
    m.BlendParam = 255;
    const ModelMeshDrawContext c = ContextOf(&m, nullptr, 0);
    int a = 0, b = 0, cc = 0, d = 0, specular = -1;
    D3D9UserBlendInfo mesh{};
    ASSERT_EQ(MV1_D3D9_SetupMeshMaterial(&a, &b, &cc, &d, &mesh, &c, &specular), 1);
    EXPECT_EQ(mesh.AlphaBlendEnable, 1);
    EXPECT_EQ(mesh.SrcBlend, static_cast<int>(D3DBLEND_ONE));
    EXPECT_EQ(mesh.DestBlend, static_cast<int>(D3DBLEND_ZERO));
    EXPECT_EQ(mesh.BlendOp, static_cast<int>(D3DBLENDOP_ADD));
    EXPECT_EQ(mesh.TextureFactor, 0xFFFFFFFFu);
    EXPECT_EQ(mesh.SrcBlendAlpha, -1);

    D3D9UserBlendInfo outline{};
    outline.AlphaBlendEnable = 7, outline.SrcBlend = 8, outline.DestBlend = 9, outline.BlendOp = 10;
    MV1_D3D9_SetupOutlineMaterial(&outline, &c, 0.5f);
    EXPECT_EQ(outline.AlphaBlendEnable, 7);
    EXPECT_EQ(outline.SrcBlend, 8);
    EXPECT_EQ(outline.DestBlend, 9);
    EXPECT_EQ(outline.BlendOp, 10);
    EXPECT_EQ(outline.StageCount, 1);
    EXPECT_EQ(D3D9RenderState.CullMode, 2);
    EXPECT_EQ(D3D9RenderState.LightingEnable, 0);
}

TEST_F(ModelMeshD3D9, MaterialTypesSwitchLightingAndTheTransparentMeshIsSkipped) {
    for (int type = 0; type <= 8; ++type) {
        ModelMaterialRecord m = PlainMaterial();
        m.Type = type;
        m.BlendParam = 128;
        const ModelMeshDrawContext c = ContextOf(&m, nullptr, 0);
        Graphics_D3D9_ApplyLightingEnable(1);
        int a = 0, b = 0, cc = 0, d = 0, specular = -1;
        D3D9UserBlendInfo desc{};
        ASSERT_EQ(MV1_D3D9_SetupMeshMaterial(&a, &b, &cc, &d, &desc, &c, &specular), 1) << type;
        EXPECT_EQ(D3D9RenderState.LightingEnable, type == 0 ? 1 : 0) << type;
        EXPECT_EQ(desc.TextureFactor, 0x80FFFFFFu) << type;
        EXPECT_EQ(specular, 0) << type;
    }
    // A specular colour turns specular on, except for toon materials without shaders.
    ModelMaterialRecord m = PlainMaterial();
    m.Specular[1] = 0.5f;
    for (int type = 0; type <= 2; ++type) {
        m.Type = type;
        const ModelMeshDrawContext c = ContextOf(&m, nullptr, 0);
        int v[4] = {}, specular = -1;
        D3D9UserBlendInfo desc{};
        MV1_D3D9_SetupMeshMaterial(&v[0], &v[1], &v[2], &v[3], &desc, &c, &specular);
        EXPECT_EQ(specular, type == 0 ? 1 : 0) << type;
        EXPECT_EQ(D3D9RenderState.SpecularEnable, specular) << type;
    }
    m.Diffuse[3] = 1e-8f;
    const ModelMeshDrawContext c = ContextOf(&m, nullptr, 0);
    int v[4] = {}, specular = -1;
    D3D9UserBlendInfo desc{};
    EXPECT_EQ(MV1_D3D9_SetupMeshMaterial(&v[0], &v[1], &v[2], &v[3], &desc, &c, &specular), 0);
}

float LayerFloat(int kind, int reg, int component) {
    float f;
    std::memcpy(&f, D3D9ShaderConstants.Layers[kind][2].Values + reg * 16 + component * 4, 4);
    return f;
}

TEST_F(ModelMeshD3D9, WithShadersTexturesGoToTheirFixedSamplersAndRegisters) {
    GraphicsSys.ShadersAvailable = 1;
    const ModelSystemState saved = ModelSystem;
    ModelSystem.WhiteTexture = WhiteGraph;
    ModelSystem.ToonTexture4 = ToonGraph4;
    ModelTextureRecord textures[4]{};
    const int graphs[4] = {DiffuseGraph, RampGraph, SpecularRampGraph, SphereGraph};
    for (int i = 0; i < 4; ++i) {
        textures[i].BaseGraph = graphs[i];
        textures[i].ScaleU = textures[i].ScaleV = 1.0f;
        textures[i].AddressU = textures[i].AddressV = D3DTADDRESS_WRAP;
    }
    textures[0].ScaleU = 2.0f;  // the first diffuse layer scales u
    textures[0].AddressV = D3DTADDRESS_MIRROR;
    textures[0].FilterMode = 2;
    textures[3].Placeholder = 1;  // the sphere slot shows the white built-in for sphere blend type 2

    ModelMaterialRecord m = PlainMaterial();
    m.Type = 1;
    m.DiffuseRamp = -1;  // built-in toon graph
    m.SpecularRamp = 2;
    m.SphereMapTexture = 3;
    m.SphereBlendType = 2;
    m.OutlineColor[0] = 0.25f;
    m.OutlineWidth = 4.0f;
    const ModelMeshDrawContext c = ContextOf(&m, textures, 4);
    D3D9UserBlendInfo d{};
    MV1_D3D9_SetupMeshTextures(nullptr, &d, &c, 1, 0);

    const int expected[11][2] = {{DiffuseGraph, 0}, {0, 0}, {WhiteGraph, 2}, {ToonGraph4, 3}, {SpecularRampGraph, 4},
                                 {WhiteGraph, 5}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    EXPECT_EQ(d.StageCount, 11);
    for (int s = 0; s < 11; ++s) {
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(d.Stages[s].Texture), expected[s][0]) << s;
        if (expected[s][0] != 0) {
            EXPECT_EQ(d.Stages[s].Record.TexCoord, expected[s][1]) << s;
        }
    }
    // Sampler 0 from the texture: anisotropic min, linear mag and mip, W clamped; sampler 6 clamp and linear.
    const D3D9SamplerCache& s0 = D3D9RenderState.Samplers[0];
    EXPECT_EQ(s0.AddressU, static_cast<int>(D3DTADDRESS_WRAP));
    EXPECT_EQ(s0.AddressV, static_cast<int>(D3DTADDRESS_MIRROR));
    EXPECT_EQ(s0.AddressW, static_cast<int>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(s0.MinFilter, static_cast<int>(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(s0.MagFilter, static_cast<int>(D3DTEXF_LINEAR));
    EXPECT_EQ(s0.MipFilter, static_cast<int>(D3DTEXF_LINEAR));
    EXPECT_EQ(D3D9RenderState.Samplers[6].AddressU, static_cast<int>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(D3D9RenderState.Samplers[9].MipFilter, static_cast<int>(D3DTEXF_LINEAR));

    // Registers 88-89: the first two columns of the scaled identity; 6-7 the outline colour and 1 / width.
    EXPECT_EQ(LayerFloat(0, 88, 0), 2.0f);
    EXPECT_EQ(LayerFloat(0, 88, 1), 0.0f);
    EXPECT_EQ(LayerFloat(0, 89, 1), 1.0f);
    EXPECT_EQ(LayerFloat(3, 6, 0), 0.25f);
    EXPECT_EQ(LayerFloat(3, 7, 3), 0.25f);
    ModelSystem = saved;
}

// ---- CPU toon lighting ----

// One rigid list of one vertex at `position` with `normal`, its system-memory copy built.
class ToonVertex {
public:
    ToonVertex(const float position[3], const float normal[3]) {
        std::memcpy(m_record, position, 12);
        std::memcpy(m_normals, normal, 12);
        // Mesh vertex: position index 0, normal index 0, diffuse and specular of the vertex, spare, one set.
        const std::int32_t zero = 0;
        std::memcpy(m_meshVertex, &zero, 4);
        std::memcpy(m_meshVertex + 4, &zero, 4);
        const std::uint8_t diffuse[4] = {10, 20, 30, 40}, specular[4] = {50, 60, 70, 80};
        std::memcpy(m_meshVertex + 8, diffuse, 4);
        std::memcpy(m_meshVertex + 12, specular, 4);
        m_frame.Normals = m_normals;
        m_mesh.Frame = &m_frame;
        m_mesh.TextureSetCount = 1;
        m_mesh.VertexStride = 28;
        m_mesh.Vertices = m_meshVertex;
        m_mesh.VertexCount = 1;
        List.Mesh = &m_mesh;
        List.VertexType = ModelVertex_Rigid;
        List.VertexCount = 1;
        List.MeshVertexIndices = &m_index;
        List.VertexRecords = m_record;
        EXPECT_EQ(MV1_D3D9_BuildSystemMemoryVertices(&List), 1);
    }
    ~ToonVertex() {
        for (void* block : List.BackEndBlocks) Memory_Free(block);
    }
    D3DCOLOR Colour(int offset) const {
        D3DCOLOR c;
        std::memcpy(&c, MV1_D3D9_SystemMemoryVertices(&List) + offset, 4);
        return c;
    }
    float Coord(int set, int component) const {
        float f;
        std::memcpy(&f, MV1_D3D9_SystemMemoryVertices(&List) + 32 + 16 * set + 4 * component, 4);
        return f;
    }

    ModelTriangleList List{};

private:
    alignas(16) std::uint8_t m_record[32]{};
    float m_normals[9]{};
    std::uint8_t m_meshVertex[28]{};
    std::int32_t m_index = 0;
    ModelFrameBase m_frame{};
    ModelMeshBase m_mesh{};
};

class ModelToonLighting : public ::testing::Test {
protected:
    void SetUp() override {
        m_cache = D3D9RenderState;
        m_view = DrawSettings.Transform.ViewF;
        D3D9RenderState = D3D9RenderStateCache{};
        DrawSettings.Transform.ViewF = Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        D3DMATERIAL9& m = D3D9RenderState.Material;
        m.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};  // bytes 255, 127, 63, 255
        m.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
        m.Power = 1.0f;
        for (int i = 0; i < 3; ++i) D3D9RenderState.Ambient[i] = 0.1f;
    }
    void TearDown() override {
        D3D9RenderState = m_cache;
        DrawSettings.Transform.ViewF = m_view;
    }

    static D3DLIGHT9 Light(D3DLIGHTTYPE type) {
        D3DLIGHT9 l{};
        l.Type = type;
        l.Diffuse = {1.0f, 0.5f, 0.0f, 1.0f};
        l.Ambient = {0.25f, 0.25f, 0.25f, 1.0f};
        l.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
        l.Direction = {0, 0, 1};
        l.Attenuation0 = 1.0f;
        return l;
    }
    static void Send(const D3DLIGHT9& light) {
        D3D9RenderState.Lights[0] = light;
        D3D9RenderState.LightEnabled[0] = 1;
    }

private:
    D3D9RenderStateCache m_cache{};
    Matrix4 m_view{};
};

// The eye sits at the origin looking down +z; the vertex at (0, 0, 2) faces it, so every light that reaches it
// hits it head-on and the half vector is the normal: f = 1, s = 1.
TEST_F(ModelToonLighting, TypeOneColoursForDirectionalPointAndSpotLights) {
    const float position[3] = {0, 0, 2}, normal[3] = {0, 0, -1};
    const float cos20 = std::cos(20.0f * Pi / 180.0f), cos40 = std::cos(40.0f * Pi / 180.0f);
    const float band = (std::cos(30.0f * Pi / 180.0f) - cos40) / (cos20 - cos40);
    struct Case {
        const char* name;
        D3DLIGHT9 light;
        float attenuation;  // a
        D3DCOLOR diffuse;
    };
    D3DLIGHT9 point = Light(D3DLIGHT_POINT);
    point.Attenuation2 = 0.25f;  // d = 2: a = 1 / (1 + 0.25 x 4)
    auto spot = [&](float angle) {
        D3DLIGHT9 l = Light(D3DLIGHT_SPOT);
        l.Direction = {std::sin(angle * Pi / 180.0f), 0, std::cos(angle * Pi / 180.0f)};
        l.Theta = 40.0f * Pi / 180.0f;
        l.Phi = 80.0f * Pi / 180.0f;
        return l;
    };
    // Lit diffuse (1, 0.5, 0) x a keeps its normalised form (1, 0.5, 0): red 255, green 127 x 0.5, blue 0.
    const D3DCOLOR lit = 0xFFFF3F00u;
    const Case cases[] = {
        {"directional", Light(D3DLIGHT_DIRECTIONAL), 1.0f, lit},
        {"point", point, 0.5f, lit},
        {"spot, inside", spot(0), 1.0f, lit},
        {"spot, fall-off band", spot(30), band, lit},
        // Nothing lit: the brightness of black is (1, 1, 1) and the material colour shows unchanged.
        {"spot, outside", spot(60), 0.0f, 0xFFFF7F3Fu},
    };
    ModelMaterialRecord material = PlainMaterial();
    material.Type = 1;
    const ModelMeshDrawContext context = ContextOf(&material, nullptr, 0);
    for (const Case& c : cases) {
        ToonVertex v(position, normal);
        Send(c.light);
        MV1_D3D9_ComputeToonVertexColors(&v.List, &context, 0, nullptr);
        EXPECT_EQ(v.Colour(24), c.diffuse) << c.name;
        // The specular sum is grey: full brightness, so the material's white.
        EXPECT_EQ(v.Colour(28), 0xFFFFFFFFu) << c.name;
        // Coordinate 1: global ambient + (diffuse + ambient) x a, largest channel; coordinate 2: 0.5 x a.
        EXPECT_NEAR(v.Coord(1, 0), 0.1f + 1.25f * c.attenuation, 1e-4f) << c.name;
        EXPECT_NEAR(v.Coord(1, 1), 0.1f + 1.25f * c.attenuation, 1e-4f) << c.name;
        EXPECT_NEAR(v.Coord(2, 0), 0.5f * c.attenuation, 1e-4f) << c.name;
    }
}

TEST_F(ModelToonLighting, AScaledWorldMatrixIsRenormalised) {
    // The vertex at (0, 0, 0.5) with a world matrix of scale 2 and offset (0, 0, 1) lands at (0, 0, 2); its
    // normal, doubled by the scale, must be brought back to unit length or f would be 2.
    const float position[3] = {0, 0, 0.5f}, normal[3] = {0, 0, -1};
    const Matrix4 world{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 1, 1}}};
    ModelMaterialRecord material = PlainMaterial();
    material.Type = 1;
    const ModelMeshDrawContext context = ContextOf(&material, nullptr, 0);
    ToonVertex v(position, normal);
    Send(Light(D3DLIGHT_DIRECTIONAL));
    MV1_D3D9_ComputeToonVertexColors(&v.List, &context, 1, &world);
    EXPECT_NEAR(v.Coord(1, 0), 1.35f, 1e-4f);
    EXPECT_NEAR(v.Coord(2, 0), 0.5f, 1e-4f);
}

TEST_F(ModelToonLighting, TypeTwoAddsLightColoursToTheMaterialBytes) {
    const float position[3] = {0, 0, 2}, normal[3] = {0, 0, -1};
    ModelMaterialRecord material = PlainMaterial();
    material.Type = 2;
    ModelMeshDrawContext context = ContextOf(&material, nullptr, 0);
    ToonVertex v(position, normal);
    Send(Light(D3DLIGHT_DIRECTIONAL));
    MV1_D3D9_ComputeToonVertexColors(&v.List, &context, 0, nullptr);
    // Channel = byte x light diffuse + (0.1 + 0.25) x 255: red 255 + 89.25 clamps to 254, green 63.5 + 89.25,
    // blue 0 + 89.25. Specular: byte 255 x 0.5.
    EXPECT_EQ(v.Colour(24), 0xFFu << 24 | 254u << 16 | 152u << 8 | 89u);
    EXPECT_EQ(v.Colour(28), 0xFFu << 24 | 127u << 16 | 127u << 8 | 127u);
    EXPECT_NEAR(v.Coord(1, 0), 1.0f, 1e-6f);

    // With vertex colours the mesh vertex's own bytes are the base, also when the pass runs again.
    context.UseVertexDiffuse = 1;
    for (int pass = 0; pass < 2; ++pass) {
        MV1_D3D9_ComputeToonVertexColors(&v.List, &context, 0, nullptr);
        // blue 10, green 20, red 30, alpha 40: red 30 + 89.25, green 10 + 89.25, blue 0 + 89.25.
        EXPECT_EQ(v.Colour(24), 40u << 24 | 119u << 16 | 99u << 8 | 89u) << pass;
    }
}

TEST(ModelSystemMemoryCopies, CopyAndOutlineHoldTheListVertices) {
    const float position[3] = {1, 2, 3}, normal[3] = {0, 1, 0};
    ToonVertex v(position, normal);
    const std::uint8_t* copy = MV1_D3D9_SystemMemoryVertices(&v.List);
    EXPECT_EQ(MV1_D3D9_SystemMemoryStride(&v.List), 80);
    float f[3];
    std::memcpy(f, copy, 12);
    EXPECT_EQ(f[1], 2.0f);
    std::memcpy(f, copy + 12, 12);
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_EQ(v.Colour(24), 40u << 24 | 30u << 16 | 20u << 8 | 10u);
    EXPECT_EQ(v.Colour(28), 80u << 24 | 70u << 16 | 60u << 8 | 50u);
    EXPECT_EQ(v.Coord(0, 2), 1.0f);
    EXPECT_EQ(MV1_D3D9_BuildSystemMemoryVertices(&v.List), 1) << "an existing copy is kept";
    EXPECT_EQ(MV1_D3D9_SystemMemoryVertices(&v.List), copy);

    ModelMaterialRecord material = PlainMaterial();
    material.OutlineWidth = 0.5f;
    ASSERT_EQ(MV1_D3D9_BuildOutlinePositions(&v.List, material), 1);
    const float* outline = MV1_D3D9_OutlinePositions(&v.List);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(outline) % 16, 0u);
    EXPECT_EQ(outline[0], 1.0f);
    EXPECT_EQ(outline[1], 2.5f);
    EXPECT_EQ(outline[2], 3.0f);
}

}  // namespace
}  // namespace ModelTesting
