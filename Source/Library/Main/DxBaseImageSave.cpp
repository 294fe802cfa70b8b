// BMP and DDS writers, the JPEG and PNG savers, and conversions between base images and DIBs.
#include "Library/Main/DxBaseImageSave.h"

#include <cstring>

#include "Library/Main/DxLog.h"
#include "Library/Main/DxUseCLib.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxBaseImageWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/gdi/Gdi32Stretch.h"

namespace RaZod {

namespace {

// Little-endian fields into a byte buffer.
void Put16(std::uint8_t* p, std::uint32_t v) {
    // Stores the low byte first, so 0x4D42 becomes the bytes 0x42, 0x4D.
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    // Byte i takes bits 8*i to 8*i+7 of v, so 40 is stored as 28 00 00 00.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A save in progress: the temporary file and whether every write so far succeeded.
struct SaveFile {
    // Handle from File_OpenSaveTarget; null when opening failed.
    Win32::HANDLE File = nullptr;
    // Filled by File_OpenSaveTarget and passed back to File_FinishSaveTarget, so the same object
    // must be used from Open to Finish.
    char16_t Temporary[1024] = {};
    const char16_t* Name = nullptr;
    // Cleared by the first failed write; after that, Write skips everything, and Finish is told
    // the save failed.
    bool Ok = true;

    bool Open(const char16_t* name) {
        Name = name;
        // Stores the name for Finish; success is judged only by a non-null handle.
        File = File_OpenSaveTarget(name, Temporary, 1024);
        return File != nullptr;
    }
    void Write(const void* data, std::size_t bytes) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        // Once a write has failed, the rest of this buffer and all later buffers are dropped
        // rather than written at a wrong offset.
        while (Ok && bytes > 0) {
            // Each call writes at most 0x40000000 bytes so the count fits a DWORD; a 3 GiB buffer
            // takes three calls.
            const auto chunk = static_cast<Win32::DWORD>(bytes > 0x40000000u ? 0x40000000u : bytes);
            // The write call reports success with 0; any other value marks the whole save as
            // failed.
            Ok = File_WriteToWriteOnly(File, p, chunk, nullptr) == 0;
            p += chunk;
            bytes -= chunk;
        }
    }
    // Passes Ok so the finishing step can act on a failed save; its return value becomes the
    // saver's result.
    int Finish() { return File_FinishSaveTarget(File, Temporary, Name, Ok); }
};

std::uint8_t* PixelRow(const BASEIMAGE* image, int y) {
    // The row offset is computed in ptrdiff_t so y times pitch cannot overflow int on tall images.
    return static_cast<std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch;
}

bool IsExactRgb8(const PixelFormat& f) {
    // Accepts only a 3-byte layout whose bytes in memory are blue, green, red, which is also the
    // order of a 24-bit BI_RGB DIB, so such rows can be copied unchanged.
    return f.compression == 0 && f.channelCount == 0 && f.bitsPerPixel == 24 && f.bytesPerPixel == 3 &&
           f.redMask == 0xFF0000u && f.greenMask == 0xFF00u && f.blueMask == 0xFFu && f.alphaMask == 0;
}

// A block-compressed image decoded into a separate A8R8G8B8 image; a plain one as it is. `owned` is set when
// the result must be released.
bool PlainImage(BASEIMAGE* image, BASEIMAGE* plain, bool* owned) {
    *owned = false;
    // A plain image is shallow-copied and shares its pixels; owned stays false so the caller must
    // not release it.
    if (image->format.compression == 0) {
        *plain = *image;
        return true;
    }
    *plain = *image;
    // Decoding works on the copy, so the caller's image is untouched; on failure owned stays false
    // and nothing is released.
    if (DecodeCompressedBaseImage(plain, 0) != 0) return false;
    *owned = true;
    return true;
}

// One field of a 16-bit pixel, in the top bits of its byte.
std::uint8_t Field16(std::uint32_t value, std::uint32_t mask, int shift, int bits) {
    // A field width outside 1..8 yields 0, which also avoids a negative shift count below.
    if (bits <= 0 || bits > 8) return 0;
    // Moves the field to the top of the byte: a 5-bit field with mask 0x7C00 and shift 10, at full
    // value, gives 31 << 3 = 248.
    return static_cast<std::uint8_t>(((value & mask) >> shift) << (8 - bits));
}

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Writes an uncompressed image as a bottom-up BMP, 8-bit with palette for 8-bit images and 24-bit
// for every other accepted size; returns -1 on any failure, else Finish's result.
int SaveBmpPlain(const char16_t* fileName, BASEIMAGE* image) {
    const PixelFormat& f = image->format;
    const int bits = f.bitsPerPixel;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;  // channel formats: BMP cannot hold them
    if (image->pixels == nullptr || image->width <= 0 || image->height <= 0) return -1;
    const bool paletted = bits == 8;
    // BMP rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes rounded to 16 at 24
    // bits, and 5 rounded to 8 when paletted.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(image->width) * (paletted ? 1 : 3) + 3) / 4 * 4;
    const std::uint64_t dataBytes = rowBytes * static_cast<std::uint64_t>(image->height);
    // 54 is the 14-byte file header plus the 40-byte info header; a palette adds 256 entries of 4
    // bytes.
    const std::uint64_t headerBytes = 54 + (paletted ? 1024 : 0);
    // BMP size fields are 32-bit, so larger files are refused before any allocation.
    if (headerBytes + dataBytes > 0xFFFFFFFFu) return -1;

    // Zero-filled, so compression, image size, reserved fields and each palette entry's fourth
    // byte stay zero.
    auto* header = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(headerBytes)));
    if (header == nullptr) {
        Log_AddTextUtf16(u"BITMAPINFO構造体用メモリの確保に失敗しました\n");
        return -1;
    }
    // Also zero-filled; the padding bytes at the end of the row are never written and so stay zero
    // for every row.
    auto* row = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(rowBytes)));
    if (row == nullptr) {
        DXFREE(header);
        Log_AddTextUtf16(u"グラフィック保存用メモリの確保に失敗しました\n");
        return -1;
    }
    header[0] = 'B';
    header[1] = 'M';
    // Total file size, then the pixel data offset, the 40-byte info header size, width and a
    // positive height, which marks bottom-up row order.
    Put32(header + 2, static_cast<std::uint32_t>(headerBytes + dataBytes));
    Put32(header + 10, static_cast<std::uint32_t>(headerBytes));
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<std::uint32_t>(image->width));
    Put32(header + 22, static_cast<std::uint32_t>(image->height));
    Put16(header + 26, 1);
    // Every non-paletted input is written as 24-bit, whatever its own bit count.
    Put16(header + 28, paletted ? 8 : 24);
    if (paletted) {
        for (int i = 0; i < 256; ++i) {
            // Palette entries are stored blue, green, red, with the fourth byte left zero.
            header[54 + i * 4 + 0] = f.palette[i].blue;
            header[54 + i * 4 + 1] = f.palette[i].green;
            header[54 + i * 4 + 2] = f.palette[i].red;
        }
    }
    SaveFile out;
    // The file is opened only after both buffers exist, so an allocation failure leaves no file
    // behind.
    if (!out.Open(fileName)) {
        DXFREE(row);
        DXFREE(header);
        Log_AddTextUtf16(u"ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
        return -1;
    }
    out.Write(header, static_cast<std::size_t>(headerBytes));
    const int bpp = f.bytesPerPixel;
    // bgrx matches 4-byte pixels whose memory order is R, G, B, X, which need swapping; xrgb
    // matches memory order B, G, R already, for 3 or 4 bytes.
    const bool bgrx = bpp == 4 && f.blueMask == 0xFF0000u && f.greenMask == 0xFF00u && f.redMask == 0xFFu;
    const bool xrgb = (bpp == 4 || bpp == 3) && f.blueMask == 0xFFu && f.greenMask == 0xFF00u && f.redMask == 0xFF0000u;
    // Rows go out from the last image row to the first because the header declares a bottom-up
    // bitmap; the loop also stops after a failed write.
    for (int y = image->height - 1; y >= 0 && out.Ok; --y) {
        const std::uint8_t* in = PixelRow(image, y);
        if (paletted) {
            // Palette indexes are copied unchanged; the palette written above gives them their
            // colours.
            std::memcpy(row, in, static_cast<std::size_t>(image->width));
        } else {
            std::uint8_t* o = row;
            for (int x = 0; x < image->width; ++x, o += 3) {
                const std::uint8_t* p = in + static_cast<std::ptrdiff_t>(x) * bpp;
                if (bgrx) {
                    o[0] = p[2];
                    o[1] = p[1];
                    o[2] = p[0];
                } else if (xrgb) {
                    o[0] = p[0];
                    o[1] = p[1];
                    o[2] = p[2];
                } else if (bpp == 2) {
                    // 16-bit pixels are read little-endian and each field is widened by Field16.
                    const std::uint32_t v = static_cast<std::uint32_t>(p[0] | (p[1] << 8));
                    o[0] = Field16(v, f.blueMask, f.blueShift, f.blueBitCount);
                    o[1] = Field16(v, f.greenMask, f.greenShift, f.greenBitCount);
                    o[2] = Field16(v, f.redMask, f.redShift, f.redBitCount);
                } else {
                    // Any other layout is read pixel by pixel through ReadBaseImagePixelRGBA and
                    // clamped to 0..255.
                    int r = 0, g = 0, b = 0, a = 255;
                    ReadBaseImagePixelRGBA(image, x, y, &r, &g, &b, &a);
                    o[0] = Clamp(b);
                    o[1] = Clamp(g);
                    o[2] = Clamp(r);
                }
            }
        }
        out.Write(row, static_cast<std::size_t>(rowBytes));
    }
    // Buffers are freed before finishing; a failed write is reported through the Ok flag held by
    // out.
    DXFREE(row);
    DXFREE(header);
    return out.Finish();
}

}  // namespace

// Block-compressed images are decoded into a temporary copy first, since the BMP writer handles
// only plain pixels.
int SaveBaseImageBMP(const char16_t* fileName, BASEIMAGE* image) {
    if (fileName == nullptr || image == nullptr) return -1;
    BASEIMAGE plain;
    bool owned = false;
    if (!PlainImage(image, &plain, &owned)) return -1;
    const int result = SaveBmpPlain(fileName, &plain);
    // Only a decoded copy is released; a plain image's pixels still belong to the caller.
    if (owned) ReleaseBaseImage(&plain);
    return result;
}

// Writes faces times levels uncompressed images into one DDS file, laid out face by face with all
// mip levels of a face together; returns -1 on refusal or open failure, else Finish's result.
int SaveBaseImageDDS(const char16_t* fileName, BASEIMAGE* images, int cubeFlag, int mipCount) {
    if (fileName == nullptr || images == nullptr) return -1;
    const PixelFormat& f = images[0].format;
    if (f.compression != 0) return -1;
    const bool mips = mipCount >= 2;
    std::uint8_t header[128] = {};
    // The 4-byte magic is followed by a 124-byte header, 128 bytes in all.
    std::memcpy(header, "DDS ", 4);
    std::uint8_t* h = header + 4;
    Put32(h + 0, 124);
    // Header flags are 0x100F, with 0x20000 added when a mip count is written at the next offsets.
    Put32(h + 4, mips ? 0x2100Fu : 0x100Fu);
    Put32(h + 8, static_cast<std::uint32_t>(images[0].height));
    Put32(h + 12, static_cast<std::uint32_t>(images[0].width));
    // Pitch is the first image's width times bytes per pixel with no padding, matching the
    // unpadded rows written below.
    Put32(h + 16, static_cast<std::uint32_t>(images[0].width) * f.bytesPerPixel);
    Put32(h + 24, mips ? static_cast<std::uint32_t>(mipCount) : 0);
    Put32(h + 72, 32);
    // Caps word; it gains 2 below when the pixel format has an alpha mask.
    std::uint32_t caps = mips ? 0x401008u : 0x1000u;
    const int channels = f.channelCount;
    if (f.isFloat) {
        if (channels != 1 && channels != 2 && channels != 4) {
            Log_AddTextUtf16(u"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\n");
            return -1;
        }
        if (f.channelBits != 16 && f.channelBits != 32) {
            Log_AddTextUtf16(u"ＤＤＳセーブエラー：非対応のfloat型ビット数です\n");
            return -1;
        }
        // The code is base plus 0, 1 or 2 for 1, 2 or 4 channels; a 32-bit float pair gives 114 +
        // 1 = 115.
        const std::uint32_t base = f.channelBits == 16 ? 111 : 114;
        Put32(h + 76, 4);
        Put32(h + 80, base + (channels == 1 ? 0 : channels == 2 ? 1 : 2));
    } else if (channels != 0 && f.channelBits == 16) {
        if (channels != 1 && channels != 2 && channels != 4) {
            Log_AddTextUtf16(u"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\n");
            return -1;
        }
        Put32(h + 76, 4);
        Put32(h + 80, channels == 1 ? 81 : channels == 2 ? 34 : 36);
    } else if (channels != 0) {
        // 8-bit integer channels; no other channel format has a DDS form here.
        if (f.channelBits != 8 || channels > 4) return -1;
        // Row channels-1 gives the masks for that channel count; three channels give 0xFF0000,
        // 0xFF00, 0xFF and a 24-bit count.
        static const std::uint32_t masks[4][4] = {{0xFF, 0, 0, 0},
                                                  {0xFF00, 0xFF, 0, 0},
                                                  {0xFF0000, 0xFF00, 0xFF, 0},
                                                  {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}};
        Put32(h + 76, 64);
        Put32(h + 84, 8u * static_cast<std::uint32_t>(channels));
        for (int i = 0; i < 4; ++i) Put32(h + 88 + 4 * i, masks[channels - 1][i]);
    } else {
        // The masks are copied from the image format; an alpha mask turns pixel flag 64 into 65
        // and adds 2 to caps.
        const bool alpha = f.alphaMask != 0;
        Put32(h + 76, alpha ? 65 : 64);
        Put32(h + 84, f.bitsPerPixel);
        Put32(h + 88, f.redMask);
        Put32(h + 92, f.greenMask);
        Put32(h + 96, f.blueMask);
        Put32(h + 100, f.alphaMask);
        if (alpha) caps += 2;
    }
    Put32(h + 104, caps);
    // A cube map sets 0xFE00 in the second caps word and expects six faces.
    Put32(h + 108, cubeFlag ? 0xFE00u : 0);

    const int faces = cubeFlag ? 6 : 1;
    const int levels = mips ? mipCount : 1;
    // Every image must be plain, of the first image's pixel size, with its rows in place.
    for (int i = 0; i < faces * levels; ++i) {
        // Checked before the file is opened, so a refusal writes nothing; only the pixel size is
        // compared with the first image, not the dimensions.
        const BASEIMAGE& im = images[i];
        if (im.format.compression != 0 || im.format.bytesPerPixel != f.bytesPerPixel || im.width <= 0 ||
            im.height <= 0 || im.pixels == nullptr)
            return -1;
    }
    SaveFile out;
    if (!out.Open(fileName)) {
        Log_AddTextUtf16(u"ＤＤＳセーブ用ファイルのオープンに失敗しました\n");
        return -1;
    }
    out.Write(header, sizeof header);
    static const std::uint8_t zeros[8] = {};
    for (int face = 0; face < faces; ++face) {
        for (int level = 0; level < levels; ++level) {
            const BASEIMAGE& im = images[face * levels + level];
            // Source rows are found through pitch but written without padding, width times pixel
            // size each.
            const std::size_t rowBytes = static_cast<std::size_t>(im.width) * f.bytesPerPixel;
            for (int y = 0; y < im.height; ++y) out.Write(PixelRow(&im, y), rowBytes);
            const std::uint64_t levelBytes = static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(im.height);
            // With mips, a level under 8 bytes is padded to 8 with zeros: a 1 by 1 level at 4
            // bytes per pixel gets 4 zero bytes.
            if (mips && levelBytes < 8) out.Write(zeros, static_cast<std::size_t>(8 - levelBytes));
        }
    }
    return out.Finish();
}

int SaveBaseImageJPEG(const char16_t* fileName, BASEIMAGE* image, int quality, int option) {
    // Delegates to WriteImageJPEG with a null second argument; quality and option pass through
    // unchanged.
    return WriteImageJPEG(fileName, nullptr, image, quality, option);
}

int SaveBaseImagePNG(const char16_t* fileName, BASEIMAGE* image, int compressionLevel) {
    // Delegates to WriteImagePNG with a null second argument.
    return WriteImagePNG(fileName, nullptr, image, compressionLevel);
}

// ---- DIBs ----

int BaseImageToBitmap(BASEIMAGE* image, Win32::BITMAPINFO* info, void** bits, int copyFlag, int force24Bit) {
    // Returns -1 on refusal or failure, 0 when bits points straight at the image's own pixels, and
    // 1 when bits is a new DXCALLOC buffer.
    if (image == nullptr || info == nullptr || bits == nullptr || image->pixels == nullptr || image->width <= 0 ||
        image->height <= 0 || image->format.compression != 0)
        return -1;
    std::memset(info, 0, sizeof *info);
    Win32::BITMAPINFOHEADER& h = info->bmiHeader;
    h.biSize = 40;
    h.biWidth = image->width;
    // A negative height marks a top-down DIB, so rows keep the image's order.
    h.biHeight = -image->height;
    h.biPlanes = 1;
    h.biCompression = Win32::BI_RGB;
    const auto width = static_cast<std::size_t>(image->width), height = static_cast<std::size_t>(image->height);

    if (image->format.bitsPerPixel == 8 && force24Bit == 0) {
        h.biBitCount = 8;
        std::memcpy(info->bmiColors, image->format.palette, sizeof info->bmiColors);
        const std::size_t rowBytes = (width + 3) / 4 * 4;
        // The pixels are shared only when copyFlag is not 1 and the image pitch equals the DIB
        // stride; width 6 needs a stride of 8.
        if (copyFlag != 1 && rowBytes == static_cast<std::size_t>(image->pitch)) {
            *bits = image->pixels;
            return 0;
        }
        auto* rows = static_cast<std::uint8_t*>(DXCALLOC(rowBytes * height));
        if (rows == nullptr) return -1;
        // Only width bytes are copied per row; the zeroed padding stays zero.
        for (std::size_t y = 0; y < height; ++y) std::memcpy(rows + rowBytes * y, PixelRow(image, static_cast<int>(y)), width);
        *bits = rows;
        return 1;
    }

    h.biBitCount = 24;
    const std::size_t rowBytes = (width * 3 + 3) / 4 * 4;
    const bool rgb = IsExactRgb8(image->format);
    // Sharing also needs the exact blue, green, red byte layout tested by IsExactRgb8.
    if (rgb && copyFlag != 1 && rowBytes == static_cast<std::size_t>(image->pitch)) {
        *bits = image->pixels;
        return 0;
    }
    auto* rows = static_cast<std::uint8_t*>(DXCALLOC(rowBytes * height));
    if (rows == nullptr) return -1;
    if (rgb) {
        for (std::size_t y = 0; y < height; ++y)
            std::memcpy(rows + rowBytes * y, PixelRow(image, static_cast<int>(y)), width * 3);
    } else {
        PixelFormat target;
        SetPixelFormatRGB8(&target);
        const int rect[4] = {0, 0, image->width, image->height};
        // Any other plain format is converted over the whole image into 24-bit rows with the DIB
        // stride; on failure the new buffer is freed.
        if (ConvertPixelFormatBlt(rows, static_cast<int>(rowBytes), &target, image->pixels, image->pitch, &image->format,
                                  nullptr, 0, nullptr, 0, 0, rect, 0, 0, 0, 0, 0, 0, 0, 0) < 0) {
            DXFREE(rows);
            return -1;
        }
    }
    *bits = rows;
    return 1;
}

// Returns -1 and a zeroed image on failure, copyFlag itself when the image shares bits, and 1 when
// the pixels were allocated with DXALLOC.
int BitmapToBaseImage(const Win32::BITMAPINFO* info, const void* bits, BASEIMAGE* image, int copyFlag) {
    if (info == nullptr || bits == nullptr || image == nullptr) return -1;
    std::memset(image, 0, sizeof *image);
    const Win32::BITMAPINFOHEADER& h = info->bmiHeader;
    // INT32_MIN is refused because its negation below would overflow.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return -1;
    const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Caps the image at 2^30 bytes counted at 4 bytes per pixel: 16384 by 16384 passes, and 16385
    // by 16384 does not.
    if (static_cast<std::uint64_t>(width) * 4 * static_cast<std::uint64_t>(height) > (std::uint64_t{1} << 30)) return -1;
    image->width = width;
    image->height = height;
    const bool topDown = h.biHeight < 0;
    const int bitCount = h.biBitCount;
    bool direct = false;
    // Only top-down 16, 24 and 32-bit layouts are taken directly; bottom-up and other kinds go
    // through GDI below.
    if (topDown && (bitCount == 16 || bitCount == 24 || bitCount == 32) && h.biCompression == Win32::BI_BITFIELDS) {
        std::uint32_t masks[3];
        // With BI_BITFIELDS the red, green and blue masks occupy the first three colour-table
        // slots.
        std::memcpy(masks, info->bmiColors, sizeof masks);
        SetupPixelFormat(&image->format, bitCount, masks[0], masks[1], masks[2], 0, 0, 0, 0);
        direct = true;
    } else if (topDown && h.biCompression == Win32::BI_RGB && (bitCount == 16 || bitCount == 24 || bitCount == 32)) {
        // 32-bit BI_RGB has no direct form here, so it is refused with the image cleared.
        if (bitCount == 32) {
            std::memset(image, 0, sizeof *image);
            return -1;
        }
        if (bitCount == 16)
            SetPixelFormatX1R5G5B5(&image->format);
        else
            SetPixelFormatRGB8(&image->format);
        direct = true;
    }
    if (direct) {
        // Pitch is the DIB stride rounded up to 4 bytes: width 3 at 16 bits gives 6, rounded to 8.
        const std::size_t pitch = (static_cast<std::size_t>(width) * (bitCount / 8) + 3) / 4 * 4;
        image->pitch = static_cast<std::int32_t>(pitch);
        if (copyFlag != 1) {
            image->pixels = const_cast<void*>(bits);
            // The image then borrows the caller's bits and must not outlive them.
            return copyFlag;
        }
        image->pixels = DXALLOC(pitch * static_cast<std::size_t>(height));
        if (image->pixels == nullptr) {
            std::memset(image, 0, sizeof *image);
            return -1;
        }
        std::memcpy(image->pixels, bits, pitch * static_cast<std::size_t>(height));
        return 1;
    }

    // Every other kind is drawn into a 24-bit top-down section and taken from there.
    WinAPI_EnsureLoaded();
    // Describes a 24-bit top-down section; GDI does the palette lookup, row flipping and any
    // decoding when drawing into it.
    Win32::BITMAPINFO plain{};
    plain.bmiHeader.biSize = 40;
    plain.bmiHeader.biWidth = width;
    plain.bmiHeader.biHeight = -height;
    plain.bmiHeader.biPlanes = 1;
    plain.bmiHeader.biBitCount = 24;
    plain.bmiHeader.biCompression = Win32::BI_RGB;
    Win32::HDC dc = WINAPI_FN(CreateCompatibleDC)(nullptr);
    void* sectionBits = nullptr;
    Win32::HBITMAP section =
        dc != nullptr ? WINAPI_FN(CreateDIBSection)(dc, &plain, Win32::DIB_RGB_COLORS, &sectionBits, nullptr, 0) : nullptr;
    if (section == nullptr || sectionBits == nullptr) {
        Log_AddTextUtf16(u"ＤＩＢの作成に失敗しました3\n");
        if (section != nullptr) WINAPI_FN(DeleteObject)(section);
        if (dc != nullptr) WINAPI_FN(DeleteDC)(dc);
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    Win32::HGDIOBJ old = WINAPI_FN(SelectObject)(dc, section);
    WINAPI_FN(SetDIBitsToDevice)(dc, 0, 0, static_cast<Win32::DWORD>(width), static_cast<Win32::DWORD>(height), 0, 0,
                                 0, static_cast<Win32::UINT>(height), bits, info, Win32::DIB_RGB_COLORS);
    // The old object is selected back so the section can be deleted below.
    WINAPI_FN(SelectObject)(dc, old);
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    void* pixels = DXALLOC(rowBytes * static_cast<std::size_t>(height));
    if (pixels == nullptr) {
        Log_AddTextUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    } else {
        // The pixels are copied out because the section's memory goes away with DeleteObject.
        std::memcpy(pixels, sectionBits, rowBytes * static_cast<std::size_t>(height));
    }
    WINAPI_FN(DeleteObject)(section);
    WINAPI_FN(DeleteDC)(dc);
    if (pixels == nullptr) {
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    SetPixelFormatRGB8(&image->format);
    image->pitch = static_cast<std::int32_t>(rowBytes);
    image->pixels = pixels;
    return 1;
}

// Returns a new DIB section holding the source drawn into it, or null on failure; the caller owns
// the section.
Win32::HBITMAP CreateDIBGraph(const Win32::BITMAPINFO* info, const void* bits, int mirrorFlag,
                              PixelFormat* requestedFormat) {
    if (info == nullptr || bits == nullptr) return nullptr;
    const Win32::BITMAPINFOHEADER& source = info->bmiHeader;
    if (source.biWidth <= 0 || source.biHeight == 0 || source.biHeight == INT32_MIN) return nullptr;
    const int width = source.biWidth, height = source.biHeight < 0 ? -source.biHeight : source.biHeight;
    WinAPI_EnsureLoaded();
    Win32::HDC dc = WINAPI_FN(CreateCompatibleDC)(nullptr);
    if (dc == nullptr) return nullptr;
    auto* header = static_cast<Win32::BITMAPINFO*>(DXCALLOC(sizeof(Win32::BITMAPINFO)));
    if (header == nullptr) {
        Log_AddTextUtf16(u"メモリの確保に失敗しました in CreateDIBGraph \n");
        WINAPI_FN(DeleteDC)(dc);
        return nullptr;
    }
    Win32::BITMAPINFOHEADER& h = header->bmiHeader;
    h.biSize = 40;
    h.biWidth = width;
    // The new section is always top-down.
    h.biHeight = -height;
    h.biPlanes = 1;
    // Sets a BI_BITFIELDS header and writes the red, green and blue masks into the first three
    // colour-table slots.
    auto bitFields = [&](int bitCount, const PixelFormat& f) {
        h.biBitCount = static_cast<Win32::WORD>(bitCount);
        h.biCompression = Win32::BI_BITFIELDS;
        const std::uint32_t masks[3] = {f.redMask, f.greenMask, f.blueMask};
        std::memcpy(header->bmiColors, masks, sizeof masks);
    };
    // A 16-bit request always gets bit fields, whatever the source.
    if (requestedFormat != nullptr && requestedFormat->bitsPerPixel == 16) {
        bitFields(16, *requestedFormat);
    } else if (requestedFormat != nullptr && requestedFormat->bitsPerPixel > 24 && source.biBitCount != 24) {
        bitFields(requestedFormat->bitsPerPixel, *requestedFormat);
    } else if (requestedFormat != nullptr && requestedFormat->bitsPerPixel == 32 && source.biBitCount == 24) {
        h.biBitCount = 24;
        h.biCompression = Win32::BI_RGB;
        SetPixelFormatRGB8(requestedFormat);
    } else if (requestedFormat != nullptr) {
        h.biBitCount = requestedFormat->bitsPerPixel;
        h.biCompression = Win32::BI_RGB;
    } else if (source.biBitCount == 8) {
        h.biBitCount = 8;
        h.biCompression = source.biCompression;
        std::memcpy(header->bmiColors, info->bmiColors, sizeof header->bmiColors);
    } else {
        h.biBitCount = 24;
        h.biCompression = Win32::BI_RGB;
    }
    void* sectionBits = nullptr;
    Win32::HBITMAP section = WINAPI_FN(CreateDIBSection)(dc, header, Win32::DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    // The header is needed only for CreateDIBSection and is freed straight after.
    DXFREE(header);
    if (section == nullptr || sectionBits == nullptr) {
        Log_AddTextUtf16(section == nullptr ? u"ＤＩＢの作成に失敗しました3\n" : u"ＤＩＢの作成に失敗しました2\n");
        if (section != nullptr) WINAPI_FN(DeleteObject)(section);
        WINAPI_FN(DeleteDC)(dc);
        return nullptr;
    }
    Win32::HGDIOBJ old = WINAPI_FN(SelectObject)(dc, section);
    // Mirroring reads the source from column width-1 with a negative width, flipping it left to
    // right; without StretchDIBits the copy is unmirrored.
    if (mirrorFlag != 0 && WINAPI_FN(StretchDIBits) != nullptr) {
        WINAPI_FN(StretchDIBits)(dc, 0, 0, width, height, width - 1, 0, -width, height, bits, info,
                                 Win32::DIB_RGB_COLORS, Win32::SRCCOPY);
    } else {
        WINAPI_FN(SetDIBitsToDevice)(dc, 0, 0, static_cast<Win32::DWORD>(width), static_cast<Win32::DWORD>(height), 0, 0,
                                     0, static_cast<Win32::UINT>(height), bits, info, Win32::DIB_RGB_COLORS);
    }
    WINAPI_FN(SelectObject)(dc, old);
    // Only the DC is deleted; the section survives and is returned.
    WINAPI_FN(DeleteDC)(dc);
    return section;
}

Win32::HBITMAP LoadImageAsDIB(const char16_t* fileName, const void* memoryImage, std::size_t memorySize,
                              int fromMemory, int mirrorFlag, PixelFormat* requestedFormat) {
    ImageLoadSettings settings;
    FillImageLoadSettings(&settings, 0);
    BASEIMAGE image;
    std::memset(&image, 0, sizeof image);
    void* info = nullptr;
    void* bits = nullptr;
    // Any nonzero result counts as failure and yields a null handle.
    if (LoadBaseImageOrDIB(&settings, fileName, memoryImage, memorySize, fromMemory, 1, 0, 0, &image, &info, &bits) != 0)
        return nullptr;
    Win32::HBITMAP section =
        CreateDIBGraph(static_cast<const Win32::BITMAPINFO*>(info), bits, mirrorFlag, requestedFormat);
    // The loaded header and pixels are freed once CreateDIBGraph has drawn them into the new
    // section.
    DXFREE(info);
    DXFREE(bits);
    return section;
}

Win32::HBITMAP LoadImageFileAsDIB(const char16_t* fileName, int mirrorFlag, PixelFormat* requestedFormat) {
    // Loads from a file only, with no memory image.
    return LoadImageAsDIB(fileName, nullptr, 0, 0, mirrorFlag, requestedFormat);
}

}  // namespace RaZod
