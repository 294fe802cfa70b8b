// The media-reader decoder of the sound conversion (method 5) and its byte stream over a library stream.
#include <algorithm>
#include <cstring>
#include <new>

#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSoundConvertWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

using namespace Win32;

namespace {

// Media Foundation counts time in 100-ns units, so one second is 10,000,000; for example, frame
// 44100 at 44100 Hz maps to 10,000,000.
constexpr std::int64_t kUnitsPerSecond = 10000000;
// The sample buffer's first capacity and its growth margin; it is also the base of the work-buffer
// size, which Open rounds up to whole frames.
constexpr std::int64_t kSampleBufferStep = 4096;
// The worker waits on its event in slices of this length, so it notices a close request within one
// slice even if the event is never set.
constexpr DWORD kWorkerSliceMilliseconds = 16;

// 0 not called, 1 called (MFShutdown is owed).
int s_mfStartup = 0;

// Both macros act on the byte stream's own lock and need `m_lock` in scope, so they work only
// inside member functions.
#define BYTESTREAM_LOCK() System_LockCriticalSection(&m_lock, __FILE__, __LINE__)
#define BYTESTREAM_UNLOCK() System_UnlockCriticalSection(&m_lock)

// Releases the interface only when one is held and nulls the pointer either way, so a second call
// on the same field does nothing.
template <typename T>
void ReleaseAndClear(T** object) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
}

// x * y / z without overflow of the product (z above 0).
std::int64_t MulDiv128(std::int64_t x, std::int64_t y, std::int64_t z) {
    // The product is formed in 128 bits: for example, 10^12 frames times 10^7 is 10^19, past the
    // 64-bit limit, yet the quotient fits. Division truncates toward zero.
    return static_cast<std::int64_t>(static_cast<__int128>(x) * y / z);
}

}  // namespace

// ---- the byte stream ----

D_SoundConvertMFByteStream* D_SoundConvertMFByteStream::Create(const StreamData* stream, std::int64_t length) {
    // The constructor calls MFCreateAttributes unconditionally, so its presence is checked before
    // construction.
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(MFCreateAttributes)) return nullptr;
    auto* self = new (std::nothrow) D_SoundConvertMFByteStream(stream, length);
    // A null attributes object marks a failed constructor; Release on the fresh count of 1 deletes
    // the object, and the destructor's Close has no worker to stop.
    if (self != nullptr && self->m_attributes == nullptr) {
        self->Release();
        return nullptr;
    }
    return self;
}

// The StreamData record is copied, so the functions and the stream handle are the caller's; the
// stream's position is shared with the record's other users.
D_SoundConvertMFByteStream::D_SoundConvertMFByteStream(const StreamData* stream, std::int64_t length)
    : m_stream(*stream), m_length(length) {
    WINAPI_FN(MFCreateAttributes)(&m_attributes, 0);
    System_InitializeCriticalSection(&m_lock);
}

// Close comes first so no worker thread can touch the object while it is torn down; an
// asynchronous result whose EndRead never came is released here.
D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream() {
    Close();
    ReleaseAndClear(&m_attributes);
    ReleaseAndClear(&m_asyncResult);
    System_DeleteCriticalSection(&m_lock);
}

HRESULT D_SoundConvertMFByteStream::StartWorker() {
    // The event is auto-reset and starts unsignalled, so each SetEvent wakes exactly one wait.
    m_wakeEvent = WINAPI_FN(CreateEventA)(nullptr, FALSE, FALSE, nullptr);
    if (m_wakeEvent == nullptr) return E_FAIL;
    // Cleared so a worker started after an earlier Close does not stop at once.
    m_closeRequest = 0;
    DWORD id = 0;
    m_workerThread = WinAPI_CreateLibraryThread("sound conversion reader", WorkerMain, this, &id);
    // The event is closed here so Close sees no worker and does nothing.
    if (m_workerThread == nullptr) {
        WINAPI_FN(CloseHandle)(m_wakeEvent);
        m_wakeEvent = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

// The worker serves one pending read per wake. It stops when the wait ends without the event, when
// a close is requested, or when woken with no read pending. It leaves the loop still holding the
// lock, which the final unlock releases.
DWORD D_SoundConvertMFByteStream::WorkerMain(void* parameter) {
    auto* self = static_cast<D_SoundConvertMFByteStream*>(parameter);
    for (;;) {
        DWORD wait;
        do {
            wait = WINAPI_FN(WaitForSingleObject)(self->m_wakeEvent, kWorkerSliceMilliseconds);
        } while (wait == WAIT_TIMEOUT && !self->m_closeRequest);
        System_LockCriticalSection(&self->m_lock, __FILE__, __LINE__);
        if (wait != WAIT_OBJECT_0 || self->m_closeRequest || !self->m_readPending) break;
        System_UnlockCriticalSection(&self->m_lock);
        // The pending flag keeps Read and Seek off the stream while this read runs unlocked.
        self->m_pendingRead = self->m_stream.Functions.Read(self->m_pendingBuffer, 1, self->m_pendingCount,
                                                            self->m_stream.Stream);
        // The callback is expected to call EndRead, which clears the pending flag; until then
        // m_asyncResult keeps its reference.
        WINAPI_FN(MFInvokeCallback)(self->m_asyncResult);
    }
    System_UnlockCriticalSection(&self->m_lock);
    return 0;
}

// IMFAttributes is answered with the separate attributes object, not this one; whichever is
// returned gets one AddRef that the caller owns.
HRESULT D_SoundConvertMFByteStream::QueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (IsEqualGUID(id, IID_IMFByteStream)) {
        *out = static_cast<IMFByteStream*>(this);
    } else if (IsEqualGUID(id, IID_IMFAttributes) && m_attributes != nullptr) {
        *out = m_attributes;
    } else {
        return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
}

ULONG D_SoundConvertMFByteStream::AddRef() { return static_cast<ULONG>(++m_refCount); }

// The count is atomic because the reader may add and drop references from its own threads; the
// destructor runs on the last Release.
ULONG D_SoundConvertMFByteStream::Release() {
    const LONG left = --m_refCount;
    if (left == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left);
}

// No writable flag is reported, matching the write methods that return E_NOTIMPL.
HRESULT D_SoundConvertMFByteStream::GetCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
    return S_OK;
}

// The length is fixed at creation from the measured stream size and does not follow later changes
// to the stream.
HRESULT D_SoundConvertMFByteStream::GetLength(QWORD* length) {
    if (length == nullptr) return E_POINTER;
    *length = static_cast<QWORD>(m_length);
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetLength(QWORD) { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::GetCurrentPosition(QWORD* position) {
    if (position == nullptr) return E_POINTER;
    BYTESTREAM_LOCK();
    *position = static_cast<QWORD>(m_stream.Functions.Tell(m_stream.Stream));
    BYTESTREAM_UNLOCK();
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(QWORD position) {
    return Seek(msoBegin, static_cast<LONGLONG>(position), 0, nullptr);
}

// End of stream is judged only by the library stream's position against the stored length.
HRESULT D_SoundConvertMFByteStream::IsEndOfStream(BOOL* end) {
    if (end == nullptr) return E_POINTER;
    BYTESTREAM_LOCK();
    *end = m_stream.Functions.Tell(m_stream.Stream) >= m_length ? TRUE : FALSE;
    BYTESTREAM_UNLOCK();
    return S_OK;
}

// A synchronous read is refused while the worker is reading, since the worker uses the stream
// unlocked. The count is clamped in case the stream function reports more than was asked; end of
// data gives S_OK with 0.
HRESULT D_SoundConvertMFByteStream::Read(BYTE* buffer, ULONG count, ULONG* read) {
    BYTESTREAM_LOCK();
    if (m_readPending) {
        BYTESTREAM_UNLOCK();
        return E_FAIL;
    }
    const ULONG got = m_stream.Functions.Read(buffer, 1, count, m_stream.Stream);
    BYTESTREAM_UNLOCK();
    if (read != nullptr) *read = std::min(got, count);
    return S_OK;
}

// Only one asynchronous read at a time. The async result keeps the callback and the caller's
// state, and the worker fills the buffer from the stream's current position.
HRESULT D_SoundConvertMFByteStream::BeginRead(BYTE* buffer, ULONG count, IMFAsyncCallback* callback,
                                              IUnknown* state) {
    BYTESTREAM_LOCK();
    if (m_readPending) {
        BYTESTREAM_UNLOCK();
        return E_FAIL;
    }
    const HRESULT made = WINAPI_FN(MFCreateAsyncResult)(nullptr, callback, state, &m_asyncResult);
    if (made < 0) {
        BYTESTREAM_UNLOCK();
        return made;
    }
    m_pendingBuffer = buffer;
    m_pendingCount = count;
    m_readPending = 1;
    m_pendingPosition = m_stream.Functions.Tell(m_stream.Stream);
    m_pendingRead = 0;
    // Wakes the worker; the lock is still held, so the worker reads only after this unlock.
    WINAPI_FN(SetEvent)(m_wakeEvent);
    BYTESTREAM_UNLOCK();
    return S_OK;
}

// Only the result object that BeginRead made is accepted. Releasing it and clearing the flag lets
// Read, Seek and BeginRead run again.
HRESULT D_SoundConvertMFByteStream::EndRead(IMFAsyncResult* result, ULONG* read) {
    BYTESTREAM_LOCK();
    if (!m_readPending || result != m_asyncResult) {
        BYTESTREAM_UNLOCK();
        return E_FAIL;
    }
    if (read != nullptr) *read = std::min(m_pendingRead, m_pendingCount);
    ReleaseAndClear(&m_asyncResult);
    m_readPending = 0;
    BYTESTREAM_UNLOCK();
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Write(const BYTE*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::EndWrite(IMFAsyncResult*, ULONG*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::Flush() { return E_NOTIMPL; }

// Only offsets from the start (0) and from the current position (1) are passed on; the flags are
// ignored. While a read is pending, the stream stays where it is and `position` is not written,
// yet S_OK is returned.
HRESULT D_SoundConvertMFByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD,
                                         QWORD* position) {
    BYTESTREAM_LOCK();
    if (origin != msoBegin && origin != msoCurrent) {
        BYTESTREAM_UNLOCK();
        return E_INVALIDARG;
    }
    if (!m_readPending) {
        m_stream.Functions.Seek(m_stream.Stream, offset, origin == msoBegin ? 0 : 1);
        if (position != nullptr) *position = static_cast<QWORD>(m_stream.Functions.Tell(m_stream.Stream));
    }
    BYTESTREAM_UNLOCK();
    return S_OK;
}

// Does nothing without a worker, so the destructor's call after an explicit Close is harmless. The
// request is set under the lock, where the worker tests it.
HRESULT D_SoundConvertMFByteStream::Close() {
    if (m_workerThread != nullptr) {
        BYTESTREAM_LOCK();
        m_closeRequest = 1;
        BYTESTREAM_UNLOCK();
        // Woken, the worker sees the request at once instead of at the end of its wait.
        WINAPI_FN(SetEvent)(m_wakeEvent);
        // Waits until the thread has ended, so its handles and the event can be closed safely.
        WINAPI_FN(WaitForSingleObject)(m_workerThread, INFINITE);
        WINAPI_FN(CloseHandle)(m_wakeEvent);
        WINAPI_FN(CloseHandle)(m_workerThread);
        m_wakeEvent = nullptr;
        m_workerThread = nullptr;
    }
    return S_OK;
}

// ---- the decoder ----

namespace {

// All seven functions the decoder and the byte stream call must be present; MFShutdown is checked
// on its own at shutdown.
bool MfLoaded() {
    WinAPI_EnsureLoaded();
    return WINAPI_HAS(MFStartup) && WINAPI_HAS(MFCreateSourceReaderFromByteStream) && WINAPI_HAS(MFCreateMediaType) &&
           WINAPI_HAS(MFCreateWaveFormatExFromMFMediaType) && WINAPI_HAS(MFCreateAttributes) &&
           WINAPI_HAS(MFCreateAsyncResult) && WINAPI_HAS(MFInvokeCallback);
}

// Seeks to the end (origin 2), takes the position as the size, then restores the earlier position;
// a negative Tell counts as 0.
std::int64_t MeasureStream(SoundConvert* c) {
    const std::int64_t position = c->Stream.Functions.Tell(c->Stream.Stream);
    c->Stream.Functions.Seek(c->Stream.Stream, 0, 2);
    const std::int64_t size = c->Stream.Functions.Tell(c->Stream.Stream);
    c->Stream.Functions.Seek(c->Stream.Stream, position, 0);
    return size < 0 ? 0 : size;
}

// The reader goes before the byte stream. Close stops the worker before this object's reference is
// dropped, since the reader may still hold its own.
void ReleaseReader(SoundConvertMfState& st) {
    ReleaseAndClear(&st.Reader);
    ReleaseAndClear(&st.CurrentType);
    ReleaseAndClear(&st.PcmType);
    if (st.ByteStream != nullptr) {
        st.ByteStream->Close();
        st.ByteStream->Release();
        st.ByteStream = nullptr;
    }
}

// Byte stream, reader and PCM type over the record's stream; the derived format into `format`.
int BuildReader(SoundConvert* c, WAVEFORMATEX* format) {
    SoundConvertMfState& st = c->MethodState.Mf;
    // Measured from the end, then read from the top.
    const std::int64_t size = MeasureStream(c);
    // The byte stream reads from the library stream's own position, so it must start at 0 for the
    // reader to see the data from its first byte.
    c->Stream.Functions.Seek(c->Stream.Stream, 0, 0);
    st.ByteStream = D_SoundConvertMFByteStream::Create(&c->Stream, size);
    // A failure part way leaves the objects made so far in the state; the caller's Close (through
    // MfRefuse) or a later Close releases them.
    if (st.ByteStream == nullptr || st.ByteStream->StartWorker() < 0) return -1;
    if (WINAPI_FN(MFCreateSourceReaderFromByteStream)(st.ByteStream, nullptr, &st.Reader) < 0) return -1;
    if (WINAPI_FN(MFCreateMediaType)(&st.PcmType) < 0) return -1;
    st.PcmType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    st.PcmType->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    // The partial type names only audio and PCM, leaving channels, rate and bit depth to the
    // reader.
    if (st.Reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, st.PcmType) < 0) return -1;
    if (st.Reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &st.CurrentType) < 0) return -1;
    if (st.Reader->SetStreamSelection(MF_SOURCE_READER_FIRST_AUDIO_STREAM, TRUE) < 0) return -1;
    // Decode passes null when it rebuilds the reader, because the output format is already fixed.
    if (format == nullptr) return 0;
    WAVEFORMATEX* derived = nullptr;
    UINT32 derivedSize = 0;
    // Only the base WAVEFORMATEX is copied; any extra bytes after it are dropped with the block,
    // which Media Foundation allocates for CoTaskMemFree.
    if (WINAPI_FN(MFCreateWaveFormatExFromMFMediaType)(st.CurrentType, &derived, &derivedSize,
                                                       MFWaveFormatExConvertFlag_Normal) < 0 ||
        derived == nullptr)
        return -1;
    *format = *derived;
    CoTaskMemFree(derived);
    return 0;
}

int SetReaderPosition(SoundConvertMfState& st, std::int64_t time) {
    PROPVARIANT position;
    PropVariantInit(&position);
    position.vt = VT_I8;
    // GUID_NULL tells the reader that the position is a time in 100-ns units.
    position.uhVal = static_cast<ULONGLONG>(time);
    return st.Reader->SetCurrentPosition(GUID_NULL, position) < 0 ? -1 : 0;
}

// Closing before the refusal leaves nothing held, as the open contract requires for -1.
int MfRefuse(SoundConvert* c) {
    SoundConvertMf_Close(c);
    return -1;
}

}  // namespace

void SoundConvertMf_ResetStartup() { s_mfStartup = 0; }

// The flag is set before MFStartup, so a failed start yields -1 once and 0 on every later call.
int MediaFoundation_Startup() {
    if (s_mfStartup != 0) return 0;
    s_mfStartup = 1;
    return WINAPI_FN(MFStartup)(MF_VERSION, MFSTARTUP_FULL) < 0 ? -1 : 0;
}

void MediaFoundation_Shutdown() {
    if (s_mfStartup == 0) return;
    s_mfStartup = 0;
    if (WINAPI_HAS(MFShutdown)) WINAPI_FN(MFShutdown)();
}

// The state is zeroed first so a refusal's Close sees only nulls and the fields it set.
int SoundConvertMf_Open(SoundConvert* c) {
    SoundConvertMfState& st = c->MethodState.Mf;
    st = SoundConvertMfState{};
    if (!MfLoaded()) return -1;
    if (MediaFoundation_Startup() != 0) return -1;
    WAVEFORMATEX format{};
    if (BuildReader(c, &format) != 0) return MfRefuse(c);

    DWORD stream = 0, flags = 0;
    LONGLONG time = 0;
    IMFSample* sample = nullptr;
    // One sample is decoded to learn whether the output type changes on the first read; the format
    // is taken again if it does.
    if (st.Reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, &stream, &flags, &time, &sample) < 0)
        return MfRefuse(c);
    ReleaseAndClear(&sample);
    if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
        ReleaseAndClear(&st.CurrentType);
        WAVEFORMATEX* derived = nullptr;
        if (st.Reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &st.CurrentType) < 0 ||
            WINAPI_FN(MFCreateWaveFormatExFromMFMediaType)(st.CurrentType, &derived, nullptr, 0) < 0 ||
            derived == nullptr)
            return MfRefuse(c);
        format = *derived;
        CoTaskMemFree(derived);
    }
    // Back to time 0, since the probing read consumed the first sample.
    if (SetReaderPosition(st, 0) != 0) return MfRefuse(c);
    PROPVARIANT duration;
    PropVariantInit(&duration);
    if (st.Reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration) < 0)
        return MfRefuse(c);
    // The duration is unsigned, so it is clamped to the largest signed 64-bit value.
    st.Duration = static_cast<std::int64_t>(std::min<ULONGLONG>(duration.uhVal, 0x7FFFFFFFFFFFFFFFull));
    PropVariantClear(&duration);

    st.SampleBufferCapacity = kSampleBufferStep;
    st.SampleBuffer = static_cast<unsigned char*>(DXALLOC(static_cast<std::size_t>(st.SampleBufferCapacity)));
    if (st.SampleBuffer == nullptr) return MfRefuse(c);
    // The bit depth must be a whole number of bytes: for example, 24 is accepted and 12 is
    // refused.
    if (format.wBitsPerSample == 0 || format.wBitsPerSample % 8 != 0 ||
        SoundConvert_SetPcmOutFormat(c, format.nChannels, format.nSamplesPerSec, format.wBitsPerSample) != 0)
        return MfRefuse(c);
    const std::int64_t blockAlign = c->OutFormat.nBlockAlign;
    // The step is rounded up to whole frames: block align 4 gives 4096, and block align 6 gives
    // 683 × 6 = 4098.
    c->WorkBufferSize = (kSampleBufferStep + blockAlign - 1) / blockAlign * blockAlign;
    c->DataPosition = 0;
    c->Method = SoundConvertMethod_MediaFoundation;
    // Set after the output format, since the total is computed from its byte rate and block align.
    c->DataSize = SoundConvertMf_TotalBytes(c);
    return 0;
}

int SoundConvertMf_Decode(SoundConvert* c) {
    SoundConvertMfState& st = c->MethodState.Mf;
    const std::int64_t blockAlign = c->OutFormat.nBlockAlign;
    const std::int64_t rate = c->OutFormat.nSamplesPerSec;
    while (st.SampleReadOffset >= st.SampleBytes) {
        DWORD stream = 0, flags = 0;
        LONGLONG time = 0;
        IMFSample* sample = nullptr;
        HRESULT read = st.Reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, &stream, &flags, &time, &sample);
        // A failed read rebuilds the reader and resumes at the frame after the output held. For
        // example, 88200 bytes at block align 4 and 44100 Hz is 22050 frames, so the resume time
        // is 5,000,000.
        if (read < 0) {
            // Build the reader again and go on where the output stands.
            ReleaseReader(st);
            if (BuildReader(c, nullptr) != 0) return -1;
            const std::int64_t frames = (c->OutputPosition + c->ValidBytes) / blockAlign;
            if (SetReaderPosition(st, MulDiv128(frames, kUnitsPerSecond, rate)) != 0) return -1;
            read = st.Reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, &stream, &flags, &time, &sample);
            if (read < 0) return -1;
        }
        if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
            ReleaseAndClear(&sample);
            continue;
        }
        // End of stream, or a missing sample, ends decoding with -1.
        if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) || sample == nullptr) {
            ReleaseAndClear(&sample);
            return -1;
        }
        // The sample's place in the output, to the nearest whole frame.
        const std::int64_t bytePosition =
            static_cast<std::int64_t>((static_cast<__int128>(time) * rate + kUnitsPerSecond / 2) / kUnitsPerSecond) *
            blockAlign;
        // Samples that start before the output position, as after a seek that lands early, are
        // dropped whole.
        if (bytePosition < c->OutputPosition) {
            ReleaseAndClear(&sample);
            continue;
        }
        IMFMediaBuffer* buffer = nullptr;
        BYTE* bytes = nullptr;
        DWORD length = 0;
        if (sample->ConvertToContiguousBuffer(&buffer) < 0 || buffer->Lock(&bytes, nullptr, &length) < 0) {
            ReleaseAndClear(&buffer);
            ReleaseAndClear(&sample);
            return -1;
        }
        // The buffer grows to the sample length plus one step; the old contents need not be kept
        // because the copy below replaces them.
        if (static_cast<std::int64_t>(length) > st.SampleBufferCapacity) {
            const std::int64_t capacity = static_cast<std::int64_t>(length) + kSampleBufferStep;
            auto* grown = static_cast<unsigned char*>(DXALLOC(static_cast<std::size_t>(capacity)));
            if (grown == nullptr) {
                buffer->Unlock();
                ReleaseAndClear(&buffer);
                ReleaseAndClear(&sample);
                return -1;
            }
            DXFREE(st.SampleBuffer);
            st.SampleBuffer = grown;
            st.SampleBufferCapacity = capacity;
        }
        // Copying out lets the media buffer and sample be released at once.
        std::memcpy(st.SampleBuffer, bytes, length);
        buffer->Unlock();
        ReleaseAndClear(&buffer);
        ReleaseAndClear(&sample);
        st.SampleReadOffset = 0;
        st.SampleBytes = length;
        // A sample of zero length also ends decoding with -1.
        if (length == 0) return -1;
    }
    // The take is capped at the work buffer, rounded up to whole frames, and then kept inside the
    // sample buffer. For example, with a 4098-byte work buffer, a 10000-byte sample gives 4098,
    // 4098, then 1804.
    std::int64_t take = std::min(c->WorkBufferSize, st.SampleBytes - st.SampleReadOffset);
    take = std::min(c->WorkBufferSize, (take + blockAlign - 1) / blockAlign * blockAlign);
    take = std::min(take, st.SampleBufferCapacity - st.SampleReadOffset);
    std::memcpy(c->WorkBuffer, st.SampleBuffer + st.SampleReadOffset, static_cast<std::size_t>(take));
    st.SampleReadOffset += take;
    c->ValidBytes = take;
    return 0;
}

// Converts the frame number to a time and discards the buffered sample. For example, frame 44100
// at 44100 Hz seeks to 10,000,000, and with block align 4 the output position becomes 176400.
int SoundConvertMf_Seek(SoundConvert* c, std::int64_t sample) {
    SoundConvertMfState& st = c->MethodState.Mf;
    if (SetReaderPosition(st, MulDiv128(sample, kUnitsPerSecond, c->OutFormat.nSamplesPerSec)) != 0) return -1;
    st.SampleReadOffset = 0;
    st.SampleBytes = 0;
    c->OutputPosition = sample * c->OutFormat.nBlockAlign;
    c->ValidBytes = 0;
    c->ReadOffset = 0;
    return 0;
}

std::int64_t SoundConvertMf_TotalBytes(SoundConvert* c) {
    // Whole frames only: a total inside a frame cannot be held by a sound buffer.
    const std::int64_t bytes = MulDiv128(c->OutFormat.nAvgBytesPerSec, c->MethodState.Mf.Duration, kUnitsPerSecond);
    return bytes - bytes % c->OutFormat.nBlockAlign;
}

// Every pointer is nulled after release, so a second Close, or one after a refused open, frees
// nothing twice.
int SoundConvertMf_Close(SoundConvert* c) {
    SoundConvertMfState& st = c->MethodState.Mf;
    ReleaseReader(st);
    if (st.SampleBuffer != nullptr) DXFREE(st.SampleBuffer);
    st.SampleBuffer = nullptr;
    return 0;
}

}  // namespace RaZod
