// The Direct3D 9 device-state cache: the setters (compare, flush, send, store), the base states, the draw-state
// set-up, the re-sends after a device is made, the lighting and fog constants and the blend pipeline.
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxMath.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Draw.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"

namespace RaZod {

using namespace Win32;

namespace {

// Every function here reads and writes the one cache, D3D9RenderState, through this.
D3D9RenderStateCache& C() { return D3D9RenderState; }
bool HasDevice() { return D3D9DeviceInfo.Device != nullptr; }

// Drawing out the queued vertices and the pending model draw before a state change keeps them
// under the state they were queued with. During a full re-send it does nothing.
void FlushPending() { Graphics_D3D9_FlushBeforeStateChange(); }

// The texture of a graph handle that a caller's description names (a pending load is finished first); null for
// anything else.
IDirect3DBaseTexture9* GraphHandleTexture(const void* value) {
    // The pointer's value carries the handle itself. A handle of 0 or less, a handle of another
    // type, a missing image or an image without tiles all give null; only the first tile's texture
    // is used.
    const int handle = static_cast<int>(reinterpret_cast<std::intptr_t>(value));
    if (handle <= 0 || Handle_GetType(handle) != HandleType_Graph) return nullptr;
    GraphRecord* graph = GetGraphRecord(handle);
    if (graph == nullptr || graph->Image == nullptr || graph->Image->TileCount <= 0) return nullptr;
    const D3D9GraphTileObjects* objects = Graphics_D3D9_TileObjects(&graph->Image->Tiles[0]);
    return objects != nullptr ? objects->Texture : nullptr;
}

DWORD Bits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The setter rule for one render state: skip an equal value, flush, send, and store only what the device took.
int SetState(D3DRENDERSTATETYPE state, DWORD value, int& cached, bool flush = true) {
    // RefreshAll forces the send even when the cache already matches, which is how the re-send
    // functions rewrite every state. A failed send leaves the cache as it was, so the next call
    // with the same value tries again. Callers pass flush false when no flush is wanted at this
    // point.
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    // The cache holds ints while the device takes DWORDs, so the comparison is made on the value
    // cast to int.
    if (cached == static_cast<int>(value) && !c.RefreshAll) return 0;
    if (flush) FlushPending();
    if (D3D9Dev_SetRenderState(state, value) < 0) return -1;
    cached = static_cast<int>(value);
    c.StateChanged = 1;
    return 0;
}

// kind picks the register set (0 is the vertex float set that SendTransposed fills); start and
// count are counted in registers.
void SetConstants(int kind, int start, int count, const void* data) {
    Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, kind, 0, start, count, data, 0);
}

// ARGB to RGBA floats: 0x80FF0000 gives {1, 0, 0, 128/255}.
void ColourFloats(D3DCOLOR color, float* out) {
    out[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(color & 0xFF) / 255.0f;
    out[3] = static_cast<float>(color >> 24) / 255.0f;
}

// A matrix into four vertex float registers, transposed (the shaders read columns).
void SendTransposed(int start, const D3DMATRIX& matrix) {
    // Element [r][k] of the copy is m[k][r], so each register holds one column of the matrix.
    float transposed[4][4];
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) transposed[r][k] = matrix.m[k][r];
    SetConstants(0, start, 4, transposed);
}

// A negative stage count reads as 0.
int StagesInUse() { return std::max(C().StageCount, 0); }

// Identity until ApplyViewMatrix copies a view matrix in; LightBlock moves light positions and
// directions into view space with it.
Matrix4 g_view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Made on first request by WhiteTexture and kept until ReleaseWhiteTexture.
IDirect3DTexture9* g_white = nullptr;

// ---- constants: fog and lights ----

void SendFogConstants() {
    const D3D9RenderStateCache& c = C();
    // Register 10 holds end / range, -1 / range, the density and a constant. Start 10 and end 110
    // give 1.1 and -0.01. A zero range sends zeros for the first two instead of dividing.
    const float range = c.FogEnd - c.FogStart;
    const float fog[4] = {range != 0.0f ? c.FogEnd / range : 0.0f, range != 0.0f ? -1.0f / range : 0.0f, c.FogDensity,
                          2.7182817f};
    SetConstants(0, 10, 1, fog);
}

void ColourValue(const D3DCOLORVALUE& v, float* out) { out[0] = v.r, out[1] = v.g, out[2] = v.b, out[3] = v.a; }

// The seven registers of a light's block (view-space position and direction from the view matrix).
void LightBlock(const D3DLIGHT9& l, float block[7][4]) {
    // Rows of the block: 0 is the view-space position (w 1) and 1 the view-space direction (w 0,
    // rotation only). Rows 2-4 are diffuse, specular and ambient. Row 5 is {range squared,
    // falloff, attenuation 0, attenuation 1}, and row 6 is {attenuation 2, cos(phi / 2), 1 /
    // (cos(theta / 2) - cos(phi / 2)), 0}.
    Float3 position{l.Position.x, l.Position.y, l.Position.z}, direction{l.Direction.x, l.Direction.y, l.Direction.z};
    TransformFloat3(&position, position, g_view);
    TransformFloat3RotOnly(&direction, direction, g_view);
    const float p[4] = {position.x, position.y, position.z, 1.0f};
    const float d[4] = {direction.x, direction.y, direction.z, 0.0f};
    std::memcpy(block[0], p, sizeof p);
    std::memcpy(block[1], d, sizeof d);
    ColourValue(l.Diffuse, block[2]);
    ColourValue(l.Specular, block[3]);
    ColourValue(l.Ambient, block[4]);
    const float cosPhi = std::cos(l.Phi / 2.0f), cosTheta = std::cos(l.Theta / 2.0f);
    const float spread = cosTheta - cosPhi;
    const float a[4] = {l.Range * l.Range, l.Falloff, l.Attenuation0, l.Attenuation1};
    // When the two cone cosines are within 1e-7 of each other, as when theta equals phi, 100000
    // stands in for the reciprocal so nothing divides by zero.
    const float b[4] = {l.Attenuation2, cosPhi, std::fabs(spread) < 1e-7f ? 100000.0f : 1.0f / spread, 0.0f};
    std::memcpy(block[5], a, sizeof a);
    std::memcpy(block[6], b, sizeof b);
}

void SendLightBlock(int index) {
    // Indices outside 0-5 send nothing. Lights 0-3 go to three places: kind 0 registers 14 + 7i
    // (seven), kind 3 registers 9 + 3i (diffuse, specular and ambient only) and kind 3 registers
    // 32 + 7i. Lights 4 and 5 go only to the last. Light 1, for example, fills 21-27, 12-14 and
    // 39-45.
    if (index < 0 || index >= 6) return;
    float block[7][4];
    LightBlock(C().Lights[index], block);
    if (index < 4) {
        SetConstants(0, 14 + 7 * index, 7, block);
        SetConstants(3, 9 + 3 * index, 3, block[2]);
    }
    // UpdateLightingConstants rewrites the ambient slot of each copy (18 + 7i, 11 + 3i, 36 + 7i)
    // with the light's ambient times the material's, so callers run it after this.
    SetConstants(3, 32 + 7 * index, 7, block);
}

// ---- samplers ----

int SendSampler(int sampler, D3DSAMPLERSTATETYPE type, int value, int& cached, bool compareOnly) {
    // Neither checks for a device nor flushes. With compareOnly, an equal value is skipped even
    // during a full re-send.
    D3D9RenderStateCache& c = C();
    if (cached == value && (compareOnly || !c.RefreshAll)) return 0;
    if (D3D9Dev_SetSamplerState(static_cast<DWORD>(sampler), type, static_cast<DWORD>(value)) < 0) return -1;
    cached = value;
    c.StateChanged = 1;
    return 0;
}

// One address of samplers (all 16 for -1); `which` 0-2 picks U, V, W.
int ApplyAddress(int which, int mode, int sampler) {
    // A sampler above 15 gives -1, and a negative one covers all 16. Each sampler that differs
    // gets its own flush. A failure marks the result -1, but the remaining samplers are still
    // tried.
    static constexpr D3DSAMPLERSTATETYPE types[3] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    if (sampler > 15) return -1;
    const int first = sampler < 0 ? 0 : sampler, last = sampler < 0 ? 15 : sampler;
    int result = 0;
    for (int s = first; s <= last; ++s) {
        D3D9SamplerCache& sc = c.Samplers[s];
        int& cached = which == 0 ? sc.AddressU : which == 1 ? sc.AddressV : sc.AddressW;
        if (cached == mode && !c.RefreshAll) continue;
        FlushPending();
        if (SendSampler(s, types[which], mode, cached, false) < 0) result = -1;
    }
    return result;
}

// The filter triple of a draw filter mode; false for modes without one.
bool FiltersOf(int mode, int* mag, int* min, int* mip) {
    // Mode 3, which ApplySamplerFilter and InitializeDrawState store, has no triple.
    // ApplyDrawFilterMode refuses it, and a call with it leaves the outputs unchanged.
    switch (mode) {
        case 0: *mag = *min = *mip = D3DTEXF_POINT; return true;
        case 1: *mag = *min = *mip = D3DTEXF_LINEAR; return true;
        // Mode 2 magnifies and mips linearly and minifies anisotropically.
        case 2: *mag = D3DTEXF_LINEAR, *min = D3DTEXF_ANISOTROPIC, *mip = D3DTEXF_LINEAR; return true;
        default: return false;
    }
}

// ---- texture stages ----

int SendStage(int stage, D3DTEXTURESTAGESTATETYPE type, int value, std::int16_t& cached) {
    // A negative value leaves the stage state alone. Unlike SetState, this does not mark
    // StateChanged.
    D3D9RenderStateCache& c = C();
    if (value < 0 || (cached == value && !c.RefreshAll)) return 0;
    if (D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), type, static_cast<DWORD>(value)) < 0) return -1;
    cached = static_cast<std::int16_t>(value);
    return 0;
}

// Stages 0-3 are also bound to the matching vertex texture samplers. The cache follows only a
// successful pixel-stage bind; the vertex-sampler result is not checked.
void SendStageTexture(int stage, IDirect3DBaseTexture9* texture) {
    D3D9RenderStateCache& c = C();
    D3D9StageCache& sc = c.Stages[stage];
    if (sc.Texture == texture && !c.RefreshAll) return;
    if (D3D9Dev_SetTexture(static_cast<DWORD>(stage), texture) < 0) return;
    if (stage < 4) D3D9Dev_SetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<DWORD>(stage), texture);
    sc.Texture = texture;
}

// A negative TexCoord or ResultTemp sends nothing for that state. A nonzero ResultTemp routes the
// stage's result to the temporary register, and 0 routes it to current. Alpha states go before
// colour states, each as argument 1, argument 2, then the operation.
void SendStageRecord(int stage, const D3D9StageRecord& r) {
    D3D9RenderStateCache& c = C();
    D3D9StageCache& sc = c.Stages[stage];
    if (r.TexCoord >= 0 && (sc.TexCoordIndex != r.TexCoord || c.RefreshAll) &&
        D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(r.TexCoord)) >= 0)
        sc.TexCoordIndex = r.TexCoord;
    if (r.ResultTemp >= 0 && (sc.ResultTemp != r.ResultTemp || c.RefreshAll) &&
        D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_RESULTARG,
                                     r.ResultTemp ? D3DTA_TEMP : D3DTA_CURRENT) >= 0)
        sc.ResultTemp = r.ResultTemp;
    SendStage(stage, D3DTSS_ALPHAARG1, r.AlphaArg1, sc.AlphaArg1);
    SendStage(stage, D3DTSS_ALPHAARG2, r.AlphaArg2, sc.AlphaArg2);
    SendStage(stage, D3DTSS_ALPHAOP, r.AlphaOp, sc.AlphaOp);
    SendStage(stage, D3DTSS_COLORARG1, r.ColorArg1, sc.ColorArg1);
    SendStage(stage, D3DTSS_COLORARG2, r.ColorArg2, sc.ColorArg2);
    SendStage(stage, D3DTSS_COLOROP, r.ColorOp, sc.ColorOp);
}

// What the blend pipeline wants on the device.
struct PipelineWish {
    int AlphaTestEnable, AlphaRef, AlphaFunc;
    int BlendEnable, Separate;
    D3DCOLOR Factor;
    int Src, Dest, Op, SrcAlpha, DestAlpha, OpAlpha;
    // Records[Count] holds the terminator that ApplyWish sends to the stage after the program,
    // hence 17 records for 16 stages.
    int Count;
    D3D9StageRecord Records[17];
    // One texture per stage, filled by TextureLayout or from a caller's description.
    IDirect3DBaseTexture9* Textures[16];
    // Read only on the shader path.
    IDirect3DPixelShader9* Shader;
};

// The textures of the built-in programs' stages for the current draw settings.
void TextureLayout(IDirect3DBaseTexture9** textures) {
    // Layouts: the image alone sits at stage 0. Blend kind 2 puts the image at 0 and the blend
    // image at 1. Other kinds put the blend image at 0 and the image at 1, or, for kind 1 with an
    // alpha image, at 2 + WipeScaleStages (stage 4 after two added scale stages).
    const D3D9RenderStateCache& c = C();
    std::fill(textures, textures + 16, nullptr);
    if (c.Texture == nullptr) return;
    if (c.BlendTexture == nullptr) {
        textures[0] = c.Texture;
    } else if (c.BlendKind == 2) {
        textures[0] = c.Texture, textures[1] = c.BlendTexture;
    } else {
        textures[0] = c.BlendTexture;
        textures[c.BlendKind == 1 && c.ImageHasAlpha ? 2 + c.WipeScaleStages : 1] = c.Texture;
    }
}

void SetDiscardRule(PipelineWish& w, const D3D9BlendRow& row) {
    // The alpha test (alpha above 0) runs only when the blend row blends, asks for discard and the
    // wish still blends. Otherwise the test is off, and the reference and function stay as they
    // are.
    const bool on = row.BlendOn && row.Discard && w.BlendEnable;
    w.AlphaTestEnable = on ? 1 : 0;
    if (on) w.AlphaRef = 0, w.AlphaFunc = D3DCMP_GREATER;
}

void PatchFill(D3D9StageRecord& r) {
    // With the fill flag, stage 0 takes its colour from the texture factor instead of the image
    // (keeping a complement), while its alpha arguments stay as they are.
    if (r.ColorArg1 == static_cast<int>(D3DTA_TEXTURE)) r.ColorArg1 = D3DTA_TFACTOR;
    if (r.ColorArg1 == static_cast<int>(D3DTA_COMPLEMENT | D3DTA_TEXTURE))
        r.ColorArg1 = D3DTA_COMPLEMENT | D3DTA_TFACTOR;
}

void UseProgram(PipelineWish& w, const D3D9StageProgram& p) {
    // Copies Count + 1 records, so the program's terminator comes along.
    w.Count = p.Count;
    std::copy(p.Records, p.Records + p.Count + 1, w.Records);
}

// The wipe through a blend image (blend kind 1): the blend value v weighs the image by the software renderer's
// ramp, r = 256 / d x (v - f) clamped (d = range + 1, f the border's shift in levels of v). Stage 0 subtracts or
// adds f (the factor's alpha); then scale stages multiply by the slope 256 / d: each by 4, 2 or 1 times the blend
// vertices' specular alpha, which carries the fraction of the slope that the operations' fixed factors do not.
// The ramp is whole before the strength (the diffuse alpha) or the image's alpha weigh it, as the software
// renderer weighs its ramp value: a second stage that would take the diffuse alpha into the scale takes the
// specular instead and the diffuse follows the scale. A hard border (range 1 or less) is an alpha test on v while
// nothing else weighs the draw; with a strength or an alpha image it is the same ramp, steep.
void BuildWipe(PipelineWish& w) {
    D3D9RenderStateCache& c = C();
    const int p = c.BlendKindParam1, b = c.BlendKindParam2;
    // A border parameter of 255 sets DrawNothing. The specular alpha starts at 255 for the paths
    // that add no scale stages.
    D3D9Batch.DrawNothing = p == 255 ? 1 : 0;
    Graphics_D3D9_SetBlendSpecularAlpha(255);
    const bool weighed = c.AlphaModulate || c.ImageHasAlpha;
    // Hard-border example: p 100 with no strength tests v >= 100 with blending off. Here the image
    // has no alpha, so p 0 tests against 1 instead when the image uses the alpha test.
    if (b <= 1 && !weighed) {
        w.AlphaTestEnable = 1;
        w.AlphaRef = p == 0 && (c.ImageHasAlpha || c.ImageUsesAlphaTest) ? 1 : p;
        w.AlphaFunc = D3DCMP_GREATEREQUAL;
        w.BlendEnable = 0;
        w.Factor = 0x00FFFFFFu;
        // The test reads v itself: a first stage that would multiply it by the factor's alpha (0) adds it.
        if (w.Count > 0) w.Records[0].AlphaOp = D3DTOP_ADD;
        return;
    }
    w.AlphaTestEnable = 0;
    w.BlendEnable = 1;
    // Example: b 63 gives d 64 and offset p x (1024 + 256) / 256 = 5p. Then p 100 gives offset 500
    // and shift round(244 x 64 / 256) = 61, so the factor's alpha is 61 and stage 0 subtracts it.
    // A negative shift is added as its magnitude.
    const int d = std::max(b, 0) + 1, offset = p * (65536 / d + 256) / 256;
    const long shift = std::lround(static_cast<double>(offset - 256) * d / 256.0);
    w.Factor = static_cast<D3DCOLOR>(std::clamp<long>(shift < 0 ? -shift : shift, 0, 255)) << 24 | 0xFFFFFFu;
    if (w.Count > 0) w.Records[0].AlphaOp = shift > 0 ? D3DTOP_SUBTRACT : D3DTOP_ADD;
    if (w.Count < 2) return;
    // The scale stages: n of them, each 4 (or one of 4, 2 or 1) times the fraction k.
    const double slope = 256.0 / d;
    int n = 1;
    while (n < 4 && std::pow(4.0, n) < slope) ++n;
    int op = static_cast<int>(D3DTOP_MODULATE4X);
    double k;
    if (n == 1) {
        // With one stage, the operation's factor is the smallest of 4, 2 and 1 not below the
        // slope, up to 4. For example, d 200 gives slope 1.28, so MODULATE2X with k 0.64, sent as
        // specular alpha 163.
        const int factor = slope > 2.0 ? 4 : slope > 1.0 ? 2 : 1;
        op = static_cast<int>(factor == 4 ? D3DTOP_MODULATE4X : factor == 2 ? D3DTOP_MODULATE2X : D3DTOP_MODULATE);
        k = slope / factor;
    } else {
        // Each of the n stages multiplies by 4k, so (4k)^n equals the slope. Slope 25.6 with n 3
        // gives k = 0.4^(1/3), about 0.737, sent as specular alpha 188.
        k = std::pow(slope / std::pow(4.0, n), 1.0 / n);
    }
    // The fraction goes out as a specular alpha rounded into 1-255.
    Graphics_D3D9_SetBlendSpecularAlpha(static_cast<int>(std::clamp<long>(std::lround(k * 255.0), 1, 255)));
    const int diffuse = static_cast<int>(D3DTA_DIFFUSE), current = static_cast<int>(D3DTA_CURRENT),
              texture = static_cast<int>(D3DTA_TEXTURE), specular = static_cast<int>(D3DTA_SPECULAR);
    D3D9StageRecord& second = w.Records[1];
    // The second stage's argument that is not the running result.
    int& other = second.AlphaArg1 == current ? second.AlphaArg2 : second.AlphaArg1;
    D3D9StageRecord added[5];
    int m = 0, scales = n;
    bool strength = false;
    if (other == texture) {
        // The image's alpha (0 or 1 for an image that uses the alpha test) is taken unscaled; all scales follow.
        second.AlphaOp = D3DTOP_MODULATE;
    } else {
        // When the second stage read the diffuse alpha, it reads the specular instead, and a
        // strength stage follows the scales if AlphaModulate is on. This second stage then
        // performs one of the n scales itself.
        if (other == diffuse) {
            other = specular;
            strength = c.AlphaModulate != 0;
        }
        second.AlphaOp = op;
        --scales;
    }
    // Each added scale stage combines the specular alpha with the running result through op and
    // passes the colour through.
    for (int k2 = 0; k2 < scales; ++k2) added[m++] = D3D9StageRecord{0, 0, specular, current, op, current, -1, D3DTOP_SELECTARG1};
    if (strength) added[m++] = D3D9StageRecord{0, 0, diffuse, current, D3DTOP_MODULATE, current, -1, D3DTOP_SELECTARG1};
    // With nothing to add, or too many stages for D3D9MaxProgramStages, the added records are
    // dropped; the changes made to stages 0 and 1 above stay.
    if (m == 0 || w.Count + m > D3D9MaxProgramStages) return;
    // Records 2 onwards (the terminator with them) move up behind the added ones, and so does the image's
    // texture when it sits there.
    for (int k2 = w.Count; k2 >= 2; --k2) w.Records[k2 + m] = w.Records[k2];
    // Example: Count 3 and m 2 move record 3 to 5 and record 2 to 4, then place the added ones at
    // 2 and 3, and Count becomes 5.
    for (int k2 = 0; k2 < m; ++k2) w.Records[2 + k2] = added[k2];
    w.Count += m;
    if (c.ImageHasAlpha) {
        // Only an alpha image's texture sits behind the scale stages, so only then is the texture
        // layout redone with the shift.
        c.WipeScaleStages = m;
        TextureLayout(w.Textures);
    }
}

// Builds what the draw settings ask for (step 4 of the pipeline).
void BuildPipeline(PipelineWish& w, bool shaderPath) {
    D3D9RenderStateCache& c = C();
    const bool image = c.Texture != nullptr, blend = c.BlendTexture != nullptr;
    // An out-of-range blend mode is treated as 0.
    int mode = c.BlendMode < 0 || c.BlendMode >= D3D9BlendModeCount ? 0 : c.BlendMode;
    if (mode == 0) {
        // Mode 0 on an alpha target becomes 14, and any of the image cases below override that
        // with 1.
        if (DrawSettings.TargetHasAlpha) mode = 14;
        if (image && ((!blend && c.ImageHasAlpha) ||
                      (blend && (c.BlendKind == 0 || c.BlendKind == 2) && (c.ImageUsesAlphaTest || c.ImageHasAlpha)) ||
                      (blend && c.BlendKind == 1)))
            mode = 1;
    }
    // Mode 3 is replaced by 16 when the device reports blend-operation support.
    if (mode == 3 && D3D9DeviceInfo.BlendOp) mode = 16;
    const D3D9BlendRow& row = D3D9BlendTable[mode];
    w.BlendEnable = row.BlendOn, w.Separate = row.Separate;
    // Mode 32 takes its six factors and operations from the custom codes; any other mode takes
    // them from its table row.
    if (mode == 32) {
        w.Src = Graphics_D3D9_CustomBlendCode(c.CustomSrc), w.Dest = Graphics_D3D9_CustomBlendCode(c.CustomDest);
        w.Op = Graphics_D3D9_CustomBlendCode(c.CustomOp);
        w.SrcAlpha = Graphics_D3D9_CustomBlendCode(c.CustomSrcAlpha);
        w.DestAlpha = Graphics_D3D9_CustomBlendCode(c.CustomDestAlpha);
        w.OpAlpha = Graphics_D3D9_CustomBlendCode(c.CustomOpAlpha);
    } else {
        w.Src = row.Src, w.Dest = row.Dest, w.Op = row.Op;
        w.SrcAlpha = row.SrcAlpha, w.DestAlpha = row.DestAlpha, w.OpAlpha = row.OpAlpha;
    }
    // Defaults set before the cases: an opaque white factor, the alpha test off with the cached
    // reference and function, no wipe stages, and drawing enabled.
    w.Factor = 0xFFFFFFFFu;
    w.AlphaRef = c.AlphaRef, w.AlphaFunc = c.AlphaFunc, w.AlphaTestEnable = 0;
    const int kind = row.StageKind;
    const int ach = DrawSettings.TargetHasAlpha ? 1 : 0;
    c.WipeScaleStages = 0;
    TextureLayout(w.Textures);
    D3D9Batch.DrawNothing = 0;

    if (!image) {
        UseProgram(w, Graphics_D3D9_UntexturedProgram(kind, mode == 3));
        // Untextured stage kinds 3 and 6 get the white texture at stage 0.
        if (kind == 3 || kind == 6) w.Textures[0] = Graphics_D3D9_WhiteTexture();
        // Shader index: two entries per kind, the second for a target with alpha.
        if (shaderPath) w.Shader = D3D9Shaders.Untextured[kind * 2 + ach];
    } else if (!blend) {
        // t is 1 for an image with alpha, 2 for an alpha-tested image or depth test mode 1, and 0
        // otherwise.
        const int t = c.ImageHasAlpha ? 1 : (c.ImageUsesAlphaTest || c.ZEnable == 1) ? 2 : 0;
        UseProgram(w, Graphics_D3D9_StageProgram(kind, 0, c.ColourModulate, c.AlphaModulate, t));
        if (c.FillFlag && w.Count > 0) PatchFill(w.Records[0]);
        if (shaderPath)
            w.Shader = D3D9Shaders.Textured[ach + 2 * (t == 0 ? 1 : 0) + 4 * (c.FillFlag ? 1 : 0) + 8 * kind];
        // Alpha-tested images use the test alpha > 16 instead of the discard rule.
        if (c.ImageUsesAlphaTest)
            w.AlphaTestEnable = 1, w.AlphaRef = 16, w.AlphaFunc = D3DCMP_GREATER;
        else
            SetDiscardRule(w, row);
    } else {
        const int t = c.ImageHasAlpha ? 1 : c.ImageUsesAlphaTest ? 2 : 0;
        UseProgram(w, Graphics_D3D9_StageProgram(kind, c.BlendKind + 1, c.ColourModulate, c.AlphaModulate, t));
        if (c.BlendKind == 0) {
            // Blend kind 0: the factor's alpha is the low byte of the first blend parameter, so
            // 0x180 gives 0x80. The alpha test is alpha > 0 when the image is alpha-tested or has
            // alpha, or when blending is on.
            w.Factor = static_cast<D3DCOLOR>(c.BlendKindParam0 & 0xFF) << 24 | 0xFFFFFFu;
            const bool on = c.ImageUsesAlphaTest || w.BlendEnable || c.ImageHasAlpha;
            w.AlphaTestEnable = on ? 1 : 0;
            if (on) w.AlphaRef = 0, w.AlphaFunc = D3DCMP_GREATER;
        } else if (c.BlendKind == 2) {
            SetDiscardRule(w, row);
        } else {
            BuildWipe(w);
        }
    }

    // When the number of stages changes, filters and anisotropy are re-sent with RefreshAll forced
    // on, since the anisotropy sender covers a number of samplers that follows the stage count.
    // The caller's RefreshAll is restored afterwards.
    if (w.Count != c.StageCount) {
        c.StageCount = w.Count;
        const int refresh = c.RefreshAll;
        c.RefreshAll = 1;
        Graphics_D3D9_ApplyDrawFilterMode(c.DrawFilterMode);
        Graphics_D3D9_ApplyMaxAnisotropy(c.AllMaxAnisotropy, -1);
        c.RefreshAll = refresh;
    }
    // An explicit alpha test mode (anything but -1) overrides whatever the cases chose.
    if (c.AlphaTestMode != -1) w.AlphaTestEnable = 1, w.AlphaFunc = c.AlphaTestMode, w.AlphaRef = c.AlphaTestRef;
    // Keeping the destination alpha forces a separate alpha blend of zero source and one
    // destination, added, so the target's alpha stays as it was.
    if (c.KeepDestAlpha) w.Separate = 1, w.SrcAlpha = D3DBLEND_ZERO, w.DestAlpha = D3DBLEND_ONE, w.OpAlpha = D3DBLENDOP_ADD;
}

// A blend factor or operation; -1 sends nothing, except the cached value again while everything is re-sent.
void SendBlendValue(D3DRENDERSTATETYPE state, int value, int& cached) {
    // Example: during a re-send with cached 5, a wish of -1 sends 5 again; cached values 0 and 1
    // are not re-sent.
    if (value < 0) {
        if (C().RefreshAll && cached > 1) D3D9Dev_SetRenderState(state, static_cast<DWORD>(cached));
        return;
    }
    SetState(state, static_cast<DWORD>(value), cached, false);
}

// Sends the wish (step 5 of the pipeline).
void ApplyWish(const PipelineWish& w, bool texturesOnly, bool shaderPath) {
    D3D9RenderStateCache& c = C();
    // texturesOnly skips every render state, the factor and the shader here, and the stage records
    // below.
    if (!texturesOnly) {
        SetState(D3DRS_ALPHAFUNC, static_cast<DWORD>(w.AlphaFunc), c.AlphaFunc, false);
        SetState(D3DRS_ALPHAREF, static_cast<DWORD>(w.AlphaRef), c.AlphaRef, false);
        SetState(D3DRS_ALPHATESTENABLE, static_cast<DWORD>(w.AlphaTestEnable), c.AlphaTestEnable, false);
        SetState(D3DRS_ALPHABLENDENABLE, static_cast<DWORD>(w.BlendEnable), c.AlphaBlendEnable, false);
        // The fixed-function texture factor is sent only off the shader path. The float copy in
        // kind 3 register 5 is compared and sent on both paths.
        if (!shaderPath && (c.TextureFactor != w.Factor || c.RefreshAll) &&
            D3D9Dev_SetRenderState(D3DRS_TEXTUREFACTOR, w.Factor) >= 0)
            c.TextureFactor = w.Factor;
        float factor[4];
        ColourFloats(w.Factor, factor);
        if (std::memcmp(factor, c.TextureFactorF, sizeof factor) != 0 || c.RefreshAll) {
            std::memcpy(c.TextureFactorF, factor, sizeof factor);
            SetConstants(3, 5, 1, factor);
        }
        SendBlendValue(D3DRS_SRCBLEND, w.Src, c.SrcBlend);
        SendBlendValue(D3DRS_DESTBLEND, w.Dest, c.DestBlend);
        SendBlendValue(D3DRS_BLENDOP, w.Op, c.BlendOp);
        SetState(D3DRS_SEPARATEALPHABLENDENABLE, static_cast<DWORD>(w.Separate), c.SeparateAlphaBlendEnable, false);
        SendBlendValue(D3DRS_SRCBLENDALPHA, w.SrcAlpha, c.SrcBlendAlpha);
        SendBlendValue(D3DRS_DESTBLENDALPHA, w.DestAlpha, c.DestBlendAlpha);
        SendBlendValue(D3DRS_BLENDOPALPHA, w.OpAlpha, c.BlendOpAlpha);
        if (!shaderPath)
            Graphics_D3D9_ApplyPixelShaderNone(0);
        else
            Graphics_D3D9_ApplyPixelShader(w.Shader, 0);
    }
    static const D3D9StageRecord kPast{-1, 0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE,
                                       D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE};
    // In a full re-send, all 16 stages get their texture. Off the shader path, each stage also
    // gets a record: the program's for stages below Count, and kPast for stages from Count on.
    if (c.RefreshAll) {
        for (int s = 0; s < 16; ++s) {
            SendStageTexture(s, w.Textures[s]);
            if (texturesOnly || shaderPath) continue;
            D3D9StageRecord r = s < w.Count ? w.Records[s] : kPast;
            // kPast carries no texture coordinate index, so the cached one is sent in its place
            // and the full re-send still rewrites it.
            if (r.TexCoord < 0) r.TexCoord = c.Stages[s].TexCoordIndex;
            SendStageRecord(s, r);
        }
        return;
    }
    int s = 0;
    for (; s < w.Count; ++s) {
        SendStageTexture(s, w.Textures[s]);
        if (!texturesOnly && !shaderPath) SendStageRecord(s, w.Records[s]);
    }
    // The stage after the program ends the cascade; stages after it that still run are ended as well.
    if (!texturesOnly && !shaderPath && s < 16) {
        SendStageRecord(s, w.Records[w.Count]);
        // Example: when a four-stage program is replaced by a two-stage one, stage 2 gets the
        // terminator. Stage 3 gets kPast only if stage 2's cached alpha operation is still not
        // disabled after that.
        for (++s; s < 16 && c.Stages[s - 1].AlphaOp != D3DTOP_DISABLE; ++s) SendStageRecord(s, kPast);
    }
    // Stages at or past Count that still hold a texture are unbound.
    for (int t = w.Count; t < 16; ++t)
        if (c.Stages[t].Texture != nullptr) SendStageTexture(t, nullptr);
}

}  // namespace

void Graphics_D3D9_FlushBeforeStateChange() {
    // During a full re-send nothing queued is drawn out.
    if (D3D9RenderState.RefreshAll) return;
    Graphics_Hardware_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
}

// ---- render-state setters ----

int Graphics_D3D9_ApplyZEnable(int on) { return SetState(D3DRS_ZENABLE, on == 1 ? 1 : 0, C().ZEnable); }
int Graphics_D3D9_ApplyZWriteEnable(int on) {
    if (!HasDevice()) return 0;
    return SetState(D3DRS_ZWRITEENABLE, static_cast<DWORD>(on), C().ZWriteEnable);
}
int Graphics_D3D9_ApplyZFunc(int function) {
    if (!HasDevice()) return 0;
    return SetState(D3DRS_ZFUNC, static_cast<DWORD>(function), C().ZFunc);
}
int Graphics_D3D9_ApplyDepthBias(int bias) { return SetState(D3DRS_DEPTHBIAS, static_cast<DWORD>(bias), C().DepthBias); }
int Graphics_D3D9_ApplyFillMode(int mode) { return SetState(D3DRS_FILLMODE, static_cast<DWORD>(mode), C().FillMode); }

int Graphics_D3D9_ApplyCullMode(int mode) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return 0;
    if (c.CullMode == mode && !c.RefreshAll) return 0;
    FlushPending();
    // Front-end mode 1 is sent as counter-clockwise culling and 2 as clockwise; anything else
    // turns culling off. The cache keeps the front-end number.
    const DWORD value = mode == 1 ? D3DCULL_CCW : mode == 2 ? D3DCULL_CW : D3DCULL_NONE;
    if (D3D9Dev_SetRenderState(D3DRS_CULLMODE, value) < 0) return -1;
    c.CullMode = mode;
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D9_ApplyShadeMode(int mode) {
    if (!HasDevice()) return 0;
    return SetState(D3DRS_SHADEMODE, static_cast<DWORD>(mode), C().ShadeMode);
}
int Graphics_D3D9_ApplySpecularEnable(int on) {
    if (!HasDevice()) return 0;
    return SetState(D3DRS_SPECULARENABLE, static_cast<DWORD>(on), C().SpecularEnable);
}

int Graphics_D3D9_ApplyLightingEnable(int on) {
    if (!HasDevice()) return 0;
    // Sent without a flush; the shader variant index is recomputed even when nothing changed.
    const int result = SetState(D3DRS_LIGHTING, static_cast<DWORD>(on), C().LightingEnable, false);
    Graphics_D3D9_RecomputeShaderVariantIndex();
    return result;
}

// There is no comparison: the ambient is always sent and stored as RGBA floats, and the global
// ambient constant is then rebuilt from it.
int Graphics_D3D9_ApplyAmbient(D3DCOLOR color) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return 0;
    FlushPending();
    if (D3D9Dev_SetRenderState(D3DRS_AMBIENT, color) < 0) return -1;
    ColourFloats(color, c.Ambient);
    c.StateChanged = 1;
    Graphics_D3D9_UpdateLightingConstants();
    return 0;
}

namespace {
void SendMaterialSourceConstant() {
    const D3D9RenderStateCache& c = C();
    // Kind 0 register 43: x is 1 when the diffuse comes from vertex colour 1, and y is 1 when the
    // specular comes from vertex colour 2.
    const float v[4] = {c.DiffuseMaterialSource == static_cast<int>(D3DMCS_COLOR1) ? 1.0f : 0.0f,
                        c.SpecularMaterialSource == static_cast<int>(D3DMCS_COLOR2) ? 1.0f : 0.0f, 0.0f, 0.0f};
    SetConstants(0, 43, 1, v);
}
}  // namespace

int Graphics_D3D9_ApplyDiffuseFromVertex(int on) {
    if (!HasDevice()) return 0;
    const int result = SetState(D3DRS_DIFFUSEMATERIALSOURCE, on ? D3DMCS_COLOR1 : D3DMCS_MATERIAL,
                                C().DiffuseMaterialSource);
    SendMaterialSourceConstant();
    return result;
}

int Graphics_D3D9_ApplySpecularFromVertex(int on) {
    if (!HasDevice()) return 0;
    const int result = SetState(D3DRS_SPECULARMATERIALSOURCE, on ? D3DMCS_COLOR2 : D3DMCS_MATERIAL,
                                C().SpecularMaterialSource);
    SendMaterialSourceConstant();
    return result;
}

int Graphics_D3D9_ApplyFogEnable(int on) {
    if (!HasDevice()) return 0;
    D3D9RenderStateCache& c = C();
    // An unchanged value returns before the constant and the variant index are touched. The flag
    // also goes to kind 2 register 3 as a BOOL.
    if (c.FogEnable == on && !c.RefreshAll) return 0;
    const int result = SetState(D3DRS_FOGENABLE, static_cast<DWORD>(on), c.FogEnable);
    const BOOL b = on ? 1 : 0;
    SetConstants(2, 3, 1, &b);
    Graphics_D3D9_RecomputeShaderVariantIndex();
    return result;
}

int Graphics_D3D9_ApplyFogVertexMode(int mode) {
    if (!HasDevice()) return 0;
    D3D9RenderStateCache& c = C();
    if (c.FogVertexMode == mode && !c.RefreshAll) return 0;
    const int result = SetState(D3DRS_FOGVERTEXMODE, static_cast<DWORD>(mode), c.FogVertexMode);
    if (GraphicsSys.ShadersAvailable) {
        // Four BOOLs in kind 2 registers 0-3: linear, exponential, squared exponential and any fog
        // mode. They are sent only when shaders are available.
        const BOOL b[4] = {mode == static_cast<int>(D3DFOG_LINEAR), mode == static_cast<int>(D3DFOG_EXP),
                           mode == static_cast<int>(D3DFOG_EXP2), mode != static_cast<int>(D3DFOG_NONE)};
        SetConstants(2, 0, 4, b);
    }
    Graphics_D3D9_RecomputeShaderVariantIndex();
    return result;
}

int Graphics_D3D9_ApplyFogColor(D3DCOLOR color) {
    if (!HasDevice()) return 0;
    D3D9RenderStateCache& c = C();
    // The cache is a D3DCOLOR, so SetState works on an int copy that is written back; the copy
    // changes only when the send succeeds.
    int cached = static_cast<int>(c.FogColor);
    if (cached == static_cast<int>(color) && !c.RefreshAll) return 0;
    const int result = SetState(D3DRS_FOGCOLOR, color, cached);
    c.FogColor = static_cast<D3DCOLOR>(cached);
    float f[4];
    ColourFloats(color, f);
    // The constant's alpha is always 1 whatever the colour's alpha.
    f[3] = 1.0f;
    SetConstants(3, 8, 1, f);
    return result;
}

int Graphics_D3D9_ApplyFogStartEnd(float start, float end) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return 0;
    int result = 0;
    // Start and end are sent separately, each with its own flush. The fog constants are rebuilt
    // after either, even when the send failed.
    if (c.FogStart != start || c.RefreshAll) {
        FlushPending();
        if (D3D9Dev_SetRenderState(D3DRS_FOGSTART, Bits(start)) < 0)
            result = -1;
        else
            c.FogStart = start, c.StateChanged = 1;
        SendFogConstants();
    }
    if (c.FogEnd != end || c.RefreshAll) {
        FlushPending();
        if (D3D9Dev_SetRenderState(D3DRS_FOGEND, Bits(end)) < 0)
            result = -1;
        else
            c.FogEnd = end, c.StateChanged = 1;
        SendFogConstants();
    }
    return result;
}

int Graphics_D3D9_ApplyFogDensity(float density) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return 0;
    if (c.FogDensity == density && !c.RefreshAll) return 0;
    FlushPending();
    if (D3D9Dev_SetRenderState(D3DRS_FOGDENSITY, Bits(density)) < 0) return -1;
    c.FogDensity = density;
    c.StateChanged = 1;
    SendFogConstants();
    return 0;
}

int Graphics_D3D9_ApplyMaterial(const D3DMATERIAL9* material) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice() || material == nullptr) return 0;
    // The power and the first three values of the front end's material parameter block go up together.
    const float extra[4] = {material->Power, DrawMaterial.Extra[0], DrawMaterial.Extra[1], DrawMaterial.Extra[2]};
    // The extra values are compared as well, so a change in DrawMaterial alone re-sends the
    // material.
    if (std::memcmp(material, &c.Material, sizeof *material) == 0 &&
        std::memcmp(extra, c.MaterialExtra, sizeof extra) == 0 && !c.RefreshAll)
        return 0;
    FlushPending();
    if (D3D9Dev_SetMaterial(material) < 0) return -1;
    c.Material = *material;
    std::memcpy(c.MaterialExtra, extra, sizeof extra);
    c.StateChanged = 1;
    float m[3][4];
    ColourValue(material->Diffuse, m[0]);
    ColourValue(material->Specular, m[1]);
    std::memcpy(m[2], c.MaterialExtra, sizeof m[2]);
    // Kind 0 registers 11-13 and kind 3 registers 2-4 receive diffuse, specular, then the power
    // with the three extra values.
    SetConstants(0, 11, 3, m);
    SetConstants(3, 2, 3, m);
    Graphics_D3D9_UpdateLightingConstants();
    return 0;
}

int Graphics_D3D9_ApplyLight(int index, const D3DLIGHT9* light) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice() || light == nullptr || index < 0) return 0;
    FlushPending();
    if (D3D9Dev_SetLight(static_cast<DWORD>(index), light) < 0) return -1;
    c.StateChanged = 1;
    // Only the first 256 lights are cached, only lights 0-5 get constant blocks, and only lights
    // 0-3 get the BOOLs.
    if (index < 256) c.Lights[index] = *light;
    if (index < 6) {
        SendLightBlock(index);
        Graphics_D3D9_UpdateLightingConstants();
    }
    if (index < 4) {
        // Light i's BOOLs are 4 + 3i for enabled (set by ApplyLightEnable), 5 + 3i for point or
        // spot, and 6 + 3i for spot; light 2 uses 10, 11 and 12.
        const BOOL kinds[2] = {light->Type == D3DLIGHT_POINT || light->Type == D3DLIGHT_SPOT,
                               light->Type == D3DLIGHT_SPOT};
        SetConstants(2, 5 + 3 * index, 2, kinds);
    }
    Graphics_D3D9_RecomputeShaderVariantIndex();
    return 0;
}

int Graphics_D3D9_ApplyLightEnable(int index, int on) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice() || index < 0) return 0;
    FlushPending();
    if (D3D9Dev_LightEnable(static_cast<DWORD>(index), on ? 1 : 0) < 0) return -1;
    c.StateChanged = 1;
    if (index < 256) {
        c.LightEnabled[index] = on ? 1 : 0;
        // HighestEnabledLight bounds the loop in UpdateLightingConstants. Enabling a higher index
        // raises it, and disabling the highest walks down to the next enabled one: with 0, 3 and 5
        // on, disabling 5 gives 3. The walk stops at 0 without reading LightEnabled[0].
        if (on && index > c.HighestEnabledLight) c.HighestEnabledLight = index;
        if (!on && index == c.HighestEnabledLight) {
            int k = index - 1;
            while (k > 0 && !c.LightEnabled[k]) --k;
            c.HighestEnabledLight = k < 0 ? 0 : k;
        }
    }
    if (index < 4 && GraphicsSys.ShadersAvailable) {
        const BOOL b = on ? 1 : 0;
        SetConstants(2, 4 + 3 * index, 1, &b);
    }
    Graphics_D3D9_UpdateLightingConstants();
    Graphics_D3D9_RecomputeShaderVariantIndex();
    return 0;
}

// There is no comparison and no flush; the matrix is sent straight away.
int Graphics_D3D9_ApplyViewMatrix(const D3DMATRIX* matrix) {
    if (!HasDevice() || matrix == nullptr) return 0;
    if (D3D9Dev_SetTransform(D3DTS_VIEW, matrix) < 0) return -1;
    std::memcpy(&g_view, matrix, sizeof g_view);
    // Kind 0 registers 6-9 get the transposed view. All six light blocks are rebuilt, since they
    // hold view-space positions and directions.
    SendTransposed(6, *matrix);
    for (int i = 0; i < 6; ++i) SendLightBlock(i);
    Graphics_D3D9_UpdateLightingConstants();
    C().StateChanged = 1;
    return 0;
}

int Graphics_D3D9_ApplyWorldMatrix(const D3DMATRIX* matrix) {
    if (!HasDevice() || matrix == nullptr) return 0;
    if (D3D9Dev_SetTransform(D3DTS_WORLD, matrix) < 0) return -1;
    // The world matrix goes to kind 0 registers 94-97.
    SendTransposed(94, *matrix);
    C().StateChanged = 1;
    return 0;
}

int Graphics_D3D9_ApplyTextureTransform(int use, const D3DMATRIX* matrix, int stage) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return 0;
    // A negative stage covers 0-3. A stage of 4 or more, or beyond the device's blend stages,
    // gives -1.
    const int first = stage < 0 ? 0 : stage, last = stage < 0 ? 3 : stage;
    if (stage >= 4 || (stage >= 0 && stage >= D3D9DeviceInfo.MaxTextureBlendStages)) return -1;
    for (int s = first; s <= last; ++s) {
        // A stage whose transform is already off is left alone when asked to turn it off.
        if (!use && !c.TextureTransformUse[s] && !c.RefreshAll) continue;
        FlushPending();
        D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXTURETRANSFORMFLAGS,
                                     use == 1 ? D3DTTFF_COUNT3 : D3DTTFF_DISABLE);
        // A null matrix keeps the cached one. A use value of 1 turns on three-component
        // transformed coordinates, and any other value turns the transform off.
        if (matrix != nullptr) {
            D3D9Dev_SetTransform(D3DTS_TEXTURE0 + static_cast<DWORD>(s), matrix);
            c.TextureTransform[s] = *matrix;
        }
        c.TextureTransformUse[s] = use == 1 ? 1 : 0;
        c.StateChanged = 1;
    }
    return 0;
}

// ---- samplers ----

int Graphics_D3D9_ApplyTextureAddress(int mode, int sampler) {
    int result = 0;
    for (int which = 0; which < 3; ++which)
        if (ApplyAddress(which, mode, sampler) < 0) result = -1;
    return result;
}
int Graphics_D3D9_ApplyTextureAddressU(int mode, int sampler) { return ApplyAddress(0, mode, sampler); }
int Graphics_D3D9_ApplyTextureAddressV(int mode, int sampler) { return ApplyAddress(1, mode, sampler); }
int Graphics_D3D9_ApplyTextureAddressW(int mode, int sampler) { return ApplyAddress(2, mode, sampler); }
int Graphics_D3D9_ApplyTextureAddressUVW(int u, int v, int w, int sampler) {
    const int a = ApplyAddress(0, u, sampler), b = ApplyAddress(1, v, sampler), d = ApplyAddress(2, w, sampler);
    return a < 0 || b < 0 || d < 0 ? -1 : 0;
}

int Graphics_D3D9_ApplyDrawFilterMode(int mode) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    int mag = 0, min = 0, mip = 0;
    // An unknown mode gives -1 before the cache is compared.
    if (!FiltersOf(mode, &mag, &min, &mip)) return -1;
    if (c.DrawFilterMode == mode && !c.RefreshAll) return 0;
    FlushPending();
    // Taking the max with 16 makes this at least 16, so with the s < 16 bound all 16 samplers are
    // walked. compareOnly skips a sampler that already matches, even during a full re-send.
    const int samplers = std::max(StagesInUse(), 16);
    for (int s = 0; s < samplers && s < 16; ++s) {
        D3D9SamplerCache& sc = c.Samplers[s];
        SendSampler(s, D3DSAMP_MAGFILTER, mag, sc.MagFilter, true);
        SendSampler(s, D3DSAMP_MINFILTER, min, sc.MinFilter, true);
        SendSampler(s, D3DSAMP_MIPFILTER, mip, sc.MipFilter, true);
    }
    c.DrawFilterMode = mode;
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D9_ApplySamplerFilter(int sampler, int kind, int value) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice() || sampler < 0 || sampler > 15) return -1;
    // Marking the mode as 3 means the next ApplyDrawFilterMode call with 0, 1 or 2 never matches,
    // so it rewrites every sampler. The mark is set even for an unknown kind.
    c.DrawFilterMode = 3;
    c.StateChanged = 1;
    D3D9SamplerCache& sc = c.Samplers[sampler];
    switch (kind) {
        case 16: return SendSampler(sampler, D3DSAMP_MAGFILTER, value, sc.MagFilter, true);
        case 17: return SendSampler(sampler, D3DSAMP_MINFILTER, value, sc.MinFilter, true);
        case 18: return SendSampler(sampler, D3DSAMP_MIPFILTER, value, sc.MipFilter, true);
        default: return -1;
    }
}

int Graphics_D3D9_ApplyMaxAnisotropy(int value, int sampler) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return 0;
    // The value is clamped to 1 through the device's maximum: with a maximum of 16, a request of
    // 32 sends 16, and 0 or less sends 1.
    const int capsMax = std::max<int>(1, static_cast<int>(D3D9DeviceInfo.Caps.MaxAnisotropy));
    const int sent = value > 0 ? std::min(value, capsMax) : 1;
    if (sampler < 0) {
        if (c.AllMaxAnisotropy == value && !c.RefreshAll) return 0;
        FlushPending();
        // The all-sampler form covers the stages in use, at least 4 and at most 16. It caches the
        // requested value unclamped, so a repeat of the same request is skipped.
        const int samplers = std::min(std::max(StagesInUse(), 4), 16);
        for (int s = 0; s < samplers; ++s) SendSampler(s, D3DSAMP_MAXANISOTROPY, sent, c.Samplers[s].MaxAnisotropy, true);
        c.AllMaxAnisotropy = value;
        return 0;
    }
    if (sampler > 15) return 0;
    if (c.Samplers[sampler].MaxAnisotropy == sent && !c.RefreshAll) return 0;
    FlushPending();
    // A single-sampler change sets the all-sampler value to -1, so the next all-sampler call is
    // never skipped.
    c.AllMaxAnisotropy = -1;
    return SendSampler(sampler, D3DSAMP_MAXANISOTROPY, sent, c.Samplers[sampler].MaxAnisotropy, false);
}

int Graphics_D3D9_ApplyStageIndexIdentity() {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return 0;
    for (int s = 0; s < 16; ++s) {
        // Stage s reads coordinate set s; stages already set that way are skipped outside a full
        // re-send.
        if (c.Stages[s].TexCoordIndex == s && !c.RefreshAll) continue;
        if (D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(s)) >= 0)
            c.Stages[s].TexCoordIndex = s;
        c.StateChanged = 1;
    }
    return 0;
}

// ---- rectangles, targets, vertex input ----

int Graphics_D3D9_ApplyViewport(const D3DVIEWPORT9* viewport) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    if (viewport == nullptr) return -1;
    const D3DVIEWPORT9& v = c.Viewport;
    // Only position and size are compared.
    if (v.X == viewport->X && v.Y == viewport->Y && v.Width == viewport->Width && v.Height == viewport->Height &&
        !c.RefreshAll)
        return 0;
    FlushPending();
    // The scene is ended before the viewport changes.
    Graphics_D3D9_EndScene();
    const HRESULT hr = D3D9Dev_SetViewport(viewport);
    if (hr < 0) {
        // The log carries the failing HRESULT in hex.
        Log_AddFormatUtf16(u"ビューポートのセットに失敗しました ErrorCode %x\n", static_cast<unsigned>(hr));
        return -1;
    }
    c.Viewport = *viewport;
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D9_ApplyViewportRect(int x1, int y1, int x2, int y2) {
    // Width and height are x2 - x1 and y2 - y1, and depth runs from 0 to 1.
    const D3DVIEWPORT9 v{static_cast<DWORD>(x1), static_cast<DWORD>(y1), static_cast<DWORD>(x2 - x1),
                         static_cast<DWORD>(y2 - y1), 0.0f, 1.0f};
    return Graphics_D3D9_ApplyViewport(&v);
}

int Graphics_D3D9_ApplyScissorRect(const RECT* rect) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    if (rect == nullptr) return -1;
    const RECT& r = c.ScissorRect;
    if (r.left == rect->left && r.top == rect->top && r.right == rect->right && r.bottom == rect->bottom &&
        !c.RefreshAll)
        return 0;
    FlushPending();
    Graphics_D3D9_EndScene();
    if (D3D9Dev_SetScissorRect(rect) < 0) return -1;
    c.ScissorRect = *rect;
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D9_ApplyRenderTarget(IDirect3DSurface9* surface, int index) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return 0;
    // Eight target slots, 0-7.
    if (index < 0 || index > 7) return -1;
    if (c.RenderTargets[index] == surface && !c.RefreshAll) return 0;
    FlushPending();
    if (D3D9Dev_SetRenderTarget(static_cast<DWORD>(index), surface) < 0) return -1;
    c.RenderTargets[index] = surface;
    c.StateChanged = 1;
    if (index == 0 && surface != nullptr) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        // The device sets the viewport to the new target; the cache follows.
        c.Viewport = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    }
    return 0;
}

int Graphics_D3D9_ApplyFVF(DWORD fvf) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    // Any vertex declaration is dropped first, and FVF 0 only drops it. Neither step compares with
    // the cache or marks StateChanged.
    if (c.VertexDeclaration != nullptr) {
        D3D9Dev_SetVertexDeclaration(nullptr);
        c.VertexDeclaration = nullptr;
    }
    if (fvf != 0) {
        D3D9Dev_SetFVF(fvf);
        c.Fvf = fvf;
    }
    return 0;
}

int Graphics_D3D9_ApplyVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return 0;
    if (c.VertexDeclaration == declaration && !c.RefreshAll) return 0;
    D3D9Dev_SetVertexDeclaration(declaration);
    c.VertexDeclaration = declaration;
    // Fvf 0 records that a declaration, not an FVF, describes the vertices.
    c.Fvf = 0;
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D9_ApplyIndexBuffer(IDirect3DIndexBuffer9* buffer) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice() || buffer == nullptr) return 0;
    if (c.IndexBuffer == buffer && !c.RefreshAll) return 0;
    D3D9Dev_SetIndices(buffer);
    c.IndexBuffer = buffer;
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D9_ApplyVertexBuffer(IDirect3DVertexBuffer9* buffer, int stride) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice() || buffer == nullptr) return 0;
    if (c.StreamBuffer == buffer && c.StreamStride == stride && !c.RefreshAll) return 0;
    D3D9Dev_SetStreamSource(0, buffer, 0, static_cast<UINT>(stride));
    c.StreamBuffer = buffer;
    c.StreamStride = stride;
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D9_ApplyDefaultStates() {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    // Everything here is sent without comparing.
    FlushPending();
    for (int s = 0; s < 4; ++s) {
        // Samplers 0-3 get their cached U and V addresses again.
        D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_ADDRESSU, static_cast<DWORD>(c.Samplers[s].AddressU));
        D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_ADDRESSV, static_cast<DWORD>(c.Samplers[s].AddressV));
    }
    // Stages 0-3 read coordinate sets 0, 1, 1 and 0. The result register is set only when the
    // device supports the temporary argument.
    static constexpr int coordinates[4] = {0, 1, 1, 0};
    for (int s = 0; s < 4; ++s) {
        D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(coordinates[s]));
        c.Stages[s].TexCoordIndex = coordinates[s];
        if (D3D9DeviceInfo.TssArgTemp) {
            D3D9Dev_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_RESULTARG, D3DTA_CURRENT);
            c.Stages[s].ResultTemp = 0;
        }
    }
    D3D9Dev_SetRenderState(D3DRS_SHADEMODE, static_cast<DWORD>(c.ShadeMode));
    D3D9Dev_SetRenderState(D3DRS_LIGHTING, static_cast<DWORD>(c.LightingEnable));
    // Culling and dithering go out off while the cull cache keeps its value; ReapplyAllStates
    // sends the cached cull mode after this.
    D3D9Dev_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3D9Dev_SetRenderState(D3DRS_DITHERENABLE, 0);
    // Base constants: kind 0 register 0 is {0, 1, 0, 0} and kind 3 register 0 is {0, 0.5, 1, 2}.
    const float vertex0[4] = {0.0f, 1.0f, 0.0f, 0.0f}, pixel0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    SetConstants(0, 0, 1, vertex0);
    SetConstants(3, 0, 1, pixel0);
    Graphics_D3D9_ApplyVertexShaderNone(0);
    Graphics_D3D9_ApplyPixelShaderNone(0);
    // Stream and index caches are cleared so the next buffer set is always sent.
    c.StreamBuffer = nullptr;
    c.StreamStride = 0;
    c.IndexBuffer = nullptr;
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D9_BeginScene() {
    D3D9RenderStateCache& c = C();
    if (!HasDevice() || c.InScene) return 0;
    D3D9Dev_BeginScene();
    c.InScene = 1;
    // Clearing the prepared flags makes the first draw of a scene prepare its state again.
    c.PreparedFlags = 0;
    return 0;
}

int Graphics_D3D9_UpdateLightingConstants() {
    const D3D9RenderStateCache& c = C();
    const D3DCOLORVALUE& a = c.Material.Ambient;
    // The loop stops at HighestEnabledLight; disabled lights and lights 6 and up are skipped.
    for (int i = 0; i <= c.HighestEnabledLight && i < 256; ++i) {
        if (!c.LightEnabled[i] || i >= 6) continue;
        const D3DCOLORVALUE& l = c.Lights[i].Ambient;
        const float ambient[4] = {l.r * a.r, l.g * a.g, l.b * a.b, l.a * a.a};
        if (i < 4) {
            SetConstants(0, 18 + 7 * i, 1, ambient);
            SetConstants(3, 11 + 3 * i, 1, ambient);
        }
        SetConstants(3, 36 + 7 * i, 1, ambient);
    }
    const D3DCOLORVALUE& e = c.Material.Emissive;
    // Global ambient times material ambient, plus emissive, goes into register 1 of kinds 0 and 3.
    // Ambient 0.5, material ambient 1 and emissive 0.1 give 0.6 per channel.
    const float global[4] = {c.Ambient[0] * a.r + e.r, c.Ambient[1] * a.g + e.g, c.Ambient[2] * a.b + e.b,
                             c.Ambient[3] * a.a + e.a};
    SetConstants(0, 1, 1, global);
    SetConstants(3, 1, 1, global);
    return 0;
}

// ---- the blend pipeline ----

IDirect3DTexture9* Graphics_D3D9_WhiteTexture() {
    if (g_white != nullptr || !HasDevice()) return g_white;
    IDirect3DTexture9* texture = nullptr;
    // A failed creation returns null and leaves g_white null, so the next call tries again.
    if (D3D9Dev_CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) < 0) return nullptr;
    D3DLOCKED_RECT locked{};
    if (texture->LockRect(0, &locked, nullptr, 0) >= 0) {
        *static_cast<std::uint32_t*>(locked.pBits) = 0xFFFFFFFFu;
        texture->UnlockRect(0);
    }
    g_white = texture;
    return g_white;
}

void Graphics_D3D9_ReleaseWhiteTexture() {
    if (g_white != nullptr) g_white->Release();
    g_white = nullptr;
}

int Graphics_D3D9_ApplyBlendPipeline(const D3D9UserBlendInfo* description, int texturesOnly, int resolveHandles,
                                     int useShader) {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    // The shader path needs available shaders, useShader 1 and no blend image; with a blend image
    // the fixed-function stages are always used.
    const bool shaderPath = GraphicsSys.ShadersAvailable && useShader == 1 && c.BlendTexture == nullptr;
    PipelineWish w{};
    if (description != nullptr) {
        const D3D9UserBlendInfo& d = *description;
        w.AlphaTestEnable = d.AlphaTestEnable, w.AlphaRef = d.AlphaRef, w.AlphaFunc = d.AlphaFunc;
        w.BlendEnable = d.AlphaBlendEnable, w.Separate = d.SeparateAlphaBlendEnable, w.Factor = d.TextureFactor;
        w.Src = d.SrcBlend, w.Dest = d.DestBlend, w.Op = d.BlendOp;
        w.SrcAlpha = d.SrcBlendAlpha, w.DestAlpha = d.DestBlendAlpha, w.OpAlpha = d.BlendOpAlpha;
        // A caller's description may fill all 16 stages; the wish holds them and the terminator after them.
        w.Count = std::clamp(d.StageCount, 0, 16);
        for (int s = 0; s < w.Count; ++s) {
            w.Records[s] = d.Stages[s].Record;
            // A graph handle gives its texture; a caller's object is used as it is.
            w.Textures[s] = resolveHandles ? GraphHandleTexture(d.Stages[s].Texture)
                                           : static_cast<IDirect3DBaseTexture9*>(d.Stages[s].Texture);
        }
        // The terminator's negative fields send nothing, and its two operations disable the stage
        // after the last.
        w.Records[w.Count] = D3D9StageRecord{-1, -1, -1, -1, D3DTOP_DISABLE, -1, -1, D3DTOP_DISABLE};
        // The cached stage count follows the caller's.
        c.StageCount = w.Count;
    } else if (!c.RefreshAll && !c.PipelineDirty) {
        // With nothing to rebuild and no texture change, the call returns -1 and sends nothing.
        if (!c.TextureDirty) return -1;
        // Only the textures changed: re-bind them in the layout of the current program.
        IDirect3DBaseTexture9* textures[16];
        TextureLayout(textures);
        // At least stage 0 is re-bound even when no stages are cached.
        const int count = std::max(c.StageCount, 1);
        for (int s = 0; s < count && s < 16; ++s) SendStageTexture(s, textures[s]);
        c.TextureDirty = 0;
        c.StateChanged = 1;
        return 0;
    } else {
        c.PipelineDirty = 0;
        c.TextureDirty = 0;
        c.StateChanged = 1;
        // Choosing the format moves the write position to the start of an array: draw out what is pending.
        if (D3D9Batch.VertexCount != 0) Graphics_D3D9_FlushVertexBatch(0);
        // Format 0 is untextured, 1 textured, and 2 with a blend image.
        Graphics_D3D9_SelectBatchFormat(c.Texture == nullptr ? 0 : c.BlendTexture != nullptr ? 2 : 1);
        BuildPipeline(w, shaderPath);
    }
    // Records which path the last pipeline call used.
    c.UsesShader = shaderPath ? 1 : 0;
    ApplyWish(w, texturesOnly != 0, shaderPath);
    return 0;
}

int Graphics_D3D9_ApplyUserBlendInfo(const D3D9UserBlendInfo* description, int texturesOnly, int resolveHandles,
                                     int useShader) {
    D3D9RenderStateCache& c = C();
    FlushPending();
    const int result = Graphics_D3D9_ApplyBlendPipeline(description, texturesOnly, resolveHandles, useShader);
    // Everything is marked dirty, so the next built-in pipeline call rebuilds over the caller's
    // states instead of trusting the cache.
    c.PipelineDirty = c.TextureDirty = c.StateChanged = 1;
    return result;
}

// ---- set-up and re-sends ----

int Graphics_D3D9_InitializeDrawState() {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return -1;
    // The order matters: handles and the batch are set up, then samplers and base states are sent
    // directly and the cache is filled to match. ReapplyAllStates then rewrites everything from
    // the cache before the scene opens.
    ResetGraphFilterShaderHandles();
    Graphics_D3D9_SetupVertexBatch();

    // Samplers: addresses from the front end (0 becomes CLAMP), filters from the draw filter mode.
    for (int s = 0; s < 16; ++s) {
        int* addresses[3] = {&DrawSettings.AddressU[s], &DrawSettings.AddressV[s], &DrawSettings.AddressW[s]};
        for (int* a : addresses)
            if (*a == 0) *a = D3DTADDRESS_CLAMP;
        D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_ADDRESSU, static_cast<DWORD>(DrawSettings.AddressU[s]));
        D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_ADDRESSV, static_cast<DWORD>(DrawSettings.AddressV[s]));
        D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_ADDRESSW, static_cast<DWORD>(DrawSettings.AddressW[s]));
        D3D9SamplerCache& sc = c.Samplers[s];
        FiltersOf(c.DrawFilterMode, &sc.MagFilter, &sc.MinFilter, &sc.MipFilter);
        D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_MAGFILTER, static_cast<DWORD>(sc.MagFilter));
        D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_MINFILTER, static_cast<DWORD>(sc.MinFilter));
        D3D9Dev_SetSamplerState(static_cast<DWORD>(s), D3DSAMP_MIPFILTER, static_cast<DWORD>(sc.MipFilter));
        sc.MaxAnisotropy = 1;
    }
    // The four vertex texture samplers always clamp and point-sample, with no mip filter.
    for (DWORD s = 0; s < 4; ++s) {
        const DWORD v = D3DVERTEXTEXTURESAMPLER0 + s;
        D3D9Dev_SetSamplerState(v, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        D3D9Dev_SetSamplerState(v, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        D3D9Dev_SetSamplerState(v, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
        D3D9Dev_SetSamplerState(v, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        D3D9Dev_SetSamplerState(v, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        D3D9Dev_SetSamplerState(v, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_CULLMODE, D3DCULL_NONE},           {D3DRS_LIGHTING, 1},
        {D3DRS_SHADEMODE, D3DSHADE_FLAT},         {D3DRS_DITHERENABLE, 0},
        {D3DRS_SPECULARENABLE, 1},                {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_NORMALIZENORMALS, 1},              {D3DRS_FOGENABLE, 0},
        {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},       {D3DRS_FOGCOLOR, 0},
        {D3DRS_FOGSTART, Bits(0.0f)},             {D3DRS_FOGEND, Bits(1.0f)},
    };
    for (const auto& [state, value] : states) D3D9Dev_SetRenderState(state, value);

    // Read back from the device so the cache starts equal to it.
    D3D9Dev_GetMaterial(&c.Material);
    // The blend caches are zeroed; ReapplyAllStates below sends the pipeline's values regardless,
    // since RefreshAll is on.
    c.AlphaTestEnable = c.AlphaRef = c.AlphaFunc = c.AlphaBlendEnable = c.SeparateAlphaBlendEnable = 0;
    c.TextureFactor = 0;
    c.SrcBlend = c.DestBlend = c.BlendOp = c.SrcBlendAlpha = c.DestBlendAlpha = c.BlendOpAlpha = 0;
    std::fill(std::begin(c.TextureFactorF), std::end(c.TextureFactorF), 0.0f);
    c.StageCount = 0;
    for (D3D9StageCache& sc : c.Stages) {
        sc.Texture = nullptr;
        sc.ResultTemp = 0;
        // Every stage starts as texture over diffuse with both operations disabled and no texture
        // bound.
        sc.AlphaArg1 = sc.ColorArg1 = static_cast<std::int16_t>(D3DTA_TEXTURE);
        sc.AlphaArg2 = sc.ColorArg2 = static_cast<std::int16_t>(D3DTA_DIFFUSE);
        sc.AlphaOp = sc.ColorOp = static_cast<std::int16_t>(D3DTOP_DISABLE);
    }

    c.LightingEnable = 1;
    c.AllMaxAnisotropy = 1;
    c.ShadeMode = D3DSHADE_FLAT;
    c.ZEnable = 1, c.ZWriteEnable = 0, c.ZFunc = D3DCMP_LESSEQUAL, c.DepthBias = 0;
    c.FillMode = D3DFILL_SOLID, c.CullMode = 0, c.SpecularEnable = 1;
    c.FogEnable = 0, c.FogVertexMode = D3DFOG_NONE, c.FogColor = 0, c.FogStart = 0.0f, c.FogEnd = 1.0f;
    for (int s = 0; s < 16; ++s) {
        c.Samplers[s].AddressU = DrawSettings.AddressU[s];
        c.Samplers[s].AddressV = DrawSettings.AddressV[s];
        c.Samplers[s].AddressW = DrawSettings.AddressW[s];
    }
    c.Viewport = D3DVIEWPORT9{0, 0, static_cast<DWORD>(GraphicsSys.ScreenWidth),
                              static_cast<DWORD>(GraphicsSys.ScreenHeight), 0.0f, 1.0f};
    // Mode 3 has no filter triple, so ReapplyAllStates' filter call refuses it and the samplers
    // keep the filters sent above.
    c.DrawFilterMode = 3;
    std::fill(std::begin(c.RenderTargets), std::end(c.RenderTargets), nullptr);
    c.RenderTargets[0] = D3D9DeviceInfo.BackBuffer;
    c.ColourModulate = 0, c.AlphaModulate = 0, c.BlendMode = 0, c.BlendKindParam1 = -1;
    c.AlphaTestMode = -1, c.AlphaTestRef = 0, c.ImageHasAlpha = 0, c.ImageUsesAlphaTest = 0;
    // PipelineDirty 1 makes the pipeline calls that follow rebuild rather than only re-bind
    // textures.
    c.PipelineDirty = 1, c.TextureDirty = 0, c.BlendTexture = nullptr, c.BlendKind = 0, c.Texture = nullptr;
    D3D9Batch.VertexCount = 0;
    D3D9Batch.DrawColour = 0xFFFFFFFFu;

    Graphics_D3D9_ReapplyAllStates();
    Graphics_D3D9_BeginScene();
    // The draw preparation with flags 0 selects the untextured format.
    Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1);
    // The batch starts with one point at (0, 0, 0).
    std::uint8_t* vertex = Graphics_D3D9_ReserveVertices(D3DPT_POINTLIST, 1);
    if (vertex != nullptr) {
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        std::memcpy(vertex, origin, sizeof origin);
        // The write position moves by the current format's stride, which the pipeline call just
        // chose.
        D3D9Batch.WritePosition += D3D9BatchStride[D3D9Batch.Format];
        D3D9Batch.VertexCount += 1;
    }
    return 0;
}

int Graphics_D3D9_ReapplyAllStates() {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return 0;
    // RefreshAll makes each setter send even when its cache matches, and FlushPending does nothing
    // meanwhile.
    c.RefreshAll = 1;
    c.StateChanged = 1;
    Graphics_D3D9_ApplyFogEnable(c.FogEnable);
    Graphics_D3D9_ApplyViewport(&c.Viewport);
    Graphics_D3D9_ApplyScissorRect(&c.ScissorRect);
    Graphics_D3D9_SelectDrawTexture(c.Texture);
    Graphics_D3D9_ApplyDefaultStates();
    Graphics_D3D9_ApplyDrawFilterMode(c.DrawFilterMode);
    // The pipeline is built twice: first with useShader 0 so the fixed-function stage states go
    // out, then with useShader 1 so the shader path, when available, is left in place.
    Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 0);
    Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1);
    Graphics_D3D9_ApplyZEnable(c.ZEnable);
    Graphics_D3D9_ApplyZWriteEnable(c.ZWriteEnable);
    Graphics_D3D9_ApplyZFunc(c.ZFunc);
    Graphics_D3D9_ApplyDepthBias(c.DepthBias);
    Graphics_D3D9_ApplyFillMode(c.FillMode);
    Graphics_D3D9_ApplyCullMode(c.CullMode);
    Graphics_D3D9_ApplyShadeMode(c.ShadeMode);
    const D3DMATERIAL9 material = c.Material;
    Graphics_D3D9_ApplyMaterial(&material);
    Graphics_D3D9_ApplySpecularEnable(c.SpecularEnable);
    // 255 in a material source means it was never set, so nothing is sent for it.
    if (c.DiffuseMaterialSource != 255)
        Graphics_D3D9_ApplyDiffuseFromVertex(c.DiffuseMaterialSource == static_cast<int>(D3DMCS_COLOR1));
    if (c.SpecularMaterialSource != 255)
        Graphics_D3D9_ApplySpecularFromVertex(c.SpecularMaterialSource == static_cast<int>(D3DMCS_COLOR2));
    // The register count uploaded for each constant kind from the constant store.
    static constexpr int counts[D3D9ConstantKindCount] = {256, 16, 16, 224, 16, 16};
    for (int kind = 0; kind < D3D9ConstantKindCount; ++kind)
        Graphics_D3D9_ShaderConstants_Upload(&D3D9ShaderConstants, kind, 0, nullptr, counts[kind]);
    // Cleared last, so every setter above ran with it on.
    c.RefreshAll = 0;
    return 0;
}

int Graphics_D3D9_ReapplyFrontEndSettings() {
    D3D9RenderStateCache& c = C();
    if (!HasDevice()) return 0;
    D3D9Dev_SetRenderState(D3DRS_DITHERENABLE, 0);
    c.RefreshAll = 1;
    // The texture cache is cleared and pending vertices are dropped without being drawn.
    c.Texture = nullptr;
    D3D9Batch.VertexCount = 0;
    const int custom[6] = {c.CustomSrc, c.CustomDest, c.CustomOp, c.CustomSrcAlpha, c.CustomDestAlpha, c.CustomOpAlpha};
    Graphics_D3D9_ApplyDrawBlendSettings(c.BlendMode, custom, c.KeepDestAlpha, c.ImageUsesAlphaTest, c.ImageHasAlpha);
    Graphics_D3D9_SetFillFlag(c.FillFlag);
    Graphics_D3D9_SetKeepDestAlpha(c.KeepDestAlpha);
    Graphics_D3D9_ApplyCullMode(c.CullMode);
    Graphics_D3D9_ApplyDrawFilterMode(DrawSettings.TextureFilterMode);
    Graphics_D3D9_ApplyShadeMode(c.ShadeMode);
    Graphics_D3D9_ApplyMaxAnisotropy(DrawSettings.MaxAnisotropy, -1);
    // Only samplers 0-7 get the front end's addresses here.
    for (int s = 0; s < 8; ++s)
        Graphics_D3D9_ApplyTextureAddressUVW(DrawSettings.AddressU[s], DrawSettings.AddressV[s],
                                             DrawSettings.AddressW[s], s);
    for (int s = 0; s < 4; ++s) Graphics_D3D9_ApplyTextureTransform(c.TextureTransformUse[s], &c.TextureTransform[s], s);
    Graphics_D3D9_ApplyFogEnable(c.FogEnable);
    Graphics_D3D9_ApplyFogVertexMode(c.FogVertexMode);
    Graphics_D3D9_ApplyFogColor(c.FogColor);
    Graphics_D3D9_ApplyFogStartEnd(c.FogStart, c.FogEnd);
    Graphics_D3D9_ApplyFogDensity(c.FogDensity);
    Graphics_D3D9_ApplyZEnable(c.ZEnable);
    Graphics_D3D9_ApplyZWriteEnable(c.ZWriteEnable);
    Graphics_D3D9_ApplyZFunc(c.ZFunc);
    Graphics_D3D9_ApplyDepthBias(c.DepthBias);
    Graphics_D3D9_ApplyFillMode(c.FillMode);
    // The front end's transforms through its own setters, which send them on.
    const TransformState transforms = DrawSettings.Transform;
    SetWorldTransform(&transforms.World);
    SetViewTransform(&transforms.View);
    SetProjectionTransform(&transforms.Projection);
    SetViewportTransform(&transforms.CameraViewport);
    const D3DMATERIAL9 material = c.Material;
    Graphics_D3D9_ApplyMaterial(&material);
    Graphics_D3D9_ApplySpecularEnable(c.SpecularEnable);
    // Floats are turned back into a D3DCOLOR with rounding, so 0.5 gives 128.
    const auto channel = [](float v) { return static_cast<D3DCOLOR>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    Graphics_D3D9_ApplyAmbient(channel(c.Ambient[3]) << 24 | channel(c.Ambient[0]) << 16 | channel(c.Ambient[1]) << 8 |
                               channel(c.Ambient[2]));
    Graphics_D3D9_ApplyLightingEnable(c.LightingEnable);
    for (int i = 0; i < 256; ++i)
        if (c.Lights[i].Type != 0) {
            const D3DLIGHT9 light = c.Lights[i];
            Graphics_D3D9_ApplyLight(i, &light);
            Graphics_D3D9_ApplyLightEnable(i, c.LightEnabled[i]);
        }
    const RECT& clip = DrawSettings.Clip;
    // An empty clip leaves the viewport and scissor as they are.
    if (clip.right > clip.left && clip.bottom > clip.top) {
        Graphics_D3D9_ApplyViewportRect(clip.left, clip.top, clip.right, clip.bottom);
        Graphics_D3D9_ApplyScissorRect(&clip);
    }
    Graphics_D3D9_ApplyStageIndexIdentity();
    Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 0);
    Graphics_D3D9_ApplyBlendPipeline(nullptr, 0, 0, 1);
    // Ends with a full re-send from the cache, which clears RefreshAll itself.
    Graphics_D3D9_ReapplyAllStates();
    c.RefreshAll = 0;
    return 0;
}

}  // namespace RaZod
