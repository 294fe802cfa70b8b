// The font wrappers of the system function table.
#include "Library/Main/Windows/DxWinAPI.h"

namespace RaZod {

// WinAPI_EnsureLoaded runs first so that a font call made before any other library call still
// finds the table filled. The null test then separates a function the system lacks from one not
// yet looked up.
Win32::HFONT WinAPI_CreateFontW(int height, int width, int escapement, int orientation, int weight, Win32::DWORD italic,
                                Win32::DWORD underline, Win32::DWORD strikeOut, Win32::DWORD charSet,
                                Win32::DWORD outPrecision, Win32::DWORD clipPrecision, Win32::DWORD quality,
                                Win32::DWORD pitchAndFamily, const char16_t* face) {
    WinAPI_EnsureLoaded();
    // A missing CreateFontW gives a null font handle instead of a call through a null entry.
    if (!WINAPI_HAS(CreateFontW)) return nullptr;
    return WINAPI_FN(CreateFontW)(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                  outPrecision, clipPrecision, quality, pitchAndFamily, face);
}

int WinAPI_EnumFontFamiliesExW(Win32::HDC dc, const Win32::LOGFONTW* font, Win32::FONTENUMPROCW proc,
                               Win32::LPARAM data, Win32::DWORD flags) {
    WinAPI_EnsureLoaded();
    // When the entry is null the answer is 0 and no enumeration takes place, so the callback is
    // never called.
    return WINAPI_HAS(EnumFontFamiliesExW) ? WINAPI_FN(EnumFontFamiliesExW)(dc, font, proc, data, flags) : 0;
}

Win32::DWORD WinAPI_GetCharacterPlacementW(Win32::HDC dc, const char16_t* text, int count, int maxExtent,
                                           Win32::GCP_RESULTSW* results, Win32::DWORD flags) {
    WinAPI_EnsureLoaded();
    // A missing GetCharacterPlacementW answers 0, the same value the function itself returns when
    // it fails.
    if (!WINAPI_HAS(GetCharacterPlacementW)) return 0;
    return WINAPI_FN(GetCharacterPlacementW)(dc, text, count, maxExtent, results, flags);
}

int WinAPI_GetGlyphOutlineW(Win32::HDC dc, Win32::UINT code, Win32::UINT format, Win32::GLYPHMETRICS* metrics,
                            Win32::DWORD size, void* buffer, const Win32::MAT2* matrix) {
    WinAPI_EnsureLoaded();
    // -1 is the one failure value callers test, both for a missing function and for a failed call.
    if (!WINAPI_HAS(GetGlyphOutlineW)) return -1;
    const Win32::DWORD result = WINAPI_FN(GetGlyphOutlineW)(dc, code, format, metrics, size, buffer, matrix);
    // The DWORD GDI_ERROR becomes -1 and every other result is cast to int unchanged, so a buffer
    // size or success value passes through as it was.
    return result == Win32::GDI_ERROR ? -1 : static_cast<int>(result);
}

Win32::BOOL WinAPI_GetTextExtentPoint32W(Win32::HDC dc, const char16_t* text, int count, Win32::SIZE* size) {
    WinAPI_EnsureLoaded();
    // A missing function answers FALSE (0) and leaves the caller's SIZE unwritten.
    return WINAPI_HAS(GetTextExtentPoint32W) ? WINAPI_FN(GetTextExtentPoint32W)(dc, text, count, size) : 0;
}

Win32::BOOL WinAPI_GetTextMetricsW(Win32::HDC dc, Win32::TEXTMETRICW* metrics) {
    WinAPI_EnsureLoaded();
    // The TEXTMETRICW record is written only when the function exists and succeeds; otherwise the
    // answer is 0.
    return WINAPI_HAS(GetTextMetricsW) ? WINAPI_FN(GetTextMetricsW)(dc, metrics) : 0;
}

Win32::BOOL WinAPI_TextOutW(Win32::HDC dc, int x, int y, const char16_t* text, int count) {
    WinAPI_EnsureLoaded();
    // Nothing is drawn when TextOutW is missing; the answer is 0, the same as a failed call.
    return WINAPI_HAS(TextOutW) ? WINAPI_FN(TextOutW)(dc, x, y, text, count) : 0;
}

}  // namespace RaZod
