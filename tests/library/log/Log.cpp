// Tests of the library log: line prefixes, continued lines, indentation, line ends, error codes, threads, Log.txt.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"

using namespace RaZod;

namespace {

// Guards g_captured, because in the thread tests log output arrives from several threads at once.
std::mutex g_captureLock;
std::u16string g_captured;

// The debug output hook: it appends every text the log sends out.
void Capture(const char16_t* text) {
    std::lock_guard<std::mutex> guard(g_captureLock);
    g_captured += text;
}

// Converts the captured UTF-16 to UTF-8 so it can be compared with narrow literals. For example,
// the pair D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as four
// bytes.
std::string ToUtf8(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t c = s[i];
        // A high surrogate at the very end has no unit after it and is encoded as a three-byte
        // value.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) { out += static_cast<char>(0xC0 | (c >> 6)); out += static_cast<char>(0x80 | (c & 0x3F)); }
        else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12)); out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18)); out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)); out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Replaces every line stamp ("digits:" at a line start) with "T:" so that texts compare without timing.
std::string Unstamped(const std::string& text) { return std::regex_replace(text, std::regex("(^|\n)[0-9]+:"), "$1T:"); }

class LogTest : public ::testing::Test {
protected:
    // Narrow text is read as UTF-8, which the tests rely on for Log_AddText. Closing the file
    // makes the next entry start a new log, with stamps from zero and Log.txt rewritten.
    void SetUp() override {
        SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8);
        Log_SetApplicationLogEnable(1);
        Log_CloseFile();  // each test starts a new log
        Win32::Stub_SetDebugOutputHook(Capture);
        std::lock_guard<std::mutex> guard(g_captureLock);
        g_captured.clear();
    }
    void TearDown() override {
        Win32::Stub_SetDebugOutputHook(nullptr);
        // Turns the application log back on, because the error-code test switches it off.
        Log_SetApplicationLogEnable(1);
    }
    // Copies the capture under the lock, then converts the copy.
    static std::string Output() {
        std::lock_guard<std::mutex> guard(g_captureLock);
        return ToUtf8(g_captured);
    }
    // The file test runs only when CreateFileW, WriteFile and SetFilePointer are all available.
    static bool FileLayerPresent() {
        WinAPI_EnsureLoaded();
        return WINAPI_HAS(CreateFileW) && WINAPI_HAS(WriteFile) && WINAPI_HAS(SetFilePointer);
    }
    // Reads in binary mode so the BOM and CR LF bytes are seen exactly as written.
    static std::string ReadLogFile() {
        std::ifstream in("Log.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Indent is the number of Log_IncIndent calls made before the entries, which are added in order.
struct LineCase {
    const char* Name;
    int Indent;
    std::vector<std::u16string> Entries;
    const char* Expected;  // with "T:" for every stamp
};

// The cases show the line rules. An entry without a final LF leaves the line open, and the next
// entry continues it. Only the first line of an entry gets a stamp and tabs ("X\nY\n" at indent 2
// gives "\t\tX\r\nY\r\nY" without tabs on the second line). LF becomes CR LF, but once an entry
// contains CR LF the rest of it passes through unchanged.
TEST_F(LogTest, LineBuilding) {
    const LineCase cases[] = {
        {"continued line", 0, {u"A", u"B\n"}, "T:AB\r\n"},
        {"two lines, indent 2", 2, {u"X\nY\n"}, "T:\t\tX\r\nY\r\n"},
        {"CR LF stops the conversion", 0, {u"a\r\nb\nc\n"}, "T:a\r\nb\nc\n"},
        {"leading LF", 1, {u"\nz\n"}, "T:\t\r\nz\r\n"},
        {"empty entry keeps the line open", 0, {u"", u"q\n"}, "T:q\r\n"},
        {"separate lines", 1, {u"one\n", u"two\n"}, "T:\tone\r\nT:\ttwo\r\n"},
        {"Japanese text", 0, {u"VUrerezの初期化処理開始\n"}, "T:VUrerezの初期化処理開始\r\n"},
    };
    for (const LineCase& c : cases) {
        // Reopening for each case restarts the log, and the cleared capture keeps the cases apart.
        Log_CloseFile();
        {
            std::lock_guard<std::mutex> guard(g_captureLock);
            g_captured.clear();
        }
        Log_OpenFile();
        for (int i = 0; i < c.Indent; ++i) Log_IncIndent();
        for (const std::u16string& e : c.Entries) EXPECT_EQ(0, Log_AddWide(e.c_str())) << c.Name;
        EXPECT_EQ(c.Expected, Unstamped(Output())) << c.Name;
        // Restores the indent to 0 for the next case.
        for (int i = 0; i < c.Indent; ++i) Log_DecIndent();
    }
}

TEST_F(LogTest, StampIsMillisecondsSinceOpen) {
    Log_OpenFile();
    Log_AddWide(u"first\n");
    WaitMilliseconds(30);
    Log_AddWide(u"second\n");
    std::smatch m;
    std::string out = Output();
    ASSERT_TRUE(std::regex_match(out, m, std::regex("([0-9]+):first\r\n([0-9]+):second\r\n"))) << out;
    // The log is opened just before the first entry, so its stamp is below 30. After the 30 ms
    // wait, the stamps differ by at least 30.
    EXPECT_LT(std::stoi(m[1]), 30);
    EXPECT_GE(std::stoi(m[2]) - std::stoi(m[1]), 30);
}

TEST_F(LogTest, TextFormsAndFormattedEntries) {
    Log_AddText("utf8 \xE3\x81\x82");
    Log_AddTextUtf16(u" utf16");
    Log_AddFormatUtf16(u" %d-%s", 7, u"x");
    Log_AddFormatWide(u"w%03d", 5);
    EXPECT_EQ(-1, Log_AddTextAndFail("fail"));
    Log_AddText(nullptr);
    Log_AddText("\n");
    Log_AddTextCp932("\x82\xA0");
    Log_AddFormatCp932("%s=%d", "\x88\xA2", 3);
    // Format calls end their line, while Text calls leave it open. So "fail" is closed only by the
    // later "\n", and the CP932 format continues the CP932 text's line. The null text adds
    // nothing.
    EXPECT_EQ("T:utf8 あ utf16 7-x\r\nT:w005\r\nT:fail\r\nT:あ阿=3\r\n", Unstamped(Output()));
}

TEST_F(LogTest, LongEntriesArriveWhole) {
    std::u16string text;
    // 1500 "ab" pairs and 1500 four-byte characters: 6000 UTF-16 units, or 9000 UTF-8 bytes. The
    // whole text must arrive in a single line.
    for (int i = 0; i < 3000; ++i) text += i % 2 ? u"\U0001F600" : u"ab";
    text += u"\n";
    Log_AddWide(text.c_str());
    // Drops the final LF, because the log writes CR LF in its place.
    std::string expected = "T:" + ToUtf8(text.substr(0, text.size() - 1)) + "\r\n";
    EXPECT_EQ(expected, Unstamped(Output()));

    std::string narrow(5000, 'n');
    Log_AddText(narrow.c_str());
    Log_AddText("\n");
    // Uses find rather than equality, because the output still holds the earlier long line.
    EXPECT_NE(std::string::npos, Output().find(narrow + "\r\n"));
}

// A non-zero code returns -1 and records the code and text as the last error. Text entries keep
// their LF as given, while formatted entries get an LF appended.
TEST_F(LogTest, ErrorCodesAndTheLogOff) {
    EXPECT_EQ(-1, Log_AddTextUtf16WithErrorCode(0x01010003, u"window\n"));
    LastErrorRecord record;
    EXPECT_EQ(0x01010003, System_GetLastError(&record));
    EXPECT_EQ(u"window\n", std::u16string(record.Text));
    EXPECT_EQ(-1, Log_AddFormatUtf16WithErrorCode(12, u"code %d", 12));
    EXPECT_EQ(12, System_GetLastError(&record));
    EXPECT_EQ(u"code 12\n", std::u16string(record.Text));
    EXPECT_EQ("T:window\r\nT:code 12\r\n", Unstamped(Output()));

    // Code 0 is no error: an ordinary entry that succeeds and leaves the last error alone.
    EXPECT_EQ(0, Log_AddTextUtf16WithErrorCode(0, u"plain\n"));
    EXPECT_EQ(0, Log_AddFormatUtf16WithErrorCode(0, u"plain %d", 2));
    // The code-0 entries left the last error at 12.
    EXPECT_EQ(12, System_GetLastError(&record));
    EXPECT_EQ("T:window\r\nT:code 12\r\nT:plain\r\nT:plain 2\r\n", Unstamped(Output()));

    // With the log off, a non-zero code still returns -1 and sets the last error, code-0 entries
    // return 0, and the output stays unchanged.
    Log_SetApplicationLogEnable(0);
    EXPECT_EQ(-1, Log_AddTextUtf16WithErrorCode(7, u"off"));
    EXPECT_EQ(7, System_GetLastError(&record));
    EXPECT_EQ(0, Log_AddWide(u"quiet\n"));
    EXPECT_EQ(0, Log_AddFormatUtf16WithErrorCode(0, u"quiet %d", 3));
    EXPECT_EQ("T:window\r\nT:code 12\r\nT:plain\r\nT:plain 2\r\n", Unstamped(Output()));
}

TEST_F(LogTest, EntriesFromManyThreadsNeverInterleave) {
    Log_OpenFile();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                Log_AddFormatWide(u"thread %d line %d %s", t, i, u"payload-payload-payload");
            }
        });
    }
    for (auto& th : threads) th.join();
    std::string out = Output();
    std::regex line("[0-9]+:thread [0-5] line [0-9]+ payload-payload-payload\r\n");
    auto begin = std::sregex_iterator(out.begin(), out.end(), line);
    std::size_t total = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) total += it->length();
    // Six threads of 50 entries give 300 lines. Each line must match the whole pattern, and the
    // matched lengths must add up to the entire output, so nothing from another thread lies
    // between or inside lines.
    EXPECT_EQ(out.size(), total);
    EXPECT_EQ(300, std::distance(begin, std::sregex_iterator()));
}

// Loggers with texts long enough to need heap buffers, against threads that allocate and make the allocator
// log: no order of the two locks may hang.
TEST_F(LogTest, LoggingAndAllocatingThreadsNeverDeadlock) {
    // Running on an async task lets the test notice a hang by timeout instead of blocking.
    auto run = std::async(std::launch::async, [] {
        std::vector<std::thread> threads;
        std::string longText(3000, 'L');
        for (int t = 0; t < 3; ++t) {
            // longText is captured by reference; it stays alive because every thread is joined
            // before the task returns.
            threads.emplace_back([&longText] {
                for (int i = 0; i < 100; ++i) {
                    Log_AddText(longText.c_str());
                    Log_AddText("\n");
                }
            });
            threads.emplace_back([] {
                for (int i = 0; i < 100; ++i) {
                    // Each round allocates a different size, logs the totals and frees the block,
                    // interleaved with the long log entries of the other threads.
                    void* block = DXALLOC(100000 + i);
                    Memory_LogTotals();
                    DXFREE(block);
                }
            });
        }
        for (auto& th : threads) th.join();
    });
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "logging and allocating threads hang";
        // Exits at once, because the future from std::async would wait in its destructor for the
        // hung threads.
        std::_Exit(1);
    }
}

TEST_F(LogTest, LogFileBytes) {
    if (!FileLayerPresent()) GTEST_SKIP() << "no file stand-ins";
    // An old file is written first, so the test sees that a new log replaces Log.txt rather than
    // appending to it.
    std::ofstream("Log.txt", std::ios::binary) << "old run";
    Log_AddWide(u"A");
    Log_IncIndent();
    Log_AddWide(u"B\n");
    Log_AddWide(u"C\nD\n");
    Log_DecIndent();
    // The indent is already 0 here, so the line of あ gets no tab.
    Log_DecIndent();  // not below 0
    Log_AddWide(u"あ\n");
    std::string file = ReadLogFile();
    ASSERT_GE(file.size(), 3u);
    // Log.txt starts with the UTF-8 byte order mark.
    EXPECT_EQ("\xEF\xBB\xBF", file.substr(0, 3));
    // "B" continues the open line of "A", so the indent raised between them shows only on "C". "D"
    // is a second line of one entry and gets neither stamp nor tab.
    EXPECT_EQ("T:AB\r\nT:\tC\r\nD\r\nT:あ\r\n", Unstamped(file.substr(3)));

    Log_CloseFile();
    Log_AddWide(u"new\n");
    // After closing, the next entry starts a new file that holds only this line; substr(3) skips
    // the byte order mark.
    EXPECT_EQ("T:new\r\n", Unstamped(ReadLogFile().substr(3)));
}

}  // namespace
