// Our own font-file writers for tests, seeds and benchmarks: TrueType faces of pixel-square glyphs and BDF faces.
//
// Fill a TtfSpec (metrics in font units, glyphs as rows of '#' and '.', each '#' a square of `pixel` units) and
// call WriteTtf; the face has cmap subtables of formats 4 (codes below U+10000), 12 (all codes) and 14 (the
// variant glyphs), a "kern" table of format 0 and Windows metrics in "OS/2". WriteBdf writes a bitmap-only face.
// Nothing here keeps global state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FontGen {

using Bytes = std::vector<std::uint8_t>;

struct TtfGlyph {
    std::vector<std::uint32_t> codes;  // characters mapped to it (none: reached only as a variant)
    int advance = 0;                   // font units
    int left = 0;                      // pixels from the origin to the first column
    int top = 0;                       // pixels from the baseline up to the top row
    std::vector<std::string> rows;     // '#' set, anything else clear; top row first
};

struct TtfKern {
    std::uint32_t first, second;  // characters (their glyphs are kerned)
    int value;                    // font units
};

struct TtfVariant {
    std::uint32_t base, selector;
    int glyph;  // index into glyphs (0 is .notdef, the first glyph written)
};

struct TtfSpec {
    std::string family = "Razod Square";
    std::string style = "Regular";
    int unitsPerEm = 1300;
    int pixel = 100;  // font units of one square
    int ascender = 1200, descender = -400, lineGap = 0;  // hhea and typo metrics
    int winAscent = 1200, winDescent = 400;
    int weightClass = 400;
    bool italic = false;
    std::vector<TtfGlyph> glyphs;  // glyph 0 is .notdef
    std::vector<TtfKern> kerning;
    std::vector<TtfVariant> variants;
};

Bytes WriteTtf(const TtfSpec& spec);

// The face the tests use: see FontGen.cpp for its glyphs, metrics, kerning and variant.
TtfSpec SquareFace();

struct BdfGlyph {
    std::uint32_t code;
    int advance;                    // pixels
    int left, bottom;               // bounding box offset from the origin (pixels; bottom may be negative)
    std::vector<std::string> rows;  // '#' set; top row first
};

struct BdfSpec {
    std::string family = "Razod Dots";
    int pixelSize = 12;
    int ascent = 10, descent = 2;
    std::vector<BdfGlyph> glyphs;
};

std::string WriteBdf(const BdfSpec& spec);
BdfSpec DotsFace();

// Writes DIR/fonts.conf, a fontconfig file naming only the folders of the faces install-deps.sh installs (IPA
// Gothic, DejaVu) with its cache in DIR; the path of the file, or "" when it cannot be written. Point
// RAZOD_FONTS at it before the first font call.
std::string WriteInstalledFontsConfig(const std::string& dir);

bool SaveFile(const std::string& path, const void* data, std::size_t size);

}  // namespace FontGen
