// Test helpers for the memory tests: capture of the library's log through the debugger output, and stderr
// echo for death tests.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "Platform/Win32/Kernel32.h"

namespace MemoryTestSupport {

inline std::string ToUtf8(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; *p; ++p) {
        std::uint32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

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
