// The system function table: loading, freeing, the wide-function probe and the wide string routines.
#include "Library/Main/Windows/DxWinAPI.h"

#include <atomic>
#include <mutex>

#include "Library/Main/DxChar.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Platform/Win32/Kernel32.h"
#include "Platform/Win32/Modules.h"

namespace RaZod {

WinAPIFunctionTable WinAPIData;

namespace {

struct LibraryInfo {
    const char* Name;
    int OnlyWhenLoaded;
};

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
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::atomic<int> s_loaded{0};

}  // namespace

const char* WinAPI_GetLibraryName(int index) {
    return index >= 0 && index < WinAPILibraryCount ? kLibraries[index].Name : nullptr;
}
int WinAPI_GetFunctionLibrary(int functionIndex) {
    return functionIndex >= 0 && functionIndex < WinAPIFunctionCount ? kFunctions[functionIndex].Library : -1;
}
const char* WinAPI_GetFunctionName(int functionIndex) {
    return functionIndex >= 0 && functionIndex < WinAPIFunctionCount ? kFunctions[functionIndex].Name : nullptr;
}

int WinAPI_LoadFunctions() {
    if (s_loaded.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> guard(TableLock());
    if (WinAPIData.LoadedFlag) return 0;

    for (int lib = 0; lib < WinAPILibraryCount; ++lib) {
        if (WinAPIData.Modules[lib] != nullptr) continue;
        WinAPIData.Modules[lib] = Win32::LoadLibraryA(kLibraries[lib].Name);
        if (kLibraries[lib].OnlyWhenLoaded && WinAPIData.Modules[lib] == nullptr) continue;
        for (int f = 0; f < WinAPIFunctionCount; ++f) {
            if (kFunctions[f].Library != lib) continue;
            WinAPIData.Functions[f] = Win32::GetProcAddress(WinAPIData.Modules[lib], kFunctions[f].Name);
        }
    }

    // The wide functions work when the wide current-directory query writes into the buffer.
    static char16_t probe[1024];
    probe[0] = 0xFFFF;
    if (auto getDirectory = WINAPI_FN(GetCurrentDirectoryW)) getDirectory(1024, probe);
    WinAPIData.WideUsable = probe[0] != 0xFFFF ? 1 : 0;

    WinAPIData.LoadedFlag = 1;
    s_loaded.store(1, std::memory_order_release);
    return 0;
}

int WinAPI_FreeFunctions() {
    std::lock_guard<std::mutex> guard(TableLock());
    if (!WinAPIData.LoadedFlag) return 0;
    s_loaded.store(0, std::memory_order_release);
    for (int lib = 0; lib < WinAPILibraryCount; ++lib) {
        if (WinAPIData.Modules[lib] != nullptr) Win32::FreeLibrary(WinAPIData.Modules[lib]);
        WinAPIData.Modules[lib] = nullptr;
    }
    for (int f = 0; f < WinAPIFunctionCount; ++f) WinAPIData.Functions[f] = nullptr;
    WinAPIData.WideUsable = 0;
    WinAPIData.LoadedFlag = 0;
    return 0;
}

namespace Win32Shcore {
using SetProcessDpiAwarenessFunction = Win32::HRESULT (*)(int);
}

void WinAPI_EnsureLoaded() {
    if (s_loaded.load(std::memory_order_acquire)) return;
    WinAPI_LoadFunctions();
    if (void* f = WinAPIData.Functions[WinAPIIndex_SetProcessDpiAwareness])
        reinterpret_cast<Win32Shcore::SetProcessDpiAwarenessFunction>(f)(1);
}

// The library's own wide routines, used when the system's wide functions do not work.
namespace {
int OwnLength(const char16_t* text) {
    int n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}
}  // namespace

int WinAPI_CompareStringWide(const char16_t* a, const char16_t* b) {
    if (WinAPIData.WideUsable && WINAPI_HAS(lstrcmpW)) return WINAPI_FN(lstrcmpW)(a, b);
    while (*a && *a == *b) ++a, ++b;
    return static_cast<int>(*a) - static_cast<int>(*b);
}

char16_t* WinAPI_CopyStringWide(char16_t* destination, const char16_t* source) {
    if (WinAPIData.WideUsable && WINAPI_HAS(lstrcpyW)) return WINAPI_FN(lstrcpyW)(destination, source);
    char16_t* d = destination;
    while ((*d++ = *source++) != 0) {
    }
    return destination;
}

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
    ~NarrowText() {
        if (m_heap) DXFREE(m_heap);
    }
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

void WinAPI_OutputDebugStringW(const char16_t* text) {
    if (WinAPIData.WideUsable) {
        if (WINAPI_HAS(OutputDebugStringW)) WINAPI_FN(OutputDebugStringW)(text);
        return;
    }
    NarrowText narrow(text);
    if (narrow.Failed() || !WINAPI_HAS(OutputDebugStringA)) return;
    WINAPI_FN(OutputDebugStringA)(narrow.Get());
}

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
    Win32::DWORD length = WINAPI_FN(GetCurrentDirectoryA)(sizeof narrow, narrow);
    if (length == 0 || length >= sizeof narrow) return 0;
    if (buffer != nullptr && bufferLength > 0)
        Char_ConvertString(narrow, -1, Char_GetNarrowCodeFormat(), buffer,
                           static_cast<std::uint32_t>(bufferLength * sizeof(char16_t)), Char_GetWideCodeFormat());
    return length * 2;
}

namespace {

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
    MainThreadRequest Request;
    Win32::CLSID ClassId;
    void* Outer;
    Win32::DWORD ClassContext;
    Win32::IID InterfaceId;
    void** Result;
};

int WinAPI_CoCreateInstanceRequest(MainThreadRequest* request) {
    auto* r = reinterpret_cast<CoCreateInstanceRequestRecord*>(request);
    return CallCoCreateInstance(r->ClassId, r->Outer, r->ClassContext, r->InterfaceId, r->Result);
}

}  // namespace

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
    if (!ASyncLoad_IsLoadingThread()) {
        // Only loading threads are served by the request queue (the request logs the refusal).
        ASyncLoad_RequestMainThread(&record.Request);
        if (result) *result = nullptr;
        return Win32::E_FAIL;
    }
    return static_cast<Win32::HRESULT>(ASyncLoad_RequestMainThread(&record.Request));
}

}  // namespace RaZod
