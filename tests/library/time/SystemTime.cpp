// Tests of the clocks, their conversions, the wait, the date and time, the last-error record and the fatal exits.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/SystemFunctionOverride.h"

using namespace RaZod;

namespace {

// CountingPump counts its calls and returns g_pumpResult. The wait tests read the count to tell
// whether a wait pumped, and a result of 1 ends the wait.
std::atomic<int> g_pumpCalls{0};
std::atomic<int> g_pumpResult{0};
int CountingPump() {
    ++g_pumpCalls;
    return g_pumpResult.load();
}

// Each test starts with zeroed counters and CountingPump installed. TearDown removes it and turns
// the performance counter back on, because some tests switch it off and the setting lasts beyond
// the test.
class WaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_pumpCalls = 0;
        g_pumpResult = 0;
        System_SetMessagePumpFunction(CountingPump);
    }
    void TearDown() override {
        System_SetMessagePumpFunction(nullptr);
        System_SetPerformanceCounterUse(1);
    }
};

TEST_F(WaitTest, ShortWaitsSpinAndLongerWaitsPump) {
    // A wait of 5 ms pumps during its first millisecond only, so on a busy machine it may find that millisecond
    // gone before its first look: it may pump or not. Waits of 4 ms or less never pump.
    enum class Pump { Never, Always, Either };
    struct Case {
        int Milliseconds;
        Pump Pumps;
    } cases[] = {{0, Pump::Never}, {-3, Pump::Never}, {1, Pump::Never}, {4, Pump::Never}, {5, Pump::Either},
                 {60, Pump::Always}};
    // Zero and negative waits return at once, so only positive ones are checked for lasting at
    // least the asked time. A 5 ms wait skips the pump check.
    for (const Case& c : cases) {
        g_pumpCalls = 0;
        std::uint64_t before = System_GetTickMicroseconds();
        EXPECT_EQ(0, WaitMilliseconds(c.Milliseconds)) << "ms " << c.Milliseconds;
        std::uint64_t elapsed = System_GetTickMicroseconds() - before;
        if (c.Pumps != Pump::Either) {
            EXPECT_EQ(c.Pumps == Pump::Always, g_pumpCalls.load() > 0) << "ms " << c.Milliseconds;
        }
        if (c.Milliseconds > 0) {
            EXPECT_GE(elapsed, static_cast<std::uint64_t>(c.Milliseconds) * 1000) << "ms " << c.Milliseconds;
        }
    }
}

TEST_F(WaitTest, WaitsTheAskedTimeWithoutTheCounter) {
    // With the counter off, the clocks fall back on the millisecond clock, so the reported
    // frequency is 1000 per second; with it on, the frequency is 10,000,000.
    System_SetPerformanceCounterUse(0);
    EXPECT_EQ(1000u, System_GetPerformanceFrequency());
    for (int ms : {3, 12}) {
        std::uint64_t before = System_GetTickMicroseconds();
        WaitMilliseconds(ms);
        // The millisecond clock may tick just after the start: allow one millisecond of that.
        EXPECT_GE(System_GetTickMicroseconds() - before + 1000, static_cast<std::uint64_t>(ms) * 1000) << "ms " << ms;
    }
    System_SetPerformanceCounterUse(1);
    EXPECT_EQ(10000000u, System_GetPerformanceFrequency());
}

TEST_F(WaitTest, DeadlineSleepNeverEndsEarlyAndSkipsAPassedDeadline) {
    // Both clock paths are tried. A deadline 3000 µs ahead must not end early, and a deadline of 0
    // lies in the past; as the last check shows, neither sleep pumps.
    for (int useCounter : {1, 0}) {
        System_SetPerformanceCounterUse(useCounter);
        const std::uint64_t deadline = System_GetTickMicroseconds() + 3000;
        System_SleepUntilMicroseconds(deadline);
        EXPECT_GE(System_GetTickMicroseconds(), deadline) << "counter " << useCounter;
        System_SleepUntilMicroseconds(0);  // long past: returns at once
    }
    EXPECT_EQ(0, g_pumpCalls.load());
}

TEST_F(WaitTest, ClosingWindowEndsTheWaitEarly) {
    // A pump result of 1 ends the wait after its first pump call, so the 60-second wait returns
    // well inside 30 seconds with exactly one call.
    g_pumpResult = 1;
    std::uint64_t before = System_GetTickMicroseconds();
    // A wait far longer than any stall of a loaded machine, so that ending early shows plainly.
    WaitMilliseconds(60000);
    EXPECT_LT(System_GetTickMicroseconds() - before, 30000000u);
    EXPECT_EQ(1, g_pumpCalls.load());
}

TEST(ClockTest, ConversionsAgreeOnBothPaths) {
    System_SetPerformanceCounterUse(1);
    ASSERT_EQ(10000000u, System_GetPerformanceFrequency());
    // At 10,000,000 counts per second a count is count / 10 µs and count * 100 ns, so 10 counts
    // give 1 µs and 1000 ns. The cases sit on either side of 2^32 and 2^40, and for the largest
    // count the nanoseconds keep only the low 64 bits of the product.
    struct Case {
        std::uint64_t Count;
        std::uint64_t Micro;
        std::uint64_t Nano;
    } cases[] = {
        {0, 0, 0},
        {10, 1, 1000},
        {(1ull << 32) - 1, ((1ull << 32) - 1) / 10, ((1ull << 32) - 1) * 100},
        {1ull << 32, (1ull << 32) / 10, (1ull << 32) * 100},
        {(1ull << 40) - 1, ((1ull << 40) - 1) / 10, ((1ull << 40) - 1) * 100},
        {1ull << 40, (1ull << 40) / 10, (1ull << 40) * 100},
        {~0ull, ~0ull / 10, static_cast<std::uint64_t>(static_cast<unsigned __int128>(~0ull) * 100)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Micro, System_ConvPerformanceCountToMicroseconds(c.Count)) << "count " << c.Count;
        EXPECT_EQ(c.Nano, System_ConvPerformanceCountToNanoseconds(c.Count)) << "count " << c.Count;
    }
    // 16 ms at 10,000,000 per second is 16 * 10,000 = 160,000 counts. For the largest input the
    // expected value again keeps the low 64 bits of the 128-bit product.
    EXPECT_EQ(160000u, System_ConvMillisecondsToPerformanceCount(16));
    EXPECT_EQ(static_cast<std::uint64_t>(static_cast<unsigned __int128>(~0ull) * 10000000 / 1000),
              System_ConvMillisecondsToPerformanceCount(~0ull));
}

TEST(ClockTest, ClocksRunTogether) {
    std::uint64_t count = System_GetPerformanceCount();
    std::uint64_t micro = System_GetTickMicroseconds();
    int milli = System_GetTickMilliseconds();
    ASSERT_GE(milli, 0);
    // The three clocks are read back to back and must agree within 5 ms. The millisecond clock is
    // compared with the microsecond one divided by 1000 and taken modulo 2^31.
    EXPECT_NEAR(static_cast<double>(System_ConvPerformanceCountToMicroseconds(count)), static_cast<double>(micro), 5000.0);
    EXPECT_NEAR(static_cast<double>(micro / 1000 % 0x80000000ull), static_cast<double>(milli), 5.0);
}

Win32::DWORD FakeTime() { return 0x80000005u; }

// FakeTime answers 0x80000005 and the millisecond clock reports 5, so the top bit is dropped. With
// timeGetTime missing, the millisecond clock answers -1; with the counter also off, the
// microsecond clock answers all ones and the count answers 0.
TEST(ClockTest, MillisecondClockWrapsAndMayBeMissing) {
    {
        auto wrapping = SYSTEM_FUNCTION_OVERRIDE(timeGetTime, &FakeTime);
        EXPECT_EQ(5, System_GetTickMilliseconds());
    }
    auto missing = SYSTEM_FUNCTION_OVERRIDE(timeGetTime, nullptr);
    EXPECT_EQ(-1, System_GetTickMilliseconds());
    System_SetPerformanceCounterUse(0);
    EXPECT_EQ(~0ull, System_GetTickMicroseconds());
    EXPECT_EQ(0u, System_GetPerformanceCount());
    System_SetPerformanceCounterUse(1);
}

TEST(DateTimeTest, LocalDateTimeIsPlausible) {
    DateTimeRecord r{};
    EXPECT_EQ(0, System_GetLocalDateTime(&r));
    EXPECT_GE(r.Year, 2020);
    EXPECT_TRUE(r.Mon >= 1 && r.Mon <= 12);
    EXPECT_TRUE(r.Day >= 1 && r.Day <= 31);
    EXPECT_TRUE(r.Hour >= 0 && r.Hour <= 23);
    EXPECT_TRUE(r.Min >= 0 && r.Min <= 59);
    // Up to 60 allows for a leap second, and a null record is refused with -1.
    EXPECT_TRUE(r.Sec >= 0 && r.Sec <= 60);
    EXPECT_EQ(-1, System_GetLocalDateTime(nullptr));
}

TEST(DateTimeTest, FileTimeToLocalDateTime) {
    // 2020-02-29 12:34:56 UTC in 100 ns steps since 1601.
    std::uint64_t ticks = (13227453296ull) * 10000000ull;
    // The 64-bit tick count is split into the low and high halves of FILETIME. The expected fields
    // come from the system's own local conversion, so the test holds in any time zone.
    Win32::FILETIME fileTime{static_cast<Win32::DWORD>(ticks), static_cast<Win32::DWORD>(ticks >> 32)};
    Win32::FILETIME local{};
    Win32::SYSTEMTIME expected{};
    ASSERT_TRUE(Win32::FileTimeToLocalFileTime(&fileTime, &local));
    ASSERT_TRUE(Win32::FileTimeToSystemTime(&local, &expected));
    DateTimeRecord r{};
    ASSERT_EQ(0, FileTimeToDateTime(&fileTime, &r));
    EXPECT_EQ(expected.wYear, r.Year);
    EXPECT_EQ(expected.wMonth, r.Mon);
    EXPECT_EQ(expected.wDay, r.Day);
    EXPECT_EQ(expected.wHour, r.Hour);
    EXPECT_EQ(expected.wMinute, r.Min);
    EXPECT_EQ(expected.wSecond, r.Sec);
    EXPECT_EQ(56, r.Sec);
    EXPECT_EQ(-1, FileTimeToDateTime(nullptr, &r));
}

TEST(LastErrorTest, CodeAndText) {
    LastErrorRecord r;
    // A null text stores the code with an empty text.
    EXPECT_EQ(0, System_SetLastError(5, nullptr));
    EXPECT_EQ(5, System_GetLastError(&r));
    EXPECT_EQ(0, r.Text[0]);

    System_SetLastError(6, u"six");
    EXPECT_EQ(6, System_GetLastError(&r));
    EXPECT_EQ(u"six", std::u16string(r.Text));

    // Texts are cut to 4095 units, so 5000 'x' come back as 4095.
    std::u16string longText(5000, u'x');
    System_SetLastError(7, longText.c_str());
    System_GetLastError(&r);
    EXPECT_EQ(std::u16string(4095, u'x'), std::u16string(r.Text));

    // Units 4094 and 4095 are the two halves of a surrogate pair, so a cut at 4095 would split it.
    // The whole pair is dropped, leaving the 4094 'y', and the 'z' after it goes too.
    std::u16string pairAtCut(4094, u'y');
    pairAtCut += u"\U0001F600z";
    System_SetLastError(8, pairAtCut.c_str());
    System_GetLastError(&r);
    EXPECT_EQ(std::u16string(4094, u'y'), std::u16string(r.Text));
}

TEST(LastErrorTest, WritersOnManyThreadsKeepTheRecordWhole) {
    std::vector<std::thread> threads;
    // Each writer sets code t + 1 with 3000 copies of its own letter. Every read whose code names
    // a writer must carry that writer's text, which shows the code and text are written together;
    // other codes, such as one left by an earlier test, are not checked.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::u16string text(3000, static_cast<char16_t>(u'a' + t));
            for (int i = 0; i < 200; ++i) System_SetLastError(t + 1, text.c_str());
        });
    }
    for (int i = 0; i < 200; ++i) {
        LastErrorRecord r;
        int code = System_GetLastError(&r);
        std::u16string text(r.Text);
        if (code >= 1 && code <= 4) {
            EXPECT_EQ(std::u16string(3000, static_cast<char16_t>(u'a' + code - 1)), text);
        }
    }
    for (auto& th : threads) th.join();
}

void ShutdownHook() { std::fputs("shutdown ran\n", stderr); }

TEST(FatalErrorDeathTest, EndsWithStatus255AfterTheShutdown) {
    // The threadsafe style runs each death test in a fresh run of the test program. That run must
    // exit with 255, and its standard error must show the shutdown function's line.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    System_SetFatalShutdownFunction(ShutdownHook);
    EXPECT_EXIT(System_FatalErrorUtf16(u"broken"), ::testing::ExitedWithCode(255), "shutdown ran");
    // The message is the last line of the dead process's log.
    std::ifstream in("Log.txt", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, log.find(":broken\r\n")) << log;
    // A formatted message and a null message end the same way. With no shutdown function, the
    // empty pattern accepts any output.
    EXPECT_EXIT(System_FatalErrorFormatUtf16(u"code %d", 3), ::testing::ExitedWithCode(255), "shutdown ran");
    EXPECT_EXIT(System_FatalError(nullptr), ::testing::ExitedWithCode(255), "shutdown ran");
    System_SetFatalShutdownFunction(nullptr);
    EXPECT_EXIT(System_FatalErrorUtf16(u"no hook"), ::testing::ExitedWithCode(255), "");
}

// A shutdown function that raises a fatal error itself; the test expects the nested error still to
// end the process with 255.
void FailingShutdown() { System_FatalErrorUtf16(u"again"); }

TEST(FatalErrorDeathTest, FatalErrorInsideTheShutdownStillEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    System_SetFatalShutdownFunction(FailingShutdown);
    EXPECT_EXIT(System_FatalErrorUtf16(u"first"), ::testing::ExitedWithCode(255), "");
    System_SetFatalShutdownFunction(nullptr);
}

}  // namespace
