// Tests of the Direct3D 9 mesh preparation: brightness normalising, the double 3 x 4 product, the shader-variant
// digits, the mesh and outline blend fields, the fixed-function stage programs and the CPU toon lighting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Mesh.h"
#include "tests/library/d3d9/D3D9ReferenceEvaluator.h"
#include "tests/library/model/ModelBufferFixture.h"

namespace ModelTesting {
namespace {

// Used only for degree-to-radian conversion: the spot cone angles, the spot directions and the
// golden scene's turn and field of view.
constexpr float Pi = 3.14159265358979f;

// Starting material for most tests, which edit only the fields under test, so each expectation
// differs from the plain case by that edit alone. Diffuse is white, with one layer on texture 0
// and the second layer slot at -1. Normal, specular and sphere maps are -1. The ramps use texture
// indices 1 and 2, and blend mode 1 has parameter 255. Every other field keeps the
// value-initialised default of the record.
ModelMaterialRecord PlainMaterial() {
    ModelMaterialRecord m{};
    for (int i = 0; i < 4; ++i) m.Diffuse[i] = 1.0f;
    m.DiffuseLayerCount = 1;
    m.DiffuseTextures[0] = 0;
    m.DiffuseTextures[1] = -1;
    m.NormalMapTexture = m.SpecularMapTexture = m.SphereMapTexture = -1;
    // Indices 1 and 2 refer to the texture arrays the fixtures pass: RampGraph and
    // SpecularRampGraph in ModelStagePrograms.
    m.DiffuseRamp = 1;
    m.SpecularRamp = 2;
    m.BlendMode = 1;
    m.BlendParam = 255;
    return m;
}

// The draw context every test builds: opacity 1, both overrides -1 and the caller's texture array.
// With these overrides the material's own blend mode takes effect, as the blend mode 11 and 14
// tests show.
ModelMeshDrawContext ContextOf(const ModelMaterialRecord* material, const ModelTextureRecord* textures, int count) {
    ModelMeshDrawContext c{};
    c.Material = material;
    c.Textures = textures;
    c.TextureCount = count;
    c.OpacityRate = 1.0f;
    c.BlendModeOverride = c.BlendParamOverride = -1;
    return c;
}

// Each expected output is the input divided by its largest channel. For example, (0.2, 0.8, 0.5) /
// 0.8 gives (0.25, 1, 0.625). Inputs with equal channels come out white, and this includes black,
// where that division would be by zero.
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
        // The three results are written through pointers; the inputs are passed by value.
        NormalizeRgbBrightness(c.in[0], c.in[1], c.in[2], &r, &g, &b);
        // The input triple goes into each failure message, so a failing case can be identified
        // without an index.
        EXPECT_NEAR(r, c.out[0], 1e-6f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_NEAR(g, c.out[1], 1e-6f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_NEAR(b, c.out[2], 1e-6f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

// Point arithmetic on the stored layout: a maps (x, y, z) to (x + 1, y + 2, z + 3), and b maps it
// to (10 - y, x, z). Together they send (1, 0, 0) to (8, 2, 3) only if out applies a first.
TEST(ModelMeshD3D9Helpers, MultiplyMatrix34DAppliesTheFirstThenTheSecond) {
    // a: translate by (1, 2, 3); b: rotate 90 degrees about z (x -> y) and translate by (10, 0, 0).
    // Stored row r holds column r of the 4 x 4 form (m0r, m1r, m2r, m3r).
    const Matrix34D a{{{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}}};
    const Matrix34D b{{{0, -1, 0, 10}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
    Matrix34D out;
    // The argument order is output, then the first transform, then the second.
    MultiplyMatrix34D(&out, a, b);
    // The point (1, 0, 0): a gives (2, 2, 3), b gives (-2, 2, 3) + (10, 0, 0).
    const double p[4] = {1, 0, 0, 1};
    double q[3];
    // Applies out with the same layout as a and b: row c gives coordinate c, and column 3 is the
    // offset added for w = 1.
    for (int c = 0; c < 3; ++c) q[c] = out.m[c][0] * p[0] + out.m[c][1] * p[1] + out.m[c][2] * p[2] + out.m[c][3];
    EXPECT_DOUBLE_EQ(q[0], 8.0);
    EXPECT_DOUBLE_EQ(q[1], 2.0);
    EXPECT_DOUBLE_EQ(q[2], 3.0);
    // Both inputs name the same matrix. Translating twice by (1, 2, 3) puts 2 + 2 = 4 in the y
    // offset, m[1][3].
    MultiplyMatrix34D(&out, a, a);  // aliasing is allowed
    EXPECT_DOUBLE_EQ(out.m[1][3], 4.0);
}

// Each case edits the plain material, passes a specular flag and expects the four indices. They
// start from zero, so the sums written in the table are exactly the increments the call adds. The
// cases show that an added specular ramp adds nothing without the specular flag, and a sphere
// blend type adds nothing without a sphere texture.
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
        // The third argument is the specular flag. The "specular" case shows it adds 1 to indices
        // A, B and D and leaves C at 0.
        MV1_D3D9_AdjustVariantIndices(v, m, c.specular);
        // The letter indexes "ABCD", which labels the failing index in the message.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.expected[i]) << c.name << " index " << "ABCD"[i];
    }
}

// For every unlit type 3 to 8, the expected values work out as follows. A keeps only its multiple
// of 11520. B loses its 2 x 9 term and gains type x 230400. C stays 77. D loses its 2 x 83 term
// and keeps 1 + 168 x 4.
TEST(ModelMeshD3D9Helpers, UnlitTypesClearTheirLightingDigits) {
    // Every digit that the unlit kinds clear is set, with neighbours the clearing must keep.
    const int a = 1 + 2 * 19 + 40 * 3 + 160 * 1 + 3840 * 2 + 11520 * 5;
    const int b = 1 + 2 * 9 + 20 * 7;
    const int d = 1 + 2 * 83 + 168 * 4;
    // A fresh plain material on each pass means only Type differs between iterations.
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

// Saves the global ModelSystem and installs the white and four-step toon handles. It then fills
// four textures whose BaseGraph values are the diffuse, ramp, specular-ramp and sphere handles, at
// indices 0 to 3. Those match the indices PlainMaterial and the tests use.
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
    // Restores the whole saved state, so the handles installed here never reach other tests.
    void TearDown() override { ModelSystem = m_saved; }

    // The program of a material, with the header as the material set-up leaves it.
    D3D9UserBlendInfo Program(const ModelMaterialRecord& m, int tssArgTemp, D3DCOLOR factor = 0xFFFFFFFFu) {
        // Textures and the count 4 cover every index the materials here name, 0 to 3.
        const ModelMeshDrawContext c = ContextOf(&m, Textures, 4);
        D3D9UserBlendInfo d{};
        // The factor is set before the build because the build reads it from the header to decide
        // whether to add a factor stage.
        d.TextureFactor = factor;
        // The third argument says whether the temporary register may be used; the toon tests show
        // it changes the type 1 program.
        MV1_D3D9_BuildStageProgram(&d, &c, tssArgTemp);
        return d;
    }

    // Indexed by the material's texture numbers; SetUp fills all four.
    ModelTextureRecord Textures[4];

private:
    ModelSystemState m_saved{};
};

// One expected stage: graph handle, texture coordinate index, and whether the result goes to the
// temporary register. Then come alpha op and arguments, then colour op and arguments, in the order
// ExpectProgram compares them.
struct StageExpect {
    int graph, texCoord, temp;
    int alphaOp, alphaArg1, alphaArg2, colourOp, colourArg1, colourArg2;
};
// Short names for the stage arguments, so each expected stage fits on one line.
constexpr int Cur = D3DTA_CURRENT, Tex = D3DTA_TEXTURE, Dif = D3DTA_DIFFUSE, Spe = D3DTA_SPECULAR, Tmp = D3DTA_TEMP,
              Fac = D3DTA_TFACTOR;
constexpr int Sel = D3DTOP_SELECTARG1, Mod = D3DTOP_MODULATE, Add = D3DTOP_ADD, Bta = D3DTOP_BLENDTEXTUREALPHA,
              Off = D3DTOP_DISABLE;
// Every program shown here begins with this stage: the diffuse texture on coordinate set 0,
// modulated by the vertex diffuse in both colour and alpha.
constexpr StageExpect FirstStage{DiffuseGraph, 0, 0, Mod, Tex, Dif, Mod, Tex, Dif};
// The closing disabled stage is counted in StageCount. It has no texture and coordinate index -1.
constexpr StageExpect Terminator{0, -1, 0, Off, Tex, Dif, Off, Tex, Dif};

// Compares a built program with the expected stages. It asserts the count first, so a count
// mismatch ends this helper before any stage is indexed. The test itself still goes on, since
// ASSERT returns only from the helper. Word k in the message counts alpha op, arg1, arg2, colour
// op, arg1, arg2.
void ExpectProgram(const D3D9UserBlendInfo& d, const std::vector<StageExpect>& stages, const char* name) {
    ASSERT_EQ(d.StageCount, static_cast<int>(stages.size())) << name;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const StageExpect& e = stages[i];
        const D3D9UserBlendInfo::Stage& s = d.Stages[i];
        // The Texture field carries the graph handle cast to a pointer. The golden fixture later
        // swaps these handles for device textures.
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(s.Texture), e.graph) << name << " stage " << i;
        EXPECT_EQ(s.Record.TexCoord, e.texCoord) << name << " stage " << i;
        EXPECT_EQ(s.Record.ResultTemp, e.temp) << name << " stage " << i;
        const int got[6] = {s.Record.AlphaOp, s.Record.AlphaArg1, s.Record.AlphaArg2,
                            s.Record.ColorOp, s.Record.ColorArg1, s.Record.ColorArg2};
        const int want[6] = {e.alphaOp, e.alphaArg1, e.alphaArg2, e.colourOp, e.colourArg1, e.colourArg2};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], want[k]) << name << " stage " << i << " word " << k;
    }
}

// Type 1 changes shape with the temporary register. Without it, two blended ramp stages run. With
// it, the lit ramp goes to the register and a combining stage follows. Type 2 builds the same
// program either way.
TEST_F(ModelStagePrograms, ToonTypesOneAndTwoWithAndWithoutTheTemporaryRegister) {
    ModelMaterialRecord type1 = PlainMaterial();
    type1.Type = 1;
    // These already hold in PlainMaterial; they are restated so later edits here read against
    // known values.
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
    // Blend type 2 turns the ramp stage from BLENDTEXTUREALPHA into MODULATE. The specular stage
    // becomes an ADD whose texture is 0 while SpecularRamp is 2.
    type1.DiffuseRampBlendType = 2;
    ExpectProgram(Program(type1, 0),
                  {FirstStage,
                   {RampGraph, 1, 0, Sel, Cur, Cur, Mod, Tex, Cur},
                   {0, 2, 0, Sel, Cur, Cur, Add, Tex, Cur},
                   Terminator},
                  "type 1, no temp, modulated ramp, added specular");
    // With no specular ramp index, the same added stage takes ToonGraph4 instead of 0.
    type1.SpecularRamp = -1;
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(Program(type1, 0).Stages[2].Texture), ToonGraph4);

    // With it: the lit ramp goes to the temporary register and a combining stage follows.
    type1.SpecularRamp = 2;
    // Both blend types are reset so the temporary-register cases start from the blended program.
    type1.DiffuseRampBlendType = 0;
    type1.SpecularRampBlendType = 0;
    // The ramp stage now writes to the register (temp 1). The specular ramp is modulated by the
    // vertex specular. A texture-less stage blends register and current by current alpha, giving
    // five stages.
    ExpectProgram(Program(type1, 1),
                  {FirstStage,
                   {RampGraph, 1, 1, Sel, Cur, Cur, Bta, Tex, Cur},
                   {SpecularRampGraph, 2, 0, Sel, Cur, Cur, Mod, Tex, Spe},
                   {0, -1, 0, Sel, Tmp, Cur, D3DTOP_BLENDCURRENTALPHA, Cur, Tmp},
                   Terminator},
                  "type 1, temp, blend types 0");
    // An added specular ramp changes only the combining stage, which now adds register and
    // current.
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
    // Both register settings must give the same four stages: diffuse, ramp, vertex specular added,
    // and terminator.
    for (int temp = 0; temp <= 1; ++temp)
        ExpectProgram(Program(type2, temp),
                      {FirstStage,
                       {RampGraph, 1, 0, Sel, Cur, Cur, Bta, Tex, Cur},
                       {0, -1, 0, Sel, Cur, Cur, Add, Spe, Cur},
                       Terminator},
                      "type 2");
    // Without a ramp texture type 2 takes the white texture, type 1 the built-in toon graph.
    type2.DiffuseRamp = -1;
    // Both ramps are cleared at once, so the two lookups below show the two types' different
    // defaults.
    type1.DiffuseRamp = -1;
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(Program(type2, 1).Stages[1].Texture), WhiteGraph);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(Program(type1, 1).Stages[1].Texture), ToonGraph4);
    // The ramp index is restored so the sphere program below uses RampGraph.
    type2.DiffuseRamp = 1;
    // A sphere map adds its stage before the ramp; blend type 3 leaves it out.
    type2.SphereMapTexture = 3;
    // The sphere map (texture 3) gets its own stage on coordinate set 2, between the diffuse stage
    // and the ramp.
    type2.SphereBlendType = 1;
    ExpectProgram(Program(type2, 0),
                  {FirstStage,
                   {SphereGraph, 2, 0, Sel, Cur, Cur, Add, Tex, Cur},
                   {RampGraph, 1, 0, Sel, Cur, Cur, Bta, Tex, Cur},
                   {0, -1, 0, Sel, Cur, Cur, Add, Spe, Cur},
                   Terminator},
                  "type 2 with an added sphere map");
    // Blend type 3 leaves out only the sphere stage, so the count drops back to the four of the
    // plain type 2 program.
    type2.SphereBlendType = 3;
    EXPECT_EQ(Program(type2, 0).StageCount, 4);
}

// The factor stage depends only on the factor in the header. 0xFFFFFFFF adds nothing, and any
// other value inserts one stage after the texture stages. Blend mode 11 changes that stage's ops.
TEST_F(ModelStagePrograms, TheFactorStageAppearsOnlyForAFactorOtherThanWhite) {
    ModelMaterialRecord m = PlainMaterial();
    // An opaque white factor leaves the two-stage program of a plain material.
    ExpectProgram(Program(m, 1, 0xFFFFFFFFu), {FirstStage, Terminator}, "opaque factor");
    // Alpha 0x80: alpha is current x factor, and colour passes current through unchanged with
    // SELECTARG1.
    ExpectProgram(Program(m, 1, 0x80FFFFFFu),
                  {FirstStage, {0, -1, 0, Mod, Cur, Fac, Sel, Cur, Dif}, Terminator}, "half factor");
    m.BlendMode = 11;
    // With blend mode 11 the alpha passes current through. The colour blends current and factor by
    // the factor's alpha.
    ExpectProgram(Program(m, 1, 0x80FFFFFFu),
                  {FirstStage, {0, -1, 0, Sel, Cur, Dif, D3DTOP_BLENDFACTORALPHA, Cur, Fac}, Terminator},
                  "half factor, blend mode 11");
    // A second diffuse layer comes before the factor stage.
    m.BlendMode = 1;
    // The second layer uses texture 1 (RampGraph here) on coordinate set 1. SecondLayerBlendMode 3
    // gives MODULATE2X, placed before the factor stage.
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

// Blend mode 14 writes fixed blend fields into the mesh description: blending on, ONE/ZERO/ADD,
// and no separate alpha blend (-1). The outline set-up afterwards leaves the outline's blend
// fields alone.
TEST_F(ModelMeshD3D9, BlendModeFourteenOverwritesTheMeshButLeavesTheOutlineFields) {
    ModelMaterialRecord m = PlainMaterial();
    m.BlendMode = 14;
    m.BlendParam = 255;
    const ModelMeshDrawContext c = ContextOf(&m, nullptr, 0);
    // The four variant outputs, plus specular preset to -1 so a write to it can be seen.
    int a = 0, b = 0, cc = 0, d = 0, specular = -1;
    D3D9UserBlendInfo mesh{};
    // A return of 1 means the mesh is drawn. The near-transparent case below returns 0.
    ASSERT_EQ(MV1_D3D9_SetupMeshMaterial(&a, &b, &cc, &d, &mesh, &c, &specular), 1);
    EXPECT_EQ(mesh.AlphaBlendEnable, 1);
    EXPECT_EQ(mesh.SrcBlend, static_cast<int>(D3DBLEND_ONE));
    EXPECT_EQ(mesh.DestBlend, static_cast<int>(D3DBLEND_ZERO));
    EXPECT_EQ(mesh.BlendOp, static_cast<int>(D3DBLENDOP_ADD));
    // BlendParam 255 gives a fully opaque factor, so the factor stage stays out of the program.
    EXPECT_EQ(mesh.TextureFactor, 0xFFFFFFFFu);
    EXPECT_EQ(mesh.SrcBlendAlpha, -1);

    D3D9UserBlendInfo outline{};
    // Values no blend field here would otherwise hold, so any write to them by the outline set-up
    // shows.
    outline.AlphaBlendEnable = 7, outline.SrcBlend = 8, outline.DestBlend = 9, outline.BlendOp = 10;
    MV1_D3D9_SetupOutlineMaterial(&outline, &c, 0.5f);
    EXPECT_EQ(outline.AlphaBlendEnable, 7);
    EXPECT_EQ(outline.SrcBlend, 8);
    EXPECT_EQ(outline.DestBlend, 9);
    EXPECT_EQ(outline.BlendOp, 10);
    // The outline program has a single stage.
    EXPECT_EQ(outline.StageCount, 1);
    EXPECT_EQ(D3D9RenderState.CullMode, 2);
    EXPECT_EQ(D3D9RenderState.LightingEnable, 0);
}

// For every type 0 to 8 with BlendParam 128, the factor alpha is 128 = 0x80 and specular stays
// off. Lighting stays on only for type 0. A near-zero diffuse alpha makes the set-up skip the
// mesh.
TEST_F(ModelMeshD3D9, MaterialTypesSwitchLightingAndTheTransparentMeshIsSkipped) {
    for (int type = 0; type <= 8; ++type) {
        ModelMaterialRecord m = PlainMaterial();
        m.Type = type;
        m.BlendParam = 128;
        const ModelMeshDrawContext c = ContextOf(&m, nullptr, 0);
        // Lighting is switched on before each call, so a type whose set-up turns it off is seen.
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
    // One non-zero specular channel is enough to count as a specular colour.
    m.Specular[1] = 0.5f;
    for (int type = 0; type <= 2; ++type) {
        m.Type = type;
        const ModelMeshDrawContext c = ContextOf(&m, nullptr, 0);
        int v[4] = {}, specular = -1;
        D3D9UserBlendInfo desc{};
        MV1_D3D9_SetupMeshMaterial(&v[0], &v[1], &v[2], &v[3], &desc, &c, &specular);
        EXPECT_EQ(specular, type == 0 ? 1 : 0) << type;
        // The flag returned through the pointer and the device's specular state must agree.
        EXPECT_EQ(D3D9RenderState.SpecularEnable, specular) << type;
    }
    // Diffuse alpha nearly zero: the set-up returns 0, so this mesh is not drawn.
    m.Diffuse[3] = 1e-8f;
    const ModelMeshDrawContext c = ContextOf(&m, nullptr, 0);
    int v[4] = {}, specular = -1;
    D3D9UserBlendInfo desc{};
    EXPECT_EQ(MV1_D3D9_SetupMeshMaterial(&v[0], &v[1], &v[2], &v[3], &desc, &c, &specular), 0);
}

// Reads one float of a shader constant register. Each register is 16 bytes and each component 4,
// so register 88, component 1 starts 88 x 16 + 4 bytes in. memcpy avoids reading bytes as float
// through a cast pointer.
float LayerFloat(int kind, int reg, int component) {
    float f;
    std::memcpy(&f, D3D9ShaderConstants.Layers[kind][2].Values + reg * 16 + component * 4, 4);
    return f;
}

// Shader-path texture set-up. Each texture kind goes to a fixed stage whose coordinate index
// equals the stage number. Samplers take their modes from the texture records, and the coordinate
// scale and outline values go to constant registers.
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
    // Only texture 0 differs from the others: u scale 2, v mirrored and filter mode 2. This lets
    // sampler 0 and registers 88 and 89 show where its values come from.
    textures[0].ScaleU = 2.0f;  // the first diffuse layer scales u
    textures[0].AddressV = D3DTADDRESS_MIRROR;
    textures[0].FilterMode = 2;
    // Texture 3 is the sphere map here; as a placeholder it shows WhiteGraph in stage 2.
    textures[3].Placeholder = 1;  // the sphere slot shows the white built-in for sphere blend type 2

    ModelMaterialRecord m = PlainMaterial();
    m.Type = 1;
    // With no diffuse ramp, type 1 falls back to ToonGraph4, as in the stage-program tests; stage
    // 3 shows it here.
    m.DiffuseRamp = -1;  // built-in toon graph
    m.SpecularRamp = 2;
    m.SphereMapTexture = 3;
    m.SphereBlendType = 2;
    m.OutlineColor[0] = 0.25f;
    // Width 4 makes register 7's fourth component 1 / 4 = 0.25. That equals the outline red by
    // chance, not because they share a source.
    m.OutlineWidth = 4.0f;
    const ModelMeshDrawContext c = ContextOf(&m, textures, 4);
    D3D9UserBlendInfo d{};
    MV1_D3D9_SetupMeshTextures(nullptr, &d, &c, 1, 0);

    // Stage 0 holds the diffuse texture, 2 the sphere slot, 3 the diffuse ramp, 4 the specular
    // ramp and 5 white. The other stages stay empty, and all 11 are counted.
    const int expected[11][2] = {{DiffuseGraph, 0}, {0, 0}, {WhiteGraph, 2}, {ToonGraph4, 3}, {SpecularRampGraph, 4},
                                 {WhiteGraph, 5}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    EXPECT_EQ(d.StageCount, 11);
    for (int s = 0; s < 11; ++s) {
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(d.Stages[s].Texture), expected[s][0]) << s;
        if (expected[s][0] != 0) {
            // Coordinate indices are checked only for stages that hold a texture.
            EXPECT_EQ(d.Stages[s].Record.TexCoord, expected[s][1]) << s;
        }
    }
    // Sampler 0 from the texture: anisotropic min, linear mag and mip, W clamped; sampler 6 clamp and linear.
    const D3D9SamplerCache& s0 = D3D9RenderState.Samplers[0];
    EXPECT_EQ(s0.AddressU, static_cast<int>(D3DTADDRESS_WRAP));
    EXPECT_EQ(s0.AddressV, static_cast<int>(D3DTADDRESS_MIRROR));
    // Only U and V come from the record; W is clamped whatever the texture says.
    EXPECT_EQ(s0.AddressW, static_cast<int>(D3DTADDRESS_CLAMP));
    // Filter mode 2 of texture 0 gives anisotropic minification with linear magnification and mip
    // filtering.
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
    // Restores the built-in handles. GraphicsSys.ShadersAvailable stays as set above.
    ModelSystem = saved;
}

// With the user-shader mode on, a non-zero texture slot puts its handle into the stage of the same
// number. The highest filled slot raises the stage count to that slot plus one, and slot 13's
// sampler comes from the draw settings of slot 13.
TEST_F(ModelMeshD3D9, UserShaderModePutsTheShaderTextureSlotsIntoTheStages) {
    GraphicsSys.ShadersAvailable = 1;
    const ModelSystemState saved = ModelSystem;
    ModelSystem.WhiteTexture = WhiteGraph;
    ModelSystem.ToonTexture4 = ToonGraph4;
    ModelTextureRecord texture{};
    texture.BaseGraph = DiffuseGraph;
    texture.ScaleU = texture.ScaleV = 1.0f;
    const ModelMaterialRecord m = PlainMaterial();
    const ModelMeshDrawContext c = ContextOf(&m, &texture, 1);
    // Filter mode 1 and the slot 13 address modes are what sampler 13 is later checked against.
    DrawSettings.TextureFilterMode = 1;
    DrawSettings.AddressU[13] = D3DTADDRESS_MIRROR;
    DrawSettings.AddressV[13] = D3DTADDRESS_WRAP;
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> slots;  // (slot, handle)
        int stageCount;
        std::vector<std::pair<int, int>> stages;  // (stage, texture handle) expected
    };
    const std::vector<Case> cases = {
        {"no slot keeps the model's stages", {}, 11, {{0, DiffuseGraph}, {2, 0}}},
        {"slot 0 replaces the diffuse texture", {{0, 701}}, 11, {{0, 701}, {1, 0}}},
        {"slot 13 raises the stage count", {{2, 702}, {13, 703}}, 14, {{0, DiffuseGraph}, {2, 702}, {12, 0}, {13, 703}}},
    };
    for (const Case& k : cases) {
        // Slots are reset per case, so earlier handles do not carry over.
        UserShaders = UserShaderState{};
        for (const auto& [slot, handle] : k.slots) UserShaders.TextureSlots[slot] = handle;
        ModelModes.UserShader = 1;
        D3D9UserBlendInfo d{};
        // A stage past the stage count that no slot fills is cleared; one inside it keeps the model's texture.
        d.Stages[12].Texture = reinterpret_cast<void*>(std::intptr_t{999});
        MV1_D3D9_SetupMeshTextures(nullptr, &d, &c, 1, 0);
        // Slot 13 is the highest filled slot in the third case, so the count becomes 13 + 1 = 14.
        EXPECT_EQ(d.StageCount, k.stageCount) << k.name;
        for (const auto& [stage, handle] : k.stages)
            EXPECT_EQ(reinterpret_cast<std::intptr_t>(d.Stages[stage].Texture), handle) << k.name << " stage " << stage;
    }
    // Slot 13's sampler: the front end's address modes of slot 13, W clamped, the draw filter (linear).
    const D3D9SamplerCache& s13 = D3D9RenderState.Samplers[13];
    EXPECT_EQ(s13.AddressU, static_cast<int>(D3DTADDRESS_MIRROR));
    EXPECT_EQ(s13.AddressV, static_cast<int>(D3DTADDRESS_WRAP));
    EXPECT_EQ(s13.AddressW, static_cast<int>(D3DTADDRESS_CLAMP));
    // Filter mode 1 gives linear minification and no mip filtering for this slot.
    EXPECT_EQ(s13.MinFilter, static_cast<int>(D3DTEXF_LINEAR));
    EXPECT_EQ(s13.MipFilter, static_cast<int>(D3DTEXF_NONE));

    // The mode off: the slots take no part.
    ModelModes.UserShader = 0;
    D3D9UserBlendInfo d{};
    MV1_D3D9_SetupMeshTextures(nullptr, &d, &c, 1, 0);
    EXPECT_EQ(d.StageCount, 11);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(d.Stages[2].Texture), 0);
    UserShaders = UserShaderState{};
    ModelSystem = saved;
}

// The material's Power and four-float Params go into the draw material's Extra block and into
// vertex register 13 of layer 0. Both change flags are raised. The outline set-up leaves the block
// as it was.
TEST_F(ModelMeshD3D9, TheMaterialsParameterBlockGoesUpWithTheMaterial) {
    ModelMaterialRecord m = PlainMaterial();
    m.Power = 5.0f;
    const float params[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::memcpy(m.Params, params, sizeof params);
    const ModelMeshDrawContext c = ContextOf(&m, nullptr, 0);
    // Both flags are cleared first, so seeing 1 afterwards shows this set-up raised them.
    DrawMaterial.Changed = 0;
    D3D9RenderState.StateChanged = 0;
    int v[4] = {}, specular = 0;
    D3D9UserBlendInfo d{};
    ASSERT_EQ(MV1_D3D9_SetupMeshMaterial(&v[0], &v[1], &v[2], &v[3], &d, &c, &specular), 1);
    EXPECT_EQ(std::memcmp(DrawMaterial.Extra, params, sizeof params), 0);
    EXPECT_EQ(DrawMaterial.Changed, 1);
    EXPECT_EQ(D3D9RenderState.StateChanged, 1);
    // Vertex register 13 of layer 0: the power, then the block's first three values.
    const float expected[4] = {5.0f, 0.25f, 0.5f, 0.75f};
    // Register 13 starts 13 x 16 bytes into the first entry of layer 0. Its four floats are Power
    // followed by Params[0..2], so Params[3] does not fit there.
    EXPECT_EQ(std::memcmp(D3D9ShaderConstants.Layers[0][0].Values + 13 * 16, expected, 16), 0);
    // The outline material leaves the block as it is.
    ModelMaterialRecord other = m;
    // A different first parameter: if the outline set-up uploaded the block, Extra[0] would read
    // 9.
    other.Params[0] = 9.0f;
    const ModelMeshDrawContext oc = ContextOf(&other, nullptr, 0);
    MV1_D3D9_SetupOutlineMaterial(&d, &oc, 1.0f);
    EXPECT_EQ(DrawMaterial.Extra[0], 0.25f);
    // Extra is a global; clearing it keeps this test's values out of later ones.
    DrawMaterial.Extra[0] = DrawMaterial.Extra[1] = DrawMaterial.Extra[2] = DrawMaterial.Extra[3] = 0.0f;
}

// ---- CPU toon lighting ----

// One rigid list of one vertex at `position` with `normal`, its system-memory copy built.
class ToonVertex {
public:
    // Wires a frame with the normals, a mesh with one 28-byte vertex and one texture set, and a
    // one-vertex rigid list. It then builds the system-memory copy that the toon lighting writes
    // into.
    ToonVertex(const float position[3], const float normal[3]) {
        // The position goes in the first 12 bytes of the rigid record, and the normal in the first
        // three of the frame's nine floats.
        std::memcpy(m_record, position, 12);
        std::memcpy(m_normals, normal, 12);
        // Mesh vertex: position index 0, normal index 0, diffuse and specular of the vertex, spare, one set.
        const std::int32_t zero = 0;
        std::memcpy(m_meshVertex, &zero, 4);
        std::memcpy(m_meshVertex + 4, &zero, 4);
        // Stored as bytes, these read back little-endian as the colours 0x28 1E 14 0A and 0x50 46
        // 3C 32. So the first byte is blue.
        const std::uint8_t diffuse[4] = {10, 20, 30, 40}, specular[4] = {50, 60, 70, 80};
        std::memcpy(m_meshVertex + 8, diffuse, 4);
        std::memcpy(m_meshVertex + 12, specular, 4);
        m_frame.Normals = m_normals;
        m_mesh.Frame = &m_frame;
        m_mesh.TextureSetCount = 1;
        // Stride 28: the two indices, diffuse and specular bytes, four spare bytes, and one
        // two-float coordinate set at 20, as BuildQuad writes it.
        m_mesh.VertexStride = 28;
        m_mesh.Vertices = m_meshVertex;
        m_mesh.VertexCount = 1;
        List.Mesh = &m_mesh;
        List.VertexType = ModelVertex_Rigid;
        List.VertexCount = 1;
        // m_index is 0, so list vertex 0 reads mesh vertex 0.
        List.MeshVertexIndices = &m_index;
        List.VertexRecords = m_record;
        // Expected to return 1 on success; the copy the tests read exists only after this call.
        EXPECT_EQ(MV1_D3D9_BuildSystemMemoryVertices(&List), 1);
    }
    // Frees every block the build attached to the list, the system-memory copy and outline
    // positions among them.
    ~ToonVertex() {
        for (void* block : List.BackEndBlocks) Memory_Free(block);
    }
    // Reads a 4-byte colour of the copy: offset 24 holds diffuse and 28 specular.
    D3DCOLOR Colour(int offset) const {
        D3DCOLOR c;
        std::memcpy(&c, MV1_D3D9_SystemMemoryVertices(&List) + offset, 4);
        return c;
    }
    // Coordinate sets in the copy are four floats each from byte 32. So set 2, component 0 is at
    // 32 + 32 = 64, and the 80-byte stride holds three sets.
    float Coord(int set, int component) const {
        float f;
        std::memcpy(&f, MV1_D3D9_SystemMemoryVertices(&List) + 32 + 16 * set + 4 * component, 4);
        return f;
    }

    ModelTriangleList List{};

private:
    // The rigid vertex record, position first, aligned to 16 bytes.
    alignas(16) std::uint8_t m_record[32]{};
    float m_normals[9]{};
    std::uint8_t m_meshVertex[28]{};
    std::int32_t m_index = 0;
    ModelFrameBase m_frame{};
    ModelMeshBase m_mesh{};
};

// Clears the render-state cache and sets an identity view, so view space equals the vertex's own
// space. It then gives the material diffuse (1, 0.5, 0.25), white specular with power 1, and
// global ambient 0.1 per channel. Both globals are restored in TearDown.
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

    // One light of each type with the same colours: diffuse (1, 0.5, 0), ambient 0.25 and specular
    // 0.5. It points down +z, sits at the origin and has constant attenuation 1, so a = 1 unless a
    // test adds more.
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
    // Writes into slot 0 of the cache directly and enables it. SetUp cleared every other slot, so
    // this is the only light.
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
    // Theta 40 and Phi 80 degrees give inner and outer half-angles of 20 and 40. A light 30
    // degrees off the vertex's line lies in between, at a = (0.866 - 0.766) / (0.940 - 0.766),
    // about 0.576.
    const float cos20 = std::cos(20.0f * Pi / 180.0f), cos40 = std::cos(40.0f * Pi / 180.0f);
    const float band = (std::cos(30.0f * Pi / 180.0f) - cos40) / (cos20 - cos40);
    struct Case {
        const char* name;
        D3DLIGHT9 light;
        float attenuation;  // a
        D3DCOLOR diffuse;
    };
    // The point light sits at the origin, 2 from the vertex.
    D3DLIGHT9 point = Light(D3DLIGHT_POINT);
    point.Attenuation2 = 0.25f;  // d = 2: a = 1 / (1 + 0.25 x 4)
    auto spot = [&](float angle) {
        D3DLIGHT9 l = Light(D3DLIGHT_SPOT);
        // Turns the spot's direction by angle degrees about y, away from the vertex at (0, 0, 2).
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
        // A new vertex per case, so each case lights a fresh copy.
        ToonVertex v(position, normal);
        Send(c.light);
        // 0 and nullptr: no world matrix, so the position and normal are used as stored.
        MV1_D3D9_ComputeToonVertexColors(&v.List, &context, 0, nullptr);
        EXPECT_EQ(v.Colour(24), c.diffuse) << c.name;
        // The specular sum is grey: full brightness, so the material's white.
        EXPECT_EQ(v.Colour(28), 0xFFFFFFFFu) << c.name;
        // Coordinate 1: global ambient + (diffuse + ambient) x a, largest channel; coordinate 2: 0.5 x a.
        EXPECT_NEAR(v.Coord(1, 0), 0.1f + 1.25f * c.attenuation, 1e-4f) << c.name;
        EXPECT_NEAR(v.Coord(1, 1), 0.1f + 1.25f * c.attenuation, 1e-4f) << c.name;
        // Light specular 0.5 at s = 1, scaled by a.
        EXPECT_NEAR(v.Coord(2, 0), 0.5f * c.attenuation, 1e-4f) << c.name;
    }
}

TEST_F(ModelToonLighting, AScaledWorldMatrixIsRenormalised) {
    // The vertex at (0, 0, 0.5) with a world matrix of scale 2 and offset (0, 0, 1) lands at (0, 0, 2); its
    // normal, doubled by the scale, must be brought back to unit length or f would be 2.
    const float position[3] = {0, 0, 0.5f}, normal[3] = {0, 0, -1};
    // Row-vector form with the offset in the last row: (0, 0, 0.5) x 2 + (0, 0, 1) = (0, 0, 2).
    const Matrix4 world{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 1, 1}}};
    ModelMaterialRecord material = PlainMaterial();
    material.Type = 1;
    const ModelMeshDrawContext context = ContextOf(&material, nullptr, 0);
    ToonVertex v(position, normal);
    Send(Light(D3DLIGHT_DIRECTIONAL));
    // 1 and &world: the world matrix applies to position and normal.
    MV1_D3D9_ComputeToonVertexColors(&v.List, &context, 1, &world);
    // 0.1 + 1 + 0.25 with f = 1. An unnormalised normal would give f = 2 and 0.1 + 2 + 0.25 = 2.35
    // by the previous test's formula.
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
    // Type 2 keeps its lighting in the colours, and coordinate 1 stays at 1.
    EXPECT_NEAR(v.Coord(1, 0), 1.0f, 1e-6f);

    // With vertex colours the mesh vertex's own bytes are the base, also when the pass runs again.
    context.UseVertexDiffuse = 1;
    // A second pass must read the mesh vertex again, not the colour the first pass wrote into the
    // copy. Otherwise red would grow from 119 to 119 + 30 + 89.25 and be clamped.
    for (int pass = 0; pass < 2; ++pass) {
        MV1_D3D9_ComputeToonVertexColors(&v.List, &context, 0, nullptr);
        // blue 10, green 20, red 30, alpha 40: red 30 + 89.25, green 10 + 89.25, blue 0 + 89.25.
        EXPECT_EQ(v.Colour(24), 40u << 24 | 119u << 16 | 99u << 8 | 89u) << pass;
    }
}

// The system-memory copy of the one-vertex list has an 80-byte stride. It holds the position at 0,
// the normal at 12, the mesh vertex's colours at 24 and 28, and 1 in the third component of set 0.
// The outline positions are the position moved along the normal by the outline width.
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
    // Without lighting the copy holds the mesh vertex's bytes as written in ToonVertex.
    EXPECT_EQ(v.Colour(24), 40u << 24 | 30u << 16 | 20u << 8 | 10u);
    EXPECT_EQ(v.Colour(28), 80u << 24 | 70u << 16 | 60u << 8 | 50u);
    EXPECT_EQ(v.Coord(0, 2), 1.0f);
    // A second build finds the copy and keeps the same block; BuildQuad relies on this when it
    // frees its placeholder.
    EXPECT_EQ(MV1_D3D9_BuildSystemMemoryVertices(&v.List), 1) << "an existing copy is kept";
    EXPECT_EQ(MV1_D3D9_SystemMemoryVertices(&v.List), copy);

    ModelMaterialRecord material = PlainMaterial();
    material.OutlineWidth = 0.5f;
    // Moves the vertex along its normal (0, 1, 0) by the width 0.5: (1, 2, 3) becomes (1, 2.5, 3).
    ASSERT_EQ(MV1_D3D9_BuildOutlinePositions(&v.List, material), 1);
    const float* outline = MV1_D3D9_OutlinePositions(&v.List);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(outline) % 16, 0u);
    EXPECT_EQ(outline[0], 1.0f);
    EXPECT_EQ(outline[1], 2.5f);
    EXPECT_EQ(outline[2], 3.0f);
}

// ---- golden: meshes of the builder set up by these routines and drawn through the stand-in ----

// Our reference of the draw: the vertex stage (transforms, viewport and, with lighting on, Direct3D's lighting of the
// states the back end sent), perspective-correct interpolation over each triangle, and the stage program, alpha test
// and blend of what the back end sent (D3D9ReferenceEvaluator.h), texels read back from the stage textures.
namespace golden {

using D3D9Reference::Colour;
// Side of the square render target in pixels; both the projection to screen and the readback use
// it.
constexpr int Size = 48;

struct Vec {
    double x, y, z;
};
// Small double-precision helpers for the reference lighting and projection.
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Unit(Vec v) {
    const double l = std::sqrt(Dot(v, v));
    // A zero vector is returned as it is, so no division by zero occurs.
    return l > 0 ? Vec{v.x / l, v.y / l, v.z / l} : v;
}
// Row vector x matrix: as a point (w = 1) or a direction (w = 0).
void Times(const double in[4], const D3DMATRIX& m, double out[4]) {
    // Direct3D's row-vector convention: out = in x m. A translation in row 3 therefore applies
    // only when in[3] is 1.
    for (int c = 0; c < 4; ++c) out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
}
// Transforms as a point, so the translation row applies.
Vec Point(Vec p, const D3DMATRIX& m) {
    const double in[4] = {p.x, p.y, p.z, 1}, *o;
    double out[4];
    Times(in, m, out);
    o = out;
    return {o[0], o[1], o[2]};
}
// Transforms as a direction (w = 0), ignoring the translation row.
Vec Direction(Vec p, const D3DMATRIX& m) {
    const double in[4] = {p.x, p.y, p.z, 0};
    double out[4];
    Times(in, m, out);
    return {out[0], out[1], out[2]};
}

// One stage texture read back, and how its sampler reads it.
struct Image {
    // Width 0 marks a stage with no readable texture.
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;
    D3D9SamplerCache Sampler{};
};

// Copies level 0 of a 2D texture with the sampler state of its stage. A null or non-2D texture
// gives an empty image, which Sample reads as opaque black.
Image ReadImage(IDirect3DBaseTexture9* base, const D3D9SamplerCache& sampler) {
    Image image;
    image.Sampler = sampler;
    if (base == nullptr || base->GetType() != D3DRTYPE_TEXTURE) return image;
    auto* texture = static_cast<IDirect3DTexture9*>(base);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    // The reader handles only 32-bit ARGB and XRGB layouts.
    EXPECT_TRUE(desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8) << desc.Format;
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    image.Width = static_cast<int>(desc.Width), image.Height = static_cast<int>(desc.Height);
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            // Pitch is in bytes, so it is divided by 4 to index 32-bit texels.
            std::uint32_t p = static_cast<const std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x];
            // XRGB texels have no alpha, so alpha is taken as full.
            if (desc.Format == D3DFMT_X8R8G8B8) p |= 0xFF000000u;
            image.Pixels.push_back(p);
        }
    texture->UnlockRect(0);
    return image;
}

// Maps a texel index into 0..n-1. Wrap uses a double modulo so negatives wrap too: i = -1, n = 8
// gives ((-1 % 8) + 8) % 8 = 7. Any mode other than wrap must be clamp.
int Address(int i, int n, int mode) {
    if (mode == static_cast<int>(D3DTADDRESS_WRAP)) return ((i % n) + n) % n;
    EXPECT_EQ(mode, static_cast<int>(D3DTADDRESS_CLAMP)) << "the reference reads wrapped or clamped textures";
    return std::clamp(i, 0, n - 1);
}

// Point filtering takes floor(u x width). Otherwise it filters bilinearly between the four texels
// whose centres surround the point, with neighbours outside the image going through Address. Only
// level 0 is read, so no mip level is chosen.
Colour Sample(const Image& image, double u, double v) {
    if (image.Width == 0) return Colour{{0, 0, 0, 1}};
    const D3D9SamplerCache& s = image.Sampler;
    EXPECT_EQ(s.MinFilter, s.MagFilter) << "the reference filters alike in both directions";
    auto texel = [&](int x, int y) {
        return D3D9Reference::FromArgb(image.Pixels[Address(y, image.Height, s.AddressV) * image.Width +
                                                    Address(x, image.Width, s.AddressU)]);
    };
    // From coordinates in 0..1 to texel units.
    const double x = u * image.Width, y = v * image.Height;
    if (s.MagFilter == static_cast<int>(D3DTEXF_POINT)) return texel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    // Texel centres sit at half-texel positions. With width 8 and u = 0.25, x = 2 and fx = 1.5, so
    // texels 1 and 2 each weigh 0.5.
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    Colour out{};
    const Colour c00 = texel(x0, y0), c10 = texel(x0 + 1, y0), c01 = texel(x0, y0 + 1), c11 = texel(x0 + 1, y0 + 1);
    for (int ch = 0; ch < 4; ++ch)
        out.c[ch] = (c00.c[ch] * (1 - ax) + c10.c[ch] * ax) * (1 - ay) + (c01.c[ch] * (1 - ax) + c11.c[ch] * ax) * ay;
    return out;
}

// A vertex as the rasteriser sees it.
struct Projected {
    // Screen position in pixels and 1 / w, for perspective-correct interpolation.
    double sx, sy, invW;
    // The two vertex colours as the stages read them, from the stored bytes or from the reference
    // lighting.
    Colour Diffuse, Specular;
    // Three coordinate sets of four components each, as stored in the vertex.
    double Tex[3][4];
};

// Direct3D's lighting of a view-space vertex with the material, lights and global ambient the back end sent.
void Light(Vec p, Vec n, Projected* out, const D3DMATRIX& view) {
    // The lit colour is emissive plus material ambient x (global ambient + each light's ambient x
    // a) plus material diffuse x the light sum. The light sum adds each light's diffuse x N.L x a
    // where N.L > 0. Only the first eight light slots are read.
    const D3D9RenderStateCache& c = D3D9RenderState;
    const D3DMATERIAL9& m = c.Material;
    double ambient[3] = {c.Ambient[0], c.Ambient[1], c.Ambient[2]}, diffuse[3] = {};
    for (int i = 0; i < 8; ++i) {
        if (!c.LightEnabled[i]) continue;
        const D3DLIGHT9& l = c.Lights[i];
        // Light directions are turned into view space, like the vertex position and normal.
        const Vec dir = Unit(Direction({l.Direction.x, l.Direction.y, l.Direction.z}, view));
        Vec L = {-dir.x, -dir.y, -dir.z};
        double a = 1;
        // Any light that is not directional is handled through its position and range, as a point
        // light.
        if (l.Type != D3DLIGHT_DIRECTIONAL) {
            const Vec v = Point({l.Position.x, l.Position.y, l.Position.z}, view) - p;
            const double d = std::sqrt(Dot(v, v));
            L = Unit(v);
            // Past the range the light adds nothing. Within it, with Attenuation0 0.5 and
            // Attenuation1 0.25 at d = 2, a = 1 / (0.5 + 0.5) = 1.
            a = d > l.Range ? 0 : 1 / (l.Attenuation0 + l.Attenuation1 * d + l.Attenuation2 * d * d);
        }
        const double lightAmbient[3] = {l.Ambient.r, l.Ambient.g, l.Ambient.b};
        const double lightDiffuse[3] = {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b};
        const double nl = Dot(n, L);
        for (int ch = 0; ch < 3; ++ch) {
            ambient[ch] += lightAmbient[ch] * a;
            if (nl > 0) diffuse[ch] += lightDiffuse[ch] * nl * a;
        }
    }
    const double md[4] = {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a};
    const double ma[3] = {m.Ambient.r, m.Ambient.g, m.Ambient.b}, me[3] = {m.Emissive.r, m.Emissive.g, m.Emissive.b};
    // Each channel is clamped to 0..1 before the stages read it.
    for (int ch = 0; ch < 3; ++ch) out->Diffuse.c[ch] = std::clamp(me[ch] + ma[ch] * ambient[ch] + md[ch] * diffuse[ch], 0.0, 1.0);
    out->Diffuse.c[3] = md[3];
    // The golden lit material has zero specular (MaterialOfType), so black matches the device's
    // result.
    out->Specular = Colour{{0, 0, 0, 1}};
}

struct Transforms {
    D3DMATRIX World, View, Projection;
};

// The vertices of a list as the device transforms (and, with lighting on, lights) them: positions and normals at
// 0 and 12, the colours at 24 and 28, coordinate sets of four floats from 32.
std::vector<Projected> Project(const std::uint8_t* vertices, int count, int stride, const Transforms& t) {
    std::vector<Projected> out;
    for (int k = 0; k < count; ++k) {
        // The stride comes from the copy or buffer being drawn, 80 for the system-memory copy.
        const std::uint8_t* at = vertices + static_cast<std::ptrdiff_t>(k) * stride;
        float f[6];
        std::memcpy(f, at, 24);
        Projected v{};
        const Vec world = Point({f[0], f[1], f[2]}, t.World);
        // World and view are applied one after the other, as the device does with its world and
        // view transforms.
        const Vec view = Point(world, t.View);
        double clip[4];
        const double in[4] = {view.x, view.y, view.z, 1};
        Times(in, t.Projection, clip);
        v.invW = 1 / clip[3];
        // Maps NDC x from -1..1 onto 0..Size and flips y, since screen rows grow downward. NDC (0,
        // 0) lands at (24, 24).
        v.sx = (clip[0] * v.invW + 1) * 0.5 * Size;
        v.sy = (1 - clip[1] * v.invW) * 0.5 * Size;
        std::uint32_t colours[2];
        std::memcpy(colours, at + 24, 8);
        // The reference lights only when the device's lighting is on; the stored colours are then
        // ignored.
        if (D3D9RenderState.LightingEnable) {
            // The normal goes through world and view as a direction, then back to unit length.
            const Vec normal = Unit(Direction(Direction({f[3], f[4], f[5]}, t.World), t.View));
            Light(view, normal, &v, t.View);
        } else {
            v.Diffuse = D3D9Reference::FromArgb(colours[0]);
            v.Specular = D3D9Reference::FromArgb(colours[1]);
        }
        for (int set = 0; set < 3; ++set) {
            float coordinate[4];
            std::memcpy(coordinate, at + 32 + 16 * set, 16);
            std::copy(coordinate, coordinate + 4, v.Tex[set]);
        }
        out.push_back(v);
    }
    return out;
}

// The pixel the reference gives at screen point (x, y) over `dest`, or false when (x, y) is on no triangle.
bool Shade(const std::vector<Projected>& v, const std::uint16_t* indices, int indexCount,
           const std::vector<Image>& images, double x, double y, std::uint32_t dest, std::uint32_t* pixel,
           double* edge) {
    // Triangles are tried in index order and the first that contains the point gives the pixel. No
    // depth test is made.
    const D3D9RenderStateCache& c = D3D9RenderState;
    for (int t = 0; t + 2 < indexCount; t += 3) {
        const Projected& a = v[indices[t]];
        const Projected& b = v[indices[t + 1]];
        const Projected& d = v[indices[t + 2]];
        // Twice the signed screen area. Near-zero areas are skipped because the weights below
        // divide by it.
        const double area = (b.sx - a.sx) * (d.sy - a.sy) - (d.sx - a.sx) * (b.sy - a.sy);
        if (std::fabs(area) < 1e-9) continue;
        // Barycentric weights and the distance of the point from each edge in pixels.
        const Projected* p[3] = {&a, &b, &d};
        double l[3], nearest = 1e9;
        // l[i] is the weight of vertex i: the area of the point with the opposite edge, over the
        // whole area. The height |edgeArea| / length is the point's distance from that edge's
        // line.
        for (int i = 0; i < 3; ++i) {
            const Projected& e0 = *p[(i + 1) % 3];
            const Projected& e1 = *p[(i + 2) % 3];
            const double edgeArea = (e1.sx - e0.sx) * (y - e0.sy) - (x - e0.sx) * (e1.sy - e0.sy);
            l[i] = edgeArea / area;
            const double length = std::hypot(e1.sx - e0.sx, e1.sy - e0.sy);
            nearest = std::min(nearest, std::fabs(edgeArea) / length);
        }
        // Dividing by the signed area makes all three weights non-negative inside for either
        // winding.
        const bool inside = l[0] >= 0 && l[1] >= 0 && l[2] >= 0;
        *edge = std::min(*edge, nearest);
        if (!inside) continue;
        // Perspective-correct weights.
        double w[3], sum = 0;
        // Weights are scaled by each vertex's 1 / w and renormalised, so colours and coordinates
        // interpolate perspective-correctly.
        for (int i = 0; i < 3; ++i) sum += w[i] = l[i] * p[i]->invW;
        for (double& wi : w) wi /= sum;
        D3D9Reference::PixelState s{};
        for (int ch = 0; ch < 4; ++ch) {
            s.Diffuse.c[ch] = s.Specular.c[ch] = 0;
            for (int i = 0; i < 3; ++i) {
                s.Diffuse.c[ch] += w[i] * p[i]->Diffuse.c[ch];
                s.Specular.c[ch] += w[i] * p[i]->Specular.c[ch];
            }
        }
        s.Factor = D3D9Reference::FromArgb(c.TextureFactor);
        // Stages are read up to the first disabled colour op, eight at most.
        while (s.StageCount < 8 && c.Stages[s.StageCount].ColorOp != static_cast<int>(D3DTOP_DISABLE)) {
            const D3D9StageCache& st = c.Stages[s.StageCount];
            D3D9Reference::Stage& r = s.Stages[s.StageCount];
            r = {st.ColorOp, st.ColorArg1, st.ColorArg2, st.AlphaOp, st.AlphaArg1, st.AlphaArg2, st.ResultTemp != 0, {}};
            double coord[4] = {};
            // A coordinate index outside 0..2 leaves the coordinate at zero.
            if (st.TexCoordIndex >= 0 && st.TexCoordIndex < 3)
                for (int k = 0; k < 4; ++k)
                    for (int i = 0; i < 3; ++i) coord[k] += w[i] * p[i]->Tex[st.TexCoordIndex][k];
            const int stage = s.StageCount;
            // Texture transforms are checked only for the first four stages.
            if (stage < 4 && c.TextureTransformUse[stage]) {
                double moved[4];
                Times(coord, c.TextureTransform[stage], moved);
                std::copy(moved, moved + 4, coord);
            }
            // images holds one entry per stage, filled in stage order by the caller.
            r.Texel = Sample(images[static_cast<std::size_t>(stage)], coord[0], coord[1]);
            ++s.StageCount;
        }
        s.AlphaTest = c.AlphaTestEnable != 0;
        s.AlphaRef = c.AlphaRef, s.AlphaFunc = c.AlphaFunc;
        s.Blend = c.AlphaBlendEnable != 0;
        s.Separate = c.SeparateAlphaBlendEnable != 0;
        s.Src = c.SrcBlend, s.Dest = c.DestBlend, s.Op = c.BlendOp;
        s.SrcAlpha = c.SrcBlendAlpha, s.DestAlpha = c.DestBlendAlpha, s.OpAlpha = c.BlendOpAlpha;
        *pixel = D3D9Reference::Evaluate(s, dest);
        return true;
    }
    return false;
}

}  // namespace golden

// Draws one bent quad through the back end's real set-up: material, textures, stage program, and,
// for toon types, the CPU-lit system-memory copy. It compares each pixel with a reference that
// recomputes the same draw from the device state the back end left.
class ModelDrawD3D9Golden : public ModelBuffersD3D9 {
protected:
    // Any pixel the mesh does not cover must keep this exact colour.
    static constexpr std::uint32_t Background = 0xFF203040u;

    void SetUp() override {
        ModelBuffersD3D9::SetUp();
        m_savedView = DrawSettings.Transform.ViewF;
        m_savedSystem = ModelSystem;
        m_lightingOff = LightTable.LightingOff;
        // The front end's lighting switch must be on for the back end to apply lighting.
        LightTable.LightingOff = 0;  // the front end's lighting switch is on
        // The front end's calls (its lighting switch) reach this back end.
        m_backEnd = GraphicsBackEnds[GraphicsApi_D3D9];
        // Installs this back end's entry points in the table; the previous entry is saved and
        // restored in TearDown.
        Graphics_D3D9_FillBackEndEntry(&GraphicsBackEnds[GraphicsApi_D3D9]);
        // No graph system runs here: the graph handles the routines name stand for textures of the test.
        ModelSystem.WhiteTexture = WhiteGraph;
        ModelSystem.ToonTexture4 = ToonGraph4;
        std::vector<std::uint32_t> gradient;
        // Red = x x 32 + 16 and green = y x 32 + 16 make every texel of the 8 x 8 gradient
        // distinct, so a wrong coordinate shows as a wrong colour.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) gradient.push_back(0xFF000080u | static_cast<std::uint32_t>(x * 32 + 16) << 16 |
                                                           static_cast<std::uint32_t>(y * 32 + 16) << 8);
        m_graphTextures[DiffuseGraph] = MakeTexture(8, 8, gradient);
        // Four grey steps whose alpha also rises, since the ramp stage blends by texture alpha.
        m_graphTextures[ToonGraph4] = MakeTexture(4, 1, {0x20404040u, 0x60808080u, 0xA0C0C0C0u, 0xE0FFFFFFu});
        m_graphTextures[WhiteGraph] = MakeTexture(1, 1, {0xFFFFFFFFu});
        ASSERT_EQ(Device()->SetRenderTarget(0, MakeTarget(golden::Size, golden::Size)), D3D_OK);
        Graphics_D3D9_ApplyShadeMode(D3DSHADE_GOURAUD);
        // The eye 1 behind the origin; the mesh turned 20 degrees about y and moved to z = 3; a 60-degree view.
        const double turn = 20.0 * Pi / 180.0;
        const float c = static_cast<float>(std::cos(turn)), s = static_cast<float>(std::sin(turn));
        T.World = D3DMATRIX{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0.2f, 0, 3, 1}}};
        T.View = D3DMATRIX{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}}};
        const float zn = 1, zf = 10, scale = 1.0f / std::tan(30.0f * Pi / 180.0f);
        // Left-handed perspective with near 1 and far 10. The third column copies view z into w,
        // and scale = 1 / tan 30, about 1.732, gives a 60-degree field of view.
        T.Projection = D3DMATRIX{{{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, zf / (zf - zn), 1}, {0, 0, -zn * zf / (zf - zn), 0}}};
        Graphics_D3D9_ApplyWorldMatrix(&T.World);
        Graphics_D3D9_ApplyViewMatrix(&T.View);
        ASSERT_EQ(D3D9Dev_SetTransform(D3DTS_PROJECTION, &T.Projection), D3D_OK);
        // The toon lighting reads this view matrix, so it must match the one sent to the device.
        std::memcpy(&DrawSettings.Transform.ViewF, &T.View, sizeof T.View);
        // A directional and a point light, and a dim global ambient.
        D3DLIGHT9 directional{};
        directional.Type = D3DLIGHT_DIRECTIONAL;
        directional.Diffuse = {0.9f, 0.8f, 0.6f, 1};
        directional.Ambient = {0.1f, 0.1f, 0.15f, 1};
        directional.Specular = {0.5f, 0.5f, 0.5f, 1};
        directional.Direction = {0.4f, -0.3f, 1};
        D3DLIGHT9 point{};
        point.Type = D3DLIGHT_POINT;
        point.Diffuse = {0.3f, 0.5f, 1.0f, 1};
        point.Specular = {0.25f, 0.25f, 0.25f, 1};
        point.Position = {-1.5f, 1.0f, 1.5f};
        point.Range = 50;
        point.Attenuation0 = 0.5f, point.Attenuation1 = 0.25f;
        ASSERT_EQ(Graphics_D3D9_ApplyLight(0, &directional), 0);
        ASSERT_EQ(Graphics_D3D9_ApplyLightEnable(0, 1), 0);
        ASSERT_EQ(Graphics_D3D9_ApplyLight(1, &point), 0);
        ASSERT_EQ(Graphics_D3D9_ApplyLightEnable(1, 1), 0);
        // Global ambient 0x18 per channel, about 0.094.
        ASSERT_EQ(Graphics_D3D9_ApplyAmbient(0xFF181818u), 0);
    }
    void TearDown() override {
        DrawSettings.Transform.ViewF = m_savedView;
        ModelSystem.WhiteTexture = m_savedSystem.WhiteTexture;
        ModelSystem.ToonTexture4 = m_savedSystem.ToonTexture4;
        LightTable.LightingOff = m_lightingOff;
        GraphicsBackEnds[GraphicsApi_D3D9] = m_backEnd;
        // Unbinds stream and indices so nothing stays bound when the base TearDown runs.
        D3D9Dev_SetStreamSource(0, nullptr, 0, 0);
        D3D9Dev_SetIndices(nullptr);
        ModelBuffersD3D9::TearDown();
    }

    // One rigid list of one mesh: a quad whose corners bend off the plane, each with its own normal, colours and
    // coordinates; one model texture (the 256-step built-in gradient).
    int BuildQuad() {
        // One mesh, and one rigid list of four vertices and six indices.
        Builder.Meshes = {MeshSpec{0, 0, 1, 4}};
        Builder.Lists = {ListSpec{0, ModelVertex_Rigid, 4, 6}};
        Builder.TextureCount = 1;
        const int handle = Builder.BuildBase();
        ModelBaseRecord* base = Base(handle);
        ModelTriangleList& list = base->TriangleLists[0];
        // The corners' different z values bend the quad, so its two triangles lie in different
        // planes.
        const float corners[4][3] = {{-1.5f, 1.5f, 0}, {1.5f, 1.5f, 0.3f}, {-1.5f, -1.5f, -0.2f}, {1.5f, -1.5f, 0.1f}};
        const float normals[4][3] = {{0.2f, 0.3f, -1}, {-0.3f, 0.2f, -1}, {0.1f, -0.4f, -1}, {-0.2f, -0.1f, -1}};
        const std::uint32_t diffuse[4] = {0xFFFF8040u, 0xFF40FF80u, 0xFF8040FFu, 0xFFFFFFFFu};
        const float uv[4][2] = {{0.05f, 0.1f}, {0.95f, 0.2f}, {0.1f, 0.9f}, {0.9f, 0.8f}};
        for (int k = 0; k < 4; ++k) {
            // Positions go in the list's rigid records, and normals into the frame at nine floats
            // per vertex, as in ToonVertex.
            std::memcpy(list.VertexRecords + k * ModelRigidRecordSize, corners[k], 12);
            std::memcpy(list.Mesh->Frame->Normals + 9 * k, normals[k], 12);
            std::uint8_t* vertex = list.Mesh->Vertices + k * list.Mesh->VertexStride;
            std::memcpy(vertex + 8, &diffuse[k], 4);
            // Diffuse bytes at 8 and the coordinate pair at 20 of each mesh vertex, the layout
            // ToonVertex also uses.
            std::memcpy(vertex + 20, uv[k], 8);
        }
        // Two triangles sharing the diagonal from vertex 1 to vertex 2.
        const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(list.Indices, indices, sizeof indices);
        // The builder leaves a placeholder in the system-memory slot: the copy is made here.
        Memory_Free(list.BackEndBlocks[0]);
        // A build keeps any block already in this slot, so the placeholder must go for a real copy
        // to be made.
        list.BackEndBlocks[0] = nullptr;
        m_textures[0] = ModelTextureRecord{};
        m_textures[0].BaseGraph = DiffuseGraph;
        m_textures[0].ScaleU = m_textures[0].ScaleV = 1.0f;
        // Clamped addressing, which the reference's Address function accepts.
        m_textures[0].AddressU = m_textures[0].AddressV = D3DTADDRESS_CLAMP;
        return handle;
    }

    // Type 0 gets zero specular to match the reference's black specular; toon types get 0.8. With
    // ramps at -1, the stage-program tests show type 1 using ToonGraph4 and type 2 WhiteGraph.
    static ModelMaterialRecord MaterialOfType(int type) {
        ModelMaterialRecord m = PlainMaterial();
        m.Type = type;
        const float diffuse[4] = {0.9f, 0.8f, 0.7f, 1.0f};
        std::memcpy(m.Diffuse, diffuse, sizeof diffuse);
        for (int i = 0; i < 3; ++i) m.Ambient[i] = 0.4f, m.Emissive[i] = 0.05f, m.Specular[i] = type == 0 ? 0 : 0.8f;
        m.Ambient[3] = m.Emissive[3] = m.Specular[3] = 1;
        m.Power = 8;
        m.DiffuseRamp = m.SpecularRamp = -1;  // the built-in 4-step graph
        return m;
    }

    // Sets the mesh up, draws it (toon materials from the lit system-memory copy, others from the model's vertex
    // buffer) and compares every pixel the reference is sure of.
    void DrawAndCompare(int handle, ModelMeshDrawContext& context, const char* name) {
        ModelBaseRecord* base = Base(handle);
        ModelTriangleList& list = base->TriangleLists[0];
        // Only types 1 and 2 draw from the CPU-lit copy, and only they expect device lighting off.
        const bool toon = context.Material->Type == 1 || context.Material->Type == 2;
        ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0), D3D_OK);
        int v[4] = {}, specular = -1;
        D3D9UserBlendInfo description{};
        ASSERT_EQ(MV1_D3D9_SetupMeshMaterial(&v[0], &v[1], &v[2], &v[3], &description, &context, &specular), 1) << name;
        // The specular flag from the material set-up is passed on to the texture set-up.
        MV1_D3D9_SetupMeshTextures(nullptr, &description, &context, 0, specular);
        EXPECT_EQ(D3D9RenderState.LightingEnable, toon ? 0 : 1) << name;
        // The program again with each graph handle's texture in place of the handle.
        D3D9UserBlendInfo resolved = description;
        for (int s = 0; s < resolved.StageCount; ++s) {
            const auto found = m_graphTextures.find(static_cast<int>(reinterpret_cast<std::intptr_t>(resolved.Stages[s].Texture)));
            resolved.Stages[s].Texture = found != m_graphTextures.end() ? found->second : nullptr;
        }
        // Sends the resolved program; the device state it leaves is what the reference reads back.
        ASSERT_EQ(Graphics_D3D9_ApplyUserBlendInfo(&resolved, 0, 0, 1), 0);
        const std::uint8_t* vertices = nullptr;
        int stride = 0;
        std::vector<std::uint8_t> bufferCopy;
        if (toon) {
            ASSERT_EQ(MV1_D3D9_BuildSystemMemoryVertices(&list), 1);
            Matrix4 world;
            std::memcpy(&world, &T.World, sizeof world);
            // The world matrix is copied into Matrix4, so the toon lighting uses the same world as
            // the device.
            MV1_D3D9_ComputeToonVertexColors(&list, &context, 1, &world);
            vertices = MV1_D3D9_SystemMemoryVertices(&list);
            stride = MV1_D3D9_SystemMemoryStride(&list);
            // The copy holds the mesh's set and the two coordinates the toon lighting writes after it.
            const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                              (3u << D3DFVF_TEXCOUNT_SHIFT) | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1) |
                              D3DFVF_TEXCOORDSIZE4(2);
            ASSERT_EQ(D3D9Dev_SetFVF(fvf), D3D_OK);
            ASSERT_EQ(D3D9Dev_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list.VertexCount),
                                                     list.IndexCount / 3u, list.Indices, D3DFMT_INDEX16, vertices,
                                                     static_cast<UINT>(stride)),
                      D3D_OK)
                << name;
        } else {
            // Other types draw from the model's vertex buffer; a CPU copy of it feeds the
            // reference.
            ASSERT_EQ(MV1_SetupModelBaseVertexBuffers(handle, 1, 0), 0);
            ASSERT_NE(list.Group, nullptr);
            ModelVertexBufferD3D9* tail = Tail(list.Group);
            stride = list.Group->VertexStride;
            bufferCopy = Vertices(list.Group);
            // The list's vertices start at FirstVertex within the shared buffer.
            vertices = bufferCopy.data() + static_cast<std::ptrdiff_t>(list.FirstVertex) * stride;
            ASSERT_EQ(D3D9Dev_SetFVF(tail->Fvf), D3D_OK);
            ASSERT_EQ(D3D9Dev_SetStreamSource(0, tail->VertexBuffer, 0, static_cast<UINT>(stride)), D3D_OK);
            ASSERT_EQ(D3D9Dev_SetIndices(tail->IndexBuffer), D3D_OK);
            ASSERT_EQ(D3D9Dev_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, list.FirstVertex, 0,
                                                   static_cast<UINT>(list.VertexCount),
                                                   static_cast<UINT>(list.FirstIndex), list.IndexCount / 3u),
                      D3D_OK)
                << name;
            // Unbinding here keeps the next case's draw from reusing this buffer.
            D3D9Dev_SetStreamSource(0, nullptr, 0, 0);
            D3D9Dev_SetIndices(nullptr);
        }
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(Device()->GetRenderTarget(0, &target), D3D_OK);
        const std::vector<std::uint32_t> pixels = Read(target, golden::Size, golden::Size);
        // Releases the reference GetRenderTarget added.
        target->Release();

        std::vector<golden::Image> images;
        for (int s = 0; s < 8; ++s)
            images.push_back(golden::ReadImage(D3D9RenderState.Stages[s].Texture, D3D9RenderState.Samplers[s]));
        const std::vector<golden::Projected> projected = golden::Project(vertices, list.VertexCount, stride, T);
        int covered = 0, compared = 0;
        for (int y = 0; y < golden::Size; ++y)
            for (int x = 0; x < golden::Size; ++x) {
                // A pixel is compared when its centre lies clearly inside or outside the mesh and the reference
                // does not change within a fifth of a pixel around it (texel and ramp-step borders are left out).
                std::uint32_t want = 0, near = 0;
                double edge = 1e9;
                const bool on = golden::Shade(projected, list.Indices, list.IndexCount, images, x, y, Background, &want, &edge);
                if (on) ++covered;
                // Pixels within 0.75 of any edge are skipped either way.
                if (edge < 0.75) continue;
                if (!on) {
                    // Uncovered pixels must match the background exactly.
                    EXPECT_EQ(pixels[y * golden::Size + x], Background) << name << " at " << x << "," << y;
                    continue;
                }
                bool steady = true;
                // The reference is probed 0.2 pixel away in four directions. A change of more than
                // 3 in any channel marks the pixel as lying on a texel or step border.
                for (const auto& [dx, dy] : {std::pair{0.2, 0.0}, {-0.2, 0.0}, {0.0, 0.2}, {0.0, -0.2}}) {
                    double ignored = 1e9;
                    golden::Shade(projected, list.Indices, list.IndexCount, images, x + dx, y + dy, Background, &near,
                                  &ignored);
                    for (int shift = 0; shift < 32; shift += 8)
                        steady = steady && std::abs(Channel(near, shift) - Channel(want, shift)) <= 3;
                }
                if (!steady) continue;
                ++compared;
                const std::uint32_t got = pixels[y * golden::Size + x];
                // A tolerance of 3 per channel covers rounding differences between device and
                // reference.
                for (int shift = 0; shift < 32; shift += 8)
                    EXPECT_LE(std::abs(Channel(got, shift) - Channel(want, shift)), 3)
                        << name << " at " << x << "," << y << std::hex << ": got " << got << ", want " << want;
            }
        // Keeps the skips from hiding the mesh: more than half the covered pixels must have been
        // compared.
        EXPECT_GT(compared, covered / 2) << name << ": most of the mesh is compared";
    }

    // Extracts the 8-bit channel at the given shift of an ARGB value.
    static int Channel(std::uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

    golden::Transforms T{};
    ModelTextureRecord m_textures[1]{};

private:
    Matrix4 m_savedView{};
    ModelSystemState m_savedSystem{};
    int m_lightingOff = 0;
    GraphicsBackEnd m_backEnd{};
    std::map<int, IDirect3DTexture9*> m_graphTextures;
};

TEST_F(ModelDrawD3D9Golden, ToonAndLitMeshesMatchTheReference) {
    struct Case {
        const char* name;
        int type;
        int diffuseRampBlend, specularRampBlend;
        bool vertexDiffuse;
        float scaleU;
    };
    const Case cases[] = {
        {"plain lit material", 0, 0, 0, false, 1.0f},
        {"plain lit material, scaled coordinates", 0, 0, 0, false, 2.0f},
        {"toon type 1, blended ramps", 1, 0, 0, false, 1.0f},
        {"toon type 1, modulated ramp, added specular, vertex colours", 1, 2, 1, true, 1.0f},
        {"toon type 2", 2, 0, 0, false, 1.0f},
        {"toon type 2, vertex colours", 2, 0, 0, true, 1.0f},
    };
    for (const Case& c : cases) {
        // A fresh model per case, so no case sees a system-memory copy built or lit by an earlier
        // one.
        const int handle = BuildQuad();
        ASSERT_GE(handle, 0);
        // With clamped addressing, u values above 1 read the texture's last column.
        m_textures[0].ScaleU = c.scaleU;
        ModelMaterialRecord material = MaterialOfType(c.type);
        material.DiffuseRampBlendType = c.diffuseRampBlend;
        material.SpecularRampBlendType = c.specularRampBlend;
        ModelMeshDrawContext context = ContextOf(&material, m_textures, 1);
        // Vertex colours affect only the toon types' CPU lighting.
        context.UseVertexDiffuse = c.vertexDiffuse;
        DrawAndCompare(handle, context, c.name);
    }
}

}  // namespace
}  // namespace ModelTesting
