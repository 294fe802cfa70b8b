// Writes the built-in images of model drawing as a source file: run-length-coded true-colour TGA files (type
// 10, rows bottom-up), each followed by the 26-byte TGA 2.0 footer.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutLe16(Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// pixel(x, y) gives the pixel's bytes in file order (blue, green, red[, alpha]).
Bytes RunLengthTga(int width, int height, int bits, const std::function<Bytes(int, int)>& pixel) {
    Bytes out;
    out.push_back(0);   // no image ID
    out.push_back(0);   // no colour map
    out.push_back(10);  // run-length-coded true colour
    for (int i = 0; i < 5; ++i) out.push_back(0);  // colour-map specification
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, width);
    PutLe16(out, height);
    out.push_back(static_cast<std::uint8_t>(bits));
    out.push_back(bits == 32 ? 8 : 0);  // alpha bits; origin bottom-left
    // Packets never cross a row, as readers expect.
    for (int y = height - 1; y >= 0; --y) {
        int x = 0;
        while (x < width) {
            const Bytes first = pixel(x, y);
            int run = 1;
            while (x + run < width && run < 128 && pixel(x + run, y) == first) ++run;
            if (run > 1) {
                out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
                out.insert(out.end(), first.begin(), first.end());
                x += run;
                continue;
            }
            // A raw packet: pixels up to the next run of two.
            int count = 1;
            while (x + count < width && count < 128 &&
                   !(x + count + 1 < width && pixel(x + count, y) == pixel(x + count + 1, y)))
                ++count;
            out.push_back(static_cast<std::uint8_t>(count - 1));
            for (int i = 0; i < count; ++i) {
                const Bytes p = pixel(x + i, y);
                out.insert(out.end(), p.begin(), p.end());
            }
            x += count;
        }
    }
    // Footer: no extension area, no developer directory, the signature with its dot and terminator.
    for (int i = 0; i < 8; ++i) out.push_back(0);
    const char signature[] = "TRUEVISION-XFILE.";
    out.insert(out.end(), signature, signature + sizeof signature);
    return out;
}

void WriteArray(std::ofstream& out, const char* name, const Bytes& bytes) {
    out << "const std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) out << "\n   ";
        out << ' ' << static_cast<int>(bytes[i]) << ',';
    }
    out << "\n};\nconst std::size_t " << name << "Size = sizeof " << name << ";\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: model_images OUT.cpp\n");
        return 2;
    }
    const Bytes white = RunLengthTga(8, 8, 32, [](int, int) { return Bytes{255, 255, 255, 255}; });
    const Bytes black = RunLengthTga(8, 8, 24, [](int, int) { return Bytes{0, 0, 0}; });
    const Bytes ramp = RunLengthTga(256, 8, 24, [](int x, int) {
        const auto level = static_cast<std::uint8_t>((x / 64) * 85);
        return Bytes{level, level, level};
    });
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// The built-in images of model drawing (written by model_images).\n"
        << "#include \"Library/Main/ReVazoz/ReVazozImages.h\"\n\nnamespace RaZod {\n\n";
    WriteArray(out, "ModelWhiteTextureImage", white);
    WriteArray(out, "ModelBlackTextureImage", black);
    WriteArray(out, "ModelToonRamp4Image", ramp);
    out << "}  // namespace RaZod\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "model_images: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
