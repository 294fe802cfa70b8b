// CoCreateInstance over the table of the stand-ins' COM classes, task memory and PROPVARIANT clearing.
#include "Platform/Win32/shell/Com.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "Platform/Win32/kernel/Modules.h"

namespace Win32 {

namespace {

// One registered class: the id that CoCreateInstance compares with IsEqualGUID, and the function
// that makes its object.
struct ComClass {
    CLSID ClassId;
    ComCreateFunction Create;
};

// The table and its lock live in function statics, so a ComClassRegistration that runs during
// another file's static initialisation finds them built on first use, whatever order the files are
// initialised in.
std::mutex& ClassLock() {
    static std::mutex lock;
    return lock;
}
std::vector<ComClass>& Classes() {
    static std::vector<ComClass> classes;
    return classes;
}

}  // namespace

ComClassRegistration::ComClassRegistration(const CLSID& classId, ComCreateFunction create) {
    std::lock_guard<std::mutex> hold(ClassLock());
    Classes().push_back({classId, create});
}

HRESULT CoCreateInstance(REFCLSID classId, void* outer, DWORD, REFIID interfaceId, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    ComCreateFunction create = nullptr;
    {
        std::lock_guard<std::mutex> hold(ClassLock());
        // The scan never stops early, so when one id was registered twice, the later
        // registration's function is the one used.
        for (const ComClass& c : Classes())
            if (IsEqualGUID(c.ClassId, classId)) create = c.Create;
    }
    if (!create) return REGDB_E_CLASSNOTREG;
    // None of our classes can be aggregated.
    if (outer) return static_cast<HRESULT>(0x80040110u);  // CLASS_E_NOAGGREGATION
    // The lock was released before `create` runs, so a creation function may itself call
    // CoCreateInstance without blocking on the same lock.
    return create(interfaceId, out);
}

// A request for 0 bytes still asks malloc for 1 byte, so a zero size is never handed to malloc,
// whose answer for 0 may be null.
void* CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* block) { std::free(block); }

HRESULT CLSIDFromString(LPCWSTR text, CLSID* out) {
    constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
    if (!out) return E_INVALIDARG;
    *out = {};
    if (!text) return CO_E_CLASSSTRING;
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 38 characters, hexadecimal digits of either case.
    static const char kShape[] = "{________-____-____-____-____________}";
    std::uint8_t digits[32];
    int count = 0;
    // Each character is checked against the shape before the next one is read. A shorter string
    // fails at its terminator, which matches no brace, dash or digit, so nothing past it is read.
    for (int i = 0; i < 38; ++i) {
        const char16_t c = text[i];
        if (kShape[i] != '_') {
            if (c != static_cast<char16_t>(kShape[i])) return CO_E_CLASSSTRING;
            continue;
        }
        const int v = c >= u'0' && c <= u'9'   ? c - u'0'
                      : c >= u'a' && c <= u'f' ? c - u'a' + 10
                      : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                               : -1;
        if (v < 0) return CO_E_CLASSSTRING;
        digits[count++] = static_cast<std::uint8_t>(v);
    }
    if (text[38] != u'\0') return CO_E_CLASSSTRING;
    // take(first, n) joins n hex digits, high digit first. For
    // "{00000000-0000-0000-C000-000000000046}", digits 16 and 17 are C and 0, so Data4[0] is 0xC0
    // and the whole result equals IID_IUnknown.
    auto take = [&](int first, int n) {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i) value = value << 4 | digits[first + i];
        return value;
    };
    out->Data1 = take(0, 8);
    out->Data2 = static_cast<std::uint16_t>(take(8, 4));
    out->Data3 = static_cast<std::uint16_t>(take(12, 4));
    for (int i = 0; i < 8; ++i) out->Data4[i] = static_cast<std::uint8_t>(take(16 + 2 * i, 2));
    return S_OK;
}

HRESULT PropVariantClear(PROPVARIANT* value) {
    if (!value) return E_INVALIDARG;
    // Only a VT_LPWSTR value owns memory here; a value of any other kind is just reset to
    // VT_EMPTY.
    if (value->vt == VT_LPWSTR) CoTaskMemFree(value->pwszVal);
    PropVariantInit(value);
    return S_OK;
}

static ModuleExports s_ole32Com{"ole32.dll",
                                {WIN32_EXPORT(CoCreateInstance), WIN32_EXPORT(CoTaskMemAlloc),
                                 WIN32_EXPORT(CoTaskMemFree), WIN32_EXPORT(PropVariantClear),
                                 WIN32_EXPORT(CLSIDFromString)}};

}  // namespace Win32
