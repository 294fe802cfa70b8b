// Stand-ins of the gdi32 font calls over FreeType and fontconfig: fonts, their metrics, glyph bitmaps and text.
//
// CreateFontW matches the installed and private fonts (AddFontResourceExW) by face, weight, italic and the
// language of the character set, and simulates bold and italic when the face lacks them; a positive height is the
// cell height (ascent + descent of the face's Windows metrics), a negative one the em height. Select a font into
// a memory device context (CreateCompatibleDC, SelectObject) before asking its metrics or glyphs; release it with
// DeleteObject once no context holds it. Windows faces that games name ("ＭＳ ゴシック", "Arial" ...) are aliases
// of installed faces (the table in Gdi32Font.cpp) and count as installed families. Safe from any thread; one
// context is used by one thread at a time.
#pragma once

#include <cstdint>

#include "Platform/Win32/gdi/Gdi32Dib.h"
#include "Platform/Win32/user/User32.h"
#include "Platform/Win32/WinTypes.h"

namespace Win32 {

struct FontRecord;
using HFONT = FontRecord*;
using COLORREF = DWORD;

constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW is 92 bytes");

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];  // UTF-8 here
};
static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA is 60 bytes");

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct NEWTEXTMETRICW : TEXTMETRICW {
    DWORD ntmFlags;
    UINT ntmSizeEM;
    UINT ntmCellHeight;
    UINT ntmAvgWidth;
};

struct FONTSIGNATURE {
    DWORD fsUsb[4];
    DWORD fsCsb[2];
};

struct NEWTEXTMETRICEXW {
    NEWTEXTMETRICW ntmTm;
    FONTSIGNATURE ntmFontSig;
};

struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[64];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
};

// Called with an ENUMLOGFONTEXW and a NEWTEXTMETRICEXW; 0 stops the enumeration.
using FONTENUMPROCW = int (*)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM data);

struct FIXED {
    WORD fract;
    short value;
};

struct MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    short gmCellIncX;
    short gmCellIncY;
};

struct KERNINGPAIR {
    WORD wFirst;
    WORD wSecond;
    int iKernAmount;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

struct GCP_RESULTSW {
    DWORD lStructSize;
    LPWSTR lpOutString;
    UINT* lpOrder;
    int* lpDx;
    int* lpCaretPos;
    LPSTR lpClass;
    LPWSTR lpGlyphs;
    UINT nGlyphs;
    int nMaxFit;
};

constexpr BYTE ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SHIFTJIS_CHARSET = 128, HANGUL_CHARSET = 129,
               GB2312_CHARSET = 134, CHINESEBIG5_CHARSET = 136;
constexpr UINT GGO_METRICS = 0, GGO_BITMAP = 1, GGO_NATIVE = 2, GGO_GRAY2_BITMAP = 4, GGO_GRAY4_BITMAP = 5,
               GGO_GRAY8_BITMAP = 6, GGO_GLYPH_INDEX = 0x80;
constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;
constexpr DWORD GCP_GLYPHSHAPE = 0x10;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr DWORD RASTER_FONTTYPE = 1, TRUETYPE_FONTTYPE = 4;
constexpr LONG FW_NORMAL = 400, FW_BOLD = 700;

// A null or empty face takes the configuration's default face. Null when no font at all is available.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face);
// Fonts: the LOGFONTW they were made with; anything else as GetObjectA.
int GetObjectW(HGDIOBJ object, int size, void* out);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// The family of the face chosen for the selected font; the units copied without the NUL (or the size needed).
int GetTextFaceW(HDC dc, int count, LPWSTR face);
// GGO_BITMAP: 1-bit rows padded to 4 bytes; GGO_GRAY2/4/8_BITMAP: bytes of 0-4, 0-16, 0-64 in rows padded to 4
// bytes. Answers the bytes of the bitmap (the size alone when `buffer` is null or `size` 0), GDI_ERROR for a
// face without outlines, an unknown format or a buffer too small.
DWORD GetGlyphOutlineW(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* matrix);
// The pairs of the face's "kern" table as character codes; with a null array the number of pairs.
DWORD GetKerningPairsW(HDC dc, DWORD count, KERNINGPAIR* pairs);
// Glyph indices (one per character, surrogate pairs as one) into results->lpGlyphs; answers the extent
// (width in the low word, height in the high word), 0 on failure.
DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW* results, DWORD flags);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
// Draws into the 8-bit (or wider) DIB section selected in the context, top-left of the text's cell at (x, y).
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
// Lists the families (and aliases) that have the face name (any, when empty) and cover the character set.
int EnumFontFamiliesExW(HDC dc, const LOGFONTW* font, FONTENUMPROCW proc, LPARAM data, DWORD flags);

// For the bitmap stand-ins: fonts in contexts and as objects.
bool Gdi32Font_IsFont(HGDIOBJ object);
HGDIOBJ Gdi32Font_Select(HDC dc, HGDIOBJ font);
BOOL Gdi32Font_Delete(HGDIOBJ font);
int Gdi32Font_GetObjectA(HGDIOBJ font, int size, void* out);
void Gdi32Font_ForgetContext(HDC dc);

}  // namespace Win32
