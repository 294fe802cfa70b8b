// The system font back end: fonts, metrics, kerning and glyphs from the system's font functions.
#include "Library/Main/Windows/DoDadaWin.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

namespace {

// The one glyph batch (main thread).
struct GlyphBatchState {
    // Memory context opened by BeginGlyphBatch. RenderGlyph refuses to draw while it is null, and
    // EndGlyphBatch returns at once.
    Win32::HDC Dc = nullptr;
    // These hold the objects displaced by SelectObject, which EndGlyphBatch puts back before
    // deleting the context. PreviousBitmap stays null unless the font is in TextOut mode.
    Win32::HGDIOBJ PreviousFont = nullptr;
    Win32::HGDIOBJ PreviousBitmap = nullptr;
    // Text metrics read once per batch. RenderGlyph takes tmAscent from here to turn each glyph's
    // baseline-up origin into a distance down from the top of the cell.
    Win32::TEXTMETRICW Metrics{};
};
// Single shared instance, reset to empty by both BeginGlyphBatch and EndGlyphBatch, so only one
// batch can be open at a time.
GlyphBatchState Batch;

// GetGlyphOutline format values. The glyph-index flag is ORed onto one of the other three and
// masked off again when RenderGlyph works out the row pitch.
constexpr Win32::UINT GgoBitmap = 1, GgoGray4 = 5, GgoGray8 = 6, GgoGlyphIndex = 0x80;

// Factor by which the font is rasterised larger than its nominal size; metrics are divided by it
// afterwards. A 4X4 type at size 16 asks the system for height 64, and every non-oversampled type
// gives 1.
int OversamplingOf(int type) {
    switch (type) {
    case RU_ZEZEVODA_ANTIALIASING_4X4:
    case RU_ZEZEVODA_ANTIALIASING_EDGE_4X4: return 4;
    case RU_ZEZEVODA_ANTIALIASING_8X8:
    case RU_ZEZEVODA_ANTIALIASING_EDGE_8X8: return 8;
    case RU_ZEZEVODA_ANTIALIASING_16X16:
    case RU_ZEZEVODA_ANTIALIASING_EDGE_16X16: return 16;
    default: return 1;
    }
}

// Maps the library's charset number to a Windows charset. Any number outside 0..7, including -1,
// falls back to DEFAULT_CHARSET.
Win32::DWORD WindowsCharSetOf(int number) {
    static const Win32::BYTE table[8] = {1, 128, 129, 136, 134, 0, 0, 1};
    return number >= 0 && number < 8 ? table[number] : Win32::DEFAULT_CHARSET;
}

// Identity transform for GetGlyphOutline. Each FIXED is written as {fraction, whole}, so the
// diagonal holds 1 and the other entries 0.
const Win32::MAT2 Identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Weight is thickness times 100, so thickness 4 asks for weight 400. Width 0 lets the system pick
// the width for the height.
Win32::HFONT MakeFont(int height, int thickness, int italic, Win32::DWORD charSet, const char16_t* face) {
    return WinAPI_CreateFontW(height, 0, 0, 0, thickness * 100, static_cast<Win32::DWORD>(italic), 0, 0, charSet, 0, 0,
                              3, 1, face);
}

// Exact, case-sensitive match. The loop stops at the first differing unit, and the final test
// succeeds only when both strings end at the same place.
bool SameWide(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Each release helper frees its object, then nulls and zeroes the fields, so calling it again on a
// released record only resets them.
void ReleaseGlyphBuffer(FontPlatformData& p) {
    if (p.GlyphBuffer != nullptr) DXFREE(p.GlyphBuffer);
    p.GlyphBuffer = nullptr;
    p.GlyphBufferSize = 0;
}

void DeleteTextOutBitmap(FontPlatformData& p) {
    if (p.TextOutBitmap != nullptr && WINAPI_HAS(DeleteObject)) WINAPI_FN(DeleteObject)(p.TextOutBitmap);
    p.TextOutBitmap = nullptr;
    p.TextOutPixels = nullptr;
    p.TextOutPitch = 0;
}

void DeleteFontObject(FontPlatformData& p) {
    if (p.FontObject != nullptr && WINAPI_HAS(DeleteObject)) WINAPI_FN(DeleteObject)(p.FontObject);
    p.FontObject = nullptr;
}

// A memory context with the record's font selected; null (logged) when it cannot be made.
Win32::HDC OpenContext(FontHandleRecord* r, Win32::HGDIOBJ* previous) {
    // A context compatible with the screen. The object SelectObject displaces must be passed to
    // CloseContext, so the font is deselected before the context is deleted.
    Win32::HDC dc = WINAPI_HAS(CreateCompatibleDC) ? WINAPI_FN(CreateCompatibleDC)(nullptr) : nullptr;
    if (dc == nullptr) {
        Log_AddTextUtf16(u"デバイスコンテキストの取得に失敗しました\n");
        return nullptr;
    }
    *previous = WINAPI_FN(SelectObject)(dc, r->PlatformData.FontObject);
    return dc;
}

// Accepts a null context so failure paths can call it unconditionally. A null previous object
// skips the reselect.
void CloseContext(Win32::HDC dc, Win32::HGDIOBJ previous) {
    if (dc == nullptr) return;
    if (previous != nullptr) WINAPI_FN(SelectObject)(dc, previous);
    WINAPI_FN(DeleteDC)(dc);
}

// Step 11 of the creation: release everything made so far.
int FailCreation(FontHandleRecord* r, Win32::HDC dc, Win32::HGDIOBJ previous) {
    // Every failure in the two creation functions returns through here. Closing the context first
    // deselects the font before DeleteFontObject deletes it, and the record is left with no font,
    // bitmap, kerning table, glyph buffer or range buffer.
    CloseContext(dc, previous);
    if (r->Kerning != nullptr) DXFREE(r->Kerning);
    r->Kerning = nullptr;
    r->Metrics.KerningCount = 0;
    FontPlatformData& p = r->PlatformData;
    DeleteFontObject(p);
    DeleteTextOutBitmap(p);
    ReleaseGlyphBuffer(p);
    if (p.RangeBuffer != nullptr) DXFREE(p.RangeBuffer);
    p.RangeBuffer = nullptr;
    return -1;
}

// Step 3: the font for height h (the face given, or the default face when none was given).
Win32::HFONT CreateStep(FontHandleRecord* r, int height, int checkFaceName, bool defaultFace) {
    const int thickness = r->Metrics.Thickness;
    const int italic = r->Metrics.Italic;
    // Default-face chain: first the requested charset and italic, then the default charset
    // upright, then a null face that lets the system choose. The error is logged only after all
    // three fail.
    if (defaultFace) {
        Win32::HFONT font = MakeFont(height, thickness, italic, WindowsCharSetOf(r->Metrics.CharSet), u"ＭＳ ゴシック");
        if (font == nullptr) font = MakeFont(height, thickness, 0, Win32::DEFAULT_CHARSET, u"ＭＳ ゴシック");
        if (font == nullptr) font = MakeFont(height, thickness, 0, Win32::DEFAULT_CHARSET, nullptr);
        if (font == nullptr) Log_AddTextUtf16(u"フォントの作成に失敗しました\n");
        return font;
    }
    if (checkFaceName) {
        // A leading '@' is dropped for the lookup only; the font is still made from the full name.
        const char16_t* face = r->FaceNameW[0] == u'@' ? r->FaceNameW + 1 : r->FaceNameW;
        // Room for 16 names of 64 units each. The enumeration stops at 16, so a count of 16 may
        // hide more names: the full count is then taken and a heap block of that size is used
        // instead.
        char16_t stack[16 * 64];
        char16_t* names = stack;
        int count = Font_EnumerateFamiliesByName(stack, 16, face, r->Metrics.CharSet);
        std::vector<char16_t> heap;
        if (count >= 16) {
            const int all = Font_EnumerateFamiliesByName(nullptr, 0, face, r->Metrics.CharSet);
            if (all > 0) {
                heap.assign(static_cast<std::size_t>(all) * 64, 0);
                names = heap.data();
                count = Font_EnumerateFamiliesByName(names, all, face, r->Metrics.CharSet);
            }
        }
        bool exact = false;
        for (int i = 0; i < count && !exact; ++i) exact = SameWide(names + i * 64, face);
        // When no enumerated family matches the face exactly under this charset, the charset is
        // reset to 0 before the font is made.
        if (!exact) r->Metrics.CharSet = 0;
    }
    // Named-face chain: the mapped charset, then DEFAULT_CHARSET, then SHIFTJIS_CHARSET, all with
    // the requested italic.
    Win32::HFONT font = MakeFont(height, thickness, italic, WindowsCharSetOf(r->Metrics.CharSet), r->FaceNameW);
    if (font == nullptr) font = MakeFont(height, thickness, italic, Win32::DEFAULT_CHARSET, r->FaceNameW);
    if (font == nullptr) font = MakeFont(height, thickness, italic, Win32::SHIFTJIS_CHARSET, r->FaceNameW);
    if (font == nullptr) Log_AddTextUtf16(u"指定のフォントの作成に失敗しました\n");
    return font;
}

int CreatePlatformFont(const FontCreateParams* params, FontHandleRecord* r, int checkFaceName) {
    // Nothing is made once the window is gone. A record built from data needs no system font and
    // succeeds at once.
    if (WindowData.WindowDestroyed) return -1;
    if (r->FromData) return 0;
    WinAPI_EnsureLoaded();
    FontPlatformData& p = r->PlatformData;
    const int e = OversamplingOf(r->Type);
    // Requested height in oversampled units; for example, size 16 with 8X8 gives 128.
    const int h = r->Metrics.Size * e;
    int adjust = 0;
    bool adjusted = false;
    int firstHeight = 0;
    Win32::HDC dc = nullptr;
    Win32::HGDIOBJ previous = nullptr;
    Win32::TEXTMETRICW tm{};
    const bool defaultFace = r->FaceNameW[0] == 0;  // step 4 fills the name in after the first pass
    // Runs once, or twice when step 6 sets an adjustment. The second pass remakes the font at h +
    // adjust and skips the face-name check.
    for (int pass = 0;; ++pass) {
        DeleteFontObject(p);
        p.FontObject = CreateStep(r, h + adjust, pass == 0 ? checkFaceName : 0, defaultFace);
        if (p.FontObject == nullptr) return FailCreation(r, nullptr, nullptr);
        // Step 4: the face chosen.
        if (pass == 0) {
            Win32::LOGFONTW log{};
            if (WINAPI_HAS(GetObjectW) && WINAPI_FN(GetObjectW)(p.FontObject, sizeof log, &log) > 0) {
                std::size_t n = 0;
                // Copies the face name the system resolved, up to LF_FACESIZE units, so the second
                // pass and later uses see the name actually chosen.
                for (; n < Win32::LF_FACESIZE && log.lfFaceName[n] != 0; ++n) r->FaceNameW[n] = log.lfFaceName[n];
                r->FaceNameW[n] = 0;
            }
        }
        dc = OpenContext(r, &previous);
        if (dc == nullptr) return FailCreation(r, nullptr, nullptr);
        if (!WinAPI_GetTextMetricsW(dc, &tm)) return FailCreation(r, dc, previous);
        const int leading = tm.tmInternalLeading + tm.tmExternalLeading;
        // Step 6, first pass only. A face whose leading is its whole height (or more) keeps its size.
        if (pass == 0 && !(params != nullptr && params->NoSizeAdjust) && leading > 0 && leading < tm.tmHeight) {
            firstHeight = tm.tmHeight;
            // Traced: h 16, tmHeight 20 and leading 4 give ratio 0.2 - 1 = -0.8 and h / ratio =
            // -20, so adjust = 20 - 16 = 4. The second pass asks for 20 = h / (1 - leading /
            // height), so the part without leading comes near h.
            const float ratio = static_cast<float>(leading) / static_cast<float>(firstHeight) - 1.0f;
            adjust = -static_cast<int>(static_cast<float>(h) / ratio) - h;
            adjusted = true;
            // The context still holds the old font, so it is closed before the loop deletes that
            // font and makes the next one.
            CloseContext(dc, previous);
            dc = nullptr;
            continue;
        }
        break;
    }
    // Step 7.
    FontMetrics& m = r->Metrics;
    // Extra height is how much taller the adjusted cell came out than the first one, in nominal
    // units: 24 against 20 at e 1 gives 4.
    m.ExtraHeight = static_cast<std::uint16_t>(adjusted ? (tm.tmHeight - firstHeight) / e : 0);
    // The italic cell leaves room for the slant. A max width of 20 at e 1 gives (2700 + 540) / 100
    // = 32 when italic and 20 + 4 = 24 when upright.
    m.CellSize = static_cast<std::uint16_t>(m.Italic ? ((tm.tmMaxCharWidth * 135) / e + 540) / 100
                                                      : tm.tmMaxCharWidth / e + 4);
    // Height rounds down and adds one, while ascent rounds to nearest. At e 4, an ascent of 57
    // gives 14 and 59 gives 15.
    m.Height = static_cast<std::uint16_t>(tm.tmHeight / e + 1);
    m.Ascent = static_cast<std::int16_t>(tm.tmAscent / e + (tm.tmAscent % e >= e / 2 ? 1 : 0));
    // Step 8.
    Win32::GLYPHMETRICS gm{};
    // If the system cannot return the space as an outline bitmap (result -1), the font switches to
    // TextOut mode and glyphs are drawn into a DIB instead.
    p.TextOutMode = WinAPI_GetGlyphOutlineW(dc, 0x20, GgoBitmap, &gm, 0, nullptr, &Identity) == -1 ? 1 : 0;
    // Step 9.
    m.KerningCount = WINAPI_HAS(GetKerningPairsW) ? WINAPI_FN(GetKerningPairsW)(dc, 0, nullptr) : 0;
    // The first GetKerningPairsW call passes no buffer and returns only the pair count. A missing
    // function also yields 0, which skips the table.
    if (m.KerningCount > 0) {
        const std::size_t n = m.KerningCount;
        auto* pairs = static_cast<Win32::KERNINGPAIR*>(DXALLOC(n * sizeof(Win32::KERNINGPAIR)));
        if (pairs == nullptr) {
            Log_AddTextUtf16(u"カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont");
            return FailCreation(r, dc, previous);
        }
        r->Kerning = static_cast<KerningPair*>(DXCALLOC(n * sizeof(KerningPair)));
        if (r->Kerning == nullptr) {
            Log_AddTextUtf16(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
            DXFREE(pairs);
            return FailCreation(r, dc, previous);
        }
        const std::size_t got = WINAPI_FN(GetKerningPairsW)(dc, static_cast<Win32::DWORD>(n), pairs);
        // The count kept never exceeds the number of pairs allocated.
        m.KerningCount = static_cast<std::uint32_t>(std::min(got, n));
        // Each pair goes before the first entry whose key is not below its own: the table is sorted by key, and
        // pairs of one key stand in the reverse of the order they came in.
        for (std::size_t i = 0; i < m.KerningCount; ++i) {
            const Win32::KERNINGPAIR& k = pairs[m.KerningCount - 1 - i];
            // The amount is divided by the oversampling with a quarter-step bias. At e 4, -7 gives
            // (-7 + 1) / 4 = -1, since integer division truncates toward zero; at e 1 the bias is
            // 0.
            r->Kerning[i] = KerningPair{k.wFirst, k.wSecond, (k.iKernAmount + e / 4) / e, 0};
        }
        std::stable_sort(r->Kerning, r->Kerning + m.KerningCount, [](const KerningPair& a, const KerningPair& b) {
            // The sort key packs the first unit into the high half and the second into the low
            // half.
            return (a.First << 16 | a.Second) < (b.First << 16 | b.Second);
        });
        DXFREE(pairs);
    }
    // Step 10.
    CloseContext(dc, previous);
    return 0;
}

int CreateTextOutSurface(const FontCreateParams*, FontHandleRecord* r, int) {
    FontPlatformData& p = r->PlatformData;
    p.TextOutBitmap = nullptr;
    p.TextOutPixels = nullptr;
    p.TextOutPitch = 0;
    // Only TextOut-mode fonts need the DIB; other fonts return with these fields cleared.
    if (!p.TextOutMode) return 0;
    Win32::HGDIOBJ previous = nullptr;
    Win32::HDC dc = OpenContext(r, &previous);
    if (dc == nullptr) return FailCreation(r, nullptr, nullptr);
    // TextOut drawing does not oversample, so every antialiased or oversampled type drops to its
    // plain NORMAL or EDGE form.
    switch (r->Type) {
    case RU_ZEZEVODA_ANTIALIASING:
    case RU_ZEZEVODA_ANTIALIASING_4X4:
    case RU_ZEZEVODA_ANTIALIASING_8X8:
    case RU_ZEZEVODA_ANTIALIASING_16X16: r->Type = RU_ZEZEVODA_NORMAL; break;
    case RU_ZEZEVODA_ANTIALIASING_EDGE:
    case RU_ZEZEVODA_ANTIALIASING_EDGE_4X4:
    case RU_ZEZEVODA_ANTIALIASING_EDGE_8X8:
    case RU_ZEZEVODA_ANTIALIASING_EDGE_16X16: r->Type = RU_ZEZEVODA_EDGE; break;
    default: break;
    }
    auto* info = static_cast<Win32::BITMAPINFO*>(DXCALLOC(sizeof(Win32::BITMAPINFO)));
    if (info == nullptr) {
        Log_AddTextUtf16(u"メモリの確保に失敗しました in CFont");
        return FailCreation(r, dc, previous);
    }
    const int c = r->Metrics.CellSize;
    info->bmiHeader.biSize = 40;
    info->bmiHeader.biWidth = c;
    // A negative height makes the DIB top-down, so row 0 is the top of the c-by-c cell and
    // TextOutW at 0,0 lands in its first rows.
    info->bmiHeader.biHeight = -c;
    info->bmiHeader.biPlanes = 1;
    // The DIB uses 8 bits per pixel with a 256-entry colour table whose entry i has blue and red
    // equal to i and green 0.
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biCompression = 0;
    info->bmiHeader.biSizeImage = static_cast<Win32::DWORD>(c * c);
    for (int i = 0; i < 256; ++i)
        info->bmiColors[i] = Win32::RGBQUAD{static_cast<Win32::BYTE>(i), 0, static_cast<Win32::BYTE>(i), 0};
    void* pixels = nullptr;
    // The colour table holds colours, so it is given as such.
    p.TextOutBitmap = WINAPI_HAS(CreateDIBSection)
                          ? WINAPI_FN(CreateDIBSection)(dc, info, Win32::DIB_RGB_COLORS, &pixels, nullptr, 0)
                          : nullptr;
    DXFREE(info);
    if (p.TextOutBitmap == nullptr) {
        Log_AddTextUtf16(u"フォントキャッシュ用の DIB の作成に失敗しました in CFont");
        return FailCreation(r, dc, previous);
    }
    p.TextOutPixels = pixels;
    Win32::BITMAP bitmap{};
    // The pitch comes from the bitmap itself, because 8-bit DIB rows are padded to multiples of 4
    // bytes: a cell of 30 gives 32.
    if (WINAPI_FN(GetObjectA)(p.TextOutBitmap, sizeof bitmap, &bitmap) > 0) p.TextOutPitch = bitmap.bmWidthBytes;
    CloseContext(dc, previous);
    return 0;
}

int BeginGlyphBatch(FontHandleRecord* r) {
    WinAPI_EnsureLoaded();
    // Clears any state left by a failed or unclosed batch before opening a new one.
    Batch = GlyphBatchState{};
    Win32::HDC dc = WINAPI_HAS(CreateCompatibleDC) ? WINAPI_FN(CreateCompatibleDC)(nullptr) : nullptr;
    Win32::HGDIOBJ previous = dc != nullptr ? WINAPI_FN(SelectObject)(dc, r->PlatformData.FontObject) : nullptr;
    // A null previous object is taken as a failed selection, so the context is dropped and no
    // batch is open.
    if (dc == nullptr || previous == nullptr) {
        if (dc != nullptr) WINAPI_FN(DeleteDC)(dc);
        Log_AddTextUtf16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
        return -1;
    }
    Batch.Dc = dc;
    Batch.PreviousFont = previous;
    WinAPI_GetTextMetricsW(dc, &Batch.Metrics);
    // TextOut mode draws white text on an opaque black background into the font's DIB, so each
    // TextOutW overwrites the whole area behind the glyph.
    if (r->PlatformData.TextOutMode) {
        Batch.PreviousBitmap = WINAPI_FN(SelectObject)(dc, r->PlatformData.TextOutBitmap);
        WINAPI_FN(SetTextColor)(dc, 0xFFFFFF);
        WINAPI_FN(SetBkColor)(dc, 0);
        WINAPI_FN(SetBkMode)(dc, Win32::OPAQUE);
    }
    return 0;
}

int EndGlyphBatch(FontHandleRecord* r) {
    // With no open batch, ending is a no-op that returns 0.
    if (Batch.Dc == nullptr) return 0;
    WINAPI_FN(SelectObject)(Batch.Dc, Batch.PreviousFont);
    if (r->PlatformData.TextOutMode && Batch.PreviousBitmap != nullptr)
        WINAPI_FN(SelectObject)(Batch.Dc, Batch.PreviousBitmap);
    WINAPI_FN(DeleteDC)(Batch.Dc);
    Batch = GlyphBatchState{};
    return 0;
}

// UTF-16 of a code and a non-zero selector after it; the number of units.
int EncodeUtf16(std::uint32_t code, std::uint32_t selector, char16_t* out) {
    // For example, U+20B9F becomes D842 DF9F. A zero selector stops after the code, while a zero
    // code is still written as one unit. The output is at most four units plus a terminator,
    // within the callers' 16-unit arrays.
    int n = 0;
    for (std::uint32_t c : {code, selector}) {
        if (c == 0 && n > 0) break;
        if (c >= 0x10000) {
            out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(c);
        }
    }
    out[n] = 0;
    return n;
}

int RenderGlyph(FontHandleRecord* r, GlyphCacheEntry* slot, std::uint32_t code, std::uint32_t selector,
                int updateFlag) {
    FontPlatformData& p = r->PlatformData;
    Win32::HDC dc = Batch.Dc;
    // BeginGlyphBatch must come first: its context carries the font and, in TextOut mode, the DIB.
    if (dc == nullptr) return -1;
    char16_t text[16];
    // Step 1: TextOut mode.
    if (p.TextOutMode) {
        // The TextOut path draws at the top-left of the DIB and stores the text extent as the
        // glyph's size and advance, with kind 5 and no offsets.
        const int units = EncodeUtf16(code, selector, text);
        Win32::SIZE extent{};
        WinAPI_GetTextExtentPoint32W(dc, text, units, &extent);
        WinAPI_TextOutW(dc, 0, 0, text, units);
        return Font_StoreGlyphInCache(r, slot, code, selector, 0, 5, p.TextOutPixels, extent.cx, extent.cy,
                                      p.TextOutPitch, 0, 0, extent.cx, updateFlag);
    }
    // Step 3.
    Win32::UINT format = GgoBitmap;
    int kind = 0;
    // The oversampled types keep the monochrome format and differ only in the kind passed on.
    // Plain antialiasing asks for 8-bit gray only with a 32-bit texture cache, and 4-bit gray
    // otherwise.
    switch (r->Type) {
    case RU_ZEZEVODA_ANTIALIASING_4X4:
    case RU_ZEZEVODA_ANTIALIASING_EDGE_4X4: kind = 1; break;
    case RU_ZEZEVODA_ANTIALIASING_8X8:
    case RU_ZEZEVODA_ANTIALIASING_EDGE_8X8: kind = 2; break;
    case RU_ZEZEVODA_ANTIALIASING_16X16:
    case RU_ZEZEVODA_ANTIALIASING_EDGE_16X16: kind = 3; break;
    case RU_ZEZEVODA_ANTIALIASING:
    case RU_ZEZEVODA_ANTIALIASING_EDGE:
        if (r->TextureCache && r->TextureColorDepth == 32) format = GgoGray8, kind = 7;
        else format = GgoGray4, kind = 6;
        break;
    default: break;
    }
    // Step 4: a glyph index for codes above U+FFFF and variant glyphs.
    Win32::UINT asked = code;
    // Codes above U+FFFF and any code with a selector need a glyph index. With a selector, shaping
    // resolves the pair; otherwise GetCharacterPlacementW maps the text. Either way only the first
    // glyph is used.
    if (code > 0xFFFF || selector != 0) {
        const int units = EncodeUtf16(code, selector, text);
        if (selector != 0) {
            if (!WINAPI_HAS(ScriptItemize) || !WINAPI_HAS(ScriptShape)) {
                Log_AddTextUtf16(u"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\n");
                return -1;
            }
            Win32::SCRIPT_ITEM items[3]{};
            int itemCount = 0;
            Win32::SCRIPT_CACHE cache = nullptr;
            Win32::WORD glyphs[22]{}, clusters[16]{};
            Win32::SCRIPT_VISATTR attributes[22]{};
            int glyphCount = 0;
            // Itemizing allows at most 2 items, and the first item's analysis drives shaping into
            // at most 22 glyphs.
            if (WINAPI_FN(ScriptItemize)(text, units, 2, nullptr, nullptr, items, &itemCount) != 0 ||
                WINAPI_FN(ScriptShape)(dc, &cache, text, units, 22, &items[0].a, glyphs, clusters, attributes,
                                       &glyphCount) != 0 ||
                glyphCount < 1) {
                Log_AddTextUtf16(u"Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\n");
                return -1;
            }
            asked = glyphs[0];
        } else {
            char16_t glyphs[2]{};
            Win32::GCP_RESULTSW results{};
            results.lStructSize = sizeof results;
            results.lpGlyphs = glyphs;
            results.nGlyphs = 2;
            if (WinAPI_GetCharacterPlacementW(dc, text, units, 0, &results, 0x10) == 0) {
                Log_AddTextUtf16(u"Win32API GetCharacterPlacement が失敗しました\n");
                return -1;
            }
            asked = glyphs[0];
        }
        // Tells GetGlyphOutline that asked is a glyph index rather than a character code.
        format |= GgoGlyphIndex;
    }
    // Step 5.
    Win32::GLYPHMETRICS gm{};
    // The first call passes no buffer and returns the number of bytes the bitmap needs.
    const int size = WinAPI_GetGlyphOutlineW(dc, asked, format, &gm, 0, nullptr, &Identity);
    if (size == -1) {
        Log_AddTextUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    // Step 6.
    if (code == 0x20 || code == FontIdeographicSpace)
        return Font_StoreGlyphInCache(r, slot, code, selector, 1, kind, nullptr, 0, 0, 0, 0, 0, gm.gmCellIncX, 0);
    // The spaces just above are stored as blanks that keep the kind; any other glyph with an empty
    // bitmap is stored with kind 0. Both keep only the advance.
    if (size == 0)
        return Font_StoreGlyphInCache(r, slot, code, selector, 1, 0, nullptr, 0, 0, 0, 0, 0, gm.gmCellIncX, 0);
    // Step 7.
    const Win32::UINT plain = format & ~GgoGlyphIndex;
    // Row length in bytes is 1 bit per pixel for the mono format and 1 byte for the gray ones,
    // rounded up to 4 as GetGlyphOutline lays out rows. A black box of 13 gives 2, then 4, for
    // mono and 16 for gray.
    int pitch = plain == GgoBitmap ? static_cast<int>((gm.gmBlackBoxX + 7) / 8) : static_cast<int>(gm.gmBlackBoxX);
    pitch = (pitch + 3) / 4 * 4;
    if (pitch <= 0) return -1;
    // The row count follows from the returned size and the pitch.
    const int rows = size / pitch;
    const int e = OversamplingOf(r->Type);
    // The zero rows before the glyph number at least rows + 1 and at least e - 1, with one zero
    // row after. With 20 rows at e 4, the buffer holds 21 + 20 + 1 = 42 rows.
    const int margin = std::max(rows + 1, e - 1);
    const long long need = static_cast<long long>(margin + rows + 1) * pitch;
    // Rejects sizes that would not fit in the int GlyphBufferSize.
    if (need > 0x7FFFFFFF) return -1;
    // The buffer only grows and is kept between glyphs until ReleaseGlyphBuffer frees it.
    if (p.GlyphBufferSize < need) {
        ReleaseGlyphBuffer(p);
        p.GlyphBuffer = DXALLOC(static_cast<std::size_t>(need));
        if (p.GlyphBuffer == nullptr) {
            Log_AddTextUtf16(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
            return -1;
        }
        p.GlyphBufferSize = static_cast<int>(need);
    }
    auto* buffer = static_cast<std::uint8_t*>(p.GlyphBuffer);
    // The buffer reads as zero around the glyph; the glyph's own `size` bytes are written whole below.
    const std::size_t before = static_cast<std::size_t>(margin) * static_cast<std::size_t>(pitch);
    std::memset(buffer, 0, before);
    std::memset(buffer + before + static_cast<std::size_t>(size), 0,
                static_cast<std::size_t>(need) - before - static_cast<std::size_t>(size));
    std::uint8_t* bits = buffer + static_cast<std::ptrdiff_t>(margin) * pitch;
    // Step 8.
    const int written = WinAPI_GetGlyphOutlineW(dc, asked, format, &gm, static_cast<Win32::DWORD>(size), bits, &Identity);
    if (written == -1) {
        Log_AddTextUtf16(u"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    // Zeroes whatever the call did not write, so the stored bitmap holds no stale bytes from an
    // earlier glyph.
    if (written < size) std::memset(bits + std::max(written, 0), 0, static_cast<std::size_t>(size - std::max(written, 0)));
    // Step 9.
    return Font_StoreGlyphInCache(r, slot, code, selector, 0, kind, bits, static_cast<int>(gm.gmBlackBoxX), rows,
                                  pitch, gm.gmptGlyphOrigin.x, Batch.Metrics.tmAscent - gm.gmptGlyphOrigin.y,
                                  gm.gmCellIncX, updateFlag);
}

// Frees every platform resource of the record as FailCreation does, but leaves the kerning table
// alone and returns 0.
int TerminatePlatformFont(FontHandleRecord* r) {
    FontPlatformData& p = r->PlatformData;
    ReleaseGlyphBuffer(p);
    DeleteFontObject(p);
    DeleteTextOutBitmap(p);
    if (p.RangeBuffer != nullptr) DXFREE(p.RangeBuffer);
    p.RangeBuffer = nullptr;
    return 0;
}

// Deletes only the font object, leaving the DIB and buffers in place.
int DeleteGdiObject(FontHandleRecord* r) {
    DeleteFontObject(r->PlatformData);
    return 0;
}

}  // namespace

// Both tables list the same seven functions. FontPlatform is not const, so the active set can be
// replaced at run time while FontGdiBackEnd keeps this one.
const FontPlatformOps FontGdiBackEnd{CreatePlatformFont, CreateTextOutSurface, BeginGlyphBatch, RenderGlyph,
                                     EndGlyphBatch,      TerminatePlatformFont, DeleteGdiObject};
FontPlatformOps FontPlatform{CreatePlatformFont, CreateTextOutSurface, BeginGlyphBatch, RenderGlyph,
                             EndGlyphBatch,      TerminatePlatformFont, DeleteGdiObject};

int FontWin_EnumFamilyProcEx(const Win32::LOGFONTW* font, const Win32::TEXTMETRICW*, Win32::DWORD,
                             Win32::LPARAM data) {
    // Called once per face by the system enumeration; returning 1 continues it and 0 stops it.
    auto* context = reinterpret_cast<FontEnumContext*>(data);
    const char16_t* name = font->lfFaceName;
    auto* seen = static_cast<std::vector<std::u16string>*>(context->Seen);
    // Existence mode (no buffer and no set): any face not starting with '@' sets Found, and
    // enumeration runs to the end.
    if (context->Buffer == nullptr && seen == nullptr) {
        if (name[0] != u'@') context->Found = 1;
        return 1;
    }
    // Faces starting with '@' are the vertical forms; they are never stored or counted.
    if (name[0] == u'@') return 1;
    std::u16string entry;
    // Names are cut to 63 units so each fits a 64-unit slot with its terminator.
    for (int i = 0; i < 63 && name[i] != 0; ++i) entry.push_back(name[i]);
    if (context->Buffer != nullptr) {
        // Duplicates are skipped because, when all charsets are listed, one family is reported
        // once per charset.
        for (int i = 0; i < context->Count; ++i)
            if (entry == context->Buffer + i * 64) return 1;
        char16_t* slot = context->Buffer + context->Count * 64;
        std::copy(entry.begin(), entry.end(), slot);
        slot[entry.size()] = 0;
    } else {
        if (std::find(seen->begin(), seen->end(), entry) != seen->end()) return 1;
        seen->push_back(entry);
    }
    ++context->Count;
    // Max 0 means no limit, so a counting run sees every name.
    if (context->Max > 0 && context->Count >= context->Max) return 0;
    return 1;
}

int FontWin_EnumerateFamilies(FontEnumContext* context, int flag, int charSet) {
    WinAPI_EnsureLoaded();
    Win32::HDC dc = WINAPI_HAS(GetDC) ? WINAPI_FN(GetDC)(nullptr) : nullptr;
    Win32::LOGFONTW font{};
    // Only flag 1 with a non-negative charset narrows the enumeration; otherwise DEFAULT_CHARSET
    // lists every charset.
    font.lfCharSet = static_cast<Win32::BYTE>(flag == 1 && charSet >= 0 ? WindowsCharSetOf(charSet)
                                                                        : Win32::DEFAULT_CHARSET);
    // At most 31 units are copied. A null or empty face leaves the name empty, which lists one
    // entry per family rather than the fonts of one face.
    if (context->Face != nullptr)
        for (int i = 0; i < 31 && context->Face[i] != 0; ++i) font.lfFaceName[i] = context->Face[i];
    WinAPI_EnumFontFamiliesExW(dc, &font, FontWin_EnumFamilyProcEx, reinterpret_cast<Win32::LPARAM>(context), 0);
    // The screen context is released with the same null window it was taken for.
    if (dc != nullptr) WINAPI_FN(ReleaseDC)(nullptr, dc);
    return 0;
}

int Font_EnumerateFamiliesByName(char16_t* buffer, int maxCount, const char16_t* faceName, int charSet) {
    // Without a buffer the distinct names are counted, not stored in a block for every possible name.
    std::vector<std::u16string> seen;
    // With a buffer, counting stops at maxCount. Without one, distinct names go into the local set
    // and the full count comes back.
    FontEnumContext context{buffer, 0, maxCount, 0, faceName, buffer == nullptr ? &seen : nullptr};
    // A buffer with no room is refused before any enumeration.
    if (buffer != nullptr && maxCount <= 0) return -1;
    FontWin_EnumerateFamilies(&context, 1, charSet);
    return context.Count;
}

int Font_EnumerateNamesCore(char16_t* buffer, int maxCount, int, int flag, int charSet, const char16_t* faceName,
                            int search) {
    // Search mode returns 1 if a face of that name, other than a vertical form, exists under the
    // charset, and 0 otherwise.
    if (search) {
        FontEnumContext context{nullptr, 0, 0, 0, faceName, nullptr};
        FontWin_EnumerateFamilies(&context, 1, charSet);
        return context.Found;
    }
    std::vector<std::u16string> seen;
    FontEnumContext context{buffer, 0, buffer != nullptr ? maxCount : 0, 0, faceName,
                            buffer == nullptr ? &seen : nullptr};
    if (buffer != nullptr && maxCount <= 0) return -1;
    FontWin_EnumerateFamilies(&context, flag, charSet);
    return context.Count;
}

int Font_EnumerateNames(char* buffer, int maxCount, int filter, int flag, int charSet, const char* faceName,
                        int search) {
    const std::u16string face = Char_NarrowToWide(faceName);
    const char16_t* wide = faceName != nullptr ? face.c_str() : nullptr;
    // A null buffer or search goes straight to the wide core, so a null buffer returns the count
    // of distinct names.
    if (buffer == nullptr || search) return Font_EnumerateNamesCore(nullptr, maxCount, filter, flag, charSet, wide, search);
    if (maxCount <= 0) return -1;
    // Names are gathered as UTF-16 in 64-unit slots, then each is converted into the matching slot
    // of the caller's buffer, which must hold maxCount * 64 chars.
    std::vector<char16_t> names(static_cast<std::size_t>(maxCount) * 64, 0);
    const int count = Font_EnumerateNamesCore(names.data(), maxCount, filter, flag, charSet, wide, 0);
    for (int i = 0; i < count; ++i)
        Char_ConvertString(names.data() + i * 64, -1, Char_GetWideCodeFormat(), buffer + i * 64, 64,
                           Char_GetNarrowCodeFormat());
    return count;
}

// Runs a search with flag 1, so the charset narrows it; returns 1 when the face is found.
int FontNameExists(const char* faceName, int charSet) {
    return Font_EnumerateNames(nullptr, 0, 0, 1, charSet, faceName, 1);
}

}  // namespace RaZod
