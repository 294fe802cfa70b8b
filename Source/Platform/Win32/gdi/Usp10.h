// Stand-ins of the two Uniscribe calls the fonts use: itemising a text and shaping it into glyph indices.
//
// ScriptShape maps each character of an item to the glyph of the font selected in the context; a variation
// selector after a character chooses the variant glyph of the face's cmap format-14 table (the base glyph when
// the face has none) and takes no glyph of its own. Select a font into the context first.
#pragma once

#include "Platform/Win32/user/User32.h"
#include "Platform/Win32/WinTypes.h"

namespace Win32 {

struct SCRIPT_STATE {
    WORD uBidiLevel : 5;
    WORD fOverrideDirection : 1;
    WORD fInhibitSymSwap : 1;
    WORD fCharShape : 1;
    WORD fDigitSubstitute : 1;
    WORD fInhibitLigate : 1;
    WORD fDisplayZWG : 1;
    WORD fArabicNumContext : 1;
    WORD fGcpClusters : 1;
    WORD fReserved : 1;
    WORD fEngineReserved : 2;
};

struct SCRIPT_ANALYSIS {
    WORD eScript : 10;
    WORD fRTL : 1;
    WORD fLayoutRTL : 1;
    WORD fLinkBefore : 1;
    WORD fLinkAfter : 1;
    WORD fLogicalOrder : 1;
    WORD fNoGlyphIndex : 1;
    SCRIPT_STATE s;
};

struct SCRIPT_ITEM {
    int iCharPos;
    SCRIPT_ANALYSIS a;
};

struct SCRIPT_VISATTR {
    WORD uJustification : 4;
    WORD fClusterStart : 1;
    WORD fDiacritic : 1;
    WORD fZeroWidth : 1;
    WORD fReserved : 1;
    WORD fShapeReserved : 8;
};

struct SCRIPT_CONTROL {
    DWORD bits;
};

using SCRIPT_CACHE = void*;

constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);

// One item for the whole text (and the closing entry after it); E_INVALIDARG for no text or fewer than 2 items.
HRESULT ScriptItemize(const WCHAR* text, int length, int maxItems, const SCRIPT_CONTROL* control,
                      const SCRIPT_STATE* state, SCRIPT_ITEM* items, int* itemCount);
// E_PENDING without a context, E_OUTOFMEMORY when the glyphs do not fit.
HRESULT ScriptShape(HDC dc, SCRIPT_CACHE* cache, const WCHAR* text, int length, int maxGlyphs,
                    SCRIPT_ANALYSIS* analysis, WORD* glyphs, WORD* clusters, SCRIPT_VISATTR* attributes,
                    int* glyphCount);

// shcore: accepted and ignored (the stand-in window is never scaled by the system).
HRESULT SetProcessDpiAwareness(int value);

}  // namespace Win32
