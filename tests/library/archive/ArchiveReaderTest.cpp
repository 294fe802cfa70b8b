// Tests of the archive-aware file system: archives beside their folders on disk, order, fall-back, limits,
// searches, preloading.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DxArchive_Reader.h"
#include "Library/Main/DxFile.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/TextUtf.h"
#include "tools/archive/ArchiveWriter.h"

using namespace RaZod;
using Bytes = std::vector<std::uint8_t>;
using ArchiveWriter::Coding;
namespace fs = std::filesystem;

namespace {

// Deterministic bytes over six letters: the same size and seed always give the same data, so tests
// rebuild expected contents instead of storing them.
Bytes Sample(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes d(size);
    for (auto& b : d) b = static_cast<std::uint8_t>('a' + rng() % 6);
    return d;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    // Creates missing parent folders, so the tests can write anywhere under a game folder.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Widens each byte to one UTF-16 unit, which gives the right text only for ASCII paths, the only
// kind passed here.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Opens through the archive-aware table and reads everything in chunks; empty optional-like: ok=false.
bool ReadPath(const std::string& path, Bytes* out, int* kind = nullptr, std::uint32_t chunk = 4096, int asyncRead = 0) {
    // A return of 0 means nothing opened, neither in an archive nor on disk.
    const StreamValue s = Archive_StreamOpen(U(path).c_str(), 0, 1, asyncRead);
    if (s == 0) return false;
    // Records where the stream came from: 1 means inside an archive and 0 means a loose file, as
    // the tests below expect.
    if (kind != nullptr) *kind = Archive_StreamInArchive(s);
    out->clear();
    std::vector<std::uint8_t> buffer(chunk);
    for (;;) {
        // Reads elements of one byte, so the count returned is the number of bytes; 0 ends the
        // loop.
        const std::uint32_t n = Archive_StreamRead(buffer.data(), 1, chunk, s);
        if (n == 0) break;
        // An asynchronous read's bytes are there once the stream is idle.
        while (Archive_StreamIdleCheck(s) == 0) {
        }
        // The copy runs only after the idle wait, because before that an asynchronous read may not
        // have filled the buffer.
        out->insert(out->end(), buffer.begin(), buffer.begin() + n);
    }
    EXPECT_EQ(Archive_StreamClose(s), 0);
    return true;
}

// A game folder: Game1/DATA.DUZ holds the archive's files, Game1/Data/ some loose ones.
class ArchiveReader : public ::testing::Test {
protected:
    // Runs once for the whole suite. Removing Game1 first keeps files from earlier runs out of the
    // results.
    static void SetUpTestSuite() {
        fs::remove_all("Game1");
        ArchiveWriter::ArchiveBuilder b;
        b.AddFile("both.txt", {'a', 'r', 'c'}, Coding::Raw);
        b.AddFile("BasicData/Game.dat", Sample(1000, 1), Coding::Lz);
        // 8193 bytes with 4 KB parts, so the file has a middle stored between two Huffman-coded
        // ends.
        b.AddFile("BasicData/Split.bin", Sample(8193, 2), Coding::Huffman);
        b.AddFile("BasicData/Both.bin", Sample(30000, 3), Coding::LzHuffman);
        b.AddFile("Picture/A.png", Sample(100, 4), Coding::Raw);
        b.AddFile("Picture/A.B.png", Sample(100, 5), Coding::Raw);
        b.AddFile("Picture/AB.png", Sample(100, 6), Coding::Raw);
        b.AddFile("Picture/Sub/deep.png", Sample(10, 7), Coding::Raw);
        b.AddFile("Text/\xE6\x97\xA5\xE6\x9C\xAC" "a.txt", Sample(50, 8), Coding::Lz);  // UTF-8 name
        ArchiveWriter::Options o;
        o.HuffmanPartKB = 4;
        // A path such as Game1/Data/x is served from entry x of Game1/DATA.DUZ, the archive that
        // sits beside the Data folder.
        WriteFile("Game1/DATA.DUZ", b.Build(o));
        // both.txt exists both in the archive and on disk with different bytes, so a read shows
        // which source won.
        WriteFile("Game1/Data/both.txt", {'d', 'i', 's', 'k'});
        WriteFile("Game1/Data/only_loose.txt", {'l'});
        // The same files without a key and with a plain table, under another extension.
        o.UseKey = false;
        // Game2 holds the same files without a key and with a plain table, named with the "velk"
        // extension that tests must select.
        o.CompressTable = false;
        WriteFile("Game2/Data.velk", b.Build(o));
    }
};

}  // namespace

TEST_F(ArchiveReader, ArchiveFirstOrLooseFirst) {
    Bytes got;
    int kind = -1;
    ASSERT_TRUE(ReadPath("Game1/Data/both.txt", &got, &kind));
    EXPECT_EQ(got, (Bytes{'a', 'r', 'c'}));
    // Archive entries win by default.
    EXPECT_EQ(kind, 1);
    SetLooseFilesFirst(1);
    ASSERT_TRUE(ReadPath("Game1/Data/both.txt", &got, &kind));
    // Restored right after the read, so other tests see the default archive-first order.
    SetLooseFilesFirst(0);
    EXPECT_EQ(got, (Bytes{'d', 'i', 's', 'k'}));
    EXPECT_EQ(kind, 0);
}

TEST_F(ArchiveReader, MissingInnerFileFallsBackToDisk) {
    Bytes got;
    int kind = -1;
    ASSERT_TRUE(ReadPath("Game1/Data/both.txt", &got));  // the archive is open now, unreferenced
    // After the earlier read closed its stream, the archive stays open with zero references.
    const int before = Archive_GetReferenceCount(u"Game1/DATA.DUZ");
    ASSERT_EQ(before, 0);
    const StreamValue s = Archive_StreamOpen(u"Game1/Data/only_loose.txt", 0, 1, 0);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(Archive_StreamInArchive(s), 0);
    // The count is looked up case-insensitively. Opening a file found only on disk must give back
    // any reference that was taken while the archive was searched.
    EXPECT_EQ(Archive_GetReferenceCount(u"game1/data.duz"), before);  // the resolution's reference was given back
    Archive_StreamClose(s);
    EXPECT_FALSE(ReadPath("Game1/Data/nowhere.txt", &got));
    EXPECT_EQ(Archive_GetReferenceCount(u"Game1/DATA.DUZ"), before);
    // An open stream holds a reference.
    const StreamValue held = Archive_StreamOpen(u"Game1/Data/BasicData/Game.dat", 0, 1, 0);
    ASSERT_NE(held, 0u);
    // Each open archive stream adds one reference, and closing it takes that reference away.
    EXPECT_EQ(Archive_GetReferenceCount(u"Game1/DATA.DUZ"), before + 1);
    Archive_StreamClose(held);
    EXPECT_EQ(Archive_GetReferenceCount(u"Game1/DATA.DUZ"), before);
    (void)kind;
}

TEST_F(ArchiveReader, EveryCodingReadsFromTheFile) {
    struct Case {
        std::string path;
        Bytes expected;
    };
    const Case cases[] = {
        {"Data/BasicData/Game.dat", Sample(1000, 1)},   {"Data/BasicData/Split.bin", Sample(8193, 2)},
        {"Data/basicdata/both.bin", Sample(30000, 3)},  {"Data/Picture/Sub/deep.png", Sample(10, 7)},
        {"Data\\Picture\\A.B.png", Sample(100, 5)},
    };
    // The extension is set in the loop for each game; null selects the default, under which
    // Game1's DATA.DUZ is found.
    SetArchiveFileExtension("velk");
    for (const char* game : {"Game1/", "Game2/"}) {
        if (std::string(game) == "Game1/") SetArchiveFileExtension(nullptr);
        else SetArchiveFileExtension("velk");
        for (const Case& c : cases) {
            for (int asyncRead : {0, 1}) {
                // A 7-byte chunk forces many reads that cross coded block edges; each combination
                // runs both synchronously and asynchronously.
                for (std::uint32_t chunk : {7u, 4096u}) {
                    Bytes got;
                    int kind = -1;
                    ASSERT_TRUE(ReadPath(game + c.path, &got, &kind, chunk, asyncRead)) << game << c.path;
                    EXPECT_EQ(kind, 1) << game << c.path;
                    EXPECT_EQ(got, c.expected) << game << c.path << " async " << asyncRead << " chunk " << chunk;
                }
            }
        }
    }
    SetArchiveFileExtension(nullptr);
    // With the default extension back, file size lookup also looks inside the archive and reports
    // the unpacked size.
    EXPECT_EQ(GetFileSizeByPath("Game1/Data/BasicData/Both.bin"), 30000);
}

TEST_F(ArchiveReader, NonAsciiNames) {
    // Names are UTF-8 in our archives; a lower-case ASCII letter still finds its upper-case form.
    const StreamValue s = Archive_StreamOpen(u"Game1/Data/text/\u65E5\u672CA.TXT", 0, 1, 0);
    // The path is written with "text" and "A.TXT" in a different case from the stored "Text" and
    // "a.txt", yet it still opens from the archive.
    ASSERT_NE(s, 0u);
    EXPECT_EQ(Archive_StreamInArchive(s), 1);
    Bytes got(100);
    // Asking for 100 bytes returns the 50 that the file holds.
    EXPECT_EQ(Archive_StreamRead(got.data(), 1, 100, s), 50u);
    got.resize(50);
    EXPECT_EQ(got, Sample(50, 8));
    Archive_StreamClose(s);
    FileFindInfo info{};
    const StreamValue f = Archive_FindFirst(u"Game1/Data/Text/\u65E5*", &info);
    ASSERT_NE(f, StreamFindNone);
    // A search returns the name as stored, with its original case.
    EXPECT_EQ(std::u16string(info.Name), u"\u65E5\u672Ca.txt");
    Archive_FindClose(f);
    // A name that differs in one non-ASCII character is not found.
    EXPECT_EQ(Archive_StreamOpen(u"Game1/Data/Text/\u65E5\u672B.txt", 0, 1, 0), 0u);
}

TEST_F(ArchiveReader, ShiftJisSearchKeepsDoubleByteCharacters) {
    // Names in code page 932: the second byte of a double-byte character may look like a lower-case letter
    // (U+30C4 is 0x83 0x63, "c"); only real ASCII letters of a search pattern are upper-cased.
    ArchiveWriter::ArchiveBuilder b;
    // The two bytes are built with explicit escapes so that the name table holds raw code page 932
    // bytes.
    const std::string tsu = "\x83\x63";
    b.AddFile("Text/" + tsu + "a.txt", Sample(30, 21), Coding::Lz);
    b.AddFile("Text/" + tsu + "C.txt", Sample(30, 22), Coding::Raw);  // 0x83 0x43 would be another character
    ArchiveWriter::Options o;
    o.CodePage = 932;
    WriteFile("Game6/DATA.DUZ", b.Build(o));
    // Upper-case "A.TXT" must find the stored "a.txt" without upper-casing the second byte of the
    // double-byte character.
    const StreamValue s = Archive_StreamOpen(u"Game6/Data/Text/\u30C4A.TXT", 0, 1, 0);
    ASSERT_NE(s, 0u);
    Bytes got(64);
    got.resize(Archive_StreamRead(got.data(), 1, 64, s));
    Archive_StreamClose(s);
    EXPECT_EQ(got, Sample(30, 21));
    struct Case {
        const char16_t* pattern;
        std::vector<std::u16string> names;
    };
    // "?" has to match the double-byte character as one character, and the exact-name pattern has
    // to find only the "a" file, not the "C" one.
    const Case cases[] = {
        {u"Game6/Data/Text/\u30C4*", {u"\u30C4a.txt", u"\u30C4C.txt"}},
        {u"Game6/Data/text/\u30C4a.TXT", {u"\u30C4a.txt"}},
        {u"Game6/Data/Text/?A.txt", {u"\u30C4a.txt"}},
    };
    for (const Case& c : cases) {
        FileFindInfo info{};
        std::vector<std::u16string> found;
        const StreamValue f = Archive_FindFirst(c.pattern, &info);
        if (f != StreamFindNone) {
            do found.push_back(info.Name);
            while (Archive_FindNext(f, &info) == 0);
            EXPECT_EQ(Archive_FindClose(f), 0);
        }
        EXPECT_EQ(found, c.names) << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
    }
}

TEST_F(ArchiveReader, StreamEdges) {
    const StreamValue s = Archive_StreamOpen(u"Game1/Data/BasicData/Game.dat", 0, 1, 0);
    ASSERT_NE(s, 0u);
    Bytes buffer(1000);
    // Seeking to 998 leaves only 2 bytes before the end.
    EXPECT_EQ(Archive_StreamSeek(s, 998, 0), 0);
    // Elements of 4 bytes: the two remaining bytes are consumed but make no whole element, so 0 is
    // returned while the position still moves to 1000.
    EXPECT_EQ(Archive_StreamRead(buffer.data(), 4, 1, s), 0u);  // two bytes copied, no whole element
    EXPECT_EQ(Archive_StreamTell(s), 1000);
    // Being at the end is not yet end of file; only the next read that finds nothing sets it.
    EXPECT_EQ(Archive_StreamEof(s), 0);
    EXPECT_EQ(Archive_StreamRead(buffer.data(), 1, 1, s), 0u);
    EXPECT_EQ(Archive_StreamEof(s), -1);
    // An element size of 0 reads nothing.
    EXPECT_EQ(Archive_StreamRead(buffer.data(), 0, 5, s), 0u);
    // A synchronous stream is idle at once.
    EXPECT_EQ(Archive_StreamIdleCheck(s), 1);
    EXPECT_EQ(Archive_StreamClose(s), 0);
    // The slot is empty now.
    EXPECT_EQ(Archive_StreamClose(s), -1);
    // Every call on a closed handle fails: -1, or 0 bytes for a read.
    EXPECT_EQ(Archive_StreamInArchive(s), -1);
    EXPECT_EQ(Archive_StreamTell(s), -1);
    EXPECT_EQ(Archive_StreamSeek(s, 0, 0), -1);
    EXPECT_EQ(Archive_StreamEof(s), -1);
    EXPECT_EQ(Archive_StreamRead(buffer.data(), 1, 1, s), 0u);
}

TEST_F(ArchiveReader, OpenLimit) {
    // A preloaded archive of its own: its streams read from memory and hold no file open.
    fs::create_directories("Game4");
    fs::copy_file("Game1/DATA.DUZ", "Game4/DATA.DUZ", fs::copy_options::overwrite_existing);
    ASSERT_EQ(PreloadArchive("Game4/DATA.DUZ", 0), 0);
    std::vector<StreamValue> open;
    // Fills every slot of the open-stream table with the same file.
    for (int i = 0; i < OpenStreamTableSize; ++i) {
        const StreamValue s = Archive_StreamOpen(u"Game4/Data/both.txt", 0, 1, 0);
        ASSERT_NE(s, 0u) << i;
        open.push_back(s);
    }
    // Static so the lambda needs no capture and can be passed as a plain function hook.
    static std::u16string logged;
    logged.clear();
    Win32::Stub_SetDebugOutputHook([](const char16_t* text) { logged += text; });
    EXPECT_EQ(Archive_StreamOpen(u"Game4/Data/both.txt", 0, 1, 0), 0u);
    Win32::Stub_SetDebugOutputHook(nullptr);
    // Opening one stream beyond the table's size fails and writes the limit message to the debug
    // output.
    EXPECT_NE(logged.find(u"同時に開けるファイルの数が限界を超えました"), std::u16string::npos);
    // Closing one stream frees a slot, and the next open succeeds.
    Archive_StreamClose(open.back());
    open.pop_back();
    const StreamValue again = Archive_StreamOpen(u"Game4/Data/both.txt", 0, 1, 0);
    EXPECT_NE(again, 0u);
    open.push_back(again);
    for (StreamValue s : open) Archive_StreamClose(s);
    EXPECT_EQ(ReleaseArchive("Game4/DATA.DUZ"), 0);
    // After release the archive is closed, and a closed or unknown archive reports -1.
    EXPECT_EQ(Archive_GetReferenceCount(u"Game4/DATA.DUZ"), -1);
}

TEST_F(ArchiveReader, PreloadAndRelease) {
    // Releasing an archive that was never loaded is not an error.
    EXPECT_EQ(ReleaseArchive("Game1/never.duz"), 0);
    // With a second argument of 1 the archive holds one reference right after the preload.
    ASSERT_EQ(PreloadArchive("Game1/DATA.DUZ", 1), 0);
    EXPECT_EQ(Archive_GetReferenceCount(u"Game1/DATA.DUZ"), 1);
    Bytes got;
    ASSERT_TRUE(ReadPath("Game1/Data/BasicData/Both.bin", &got));
    EXPECT_EQ(got, Sample(30000, 3));
    // A full open, read and close leaves the count where it was.
    EXPECT_EQ(Archive_GetReferenceCount(u"Game1/DATA.DUZ"), 1);
    // Release matches the archive path case-insensitively and closes it, so its count becomes -1.
    EXPECT_EQ(ReleaseArchive("game1/data.duz"), 0);
    EXPECT_EQ(Archive_GetReferenceCount(u"Game1/DATA.DUZ"), -1);  // closed
    // Preloading a file that does not exist fails with -1.
    EXPECT_EQ(PreloadArchive("Game1/missing.duz", 0), -1);
}

TEST_F(ArchiveReader, WildcardSearch) {
    struct Case {
        const char* pattern;
        std::vector<std::u16string> names;
    };
    // Names come back in the stored case, folders included, and "." comes last. The archive's root
    // folder yields no "..", while a subfolder yields both. Missing folders and unmatched patterns
    // find nothing.
    const Case cases[] = {
        {"Game1/Data/Picture/*.PNG", {u"A.png", u"AB.png"}},
        {"Game1/Data/Picture/A?.png", {u"AB.png"}},
        {"Game1/Data/*", {u"both.txt", u"BasicData", u"Picture", u"Text", u"."}},
        {"Game1/Data/Picture/Sub/*", {u"deep.png", u".", u".."}},
        {"Game1/Data/Picture/*.none", {}},
        {"Game1/Data/NoFolder/*", {}},
    };
    for (const Case& c : cases) {
        FileFindInfo info{};
        std::vector<std::u16string> found;
        const StreamValue f = Archive_FindFirst(U(c.pattern).c_str(), &info);
        if (f != StreamFindNone) {
            do found.push_back(info.Name);
            while (Archive_FindNext(f, &info) == 0);
            EXPECT_EQ(Archive_FindClose(f), 0);
        }
        EXPECT_EQ(found, c.names) << c.pattern;
    }
    FileFindInfo info{};
    // A pattern without wildcards finds the file itself and reports its unpacked size and that it
    // is no folder.
    const StreamValue f = Archive_FindFirst(u"Game1/Data/BasicData/Both.bin", &info);
    ASSERT_NE(f, StreamFindNone);
    EXPECT_EQ(info.Size, 30000u);
    EXPECT_EQ(info.DirFlag, 0);
    Archive_FindClose(f);
    // Searching takes references only while a search is open, so after the close the count is back
    // to 0.
    EXPECT_EQ(Archive_GetReferenceCount(u"Game1/DATA.DUZ"), 0);
    // A folder that has an archive is searched in the archive only; others on disk.
    EXPECT_EQ(Archive_FindFirst(u"Game1/Data/only_*", &info), StreamFindNone);
    // Game5 has no archive, so the same kind of pattern is searched on disk and finds the loose
    // file.
    WriteFile("Game5/Loose/only_loose.txt", {'x'});
    const StreamValue d = Archive_FindFirst(u"Game5/Loose/only_*", &info);
    ASSERT_NE(d, StreamFindNone);
    EXPECT_EQ(std::u16string(info.Name), u"only_loose.txt");
    Archive_FindClose(d);
}

TEST_F(ArchiveReader, DamagedArchiveFileFallsBackToDisk) {
    Bytes image;
    {
        std::ifstream in("Game1/DATA.DUZ", std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(image.size(), 200u);
    Bytes broken = image;
    // Flips every 37th byte from byte 64 onward, so the damage lands past the opening bytes of the
    // image.
    for (std::size_t i = 64; i < broken.size(); i += 37) broken[i] ^= 0x5A;
    WriteFile("Game3/DATA.DUZ", broken);
    WriteFile("Game3/Data/both.txt", {'d'});
    Bytes got;
    int kind = -1;
    ASSERT_TRUE(ReadPath("Game3/Data/both.txt", &got, &kind));
    // The damaged archive is ignored and the loose file is read instead.
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(got, Bytes{'d'});
    // An archive that fails to open is not kept in the table.
    EXPECT_EQ(Archive_GetReferenceCount(u"Game3/DATA.DUZ"), -1);
    // Cut short after the header.
    WriteFile("Game3/DATA.DUZ", Bytes(image.begin(), image.begin() + 100));
    // A file cut to 100 bytes also falls back to disk.
    ASSERT_TRUE(ReadPath("Game3/Data/both.txt", &got, &kind));
    EXPECT_EQ(kind, 0);
}

TEST_F(ArchiveReader, ActiveTableReadsArchives) {
    // The file layer's archive-aware default is this layer's table.
    const StreamValue s = File_StreamOpen(u"Game1/Data/both.txt", 0, 1, 0);
    // Opening through the general file layer reaches the archive, since the stream reports that it
    // lies in one.
    ASSERT_NE(s, 0u);
    EXPECT_EQ(File_StreamInArchive(s), 1);
    File_StreamClose(s);
}

TEST_F(ArchiveReader, ThreadsOpenReadAndSearchTogether) {
    // Loading threads open, read and close files while others search and the main thread preloads and
    // releases: the archive table changes only under its lock.
    std::atomic<int> wrong{0};
    // Of six threads, two read a large coded file, two read a small raw one and two search, 60
    // times each, while the main thread preloads and releases the same archive 30 times.
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 60; ++i) {
                Bytes got;
                if (t % 3 == 2) {
                    FileFindInfo info{};
                    const StreamValue f = Archive_FindFirst(u"Game1/Data/Picture/*.png", &info);
                    if (f == StreamFindNone) ++wrong;
                    else Archive_FindClose(f);
                } else if (t % 3 == 0) {
                    if (!ReadPath("Game1/Data/BasicData/Both.bin", &got) || got != Sample(30000, 3)) ++wrong;
                } else {
                    if (!ReadPath("Game1/Data/Picture/AB.png", &got) || got != Sample(100, 6)) ++wrong;
                }
            }
        });
    }
    for (int i = 0; i < 30; ++i) {
        // Alternates the preload's second argument between 0 and 1 on each pass.
        PreloadArchive("Game1/DATA.DUZ", i % 2);
        ReleaseArchive("Game1/DATA.DUZ");
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // Afterwards the archive is either open with no references (0) or closed (-1).
    EXPECT_EQ(Archive_GetReferenceCount(u"Game1/DATA.DUZ") <= 0, true);
}

TEST_F(ArchiveReader, CurrentDirectory) {
    char16_t before[1024], now[1024];
    // The size is given in bytes, 2048 here for 1024 char16_t.
    ASSERT_EQ(Archive_GetDirectorySized(before, sizeof before), 0);
    ASSERT_EQ(Archive_SetDirectory(u"Game1"), 0);
    Archive_GetDirectory(now);
    // Setting a relative directory appends it, with "/", to the previous current directory.
    EXPECT_EQ(std::u16string(now), std::u16string(before) + u"/Game1");
    Bytes got;
    EXPECT_TRUE(ReadPath("Data/both.txt", &got));  // relative to the new current directory
    EXPECT_EQ(got, (Bytes{'a', 'r', 'c'}));
    // Restores the starting directory so later tests resolve their paths as before.
    ASSERT_EQ(Archive_SetDirectory(before), 0);
}

TEST_F(ArchiveReader, PackArchiveTool) {
    // The command-line writer packs a folder; the reader finds every file in it.
    const std::string tool = std::string(RAZOD_BINARY_DIR) + "/tools/archive/pack_archive";
    // Starts from an empty Packed folder, so only this run's output is checked.
    fs::remove_all("Packed");
    WriteFile("Packed/Src/Map/Map001.mps", Sample(5000, 11));
    WriteFile("Packed/Src/Text.txt", Sample(40, 12));
    fs::create_directories("Packed/Src/Empty");
    // Packs with 1 KB Huffman parts under the key string "MyGame"; output is discarded and only
    // the exit status counts.
    ASSERT_EQ(std::system((tool + " --huffman-kb 1 --key MyGame Packed/Src Packed/Data.DUZ > /dev/null").c_str()), 0);
    // A missing source folder and a part size of 300 KB both make the tool exit with an error.
    EXPECT_NE(std::system((tool + " Packed/Nowhere Packed/X.DUZ 2> /dev/null").c_str()), 0);
    EXPECT_NE(std::system((tool + " --huffman-kb 300 Packed/Src Packed/X.DUZ 2> /dev/null").c_str()), 0);
    // The reader has to use the same key string the tool was given; it is reset before any
    // assertion can end the test.
    SetArchiveKeyString("MyGame");
    Bytes got;
    int kind = -1;
    const bool read = ReadPath("Packed/Data/Map/Map001.mps", &got, &kind);
    SetArchiveKeyString(nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(got, Sample(5000, 11));
    FileFindInfo info{};
    // The empty folder from the source is found in the archive and marked as a folder.
    const StreamValue f = Archive_FindFirst(u"Packed/Data/Empty", &info);
    ASSERT_NE(f, StreamFindNone);
    EXPECT_EQ(info.DirFlag, 1);
    Archive_FindClose(f);
}

// Japanese names packed with code page 932 and 65001 are stored in that code page and open by their names,
// archive first and loose first; names a code page cannot hold are refused and no archive is written.
TEST_F(ArchiveReader, PackArchiveConvertsNamesToTheCodePage) {
    // The tool is run as a separate process from the build output folder.
    const std::string tool = std::string(RAZOD_BINARY_DIR) + "/tools/archive/pack_archive";
    // 表 and ソ end in the byte of "\" in code page 932; 画像 is a folder.
    const std::vector<std::string> names = {
        "\xE8\xA1\xA8.txt",                                  // 表.txt
        "\xE7\x94\xBB\xE5\x83\x8F/\xE3\x82\xBD\xE3\x83\xA9.png",  // 画像/ソラ.png
        "\xE7\x94\xBB\xE5\x83\x8F/\xE8\xA1\xA8/a.dat",           // 画像/表/a.dat
        "Plain/map.mps",
    };
    // Starts from an empty Jp folder, so files from earlier runs cannot be found.
    fs::remove_all("Jp");
    // Each file gets its own size (20 + i) and seed (40 + i), so a read shows which entry was
    // actually opened.
    for (std::size_t i = 0; i < names.size(); ++i) WriteFile("Jp/Src/" + names[i], Sample(20 + i, 40 + static_cast<unsigned>(i)));
    for (const char* codePage : {"932", "65001"}) {
        const std::string game = std::string("Jp/Game") + codePage;
        fs::create_directories(game);
        // The source is packed once per code page into its own game folder.
        ASSERT_EQ(std::system((tool + " --code-page " + codePage + " Jp/Src " + game + "/Data.DUZ > /dev/null").c_str()), 0);
        for (int looseFirst : {0, 1}) {
            SetLooseFilesFirst(looseFirst);
            for (std::size_t i = 0; i < names.size(); ++i) {
                // Converts the UTF-8 test path to UTF-16 as the reader expects.
                const std::u16string path = Win32::Utf8ToUtf16((game + "/Data/" + names[i]).c_str());
                Bytes got;
                int kind = -1;
                const StreamValue s = Archive_StreamOpen(path.c_str(), 0, 1, 0);
                ASSERT_NE(s, 0u) << codePage << " " << names[i] << " loose first " << looseFirst;
                kind = Archive_StreamInArchive(s);
                got.resize(64);
                got.resize(Archive_StreamRead(got.data(), 1, 64, s));
                Archive_StreamClose(s);
                // Even with loose files first the stream comes from the archive, because no loose
                // Data folder exists beside it.
                EXPECT_EQ(kind, 1) << codePage << " " << names[i];
                EXPECT_EQ(got, Sample(20 + i, 40 + static_cast<unsigned>(i))) << codePage << " " << names[i];
            }
            SetLooseFilesFirst(0);
        }
    }
    // Refused names: the message names the file, and nothing is written.
    struct Refusal {
        // A code page as the tool takes it, with a file name that the tool has to refuse under it.
        const char* codePage;
        std::string name;
    };
    const Refusal refusals[] = {
        {"932", "\xF0\x9F\x8C\x99.txt"},   // a crescent moon: no such character in 932
        {"1252", "\xE8\xA1\xA8.txt"},       // 表 in 1252
        {"65001", "bad\xFF.txt"},           // not UTF-8
    };
    for (const Refusal& r : refusals) {
        fs::remove_all("Jp/Bad");
        WriteFile("Jp/Bad/" + r.name, Sample(5, 1));
        // The tool's error output goes to a file, so the message can be checked for the name.
        const std::string command = tool + " --code-page " + r.codePage + " Jp/Bad Jp/Bad.DUZ 2> Jp/told.txt";
        EXPECT_NE(std::system(command.c_str()), 0) << r.codePage;
        // A refused name leaves no archive behind, not even a partial one.
        EXPECT_FALSE(fs::exists("Jp/Bad.DUZ")) << r.codePage;
        std::ifstream told("Jp/told.txt");
        const std::string message((std::istreambuf_iterator<char>(told)), std::istreambuf_iterator<char>());
        EXPECT_NE(message.find(r.name), std::string::npos) << message;
    }
    // Packing the valid Japanese source with code page 437 also fails and writes no archive.
    EXPECT_NE(std::system((tool + " --code-page 437 Jp/Src Jp/X.DUZ 2> /dev/null").c_str()), 0);
    EXPECT_FALSE(fs::exists("Jp/X.DUZ"));
}
