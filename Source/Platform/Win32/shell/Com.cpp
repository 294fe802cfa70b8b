// CoCreateInstance over the table of the stand-ins' COM classes, task memory and PROPVARIANT clearing.
#include "Platform/Win32/shell/Com.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "Platform/Win32/kernel/Modules.h"

namespace Win32 {

namespace {

struct ComClass {
    CLSID ClassId;
    ComCreateFunction Create;
};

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
        for (const ComClass& c : Classes())
            if (IsEqualGUID(c.ClassId, classId)) create = c.Create;
    }
    if (!create) return REGDB_E_CLASSNOTREG;
    // None of our classes can be aggregated.
    if (outer) return static_cast<HRESULT>(0x80040110u);  // CLASS_E_NOAGGREGATION
    return create(interfaceId, out);
}

void* CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* block) { std::free(block); }

HRESULT PropVariantClear(PROPVARIANT* value) {
    if (!value) return E_INVALIDARG;
    if (value->vt == VT_LPWSTR) CoTaskMemFree(value->pwszVal);
    PropVariantInit(value);
    return S_OK;
}

static ModuleExports s_ole32Com{"ole32.dll",
                                {WIN32_EXPORT(CoCreateInstance), WIN32_EXPORT(CoTaskMemAlloc),
                                 WIN32_EXPORT(CoTaskMemFree), WIN32_EXPORT(PropVariantClear)}};

}  // namespace Win32
