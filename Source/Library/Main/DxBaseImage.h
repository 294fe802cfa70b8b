// Base images: CPU images of any pixel format, the pixel-format record, the one pixel converter, DXT decoding,
// per-pixel operations and the YUV converters of the movie decoders.
//
// A PixelFormat says how the bytes of a pixel are laid out (mask formats, channel formats or DXT blocks); a
// BASEIMAGE is one image in CPU memory in such a format. Images filled by an allocator or a reader own their
// pixels and are given back with ReleaseBaseImage; views made by MakeBaseImageSubImage borrow their source's
// pixels and are never released. BaseImage_Initialize must have run (library start-up does it) before anything
// reads ClampByteTable, ByteMulTable, ByteDivTable or the YUV tables; everything else works on its arguments
// only and may be called from any thread. Pixel values are little-endian integers named from the high bits
// down: an A8R8G8B8 pixel is stored blue, green, red, alpha.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/DxFile.h"  // StreamData and the stream tables of the image loaders

namespace RaZod {

// One palette entry, in memory order; read as a little-endian 32-bit value it is 0xAARRGGBB.
struct PaletteColor {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t alpha;
};

struct PixelFormat {
    std::uint8_t compression;  // 0 plain; 1..5 DXT1..DXT5; 6 BC7; 7 BC7 sRGB
    std::uint8_t channelCount;  // channel formats: 1..4; 0 for mask formats
    std::uint8_t channelBits;   // channel formats: 8, 16 or 32; 0 for mask formats
    std::uint8_t isFloat;       // 1 for half or float channels
    std::uint8_t bytesPerPixel;
    std::uint8_t bitsPerPixel;  // mask formats; 0 for channel formats; 4 or 8 for block formats
    std::uint8_t spareShift;
    std::uint8_t spareBitCount;
    std::uint8_t redBitCount;
    std::uint8_t greenBitCount;
    std::uint8_t blueBitCount;
    std::uint8_t alphaBitCount;
    std::uint8_t redShift;
    std::uint8_t greenShift;
    std::uint8_t blueShift;
    std::uint8_t alphaShift;
    std::uint32_t redMask;
    std::uint32_t greenMask;
    std::uint32_t blueMask;
    std::uint32_t alphaMask;
    std::uint32_t spareMask;  // bits no channel covers; a packed pixel always carries them set
    std::int32_t maxPaletteIndex;  // 255 for 8-bit palette formats, else 0
    PaletteColor palette[256];
};
static_assert(sizeof(PixelFormat) == 16 + 5 * 4 + 4 + 1024, "PixelFormat is packed without gaps");

struct BASEIMAGE {
    PixelFormat format;
    std::int32_t width;
    std::int32_t height;
    std::int32_t pitch;  // bytes from one row to the next; 0 for block-compressed data as read
    void* pixels;
    std::int32_t mipCount;  // 0 and 1 both mean one level
    std::int32_t cubeFlag;  // nonzero: six faces one after another
};

// Four floats, red first.
struct ColorFloat4 {
    float r;
    float g;
    float b;
    float a;
};

// ---- lookup tables (filled by BaseImage_Initialize, read only afterwards) ----

// ClampByteTable[i + 512] is i clamped to 0..255 for i in -512..767.
extern std::uint8_t ClampByteTable[1280];
extern std::uint8_t ByteMulTable[256][256];  // [i][j] = i * j / 255
extern std::uint8_t ByteDivTable[256][256];  // [i][j] = min(255, i * 255 / j); [i][0] = 0
extern std::int32_t YuvTableY[256];
extern std::int32_t YuvTableVR[256];
extern std::int32_t YuvTableUG[256];
extern std::int32_t YuvTableVG[256];
extern std::int32_t YuvTableUB[256];

// ---- format builders ----

int SetupPixelFormat(PixelFormat* format, int bitsPerPixel, std::uint32_t redMask, std::uint32_t greenMask,
                     std::uint32_t blueMask, std::uint32_t alphaMask, int channelCount, int channelBits,
                     int floatFlag);
int SetPixelFormatARGB8(PixelFormat* format);
int SetPixelFormatABGR8(PixelFormat* format);
int SetPixelFormatXRGB8(PixelFormat* format);
int SetPixelFormatRGB8(PixelFormat* format);
int SetPixelFormatBGR8(PixelFormat* format);
int SetPixelFormatR5G6B5(PixelFormat* format);
int SetPixelFormatX1R5G5B5(PixelFormat* format);
int SetPixelFormatPal8Header(PixelFormat* format);  // palette entries untouched
int SetPixelFormatGray8(PixelFormat* format);
int SetPixelFormatPal8(PixelFormat* format, int alphaFlag);  // the 3-3-2 default palette
int ComputeUnusedBitsMask(PixelFormat* format);

// ---- allocation (pixels from the tracked allocator, not cleared; -1 when that fails) ----

int AllocBaseImageARGB8(int width, int height, BASEIMAGE* image);
int AllocBaseImageXRGB8(int width, int height, BASEIMAGE* image);
int AllocBaseImageRGB8(int width, int height, BASEIMAGE* image);
int AllocBaseImagePal8(int width, int height, BASEIMAGE* image, int alphaFlag);
int AllocBaseImageARGBF32(int width, int height, BASEIMAGE* image);
int AllocBaseImageWithFormat(int width, int height, const PixelFormat* format, BASEIMAGE* image);
int ReleaseBaseImage(BASEIMAGE* image);

// Bytes of one face's pixel data, all stored mip levels included; -1 for an unknown compression. A reader of
// block-compressed data allocates this many bytes per face.
int GetBaseImageDataSize(const BASEIMAGE* image);
int FindMaxUsedPaletteIndex(const BASEIMAGE* image);
int MakeBaseImageSubImage(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* view);
int ZeroBaseImageRect(BASEIMAGE* image, int x, int y, int w, int h);

// ---- colour values ----

std::uint32_t PackPixelColor(const PixelFormat* format, int r, int g, int b, int a);
int UnpackPixelColor(const PixelFormat* format, std::uint32_t pixel, int* r, int* g, int* b, int* a);
std::uint32_t ReadBaseImagePixelARGB(const BASEIMAGE* image, int x, int y);
std::uint32_t MakeScreenColorCode(int r, int g, int b);  // the colour code the drawing functions take
int SplitScreenColorCode(std::uint32_t code, int* r, int* g, int* b);
std::uint32_t PackColorARGB(int r, int g, int b, int a);
ColorFloat4* MakeColorFloat4(ColorFloat4* out, float r, float g, float b, float a);

// ---- layer start and end ----

int BaseImage_Initialize();  // -1 when already started
int BaseImage_Terminate();   // -1 when not started

// ---- conversion ----

// Copies the source rectangle (left, top, right, bottom; right and bottom excluded) to (destX, destY),
// converting every pixel. Does not clip: the caller keeps both areas inside their images. Arguments 13, 16
// and 19 are reserved (pass 0). 0 on success, -1 for an empty rectangle or a destination it cannot fill; a
// plain copy between two 8-bit formats returns the highest byte copied.
int ConvertPixelFormatBlt(void* destPixels, int destPitch, const PixelFormat* destFormat, const void* srcPixels,
                          int srcPitch, const PixelFormat* srcFormat, const void* alphaPixels, int alphaPitch,
                          const PixelFormat* alphaFormat, int destX, int destY, const int* srcRect,
                          int reserved1, int transFlag, std::uint32_t transColor, int reserved2,
                          int noColorFlag, int redToAlphaFlag, int reserved3, int paletteRemapFlag);
// Clipped copy between base images; block-compressed images are decoded first (-1 when that fails).
int BltBaseImageRect(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE* source,
                     BASEIMAGE* dest);
int BltWholeBaseImage(int destX, int destY, BASEIMAGE* source, BASEIMAGE* dest);
float HalfToFloat(std::uint16_t half);
int FloatToHalf(float value);

// ---- block decoding and pixel operations ----

// Decodes DXT1..DXT5 level 0 of every face into A8R8G8B8 (mipCount becomes 1). The pixel data must hold
// GetBaseImageDataSize bytes per face. With releaseOld 1 the compressed data goes back to the allocator.
int DecodeCompressedBaseImage(BASEIMAGE* image, int releaseOld);
int PremultiplyBaseImageAlpha(BASEIMAGE* image);
int FlipBaseImageY(BASEIMAGE* image);
int MirrorBaseImageX(BASEIMAGE* image);
int ReadBaseImagePixelRGBA(BASEIMAGE* image, int x, int y, int* r, int* g, int* b, int* a);
int WriteBaseImagePixelRGBA(BASEIMAGE* image, int x, int y, int r, int g, int b, int a);
int FillBaseImage(BASEIMAGE* image, int r, int g, int b, int a);
int FillBaseImageRect(BASEIMAGE* image, int x, int y, int w, int h, int r, int g, int b, int a);
int DrawCircleOnBaseImage(BASEIMAGE* image, int cx, int cy, int radius, int r, int g, int b, int a,
                          int fillFlag);
int BltHalfScaled(const PixelFormat* format, void* destPixels, int destPitch, const void* srcPixels,
                  int srcPitch, int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight);

// ---- YUV frames (destination: X8R8G8B8 with the spare byte 255, at least W x H pixels) ----

int YuvNV11ToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest);
int YuvNV12ToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest);
int YuvYV12ToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest);
int YuvYUY2ToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest);
int YuvUYVYToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest);
int YuvYVYUToXRGB32(const void* frame, int width, int height, BASEIMAGE* dest);
int YuvNV11ToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane);
int YuvNV12ToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane);
int YuvYV12ToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane);
int YuvYUY2ToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane);
int YuvUYVYToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane);
int YuvYVYUToPlanes(const void* frame, int width, int height, void* yPlane, void* uvPlane);

// ---- image loading: the front, the reader tables and the library's own readers ----
//
// A reader gets a stream positioned at byte 0 and a cleared BASEIMAGE. It answers 0 with the format, size,
// pitch, mip and cube fields set and the pixels in a block from the tracked allocator (none with formatOnly),
// or nonzero having released whatever it made. Readers seek and read but never close the stream. A load
// captures the option globals in an ImageLoadSettings when it is requested (FillImageLoadSettings), so a load
// queued for another thread keeps the options of that moment.

using ImageReader = int (*)(StreamData* stream, BASEIMAGE* image, int formatOnly);
using UserImageReader = int (*)(StreamData* stream, BASEIMAGE* image);

constexpr int UserImageReaderMax = 10;

struct ImageLoadSettings {
    UserImageReader userReaders[UserImageReaderMax];
    int userReaderCount;
    int formatOnly;  // readers fill the format, size and pitch only; the record comes back unprocessed
    StreamFunctions streamFunctions;                  // opens files
    StreamDataFunctions fileStreamDataFunctions;      // reads files through the active file system
    StreamDataFunctions memoryStreamDataFunctions;    // every decode reads through this one
    int premultiplyAlpha;
    int decodeCompressed;
    int useTransColor;          // 1: the transparent colour applies
    std::uint32_t transColor;   // 0x00RRGGBB
};

struct UserImageReaderList {
    UserImageReader readers[UserImageReaderMax];
    int count;
};

// The option globals a load request captures (written on the main thread only).
struct ImageLoadDefaults {
    int premultiplyAlpha;       // 0
    int decodeCompressed;       // 0
    int useTransColor;          // 0 until the draw settings are reset, then 1
    std::uint32_t transColor;   // 0x00RRGGBB, black at first
};

extern UserImageReaderList UserImageReaders;
extern ImageLoadDefaults ImageLoadOptions;
// 0: the platform readers are tried before the built-in ones; the imaging layer's start-up sets it to 1.
extern int PlatformReadersLast;
// Null-ended. The built-in readers in their fixed order; the platform table's first entry is filled by the
// imaging layer when it provides a reader.
extern const ImageReader BuiltinImageReaders[];
extern ImageReader PlatformImageReaders[2];

int InitImageLoadReaders(ImageLoadSettings* settings, int formatOnly);
int FillImageLoadSettings(ImageLoadSettings* settings, int formatOnly);
// 0 when a reader took the stream, -1 when none did.
int RunImageLoaders(const ImageLoadSettings* settings, StreamData* stream, BASEIMAGE* image);
// 0 or -1. fileName is used when fromMemory is 0. With makeDIB the result goes to *outBitmapInfo (a full
// BITMAPINFO) and *outBits, both the caller's to DXFREE; otherwise to image, whose pixels the caller then owns.
// reverseX 1 mirrors the image; notUseTransColor skips the transparent-colour pass of the premultiply option.
int LoadBaseImageOrDIB(const ImageLoadSettings* settings, const char16_t* fileName, const void* memoryImage,
                       std::size_t memorySize, int fromMemory, int makeDIB, int reverseX, int notUseTransColor,
                       BASEIMAGE* image, void** outBitmapInfo, void** outBits);
int LoadBaseImageOrDIBDefault(const char16_t* fileName, const void* memoryImage, std::size_t memorySize,
                              int fromMemory, int makeDIB, int reverseX, int notUseTransColor, BASEIMAGE* image,
                              void** outBitmapInfo, void** outBits);
// -1: the colour image failed; 1: only the colour image was loaded; 0: both. alphaSource 0 loads the file
// MakeAlphaImageFileName names, 1 the alpha image in memory.
int LoadBaseImagePlusAlpha(const ImageLoadSettings* settings, const char16_t* fileName, const void* memoryImage,
                           std::size_t memorySize, int fromMemory, const void* alphaMemoryImage,
                           std::size_t alphaMemorySize, int alphaSource, BASEIMAGE* image, BASEIMAGE* alphaImage,
                           int reverseX, int notUseTransColor);
// "_a" before the last "." of the whole name (at the end when there is none); bufferBytes is the size of
// buffer in bytes. 0.
int MakeAlphaImageFileName(const char16_t* fileName, char16_t* buffer, std::size_t bufferBytes);

int ReadImageBMP(StreamData* stream, BASEIMAGE* image, int formatOnly);
int ReadImageTGA(StreamData* stream, BASEIMAGE* image, int formatOnly);
int ReadImageDDS(StreamData* stream, BASEIMAGE* image, int formatOnly);
int ReadImageBGRA(StreamData* stream, BASEIMAGE* image, int formatOnly);
int ReadImageDBIM(StreamData* stream, BASEIMAGE* image, int formatOnly);
// Reads only memory streams (any other stream is refused); refuses interlaced images.
int ReadImagePNGOwn(StreamData* stream, BASEIMAGE* image, int formatOnly);

}  // namespace RaZod
