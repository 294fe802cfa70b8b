// Test helpers for the memory tests: capture of the library's log through the debugger output, and stderr
// echo for death tests.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace MemoryTestSupport {

inline std::string ToUtf8(const char16_t* text) { return Win32::Utf16ToUtf8(text); }

inline std::mutex& CaptureLock() {
    static std::mutex lock;
    return lock;
}
inline std::string& Captured() {
    static std::string text;
    return text;
}

// Everything the log writes while one of these lives (every log entry also goes to the debugger output).
class LogCapture {
public:
    LogCapture() {
        std::lock_guard<std::mutex> guard(CaptureLock());
        Captured().clear();
        Win32::Stub_SetDebugOutputHook(&Hook);
    }
    ~LogCapture() { Win32::Stub_SetDebugOutputHook(nullptr); }
    std::string Text() const {
        std::lock_guard<std::mutex> guard(CaptureLock());
        return Captured();
    }

private:
    static void Hook(const char16_t* text) {
        std::lock_guard<std::mutex> guard(CaptureLock());
        Captured() += ToUtf8(text);
    }
};

// For death tests: the debugger output goes to stderr, where the test matches it.
inline void EchoToStderr(const char16_t* text) {
    std::string s = ToUtf8(text);
    std::fputs(s.c_str(), stderr);
}
inline void EchoDebugOutputToStderr() { Win32::Stub_SetDebugOutputHook(&EchoToStderr); }

}  // namespace MemoryTestSupport
