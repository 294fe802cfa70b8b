// Tests of archives opened from memory: every layout through our writer, lookups, keys, in-place unscrambling.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/DxArchive_.h"
#include "Library/Main/DxChar.h"
#include "tools/archive/ArchiveWriter.h"

using namespace RaZod;
using Bytes = std::vector<std::uint8_t>;
using ArchiveWriter::Coding;

namespace {

// Builds deterministic test data: the same size and seed always give the same bytes. Each byte is
// 'a' plus a value below alphabet, so a small alphabet gives repetitive, easily compressed data;
// 256 spans every byte value, since the uint8_t cast wraps.
Bytes Sample(std::size_t size, unsigned seed, int alphabet = 7) {
    std::mt19937 rng(seed);
    Bytes d(size);
    for (auto& b : d) b = static_cast<std::uint8_t>('a' + rng() % alphabet);
    return d;
}

// Reads a whole file of an opened archive; nullopt-like empty with ok=false when it does not open.
bool ReadWhole(Archive* archive, const char* path, Bytes* out, std::int64_t chunk = 1 << 20) {
    ArchiveStream stream;
    if (ArchiveStream_Open(&stream, archive, path, 0) != 0) return false;
    out->clear();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunk));
    for (;;) {
        // A return of zero or below ends the loop, so a failing read gives a short result and not
        // an error. The chunk size only changes how many calls are made, never the bytes
        // collected.
        std::int64_t n = ArchiveStream_Read(&stream, buffer.data(), chunk);
        if (n <= 0) break;
        // Appends only the n bytes this read produced; the rest of the buffer still holds the
        // previous chunk.
        out->insert(out->end(), buffer.begin(), buffer.begin() + n);
    }
    ArchiveStream_Close(&stream);
    return true;
}

// Keeps every file's expected bytes next to the builder that writes them, so a test can check each
// path after building any layout.
struct Content {
    std::map<std::string, Bytes> files;
    ArchiveWriter::ArchiveBuilder builder;

    void Add(const std::string& path, Bytes data, Coding coding) {
        // The copy into the map must come before the move into the builder; in the other order the
        // map would receive an emptied vector.
        files[path] = data;
        builder.AddFile(path, std::move(data), coding);
    }
};

// A small game-like tree in every coding.
void FillContent(Content& c) {
    // One file per coding, with different sizes and alphabets. It includes an empty file, a raw
    // file over all 256 byte values, a large file over a three-letter alphabet and a folder with
    // no files.
    c.Add("Game.dat", Sample(300, 1), Coding::Lz);
    c.Add("BasicData/CommonEvent.dat", Sample(5000, 2), Coding::LzHuffman);
    c.Add("BasicData/Raw.bin", Sample(777, 3, 256), Coding::Raw);
    c.Add("BasicData/Huff.txt", Sample(9000, 4), Coding::Huffman);
    c.Add("MapData/Deep/Map001.mps", Sample(20000, 5, 3), Coding::LzHuffman);
    c.Add("MapData/empty.txt", {}, Coding::Lz);
    c.Add("Picture/Smallest.png", Sample(4097, 6, 2), Coding::Smallest);
    c.builder.AddDirectory("EmptyFolder");
}

// One writer configuration: whether a key is used, whether the table is coded, the Huffman part
// size in KB and an optional key string.
struct Layout {
    bool useKey;
    bool compressTable;
    int partKB;
    const char* keyString;  // null: the default key string
};

std::string Describe(const Layout& l) {
    return std::string("key=") + (l.useKey ? "yes" : "no") + " table=" + (l.compressTable ? "coded" : "raw") +
           " part=" + std::to_string(l.partKB) + " keyString=" + (l.keyString ? l.keyString : "(default)");
}

ArchiveWriter::Options OptionsFor(const Layout& l) {
    ArchiveWriter::Options o;
    o.UseKey = l.useKey;
    o.CompressTable = l.compressTable;
    // The part size is narrowed to one byte; the test values (0 to 255) all fit.
    o.HuffmanPartKB = static_cast<std::uint8_t>(l.partKB);
    // Left unset when null, so the writer keeps its own default key string.
    if (l.keyString != nullptr) o.KeyString = l.keyString;
    return o;
}

// Reads every expected file twice: once with the 1 MiB default chunk and once in 333-byte chunks,
// so reads that cross chunk boundaries inside coded data are covered. A failed ASSERT returns from
// this helper only, and the caller goes on.
void CheckAllFiles(Archive* archive, const Content& c, const std::string& what) {
    for (const auto& [path, data] : c.files) {
        Bytes got;
        ASSERT_TRUE(ReadWhole(archive, path.c_str(), &got)) << what << ": " << path;
        EXPECT_EQ(got, data) << what << ": " << path;
        // Small chunks give the same bytes.
        ASSERT_TRUE(ReadWhole(archive, path.c_str(), &got, 333)) << what << ": " << path;
        EXPECT_EQ(got, data) << what << ": " << path << " in chunks";
    }
}

}  // namespace

TEST(ArchiveMemory, RoundTripEveryLayout) {
    // Covers keyed and unkeyed archives, coded and plain tables, part sizes from 0 to 255, and key
    // strings that are default, long, short or empty.
    const Layout layouts[] = {
        {true, true, 255, nullptr},  {true, false, 255, nullptr}, {false, true, 255, nullptr},
        {false, false, 255, nullptr}, {true, true, 4, nullptr},    {true, true, 1, "MyKey1234"},
        {true, false, 0, "ab"},       {true, true, 2, ""},         {false, true, 0, nullptr},
    };
    Content c;
    FillContent(c);
    for (const Layout& l : layouts) {
        Bytes image = c.builder.Build(OptionsFor(l));
        // The fourth argument of the open is true only in mode 0 and the fifth only in mode 2;
        // mode 1 passes both false.
        for (int mode = 0; mode < 3; ++mode) {
            // 0: copied, 1: the caller's image unscrambled in place, 2: the caller's image kept scrambled.
            Bytes mine = image;
            // Each mode opens its own copy of the image, so an in-place change in one mode cannot
            // affect the next.
            Archive a;
            Archive_Clear(&a);
            ASSERT_EQ(Archive_OpenFromMemory(&a, mine.data(), static_cast<std::int64_t>(mine.size()), mode == 0, mode == 2,
                                             l.keyString, nullptr),
                      0)
                << Describe(l) << " mode " << mode;
            CheckAllFiles(&a, c, Describe(l) + " mode " + std::to_string(mode));
            EXPECT_EQ(Archive_Close(&a), 0);
            // Holds for all three modes, so in mode 1 closing must turn the unscrambled buffer
            // back into the original bytes.
            EXPECT_EQ(mine, image) << Describe(l) << " mode " << mode << ": image not restored on close";
        }
    }
}

TEST(ArchiveMemory, InPlaceUnscrambleRestoredOnClose) {
    Content c;
    FillContent(c);
    Bytes image = c.builder.Build({});
    Bytes mine = image;
    Archive a;
    Archive_Clear(&a);
    // Passing 0 for both flags opens the caller's buffer in place.
    ASSERT_EQ(Archive_OpenFromMemory(&a, mine.data(), static_cast<std::int64_t>(mine.size()), 0, 0, nullptr, nullptr), 0);
    EXPECT_NE(mine, image);  // unscrambled while open
    // The archive works on the caller's buffer itself, not on a copy.
    EXPECT_EQ(Archive_GetMemoryImage(&a), mine.data());
    // A raw file lies unscrambled in the image at its location.
    std::int64_t offset = 0, size = 0;
    // Backslash separators and a different letter case still find "BasicData/Raw.bin".
    ASSERT_EQ(Archive_GetFileLocation(&a, DX_CHARCODEFORMAT_SHIFTJIS, "BASICDATA\\raw.bin", &offset, &size), 0);
    const Bytes& raw = c.files["BasicData/Raw.bin"];
    ASSERT_EQ(size, static_cast<std::int64_t>(raw.size()));
    // The offset counts from the start of the whole image, so the raw bytes lie directly at
    // mine[offset].
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), mine.begin() + offset));
    EXPECT_EQ(Archive_GetFileLocation(&a, DX_CHARCODEFORMAT_SHIFTJIS, "missing.bin", &offset, &size), -1);
    EXPECT_EQ(Archive_CloseAndClear(&a), 0);
    EXPECT_EQ(mine, image);
}

TEST(ArchiveMemory, HuffmanPartSplitsAfterTwiceTheParts) {
    // With 4 KB parts: 8192 bytes are coded whole, 8193 have their ends coded and 1 byte stored after them.
    for (std::size_t size : {8192u, 8193u, 20000u}) {
        // Three sizes with 4 KB parts: 8192 is exactly two parts, 8193 leaves one byte in the
        // middle and 20000 leaves 11808.
        ArchiveWriter::ArchiveBuilder b;
        Bytes data = Sample(size, 9);
        b.AddFile("f.bin", data, Coding::Huffman);
        ArchiveWriter::Options o;
        o.HuffmanPartKB = 4;
        o.UseKey = false;
        o.CompressTable = false;
        Bytes image = b.Build(o);
        Archive a;
        Archive_Clear(&a);
        ASSERT_EQ(Archive_OpenFromMemory(&a, image.data(), static_cast<std::int64_t>(image.size()), 1, 0, nullptr, nullptr), 0);
        std::uint64_t fileOffset = 0;
        ASSERT_EQ(Archive_FindFileEntry(&a, "F.BIN", &fileOffset, nullptr), 0);
        ArchiveFileEntry e;
        ASSERT_TRUE(Archive_ReadFileEntry(&a, fileOffset, &e));
        // Bytes past the first and last 4096: 20000 - 8192 = 11808; files of 8192 bytes or fewer
        // have none.
        const std::uint64_t middle = size > 8192 ? size - 8192 : 0;
        // The stored size is the Huffman stream plus the middle bytes kept unchanged; for 8193
        // this is HuffmanSize + 1.
        EXPECT_EQ(Archive_StoredSize(&a, e), e.HuffmanSize + middle) << size;
        // The middle lies unchanged right after the Huffman stream.
        if (middle > 0) {
            // The archive's data area begins at Header.DataOffset; the entry's data begins at
            // DataOffset inside it, and the middle follows the Huffman stream.
            const std::uint8_t* stored = image.data() + a.Header.DataOffset + e.DataOffset + e.HuffmanSize;
            // Compares data[4096, size - 4096), the part between the two coded ends.
            EXPECT_TRUE(std::equal(data.begin() + 4096, data.end() - 4096, stored)) << size;
        }
        Bytes got;
        // A lower-case name finds the entry stored as "f.bin".
        ASSERT_TRUE(ReadWhole(&a, "f.bin", &got));
        EXPECT_EQ(got, data) << size;
        Archive_Close(&a);
    }
}

TEST(ArchiveMemory, PathAndNameRules) {
    ArchiveWriter::ArchiveBuilder b;
    // Each file holds one distinctive byte, so a lookup result shows which entry it found.
    b.AddFile("Top.txt", {'t'}, Coding::Raw);
    b.AddFile("Sub/MixedCase.Txt", {'m'}, Coding::Raw);
    b.AddFile("Sub/Inner/Eight888.x", {'8'}, Coding::Raw);  // a name of exactly 8 bytes... plus extension
    b.AddFile("Sub/12345678", {'e'}, Coding::Raw);           // exactly 8 bytes
    b.AddFile("Sub/\xC3\xA9t\xC3\xA9.txt", {'u'}, Coding::Raw);
    ArchiveWriter::Options o;
    o.UseKey = false;
    o.CompressTable = false;
    Bytes image = b.Build(o);
    Archive a;
    Archive_Clear(&a);
    ASSERT_EQ(Archive_OpenFromMemory(&a, image.data(), static_cast<std::int64_t>(image.size()), 1, 0, nullptr, nullptr), 0);

    struct Case {
        const char* path;
        int expected;  // the file's one byte, or 0 when it must not be found
    };
    // The table shows that leading separators and letter case are ignored and that a doubled
    // separator restarts from the root ("sub//top.txt" finds Top.txt). Folders, "." and ".."
    // components, and names that differ in non-ASCII bytes are not found as files.
    const Case cases[] = {
        {"top.txt", 't'},           {"\\top.txt", 't'},           {"/TOP.TXT", 't'},
        {"sub/mixedcase.txt", 'm'}, {"SUB\\MIXEDCASE.TXT", 'm'},  {"sub\\inner/eight888.x", '8'},
        {"sub/12345678", 'e'},      {"sub//top.txt", 't'},        {"sub\\\\top.txt", 't'},
        {"sub/inner//sub/12345678", 'e'}, {"sub", 0},             {"sub/", 0},
        {"..", 0},                  {"../top.txt", 0},            {"./top.txt", 0},
        {"sub/\xC3\xA9t\xC3\xA9.TXT", 'u'}, {"sub/\xC3\x89T\xC3\x89.TXT", 0}, {"missing/top.txt", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        Bytes got;
        // A path that opens when it should not fails the first expectation and does not have its
        // bytes checked.
        const bool found = ReadWhole(&a, c.path, &got);
        EXPECT_EQ(found, c.expected != 0) << c.path;
        if (found && c.expected != 0) {
            EXPECT_EQ(got, Bytes{static_cast<std::uint8_t>(c.expected)}) << c.path;
        }
    }
    // Folders: "." and a lone separator are the root, ".." at the root is nothing, a trailing separator is fine.
    std::uint64_t dir = 99;
    // dir starts at 99, so the check that it is now 0 proves "." actually wrote the root index.
    EXPECT_EQ(Archive_ChangeDirectory(&a, ".", &dir), 0);
    EXPECT_EQ(dir, 0u);
    EXPECT_EQ(Archive_ChangeDirectory(&a, "/", &dir), 0);
    // Going up from the root fails with -1.
    EXPECT_EQ(Archive_ChangeDirectory(&a, "..", &dir), -1);
    // A path may end in a separator and still reach the nested folder, whose index is not the
    // root's.
    EXPECT_EQ(Archive_ChangeDirectory(&a, "sub/inner/", &dir), 0);
    EXPECT_NE(dir, 0u);
    EXPECT_EQ(Archive_ChangeDirectory(&a, "top.txt", &dir), -1);  // a file is no folder

    // A name of 8 bytes takes 3 units: 4 + 24 bytes in the name table.
    std::uint64_t fileOffset = 0;
    // The name table entry starts with a two-byte little-endian unit count; each unit is 4 bytes.
    // Eight characters plus a zero terminator need 9 bytes, so 3 units (12 bytes), and two such
    // 12-byte copies follow the 4-byte head.
    ASSERT_EQ(Archive_FindFileEntry(&a, "SUB/12345678", &fileOffset, nullptr), 0);
    ArchiveFileEntry e;
    ASSERT_TRUE(Archive_ReadFileEntry(&a, fileOffset, &e));
    const std::uint8_t* name = a.TableBlock + a.NameTable + e.NameOffset;
    EXPECT_EQ(name[0] | (name[1] << 8), 3);
    // Reads the second copy, which starts at 4 + 12 and ends at the zero byte in its third unit.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name) + 4 + 12), "12345678");
    Archive_Close(&a);
}

TEST(ArchiveMemory, HeaderChecks) {
    ArchiveWriter::ArchiveBuilder b;
    b.AddFile("a.txt", {'a'}, Coding::Raw);
    Bytes image = b.Build({});
    for (int version : {7, 9}) {
        Bytes bad = image;
        // Byte 2 of the image holds the version; the unmodified image opens, while 7 and 9 there
        // are refused.
        bad[2] = static_cast<std::uint8_t>(version);
        Archive a;
        Archive_Clear(&a);
        EXPECT_EQ(Archive_OpenFromMemory(&a, bad.data(), static_cast<std::int64_t>(bad.size()), 1, 0, nullptr, nullptr), -1) << version;
    }
    // Code pages other than the accepted ones, such as 32765 and 12345, become 932; 65001 and 1201
    // pass through unchanged.
    EXPECT_EQ(Archive_AcceptCodePage(32765), 932);
    EXPECT_EQ(Archive_AcceptCodePage(12345), 932);
    EXPECT_EQ(Archive_AcceptCodePage(65001), 65001);
    EXPECT_EQ(Archive_AcceptCodePage(1201), 1201);
    // A record that is open refuses a second open.
    Archive a;
    Archive_Clear(&a);
    ASSERT_EQ(Archive_OpenFromMemory(&a, image.data(), static_cast<std::int64_t>(image.size()), 1, 0, nullptr, nullptr), 0);
    // Opening a record that is already open fails with -1 and leaves the first open as it was.
    EXPECT_EQ(Archive_OpenFromMemory(&a, image.data(), static_cast<std::int64_t>(image.size()), 1, 0, nullptr, nullptr), -1);
    Archive_Close(&a);
}

TEST(ArchiveKeys, DerivedKeysMatchTheWriter) {
    // This is the standard CRC-32 check value for the nine ASCII digits.
    EXPECT_EQ(Archive_Crc32("123456789", 9), 0xCBF43926u);
    // Texts range from empty through one, three and four bytes to longer ones, and the reader's
    // 7-byte key must equal the writer's for each.
    for (const char* text : {"", "a", "abc", "abcd", "QMTPLVKE", "KEYSTRINGMAP001.MPSMAPDATA"}) {
        std::uint8_t key[7];
        Archive_DeriveKey(text, static_cast<int>(std::strlen(text)), key);
        auto expected = ArchiveWriter::DeriveKey(text);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), key)) << text;
    }
    // XOR at any phase and length equals the byte-by-byte form.
    const std::uint8_t key[7] = {1, 2, 3, 4, 5, 6, 7};
    // The phase shifts where in the 7-byte key the XOR starts: with phase 13, byte 0 uses key[13 %
    // 7] = key[6]. Lengths include 0 and 56, a whole multiple of 7.
    for (std::uint64_t phase : {0u, 3u, 13u}) {
        for (std::size_t length : {0u, 5u, 56u, 200u}) {
            Bytes data = Sample(length, 3, 256), expected = data;
            for (std::size_t i = 0; i < length; ++i) expected[i] ^= key[(phase + i) % 7];
            Archive_XorWithKey(data.data(), data.size(), phase, key);
            EXPECT_EQ(data, expected) << phase << " " << length;
        }
    }
}

// The default key string is process-wide state, so this test changes it and must set it back.
TEST(ArchiveKeys, DefaultKeyStringIsASetting) {
    EXPECT_STREQ(Archive_GetDefaultKeyString(), "QMTPLVKE");
    Archive_SetDefaultKeyString("AnotherDefault");
    ArchiveWriter::ArchiveBuilder b;
    b.AddFile("d/a.txt", Sample(500, 1), Coding::LzHuffman);
    ArchiveWriter::Options o;
    o.DefaultKey = "AnotherDefault";
    // The writer is given the same replacement default that the reader now uses.
    o.KeyString = "xy";  // shorter than 4 bytes: the archive key comes from "xy" + the default
    Bytes image = b.Build(o);
    Archive a;
    Archive_Clear(&a);
    // The outcome is kept in bools, and the global default is restored before any assertion can
    // end the test early.
    const bool opened = Archive_OpenFromMemory(&a, image.data(), static_cast<std::int64_t>(image.size()), 1, 0, "xy", nullptr) == 0;
    Bytes got;
    const bool read = opened && ReadWhole(&a, "d/a.txt", &got);
    Archive_Close(&a);
    Archive_SetDefaultKeyString(nullptr);
    EXPECT_STREQ(Archive_GetDefaultKeyString(), "QMTPLVKE");
    ASSERT_TRUE(read);
    EXPECT_EQ(got, Sample(500, 1));
}

TEST(ArchiveMemory, StreamPositionAndEnd) {
    ArchiveWriter::ArchiveBuilder b;
    Bytes data = Sample(1000, 8);
    b.AddFile("lz.bin", data, Coding::Lz);
    b.AddFile("raw.bin", data, Coding::Raw);
    Bytes image = b.Build({});
    Archive a;
    Archive_Clear(&a);
    // Here the image is not copied and stays scrambled, so reads have to unscramble as they go.
    ASSERT_EQ(Archive_OpenFromMemory(&a, image.data(), static_cast<std::int64_t>(image.size()), 0, 1, nullptr, nullptr), 0);
    for (const char* name : {"lz.bin", "raw.bin"}) {
        ArchiveStream s;
        ASSERT_EQ(ArchiveStream_Open(&s, &a, name, 0), 0);
        Bytes got(1000);
        // 999 of the 1000 bytes are read, so the stream is one byte short of its end.
        EXPECT_EQ(ArchiveStream_Read(&s, got.data(), 999), 999);
        EXPECT_EQ(ArchiveStream_Eof(&s), 0);
        // Asking for 50 bytes returns only the single byte that is left.
        EXPECT_EQ(ArchiveStream_Read(&s, got.data() + 999, 50), 1);
        EXPECT_EQ(ArchiveStream_Eof(&s), 0);  // the position is at the end, but no read has found it there yet
        EXPECT_EQ(ArchiveStream_Read(&s, got.data(), 1), 0);
        // End of file is reported only after a read returns 0 at the end.
        EXPECT_EQ(ArchiveStream_Eof(&s), -1);
        EXPECT_EQ(got, data) << name;
        // Origin 2 counts from the end: 1000 - 10 = 990. The seek also clears the end-of-file
        // state.
        EXPECT_EQ(ArchiveStream_Seek(&s, -10, 2), 0);
        EXPECT_EQ(ArchiveStream_Tell(&s), 990);
        EXPECT_EQ(ArchiveStream_Eof(&s), 0);
        // Origin 1 counts from the current position: 990 + 5 = 995.
        EXPECT_EQ(ArchiveStream_Seek(&s, 5, 1), 0);
        EXPECT_EQ(ArchiveStream_Tell(&s), 995);
        EXPECT_EQ(ArchiveStream_Seek(&s, -5, 7), 0);  // any other origin counts from the start, clamped
        EXPECT_EQ(ArchiveStream_Tell(&s), 0);
        // A position past the end is clamped to the file size, 1000.
        EXPECT_EQ(ArchiveStream_Seek(&s, 5000, 0), 0);
        EXPECT_EQ(ArchiveStream_Tell(&s), 1000);
        std::uint8_t byte;
        EXPECT_EQ(ArchiveStream_Seek(&s, 500, 0), 0);
        // A read after seeking returns the byte at that offset, for the LZ file as well as the raw
        // one.
        EXPECT_EQ(ArchiveStream_Read(&s, &byte, 1), 1);
        EXPECT_EQ(byte, data[500]) << name;
        ArchiveStream_Close(&s);
    }
    Archive_Close(&a);
}

TEST(ArchiveWildcard, Patterns) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    // "*" may cover a dot, as "A.B" against "*B" shows, but "A.B.PNG" does not match "*.PNG". "?"
    // stands for exactly one character, and empty or "." names match "*".
    const Case cases[] = {
        {"A.PNG", "*.PNG", true},   {"A.B.PNG", "*.PNG", false}, {"AB.PNG", "A?.PNG", true},
        {"ABC.PNG", "A?.PNG", false}, {"ANY", "*", true},         {"", "*", true},
        {"A.B", "A*", true},        {"A.B", "A**", true},         {"A.B", "*B", true},
        {"A", "A", true},           {"A", "B", false},            {"AB", "A", false},
        {"A", "AB", false},         {".", "*", true},             {"MAP001.MPS", "MAP???.MPS", true},
    };
    // 932 is the code page under which the names are compared.
    for (const Case& c : cases) EXPECT_EQ(Archive_MatchWildcard(c.name, c.pattern, 932), c.match) << c.name << " ~ " << c.pattern;
}

TEST(Base64, PackTexts) {
    struct Case {
        const char* text;
        std::int64_t size;
        Bytes bytes;
    };
    // The first six characters hold a 4-byte little-endian size, and the data follows without
    // padding. Example: "AwAAAA" gives the first byte 3, so "YWJj" decodes to "abc". Text after a
    // zero size is ignored.
    const Case cases[] = {
        {"AAAAAA", 0, {}},
        {"AAAAAAxyz", 0, {}},
        {"AwAAAAYWJj", 3, {'a', 'b', 'c'}},
        {"AQAAAAYQ", 1, {'a'}},          // size 1: two characters
        {"AgAAAAYWI", 2, {'a', 'b'}},    // size 2: three characters
        {"AwAAAA=WJj", 3, {0x01, 0x62, 0x63}},  // "=" is read as 0 ("AWJj")
        {"AwAAAAYW", -1, {}},            // the text ends before its bytes
        {"AwAA", -1, {}},                // the size is cut short
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // The buffer is pre-filled with 0xEE so that a byte written past the decoded size shows
        // up.
        Bytes out(8, 0xEE);
        EXPECT_EQ(Base64Decode(text.c_str(), out.data(), out.size()), c.size) << c.text;
        if (c.size >= 0) {
            EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), out.begin())) << c.text;
            EXPECT_EQ(out[c.bytes.size()], 0xEE) << c.text << ": wrote past its bytes";
        }
    }
    // A null buffer only reports the decoded size.
    EXPECT_EQ(Base64Decode("AwAAAAYWJj", nullptr, 0), 3);
    Bytes small(2);
    // A buffer smaller than the decoded size makes the call fail with -1.
    EXPECT_EQ(Base64Decode("AwAAAAYWJj", small.data(), small.size()), -1);
}

TEST(Base64, PackOfAnArchiveUnpacksInPlace) {
    // A pack as the library carries one: Base64 of an LZ stream of an archive; decoded in place, unpacked,
    // opened from memory with the default key string, and read at its file locations.
    ArchiveWriter::ArchiveBuilder b;
    Bytes shader = Sample(3000, 4);
    b.AddFile("Shader/Base.vso", shader, Coding::Raw);
    Bytes archive = b.Build({});
    // The archive is LZ-coded before Base64, as a carried pack is.
    Bytes lz = ArchiveWriter::LzEncode(archive);
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A local Base64 encoder without padding: 3 bytes give 4 characters, 2 give 3 and 1 gives 2,
    // which matches what the decoder expects.
    auto encode = [&](const std::uint8_t* p, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; i += 3) {
            std::uint32_t v = p[i] << 16 | (i + 1 < n ? p[i + 1] << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
            std::size_t chars = i + 2 < n ? 4 : i + 1 < n ? 3 : 2;
            for (std::size_t k = 0; k < chars; ++k) s += alphabet[(v >> (18 - 6 * k)) & 63];
        }
        return s;
    };
    // The LZ size is written little-endian, in the byte order that the size header uses.
    std::uint8_t sizeBytes[4] = {static_cast<std::uint8_t>(lz.size()), static_cast<std::uint8_t>(lz.size() >> 8),
                                 static_cast<std::uint8_t>(lz.size() >> 16), static_cast<std::uint8_t>(lz.size() >> 24)};
    // The size is encoded as 3 + 1 bytes to give exactly 6 characters, so the data starts on its
    // own group boundary.
    std::string text = encode(sizeBytes, 3) + encode(sizeBytes + 3, 1) + encode(lz.data(), lz.size());
    std::vector<char> pack(text.begin(), text.end());
    pack.push_back('\0');
    // Decodes in place: every 4 characters become at most 3 bytes, so the output always stays
    // behind the text still to be read.
    const std::int64_t decoded = Base64Decode(pack.data(), pack.data(), pack.size());
    ASSERT_EQ(decoded, static_cast<std::int64_t>(lz.size()));
    // The null, zero-size call only returns the unpacked size, which is used to allocate the
    // buffer.
    const std::int64_t unpackedSize = Archive_DecodeLz(pack.data(), static_cast<std::uint64_t>(decoded), nullptr, 0);
    ASSERT_EQ(unpackedSize, static_cast<std::int64_t>(archive.size()));
    Bytes unpacked(static_cast<std::size_t>(unpackedSize));
    ASSERT_EQ(Archive_DecodeLz(pack.data(), static_cast<std::uint64_t>(decoded), unpacked.data(), unpacked.size()), unpackedSize);
    Archive a;
    Archive_Clear(&a);
    // Opened in place with the default key string, since both flags are 0 and no key is given.
    ASSERT_EQ(Archive_OpenFromMemory(&a, unpacked.data(), unpackedSize, 0, 0, nullptr, nullptr), 0);
    std::int64_t offset = 0, size = 0;
    ASSERT_EQ(Archive_GetFileLocation(&a, DX_CHARCODEFORMAT_SHIFTJIS, "Shader\\Base.vso", &offset, &size), 0);
    const auto* image = static_cast<const std::uint8_t*>(Archive_GetMemoryImage(&a));
    // The file location is an offset into the image, so a raw file can be read straight from it.
    EXPECT_TRUE(std::equal(shader.begin(), shader.end(), image + offset));
    Archive_CloseAndClear(&a);
}
