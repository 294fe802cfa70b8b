// COM services of the stand-ins: the IUnknown base, CoCreateInstance over a table of our classes, task memory
// and PROPVARIANT.
//
// A stand-in that provides a COM class registers its creation function for the class id with a static
// ComClassRegistration; CoCreateInstance ("ole32.dll") finds it there and answers REGDB_E_CLASSNOTREG for any
// other class. Objects count their references themselves; Release deletes at 0. CoTaskMemAlloc blocks are
// released with CoTaskMemFree, PROPVARIANT values with PropVariantClear.
#pragma once

#include <atomic>

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID interfaceId, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_ALL = 0x17;

// Creates an object of the class for the interface; the result as CoCreateInstance gives it.
using ComCreateFunction = HRESULT (*)(REFIID interfaceId, void** out);

struct ComClassRegistration {
    ComClassRegistration(const CLSID& classId, ComCreateFunction create);
};

// The IUnknown part of a stand-in object: a reference count that starts at 1 and deletes the object when Release
// takes it to 0, and QueryInterface answering for IUnknown and for the ids Derived::Answers(id) accepts.
template <class Derived, class Interface>
class ComObject : public Interface {
public:
    HRESULT QueryInterface(REFIID interfaceId, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualGUID(interfaceId, IID_IUnknown) && !Derived::Answers(interfaceId)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

protected:
    ~ComObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};

HRESULT CoCreateInstance(REFCLSID classId, void* outer, DWORD context, REFIID interfaceId, void** out);
// The class id written as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; CO_E_CLASSSTRING for any other text.
HRESULT CLSIDFromString(LPCWSTR text, CLSID* out);
void* CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(void* block);

// The value kinds of a PROPVARIANT that the stand-ins hand out.
constexpr WORD VT_EMPTY = 0;
constexpr WORD VT_LPWSTR = 31;

struct PROPVARIANT {
    WORD vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        char16_t* pwszVal;  // VT_LPWSTR: a CoTaskMemAlloc block
        ULONGLONG uhVal;
    };
};

inline void PropVariantInit(PROPVARIANT* value) {
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    value->uhVal = 0;
}
// Frees what the value owns and empties it.
HRESULT PropVariantClear(PROPVARIANT* value);

}  // namespace Win32
