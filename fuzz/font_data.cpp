// Fuzz target: FNTF font data of any content made into a font, every code it names rendered into its glyph cache
// (memory cache, or the cache image of a 32- or 16-bit texture cache), then a string of them cached in one batch.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"

using namespace RaZod;

namespace {

int Start() {
    ASyncLoad_Initialize(System_GetCurrentThreadId());
    GraphicsSys.SoftwareRequest = 1;
    GraphicsSys.ColorBitDepth = 32;
    return StartGraphicsSystem();  // starts the font manager
}

// The texture cache as a hardware back end would have it, on the cache image alone.
bool PutInTextureMode(FontHandleRecord* r, int depth) {
    const int c = r->Metrics.CellSize;
    const bool edge = (r->Type & FontTypeEdgeBit) != 0;
    int w = 0, h = 0;
    const int n = Font_ComputeTextureCacheSize(c, edge, 16, 640, 480, 1024, &w, &h);
    if (n <= 0) return false;
    r->TextureCache = 1;
    r->TextureColorDepth = depth;
    r->Capacity = n;
    r->CellWidth = w;
    r->CacheHeight = h;
    r->CellsPerColumn = h / c;
    if (Font_AllocCacheImage(r, edge ? 2 * w : w, h) < 0) return false;
    Font_ClearGlyphCache(r);
    return true;
}

// Header: one byte (bits 0-2 edge size, bit 6 16-bit texture, bit 7 texture mode); the rest is the font data.
constexpr std::size_t HeaderSize = 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int started = Start();
    if (started < 0 || size < HeaderSize || size > (1u << 20)) return 0;
    const std::uint8_t mode = data[0];
    const std::vector<std::uint8_t> font(data + HeaderSize, data + size);  // exactly the input's bytes
    SetFontCacheCharCount(16);
    const int handle = CreateFontHandleFromData(nullptr, font.data(), static_cast<int>(font.size()), mode & 7, -1, 0);
    if (handle < 0) return 0;
    FontHandleRecord* r = Font_GetRecord(handle);
    if (r != nullptr && (!(mode & 0x80) || PutInTextureMode(r, mode & 0x40 ? 16 : 32))) {
        const int count = static_cast<int>(std::min<std::uint32_t>(r->DataHeader->CharCount, 4096));
        std::vector<std::uint32_t> codes;
        for (int i = 0; i < count; ++i) codes.push_back(r->DataChars[i].Code);
        if (r->TextureCache) {
            // no device here: the glyphs go into the cache image through the cache's own batch
            for (std::size_t i = 0; i < codes.size(); ++i) {
                GlyphCacheEntry* slot = &r->Slots[r->NextSlot];
                const FontDataCharInfo& c = r->DataChars[i];
                const std::uint8_t* image = r->DataImages + c.ImageOffset;
                if (c.Compressed) continue;
                if (Font_StoreGlyphInCache(r, slot, c.Code, 0, c.Width == 0 || c.Height == 0, r->DataSourceKind,
                                           image, c.Width, c.Height, static_cast<int>(c.RowBytes), c.OffsetX,
                                           c.OffsetY, c.Advance, 1) == 0)
                    r->NextSlot = (r->NextSlot + 1) % r->Capacity;
            }
        } else {
            for (std::uint32_t code : codes) Font_LookupGlyph(r, code, 0, nullptr, nullptr, nullptr, 1);
            std::u16string text;
            for (std::uint32_t code : codes) {
                if (code >= 0x10000 && code <= 0x10FFFF) {
                    text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                    text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
                } else if (code != 0 && code < 0x10000) {
                    text += static_cast<char16_t>(code);
                }
            }
            text += u"\U000E0100";
            Font_CacheStringGlyphs(r, text.c_str(), -1, nullptr, nullptr, nullptr);
        }
    }
    Handle_Delete(handle, 0, 0);
    return 0;
}
