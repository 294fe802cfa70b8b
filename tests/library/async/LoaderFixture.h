// Shared fixture of the loader tests: the loader set up on this thread, a pump step, and a queueing helper.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "Library/Main/DxHandle.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace loadertest {

inline int ProcessorCount() {
    RaZod::WinAPI_EnsureLoaded();
    Win32::SYSTEM_INFO info{};
    WINAPI_FN(GetSystemInfo)(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

// What the message pump does for the loader, until the condition holds or the time runs out.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMilliseconds = 10000) {
    for (int waited = 0; waited < timeoutMilliseconds; ++waited) {
        RaZod::Handle_ProcessDeferredDeletes(0);
        RaZod::ASyncLoad_ProcessMainThreadRequests();
        if (done()) return true;
        RaZod::System_Sleep(1);
    }
    return done();
}

// Queues a load with two int parameters (a handle, or -1, and a value); 0, or -1.
inline int QueueLoad(RaZod::ASyncLoadProcessFunction function, int handle, int value) {
    int size = 0;
    RaZod::ASyncLoad_PutInt(nullptr, &size, handle);
    RaZod::ASyncLoad_PutInt(nullptr, &size, value);
    RaZod::ASyncLoadData* entry = RaZod::ASyncLoad_AllocData(size);
    if (entry == nullptr) return -1;
    entry->ProcessFunction = function;
    int offset = 0;
    RaZod::ASyncLoad_PutInt(entry->Data, &offset, handle);
    RaZod::ASyncLoad_PutInt(entry->Data, &offset, value);
    if (handle >= 0) {
        if (RaZod::ASyncLoad_AddDataForHandle(entry, handle) < 0) {
            DXFREE(entry);
            return -1;
        }
        return 0;
    }
    if (RaZod::ASyncLoad_AddData(entry) < 0) {
        DXFREE(entry);
        return -1;
    }
    return 0;
}

class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from a loader that never had a limit set.
        RaZod::ASyncLoadSystem.ThreadLimit = 0;
        RaZod::ASyncLoadSystem.ThreadLimitSetFlag = 0;
        ASSERT_EQ(RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId()), 0);
    }
    void StartThreads(int processors) { ASSERT_EQ(RaZod::ASyncLoad_SetupThreads(processors), 0); }
    void TearDown() override {
        EXPECT_EQ(RaZod::ASyncLoad_WaitAllDataProcessed(10000), 0);
        EXPECT_EQ(RaZod::Handle_ProcessDeferredDeletes(1), 0);
        EXPECT_EQ(RaZod::ASyncLoad_CloseThreads(), 0);
        EXPECT_EQ(RaZod::ASyncLoad_Terminate(), 0);
        RaZod::ASyncLoad_SetMessagePump(nullptr);
    }
};

// Another fixture with the loader around it: two loading threads whose main-thread requests this thread serves.
template <class Base>
class WithLoadingThreads : public Base {
protected:
    void SetUp() override {
        RaZod::ASyncLoadSystem.ThreadLimit = 0;
        RaZod::ASyncLoadSystem.ThreadLimitSetFlag = 0;
        ASSERT_EQ(RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId()), 0);
        ASSERT_EQ(RaZod::ASyncLoad_SetupThreads(2), 0);
        Base::SetUp();
    }
    void TearDown() override {
        Base::TearDown();
        EXPECT_EQ(RaZod::ASyncLoad_WaitAllDataProcessed(10000), 0);
        EXPECT_EQ(RaZod::ASyncLoad_CloseThreads(), 0);
        EXPECT_EQ(RaZod::ASyncLoad_Terminate(), 0);
        RaZod::ASyncLoad_SetMessagePump(nullptr);
    }
};

}  // namespace loadertest
