// Threads, locks, clocks, waits, date and time, the last-error record and fatal exits over the system function table.
#include "Library/Main/Windows/DxSystemWin.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxCharFormat.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

// Sets up the lock and clears the holder record (path, line, thread id), so the record reads as
// empty until the first lock. The result is always 0.
int System_InitializeCriticalSection(CriticalSectionRecord* record) {
    WinAPI_EnsureLoaded();
    WINAPI_FN(InitializeCriticalSection)(&record->CriticalSection);
    record->LockFilePath[0] = 0;
    record->LockLineNo = 0;
    record->LockThreadId = 0;
    return 0;
}

int System_DeleteCriticalSection(CriticalSectionRecord* record) {
    WinAPI_EnsureLoaded();
    WINAPI_FN(DeleteCriticalSection)(&record->CriticalSection);
    return 0;
}

// The thread id is read before the lock is taken, but the holder fields are written only after
// EnterCriticalSection returns. So they always describe the thread that holds the lock now, never
// one still waiting.
int System_LockCriticalSection(CriticalSectionRecord* record, const char* file, int line) {
    WinAPI_EnsureLoaded();
    int threadId = static_cast<int>(WINAPI_FN(GetCurrentThreadId)());
    WINAPI_FN(EnterCriticalSection)(&record->CriticalSection);
    std::size_t length = file ? std::strlen(file) : 0;
    // The path is cut to 511 characters plus a terminator, so LockFilePath must hold at least 512
    // chars. A 600-character path keeps its first 511.
    if (length > 511) length = 511;
    if (length) std::memcpy(record->LockFilePath, file, length);
    record->LockFilePath[length] = 0;
    record->LockLineNo = line;
    record->LockThreadId = threadId;
    return 0;
}

// The holder fields are not cleared here, so after unlocking they still name the last holder.
int System_UnlockCriticalSection(CriticalSectionRecord* record) {
    WinAPI_EnsureLoaded();
    WINAPI_FN(LeaveCriticalSection)(&record->CriticalSection);
    return 0;
}

// Runs on the new thread and reads Function and Parameter from the record only after being
// resumed. The record must therefore stay alive until the thread function has started.
Win32::DWORD System_ThreadEntry(void* parameter) {
    auto* record = static_cast<ThreadRecord*>(parameter);
    WinAPI_EnsureLoaded();
    // Wait until the creator has work for this thread.
    WINAPI_FN(SuspendThread)(WINAPI_FN(GetCurrentThread)());
    record->Function(record, record->Parameter);
    return 0;
}

// Function and Parameter are stored before the thread starts because System_ThreadEntry reads them
// from the record. On failure it returns -1 with ThreadId left unchanged. On success the thread
// sits suspended until System_ResumeThread is called.
int System_CreateThread(ThreadRecord* record, ThreadFunction function, void* parameter, const char* name) {
    WinAPI_EnsureLoaded();
    record->Function = function;
    record->Parameter = parameter;
    Win32::DWORD id = 0;
    record->ThreadHandle = WinAPI_CreateLibraryThread(name, System_ThreadEntry, record, &id);
    if (record->ThreadHandle == nullptr) return -1;
    record->ThreadId = id;
    return 0;
}

// Returns CloseHandle's own result (nonzero on success) rather than 0/-1. It clears the handle, so
// System_IsThreadValid reports 0 afterwards.
int System_CloseThread(ThreadRecord* record) {
    WinAPI_EnsureLoaded();
    int result = WINAPI_FN(CloseHandle)(record->ThreadHandle);
    record->ThreadHandle = nullptr;
    return result;
}

int System_IsThreadValid(ThreadRecord* record) { return record->ThreadHandle != nullptr ? 1 : 0; }

// ResumeThread returns the previous suspend count. A first resume after the entry has suspended
// itself sees 1 and returns 1. If the thread has not yet reached its self-suspension, the count is
// 0, the result is 0, and that later suspension waits for another resume.
int System_ResumeThread(ThreadRecord* record) {
    WinAPI_EnsureLoaded();
    Win32::DWORD previous = WINAPI_FN(ResumeThread)(record->ThreadHandle);
    return previous != 0 ? 1 : 0;  // an error (all bits set) also counts as "was suspended"
}

// Maps levels 0 to 3 onto lowest, below normal, normal and highest. Any other level is ignored and
// still returns 0, and the result of SetThreadPriority is not checked.
int System_SetThreadPriorityLevel(ThreadRecord* record, int level) {
    WinAPI_EnsureLoaded();
    int priority;
    switch (level) {
        case 0: priority = Win32::THREAD_PRIORITY_LOWEST; break;
        case 1: priority = Win32::THREAD_PRIORITY_BELOW_NORMAL; break;
        case 2: priority = Win32::THREAD_PRIORITY_NORMAL; break;
        case 3: priority = Win32::THREAD_PRIORITY_HIGHEST; break;
        default: return 0;
    }
    WINAPI_FN(SetThreadPriority)(record->ThreadHandle, priority);
    return 0;
}

int System_GetCurrentThreadId() {
    WinAPI_EnsureLoaded();
    return static_cast<int>(WINAPI_FN(GetCurrentThreadId)());
}

int System_Sleep(int milliseconds) {
    WinAPI_EnsureLoaded();
    WINAPI_FN(Sleep)(static_cast<Win32::DWORD>(milliseconds));
    return 0;
}

// Parks the calling thread; only a ResumeThread from another thread wakes it.
int System_SuspendCurrentThread() {
    WinAPI_EnsureLoaded();
    WINAPI_FN(SuspendThread)(WINAPI_FN(GetCurrentThread)());
    return 0;
}

// ---- clocks ----

namespace {

// Tick rate of the millisecond clock that stands in when the performance counter is off or
// missing.
constexpr std::uint64_t kMillisecondFrequency = 1000;

// A frequency of 0 means no usable counter. s_counterInUse picks the counter over the millisecond
// clock. s_counterQueried is set once the first query has run.
std::atomic<std::uint64_t> s_counterFrequency{0};
std::atomic<int> s_counterInUse{0};
std::atomic<int> s_counterQueried{0};
std::atomic<System_MessagePumpFunction> s_messagePump{nullptr};
std::atomic<void (*)()> s_fatalShutdown{nullptr};

// Queries lazily on first use. Two threads racing here both run the query and store the same kind
// of values.
void EnsureCounterQueried() {
    if (!s_counterQueried.load(std::memory_order_acquire)) System_InitializePerformanceCounter();
}

// The frequency that System_GetPerformanceCount runs at right now.
std::uint64_t EffectiveFrequency() {
    EnsureCounterQueried();
    if (s_counterInUse.load(std::memory_order_acquire)) return s_counterFrequency.load(std::memory_order_acquire);
    return kMillisecondFrequency;
}

bool MillisecondClockPresent() {
    WinAPI_EnsureLoaded();
    return WINAPI_HAS(timeGetTime);
}

// Called only while s_counterInUse is set, which requires both counter functions to be present. A
// failed call yields 0 from the preset value.
std::uint64_t ReadCounter() {
    Win32::LARGE_INTEGER value;
    value.QuadPart = 0;
    WINAPI_FN(QueryPerformanceCounter)(&value);
    return static_cast<std::uint64_t>(value.QuadPart);
}

using Uint128 = unsigned __int128;

}  // namespace

// The frequency and the in-use flag are stored before s_counterQueried. A reader that sees the
// flag with acquire therefore also sees both values. It returns -1 when no counter is usable, and
// the clocks then fall back to milliseconds.
int System_InitializePerformanceCounter() {
    WinAPI_EnsureLoaded();
    std::uint64_t frequency = 0;
    if (WINAPI_HAS(QueryPerformanceFrequency) && WINAPI_HAS(QueryPerformanceCounter)) {
        Win32::LARGE_INTEGER value;
        value.QuadPart = 0;
        if (WINAPI_FN(QueryPerformanceFrequency)(&value) && value.QuadPart > 0)
            frequency = static_cast<std::uint64_t>(value.QuadPart);
    }
    s_counterFrequency.store(frequency, std::memory_order_release);
    s_counterInUse.store(frequency != 0 ? 1 : 0, std::memory_order_release);
    s_counterQueried.store(1, std::memory_order_release);
    return frequency != 0 ? 0 : -1;
}

// Can switch the counter off, but can switch it on only if a nonzero frequency was found.
void System_SetPerformanceCounterUse(int flag) {
    EnsureCounterQueried();
    s_counterInUse.store(flag && s_counterFrequency.load() != 0 ? 1 : 0, std::memory_order_release);
}

int System_GetPerformanceCounterUse() {
    EnsureCounterQueried();
    return s_counterInUse.load(std::memory_order_acquire);
}

std::uint64_t System_GetPerformanceFrequency() { return EffectiveFrequency(); }

// Masking to 31 bits keeps the int non-negative, so -1 is free to mean there is no clock. The
// value wraps about every 24.8 days.
int System_GetTickMilliseconds() {
    if (!MillisecondClockPresent()) return -1;
    return static_cast<int>(WINAPI_FN(timeGetTime)() & 0x7FFFFFFFu);
}

// The 128-bit product avoids overflow. At 10 MHz, count times 1,000,000 would pass 2^64 after
// about 21 days of counting. Without any clock it returns all bits set, which
// System_SleepUntilMicroseconds checks for.
std::uint64_t System_GetTickMicroseconds() {
    EnsureCounterQueried();
    if (s_counterInUse.load(std::memory_order_acquire)) {
        Uint128 product = static_cast<Uint128>(ReadCounter()) * 1000000u;
        return static_cast<std::uint64_t>(product / s_counterFrequency.load(std::memory_order_acquire));
    }
    if (!MillisecondClockPresent()) return ~0ull;
    return static_cast<std::uint64_t>(WINAPI_FN(timeGetTime)()) * 1000u;
}

// The units follow EffectiveFrequency: counter ticks, or milliseconds from timeGetTime. It returns
// 0 when neither clock exists.
std::uint64_t System_GetPerformanceCount() {
    EnsureCounterQueried();
    if (s_counterInUse.load(std::memory_order_acquire)) return ReadCounter();
    if (!MillisecondClockPresent()) return 0;
    return WINAPI_FN(timeGetTime)();
}

// At 10,000,000 Hz, 5 ms gives 50,000,000 / 1000 = 50,000 ticks. The 64-bit division is used while
// the product fits, and the 128-bit one beyond that.
std::uint64_t System_ConvMillisecondsToPerformanceCount(std::uint64_t milliseconds) {
    std::uint64_t frequency = EffectiveFrequency();
    Uint128 product = static_cast<Uint128>(frequency) * milliseconds;
    if ((product >> 64) == 0) return static_cast<std::uint64_t>(product) / 1000u;
    return static_cast<std::uint64_t>(product / 1000u);
}

std::uint64_t System_ConvPerformanceCountToMicroseconds(std::uint64_t count) {
    std::uint64_t frequency = EffectiveFrequency();
    // Below 2^40 the product stays under 2^60 because 1,000,000 < 2^20, so 64 bits suffice. For
    // example, 30,000 ticks at 10 MHz is 3,000 µs.
    if (count < (1ull << 40)) return count * 1000000u / frequency;
    return static_cast<std::uint64_t>(static_cast<Uint128>(count) * 1000000u / frequency);
}

std::uint64_t System_ConvPerformanceCountToNanoseconds(std::uint64_t count) {
    std::uint64_t frequency = EffectiveFrequency();
    // Below 2^32 the product stays under 2^62 because 1,000,000,000 < 2^30.
    if (count < (1ull << 32)) return count * 1000000000u / frequency;
    return static_cast<std::uint64_t>(static_cast<Uint128>(count) * 1000000000u / frequency);
}

// ---- waiting ----

void System_SetMessagePumpFunction(System_MessagePumpFunction function) {
    // The pump is polled during the coarse part of WaitMilliseconds, and a nonzero return ends the
    // wait early.
    s_messagePump.store(function, std::memory_order_release);
}

namespace {

// The last stretch of every wait is spun on the clock: a sleep to a deadline wakes up to a few tens of
// microseconds late on a loaded machine, never early, so half a millisecond keeps the precision.
constexpr std::uint64_t kSpinMarginMicroseconds = 500;

// Sleeps `microseconds` from now on the system's monotonic clock, to an absolute deadline there.
void SleepForMicroseconds(std::uint64_t microseconds) {
    // Returns without sleeping if there is nothing to wait or the counter is missing or failing.
    // For example, 1,500 µs at 10 MHz becomes a deadline 15,000 ticks after now.
    if (microseconds == 0 || !WINAPI_HAS(QueryPerformanceCounter) || !WINAPI_HAS(QueryPerformanceFrequency)) return;
    Win32::LARGE_INTEGER frequency, now;
    frequency.QuadPart = 0;
    now.QuadPart = 0;
    if (!WINAPI_FN(QueryPerformanceFrequency)(&frequency) || frequency.QuadPart <= 0) return;
    if (!WINAPI_FN(QueryPerformanceCounter)(&now)) return;
    const Uint128 ticks = static_cast<Uint128>(microseconds) * static_cast<std::uint64_t>(frequency.QuadPart) / 1000000u;
    Win32::Stub_SleepUntilPerformanceCount(now.QuadPart + static_cast<std::int64_t>(ticks));
}

}  // namespace

// Works in three phases: 1 ms sleeps with pump polling until 4 ms before the end, one sleep to 500
// µs before the end, then a spin. A 10 ms wait sleeps in steps to about 6 ms, sleeps to 9.5 ms,
// and spins to 10 ms. It returns 0 even when the pump cuts the wait short.
int WaitMilliseconds(int milliseconds) {
    if (milliseconds <= 0) return 0;
    WinAPI_EnsureLoaded();
    // The count and the conversion are read at one frequency, so the wait is right even if the counter is
    // switched off meanwhile.
    std::uint64_t start = System_GetPerformanceCount();
    // Waits of 4 ms or less skip the coarse loop, so the pump is never called for them.
    if (milliseconds > 4) {
        std::uint64_t target = start + System_ConvMillisecondsToPerformanceCount(static_cast<std::uint64_t>(milliseconds - 4));
        while (System_GetPerformanceCount() < target) {
            if (System_MessagePumpFunction pump = s_messagePump.load(std::memory_order_acquire)) {
                if (pump() != 0) return 0;
            }
            WINAPI_FN(Sleep)(1);
        }
    }
    // The rest sleeps to the deadline less the spin margin, then spins.
    std::uint64_t target = start + System_ConvMillisecondsToPerformanceCount(static_cast<std::uint64_t>(milliseconds));
    std::uint64_t now = System_GetPerformanceCount();
    if (now < target) {
        // Converted at the same effective frequency as the target, so the remaining time is in
        // real microseconds.
        const std::uint64_t left = System_ConvPerformanceCountToMicroseconds(target - now);
        if (left > kSpinMarginMicroseconds) SleepForMicroseconds(left - kSpinMarginMicroseconds);
    }
    // Busy-waits the final margin against the same clock the target was computed on.
    while (System_GetPerformanceCount() < target) {
    }
    return 0;
}

// The deadline is in System_GetTickMicroseconds units. It returns at once when no clock exists or
// the deadline has passed. There is no final spin, so the wake-up can be slightly late.
void System_SleepUntilMicroseconds(std::uint64_t deadline) {
    WinAPI_EnsureLoaded();
    const std::uint64_t now = System_GetTickMicroseconds();
    if (now == ~0ull || now >= deadline) return;
    SleepForMicroseconds(deadline - now);
}

// ---- date and time ----

int System_GetLocalDateTime(DateTimeRecord* record) {
    // Only year, month, day, hour, minute and second are copied; milliseconds and weekday are
    // dropped.
    if (record == nullptr) return -1;
    WinAPI_EnsureLoaded();
    Win32::SYSTEMTIME time{};
    WINAPI_FN(GetLocalTime)(&time);
    record->Year = time.wYear;
    record->Mon = time.wMonth;
    record->Day = time.wDay;
    record->Hour = time.wHour;
    record->Min = time.wMinute;
    record->Sec = time.wSecond;
    return 0;
}

// Converts a UTC file time to local time, then to calendar fields. The record is zeroed before any
// later failure, so a failed call with a valid record leaves it all zero.
int FileTimeToDateTime(const Win32::FILETIME* fileTime, DateTimeRecord* record) {
    if (fileTime == nullptr || record == nullptr) return -1;
    WinAPI_EnsureLoaded();
    auto toLocal = WINAPI_FN(FileTimeToLocalFileTime);
    auto toSystemTime = WINAPI_FN(FileTimeToSystemTime);
    *record = DateTimeRecord{};
    // These pointers are null when the functions were not loaded.
    if (toLocal == nullptr || toSystemTime == nullptr) return -1;
    Win32::FILETIME local{};
    Win32::SYSTEMTIME time{};
    if (!toLocal(fileTime, &local) || !toSystemTime(&local, &time)) return -1;
    record->Year = time.wYear;
    record->Mon = time.wMonth;
    record->Day = time.wDay;
    record->Hour = time.wHour;
    record->Min = time.wMinute;
    record->Sec = time.wSecond;
    return 0;
}

// ---- last error ----

namespace {

// One process-wide record; every read and write of it holds this mutex.
std::mutex s_lastErrorLock;
LastErrorRecord s_lastError;

}  // namespace

// A null text still sets the code and empties the text. At most kUnits - 1 units are copied,
// leaving room for the terminator.
int System_SetLastError(int code, const char16_t* text) {
    constexpr std::size_t kUnits = LastErrorTextBytes / sizeof(char16_t);
    std::lock_guard<std::mutex> guard(s_lastErrorLock);
    s_lastError.Code = code;
    std::size_t n = 0;
    if (text != nullptr) {
        while (n < kUnits - 1 && text[n] != 0) ++n;
        // Do not keep half of a surrogate pair at the cut.
        if (n == kUnits - 1 && text[n] != 0 && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;
        std::memcpy(s_lastError.Text, text, n * sizeof(char16_t));
    }
    s_lastError.Text[n] = 0;
    return 0;
}

// The copy and the returned code are read under one lock, so they always match. Passing null
// fetches only the code.
int System_GetLastError(LastErrorRecord* copy) {
    std::lock_guard<std::mutex> guard(s_lastErrorLock);
    if (copy != nullptr) *copy = s_lastError;
    return s_lastError.Code;
}

// ---- fatal exits ----

void System_SetFatalShutdownFunction(void (*function)()) { s_fatalShutdown.store(function, std::memory_order_release); }

namespace {

// Set by the first fatal error and never cleared.
std::atomic<int> s_inFatalError{0};

// ExitProcess gets all bits set as the exit code. std::_Exit(255) covers the case where it is
// absent, and _Exit runs no atexit handlers.
[[noreturn]] void EndProcess() {
    WinAPI_EnsureLoaded();
    if (WINAPI_HAS(ExitProcess)) WINAPI_FN(ExitProcess)(static_cast<Win32::UINT>(-1));
    std::_Exit(255);
}

}  // namespace

// Turns 1 once System_FatalError has begun, so shutdown code can tell it is running inside a fatal
// exit.
int System_IsEndingOnFatalError() { return s_inFatalError.load(std::memory_order_acquire) != 0 ? 1 : 0; }

// The exchange lets only the first caller log and run the shutdown hook. Order: text, newline,
// hook, then process end.
void System_FatalError(const char16_t* text) {
    // A fatal error raised while the shutdown of an earlier one runs ends the process at once.
    if (s_inFatalError.exchange(1) != 0) EndProcess();
    if (text != nullptr) Log_AddWide(text);
    Log_AddWide(u"\n");
    if (void (*shutdown)() = s_fatalShutdown.load(std::memory_order_acquire)) shutdown();
    EndProcess();
}

// System_FatalError never returns, so each call to it acts as an exit. Text already in the wide
// format, or null, goes straight through; any other text is converted.
void System_FatalErrorUtf16(const char16_t* text) {
    int wide = Char_GetWideCodeFormat();
    if (text == nullptr || wide == DX_CHARCODEFORMAT_UTF16LE) System_FatalError(text);

    constexpr int kStackUnits = 512;
    char16_t stackBuffer[kStackUnits];
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    // Any UTF-16 unit becomes at most 8 bytes of the wide format.
    std::size_t bytes = (length + 1) * 8;
    void* heap = bytes > sizeof stackBuffer ? DXALLOC(bytes) : nullptr;
    if (heap != nullptr) {
        // The converted bytes are in the wide format even though the pointer is typed as char16_t.
        Char_ConvertString(text, -1, DX_CHARCODEFORMAT_UTF16LE, heap, static_cast<std::uint32_t>(bytes), wide);
        System_FatalError(static_cast<const char16_t*>(heap));
    }
    // Without memory the message is cut to what the stack buffer holds; the process still ends.
    Char_ConvertString(text, -1, DX_CHARCODEFORMAT_UTF16LE, stackBuffer, sizeof stackBuffer, wide);
    System_FatalError(stackBuffer);
}

// Output is cut to the 1,024-unit buffer. The result is UTF-16LE, so System_FatalErrorUtf16 still
// converts it to the wide format when needed.
void System_FatalErrorFormatUtf16(const char16_t* format, ...) {
    char16_t buffer[1024];
    buffer[0] = 0;
    va_list args;
    va_start(args, format);
    Char_FormatStringV(DX_CHARCODEFORMAT_UTF16LE, 1, Char_GetNarrowCodeFormat(), DX_CHARCODEFORMAT_UTF16LE, buffer,
                       1024, format, args);
    va_end(args);
    System_FatalErrorUtf16(buffer);
}

}  // namespace RaZod
