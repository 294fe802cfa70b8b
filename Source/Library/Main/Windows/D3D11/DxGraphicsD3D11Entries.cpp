// The Direct3D 11 back end's non-drawing entry points: graph textures and their views, fills, clears, pixel reads,
// locks through staging textures, copies from the draw target, draw targets, render-target slots and depth
// buffers, the draw area and projection, the additive colour, the blend graph, fog, texture addressing, the state
// re-send, and the objects of shader, buffer and constant-buffer handles.
#include <algorithm>
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/DxModel.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Mask.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Screen.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Shader.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11StateInternal.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

using namespace Win32;
using namespace D3D11StateDetail;

namespace {

constexpr UINT kMiscTextureCube = 0x4;

// Draws out the batch and any held-back model draw.
void FlushAll() {
    // Every entry point below calls this before it clears, reads, copies or rebinds a target or
    // resource. The queued 2D vertices go out first, then any held-back model draw, so both are
    // drawn under the state they were queued with.
    Graphics_D3D11_FlushVertexBatch(-1, 0);
    MV1_FlushPendingModelDraw();
}

// A tile's back-end block is viewed as this back end's objects. The result is null for a null
// tile, and also when the tile's block was never set.
D3D11GraphTileObjects* Objects(const GraphTile* tile) {
    return tile != nullptr ? static_cast<D3D11GraphTileObjects*>(tile->TextureBlock) : nullptr;
}

// Answers null when the graph, its image or its tile array is missing or the tile count is zero.
// The draw-target code below only ever works with this first tile.
GraphTile* FirstTile(const GraphRecord* graph) {
    if (graph == nullptr || graph->Image == nullptr || graph->Image->TileCount <= 0 || graph->Image->Tiles == nullptr)
        return nullptr;
    return &graph->Image->Tiles[0];
}

// A cube map keeps views for six faces. Mips treats a zero or negative level count as one, so
// arrays sized faces x mips always have at least one entry.
int Faces(const GraphImage* image) { return image->Format.CubeMap ? 6 : 1; }
int Mips(const GraphImage* image) { return image->MipLevels > 0 ? image->MipLevels : 1; }

// The render-target view of a tile for a surface (cube face) and mip, or null.
ID3D11RenderTargetView* TileTargetView(const GraphImage* image, const D3D11GraphTileObjects* o, int surface, int mip) {
    // Views are stored face-major at face x mips + mip. Out-of-range arguments are clamped, not
    // refused: with 6 faces and 3 mips, surface 7 and mip 5 become 5 and 2, giving index 5 x 3 + 2
    // = 17, the last entry.
    if (o == nullptr || o->RenderTargetViews == nullptr) return nullptr;
    const int faces = Faces(image), mips = Mips(image);
    const int index = std::clamp(surface, 0, faces - 1) * mips + std::clamp(mip, 0, mips - 1);
    return o->RenderTargetViews[index];
}

// The texture drawing lands in: the multisample texture when there is one.
ID3D11Texture2D* TileDrawTexture(const D3D11GraphTileObjects* o) {
    // A multisampled tile renders into its multisample texture, which ResolveTileMultisample later
    // resolves into Texture. Code that draws into or locks a target uses this texture; code that
    // samples uses Texture.
    return o->MultisampleTexture != nullptr ? o->MultisampleTexture : o->Texture;
}

bool IsDrawable(const GraphRecord* graph) {
    // Only images created as draw targets get render-target views. Callers use this test to choose
    // between a GPU path and a CPU one.
    return graph != nullptr && graph->Image != nullptr && graph->Image->Format.DrawTarget != 0;
}

// The graph in render-target slot `slot` of the front end, or null.
GraphRecord* SlotGraph(int slot) {
    // A zero or negative handle, or a handle of another type, gives null. Screen handles therefore
    // never reach GetGraphRecord.
    const int handle = DrawSettings.RenderTargets[slot];
    if (handle <= 0 || Handle_GetType(handle) != HandleType_Graph) return nullptr;
    return GetGraphRecord(handle, 1);
}

template <class T>
void ReleaseWith(T*& object, int (*release)(T*)) {
    // The release function is called only for a non-null object. The pointer is cleared either
    // way, so releasing the same field twice does nothing the second time.
    if (object != nullptr) release(object);
    object = nullptr;
}

// ---- the lock ----

ID3D11Texture2D* g_lockStaging = nullptr;

int UnitToByte(float v) {
    // The negated test sends NaN to 0 along with zero and negatives. Values of 1 or more give 255,
    // and the rest truncate: 0.5 gives 127.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<int>(v * 255.0f);
}

float ChannelUnit(const std::uint8_t* at, const PixelFormat& f) {
    // A 16-bit float channel goes through HalfToFloat and other floats are read as 32-bit. A
    // 16-bit integer is divided by 65535 and anything else is one byte over 255. Float values are
    // not clamped here; UnitToByte does that.
    if (f.isFloat) {
        if (f.channelBits == 16) {
            std::uint16_t h;
            std::memcpy(&h, at, 2);
            return HalfToFloat(h);
        }
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    if (f.channelBits == 16) {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return static_cast<float>(v) / 65535.0f;
    }
    return static_cast<float>(*at) / 255.0f;
}

// The pixel at `at` as 0xFFRRGGBB.
std::uint32_t DecodePixel(const PixelFormat& f, const std::uint8_t* at) {
    int r = 0, g = 0, b = 0;
    // Formats with channel data are read per channel, and green or blue missing from the format
    // stay at 1.0. For example, a one-channel format holding 0.25 decodes as 0xFF3FFFFF: red is
    // 63, green and blue are 255.
    if (f.channelCount != 0) {
        const int step = f.channelBits / 8;
        float unit[3] = {1.0f, 1.0f, 1.0f};
        for (int c = 0; c < std::min<int>(3, f.channelCount); ++c) unit[c] = ChannelUnit(at + c * step, f);
        r = UnitToByte(unit[0]);
        g = UnitToByte(unit[1]);
        b = UnitToByte(unit[2]);
    } else {
        std::uint32_t pixel = 0;
        // A packed pixel is copied into the low bytes of a zeroed word, at most four bytes of it,
        // and unpacked through the format's description. The alpha that comes back is discarded.
        std::memcpy(&pixel, at, std::min<int>(4, f.bytesPerPixel));
        int a = 0;
        UnpackPixelColor(&f, pixel, &r, &g, &b, &a);
    }
    // The top byte is always 0xFF whatever the pixel's alpha. Each channel is masked to eight bits
    // before shifting.
    return 0xFF000000u | static_cast<std::uint32_t>(r & 0xFF) << 16 | static_cast<std::uint32_t>(g & 0xFF) << 8 |
           static_cast<std::uint32_t>(b & 0xFF);
}

// ---- graph tile creation ----

int LogFormatFailure(const char16_t* text, DXGI_FORMAT format, int width, int height) {
    // The format code and size go into the log line, and -1 is returned so callers can return this
    // call's result directly.
    Log_AddFormatUtf16(text, static_cast<int>(format), width, height);
    return -1;
}

// Only objects that are still null are created, so a second call on a tile fills gaps and keeps
// what exists. A failure returns -1 and leaves the objects made so far for ReleaseTile to free.
int CreateTile(GraphImage* image, GraphTile& tile, DXGI_FORMAT format, int samples, int quality, int async) {
    D3D11GraphTileObjects& o = *Objects(&tile);
    const bool cube = image->Format.CubeMap != 0;
    const bool drawable = image->Format.DrawTarget != 0;
    const int faces = Faces(image), mips = Mips(image);
    const UINT width = static_cast<UINT>(tile.TextureWidth), height = static_cast<UINT>(tile.TextureHeight);
    // Array size is the face count and the level count is Mips. The shader-resource bind is always
    // set; the render-target bind is added only for draw targets, and the cube flag only for cube
    // maps.
    D3D11_TEXTURE2D_DESC desc{width, height, static_cast<UINT>(mips), static_cast<UINT>(faces), format, {1, 0},
                              D3D11_USAGE_DEFAULT,
                              drawable ? D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET
                                       : D3D11_BIND_SHADER_RESOURCE,
                              0, cube ? kMiscTextureCube : 0u};
    // The multisample texture has a single level and only the render-target bind. It is drawn into
    // and resolved, never sampled.
    if (samples > 1 && o.MultisampleTexture == nullptr) {
        D3D11_TEXTURE2D_DESC ms = desc;
        ms.MipLevels = 1;
        ms.SampleDesc = DXGI_SAMPLE_DESC{static_cast<UINT>(samples), static_cast<UINT>(quality)};
        ms.BindFlags = D3D11_BIND_RENDER_TARGET;
        if (D3D11Dev_CreateTexture2D_OnMainThread(&ms, nullptr, &o.MultisampleTexture, async) < 0) {
            o.MultisampleTexture = nullptr;
            Log_AddTextUtf16(u"マルチサンプルテクスチャの作成に失敗しました\n");
            return -1;
        }
    }
    // A failed create leaves the pointer null, which a later call treats as still to be made.
    if (o.Texture == nullptr && D3D11Dev_CreateTexture2D_OnMainThread(&desc, nullptr, &o.Texture, async) < 0) {
        o.Texture = nullptr;
        Log_AddTextUtf16(u"テクスチャの作成に失敗しました\n");
        return -1;
    }
    if (drawable) {
        // One slot per face and mip, zero-filled so the loop below can tell which views are still
        // to be created.
        if (o.RenderTargetViews == nullptr) {
            o.RenderTargetViews = static_cast<ID3D11RenderTargetView**>(
                DXALLOC(sizeof(ID3D11RenderTargetView*) * static_cast<std::size_t>(faces * mips)));
            if (o.RenderTargetViews == nullptr) return -1;
            std::memset(o.RenderTargetViews, 0, sizeof(ID3D11RenderTargetView*) * static_cast<std::size_t>(faces * mips));
        }
        for (int f = 0; f < faces; ++f)
            for (int m = 0; m < mips; ++m) {
                ID3D11RenderTargetView*& view = o.RenderTargetViews[f * mips + m];
                if (view != nullptr) continue;
                // A cube face is one slice of a 2D array view; other graphs have a 2D view of the mip.
                D3D11_RENDER_TARGET_VIEW_DESC vd{format,
                                                 cube                              ? D3D11_VIEW_DIMENSION_TEXTURE2DARRAY
                                                 : o.MultisampleTexture != nullptr ? D3D11_VIEW_DIMENSION_TEXTURE2DMS
                                                                                   : D3D11_VIEW_DIMENSION_TEXTURE2D,
                                                 static_cast<UINT>(m), {cube ? static_cast<UINT>(f) : 0u},
                                                 {cube ? 1u : 0u}};
                // A multisample view addresses the texture's only level, so the mip slice taken
                // from the initialiser is reset to 0.
                if (o.MultisampleTexture != nullptr) vd.MipSlice = 0;
                if (D3D11Dev_CreateRenderTargetView_OnMainThread(TileDrawTexture(&o), &vd, &view, async) < 0) {
                    view = nullptr;
                    return LogFormatFailure(
                        u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                        format, tile.TextureWidth, tile.TextureHeight);
                }
            }
    }
    // A depth buffer where the image asks for one, or where the screen's multisample setting and the tile's
    // disagree (the tile then cannot share the screen's).
    const int screenSamples = GraphicsSys.MultiSampleType;
    // Examples of a mismatch are screen setting 1 with a 4-sample tile, or screen 4 with a
    // single-sample tile. With equal settings the tile gets depth only when its image asks for it.
    const bool mismatch = (screenSamples == 1 && samples > 1) || (screenSamples > 1 && samples == 1);
    if ((image->DepthBuffer || mismatch) && o.DepthTexture == nullptr) {
        // The image's depth format picks a row of the device's depth formats, clamped into 0..2.
        const D3D11DepthFormatRow& row = D3D11DeviceInfo.DepthFormats.Rows[std::clamp(image->DepthFormat, 0, 2)];
        D3D11_TEXTURE2D_DESC dd{width, height, static_cast<UINT>(samples > 1 ? 1 : mips), 1, row.Texture,
                                {static_cast<UINT>(samples), static_cast<UINT>(samples > 1 ? quality : 0)},
                                D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE, 0, 0};
        // A 16-bit depth texture is created with the depth bind alone. The depth shader view step
        // below skips that format for the same reason.
        if (row.Texture == DXGI_FORMAT_D16_UNORM) dd.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        if (D3D11Dev_CreateTexture2D_OnMainThread(&dd, nullptr, &o.DepthTexture, async) < 0) {
            o.DepthTexture = nullptr;
            // If creation with the shader-resource bind fails, it is retried with the depth bind
            // alone. The result can be depth-tested but not sampled.
            dd.BindFlags = D3D11_BIND_DEPTH_STENCIL;
            if (D3D11Dev_CreateTexture2D_OnMainThread(&dd, nullptr, &o.DepthTexture, async) < 0) {
                o.DepthTexture = nullptr;
                Log_AddTextUtf16(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
                return -1;
            }
        }
        const int depthMips = static_cast<int>(dd.MipLevels);
        // The view array is sized by the image's mip count, but only depthMips entries are filled.
        // A multisampled depth texture has one level, so the later entries stay null.
        o.DepthStencilViews = static_cast<ID3D11DepthStencilView**>(
            DXALLOC(sizeof(ID3D11DepthStencilView*) * static_cast<std::size_t>(mips)));
        if (o.DepthStencilViews == nullptr) {
            Log_AddTextUtf16(u"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
            return -1;
        }
        std::memset(o.DepthStencilViews, 0, sizeof(ID3D11DepthStencilView*) * static_cast<std::size_t>(mips));
        for (int m = 0; m < depthMips; ++m) {
            const D3D11_DEPTH_STENCIL_VIEW_DESC vd{
                row.DepthView, samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D, 0,
                static_cast<UINT>(m)};
            if (D3D11Dev_CreateDepthStencilView_OnMainThread(o.DepthTexture, &vd, &o.DepthStencilViews[m], async) < 0) {
                o.DepthStencilViews[m] = nullptr;
                Log_AddTextUtf16(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
                return -1;
            }
        }
    }
    // The shader view covers every level of Texture, never the multisample texture. A cube image
    // gets a cube view.
    if (o.ShaderView == nullptr) {
        const D3D11_SHADER_RESOURCE_VIEW_DESC vd{
            format, cube ? D3D11_SRV_DIMENSION_TEXTURECUBE : D3D11_VIEW_DIMENSION_TEXTURE2D, 0, static_cast<UINT>(mips)};
        if (D3D11Dev_CreateShaderResourceView_OnMainThread(o.Texture, &vd, &o.ShaderView, async) < 0) {
            o.ShaderView = nullptr;
            return LogFormatFailure(
                u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ", format,
                tile.TextureWidth, tile.TextureHeight);
        }
    }
    // A depth shader view is made only for single-sample depth. If its creation fails the view
    // stays null, and the tile is still reported as created.
    if (o.DepthTexture != nullptr && o.DepthShaderView == nullptr && samples <= 1) {
        const D3D11DepthFormatRow& row = D3D11DeviceInfo.DepthFormats.Rows[std::clamp(image->DepthFormat, 0, 2)];
        if (row.Texture != DXGI_FORMAT_D16_UNORM) {
            const D3D11_SHADER_RESOURCE_VIEW_DESC vd{row.ShaderView, D3D11_VIEW_DIMENSION_TEXTURE2D, 0, 1};
            if (D3D11Dev_CreateShaderResourceView_OnMainThread(o.DepthTexture, &vd, &o.DepthShaderView, async) < 0)
                o.DepthShaderView = nullptr;
        }
    }
    if (drawable) {
        // Each render-target view of a draw target is cleared to transparent black, and each depth
        // view to 1.0. This happens on every call, including one that only filled gaps.
        const float zero[4] = {0, 0, 0, 0};
        for (int i = 0; i < faces * mips; ++i)
            if (o.RenderTargetViews[i] != nullptr)
                D3D11Ctx_ClearRenderTargetView_OnMainThread(o.RenderTargetViews[i], zero, async);
        if (o.DepthStencilViews != nullptr)
            for (int m = 0; m < mips; ++m)
                if (o.DepthStencilViews[m] != nullptr)
                    D3D11Ctx_ClearDepthStencilView_OnMainThread(o.DepthStencilViews[m], D3D11_CLEAR_DEPTH, 1.0f, 0,
                                                                async);
    }
    return 0;
}

void ReleaseTile(const GraphImage* image, D3D11GraphTileObjects& o) {
    if (o.RenderTargetViews != nullptr) {
        // The counts come from the image, so the image must still hold the cube flag and level
        // count used at creation. Views are released before the textures they refer to.
        for (int i = 0; i < Faces(image) * Mips(image); ++i) ReleaseWith(o.RenderTargetViews[i], D3D11Obj_ReleaseRenderTargetView);
        DXFREE(o.RenderTargetViews);
        o.RenderTargetViews = nullptr;
    }
    // The shader view goes through the safe release, which first unbinds it from any shader slot
    // and from the cached draw and blend textures.
    if (o.ShaderView != nullptr) Graphics_D3D11_ReleaseShaderResourceViewSafely(o.ShaderView);
    o.ShaderView = nullptr;
    ReleaseWith(o.MultisampleTexture, D3D11Obj_ReleaseTexture2D);
    ReleaseWith(o.Texture, D3D11Obj_ReleaseTexture2D);
    if (o.DepthStencilViews != nullptr) {
        for (int m = 0; m < Mips(image); ++m) ReleaseWith(o.DepthStencilViews[m], D3D11Obj_ReleaseDepthStencilView);
        DXFREE(o.DepthStencilViews);
        o.DepthStencilViews = nullptr;
    }
    if (o.DepthShaderView != nullptr) Graphics_D3D11_ReleaseShaderResourceViewSafely(o.DepthShaderView);
    o.DepthShaderView = nullptr;
    ReleaseWith(o.DepthTexture, D3D11Obj_ReleaseTexture2D);
}

// One level of one slice of a texture copied out into a texture of its own with a shader view; released at the
// end of the scope.
struct SingleLevel {
    // Both objects belong to this instance and the destructor frees them. Copying is deleted so
    // two instances never release the same texture.
    ID3D11Texture2D* Texture = nullptr;
    ID3D11ShaderResourceView* View = nullptr;
    SingleLevel() = default;
    SingleLevel(const SingleLevel&) = delete;
    SingleLevel& operator=(const SingleLevel&) = delete;
    ~SingleLevel() {
        ReleaseWith(View, D3D11Obj_ReleaseShaderResourceView);
        ReleaseWith(Texture, D3D11Obj_ReleaseTexture2D);
    }
    // 1 when the level was copied out; 0 (nothing made) for a texture of a single level and slice; -1 when the
    // copy cannot be made.
    int CopyOut(ID3D11Texture2D* source, int slice, int mip) {
        D3D11_TEXTURE2D_DESC d{};
        D3D11Tex2D_GetDesc(source, &d);
        // 0 tells the caller the source can be sampled as it is. Nothing is created in that case.
        if (d.ArraySize <= 1 && d.MipLevels <= 1) return 0;
        const int mips = std::max<int>(1, static_cast<int>(d.MipLevels));
        mip = std::clamp(mip, 0, mips - 1);
        // Out-of-range mip and slice arguments are clamped into the texture's own levels and
        // slices.
        slice = std::clamp<int>(slice, 0, std::max<int>(1, static_cast<int>(d.ArraySize)) - 1);
        // The size halves per mip with a floor of 1: a 300x200 source gives 75x50 at mip 2 and 1x1
        // at mip 9.
        const D3D11_TEXTURE2D_DESC single{std::max<UINT>(1, d.Width >> mip), std::max<UINT>(1, d.Height >> mip), 1, 1,
                                          d.Format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        const D3D11_SHADER_RESOURCE_VIEW_DESC vd{d.Format, D3D11_VIEW_DIMENSION_TEXTURE2D, 0, 1};
        // On failure View is nulled, and a Texture already made is freed by the destructor.
        if (D3D11Dev_CreateTexture2D(&single, nullptr, &Texture) < 0 || Texture == nullptr ||
            D3D11Dev_CreateShaderResourceView(Texture, &vd, &View) < 0 || View == nullptr) {
            View = nullptr;
            Log_AddTextUtf16(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
            return -1;
        }
        // The source subresource is mip + slice x MipLevels. For a 3-level texture, slice 2 mip 1
        // is 1 + 2 x 3 = 7.
        D3D11Ctx_CopySubresourceRegion(Texture, 0, 0, 0, 0, source,
                                       static_cast<UINT>(mip) + static_cast<UINT>(slice) * d.MipLevels, nullptr);
        return 1;
    }
};

// Binds the depth texture and view chosen for the draw target.
int BindDepth(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
    // A texture is passed on only together with a view, so a null view unbinds depth entirely.
    return Graphics_D3D11_ApplyDepthStencilView(view != nullptr ? texture : nullptr, view);
}

// The tile's depth texture and its view for a mip, when it has one.
bool TileDepth(const GraphImage* image, const D3D11GraphTileObjects* o, int mip, ID3D11Texture2D** texture,
               ID3D11DepthStencilView** view) {
    if (o == nullptr || o->DepthTexture == nullptr || o->DepthStencilViews == nullptr) return false;
    D3D11_TEXTURE2D_DESC d{};
    D3D11Tex2D_GetDesc(o->DepthTexture, &d);
    // The mip is clamped to the depth texture's own level count. A multisampled tile has one depth
    // level, so it uses view 0 whatever mip is asked for.
    const int m = std::clamp(mip, 0, std::max<int>(1, static_cast<int>(d.MipLevels)) - 1);
    (void)image;
    if (o->DepthStencilViews[m] == nullptr) return false;
    *texture = o->DepthTexture;
    *view = o->DepthStencilViews[m];
    return true;
}

}  // namespace

// ---- graph textures ----

int Graphics_D3D11_CreateGraphTextures(GraphImage* image, int async) {
    if (NoDevice()) return -1;
    // An image without tiles is not an error: nothing is created and 0 is returned.
    if (image == nullptr || image->TileCount <= 0 || image->Tiles == nullptr) return 0;
    const int code = image->FormatCode;
    // The format code indexes the device's format table. An out-of-range code gives UNKNOWN, which
    // is refused like a format the device has no match for.
    const DXGI_FORMAT format = code >= 0 && code < D3D11_TEXTURE_FORMAT_COUNT
                                   ? D3D11DeviceInfo.TextureFormats.Formats[code]
                                   : DXGI_FORMAT_UNKNOWN;
    if (format == DXGI_FORMAT_UNKNOWN) {
        Log_AddTextUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    int samples = 1, quality = 0;
    // Multisampling is tried only for non-cube images with a count above 1, on feature level 10.0
    // or higher. If the quality check fails, the image falls back to single-sample instead of
    // failing.
    if (image->Format.MultiSampleCount > 1 && !image->Format.CubeMap &&
        D3D11DeviceInfo.FeatureLevel >= static_cast<int>(D3D_FEATURE_LEVEL_10_0)) {
        samples = image->Format.MultiSampleCount;
        quality = image->Format.MultiSampleQuality;
        if (D3D11Dev_CheckMultisampleQuality_OnMainThread(format, &samples, &quality, 0, async) < 0) {
            samples = 1;
            quality = 0;
        }
    }
    for (int i = 0; i < image->TileCount; ++i) {
        // A tile without a back-end block fails the whole image. Tiles before it keep their
        // objects.
        if (Objects(&image->Tiles[i]) == nullptr) return -1;
        if (CreateTile(image, image->Tiles[i], format, samples, quality, async) < 0) return -1;
    }
    return 0;
}

int Graphics_D3D11_ReleaseGraphTextures(GraphImage* image) {
    if (image == nullptr || image->Tiles == nullptr) return 0;
    // Tiles without a block are skipped. ReleaseTile nulls what it frees, so releasing an image
    // twice does nothing the second time.
    for (int i = 0; i < image->TileCount; ++i)
        if (D3D11GraphTileObjects* o = Objects(&image->Tiles[i])) ReleaseTile(image, *o);
    return 0;
}

int Graphics_D3D11_ReleaseShaderResourceViewSafely(ID3D11ShaderResourceView* view) {
    if (view == nullptr) return 0;
    auto& c = C();
    bool bound = false;
    // Each slot holding the view is cleared on the pixel, vertex and geometry stages. The flush
    // comes once, at the first hit, so queued draws are drawn while the view is still bound.
    for (int i = 0; i < D3D11_SHADER_RESOURCE_SLOTS; ++i) {
        if (c.ShaderResources[i] != view) continue;
        if (!bound && !NoDevice()) FlushAll();
        bound = true;
        ID3D11ShaderResourceView* none = nullptr;
        if (!NoDevice()) {
            c.ShaderResources[i] = nullptr;
            D3D11Ctx_PSSetShaderResources(static_cast<UINT>(i), 1, &none);
            D3D11Ctx_VSSetShaderResources(static_cast<UINT>(i), 1, &none);
            D3D11Ctx_GSSetShaderResources(static_cast<UINT>(i), 1, &none);
        } else {
            // Without a device only the cached slot is cleared.
            c.ShaderResources[i] = nullptr;
        }
    }
    if (bound || c.DrawTexture == view || c.BlendTexture == view) {
        // If the view was only the cached draw or blend texture, the flush is done here instead.
        // During a refresh pass it is skipped.
        if (!Refresh() && !NoDevice() && !bound) FlushAll();
        // ChoiceNeeded is raised only when a draw texture was set, since clearing it changes
        // whether the next draw is textured.
        if (c.DrawTexture != nullptr) c.ChoiceNeeded = 1;
        c.DrawTexture = nullptr;
        if (c.BlendTexture == view) c.BlendTexture = nullptr;
        c.TextureChanged = 1;
        c.StateChanged = 1;
    }
    // The view is released in every case, with or without a device.
    D3D11Obj_ReleaseShaderResourceView(view);
    return 0;
}

int Graphics_D3D11_ResolveTileMultisample(GraphTile* tile, int surface, int mip) {
    D3D11GraphTileObjects* o = Objects(tile);
    if (NoDevice() || o == nullptr || o->MultisampleTexture == nullptr || o->Texture == nullptr) return 0;
    D3D11_TEXTURE2D_DESC d{};
    D3D11Tex2D_GetDesc(o->Texture, &d);
    // The target is subresource mip + surface x MipLevels of the single-sample texture. The source
    // is always subresource 0, the multisample texture's only level. Negative arguments count as
    // 0.
    const UINT sub = static_cast<UINT>(std::max(mip, 0)) + static_cast<UINT>(std::max(surface, 0)) * d.MipLevels;
    return D3D11Ctx_ResolveSubresource(o->Texture, sub, o->MultisampleTexture, 0, d.Format);
}

int Graphics_D3D11_FillGraphColor(GraphRecord* graph, int red, int green, int blue, int alpha) {
    if (graph == nullptr || graph->Image == nullptr) return -1;
    // A graph that is not a draw target answers 2, which callers can tell apart from the -1 for a
    // missing graph or device.
    if (!IsDrawable(graph)) return 2;
    if (NoDevice()) return -1;
    FlushAll();
    // Integer channels 0..255 become 0..1, so 128 gives about 0.502.
    const float colour[4] = {static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                             static_cast<float>(blue) / 255.0f, static_cast<float>(alpha) / 255.0f};
    GraphImage* image = graph->Image;
    for (int i = 0; i < image->TileCount; ++i) {
        const D3D11GraphTileObjects* o = Objects(&image->Tiles[i]);
        // Only view 0, face 0 at mip 0, is cleared in each tile. Tiles without views are skipped.
        if (o == nullptr || o->RenderTargetViews == nullptr || o->RenderTargetViews[0] == nullptr) continue;
        D3D11Ctx_ClearRenderTargetView(o->RenderTargetViews[0], colour);
        // The view of a multisampled graph clears its samples: the texture that drawing the graph reads gets the
        // fill too, as it gets every drawing when the graph stops being the draw target.
        Graphics_D3D11_ResolveTileMultisample(&image->Tiles[i], 0, 0);
    }
    return 0;
}

// ---- clears, pixels, locks and copies ----

int Graphics_D3D11_ClearDrawTarget(const RECT*) {
    // The rectangle argument is unused, so whole targets are cleared. Without a device this
    // answers 0, not -1.
    if (NoDevice()) return 0;
    const std::uint8_t* b = GraphicsSys.BackgroundColor;
    const float colour[4] = {static_cast<float>(b[0]) / 255.0f, static_cast<float>(b[1]) / 255.0f,
                             static_cast<float>(b[2]) / 255.0f, static_cast<float>(b[3]) / 255.0f};
    for (int slot = 0; slot < D3D11_RENDER_TARGET_SLOTS; ++slot) {
        // Slot 0 is always cleared. Other slots are cleared only when a view is bound there.
        if (slot > 0 && C().RenderTargetViews[slot] == nullptr) continue;
        FlushAll();
        ID3D11RenderTargetView* view = nullptr;
        // A graph in the slot is cleared through its own view for the slot's surface and mip. Slot
        // 0 without a graph clears the screen target, and other slots use the bound view.
        if (GraphRecord* graph = SlotGraph(slot)) {
            const GraphTile* tile = FirstTile(graph);
            view = TileTargetView(graph->Image, Objects(tile), DrawSettings.RenderTargetSurfaces[slot],
                                  DrawSettings.RenderTargetMips[slot]);
        } else if (slot == 0) {
            view = Graphics_D3D11_ScreenTarget().RenderView;
        } else {
            view = C().RenderTargetViews[slot];
        }
        if (view != nullptr) D3D11Ctx_ClearRenderTargetView(view, colour);
    }
    // Depth, when a depth view is bound, is cleared once to 1.0 after the colour targets.
    if (C().DepthView != nullptr) D3D11Ctx_ClearDepthStencilView(C().DepthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
    return 0;
}

int Graphics_D3D11_MapDrawTargetTexture(ID3D11Texture2D* texture, int slice, int mip, const RECT* rect,
                                        BASEIMAGE* out, ID3D11Texture2D** staging) {
    // Unless the arguments are invalid, the staging pointer is nulled first, so a failed call
    // never leaves a stale texture there.
    if (NoDevice() || texture == nullptr || out == nullptr || staging == nullptr) return -1;
    *staging = nullptr;
    FlushAll();
    D3D11_TEXTURE2D_DESC d{};
    D3D11Tex2D_GetDesc(texture, &d);
    const int mips = std::max<int>(1, static_cast<int>(d.MipLevels));
    mip = std::clamp(mip, 0, mips - 1);
    const int width = std::max<int>(1, static_cast<int>(d.Width) >> mip);
    const int height = std::max<int>(1, static_cast<int>(d.Height) >> mip);
    RECT r = rect != nullptr ? *rect : RECT{0, 0, width, height};
    // The rectangle must lie inside the chosen level and be non-empty. For a 640x480 texture at
    // mip 1 the level is 320x240, so {0,0,321,10} fails.
    if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height || r.left >= r.right || r.top >= r.bottom)
        return -1;
    // A DXGI format with no entry in the colour-data table cannot be described to the caller and
    // is refused.
    const PixelFormat* format = Graphics_D3D11_GetFormatColorData(d.Format);
    if (format == nullptr) return -1;
    ID3D11Texture2D* source = texture;
    ID3D11Texture2D* resolved = nullptr;
    // The staging copy below needs a single-sample, single-level, single-slice source. Any other
    // texture first goes through a one-level intermediate of the chosen level's size.
    if (d.SampleDesc.Count > 1 || d.ArraySize > 1 || d.MipLevels > 1) {
        const D3D11_TEXTURE2D_DESC rd{static_cast<UINT>(width), static_cast<UINT>(height), 1, 1, d.Format, {1, 0},
                                      D3D11_USAGE_DEFAULT, 0, 0, 0};
        if (D3D11Dev_CreateTexture2D(&rd, nullptr, &resolved) < 0 || resolved == nullptr) {
            Log_AddTextUtf16(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
            return -1;
        }
        // The slice is kept inside the texture, as the draw-target views are.
        const int face = std::clamp<int>(slice, 0, std::max<int>(1, static_cast<int>(d.ArraySize)) - 1);
        const UINT sub = static_cast<UINT>(mip) + static_cast<UINT>(face) * d.MipLevels;
        // Only a multisampled texture can be resolved; one slice or mip of another is copied out.
        if (d.SampleDesc.Count > 1)
            D3D11Ctx_ResolveSubresource(resolved, 0, texture, sub, d.Format);
        else
            D3D11Ctx_CopySubresourceRegion(resolved, 0, 0, 0, 0, texture, sub, nullptr);
        source = resolved;
    }
    // The staging texture takes the whole level; the rectangle is applied later through the pixel
    // pointer.
    const D3D11_TEXTURE2D_DESC sd{static_cast<UINT>(width), static_cast<UINT>(height), 1, 1, d.Format, {1, 0},
                                  D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
    ID3D11Texture2D* copy = nullptr;
    if (D3D11Dev_CreateTexture2D(&sd, nullptr, &copy) < 0 || copy == nullptr) {
        Log_AddTextUtf16(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
        ReleaseWith(resolved, D3D11Obj_ReleaseTexture2D);
        return -1;
    }
    D3D11Ctx_CopyResource(copy, source);
    // The intermediate is only needed for the copy and is freed straight after it.
    ReleaseWith(resolved, D3D11Obj_ReleaseTexture2D);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // On success the staging texture stays mapped and is handed back through `staging`. The caller
    // must unmap and release it.
    if (D3D11Ctx_Map(copy, 0, D3D11_MAP_READ, 0, &mapped) < 0 || mapped.pData == nullptr) {
        Log_AddTextUtf16(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
        D3D11Obj_ReleaseTexture2D(copy);
        return -1;
    }
    *out = BASEIMAGE{};
    out->format = *format;
    out->width = r.right - r.left;
    out->height = r.bottom - r.top;
    out->pitch = static_cast<std::int32_t>(mapped.RowPitch);
    // The pointer addresses the rectangle's top-left pixel. With RowPitch 2560, 4 bytes per pixel
    // and the rectangle at (10,3), the offset is 3 x 2560 + 10 x 4 = 7720.
    out->pixels = static_cast<std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(r.top) * mapped.RowPitch +
                  static_cast<std::size_t>(r.left) * format->bytesPerPixel;
    *staging = copy;
    return 0;
}

int Graphics_D3D11_GetDrawTargetPixel(int x, int y) {
    if (NoDevice()) return -1;
    FlushAll();
    ID3D11Texture2D* texture = C().RenderTargetTextures[0];
    ID3D11RenderTargetView* view = C().RenderTargetViews[0];
    // While masked drawing lands in the mask screen, the draw target is the one behind it.
    Graphics_D3D11_Mask_RealTarget(&texture, &view);
    // The texture of render target 0 is read, or the target behind the mask screen while masking.
    if (texture == nullptr) return -1;
    int mip = 0, slice = 0;
    if (view != nullptr) {
        D3D11_RENDER_TARGET_VIEW_DESC vd{};
        D3D11RTV_GetDesc(view, &vd);
        mip = static_cast<int>(vd.MipSlice);
        // A cube face drawn into is a slice of its texture.
        if (vd.ViewDimension == D3D11_VIEW_DIMENSION_TEXTURE2DARRAY) slice = static_cast<int>(vd.FirstArraySlice);
    }
    // A one-pixel rectangle, so only that pixel is addressed in the mapped copy. An out-of-range
    // position fails inside the map call.
    const RECT r{x, y, x + 1, y + 1};
    BASEIMAGE image{};
    ID3D11Texture2D* staging = nullptr;
    if (Graphics_D3D11_MapDrawTargetTexture(texture, slice, mip, &r, &image, &staging) < 0) return -1;
    // The colour comes back as 0xFFRRGGBB cast to int.
    const std::uint32_t colour = DecodePixel(image.format, static_cast<const std::uint8_t*>(image.pixels));
    // The staging copy is freed here because no lock keeps it.
    D3D11Ctx_Unmap_OnMainThread(staging, 0, 0);
    D3D11Obj_ReleaseTexture2D(staging);
    return static_cast<int>(colour);
}

int Graphics_D3D11_LockDrawTarget(const RECT* rect, BASEIMAGE* out, int, GraphRecord* graph, int surface, int mip,
                                  int, int) {
    if (NoDevice() || out == nullptr) return -1;
    FlushAll();
    // Only one lock is held at a time: an earlier lock's staging texture is unmapped and released
    // first.
    Graphics_D3D11_UnlockDrawTarget();
    ID3D11Texture2D* texture = nullptr;
    if (graph != nullptr) {
        const D3D11GraphTileObjects* o = Objects(FirstTile(graph));
        // A graph is locked through its draw texture, the multisample one when present. The map
        // call resolves that texture into a single-sample copy before reading.
        if (o != nullptr) texture = TileDrawTexture(o);
    } else {
        texture = Graphics_D3D11_ScreenTarget().DrawTexture;
    }
    if (texture == nullptr ||
        Graphics_D3D11_MapDrawTargetTexture(texture, surface, mip, rect, out, &g_lockStaging) < 0) {
        Log_AddTextUtf16(u"描画対象バッファのロックに失敗しました\n");
        return -1;
    }
    return 0;
}

int Graphics_D3D11_UnlockDrawTarget() {
    // Unlocking without a lock does nothing and answers 0.
    if (g_lockStaging == nullptr) return 0;
    D3D11Ctx_Unmap_OnMainThread(g_lockStaging, 0, 0);
    D3D11Obj_ReleaseTexture2D(g_lockStaging);
    g_lockStaging = nullptr;
    return 0;
}

int Graphics_D3D11_CopyDrawTargetToGraph(GraphRecord* dest, GraphRecord* source, int sourceHandle, int surface,
                                         int mip, int, int, const RECT* rect, int destX, int destY) {
    if (NoDevice() || dest == nullptr || dest->Image == nullptr || rect == nullptr) return -1;
    FlushAll();
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    // A destination that is not a draw target is filled on the CPU. The source is locked and its
    // pixels are transferred into the graph's image.
    if (!IsDrawable(dest)) {
        BASEIMAGE locked{};
        // Without a source record, -1 is passed as the handle.
        if (LockDrawTargetPixels(rect, &locked, source != nullptr ? sourceHandle : -1, surface, mip, 1, 0) < 0)
            return -1;
        // The locked image already starts at the rectangle's corner, so the transfer reads from
        // its origin.
        const RECT part{0, 0, width, height};
        const int result =
            TransferImageToGraph(&part, destX, destY, dest->Header.Handle, &locked, nullptr, 0, 0, 0, 0);
        UnlockDrawTargetPixels();
        return result < 0 ? -1 : 0;
    }
    ID3D11Texture2D* from = nullptr;
    ID3D11ShaderResourceView* fromView = nullptr;
    SingleLevel level;
    if (source != nullptr) {
        const D3D11GraphTileObjects* o = Objects(FirstTile(source));
        if (o != nullptr) {
            // Pending multisample drawing of the source is resolved into Texture first, so the
            // copy sees it.
            Graphics_D3D11_ResolveTileMultisample(FirstTile(source), surface, mip);
            from = o->Texture;
            fromView = o->ShaderView;
            // The copy samples a plain 2D texture: a face of a cube graph, or a level of a graph with mips, is
            // first copied out on its own.
            const int copied = from != nullptr ? level.CopyOut(from, surface, mip) : 0;
            if (copied < 0) return -1;
            if (copied > 0) {
                from = level.Texture;
                fromView = level.View;
            }
        }
    } else {
        const D3D11ScreenObjects screen = Graphics_D3D11_ScreenTarget();
        Graphics_D3D11_ResolveScreenMultisample();
        from = screen.Texture;
        fromView = screen.ShaderView;
    }
    const D3D11GraphTileObjects* to = Objects(FirstTile(dest));
    // Missing source or destination objects answer 0: nothing is copied, and it is not reported as
    // a failure.
    if (from == nullptr || fromView == nullptr || to == nullptr || to->Texture == nullptr ||
        TileTargetView(dest->Image, to, 0, 0) == nullptr)
        return 0;
    // The destination rectangle is moved by the graph's UseX and UseY inside its texture.
    const RECT destRect{destX + dest->UseX, destY + dest->UseY, destX + dest->UseX + width,
                        destY + dest->UseY + height};
    // The copy is a shader draw from the source view into the destination's face 0, mip 0 view.
    return Graphics_D3D11_ShaderBlt(from, fromView, rect, TileDrawTexture(to), TileTargetView(dest->Image, to, 0, 0),
                                    &destRect, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                    0);
}

// ---- draw targets ----

int Graphics_D3D11_RefreshDrawTargetFlag() {
    DrawSettingsState& d = DrawSettings;
    bool onlySlot0 = true;
    for (int s = 1; s < D3D11_RENDER_TARGET_SLOTS; ++s)
        if (C().RenderTargetViews[s] != nullptr) onlySlot0 = false;
    const int handle = d.RenderTargets[0];
    // These handle values count as screens here and are never looked up as graphs.
    const bool screen = handle == -2 || handle == -3 || handle == -4 || handle == -16;
    const GraphRecord* graph = screen ? nullptr : SlotGraph(0);
    // The flag is 1 only when slot 0 alone is bound and its graph's format has alpha. Any view
    // bound in another slot clears it.
    const int flag =
        onlySlot0 && graph != nullptr && graph->Image != nullptr && graph->Image->Format.Alpha ? 1 : 0;
    // Only a change raises ChoiceNeeded and DrawSettingsChanged, so repeating the call with the
    // same state has no effect.
    if (d.TargetHasAlpha != flag) {
        d.TargetHasAlpha = flag;
        C().ChoiceNeeded = 1;
        DrawSettingsChanged = 1;
    }
    return 0;
}

int Graphics_D3D11_SetDrawTargetCore(GraphRecord* previous, GraphRecord* next, ID3D11RenderTargetView* view,
                                     ID3D11DepthStencilView* depthView) {
    if (NoDevice()) return -1;
    FlushAll();
    // The draw texture and every shader slot are unbound before switching. A Direct3D 11 resource
    // cannot stay bound for reading while it becomes a render target.
    Graphics_D3D11_SelectDrawTexture(nullptr);
    auto& c = C();
    for (int i = 0; i < D3D11_SHADER_RESOURCE_SLOTS; ++i)
        if (c.ShaderResources[i] != nullptr) {
            ID3D11ShaderResourceView* none[D3D11_SHADER_RESOURCE_SLOTS] = {};
            Graphics_D3D11_ApplyShaderResources(0, D3D11_SHADER_RESOURCE_SLOTS, none);
            break;
        }
    // The outgoing graph's multisample drawing is resolved into its texture, using slot 0's
    // surface at mip 0.
    if (GraphTile* tile = FirstTile(previous))
        Graphics_D3D11_ResolveTileMultisample(tile, DrawSettings.RenderTargetSurfaces[0], 0);
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    // While masked drawing lands in the mask screen, that stays render target 0.
    if (Graphics_D3D11_Mask_DrawTarget(&texture, &target)) {
        // the mask screen's texture and view
    } else if (const D3D11GraphTileObjects* o = Objects(FirstTile(next))) {
        texture = TileDrawTexture(o);
        target = TileTargetView(next->Image, o, DrawSettings.RenderTargetSurfaces[0], DrawSettings.RenderTargetMips[0]);
    } else if (view != nullptr) {
        // For a view supplied from outside, the texture is found through the view. The reference
        // GetResource adds is dropped at once, leaving a pointer the view keeps alive.
        ID3D11Resource* resource = nullptr;
        D3D11View_GetResource(view, &resource);
        texture = static_cast<ID3D11Texture2D*>(resource);
        if (resource != nullptr) resource->Release();
        target = view;
    } else {
        const D3D11ScreenObjects screen = Graphics_D3D11_ScreenTarget();
        texture = screen.DrawTexture;
        target = screen.RenderView;
    }
    // The colour target is set first, then a depth buffer is chosen to match it.
    Graphics_D3D11_ApplyRenderTarget(texture, target, 0);
    return Graphics_D3D11_SelectDepthBufferForTarget(depthView);
}

int Graphics_D3D11_HwSetDrawTarget(int target, int, int, GraphRecord* newGraph, GraphRecord* oldGraph,
                                   HandleHeader*, HandleHeader*) {
    // A negative target with no graph makes sure the screen objects exist before they are bound.
    if (newGraph == nullptr && target < 0) Graphics_D3D11_EnsureScreenTarget();
    return Graphics_D3D11_SetDrawTargetCore(oldGraph, newGraph, nullptr, nullptr);
}

int Graphics_D3D11_HwAfterSetDrawTarget(int target) {
    return Graphics_D3D11_StartFrontScreenTimer(target == DrawTarget_FrontScreen ? 1 : 0);
}

int Graphics_D3D11_HwSetRenderTargetGraph(int slot, int graphHandle, int surface) {
    // Extra render targets need shaders. Slots outside the range are refused before anything is
    // flushed.
    if (NoDevice() || !GraphicsSys.ShadersAvailable) return -1;
    if (slot < 0 || slot >= D3D11_RENDER_TARGET_SLOTS) return -1;
    FlushAll();
    Graphics_D3D11_SelectDrawTexture(nullptr);
    DrawSettingsState& d = DrawSettings;
    // The graph leaving the slot is resolved first, using that slot's surface and mip.
    if (C().RenderTargetViews[slot] != nullptr)
        if (GraphTile* tile = FirstTile(SlotGraph(slot)))
            Graphics_D3D11_ResolveTileMultisample(tile, d.RenderTargetSurfaces[slot], d.RenderTargetMips[slot]);
    GraphRecord* graph = nullptr;
    if (graphHandle > 0 && Handle_GetType(graphHandle) == HandleType_Graph) graph = GetGraphRecord(graphHandle);
    // An invalid or missing handle empties the slot and resets its surface and mip to 0.
    if (graph == nullptr) {
        d.RenderTargets[slot] = 0;
        d.RenderTargetSurfaces[slot] = 0;
        d.RenderTargetMips[slot] = 0;
        return Graphics_D3D11_ApplyRenderTarget(nullptr, nullptr, slot);
    }
    const D3D11GraphTileObjects* o = Objects(FirstTile(graph));
    // A graph that is not a draw target fails without changing the slot.
    if (!IsDrawable(graph) || o == nullptr) return -1;
    Graphics_D3D11_ApplyRenderTarget(TileDrawTexture(o), TileTargetView(graph->Image, o, surface, d.RenderTargetMips[slot]),
                                     slot);
    // Changing slot 0 chooses the depth buffer again to match the new target.
    if (slot == 0) Graphics_D3D11_HwSetupDepthBuffer();
    return 0;
}

int Graphics_D3D11_SelectDepthBufferForTarget(ID3D11DepthStencilView* view) {
    if (NoDevice()) return -1;
    // An explicit view takes priority. Its texture is found through the view, with the added
    // reference dropped.
    if (view != nullptr) {
        ID3D11Resource* resource = nullptr;
        D3D11View_GetResource(view, &resource);
        if (resource != nullptr) resource->Release();
        return BindDepth(static_cast<ID3D11Texture2D*>(resource), view);
    }
    const D3D11ScreenDepthObjects screen = Graphics_D3D11_ScreenDepth();
    GraphRecord* target = SlotGraph(0);
    // Without a graph in slot 0, the screen's depth buffer is used.
    if (target == nullptr) return BindDepth(screen.Texture, screen.View);
    ID3D11Texture2D* texture = nullptr;
    ID3D11DepthStencilView* own = nullptr;
    // A graph with its own depth for the current mip uses it. Otherwise the screen depth is used
    // when the sizes match exactly, such as a 1280x720 tile with a 1280x720 screen. Failing both,
    // no depth buffer is bound.
    if (TileDepth(target->Image, Objects(FirstTile(target)), DrawSettings.RenderTargetMips[0], &texture, &own))
        return BindDepth(texture, own);
    const GraphTile* tile = FirstTile(target);
    if (tile != nullptr && screen.Width == tile->TextureWidth && screen.Height == tile->TextureHeight)
        return BindDepth(screen.Texture, screen.View);
    return BindDepth(nullptr, nullptr);
}

int Graphics_D3D11_HwSetupDepthBuffer() { return Graphics_D3D11_SelectDepthBufferForTarget(nullptr); }

// ---- draw settings, matrices, fog and lights ----

namespace {

// The projection the 3D shaders multiply by: the 2D matrix in 2D mode, else projection x camera viewport; then
// the inverse of the draw area's viewport.
void UploadCombinedProjection() {
    const TransformState& t = DrawSettings.Transform;
    Matrix4 m{};
    // The 2D projection replaces the 3D pair entirely while it is active.
    if (t.Projection2DActive) {
        m = t.Projection2DF;
    } else {
        MultiplyMatrix(&m, t.ProjectionF, t.CameraViewportF);
    }
    Matrix4 out{};
    // This uses DrawAreaViewportInverseF as the settings hold it; the routine never computes it.
    MultiplyMatrix(&out, m, t.DrawAreaViewportInverseF);
    Graphics_D3D11_UploadProjectionMatrix(&out);
}

}  // namespace

int Graphics_D3D11_HwSetDrawArea(int left, int top, int right, int bottom) {
    if (NoDevice()) return -1;
    // Only a zero width or height is refused.
    if (right - left == 0 || bottom - top == 0) return -1;
    const D3D11_VIEWPORT viewport{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
                                  static_cast<float>(bottom - top), 0.0f, 1.0f};
    Graphics_D3D11_ApplyViewport(&viewport);
    UploadCombinedProjection();
    // The projection is uploaded here, and ProjectionSent records that for the front end.
    DrawSettings.Transform.ProjectionSent = 1;
    const Matrix4 inverse = DrawSettings.Transform.DrawAreaViewportInverseF;
    Graphics_D3D11_UploadViewportMatrix(&inverse);
    return 0;
}

int Graphics_D3D11_HwSetProjection(const void*) {
    // The argument is unused: the matrix is rebuilt from the draw settings.
    if (NoDevice()) return -1;
    FlushAll();
    UploadCombinedProjection();
    return 0;
}

int Graphics_D3D11_HwSetDrawAddColor(int red, int green, int blue) {
    if (NoDevice()) return -1;
    FlushAll();
    // Each channel becomes a 0..1 float with a fourth value of 0, so red 255 gives 1.0.
    const float values[4] = {static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                             static_cast<float>(blue) / 255.0f, 0.0f};
    std::uint8_t* bytes = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_PixelParams);
    if (bytes == nullptr) return -1;
    // The four floats go at byte offset 64 of the pixel parameter buffer, after a flush so earlier
    // draws keep the old colour.
    std::memcpy(bytes + 64, values, sizeof values);
    return 0;
}

int Graphics_D3D11_HwApplyBlendAndBrightness() {
    // The draw colour is cached in the batch, where shape colours are scaled by it.
    D3D11Batch.DrawColour = Graphics_D3D11_ComputeDrawColor();
    return 0;
}

int Graphics_D3D11_HwSetBlendGraph(GraphRecord* graph, int kind, const int* params) {
    if (NoDevice()) return -1;
    auto& c = C();
    const GraphTile* tile = FirstTile(graph);
    const D3D11GraphTileObjects* o = Objects(tile);
    // Only a hardware image with a shader view becomes the blend texture. Anything else, a null
    // graph included, clears the blend graph.
    if (o != nullptr && o->ShaderView != nullptr && graph->Image->Format.Hardware) {
        Graphics_D3D11_SelectBlendTexture(o->ShaderView, tile->TextureWidth, tile->TextureHeight);
        Graphics_D3D11_ApplyBlendGraphParams(kind, params);
        return 0;
    }
    DrawSettings.BlendGraph = -1;
    // With nothing bound and no refresh pass there is nothing to change, so no flush is done.
    if (c.BlendTexture == nullptr && !Refresh()) return 0;
    if (!Refresh()) FlushAll();
    if (c.BlendTexture != nullptr) c.ChoiceNeeded = 1;
    c.BlendTexture = nullptr;
    c.TextureChanged = 1;
    c.StateChanged = 1;
    return 0;
}

int Graphics_D3D11_HwSetTextureAddressUV(int u, int v, int sampler) {
    // U is applied first; the result returned is the V call's.
    Graphics_D3D11_ApplyTextureAddressU(u, sampler);
    return Graphics_D3D11_ApplyTextureAddressV(v, sampler);
}

int Graphics_D3D11_HwSetFogEnable(int flag) {
    // Without a device this answers 0, unlike most entries here.
    if (NoDevice()) return 0;
    return Graphics_D3D11_ApplyFogEnable(flag);
}

int Graphics_D3D11_HwSetFogVertexMode(int mode) {
    if (NoDevice()) return 0;
    return Graphics_D3D11_ApplyFogMode(mode);
}

int Graphics_D3D11_ReapplyDeviceState() {
    if (NoDevice()) return -1;
    auto& c = C();
    // RefreshAll is raised only around the blend and preparation steps below and is lowered again
    // before returning.
    Graphics_D3D11_ReapplyAllStates();
    c.RefreshAll = 1;
    const int user[7] = {c.UserBlend[0], c.UserBlend[1], c.UserBlend[2], c.UserBlend[3],
                         c.UserBlend[4], c.UserBlend[5], c.UserBlend[6]};
    // The cached blend settings are sent again through the normal setter rather than straight to
    // the device.
    Graphics_D3D11_ApplyDrawBlendSettings(c.BlendMode, user, c.AlphaTestTexture, c.AlphaChannelTexture);
    // Key 0 asks for no per-draw flags, so the preparation sets up the base state.
    Graphics_D3D11_PrepareDrawState(0);
    c.RefreshAll = 0;
    return 0;
}

// ---- shader, buffer and constant-buffer handles, shadow maps ----

int Graphics_D3D11_CreateShaderHandleObject(D3D11ShaderObject* shader, int kind, const void* code, int size,
                                            int owned, int async) {
    // Kind selects the stage: 0 vertex, 1 pixel, 2 geometry. Any other kind, empty code or a null
    // object fails at once, before the caller's buffer is touched.
    if (shader == nullptr || code == nullptr || size <= 0 || kind < 0 || kind > 2) return -1;
    *shader = D3D11ShaderObject{};
    int result = -1;
    HRESULT hr = -1;
    const auto bytes = static_cast<SIZE_T>(size);
    if (kind == 0) hr = D3D11Dev_CreateVertexShader_OnMainThread(code, bytes, &shader->VertexShader, async);
    if (kind == 1) hr = D3D11Dev_CreatePixelShader_OnMainThread(code, bytes, &shader->PixelShader, async);
    if (kind == 2) hr = D3D11Dev_CreateGeometryShader_OnMainThread(code, bytes, &shader->GeometryShader, async);
    if (hr < 0) {
        static const char16_t* const kFailures[3] = {u"頂点シェーダーの作成に失敗しました\n",
                                                     u"ピクセルシェーダーの作成に失敗しました\n",
                                                     u"ジオメトリシェーダーの作成に失敗しました\n"};
        Log_AddTextUtf16(kFailures[kind]);
        *shader = D3D11ShaderObject{};
    } else if (void* copy = DXALLOC(bytes); copy == nullptr) {
        Log_AddTextUtf16(u"メモリの確保に失敗しました");
        Graphics_D3D11_ReleaseShaderHandleObject(shader);
    } else {
        std::memcpy(copy, code, bytes);
        shader->Kind = kind;
        shader->Code = copy;
        shader->Size = size;
        result = 0;
    }
    // An owned code buffer is freed whatever the outcome, failures included.
    if (owned) DXFREE(const_cast<void*>(code));
    return result;
}

int Graphics_D3D11_ReleaseShaderHandleObject(D3D11ShaderObject* shader) {
    if (shader == nullptr) return -1;
    ReleaseWith(shader->VertexShader, D3D11Obj_ReleaseVertexShader);
    ReleaseWith(shader->PixelShader, D3D11Obj_ReleasePixelShader);
    ReleaseWith(shader->GeometryShader, D3D11Obj_ReleaseGeometryShader);
    // The object is reset afterwards, so a second release finds nothing to free.
    if (shader->Code != nullptr) DXFREE(shader->Code);
    *shader = D3D11ShaderObject{};
    return 0;
}

int Graphics_D3D11_WriteBufferHandleData(D3D11BufferObject* buffer, int first, const void* data, int count) {
    if (NoDevice() || buffer == nullptr || buffer->Buffer == nullptr || data == nullptr || first < 0 || count <= 0 ||
        first + count > buffer->Count)
        return -1;
    const UINT size = static_cast<UINT>(buffer->ElementSize);
    // The box covers bytes first x size up to (first + count) x size. With element size 16, first
    // 2 and count 3 it covers bytes 32 to 80, and the range check keeps it within Count elements.
    const D3D11_BOX box{static_cast<UINT>(first) * size, 0, 0, static_cast<UINT>(first + count) * size, 1, 1};
    return D3D11Ctx_UpdateSubresource(buffer->Buffer, 0, &box, data, 0, 0);
}

int Graphics_D3D11_ReleaseBufferHandleObject(D3D11BufferObject* buffer) {
    if (buffer == nullptr) return -1;
    ReleaseWith(buffer->Buffer, D3D11Obj_ReleaseBuffer);
    return 0;
}

int Graphics_D3D11_ReleaseConstantBufferHandleObject(D3D11ConstantBufferInfo** record) {
    if (record == nullptr) return -1;
    // The record pointer is always cleared, even when it was already null.
    if (*record != nullptr) Graphics_D3D11_ConstantBuffer_Delete(*record);
    *record = nullptr;
    return 0;
}

int Graphics_D3D11_UploadShadowMapParams() {
    std::uint8_t* bytes = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_ShadowMapParams);
    if (bytes == nullptr) return -1;
    // Three records of eight floats; a slot without a valid shadow map divides by 1 and offsets by 0.
    for (int slot = 0; slot < 3; ++slot) {
        const float record[5] = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
        // Records start 32 bytes apart. Only the first five floats of each are written, and the
        // rest keep their values.
        std::memcpy(bytes + slot * 32, record, sizeof record);
    }
    return 0;
}

int Graphics_D3D11_UploadShadowMapMatrices() {
    std::uint8_t* bytes = Graphics_D3D11_StandardBufferBytes(D3D11Buffer_TextureMatrices);
    if (bytes == nullptr) return -1;
    float identity[16] = {};
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix. The same identity goes into all
    // three 64-byte slots.
    for (int i = 0; i < 4; ++i) identity[i * 5] = 1.0f;
    for (int slot = 0; slot < 3; ++slot) std::memcpy(bytes + slot * 64, identity, sizeof identity);
    return 0;
}

}  // namespace RaZod
