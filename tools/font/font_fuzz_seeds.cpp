// Writes seed FNTF files for fuzz/font_data into the folder given as the argument.
#include <cstdio>
#include <string>

#include "tools/font/FontWriter.h"

namespace {

// Each seed is one header byte of fuzz/font_data (bits 0-2 edge size, bit 6 16-bit texture, bit 7 texture mode)
// followed by the font data.
void Save(const std::string& folder, const std::string& name, std::uint8_t mode, const FontWriter::Bytes& data) {
    // If the file cannot be opened, this seed is skipped without a message and main still returns
    // 0.
    const std::string path = folder + "/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        // The mode byte goes first and the FNTF bytes follow unchanged, so one spec's data can be
        // saved under several modes.
        std::fputc(mode, f);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

FontWriter::FntfGlyph Glyph(std::uint32_t code, int w, int h, int maxValue, bool compressed) {
    FontWriter::FntfGlyph g;
    g.code = code;
    g.width = static_cast<std::uint16_t>(w);
    g.height = static_cast<std::uint16_t>(h);
    g.offsetX = 1;
    g.offsetY = 2;
    g.advance = static_cast<std::int16_t>(w + 1);
    g.compressed = compressed;
    // Pixel i gets (i * 7) mod (maxValue + 1), which keeps every value inside the format's range;
    // for maxValue 15 the run starts 0, 7, 14, 5. A glyph with zero width or height gets no
    // pixels.
    for (int i = 0; i < w * h; ++i) g.pixels.push_back(static_cast<std::uint8_t>((i * 7) % (maxValue + 1)));
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: font_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int maxima[3] = {1, 15, 255};
    // Two header bytes per image format. The file name holds the byte in decimal, so 0x82 gives
    // format0_mode130.fntf.
    const std::uint8_t modes[3][2] = {{0x00, 0x82}, {0x01, 0x80}, {0x05, 0xC1}};
    for (int format = 0; format < 3; ++format) {
        FontWriter::FntfSpec s;
        s.imageFormat = static_cast<std::uint8_t>(format);
        s.cellSize = 10;
        s.height = 12;
        // Each format gets a plain glyph, a compressed one, one beyond the BMP and an empty space
        // glyph.
        s.glyphs = {Glyph('A', 6, 9, maxima[format], false), Glyph('B', 7, 10, maxima[format], true),
                    Glyph(0x1F600, 5, 5, maxima[format], false), Glyph(' ', 0, 0, 0, false)};
        s.kerning = {{'A', 'B', -1}, {'B', 'A', 2}};
        const FontWriter::Bytes data = FontWriter::WriteFntf(s);
        for (int m = 0; m < 2; ++m)
            Save(folder, "format" + std::to_string(format) + "_mode" + std::to_string(modes[format][m]) + ".fntf",
                 modes[format][m], data);
    }
    FontWriter::FntfSpec v0;
    v0.version = 0;
    v0.cellSize = 8;
    v0.glyphs = {Glyph('x', 4, 4, 1, true)};
    Save(folder, "version0.fntf", 0x01, FontWriter::WriteFntf(v0));
    FontWriter::FntfSpec large;  // a glyph larger than its cell
    large.cellSize = 4;
    large.height = 4;
    large.glyphs = {Glyph('W', 20, 20, 1, false)};
    Save(folder, "large_glyph.fntf", 0x02, FontWriter::WriteFntf(large));
    return 0;
}
