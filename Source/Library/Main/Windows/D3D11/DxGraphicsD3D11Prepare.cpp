// The Direct3D 11 draw-state preparation: the draw-level setters the pipeline choice reads (textures, blend
// graph, alpha test, draw blend settings, shader switches) and the pass that brings the state cache to what a
// draw's flags key and the front end's draw settings ask for.
#include <cstring>

#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11StateInternal.h"

namespace RaZod {

using namespace Win32;
using namespace D3D11StateDetail;

namespace {

// The setter rule of the draw-level values: equal values return at once; otherwise flush, store and mark.
template <class Store>
int SetDrawValue(bool equal, Store&& store) {
    if (NoDevice()) return -1;
    if (equal && !Refresh()) return 0;
    Flush();
    store();
    C().StateChanged = 1;
    C().ChoiceNeeded = 1;
    return 0;
}

// A switch of the pixel-parameter buffer: its field and the bytes it writes (as 1.0 / 0.0 floats, or an int).
int SetSwitch(int& field, int flag, const int* offsets, int count, bool asInt) {
    if (NoDevice()) return -1;
    if (flag == field && !Refresh()) return 0;
    Flush();
    field = flag;
    if (std::uint8_t* bytes = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_PixelParams)) {
        const float value = flag != 0 ? 1.0f : 0.0f;
        const int word = flag != 0 ? 1 : 0;
        for (int k = 0; k < count; ++k) std::memcpy(bytes + offsets[k], asInt ? static_cast<const void*>(&word) : &value, 4);
    }
    C().ChoiceNeeded = 1;
    return 0;
}

}  // namespace

ID3D11ShaderResourceView* Graphics_D3D11_TileView(const GraphTile* tile) {
    const auto* objects = tile != nullptr ? static_cast<const D3D11GraphTileObjects*>(tile->TextureBlock) : nullptr;
    return objects != nullptr ? objects->ShaderView : nullptr;
}

bool Graphics_D3D11_NeedsPrepare(std::uint32_t key) {
    return DrawSettingsChanged != 0 || C().StateChanged != 0 || D3D11Batch.PreparedKey != key;
}

namespace {

// The selector rule of the draw and blend textures: an unchanged view returns false at once; otherwise flush
// (not under refresh-all), store and mark; a switch between no view and a view needs a new pipeline choice.
bool SelectView(ID3D11ShaderResourceView*& slot, ID3D11ShaderResourceView* view) {
    auto& c = C();
    if (view == slot && !Refresh()) return false;
    if (!Refresh()) Flush();
    if ((slot == nullptr) != (view == nullptr)) c.ChoiceNeeded = 1;
    slot = view;
    c.TextureChanged = 1;
    c.StateChanged = 1;
    return true;
}

}  // namespace

int Graphics_D3D11_SelectDrawTexture(ID3D11ShaderResourceView* view) {
    if (NoDevice()) return -1;
    SelectView(C().DrawTexture, view);
    return 0;
}

int Graphics_D3D11_SelectBlendTexture(ID3D11ShaderResourceView* view, int width, int height) {
    if (NoDevice()) return -1;
    auto& c = C();
    if (SelectView(c.BlendTexture, view) && view != nullptr) {
        c.BlendTextureWidth = width;
        c.BlendTextureHeight = height;
        c.BlendTextureInvWidth = width != 0 ? 1.0f / static_cast<float>(width) : 0.0f;
        c.BlendTextureInvHeight = height != 0 ? 1.0f / static_cast<float>(height) : 0.0f;
    }
    return 0;
}

int Graphics_D3D11_ApplyBlendGraphParams(int kind, const int* params) {
    auto& c = C();
    // Kind 0 carries one parameter, kind 1 two, kind 2 none.
    const int p0 = params != nullptr && kind != 2 ? params[0] : 0;
    const int p1 = params != nullptr && kind == 1 ? params[1] : 0;
    bool equal = c.BlendGraphKind == kind;
    if (kind == 0) equal = equal && c.BlendGraphAlpha == p0;
    if (kind == 1) equal = equal && c.BlendGraphParams[0] == p0 && c.BlendGraphParams[1] == p1;
    return SetDrawValue(equal, [&] {
        c.BlendGraphKind = kind;
        if (kind == 0) c.BlendGraphAlpha = p0;
        if (kind == 1) c.BlendGraphParams[0] = p0, c.BlendGraphParams[1] = p1;
    });
}

int Graphics_D3D11_ApplyAlphaTestSettings(int mode, int reference) {
    auto& c = C();
    return SetDrawValue(c.DrawAlphaTestMode == mode && c.DrawAlphaTestRef == reference,
                        [&] { c.DrawAlphaTestMode = mode, c.DrawAlphaTestRef = reference; });
}

int Graphics_D3D11_ApplyDrawBlendSettings(int blendMode, const int* userBlend, int alphaTestTexture,
                                          int alphaChannelTexture) {
    auto& c = C();
    int user[7] = {};
    if (userBlend != nullptr) std::memcpy(user, userBlend, sizeof user);
    const bool equal = c.BlendMode == blendMode && std::memcmp(c.UserBlend, user, sizeof user) == 0 &&
                       c.AlphaTestTexture == alphaTestTexture && c.AlphaChannelTexture == alphaChannelTexture;
    return SetDrawValue(equal, [&] {
        c.BlendMode = blendMode;
        std::memcpy(c.UserBlend, user, sizeof user);
        c.AlphaTestTexture = alphaTestTexture;
        c.AlphaChannelTexture = alphaChannelTexture;
    });
}

int Graphics_D3D11_ApplyKeepDestAlpha(int flag) {
    auto& c = C();
    return SetDrawValue(c.KeepDestAlpha == flag, [&] { c.KeepDestAlpha = flag; });
}

int Graphics_D3D11_ApplyShaderSwitchFloat3(int flag) {
    static constexpr int offsets[3] = {48, 52, 56};
    return SetSwitch(C().ShaderSwitchFloat3, flag, offsets, 3, false);
}

int Graphics_D3D11_ApplyShaderSwitchFloat(int flag) {
    static constexpr int offsets[1] = {60};
    return SetSwitch(C().ShaderSwitchFloat, flag, offsets, 1, false);
}

int Graphics_D3D11_ApplyShaderSwitchInt(int flag) {
    static constexpr int offsets[1] = {36};
    return SetSwitch(C().ShaderSwitchInt, flag, offsets, 1, true);
}

void Graphics_D3D11_PrepareDrawState(std::uint32_t key) {
    auto& c = C();
    const DrawSettingsState& d = DrawSettings;

    // 1-3. Changed flags, lighting, material and specular: these draws are unlit.
    c.StateChanged = 0;
    DrawSettingsChanged = 0;
    if (c.LightingEnable) Graphics_D3D11_ApplyLightingEnable(0);
    if (DrawMaterial.Changed) {
        DrawMaterial.Changed = 0;
        D3D11Material material{};
        std::memcpy(material.Diffuse, DrawMaterial.Diffuse, sizeof material.Diffuse);
        std::memcpy(material.Ambient, DrawMaterial.Ambient, sizeof material.Ambient);
        std::memcpy(material.Specular, DrawMaterial.Specular, sizeof material.Specular);
        std::memcpy(material.Emissive, DrawMaterial.Emissive, sizeof material.Emissive);
        material.Power = DrawMaterial.Power;
        Graphics_D3D11_ApplyMaterial(&material, DrawMaterial.Extra);
    }
    // The front end keeps no material colour sources: vertex colours feed diffuse and specular.
    Graphics_D3D11_ApplyDiffuseFromVertex(1);
    Graphics_D3D11_ApplySpecularFromVertex(1);
    if (c.SpecularEnable) Graphics_D3D11_ApplySpecularEnable(0);

    // 4. Depth from the 2D or the 3D group.
    const bool depth3D = (key & D3D11Prep_Depth3D) != 0;
    if (depth3D ? d.Depth3DEnable : d.Depth2DEnable) {
        Graphics_D3D11_ApplyZEnable(1);
        Graphics_D3D11_ApplyZWriteEnable(depth3D ? d.Depth3DWrite : d.Depth2DWrite);
        Graphics_D3D11_ApplyZFunc(depth3D ? d.Depth3DCompare : d.Depth2DCompare);
        Graphics_D3D11_ApplyDepthBias(depth3D ? d.Depth3DBias : d.Depth2DBias);
    } else {
        Graphics_D3D11_ApplyZEnable(0);
        if (c.DepthStencilKey.DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ZERO) {
            Flush();
            c.DepthStencilKey.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
            c.DepthStencilDirty = 1;
            c.StateChanged = 1;
        }
    }

    // 5. Fill mode and fog.
    Graphics_D3D11_ApplyFillMode(d.FillMode != 0 ? d.FillMode : D3D11_FILL_SOLID);
    Graphics_D3D11_ApplyFogEnable((key & D3D11Prep_Fog) != 0 ? d.FogEnable : 0);

    // 6. The blend part: how the drawn texture's alpha is used, the draw blend settings and the choice.
    int alphaTest = 0, alphaChannel = 0;
    if ((key & D3D11Prep_Textured) && (key & D3D11Prep_Trans)) {
        alphaTest = (key & D3D11Prep_ImageAlphaTest) ? 1 : 0;
        if (!(key & (D3D11Prep_ImageAlpha | D3D11Prep_ImageAlphaTest))) {
            alphaTest = 0;
        } else if ((d.BlendMode != 0 && d.BlendMode != 8) ||
                   (!(key & D3D11Prep_Integer) && d.TextureFilterMode == 1)) {
            alphaChannel = 1;
            alphaTest = 0;
        } else {
            alphaChannel = (key & D3D11Prep_ImageAlpha) ? 1 : 0;
        }
    }
    // The front end has no settings of its own for the float-3 switch and the kept destination alpha.
    Graphics_D3D11_ApplyShaderSwitchFloat3(0);
    Graphics_D3D11_ApplyKeepDestAlpha(0);
    Graphics_D3D11_ApplyDrawBlendSettings(d.BlendMode, d.CustomBlend, alphaTest, alphaChannel);
    Graphics_D3D11_ApplyAlphaTestSettings(d.AlphaTestMode, d.AlphaTestRef);
    if (c.ChoiceNeeded || c.TextureChanged || !c.PixelShaderStandard) Graphics_D3D11_NormalDraw_ChoosePipeline();

    // 7. Filtering.
    Graphics_D3D11_ApplyDrawFilterMode(d.TextureFilterMode);
    Graphics_D3D11_ApplyMaxAnisotropy(d.MaxAnisotropy, -1);

    // 8. Culling.
    if (key & D3D11Prep_Cull) {
        Graphics_D3D11_ApplyCullMode(d.CullMode);
    } else if (c.RasterizerKey.CullMode != D3D11_CULL_NONE) {
        Flush();
        c.RasterizerKey.CullMode = D3D11_CULL_NONE;
        c.RasterizerDirty = 1;
        c.StateChanged = 1;
    }

    // 9. The front end sends its texture transform itself when it changes.

    // 10. Sampler addressing.
    if (key & D3D11Prep_Address) {
        for (int s = 0; s < 16; ++s) {
            const int u = d.AddressU[s], v = d.AddressV[s];
            const D3D11_SAMPLER_DESC& k = c.SamplerKeys[s];
            if (u == v) {
                if (static_cast<UINT>(u) != k.AddressU || static_cast<UINT>(v) != k.AddressV)
                    Graphics_D3D11_ApplySamplerAddressKey(u, s);
            } else {
                if (static_cast<UINT>(u) != k.AddressU) Graphics_D3D11_ApplyTextureAddressU(u, s);
                if (static_cast<UINT>(v) != k.AddressV) Graphics_D3D11_ApplyTextureAddressV(v, s);
            }
        }
    } else {
        for (int s = 0; s < 4; ++s) {
            const D3D11_SAMPLER_DESC& k = c.SamplerKeys[s];
            if (k.AddressU != D3D11_TEXTURE_ADDRESS_CLAMP || k.AddressV != D3D11_TEXTURE_ADDRESS_CLAMP)
                Graphics_D3D11_ApplySamplerAddressKey(D3D11_TEXTURE_ADDRESS_CLAMP, s);
        }
    }

    // 11. What the steps above sent is the prepared state: the changed flags they raised are cleared again, so
    // an equal draw that follows prepares nothing.
    D3D11Batch.PreparedKey = key;
    c.StateChanged = 0;
    DrawSettingsChanged = 0;
}

}  // namespace RaZod
