// Saving base images as BMP, DDS, JPEG and PNG files, and moving images between base images and
// device-independent bitmaps (DIBs), including DIB sections made from image files.
//
// Savers build the file under a temporary name next to the target and move it into place once complete: a
// failed save leaves an existing file untouched. The DIB functions reach gdi32 through the system function
// table, which they load on first need. Any thread may call them.
#pragma once

#include "Library/Main/DxBaseImage.h"
#include "Platform/Win32/gdi/Gdi32Dib.h"

namespace RaZod {

// 0 written, -1 failure (channel-type images, which BMP cannot hold, included).
int SaveBaseImageBMP(const char16_t* fileName, BASEIMAGE* image);
// `images` holds every face (6 with cubeFlag) and, within a face, every level (mipCount when it is 2 or more)
// as consecutive plain images. 0 or -1.
int SaveBaseImageDDS(const char16_t* fileName, BASEIMAGE* images, int cubeFlag, int mipCount);
int SaveBaseImageJPEG(const char16_t* fileName, BASEIMAGE* image, int quality, int option);
int SaveBaseImagePNG(const char16_t* fileName, BASEIMAGE* image, int compressionLevel);

// Fills `info` (a full BITMAPINFO) and *bits: 1 when new rows were allocated (the caller frees them with
// DXFREE), 0 when *bits is the image's own pixel data, -1 on failure. 8-bit images stay 8-bit unless
// force24Bit; everything else becomes 24-bit.
int BaseImageToBitmap(BASEIMAGE* image, Win32::BITMAPINFO* info, void** bits, int copyFlag, int force24Bit);
// Fills `image` from the DIB: 1 when the image owns a new pixel block, the copy flag's value when it borrows
// `bits`, -1 on failure.
int BitmapToBaseImage(const Win32::BITMAPINFO* info, const void* bits, BASEIMAGE* image, int copyFlag);
// A DIB section holding the DIB (mirrored left to right with mirrorFlag), in the requested format when one is
// given; null on failure. Release it with DeleteObject.
Win32::HBITMAP CreateDIBGraph(const Win32::BITMAPINFO* info, const void* bits, int mirrorFlag,
                              PixelFormat* requestedFormat);
Win32::HBITMAP LoadImageAsDIB(const char16_t* fileName, const void* memoryImage, std::size_t memorySize,
                              int fromMemory, int mirrorFlag, PixelFormat* requestedFormat);
Win32::HBITMAP LoadImageFileAsDIB(const char16_t* fileName, int mirrorFlag, PixelFormat* requestedFormat);

}  // namespace RaZod
