// The Direct3D 11 back end's graph filters: each kind's pass drawn through its filter shader with the shader
// blit, the constants in the filter constant buffer (slot 3), the work textures, the assembly of tiled sources.
#include <cmath>
#include <cstring>

#include "Library/Main/DxGraphFilterHardware.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxMath.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Screen.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11StateInternal.h"

namespace RaZod {

using namespace Win32;

namespace {

// Filter shader file names by list index.
const char* const kFilterNames[] = {
    "Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso", "DownScaleX2.pso",
    "DownScaleX4.pso", "DownScaleX8.pso", "BrightClipLess.pso", "BrightClipLess_PMA.pso", "BrightClipFillLess.pso",
    "BrightClipFillLess_PMA.pso", "BrightClipGreater.pso", "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso",
    "BrightClipFillGreater_PMA.pso", "BrightnessScale.pso", "BrightnessScale_PMA.pso", "Hsb_HSB_BASE.pso",
    "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", "", "", "Invert.pso", "Invert_PMA.pso",
    "Level.pso", "Level_PMA.pso", "TwoColor.pso", "TwoColor_PMA.pso", "GradientMap.pso", "GradientMap_PMA.pso",
    "GradientMapRev.pso", "GradientMapRev_PMA.pso", "Replacement.pso", "Replacement_PMA.pso",
    "PremultipliedAlpha.pso", "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso",
    "Y2uv1ToRgb_RRA.pso", "Bicubic.pso", "Lanczos3.pso", "SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso",
    "FloatColorScale.pso",
};

// One shader object per filter table entry; the index is the same entry number that
// GraphFilter_ShaderEntry keeps a slot value for, so an entry counts as built only when both
// agree.
D3D11ShaderObject g_shaders[GraphFilterShaderEntryCount];

// Work-graph handle cache indexed as [float flag][width size class][height size class][slot 0 or
// 1]; -1 means no graph has been made for that combination yet.
int g_work[2][18][18][2];
// Runs once during static initialisation: every byte 0xFF makes every int entry -1, so the cache
// starts empty without a loop.
[[maybe_unused]] const bool g_workCleared = [] {
    std::memset(g_work, 0xFF, sizeof g_work);
    return true;
}();

// Pass, FilterNextPass, FilterBasicBlend and FilterRgbaMix answer -1 when this is false.
bool HasDevice() { return D3D11DeviceInfo.Device != nullptr; }

// The pixel shader of a table entry, made from the archive file (or a variant blob) on first use.
ID3D11PixelShader* EntryShader(int entry, const char* name, const D3D11ShaderCodeSlot* variant = nullptr) {
    // A reference, so the assignment at the end writes the entry number back into the shared slot
    // table.
    int& slot = GraphFilter_ShaderEntry(entry);
    D3D11ShaderObject& object = g_shaders[entry];
    // Fast path: the slot is marked and the shader exists. If the shader exists but the slot was
    // reset to -1, creation below is skipped and only the slot is marked again.
    if (slot >= 0 && object.PixelShader != nullptr) return object.PixelShader;
    if (object.PixelShader == nullptr) {
        const void* code = nullptr;
        int size = 0;
        if (variant != nullptr) {
            code = variant->Code;
            size = variant->Size;
        } else if (D3D11ShaderCode.BaseUnpacked) {
            std::int64_t offset = 0, bytes = 0;
            if (Archive_GetFileLocation(&D3D11ShaderCode.FilterArchive, DX_CHARCODEFORMAT_ASCII, name, &offset,
                                        &bytes) >= 0 &&
                bytes > 0) {
                // Points into the archive's memory image rather than a copy; the create call gets
                // owned 0 so that block is not released.
                code = static_cast<const std::uint8_t*>(Archive_GetMemoryImage(&D3D11ShaderCode.FilterArchive)) +
                       offset;
                size = static_cast<int>(bytes);
            }
        }
        // A missing file, an empty file or a failed create all end here. Zeroing the object
        // afterwards makes the next call try again from scratch.
        if (code == nullptr || size <= 0 ||
            Graphics_D3D11_CreateShaderHandleObject(&object, 1, code, size, 0, 0) < 0 ||
            object.PixelShader == nullptr) {
            Graphics_D3D11_ReleaseShaderHandleObject(&object);
            std::memset(&object, 0, sizeof object);
            if (variant != nullptr)
                Log_AddTextUtf16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました\n");
            else
                GraphFilter_LogShaderFailure(name);
            return nullptr;
        }
    }
    // Marks the entry as built so later calls take the fast path.
    slot = entry;
    return object.PixelShader;
}

// Writes registers into the filter constant buffer and uploads it.
void UploadConstants(const float (*registers)[4], int count) {
    // Both the record and its byte block must exist; otherwise the call does nothing and the pass
    // draws with whatever the buffer already holds.
    D3D11ConstantBufferInfo* record = D3D11ConstantBuffers.Standard[D3D11Buffer_FilterParams];
    std::uint8_t* bytes = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_FilterParams);
    if (record == nullptr || bytes == nullptr) return;
    // Each register is 16 bytes (four floats), so count 3 copies 48 bytes. Count 0 copies nothing
    // but still uploads, which lets Invert and the alpha passes send nullptr.
    if (count > 0) std::memcpy(bytes, registers, static_cast<std::size_t>(count) * 16);
    Graphics_D3D11_ConstantBuffer_Upload(record);
}

// The back-end objects of tile 0, or null when the record, image or tile list is missing or empty.
// Filters only ever read or write this first tile.
D3D11GraphTileObjects* FirstObjects(GraphRecord* r) {
    if (r == nullptr || r->Image == nullptr || r->Image->TileCount <= 0 || r->Image->Tiles == nullptr) return nullptr;
    return static_cast<D3D11GraphTileObjects*>(r->Image->Tiles[0].TextureBlock);
}

// Where a graph's pixels start inside its first texture.
void GraphOrigin(GraphRecord* r, int* x, int* y) {
    *x = *y = 0;
    // Only hardware images with at least one draw entry have an offset; every other graph starts
    // at (0, 0).
    if (r != nullptr && r->Image != nullptr && r->Image->Format.Hardware && r->Draw.Hard.Count > 0) {
        *x = GraphDrawEntries(r)[0].SrcX;
        *y = GraphDrawEntries(r)[0].SrcY;
    }
}

// The texture and render-target view a pass draws into.
bool DestinationOf(int handle, ID3D11Texture2D** texture, ID3D11RenderTargetView** view, int* ox, int* oy) {
    *ox = *oy = 0;
    // -2 stands for the screen. Its draw texture and render view are used, with no origin offset.
    if (handle == -2) {
        const D3D11ScreenObjects screen = Graphics_D3D11_ScreenTarget();
        *texture = screen.DrawTexture;
        *view = screen.RenderView;
        return *texture != nullptr && *view != nullptr;
    }
    GraphRecord* r = GetGraphRecord(handle);
    D3D11GraphTileObjects* o = FirstObjects(r);
    // A graph without render-target views cannot be a destination. When it is multisampled the
    // pass draws into the multisample texture and ResolveGraph later copies the result into the
    // plain one.
    if (o == nullptr || o->RenderTargetViews == nullptr) return false;
    *texture = o->MultisampleTexture != nullptr ? o->MultisampleTexture : o->Texture;
    *view = o->RenderTargetViews[0];
    GraphOrigin(r, ox, oy);
    return *texture != nullptr && *view != nullptr;
}

// A multisampled graph is drawn into its samples; its texture holds the pixels only once they are resolved.
void ResolveGraph(GraphRecord* r) {
    D3D11GraphTileObjects* o = FirstObjects(r);
    // Resolves surface 0, mip 0 of tile 0 only.
    if (o != nullptr && o->MultisampleTexture != nullptr) Graphics_D3D11_ResolveTileMultisample(&r->Image->Tiles[0], 0, 0);
}

// Per-pass draw options. Linear is passed to the blit as its filtering flag; Divisor shrinks the
// destination rectangle; Second and Third are graph handles for extra textures (-1 for none);
// SecondViews picks the depth view of the second graph; Vertices replaces the blit's own quad;
// Wrap is passed through as the blit's last argument.
struct PassDraw {
    ID3D11PixelShader* Shader = nullptr;
    int Linear = 0;
    int Divisor = 1;
    int Second = -1;
    int SecondViews = 0;
    const D3D11BltVertex* Vertices = nullptr;
    int Third = -1;
    int Wrap = 0;
};

// Draws one filter pass from the source graph's first texture into the destination with the given
// shader, using whatever constants were last uploaded. It returns -1 when the shader, source
// objects or destination are missing, or when the blit fails.
int DrawPass(GraphFilterInfo* info, const PassDraw& p) {
    if (p.Shader == nullptr) return -1;
    GraphRecord* src = GetGraphRecord(info->SourceHandle);
    D3D11GraphTileObjects* so = FirstObjects(src);
    if (so == nullptr || so->Texture == nullptr || so->ShaderView == nullptr) return -1;
    ID3D11Texture2D* destTexture = nullptr;
    ID3D11RenderTargetView* destView = nullptr;
    int dox = 0, doy = 0;
    if (!DestinationOf(info->DestHandle, &destTexture, &destView, &dox, &doy)) return -1;
    int sox = 0, soy = 0;
    GraphOrigin(src, &sox, &soy);
    const int d = p.Divisor > 0 ? p.Divisor : 1;
    const int w = info->X2 - info->X1, h = info->Y2 - info->Y1;
    const RECT sourceRect{info->X1 + sox, info->Y1 + soy, info->X2 + sox, info->Y2 + soy};
    // Rectangles are shifted by each graph's origin. Example: X1 10, X2 74 (w 64), DestX 0,
    // Divisor 4 and a destination origin of (2, 0) give a destination rectangle of x 2 to 18.
    const RECT destRect{info->DestX + dox, info->DestY + doy, info->DestX + dox + w / d, info->DestY + doy + h / d};

    ID3D11Texture2D* second = nullptr;
    ID3D11ShaderResourceView* secondView = nullptr;
    RECT secondRect{};
    // A blend graph takes the second texture slot and Second is ignored. A missing blend graph
    // fails the pass, while a missing Second graph only drops the second texture.
    if (info->BlendFlag) {
        GraphRecord* b = GetGraphRecord(info->BlendHandle);
        D3D11GraphTileObjects* bo = FirstObjects(b);
        if (bo == nullptr) return -1;
        int bx = info->BlendX, by = info->BlendY;
        // A nonzero Reserved[0] replaces the blend position with Reserved[0] and Reserved[1].
        if (info->Reserved[0] != 0) bx = info->Reserved[0], by = info->Reserved[1];
        int ox = 0, oy = 0;
        GraphOrigin(b, &ox, &oy);
        second = bo->Texture;
        secondView = bo->ShaderView;
        secondRect = RECT{bx + ox, by + oy, bx + ox + w, by + oy + h};
    } else if (p.Second >= 0) {
        GraphRecord* g = GetGraphRecord(p.Second);
        D3D11GraphTileObjects* go = FirstObjects(g);
        if (go != nullptr) {
            int ox = 0, oy = 0;
            GraphOrigin(g, &ox, &oy);
            second = go->Texture;
            // The depth view is used only when it is asked for and the graph has one; otherwise
            // the colour view is used.
            secondView = p.SecondViews && go->DepthShaderView != nullptr ? go->DepthShaderView : go->ShaderView;
            secondRect = RECT{ox, oy, ox + g->Width, oy + g->Height};
        }
    }
    ID3D11ShaderResourceView* thirdView = nullptr;
    if (p.Third >= 0)
        if (D3D11GraphTileObjects* to = FirstObjects(GetGraphRecord(p.Third))) thirdView = to->ShaderView;

    // Every texture the pass samples shows what was drawn into it, and a multisampled destination's texture
    // what the pass drew. What is queued for them is drawn out first.
    D3D11StateDetail::Flush();
    // Resolves happen after the flush so that anything queued for these graphs is already inside
    // their samples.
    ResolveGraph(src);
    if (info->BlendFlag) ResolveGraph(GetGraphRecord(info->BlendHandle));
    else if (p.Second >= 0) ResolveGraph(GetGraphRecord(p.Second));
    if (thirdView != nullptr) ResolveGraph(GetGraphRecord(p.Third));
    D3D11ConstantBufferInfo* buffers[1] = {D3D11ConstantBuffers.Standard[D3D11Buffer_FilterParams]};
    // The filter constants are always bound at constant-buffer slot 3, matching the slot the
    // filter shaders read.
    Graphics_D3D11_BindConstantBufferInfos(3, 1, buffers);
    // The blit's eighth argument is 1 only when OptionB is exactly 1. The third texture flag is
    // set only when the third graph has objects.
    const int drawn = Graphics_D3D11_ShaderBlt(so->Texture, so->ShaderView, &sourceRect, destTexture, destView, &destRect,
                                               p.Linear, info->OptionB == 1 ? 1 : 0, p.Shader, nullptr, second, secondView,
                                               second != nullptr ? &secondRect : nullptr, p.Vertices,
                                               thirdView != nullptr ? 1 : 0, thirdView, p.Wrap);
    // After the draw, a multisampled destination graph is resolved so that a following pass, or
    // the caller, reads the new pixels from its texture.
    if (info->DestHandle != -2) ResolveGraph(GetGraphRecord(info->DestHandle));
    return drawn < 0 ? -1 : 0;
}

// The shader of a filter kind's table entry and its file's list index.
ID3D11PixelShader* KindShader(int entry, int nameIndex) { return EntryShader(entry, kFilterNames[nameIndex]); }

// Shared path for the kinds: check the device, fetch or build the entry's shader, upload the
// registers, then draw. Constants are uploaded before DrawPass flushes and binds them.
int Pass(GraphFilterInfo* info, int entry, int nameIndex, const float (*registers)[4], int count, PassDraw p) {
    if (!HasDevice()) return -1;
    p.Shader = KindShader(entry, nameIndex);
    if (p.Shader == nullptr) return -1;
    UploadConstants(registers, count);
    return DrawPass(info, p);
}

// Falls back to 1 by 1 when the size is unavailable, so the texel-size divisions in the kinds
// never divide by zero.
void TextureSize(int handle, float* w, float* h) {
    int tw = 1, th = 1;
    if (GetGraphTextureDimensions(handle, &tw, &th) < 0 || tw <= 0 || th <= 0) tw = th = 1;
    *w = static_cast<float>(tw);
    *h = static_cast<float>(th);
}

// Puts a tiled source together in a work graph: each draw entry's tile is blitted with no filter
// shader to its DestX, DestY inside the work graph, offset by the work graph's origin.
int AssembleSource(GraphRecord* r, int work) {
    GraphRecord* w = GetGraphRecord(work);
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    int ox = 0, oy = 0;
    if (w == nullptr || !DestinationOf(work, &texture, &view, &ox, &oy)) return -1;
    for (int k = 0; k < r->Draw.Hard.Count; ++k) {
        const GraphDrawEntry& e = GraphDrawEntries(r)[k];
        D3D11GraphTileObjects* o = e.Tile != nullptr ? static_cast<D3D11GraphTileObjects*>(e.Tile->TextureBlock) : nullptr;
        // A tile without a texture stops the assembly with -1, leaving any pieces already drawn in
        // place. The blit results themselves are not checked.
        if (o == nullptr || o->Texture == nullptr) return -1;
        const RECT from{e.SrcX, e.SrcY, e.SrcX + e.Width, e.SrcY + e.Height};
        const RECT to{ox + e.DestX, oy + e.DestY, ox + e.DestX + e.Width, oy + e.DestY + e.Height};
        Graphics_D3D11_ShaderBlt(o->Texture, o->ShaderView, &from, texture, view, &to, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, 0, nullptr, 0);
    }
    return 0;
}

// Adapter matching the callback form of GraphFilter_ChoosePassDestination; the second argument is
// not needed here.
int GetWork(int floatFlag, int, int width, int height, int slot) {
    return Graphics_D3D11_Filter_GetWorkTexture(floatFlag, width, height, slot);
}

// The 64 sample vectors of the ambient-occlusion pass: irregular directions in the +z half-space, row i of
// length 0.1 + 0.9 (i / 64)^2.
const float (*SsaoSamples())[4] {
    // Built on the first call and kept for the life of the program; later calls return the same
    // table.
    static float table[64][4];
    static bool made = false;
    if (made) return table;
    std::uint32_t seed = 0x2545F491u;
    // A linear congruential step. The top 24 bits of the state give a value in [0, 1), which is
    // mapped to [-1, 1).
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    for (int i = 0; i < 64; ++i) {
        // The absolute value plus 0.05 keeps every z at 0.05 or more, so no vector lies on or
        // below the z = 0 plane before scaling.
        float x = next(), y = next(), z = std::fabs(next()) + 0.05f;
        const float len = std::sqrt(x * x + y * y + z * z);
        // Divides by the length to normalise, then scales to the row's length. Example: row 32
        // gets 0.1 + 0.9 * 0.25 = 0.325.
        const float scale = (0.1f + 0.9f * (i / 64.0f) * (i / 64.0f)) / len;
        table[i][0] = x * scale, table[i][1] = y * scale, table[i][2] = z * scale, table[i][3] = 1.0f;
    }
    // Each row holds a target row index followed by x, y and z. These vectors follow the same
    // length rule; for example, row 32's vector has length about 0.325.
    const float fixed[4][5] = {{0, -0.079099f, 0.057714f, 0.020306f},
                               {16, -0.112232f, 0.092746f, 0.056712f},
                               {32, 0.004501f, 0.324601f, 0.015450f},
                               {63, -0.230385f, 0.924516f, 0.192770f}};
    // Overwrites rows 0, 16, 32 and 63 of the generated table with the fixed vectors.
    for (const auto& f : fixed) {
        float* row = table[static_cast<int>(f[0])];
        row[0] = f[1], row[1] = f[2], row[2] = f[3], row[3] = 1.0f;
    }
    made = true;
    return table;
}

}  // namespace

// Releases every filter shader and clears its object, so the next EntryShader call for that entry
// builds it again.
int Graphics_D3D11_Filter_ReleaseShaders() {
    for (int k = 0; k < GraphFilterShaderEntryCount; ++k) {
        if (g_shaders[k].PixelShader != nullptr || g_shaders[k].Code != nullptr)
            Graphics_D3D11_ReleaseShaderHandleObject(&g_shaders[k]);
        std::memset(&g_shaders[k], 0, sizeof g_shaders[k]);
        // Entries 27 and 28 keep their slot values; every other slot returns to -1.
        if (k != 27 && k != 28) GraphFilter_ShaderEntry(k) = -1;
    }
    return 0;
}

// Returns a cached work graph for the given float flag, size classes and slot, creating it when
// the cache holds no live handle.
int Graphics_D3D11_Filter_GetWorkTexture(int floatFlag, int width, int height, int slot) {
    const int cw = GraphFilter_SizeClass(width), ch = GraphFilter_SizeClass(height);
    // An out-of-range size or a slot other than 0 or 1 yields -1.
    if (cw < 0 || ch < 0 || slot < 0 || slot > 1) return -1;
    int& entry = g_work[floatFlag ? 1 : 0][cw][ch][slot];
    // The cache hit is checked against a live record, so a handle that has since been deleted is
    // replaced.
    if (entry >= 0 && GetGraphRecord(entry) != nullptr) return entry;
    entry = -1;
    // The graph is 1 << class pixels on each side, so one graph serves every requested size within
    // that class.
    const int handle = GraphFilter_CreateWorkGraph(floatFlag, 32, 1 << cw, 1 << ch, 0);
    if (handle < 0) return -1;
    entry = handle;
    // Gives the handle the address of the cache slot. Together with the record check above, this
    // keeps the cache pointing at a live handle.
    Handle_SetLostFlag(handle, &entry);
    return handle;
}

// Sets how many passes a filter needs: 2 for an unblended Gauss (horizontal, then vertical) and 3
// for an unblended SSAO (occlusion, blur, mix), with work graphs between passes. Every other kind
// gets one pass.
int Graphics_D3D11_FilterBeginPasses(GraphFilterInfo* info, const GraphFilterParams*) {
    info->PassCount = 1;
    info->WorkGraphFlag = 0;
    if (!info->BlendFlag && info->Kind == GraphFilterKind::Gauss) {
        info->PassCount = 2;
        info->WorkGraphFlag = 1;
    } else if (!info->BlendFlag && info->Kind == GraphFilterKind::Ssao) {
        info->PassCount = 3;
        info->WorkGraphFlag = 1;
    }
    // A source corner that differs from the destination point also asks for a work graph, even for
    // single passes.
    if (info->X1 != info->DestX || info->Y1 != info->DestY) info->WorkGraphFlag = 1;
    return 0;
}

// Picks each pass's source and destination through the shared chooser, supplying this back end's
// work-texture and tile-assembly callbacks.
int Graphics_D3D11_FilterNextPass(GraphFilterInfo* info, int* currentSource, int* passDest) {
    if (!HasDevice()) return -1;
    return GraphFilter_ChoosePassDestination(info, currentSource, passDest, 0, GetWork, AssembleSource);
}

// ---- the kinds ----

int Graphics_D3D11_FilterMono(GraphFilterInfo* info, float u, float v) {
    // r0 holds the luma weights; r1 holds per-channel offsets computed from u and v. The kind uses
    // entry 22 with the first shader file.
    const float r[2][4] = {{0.299f, 0.587f, 0.114f, 0.0f}, {1.402f * v, 0.34414f * u - 0.71414f * v, 1.772f * u, 0.0f}};
    return Pass(info, 22, 0, r, 2, PassDraw{});
}

int Graphics_D3D11_FilterGauss(GraphFilterInfo* info, int tapWidth, float, const float* weights) {
    // A tap width of 16 selects the second shader and 32 the third; 8 and any other value select
    // the first.
    const int which = tapWidth == 16 ? 1 : tapWidth == 32 ? 2 : 0;
    float texW = 1, texH = 1;
    TextureSize(info->SourceHandle, &texW, &texH);
    float r[12][4] = {};
    // r0 to r3 take 16 weights, so weights must point to at least 16 floats.
    for (int k = 0; k < 16; ++k) r[k / 4][k % 4] = weights[k];
    for (int k = 0; k < 16; ++k) {
        // Offsets in texels are 0, 1.5, 3.5, 5.5 and so on, packed two (x, y) pairs per register
        // into r4 to r11. Pass 0 divides by the texture width along x; pass 1 divides by the
        // height along y. With linear sampling, an offset between two texels reads both.
        const float offset = k == 0 ? 0.0f : 1.5f + 2.0f * static_cast<float>(k - 1);
        float* pair = &r[4 + k / 2][(k % 2) * 2];
        if (info->PassIndex == 0)
            pair[0] = offset / texW, pair[1] = 0.0f;
        else
            pair[0] = 0.0f, pair[1] = offset / texH;
    }
    PassDraw p;
    p.Linear = 1;
    if (Pass(info, which, 1 + which, r, 12, p) < 0) return -1;
    // The edge fill below runs only after the horizontal pass, and only into a work graph.
    if (info->PassIndex != 0 || info->DestHandle == -2) return 0;
    // The rows below the rectangle repeat its last row, so the vertical pass reads an edge that stays put: the
    // last source row drawn again through the horizontal shader, stretched down to the texture's bottom.
    float destW = 1, destH = 1;
    TextureSize(info->DestHandle, &destW, &destH);
    const int w = info->X2 - info->X1, h = info->Y2 - info->Y1;
    const float top = static_cast<float>(info->DestY + h);
    // When the rectangle already reaches the bottom of the destination texture there are no rows
    // below it to fill.
    if (top >= destH) return 0;
    // The centre of the source's last row. Example: Y2 100 and a texture height of 128 give 99.5 /
    // 128.
    const float v = (static_cast<float>(info->Y2) - 0.5f) / texH;
    const float u0 = static_cast<float>(info->X1) / texW, u1 = static_cast<float>(info->X2) / texW;
    D3D11BltVertex quad[4] = {};
    const float xs[2] = {static_cast<float>(info->DestX), static_cast<float>(info->DestX + w)};
    const float ys[2] = {top, destH};
    // Bit 0 of k picks left or right (x and u); bit 1 picks top or bottom (y). Every corner
    // samples the same row v, which stretches that row down to the texture's bottom.
    for (int k = 0; k < 4; ++k) {
        quad[k].X = xs[k & 1];
        quad[k].Y = ys[k >> 1];
        quad[k].Uv[0][0] = (k & 1) ? u1 : u0;
        quad[k].Uv[0][1] = v;
    }
    // The constants uploaded by the pass above are still in the buffer, so this draw uses the same
    // weights and horizontal offsets.
    p.Shader = KindShader(which, 1 + which);
    p.Vertices = quad;
    return DrawPass(info, p);
}

int Graphics_D3D11_FilterDownScale(GraphFilterInfo* info, int divisor) {
    float texW = 1, texH = 1;
    TextureSize(info->SourceHandle, &texW, &texH);
    float r[8][4] = {};
    int which = 0, taps = 1;
    // Divisor 4 uses the X4 shader with 4 taps at plus or minus one texel, and 8 uses the X8
    // shader with 16 taps on a -3, -1, 1, 3 grid. Any other divisor uses the first shader with a
    // single tap at offset 0.
    if (divisor == 4) which = 1, taps = 4;
    if (divisor == 8) which = 2, taps = 16;
    for (int k = 0; k < taps; ++k) {
        float x = 0, y = 0;
        if (taps == 4) x = (k & 1) ? 1.0f : -1.0f, y = (k & 2) ? 1.0f : -1.0f;
        if (taps == 16) x = -3.0f + 2.0f * static_cast<float>(k % 4), y = -3.0f + 2.0f * static_cast<float>(k / 4);
        float* pair = &r[k / 2][(k % 2) * 2];
        pair[0] = x / texW, pair[1] = y / texH;
    }
    PassDraw p;
    p.Linear = 1;
    p.Divisor = divisor > 0 ? divisor : 1;
    // (taps + 1) / 2 registers hold the offset pairs: 1 register for 1 tap, 2 for 4 taps and 8 for
    // 16 taps.
    return Pass(info, 13 + which, 4 + which, r, (taps + 1) / 2, p);
}

int Graphics_D3D11_FilterBrightClip(GraphFilterInfo* info, int comparison, float threshold, int fillFlag,
                                    const float* fillColor, int pma) {
    const int greater = comparison == 5 ? 1 : 0, fill = fillFlag != 0 ? 1 : 0;
    // Comparison 5 means greater. Example: greater with fill and pma 1 gives index 7, entry 10 and
    // file 14, BrightClipFillGreater_PMA.
    const int index = greater * 4 + fill * 2 + pma;
    // r0 holds the threshold in all four lanes and r1 the luma weights. r2 is sent only when a
    // fill colour is given, so a missing colour uploads 2 registers.
    float r[3][4] = {{threshold, threshold, threshold, threshold}, {0.299f, 0.587f, 0.114f, 0.0f}, {}};
    int count = 2;
    if (fillColor != nullptr) {
        std::memcpy(r[2], fillColor, sizeof r[2]);
        count = 3;
    }
    return Pass(info, 3 + index, 7 + index, r, count, PassDraw{});
}

int Graphics_D3D11_FilterBrightnessScale(GraphFilterInfo* info, int minimum, int maximum, int pma) {
    // Example: minimum 64 and maximum 192 send 0.251 and 255 / 128 = 1.99. Equal bounds send a
    // scale of 0.
    const float range = maximum != minimum ? 255.0f / static_cast<float>(maximum - minimum) : 0.0f;
    const float r[1][4] = {{static_cast<float>(minimum) / 255.0f, range, 0.0f, 0.0f}};
    return Pass(info, 11 + pma, 15 + pma, r, 1, PassDraw{});
}

int Graphics_D3D11_FilterHsb(GraphFilterInfo* info, int mode, float hue, float saturation, float brightness,
                             int pma) {
    const int variant = mode == 1 ? 1 : 0;
    // A positive saturation is multiplied by 5 (for example 0.2 becomes 1.0); zero and negative
    // values pass unchanged. Mode 1 selects the hue-lock shaders.
    const float r[3][4] = {{hue, saturation > 0.0f ? saturation * 5.0f : saturation, brightness, 0.0f},
                           {0.5f, 0.5f, 0.5f, 0.5f},
                           {1.0f, 1.0f, 1.0f, 1.0f}};
    return Pass(info, 16 + variant * 2 + pma, 17 + variant * 2 + pma, r, 3, PassDraw{});
}

int Graphics_D3D11_FilterInvert(GraphFilterInfo* info, int pma) {
    return Pass(info, 23 + pma, 23 + pma, nullptr, 0, PassDraw{});
}

int Graphics_D3D11_FilterLevel(GraphFilterInfo* info, float minimum, float maximum, float, float outputMin,
                               float outputMax, int pma) {
    const float span = maximum - minimum;
    // A zero input span sends 0 rather than dividing by zero.
    const float r[1][4] = {{minimum, span != 0.0f ? 1.0f / span : 0.0f, outputMin, outputMax}};
    PassDraw p;
    p.Linear = 1;
    // The level pass samples the graph returned by LevelGammaGraphRef as its second texture.
    p.Second = LevelGammaGraphRef();
    return Pass(info, 25 + pma, 25 + pma, r, 1, p);
}

int Graphics_D3D11_FilterTwoColor(GraphFilterInfo* info, float threshold, const float* lowColor,
                                  const float* highColor, int pma) {
    // r0 holds the luma weights with the threshold scaled to 0 to 1 in w. r1 and r2 copy four
    // floats each from the low and high colours, which must not be null.
    float r[3][4] = {{0.299f, 0.587f, 0.114f, threshold / 255.0f}};
    std::memcpy(r[1], lowColor, sizeof r[1]);
    std::memcpy(r[2], highColor, sizeof r[2]);
    return Pass(info, 29 + pma, 27 + pma, r, 3, PassDraw{});
}

int Graphics_D3D11_FilterGradientMap(GraphFilterInfo* info, int gradientGraph, int reverse, int pma) {
    // Reverse adds 2 to the index, so pma 1 with reverse gives entry 34 and file 32,
    // GradientMapRev_PMA. The gradient graph is bound as the second texture.
    const int index = (reverse != 0 ? 1 : 0) * 2 + pma;
    const float r[1][4] = {{0.299f, 0.587f, 0.114f, 0.0f}};
    PassDraw p;
    p.Second = gradientGraph;
    return Pass(info, 31 + index, 29 + index, r, 1, p);
}

int Graphics_D3D11_FilterReplacement(GraphFilterInfo* info, const std::uint8_t target[4],
                                     const std::uint8_t replacement[4], int pma) {
    // The colours arrive as bytes blue, green, red, alpha.
    const float r[2][4] = {{target[2] / 255.0f, target[1] / 255.0f, target[0] / 255.0f, target[3] / 255.0f},
                           {replacement[2] / 255.0f, replacement[1] / 255.0f, replacement[0] / 255.0f,
                            replacement[3] / 255.0f}};
    return Pass(info, 35 + pma, 33 + pma, r, 2, PassDraw{});
}

int Graphics_D3D11_FilterPremultipliedAlpha(GraphFilterInfo* info) {
    return Pass(info, 37, 35, nullptr, 0, PassDraw{});
}

int Graphics_D3D11_FilterInterpolatedAlpha(GraphFilterInfo* info) {
    return Pass(info, 38, 36, nullptr, 0, PassDraw{});
}

namespace {

// The channel count of a graph's texture format: 1 or 2 for the plane textures, 0 for colour formats.
int TextureChannels(GraphRecord* graph) {
    D3D11GraphTileObjects* o = FirstObjects(graph);
    if (o == nullptr || o->Texture == nullptr) return 0;
    D3D11_TEXTURE2D_DESC d{};
    D3D11Tex2D_GetDesc(o->Texture, &d);
    const PixelFormat* f = Graphics_D3D11_GetFormatColorData(d.Format);
    return f != nullptr ? f->channelCount : 0;
}

}  // namespace

int Graphics_D3D11_FilterYuvToRgb(GraphFilterInfo* info, int uvGraph) {
    float r[2][4] = {};
    int index = 0;
    // GraphFilter_YuvConstants fills r0 and chooses which of the four conversion shaders to use.
    GraphFilter_YuvConstants(info, uvGraph, r[0], &index);
    // r1 names the channels the shader reads: a one- or two-channel plane texture keeps luma and U in its first
    // channel and V in its second; a colour texture keeps them in blue, blue and green, as the software form
    // reads them. The luma graph's own format decides, also when its tiles were first put together in a colour
    // work texture: drawing a plane texture into one keeps its channels in red and green.
    GraphRecord* luma = info->SourceGraph != nullptr ? info->SourceGraph : GetGraphRecord(info->SourceHandle);
    const int yChannels = TextureChannels(luma);
    const int uvChannels = uvGraph >= 0 ? TextureChannels(GetGraphRecord(uvGraph)) : 0;
    // Example: a one-channel luma plane and a two-channel UV plane give r1 = (0, 0, 1). Colour
    // textures for both give (2, 2, 1). With no UV graph (uvGraph below 0) its channel count is 0,
    // so r1 = (y choice, 2, 1).
    r[1][0] = yChannels == 1 || yChannels == 2 ? 0.0f : 2.0f;
    r[1][1] = uvChannels == 1 || uvChannels == 2 ? 0.0f : 2.0f;
    r[1][2] = uvChannels == 1 ? 0.0f : 1.0f;
    PassDraw p;
    p.Second = uvGraph;
    return Pass(info, 39 + index, 37 + index, r, 2, p);
}

namespace {

// Bicubic and Lanczos3: the whole source texture into (0, 0)-(W, H) of the pass destination.
int Resample(GraphFilterInfo* info, int width, int height, bool lanczos) {
    float texW = 1, texH = 1;
    TextureSize(info->SourceHandle, &texW, &texH);
    // r0 holds the source texture size and a texel step of 1 / width for Lanczos3 or 2 / width for
    // bicubic.
    const float r[1][4] = {{texW, texH, (lanczos ? 1.0f : 2.0f) / texW, 0.0f}};
    D3D11BltVertex quad[4] = {};
    // Bit 0 of k picks the right edge and bit 1 the bottom, so the quad covers (0, 0)-(width,
    // height). Its texture coordinates come from the shared resample helper.
    for (int k = 0; k < 4; ++k) {
        const float u = static_cast<float>(k & 1), v = static_cast<float>(k >> 1);
        quad[k].X = u * static_cast<float>(width);
        quad[k].Y = v * static_cast<float>(height);
        GraphFilter_ResampleCoordinates(u, v, texW, texH, lanczos, quad[k].Uv);
    }
    PassDraw p;
    p.Vertices = quad;
    return lanczos ? Pass(info, 44, 42, r, 1, p) : Pass(info, 43, 41, r, 1, p);
}

}  // namespace

int Graphics_D3D11_FilterBicubic(GraphFilterInfo* info, int width, int height) {
    return Resample(info, width, height, false);
}

int Graphics_D3D11_FilterLanczos3(GraphFilterInfo* info, int width, int height) {
    return Resample(info, width, height, true);
}

int Graphics_D3D11_FilterSsao(GraphFilterInfo* info, int depthGraph, const float* values, int color, float value5,
                              int colorGraph) {
    float texW = 1, texH = 1;
    TextureSize(info->SourceHandle, &texW, &texH);
    PassDraw p;
    p.Second = depthGraph;
    p.SecondViews = 1;
    if (info->PassIndex == 0) {
        // 74 registers, 1184 bytes, kept in static storage and cleared on each call: r0 holds the
        // caller's four values and r1 holds near, far and the texture size.
        static float r[74][4];
        std::memset(r, 0, sizeof r);
        std::memcpy(r[0], values, sizeof r[0]);
        const TransformState& t = DrawSettings.Transform;
        r[1][0] = static_cast<float>(t.Near), r[1][1] = static_cast<float>(t.Far), r[1][2] = texW, r[1][3] = texH;
        Matrix4 inverse{};
        InvertMatrix(&inverse, t.ProjectionF);
        // The transpose puts column i of the projection matrix and of its inverse into registers 2
        // + i and 6 + i.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                r[2 + i][j] = t.ProjectionF.m[j][i];
                r[6 + i][j] = inverse.m[j][i];
            }
        // Registers 10 to 73 take the 64 sample vectors.
        std::memcpy(r[10], SsaoSamples(), 64 * sizeof r[0]);
        // The pattern graph is bound as the third texture with wrap addressing; the depth graph's
        // depth view is the second texture.
        p.Third = GetFilterPatternGraph();
        p.Wrap = 1;
        return Pass(info, 45, 43, r, 74, p);
    }
    if (info->PassIndex == 1) {
        // The blur pass sends 0.1 and the texture size, keeping the depth graph as its second
        // texture.
        const float r[2][4] = {{0.1f, 0, 0, 0}, {texW, texH, 0, 0}};
        return Pass(info, 46, 44, r, 2, p);
    }
    int red = 0, green = 0, blue = 0;
    // The mix pass splits the colour code into red, green and blue, and sends them with value5.
    SplitScreenColorCode(static_cast<std::uint32_t>(color), &red, &green, &blue);
    const float r[2][4] = {{red / 255.0f, green / 255.0f, blue / 255.0f, 0.0f}, {value5, 0, 0, 0}};
    p.Second = colorGraph;
    // The colour graph replaces the depth graph, and its colour view is read instead of a depth
    // view.
    p.SecondViews = 0;
    return Pass(info, 47, 45, r, 2, p);
}

int Graphics_D3D11_FilterFloatColorScale(GraphFilterInfo* info, const float* values) {
    float r[2][4];
    // Copies two registers, so values must hold at least 8 floats.
    std::memcpy(r, values, sizeof r);
    return Pass(info, 49, 46, r, 2, PassDraw{});
}

int Graphics_D3D11_FilterBasicBlend(GraphFilterInfo* info, int) {
    if (!HasDevice()) return -1;
    const char* name = GraphFilter_BlendShaderName(info->Kind);
    // Kinds without a blend shader name fail with -1 before any draw.
    if (name == nullptr) return -1;
    PassDraw p;
    // Blend kinds use entry 50 plus the kind number. Unlike the other kinds, this path uploads and
    // draws directly instead of going through Pass.
    p.Shader = EntryShader(50 + info->Kind, name);
    if (p.Shader == nullptr) return -1;
    // OptionA is passed as the blit's filtering flag, and r0 carries the blend ratio in all four
    // lanes.
    p.Linear = info->OptionA;
    const float r = info->BlendRatio;
    const float c[1][4] = {{r, r, r, r}};
    UploadConstants(c, 1);
    return DrawPass(info, p);
}

int Graphics_D3D11_FilterRgbaMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma) {
    if (!HasDevice()) return -1;
    GraphFilterMixChoice choice;
    GraphFilter_ChooseMixShader(info, red, green, blue, alpha, pma, &choice);
    PassDraw p;
    if (choice.Variant >= 0) {
        // A variant index uses a built-in code blob instead of an archive file; a failure to build
        // it is logged with the RGBAMixS message.
        p.Shader = EntryShader(choice.Entry, "", &D3D11ShaderCode.Filter[choice.Variant]);
    } else {
        p.Shader = EntryShader(choice.Entry, choice.Name);
    }
    if (p.Shader == nullptr) return -1;
    p.Linear = info->OptionA;
    const float ratio = info->BlendRatio;
    // r1 sends each of the four selectors plus 0.5; for example, a selector of 2 is sent as 2.5.
    const float c[2][4] = {{ratio, ratio, ratio, ratio},
                           {choice.Selectors[0] + 0.5f, choice.Selectors[1] + 0.5f, choice.Selectors[2] + 0.5f,
                            choice.Selectors[3] + 0.5f}};
    UploadConstants(c, 2);
    // The handles are swapped back after the draw whether it succeeded or not, so the caller's
    // info is unchanged on return.
    if (choice.Swap) std::swap(info->SourceHandle, info->BlendHandle);
    const int result = DrawPass(info, p);
    if (choice.Swap) std::swap(info->SourceHandle, info->BlendHandle);
    return result;
}

}  // namespace RaZod
