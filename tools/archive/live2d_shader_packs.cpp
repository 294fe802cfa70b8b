// Writes the library's two packed Live2D shader texts (Direct3D 9 and 11) as a source file.
//
// Each text is a Base64 pack (6 characters of size, then the bytes) of an LZ stream of a data archive, the form
// the library unpacks at Live2D start-up. The archives are our own and hold no file: the library only opens
// them, it never reads a shader from them.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/archive/ArchiveWriter.h"

namespace {

std::string Base64(const std::uint8_t* p, std::size_t n) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(p[i]) << 16 | (i + 1 < n ? p[i + 1] << 8 : 0) |
                                (i + 2 < n ? p[i + 2] : 0);
        const std::size_t chars = i + 2 < n ? 4 : i + 1 < n ? 3 : 2;
        for (std::size_t k = 0; k < chars; ++k) s += alphabet[(v >> (18 - 6 * k)) & 63];
    }
    return s;
}

// The pack text of `bytes`: the size's first three bytes in four characters, its fourth in two, then the bytes.
std::string PackText(const ArchiveWriter::Bytes& bytes) {
    const std::size_t n = bytes.size();
    const std::uint8_t size[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                  static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    return Base64(size, 3) + Base64(size + 3, 1) + Base64(bytes.data(), n);
}

std::string PackOfEmptyArchive() {
    ArchiveWriter::ArchiveBuilder builder;
    return PackText(ArchiveWriter::LzEncode(builder.Build({})));
}

void WriteArray(std::ofstream& out, const char* name, const std::string& text) {
    out << "char " << name << "[] =\n";
    for (std::size_t at = 0; at < text.size(); at += 96) out << "    \"" << text.substr(at, 96) << "\"\n";
    out << ";\nconst std::size_t " << name << "Size = sizeof " << name << ";\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: live2d_shader_packs OUT.cpp\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// The packed Live2D shader texts of the Direct3D 9 and 11 back ends (written by live2d_shader_packs).\n"
        << "#include \"Library/Main/DxLive2DCubism4.h\"\n\nnamespace RaZod {\n\n";
    WriteArray(out, "Live2DShaderPackD3D9", PackOfEmptyArchive());
    WriteArray(out, "Live2DShaderPackD3D11", PackOfEmptyArchive());
    out << "}  // namespace RaZod\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "live2d_shader_packs: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
