// The image loading front: load options, the reader tables and their order, loading a file or a memory image
// into a base image with its post-processing, and the alpha companion image.
#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxBaseImageLoadInternal.h"
#include "Library/Main/DxBaseImageSave.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxUseCLib.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxBaseImageWin.h"

namespace RaZod {

// Ceiling that ImageBytesAllowed applies to every decoded pixel block and working buffer: 1 << 30
// bytes. A size of 0 is refused as well.
std::uint64_t ImageDecodeByteLimit = std::uint64_t{1} << 30;

UserImageReaderList UserImageReaders = {};
// All four load options start at zero, so FillImageLoadSettings copies zeros until they are set:
// no premultiplying, no decoding of compressed images and no transparent-colour pass.
ImageLoadDefaults ImageLoadOptions = {0, 0, 0, 0};
// RunImageLoaders reads this value. 0 tries the platform readers before the built-in table. 1
// tries them after it. Any other value never tries them.
int PlatformReadersLast = 0;

// Order matters because the first reader that returns 0 wins. ReadImagePNGOwn takes only memory
// streams, and LoadBaseImageOrDIB always hands it one, so it gets PNG data before ReadImagePNG.
// ReadImagePNG receives the stream only when the own reader refuses it. The final nullptr ends the
// walk in TryReaders.
const ImageReader BuiltinImageReaders[] = {
    ReadImageBMP, ReadImageJPEG, ReadImagePNGOwn, ReadImagePNG, ReadImageTGA,
    ReadImageDDS, ReadImageTIFF, ReadImageBGRA, ReadImageDBIM, nullptr,
};

// The second slot stays nullptr so that TryReaders stops after the platform reader.
ImageReader PlatformImageReaders[2] = {ReadImageWIC, nullptr};

namespace {

// Tries each reader of a null-ended table on a rewound stream and a cleared image; 0 at the first success.
int TryReaders(const ImageReader* table, StreamData* stream, BASEIMAGE* image, int formatOnly) {
    for (; *table != nullptr; ++table) {
        // A reader that failed may have moved the stream and filled part of the image, so each
        // attempt starts from byte 0 with a zeroed image.
        stream->Functions.Seek(stream->Stream, 0, 0);
        std::memset(image, 0, sizeof *image);
        if ((*table)(stream, image, formatOnly) == 0) return 0;
    }
    return -1;
}

// Every field must match exactly. Any difference, such as spare bits or a float flag, sends the
// image through the conversion in ApplyTransColor.
bool IsExactArgb8(const PixelFormat& f) {
    return f.compression == 0 && f.channelCount == 0 && f.isFloat == 0 && f.bytesPerPixel == 4 &&
           f.bitsPerPixel == 32 && f.spareBitCount == 0 && f.spareMask == 0 && f.redMask == 0xFF0000u &&
           f.greenMask == 0xFF00u && f.blueMask == 0xFFu && f.alphaMask == 0xFF000000u;
}

// The transparent-colour pass: the image becomes A8R8G8B8 and every opaque pixel of the transparent colour
// becomes 0 (transparent black, already premultiplied).
int ApplyTransColor(BASEIMAGE* image, std::uint32_t transColor) {
    // Compressed pixels are decoded first, so the conversion and the pixel walk below see plain
    // rows.
    if (image->format.compression != 0 && DecodeCompressedBaseImage(image, 1) != 0) return -1;
    if (!IsExactArgb8(image->format)) {
        BASEIMAGE converted = {};
        if (AllocBaseImageARGB8(image->width, image->height, &converted) != 0) return -1;
        // The pixels are copied into the new A8R8G8B8 buffer before the old image is released. The
        // converted image then takes its place.
        BltWholeBaseImage(0, 0, image, &converted);
        ReleaseBaseImage(image);
        *image = converted;
    }
    // Alpha is forced to 0xFF, so only opaque pixels can match. For example, transColor 0x12FF00FF
    // gives key 0xFFFF00FF. The 0x12 is dropped and any pixel with partial alpha is left alone.
    const std::uint32_t key = 0xFF000000u | (transColor & 0xFFFFFFu);
    for (int y = 0; y < image->height; ++y) {
        // The row offset is computed in ptrdiff_t, so y * pitch cannot overflow int on large
        // images.
        auto* row = static_cast<std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch;
        for (int x = 0; x < image->width; ++x) {
            std::uint32_t p;
            std::memcpy(&p, row + x * 4, 4);
            if (p == key) std::memset(row + x * 4, 0, 4);
        }
    }
    return 0;
}

}  // namespace

int InitImageLoadReaders(ImageLoadSettings* settings, int formatOnly) {
    // The count is clamped to 0..UserImageReaderMax. A count of -3 copies no readers, and an
    // oversized count copies only the first UserImageReaderMax entries.
    int count = UserImageReaders.count;
    if (count < 0) count = 0;
    if (count > UserImageReaderMax) count = UserImageReaderMax;
    for (int i = 0; i < count; ++i) settings->userReaders[i] = UserImageReaders.readers[i];
    settings->userReaderCount = count;
    settings->formatOnly = formatOnly;
    return 0;
}

// Takes a snapshot: the reader list, the stream function tables and the global load options are
// copied. Later changes to the globals do not affect settings that were already filled.
int FillImageLoadSettings(ImageLoadSettings* settings, int formatOnly) {
    InitImageLoadReaders(settings, formatOnly);
    settings->streamFunctions = *File_GetStreamFunctions();
    settings->fileStreamDataFunctions = *File_GetStreamDataFunctions();
    settings->memoryStreamDataFunctions = *File_GetMemoryStreamFunctions();
    settings->premultiplyAlpha = ImageLoadOptions.premultiplyAlpha;
    settings->decodeCompressed = ImageLoadOptions.decodeCompressed;
    settings->useTransColor = ImageLoadOptions.useTransColor;
    settings->transColor = ImageLoadOptions.transColor;
    return 0;
}

// Readers are tried in this order: user readers, then the platform and built-in tables in the
// order PlatformReadersLast selects. Each attempt gets a rewound stream and a zeroed image. User
// readers are called without formatOnly. Returns -1 when no reader accepts the data.
int RunImageLoaders(const ImageLoadSettings* settings, StreamData* stream, BASEIMAGE* image) {
    std::memset(image, 0, sizeof *image);
    // The count is clamped again here because the caller may have filled the settings itself.
    const int count = settings->userReaderCount < UserImageReaderMax ? settings->userReaderCount : UserImageReaderMax;
    for (int i = 0; i < count; ++i) {
        // Empty user slots are skipped rather than ending the list.
        if (settings->userReaders[i] == nullptr) continue;
        stream->Functions.Seek(stream->Stream, 0, 0);
        std::memset(image, 0, sizeof *image);
        if (settings->userReaders[i](stream, image) == 0) return 0;
    }
    if (PlatformReadersLast == 0 && TryReaders(PlatformImageReaders, stream, image, settings->formatOnly) == 0)
        return 0;
    if (TryReaders(BuiltinImageReaders, stream, image, settings->formatOnly) == 0) return 0;
    if (PlatformReadersLast == 1 && TryReaders(PlatformImageReaders, stream, image, settings->formatOnly) == 0)
        return 0;
    return -1;
}

int LoadBaseImageOrDIB(const ImageLoadSettings* settings, const char16_t* fileName, const void* memoryImage,
                       std::size_t memorySize, int fromMemory, int makeDIB, int reverseX, int notUseTransColor,
                       BASEIMAGE* image, void** outBitmapInfo, void** outBits) {
    void* fileBuffer = nullptr;
    MemoryStream* memory = nullptr;
    if (fromMemory == 0) {
        const StreamFunctions& files = settings->streamFunctions;
        if (fileName == nullptr || files.Open == nullptr) return -1;
        const StreamValue file = files.Open(fileName, 0, 1, 0);
        if (file == 0) return -1;
        // The file size is found by seeking to the end and reading the position, then the stream
        // is rewound for the read.
        files.Seek(file, 0, 2);
        const std::int64_t size = files.Tell(file);
        files.Seek(file, 0, 0);
        // A memory stream spans at most 4 GiB - 1 bytes.
        if (size > 0 && size <= 0xFFFFFFFFll) fileBuffer = DXALLOC(static_cast<std::size_t>(size));
        // A zero-length file never gets a buffer, and a short read also fails. Both paths close
        // the file before returning.
        if (fileBuffer == nullptr ||
            files.Read(fileBuffer, 1, static_cast<std::uint32_t>(size), file) != static_cast<std::uint32_t>(size)) {
            if (fileBuffer != nullptr) DXFREE(fileBuffer);
            files.Close(file);
            return -1;
        }
        files.Close(file);
        // The memory stream reads from fileBuffer, so the buffer must outlive the stream. Every
        // later return frees it through finish, after the stream has been closed.
        memory = File_CreateMemoryStream(fileBuffer, static_cast<std::uint32_t>(size));
    } else {
        // The caller's memory is read where it lies, with no copy. Sizes above 0xFFFFFFFF bytes
        // are refused because the stream length is 32-bit.
        if (memoryImage == nullptr || memorySize > 0xFFFFFFFFu) return -1;
        memory = File_CreateMemoryStream(memoryImage, static_cast<std::uint32_t>(memorySize));
    }
    if (memory == nullptr) {
        if (fileBuffer != nullptr) DXFREE(fileBuffer);
        return -1;
    }

    StreamData stream{settings->memoryStreamDataFunctions, reinterpret_cast<StreamValue>(memory)};
    BASEIMAGE local;
    const int found = RunImageLoaders(settings, &stream, &local);
    // The stream is closed as soon as the readers are done. Every return below goes through finish
    // so that fileBuffer is released.
    stream.Functions.Close(stream.Stream);
    auto finish = [&](int result) {
        if (fileBuffer != nullptr) DXFREE(fileBuffer);
        return result;
    };
    if (found != 0) return finish(-1);

    // A format-only load returns the header fields as the reader left them, with no
    // post-processing.
    if (settings->formatOnly != 0) {
        *image = local;
        return finish(0);
    }
    // Only the exact value 1 mirrors the image. Mirroring needs plain pixels, so any compression
    // is decoded first.
    if (reverseX == 1) {
        if (DecodeCompressedBaseImage(&local, 1) != 0) {
            ReleaseBaseImage(&local);
            return finish(-1);
        }
        MirrorBaseImageX(&local);
    }
    if (settings->decodeCompressed != 0 && DecodeCompressedBaseImage(&local, 1) != 0) {
        ReleaseBaseImage(&local);
        return finish(-1);
    }
    if (settings->premultiplyAlpha != 0) {
        int result;
        // The transparent-colour pass runs only inside the premultiply step. It also needs an
        // image with no alpha bits, the global option at exactly 1, and a caller that does not opt
        // out. In every other case the alpha is premultiplied instead.
        if (local.format.alphaBitCount == 0 && settings->useTransColor == 1 && notUseTransColor == 0)
            result = ApplyTransColor(&local, settings->transColor);
        else
            result = PremultiplyBaseImageAlpha(&local);
        if (result != 0) {
            ReleaseBaseImage(&local);
            return finish(-1);
        }
    }
    // In DIB mode the image argument is never written. The caller receives a zeroed-then-filled
    // BITMAPINFO from DXCALLOC, which the caller then owns, and the pixel pointer through outBits.
    if (makeDIB != 0) {
        if (outBitmapInfo == nullptr || outBits == nullptr || DecodeCompressedBaseImage(&local, 1) != 0) {
            ReleaseBaseImage(&local);
            return finish(-1);
        }
        auto* info = static_cast<Win32::BITMAPINFO*>(DXCALLOC(sizeof(Win32::BITMAPINFO)));
        const int made = info != nullptr ? BaseImageToBitmap(&local, info, outBits, 0, 0) : -1;
        if (made < 0) {
            if (info != nullptr) DXFREE(info);
            ReleaseBaseImage(&local);
            return finish(-1);
        }
        // With its own rows the bitmap no longer needs the decoded pixels; otherwise they are its rows.
        if (made == 1) ReleaseBaseImage(&local);
        *outBitmapInfo = info;
        return finish(0);
    }
    *image = local;
    return finish(0);
}

int LoadBaseImageOrDIBDefault(const char16_t* fileName, const void* memoryImage, std::size_t memorySize,
                              int fromMemory, int makeDIB, int reverseX, int notUseTransColor, BASEIMAGE* image,
                              void** outBitmapInfo, void** outBits) {
    ImageLoadSettings settings;
    // Uses the current global options and reader list, with formatOnly 0.
    FillImageLoadSettings(&settings, 0);
    return LoadBaseImageOrDIB(&settings, fileName, memoryImage, memorySize, fromMemory, makeDIB, reverseX,
                              notUseTransColor, image, outBitmapInfo, outBits);
}

// Returns -1 when the main image fails. Returns 1 when it loaded but no alpha companion did: there
// was no alphaImage, no file name for source 0, an unknown source, or the companion failed to
// load. Returns 0 when both loaded. The companion is always loaded with the transparent-colour
// pass allowed.
int LoadBaseImagePlusAlpha(const ImageLoadSettings* settings, const char16_t* fileName, const void* memoryImage,
                           std::size_t memorySize, int fromMemory, const void* alphaMemoryImage,
                           std::size_t alphaMemorySize, int alphaSource, BASEIMAGE* image, BASEIMAGE* alphaImage,
                           int reverseX, int notUseTransColor) {
    if (LoadBaseImageOrDIB(settings, fileName, memoryImage, memorySize, fromMemory, 0, reverseX, notUseTransColor,
                           image, nullptr, nullptr) != 0)
        return -1;
    if (alphaImage == nullptr) return 1;
    int result;
    if (alphaSource == 0) {
        if (fileName == nullptr) return 1;
        // The buffer is 3072 bytes, which is 1536 char16_t units.
        char16_t alphaName[3072 / sizeof(char16_t)];
        MakeAlphaImageFileName(fileName, alphaName, sizeof alphaName);
        result = LoadBaseImageOrDIB(settings, alphaName, nullptr, 0, 0, 0, reverseX, 0, alphaImage, nullptr, nullptr);
    } else if (alphaSource == 1) {
        result = LoadBaseImageOrDIB(settings, nullptr, alphaMemoryImage, alphaMemorySize, 1, 0, reverseX, 0,
                                    alphaImage, nullptr, nullptr);
    } else {
        return 1;
    }
    return result != 0 ? 1 : 0;
}

// Inserts "_a" before the last '.': "tex.png" becomes "tex_a.png" and "tex" becomes "tex_a". The
// last dot may sit in a directory part, so "dir.v/tex" becomes "dir_a.v/tex". Returns 0 in every
// case.
int MakeAlphaImageFileName(const char16_t* fileName, char16_t* buffer, std::size_t bufferBytes) {
    const int format = Char_GetWideCodeFormat();
    if (buffer == nullptr || bufferBytes < sizeof(char16_t)) return 0;
    static const char16_t empty[1] = {0};
    if (fileName == nullptr) fileName = empty;
    const auto* text = reinterpret_cast<const std::uint8_t*>(fileName);
    // Byte position of the last ".", or -1.
    long long dot = -1, end = 0;
    for (;;) {
        int bytes = 0;
        // The name is walked by character codes in the current wide format, so multi-unit
        // characters move `end` by their full byte length.
        const std::uint32_t code = Char_GetCharCode(text + end, format, &bytes);
        if (code == 0 || bytes <= 0) break;
        if (code == '.') dot = end;
        end += bytes;
    }
    const long long stem = dot >= 0 ? dot : end;
    auto* out = reinterpret_cast<std::uint8_t*>(buffer);
    // Room for "_a" and the terminator is kept back while the name before the dot is copied.
    std::size_t written = 0;
    const std::size_t unit = sizeof(char16_t);
    auto put = [&](std::uint32_t code) {
        // The copy stops while fewer than two units remain, which keeps room for the terminator. A
        // long stem is cut short here rather than overrunning the buffer.
        if (written + 2 * unit > bufferBytes) return false;
        const int n = Char_PutCharCode(code, format, out + written, static_cast<std::uint32_t>(bufferBytes - written - unit));
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
        return true;
    };
    for (long long at = 0; at < stem;) {
        int bytes = 0;
        const std::uint32_t code = Char_GetCharCode(text + at, format, &bytes);
        if (bytes <= 0 || !put(code)) break;
        at += bytes;
    }
    put('_');
    put('a');
    // The name is terminated here, so the result is a valid string even when no extension follows.
    std::memset(out + written, 0, unit);
    if (dot >= 0) {
        // The extension is copied from the dot onward into whatever bytes remain.
        const std::size_t left = bufferBytes - written;
        StringCopySafeW(reinterpret_cast<char16_t*>(out + written), static_cast<std::uint32_t>(left),
                        reinterpret_cast<const char16_t*>(text + dot));
    }
    return 0;
}

}  // namespace RaZod
