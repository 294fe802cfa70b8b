// Operations in place on one base image: DXT block decoding, premultiplying, flips, single pixels, fills, circles and half-size copies.
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

struct Rgba {
    int r, g, b, a;
};

Rgba Expand565(u32 c) {
    return Rgba{static_cast<int>((c >> 11) & 31) * 255 / 31, static_cast<int>((c >> 5) & 63) * 255 / 63,
                static_cast<int>(c & 31) * 255 / 31, 255};
}

// Decodes one 8-byte colour block into 16 pixels (alpha 255, or 0 for DXT1's transparent entry).
void DecodeColorBlock(const u8* block, bool fourColor, Rgba out[16]) {
    const u32 c0 = static_cast<u32>(block[0] | block[1] << 8), c1 = static_cast<u32>(block[2] | block[3] << 8);
    Rgba colors[4];
    colors[0] = Expand565(c0);
    colors[1] = Expand565(c1);
    const Rgba& a = colors[0];
    const Rgba& b = colors[1];
    if (fourColor || c0 > c1) {
        colors[2] = Rgba{(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255};
        colors[3] = Rgba{(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255};
    } else {
        colors[2] = Rgba{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255};
        colors[3] = colors[2];
        colors[3].a = 0;
    }
    const u32 indexes = static_cast<u32>(block[4]) | static_cast<u32>(block[5]) << 8 |
                        static_cast<u32>(block[6]) << 16 | static_cast<u32>(block[7]) << 24;
    for (int i = 0; i < 16; ++i) out[i] = colors[(indexes >> (2 * i)) & 3];
}

u64 ReadLe64(const u8* p) {
    u64 v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void DecodeExplicitAlpha(const u8* block, Rgba px[16]) {
    const u64 bits = ReadLe64(block);
    for (int i = 0; i < 16; ++i) px[i].a = static_cast<int>((bits >> (4 * i)) & 0xF) * 17;
}

void DecodeInterpolatedAlpha(const u8* block, Rgba px[16]) {
    const int a0 = block[0], a1 = block[1];
    int table[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i) table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i) table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    u64 bits = 0;
    for (int i = 7; i >= 2; --i) bits = bits << 8 | block[i];
    for (int i = 0; i < 16; ++i) px[i].a = table[(bits >> (3 * i)) & 7];
}

// Undoes premultiplied colour; damaged data whose colour exceeds its alpha stays within 0..255.
void Unpremultiply(Rgba px[16]) {
    for (int i = 0; i < 16; ++i) {
        Rgba& p = px[i];
        if (p.a == 0) {
            p = Rgba{0, 0, 0, 0};
            continue;
        }
        auto div = [&](int c) {
            const int q = c * 255 / p.a;
            return q > 255 ? 255 : q;
        };
        p.r = div(p.r);
        p.g = div(p.g);
        p.b = div(p.b);
    }
}

u8* PixelAt(BASEIMAGE* image, int x, int y) {
    return static_cast<u8*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch +
           static_cast<std::ptrdiff_t>(x) * image->format.bytesPerPixel;
}

void StoreValue(u8* p, int bytes, u32 v) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

u32 LoadValue(const u8* p, int bytes) {
    u32 v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

bool IsExactArgb8(const PixelFormat& f) {
    return f.compression == 0 && f.channelCount == 0 && f.bitsPerPixel == 32 && f.bytesPerPixel == 4 && !f.isFloat &&
           f.spareMask == 0 && f.alphaMask == 0xFF000000u && f.redMask == 0xFF0000u && f.greenMask == 0xFF00u &&
           f.blueMask == 0xFFu;
}

// The pixel value a fill or circle writes: the raw low byte of r for 1-byte pixels.
u32 FillValue(const PixelFormat& f, int r, int g, int b, int a) {
    if (f.bytesPerPixel == 1) return static_cast<u32>(r) & 0xFFu;
    return PackPixelColor(&f, r, g, b, a);
}

void FillSpan(BASEIMAGE* image, int x1, int x2, int y, u32 value) {
    const int bytes = image->format.bytesPerPixel;
    u8* p = PixelAt(image, x1, y);
    if (bytes == 1) {
        std::memset(p, static_cast<int>(value & 0xFF), static_cast<std::size_t>(x2 - x1));
        return;
    }
    for (int x = x1; x < x2; ++x, p += bytes) StoreValue(p, bytes, value);
}

bool Drawable(const BASEIMAGE& image) {
    return image.format.compression == 0 && image.format.bytesPerPixel >= 1 && image.format.bytesPerPixel <= 4 &&
           image.pixels != nullptr;
}

}  // namespace

int DecodeCompressedBaseImage(BASEIMAGE* image, int releaseOld) {
    const int compression = image->format.compression;
    if (compression == 0) return 0;
    if (compression > 5) return -1;
    if (image->width <= 0 || image->height <= 0 || image->pixels == nullptr) return -1;
    const int faces = image->cubeFlag ? 6 : 1;
    const int blocksWide = (image->width + 3) / 4, blocksHigh = (image->height + 3) / 4;
    const long long pitch = static_cast<long long>(blocksWide) * 16;
    const long long faceSize = pitch * blocksHigh * 4;
    if (faceSize * faces > 0x7FFFFFFF) return -1;
    u8* out = static_cast<u8*>(DXALLOC(static_cast<std::size_t>(faceSize * faces)));
    if (out == nullptr) return -1;

    const long long storedFace = GetBaseImageDataSize(image);
    const bool alphaBlock = compression >= 2;
    const int blockBytes = alphaBlock ? 16 : 8;
    for (int face = 0; face < faces; ++face) {
        const u8* src = static_cast<const u8*>(image->pixels) + storedFace * face;
        u8* dst = out + faceSize * face;
        for (int by = 0; by < blocksHigh; ++by) {
            for (int bx = 0; bx < blocksWide; ++bx, src += blockBytes) {
                Rgba px[16];
                DecodeColorBlock(alphaBlock ? src + 8 : src, alphaBlock, px);
                if (compression == 2 || compression == 3) DecodeExplicitAlpha(src, px);
                if (compression == 4 || compression == 5) DecodeInterpolatedAlpha(src, px);
                if (compression == 2 || compression == 4) Unpremultiply(px);
                for (int y = 0; y < 4; ++y) {
                    u8* row = dst + (static_cast<long long>(by) * 4 + y) * pitch + static_cast<long long>(bx) * 16;
                    for (int x = 0; x < 4; ++x) {
                        const Rgba& p = px[4 * y + x];
                        row[x * 4 + 0] = static_cast<u8>(p.b);
                        row[x * 4 + 1] = static_cast<u8>(p.g);
                        row[x * 4 + 2] = static_cast<u8>(p.r);
                        row[x * 4 + 3] = static_cast<u8>(p.a);
                    }
                }
            }
        }
    }
    if (releaseOld) DXFREE(image->pixels);
    image->pixels = out;
    SetPixelFormatARGB8(&image->format);
    image->pitch = static_cast<int>(pitch);
    // Only level 0 of each face was decoded.
    image->mipCount = 1;
    return 0;
}

int PremultiplyBaseImageAlpha(BASEIMAGE* image) {
    if (image->format.alphaBitCount == 0) return 0;
    if (image->format.compression != 0 && DecodeCompressedBaseImage(image, 1) != 0) return -1;
    if (!IsExactArgb8(image->format)) {
        BASEIMAGE old = *image;
        if (AllocBaseImageARGB8(old.width, old.height, image) != 0) {
            *image = old;
            return -1;
        }
        BltBaseImageRect(0, 0, old.width, old.height, 0, 0, &old, image);
        if (old.pixels != nullptr) DXFREE(old.pixels);
    }
    for (int y = 0; y < image->height; ++y) {
        u8* p = PixelAt(image, 0, y);
        for (int x = 0; x < image->width; ++x, p += 4) {
            const int a = p[3];
            p[0] = ByteMulTable[p[0]][a];
            p[1] = ByteMulTable[p[1]][a];
            p[2] = ByteMulTable[p[2]][a];
        }
    }
    return 0;
}

int FlipBaseImageY(BASEIMAGE* image) {
    if (image->format.compression != 0) return -1;
    const int bytes = image->format.bytesPerPixel;
    if (bytes < 1 || bytes > 4 || image->pixels == nullptr) return 0;
    const std::size_t rowBytes = static_cast<std::size_t>(image->width) * bytes;
    u8 tmp[256];
    for (int i = 0; i < image->height / 2; ++i) {
        u8* a = PixelAt(image, 0, i);
        u8* b = PixelAt(image, 0, image->height - 1 - i);
        for (std::size_t done = 0; done < rowBytes;) {
            const std::size_t n = rowBytes - done < sizeof tmp ? rowBytes - done : sizeof tmp;
            std::memcpy(tmp, a + done, n);
            std::memcpy(a + done, b + done, n);
            std::memcpy(b + done, tmp, n);
            done += n;
        }
    }
    return 0;
}

int MirrorBaseImageX(BASEIMAGE* image) {
    if (image->width == 0 || image->height == 0) return -1;
    // Blocks cannot be mirrored pixel by pixel.
    if (image->format.compression != 0) return -1;
    const int bytes = image->format.bytesPerPixel;
    if (bytes < 1 || bytes > 4 || image->pixels == nullptr) return 0;
    for (int y = 0; y < image->height; ++y) {
        for (int i = 0; i < image->width / 2; ++i) {
            u8* a = PixelAt(image, i, y);
            u8* b = PixelAt(image, image->width - 1 - i, y);
            u8 tmp[4];
            std::memcpy(tmp, a, static_cast<std::size_t>(bytes));
            std::memcpy(a, b, static_cast<std::size_t>(bytes));
            std::memcpy(b, tmp, static_cast<std::size_t>(bytes));
        }
    }
    return 0;
}

int ReadBaseImagePixelRGBA(BASEIMAGE* image, int x, int y, int* r, int* g, int* b, int* a) {
    if (image->format.compression != 0 && DecodeCompressedBaseImage(image, 1) != 0) return -1;
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(image->height))
        return -1;
    const PixelFormat& f = image->format;
    int* out[4] = {r, g, b, a};
    const u8* p = PixelAt(image, x, y);
    if (f.isFloat) {
        if (f.channelBits != 16 && f.channelBits != 32) return -1;
        for (int c = 0; c < f.channelCount && c < 4; ++c) {
            if (out[c] == nullptr) continue;
            float v;
            if (f.channelBits == 16) {
                u16 h;
                std::memcpy(&h, p + c * 2, 2);
                v = HalfToFloat(h);
            } else {
                std::memcpy(&v, p + c * 4, 4);
            }
            *out[c] = static_cast<int>(v * 255.0f);
        }
        return 0;
    }
    if (f.bytesPerPixel == 1) {
        const PaletteColor& e = f.palette[p[0]];
        if (r) *r = e.red;
        if (g) *g = e.green;
        if (b) *b = e.blue;
        if (a) *a = e.alpha;
        return 0;
    }
    if (f.channelCount == 0 && f.bytesPerPixel >= 2 && f.bytesPerPixel <= 4) {
        UnpackPixelColor(&f, LoadValue(p, f.bytesPerPixel), r, g, b, a);
        return 0;
    }
    return -1;
}

int WriteBaseImagePixelRGBA(BASEIMAGE* image, int x, int y, int r, int g, int b, int a) {
    if (image->format.compression != 0 && DecodeCompressedBaseImage(image, 1) != 0) return -1;
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(image->height))
        return -1;
    const PixelFormat& f = image->format;
    u8* p = PixelAt(image, x, y);
    if (f.isFloat) {
        if (f.channelBits != 16 && f.channelBits != 32) return -1;
        const int in[4] = {r, g, b, a};
        for (int c = 0; c < f.channelCount && c < 4; ++c) {
            const float v = static_cast<float>(in[c]) / 255.0f;
            if (f.channelBits == 16) {
                const u16 h = static_cast<u16>(FloatToHalf(v));
                std::memcpy(p + c * 2, &h, 2);
            } else {
                std::memcpy(p + c * 4, &v, 4);
            }
        }
        return 0;
    }
    if (f.bytesPerPixel >= 1 && f.bytesPerPixel <= 4) StoreValue(p, f.bytesPerPixel, PackPixelColor(&f, r, g, b, a));
    return 0;
}

int FillBaseImage(BASEIMAGE* image, int r, int g, int b, int a) {
    if (!Drawable(*image)) return 0;
    const u32 value = FillValue(image->format, r, g, b, a);
    for (int y = 0; y < image->height; ++y) FillSpan(image, 0, image->width, y, value);
    return 0;
}

int FillBaseImageRect(BASEIMAGE* image, int x, int y, int w, int h, int r, int g, int b, int a) {
    if (w <= 0 || h <= 0) return -1;
    long long x1 = x, y1 = y, x2 = static_cast<long long>(x) + w, y2 = static_cast<long long>(y) + h;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > image->width) x2 = image->width;
    if (y2 > image->height) y2 = image->height;
    if (x1 >= x2 || y1 >= y2) return -1;
    // Block data has no pixels to fill.
    if (image->format.compression != 0) return -1;
    if (!Drawable(*image)) return 0;
    const u32 value = FillValue(image->format, r, g, b, a);
    for (long long row = y1; row < y2; ++row)
        FillSpan(image, static_cast<int>(x1), static_cast<int>(x2), static_cast<int>(row), value);
    return 0;
}

int DrawCircleOnBaseImage(BASEIMAGE* image, int cx, int cy, int radius, int r, int g, int b, int a, int fillFlag) {
    if (!Drawable(*image)) return 0;
    u32 value = PackPixelColor(&image->format, r, g, b, a);
    if (image->format.bytesPerPixel == 1) value &= 0xFF;
    const int bytes = image->format.bytesPerPixel;
    const int W = image->width, H = image->height;

    if (!fillFlag) {
        auto plot = [&](long long px, long long py) {
            if (px < 0 || py < 0 || px >= W || py >= H) return;
            StoreValue(PixelAt(image, static_cast<int>(px), static_cast<int>(py)), bytes, value);
        };
        const long long X = cx, Y = cy;
        plot(X + radius, Y);
        plot(X - radius, Y);
        plot(X, Y + radius);
        plot(X, Y - radius);
        long long x = 0, y = radius, d = 3 - 2LL * radius;
        for (;;) {
            if (d < 0) {
                d += 4 * x + 6;
            } else {
                d += 4 * (x - y) + 10;
                --y;
            }
            ++x;
            if (x > y) break;
            plot(X + x, Y + y);
            plot(X - x, Y + y);
            plot(X + x, Y - y);
            plot(X - x, Y - y);
            plot(X + y, Y + x);
            plot(X - y, Y + x);
            plot(X + y, Y - x);
            plot(X - y, Y - x);
        }
        return 0;
    }

    // Filled: each row's widest half-width over the walk, then every row filled once.
    if (H <= 0) return 0;
    auto* halfWidth = static_cast<int*>(DXALLOC(sizeof(int) * static_cast<std::size_t>(H)));
    if (halfWidth == nullptr) return -1;
    for (int i = 0; i < H; ++i) halfWidth[i] = -1;
    auto reach = [&](long long row, long long half) {
        const long long yy = static_cast<long long>(cy) + row;
        if (yy < 0 || yy >= H) return;
        if (half > halfWidth[yy]) halfWidth[yy] = static_cast<int>(half);
    };
    long long x = 0, y = radius, d = 3 - 2LL * radius;
    for (;;) {
        reach(x, y);
        reach(-x, y);
        reach(y, x);
        reach(-y, x);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
        if (x > y) break;
    }
    for (int row = 0; row < H; ++row) {
        if (halfWidth[row] < 0) continue;
        long long x1 = static_cast<long long>(cx) - halfWidth[row], x2 = static_cast<long long>(cx) + halfWidth[row] + 1;
        if (x1 < 0) x1 = 0;
        if (x2 > W) x2 = W;
        if (x1 < x2) FillSpan(image, static_cast<int>(x1), static_cast<int>(x2), row, value);
    }
    DXFREE(halfWidth);
    return 0;
}

int BltHalfScaled(const PixelFormat* format, void* destPixels, int destPitch, const void* srcPixels, int srcPitch,
                  int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight) {
    if ((srcWidth != 1 && srcWidth % 2 != 0) || (srcHeight != 1 && srcHeight % 2 != 0)) return -1;
    const int bits = format->bitsPerPixel;
    const bool one = srcWidth == 1 && srcHeight == 1;
    if (bits != 16 && bits != 32) return one ? 0 : -1;
    const int bytes = bits / 8;
    auto src = [&](int x, int y) {
        return LoadValue(static_cast<const u8*>(srcPixels) + static_cast<std::ptrdiff_t>(srcY + y) * srcPitch +
                             static_cast<std::ptrdiff_t>(srcX + x) * bytes,
                         bytes);
    };
    auto dst = [&](int x, int y) {
        return static_cast<u8*>(destPixels) + static_cast<std::ptrdiff_t>(destY + y) * destPitch +
               static_cast<std::ptrdiff_t>(destX + x) * bytes;
    };
    if (one) {
        StoreValue(dst(0, 0), bytes, src(0, 0));
        return 0;
    }
    const u32 masks[4] = {format->redMask, format->greenMask, format->blueMask, format->alphaMask};
    const int shifts[4] = {format->redShift, format->greenShift, format->blueShift, format->alphaShift};
    auto average = [&](const u32* p, int n, int down) {
        u32 out = 0;
        for (int c = 0; c < 4; ++c) {
            if (masks[c] == 0) continue;
            u32 sum = 0;
            for (int i = 0; i < n; ++i) sum += (p[i] & masks[c]) >> shifts[c];
            out |= ((sum >> down) << shifts[c]) & masks[c];
        }
        return out;
    };
    const int stepX = srcWidth == 1 ? 1 : 2, stepY = srcHeight == 1 ? 1 : 2;
    for (int y = 0; y * stepY < srcHeight; ++y) {
        for (int x = 0; x * stepX < srcWidth; ++x) {
            u32 p[4];
            int n = 0;
            for (int dy = 0; dy < stepY; ++dy)
                for (int dx = 0; dx < stepX; ++dx) p[n++] = src(x * stepX + dx, y * stepY + dy);
            StoreValue(dst(x, y), bytes, average(p, n, n == 4 ? 2 : 1));
        }
    }
    return 0;
}

}  // namespace RaZod
