// The library's own filters: a memory image served to a graph through the pull model (D_CMemStream, D_CMemReader
// with its request queue and worker thread) and the sample grabber that hands each passing sample to its owner.
//
// Filters are reference counted like every graph object: the creator holds one reference (Create returns with
// none; AddRef it), the graph another while the filter is in it. DeleteFilterObject releases the creator's.
// The reader's worker thread completes queued requests; the grabber's callback runs on the streaming thread under
// the grabber's lock, so it must not call SetSampleCallback or SetAcceptedType.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "Library/Main/Windows/DxSystemWin.h"
#include "Platform/Win32/media/DirectShowBase.h"

namespace RaZod {

// ---- the pull-model source ----

class D_CAsyncStream {
public:
    virtual ~D_CAsyncStream() = default;
    virtual Win32::HRESULT SetPosition(Win32::LONGLONG position) = 0;
    virtual Win32::HRESULT Read(Win32::BYTE* buffer, Win32::DWORD count, Win32::BOOL aligned, Win32::DWORD* read) = 0;
    // The total size; the bytes available so far into `available` when it is given.
    virtual Win32::LONGLONG GetSize(Win32::LONGLONG* available) = 0;
    virtual Win32::DWORD GetAlignment() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// A stream over a memory image (the caller's; it must outlive the stream), made available at `rate` kilobytes per
// second from the stream's creation (0 or 0xFFFFFFFF: all at once).
class D_CMemStream : public D_CAsyncStream {
public:
    // Null when memory runs out.
    static D_CMemStream* Create(const Win32::BYTE* image, Win32::LONGLONG length, Win32::DWORD rate);
    ~D_CMemStream() override;

    // S_FALSE (position kept) for a negative position or one beyond the length.
    Win32::HRESULT SetPosition(Win32::LONGLONG position) override;
    Win32::HRESULT Read(Win32::BYTE* buffer, Win32::DWORD count, Win32::BOOL aligned, Win32::DWORD* read) override;
    Win32::LONGLONG GetSize(Win32::LONGLONG* available) override;
    Win32::DWORD GetAlignment() override { return 1; }
    void Lock() override;
    void Unlock() override;

private:
    D_CMemStream(const Win32::BYTE* image, Win32::LONGLONG length, Win32::DWORD rate);

    CriticalSectionRecord m_lock;
    const Win32::BYTE* m_image;
    Win32::LONGLONG m_length;
    Win32::LONGLONG m_position = 0;
    Win32::DWORD m_rate;
    Win32::DWORD m_startTime;
};

class D_CAsyncIoQueue;

struct D_CAsyncReadRequest {
    D_CAsyncIoQueue* Queue;
    D_CAsyncStream* Stream;
    Win32::LONGLONG Position;
    Win32::BOOL Aligned;
    Win32::LONG Length;  // replaced by the bytes actually read
    Win32::BYTE* Buffer;
    Win32::IMediaSample* Context;
    Win32::DWORD_PTR User;
    Win32::HRESULT Status;

    // Reads the request's bytes under the stream's lock and sets the status.
    void Complete();
};

// The reader's request queue: requests go on the work list, a worker thread completes them onto the done list.
class D_CAsyncIoQueue {
public:
    explicit D_CAsyncIoQueue(D_CAsyncStream* stream);
    ~D_CAsyncIoQueue();
    // Makes the events; false when one cannot be made.
    bool Init();

    Win32::HRESULT Request(Win32::LONGLONG position, Win32::LONG length, Win32::BOOL aligned, Win32::BYTE* buffer,
                           Win32::IMediaSample* context, Win32::DWORD_PTR user);
    Win32::HRESULT WaitForNext(Win32::DWORD timeout, Win32::IMediaSample** sample, Win32::DWORD_PTR* user,
                               Win32::LONG* actual);
    // A request completed at once on the calling thread; the bytes read into `actual`.
    Win32::HRESULT SyncRead(Win32::LONGLONG position, Win32::LONG length, Win32::BOOL aligned, Win32::BYTE* buffer,
                            Win32::LONG* actual);
    Win32::HRESULT BeginFlush();
    Win32::HRESULT EndFlush();
    // Flushes, ends the worker and frees what is left.
    void Close();

private:
    static Win32::DWORD WorkerMain(void* self);
    void Work();
    Win32::HRESULT StartWorker();

    CriticalSectionRecord m_requestLock;
    D_CAsyncStream* m_stream;
    bool m_flushing = false;
    std::deque<D_CAsyncReadRequest*> m_work;
    std::deque<D_CAsyncReadRequest*> m_done;
    Win32::HANDLE m_workEvent = nullptr;     // manual reset
    Win32::HANDLE m_doneEvent = nullptr;     // manual reset
    Win32::HANDLE m_allDoneEvent = nullptr;  // auto reset
    Win32::HANDLE m_exitEvent = nullptr;     // manual reset
    int m_inProgress = 0;
    Win32::HANDLE m_worker = nullptr;
    bool m_closed = false;
};

class D_CAsyncReader;

class D_CAsyncOutputPin : public Win32::D_CBasePin, public Win32::IAsyncReader {
public:
    D_CAsyncOutputPin(D_CAsyncReader* reader, D_CAsyncIoQueue* queue, std::recursive_mutex* lock);

    // Asking for IAsyncReader marks the pin as read by the pull model (CompleteConnect needs it).
    Win32::HRESULT QueryInterface(Win32::REFIID id, void** out) override;
    Win32::ULONG AddRef() override { return D_CBasePin::AddRef(); }
    Win32::ULONG Release() override { return D_CBasePin::Release(); }

    Win32::HRESULT GetMediaType(int position, Win32::AM_MEDIA_TYPE* type) override;
    Win32::HRESULT CheckMediaType(const Win32::AM_MEDIA_TYPE* type) override;
    Win32::HRESULT CheckConnect(Win32::IPin* pin) override;
    Win32::HRESULT CompleteConnect(Win32::IPin* pin) override;
    Win32::HRESULT BreakConnect() override;

    Win32::HRESULT RequestAllocator(Win32::IMemAllocator* preferred, Win32::ALLOCATOR_PROPERTIES* properties,
                                    Win32::IMemAllocator** actual) override;
    Win32::HRESULT Request(Win32::IMediaSample* sample, Win32::DWORD_PTR user) override;
    Win32::HRESULT WaitForNext(Win32::DWORD timeout, Win32::IMediaSample** sample, Win32::DWORD_PTR* user) override;
    Win32::HRESULT SyncReadAligned(Win32::IMediaSample* sample) override;
    Win32::HRESULT SyncRead(Win32::LONGLONG position, Win32::LONG length, Win32::BYTE* buffer) override;
    Win32::HRESULT Length(Win32::LONGLONG* total, Win32::LONGLONG* available) override;
    Win32::HRESULT BeginFlush() override;
    Win32::HRESULT EndFlush() override;

private:
    // A sample's buffer and byte range (times / 10,000,000), its end cut to the stream's size rounded up to the
    // alignment and the sample's stop time set to it; false for a sample without buffer or times, or too small.
    bool SampleRange(Win32::IMediaSample* sample, Win32::LONGLONG* position, Win32::LONG* length,
                     Win32::BYTE** buffer);

    bool m_queriedForReader = false;
    D_CAsyncReader* m_reader;
    D_CAsyncIoQueue* m_queue;
};

class D_CAsyncReader : public Win32::D_CBaseFilter {
public:
    static constexpr Win32::CLSID ClassId = {0xC553F2C0, 0x1529, 0x11D0, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

    D_CAsyncReader(Win32::LPCWSTR name, D_CAsyncStream* stream, Win32::HRESULT* result);
    ~D_CAsyncReader() override;

    int GetPinCount() override { return 1; }
    Win32::D_CBasePin* GetPin(int index) override;
    const Win32::AM_MEDIA_TYPE& MediaType() const { return m_mt; }
    D_CAsyncStream* Stream() const { return m_stream; }

protected:
    std::recursive_mutex m_filterLock;
    Win32::AM_MEDIA_TYPE m_mt{};
    D_CAsyncStream* m_stream;
    D_CAsyncIoQueue m_queue;
    D_CAsyncOutputPin m_outputPin;
};

class D_CMemReader : public D_CAsyncReader {
public:
    // A reader over the stream offering a copy of the media type, with no reference yet; null and E_OUTOFMEMORY
    // in `result` when it cannot be made.
    static D_CMemReader* Create(D_CMemStream* stream, const Win32::AM_MEDIA_TYPE* type, Win32::HRESULT* result);

private:
    D_CMemReader(D_CMemStream* stream, Win32::HRESULT* result);
};

// Releases the creator's reference of a filter / deletes a memory stream; null is ignored.
void DeleteFilterObject(Win32::IBaseFilter* filter);
void DeleteMemStream(D_CMemStream* stream);

// ---- the sample grabber ----

using D_GrabberSampleCallback = Win32::HRESULT (*)(Win32::IMediaSample* sample, Win32::REFERENCE_TIME* start,
                                                   Win32::REFERENCE_TIME* stop, Win32::BOOL typeChanged,
                                                   void* user);

constexpr Win32::IID IID_D_IGrabberSample = {0x6b652a31, 0x5d07, 0x4c1e, {0x8a, 0x33, 0x2e, 0x91, 0x04, 0x7c, 0x5b, 0x12}};

class D_IGrabberSample : public Win32::IUnknown {
public:
    virtual Win32::HRESULT SetAcceptedType(const Win32::AM_MEDIA_TYPE* type) = 0;
    virtual Win32::HRESULT GetConnectionType(Win32::AM_MEDIA_TYPE* type) = 0;
    virtual Win32::HRESULT SetSampleCallback(D_GrabberSampleCallback callback, void* user) = 0;
    virtual Win32::HRESULT SetSampleBuffer(const Win32::ALLOCATOR_PROPERTIES* properties, Win32::BYTE* buffer) = 0;
};

class D_CSampleGrabber;
class D_CSampleGrabberInPin;

// Samples over the pin's delivery buffer; it allocates no memory of its own.
class D_CSampleGrabberAllocator : public Win32::D_CMemAllocator {
public:
    explicit D_CSampleGrabberAllocator(D_CSampleGrabberInPin* pin) : m_pin(pin) {}
    ~D_CSampleGrabberAllocator() override;
    Win32::HRESULT SetProperties(Win32::ALLOCATOR_PROPERTIES* request, Win32::ALLOCATOR_PROPERTIES* actual) override;

protected:
    Win32::HRESULT Alloc() override;
    void Free() override;

private:
    D_CSampleGrabberInPin* m_pin;
};

class D_CSampleGrabberInPin : public Win32::D_CTransInPlaceInputPin {
public:
    D_CSampleGrabberInPin(D_CSampleGrabber* filter, Win32::HRESULT* result);
    ~D_CSampleGrabberInPin() override;

    Win32::HRESULT GetMediaType(int position, Win32::AM_MEDIA_TYPE* type) override;
    Win32::HRESULT SetMediaType(const Win32::AM_MEDIA_TYPE* type) override;
    Win32::HRESULT GetAllocatorRequirements(Win32::ALLOCATOR_PROPERTIES* properties) override;
    Win32::HRESULT GetAllocator(Win32::IMemAllocator** allocator) override;
    Win32::HRESULT NotifyAllocator(Win32::IMemAllocator* allocator, Win32::BOOL readOnly) override;

    // Stores the delivery buffer and makes a new private allocator over it.
    Win32::HRESULT SetDeliveryBuffer(const Win32::ALLOCATOR_PROPERTIES& properties, Win32::BYTE* buffer);
    const Win32::ALLOCATOR_PROPERTIES& BufferProperties() const { return m_bufferProperties; }
    Win32::BYTE* DeliveryBuffer() const { return m_buffer; }
    // The media-type-changed flag, cleared by taking it.
    Win32::BOOL TakeTypeChanged();

private:
    D_CSampleGrabber* m_grabber;
    D_CSampleGrabberAllocator* m_private = nullptr;
    Win32::ALLOCATOR_PROPERTIES m_bufferProperties{};
    Win32::BYTE* m_buffer = nullptr;
    std::atomic<bool> m_typeChanged{false};
};

class D_CSampleGrabber : public Win32::D_CTransInPlaceFilter, public D_IGrabberSample {
public:
    static constexpr Win32::CLSID ClassId = {0x2FA4F053, 0x6D60, 0x4CB0, {0x95, 0x03, 0x8E, 0x89, 0x23, 0x4F, 0x3F, 0x73}};

    // A new grabber with no reference yet; null and E_OUTOFMEMORY in `result` when it or its input pin cannot be
    // made. Aggregation is not offered: the outer object is ignored.
    static D_CSampleGrabber* Create(Win32::IUnknown* outer, Win32::HRESULT* result);
    ~D_CSampleGrabber() override;

    Win32::HRESULT QueryInterface(Win32::REFIID id, void** out) override;
    Win32::ULONG AddRef() override { return D_CBaseFilter::AddRef(); }
    Win32::ULONG Release() override { return D_CBaseFilter::Release(); }

    Win32::HRESULT SetAcceptedType(const Win32::AM_MEDIA_TYPE* type) override;
    Win32::HRESULT GetConnectionType(Win32::AM_MEDIA_TYPE* type) override;
    Win32::HRESULT SetSampleCallback(D_GrabberSampleCallback callback, void* user) override;
    Win32::HRESULT SetSampleBuffer(const Win32::ALLOCATOR_PROPERTIES* properties, Win32::BYTE* buffer) override;

    Win32::HRESULT CheckInputType(const Win32::AM_MEDIA_TYPE* type) override;
    Win32::HRESULT Transform(Win32::IMediaSample* sample) override;

    const Win32::AM_MEDIA_TYPE& AcceptedType() const { return m_accepted; }

protected:
    bool MakePins() override;

private:
    D_CSampleGrabber();

    Win32::AM_MEDIA_TYPE m_accepted{};
    D_GrabberSampleCallback m_callback = nullptr;
    void* m_user = nullptr;
    CriticalSectionRecord m_callbackLock;
};

}  // namespace RaZod
