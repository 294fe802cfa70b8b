// The library's own image readers: Windows bitmaps, Truevision TGA, DirectDraw surfaces and the raw "BGRA" and
// "DBIM" dumps.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxBaseImageLoadInternal.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/gdi/Gdi32Dib.h"

namespace RaZod {

namespace {

using u8 = std::uint8_t;
using u64 = std::uint64_t;

// Refuses any size that ImageBytesAllowed rejects before narrowing it to size_t, so the cast only
// runs on accepted sizes. It returns null both on refusal and when DXALLOC fails.
void* AllocBlock(u64 bytes) { return ImageBytesAllowed(bytes) ? DXALLOC(static_cast<std::size_t>(bytes)) : nullptr; }

// Same checks as AllocBlock, then zero-filled, so any byte a decoder never writes reads as zero.
void* AllocClearedBlock(u64 bytes) {
    void* block = AllocBlock(bytes);
    if (block != nullptr) std::memset(block, 0, static_cast<std::size_t>(bytes));
    return block;
}

// The rest of the stream from the current position, in a block of its own (null when empty or too large).
u8* ReadRest(ImageStream& s, std::int64_t streamSize, u64* bytes) {
    // A negative position, or one at or past streamSize, gives null with *bytes left at 0. An
    // empty rest of stream is therefore never allocated.
    const std::int64_t at = s.Tell();
    *bytes = 0;
    if (at < 0 || at >= streamSize) return nullptr;
    // The count of bytes still in the stream. For example, a 1000-byte stream read up to position
    // 54 leaves 946.
    const u64 left = static_cast<u64>(streamSize - at);
    auto* buffer = static_cast<u8*>(AllocBlock(left));
    if (buffer == nullptr) return nullptr;
    *bytes = s.ReadSome(buffer, left);
    return buffer;
}

// Copies the first count entries into the format's palette and forces the fourth component to 0 on
// each of them.
void SetPaletteNoAlpha(PixelFormat* f, const PaletteColor* entries, int count) {
    for (int i = 0; i < count; ++i) f->palette[i] = PaletteColor{entries[i].blue, entries[i].green, entries[i].red, 0};
}

// ---- BMP ----

// A mask of one run of set bits (an empty mask counts as one).
bool ContiguousMask(std::uint32_t m) {
    // Zero must be answered here, because the shift loop below would never end on a zero mask.
    if (m == 0) return true;
    while ((m & 1) == 0) m >>= 1;
    // After the trailing zeros are shifted off, m & (m + 1) is zero only when the remaining bits
    // are all ones. For example, 0x7E0 becomes 0x3F, and 0x3F & 0x40 is 0, giving true. But 0x5
    // stays 0x5, and 0x5 & 0x6 is 4, giving false.
    return (m & (m + 1)) == 0;
}

// Chooses how ReadImageBMP decodes a file. Rle8 and Rle4 expand run lengths into one index byte
// per pixel. Bits1 and Bits4 unpack packed indices the same way. Plain rows are read as stored.
// System hands the data to ConvertBmpThroughSystem, which always yields 24-bit rows.
enum class BmpKind { Rle8, Rle4, Bits1, Bits4, Plain, System };

// The system converts what the reader itself does not decode: a memory context, a top-down 24-bit section and
// the file's rows drawn into it.
int ConvertBmpThroughSystem(const u8* data, u64 dataBytes, int width, int height, int bitCount,
                            std::uint32_t compression, const PaletteColor* palette, const std::uint32_t* masks,
                            BASEIMAGE* image) {
    // Each Windows entry point used below is checked before any of them is called. A missing one
    // logs the failure and returns -1.
    WinAPI_EnsureLoaded();
    // height keeps its sign for the source header, where a positive value means rows are stored
    // bottom-up. The section itself is given -absHeight so that its rows always stand top-down.
    const int absHeight = height < 0 ? -height : height;
    if (!WINAPI_HAS(CreateCompatibleDC) || !WINAPI_HAS(CreateDIBSection) || !WINAPI_HAS(SetDIBitsToDevice) ||
        !WINAPI_HAS(SelectObject) || !WINAPI_HAS(DeleteObject) || !WINAPI_HAS(DeleteDC)) {
        Log_AddTextUtf16(u"ＤＩＢの作成に失敗しました3\n");
        return -1;
    }
    Win32::HDC dc = WINAPI_FN(CreateCompatibleDC)(nullptr);
    auto* section = static_cast<Win32::BITMAPINFO*>(std::calloc(1, sizeof(Win32::BITMAPINFO)));
    auto* source = static_cast<Win32::BITMAPINFO*>(std::calloc(1, sizeof(Win32::BITMAPINFO)));
    void* bits = nullptr;
    Win32::HBITMAP bitmap = nullptr;
    // The section is only created when the context and both headers exist. Otherwise bitmap stays
    // null and the check below fails.
    if (dc != nullptr && section != nullptr && source != nullptr) {
        section->bmiHeader.biSize = sizeof(Win32::BITMAPINFOHEADER);
        section->bmiHeader.biWidth = width;
        section->bmiHeader.biHeight = -absHeight;
        section->bmiHeader.biPlanes = 1;
        section->bmiHeader.biBitCount = 24;
        section->bmiHeader.biCompression = Win32::BI_RGB;
        // bits receives the section's pixel memory. That memory belongs to bitmap, so it must be
        // copied out before cleanUp deletes the bitmap.
        bitmap = WINAPI_FN(CreateDIBSection)(dc, section, Win32::DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    // Releases the bitmap, then the context, then both headers. Each handle is tested and free
    // accepts null, so the same lambda serves every exit after this point.
    auto cleanUp = [&]() {
        if (bitmap != nullptr) WINAPI_FN(DeleteObject)(bitmap);
        if (dc != nullptr) WINAPI_FN(DeleteDC)(dc);
        std::free(section);
        std::free(source);
    };
    if (bitmap == nullptr || bits == nullptr) {
        Log_AddTextUtf16(u"ＤＩＢの作成に失敗しました3\n");
        cleanUp();
        return -1;
    }
    // The source header describes the file's data as stored, with its own bit count, compression
    // and signed height, so the system both decodes it and flips bottom-up rows.
    Win32::BITMAPINFOHEADER& h = source->bmiHeader;
    h.biSize = sizeof(Win32::BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<Win32::WORD>(bitCount);
    h.biCompression = compression;
    // The data that is really there bounds what the system reads.
    h.biSizeImage = static_cast<Win32::DWORD>(dataBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : dataBytes);
    // For bit-field data the red, green and blue masks take the place of the first three colour
    // entries.
    if (compression == Win32::BI_BITFIELDS) {
        std::memcpy(&source->bmiColors[0], &masks[0], 4);
        std::memcpy(&source->bmiColors[1], &masks[1], 4);
        std::memcpy(&source->bmiColors[2], &masks[2], 4);
    } else {
        for (int i = 0; i < 256; ++i)
            source->bmiColors[i] = Win32::RGBQUAD{palette[i].blue, palette[i].green, palette[i].red, 0};
    }
    // While the section is selected into the context, SetDIBitsToDevice draws into the section's
    // memory. The previous object is put back before cleanUp deletes the bitmap.
    Win32::HGDIOBJ old = WINAPI_FN(SelectObject)(dc, bitmap);
    // Draws all absHeight scan lines from the origin. The return value is the number of lines the
    // system managed to draw.
    const int drawn = WINAPI_FN(SetDIBitsToDevice)(dc, 0, 0, static_cast<Win32::DWORD>(width),
                                                   static_cast<Win32::DWORD>(absHeight), 0, 0, 0,
                                                   static_cast<Win32::UINT>(absHeight), data, source,
                                                   Win32::DIB_RGB_COLORS);
    WINAPI_FN(SelectObject)(dc, old);
    // A bitmap the system could not draw is refused rather than returned black.
    if (drawn <= 0) {
        cleanUp();
        return -1;
    }
    // Rows of 3 bytes per pixel, rounded up to a multiple of 4. For example, width 5 gives 15
    // bytes, rounded to 16.
    const u64 stride = (static_cast<u64>(width) * 3 + 3) / 4 * 4;
    void* pixels = AllocBlock(stride * static_cast<u64>(absHeight));
    if (pixels == nullptr) {
        Log_AddTextUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        cleanUp();
        return -1;
    }
    // The copy must happen before cleanUp, because deleting the bitmap frees the memory at bits.
    std::memcpy(pixels, bits, static_cast<std::size_t>(stride * static_cast<u64>(absHeight)));
    cleanUp();
    SetPixelFormatRGB8(&image->format);
    image->pitch = static_cast<int>(stride);
    image->pixels = pixels;
    return 0;
}

// ---- TGA ----

struct TgaHeader {
    // The fields follow the order of the 18-byte header, because ReadImageTGA fills this struct
    // positionally from the raw bytes.
    int idLength, colorMapType, imageType, firstIndex, mapLength, mapEntryBits, xOrigin, yOrigin, width, height,
        pixelDepth, descriptor;
};

// Expands TGA packets of `bytes`-byte values into count pixels; packets are clipped to the image. False when the
// data ends before every pixel is written (a file cut short).
bool ExpandTgaPackets(const u8* data, u64 size, int bytes, u8* out, u64 count) {
    // pos indexes the packet data and done counts the pixels already written to out.
    u64 pos = 0, done = 0;
    while (done < count && pos < size) {
        const u8 head = data[pos++];
        // The low seven bits plus one give the pixel count. For example, a head of 0x83 covers 4
        // pixels and is a run packet, because bit 7 is set.
        u64 n = static_cast<u64>(head & 0x7F) + 1;
        // Clipping n keeps a packet that overruns the image from writing past the count pixels.
        if (n > count - done) n = count - done;
        if (head & 0x80) {
            // A run packet repeats one value n times. If that value is missing, expansion stops,
            // leaving done short of count.
            if (pos + static_cast<u64>(bytes) > size) break;
            for (u64 i = 0; i < n; ++i) std::memcpy(out + (done + i) * bytes, data + pos, bytes);
            pos += bytes;
            done += n;
        } else {
            // A raw packet copies n values, or as many whole values as remain. A short copy ends
            // the loop.
            const u64 available = (size - pos) / bytes;
            const u64 take = n < available ? n : available;
            std::memcpy(out + done * bytes, data + pos, static_cast<std::size_t>(take * bytes));
            pos += take * bytes;
            done += take;
            if (take < n) break;
        }
    }
    // Running out of data before done reaches count returns false. Surplus data after the last
    // pixel is ignored.
    return done == count;
}

// ---- DDS ----

struct DdsFormatRow {
    // A row is matched by code against the FourCC field. Rows that are float, or that have 16 bits
    // and a channel count, go to SetupPixelFormat's channel form. All other rows go to its mask
    // form with red, green, blue and alpha. A code of 0xFFFFFFFF ends the scan.
    std::uint32_t code;
    int isFloat, channels, bits;
    std::uint32_t red, green, blue, alpha;
};

// The Direct3D 9 format codes a DDS file may name in its FourCC field.
const DdsFormatRow DDSFormatTable[] = {
    {20, 0, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {21, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {22, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {23, 0, 0, 16, 0xF800, 0x7E0, 0x1F, 0},
    {24, 0, 0, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {25, 0, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {26, 0, 0, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {27, 0, 0, 8, 0xE0, 0x1C, 0x3, 0},
    {29, 0, 0, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {30, 0, 0, 16, 0xF00, 0xF0, 0xF, 0},
    {31, 0, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {32, 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {33, 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {34, 0, 2, 16, 0, 0, 0, 0},
    {35, 0, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {36, 0, 4, 16, 0, 0, 0, 0},
    {81, 0, 1, 16, 0, 0, 0, 0},
    {111, 1, 1, 16, 0, 0, 0, 0},
    {112, 1, 2, 16, 0, 0, 0, 0},
    {113, 1, 4, 16, 0, 0, 0, 0},
    {114, 1, 1, 32, 0, 0, 0, 0},
    {115, 1, 2, 32, 0, 0, 0, 0},
    {116, 1, 4, 32, 0, 0, 0, 0},
    {0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0},
};

}  // namespace

// Fills width, height, pitch and format. When formatOnly is non-zero it stops before reading any
// pixels. Pixel rows always come out top-down, and the result is 0 or -1.
int ReadImageBMP(StreamData* stream, BASEIMAGE* image, int formatOnly) {
    ImageStream s{stream};
    const std::int64_t streamSize = s.Size();
    u8 fileHeader[14], info[44];
    if (!s.Read(fileHeader, sizeof fileHeader) || fileHeader[0] != 'B' || fileHeader[1] != 'M') return -1;
    // The 44 bytes are the 40-byte information header plus the 4 bytes after it, which hold the
    // red mask when compression is 3.
    if (!s.Read(info, sizeof info)) return -1;
    const auto width = static_cast<std::int32_t>(LoadLe32(info + 4));
    const auto height = static_cast<std::int32_t>(LoadLe32(info + 8));
    const int bitCount = LoadLe16(info + 14);
    const std::uint32_t compression = LoadLe32(info + 16);
    const std::uint32_t dataOffset = LoadLe32(fileHeader + 10);
    // INT32_MIN is refused because negating it for absHeight would overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN) return -1;
    const int absHeight = height < 0 ? -height : height;
    const bool bottomUp = height > 0;

    // The colour table starts right after the information header, whatever its size (40 bytes, or the 108 and
    // 124 of the later headers), and holds the header's colour count when that is set, else 2 to the bit count.
    const std::uint32_t infoSize = LoadLe32(info);
    // Header sizes of 40 or less, or over 4096, are treated as 40. For example, a 124-byte header
    // puts the table at offset 138.
    const std::uint32_t tableStart = 14 + (infoSize > 40 && infoSize <= 4096 ? infoSize : 40);
    const std::uint32_t coloursUsed = LoadLe32(info + 32);
    PaletteColor palette[256] = {};
    std::uint32_t masks[4] = {0, 0, 0, 0};
    if (bitCount <= 8) {
        u8 table[1024];
        const std::size_t most = std::size_t{1} << bitCount;
        // For example, bitCount 8 with coloursUsed 16 reads 16 entries, and coloursUsed 0 reads
        // 256. The table is read in 4-byte entries, at most 1024 bytes.
        const std::size_t entries = coloursUsed != 0 && coloursUsed < most ? coloursUsed : most;
        s.Seek(tableStart, 0);
        if (!s.Read(table, entries * 4)) return -1;
        for (std::size_t i = 0; i < entries; ++i)
            palette[i] = PaletteColor{table[i * 4], table[i * 4 + 1], table[i * 4 + 2], table[i * 4 + 3]};
    } else if (compression == 3) {
        // Red, green and blue masks follow a 40-byte header; the later headers hold them, and an alpha mask
        // after them, at the same place.
        u8 more[8];
        // These 8 bytes are the green and blue masks. An alpha mask follows them only when the
        // header is at least 56 bytes.
        if (!s.Read(more, sizeof more)) return -1;
        masks[0] = LoadLe32(info + 40);
        masks[1] = LoadLe32(more);
        masks[2] = LoadLe32(more + 4);
        if (infoSize >= 56) {
            u8 alpha[4];
            if (!s.Read(alpha, sizeof alpha)) return -1;
            masks[3] = LoadLe32(alpha);
        }
    }

    // Bits per row, rounded up to whole bytes and then to a multiple of 4. For example, width 10
    // at 4 bits is 40 bits, which is 5 bytes, rounded to 8.
    const u64 rowSize = ((static_cast<u64>(bitCount) * static_cast<u64>(width) + 7) / 8 + 3) & ~u64{3};
    // One byte per pixel, rounded up to 4. For example, width 10 gives 12. This is the pitch of
    // every path that outputs palette indices.
    const u64 indexPitch = (static_cast<u64>(width) + 3) & ~u64{3};
    PixelFormat& f = image->format;
    // Any combination not matched below stays System and is converted to 24-bit.
    BmpKind kind = BmpKind::System;
    u64 pitch = 0;
    if (compression == 1) {
        kind = BmpKind::Rle8;
        // Never narrower than one byte per pixel, whatever bit count the header names.
        pitch = rowSize > indexPitch ? rowSize : indexPitch;
        // Run-length output is one palette index per byte, and all 256 palette entries are kept.
        SetPixelFormatPal8Header(&f);
        SetPaletteNoAlpha(&f, palette, 256);
    } else if (compression == 2) {
        kind = BmpKind::Rle4;
        pitch = indexPitch;
        SetPixelFormatPal8Header(&f);
        SetPaletteNoAlpha(&f, palette, 16);
    } else if (compression == 0 && (bitCount == 1 || bitCount == 4)) {
        kind = bitCount == 1 ? BmpKind::Bits1 : BmpKind::Bits4;
        pitch = indexPitch;
        SetPixelFormatPal8Header(&f);
        SetPaletteNoAlpha(&f, palette, bitCount == 1 ? 2 : 16);
        // Set to 15 for both the 1-bit and the 4-bit case.
        f.maxPaletteIndex = 15;
    } else if (compression == 0 && (bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32)) {
        kind = BmpKind::Plain;
        pitch = rowSize;
        if (bitCount == 8) {
            SetPixelFormatPal8Header(&f);
            SetPaletteNoAlpha(&f, palette, 256);
        } else if (bitCount == 16) {
            SetPixelFormatX1R5G5B5(&f);
            // 16-bit data without masks is read as 5-5-5, with the top bit described as a single
            // spare bit.
            f.spareShift = 15;
            f.spareBitCount = 1;
        } else if (bitCount == 24) {
            SetPixelFormatRGB8(&f);
        } else {
            SetPixelFormatARGB8(&f);
        }
    } else if (compression == 3 && (bitCount == 16 || bitCount == 32)) {
        // The masks choose the format; a layout of another bit count than the file's goes to the system.
        const std::uint32_t r = masks[0], g = masks[1], b = masks[2], a = masks[3];
        if (a != 0) {
            // Layouts with alpha keep it; any masks of the file's width that do not overlap are read as given.
            const std::uint32_t all = bitCount == 32 ? 0xFFFFFFFFu : 0xFFFFu;
            const bool apart = (r & g) == 0 && (r & b) == 0 && (r & a) == 0 && (g & b) == 0 && (g & a) == 0 &&
                               (b & a) == 0 && ((r | g | b | a) & ~all) == 0;
            // The exact 8-8-8-8 layout with alpha in the top byte maps to ARGB8 without a generic
            // setup.
            if (bitCount == 32 && r == 0xFF0000u && g == 0xFF00u && b == 0xFFu && a == 0xFF000000u) {
                SetPixelFormatARGB8(&f);
                kind = BmpKind::Plain;
            } else if (apart && ContiguousMask(r) && ContiguousMask(g) && ContiguousMask(b) && ContiguousMask(a)) {
                SetupPixelFormat(&f, bitCount, r, g, b, a, 0, 0, 0);
                kind = BmpKind::Plain;
            }
        } else if (bitCount == 32 && r == 0xFF000000u && g == 0xFF0000u && b == 0xFF00u) {
            SetupPixelFormat(&f, 32, r, g, b, 0, 0, 0, 0);
            kind = BmpKind::Plain;
        } else if (bitCount == 32 && r == 0xFF0000u && g == 0xFF00u && b == 0xFFu) {
            SetPixelFormatXRGB8(&f);
            kind = BmpKind::Plain;
        } else if (bitCount == 16 && r == 0xF800u && g == 0x7E0u && b == 0x1Fu) {
            SetPixelFormatR5G6B5(&f);
            kind = BmpKind::Plain;
        } else if (bitCount == 16 && r == 0x7C00u && g == 0x3E0u && b == 0x1Fu) {
            SetPixelFormatX1R5G5B5(&f);
            f.spareShift = 15;
            f.spareBitCount = 1;
            kind = BmpKind::Plain;
        }
        // Only a matched layout is read as stored. Every other mask set stays System.
        if (kind == BmpKind::Plain) pitch = rowSize;
    }
    if (kind == BmpKind::System) {
        SetPixelFormatRGB8(&f);
        // System output is always 24-bit with rows padded to 4 bytes. When formatOnly is set, the
        // pitch is reported as 0.
        pitch = formatOnly ? 0 : (static_cast<u64>(width) * 3 + 3) / 4 * 4;
    }
    // A pitch of 0 is checked as 1 byte, so a formatOnly System header passes whenever a 1-byte
    // image would.
    if (!ImageBytesAllowed(pitch == 0 ? 1 : pitch * static_cast<u64>(absHeight))) return -1;
    image->width = width;
    image->height = absHeight;
    image->pitch = static_cast<int>(pitch);
    // With formatOnly, width, height, pitch and format are filled and no pixel data is touched.
    if (formatOnly) return 0;

    s.Seek(dataOffset, 0);
    // The count of bytes from dataOffset to the end of the stream, or 0 when the offset lies at or
    // past the end.
    const u64 available = static_cast<u64>(dataOffset) < static_cast<u64>(streamSize)
                              ? static_cast<u64>(streamSize) - dataOffset
                              : 0;
    const u64 plainBytes = rowSize * static_cast<u64>(absHeight);
    // Uncompressed rows must all be in the file, but the last stored row needs only its pixels: several writers
    // leave out its padding, which then reads as zero.
    const u64 wholeBytes = plainBytes - rowSize + (static_cast<u64>(bitCount) * static_cast<u64>(width) + 7) / 8;

    if (kind == BmpKind::Plain) {
        // Read straight into their top-down places.
        if (available < wholeBytes) return -1;
        // Because available is at least wholeBytes here, missing never exceeds the last stored
        // row's padding.
        const u64 missing = available < plainBytes ? plainBytes - available : 0;
        auto* pixels = static_cast<u8*>(AllocBlock(plainBytes));
        if (pixels == nullptr) return -1;
        bool ok;
        // Top-down data is stored in output order. It is read as one block and the absent tail is
        // zeroed.
        if (!bottomUp) {
            ok = s.Read(pixels, plainBytes - missing);
            std::memset(pixels + plainBytes - missing, 0, static_cast<std::size_t>(missing));
        } else {
            ok = true;
            // Bottom-up data is read in reverse, into rows absHeight-1 down to 1. For example,
            // with height 3 the first stored row fills output row 2, then row 1. The last stored
            // row, which may be short, fills row 0 below.
            for (int y = absHeight - 1; y > 0 && ok; --y) ok = s.Read(pixels + rowSize * static_cast<u64>(y), rowSize);
            ok = ok && s.Read(pixels, rowSize - missing);
            std::memset(pixels + rowSize - missing, 0, static_cast<std::size_t>(missing));
        }
        if (!ok) {
            DXFREE(pixels);
            return -1;
        }
        image->pixels = pixels;
        return 0;
    }

    u64 dataBytes = 0;
    // For run-length data a null block is allowed through, because the expansion below is only
    // called when data exists. A missing block then refuses the file there.
    u8* data = ReadRest(s, streamSize, &dataBytes);
    if (data == nullptr && kind != BmpKind::Rle8 && kind != BmpKind::Rle4) return -1;
    // Bits1 and Bits4 data, and System data with compression 0 or 3, are plain rows that need
    // every row but the last one's padding.
    const bool uncompressed =
        kind == BmpKind::Bits1 || kind == BmpKind::Bits4 || (kind == BmpKind::System && (compression == 0 || compression == 3));
    if (uncompressed && dataBytes < wholeBytes) {
        if (data != nullptr) DXFREE(data);
        return -1;
    }
    if (uncompressed && dataBytes < plainBytes) {
        // The last row's missing padding, as zeros.
        auto* padded = static_cast<u8*>(AllocClearedBlock(plainBytes));
        // The original block is freed whether or not the cleared copy was obtained.
        if (padded != nullptr) std::memcpy(padded, data, static_cast<std::size_t>(dataBytes));
        DXFREE(data);
        if (padded == nullptr) return -1;
        data = padded;
        dataBytes = plainBytes;
    }
    if (kind == BmpKind::System) {
        const int result = ConvertBmpThroughSystem(data, dataBytes, width, height, bitCount, compression, palette,
                                                   masks, image);
        DXFREE(data);
        return result;
    }

    // Cleared, so pixels that the run-length codes skip or never reach read as index 0.
    auto* pixels = static_cast<u8*>(AllocClearedBlock(pitch * static_cast<u64>(absHeight)));
    if (pixels == nullptr) {
        if (data != nullptr) DXFREE(data);
        return -1;
    }
    if (kind == BmpKind::Rle8 || kind == BmpKind::Rle4) {
        // Codes that run out before they end the bitmap belong to a file cut short: it is refused whole rather
        // than drawn up to the cut.
        const bool whole = data != nullptr &&
                           Win32::ExpandDibRunLengths(data, static_cast<std::size_t>(dataBytes), kind == BmpKind::Rle4,
                                                      width, absHeight, bottomUp, pixels,
                                                      static_cast<std::ptrdiff_t>(pitch));
        if (!whole) {
            if (data != nullptr) DXFREE(data);
            DXFREE(pixels);
            return -1;
        }
    } else {
        // Output row y takes stored row absHeight-1-y when the file is bottom-up. For example,
        // with height 4, output row 0 comes from stored row 3.
        for (int y = 0; y < absHeight; ++y) {
            const u8* row = data + rowSize * static_cast<u64>(bottomUp ? absHeight - 1 - y : y);
            u8* out = pixels + pitch * static_cast<u64>(y);
            if (kind == BmpKind::Bits1) {
                // Eight pixels per byte, highest bit first. For example, x = 9 reads byte 1, bit
                // 6.
                for (int x = 0; x < width; ++x) out[x] = static_cast<u8>((row[x >> 3] >> (7 - (x & 7))) & 1);
            } else {
                // Two pixels per byte, high nibble first. For example, x = 3 reads the low nibble
                // of byte 1.
                for (int x = 0; x < width; ++x) out[x] = static_cast<u8>((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
            }
        }
    }
    if (data != nullptr) DXFREE(data);
    image->pixels = pixels;
    return 0;
}

// Reads uncompressed and run-length true-colour and colour-mapped files of 16, 24 or 32 bits.
// Output is always top-down and left-to-right at depth/8 bytes per pixel. formatOnly stops after
// the header.
int ReadImageTGA(StreamData* stream, BASEIMAGE* image, int formatOnly) {
    ImageStream s{stream};
    const std::int64_t streamSize = s.Size();
    bool footerFlag = false;
    // footerFlag is set only when the last 26 bytes carry the signature at offset 8 and their
    // first 32-bit field is zero. It is used only to end run-length data before the footer.
    if (streamSize >= 26) {
        u8 footer[26];
        s.Seek(-26, 2);
        if (s.Read(footer, sizeof footer) && std::memcmp(footer + 8, "TRUEVISION-XFILE.", 18) == 0)
            footerFlag = LoadLe32(footer) == 0;
    }
    // Goes back to the header after probing the end of the stream.
    s.Seek(0, 0);
    u8 raw[18];
    if (!s.Read(raw, sizeof raw)) return -1;
    const TgaHeader h{raw[0],        raw[1],           raw[2],           LoadLe16(raw + 3), LoadLe16(raw + 5), raw[7],
                      LoadLe16(raw + 8), LoadLe16(raw + 10), LoadLe16(raw + 12), LoadLe16(raw + 14), raw[16], raw[17]};
    // Skips the ID field, which is never read.
    s.Seek(h.idLength, 1);
    const bool mapped = h.imageType == 1 || h.imageType == 9;
    if (h.imageType != 1 && h.imageType != 2 && h.imageType != 9 && h.imageType != 10) return -1;
    if (h.xOrigin != 0 || h.yOrigin != 0) return -1;
    if (h.width == 0 || h.height == 0 || h.width > 32768 || h.height > 32768) return -1;
    // Colour-mapped images take their output depth from the map entry size. The other images take
    // it from the pixel depth.
    const int depth = mapped ? h.mapEntryBits : h.pixelDepth;
    if (depth != 16 && depth != 24 && depth != 32) return -1;
    // Colour-mapped images index with one byte per pixel.
    if (mapped && h.pixelDepth != 8) return -1;

    PixelFormat& f = image->format;
    if (depth == 16)
        SetPixelFormatX1R5G5B5(&f);
    else if (depth == 24)
        SetPixelFormatRGB8(&f);
    else
        SetPixelFormatARGB8(&f);
    // Output bytes per pixel equal the source's. For example, 16-bit gives 2, and the image is
    // reported as X1R5G5B5.
    const int bytes = depth / 8;
    image->width = h.width;
    image->height = h.height;
    image->pitch = h.width * bytes;
    if (formatOnly) return 0;

    // The count of pixels, computed in 64 bits. Width and height are each capped at 32768, so the
    // product cannot overflow.
    const u64 count = static_cast<u64>(h.width) * static_cast<u64>(h.height);
    const u64 blockBytes = count * static_cast<u64>(bytes);
    if (!ImageBytesAllowed(blockBytes)) return -1;

    // The colour map: 256 entries, cleared; entries past 255 are read over but not kept.
    std::vector<u8> colorMap;
    if (mapped) {
        // Every index that the file's map does not cover looks up zero bytes.
        colorMap.assign(256u * bytes, 0);
        const u64 mapBytes = static_cast<u64>(h.mapLength) * bytes;
        std::vector<u8> entries(static_cast<std::size_t>(mapBytes));
        if (!s.Read(entries.data(), mapBytes)) return -1;
        // Entries are placed from firstIndex on. For example, firstIndex 250 with mapLength 10
        // keeps only the first 6 entries.
        for (int i = 0; i < h.mapLength && h.firstIndex + i < 256; ++i)
            std::memcpy(colorMap.data() + static_cast<std::size_t>(h.firstIndex + i) * bytes,
                        entries.data() + static_cast<std::size_t>(i) * bytes, bytes);
    } else if (h.colorMapType == 1) {
        // A true-colour file's colour map lies between the ID field and the pixels.
        const int entryBytes = (h.mapEntryBits + 7) / 8;
        s.Seek(static_cast<std::int64_t>(h.mapLength) * entryBytes, 1);
    }

    const bool mirror = (h.descriptor & 0x10) != 0;
    // Bit 0x10 of the descriptor means stored rows run right to left. A clear bit 0x20 means they
    // are stored bottom-up, so a flip is needed.
    const bool flip = (h.descriptor & 0x20) == 0;
    auto* pixels = static_cast<u8*>(AllocClearedBlock(blockBytes));
    if (pixels == nullptr) return -1;
    const u64 rowBytes = static_cast<u64>(h.width) * bytes;
    bool ok = true;
    bool inPlace = false;  // the rows already stand top-down
    // Uncompressed data that is not mirrored can be read row by row straight into its final
    // places, so no reordering pass follows.
    if (h.imageType == 2 && !mirror) {
        // Rows go straight to their top-down places.
        for (int y = 0; y < h.height && ok; ++y) {
            const int target = flip ? h.height - 1 - y : y;
            ok = s.Read(pixels + rowBytes * static_cast<u64>(target), rowBytes);
        }
        inPlace = true;
    } else if (h.imageType == 2) {
        // Mirrored uncompressed data is read in stored order and reordered below.
        ok = s.Read(pixels, blockBytes);
    } else if (h.imageType == 1) {
        // One index byte per pixel, each replaced by its colour-map entry. A read failure skips
        // the lookup.
        std::vector<u8> indices(static_cast<std::size_t>(count));
        ok = s.Read(indices.data(), count);
        for (u64 i = 0; ok && i < count; ++i)
            std::memcpy(pixels + i * bytes, colorMap.data() + static_cast<std::size_t>(indices[i]) * bytes, bytes);
    } else {
        // Run-length packets are taken as everything from here to the end of the stream, minus the
        // footer when footerFlag is set.
        std::int64_t end = streamSize - (footerFlag ? 26 : 0);
        const std::int64_t at = s.Tell();
        const u64 packetBytes = end > at ? static_cast<u64>(end - at) : 0;
        std::vector<u8> packets(static_cast<std::size_t>(packetBytes));
        if (packetBytes > 0 && s.ReadSome(packets.data(), packetBytes) != packetBytes) ok = false;
        if (ok && h.imageType == 10) {
            ok = ExpandTgaPackets(packets.data(), packetBytes, bytes, pixels, count);
        } else if (ok) {
            std::vector<u8> indices(static_cast<std::size_t>(count), 0);
            // Colour-mapped run-length data expands 1-byte indices first, then looks each one up
            // in the map.
            ok = ExpandTgaPackets(packets.data(), packetBytes, 1, indices.data(), count);
            for (u64 i = 0; ok && i < count; ++i)
                std::memcpy(pixels + i * bytes, colorMap.data() + static_cast<std::size_t>(indices[i]) * bytes, bytes);
        }
    }
    if (!ok) {
        DXFREE(pixels);
        return -1;
    }
    // Reordering goes into a second block, because a flip or mirror cannot copy rows and pixels in
    // place.
    if (!inPlace && (mirror || flip)) {
        auto* ordered = static_cast<u8*>(AllocBlock(blockBytes));
        if (ordered == nullptr) {
            DXFREE(pixels);
            return -1;
        }
        for (int y = 0; y < h.height; ++y) {
            const u8* src = pixels + rowBytes * static_cast<u64>(flip ? h.height - 1 - y : y);
            u8* dst = ordered + rowBytes * static_cast<u64>(y);
            if (!mirror) {
                std::memcpy(dst, src, static_cast<std::size_t>(rowBytes));
            } else {
                for (int x = 0; x < h.width; ++x)
                    std::memcpy(dst + static_cast<u64>(x) * bytes, src + static_cast<u64>(h.width - 1 - x) * bytes, bytes);
            }
        }
        DXFREE(pixels);
        pixels = ordered;
    }
    image->pixels = pixels;
    return 0;
}

// Reads block-compressed surfaces raw, and uncompressed ones with their mip levels and cube faces.
// It sets cubeFlag and mipCount, and on failure returns -1 without freeing anything it did not
// allocate.
int ReadImageDDS(StreamData* stream, BASEIMAGE* image, int formatOnly) {
    ImageStream s{stream};
    u8 magic[4], header[124];
    // Only the first three magic bytes are compared.
    if (!s.Read(magic, 4) || magic[0] != 'D' || magic[1] != 'D' || magic[2] != 'S') return -1;
    if (!s.Read(header, 4)) return -1;
    // The header record holds 124 bytes: a shorter one is refused, the bytes of a longer one skipped.
    const std::uint32_t headerSize = LoadLe32(header);
    if (headerSize < 124 || !s.Read(header + 4, 120)) return -1;
    // The header copy keeps only the first 124 bytes. Any further bytes are skipped so that the
    // stream reaches the data.
    if (headerSize > 124) s.Seek(static_cast<std::int64_t>(headerSize - 124), 1);
    const std::uint32_t flags = LoadLe32(header + 4), height = LoadLe32(header + 8), width = LoadLe32(header + 12),
                        pitchField = LoadLe32(header + 16), mipField = LoadLe32(header + 24),
                        formatFlags = LoadLe32(header + 76), fourCC = LoadLe32(header + 80),
                        bitCount = LoadLe32(header + 84), redMask = LoadLe32(header + 88),
                        greenMask = LoadLe32(header + 92), blueMask = LoadLe32(header + 96),
                        alphaMask = LoadLe32(header + 100), caps = LoadLe32(header + 104),
                        caps2 = LoadLe32(header + 108);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return -1;

    PixelFormat& f = image->format;
    // kind 0 means uncompressed. A non-zero kind is stored as the format's compression, and
    // blockBytes is the size of one 4 x 4 block.
    int kind = 0, blockBytes = 0;
    bool chosen = false;
    // The table is only consulted when formatFlags is exactly 4.
    if (formatFlags == 4) {
        for (const DdsFormatRow* row = DDSFormatTable; row->code != 0xFFFFFFFFu; ++row) {
            if (row->code != fourCC) continue;
            if (row->isFloat || (row->bits == 16 && row->channels != 0))
                SetupPixelFormat(&f, 0, 0, 0, 0, 0, row->channels, row->bits, row->isFloat);
            else
                SetupPixelFormat(&f, row->bits, row->red, row->green, row->blue, row->alpha, 0, 0, 0);
            chosen = true;
            break;
        }
    }
    // Compares the raw four FourCC bytes against text, independent of byte order.
    auto isCode = [&](const char* text) { return std::memcmp(header + 80, text, 4) == 0; };
    if (!chosen && (formatFlags & 4) != 0) {
        // A 20-byte extension follows the header. Only the values 98 and 99 are taken; any other
        // value leaves kind at 0 and falls through to the mask checks.
        if (isCode("DX10")) {
            u8 extension[20];
            if (!s.Read(extension, sizeof extension)) return -1;
            const std::uint32_t dxgi = LoadLe32(extension);
            if (dxgi == 98 || dxgi == 99) {
                kind = dxgi == 98 ? 6 : 7;
                blockBytes = 16;
            }
        } else if (isCode("DXT1")) {
            kind = 1;
            blockBytes = 8;
        } else if (isCode("DXT2") || isCode("DXT3") || isCode("DXT4") || isCode("DXT5")) {
            // The fourth FourCC character picks the kind. For example, "DXT4" gives 2 + 2 = 4, and
            // "DXT5" gives 5.
            kind = 2 + (header[83] - '2');
            blockBytes = 16;
        }
        if (kind != 0) {
            SetPixelFormatARGB8(&f);
            f.compression = static_cast<std::uint8_t>(kind);
            // One 8-byte block covers 16 pixels, which is 4 bits per pixel. A 16-byte block gives
            // 8 bits per pixel.
            f.bitsPerPixel = kind == 1 ? 4 : 8;
            chosen = true;
        }
    }
    // Without a FourCC match, bit 0x40 of formatFlags must be set and the masks describe the
    // pixels.
    if (!chosen) {
        if ((formatFlags & 0x40) == 0) return -1;
        // A lone 8-bit mask of 0xFF becomes one 8-bit channel. 16-bit masks of 0xFF00 and 0xFF
        // become two 8-bit channels.
        if (bitCount == 8 && redMask == 0xFF)
            SetupPixelFormat(&f, 0, 0, 0, 0, 0, 1, 8, 0);
        else if (bitCount == 16 && redMask == 0xFF00 && greenMask == 0xFF)
            SetupPixelFormat(&f, 0, 0, 0, 0, 0, 2, 8, 0);
        else if (bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32)
            SetupPixelFormat(&f, static_cast<int>(bitCount), redMask, greenMask, blueMask, alphaMask, 0, 0, 0);
        else
            return -1;
    }

    // No image of 32-bit sizes has more than 32 levels.
    if (mipField > 32 && (flags & 0x20000) && (caps & 0x400000) && (caps & 0x8)) return -1;
    // The level count is used only when bit 0x20000 of flags and bits 0x400000 and 0x8 of caps are
    // all set. Otherwise it is 0.
    int mipCount = (flags & 0x20000) && (caps & 0x400000) && (caps & 0x8) ? static_cast<int>(mipField) : 0;
    // Six faces need bit 0x200 of caps2 and every bit of 0xFC00. A partial set is read as one
    // face.
    const int faces = (caps2 & 0x200) && (caps2 & 0xFC00) == 0xFC00 ? 6 : 1;
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->cubeFlag = faces == 6 ? 6 : 0;
    image->mipCount = mipCount;
    image->pitch = 0;

    if (kind != 0) {
        // For example, a 10 x 6 surface with 8-byte blocks has 3 x 2 blocks, which is 48 bytes.
        u64 faceBytes = static_cast<u64>((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
        if (mipCount > 1) {
            // Each level halves the axes themselves (at least 1) and holds whole 4 x 4 blocks of its own size.
            faceBytes = 0;
            u64 w = width, hh = height;
            // The loop stops once the sum passes ImageDecodeByteLimit, and ImageBytesAllowed then
            // refuses the total.
            for (int level = 0; level < mipCount && faceBytes <= ImageDecodeByteLimit; ++level) {
                // For example, an 8 x 8 surface with 16-byte blocks and 3 levels gives 64 + 16 +
                // 16 = 96 bytes. The 2 x 2 level still needs a whole block.
                faceBytes += ((w + 3) / 4) * ((hh + 3) / 4) * static_cast<u64>(blockBytes);
                w = w / 2 < 1 ? 1 : w / 2;
                hh = hh / 2 < 1 ? 1 : hh / 2;
            }
        }
        const u64 total = faceBytes * static_cast<u64>(faces);
        if (!ImageBytesAllowed(total)) return -1;
        if (formatOnly) return 0;
        // Compressed data is kept as stored, every level and face in one block, with pitch left at
        // 0.
        void* pixels = AllocBlock(total);
        if (pixels == nullptr) return -1;
        if (!s.Read(pixels, total)) {
            DXFREE(pixels);
            return -1;
        }
        image->pixels = pixels;
        return 0;
    }

    // SetupPixelFormat's result gives the byte size. A format that yields 0 is refused.
    const u64 bpp = f.bytesPerPixel;
    if (bpp == 0) return -1;
    if (formatOnly) return 0;
    // The file's pitch is used only when flag bit 0x8 is set and there is at most one level.
    // Otherwise rows are packed tight.
    u64 pitch = (flags & 0x8) && mipCount <= 1 ? pitchField : bpp * width;
    // Rows never overlap: a pitch narrower than a row of pixels is refused.
    if (pitch < bpp * width || pitch > 0x7FFFFFFF) return -1;
    if (mipCount <= 1) {
        // The faces' data is read as one block of height rows per face at the chosen pitch.
        const u64 total = static_cast<u64>(faces) * height * pitch;
        if (!ImageBytesAllowed(total)) return -1;
        void* pixels = AllocBlock(total);
        if (pixels == nullptr) return -1;
        if (!s.Read(pixels, total)) {
            DXFREE(pixels);
            return -1;
        }
        image->pixels = pixels;
        image->pitch = static_cast<int>(pitch);
        return 0;
    }
    u64 total = 0;
    {
        u64 w = width, hh = height;
        // Each level holds all faces at that level's size, with tight rows. The sum stops early
        // once it passes the limit.
        for (int level = 0; level < mipCount && total <= ImageDecodeByteLimit; ++level) {
            total += bpp * w * hh * static_cast<u64>(faces);
            w = w / 2 < 1 ? 1 : w / 2;
            hh = hh / 2 < 1 ? 1 : hh / 2;
        }
    }
    if (!ImageBytesAllowed(total)) return -1;
    auto* pixels = static_cast<u8*>(AllocClearedBlock(total));
    if (pixels == nullptr) return -1;
    u64 w = width, hh = height, at = 0;
    int levels = 0;
    // Levels are read in order until one cannot be read in full. The block was cleared, so
    // anything past the last whole level reads as zero.
    for (; levels < mipCount; ++levels) {
        const u64 bytes = bpp * w * hh * static_cast<u64>(faces);
        if (!s.Read(pixels + at, bytes)) break;
        at += bytes;
        w = w / 2 < 1 ? 1 : w / 2;
        hh = hh / 2 < 1 ? 1 : hh / 2;
    }
    if (levels == 0) {
        DXFREE(pixels);
        return -1;
    }
    // mipCount reports only the levels actually read. A file with none is refused above.
    image->mipCount = levels;
    image->pitch = static_cast<int>(pitch);
    image->pixels = pixels;
    return 0;
}

// A 16-byte header holds the signature, a channel code, the width and the height. Code 0x08080808
// reads 4 bytes per pixel as stored. Code 0x10101010 reads 8 bytes per pixel and keeps every
// second byte. Output is always 4 bytes per pixel.
int ReadImageBGRA(StreamData* stream, BASEIMAGE* image, int formatOnly) {
    ImageStream s{stream};
    u8 header[16];
    if (!s.Read(header, sizeof header) || std::memcmp(header, "BGRA", 4) != 0) return -1;
    const std::uint32_t code = LoadLe32(header + 4), width = LoadLe32(header + 8), height = LoadLe32(header + 12);
    if (code != 0x08080808u && code != 0x10101010u) return -1;
    // The width cap keeps a row of 8 bytes per pixel, and the pitch of width * 4, inside a
    // positive int.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF / 8 || height > 0x7FFFFFFF) return -1;
    const u64 blockBytes = static_cast<u64>(width) * height * 4;
    if (!ImageBytesAllowed(blockBytes)) return -1;
    SetPixelFormatARGB8(&image->format);
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->pitch = static_cast<int>(width * 4);
    if (formatOnly) return 0;
    auto* pixels = static_cast<u8*>(AllocBlock(blockBytes));
    if (pixels == nullptr) return -1;
    bool ok = true;
    if (code == 0x08080808u) {
        // 8-bit channels are copied in one read of width x height x 4 bytes.
        ok = s.Read(pixels, blockBytes);
    } else {
        // One 16-bit row, 8 bytes per pixel, is reused for every row.
        std::vector<u8> row(static_cast<std::size_t>(width) * 8);
        for (std::uint32_t y = 0; y < height && ok; ++y) {
            ok = s.Read(row.data(), row.size());
            u8* out = pixels + static_cast<u64>(y) * width * 4;
            // Each 16-bit channel keeps its high byte.
            for (std::size_t i = 0; ok && i < static_cast<std::size_t>(width) * 4; ++i) out[i] = row[i * 2 + 1];
        }
    }
    if (!ok) {
        DXFREE(pixels);
        return -1;
    }
    image->pixels = pixels;
    return 0;
}

// The header fields are taken as stored and then checked against each other and against the stored
// data size. The data block is read from its own offset.
int ReadImageDBIM(StreamData* stream, BASEIMAGE* image, int formatOnly) {
    ImageStream s{stream};
    u8 head[41];
    if (!s.Read(head, 4) || std::memcmp(head, "DBIM", 4) != 0) return -1;
    // The image is cleared before any field is set. refuse() clears it again after a failed check.
    std::memset(image, 0, sizeof *image);
    // The header totals 41 bytes. Bytes 32 to 35 are not used.
    if (!s.Read(head + 4, 37)) return -1;
    image->width = static_cast<std::int32_t>(LoadLe32(head + 4));
    image->height = static_cast<std::int32_t>(LoadLe32(head + 8));
    image->pitch = static_cast<std::int32_t>(LoadLe32(head + 12));
    image->mipCount = static_cast<std::int32_t>(LoadLe32(head + 16));
    image->cubeFlag = static_cast<std::int32_t>(LoadLe32(head + 20));
    const std::uint32_t dataOffset = LoadLe32(head + 24);
    const std::uint32_t dataSize = LoadLe32(head + 28);  // the low half of the 64-bit size
    PixelFormat& f = image->format;
    f.compression = head[36];
    f.channelCount = head[37];
    f.channelBits = head[38];
    f.isFloat = head[39];
    f.bytesPerPixel = head[40];
    // When no channel form is given, 31 bytes of bit layout follow. These are bit counts, shifts
    // and five 32-bit masks.
    if (f.compression == 0 && (f.channelBits == 0 || f.channelCount == 0)) {
        u8 more[31];
        if (!s.Read(more, sizeof more)) return -1;
        f.bitsPerPixel = more[0];
        f.spareShift = more[1];
        f.spareBitCount = more[2];
        f.redBitCount = more[3];
        f.greenBitCount = more[4];
        f.blueBitCount = more[5];
        f.alphaBitCount = more[6];
        f.redShift = more[7];
        f.greenShift = more[8];
        f.blueShift = more[9];
        f.alphaShift = more[10];
        f.redMask = LoadLe32(more + 11);
        f.greenMask = LoadLe32(more + 15);
        f.blueMask = LoadLe32(more + 19);
        f.alphaMask = LoadLe32(more + 23);
        f.spareMask = LoadLe32(more + 27);
        // Formats of 8 bits or less carry a 4-byte highest index and 1 << bitsPerPixel four-byte
        // entries. For example, 8 bits gives 256 entries, which is 1024 bytes.
        if (f.bitsPerPixel <= 8) {
            u8 index[4];
            if (!s.Read(index, 4)) return -1;
            f.maxPaletteIndex = static_cast<std::int32_t>(LoadLe32(index));
            const std::size_t entries = std::size_t{1} << f.bitsPerPixel;
            u8 table[1024];
            if (!s.Read(table, entries * 4)) return -1;
            for (std::size_t i = 0; i < entries; ++i)
                f.palette[i] = PaletteColor{table[i * 4], table[i * 4 + 1], table[i * 4 + 2], table[i * 4 + 3]};
        }
    }

    // The dump's fields describe an image that later code trusts: they must agree with each other and with the
    // data that is really there.
    auto refuse = [&]() {
        std::memset(image, 0, sizeof *image);
        return -1;
    };
    // Sizes must be positive, at most 32 levels are allowed, and compression codes above 7 are
    // refused.
    if (image->width <= 0 || image->height <= 0 || image->mipCount < 0 || image->mipCount > 32 || f.compression > 7)
        return refuse();
    if (f.maxPaletteIndex < 0 || f.maxPaletteIndex > 255) return refuse();
    if (f.compression == 0) {
        if (f.channelCount != 0 && f.channelBits != 0) {
            // The channel form needs the byte size to match. For example, 4 channels of 16 bits
            // must give 8 bytes per pixel.
            if (f.channelCount > 4 || (f.channelBits != 8 && f.channelBits != 16 && f.channelBits != 32) ||
                f.bytesPerPixel != f.channelCount * f.channelBits / 8)
                return refuse();
        } else {
            if (f.bytesPerPixel < 1 || f.bytesPerPixel > 4 || f.bitsPerPixel > f.bytesPerPixel * 8) return refuse();
            const std::uint8_t shifts[5] = {f.redShift, f.greenShift, f.blueShift, f.alphaShift, f.spareShift};
            const std::uint8_t widths[5] = {f.redBitCount, f.greenBitCount, f.blueBitCount, f.alphaBitCount,
                                            f.spareBitCount};
            // Each field's shift plus width must fit in 32 bits. For example, a shift of 24 with 8
            // bits passes, but 25 with 8 does not.
            for (int i = 0; i < 5; ++i)
                if (shifts[i] + widths[i] > 32) return refuse();
        }
        // The product is taken in 64 bits, so a large width cannot wrap past the pitch.
        if (image->pitch < static_cast<std::int64_t>(image->width) * f.bytesPerPixel) return refuse();
    }
    const u64 faces = image->cubeFlag != 0 ? 6 : 1;
    // GetBaseImageDataSize measures one face from the fields just checked. Results of 0 or less,
    // and 0x7FFFFFFF, are refused.
    const int faceBytes = GetBaseImageDataSize(image);
    if (faceBytes <= 0 || faceBytes == 0x7FFFFFFF) return refuse();
    // Every face must fit in the stored size. For example, a cube of 1000-byte faces needs a
    // dataSize of at least 6000.
    const u64 needed = static_cast<u64>(faceBytes) * faces;
    if (needed > dataSize || !ImageBytesAllowed(dataSize)) return refuse();
    if (formatOnly) return 0;

    // The whole stored dataSize is allocated and read, not just the bytes that the fields need.
    void* pixels = AllocBlock(dataSize);
    if (pixels == nullptr) return refuse();
    // The position is checked after the seek, so an offset the stream cannot reach is refused
    // rather than read from elsewhere.
    if (!s.Seek(dataOffset, 0) || s.Tell() != static_cast<std::int64_t>(dataOffset) || !s.Read(pixels, dataSize)) {
        DXFREE(pixels);
        return refuse();
    }
    image->pixels = pixels;
    return 0;
}

}  // namespace RaZod
