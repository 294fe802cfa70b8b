// Memory images: creation, views, copies and fills, the run-length and premultiplied caches, the draw state
// and the blend tables of the software renderer.
#include "Library/Main/RoDizOdu.h"

#include <cstring>
#include <vector>

#include "Library/Main/VeVovori.h"

namespace RaZod {

// Filled by BuildMemImgBlendRampTable.
std::uint8_t MemImgBlendRampTable[256];
std::int32_t MemImgDefaultPixelType;
Win32::RECT MemImgDrawArea;
std::int32_t MemImgBlendMode;
std::int32_t MemImgBlendParam;
std::uint32_t MemImgDrawBright = 0xFFFFFF;

// Filled by BuildMemImgBlendTables: [w][a][b] = (a x w + b x (63 - w)) / 63.
std::uint8_t MemImgLerp6Table[64][64][64];
// [a][b] = a x b / 255, truncated.
std::int32_t MemImgMulTable[256][256];
// [i][256 + d] = i x d / 255 for d from -255 to 255. Division truncates toward zero. Column 0 is
// set to 0.
std::int32_t MemImgSignedMulTable[256][512];

namespace {

// Index (type * 4 + alpha * 2 + palette) of the eight formats of types 0 and 1, then types 2 and 3.
PixelFormat s_formats[10];
// Set once a slot of s_formats has been filled, so each format is built on its first request only.
bool s_formatReady[10];

// A palette image stores one index byte per pixel whatever its type. R5G6B5 with alpha takes 4
// bytes, with alpha in byte 2. An unknown type gives 0.
int BytesPerPixel(int pixelType, int hasPalette, int hasAlpha) {
    if (hasPalette) return 1;
    switch (pixelType) {
        case MemImgType_R5G6B5: return hasAlpha ? 4 : 2;
        case MemImgType_X8R8G8B8: return 4;
        case MemImgType_Value8: return 1;
        case MemImgType_Value16: return 2;
        default: return 0;
    }
}

// Gives back every buffer of a body and the body itself.
void FreeBody(MemImgBase* base) {
    // Borrowed pixels belong to the caller and are not freed. The work table lies inside the
    // palette table, so it is only cleared.
    if (!base->pixelsBorrowed) DXFREE(base->pixelBuffer);
    DXFREE(base->premultipliedBuffer);
    DXFREE(base->runLengthData);
    DXFREE(base->paletteTable);
    base->pixelBuffer = nullptr;
    base->premultipliedBuffer = nullptr;
    base->runLengthData = nullptr;
    base->paletteTable = nullptr;
    base->paletteWorkTable = nullptr;
    DXFREE(base);
}

// 0 transparent, 1 opaque, 2 translucent.
int PixelClass(const MemImgBase* base, const std::uint8_t* p) {
    // With alpha, only the alpha byte decides the class. Otherwise the raw little-endian value, or
    // the palette index, is compared with transColor.
    if (base->hasAlpha) {
        const std::uint8_t a = base->pixelType == MemImgType_R5G6B5 ? p[2] : p[3];
        return a == 0 ? 0 : a == 255 ? 1 : 2;
    }
    std::uint32_t value;
    if (base->hasPalette) {
        value = p[0];
    } else if (base->pixelType == MemImgType_R5G6B5) {
        value = static_cast<std::uint32_t>(p[0] | p[1] << 8);
    } else {
        value = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    return value == base->transColor ? 0 : 1;
}

void WriteRunLengthData(const MEMIMG* image) {
    const MemImgBase* base = image->base;
    const int bpp = GetMemImgBytesPerPixel(base);
    std::uint8_t* out = base->runLengthData;
    // Each byte holds the class times 0x40 plus the run length minus 1, and a run is at most 64
    // pixels. Example: 100 opaque pixels give 0x40 + 63, then 0x40 + 35. Each row ends with
    // MemImgRun_EndOfRow, so a row needs at most width + 1 bytes.
    for (int y = 0; y < image->height; ++y) {
        const std::uint8_t* row = image->pixels + static_cast<std::ptrdiff_t>(y) * base->pitch;
        int x = 0;
        while (x < image->width) {
            const int kind = PixelClass(base, row + x * bpp);
            int count = 1;
            while (count < 64 && x + count < image->width && PixelClass(base, row + (x + count) * bpp) == kind) ++count;
            *out++ = static_cast<std::uint8_t>(kind * 0x40 + count - 1);
            x += count;
        }
        *out++ = MemImgRun_EndOfRow;
    }
}

void WritePremultipliedCopy(const MEMIMG* image) {
    const MemImgBase* base = image->base;
    for (int y = 0; y < image->height; ++y) {
        const std::ptrdiff_t rowOffset = static_cast<std::ptrdiff_t>(y) * base->pitch;
        const std::uint8_t* src = image->pixels + rowOffset;
        std::uint8_t* dst = image->premultipliedPixels + rowOffset;
        // Both layouts take four bytes per pixel. The copy uses the same pitch and row offsets as
        // the pixels.
        for (int x = 0; x < image->width; ++x, src += 4, dst += 4) {
            if (base->pixelType == MemImgType_X8R8G8B8) {
                const unsigned a = src[3];
                // Each channel is multiplied by alpha and shifted right by 8, so alpha 255 maps
                // 200 to 199.
                dst[0] = static_cast<std::uint8_t>(src[0] * a >> 8);
                dst[1] = static_cast<std::uint8_t>(src[1] * a >> 8);
                dst[2] = static_cast<std::uint8_t>(src[2] * a >> 8);
                dst[3] = static_cast<std::uint8_t>(a);
            } else {
                const std::uint32_t v = static_cast<std::uint32_t>(src[0] | src[1] << 8);
                const std::uint32_t a = src[2];
                // Each 5-6-5 field is multiplied by alpha and masked at its position raised by 8
                // bits, then shifted back. Example: red 31, alpha 128: 0xF800 x 128 = 0x7C0000,
                // masked to 0x780000, shifted to 0x7800, giving red 15. Alpha goes to byte 2.
                const std::uint32_t r = ((v & 0xF800u) * a & 0xF800u << 8) >> 8;
                const std::uint32_t g = ((v & 0x07E0u) * a & 0x07E0u << 8) >> 8;
                const std::uint32_t b = ((v & 0x001Fu) * a & 0x001Fu << 8) >> 8;
                const std::uint32_t out = r | g | b | a << 16;
                dst[0] = static_cast<std::uint8_t>(out);
                dst[1] = static_cast<std::uint8_t>(out >> 8);
                dst[2] = static_cast<std::uint8_t>(out >> 16);
                dst[3] = src[3];
            }
        }
    }
}

bool RectInside(int x, int y, int width, int height, int limitWidth, int limitHeight) {
    // The sums are taken in long long so x + width cannot overflow int.
    return x >= 0 && y >= 0 && width > 0 && height > 0 && static_cast<long long>(x) + width <= limitWidth &&
           static_cast<long long>(y) + height <= limitHeight;
}

}  // namespace

int GetMemImgBytesPerPixel(const MemImgBase* base) {
    return BytesPerPixel(base->pixelType, base->hasPalette, base->hasAlpha);
}

PixelFormat* GetMemImgPixelFormat(int pixelType, int hasAlpha, int hasPalette) {
    if (pixelType < 0 || pixelType > 3) return nullptr;
    const int alpha = hasAlpha ? 1 : 0;
    const int palette = hasPalette ? 1 : 0;
    // Example: type 1 with alpha and palette uses index 4 + 2 + 1 = 7. Types 2 and 3 ignore the
    // flags and use 8 and 9.
    const int index = pixelType <= 1 ? pixelType * 4 + alpha * 2 + palette : 6 + pixelType;
    PixelFormat* f = &s_formats[index];
    if (s_formatReady[index]) return f;
    switch (pixelType) {
        case MemImgType_R5G6B5:
            SetupPixelFormat(f, palette ? 8 : alpha ? 32 : 16, 0xF800, 0x7E0, 0x1F, alpha ? 0xFF0000u : 0, 0, 0, 0);
            break;
        case MemImgType_X8R8G8B8:
            SetupPixelFormat(f, palette ? 8 : 32, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000u : 0, 0, 0, 0);
            break;
        case MemImgType_Value8: SetupPixelFormat(f, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0); break;
        default: SetupPixelFormat(f, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0); break;
    }
    s_formatReady[index] = true;
    return f;
}

int SetupMemImg(MEMIMG* image, int width, int height, int pitch, std::uint32_t transColor, int pixelType,
                int hasPalette, int hasAlpha, int makeDrawBuffers, void* userPixels) {
    // An image already marked valid is refused. An unmarked image that holds a body keeps that
    // body and reuses its buffers.
    if (image == nullptr || image->magic == MemImgMagic) return -1;
    if (width < 0 || height < 0 || pixelType < 0 || pixelType > 3) return -1;
    const bool newBody = image->base == nullptr;
    if (newBody) {
        image->base = static_cast<MemImgBase*>(DXCALLOC(sizeof(MemImgBase)));
        if (image->base == nullptr) return -1;
    }
    MemImgBase* base = image->base;
    // A body left by a failed set-up holds nothing (see Fail); one handed in by the caller is reused as it is.
    auto Fail = [&] {
        FreeBody(base);
        image->base = nullptr;
        return -1;
    };

    // Value types have neither palette nor alpha, and a palette image has no alpha. The flags are
    // then reduced to 0 or 1, which the format index and the byte count rely on.
    if (pixelType >= MemImgType_Value8) {
        hasPalette = 0;
        hasAlpha = 0;
    } else if (hasPalette) {
        hasAlpha = 0;
    }
    hasPalette = hasPalette ? 1 : 0;
    hasAlpha = hasAlpha ? 1 : 0;
    base->width = width;
    base->height = height;
    base->refCount = 1;
    base->useTransColor = 1;
    base->transColor = transColor;
    base->pixelType = pixelType;
    base->hasPalette = hasPalette;
    base->hasAlpha = hasAlpha;
    base->premultipliedValid = 0;
    base->runLengthValid = 0;

    // 2048 bytes: the palette in the first 1024, the work copy in the second.
    if (hasPalette) {
        if (base->paletteTable == nullptr) base->paletteTable = static_cast<std::uint8_t*>(DXCALLOC(2048));
        if (base->paletteTable == nullptr) return Fail();
        std::memset(base->paletteTable, 0, 2048);
        base->paletteWorkTable = base->paletteTable + 1024;
    } else {
        DXFREE(base->paletteTable);
        base->paletteTable = nullptr;
        base->paletteWorkTable = nullptr;
    }

    const int bpp = BytesPerPixel(pixelType, hasPalette, hasAlpha);
    const long long rowBytes = static_cast<long long>(width) * bpp;
    // A pitch of -1 rounds the row up to 16 bytes. Example: width 10 at 2 bytes is 20 bytes,
    // giving pitch 32. The checks keep pitch x height within int.
    long long usedPitch = pitch == -1 ? (rowBytes + 15) / 16 * 16 : pitch;
    if (usedPitch < rowBytes || usedPitch > 0x7FFFFFFF || usedPitch * height > 0x7FFFFFFFLL) return Fail();
    base->pitch = static_cast<std::int32_t>(usedPitch);
    // pitchShift is the exponent when the pitch is a power of two that the row size rounds up to.
    // Example: row 20, pitch 32 gives 5. Row 3, padded pitch 16 gives -1.
    const long long unrounded = pitch == -1 ? rowBytes : usedPitch;
    int shift = 0;
    while ((1LL << shift) < unrounded) ++shift;
    base->pitchShift = (1LL << shift) == usedPitch ? shift : -1;
    base->format = GetMemImgPixelFormat(pixelType, hasAlpha, hasPalette);

    const std::size_t bytes = static_cast<std::size_t>(usedPitch) * static_cast<std::size_t>(height);
    // A reused body drops its old pixels unless they were borrowed.
    if (!newBody && !base->pixelsBorrowed) DXFREE(base->pixelBuffer);
    if (userPixels != nullptr) {
        base->pixelBuffer = static_cast<std::uint8_t*>(userPixels);
        base->pixelsBorrowed = 1;
    } else {
        base->pixelsBorrowed = 0;
        // At least one byte is allocated, so a zero-size image still gets a buffer.
        base->pixelBuffer = static_cast<std::uint8_t*>(DXALLOC(bytes > 0 ? bytes : 1));
        if (base->pixelBuffer == nullptr) return Fail();
    }

    if (makeDrawBuffers) {
        if (hasAlpha && base->premultipliedBuffer == nullptr) {
            base->premultipliedBuffer = static_cast<std::uint8_t*>(DXALLOC(bytes > 0 ? bytes : 1));
            if (base->premultipliedBuffer == nullptr) return Fail();
        }
        if (pixelType != MemImgType_Value8 && base->runLengthData == nullptr) {
            // Width + 5 bytes per row covers one run byte per pixel plus the end-of-row byte.
            const std::size_t runBytes = (static_cast<std::size_t>(width) + 5) * static_cast<std::size_t>(height);
            base->runLengthData = static_cast<std::uint8_t*>(DXALLOC(runBytes > 0 ? runBytes : 1));
            if (base->runLengthData == nullptr) return Fail();
        }
    }

    image->width = width;
    image->height = height;
    image->pixels = base->pixelBuffer;
    image->premultipliedPixels = base->premultipliedBuffer;
    // The magic is written last, after every other field is set.
    image->magic = MemImgMagic;
    return 0;
}

int CreateMemImg(MEMIMG* image, int width, int height, int pixelType) {
    if (image == nullptr) return -1;
    // Zeroing leaves base null, so SetupMemImg makes a new body. Pitch -1 pads rows; type -1 picks
    // the default type.
    std::memset(image, 0, sizeof *image);
    return SetupMemImg(image, width, height, -1, 0, pixelType == -1 ? MemImgDefaultPixelType : pixelType, 0, 0, 0,
                       nullptr);
}

void ReleaseMemImg(MEMIMG* image) {
    if (image == nullptr || image->magic != MemImgMagic) return;
    // The body is shared by all views of it and freed when the last reference goes.
    if (image->base != nullptr && --image->base->refCount <= 0) FreeBody(image->base);
    image->base = nullptr;
    image->magic = 0;
}

int IsMemImgValid(const MEMIMG* image) {
    return image != nullptr && image->magic == MemImgMagic && image->base != nullptr ? 1 : 0;
}

void MakeMemImgSubImage(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height) {
    if (view == nullptr || !IsMemImgValid(source)) return;
    // A rectangle that does not fit leaves view as it was. A zero-size view is accepted.
    if (x < 0 || y < 0 || width < 0 || height < 0 || static_cast<long long>(x) + width > source->width ||
        static_cast<long long>(y) + height > source->height)
        return;
    MemImgBase* base = source->base;
    const std::ptrdiff_t offset =
        static_cast<std::ptrdiff_t>(x) * GetMemImgBytesPerPixel(base) + static_cast<std::ptrdiff_t>(y) * base->pitch;
    MEMIMG made{};
    made.magic = MemImgMagic;
    made.width = width;
    made.height = height;
    made.pixels = source->pixels + offset;
    // A premultiplied view exists only when the body has a premultiplied buffer.
    made.premultipliedPixels = base->premultipliedBuffer != nullptr ? source->premultipliedPixels + offset : nullptr;
    made.base = base;
    // The new reference is taken before the old view lets go, so a view of its own body (or of itself) keeps it.
    ++base->refCount;
    ReleaseMemImg(view);
    *view = made;
}

void CopyBaseImageToMemImg(const BASEIMAGE* image, const BASEIMAGE* alphaImage, MEMIMG* target, int srcX,
                           int srcY, int width, int height, int destX, int destY, int transFlag) {
    if (image == nullptr || !IsMemImgValid(target)) return;
    if (!RectInside(srcX, srcY, width, height, image->width, image->height) ||
        !RectInside(destX, destY, width, height, target->width, target->height))
        return;
    if (alphaImage != nullptr && !RectInside(srcX, srcY, width, height, alphaImage->width, alphaImage->height)) return;
    MemImgBase* base = target->base;
    const int srcRect[4] = {srcX, srcY, srcX + width, srcY + height};
    // Value images are converted without alpha image or transparency. Other images pass both, and
    // with a palette and no alpha image the converter's result plus one becomes the palette count.
    if (base->pixelType >= MemImgType_Value8) {
        if (ConvertPixelFormatBlt(target->pixels, base->pitch, base->format, image->pixels, image->pitch,
                                  &image->format, nullptr, 0, nullptr, destX, destY, srcRect, 0, 0, 0, 0, 1, 1, 0,
                                  0) < 0)
            return;
    } else {
        const int result = ConvertPixelFormatBlt(
            target->pixels, base->pitch, base->format, image->pixels, image->pitch, &image->format,
            alphaImage != nullptr ? alphaImage->pixels : nullptr, alphaImage != nullptr ? alphaImage->pitch : 0,
            alphaImage != nullptr ? &alphaImage->format : nullptr, destX, destY, srcRect, 0, transFlag,
            base->transColor, 0, 0, 0, 0, 0);
        if (result < 0) return;
        if (alphaImage == nullptr && base->hasPalette) base->paletteCount = result + 1;
    }

    if (base->hasPalette) {
        for (int i = 0; i < 256; ++i) {
            const PaletteColor& c = image->format.palette[i];
            if (base->pixelType == MemImgType_R5G6B5) {
                // R5G6B5 palette entries take the top 5, 6 and 5 bits in 2 bytes. Example: red
                // 255, green 128, blue 0 gives 0xF800 | 0x400 = 0xFC00. Other types store 4 bytes
                // with red at bit 16.
                const std::uint16_t v =
                    static_cast<std::uint16_t>((c.red >> 3) << 11 | (c.green >> 2) << 5 | (c.blue >> 3));
                std::memcpy(base->paletteTable + i * 2, &v, 2);
            } else {
                const std::uint32_t v = static_cast<std::uint32_t>(c.red) << 16 | c.green << 8 | c.blue;
                std::memcpy(base->paletteTable + i * 4, &v, 4);
            }
        }
        std::memcpy(base->paletteWorkTable, base->paletteTable, 1024);
    }
    // Only colour images without alpha take the transparency flag from the copy.
    if (base->pixelType <= MemImgType_X8R8G8B8 && !base->hasAlpha) base->useTransColor = transFlag != 0 ? 1 : 0;
    base->premultipliedValid = 0;
    base->runLengthValid = 0;

    // The caches are rebuilt only when the copy covered the whole target; otherwise they stay
    // marked stale.
    if (width == target->width && height == target->height && base->pixelType <= MemImgType_X8R8G8B8 &&
        base->runLengthData != nullptr) {
        base->runLengthValid = 1;
        if (base->hasAlpha && base->premultipliedBuffer != nullptr) {
            base->premultipliedValid = 1;
            WritePremultipliedCopy(target);
        }
        WriteRunLengthData(target);
    }
}

int CopyMemImgRect(MEMIMG* target, const MEMIMG* source, const Win32::RECT* sourceRect, int destX, int destY) {
    if (!IsMemImgValid(target) || !IsMemImgValid(source)) return -1;
    const Win32::RECT whole{0, 0, source->width, source->height};
    // A null rectangle means the whole source.
    const Win32::RECT r = sourceRect != nullptr ? *sourceRect : whole;
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // The converter does not clip: a rectangle outside either image would read or write past its pixels.
    if (!RectInside(r.left, r.top, width, height, source->width, source->height) ||
        !RectInside(destX, destY, width, height, target->width, target->height))
        return -1;
    const int rect[4] = {r.left, r.top, r.right, r.bottom};
    if (target->base == source->base) {
        // Both rectangles lie in one body and may overlap: copy the source out first.
        const int bpp = GetMemImgBytesPerPixel(source->base);
        const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
        std::vector<std::uint8_t> copy(rowBytes * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(copy.data() + rowBytes * static_cast<std::size_t>(y),
                        source->pixels + static_cast<std::ptrdiff_t>(r.top + y) * source->base->pitch +
                            static_cast<std::ptrdiff_t>(r.left) * bpp,
                        rowBytes);
        const int whole[4] = {0, 0, width, height};
        // The staged copy is tightly packed, so its pitch is rowBytes and its rectangle starts at
        // 0, 0.
        return ConvertPixelFormatBlt(target->pixels, target->base->pitch, target->base->format, copy.data(),
                                     static_cast<int>(rowBytes), source->base->format, nullptr, 0, nullptr, destX,
                                     destY, whole, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    return ConvertPixelFormatBlt(target->pixels, target->base->pitch, target->base->format, source->pixels,
                                 source->base->pitch, source->base->format, nullptr, 0, nullptr, destX, destY, rect,
                                 0, 0, 0, 0, 0, 0, 0, 0);
}

void FillMemImgRect(MEMIMG* image, const Win32::RECT* rect, std::uint32_t value) {
    if (!IsMemImgValid(image)) return;
    Win32::RECT r{0, 0, image->width, image->height};
    if (rect != nullptr) {
        if (rect->left > r.left) r.left = rect->left;
        if (rect->top > r.top) r.top = rect->top;
        if (rect->right < r.right) r.right = rect->right;
        if (rect->bottom < r.bottom) r.bottom = rect->bottom;
    }
    // The rectangle is clipped to the image, and an empty result fills nothing.
    if (r.right <= r.left || r.bottom <= r.top) return;
    const int bpp = image->base->format != nullptr ? image->base->format->bytesPerPixel : 0;
    if (bpp != 1 && bpp != 2 && bpp != 4) return;
    // The first row is filled pixel by pixel (little-endian, as the pixels are stored), the others are copies of it.
    const std::size_t rowBytes = static_cast<std::size_t>(r.right - r.left) * static_cast<std::size_t>(bpp);
    const std::ptrdiff_t pitch = image->base->pitch;
    std::uint8_t* first = image->pixels + static_cast<std::ptrdiff_t>(r.top) * pitch + r.left * bpp;
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    // When all bytes of the value are equal, one memset fills the row. Example: 0xFFFF at 2 bytes.
    if (bpp == 1 || std::memcmp(bytes, bytes + 1, static_cast<std::size_t>(bpp) - 1) == 0) {
        std::memset(first, bytes[0], rowBytes);
    } else if (bpp == 2) {
        for (std::size_t x = 0; x < rowBytes; x += 2) std::memcpy(first + x, bytes, 2);
    } else {
        for (std::size_t x = 0; x < rowBytes; x += 4) std::memcpy(first + x, bytes, 4);
    }
    for (int y = r.top + 1; y < r.bottom; ++y)
        std::memcpy(first + static_cast<std::ptrdiff_t>(y - r.top) * pitch, first, rowBytes);
}

int BuildMemImgBlendTables() {
    // Each row is a running sum: the product grows by one factor per step, and only the division remains.
    for (int w = 0; w < 64; ++w) {
        for (int a = 0; a < 64; ++a) {
            int sum = a * w;
            for (int b = 0; b < 64; ++b, sum += 63 - w) MemImgLerp6Table[w][a][b] = static_cast<std::uint8_t>(sum / 63);
        }
    }
    for (int a = 0; a < 256; ++a) {
        int sum = 0;
        // Example: a = b = 128 gives 16384 / 255 = 64.
        for (int b = 0; b < 256; ++b, sum += a) MemImgMulTable[a][b] = sum / 255;
    }
    for (int i = 0; i < 256; ++i) {
        MemImgSignedMulTable[i][0] = 0;
        int sum = -255 * i;
        for (int d = -255; d <= 255; ++d, sum += i) MemImgSignedMulTable[i][256 + d] = sum / 255;
    }
    return 0;
}

void BuildMemImgBlendRampTable(int border, int range) {
    // Example: border 128, range 255: r = 256, a = 128 x (256 + 256) / 256 = 256, so v = i and the
    // ramp is the identity. Values are capped at 255 and floored at 0 only when a is 256 or more.
    const int r = range + 1;
    if (r == 0) return;  // a range of -1 has no ramp
    const int a = border * (65536 / r + 256) / 256;
    for (int i = 0; i < 256; ++i) {
        int v = i * 256 / r + 256 - a;
        if (v > 255) v = 255;
        if (a >= 256 && v < 0) v = 0;
        MemImgBlendRampTable[i] = static_cast<std::uint8_t>(v);
    }
}

int SetMemImgDefaultPixelType(int pixelType) {
    MemImgDefaultPixelType = pixelType;
    return 0;
}

int SetMemImgDrawArea(const Win32::RECT* rect) {
    // A null rectangle keeps the current area.
    if (rect != nullptr) MemImgDrawArea = *rect;
    return 0;
}

int SetMemImgBlendMode(int mode, int param) {
    MemImgBlendMode = mode;
    MemImgBlendParam = param;
    return 0;
}

int SetMemImgDrawBright(std::uint32_t bright) {
    MemImgDrawBright = bright;
    return 0;
}

}  // namespace RaZod
