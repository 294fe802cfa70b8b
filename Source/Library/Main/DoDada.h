// Font handles (handle type 8): records, the font manager, creation, the default font and the glyph cache.
//
// The graphics start-up calls Font_InitializeManager (after the graph handle type exists) and the shutdown
// Font_TerminateManager; after a device reset the graphics layer calls Font_RebuildAllCaches. Fonts come from a
// face installed in the system (through the platform back end, FontPlatform, whose entries the platform layer
// fills; while it is empty no platform font can be made and the default font is the built-in 8 x 16 font) or
// from FNTF font data in memory. A handle of -2 names the default font wherever an operation says so.
// Everything runs on the main thread, except the body of an asynchronous creation (on a loading thread).
#pragma once

#include <cstdint>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxHandle.h"

namespace RaZod {

// Font types: bit 0 edge, bit 1 anti-aliasing, high nibble the oversampling grade.
enum FontType : int {
    RU_ZEZEVODA_NORMAL = 0,
    RU_ZEZEVODA_EDGE = 1,
    RU_ZEZEVODA_ANTIALIASING = 2,
    RU_ZEZEVODA_ANTIALIASING_EDGE = 3,
    RU_ZEZEVODA_ANTIALIASING_4X4 = 18,
    RU_ZEZEVODA_ANTIALIASING_EDGE_4X4 = 19,
    RU_ZEZEVODA_ANTIALIASING_8X8 = 34,
    RU_ZEZEVODA_ANTIALIASING_EDGE_8X8 = 35,
    RU_ZEZEVODA_ANTIALIASING_16X16 = 50,
    RU_ZEZEVODA_ANTIALIASING_EDGE_16X16 = 51,
};
constexpr int FontTypeEdgeBit = 1;
constexpr int FontTypeAntialiasBit = 2;

constexpr int FontMaxHandles = 256;
constexpr int FontCacheSlots = 2024;
constexpr int FontExtendedMax = 1024;
constexpr int FontGlyphImageMax = 256;
constexpr int FontCodeTableSize = 65536;
constexpr int FontMaxTextureSide = 8192;
// Cells above this side are refused at creation (bad metrics or data).
constexpr int FontMaxCellSize = 2048;

struct FontCreateParams {
    std::int32_t NoTexture;
    std::int32_t Texture16Bit;
    std::int32_t CacheCharCount;  // 0: automatic
    std::int32_t PremultipliedAlpha;
    std::int32_t NoSizeAdjust;
};
static_assert(sizeof(FontCreateParams) == 20, "five 32-bit words");

struct KerningPair {
    std::uint32_t First;
    std::uint32_t Second;
    std::int32_t Amount;
    std::uint32_t Reserved;
};
static_assert(sizeof(KerningPair) == 16, "16-byte kerning pairs");

struct GlyphCacheEntry;
struct GlyphCodePair {
    int Cached;
    GlyphCacheEntry* Entry;
};

struct GlyphCacheEntry {
    std::uint32_t Code;
    std::uint32_t Selector;
    std::uint8_t Valid;
    std::uint8_t ImageGlyph;
    std::int16_t OffsetX;
    std::int16_t OffsetY;
    std::int16_t Advance;
    std::uint16_t Width;
    std::uint16_t Height;
    int Slot;  // glyph images: the graph handle
    int Column;
    int Row;
    const KerningPair* Kerning;
    int KerningCount;
    GlyphCodePair* BackLink;
};

// The 64-byte metrics block, in the layout of FNTF font data (read and written byte by byte).
struct FontMetrics {
    std::uint16_t Thickness;
    std::uint16_t Size;
    std::uint16_t Height;
    std::uint16_t ExtraHeight;
    std::uint8_t Italic;
    std::uint8_t Padding1;
    std::uint16_t CellSize;
    std::uint16_t CharSet;
    std::uint16_t CharCodeFormat;  // 0xFFFF: none
    std::int16_t Ascent;
    std::uint16_t Padding2;
    std::uint32_t KerningCount;
    std::uint8_t Reserved[40];
};
static_assert(sizeof(FontMetrics) == 64, "64-byte metrics block");

// FNTF character record, decoded field by field from the data.
struct FontDataCharInfo {
    std::uint32_t Code;
    std::uint8_t Compressed;
    std::int16_t OffsetX;
    std::int16_t OffsetY;
    std::int16_t Advance;
    std::uint16_t Width;
    std::uint16_t Height;
    std::uint32_t ImageOffset;
    std::uint32_t RowBytes;
};

// The decoded FNTF header (the head fields, the face name and the metrics).
struct FontDataHeader {
    std::uint32_t Version;
    std::uint32_t ImageOffset;
    std::uint32_t MaxImageSize;
    std::uint32_t CharCount;
    std::uint32_t HighCharCount;
    char16_t FaceName[128];
    FontMetrics Metrics;
    std::uint8_t ImageFormat;
};

// The platform back end's part of each record.
struct FontPlatformData {
    int TextOutMode;
    void* TextOutBitmap;
    void* TextOutPixels;
    int TextOutPitch;
    void* FontObject;
    void* RangeBuffer;
    void* GlyphBuffer;
    int GlyphBufferSize;
};

struct FontHandleRecord {
    HandleHeader Header;
    FontPlatformData* Platform;
    int* CallerLost;
    int FromData;
    std::uint8_t* DataBlock;  // the data copy and its layout areas, one allocation
    int DataSize;
    FontDataHeader* DataHeader;
    FontDataCharInfo* DataChars;
    const std::uint8_t* DataImages;
    int DataSourceKind;  // 0, 4 or 8
    FontDataCharInfo** DataCodeTable;
    FontDataCharInfo** DataHighList;
    int DataHighCount;
    std::uint8_t* DataDecodeBuffer;
    std::uint32_t DataDecodeSize;
    GlyphCacheEntry Slots[FontCacheSlots + 1];
    GlyphCodePair CodeTable[FontCodeTableSize];
    std::uint32_t CodeTablePages[FontCodeTableSize / 256 / 32];  // bit per 256 codes: some pair there was linked
    int ExtendedCount;
    GlyphCacheEntry* Extended[FontExtendedMax];
    int NextSlot;
    int Capacity;
    std::uint8_t* MemPixels;
    int MemPitch;
    int MemBitsPerPixel;
    KerningPair* Kerning;
    int GlyphImageCount;
    GlyphCacheEntry GlyphImages[FontGlyphImageMax];
    char FaceName[256];
    char16_t FaceNameW[256];
    FontMetrics Metrics;
    int CharCodeFormatOverride;
    int Spacing;
    int LineSpacingFlag;
    int LineSpacing;
    int Type;
    int EdgeSize;
    BASEIMAGE EdgeStamp;
    int CellWidth;  // texture: the width W of one half; memory: the cell size
    int CacheHeight;
    int CellsPerColumn;
    std::uint8_t* WorkBuffer;
    int WorkBufferSize;
    int TextureGraph;
    int EdgeHalfGraph;
    int DrawResourceLost;
    BASEIMAGE CacheImage;
    int TextureColorDepth;
    int PremultipliedAlpha;
    int TextureWidth;
    int TextureHeight;
    float TextureWidthInv;
    float TextureHeightInv;
    int Dirty;
    int DirtyLeft, DirtyTop, DirtyRight, DirtyBottom;
    int TextureCache;
    FontPlatformData PlatformData;
};

// The platform back end: one table of operations. Null entries behave as "no platform font": creating a
// platform font fails, glyph batches fail, the rest answers 0.
struct FontPlatformOps {
    int (*CreatePlatformFont)(const FontCreateParams* params, FontHandleRecord* record, int checkFaceName);
    int (*CreateTextOutSurface)(const FontCreateParams* params, FontHandleRecord* record, int asyncFlag);
    int (*BeginGlyphBatch)(FontHandleRecord* record);
    // Renders one glyph and hands it to Font_StoreGlyphInCache; negative: no glyph.
    int (*RenderGlyph)(FontHandleRecord* record, GlyphCacheEntry* slot, std::uint32_t code, std::uint32_t selector,
                       int updateFlag);
    int (*EndGlyphBatch)(FontHandleRecord* record);
    int (*TerminatePlatformFont)(FontHandleRecord* record);
    int (*DeleteGdiObject)(FontHandleRecord* record);
};
extern FontPlatformOps FontPlatform;

int FontWin_CreatePlatformFont(const FontCreateParams* params, FontHandleRecord* record, int checkFaceName);
int FontWin_CreateTextOutSurface(const FontCreateParams* params, FontHandleRecord* record, int asyncFlag);
int FontWin_BeginGlyphBatch(FontHandleRecord* record);
int FontWin_RenderGlyph(FontHandleRecord* record, GlyphCacheEntry* slot, std::uint32_t code, std::uint32_t selector,
                        int updateFlag);
int FontWin_EndGlyphBatch(FontHandleRecord* record);
int FontWin_TerminatePlatformFont(FontHandleRecord* record);
int Font_DeleteGdiObject(FontHandleRecord* record);

// ---- manager, records, queries ----

// Level tables of the glyph renderer, built by Font_InitializeManager.
extern std::uint8_t FontBitCount[256];
extern std::uint8_t FontLevel17From256[256];
extern std::uint8_t FontLevel17From16[16];
extern std::uint8_t FontLevel65From16[16];
extern std::uint32_t FontIdeographicSpace;

int Font_InitializeManager();
int Font_TerminateManager();
int ResetFonts();
int Font_ReinitializeHandles(int terminating);
int Font_RebuildAllCaches();
void Font_InitRecord(HandleHeader* record);
int Font_TerminateRecord(HandleHeader* record);
void Font_DumpHandle(HandleHeader* record);
const char16_t* Font_TypeName(int type);  // "Null" for values outside the font-type table

FontHandleRecord* Font_GetRecord(int handle);
int GetDefaultFontHandle();
int IsFontHandleValid(int handle);
int IsFontCachedInTexture(int handle);
int GetFontSizeOfHandle(int handle);
int GetFontSpaceOfHandle(int handle);
int GetFontStateOfHandle(char16_t* faceName, int* size, int* thickness, int handle, int* type, int* charSet,
                         int* edgeSize, int* italic);
int GetFontCharCodeFormatOfHandle(int handle);
int SetFontSpaceOfHandle(int spacing, int handle);
int SetFontCharCodeFormatOfHandle(int format, int handle);
int Font_SetLostFlagPointer(int handle, int* lost);
int Font_CharCodeFormatOfCharSet(int charSet);  // 0xFFFF for 0 and numbers outside 1 .. 7
int Font_CharSetOfNarrowFormat();

// ---- creation and the default font ----

void Font_InitCreateParams(FontCreateParams* params);
int SetFontCacheCharCount(int count);
int CreateFontHandle(const char* faceName, int size, int thickness, int type, int charSet, int edgeSize, int italic,
                     int handle);
int CreateFontHandleWithParams(const FontCreateParams* params, const char16_t* faceName, int size, int thickness,
                               int type, int charSet, int edgeSize, int italic, int handle, int asyncFlag);
int Font_CreateHandleCore(const FontCreateParams* params, int handle, const char16_t* faceName, int size,
                          int thickness, int type, int charSet, int edgeSize, int italic, int asyncFlag);
// The data is read through its pointer when an asynchronous load runs: keep it until then.
int CreateFontHandleFromData(const FontCreateParams* params, const void* data, int size, int edgeSize, int handle,
                             int asyncFlag);
int Font_CreateFromDataCore(const FontCreateParams* params, int handle, const void* data, int size, int edgeSize,
                            int asyncFlag);
int SetDefaultFontName(const char* faceName, int charSet);
int SetDefaultFontNameW(const char16_t* faceName, int charSet);
int SetDefaultFontType(int type);
int SetDefaultFontSize(int size);
int SetDefaultFontThickness(int thickness);
int SetDefaultFontSettings(const char16_t* faceName, int size, int thickness, int type, int charSet, int edgeSize,
                           int italic);
int SetDefaultFontSpace(int spacing);
int Font_UpdateDefaultFont();
int Font_IsBuiltInDefault();
int AddFontGlyphImage(int handle, const char* text, int graph, int offsetX, int offsetY, int advance);
int AddFontGlyphImageW(int handle, const char16_t* text, int graph, int offsetX, int offsetY, int advance);
// The built-in font's FNTF block (its glyphs are graphs added as glyph images).
const std::uint8_t* Font_BuiltInData(int* size);
// The built-in glyph picture as a BMP file: 128 x 256 pixels at 1 bit, 16 x 16 cells of 8 x 16 (code 16 r + c in
// column c, row r), palette 0 = (255, 0, 255), 1 = white.
std::vector<std::uint8_t> Font_BuildBuiltInPicture();

// ---- string layout and drawing ----

struct MEMIMG;
// Lays out (and with drawFlag 1 draws) length code units of text (negative: up to its 0) with the font: from
// (x, y) when intCoords is 1, else from (xf, yf); scaled by (scaleX, scaleY) when scaleFlag is set; every glyph
// rotated by angle about (centreX, centreY) when rotationFlag is set; vertically (columns from right to left)
// when vertical is 1. Glyphs of memory-image caches go into dest within clip (left, top, right, bottom); the
// others go through the graphics front end. Colours are colour values of the current screen. Returns the longest
// line's advance (0 for an empty text, -1 on failure); sizeOut gets (width, height), or (height, width) for
// vertical writing. Main thread only; not reentrant.
int Font_DrawStringCore(int drawFlag, int x, int y, float xf, float yf, int intCoords, int scaleFlag, double scaleX,
                        double scaleY, int rotationFlag, float centreX, float centreY, double angle,
                        const char16_t* text, std::uint32_t color, MEMIMG* dest, const int* clip,
                        FontHandleRecord* font, std::uint32_t edgeColor, int length, int vertical, int* sizeOut);

// ---- glyph cache ----

int CreateFontToHandle(const FontCreateParams* params, FontHandleRecord* record, int asyncFlag);
// The texture-cache size for cell side c: grows an 8 x 8 texture (W up to largest, halved for edge fonts, H up to
// largest) until charCount cells fit (0: until it covers 85 % of the screen with at least 10 cells); the number
// of cells, at most 2,024 (0: the cell is larger than the largest texture).
int Font_ComputeTextureCacheSize(int c, bool edge, int charCount, int screenWidth, int screenHeight, int largest,
                                 int* outWidth, int* outHeight);
// Sizes and allocates the cache image of the texture cache (white, alpha 0); 0 / -1.
int Font_AllocCacheImage(FontHandleRecord* record, int width, int height);
int Font_CreateCacheTexture(FontHandleRecord* record, int asyncFlag);
void Font_ClearGlyphCache(FontHandleRecord* record);
GlyphCacheEntry* Font_LookupGlyph(FontHandleRecord* record, std::uint32_t code, std::uint32_t selector,
                                  FontHandleRecord** outFont, int* outShiftX, int* outShiftY, int glyphImageFlag);
GlyphCacheEntry* Font_AddGlyphsToCache(int count, const std::uint32_t* codes, const std::uint32_t* selectors,
                                       FontHandleRecord* record, int updateFlag);
int Font_CacheStringGlyphs(FontHandleRecord* record, const char16_t* text, int length, std::uint32_t* outCodes,
                           std::uint32_t* outSelectors, int* outCount);
std::uint32_t Font_ReadWideCharCode(const void* text, int format, int* bytes);
int Font_ApplyCacheUpdateRect(FontHandleRecord* record);
int Font_StoreGlyphInCache(FontHandleRecord* record, GlyphCacheEntry* slot, std::uint32_t code,
                           std::uint32_t selector, int noImage, int kind, const void* pixels, int width, int height,
                           int pitch, int offsetX, int offsetY, int advance, int updateFlag);

}  // namespace RaZod
