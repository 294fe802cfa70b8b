// The glyph cache of a font (texture or memory image) and the rendering of one glyph into a cache cell.
#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>
#include <vector>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxArchive_Decode.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

// Tests the edge bit of the font type. An edge type gets an edge band of EdgeSize pixels around
// each glyph and, in a texture cache, a second image half that holds the edge.
bool IsEdgeType(int type) { return (type & FontTypeEdgeBit) != 0; }
bool IsAntialiasType(int type) { return (type & FontTypeAntialiasBit) != 0; }
// Rounds v up to the next multiple of m, for positive m. For example, RoundUp(17, 8) gives (17 +
// 7) / 8 * 8 = 24.
int RoundUp(int v, int m) { return (v + m - 1) / m * m; }

// Divisions that round down, negative values included.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// ---- set-up ----

int Font_ComputeTextureCacheSize(int c, bool edge, int charCount, int screenWidth, int screenHeight, int largest,
                                 int* outWidth, int* outHeight) {
    // The target area is 85 % of the screen in pixels; it is used only when no character count is
    // asked for. For example, 1920 x 1080 gives 2073600 * 85 / 100 = 1762560.
    const long long area = static_cast<long long>(screenWidth) * screenHeight * 85 / 100;
    largest = std::min(largest, FontMaxTextureSide);
    // An edge cache image is twice as wide as its cell area (body on the left, edge on the right),
    // so the cell area may take only half of the largest side.
    const int wMax = edge ? largest / 2 : largest, hMax = largest;
    int w = 8, h = 8;
    // Counts the whole cells of side c in w x h. Integer division makes this 0 while either side
    // is smaller than c.
    auto count = [&]() { return static_cast<long long>(w / c) * (h / c); };
    long long n = count();
    // The sides grow by doubling, starting from 8 x 8. The height doubles while it is below the
    // width and below hMax, otherwise the width doubles, so the shape moves 8x8, 16x8, 16x16,
    // 32x16, and so on. Once the width reaches wMax, only the height grows.
    for (;;) {
        // The count never exceeds FontCacheSlots, even when the final size holds more cells.
        if (n >= FontCacheSlots) {
            n = FontCacheSlots;
            break;
        }
        // With a requested count, the loop stops as soon as that many cells fit. Without one, it
        // stops once the area covers the screen target and at least 10 cells fit.
        if (charCount > 0 ? n >= charCount : (static_cast<long long>(w) * h >= area && n >= 10)) break;
        if (w < wMax) {
            if (h < hMax && h < w) h *= 2;
            else w *= 2;
        } else {
            // Both sides are at their maximum, so the loop stops with whatever count fits. That
            // count is 0 when c is larger than the largest side.
            if (h >= hMax) break;
            h *= 2;
        }
        n = count();
    }
    *outWidth = w;
    *outHeight = h;
    // The result is the number of usable slots, capped at FontCacheSlots. It may be 0, and callers
    // treat that as "no texture cache".
    return static_cast<int>(n);
}

// Allocates the memory copy of the texture cache in the texture's pixel format and fills every
// pixel with all mask bits set. On failure CacheImage is left zeroed, a log line is written and -1
// is returned.
int Font_AllocCacheImage(FontHandleRecord* r, int width, int height) {
    const int aa = IsAntialiasType(r->Type);
    const PixelFormat* f = LookupTextureColorFormat(aa, !aa, r->TextureColorDepth == 32, 0);
    // An earlier cache image is released first, so re-creating the cache does not keep the old
    // pixels.
    if (r->CacheImage.pixels != nullptr) ReleaseBaseImage(&r->CacheImage);
    r->CacheImage = BASEIMAGE{};
    if (f == nullptr || AllocBaseImageWithFormat(width, height, f, &r->CacheImage) < 0) {
        r->CacheImage = BASEIMAGE{};
        Log_AddTextUtf16(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
        return -1;
    }
    const PixelFormat& pf = r->CacheImage.format;
    // The fill value sets every colour, spare and alpha-less bit of the format. bytesPerPixel
    // bytes of it are copied into each pixel.
    const std::uint32_t white = pf.redMask | pf.greenMask | pf.blueMask | pf.spareMask;
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(r->CacheImage.pixels) + static_cast<std::ptrdiff_t>(y) * r->CacheImage.pitch;
        for (int x = 0; x < width; ++x) std::memcpy(row + x * pf.bytesPerPixel, &white, pf.bytesPerPixel);
    }
    return 0;
}

// Fixes the cell size, chooses between a texture cache and a memory cache, allocates the cache and
// work buffers, sets up the text-out surface and finally empties the glyph tables. A null params
// pointer means default parameters.
int CreateFontToHandle(const FontCreateParams* params, FontHandleRecord* r, int asyncFlag) {
    FontCreateParams p = params != nullptr ? *params : FontCreateParams{};
    // The edge width counts only for edge types; for all other types it is 0.
    const int edge = IsEdgeType(r->Type) ? r->EdgeSize : 0;
    // The cell is the glyph cell plus an edge on each side, rounded up to a multiple of 8; the
    // height is rounded up to an even value. For example, CellSize 40, Height 18 and edge 2 give c
    // = RoundUp(44, 8) = 48 and height = 22.
    int c = RoundUp(r->Metrics.CellSize + 2 * edge, 8);
    const int height = RoundUp(r->Metrics.Height + 2 * edge, 2);
    // The cell must at least hold the full height. A result of 0 or less falls back to 8, so every
    // later division by c is defined.
    if (c < height) c = height;
    if (c <= 0) c = 8;
    r->Metrics.CellSize = static_cast<std::uint16_t>(c);
    r->Metrics.Height = static_cast<std::uint16_t>(height);
    const GraphicsSystemState& g = GraphicsSys;
    // A texture cache is used only with hardware graphics, a ready device and no NoTexture
    // request. Otherwise glyphs go to the memory cache.
    r->TextureCache = g.HardwareFlag && Graphics_Hardware_IsDeviceReady() && p.NoTexture == 0 ? 1 : 0;
    // 32-bit textures are used only for anti-aliased texture caches that do not ask for 16 bits.
    // Every other case is recorded as 16.
    r->TextureColorDepth = r->TextureCache && IsAntialiasType(r->Type) && p.Texture16Bit == 0 ? 32 : 16;
    r->PremultipliedAlpha = p.PremultipliedAlpha;
    r->Dirty = 0;
    r->DirtyLeft = r->DirtyTop = r->DirtyRight = r->DirtyBottom = 0;
    // The metrics and flags above are already updated when this returns -1.
    if (c > FontMaxCellSize) return -1;  // no texture holds it, and a memory cache of it would not fit
    bool texture = r->TextureCache != 0;
    if (texture) {
        // Without a reported maximum texture size, 2048 is assumed. Either way the value is capped
        // at FontMaxTextureSide.
        const int largest = std::min(g.MaxTextureSize > 0 ? g.MaxTextureSize : 2048, FontMaxTextureSide);
        int w = 0, h = 0;
        const int n = Font_ComputeTextureCacheSize(c, edge != 0, p.CacheCharCount, g.ScreenWidth, g.ScreenHeight,
                                                   largest, &w, &h);
        // No slot fits in the largest texture, so the memory cache is built instead.
        if (n <= 0) {
            texture = false;  // a cell larger than the largest texture: no slot, the memory cache takes it
        } else {
            r->Capacity = static_cast<int>(n);
            r->CellWidth = w;
            r->CacheHeight = h;
            // Slots are laid out column by column: slot i sits in column i / CellsPerColumn and
            // row i % CellsPerColumn.
            r->CellsPerColumn = h / c;
            // For an edge type the image is twice as wide: the body pixels sit in the left half,
            // and the edge pixels sit CellWidth to the right.
            if (Font_AllocCacheImage(r, edge ? 2 * w : w, h) < 0) return -1;
            // Setting the lost flag to 1 is what makes Font_CreateCacheTexture build the texture;
            // with any other value it returns 0 at once.
            r->DrawResourceLost = 1;
            if (Font_CreateCacheTexture(r, asyncFlag) < 0) {
                Log_AddTextUtf16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
                texture = false;
            }
        }
        // Clearing TextureCache makes the later code and the cell writer treat this font as a
        // memory cache.
        if (!texture) r->TextureCache = 0;
    }
    if (!texture) {
        // The plain type stores one bit per pixel; every other type stores one byte per pixel.
        r->MemBitsPerPixel = r->Type == RU_ZEZEVODA_NORMAL ? 1 : 8;
        // The default capacity is 0x50000 bytes divided by the cell area, with at least 20 cells.
        // For example, c = 16 gives 327680 / 256 = 1280, which is then capped at FontCacheSlots.
        int capacity = p.CacheCharCount > 0 ? p.CacheCharCount : std::max(0x50000 / (c * c), 20);
        capacity = std::min(capacity, FontCacheSlots);
        r->Capacity = capacity;
        r->CellWidth = c;
        // The memory cache is a single column of capacity cells, each c pixels tall. Cell x
        // positions are therefore always 0.
        r->CacheHeight = capacity * c;
        r->CellsPerColumn = capacity;
        // Each row takes whole bytes. For example, c = 24 needs (24 + 7) / 8 = 3 bytes at 1 bit
        // per pixel and 24 bytes at 8 bits per pixel.
        r->MemPitch = (r->MemBitsPerPixel * c + 7) / 8;
        DXFREE(r->MemPixels);
        r->MemPixels = static_cast<std::uint8_t*>(
            DXCALLOC(static_cast<std::size_t>(r->MemPitch) * static_cast<std::size_t>(r->CacheHeight)));
        if (r->MemPixels == nullptr) {
            Log_AddTextUtf16(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
            return -1;
        }
    }
    // The work buffer holds the level image. Its rows have a pitch of RoundUp(fitW, 2) + 4, and
    // fitW and fitH are at most c, which is always even here, so (c + 4) * (c + 4) bytes covers
    // it.
    r->WorkBufferSize = (c + 4) * (c + 4);
    DXFREE(r->WorkBuffer);
    r->WorkBuffer = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(r->WorkBufferSize)));
    if (r->WorkBuffer == nullptr) {
        Log_AddTextUtf16(u"フォントの作業用バッファの作成に失敗しました\n");
        return -1;
    }
    // The text-out surface is set up after the cache. The Type check that follows reads the type
    // as this call left it.
    if (FontWin_CreateTextOutSurface(&p, r, asyncFlag) < 0) return -1;
    // A face without outlines turns anti-aliased types into the plain ones: their memory cache holds bits.
    if (!texture && r->Type == RU_ZEZEVODA_NORMAL && r->MemBitsPerPixel != 1) {
        // The pitch is recomputed so that it matches the 1-bit layout of the buffer allocated
        // above.
        r->MemBitsPerPixel = 1;
        r->MemPitch = (c + 7) / 8;
    }
    // Empties the glyph tables and assigns each slot its column and row.
    Font_ClearGlyphCache(r);
    return 0;
}

// Builds the cache texture only when DrawResourceLost is 1. That happens on first creation, and
// again after the graphics system sets the flag through the lost-notify pointer registered below.
// Any other value returns 0 with nothing done.
int Font_CreateCacheTexture(FontHandleRecord* r, int asyncFlag) {
    if (r->DrawResourceLost != 1) return 0;
    r->DrawResourceLost = 0;
    // Graphs of an earlier texture that still exist go first: they would stay behind, pointing at this record.
    if (r->TextureGraph >= 0) {
        // The notify pointer is detached before the handles are released. The region graph of the
        // edge half goes before the texture it was cut from.
        SetGraphLostNotify(r->TextureGraph, nullptr);
        if (r->EdgeHalfGraph >= 0) ReleaseGraphHandle(r->EdgeHalfGraph);
        ReleaseGraphHandle(r->TextureGraph);
        r->TextureGraph = r->EdgeHalfGraph = -1;
    }
    const int edge = IsEdgeType(r->Type);
    GraphCreateParams params;
    if (IsAntialiasType(r->Type)) InitGraphCreateParamsDefault(&params, r->TextureColorDepth, 0, 1);
    else InitGraphCreateParamsDefault(&params, 16, 1, 0);
    params.Protected = 1;
    params.FontProtected = 1;
    params.MipLevels = 1;
    // The software request flag and the deleted-with-all setting are forced to 0 only while the
    // graphs are created. Both are restored afterwards, on success and failure alike, so the
    // caller's settings stay as they were.
    const int hardwareBefore = GraphicsSys.SoftwareRequest;
    const int deletedWithAll = GetNewGraphsDeletedWithAll();
    GraphicsSys.SoftwareRequest = 0;
    SetNewGraphsDeletedWithAll(0);
    // An edge texture is twice CellWidth wide, matching the cache image layout.
    const int width = edge ? 2 * r->CellWidth : r->CellWidth;
    r->TextureGraph = CreateEmptyGraphWithParams(&params, width, r->CacheHeight, 0, 0, 0, asyncFlag, asyncFlag);
    r->EdgeHalfGraph = -1;
    // The edge half is a region graph over the right half, starting at x = CellWidth, with the
    // same width and height as the body half.
    if (edge && r->TextureGraph >= 0)
        r->EdgeHalfGraph = CreateGraphFromRegionEx(static_cast<float>(r->CellWidth), 0.0f,
                                                   static_cast<float>(r->CellWidth),
                                                   static_cast<float>(r->CacheHeight), r->TextureGraph, 0, asyncFlag);
    SetNewGraphsDeletedWithAll(deletedWithAll);
    GraphicsSys.SoftwareRequest = hardwareBefore;
    // On failure DrawResourceLost stays 0, so the next call returns 0 without retrying until the
    // flag is set again.
    if (r->TextureGraph < 0) return -1;
    // The graphics system writes into this record's flag when the texture is lost, so the record
    // must outlive the graph or be detached first, as done above.
    SetGraphLostNotify(r->TextureGraph, &r->DrawResourceLost);
    int w = 0, h = 0;
    // The real texture size may differ from the requested one. The inverses are kept for
    // coordinate scaling, with 0 standing in for a zero side.
    GetGraphTextureDimensions(r->TextureGraph, &w, &h);
    r->TextureWidth = w;
    r->TextureHeight = h;
    r->TextureWidthInv = w > 0 ? 1.0f / static_cast<float>(w) : 0.0f;
    r->TextureHeightInv = h > 0 ? 1.0f / static_cast<float>(h) : 0.0f;
    // A new texture has none of the cached glyphs, so every entry is dropped.
    Font_ClearGlyphCache(r);
    return 0;
}

// Unlinks every cached glyph and lays the slots out again. After this, NextSlot is 0 and no code
// resolves to a slot.
void Font_ClearGlyphCache(FontHandleRecord* r) {
    // Only the parts of the per-code table where a glyph was linked since the last clear hold anything.
    for (int w = 0; w < static_cast<int>(std::size(r->CodeTablePages)); ++w)
        for (std::uint32_t bits = r->CodeTablePages[w]; bits != 0; bits &= bits - 1) {
            // Bit b of word w stands for the 256 codes starting at (w * 32 + b) * 256. For
            // example, code 0x3042 sets word 0x3042 >> 13 = 1 and bit (0x30 & 31) = 16, which is
            // page 48 = 0x30, covering codes 0x3000..0x30FF.
            const int page = w * 32 + std::countr_zero(bits);
            std::memset(&r->CodeTable[page * 256], 0, 256 * sizeof r->CodeTable[0]);
        }
    std::memset(r->CodeTablePages, 0, sizeof r->CodeTablePages);
    // Zeroing the slots clears their Valid flags and back links as well.
    std::memset(r->Slots, 0, sizeof r->Slots);
    std::memset(r->Extended, 0, sizeof r->Extended);
    r->ExtendedCount = 0;
    // At least one row is assumed, so a CellsPerColumn of 0 cannot divide by zero.
    const int rows = std::max(r->CellsPerColumn, 1);
    for (int i = 0; i < r->Capacity; ++i) {
        r->Slots[i].Slot = i;
        r->Slots[i].Column = i / rows;
        r->Slots[i].Row = i % rows;
    }
    // The entry just past the last slot gets Slot -1 as an end mark.
    r->Slots[r->Capacity].Slot = -1;
    r->NextSlot = 0;
}

// ---- eviction and linking ----

namespace {

// Removes e from the extended list by shifting the later entries down. This keeps the list in
// insertion order, with the oldest entry at index 0. Nothing happens if e is not in the list.
void RemoveFromExtended(FontHandleRecord* r, GlyphCacheEntry* e) {
    for (int i = 0; i < r->ExtendedCount; ++i) {
        if (r->Extended[i] != e) continue;
        std::memmove(&r->Extended[i], &r->Extended[i + 1],
                     sizeof(GlyphCacheEntry*) * static_cast<std::size_t>(r->ExtendedCount - i - 1));
        r->Extended[--r->ExtendedCount] = nullptr;
        return;
    }
}

// Makes the entry unreachable before its slot is reused. A code-table entry is cleared through its
// back link; any other entry is taken out of the extended list.
void Evict(FontHandleRecord* r, GlyphCacheEntry* e) {
    if (e->BackLink != nullptr) {
        // Clearing Cached as well lets Font_CacheStringGlyphs see the code as not cached again.
        e->BackLink->Cached = 0;
        e->BackLink->Entry = nullptr;
        e->BackLink = nullptr;
    } else {
        RemoveFromExtended(r, e);
    }
    e->Valid = 0;
}

// Makes a stored entry findable. Codes below 0x10000 without a selector go into the direct
// per-code table; every other pair is appended to the extended list.
void Link(FontHandleRecord* r, GlyphCacheEntry* e) {
    if (e->Code < 0x10000 && e->Selector == 0) {
        GlyphCodePair* pair = &r->CodeTable[e->Code];
        // Marks the 256-code page of this code, so that clearing the cache wipes only the pages
        // that were used.
        r->CodeTablePages[e->Code >> 13] |= 1u << ((e->Code >> 8) & 31);
        pair->Cached = 1;
        pair->Entry = e;
        e->BackLink = pair;
    } else {
        e->BackLink = nullptr;
        // When the list is full, the oldest entry is dropped. If index 0 is e itself, index 1 is
        // dropped instead. The dropped slot keeps its pixels but is marked invalid and can no
        // longer be found.
        if (r->ExtendedCount >= FontExtendedMax) {
            GlyphCacheEntry* oldest = r->Extended[0] != e ? r->Extended[0] : r->Extended[1];
            RemoveFromExtended(r, oldest);
            oldest->Valid = 0;
        }
        // The newest entry goes to the end, which keeps index 0 as the oldest.
        r->Extended[r->ExtendedCount++] = e;
    }
    e->Valid = 1;
}

}  // namespace

// ---- lookup and batches ----

GlyphCacheEntry* Font_LookupGlyph(FontHandleRecord* r, std::uint32_t code, std::uint32_t selector,
                                  FontHandleRecord** outFont, int* outShiftX, int* outShiftY, int glyphImageFlag) {
    // Every output starts as this font with no shift. This lookup never changes them further.
    if (outFont != nullptr) *outFont = r;
    if (outShiftX != nullptr) *outShiftX = 0;
    if (outShiftY != nullptr) *outShiftY = 0;
    // When the flag is set, images registered on the font for this exact code and selector win
    // over cached glyphs. The returned pointer then points into GlyphImages.
    if (glyphImageFlag)
        for (int i = 0; i < r->GlyphImageCount; ++i)
            if (r->GlyphImages[i].Code == code && r->GlyphImages[i].Selector == selector) return &r->GlyphImages[i];
    if (code < 0x10000 && selector == 0) {
        const GlyphCodePair& pair = r->CodeTable[code];
        // The Entry check matters because Cached can be 1 with no entry while
        // Font_CacheStringGlyphs is marking codes as pending.
        if (pair.Cached && pair.Entry != nullptr) return pair.Entry;
    } else {
        for (int i = 0; i < r->ExtendedCount; ++i)
            if (r->Extended[i]->Code == code && r->Extended[i]->Selector == selector) return r->Extended[i];
    }
    // On a miss, the glyph is rendered as a one-element batch. The result is nullptr if rendering
    // fails.
    return Font_AddGlyphsToCache(1, &code, &selector, r, 1);
}

// Renders each code into the slot at NextSlot and links it there. The cache works as a ring: the
// oldest slot is overwritten once all are used. Only successful stores advance NextSlot, so a
// failed code does not use up a slot. Returns the entry of the last code, or nullptr if that code
// failed.
GlyphCacheEntry* Font_AddGlyphsToCache(int count, const std::uint32_t* codes, const std::uint32_t* selectors,
                                       FontHandleRecord* r, int updateFlag) {
    // A texture cache cannot be filled while the device is not ready.
    if (r->TextureCache && !Graphics_Hardware_IsDeviceReady()) return nullptr;
    if (r->Capacity <= 0) return nullptr;
    // Glyphs rendered through the system font are bracketed by a begin and end call; fonts loaded
    // from data skip both.
    if (!r->FromData && FontWin_BeginGlyphBatch(r) < 0) return nullptr;
    GlyphCacheEntry* last = nullptr;
    for (int i = 0; i < count; ++i) {
        GlyphCacheEntry* slot = &r->Slots[r->NextSlot];
        const std::uint32_t code = codes[i], selector = selectors != nullptr ? selectors[i] : 0;
        int result = -1;
        if (r->FromData) {
            const FontDataCharInfo* c = nullptr;
            // Data fonts hold no variation-selector glyphs, so a pair with a selector finds no
            // character info and fails.
            if (selector == 0) {
                if (code < 0x10000) {
                    c = r->DataCodeTable[code];
                } else {
                    // Codes of 0x10000 and above are found by a linear search of the high list.
                    for (int k = 0; k < r->DataHighCount && c == nullptr; ++k)
                        if (r->DataHighList[k]->Code == code) c = r->DataHighList[k];
                }
            }
            if (c != nullptr) {
                const std::uint8_t* image = r->DataImages + c->ImageOffset;
                bool ok = true;
                // Compressed images are decoded into DataDecodeBuffer. room is the number of bytes
                // from the image start to the end of the data block, which limits how far the
                // decoder may read.
                if (c->Compressed && c->Width != 0 && c->Height != 0) {
                    const std::uint64_t room = static_cast<std::uint64_t>(r->DataSize) -
                                               (static_cast<std::uint64_t>(r->DataImages - r->DataBlock) + c->ImageOffset);
                    ok = Archive_DecodeLz(image, room, r->DataDecodeBuffer, r->DataDecodeSize) >= 0;
                    image = r->DataDecodeBuffer;
                }
                // A character with zero width or height is stored as an entry without an image,
                // with only its advance.
                if (ok)
                    result = Font_StoreGlyphInCache(r, slot, code, selector, c->Width == 0 || c->Height == 0,
                                                    r->DataSourceKind, image, c->Width, c->Height,
                                                    static_cast<int>(c->RowBytes), c->OffsetX, c->OffsetY, c->Advance,
                                                    updateFlag);
            }
        } else {
            result = FontWin_RenderGlyph(r, slot, code, selector, updateFlag);
        }
        // The slot is not advanced, so the next code reuses the same slot.
        if (result < 0) {
            last = nullptr;
            continue;
        }
        r->NextSlot = (r->NextSlot + 1) % r->Capacity;
        last = slot;
    }
    // One texture upload covers the union of all cells stored by this batch.
    Font_ApplyCacheUpdateRect(r);
    // A failed end call returns nullptr even though the glyphs were already stored and linked.
    if (!r->FromData && FontWin_EndGlyphBatch(r) < 0) return nullptr;
    return last;
}

// Decodes one UTF-16 code point. Format 1200 reads each unit low byte first; any other format
// reads high byte first. bytes receives 2 or 4.
std::uint32_t Font_ReadWideCharCode(const void* text, int format, int* bytes) {
    const auto* p = static_cast<const std::uint8_t*>(text);
    auto unit = [&](int i) {
        return format == 1200 ? static_cast<std::uint32_t>(p[2 * i] | p[2 * i + 1] << 8)
                              : static_cast<std::uint32_t>(p[2 * i] << 8 | p[2 * i + 1]);
    };
    const std::uint32_t first = unit(0);
    // A zero, a non-surrogate unit or a lone low surrogate is returned as it is, as a 2-byte
    // character.
    if (first == 0 || (first & 0xFC00) != 0xD800) {
        if (bytes != nullptr) *bytes = 2;
        return first;
    }
    // The second unit is read without any check, so callers must make sure two units are
    // available.
    const std::uint32_t second = unit(1);
    if (bytes != nullptr) *bytes = 4;
    // For example, units D83D and DE00 give 0x10000 + (0x3D << 10 | 0x200) = 0x1F600.
    return 0x10000 + ((first & 0x3FF) << 10 | (second & 0x3FF));
}

namespace {

// Strings of up to 1024 units use the static arrays; longer strings use one heap block split into
// six arrays of the same shape.
constexpr int FixedUnits = 1024;
std::uint32_t WorkArrays[6][FixedUnits];

bool HasGlyphImage(const FontHandleRecord* r, std::uint32_t code, std::uint32_t selector) {
    for (int i = 0; i < r->GlyphImageCount; ++i)
        if (r->GlyphImages[i].Code == code && r->GlyphImages[i].Selector == selector) return true;
    return false;
}

}  // namespace

// Splits the text into pairs of a code and an optional variation selector. The pairs go to the
// caller's arrays when given, otherwise to work arrays. Codes with no cached glyph and no
// registered image are collected and rendered in one batch at the end. outCount receives the
// number of pairs.
int Font_CacheStringGlyphs(FontHandleRecord* r, const char16_t* text, int length, std::uint32_t* outCodes,
                           std::uint32_t* outSelectors, int* outCount) {
    if (r == nullptr || text == nullptr) return -1;
    // A negative length means the text runs up to its terminating zero.
    if (length < 0) {
        length = 0;
        while (text[length] != 0) ++length;
    }
    std::uint32_t* block = nullptr;
    std::uint32_t* arrays[6];
    if (length <= FixedUnits) {
        for (int i = 0; i < 6; ++i) arrays[i] = WorkArrays[i];
    } else {
        // The block holds 6 arrays of length 4-byte entries, which is length * 24 bytes.
        block = static_cast<std::uint32_t*>(DXALLOC(static_cast<std::size_t>(length) * 24));
        if (block == nullptr) return -1;
        for (int i = 0; i < 6; ++i) arrays[i] = block + static_cast<std::size_t>(i) * length;
    }
    std::uint32_t* codes = outCodes != nullptr ? outCodes : arrays[0];
    std::uint32_t* selectors = outSelectors != nullptr ? outSelectors : arrays[1];
    std::uint32_t* pendingCodes = arrays[2];
    std::uint32_t* pendingSelectors = arrays[3];
    // The byte order follows the wide-code format: 1201 reads high byte first, and every other
    // value is treated as 1200.
    const int format = Char_GetWideCodeFormat() == 1201 ? 1201 : 1200;
    int pos = 0, count = 0, pending = 0;
    auto unitAt = [&](int i) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(text + i);
        return format == 1200 ? (b[0] | b[1] << 8) : (b[0] << 8 | b[1]);
    };
    // A high surrogate as the last unit inside the length would read past it: the walk stops there.
    auto fits = [&](int at) { return at < length && ((unitAt(at) & 0xFC00) != 0xD800 || at + 1 < length); };
    while (pos < length) {
        // The walk stops at the end or at a trailing high surrogate.
        if (!fits(pos)) break;
        int bytes = 0;
        const std::uint32_t code = Font_ReadWideCharCode(text + pos, format, &bytes);
        const int units = bytes / 2;
        // A zero code ends the walk even inside the given length.
        if (pos + units > length || code == 0) break;
        pos += units;
        std::uint32_t selector = 0;
        // A following code in U+E0100..U+E01EF is taken as the selector of the code just read and
        // consumed with it. Anything else is left for the next round of the walk.
        if (fits(pos)) {
            int more = 0;
            const std::uint32_t next = Font_ReadWideCharCode(text + pos, format, &more);
            if (next >= 0xE0100 && next <= 0xE01EF && pos + more / 2 <= length) {
                selector = next;
                pos += more / 2;
            }
        }
        codes[count] = code;
        selectors[count] = selector;
        ++count;
        // The pending list is capped at Capacity, so one batch cannot wrap around onto its own new
        // glyphs. Codes past the cap are still returned as pairs but are not cached here.
        if (HasGlyphImage(r, code, selector) || pending >= r->Capacity) continue;
        if (code < 0x10000 && selector == 0) {
            // For codes in the direct table, Cached serves as a "seen" mark during the walk, so a
            // repeated code is queued once.
            if (r->CodeTable[code].Cached) continue;
            r->CodeTable[code].Cached = 1;
        } else {
            // Other pairs are de-duplicated by searching both the pending list and the extended
            // list.
            bool known = false;
            for (int i = 0; i < pending && !known; ++i)
                known = pendingCodes[i] == code && pendingSelectors[i] == selector;
            for (int i = 0; i < r->ExtendedCount && !known; ++i)
                known = r->Extended[i]->Code == code && r->Extended[i]->Selector == selector;
            if (known) continue;
        }
        pendingCodes[pending] = code;
        pendingSelectors[pending] = selector;
        ++pending;
    }
    // The temporary marks are removed before the batch. Linking each stored glyph sets Cached
    // again, together with a real entry.
    for (int i = 0; i < pending; ++i)
        if (pendingCodes[i] < 0x10000 && pendingSelectors[i] == 0) r->CodeTable[pendingCodes[i]].Cached = 0;
    // The batch result is not checked; the pairs are returned either way.
    if (pending > 0) Font_AddGlyphsToCache(pending, pendingCodes, pendingSelectors, r, 1);
    if (outCount != nullptr) *outCount = count;
    DXFREE(block);
    return 0;
}

// Copies the dirty rectangle of the cache image to the same place in the texture and clears the
// dirty flag. Without a texture, the flag is just dropped.
int Font_ApplyCacheUpdateRect(FontHandleRecord* r) {
    if (!r->Dirty) return 0;
    r->Dirty = 0;
    if (r->TextureGraph < 0) return 0;
    Win32::RECT rect{r->DirtyLeft, r->DirtyTop, r->DirtyRight, r->DirtyBottom};
    TransferImageToGraphAt(&r->CacheImage, nullptr, &rect, rect.left, rect.top, r->TextureGraph, 0, 0);
    if (IsEdgeType(r->Type)) {
        // half is half the image width, which equals CellWidth, so the second copy moves the same
        // cells' edge pixels from the right half.
        const int half = r->CacheImage.width / 2;
        Win32::RECT shifted{rect.left + half, rect.top, rect.right + half, rect.bottom};
        TransferImageToGraphAt(&r->CacheImage, nullptr, &shifted, shifted.left, shifted.top, r->TextureGraph, 0, 0);
    }
    return 0;
}

// ---- one glyph into one cell ----

namespace {

// Level forms of the image handed to the cell writers.
enum LevelForm { FormBits, FormInk, Form17, Form65, Form256 };

// Stamp shapes for edge sizes 2 to 4. Each is 2e + 1 rows of 2e + 1 characters, and a '#' at (x,
// y) stands for offset (x - e, y - e) with rounded corners.
const char* const Stamp2[5] = {".###.", "#####", "#####", "#####", ".###."};
const char* const Stamp3[7] = {"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."};
const char* const Stamp4[9] = {"..#####..", ".#######.", "#########", "#########", "#########",
                               "#########", "#########", ".#######.", "..#####.."};

// Calls f(dx, dy) for each offset of the font's edge stamp.
template <typename F>
void ForEachStampOffset(const FontHandleRecord* r, bool texture, F f) {
    // Edge size 1 uses the 8 neighbours for textures and only the 4 straight neighbours for the
    // memory cache. Sizes above 4 use the non-zero bytes of EdgeStamp, shifted by -e, and nothing
    // at all when there is no stamp.
    const int e = r->EdgeSize;
    if (e <= 0) return;
    if (e == 1) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                if (!texture && dx != 0 && dy != 0) continue;
                f(dx, dy);
            }
        return;
    }
    if (e <= 4) {
        const char* const* rows = e == 2 ? Stamp2 : e == 3 ? Stamp3 : Stamp4;
        for (int y = 0; y <= 2 * e; ++y)
            for (int x = 0; x <= 2 * e; ++x)
                if (rows[y][x] == '#') f(x - e, y - e);
        return;
    }
    const BASEIMAGE& s = r->EdgeStamp;
    if (s.pixels == nullptr) return;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (static_cast<const std::uint8_t*>(s.pixels)[static_cast<std::ptrdiff_t>(y) * s.pitch + x] != 0)
                f(x - e, y - e);
}

// A view of the level image: value at (x, y) in the level form.
struct LevelImage {
    // FormBits is 1 bit per pixel; FormInk is one byte per pixel where non-zero means ink. The
    // other forms hold one level per byte.
    LevelForm Form;
    const std::uint8_t* Pixels;
    int Pitch;
    int Width, Height;
    int At(int x, int y) const {
        const std::uint8_t* row = Pixels + static_cast<std::ptrdiff_t>(y) * Pitch;
        // The top bit of each byte is the leftmost pixel. For example, x = 10 reads byte 1, bit 7
        // - 2 = 5.
        if (Form == FormBits) return (row[x >> 3] >> (7 - (x & 7))) & 1;
        if (Form == FormInk) return row[x] != 0 ? 1 : 0;
        return row[x];
    }
    // Full is the largest level: 16 for 17 levels, 64 for 65, 255 for 256, and 1 for the two ink
    // forms.
    int Full() const { return Form == Form17 ? 16 : Form == Form65 ? 64 : Form == Form256 ? 255 : 1; }
};

// A view onto the texture's memory image. Color is all colour bits (white), Alpha is the alpha
// mask, and Mask keeps a value within the pixel's byte count.
struct CacheImageView {
    std::uint8_t* Pixels;
    int Pitch, Bytes, Width, Height;
    std::uint32_t Color, Alpha;
    int AlphaShift, AlphaWidth;
    std::uint32_t Mask;
    std::uint32_t Get(int x, int y) const {
        std::uint32_t v = 0;
        std::memcpy(&v, Pixels + static_cast<std::ptrdiff_t>(y) * Pitch + x * Bytes, static_cast<std::size_t>(Bytes));
        return v;
    }
    void Put(int x, int y, std::uint32_t v) const {
        v &= Mask;
        std::memcpy(Pixels + static_cast<std::ptrdiff_t>(y) * Pitch + x * Bytes, &v, static_cast<std::size_t>(Bytes));
    }
};

}  // namespace

int Font_StoreGlyphInCache(FontHandleRecord* r, GlyphCacheEntry* slot, std::uint32_t code, std::uint32_t selector,
                           int noImage, int kind, const void* pixels, int width, int height, int pitch, int offsetX,
                           int offsetY, int advance, int updateFlag) {
    // The slot is evicted before any check, so an error return leaves it invalid and unlinked.
    Evict(r, slot);
    static const int oversampling[9] = {1, 4, 8, 16, 1, 1, 1, 1, 1};
    if (kind < 0 || kind > 8) return -1;
    const int s = oversampling[kind];
    const bool edgeType = IsEdgeType(r->Type);
    const int e = edgeType ? r->EdgeSize : 0;
    const bool texture = r->TextureCache != 0;
    const int c = r->Metrics.CellSize;

    // kind check for the memory cache
    if (!texture) {
        // The memory cache takes kinds 0 and 5 only for the plain and edge types, and rejects
        // those two kinds for every other type.
        if (r->Type == RU_ZEZEVODA_NORMAL || r->Type == RU_ZEZEVODA_EDGE) {
            if (kind != 0 && kind != 5) return -1;
        } else if (kind == 0 || kind == 5) {
            return -1;
        }
    }

    slot->Code = code;
    slot->Selector = selector;
    slot->Kerning = nullptr;
    slot->KerningCount = 0;
    slot->ImageGlyph = 0;
    // lower_bound relies on the kerning table being sorted by First. The slot keeps a pointer to
    // the run inside the font's table.
    if (r->Kerning != nullptr) {
        // the table is sorted by first code: the pairs of this code are one run
        const KerningPair* begin = r->Kerning;
        const KerningPair* end = begin + r->Metrics.KerningCount;
        const KerningPair* first = std::lower_bound(
            begin, end, code, [](const KerningPair& p, std::uint32_t c) { return p.First < c; });
        const KerningPair* last = first;
        while (last != end && last->First == code) ++last;
        if (last != first) {
            slot->Kerning = first;
            slot->KerningCount = static_cast<int>(last - first);
        }
    }

    if (noImage || pixels == nullptr) {
        slot->OffsetX = slot->OffsetY = 0;
        slot->Width = slot->Height = 0;
        // Distances are in sample units and are divided by s, rounding up only from 3/4. For
        // example, s = 4 and advance 10 give FloorDiv(11, 4) = 2. An edge adds e on each side.
        slot->Advance = static_cast<std::int16_t>(FloorDiv(advance + s / 4, s) + 2 * e);
        Link(r, slot);
        return 0;
    }

    // phase is offsetY modulo s, and never negative. For example, offsetY -5 with s = 4 gives
    // FloorDiv = -2 and phase = 3; a height of 10 then gives glyphH = (10 + 3 + 3) / 4 = 4 output
    // rows.
    const int phase = offsetY - FloorDiv(offsetY, s) * s;
    const int glyphW = (width + s - 1) / s;
    const int glyphH = (height + phase + s - 1) / s;
    // The x offset rounds like the advance, while the y offset is floored so that it matches the
    // phase split.
    slot->OffsetX = static_cast<std::int16_t>(FloorDiv(offsetX + s / 4, s));
    slot->OffsetY = static_cast<std::int16_t>(FloorDiv(offsetY, s));
    slot->Advance = static_cast<std::int16_t>(FloorDiv(advance + s / 4, s));
    slot->Width = static_cast<std::uint16_t>(std::max(glyphW, 0));
    slot->Height = static_cast<std::uint16_t>(std::max(glyphH, 0));

    // Cell origin and the part of the glyph that fits into the cell.
    const int rows = std::max(r->CellsPerColumn, 1);
    // The cell position comes from the slot number in the same way as the column and row set when
    // the cache is cleared.
    const int cellX = (slot->Slot / rows) * c, cellY = (slot->Slot % rows) * c;
    // For example, c = 24 in a texture with e = 2 gives an inset of 3 and a room of 24 - 3 - 2 =
    // 19 pixels.
    const int inset = (texture ? 1 : 0) + e;  // the body's top-left inside the cell
    const int room = c - inset - e;           // the body and the edge after it stay inside the cell
    const int fitW = std::clamp(std::min(glyphW, room), 0, c);
    const int fitH = std::clamp(std::min(glyphH, room), 0, c);

    // Cache image view (texture mode)
    CacheImageView view{};
    int half = 0;
    if (texture) {
        const PixelFormat& f = r->CacheImage.format;
        view = CacheImageView{static_cast<std::uint8_t*>(r->CacheImage.pixels), r->CacheImage.pitch, f.bytesPerPixel,
                              r->CacheImage.width, r->CacheImage.height,
                              f.redMask | f.greenMask | f.blueMask, f.alphaMask, f.alphaShift, f.alphaBitCount,
                              f.bytesPerPixel >= 4 ? 0xFFFFFFFFu : (1u << (8 * f.bytesPerPixel)) - 1};
        // half is the distance from a body pixel to its edge pixel in the edge half.
        half = edgeType ? r->CellWidth : 0;
        if (view.Pixels == nullptr) return -1;
    }

    // step 5: clear the cell
    if (!texture) {
        // A memory cell spans whole rows of the single column, so whole rows are cleared.
        for (int y = 0; y < c && cellY + y < r->CacheHeight; ++y)
            std::memset(r->MemPixels + static_cast<std::ptrdiff_t>(cellY + y) * r->MemPitch, 0,
                        static_cast<std::size_t>(r->MemPitch));
    } else {
        // Edge cells are cleared to 0 in both halves. Other cells are cleared to white with zero
        // alpha.
        for (int y = cellY; y < cellY + c && y < view.Height; ++y)
            for (int x = cellX; x < cellX + c; ++x) {
                if (edgeType) {
                    if (x < view.Width) view.Put(x, y, 0);
                    if (x + half < view.Width) view.Put(x + half, y, 0);
                } else if (x < view.Width) {
                    view.Put(x, y, view.Color);
                }
            }
    }

    // step 6: the level image
    LevelImage level{FormBits, static_cast<const std::uint8_t*>(pixels), pitch, fitW, fitH};
    // 4-byte texture pixels keep finer levels than 16-bit textures and the memory cache.
    const bool wide32 = texture && r->CacheImage.format.bytesPerPixel == 4;
    std::uint8_t* work = r->WorkBuffer;
    const int workPitch = RoundUp(fitW, 2) + 4;
    auto src = static_cast<const std::uint8_t*>(pixels);
    // Each output pixel counts the set samples in its s x s block, at most 16, 64 or 256.
    if (kind >= 1 && kind <= 3) {
        std::memset(work, 0, static_cast<std::size_t>(r->WorkBufferSize));
        // The set samples of each output pixel, summed over the sample rows that lie inside the glyph (fitW <=
        // glyphW, so the first byte of every pixel lies inside the row; the second byte of a 16-sample pixel may
        // not). The sum is kept in a register: the counts are never stored between sample rows.
        for (int oy = 0; oy < fitH; ++oy) {
            const std::uint8_t* lines[16];
            int lineCount = 0;
            for (int sy = 0; sy < s; ++sy) {
                const int row = oy * s + sy - phase;
                // Sample rows above the phase and below the source height count as unset.
                if (row >= 0 && row < height) lines[lineCount++] = src + static_cast<std::ptrdiff_t>(row) * pitch;
            }
            for (int ox = 0; ox < fitW; ++ox) {
                int count = 0;
                if (s == 4) {
                    // At 4 samples, each source byte covers two output pixels, and an even ox
                    // reads the high nibble.
                    const int shift = (ox & 1) ? 0 : 4;
                    for (int l = 0; l < lineCount; ++l) count += FontBitCount[(lines[l][ox >> 1] >> shift) & 0x0F];
                } else if (s == 8) {
                    for (int l = 0; l < lineCount; ++l) count += FontBitCount[lines[l][ox]];
                } else {
                    const bool second = 16 * ox + 8 < width;
                    for (int l = 0; l < lineCount; ++l)
                        count += FontBitCount[lines[l][2 * ox]] + (second ? FontBitCount[lines[l][2 * ox + 1]] : 0);
                }
                int v;
                // For example, s = 8 with 40 set samples gives 40 of 64 in a 32-bit texture, or 40
                // / 4 = 10 of 16 otherwise; s = 4 is scaled up by 4 to 65 levels.
                if (wide32) v = s == 4 ? count * 4 : s == 8 ? count : std::min(count, 255);
                else v = s == 4 ? count : s == 8 ? count / 4 : count / 16;
                work[oy * workPitch + ox] = static_cast<std::uint8_t>(v);
            }
        }
        level = LevelImage{wide32 ? (s == 16 ? Form256 : Form65) : Form17, work, workPitch, fitW, fitH};
    } else if (kind == 4) {
        // Kind 4 stores two pixels per byte, high nibble first. The tables map the 16 values to 65
        // levels in a texture or 17 in memory.
        for (int y = 0; y < fitH; ++y)
            for (int x = 0; x < fitW; ++x) {
                const int b = src[static_cast<std::ptrdiff_t>(y) * pitch + (x >> 1)];
                const int nibble = (x & 1) ? (b & 0x0F) : (b >> 4);
                work[y * workPitch + x] = texture ? FontLevel65From16[nibble] : FontLevel17From16[nibble];
            }
        level = LevelImage{texture ? Form65 : Form17, work, workPitch, fitW, fitH};
    } else if (kind >= 6 && kind <= 8) {
        const LevelForm given = kind == 6 ? Form17 : kind == 7 ? Form65 : Form256;
        // The memory cache works in 17 levels. For example, a 65-level value of 37 becomes 37 / 4
        // = 9, and 256-level values go through a table.
        if (!texture && kind != 6) {
            for (int y = 0; y < fitH; ++y)
                for (int x = 0; x < fitW; ++x) {
                    const int v = src[static_cast<std::ptrdiff_t>(y) * pitch + x];
                    work[y * workPitch + x] =
                        kind == 7 ? static_cast<std::uint8_t>(std::min(v, 64) / 4) : FontLevel17From256[v];
                }
            level = LevelImage{Form17, work, workPitch, fitW, fitH};
        } else if (texture && kind == 6) {
            // a 17-level image in a texture: raised to 65 levels
            for (int y = 0; y < fitH; ++y)
                for (int x = 0; x < fitW; ++x)
                    work[y * workPitch + x] =
                        static_cast<std::uint8_t>(std::min<int>(src[static_cast<std::ptrdiff_t>(y) * pitch + x], 16) * 4);
            level = LevelImage{Form65, work, workPitch, fitW, fitH};
        } else {
            level = LevelImage{given, src, pitch, fitW, fitH};
        }
    } else {
        // Kinds 0 and 5 are read straight from the source.
        level.Form = kind == 0 ? FormBits : FormInk;
    }
    auto clampLevel = [&](int v) { return std::min(v, level.Full()); };

    // Memory cells of non-edge types are written from x = 0 and the cell's top row, because their
    // inset and cellX are both 0.
    const int bx = cellX + inset, by = cellY + inset;  // the body's top-left in the image
    const int limitX = cellX + c, limitY = cellY + c;   // exclusive
    if (!edgeType) {
        if (!texture) {
            // Only set bits are ORed in; the cell was cleared before.
            if (r->Type == RU_ZEZEVODA_NORMAL) {
                for (int y = 0; y < fitH; ++y) {
                    std::uint8_t* out = r->MemPixels + static_cast<std::ptrdiff_t>(cellY + y) * r->MemPitch;
                    for (int x = 0; x < fitW; ++x)
                        if (level.At(x, y)) out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                }
            } else if (level.Form == Form17 || level.Form == Form65 || level.Form == Form256) {
                // One level a byte: the cell was cleared above, so every pixel is written as level - 1 (0 for
                // none), a loop without branches.
                const int full = level.Full();
                for (int y = 0; y < fitH; ++y) {
                    std::uint8_t* out = r->MemPixels + static_cast<std::ptrdiff_t>(cellY + y) * r->MemPitch;
                    const std::uint8_t* in = level.Pixels + static_cast<std::ptrdiff_t>(y) * level.Pitch;
                    for (int x = 0; x < fitW; ++x) {
                        const int v = std::min<int>(in[x], full);
                        out[x] = static_cast<std::uint8_t>(v > 0 ? v - 1 : 0);
                    }
                }
            } else {
                for (int y = 0; y < fitH; ++y) {
                    std::uint8_t* out = r->MemPixels + static_cast<std::ptrdiff_t>(cellY + y) * r->MemPitch;
                    for (int x = 0; x < fitW; ++x) {
                        const int v = clampLevel(level.At(x, y));
                        if (v > 0) out[x] = static_cast<std::uint8_t>(v - 1);
                    }
                }
            }
        } else {
            // A non-edge texture cell keeps white colour, and the level goes into alpha at the
            // body's offset.
            for (int y = 0; y < fitH; ++y)
                for (int x = 0; x < fitW; ++x) {
                    const int v = clampLevel(level.At(x, y));
                    std::uint32_t px;
                    if (level.Form == FormBits || level.Form == FormInk) {
                        // Ink forms use full alpha or none.
                        px = v ? (view.Alpha | view.Color) : view.Color;
                    } else if (level.Form == Form256) {
                        // 256 levels fill the top 8 bits of the alpha field.
                        px = (static_cast<std::uint32_t>(v) << (view.AlphaShift + view.AlphaWidth - 8)) | view.Color;
                    } else {
                        // 65 levels are scaled to the alpha width. For an 8-bit alpha at shift 24,
                        // v = 64 gives (64 << 26) - 1, all alpha bits set, and v = 32 gives an
                        // alpha of 0x7F. The bits below the alpha field are colour bits that Color
                        // sets anyway.
                        const std::uint64_t a = v == 0 ? 0
                                                       : (static_cast<std::uint64_t>(v)
                                                          << (view.AlphaShift + view.AlphaWidth - 6)) - 1;
                        px = static_cast<std::uint32_t>(a) | view.Color;
                    }
                    view.Put(bx + x, by + y, px);
                }
        }
    } else if (!texture) {
        // An edge memory cell uses one byte per pixel. Ink forms store 1 for body and 2 for edge;
        // level forms keep the body level in the low nibble and the edge level in the high nibble.
        auto cellByte = [&](int x, int y) -> std::uint8_t* {
            // Writes are limited to the cell, and to x below CellWidth.
            if (x < cellX || y < cellY || x >= cellX + c || y >= limitY || x >= r->CellWidth) return nullptr;
            return r->MemPixels + static_cast<std::ptrdiff_t>(y) * r->MemPitch + x;
        };
        const bool plain = level.Form == FormBits || level.Form == FormInk;
        for (int y = 0; y < fitH; ++y)
            for (int x = 0; x < fitW; ++x) {
                const int v = clampLevel(level.At(x, y));
                if (v <= 0) continue;
                if (plain) {
                    // Edge marks never overwrite body pixels.
                    if (std::uint8_t* own = cellByte(bx + x, by + y)) *own = 1;
                    ForEachStampOffset(r, false, [&](int dx, int dy) {
                        if (std::uint8_t* p = cellByte(bx + x + dx, by + y + dy))
                            if (*p != 1) *p = 2;
                    });
                } else {
                    // The memory forms here reach at most 16, so level - 1 fits in a nibble.
                    const int lv = v - 1;
                    if (std::uint8_t* own = cellByte(bx + x, by + y))
                        *own = static_cast<std::uint8_t>((*own & 0xF0) | lv);
                    ForEachStampOffset(r, false, [&](int dx, int dy) {
                        if (std::uint8_t* p = cellByte(bx + x + dx, by + y + dy))
                            if ((*p >> 4) < lv) *p = static_cast<std::uint8_t>((*p & 0x0F) | lv << 4);
                    });
                }
            }
    } else {
        // texture, edge type: pass 1 into the slots (left: body, right: edge), pass 2 over the box
        auto inCell = [&](int x, int y) { return x >= cellX && y >= cellY && x < limitX && y < limitY && y < view.Height && x + half < view.Width; };
        // Pass 1 writes raw levels: the body goes to the left half, and edge coverage builds up in
        // the right half. Pass 2 then turns both into final pixels, so it must run only after
        // every stamp hit is in.
        const bool plain = level.Form == FormBits || level.Form == FormInk;
        const int full = level.Full();
        for (int y = 0; y < fitH; ++y)
            for (int x = 0; x < fitW; ++x) {
                const int v = clampLevel(level.At(x, y));
                if (inCell(bx + x, by + y)) view.Put(bx + x, by + y, plain ? (v ? 1u : 0u) : static_cast<std::uint32_t>(v));
                if (v <= 0) continue;
                ForEachStampOffset(r, true, [&](int dx, int dy) {
                    const int px = bx + x + dx, py = by + y + dy;
                    if (!inCell(px, py)) return;
                    if (plain) {
                        view.Put(px + half, py, 1);
                    } else {
                        const std::uint32_t E = view.Get(px + half, py);
                        // Each hit moves the edge toward full by a fraction of the remaining room.
                        // On the 64 scale, two hits of 32 give 0 + 64 * 32 / 64 = 32, then 32 + 32
                        // * 32 / 64 = 48.
                        const std::uint32_t next = full == 255 ? E + (((255 - E) * v) >> 8) : E + (((64 - E) * v) >> 6);
                        view.Put(px + half, py, next);
                    }
                });
            }
        // Maps 65 levels to 8 bits: 0 stays 0, 1 becomes 3, 64 becomes 255.
        auto t65 = [](std::uint32_t i) -> std::uint32_t { return i == 0 ? 0 : std::min<std::uint32_t>(4 * i - 1, 255); };
        // The box covers the body plus e pixels on each side, which is all that pass 1 can have
        // touched.
        for (int y = -e; y < fitH + e; ++y)
            for (int x = -e; x < fitW + e; ++x) {
                const int px = bx + x, py = by + y;
                if (!inCell(px, py)) continue;
                const bool body = x >= 0 && y >= 0 && x < fitW && y < fitH;
                // Outside the body, the left half holds no level, so 0 is used.
                const std::uint32_t b = body ? view.Get(px, py) : 0;
                const std::uint32_t E = view.Get(px + half, py);
                std::uint32_t left, right;
                if (plain) {
                    const bool ink = body && b != 0;
                    left = ink ? (view.Alpha | view.Color) : view.Color;
                    // The edge shows only where there is no body ink, so body and edge never
                    // overlap.
                    right = !ink && E != 0 ? (view.Alpha | view.Color) : view.Color;
                } else if (full == 255) {
                    left = (b << view.AlphaShift) | view.Color;
                    right = (E << view.AlphaShift) | view.Color;
                } else if (b >= 64) {
                    left = view.Alpha | view.Color;
                    right = view.Color;
                } else {
                    left = b > 0 ? (t65(b) << view.AlphaShift) | view.Color : view.Color;
                    right = E > 0 ? (t65(E) << view.AlphaShift) | view.Color : view.Color;
                }
                view.Put(px, py, left);
                view.Put(px + half, py, right);
            }
    }

    // The dirty rectangle is the union of whole cells in image coordinates. For example, cells at
    // (0, 0) and (24, 48) of side 24 give 0, 0, 48, 72. Without updateFlag nothing is marked, so
    // no upload covers this cell.
    if (texture && updateFlag) {
        if (!r->Dirty) {
            r->Dirty = 1;
            r->DirtyLeft = cellX;
            r->DirtyTop = cellY;
            r->DirtyRight = cellX + c;
            r->DirtyBottom = cellY + c;
        } else {
            r->DirtyLeft = std::min(r->DirtyLeft, cellX);
            r->DirtyTop = std::min(r->DirtyTop, cellY);
            r->DirtyRight = std::max(r->DirtyRight, cellX + c);
            r->DirtyBottom = std::max(r->DirtyBottom, cellY + c);
        }
    }
    // only the part inside the cell was stored
    slot->Width = static_cast<std::uint16_t>(fitW);
    slot->Height = static_cast<std::uint16_t>(fitH);
    // For example, a fitted width of 10 with e = 2 is stored as 14, and the advance grows by 4 as
    // well.
    if (e > 0) {
        slot->Advance = static_cast<std::int16_t>(slot->Advance + 2 * e);
        slot->Width = static_cast<std::uint16_t>(slot->Width + 2 * e);
        slot->Height = static_cast<std::uint16_t>(slot->Height + 2 * e);
    }
    // Only a fully stored glyph is linked; every error return above leaves the slot unlinked.
    Link(r, slot);
    return 0;
}

}  // namespace RaZod
