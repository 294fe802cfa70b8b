// The Direct3D 11 device-state cache: the setters with their compare / flush / store rule, the keyed tables of
// sampler, rasterizer, depth-stencil and blend objects, and the commit that turns dirty keys into objects.
#include <cfloat>
#include <cstring>

#include "Library/Main/DxLog.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11StateInternal.h"

namespace RaZod {

using namespace Win32;
using namespace D3D11StateDetail;

// The one cache instance. It holds keys, dirty flags, bound-object mirrors and the keyed object
// tables, and Graphics_D3D11_ResetStateCache resets it as a whole.
D3D11RenderStateCacheState D3D11RenderStateCache;

namespace {

// release is called only for a non-null object, and the pointer is nulled either way, so a second
// call does nothing.
template <class T>
void ReleaseAndClear(T*& object, int (*release)(T*)) {
    if (object != nullptr) release(object);
    object = nullptr;
}

// The 18 filters a shared sampler may have, in table order.
constexpr UINT SharedFilters[18] = {0, 1, 4, 5, 16, 17, 20, 21, 85, 128, 129, 132, 133, 144, 145, 148, 149, 213};

// Maps each listed filter value to its position in SharedFilters, for example 21 to 7. The map is
// built once and kept across cache resets. Unlisted values read 0, which is why SamplerIndex
// checks IsSharedFilter before using it.
void BuildFilterIndex() {
    if (C().FilterIndexBuilt) return;
    for (int& i : C().FilterIndex) i = 0;
    for (int i = 0; i < 18; ++i) C().FilterIndex[SharedFilters[i]] = i;
    C().FilterIndexBuilt = 1;
}

bool IsSharedFilter(UINT filter) {
    for (UINT f : SharedFilters)
        if (f == filter) return true;
    return false;
}

// True only for address modes 1 through 5 (WRAP to MIRROR_ONCE).
bool IsAddress(UINT mode) { return mode >= D3D11_TEXTURE_ADDRESS_WRAP && mode <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE; }

// The shared-table index of a sampler key, or -1 when the key gets a one-off object. Only the 18 listed
// filters and address modes 1-5 index the table (any other value would land on another key's object).
int SamplerIndex(const D3D11_SAMPLER_DESC& k) {
    // Only anisotropy 1, 2 and 16 have table slots (a = 0, 1, 2). Any other value, such as 4, gets
    // a one-off object.
    int a = -1;
    if (k.MaxAnisotropy == 1) a = 0;
    if (k.MaxAnisotropy == 2) a = 1;
    if (k.MaxAnisotropy == 16) a = 2;
    // A table key must also have every other field at the values tested here: zero bias, ALWAYS
    // comparison, a zero border and the full LOD range.
    if (a < 0 || k.MipLODBias != 0.0f || k.ComparisonFunc != D3D11_COMPARISON_ALWAYS || k.BorderColor[0] != 0.0f ||
        k.BorderColor[1] != 0.0f || k.BorderColor[2] != 0.0f || k.BorderColor[3] != 0.0f || k.MinLOD != -FLT_MAX ||
        k.MaxLOD != FLT_MAX || !IsSharedFilter(k.Filter) || !IsAddress(k.AddressU) || !IsAddress(k.AddressV) ||
        !IsAddress(k.AddressW))
        return -1;
    // Mixed-radix index: 18 filters, then 6 for each address axis, then 3 anisotropies. For
    // example, filter 21 (position 7) with U, V and W all 1 and anisotropy 1 gives 1+6*7=43, then
    // 1+6*43=259, then 1+6*259=1555, so the index is 3*1555+0=4665.
    const int filter = C().FilterIndex[k.Filter];
    return 3 * (static_cast<int>(k.AddressW) +
                6 * (static_cast<int>(k.AddressV) + 6 * (static_cast<int>(k.AddressU) + 6 * filter))) +
           a;
}

int RasterizerIndex(const D3D11_RASTERIZER_DESC& k) {
    // Keys with front-counter-clockwise winding, any depth bias, scissor or antialiased lines
    // always get one-off objects.
    if (k.FrontCounterClockwise != 0 || k.DepthBias != 0 || k.DepthBiasClamp != 0.0f ||
        k.SlopeScaledDepthBias != 0.0f || k.ScissorEnable != 0 || k.AntialiasedLineEnable != 0)
        return -1;
    if ((k.DepthClipEnable & ~1) != 0 || (k.MultisampleEnable & ~1) != 0 || k.CullMode < D3D11_CULL_NONE ||
        k.CullMode > D3D11_CULL_BACK || k.FillMode < D3D11_FILL_WIREFRAME || k.FillMode > D3D11_FILL_SOLID)
        return -1;
    // For example, depth clip on, CULL_BACK (3), SOLID (3) and no multisampling gives 2+48+12+0 =
    // 62.
    return static_cast<int>(k.DepthClipEnable * 2 + k.CullMode * 16 + k.FillMode * 4 + k.MultisampleEnable);
}

int DepthStencilIndex(const D3D11_DEPTH_STENCIL_DESC& k) {
    auto keep = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
        return f.StencilFailOp == D3D11_STENCIL_OP_KEEP && f.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
               f.StencilPassOp == D3D11_STENCIL_OP_KEEP && f.StencilFunc == D3D11_COMPARISON_ALWAYS;
    };
    // Any stencil use, or stencil masks or face operations other than the defaults tested here,
    // sends the key to a one-off object.
    if (k.StencilEnable != 0 || k.StencilReadMask != 0xFF || k.StencilWriteMask != 0xFF || !keep(k.FrontFace) ||
        !keep(k.BackFace))
        return -1;
    if ((k.DepthEnable & ~1) != 0 || k.DepthFunc < D3D11_COMPARISON_NEVER || k.DepthFunc > D3D11_COMPARISON_ALWAYS)
        return -1;
    // For example, depth on, writes on and LESS_EQUAL (4) gives 18+9+4 = 31, while depth off with
    // writes off and NEVER (1) gives 1.
    return static_cast<int>(k.DepthEnable * 18 + (k.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 9 : 0) +
                            k.DepthFunc);
}

// The user-blend codes in Direct3D 11's values.
UINT UserFactor(int code) {
    // Maps user-blend codes 0 to 10 to Direct3D 11 blend values. Codes outside that range give 0.
    static const UINT factors[11] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};
    return code >= 0 && code <= 10 ? factors[code] : 0;
}
// Code 0 becomes 1 (ADD), and so on up to code 4. Other codes give 0.
UINT UserOp(int code) { return code >= 0 && code <= 4 ? static_cast<UINT>(code + 1) : 0; }

// Builds the blend description for a key. Mode -1 returns the stored user description unchanged.
// Mode 32 decodes the seven user codes, and every other mode reads a row of D3D11BlendTable.
D3D11_BLEND_DESC BlendDescription(const D3D11BlendKey& key) {
    if (key.Mode == -1) return C().UserBlendDesc;
    D3D11_BLEND_DESC d{};
    D3D11_RENDER_TARGET_BLEND_DESC t{};
    if (key.Mode == 32) {
        t = D3D11_RENDER_TARGET_BLEND_DESC{
            key.User[0] != 0 ? 1 : 0, UserFactor(key.User[1]), UserFactor(key.User[2]), UserOp(key.User[3]),
            UserFactor(key.User[4]),  UserFactor(key.User[5]), UserOp(key.User[6]),     15};
    } else {
        // A mode outside 0 to 37 reads row 0.
        const D3D11BlendRow& r = D3D11BlendTable[key.Mode >= 0 && key.Mode < 38 ? key.Mode : 0];
        t = D3D11_RENDER_TARGET_BLEND_DESC{r.Enable,
                                           static_cast<UINT>(r.Src),
                                           static_cast<UINT>(r.Dest),
                                           static_cast<UINT>(r.Op),
                                           static_cast<UINT>(r.SrcAlpha),
                                           static_cast<UINT>(r.DestAlpha),
                                           static_cast<UINT>(r.OpAlpha),
                                           15};
    }
    // The alpha result becomes 0*source + 1*destination, so the target's alpha is left as it was.
    if (key.KeepDestAlpha != 0) {
        t.SrcBlendAlpha = D3D11_BLEND_ZERO;
        t.DestBlendAlpha = D3D11_BLEND_ONE;
        t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    }
    // The same description is copied into every render-target entry. The write mask of 15 enables
    // all four channels.
    for (auto& target : d.RenderTarget) target = t;
    return d;
}

// Mode 0 gives point filtering and mode 1 linear. Any other value, such as 2, gives anisotropic.
int SamplerFilterOfDrawMode(int mode) {
    return mode == 0   ? D3D11_FILTER_MIN_MAG_MIP_POINT
           : mode == 1 ? D3D11_FILTER_MIN_MAG_MIP_LINEAR
                       : static_cast<int>(D3D11_FILTER_ANISOTROPIC);
}

// One sampler-key field set for one slot (0-15) or all (negative), as the filter and address setters do.
template <class Field>
int SetSamplerField(int sampler, UINT value, Field field) {
    // A single slot (0 to 15) is rewritten only when its value differs or Refresh() is set. Flush
    // is called before the key changes, so it still sees the old key.
    auto& c = C();
    if (sampler >= 0) {
        if (field(c.SamplerKeys[sampler]) == value && !Refresh()) return 0;
        Flush();
        field(c.SamplerKeys[sampler]) = value;
        c.SamplerDirty[sampler] = 1;
        c.AnySamplerDirty = 1;
        c.StateChanged = 1;
        return 0;
    }
    // For all slots, the early return needs every slot to already hold the value. Afterwards only
    // the differing slots are marked dirty, or every slot when Refresh() is set.
    if (!Refresh()) {
        bool all = true;
        for (auto& k : c.SamplerKeys) all = all && field(k) == value;
        if (all) return 0;
    }
    Flush();
    for (int i = 0; i < D3D11_SAMPLER_SLOTS; ++i) {
        if (field(c.SamplerKeys[i]) == value && !Refresh()) continue;
        field(c.SamplerKeys[i]) = value;
        c.SamplerDirty[i] = 1;
        c.AnySamplerDirty = 1;
    }
    c.StateChanged = 1;
    return 0;
}

// A rasterizer or depth-stencil key field: compare, flush, store, dirty, state changed.
template <class T>
int SetKeyField(T& field, T value, int& dirty) {
    // Returns -1 without a device. An equal value returns 0 unless Refresh() is set. Otherwise
    // Flush runs before the field is stored and marked dirty.
    if (NoDevice()) return -1;
    if (field == value && !Refresh()) return 0;
    Flush();
    field = value;
    dirty = 1;
    C().StateChanged = 1;
    return 0;
}

}  // namespace

// ---- blend, rasterizer, depth-stencil ----

int Graphics_D3D11_ApplyBlendMode(int mode, const int user[7], int keepDestAlpha) {
    if (NoDevice()) return -1;
    D3D11BlendKey key{mode, {}, keepDestAlpha};
    // When user is null the user codes stay zero. The whole key is compared byte for byte against
    // the cached key.
    if (user != nullptr) std::memcpy(key.User, user, sizeof key.User);
    if (std::memcmp(&key, &C().BlendKey, sizeof key) == 0 && !Refresh()) return 0;
    Flush();
    C().BlendKey = key;
    C().BlendDirty = 1;
    C().StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyCullMode(int mode) {
    // 1 maps to back culling and 2 to front culling. Any other value means no culling.
    const D3D11_CULL_MODE cull = mode == 1 ? D3D11_CULL_BACK : mode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
    return SetKeyField(C().RasterizerKey.CullMode, cull, C().RasterizerDirty);
}
int Graphics_D3D11_ApplyFillMode(int mode) {
    // The mode is cast unchecked. Values outside WIREFRAME to SOLID are stored, and
    // RasterizerIndex then routes them to a one-off object.
    return SetKeyField(C().RasterizerKey.FillMode, static_cast<D3D11_FILL_MODE>(mode), C().RasterizerDirty);
}
int Graphics_D3D11_ApplyDepthBias(int bias) {
    return SetKeyField(C().RasterizerKey.DepthBias, bias, C().RasterizerDirty);
}
int Graphics_D3D11_ApplyZEnable(int flag) {
    return SetKeyField(C().DepthStencilKey.DepthEnable, flag, C().DepthStencilDirty);
}
int Graphics_D3D11_ApplyZWriteEnable(int flag) {
    // Any non-zero flag enables writes to the whole depth buffer.
    const D3D11_DEPTH_WRITE_MASK mask = flag != 0 ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    return SetKeyField(C().DepthStencilKey.DepthWriteMask, mask, C().DepthStencilDirty);
}
int Graphics_D3D11_ApplyZFunc(int func) {
    return SetKeyField(C().DepthStencilKey.DepthFunc, static_cast<D3D11_COMPARISON_FUNC>(func), C().DepthStencilDirty);
}

// ---- samplers ----

int Graphics_D3D11_ApplyTextureFilter(int filter, int sampler) {
    if (NoDevice()) return -1;
    // Slots past the last sampler are ignored, and 0 is returned.
    if (sampler >= D3D11_SAMPLER_SLOTS) return 0;
    if (sampler < 0) {
        // 0, 21 and 85 are the filters SamplerFilterOfDrawMode can yield. Setting one of them on
        // all slots, or any filter on a single slot, marks the draw-filter mode as unknown (-1).
        if (filter == 0 || filter == 21 || filter == 85) C().DrawFilterMode = -1;
    } else {
        C().DrawFilterMode = -1;
    }
    return SetSamplerField(sampler, static_cast<UINT>(filter), [](D3D11_SAMPLER_DESC& k) -> UINT& { return k.Filter; });
}

int Graphics_D3D11_ApplyDrawFilterMode(int mode) {
    if (NoDevice()) return -1;
    // Equality is tested before the range check, so the range check only runs when the mode
    // differs.
    if (mode == C().DrawFilterMode && !Refresh()) return 0;
    if (mode < 0 || mode > 2) return -1;
    Flush();
    // This call first sets DrawFilterMode to -1 (filter 0, 21 or 85 on all slots). The next line
    // then stores the real mode.
    Graphics_D3D11_ApplyTextureFilter(SamplerFilterOfDrawMode(mode), -1);
    C().DrawFilterMode = mode;
    C().StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyMaxAnisotropy(int value, int sampler) {
    if (NoDevice()) return -1;
    if (sampler >= D3D11_SAMPLER_SLOTS) return 0;
    // Clamped to 1 through 16, so 0 becomes 1 and 32 becomes 16.
    value = value <= 0 ? 1 : value > 16 ? 16 : value;
    auto field = [](D3D11_SAMPLER_DESC& k) -> UINT& { return k.MaxAnisotropy; };
    if (sampler >= 0) {
        // After a per-slot change the all-slot value is unknown (-1), so the next all-slot call is
        // never skipped by the check below.
        C().MaxAnisotropyAll = -1;
        return SetSamplerField(sampler, static_cast<UINT>(value), field);
    }
    if (value == C().MaxAnisotropyAll && !Refresh()) return 0;
    C().MaxAnisotropyAll = value;
    return SetSamplerField(-1, static_cast<UINT>(value), field);
}

namespace {

int SetAddress(int mode, int sampler, int which) {
    if (NoDevice()) return -1;
    // Unlike the filter and anisotropy setters, an out-of-range slot here returns -1.
    if (sampler >= D3D11_SAMPLER_SLOTS) return -1;
    switch (which) {
        case 0:
            return SetSamplerField(sampler, static_cast<UINT>(mode),
                                   [](D3D11_SAMPLER_DESC& k) -> UINT& { return k.AddressU; });
        case 1:
            return SetSamplerField(sampler, static_cast<UINT>(mode),
                                   [](D3D11_SAMPLER_DESC& k) -> UINT& { return k.AddressV; });
        default:
            return SetSamplerField(sampler, static_cast<UINT>(mode),
                                   [](D3D11_SAMPLER_DESC& k) -> UINT& { return k.AddressW; });
    }
}

}  // namespace

int Graphics_D3D11_ApplyTextureAddressU(int mode, int sampler) { return SetAddress(mode, sampler, 0); }
int Graphics_D3D11_ApplyTextureAddressV(int mode, int sampler) { return SetAddress(mode, sampler, 1); }
int Graphics_D3D11_ApplyTextureAddressW(int mode, int sampler) { return SetAddress(mode, sampler, 2); }

int Graphics_D3D11_ApplyTextureAddressUVW(int u, int v, int w, int sampler) {
    // Stops at the first failure, leaving any earlier axis already changed.
    if (Graphics_D3D11_ApplyTextureAddressU(u, sampler) < 0) return -1;
    if (Graphics_D3D11_ApplyTextureAddressV(v, sampler) < 0) return -1;
    return Graphics_D3D11_ApplyTextureAddressW(w, sampler);
}

int Graphics_D3D11_ApplySamplerAddressKey(int mode, int sampler) {
    if (NoDevice()) return -1;
    if (sampler >= D3D11_SAMPLER_SLOTS) return -1;
    auto& c = C();
    const auto m = static_cast<UINT>(mode);
    auto same = [m](const D3D11_SAMPLER_DESC& k) { return k.AddressU == m && k.AddressV == m && k.AddressW == m; };
    // A negative sampler covers slots 0 to 15. Otherwise only that one slot is covered.
    const int first = sampler < 0 ? 0 : sampler, last = sampler < 0 ? D3D11_SAMPLER_SLOTS - 1 : sampler;
    bool all = true;
    for (int i = first; i <= last; ++i) all = all && same(c.SamplerKeys[i]);
    // The call returns early only when every covered slot already has the same mode on U, V and W.
    if (all && !Refresh()) return 0;
    Flush();
    for (int i = first; i <= last; ++i) {
        if (same(c.SamplerKeys[i]) && !Refresh()) continue;
        c.SamplerKeys[i].AddressU = c.SamplerKeys[i].AddressV = c.SamplerKeys[i].AddressW = m;
        c.SamplerDirty[i] = 1;
        c.AnySamplerDirty = 1;
    }
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyDefaultStates() {
    if (NoDevice()) return -1;
    Flush();
    // The hull, domain and compute stages are unbound directly. Each builder then acts only on a
    // dirty kind, or on every kind when Refresh() is set.
    D3D11Ctx_HSSetShader(nullptr, nullptr, 0);
    D3D11Ctx_DSSetShader(nullptr, nullptr, 0);
    D3D11Ctx_CSSetShader(nullptr, nullptr, 0);
    Graphics_D3D11_BuildSamplerStates();
    Graphics_D3D11_BuildRasterizerState();
    Graphics_D3D11_BuildDepthStencilState();
    Graphics_D3D11_BuildBlendState();
    return 0;
}

// ---- builders ----

int Graphics_D3D11_BuildSamplerStates() {
    auto& c = C();
    BuildFilterIndex();
    // FilterIndex is built before any SamplerIndex call reads it.
    if (!c.AnySamplerDirty && !Refresh()) return 0;
    c.AnySamplerDirty = 0;
    int runStart = -1;
    // Sends one run of consecutive rebuilt slots with a single call. For example, with dirty slots
    // 0, 1 and 4 the calls are (0,2) and (4,1).
    auto sendRun = [&](int end) {
        if (runStart < 0) return;
        D3D11Ctx_PSSetSamplers(static_cast<UINT>(runStart), static_cast<UINT>(end - runStart),
                               &c.BoundSamplers[runStart]);
        runStart = -1;
    };
    for (int j = 0; j < D3D11_SAMPLER_SLOTS; ++j) {
        if (!c.SamplerDirty[j] && !Refresh()) {
            sendRun(j);
            continue;
        }
        c.SamplerDirty[j] = 0;
        // A one-off sampler is released before the slot is rebuilt. Shared objects stay in
        // SamplerObjects until Graphics_D3D11_ReleaseSamplerStates.
        if (c.SamplerOneOff[j]) D3D11Obj_ReleaseSamplerState(c.BoundSamplers[j]);
        c.SamplerOneOff[j] = 0;
        c.BoundSamplers[j] = nullptr;
        const int index = SamplerIndex(c.SamplerKeys[j]);
        // A shared object is created the first time its key is met and reused by every slot with
        // an equal key.
        if (index >= 0) {
            if (c.SamplerObjects[index] == nullptr &&
                D3D11Dev_CreateSamplerState(&c.SamplerKeys[j], &c.SamplerObjects[index]) != 0) {
                c.SamplerObjects[index] = nullptr;
                Log_AddTextUtf16(u"ID3D11SamplerState の作成に失敗しました　箇所２\n");
                // A failed creation returns -1 at once. Later slots are left as they were, and the
                // pending run is not sent.
                return -1;
            }
            c.BoundSamplers[j] = c.SamplerObjects[index];
        } else {
            if (D3D11Dev_CreateSamplerState(&c.SamplerKeys[j], &c.BoundSamplers[j]) != 0) {
                c.BoundSamplers[j] = nullptr;
                Log_AddTextUtf16(u"ID3D11SamplerState の作成に失敗しました　箇所１\n");
                return -1;
            }
            c.SamplerOneOff[j] = 1;
        }
        if (runStart < 0) runStart = j;
    }
    sendRun(D3D11_SAMPLER_SLOTS);
    return 0;
}

namespace {

// The common shape of the three single-object builders: the key's table object (made when missing) or a
// one-off object, bound by `bind`.
template <class Object, class Desc>
int BuildOne(int& dirty, Object*& current, int& oneOff, Object** table, int index, const Desc& desc,
             Win32::HRESULT (*create)(const Desc*, Object**), int (*release)(Object*), void (*bind)(Object*),
             const char16_t* oneOffFailure, const char16_t* tableFailure) {
    // Shared by the three builders below. A one-off object is released before rebuilding, a table
    // object is made only when missing, and the result is bound with bind.
    if (!dirty && !Refresh()) return 0;
    dirty = 0;
    if (oneOff) release(current);
    oneOff = 0;
    current = nullptr;
    if (index >= 0) {
        if (table[index] == nullptr && create(&desc, &table[index]) != 0) {
            table[index] = nullptr;
            Log_AddTextUtf16(tableFailure);
            return -1;
        }
        current = table[index];
    } else {
        if (create(&desc, &current) != 0) {
            current = nullptr;
            Log_AddTextUtf16(oneOffFailure);
            return -1;
        }
        oneOff = 1;
    }
    bind(current);
    return 0;
}

void BindRasterizer(ID3D11RasterizerState* s) { D3D11Ctx_RSSetState(s); }
// The stencil reference is 0.
void BindDepthStencil(ID3D11DepthStencilState* s) { D3D11Ctx_OMSetDepthStencilState(s, 0); }
void BindBlend(ID3D11BlendState* s) {
    // The blend factor is all zero and the sample mask has every bit set.
    const float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    D3D11Ctx_OMSetBlendState(s, factor, 0xFFFFFFFFu);
}

}  // namespace

int Graphics_D3D11_BuildRasterizerState() {
    auto& c = C();
    return BuildOne(c.RasterizerDirty, c.CurrentRasterizer, c.RasterizerOneOff, c.RasterizerObjects,
                    RasterizerIndex(c.RasterizerKey), c.RasterizerKey, &D3D11Dev_CreateRasterizerState,
                    &D3D11Obj_ReleaseRasterizerState, &BindRasterizer,
                    u"ID3D11RasterizerState の作成に失敗しました　箇所１\n",
                    u"ID3D11RasterizerState の作成に失敗しました　箇所２\n");
}

int Graphics_D3D11_BuildDepthStencilState() {
    auto& c = C();
    return BuildOne(c.DepthStencilDirty, c.CurrentDepthStencil, c.DepthStencilOneOff, c.DepthStencilObjects,
                    DepthStencilIndex(c.DepthStencilKey), c.DepthStencilKey, &D3D11Dev_CreateDepthStencilState,
                    &D3D11Obj_ReleaseDepthStencilState, &BindDepthStencil,
                    u"ID3D11DepthStencilState の作成に失敗しました　箇所１\n",
                    u"ID3D11DepthStencilState の作成に失敗しました　箇所２\n");
}

int Graphics_D3D11_BuildBlendState() {
    auto& c = C();
    const D3D11BlendKey& key = c.BlendKey;
    // Modes -1 and 32 pass through, and any other out-of-range mode becomes 0 for both the index
    // and the description.
    const int mode = key.Mode == -1 || key.Mode == 32 ? key.Mode : (key.Mode >= 0 && key.Mode < 38 ? key.Mode : 0);
    // Each table mode has two objects. For example, mode 3 with KeepDestAlpha uses 3*2+1 = 7.
    // Modes -1 and 32 always get one-off objects.
    const int index = mode == -1 || mode == 32 ? -1 : mode * 2 + (key.KeepDestAlpha != 0 ? 1 : 0);
    D3D11BlendKey effective = key;
    effective.Mode = mode;
    // Message 1 is used for the stored user description and message 3 for a user-code blend.
    const char16_t* oneOffText = mode == -1 ? u"ID3D11BlendState の作成に失敗しました　箇所１\n"
                                            : u"ID3D11BlendState の作成に失敗しました　箇所３\n";
    return BuildOne(c.BlendDirty, c.CurrentBlend, c.BlendOneOff, c.BlendObjects, index, BlendDescription(effective),
                    &D3D11Dev_CreateBlendState, &D3D11Obj_ReleaseBlendState, &BindBlend, oneOffText,
                    u"ID3D11BlendState の作成に失敗しました　箇所２\n");
}

int Graphics_D3D11_CommitPendingStates() {
    auto& c = C();
    // The state kinds are built first, then the 2D pixel shader is committed, then each standard
    // constant buffer marked Changed is uploaded.
    if (c.AnySamplerDirty || Refresh()) Graphics_D3D11_BuildSamplerStates();
    if (c.RasterizerDirty || Refresh()) Graphics_D3D11_BuildRasterizerState();
    if (c.DepthStencilDirty || Refresh()) Graphics_D3D11_BuildDepthStencilState();
    if (c.BlendDirty || Refresh()) Graphics_D3D11_BuildBlendState();
    Graphics_D3D11_CommitPixel2DShader();
    for (D3D11ConstantBufferInfo* record : D3D11ConstantBuffers.Standard)
        if (record != nullptr && record->Changed) Graphics_D3D11_ConstantBuffer_Upload(record);
    return 0;
}

int Graphics_D3D11_CommitForUserDraw() { return Graphics_D3D11_CommitPendingStates(); }

// ---- releases ----

namespace {

// The current object when it is one-off, then every table object of the kind; the dirty flag cleared.
template <class Object, std::size_t N>
void ReleaseKind(Object*& current, int& oneOff, Object* (&table)[N], int& dirty, int (*release)(Object*)) {
    // A shared current object is not released here, because the table loop below releases it.
    if (oneOff) release(current);
    current = nullptr;
    oneOff = 0;
    for (auto*& o : table) ReleaseAndClear(o, release);
    dirty = 0;
}

}  // namespace

int Graphics_D3D11_ReleaseBlendStates() {
    auto& c = C();
    ReleaseKind(c.CurrentBlend, c.BlendOneOff, c.BlendObjects, c.BlendDirty, &D3D11Obj_ReleaseBlendState);
    return 0;
}

int Graphics_D3D11_ReleaseDepthStencilStates() {
    auto& c = C();
    ReleaseKind(c.CurrentDepthStencil, c.DepthStencilOneOff, c.DepthStencilObjects, c.DepthStencilDirty,
                &D3D11Obj_ReleaseDepthStencilState);
    return 0;
}

int Graphics_D3D11_ReleaseRasterizerStates() {
    auto& c = C();
    ReleaseKind(c.CurrentRasterizer, c.RasterizerOneOff, c.RasterizerObjects, c.RasterizerDirty,
                &D3D11Obj_ReleaseRasterizerState);
    return 0;
}

int Graphics_D3D11_ReleaseSamplerStates() {
    auto& c = C();
    for (int j = 0; j < D3D11_SAMPLER_SLOTS; ++j) {
        if (c.SamplerOneOff[j]) D3D11Obj_ReleaseSamplerState(c.BoundSamplers[j]);
        c.SamplerOneOff[j] = 0;
        c.BoundSamplers[j] = nullptr;
        c.SamplerDirty[j] = 0;
    }
    for (auto*& o : c.SamplerObjects) ReleaseAndClear(o, &D3D11Obj_ReleaseSamplerState);
    c.AnySamplerDirty = 0;
    return 0;
}

int Graphics_D3D11_ReleaseStateCache() {
    // The context lets go of everything bound before the objects go.
    if (D3D11DeviceInfo.Device != nullptr && D3D11DeviceInfo.Context != nullptr) D3D11DeviceInfo.Context->ClearState();
    Graphics_D3D11_ReleaseBlendStates();
    Graphics_D3D11_ReleaseDepthStencilStates();
    Graphics_D3D11_ReleaseRasterizerStates();
    Graphics_D3D11_ReleaseSamplerStates();
    Graphics_D3D11_DeleteStandardConstantBuffers();
    Graphics_D3D11_GeneralVertexBuffer_Release();
    Graphics_D3D11_GeneralIndexBuffer_Release(DXGI_FORMAT_R16_UINT);
    Graphics_D3D11_GeneralIndexBuffer_Release(DXGI_FORMAT_R32_UINT);
    return Graphics_D3D11_ResetStateCache();
}

int Graphics_D3D11_ResetStateCache() {
    // The filter index table depends on nothing of the device and is kept.
    const int filterBuilt = C().FilterIndexBuilt;
    int filterIndex[256];
    std::memcpy(filterIndex, C().FilterIndex, sizeof filterIndex);
    C() = D3D11RenderStateCacheState{};
    C().FilterIndexBuilt = filterBuilt;
    std::memcpy(C().FilterIndex, filterIndex, sizeof filterIndex);
    return 0;
}

// Clears only the cached mirrors and leaves the context untouched. Each later Apply call then sees
// a difference and sends again.
int Graphics_D3D11_ForgetBoundObjects() {
    auto& c = C();
    for (auto*& v : c.ShaderResources) v = nullptr;
    for (auto*& b : c.VsConstantBuffers) b = nullptr;
    for (auto*& b : c.PsConstantBuffers) b = nullptr;
    c.VertexShader = nullptr;
    c.VertexShaderStandard = 0;
    c.GeometryShader = nullptr;
    c.PixelShader = nullptr;
    c.PixelShaderStandard = 0;
    c.IndexBuffer = nullptr;
    c.IndexFormat = DXGI_FORMAT_R16_UINT;
    c.InputLayout = nullptr;
    c.VertexBuffer = nullptr;
    c.VertexStride = 0;
    for (int i = 0; i < D3D11_RENDER_TARGET_SLOTS; ++i) {
        c.RenderTargetTextures[i] = nullptr;
        c.RenderTargetViews[i] = nullptr;
        c.RenderTargetDescs[i] = D3D11_TEXTURE2D_DESC{};
    }
    c.DepthTexture = nullptr;
    c.DepthView = nullptr;
    c.DepthDesc = D3D11_TEXTURE2D_DESC{};
    c.DrawTexture = c.BlendTexture = nullptr;
    return 0;
}

// ---- shaders, views, buffers, layout, topology ----

int Graphics_D3D11_ApplyShaderResources(int first, int count, ID3D11ShaderResourceView* const* views) {
    // Sends the span from the first to the last changed slot, including unchanged slots between
    // them. For example, first 2 and count 4 with changes at i=1 and i=3 give start 3 and n 3.
    if (first < 0 || count <= 0 || first + count > D3D11_SHADER_RESOURCE_SLOTS || views == nullptr) return -1;
    auto& c = C();
    int low = -1, high = -1;
    for (int i = 0; i < count; ++i)
        if (c.ShaderResources[first + i] != views[i] || Refresh()) {
            if (low < 0) low = i;
            high = i;
        }
    if (low < 0) return 0;
    // The device is checked only after the comparison, so an unchanged call returns 0 even with no
    // device.
    if (NoDevice()) return -1;
    for (int i = low; i <= high; ++i) c.ShaderResources[first + i] = views[i];
    const auto start = static_cast<UINT>(first + low), n = static_cast<UINT>(high - low + 1);
    D3D11Ctx_PSSetShaderResources(start, n, &c.ShaderResources[start]);
    // The same views are bound to the pixel, vertex and geometry stages.
    D3D11Ctx_VSSetShaderResources(start, n, &c.ShaderResources[start]);
    D3D11Ctx_GSSetShaderResources(start, n, &c.ShaderResources[start]);
    return 0;
}

namespace {

int ApplyStageBuffers(ID3D11Buffer** cached, int first, int count, ID3D11Buffer* const* buffers,
                      int (*send)(UINT, UINT, ID3D11Buffer* const*)) {
    // When anything differs the whole given range is sent, and the cache is updated after the
    // send.
    if (first < 0 || count <= 0 || first + count > D3D11_CONSTANT_BUFFER_SLOTS || buffers == nullptr) return -1;
    bool same = true;
    for (int i = 0; i < count; ++i) same = same && cached[first + i] == buffers[i];
    if (same && !Refresh()) return 0;
    if (NoDevice()) return -1;
    send(static_cast<UINT>(first), static_cast<UINT>(count), buffers);
    for (int i = 0; i < count; ++i) cached[first + i] = buffers[i];
    return 0;
}

}  // namespace

int Graphics_D3D11_ApplyConstantBuffers(int first, int count, ID3D11Buffer* const* buffers) {
    return ApplyStageBuffers(C().PsConstantBuffers, first, count, buffers, &D3D11Ctx_PSSetConstantBuffers);
}

int Graphics_D3D11_ApplyVertexConstantBuffers(int first, int count, ID3D11Buffer* const* buffers) {
    return ApplyStageBuffers(C().VsConstantBuffers, first, count, buffers, &D3D11Ctx_VSSetConstantBuffers);
}

int Graphics_D3D11_ApplyVertexShader(ID3D11VertexShader* shader, int standard) {
    auto& c = C();
    if (shader == c.VertexShader && standard == c.VertexShaderStandard && !Refresh()) return 0;
    if (NoDevice()) return -1;
    D3D11Ctx_VSSetShader(shader, nullptr, 0);
    c.VertexShader = shader;
    c.VertexShaderStandard = standard;
    // Only a non-standard shader marks the state as changed.
    if (standard == 0) c.StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyPixelShader(ID3D11PixelShader* shader, int standard) {
    auto& c = C();
    if (shader == c.PixelShader && standard == c.PixelShaderStandard && !Refresh()) return 0;
    if (NoDevice()) return -1;
    D3D11Ctx_PSSetShader(shader, nullptr, 0);
    c.PixelShader = shader;
    c.PixelShaderStandard = standard;
    if (standard == 0) c.StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyGeometryShader(ID3D11GeometryShader* shader) {
    if (shader == C().GeometryShader && !Refresh()) return 0;
    if (NoDevice()) return -1;
    D3D11Ctx_GSSetShader(shader, nullptr, 0);
    C().GeometryShader = shader;
    C().StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyGeometryShaderNone() {
    if (C().GeometryShader == nullptr && !Refresh()) return 0;
    if (NoDevice()) return -1;
    D3D11Ctx_GSSetShader(nullptr, nullptr, 0);
    C().GeometryShader = nullptr;
    C().StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyVertexShaderNone(int keepStandard) {
    auto& c = C();
    if (NoDevice()) return -1;
    // With keepStandard, a bound standard shader stays in place. Clearing also unbinds the input
    // layout.
    if (c.VertexShader != nullptr && c.VertexShaderStandard && keepStandard && !Refresh()) return 0;
    if (c.VertexShader == nullptr && c.InputLayout == nullptr && !Refresh()) return 0;
    D3D11Ctx_VSSetShader(nullptr, nullptr, 0);
    c.VertexShader = nullptr;
    if (c.InputLayout != nullptr || Refresh()) {
        D3D11Ctx_IASetInputLayout(nullptr);
        c.InputLayout = nullptr;
    }
    c.VertexShaderStandard = 0;
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyInputLayout(ID3D11InputLayout* layout) {
    if (layout == C().InputLayout && !Refresh()) return 0;
    if (NoDevice()) return -1;
    // A null layout is recorded in the cache but not sent to the context.
    if (layout != nullptr) D3D11Ctx_IASetInputLayout(layout);
    C().InputLayout = layout;
    C().StateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    if (NoDevice()) return -1;
    if (topology == C().Topology && !Refresh()) return 0;
    D3D11Ctx_IASetPrimitiveTopology(topology);
    C().Topology = topology;
    return 0;
}

int Graphics_D3D11_ApplyVertexBuffer(ID3D11Buffer* buffer, int stride) {
    auto& c = C();
    if (buffer == c.VertexBuffer && stride == c.VertexStride && !Refresh()) return 0;
    if (NoDevice()) return -1;
    if (buffer != nullptr) {
        // Binds slot 0 only, with offset 0.
        const UINT strides[1] = {static_cast<UINT>(stride)}, offsets[1] = {0};
        D3D11Ctx_IASetVertexBuffers(0, 1, &buffer, strides, offsets);
    }
    c.VertexBuffer = buffer;
    c.VertexStride = stride;
    return 0;
}

int Graphics_D3D11_ApplyIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format) {
    auto& c = C();
    // Only the buffer is compared. The format is stored whenever the buffer is sent.
    if (buffer == c.IndexBuffer && !Refresh()) return 0;
    if (NoDevice()) return -1;
    if (buffer != nullptr) D3D11Ctx_IASetIndexBuffer(buffer, format, 0);
    c.IndexBuffer = buffer;
    c.IndexFormat = format;
    return 0;
}

// ---- viewport and render targets ----

int Graphics_D3D11_ApplyViewport(const D3D11_VIEWPORT* viewport) {
    if (NoDevice()) return -1;
    if (viewport == nullptr) return -1;
    auto& c = C();
    // Only the position and size are compared. MinDepth and MaxDepth are not.
    const bool same = viewport->TopLeftX == c.Viewport.TopLeftX && viewport->TopLeftY == c.Viewport.TopLeftY &&
                      viewport->Width == c.Viewport.Width && viewport->Height == c.Viewport.Height;
    if (same && !Refresh()) return 0;
    // Under Refresh() the viewport is sent without a flush.
    if (!Refresh()) Flush();
    D3D11Ctx_RSSetViewports(1, viewport);
    c.Viewport = *viewport;
    return 0;
}

int Graphics_D3D11_ApplyViewportRect(float x1, float y1, float x2, float y2) {
    // The corners become a size. For example, (10,20)-(110,70) gives a 100x50 viewport with depth
    // 0 to 1.
    const D3D11_VIEWPORT v{x1, y1, x2 - x1, y2 - y1, 0.0f, 1.0f};
    return Graphics_D3D11_ApplyViewport(&v);
}

int Graphics_D3D11_ApplyRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int index) {
    if (NoDevice()) return -1;
    if (index < 0 || index >= D3D11_RENDER_TARGET_SLOTS) return -1;
    auto& c = C();
    if (texture == c.RenderTargetTextures[index] && view == c.RenderTargetViews[index] && !Refresh()) return 0;
    Flush();
    c.RenderTargetTextures[index] = texture;
    c.RenderTargetViews[index] = view;
    c.RenderTargetDescs[index] = D3D11_TEXTURE2D_DESC{};
    if (texture != nullptr) D3D11Tex2D_GetDesc(texture, &c.RenderTargetDescs[index]);
    Graphics_D3D11_BindRenderTargets();
    // When slot 0 is bound at a lower mip, the viewport is shrunk to that mip. For example,
    // 1024x512 at MipSlice 1 gives 512x256, with a floor of 1 on each side.
    if (index == 0 && texture != nullptr && view != nullptr) {
        D3D11_RENDER_TARGET_VIEW_DESC vd{};
        D3D11RTV_GetDesc(view, &vd);
        const D3D11_TEXTURE2D_DESC& td = c.RenderTargetDescs[0];
        const UINT w = td.Width >> vd.MipSlice > 0 ? td.Width >> vd.MipSlice : 1;
        const UINT h = td.Height >> vd.MipSlice > 0 ? td.Height >> vd.MipSlice : 1;
        if (w != td.Width || h != td.Height)
            Graphics_D3D11_ApplyViewportRect(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h));
    }
    return 0;
}

int Graphics_D3D11_ApplyDepthStencilView(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
    if (NoDevice()) return -1;
    auto& c = C();
    if (texture == c.DepthTexture && view == c.DepthView && !Refresh()) return 0;
    Flush();
    c.DepthTexture = texture;
    c.DepthView = view;
    c.DepthDesc = D3D11_TEXTURE2D_DESC{};
    if (texture != nullptr) D3D11Tex2D_GetDesc(texture, &c.DepthDesc);
    return Graphics_D3D11_BindRenderTargets();
}

int Graphics_D3D11_BindRenderTargets() {
    if (NoDevice()) return -1;
    auto& c = C();
    int first = -1;
    // The first non-null colour target sets the size that the other targets and the depth buffer
    // must match.
    for (int i = 0; i < D3D11_RENDER_TARGET_SLOTS && first < 0; ++i)
        if (c.RenderTargetTextures[i] != nullptr) first = i;
    // With no colour target the depth view is bound alone.
    if (first >= 0) {
        const D3D11_TEXTURE2D_DESC& f = c.RenderTargetDescs[first];
        // On a size mismatch nothing is bound and 0 is returned, so the context keeps its previous
        // targets.
        for (int i = first + 1; i < D3D11_RENDER_TARGET_SLOTS; ++i)
            if (c.RenderTargetTextures[i] != nullptr &&
                (c.RenderTargetDescs[i].Width != f.Width || c.RenderTargetDescs[i].Height != f.Height))
                return 0;
        if (c.DepthTexture != nullptr && (c.DepthDesc.Width != f.Width || c.DepthDesc.Height != f.Height)) return 0;
    }
    // Every slot is sent in one call, with null views for empty slots.
    D3D11Ctx_OMSetRenderTargets(D3D11_RENDER_TARGET_SLOTS, c.RenderTargetViews, c.DepthView);
    return 0;
}

}  // namespace RaZod
