// Font manager, font handle records, their queries and setters, font creation and the default font.
#include "Library/Main/DoDada.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxArchive_Decode.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

// FontPlatform, the back-end table, is defined with the system back end (Windows/DoDadaWin.cpp).
std::uint8_t FontBitCount[256];
// Filled by Font_InitializeManager as 16 * i / 255, which maps a byte to a level from 0 to 16. For
// example, 255 gives 16 and 128 gives 2048 / 255, which is 8.
std::uint8_t FontLevel17From256[256];
// Filled by Font_InitializeManager with 0 for 0 and i + 1 otherwise. So inputs 1 to 15 land on
// levels 2 to 16 and level 1 is never produced.
std::uint8_t FontLevel17From16[16];
// Filled as 64 * i / 15, which spreads 16 levels over 0 to 64. For example, 15 gives 64 and 1
// gives 4.
std::uint8_t FontLevel65From16[16];
// Starts as 0x3000. Font_InitializeManager replaces it with the code that character has in the
// wide code format, and keeps 0x3000 if that lookup yields 0.
std::uint32_t FontIdeographicSpace = 0x3000;

namespace {

// Holds the values used for the default font. Each xxxSet flag marks a value given while the
// manager was not initialized, so that Font_InitializeManager keeps it instead of resetting it to
// its default.
struct DefaultFontSettings {
    char16_t Face[256];
    int Size = 16, Thickness = 6, Type = RU_ZEZEVODA_NORMAL, CharSet = 0, Edge = 1, Italic = 0, Spacing = 0;
    bool FaceSet = false, SizeSet = false, ThicknessSet = false, TypeSet = false, CharSetSet = false,
         EdgeSet = false, ItalicSet = false, SpacingSet = false;
};

// The manager's single shared state, kept in the global Fonts. DefaultHandle is -1 when there is
// no default font. CharSetChanged forces Font_UpdateDefaultFont to rebuild. BuiltIn is 1 while the
// default font comes from the built-in data. GlyphGraphs uses 0 for a piece that has no graph.
struct FontManagerState {
    int Initialized = 0;
    int DefaultHandle = -1;
    DefaultFontSettings Settings{};
    int CharSetChanged = 0;
    int CacheCharCount = 0;
    int BuiltIn = 0;
    std::uint8_t* Picture = nullptr;  // the built-in glyph picture (a BMP file)
    std::size_t PictureSize = 0;
    int GlyphGraphs[128] = {};
};

FontManagerState Fonts;

// The 128 pieces of the built-in picture as the default font's glyph images (code 16 r + c, advance 8).
void AddBuiltInGlyphImages() {
    // Walks all 128 codes and skips pieces that have no graph (0 or below). Each remaining code
    // becomes a one-character narrow string, and its piece is attached to the default font with
    // zero offsets.
    for (int code = 0; code < 128; ++code) {
        if (Fonts.GlyphGraphs[code] <= 0) continue;
        const char text[2] = {static_cast<char>(code), 0};
        AddFontGlyphImage(Fonts.DefaultHandle, text, Fonts.GlyphGraphs[code], 0, 0, 8);
    }
}

// Relies on the handle manager allocating records of sizeof(FontHandleRecord), which
// Font_InitializeManager passes in. Every font handle header therefore lives inside a full font
// record.
FontHandleRecord* AsFont(HandleHeader* h) { return reinterpret_cast<FontHandleRecord*>(h); }

// Copies at most maxUnits - 1 units and always writes a terminator, so maxUnits must be at least
// 1. A null input gives an empty string. For example, a 300-unit name with maxUnits 256 keeps 255
// units and ends with out[255] = 0.
void CopyWide(char16_t* out, const char16_t* in, int maxUnits) {
    int i = 0;
    if (in != nullptr)
        for (; i < maxUnits - 1 && in[i] != 0; ++i) out[i] = in[i];
    out[i] = 0;
}

// Reads little-endian values byte by byte, so the result does not depend on the host byte order.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Decodes the 24-byte metrics block found at header offset 280 of font data. Every field not read
// here (byte 9, bytes 18 and 19) is left at its FontMetrics{} value. Ascent is sign-extended from
// 16 bits.
void ReadMetrics(const std::uint8_t* p, FontMetrics* m) {
    *m = FontMetrics{};
    m->Thickness = Le16(p);
    m->Size = Le16(p + 2);
    m->Height = Le16(p + 4);
    m->ExtraHeight = Le16(p + 6);
    m->Italic = p[8];
    m->CellSize = Le16(p + 10);
    m->CharSet = Le16(p + 12);
    m->CharCodeFormat = Le16(p + 14);
    m->Ascent = static_cast<std::int16_t>(Le16(p + 16));
    m->KerningCount = Le32(p + 20);
}

// Clears the narrow name first and converts into all but the last byte, so the narrow name always
// stays terminated even when the conversion fills the buffer.
void FaceToNarrow(FontHandleRecord* r) {
    std::memset(r->FaceName, 0, sizeof r->FaceName);
    Char_ConvertString(r->FaceNameW, -1, Char_GetWideCodeFormat(), r->FaceName, sizeof r->FaceName - 1,
                       Char_GetNarrowCodeFormat());
}

// Skipped on the loading thread, so an asynchronous creation task never blocks waiting for the
// application to become active.
void WaitInactive() {
    if (!ASyncLoad_IsLoadingThread()) WaitWhileInactive();
}

// Builds the edge stamp of an edge size above 4: a filled disc of radius e in a (2e + 1)-pixel square.
int BuildEdgeStamp(FontHandleRecord* r) {
    // Edge sizes of 4 or less need no stamp, and the function returns success without allocating.
    // For an edge size of 6 the stamp is 13 by 13 with a disc of radius 6 centred at (6, 6).
    if (r->EdgeSize <= 4) return 0;
    const int side = 2 * r->EdgeSize + 1;
    if (AllocBaseImagePal8(side, side, &r->EdgeStamp, 0) < 0) return -1;
    // Clears every palette entry and then makes only index 1 white, before the pixels are cleared
    // and the disc is drawn on them.
    std::memset(r->EdgeStamp.format.palette, 0, sizeof r->EdgeStamp.format.palette);
    r->EdgeStamp.format.palette[1] = PaletteColor{255, 255, 255, 0};
    std::memset(r->EdgeStamp.pixels, 0, static_cast<std::size_t>(r->EdgeStamp.pitch) * side);
    DrawCircleOnBaseImage(&r->EdgeStamp, r->EdgeSize, r->EdgeSize, r->EdgeSize, 255, 255, 255, 255, 1);
    return 0;
}

// Resets the image to empty after releasing it, so a second call (for example, on failure and
// again at termination) finds no pixels and does nothing.
void ReleaseEdgeStamp(FontHandleRecord* r) {
    if (r->EdgeStamp.pixels != nullptr) ReleaseBaseImage(&r->EdgeStamp);
    r->EdgeStamp = BASEIMAGE{};
}

}  // namespace

// ---- platform back end forwarders ----

int FontWin_CreatePlatformFont(const FontCreateParams* p, FontHandleRecord* r, int check) {
    // Fonts built from data have no platform font: create, text-out surface, termination and GDI
    // deletion return 0 for them. When the back end lacks an entry, platform creation fails with
    // -1, while the text-out surface, termination and deletion quietly return 0.
    if (r != nullptr && r->FromData) return 0;
    return FontPlatform.CreatePlatformFont ? FontPlatform.CreatePlatformFont(p, r, check) : -1;
}
int FontWin_CreateTextOutSurface(const FontCreateParams* p, FontHandleRecord* r, int asyncFlag) {
    if (r != nullptr && r->FromData) return 0;
    return FontPlatform.CreateTextOutSurface ? FontPlatform.CreateTextOutSurface(p, r, asyncFlag) : 0;
}
int FontWin_BeginGlyphBatch(FontHandleRecord* r) {
    // Unlike the creation forwarders, glyph batches and glyph rendering are forwarded for data
    // fonts too. A missing back-end entry makes Begin and Render fail with -1, while End returns
    // 0.
    return FontPlatform.BeginGlyphBatch ? FontPlatform.BeginGlyphBatch(r) : -1;
}
int FontWin_RenderGlyph(FontHandleRecord* r, GlyphCacheEntry* slot, std::uint32_t code, std::uint32_t sel, int upd) {
    return FontPlatform.RenderGlyph ? FontPlatform.RenderGlyph(r, slot, code, sel, upd) : -1;
}
int FontWin_EndGlyphBatch(FontHandleRecord* r) {
    return FontPlatform.EndGlyphBatch ? FontPlatform.EndGlyphBatch(r) : 0;
}
int FontWin_TerminatePlatformFont(FontHandleRecord* r) {
    if (r != nullptr && r->FromData) return 0;
    return FontPlatform.TerminatePlatformFont ? FontPlatform.TerminatePlatformFont(r) : 0;
}
int Font_DeleteGdiObject(FontHandleRecord* r) {
    if (r != nullptr && r->FromData) return 0;
    return FontPlatform.DeleteGdiObject ? FontPlatform.DeleteGdiObject(r) : 0;
}

// ---- character sets ----

int Font_CharCodeFormatOfCharSet(int charSet) {
    // Character set numbers 0 to 7 index this table, and any other number gives 0xFFFF.
    // GetFontCharCodeFormatOfHandle treats 0xFFFF as having no fixed format and falls back to the
    // narrow format.
    static const int formats[8] = {0xFFFF, 932, 949, 950, 936, 1252, 32764, 65001};
    return charSet >= 0 && charSet < 8 ? formats[charSet] : 0xFFFF;
}

int Font_CharSetOfNarrowFormat() { return Char_CharSetNumberOfFormat(Char_GetNarrowCodeFormat()); }

// ---- records ----

void Font_InitRecord(HandleHeader* h) {
    // Points Platform at the record's own embedded platform data. It also marks both texture
    // graphs as absent (-1), so Font_TerminateRecord can tell whether there is anything to
    // release.
    FontHandleRecord* r = AsFont(h);
    r->Platform = &r->PlatformData;
    r->TextureGraph = -1;
    r->EdgeHalfGraph = -1;
}

// Releases in a fixed order: the platform font first, then the buffers, graphs, cache image,
// kerning, data block and edge stamp. Finally it raises the caller's lost flag if one was
// registered with Font_SetLostFlagPointer.
int Font_TerminateRecord(HandleHeader* h) {
    FontHandleRecord* r = AsFont(h);
    FontWin_TerminatePlatformFont(r);
    DXFREE(r->MemPixels);
    r->MemPixels = nullptr;
    DXFREE(r->WorkBuffer);
    r->WorkBuffer = nullptr;
    if (r->TextureGraph >= 0) {
        // EdgeHalfGraph is only checked while TextureGraph exists. Both are then reset to -1, so a
        // second termination releases nothing twice.
        if (r->EdgeHalfGraph >= 0) ReleaseGraphHandle(r->EdgeHalfGraph);
        ReleaseGraphHandle(r->TextureGraph);
        r->TextureGraph = r->EdgeHalfGraph = -1;
    }
    if (r->CacheImage.pixels != nullptr) ReleaseBaseImage(&r->CacheImage);
    r->CacheImage.pixels = nullptr;
    // For data fonts Kerning points into DataBlock, so it must not be freed separately. DataBlock
    // itself is freed two lines below.
    if (!r->FromData) DXFREE(r->Kerning);
    r->Kerning = nullptr;
    DXFREE(r->DataBlock);
    r->DataBlock = nullptr;
    ReleaseEdgeStamp(r);
    if (r->CallerLost != nullptr) *r->CallerLost = 1;
    return 0;
}

// Maps type values to names for the handle dump. Any value not listed, including combinations not
// shown here, prints as "Null".
const char16_t* Font_TypeName(int type) {
    switch (type) {
        case 0: return u"RU_ZEZEVODA_NORMAL";
        case 1: return u"RU_ZEZEVODA_EDGE";
        case 2: return u"RU_ZEZEVODA_ANTIALIASING";
        case 3: return u"RU_ZEZEVODA_ANTIALIASING_EDGE";
        case 18: return u"RU_ZEZEVODA_ANTIALIASING_4X4";
        case 19: return u"RU_ZEZEVODA_ANTIALIASING_EDGE_4X4";
        case 34: return u"RU_ZEZEVODA_ANTIALIASING_8X8";
        case 35: return u"RU_ZEZEVODA_ANTIALIASING_EDGE_8X8";
        case 50: return u"RU_ZEZEVODA_ANTIALIASING_16X16";
        case 51: return u"RU_ZEZEVODA_ANTIALIASING_EDGE_16X16";
        default: return u"Null";
    }
}

void Font_DumpHandle(HandleHeader* h) {
    FontHandleRecord* r = AsFont(h);
    // Data fonts report their face and metrics from the decoded data header. Other fonts report
    // from the record's own fields.
    if (r->FromData && r->DataHeader != nullptr) {
        const FontMetrics& m = r->DataHeader->Metrics;
        Log_AddFormatWide(u"Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                          h->Handle, r->DataHeader->FaceName, Font_TypeName(r->Type), m.Size, m.Thickness, m.Height);
    } else {
        Log_AddFormatWide(u"Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                          h->Handle, r->FaceNameW, Font_TypeName(r->Type), r->Metrics.Size, r->Metrics.Thickness,
                          r->Metrics.Height);
    }
}

FontHandleRecord* Font_GetRecord(int handle) {
    // -2 stands for the default font. It is brought up to date first, which may delete and
    // recreate it, so the handle it resolves to can change between calls.
    if (handle == -2) {
        Font_UpdateDefaultFont();
        handle = Fonts.DefaultHandle;
    }
    // Returns null for negative handles, handles of another type, an uninitialized font manager,
    // and creations whose asynchronous result was negative.
    if (handle < 0 || Handle_GetType(handle) != HandleType_Font) return nullptr;
    if (!HandleManageArray[HandleType_Font].InitializeFlag) return nullptr;
    HandleHeader* h = Handle_FinishPendingLoad(handle);
    // A creation that failed on a loading thread waits for its deferred deletion: it is no font any more.
    if (h == nullptr || h->ASyncLoadResult < 0) return nullptr;
    return AsFont(h);
}

// May return -1 when neither the settings nor the built-in data produced a font, because
// Font_UpdateDefaultFont leaves DefaultHandle at -1 in that case.
int GetDefaultFontHandle() {
    Font_UpdateDefaultFont();
    return Fonts.DefaultHandle;
}

int IsFontHandleValid(int handle) { return Font_GetRecord(handle) != nullptr ? 1 : 0; }

// Returns -1 for an invalid handle, 1 when the font caches glyphs in a texture, and 0 otherwise.
int IsFontCachedInTexture(int handle) {
    FontHandleRecord* r = Font_GetRecord(handle);
    return r != nullptr ? (r->TextureCache ? 1 : 0) : -1;
}

int GetFontSizeOfHandle(int handle) {
    FontHandleRecord* r = Font_GetRecord(handle);
    return r != nullptr ? r->Metrics.Size : -1;
}

int GetFontSpaceOfHandle(int handle) {
    FontHandleRecord* r = Font_GetRecord(handle);
    return r != nullptr ? r->Spacing : -1;
}

// faceName receives the whole FaceNameW array, not just the string, so it must hold at least that
// many bytes. Any null output pointer is skipped.
int GetFontStateOfHandle(char16_t* faceName, int* size, int* thickness, int handle, int* type, int* charSet,
                         int* edgeSize, int* italic) {
    FontHandleRecord* r = Font_GetRecord(handle);
    if (r == nullptr) return -1;
    if (faceName != nullptr) std::memcpy(faceName, r->FaceNameW, sizeof r->FaceNameW);
    if (size != nullptr) *size = r->Metrics.Size;
    if (thickness != nullptr) *thickness = r->Metrics.Thickness;
    if (type != nullptr) *type = r->Type;
    if (charSet != nullptr) *charSet = r->Metrics.CharSet;
    if (edgeSize != nullptr) *edgeSize = r->EdgeSize;
    if (italic != nullptr) *italic = r->Metrics.Italic;
    return 0;
}

int GetFontCharCodeFormatOfHandle(int handle) {
    // -2 is rejected here, even though Font_GetRecord would resolve it to the default font. The
    // format is chosen in this order: an override of 0 or more, then the metrics format unless it
    // is 0xFFFF, then the narrow format.
    if (handle == -2) return -1;
    FontHandleRecord* r = Font_GetRecord(handle);
    if (r == nullptr) return -1;
    if (r->CharCodeFormatOverride >= 0) return r->CharCodeFormatOverride;
    if (r->Metrics.CharCodeFormat != 0xFFFF) return r->Metrics.CharCodeFormat;
    return Char_GetNarrowCodeFormat();
}

// Stores any value, negative included, without checking it. Font_RebuildAllCaches carries the
// value over when it recreates the font.
int SetFontSpaceOfHandle(int spacing, int handle) {
    FontHandleRecord* r = Font_GetRecord(handle);
    if (r == nullptr) return -1;
    r->Spacing = spacing;
    return 0;
}

// Any value of 0 or more replaces the derived format. Passing -1 returns
// GetFontCharCodeFormatOfHandle to the metrics-based choice.
int SetFontCharCodeFormatOfHandle(int format, int handle) {
    FontHandleRecord* r = Font_GetRecord(handle);
    if (r == nullptr) return -1;
    r->CharCodeFormatOverride = format;
    return 0;
}

// Clears *lost now. Font_TerminateRecord sets it to 1 when this record is torn down. A null
// pointer unregisters the flag.
int Font_SetLostFlagPointer(int handle, int* lost) {
    FontHandleRecord* r = Font_GetRecord(handle);
    if (r == nullptr) return -1;
    r->CallerLost = lost;
    if (lost != nullptr) *lost = 0;
    return 0;
}

// ---- manager ----

int Font_InitializeManager() {
    // A second initialization without termination in between returns -1 and changes nothing.
    if (Fonts.Initialized) return -1;
    Fonts.Initialized = 1;
    Handle_InitializeManager(HandleType_Font, static_cast<int>(sizeof(FontHandleRecord)), FontMaxHandles,
                             Font_InitRecord, Font_TerminateRecord, Font_DumpHandle, u"Font");
    {
        // Converts U+3000 from code format 1200 into the wide format and reads back its code. Any
        // failure leaves the 0x3000 default.
        const char16_t space[2] = {0x3000, 0};
        char buffer[16] = {};
        Char_ConvertString(space, -1, 1200, buffer, sizeof buffer, Char_GetWideCodeFormat());
        FontIdeographicSpace = Char_GetCharCode(buffer, Char_GetWideCodeFormat(), nullptr);
        if (FontIdeographicSpace == 0) FontIdeographicSpace = 0x3000;
    }
    DefaultFontSettings& s = Fonts.Settings;
    // Values given before initialization are kept. All other settings return to their defaults,
    // and the character set defaults to the one of the current narrow format.
    if (!s.FaceSet) s.Face[0] = 0;
    if (!s.TypeSet) s.Type = RU_ZEZEVODA_NORMAL;
    if (!s.SizeSet) s.Size = 16;
    if (!s.ThicknessSet) s.Thickness = 6;
    if (!s.CharSetSet) s.CharSet = Font_CharSetOfNarrowFormat();
    // Forces the first Font_UpdateDefaultFont to build a new font instead of reusing one.
    Fonts.CharSetChanged = 1;
    if (!s.EdgeSet) s.Edge = 1;
    if (!s.ItalicSet) s.Italic = 0;
    if (!s.SpacingSet) s.Spacing = 0;
    // After the flags are cleared, setters change values without marking them. So after
    // termination a later initialization resets every value that was not set again before it.
    s.FaceSet = s.TypeSet = s.SizeSet = s.ThicknessSet = s.CharSetSet = s.EdgeSet = s.ItalicSet = s.SpacingSet =
        false;
    for (int i = 0; i < 256; ++i) {
        // FontBitCount holds the number of set bits per byte. For example, 0xB5 has 5.
        FontBitCount[i] = static_cast<std::uint8_t>(__builtin_popcount(static_cast<unsigned>(i)));
        FontLevel17From256[i] = static_cast<std::uint8_t>(16 * i / 255);
    }
    for (int i = 0; i < 16; ++i) {
        FontLevel17From16[i] = static_cast<std::uint8_t>(i == 0 ? 0 : i + 1);
        FontLevel65From16[i] = static_cast<std::uint8_t>(64 * i / 15);
    }
    // Creates the default font synchronously from the settings just prepared.
    Font_ReinitializeHandles(0);
    return 0;
}

// Deletes every font handle, not only the default one. When terminating is 0, it then recreates a
// default font from the old default font's parameters if one existed, or from the settings
// otherwise.
int Font_ReinitializeHandles(int terminating) {
    Log_AddTextUtf16(u"フォントの初期化を行います\n");
    Log_IncIndent();
    char16_t face[256] = {};
    int thickness = 0, size = 0, charSet = 0, italic = 0, edge = 0, type = 0;
    bool had = false;
    // The old default's parameters must be read before Handle_DeleteAll, because that call frees
    // the record.
    if (Fonts.DefaultHandle >= 0) {
        if (FontHandleRecord* r = AsFont(Handle_FinishPendingLoad(Fonts.DefaultHandle))) {
            had = true;
            std::memcpy(face, r->FaceNameW, sizeof face);
            thickness = r->Metrics.Thickness;
            size = r->Metrics.Size;
            charSet = r->Metrics.CharSet;
            italic = r->Metrics.Italic;
            edge = r->EdgeSize;
            type = r->Type;
        }
    }
    Handle_DeleteAll(HandleType_Font, nullptr);
    Fonts.DefaultHandle = -1;
    if (!terminating) {
        const DefaultFontSettings& s = Fonts.Settings;
        if (!had) {
            CopyWide(face, s.Face, 256);
            thickness = s.Thickness;
            size = s.Size;
            charSet = s.CharSet;
            italic = s.Italic;
            type = s.Type;
            // Edge -1 is passed when the type lacks the edge bit. Font_CreateHandleCore turns it
            // into 1 and then clears it to 0 for such types.
            edge = (s.Type & FontTypeEdgeBit) ? s.Edge : -1;
        }
        FontCreateParams p;
        Font_InitCreateParams(&p);
        // Handle -1 asks for a new handle value, and async flag 0 makes the creation complete
        // before returning.
        const int handle = CreateFontHandleWithParams(&p, face, size, thickness, type, charSet, edge, italic, -1, 0);
        Fonts.DefaultHandle = handle;
        if (handle >= 0) {
            // A font made from settings is never the built-in one. The lost flag links the handle
            // to DefaultHandle so the manager notices its loss.
            Fonts.BuiltIn = 0;
            Handle_SetLostFlag(handle, &Fonts.DefaultHandle);
        }
    }
    Log_DecIndent();
    Log_AddTextUtf16(u"フォントの初期化は正常に終了しました\n");
    return 0;
}

int ResetFonts() { return Font_ReinitializeHandles(0); }

// Returns -1 when not initialized. Otherwise it deletes all fonts without recreating a default,
// terminates the handle manager and frees the built-in picture.
int Font_TerminateManager() {
    if (!Fonts.Initialized) return -1;
    Font_ReinitializeHandles(1);
    Handle_TerminateManager(HandleType_Font);
    DXFREE(Fonts.Picture);
    Fonts.Picture = nullptr;
    // The glyph graphs are released only when the first entry is above 1. The array is zeroed by
    // the fill below in every case.
    if (Fonts.GlyphGraphs[0] > 1) {
        for (int& g : Fonts.GlyphGraphs) {
            if (g > 0) ReleaseGraphHandle(g);
            g = 0;
        }
    }
    std::fill(std::begin(Fonts.GlyphGraphs), std::end(Fonts.GlyphGraphs), 0);
    Fonts.BuiltIn = 0;
    Fonts.DefaultHandle = -1;
    Fonts.Initialized = 0;
    return 0;
}

// Recreates every live font under its old handle value. It keeps the per-handle values set by the
// caller: spacing, line spacing when flagged, the code format override, and the edge size.
int Font_RebuildAllCaches() {
    HandleManager& m = HandleManageArray[HandleType_Font];
    if (!m.InitializeFlag) return -1;
    const int defaultBefore = Fonts.DefaultHandle;
    // Scans only the slot range the manager has used, bounded by MaxCount. Empty slots and failed
    // asynchronous creations are skipped.
    for (int i = m.LowestIndex; i <= m.HighestIndex && i < m.MaxCount; ++i) {
        HandleHeader* h = m.Slots[i];
        if (h == nullptr) continue;
        const int handle = h->Handle;
        FontHandleRecord* r = AsFont(Handle_FinishPendingLoad(handle));
        if (r == nullptr || r->Header.ASyncLoadResult < 0) continue;
        const int spacing = r->Spacing, lineFlag = r->LineSpacingFlag, line = r->LineSpacing;
        const int override = r->CharCodeFormatOverride, edge = r->EdgeSize;
        FontCreateParams p;
        Font_InitCreateParams(&p);
        int result;
        if (r->FromData) {
            const int size = r->DataSize;
            // Deleting the handle frees DataBlock, whose first DataSize bytes are the copy of the
            // original data. Those bytes are copied out first. If this allocation fails, the font
            // is left untouched.
            auto* copy = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(size)));
            if (copy == nullptr) {
                Log_AddTextUtf16(u"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
                continue;
            }
            std::memcpy(copy, r->DataBlock, static_cast<std::size_t>(size));
            Handle_Delete(handle, 0, 0);
            WaitInactive();
            // Re-adds the font under its old handle value. The restore below looks the font up by
            // that old value, not by the returned one.
            const int again = Handle_Add(HandleType_Font, 0, handle);
            // Creation runs synchronously. A failure deletes the new handle, so that font is gone
            // after the rebuild.
            result = again < 0 ? -1 : Font_CreateFromDataCore(&p, again, copy, size, edge, 0);
            if (again >= 0 && result < 0) Handle_Delete(again, 0, 0);
            DXFREE(copy);
        } else {
            char16_t face[256];
            std::memcpy(face, r->FaceNameW, sizeof face);
            const int size = r->Metrics.Size, thickness = r->Metrics.Thickness, type = r->Type;
            const int charSet = r->Metrics.CharSet, italic = r->Metrics.Italic;
            Handle_Delete(handle, 0, 0);
            WaitInactive();
            const int again = Handle_Add(HandleType_Font, 0, handle);
            result = again < 0 ? -1
                               : Font_CreateHandleCore(&p, again, face, size, thickness, type, charSet, edge, italic, 0);
            if (again >= 0 && result < 0) Handle_Delete(again, 0, 0);
        }
        // A failed rebuild leaves no font under that handle, and nothing is restored for it.
        if (result < 0) continue;
        if (FontHandleRecord* n = Font_GetRecord(handle)) {
            n->Spacing = spacing;
            // Line spacing is restored only when the old record had it set, because the new record
            // starts with the flag cleared.
            if (lineFlag) {
                n->LineSpacingFlag = lineFlag;
                n->LineSpacing = line;
            }
            n->CharCodeFormatOverride = override;
        }
        if (handle == defaultBefore) {
            // the default font came back under its old value: the default int follows it again; the built-in
            // font gets its glyph pictures back (glyph images are not carried over, and it has no others)
            Fonts.DefaultHandle = handle;
            Handle_SetLostFlag(handle, &Fonts.DefaultHandle);
            if (Fonts.BuiltIn) AddBuiltInGlyphImages();
        }
    }
    return 0;
}

// ---- creation ----

void Font_InitCreateParams(FontCreateParams* p) {
    *p = FontCreateParams{};
    // The global cache character count is copied into each creation's parameters, so a change only
    // affects fonts created afterwards.
    p->CacheCharCount = Fonts.CacheCharCount;
}

// Negative counts are stored as 0.
int SetFontCacheCharCount(int count) {
    Fonts.CacheCharCount = count < 0 ? 0 : count;
    return 0;
}

// Converts the narrow face name to wide and creates the font with the global asynchronous-load
// flag. A null name or a failed size query gives an empty face.
int CreateFontHandle(const char* faceName, int size, int thickness, int type, int charSet, int edgeSize, int italic,
                     int handle) {
    std::u16string wide;
    if (faceName != nullptr) {
        // First call only measures. Its byte count sizes the buffer at bytes / 2 + 2 units; for
        // example, 10 bytes give 7 units, or 14 bytes, leaving room for a terminator.
        const int bytes = Char_ConvertString(faceName, -1, Char_GetNarrowCodeFormat(), nullptr, CHAR_MEASURE_SIZE,
                                             Char_GetWideCodeFormat());
        if (bytes > 0) {
            wide.assign(static_cast<std::size_t>(bytes) / 2 + 2, u'\0');
            Char_ConvertString(faceName, -1, Char_GetNarrowCodeFormat(), wide.data(),
                               static_cast<std::uint32_t>(wide.size() * 2), Char_GetWideCodeFormat());
        }
    }
    FontCreateParams p;
    Font_InitCreateParams(&p);
    return CreateFontHandleWithParams(&p, wide.empty() ? u"" : wide.c_str(), size, thickness, type, charSet,
                                      edgeSize, italic, handle, ASyncLoad_GetUseFlag());
}

namespace {

// Runs on the loading thread. It reads the parameters struct, the handle, the face, and then size,
// thickness, type, charSet, edgeSize and italic, in exactly the order CreateFontHandleWithParams
// wrote them.
void CreateHandleAsyncTask(ASyncLoadData* entry) {
    int o = 0;
    FontCreateParams p;
    std::memcpy(&p, ASyncLoad_GetStruct(entry->Data, &o), sizeof p);
    const int handle = ASyncLoad_GetInt(entry->Data, &o);
    const char16_t* face = ASyncLoad_GetString(entry->Data, &o);
    int v[6];
    for (int& x : v) x = ASyncLoad_GetInt(entry->Data, &o);
    const int result = Font_CreateHandleCore(&p, handle, face, v[0], v[1], v[2], v[3], v[4], v[5], 1);
    // The result is stored before the load count drops, so anyone waiting sees it. A failed
    // creation is then deleted, and Font_GetRecord rejects it until that happens.
    if (HandleHeader* h = Handle_GetRecord(handle)) h->ASyncLoadResult = result;
    Handle_DecASyncLoadCount(handle);
    if (result < 0) Handle_Delete(handle, 0, 1);
}

// Only the data pointer travels through the entry, as a 64-bit integer. The caller's buffer must
// therefore stay valid until this task has run.
void CreateFromDataAsyncTask(ASyncLoadData* entry) {
    int o = 0;
    FontCreateParams p;
    std::memcpy(&p, ASyncLoad_GetStruct(entry->Data, &o), sizeof p);
    const int handle = ASyncLoad_GetInt(entry->Data, &o);
    const auto* data = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(ASyncLoad_GetInt64(entry->Data, &o)));
    const int size = ASyncLoad_GetInt(entry->Data, &o);
    const int edge = ASyncLoad_GetInt(entry->Data, &o);
    const int result = Font_CreateFromDataCore(&p, handle, data, size, edge, 1);
    if (HandleHeader* h = Handle_GetRecord(handle)) h->ASyncLoadResult = result;
    Handle_DecASyncLoadCount(handle);
    if (result < 0) Handle_Delete(handle, 0, 1);
}

// The record of a handle in creation: inside a loading task the handle's own pending load is the task.
FontHandleRecord* RecordForCreation(int handle, int asyncFlag) {
    // Outside a task it finishes any pending load first. Inside a task it reads the header
    // directly, since waiting would wait for this very task.
    return AsFont(asyncFlag ? Handle_GetRecord(handle) : Handle_FinishPendingLoad(handle));
}

}  // namespace

// Reserves the handle, then creates the font either at once or in a loading task. On any failure
// the handle is deleted and -1 is returned.
int CreateFontHandleWithParams(const FontCreateParams* params, const char16_t* faceName, int size, int thickness,
                               int type, int charSet, int edgeSize, int italic, int handle, int asyncFlag) {
    WaitInactive();
    handle = Handle_Add(HandleType_Font, 0, handle);
    if (handle < 0) return -1;
    // A null params pointer gives plain defaults, not Font_InitCreateParams, so the global cache
    // character count is not applied in that case.
    FontCreateParams p = params != nullptr ? *params : FontCreateParams{};
    if (asyncFlag) {
        const int v[6] = {size, thickness, type, charSet, edgeSize, italic};
        const char16_t* face = faceName != nullptr ? faceName : u"";
        // A first pass with a null buffer only adds up the entry size. The second pass must write
        // the same items in the same order, which CreateHandleAsyncTask reads back.
        int bytes = 0;
        ASyncLoad_PutStruct(nullptr, &bytes, &p, sizeof p);
        ASyncLoad_PutInt(nullptr, &bytes, handle);
        ASyncLoad_PutString(nullptr, &bytes, face);
        for (int x : v) ASyncLoad_PutInt(nullptr, &bytes, x);
        if (ASyncLoadData* entry = ASyncLoad_AllocData(bytes)) {
            entry->ProcessFunction = CreateHandleAsyncTask;
            int o = 0;
            ASyncLoad_PutStruct(entry->Data, &o, &p, sizeof p);
            ASyncLoad_PutInt(entry->Data, &o, handle);
            ASyncLoad_PutString(entry->Data, &o, face);
            for (int x : v) ASyncLoad_PutInt(entry->Data, &o, x);
            // On success the handle is returned before the font exists. Otherwise the entry is
            // freed and the reserved handle deleted.
            if (ASyncLoad_AddDataForHandle(entry, handle) == 0) return handle;
            DXFREE(entry);
        }
        Handle_Delete(handle, 0, 0);
        return -1;
    }
    if (Font_CreateHandleCore(&p, handle, faceName, size, thickness, type, charSet, edgeSize, italic, 0) < 0) {
        Handle_Delete(handle, 0, 0);
        return -1;
    }
    return handle;
}

// Fills an already reserved handle. It returns -1 without deleting the handle, which stays the
// caller's job. Negative type, size, thickness and edge become normal, 16, 6 and 1.
int Font_CreateHandleCore(const FontCreateParams* params, int handle, const char16_t* faceName, int size,
                          int thickness, int type, int charSet, int edgeSize, int italic, int asyncFlag) {
    if (type < 0) type = RU_ZEZEVODA_NORMAL;
    if (size < 0) size = 16;
    if (thickness < 0) thickness = 6;
    if (edgeSize < 0) edgeSize = 1;
    int format = 0xFFFF;
    int check = 0;
    // Sets 1 to 7 fix the code format, and 0 keeps 0xFFFF. Any other value, such as -1 or 9,
    // becomes the narrow format's set and asks the back end to check it.
    if (charSet >= 1 && charSet <= 7) {
        format = Font_CharCodeFormatOfCharSet(charSet);
    } else if (charSet != 0) {
        charSet = Font_CharSetOfNarrowFormat();
        check = 1;
    }
    // Types without the edge bit get edge 0. For example, type normal with edgeSize -1 goes from 1
    // to 0 here.
    if (!(type & FontTypeEdgeBit)) edgeSize = 0;
    FontHandleRecord* r = RecordForCreation(handle, asyncFlag);
    if (r == nullptr) return -1;
    // An 8-bit screen strips the antialiasing bit, so the stored type can differ from the one
    // requested.
    if (GetScreenColorDepth() == 8) type &= ~FontTypeAntialiasBit;
    r->Metrics.Size = static_cast<std::uint16_t>(size);
    r->Metrics.Thickness = static_cast<std::uint16_t>(thickness);
    r->Metrics.Italic = static_cast<std::uint8_t>(italic != 0);
    r->Metrics.CharSet = static_cast<std::uint16_t>(charSet);
    r->Metrics.CharCodeFormat = static_cast<std::uint16_t>(format);
    r->Type = type;
    r->EdgeSize = edgeSize;
    r->Spacing = 0;
    r->LineSpacingFlag = r->LineSpacing = 0;
    r->CharCodeFormatOverride = -1;
    r->CallerLost = nullptr;
    r->FromData = 0;
    CopyWide(r->FaceNameW, faceName, 256);
    // A stamp built before a later failure stays in the record until Font_TerminateRecord releases
    // it.
    if (BuildEdgeStamp(r) < 0) return -1;
    if (FontWin_CreatePlatformFont(params, r, check) != 0) return -1;
    FaceToNarrow(r);
    // When the handle creation fails after the platform font exists, the GDI object is deleted
    // before returning.
    if (CreateFontToHandle(params, r, asyncFlag) < 0) {
        Font_DeleteGdiObject(r);
        return -1;
    }
    return 0;
}

// Mirrors CreateFontHandleWithParams for font data. The data is not copied before the task runs,
// only its pointer.
int CreateFontHandleFromData(const FontCreateParams* params, const void* data, int size, int edgeSize, int handle,
                             int asyncFlag) {
    WaitInactive();
    handle = Handle_Add(HandleType_Font, 0, handle);
    if (handle < 0) return -1;
    FontCreateParams p = params != nullptr ? *params : FontCreateParams{};
    if (asyncFlag) {
        int bytes = 0;
        ASyncLoad_PutStruct(nullptr, &bytes, &p, sizeof p);
        ASyncLoad_PutInt(nullptr, &bytes, handle);
        // The measuring pass writes 0 in place of the pointer. The value does not matter, only the
        // size of an int64.
        ASyncLoad_PutInt64(nullptr, &bytes, 0);
        ASyncLoad_PutInt(nullptr, &bytes, size);
        ASyncLoad_PutInt(nullptr, &bytes, edgeSize);
        if (ASyncLoadData* entry = ASyncLoad_AllocData(bytes)) {
            entry->ProcessFunction = CreateFromDataAsyncTask;
            int o = 0;
            ASyncLoad_PutStruct(entry->Data, &o, &p, sizeof p);
            ASyncLoad_PutInt(entry->Data, &o, handle);
            ASyncLoad_PutInt64(entry->Data, &o, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(data)));
            ASyncLoad_PutInt(entry->Data, &o, size);
            ASyncLoad_PutInt(entry->Data, &o, edgeSize);
            if (ASyncLoad_AddDataForHandle(entry, handle) == 0) return handle;
            DXFREE(entry);
        }
        Handle_Delete(handle, 0, 0);
        return -1;
    }
    if (Font_CreateFromDataCore(&p, handle, data, size, edgeSize, 0) < 0) {
        Handle_Delete(handle, 0, 0);
        return -1;
    }
    return handle;
}

namespace {

// The raw prefix of font data is 24 bytes: magic, version, image offset, largest glyph image,
// character count and high character count.
constexpr std::uint32_t FontDataHeadSize = 24;
// Character entries are 32 bytes each. For example, 100 characters occupy header bytes 412 to
// 3611.
constexpr std::uint32_t FontDataTableStart = 412;  // the character table, from the start of the header
// This is 64 MiB. It also caps the character count at 64 MiB / 32 = 2,097,152.
constexpr std::uint64_t FontDataSizeLimit = 64u << 20;  // decoded header or glyph image

// Checks that one glyph's image lies inside the data; a compressed one must decode into the decode buffer.
bool GlyphImageFits(const FontDataCharInfo& c, int kind, const std::uint8_t* images, std::uint64_t imageBytes,
                    std::uint32_t maxImage) {
    // Empty glyphs always fit. Other glyphs use 1 bit per pixel for kind 0, 4 for kind 4 and 8
    // otherwise. For example, width 13 at 1 bit needs (13 + 7) / 8 = 2 bytes per row.
    if (c.Width == 0 || c.Height == 0) return true;
    const int bits = kind == 0 ? 1 : kind == 4 ? 4 : 8;
    const std::uint64_t rowNeed = (static_cast<std::uint64_t>(c.Width) * bits + 7) / 8;
    if (c.RowBytes < rowNeed) return false;
    const std::uint64_t need = static_cast<std::uint64_t>(c.RowBytes) * c.Height;
    if (c.ImageOffset > imageBytes) return false;
    const std::uint64_t room = imageBytes - c.ImageOffset;
    if (!c.Compressed) return need <= room;
    // A measuring decode with no output gives the decoded size. It must cover RowBytes * Height
    // and fit the decode buffer of maxImage bytes.
    const std::int64_t decoded = Archive_DecodeLz(images + c.ImageOffset, room, nullptr, 0);
    return decoded >= 0 && static_cast<std::uint64_t>(decoded) >= need && static_cast<std::uint64_t>(decoded) <= maxImage;
}

}  // namespace

// Validates font data, copies it into one block together with its decoded header and lookup
// tables, and fills the record. On most failures after allocation, fail frees the block and clears
// the data pointers.
int Font_CreateFromDataCore(const FontCreateParams* params, int handle, const void* data, int size, int edgeSize,
                            int asyncFlag) {
    FontHandleRecord* r = RecordForCreation(handle, asyncFlag);
    if (r == nullptr || data == nullptr || size < static_cast<int>(FontDataHeadSize)) return -1;
    const auto* src = static_cast<const std::uint8_t*>(data);
    // Only versions 0 and 1 are accepted.
    if (std::memcmp(src, "FNTF", 4) != 0) return -1;
    const std::uint32_t version = Le32(src + 4);
    if (version >= 2) return -1;
    const std::uint32_t imageOffset = Le32(src + 8), maxImage = Le32(src + 12);
    const std::uint32_t charCount = Le32(src + 16), highCount = Le32(src + 20);
    const std::uint64_t dataSize = static_cast<std::uint64_t>(size);
    if (imageOffset > dataSize || maxImage > FontDataSizeLimit || highCount > charCount ||
        charCount > FontDataSizeLimit / 32)
        return -1;
    // A measuring decode of everything after the prefix gives the header body size.
    const std::int64_t bodySize = Archive_DecodeLz(src + FontDataHeadSize, dataSize - FontDataHeadSize, nullptr, 0);
    if (bodySize < 0 || static_cast<std::uint64_t>(bodySize) > FontDataSizeLimit) return -1;
    // Version 0 bodies lack 44 bytes, which are inserted so that both versions share one header
    // layout.
    const std::uint64_t widen = version == 0 ? 44 : 0;
    const std::uint64_t headerBytes = FontDataHeadSize + static_cast<std::uint64_t>(bodySize) + widen;
    // The header must hold the whole character table. For example, 100 characters need 412 + 3200
    // = 3612 bytes.
    if (headerBytes < FontDataTableStart + 32ull * charCount) return -1;
    // From here on the platform forwarders return early for this record, including the
    // Font_DeleteGdiObject call in fail.
    r->FromData = 1;

    // data copy | header bytes | code table | high list | decode buffer | decoded header
    const std::uint64_t tableBytes = sizeof(FontDataCharInfo*) * std::uint64_t{FontCodeTableSize};
    const std::uint64_t highBytes = sizeof(FontDataCharInfo*) * std::uint64_t{highCount};
    const std::uint64_t charsBytes = sizeof(FontDataCharInfo) * std::uint64_t{charCount};
    // Adds 16 spare bytes for each of the six areas, so that rounding each start up to 16 never
    // runs past the block.
    const std::uint64_t total = dataSize + headerBytes + tableBytes + highBytes + maxImage + sizeof(FontDataHeader) +
                                charsBytes + 6 * 16;  // room to align each area
    auto* block = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(total)));
    if (block == nullptr) return -1;
    auto fail = [&]() {
        Font_DeleteGdiObject(r);
        DXFREE(block);
        r->DataBlock = nullptr;
        r->DataSize = 0;
        r->DataHeader = nullptr;
        r->DataChars = nullptr;
        r->DataImages = nullptr;
        r->DataCodeTable = r->DataHighList = nullptr;
        r->DataDecodeBuffer = nullptr;
        r->Kerning = nullptr;
        return -1;
    };
    // Rounds an offset from the block start up to a multiple of 16. For example, offset 33 becomes
    // 48.
    auto align = [block](std::uint8_t* p) { return block + ((p - block + 15) / 16) * 16; };
    std::uint8_t* at = block;
    // The block starts with the full data. Font_RebuildAllCaches copies the first DataSize bytes
    // back out of DataBlock when it recreates the font.
    std::memcpy(at, src, static_cast<std::size_t>(dataSize));
    const std::uint8_t* copy = at;
    at = align(at + dataSize);
    std::uint8_t* header = at;
    at = align(at + headerBytes);
    // The header area begins with the raw 24-byte prefix, so every header offset used below counts
    // from the start of the data.
    std::memcpy(header, src, FontDataHeadSize);
    if (widen == 0) {
        if (Archive_DecodeLz(src + FontDataHeadSize, dataSize - FontDataHeadSize, header + FontDataHeadSize,
                             static_cast<std::uint64_t>(bodySize)) != bodySize)
            return fail();
    } else {
        // version 0: 44 zero bytes after the first 20 bytes of the metrics block (at header offset 280)
        std::uint8_t* body = header + FontDataHeadSize + widen;
        // Decodes 44 bytes further on, then moves the first 276 body bytes back and zeroes the
        // gap. For example, body byte 276 ends up at header offset 24 + 44 + 276 = 344. memmove is
        // used because the ranges overlap.
        if (Archive_DecodeLz(src + FontDataHeadSize, dataSize - FontDataHeadSize, body,
                             static_cast<std::uint64_t>(bodySize)) != bodySize)
            return fail();
        const std::uint64_t keep = std::min<std::uint64_t>(256 + 20, static_cast<std::uint64_t>(bodySize));
        std::memmove(header + FontDataHeadSize, body, keep);
        std::memset(header + FontDataHeadSize + keep, 0, 44);
    }
    auto** codeTable = reinterpret_cast<FontDataCharInfo**>(at);
    at += tableBytes;
    auto** highList = reinterpret_cast<FontDataCharInfo**>(at);
    at = align(at + highBytes);
    std::uint8_t* decode = at;
    at = align(at + maxImage);
    auto* dh = reinterpret_cast<FontDataHeader*>(at);
    at = align(at + sizeof(FontDataHeader));
    auto* chars = reinterpret_cast<FontDataCharInfo*>(at);

    dh->Version = version;
    dh->ImageOffset = imageOffset;
    dh->MaxImageSize = maxImage;
    dh->CharCount = charCount;
    dh->HighCharCount = highCount;
    // The face name is 127 UTF-16 units at header offsets 24 to 277, and it is always terminated.
    for (int i = 0; i < 127; ++i) dh->FaceName[i] = Le16(header + 24 + 2 * i);
    dh->FaceName[127] = 0;
    ReadMetrics(header + 280, &dh->Metrics);
    dh->ImageFormat = header[344];

    r->DataBlock = block;
    r->DataSize = size;
    r->DataHeader = dh;
    r->DataChars = chars;
    // Glyph images start at imageOffset inside the data copy, which is why GlyphImageFits checks
    // offsets against the bytes from there to the end.
    r->DataImages = copy + imageOffset;
    r->DataCodeTable = codeTable;
    r->DataHighList = highList;
    // Counts the high-list entries as the table is filled. The check below keeps it within
    // highCount.
    r->DataHighCount = 0;
    r->DataDecodeBuffer = decode;
    r->DataDecodeSize = maxImage;
    const std::uint64_t kerningCount = dh->Metrics.KerningCount;
    const std::uint64_t kerningStart = FontDataTableStart + 32ull * charCount;
    // Kerning pairs are 16 bytes each and follow the character table. For example, with 4000
    // header bytes and a table ending at 3612, at most 24 pairs fit.
    if (kerningCount != 0 && (kerningCount > (headerBytes - kerningStart) / 16)) return fail();

    int kind = 0, type = RU_ZEZEVODA_NORMAL;
    if (edgeSize < 0) edgeSize = 0;
    // Image format 0 is 1 bit, 1 is 4 bits and 2 is 8 bits per pixel, matching the types
    // Font_TypeName lists as plain or edge, 4X4 and 8X8. Unknown formats keep kind 0 and the
    // normal type.
    switch (dh->ImageFormat) {
        case 0: kind = 0; type = edgeSize > 0 ? RU_ZEZEVODA_EDGE : RU_ZEZEVODA_NORMAL; break;
        case 1: kind = 4; type = edgeSize > 0 ? 19 : 18; break;
        case 2: kind = 8; type = edgeSize > 0 ? 35 : 34; break;
        default: break;
    }
    r->DataSourceKind = kind;
    r->Type = type;
    const std::uint64_t imageBytes = dataSize - imageOffset;
    for (std::uint32_t i = 0; i < charCount; ++i) {
        // Bytes 5 and 24 to 31 of each 32-byte entry are not read.
        const std::uint8_t* p = header + FontDataTableStart + 32ull * i;
        FontDataCharInfo& c = chars[i];
        c.Code = Le32(p);
        c.Compressed = p[4];
        c.OffsetX = static_cast<std::int16_t>(Le16(p + 6));
        c.OffsetY = static_cast<std::int16_t>(Le16(p + 8));
        c.Advance = static_cast<std::int16_t>(Le16(p + 10));
        c.Width = Le16(p + 12);
        c.Height = Le16(p + 14);
        c.ImageOffset = Le32(p + 16);
        c.RowBytes = Le32(p + 20);
        if (!GlyphImageFits(c, kind, r->DataImages, imageBytes, maxImage)) return fail();
        // Codes below 0x10000 index the code table directly, and a later entry with the same code
        // replaces the earlier one. Higher codes are appended to the high list.
        if (c.Code < 0x10000) {
            codeTable[c.Code] = &c;
        } else {
            if (static_cast<std::uint32_t>(r->DataHighCount) >= highCount) return fail();
            highList[r->DataHighCount++] = &c;
        }
    }
    // The kerning pairs, decoded into the record's own table at the end of the block's header area.
    r->Kerning = nullptr;
    if (kerningCount != 0) {
        // The pairs overwrite the start of the header area. All of them are read into tmp first,
        // because the source bytes lie in the same area.
        auto* pairs = reinterpret_cast<KerningPair*>(header);  // header bytes are no longer needed as such
        std::vector<KerningPair> tmp(static_cast<std::size_t>(kerningCount));
        for (std::uint64_t i = 0; i < kerningCount; ++i) {
            const std::uint8_t* p = header + kerningStart + 16 * i;
            tmp[i] = KerningPair{Le32(p), Le32(p + 4), static_cast<std::int32_t>(Le32(p + 8)), 0};
        }
        std::memcpy(pairs, tmp.data(), tmp.size() * sizeof(KerningPair));
        r->Kerning = pairs;
    }
    r->Metrics = dh->Metrics;
    r->EdgeSize = edgeSize;
    r->Spacing = 0;
    r->LineSpacingFlag = r->LineSpacing = 0;
    r->CharCodeFormatOverride = -1;
    CopyWide(r->FaceNameW, dh->FaceName, 256);
    FaceToNarrow(r);
    r->CallerLost = nullptr;
    if (BuildEdgeStamp(r) < 0) return fail();
    // For data fonts the platform creation always returns 0, so in effect only CreateFontToHandle
    // can fail here.
    if (FontWin_CreatePlatformFont(params, r, 0) != 0 || CreateFontToHandle(params, r, asyncFlag) < 0) return fail();
    return 0;
}

// ---- default font settings ----

namespace {

// A real change raises CharSetChanged. Font_UpdateDefaultFont does not compare character sets with
// the record, so only this flag triggers a rebuild for them.
void NoteCharSet(int charSet) {
    if (charSet != Fonts.Settings.CharSet) Fonts.CharSetChanged = 1;
    Fonts.Settings.CharSet = charSet;
}

// Before initialization the setters only store values. Afterwards each setter rebuilds the default
// font if needed. The result is always 0.
int Refresh() { return Fonts.Initialized ? (Font_UpdateDefaultFont(), 0) : 0; }

}  // namespace

// Values are marked as set only before initialization, so Font_InitializeManager keeps them.
int SetDefaultFontNameW(const char16_t* faceName, int charSet) {
    CopyWide(Fonts.Settings.Face, faceName, 256);
    NoteCharSet(charSet);
    if (!Fonts.Initialized) Fonts.Settings.FaceSet = Fonts.Settings.CharSetSet = true;
    return Refresh();
}

// Converts into all but the last two bytes, keeping a wide terminator from the zeroed buffer. A
// null name gives an empty face.
int SetDefaultFontName(const char* faceName, int charSet) {
    char16_t wide[256] = {};
    if (faceName != nullptr)
        Char_ConvertString(faceName, -1, Char_GetNarrowCodeFormat(), wide, sizeof wide - 2, Char_GetWideCodeFormat());
    return SetDefaultFontNameW(wide, charSet);
}

int SetDefaultFontType(int type) {
    // Only -1 is mapped here. Other negative values are stored as given, and
    // Font_UpdateDefaultFont treats any negative type as normal.
    Fonts.Settings.Type = type == -1 ? RU_ZEZEVODA_NORMAL : type;
    if (!Fonts.Initialized) Fonts.Settings.TypeSet = true;
    return Refresh();
}

int SetDefaultFontSize(int size) {
    Fonts.Settings.Size = size == -1 ? 16 : size;
    if (!Fonts.Initialized) Fonts.Settings.SizeSet = true;
    return Refresh();
}

int SetDefaultFontThickness(int thickness) {
    Fonts.Settings.Thickness = thickness == -1 ? 6 : thickness;
    if (!Fonts.Initialized) Fonts.Settings.ThicknessSet = true;
    return Refresh();
}

// Negative type, size, thickness and edge take their defaults. Edge sizes above 1 force the edge
// bit; for example, type 0 with edge 3 stores the edge type with Edge 3. Spacing is not touched.
int SetDefaultFontSettings(const char16_t* faceName, int size, int thickness, int type, int charSet, int edgeSize,
                           int italic) {
    DefaultFontSettings& s = Fonts.Settings;
    if (type < 0) type = RU_ZEZEVODA_NORMAL;
    if (edgeSize > 1) type |= FontTypeEdgeBit;
    s.Type = type;
    s.Edge = edgeSize < 0 ? 1 : edgeSize;
    s.Size = size < 0 ? 16 : size;
    s.Thickness = thickness < 0 ? 6 : thickness;
    CopyWide(s.Face, faceName, 256);
    NoteCharSet(charSet);
    s.Italic = italic;
    if (!Fonts.Initialized)
        s.FaceSet = s.TypeSet = s.SizeSet = s.ThicknessSet = s.CharSetSet = s.EdgeSet = s.ItalicSet = true;
    return Refresh();
}

// After initialization, spacing goes to the current default font and is remembered, so that
// Font_UpdateDefaultFont applies it to any later default.
int SetDefaultFontSpace(int spacing) {
    if (!Fonts.Initialized) {
        Fonts.Settings.Spacing = spacing;
        Fonts.Settings.SpacingSet = true;
        return 0;
    }
    Font_UpdateDefaultFont();
    Fonts.Settings.Spacing = spacing;
    SetFontSpaceOfHandle(spacing, Fonts.DefaultHandle);
    return 0;
}

int Font_IsBuiltInDefault() { return Fonts.BuiltIn; }


// Keeps the current default font when it matches the settings. Otherwise it deletes the font and
// creates one from the settings. If that fails, it falls back to the built-in data font with its
// glyph pictures.
int Font_UpdateDefaultFont() {
    if (!Fonts.Initialized) return 0;
    const DefaultFontSettings& s = Fonts.Settings;
    const int type = s.Type < 0 ? RU_ZEZEVODA_NORMAL : s.Type;
    const int size = s.Size == -1 ? 16 : s.Size;
    const int thickness = s.Thickness == -1 ? 6 : s.Thickness;
    const int edge = (type & FontTypeEdgeBit) ? (s.Edge == -1 ? 1 : s.Edge) : -1;
    if (Fonts.DefaultHandle >= 0) {
        FontHandleRecord* r = AsFont(Handle_FinishPendingLoad(Fonts.DefaultHandle));
        if (r != nullptr) {
            // A built-in default stays as long as its glyph graphs exist, whatever the settings
            // now say.
            if (Fonts.BuiltIn) {
                if (Fonts.GlyphGraphs[0] > 0) return 0;
            } else if ((s.Face[0] == 0 || std::u16string_view(s.Face) == std::u16string_view(r->FaceNameW)) &&
                       type == r->Type && size == r->Metrics.Size && thickness == r->Metrics.Thickness &&
                       !Fonts.CharSetChanged && (!(type & FontTypeEdgeBit) || edge == r->EdgeSize) &&
                       (s.Italic != 0) == (r->Metrics.Italic != 0)) {
                return 0;
            }
        }
        if (Fonts.DefaultHandle >= 0) Handle_Delete(Fonts.DefaultHandle, 0, 0);
        Fonts.DefaultHandle = -1;
    }
    FontCreateParams p;
    Font_InitCreateParams(&p);
    WaitInactive();
    int handle = Handle_Add(HandleType_Font, 0, -1);
    // The creation is synchronous. On failure the reserved handle is deleted and handle becomes
    // -1.
    if (handle >= 0 && Font_CreateHandleCore(&p, handle, s.Face, size, thickness, type, s.CharSet, edge, s.Italic, 0) < 0) {
        Handle_Delete(handle, 0, 0);
        handle = -1;
    }
    Fonts.DefaultHandle = handle;
    // Cleared even when creation failed, so the fallback below is not retried just because of the
    // character set.
    Fonts.CharSetChanged = 0;
    if (handle >= 0) {
        Fonts.BuiltIn = 0;
        SetFontSpaceOfHandle(s.Spacing, handle);
        Handle_SetLostFlag(handle, &Fonts.DefaultHandle);
        return 0;
    }
    int dataSize = 0;
    const std::uint8_t* data = Font_BuiltInData(&dataSize);
    FontCreateParams bp;
    Font_InitCreateParams(&bp);
    // The built-in data lives for the whole run, so even an asynchronous creation reads it safely.
    Fonts.DefaultHandle = CreateFontHandleFromData(&bp, data, dataSize, 0, -1, ASyncLoad_GetUseFlag());
    // The picture is built once and kept until Font_TerminateManager frees it.
    if (Fonts.Picture == nullptr) {
        const std::vector<std::uint8_t> picture = Font_BuildBuiltInPicture();
        Fonts.Picture = static_cast<std::uint8_t*>(DXCALLOC(picture.size()));
        if (Fonts.Picture == nullptr) return -1;
        std::memcpy(Fonts.Picture, picture.data(), picture.size());
        Fonts.PictureSize = picture.size();
    }
    if (Fonts.GlyphGraphs[0] <= 0) {
        // While the 128 pieces are cut (16 per row), magenta is the transparent color and the
        // deleted-with-all setting is off. Both previous settings are restored afterwards. If
        // cutting fails, all entries become 0.
        const int protectedBefore = GetNewGraphsDeletedWithAll();
        int red = 0, green = 0, blue = 0;
        GetTransparentColor(&red, &green, &blue);
        SetTransparentColorRGB(255, 0, 255);
        SetNewGraphsDeletedWithAll(0);
        if (CreateDividedGraphsFromMemoryImage(Fonts.Picture, Fonts.PictureSize, nullptr, 0, 128, 16, 8, 8, 16,
                                               Fonts.GlyphGraphs, 0, 0) < 0)
            std::fill(std::begin(Fonts.GlyphGraphs), std::end(Fonts.GlyphGraphs), 0);
        SetTransparentColorRGB(red, green, blue);
        // Each piece's lost flag is its own array entry, registered for every graph that exists.
        for (int& g : Fonts.GlyphGraphs)
            if (g > 0) Handle_SetLostFlag(g, &g);
        SetNewGraphsDeletedWithAll(protectedBefore);
    }
    AddBuiltInGlyphImages();
    Fonts.BuiltIn = 1;
    if (Fonts.DefaultHandle >= 0) Handle_SetLostFlag(Fonts.DefaultHandle, &Fonts.DefaultHandle);
    return 0;
}

// ---- glyph images ----

int AddFontGlyphImage(int handle, const char* text, int graph, int offsetX, int offsetY, int advance) {
    // -2 resolves to the default font here, because GetFontCharCodeFormatOfHandle rejects -2. The
    // text is read in the font's own code format.
    if (handle == -2) {
        Font_UpdateDefaultFont();
        handle = Fonts.DefaultHandle;
    }
    const int format = GetFontCharCodeFormatOfHandle(handle);
    if (format < 0 || text == nullptr) return -1;
    std::u16string wide;
    // A measuring call sizes the wide buffer at bytes / 2 + 2 units. A failed or empty measurement
    // returns -1.
    const int bytes = Char_ConvertString(text, -1, format, nullptr, CHAR_MEASURE_SIZE, Char_GetWideCodeFormat());
    if (bytes <= 0) return -1;
    wide.assign(static_cast<std::size_t>(bytes) / 2 + 2, u'\0');
    Char_ConvertString(text, -1, format, wide.data(), static_cast<std::uint32_t>(wide.size() * 2),
                       Char_GetWideCodeFormat());
    return AddFontGlyphImageW(handle, wide.c_str(), graph, offsetX, offsetY, advance);
}

// Only the first character's code is used. An existing entry with that code is overwritten, or a
// new one is appended until FontGlyphImageMax is reached. The graph handle is kept in Slot.
int AddFontGlyphImageW(int handle, const char16_t* text, int graph, int offsetX, int offsetY, int advance) {
    FontHandleRecord* r = Font_GetRecord(handle);
    if (r == nullptr || text == nullptr) return -1;
    const std::uint32_t code = Char_GetCharCode(text, Char_GetWideCodeFormat(), nullptr);
    GlyphCacheEntry* e = nullptr;
    for (int i = 0; i < r->GlyphImageCount; ++i)
        if (r->GlyphImages[i].Code == code) e = &r->GlyphImages[i];
    if (e == nullptr) {
        if (r->GlyphImageCount >= FontGlyphImageMax) return -1;
        e = &r->GlyphImages[r->GlyphImageCount++];
    }
    int w = 0, h = 0;
    // Width and height come from the graph and stay 0 if the query sets nothing.
    GetGraphDimensions(graph, &w, &h);
    *e = GlyphCacheEntry{};
    e->Code = code;
    e->Valid = 1;
    e->ImageGlyph = 1;
    e->OffsetX = static_cast<std::int16_t>(offsetX);
    e->OffsetY = static_cast<std::int16_t>(offsetY);
    e->Advance = static_cast<std::int16_t>(advance);
    e->Width = static_cast<std::uint16_t>(w);
    e->Height = static_cast<std::uint16_t>(h);
    e->Slot = graph;
    return 0;
}

}  // namespace RaZod
