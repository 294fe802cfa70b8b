// The Direct3D 9 back end's graph filters: the draw state a filter call saves and restores, each kind's pass
// drawn as a pre-transformed quad through its filter shader with constants in layer 1 of the constant store, the
// work textures and the assembly of tiled sources.
#include <cstring>

#include "Library/Main/DxGraphFilterHardware.h"
#include "Library/Main/DxArchive_.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Draw.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Shader.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"

namespace RaZod {

using namespace Win32;

namespace {

// Shader file names, looked up by PassSpec.NameIndex. Each kind function finds its name by adding
// to a fixed base, such as 1 + which for Gauss or 7 + index for BrightClip, so reordering this
// list changes which shader every kind loads.
const char* const kFilterNames[] = {
    "Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso", "DownScaleX2.pso",
    "DownScaleX4.pso", "DownScaleX8.pso", "BrightClipLess.pso", "BrightClipLess_PMA.pso", "BrightClipFillLess.pso",
    "BrightClipFillLess_PMA.pso", "BrightClipGreater.pso", "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso",
    "BrightClipFillGreater_PMA.pso", "BrightnessScale.pso", "BrightnessScale_PMA.pso", "Hsb_RGB_TO_HSB.pso",
    "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso", "Hsb_HSB_TO_RGB_PMA.pso", "Hsb_HSB_HLOCK.pso",
    "Hsb_HSB_HLOCK_PMA.pso", "Invert.pso", "Invert_PMA.pso", "Level.pso", "Level_PMA.pso", "TwoColor.pso",
    "TwoColor_PMA.pso", "GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso", "GradientMapRev_PMA.pso",
    "Replacement.pso", "Replacement_PMA.pso", "PremultipliedAlpha.pso", "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso",
    "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso", "Bicubic.pso", "Lanczos3.pso",
};

// Passes by filter kind: Gauss and the two Hsb kinds run two.
constexpr int kPassCounts[GraphFilterKind::Count] = {1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                     1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1};

// One shader object per filter entry. EntryShader fills an entry the first time it is needed, and
// Graphics_D3D9_Filter_ReleaseShaders empties all of them.
D3D9ShaderObject g_shaders[GraphFilterShaderEntryCount];
// Cached work-graph handles, indexed by float or not, wide (float with 32 or more bits), width
// size class, height size class and slot 0 or 1. The value -1 marks an empty entry.
int g_work[2][2][18][18][2];
// Filling with 0xFF bytes sets every int to -1. This marks each cache entry empty during static
// initialisation, before any filter call can read it.
[[maybe_unused]] const bool g_workCleared = [] {
    std::memset(g_work, 0xFF, sizeof g_work);
    return true;
}();

// The draw state a filter call replaces, restored after its passes.
struct D3D9FilterDrawState {
    // Copied as plain pointers from the state cache. Only DepthStencil, which came from the device
    // query, is released in PopDrawState.
    IDirect3DSurface9* RenderTargets[8];
    IDirect3DSurface9* DepthStencil;
    int BlendMode, BlendParam;
    int AlphaTestMode, AlphaTestRef;
    int DepthTest;
    int FilterMode;
    int Fog;
    int Lighting;
};
// There is a single save slot, so pushes do not nest; a second push would overwrite the first.
// g_pushed makes a pop without a matching push do nothing.
D3D9FilterDrawState g_saved;
int g_pushed = 0;

// Chosen in DrawPass by whether the pass supplies explicit vertices. Each code must match the
// field order of the vertex struct drawn with it.
constexpr DWORD kFvfBuilt = 0x2C4;     // position with rhw, diffuse, specular, two coordinate pairs
constexpr DWORD kFvfExplicit = 0x844;  // position with rhw, diffuse, eight coordinate pairs

// Field order follows kFvfBuilt. Specular stays zero because DrawPass value-initialises the quad.
struct BuiltVertex {
    float X, Y, Z, Rhw;
    DWORD Diffuse, Specular;
    float U0, V0, U1, V1;
};
// 4 floats, 2 DWORDs and 4 floats make 10 fields of 4 bytes, which is 40. DrawPrimitiveUP uses
// this size as the stride.
static_assert(sizeof(BuiltVertex) == 40);

struct ExplicitVertex {
    float X, Y, Z, Rhw;
    DWORD Diffuse;
    float Uv[8][2];
};
// 4 floats, 1 DWORD and 16 floats make 21 fields of 4 bytes, which is 84.
static_assert(sizeof(ExplicitVertex) == 84);

bool Ready() { return Graphics_Hardware_IsDeviceReady() != 0; }

// A registered slot with a live shader returns at once. Otherwise code comes from the built-in
// variant table when variant >= 0, or from the named file inside the filter archive's memory
// image. On success the entry number is stored in the slot. On failure the slot is left as it was
// and the object is zeroed, so the next call tries again.
IDirect3DPixelShader9* EntryShader(int entry, const char* name, int variant = -1) {
    int& slot = GraphFilter_ShaderEntry(entry);
    D3D9ShaderObject& object = g_shaders[entry];
    if (slot >= 0 && object.PixelShader != nullptr) return object.PixelShader;
    if (object.PixelShader == nullptr) {
        const void* code = nullptr;
        int size = 0;
        if (variant >= 0) {
            code = Graphics_D3D9_ShaderCode_FilterVariant(variant, &size);
        } else if (Archive* archive = Graphics_D3D9_ShaderCode_FilterArchive()) {
            std::int64_t offset = 0, bytes = 0;
            // A missing name or a zero-byte file leaves code null and falls into the failure path
            // below.
            if (Archive_GetFileLocation(archive, DX_CHARCODEFORMAT_ASCII, name, &offset, &bytes) >= 0 && bytes > 0) {
                code = static_cast<const std::uint8_t*>(Archive_GetMemoryImage(archive)) + offset;
                size = static_cast<int>(bytes);
            }
        }
        // Any failure (no code, a create error or no pixel shader) releases the partly built
        // object, zeroes it and logs. Variants and named files log differently.
        if (code == nullptr || size <= 0 || Graphics_D3D9_CreateShaderHandleObject(&object, 1, code, size, 0) < 0 ||
            object.PixelShader == nullptr) {
            Graphics_D3D9_ReleaseShaderHandleObject(&object);
            std::memset(&object, 0, sizeof object);
            if (variant >= 0)
                Log_AddTextUtf16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました\n");
            else
                GraphFilter_LogShaderFailure(name);
            return nullptr;
        }
    }
    // This also re-registers an entry whose object survived while its slot was reset to -1.
    slot = entry;
    return object.PixelShader;
}

// Only tile 0 is used. A null record, a null image, no tiles or a null tile array all give null,
// which DrawPass treats as failure.
IDirect3DBaseTexture9* FirstTexture(GraphRecord* r) {
    if (r == nullptr || r->Image == nullptr || r->Image->TileCount <= 0 || r->Image->Tiles == nullptr) return nullptr;
    return Graphics_D3D9_TileTexture(&r->Image->Tiles[0]);
}

// The surface a pass draws into; multisampled is set when it is a graph's multisampled write surface.
IDirect3DSurface9* TargetSurface(int handle, GraphTile** tile, bool* multisampled) {
    *tile = nullptr;
    *multisampled = false;
    // Handle -2 is drawn to the sub back buffer when one exists, otherwise to the device back
    // buffer. The tile stays null, so no resolve follows.
    if (handle == -2)
        return D3D9Present.SubBackBuffer != nullptr ? D3D9Present.SubBackBuffer : D3D9DeviceInfo.BackBuffer;
    GraphRecord* r = GetGraphRecord(handle);
    if (r == nullptr || r->Image == nullptr || r->Image->TileCount <= 0) return nullptr;
    *tile = &r->Image->Tiles[0];
    D3D9GraphTileObjects* o = Graphics_D3D9_TileObjects(*tile);
    if (o == nullptr) return nullptr;
    // A multisampled graph is drawn into its separate write surface. The multisampled flag tells
    // DrawPass to resolve it into the tile afterwards.
    if (o->WriteSurface != nullptr && IsGraphMultiSampled(handle)) {
        *multisampled = true;
        return o->WriteSurface;
    }
    return o->Surfaces[0];
}

// Failure or a non-positive size falls back to 1x1, so every later division by texW or texH has a
// non-zero divisor.
void TextureSize(int handle, float* w, float* h) {
    int tw = 1, th = 1;
    if (GetGraphTextureDimensions(handle, &tw, &th) < 0 || tw <= 0 || th <= 0) tw = th = 1;
    *w = static_cast<float>(tw);
    *h = static_cast<float>(th);
}

// Draws the pass: the built quad (or the explicit vertices) from the pass source into the pass destination.
int DrawPass(GraphFilterInfo* info, IDirect3DPixelShader9* shader, int divisor, const ExplicitVertex* vertices,
             int extraTexture) {
    // Returns -1 before drawing when the source has no texture or the destination has no surface.
    // A missing blend texture also returns -1, after the render target was already applied.
    GraphRecord* src = GetGraphRecord(info->SourceHandle);
    IDirect3DBaseTexture9* texture = FirstTexture(src);
    if (texture == nullptr) return -1;
    GraphTile* destTile = nullptr;
    bool multisampled = false;
    IDirect3DSurface9* target = TargetSurface(info->DestHandle, &destTile, &multisampled);
    if (target == nullptr) return -1;
    Graphics_D3D9_ApplyRenderTarget(target, 0);

    float texW = 1, texH = 1;
    TextureSize(info->SourceHandle, &texW, &texH);
    // The divisor shrinks only the destination quad; texture coordinates still span the whole
    // source rectangle. With X1 = 0, X2 = 64 and d = 4, a 16-pixel-wide quad samples 64 source
    // pixels.
    const int d = divisor > 0 ? divisor : 1;
    const int w = info->X2 - info->X1, h = info->Y2 - info->Y1;
    BuiltVertex quad[4] = {};
    IDirect3DBaseTexture9* second = nullptr;
    if (info->BlendFlag) {
        GraphRecord* b = GetGraphRecord(info->BlendHandle);
        second = FirstTexture(b);
        if (second == nullptr) return -1;
    } else if (extraTexture >= 0) {
        second = FirstTexture(GetGraphRecord(extraTexture));
    }
    // The quad is built only when the pass supplies no explicit vertices. Resample's vertices are
    // drawn as given.
    if (vertices == nullptr) {
        float bw = 1, bh = 1;
        int bx = info->BlendX, by = info->BlendY;
        if (info->BlendFlag) {
            TextureSize(info->BlendHandle, &bw, &bh);
            // A non-zero Reserved[0] replaces BlendX and BlendY as the sampling origin in the
            // blend graph.
            if (info->Reserved[0] != 0) bx = info->Reserved[0], by = info->Reserved[1];
        }
        for (int k = 0; k < 4; ++k) {
            // Bit 0 of k picks the right edge and bit 1 the bottom edge. The order top-left,
            // top-right, bottom-left, bottom-right is the one a two-triangle strip needs.
            const int x = k & 1, y = k >> 1;
            BuiltVertex& v = quad[k];
            // The half-pixel shift lines pre-transformed pixel centres up with texel centres. With
            // DestX = 10, w = 64 and d = 2, X runs from 9.5 to 41.5.
            v.X = static_cast<float>(info->DestX + (x ? w / d : 0)) - 0.5f;
            v.Y = static_cast<float>(info->DestY + (y ? h / d : 0)) - 0.5f;
            v.Rhw = 1.0f;
            v.Diffuse = 0xFFFFFFFFu;
            // Source coordinates are normalised by the texture size, not the rectangle. X1 = 32 on
            // a 256-wide texture gives U0 = 0.125.
            v.U0 = static_cast<float>(x ? info->X2 : info->X1) / texW;
            v.V0 = static_cast<float>(y ? info->Y2 : info->Y1) / texH;
            // The second pair addresses the blend graph over the same w by h area, not divided by
            // d, starting at bx, by.
            v.U1 = static_cast<float>(bx + (x ? w : 0)) / bw;
            v.V1 = static_cast<float>(by + (y ? h : 0)) / bh;
        }
    }
    // Pending batched vertices and model draws are flushed before the pass binds its own FVF,
    // shader and textures directly.
    Graphics_D3D9_FlushVertexBatch(0);
    MV1_FlushPendingModelDraw();
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_PrepareDrawToShader(0, -1, 1, 1);
    Graphics_D3D9_ApplyFVF(vertices != nullptr ? kFvfExplicit : kFvfBuilt);
    Graphics_D3D9_ApplyPixelShader(shader, 1);
    // Stage 1 gets the blend texture, or the extra graph, or null when neither applies.
    D3D9Dev_SetTexture(0, texture);
    D3D9Dev_SetTexture(1, second);
    if (vertices != nullptr)
        D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(ExplicitVertex));
    else
        D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(BuiltVertex));
    ++GraphicsSys.DrawCallCount;
    // The cache's own textures back on the device (the filter bound its textures past the cache).
    D3D9Dev_SetTexture(0, D3D9RenderState.Texture);
    D3D9Dev_SetTexture(1, D3D9RenderState.BlendTexture);
    // The pass ends the scene and resolves the write surface into the tile's texture. A later pass
    // that reads this graph then sees the result.
    if (multisampled) {
        Graphics_D3D9_EndScene();
        Graphics_D3D9_ResolveWriteSurface(destTile, 0);
    }
    return 0;
}

// Entry indexes g_shaders and the shader-entry table. Name overrides NameIndex, and Variant >= 0
// takes code from the built-in table. A non-zero Point switches to filter mode 0 for the pass.
// Divisor shrinks the quad. Extra is a graph bound at stage 1 when BlendFlag is off. Vertices
// replaces the built quad.
struct PassSpec {
    int Entry;
    int NameIndex = -1;
    const char* Name = nullptr;
    int Variant = -1;
    int Point = 0;
    int Divisor = 1;
    int Extra = -1;
    const ExplicitVertex* Vertices = nullptr;
};

// The common frame of a kind: the device, the sampling, the shader, the constants in layer 1, the draw, and the
// caller's shader and constants back.
int RunPass(GraphFilterInfo* info, const PassSpec& s, const float (*registers)[4], int count) {
    // The filter mode set here is not undone by RunPass. It stays until the next
    // SetTextureFilterMode call or until PopDrawState restores the saved mode.
    if (!Ready()) return -1;
    if (s.Point) SetTextureFilterMode(0);
    IDirect3DPixelShader9* shader =
        EntryShader(s.Entry, s.Name != nullptr ? s.Name : s.NameIndex >= 0 ? kFilterNames[s.NameIndex] : "",
                    s.Variant);
    if (shader == nullptr) return -1;
    D3D9RenderStateCache& c = D3D9RenderState;
    // The caller's shader and its user value are saved so they can be put back after the draw,
    // whatever the draw returns.
    IDirect3DPixelShader9* savedShader = c.PixelShader;
    const int savedUser = c.PixelShaderUser;
    Graphics_D3D9_ShaderConstants_SelectLayers(&D3D9ShaderConstants, 3u);
    // count rows of four floats go to layer 1 starting at register 0. The same range is unset
    // after the draw so they do not stay bound for the caller.
    if (count > 0) Graphics_D3D9_ShaderConstants_Set(&D3D9ShaderConstants, 3, 1, 0, count, registers, 0);
    const int result = DrawPass(info, shader, s.Divisor, s.Vertices, s.Extra);
    if (savedShader != nullptr)
        Graphics_D3D9_ApplyPixelShader(savedShader, savedUser);
    else
        Graphics_D3D9_ApplyPixelShaderNone(0);
    if (count > 0) Graphics_D3D9_ShaderConstants_Unset(&D3D9ShaderConstants, 3, 1, 0, count);
    return result;
}

// Builds one texture from a tiled source. Each hardware draw entry of r is drawn into the work
// graph at its destination offset and size, using its stored corner coordinates, and the batch is
// flushed so the next pass reads the finished image. Returns -1 when the work graph has no
// surface.
int AssembleSource(GraphRecord* r, int work) {
    GraphTile* tile = nullptr;
    bool multisampled = false;
    IDirect3DSurface9* target = TargetSurface(work, &tile, &multisampled);
    if (target == nullptr) return -1;
    Graphics_D3D9_ApplyRenderTarget(target, 0);
    for (int k = 0; k < r->Draw.Hard.Count; ++k) {
        const GraphDrawEntry& e = GraphDrawEntries(r)[k];
        UserVertex2D v[4] = {};
        for (int j = 0; j < 4; ++j) {
            v[j].X = static_cast<float>(e.DestX + ((j & 1) ? e.Width : 0)) - 0.5f;
            v[j].Y = static_cast<float>(e.DestY + ((j >> 1) ? e.Height : 0)) - 0.5f;
            v[j].Rhw = 1.0f;
            v[j].Blue = v[j].Green = v[j].Red = v[j].Alpha = 255;
            v[j].U = e.Corners[j].U;
            v[j].V = e.Corners[j].V;
        }
        Graphics_D3D9_DrawVerticesToShader(v, 4, D3DPT_TRIANGLESTRIP, r, 0, 0, 0, 0, 0, k);
    }
    Graphics_D3D9_FlushVertexBatch(0);
    return 0;
}

// Adapter with the callback signature that GraphFilter_ChoosePassDestination takes.
int GetWork(int floatFlag, int bits, int width, int height, int slot) {
    return Graphics_D3D9_Filter_GetWorkTexture(floatFlag, bits, width, height, slot);
}

// Saves the caller's state, then sets the filter defaults. Targets 1 to 7 are unbound so only
// target 0 is written. Depth test, fog and lighting are turned off. The blend mode is blendMode,
// or 14 when it is zero, with parameter 255. The depth-stencil surface is detached.
void PushDrawState(int blendMode) {
    D3D9FilterDrawState& s = g_saved;
    D3D9RenderStateCache& c = D3D9RenderState;
    for (int k = 0; k < 8; ++k) s.RenderTargets[k] = c.RenderTargets[k];
    for (int k = 1; k < 8; ++k)
        if (c.RenderTargets[k] != nullptr) Graphics_D3D9_ApplyRenderTarget(nullptr, k);
    GetDrawingBlendMode(&s.BlendMode, &s.BlendParam);
    s.AlphaTestMode = DrawSettings.AlphaTestMode;
    s.AlphaTestRef = DrawSettings.AlphaTestRef;
    s.DepthTest = c.ZEnable;
    s.FilterMode = DrawSettings.TextureFilterMode;
    s.Fog = c.FogEnable;
    s.Lighting = c.LightingEnable;
    Graphics_D3D9_ApplyZEnable(0);
    SetDrawingBlendMode(blendMode != 0 ? blendMode : 14, 255);
    SetTextureFilterMode(1);
    SetAlphaTestMode(8, 0);
    Graphics_D3D9_ApplyFogEnable(0);
    Graphics_D3D9_ApplyLightingEnable(0);
    s.DepthStencil = nullptr;
    if (Ready()) {
        // The surface obtained here is held until PopDrawState sets it back and releases it. When
        // the device is not ready it stays null, and the pop skips it.
        D3D9Dev_GetDepthStencilSurface(&s.DepthStencil);
        D3D9Dev_SetDepthStencilSurface(nullptr);
    }
    g_pushed = 1;
}

// Restores in roughly the reverse order of the push. Render targets come back before the viewport
// because setting a Direct3D 9 render target resets the viewport. The clip rectangle is then
// applied again with RefreshAll held at 1 for that call only.
void PopDrawState() {
    if (!g_pushed) return;
    g_pushed = 0;
    D3D9FilterDrawState& s = g_saved;
    D3D9RenderStateCache& c = D3D9RenderState;
    if (s.DepthStencil != nullptr) {
        D3D9Dev_SetDepthStencilSurface(s.DepthStencil);
        s.DepthStencil->Release();
        s.DepthStencil = nullptr;
    }
    for (int k = 0; k < 8; ++k)
        if (c.RenderTargets[k] != s.RenderTargets[k]) Graphics_D3D9_ApplyRenderTarget(s.RenderTargets[k], k);
    c.RefreshAll = 1;
    const RECT& clip = DrawSettings.Clip;
    Graphics_D3D9_ApplyViewportRect(clip.left, clip.top, clip.right, clip.bottom);
    c.RefreshAll = 0;
    Graphics_D3D9_ApplyLightingEnable(s.Lighting);
    Graphics_D3D9_ApplyFogEnable(s.Fog);
    SetAlphaTestMode(s.AlphaTestMode, s.AlphaTestRef);
    SetTextureFilterMode(s.FilterMode);
    SetDrawingBlendMode(s.BlendMode, s.BlendParam);
    Graphics_D3D9_ApplyZEnable(s.DepthTest);
}

}  // namespace

// Releases every entry's shader and zeroes its object. Every slot except 27 and 28 is reset to -1.
// EntryShader rebuilds each shader on its next use.
int Graphics_D3D9_Filter_ReleaseShaders() {
    for (int k = 0; k < GraphFilterShaderEntryCount; ++k) {
        if (g_shaders[k].PixelShader != nullptr || g_shaders[k].Code != nullptr)
            Graphics_D3D9_ReleaseShaderHandleObject(&g_shaders[k]);
        std::memset(&g_shaders[k], 0, sizeof g_shaders[k]);
        if (k != 27 && k != 28) GraphFilter_ShaderEntry(k) = -1;
    }
    return 0;
}

// Width and height are reduced to size classes, and the graph is created at 1 << class in each
// direction, so every class maps to one power-of-two size. Slots 0 and 1 give two distinct graphs
// of the same size. A cached handle is reused only while its record still exists.
int Graphics_D3D9_Filter_GetWorkTexture(int floatFlag, int bits, int width, int height, int slot) {
    const int cw = GraphFilter_SizeClass(width), ch = GraphFilter_SizeClass(height);
    if (cw < 0 || ch < 0 || slot < 0 || slot > 1) return -1;
    const int wide = floatFlag && bits >= 32 ? 1 : 0;
    int& entry = g_work[floatFlag ? 1 : 0][wide][cw][ch][slot];
    if (entry >= 0 && GetGraphRecord(entry) != nullptr) return entry;
    entry = -1;
    const int handle = GraphFilter_CreateWorkGraph(floatFlag, bits, 1 << cw, 1 << ch, 1);
    if (handle < 0) return -1;
    entry = handle;
    // Passes the handle together with the address of its cache entry to Handle_SetLostFlag.
    Handle_SetLostFlag(handle, &entry);
    return handle;
}

// Must be paired with Graphics_D3D9_FilterAfterPasses, since it begins a scene and pushes the draw
// state. A blend pass, or Hsb in mode 1, runs once. Other kinds take their count from kPassCounts,
// and a kind outside the table runs once. Without shader support every filter runs one pass.
int Graphics_D3D9_FilterBeginPasses(GraphFilterInfo* info, const GraphFilterParams* params) {
    int count = -1;
    if (info->BlendFlag) {
        count = 1;
    } else {
        const int kind = info->Kind;
        if ((kind == GraphFilterKind::Hsb || kind == GraphFilterKind::HsbPma) && params->Hsb.Mode == 1) count = 1;
        // A gradient map that reads the current multisampled draw target ends the scene and
        // resolves that target first, so the gradient texture holds what was drawn.
        if (kind == GraphFilterKind::GradientMap && params->GradientMap.Graph == GetDrawTargetHandle() &&
            IsGraphMultiSampled(params->GradientMap.Graph)) {
            GraphRecord* r = GetGraphRecord(params->GradientMap.Graph);
            Graphics_D3D9_EndScene();
            if (r != nullptr && r->Image != nullptr && r->Image->TileCount > 0)
                Graphics_D3D9_ResolveWriteSurface(&r->Image->Tiles[0], 0);
        }
        if (count < 0) count = kind >= 0 && kind < GraphFilterKind::Count ? kPassCounts[kind] : 1;
    }
    info->PassCount = GraphicsSys.ShadersAvailable ? count : 1;
    info->WorkGraphFlag = 1;
    Graphics_D3D9_BeginScene();
    PushDrawState(info->OptionB);
    return 0;
}

// Picks the next pass's source and destination. GetWork supplies work graphs and AssembleSource
// flattens tiled sources.
int Graphics_D3D9_FilterNextPass(GraphFilterInfo* info, int* currentSource, int* passDest) {
    return GraphFilter_ChoosePassDestination(info, currentSource, passDest, 1, GetWork, AssembleSource);
}

int Graphics_D3D9_FilterAfterPasses() {
    PopDrawState();
    return 0;
}

// ---- the kinds ----

int Graphics_D3D9_FilterMono(GraphFilterInfo* info, float u, float v) {
    // Row 0 holds the BT.601 luma weights. Row 1 holds the YCbCr-to-RGB chroma factors scaled by u
    // and v. With u = v = 0 row 1 is all zeros.
    const float r[2][4] = {{0.299f, 0.587f, 0.114f, 0.0f}, {1.402f * v, 0.34414f * u - 0.71414f * v, 1.772f * u, 0.0f}};
    PassSpec s{22, 0};
    s.Point = 1;
    return RunPass(info, s, r, 2);
}

// tapWidth 16 picks the 16-pixel shader, 32 the 32-pixel one, and any other value the 8-pixel one.
// Row 0 holds the texture size, rows 1 to 4 the sixteen weights, and rows 5 to 20 the tap offsets.
int Graphics_D3D9_FilterGauss(GraphFilterInfo* info, int tapWidth, float, const float* weights) {
    const int which = tapWidth == 16 ? 1 : tapWidth == 32 ? 2 : 0;
    float texW = 1, texH = 1;
    TextureSize(info->SourceHandle, &texW, &texH);
    float r[21][4] = {};
    r[0][0] = texW, r[0][1] = texH;
    for (int k = 0; k < 16; ++k) r[1 + k / 4][k % 4] = weights[k];
    for (int k = 0; k < 16; ++k) {
        // Offsets are 0, 1.5, 3.5, 5.5 and so on. Pass 0 writes them as x offsets and pass 1 as y
        // offsets. For k = 3 the offset is 5.5 texels, which is about 0.0215 on a 256-wide
        // texture.
        const float offset = k == 0 ? 0.0f : 1.5f + 2.0f * static_cast<float>(k - 1);
        if (info->PassIndex == 0)
            r[5 + k][0] = offset / texW;
        else
            r[5 + k][1] = offset / texH;
    }
    PassSpec s{which, 1 + which};
    if (RunPass(info, s, r, 21) < 0) return -1;
    // The extension runs only after the first pass and never for the screen.
    if (info->PassIndex != 0 || info->DestHandle == -2) return 0;
    // The rows below the rectangle repeat its last row: the destination drawn onto itself, its row dy + h - 1
    // stretched down to the bottom of its texture.
    float destW = 1, destH = 1;
    TextureSize(info->DestHandle, &destW, &destH);
    const int w = info->X2 - info->X1, h = info->Y2 - info->Y1;
    const float top = static_cast<float>(info->DestY + h);
    // Nothing is drawn when the rectangle already reaches the texture's bottom.
    if (top >= destH) return 0;
    UserVertex2D v[4] = {};
    // Samples the centre of the last written row. With DestY = 0, h = 100 and a 128-high texture,
    // V = 99.5 / 128.
    const float row = (static_cast<float>(info->DestY + h) - 0.5f) / destH;
    for (int j = 0; j < 4; ++j) {
        v[j].X = static_cast<float>(info->DestX + ((j & 1) ? w : 0)) - 0.5f;
        v[j].Y = ((j >> 1) ? destH : top) - 0.5f;
        v[j].Rhw = 1.0f;
        v[j].Blue = v[j].Green = v[j].Red = v[j].Alpha = 255;
        v[j].U = static_cast<float>(info->DestX + ((j & 1) ? w : 0)) / destW;
        v[j].V = row;
    }
    // Filter mode 0 keeps the stretch reading only that single row. Afterwards the mode goes back
    // to 1, the value PushDrawState set.
    SetTextureFilterMode(0);
    // The four strip corners become a triangle list of 0,1,2 and 2,1,3 order-swapped as 3,2,1.
    const UserVertex2D strip[6] = {v[0], v[1], v[2], v[3], v[2], v[1]};
    DrawPrimitive2DWithGraph(strip, 6, D3DPT_TRIANGLELIST, info->DestHandle, 0);
    Graphics_D3D9_FlushVertexBatch(0);
    SetTextureFilterMode(1);
    return 0;
}

// Divisor 2 uses one tap at the centre, 4 uses four taps at plus or minus one texel, and 8 uses a
// 4 by 4 grid at -3, -1, 1 and 3 texels. For 16 taps, k = 5 gives x = -1 and y = -1.
int Graphics_D3D9_FilterDownScale(GraphFilterInfo* info, int divisor) {
    float texW = 1, texH = 1;
    TextureSize(info->SourceHandle, &texW, &texH);
    float r[16][4] = {};
    int which = 0, taps = 1;
    if (divisor == 4) which = 1, taps = 4;
    if (divisor == 8) which = 2, taps = 16;
    for (int k = 0; k < taps; ++k) {
        float x = 0, y = 0;
        if (taps == 4) x = (k & 1) ? 1.0f : -1.0f, y = (k & 2) ? 1.0f : -1.0f;
        if (taps == 16) x = -3.0f + 2.0f * static_cast<float>(k % 4), y = -3.0f + 2.0f * static_cast<float>(k / 4);
        r[k][0] = x / texW, r[k][1] = y / texH;
    }
    PassSpec s{13 + which, 4 + which};
    s.Divisor = divisor > 0 ? divisor : 1;
    return RunPass(info, s, r, taps);
}

int Graphics_D3D9_FilterBrightClip(GraphFilterInfo* info, int comparison, float threshold, int fillFlag,
                                   const float* fillColor, int pma) {
    // Index is (comparison == 5) times 4, plus fill times 2, plus pma. Comparison 5 with fill and
    // pma = 1 gives 7, which selects BrightClipFillGreater_PMA.
    const int index = (comparison == 5 ? 1 : 0) * 4 + (fillFlag != 0 ? 1 : 0) * 2 + pma;
    float r[3][4] = {{threshold, threshold, threshold, threshold}, {0.299f, 0.587f, 0.114f, 0.0f}, {}};
    int count = 2;
    // Four floats are copied as row 2, and count rises to 3 only when a fill colour is given.
    if (fillColor != nullptr) std::memcpy(r[2], fillColor, sizeof r[2]), count = 3;
    PassSpec s{3 + index, 7 + index};
    s.Point = 1;
    return RunPass(info, s, r, count);
}

int Graphics_D3D9_FilterBrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int pma) {
    // Equal minimum and maximum give a zero scale instead of dividing by zero. Minimum 50 and
    // maximum 200 give about 0.196 and 1.7.
    const float range = maximum != minimum ? 255.0f / static_cast<float>(maximum - minimum) : 0.0f;
    const float r[1][4] = {{static_cast<float>(minimum) / 255.0f, range, 0.0f, 0.0f}};
    PassSpec s{11 + pma, 15 + pma};
    s.Point = 1;
    return RunPass(info, s, r, 1);
}

int Graphics_D3D9_FilterHsb(GraphFilterInfo* info, int mode, float hue, float saturation, float brightness,
                            int pma) {
    // Mode 0: to HSB, then back to RGB; mode 1 (hue lock): one pass.
    const int variant = mode == 1 ? 2 : info->PassIndex == 0 ? 0 : 1;
    // A positive saturation is multiplied by 5, so 0.2 becomes 1.0. Zero or a negative value
    // passes unchanged.
    const float r[3][4] = {{hue, saturation > 0.0f ? saturation * 5.0f : saturation, brightness, 0.0f},
                           {0.5f, 0.5f, 0.5f, 0.5f},
                           {1.0f, 1.0f, 1.0f, 1.0f}};
    // Variant 0 is RGB to HSB, 1 is HSB to RGB and 2 is hue lock. Each variant has a plain and a
    // PMA name.
    PassSpec s{16 + variant * 2 + pma, 17 + variant * 2 + pma};
    s.Point = 1;
    return RunPass(info, s, r, 3);
}

int Graphics_D3D9_FilterInvert(GraphFilterInfo* info, int pma) {
    PassSpec s{23 + pma, 23 + pma};
    s.Point = 1;
    return RunPass(info, s, nullptr, 0);
}

int Graphics_D3D9_FilterLevel(GraphFilterInfo* info, float minimum, float maximum, float, float outputMin,
                              float outputMax, int pma) {
    const float span = maximum - minimum;
    // A zero span gives a zero factor. The unnamed third float parameter is ignored. Stage 1
    // receives LevelGammaGraphRef's graph only when BlendFlag is off.
    const float r[1][4] = {{minimum, span != 0.0f ? 1.0f / span : 0.0f, outputMin, outputMax}};
    PassSpec s{25 + pma, 25 + pma};
    s.Extra = LevelGammaGraphRef();
    return RunPass(info, s, r, 1);
}

int Graphics_D3D9_FilterTwoColor(GraphFilterInfo* info, float threshold, const float* lowColor,
                                 const float* highColor, int pma) {
    // The threshold is normalised, so 128 becomes about 0.502. lowColor and highColor must each
    // point to four floats.
    float r[3][4] = {{0.299f, 0.587f, 0.114f, threshold / 255.0f}};
    std::memcpy(r[1], lowColor, sizeof r[1]);
    std::memcpy(r[2], highColor, sizeof r[2]);
    PassSpec s{29 + pma, 27 + pma};
    s.Point = 1;
    return RunPass(info, s, r, 3);
}

int Graphics_D3D9_FilterGradientMap(GraphFilterInfo* info, int gradientGraph, int reverse, int pma) {
    // Reverse times 2 plus pma selects GradientMap, its PMA form, or one of the two Rev forms.
    const int index = (reverse != 0 ? 1 : 0) * 2 + pma;
    const float r[1][4] = {{0.299f, 0.587f, 0.114f, 0.0f}};
    PassSpec s{31 + index, 29 + index};
    s.Point = 1;
    s.Extra = gradientGraph;
    return RunPass(info, s, r, 1);
}

int Graphics_D3D9_FilterReplacement(GraphFilterInfo* info, const std::uint8_t target[4],
                                    const std::uint8_t replacement[4], int pma) {
    // Bytes 0 and 2 are swapped into the registers. For example {10, 20, 30, 255} becomes 30/255,
    // 20/255, 10/255, 1.
    const float r[2][4] = {{target[2] / 255.0f, target[1] / 255.0f, target[0] / 255.0f, target[3] / 255.0f},
                           {replacement[2] / 255.0f, replacement[1] / 255.0f, replacement[0] / 255.0f,
                            replacement[3] / 255.0f}};
    PassSpec s{35 + pma, 33 + pma};
    s.Point = 1;
    return RunPass(info, s, r, 2);
}

int Graphics_D3D9_FilterPremultipliedAlpha(GraphFilterInfo* info) {
    PassSpec s{37, 35};
    s.Point = 1;
    return RunPass(info, s, nullptr, 0);
}

int Graphics_D3D9_FilterInterpolatedAlpha(GraphFilterInfo* info) {
    PassSpec s{38, 36};
    s.Point = 1;
    return RunPass(info, s, nullptr, 0);
}

int Graphics_D3D9_FilterYuvToRgb(GraphFilterInfo* info, int uvGraph) {
    float r[1][4];
    int index = 0;
    // The row values, the shader offset and the register count all come from
    // GraphFilter_YuvConstants. The uv graph is bound at stage 1.
    const int count = GraphFilter_YuvConstants(info, uvGraph, r[0], &index);
    PassSpec s{39 + index, 37 + index};
    s.Point = 1;
    s.Extra = uvGraph;
    return RunPass(info, s, r, count);
}

namespace {

// The explicit quad always starts at the destination origin and covers width by height, ignoring
// DestX and DestY. Row 1 x holds 2 / texW for bicubic and 1 / texW for Lanczos.
// GraphFilter_ResampleCoordinates fills each corner's eight coordinate pairs.
int Resample(GraphFilterInfo* info, int width, int height, bool lanczos) {
    float texW = 1, texH = 1;
    TextureSize(info->SourceHandle, &texW, &texH);
    const float r[2][4] = {{texW, texH, 0, 0}, {(lanczos ? 1.0f : 2.0f) / texW, 0, 0, 0}};
    ExplicitVertex quad[4] = {};
    for (int k = 0; k < 4; ++k) {
        const float u = static_cast<float>(k & 1), v = static_cast<float>(k >> 1);
        quad[k].X = u * static_cast<float>(width) - 0.5f;
        quad[k].Y = v * static_cast<float>(height) - 0.5f;
        quad[k].Rhw = 1.0f;
        quad[k].Diffuse = 0xFFFFFFFFu;
        GraphFilter_ResampleCoordinates(u, v, texW, texH, lanczos, quad[k].Uv);
    }
    PassSpec s{lanczos ? 44 : 43, lanczos ? 42 : 41};
    s.Point = 1;
    s.Vertices = quad;
    return RunPass(info, s, r, 2);
}

}  // namespace

int Graphics_D3D9_FilterBicubic(GraphFilterInfo* info, int width, int height) {
    return Resample(info, width, height, false);
}

int Graphics_D3D9_FilterLanczos3(GraphFilterInfo* info, int width, int height) {
    return Resample(info, width, height, true);
}

int Graphics_D3D9_FilterBasicBlend(GraphFilterInfo* info, int) {
    // A kind without a blend shader name fails before any state is touched. The unnamed int
    // parameter is ignored.
    const char* name = GraphFilter_BlendShaderName(info->Kind);
    if (name == nullptr) return -1;
    const float ratio = info->BlendRatio;
    const float r[2][4] = {{ratio, ratio, ratio, ratio}, {1, 1, 1, 1}};
    // Entries are numbered 50 plus the kind, and the shader is loaded by name rather than by list
    // index.
    PassSpec s{50 + info->Kind};
    s.Name = name;
    return RunPass(info, s, r, 2);
}

int Graphics_D3D9_FilterRgbaMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma) {
    GraphFilterMixChoice choice;
    GraphFilter_ChooseMixShader(info, red, green, blue, alpha, pma, &choice);
    const float ratio = info->BlendRatio;
    // Row 0 repeats the ratio, and row 1 holds each selector plus 0.5, so selector 2 becomes 2.5.
    const float r[2][4] = {{ratio, ratio, ratio, ratio},
                           {choice.Selectors[0] + 0.5f, choice.Selectors[1] + 0.5f, choice.Selectors[2] + 0.5f,
                            choice.Selectors[3] + 0.5f}};
    PassSpec s{choice.Entry};
    s.Name = choice.Name;
    s.Variant = choice.Variant;
    s.Point = 1;
    // The source and blend handles are swapped for this pass only. They are swapped back whatever
    // RunPass returns, so the caller's info is unchanged on return.
    if (choice.Swap) std::swap(info->SourceHandle, info->BlendHandle);
    const int result = RunPass(info, s, r, 2);
    if (choice.Swap) std::swap(info->SourceHandle, info->BlendHandle);
    return result;
}

}  // namespace RaZod
