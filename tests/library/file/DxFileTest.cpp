// Tests of the file layer's tables, memory streams, path helpers, archive settings, finds and sizes by path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/Windows/DxFileWin.h"
#include "Platform/Win32/kernel/TextUtf.h"

using namespace RaZod;
namespace fs = std::filesystem;

namespace {

// Converts UTF-16 text to UTF-8 so that wide results compare as std::string and a failing check
// prints readable text.
std::string U8(const char16_t* text) { return Win32::Utf16ToUtf8(text); }

// ---- memory streams ----

TEST(MemoryStreamTest, ReadsAndEndsAsTheContractSays) {
    const unsigned char image[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A memory stream over these 10 bytes, read through the table from
    // File_GetMemoryStreamFunctions and through a StreamValue cast from the pointer.
    MemoryStream* m = File_CreateMemoryStream(image, sizeof image);
    ASSERT_NE(m, nullptr);
    const StreamDataFunctions& f = *File_GetMemoryStreamFunctions();
    auto s = reinterpret_cast<StreamValue>(m);
    unsigned char out[16] = {};
    // Three elements of 4 bytes ask for 12 bytes, but only 10 exist, so only 2 whole elements (8
    // bytes) are copied and the position moves to 8.
    EXPECT_EQ(f.Read(out, 4, 3, s), 2u);
    EXPECT_EQ(f.Tell(s), 8);
    EXPECT_EQ(f.Read(out, 4, 3, s), 1u);  // the last two bytes count as one element
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    // A read that still returned something does not set the end flag; only the next read, which
    // returns 0 at the end, sets it.
    EXPECT_EQ(f.Eof(s), 0);
    EXPECT_EQ(f.Read(out, 4, 3, s), 0u);
    EXPECT_EQ(f.Eof(s), 1);
    // The memory stream has no pending work, so IdleCheck answers 1 at once.
    EXPECT_EQ(f.IdleCheck(s), 1);

    // Origin 0 counts from the start; the seek to 4 returns 0 and clears the end flag set above.
    EXPECT_EQ(f.Seek(s, 4, 0), 0);
    EXPECT_EQ(f.Eof(s), 0);
    // Filling with 0xAA shows any byte that the zero-sized reads below might write.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(f.Read(out, 1, 0, s), 0u);  // zero elements copy nothing
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(f.Read(out, 0, 5, s), 5u);  // element size 0 copies nothing and answers the count
    EXPECT_EQ(out[0], 0xAA);
    // Neither zero-sized read moved the position from the seek to 4.
    EXPECT_EQ(f.Tell(s), 4);
    EXPECT_EQ(f.Close(s), 0);
}

TEST(MemoryStreamTest, SeeksClampAndClearTheEndFlag) {
    const unsigned char image[10] = {};
    struct Case {
        std::int64_t Start, Offset;
        int Origin;
        std::int64_t Expected;
    };
    // Origin 0 counts from the start, 1 from the current position and 2 from the end (10); results
    // clamp to 0..10. For example {3, -4, 2, 6} gives 10 - 4 = 6, {6, -7, 1, 0} gives -1, clamped
    // to 0, and origin 3 ends at 0.
    const Case cases[] = {
        {0, -5, 0, 0}, {0, 20, 0, 10}, {6, 3, 1, 9}, {6, -7, 1, 0}, {3, -4, 2, 6}, {3, 10, 2, 10}, {7, 5, 3, 0},
        // Offsets at the ends of the 64-bit range clamp like any other.
        {6, INT64_MAX, 1, 10}, {6, INT64_MIN, 1, 0}, {0, INT64_MAX, 2, 10}, {0, INT64_MIN, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.Start) + " offset " + std::to_string(c.Offset) + " origin " +
                     std::to_string(c.Origin));
        MemoryStream* m = File_CreateMemoryStream(image, sizeof image);
        auto s = reinterpret_cast<StreamValue>(m);
        // Seeking to the end and reading one byte, which returns nothing, sets the end flag, so
        // each case can check that its seek clears it.
        File_MemoryStreamSeek(s, 10, 0);
        unsigned char b;
        File_MemoryStreamRead(&b, 1, 1, s);
        ASSERT_EQ(File_MemoryStreamEof(s), 1);
        File_MemoryStreamSeek(s, c.Start, 0);
        // The seek returns 0 even when the result had to be clamped.
        EXPECT_EQ(File_MemoryStreamSeek(s, c.Offset, c.Origin), 0);
        EXPECT_EQ(File_MemoryStreamTell(s), c.Expected);
        EXPECT_EQ(File_MemoryStreamEof(s), 0);
        File_MemoryStreamClose(s);
    }
}

// ---- tables ----

// A stand-in archive table and a caller's narrow table, recognisable by their entries.
int FakeInArchive(StreamValue) { return 1; }
// Copies the plain default table and replaces InArchive and FindClose, so tests can tell from
// those function addresses which table is active. FindClose forwards to File_ReadOnlyFindClose, so
// the entry still works.
StreamFunctions MakeFakeArchiveTable() {
    StreamFunctions t = DefaultPlainStreamFunctions;
    t.InArchive = FakeInArchive;
    t.FindClose = [](StreamValue find) { return File_ReadOnlyFindClose(find); };
    return t;
}

// Holds the last path or pattern passed to a narrow entry, so tests can check the text the
// wide-to-narrow conversion produced.
std::string g_lastNarrowPath;
// Answers 0, which is what File_StreamOpen then returns through the wrapped table.
StreamValue NarrowOpen(const char* path, int, int, int) {
    g_lastNarrowPath = path;
    return 0;
}
// Writes a 13-character directory and returns 13, its length; the buffer size is ignored.
int NarrowDirectory(char* buffer, std::size_t) {
    std::strcpy(buffer, "/spiel/ordner");
    return 13;
}
// Records the pattern, fills info with a fixed name, size 42 and a file flag, and returns handle
// 5.
StreamValue NarrowFindFirst(const char* pattern, FileFindInfoA* info) {
    g_lastNarrowPath = pattern;
    std::strcpy(info->Name, "treffer.dat");
    info->Size = 42;
    info->DirFlag = 0;
    return 5;
}

class StreamTableTest : public ::testing::Test {
protected:
    // Tables and the use-archive flag are global, so each test puts back the archive table, the
    // use-archive setting and the wide table; otherwise later tests would see what this one
    // installed.
    void TearDown() override {
        File_SetArchiveStreamFunctions(nullptr);
        SetUseArchive(1);
        File_InstallStreamFunctionsW(nullptr);
    }
};

TEST_F(StreamTableTest, SetUseArchiveSwitchesBetweenTheDefaults) {
    // Static, so the pointer passed to File_SetArchiveStreamFunctions stays valid for the whole
    // test and after it.
    static const StreamFunctions fake = MakeFakeArchiveTable();
    File_SetArchiveStreamFunctions(&fake);
    // With use-archive on, the archive table is active and still counts as a default table.
    EXPECT_EQ(File_GetStreamFunctions()->InArchive, fake.InArchive);
    EXPECT_EQ(File_IsDefaultStreamFunctions(), 1);
    // Turning the archive off selects the plain default table, whose InArchive answers 0.
    SetUseArchive(0);
    EXPECT_EQ(File_GetStreamFunctions()->FindClose, DefaultPlainStreamFunctions.FindClose);
    EXPECT_EQ(File_StreamInArchive(0), 0);
    EXPECT_EQ(File_IsDefaultStreamFunctions(), 1);
    // Turning it back on returns to the same archive table.
    SetUseArchive(1);
    EXPECT_EQ(File_GetStreamFunctions()->FindClose, fake.FindClose);
    EXPECT_EQ(File_StreamInArchive(0), 1);
}

TEST_F(StreamTableTest, ANarrowTableIsWrappedAndStaysInstalled) {
    static const StreamFunctions fake = MakeFakeArchiveTable();
    File_SetArchiveStreamFunctions(&fake);
    // The narrow code format is UTF-8, so the narrow paths recorded below can be compared as UTF-8
    // strings.
    Char_SetNarrowCodeFormat(DX_CHARCODEFORMAT_UTF8);
    // Only Open, GetDirectorySized and FindFirst are set; all other entries stay zero.
    StreamFunctionsA narrow = {};
    narrow.Open = NarrowOpen;
    narrow.GetDirectorySized = NarrowDirectory;
    narrow.FindFirst = NarrowFindFirst;
    EXPECT_EQ(File_InstallStreamFunctions(&narrow), 0);
    EXPECT_EQ(File_GetStreamFunctions()->InArchive, fake.InArchive);  // kept from the table before
    // An installed caller's table no longer counts as a default.
    EXPECT_EQ(File_IsDefaultStreamFunctions(), 0);

    // The wide path reaches NarrowOpen converted to UTF-8, and NarrowOpen's 0 comes back
    // unchanged.
    EXPECT_EQ(File_StreamOpen(u"ファイル/ä.png", 0, 1, 0), 0u);
    EXPECT_EQ(g_lastNarrowPath, "ファイル/ä.png");
    std::u16string longPath(2000, u'p');  // longer than any fixed buffer: it must arrive whole
    File_StreamOpen(longPath.c_str(), 0, 1, 0);
    EXPECT_EQ(g_lastNarrowPath, std::string(2000, 'p'));
    char16_t directory[64];
    // The size is given in bytes: 128 bytes here, which is 64 char16_t.
    File_GetCurrentDirectory(directory, sizeof directory);
    EXPECT_EQ(U8(directory), "/spiel/ordner");
    char16_t small[5];
    // Five units (10 bytes) hold four characters plus the terminator, so the 13-character
    // directory is cut to "/spi".
    File_GetCurrentDirectory(small, sizeof small);
    EXPECT_EQ(U8(small), "/spi");
    FileFindInfo info{};
    // The wrapped FindFirst converts the pattern to narrow text and the narrow result back into
    // the wide FileFindInfo.
    EXPECT_EQ(File_GetStreamFunctions()->FindFirst(u"*.dat", &info), 5u);
    EXPECT_EQ(g_lastNarrowPath, "*.dat");
    EXPECT_EQ(U8(info.Name), "treffer.dat");
    EXPECT_EQ(info.Size, 42u);

    SetUseArchive(0);  // a caller's table stays active
    EXPECT_EQ(File_GetStreamFunctions()->Open(u"x", 0, 1, 0), 0u);
    EXPECT_EQ(g_lastNarrowPath, "x");
    // Removing the caller's table restores the defaults; with use-archive off, that is the plain
    // table's Open.
    File_InstallStreamFunctions(nullptr);
    EXPECT_EQ(File_IsDefaultStreamFunctions(), 1);
    EXPECT_EQ(File_GetStreamFunctions()->Open, DefaultPlainStreamFunctions.Open);
}

// ---- paths ----

struct FullPathCase {
    // The current directory that relative paths are joined to.
    const char16_t* Current;
    // The path to make full; it may be relative, rooted, drive-relative, a network path or null.
    const char16_t* Path;
    const char16_t* Expected;
};

// Worked cases: "..\\..\\.." from C:\GAME stops at the drive and leaves "C:"; "D:FOO/./BAR" takes
// its own drive, drops "." and turns "/" into "\\". A null path returns the current directory.
// With a '/' current directory, backslashes in the path become '/'.
TEST(PathTest, MakeFullPath) {
    const FullPathCase cases[] = {
        {u"C:\\GAME", u"DATA\\A.PNG", u"C:\\GAME\\DATA\\A.PNG"},
        {u"C:\\GAME", u"..\\X", u"C:\\X"},
        {u"C:\\GAME", u"\\TMP", u"C:\\TMP"},
        {u"C:\\GAME", u"D:FOO/./BAR", u"D:\\FOO\\BAR"},
        {u"C:\\GAME", u"\\\\SRV\\SHARE\\F", u"\\\\SRV\\SHARE\\F"},
        {u"C:\\", u"X", u"C:\\X"},
        {u"C:\\GAME", u"..\\..\\..", u"C:"},
        {u"C:\\GAME", u"ABC:\\x//y", u"ABC:\\x\\y"},
        {u"C:\\GAME", nullptr, u"C:\\GAME"},
        {u"/home/user/game", u"Data\\BasicData\\Game.dat", u"/home/user/game/Data/BasicData/Game.dat"},
        {u"/home/user/game", u"/tmp/x.txt", u"/tmp/x.txt"},
        {u"/home/user/game", u"\\Save\\01.sav", u"/Save/01.sav"},
        {u"/home/user/game", u"../../../../..", u"/"},
        {u"/", u"x", u"/x"},
        {u"/home/user/game/", u"..\\𠮷\\.\\a", u"/home/user/𠮷/a"},
        // ".." never climbs above a network path's leading separators.
        {u"C:\\GAME", u"\\\\SRV\\..\\..\\F", u"\\\\F"},
        {u"\\\\SRV\\SHARE", u"..\\..\\..\\X", u"\\\\X"},
        {u"/home/user/game", u"\\\\SRV\\SHARE\\..\\F", u"\\\\SRV\\F"},
    };
    for (const FullPathCase& c : cases) {
        SCOPED_TRACE(U8(c.Current) + " + " + (c.Path ? U8(c.Path) : std::string("(null)")));
        char16_t out[256];
        // The destination size is in bytes, and each case returns 0.
        EXPECT_EQ(File_MakeFullPath(c.Path, out, sizeof out, c.Current), 0);
        EXPECT_EQ(U8(out), U8(c.Expected));
    }
    // Bounded by the destination, never cutting a surrogate pair.
    char16_t small[6];
    // Six units hold "C:", "\\", one two-unit pair and the terminator; the second pair would need
    // two more units, so it is left out whole.
    File_MakeFullPath(u"𠮷𠮷", small, sizeof small, u"C:");
    EXPECT_EQ(U8(small), "C:\\𠮷");
    // Without a current directory the active table's is used.
    char16_t out[4200];
    // The default table's directory is the process's working directory, so the result matches
    // std::filesystem's current path joined with a and b.
    File_MakeFullPath(u"a/b", out, sizeof out, nullptr);
    EXPECT_EQ(U8(out), (fs::current_path() / "a" / "b").string());
}

TEST(PathTest, MakeFullPathNarrowKeepsTwoByteCharacters) {
    // 0x95 0x5C is one two-byte character whose second byte is a backslash.
    char out[64];
    File_MakeFullPathA("\x95\x5C\\B", out, sizeof out, "C:\\GAME");
    EXPECT_STREQ(out, "C:\\GAME\\\x95\x5C\\B");
    // The ".." removes the whole two-byte component of the current directory before the same
    // component is appended again.
    File_MakeFullPathA("..\\\x95\x5C", out, sizeof out, "C:\\\x95\x5C");
    EXPECT_STREQ(out, "C:\\\x95\x5C");
}

// The name is what follows the last '\\', '/' or ':', and the directory is what comes before it.
// "C:B.TXT" gives directory "C" without the colon, and "DIR/" gives an empty name.
TEST(PathTest, SplitFileNameAndDirectory) {
    struct Case {
        const char16_t* Path;
        const char* Name;
        const char* Directory;
    };
    const Case cases[] = {
        {u"C:\\A\\B.TXT", "B.TXT", "C:\\A"}, {u"C:B.TXT", "B.TXT", "C"}, {u"NAME.TXT", "NAME.TXT", ""},
        {u"DIR/", "", "DIR"},                {u"a/b\\c", "c", "a/b"},   {u"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.Path));
        char16_t name[64], directory[64];
        // Both sizes are in bytes.
        File_SplitFileNameAndDirectory(c.Path, name, sizeof name, directory, sizeof directory);
        EXPECT_EQ(U8(name), c.Name);
        EXPECT_EQ(U8(directory), c.Directory);
    }
    char16_t name[4];
    // A null directory with size 0 is accepted. The 4-unit name holds three characters and the
    // terminator, so "abcdef" becomes "abc".
    File_SplitFileNameAndDirectory(u"X/abcdef", name, sizeof name, nullptr, 0);
    EXPECT_EQ(U8(name), "abc");
}

// The extension is what follows the last '.' of the name part only: dots in directories, as in
// "dir.x/file.png", are not used. A leading dot gives an empty name, and a trailing dot gives an
// empty extension.
TEST(PathTest, SplitNameAndExtension) {
    struct Case {
        const char16_t* Path;
        const char* Name;
        const char* Extension;
    };
    const Case cases[] = {
        {u"A.B.C", "A.B", "C"}, {u"README", "README", ""}, {u"dir.x/file.png", "file", "png"},
        {u".hidden", "", "hidden"}, {u"trail.", "trail", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.Path));
        char16_t name[64], extension[64];
        File_SplitNameAndExtension(c.Path, name, sizeof name, extension, sizeof extension);
        EXPECT_EQ(U8(name), c.Name);
        EXPECT_EQ(U8(extension), c.Extension);
    }
    // Parts longer than 127 code units are cut.
    std::u16string longName(200, u'n');
    longName += u".e";
    char16_t name[256], extension[8];
    // The name buffer holds 256 units, so the 127-unit limit comes from the function, not from the
    // destination.
    File_SplitNameAndExtension(longName.c_str(), name, sizeof name, extension, sizeof extension);
    EXPECT_EQ(std::u16string(name).size(), 127u);
    EXPECT_EQ(U8(extension), "e");
}

// ---- archive settings ----

TEST(ArchiveSettingsTest, ExtensionAndKeyLimits) {
    Char_SetNarrowCodeFormat(DX_CHARCODEFORMAT_UTF8);
    // 63 characters are accepted; 64 are refused, and the stored extension is then cleared to
    // empty.
    SetArchiveFileExtension(std::string(63, 'E').c_str());
    EXPECT_EQ(File_GetArchiveSettings().ExtensionLength, 63);
    SetArchiveFileExtension(std::string(64, 'E').c_str());
    EXPECT_EQ(File_GetArchiveSettings().ExtensionLength, 0);
    EXPECT_EQ(File_GetArchiveSettings().Extension[0], 0);
    SetArchiveFileExtension("velk");
    // The narrow text is stored as wide text, so U8 converts it back for the comparison.
    EXPECT_EQ(U8(File_GetArchiveSettings().Extension), "velk");
    SetArchiveFileExtension("");
    EXPECT_EQ(File_GetArchiveSettings().ExtensionLength, 0);

    std::string key(70, 'k');
    // The 'L' sits at index 62, the last kept character, which shows the 70-character key is cut
    // to exactly 63.
    key[62] = 'L';
    SetArchiveKeyString(key.c_str());
    EXPECT_EQ(File_GetArchiveSettings().KeyStringFlag, 1);
    EXPECT_EQ(std::string(File_GetArchiveSettings().KeyString), key.substr(0, 63));
    SetArchiveKeyString("short");
    EXPECT_STREQ(File_GetArchiveSettings().KeyString, "short");
    // A null key clears the flag.
    SetArchiveKeyString(nullptr);
    EXPECT_EQ(File_GetArchiveSettings().KeyStringFlag, 0);
    SetLooseFilesFirst(1);
    EXPECT_EQ(File_GetArchiveSettings().LooseFilesFirst, 1);
    // Switched back off so that later tests start from the usual order.
    SetLooseFilesFirst(0);
}

// ---- finds and sizes by path ----

TEST(PathQueryTest, SizesAndFindsGoThroughTheActiveTable) {
    Char_SetNarrowCodeFormat(DX_CHARCODEFORMAT_UTF8);
    fs::path folder = fs::current_path() / "Query_Ordner";
    // Removing the folder first clears anything left from an earlier run that stopped midway.
    fs::remove_all(folder);
    fs::create_directories(folder / "Unter");
    std::ofstream(folder / "Größe.bin", std::ios::binary) << std::string(1234, 'g');
    std::string base = folder.string();
    EXPECT_EQ(GetFileSizeByPath((base + "\\GRÖSSE.BIN").c_str()), -1);  // no case rule for ß
    // Names match regardless of case, so "größe.BIN" finds "Größe.bin" and its 1234 bytes; a
    // missing file answers -1.
    EXPECT_EQ(GetFileSizeByPath((base + "\\größe.BIN").c_str()), 1234);
    EXPECT_EQ(GetFileSizeByPath((base + "/missing").c_str()), -1);

    FileFindInfoA info{};
    // A directory found through a differently cased name reports its real name and DirFlag 1.
    StreamValue find = FileFindFirst((base + "/unter").c_str(), &info);
    ASSERT_NE(find, StreamFindNone);
    EXPECT_STREQ(info.Name, "Unter");
    EXPECT_EQ(info.DirFlag, 1);
    EXPECT_EQ(FileFindClose(find), 0);
    find = FileFindFirst((base + "/*.bin").c_str(), &info);
    ASSERT_NE(find, StreamFindNone);
    EXPECT_STREQ(info.Name, "Größe.bin");
    EXPECT_EQ(info.Size, 1234u);
    FileFindClose(find);
    // A null info is accepted, and a pattern with no match answers StreamFindNone.
    EXPECT_EQ(FileFindFirst((base + "/*.none").c_str(), nullptr), StreamFindNone);
    fs::remove_all(folder);
}

}  // namespace
