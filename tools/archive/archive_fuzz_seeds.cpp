// archive_fuzz_seeds: writes small seed inputs for the archive fuzz targets with our archive writer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tools/archive/ArchiveWriter.h"

namespace fs = std::filesystem;
using ArchiveWriter::Bytes;
using ArchiveWriter::Coding;

namespace {

// Fixed seeds make every run write the same corpus; alphabet 2 gives only 'a' and 'b', a
// repetitive input, while 26 gives varied letters.
Bytes Sample(std::size_t size, unsigned seed, int alphabet) {
    std::mt19937 rng(seed);
    Bytes d(size);
    for (auto& b : d) b = static_cast<std::uint8_t>('a' + rng() % alphabet);
    return d;
}

// False when the file cannot be opened or the write fails.
bool Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: archive_fuzz_seeds CORPUS_FOLDER (writes archive_lz/, archive_huffman/, archive_open/)\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code error;
    // Errors here are not reported on their own; a folder that could not be made shows up as a
    // failed Write below.
    for (const char* d : {"archive_lz", "archive_huffman", "archive_open"}) fs::create_directories(root / d, error);
    bool ok = true;
    int n = 0;
    // Five sizes by two alphabets give seeds 0 to 9 in each of the LZ and Huffman folders; size 0
    // covers empty input, and the seed is size plus alphabet, e.g. 300 + 26 = 326.
    for (std::size_t size : {0u, 1u, 20u, 300u, 2000u}) {
        for (int alphabet : {2, 26}) {
            const Bytes data = Sample(size, static_cast<unsigned>(size + alphabet), alphabet);
            ok &= Write(root / "archive_lz" / ("seed" + std::to_string(n) + ".lz"), ArchiveWriter::LzEncode(data));
            ok &= Write(root / "archive_huffman" / ("seed" + std::to_string(n) + ".huf"), ArchiveWriter::HuffmanEncode(data));
            ++n;
        }
    }
    // One builder with every explicit coding and nested folders, built four ways below.
    ArchiveWriter::ArchiveBuilder b;
    b.AddFile("a.txt", Sample(10, 1, 5), Coding::Raw);
    b.AddFile("lz.bin", Sample(300, 2, 5), Coding::Lz);
    b.AddFile("dir/huff.bin", Sample(2100, 3, 5), Coding::Huffman);
    b.AddFile("dir/sub/both.bin", Sample(900, 4, 5), Coding::LzHuffman);
    b.AddFile("dir/sub/raw.bin", Sample(70, 5, 5), Coding::Raw);
    int m = 0;
    // Seeds 0 and 1 are keyed with a 1 KB Huffman part (compressed, then raw table); seeds 2 and 3
    // are unkeyed and Huffman-code whole files.
    for (bool key : {true, false}) {
        for (bool table : {true, false}) {
            ArchiveWriter::Options o;
            o.UseKey = key;
            o.CompressTable = table;
            o.HuffmanPartKB = static_cast<std::uint8_t>(key ? 1 : 255);
            ok &= Write(root / "archive_open" / ("seed" + std::to_string(m++) + ".duz"), b.Build(o));
        }
    }
    // Each write is combined with &=, so all seeds are attempted before a failure is reported.
    if (!ok) {
        std::fprintf(stderr, "archive_fuzz_seeds: cannot write under %s\n", root.string().c_str());
        return 1;
    }
    return 0;
}
