// Fuzz target for the file layer's path handling: full paths (wide and narrow), splits, wildcards, memory streams,
// and names resolved beneath a folder whose links lead both inside and outside, also after the library's text
// conversion (UTF-8 with its overlong and invalid forms, Shift_JIS), read through the library's file layer.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxFile.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"

using namespace RaZod;

namespace {

namespace fs = std::filesystem;

// A game folder made once per process: folders, a file, links that stay inside and links that lead out.
const fs::path& GameTree() {
    static const fs::path game = [] {
        fs::path root = fs::temp_directory_path() / ("razod_fuzz_paths_" + std::to_string(getpid()));
        fs::path g = root / "game";
        std::error_code ignored;
        fs::remove_all(root, ignored);
        fs::create_directories(g / "A" / "B");
        fs::create_directories(root / "outside");
        std::ofstream(g / "A" / "f.txt") << "f";
        std::ofstream(root / "outside" / "secret.txt") << "secret";
        std::ofstream(root / "beside.txt") << "secret";
        fs::create_symlink("../outside/secret.txt", g / "A" / "leak");
        fs::create_directory_symlink("A", g / "in");
        fs::create_directory_symlink("../A/B", g / "A" / "up");
        fs::create_directory_symlink("in/up/..", g / "back");
        fs::create_symlink("A/f.txt", g / "file");
        fs::create_directory_symlink("../outside", g / "out");
        fs::create_directory_symlink("A/../../outside", g / "sneak");
        fs::create_directory_symlink(root / "outside", g / "abs");
        fs::create_symlink("loop", g / "loop");
        std::atexit([] {
            std::error_code e;
            fs::remove_all(fs::temp_directory_path() / ("razod_fuzz_paths_" + std::to_string(getpid())), e);
        });
        return fs::canonical(g);
    }();
    return game;
}

// Every answer the resolver gives must lie inside the tree, whatever the name; opening never leaves it either.
void ResolveInTree(const std::string& name) {
    const fs::path& game = GameTree();
    const std::string folder = game.string() + "/";
    std::string resolved;
    if (Win32::ResolveBeneath(folder, name, resolved)) {
        std::error_code e;
        fs::path where = fs::weakly_canonical(game / resolved, e);
        if (!e) {
            auto [stop, unused] = std::mismatch(game.begin(), game.end(), where.begin(), where.end());
            if (stop != game.end()) std::abort();  // the answer left the tree
        }
    }
    Win32::HANDLE file = Win32::CreateFileBeneath(folder, name, Win32::GENERIC_READ, Win32::OPEN_EXISTING);
    if (file != Win32::INVALID_HANDLE_VALUE) Win32::CloseHandle(file);
}

// The name as the library's narrow entries decode it in `format`, walked beneath the tree and, when it stays
// inside, opened and read through the library's file layer: what is read is never a file from outside.
void ConvertedNameStaysInTree(const std::string& narrow, int format) {
    SetNarrowCharCodeFormat(format);
    const std::string opened = File_NarrowPathAsOpened(narrow.c_str());
    ResolveInTree(opened);
    const std::string folder = GameTree().string() + "/";
    std::string resolved;
    if (!Win32::ResolveBeneath(folder, opened, resolved)) return;
    const std::string path = folder + resolved;
    if (File_NarrowPathAsOpened(path.c_str()) != path) return;
    const int handle = OpenFileHandle(path.c_str(), 0);
    if (handle == 0) return;
    char bytes[16] = {};
    const std::int64_t got = ReadFileHandle(bytes, sizeof bytes - 1, handle);
    CloseFileHandle(handle);
    if (got > 0 && std::string(bytes) == "secret") std::abort();  // read a file from outside the tree
}

}  // namespace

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

    ResolveInTree(narrow);
    ConvertedNameStaysInTree(narrow, DX_CHARCODEFORMAT_UTF8);
    ConvertedNameStaysInTree(narrow, DX_CHARCODEFORMAT_SHIFTJIS);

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
