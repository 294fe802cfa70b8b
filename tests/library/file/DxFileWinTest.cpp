// Tests of plain-file access: read-only files in plain, cached and threaded modes, write-only and temporary files, searches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/DxFile.h"
#include "Library/Main/Windows/DxFileWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/kernel/TextUtf.h"
#include "tests/common/SystemFunctionOverride.h"

using namespace RaZod;
namespace fs = std::filesystem;

namespace {

// Each test gets its own folder under the working directory, named after the test and emptied
// before and after, so tests do not see each other's files.
class PlainFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::current_path() / ("plain_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        // Clears any injected write failure, so a test that stops early does not leave failing
        // writes for later tests.
        Win32::Stub_SetWriteFailureAfter(-1);
        fs::remove_all(root);
    }
    // Writes the bytes to a file in the test folder and returns its full path as UTF-16.
    std::u16string Put(const std::string& name, const std::vector<unsigned char>& bytes) {
        std::ofstream(root / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return W(name);
    }
    // Builds the wide full path of a name in the test folder without creating anything.
    std::u16string W(const std::string& name) { return Win32::Utf8ToUtf16((root / name).string().c_str()); }
    // A seeded mt19937 gives the same bytes on every run, so a failure can be repeated; each byte
    // keeps the low 8 bits of one draw.
    static std::vector<unsigned char> RandomBytes(std::size_t n, unsigned seed) {
        std::mt19937 random(seed);
        std::vector<unsigned char> v(n);
        for (auto& b : v) b = static_cast<unsigned char>(random());
        return v;
    }
    fs::path root;
};

TEST_F(PlainFileTest, ReadEdgesOfTheContract) {
    auto path = Put("ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    StreamValue f = File_ReadOnlyOpen(path.c_str(), 0, 1, 0);
    ASSERT_NE(f, 0u);
    unsigned char buffer[16] = {};
    // Three elements of 4 bytes on a 10-byte file return 2 whole elements and stop at 8.
    EXPECT_EQ(File_ReadOnlyRead(buffer, 4, 3, f), 2u);
    EXPECT_EQ(File_ReadOnlyTell(f), 8);
    EXPECT_EQ(buffer[7], 7);
    EXPECT_EQ(File_ReadOnlyEof(f), 0);
    EXPECT_EQ(File_ReadOnlyRead(buffer, 4, 1, f), 0u);  // a partial last element is not read
    // Unlike the memory stream, the read-only file reports the end flag as -1.
    EXPECT_EQ(File_ReadOnlyEof(f), -1);
    EXPECT_EQ(File_ReadOnlyTell(f), 8);

    // Origin 3 is refused with -1, and neither the position nor the end flag changes.
    EXPECT_EQ(File_ReadOnlySeek(f, 3, 3), -1);
    EXPECT_EQ(File_ReadOnlyTell(f), 8);
    EXPECT_EQ(File_ReadOnlyEof(f), -1);

    EXPECT_EQ(File_ReadOnlySeek(f, 2, 0), 0);
    EXPECT_EQ(File_ReadOnlyEof(f), 0);
    EXPECT_EQ(File_ReadOnlyRead(buffer, 1, 0, f), 0u);  // zero elements mid-file set the end flag
    EXPECT_EQ(File_ReadOnlyEof(f), -1);
    // Element size 0 answers 0 here, where the memory stream answers the element count.
    EXPECT_EQ(File_ReadOnlyRead(buffer, 0, 5, f), 0u);
    // Three back from the end of 10 is 7, and the successful seek clears the end flag.
    EXPECT_EQ(File_ReadOnlySeek(f, -3, 2), 0);
    EXPECT_EQ(File_ReadOnlyEof(f), 0);
    EXPECT_EQ(File_ReadOnlyTell(f), 7);
    // Results outside 0..10 clamp: -100 from 7 gives 0, and 100 from the start gives 10.
    EXPECT_EQ(File_ReadOnlySeek(f, -100, 1), 0);
    EXPECT_EQ(File_ReadOnlyTell(f), 0);
    EXPECT_EQ(File_ReadOnlySeek(f, 100, 0), 0);
    EXPECT_EQ(File_ReadOnlyTell(f), 10);
    EXPECT_EQ(File_ReadOnlySeek(f, INT64_MAX, 1), 0);  // clamped, not wrapped round
    EXPECT_EQ(File_ReadOnlyTell(f), 10);
    EXPECT_EQ(File_ReadOnlySeek(f, INT64_MIN, 2), 0);
    EXPECT_EQ(File_ReadOnlyTell(f), 0);
    EXPECT_EQ(File_ReadOnlyIdleCheck(f), 1);
    EXPECT_EQ(File_ReadOnlyClose(f), 0);

    // A missing file fails in both plain and cached modes with 0.
    EXPECT_EQ(File_ReadOnlyOpen(W("missing.bin").c_str(), 0, 1, 0), 0u);
    EXPECT_EQ(File_ReadOnlyOpen(W("missing.bin").c_str(), 1, 1, 0), 0u);
}

// Reads the whole file through a pattern of seeks and reads of many sizes; the bytes land where the file has them.
std::vector<unsigned char> ReadByPattern(StreamValue f, std::int64_t size) {
    // 0xEE marks bytes that were never read, so a lost read shows up in the comparison.
    std::vector<unsigned char> out(static_cast<std::size_t>(size), 0xEE);
    // Seven sizes used in turn, from 1 byte to a few placed one below and one above 0x20000, so
    // reads start and end at many offsets.
    const std::uint32_t sizes[] = {1, 7, 4096, 0x20000, 0x1FFFF, 3, 0x30001};
    std::int64_t position = 0;
    int step = 0;
    // Jump around first so that the cache is emptied and restarted, then read everything in order.
    for (std::int64_t jump : {size / 2, std::int64_t{5}, size - 10}) {
        File_ReadOnlySeek(f, jump, 0);
        unsigned char scratch[64];
        std::uint32_t n = File_ReadOnlyRead(scratch, 1, sizeof scratch, f);
        // In async mode a read may return before its data is in place, so each read waits for idle
        // before the bytes are used.
        while (File_ReadOnlyIdleCheck(f) == 0) {
        }
        // The jump reads are copied into place too; the ordered pass below reads the same bytes
        // again.
        if (n > 0) std::memcpy(out.data() + jump, scratch, n);
    }
    File_ReadOnlySeek(f, 0, 0);
    while (position < size) {
        std::uint32_t want = sizes[step++ % 7];
        std::uint32_t got = File_ReadOnlyRead(out.data() + position, 1, want, f);
        while (File_ReadOnlyIdleCheck(f) == 0) {
        }
        // Stops if a read returns nothing, so a file that ends early cannot loop forever.
        if (got == 0) break;
        position += got;
    }
    return out;
}

TEST_F(PlainFileTest, CachedAndThreadedReadsGiveThePlainBytes) {
    // 0x90123 bytes is not a multiple of any size in the pattern, so the last read is cut short by
    // the file's end.
    const auto bytes = RandomBytes(0x90123, 1234);
    auto path = Put("data.bin", bytes);
    struct Mode {
        int UseCache;
        int AsyncRead;
    };
    for (Mode mode : {Mode{0, 0}, Mode{1, 0}, Mode{0, 1}, Mode{1, 1}}) {
        SCOPED_TRACE("cache " + std::to_string(mode.UseCache) + " async " + std::to_string(mode.AsyncRead));
        StreamValue f = File_ReadOnlyOpen(path.c_str(), mode.UseCache, 1, mode.AsyncRead);
        ASSERT_NE(f, 0u);
        // A worker thread (ThreadMode 1) is used when either the cache or async reading is on.
        EXPECT_EQ(reinterpret_cast<ReadOnlyFile*>(f)->ThreadMode, mode.UseCache || mode.AsyncRead ? 1 : 0);
        auto got = ReadByPattern(f, static_cast<std::int64_t>(bytes.size()));
        EXPECT_TRUE(got == bytes);
        // Reading exactly to the end leaves the flag clear; only the next read, which returns 0,
        // sets it to -1.
        EXPECT_EQ(File_ReadOnlyEof(f), 0);
        unsigned char c;
        EXPECT_EQ(File_ReadOnlyRead(&c, 1, 1, f), 0u);
        EXPECT_EQ(File_ReadOnlyEof(f), -1);
        EXPECT_EQ(File_ReadOnlyClose(f), 0);
    }
}

TEST_F(PlainFileTest, CacheServesReadsAtItsStartAfterReadAhead) {
    const auto bytes = RandomBytes(0x30000, 99);
    auto path = Put("cached.bin", bytes);
    StreamValue f = File_ReadOnlyOpen(path.c_str(), 1, 1, 0);
    ASSERT_NE(f, 0u);
    auto* file = reinterpret_cast<ReadOnlyFile*>(f);
    std::vector<unsigned char> out(0x100);
    // The first read comes from the disk, and the cache starts again right behind it.
    ASSERT_EQ(File_ReadOnlyRead(out.data(), 1, 0x100, f), 0x100u);
    // The cache restarted behind the bytes read; the idle thread fills it up in one read-ahead. (The test peeks
    // at the worker's fields without a lock; only these reads, never the file layer, race.)
    for (int i = 0; i < 250 && file->ThreadPart.CacheFill != ReadOnlyFileCacheSize; ++i) Win32::Sleep(20);
    ASSERT_EQ(File_ReadOnlyIdleCheck(f), 1);
    EXPECT_EQ(file->ThreadPart.CacheStart, 0x100);
    EXPECT_EQ(file->ThreadPart.CacheFill, ReadOnlyFileCacheSize);
    // Truncating the file now shows that the next read comes from memory.
    fs::resize_file(root / "cached.bin", 0x100);
    // The 0x80 bytes still match the original data at 0x100, and the cache start moves 0x100 +
    // 0x80 = 0x180.
    ASSERT_EQ(File_ReadOnlyRead(out.data(), 1, 0x80, f), 0x80u);
    EXPECT_EQ(0, std::memcmp(out.data(), bytes.data() + 0x100, 0x80));
    EXPECT_EQ(file->ThreadPart.CacheStart, 0x180);
    // A read elsewhere goes to the disk and restarts the cache behind it.
    fs::resize_file(root / "cached.bin", 0);
    {
        // The original content is written back so that the read from the disk below returns the
        // expected bytes.
        std::ofstream(root / "cached.bin", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    ASSERT_EQ(File_ReadOnlySeek(f, 0x1000, 0), 0);
    ASSERT_EQ(File_ReadOnlyRead(out.data(), 1, 0x10, f), 0x10u);
    EXPECT_EQ(0, std::memcmp(out.data(), bytes.data() + 0x1000, 0x10));
    // Reading 0x10 bytes at 0x1000 goes to the disk, and the cache starts again at 0x1000 + 0x10 =
    // 0x1010.
    EXPECT_EQ(file->ThreadPart.CacheStart, 0x1010);
    EXPECT_EQ(File_ReadOnlyClose(f), 0);
}

// The owner is held up between starting the file-access thread and handing it the open (a busy machine): the
// thread's idle time-outs must not run a command that was never given.
Win32::BOOL SlowSetThreadPriority(Win32::HANDLE thread, int priority) {
    Win32::Sleep(350);
    return Win32::SetThreadPriority(thread, priority);
}

TEST_F(PlainFileTest, AnOwnerHeldUpBeforeTheOpenStillOpensOnce) {
    const auto bytes = RandomBytes(0x1000, 3);
    auto path = Put("slow.bin", bytes);
    // The replacement stays active while slow is in scope.
    auto slow = SYSTEM_FUNCTION_OVERRIDE(SetThreadPriority, &SlowSetThreadPriority);
    // Run the open on a helper thread so that a file-access thread that went astray shows as a failure, not a hang.
    auto opened = std::async(std::launch::async, [&] { return File_ReadOnlyOpen(path.c_str(), 1, 1, 0); });
    const bool finished = opened.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished) {
        ADD_FAILURE() << "the open never finished";
        // A std::async future's destructor waits for its task, so returning normally would hang;
        // std::_Exit ends the process without running destructors.
        std::_Exit(1);
    }
    StreamValue f = opened.get();
    ASSERT_NE(f, 0u);
    std::vector<unsigned char> out(bytes.size());
    EXPECT_EQ(File_ReadOnlyRead(out.data(), 1, static_cast<std::uint32_t>(out.size()), f), bytes.size());
    EXPECT_TRUE(out == bytes);
    EXPECT_EQ(File_ReadOnlyClose(f), 0);
}

TEST_F(PlainFileTest, AFailedThreadedReadIsReported) {
    // 0x80000 bytes, cut to 0x100 below after the open, so reads past 0x100 fail.
    const auto bytes = RandomBytes(0x80000, 7);
    for (int async : {0, 1}) {
        SCOPED_TRACE(async);
        auto path = Put("short.bin", bytes);
        StreamValue f = File_ReadOnlyOpen(path.c_str(), 1, 1, async);
        ASSERT_NE(f, 0u);
        fs::resize_file(root / "short.bin", 0x100);  // the size was taken at open
        std::vector<unsigned char> out(bytes.size());
        // Only the non-async call is checked for a short count, because in async mode the result
        // returns before the read has run.
        std::uint32_t n = File_ReadOnlyRead(out.data(), 1, static_cast<std::uint32_t>(out.size()), f);
        while (File_ReadOnlyIdleCheck(f) == 0) {
        }
        if (!async) {
            EXPECT_LT(n, out.size());
        }
        // Both modes report the failed read as the end flag, and any later read returns 0.
        EXPECT_EQ(File_ReadOnlyEof(f), -1);
        EXPECT_EQ(File_ReadOnlyRead(out.data(), 1, 1, f), 0u);
        EXPECT_EQ(File_ReadOnlyClose(f), 0);
    }
    // A plain file that shrank reports the same way.
    auto path = Put("short.bin", bytes);
    StreamValue f = File_ReadOnlyOpen(path.c_str(), 0, 1, 0);
    fs::resize_file(root / "short.bin", 0x100);
    std::vector<unsigned char> out(bytes.size());
    // Plain mode returns the 0x100 bytes that still exist.
    EXPECT_EQ(File_ReadOnlyRead(out.data(), 1, static_cast<std::uint32_t>(out.size()), f), 0x100u);
    EXPECT_EQ(File_ReadOnlyEof(f), -1);
    File_ReadOnlyClose(f);
}

TEST_F(PlainFileTest, AsyncReadReturnsAtOnceAndIsDoneWhenIdle) {
    // 0x400000 bytes; 16 spare bytes in out show that nothing is written past the file's data.
    const auto bytes = RandomBytes(0x400000, 5);
    auto path = Put("async.bin", bytes);
    StreamValue f = File_ReadOnlyOpen(path.c_str(), 0, 1, 1);
    ASSERT_NE(f, 0u);
    std::vector<unsigned char> out(bytes.size() + 16);
    // 16 × 0x50000 = 0x500000 bytes would pass the end, so the count is cut to 0x400000 / 16 =
    // 0x40000 elements.
    EXPECT_EQ(File_ReadOnlyRead(out.data(), 16, 0x50000, f), 0x40000u);  // clamped to the file's end
    // The position moves to the end at once, before the data has arrived.
    EXPECT_EQ(File_ReadOnlyTell(f), static_cast<std::int64_t>(bytes.size()));
    while (File_ReadOnlyIdleCheck(f) == 0) Win32::Sleep(1);
    EXPECT_EQ(0, std::memcmp(out.data(), bytes.data(), bytes.size()));
    EXPECT_EQ(File_ReadOnlyClose(f), 0);
}

// A disk that delivers only when the test lets it: the read is seen pending, then done.
std::atomic<bool> g_diskGate{true};
// Waits while the gate is closed, then calls the real ReadFile.
Win32::BOOL GatedReadFile(Win32::HANDLE file, void* buffer, Win32::DWORD bytes, Win32::DWORD* read, void* overlapped) {
    while (!g_diskGate.load()) Win32::Sleep(1);
    return Win32::ReadFile(file, buffer, bytes, read, overlapped);
}

TEST_F(PlainFileTest, AsyncReadIsPendingUntilTheThreadHasRead) {
    const auto bytes = RandomBytes(10, 8);
    auto path = Put("gate.bin", bytes);
    auto gated = SYSTEM_FUNCTION_OVERRIDE(ReadFile, &GatedReadFile);
    StreamValue f = File_ReadOnlyOpen(path.c_str(), 0, 1, 1);
    ASSERT_NE(f, 0u);
    // The gate closes only after the open has returned, so only the read below waits on it.
    g_diskGate = false;
    unsigned char out[12] = {};
    EXPECT_EQ(File_ReadOnlyRead(out, 4, 3, f), 2u);  // clamped to whole elements, returned before the data
    EXPECT_EQ(File_ReadOnlyTell(f), 8);
    // IdleCheck answers 0 while the worker is still held at the gate.
    EXPECT_EQ(File_ReadOnlyIdleCheck(f), 0);
    g_diskGate = true;
    while (File_ReadOnlyIdleCheck(f) == 0) Win32::Sleep(1);
    EXPECT_EQ(0, std::memcmp(out, bytes.data(), 8));
    EXPECT_EQ(File_ReadOnlyClose(f), 0);
}

TEST_F(PlainFileTest, SearchesReportEveryEntry) {
    Put("A.PNG", {1, 2, 3});
    Put("A.B.PNG", {1});
    fs::create_directory(root / "Sub");
    FileFindInfo info{};
    // "*" matches every entry, including "." and "..".
    StreamValue find = File_ReadOnlyFindFirst(W("*").c_str(), &info);
    ASSERT_NE(find, StreamFindNone);
    std::vector<std::string> names;
    do {
        std::string name = Win32::Utf16ToUtf8(info.Name);
        names.push_back(name);
        if (name == "A.PNG") {
            EXPECT_EQ(info.DirFlag, 0);
            EXPECT_EQ(info.Size, 3u);
            // The times come as calendar fields; a year of at least 2020 shows they were filled
            // from the file.
            EXPECT_GE(info.LastWriteTime.Year, 2020);
            EXPECT_GE(info.CreationTime.Year, 2020);
        }
        if (name == "Sub" || name == "." || name == "..") {
            EXPECT_EQ(info.DirFlag, 1) << name;
        }
    } while (File_ReadOnlyFindNext(find, &info) == 0);
    EXPECT_EQ(File_ReadOnlyFindClose(find), 0);
    // The comparison also fixes the order in which the search returns the entries.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A.B.PNG", "A.PNG", "Sub"}));

    // "*.png" matches both PNG files regardless of case, with a null info, so exactly one FindNext
    // succeeds before -1.
    find = File_ReadOnlyFindFirst(W("*.png").c_str(), nullptr);
    ASSERT_NE(find, StreamFindNone);
    EXPECT_EQ(File_ReadOnlyFindNext(find, nullptr), 0);
    EXPECT_EQ(File_ReadOnlyFindNext(find, nullptr), -1);
    File_ReadOnlyFindClose(find);
    EXPECT_EQ(File_ReadOnlyFindFirst(W("*.wav").c_str(), &info), StreamFindNone);
}

TEST_F(PlainFileTest, WritesReportFailures) {
    // Where /dev/full can be opened, every write to it fails.
    Win32::HANDLE full = File_PlatformOpenForWrite(u"/dev/full");
    if (full != nullptr) {
        Win32::DWORD written = 77;
        // The failed write returns -1 and sets written to 0 from its earlier 77.
        EXPECT_EQ(File_PlatformWrite(full, "abcd", 4, &written), -1);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(File_CloseWriteOnly(full), 0);
    }
    Win32::HANDLE h = File_PlatformOpenForWrite(W("out.bin").c_str());
    ASSERT_NE(h, nullptr);
    Win32::DWORD written = 0;
    EXPECT_EQ(File_PlatformWrite(h, "abcd", 4, &written), 0);
    EXPECT_EQ(written, 4u);
    // The next write fails after 2 bytes; it returns -1 but still reports the 2 bytes written.
    Win32::Stub_SetWriteFailureAfter(2);
    EXPECT_EQ(File_PlatformWrite(h, "efgh", 4, &written), -1);
    EXPECT_EQ(written, 2u);
    Win32::Stub_SetWriteFailureAfter(-1);
    // A null written pointer is accepted.
    EXPECT_EQ(File_PlatformWrite(h, "ij", 2, nullptr), 0);
    EXPECT_EQ(File_CloseWriteOnly(h), 0);
    // "abcd", "ef" and "ij" make 4 + 2 + 2 = 8 bytes.
    EXPECT_EQ(fs::file_size(root / "out.bin"), 8u);
}

TEST_F(PlainFileTest, WriteSeeksUseSixtyFourBits) {
    Win32::HANDLE h = File_PlatformOpenForWrite(W("sparse.bin").c_str());
    ASSERT_NE(h, nullptr);
    // An offset above 32 bits; the write makes the file 0x100000011 bytes long.
    EXPECT_EQ(File_PlatformSeekWrite(h, 0x100000010LL, 0), 0);
    EXPECT_EQ(File_PlatformWrite(h, "x", 1, nullptr), 0);
    // One back from the end is 0x100000010, so "y" overwrites the "x".
    EXPECT_EQ(File_PlatformSeekWrite(h, -1, 2), 0);
    EXPECT_EQ(File_PlatformWrite(h, "y", 1, nullptr), 0);
    // 0x100000011 - 0x200000000 would be negative, so the seek is refused.
    EXPECT_EQ(File_PlatformSeekWrite(h, -0x200000000LL, 1), -1);
    EXPECT_EQ(File_CloseWriteOnly(h), 0);
    EXPECT_EQ(fs::file_size(root / "sparse.bin"), 0x100000011u);
    std::ifstream in(root / "sparse.bin", std::ios::binary);
    in.seekg(0x100000010LL);
    EXPECT_EQ(in.get(), 'y');
}

// Makes every CreateFileW call fail.
Win32::HANDLE FailingCreate(Win32::LPCWSTR, Win32::DWORD, Win32::DWORD, Win32::SECURITY_ATTRIBUTES*, Win32::DWORD,
                            Win32::DWORD, Win32::HANDLE) {
    return Win32::INVALID_HANDLE_VALUE;
}

TEST_F(PlainFileTest, OpeningForWriteKeepsTheOldFileWhenTheCreateFails) {
    Put("keep.txt", {'o', 'l', 'd'});
    {
        auto failing = SYSTEM_FUNCTION_OVERRIDE(CreateFileW, &FailingCreate);
        // The open fails with nullptr, and the old content is left in place.
        EXPECT_EQ(File_PlatformOpenForWrite(W("keep.txt").c_str()), nullptr);
    }
    EXPECT_EQ(fs::file_size(root / "keep.txt"), 3u);
    // A create that works replaces the old content.
    Win32::HANDLE h = File_PlatformOpenForWrite(W("KEEP.TXT").c_str());
    ASSERT_NE(h, nullptr);
    File_CloseWriteOnly(h);
    EXPECT_EQ(fs::file_size(root / "keep.txt"), 0u);
    EXPECT_EQ(File_DeleteFile(W("keep.txt").c_str()), 0);
    // Deleting a file that no longer exists answers -1.
    EXPECT_EQ(File_DeleteFile(W("keep.txt").c_str()), -1);
}

TEST_F(PlainFileTest, TemporaryFilesAreNewAndNamedTmp) {
    char16_t first[2048];
    char16_t second[2048];
    Win32::HANDLE a = File_OpenTempFile(first, sizeof first, u"dat");
    // A null extension is accepted.
    Win32::HANDLE b = File_OpenTempFile(second, sizeof second, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // ResolvePath turns the wide path into a host path for the std::filesystem checks.
    std::string pathA = Win32::ResolvePath(first);
    std::string pathB = Win32::ResolvePath(second);
    EXPECT_NE(pathA, pathB);
    fs::path tempFolder = fs::temp_directory_path();
    for (const std::string& p : {pathA, pathB}) {
        fs::path resolved(p);
        EXPECT_EQ(resolved.filename().string().substr(0, 3), "tmp") << p;
        EXPECT_TRUE(fs::equivalent(resolved.parent_path(), tempFolder)) << p;
        EXPECT_EQ(fs::file_size(resolved), 0u);
    }
    EXPECT_EQ(fs::path(pathA).extension(), ".dat");
    EXPECT_EQ(File_PlatformWrite(a, "hello", 5, nullptr), 0);
    File_CloseWriteOnly(a);
    File_CloseWriteOnly(b);
    EXPECT_EQ(fs::file_size(pathA), 5u);
    EXPECT_EQ(File_DeleteFile(first), 0);
    EXPECT_EQ(File_DeleteFile(second), 0);
    // A destination too small for the path fails.
    char16_t tiny[4];
    // Four units cannot hold the path, so the call fails with nullptr.
    EXPECT_EQ(File_OpenTempFile(tiny, sizeof tiny, u"dat"), nullptr);
}

// A system whose wide file functions don't work: plain files open, are found, written and deleted through the
// narrow ones; one that lacks a function altogether fails the call instead of crashing.
TEST_F(PlainFileTest, PlainFilesThroughTheNarrowFunctions) {
    auto path = Put("Schmal.bin", {1, 2, 3, 4});
    struct Hidden {
        std::vector<const char*> Functions;
        // Whether each test in this case should succeed through the narrow functions.
        bool Usable;  // the narrow fallbacks are there
    };
    // The first case also hides GetCurrentDirectoryW, which makes the narrow fallbacks used; the
    // second keeps it, so the wide path is chosen while its functions are missing, and each call
    // must fail.
    const Hidden cases[] = {
        {{"GetCurrentDirectoryW", "CreateFileW", "DeleteFileW", "FindFirstFileW", "FindNextFileW"}, true},
        {{"CreateFileW", "DeleteFileW", "FindFirstFileW", "FindNextFileW", "GetTempPathW"}, false},
    };
    for (const Hidden& c : cases) {
        SCOPED_TRACE(c.Usable ? "narrow functions" : "missing functions");
        // The function table is freed and loaded again so the hidden functions take effect.
        WinAPI_FreeFunctions();
        for (const char* name : c.Functions) Win32::Stub_HideFunction("kernel32.dll", name, true);
        WinAPI_EnsureLoaded();
        StreamValue f = File_ReadOnlyOpen(W("schmal.BIN").c_str(), 0, 1, 0);
        StreamValue threaded = File_ReadOnlyOpen(W("schmal.BIN").c_str(), 1, 1, 0);
        FileFindInfo info{};
        StreamValue find = File_ReadOnlyFindFirst(W("*.bin").c_str(), &info);
        // -2 marks that no search was open.
        const int nextFound = find != StreamFindNone ? File_ReadOnlyFindNext(find, &info) : -2;
        Win32::HANDLE out = File_PlatformOpenForWrite(W("neu.bin").c_str());
        if (out) File_CloseWriteOnly(out);
        const int deleted = File_DeleteFile(W("NEU.bin").c_str());
        char16_t tempPath[2048] = {};
        Win32::HANDLE temp = File_OpenTempFile(tempPath, sizeof tempPath, u"dat");
        if (temp) File_CloseWriteOnly(temp);
        if (f) File_ReadOnlyClose(f);
        if (threaded) File_ReadOnlyClose(threaded);
        if (find != StreamFindNone) File_ReadOnlyFindClose(find);
        // The functions are restored before any ASSERT can return from the test, so later tests
        // never run with hidden functions.
        Win32::Stub_ResetModuleControls();
        WinAPI_FreeFunctions();
        WinAPI_EnsureLoaded();
        if (c.Usable) {
            EXPECT_NE(f, 0u);
            EXPECT_NE(threaded, 0u);
            ASSERT_NE(find, StreamFindNone);
            EXPECT_EQ(Win32::Utf16ToUtf8(info.Name), "Schmal.bin");
            EXPECT_EQ(info.Size, 4u);
            EXPECT_EQ(nextFound, -1);
            EXPECT_NE(out, nullptr);
            EXPECT_EQ(deleted, 0);
            ASSERT_NE(temp, nullptr);
            EXPECT_EQ(File_DeleteFile(tempPath), 0);
        } else {
            EXPECT_EQ(f, 0u);
            EXPECT_EQ(threaded, 0u);
            EXPECT_EQ(find, StreamFindNone);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(deleted, -1);
            EXPECT_EQ(temp, nullptr);
        }
        // In both cases "neu.bin" is absent afterwards: deleted in the first, never created in the
        // second.
        EXPECT_FALSE(fs::exists(root / "neu.bin"));
    }
}

TEST_F(PlainFileTest, TemporaryFilesWithoutTheWideFunctions) {
    WinAPI_FreeFunctions();
    Win32::Stub_HideFunction("kernel32.dll", "GetCurrentDirectoryW", true);
    WinAPI_EnsureLoaded();
    // Hiding GetCurrentDirectoryW alone makes WideUsable 0, so the temporary file is made through
    // the narrow functions.
    ASSERT_EQ(WinAPIData.WideUsable, 0);
    char16_t path[2048];
    Win32::HANDLE h = File_OpenTempFile(path, sizeof path, u"wav");
    // Restored before the ASSERT below, which could otherwise leave the function hidden for later
    // tests.
    Win32::Stub_ResetModuleControls();
    WinAPI_FreeFunctions();
    WinAPI_EnsureLoaded();
    ASSERT_NE(h, nullptr);
    File_CloseWriteOnly(h);
    fs::path resolved(Win32::ResolvePath(path));
    EXPECT_EQ(resolved.filename().string().substr(0, 3), "tmp");
    EXPECT_EQ(resolved.extension(), ".wav");
    EXPECT_TRUE(fs::exists(resolved));
    File_DeleteFile(path);
}

}  // namespace
