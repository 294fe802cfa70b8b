// pack_archive: packs a folder into a data archive with our archive writer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "tools/archive/ArchiveWriter.h"
#include "tools/archive/ListFiles.h"

namespace fs = std::filesystem;

namespace {

// Returns the exit code so callers can write return Usage().
int Usage() {
    std::fprintf(stderr,
                 "usage: pack_archive [options] FOLDER ARCHIVE\n"
                 "  --no-key          store nothing scrambled\n"
                 "  --key TEXT        key string (default: the built-in default key string)\n"
                 "  --table-raw       store the table block without coding\n"
                 "  --huffman-kb N    Huffman-code N KB at each end of a file (0-254), 255 = whole files\n"
                 "  --coding C        raw, lz, huffman, both or smallest (default smallest)\n"
                 "  --code-page N     code page of the names: 932, 936, 949, 950, 1252, 32764 or 65001\n"
                 "                    (default 65001, UTF-8)\n"
                 "  --kind N          archive kind in the header: 0 (default), 300, 314 or 1000\n"
                 "  --list-file PATH  also write a list file naming the extension and the --key text\n"
                 "  --extension-index I  the list file's extension (0 .velk ... 7 .resource; default 0)\n"
                 "  --key-file PATH   also write a key file holding the --key text\n");
    return 2;
}

// The whole text must be a base-10 number within min and max; "", "12x" and out-of-range values
// fail, and *out is left as it was.
bool ParseInt(const char* text, long min, long max, long* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

// The side files that tell start-up the archives' extension and key.
struct SideFiles {
    std::string ListPath;
    std::string KeyPath;
    long ExtensionIndex = 0;
};

// Takes the side-file and kind options at argv[i]; false when argv[i] is none of them.
bool ParseSideOption(int argc, char** argv, int& i, ArchiveWriter::Options& options, SideFiles& side, bool& bad) {
    std::string arg = argv[i];
    long value = 0;
    if (i + 1 >= argc) return false;
    if (arg == "--kind") {
        // Kind only has to fit 16 bits here; it is not checked against the kinds the reader takes.
        bad = !ParseInt(argv[++i], 0, 65535, &value);
        options.Kind = static_cast<std::uint16_t>(value);
    } else if (arg == "--list-file") {
        side.ListPath = argv[++i];
    } else if (arg == "--extension-index") {
        bad = !ParseInt(argv[++i], 0, 7, &side.ExtensionIndex);
    } else if (arg == "--key-file") {
        side.KeyPath = argv[++i];
    } else {
        return false;
    }
    return true;
}

// A text converted between two char-code formats through UTF-32 code points (the library's conversion).
std::u32string ToCodePoints(const std::string& text, int format) {
    const int size = RaZod::Char_ConvertString(text.c_str(), -1, format, nullptr, RaZod::CHAR_MEASURE_SIZE,
                                               RaZod::DX_CHARCODEFORMAT_UTF32LE);
    if (size < 4) return {};
    std::u32string out(static_cast<std::size_t>(size) / 4, U'\0');
    RaZod::Char_ConvertString(text.c_str(), -1, format, out.data(), static_cast<std::uint32_t>(size),
                              RaZod::DX_CHARCODEFORMAT_UTF32LE);
    out.resize(out.size() - 1);
    return out;
}

std::string FromCodePoints(const std::u32string& text, int format) {
    const int size = RaZod::Char_ConvertString(text.c_str(), -1, RaZod::DX_CHARCODEFORMAT_UTF32LE, nullptr,
                                               RaZod::CHAR_MEASURE_SIZE, format);
    // A size under 1 means not even a terminator was measured, so the result is empty.
    if (size < 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    RaZod::Char_ConvertString(text.c_str(), -1, RaZod::DX_CHARCODEFORMAT_UTF32LE, out.data(),
                              static_cast<std::uint32_t>(size), format);
    out.resize(out.size() - 1);
    return out;
}

// The code pages whose names our reader takes as the header states them, with one byte per code unit.
bool NameCodePageAccepted(long codePage) {
    for (long accepted : {932L, 936L, 949L, 950L, 1252L, 32764L, 65001L})
        if (codePage == accepted) return true;
    return false;
}

// An entry's path (UTF-8, as file names are on this system) in the archive's code page. A path that is not
// UTF-8, or that holds a character the code page lacks, is refused: the archive would misdescribe it.
bool ArchiveName(const std::string& path, std::uint32_t codePage, std::string* out) {
    // The code page number is passed straight to the library as its char-code format value.
    const int format = static_cast<int>(codePage);
    const std::u32string points = ToCodePoints(path, RaZod::DX_CHARCODEFORMAT_UTF8);
    if (FromCodePoints(points, RaZod::DX_CHARCODEFORMAT_UTF8) != path) {
        std::fprintf(stderr, "pack_archive: the name %s is not UTF-8\n", path.c_str());
        return false;
    }
    *out = FromCodePoints(points, format);
    if (ToCodePoints(*out, format) != points) {
        std::fprintf(stderr, "pack_archive: the name %s cannot be written in code page %u\n", path.c_str(),
                     static_cast<unsigned>(codePage));
        return false;
    }
    return true;
}

bool WriteSideFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failed flush count as a failed write.
    out.close();
    if (!out) std::fprintf(stderr, "pack_archive: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

bool WriteSideFiles(const SideFiles& side, const ArchiveWriter::Options& options) {
    // Without --key the side files hold an empty key text, also with --no-key; --key cuts the text
    // to 63 bytes, below the 127-byte limit of both writers.
    const std::string key = options.KeyString.value_or("");
    if (!side.ListPath.empty() && !WriteSideFile(side.ListPath, ArchiveWriter::MakeListFile(static_cast<int>(side.ExtensionIndex), key)))
        return false;
    if (!side.KeyPath.empty() && !WriteSideFile(side.KeyPath, ArchiveWriter::MakeKeyFile(key))) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ArchiveWriter::Options options;
    ArchiveWriter::Coding coding = ArchiveWriter::Coding::Smallest;
    std::vector<std::string> positional;
    SideFiles side;
    // Side-file and kind options are tried first; any other argument starting with '-', including
    // an option missing its value, ends in Usage.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        long value = 0;
        bool bad = false;
        if (ParseSideOption(argc, argv, i, options, side, bad)) {
            if (bad) return Usage();
        } else if (arg == "--no-key") {
            options.UseKey = false;
        } else if (arg == "--key" && i + 1 < argc) {
            options.KeyString = argv[++i];
            // A 63-byte key gives a 64-byte key file.
            if (options.KeyString->size() > 63) options.KeyString->resize(63);
        } else if (arg == "--table-raw") {
            options.CompressTable = false;
        } else if (arg == "--huffman-kb" && i + 1 < argc) {
            if (!ParseInt(argv[++i], 0, 255, &value)) return Usage();
            options.HuffmanPartKB = static_cast<std::uint8_t>(value);
        } else if (arg == "--code-page" && i + 1 < argc) {
            if (!ParseInt(argv[++i], 0, 65535, &value)) return Usage();
            if (!NameCodePageAccepted(value)) {
                std::fprintf(stderr, "pack_archive: code page %ld is not one of 932, 936, 949, 950, 1252, 32764, 65001\n",
                             value);
                return 2;
            }
            options.CodePage = static_cast<std::uint32_t>(value);
        } else if (arg == "--coding" && i + 1 < argc) {
            std::string c = argv[++i];
            if (c == "raw") coding = ArchiveWriter::Coding::Raw;
            else if (c == "lz") coding = ArchiveWriter::Coding::Lz;
            else if (c == "huffman") coding = ArchiveWriter::Coding::Huffman;
            else if (c == "both") coding = ArchiveWriter::Coding::LzHuffman;
            else if (c == "smallest") coding = ArchiveWriter::Coding::Smallest;
            else return Usage();
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            positional.push_back(arg);
        }
    }
    // Exactly a source folder and an archive path must remain.
    if (positional.size() != 2) return Usage();
    const fs::path folder = positional[0];
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr, "pack_archive: %s is not a folder\n", folder.string().c_str());
        return 1;
    }

    // The builder gets the same code page as the options passed to Build, so names are compared in
    // the code page they are written in.
    ArchiveWriter::ArchiveBuilder builder(options.CodePage);
    std::vector<fs::path> entries;
    // increment(error) stops the loop at the first listing error, which is reported just below.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        entries.push_back(it->path());
    if (error) {
        std::fprintf(stderr, "pack_archive: cannot list %s: %s\n", folder.string().c_str(), error.message().c_str());
        return 1;
    }
    // Sorting makes the archive independent of the listing order; a folder sorts before the paths
    // under it.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& path : entries) {
        std::string inner;
        // generic_string joins names with '/', which AddFile accepts; one name that cannot be
        // converted stops the run before anything is written.
        if (!ArchiveName(fs::relative(path, folder).generic_string(), options.CodePage, &inner)) return 1;
        if (fs::is_directory(path)) {
            // Folders are added explicitly so that empty folders are kept.
            builder.AddDirectory(inner);
            continue;
        }
        // Anything neither a folder nor a regular file is skipped.
        if (!fs::is_regular_file(path)) continue;
        std::ifstream in(path, std::ios::binary);
        ArchiveWriter::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reading to the end sets eof, which is the normal case; any other failed state means a
        // read error.
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "pack_archive: cannot read %s\n", path.string().c_str());
            return 1;
        }
        // The coding chosen with --coding applies to every file.
        builder.AddFile(inner, std::move(data), coding);
    }

    const ArchiveWriter::Bytes archive = builder.Build(options);
    const fs::path target = positional[1];
    // The archive is written beside the target and renamed into place, so a failed write never
    // leaves half an archive under the target name; the partial file is removed.
    const fs::path temporary = target.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "pack_archive: cannot write %s\n", temporary.string().c_str());
            fs::remove(temporary, error);
            return 1;
        }
    }
    fs::rename(temporary, target, error);
    if (error) {
        std::fprintf(stderr, "pack_archive: cannot write %s: %s\n", target.string().c_str(), error.message().c_str());
        fs::remove(temporary, error);
        return 1;
    }
    // The side files are written only after the archive is in place; their failure gives exit code
    // 1 but keeps the archive.
    if (!WriteSideFiles(side, options)) return 1;
    // The count covers every listed path, folders and skipped entries included.
    std::printf("pack_archive: %zu entries, %zu bytes -> %s\n", entries.size(), archive.size(), target.string().c_str());
    return 0;
}
