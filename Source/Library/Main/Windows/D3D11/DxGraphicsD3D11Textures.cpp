// The Direct3D 11 back end's texture work: image transfers into texture tiles (block copies, two-half staging of
// mip levels, edge repetition), the shared transfer buffer, the screen depth buffer and the brightness volume.
#include <algorithm>
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Draw.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Output.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "Library/Main/Windows/DxGraphicsColor.h"

namespace RaZod {

using namespace Win32;

// Screen depth buffer state. Graphics_D3D11_MakeScreenDepthBuffer fills it and
// Graphics_D3D11_ReleaseScreenDepthBuffer zeroes it. The render state cache's DepthView may point
// at its View while it is bound.
D3D11ScreenDepthState D3D11ScreenDepth;
// The 128-cubed colour lookup volume. Graphics_D3D11_CreateMaxBrightnessVolumeTexture fills it and
// Graphics_D3D11_ReleaseMaxBrightnessVolumeTexture zeroes it.
D3D11MaxBrightnessVolumeState D3D11MaxBrightnessVolume;

namespace {

// Logged when a block-compressed source would have to go into only part of a tile. The unmipped
// path logs it once per face.
constexpr char16_t kDxtRefused[] = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";

// Memory is the block and Size its capacity in bytes. Size only grows until the buffer is
// released.
struct CommonBuffer {
    void* Memory = nullptr;
    std::size_t Size = 0;
};
// The one transfer buffer that every non-async transfer borrows. Its contents do not survive a
// call that has to grow it.
CommonBuffer s_common;

// The block-compressed kinds this back end copies as blocks: DXT1, DXT3, DXT5 and the two BC7 kinds.
bool IsBlockKind(int kind) { return kind == 1 || kind == 3 || kind == 5 || kind == 6 || kind == 7; }

// A mip level's side, never below 1. A side of 100 gives 12 at level 3 and 1 at level 7.
int LevelSide(int size, int level) { return std::max(1, size >> level); }

// Gives the smallest power of two that is not below value, capped at 1 << 30. For example 100
// gives 128 and 64 gives 64, while zero or a negative value gives 1.
int PowerOfTwoAtLeast(int value) {
    int p = 1;
    while (p < value && p < (1 << 30)) p <<= 1;
    return p;
}

// Bytes of one level of a face of the source image as it is stored (levels follow one another, then faces).
std::size_t SourceLevelBytes(const BASEIMAGE* image, int level) {
    const PixelFormat& f = image->format;
    const int w = LevelSide(image->width, level), h = LevelSide(image->height, level);
    // Block kinds are stored as 4x4 blocks with partial blocks rounded up. Each block is
    // bitsPerPixel * 2 bytes (16 texels times bpp / 8). A 10x6 DXT1 level at 4 bpp is 3 * 2 blocks
    // of 8 bytes, which is 48 bytes.
    if (IsBlockKind(f.compression))
        return static_cast<std::size_t>((w + 3) / 4) * ((h + 3) / 4) * f.bitsPerPixel * 2;
    // Only level 0 uses the image's stored pitch. Later levels are taken as tightly packed rows.
    if (level == 0 && image->pitch > 0) return static_cast<std::size_t>(image->pitch) * h;
    return static_cast<std::size_t>(w) * f.bytesPerPixel * h;
}

// Where level `level` of face `face` starts, with its row pitch.
const std::uint8_t* SourceLevel(const BASEIMAGE* image, int face, int level, int* pitch) {
    // A mip count of zero or less counts as one level, so level 0 is always found.
    const int levels = std::max(1, image->mipCount);
    std::size_t faceBytes = 0, offset = 0;
    // One pass adds every level to get the face stride, and only the levels before `level` to get
    // the offset. For an 8x8 image at 4 bytes with 4 levels the face is 256+64+16+4 = 340 bytes.
    // Level 2 of face 1 therefore starts at 340 + 256 + 64 = 660.
    for (int l = 0; l < levels; ++l) {
        if (l < level) offset += SourceLevelBytes(image, l);
        faceBytes += SourceLevelBytes(image, l);
    }
    const PixelFormat& f = image->format;
    const int w = LevelSide(image->width, level);
    if (IsBlockKind(f.compression))
        *pitch = (w + 3) / 4 * f.bitsPerPixel * 2;
    else
        *pitch = level == 0 && image->pitch > 0 ? image->pitch : w * f.bytesPerPixel;
    // Faces follow one another, each face stride bytes long, and the level's offset is added
    // inside the face.
    return static_cast<const std::uint8_t*>(image->pixels) + faceBytes * static_cast<std::size_t>(face) + offset;
}

// Two formats with equal size, channels, float flag and masks have the same byte layout. Their raw
// bytes can be uploaded with no conversion.
bool SameLayout(const PixelFormat& a, const PixelFormat& b) {
    return a.bytesPerPixel == b.bytesPerPixel && a.channelCount == b.channelCount && a.channelBits == b.channelBits &&
           a.isFloat == b.isFloat && a.redMask == b.redMask && a.greenMask == b.greenMask &&
           a.blueMask == b.blueMask && a.alphaMask == b.alphaMask;
}

// Sends one box of one subresource. The depth pitch is 0 because every target is a 2D texture. The
// async flag passes through to the main-thread update.
int Upload(ID3D11Texture2D* texture, int subresource, const D3D11_BOX& box, const void* data, int rowPitch,
           int async) {
    return D3D11Ctx_UpdateSubresource_OnMainThread(texture, static_cast<UINT>(subresource), &box, data,
                                                   static_cast<UINT>(rowPitch), 0, async);
}

// Converts the source rectangle of a face (and of its alpha image) into (x, y) of a block of the texture's format.
void ConvertFace(std::uint8_t* into, int pitch, const PixelFormat* format, const BASEIMAGE* source,
                 const BASEIMAGE* alpha, int face, const RECT& rect, int x, int y, int transFlag,
                 std::uint32_t transColor, int redToAlpha) {
    // The conversion always reads level 0 of the face. Smaller levels are made afterwards by
    // halving the converted result.
    int sourcePitch = 0, alphaPitch = 0;
    const std::uint8_t* from = SourceLevel(source, face, 0, &sourcePitch);
    const std::uint8_t* alphaFrom = alpha != nullptr ? SourceLevel(alpha, face, 0, &alphaPitch) : nullptr;
    // The rectangle passes to ConvertPixelFormatBlt as a left, top, right, bottom int array.
    const int r[4] = {rect.left, rect.top, rect.right, rect.bottom};
    // Alpha comes from the transparent colour only where the texture has alpha and no alpha image is given; a
    // blend graph's alpha takes each pixel's red, its blend value (as the software renderer's blend image does).
    const int trans = transFlag && format->alphaMask != 0 && alpha == nullptr ? transFlag : 0;
    ConvertPixelFormatBlt(into, pitch, format, from, sourcePitch, &source->format, alphaFrom, alphaPitch,
                          alpha != nullptr ? &alpha->format : nullptr, x, y, r, 0, trans, transColor, 0, 0,
                          redToAlpha && format->alphaMask != 0 && alpha == nullptr ? 1 : 0, 0, 0);
}

// All six pointers must be non-null. Otherwise the tile transfers return -1 without touching the
// texture.
bool TransferArguments(const GraphImage* image, const RECT* sourceRect, const RECT* destRect,
                       const ID3D11Texture2D* texture, const BASEIMAGE* source, const PixelFormat* format) {
    return image != nullptr && sourceRect != nullptr && destRect != nullptr && texture != nullptr &&
           source != nullptr && format != nullptr;
}

// Staging memory: a private block for a loading thread's transfer, else the shared transfer buffer.
struct Staging {
    // Either a private allocation or s_common.Memory, depending on Get.
    std::uint8_t* Bytes = nullptr;
    // Only a private block is freed by the destructor. The shared buffer stays allocated for later
    // transfers.
    bool Private = false;
    ~Staging() {
        if (Private && Bytes != nullptr) Memory_Free(Bytes);
    }
    // With async set, a fresh block comes from DXALLOC and its failure is logged with
    // privateFailure. Otherwise the shared buffer is grown, and that call logs its own failure.
    // False means no staging memory is available.
    bool Get(std::size_t size, int async, const char16_t* privateFailure) {
        if (async) {
            Bytes = static_cast<std::uint8_t*>(DXALLOC(size));
            Private = true;
            if (Bytes == nullptr) {
                Log_AddTextUtf16(privateFailure);
                return false;
            }
            return true;
        }
        if (Graphics_D3D11_Texture_SetupCommonBuffer(size) < 0) return false;
        Bytes = static_cast<std::uint8_t*>(s_common.Memory);
        return true;
    }
};

}  // namespace

// ---- the shared transfer buffer ----

int Graphics_D3D11_Texture_SetupCommonBuffer(std::size_t size) {
    // An existing buffer that is large enough is reused as is. For example, after 64 KiB, a
    // request for 32 KiB keeps the block, while a request for 128 KiB frees it and allocates anew.
    if (size <= s_common.Size && s_common.Memory != nullptr) return 0;
    if (s_common.Memory != nullptr) Memory_Free(s_common.Memory);
    // Reset before allocating, so a failed allocation leaves Memory null and Size 0 rather than a
    // stale size.
    s_common = CommonBuffer{};
    s_common.Memory = DXALLOC(size);
    if (s_common.Memory == nullptr) {
        Log_AddTextUtf16(
            u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
        return -1;
    }
    s_common.Size = size;
    return 0;
}

void* Graphics_D3D11_Texture_CommonBuffer() { return s_common.Memory; }
std::size_t Graphics_D3D11_Texture_CommonBufferSize() { return s_common.Size; }

// Frees the block and zeroes the size. The next SetupCommonBuffer call allocates from scratch.
void Graphics_D3D11_Texture_ReleaseCommonBuffer() {
    if (s_common.Memory != nullptr) Memory_Free(s_common.Memory);
    s_common = CommonBuffer{};
}

// ---- the tile transfers ----

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const GraphImage* image, const RECT* sourceRect,
                                                        const RECT* destRect, ID3D11Texture2D* texture, int tileWidth,
                                                        int tileHeight, const BASEIMAGE* source, const BASEIMAGE* alpha,
                                                        const PixelFormat* format, int transFlag,
                                                        std::uint32_t transColor, int async) {
    if (!TransferArguments(image, sourceRect, destRect, texture, source, format)) return -1;
    // A cube map uploads 6 faces. Subresource indices run face * levels + level.
    const int faces = image->Format.CubeMap ? 6 : 1;
    const int levels = std::max(1, image->MipLevels);
    const RECT& d = *destRect;
    const int kind = source->format.compression;
    const bool block = IsBlockKind(kind);
    // A whole-tile transfer is one whose destination covers the full texture.
    const bool wholeTile = d.left == 0 && d.top == 0 && d.right == tileWidth && d.bottom == tileHeight;

    // The source holds every level in the texture's own layout: each level goes up as it is.
    if (wholeTile && std::max(1, source->mipCount) >= levels && (block || SameLayout(source->format, *format))) {
        // The direct path needs three things: a whole tile, a source with at least as many levels
        // as the texture, and either blocks or a matching layout.
        for (int face = 0; face < faces; ++face)
            for (int level = 0; level < levels; ++level) {
                const int w = LevelSide(tileWidth, level), h = LevelSide(tileHeight, level);
                int pitch = 0;
                const std::uint8_t* data = SourceLevel(source, face, level, &pitch);
                D3D11_BOX box{0, 0, 0, static_cast<UINT>(w), static_cast<UINT>(h), 1};
                if (block) {
                    // A block level's box is rounded up to whole blocks, with pitch as blocks per
                    // row times block bytes. A 2x2 level of a DXT1 tile gets a 4x4 box and pitch 1
                    // * 4 * 2 = 8.
                    const int bw = (w + 3) / 4, bh = (h + 3) / 4;
                    box.right = static_cast<UINT>(bw * 4);
                    box.bottom = static_cast<UINT>(bh * 4);
                    pitch = bw * source->format.bitsPerPixel * 2;
                } else {
                    // The pitch is recomputed as tightly packed rows, replacing the stored pitch
                    // that SourceLevel returned for level 0.
                    pitch = w * format->bytesPerPixel;
                }
                Upload(texture, face * levels + level, box, data, pitch, async);
            }
        return 0;
    }
    // Blocks cannot be converted into part of a texture: nothing is copied, and the caller hears so.
    if (block) {
        Log_AddTextUtf16(kDxtRefused);
        return -1;
    }
    // Level 0 is converted into one half of the staging block, each further level halved into the other.
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    // An empty or inverted destination rectangle uploads nothing and counts as success.
    if (dw <= 0 || dh <= 0) return 0;
    // The staging halves are padded to powers of two so each halving stays whole. A 100x60
    // destination at 4 bytes gives W=128, H=64, R=512, half=32768, for 65536 bytes of staging.
    const int W = PowerOfTwoAtLeast(dw), H = PowerOfTwoAtLeast(dh);
    const int bytes = format->bytesPerPixel;
    const int R = W * bytes;
    const std::size_t half = static_cast<std::size_t>(R) * H;
    Staging staging;
    if (!staging.Get(half * 2, async, u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n"))
        return -1;
    for (int face = 0; face < faces; ++face) {
        // current holds the level being uploaded and other receives the next one. The two pointers
        // swap after each halving.
        std::uint8_t* current = staging.Bytes;
        std::uint8_t* other = staging.Bytes + half;
        int lw = W, lh = H;
        // Level 0 is converted at (0, 0) of the current half with row pitch R, whatever the
        // destination offset.
        ConvertFace(current, R, format, source, alpha, face, *sourceRect, 0, 0, transFlag, transColor,
                    image->Format.BlendGraph);
        for (int level = 0; level < levels; ++level) {
            if (level > 0) {
                // Halves the lw x lh image in current into other, then swaps so current holds the
                // new level.
                BltHalfScaled(format, other, R, current, R, 0, 0, 0, 0, lw, lh);
                std::swap(current, other);
                lw = std::max(1, lw / 2);
                lh = std::max(1, lh / 2);
            }
            // The destination box shrinks with the level. A destination of 10,6,110,66 becomes
            // 2,1,27,16 at level 2.
            D3D11_BOX box{static_cast<UINT>(d.left >> level), static_cast<UINT>(d.top >> level), 0,
                          static_cast<UINT>(d.right >> level), static_cast<UINT>(d.bottom >> level), 1};
            // Each side is forced to at least one texel, so deep levels of a small rectangle still
            // get an upload.
            if (box.right <= box.left) box.right = box.left + 1;
            if (box.bottom <= box.top) box.bottom = box.top + 1;
            // Every level is read from the start of current with pitch R, since each halved level
            // sits at its origin.
            Upload(texture, face * levels + level, box, current, R, async);
        }
    }
    return 0;
}

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GraphImage* image, const RECT* sourceRect,
                                                          const RECT* destRect, ID3D11Texture2D* texture,
                                                          int tileWidth, int tileHeight, int usedWidth, int usedHeight,
                                                          const BASEIMAGE* source, const BASEIMAGE* alpha,
                                                          const PixelFormat* format, int transFlag,
                                                          std::uint32_t transColor, int async) {
    if (!TransferArguments(image, sourceRect, destRect, texture, source, format)) return -1;
    const int faces = image->Format.CubeMap ? 6 : 1;
    const RECT& d = *destRect;
    const bool block = IsBlockKind(source->format.compression);
    const bool wholeTile = d.left == 0 && d.top == 0 && d.right == tileWidth && d.bottom == tileHeight;
    // A block source is only accepted for a whole tile. Otherwise the refusal is logged once per
    // face and -1 is returned.
    if (block && !wholeTile) {
        // Blocks cannot be converted into part of a texture: nothing is copied, and the caller hears so.
        for (int face = 0; face < faces; ++face) Log_AddTextUtf16(kDxtRefused);
        return -1;
    }
    if (block) {
        // Block faces sit back to back, tileWidth * tileHeight * bpp / 8 bytes each. A 256x256
        // DXT5 tile at 8 bpp has 65536 bytes per face and a row pitch of 256 * 8 / 2 = 1024, which
        // is 64 blocks of 16 bytes.
        const std::size_t faceBytes =
            static_cast<std::size_t>(tileWidth) * tileHeight * source->format.bitsPerPixel / 8;
        const int pitch = tileWidth * source->format.bitsPerPixel / 2;
        const D3D11_BOX box{0, 0, 0, static_cast<UINT>(tileWidth), static_cast<UINT>(tileHeight), 1};
        for (int face = 0; face < faces; ++face)
            Upload(texture, face, box,
                   static_cast<const std::uint8_t*>(source->pixels) + faceBytes * static_cast<std::size_t>(face), pitch,
                   async);
        return 0;
    }
    const int bytes = format->bytesPerPixel;
    // Edge repetition is only done for 2- and 4-byte texels.
    const bool edgeFormat = bytes == 2 || bytes == 4;
    // An extra column is added when the rectangle reaches the used width and the tile is wider.
    // With usedWidth 100, tileWidth 128 and d.right 100, extendRight is 1 and E becomes 101 * 4 =
    // 404 bytes at 4 bytes per texel.
    const int extendRight = edgeFormat && usedWidth < tileWidth && d.right == usedWidth ? 1 : 0;
    const int extendBottom = edgeFormat && usedHeight < tileHeight && d.bottom == usedHeight ? 1 : 0;
    const int E = (usedWidth + extendRight) * bytes;
    Staging staging;
    // Staging covers the whole used area plus any extra row, so the rectangle can be converted at
    // its own coordinates.
    if (!staging.Get(static_cast<std::size_t>(usedHeight + extendBottom) * E, async,
                     u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n"))
        return -1;
    const int w = d.right - d.left, h = d.bottom - d.top;
    if (w <= 0 || h <= 0) return 0;
    // Gives the address of texel (x, y) in the staging block, using row pitch E.
    auto at = [&](int x, int y) {
        return staging.Bytes + static_cast<std::ptrdiff_t>(y) * E + static_cast<std::ptrdiff_t>(x) * bytes;
    };
    for (int face = 0; face < faces; ++face) {
        // The rectangle is converted at its own place in a block of the used area's width.
        ConvertFace(staging.Bytes, E, format, source, alpha, face, *sourceRect, d.left, d.top, transFlag, transColor,
                    image->Format.BlendGraph);
        // Copies the last converted row one row lower, into the texel row just past the used
        // height.
        if (extendBottom) std::memcpy(at(d.left, d.bottom), at(d.left, d.bottom - 1), static_cast<std::size_t>(w) * bytes);
        // Copies each row's last texel one column to the right.
        if (extendRight)
            for (int y = d.top; y < d.bottom; ++y) std::memcpy(at(d.right, y), at(d.right - 1, y), static_cast<std::size_t>(bytes));
        // Fills the corner texel from the last converted texel when both edges are extended.
        if (extendRight && extendBottom)
            std::memcpy(at(d.right, d.bottom), at(d.right - 1, d.bottom - 1), static_cast<std::size_t>(bytes));
        const D3D11_BOX box{static_cast<UINT>(d.left), static_cast<UINT>(d.top), 0,
                            static_cast<UINT>(d.right + extendRight), static_cast<UINT>(d.bottom + extendBottom), 1};
        // The box grows by the extra column and row. Data starts at the rectangle's own texel in
        // staging.
        Upload(texture, face, box, at(d.left, d.top), E, async);
    }
    return 0;
}

int Graphics_D3D11_BltBmpOrBaseImageToGraph3(GraphImage* image, const RECT* sourceRect, int destX, int destY,
                                             const BASEIMAGE* source, const BASEIMAGE* alpha, int transFlag,
                                             int async) {
    // Needs a device, an image, a source rectangle and a source image. Otherwise the call returns
    // -1.
    if (image == nullptr || sourceRect == nullptr || source == nullptr || D3D11DeviceInfo.Device == nullptr) return -1;
    // Pending vertex batches are drawn first, so nothing already queued samples the texture after
    // its contents change.
    Graphics_D3D11_FlushVertexBatch(-1, async);
    const int width = sourceRect->right - sourceRect->left, height = sourceRect->bottom - sourceRect->top;
    // An empty source rectangle copies nothing and counts as success.
    if (width <= 0 || height <= 0) return 0;
    const int code = image->FormatCode;
    // A format code outside the table looks up format 0.
    const DXGI_FORMAT dxgi =
        code >= 0 && code < D3D11_TEXTURE_FORMAT_COUNT ? D3D11DeviceInfo.TextureFormats.Formats[code] : 0;
    const PixelFormat* format = Graphics_D3D11_GetFormatColorData(dxgi);
    // A block-compressed texture has no colour descriptor: only whole blocks go into it.
    PixelFormat blocks{};
    // When no descriptor exists for the texture's format, the source's own format stands in. This
    // leaves only the block and same-layout paths usable.
    if (format == nullptr) {
        blocks = source->format;
        format = &blocks;
    }
    // Each tile gets the part of the transfer that falls inside it. Tiles without a texture, or
    // whose clip fails, are skipped. Images with fewer than 2 mip levels take the unmipped path.
    for (int i = 0; i < image->TileCount; ++i) {
        GraphTile& tile = image->Tiles[i];
        const auto* o = static_cast<const D3D11GraphTileObjects*>(tile.TextureBlock);
        RECT tileSource{}, tileDest{};
        if (o == nullptr || o->Texture == nullptr ||
            ClipBlitRectsForTexture(&tile, sourceRect, destX, destY, width, height, &tileSource, &tileDest) < 0)
            continue;
        const int result =
            image->MipLevels < 2
                ? Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
                      image, &tileSource, &tileDest, o->Texture, tile.TextureWidth, tile.TextureHeight, tile.UsedWidth,
                      tile.UsedHeight, source, alpha, format, transFlag, static_cast<std::uint32_t>(image->TransColor),
                      async)
                : Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(
                      image, &tileSource, &tileDest, o->Texture, tile.TextureWidth, tile.TextureHeight, source, alpha,
                      format, transFlag, static_cast<std::uint32_t>(image->TransColor), async);
        // The first failing tile stops the loop. Tiles already done keep their new contents.
        if (result < 0) return -1;
    }
    return 0;
}

int Graphics_D3D11_CheckDxtFormatMismatch(const GraphImage* image, int kind, int* colourMismatch, int alphaKind,
                                          int* alphaMismatch) {
    // A kind only counts as matching when the image is a hardware texture on a live device.
    const bool onDevice = image != nullptr && image->Format.Hardware && D3D11DeviceInfo.Device != nullptr;
    const DXGI_FORMAT format = onDevice && image->FormatCode >= 0 && image->FormatCode < D3D11_TEXTURE_FORMAT_COUNT
                                   ? D3D11DeviceInfo.TextureFormats.Formats[image->FormatCode]
                                   : DXGI_FORMAT_UNKNOWN;
    auto mismatch = [&](int k) -> int {
        // Off the device, every kind from 1 to 7 is reported as a mismatch.
        if (!onDevice) return k >= 1 && k <= 7 ? 1 : 0;
        switch (k) {
            case 1: return format != DXGI_FORMAT_BC1_UNORM;
            case 3: return format != DXGI_FORMAT_BC2_UNORM;
            case 5: return format != DXGI_FORMAT_BC3_UNORM;
            case 6: return format != DXGI_FORMAT_BC7_UNORM;
            case 7: return format != DXGI_FORMAT_BC7_UNORM_SRGB;
            // On the device, kinds 2 and 4 never match, because no format is checked for them.
            case 2:
            case 4: return 1;
            // Other kinds are not block kinds, so they never mismatch.
            default: return 0;
        }
    };
    if (colourMismatch != nullptr) *colourMismatch = mismatch(kind);
    // A negative alphaKind means there is no alpha image, which reports 0. The function itself
    // always returns 0.
    if (alphaMismatch != nullptr) *alphaMismatch = alphaKind < 0 ? 0 : mismatch(alphaKind);
    return 0;
}

// ---- the screen depth buffer ----

void Graphics_D3D11_ReleaseScreenDepthBuffer() {
    D3D11ScreenDepthState& z = D3D11ScreenDepth;
    if (z.View != nullptr) {
        // If the cache still has this view bound, it is unbound first so the cache never holds a
        // released view.
        if (D3D11RenderStateCache.DepthView == z.View) Graphics_D3D11_ApplyDepthStencilView(nullptr, nullptr);
        D3D11Obj_ReleaseDepthStencilView(z.View);
    }
    if (z.Texture != nullptr) D3D11Obj_ReleaseTexture2D(z.Texture);
    // The state is zeroed, so a later release or make finds nothing left to free.
    z = D3D11ScreenDepthState{};
}

int Graphics_D3D11_MakeScreenDepthBuffer() {
    // Fails when there is no device or when D3D11_FailingStartUpStep is 10.
    if (D3D11DeviceInfo.Device == nullptr || D3D11_FailingStartUpStep == 10) return -1;
    // Any old buffer is released first, so a failure below leaves no screen depth buffer at all.
    Graphics_D3D11_ReleaseScreenDepthBuffer();
    Log_AddTextUtf16(u"深度バッファを作成します.... ");
    const GraphicsSystemState& g = GraphicsSys;
    // Always uses the first row of the device's depth format table.
    const D3D11DepthFormatRow& row = D3D11DeviceInfo.DepthFormats.Rows[0];
    // MultiSampleType below 2 means one sample. Quality is kept only when multisampled, and a
    // negative quality becomes 0.
    const int samples = g.MultiSampleType >= 2 ? g.MultiSampleType : 1;
    const int quality = samples > 1 ? std::max(0, g.MultiSampleQuality) : 0;
    // One mip level and one array slice, at the screen size with each side at least 1.
    const D3D11_TEXTURE2D_DESC desc{static_cast<UINT>(std::max(1, g.ScreenWidth)),
                                    static_cast<UINT>(std::max(1, g.ScreenHeight)),
                                    1,
                                    1,
                                    row.Texture,
                                    {static_cast<UINT>(samples), static_cast<UINT>(quality)},
                                    D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_DEPTH_STENCIL,
                                    0,
                                    0};
    D3D11ScreenDepthState& z = D3D11ScreenDepth;
    if (D3D11Dev_CreateTexture2D(&desc, nullptr, &z.Texture) < 0 || z.Texture == nullptr) {
        z.Texture = nullptr;
        Log_AddTextUtf16(u"深度バッファ用 Texture2D の作成に失敗しました\n");
        return -1;
    }
    // The view's dimension follows the sample count, so a multisampled texture gets a TEXTURE2DMS
    // view.
    const D3D11_DEPTH_STENCIL_VIEW_DESC view{
        row.DepthView, samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D, 0, 0};
    if (D3D11Dev_CreateDepthStencilView(z.Texture, &view, &z.View) < 0 || z.View == nullptr) {
        z.View = nullptr;
        Log_AddTextUtf16(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
        return -1;
    }
    z.Width = static_cast<int>(desc.Width);
    z.Height = static_cast<int>(desc.Height);
    // BitDepth is recorded as 16 whatever depth format the row names.
    z.BitDepth = 16;
    // The new buffer is bound through the cache, then cleared to the far depth of 1.0.
    Graphics_D3D11_ApplyDepthStencilView(z.Texture, z.View);
    D3D11Ctx_ClearDepthStencilView(z.View, D3D11_CLEAR_DEPTH, 1.0f, 0);
    Log_AddTextUtf16(u"成功\n");
    return 0;
}

// ---- the maximum-brightness volume ----

void Graphics_D3D11_ReleaseMaxBrightnessVolumeTexture() {
    D3D11MaxBrightnessVolumeState& v = D3D11MaxBrightnessVolume;
    if (v.View != nullptr) D3D11Obj_ReleaseShaderResourceView(v.View);
    if (v.Texture != nullptr) D3D11Obj_ReleaseTexture3D(v.Texture);
    v = D3D11MaxBrightnessVolumeState{};
}

int Graphics_D3D11_CreateMaxBrightnessVolumeTexture() {
    // Fails when there is no device or when D3D11_FailingStartUpStep is 8.
    if (D3D11DeviceInfo.Device == nullptr || D3D11_FailingStartUpStep == 8) return -1;
    Graphics_D3D11_ReleaseMaxBrightnessVolumeTexture();
    D3D11MaxBrightnessVolumeState& v = D3D11MaxBrightnessVolume;
    constexpr int kSide = 128;
    // A 128x128x128 RGBA8 volume with one mip level, read only by shaders.
    const D3D11_TEXTURE3D_DESC desc{kSide, kSide, kSide, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_SHADER_RESOURCE, 0, 0};
    if (D3D11Dev_CreateTexture3D_OnMainThread(&desc, nullptr, &v.Texture, 0) < 0 || v.Texture == nullptr) {
        v.Texture = nullptr;
        Log_AddTextUtf16(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
        return -1;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
    view.MostDetailedMip = 0;
    view.MipLevels = 1;
    if (D3D11Dev_CreateShaderResourceView(v.Texture, &view, &v.View) < 0 || v.View == nullptr) {
        v.View = nullptr;
        Log_AddTextUtf16(u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました\n");
        // Releasing also frees the texture just created, leaving the state zeroed.
        Graphics_D3D11_ReleaseMaxBrightnessVolumeTexture();
        return -1;
    }
    // 128 * 128 * 128 * 4 = 8388608 bytes of texels, built in memory before one upload.
    const std::size_t bytes = static_cast<std::size_t>(kSide) * kSide * kSide * 4;
    auto* texels = static_cast<std::uint8_t*>(DXALLOC(bytes));
    if (texels == nullptr) {
        Log_AddTextUtf16(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
        Graphics_D3D11_ReleaseMaxBrightnessVolumeTexture();
        return -1;
    }
    std::uint8_t* p = texels;
    // z is outermost and x innermost. This matches the row pitch kSide * 4 and slice pitch kSide *
    // kSide * 4 passed to the upload.
    for (int z = 0; z < kSide; ++z)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x, p += 4) {
                // The 8x8x8 corner (inputs below 16 on every axis) is written as opaque white
                // instead of converted.
                if (x < 8 && y < 8 && z < 8) {
                    p[0] = p[1] = p[2] = p[3] = 255;
                    continue;
                }
                std::uint8_t r = 0, gr = 0, b = 0;
                // Texel indices are doubled into colour values, so index 127 looks up 254.
                Graphics_D3D11_ColorToMaxBrightness(x * 2, y * 2, z * 2, &r, &gr, &b);
                // The first byte is read as red: blue goes there, as the shaders expect.
                p[0] = b;
                p[1] = gr;
                p[2] = r;
                p[3] = 255;
            }
    const D3D11_BOX box{0, 0, 0, kSide, kSide, kSide};
    // Uploaded in one call and the memory is freed at once, which relies on the upload having read
    // it.
    D3D11Ctx_UpdateSubresource(v.Texture, 0, &box, texels, kSide * 4, kSide * kSide * 4);
    Memory_Free(texels);
    return 0;
}

}  // namespace RaZod
