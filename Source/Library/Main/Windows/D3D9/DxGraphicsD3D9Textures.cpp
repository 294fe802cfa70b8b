// The Direct3D 9 back end's image transfers into textures, the staging objects of the pools, the screen Z buffer
// and the maximum-brightness volume texture.
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9ShaderHandles.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"

#include <algorithm>
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "Library/Main/Windows/DxGraphicsColor.h"

namespace RaZod {

using namespace Win32;

// Holds the screen depth surface with its size and depth bits; MakeScreenDepthBuffer fills it
// after creating and binding the surface, and ReleaseScreenDepthBuffer releases the surface and
// resets every field.
D3D9ScreenDepthState D3D9ScreenDepth;
// Null until CreateMaxBrightnessVolumeTexture succeeds; the release function drops the reference
// and sets it back to null, so creating again never leaves two volumes held.
IDirect3DVolumeTexture9* D3D9MaxBrightnessVolume = nullptr;

namespace {

// Logged by both transfers when the target texture is block-compressed but the image cannot be
// copied into it block for block.
constexpr char16_t kDxtRefused[] = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません";

// The DXT kind (1-5) of a Direct3D format, 0 for any other.
int DxtKindOf(D3DFORMAT format) {
    // Walks the five DXT formats in order, so the index plus one is the kind: DXT3 gives 3, and
    // any plain format falls through to 0.
    const D3DFORMAT kinds[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    for (int i = 0; i < 5; ++i)
        if (kinds[i] == format) return i + 1;
    return 0;
}

// Kind 1 takes 8 bytes per 4 x 4 block, every other kind 16; callers pass only kinds 1-5.
int BlockBytes(int kind) { return kind == 1 ? 8 : 16; }

int PowerOfTwoAtLeast(int value) {
    // Doubles from 1 until the value is reached and stops at 1 << 30 so the shift cannot overflow:
    // 100 gives 128, 128 stays 128, and zero or a negative value gives 1.
    int p = 1;
    while (p < value && p < (1 << 30)) p <<= 1;
    return p;
}

// A side halves per level but never drops below 1: a side of 100 is 12 at level 3 and 1 at level
// 7, not 0.
int LevelSide(int size, int level) { return std::max(1, size >> level); }

// Where level `level` of face `face` of an image starts, and its pitch. Levels of a face follow each other, then
// the faces; rows of the levels after the first are packed.
const std::uint8_t* ImageLevel(const BASEIMAGE* image, int face, int level, int* pitch) {
    const PixelFormat& f = image->format;
    const int kind = f.compression;
    // Block kinds count whole 4 x 4 blocks. Level 0 of a plain image uses the image's own pitch,
    // which may include padding. Later plain levels are packed at width times bytes per pixel.
    auto levelBytes = [&](int w, int h, int levelIndex) -> std::size_t {
        if (kind >= 1 && kind <= 5)
            return static_cast<std::size_t>(BlockBytes(kind)) * ((w + 3) / 4) * ((h + 3) / 4);
        if (levelIndex == 0) return static_cast<std::size_t>(image->pitch) * h;
        return static_cast<std::size_t>(w) * f.bytesPerPixel * h;
    };
    std::size_t faceBytes = 0;
    const int levels = std::max(1, image->mipCount);
    for (int l = 0; l < levels; ++l) faceBytes += levelBytes(LevelSide(image->width, l), LevelSide(image->height, l), l);
    // For an 8 x 8 DXT1 image with 4 levels a face takes 32 + 8 + 8 + 8 = 56 bytes, so level 2 of
    // face 1 starts at 56 + 32 + 8 = 96, with a pitch of 8.
    std::size_t offset = faceBytes * static_cast<std::size_t>(face);
    for (int l = 0; l < level; ++l) offset += levelBytes(LevelSide(image->width, l), LevelSide(image->height, l), l);
    const int w = LevelSide(image->width, level);
    // The pitch follows the same split as the sizes: one row of blocks for block kinds, the image
    // pitch at level 0, packed rows after it.
    if (kind >= 1 && kind <= 5)
        *pitch = BlockBytes(kind) * ((w + 3) / 4);
    else
        *pitch = level == 0 ? image->pitch : w * f.bytesPerPixel;
    return static_cast<const std::uint8_t*>(image->pixels) + offset;
}

// One level of one face opened for writing: a pooled system-memory surface of the level's size, or the level
// itself locked.
struct LevelWrite {
    std::uint8_t* Bits = nullptr;
    int Pitch = 0;
    // -1 means the level itself is locked and Bits point into the texture; an index means Bits
    // point into PoolSurface, which CloseLevel must copy into the level.
    int PoolIndex = -1;
    IDirect3DSurface9* PoolSurface = nullptr;
};

int OpenLevel(const D3D9TransferTarget& t, IDirect3DBaseTexture9* texture, int face, int level, int width, int height,
              int useSysMem, int async, LevelWrite* out, const char16_t* lockFailText) {
    D3DLOCKED_RECT locked{};
    if (useSysMem) {
        // The pooled path asks for a system-memory surface of the level's width and height in the
        // target's format; a negative index means none was obtained and is logged here.
        out->PoolIndex = Graphics_D3D9_AcquireSysMemSurfaceWaiting(width, height, t.Format, async);
        if (out->PoolIndex < 0) {
            Log_AddTextUtf16(u"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました");
            return -1;
        }
        out->PoolSurface = D3D9SysMemSurfacePool.Entries[out->PoolIndex].Surface;
        // A failed lock gives the surface back to the pool before returning, so no entry stays
        // lent out on this path.
        if (D3D9Surf_LockRect_OnMainThread(out->PoolSurface, &locked, nullptr, D3DLOCK_DISCARD, async) < 0) {
            Graphics_D3D9_ReleaseSysMemSurface(out->PoolIndex, async);
            Log_AddTextUtf16(lockFailText);
            return -1;
        }
    } else {
        // Without the pool the level is locked whole, with no rectangle and flags 0; for a cube
        // the face number is passed as the D3DCUBEMAP_FACES value, so it must be 0-5.
        const HRESULT r =
            t.Cube ? D3D9CubeTex_LockRect_OnMainThread(static_cast<IDirect3DCubeTexture9*>(texture),
                                                       static_cast<D3DCUBEMAP_FACES>(face), static_cast<UINT>(level),
                                                       &locked, nullptr, 0, async)
                   : D3D9Tex_LockRect_OnMainThread(static_cast<IDirect3DTexture9*>(texture), static_cast<UINT>(level),
                                                   &locked, nullptr, 0, async);
        if (r < 0) {
            Log_AddTextUtf16(lockFailText);
            return -1;
        }
    }
    // Bits and Pitch are valid only until CloseLevel unlocks; writers must step rows by this
    // pitch, not by the image's.
    out->Bits = static_cast<std::uint8_t*>(locked.pBits);
    out->Pitch = locked.Pitch;
    return 0;
}

// Closes a level: unlocks it, or unlocks the pooled surface, copies `rect` of it into the level and gives the
// surface back.
int CloseLevel(const D3D9TransferTarget& t, IDirect3DBaseTexture9* texture, int face, int level, const RECT& rect,
               int async, LevelWrite& w) {
    if (w.PoolIndex < 0) {
        if (t.Cube)
            D3D9CubeTex_UnlockRect_OnMainThread(static_cast<IDirect3DCubeTexture9*>(texture),
                                                static_cast<D3DCUBEMAP_FACES>(face), static_cast<UINT>(level), async);
        else
            D3D9Tex_UnlockRect_OnMainThread(static_cast<IDirect3DTexture9*>(texture), static_cast<UINT>(level), async);
        return 0;
    }
    // The pooled surface is unlocked before the copy reads it.
    D3D9Surf_UnlockRect_OnMainThread(w.PoolSurface, async);
    IDirect3DSurface9* levelSurface = nullptr;
    const HRESULT got = t.Cube ? D3D9CubeTex_GetCubeMapSurface_OnMainThread(
                                     static_cast<IDirect3DCubeTexture9*>(texture), static_cast<D3DCUBEMAP_FACES>(face),
                                     static_cast<UINT>(level), &levelSurface, async)
                               : D3D9Tex_GetSurfaceLevel_OnMainThread(static_cast<IDirect3DTexture9*>(texture),
                                                                      static_cast<UINT>(level), &levelSurface, async);
    int result = 0;
    if (got < 0 || levelSurface == nullptr) {
        result = -1;
    } else {
        // The rectangle lands at the same position in the level, so the pooled surface must have
        // the level's size and the data must already sit where it will go.
        const POINT at{rect.left, rect.top};
        if (D3D9Dev_UpdateSurface_OnMainThread(w.PoolSurface, &rect, levelSurface, &at, async) < 0) result = -1;
        // Releases the reference the surface getter added. The pool entry below is given back on
        // every path, even when getting the level surface or the copy failed.
        D3D9Obj_Release_OnMainThread(levelSurface, async);
    }
    Graphics_D3D9_ReleaseSysMemSurface(w.PoolIndex, async);
    return result;
}

// The level's part of the destination rectangle: shifted down by the level, at least one pixel wide and high,
// inside the level.
RECT LevelRect(const RECT& dest, int level, int levelWidth, int levelHeight) {
    // Edges are shifted by the level, a collapsed side is widened to one pixel, then the result is
    // clamped into the level. Example: dest {0, 1, 2, 6} at level 2 gives {0, 0, 0, 1}, and the
    // right edge grows to 1. Inside a 4 x 2 level the result stays {0, 0, 1, 1}.
    RECT r{dest.left >> level, dest.top >> level, dest.right >> level, dest.bottom >> level};
    if (r.right <= r.left) r.right = r.left + 1;
    if (r.bottom <= r.top) r.bottom = r.top + 1;
    r.left = std::min<LONG>(r.left, levelWidth - 1);
    r.top = std::min<LONG>(r.top, levelHeight - 1);
    r.right = std::min<LONG>(r.right, levelWidth);
    r.bottom = std::min<LONG>(r.bottom, levelHeight);
    return r;
}

// Copies whole blocks of a level (rows of blocks `sourcePitch` apart) into an opened level.
void CopyBlocks(const std::uint8_t* source, int sourcePitch, int width, int height, int kind, LevelWrite& w) {
    // A copied row is one row of blocks: a 10-pixel-wide DXT5 level has 3 blocks of 16 = 48 bytes
    // per row, and a 6-pixel-high one has 2 rows. The copy length is capped at the source pitch.
    const int rowBytes = BlockBytes(kind) * ((width + 3) / 4), rows = (height + 3) / 4;
    for (int r = 0; r < rows; ++r)
        std::memcpy(w.Bits + static_cast<std::ptrdiff_t>(r) * w.Pitch, source + static_cast<std::ptrdiff_t>(r) * sourcePitch,
                    static_cast<std::size_t>(std::min(rowBytes, sourcePitch)));
}

// A block-compressed image decoded to plain pixels for a plain texture (or the image itself when it is plain).
struct PlainSource {
    BASEIMAGE Decoded{};
    // The image to read from: the caller's image, or Decoded once decoding succeeded.
    const BASEIMAGE* Use = nullptr;
    // Set only after a successful decode, so the destructor releases only what this object
    // decoded.
    bool Owned = false;
    ~PlainSource() {
        if (Owned) ReleaseBaseImage(&Decoded);
    }
    int From(const BASEIMAGE* image) {
        Use = image;
        // A null or plain image is used as it is, so From(nullptr) succeeds and leaves Use null.
        if (image == nullptr || image->format.compression == 0) return 0;
        // Decoding works on Decoded, a copy of the caller's description; on failure Owned stays
        // false and the destructor releases nothing.
        Decoded = *image;
        if (DecodeCompressedBaseImage(&Decoded, 0) < 0) return -1;
        Owned = true;
        Use = &Decoded;
        return 0;
    }
};

// Converts the source rectangle of one face's level (and of its alpha image) to (x, y) of an opened level.
int ConvertInto(std::uint8_t* bits, int pitch, const PixelFormat* destFormat, const BASEIMAGE* image,
                const BASEIMAGE* alpha, int face, int level, int x, int y, const RECT& source, int option1,
                int option2, int redToAlpha) {
    int sourcePitch = 0, alphaPitch = 0;
    // The colour and alpha images are read at the same face and level, so both must share that
    // layout.
    const std::uint8_t* from = ImageLevel(image, face, level, &sourcePitch);
    const std::uint8_t* alphaFrom = alpha != nullptr ? ImageLevel(alpha, face, level, &alphaPitch) : nullptr;
    const int rect[4] = {source.left, source.top, source.right, source.bottom};
    // The red-to-alpha flag is passed on only when there is no alpha image and the destination
    // format has an alpha mask; otherwise 0 is sent.
    return ConvertPixelFormatBlt(bits, pitch, destFormat, from, sourcePitch, &image->format, alphaFrom, alphaPitch,
                                 alpha != nullptr ? &alpha->format : nullptr, x, y, rect, 0, option1,
                                 static_cast<std::uint32_t>(option2), 0, 0,
                                 redToAlpha && alpha == nullptr && destFormat->alphaMask != 0 ? 1 : 0, 0, 0);
}

// Repeats the last column / row of a w x h picture at (x, y) into the column / row after it.
void RepeatEdges(std::uint8_t* bits, int pitch, int bytes, int x, int y, int w, int h, bool column, bool row) {
    // Pixels are addressed by row pitch and bytes per pixel, so column x + w and row y + h must
    // lie inside the writable area.
    auto at = [&](int px, int py) {
        return bits + static_cast<std::ptrdiff_t>(py) * pitch + static_cast<std::ptrdiff_t>(px) * bytes;
    };
    if (column)
        for (int r = 0; r < h; ++r) std::memcpy(at(x + w, y + r), at(x + w - 1, y + r), static_cast<std::size_t>(bytes));
    if (row) std::memcpy(at(x, y + h), at(x, y + h - 1), static_cast<std::size_t>(bytes) * w);
    // When both a column and a row are added, the new corner copies the last real corner, so a 3 x
    // 3 picture fills a whole 4 x 4 area.
    if (column && row) std::memcpy(at(x + w, y + h), at(x + w - 1, y + h - 1), static_cast<std::size_t>(bytes));
}

}  // namespace

// ---- the block-compression test ----

void Graphics_D3D9_CheckDxtFormatMismatch(const D3D9TransferTarget* target, int imageKind, int* colourMismatch,
                                          int alphaKind, int* alphaMismatch) {
    auto mismatch = [&](int kind) -> int {
        // Without a target or with an unknown format, kinds 1-7 count as a mismatch. With a known
        // format only kinds 1-5 can mismatch, and only when the texture is not of that same kind.
        if (target == nullptr || target->Format == D3DFMT_UNKNOWN) return kind >= 1 && kind <= 7 ? 1 : 0;
        if (kind < 1 || kind > 5) return 0;
        return DxtKindOf(target->Format) == kind ? 0 : 1;
    };
    if (colourMismatch != nullptr) *colourMismatch = mismatch(imageKind);
    // A negative alpha kind means there is no alpha image, and that never mismatches.
    if (alphaMismatch != nullptr) *alphaMismatch = alphaKind < 0 ? 0 : mismatch(alphaKind);
}

// ---- the transfers ----

int Graphics_D3D9_TransferImageToTexture(const D3D9TransferTarget* target, const RECT* destRect,
                                         const RECT* sourceRect, int useSysMemSurface,
                                         IDirect3DBaseTexture9* texture, int width, int height,
                                         const BASEIMAGE* image, const BASEIMAGE* alpha,
                                         const PixelFormat* destFormat, int option1, int option2, int async) {
    // A null target, rectangle, texture or image fails at once with -1, and nothing is logged.
    if (target == nullptr || destRect == nullptr || sourceRect == nullptr || texture == nullptr || image == nullptr)
        return -1;
    const D3D9TransferTarget& t = *target;
    // A cube target walks six faces; a level count below 1 is treated as 1.
    const int faces = t.Cube ? 6 : 1, levels = std::max(1, t.Levels);
    const int imageKind = image->format.compression, textureKind = DxtKindOf(t.Format);
    const int imageLevels = std::max(1, image->mipCount);
    constexpr char16_t kLockFail[] = u"ミップマップテクスチャのロックに失敗しました";
    constexpr char16_t kCubeLockFail[] = u"キューブマップミップマップテクスチャのロックに失敗しました";
    // The lock-failure text is chosen once, so every OpenLevel call below logs the cube or plain
    // wording.
    const char16_t* lockFail = t.Cube ? kCubeLockFail : kLockFail;

    // Blocks of the texture's own kind, whole and with every level, are copied as they are.
    const RECT& s = *sourceRect;
    if (s.left == 0 && s.top == 0 && s.right == width && s.bottom == height && imageKind >= 1 && imageKind <= 5 &&
        imageKind == textureKind && imageLevels >= levels) {
        // Each face and level is opened at its own size and filled whole, without reading
        // destRect; the first failure returns -1 and leaves the levels already written as they
        // are.
        for (int face = 0; face < faces; ++face)
            for (int level = 0; level < levels; ++level) {
                const int lw = LevelSide(width, level), lh = LevelSide(height, level);
                LevelWrite w;
                if (OpenLevel(t, texture, face, level, lw, lh, useSysMemSurface, async, &w, lockFail) < 0) return -1;
                int pitch = 0;
                const std::uint8_t* from = ImageLevel(image, face, level, &pitch);
                CopyBlocks(from, pitch, lw, lh, imageKind, w);
                if (CloseLevel(t, texture, face, level, RECT{0, 0, lw, lh}, async, w) < 0) return -1;
            }
        return 0;
    }
    // Nothing else goes into a block-compressed texture: nothing was copied, so the transfer failed.
    if (textureKind != 0) {
        Log_AddTextUtf16(kDxtRefused);
        return -1;
    }
    PlainSource plain, plainAlpha;
    // Block-compressed colour or alpha images are decoded to plain pixels; plain and plainAlpha
    // own those copies until this function returns.
    if (plain.From(image) < 0 || plainAlpha.From(alpha) < 0) return -1;
    image = plain.Use;
    alpha = plainAlpha.Use;
    // Without a given destination format, the description of the texture's format is looked up; a
    // missing one, or one with 0 bytes per pixel, fails.
    if (destFormat == nullptr) destFormat = Graphics_D3D9_GetFormatColorData(t.Format);
    if (destFormat == nullptr || destFormat->bytesPerPixel == 0) return -1;
    const int sw = s.right - s.left, sh = s.bottom - s.top;
    // An empty or inverted source rectangle fails before anything is allocated or locked.
    if (sw <= 0 || sh <= 0) return -1;

    // When the image has fewer levels than the texture, every level is made by halving level 0 in
    // memory.
    if (std::max(1, image->mipCount) < levels) {
        // Level 0 is converted into one half of a buffer, each further level halved into the other half.
        const int bytes = destFormat->bytesPerPixel;
        // The halves are sized to the source rounded up to powers of two, which leaves room for a
        // repeated edge: a 100 x 60 source at 4 bytes gets a pitch of 512 and 32768 bytes per
        // half.
        const int pitch = PowerOfTwoAtLeast(sw) * bytes;
        const std::size_t half = static_cast<std::size_t>(pitch) * PowerOfTwoAtLeast(sh);
        auto* buffer = static_cast<std::uint8_t*>(DXALLOC(half * 2));
        if (buffer == nullptr) {
            Log_AddTextUtf16(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました");
            return -1;
        }
        int result = 0;
        for (int face = 0; face < faces && result == 0; ++face) {
            // Each face starts again from its own level 0, converted into the first half.
            std::uint8_t* current = buffer;
            std::uint8_t* other = buffer + half;
            int lw = sw, lh = sh;
            // Level 0 is converted to (0, 0) of the buffer; destRect only decides where each level
            // lands in the texture.
            ConvertInto(current, pitch, destFormat, image, alpha, face, 0, 0, 0, s, option1, option2, target->RedToAlpha);
            for (int level = 0; level < levels && result == 0; ++level) {
                if (level > 0) {
                    // Odd sides are halved with their last column / row repeated (the buffer has room for it).
                    const bool oddW = lw > 1 && (lw & 1) != 0, oddH = lh > 1 && (lh & 1) != 0;
                    RepeatEdges(current, pitch, bytes, 0, 0, lw, lh, oddW, oddH);
                    const int ew = lw + (oddW ? 1 : 0), eh = lh + (oddH ? 1 : 0);
                    // Half-scaling reads current and writes other, then the two swap so current
                    // holds the level to copy. A 5-pixel side becomes 6 and then 3; 3 becomes 4
                    // and then 2; 2 becomes 1.
                    BltHalfScaled(destFormat, other, pitch, current, pitch, 0, 0, 0, 0, ew, eh);
                    std::swap(current, other);
                    lw = std::max(1, ew / 2);
                    lh = std::max(1, eh / 2);
                }
                const int levelW = LevelSide(width, level), levelH = LevelSide(height, level);
                const RECT r = LevelRect(*destRect, level, levelW, levelH);
                LevelWrite w;
                if (OpenLevel(t, texture, face, level, levelW, levelH, useSysMemSurface, async, &w, lockFail) < 0) {
                    result = -1;
                    break;
                }
                // Only the overlap of the level rectangle and the halved picture is copied, row by
                // row, to the rectangle's corner; any part of the rectangle beyond it keeps its
                // old texels.
                const int cw = std::min<int>(r.right - r.left, lw), ch = std::min<int>(r.bottom - r.top, lh);
                for (int row = 0; row < ch; ++row)
                    std::memcpy(w.Bits + static_cast<std::ptrdiff_t>(r.top + row) * w.Pitch +
                                    static_cast<std::ptrdiff_t>(r.left) * bytes,
                                current + static_cast<std::ptrdiff_t>(row) * pitch, static_cast<std::size_t>(cw) * bytes);
                // CloseLevel gets the level rectangle, so the pooled path sends only that part
                // into the texture.
                if (CloseLevel(t, texture, face, level, r, async, w) < 0) result = -1;
            }
        }
        // The buffer is freed on every way out of this branch, including a failed lock that broke
        // out of the loops.
        Memory_Free(buffer);
        return result;
    }

    // The image has every level: each is converted from its own pixels.
    for (int face = 0; face < faces; ++face)
        for (int level = 0; level < levels; ++level) {
            const int levelW = LevelSide(width, level), levelH = LevelSide(height, level);
            const RECT r = LevelRect(*destRect, level, levelW, levelH);
            const int imageW = LevelSide(image->width, level), imageH = LevelSide(image->height, level);
            // The source corner is shifted by the level like the destination. Its size comes from
            // the destination's level rectangle, clamped to the image level. Example: a source at
            // (40, 20) is read from (10, 5) at level 2.
            RECT from{s.left >> level, s.top >> level, 0, 0};
            from.right = std::min<LONG>(from.left + (r.right - r.left), imageW);
            from.bottom = std::min<LONG>(from.top + (r.bottom - r.top), imageH);
            LevelWrite w;
            if (OpenLevel(t, texture, face, level, levelW, levelH, useSysMemSurface, async, &w, lockFail) < 0)
                return -1;
            // When clamping leaves nothing to read, the level is still opened and closed; only the
            // conversion is skipped.
            if (from.right > from.left && from.bottom > from.top)
                ConvertInto(w.Bits, w.Pitch, destFormat, image, alpha, face, level, r.left, r.top, from, option1,
                            option2, target->RedToAlpha);
            if (CloseLevel(t, texture, face, level, r, async, w) < 0) return -1;
        }
    return 0;
}

// Fills level 0 of each face only. textureWidth and textureHeight size the opened level, while
// imageWidth and imageHeight only decide whether edges are repeated.
int Graphics_D3D9_TransferImageToTextureNoMip(const D3D9TransferTarget* target, const RECT* destRect,
                                              const RECT* sourceRect, int useSysMemSurface,
                                              IDirect3DBaseTexture9* texture, int textureWidth, int textureHeight,
                                              int imageWidth, int imageHeight, const BASEIMAGE* image,
                                              const BASEIMAGE* alpha, const PixelFormat* destFormat, int option1,
                                              int option2, int async) {
    if (target == nullptr || destRect == nullptr || sourceRect == nullptr || texture == nullptr || image == nullptr)
        return -1;
    const D3D9TransferTarget& t = *target;
    const int faces = t.Cube ? 6 : 1;
    const int imageKind = image->format.compression, textureKind = DxtKindOf(t.Format);
    const RECT& s = *sourceRect;
    const RECT& d = *destRect;
    // Whole blocks need a source covering the whole texture and the same DXT kind; unlike the
    // mipmapped transfer, no level count is compared.
    const bool wholeBlocks = s.left == 0 && s.top == 0 && s.right == textureWidth && s.bottom == textureHeight &&
                             imageKind >= 1 && imageKind <= 5 && imageKind == textureKind;
    if (!wholeBlocks && textureKind != 0) {
        Log_AddTextUtf16(kDxtRefused);
        return -1;
    }
    PlainSource plain, plainAlpha;
    // The block copy reads the image as it is, so decoding and the format look-up are done only
    // for the converting path.
    if (!wholeBlocks) {
        if (plain.From(image) < 0 || plainAlpha.From(alpha) < 0) return -1;
        image = plain.Use;
        alpha = plainAlpha.Use;
        if (destFormat == nullptr) destFormat = Graphics_D3D9_GetFormatColorData(t.Format);
        if (destFormat == nullptr) return -1;
    }
    // A rectangle ending on the image's edge inside a larger texture repeats its last column and row into the
    // texture's next ones, so that filtering at the edge does not reach undefined texels.
    const int bytes = destFormat != nullptr ? destFormat->bytesPerPixel : 0;
    // Edges are repeated only for 2- and 4-byte pixels and never on the block path, where bytes
    // may be 0.
    const bool edgeFormat = !wholeBlocks && (bytes == 2 || bytes == 4);
    const bool column = edgeFormat && s.right == imageWidth && d.right < textureWidth;
    const bool row = edgeFormat && s.bottom == imageHeight && d.bottom < textureHeight;
    // A 100 x 60 image written whole at (0, 0) of a 128 x 64 texture repeats into column 100 and
    // row 60. The closing rectangle grows to {0, 0, 101, 61}, so the pooled copy carries the extra
    // texels too.
    const RECT grown{d.left, d.top, d.right + (column ? 1 : 0), d.bottom + (row ? 1 : 0)};
    for (int face = 0; face < faces; ++face) {
        LevelWrite w;
        // Level 0 is opened at the whole texture's size whatever the rectangle, and every face
        // gets the same rectangle.
        if (OpenLevel(t, texture, face, 0, textureWidth, textureHeight, useSysMemSurface, async, &w,
                      u"テクスチャのロックに失敗しました") < 0)
            return -1;
        if (wholeBlocks) {
            int pitch = 0;
            const std::uint8_t* from = ImageLevel(image, face, 0, &pitch);
            CopyBlocks(from, pitch, textureWidth, textureHeight, imageKind, w);
        } else {
            ConvertInto(w.Bits, w.Pitch, destFormat, image, alpha, face, 0, d.left, d.top, s, option1, option2,
                        target->RedToAlpha);
            // The repeat must follow the conversion, since it copies the last converted column and
            // row.
            RepeatEdges(w.Bits, w.Pitch, bytes, d.left, d.top, d.right - d.left, d.bottom - d.top, column, row);
        }
        const RECT closed = wholeBlocks ? RECT{0, 0, textureWidth, textureHeight} : grown;
        if (CloseLevel(t, texture, face, 0, closed, async, w) < 0) return -1;
    }
    return 0;
}

// ---- the objects of the pools ----

namespace {

// Each flag limits the pool listing to the first failure of the process for its kind of object;
// later failures log one line.
bool s_surfaceFailureDumped = false;
bool s_textureFailureDumped = false;

void LogSurfaceFailure(const char16_t* position, HRESULT result, const D3D9SysMemSurfaceEntry& e) {
    const unsigned total = Memory_GetAllocTotalSize();
    Log_AddFormatUtf16(u"メモリサーフェスの作成に失敗しました %s  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                       u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                       position, static_cast<unsigned>(result), e.Width, e.Height, static_cast<int>(e.Format),
                       Memory_GetAllocCount(), static_cast<int>(total), static_cast<int>(total / 1024));
}

void LogTextureFailure(HRESULT result, const D3D9SysMemTextureEntry& e) {
    const unsigned total = Memory_GetAllocTotalSize();
    Log_AddFormatUtf16(e.Cube ? u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d "
                                u"SizeY:%d Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)"
                              : u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d "
                                u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                       static_cast<unsigned>(result), e.Width, e.Height, static_cast<int>(e.Format),
                       Memory_GetAllocCount(), static_cast<int>(total), static_cast<int>(total / 1024));
}

}  // namespace

int Graphics_D3D9_CreateSysMemSurfaceObject(D3D9SysMemSurfaceEntry* entry) {
    if (entry == nullptr) return -1;
    // The pointer is cleared first and again after a failure, so a failed creation leaves the
    // entry null rather than holding a stale pointer.
    entry->Surface = nullptr;
    const HRESULT result = D3D9Dev_CreateOffscreenPlainSurface(entry->Width, entry->Height, entry->Format,
                                                               D3DPOOL_SYSTEMMEM, &entry->Surface, nullptr);
    // Success needs both a non-negative result and a surface.
    if (result >= 0 && entry->Surface != nullptr) return 0;
    entry->Surface = nullptr;
    LogSurfaceFailure(u"PosNo.1", result, *entry);
    if (!s_surfaceFailureDumped) {
        // The first failure of the process also shows what the pool holds.
        s_surfaceFailureDumped = true;
        LogSurfaceFailure(u"PosNo.2", result, *entry);
        const D3D9SysMemSurfacePoolState& pool = D3D9SysMemSurfacePool;
        Log_AddFormatUtf16(u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", pool.UsedCount);
        // Only entries marked Used are listed, each with its lent-out flag, reuse count, size and
        // format.
        for (int i = 0; i < D3D9SysMemPoolEntries; ++i) {
            const D3D9SysMemSurfaceEntry& e = pool.Entries[i];
            if (!e.Used) continue;
            Log_AddFormatUtf16(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, e.LentOut,
                               e.ReuseCount, e.Width, e.Height, static_cast<int>(e.Format));
        }
    }
    return -1;
}

int Graphics_D3D9_CreateSysMemTextureObject(D3D9SysMemTextureEntry* entry) {
    if (entry == nullptr) return -1;
    entry->Texture = nullptr;
    HRESULT result;
    // A cube entry passes only Width as its edge length. Both kinds are created dynamic in system
    // memory with the entry's level count.
    if (entry->Cube) {
        IDirect3DCubeTexture9* cube = nullptr;
        result = D3D9Dev_CreateCubeTexture(entry->Width, entry->Levels, D3DUSAGE_DYNAMIC, entry->Format,
                                           D3DPOOL_SYSTEMMEM, &cube, nullptr);
        entry->Texture = cube;
    } else {
        IDirect3DTexture9* plain = nullptr;
        result = D3D9Dev_CreateTexture(entry->Width, entry->Height, entry->Levels, D3DUSAGE_DYNAMIC, entry->Format,
                                       D3DPOOL_SYSTEMMEM, &plain, nullptr);
        entry->Texture = plain;
    }
    if (result >= 0 && entry->Texture != nullptr) return 0;
    entry->Texture = nullptr;
    LogTextureFailure(result, *entry);
    // The pool listing is done only for plain textures; a failed cube texture never sets the flag.
    if (!entry->Cube && !s_textureFailureDumped) {
        s_textureFailureDumped = true;
        LogTextureFailure(result, *entry);
        const D3D9SysMemTexturePoolState& pool = D3D9SysMemTexturePool;
        Log_AddFormatUtf16(u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", pool.UsedCount);
        for (int i = 0; i < D3D9SysMemPoolEntries; ++i) {
            const D3D9SysMemTextureEntry& e = pool.Entries[i];
            if (!e.Used) continue;
            Log_AddFormatUtf16(u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d",
                               i, e.LentOut, e.ReuseCount, e.Cube, e.Width, e.Height, e.Levels,
                               static_cast<int>(e.Format));
        }
    }
    return -1;
}

// ---- device objects after a new device ----

int Graphics_D3D9_CreateAllDeviceObjects() {
    // Pool objects are remade only for entries in use. A failed creation leaves that entry null
    // and is not reported back, since this function returns 0 either way.
    for (D3D9SysMemTextureEntry& e : D3D9SysMemTexturePool.Entries)
        if (e.Used) Graphics_D3D9_CreateSysMemTextureObject(&e);
    for (D3D9SysMemSurfaceEntry& e : D3D9SysMemSurfacePool.Entries)
        if (e.Used) Graphics_D3D9_CreateSysMemSurfaceObject(&e);
    // Every graph image gets its textures again, once however many graphs share it (its pixels come back
    // through the restore).
    HandleManager& graphs = HandleManageArray[HandleType_Graph];
    // Only an initialised graph manager is walked, from its lowest to its highest index; empty
    // slots, and images without hardware textures or tiles, are skipped.
    if (graphs.InitializeFlag)
        for (int i = graphs.LowestIndex; i <= graphs.HighestIndex; ++i) {
            auto* r = reinterpret_cast<GraphRecord*>(graphs.Slots[i]);
            if (r == nullptr || r->Image == nullptr || !r->Image->Format.Hardware || r->Image->TileCount <= 0) continue;
            const D3D9GraphTileObjects* first = Graphics_D3D9_TileObjects(&r->Image->Tiles[0]);
            // The image's textures are made only while its first tile has none, so an image shared
            // by several graphs is handled once.
            if (first != nullptr && first->Texture == nullptr) Graphics_Hardware_CreateGraphTextures(r->Image, 0);
        }
    Graphics_D3D9_RecreateShaderHandleObjects();
    return 0;
}

// ---- the screen Z buffer ----

void Graphics_D3D9_ReleaseScreenDepthBuffer() {
    if (D3D9ScreenDepth.Surface != nullptr) D3D9ScreenDepth.Surface->Release();
    // Resetting the whole record also clears the width, height and depth bits, so nothing
    // describes a released buffer.
    D3D9ScreenDepth = D3D9ScreenDepthState{};
}

int Graphics_D3D9_MakeScreenDepthBuffer() {
    const D3D9DeviceState& d = D3D9DeviceInfo;
    if (d.Device == nullptr) return -1;
    // Any earlier buffer is released first, so a failed creation leaves no screen buffer at all.
    Graphics_D3D9_ReleaseScreenDepthBuffer();
    Log_AddTextUtf16(u"Ｚバッファを作成します.... ");
    // Both sides are rounded up to powers of two: an 800 x 600 screen gets a 1024 x 1024 buffer.
    const int width = PowerOfTwoAtLeast(GraphicsSys.ScreenWidth), height = PowerOfTwoAtLeast(GraphicsSys.ScreenHeight);
    IDirect3DSurface9* surface = nullptr;
    // Uses the device's 16-bit depth format and the screen's multisample type and quality, with
    // discarding allowed.
    const HRESULT made = D3D9Dev_CreateDepthStencilSurface(
        static_cast<UINT>(width), static_cast<UINT>(height), d.DepthFormat16,
        static_cast<D3DMULTISAMPLE_TYPE>(GraphicsSys.MultiSampleType), static_cast<DWORD>(GraphicsSys.MultiSampleQuality),
        TRUE, &surface, nullptr);
    if (made < 0 || surface == nullptr) {
        Log_AddTextUtf16(u"Ｚバッファの作成に失敗しました\n");
        return -1;
    }
    D3D9ScreenDepth = D3D9ScreenDepthState{surface, width, height, 16};
    D3D9Dev_SetDepthStencilSurface(surface);
    // The new buffer is bound and cleared to depth 1.0, the far end, before anything is drawn
    // against it.
    D3D9Dev_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    Log_AddTextUtf16(u"成功\n");
    return 0;
}

// ---- the maximum-brightness volume ----

void Graphics_D3D9_ReleaseMaxBrightnessVolumeTexture() {
    if (D3D9MaxBrightnessVolume != nullptr) D3D9MaxBrightnessVolume->Release();
    D3D9MaxBrightnessVolume = nullptr;
}

int Graphics_D3D9_CreateMaxBrightnessVolumeTexture() {
    if (D3D9DeviceInfo.Device == nullptr) return -1;
    Graphics_D3D9_ReleaseMaxBrightnessVolumeTexture();
    // 128 steps of 2 per axis cover channel values 0 to 254, one texel per sampled colour.
    constexpr int side = 128;
    IDirect3DVolumeTexture9* volume = nullptr;
    // The default-pool volume has no dynamic usage, so it is not locked; its texels come from a
    // system-memory twin through UpdateTexture.
    if (D3D9Dev_CreateVolumeTexture(side, side, side, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &volume, nullptr) < 0 ||
        volume == nullptr) {
        Log_AddTextUtf16(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました");
        return -1;
    }
    IDirect3DVolumeTexture9* source = nullptr;
    if (D3D9Dev_CreateVolumeTexture(side, side, side, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr) < 0 ||
        source == nullptr) {
        Log_AddTextUtf16(
            u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました");
        // Each failure releases whatever was created before it, so nothing is held after a -1.
        volume->Release();
        return -1;
    }
    D3DLOCKED_BOX box{};
    if (source->LockBox(0, &box, nullptr, 0) < 0) {
        Log_AddTextUtf16(
            u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました");
        source->Release();
        volume->Release();
        return -1;
    }
    // Slice i holds blue 2i, row j green 2j, column k red 2k; the darkest corner (all below 16) is white.
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            auto* p = static_cast<std::uint8_t*>(box.pBits) + static_cast<std::ptrdiff_t>(i) * box.SlicePitch +
                      static_cast<std::ptrdiff_t>(j) * box.RowPitch;
            for (int k = 0; k < side; ++k, p += 4) {
                std::uint8_t r = 255, g = 255, b = 255;
                // The colour is passed as (2k, 2j, 2i) for red, green and blue. The texel at slice
                // 10, row 0, column 0 holds that function's result for (0, 0, 20).
                if (i >= 8 || j >= 8 || k >= 8) Graphics_D3D11_ColorToMaxBrightness(2 * k, 2 * j, 2 * i, &r, &g, &b);
                // X8R8G8B8 lies in memory as blue, green, red, then the unused byte, written here
                // as 255.
                p[0] = b;
                p[1] = g;
                p[2] = r;
                p[3] = 255;
            }
        }
    source->UnlockBox(0);
    D3D9Dev_UpdateTexture(source, volume);
    // The system-memory source is released once its texels have been sent to the volume, which is
    // then kept for later use.
    source->Release();
    D3D9MaxBrightnessVolume = volume;
    return 0;
}

}  // namespace RaZod
