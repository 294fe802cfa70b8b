// Damaged archives opened from memory: they fail to open or to read, and never touch memory outside them.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/DxArchive_.h"
#include "tools/archive/ArchiveWriter.h"

using namespace RaZod;
using Bytes = std::vector<std::uint8_t>;
using ArchiveWriter::Coding;

namespace {

// These are exactly the files BuildArchive adds, covering raw, LZ, Huffman and LZ-plus-Huffman
// coding in the root and in two nested folders.
const char* const kPaths[] = {"a.txt", "lz.bin", "dir/huff.bin", "dir/sub/both.bin", "dir/sub/raw.bin"};

// Fills the bytes with only 'a' to 'e' from a seeded generator, so each archive is the same on
// every run and the coders have repeats to work on.
Bytes Sample(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes d(size);
    for (auto& b : d) b = static_cast<std::uint8_t>('a' + rng() % 5);
    return d;
}

// Adds one file per coding, with sizes from 10 to 12000 bytes, and a second raw file in "dir/sub",
// then writes the image with the given options.
Bytes BuildArchive(const ArchiveWriter::Options& options) {
    ArchiveWriter::ArchiveBuilder b;
    b.AddFile("a.txt", Sample(10, 1), Coding::Raw);
    b.AddFile("lz.bin", Sample(3000, 2), Coding::Lz);
    b.AddFile("dir/huff.bin", Sample(9000, 3), Coding::Huffman);
    b.AddFile("dir/sub/both.bin", Sample(12000, 4), Coding::LzHuffman);
    b.AddFile("dir/sub/raw.bin", Sample(700, 5), Coding::Raw);
    return b.Build(options);
}

// Opens the image in the given mode and reads every file that opens; returns whether the archive opened.
// A caller's image opened in place must come back unchanged.
bool Exercise(Bytes image, int mode) {
    // The copy is taken before opening so that, after the close, any byte the library changed can
    // be found.
    const Bytes before = image;
    Archive a;
    Archive_Clear(&a);
    // The mode sets at most one of two flags: 0 sets the first, 2 sets the second, and 1 sets
    // neither. A nonzero result means the open failed.
    if (Archive_OpenFromMemory(&a, image.data(), static_cast<std::int64_t>(image.size()), mode == 0, mode == 2, nullptr,
                               nullptr) != 0)
        return false;
    for (const char* path : kPaths) {
        ArchiveStream s;
        // A file that refuses to open is skipped, not counted as an error; only the reads of files
        // that do open are exercised.
        if (ArchiveStream_Open(&s, &a, path, 0) != 0) continue;
        std::uint8_t buffer[4096];
        // Reads repeat until Read returns zero or less; the data is discarded, because what
        // matters is that the loop ends without touching memory outside the buffers.
        while (ArchiveStream_Read(&s, buffer, sizeof buffer) > 0) {
        }
        ArchiveStream_Close(&s);
    }
    std::uint64_t dir;
    // The result is ignored; the call only walks the directory table of a possibly damaged image.
    Archive_ChangeDirectory(&a, "dir/sub", &dir);
    Archive_Close(&a);
    // Even a damaged image must be byte for byte the same after Archive_Close as before the open.
    EXPECT_EQ(image, before) << "image not restored";
    return true;
}

}  // namespace

TEST(ArchiveCorrupt, RandomDamageFailsCleanly) {
    // A fixed seed makes the damage the same on every run, so a failure can be reproduced.
    std::mt19937 rng(20261212);
    const bool keys[] = {true, false};
    const bool tables[] = {true, false};
    // The two flags give four archive variants, with the key on or off and the table compressed or
    // not, each damaged in the same ways.
    for (bool key : keys) {
        for (bool table : tables) {
            ArchiveWriter::Options o;
            o.UseKey = key;
            o.CompressTable = table;
            o.HuffmanPartKB = 1;
            const Bytes clean = BuildArchive(o);
            // Each variant gets 150 rounds, and round % 3 cycles through the three open modes, 50
            // rounds each.
            for (int round = 0; round < 150; ++round) {
                Bytes damaged = clean;
                // Each round flips between 1 and 4 single bits at random byte positions in a fresh
                // copy of the clean image.
                const int flips = 1 + static_cast<int>(rng() % 4);
                for (int f = 0; f < flips; ++f) damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                Exercise(damaged, static_cast<int>(round % 3));
            }
            // A cut of 0 gives an empty image, and clean.size() - 1 drops only the last byte; the
            // other cuts keep a prefix of the image. Truncated images are opened only in mode 0.
            for (std::size_t cut : {0ul, 10ul, 63ul, 64ul, 200ul, clean.size() / 2, clean.size() - 1}) {
                Bytes part(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(cut));
                Exercise(part, 0);
            }
        }
    }
}

TEST(ArchiveCorrupt, DamagedTableEntriesAreRefused) {
    ArchiveWriter::Options o;
    o.UseKey = false;
    o.CompressTable = false;
    const Bytes clean = BuildArchive(o);

    // Offsets of the pieces, learnt from a clean open.
    Archive a;
    Archive_Clear(&a);
    Bytes copy = clean;
    // The open works on a copy, so clean stays untouched as the template for every case.
    ASSERT_EQ(Archive_OpenFromMemory(&a, copy.data(), static_cast<std::int64_t>(copy.size()), 1, 0, nullptr, nullptr), 0);
    const std::uint64_t table = a.Header.TableOffset;
    // File and directory table positions are stored relative to TableOffset; adding it gives
    // absolute offsets in the image, which put64 needs.
    const std::uint64_t fileTable = table + a.FileTable;
    const std::uint64_t dirTable = table + a.DirectoryTable;
    const std::uint64_t dataStart = a.Header.DataOffset;
    std::uint64_t lzEntry = 0, bothEntry = 0, subDir = 0;
    // lzEntry and bothEntry receive offsets within the file table. The second lookup also fills
    // subDir, which the "folder pointing back at the root" case uses as an offset into the
    // directory table.
    ASSERT_EQ(Archive_FindFileEntry(&a, "lz.bin", &lzEntry, nullptr), 0);
    ASSERT_EQ(Archive_FindFileEntry(&a, "dir/sub/both.bin", &bothEntry, &subDir), 0);
    ArchiveFileEntry lz, both;
    // The clean entries supply the real sizes and data offset that the cases below change by one
    // or flip.
    ASSERT_TRUE(Archive_ReadFileEntry(&a, lzEntry, &lz));
    ASSERT_TRUE(Archive_ReadFileEntry(&a, bothEntry, &both));
    Archive_Close(&a);

    // Writes v little-endian over eight bytes starting at at, with no bounds check, so every
    // offset used must leave eight bytes inside b.
    auto put64 = [](Bytes& b, std::uint64_t at, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        bool opens;         // the archive itself still opens
        const char* fails;  // a file that must then fail to open
    };
    // The writes land at fixed distances within an entry, for example +40 for the data offset, +48
    // for the size, +56 for the LZ size and +64 for the Huffman size, as each case's description
    // names them.
    const Case cases[] = {
        {"table offset past the end", [&](Bytes& b) { put64(b, 16, b.size() + 5); }, false, nullptr},
        {"file table offset past the block", [&](Bytes& b) { put64(b, 24, 1ull << 40); }, false, nullptr},
        {"root with a parent", [&](Bytes& b) { put64(b, dirTable + 8, 0); }, false, nullptr},
        {"huge file count", [&](Bytes& b) { put64(b, dirTable + 16, 1ull << 58); }, false, nullptr},
        {"folder pointing back at the root", [&](Bytes& b) { put64(b, dirTable + subDir + 8, subDir); }, false, nullptr},
        {"name offset outside the block", [&](Bytes& b) { put64(b, fileTable + lzEntry, 1ull << 50); }, false, nullptr},
        {"data past the end", [&](Bytes& b) { put64(b, fileTable + lzEntry + 40, b.size()); }, false, nullptr},
        {"data offset wrapping around", [&](Bytes& b) { put64(b, fileTable + lzEntry + 40, ~0ull - 10); }, false, nullptr},
        {"LZ size differs from the stream's header", [&](Bytes& b) { put64(b, fileTable + lzEntry + 56, lz.LzSize - 1); }, true, "lz.bin"},
        {"size differs from the LZ stream's", [&](Bytes& b) { put64(b, fileTable + lzEntry + 48, lz.Size + 1); }, true, "lz.bin"},
        {"LZ stream size field changed", [&](Bytes& b) { b[dataStart + lz.DataOffset + 4] ^= 1; }, true, "lz.bin"},
        {"huge size of a coded file", [&](Bytes& b) { put64(b, fileTable + bothEntry + 48, 1ull << 45); }, true, "dir/sub/both.bin"},
        {"Huffman size past the stored bytes", [&](Bytes& b) { put64(b, fileTable + bothEntry + 64, 1ull << 62); }, false, nullptr},
    };
    for (const Case& c : cases) {
        Bytes damaged = clean;
        c.damage(damaged);
        Archive d;
        Archive_Clear(&d);
        // Every damaged image is opened with the same flags as the clean open that learnt the
        // offsets.
        const int opened = Archive_OpenFromMemory(&d, damaged.data(), static_cast<std::int64_t>(damaged.size()), 1, 0, nullptr, nullptr);
        EXPECT_EQ(opened == 0, c.opens) << c.what;
        // When the archive still opens, only the damaged file may be refused with -1, while a.txt
        // must still open with 0, which shows the damage stays with that one entry.
        if (opened == 0 && c.fails != nullptr) {
            ArchiveStream s;
            EXPECT_EQ(ArchiveStream_Open(&s, &d, c.fails, 0), -1) << c.what;
            // The other files still read.
            EXPECT_EQ(ArchiveStream_Open(&s, &d, "a.txt", 0), 0) << c.what;
            // Only the a.txt stream is closed here; the refused open returned -1 and leaves
            // nothing to close in this test.
            ArchiveStream_Close(&s);
        }
        // The archive is closed whether or not it opened, following Archive_Clear, so a failed
        // open is also released.
        Archive_Close(&d);
    }
}
