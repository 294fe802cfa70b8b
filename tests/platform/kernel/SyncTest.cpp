// Tests of the kernel32 thread, event, semaphore, wait and small utility stand-ins.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "Platform/Win32/kernel/Kernel32.h"

using namespace Win32;

namespace {

// Counts entries into the thread functions; each test that reads it sets it to 0 first.
std::atomic<int> g_ran{0};

DWORD CountAndReturn(void* parameter) {
    ++g_ran;
    // The parameter becomes the exit code: 42 in gives 42 back.
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResume) {
    g_ran = 0;
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, CountAndReturn, reinterpret_cast<void*>(42), CREATE_SUSPENDED, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(t), id);
    // The suspended thread has not run, so 50 ms of waiting times out and g_ran stays 0.
    EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
    EXPECT_EQ(g_ran.load(), 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // ResumeThread returns the suspend count before the call, 1 from CREATE_SUSPENDED, and the
    // thread then runs.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_ran.load(), 1);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(t));
    // The handle is already closed, so a second close fails.
    EXPECT_FALSE(CloseHandle(t));
}

DWORD SuspendSelfThenCount(void*) {
    // The thread suspends itself before counting, so g_ran stays 0 until it is resumed.
    SuspendThread(GetCurrentThread());
    ++g_ran;
    return 0;
}

TEST(Threads, SelfSuspendAndResumeRetry) {
    g_ran = 0;
    HANDLE t = CreateThread(nullptr, 0, SuspendSelfThenCount, nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // The creator retries until the thread has suspended itself.
    int tries = 0;
    // A result of 0 means the thread had not yet suspended and nothing was resumed, so the loop
    // sleeps and retries, up to 5000 times.
    while (ResumeThread(t) == 0) {
        Sleep(1);
        ASSERT_LT(++tries, 5000);
    }
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(g_ran.load(), 1);
    CloseHandle(t);
}

// The exit code comes from ExitThread, not from a return.
DWORD ExitEarly(void*) { ExitThread(7); }

TEST(Threads, ExitThreadSetsTheExitCode) {
    HANDLE t = CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 7u);
    CloseHandle(t);
}

TEST(Threads, CurrentThreadIdIsStablePerThread) {
    DWORD a = GetCurrentThreadId();
    EXPECT_EQ(a, GetCurrentThreadId());
    EXPECT_NE(a, 0u);
    EXPECT_EQ(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL), TRUE);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

// Destructors that run while a thread or the process ends still find the calling thread's record.
struct AskIdAtEnd {
    DWORD Expected = 0;
    std::atomic<DWORD>* Seen = nullptr;
    // With Seen set, the destructor reports the id it found; without it, a mismatch ends the
    // process with code 3, which fails ExitedWithCode(0).
    ~AskIdAtEnd() {
        const DWORD id = GetCurrentThreadId();
        if (Seen != nullptr) Seen->store(id);
        else if (id != Expected) std::_Exit(3);
    }
};

std::atomic<DWORD> g_idAtThreadEnd{0};
std::atomic<DWORD> g_idInThread{0};

DWORD AskAtThreadEnd(void*) {
    // A thread_local is destroyed as the thread ends, after the function has returned, and that is
    // when the id is asked for.
    thread_local AskIdAtEnd late;
    late.Seen = &g_idAtThreadEnd;
    g_idInThread = GetCurrentThreadId();
    return 0;
}

[[noreturn]] void ExitWithStaticAsking() {
    // The static is built on first call in the death-test child and records that thread's id;
    // std::exit then runs its destructor, which must see the same id.
    static AskIdAtEnd atExit{GetCurrentThreadId(), nullptr};
    std::exit(0);
}

TEST(Threads, DestructorsAtThreadAndProcessEndFindTheThread) {
    HANDLE t = CreateThread(nullptr, 0, AskAtThreadEnd, nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    CloseHandle(t);  // only the thread itself holds its record now
    // Waits up to 2500 × 2 ms = 5 s for the thread-local destructor to report.
    for (int i = 0; i < 2500 && g_idAtThreadEnd.load() == 0; ++i) Sleep(2);
    EXPECT_EQ(g_idAtThreadEnd.load(), g_idInThread.load());

    // Static destructors run after the main thread's thread-local ones.
    EXPECT_EXIT(ExitWithStaticAsking(), testing::ExitedWithCode(0), "");
}

TEST(Events, AutoResetReleasesOneWaitManualResetStaysSignalled) {
    // The arguments are manual reset, then initial state: the auto event starts signalled and the
    // manual one does not.
    HANDLE autoEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    HANDLE manualEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    // The first successful wait reset the auto event.
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 10), WAIT_TIMEOUT);
    SetEvent(manualEvent);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
    // A manual event stays signalled through any number of waits until ResetEvent.
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
    ResetEvent(manualEvent);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_TIMEOUT);
    CloseHandle(autoEvent);
    CloseHandle(manualEvent);
}

TEST(Waits, MultipleObjectsAnyAndAll) {
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE both[2] = {a, b};
    // Only b is signalled, so waiting for any returns its index, WAIT_OBJECT_0 + 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
    SetEvent(a);
    // With both signalled, waiting for all returns WAIT_OBJECT_0.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    HANDLE bad[1] = {reinterpret_cast<HANDLE>(0x1234)};
    // A value never returned as a handle, and a count of zero, each fail the wait.
    EXPECT_EQ(WaitForMultipleObjects(1, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Semaphores, CountsAndRefusesOverflow) {
    // Initial count 1, maximum 2.
    HANDLE s = CreateSemaphoreA(nullptr, 1, 2, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    // The count goes from 0 to 2, and the count before the release comes back through previous.
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    // One more would make 3, above the maximum of 2, so the release is refused.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    // An initial count above the maximum is refused.
    EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
    CloseHandle(s);
}

TEST(Clock, PerformanceCounterAndTicksAdvanceTogether) {
    LARGE_INTEGER f, c0, c1;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    // At 10,000,000 counts a second, 20 ms is 200,000 counts, and the check allows 10,000 (1 ms)
    // less.
    EXPECT_EQ(f.QuadPart, 10000000);
    QueryPerformanceCounter(&c0);
    DWORD t0 = GetTickCount();
    Sleep(20);
    QueryPerformanceCounter(&c1);
    DWORD t1 = GetTickCount();
    EXPECT_GE(c1.QuadPart - c0.QuadPart, 20 * 10000 - 10000);
    // Ticks are milliseconds, and one is allowed off for rounding.
    EXPECT_GE(t1 - t0, 19u);
}

TEST(Locale, CodePageFromLocaleName) {
    const struct {
        const char* Locale;
        UINT CodePage;
    } cases[] = {{"ja_JP.UTF-8", 932}, {"zh_CN.UTF-8", 936}, {"ko_KR", 949},   {"zh_TW.Big5", 950},
                 {"zh_HK", 950},       {"en_US.UTF-8", 1252}, {"C", 1252},     {"de_DE", 1252}};
    // The territory decides: ja_JP gives 932 whatever the encoding suffix, zh_TW and zh_HK both
    // give 950, and any other, even "C", gives 1252.
    for (const auto& c : cases) EXPECT_EQ(Stub_CodePageForLocale(c.Locale), c.CodePage) << c.Locale;
}

TEST(CurrentDirectory, WideRoundTripAcceptsBackslashes) {
    char16_t saved[4096];
    DWORD n = GetCurrentDirectoryW(4096, saved);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, 4096u);
    // When the buffer is too small, the answer counts the terminator, one more than the n returned
    // on success.
    EXPECT_EQ(GetCurrentDirectoryW(1, saved + 0), n + 1);  // too small: the size needed
    EXPECT_TRUE(SetCurrentDirectoryW(u"/"));
    char16_t now[16];
    // On success the length leaves out the terminator, so "/" gives 1.
    EXPECT_EQ(GetCurrentDirectoryW(16, now), 1u);
    EXPECT_EQ(now[0], u'/');
    // Backslashes are taken as slashes, so "\\tmp" becomes /tmp.
    EXPECT_TRUE(SetCurrentDirectoryA("\\tmp"));
    char buffer[64];
    GetCurrentDirectoryA(64, buffer);
    EXPECT_STREQ(buffer, "/tmp");
    EXPECT_FALSE(SetCurrentDirectoryW(u"/no/such/folder/here"));
    EXPECT_TRUE(SetCurrentDirectoryA("/TMP"));  // a folder named without regard to case
    GetCurrentDirectoryA(64, buffer);
    // The stored directory is the folder's real name, not the spelling given.
    EXPECT_STREQ(buffer, "/tmp");
    // The saved directory is restored, so later tests run where they started.
    EXPECT_TRUE(SetCurrentDirectoryW(saved));
}

TEST(Text, LstrFamily) {
    char16_t buffer[8];
    EXPECT_EQ(lstrlenW(u"abc"), 3);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    // The count includes the terminator, so 4 copies three characters.
    lstrcpynW(buffer, u"abcdefghij", 4);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_LT(lstrcmpW(u"abc", u"abd"), 0);
    EXPECT_EQ(lstrcmpA("x", "x"), 0);
    EXPECT_EQ(MulDiv(10, 3, 4), 8);   // 7.5 rounds away from zero
    EXPECT_EQ(MulDiv(-10, 3, 4), -8);
    // A zero divisor gives -1.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

}  // namespace
