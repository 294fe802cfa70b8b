// The sound layer's end under load: every start and end of the sound layer (and of the whole library) with
// the timer thread running, while busy threads keep every processor loaded, stops each of the layer's threads
// before anything they use is taken down.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/PrivateRuntimeFolder.h"

using namespace RaZod;

namespace {

std::mutex g_logLock;
std::u16string g_log;
void CaptureLog(const char16_t* text) {
    std::lock_guard<std::mutex> hold(g_logLock);
    g_log += text;
}
bool LogHas(const std::u16string& piece) {
    std::lock_guard<std::mutex> hold(g_logLock);
    return g_log.find(piece) != std::u16string::npos;
}

// Threads that spin until destroyed, one per processor, so that the library's threads wait for their turn.
class BusyThreads {
public:
    BusyThreads() {
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long long n = 0;
                while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
            });
    }
    ~BusyThreads() {
        stop_.store(true);
        for (std::thread& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

class SoundShutdownStressTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestSupport::UsePrivateRuntimeFolder();
        WinAPI_EnsureLoaded();
        {
            std::lock_guard<std::mutex> hold(g_logLock);
            g_log.clear();
        }
        Win32::Stub_SetDebugOutputHook(CaptureLog);
    }
    void TearDown() override { Win32::Stub_SetDebugOutputHook(nullptr); }
};

TEST_F(SoundShutdownStressTest, EveryEndOfTheSoundLayerStopsItsThreadsFirst) {
    BusyThreads load;
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        WindowData.ProcessorCount = 4;
        ASSERT_EQ(StartSoundSystem(), 0);
        ASSERT_EQ(SoundWin_GetTimerThreadState(), 0);
        ASSERT_EQ(ShutdownSoundSystem(), 0);
        ASSERT_EQ(SoundWin_GetTimerThreadState(), 2);
        ASSERT_EQ(SoundWin_IsOutputUp(), 0);
    }
    EXPECT_FALSE(LogHas(u"打ち切りました"));
}

TEST_F(SoundShutdownStressTest, EveryEndOfTheLibraryStopsTheSoundThreadsFirst) {
    BusyThreads load;
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(InitializeLibrary(), 0);
        PumpWindowMessages();
        ASSERT_EQ(TerminateLibrary(), 0);
        ASSERT_EQ(SoundWin_GetTimerThreadState(), 2);
        WinAPI_EnsureLoaded();
    }
    EXPECT_FALSE(LogHas(u"打ち切りました"));
}

}  // namespace
