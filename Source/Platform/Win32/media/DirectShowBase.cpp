// The filter base classes: media types, samples, allocators, pins, filters, the in-place transform and the renderer.
#include "Platform/Win32/media/DirectShowBase.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Win32 {

// ---- media types ----

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    // Copies every field, then gives the target its own CoTaskMemAlloc copy of the format block so
    // that target and source never share one. The target gains a reference on pUnk only after the
    // format copy has succeeded. A failure returns E_OUTOFMEMORY and leaves the target with no
    // format block.
    if (target == nullptr || source == nullptr) return E_POINTER;
    *target = *source;
    // Cleared first, so a source with cbFormat zero or a null pbFormat gives a target with no
    // format at all. For example, cbFormat 8 with a null pbFormat comes out as cbFormat 0.
    target->pbFormat = nullptr;
    target->cbFormat = 0;
    if (source->cbFormat != 0 && source->pbFormat != nullptr) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (target->pbFormat == nullptr) {
            // pUnk was copied in by the struct assignment but has not been AddRef'ed yet. Clearing
            // it keeps a later FreeMediaType on this target from releasing a reference it never
            // took.
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
        target->cbFormat = source->cbFormat;
    }
    if (target->pUnk != nullptr) target->pUnk->AddRef();
    return S_OK;
}

// Undoes CopyMediaType by freeing the format block and releasing pUnk, then zeroes the whole
// struct. A second call, or a call on a value-initialised type, therefore releases nothing
// further.
void FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.pbFormat != nullptr) CoTaskMemFree(type.pbFormat);
    if (type.pUnk != nullptr) type.pUnk->Release();
    type = AM_MEDIA_TYPE{};
}

// Returns a CoTaskMemAlloc'ed copy; this is the form IEnumMediaTypes::Next hands out. The caller
// frees it with DeleteMediaType.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (type == nullptr) return nullptr;
    // Copying over the uninitialised block is sound because CopyMediaType assigns every field
    // before doing anything else. On failure that call leaves no format block or reference behind,
    // so only the outer block needs freeing here.
    if (CopyMediaType(type, source) < 0) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

// Accepts null. It frees the inner format and pUnk first, then the block from CreateMediaType.
void DeleteMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

// Copies at most capacity minus one characters and then writes the terminator. With capacity 128,
// a 200-character source keeps its first 127 characters, and a null source gives an empty name.
// Capacity must be at least 1.
void CopyName(WCHAR* target, std::size_t capacity, LPCWSTR source) {
    std::size_t i = 0;
    if (source != nullptr)
        for (; source[i] != 0 && i + 1 < capacity; ++i) target[i] = source[i];
    target[i] = 0;
}

namespace {

// Exact, case-sensitive comparison of two terminated strings; neither may be null.
bool SameName(LPCWSTR a, LPCWSTR b) {
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == 0) return true;
    }
}

// Enumerators over a snapshot, each entry holding a reference (pins) or a copy (types).
class PinEnumerator final : public ComObject<PinEnumerator, IEnumPins> {
public:
    static bool Answers(REFIID) { return false; }
    // Takes over one reference per pin, added by the caller (EnumPins does this under the filter
    // lock); the destructor releases them.
    explicit PinEnumerator(std::vector<IPin*> pins) : m_pins(std::move(pins)) {}
    ~PinEnumerator() {
        for (IPin* p : m_pins) p->Release();
    }
    // Hands out pins from the cursor onward and adds a reference to each for the caller. With
    // three pins, Next(2) gives two pins and S_OK, a second Next(2) gives one pin and S_FALSE, and
    // every later call gives none and S_FALSE.
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
        if (pins == nullptr) return E_POINTER;
        ULONG n = 0;
        for (; n < count && m_next < m_pins.size(); ++n, ++m_next) {
            pins[n] = m_pins[m_next];
            pins[n]->AddRef();
        }
        if (fetched != nullptr) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }

private:
    // A snapshot taken when the enumerator was made, so pins added or removed later do not change
    // it.
    std::vector<IPin*> m_pins;
    // The cursor only moves forward; nothing here resets it.
    std::size_t m_next = 0;
};

class TypeEnumerator final : public ComObject<TypeEnumerator, IEnumMediaTypes> {
public:
    static bool Answers(REFIID) { return false; }
    // Each stored type owns its format block and pUnk reference; the types handed out are separate
    // copies.
    ~TypeEnumerator() {
        for (AM_MEDIA_TYPE& t : m_types) FreeMediaType(t);
    }
    // Each type handed out is a fresh CreateMediaType copy that the caller deletes. If a copy
    // fails, the loop breaks before advancing m_next, so that entry is offered again on the next
    // call and the result is S_FALSE with a shorter count.
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        if (types == nullptr) return E_POINTER;
        ULONG n = 0;
        for (; n < count && m_next < m_types.size(); ++m_next) {
            types[n] = CreateMediaType(&m_types[m_next]);
            if (types[n] == nullptr) break;
            ++n;
        }
        if (fetched != nullptr) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    // Filled directly by D_CBasePin::EnumMediaTypes and owned by the enumerator from then on.
    std::vector<AM_MEDIA_TYPE> m_types;

private:
    std::size_t m_next = 0;
};

// A GUID_NULL in the wanted position acts as a wildcard: partial types use it to leave a field
// open.
bool Matches(const GUID& wanted, const GUID& offered) {
    return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(wanted, offered);
}

}  // namespace

// ---- samples ----

D_CMediaSample::D_CMediaSample(D_CBaseAllocator* allocator, BYTE* buffer, LONG size)
    : m_allocator(allocator), m_buffer(buffer), m_size(size), m_actual(size) {}

// Answers only IUnknown; callers reach IMediaSample through the pointers the allocator returns.
HRESULT D_CMediaSample::QueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(id, IID_IUnknown)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IUnknown*>(this);
    return S_OK;
}

ULONG D_CMediaSample::AddRef() { return ++m_count; }

// A count of zero does not delete the sample. Instead it goes back onto its allocator's free list,
// and the allocator deletes it in Free.
ULONG D_CMediaSample::Release() {
    const ULONG left = --m_count;
    if (left == 0) m_allocator->ReleaseBuffer(this);
    return left;
}

// Points into the allocator's shared block, cbPrefix bytes after the start of the sample's stride.
HRESULT D_CMediaSample::GetPointer(BYTE** data) {
    if (data == nullptr) return E_POINTER;
    *data = m_buffer;
    return S_OK;
}

// Fails with VFW_E_NOT_FOUND until SetTime has given times. Reset clears them each time the
// allocator hands the sample out.
HRESULT D_CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (!m_timeValid) return VFW_E_NOT_FOUND;
    *start = m_start;
    *stop = m_stop;
    return S_OK;
}

// A null start clears the times. A null stop gives a one-unit sample, for example start 400 gives
// stop 401.
HRESULT D_CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (start == nullptr) {
        m_timeValid = false;
        return S_OK;
    }
    m_start = *start;
    m_stop = stop != nullptr ? *stop : *start + 1;
    m_timeValid = true;
    return S_OK;
}

HRESULT D_CMediaSample::SetDiscontinuity(BOOL discontinuity) {
    m_discontinuity = discontinuity != FALSE;
    return S_OK;
}

// Valid lengths run from 0 to the buffer size; a 4096-byte sample accepts 0 to 4096 and rejects
// 4097 or -1.
HRESULT D_CMediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > m_size) return E_INVALIDARG;
    m_actual = length;
    return S_OK;
}

// Called by GetBuffer on each handout. It keeps a reused sample from carrying the previous user's
// length, times or discontinuity flag.
void D_CMediaSample::Reset() {
    m_actual = m_size;
    m_timeValid = false;
    m_discontinuity = false;
}

// Repoints the sample at another buffer and treats the whole new size as valid data.
void D_CMediaSample::SetBuffer(BYTE* buffer, LONG size) {
    m_buffer = buffer;
    m_size = m_actual = size;
}

// ---- allocators ----

D_CBaseAllocator::D_CBaseAllocator() = default;
D_CBaseAllocator::~D_CBaseAllocator() = default;

// Answers IUnknown and IMemAllocator, both through the IMemAllocator base.
HRESULT D_CBaseAllocator::QueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(id, IID_IUnknown) && !IsEqualGUID(id, IID_IMemAllocator)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IMemAllocator*>(this);
    return S_OK;
}

ULONG D_CBaseAllocator::AddRef() { return ++m_count; }

// Each outstanding sample holds one reference here, added in GetBuffer. The allocator is therefore
// deleted only after every sample has come back.
ULONG D_CBaseAllocator::Release() {
    const ULONG left = --m_count;
    if (left == 0) delete this;
    return left;
}

// Refused while committed or while any sample is out. cbAlign must be a positive power of two: 1,
// 2, 4 or 16 pass, while 0, 3 or 12 give VFW_E_BADALIGN. The request is granted exactly as asked,
// and m_changed makes the next Commit rebuild the buffers.
HRESULT D_CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (request == nullptr || actual == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_committed) return VFW_E_ALREADY_COMMITTED;
    if (m_free.size() != m_all.size()) return VFW_E_BUFFERS_OUTSTANDING;
    if (request->cbAlign <= 0 || (request->cbAlign & (request->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
    m_properties = *request;
    *actual = *request;
    m_changed = true;
    return S_OK;
}

HRESULT D_CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    if (properties == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    *properties = m_properties;
    return S_OK;
}

// Repeated commits are harmless. Buffer count, size and alignment must all be positive, otherwise
// the result is VFW_E_SIZENOTSET. Buffers are rebuilt only when the properties changed or none
// exist yet, so a Decommit/Commit cycle with outstanding samples keeps the same buffers.
HRESULT D_CBaseAllocator::Commit() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_committed) return S_OK;
    if (m_properties.cBuffers <= 0 || m_properties.cbBuffer <= 0 || m_properties.cbAlign <= 0)
        return VFW_E_SIZENOTSET;
    if (m_changed || m_all.empty()) {
        if (m_free.size() != m_all.size()) return VFW_E_BUFFERS_OUTSTANDING;
        // Free comes first to drop the old buffers. On an Alloc failure the second Free deletes
        // any samples Alloc made before it stopped.
        Free();
        const HRESULT made = Alloc();
        if (made < 0) {
            Free();
            return made;
        }
        m_changed = false;
    }
    // Cancels a pending deferred release, so samples returned after this recommit go back into use
    // instead of being freed.
    m_decommitting = false;
    m_committed = true;
    return S_OK;
}

// If every sample is home, the buffers are freed at once. Otherwise the release is deferred until
// ReleaseBuffer sees the last one return. The notify wakes threads blocked in GetBuffer, which
// then fail with VFW_E_NOT_COMMITTED.
HRESULT D_CBaseAllocator::Decommit() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_committed) return S_OK;
    m_committed = false;
    if (m_free.size() == m_all.size()) {
        Free();
        m_changed = true;
    } else {
        m_decommitting = true;
    }
    m_returned.notify_all();
    return S_OK;
}

// Blocks with no timeout until a sample is free or the allocator is decommitted; the times and
// flags are ignored. Samples are taken from the back of the free list, so the most recently
// returned one is reused first.
HRESULT D_CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    D_CMediaSample* taken = nullptr;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_returned.wait(hold, [this] { return !m_committed || !m_free.empty(); });
        if (!m_committed) return VFW_E_NOT_COMMITTED;
        taken = m_free.back();
        m_free.pop_back();
        taken->Reset();
    }
    // One allocator reference per sample handed out, dropped again in ReleaseBuffer.
    AddRef();
    taken->AddRef();
    *sample = taken;
    return S_OK;
}

// Reached when a sample's count drops to zero. If a Decommit is pending and this was the last
// outstanding sample, the buffers are freed here and the next Commit rebuilds them.
HRESULT D_CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_free.push_back(static_cast<D_CMediaSample*>(sample));
        if (m_decommitting && m_free.size() == m_all.size()) {
            Free();
            m_changed = true;
            m_decommitting = false;
        }
        m_returned.notify_all();
    }
    // Dropped only after the lock is released, because this may be the last reference and would
    // delete the allocator together with its mutex.
    Release();
    return S_OK;
}

// Returns null when allocation fails; each caller adds its own reference to the new object.
D_CMemAllocator* D_CMemAllocator::Create() { return new (std::nothrow) D_CMemAllocator; }

D_CMemAllocator::~D_CMemAllocator() { Free(); }

// Lays every sample out in one block. Prefix plus buffer is rounded up to the alignment to give a
// stride, and one extra alignment unit is allocated so the base can be rounded up. For example,
// cbBuffer 1000, cbPrefix 8 and cbAlign 16 give a stride of 1008, so four buffers need 4048 bytes.
HRESULT D_CMemAllocator::Alloc() {
    const LONG align = m_properties.cbAlign;
    const long long per =
        (static_cast<long long>(m_properties.cbBuffer) + m_properties.cbPrefix + align - 1) / align * align;
    const long long total = per * m_properties.cBuffers + align;
    // The total stays within the LONG range; a larger request fails as E_OUTOFMEMORY without any
    // allocation.
    if (total > 0x7FFFFFFF) return E_OUTOFMEMORY;
    m_block = new (std::nothrow) BYTE[static_cast<std::size_t>(total)];
    if (m_block == nullptr) return E_OUTOFMEMORY;
    auto base = reinterpret_cast<std::uintptr_t>(m_block);
    // Rounds the block start up to the next multiple of the alignment, for example an address
    // ending in 0x08 becomes one ending in 0x10 when the alignment is 16.
    base = (base + static_cast<std::uintptr_t>(align) - 1) / static_cast<std::uintptr_t>(align) *
           static_cast<std::uintptr_t>(align);
    for (LONG i = 0; i < m_properties.cBuffers; ++i) {
        // Each stride starts on an aligned address, because the stride is a multiple of the
        // alignment; the sample's data begins cbPrefix bytes after that start.
        BYTE* at = reinterpret_cast<BYTE*>(base) + i * per + m_properties.cbPrefix;
        auto* s = new (std::nothrow) D_CMediaSample(this, at, m_properties.cbBuffer);
        // Samples made before this failure are already in m_all; Commit's Free deletes them.
        if (s == nullptr) return E_OUTOFMEMORY;
        m_all.push_back(s);
        m_free.push_back(s);
    }
    return S_OK;
}

// Deletes every sample, including any still handed out. Commit and Decommit call it only when all
// samples are on the free list.
void D_CMemAllocator::Free() {
    for (D_CMediaSample* s : m_all) delete s;
    m_all.clear();
    m_free.clear();
    delete[] m_block;
    m_block = nullptr;
}

// Chooses an allocator whose alignment is a positive multiple of `alignment`, trying the preferred
// one before a new D_CMemAllocator. With alignment 16, a requested cbAlign of 4 becomes 16, while
// 32 is kept. On success the caller owns one reference to *actual.
HRESULT ChooseAllocator(IMemAllocator* preferred, const ALLOCATOR_PROPERTIES& properties, LONG alignment,
                        IMemAllocator** actual) {
    if (actual == nullptr) return E_POINTER;
    *actual = nullptr;
    // A non-positive alignment is treated as 1, so any positive cbAlign fits.
    if (alignment <= 0) alignment = 1;
    auto fits = [alignment](LONG value) { return value > 0 && value % alignment == 0; };
    ALLOCATOR_PROPERTIES wanted = properties, granted{};
    if (!fits(wanted.cbAlign)) wanted.cbAlign = alignment;
    // The preferred allocator is used only if it accepts the properties and the alignment it
    // grants still fits.
    if (preferred != nullptr && preferred->SetProperties(&wanted, &granted) >= 0 && fits(granted.cbAlign)) {
        preferred->AddRef();
        *actual = preferred;
        return S_OK;
    }
    D_CMemAllocator* own = D_CMemAllocator::Create();
    if (own == nullptr) return E_OUTOFMEMORY;
    // This reference becomes the caller's on success; on failure the Release below deletes the
    // object.
    own->AddRef();
    const HRESULT hr = own->SetProperties(&wanted, &granted);
    if (hr >= 0 && fits(granted.cbAlign)) {
        *actual = own;
        return S_OK;
    }
    own->Release();
    // With alignment 12, wanted.cbAlign becomes 12, which is not a power of two, so SetProperties
    // itself fails with VFW_E_BADALIGN. VFW_E_BADALIGN also comes back when SetProperties succeeds
    // but grants an alignment that does not fit.
    return hr < 0 ? hr : VFW_E_BADALIGN;
}

// ---- pins ----

D_CBasePin::D_CBasePin(D_CBaseFilter* filter, std::recursive_mutex* lock, LPCWSTR name, PIN_DIRECTION direction)
    : m_filter(filter), m_lock(lock), m_direction(direction) {
    // Names longer than 127 characters are cut off.
    CopyName(m_name, 128, name);
}

// Drops the reference on the peer and frees the stored connection type.
D_CBasePin::~D_CBasePin() {
    if (m_connected != nullptr) m_connected->Release();
    FreeMediaType(m_mt);
}

HRESULT D_CBasePin::QueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(id, IID_IUnknown) && !IsEqualGUID(id, IID_IPin)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IPin*>(this);
    return S_OK;
}

// Pins have no count of their own: AddRef and Release forward to the owning filter, so holding a
// pin keeps its filter, and with it the pin, alive.
ULONG D_CBasePin::AddRef() { return m_filter->AddRef(); }
ULONG D_CBasePin::Release() { return m_filter->Release(); }

// By default a pin offers no types, so its enumerator is empty and Connect falls back on the
// receiving pin's list.
HRESULT D_CBasePin::GetMediaType(int position, AM_MEDIA_TYPE*) {
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// Replaces the stored connection type with an owned copy; the old one is freed first.
HRESULT D_CBasePin::SetMediaType(const AM_MEDIA_TYPE* type) {
    FreeMediaType(m_mt);
    return CopyMediaType(&m_mt, type);
}

// Refuses a null pin, a pin whose direction cannot be read, and a pin with the same direction as
// this one.
HRESULT D_CBasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION theirs = PINDIR_INPUT;
    if (pin == nullptr || pin->QueryDirection(&theirs) < 0) return E_POINTER;
    return theirs == m_direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

// The outgoing handshake: local checks, then the peer and type are stored, the peer's
// ReceiveConnection is called, and finally CompleteConnect runs. CheckMediaType must return
// exactly S_OK; S_FALSE counts as a refusal. Any failure undoes the earlier steps in reverse,
// including disconnecting the peer if it had accepted.
HRESULT D_CBasePin::AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE* type) {
    HRESULT hr = CheckConnect(receivePin);
    if (hr >= 0) hr = CheckMediaType(type) == S_OK ? S_OK : VFW_E_INVALIDMEDIATYPE;
    if (hr < 0) {
        BreakConnect();
        return hr;
    }
    // Held with a reference from here on; every failure path below drops it again.
    m_connected = receivePin;
    m_connected->AddRef();
    hr = SetMediaType(type);
    if (hr >= 0) {
        hr = receivePin->ReceiveConnection(this, type);
        if (hr >= 0) {
            hr = CompleteConnect(receivePin);
            if (hr >= 0) return S_OK;
            receivePin->Disconnect();
        }
    }
    m_connected->Release();
    m_connected = nullptr;
    BreakConnect();
    FreeMediaType(m_mt);
    return hr < 0 ? hr : VFW_E_CANNOT_CONNECT;
}

// Tries the enumerated types one at a time until one connects. The non-null GUIDs of `partial`
// filter them: a partial type with MEDIATYPE_Audio and a null subtype tries only audio types of
// any subtype. Each fetched type is deleted whether or not it was used.
HRESULT D_CBasePin::TryTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types) {
    AM_MEDIA_TYPE* type = nullptr;
    ULONG got = 0;
    while (types->Next(1, &type, &got) == S_OK && got == 1) {
        const bool fits = partial == nullptr || (Matches(partial->majortype, type->majortype) &&
                                                 Matches(partial->subtype, type->subtype) &&
                                                 Matches(partial->formattype, type->formattype));
        const HRESULT hr = fits ? AttemptConnection(receivePin, type) : E_FAIL;
        DeleteMediaType(type);
        if (hr >= 0) return S_OK;
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

// Requires an unconnected pin on a stopped filter. A type with all three GUIDs set is tried alone.
// Otherwise this pin's types are tried first and then the receiving pin's, filtered by whatever
// fields the partial type does set.
HRESULT D_CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
    if (receivePin == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    if (m_connected != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (m_filter->State() != State_Stopped) return VFW_E_WRONG_STATE;
    if (type != nullptr && !IsEqualGUID(type->majortype, GUID_NULL) && !IsEqualGUID(type->subtype, GUID_NULL) &&
        !IsEqualGUID(type->formattype, GUID_NULL))
        return AttemptConnection(receivePin, type);
    // Our own types first, then the receiving pin's.
    for (int side = 0; side < 2; ++side) {
        IEnumMediaTypes* types = nullptr;
        const HRESULT listed = side == 0 ? EnumMediaTypes(&types) : receivePin->EnumMediaTypes(&types);
        // A side whose enumeration fails is skipped, and the other side is still tried.
        if (listed < 0 || types == nullptr) continue;
        const HRESULT hr = TryTypes(receivePin, type, types);
        types->Release();
        if (hr >= 0) return S_OK;
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

// The incoming half of the handshake: the same checks as AttemptConnection, except that the
// connecting pin drives it and the type must be given. Failures unwind the peer reference, the
// connection and the stored type.
HRESULT D_CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (connector == nullptr || type == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    if (m_connected != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (m_filter->State() != State_Stopped) return VFW_E_WRONG_STATE;
    HRESULT hr = CheckConnect(connector);
    if (hr >= 0) hr = CheckMediaType(type) == S_OK ? S_OK : VFW_E_INVALIDMEDIATYPE;
    if (hr < 0) {
        BreakConnect();
        return hr;
    }
    m_connected = connector;
    m_connected->AddRef();
    hr = SetMediaType(type);
    if (hr >= 0) hr = CompleteConnect(connector);
    if (hr >= 0) return S_OK;
    m_connected->Release();
    m_connected = nullptr;
    BreakConnect();
    FreeMediaType(m_mt);
    return hr;
}

// Returns S_FALSE when not connected. BreakConnect runs before the peer reference is dropped.
HRESULT D_CBasePin::Disconnect() {
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    if (m_connected == nullptr) return S_FALSE;
    BreakConnect();
    m_connected->Release();
    m_connected = nullptr;
    FreeMediaType(m_mt);
    return S_OK;
}

// Writes null and returns VFW_E_NOT_CONNECTED when there is no peer; otherwise the caller gets one
// reference.
HRESULT D_CBasePin::ConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    *pin = m_connected;
    if (m_connected == nullptr) return VFW_E_NOT_CONNECTED;
    m_connected->AddRef();
    return S_OK;
}

// The caller frees the copy with FreeMediaType. When not connected the struct is zeroed, so
// freeing it is harmless.
HRESULT D_CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    if (m_connected == nullptr) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &m_mt);
}

// pFilter carries a reference that the caller must release, as FindPin does.
HRESULT D_CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) return E_POINTER;
    info->pFilter = m_filter;
    m_filter->AddRef();
    info->dir = m_direction;
    CopyName(info->achName, 128, m_name);
    return S_OK;
}

HRESULT D_CBasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr) return E_POINTER;
    *direction = m_direction;
    return S_OK;
}

// Any result other than S_OK, including errors, is reported as S_FALSE.
HRESULT D_CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    return CheckMediaType(type) == S_OK ? S_OK : S_FALSE;
}

// Snapshots GetMediaType from position 0 until it returns anything but S_OK. The slot that ended
// the walk is freed in case a subclass filled it partly.
HRESULT D_CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (types == nullptr) return E_POINTER;
    auto* e = new (std::nothrow) TypeEnumerator;
    if (e == nullptr) return E_OUTOFMEMORY;
    for (int i = 0;; ++i) {
        AM_MEDIA_TYPE t{};
        if (GetMediaType(i, &t) != S_OK) {
            FreeMediaType(t);
            break;
        }
        e->m_types.push_back(t);
    }
    *types = e;
    return S_OK;
}

// Stores the segment only; subclasses forward it downstream.
HRESULT D_CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    m_segmentStart = start;
    m_segmentStop = stop;
    m_rate = rate;
    return S_OK;
}

D_CBaseInputPin::D_CBaseInputPin(D_CBaseFilter* filter, std::recursive_mutex* lock, LPCWSTR name)
    : D_CBasePin(filter, lock, name, PINDIR_INPUT) {}

D_CBaseInputPin::~D_CBaseInputPin() {
    if (m_allocator != nullptr) m_allocator->Release();
}

// Adds IMemInputPin on top of what D_CBasePin answers; both interfaces share the filter's count.
HRESULT D_CBaseInputPin::QueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(id, IID_IMemInputPin)) {
        AddRef();
        *out = static_cast<IMemInputPin*>(this);
        return S_OK;
    }
    return D_CBasePin::QueryInterface(id, out);
}

// Creates an allocator on first use; the pin keeps one reference and the caller gets another.
HRESULT D_CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    if (m_allocator == nullptr) {
        m_allocator = D_CMemAllocator::Create();
        if (m_allocator == nullptr) return E_OUTOFMEMORY;
        m_allocator->AddRef();
    }
    m_allocator->AddRef();
    *allocator = m_allocator;
    return S_OK;
}

// Adopts the allocator the upstream pin settled on. AddRef comes before Release, so passing the
// allocator already held does not free it.
HRESULT D_CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (allocator == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    allocator->AddRef();
    if (m_allocator != nullptr) m_allocator->Release();
    m_allocator = allocator;
    m_readOnly = readOnly != FALSE;
    return S_OK;
}

// The common gate for deliveries: VFW_E_WRONG_STATE when stopped, S_FALSE while flushing or after
// end of stream. Subclasses go on to process only on exactly S_OK.
HRESULT D_CBaseInputPin::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    if (m_filter->State() == State_Stopped) return VFW_E_WRONG_STATE;
    if (m_flushing.load() || m_atEndOfStream.load()) return S_FALSE;
    return S_OK;
}

HRESULT D_CBaseInputPin::BeginFlush() {
    m_flushing = true;
    return S_OK;
}

// Also clears end of stream, so samples are accepted again after a flush, for example after a
// seek.
HRESULT D_CBaseInputPin::EndFlush() {
    m_flushing = false;
    m_atEndOfStream = false;
    return S_OK;
}

// End of stream is ignored during a flush.
HRESULT D_CBaseInputPin::EndOfStream() {
    if (m_flushing.load()) return S_FALSE;
    m_atEndOfStream = true;
    return S_OK;
}

// Decommits before releasing, which wakes any thread blocked in GetBuffer.
HRESULT D_CBaseInputPin::BreakConnect() {
    if (m_allocator != nullptr) {
        m_allocator->Decommit();
        m_allocator->Release();
        m_allocator = nullptr;
    }
    return S_OK;
}

// Clears the flush and end-of-stream flags when the filter stops.
HRESULT D_CBaseInputPin::Inactive() {
    m_atEndOfStream = false;
    m_flushing = false;
    return S_OK;
}

D_CBaseOutputPin::D_CBaseOutputPin(D_CBaseFilter* filter, std::recursive_mutex* lock, LPCWSTR name)
    : D_CBasePin(filter, lock, name, PINDIR_OUTPUT) {}

D_CBaseOutputPin::~D_CBaseOutputPin() {
    if (m_allocator != nullptr) m_allocator->Release();
    if (m_input != nullptr) m_input->Release();
}

// AddRef comes before Release, so passing the current allocator is harmless; null clears it.
void D_CBaseOutputPin::SetAllocator(IMemAllocator* allocator) {
    if (allocator != nullptr) allocator->AddRef();
    if (m_allocator != nullptr) m_allocator->Release();
    m_allocator = allocator;
}

// Takes the downstream pin's buffer needs (cbAlign 0 becomes 1) and first tries the downstream
// allocator, sized by DecideBufferSize and confirmed by NotifyAllocator. If any of that fails, a
// new D_CMemAllocator is used. On success *allocator holds one reference for the caller.
HRESULT D_CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    ALLOCATOR_PROPERTIES wanted{};
    // The result is ignored; if the pin has no requirements, the zeroed struct stands.
    pin->GetAllocatorRequirements(&wanted);
    if (wanted.cbAlign == 0) wanted.cbAlign = 1;
    *allocator = nullptr;
    if (pin->GetAllocator(allocator) >= 0 && *allocator != nullptr) {
        ALLOCATOR_PROPERTIES request = wanted;
        if (DecideBufferSize(*allocator, &request) >= 0 && pin->NotifyAllocator(*allocator, FALSE) >= 0)
            return S_OK;
        (*allocator)->Release();
        *allocator = nullptr;
    }
    D_CMemAllocator* own = D_CMemAllocator::Create();
    if (own == nullptr) return E_OUTOFMEMORY;
    own->AddRef();
    ALLOCATOR_PROPERTIES request = wanted;
    HRESULT hr = DecideBufferSize(own, &request);
    if (hr >= 0) hr = pin->NotifyAllocator(own, FALSE);
    if (hr < 0) {
        own->Release();
        return hr;
    }
    *allocator = own;
    return S_OK;
}

// The peer must expose IMemInputPin. Its reference and the chosen allocator's reference are kept
// until BreakConnect.
HRESULT D_CBaseOutputPin::CompleteConnect(IPin* pin) {
    IMemInputPin* input = nullptr;
    if (pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)) < 0 || input == nullptr)
        return VFW_E_NO_ALLOCATOR;
    IMemAllocator* allocator = nullptr;
    const HRESULT hr = DecideAllocator(input, &allocator);
    if (hr < 0) {
        input->Release();
        return hr;
    }
    if (m_input != nullptr) m_input->Release();
    m_input = input;
    if (m_allocator != nullptr) m_allocator->Release();
    m_allocator = allocator;
    return S_OK;
}

// Decommits first so that a streaming thread waiting in GetBuffer wakes up with
// VFW_E_NOT_COMMITTED.
HRESULT D_CBaseOutputPin::BreakConnect() {
    if (m_allocator != nullptr) {
        m_allocator->Decommit();
        m_allocator->Release();
        m_allocator = nullptr;
    }
    if (m_input != nullptr) {
        m_input->Release();
        m_input = nullptr;
    }
    return S_OK;
}

// Called when the filter leaves Stopped. It commits the allocator; without one, Pause fails with
// VFW_E_NO_ALLOCATOR.
HRESULT D_CBaseOutputPin::Active() { return m_allocator != nullptr ? m_allocator->Commit() : VFW_E_NO_ALLOCATOR; }

HRESULT D_CBaseOutputPin::Inactive() { return m_allocator != nullptr ? m_allocator->Decommit() : S_OK; }

// May block until a sample is free or the allocator is decommitted.
HRESULT D_CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample) {
    if (m_allocator == nullptr) return VFW_E_NO_ALLOCATOR;
    return m_allocator->GetBuffer(sample, nullptr, nullptr, 0);
}

// Samples go through IMemInputPin::Receive on the calling thread, while the control calls below go
// through the peer's IPin.
HRESULT D_CBaseOutputPin::Deliver(IMediaSample* sample) {
    return m_input != nullptr ? m_input->Receive(sample) : VFW_E_NOT_CONNECTED;
}

HRESULT D_CBaseOutputPin::DeliverEndOfStream() {
    return m_connected != nullptr ? m_connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT D_CBaseOutputPin::DeliverBeginFlush() {
    return m_connected != nullptr ? m_connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT D_CBaseOutputPin::DeliverEndFlush() {
    return m_connected != nullptr ? m_connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT D_CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return m_connected != nullptr ? m_connected->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

// ---- filters ----

D_CBaseFilter::D_CBaseFilter(LPCWSTR name, std::recursive_mutex* lock, const CLSID& classId)
    : m_lock(lock), m_classId(classId) {
    CopyName(m_name, 128, name);
}

// The graph and event sink are held uncounted, so only the clock is released here.
D_CBaseFilter::~D_CBaseFilter() {
    if (m_clock != nullptr) m_clock->Release();
}

// Answers IUnknown, IBaseFilter and IMediaFilter, all through the IBaseFilter base.
HRESULT D_CBaseFilter::QueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(id, IID_IUnknown) && !IsEqualGUID(id, IID_IBaseFilter) && !IsEqualGUID(id, IID_IMediaFilter))
        return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IBaseFilter*>(this);
    return S_OK;
}

ULONG D_CBaseFilter::AddRef() { return ++m_count; }

// This count is shared by the filter and all of its pins.
ULONG D_CBaseFilter::Release() {
    const ULONG left = --m_count;
    if (left == 0) delete this;
    return left;
}

// Deactivates each connected pin, keeping the first error but still deactivating the rest. The
// state becomes Stopped even when a pin fails.
HRESULT D_CBaseFilter::Stop() {
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    HRESULT result = S_OK;
    if (m_state.load() != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            D_CBasePin* pin = GetPin(i);
            if (pin != nullptr && pin->IsConnected()) {
                const HRESULT hr = pin->Inactive();
                if (hr < 0 && result >= 0) result = hr;
            }
        }
    }
    m_state = State_Stopped;
    return result;
}

// Only a change from Stopped activates connected pins, committing their allocators. The first
// failing pin aborts and leaves the state unchanged. A change from Running only records Paused.
HRESULT D_CBaseFilter::Pause() {
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    if (m_state.load() == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            D_CBasePin* pin = GetPin(i);
            if (pin != nullptr && pin->IsConnected()) {
                const HRESULT hr = pin->Active();
                if (hr < 0) return hr;
            }
        }
    }
    m_state = State_Paused;
    return S_OK;
}

// m_start is the clock time at which stream time zero falls; the renderer measures sample times
// against it. From Stopped the filter passes through Pause first, so the pins are active before it
// runs.
HRESULT D_CBaseFilter::Run(REFERENCE_TIME start) {
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    m_start = start;
    if (m_state.load() == State_Stopped) {
        const HRESULT hr = Pause();
        if (hr < 0) return hr;
    }
    m_state = State_Running;
    return S_OK;
}

// The timeout is ignored, since the state changes synchronously.
HRESULT D_CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = m_state.load();
    return S_OK;
}

// AddRef comes before Release, so setting the current clock again is harmless; null clears it.
HRESULT D_CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    if (clock != nullptr) clock->AddRef();
    if (m_clock != nullptr) m_clock->Release();
    m_clock = clock;
    return S_OK;
}

HRESULT D_CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    *clock = m_clock;
    if (m_clock != nullptr) m_clock->AddRef();
    return S_OK;
}

// Each pin gets a reference, taken under the lock, that the enumerator owns. Because pin counts go
// to the filter, an open enumerator keeps the filter alive.
HRESULT D_CBaseFilter::EnumPins(IEnumPins** pins) {
    if (pins == nullptr) return E_POINTER;
    std::vector<IPin*> list;
    {
        std::lock_guard<std::recursive_mutex> hold(*m_lock);
        for (int i = 0; i < GetPinCount(); ++i) {
            D_CBasePin* pin = GetPin(i);
            if (pin == nullptr) continue;
            pin->AddRef();
            list.push_back(pin);
        }
    }
    auto* e = new (std::nothrow) PinEnumerator(std::move(list));
    if (e == nullptr) return E_OUTOFMEMORY;
    *pins = e;
    return S_OK;
}

// Matches the pin's name exactly and returns it with a reference; VFW_E_NOT_FOUND when none
// matches.
HRESULT D_CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (id == nullptr || pin == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    *pin = nullptr;
    for (int i = 0; i < GetPinCount(); ++i) {
        D_CBasePin* p = GetPin(i);
        PIN_INFO info{};
        if (p == nullptr || p->QueryPinInfo(&info) < 0) continue;
        // QueryPinInfo added a reference to this filter; it is dropped straight away.
        info.pFilter->Release();
        if (SameName(info.achName, id)) {
            p->AddRef();
            *pin = p;
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// The caller gets a graph reference when a graph is set, and must release it.
HRESULT D_CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    CopyName(info->achName, 128, m_name);
    info->pGraph = m_graph;
    if (m_graph != nullptr) m_graph->AddRef();
    return S_OK;
}

// Stores the graph uncounted. Leaving a graph (null) clears the sink but keeps the current name. A
// null name on joining keeps the name given at construction.
HRESULT D_CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    m_graph = graph;
    // The event sink is the graph itself: kept uncounted like the graph, so that a streaming thread reporting
    // an event never holds the graph's last reference.
    IMediaEventSink* sink = nullptr;
    if (graph != nullptr && graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)) >= 0 &&
        sink != nullptr)
        sink->Release();
    m_sink = sink;
    if (graph != nullptr && name != nullptr) CopyName(m_name, 128, name);
    return S_OK;
}

// Returns E_NOTIMPL when the filter is in no graph or the graph has no event sink.
HRESULT D_CBaseFilter::NotifyEvent(LONG code, LONG_PTR first, LONG_PTR second) {
    IMediaEventSink* sink = m_sink.load();
    return sink != nullptr ? sink->Notify(code, first, second) : E_NOTIMPL;
}

// ---- the in-place transform ----

D_CTransInPlaceInputPin::D_CTransInPlaceInputPin(LPCWSTR, D_CTransInPlaceFilter* filter, HRESULT* result,
                                                 LPCWSTR name)
    : D_CBaseInputPin(filter, filter->Lock(), name), m_transform(filter) {
    // Construction here cannot fail, so result is set to S_OK.
    if (result != nullptr) *result = S_OK;
}

// The data passes through unchanged, so a connected downstream pin must accept the same type that
// this filter accepts.
HRESULT D_CTransInPlaceInputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    const HRESULT hr = m_transform->CheckInputType(type);
    if (hr != S_OK) return hr;
    D_CTransInPlaceOutputPin* out = m_transform->OutputPin();
    if (out != nullptr && out->IsConnected() && out->GetConnected()->QueryAccept(type) != S_OK)
        return VFW_E_INVALIDMEDIATYPE;
    return S_OK;
}

HRESULT D_CTransInPlaceInputPin::SetMediaType(const AM_MEDIA_TYPE* type) {
    const HRESULT hr = D_CBaseInputPin::SetMediaType(type);
    return hr < 0 ? hr : m_transform->SetMediaType(PINDIR_INPUT, type);
}

HRESULT D_CTransInPlaceInputPin::CompleteConnect(IPin* pin) {
    const HRESULT hr = D_CBaseInputPin::CompleteConnect(pin);
    return hr < 0 ? hr : m_transform->CompleteConnect(PINDIR_INPUT, pin);
}

HRESULT D_CTransInPlaceInputPin::BreakConnect() { return D_CBaseInputPin::BreakConnect(); }

// Once the output is connected, the downstream pin's preferred types are offered upstream instead
// of this pin's own.
HRESULT D_CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** types) {
    D_CTransInPlaceOutputPin* out = m_transform->OutputPin();
    if (out != nullptr && out->IsConnected()) return out->GetConnected()->EnumMediaTypes(types);
    return D_CBaseInputPin::EnumMediaTypes(types);
}

// When the downstream pin is known, its allocator is offered upstream, so upstream fills
// downstream's buffers and no copy is needed.
HRESULT D_CTransInPlaceInputPin::GetAllocator(IMemAllocator** allocator) {
    D_CTransInPlaceOutputPin* out = m_transform->OutputPin();
    if (out != nullptr && out->InputPin() != nullptr) return out->InputPin()->GetAllocator(allocator);
    return D_CBaseInputPin::GetAllocator(allocator);
}

// If downstream also takes the allocator, both pins share it; Receive then sees equal allocators
// and skips the copy.
HRESULT D_CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    const HRESULT hr = D_CBaseInputPin::NotifyAllocator(allocator, readOnly);
    if (hr < 0) return hr;
    // Downstream shares the allocator when it takes it; otherwise samples are copied between the two.
    D_CTransInPlaceOutputPin* out = m_transform->OutputPin();
    if (out != nullptr && out->InputPin() != nullptr && out->InputPin()->NotifyAllocator(allocator, readOnly) >= 0)
        out->SetAllocator(allocator);
    return S_OK;
}

// E_NOTIMPL when nothing is connected downstream, which leaves DecideAllocator's defaults in
// force.
HRESULT D_CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
    D_CTransInPlaceOutputPin* out = m_transform->OutputPin();
    if (out != nullptr && out->InputPin() != nullptr) return out->InputPin()->GetAllocatorRequirements(properties);
    return E_NOTIMPL;
}

// Only a sample that passed the base gate reaches the transform.
HRESULT D_CTransInPlaceInputPin::Receive(IMediaSample* sample) {
    const HRESULT hr = D_CBaseInputPin::Receive(sample);
    return hr != S_OK ? hr : m_transform->Receive(sample);
}

// End of stream is passed on only when it was accepted, and only if the output is connected.
HRESULT D_CTransInPlaceInputPin::EndOfStream() {
    const HRESULT hr = D_CBaseInputPin::EndOfStream();
    if (hr != S_OK) return hr;
    D_CTransInPlaceOutputPin* out = m_transform->OutputPin();
    return out != nullptr && out->IsConnected() ? out->DeliverEndOfStream() : S_OK;
}

// The local flag is set before the flush is passed downstream.
HRESULT D_CTransInPlaceInputPin::BeginFlush() {
    D_CBaseInputPin::BeginFlush();
    D_CTransInPlaceOutputPin* out = m_transform->OutputPin();
    return out != nullptr && out->IsConnected() ? out->DeliverBeginFlush() : S_OK;
}

HRESULT D_CTransInPlaceInputPin::EndFlush() {
    D_CBaseInputPin::EndFlush();
    D_CTransInPlaceOutputPin* out = m_transform->OutputPin();
    return out != nullptr && out->IsConnected() ? out->DeliverEndFlush() : S_OK;
}

HRESULT D_CTransInPlaceInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    D_CBaseInputPin::NewSegment(start, stop, rate);
    D_CTransInPlaceOutputPin* out = m_transform->OutputPin();
    return out != nullptr && out->IsConnected() ? out->DeliverNewSegment(start, stop, rate) : S_OK;
}

D_CTransInPlaceOutputPin::D_CTransInPlaceOutputPin(LPCWSTR, D_CTransInPlaceFilter* filter, HRESULT* result,
                                                   LPCWSTR name)
    : D_CBaseOutputPin(filter, filter->Lock(), name), m_transform(filter) {
    if (result != nullptr) *result = S_OK;
}

// The output offers nothing until the input is connected, and then accepts what the transform
// accepts on input.
HRESULT D_CTransInPlaceOutputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    D_CTransInPlaceInputPin* in = m_transform->InputPin();
    if (in == nullptr || !in->IsConnected()) return VFW_E_NOT_CONNECTED;
    return m_transform->CheckInputType(type) == S_OK ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

// Offers exactly one type, the input's current type at position 0; every other position has no
// more items.
HRESULT D_CTransInPlaceOutputPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    if (position < 0) return E_INVALIDARG;
    D_CTransInPlaceInputPin* in = m_transform->InputPin();
    if (position > 0 || in == nullptr || !in->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    return CopyMediaType(type, &in->CurrentMediaType());
}

HRESULT D_CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** types) {
    return D_CBaseOutputPin::EnumMediaTypes(types);
}

HRESULT D_CTransInPlaceOutputPin::CompleteConnect(IPin* pin) {
    const HRESULT hr = D_CBaseOutputPin::CompleteConnect(pin);
    return hr < 0 ? hr : m_transform->CompleteConnect(PINDIR_OUTPUT, pin);
}

HRESULT D_CTransInPlaceOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    return m_transform->DecideBufferSize(allocator, request);
}

// Offers the input's allocator downstream first, so that both sides share it; otherwise the
// ordinary choice applies.
HRESULT D_CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    D_CTransInPlaceInputPin* in = m_transform->InputPin();
    IMemAllocator* shared = in != nullptr ? in->Allocator() : nullptr;
    if (shared != nullptr && pin->NotifyAllocator(shared, FALSE) >= 0) {
        shared->AddRef();
        *allocator = shared;
        return S_OK;
    }
    return D_CBaseOutputPin::DecideAllocator(pin, allocator);
}

D_CTransInPlaceFilter::D_CTransInPlaceFilter(LPCWSTR name, const CLSID& classId, bool modifiesData)
    : D_CBaseFilter(name, &m_filterLock, classId), m_modifiesData(modifiesData) {}

D_CTransInPlaceFilter::~D_CTransInPlaceFilter() {
    delete m_input;
    delete m_output;
}

// Makes the pins on first use and keeps them; it reports false when either allocation fails.
bool D_CTransInPlaceFilter::MakePins() {
    HRESULT hr = S_OK;
    if (m_input == nullptr) m_input = new (std::nothrow) D_CTransInPlaceInputPin(u"TransInPlace input", this, &hr, u"Input");
    if (m_input == nullptr) return false;
    if (m_output == nullptr)
        m_output = new (std::nothrow) D_CTransInPlaceOutputPin(u"TransInPlace output", this, &hr, u"Output");
    return m_output != nullptr;
}

// Index 0 is the input pin, 1 is the output, and anything else is null.
D_CBasePin* D_CTransInPlaceFilter::GetPin(int index) {
    std::lock_guard<std::recursive_mutex> hold(*m_lock);
    if (!MakePins()) return nullptr;
    if (index == 0) return m_input;
    if (index == 1) return m_output;
    return nullptr;
}

// Copies into a buffer from the output allocator, which may block, taking over the length, times
// and discontinuity flag. Returns null when no buffer is available or the data does not fit, for
// example 5000 bytes into a 4096-byte buffer.
IMediaSample* D_CTransInPlaceFilter::Copy(IMediaSample* source) {
    IMediaSample* out = nullptr;
    if (m_output == nullptr || m_output->GetDeliveryBuffer(&out) < 0 || out == nullptr) return nullptr;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    const LONG length = source->GetActualDataLength();
    if (source->GetPointer(&from) < 0 || out->GetPointer(&to) < 0 || length < 0 || length > out->GetSize()) {
        out->Release();
        return nullptr;
    }
    std::memcpy(to, from, static_cast<std::size_t>(length));
    out->SetActualDataLength(length);
    REFERENCE_TIME start = 0, stop = 0;
    if (source->GetTime(&start, &stop) >= 0) out->SetTime(&start, &stop);
    out->SetDiscontinuity(source->IsDiscontinuity() == S_OK);
    return out;
}

// Copies only when the output is connected through a different allocator than the input's.
// Transform edits the sample in place. Delivery happens only when Transform returns exactly S_OK;
// otherwise its result is returned and the sample goes no further.
HRESULT D_CTransInPlaceFilter::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    IMediaSample* copy = nullptr;
    const bool connected = m_output != nullptr && m_output->IsConnected();
    if (connected && m_input->Allocator() != m_output->Allocator()) {
        copy = Copy(sample);
        if (copy == nullptr) return E_UNEXPECTED;
    }
    IMediaSample* s = copy != nullptr ? copy : sample;
    HRESULT hr = Transform(s);
    if (hr == S_OK && connected) hr = m_output->Deliver(s);
    // Releasing the copy returns its buffer to the output allocator.
    if (copy != nullptr) copy->Release();
    return hr;
}

// Requires membership in a graph. When the input connects while the output is already connected,
// the output is reconnected to pick up the new type. When the output connects with a type
// different from the input's, the input is reconnected instead.
HRESULT D_CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION direction, IPin*) {
    if (m_graph == nullptr) return VFW_E_NOT_IN_GRAPH;
    if (direction == PINDIR_INPUT) {
        if (m_output != nullptr && m_output->IsConnected()) return m_graph->Reconnect(m_output);
        return S_OK;
    }
    if (m_input != nullptr && m_input->IsConnected()) {
        const AM_MEDIA_TYPE& a = m_input->CurrentMediaType();
        const AM_MEDIA_TYPE& b = m_output->CurrentMediaType();
        const bool same = IsEqualGUID(a.majortype, b.majortype) && IsEqualGUID(a.subtype, b.subtype) &&
                          IsEqualGUID(a.formattype, b.formattype) && a.cbFormat == b.cbFormat &&
                          (a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
        if (!same) return m_graph->Reconnect(m_input);
    }
    return S_OK;
}

// Starts from the input allocator's properties, each at least 1, and raises the count and size to
// the request. For example, an input of 2 x 4096 with a request of 4 x 1024 asks for 4 x 4096.
// Alignment and prefix come from the input only, and a smaller grant fails with E_FAIL.
HRESULT D_CTransInPlaceFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    ALLOCATOR_PROPERTIES wanted{1, 1, 1, 0};
    if (m_input != nullptr && m_input->IsConnected() && m_input->Allocator() != nullptr)
        m_input->Allocator()->GetProperties(&wanted);
    if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
    if (wanted.cBuffers <= 0) wanted.cBuffers = 1;
    if (wanted.cbBuffer <= 0) wanted.cbBuffer = 1;
    if (request != nullptr) {
        wanted.cBuffers = std::max(wanted.cBuffers, request->cBuffers);
        wanted.cbBuffer = std::max(wanted.cbBuffer, request->cbBuffer);
    }
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (hr < 0) return hr;
    if (actual.cBuffers < wanted.cBuffers || actual.cbBuffer < wanted.cbBuffer) return E_FAIL;
    return S_OK;
}

// ---- the renderer ----

class D_CRendererInputPin : public D_CBaseInputPin {
public:
    // The renderer's one input pin, called "In"; it forwards type checks and samples to the
    // renderer.
    D_CRendererInputPin(D_CBaseRenderer* renderer, std::recursive_mutex* lock)
        : D_CBaseInputPin(renderer, lock, u"In"), m_renderer(renderer) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override { return m_renderer->CheckMediaType(type); }
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override {
        const HRESULT hr = D_CBaseInputPin::SetMediaType(type);
        return hr < 0 ? hr : m_renderer->SetMediaType(type);
    }
    // The renderer sees a sample only when the base gate returned S_OK; it may then block in
    // WaitForRenderTime on the streaming thread.
    HRESULT Receive(IMediaSample* sample) override {
        const HRESULT hr = D_CBaseInputPin::Receive(sample);
        return hr != S_OK ? hr : m_renderer->Receive(sample);
    }
    HRESULT EndOfStream() override {
        const HRESULT hr = D_CBaseInputPin::EndOfStream();
        return hr != S_OK ? hr : m_renderer->EndOfStream();
    }
    // The renderer is woken after the pin's flag is set, so a blocked Receive returns and the
    // sample is dropped.
    HRESULT BeginFlush() override {
        D_CBaseInputPin::BeginFlush();
        m_renderer->BeginFlush();
        return S_OK;
    }
    // The renderer is cleared before the pin flags, so a sample let through by the pin never finds
    // the renderer still flushing.
    HRESULT EndFlush() override {
        m_renderer->EndFlush();
        return D_CBaseInputPin::EndFlush();
    }

private:
    D_CBaseRenderer* m_renderer;
};

// One input pin sharing the renderer's lock; result reports E_OUTOFMEMORY when the pin could not
// be made.
D_CBaseRenderer::D_CBaseRenderer(const CLSID& classId, LPCWSTR name, HRESULT* result)
    : D_CBaseFilter(name, &m_rendererLock, classId) {
    m_pin = new (std::nothrow) D_CRendererInputPin(this, &m_rendererLock);
    if (result != nullptr) *result = m_pin != nullptr ? S_OK : E_OUTOFMEMORY;
}

D_CBaseRenderer::~D_CBaseRenderer() { delete m_pin; }

// Index 0 is the input pin; there is no other.
D_CBasePin* D_CBaseRenderer::GetPin(int index) { return index == 0 ? m_pin : nullptr; }

// A new generation ends every wait in WaitForRenderTime. With rearm set, the next sample in Paused
// is shown at once as a preroll again.
void D_CBaseRenderer::Wake(bool rearm) {
    std::lock_guard<std::mutex> hold(m_waitLock);
    ++m_generation;
    if (rearm) m_prerolled = false;
    m_wake.notify_all();
}

HRESULT D_CBaseRenderer::Stop() {
    const HRESULT hr = D_CBaseFilter::Stop();
    Wake(true);
    return hr;
}

// Re-arms the preroll only on a change from Stopped; pausing a running filter makes the next
// sample wait for Run.
HRESULT D_CBaseRenderer::Pause() {
    const bool starting = m_state.load() == State_Stopped;
    const HRESULT hr = D_CBaseFilter::Pause();
    Wake(starting);
    return hr;
}

// Wakes without re-arming, so a sample waiting in Paused moves on to the clock wait.
HRESULT D_CBaseRenderer::Run(REFERENCE_TIME start) {
    const HRESULT hr = D_CBaseFilter::Run(start);
    Wake();
    return hr;
}

void D_CBaseRenderer::BeginFlush() {
    m_flushing = true;
    Wake(true);
}

void D_CBaseRenderer::EndFlush() { m_flushing = false; }

// Returns true to render the sample and false to drop it. The sample is due at start minus the
// stream time already elapsed. With m_start at 10,000,000, the clock at 12,000,000 and a sample
// starting at 5,000,000, 3,000,000 units (0.3 s) remain, so the wait is 300,001 microseconds,
// after which the loop checks again.
bool D_CBaseRenderer::WaitForRenderTime(IMediaSample* sample) {
    REFERENCE_TIME start = 0, stop = 0;
    const bool timed = sample->GetTime(&start, &stop) >= 0;
    std::unique_lock<std::mutex> hold(m_waitLock);
    for (;;) {
        const FILTER_STATE state = m_state.load();
        if (state == State_Stopped || m_flushing.load()) return false;
        // Read under the lock before waiting, so a Wake arriving between this check and the wait
        // is not lost.
        const int generation = m_generation;
        if (state == State_Paused) {
            // The first sample after a start or a flush is shown at once; the rest wait for Run.
            if (!m_prerolled) {
                m_prerolled = true;
                return true;
            }
            m_wake.wait(hold, [&] { return m_generation != generation; });
            continue;
        }
        IReferenceClock* clock = m_clock;
        REFERENCE_TIME now = 0;
        // An untimed sample, a missing clock or a failed clock read means the sample is rendered
        // at once.
        if (!timed || clock == nullptr || clock->GetTime(&now) < 0) return true;
        const REFERENCE_TIME due = start - (now - m_start.load());
        if (due <= 0) return true;
        // Units are 100 ns, so dividing by 10 gives microseconds; the +1 keeps a due of 1 to 9
        // units from becoming a zero-length wait.
        m_wake.wait_for(hold, std::chrono::microseconds(due / 10 + 1), [&] { return m_generation != generation; });
    }
}

// A dropped sample yields VFW_E_WRONG_STATE after Stop and S_FALSE during a flush or other
// interruption.
HRESULT D_CBaseRenderer::Receive(IMediaSample* sample) {
    if (!WaitForRenderTime(sample)) return m_state.load() == State_Stopped ? VFW_E_WRONG_STATE : S_FALSE;
    return DoRenderSample(sample);
}

// Posts EC_COMPLETE to the graph unless stopped; with no graph, NotifyEvent's result is ignored.
HRESULT D_CBaseRenderer::EndOfStream() {
    if (m_state.load() == State_Stopped) return S_OK;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

}  // namespace Win32
