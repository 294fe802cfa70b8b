// The built-in 8 x 16 font: its FNTF block (no glyph images) and its picture of printable ASCII glyphs.
#include <cstring>
#include <vector>

#include "Library/Main/DoDada.h"

namespace RaZod {

namespace {

// Glyphs 0x21 .. 0x7E, 7 rows of 5 pixels each (bit 4 = leftmost); a '+' first marks a glyph that sits two rows
// lower (descenders).
const char* const Glyphs[94] = {
    "04 04 04 04 04 00 04",  // !
    "0A 0A 00 00 00 00 00",  // "
    "0A 1F 0A 0A 0A 1F 0A",  // #
    "04 0F 14 0E 05 1E 04",  // $
    "19 19 02 04 08 13 13",  // %
    "08 14 14 08 15 12 0D",  // &
    "04 04 00 00 00 00 00",  // '
    "02 04 08 08 08 04 02",  // (
    "08 04 02 02 02 04 08",  // )
    "00 04 15 0E 15 04 00",  // *
    "00 04 04 1F 04 04 00",  // +
    "+00 00 00 00 0C 04 08",  // ,
    "00 00 00 1F 00 00 00",  // -
    "00 00 00 00 00 0C 0C",  // .
    "01 01 02 04 08 10 10",  // /
    "0E 11 13 15 19 11 0E",  // 0
    "04 0C 04 04 04 04 0E",  // 1
    "0E 11 01 06 08 10 1F",  // 2
    "1F 01 02 06 01 11 0E",  // 3
    "02 06 0A 12 1F 02 02",  // 4
    "1F 10 1E 01 01 11 0E",  // 5
    "06 08 10 1E 11 11 0E",  // 6
    "1F 01 02 04 08 08 08",  // 7
    "0E 11 11 0E 11 11 0E",  // 8
    "0E 11 11 0F 01 02 0C",  // 9
    "00 0C 0C 00 0C 0C 00",  // :
    "00 0C 0C 00 0C 04 08",  // ;
    "02 04 08 10 08 04 02",  // <
    "00 00 1F 00 1F 00 00",  // =
    "08 04 02 01 02 04 08",  // >
    "0E 11 01 02 04 00 04",  // ?
    "0E 11 17 15 17 10 0E",  // @
    "0E 11 11 1F 11 11 11",  // A
    "1E 11 11 1E 11 11 1E",  // B
    "0E 11 10 10 10 11 0E",  // C
    "1C 12 11 11 11 12 1C",  // D
    "1F 10 10 1E 10 10 1F",  // E
    "1F 10 10 1E 10 10 10",  // F
    "0E 11 10 17 11 11 0F",  // G
    "11 11 11 1F 11 11 11",  // H
    "0E 04 04 04 04 04 0E",  // I
    "07 02 02 02 02 12 0C",  // J
    "11 12 14 18 14 12 11",  // K
    "10 10 10 10 10 10 1F",  // L
    "11 1B 15 15 11 11 11",  // M
    "11 19 15 13 11 11 11",  // N
    "0E 11 11 11 11 11 0E",  // O
    "1E 11 11 1E 10 10 10",  // P
    "0E 11 11 11 15 12 0D",  // Q
    "1E 11 11 1E 14 12 11",  // R
    "0F 10 10 0E 01 01 1E",  // S
    "1F 04 04 04 04 04 04",  // T
    "11 11 11 11 11 11 0E",  // U
    "11 11 11 11 11 0A 04",  // V
    "11 11 11 15 15 15 0A",  // W
    "11 11 0A 04 0A 11 11",  // X
    "11 11 0A 04 04 04 04",  // Y
    "1F 01 02 04 08 10 1F",  // Z
    "0E 08 08 08 08 08 0E",  // [
    "10 10 08 04 02 01 01",  // backslash
    "0E 02 02 02 02 02 0E",  // ]
    "04 0A 11 00 00 00 00",  // ^
    "+00 00 00 00 00 00 1F",  // _
    "08 04 02 00 00 00 00",  // `
    "00 00 0E 01 0F 11 0F",  // a
    "10 10 16 19 11 11 1E",  // b
    "00 00 0E 10 10 11 0E",  // c
    "01 01 0D 13 11 11 0F",  // d
    "00 00 0E 11 1F 10 0E",  // e
    "06 09 08 1C 08 08 08",  // f
    "+00 0F 11 11 0F 01 0E",  // g
    "10 10 16 19 11 11 11",  // h
    "04 00 0C 04 04 04 0E",  // i
    "+02 00 06 02 02 12 0C",  // j
    "10 10 12 14 18 14 12",  // k
    "0C 04 04 04 04 04 0E",  // l
    "00 00 1A 15 15 11 11",  // m
    "00 00 16 19 11 11 11",  // n
    "00 00 0E 11 11 11 0E",  // o
    "+00 1E 11 11 1E 10 10",  // p
    "+00 0D 13 11 0F 01 01",  // q
    "00 00 16 19 10 10 10",  // r
    "00 00 0E 10 0E 01 1E",  // s
    "08 08 1C 08 08 09 06",  // t
    "00 00 11 11 11 13 0D",  // u
    "00 00 11 11 11 0A 04",  // v
    "00 00 11 11 15 15 0A",  // w
    "00 00 11 0A 04 0A 11",  // x
    "+00 11 11 11 0F 01 0E",  // y
    "00 00 1F 02 04 08 1F",  // z
    "02 04 04 08 04 04 02",  // {
    "04 04 04 04 04 04 04",  // |
    "08 04 04 02 04 04 08",  // }
    "00 00 08 15 02 00 00",  // ~
};

constexpr int HexValue(char c) { return c >= 'A' ? c - 'A' + 10 : c - '0'; }

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The FNTF block: version 1, no characters, image data at its end (there is none); the header body, an LZ stream,
// decodes to 388 bytes: face name "ＭＳ ゴシック", thickness 0, size 16, height 18, cell size 40, character set 1,
// char-code format none, ascent 15, no kerning pairs, image format 0.
constexpr std::uint8_t BuiltInData[] = {
    'F', 'N', 'T', 'F', 1, 0, 0, 0, 73, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x84, 0x01, 0x00, 0x00, 0x31, 0x00, 0x00, 0x00, 0x02, 0x2D, 0xFF, 0x33,
    0xFF, 0x20, 0x00, 0xB4, 0x30, 0xB7, 0x30, 0xC3, 0x30, 0xAF, 0x30, 0x00,
    0x00, 0x02, 0x75, 0x07, 0x00, 0x10, 0x00, 0x12, 0x02, 0x09, 0x07, 0x28,
    0x00, 0x01, 0x00, 0xFF, 0xFF, 0x0F, 0x02, 0xA9, 0x27, 0x02, 0xB5, 0x02,
    0x00,
};
static_assert(sizeof BuiltInData == 73, "the block ends where its image data would start");

}  // namespace

const std::uint8_t* Font_BuiltInData(int* size) {
    if (size != nullptr) *size = static_cast<int>(sizeof BuiltInData);
    return BuiltInData;
}

std::vector<std::uint8_t> Font_BuildBuiltInPicture() {
    constexpr int width = 128, height = 256, pitch = 16;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(pitch) * height, 0);  // top row first
    for (int code = 0x21; code <= 0x7E; ++code) {
        const char* g = Glyphs[code - 0x21];
        int top = 4;
        if (*g == '+') {
            top = 6;
            ++g;
        }
        const int cx = (code % 16) * 8, cy = (code / 16) * 16;
        for (int r = 0; r < 7; ++r) {
            const int bits = HexValue(g[3 * r]) * 16 + HexValue(g[3 * r + 1]);
            for (int x = 0; x < 5; ++x)
                if (bits & (0x10 >> x)) {
                    const int px = cx + 1 + x, py = cy + top + r;
                    rows[static_cast<std::size_t>(py) * pitch + px / 8] |= static_cast<std::uint8_t>(0x80 >> (px % 8));
                }
        }
    }
    std::vector<std::uint8_t> file{'B', 'M'};
    Put32(file, 62 + static_cast<std::uint32_t>(rows.size()));
    Put32(file, 0);
    Put32(file, 62);
    Put32(file, 40);
    Put32(file, width);
    Put32(file, height);  // bottom-up
    Put16(file, 1);
    Put16(file, 1);
    Put32(file, 0);
    Put32(file, static_cast<std::uint32_t>(rows.size()));
    Put32(file, 0);
    Put32(file, 0);
    Put32(file, 2);
    Put32(file, 2);
    Put32(file, 0x00FF00FF);  // entry 0: (255, 0, 255) as blue, green, red, spare
    Put32(file, 0x00FFFFFF);  // entry 1: white
    for (int y = height - 1; y >= 0; --y)
        file.insert(file.end(), rows.begin() + static_cast<std::ptrdiff_t>(y) * pitch,
                    rows.begin() + static_cast<std::ptrdiff_t>(y + 1) * pitch);
    return file;
}

}  // namespace RaZod
