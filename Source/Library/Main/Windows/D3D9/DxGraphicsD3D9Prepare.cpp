// The Direct3D 9 draw-state preparation: the draw-setting setters of the blend pipeline, the blend-graph and
// draw-colour entries, and the comparison of what a draw asks for with what the device holds.
#include <algorithm>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9ShaderHandles.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Draw.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"

namespace RaZod {

using namespace Win32;

float D3D9SpanStartOffset = -0.5f;
float D3D9SpanEndOffset = -0.5f;

namespace {

// Every function here reads and writes the one render-state cache through this accessor, so a
// value stored by one setter is what the next comparison sees.
D3D9RenderStateCache& C() { return D3D9RenderState; }
// Without a device every setter below returns -1 before touching the cache, so nothing is marked
// for a later prepare.
bool HasDevice() { return D3D9DeviceInfo.Device != nullptr; }

// This runs before a stored value changes, so vertices already batched are drawn under the state
// they were queued with, not the new one.
void FlushPending() { Graphics_D3D9_FlushBeforeStateChange(); }

// The setter rule for one draw setting: equal values return at once; otherwise flush, store and mark.
template <class Store>
int SetDrawSetting(bool equal, Store&& store) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    // A forced refresh skips this shortcut, so the value is stored and marked even when it
    // matches. Equal values otherwise return 0, the same result as a change.
    if (equal && !c.RefreshAll) return 0;
    FlushPending();
    store();
    // StateChanged makes Graphics_D3D9_NeedsPrepare report true, and PipelineDirty makes
    // Graphics_D3D9_PrepareDrawState rebuild the blend pipeline on its next run.
    c.StateChanged = 1;
    c.PipelineDirty = 1;
    return 0;
}

// The front end's material into the device's layout.
D3DMATERIAL9 MaterialOf(const MaterialState& m) {
    D3DMATERIAL9 out{};
    // Each colour is read as four floats in red, green, blue, alpha order, the member order of
    // D3DCOLORVALUE.
    auto colour = [](const float* v) { return D3DCOLORVALUE{v[0], v[1], v[2], v[3]}; };
    out.Diffuse = colour(m.Diffuse);
    out.Ambient = colour(m.Ambient);
    out.Specular = colour(m.Specular);
    out.Emissive = colour(m.Emissive);
    out.Power = m.Power;
    return out;
}


}  // namespace

IDirect3DBaseTexture9* Graphics_D3D9_TileTexture(const GraphTile* tile) {
    const D3D9GraphTileObjects* objects = Graphics_D3D9_TileObjects(tile);
    // A tile with no Direct3D 9 objects yields null, which callers take as having no device
    // texture.
    return objects != nullptr ? objects->Texture : nullptr;
}

bool Graphics_D3D9_NeedsPrepare(std::uint32_t flags) {
    // This is true when the front end changed a setting, when a setter marked the cache, or when
    // the flags differ from those the last prepare stored. Preparing with flags 0x1 and then
    // asking with 0x3 gives true even if nothing else moved.
    return DrawSettingsChanged != 0 || C().StateChanged != 0 || static_cast<std::uint32_t>(C().PreparedFlags) != flags;
}

int Graphics_D3D9_SelectDrawTexture(IDirect3DBaseTexture9* texture) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    // The same pointer with no forced refresh means there is nothing to send.
    if (c.Texture == texture && !c.RefreshAll) return 0;
    FlushPending();
    // Only a change between having and not having a texture alters the pipeline's shape. Swapping
    // one texture for another only marks the texture dirty.
    if ((c.Texture == nullptr) != (texture == nullptr)) c.PipelineDirty = 1;
    c.Texture = texture;
    c.TextureDirty = 1;
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D9_SelectBlendTexture(IDirect3DBaseTexture9* texture, int width, int height) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    // The size counts only for a non-null texture. Deselecting keeps the old width, height and
    // reciprocals in the cache.
    if (c.BlendTexture == texture && !c.RefreshAll &&
        (texture == nullptr || (c.BlendTextureWidth == width && c.BlendTextureHeight == height)))
        return 0;
    FlushPending();
    if ((c.BlendTexture == nullptr) != (texture == nullptr)) c.PipelineDirty = 1;
    c.BlendTexture = texture;
    if (texture != nullptr) {
        c.BlendTextureWidth = width;
        c.BlendTextureHeight = height;
        // Reciprocal sizes are kept beside the sizes, and a width of 256 gives 0.00390625. A zero
        // or negative size gives 0 instead of a division by zero.
        c.BlendTextureInvWidth = width > 0 ? 1.0f / static_cast<float>(width) : 0.0f;
        c.BlendTextureInvHeight = height > 0 ? 1.0f / static_cast<float>(height) : 0.0f;
    }
    c.TextureDirty = 1;
    c.StateChanged = 1;
    return 0;
}

// The cache keeps the wipe's border parameter and range in its second and third words (the pipeline reads them
// there); a cross-fade's parameter is the first.
int Graphics_D3D9_SetBlendGraphKind(int kind, const int* params) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    // A null parameter array reads as two zeros; otherwise exactly two ints are read.
    const int p0 = params != nullptr ? params[0] : 0, p1 = params != nullptr ? params[1] : 0;
    // Kind 0 also compares its one parameter, kind 1 compares both, and any other kind compares
    // the kind alone, so its parameters never force a store.
    bool equal = c.BlendKind == kind;
    if (kind == 0) equal = equal && c.BlendKindParam0 == p0;
    if (kind == 1) equal = equal && c.BlendKindParam1 == p0 && c.BlendKindParam2 == p1;
    return SetDrawSetting(equal, [&] {
        c.BlendKind = kind;
        if (kind == 0) c.BlendKindParam0 = p0;
        if (kind == 1) c.BlendKindParam1 = p0, c.BlendKindParam2 = p1;
    });
}

int Graphics_D3D9_ApplyDrawBlendSettings(int blendMode, const int* customBlend, int keepDestAlphaWord,
                                         int imageUsesAlphaTest, int imageHasAlpha) {
    D3D9RenderStateCache& c = C();
    // A null custom blend reads as six zeros; otherwise exactly six ints are copied.
    int custom[6] = {};
    if (customBlend != nullptr) std::copy(customBlend, customBlend + 6, custom);
    // All ten values are compared as one setting: a difference in any one of them stores every
    // field.
    const bool equal = c.BlendMode == blendMode && c.CustomSrc == custom[0] && c.CustomDest == custom[1] &&
                       c.CustomOp == custom[2] && c.CustomSrcAlpha == custom[3] && c.CustomDestAlpha == custom[4] &&
                       c.CustomOpAlpha == custom[5] && c.KeepDestAlpha == keepDestAlphaWord &&
                       c.ImageUsesAlphaTest == imageUsesAlphaTest && c.ImageHasAlpha == imageHasAlpha;
    return SetDrawSetting(equal, [&] {
        c.BlendMode = blendMode;
        c.CustomSrc = custom[0], c.CustomDest = custom[1], c.CustomOp = custom[2];
        c.CustomSrcAlpha = custom[3], c.CustomDestAlpha = custom[4], c.CustomOpAlpha = custom[5];
        c.KeepDestAlpha = keepDestAlphaWord;
        c.ImageUsesAlphaTest = imageUsesAlphaTest;
        c.ImageHasAlpha = imageHasAlpha;
    });
}

int Graphics_D3D9_SetAlphaTest(int mode, int reference) {
    // Mode and reference form one setting, so a change in either stores both.
    D3D9RenderStateCache& c = C();
    return SetDrawSetting(c.AlphaTestMode == mode && c.AlphaTestRef == reference,
                          [&] { c.AlphaTestMode = mode, c.AlphaTestRef = reference; });
}

int Graphics_D3D9_SetColourModulate(int flag) {
    D3D9RenderStateCache& c = C();
    return SetDrawSetting(c.ColourModulate == flag, [&] { c.ColourModulate = flag; });
}

int Graphics_D3D9_SetAlphaModulate(int flag) {
    D3D9RenderStateCache& c = C();
    return SetDrawSetting(c.AlphaModulate == flag, [&] { c.AlphaModulate = flag; });
}

int Graphics_D3D9_SetFillFlag(int flag) {
    D3D9RenderStateCache& c = C();
    return SetDrawSetting(c.FillFlag == flag, [&] { c.FillFlag = flag; });
}

// KeepDestAlpha is also written by Graphics_D3D9_ApplyDrawBlendSettings, so whichever of the two
// runs last decides the cached value.
int Graphics_D3D9_SetKeepDestAlpha(int flag) {
    D3D9RenderStateCache& c = C();
    return SetDrawSetting(c.KeepDestAlpha == flag, [&] { c.KeepDestAlpha = flag; });
}

int Graphics_D3D9_ApplyBlendGraphParams(GraphRecord* graph, int kind, const int* params) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    GraphImage* image = graph != nullptr ? graph->Image : nullptr;
    // Only a hardware image with at least one hard draw entry qualifies. Its blend texture is the
    // first entry's tile texture, with that tile's texture size.
    if (image != nullptr && image->Format.Hardware && graph->Draw.Hard.Count > 0) {
        const GraphTile* tile = GraphDrawEntries(graph)[0].Tile;
        IDirect3DBaseTexture9* texture = Graphics_D3D9_TileTexture(tile);
        if (texture != nullptr) {
            Graphics_D3D9_SelectBlendTexture(texture, tile->TextureWidth, tile->TextureHeight);
            // The kind is set right after the texture, so both reach the cache before the next
            // prepare compares them.
            Graphics_D3D9_SetBlendGraphKind(kind, params);
            return 0;
        }
    }
    // In the fallback the front end's blend graph is reset to -1 and any cached blend texture is
    // deselected. 0 is still returned as on success, so only DrawSettings.BlendGraph tells the two
    // apart.
    DrawSettings.BlendGraph = -1;
    if (c.BlendTexture != nullptr) Graphics_D3D9_SelectBlendTexture(nullptr, 0, 0);
    return 0;
}

int Graphics_D3D9_ApplyBlendAndBrightness() {
    const DrawSettingsState& d = DrawSettings;
    // Blend mode 0 draws opaque whatever BlendParam holds; other modes clamp BlendParam into
    // 0..255.
    const std::uint32_t alpha = d.BlendMode != 0 ? static_cast<std::uint32_t>(std::clamp(d.BlendParam, 0, 255)) : 255u;
    // Alpha goes in the top byte with Bright's low 24 bits below it. Bright 0x00FF8040 with
    // BlendMode 1 and BlendParam 128 gives 0x80FF8040, and BlendParam 300 clamps to give
    // 0xFFFF8040.
    D3D9Batch.DrawColour = alpha << 24 | (d.Bright & 0xFFFFFFu);
    return 0;
}

int Graphics_D3D9_PrepareDrawState(std::uint32_t flags) {
    D3D9RenderStateCache& c = C();
    const DrawSettingsState& d = DrawSettings;
    if (!HasDevice()) return -1;

    // 1. The changed flags.
    c.StateChanged = 0;
    DrawSettingsChanged = 0;

    // 2. Shaders: a user's pixel shader left from shader drawing goes.
    if (!(flags & D3D9Prep_KeepShaders)) {
        // Without KeepShaders the vertex shader is always dropped. The pixel shader is dropped
        // only on a forced refresh, or when one remains although UsesShader says none is in use.
        Graphics_D3D9_ApplyVertexShaderNone(0);
        if (c.RefreshAll || (!c.UsesShader && c.PixelShader != nullptr)) {
            Graphics_D3D9_ApplyPixelShaderNone(0);
            c.UsesShader = 0;
            c.StateChanged = 1;
        }
    }

    // 3. Lighting.
    if ((flags & D3D9Prep_Lighting) && LightTable.LightingOff == 0) {
        // Changed or refreshed lights go to the device in full; otherwise lighting is only
        // switched on if the cache has it off.
        if (LightTable.LightsChanged || LightTable.RefreshAll)
            RefreshLightsOnDevice();
        else if (!c.LightingEnable)
            Graphics_D3D9_ApplyLightingEnable(1);
        // The material is sent only when the front end marked it changed, and the mark is cleared
        // so later prepares skip it.
        if (DrawMaterial.Changed) {
            const D3DMATERIAL9 material = MaterialOf(DrawMaterial);
            Graphics_D3D9_ApplyMaterial(&material);
            DrawMaterial.Changed = 0;
        }
    } else if (c.LightingEnable) {
        // Lighting is turned off when the Lighting flag is absent or the light table has it off,
        // and only if the cache shows it on.
        Graphics_D3D9_ApplyLightingEnable(0);
    }

    // 4. Specular.
    const bool specular = (flags & D3D9Prep_Specular) && !d.SpecularOff;
    // Specular is sent on every prepare. It is on only when the flag asks for it and the front end
    // has not switched it off.
    Graphics_D3D9_ApplySpecularEnable(specular ? 1 : 0);

    // 5. Z from the 2D or the 3D group.
    const bool z3d = (flags & D3D9Prep_Z3D) != 0;
    // The 3D flag chooses between the front end's two depth groups for enable, write, compare and
    // bias.
    const int zEnable = z3d ? d.Depth3DEnable : d.Depth2DEnable;
    if (zEnable) {
        Graphics_D3D9_ApplyZEnable(1);
        Graphics_D3D9_ApplyZWriteEnable(z3d ? d.Depth3DWrite : d.Depth2DWrite);
        Graphics_D3D9_ApplyZFunc(z3d ? d.Depth3DCompare : d.Depth2DCompare);
        Graphics_D3D9_ApplyDepthBias(z3d ? d.Depth3DBias : d.Depth2DBias);
    } else {
        Graphics_D3D9_ApplyZEnable(0);
        // With depth off, a 2D draw also turns depth writes off, while a 3D draw leaves the write
        // state as the last draw set it.
        if (!z3d) Graphics_D3D9_ApplyZWriteEnable(0);
    }

    // 6, 7. Fill mode and fog.
    Graphics_D3D9_ApplyFillMode(d.FillMode != 0 ? d.FillMode : D3DFILL_SOLID);
    // Fog needs both the Fog flag and the front end's fog switch, and a fill mode of 0 above falls
    // back to solid.
    Graphics_D3D9_ApplyFogEnable((flags & D3D9Prep_Fog) && d.FogEnable ? 1 : 0);

    // 8. The draw blend settings and the blend pipeline.
    const bool spec3D = z3d && specular;
    // A mismatch means shaders are available and UsesShader disagrees with the draw: it is 0 for a
    // draw that is not specular 3D, or 1 for one that is. A mismatch forces a pipeline rebuild
    // even under KeepPipeline.
    const bool shaderModeMismatch =
        GraphicsSys.ShadersAvailable && ((c.UsesShader == 0 && !spec3D) || (c.UsesShader == 1 && spec3D));
    if (!(flags & D3D9Prep_KeepPipeline)) {
        int usesAlphaTest = 0, hasAlpha = 0;
        // Alpha handling applies only to textured translucent draws; every other draw passes 0 for
        // both values.
        if ((flags & D3D9Prep_Textured) && (flags & D3D9Prep_Trans)) {
            const bool alphaLike = (flags & (D3D9Prep_ImageAlpha | D3D9Prep_ImageAlphaTest)) != 0;
            const bool blended = d.BlendMode != 0 && d.BlendMode != 8;
            const bool filteredOffGrid = !(flags & D3D9Prep_Integer) && d.TextureFilterMode == 1;
            // An image with alpha or an alpha test is treated as alpha blended with no alpha test
            // when it is blended (a mode other than 0 and 8) or drawn filtered off the integer
            // grid. For example, ImageAlphaTest alone with BlendMode 0 and filter mode 0 keeps
            // usesAlphaTest at 1 and hasAlpha at 0.
            if (alphaLike && (blended || filteredOffGrid)) {
                hasAlpha = 1;
            } else {
                usesAlphaTest = (flags & D3D9Prep_ImageAlphaTest) ? 1 : 0;
                hasAlpha = (flags & D3D9Prep_ImageAlpha) ? 1 : 0;
            }
        }
        // Colour modulation is on for vertex colours, for any brightness other than white in the
        // low 24 bits, and while drawing a string.
        Graphics_D3D9_SetColourModulate(
            (flags & D3D9Prep_VertexColour) || (d.Bright & 0xFFFFFFu) != 0xFFFFFFu || d.DrawingString ? 1 : 0);
        Graphics_D3D9_SetAlphaModulate((flags & D3D9Prep_ForceBlend) || d.BlendMode != 0 ? 1 : 0);
        // The front end never sets the fill flag or the kept destination alpha: both stay 0.
        Graphics_D3D9_SetFillFlag(0);
        // Through the setters, only values that differ from the cache mark the pipeline dirty.
        Graphics_D3D9_ApplyDrawBlendSettings(d.BlendMode, d.CustomBlend, 0, usesAlphaTest, hasAlpha);
        Graphics_D3D9_SetAlphaTest(d.AlphaTestMode, d.AlphaTestRef);
        // The last argument is 0 for a specular 3D draw and 1 otherwise, in both rebuild paths.
        if (c.PipelineDirty || c.TextureDirty || shaderModeMismatch)
            Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, spec3D ? 0 : 1);
    } else if (shaderModeMismatch) {
        Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, spec3D ? 0 : 1);
    }

    // 9, 10. Shading and filtering.
    Graphics_D3D9_ApplyShadeMode((flags & D3D9Prep_Gouraud) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    Graphics_D3D9_ApplyDrawFilterMode(d.TextureFilterMode);
    Graphics_D3D9_ApplyMaxAnisotropy(d.MaxAnisotropy, -1);

    // 11. Culling.
    if (flags & D3D9Prep_Cull) {
        Graphics_D3D9_ApplyCullMode(d.CullMode);
    } else if (c.CullMode != 0) {
        // Turning culling off while the cache has it on first draws out the batch, so its
        // triangles keep the old culling.
        Graphics_Hardware_FlushVertexBatch(0);
        Graphics_D3D9_ApplyCullMode(0);
    }

    // 12. The front end sends its texture transform itself when it changes (its pending transforms).

    // 13. Texture addressing.
    if (flags & D3D9Prep_Address) {
        // The Address flag sends all eight stages' modes from the front end. Without it only the
        // first four samplers return to clamp, each only if not already clamped.
        for (int s = 0; s < 8; ++s) {
            Graphics_D3D9_ApplyTextureAddressU(d.AddressU[s], s);
            Graphics_D3D9_ApplyTextureAddressV(d.AddressV[s], s);
        }
    } else {
        for (int s = 0; s < 4; ++s) {
            if (c.Samplers[s].AddressU != D3DTADDRESS_CLAMP) Graphics_D3D9_ApplyTextureAddressU(D3DTADDRESS_CLAMP, s);
            if (c.Samplers[s].AddressV != D3DTADDRESS_CLAMP) Graphics_D3D9_ApplyTextureAddressV(D3DTADDRESS_CLAMP, s);
        }
    }

    // 14. What the steps above sent is the prepared state: the changed flags they raised are cleared again.
    c.PreparedFlags = static_cast<int>(flags);
    c.StateChanged = 0;
    DrawSettingsChanged = 0;
    return 0;
}

int Graphics_D3D9_PrepareDrawToShader(std::uint32_t flags, int declarationIndex, int flag2D, int layerFlag) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    // The draw texture is deselected, and fixed extra flags are added to the caller's before the
    // ordinary prepare runs.
    Graphics_D3D9_SelectDrawTexture(nullptr);
    Graphics_D3D9_PrepareDrawState(flags | 0x7500u);
    Graphics_D3D9_ShaderConstants_SelectLayers(&D3D9ShaderConstants, layerFlag ? 3u : 9u);
    // A cached vertex declaration is dropped ahead of the caller's declaration choice below.
    if (c.VertexDeclaration != nullptr) Graphics_D3D9_ApplyVertexDeclaration(nullptr);

    // The caller's stage description: the front end's alpha test, the blend mode's row and the textures of the
    // user shader texture slots.
    const DrawSettingsState& d = DrawSettings;
    D3D9UserBlendInfo info{};
    // The alpha test is always enabled. Mode -1 passes only alpha above 0, and any other mode uses
    // the front end's function and reference.
    if (d.AlphaTestMode == -1) {
        info.AlphaTestEnable = 1, info.AlphaFunc = D3DCMP_GREATER, info.AlphaRef = 0;
    } else {
        info.AlphaTestEnable = 1, info.AlphaFunc = d.AlphaTestMode, info.AlphaRef = d.AlphaTestRef;
    }
    // A blend mode outside the table uses row 0, and mode 3 uses row 16 when the device reports
    // BlendOp.
    int mode = d.BlendMode < 0 || d.BlendMode >= D3D9BlendModeCount ? 0 : d.BlendMode;
    if (mode == 3 && D3D9DeviceInfo.BlendOp) mode = 16;
    const D3D9BlendRow& row = D3D9BlendTable[mode];
    info.AlphaBlendEnable = row.BlendOn, info.SeparateAlphaBlendEnable = row.Separate;
    info.SrcBlend = row.Src, info.DestBlend = row.Dest, info.BlendOp = row.Op;
    info.SrcBlendAlpha = row.SrcAlpha, info.DestBlendAlpha = row.DestAlpha, info.BlendOpAlpha = row.OpAlpha;
    info.TextureFactor = 0xFFFFFFFFu;
    info.StageCount = 0;
    // At most 16 slots are scanned, and StageCount becomes the highest used slot plus one. Gaps
    // therefore count as stages with no texture: slots 0 and 2 set give 3 stages with stage 1
    // empty.
    for (int slot = 0; slot < ShaderTextureSlotCount && slot < 16; ++slot) {
        const int handle = UserShaders.TextureSlots[slot];
        if (handle == 0) continue;
        info.Stages[slot].Texture = Graphics_D3D9_SlotTexture(handle);
        info.StageCount = slot + 1;
    }
    // Each stage selects its texture for both colour and alpha.
    for (int slot = 0; slot < info.StageCount; ++slot)
        info.Stages[slot].Record = D3D9StageRecord{slot, -1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
                                                   D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1};

    // The batch is drawn out before the pipeline changes. Both dirty marks are then set, so the
    // next prepare that does not keep the pipeline rebuilds the stages over this setup.
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_D3D9_ApplyBlendPipeline(&info, 0, 0, 0);
    c.PipelineDirty = 1;
    c.TextureDirty = 1;

    // A negative index selects no vertex shader and a vertex format chosen by flag2D. An index
    // within the batch declarations selects that declaration, plus the user vertex shader when one
    // is set. A larger index changes neither.
    if (declarationIndex < 0) {
        Graphics_D3D9_ApplyVertexShaderNone(0);
        Graphics_D3D9_ApplyFVF(flag2D ? 0x2C4u : 0x2D2u);
    } else if (declarationIndex < D3D9BatchDeclarationCount) {
        Graphics_D3D9_ApplyVertexDeclaration(D3D9Declarations.Batch[declarationIndex]);
        if (UserShaders.VertexShader > 0) Graphics_D3D9_ApplyVertexShaderHandle(UserShaders.VertexShader);
    }
    if (info.StageCount > 0) Graphics_D3D9_ApplyStageIndexIdentity();
    // Without a selection the draw keeps the stages' program.
    if (UserShaders.PixelShader <= 0) return 0;
    return Graphics_D3D9_ApplyPixelShaderHandle(UserShaders.PixelShader);
}

}  // namespace RaZod
