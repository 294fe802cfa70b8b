// The system function table: loading, freeing, the wide-function probe and the wide string routines.
#include "Library/Main/Windows/DxWinAPI.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"

namespace RaZod {

// The process-wide table: a module handle per library, one entry per function, the loaded flag and
// the wide-usable flag. WinAPI_LoadFunctions fills it and WinAPI_FreeFunctions empties it, both
// while holding TableLock.
WinAPIFunctionTable WinAPIData;

namespace {

// A library row of the list file: the name given to LoadLibraryA and whether its functions are
// looked up only when that load succeeds.
struct LibraryInfo {
    const char* Name;
    // When nonzero, a failed load skips the lookups for this library and leaves its function
    // entries as they were.
    int OnlyWhenLoaded;
};

// The list file is expanded with only WINAPI_LIBRARY producing text. The index argument is
// dropped, so rows are positional and the list must declare its libraries in index order.
const LibraryInfo kLibraries[WinAPILibraryCount] = {
#define WINAPI_LIBRARY(index, name, onlyWhenLoaded) {name, onlyWhenLoaded},
#define WINAPI_FUNCTION(library, name)
#include "Library/Main/Windows/DxWinAPIList.inc"
#undef WINAPI_LIBRARY
#undef WINAPI_FUNCTION
};

struct FunctionInfo {
    int Library;
    const char* Name;
};

// The same list is expanded for functions only. The name is stringised, so the lookup name is
// exactly the identifier written in the list, and position f here is the function index f used by
// WinAPI_Entry.
const FunctionInfo kFunctions[WinAPIFunctionCount] = {
#define WINAPI_LIBRARY(index, name, onlyWhenLoaded)
#define WINAPI_FUNCTION(library, name) {library, #name},
#include "Library/Main/Windows/DxWinAPIList.inc"
#undef WINAPI_LIBRARY
#undef WINAPI_FUNCTION
};

// Two threads that need the table first at once must not both fill it: loading and freeing are serialised,
// and the loaded flag is published only after the table is complete.
std::mutex& TableLock() {
    // Allocated once and never deleted, so the lock is still usable from code that runs during
    // static destruction.
    static std::mutex* lock = new std::mutex;
    return *lock;
}
// The lock-free fast-path flag. An acquire load that reads 1 also sees every entry, LoadedFlag and
// WideUsable, because they are all written before the release store. LoadedFlag holds the same
// state and is read under the lock.
std::atomic<int> s_loaded{0};

// The marks of the running library threads. Threads start and end seldom, so a lock and a short list do.
struct ThreadMark {
    const void* Key;
    const char* Name;
};
// The 65th and later running threads are not named; they only raise Unlisted.
constexpr int kMaxThreadMarks = 64;
struct ThreadMarks {
    std::mutex Lock;
    std::condition_variable Ended;
    ThreadMark List[kMaxThreadMarks];
    int Count = 0;
    int Unlisted = 0;  // marks beyond the list: counted, not named
};
ThreadMarks& Marks() {
    static ThreadMarks* marks = new ThreadMarks;
    return *marks;
}

// A thread its owner has seen end may not have removed its mark yet: the emptying of the table waits this long
// for the marks to go before it refuses.
constexpr int kThreadEndWaitMilliseconds = 5000;

// Builds one message naming the listed threads, writes it to stderr and to the log, then aborts.
// It never returns, so the table is never cleared while marks remain.
[[noreturn]] void RefuseToFree() {
    char text[1024];
    int length = std::snprintf(text, sizeof text,
                               "WinAPI_FreeFunctions: the system function table is not emptied while library "
                               "threads call through it:");
    {
        ThreadMarks& m = Marks();
        std::lock_guard<std::mutex> guard(m.Lock);
        // snprintf returns the length it would have written, so once the text fills the buffer,
        // length reaches or passes its size and the loop stops. The first name gets no comma,
        // giving ": a, b" followed by " and 3 more".
        for (int i = 0; i < m.Count && length > 0 && length < static_cast<int>(sizeof text); ++i)
            length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%s %s",
                                    i ? "," : "", m.List[i].Name);
        if (m.Unlisted > 0 && length > 0 && length < static_cast<int>(sizeof text))
            std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), " and %d more", m.Unlisted);
    }
    std::fprintf(stderr, "%s. End them through the library's end first, or replace single entries.\n", text);
    std::fflush(stderr);
    // The log takes UTF-16, so each byte is widened unit for unit. Stopping at 1022 characters
    // leaves index 1022 for the newline and 1023 for the terminator.
    char16_t wide[1024];
    int n = 0;
    for (; text[n] && n < 1022; ++n) wide[n] = static_cast<unsigned char>(text[n]);
    wide[n++] = u'\n';
    wide[n] = 0;
    Log_AddTextUtf16(wide);
    std::abort();
}

// Handed to the new thread on the heap. Its address is the thread's mark key, so each running
// library thread has its own key.
struct LibraryThreadStart {
    Win32::LPTHREAD_START_ROUTINE Function;
    void* Parameter;
};

// Runs the caller's routine and removes the mark only afterwards, so waiters count this thread
// until its routine has returned. The thread frees its own start record.
Win32::DWORD LibraryThreadEntry(void* parameter) {
    auto* start = static_cast<LibraryThreadStart*>(parameter);
    const Win32::DWORD result = start->Function(start->Parameter);
    WinAPI_MarkThreadEnded(start);
    delete start;
    return result;
}

}  // namespace

// An index out of range gives null here (and -1 in WinAPI_GetFunctionLibrary) instead of reading
// past the tables.
const char* WinAPI_GetLibraryName(int index) {
    return index >= 0 && index < WinAPILibraryCount ? kLibraries[index].Name : nullptr;
}
int WinAPI_GetFunctionLibrary(int functionIndex) {
    return functionIndex >= 0 && functionIndex < WinAPIFunctionCount ? kFunctions[functionIndex].Library : -1;
}
const char* WinAPI_GetFunctionName(int functionIndex) {
    return functionIndex >= 0 && functionIndex < WinAPIFunctionCount ? kFunctions[functionIndex].Name : nullptr;
}

// A full list does not fail the call. The thread is counted in Unlisted, so counts and waits still
// include it, though its name is never reported.
void WinAPI_MarkThreadRunning(const void* key, const char* name) {
    ThreadMarks& m = Marks();
    std::lock_guard<std::mutex> guard(m.Lock);
    if (m.Count < kMaxThreadMarks)
        m.List[m.Count++] = {key, name};
    else
        ++m.Unlisted;
}

// Searches from the newest mark and fills the found slot with the last mark, so order is not kept:
// ending A in A,B,C leaves C,B. A key that is not listed is taken to be one of the unlisted
// threads and lowers that count.
void WinAPI_MarkThreadEnded(const void* key) {
    ThreadMarks& m = Marks();
    {
        std::lock_guard<std::mutex> guard(m.Lock);
        int i = m.Count - 1;
        while (i >= 0 && m.List[i].Key != key) --i;
        if (i >= 0)
            m.List[i] = m.List[--m.Count];
        else if (m.Unlisted > 0)
            --m.Unlisted;
    }
    // Notifies after the lock is released, so a waiter that wakes can take the lock at once.
    m.Ended.notify_all();
}

int WinAPI_RunningThreadCount() {
    ThreadMarks& m = Marks();
    std::lock_guard<std::mutex> guard(m.Lock);
    return m.Count + m.Unlisted;
}

// Waits up to the given time and returns the number of marks still present; zero means every
// thread has ended. The predicate is rechecked after spurious wakeups, and the call returns at
// once when nothing is running.
int WinAPI_WaitForThreadsToEnd(int milliseconds) {
    ThreadMarks& m = Marks();
    std::unique_lock<std::mutex> hold(m.Lock);
    m.Ended.wait_for(hold, std::chrono::milliseconds(milliseconds), [&m] { return m.Count + m.Unlisted == 0; });
    return m.Count + m.Unlisted;
}

// Loads the table first, because the thread is created through it. The mark is added before
// CreateThread, so a thread that ends quickly never tries to remove a mark that does not exist
// yet. When creation fails, the mark and the record are undone and null is returned.
Win32::HANDLE WinAPI_CreateLibraryThread(const char* name, Win32::LPTHREAD_START_ROUTINE function, void* parameter,
                                         Win32::DWORD* id) {
    WinAPI_EnsureLoaded();
    auto* start = new (std::nothrow) LibraryThreadStart{function, parameter};
    if (start == nullptr) return nullptr;
    WinAPI_MarkThreadRunning(start, name);
    Win32::HANDLE thread = WINAPI_FN(CreateThread)(nullptr, 0, LibraryThreadEntry, start, 0, id);
    if (thread == nullptr) {
        WinAPI_MarkThreadEnded(start);
        delete start;
    }
    return thread;
}

// Double-checked loading. The atomic flag answers without the lock once the table is loaded; under
// the lock, LoadedFlag is checked again so a thread that waited does not load a second time.
// Always returns 0, even when libraries or functions are missing.
int WinAPI_LoadFunctions() {
    if (s_loaded.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> guard(TableLock());
    if (WinAPIData.LoadedFlag) return 0;

    for (int lib = 0; lib < WinAPILibraryCount; ++lib) {
        // A library whose handle is already set is skipped entirely, lookups included, so its
        // entries keep their values.
        if (WinAPIData.Modules[lib] != nullptr) continue;
        WinAPIData.Modules[lib] = Win32::LoadLibraryA(kLibraries[lib].Name);
        if (kLibraries[lib].OnlyWhenLoaded && WinAPIData.Modules[lib] == nullptr) continue;
        for (int f = 0; f < WinAPIFunctionCount; ++f) {
            if (kFunctions[f].Library != lib) continue;
            // Each library scans the whole function list for its own entries. The release store
            // pairs with the acquire loads of readers that do not take the lock.
            WinAPI_Entry(f).store(Win32::GetProcAddress(WinAPIData.Modules[lib], kFunctions[f].Name),
                                  std::memory_order_release);
        }
    }

    // The wide functions work when the wide current-directory query writes into the buffer.
    static char16_t probe[1024];
    // A sentinel in the first unit. If the wide query is missing or writes nothing, the sentinel
    // stays and the wrappers take their narrow paths. The static buffer is only touched under
    // TableLock.
    probe[0] = 0xFFFF;
    if (auto getDirectory = WINAPI_FN(GetCurrentDirectoryW)) getDirectory(1024, probe);
    WinAPIData.WideUsable = probe[0] != 0xFFFF ? 1 : 0;

    // Both flags are set last, so a thread that sees the table as loaded also sees every entry and
    // WideUsable.
    WinAPIData.LoadedFlag = 1;
    s_loaded.store(1, std::memory_order_release);
    return 0;
}

int WinAPI_FreeFunctions() {
    // Waits up to kThreadEndWaitMilliseconds for library threads to drop their marks, before
    // taking TableLock. If any marks remain, it aborts rather than clear entries those threads may
    // still call through.
    if (WinAPI_WaitForThreadsToEnd(kThreadEndWaitMilliseconds) > 0) RefuseToFree();
    std::lock_guard<std::mutex> guard(TableLock());
    if (!WinAPIData.LoadedFlag) return 0;
    // Cleared before the modules are freed, so fast-path callers stop treating the table as loaded
    // first.
    s_loaded.store(0, std::memory_order_release);
    for (int lib = 0; lib < WinAPILibraryCount; ++lib) {
        if (WinAPIData.Modules[lib] != nullptr) Win32::FreeLibrary(WinAPIData.Modules[lib]);
        WinAPIData.Modules[lib] = nullptr;
    }
    // The entries are nulled, so a later read finds null instead of an address inside a module
    // that has just been freed.
    for (int f = 0; f < WinAPIFunctionCount; ++f) WinAPI_Entry(f).store(nullptr, std::memory_order_release);
    WinAPIData.WideUsable = 0;
    WinAPIData.LoadedFlag = 0;
    return 0;
}

namespace Win32Shcore {
using SetProcessDpiAwarenessFunction = Win32::HRESULT (*)(int);
}

// Loads the table on first use, then calls SetProcessDpiAwareness with 1 if that entry was found.
// After WinAPI_FreeFunctions, the next call loads the table again and repeats the DPI call.
void WinAPI_EnsureLoaded() {
    if (s_loaded.load(std::memory_order_acquire)) return;
    WinAPI_LoadFunctions();
    if (void* f = WinAPI_Entry(WinAPIIndex_SetProcessDpiAwareness).load(std::memory_order_acquire))
        reinterpret_cast<Win32Shcore::SetProcessDpiAwarenessFunction>(f)(1);
}

// The library's own wide routines, used when the system's wide functions do not work.
namespace {
// A null text counts as length 0.
int OwnLength(const char16_t* text) {
    int n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}
}  // namespace

// Uses lstrcmpW only when the wide functions work. Otherwise it compares unit by unit and returns
// the difference of the first unequal units, so "ab" against "ac" gives 'b' - 'c' = -1. On this
// path neither argument may be null.
int WinAPI_CompareStringWide(const char16_t* a, const char16_t* b) {
    if (WinAPIData.WideUsable && WINAPI_HAS(lstrcmpW)) return WINAPI_FN(lstrcmpW)(a, b);
    while (*a && *a == *b) ++a, ++b;
    return static_cast<int>(*a) - static_cast<int>(*b);
}

// The own path copies the terminator too, so the destination must hold the source length plus one
// unit.
char16_t* WinAPI_CopyStringWide(char16_t* destination, const char16_t* source) {
    if (WinAPIData.WideUsable && WINAPI_HAS(lstrcpyW)) return WINAPI_FN(lstrcpyW)(destination, source);
    char16_t* d = destination;
    while ((*d++ = *source++) != 0) {
    }
    return destination;
}

// Copies at most count - 1 units and always terminates the result when count is positive: count 3
// with "hello" gives "he". A count of zero or less writes nothing.
char16_t* WinAPI_CopyStringWideN(char16_t* destination, const char16_t* source, int count) {
    if (WinAPIData.WideUsable && WINAPI_HAS(lstrcpynW)) return WINAPI_FN(lstrcpynW)(destination, source, count);
    if (count <= 0) return destination;
    int i = 0;
    for (; i < count - 1 && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

int WinAPI_StringLengthWide(const char16_t* text) {
    if (WinAPIData.WideUsable && WINAPI_HAS(lstrlenW)) return WINAPI_FN(lstrlenW)(text);
    return OwnLength(text);
}

namespace {

// One input text of a converting wrapper, in the narrow char-code format: on the stack up to 512 bytes,
// from the tracked allocator above that. A null text stays null; Failed() tells that no buffer could be had.
class NarrowText {
public:
    // Reserves 6 bytes per wide unit plus 16 bytes. For example, 80 units need 496 bytes and fit
    // on the stack, while 83 units need 514 bytes and go to the tracked allocator.
    explicit NarrowText(const char16_t* text) {
        if (text == nullptr) return;
        int units = OwnLength(text);
        std::size_t size = static_cast<std::size_t>(units) * 6 + 16;
        char* buffer = m_stack;
        if (size > sizeof m_stack) {
            m_heap = static_cast<char*>(DXALLOC(size));
            if (m_heap == nullptr) {
                m_failed = true;
                return;
            }
            buffer = m_heap;
        }
        Char_ConvertString(text, -1, Char_GetWideCodeFormat(), buffer, static_cast<std::uint32_t>(size),
                           Char_GetNarrowCodeFormat());
        m_text = buffer;
    }
    // Frees only a heap buffer. Get() points into this object's storage, so it is valid only while
    // the NarrowText lives.
    ~NarrowText() {
        if (m_heap) DXFREE(m_heap);
    }
    // Copying is deleted because m_text may point into the object's own m_stack.
    NarrowText(const NarrowText&) = delete;
    NarrowText& operator=(const NarrowText&) = delete;
    const char* Get() const { return m_text; }
    bool Failed() const { return m_failed; }

private:
    char m_stack[512];
    char* m_heap = nullptr;
    const char* m_text = nullptr;
    bool m_failed = false;
};

}  // namespace

// On the wide path the text is passed through unchanged; otherwise it is converted first, and a
// null text reaches the narrow function as null. If the allocation fails or the function is
// missing, the output is dropped silently.
void WinAPI_OutputDebugStringW(const char16_t* text) {
    if (WinAPIData.WideUsable) {
        if (WINAPI_HAS(OutputDebugStringW)) WINAPI_FN(OutputDebugStringW)(text);
        return;
    }
    NarrowText narrow(text);
    if (narrow.Failed() || !WINAPI_HAS(OutputDebugStringA)) return;
    WINAPI_FN(OutputDebugStringA)(narrow.Get());
}

// Returns 0 when the needed function is missing or the conversion buffer cannot be allocated.
Win32::BOOL WinAPI_SetCurrentDirectoryW(const char16_t* path) {
    if (WinAPIData.WideUsable) return WINAPI_HAS(SetCurrentDirectoryW) ? WINAPI_FN(SetCurrentDirectoryW)(path) : 0;
    NarrowText narrow(path);
    if (narrow.Failed() || !WINAPI_HAS(SetCurrentDirectoryA)) return 0;
    return WINAPI_FN(SetCurrentDirectoryA)(narrow.Get());
}

Win32::DWORD WinAPI_GetCurrentDirectoryW(Win32::DWORD bufferLength, char16_t* buffer) {
    if (WinAPIData.WideUsable)
        return WINAPI_HAS(GetCurrentDirectoryW) ? WINAPI_FN(GetCurrentDirectoryW)(bufferLength, buffer) : 0;
    if (!WINAPI_HAS(GetCurrentDirectoryA)) return 0;
    // The narrow result, converted back into the caller's buffer; the count is twice the narrow length.
    char narrow[4096];
    // The narrow query writes into a fixed 4096-byte buffer. A result of zero, or one at least the
    // buffer size (the size the query would need), makes this wrapper return 0.
    Win32::DWORD length = WINAPI_FN(GetCurrentDirectoryA)(sizeof narrow, narrow);
    if (length == 0 || length >= sizeof narrow) return 0;
    // A null buffer or a zero length still returns the count, without converting anything.
    if (buffer != nullptr && bufferLength > 0)
        Char_ConvertString(narrow, -1, Char_GetNarrowCodeFormat(), buffer,
                           static_cast<std::uint32_t>(bufferLength * sizeof(char16_t)), Char_GetWideCodeFormat());
    return length * 2;
}

namespace {

// Reads the entry straight from Functions. When the entry is missing, the result pointer is
// cleared and REGDB_E_CLASSNOTREG is returned, the answer given for an unregistered class.
Win32::HRESULT CallCoCreateInstance(const Win32::CLSID& classId, void* outer, Win32::DWORD classContext,
                                    const Win32::IID& interfaceId, void** result) {
    void* create = WinAPIData.Functions[WinAPIIndex_CoCreateInstance];
    if (create == nullptr) {
        if (result) *result = nullptr;
        return Win32::REGDB_E_CLASSNOTREG;
    }
    return reinterpret_cast<COMCreateInstanceFunction>(create)(classId, outer, classContext, interfaceId, result);
}

// The main-thread request of a loading thread's CoCreateInstance: the arguments copied, identifiers by value.
struct CoCreateInstanceRequestRecord {
    // Must stay the first member: the callback casts the MainThreadRequest pointer it receives
    // back to the whole record.
    MainThreadRequest Request;
    Win32::CLSID ClassId;
    void* Outer;
    Win32::DWORD ClassContext;
    Win32::IID InterfaceId;
    void** Result;
};

// Runs when the main thread serves the request and returns the creation result as an int. The
// loading thread's wrapper casts the queue's return value back to an HRESULT.
int WinAPI_CoCreateInstanceRequest(MainThreadRequest* request) {
    auto* r = reinterpret_cast<CoCreateInstanceRequestRecord*>(request);
    return CallCoCreateInstance(r->ClassId, r->Outer, r->ClassContext, r->InterfaceId, r->Result);
}

}  // namespace

// ---- same arguments: the narrow function takes exactly the wide function's arguments ----

namespace {
// The wide function when the wide functions work, else the narrow one, typed as the wide one; null when the
// system lacks it (the wrapper then answers like a failed call).
template <class F>
F WideOrNarrow(int wide, int narrow) {
    // Chooses at every call, so a change to WideUsable made by loading or freeing takes effect at
    // once. The chosen entry is cast to the wide function's type in both cases.
    return reinterpret_cast<F>(WinAPIData.WideUsable ? WinAPIData.Functions[wide] : WinAPIData.Functions[narrow]);
}
}  // namespace

// Each use defines WinAPI_<Name>W, with Parameters as the parenthesised parameter list and
// Arguments as the parenthesised call list. A missing function gives a value-initialised result: 0
// for BOOL, LONG and LRESULT, and null for handles.
#define WINAPI_SAME_ARGUMENTS(Result, Name, Parameters, Arguments)                                              \
    Result WinAPI_##Name##W Parameters {                                                                         \
        auto f = WideOrNarrow<decltype(&Win32::Name##W)>(WinAPIIndex_##Name##W, WinAPIIndex_##Name##A);          \
        return f ? f Arguments : Result();                                                                       \
    }

WINAPI_SAME_ARGUMENTS(Win32::LRESULT, DefWindowProc,
                      (Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam),
                      (window, message, wParam, lParam))
WINAPI_SAME_ARGUMENTS(Win32::LRESULT, DispatchMessage, (const Win32::MSG* message), (message))
WINAPI_SAME_ARGUMENTS(Win32::LONG, GetWindowLong, (Win32::HWND window, int index), (window, index))
WINAPI_SAME_ARGUMENTS(Win32::LONG, SetWindowLong, (Win32::HWND window, int index, Win32::LONG value), (window, index, value))
WINAPI_SAME_ARGUMENTS(Win32::BOOL, IsDialogMessage, (Win32::HWND dialog, Win32::MSG* message), (dialog, message))
WINAPI_SAME_ARGUMENTS(Win32::HCURSOR, LoadCursor, (Win32::HINSTANCE instance, const char16_t* name), (instance, name))
WINAPI_SAME_ARGUMENTS(Win32::HICON, LoadIcon, (Win32::HINSTANCE instance, const char16_t* name), (instance, name))
WINAPI_SAME_ARGUMENTS(Win32::BOOL, PeekMessage,
                      (Win32::MSG* message, Win32::HWND window, Win32::UINT filterMin, Win32::UINT filterMax, Win32::UINT remove),
                      (message, window, filterMin, filterMax, remove))
WINAPI_SAME_ARGUMENTS(Win32::BOOL, PostMessage,
                      (Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam),
                      (window, message, wParam, lParam))
WINAPI_SAME_ARGUMENTS(Win32::LRESULT, SendMessage,
                      (Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam),
                      (window, message, wParam, lParam))
WINAPI_SAME_ARGUMENTS(Win32::BOOL, SystemParametersInfo, (Win32::UINT action, Win32::UINT uiParam, void* pvParam, Win32::UINT winIni),
                      (action, uiParam, pvParam, winIni))

#undef WINAPI_SAME_ARGUMENTS

// ---- converting wrappers ----

namespace {
// A narrow result text converted back into the caller's wide buffer of `units` code units.
void WidenInto(const char* narrow, char16_t* out, std::size_t units) {
    // A null buffer or a zero length writes nothing. The size is passed in bytes, so 260 units
    // become 520 bytes.
    if (out == nullptr || units == 0) return;
    Char_ConvertString(narrow, -1, Char_GetNarrowCodeFormat(), out, static_cast<std::uint32_t>(units * sizeof(char16_t)),
                       Char_GetWideCodeFormat());
}

// Numeric fields are copied as they are; only the two names need converting, into their fixed
// arrays of MAX_PATH and 14 units.
void WidenFindData(const Win32::WIN32_FIND_DATAA& narrow, Win32::WIN32_FIND_DATAW* wide) {
    wide->dwFileAttributes = narrow.dwFileAttributes;
    wide->ftCreationTime = narrow.ftCreationTime;
    wide->ftLastAccessTime = narrow.ftLastAccessTime;
    wide->ftLastWriteTime = narrow.ftLastWriteTime;
    wide->nFileSizeHigh = narrow.nFileSizeHigh;
    wide->nFileSizeLow = narrow.nFileSizeLow;
    wide->dwReserved0 = narrow.dwReserved0;
    wide->dwReserved1 = narrow.dwReserved1;
    WidenInto(narrow.cFileName, wide->cFileName, Win32::MAX_PATH);
    WidenInto(narrow.cAlternateFileName, wide->cAlternateFileName, 14);
}

// The narrow forms that the stand-ins do not declare, typed here from their wide forms.
using MessageBoxAFunction = int (*)(Win32::HWND, const char*, const char*, Win32::UINT);
using SetWindowTextAFunction = Win32::BOOL (*)(Win32::HWND, const char*);
using FindWindowAFunction = Win32::HWND (*)(const char*, const char*);
using UnregisterClassAFunction = Win32::BOOL (*)(const char*, Win32::HINSTANCE);
}  // namespace

// On the wide path, a missing function answers INVALID_HANDLE_VALUE, as a failed open would. The
// narrow path converts the path first.
Win32::HANDLE WinAPI_CreateFileW(const char16_t* path, Win32::DWORD access, Win32::DWORD shareMode,
                                 Win32::SECURITY_ATTRIBUTES* security, Win32::DWORD disposition, Win32::DWORD flags,
                                 Win32::HANDLE templateFile) {
    if (WinAPIData.WideUsable)
        return WINAPI_HAS(CreateFileW) ? WINAPI_FN(CreateFileW)(path, access, shareMode, security, disposition, flags, templateFile)
                                       : Win32::INVALID_HANDLE_VALUE;
    NarrowText narrow(path);
    if (narrow.Failed() || !WINAPI_HAS(CreateFileA)) return nullptr;
    return WINAPI_FN(CreateFileA)(narrow.Get(), access, shareMode, security, disposition, flags, templateFile);
}

Win32::BOOL WinAPI_DeleteFileW(const char16_t* path) {
    if (WinAPIData.WideUsable) return WINAPI_HAS(DeleteFileW) ? WINAPI_FN(DeleteFileW)(path) : 0;
    NarrowText narrow(path);
    if (narrow.Failed() || !WINAPI_HAS(DeleteFileA)) return 0;
    return WINAPI_FN(DeleteFileA)(narrow.Get());
}

// The handle from the narrow call is later used unchanged by WinAPI_FindNextFileW. The found
// record is widened only when the search succeeded and data is given.
Win32::HANDLE WinAPI_FindFirstFileW(const char16_t* pattern, Win32::WIN32_FIND_DATAW* data) {
    if (WinAPIData.WideUsable)
        return WINAPI_HAS(FindFirstFileW) ? WINAPI_FN(FindFirstFileW)(pattern, data) : Win32::INVALID_HANDLE_VALUE;
    NarrowText narrow(pattern);
    if (narrow.Failed() || !WINAPI_HAS(FindFirstFileA)) return nullptr;
    Win32::WIN32_FIND_DATAA found{};
    Win32::HANDLE search = WINAPI_FN(FindFirstFileA)(narrow.Get(), &found);
    if (search != Win32::INVALID_HANDLE_VALUE && data) WidenFindData(found, data);
    return search;
}

// Follows the same rule as the first search: the record is widened only on success and when data
// is not null.
Win32::BOOL WinAPI_FindNextFileW(Win32::HANDLE search, Win32::WIN32_FIND_DATAW* data) {
    if (WinAPIData.WideUsable) return WINAPI_HAS(FindNextFileW) ? WINAPI_FN(FindNextFileW)(search, data) : 0;
    if (!WINAPI_HAS(FindNextFileA)) return 0;
    Win32::WIN32_FIND_DATAA found{};
    Win32::BOOL ok = WINAPI_FN(FindNextFileA)(search, &found);
    if (ok && data) WidenFindData(found, data);
    return ok;
}

// The narrow count is returned unchanged. The text is widened only when it fits the 4096-byte
// buffer, and it is converted into at most bufferLength units.
Win32::DWORD WinAPI_GetTempPathW(Win32::DWORD bufferLength, char16_t* buffer) {
    if (WinAPIData.WideUsable) return WINAPI_HAS(GetTempPathW) ? WINAPI_FN(GetTempPathW)(bufferLength, buffer) : 0;
    if (!WINAPI_HAS(GetTempPathA)) return 0;
    char narrow[4096];
    Win32::DWORD result = WINAPI_FN(GetTempPathA)(sizeof narrow, narrow);
    if (result > 0 && result < sizeof narrow) WidenInto(narrow, buffer, bufferLength);
    return result;
}

// The name is widened on the assumption that the caller's result holds MAX_PATH units. A zero
// return leaves the result untouched.
Win32::UINT WinAPI_GetTempFileNameW(const char16_t* path, const char16_t* prefix, Win32::UINT unique, char16_t* result) {
    if (WinAPIData.WideUsable)
        return WINAPI_HAS(GetTempFileNameW) ? WINAPI_FN(GetTempFileNameW)(path, prefix, unique, result) : 0;
    NarrowText narrowPath(path), narrowPrefix(prefix);
    if (narrowPath.Failed() || narrowPrefix.Failed() || !WINAPI_HAS(GetTempFileNameA)) return 0;
    char name[4096];
    Win32::UINT value = WINAPI_FN(GetTempFileNameA)(narrowPath.Get(), narrowPrefix.Get(), unique, name);
    if (value != 0) WidenInto(name, result, Win32::MAX_PATH);
    return value;
}

int WinAPI_MessageBoxW(Win32::HWND owner, const char16_t* text, const char16_t* caption, Win32::UINT type) {
    if (WinAPIData.WideUsable) return WINAPI_HAS(MessageBoxW) ? WINAPI_FN(MessageBoxW)(owner, text, caption, type) : 0;
    NarrowText narrowText(text), narrowCaption(caption);
    // The narrow entry is read raw from Functions and cast to the narrow type declared above.
    void* f = WinAPIData.Functions[WinAPIIndex_MessageBoxA];
    if (narrowText.Failed() || narrowCaption.Failed() || f == nullptr) return 0;
    return reinterpret_cast<MessageBoxAFunction>(f)(owner, narrowText.Get(), narrowCaption.Get(), type);
}

Win32::BOOL WinAPI_SetWindowTextW(Win32::HWND window, const char16_t* text) {
    if (WinAPIData.WideUsable) return WINAPI_HAS(SetWindowTextW) ? WINAPI_FN(SetWindowTextW)(window, text) : 0;
    NarrowText narrow(text);
    void* f = WinAPIData.Functions[WinAPIIndex_SetWindowTextA];
    if (narrow.Failed() || f == nullptr) return 0;
    return reinterpret_cast<SetWindowTextAFunction>(f)(window, narrow.Get());
}

Win32::HWND WinAPI_FindWindowW(const char16_t* className, const char16_t* title) {
    if (WinAPIData.WideUsable) return WINAPI_HAS(FindWindowW) ? WINAPI_FN(FindWindowW)(className, title) : nullptr;
    NarrowText narrowClass(className), narrowTitle(title);
    void* f = WinAPIData.Functions[WinAPIIndex_FindWindowA];
    if (narrowClass.Failed() || narrowTitle.Failed() || f == nullptr) return nullptr;
    return reinterpret_cast<FindWindowAFunction>(f)(narrowClass.Get(), narrowTitle.Get());
}

Win32::BOOL WinAPI_UnregisterClassW(const char16_t* className, Win32::HINSTANCE instance) {
    if (WinAPIData.WideUsable) return WINAPI_HAS(UnregisterClassW) ? WINAPI_FN(UnregisterClassW)(className, instance) : 0;
    NarrowText narrow(className);
    void* f = WinAPIData.Functions[WinAPIIndex_UnregisterClassA];
    if (narrow.Failed() || f == nullptr) return 0;
    return reinterpret_cast<UnregisterClassAFunction>(f)(narrow.Get(), instance);
}

// With onLoadingThread zero, or when already on the main thread, the object is created directly.
// Otherwise the arguments are copied into a record on this thread's stack and passed to the
// main-thread queue by address.
Win32::HRESULT WinAPI_CoCreateInstanceFromAnyThread(const Win32::CLSID& classId, void* outer, Win32::DWORD classContext,
                                                    const Win32::IID& interfaceId, void** result, int onLoadingThread) {
    WinAPI_EnsureLoaded();
    // On the main thread itself the object is created directly: a request to oneself would never be served.
    if (!onLoadingThread || ASyncLoad_IsMainThread()) return CallCoCreateInstance(classId, outer, classContext, interfaceId, result);
    CoCreateInstanceRequestRecord record{};
    record.Request.RequestCallback = WinAPI_CoCreateInstanceRequest;
    record.ClassId = classId;
    record.Outer = outer;
    record.ClassContext = classContext;
    record.InterfaceId = interfaceId;
    record.Result = result;
    // A thread that is neither the main thread nor a loading thread still sends the request, then
    // clears the result and answers E_FAIL whatever the queue did.
    if (!ASyncLoad_IsLoadingThread()) {
        // Only loading threads are served by the request queue (the request logs the refusal).
        ASyncLoad_RequestMainThread(&record.Request);
        if (result) *result = nullptr;
        return Win32::E_FAIL;
    }
    // On a loading thread, the queue's return value is taken as the creation's HRESULT.
    return static_cast<Win32::HRESULT>(ASyncLoad_RequestMainThread(&record.Request));
}

}  // namespace RaZod
