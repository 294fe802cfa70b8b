// Tests of the vertical-blank wait and the period measurement against an injected clock and a fake DirectDraw.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/ddraw/DirectDraw.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/SystemFunctionOverride.h"

using namespace RaZod;

namespace {

// The injected clock, in performance-counter ticks: Sleep and the vertical-blank waits move it on.
std::int64_t g_now;
// Each argument passed to the faked Sleep is appended here in call order, so a test can compare
// the exact sleep sequence against what it expects.
std::vector<Win32::DWORD> g_sleeps;

// Stands in for QueryPerformanceCounter: it reports the injected clock and always succeeds, so
// time moves only when FakeSleep or a fake vertical-blank wait moves it.
Win32::BOOL FakeCounter(Win32::LARGE_INTEGER* value) {
    value->QuadPart = g_now;
    return 1;
}

// Converts milliseconds to ticks at the real counter frequency, truncating towards zero; at a
// frequency of 10,000,000 Hz, for example, Ms(1000.0 / 60) is 166666.
std::int64_t Ms(double ms) {
    return static_cast<std::int64_t>(ms * static_cast<double>(System_GetPerformanceFrequency()) / 1000.0);
}

// A sleep moves the clock on by exactly its argument, so Sleep(0) is recorded but takes no time
// and each 1 ms step adds Ms(1).
void FakeSleep(Win32::DWORD ms) {
    g_sleeps.push_back(ms);
    g_now += Ms(ms);
}

// A display whose refresh ticks fall at the given intervals, repeated.
class FakeDirectDraw : public Win32::IDirectDraw7 {
public:
    // The interval list must not be empty, because WaitForVerticalBlank indexes it modulo its
    // size.
    explicit FakeDirectDraw(std::vector<std::int64_t> intervals) : m_intervals(std::move(intervals)) {}
    Win32::HRESULT QueryInterface(Win32::REFIID, void**) override { return Win32::E_NOINTERFACE; }
    // AddRef and Release return fixed counts and free nothing, so the fakes can live on the stack.
    Win32::ULONG AddRef() override { return 2; }
    Win32::ULONG Release() override { return 1; }
    Win32::HRESULT Initialize(const Win32::GUID*) override { return Win32::S_OK; }
    Win32::HRESULT SetCooperativeLevel(Win32::HWND, Win32::DWORD) override { return Win32::S_OK; }
    // Records when the wait began, then steps the tick through the repeating intervals until it is
    // strictly past the clock, and jumps the clock there. With intervals {100}, a tick at 0 and
    // the clock at 250, the tick goes 100, 200, 300 and the clock becomes 300. A clock that sits
    // exactly on a tick waits for the next one, because the loop uses <=.
    Win32::HRESULT WaitForVerticalBlank(Win32::DWORD, Win32::HANDLE) override {
        WaitStarts.push_back(g_now);
        while (m_tick <= g_now) m_tick += m_intervals[m_next++ % m_intervals.size()];
        g_now = m_tick;
        return Win32::S_OK;
    }
    // Reports no monitor frequency.
    Win32::HRESULT GetMonitorFrequency(Win32::DWORD*) override { return Win32::E_NOTIMPL; }
    // The clock value at the start of each vertical-blank wait, in order; the tests measure sleeps
    // from these and count the waits.
    std::vector<std::int64_t> WaitStarts;

private:
    std::vector<std::int64_t> m_intervals;
    std::size_t m_next = 0;
    // The next refresh tick; it starts at 0, so the first tick falls one interval later.
    std::int64_t m_tick = 0;
};

class VSyncWait : public ::testing::Test {
protected:
    // The frequency is read while the real counter is still installed, so Ms keeps using the real
    // frequency after QueryPerformanceCounter is replaced.
    void SetUp() override {
        WinAPI_EnsureLoaded();
        System_GetPerformanceFrequency();  // the counter is queried before the clock is swapped
        ASSERT_EQ(System_GetPerformanceCounterUse(), 1);
        m_counter.emplace(SYSTEM_STAND_IN(QueryPerformanceCounter, &FakeCounter));
        m_sleep.emplace(SYSTEM_STAND_IN(Sleep, &FakeSleep));
        g_now = Ms(1000);
        g_sleeps.clear();
    }
    // Removes the overrides in the reverse order of SetUp and clears the object and the period, so
    // each test starts with no DirectDraw object and a period of -1.
    void TearDown() override {
        m_sleep.reset();
        m_counter.reset();
        GraphicsSys.VSyncDirectDraw = nullptr;
        GraphicsSys.VSyncPeriod = -1;
    }
    void Use(FakeDirectDraw* directDraw, std::int64_t period, std::int64_t lastWait) {
        GraphicsSys.VSyncDirectDraw = directDraw;
        GraphicsSys.VSyncPeriod = period;
        GraphicsSys.VSyncLastWaitTime = lastWait;
    }

    std::optional<TestSupport::SystemFunctionOverride> m_counter;
    std::optional<TestSupport::SystemFunctionOverride> m_sleep;
};

// With the period still -1 and no time gone since the last wait, the test expects Sleep(0) and
// then four 1 ms steps, so the blank wait starts 4 ms after the last one and the last-wait time
// becomes the clock after that wait.
TEST_F(VSyncWait, BeforeThePeriodIsKnownAWaitRightAfterTheLastSleepsFourMilliseconds) {
    FakeDirectDraw display({Ms(1000.0 / 60)});
    Use(&display, -1, g_now);
    const std::int64_t last = g_now;
    ASSERT_EQ(Graphics_WaitVSyncWithDirectDraw(), 0);
    ASSERT_EQ(display.WaitStarts.size(), 1u);
    EXPECT_EQ(display.WaitStarts[0] - last, Ms(4));
    EXPECT_EQ(g_sleeps, (std::vector<Win32::DWORD>{0, 1, 1, 1, 1}));
    EXPECT_EQ(GraphicsSys.VSyncLastWaitTime, g_now);
}

// The period is about 16.67 ms, so the test expects the blank wait to start at least period - 3 ms
// (about 13.67 ms) after the last wait and less than 1 ms beyond that. Starting 5 ms late, nine 1
// ms steps reach 14 ms.
TEST_F(VSyncWait, AtSixtyHertzAWaitFiveMillisecondsLateSleepsToAboutThirteenPointSeven) {
    const std::int64_t period = Ms(1000.0 / 60);
    FakeDirectDraw display({period});
    const std::int64_t last = g_now;
    Use(&display, period, last);
    g_now += Ms(5);
    ASSERT_EQ(Graphics_WaitVSyncWithDirectDraw(), 0);
    ASSERT_EQ(display.WaitStarts.size(), 1u);
    const std::int64_t slept = display.WaitStarts[0] - last;
    EXPECT_GE(slept, period - Ms(3));
    EXPECT_LT(slept, period - Ms(3) + Ms(1));
    EXPECT_EQ(g_sleeps.front(), 0u);
    EXPECT_EQ(g_sleeps.size(), 1u + 9u);  // Sleep (0), then 1 ms steps from 5 ms to 14 ms
}

// On the real clock the wait sleeps once to the threshold: no 1-ms steps, and never short of it.
TEST_F(VSyncWait, OnTheRealClockOneSleepReachesTheThreshold) {
    // Only the counter goes back to the real one: Sleep stays faked, records its argument and
    // takes no time. The single Sleep(0) expected below therefore means the threshold was reached
    // without any 1 ms steps.
    m_counter.reset();
    const std::int64_t period = Ms(1000.0 / 60);
    // This display does not touch the injected clock; it only notes the real counter at the moment
    // of the wait. Its interval list of {1} is never used.
    struct RealDisplay final : FakeDirectDraw {
        RealDisplay() : FakeDirectDraw({1}) {}
        Win32::HRESULT WaitForVerticalBlank(Win32::DWORD, Win32::HANDLE) override {
            Reached = static_cast<std::int64_t>(System_GetPerformanceCount());
            return Win32::S_OK;
        }
        std::int64_t Reached = 0;
    } display;
    const std::int64_t last = static_cast<std::int64_t>(System_GetPerformanceCount());
    Use(&display, period, last);
    ASSERT_EQ(Graphics_WaitVSyncWithDirectDraw(), 0);
    EXPECT_GE(display.Reached - last, period - Ms(3));
    EXPECT_EQ(g_sleeps, (std::vector<Win32::DWORD>{0}));
}

// 15 ms is already past the threshold of about 13.67 ms, so the only sleep expected is Sleep(0),
// and the wait begins at last + 15 ms with no clock movement.
TEST_F(VSyncWait, AWaitPastTheThresholdBlocksAtOnce) {
    const std::int64_t period = Ms(1000.0 / 60);
    FakeDirectDraw display({period});
    const std::int64_t last = g_now;
    Use(&display, period, last);
    g_now += Ms(15);
    ASSERT_EQ(Graphics_WaitVSyncWithDirectDraw(), 0);
    ASSERT_EQ(display.WaitStarts.size(), 1u);
    EXPECT_EQ(display.WaitStarts[0], last + Ms(15));
    EXPECT_EQ(g_sleeps, (std::vector<Win32::DWORD>{0}));
}

// With no object, the wait answers -1 without sleeping, and the measurement answers 0 but leaves
// the period at -1.
TEST_F(VSyncWait, WithoutTheObjectNothingWaits) {
    GraphicsSys.VSyncDirectDraw = nullptr;
    EXPECT_EQ(Graphics_WaitVSyncWithDirectDraw(), -1);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(Graphics_MeasureVSyncPeriod(), 0);
    EXPECT_EQ(GraphicsSys.VSyncPeriod, -1);
}

TEST_F(VSyncWait, TenConsistentIntervalsGiveThePeriod) {
    // The period is computed with the library's own conversion, so the test can demand that the
    // measured value equals it exactly.
    const std::int64_t period = System_ConvMillisecondsToPerformanceCount(1000) / 60;
    FakeDirectDraw display({period});
    // The preset period of 1234 must be replaced by the measured one.
    Use(&display, 1234, g_now);
    ASSERT_EQ(Graphics_MeasureVSyncPeriod(), 0);
    EXPECT_EQ(GraphicsSys.VSyncPeriod, period);
    // The first wait, eleven passes (the first never counts), then the final paced wait.
    EXPECT_EQ(display.WaitStarts.size(), 1u + 11u + 1u);
}

// Intervals of 16 ms and 17.5 ms alternate and never agree. The test expects sixty measuring
// passes between the first wait and the final one, and a period of -1 in place of the preset 1234.
TEST_F(VSyncWait, AlternatingIntervalsNeverMeasureAPeriod) {
    FakeDirectDraw display({Ms(16), Ms(17.5)});
    Use(&display, 1234, g_now);
    ASSERT_EQ(Graphics_MeasureVSyncPeriod(), 0);
    EXPECT_EQ(GraphicsSys.VSyncPeriod, -1);
    EXPECT_EQ(display.WaitStarts.size(), 1u + 60u + 1u);
}

}  // namespace
