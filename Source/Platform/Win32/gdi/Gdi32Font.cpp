// gdi32 font, usp10 and shcore stand-ins over FreeType and fontconfig: matching, metrics, glyphs, kerning, text.
#include "Platform/Win32/gdi/Gdi32Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Win32/gdi/FontLibrary.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/kernel/TextUtf.h"
#include "Platform/Win32/gdi/Usp10.h"

#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace Win32 {

// One font: the LOGFONTW it was made with, the face chosen and its metrics, and the last glyph rendered
// (GetGlyphOutlineW is asked for the size and then for the bits of the same glyph). The rendered bitmap stays in
// the face's glyph slot until the next load on the face (`Loads` counts them), and the bits call converts it from
// there straight into the caller's buffer.
struct FontRecord {
    // The creation parameters exactly as passed to CreateFontW, including a leading '@' in the
    // face name; GetObjectW copies this struct out unchanged.
    LOGFONTW Log{};
    // The family name fontconfig reported for the matched font; GetTextFaceW returns it, and it
    // stays empty when the match carried no family.
    std::u16string Family;
    // Owned by the record and closed only by ReleaseFont; null only in the stock record, which
    // makes FontOf treat a context holding it as having no font.
    FT_Face Face = nullptr;
    // True for scalable faces. Only then are bold and italic simulated, embedded bitmaps bypassed
    // and GetGlyphOutlineW served.
    bool Outline = false;
    bool SimBold = false;
    bool SimItalic = false;
    // The em size in pixels the face was sized to; kerning values are scaled by it.
    double Ppem = 0;
    TEXTMETRICW Metrics{};
    // Kerning is read on the first GetKerningPairsW and kept for the font's life; this flag also
    // stops a table that is missing or bad from being read again.
    bool KerningRead = false;
    std::vector<KERNINGPAIR> Kerning;
    unsigned long Loads = 0;  // glyph loads on the face so far
    // Meaningful only while LastLoad equals Loads; any later load on the face has overwritten the
    // slot the bits are read from.
    bool LastValid = false;
    unsigned long LastLoad = 0;  // the load that put the last glyph into the slot
    FT_UInt LastGlyph = 0;
    UINT LastFormat = 0;
    GLYPHMETRICS LastMetrics{};
    std::size_t LastPitch = 0, LastBytes = 0;  // the bits' row pitch and size (0: no bits)
};

namespace {

// The faces that games and the library name, mapped to faces installed with the runtime.
struct FaceAlias {
    const char16_t* Name;
    const char* Family;
};
// Looked up with SameName, which folds only ASCII A to Z, so names in other scripts must match
// exactly; the first matching entry wins, and its Family is what fontconfig is asked for.
const FaceAlias Aliases[] = {
    {u"ＭＳ ゴシック", "IPAGothic"},  {u"MS Gothic", "IPAGothic"},   {u"ＭＳ Ｐゴシック", "IPAPGothic"},
    {u"Meiryo", "IPAPGothic"},        {u"Yu Gothic UI", "IPAPGothic"}, {u"Arial", "DejaVu Sans"},
    {u"Tahoma", "DejaVu Sans"},       {u"Segoe UI", "DejaVu Sans"},  {u"Times New Roman", "DejaVu Serif"},
};

// Largest em size made (larger requests are bad metrics, never text).
constexpr double MaxPpem = 8192;

// Text state of one device context. Font points either at a record in FontState::Fonts or at the
// stock record; a new context draws black on white in opaque mode.
struct ContextText {
    FontRecord* Font;
    COLORREF Text = 0;
    COLORREF Back = 0xFFFFFF;
    int Mode = OPAQUE;
};

// Handles are raw record pointers, so membership in Fonts is the only validity check. Contexts
// holds per-DC state created on first use.
struct FontState {
    std::set<FontRecord*> Fonts;
    std::map<HDC, ContextText> Contexts;
    FontRecord Stock;  // what a new context holds: no face
};

// Allocated once and never destroyed, so the state stays usable during static destruction. Every
// caller shown touches it only while holding FontLibraryLock.
FontState& F() {
    static FontState* state = new FontState;
    return *state;
}

// Compares lengths first, then each UTF-16 unit, lower-casing only ASCII capitals; "tahoma" equals
// "Tahoma", but accented or full-width letters must match exactly. b must be NUL-terminated.
bool SameName(const std::u16string& a, const char16_t* b) {
    std::size_t n = Utf16Length(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

const FaceAlias* FindAlias(const std::u16string& name) {
    for (const FaceAlias& a : Aliases)
        if (SameName(name, a.Name)) return &a;
    return nullptr;
}

// The language whose coverage stands for a Windows character set; null: any.
const char* LanguageOf(unsigned charSet) {
    switch (charSet) {
    case SHIFTJIS_CHARSET: return "ja";
    case HANGUL_CHARSET: return "ko";
    case GB2312_CHARSET: return "zh-cn";
    case CHINESEBIG5_CHARSET: return "zh-tw";
    case ANSI_CHARSET: return "en";
    default: return nullptr;
    }
}

// Copies at most `limit` units and stops at the first NUL, so an unterminated buffer is never read
// past limit; a null pointer gives an empty string.
std::u16string FaceText(const char16_t* face, std::size_t limit) {
    std::u16string s;
    if (face != nullptr)
        for (std::size_t i = 0; i < limit && face[i] != 0; ++i) s.push_back(face[i]);
    return s;
}

// Null when the context is unknown, holds no font, or holds the stock record (which has no face);
// every text measuring call then fails.
FontRecord* FontOf(HDC dc) {
    auto it = F().Contexts.find(dc);
    if (it == F().Contexts.end() || it->second.Font == nullptr || it->second.Font->Face == nullptr) return nullptr;
    return it->second.Font;
}

// lround rounds halves away from zero: 2.5 gives 3, and -2.5 gives -3.
long Round(double v) { return std::lround(v); }

// Windows metrics of a scalable face at the asked height; false for sizes no font is made for.
bool SetScalableMetrics(FontRecord* f, int height) {
    FT_Face face = f->Face;
    // A face reporting zero units per em is treated as having 1000, so no metric divides by zero.
    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    const TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const TT_HoriHeader* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    double winAscent = face->ascender, winDescent = -face->descender;
    // The OS/2 winAscent/winDescent pair sets the cell when the table exists, its version is not
    // 0xFFFF and the pair is nonzero. Otherwise the face's own ascender and descender are used.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
    }
    double cell = winAscent + winDescent;
    // With no usable vertical extent at all, the cell is taken as one em split 80/20.
    if (cell <= 0) {
        winAscent = upem * 0.8;
        winDescent = upem * 0.2;
        cell = upem;
    }
    // Height 0 asks for the default size, an em of 16 pixels.
    if (height == 0) height = -16;
    TEXTMETRICW& m = f->Metrics;
    // A positive height is the cell height and a negative one the em height. With upem 2048, cell
    // 2288 (1854 + 434) and height 20, Ppem = 20*2048/2288 ≈ 17.90 and tmHeight = 20; height -16
    // gives Ppem 16 and tmHeight round(17.875) = 18.
    if (height > 0) {
        f->Ppem = height * upem / cell;
        m.tmHeight = height;
    } else {
        f->Ppem = -static_cast<double>(height);
        m.tmHeight = static_cast<LONG>(Round(f->Ppem * cell / upem));
    }
    // Written as a negated comparison so that a NaN size is rejected as well; anything below 1/64
    // pixel cannot be set in 26.6 units.
    if (!(f->Ppem >= 1.0 / 64) || f->Ppem > MaxPpem) return false;
    // Products before the division, so that sizes whose values are whole or halves round alike everywhere.
    auto scaled = [&](double units) { return Round(units * f->Ppem / upem); };
    // Ascent is capped at the cell height so descent never goes negative. In the example above,
    // round(1854*16/2048) = 14 gives ascent 14 and descent 4.
    m.tmAscent = static_cast<LONG>(std::min<long>(scaled(winAscent), m.tmHeight));
    m.tmDescent = m.tmHeight - m.tmAscent;
    // The part of the cell above one em: 18 - 16 = 2 in the example. It is floored at zero for
    // faces whose cell is smaller than the em.
    m.tmInternalLeading = std::max<LONG>(0, m.tmHeight - static_cast<LONG>(Round(f->Ppem)));
    const double lineGap = hhea != nullptr ? hhea->Line_Gap : 0;
    const double hheaSpan = hhea != nullptr ? hhea->Ascender - hhea->Descender : cell;
    // The hhea line gap, less however much the Windows cell already exceeds the hhea
    // ascender-to-descender span, floored at zero.
    m.tmExternalLeading = static_cast<LONG>(std::max<long>(0, scaled(lineGap - (cell - hheaSpan))));
    m.tmAveCharWidth = static_cast<LONG>(os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
                                             ? scaled(os2->xAvgCharWidth)
                                             : Round(f->Ppem / 2));
    m.tmMaxCharWidth = static_cast<LONG>(scaled(face->max_advance_width));
    // Emboldened glyphs grow wider, so the maximum width gains ceil(Ppem/24) pixels; at Ppem 16
    // that is 1.
    if (f->SimBold) m.tmMaxCharWidth += static_cast<LONG>(std::ceil(f->Ppem / 24));
    // The size is set in 26.6 units at 72 dpi, so points equal pixels; it is at least 1/64 pixel,
    // and a FreeType failure rejects the font.
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::max<long>(1, Round(f->Ppem * 64))), 72, 72) != 0)
        return false;
    return true;
}

// A bitmap-only face takes the strike nearest to the asked height.
bool SetBitmapMetrics(FontRecord* f, int height) {
    FT_Face face = f->Face;
    // A face that is neither scalable nor has strikes cannot be sized.
    if (face->num_fixed_sizes <= 0) return false;
    const int want = height == 0 ? 16 : std::abs(height);
    int best = 0;
    // Picks the strike closest in height, keeping the earlier one on ties. With a request of 16
    // and strikes of 12, 14 and 18, strike 14 wins, since 18 is no closer.
    for (int i = 1; i < face->num_fixed_sizes; ++i)
        if (std::abs(face->available_sizes[i].height - want) < std::abs(face->available_sizes[best].height - want))
            best = i;
    if (FT_Select_Size(face, best) != 0) return false;
    const FT_Size_Metrics& sm = face->size->metrics;
    TEXTMETRICW& m = f->Metrics;
    // Size metrics are 26.6 values; shifting by 6 floors them to whole pixels.
    m.tmAscent = static_cast<LONG>(sm.ascender >> 6);
    m.tmDescent = static_cast<LONG>(-(sm.descender >> 6));
    // Strikes with no vertical metrics use the strike height as the ascent.
    if (m.tmAscent <= 0 && m.tmDescent <= 0) m.tmAscent = face->available_sizes[best].height;
    m.tmHeight = m.tmAscent + m.tmDescent;
    f->Ppem = sm.y_ppem > 0 ? sm.y_ppem : m.tmHeight;
    m.tmInternalLeading = std::max<LONG>(0, m.tmHeight - static_cast<LONG>(Round(f->Ppem)));
    m.tmExternalLeading = 0;
    m.tmMaxCharWidth = static_cast<LONG>(sm.max_advance >> 6);
    if (m.tmMaxCharWidth <= 0) m.tmMaxCharWidth = face->available_sizes[best].width;
    m.tmAveCharWidth = face->available_sizes[best].width > 0 ? face->available_sizes[best].width : m.tmMaxCharWidth;
    // A zero-height result rejects the font so that no caller divides by or draws with it.
    return m.tmHeight > 0;
}

// Loads a glyph with the face's simulations; false when FreeType refuses it.
// Faces without hinting instructions are drawn from their plain outlines, never auto-hinted.
bool LoadGlyph(FontRecord* f, FT_UInt glyph, FT_Int32 flags) {
    // Outline fonts load from outlines only, so embedded bitmaps never take the place of scaled
    // glyphs.
    flags |= FT_LOAD_NO_AUTOHINT;
    if (f->Outline) flags |= FT_LOAD_NO_BITMAP;
    // Counted before the call, so even a failed load marks the slot as changed and invalidates
    // RenderInto's cached glyph.
    ++f->Loads;
    if (FT_Load_Glyph(f->Face, glyph, flags) != 0) return false;
    FT_GlyphSlot slot = f->Face->glyph;
    // Synthetic italic is sheared before emboldening, and only on outline slots; bitmap glyphs are
    // left as loaded.
    if (f->Outline && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (f->SimItalic) FT_GlyphSlot_Oblique(slot);
        if (f->SimBold) FT_GlyphSlot_Embolden(slot);
    }
    return true;
}

// Rounds the 26.6 advance to the nearest pixel: 650 units (10.16 px) give (650+32)>>6 = 10. A
// glyph that fails to load adds 0. Each call replaces the slot contents.
long AdvanceOf(FontRecord* f, FT_UInt glyph) {
    if (!LoadGlyph(f, glyph, FT_LOAD_DEFAULT)) return 0;
    return (f->Face->glyph->advance.x + 32) >> 6;
}

// Decodes UTF-16 into code points (an unpaired surrogate stands for itself).
std::vector<std::uint32_t> CodePoints(const WCHAR* text, int count) {
    std::vector<std::uint32_t> out;
    if (text == nullptr || count <= 0) return out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::uint32_t c = text[i];
        // A high surrogate joins only an immediately following low surrogate: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and both units are consumed.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

// The sixteen selectors of the basic block and the 240 supplementary selectors.
bool IsVariationSelector(std::uint32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); }

// The table that rescales FreeType's coverage 0..grays to 0..levels, rounded; made once per pair (the font lock is
// held). Coverage values above `grays` clamp to `levels`.
const std::uint8_t* GrayScale(int levels, int grays) {
    struct Table {
        int Levels = -1, Grays = -1;
        std::uint8_t Values[256];
    };
    // One cached table per level count (4, 16, 64); any other count shares the 64 slot. A table is
    // rebuilt only when its level or grey count changes.
    static Table tables[3];
    Table& t = tables[levels == 4 ? 0 : levels == 16 ? 1 : 2];
    if (t.Levels != levels || t.Grays != grays) {
        for (int v = 0; v < 256; ++v)
            t.Values[v] = static_cast<std::uint8_t>((std::min(v, grays) * levels + grays / 2) / grays);
        t.Levels = levels;
        t.Grays = grays;
    }
    return t.Values;
}

// Renders `glyph` in a GetGlyphOutlineW format into the face's slot and its metrics and size into f->Last*;
// false when it cannot be rendered. A glyph still in the slot is not rendered again.
bool RenderInto(FontRecord* f, FT_UInt glyph, UINT format) {
    // Reuse needs the same glyph and format and no load on the face since, because the bits still
    // live in the slot.
    if (f->LastValid && f->LastGlyph == glyph && f->LastFormat == format && f->LastLoad == f->Loads) return true;
    // Cleared first so that a failure below leaves no stale cached glyph behind.
    f->LastValid = false;
    const bool mono = format == GGO_BITMAP;
    // The 1-bit format is hinted for monochrome; the grey formats use normal hinting.
    if (!LoadGlyph(f, glyph, mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL)) return false;
    FT_GlyphSlot slot = f->Face->glyph;
    // Where the face's hinting turns dropout control off (its larger sizes), the rasterizer's second sweep would
    // only add the pixels whose centres lie exactly on a horizontal edge: one sweep draws the glyph at half the cost.
    if (mono && slot->format == FT_GLYPH_FORMAT_OUTLINE && (slot->outline.flags & FT_OUTLINE_IGNORE_DROPOUTS) != 0)
        slot->outline.flags |= FT_OUTLINE_SINGLE_PASS;
    // An outline without contours has no ink (FreeType would still hand out a pixel).
    const bool empty = slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours <= 0;
    // Slots already in bitmap format need no rendering.
    if (!empty && slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
        return false;
    // Hinting can snap a bar thinner than a pixel to no height at all (the underscore at small sizes): the grey
    // rasterizer then draws nothing of the glyph, where the 1-bit one keeps the bar as a line of pixels (its
    // dropout control), as the system's own grey glyphs do. Such a glyph is drawn as that line, at full level.
    if (!mono && format != GGO_METRICS && !empty && (slot->bitmap.width == 0 || slot->bitmap.rows == 0)) {
        // The reload bumps Loads again; LastLoad is taken from the count at the end, so the cache
        // stays consistent.
        if (!LoadGlyph(f, glyph, FT_LOAD_TARGET_MONO)) return false;
        slot = f->Face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return false;
    }
    const FT_Bitmap& b = slot->bitmap;
    // A glyph without contours counts as zero by zero even if FreeType rendered a pixel.
    const int width = empty ? 0 : static_cast<int>(b.width), rows = empty ? 0 : static_cast<int>(b.rows);
    GLYPHMETRICS& gm = f->LastMetrics;
    // The advance is rounded to whole pixels the same way AdvanceOf does; no vertical advance is
    // reported.
    gm.gmCellIncX = static_cast<short>((slot->advance.x + 32) >> 6);
    gm.gmCellIncY = 0;
    f->LastPitch = f->LastBytes = 0;
    // Metrics-only requests and inkless glyphs report a black box of at least 1 by 1 and no bits,
    // so GetGlyphOutlineW returns a size of 0 for them.
    if (width == 0 || rows == 0 || format == GGO_METRICS) {
        gm.gmBlackBoxX = static_cast<UINT>(std::max(width, 1));
        gm.gmBlackBoxY = static_cast<UINT>(std::max(rows, 1));
        gm.gmptGlyphOrigin = empty ? POINT{0, 0} : POINT{slot->bitmap_left, slot->bitmap_top};
    } else {
        // Colour bitmaps are no text here.
        if (b.pixel_mode != FT_PIXEL_MODE_MONO && b.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
        gm.gmBlackBoxX = static_cast<UINT>(width);
        gm.gmBlackBoxY = static_cast<UINT>(rows);
        gm.gmptGlyphOrigin = POINT{slot->bitmap_left, slot->bitmap_top};
        // 1-bit rows are padded to 32 bits and grey rows to 4 bytes: a width of 10 gives a pitch
        // of 4 for GGO_BITMAP and 12 for the grey formats.
        f->LastPitch = mono ? (static_cast<std::size_t>(width) + 31) / 32 * 4 : (static_cast<std::size_t>(width) + 3) / 4 * 4;
        f->LastBytes = f->LastPitch * static_cast<std::size_t>(rows);
    }
    f->LastValid = true;
    f->LastLoad = f->Loads;
    f->LastGlyph = glyph;
    f->LastFormat = format;
    return true;
}

// One row of FreeType's 256 grey levels scaled to `Levels` + 1 levels, rounded: (v * Levels + 127) / 255, what the
// table of GrayScale holds for 255 greys, as arithmetic the compiler turns into vector code.
template <int Levels>
void ScaleRowOf256(const unsigned char* src, std::uint8_t* dst, int width) {
    // Levels 64 maps 255 to (16320 + 127) / 255 = 64 and 128 to (8192 + 127) / 255 = 32.
    for (int x = 0; x < width; ++x)
        dst[x] = static_cast<std::uint8_t>((static_cast<unsigned>(src[x]) * Levels + 127) / 255);
}

// Writes the bits of the glyph RenderInto left in the slot (f->LastBytes of them, rows f->LastPitch apart) in
// its format: 1 bit a pixel, or 4, 16 or 64 levels of grey a byte. Every row is written whole, its padding cleared.
void WriteBits(const FontRecord* f, std::uint8_t* out) {
    // Reads the face's live slot, so it must run before any other glyph load on the face;
    // GetGlyphOutlineW calls it straight after RenderInto.
    const FT_Bitmap& b = f->Face->glyph->bitmap;
    const bool mono = f->LastFormat == GGO_BITMAP;
    const int width = static_cast<int>(b.width), rows = static_cast<int>(b.rows);
    const std::size_t pitch = f->LastPitch;
    // The grey formats hold values 0..levels inclusive, so GGO_GRAY8_BITMAP bytes run from 0 to
    // 64.
    const int levels = f->LastFormat == GGO_GRAY2_BITMAP ? 4 : f->LastFormat == GGO_GRAY4_BITMAP ? 16 : 64;
    const std::size_t rowBytes = mono ? (static_cast<std::size_t>(width) + 7) / 8 : static_cast<std::size_t>(width);
    // For a 1-bit row built bit by bit the whole row starts at 0, else only the padding.
    const bool bitByBit = mono && b.pixel_mode == FT_PIXEL_MODE_GRAY;
    // A bitmap without a grey count (such as a 1-bit one) is treated as having 255 grey steps.
    const int grays = b.num_grays > 1 ? b.num_grays - 1 : 255;
    const std::uint8_t* scale = !mono && b.pixel_mode == FT_PIXEL_MODE_GRAY ? GrayScale(levels, grays) : nullptr;
    for (int y = 0; y < rows; ++y) {
        const unsigned char* src = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
        std::uint8_t* dst = out + pitch * static_cast<std::size_t>(y);
        // The memset clears either the padding after the row's data bytes or the whole row, which
        // the bit-by-bit path needs since it only ORs bits in.
        std::memset(dst + (bitByBit ? 0 : rowBytes), 0, pitch - (bitByBit ? 0 : rowBytes));
        if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
            // FreeType's 1-bit rows are most-significant-bit first, the same order as GGO_BITMAP,
            // so the data bytes copy unchanged.
            if (mono) {
                std::memcpy(dst, src, rowBytes);
            } else {
                // A 1-bit source in a grey format becomes 0 or the full level.
                for (int x = 0; x < width; ++x)
                    dst[x] = static_cast<std::uint8_t>((src[x >> 3] >> (7 - (x & 7))) & 1 ? levels : 0);
            }
        } else if (mono) {
            // A grey source is thresholded at half coverage: 128*2 = 256 ≥ 255 sets the pixel, and
            // 127 does not.
            for (int x = 0; x < width; ++x)
                if (src[x] * 2 >= grays) dst[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        } else if (grays == 255) {
            // The usual 256-grey case dispatches to a fixed-level loop; other grey counts use the
            // table.
            if (levels == 4) ScaleRowOf256<4>(src, dst, width);
            else if (levels == 16) ScaleRowOf256<16>(src, dst, width);
            else ScaleRowOf256<64>(src, dst, width);
        } else {
            for (int x = 0; x < width; ++x) dst[x] = scale[src[x]];
        }
    }
}

// A bounded big-endian reader over one table.
struct TableReader {
    const std::uint8_t* Data;
    std::size_t Size;
    bool Get16(std::size_t at, std::uint16_t* v) const {
        // Written as a subtraction so that a huge offset cannot overflow the bounds check.
        if (at > Size || Size - at < 2) return false;
        *v = static_cast<std::uint16_t>(Data[at] << 8 | Data[at + 1]);
        return true;
    }
};

// The face's "kern" table (version 0, horizontal format-0 subtables) as pairs of character codes.
void ReadKerning(FontRecord* f) {
    // Marked read and emptied first, so every early return leaves an empty, cached list.
    f->KerningRead = true;
    f->Kerning.clear();
    // Bitmap faces and faces that are not SFNT yield no pairs.
    if (!f->Outline || !FT_IS_SFNT(f->Face)) return;
    FT_ULong length = 0;
    // The first call only asks for the length. Tables shorter than the 4-byte header or longer
    // than 16 MiB are ignored.
    if (FT_Load_Sfnt_Table(f->Face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4 || length > (1u << 24)) return;
    std::vector<std::uint8_t> table(length);
    if (FT_Load_Sfnt_Table(f->Face, TTAG_kern, 0, table.data(), &length) != 0) return;
    const TableReader t{table.data(), table.size()};
    std::uint16_t version = 0, subtables = 0;
    // Only the version 0 layout, with a 16-bit version and subtable count, is parsed.
    if (!t.Get16(0, &version) || !t.Get16(2, &subtables) || version != 0) return;
    struct GlyphPair {
        std::uint16_t Left, Right;
        std::int16_t Value;
    };
    std::vector<GlyphPair> pairs;
    std::size_t at = 4;
    for (unsigned s = 0; s < subtables; ++s) {
        std::uint16_t subVersion, subLength, coverage;
        if (!t.Get16(at, &subVersion) || !t.Get16(at + 2, &subLength) || !t.Get16(at + 4, &coverage)) break;
        // The subtable's end is clamped to the table, and a declared length under 6 still spans
        // the 6-byte subtable header.
        const std::size_t end = std::min<std::size_t>(t.Size, at + std::max<std::size_t>(subLength, 6));
        // Horizontal kerning values (not minimums, not cross-stream), format 0.
        if ((coverage & 0x0F) == 0x01 && (coverage >> 8) == 0) {
            std::uint16_t count = 0;
            // The pair count follows the subtable header at offset 6; pairs start at offset 14,
            // past the three search fields.
            if (t.Get16(at + 6, &count)) {
                // This reader is bounded at the subtable's end, so a pair count larger than the
                // data stops at the last complete pair.
                const TableReader sub{table.data(), end};
                for (std::size_t i = 0; i < count; ++i) {
                    const std::size_t p = at + 14 + 6 * i;
                    std::uint16_t left, right, value;
                    if (!sub.Get16(p, &left) || !sub.Get16(p + 2, &right) || !sub.Get16(p + 4, &value)) break;
                    pairs.push_back(GlyphPair{left, right, static_cast<std::int16_t>(value)});
                }
            }
        }
        // A length under 6 cannot advance to another subtable, so the walk stops there.
        if (subLength < 6) break;
        at += subLength;
    }
    if (pairs.empty()) return;
    // The characters of every kerned glyph (codes of the Basic Multilingual Plane, as the pairs hold 16 bits).
    std::unordered_map<FT_UInt, std::vector<std::uint16_t>> chars;
    for (const GlyphPair& p : pairs) {
        chars.emplace(p.Left, std::vector<std::uint16_t>{});
        chars.emplace(p.Right, std::vector<std::uint16_t>{});
    }
    FT_UInt glyph = 0;
    // Walks the charmap in code order until its end (glyph 0) or the first code above U+FFFF. Each
    // kerned glyph keeps at most 8 of its characters.
    for (FT_ULong code = FT_Get_First_Char(f->Face, &glyph); glyph != 0 && code <= 0xFFFF;
         code = FT_Get_Next_Char(f->Face, code, &glyph)) {
        auto it = chars.find(glyph);
        if (it != chars.end() && it->second.size() < 8) it->second.push_back(static_cast<std::uint16_t>(code));
    }
    const double upem = f->Face->units_per_EM > 0 ? f->Face->units_per_EM : 1000;
    constexpr std::size_t MaxPairs = std::size_t{1} << 20;
    for (const GlyphPair& p : pairs) {
        // Both keys were inserted above, so operator[] adds nothing new here.
        const auto& lefts = chars[p.Left];
        const auto& rights = chars[p.Right];
        // Font units are scaled to pixels at this size: -150 units at Ppem 16 with upem 2048 is
        // -1.17, giving -1.
        const int amount = static_cast<int>(Round(p.Value * f->Ppem / upem));
        // Each glyph pair expands to every pairing of the two glyphs' characters, and the whole
        // list stops growing at 2^20 entries.
        for (std::uint16_t l : lefts)
            for (std::uint16_t r : rights)
                if (f->Kerning.size() < MaxPairs) f->Kerning.push_back(KERNINGPAIR{l, r, amount});
    }
}

// Used only for records that are no longer in, or never were in, FontState::Fonts.
void ReleaseFont(FontRecord* f) {
    if (f->Face != nullptr) FT_Done_Face(f->Face);
    delete f;
}

// The nearest colour-table entry of an 8-bit section to a COLORREF (0x00BBGGRR).
std::uint8_t NearestIndex(const DibView& view, COLORREF color) {
    const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    int best = 0;
    long bestDistance = -1;
    // Squared RGB distance over all 256 table entries, so the view must carry a full colour table;
    // the first of equally near entries wins.
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& c = view.Colors[i];
        const long d = (c.rgbRed - r) * (c.rgbRed - r) + (c.rgbGreen - g) * (c.rgbGreen - g) +
                       (c.rgbBlue - b) * (c.rgbBlue - b);
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return static_cast<std::uint8_t>(best);
}

// Points outside the bitmap are dropped. Bottom-up sections flip the row, 8-bit sections take the
// palette index, 24- and 32-bit ones are written in blue-green-red order (alpha 0), and other
// depths are left untouched.
void PutPixel(const DibView& view, int x, int y, COLORREF color, std::uint8_t index) {
    if (x < 0 || y < 0 || x >= view.Width || y >= view.Height || view.Bits == nullptr) return;
    const int row = view.TopDown ? y : view.Height - 1 - y;
    std::uint8_t* p = view.Bits + view.Stride * static_cast<std::size_t>(row);
    const std::uint8_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    switch (view.BitCount) {
    case 8: p[x] = index; break;
    case 24: p[x * 3] = b, p[x * 3 + 1] = g, p[x * 3 + 2] = r; break;
    case 32: p[x * 4] = b, p[x * 4 + 1] = g, p[x * 4 + 2] = r, p[x * 4 + 3] = 0; break;
    default: break;
    }
}

// A context gets its state on first use, holding the stock font, but only if it is a known DIB
// context; otherwise null.
ContextText* TextStateOf(HDC dc) {
    auto it = F().Contexts.find(dc);
    if (it != F().Contexts.end()) return &it->second;
    if (!Gdi32Dib_IsContext(dc)) return nullptr;
    return &F().Contexts.emplace(dc, ContextText{&F().Stock}).first->second;
}

}  // namespace

// A handle counts as a font only if it is the stock record or a live created record; the pointer
// is never dereferenced before that check.
bool Gdi32Font_IsFont(HGDIOBJ object) {
    if (object == nullptr) return false;
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    auto* f = static_cast<FontRecord*>(object);
    return f == &F().Stock || F().Fonts.count(f) != 0;
}

// Returns the previous font, or null (without selecting anything) for a handle that is not a font.
// The context's entry is created here if absent.
HGDIOBJ Gdi32Font_Select(HDC dc, HGDIOBJ font) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    auto* f = static_cast<FontRecord*>(font);
    if (f != &F().Stock && F().Fonts.count(f) == 0) return nullptr;
    ContextText& t = F().Contexts.emplace(dc, ContextText{&F().Stock}).first->second;
    FontRecord* previous = t.Font;
    t.Font = f;
    return previous;
}

// Deleting the stock record reports success but does nothing.
BOOL Gdi32Font_Delete(HGDIOBJ font) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    auto* f = static_cast<FontRecord*>(font);
    if (f == &F().Stock) return TRUE;  // stock objects stay
    if (F().Fonts.count(f) == 0) return FALSE;
    // A font still selected into a context cannot be deleted, as on Windows.
    for (const auto& [dc, t] : F().Contexts)
        if (t.Font == f) return FALSE;
    F().Fonts.erase(f);
    ReleaseFont(f);
    return TRUE;
}

// After this, the context's selected font no longer blocks that font's deletion.
void Gdi32Font_ForgetContext(HDC dc) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    F().Contexts.erase(dc);
}

// The fields before the face name are copied raw, since the A and W structs agree up to there. The
// name is converted to UTF-8 and cut at 31 bytes without splitting a character: 11 three-byte
// characters (33 bytes) give n = 31, which lands on a continuation byte, so n drops to 30, which
// keeps 10 characters.
int Gdi32Font_GetObjectA(HGDIOBJ font, int size, void* out) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    auto* f = static_cast<FontRecord*>(font);
    if (f != &F().Stock && F().Fonts.count(f) == 0) return 0;
    // A null buffer asks for the size of the whole structure.
    if (out == nullptr) return static_cast<int>(sizeof(LOGFONTA));
    if (size <= 0) return 0;
    LOGFONTA a{};
    std::memcpy(&a, &f->Log, offsetof(LOGFONTA, lfFaceName));
    const std::string face = Utf16ToUtf8(f->Log.lfFaceName, Utf16Length(f->Log.lfFaceName));
    // Whole characters only, within 31 bytes.
    std::size_t n = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    while (n > 0 && n < face.size() && (static_cast<unsigned char>(face[n]) & 0xC0) == 0x80) --n;
    std::memcpy(a.lfFaceName, face.data(), n);
    // A smaller buffer receives only the leading bytes of the structure.
    const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(size), sizeof a);
    std::memcpy(out, &a, bytes);
    return static_cast<int>(bytes);
}

// Builds a fontconfig pattern from the request, substitutes and matches it, opens the matched file
// with FreeType, sizes the face and records metrics and the request. The whole call holds the font
// lock, and any failure returns null without leaking the face.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    FcConfig* config = FontConfiguration();
    FT_Library library = FontRasterizer();
    if (config == nullptr || library == nullptr) return nullptr;

    std::u16string name = FaceText(face, LF_FACESIZE - 1);
    // A leading '@' (vertical face) is dropped for matching but kept in lfFaceName.
    std::u16string lookup = !name.empty() && name[0] == u'@' ? name.substr(1) : name;  // vertical faces
    std::string family;
    if (const FaceAlias* alias = FindAlias(lookup)) family = alias->Family;
    else family = Utf16ToUtf8(lookup.data(), lookup.size());

    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    // With no name, fontconfig's default family is matched.
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Weight 0 (the default) adds no weight; others are capped at 1000 before conversion.
    if (weight > 0) FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::min(weight, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (const char* language = LanguageOf(charSet & 0xFF))
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
    // Configuration and default substitutions must run before FcFontMatch, in this order.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return nullptr;

    FcChar8* file = nullptr;
    FcChar8* matchedFamily = nullptr;
    // Defaults stand in for any property the match lacks.
    int index = 0, matchedWeight = FC_WEIGHT_REGULAR, matchedSlant = FC_SLANT_ROMAN;
    FcPatternGetString(match, FC_FILE, 0, &file);
    FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
    FcPatternGetInteger(match, FC_SLANT, 0, &matchedSlant);
    auto* f = new FontRecord;
    // The file path is owned by `match`, so the face is opened before the match is destroyed; on
    // failure the face pointer is cleared and the record freed directly.
    if (file == nullptr || FT_New_Face(library, reinterpret_cast<const char*>(file), index, &f->Face) != 0) {
        FcPatternDestroy(match);
        f->Face = nullptr;
        delete f;
        return nullptr;
    }
    // The family string also lives in `match`, so it is copied before the match is destroyed.
    if (matchedFamily != nullptr) f->Family = Utf8ToUtf16(reinterpret_cast<const char*>(matchedFamily));
    FcPatternDestroy(match);

    f->Outline = FT_IS_SCALABLE(f->Face);
    // Bold is simulated when 600 or more was asked but something lighter than demibold matched;
    // italic when a roman face matched an italic request. Neither is simulated for bitmap faces.
    f->SimBold = weight >= 600 && matchedWeight < FC_WEIGHT_DEMIBOLD && f->Outline;
    f->SimItalic = italic != 0 && matchedSlant == FC_SLANT_ROMAN && f->Outline;
    const bool sized = f->Outline ? SetScalableMetrics(f, height) : SetBitmapMetrics(f, height);
    if (!sized) {
        ReleaseFont(f);
        return nullptr;
    }
    TEXTMETRICW& m = f->Metrics;
    m.tmWeight = f->SimBold ? FW_BOLD : FcWeightToOpenType(matchedWeight);
    m.tmOverhang = 0;
    m.tmDigitizedAspectX = m.tmDigitizedAspectY = 96;
    m.tmFirstChar = 0x20;
    m.tmLastChar = 0xFFFC;
    m.tmDefaultChar = 0x1F;
    m.tmBreakChar = 0x20;
    m.tmItalic = italic ? 1 : 0;
    m.tmUnderlined = underline ? 1 : 0;
    m.tmStruckOut = strikeOut ? 1 : 0;
    // TMPF_FIXED_PITCH set means a variable pitch, as on Windows.
    m.tmPitchAndFamily = static_cast<BYTE>((FT_IS_FIXED_WIDTH(f->Face) ? 0 : 1) | (f->Outline ? 2 | 4 : 0));
    // DEFAULT_CHARSET is reported as ANSI_CHARSET; any other value is kept.
    m.tmCharSet = static_cast<BYTE>((charSet & 0xFF) == DEFAULT_CHARSET ? ANSI_CHARSET : charSet);

    LOGFONTW& log = f->Log;
    log.lfHeight = height;
    log.lfWidth = width;
    log.lfEscapement = escapement;
    log.lfOrientation = orientation;
    log.lfWeight = weight;
    log.lfItalic = static_cast<BYTE>(italic);
    log.lfUnderline = static_cast<BYTE>(underline);
    log.lfStrikeOut = static_cast<BYTE>(strikeOut);
    log.lfCharSet = static_cast<BYTE>(charSet);
    log.lfOutPrecision = static_cast<BYTE>(outPrecision);
    log.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    log.lfQuality = static_cast<BYTE>(quality);
    log.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // The name has at most 31 units and Log starts zeroed, so lfFaceName stays terminated.
    std::copy(name.begin(), name.end(), log.lfFaceName);
    F().Fonts.insert(f);
    return f;
}

// Font handles are answered here from Log; any other object goes to GetObjectA once the inner
// scope has released the lock.
int GetObjectW(HGDIOBJ object, int size, void* out) {
    {
        std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
        auto* f = static_cast<FontRecord*>(object);
        if (f != nullptr && (f == &F().Stock || F().Fonts.count(f) != 0)) {
            if (out == nullptr) return static_cast<int>(sizeof(LOGFONTW));
            if (size <= 0) return 0;
            const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(size), sizeof(LOGFONTW));
            std::memcpy(out, &f->Log, bytes);
            return static_cast<int>(bytes);
        }
    }
    return GetObjectA(object, size, out);
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    FontRecord* f = FontOf(dc);
    if (f == nullptr || metrics == nullptr) return FALSE;
    *metrics = f->Metrics;
    return TRUE;
}

// A null buffer asks for the length plus the terminator. Otherwise at most count - 1 units are
// copied and terminated, and the count copied is returned: a 9-unit family with count 5 copies 4
// units and returns 4.
int GetTextFaceW(HDC dc, int count, LPWSTR face) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    FontRecord* f = FontOf(dc);
    if (f == nullptr) return 0;
    if (face == nullptr) return static_cast<int>(f->Family.size()) + 1;
    if (count <= 0) return 0;
    const int n = std::min<int>(count - 1, static_cast<int>(f->Family.size()));
    std::copy(f->Family.begin(), f->Family.begin() + n, face);
    face[n] = 0;
    return n;
}

// The transformation matrix is ignored, and bitmap faces are refused.
DWORD GetGlyphOutlineW(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2*) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    FontRecord* f = FontOf(dc);
    if (f == nullptr || !f->Outline) return GDI_ERROR;
    const UINT kind = format & ~GGO_GLYPH_INDEX;
    if (kind != GGO_METRICS && kind != GGO_BITMAP && kind != GGO_GRAY2_BITMAP && kind != GGO_GRAY4_BITMAP &&
        kind != GGO_GRAY8_BITMAP)
        return GDI_ERROR;
    // Without GGO_GLYPH_INDEX the code goes through the charmap; an unmapped character becomes
    // glyph 0 and is still rendered.
    const FT_UInt glyph = (format & GGO_GLYPH_INDEX) ? code : FT_Get_Char_Index(f->Face, code);
    if (glyph >= static_cast<FT_UInt>(f->Face->num_glyphs)) return GDI_ERROR;
    if (!RenderInto(f, glyph, kind)) return GDI_ERROR;
    if (metrics != nullptr) *metrics = f->LastMetrics;
    // A metrics-only request returns 0 bytes.
    if (kind == GGO_METRICS) return 0;
    const DWORD bytes = static_cast<DWORD>(f->LastBytes);
    // With no buffer or a zero size the call only reports the bytes needed; a later call for the
    // same glyph and format reuses the rendered slot.
    if (buffer == nullptr || size == 0) return bytes;
    // A buffer that is too small gets nothing written.
    if (size < bytes) return GDI_ERROR;
    if (bytes != 0) WriteBits(f, static_cast<std::uint8_t*>(buffer));
    return bytes;
}

// Reads the table on first use. A null array returns the full pair count; otherwise at most
// `count` pairs are copied.
DWORD GetKerningPairsW(HDC dc, DWORD count, KERNINGPAIR* pairs) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    FontRecord* f = FontOf(dc);
    if (f == nullptr) return 0;
    if (!f->KerningRead) ReadKerning(f);
    if (pairs == nullptr) return static_cast<DWORD>(f->Kerning.size());
    const std::size_t n = std::min<std::size_t>(count, f->Kerning.size());
    std::copy(f->Kerning.begin(), f->Kerning.begin() + static_cast<std::ptrdiff_t>(n), pairs);
    return static_cast<DWORD>(n);
}

// Each code point counts as one glyph, its index truncated to 16 bits. On entry nGlyphs is the
// capacity of lpGlyphs; on return it is the number written, and nMaxFit is the code point count.
// The result packs the width in the low word and the height in the high word, each clamped to
// 0..0xFFFF; an all-zero result becomes 0x10000.
DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int, GCP_RESULTSW* results, DWORD) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    FontRecord* f = FontOf(dc);
    if (f == nullptr || text == nullptr || count <= 0) return 0;
    const std::vector<std::uint32_t> codes = CodePoints(text, count);
    long extent = 0;
    UINT written = 0;
    for (std::uint32_t c : codes) {
        const FT_UInt glyph = FT_Get_Char_Index(f->Face, c);
        extent += AdvanceOf(f, glyph);
        if (results != nullptr && results->lpGlyphs != nullptr && written < results->nGlyphs)
            results->lpGlyphs[written++] = static_cast<WCHAR>(glyph);
    }
    if (results != nullptr) {
        results->nGlyphs = written;
        results->nMaxFit = static_cast<int>(codes.size());
    }
    const DWORD result = static_cast<DWORD>(std::clamp<long>(extent, 0, 0xFFFF)) |
                         static_cast<DWORD>(std::clamp<long>(f->Metrics.tmHeight, 0, 0xFFFF)) << 16;
    return result != 0 ? result : 1u << 16;
}

// Zero characters succeed with width 0 and the font's height; widths are summed rounded advances
// without kerning.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    FontRecord* f = FontOf(dc);
    if (f == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
    long extent = 0;
    for (std::uint32_t c : CodePoints(text, count)) extent += AdvanceOf(f, FT_Get_Char_Index(f->Face, c));
    size->cx = static_cast<LONG>(extent);
    size->cy = f->Metrics.tmHeight;
    return TRUE;
}

// Draws 1-bit glyphs into the context's selected DIB. In opaque mode it first fills the text's
// full advance by tmHeight rows with the background colour. The pen starts at x, and the baseline
// sits tmAscent below y.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    ContextText* t = TextStateOf(dc);
    FontRecord* f = FontOf(dc);
    DibView view{};
    if (t == nullptr || f == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
    // Without a selected bitmap the call succeeds with nothing drawn.
    if (!Gdi32Dib_SelectedBitmap(dc, &view)) return TRUE;  // nothing to draw into
    const std::vector<std::uint32_t> codes = CodePoints(text, count);
    const std::uint8_t ink = view.BitCount == 8 ? NearestIndex(view, t->Text) : 0;
    // The fill is measured in a separate pass over the glyphs, so each glyph is loaded twice in
    // opaque mode.
    if (t->Mode == OPAQUE) {
        long extent = 0;
        for (std::uint32_t c : codes) extent += AdvanceOf(f, FT_Get_Char_Index(f->Face, c));
        const std::uint8_t paper = view.BitCount == 8 ? NearestIndex(view, t->Back) : 0;
        for (int py = y; py < y + f->Metrics.tmHeight; ++py)
            for (long px = x; px < x + extent && px < view.Width; ++px) PutPixel(view, static_cast<int>(px), py, t->Back, paper);
    }
    long pen = x;
    for (std::uint32_t c : codes) {
        // A glyph that fails to load or render is skipped without moving the pen.
        if (!LoadGlyph(f, FT_Get_Char_Index(f->Face, c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) continue;
        FT_GlyphSlot slot = f->Face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) continue;
        const FT_Bitmap& b = slot->bitmap;
        const long left = pen + slot->bitmap_left, top = y + f->Metrics.tmAscent - slot->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row) {
            const unsigned char* src = b.buffer + static_cast<std::ptrdiff_t>(row) * b.pitch;
            for (unsigned col = 0; col < b.width; ++col) {
                // Grey bitmaps count as ink from a coverage of 128; other pixel modes draw
                // nothing.
                const bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[col >> 3] >> (7 - (col & 7))) & 1) != 0
                                : b.pixel_mode == FT_PIXEL_MODE_GRAY ? src[col] >= 128
                                                                      : false;
                // Positions at or beyond 0x7FFFFFFF are dropped before narrowing to int; PutPixel
                // clips everything else.
                if (on && left + col < 0x7FFFFFFF && top + row < 0x7FFFFFFF)
                    PutPixel(view, static_cast<int>(left + col), static_cast<int>(top + row), t->Text, ink);
            }
        }
        // The pen advances by the rounded advance, the same rule AdvanceOf uses for the fill.
        pen += (slot->advance.x + 32) >> 6;
    }
    return TRUE;
}

// Contexts that are not DIB contexts return CLR_INVALID (0xFFFFFFFF) and change nothing.
COLORREF SetTextColor(HDC dc, COLORREF color) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    ContextText* t = TextStateOf(dc);
    if (t == nullptr) return 0xFFFFFFFFu;
    return std::exchange(t->Text, color);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    ContextText* t = TextStateOf(dc);
    if (t == nullptr) return 0xFFFFFFFFu;
    return std::exchange(t->Back, color);
}

// Only OPAQUE and TRANSPARENT are accepted; any other mode, or an unknown context, returns 0 and
// changes nothing.
int SetBkMode(HDC dc, int mode) {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    ContextText* t = TextStateOf(dc);
    if (t == nullptr || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    return std::exchange(t->Mode, mode);
}

namespace {

// Families of the configuration named `family` (any, when empty) that cover `language` (any, when null).
std::vector<std::pair<std::string, bool>> ListFamilies(FcConfig* config, const std::string& family,
                                                       const char* language) {
    std::vector<std::pair<std::string, bool>> out;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_OUTLINE, nullptr);
    if (pattern != nullptr && objects != nullptr) {
        if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        if (language != nullptr) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
        if (FcFontSet* set = FcFontList(config, pattern, objects)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcBool outline = FcTrue;
                FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline);
                FcChar8* name = nullptr;
                for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
                    out.emplace_back(reinterpret_cast<const char*>(name), outline != FcFalse);
            }
            FcFontSetDestroy(set);
        }
    }
    if (objects != nullptr) FcObjectSetDestroy(objects);
    if (pattern != nullptr) FcPatternDestroy(pattern);
    return out;
}

}  // namespace

// Collects distinct face names under the lock, then calls `proc` for each once the lock is
// released, stopping when `proc` returns 0. The result is the last callback's value, or 1 when
// nothing was found or no configuration exists.
int EnumFontFamiliesExW(HDC, const LOGFONTW* font, FONTENUMPROCW proc, LPARAM data, DWORD) {
    if (proc == nullptr) return 0;
    const unsigned charSet = font != nullptr ? font->lfCharSet : DEFAULT_CHARSET;
    const std::u16string asked = font != nullptr ? FaceText(font->lfFaceName, LF_FACESIZE - 1) : std::u16string();
    const bool vertical = !asked.empty() && asked[0] == u'@';
    const std::u16string name = vertical ? asked.substr(1) : asked;
    const char* language = LanguageOf(charSet);

    std::vector<std::pair<std::u16string, bool>> found;
    // Duplicates are found by exact comparison, and the first outline flag seen for a name is the
    // one kept.
    auto add = [&](std::u16string face, bool outline) {
        for (const auto& [known, o] : found)
            if (known == face) return;
        found.emplace_back(std::move(face), outline);
    };
    {
        std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
        FcConfig* config = FontConfiguration();
        if (config == nullptr) return 1;
        // Fonts can list several family names, so the listed names are filtered again against the
        // request with SameName.
        for (const auto& [family, outline] : ListFamilies(config, Utf16ToUtf8(name.data(), name.size()), language)) {
            std::u16string face = Utf8ToUtf16(family.c_str());
            if (name.empty() || SameName(face, name.c_str())) add(face, outline);
        }
        // An alias is reported under its own name when its target family exists for the language,
        // using the first target's outline flag.
        for (const FaceAlias& alias : Aliases) {
            if (!name.empty() && !SameName(name, alias.Name)) continue;
            const auto targets = ListFamilies(config, alias.Family, language);
            if (!targets.empty()) add(alias.Name, targets.front().second);
        }
    }
    int result = 1;
    for (const auto& [face, outline] : found) {
        ENUMLOGFONTEXW log{};
        NEWTEXTMETRICEXW metrics{};
        // Vertical requests get '@' put back. The face name is cut at 31 units and the full name
        // at 63, both within zeroed buffers.
        const std::u16string shown = (vertical ? u"@" : u"") + face;
        const std::size_t n = std::min<std::size_t>(shown.size(), LF_FACESIZE - 1);
        std::copy(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(n), log.elfLogFont.lfFaceName);
        std::copy(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(shown.size(), 63)),
                  log.elfFullName);
        log.elfLogFont.lfCharSet = static_cast<BYTE>(charSet == DEFAULT_CHARSET ? ANSI_CHARSET : charSet);
        log.elfLogFont.lfWeight = FW_NORMAL;
        metrics.ntmTm.tmCharSet = log.elfLogFont.lfCharSet;
        // Only the face name, character set and weight are filled in; the remaining metric fields
        // stay zero.
        result = proc(&log.elfLogFont, &metrics.ntmTm, outline ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE, data);
        if (result == 0) break;
    }
    return result;
}

// Reports the whole text as a single item. items[1] is the end marker holding the text length, so
// at least two slots are required.
HRESULT ScriptItemize(const WCHAR* text, int length, int maxItems, const SCRIPT_CONTROL*, const SCRIPT_STATE*,
                      SCRIPT_ITEM* items, int* itemCount) {
    if (text == nullptr || length <= 0 || items == nullptr || maxItems < 2) return E_INVALIDARG;
    items[0] = SCRIPT_ITEM{};
    items[0].iCharPos = 0;
    items[1] = SCRIPT_ITEM{};
    items[1].iCharPos = length;
    if (itemCount != nullptr) *itemCount = 1;
    return S_OK;
}

// One glyph per code point, with a following variation selector folded into its cluster. clusters
// maps every UTF-16 unit to its glyph: 'x', U+FE0E, 'y' gives two glyphs and clusters 0, 0, 1.
HRESULT ScriptShape(HDC dc, SCRIPT_CACHE*, const WCHAR* text, int length, int maxGlyphs, SCRIPT_ANALYSIS*,
                    WORD* glyphs, WORD* clusters, SCRIPT_VISATTR* attributes, int* glyphCount) {
    if (text == nullptr || length <= 0 || glyphs == nullptr || glyphCount == nullptr || maxGlyphs <= 0)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    FontRecord* f = FontOf(dc);
    if (f == nullptr) return E_PENDING;
    int count = 0;
    for (int i = 0; i < length;) {
        auto read = [&](int at, int* units) -> std::uint32_t {
            std::uint32_t c = text[at];
            *units = 1;
            if (c >= 0xD800 && c < 0xDC00 && at + 1 < length && text[at + 1] >= 0xDC00 && text[at + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[at + 1] - 0xDC00u);
                *units = 2;
            }
            return c;
        };
        int units = 0;
        const std::uint32_t base = read(i, &units);
        int selectorUnits = 0;
        std::uint32_t selector = 0;
        if (i + units < length) {
            const std::uint32_t next = read(i + units, &selectorUnits);
            if (IsVariationSelector(next)) selector = next;
            else selectorUnits = 0;
        }
        FT_UInt glyph = 0;
        // A variation sequence the face lacks falls back to the base character's glyph.
        if (selector != 0) glyph = FT_Face_GetCharVariantIndex(f->Face, base, selector);
        if (glyph == 0) glyph = FT_Get_Char_Index(f->Face, base);
        // Checked before writing, so a glyph array that is too short leaves glyphCount unset.
        if (count >= maxGlyphs) return E_OUTOFMEMORY;
        // The glyph index is truncated to 16 bits.
        glyphs[count] = static_cast<WORD>(glyph);
        if (attributes != nullptr) {
            attributes[count] = SCRIPT_VISATTR{};
            attributes[count].fClusterStart = 1;
        }
        if (clusters != nullptr)
            for (int k = 0; k < units + selectorUnits; ++k) clusters[i + k] = static_cast<WORD>(count);
        ++count;
        i += units + selectorUnits;
    }
    *glyphCount = count;
    return S_OK;
}

// Any awareness value is accepted and reported as success.
HRESULT SetProcessDpiAwareness(int) { return S_OK; }

// The entry points of this file, grouped under the module name each is listed for.
static ModuleExports s_gdi32Text{"gdi32.dll",
                                 {WIN32_EXPORT(CreateFontW), WIN32_EXPORT(GetObjectW), WIN32_EXPORT(GetTextMetricsW),
                                  WIN32_EXPORT(GetGlyphOutlineW), WIN32_EXPORT(GetKerningPairsW),
                                  WIN32_EXPORT(GetCharacterPlacementW), WIN32_EXPORT(GetTextExtentPoint32W),
                                  WIN32_EXPORT(TextOutW), WIN32_EXPORT(SetTextColor), WIN32_EXPORT(SetBkColor),
                                  WIN32_EXPORT(SetBkMode), WIN32_EXPORT(EnumFontFamiliesExW)}};
static ModuleExports s_usp10{"usp10.dll", {WIN32_EXPORT(ScriptItemize), WIN32_EXPORT(ScriptShape)}};
static ModuleExports s_shcore{"shcore.dll", {WIN32_EXPORT(SetProcessDpiAwareness)}};

}  // namespace Win32
