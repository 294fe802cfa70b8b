// Tests of the critical-section stand-in: recursion, trying from another thread, and exclusion under contention.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Win32/kernel/Kernel32.h"

using namespace Win32;

namespace {

TEST(CriticalSection, RecursiveEntryAndTryFromAnotherThread) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_EQ(TryEnterCriticalSection(&section), TRUE);  // the owner enters again
    LeaveCriticalSection(&section);
    BOOL other = TRUE;
    std::thread([&] { other = TryEnterCriticalSection(&section); }).join();
    EXPECT_EQ(other, FALSE);  // still held once
    LeaveCriticalSection(&section);
    std::thread([&] {
        other = TryEnterCriticalSection(&section);
        if (other) LeaveCriticalSection(&section);
    }).join();
    EXPECT_EQ(other, TRUE);
    DeleteCriticalSection(&section);
}

// Short and long holds, so that waiters both get the lock while spinning and have to sleep for it; every
// increment is seen and no waiter is left asleep.
TEST(CriticalSection, ExcludesAndWakesUnderContention) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    constexpr int kThreads = 4, kRounds = 20000;
    long long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                EnterCriticalSection(&section);
                EnterCriticalSection(&section);
                if (inside.fetch_add(1) != 0) overlap = true;
                ++counter;
                if (i % 5000 == t) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                inside.fetch_sub(1);
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, static_cast<long long>(kThreads) * kRounds);
    DeleteCriticalSection(&section);
}

// More threads than the one that may spin, some only trying: holds long enough for the spinner to give up
// and sleep, releases that find sleepers with or without a spinner, and a lock that ends free.
TEST(CriticalSection, SleepersAndTriersAllGetThrough) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    constexpr int kThreads = 8, kRounds = 3000;
    long long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const bool trier = t % 4 == 3;
            for (int i = 0; i < kRounds;) {
                if (!trier)
                    EnterCriticalSection(&section);
                else if (TryEnterCriticalSection(&section) == FALSE)
                    continue;
                if (inside.fetch_add(1) != 0) overlap = true;
                ++counter;
                if (i % 1000 == t) std::this_thread::sleep_for(std::chrono::microseconds(300));
                inside.fetch_sub(1);
                LeaveCriticalSection(&section);
                ++i;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, static_cast<long long>(kThreads) * kRounds);
    BOOL free = FALSE;
    std::thread([&] {
        free = TryEnterCriticalSection(&section);
        if (free) LeaveCriticalSection(&section);
    }).join();
    EXPECT_EQ(free, TRUE);
    DeleteCriticalSection(&section);
}

}  // namespace
