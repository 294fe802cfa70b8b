// Test support: the library log as the debugger output hook receives it, kept for the test to search.
#pragma once

#include <mutex>
#include <string>

namespace TestSupport {

struct CapturedLog {
    std::mutex Lock;
    std::u16string Text;
};

inline CapturedLog& TheCapturedLog() {
    static CapturedLog log;
    return log;
}

// Install with Win32::Stub_SetDebugOutputHook(TestSupport::CaptureLog).
inline void CaptureLog(const char16_t* text) {
    CapturedLog& log = TheCapturedLog();
    std::lock_guard<std::mutex> guard(log.Lock);
    log.Text += text;
}

inline void ClearCapturedLog() {
    CapturedLog& log = TheCapturedLog();
    std::lock_guard<std::mutex> guard(log.Lock);
    log.Text.clear();
}

// How often `fragment` stands in the log captured so far.
inline int CountInLog(const std::u16string& fragment) {
    CapturedLog& log = TheCapturedLog();
    std::lock_guard<std::mutex> guard(log.Lock);
    int n = 0;
    for (std::size_t at = log.Text.find(fragment); at != std::u16string::npos; at = log.Text.find(fragment, at + 1)) ++n;
    return n;
}

}  // namespace TestSupport
