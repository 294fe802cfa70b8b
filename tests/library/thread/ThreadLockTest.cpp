// Tests of the library's locks and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Library/Main/Windows/DxSystemWin.h"

using namespace RaZod;

namespace {

// The record keeps the file text, line and thread of the latest taker. A 600-character file text
// keeps only its first 511 characters, and a recursive take by the same thread overwrites all
// three fields.
TEST(CriticalSection, RecordsLastTakerAndCutsLongFileTexts) {
    CriticalSectionRecord lock;
    System_InitializeCriticalSection(&lock);
    EXPECT_EQ(lock.LockFilePath[0], 0);
    std::string longName(600, 'f');
    longName[0] = 'A';
    System_LockCriticalSection(&lock, longName.c_str(), 77);
    EXPECT_EQ(std::string(lock.LockFilePath), longName.substr(0, 511));
    EXPECT_EQ(lock.LockLineNo, 77);
    EXPECT_EQ(lock.LockThreadId, System_GetCurrentThreadId());
    // Recursive: the same thread takes it again.
    System_LockCriticalSection(&lock, "inner.cpp", 5);
    EXPECT_STREQ(lock.LockFilePath, "inner.cpp");
    System_UnlockCriticalSection(&lock);
    System_UnlockCriticalSection(&lock);
    // The locker fields stay after unlocking.
    EXPECT_EQ(lock.LockLineNo, 5);
    System_DeleteCriticalSection(&lock);
}

// State the workers share: Counter and OtherThreadId change only under Lock, while Runs is atomic
// because each worker raises it after its loop and the test thread polls it.
struct Shared {
    CriticalSectionRecord Lock;
    std::atomic<int> Runs{0};
    int OtherThreadId = 0;
    int Counter = 0;
};

void TakeLockAndCount(ThreadRecord*, void* parameter) {
    auto* shared = static_cast<Shared*>(parameter);
    for (int i = 0; i < 1000; ++i) {
        System_LockCriticalSection(&shared->Lock, "worker", 1);
        ++shared->Counter;
        shared->OtherThreadId = System_GetCurrentThreadId();
        System_UnlockCriticalSection(&shared->Lock);
    }
    ++shared->Runs;
}

// Three threads each add 1000 under the lock, so Counter reaches 3000 only if the lock keeps their
// increments apart.
TEST(Thread, StartsSuspendedAndRunsOnceWhenResumed) {
    Shared shared;
    System_InitializeCriticalSection(&shared.Lock);
    ThreadRecord records[3];
    for (ThreadRecord& r : records) ASSERT_EQ(System_CreateThread(&r, TakeLockAndCount, &shared), 0);
    System_Sleep(30);
    EXPECT_EQ(shared.Runs.load(), 0) << "a library thread must not run before it is resumed";
    for (ThreadRecord& r : records) {
        EXPECT_EQ(System_IsThreadValid(&r), 1);
        int tries = 0;
        // Each retry waits a millisecond, and after 5000 tries the test fails rather than spin
        // without end.
        while (System_ResumeThread(&r) == 0) {  // not suspended yet: try again
            System_Sleep(1);
            ASSERT_LT(++tries, 5000);
        }
        System_SetThreadPriorityLevel(&r, 1);
    }
    for (int i = 0; i < 5000 && shared.Runs.load() < 3; ++i) System_Sleep(1);
    EXPECT_EQ(shared.Runs.load(), 3);
    EXPECT_EQ(shared.Counter, 3000);
    EXPECT_NE(shared.OtherThreadId, System_GetCurrentThreadId());
    for (ThreadRecord& r : records) {
        System_CloseThread(&r);
        EXPECT_EQ(System_IsThreadValid(&r), 0);
    }
    System_DeleteCriticalSection(&shared.Lock);
}

}  // namespace
