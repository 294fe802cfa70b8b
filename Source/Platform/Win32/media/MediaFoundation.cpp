// The media reader stand-in: attributes, media types, async results, samples and the source reader over
// libavformat and libavcodec (its video stream through MediaFoundationVideo.cpp).
#include "Platform/Win32/media/MediaFoundation.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/media/MediaFoundationVideo.h"
#include "Platform/Win32/sound/AudioDecodeFrames.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/media/FfmpegLibrary.h"

namespace Win32 {

using Ffmpeg::Av;

namespace {

// Media Foundation times count 100 ns units, so one second is 10,000,000 of them; every conversion
// between sample indices and timestamps below goes through this value.
constexpr std::int64_t kUnitsPerSecond = 10000000;
// While positive, each ReadSample call counts it down, and the call that brings it to zero returns
// E_FAIL once; zero leaves reads unaffected.
std::atomic<int> s_failReadSampleAfter{0};
// Counted on every MFStartup and MFShutdown call, including a MFStartup that fails, and read back
// through the Stub_ count functions.
std::atomic<int> s_startups{0};
std::atomic<int> s_shutdowns{0};

// Reference counting shared by every object here.
template <typename Interface>
class RefCounted : public Interface {
public:
    // The count starts at 1, so an object made with new already holds the one reference its
    // creator hands out.
    ULONG AddRef() override { return ++m_count; }
    // The object deletes itself when the last reference goes; the returned count must not be
    // followed by any use of the object when it is zero.
    ULONG Release() override {
        const ULONG left = --m_count;
        if (left == 0) delete this;
        return left;
    }
    virtual ~RefCounted() = default;

private:
    // Atomic, so AddRef and Release on one object may run from different threads.
    std::atomic<ULONG> m_count{1};
};

// A typed value: the getters only return a value whose Kind matches the getter, so a key set with
// SetUINT32 is not found by GetUINT64.
struct AttributeValue {
    int Kind;  // 0 UINT32, 1 UINT64, 2 GUID
    UINT64 Number;
    GUID Guid;
};

// Orders GUIDs by raw bytes, which gives the map a strict ordering; the order carries no meaning
// beyond lookup.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

template <typename Interface>
class AttributeStore : public RefCounted<Interface> {
public:
    // Only IUnknown and IMFAttributes are answered, for both the plain attribute store and the
    // media type.
    HRESULT QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!IsEqualGUID(id, IID_IUnknown) && !IsEqualGUID(id, IID_IMFAttributes)) return E_NOINTERFACE;
        this->AddRef();
        *out = static_cast<IMFAttributes*>(this);
        return S_OK;
    }
    HRESULT GetUINT32(const GUID& key, UINT32* value) override {
        const AttributeValue* v = Find(key, 0);
        // A null out pointer is reported as not found, not as E_POINTER.
        if (v == nullptr || value == nullptr) return MF_E_ATTRIBUTENOTFOUND;
        *value = static_cast<UINT32>(v->Number);
        return S_OK;
    }
    HRESULT GetUINT64(const GUID& key, UINT64* value) override {
        const AttributeValue* v = Find(key, 1);
        if (v == nullptr || value == nullptr) return MF_E_ATTRIBUTENOTFOUND;
        *value = v->Number;
        return S_OK;
    }
    HRESULT GetGUID(const GUID& key, GUID* value) override {
        const AttributeValue* v = Find(key, 2);
        if (v == nullptr || value == nullptr) return MF_E_ATTRIBUTENOTFOUND;
        *value = v->Guid;
        return S_OK;
    }
    HRESULT SetUINT32(const GUID& key, UINT32 value) override {
        // A set replaces whatever value and kind the key held before; the unused field of the
        // value is zero or GUID_NULL.
        m_values[key] = AttributeValue{0, value, GUID_NULL};
        return S_OK;
    }
    HRESULT SetUINT64(const GUID& key, UINT64 value) override {
        m_values[key] = AttributeValue{1, value, GUID_NULL};
        return S_OK;
    }
    HRESULT SetGUID(const GUID& key, const GUID& value) override {
        m_values[key] = AttributeValue{2, 0, value};
        return S_OK;
    }
    // Counts keys of all kinds together.
    HRESULT GetCount(UINT32* count) override {
        if (count == nullptr) return E_POINTER;
        *count = static_cast<UINT32>(m_values.size());
        return S_OK;
    }

private:
    // Returns null both for a missing key and for a key stored under another kind.
    const AttributeValue* Find(const GUID& key, int kind) const {
        auto it = m_values.find(key);
        return it == m_values.end() || it->second.Kind != kind ? nullptr : &it->second;
    }
    std::map<GUID, AttributeValue, GuidLess> m_values;
};

using Attributes = AttributeStore<IMFAttributes>;
using MediaType = AttributeStore<IMFMediaType>;

// Holds one reference to each non-null pointer it was given, from construction to destruction.
class AsyncResult : public RefCounted<IMFAsyncResult> {
public:
    AsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state)
        : m_object(object), m_callback(callback), m_state(state) {
        if (m_object) m_object->AddRef();
        if (m_callback) m_callback->AddRef();
        if (m_state) m_state->AddRef();
    }
    ~AsyncResult() override {
        if (m_object) m_object->Release();
        if (m_callback) m_callback->Release();
        if (m_state) m_state->Release();
    }
    HRESULT QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!IsEqualGUID(id, IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    // With no state the out pointer is set to null and E_POINTER comes back; otherwise the caller
    // gets its own reference.
    HRESULT GetState(IUnknown** state) override {
        if (state == nullptr) return E_POINTER;
        *state = m_state;
        if (m_state == nullptr) return E_POINTER;
        m_state->AddRef();
        return S_OK;
    }
    // S_OK until SetStatus stores another status.
    HRESULT GetStatus() override { return m_status; }
    HRESULT SetStatus(HRESULT status) override {
        m_status = status;
        return S_OK;
    }
    // Works like GetState: a null object yields E_POINTER, otherwise the caller receives a new
    // reference.
    HRESULT GetObject(IUnknown** object) override {
        if (object == nullptr) return E_POINTER;
        *object = m_object;
        if (m_object == nullptr) return E_POINTER;
        m_object->AddRef();
        return S_OK;
    }
    // Borrowed pointer: the caller gets no reference and must not Release it.
    IUnknown* GetStateNoAddRef() override { return m_state; }
    // Used by MFInvokeCallback to reach the callback without a reference count change.
    IMFAsyncCallback* Callback() const { return m_callback; }

private:
    IUnknown* m_object;
    IMFAsyncCallback* m_callback;
    IUnknown* m_state;
    HRESULT m_status = S_OK;
};

// A sample's bytes: PCM in a plain vector, pictures in FrameBytes.
template <typename Bytes>
class MediaBuffer : public RefCounted<IMFMediaBuffer> {
public:
    // Takes the bytes by move, so the buffer owns them for its whole life.
    explicit MediaBuffer(Bytes bytes) : m_bytes(std::move(bytes)) {}
    HRESULT QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!IsEqualGUID(id, IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    // Hands out a pointer into the owned bytes, which stays valid while the buffer lives; maximum
    // and current length are both the full size, and nothing is actually locked.
    HRESULT Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = m_bytes.data();
        if (maxLength) *maxLength = static_cast<DWORD>(m_bytes.size());
        if (currentLength) *currentLength = static_cast<DWORD>(m_bytes.size());
        return S_OK;
    }
    HRESULT Unlock() override { return S_OK; }
    HRESULT GetCurrentLength(DWORD* length) override {
        if (length == nullptr) return E_POINTER;
        *length = static_cast<DWORD>(m_bytes.size());
        return S_OK;
    }

private:
    Bytes m_bytes;
};

// Wraps exactly one buffer at one presentation time, in 100 ns units.
class Sample : public RefCounted<IMFSample> {
public:
    template <typename Bytes>
    Sample(Bytes bytes, LONGLONG time) : m_buffer(new MediaBuffer<Bytes>(std::move(bytes))), m_time(time) {}
    ~Sample() override { m_buffer->Release(); }
    HRESULT QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!IsEqualGUID(id, IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    HRESULT GetSampleTime(LONGLONG* time) override {
        if (time == nullptr) return E_POINTER;
        *time = m_time;
        return S_OK;
    }
    // Returns the one buffer with a new reference for the caller on every call.
    HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
        if (buffer == nullptr) return E_POINTER;
        m_buffer->AddRef();
        *buffer = m_buffer;
        return S_OK;
    }
    HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = nullptr;
        // Only buffer 0 exists; any other index fails with the out pointer left null.
        if (index != 0) return MF_E_INVALIDINDEX;
        return ConvertToContiguousBuffer(buffer);
    }

private:
    IMFMediaBuffer* m_buffer;
    LONGLONG m_time;
};

// Where the reader's bytes come from: a byte stream of the caller, or a file of our own.
struct ByteSource {
    // The reader sets both fields from its Open arguments; when File is set it is used and Stream
    // is ignored.
    IMFByteStream* Stream = nullptr;
    std::FILE* File = nullptr;
};

// Read callback for libavformat: returns the byte count, AVERROR_EOF when nothing was read, and
// AVERROR(EIO) when the stream fails.
int SourceRead(void* opaque, std::uint8_t* buffer, int size) {
    auto* s = static_cast<ByteSource*>(opaque);
    if (size <= 0) return 0;
    if (s->File != nullptr) {
        const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), s->File);
        // A short read of zero bytes counts as end of file, also when fread failed with an error.
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }
    ULONG got = 0;
    if (s->Stream->Read(buffer, static_cast<ULONG>(size), &got) < 0) return AVERROR(EIO);
    // A stream claiming more bytes than the buffer holds is treated as a read error.
    if (got > static_cast<ULONG>(size)) return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

// Seek callback: returns the new absolute position, the total size for AVSEEK_SIZE, and -1 on
// failure.
std::int64_t SourceSeek(void* opaque, std::int64_t offset, int whence) {
    auto* s = static_cast<ByteSource*>(opaque);
    // AVSEEK_FORCE is only a hint, so it is stripped before comparing whence.
    whence &= ~AVSEEK_FORCE;
    if (s->File != nullptr) {
        // The size query must not move the file, so the position is saved and restored around the
        // seek to the end.
        if (whence == AVSEEK_SIZE) {
            const long at = std::ftell(s->File);
            std::fseek(s->File, 0, SEEK_END);
            const long size = std::ftell(s->File);
            std::fseek(s->File, at, SEEK_SET);
            return size;
        }
        if (std::fseek(s->File, static_cast<long>(offset), whence) != 0) return -1;
        return std::ftell(s->File);
    }
    // The byte stream's length is needed both for the size query and for SEEK_END targets.
    QWORD length = 0;
    if (s->Stream->GetLength(&length) < 0) return -1;
    if (whence == AVSEEK_SIZE) return static_cast<std::int64_t>(length);
    // Every whence is turned into an absolute target: for example offset -100 with SEEK_END on a
    // 5000-byte stream gives 4900, sought from the beginning.
    std::int64_t target = offset;
    if (whence == SEEK_CUR) {
        QWORD position = 0;
        if (s->Stream->GetCurrentPosition(&position) < 0) return -1;
        target += static_cast<std::int64_t>(position);
    } else if (whence == SEEK_END) {
        target += static_cast<std::int64_t>(length);
    }
    // Targets before the start are refused rather than clamped.
    if (target < 0) return -1;
    QWORD now = 0;
    if (s->Stream->Seek(msoBegin, target, 0, &now) < 0) return -1;
    // Returns the computed target, not the position the stream reports back.
    return target;
}

// Nested files (playlists, references) are never opened.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// One reader serves either the audio stream or the video stream, fixed by the first call that
// needs a stream kind.
class SourceReader : public RefCounted<IMFSourceReader> {
public:
    // Frees the libav objects in reverse order of use; the AVIO buffer is taken from the context
    // because libavformat may have replaced the one allocated in Open.
    ~SourceReader() override {
        // Without the media libraries the reader never made anything through them.
        if (Ffmpeg::Library() != nullptr) {
            Av().avcodec_free_context(&m_codec);
            Av().av_packet_free(&m_packet);
            Av().av_frame_free(&m_frame);
            if (m_format != nullptr) Av().avformat_close_input(&m_format);
            if (m_io != nullptr) {
                Av().av_freep(&m_io->buffer);
                Av().avio_context_free(&m_io);
            }
        }
        // The byte stream reference taken in Open and the file handed over by the caller are
        // released here, also when Open failed midway.
        if (m_source.Stream) m_source.Stream->Release();
        if (m_source.File) std::fclose(m_source.File);
    }

    // On any failure the half-built state stays in the members and is undone by the destructor
    // when the caller releases the reader.
    HRESULT Open(IMFByteStream* stream, std::FILE* file) {
        m_source.Stream = stream;
        m_source.File = file;
        // The reader keeps its own reference to the caller's stream.
        if (stream) stream->AddRef();
        if (Ffmpeg::Library() == nullptr) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        // Quiets library logging for the whole process, not just this reader.
        Av().av_log_set_level(AV_LOG_QUIET);
        // 32768-byte buffer for the custom I/O context; it is freed here only when the context
        // cannot be made.
        auto* buffer = static_cast<std::uint8_t*>(Av().av_malloc(32768));
        if (buffer == nullptr) return E_OUTOFMEMORY;
        m_io = Av().avio_alloc_context(buffer, 32768, 0, &m_source, SourceRead, nullptr, SourceSeek);
        if (m_io == nullptr) {
            Av().av_free(buffer);
            return E_OUTOFMEMORY;
        }
        m_format = Av().avformat_alloc_context();
        if (m_format == nullptr) return E_OUTOFMEMORY;
        m_format->pb = m_io;
        // Custom I/O keeps avformat_close_input from closing m_io, so the destructor frees it
        // separately.
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        m_format->io_open = RefuseNestedOpen;
        // No URL is passed, so all input comes through SourceRead and SourceSeek.
        if (Av().avformat_open_input(&m_format, nullptr, nullptr, nullptr) < 0) {
            // The failed open frees the format context, so the pointer is cleared to keep the
            // destructor from closing it again.
            m_format = nullptr;  // freed by the failed open
            return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        }
        if (Av().avformat_find_stream_info(m_format, nullptr) < 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        m_packet = Av().av_packet_alloc();
        if (m_packet == nullptr) return E_OUTOFMEMORY;
        // Only running out of memory aborts here; any other audio failure leaves a possibly
        // video-only reader.
        const HRESULT audio = OpenAudio();
        if (audio == E_OUTOFMEMORY) return audio;
        // Clears the audio index so IsAudio rejects every audio stream number.
        if (audio < 0) m_audio = -1;
        // The result takes priority over the stream's own duration in GetPresentationAttribute.
        if (m_audio >= 0) m_audioMeasured = MeasureStreamFromTheEnd(m_format, m_audio);
        m_video.Find(m_format);
        // A file with neither a usable audio stream nor a found video stream is refused.
        if (m_audio < 0 && !m_video.Found()) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        return S_OK;
    }

    HRESULT QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!IsEqualGUID(id, IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    // The video stream always reports itself selected; only the audio stream has a real selection
    // flag.
    HRESULT GetStreamSelection(DWORD stream, BOOL* selected) override {
        if (IsVideo(stream)) {
            if (selected == nullptr) return E_POINTER;
            *selected = TRUE;
            return S_OK;
        }
        if (!IsAudio(stream)) return MF_E_INVALIDSTREAMNUMBER;
        if (selected == nullptr) return E_POINTER;
        *selected = m_selected ? TRUE : FALSE;
        return S_OK;
    }
    // All-streams and the audio stream both set the audio flag; the video stream number is
    // refused.
    HRESULT SetStreamSelection(DWORD stream, BOOL selected) override {
        if (stream == MF_SOURCE_READER_ALL_STREAMS || IsAudio(stream)) {
            m_selected = selected != FALSE;
            return S_OK;
        }
        return MF_E_INVALIDSTREAMNUMBER;
    }
    // Reports 16-bit interleaved PCM at the source's channel count and rate; for example stereo at
    // 44100 Hz gives block alignment 4 and 176400 bytes per second.
    HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
        if (IsVideo(stream)) return GetVideoType(type);
        if (!IsAudio(stream)) return MF_E_INVALIDSTREAMNUMBER;
        if (type == nullptr) return E_POINTER;
        // Asking for the audio type fixes the reader to audio when no stream kind was chosen yet.
        Serve(kServeAudio);
        auto* t = new (std::nothrow) MediaType;
        if (t == nullptr) return E_OUTOFMEMORY;
        t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
        t->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
        t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, static_cast<UINT32>(m_channels));
        t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, static_cast<UINT32>(m_rate));
        t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
        t->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, static_cast<UINT32>(m_channels * 2));
        t->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, static_cast<UINT32>(m_channels * 2 * m_rate));
        *type = t;
        return S_OK;
    }
    // Only major type and subtype are checked; other attributes of the given type are ignored, and
    // the output stays as GetCurrentMediaType reports it.
    HRESULT SetCurrentMediaType(DWORD stream, DWORD*, IMFMediaType* type) override {
        const bool video = IsVideo(stream);
        if (!video && !IsAudio(stream)) return MF_E_INVALIDSTREAMNUMBER;
        if (type == nullptr) return E_POINTER;
        GUID major{}, subtype{};
        if (type->GetGUID(MF_MT_MAJOR_TYPE, &major) < 0 || type->GetGUID(MF_MT_SUBTYPE, &subtype) < 0)
            return MF_E_INVALIDMEDIATYPE;
        if (video) {
            // Video is only output as IYUV; the decoder opens here, and only after that does
            // ReadSample deliver pictures.
            if (!IsEqualGUID(major, MFMediaType_Video) || !IsEqualGUID(subtype, MFVideoFormat_IYUV))
                return MF_E_INVALIDMEDIATYPE;
            Serve(kServeVideo);
            if (!m_video.OpenDecoder()) return MF_E_INVALIDMEDIATYPE;
            // Also switches the reported video subtype from coded to IYUV.
            m_videoOutput = true;
            return S_OK;
        }
        if (!IsEqualGUID(major, MFMediaType_Audio) || !IsEqualGUID(subtype, MFAudioFormat_PCM))
            return MF_E_INVALIDMEDIATYPE;
        Serve(kServeAudio);
        return S_OK;
    }
    // Takes an absolute time in 100 ns units as a VT_I8 value; negative times are refused.
    HRESULT SetCurrentPosition(const GUID& format, const PROPVARIANT& position) override {
        if (!IsEqualGUID(format, GUID_NULL) || position.vt != VT_I8) return E_INVALIDARG;
        const auto time = static_cast<std::int64_t>(position.uhVal);
        if (time < 0) return E_INVALIDARG;
        // Once video is served the whole seek goes to the video track.
        if (m_serving == kServeVideo) return m_video.Seek(time) ? S_OK : E_FAIL;
        if (m_audio < 0) return E_FAIL;
        // The first sample handed out starts at the first whole sample at or after the time.
        const std::int64_t index = Av().av_rescale_rnd(time, m_rate, kUnitsPerSecond, AV_ROUND_UP);
        AVStream* s = m_format->streams[m_audio];
        const std::int64_t ts = Av().av_rescale_q(index, AVRational{1, m_rate}, s->time_base);
        // Seeks to a keyframe at or before the target; if that fails, falls back to the start of
        // the file by bytes, and TakeFrame then drops every sample before the target.
        if (Av().av_seek_frame(m_format, m_audio, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
            Av().av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD) < 0)
            return E_FAIL;
        // Drops decoder state left from before the seek, so no old frames come out.
        Av().avcodec_flush_buffers(m_codec);
        m_skipBefore = index;
        // Forgets the running sample index, so a frame without timestamp starts counting from 0.
        m_nextIndex = -1;
        m_draining = false;
        m_ended = false;
        return S_OK;
    }
    // Each audio call returns one decoded frame's PCM, or no sample with the end-of-stream flag
    // once decoding is finished.
    HRESULT ReadSample(DWORD stream, DWORD, DWORD* actualStream, DWORD* streamFlags, LONGLONG* timestamp,
                       IMFSample** sample) override {
        const bool video = IsVideo(stream);
        if (!video && !IsAudio(stream)) return MF_E_INVALIDSTREAMNUMBER;
        if (sample == nullptr) return E_POINTER;
        *sample = nullptr;
        if (actualStream) *actualStream = 0;
        if (streamFlags) *streamFlags = 0;
        if (video) {
            // Video reading needs IYUV set through SetCurrentMediaType and the reader serving
            // video.
            if (!m_videoOutput || m_serving != kServeVideo) return MF_E_INVALIDMEDIATYPE;
            if (s_failReadSampleAfter > 0 && --s_failReadSampleAfter == 0) return E_FAIL;
            return ReadVideoSample(streamFlags, timestamp, sample);
        }
        // Audio reading needs audio selected, present and served; otherwise the stream number is
        // reported invalid.
        if (!m_selected || m_audio < 0 || m_serving != kServeAudio) return MF_E_INVALIDSTREAMNUMBER;
        if (s_failReadSampleAfter > 0 && --s_failReadSampleAfter == 0) return E_FAIL;
        std::vector<std::uint8_t> pcm;
        std::int64_t start = 0;
        // Pulls frames from the decoder first and feeds it packets only when it has none ready;
        // frames fully cut away by TakeFrame keep the loop going.
        for (;;) {
            if (m_ended) break;
            const int got = Av().avcodec_receive_frame(m_codec, m_frame);
            if (got == 0) {
                if (TakeFrame(&pcm, &start)) break;
                continue;
            }
            // The decoder reports its end only after it was drained with a null packet.
            if (got == AVERROR_EOF) {
                m_ended = true;
                break;
            }
            // While draining, any other non-frame result also ends the stream, so the loop cannot
            // spin without input.
            if (m_draining) {
                m_ended = true;
                break;
            }
            const int read = Av().av_read_frame(m_format, m_packet);
            // Demuxer end, or an error with the I/O at its end, starts draining: a null packet
            // makes the decoder flush the frames it still holds.
            if (read == AVERROR_EOF || (read < 0 && Av().avio_feof(m_io))) {
                m_draining = true;
                Av().avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            if (read < 0) return E_FAIL;
            // Packets of other streams are dropped unread, though Serve already makes the demuxer
            // discard them.
            if (m_packet->stream_index == m_audio) Av().avcodec_send_packet(m_codec, m_packet);
            Av().av_packet_unref(m_packet);
        }
        // An empty result is the end of stream, reported with S_OK and a null sample.
        if (pcm.empty()) {
            if (streamFlags) *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
            return S_OK;
        }
        // Turns the first kept sample index into 100 ns units: index 66150 at 44100 Hz gives
        // 15,000,000.
        const LONGLONG time = start * kUnitsPerSecond / m_rate;
        auto* s = new (std::nothrow) Sample(std::move(pcm), time);
        if (s == nullptr) return E_OUTOFMEMORY;
        if (timestamp) *timestamp = time;
        *sample = s;
        return S_OK;
    }
    // Only the media source's duration is known, as an unsigned 100 ns count.
    HRESULT GetPresentationAttribute(DWORD stream, const GUID& key, PROPVARIANT* value) override {
        if (value == nullptr) return E_POINTER;
        if (stream != MF_SOURCE_READER_MEDIASOURCE || !IsEqualGUID(key, MF_PD_DURATION))
            return MF_E_ATTRIBUTENOTFOUND;
        std::int64_t units = 0;
        // With no audio, or when video is served, the duration comes from the video track.
        if (m_audio < 0 || m_serving == kServeVideo) {
            PropVariantInit(value);
            value->vt = VT_UI8;
            value->uhVal = static_cast<ULONGLONG>(m_video.Duration());
            return S_OK;
        }
        AVStream* s = m_format->streams[m_audio];
        // Takes the first available of the measured length, the stream's own duration rescaled
        // from its time base, and the container duration, which AV_TIME_BASE gives in microseconds
        // and so is multiplied by 10; when none is known the duration is 0.
        if (m_audioMeasured > 0)
            units = m_audioMeasured;
        else if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
            units = Av().av_rescale_q(s->duration, s->time_base, AVRational{1, static_cast<int>(kUnitsPerSecond)});
        else if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
            units = m_format->duration * (kUnitsPerSecond / AV_TIME_BASE);
        PropVariantInit(value);
        value->vt = VT_UI8;
        value->uhVal = static_cast<ULONGLONG>(units);
        return S_OK;
    }

private:
    // Values of m_serving; 0 means no stream kind was chosen yet.
    static constexpr int kServeAudio = 1;
    static constexpr int kServeVideo = 2;

    // Accepts either the first-audio alias or the stream's libav index, and nothing while no audio
    // stream is open.
    bool IsAudio(DWORD stream) const {
        return m_audio >= 0 && (stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM || stream == static_cast<DWORD>(m_audio));
    }
    // Accepts the first-video alias or the video stream's libav index, only when a video stream
    // was found.
    bool IsVideo(DWORD stream) const {
        return m_video.Found() && (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM ||
                                   stream == static_cast<DWORD>(m_video.Stream()));
    }

    // The first audio stream's decoder; the stream's description is checked.
    HRESULT OpenAudio() {
        const AVCodec* codec = nullptr;
        // Picks the library's best audio stream and the decoder for it in one call.
        m_audio = Av().av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_audio < 0 || codec == nullptr) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        AVStream* s = m_format->streams[m_audio];
        m_codec = Av().avcodec_alloc_context3(codec);
        m_frame = Av().av_frame_alloc();
        // A context made before a later failure stays in the members and is freed by the
        // destructor.
        if (m_codec == nullptr || m_frame == nullptr) return E_OUTOFMEMORY;
        if (Av().avcodec_parameters_to_context(m_codec, s->codecpar) < 0 ||
            Av().avcodec_open2(m_codec, codec, nullptr) < 0)
            return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        m_channels = s->codecpar->ch_layout.nb_channels;
        m_rate = s->codecpar->sample_rate;
        // Accepts 1 to 8 channels and 1 to 384000 Hz; outside that the audio stream is refused.
        if (m_channels <= 0 || m_channels > 8 || m_rate <= 0 || m_rate > 384000) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        return S_OK;
    }

    // The reader serves the kind of stream first asked about; the demuxer drops every other stream's packets.
    void Serve(int kind) {
        // Only the first call has effect; after that the other kind's calls find their stream
        // unserved.
        if (m_serving != 0) return;
        m_serving = kind;
        // The kept stream is the one being served; discarding the others saves the demuxer from
        // delivering their packets.
        const int keep = kind == kServeVideo ? m_video.Stream() : m_audio;
        for (unsigned i = 0; i < m_format->nb_streams; ++i)
            if (static_cast<int>(i) != keep) m_format->streams[i]->discard = AVDISCARD_ALL;
    }

    // Reports the coded format until IYUV output is set, then IYUV.
    HRESULT GetVideoType(IMFMediaType** type) {
        if (type == nullptr) return E_POINTER;
        Serve(kServeVideo);
        auto* t = new (std::nothrow) MediaType;
        if (t == nullptr) return E_OUTOFMEMORY;
        t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        t->SetGUID(MF_MT_SUBTYPE, m_videoOutput ? MFVideoFormat_IYUV : MFVideoFormat_Coded);
        // Packs width into the high 32 bits and height into the low ones: 640 by 480 gives
        // 0x00000280000001E0; rate and aspect ratio pack numerator over denominator the same way.
        t->SetUINT64(MF_MT_FRAME_SIZE, (static_cast<UINT64>(m_video.Width) << 32) | m_video.Height);
        t->SetUINT64(MF_MT_FRAME_RATE,
                     (static_cast<UINT64>(m_video.RateNumerator) << 32) | m_video.RateDenominator);
        t->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO,
                     (static_cast<UINT64>(m_video.AspectNumerator) << 32) | m_video.AspectDenominator);
        *type = t;
        return S_OK;
    }

    // The video track returns less than zero on error, zero at the end, and more than zero when it
    // filled a picture.
    HRESULT ReadVideoSample(DWORD* streamFlags, LONGLONG* timestamp, IMFSample** sample) {
        FrameBytes bytes;
        LONGLONG time = 0;
        const int got = m_video.Next(m_packet, &bytes, &time);
        if (got < 0) return E_FAIL;
        if (got == 0) {
            if (streamFlags) *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
            return S_OK;
        }
        auto* s = new (std::nothrow) Sample(std::move(bytes), time);
        if (s == nullptr) return E_OUTOFMEMORY;
        if (timestamp) *timestamp = time;
        *sample = s;
        return S_OK;
    }

    // The decoded frame as PCM, cut to start no earlier than the last seek's target; false when nothing is left.
    bool TakeFrame(std::vector<std::uint8_t>* pcm, std::int64_t* start) {
        // Prefers the frame's own timestamp in samples; without one, the frame continues where the
        // previous one ended.
        std::int64_t index = m_nextIndex;
        const std::int64_t pts = m_frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE)
            index = Av().av_rescale_q(pts, m_format->streams[m_audio]->time_base, AVRational{1, m_rate});
        // A negative index, from a missing or early timestamp, falls back to the running index or
        // 0.
        if (index < 0) index = m_nextIndex < 0 ? 0 : m_nextIndex;
        AppendFrameAsPcm16(m_frame, m_channels, pcm);
        Av().av_frame_unref(m_frame);
        // The vector is empty on entry, so this is the frame's sample count; the running index
        // moves past the whole frame, cut or not.
        const std::int64_t frames = static_cast<std::int64_t>(pcm->size()) / (m_channels * 2);
        m_nextIndex = index + frames;
        // Samples before the seek target are cut: a stereo frame of 1024 samples at index 66000
        // with target 66150 loses 150 samples, 600 bytes, and starts at 66150.
        const std::int64_t drop = std::min(std::max<std::int64_t>(m_skipBefore - index, 0), frames);
        if (drop > 0) pcm->erase(pcm->begin(), pcm->begin() + drop * m_channels * 2);
        *start = index + drop;
        return !pcm->empty();
    }

    ByteSource m_source;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_audio = -1;
    // Set by Open from the end of the audio stream, and preferred by GetPresentationAttribute when
    // positive.
    LONGLONG m_audioMeasured = 0;  // 100 ns, 0 when not measured
    VideoTrack m_video;
    bool m_videoOutput = false;
    // 0 until the first call that fixes the served stream kind.
    int m_serving = 0;
    int m_channels = 0;
    int m_rate = 0;
    // Audio starts selected, so ReadSample works without a SetStreamSelection call.
    bool m_selected = true;
    bool m_draining = false;
    bool m_ended = false;
    // Sample index before which decoded audio is dropped; set by each audio seek.
    std::int64_t m_skipBefore = 0;
    // Sample index expected after the last frame taken, -1 until a frame is taken after Open or a
    // seek.
    std::int64_t m_nextIndex = -1;
};

// On failure releases the only reference so the destructor undoes the partial open, and leaves the
// out pointer null; on success hands that reference to the caller.
HRESULT FinishReader(SourceReader* reader, HRESULT opened, IMFSourceReader** out) {
    if (opened < 0) {
        reader->Release();
        return opened;
    }
    *out = reader;
    return S_OK;
}

}  // namespace

// Arms the ReadSample failure counter described at s_failReadSampleAfter.
void Stub_FailReadSampleAfter(int count) { s_failReadSampleAfter = count; }

int Stub_MFStartupCount() { return s_startups; }
int Stub_MFShutdownCount() { return s_shutdowns; }

// Fails only for a version below MF_VERSION; the flags are ignored.
HRESULT MFStartup(ULONG version, DWORD) {
    ++s_startups;
    return version >= MF_VERSION ? S_OK : E_FAIL;
}

HRESULT MFShutdown() {
    ++s_shutdowns;
    return S_OK;
}

// The size hint is ignored; the store grows as keys are set.
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32) {
    if (attributes == nullptr) return E_POINTER;
    *attributes = new (std::nothrow) Attributes;
    return *attributes ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateMediaType(IMFMediaType** type) {
    if (type == nullptr) return E_POINTER;
    *type = new (std::nothrow) MediaType;
    return *type ? S_OK : E_OUTOFMEMORY;
}

// Only PCM types with channels, rate and bit depth set are converted; channel counts of 0 or above
// 0xFFFF do not fit the format and are refused.
HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, UINT32* size, UINT32) {
    if (type == nullptr || format == nullptr) return E_POINTER;
    GUID subtype{};
    UINT32 channels = 0, rate = 0, bits = 0;
    if (type->GetGUID(MF_MT_SUBTYPE, &subtype) < 0 || !IsEqualGUID(subtype, MFAudioFormat_PCM) ||
        type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels) < 0 ||
        type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate) < 0 ||
        type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits) < 0 || channels == 0 || channels > 0xFFFF)
        return MF_E_INVALIDMEDIATYPE;
    // Allocated with CoTaskMemAlloc, so the caller frees it with CoTaskMemFree.
    auto* f = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (f == nullptr) return E_OUTOFMEMORY;
    f->wFormatTag = WAVE_FORMAT_PCM;
    f->nChannels = static_cast<WORD>(channels);
    f->nSamplesPerSec = rate;
    f->wBitsPerSample = static_cast<WORD>(bits);
    // Block alignment is whole bytes per sample frame: 2 channels of 16 bits give 4, and at 44100
    // Hz 176400 bytes per second.
    f->nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f->nAvgBytesPerSec = rate * f->nBlockAlign;
    f->cbSize = 0;
    *format = f;
    if (size) *size = sizeof(WAVEFORMATEX);
    return S_OK;
}

HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** result) {
    if (result == nullptr) return E_POINTER;
    *result = new (std::nothrow) AsyncResult(object, callback, state);
    return *result ? S_OK : E_OUTOFMEMORY;
}

// The result must come from MFCreateAsyncResult, since it is cast to that class to reach the
// callback.
HRESULT MFInvokeCallback(IMFAsyncResult* result) {
    auto* r = static_cast<AsyncResult*>(result);
    if (r == nullptr || r->Callback() == nullptr) return E_POINTER;
    return r->Callback()->Invoke(result);
}

// The attributes are ignored; the reader takes its own reference to the stream.
HRESULT MFCreateSourceReaderFromByteStream(IMFByteStream* stream, IMFAttributes*, IMFSourceReader** reader) {
    if (stream == nullptr || reader == nullptr) return E_POINTER;
    *reader = nullptr;
    auto* r = new (std::nothrow) SourceReader;
    if (r == nullptr) return E_OUTOFMEMORY;
    return FinishReader(r, r->Open(stream, nullptr), reader);
}

HRESULT MFCreateSourceReaderFromURL(LPCWSTR url, IMFAttributes*, IMFSourceReader** reader) {
    if (url == nullptr || reader == nullptr) return E_POINTER;
    *reader = nullptr;
    // The path is resolved and opened before a reader exists, so a missing file fails without one.
    const std::string path = ResolvePath(url);
    std::FILE* file = OpenRegularFileStream(path);  // a pipe or a device is no movie
    if (file == nullptr) return static_cast<HRESULT>(0x80070002u);  // file not found
    auto* r = new (std::nothrow) SourceReader;
    // The file is closed here only because no reader took it; after Open the reader owns and
    // closes it.
    if (r == nullptr) {
        std::fclose(file);
        return E_OUTOFMEMORY;
    }
    return FinishReader(r, r->Open(nullptr, file), reader);
}

// Lists the functions found under the module name Mfplat.dll; the two reader factories are listed
// under Mfreadwrite.dll below.
static ModuleExports s_mfplat{"Mfplat.dll",
                              {WIN32_EXPORT(MFStartup), WIN32_EXPORT(MFShutdown), WIN32_EXPORT(MFCreateAttributes), WIN32_EXPORT(MFCreateMediaType),
                               WIN32_EXPORT(MFCreateWaveFormatExFromMFMediaType), WIN32_EXPORT(MFCreateAsyncResult),
                               WIN32_EXPORT(MFInvokeCallback)}};
static ModuleExports s_mfreadwrite{"Mfreadwrite.dll",
                                   {WIN32_EXPORT(MFCreateSourceReaderFromByteStream),
                                    WIN32_EXPORT(MFCreateSourceReaderFromURL)}};

}  // namespace Win32
