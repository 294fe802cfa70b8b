// The library's own PNG decoder: non-interlaced images of every colour type, inflated with zlib in one go and
// unfiltered straight into the output pixel format.
#include <zlib.h>

#include <cstring>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxBaseImageLoadInternal.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

using u8 = std::uint8_t;
using u64 = std::uint64_t;

// The eight-byte PNG file signature, compared with the first bytes of the memory image.
constexpr u8 PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// How the kept bytes of one input pixel land in the output pixel.
enum class Mode { Gray8, GrayKey, GrayAlpha, Rgb, RgbKey, Rgba };

// Input channels per pixel: one for Gray8 and GrayKey, two for GrayAlpha, three for Rgb and
// RgbKey, four for Rgba. Output bytes: one for Gray8, three for Rgb, four for every other mode.
template <Mode M> constexpr int InChannels = M == Mode::GrayAlpha ? 2 : M == Mode::Rgb || M == Mode::RgbKey ? 3 : M == Mode::Rgba ? 4 : 1;
template <Mode M> constexpr int OutBytes = M == Mode::Gray8 ? 1 : M == Mode::Rgb ? 3 : 4;

// Output byte of input channel c (red, green, blue go to bytes 2, 1, 0; grey to byte 0; alpha to byte 3).
template <Mode M> constexpr int OutOffset(int c) {
    if (M == Mode::Gray8 || M == Mode::GrayKey) return 0;
    if (M == Mode::GrayAlpha) return c == 0 ? 0 : 3;
    // Puts RGB(A) in B, G, R, A byte order. Red (c 0) goes to byte 2, green to 1, blue to 0, and
    // alpha (c 3) to 3.
    return c == 3 ? 3 : 2 - c;
}

inline int Paeth(int a, int b, int c) {
    // Ties go to a first, then to b. For example, a 10, b 20, c 15 gives p 15 and distances 5, 5,
    // 0, so the result is c (15).
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filter kinds of one row; 5 is Average on the first row, where there is no row above.
enum Filter { None = 0, Sub = 1, Up = 2, Average = 3, PaethFilter = 4, AverageFirst = 5 };

template <Mode M, int Step, int F, bool First>
inline void DecodePixel(const u8* in, u8* out, const u8* above, const u8* key) {
    constexpr int C = InChannels<M>, B = OutBytes<M>;
    for (int c = 0; c < C; ++c) {
        const int o = OutOffset<M>(c);
        // With Step 2 this reads the first (high, big-endian) byte of each 16-bit sample. The low
        // byte is skipped.
        int v = in[c * Step];
        if constexpr (F == Sub) {
            // The left and above neighbours are read from the output, at the same channel offset
            // one output pixel back. This works because output byte o always holds the same
            // channel that PNG's left or above byte would.
            if constexpr (!First) v += out[o - B];
        } else if constexpr (F == Up) {
            v += above[o];
        } else if constexpr (F == Average) {
            if constexpr (First)
                v += above[o] >> 1;
            else
                v += (out[o - B] + above[o]) >> 1;
        } else if constexpr (F == AverageFirst) {
            if constexpr (!First) v += out[o - B] >> 1;
        } else if constexpr (F == PaethFilter) {
            if constexpr (First)
                v += above[o];
            else
                v += Paeth(out[o - B], above[o], above[o - B]);
        }
        out[o] = static_cast<u8>(v);
    }
    if constexpr (M == Mode::GrayKey) {
        out[1] = out[0];
        out[2] = out[0];
        // A grey-key pixel is written as three equal colour bytes, with alpha 0 only when the
        // reconstructed grey equals key[0].
        out[3] = out[0] == key[0] ? 0 : 255;
    } else if constexpr (M == Mode::GrayAlpha) {
        out[1] = out[0];
        out[2] = out[0];
    } else if constexpr (M == Mode::RgbKey) {
        // Byte 2 holds red, so it is compared with key[0], the red key byte.
        out[3] = out[2] == key[0] && out[1] == key[1] && out[0] == key[2] ? 0 : 255;
    }
}

// One row: reconstructs the kept bytes (the high byte of 16-bit samples) into the output row, using the
// previous output row as the row above. PNG filters never carry between byte positions, so the low bytes of
// 16-bit samples are never needed.
template <Mode M, int Step, int F>
void DecodeRow(const u8* in, u8* out, const u8* above, int width, const u8* key) {
    constexpr int B = OutBytes<M>, InBytes = InChannels<M> * Step;
    DecodePixel<M, Step, F, true>(in, out, above, key);
    for (int x = 1; x < width; ++x) {
        in += InBytes;
        out += B;
        // `above` advances only for filters that read it. The first image row is passed a null
        // `above` and is only given filters that never read it.
        if constexpr (F == Up || F == Average || F == PaethFilter) above += B;
        DecodePixel<M, Step, F, false>(in, out, above, key);
    }
}

using RowFunction = void (*)(const u8* in, u8* out, const u8* above, int width, const u8* key);

template <Mode M, int Step> struct RowTable {
    // Indexed by filter value 0 to 5, so a row's filter byte, after the first-row substitution,
    // picks its function directly.
    static constexpr RowFunction Rows[6] = {DecodeRow<M, Step, None>,    DecodeRow<M, Step, Sub>,
                                            DecodeRow<M, Step, Up>,      DecodeRow<M, Step, Average>,
                                            DecodeRow<M, Step, PaethFilter>, DecodeRow<M, Step, AverageFirst>};
};

const RowFunction* RowsFor(Mode mode, int step) {
    switch (mode) {
        // Step is 1 for 8-bit samples and 2 for 16-bit ones. Any step other than 1 selects the
        // 16-bit table.
        case Mode::Gray8: return step == 1 ? RowTable<Mode::Gray8, 1>::Rows : RowTable<Mode::Gray8, 2>::Rows;
        case Mode::GrayKey: return step == 1 ? RowTable<Mode::GrayKey, 1>::Rows : RowTable<Mode::GrayKey, 2>::Rows;
        case Mode::GrayAlpha: return step == 1 ? RowTable<Mode::GrayAlpha, 1>::Rows : RowTable<Mode::GrayAlpha, 2>::Rows;
        case Mode::Rgb: return step == 1 ? RowTable<Mode::Rgb, 1>::Rows : RowTable<Mode::Rgb, 2>::Rows;
        case Mode::RgbKey: return step == 1 ? RowTable<Mode::RgbKey, 1>::Rows : RowTable<Mode::RgbKey, 2>::Rows;
        case Mode::Rgba: return step == 1 ? RowTable<Mode::Rgba, 1>::Rows : RowTable<Mode::Rgba, 2>::Rows;
    }
    return nullptr;
}

// Reconstructs a row of packed samples (depths 1, 2, 4) in place; the left neighbour is one byte back.
void UnfilterPacked(u8* row, const u8* above, std::size_t bytes, int filter, std::size_t pixelBytes = 1) {
    for (std::size_t i = 0; i < bytes; ++i) {
        // When there is no left neighbour, `left` is set to `bytes` as a marker, and the neighbour
        // reads as 0. A missing row above makes b and c 0 as well. This is why a null `above` is
        // allowed on the first row.
        const std::size_t left = i >= pixelBytes ? i - pixelBytes : bytes;
        const int a = left < bytes ? row[left] : 0, b = above ? above[i] : 0,
                  c = above && left < bytes ? above[left] : 0;
        int v = row[i];
        switch (filter) {
            case Sub: v += a; break;
            case Up: v += b; break;
            case Average: v += (a + b) >> 1; break;
            case PaethFilter: v += Paeth(a, b, c); break;
            default: break;
        }
        row[i] = static_cast<u8>(v);
    }
}

// `type` and `data` point into the file bytes; nothing is copied.
struct Chunk {
    std::uint32_t length;
    const u8* type;
    const u8* data;
};

// Walks the chunks from byte 8; false when a chunk runs past the end of the data.
template <class Visit> bool WalkChunks(const u8* file, u64 size, Visit visit) {
    u64 at = 8;
    while (at + 8 <= size) {
        const std::uint32_t length = LoadBe32(file + at);
        // Each chunk occupies 12 bytes more than its data: a length, a type, and four trailing
        // bytes that are skipped. A chunk whose end passes the data makes the walk fail.
        if (at + 12 + static_cast<u64>(length) > size) return false;
        const Chunk chunk{length, file + at + 4, file + at + 8};
        // When the visitor returns false, the walk stops early and still reports success.
        if (!visit(chunk)) return true;
        at += 12 + static_cast<u64>(length);
    }
    return true;
}

bool IsType(const Chunk& chunk, const char* type) { return std::memcmp(chunk.type, type, 4) == 0; }

}  // namespace

int ReadImagePNGOwn(StreamData* stream, BASEIMAGE* image, int formatOnly) {
    // Only memory streams: the file bytes are read in place.
    if (stream->Functions.Read != File_MemoryStreamRead || stream->Stream == 0) return -1;
    const auto* memory = reinterpret_cast<const MemoryStream*>(stream->Stream);
    const u8* file = memory->Image;
    const u64 size = memory->Size;
    if (file == nullptr || size < 8 || std::memcmp(file, PngSignature, 8) != 0) return -1;

    Chunk header{}, palette{}, transparency{};
    bool haveHeader = false, havePalette = false, haveTransparency = false, haveData = false, twice = false;
    // The first walk only checks the chunk structure and records the chunks. The "IDAT" data is
    // fed to zlib in a second walk below.
    const bool whole = WalkChunks(file, size, [&](const Chunk& c) {
        if (IsType(c, "IHDR")) {
            // A second "IHDR" or "PLTE" marks the file for refusal. For "tRNS" the last one seen
            // is used.
            twice |= haveHeader;
            header = c;
            haveHeader = true;
        } else if (IsType(c, "PLTE")) {
            twice |= havePalette;
            if (!havePalette) palette = c;
            havePalette = true;
        } else if (IsType(c, "tRNS")) {
            transparency = c;
            haveTransparency = true;
        } else if (IsType(c, "IDAT")) {
            haveData = true;
        } else if (IsType(c, "IEND")) {
            // The walk stops at "IEND"; chunks after it are ignored.
            return false;
        }
        return true;
    });
    if (!whole || !haveHeader || !haveData || twice || header.length < 13) return -1;

    const std::uint32_t width = LoadBe32(header.data), height = LoadBe32(header.data + 4);
    const int depth = header.data[8], colorType = header.data[9];
    // Compression method, filter method and interlace method must all be 0, so interlaced files
    // are refused here.
    if (header.data[10] != 0 || header.data[11] != 0 || header.data[12] != 0) return -1;
    // The 0x7FFFFFFF bound lets width and height be stored in the image's int fields.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return -1;

    // The key needs the whole value; a shorter "tRNS" is taken as no key.
    const bool keyed = haveTransparency && ((colorType == 0 && transparency.length >= 2) ||
                                            (colorType == 2 && transparency.length >= 6) || colorType == 3);
    int channels;
    PixelFormat& f = image->format;
    switch (colorType) {
        case 0:
            if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return -1;
            channels = 1;
            if (keyed)
                SetPixelFormatARGB8(&f);
            else
                SetPixelFormatGray8(&f);
            break;
        case 2:
            if (depth != 8 && depth != 16) return -1;
            channels = 3;
            if (keyed)
                SetPixelFormatARGB8(&f);
            else
                SetPixelFormatRGB8(&f);
            break;
        case 3:
            // Indices are 1, 2, 4 or 8 bits wide; a palette image needs a palette.
            if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return -1;
            if (!havePalette || palette.length < 3) return -1;
            channels = 1;
            // The palette format is told whether the palette has alpha.
            SetPixelFormatPal8(&f, keyed ? 1 : 0);
            break;
        case 4:
        case 6:
            if (depth != 8 && depth != 16) return -1;
            channels = colorType == 4 ? 2 : 4;
            SetPixelFormatARGB8(&f);
            break;
        default:
            return -1;
    }
    if (colorType == 3) {
        // Each palette entry is three bytes, and at most 256 entries are used. A 30-byte "PLTE"
        // gives 10 entries and maxPaletteIndex 9.
        const std::uint32_t entries = palette.length / 3 > 256 ? 256 : palette.length / 3;
        f.maxPaletteIndex = static_cast<std::int32_t>(entries) - 1;
        for (std::uint32_t i = 0; i < entries; ++i) {
            f.palette[i].red = palette.data[i * 3];
            f.palette[i].green = palette.data[i * 3 + 1];
            f.palette[i].blue = palette.data[i * 3 + 2];
        }
        if (keyed) {
            const std::uint32_t alphas = transparency.length > 256 ? 256 : transparency.length;
            // Entries beyond the "tRNS" length stay opaque (255).
            for (std::uint32_t i = 0; i < 256; ++i) f.palette[i].alpha = i < alphas ? transparency.data[i] : 255;
        }
    }

    const u64 outBytes = f.bytesPerPixel;
    const u64 pitch = outBytes * width;
    const u64 inBits = static_cast<u64>(depth) * channels;
    const u64 rowBytes = (inBits * width + 7) / 8;
    // Each inflated row starts with one filter byte. For example, 16-bit RGB at width 100 has 48
    // bits per pixel, so rowBytes is (4800 + 7) / 8 = 600 and each row takes 601 bytes. A 1-bit
    // grey row of width 10 packs into 2 bytes.
    const u64 inflatedBytes = height * (rowBytes + 1);
    // Both blocks are held to the decode limit, and pitch must fit the int pitch field.
    if (!ImageBytesAllowed(pitch * height) || !ImageBytesAllowed(inflatedBytes) || pitch > 0x7FFFFFFF) return -1;
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->pitch = static_cast<int>(pitch);
    // A format-only read stops here with the format and sizes set and no pixels allocated.
    if (formatOnly) return 0;

    auto* pixels = static_cast<u8*>(DXALLOC(static_cast<std::size_t>(pitch * height)));
    auto* inflated = static_cast<u8*>(DXALLOC(static_cast<std::size_t>(inflatedBytes)));
    auto refuse = [&]() {
        if (pixels != nullptr) DXFREE(pixels);
        if (inflated != nullptr) DXFREE(inflated);
        image->pixels = nullptr;
        return -1;
    };
    if (pixels == nullptr || inflated == nullptr) return refuse();

    // One zlib stream over every "IDAT" chunk in file order.
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit_(&z, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) return refuse();
    z.next_out = inflated;
    // The output is capped at exactly the expected size. Surplus data fills it without reaching
    // Z_STREAM_END and is refused below.
    z.avail_out = static_cast<uInt>(inflatedBytes);
    int status = Z_OK;
    WalkChunks(file, size, [&](const Chunk& c) {
        if (IsType(c, "IEND")) return false;
        if (!IsType(c, "IDAT")) return true;
        z.next_in = const_cast<Bytef*>(c.data);
        z.avail_in = c.length;
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END) return false;
        // Z_BUF_ERROR (no progress on this chunk) keeps the walk going so that later "IDAT" chunks
        // can continue the stream.
        return status == Z_OK || status == Z_BUF_ERROR;
    });
    // The inflated data must end the zlib stream and fill every expected byte. Truncated data or
    // extra data is refused.
    const bool inflatedAll = status == Z_STREAM_END && z.total_out == inflatedBytes;
    inflateEnd(&z);
    if (!inflatedAll) return refuse();

    if (depth >= 8) {
        Mode mode;
        // An 8-bit palette image goes through Gray8, which copies one index byte per pixel.
        if (colorType == 0 || colorType == 3)
            mode = keyed && colorType == 0 ? Mode::GrayKey : Mode::Gray8;
        else if (colorType == 2)
            mode = keyed ? Mode::RgbKey : Mode::Rgb;
        else
            mode = colorType == 4 ? Mode::GrayAlpha : Mode::Rgba;
        const int step = depth / 8;
        // The key bytes in output order: the low bytes of 8-bit values, the high bytes of 16-bit ones.
        u8 key[3] = {0, 0, 0};
        // "tRNS" stores each key as 16-bit big-endian values. An 8-bit sample is the low byte
        // (index 1), and the kept high byte of a 16-bit sample is index 0.
        if (keyed && colorType == 0) key[0] = transparency.data[step == 1 ? 1 : 0];
        if (keyed && colorType == 2)
            for (int i = 0; i < 3; ++i) key[i] = transparency.data[i * 2 + (step == 1 ? 1 : 0)];
        const RowFunction* rows = RowsFor(mode, step);
        if (keyed && step == 2) {
            // A 16-bit key must match the whole sample, low bytes included: these rows are unfiltered whole,
            // then the kept high bytes are taken and the key compared on the full values.
            const std::size_t sampleBytes = static_cast<std::size_t>(channels) * 2;
            for (u64 y = 0; y < height; ++y) {
                u8* in = inflated + y * (rowBytes + 1);
                if (in[0] > 4) return refuse();
                // The row is unfiltered in place with the whole sample as the left distance, for
                // example 6 bytes for 16-bit RGB. `in - rowBytes` is the start of the previous
                // row's data, which has already been unfiltered.
                UnfilterPacked(in + 1, y > 0 ? in - rowBytes : nullptr, static_cast<std::size_t>(rowBytes), in[0],
                               sampleBytes);
                u8* out = pixels + y * pitch;
                // The data is already reconstructed, so the None rows only copy the high bytes
                // into the output layout.
                rows[None](in + 1, out, nullptr, static_cast<int>(width), key);
                for (u64 x = 0; x < width; ++x)
                    out[x * 4 + 3] = std::memcmp(in + 1 + x * sampleBytes, transparency.data, sampleBytes) == 0 ? 0 : 255;
            }
            DXFREE(inflated);
            image->pixels = pixels;
            return 0;
        }
        for (u64 y = 0; y < height; ++y) {
            const u8* in = inflated + y * (rowBytes + 1);
            int filter = in[0];
            // A row of an unknown filter would leave its pixels undefined: the file is refused.
            if (filter > 4) return refuse();
            // The first row has no row above, so each filter is replaced by its zero-above form.
            // Up becomes None, Average becomes AverageFirst (left / 2), and Paeth becomes Sub,
            // because Paeth(a, 0, 0) is a.
            if (y == 0) filter = filter == Up ? None : filter == Average ? AverageFirst : filter == PaethFilter ? Sub : filter;
            u8* out = pixels + y * pitch;
            rows[filter](in + 1, out, y > 0 ? out - pitch : nullptr, static_cast<int>(width), key);
        }
    } else {
        // Sample values are widened to 0..255: 1-bit uses 0 and 255, 2-bit uses multiples of 85,
        // and 4-bit uses multiples of 17 (15 gives 255).
        static const u8 widen1[2] = {0, 255}, widen2[4] = {0, 85, 170, 255};
        const int perByte = 8 / depth, mask = (1 << depth) - 1;
        // The grey key is compared with the raw sample, so only the key's low byte is used.
        const u8 grayKey = keyed && colorType == 0 ? transparency.data[1] : 0;
        for (u64 y = 0; y < height; ++y) {
            u8* in = inflated + y * (rowBytes + 1);
            const int filter = in[0];
            if (filter > 4) return refuse();
            UnfilterPacked(in + 1, y > 0 ? in - rowBytes : nullptr, static_cast<std::size_t>(rowBytes), filter);
            u8* out = pixels + y * pitch;
            for (u64 x = 0; x < width; ++x) {
                // Samples are packed from the high bits. At depth 2, pixel 5 is in data byte 5 / 4
                // = 1, with shift 8 - 2 * (1 + 1) = 4.
                const int shift = 8 - depth * (static_cast<int>(x % perByte) + 1);
                const int sample = (in[1 + x / perByte] >> shift) & mask;
                if (colorType == 3) {
                    // Palette indices are stored unwidened, one byte per pixel.
                    out[x] = static_cast<u8>(sample);
                    continue;
                }
                const u8 level = depth == 1 ? widen1[sample] : depth == 2 ? widen2[sample] : static_cast<u8>(sample * 17);
                if (keyed) {
                    u8* p = out + x * 4;
                    p[0] = p[1] = p[2] = level;
                    p[3] = sample == grayKey ? 0 : 255;
                } else {
                    out[x] = level;
                }
            }
        }
    }
    DXFREE(inflated);
    image->pixels = pixels;
    return 0;
}

}  // namespace RaZod
