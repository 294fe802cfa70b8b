// Material colours, render states, blend fields and shader-variant digits of a model mesh and its outline on
// Direct3D 9, with the colour and matrix helpers of model drawing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Mesh.h"
#include "Library/Main/Windows/ReVazozD3D9/ReVazozD3D9Variants.h"

namespace RaZod {

using namespace Win32;

namespace {

// The alpha test and the texture factor (blend parameter x opacity in the alpha byte, white below).
void FillHeader(D3D9UserBlendInfo* d, const ModelMeshDrawContext& c) {
    // Separate alpha blending is switched off, and its three alpha fields are set to -1; only the
    // alpha test and the texture factor come from the material.
    const ModelMaterialRecord& m = *c.Material;
    d->SeparateAlphaBlendEnable = 0;
    d->SrcBlendAlpha = d->DestBlendAlpha = d->BlendOpAlpha = -1;
    d->AlphaTestEnable = m.AlphaTestEnable;
    d->AlphaRef = m.AlphaRef;
    d->AlphaFunc = m.AlphaFunc;
    // An override of -1 means none. Any other value replaces the material's blend parameter, the
    // same convention as the blend-mode override.
    const int parameter = c.BlendParamOverride != -1 ? c.BlendParamOverride : m.BlendParam;
    // Worked example: parameter 255 at opacity 0.5 gives 127 after truncation, so the factor is
    // 0x7FFFFFFF. Parameter 255 at opacity 1 gives 0xFFFFFFFF, the plain-white value that
    // FinishProgram in the texture code skips.
    const int alpha = static_cast<int>(static_cast<float>(parameter) * c.OpacityRate);
    d->TextureFactor = (static_cast<D3DCOLOR>(alpha) << 24) | 0xFFFFFFu;
}

// Flags both the front end's draw material and the cached Direct3D 9 render state as changed. Both
// material setups call it before applying their device material.
void FrontEndMaterialChanged() {
    DrawMaterial.Changed = 1;
    D3D9RenderState.StateChanged = 1;
}

// The material's add colour as the draw's additive colour. The back end's additive-colour entry writes pixel
// register 22 whole, its first component 0: the model's alpha-multiplied switch is sent with the colour again.
void SetMaterialAddColour(const ModelMeshDrawContext& c) {
    const ModelMaterialRecord& m = *c.Material;
    SetDrawAdditiveColor(m.AddColor[0], m.AddColor[1], m.AddColor[2]);
    MV1_D3D9_SendAlphaMultipliedAndAdditiveColour(c.Model);
}

}  // namespace

// The first component is 1 only when a model is given and its alpha-multiplied switch is set. The
// additive colour is divided by 255, e.g. 128 becomes about 0.502.
void MV1_D3D9_SendAlphaMultipliedAndAdditiveColour(const ModelRecord* model) {
    const float reg22[4] = {model != nullptr && model->AlphaMultipliedColor ? 1.0f : 0.0f,
                            DrawSettings.AdditiveColor[0] / 255.0f, DrawSettings.AdditiveColor[1] / 255.0f,
                            DrawSettings.AdditiveColor[2] / 255.0f};
    Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 3, 0, 22, 1, reg22, 0);
}

// -1 in the context means no override, as with the blend parameter in FillHeader.
int MV1_D3D9_EffectiveBlendMode(const ModelMeshDrawContext& c) {
    return c.BlendModeOverride != -1 ? c.BlendModeOverride : c.Material->BlendMode;
}

// Starts from ordinary alpha blending (source alpha, inverse source alpha, add), and each mode
// changes only what differs. A true result means all four fields were written.
bool MV1_D3D9_SetBlendFields(D3D9UserBlendInfo* d, int mode, int premultiplied, int outline) {
    int enable = 1, src = D3DBLEND_SRCALPHA, dest = D3DBLEND_INVSRCALPHA, op = D3DBLENDOP_ADD;
    // Premultiplied colours already carry their alpha, so the mesh pass uses ONE as source factor.
    // The outline pass keeps SRCALPHA in modes 1 and 2.
    const int alphaSource = premultiplied ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
    switch (mode) {
        // Mode 0 switches blending off but copies the cached device factors and op into the other
        // fields, not the defaults.
        case 0:
            enable = 0;
            src = D3D9RenderState.SrcBlend;
            dest = D3D9RenderState.DestBlend;
            op = D3D9RenderState.BlendOp;
            break;
        case 1: src = outline ? D3DBLEND_SRCALPHA : alphaSource; break;
        // Mode 10 keeps the plain alpha-blend defaults.
        case 10: break;
        case 2: src = outline ? D3DBLEND_SRCALPHA : alphaSource; dest = D3DBLEND_ONE; break;
        // Mode 3 subtracts the source from the destination. The outline pass has no form of it and
        // leaves every field untouched.
        case 3:
            if (outline) return false;
            src = alphaSource;
            dest = D3DBLEND_ONE;
            op = D3DBLENDOP_REVSUBTRACT;
            break;
        // Modes 4 and 11 multiply the destination by the source colour (ZERO, SRCCOLOR).
        case 4:
        case 11: src = D3DBLEND_ZERO; dest = D3DBLEND_SRCCOLOR; break;
        case 14:
            // Opaque overwrite; the outline pass keeps whatever the fields hold.
            if (outline) return false;
            src = D3DBLEND_ONE;
            dest = D3DBLEND_ZERO;
            break;
        // Unknown modes write nothing. The callers in this file ignore the result, so the
        // description keeps its previous blend fields.
        default: return false;
    }
    d->AlphaBlendEnable = enable;
    d->SrcBlend = src;
    d->DestBlend = dest;
    d->BlendOp = op;
    return true;
}

// The sphere blend type counts only when a sphere map texture exists (else -1). The normal and
// specular maps enter only as presence flags.
void MV1_D3D9_AdjustVariantIndices(int v[4], const ModelMaterialRecord& m, int specular) {
    const D3D9ModelMaterialDigits digits{m.Type,
                                         specular,
                                         m.DiffuseRampBlendType,
                                         m.SpecularRampBlendType,
                                         m.SphereMapTexture >= 0 ? m.SphereBlendType : -1,
                                         m.DiffuseLayerCount,
                                         m.SecondLayerBlendMode,
                                         m.NormalMapTexture >= 0 ? 1 : 0,
                                         m.SpecularMapTexture >= 0 ? 1 : 0};
    MV1_D3D9_AddMaterialDigits(v, digits);
}

int MV1_D3D9_SetupMeshMaterial(int* variantA, int* variantB, int* variantC, int* variantD,
                               D3D9UserBlendInfo* description, const ModelMeshDrawContext* context,
                               int* specularOut) {
    const ModelMaterialRecord& m = *context->Material;
    // Diffuse, ambient, specular and emissive sit as four RGBA groups at offsets 0, 4, 8 and 12.
    // ColorScale multiplies them element by element in that same layout.
    float colours[16];
    std::copy(m.Diffuse, m.Diffuse + 4, colours);
    std::copy(m.Ambient, m.Ambient + 4, colours + 4);
    std::copy(m.Specular, m.Specular + 4, colours + 8);
    std::copy(m.Emissive, m.Emissive + 4, colours + 12);
    if (context->ColorScaleOn)
        for (int i = 0; i < 16; ++i) colours[i] *= context->ColorScale[i];
    // Diffuse alpha at or below 1e-7 after scaling means a fully transparent mesh. The function
    // returns 0 before touching any state, leaving the variant indices and specularOut unwritten.
    if (colours[3] <= 1e-7f) return 0;

    std::memcpy(DrawMaterial.Extra, m.Params, sizeof DrawMaterial.Extra);
    FrontEndMaterialChanged();
    D3DMATERIAL9 material{};
    material.Diffuse = {colours[0], colours[1], colours[2], colours[3]};
    material.Ambient = {colours[4], colours[5], colours[6], colours[7]};
    material.Specular = {colours[8], colours[9], colours[10], colours[11]};
    material.Emissive = {colours[12], colours[13], colours[14], colours[15]};
    if (m.Type == 1 || m.Type == 2) {
        // Toon lighting takes the global and the lights' ambient colours as they are, as on Direct3D 11: the
        // device gets a white ambient and no emissive colour.
        material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        material.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    material.Power = m.Power;
    Graphics_D3D9_ApplyMaterial(&material);
    // Shadow-map drawing forces cull mode 0 here and blend mode 0 below, whatever the context asks
    // for.
    Graphics_D3D9_ApplyCullMode(DrawSettings.ShadowMapDrawing ? 0 : context->CullMode);
    SetMaterialAddColour(*context);

    FillHeader(description, *context);
    const int mode = DrawSettings.ShadowMapDrawing ? 0 : MV1_D3D9_EffectiveBlendMode(*context);
    MV1_D3D9_SetBlendFields(description, mode, context->PremultipliedAlpha, 0);
    description->StageCount = m.DiffuseLayerCount;

    const bool toon = m.Type == 1 || m.Type == 2;
    const bool programmable = GraphicsSys.ShadersAvailable != 0;
    // Specular is on when the vertices carry specular, or any scaled specular RGB channel exceeds
    // 1e-5. Toon materials on the fixed-function path always drop it.
    int specular = (context->UseVertexSpecular || colours[8] > 1e-5f || colours[9] > 1e-5f || colours[10] > 1e-5f)
                       ? 1
                       : 0;
    if (toon && !programmable) specular = 0;
    *specularOut = specular;
    Graphics_D3D9_ApplySpecularEnable(specular);
    // Toon on the fixed-function path takes both diffuse and specular from the vertex colours,
    // whatever the context says.
    if (toon && !programmable) {
        Graphics_D3D9_ApplyDiffuseFromVertex(1);
        Graphics_D3D9_ApplySpecularFromVertex(1);
    } else {
        Graphics_D3D9_ApplyDiffuseFromVertex(context->UseVertexDiffuse);
        Graphics_D3D9_ApplySpecularFromVertex(context->UseVertexSpecular);
    }
    // Material types 1 to 8 draw with device lighting off. Other types follow the light table's
    // global switch.
    if (m.Type >= 1 && m.Type <= 8)
        Graphics_D3D9_ApplyLightingEnable(0);
    else
        SetLightingEnabled(LightTable.LightingOff == 0);

    // The four indices are gathered into an array for MV1_D3D9_AdjustVariantIndices and then
    // written back. Only the non-transparent path reaches this step.
    int indices[4] = {*variantA, *variantB, *variantC, *variantD};
    MV1_D3D9_AdjustVariantIndices(indices, m, specular);
    *variantA = indices[0];
    *variantB = indices[1];
    *variantC = indices[2];
    *variantD = indices[3];
    return 1;
}

void MV1_D3D9_SetupOutlineMaterial(D3D9UserBlendInfo* description, const ModelMeshDrawContext* context,
                                   float outlineWidth) {
    const ModelMaterialRecord& m = *context->Material;
    D3DMATERIAL9 material{};
    // The outline's diffuse is the outline colour with alpha forced to 1. The width is sent as a
    // constant, repeated in all four components.
    material.Diffuse = {m.OutlineColor[0], m.OutlineColor[1], m.OutlineColor[2], 1.0f};
    FrontEndMaterialChanged();
    Graphics_D3D9_ApplyMaterial(&material);
    const float width[4] = {outlineWidth, outlineWidth, outlineWidth, outlineWidth};
    Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 0, 2, 42, 1, width, 0);
    // Cull mode 2 is fixed here, not taken from the context. Specular and lighting are switched
    // off at the end.
    Graphics_D3D9_ApplyCullMode(2);
    SetMaterialAddColour(*context);
    FillHeader(description, *context);
    MV1_D3D9_SetBlendFields(description, MV1_D3D9_EffectiveBlendMode(*context), context->PremultipliedAlpha, 1);
    // One stage: the outline program is the white texture modulated by the diffuse colour (see
    // MV1_D3D9_SetupOutlineTextures).
    description->StageCount = 1;
    Graphics_D3D9_ApplySpecularEnable(0);
    Graphics_D3D9_ApplyLightingEnable(0);
}

// Worked example: (0.5, 0.25, 0) has hi 0.5, lo 0 and range/hi 1. Red becomes 1 and blue becomes
// 0. Green becomes 1 - (1 - 0.25/0.5) x 1 = 0.5, giving (1, 0.5, 0).
void NormalizeRgbBrightness(float r, float g, float b, float* outR, float* outG, float* outB) {
    const float hi = std::max({r, g, b});
    const float lo = std::min({r, g, b});
    // Near-black (sum below 1e-5) or grey (channels within 1e-5) colours have no hue and give
    // white. This also keeps hi and range away from zero in the divisions below.
    if (r + g + b < 1e-5f || hi - lo < 1e-5f) {
        *outR = *outG = *outB = 1.0f;
        return;
    }
    const float range = hi - lo;
    const float in[3] = {r, g, b};
    // Rank the channels: the largest keeps full brightness, the others keep their place in the range.
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int x, int y) { return in[x] > in[y]; });
    float out[3];
    out[order[0]] = 1.0f;
    out[order[2]] = 1.0f - range / hi;
    out[order[1]] = 1.0f - (1.0f - (in[order[1]] - lo) / range) * (range / hi);
    *outR = out[0];
    *outG = out[1];
    *outB = out[2];
}

void MultiplyMatrix34D(Matrix34D* out, const Matrix34D& a, const Matrix34D& b) {
    // Stored row r holds column r of the 4 x 4 matrix: element (i, r) of the 4 x 4 form is m[r][i].
    Matrix34D result{};
    // Each output stored row takes the three rotation terms as a dot product. The fourth element
    // also adds b's translation, since both 4 x 4 forms have an implicit last column (0, 0, 0, 1).
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 4; ++row) {
            // Sums run in double even if the stored type differs.
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += a.m[k][row] * b.m[col][k];
            if (row == 3) sum += b.m[col][3];
            result.m[col][row] = sum;
        }
    }
    *out = result;
}

}  // namespace RaZod
