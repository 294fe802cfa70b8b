// fontgen: writes the test faces (the pixel-square TrueType face, or the BDF face with --bdf) to a file, or the
// seeds of fuzz/font_file (--seeds DIR: three header bytes, type index, size and style, before each face).
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/fontgen/FontGen.h"

// Each mode returns 0 only when its output is written. A failed write falls through to the message
// below and returns 1, and anything else gets the usage text and returns 2.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--seeds") == 0) {
        // The gap seed is the square face with its own family name and a line gap of 1300.
        FontGen::TtfSpec gap = FontGen::SquareFace();
        gap.family = "Razod Gap";
        gap.lineGap = 1300;
        const std::string bdf = FontGen::WriteBdf(FontGen::DotsFace());
        const struct {
            const char* name;
            std::uint8_t header[3];
            FontGen::Bytes face;
        } seeds[] = {
            {"square_normal", {0, 15, 2}, FontGen::WriteTtf(FontGen::SquareFace())},
            {"square_8x8_italic", {6, 21, 0x82}, FontGen::WriteTtf(FontGen::SquareFace())},
            {"gap_4x4", {4, 15, 4}, FontGen::WriteTtf(gap)},
            {"dots_bdf", {2, 11, 2}, FontGen::Bytes(bdf.begin(), bdf.end())},
        };
        bool ok = true;
        for (const auto& seed : seeds) {
            // Each seed file is the three header bytes followed directly by the face's bytes.
            FontGen::Bytes bytes(seed.header, seed.header + 3);
            bytes.insert(bytes.end(), seed.face.begin(), seed.face.end());
            // The save comes before "&& ok", so every seed is still written after an earlier one
            // fails; ok stays true only if all four saves succeed.
            ok = FontGen::SaveFile(std::string(argv[2]) + "/" + seed.name, bytes.data(), bytes.size()) && ok;
        }
        if (ok) return 0;
    } else if (argc == 3 && std::strcmp(argv[1], "--bdf") == 0) {
        const std::string text = FontGen::WriteBdf(FontGen::DotsFace());
        if (FontGen::SaveFile(argv[2], text.data(), text.size())) return 0;
    } else if (argc == 2 && argv[1][0] != '-') {
        const FontGen::Bytes bytes = FontGen::WriteTtf(FontGen::SquareFace());
        if (FontGen::SaveFile(argv[1], bytes.data(), bytes.size())) return 0;
    } else {
        std::fprintf(stderr, "usage: fontgen OUT.ttf | fontgen --bdf OUT.bdf | fontgen --seeds DIR\n");
        return 2;
    }
    std::fprintf(stderr, "fontgen: cannot write the file\n");
    return 1;
}
