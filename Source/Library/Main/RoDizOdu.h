// Memory images of the software renderer: the MEMIMG view record over a shared MemImgBase body, their pixel
// types and formats, the run-length and premultiplied caches, the global software draw state and blend tables.
//
// A MEMIMG is invalid until SetupMemImg, CreateMemImg or MakeMemImgSubImage succeeds on it, and again after
// ReleaseMemImg; a record that is to be set up must be zeroed first (CreateMemImg does that itself). Each
// valid record holds one reference to its body and must be released exactly once. The software draw routines
// read every field of both records, the draw state and the three blend tables exactly as laid out here; the
// tables are filled by BuildMemImgBlendTables (graphics start-up) and only read afterwards. Everything here
// belongs to the drawing thread and takes no lock.
#pragma once

#include <cstdint>

#include "Library/Main/DxBaseImage.h"
#include "Platform/Win32/user/User32.h"

namespace RaZod {

constexpr std::uint32_t MemImgMagic = 0x12345678u;

// Pixel types.
constexpr int MemImgType_R5G6B5 = 0;    // with alpha: R5G6B5 in bits 0-15, alpha in bits 16-23 (4 bytes)
constexpr int MemImgType_X8R8G8B8 = 1;  // with alpha: A8R8G8B8
constexpr int MemImgType_Value8 = 2;    // one 8-bit value; no alpha, no palette
constexpr int MemImgType_Value16 = 3;   // one 16-bit value; no alpha, no palette

// Run-length control bytes: (c & 0x3F) + 1 pixels; every value above 191 ends the row.
constexpr std::uint8_t MemImgRun_Transparent = 0x00;
constexpr std::uint8_t MemImgRun_Opaque = 0x40;
constexpr std::uint8_t MemImgRun_Translucent = 0x80;
constexpr std::uint8_t MemImgRun_EndOfRow = 0xC0;

struct MemImgBase {
    std::int32_t refCount;
    std::int32_t width;
    std::int32_t height;
    std::int32_t pitch;
    std::int32_t pitchShift;  // k when pitch == 2^k == the power of two that holds a row; else -1
    PixelFormat* format;
    std::int32_t useTransColor;
    std::uint32_t transColor;
    std::int32_t pixelType;
    std::int32_t hasPalette;
    std::int32_t paletteCount;
    std::int32_t hasAlpha;
    std::int32_t premultipliedValid;
    std::int32_t runLengthValid;
    std::int32_t pixelsBorrowed;
    std::uint8_t* paletteTable;      // 1024 bytes
    std::uint8_t* paletteWorkTable;  // the 1024 bytes after paletteTable (one 2048-byte block)
    std::uint8_t* pixelBuffer;       // pitch x height
    std::uint8_t* premultipliedBuffer;  // pitch x height, or null
    std::uint8_t* runLengthData;     // (width + 5) x height, or null
};

struct MEMIMG {
    std::uint32_t magic;
    std::int32_t width;
    std::int32_t height;
    std::uint8_t* pixels;
    std::uint8_t* premultipliedPixels;
    MemImgBase* base;
};

// ---- global software draw state ----

extern std::uint8_t MemImgBlendRampTable[256];
extern std::int32_t MemImgDefaultPixelType;
extern Win32::RECT MemImgDrawArea;
extern std::int32_t MemImgBlendMode;
extern std::int32_t MemImgBlendParam;
extern std::uint32_t MemImgDrawBright;  // 0xRRGGBB in the low 24 bits; 0xFFFFFF is no modulation

// ---- blend tables ----

extern std::uint8_t MemImgLerp6Table[64][64][64];     // [w][a][b] = (a * w + b * (63 - w)) / 63
extern std::int32_t MemImgMulTable[256][256];         // [a][b] = a * b / 255
extern std::int32_t MemImgSignedMulTable[256][512];   // [i][256 + d] = i * d / 255, d in -255..255; [i][0] = 0

// Row i of MemImgSignedMulTable at its centre: index it with a signed difference d of -255..255 to get i * d / 255.
inline const std::int32_t* MemImgSignedMulCentre(int i) { return &MemImgSignedMulTable[i][256]; }

// ---- operations ----

int SetupMemImg(MEMIMG* image, int width, int height, int pitch, std::uint32_t transColor, int pixelType,
                int hasPalette, int hasAlpha, int makeDrawBuffers, void* userPixels);
int CreateMemImg(MEMIMG* image, int width, int height, int pixelType);  // pixelType -1: MemImgDefaultPixelType
void ReleaseMemImg(MEMIMG* image);
int IsMemImgValid(const MEMIMG* image);
// A view of (x, y, width, height) of source; a view that is valid already is released first.
void MakeMemImgSubImage(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height);
void CopyBaseImageToMemImg(const BASEIMAGE* image, const BASEIMAGE* alphaImage, MEMIMG* target, int srcX,
                           int srcY, int width, int height, int destX, int destY, int transFlag);
int CopyMemImgRect(MEMIMG* target, const MEMIMG* source, const Win32::RECT* sourceRect, int destX, int destY);
void FillMemImgRect(MEMIMG* image, const Win32::RECT* rect, std::uint32_t value);
PixelFormat* GetMemImgPixelFormat(int pixelType, int hasAlpha, int hasPalette);
// Bytes per pixel of a body (1 for palette images; 4 for type 0 with alpha).
int GetMemImgBytesPerPixel(const MemImgBase* base);

int BuildMemImgBlendTables();
void BuildMemImgBlendRampTable(int border, int range);
int SetMemImgDefaultPixelType(int pixelType);
int SetMemImgDrawArea(const Win32::RECT* rect);
int SetMemImgBlendMode(int mode, int param);
int SetMemImgDrawBright(std::uint32_t bright);

}  // namespace RaZod
