// Pixels into graphs: transfers of base images, fills, the built-in white and filter-pattern graphs, and the
// restore of every graph from its stored source after a device loss.
#include <algorithm>
#include <cstring>
#include <functional>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsCreateInternal.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Platform/Win32/gdi/Gdi32Dib.h"

namespace RaZod {

namespace {

// Device work belongs to the main thread: a loading thread hands it over through the request queue.
struct DispatchRequest {
    // Request must stay the first member: the callback casts the MainThreadRequest pointer it
    // receives back to the DispatchRequest that encloses it.
    MainThreadRequest Request;
    // Holds the address of the caller's function object, not a copy; that object lives only while
    // RunOnMainThread's caller is still in the call.
    const std::function<int()>* Call;
};

// Off the loading thread the call runs directly and its own result is returned; on the loading
// thread the result is whatever ASyncLoad_RequestMainThread returns for the queued request.
int RunOnMainThread(const std::function<int()>& call) {
    if (!ASyncLoad_IsLoadingThread()) return call();
    DispatchRequest request{};
    // The callback captures nothing; it reaches the call only through the request pointer it is
    // handed.
    request.Request.RequestCallback = [](MainThreadRequest* q) {
        return (*reinterpret_cast<DispatchRequest*>(q)->Call)();
    };
    request.Call = &call;
    return ASyncLoad_RequestMainThread(&request.Request);
}

// Values outside 0..255 are pinned to the nearest end: 300 becomes 255 and -5 becomes 0.
int ClampChannel(int v) { return std::clamp(v, 0, 255); }

// Compression codes 1 through 7 count as block-compressed; 0, codes above 7 and a null image count
// as plain.
bool IsBlockCompressed(const BASEIMAGE* image) {
    return image != nullptr && image->format.compression >= 1 && image->format.compression <= 7;
}

// A plain copy of a block-compressed image (or the image itself when it is plain). -1 when it cannot be made.
struct PlainImage {
    // Starts as a copy of the source's header; only its pixels pointer is then replaced with a
    // fresh allocation.
    BASEIMAGE Copy{};
    const BASEIMAGE* Use = nullptr;
    // Set as soon as the copy's pixels are allocated, so the destructor frees them even when
    // decoding fails afterwards.
    bool Owned = false;
    ~PlainImage() {
        if (Owned) ReleaseBaseImage(&Copy);
    }
    // Use is set to the input first, so a plain or null image passes straight through with 0 and
    // nothing allocated.
    int From(const BASEIMAGE* image) {
        Use = image;
        if (!IsBlockCompressed(image)) return 0;
        Copy = *image;
        const int face = GetBaseImageDataSize(image);
        if (face <= 0) return -1;
        // A cube map stores six faces back to back, so the byte count is the per-face size times
        // 6; a 1024-byte face gives 6144 bytes.
        const std::size_t bytes = static_cast<std::size_t>(face) * (image->cubeFlag ? 6 : 1);
        Copy.pixels = DXALLOC(bytes);
        if (Copy.pixels == nullptr) return -1;
        std::memcpy(Copy.pixels, image->pixels, bytes);
        Owned = true;
        // Decoding works in place on the owned copy and leaves the caller's image untouched; Use
        // moves to the copy only when decoding succeeds.
        if (DecodeCompressedBaseImage(&Copy, 1) < 0) return -1;
        Use = &Copy;
        return 0;
    }
};

}  // namespace

// ---- hardware dispatch ----

int Graphics_Hardware_CheckTextureFormatUsable(GraphImage* image, int compressionKind, int alphaCompressionKind) {
    const GraphicsBackEnd* b = &ActiveGraphicsBackEnd();
    // A back end without this entry reports 0 ("not usable"), so TransferImageToGraph then decodes
    // block-compressed sources before uploading.
    if (b->CheckTextureFormatUsable == nullptr) return 0;
    return RunOnMainThread([&] { return b->CheckTextureFormatUsable(image, compressionKind, alphaCompressionKind); });
}

int Graphics_Hardware_TransferImageToTextures(GraphImage* image, const Win32::RECT* sourceRect, int destX,
                                              int destY, const BASEIMAGE* source, const BASEIMAGE* alpha,
                                              int transFlag) {
    const GraphicsBackEnd* b = &ActiveGraphicsBackEnd();
    // A back end without this entry returns 0, which callers that test for < 0 treat as success.
    if (b->TransferImageToTextures == nullptr) return 0;
    return RunOnMainThread(
        [&] { return b->TransferImageToTextures(image, sourceRect, destX, destY, source, alpha, transFlag); });
}

int Graphics_Hardware_FillGraph(GraphRecord* graph, int red, int green, int blue, int alpha) {
    const GraphicsBackEnd* b = &ActiveGraphicsBackEnd();
    // 2 means the back end has no fill; FillGraphColorInContext answers it by filling through a
    // transferred image.
    if (b->FillGraph == nullptr) return 2;
    return RunOnMainThread([&] { return b->FillGraph(graph, red, green, blue, alpha); });
}

// ---- transfers ----

int TransferImageToGraph(const Win32::RECT* sourceRect, int destX, int destY, int handle, const BASEIMAGE* source,
                         const BASEIMAGE* alphaSource, int /*blendGraph*/, int transFlag, int wholeImage,
                         int asyncContext) {
    if (source == nullptr) return -1;
    GraphRecord* r = GetGraphRecord(handle, asyncContext);
    if (r == nullptr || r->Image == nullptr) return -1;
    GraphImage* image = r->Image;
    // A cube-map source may go only into a hardware cube-map graph, and a flat source only into a
    // non-cube graph; any mismatch fails with -1.
    if ((source->cubeFlag != 0) != (image->Format.Hardware && image->Format.CubeMap != 0)) return -1;
    // Without a source rectangle the whole source is taken: a 100×60 image gives {0, 0, 100, 60}.
    Win32::RECT rect = sourceRect != nullptr ? *sourceRect : Win32::RECT{0, 0, source->width, source->height};
    // Block data is addressed in 4×4 blocks, so the rectangle grows outward to block edges: left 5
    // becomes 4, and right 10 becomes 12, capped at the width rounded up to whole blocks.
    if (IsBlockCompressed(source)) {
        rect.left &= ~3;
        rect.top &= ~3;
        rect.right = std::min((rect.right + 3) & ~3, (source->width + 3) & ~3);
        rect.bottom = std::min((rect.bottom + 3) & ~3, (source->height + 3) & ~3);
    }
    // Never past the source's pixels (block-compressed data holds whole blocks).
    const int limitW = IsBlockCompressed(source) ? (source->width + 3) & ~3 : source->width;
    const int limitH = IsBlockCompressed(source) ? (source->height + 3) & ~3 : source->height;
    // A negative origin moves the destination by the same amount: left -3 with destX 10 becomes
    // left 0 with destX 13.
    if (rect.left < 0) {
        destX -= rect.left;
        rect.left = 0;
    }
    if (rect.top < 0) {
        destY -= rect.top;
        rect.top = 0;
    }
    rect.right = std::min(rect.right, limitW);
    rect.bottom = std::min(rect.bottom, limitH);
    // A rectangle left empty or inverted after clipping is not an error; the result is 0 and
    // nothing is written.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return 0;

    if (image->Format.Hardware) {
        PlainImage plain, plainAlpha;
        const int alphaKind = alphaSource != nullptr ? alphaSource->format.compression : 0;
        // When the back end cannot take the compression kinds directly, both images are swapped
        // for decoded copies, which stay alive until this branch returns.
        if (!Graphics_Hardware_CheckTextureFormatUsable(image, source->format.compression, alphaKind)) {
            if (plain.From(source) < 0 || (alphaSource != nullptr && plainAlpha.From(alphaSource) < 0)) {
                Log_AddTextUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
                return -1;
            }
            source = plain.Use;
            alphaSource = alphaSource != nullptr ? plainAlpha.Use : nullptr;
            // Decoded pixels end at the image's edge, not at its last block's.
            rect.right = std::min(rect.right, source->width);
            rect.bottom = std::min(rect.bottom, source->height);
            if (rect.right <= rect.left || rect.bottom <= rect.top) return 0;
        }
        // A whole-image transfer writes straight into the image's textures at destX, destY and
        // ignores the graph's tile entries.
        if (wholeImage)
            return Graphics_Hardware_TransferImageToTextures(image, &rect, destX, destY, source, alphaSource,
                                                             transFlag) < 0
                       ? -1
                       : 0;
        // A graph takes only what falls on its own parts of the tiles: a region of a larger image never writes
        // into its neighbours.
        int result = 0;
        const int width = rect.right - rect.left, height = rect.bottom - rect.top;
        // Each draw entry maps part of the graph onto a tile; entries without a tile, or that
        // ClipBlitRectsForTexturePart rejects, are skipped, and the clipped part is written at the
        // tile's position plus its offset inside the tile.
        for (int i = 0; i < r->Draw.Hard.Count; ++i) {
            const GraphDrawEntry& entry = GraphDrawEntries(r)[i];
            Win32::RECT part{}, inTile{};
            if (entry.Tile == nullptr ||
                ClipBlitRectsForTexturePart(&entry, &rect, destX, destY, width, height, &part, &inTile) < 0)
                continue;
            if (Graphics_Hardware_TransferImageToTextures(image, &part, entry.Tile->X + inTile.left,
                                                          entry.Tile->Y + inTile.top, source, alphaSource,
                                                          transFlag) < 0)
                result = -1;
        }
        // -1 when any tile transfer failed, even though the other tiles were still written; 0
        // otherwise, including when there are no entries.
        return result;
    }

    // On the software path block-compressed sources are always decoded, since
    // CopyBaseImageToMemImg receives the plain copy.
    PlainImage plain, plainAlpha;
    if (plain.From(source) < 0 || (alphaSource != nullptr && plainAlpha.From(alphaSource) < 0)) {
        Log_AddTextUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
        return -1;
    }
    source = plain.Use;
    alphaSource = alphaSource != nullptr ? plainAlpha.Use : nullptr;
    // Clip the source rectangle to the source (and alpha) image, then the destination to the image or graph.
    int sx = std::max(rect.left, 0), sy = std::max(rect.top, 0);
    int dx = destX + (sx - rect.left), dy = destY + (sy - rect.top);
    int right = std::min(rect.right, source->width), bottom = std::min(rect.bottom, source->height);
    if (alphaSource != nullptr) {
        right = std::min(right, alphaSource->width);
        bottom = std::min(bottom, alphaSource->height);
    }
    // Destination clipping: dx -4 moves sx 4 to the right and narrows w by 4, then w is capped by
    // the area left, so areaW 64, dx 60, w 10 gives w 4.
    int w = right - sx, h = bottom - sy;
    // A whole-image transfer is bounded by the image; otherwise the graph's own size is the bound,
    // and the graph's UseX/UseY offset is added only after clipping.
    const int areaW = wholeImage ? image->Width : r->Width;
    const int areaH = wholeImage ? image->Height : r->Height;
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    w = std::min(w, areaW - dx);
    h = std::min(h, areaH - dy);
    if (w <= 0 || h <= 0) return 0;
    if (!wholeImage) {
        dx += r->UseX;
        dy += r->UseY;
    }
    MemImgBase* body = image->MemImg.base;
    if (body != nullptr && body->hasPalette) {
        // The first palette entry of the transparent colour is the transparent value (entry 0 without one).
        const std::uint32_t key = static_cast<std::uint32_t>(image->TransColor) & 0xFFFFFF;
        std::uint32_t index = 0;
        for (std::uint32_t i = 0; i < 256; ++i) {
            const PaletteColor& c = source->format.palette[i];
            // Each palette entry is packed the same way before comparing, e.g. red 255, green 0,
            // blue 255 packs to 0xFF00FF.
            if ((static_cast<std::uint32_t>(c.red) << 16 | c.green << 8 | c.blue) == key) {
                index = i;
                break;
            }
        }
        body->transColor = index;
    }
    CopyBaseImageToMemImg(source, alphaSource, &image->MemImg, sx, sy, w, h, dx, dy, transFlag);
    return 0;
}

int TransferImageToGraphAt(const BASEIMAGE* source, const BASEIMAGE* alphaSource, const Win32::RECT* sourceRect,
                           int destX, int destY, int handle, int transFlag, int asyncContext) {
    // Unlike TransferImageToGraph, a null source rectangle is a failure here and nothing is
    // recorded.
    GraphRecord* r = GetGraphRecord(handle, asyncContext);
    if (r == nullptr || sourceRect == nullptr) return -1;
    // The graph's origin in the source is the rectangle's origin minus the destination: left 32
    // with destX 0 gives RootOffsetX 32.
    r->RootOffsetX = sourceRect->left - destX;
    r->RootOffsetY = sourceRect->top - destY;
    r->RootOffsetXF = static_cast<float>(r->RootOffsetX);
    r->RootOffsetYF = static_cast<float>(r->RootOffsetY);
    return TransferImageToGraph(sourceRect, destX, destY, handle, source, alphaSource, 0, transFlag, 0, asyncContext);
}

int TransferImageToGraphTiles(const BASEIMAGE* source, const BASEIMAGE* alphaSource, int x, int y, int handle,
                              int transFlag, int asyncContext) {
    GraphRecord* r = GetGraphRecord(handle, asyncContext);
    if (r == nullptr || source == nullptr) return -1;
    // The root offset is stored so RestoreAllGraphs can repeat the same transfer from the same
    // place.
    r->RootOffsetX = x;
    r->RootOffsetY = y;
    r->RootOffsetXF = static_cast<float>(x);
    r->RootOffsetYF = static_cast<float>(y);
    // The rectangle starts at (x, y) and spans the graph's size, cut at the source's edges: x 100
    // with width 64 on a 150-wide source gives right 150.
    const Win32::RECT rect{x, y, std::min(x + r->Width, source->width), std::min(y + r->Height, source->height)};
    return TransferImageToGraph(&rect, 0, 0, handle, source, alphaSource, 0, transFlag, 0, asyncContext);
}

// ---- transfers from bitmaps and base images, kept for restore ----

namespace {

// A bitmap object as a base image over its rows: the caller's pixel format, the bitmap's size and pixels, rows
// padded to 4 bytes. False for a missing format or bitmap, or a bitmap without rows.
bool DescribeBitmap(const PixelFormat* format, Win32::BitmapRecord* bitmap, BASEIMAGE* out) {
    Win32::BITMAP info{};
    if (format == nullptr || bitmap == nullptr || Win32::GetObjectA(bitmap, sizeof info, &info) == 0 ||
        info.bmBits == nullptr || info.bmWidth <= 0 || info.bmHeight <= 0)
        return false;
    // Rows are rounded up to 4 bytes: a width of 3 at 3 bytes per pixel gives 9, rounded to 12.
    const long long rowBytes = (static_cast<long long>(info.bmWidth) * format->bytesPerPixel + 3) / 4 * 4;
    // The rows the bitmap holds bound what the description may reach.
    if (format->bytesPerPixel == 0 || rowBytes > info.bmWidthBytes) return false;
    *out = BASEIMAGE{};
    out->format = *format;
    out->width = info.bmWidth;
    out->height = info.bmHeight;
    out->pitch = static_cast<std::int32_t>(rowBytes);
    out->pixels = info.bmBits;
    return true;
}

// Runs the transfer from the bitmaps (bitmapFlag set) or the base images with the transparent-colour option
// inverted; on success the graph keeps copies of the source images for restore.
int TransferAndKeep(const PixelFormat* format, Win32::BitmapRecord* bitmap, Win32::BitmapRecord* alphaBitmap,
                    int bitmapFlag, const BASEIMAGE* image, const BASEIMAGE* alphaImage, int handle,
                    const std::function<int(const BASEIMAGE*, const BASEIMAGE*, int transFlag)>& transfer) {
    if (!GraphicsSys.InitializedFlag) return -1;
    BASEIMAGE bitmapImage{}, bitmapAlpha{};
    if (bitmapFlag) {
        if (!DescribeBitmap(format, bitmap, &bitmapImage)) return -1;
        image = &bitmapImage;
        // An alpha bitmap that cannot be described is dropped without error, and the transfer goes
        // on without alpha.
        alphaImage = alphaBitmap != nullptr && DescribeBitmap(format, alphaBitmap, &bitmapAlpha) ? &bitmapAlpha : nullptr;
    }
    if (image == nullptr) return -1;
    // An option of 0 gives transFlag 1; any other value gives 0.
    const int transFlag = GraphicsSys.TransferTransColorOption == 0 ? 1 : 0;
    // Any nonzero result counts as failure, and then no source is kept for restore.
    if (transfer(image, alphaImage, transFlag) != 0) return -1;
    GraphCreateRequest request;
    InitGraphCreateRequest(&request);
    // For bitmaps these point at the local descriptions over the bitmap's own pixels.
    request.Image = const_cast<BASEIMAGE*>(image);
    request.AlphaImage = const_cast<BASEIMAGE*>(alphaImage);
    KeepGraphLoadSource(handle, &request, -1);
    return 0;
}

}  // namespace

int TransferBitmapToGraph(const PixelFormat* format, Win32::BitmapRecord* bitmap, Win32::BitmapRecord* alphaBitmap,
                          int bitmapFlag, const BASEIMAGE* image, const BASEIMAGE* alphaImage, int x, int y,
                          int handle) {
    // The graph is filled from position (x, y) of the source, at the graph's own size.
    return TransferAndKeep(format, bitmap, alphaBitmap, bitmapFlag, image, alphaImage, handle,
                           [&](const BASEIMAGE* source, const BASEIMAGE* alpha, int transFlag) {
                               return TransferImageToGraphTiles(source, alpha, x, y, handle, transFlag, 0);
                           });
}

int TransferBitmapToGraphBase(const PixelFormat* format, Win32::BitmapRecord* bitmap,
                              Win32::BitmapRecord* alphaBitmap, int bitmapFlag, const BASEIMAGE* image,
                              const BASEIMAGE* alphaImage, const Win32::RECT* sourceRect, int destX, int destY,
                              int handle) {
    // The source rectangle's origin becomes the graph's root offset, placed at destX, destY.
    return TransferAndKeep(format, bitmap, alphaBitmap, bitmapFlag, image, alphaImage, handle,
                           [&](const BASEIMAGE* source, const BASEIMAGE* alpha, int transFlag) {
                               return TransferImageToGraphAt(source, alpha, sourceRect, destX, destY, handle,
                                                             transFlag, 0);
                           });
}

// ---- fills ----

namespace {

// The colour as a pixel of the body, without alpha.
std::uint32_t SoftFillValue(const MemImgBase* body, int red, int green, int blue) {
    // Alpha is always packed as 255, whatever the caller asked for.
    return PackPixelColor(GetMemImgPixelFormat(body->pixelType, 0, 0), red, green, blue, 255);
}

void SoftFill(GraphImage* image, const Win32::RECT* rect, int red, int green, int blue) {
    MemImgBase* body = image->MemImg.base;
    if (body == nullptr) return;
    FillMemImgRect(&image->MemImg, rect, SoftFillValue(body, red, green, blue));
    // Both flags are cleared after the pixels change, marking the premultiplied and run-length
    // data as stale.
    body->premultipliedValid = 0;
    body->runLengthValid = 0;
}

// Fills by building an ARGB image the size of the region, filling it and transferring it at (x, y)
// with transFlag 0; the temporary image is released whatever the result.
int FillThroughImage(int handle, int x, int y, int width, int height, int red, int green, int blue, int alpha,
                     int asyncContext) {
    BASEIMAGE filled{};
    if (AllocBaseImageARGB8(width, height, &filled) < 0) return -1;
    FillBaseImage(&filled, red, green, blue, alpha);
    const int result = TransferImageToGraph(nullptr, x, y, handle, &filled, nullptr, 0, 0, 0, asyncContext);
    ReleaseBaseImage(&filled);
    return result;
}

// Declared ahead of its definition because the whole-graph fill and the region fill call each
// other.
int FillGraphRegionInContext(int handle, int x, int y, int width, int height, int red, int green, int blue,
                             int alpha, int asyncContext);

}  // namespace

int FillGraphColorInContext(int handle, int red, int green, int blue, int alpha, int asyncContext) {
    GraphRecord* r = GetGraphRecord(handle, asyncContext);
    if (r == nullptr || r->Image == nullptr) return -1;
    GraphImage* image = r->Image;
    // A graph smaller than its image covers only part of that image, so it is filled as a region;
    // this path never reaches the region fill's call back into this function, which needs the
    // graph to match its image.
    if (r->Width < image->Width || r->Height < image->Height)
        return FillGraphRegionInContext(handle, 0, 0, r->Width, r->Height, red, green, blue, alpha, asyncContext);
    red = ClampChannel(red);
    green = ClampChannel(green);
    blue = ClampChannel(blue);
    alpha = ClampChannel(alpha);
    if (image->Format.Hardware) {
        const int result = Graphics_Hardware_FillGraph(r, red, green, blue, alpha);
        // Only 2 falls through to the image fill; any other result becomes -1 when negative and 0
        // otherwise.
        if (result != 2) return result < 0 ? -1 : 0;
        return FillThroughImage(handle, 0, 0, r->Width, r->Height, red, green, blue, alpha, asyncContext) < 0 ? -1 : 0;
    }
    SoftFill(image, nullptr, red, green, blue);
    return 0;
}

namespace {

int FillGraphRegionInContext(int handle, int x, int y, int width, int height, int red, int green, int blue,
                             int alpha, int asyncContext) {
    GraphRecord* r = GetGraphRecord(handle, asyncContext);
    if (r == nullptr || r->Image == nullptr) return -1;
    // The sums are taken in 64 bits so that x + width cannot wrap; x 10 with width 60 on a 64-wide
    // graph fails.
    if (x < 0 || y < 0 || width < 0 || height < 0 || static_cast<long long>(x) + width > r->Width ||
        static_cast<long long>(y) + height > r->Height)
        return -1;
    if (width == 0 || height == 0) return 0;
    red = ClampChannel(red);
    green = ClampChannel(green);
    blue = ClampChannel(blue);
    alpha = ClampChannel(alpha);
    GraphImage* image = r->Image;
    // A region covering all of a graph that matches its image goes through the whole-graph fill,
    // where the hardware fill can be used.
    if (x == 0 && y == 0 && width == r->Width && height == r->Height && r->Width == image->Width &&
        r->Height == image->Height)
        return FillGraphColorInContext(handle, red, green, blue, alpha, asyncContext);
    if (!image->Format.Hardware) {
        // Graph coordinates become image coordinates by adding the graph's UseX/UseY.
        const Win32::RECT rect{r->UseX + x, r->UseY + y, r->UseX + x + width, r->UseY + y + height};
        SoftFill(image, &rect, red, green, blue);
        return 0;
    }
    return FillThroughImage(handle, x, y, width, height, red, green, blue, alpha, asyncContext) < 0 ? -1 : 0;
}

}  // namespace

int FillGraphColor(int handle, int red, int green, int blue, int alpha) {
    return FillGraphColorInContext(handle, red, green, blue, alpha, 0);
}

int FillGraphRegion(int handle, int x, int y, int width, int height, int red, int green, int blue, int alpha) {
    return FillGraphRegionInContext(handle, x, y, width, height, red, green, blue, alpha, 0);
}

// ---- built-in graphs ----

namespace {

int MakeBuiltinGraph(const GraphCreateParams* params, BASEIMAGE* image, int* cache) {
    const int handle = Handle_Add(HandleType_Graph, 0, -1);
    if (handle < 0) return -1;
    // On failure the new handle is deleted again, so the cache slot is never written.
    if (CreateGraphFromImages(params, 0, handle, image, nullptr, 0, 0, 0) < 0) {
        Handle_Delete(handle, 0, 0);
        return -1;
    }
    *cache = handle;
    // The cache slot is written before its address is handed over, so the GraphicsSys field holds
    // the handle from here on.
    Handle_SetLostFlag(handle, cache);
    SetGraphDeviceLostDelete(handle, 1);
    return handle;
}

}  // namespace

int GetWhiteTextureGraph() {
    // A positive cached handle is reused; 0 or a negative value makes the graph anew.
    if (GraphicsSys.WhiteTextureGraph > 0) return GraphicsSys.WhiteTextureGraph;
    BASEIMAGE white{};
    if (AllocBaseImageARGB8(8, 8, &white) < 0) return -1;
    // Every byte is set to 255 across all 8 rows of pitch bytes, so every pixel is white with
    // alpha 255.
    std::memset(white.pixels, 255, static_cast<std::size_t>(white.pitch) * 8);
    GraphCreateParams params;
    InitGraphCreateParamsDefault(&params, 16, 0, 1);
    params.TransColor = 0xFF00FF;
    const int handle = MakeBuiltinGraph(&params, &white, &GraphicsSys.WhiteTextureGraph);
    // The temporary image is released after the graph is created, on success or failure alike.
    ReleaseBaseImage(&white);
    return handle;
}

int GetFilterPatternGraph() {
    if (GraphicsSys.FilterPatternGraph > 0) return GraphicsSys.FilterPatternGraph;
    // Sixteen values, one for each texel of a 4×4 graph, in row order.
    static const float Pattern[16] = {-0.572440565f, 0.197598547f, 0.575092912f,  -0.518322647f,
                                      -0.26719141f,  0.373371482f, 0.570049047f,  0.168796256f,
                                      -0.40046382f,  -0.727752805f, -0.899124384f, -0.234357566f,
                                      -0.282206804f, 0.222607225f, 0.469521672f,  0.743825138f};
    BASEIMAGE pattern{};
    if (AllocBaseImageARGBF32(4, 4, &pattern) < 0) return -1;
    for (int i = 0; i < 16; ++i) {
        // Texel i sits at row i / 4 and column i % 4, four floats per texel: i 6 is row 1, column
        // 2, floats 8 to 11 of that row.
        auto* texel = reinterpret_cast<float*>(static_cast<std::uint8_t*>(pattern.pixels) +
                                               static_cast<std::ptrdiff_t>(i / 4) * pattern.pitch) +
                      (i % 4) * 4;
        // The value goes into all three colour channels, with alpha 1.
        texel[0] = texel[1] = texel[2] = Pattern[i];
        texel[3] = 1.0f;
    }
    GraphCreateParams params;
    InitGraphCreateParamsDefault(&params, 32, 0, 0);
    params.FloatChannels = 1;
    params.ChannelCount = 4;
    params.ChannelBits = 32;
    const int handle = MakeBuiltinGraph(&params, &pattern, &GraphicsSys.FilterPatternGraph);
    ReleaseBaseImage(&pattern);
    return handle;
}

// ---- restore after a device loss ----

int RestoreAllGraphs() {
    Log_AddTextUtf16(u"グラフィックを復帰します\n");
    HandleManager& m = HandleManageArray[HandleType_Graph];
    if (!m.InitializeFlag) {
        Log_AddTextUtf16(u"グラフィックの復帰が完了しました\n");
        return 0;
    }
    // The first pass clears Restored on every live graph, so the second pass skips only graphs
    // whose image was refilled whole earlier in this same run.
    for (int i = m.LowestIndex; i <= m.HighestIndex; ++i) {
        auto* r = reinterpret_cast<GraphRecord*>(m.Slots[i]);
        if (r != nullptr && r->Image != nullptr) r->Image->Restored = 0;
    }
    // The last decoded source is kept for the next graph of the same source (pieces, derived graphs, or
    // another load of the same file with the same options).
    const GraphLoadSource* cached = nullptr;
    BASEIMAGE image{}, alpha{};
    int hasAlpha = 0;
    // Alpha is released only when the cached decode produced one; the image and alpha buffers are
    // reused by the next decode.
    auto DropCache = [&] {
        if (cached == nullptr) return;
        ReleaseBaseImage(&image);
        if (hasAlpha) ReleaseBaseImage(&alpha);
        cached = nullptr;
        hasAlpha = 0;
    };
    // Only two file sources can match: they need equal names (terminator included), the same
    // mirror and separate-alpha flags, and byte-equal settings, so other kinds share a decode only
    // when they are the very same source object.
    auto SameFile = [](const GraphLoadSource* a, const GraphLoadSource* b) {
        if (a->Kind != GraphLoadSource::FromFile || b->Kind != GraphLoadSource::FromFile) return false;
        return std::char_traits<char16_t>::compare(a->FileName, b->FileName,
                                                   std::char_traits<char16_t>::length(a->FileName) + 1) == 0 &&
               a->MirrorX == b->MirrorX && a->NoSeparateAlpha == b->NoSeparateAlpha &&
               std::memcmp(&a->Settings, &b->Settings, sizeof(ImageLoadSettings)) == 0;
    };
    for (int i = m.LowestIndex; i <= m.HighestIndex; ++i) {
        if (m.Slots[i] == nullptr) continue;
        // The handle is read from the slot and looked up again, so graphs without an image,
        // without a kept source, or with an image already restored are skipped.
        const int handle = m.Slots[i]->Handle;
        GraphRecord* r = GetGraphRecord(handle);
        if (r == nullptr || r->Image == nullptr || r->LoadSource == nullptr || r->Image->Restored) continue;
        const auto* source = static_cast<const GraphLoadSource*>(r->LoadSource);
        const BASEIMAGE* use;
        const BASEIMAGE* useAlpha;
        // Sources kept as images are used directly and leave the decode cache alone.
        if (source->Kind == GraphLoadSource::FromImages) {
            use = &source->Image;
            useAlpha = source->HasAlphaImage ? &source->AlphaImage : nullptr;
        } else {
            // A decode happens only when this source is neither the cached one nor the same file
            // with the same options.
            if (cached != source && (cached == nullptr || !SameFile(cached, source))) {
                DropCache();
                if (DecodeGraphLoadSource(source, &image, &alpha, &hasAlpha) < 0) {
                    if (source->Kind == GraphLoadSource::FromFile)
                        Log_AddFormatUtf16(u"Image File Load Error : %s", source->FileName);
                    else
                        Log_AddTextUtf16(u"メモリからの画像データのローができませんでした");
                    // After a failed decode the cache is already empty (DropCache ran first); this
                    // graph is skipped and the loop goes on.
                    continue;
                }
                cached = source;
            }
            use = &image;
            useAlpha = hasAlpha ? &alpha : nullptr;
        }
        const int transFlag = source->TransferTransColor == 0 ? 1 : 0;
        GraphImage* graphImage = r->Image;
        // Hardware images with format codes 12 to 18 are refilled whole from (0, 0) and marked
        // restored; all others go through a tile transfer at their stored root offset.
        if (graphImage->Format.Hardware && graphImage->FormatCode >= 12 && graphImage->FormatCode <= 18) {
            TransferImageToGraph(nullptr, 0, 0, handle, use, useAlpha, 0, transFlag, 1, 0);
            graphImage->Restored = 1;
        } else {
            TransferImageToGraphTiles(use, useAlpha, r->RootOffsetX, r->RootOffsetY, handle, transFlag, 0);
        }
    }
    // The last cached decode is released once every graph has been visited.
    DropCache();
    Log_AddTextUtf16(u"グラフィックの復帰が完了しました\n");
    return 0;
}

}  // namespace RaZod
