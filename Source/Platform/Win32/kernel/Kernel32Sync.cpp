// kernel32 stand-ins over POSIX and the C++ thread library: kernel objects, threads, locks, events,
// semaphores, waits, clocks, current directory, debugger output, code page, process exit.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <clocale>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/KernelObject.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace Win32 {

// ---- kernel objects ----

namespace {

struct ObjectTable {
    std::mutex Lock;
    std::unordered_set<KernelObject*> Live;
};

ObjectTable& Objects() {
    static ObjectTable* table = new ObjectTable;
    return *table;
}


thread_local DWORD t_lastError = 0;

}  // namespace

std::mutex& WaitLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

void NotifyWaiters(KernelObject* object) {
    for (Waiter* w : object->Waiters) w->Wake.notify_one();
}

KernelObject::KernelObject() = default;
KernelObject::~KernelObject() = default;

void KernelObject::Release() {
    if (--m_refs == 0) delete this;
}

HANDLE RegisterKernelObject(KernelObject* object) {
    ObjectTable& t = Objects();
    std::lock_guard<std::mutex> guard(t.Lock);
    t.Live.insert(object);
    return object;
}

KernelObject* ReferenceKernelObject(HANDLE handle) {
    ObjectTable& t = Objects();
    std::lock_guard<std::mutex> guard(t.Lock);
    auto* object = static_cast<KernelObject*>(handle);
    if (t.Live.count(object) == 0) return nullptr;
    object->AddRef();
    return object;
}

static void UnregisterKernelObject(KernelObject* object) {
    ObjectTable& t = Objects();
    std::lock_guard<std::mutex> guard(t.Lock);
    t.Live.erase(object);
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

// ---- threads ----

namespace {

struct ExitThreadUnwind {
    DWORD Code;
};

class ThreadObject;
thread_local ThreadObject* t_currentThread = nullptr;
std::atomic<DWORD> s_nextThreadId{0x1000};

class ThreadObject final : public KernelObject {
public:
    DWORD Id = 0;
    int SuspendCount = 0;  // under the wait lock
    bool Finished = false;
    DWORD ExitCode = STILL_ACTIVE;
    int Priority = THREAD_PRIORITY_NORMAL;
    LPTHREAD_START_ROUTINE Start = nullptr;
    void* Parameter = nullptr;
    bool Registered = false;  // has a handle in the object table (threads not made by CreateThread have none)

    bool IsWaitable() const override { return true; }
    bool IsSignaled() override { return Finished; }

    std::condition_variable Resumed;  // under the wait lock

    // Blocks the calling thread (which must be this one) while its suspend count is above 0.
    void WaitWhileSuspended() {
        std::unique_lock<std::mutex> lock(WaitLock());
        Resumed.wait(lock, [this] { return SuspendCount == 0; });
    }
};

// Holds a thread's own reference to its record. Made before anything else on the thread, it is the thread's last
// thread-local object to be destroyed, so destructors of other thread-local objects still find the record.
struct OwnReference {
    ThreadObject* Object = nullptr;
    ~OwnReference() {
        if (Object == nullptr) return;
        if (t_currentThread == Object) t_currentThread = nullptr;
        Object->Release();
        Object = nullptr;
    }
};

ThreadObject* CurrentThreadObject() {
    if (t_currentThread == nullptr) {
        // A thread we did not create: give it a record and an id on first use.
        if (getpid() == static_cast<pid_t>(syscall(SYS_gettid))) {
            // The main thread's record lives as long as the process: destructors of static objects run after the
            // thread-local ones and still ask for the calling thread.
            static ThreadObject* const mainThread = [] {
                auto* t = new ThreadObject;
                t->Id = s_nextThreadId.fetch_add(4);
                return t;
            }();
            t_currentThread = mainThread;
        } else {
            static thread_local OwnReference adopted;
            if (adopted.Object == nullptr) {
                adopted.Object = new ThreadObject;
                adopted.Object->Id = s_nextThreadId.fetch_add(4);
            }
            t_currentThread = adopted.Object;
        }
    }
    return t_currentThread;
}

constexpr std::uintptr_t kCurrentThreadPseudoHandle = static_cast<std::uintptr_t>(-2);

// The thread object behind a handle, with a reference; the pseudo handle names the calling thread.
ThreadObject* ReferenceThread(HANDLE handle) {
    if (reinterpret_cast<std::uintptr_t>(handle) == kCurrentThreadPseudoHandle) {
        ThreadObject* t = CurrentThreadObject();
        t->AddRef();
        return t;
    }
    KernelObject* object = ReferenceKernelObject(handle);
    if (object == nullptr) return nullptr;
    auto* t = dynamic_cast<ThreadObject*>(object);
    if (t == nullptr) object->Release();
    return t;
}

void ApplyPriority(int priority) {
    // Without privileges only lowering the priority works; raising quietly stays at normal.
    int nice = 0;
    if (priority <= THREAD_PRIORITY_LOWEST)
        nice = 10;
    else if (priority < THREAD_PRIORITY_NORMAL)
        nice = 5;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
}

void RunThread(ThreadObject* t) {
    static thread_local OwnReference own;  // releases the thread's own reference when the thread ends
    own.Object = t;
    t_currentThread = t;
    t->WaitWhileSuspended();
    DWORD code = 0;
    try {
        code = t->Start(t->Parameter);
    } catch (const ExitThreadUnwind& e) {
        code = e.Code;
    }
    {
        std::lock_guard<std::mutex> lock(WaitLock());
        t->ExitCode = code;
        t->Finished = true;
        NotifyWaiters(t);
    }
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                    DWORD* threadId) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* t = new ThreadObject;
    t->Id = s_nextThreadId.fetch_add(4);
    t->Start = start;
    t->Parameter = parameter;
    t->SuspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    t->Registered = true;
    t->AddRef();  // the running thread holds one reference, the handle the other
    (void)stackSize;
    try {
        std::thread(RunThread, t).detach();
    } catch (...) {
        delete t;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) *threadId = t->Id;
    return RegisterKernelObject(t);
}

void ExitThread(DWORD exitCode) { throw ExitThreadUnwind{exitCode}; }

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    ThreadObject* t = ReferenceThread(thread);
    if (t == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(WaitLock());
        if (exitCode) *exitCode = t->Finished ? t->ExitCode : STILL_ACTIVE;
    }
    t->Release();
    return TRUE;
}

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(kCurrentThreadPseudoHandle); }
DWORD GetCurrentThreadId() { return CurrentThreadObject()->Id; }

DWORD GetThreadId(HANDLE thread) {
    ThreadObject* t = ReferenceThread(thread);
    if (t == nullptr) return 0;
    DWORD id = t->Id;
    t->Release();
    return id;
}

DWORD SuspendThread(HANDLE thread) {
    ThreadObject* t = ReferenceThread(thread);
    if (t == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    DWORD previous;
    {
        std::lock_guard<std::mutex> lock(WaitLock());
        previous = static_cast<DWORD>(t->SuspendCount);
        if (t->Finished) {
            t->Release();
            return previous;
        }
        ++t->SuspendCount;
    }
    if (t == CurrentThreadObject()) t->WaitWhileSuspended();
    t->Release();
    return previous;
}

DWORD ResumeThread(HANDLE thread) {
    ThreadObject* t = ReferenceThread(thread);
    if (t == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    DWORD previous;
    {
        std::lock_guard<std::mutex> lock(WaitLock());
        previous = static_cast<DWORD>(t->SuspendCount);
        if (t->SuspendCount > 0) --t->SuspendCount;
        if (t->SuspendCount == 0) t->Resumed.notify_all();
    }
    t->Release();
    return previous;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    ThreadObject* t = ReferenceThread(thread);
    if (t == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    t->Priority = priority;
    if (t == CurrentThreadObject()) ApplyPriority(priority);
    t->Release();
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    ThreadObject* t = ReferenceThread(thread);
    if (t == nullptr) return THREAD_PRIORITY_ERROR_RETURN;
    int p = t->Priority;
    t->Release();
    return p;
}

// ---- events and semaphores ----

namespace {

class EventObject final : public KernelObject {
public:
    bool ManualReset = false;
    bool Signaled = false;
    bool IsWaitable() const override { return true; }
    bool IsSignaled() override { return Signaled; }
    void Acquire() override {
        if (!ManualReset) Signaled = false;
    }
};

class SemaphoreObject final : public KernelObject {
public:
    LONG Count = 0;
    LONG Maximum = 1;
    bool IsWaitable() const override { return true; }
    bool IsSignaled() override { return Count > 0; }
    void Acquire() override { --Count; }
};

template <class T>
T* ReferenceAs(HANDLE handle) {
    KernelObject* object = ReferenceKernelObject(handle);
    if (object == nullptr) return nullptr;
    auto* typed = dynamic_cast<T*>(object);
    if (typed == nullptr) object->Release();
    return typed;
}

}  // namespace

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR) {
    auto* e = new EventObject;
    e->ManualReset = manualReset != 0;
    e->Signaled = initialState != 0;
    return RegisterKernelObject(e);
}

HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCWSTR) {
    return CreateEventA(attributes, manualReset, initialState, nullptr);
}

static BOOL SetEventState(HANDLE event, bool state) {
    EventObject* e = ReferenceAs<EventObject>(event);
    if (e == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(WaitLock());
        e->Signaled = state;
        if (state) NotifyWaiters(e);
    }
    e->Release();
    return TRUE;
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES*, LONG initialCount, LONG maximumCount, LPCSTR) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* s = new SemaphoreObject;
    s->Count = initialCount;
    s->Maximum = maximumCount;
    return RegisterKernelObject(s);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    SemaphoreObject* s = ReferenceAs<SemaphoreObject>(semaphore);
    if (s == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BOOL ok = TRUE;
    {
        std::lock_guard<std::mutex> lock(WaitLock());
        if (releaseCount <= 0 || s->Count > s->Maximum - releaseCount) {
            ok = FALSE;
        } else {
            if (previousCount) *previousCount = s->Count;
            s->Count += releaseCount;
            NotifyWaiters(s);
        }
    }
    if (!ok) SetLastError(ERROR_TOO_MANY_POSTS);
    s->Release();
    return ok;
}

// ---- waits ----

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<KernelObject*> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        KernelObject* o = nullptr;
        if (reinterpret_cast<std::uintptr_t>(handles[i]) == kCurrentThreadPseudoHandle) {
            o = CurrentThreadObject();
            o->AddRef();
        } else {
            o = ReferenceKernelObject(handles[i]);
        }
        if (o == nullptr || !o->IsWaitable()) {
            if (o) o->Release();
            for (KernelObject* p : objects) p->Release();
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(o);
    }
    DWORD result = WAIT_TIMEOUT;
    {
        std::unique_lock<std::mutex> lock(WaitLock());
        auto ready = [&]() -> bool {
            if (waitAll) {
                for (KernelObject* o : objects)
                    if (!o->IsSignaled()) return false;
                for (KernelObject* o : objects) o->Acquire();
                result = WAIT_OBJECT_0;
                return true;
            }
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->IsSignaled()) {
                    objects[i]->Acquire();
                    result = WAIT_OBJECT_0 + i;
                    return true;
                }
            }
            return false;
        };
        if (!ready() && milliseconds != 0) {
            // Wait in the lists of the objects asked for: a change of any other object never wakes us.
            Waiter self;
            for (KernelObject* o : objects) o->Waiters.push_back(&self);
            if (milliseconds == INFINITE) {
                self.Wake.wait(lock, ready);
            } else if (!self.Wake.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
                result = WAIT_TIMEOUT;
            }
            for (KernelObject* o : objects) {
                auto& list = o->Waiters;
                for (auto it = list.begin(); it != list.end(); ++it)
                    if (*it == &self) {
                        list.erase(it);
                        break;
                    }
            }
        }
    }
    for (KernelObject* o : objects) o->Release();
    return result;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &object, TRUE, milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
    if (reinterpret_cast<std::uintptr_t>(handle) == kCurrentThreadPseudoHandle) return TRUE;
    KernelObject* object = ReferenceKernelObject(handle);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    UnregisterKernelObject(object);
    object->Release();  // ours from ReferenceKernelObject
    object->Release();  // the handle's
    return TRUE;
}

// ---- time ----

static std::uint64_t MonotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) pause();
    }
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>((milliseconds % 1000) * 1000000L)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

DWORD GetTickCount() { return static_cast<DWORD>(MonotonicNanoseconds() / 1000000ull); }
DWORD timeGetTime() { return GetTickCount(); }
UINT timeBeginPeriod(UINT) { return 0; }
UINT timeEndPeriod(UINT) { return 0; }

// The counter ticks at 10 MHz, like the performance counter of current Windows systems.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (count == nullptr) return FALSE;
    count->QuadPart = static_cast<LONGLONG>(MonotonicNanoseconds() / 100ull);
    return TRUE;
}

void Stub_SleepUntilPerformanceCount(LONGLONG deadline) {
    if (deadline <= 0) return;
    const std::uint64_t nanoseconds = static_cast<std::uint64_t>(deadline) * 100ull;
    timespec until{static_cast<time_t>(nanoseconds / 1000000000ull), static_cast<long>(nanoseconds % 1000000000ull)};
    // An absolute deadline: a signal that interrupts the sleep just sleeps again to the same point.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) return FALSE;
    frequency->QuadPart = 10000000;
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
    long pageSize = sysconf(_SC_PAGESIZE);
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->wProcessorArchitecture = 9;  // x64
    info->dwPageSize = static_cast<DWORD>(pageSize > 0 ? pageSize : 4096);
    info->dwAllocationGranularity = 65536;
    info->dwNumberOfProcessors = static_cast<DWORD>(processors > 0 ? processors : 1);
    info->dwActiveProcessorMask = processors >= 64 ? ~DWORD_PTR(0) : ((DWORD_PTR(1) << info->dwNumberOfProcessors) - 1);
    info->lpMinimumApplicationAddress = reinterpret_cast<void*>(0x10000);
    info->lpMaximumApplicationAddress = reinterpret_cast<void*>(0x7FFFFFFEFFFFull);
}

void GetLocalTime(SYSTEMTIME* out) {
    if (out == nullptr) return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    time_t seconds = ts.tv_sec;
    localtime_r(&seconds, &local);
    out->wYear = static_cast<WORD>(local.tm_year + 1900);
    out->wMonth = static_cast<WORD>(local.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    out->wDay = static_cast<WORD>(local.tm_mday);
    out->wHour = static_cast<WORD>(local.tm_hour);
    out->wMinute = static_cast<WORD>(local.tm_min);
    out->wSecond = static_cast<WORD>(local.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

// ---- current directory ----

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    std::vector<char> path(4096);
    while (getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE || path.size() > (1u << 20)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        }
        path.resize(path.size() * 2);
    }
    std::size_t length = std::strlen(path.data());
    if (buffer == nullptr || bufferLength <= length) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, path.data(), length + 1);
    return static_cast<DWORD>(length);
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    std::vector<char> path(4096);
    DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(path.size()), path.data());
    if (n == 0) return 0;
    if (n >= path.size()) {
        path.resize(n + 1);
        n = GetCurrentDirectoryA(static_cast<DWORD>(path.size()), path.data());
        if (n == 0 || n >= path.size()) return 0;
    }
    std::u16string wide = Utf8ToUtf16(path.data(), n);
    if (buffer == nullptr || bufferLength <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return static_cast<DWORD>(wide.size());
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Folders are named without regard to case and with either separator, as the file functions name them.
    std::string p = ResolvePathUtf8(path);
    if (p.empty() || chdir(p.c_str()) != 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
    if (path == nullptr) return SetCurrentDirectoryA(nullptr);
    return SetCurrentDirectoryA(Utf16ToUtf8(path).c_str());
}

// ---- debugger output ----

static std::atomic<DebugOutputHook> s_debugHook{nullptr};

void Stub_SetDebugOutputHook(DebugOutputHook hook) { s_debugHook = hook; }

void OutputDebugStringW(LPCWSTR text) {
    if (text == nullptr) return;
    if (DebugOutputHook hook = s_debugHook.load()) hook(text);
    static const bool toStderr = std::getenv("RAZOD_DEBUG_OUTPUT") != nullptr;
    if (toStderr) {
        std::string s = Utf16ToUtf8(text);
        std::fwrite(s.data(), 1, s.size(), stderr);
    }
}

void OutputDebugStringA(LPCSTR text) {
    if (text == nullptr) return;
    OutputDebugStringW(Utf8ToUtf16(text).c_str());
}

// ---- code page ----

UINT Stub_CodePageForLocale(const char* locale) {
    if (locale == nullptr) return 1252;
    std::string l(locale);
    auto starts = [&](const char* prefix) { return l.rfind(prefix, 0) == 0; };
    if (starts("ja")) return 932;
    if (starts("zh_CN") || starts("zh_SG") || l == "zh") return 936;
    if (starts("ko")) return 949;
    if (starts("zh_TW") || starts("zh_HK") || starts("zh_MO")) return 950;
    return 1252;
}

UINT GetOEMCP() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return Stub_CodePageForLocale(value);
    }
    return 1252;
}

// ---- process ----

void ExitProcess(UINT exitCode) {
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(exitCode & 0xFF));
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long product = static_cast<long long>(number) * numerator;
    // Rounded half away from zero, as the system does.
    long long half = (denominator < 0 ? -static_cast<long long>(denominator) : denominator) / 2;
    long long q = ((product < 0) != (denominator < 0)) ? (product - ((product < 0) ? half : -half)) / denominator
                                                         : (product + ((product < 0) ? -half : half)) / denominator;
    if (q > 0x7FFFFFFFLL || q < -0x80000000LL) return -1;
    return static_cast<int>(q);
}

// ---- lstr family ----

int lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }
int lstrlenW(LPCWSTR text) { return static_cast<int>(Utf16Length(text)); }

int lstrcmpA(LPCSTR a, LPCSTR b) {
    int r = std::strcmp(a ? a : "", b ? b : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
    static const char16_t empty[1] = {0};
    if (!a) a = empty;
    if (!b) b = empty;
    while (*a && *a == *b) ++a, ++b;
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

LPSTR lstrcpyA(LPSTR destination, LPCSTR source) {
    if (!destination || !source) return nullptr;
    return std::strcpy(destination, source);
}

LPWSTR lstrcpyW(LPWSTR destination, LPCWSTR source) {
    if (!destination || !source) return nullptr;
    LPWSTR d = destination;
    while ((*d++ = *source++) != 0) {
    }
    return destination;
}

LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int count) {
    if (!destination || !source || count <= 0) return destination;
    int i = 0;
    for (; i < count - 1 && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int count) {
    if (!destination || !source || count <= 0) return destination;
    int i = 0;
    for (; i < count - 1 && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

// ---- locks ----

namespace {

// The critical section: a recursive lock that spins a while before it sleeps, as the system's does, with at
// most one thread spinning at a time. A lock such as a heap's is held for well under a microsecond, so a
// thread that finds it busy usually gets it by spinning; but every further spinner only passes the lock and
// the data it guards from core to core and burns a core doing so, and waking a sleeper costs more than the
// work such a lock guards. So the first waiter spins and the others sleep; a release wakes a sleeper only
// when nobody spins and no woken thread is already on its way, and a woken thread takes the spinner's place
// when it is free.
//
// The state word: held, sleepers (a thread may sleep on the word), spinner (a waiter spins), woken (a release
// woke a sleeper that has not looked at the lock yet), and above these marks a count of sleeps. A thread sleeps only on a held lock with the sleepers
// mark, so the release after it sees the mark; the spinner gives up its place only while the lock is held,
// sleeping in turn.
class CriticalLock {
public:
    void Lock() {
        const void* self = Self();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        std::uint32_t s = state_.load(std::memory_order_relaxed);
        if ((s & kHeld) ||
            !state_.compare_exchange_strong(s, s | kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            LockContended();
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    bool TryLock() {
        const void* self = Self();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        std::uint32_t s = state_.load(std::memory_order_relaxed);
        while (!(s & kHeld))
            if (state_.compare_exchange_weak(s, s | kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
                owner_.store(self, std::memory_order_relaxed);
                depth_ = 1;
                return true;
            }
        return false;
    }
    void Unlock() {
        if (--depth_ > 0) return;
        owner_.store(nullptr, std::memory_order_relaxed);
        std::uint32_t s = state_.fetch_and(~kHeld, std::memory_order_release) & ~kHeld;
        // Sleepers, and nobody spinning or woken: wake one. When none was asleep after all (a thread about to
        // sleep sees the word change and looks again), the marks go, unless a thread went to sleep meanwhile
        // (the count of sleeps in the word's high bits tells).
        while ((s & kMarks) == kSleepers) {
            if (!state_.compare_exchange_weak(s, s | kWoken, std::memory_order_relaxed)) continue;
            if (Futex(FUTEX_WAKE_PRIVATE, 1) == 0) {
                std::uint32_t marked = s | kWoken;
                state_.compare_exchange_strong(marked, s & ~kMarks, std::memory_order_relaxed);
            }
            break;
        }
    }

private:
    static constexpr std::uint32_t kHeld = 1, kSleepers = 2, kSpinner = 4, kWoken = 8, kMarks = 15;
    static constexpr std::uint32_t kSleepCount = 16;  // added at every sleep
    static constexpr int kSpins = 4000;  // pauses a spinner waits before it sleeps (some tens of microseconds)
    static constexpr int kMaxPause = 64;

    // A token of the calling thread that no other live thread shares.
    static const void* Self() {
        static thread_local char token;
        return &token;
    }
    static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    long Futex(int operation, std::uint32_t value) {
        return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state_), operation, value, nullptr, nullptr, 0);
    }
    void LockContended() {
        bool spinner = false, woken = false;
        int spins = 0, pause = 1;
        for (;;) {
            std::uint32_t s = state_.load(std::memory_order_relaxed);
            if (!(s & kHeld)) {
                // The spinner gives up its place as it takes the lock; so does a thread that slept (it may be
                // the woken one).
                std::uint32_t taken = s | kHeld;
                if (spinner) taken &= ~kSpinner;
                if (woken) taken &= ~kWoken;
                if (state_.compare_exchange_weak(s, taken, std::memory_order_acquire, std::memory_order_relaxed))
                    return;
                continue;
            }
            if (!spinner && !(s & kSpinner)) {
                std::uint32_t next = s | kSpinner;
                if (woken) next &= ~kWoken;
                if (!state_.compare_exchange_weak(s, next, std::memory_order_relaxed)) continue;
                spinner = true;
                woken = false;
                spins = 0;
                pause = 1;
                continue;
            }
            if (spinner && spins < kSpins) {
                // Looks at the word less and less often, so that the holder's own takes and releases stay in
                // its core's cache.
                for (int i = 0; i < pause; ++i) Relax();
                spins += pause;
                if (pause < kMaxPause) pause *= 2;
                continue;
            }
            // Sleep on the held lock: the spinner's place and the woken mark go with this thread.
            std::uint32_t asleep = ((s | kSleepers) & ~kWoken) + kSleepCount;
            if (spinner) asleep &= ~kSpinner;
            if (!state_.compare_exchange_weak(s, asleep, std::memory_order_relaxed)) continue;
            spinner = false;
            Futex(FUTEX_WAIT_PRIVATE, asleep);
            woken = true;
        }
    }

    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free, "the state word is the futex word");
    std::atomic<std::uint32_t> state_{0};
    std::atomic<const void*> owner_{nullptr};
    std::uint32_t depth_ = 0;  // only the owner touches it
};

using LockType = CriticalLock;
static_assert(sizeof(LockType) <= sizeof(CRITICAL_SECTION::Storage), "lock storage too small");
static_assert(alignof(LockType) <= alignof(CRITICAL_SECTION), "lock storage misaligned");
LockType* LockOf(CRITICAL_SECTION* s) { return std::launder(reinterpret_cast<LockType*>(s->Storage)); }
}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) { new (section->Storage) LockType; }
void DeleteCriticalSection(CRITICAL_SECTION* section) { LockOf(section)->~LockType(); }
void EnterCriticalSection(CRITICAL_SECTION* section) { LockOf(section)->Lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) { return LockOf(section)->TryLock() ? TRUE : FALSE; }
void LeaveCriticalSection(CRITICAL_SECTION* section) { LockOf(section)->Unlock(); }

// ---- module tables ----

static ModuleExports s_kernel32{
    "kernel32.dll",
    {
        WIN32_EXPORT(GetLastError), WIN32_EXPORT(InitializeCriticalSection), WIN32_EXPORT(DeleteCriticalSection),
        WIN32_EXPORT(EnterCriticalSection), WIN32_EXPORT(LeaveCriticalSection), WIN32_EXPORT(CreateThread),
        WIN32_EXPORT(ExitThread), WIN32_EXPORT(GetExitCodeThread), WIN32_EXPORT(GetCurrentThread),
        WIN32_EXPORT(GetCurrentThreadId), WIN32_EXPORT(SuspendThread), WIN32_EXPORT(ResumeThread),
        WIN32_EXPORT(SetThreadPriority), WIN32_EXPORT(GetThreadPriority), WIN32_EXPORT(CreateEventA),
        WIN32_EXPORT(SetEvent), WIN32_EXPORT(ResetEvent), WIN32_EXPORT(CreateSemaphoreA),
        WIN32_EXPORT(ReleaseSemaphore), WIN32_EXPORT(WaitForSingleObject), WIN32_EXPORT(WaitForMultipleObjects),
        WIN32_EXPORT(CloseHandle), WIN32_EXPORT(Sleep), WIN32_EXPORT(GetTickCount),
        WIN32_EXPORT(QueryPerformanceCounter), WIN32_EXPORT(QueryPerformanceFrequency), WIN32_EXPORT(GetSystemInfo),
        WIN32_EXPORT(GetLocalTime), WIN32_EXPORT(GetCurrentDirectoryA), WIN32_EXPORT(GetCurrentDirectoryW),
        WIN32_EXPORT(SetCurrentDirectoryA), WIN32_EXPORT(SetCurrentDirectoryW), WIN32_EXPORT(OutputDebugStringA),
        WIN32_EXPORT(OutputDebugStringW), WIN32_EXPORT(GetOEMCP), WIN32_EXPORT(ExitProcess), WIN32_EXPORT(MulDiv),
        WIN32_EXPORT(lstrlenA), WIN32_EXPORT(lstrlenW), WIN32_EXPORT(lstrcmpA), WIN32_EXPORT(lstrcmpW),
        WIN32_EXPORT(lstrcpyA), WIN32_EXPORT(lstrcpyW), WIN32_EXPORT(lstrcpynA), WIN32_EXPORT(lstrcpynW),
    }};

static ModuleExports s_winmmClock{"winmm.dll",
                                  {WIN32_EXPORT(timeGetTime), WIN32_EXPORT(timeBeginPeriod), WIN32_EXPORT(timeEndPeriod)}};

}  // namespace Win32
