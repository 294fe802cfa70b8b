// Tests of the kernel32 file stand-ins: path resolution, reads and writes, seeks, searches, temporary files, times.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/TextUtf.h"

using namespace Win32;
namespace fs = std::filesystem;

namespace {

// Each test works in its own folder under the working directory, named after the test and holding
// Data/BasicData, so path lookups run against real on-disk spellings.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root depends on the current directory when SetUp runs, which is why a test that
        // changes the current directory must put it back.
        root = fs::current_path() / ("files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears anything an earlier interrupted run left behind before the folders are made
        // again.
        fs::remove_all(root);
        fs::create_directories(root / "Data" / "BasicData");
    }
    void TearDown() override {
        // -1 turns the simulated full disk off; doing it here stops a test that failed midway from
        // making the next test's writes fail.
        Stub_SetWriteFailureAfter(-1);
        fs::remove_all(root);
    }
    void Put(const fs::path& relative, const std::string& bytes) {
        // Binary mode keeps the bytes unchanged; the temporary stream closes, and so flushes, at
        // the end of the statement.
        std::ofstream(root / relative, std::ios::binary) << bytes;
    }
    // The wide form of root + "/" + a Windows-style relative path.
    std::u16string W(const std::string& relative) { return Utf8ToUtf16((root.string() + "/" + relative).c_str()); }
    // Reads in 64-byte chunks until ReadFile fails or reports zero bytes, which is how the end of
    // the file shows.
    std::string ReadAll(HANDLE h) {
        std::string out;
        char buffer[64];
        DWORD n = 0;
        while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
        return out;
    }
    fs::path root;
};

TEST_F(FilesTest, MixedCaseAndBackslashPathsOpenExistingFiles) {
    Put("Data/BasicData/Game.dat", "GAMEDATA");
    // Each spelling differs in case, separators, doubled slashes or "." parts, yet all must reach
    // the one file spelt Data/BasicData/Game.dat.
    for (const char* path : {"Data/BasicData/Game.dat", "data\\basicdata\\GAME.DAT", "DATA/BasicData\\game.Dat",
                             "Data//BasicData/./Game.dat"}) {
        SCOPED_TRACE(path);
        HANDLE h = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(ReadAll(h), "GAMEDATA");
        EXPECT_TRUE(CloseHandle(h));
    }
    // A missing name must fail with ERROR_FILE_NOT_FOUND.
    HANDLE missing = CreateFileW(W("data\\nothing.dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(missing, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, NewFilesLandInTheExistingFolderAndAreFoundAfterwards) {
    // The folders are named in the wrong case, so the new file must go into the existing
    // Data/BasicData rather than into new folders.
    HANDLE h = CreateFileW(W("DATA\\basicdata\\Save01.sav").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(root / "Data" / "BasicData" / "Save01.sav"));
    // The folder was scanned before the file existed: the cache must not hide it now.
    EXPECT_EQ(ResolvePath(W("data/BASICDATA/SAVE01.SAV").c_str()), (root / "Data/BasicData/Save01.sav").string());
    // A file made by someone else is found too.
    Put("Data/Other.TXT", "x");
    // ResolvePath returns the absolute path in the on-disk case, keeping the upper-case extension
    // of Other.TXT.
    EXPECT_EQ(ResolvePath(W("data/other.txt").c_str()), (root / "Data/Other.TXT").string());
    EXPECT_TRUE(DeleteFileW(W("DATA/OTHER.TXT").c_str()));
    EXPECT_FALSE(fs::exists(root / "Data" / "Other.TXT"));
    // The second delete finds nothing, so it fails and sets ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(DeleteFileW(W("DATA/OTHER.TXT").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, CreateDispositions) {
    Put("Data/a.txt", "old");
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    // CREATE_NEW refuses an existing file even when the asked name differs from it only in case.
    EXPECT_EQ(CreateFileW(W("Data/A.TXT").c_str(), access, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    HANDLE h = CreateFileW(W("Data/A.TXT").c_str(), access, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // OPEN_ALWAYS succeeds on an existing file but still sets ERROR_ALREADY_EXISTS, and it leaves
    // the contents in place.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadAll(h), "old");
    CloseHandle(h);
    // CREATE_ALWAYS truncates the existing file, so its size drops from 3 to 0.
    h = CreateFileW(W("Data/A.TXT").c_str(), access, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
    // A folder is not a file.
    EXPECT_EQ(CreateFileW(W("Data").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // A closed handle is refused.
    char c;
    // Set to 7 beforehand so the check below proves a failed read still writes 0 to the count.
    DWORD n = 7;
    // h was closed above, so the same handle value must now be rejected.
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(n, 0u);
}

TEST_F(FilesTest, WritesReportAFullDisk) {
    // Where /dev/full exists, every write to it fails for lack of space; where it can't be opened
    // this part is skipped.
    HANDLE full = CreateFileW(u"/dev/full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (full != INVALID_HANDLE_VALUE) {
        DWORD written = 99;
        EXPECT_FALSE(WriteFile(full, "data", 4, &written, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
        EXPECT_EQ(written, 0u);
        CloseHandle(full);
    }
    HANDLE h = CreateFileW(W("Data/out.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // With a limit of 3, the 10-byte write stores 3 bytes, reports 3 and fails with
    // ERROR_DISK_FULL; the 1-byte write after it fails too.
    Stub_SetWriteFailureAfter(3);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(h, "0123456789", 10, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 3u);
    EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));
    Stub_SetWriteFailureAfter(-1);
    // Once the limit is off the write goes through, so the file holds 3 + 1 = 4 bytes.
    EXPECT_TRUE(WriteFile(h, "x", 1, &written, nullptr));
    CloseHandle(h);
    EXPECT_EQ(fs::file_size(root / "Data" / "out.bin"), 4u);
}

TEST_F(FilesTest, SeeksUseSixtyFourBits) {
    HANDLE h = CreateFileW(W("Data/big.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const long long far = 0x140000000LL;  // 5 GiB: a sparse file
    LARGE_INTEGER distance, position;
    distance.QuadPart = far;
    // A distance past the end is allowed, and the new position comes back as the full 64-bit
    // offset.
    ASSERT_TRUE(SetFilePointerEx(h, distance, &position, FILE_BEGIN));
    EXPECT_EQ(position.QuadPart, far);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "Z", 1, &written, nullptr));
    DWORD high = 0;
    // The size is 0x140000001: GetFileSize returns the low 32 bits, 0x40000001, and puts the high
    // part, 1, in high.
    EXPECT_EQ(GetFileSize(h, &high), 0x40000001u);
    EXPECT_EQ(high, 1u);
    LONG highPart = -1;
    // highPart -1 with a low part of -1 forms the 64-bit distance -1; from the end at 0x140000001
    // that is 0x140000000, returned as low 0x40000000 with 1 written back to highPart.
    EXPECT_EQ(SetFilePointer(h, -1, &highPart, FILE_END), 0x40000000u);  // 64-bit -1 from the end
    EXPECT_EQ(highPart, 1);
    char c = 0;
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(c, 'Z');
    // Without a high part the distance is the signed 32-bit -10, which lands before the start, so
    // the seek fails.
    EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    CloseHandle(h);
}

TEST_F(FilesTest, MoveNeverReplacesAnExistingFile) {
    Put("Data/a.txt", "A");
    Put("Data/b.txt", "B");
    // MoveFileW fails when the target exists, even when it is spelt in another case.
    EXPECT_FALSE(MoveFileW(W("Data/a.txt").c_str(), W("DATA/B.TXT").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileW(W("data/A.txt").c_str(), W("Data/c.txt").c_str()));
    EXPECT_TRUE(fs::exists(root / "Data" / "c.txt"));
    EXPECT_FALSE(fs::exists(root / "Data" / "a.txt"));
    // A change of case only is a rename, not a collision.
    EXPECT_TRUE(MoveFileW(W("Data/c.txt").c_str(), W("Data/C.TXT").c_str()));
    // After a rename that changes only the case, just the new spelling is on disk.
    EXPECT_TRUE(fs::exists(root / "Data" / "C.TXT"));
    EXPECT_FALSE(fs::exists(root / "Data" / "c.txt"));
}

TEST_F(FilesTest, RelativePathsFollowTheCurrentDirectory) {
    // The two trees spell the sub folder differently, so each lookup must return the spelling
    // found under the current directory.
    fs::create_directories(root / "One" / "Sub");
    fs::create_directories(root / "Two" / "sub");
    Put("One/Sub/File.TXT", "1");
    Put("Two/sub/file2.txt", "2");
    const fs::path previous = fs::current_path();
    fs::current_path(root / "One");
    // A relative name gives a relative result in the spelling found on disk.
    EXPECT_EQ(ResolvePathUtf8("sub\\file.txt"), "Sub/File.TXT");
    fs::current_path(root / "Two");
    EXPECT_EQ(ResolvePathUtf8("SUB/FILE2.TXT"), "sub/file2.txt");
    // The existing folder takes its disk spelling; the parts from the first missing folder on stay
    // as given.
    EXPECT_EQ(ResolvePathUtf8("SUB/missing/x.txt"), "sub/missing/x.txt");
    // A drive root maps to the filesystem root.
    EXPECT_EQ(ResolvePathUtf8("C:\\"), "/");
    fs::current_path(previous);
    // The Nowhere folder does not exist, so CREATE_ALWAYS can't make the file and reports
    // ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND.
    HANDLE h = CreateFileW(W("Nowhere/x.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Collects names in the order the search returns them; a pattern with no match gives an empty
// list, and a finished search must end with ERROR_NO_MORE_FILES and close.
std::vector<std::string> Search(const std::u16string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(Utf16ToUtf8(data.cFileName));
    while (FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
}

TEST_F(FilesTest, WildcardSearches) {
    for (const char* name : {"A.PNG", "A.B.PNG", "b.png", "readme", "x.txt"}) Put(std::string("Data/") + name, "12345");
    struct Case {
        const char* Pattern;
        std::vector<std::string> Expected;
    };
    // Whole vectors are compared, so order counts: "." and ".." first, then names in
    // case-insensitive order (b.png before BasicData). "*." keeps only names without a dot, while
    // "*.*" also matches readme.
    const Case cases[] = {
        {"Data/*.PNG", {"A.B.PNG", "A.PNG", "b.png"}},
        {"data\\?.png", {"A.PNG", "b.png"}},
        {"Data/*", {".", "..", "A.B.PNG", "A.PNG", "b.png", "BasicData", "readme", "x.txt"}},
        {"Data/*.*", {".", "..", "A.B.PNG", "A.PNG", "b.png", "BasicData", "readme", "x.txt"}},
        {"Data/*.", {".", "..", "BasicData", "readme"}},
        {"Data/README", {"readme"}},
        {"Data/*.wav", {}},
        {"Data/A.*", {"A.B.PNG", "A.PNG"}},
        {"Data/?.png", {"A.PNG", "b.png"}},
        {"Data/A??.png", {"A.PNG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Pattern);
        EXPECT_EQ(Search(W(c.Pattern)), c.Expected);
    }
    WIN32_FIND_DATAW data;
    // A single-file search reports the size of "12345", 5 bytes, and no directory bit.
    HANDLE h = FindFirstFileW(W("Data/x.txt").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(h);
    // A pattern naming a folder returns that folder itself, spelt as on disk and marked as a
    // directory.
    h = FindFirstFileW(W("data/basicdata").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Utf16ToUtf8(data.cFileName), "BasicData");
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(h);
    // A missing folder makes FindFirstFileW fail with ERROR_PATH_NOT_FOUND, rather than return an
    // empty search.
    EXPECT_EQ(FindFirstFileW(W("Nowhere/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Matching ignores case beyond ASCII (Ä against ä); "abc.*" and "*." match a name with no dot;
// each "*" may match nothing, so "*a*a*a*" needs at least three a's.
TEST(FilesWildcard, WindowsRules) {
    struct Case {
        const char16_t* Name;
        const char16_t* Pattern;
        bool Matches;
    };
    const Case cases[] = {
        {u"A.B.PNG", u"*.png", true}, {u"abc", u"a*c", true},     {u"abc", u"a?c", true},
        {u"ac", u"a?c", false},       {u"abc", u"*.*", true},     {u"abc", u"abc.*", true},
        {u"abc", u"*.", true},        {u"a.c", u"*.", false},     {u"ÄBC.txt", u"äbc.TXT", true},
        {u"x.pngx", u"*.png", false}, {u"aaa", u"*a*a*a*", true}, {u"aa", u"*a*a*a*", false},
        // "?" matches nothing where the name has a dot or has ended, and never the dot itself.
        {u"icon1.png", u"icon???.png", true}, {u"icon12.png", u"icon???.png", true},
        {u"icon123.png", u"icon???.png", true}, {u"icon1234.png", u"icon???.png", false},
        {u"a.txt", u"a?.txt", true},          {u"ab", u"ab??", true},     {u"a.b", u"a?b", false},
        {u"ab.c", u"*?.c", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Name) + " ~ " + Utf16ToUtf8(c.Pattern));
        EXPECT_EQ(MatchWildcard(c.Name, c.Pattern), c.Matches);
    }
}

TEST_F(FilesTest, TemporaryFileNamesAreNewFiles) {
    char16_t folder[MAX_PATH];
    // The return value is the length written, and the folder ends in a slash so that a name can be
    // appended.
    DWORD n = GetTempPathW(MAX_PATH, folder);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(folder[n - 1], u'/');
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        char16_t name[MAX_PATH];
        // With 0 as the unique number each call creates a new file and returns its full name; only
        // the first three characters of the prefix, "tmp", reach the name.
        ASSERT_NE(GetTempFileNameW(W("Data").c_str(), u"tmpfile", 0, name), 0u);
        std::string path = Utf16ToUtf8(name);
        EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(fs::path(path).filename().string().substr(0, 3), "tmp");
        names.insert(path);
    }
    // Three calls must give three different names.
    EXPECT_EQ(names.size(), 3u);
}

TEST(FilesTime, ConversionToCalendarTime) {
    struct Case {
        unsigned long long Value;
        int Year, Month, Day, DayOfWeek, Hour, Minute, Second, Millisecond;
    };
    // FILETIME counts 100-nanosecond steps from 1601-01-01; this is the count at 1970-01-01.
    const unsigned long long unixEpoch = 116444736000000000ull;
    // 951782400 seconds after 1970 is 2000-02-29, and 12345678 steps are 1.2345678 s, so second 1
    // and millisecond 234, the rest dropped; 4102444799 s reaches 2099-12-31 23:59:59. Days of the
    // week count from Sunday as 0.
    const Case cases[] = {
        {0, 1601, 1, 1, 1, 0, 0, 0, 0},
        {unixEpoch, 1970, 1, 1, 4, 0, 0, 0, 0},
        {unixEpoch + 951782400ull * 10000000ull + 12345678ull, 2000, 2, 29, 2, 0, 0, 1, 234},
        {unixEpoch + 4102444799ull * 10000000ull, 2099, 12, 31, 4, 23, 59, 59, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        // Splits the 64-bit count into the low and high DWORDs that FILETIME holds.
        FILETIME f{static_cast<DWORD>(c.Value & 0xFFFFFFFFu), static_cast<DWORD>(c.Value >> 32)};
        SYSTEMTIME s{};
        ASSERT_TRUE(FileTimeToSystemTime(&f, &s));
        EXPECT_EQ(s.wYear, c.Year);
        EXPECT_EQ(s.wMonth, c.Month);
        EXPECT_EQ(s.wDay, c.Day);
        EXPECT_EQ(s.wDayOfWeek, c.DayOfWeek);
        EXPECT_EQ(s.wHour, c.Hour);
        EXPECT_EQ(s.wMinute, c.Minute);
        EXPECT_EQ(s.wSecond, c.Second);
        EXPECT_EQ(s.wMilliseconds, c.Millisecond);
    }
    // A high word with its top bit set is refused.
    FILETIME bad{0, 0x80000000u};
    SYSTEMTIME s;
    EXPECT_FALSE(FileTimeToSystemTime(&bad, &s));
}

}  // namespace
