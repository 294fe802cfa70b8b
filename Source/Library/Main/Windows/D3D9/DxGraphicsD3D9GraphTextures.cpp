// The Direct3D 9 back end's graph textures: creation and release per texture tile, fills of drawable graphs and
// the upload of images into a graph's tiles.
#include <algorithm>
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"

namespace RaZod {

using namespace Win32;

// Creates, fills and releases the Direct3D 9 objects behind each tile of a graph image. Each
// GraphTile's TextureBlock points at a D3D9GraphTileObjects record. The record holds a
// default-pool texture and its level-0 surfaces (one, or six for a cube map); draw targets can
// also hold a multisample write surface and a depth surface. Creation walks the tiles in order
// and, when one fails, releases every tile built so far; release resets each record to empty.
// Uploads clip the source rectangle against each tile, then either stage the pixels in system
// memory or hand them to the shared transfer routines. Most device calls pass an async flag
// through to the _OnMainThread wrappers.
D3D9GraphTileObjects* Graphics_D3D9_TileObjects(const GraphTile* tile) {
    return tile != nullptr ? static_cast<D3D9GraphTileObjects*>(tile->TextureBlock) : nullptr;
}

// Looks up the image's FormatCode in the device's texture format table. A null image or a code
// outside 0..D3D9TextureFormatCount-1 gives D3DFMT_UNKNOWN, which CreateGraphTextures treats as
// failure.
D3DFORMAT Graphics_D3D9_ImageFormat(const GraphImage* image) {
    if (image == nullptr || image->FormatCode < 0 || image->FormatCode >= D3D9TextureFormatCount)
        return D3DFMT_UNKNOWN;
    return D3D9DeviceInfo.TextureFormats[image->FormatCode];
}

namespace {

// Mip level count; a MipLevels of zero or less counts as one level.
int ImageLevels(const GraphImage* image) { return std::max(1, image->MipLevels); }

// Packs the format, cube flag, level count and blend flag that the shared transfer and
// format-check routines take; each boolean becomes 0 or 1.
D3D9TransferTarget TargetOf(const GraphImage* image) {
    return D3D9TransferTarget{Graphics_D3D9_ImageFormat(image), image->Format.CubeMap ? 1 : 0, ImageLevels(image),
                              image->Format.BlendGraph ? 1 : 0};
}

// Releases every object the record holds and resets it. Releasing twice, or releasing a half-built
// tile after a CreateTile failure, therefore touches only what is still set.
void ReleaseTile(D3D9GraphTileObjects& o, int async) {
    for (IDirect3DSurface9*& s : o.Surfaces)
        if (s != nullptr) {
            D3D9Obj_Release_OnMainThread(s, async);
            s = nullptr;
        }
    if (o.WriteSurface != nullptr) D3D9Obj_Release_OnMainThread(o.WriteSurface, async);
    if (o.DepthSurface != nullptr) D3D9Obj_Release_OnMainThread(o.DepthSurface, async);
    if (o.Texture != nullptr) D3D9Obj_Release_OnMainThread(o.Texture, async);
    // Resetting leaves null pointers, so a later ReleaseTile on the same record finds nothing to
    // release.
    o = D3D9GraphTileObjects{};
}

// DepthFormat 2 picks the device's 32-bit depth format, 1 the 24-bit one, and any other value the
// 16-bit one.
D3DFORMAT DepthFormatOf(const GraphImage* image) {
    const D3D9DeviceState& d = D3D9DeviceInfo;
    switch (image->DepthFormat) {
        case 2: return d.DepthFormat32;
        case 1: return d.DepthFormat24;
        default: return d.DepthFormat16;
    }
}

// Builds one tile's objects into the record that TextureBlock points to. The record is cleared
// first, so the caller must already have released any earlier objects. Returns -1 at the first
// failing step and leaves what was made so far in the record for the caller to release.
int CreateTile(GraphImage* image, GraphTile& tile, D3DFORMAT format, int async) {
    D3D9GraphTileObjects& o = *Graphics_D3D9_TileObjects(&tile);
    o = D3D9GraphTileObjects{};
    const bool drawTarget = image->Format.DrawTarget != 0, cube = image->Format.CubeMap != 0;
    const UINT w = static_cast<UINT>(tile.TextureWidth), h = static_cast<UINT>(tile.TextureHeight);
    if (drawTarget) {
        // Multisampling is asked for only when MultiSampleCount is non-zero. D3D9_CheckMultisample
        // may lower the type and quality; if the type comes back as zero, no write surface is
        // made.
        int type = image->Format.MultiSampleCount;
        DWORD quality = image->Format.MultiSampleQuality;
        if (type != 0 && D3D9_CheckMultisample(format, &type, &quality, 1) >= 0 && type != 0) {
            if (D3D9Dev_CreateRenderTarget_OnMainThread(w, h, format, static_cast<D3DMULTISAMPLE_TYPE>(type), quality,
                                                        FALSE, &o.WriteSurface, nullptr, async) < 0) {
                Log_AddTextUtf16(u"書き込み専用サーフェスの作成に失敗しました\n");
                return -1;
            }
        } else {
            // Either no multisampling was asked for or the device refused it, so any depth surface
            // below is made unsampled.
            type = 0;
            quality = 0;
        }
        // A depth surface is made when the image asks for one, or when this tile's sample type
        // differs from GraphicsSys.MultiSampleType; otherwise the tile gets none.
        if (image->DepthBuffer || type != GraphicsSys.MultiSampleType) {
            if (D3D9Dev_CreateDepthStencilSurface_OnMainThread(w, h, DepthFormatOf(image),
                                                               static_cast<D3DMULTISAMPLE_TYPE>(type), quality, FALSE,
                                                               &o.DepthSurface, nullptr, async) < 0) {
                Log_AddTextUtf16(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
                return -1;
            }
        }
    }
    // Every tile texture lives in the default pool; draw targets also get render-target usage so
    // their surfaces can be drawn into.
    const DWORD usage = drawTarget ? D3DUSAGE_RENDERTARGET : 0;
    o.Pool = D3DPOOL_DEFAULT;
    const UINT levels = static_cast<UINT>(ImageLevels(image));
    if (cube) {
        IDirect3DCubeTexture9* texture = nullptr;
        if (D3D9Dev_CreateCubeTexture_OnMainThread(w, levels, usage, format, o.Pool, &texture, nullptr, async) < 0 ||
            texture == nullptr) {
            Log_AddTextUtf16(u"キューブマップテクスチャの作成に失敗しました\n");
            return -1;
        }
        o.Texture = texture;
        // Each face's level-0 surface is kept in D3DCUBEMAP_FACES order, so uploads and fills
        // reach all six faces.
        for (int face = 0; face < 6; ++face)
            if (D3D9CubeTex_GetCubeMapSurface_OnMainThread(texture, static_cast<D3DCUBEMAP_FACES>(face), 0,
                                                           &o.Surfaces[face], async) < 0) {
                Log_AddTextUtf16(u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n");
                return -1;
            }
    } else {
        IDirect3DTexture9* texture = nullptr;
        if (D3D9Dev_CreateTexture_OnMainThread(w, h, levels, usage, format, o.Pool, &texture, nullptr, async) < 0 ||
            texture == nullptr) {
            Log_AddTextUtf16(u"テクスチャの作成に失敗しました\n");
            return -1;
        }
        o.Texture = texture;
        // A plain texture keeps only its level-0 surface, in Surfaces[0]; the other slots stay
        // null.
        if (D3D9Tex_GetSurfaceLevel_OnMainThread(texture, 0, &o.Surfaces[0], async) < 0) {
            Log_AddTextUtf16(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
            return -1;
        }
    }
    // A new draw target starts cleared.
    if (drawTarget) {
        // Every level-0 surface, and the write surface if present, is filled with colour 0 (all
        // channels zero).
        for (IDirect3DSurface9* s : o.Surfaces)
            if (s != nullptr) D3D9Dev_ColorFill_OnMainThread(s, nullptr, 0, async);
        if (o.WriteSurface != nullptr) D3D9Dev_ColorFill_OnMainThread(o.WriteSurface, nullptr, 0, async);
    }
    return 0;
}

// Draw targets (default-pool render-target textures, which cannot be locked) take the rectangle through a
// system-memory surface and UpdateSurface per tile.
int TransferToDrawTarget(GraphImage* image, const RECT& source, int destX, int destY, const BASEIMAGE* image0,
                         const BASEIMAGE* alpha, int transFlag, int async) {
    const D3DFORMAT format = Graphics_D3D9_ImageFormat(image);
    const PixelFormat* colour = Graphics_D3D9_GetFormatColorData(format);
    // w and h are the source rectangle's size. An empty or inverted rectangle, or a format with no
    // colour data, fails before anything is created.
    const int w = source.right - source.left, h = source.bottom - source.top;
    if (colour == nullptr || w <= 0 || h <= 0) return -1;
    IDirect3DSurface9* staging = nullptr;
    if (D3D9Dev_CreateOffscreenPlainSurface_OnMainThread(static_cast<UINT>(w), static_cast<UINT>(h), format,
                                                         D3DPOOL_SYSTEMMEM, &staging, nullptr, async) < 0 ||
        staging == nullptr) {
        Log_AddTextUtf16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
        return -1;
    }
    D3DLOCKED_RECT locked{};
    int result = 0;
    if (D3D9Surf_LockRect_OnMainThread(staging, &locked, nullptr, 0, async) < 0) {
        result = -1;
    } else {
        // The source rectangle is converted to the tile format and written at the staging
        // surface's origin. Transparency comes from transFlag and TransColor, and alpha from the
        // optional alpha image.
        const int rect[4] = {source.left, source.top, source.right, source.bottom};
        ConvertPixelFormatBlt(locked.pBits, locked.Pitch, colour, image0->pixels, image0->pitch, &image0->format,
                              alpha != nullptr ? alpha->pixels : nullptr, alpha != nullptr ? alpha->pitch : 0,
                              alpha != nullptr ? &alpha->format : nullptr, 0, 0, rect, 0, transFlag,
                              static_cast<std::uint32_t>(image->TransColor), 0, 0, 0, 0, 0);
        D3D9Surf_UnlockRect_OnMainThread(staging, async);
    }
    // The loop stops at the first failing tile. Tiles without objects, or with no overlap with the
    // destination, are skipped.
    for (int i = 0; i < image->TileCount && result == 0; ++i) {
        GraphTile& tile = image->Tiles[i];
        const D3D9GraphTileObjects* o = Graphics_D3D9_TileObjects(&tile);
        RECT tileDest{}, tileSource{};
        if (o == nullptr || ClipBlitRectsForTexture(&tile, &source, destX, destY, w, h, &tileSource, &tileDest) < 0)
            continue;
        // The tile's part of the source, moved into staging coordinates: with source.left 10 and
        // tileSource.left 40, the copy starts at column 30 of the staging surface.
        const RECT from{tileSource.left - source.left, tileSource.top - source.top, tileSource.right - source.left,
                        tileSource.bottom - source.top};
        const POINT at{tileDest.left, tileDest.top};
        // Every level-0 surface and the write surface receive the same pixels.
        for (IDirect3DSurface9* s : o->Surfaces)
            if (s != nullptr && D3D9Dev_UpdateSurface_OnMainThread(staging, &from, s, &at, async) < 0) result = -1;
        if (o->WriteSurface != nullptr &&
            D3D9Dev_UpdateSurface_OnMainThread(staging, &from, o->WriteSurface, &at, async) < 0)
            result = -1;
        if (result < 0) Log_AddTextUtf16(u"描画可能テクスチャへの画像の転送に失敗しました\n");
    }
    // Once created, the staging surface is released on every path, failures included.
    D3D9Obj_Release_OnMainThread(staging, async);
    return result;
}

}  // namespace

// Creates every tile's objects in order. Returns -1 when there is no device or no usable format,
// and on a tile failure releases the tiles built so far.
int Graphics_D3D9_CreateGraphTextures(GraphImage* image, int async) {
    if (image == nullptr || D3D9DeviceInfo.Device == nullptr) return -1;
    const D3DFORMAT format = Graphics_D3D9_ImageFormat(image);
    if (format == D3DFMT_UNKNOWN) {
        Log_AddTextUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    for (int i = 0; i < image->TileCount; ++i) {
        if (Graphics_D3D9_TileObjects(&image->Tiles[i]) == nullptr) return -1;
        if (CreateTile(image, image->Tiles[i], format, async) < 0) {
            // k runs up to i inclusive because the failing tile may hold objects made before its
            // failing step.
            for (int k = 0; k <= i; ++k) ReleaseTile(*Graphics_D3D9_TileObjects(&image->Tiles[k]), async);
            return -1;
        }
    }
    return 0;
}

// Releases synchronously (async 0). A null image, or tiles without a record, are skipped, and the
// result is always 0.
int Graphics_D3D9_ReleaseGraphTextures(GraphImage* image) {
    if (image == nullptr) return 0;
    for (int i = 0; i < image->TileCount; ++i)
        if (D3D9GraphTileObjects* o = Graphics_D3D9_TileObjects(&image->Tiles[i])) ReleaseTile(*o, 0);
    return 0;
}

// Fills the graph's own area of each of its tiles with one colour. Images that are not draw
// targets return 2 without touching the device.
int Graphics_D3D9_FillGraphColor(GraphRecord* graph, int red, int green, int blue, int alpha) {
    if (graph == nullptr || graph->Image == nullptr) return -1;
    GraphImage* image = graph->Image;
    if (!image->Format.DrawTarget) return 2;
    if (D3D9DeviceInfo.Device == nullptr) return -1;
    // Pending batched quads are drawn first, so they land before the fill rather than after it.
    Graphics_D3D9_FlushVertexBatch(0);
    // Each channel is masked to 8 bits and packed as ARGB: red 255, green 128, blue 0, alpha 255
    // gives 0xFFFF8000, and a channel value of 256 becomes 0.
    const D3DCOLOR color = static_cast<D3DCOLOR>(alpha & 0xFF) << 24 | static_cast<D3DCOLOR>(red & 0xFF) << 16 |
                           static_cast<D3DCOLOR>(green & 0xFF) << 8 | static_cast<D3DCOLOR>(blue & 0xFF);
    // The graph's own parts of its tiles: a region of a larger image fills only itself.
    for (int i = 0; i < graph->Draw.Hard.Count; ++i) {
        const GraphDrawEntry& entry = GraphDrawEntries(graph)[i];
        const D3D9GraphTileObjects* o = entry.Tile != nullptr ? Graphics_D3D9_TileObjects(entry.Tile) : nullptr;
        RECT tileDest{};
        // ClipBlitRectsForTexturePart gives the entry's destination rectangle within its tile for
        // the graph's full Width x Height. Entries without a tile, or with no overlap, are
        // skipped.
        if (o == nullptr ||
            ClipBlitRectsForTexturePart(&entry, nullptr, 0, 0, graph->Width, graph->Height, nullptr, &tileDest) < 0)
            continue;
        for (IDirect3DSurface9* s : o->Surfaces)
            if (s != nullptr) D3D9Dev_ColorFill(s, &tileDest, color);
        if (o->WriteSurface != nullptr) D3D9Dev_ColorFill(o->WriteSurface, &tileDest, color);
    }
    return 0;
}

// Returns 1 when Graphics_D3D9_CheckDxtFormatMismatch reports no mismatch for either the colour or
// the alpha compression kind, otherwise 0; a null image returns 0.
int Graphics_D3D9_CheckTextureFormatUsable(GraphImage* image, int compressionKind, int alphaCompressionKind) {
    if (image == nullptr) return 0;
    const D3D9TransferTarget target = TargetOf(image);
    int colour = 0, alpha = 0;
    Graphics_D3D9_CheckDxtFormatMismatch(&target, compressionKind, &colour, alphaCompressionKind, &alpha);
    return colour == 0 && alpha == 0 ? 1 : 0;
}

// Uploads a rectangle of a base image, with an optional alpha image, into every tile it overlaps,
// placed at destX, destY in the graph.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3(GraphImage* image, const RECT* sourceRect, int destX, int destY,
                                            const BASEIMAGE* source, const BASEIMAGE* alpha, int transFlag,
                                            int async) {
    if (image == nullptr || sourceRect == nullptr || source == nullptr || D3D9DeviceInfo.Device == nullptr) return -1;
    // Synchronous uploads flush the vertex batch first, so queued draws that read these textures
    // are drawn before their contents change.
    if (!async) Graphics_D3D9_FlushVertexBatch(0);
    if (image->Format.DrawTarget)
        return TransferToDrawTarget(image, *sourceRect, destX, destY, source, alpha, transFlag, async);
    const D3D9TransferTarget target = TargetOf(image);
    const PixelFormat* colour = Graphics_D3D9_GetFormatColorData(target.Format);
    for (int i = 0; i < image->TileCount; ++i) {
        GraphTile& tile = image->Tiles[i];
        const D3D9GraphTileObjects* o = Graphics_D3D9_TileObjects(&tile);
        RECT tileDest{}, tileSource{};
        if (o == nullptr || o->Texture == nullptr ||
            ClipBlitRectsForTexture(&tile, sourceRect, destX, destY, sourceRect->right - sourceRect->left,
                                    sourceRect->bottom - sourceRect->top, &tileSource, &tileDest) < 0)
            continue;
        // whole is true only when the clipped destination covers the entire tile texture, for
        // example 0,0 to 256,256 on a 256 x 256 tile.
        const bool whole = tileDest.left == 0 && tileDest.top == 0 && tileDest.right == tile.TextureWidth &&
                           tileDest.bottom == tile.TextureHeight;
        // Single-level textures use the NoMip transfer, which also takes the source image size;
        // textures with more levels use the mip-aware transfer.
        auto fill = [&](IDirect3DBaseTexture9* into, int useSysMem) {
            if (target.Levels <= 1)
                return Graphics_D3D9_TransferImageToTextureNoMip(&target, &tileDest, &tileSource, useSysMem, into,
                                                                 tile.TextureWidth, tile.TextureHeight, source->width,
                                                                 source->height, source, alpha, colour, transFlag,
                                                                 image->TransColor, async);
            return Graphics_D3D9_TransferImageToTexture(&target, &tileDest, &tileSource, useSysMem, into,
                                                        tile.TextureWidth, tile.TextureHeight, source, alpha, colour,
                                                        transFlag, image->TransColor, async);
        };
        if (whole && o->Pool != D3DPOOL_MANAGED) {
            // A whole tile goes up through a pooled system-memory texture of the same key.
            const int index = Graphics_D3D9_AcquireSysMemTextureWaiting(target.Cube, tile.TextureWidth,
                                                                        tile.TextureHeight, target.Levels,
                                                                        target.Format, async);
            // A negative index means no pooled texture was obtained and the upload stops; tiles
            // already done keep their new pixels.
            if (index < 0) return -1;
            IDirect3DBaseTexture9* staging = D3D9SysMemTexturePool.Entries[index].Texture;
            int result = fill(staging, 0);
            // The pooled texture is copied into the tile only after a successful fill.
            if (result == 0) D3D9Dev_UpdateTexture_OnMainThread(staging, o->Texture, async);
            // The pooled texture is handed back even when the fill failed, before the failure is
            // returned.
            Graphics_D3D9_ReleaseSysMemTexture(index, async);
            if (result < 0) return -1;
        } else if (fill(o->Texture, o->Pool == D3DPOOL_MANAGED ? 0 : 1) < 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace RaZod
