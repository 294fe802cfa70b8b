// The model shader choice on Direct3D 11: the variant of the material, vertex format, lights, fog and shadow
// maps, its shader objects made on first use, and the model input layout.
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsShader.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11ShaderHandles.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "Library/Main/Windows/ReVazozD3D11/ReVazozD3D11Mesh.h"

namespace RaZod {

using namespace Win32;

// Mode switches shared by both entry points: the chooser reads AlternativeOutput and the set-up
// reads UserShader.
ModelModeFlags ModelModes;

namespace {

// The variant inputs of a set-up.
struct ShaderInputs {
    // The variant digits: s vertex format (0..2), a alpha-test variant, h shadow maps (kept 0), f
    // fog mode (0..3), b normal map (0/1), m second diffuse layer blend (0..4), d and q ramp
    // flags, p sphere-map form (0..2).
    int s, a, h, f, b, m, d, q, p;
    // L counts every enabled light slot; T and C are light-combination table entries, or -1 when
    // lighting is off.
    int L, T, C;
};

// Each digit comes from the material or the cached render state, and any out-of-range value falls
// back to 0, so the chooser's mixed-radix slot sums stay within their blocks.
ShaderInputs InputsOf(const ModelMeshDrawContext& context, int vertexType) {
    const ModelMaterialRecord& mat = *context.Material;
    const D3D11RenderStateCacheState& c = D3D11RenderStateCache;
    ShaderInputs in{};
    // The CPU-skinned type and any type outside 0..2 both take format 0.
    in.s = vertexType == ModelVertex_CpuSkinned ? 0 : (vertexType >= 0 && vertexType <= 2 ? vertexType : 0);
    in.a = Graphics_D3D11_NeedsAlphaTestVariant(mat.AlphaTestEnable, mat.AlphaFunc);
    in.h = 0;  // the front end keeps no shadow maps in use for drawing
    in.f = c.FogEnable && c.FogMode >= 0 && c.FogMode <= 3 ? c.FogMode : 0;
    in.b = mat.NormalMapTexture >= 0 ? 1 : 0;
    // Fewer than two layers gives 0; otherwise the blend mode plus one, e.g. mode 1 gives m = 2,
    // and a mode below -1 or above 3 is reset to 0 just below.
    in.m = mat.DiffuseLayerCount < 2 ? 0 : mat.SecondLayerBlendMode + 1;
    if (in.m < 0 || in.m > 4) in.m = 0;
    in.d = mat.DiffuseRampBlendType == 2 ? 1 : 0;
    in.q = mat.SpecularRampBlendType == 1 ? 1 : 0;
    // No sphere map gives 0; blend type 1 gives 2, type 2 gives 1, any other type gives 0.
    in.p = mat.SphereMapTexture < 0 ? 0 : mat.SphereBlendType == 1 ? 2 : mat.SphereBlendType == 2 ? 1 : 0;
    // T and C stay -1 unless lighting is on, which keeps the chooser's vertex-lighting slots at
    // -1.
    in.T = in.C = -1;
    if (c.LightingEnable) {
        int t[3] = {}, cls[3] = {};
        // L counts enabled slots across all D3D11_LIGHT_SLOTS, but only slots 0..2 feed the type
        // tables; disabled slots keep type 0.
        for (int k = 0; k < D3D11_LIGHT_SLOTS; ++k) {
            if (!c.LightEnabled[k]) continue;
            ++in.L;
            if (k >= 3) continue;
            const int type = c.Lights[k].Type;
            // Types outside 1..3 count as 0; the class folds type 3 to 2 and types 1 and 2 to 1.
            t[k] = type >= 1 && type <= 3 ? type : 0;
            cls[k] = t[k] == 3 ? 2 : t[k] != 0 ? 1 : 0;
        }
        const LightCombinationTables& tables = D3D11ShaderCode.Lights;
        // Base-4 and base-3 indices: types (1,3,0) give 16 + 12 + 0 = 28, and their classes
        // (1,2,0) give 9 + 6 + 0 = 15.
        in.T = tables.ThreeLight[t[0] * 16 + t[1] * 4 + t[2]];
        in.C = tables.ThreeLightReduced[cls[0] * 9 + cls[1] * 3 + cls[2]];
    }
    return in;
}

// True only for a slot inside the model code array whose code has bytes, so -1 fails.
bool Present(int slot) {
    return slot >= 0 && slot < D3D11ModelCodeCount && D3D11ShaderCode.Model[slot].Size > 0;
}

}  // namespace

// Chooses by precedence: alternative output, outline, shadow-map drawing, material types 3..8,
// unlit, then lit; each slot is a base constant plus a mixed-radix number of the digits.
void MV1_D3D11_ChooseShaders(const ModelMeshDrawContext* context, int vertexType, int outline,
                             ModelD3D11ShaderChoice* out) {
    const ModelMaterialRecord& mat = *context->Material;
    const ShaderInputs in = InputsOf(*context, vertexType);
    const int type = mat.Type;
    const int s = in.s, a = in.a, h = in.h, f = in.f, b = in.b, m = in.m;
    *out = ModelD3D11ShaderChoice{-1, -1, 0, b, s};
    int& vs = out->VertexSlot;
    int& ps = out->PixelSlot;
    const bool intoShadowMap = DrawSettings.ShadowMapDrawing != 0;
    if (ModelModes.AlternativeOutput == 1 && !outline) {
        // With b = 1 and s = 2 this is base + 4 * 5 = base + 20; the fog digit is left at 0.
        vs = ModelD3D11_PixelLightingVertex + 4 * (b + 2 * s);
        ps = ModelD3D11_AlternativeOutputPixel + b;
        out->PerPixel = 1;
    } else if (outline) {
        if (intoShadowMap) {
            vs = ModelD3D11_ShadowOutlineVertex + b + 2 * s;
            ps = ModelD3D11_ShadowPixel + a;
        } else {
            // Fog is the lowest digit, then b, then s: f = 2, b = 1, s = 1 gives 2 + 4 * 3 = 14.
            vs = ModelD3D11_OutlineVertex + f + 4 * (b + 2 * s);
            ps = ModelD3D11_UnlitPixel + a;
        }
    } else if (intoShadowMap) {
        vs = ModelD3D11_ShadowVertex + b + 2 * s;
        // Type 1 takes a + 2d (0..3); type 2 starts 12 further on and steps p by 4.
        ps = type == 1   ? ModelD3D11_ShadowToonPixel + a + 2 * in.d
             : type == 2 ? ModelD3D11_ShadowToonPixel + 12 + a + 4 * in.p
                         : ModelD3D11_ShadowPixel + a;
    } else if (type >= 3 && type <= 8) {
        vs = ModelD3D11_UnlitVertex + 4 * (b + 2 * s);
        // These types ignore fog and lights; e.g. type 5 with the alpha-test variant gives 1 + 10
        // = 11.
        ps = ModelD3D11_SpecialPixel + a + 2 * type;
    } else if (!D3D11RenderStateCache.LightingEnable) {
        vs = ModelD3D11_UnlitVertex + f + 4 * (b + 2 * s);
        ps = type == 1   ? ModelD3D11_UnlitToon1Pixel + a + 2 * in.d
             : type == 2 ? ModelD3D11_UnlitToon2Pixel + a
                         : ModelD3D11_UnlitPixel + a + 2 * m;
    } else {
        // Both candidate pairs are worked out: vertex lighting (vv, vp) and per-pixel lighting
        // (pv, pp).
        int pv = -1, pp = -1, vv = -1, vp = -1;
        if (in.T >= 0) vv = ModelD3D11_VertexLightingVertex + in.T + 20 * (f + 4 * (b + 2 * (s + 3 * h)));
        if (in.C >= 0) {
            // Example, type 0: a = 1, C = 4, b = 1, m = 2, h = 0 gives 1 + 2 * (4 + 10 + 40) =
            // 109.
            vp = type == 1 ? ModelD3D11_VertexLightingToon1Pixel + a + 2 * (in.C + 10 * (b + 2 * (in.q + 2 * (in.d + 2 * h))))
                 : type == 2 ? ModelD3D11_VertexLightingToon2Pixel + a + 2 * (in.C + 10 * (in.p + 3 * h))
                             : ModelD3D11_VertexLightingPixel + a + 2 * (in.C + 10 * b + 20 * m + 100 * h);
        }
        // Per-pixel candidates exist only for 1..6 lights; l runs 0..5.
        if (in.L >= 1 && in.L <= 6) {
            pv = ModelD3D11_PixelLightingVertex + f + 4 * (b + 2 * (s + 3 * h));
            const int l = in.L - 1;
            pp = type == 1 ? ModelD3D11_PixelLightingToon1Pixel + a + 2 * (l + 6 * (b + 2 * (in.q + 2 * (in.d + 2 * h))))
                 : type == 2 ? ModelD3D11_PixelLightingToon2Pixel + a + 2 * (l + 6 * (in.p + 3 * h))
                             : ModelD3D11_PixelLightingPixel + a + 2 * (l + 6 * (b + 2 * (m + 5 * h)));
        }
        // Per-pixel wins only with more than three lights and both codes present; otherwise the
        // vertex-lighting pair is used, which stays -1 when T or C was negative, and set-up then
        // rejects it.
        if (Present(pv) && Present(pp) && in.L > 3) {
            vs = pv, ps = pp;
            out->PerPixel = 1;
        } else {
            vs = vv, ps = vp;
        }
    }
}

// Returns 1 once the shaders and input layout are bound, 0 on any failure after logging the stage.
int MV1_D3D11_ShaderSetup(const ModelMeshDrawContext* context, int vertexType, int outline) {
    // The model code has to be unpacked before any slot is checked or created.
    if (!Graphics_D3D11_ShaderCode_UnpackModel()) return 0;
    const ModelMaterialRecord& mat = *context->Material;
    // The alpha reference of the variant (the general variant also compares by the material's function).
    const int a = Graphics_D3D11_NeedsAlphaTestVariant(mat.AlphaTestEnable, mat.AlphaFunc);
    // A disabled alpha test sends reference -1.
    Graphics_D3D11_ApplyAlphaReference(mat.AlphaTestEnable ? mat.AlphaRef : -1);
    if (a) Graphics_D3D11_ApplyAlphaTestMode(mat.AlphaFunc);

    ModelD3D11ShaderChoice choice;
    MV1_D3D11_ChooseShaders(context, vertexType, outline, &choice);
    // Per-pixel choices log the first message of each pair, vertex-lighting ones the second.
    const char16_t* vertexFailure = choice.PerPixel ? u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                                                    : u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n";
    const char16_t* pixelFailure = choice.PerPixel ? u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                                                   : u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n";
    // The chooser can leave a slot at -1, so both slots are range-checked before indexing the
    // caches.
    if (choice.VertexSlot < 0 || choice.VertexSlot >= D3D11ModelCodeCount) {
        Log_AddTextUtf16(vertexFailure);
        return 0;
    }
    if (choice.PixelSlot < 0 || choice.PixelSlot >= D3D11ModelCodeCount) {
        Log_AddTextUtf16(pixelFailure);
        return 0;
    }
    // User-shader mode: the front end's selected shaders replace the built-in ones of their stage. A stage
    // without a selection keeps its built-in shader; when a selected shader cannot be bound, both stages take the
    // built-in shaders.
    bool userVertex = false, userPixel = false;
    if (ModelModes.UserShader != 0) {
        const UserShaderState& user = UserShaders;
        // An apply call returning 0 counts as bound.
        userVertex = user.VertexShader > 0 && Graphics_D3D11_ApplyVertexShaderHandle(user.VertexShader) == 0;
        userPixel = user.PixelShader > 0 && Graphics_D3D11_ApplyPixelShaderHandle(user.PixelShader) == 0;
        // Any selected shader that failed to bind sends both stages back to the built-in shaders.
        if ((user.VertexShader > 0 && !userVertex) || (user.PixelShader > 0 && !userPixel)) userVertex = userPixel = false;
    }
    if (!userVertex) {
        // A reference into the cache, so a shader made here stays for later calls with the same
        // slot.
        ID3D11VertexShader*& vertex = D3D11Shaders.ModelVertex[choice.VertexSlot];
        if (vertex == nullptr &&
            Graphics_D3D11_CreateVertexShaderArray(&D3D11ShaderCode.Model[choice.VertexSlot], &vertex, 1) != 0) {
            Log_AddTextUtf16(vertexFailure);
            return 0;
        }
        Graphics_D3D11_ApplyVertexShader(vertex, 0);
        // A geometry shader left in the cached state is unbound whenever the built-in vertex
        // shader is bound.
        if (D3D11RenderStateCache.GeometryShader != nullptr) Graphics_D3D11_ApplyGeometryShaderNone();
    }
    if (!userPixel) {
        ID3D11PixelShader*& pixel = D3D11Shaders.ModelPixel[choice.PixelSlot];
        if (pixel == nullptr &&
            Graphics_D3D11_CreatePixelShaderArray(&D3D11ShaderCode.Model[choice.PixelSlot], &pixel, 1) != 0) {
            Log_AddTextUtf16(pixelFailure);
            return 0;
        }
        Graphics_D3D11_ApplyPixelShader(pixel, 0);
    }

    // One layout per (bump, skin) pair, made on demand; a non-zero result fails the set-up.
    if (Graphics_D3D11_InputLayout_Model_Create(choice.LayoutBump, choice.LayoutSkin) != 0) return 0;
    Graphics_D3D11_ApplyInputLayout(D3D11InputLayouts.Model[choice.LayoutBump][choice.LayoutSkin]);
    return 1;
}

}  // namespace RaZod
