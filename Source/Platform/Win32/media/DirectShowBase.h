// The base classes that filters are built on: media samples and the memory allocator, the pin with its input and
// output forms, the filter, the in-place transform filter and the renderer.
//
// A filter owns its pins: a pin's AddRef and Release count on its filter, so a pin lives as long as its filter.
// Each filter has one lock (the filter lock) guarding its state and its pins' connections; streaming calls
// (Receive, EndOfStream) run on the graph's streaming threads without it. The renderer waits on the graph's clock
// for a sample's time; Stop, Pause and flushes wake it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Platform/Win32/media/DirectShow.h"

namespace Win32 {

class D_CBaseFilter;

// A sample over a piece of its allocator's memory; the last Release hands it back to the allocator.
class D_CMediaSample : public IMediaSample {
public:
    D_CMediaSample(class D_CBaseAllocator* allocator, BYTE* buffer, LONG size);
    virtual ~D_CMediaSample() = default;

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetPointer(BYTE** data) override;
    LONG GetSize() override { return m_size; }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT IsDiscontinuity() override { return m_discontinuity ? S_OK : S_FALSE; }
    HRESULT SetDiscontinuity(BOOL discontinuity) override;
    LONG GetActualDataLength() override { return m_actual; }
    HRESULT SetActualDataLength(LONG length) override;

    // Reused by the allocator: no times, no flags, the whole buffer valid.
    void Reset();
    void SetBuffer(BYTE* buffer, LONG size);

private:
    D_CBaseAllocator* m_allocator;
    BYTE* m_buffer;
    LONG m_size;
    LONG m_actual;
    REFERENCE_TIME m_start = 0, m_stop = 0;
    bool m_timeValid = false;
    bool m_discontinuity = false;
    std::atomic<ULONG> m_count{0};
};

// The allocator's bookkeeping: properties, commit state, the free list and the waiting of GetBuffer. Each
// sample handed out holds a reference on the allocator.
class D_CBaseAllocator : public IMemAllocator {
public:
    D_CBaseAllocator();
    virtual ~D_CBaseAllocator();

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // E_INVALIDARG without a request; VFW_E_ALREADY_COMMITTED while committed; VFW_E_BADALIGN for an alignment
    // that is no power of two; E_INVALIDARG for negative counts or sizes.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

protected:
    // Makes the samples for the current properties (called by Commit under the lock).
    virtual HRESULT Alloc() = 0;
    // Frees every sample (called with all of them back, under the lock).
    virtual void Free() = 0;

    std::mutex m_lock;
    std::condition_variable m_returned;
    ALLOCATOR_PROPERTIES m_properties{};
    bool m_committed = false;
    bool m_decommitting = false;
    bool m_changed = true;  // properties changed since the last Alloc
    std::vector<D_CMediaSample*> m_all;
    std::vector<D_CMediaSample*> m_free;

private:
    std::atomic<ULONG> m_count{0};
};

// Samples in one block of memory: count x (size + prefix, rounded up to the alignment).
class D_CMemAllocator : public D_CBaseAllocator {
public:
    // A new allocator with no reference yet (null when memory runs out).
    static D_CMemAllocator* Create();
    ~D_CMemAllocator() override;

protected:
    HRESULT Alloc() override;
    void Free() override;

private:
    BYTE* m_block = nullptr;
};

// The allocator a pull-model source hands its reader: the preferred one when it takes the properties with an
// alignment that is a multiple of `alignment`, else a new memory allocator (AddRef'ed into `actual`). A zero
// alignment asked, or one that is no multiple of `alignment`, becomes `alignment`. E_OUTOFMEMORY, the error of
// SetProperties, or VFW_E_BADALIGN.
HRESULT ChooseAllocator(IMemAllocator* preferred, const ALLOCATOR_PROPERTIES& properties, LONG alignment,
                        IMemAllocator** actual);

// A pin: its connection and media type, the connection handshake and the type enumeration.
class D_CBasePin : public IPin {
public:
    D_CBasePin(D_CBaseFilter* filter, std::recursive_mutex* lock, LPCWSTR name, PIN_DIRECTION direction);
    virtual ~D_CBasePin();

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // The pin's own side of the handshake.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
    // The types the pin proposes: S_OK and a filled type (the caller frees it), VFW_S_NO_MORE_ITEMS past the
    // last, E_INVALIDARG below 0.
    virtual HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type);
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT BreakConnect() { return S_OK; }
    virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
    // The filter leaves or enters the stopped state.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }

    bool IsConnected() const { return m_connected != nullptr; }
    IPin* GetConnected() const { return m_connected; }
    const AM_MEDIA_TYPE& CurrentMediaType() const { return m_mt; }
    D_CBaseFilter* Filter() const { return m_filter; }
    REFERENCE_TIME SegmentStart() const { return m_segmentStart; }

protected:
    HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE* type);
    HRESULT TryTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types);

    D_CBaseFilter* m_filter;
    std::recursive_mutex* m_lock;
    WCHAR m_name[128] = {};
    PIN_DIRECTION m_direction;
    IPin* m_connected = nullptr;
    AM_MEDIA_TYPE m_mt{};
    REFERENCE_TIME m_segmentStart = 0, m_segmentStop = 0;
    double m_rate = 1.0;
};

// An input pin that takes pushed samples (IMemInputPin); Receive refuses while stopped or flushing.
class D_CBaseInputPin : public D_CBasePin, public IMemInputPin {
public:
    D_CBaseInputPin(D_CBaseFilter* filter, std::recursive_mutex* lock, LPCWSTR name);
    ~D_CBaseInputPin() override;

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override { return D_CBasePin::AddRef(); }
    ULONG Release() override { return D_CBasePin::Release(); }

    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    // S_OK when the sample may be processed: VFW_E_WRONG_STATE while the filter is stopped, S_FALSE while
    // flushing or after the end of the stream.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT EndOfStream() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    IMemAllocator* Allocator() const { return m_allocator; }
    bool IsFlushing() const { return m_flushing.load(); }

protected:
    IMemAllocator* m_allocator = nullptr;
    bool m_readOnly = false;
    std::atomic<bool> m_flushing{false};
    std::atomic<bool> m_atEndOfStream{false};
};

// An output pin that pushes samples into a downstream IMemInputPin through an agreed allocator.
class D_CBaseOutputPin : public D_CBasePin {
public:
    D_CBaseOutputPin(D_CBaseFilter* filter, std::recursive_mutex* lock, LPCWSTR name);
    ~D_CBaseOutputPin() override;

    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // The buffer count and size the pin needs, asked of the allocator (SetProperties); fails when not granted.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // Downstream's allocator when it offers one and accepts the size, else a new memory allocator.
    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);

    HRESULT GetDeliveryBuffer(IMediaSample** sample);
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    IMemAllocator* Allocator() const { return m_allocator; }
    IMemInputPin* InputPin() const { return m_input; }
    // Replaces the allocator (AddRef'ed); used by in-place filters that pass theirs on.
    void SetAllocator(IMemAllocator* allocator);

protected:
    IMemAllocator* m_allocator = nullptr;
    IMemInputPin* m_input = nullptr;
};

// A filter: name, graph, state, clock and pins (given by GetPinCount and GetPin).
class D_CBaseFilter : public IBaseFilter {
public:
    D_CBaseFilter(LPCWSTR name, std::recursive_mutex* lock, const CLSID& classId);
    virtual ~D_CBaseFilter();

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeout, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

    virtual int GetPinCount() = 0;
    // The pin without a new reference; null past the last.
    virtual D_CBasePin* GetPin(int index) = 0;

    // Reports an event to the graph (IMediaEventSink); E_NOTIMPL outside a graph.
    HRESULT NotifyEvent(LONG code, LONG_PTR first, LONG_PTR second);
    FILTER_STATE State() const { return m_state.load(); }
    IFilterGraph* Graph() const { return m_graph; }
    IReferenceClock* Clock() const { return m_clock; }
    REFERENCE_TIME StartTime() const { return m_start.load(); }
    std::recursive_mutex* Lock() const { return m_lock; }
    const CLSID& ClassId() const { return m_classId; }

protected:
    std::recursive_mutex* m_lock;
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    IReferenceClock* m_clock = nullptr;
    std::atomic<REFERENCE_TIME> m_start{0};
    IFilterGraph* m_graph = nullptr;  // not counted: the graph holds the filter
    std::atomic<IMediaEventSink*> m_sink{nullptr};
    WCHAR m_name[128] = {};
    CLSID m_classId;

private:
    std::atomic<ULONG> m_count{0};
};

class D_CTransInPlaceFilter;

class D_CTransInPlaceInputPin : public D_CBaseInputPin {
public:
    D_CTransInPlaceInputPin(LPCWSTR objectName, D_CTransInPlaceFilter* filter, HRESULT* result, LPCWSTR name);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    // Downstream's allocator when the output is connected, else the pin's own.
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

protected:
    D_CTransInPlaceFilter* m_transform;
};

class D_CTransInPlaceOutputPin : public D_CBaseOutputPin {
public:
    D_CTransInPlaceOutputPin(LPCWSTR objectName, D_CTransInPlaceFilter* filter, HRESULT* result, LPCWSTR name);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // The input's allocator when downstream accepts it; else as any output pin.
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;

protected:
    D_CTransInPlaceFilter* m_transform;
};

// A transform that works on the samples in place: one input and one output pin, samples passed on with the same
// media type. When input and output use different allocators a sample is copied first.
class D_CTransInPlaceFilter : public D_CBaseFilter {
public:
    D_CTransInPlaceFilter(LPCWSTR name, const CLSID& classId, bool modifiesData);
    ~D_CTransInPlaceFilter() override;

    int GetPinCount() override { return 2; }
    D_CBasePin* GetPin(int index) override;

    virtual HRESULT CheckInputType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Transform(IMediaSample* sample) = 0;
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pin);
    virtual HRESULT SetMediaType(PIN_DIRECTION, const AM_MEDIA_TYPE*) { return S_OK; }
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request);

    D_CTransInPlaceInputPin* InputPin() const { return m_input; }
    D_CTransInPlaceOutputPin* OutputPin() const { return m_output; }

protected:
    // Makes the pins when missing (the input first); false when one cannot be made.
    virtual bool MakePins();
    // A copy of the sample in an output buffer (times and length too), or null.
    IMediaSample* Copy(IMediaSample* source);

    std::recursive_mutex m_filterLock;
    D_CTransInPlaceInputPin* m_input = nullptr;
    D_CTransInPlaceOutputPin* m_output = nullptr;
    bool m_modifiesData;
};

// A renderer: one input pin; each sample waits for its time on the graph's clock (when the graph has one and is
// running) and goes to DoRenderSample. Paused, the first sample after a start or a flush is shown at once and
// the next waits for Run. The end of the stream reports EC_COMPLETE.
class D_CBaseRenderer : public D_CBaseFilter {
public:
    D_CBaseRenderer(const CLSID& classId, LPCWSTR name, HRESULT* result);
    ~D_CBaseRenderer() override;

    int GetPinCount() override { return 1; }
    D_CBasePin* GetPin(int index) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE*) { return S_OK; }
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT EndOfStream();
    virtual void BeginFlush();
    virtual void EndFlush();

protected:
    // Waits until the sample's start on the clock; false when stopped or flushed meanwhile.
    bool WaitForRenderTime(IMediaSample* sample);
    // Wakes a waiting sample; `rearm` lets the next paused sample be shown at once.
    void Wake(bool rearm = false);

    std::recursive_mutex m_rendererLock;
    class D_CRendererInputPin* m_pin = nullptr;
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    int m_generation = 0;  // bumped by every Stop, Pause, Run and flush
    bool m_prerolled = false;
    std::atomic<bool> m_flushing{false};
};

class D_CBaseVideoRenderer : public D_CBaseRenderer {
public:
    D_CBaseVideoRenderer(const CLSID& classId, LPCWSTR name, HRESULT* result)
        : D_CBaseRenderer(classId, name, result) {}
};

// Copies a UTF-16 name into a fixed field (cut to fit, always ended).
void CopyName(WCHAR* target, std::size_t capacity, LPCWSTR source);

}  // namespace Win32
