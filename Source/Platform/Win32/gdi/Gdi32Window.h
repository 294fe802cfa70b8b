// Drawing through a window's device context: the DIB calls, PatBlt and the stock objects on a context from
// GetDC(window) reach the window on screen.
//
// A window context draws into the window's canvas (an SDL renderer with a streaming texture in the window's own
// pixel format): SetDIBitsToDevice and StretchDIBits convert the described rows into it in one pass and copy them
// into the client area (stretching nearest-pixel, as the system's default stretch mode does), PatBlt fills with black, white or the selected stock brush (PATCOPY;
// SelectObject takes the stock brushes on a window context, white at first), and ReleaseDC shows what was drawn.
// The parts of the client area that a context did not draw are black. While a Direct3D stand-in presents into a
// window no canvas is made on it (the two would fight over the window's surface); FillRect there records the
// border colour instead. DIBs of 16 bits (BI_RGB 5-5-5 or bit fields), 24 bits and 32 bits (BI_RGB or bit
// fields), either way up, are taken. Nothing reaches a hidden or minimised window: its draws succeed without
// drawing and nothing is presented. Main (video) thread only.
#pragma once

#include "Platform/Win32/gdi/Gdi32Dib.h"

namespace Win32 {

constexpr DWORD BLACKNESS = 0x00000042u, PATCOPY = 0x00F00021u;
constexpr DWORD WHITENESS = 0x00FF0062u;
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5;

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// A brush of one colour (0x00BBGGRR); DeleteObject frees it.
HGDIOBJ CreateSolidBrush(DWORD color);
// The stock brushes (handles only; nothing draws with them here).
HGDIOBJ GetStockObject(int index);
bool IsStockBrush(HGDIOBJ object);

namespace Sdl {

// The window a device context from GetDC belongs to; null for memory and screen contexts.
HWND WindowOfDc(HDC dc);
// SelectObject of a stock brush on a window context: the previous brush, null when either is not one.
HGDIOBJ SelectWindowDcBrush(HDC dc, HGDIOBJ brush);
HGDIOBJ WindowDcBrush(HDC dc);  // the brush in a window context (white at first)
// Canvas operations on a window (dest in client coordinates; src with its origin at the DIB's lower-left corner).
bool CanvasDrawDib(HWND window, int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                   int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info);
bool CanvasFill(HWND window, int x, int y, int width, int height, BYTE value);
// The colour of a stock or solid brush (0x00BBGGRR); false for anything else and for the null brush.
bool BrushColor(HGDIOBJ brush, DWORD* color);
// DeleteObject of a solid brush: true when it was one (and is now gone).
bool DeleteSolidBrush(HGDIOBJ brush);
// Fills a rectangle of the window's canvas with a colour (0x00BBGGRR).
bool CanvasFillColor(HWND window, int x, int y, int width, int height, DWORD color);
// Shows what was drawn since the last present; nothing when nothing was drawn.
void CanvasPresent(HWND window);
// Before the window goes.
void ReleaseCanvas(HWND window);

}  // namespace Sdl

}  // namespace Win32
