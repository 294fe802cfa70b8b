// Stand-ins of the gdi32 bitmap calls: memory device contexts, DIB sections and drawing DIB rows into them.
//
// Everything happens in process memory: CreateCompatibleDC makes a memory device context, CreateDIBSection a
// bitmap of 8, 16, 24 or 32 bits whose rows the caller may read, SelectObject puts that bitmap into the context, and
// SetDIBitsToDevice converts a device-independent bitmap of the kinds a screen context accepts (1, 4 and 8 bits
// with colour tables, RLE4 and RLE8, 16 and 32 bits as BI_RGB or with any bit-field masks, 24 bits; rows stored
// either way up) into the selected bitmap, clipped to it. Compressed bits are read no further than
// biSizeImage; uncompressed bits must hold every row the header declares. Release bitmaps with DeleteObject and
// contexts with DeleteDC. The calls are safe from any thread; one context is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Win32/user/User32.h"
#include "Platform/Win32/WinTypes.h"

namespace Win32 {

struct BitmapRecord;
using HBITMAP = BitmapRecord*;
using HGDIOBJ = void*;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: rows stored top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// The header with room for a full colour table; with BI_BITFIELDS the first three entries hold the red,
// green and blue masks as 32-bit values.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

constexpr DWORD BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;

HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Sections of 8 bits (with the header's colour table), 16 and 32 bits (BI_RGB or BI_BITFIELDS) and 24 bits,
// either way up; *bits receives the rows (each padded to 4 bytes, cleared). Drawing stores each colour in the
// section's format (an 8-bit section takes the nearest entry of its table).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// The description of a 32-bit top-down picture of the given size (rows from the top, no compression).
inline BITMAPINFO TopDown32BitInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}
// The previously selected bitmap (a stock one at first); null for an unknown context or object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);

// What GetObjectA tells of a bitmap.
struct BITMAP {
    LONG bmType;        // 0
    LONG bmWidth;
    LONG bmHeight;      // rows, always positive
    LONG bmWidthBytes;  // bytes of one row
    WORD bmPlanes;      // 1
    WORD bmBitsPixel;
    void* bmBits;       // the rows of a DIB section, null for the stock bitmap
};
// Fills `out` (at most `size` bytes) with the bitmap's BITMAP; answers the bytes written, or with `out` null
// the size of a BITMAP. 0 for anything that is not a bitmap.
int GetObjectA(HGDIOBJ object, int size, void* out);
// Draws scan lines startScan .. startScan + lines - 1 of the DIB (only startScan 0 is supported) to (x, y) of
// the selected bitmap. The source rectangle (srcX, srcY, width, height) has its origin at the DIB's lower-left
// corner, as on Windows. Answers the number of scan lines drawn, 0 on failure.
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);

// For the font stand-ins: whether a memory context exists, and the bitmap selected into it (false for an unknown
// context or the stock bitmap).
struct DibView {
    std::uint8_t* Bits;
    int Width;
    int Height;
    int TopDown;
    int BitCount;
    std::size_t Stride;
    const RGBQUAD* Colors;
};
bool Gdi32Dib_IsContext(HDC dc);
bool Gdi32Dib_SelectedBitmap(HDC dc, DibView* view);

// Expands RLE8 (rle4 0) or RLE4 (rle4 1) data into one index byte per pixel. Drawing starts at the last row
// of `out` when bottomUp is set, at the first otherwise; every run, delta and literal is clipped to
// width x height, and the data is read no further than `bytes`. Rows not reached keep what they held. With a
// null `out` the codes are only walked. True when the codes end the bitmap (an end-of-bitmap code, or the last
// row ended or filled) before the data runs out; false for data cut short.
bool ExpandDibRunLengths(const std::uint8_t* data, std::size_t bytes, int rle4, int width, int height,
                         int bottomUp, std::uint8_t* out, std::ptrdiff_t pitch);

}  // namespace Win32
