// FNTF font-data writer.
#include "tools/font/FontWriter.h"

#include <algorithm>

#include "tools/archive/ArchiveWriter.h"
#include "Source/Platform/CompilerWarnings.h"

namespace FontWriter {

namespace {

// These store a value little-endian over bytes that already exist at `at`. They never grow the
// buffer, so callers size it first; Put16 keeps the low 16 bits.
void Put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One glyph's rows packed in the data's pixel format.
Bytes PackGlyph(const FntfGlyph& g, int format, std::uint32_t* rowBytes) {
    // Image format 0 packs 1 bit per pixel, 1 packs 4, and any other value 8.
    const int bits = format == 0 ? 1 : format == 1 ? 4 : 8;
    *rowBytes = (static_cast<std::uint32_t>(g.width) * bits + 7) / 8 + g.extraRowBytes;
    // Rows are whole bytes plus extraRowBytes of padding: width 10 at 4 bits is 5 bytes, or 7 with
    // 2 extra. The buffer starts zeroed, so the ORs below only set bits.
    Bytes out(static_cast<std::size_t>(*rowBytes) * g.height, 0);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * g.width + x;
            // Pixels past the end of g.pixels count as 0.
            const unsigned v = i < g.pixels.size() ? g.pixels[i] : 0;
            std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * *rowBytes;
            if (bits == 1) {
                // 1-bit rows are most significant bit first; 4-bit rows put even x in the high
                // nibble.
                if (v) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            } else if (bits == 4) {
                row[x / 2] |= static_cast<std::uint8_t>((v & 15) << ((x & 1) ? 0 : 4));
            } else {
                row[x] = static_cast<std::uint8_t>(v);
            }
        }
    return out;
}

}  // namespace

Bytes WriteFntf(const FntfSpec& spec) {
    const std::size_t count = spec.glyphs.size();
    // Kerning pairs are written only from version 1 on.
    const std::size_t kerning = spec.version >= 1 ? spec.kerning.size() : 0;
    // The header from offset 24 in the version 1 layout.
    Bytes body(388 + 32 * count + 16 * kerning, 0);
    // The body is a 388-byte header, then one 32-byte record per glyph, then one 16-byte record
    // per kerning pair. The face name takes up to 127 16-bit units in the first 254 bytes.
    for (std::size_t i = 0; i < spec.face.size() && i < 127; ++i) Put16(body, 2 * i, spec.face[i]);
    const std::size_t m = 256;
    Put16(body, m + 0, spec.thickness);
    Put16(body, m + 2, spec.size);
    Put16(body, m + 4, spec.height);
    Put16(body, m + 6, spec.extraHeight);
    body[m + 8] = spec.italic;
    Put16(body, m + 10, spec.cellSize);
    Put16(body, m + 12, spec.charSet);
    Put16(body, m + 14, spec.charCodeFormat);
    Put16(body, m + 16, static_cast<std::uint16_t>(spec.ascent));
    Put32(body, m + 20, static_cast<std::uint32_t>(kerning));
    body[320] = spec.imageFormat;

    Bytes images;
    std::uint32_t largest = 0, high = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const FntfGlyph& g = spec.glyphs[i];
        std::uint32_t rowBytes = 0;
        Bytes image = PackGlyph(g, spec.imageFormat, &rowBytes);
        // largest tracks the biggest packed glyph image, measured before any compression.
        largest = std::max<std::uint32_t>(largest, static_cast<std::uint32_t>(image.size()));
        if (g.compressed) image = ArchiveWriter::LzEncode(image);
        const std::size_t at = 388 + 32 * i;
        Put32(body, at, g.code);
        body[at + 4] = g.compressed ? 1 : 0;
        Put16(body, at + 6, static_cast<std::uint16_t>(g.offsetX));
        Put16(body, at + 8, static_cast<std::uint16_t>(g.offsetY));
        Put16(body, at + 10, static_cast<std::uint16_t>(g.advance));
        Put16(body, at + 12, g.width);
        Put16(body, at + 14, g.height);
        // The offset points into the images block appended after the compressed body, at the
        // stored bytes, compressed or not.
        Put32(body, at + 16, static_cast<std::uint32_t>(images.size()));
        Put32(body, at + 20, rowBytes);
        images.insert(images.end(), image.begin(), image.end());
        // high counts codes that need more than 16 bits.
        if (g.code >= 0x10000) ++high;
    }
    std::vector<FntfKerning> pairs(spec.kerning.begin(), spec.kerning.begin() + static_cast<std::ptrdiff_t>(kerning));
    // Pairs are sorted ascending by the key first << 16 | second.
    std::sort(pairs.begin(), pairs.end(), [](const FntfKerning& a, const FntfKerning& b) {
        return (static_cast<std::uint64_t>(a.first) << 16 | a.second) < (static_cast<std::uint64_t>(b.first) << 16 | b.second);
    });
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::size_t at = 388 + 32 * count + 16 * i;
        Put32(body, at, pairs[i].first);
        Put32(body, at + 4, pairs[i].second);
        Put32(body, at + 8, static_cast<std::uint32_t>(pairs[i].amount));
    }
    // Version 0 drops the 44 bytes from 276 to 320, so every later offset moves 44 lower: the
    // image format lands at 276 and glyph records start at 344.
    if (spec.version == 0) body.erase(body.begin() + 256 + 20, body.begin() + 256 + 64);  // 20-byte metrics

    // Patches use offsets in the final, possibly shortened layout and apply before compression;
    // offsets past the end are ignored.
    for (const auto& [at, value] : spec.bodyPatches)
        if (at < body.size()) body[at] = value;
    const Bytes lz = ArchiveWriter::LzEncode(body);
    Bytes out(24, 0);
    out[0] = 'F';
    out[1] = 'N';
    out[2] = 'T';
    out[3] = 'F';
    Put32(out, 4, spec.version);
    // This is the length of the header plus the compressed body, which is also where the raw glyph
    // images begin.
    Put32(out, 8, static_cast<std::uint32_t>(24 + lz.size()));
    Put32(out, 12, largest);
    Put32(out, 16, static_cast<std::uint32_t>(count));
    Put32(out, 20, high);
    // GCC 12 reports a false out-of-bounds access (-Warray-bounds, and with that off -Wstringop-overread) inside
    // the inlined standard library code here.
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Warray-bounds")
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wstringop-overread")
    out.insert(out.end(), lz.begin(), lz.end());
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    out.insert(out.end(), images.begin(), images.end());
    return out;
}

}  // namespace FontWriter
