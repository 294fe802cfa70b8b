// The memory stream and memory reader with its request queue, and the sample grabber with its input pin and allocator.
#include "Library/Main/Windows/DxUseCStrmBaseFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

using namespace Win32;

namespace {

// Sample times in the pull model carry byte offsets multiplied by this factor, so a start time of
// 20,000,000 means byte 2; SampleRange divides by it to get positions and multiplies by it to cut
// stop times.
constexpr LONGLONG kUnits = 10000000;  // sample times of the pull model: bytes x 10,000,000

// These macros record this file and line as the lock's last taker, as CRITICALSECTION_LOCK does
// for other files.
#define STRM_LOCK(record) System_LockCriticalSection(record, __FILE__, __LINE__)
#define STRM_UNLOCK(record) System_UnlockCriticalSection(record)

// An alignment of 0 or 1 accepts any value; otherwise the value must be an exact multiple. With
// alignment 512, 4096 passes and 4100 fails.
bool IsMultiple(LONGLONG value, DWORD alignment) { return alignment <= 1 || value % alignment == 0; }

}  // namespace

// ---- memory stream ----

D_CMemStream::D_CMemStream(const BYTE* image, LONGLONG length, DWORD rate)
    : m_image(image), m_length(length), m_rate(rate), m_startTime(WINAPI_FN(timeGetTime)()) {
    // The lock serialises Read, and Lock/Unlock take the same lock so that a request can hold the
    // position steady between SetPosition and Read.
    System_InitializeCriticalSection(&m_lock);
}

D_CMemStream::~D_CMemStream() { System_DeleteCriticalSection(&m_lock); }

D_CMemStream* D_CMemStream::Create(const BYTE* image, LONGLONG length, DWORD rate) {
    // A null image is allowed only with length 0: Read then computes n as 0 and never copies.
    // Allocation failure also returns null.
    if (length < 0 || (image == nullptr && length > 0)) return nullptr;
    return new (std::nothrow) D_CMemStream(image, length, rate);
}

HRESULT D_CMemStream::SetPosition(LONGLONG position) {
    // The end position itself is accepted and reads nothing. Anything outside leaves the position
    // unchanged and returns S_FALSE, which D_CAsyncReadRequest::Complete treats as past the end.
    // There is no locking here, because the callers hold Lock.
    if (position < 0 || position > m_length) return S_FALSE;
    m_position = position;
    return S_OK;
}

// The aligned flag is ignored. n is never negative, because m_position only moves through
// SetPosition or by n, so it stays within 0..m_length.
HRESULT D_CMemStream::Read(BYTE* buffer, DWORD count, BOOL, DWORD* read) {
    STRM_LOCK(&m_lock);
    const LONGLONG n = std::min<LONGLONG>(count, m_length - m_position);
    // A rate of 0 would divide by zero, and all bits set means no limit: both make everything available at once.
    if (m_rate != 0 && m_rate != 0xFFFFFFFFu) {
        // The rate is in bytes per millisecond since construction. With rate 1000, position 0 and
        // n 5000, due is 5 ms; if 2 ms have passed, Read sleeps 3 ms before copying.
        const LONGLONG due = (m_position + n) / m_rate;
        // Casting the unsigned difference to DWORD keeps the elapsed time right when timeGetTime
        // wraps around.
        const LONGLONG passed = static_cast<DWORD>(WINAPI_FN(timeGetTime)() - m_startTime);
        if (due > passed) WINAPI_FN(Sleep)(static_cast<DWORD>(due - passed));
    }
    if (n > 0) std::memcpy(buffer, m_image + m_position, static_cast<std::size_t>(n));
    m_position += n;
    // At the end of the stream read is less than count, and 0 once the position equals the length.
    if (read != nullptr) *read = static_cast<DWORD>(n);
    STRM_UNLOCK(&m_lock);
    return S_OK;
}

// The available count is what Read could deliver without sleeping. With rate 1000, 3 ms elapsed
// and length 10000, available is 3000.
LONGLONG D_CMemStream::GetSize(LONGLONG* available) {
    if (available != nullptr) {
        if (m_rate == 0 || m_rate == 0xFFFFFFFFu) {
            *available = m_length;
        } else {
            const LONGLONG passed = static_cast<DWORD>(WINAPI_FN(timeGetTime)() - m_startTime);
            *available = std::min<LONGLONG>(m_length, passed * m_rate);
        }
    }
    return m_length;
}

// Lock/Unlock bracket SetPosition and Read in Complete. The lock is recursive per thread, so
// Read's own lock nests inside them.
void D_CMemStream::Lock() { STRM_LOCK(&m_lock); }
void D_CMemStream::Unlock() { STRM_UNLOCK(&m_lock); }

// ---- requests and their queue ----

void D_CAsyncReadRequest::Complete() {
    // Without holding the stream across the seek and the read, another request could move the
    // position between them.
    Stream->Lock();
    Status = Stream->SetPosition(Position);
    if (Status == S_OK) {
        DWORD read = 0;
        Status = Stream->Read(Buffer, static_cast<DWORD>(Length), Aligned, &read);
        // A stream that answers OLE_S_FIRST gets its sample marked discontinuous, and the result
        // counts as success.
        if (Status == OLE_S_FIRST) {
            if (Context != nullptr) Context->SetDiscontinuity(TRUE);
            Status = S_OK;
        }
        // A short read becomes S_FALSE with Length shrunk to the bytes actually read. WaitForNext
        // later decides whether it ended exactly at the stream's end.
        if (Status == S_OK && static_cast<LONG>(read) != Length) {
            Status = S_FALSE;
            Length = static_cast<LONG>(read);
        }
    } else if (Status == S_FALSE) {
        // A position past the end reads nothing.
        Length = 0;
    }
    Stream->Unlock();
}

D_CAsyncIoQueue::D_CAsyncIoQueue(D_CAsyncStream* stream) : m_stream(stream) {
    System_InitializeCriticalSection(&m_requestLock);
}

D_CAsyncIoQueue::~D_CAsyncIoQueue() {
    Close();
    System_DeleteCriticalSection(&m_requestLock);
}

bool D_CAsyncIoQueue::Init() {
    // The work, done and exit events are manual-reset. The all-done event is auto-reset, so each
    // wake of BeginFlush consumes one signal. Null handles left by a failed creation are skipped
    // by Close.
    m_workEvent = WINAPI_FN(CreateEventA)(nullptr, TRUE, FALSE, nullptr);
    m_doneEvent = WINAPI_FN(CreateEventA)(nullptr, TRUE, FALSE, nullptr);
    m_allDoneEvent = WINAPI_FN(CreateEventA)(nullptr, FALSE, FALSE, nullptr);
    m_exitEvent = WINAPI_FN(CreateEventA)(nullptr, TRUE, FALSE, nullptr);
    return m_workEvent != nullptr && m_doneEvent != nullptr && m_allDoneEvent != nullptr && m_exitEvent != nullptr;
}

HRESULT D_CAsyncIoQueue::StartWorker() {
    // The worker starts lazily under the request lock, so at most one worker exists per queue.
    if (m_worker != nullptr) return S_OK;
    DWORD id = 0;
    m_worker = WinAPI_CreateLibraryThread("movie file reader", WorkerMain, this, &id);
    if (m_worker != nullptr) return S_OK;
    const DWORD error = WINAPI_FN(GetLastError)();
    // Win32 error codes map to failure HRESULTs in the usual way: error 5 gives 0x80070005, and 0
    // gives E_FAIL.
    return error == 0 ? E_FAIL : static_cast<HRESULT>((error & 0xFFFFu) | 0x80070000u);
}

HRESULT D_CAsyncIoQueue::Request(LONGLONG position, LONG length, BOOL aligned, BYTE* buffer, IMediaSample* context,
                                 DWORD_PTR user) {
    // Alignment is checked before anything is allocated. The buffer's address must also be a
    // multiple of the alignment.
    if (aligned) {
        const DWORD alignment = m_stream->GetAlignment();
        if (!IsMultiple(position, alignment) || !IsMultiple(length, alignment) ||
            !IsMultiple(static_cast<LONGLONG>(reinterpret_cast<std::uintptr_t>(buffer)), alignment))
            return VFW_E_BADALIGN;
    }
    // Status stays VFW_E_TIMEOUT until Complete runs. Requests flushed before they are read come
    // back with that status.
    auto* request = new (std::nothrow)
        D_CAsyncReadRequest{this, m_stream, position, aligned, length, buffer, context, user, VFW_E_TIMEOUT};
    if (request == nullptr) return E_OUTOFMEMORY;
    STRM_LOCK(&m_requestLock);
    // While flushing or after Close, new requests are refused and freed at once. Once pushed, a
    // request lives until WaitForNext or Close deletes it.
    if (m_flushing || m_closed) {
        STRM_UNLOCK(&m_requestLock);
        delete request;
        return VFW_E_WRONG_STATE;
    }
    const HRESULT started = StartWorker();
    if (started < 0) {
        STRM_UNLOCK(&m_requestLock);
        delete request;
        return started;
    }
    m_work.push_back(request);
    WINAPI_FN(SetEvent)(m_workEvent);
    STRM_UNLOCK(&m_requestLock);
    return S_OK;
}

DWORD D_CAsyncIoQueue::WorkerMain(void* self) {
    // self is the queue that created the thread.
    static_cast<D_CAsyncIoQueue*>(self)->Work();
    return 0;
}

void D_CAsyncIoQueue::Work() {
    const HANDLE waits[2] = {m_exitEvent, m_workEvent};
    for (;;) {
        // The exit event is listed first, so WaitForMultipleObjects reports it when both events
        // are signalled. Any result other than the work event ends the thread.
        const DWORD woke = WINAPI_FN(WaitForMultipleObjects)(2, waits, FALSE, INFINITE);
        if (woke != WAIT_OBJECT_0 + 1) return;
        STRM_LOCK(&m_requestLock);
        if (m_work.empty()) {
            // The work event can still be set with nothing queued, for example after another pass
            // emptied the list. Resetting it here stops the worker from spinning.
            WINAPI_FN(ResetEvent)(m_workEvent);
            STRM_UNLOCK(&m_requestLock);
            continue;
        }
        D_CAsyncReadRequest* request = m_work.front();
        m_work.pop_front();
        if (m_work.empty()) WINAPI_FN(ResetEvent)(m_workEvent);
        // m_inProgress counts requests taken off the work list but not yet in the done list;
        // BeginFlush waits for it to reach zero.
        ++m_inProgress;
        STRM_UNLOCK(&m_requestLock);

        // Complete runs without the request lock, so callers can queue requests and collect
        // results while a read is running.
        request->Complete();

        STRM_LOCK(&m_requestLock);
        m_done.push_back(request);
        WINAPI_FN(SetEvent)(m_doneEvent);
        // The all-done event is raised only when a flush is waiting and the last in-flight request
        // has just finished.
        if (--m_inProgress == 0 && m_flushing) WINAPI_FN(SetEvent)(m_allDoneEvent);
        STRM_UNLOCK(&m_requestLock);
    }
}

// The oldest completed request is handed back, in completion order. On timeout the outputs stay
// cleared, and VFW_E_TIMEOUT is returned.
HRESULT D_CAsyncIoQueue::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user, LONG* actual) {
    if (sample == nullptr || user == nullptr) return E_POINTER;
    *sample = nullptr;
    *user = 0;
    for (;;) {
        if (WINAPI_FN(WaitForSingleObject)(m_doneEvent, timeout) == WAIT_TIMEOUT) return VFW_E_TIMEOUT;
        STRM_LOCK(&m_requestLock);
        // An empty list with the event set means another waiter took the result. Outside a flush
        // the event is reset and the wait repeats. During a flush it stays set so that every
        // waiter returns VFW_E_WRONG_STATE.
        if (m_done.empty()) {
            const bool flushing = m_flushing;
            if (!flushing) WINAPI_FN(ResetEvent)(m_doneEvent);
            STRM_UNLOCK(&m_requestLock);
            if (flushing) return VFW_E_WRONG_STATE;
            continue;
        }
        D_CAsyncReadRequest* request = m_done.front();
        m_done.pop_front();
        if (m_done.empty() && !m_flushing) WINAPI_FN(ResetEvent)(m_doneEvent);
        STRM_UNLOCK(&m_requestLock);
        HRESULT status = request->Status;
        // A request at 900 for 200 bytes of a 1000-byte stream reads 100, and 900 + 100 = 1000
        // gives S_OK. The same shortfall ending before the end gives E_FAIL.
        if (status == S_FALSE) {
            // A short read is fine only when it ends exactly at the stream's end.
            status = request->Position + request->Length == m_stream->GetSize(nullptr) ? S_OK : E_FAIL;
        }
        *sample = request->Context;
        *user = request->User;
        // Length is the bytes read for a short read, 0 past the end, and the asked length for a
        // flushed request.
        if (actual != nullptr) *actual = request->Length;
        delete request;
        return status;
    }
}

// The request lives on the stack and runs on the caller's thread, bypassing the worker, the queue
// lists and the flushing state. A short read returns S_FALSE as it is, with no end-of-stream
// check.
HRESULT D_CAsyncIoQueue::SyncRead(LONGLONG position, LONG length, BOOL aligned, BYTE* buffer, LONG* actual) {
    if (aligned) {
        const DWORD alignment = m_stream->GetAlignment();
        if (!IsMultiple(position, alignment) || !IsMultiple(length, alignment) ||
            !IsMultiple(static_cast<LONGLONG>(reinterpret_cast<std::uintptr_t>(buffer)), alignment))
            return VFW_E_BADALIGN;
    }
    D_CAsyncReadRequest request{this, m_stream, position, aligned, length, buffer, nullptr, 0, VFW_E_TIMEOUT};
    request.Complete();
    if (actual != nullptr) *actual = request.Length;
    return request.Status;
}

// Pending requests move to the done list unread, so they are returned with VFW_E_TIMEOUT. The lock
// is dropped while waiting so that the worker can finish its current read and signal the all-done
// event.
HRESULT D_CAsyncIoQueue::BeginFlush() {
    STRM_LOCK(&m_requestLock);
    m_flushing = true;
    while (!m_work.empty()) {
        m_done.push_back(m_work.front());
        m_work.pop_front();
    }
    WINAPI_FN(ResetEvent)(m_workEvent);
    // The loop rechecks the count after each wake, because the auto-reset event only says that the
    // count dropped to zero at some moment.
    while (m_inProgress > 0) {
        STRM_UNLOCK(&m_requestLock);
        WINAPI_FN(WaitForSingleObject)(m_allDoneEvent, INFINITE);
        STRM_LOCK(&m_requestLock);
    }
    // Waiters wake and take what is done (or learn that a flush is running).
    WINAPI_FN(SetEvent)(m_doneEvent);
    STRM_UNLOCK(&m_requestLock);
    return S_OK;
}

HRESULT D_CAsyncIoQueue::EndFlush() {
    STRM_LOCK(&m_requestLock);
    m_flushing = false;
    // If flushed requests still wait to be collected, the done event stays set so that callers can
    // drain them after the flush.
    if (m_done.empty())
        WINAPI_FN(ResetEvent)(m_doneEvent);
    else
        WINAPI_FN(SetEvent)(m_doneEvent);
    STRM_UNLOCK(&m_requestLock);
    return S_OK;
}

void D_CAsyncIoQueue::Close() {
    // The destructor calls Close again, and this flag makes any later call return at once.
    if (m_closed) return;
    // After a failed Init these handles may be null, so the flush is skipped.
    if (m_workEvent != nullptr && m_doneEvent != nullptr && m_allDoneEvent != nullptr) {
        BeginFlush();
        EndFlush();
    }
    STRM_LOCK(&m_requestLock);
    // Marking the queue closed before stopping the worker makes Request refuse new work from then
    // on.
    m_closed = true;
    STRM_UNLOCK(&m_requestLock);
    if (m_worker != nullptr) {
        // The exit event makes the worker leave its wait, and the queue then joins it before the
        // lists and handles are freed.
        WINAPI_FN(SetEvent)(m_exitEvent);
        WINAPI_FN(WaitForSingleObject)(m_worker, INFINITE);
        WINAPI_FN(CloseHandle)(m_worker);
        m_worker = nullptr;
    }
    // Requests still held here are deleted without ever being returned.
    for (D_CAsyncReadRequest* r : m_done) delete r;
    for (D_CAsyncReadRequest* r : m_work) delete r;
    m_done.clear();
    m_work.clear();
    for (HANDLE* event : {&m_workEvent, &m_doneEvent, &m_allDoneEvent, &m_exitEvent}) {
        if (*event != nullptr) WINAPI_FN(CloseHandle)(*event);
        *event = nullptr;
    }
}

// ---- the reader's output pin ----

D_CAsyncOutputPin::D_CAsyncOutputPin(D_CAsyncReader* reader, D_CAsyncIoQueue* queue, std::recursive_mutex* lock)
    : D_CBasePin(reader, lock, u"Output", PINDIR_OUTPUT), m_reader(reader), m_queue(queue) {}

// A connection is completed only if the peer asked for IAsyncReader in between. CheckConnect and
// BreakConnect clear the flag, and CompleteConnect checks it.
HRESULT D_CAsyncOutputPin::QueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(id, IID_IAsyncReader)) {
        m_queriedForReader = true;
        AddRef();
        *out = static_cast<IAsyncReader*>(this);
        return S_OK;
    }
    return D_CBasePin::QueryInterface(id, out);
}

// Position 0 is the only type offered: the reader's own type.
HRESULT D_CAsyncOutputPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return CopyMediaType(type, &m_reader->MediaType());
}

// The major type must match. The subtype must match only when the reader's subtype is not null.
HRESULT D_CAsyncOutputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    const AM_MEDIA_TYPE& mine = m_reader->MediaType();
    if (!IsEqualGUID(type->majortype, mine.majortype)) return S_FALSE;
    if (!IsEqualGUID(mine.subtype, GUID_NULL) && !IsEqualGUID(type->subtype, mine.subtype)) return S_FALSE;
    return S_OK;
}

HRESULT D_CAsyncOutputPin::CheckConnect(IPin* pin) {
    m_queriedForReader = false;
    return D_CBasePin::CheckConnect(pin);
}

HRESULT D_CAsyncOutputPin::CompleteConnect(IPin* pin) {
    if (!m_queriedForReader) return E_FAIL;
    return D_CBasePin::CompleteConnect(pin);
}

HRESULT D_CAsyncOutputPin::BreakConnect() {
    m_queriedForReader = false;
    return D_CBasePin::BreakConnect();
}

HRESULT D_CAsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                            IMemAllocator** actual) {
    if (properties == nullptr) return E_POINTER;
    // The stream's alignment becomes the allocator's required alignment, which the aligned reads
    // in Request then rely on.
    return ChooseAllocator(preferred, *properties, static_cast<LONG>(m_reader->Stream()->GetAlignment()), actual);
}

// Start 0 and stop 40,960,000,000 give bytes 0 to 4096. For a 1000-byte stream with alignment 512,
// the total rounds up to 1024, so end is cut to 1024, the sample's stop becomes 10,240,000,000,
// and the length becomes 1024. The call fails on a null buffer, a negative start, a stop before
// the start, or a range larger than the sample.
bool D_CAsyncOutputPin::SampleRange(IMediaSample* sample, LONGLONG* position, LONG* length, BYTE** buffer) {
    if (sample->GetPointer(buffer) < 0 || *buffer == nullptr) return false;
    REFERENCE_TIME start = 0, stop = 0;
    if (sample->GetTime(&start, &stop) < 0 || start < 0 || stop < start) return false;
    *position = start / kUnits;
    LONGLONG end = stop / kUnits;
    const DWORD alignment = m_reader->Stream()->GetAlignment();
    LONGLONG total = m_reader->Stream()->GetSize(nullptr);
    // Rounding lets an aligned last read run past the real end. The short read this causes is
    // accepted by WaitForNext.
    if (alignment > 1) total = (total + alignment - 1) / alignment * alignment;
    if (end > total) {
        end = total;
        REFERENCE_TIME cutStop = end * kUnits;
        sample->SetTime(&start, &cutStop);
    }
    if (end < *position || end - *position > sample->GetSize()) return false;
    *length = static_cast<LONG>(end - *position);
    return true;
}

HRESULT D_CAsyncOutputPin::Request(IMediaSample* sample, DWORD_PTR user) {
    if (sample == nullptr) return E_POINTER;
    LONGLONG position = 0;
    LONG length = 0;
    BYTE* buffer = nullptr;
    if (!SampleRange(sample, &position, &length, &buffer)) return E_INVALIDARG;
    // Requests through the pin are always marked aligned, so the queue checks the sample's buffer
    // and range against the stream's alignment.
    return m_queue->Request(position, length, TRUE, buffer, sample, user);
}

HRESULT D_CAsyncOutputPin::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
    LONG actual = 0;
    const HRESULT hr = m_queue->WaitForNext(timeout, sample, user, &actual);
    // The actual length is set even on failure, for example on a flushed sample.
    if (sample != nullptr && *sample != nullptr) (*sample)->SetActualDataLength(actual);
    return hr;
}

HRESULT D_CAsyncOutputPin::SyncReadAligned(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    LONGLONG position = 0;
    LONG length = 0;
    BYTE* buffer = nullptr;
    if (!SampleRange(sample, &position, &length, &buffer)) return E_INVALIDARG;
    LONG actual = 0;
    const HRESULT hr = m_queue->SyncRead(position, length, TRUE, buffer, &actual);
    sample->SetActualDataLength(actual);
    return hr;
}

// Unlike SyncReadAligned, unaligned ranges are not refused; the aligned flag is simply derived.
// The byte count is dropped, and a short read shows only as S_FALSE.
HRESULT D_CAsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    if (buffer == nullptr) return E_POINTER;
    if (length < 0) return E_INVALIDARG;
    const DWORD alignment = m_reader->Stream()->GetAlignment();
    const bool aligned = IsMultiple(position, alignment) && IsMultiple(length, alignment) &&
                         IsMultiple(static_cast<LONGLONG>(reinterpret_cast<std::uintptr_t>(buffer)), alignment);
    LONG actual = 0;
    return m_queue->SyncRead(position, length, aligned ? TRUE : FALSE, buffer, &actual);
}

HRESULT D_CAsyncOutputPin::Length(LONGLONG* total, LONGLONG* available) {
    // Both out pointers are required, although available is only filled by the stream.
    if (total == nullptr || available == nullptr) return E_POINTER;
    *total = m_reader->Stream()->GetSize(available);
    return S_OK;
}

HRESULT D_CAsyncOutputPin::BeginFlush() { return m_queue->BeginFlush(); }
HRESULT D_CAsyncOutputPin::EndFlush() { return m_queue->EndFlush(); }

// ---- the readers ----

D_CAsyncReader::D_CAsyncReader(LPCWSTR name, D_CAsyncStream* stream, HRESULT* result)
    : D_CBaseFilter(name, &m_filterLock, ClassId),
      m_stream(stream),
      m_queue(stream),
      m_outputPin(this, &m_queue, &m_filterLock) {
    // A failed Init is reported as E_OUTOFMEMORY; D_CMemReader::Create then discards the reader.
    if (result != nullptr) *result = m_queue.Init() ? S_OK : E_OUTOFMEMORY;
}

D_CAsyncReader::~D_CAsyncReader() {
    // Closing first stops and joins the worker while the reader's other members still exist.
    m_queue.Close();
    FreeMediaType(m_mt);
}

// The reader has a single output pin, at index 0.
D_CBasePin* D_CAsyncReader::GetPin(int index) { return index == 0 ? &m_outputPin : nullptr; }

D_CMemReader::D_CMemReader(D_CMemStream* stream, HRESULT* result) : D_CAsyncReader(u"Mem Reader", stream, result) {}

D_CMemReader* D_CMemReader::Create(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* result) {
    HRESULT made = E_OUTOFMEMORY;
    D_CMemReader* reader = stream != nullptr && type != nullptr ? new (std::nothrow) D_CMemReader(stream, &made) : nullptr;
    if (reader != nullptr && (made < 0 || CopyMediaType(&reader->m_mt, type) < 0)) {
        delete reader;
        reader = nullptr;
    }
    // E_POINTER is reported only for null arguments; any other failure, including Init or the type
    // copy, is reported as E_OUTOFMEMORY.
    if (result != nullptr) *result = reader != nullptr ? S_OK : (stream == nullptr || type == nullptr ? E_POINTER : E_OUTOFMEMORY);
    return reader;
}

void DeleteFilterObject(IBaseFilter* filter) {
    // This releases one reference; the filter is destroyed only if that was the last one.
    if (filter != nullptr) filter->Release();
}

void DeleteMemStream(D_CMemStream* stream) { delete stream; }

// ---- the sample grabber ----

D_CSampleGrabberAllocator::~D_CSampleGrabberAllocator() { Free(); }

// The base call validates the request first. The request must then fit the delivery buffer: the
// same alignment and prefix, and no more or larger buffers. The stored values win, so a request
// for 4096 bytes against a stored 65536 returns 65536.
HRESULT D_CSampleGrabberAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    const HRESULT hr = D_CMemAllocator::SetProperties(request, actual);
    if (hr < 0) return hr;
    const ALLOCATOR_PROPERTIES& stored = m_pin->BufferProperties();
    if (request->cbAlign != stored.cbAlign) return VFW_E_BADALIGN;
    if (request->cbPrefix != stored.cbPrefix || request->cbBuffer > stored.cbBuffer ||
        request->cBuffers > stored.cBuffers)
        return E_FAIL;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_properties = stored;
    }
    *actual = stored;
    return S_OK;
}

// Samples are carved out of the caller's delivery buffer rather than allocated. Each step rounds
// the buffer plus the prefix up to the alignment: 1000 bytes, prefix 0 and alignment 16 give 1008.
// Samples made before a failure stay in m_all for Free.
HRESULT D_CSampleGrabberAllocator::Alloc() {
    const ALLOCATOR_PROPERTIES& p = m_properties;
    if (p.cBuffers <= 0 || p.cbBuffer <= 0 || p.cbAlign <= 0) return VFW_E_SIZENOTSET;
    BYTE* buffer = m_pin->DeliveryBuffer();
    if (buffer == nullptr) return E_OUTOFMEMORY;
    const LONGLONG step = (static_cast<LONGLONG>(p.cbBuffer) + p.cbPrefix + p.cbAlign - 1) / p.cbAlign * p.cbAlign;
    for (LONG i = 0; i < p.cBuffers; ++i) {
        auto* s = new (std::nothrow) D_CMediaSample(this, buffer + p.cbPrefix + i * step, p.cbBuffer);
        if (s == nullptr) return E_OUTOFMEMORY;
        m_all.push_back(s);
        m_free.push_back(s);
    }
    return S_OK;
}

// Only the sample objects are deleted; the delivery buffer is left alone.
void D_CSampleGrabberAllocator::Free() {
    for (D_CMediaSample* s : m_all) delete s;
    m_all.clear();
    m_free.clear();
}

D_CSampleGrabberInPin::D_CSampleGrabberInPin(D_CSampleGrabber* filter, HRESULT* result)
    : D_CTransInPlaceInputPin(u"SampleGrabberInputPin", filter, result, u"Input"), m_grabber(filter) {}

D_CSampleGrabberInPin::~D_CSampleGrabberInPin() {
    if (m_private != nullptr) m_private->Release();
}

// The offered type carries only the accepted major type, with fixed one-byte samples.
HRESULT D_CSampleGrabberInPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    *type = AM_MEDIA_TYPE{};
    type->majortype = m_grabber->AcceptedType().majortype;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = 1;
    return S_OK;
}

HRESULT D_CSampleGrabberInPin::SetMediaType(const AM_MEDIA_TYPE* type) {
    // The flag is reported to the next Transform callback through TakeTypeChanged.
    m_typeChanged = true;
    return D_CTransInPlaceInputPin::SetMediaType(type);
}

HRESULT D_CSampleGrabberInPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
    // With a private allocator, upstream is told the delivery buffer's properties, so it sizes its
    // samples to that buffer.
    if (m_private != nullptr) {
        if (properties == nullptr) return E_POINTER;
        *properties = m_bufferProperties;
        return S_OK;
    }
    return D_CTransInPlaceInputPin::GetAllocatorRequirements(properties);
}

HRESULT D_CSampleGrabberInPin::GetAllocator(IMemAllocator** allocator) {
    if (m_private != nullptr) {
        if (allocator == nullptr) return E_POINTER;
        m_private->AddRef();
        *allocator = m_private;
        return S_OK;
    }
    return D_CTransInPlaceInputPin::GetAllocator(allocator);
}

HRESULT D_CSampleGrabberInPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    // Once a delivery buffer is set, any other allocator is refused, so samples land in the
    // caller's buffer.
    if (m_private != nullptr && allocator != m_private) return E_FAIL;
    return D_CTransInPlaceInputPin::NotifyAllocator(allocator, readOnly);
}

HRESULT D_CSampleGrabberInPin::SetDeliveryBuffer(const ALLOCATOR_PROPERTIES& properties, BYTE* buffer) {
    auto* fresh = new (std::nothrow) D_CSampleGrabberAllocator(this);
    if (fresh == nullptr) return E_OUTOFMEMORY;
    // The new allocator gets its reference before the old one is released, so m_private always
    // holds one counted allocator.
    fresh->AddRef();
    m_bufferProperties = properties;
    m_buffer = buffer;
    if (m_private != nullptr) m_private->Release();
    m_private = fresh;
    return S_OK;
}

// The exchange reads and clears in one step, so a type change is reported to exactly one callback.
BOOL D_CSampleGrabberInPin::TakeTypeChanged() { return m_typeChanged.exchange(false) ? TRUE : FALSE; }

D_CSampleGrabber::D_CSampleGrabber() : D_CTransInPlaceFilter(u"SampleGrabber", ClassId, false) {
    // A GUID_NULL major type makes CheckInputType accept every input type.
    m_accepted.majortype = GUID_NULL;
    m_accepted.bFixedSizeSamples = TRUE;
    m_accepted.lSampleSize = 1;
    System_InitializeCriticalSection(&m_callbackLock);
}

D_CSampleGrabber::~D_CSampleGrabber() {
    FreeMediaType(m_accepted);
    System_DeleteCriticalSection(&m_callbackLock);
}

D_CSampleGrabber* D_CSampleGrabber::Create(IUnknown*, HRESULT* result) {
    auto* grabber = new (std::nothrow) D_CSampleGrabber;
    HRESULT made = E_OUTOFMEMORY;
    if (grabber != nullptr) {
        // Any failure while creating the input pin deletes the grabber and reports E_OUTOFMEMORY.
        grabber->m_input = new (std::nothrow) D_CSampleGrabberInPin(grabber, &made);
        if (grabber->m_input == nullptr || made < 0) {
            delete grabber;
            grabber = nullptr;
        }
    }
    if (result != nullptr) *result = grabber != nullptr ? S_OK : E_OUTOFMEMORY;
    return grabber;
}

bool D_CSampleGrabber::MakePins() {
    // Pins cannot be made until the input pin exists.
    if (m_input == nullptr) return false;
    return D_CTransInPlaceFilter::MakePins();
}

HRESULT D_CSampleGrabber::QueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(id, IID_D_IGrabberSample)) {
        AddRef();
        *out = static_cast<D_IGrabberSample*>(this);
        return S_OK;
    }
    return D_CTransInPlaceFilter::QueryInterface(id, out);
}

HRESULT D_CSampleGrabber::SetAcceptedType(const AM_MEDIA_TYPE* type) {
    // The callback lock keeps CheckInputType from reading a half-replaced type. A null type only
    // restores the fixed-size fields after the free.
    STRM_LOCK(&m_callbackLock);
    FreeMediaType(m_accepted);
    HRESULT hr = S_OK;
    if (type != nullptr) {
        hr = CopyMediaType(&m_accepted, type);
    } else {
        m_accepted.bFixedSizeSamples = TRUE;
        m_accepted.lSampleSize = 1;
    }
    STRM_UNLOCK(&m_callbackLock);
    return hr;
}

HRESULT D_CSampleGrabber::GetConnectionType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    if (m_input == nullptr || !m_input->IsConnected()) return VFW_E_NOT_CONNECTED;
    // The connection type is available only while the input pin is connected.
    return m_input->ConnectionMediaType(type);
}

HRESULT D_CSampleGrabber::SetSampleCallback(D_GrabberSampleCallback callback, void* user) {
    // Setting both fields under the lock keeps Transform from calling a callback with another
    // callback's user value.
    STRM_LOCK(&m_callbackLock);
    m_callback = callback;
    m_user = user;
    STRM_UNLOCK(&m_callbackLock);
    return S_OK;
}

HRESULT D_CSampleGrabber::SetSampleBuffer(const ALLOCATOR_PROPERTIES* properties, BYTE* buffer) {
    std::lock_guard<std::recursive_mutex> hold(m_filterLock);
    // The delivery buffer can be set only while neither pin is connected, and only for exactly one
    // buffer.
    if (!MakePins() || m_input == nullptr || m_output == nullptr) return E_POINTER;
    if (m_input->IsConnected() || m_output->IsConnected()) return E_INVALIDARG;
    if (properties == nullptr || properties->cBuffers != 1) return E_INVALIDARG;
    if (buffer == nullptr) return E_POINTER;
    return static_cast<D_CSampleGrabberInPin*>(m_input)->SetDeliveryBuffer(*properties, buffer);
}

HRESULT D_CSampleGrabber::CheckInputType(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    STRM_LOCK(&m_callbackLock);
    HRESULT hr = S_OK;
    // Matching narrows level by level: a null major type accepts all; otherwise the major type
    // must match, then the subtype if one is set, then the format type if one is set. An accepted
    // video major type with a null subtype accepts any video subtype.
    if (!IsEqualGUID(m_accepted.majortype, GUID_NULL)) {
        if (!IsEqualGUID(m_accepted.majortype, type->majortype))
            hr = VFW_E_INVALIDMEDIATYPE;
        else if (!IsEqualGUID(m_accepted.subtype, GUID_NULL)) {
            if (!IsEqualGUID(m_accepted.subtype, type->subtype))
                hr = VFW_E_INVALIDMEDIATYPE;
            else if (!IsEqualGUID(m_accepted.formattype, GUID_NULL) &&
                     !IsEqualGUID(m_accepted.formattype, type->formattype))
                hr = VFW_E_INVALIDMEDIATYPE;
        }
    }
    STRM_UNLOCK(&m_callbackLock);
    return hr;
}

HRESULT D_CSampleGrabber::Transform(IMediaSample* sample) {
    // The callback runs while the lock is held, so another thread changing the callback or the
    // accepted type waits until it returns.
    STRM_LOCK(&m_callbackLock);
    HRESULT hr = S_OK;
    if (m_callback != nullptr) {
        REFERENCE_TIME start = 0, stop = 0;
        sample->GetTime(&start, &stop);
        // Adding the segment start turns sample times into stream times before they reach the
        // callback. The callback's HRESULT is returned as the result; without a callback the
        // result is S_OK.
        const REFERENCE_TIME segment = m_input->SegmentStart();
        start += segment;
        stop += segment;
        const BOOL changed = static_cast<D_CSampleGrabberInPin*>(m_input)->TakeTypeChanged();
        hr = m_callback(sample, &start, &stop, changed, m_user);
    }
    STRM_UNLOCK(&m_callbackLock);
    return hr;
}

}  // namespace RaZod
