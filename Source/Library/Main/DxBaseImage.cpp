// Base images: format builders, allocation, data sizes, views, colour packing, screen colour codes and the tables.
#include "Library/Main/DxBaseImage.h"

#include <cstring>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxBaseImageInternal.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxBaseImageWin.h"

namespace RaZod {

// Filled by BaseImage_Initialize: entry i + 512 holds i clamped to 0..255 for i from -512 to 767,
// so a sum that over- or undershoots can be clamped by indexing with value + 512; for example -3
// reads entry 509 and gives 0, and 300 reads entry 812 and gives 255.
std::uint8_t ClampByteTable[1280];
// Entry [i][j] is i * j / 255, truncated; for example [128][128] is 16384 / 255 = 64 and [255][j]
// is j.
std::uint8_t ByteMulTable[256][256];
// Entry [i][j] is i * 255 / j, truncated and capped at 255, and 0 when j is 0; for example
// [64][128] is 16320 / 128 = 127.
std::uint8_t ByteDivTable[256][256];
// These five tables hold one integer product per byte value, built by BaseImage_Initialize from an
// offset (i - 16, i - 128 or 128 - i) times a fixed constant, so a conversion can use table
// lookups and additions in place of multiplies.
std::int32_t YuvTableY[256];
std::int32_t YuvTableVR[256];
std::int32_t YuvTableUG[256];
std::int32_t YuvTableVG[256];
std::int32_t YuvTableUB[256];

namespace {

// Set by BaseImage_Initialize and cleared by BaseImage_Terminate; a second start or a second end
// returns -1 and does nothing else.
int s_started = 0;

// Index of the lowest set bit and the length of the run of set bits from there (both 0 for 0).
void MaskShiftAndBits(std::uint32_t mask, std::uint8_t* shift, std::uint8_t* bits) {
    *shift = 0;
    *bits = 0;
    // Without this early return the search below would never find a set bit and would shift by 32
    // or more.
    if (mask == 0) return;
    // Only the lowest run of set bits is measured: 0x7E0 gives shift 5 and 6 bits, while 0x0F0F
    // gives shift 0 and 4 bits.
    int s = 0;
    while (((mask >> s) & 1u) == 0) ++s;
    int n = 0;
    while (s + n < 32 && ((mask >> (s + n)) & 1u) != 0) ++n;
    *shift = static_cast<std::uint8_t>(s);
    *bits = static_cast<std::uint8_t>(n);
}

// The shifts and bit counts are stored as given, not derived from the masks, so each caller must
// pass values that match its masks.
void SetMasks(PixelFormat* f, std::uint32_t r, std::uint8_t rs, std::uint8_t rb, std::uint32_t g, std::uint8_t gs,
              std::uint8_t gb, std::uint32_t b, std::uint8_t bs, std::uint8_t bb) {
    f->redMask = r;
    f->redShift = rs;
    f->redBitCount = rb;
    f->greenMask = g;
    f->greenShift = gs;
    f->greenBitCount = gb;
    f->blueMask = b;
    f->blueShift = bs;
    f->blueBitCount = bb;
}

void SetNoAlpha(PixelFormat* f) {
    f->alphaMask = 0;
    f->alphaShift = 0;
    f->alphaBitCount = 0;
}

void SetAlpha8(PixelFormat* f) {
    f->alphaMask = 0xFF000000u;
    f->alphaShift = 24;
    f->alphaBitCount = 8;
}

// The fields every fixed builder writes: kind, sizes and palette size.
void SetPlain(PixelFormat* f, int bytes, int bits) {
    f->compression = 0;
    f->channelCount = 0;
    f->channelBits = 0;
    f->isFloat = 0;
    f->bytesPerPixel = static_cast<std::uint8_t>(bytes);
    f->bitsPerPixel = static_cast<std::uint8_t>(bits);
    f->maxPaletteIndex = 0;
}

// An 8-bit palette index whose masks describe the palette colours as R at bit 16, G at 8 and B at
// 0, with the top byte as spare bits; any of the 256 entries may be used.
void SetPal8Masks(PixelFormat* f) {
    SetPlain(f, 1, 8);
    SetMasks(f, 0xFF0000u, 16, 8, 0xFF00u, 8, 8, 0xFFu, 0, 8);
    SetNoAlpha(f);
    f->spareMask = 0xFF000000u;
    f->maxPaletteIndex = 255;
}

// Bytes of one mip level of the format; never less than 8.
long long LevelSize(const PixelFormat& f, int w, int h) {
    // Uncompressed levels count w * bytesPerPixel bytes per row with no padding; compressed levels
    // count 4x4 blocks of 8 bytes for kind 1 and 16 bytes for every other kind. For example a 5x3
    // level of kind 1 has 2 x 1 blocks, which is 16 bytes, and a 1x1 level at 4 bytes per pixel is
    // raised to 8.
    long long size;
    if (f.compression == 0) {
        size = static_cast<long long>(w) * f.bytesPerPixel * h;
    } else {
        const long long blocks = ((static_cast<long long>(w) + 3) / 4) * ((static_cast<long long>(h) + 3) / 4);
        size = blocks * (f.compression == 1 ? 8 : 16);
    }
    return size < 8 ? 8 : size;
}

// Narrows or widens an 8-bit value to the channel's bit count and moves it into place: 200 into 5
// bits at shift 11 is 25 << 11 = 0xC800, and into 6 bits at shift 5 it is 50 << 5 = 0x640.
int ChannelFrom8(int value, int bits, int shift) {
    const std::uint32_t v = static_cast<std::uint32_t>(value) & 0xFFu;
    if (bits <= 0) return 0;
    if (bits >= 8) return static_cast<int>((v << (bits - 8)) << shift);
    return static_cast<int>((v >> (8 - bits)) << shift);
}

// The channels are added, not ORed, which gives the same value because the masks do not overlap;
// adding spareMask sets every spare bit, so XRGB8 with 1, 2, 3 gives 0xFF010203.
std::uint32_t PackRGB(const PixelFormat& f, int r, int g, int b) {
    return static_cast<std::uint32_t>(ChannelFrom8(r, f.redBitCount, f.redShift)) +
           static_cast<std::uint32_t>(ChannelFrom8(g, f.greenBitCount, f.greenShift)) +
           static_cast<std::uint32_t>(ChannelFrom8(b, f.blueBitCount, f.blueShift)) + f.spareMask;
}

// Widens an n-bit value to 0..255 by value * 255 / (2^n - 1), truncated: 5-bit 31 gives 255 and 16
// gives 131, and 6-bit 32 gives 129. The 64-bit product keeps 32-bit values from overflowing.
int Scale255(std::uint32_t value, int bits) {
    if (bits <= 0) return 0;
    const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    return static_cast<int>(static_cast<std::uint64_t>(value) * 255u / max);
}

// The software screen's pixel format: R5G6B5 at depth 16, X8R8G8B8 otherwise.
void ScreenFormat(int depth, PixelFormat* f) {
    // The fixed builders leave the palette and some spare fields unwritten, so the struct is
    // zeroed first to give them defined values.
    std::memset(f, 0, sizeof *f);
    if (depth == 16)
        SetPixelFormatR5G6B5(f);
    else
        SetPixelFormatXRGB8(f);
}

// Colour codes follow the screen the graphics system runs: the Direct3D form on a hardware screen, else the
// software screen's pixel format (depth 16 until a depth is chosen).
int ScreenHardwareFlag() { return GraphicsSys.HardwareFlag == 1 ? 1 : 0; }
int ScreenColorDepth() { return GetScreenColorDepth(); }

}  // namespace

// ---- builders ----

int SetupPixelFormat(PixelFormat* format, int bitsPerPixel, std::uint32_t redMask, std::uint32_t greenMask,
                     std::uint32_t blueMask, std::uint32_t alphaMask, int channelCount, int channelBits,
                     int floatFlag) {
    // Zeroing first leaves the palette and every field that is not set below at 0. In the channel
    // form the masks and bitsPerPixel stay 0 and only the size is derived; for example 4 channels
    // of 32 bits give 16 bytes per pixel.
    std::memset(format, 0, sizeof *format);
    if (channelCount != 0 && channelBits != 0) {
        format->channelCount = static_cast<std::uint8_t>(channelCount);
        format->channelBits = static_cast<std::uint8_t>(channelBits);
        format->isFloat = static_cast<std::uint8_t>(floatFlag);
        format->bytesPerPixel = static_cast<std::uint8_t>(channelCount * channelBits / 8);
        return 0;
    }
    format->bitsPerPixel = static_cast<std::uint8_t>(bitsPerPixel);
    format->bytesPerPixel = static_cast<std::uint8_t>(bitsPerPixel / 8);
    format->redMask = redMask;
    format->greenMask = greenMask;
    format->blueMask = blueMask;
    format->alphaMask = alphaMask;
    // Bit 32 is handled apart because 1u << 32 is undefined. Spare bits are the pixel bits in no
    // channel: 16 bits with masks 0x7C00, 0x3E0 and 0x1F give spareMask 0x8000, so spareShift is
    // 15 and spareBitCount is 1.
    const std::uint32_t all =
        bitsPerPixel >= 32 ? 0xFFFFFFFFu : bitsPerPixel <= 0 ? 0u : (1u << bitsPerPixel) - 1u;
    format->spareMask = all & ~(redMask | greenMask | blueMask | alphaMask);
    MaskShiftAndBits(redMask, &format->redShift, &format->redBitCount);
    MaskShiftAndBits(greenMask, &format->greenShift, &format->greenBitCount);
    MaskShiftAndBits(blueMask, &format->blueShift, &format->blueBitCount);
    MaskShiftAndBits(alphaMask, &format->alphaShift, &format->alphaBitCount);
    MaskShiftAndBits(format->spareMask, &format->spareShift, &format->spareBitCount);
    return 0;
}

int SetPixelFormatARGB8(PixelFormat* format) {
    SetPlain(format, 4, 32);
    SetMasks(format, 0xFF0000u, 16, 8, 0xFF00u, 8, 8, 0xFFu, 0, 8);
    SetAlpha8(format);
    format->spareMask = 0;
    format->spareShift = 0;
    format->spareBitCount = 0;
    return 0;
}

int SetPixelFormatABGR8(PixelFormat* format) {
    SetPlain(format, 4, 32);
    SetMasks(format, 0xFFu, 0, 8, 0xFF00u, 8, 8, 0xFF0000u, 16, 8);
    SetAlpha8(format);
    format->spareMask = 0;
    format->spareShift = 0;
    format->spareBitCount = 0;
    return 0;
}

int SetPixelFormatXRGB8(PixelFormat* format) {
    SetPlain(format, 4, 32);
    SetMasks(format, 0xFF0000u, 16, 8, 0xFF00u, 8, 8, 0xFFu, 0, 8);
    SetNoAlpha(format);
    format->spareMask = 0xFF000000u;
    format->spareShift = 24;
    format->spareBitCount = 8;
    return 0;
}

int SetPixelFormatRGB8(PixelFormat* format) {
    SetPlain(format, 3, 24);
    SetMasks(format, 0xFF0000u, 16, 8, 0xFF00u, 8, 8, 0xFFu, 0, 8);
    SetNoAlpha(format);
    format->spareMask = 0;
    return 0;
}

int SetPixelFormatBGR8(PixelFormat* format) {
    SetPlain(format, 3, 24);
    SetMasks(format, 0xFFu, 0, 8, 0xFF00u, 8, 8, 0xFF0000u, 16, 8);
    SetNoAlpha(format);
    format->spareMask = 0;
    format->spareShift = 0;
    format->spareBitCount = 0;
    return 0;
}

int SetPixelFormatR5G6B5(PixelFormat* format) {
    SetPlain(format, 2, 16);
    SetMasks(format, 0xF800u, 11, 5, 0x7E0u, 5, 6, 0x1Fu, 0, 5);
    SetNoAlpha(format);
    format->spareMask = 0;
    return 0;
}

int SetPixelFormatX1R5G5B5(PixelFormat* format) {
    SetPlain(format, 2, 16);
    SetMasks(format, 0x7C00u, 10, 5, 0x3E0u, 5, 5, 0x1Fu, 0, 5);
    SetNoAlpha(format);
    // The top bit is spare, so PackRGB always sets it: 255, 0, 0 packs to 0x8000 | 0x7C00 =
    // 0xFC00.
    format->spareMask = 0x8000u;
    return 0;
}

int SetPixelFormatPal8Header(PixelFormat* format) {
    SetPal8Masks(format);
    return 0;
}

// Grey entries have equal red, green and blue and an alpha of 0; the spare top byte of the masks
// stays set.
int SetPixelFormatGray8(PixelFormat* format) {
    SetPal8Masks(format);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        format->palette[i] = PaletteColor{v, v, v, 0};
    }
    return 0;
}

// The fixed palette packs 3 bits of red in bits 0-2, 3 bits of green in bits 3-5 and 2 bits of
// blue in bits 6-7: index 5 gives red 5 * 255 / 7 = 182, and index 255 gives white. With alphaFlag
// the top byte becomes alpha instead of spare and every entry's alpha is 255.
int SetPixelFormatPal8(PixelFormat* format, int alphaFlag) {
    SetPal8Masks(format);
    if (alphaFlag) {
        SetAlpha8(format);
        format->spareMask = 0;
    }
    for (int i = 0; i < 256; ++i) {
        PaletteColor& e = format->palette[i];
        e.red = static_cast<std::uint8_t>((i & 7) * 255 / 7);
        e.green = static_cast<std::uint8_t>(((i >> 3) & 7) * 255 / 7);
        e.blue = static_cast<std::uint8_t>(((i >> 6) & 3) * 85);
        e.alpha = alphaFlag ? 255 : 0;
    }
    return 0;
}

// Only spareMask is recalculated; the spare shift and bit count are left as they were. When the
// channel bit counts add up to bitsPerPixel the mask stays 0.
int ComputeUnusedBitsMask(PixelFormat* format) {
    format->spareMask = 0;
    const int sum = format->redBitCount + format->greenBitCount + format->blueBitCount + format->alphaBitCount;
    if (sum == format->bitsPerPixel) return 0;
    const int bits = format->bitsPerPixel;
    const std::uint32_t all = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    format->spareMask =
        all & ~(format->redMask | format->greenMask | format->blueMask | format->alphaMask);
    return 0;
}

// ---- allocation ----

int AllocBaseImageWithFormat(int width, int height, const PixelFormat* format, BASEIMAGE* image) {
    // The allocators pass the image's own format, and the check skips copying a struct onto
    // itself. Rows are padded to a multiple of 4 bytes: width 5 at 3 bytes per pixel gives a pitch
    // of 16. A zero size leaves pixels null and returns -1, as does a failed allocation.
    if (&image->format != format) image->format = *format;
    image->width = width;
    image->height = height;
    image->pitch = (width * image->format.bytesPerPixel + 3) / 4 * 4;
    image->mipCount = 0;
    image->cubeFlag = 0;
    const long long size = static_cast<long long>(image->pitch) * height;
    image->pixels = size > 0 ? DXALLOC(static_cast<std::size_t>(size)) : nullptr;
    return image->pixels == nullptr ? -1 : 0;
}

int AllocBaseImageARGB8(int width, int height, BASEIMAGE* image) {
    SetPixelFormatARGB8(&image->format);
    return AllocBaseImageWithFormat(width, height, &image->format, image);
}

int AllocBaseImageXRGB8(int width, int height, BASEIMAGE* image) {
    SetPixelFormatXRGB8(&image->format);
    return AllocBaseImageWithFormat(width, height, &image->format, image);
}

int AllocBaseImageRGB8(int width, int height, BASEIMAGE* image) {
    SetPixelFormatRGB8(&image->format);
    return AllocBaseImageWithFormat(width, height, &image->format, image);
}

int AllocBaseImagePal8(int width, int height, BASEIMAGE* image, int alphaFlag) {
    SetPixelFormatPal8(&image->format, alphaFlag);
    return AllocBaseImageWithFormat(width, height, &image->format, image);
}

// Four 32-bit float channels, so 16 bytes per pixel and no masks.
int AllocBaseImageARGBF32(int width, int height, BASEIMAGE* image) {
    SetupPixelFormat(&image->format, 0, 0, 0, 0, 0, 4, 32, 1);
    return AllocBaseImageWithFormat(width, height, &image->format, image);
}

// Zeroing the whole image, format included, leaves pixels null, so releasing it again frees
// nothing.
int ReleaseBaseImage(BASEIMAGE* image) {
    if (image->pixels != nullptr) DXFREE(image->pixels);
    std::memset(image, 0, sizeof *image);
    return 0;
}

// ---- sizes, views, rectangles ----

int GetBaseImageDataSize(const BASEIMAGE* image) {
    // Kinds above 7 are refused with -1. The top level of an uncompressed image counts its padded
    // pitch, while each mip level counts unpadded rows of at least 8 bytes: 8x8 XRGB8 with
    // mipCount 4 is 256 + 64 + 16 + 8 = 344. A total above the int range is capped at 0x7FFFFFFF.
    const PixelFormat& f = image->format;
    if (f.compression > 7) return -1;
    long long total =
        f.compression == 0 ? static_cast<long long>(image->pitch) * image->height
                           : LevelSize(f, image->width, image->height);
    int w = image->width, h = image->height;
    for (int level = 1; level < image->mipCount; ++level) {
        w = w / 2 < 1 ? 1 : w / 2;
        h = h / 2 < 1 ? 1 : h / 2;
        total += LevelSize(f, w, h);
    }
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(total);
}

// Only 1-byte uncompressed pixels are scanned (else -1); with no pixel data the result is 0, and
// the scan stops early once 255 is seen, since no index can be higher.
int FindMaxUsedPaletteIndex(const BASEIMAGE* image) {
    if (image->format.compression != 0 || image->format.bytesPerPixel != 1) return -1;
    if (image->pixels == nullptr) return 0;
    int max = 0;
    for (int y = 0; y < image->height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch;
        for (int x = 0; x < image->width; ++x) {
            if (row[x] > max) {
                max = row[x];
                if (max == 255) return 255;
            }
        }
    }
    return max;
}

// The view owns no memory: its pixels point into the source's, and it keeps the source's pitch so
// its rows step the same way. With 4 bytes per pixel and pitch 64, x1 = 2 and y1 = 1 start at byte
// 72. Compressed or mipmapped sources are refused. view may be the source itself, because
// source->pixels is read before it is overwritten.
int MakeBaseImageSubImage(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* view) {
    if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || x2 > source->width || y2 > source->height) return -1;
    if (source->format.compression != 0 || source->mipCount >= 2) return -1;
    if (view != source) *view = *source;
    view->width = x2 - x1;
    view->height = y2 - y1;
    view->pixels = static_cast<std::uint8_t*>(source->pixels) + static_cast<std::ptrdiff_t>(x1) * source->format.bytesPerPixel +
                   static_cast<std::ptrdiff_t>(y1) * source->pitch;
    return 0;
}

int ZeroBaseImageRect(BASEIMAGE* image, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return -1;
    // Block data has no pixel rows to clear.
    if (image->format.compression != 0) return -1;
    // Sums are taken in 64 bits so that x + w cannot overflow, and then the rectangle is clipped
    // to the image: x = -2 with w = 5 clears columns 0 to 2. A rectangle wholly outside the image
    // returns -1.
    long long x1 = x, y1 = y, x2 = static_cast<long long>(x) + w, y2 = static_cast<long long>(y) + h;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > image->width) x2 = image->width;
    if (y2 > image->height) y2 = image->height;
    if (x1 >= x2 || y1 >= y2) return -1;
    const int bpp = image->format.bytesPerPixel;
    for (long long row = y1; row < y2; ++row) {
        auto* p = static_cast<std::uint8_t*>(image->pixels) + row * image->pitch + x1 * bpp;
        std::memset(p, 0, static_cast<std::size_t>((x2 - x1) * bpp));
    }
    return 0;
}

// ---- colour values ----

std::uint32_t PackPixelColor(const PixelFormat* format, int r, int g, int b, int a) {
    // There are three routes. An 8-bit channel format places r, g, b and a in bytes 0 to 3, as
    // many as it has channels. A 1-byte format returns the palette index nearest by squared RGB
    // distance, ignoring alpha, with ties going to the lowest index. Any other format packs its
    // masks, spare bits set, and adds alpha only when the format has it.
    const PixelFormat& f = *format;
    if (f.channelCount != 0 && f.channelBits == 8) {
        std::uint32_t v = static_cast<std::uint32_t>(r);
        if (f.channelCount >= 2) v |= static_cast<std::uint32_t>(g) << 8;
        if (f.channelCount >= 3) v |= static_cast<std::uint32_t>(b) << 16;
        if (f.channelCount >= 4) v |= static_cast<std::uint32_t>(a) << 24;
        return v;
    }
    if (f.bytesPerPixel == 1) {
        int best = 0xFFFFFF, index = 0;
        for (int i = 0; i < 256; ++i) {
            const PaletteColor& e = f.palette[i];
            const int dr = e.red - r, dg = e.green - g, db = e.blue - b;
            const int d = dr * dr + dg * dg + db * db;
            if (d < best) {
                best = d;
                index = i;
            }
        }
        return static_cast<std::uint32_t>(index);
    }
    std::uint32_t v = PackRGB(f, r, g, b);
    if (f.alphaBitCount != 0) v += static_cast<std::uint32_t>(ChannelFrom8(a, f.alphaBitCount, f.alphaShift));
    return v;
}

// Any null output pointer is skipped. On the 8-bit path *a is written only when the format has
// alpha, while the general path writes 0 to it in that case.
int UnpackPixelColor(const PixelFormat* format, std::uint32_t pixel, int* r, int* g, int* b, int* a) {
    const PixelFormat& f = *format;
    if (f.redBitCount == 8 && f.greenBitCount == 8 && f.blueBitCount == 8) {
        if (r) *r = static_cast<int>((pixel & f.redMask) >> f.redShift);
        if (g) *g = static_cast<int>((pixel & f.greenMask) >> f.greenShift);
        if (b) *b = static_cast<int>((pixel & f.blueMask) >> f.blueShift);
        if (a && f.alphaBitCount == 8) *a = static_cast<int>((pixel & f.alphaMask) >> f.alphaShift);
        else if (a && f.alphaBitCount != 0)
            *a = Scale255((pixel & f.alphaMask) >> f.alphaShift, f.alphaBitCount);
        return 0;
    }
    if (r) *r = Scale255((pixel & f.redMask) >> f.redShift, f.redBitCount);
    if (g) *g = Scale255((pixel & f.greenMask) >> f.greenShift, f.greenBitCount);
    if (b) *b = Scale255((pixel & f.blueMask) >> f.blueShift, f.blueBitCount);
    if (a) *a = f.alphaBitCount != 0 ? Scale255((pixel & f.alphaMask) >> f.alphaShift, f.alphaBitCount) : 0;
    return 0;
}

// Reads 2, 3 or 4 little-endian bytes; other sizes read as 0. Each channel is shifted so that its
// top bit lands at the top of its byte in the result, without filling the low bits: 5-bit red 31
// becomes 0xF80000. A format without alpha gives an alpha byte of 0.
std::uint32_t ReadBaseImagePixelARGB(const BASEIMAGE* image, int x, int y) {
    if (image->pixels == nullptr) return 0;
    const PixelFormat& f = image->format;
    const auto* p = static_cast<const std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch +
                    static_cast<std::ptrdiff_t>(x) * f.bytesPerPixel;
    std::uint32_t v = 0;
    switch (f.bytesPerPixel) {
        case 2: v = static_cast<std::uint32_t>(p[0] | p[1] << 8); break;
        case 3: v = static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16); break;
        case 4: v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                    static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24; break;
        default: break;
    }
    auto place = [v](std::uint32_t mask, int shift, int bits, int top) -> std::uint32_t {
        if (bits == 0) return 0;
        const std::uint32_t c = (v & mask) >> shift;
        const int s = top - bits;
        return s >= 0 ? c << s : c >> -s;
    };
    std::uint32_t out = place(f.blueMask, f.blueShift, f.blueBitCount, 8) |
                        place(f.greenMask, f.greenShift, f.greenBitCount, 16) |
                        place(f.redMask, f.redShift, f.redBitCount, 24);
    if (f.alphaBitCount != 0) out |= place(f.alphaMask, f.alphaShift, f.alphaBitCount, 32);
    return out;
}

// The hardware form is 0xFF in the top byte, then red, green and blue. On the software screen at
// depth 16, 255, 128, 0 packs to 0xF800 | 0x400 = 0xFC00; at other depths the spare top byte comes
// out as 0xFF.
std::uint32_t MakeScreenColorCodeFor(int hardware, int depth, int r, int g, int b) {
    if (hardware == 1) {
        return 0xFF000000u | (static_cast<std::uint32_t>(r & 0xFF) << 16) | (static_cast<std::uint32_t>(g) << 8) |
               static_cast<std::uint32_t>(b);
    }
    PixelFormat f;
    ScreenFormat(depth, &f);
    return PackRGB(f, r, g, b);
}

// This undoes MakeScreenColorCodeFor, but at depth 16 the dropped low bits do not come back:
// 0xFC00 splits to 255, 129, 0.
int SplitScreenColorCodeFor(int hardware, int depth, std::uint32_t code, int* r, int* g, int* b) {
    if (hardware == 1) {
        if (r) *r = static_cast<int>((code >> 16) & 0xFF);
        if (g) *g = static_cast<int>((code >> 8) & 0xFF);
        if (b) *b = static_cast<int>(code & 0xFF);
        return 0;
    }
    PixelFormat f;
    ScreenFormat(depth, &f);
    if (r) *r = Scale255((code & f.redMask) >> f.redShift, f.redBitCount);
    if (g) *g = Scale255((code & f.greenMask) >> f.greenShift, f.greenBitCount);
    if (b) *b = Scale255((code & f.blueMask) >> f.blueShift, f.blueBitCount);
    return 0;
}

// The hardware flag and depth are read at each call, so a code made before the screen changes may
// not split back to the same colour.
std::uint32_t MakeScreenColorCode(int r, int g, int b) {
    return MakeScreenColorCodeFor(ScreenHardwareFlag(), ScreenColorDepth(), r, g, b);
}

int SplitScreenColorCode(std::uint32_t code, int* r, int* g, int* b) {
    return SplitScreenColorCodeFor(ScreenHardwareFlag(), ScreenColorDepth(), code, r, g, b);
}

// Each value keeps only its low 8 bits, dropped by the masks or, for alpha, by the 32-bit shift: r
// = 0x1FF puts 0xFF in the red byte.
std::uint32_t PackColorARGB(int r, int g, int b, int a) {
    const auto ur = static_cast<std::uint32_t>(r), ug = static_cast<std::uint32_t>(g),
               ub = static_cast<std::uint32_t>(b), ua = static_cast<std::uint32_t>(a);
    return ((ur << 16) & 0xFFFFFFu) | ((ug << 8) & 0xFFFFu) | (ub & 0xFFu) | (ua << 24);
}

// Returns out so the call can be used inside an expression.
ColorFloat4* MakeColorFloat4(ColorFloat4* out, float r, float g, float b, float a) {
    out->r = r;
    out->g = g;
    out->b = b;
    out->a = a;
    return out;
}

// ---- start and end ----

int BaseImage_Initialize() {
    // A second start without a Terminate in between builds nothing and returns -1. The tables are
    // filled again at every start, and s_started is set only after the WIC factory call.
    if (s_started) return -1;
    for (int i = -512; i < 768; ++i)
        ClampByteTable[i + 512] = static_cast<std::uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
    for (int i = 0; i < 256; ++i) {
        YuvTableY[i] = (i - 16) * 19070;
        YuvTableVR[i] = (i - 128) * 26148;
        YuvTableUG[i] = (128 - i) * 6406;
        YuvTableVG[i] = (128 - i) * 13320;
        YuvTableUB[i] = (i - 128) * 33062;
    }
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) {
            ByteMulTable[i][j] = static_cast<std::uint8_t>(i * j / 255);
            const int q = j == 0 ? 0 : i * 255 / j;
            ByteDivTable[i][j] = static_cast<std::uint8_t>(q > 255 ? 255 : q);
        }
    }
    BaseImage_CreateWICFactory();
    s_started = 1;
    return 0;
}

// Releases the WIC factory; the tables keep their contents, and a later Initialize fills them
// again.
int BaseImage_Terminate() {
    if (!s_started) return -1;
    BaseImage_ReleaseWICFactory();
    s_started = 0;
    return 0;
}

}  // namespace RaZod
