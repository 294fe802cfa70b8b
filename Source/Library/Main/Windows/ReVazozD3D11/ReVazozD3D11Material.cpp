// Material colours, render states, the eleven texture slots, the toon outline material and the world and bone
// matrices of a model mesh on Direct3D 11.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Output.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11ShaderHandles.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11Mesh.h"

namespace RaZod {

using namespace Win32;

namespace {

constexpr int kModelSlots = 11;
constexpr int kClamp = 3;  // D3D11_TEXTURE_ADDRESS_CLAMP
constexpr int kLinear = 0x15;
// A float of the pixel-parameter buffer that nothing else writes: the model shaders' toon type 2 ramp switch.
constexpr int kRampBlendAlphaOffset = 24;

// The sampler filter of a model texture's filter mode: point, linear, anisotropic.
int FilterOf(int mode) { return mode == 1 ? kLinear : mode == 2 ? 0x55 : 0; }

void MaterialChanged() {
    DrawMaterial.Changed = 1;
    D3D11RenderStateCache.StateChanged = 1;
}

void ApplyMaterialColours(const float colours[16], float power) {
    D3D11Material material{};
    std::memcpy(material.Diffuse, colours, 16);
    std::memcpy(material.Ambient, colours + 4, 16);
    std::memcpy(material.Specular, colours + 8, 16);
    std::memcpy(material.Emissive, colours + 12, 16);
    material.Power = power;
    Graphics_D3D11_ApplyMaterial(&material, DrawMaterial.Extra);
}

// Steps shared by the mesh and its outline: factor colour, additive colour, blend mode.
void ApplyFactorAddAndBlend(const ModelMeshDrawContext& c) {
    const ModelMaterialRecord& m = *c.Material;
    const int parameter = c.BlendParamOverride != -1 ? c.BlendParamOverride : m.BlendParam;
    const float factor[4] = {1.0f, 1.0f, 1.0f, static_cast<float>(parameter) * c.OpacityRate / 255.0f};
    Graphics_D3D11_ApplyFactorColor(factor);
    SetDrawAdditiveColor(m.AddColor[0], m.AddColor[1], m.AddColor[2]);
    MV1_D3D11_ApplyMeshBlendMode(c);
}

ID3D11ShaderResourceView* ViewOrWhite(ID3D11ShaderResourceView* view) {
    return view != nullptr ? view : MV1_D3D11_GetWhiteTextureShaderResource();
}

// A slot filled from the model's texture table: its view and its sampler.
ID3D11ShaderResourceView* TextureSlot(const ModelMeshDrawContext& c, int index, int slot) {
    if (index < 0 || index >= c.TextureCount) return nullptr;
    const ModelTextureRecord& t = c.Textures[index];
    Graphics_D3D11_ApplyTextureAddressUVW(t.AddressU, t.AddressV, kClamp, slot);
    Graphics_D3D11_ApplyTextureFilter(FilterOf(t.FilterMode), slot);
    return MV1_D3D11_GetTextureShaderResource(&t);
}

void ClampLinear(int slot) {
    Graphics_D3D11_ApplyTextureAddressUVW(kClamp, kClamp, kClamp, slot);
    Graphics_D3D11_ApplyTextureFilter(kLinear, slot);
}

// Doubles of the model code made floats, multiplied by the view matrix first unless the shadow flag is set (the
// device's view matrix then becomes the identity, so large world coordinates cancel in double precision).
void StoreMatrix(std::uint8_t* at, const void* m, const Matrix34D* view) {
    if (!DrawSettings.ModelDoublePrecision) {
        std::memcpy(at, m, sizeof(Matrix34));
        return;
    }
    Matrix34D d = *static_cast<const Matrix34D*>(m);
    if (view != nullptr) MultiplyMatrix34D(&d, d, *view);
    Matrix34 f;
    Matrix34DToMatrix34(&f, d);
    std::memcpy(at, &f, sizeof f);
}

// The view matrix to fold into double matrices (null: none) with the device's view set to the identity. Only the
// view the vertex shaders read becomes the identity: the lights stay where the real view placed them, since the
// folded matrices carry the vertices into that same view space.
const Matrix34D* FoldView(int shadowFlag, Matrix34D* store) {
    if (!DrawSettings.ModelDoublePrecision || shadowFlag) return nullptr;
    Matrix4DToMatrix34D(store, DrawSettings.Transform.View);
    if (std::uint8_t* bytes = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_ViewProjection)) {
        const float identityColumns[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        std::memcpy(bytes + 128, identityColumns, sizeof identityColumns);
    }
    return store;
}

}  // namespace

bool MV1_D3D11_ApplyMeshBlendMode(const ModelMeshDrawContext& c) {
    const int alternative = ModelModes.AlternativeOutput == 1;
    const int mode = DrawSettings.ShadowMapDrawing || alternative ? 0 : MV1_D3D9_EffectiveBlendMode(c);
    if (mode >= 15 || (mode >= 5 && mode <= 9) || mode == 12 || mode == 13) return false;
    // The front end has no blend option of its own; the option stays 0.
    const int frontEndOption = 0;
    int mapped = mode, option = frontEndOption && !alternative ? 1 : 0;
    if (mode == 1 || mode == 2 || mode == 3) {
        mapped = mode == 3 ? 16 : c.PremultipliedAlpha ? 16 + mode : mode;
        option = frontEndOption;
    }
    Graphics_D3D11_ApplyBlendMode(mapped, nullptr, option);
    return true;
}

int MV1_D3D11_SetupMeshMaterial(const ModelMeshDrawContext* context) {
    const ModelMeshDrawContext& c = *context;
    const ModelMaterialRecord& m = *c.Material;
    float colours[16];
    std::copy(m.Diffuse, m.Diffuse + 4, colours);
    std::copy(m.Ambient, m.Ambient + 4, colours + 4);
    std::copy(m.Specular, m.Specular + 4, colours + 8);
    std::copy(m.Emissive, m.Emissive + 4, colours + 12);
    if (c.ColorScaleOn)
        for (int i = 0; i < 16; ++i) colours[i] *= c.ColorScale[i];
    if (colours[3] <= 1e-7f) return 0;

    std::memcpy(DrawMaterial.Extra, m.Params, sizeof DrawMaterial.Extra);
    MaterialChanged();
    const bool toon = m.Type == 1 || m.Type == 2;
    if (toon) {
        // Toon lighting takes the global and the lights' ambient colours as they are, without the material's
        // ambient and emissive colours (as the fixed-function form lights toon vertices): the device gets a
        // white ambient and no emissive colour.
        float toonColours[16];
        std::copy(colours, colours + 16, toonColours);
        std::fill(toonColours + 4, toonColours + 8, 1.0f);
        std::fill(toonColours + 12, toonColours + 16, 0.0f);
        ApplyMaterialColours(toonColours, m.Power);
    } else {
        ApplyMaterialColours(colours, m.Power);
    }
    // Toon type 2 combines its diffuse ramp by the ramp's blend type: 0 blends the ramp over the colour by the
    // ramp's alpha, the others multiply (the model pixel shaders read the switch from the pixel parameters).
    if (std::uint8_t* pixel = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_PixelParams)) {
        const float rampBlendAlpha = m.Type == 2 && m.DiffuseRampBlendType == 0 ? 1.0f : 0.0f;
        std::memcpy(pixel + kRampBlendAlphaOffset, &rampBlendAlpha, 4);
    }
    Graphics_D3D11_ApplyCullMode(DrawSettings.ShadowMapDrawing ? 0 : c.CullMode);
    ApplyFactorAddAndBlend(c);
    const int specular =
        c.UseVertexSpecular || colours[8] > 1e-5f || colours[9] > 1e-5f || colours[10] > 1e-5f ? 1 : 0;
    Graphics_D3D11_ApplySpecularEnable(specular);
    Graphics_D3D11_ApplyDiffuseFromVertex(c.UseVertexDiffuse);
    Graphics_D3D11_ApplySpecularFromVertex(c.UseVertexSpecular);
    return 1;
}

void MV1_D3D11_SetupOutlineMaterial(const ModelMeshDrawContext* context, float outlineWidth) {
    const ModelMeshDrawContext& c = *context;
    const ModelMaterialRecord& m = *c.Material;
    float colours[16] = {m.OutlineColor[0], m.OutlineColor[1], m.OutlineColor[2], 1.0f};
    MaterialChanged();
    ApplyMaterialColours(colours, 0.0f);
    Graphics_D3D11_ApplyVertexScalarParam(outlineWidth);
    Graphics_D3D11_ApplyCullMode(2);
    ApplyFactorAddAndBlend(c);
    Graphics_D3D11_ApplySpecularEnable(0);
}

ID3D11ShaderResourceView* MV1_D3D11_GetGraphShaderResource(int graphHandle) {
    GraphRecord* graph = GetGraphRecord(graphHandle);
    if (graph == nullptr || graph->Image == nullptr) return nullptr;
    const GraphDrawEntry* entries = GraphDrawEntries(graph);
    return entries != nullptr ? Graphics_D3D11_TileView(entries[0].Tile) : nullptr;
}

ID3D11ShaderResourceView* MV1_D3D11_GetWhiteTextureShaderResource() {
    if (ModelSystem.WhiteTexture <= 0) MV1_CreateBuiltInTextures();
    return MV1_D3D11_GetGraphShaderResource(ModelSystem.WhiteTexture);
}

ID3D11ShaderResourceView* MV1_D3D11_GetTextureShaderResource(const ModelTextureRecord* t) {
    const int graph = t->ReplacementFlag ? t->ReplacementGraph
                      : t->UserGraphFlag ? t->UserGraph
                      : t->AlternateFlag ? t->AlternateGraph
                                         : t->BaseGraph;
    return MV1_D3D11_GetGraphShaderResource(graph);
}

void MV1_D3D11_SetupMeshTextures(const ModelMeshDrawContext* context) {
    const ModelMeshDrawContext& c = *context;
    const ModelMaterialRecord& m = *c.Material;
    const bool toon = m.Type == 1 || m.Type == 2;

    // Step 1: the texture-coordinate transform.
    const int first = m.DiffuseLayerCount > 0 ? m.DiffuseTextures[0] : -1;
    const ModelTextureRecord* firstTexture = first >= 0 && first < c.TextureCount ? &c.Textures[first] : nullptr;
    const bool scaled = firstTexture != nullptr && (std::fabs(firstTexture->ScaleU - 1.0f) > 0.0001f ||
                                                    std::fabs(firstTexture->ScaleV - 1.0f) > 0.0001f);
    TransformState& transform = DrawSettings.Transform;
    if (c.TextureMatrixSet || scaled) {
        Matrix4 matrix{};
        if (c.TextureMatrixSet)
            std::memcpy(matrix.m, c.TextureMatrix, sizeof matrix.m);
        else
            for (int i = 0; i < 4; ++i) matrix.m[i][i] = 1.0f;
        if (scaled) {
            matrix.m[0][0] *= firstTexture->ScaleU;
            matrix.m[1][1] *= firstTexture->ScaleV;
        }
        Graphics_D3D11_ApplyTextureTransform(1, &matrix);
        transform.TextureTransformSent = 0;
        transform.TransformsSent = 0;
    } else {
        Graphics_D3D11_ApplyTextureTransform(0, nullptr);
        if (transform.TextureTransformKind != 0) {
            transform.TextureTransformSent = 0;
            transform.TransformsSent = 0;
        }
    }

    // Steps 2-3: the slots.
    ID3D11ShaderResourceView* views[kModelSlots] = {};
    views[0] = ViewOrWhite(TextureSlot(c, first, 0));
    if (m.NormalMapTexture >= 0) views[1] = TextureSlot(c, m.NormalMapTexture, 1);
    views[2] = ViewOrWhite(TextureSlot(c, m.SpecularMapTexture, 2));
    if (toon) {
        if (m.DiffuseRamp >= 0)
            views[3] = TextureSlot(c, m.DiffuseRamp, 3);
        else
            views[3] = m.Type == 1 ? MV1_D3D11_GetGraphShaderResource(MV1_GetBuiltInToonGraph(m.DiffuseRamp))
                                   : MV1_D3D11_GetWhiteTextureShaderResource();
        views[4] = m.SpecularRamp >= 0
                       ? TextureSlot(c, m.SpecularRamp, 4)
                       : MV1_D3D11_GetGraphShaderResource(MV1_GetBuiltInToonGraph(m.SpecularRamp));
        if (m.SphereMapTexture >= 0 && m.SphereMapTexture < c.TextureCount) {
            const ModelTextureRecord& t = c.Textures[m.SphereMapTexture];
            Graphics_D3D11_ApplyTextureAddressUVW(t.AddressU, t.AddressV, kClamp, 5);
            Graphics_D3D11_ApplyTextureFilter(FilterOf(t.FilterMode), 5);
            views[5] = MV1_D3D11_GetGraphShaderResource(MV1_D3D9_SphereGraph(&c));
        }
        ClampLinear(6);
        views[6] = D3D11MaxBrightnessVolume.View;
    }
    if (m.DiffuseLayerCount >= 2) views[7] = TextureSlot(c, m.DiffuseTextures[1], 7);
    // Slots 8-10 take the depth textures of the shadow maps in use; the front end keeps none.
    for (int slot = 8; slot < kModelSlots; ++slot) ClampLinear(slot);

    // User-shader mode: a graph in one of the front end's shader texture slots replaces the model's texture of
    // that slot, sampled with the front end's address modes of the slot and its draw filter; slots past the model's
    // are bound too. (Shadow maps keep no texture on this back end, so a slot holding one adds nothing.)
    int count = kModelSlots;
    ID3D11ShaderResourceView* all[ShaderTextureSlotCount] = {};
    std::copy(views, views + kModelSlots, all);
    if (ModelModes.UserShader != 0) {
        const DrawSettingsState& d = DrawSettings;
        for (int slot = 0; slot < ShaderTextureSlotCount; ++slot) {
            ID3D11ShaderResourceView* view = Graphics_D3D11_SlotView(UserShaders.TextureSlots[slot]);
            if (view == nullptr) continue;
            all[slot] = view;
            Graphics_D3D11_ApplyTextureAddressUVW(d.AddressU[slot] != 0 ? d.AddressU[slot] : kClamp,
                                                  d.AddressV[slot] != 0 ? d.AddressV[slot] : kClamp, kClamp, slot);
            Graphics_D3D11_ApplyTextureFilter(FilterOf(d.TextureFilterMode), slot);
            if (slot + 1 > count) count = slot + 1;
        }
    }
    Graphics_D3D11_ApplyShaderResources(0, count, all);
}

void MV1_D3D11_SetWorldMatrix34(const void* m, int shadowFlag) {
    std::uint8_t* bytes = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_ViewProjection);
    if (bytes == nullptr || m == nullptr) return;
    Matrix34D view;
    StoreMatrix(bytes + 176, m, FoldView(shadowFlag, &view));
}

void MV1_D3D11_UploadBoneMatrices(const void* modelMatrices, const ModelTriangleList* list, int shadowFlag) {
    std::uint8_t* bytes = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_LocalWorld);
    if (bytes == nullptr || modelMatrices == nullptr) return;
    Matrix34D view;
    const Matrix34D* fold = FoldView(shadowFlag, &view);
    const std::size_t size = DrawSettings.ModelDoublePrecision ? sizeof(Matrix34D) : sizeof(Matrix34);
    const auto* table = static_cast<const std::uint8_t*>(modelMatrices);
    const int count = std::min<int>(list->BoneCount, ModelMaxListBones);
    for (int i = 0; i < count; ++i)
        StoreMatrix(bytes + 48 * i, table + static_cast<std::size_t>(list->Bones[i]) * size, fold);
}

}  // namespace RaZod
