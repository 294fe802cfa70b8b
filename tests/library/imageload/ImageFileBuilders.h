// Image files made in code for the loader tests and the fuzz seeds: BMP, TGA, DDS, "BGRA", "DBIM" and, through
// libpng, PNG.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ImageFileBuilders {

using Bytes = std::vector<std::uint8_t>;

// Every multi-byte value goes out low byte first: Put16 of 0x1234 appends 0x34 then 0x12, and
// Put32 builds on Put16 the same way, so every header below is little-endian.
inline void Put8(Bytes& b, unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
inline void Put16(Bytes& b, unsigned v) {
    Put8(b, v & 0xFF);
    Put8(b, (v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Copies the characters up to the terminating zero but not the zero itself; a caller that needs it
// writes it with Put8, as the TGA footer does.
inline void PutText(Bytes& b, const char* text) {
    for (; *text != 0; ++text) b.push_back(static_cast<std::uint8_t>(*text));
}

// A BMP: file header, 40-byte information header, then `table` (colour entries or masks as 32-bit values) and
// the pixel data.
inline Bytes Bmp(int width, int height, int bitCount, std::uint32_t compression, const std::vector<std::uint32_t>& table,
                 const Bytes& data) {
    Bytes b;
    // Pixel data starts right after both headers and the table, four bytes per table entry: with
    // three masks the offset is 14 + 40 + 12 = 66, and the total-size field adds the data length
    // to it.
    const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(table.size()) * 4;
    PutText(b, "BM");
    Put32(b, offset + static_cast<std::uint32_t>(data.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    // Width and height go out as raw 32-bit values, so a negative height becomes its
    // two's-complement bit pattern.
    Put32(b, static_cast<std::uint32_t>(width));
    Put32(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, bitCount);
    Put32(b, compression);
    Put32(b, static_cast<std::uint32_t>(data.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    for (std::uint32_t v : table) Put32(b, v);
    // Rows are appended exactly as given; padding each row to a multiple of four bytes is up to
    // the caller.
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Describes the 18-byte TGA header and what follows it; `colorMap` and `data` are written
// verbatim, so they must already agree with whatever header fields a test sets.
struct TgaSpec {
    int imageType = 2;
    int width = 2;
    int height = 2;
    int depth = 32;
    int descriptor = 0x20;
    int xOrigin = 0;
    int mapType = 0;
    int mapFirst = 0;
    int mapLength = 0;
    int mapEntryBits = 0;
    Bytes colorMap;
    Bytes data;
    bool footer = false;
};

inline Bytes Tga(const TgaSpec& t) {
    Bytes b;
    // The image-ID length is zero, so no ID field follows the header; the y origin written below
    // is likewise always zero.
    Put8(b, 0);
    Put8(b, t.mapType);
    Put8(b, t.imageType);
    Put16(b, t.mapFirst);
    Put16(b, t.mapLength);
    Put8(b, t.mapEntryBits);
    Put16(b, t.xOrigin);
    Put16(b, 0);
    Put16(b, t.width);
    Put16(b, t.height);
    Put8(b, t.depth);
    Put8(b, t.descriptor);
    b.insert(b.end(), t.colorMap.begin(), t.colorMap.end());
    b.insert(b.end(), t.data.begin(), t.data.end());
    // The optional footer is 26 bytes: two zero 32-bit offsets, the 17-character signature and its
    // terminating zero byte, which PutText leaves out.
    if (t.footer) {
        Put32(b, 0);
        Put32(b, 0);
        PutText(b, "TRUEVISION-XFILE.");
        Put8(b, 0);
    }
    return b;
}

// Each field lands at a fixed offset inside the header block after the magic; `headerSize` both
// fills the size field and sets how many header bytes are written.
struct DdsSpec {
    std::uint32_t headerSize = 124;
    std::uint32_t flags = 0x1007;
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t pitch = 0;
    std::uint32_t mipCount = 0;
    std::uint32_t formatFlags = 0x40;
    std::uint32_t fourCC = 0;
    std::uint32_t bitCount = 32;
    std::uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    std::uint32_t caps = 0x1000;
    std::uint32_t caps2 = 0;
    Bytes data;
};

// Packs four characters so that, written little-endian, they appear in the file in the order
// given; the last byte is widened to 32 bits before shifting by 24 so the shift never reaches the
// sign bit of an int.
inline std::uint32_t FourCC(const char* code) {
    return static_cast<std::uint8_t>(code[0]) | static_cast<std::uint8_t>(code[1]) << 8 |
           static_cast<std::uint8_t>(code[2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[3])) << 24;
}

inline Bytes Dds(const DdsSpec& d) {
    Bytes b;
    PutText(b, "DDS ");
    // The header is built in a zeroed buffer, so offsets not set below, such as 20 to 23 and 28 to
    // 71, stay zero.
    Bytes h(124, 0);
    auto at = [&](int offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    at(0, d.headerSize);
    at(4, d.flags);
    at(8, d.height);
    at(12, d.width);
    at(16, d.pitch);
    at(24, d.mipCount);
    // The 32-byte pixel-format block starts at offset 72, and its size field is always 32 whatever
    // the spec says.
    at(72, 32);
    at(76, d.formatFlags);
    at(80, d.fourCC);
    at(84, d.bitCount);
    for (int i = 0; i < 4; ++i) at(88 + 4 * i, d.masks[i]);
    at(104, d.caps);
    at(108, d.caps2);
    // A header size other than 124 really has that many bytes.
    if (d.headerSize >= 4) h.resize(d.headerSize, 0);
    // For example, a headerSize of 100 drops the caps fields at 104 and 108, 200 adds 76 zero
    // bytes, and a value below 4 keeps the full 124 bytes.
    b.insert(b.end(), h.begin(), h.end());
    b.insert(b.end(), d.data.begin(), d.data.end());
    return b;
}

// Writes a 16-byte header of magic, `code`, width and height, then the data; nothing checks that
// the data size fits the dimensions.
inline Bytes Bgra(std::uint32_t code, std::uint32_t width, std::uint32_t height, const Bytes& data) {
    Bytes b;
    PutText(b, "BGRA");
    Put32(b, code);
    Put32(b, width);
    Put32(b, height);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A "DBIM" dump of an A8R8G8B8 image (or whatever format bytes are given), with the pixel data at offset 72.
inline Bytes Dbim(int width, int height, int pitch, std::uint32_t dataSize, const Bytes& data, int bytesPerPixel = 4) {
    // The header ends exactly at the 72 written into its offset field: magic and sizes reach 16,
    // two zeros 24, offset and data size 32, five zero words and bytes 40, then the byte size,
    // three bytes, four widths, four shifts and five masks end at 72.
    Bytes b;
    PutText(b, "DBIM");
    Put32(b, static_cast<std::uint32_t>(width));
    Put32(b, static_cast<std::uint32_t>(height));
    Put32(b, static_cast<std::uint32_t>(pitch));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 72);
    Put32(b, dataSize);
    Put32(b, 0);
    Put8(b, 0);
    Put8(b, 0);
    Put8(b, 0);
    Put8(b, 0);
    Put8(b, bytesPerPixel);
    // bits per pixel, unused shift and width, channel widths, shifts, masks, unused mask
    Put8(b, bytesPerPixel * 8);
    Put8(b, 0);
    Put8(b, 0);
    for (int v : {8, 8, 8, 8}) Put8(b, v);
    // Widths, shifts and masks are fixed at four 8-bit channels with red at shift 16 and alpha at
    // 24, whatever `bytesPerPixel` is.
    for (int v : {16, 8, 0, 24}) Put8(b, v);
    for (std::uint32_t v : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u, 0u}) Put32(b, v);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// `rows` must hold `height` rows already packed to `depth`; `palette` goes with palette types,
// `trans` writes palette alphas and `keyed` writes `key` as the single transparent colour.
struct PngSpec {
    int width = 3;
    int height = 2;
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    int filter = PNG_FILTER_NONE;  // one filter for every row
    bool interlaced = false;
    std::vector<png_color> palette;
    Bytes trans;                 // palette alphas
    png_color_16 key{};          // grey or RGB key
    bool keyed = false;
    std::size_t bufferSize = 8192;  // small values split the data over several IDAT chunks
    std::vector<Bytes> rows;        // as libpng takes them (16-bit samples big-endian)
};

inline Bytes Png(const PngSpec& p) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back here; the structures are freed and an empty vector is
    // returned, which the tests check before decoding.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // The capture-less lambda converts to the plain function pointer libpng expects and appends
    // each written block to `out`, passed as the I/O pointer; no flush function is given.
    png_set_write_fn(
        png, &out,
        [](png_structp s, png_bytep data, png_size_t length) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(s));
            o->insert(o->end(), data, data + length);
        },
        nullptr);
    // This buffer bounds the compressed data per IDAT chunk, so a small value spreads one image
    // over many chunks.
    png_set_compression_buffer_size(png, p.bufferSize);
    png_set_IHDR(png, info, p.width, p.height, p.depth, p.colorType,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, p.filter);
    if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
    if (!p.trans.empty()) png_set_tRNS(png, info, p.trans.data(), static_cast<int>(p.trans.size()), nullptr);
    if (p.keyed) {
        // Copied because png_set_tRNS takes a non-const pointer while the spec is const.
        png_color_16 key = p.key;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // Turned on after the header is written so that png_write_image emits every Adam7 pass from
    // the full rows.
    if (p.interlaced) png_set_interlace_handling(png);
    std::vector<png_bytep> rows;
    // The cast only fits png_write_image's non-const signature; the number of rows must equal the
    // header height.
    for (const Bytes& r : p.rows) rows.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace ImageFileBuilders
