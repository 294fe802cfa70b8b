// fontgen: writes the test faces (the pixel-square TrueType face, or the BDF face with --bdf) to a file.
#include <cstdio>
#include <cstring>

#include "tools/fontgen/FontGen.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--bdf") == 0) {
        const std::string text = FontGen::WriteBdf(FontGen::DotsFace());
        if (FontGen::SaveFile(argv[2], text.data(), text.size())) return 0;
    } else if (argc == 2 && argv[1][0] != '-') {
        const FontGen::Bytes bytes = FontGen::WriteTtf(FontGen::SquareFace());
        if (FontGen::SaveFile(argv[1], bytes.data(), bytes.size())) return 0;
    } else {
        std::fprintf(stderr, "usage: fontgen OUT.ttf | fontgen --bdf OUT.bdf\n");
        return 2;
    }
    std::fprintf(stderr, "fontgen: cannot write the file\n");
    return 1;
}
