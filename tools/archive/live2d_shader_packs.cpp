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

std::string PackOfEmptyArchive() {
    ArchiveWriter::ArchiveBuilder builder;
    return ArchiveWriter::Base64PackText(ArchiveWriter::LzEncode(builder.Build({})));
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
