// Texture stages of a model mesh and its outline on Direct3D 9: fixed sampler slots for the model shaders, or a
// stage program that combines the textures in the fixed-function pipeline.
#include <cmath>
#include <cstdint>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Mesh.h"

namespace RaZod {

using namespace Win32;

namespace {

// Short names for the texture-stage argument sources used by the stage builders below.
constexpr int Cur = D3DTA_CURRENT, Tex = D3DTA_TEXTURE, Dif = D3DTA_DIFFUSE, Spe = D3DTA_SPECULAR,
              Tmp = D3DTA_TEMP, Fac = D3DTA_TFACTOR;

// Graph handles travel in the stage's texture pointer field. Zero or negative handles become null,
// so the stage has no texture.
void* AsStageTexture(int graph) { return graph > 0 ? reinterpret_cast<void*>(static_cast<std::intptr_t>(graph)) : nullptr; }

// The built-in textures are created on first use.
int WhiteGraph() {
    if (ModelSystem.WhiteTexture < 0) MV1_CreateBuiltInTextures();
    return ModelSystem.WhiteTexture;
}
int BlackGraph() {
    if (ModelSystem.BlackTexture <= 0) MV1_CreateBuiltInTextures();
    return ModelSystem.BlackTexture;
}

// A stage of the description: texture (graph handle), coordinates, temporary-register flag and both
// operations as (op, arg1, arg2); an op of -1 leaves that operation's words as they are.
void SetStage(D3D9UserBlendInfo* d, int stage, int graph, int texCoord, int alphaOp, int alphaArg1, int alphaArg2,
              int colourOp, int colourArg1, int colourArg2, int toTemp = 0) {
    D3D9UserBlendInfo::Stage& s = d->Stages[stage];
    s.Texture = AsStageTexture(graph);
    s.Record.TexCoord = texCoord;
    s.Record.ResultTemp = toTemp;
    s.Record.AlphaArg1 = alphaArg1;
    s.Record.AlphaArg2 = alphaArg2;
    // An op of -1 keeps the stage's previous op while both arguments are still overwritten. The
    // builders use this for blend types that have no operation.
    if (alphaOp != -1) s.Record.AlphaOp = alphaOp;
    s.Record.ColorArg1 = colourArg1;
    s.Record.ColorArg2 = colourArg2;
    if (colourOp != -1) s.Record.ColorOp = colourOp;
}

// Negative indices name built-in toon graphs. Non-negative ones go through the normal lookup,
// which gives 0 when out of range.
int RampGraph(const ModelMeshDrawContext& c, int index) {
    return index < 0 ? MV1_GetBuiltInToonGraph(index) : MV1_D3D9_TextureGraph(&c, index);
}

// The texture-factor stage (when the factor is not plain white) and the terminator; returns the stage count.
int FinishProgram(D3D9UserBlendInfo* d, const ModelMeshDrawContext& c, int next) {
    // The factor stage is skipped only for plain white, e.g. blend parameter 255 at opacity 1 in
    // FillHeader.
    if (d->TextureFactor != 0xFFFFFFFFu) {
        // Mode 11 mixes the current colour with the factor colour by the factor's alpha and keeps
        // the current alpha. Other modes keep the colour and multiply the current alpha by the
        // factor's alpha.
        if (MV1_D3D9_EffectiveBlendMode(c) == 11)
            SetStage(d, next, 0, -1, D3DTOP_SELECTARG1, Cur, Dif, D3DTOP_BLENDFACTORALPHA, Cur, Fac);
        else
            SetStage(d, next, 0, -1, D3DTOP_MODULATE, Cur, Fac, D3DTOP_SELECTARG1, Cur, Dif);
        ++next;
    }
    // A DISABLE stage ends the program, and the returned count includes it. Example: one layer,
    // white factor, next 1 gives a count of 2.
    SetStage(d, next, 0, -1, D3DTOP_DISABLE, Tex, Dif, D3DTOP_DISABLE, Tex, Dif);
    return next + 1;
}

// Sampler of a stage: addresses and the filter table (min, mag, mip by filter mode).
void SetSampler(int sampler, int addressU, int addressV, int filterMode) {
    // Rows are filter modes 0 point, 1 linear, 2 anisotropic, and the entry order matches the
    // three filter calls below. Out-of-range modes fall back to row 0. W addressing is always
    // clamp.
    static constexpr int filters[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
                                          {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
                                          {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR}};
    const int* f = filters[filterMode >= 0 && filterMode <= 2 ? filterMode : 0];
    Graphics_D3D9_ApplyTextureAddressUVW(addressU, addressV, D3DTADDRESS_CLAMP, sampler);
    Graphics_D3D9_ApplySamplerFilter(sampler, 17, f[0]);
    Graphics_D3D9_ApplySamplerFilter(sampler, 16, f[1]);
    Graphics_D3D9_ApplySamplerFilter(sampler, 18, f[2]);
}

void SetTextureSampler(const ModelMeshDrawContext& c, int sampler, int textureIndex) {
    // An index outside the texture table leaves the sampler state as it was. For example, placing
    // a stage with index -1 sets its texture but no sampler.
    if (textureIndex < 0 || textureIndex >= c.TextureCount) return;
    const ModelTextureRecord& t = c.Textures[textureIndex];
    SetSampler(sampler, t.AddressU, t.AddressV, t.FilterMode);
}

void SetClampLinear(int sampler) {
    Graphics_D3D9_ApplyTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, sampler);
    Graphics_D3D9_ApplySamplerFilter(sampler, 17, D3DTEXF_LINEAR);
    Graphics_D3D9_ApplySamplerFilter(sampler, 16, D3DTEXF_LINEAR);
    Graphics_D3D9_ApplySamplerFilter(sampler, 18, D3DTEXF_LINEAR);
}

// The scale of the first diffuse texture (1, 1 without one) and whether it differs from 1.
bool FirstDiffuseScale(const ModelMeshDrawContext& c, float* u, float* v) {
    *u = *v = 1.0f;
    const int index = c.Material->DiffuseLayerCount > 0 ? c.Material->DiffuseTextures[0] : -1;
    if (index < 0 || index >= c.TextureCount) return false;
    *u = c.Textures[index].ScaleU;
    *v = c.Textures[index].ScaleV;
    // The tolerance is 0.0001, so a scale of 1.00005 counts as unscaled.
    return std::fabs(*u - 1.0f) > 0.0001f || std::fabs(*v - 1.0f) > 0.0001f;
}

// Identity, or the context's matrix when one is set; the x and y diagonal entries are then scaled.
// Example: no matrix and scale (2, 3) give diag(2, 3, 1, 1).
void TextureMatrixOf(const ModelMeshDrawContext& c, float u, float v, D3DMATRIX* out) {
    *out = D3DMATRIX{};
    for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
    if (c.TextureMatrixSet)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) out->m[r][k] = c.TextureMatrix[r][k];
    out->m[0][0] *= u;
    out->m[1][1] *= v;
}

// User-shader mode: the front end's 16 shader texture slots go into the stages of their number, sampled with the
// front end's address modes of the slot (clamp where it keeps none) and its draw filter. An empty slot clears its stage only past the stages
// in use; the stage count grows to the last slot used.
void PlaceUserSlots(D3D9UserBlendInfo* d) {
    const DrawSettingsState& settings = DrawSettings;
    for (int slot = 0; slot < ShaderTextureSlotCount; ++slot) {
        const int handle = UserShaders.TextureSlots[slot];
        if (handle == 0) {
            // Empty slots below StageCount leave the mesh's own stage there untouched.
            if (slot >= d->StageCount) d->Stages[slot].Texture = nullptr;
            continue;
        }
        d->Stages[slot].Texture = AsStageTexture(handle);
        const int u = settings.AddressU[slot] != 0 ? settings.AddressU[slot] : D3DTADDRESS_CLAMP;
        const int v = settings.AddressV[slot] != 0 ? settings.AddressV[slot] : D3DTADDRESS_CLAMP;
        SetSampler(slot, u, v, settings.TextureFilterMode);
        // Example: slot 13 in use with StageCount 11 raises the count to 14.
        if (slot + 1 > d->StageCount) d->StageCount = slot + 1;
    }
}

}  // namespace

// Priority is replacement, then user graph, then alternate, then base. An out-of-range index gives
// 0, which the builders either treat as no texture or swap for white.
int MV1_D3D9_TextureGraph(const ModelMeshDrawContext* c, int index) {
    if (index < 0 || index >= c->TextureCount) return 0;
    const ModelTextureRecord& t = c->Textures[index];
    if (t.ReplacementFlag) return t.ReplacementGraph;
    if (t.UserGraphFlag) return t.UserGraph;
    if (t.AlternateFlag) return t.AlternateGraph;
    return t.BaseGraph;
}

// Same priority as MV1_D3D9_TextureGraph, except that a user graph can be excluded for sphere use.
// A placeholder becomes white for sphere blend type 2 (multiply) and black otherwise, so a
// multiply or add leaves the colour unchanged.
int MV1_D3D9_SphereGraph(const ModelMeshDrawContext* c) {
    const ModelMaterialRecord& m = *c->Material;
    const int index = m.SphereMapTexture;
    if (index < 0 || index >= c->TextureCount) return 0;
    const ModelTextureRecord& t = c->Textures[index];
    if (t.ReplacementFlag) return t.ReplacementGraph;
    if (t.UserGraphFlag && !t.SphereUserGraphExcluded) return t.UserGraph;
    if (t.Placeholder) return m.SphereBlendType == 2 ? WhiteGraph() : BlackGraph();
    if (t.AlternateFlag) return t.AlternateGraph;
    return t.BaseGraph;
}

void MV1_D3D9_BuildStageProgram(D3D9UserBlendInfo* d, const ModelMeshDrawContext* context, int tssArgTemp) {
    const ModelMeshDrawContext& c = *context;
    const ModelMaterialRecord& m = *c.Material;
    const int first = m.DiffuseLayerCount > 0 ? MV1_D3D9_TextureGraph(&c, m.DiffuseTextures[0]) : 0;
    // Stage 0 always modulates the first diffuse texture (white when missing) with the vertex
    // diffuse, in both colour and alpha.
    SetStage(d, 0, first > 0 ? first : WhiteGraph(), 0, D3DTOP_MODULATE, Tex, Dif, D3DTOP_MODULATE, Tex, Dif);
    int next = 1;

    // The diffuse ramp at stage n: the ramp texture blended over the lit colour. Without a ramp texture type 1
    // takes the built-in toon graph and type 2 the white texture, as the shader forms do.
    auto diffuseRamp = [&](int n, int toTemp) {
        // Blend type 0 blends by the ramp's alpha and 2 multiplies. Any other type keeps the
        // stage's previous colour op. The ramp reads coordinate set 1.
        const int op = m.DiffuseRampBlendType == 0 ? D3DTOP_BLENDTEXTUREALPHA
                       : m.DiffuseRampBlendType == 2 ? D3DTOP_MODULATE
                                                     : -1;
        const int ramp = m.Type == 2 && m.DiffuseRamp < 0 ? WhiteGraph() : RampGraph(c, m.DiffuseRamp);
        SetStage(d, n, ramp, 1, D3DTOP_SELECTARG1, Cur, Cur, op, Tex, Cur, toTemp);
    };

    if (m.Type == 1) {
        const int n = next;
        // Without the temporary register, the diffuse ramp and the specular ramp (coordinate set
        // 2) apply in turn to the current colour. Specular blend type 1 always takes its graph
        // from MV1_GetBuiltInToonGraph.
        if (!tssArgTemp) {
            diffuseRamp(n, 0);
            const int specular = m.SpecularRampBlendType == 1 ? MV1_GetBuiltInToonGraph(m.SpecularRamp)
                                                              : RampGraph(c, m.SpecularRamp);
            const int op = m.SpecularRampBlendType == 0 ? D3DTOP_BLENDTEXTUREALPHA
                           : m.SpecularRampBlendType == 1 ? D3DTOP_ADD
                                                          : -1;
            SetStage(d, n + 1, specular > 0 ? specular : 0, 2, D3DTOP_SELECTARG1, Cur, Cur, op, Tex, Cur);
            next = n + 2;
        } else {
            // The lit ramp goes to the temporary register while the specular ramp is modulated by the vertex
            // specular; a last stage combines both.
            diffuseRamp(n, 1);
            SetStage(d, n + 1, RampGraph(c, m.SpecularRamp), 2, D3DTOP_SELECTARG1, Cur, Cur, D3DTOP_MODULATE, Tex,
                     Spe);
            if (m.SpecularRampBlendType == 0)
                SetStage(d, n + 2, 0, -1, D3DTOP_SELECTARG1, Tmp, Cur, D3DTOP_BLENDCURRENTALPHA, Cur, Tmp);
            else if (m.SpecularRampBlendType == 1)
                SetStage(d, n + 2, 0, -1, D3DTOP_SELECTARG1, Tmp, Cur, D3DTOP_ADD, Tmp, Cur);
            else
                SetStage(d, n + 2, 0, -1, -1, Tmp, Cur, -1, Cur, Tmp);
            next = n + 3;
        }
    } else if (m.Type == 2) {
        // Sphere blend type 3 gets no sphere stage. The sphere stage reads coordinate set 2 with
        // clamping and the sphere texture's filter (point when out of range).
        if (m.SphereMapTexture >= 0 && m.SphereBlendType != 3) {
            const int op = m.SphereBlendType == 1 ? D3DTOP_ADD : m.SphereBlendType == 2 ? D3DTOP_MODULATE : -1;
            SetStage(d, next, MV1_D3D9_SphereGraph(&c), 2, D3DTOP_SELECTARG1, Cur, Cur, op, Tex, Cur);
            const ModelTextureRecord* t = m.SphereMapTexture < c.TextureCount ? &c.Textures[m.SphereMapTexture]
                                                                              : nullptr;
            SetSampler(next, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, t != nullptr ? t->FilterMode : 0);
            ++next;
        }
        diffuseRamp(next, 0);
        // The last toon stage adds the vertex specular to the ramp-lit colour and keeps alpha.
        SetStage(d, next + 1, 0, -1, D3DTOP_SELECTARG1, Cur, Cur, D3DTOP_ADD, Spe, Cur);
        next += 2;
    } else if (m.DiffuseLayerCount >= 2) {
        // Layer blend mode 1 adds, 2 multiplies, 3 multiplies by 2x, and any other mode blends by
        // the second layer's alpha. Example: two layers with a non-white factor give a count of 4.
        const int op = m.SecondLayerBlendMode == 1   ? D3DTOP_ADD
                       : m.SecondLayerBlendMode == 2 ? D3DTOP_MODULATE
                       : m.SecondLayerBlendMode == 3 ? D3DTOP_MODULATE2X
                                                     : D3DTOP_BLENDTEXTUREALPHA;
        SetStage(d, 1, MV1_D3D9_TextureGraph(&c, m.DiffuseTextures[1]), 1, D3DTOP_SELECTARG1, Cur, Cur, op, Tex,
                 Cur);
        next = 2;
    }
    d->StageCount = FinishProgram(d, c, next);
}

void MV1_D3D9_SetupMeshTextures(const void* /*modelBase*/, D3D9UserBlendInfo* d, const ModelMeshDrawContext* context,
                                int programmable, int specular) {
    const ModelMeshDrawContext& c = *context;
    const ModelMaterialRecord& m = *c.Material;
    const bool toon = m.Type == 1 || m.Type == 2;
    // Specular enable is applied again with the same toon rule as the material setup.
    Graphics_D3D9_ApplySpecularEnable(toon && !programmable ? 0 : specular);
    float u = 1.0f, v = 1.0f;
    const bool scaled = FirstDiffuseScale(c, &u, &v);
    D3DMATRIX transform;

    if (!programmable) {
        // Fixed-function path: when the first diffuse texture is scaled, the transform includes
        // the scale and is always enabled. Otherwise it is enabled only if the context has a
        // matrix. Stages 0 to 3 all get the same transform.
        TextureMatrixOf(c, scaled ? u : 1.0f, scaled ? v : 1.0f, &transform);
        const int use = scaled ? 1 : c.TextureMatrixSet;
        for (int stage = 0; stage < 4; ++stage) Graphics_D3D9_ApplyTextureTransform(use, &transform, stage);
        MV1_D3D9_BuildStageProgram(d, context, D3D9DeviceInfo.TssArgTemp);
        // The stage program goes to the device with 0 as second argument, where the shader path
        // below passes 1.
        Graphics_D3D9_ApplyUserBlendInfo(d, 0, 1, 1);
        return;
    }

    // Texture-coordinate transform for the model shaders: the first two columns of the matrix.
    TextureMatrixOf(c, u, v, &transform);
    if (!c.TextureMatrixSet && !scaled) TextureMatrixOf(c, 1.0f, 1.0f, &transform);
    float columns[8];
    // columns holds matrix column 0, then column 1, four rows each. Example: scale (2, 3) with no
    // matrix gives (2, 0, 0, 0, 0, 3, 0, 0).
    for (int r = 0; r < 4; ++r) {
        columns[r] = transform.m[r][0];
        columns[4 + r] = transform.m[r][1];
    }
    Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 0, 2, 88, 2, columns, 0);

    // Stages 0 to 11 are cleared first, so stages this material does not fill hold no texture left
    // from an earlier mesh.
    for (int s = 0; s < 12 && s < 16; ++s) d->Stages[s].Texture = nullptr;
    auto place = [&](int stage, int graph, int texCoord, int textureIndex) {
        d->Stages[stage].Texture = AsStageTexture(graph);
        d->Stages[stage].Record.TexCoord = texCoord;
        d->Stages[stage].Record.ResultTemp = 0;
        SetTextureSampler(c, stage, textureIndex);
    };
    // Fixed slots: 0 diffuse (white fallback), 1 normal map, 2 specular map (white for toon
    // without one), 3 and 4 ramps, 5 sphere, 7 second layer. Each stage reads the coordinate set
    // of its own number, except stage 7, which reads set 0.
    const int diffuse = m.DiffuseLayerCount > 0 ? m.DiffuseTextures[0] : -1;
    const int first = MV1_D3D9_TextureGraph(&c, diffuse);
    place(0, first > 0 ? first : WhiteGraph(), 0, diffuse);
    if (m.NormalMapTexture >= 0) place(1, MV1_D3D9_TextureGraph(&c, m.NormalMapTexture), 1, m.NormalMapTexture);
    if (m.SpecularMapTexture >= 0)
        place(2, MV1_D3D9_TextureGraph(&c, m.SpecularMapTexture), 2, m.SpecularMapTexture);
    else if (toon)
        place(2, WhiteGraph(), 2, -1);
    if (toon) {
        // A missing diffuse ramp gives the built-in toon graph for type 1 and white for type 2,
        // matching the stage program.
        const int ramp = m.DiffuseRamp < 0 ? (m.Type == 1 ? MV1_GetBuiltInToonGraph(m.DiffuseRamp) : WhiteGraph())
                                           : MV1_D3D9_TextureGraph(&c, m.DiffuseRamp);
        place(3, ramp, 3, m.DiffuseRamp);
        place(4, RampGraph(c, m.SpecularRamp), 4, m.SpecularRamp);
        if (m.SphereMapTexture >= 0) place(5, MV1_D3D9_SphereGraph(&c), 5, m.SphereMapTexture);
        const float outline[4] = {m.OutlineColor[0], m.OutlineColor[1], m.OutlineColor[2], m.OutlineColor[3]};
        // A zero width sends 0 instead of dividing. For example, width 0.5 sends 2 in all four
        // components.
        const float inverse = m.OutlineWidth != 0.0f ? 1.0f / m.OutlineWidth : 0.0f;
        const float widths[4] = {inverse, inverse, inverse, inverse};
        Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 3, 2, 6, 1, outline, 0);
        Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 3, 2, 7, 1, widths, 0);
        // What the variant does not tell: type 2 blends its diffuse ramp by the ramp's alpha (blend type 0), type 1
        // adds its specular ramp (blend type 1) also without the specular flag.
        const float toonSwitches[4] = {m.Type == 2 && m.DiffuseRampBlendType == 0 ? 1.0f : 0.0f,
                                       m.Type == 1 && m.SpecularRampBlendType == 1 ? 1.0f : 0.0f, 0.0f, 0.0f};
        Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 3, 2, 23, 1, toonSwitches, 0);
    }
    if (m.DiffuseLayerCount >= 2)
        place(7, MV1_D3D9_TextureGraph(&c, m.DiffuseTextures[1]), 0, m.DiffuseTextures[1]);
    // Stages 6 and 8 to 10 get clamped linear sampling but no texture here. Stages 8 to 10 also
    // read coordinate set 0.
    SetClampLinear(6);
    for (int s = 8; s <= 10; ++s) {
        d->Stages[s].Record.TexCoord = 0;
        SetClampLinear(s);
    }
    // A count of 11 covers stages 0 to 10; user shader slots may raise it.
    d->StageCount = 11;
    if (ModelModes.UserShader != 0) PlaceUserSlots(d);
    Graphics_D3D9_ApplyUserBlendInfo(d, 1, 1, 1);
    // Type 1 with nothing at stage 6 gets the max-brightness volume bound directly on the device.
    // The cached stage state is updated to match.
    if (m.Type == 1 && d->Stages[6].Texture == nullptr && D3D9MaxBrightnessVolume != nullptr) {
        D3D9Dev_SetTexture(6, reinterpret_cast<IDirect3DBaseTexture9*>(D3D9MaxBrightnessVolume));
        D3D9RenderState.Stages[6].Texture = reinterpret_cast<IDirect3DBaseTexture9*>(D3D9MaxBrightnessVolume);
    }
    Graphics_D3D9_ApplyStageIndexIdentity();
}

int MV1_D3D9_SetupOutlineTextures(D3D9UserBlendInfo* d, const ModelMeshDrawContext* context, int programmable) {
    // Shader path: only stage 0 gets the white texture, with a count of 3. The fixed-function path
    // builds white times vertex diffuse, then the factor stage and the terminator. Both paths
    // return 0.
    if (programmable) {
        d->Stages[0].Texture = AsStageTexture(WhiteGraph());
        d->Stages[0].Record.TexCoord = 0;
        d->StageCount = 3;
        Graphics_D3D9_ApplyUserBlendInfo(d, 1, 1, 1);
        Graphics_D3D9_ApplyStageIndexIdentity();
        return 0;
    }
    SetStage(d, 0, WhiteGraph(), 0, D3DTOP_MODULATE, Tex, Dif, D3DTOP_MODULATE, Tex, Dif);
    d->StageCount = FinishProgram(d, *context, 1);
    Graphics_D3D9_ApplyUserBlendInfo(d, 0, 1, 1);
    return 0;
}

}  // namespace RaZod
