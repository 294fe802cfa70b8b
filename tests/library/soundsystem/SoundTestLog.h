// Shared set-up of the sound-system tests: the library log captured, and a fresh choice of output per test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace soundsystemtest {

using namespace RaZod;

inline std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}
inline std::u16string& LogText() {
    static std::u16string text;
    return text;
}
inline void CaptureLog(const char16_t* text) {
    std::lock_guard<std::mutex> hold(LogLock());
    LogText() += text;
}
inline bool LogHas(const std::u16string& piece) {
    std::lock_guard<std::mutex> hold(LogLock());
    return LogText().find(piece) != std::u16string::npos;
}

// Waits up to `seconds` for done().
template <class F>
bool WaitFor(F done, double seconds = 3.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The sound layer on the null output (no device), one logical processor, the test mixing by itself.
class SoundLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WinAPI_EnsureLoaded();
        {
            std::lock_guard<std::mutex> hold(LogLock());
            LogText().clear();
        }
        Win32::Stub_SetDebugOutputHook(CaptureLog);
        setenv("RAZOD_AUDIO", "null", 1);
        WindowData.ProcessorCount = 1;
        SoundWin_SetNullOutputThread(0);
        WasapiRefusedFlag = 0;
        WasapiDeviceChangedFlag = 0;
        SoundOutputSampleRate = 0;
    }
    void TearDown() override {
        ShutdownSoundSystem();
        SoundWin_SetNullOutputThread(1);
        unsetenv("RAZOD_AUDIO");
        Win32::Stub_SetDebugOutputHook(nullptr);
    }
};

}  // namespace soundsystemtest
