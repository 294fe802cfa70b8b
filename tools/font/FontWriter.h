// Writer of FNTF font data: versions 0 and 1, the header body as an LZ stream, 1-, 4- and 8-bit glyph images
// (optionally LZ-compressed) and kerning pairs. Used by the font tests and the fuzz seeds.
//
// Fill an FntfSpec (glyph pixels as one value per pixel, row by row: 0/1 for format 0, 0..15 for format 1,
// 0..255 for format 2) and call WriteFntf. Nothing here keeps global state.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace FontWriter {

using Bytes = std::vector<std::uint8_t>;

struct FntfGlyph {
    std::uint32_t code = 0;
    std::int16_t offsetX = 0, offsetY = 0, advance = 0;
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width x height values
    bool compressed = false;
    std::uint32_t extraRowBytes = 0;  // padding added to each row
};

struct FntfKerning {
    std::uint32_t first, second;
    std::int32_t amount;
};

struct FntfSpec {
    std::uint32_t version = 1;
    std::u16string face = u"Test";
    std::uint16_t thickness = 6, size = 16, height = 18, extraHeight = 0;
    std::uint8_t italic = 0;
    std::uint16_t cellSize = 16, charSet = 0, charCodeFormat = 0xFFFF;
    std::int16_t ascent = 14;
    std::uint8_t imageFormat = 0;  // 0: 1 bit, 1: 4 bits, 2: 8 bits
    std::vector<FntfGlyph> glyphs;
    std::vector<FntfKerning> kerning;  // version 1 only
    // Damage for tests: bytes of the header body (offsets from the end of the 24-byte head, in the version's own
    // layout) replaced before it is LZ-encoded.
    std::vector<std::pair<std::size_t, std::uint8_t>> bodyPatches;
};

Bytes WriteFntf(const FntfSpec& spec);

}  // namespace FontWriter
