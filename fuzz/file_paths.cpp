// Fuzz target for the file layer's path handling: full paths (wide and narrow), splits, wildcards, memory streams.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxFile.h"
#include "Platform/Win32/kernel/Files.h"

using namespace RaZod;

// Input: one byte choosing the current directory, then the path; the path's bytes are used both as narrow
// text and, in pairs, as UTF-16 (unpaired surrogates included).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char16_t* currents[] = {u"C:\\GAME", u"/home/user/game", u"/", u"C:\\", u"\\\\SRV\\SHARE", u""};
    const char16_t* current = currents[data[0] % 6];
    ++data;
    --size;

    std::string narrow(reinterpret_cast<const char*>(data), size);
    narrow = narrow.c_str();  // up to the first zero, as a C string
    std::u16string wide;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        wide.push_back(c);
    }

    char16_t out[300];
    File_MakeFullPath(wide.c_str(), out, sizeof out, current);
    char16_t tiny[3];
    File_MakeFullPath(wide.c_str(), tiny, sizeof tiny, current);
    char outA[300];
    File_MakeFullPathA(narrow.c_str(), outA, sizeof outA, "C:\\\x95\x5C");

    char16_t name[64], directory[64], extension[16];
    File_SplitFileNameAndDirectory(wide.c_str(), name, sizeof name, directory, sizeof directory);
    File_SplitNameAndExtension(wide.c_str(), name, sizeof name, extension, sizeof extension);

    std::size_t half = wide.size() / 2;
    Win32::MatchWildcard(wide.substr(0, half), wide.substr(half));

    MemoryStream* m = File_CreateMemoryStream(data, static_cast<std::uint32_t>(size));
    if (m != nullptr) {
        auto s = reinterpret_cast<StreamValue>(m);
        std::vector<unsigned char> buffer(size + 8);
        for (std::size_t i = 0; i + 2 < size && i < 64; i += 3) {
            File_MemoryStreamSeek(s, static_cast<std::int8_t>(data[i]), data[i + 1] % 4);
            std::uint32_t element = data[i + 2] % 5;
            std::uint32_t count = element ? static_cast<std::uint32_t>(buffer.size() / element) : 3;
            File_MemoryStreamRead(buffer.data(), element, count, s);
        }
        File_MemoryStreamClose(s);
    }
    return 0;
}
