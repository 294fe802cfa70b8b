// The filter graph stand-in: the graph manager (building, control, seeking, events, volume), the file source,
// the splitter-decoder over libavformat and libavcodec, the audio renderer over waveOut and the null renderer.
//
// The splitter pulls its bytes through the upstream pin's IAsyncReader. Each of its output pins (video as YV12,
// audio as 16-bit PCM) has a streaming thread of its own, with an input of its own over the same reader, from the
// filter's Pause to its Stop. The graph runs on its caller's thread; renderers report EC_COMPLETE from the
// streaming threads.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/media/DirectShowBase.h"
#include "Platform/Win32/media/MediaFoundationVideo.h"
#include "Platform/Win32/sound/AudioDecodeFrames.h"
#include "Platform/Win32/sound/WaveOut.h"
#include "Platform/Win32/media/FfmpegLibrary.h"

namespace Win32 {

using Ffmpeg::Av;

namespace {

constexpr LONGLONG kUnits = 10000000;  // 100 ns units per second

// ---- the graph's clock ----

class SystemClock final : public ComObject<SystemClock, IReferenceClock> {
public:
    static bool Answers(REFIID) { return false; }
    HRESULT GetTime(REFERENCE_TIME* time) override {
        if (time == nullptr) return E_POINTER;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        *time = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
        return S_OK;
    }
};

// ---- reading through IAsyncReader ----

struct PullSource {
    // The read cursor shared by PullRead and PullSeek. Position is the next byte offset, and
    // Length is the reader's total, fixed when the input opens.
    IAsyncReader* Reader;
    std::int64_t Position;
    std::int64_t Length;
};

// Serves libavformat's reads from the reader's synchronous reads and never passes the end. For
// example, 32768 bytes asked at Position 100000 of a 110000-byte stream reads 10000 and advances
// the cursor. At or past the end it returns AVERROR_EOF, and a failed SyncRead gives EIO.
int PullRead(void* opaque, std::uint8_t* buffer, int size) {
    auto* s = static_cast<PullSource*>(opaque);
    if (size <= 0) return 0;
    if (s->Position >= s->Length) return AVERROR_EOF;
    const auto count = static_cast<LONG>(std::min<std::int64_t>(size, s->Length - s->Position));
    if (s->Reader->SyncRead(s->Position, count, buffer) < 0) return AVERROR(EIO);
    s->Position += count;
    return count;
}

// AVSEEK_SIZE asks only for the total, so the cursor stays put. Any other whence moves the cursor
// without checking it against Length, and a target past the end makes the next PullRead return
// EOF.
std::int64_t PullSeek(void* opaque, std::int64_t offset, int whence) {
    auto* s = static_cast<PullSource*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return s->Length;
    std::int64_t target = offset;
    if (whence == SEEK_CUR) target += s->Position;
    if (whence == SEEK_END) target += s->Length;
    // Only a position before the start is refused.
    if (target < 0) return -1;
    s->Position = target;
    return target;
}

// Any demuxer's attempt to open a further resource gets EPERM, so an input can only ever read the
// reader's own bytes.
int RefuseNested(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// One libavformat input over the reader.
class PullInput {
public:
    PullInput() = default;
    // The I/O context points at m_source as its opaque data, so a copy would leave it pointing
    // into another object.
    PullInput(const PullInput&) = delete;
    PullInput& operator=(const PullInput&) = delete;
    // The buffer is freed through m_io->buffer rather than the first pointer, because libavformat
    // may swap the buffer while reading. With AVFMT_FLAG_CUSTOM_IO set, closing the input leaves
    // the I/O context to be freed here.
    ~PullInput() {
        if (Format != nullptr) Av().avformat_close_input(&Format);
        if (m_io != nullptr) {
            Av().av_freep(&m_io->buffer);
            Av().avio_context_free(&m_io);
        }
    }
    // Opens libavformat over the reader with a 32 KiB read buffer and no write callback, then
    // probes the streams. A reader that reports no length is refused, since PullRead and PullSeek
    // need the end. A failure partway leaves whatever was allocated to the destructor.
    bool Open(IAsyncReader* reader) {
        if (Ffmpeg::Library() == nullptr) return false;
        // The level set here is libavformat's global logging level, not just this input's.
        Av().av_log_set_level(AV_LOG_QUIET);
        LONGLONG total = 0, available = 0;
        if (reader->Length(&total, &available) < 0 || total <= 0) return false;
        m_source = {reader, 0, total};
        auto* buffer = static_cast<std::uint8_t*>(Av().av_malloc(32768));
        if (buffer == nullptr) return false;
        m_io = Av().avio_alloc_context(buffer, 32768, 0, &m_source, PullRead, nullptr, PullSeek);
        if (m_io == nullptr) {
            Av().av_free(buffer);
            return false;
        }
        Format = Av().avformat_alloc_context();
        if (Format == nullptr) return false;
        Format->pb = m_io;
        Format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Before this hook, pb and the custom-I/O flag make the context read through the callbacks
        // instead of opening a URL, which is why the name passed below is null.
        Format->io_open = RefuseNested;
        // On failure avformat_open_input frees the context itself, so the pointer is cleared to
        // keep the destructor from closing it a second time.
        if (Av().avformat_open_input(&Format, nullptr, nullptr, nullptr) < 0) {
            Format = nullptr;
            return false;
        }
        // Probing decodes a few packets so that codec parameters such as size and sample rate are
        // filled in before VideoTrack and AudioDecoder read them.
        return Av().avformat_find_stream_info(Format, nullptr) >= 0;
    }
    // Becomes true once the I/O context has hit the end of the reader.
    bool AtEnd() const { return m_io != nullptr && Av().avio_feof(m_io); }

    // Owned by this object and null until Open has got past avformat_open_input.
    AVFormatContext* Format = nullptr;

private:
    // Filled in by Open; the I/O context's callbacks read and move it.
    PullSource m_source{};
    AVIOContext* m_io = nullptr;
};

// What the splitter found in its input, read once at connection.
struct StreamFacts {
    bool HasVideo = false;
    // These are always even: Splitter::Open rounds the decoder's size down so that YV12's
    // half-size chroma planes divide exactly.
    int Width = 0, Height = 0;
    UINT32 RateNumerator = 0, RateDenominator = 1;
    LONGLONG VideoDuration = 0;
    bool HasAudio = false;
    // Channels is the count the splitter outputs, at most 2, while SampleRate is the decoder's own
    // rate, unchanged.
    int Channels = 0, SampleRate = 0;
    LONGLONG AudioDuration = 0;
};

// The audio stream of an input decoded to 16-bit PCM.
class AudioDecoder {
public:
    ~AudioDecoder() {
        // Without the media libraries no input opened, so the decoder holds nothing of theirs.
        if (Ffmpeg::Library() == nullptr) return;
        Av().avcodec_free_context(&m_codec);
        Av().av_frame_free(&m_frame);
        Av().av_packet_free(&m_packet);
    }
    // Picks the stream libavformat ranks best for audio together with its decoder, and opens that
    // decoder. Every other stream is then marked discarded so the demuxer can skip their packets,
    // though Next still filters by stream index. The method fails on no audio stream, a decoder
    // that won't open, or a format outside the bounds below.
    bool Open(AVFormatContext* format) {
        m_format = format;
        const AVCodec* codec = nullptr;
        m_stream = Av().av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_stream < 0 || codec == nullptr) return false;
        const AVStream* s = format->streams[m_stream];
        m_codec = Av().avcodec_alloc_context3(codec);
        m_frame = Av().av_frame_alloc();
        m_packet = Av().av_packet_alloc();
        if (m_codec == nullptr || m_frame == nullptr || m_packet == nullptr) return false;
        if (Av().avcodec_parameters_to_context(m_codec, s->codecpar) < 0 ||
            Av().avcodec_open2(m_codec, codec, nullptr) < 0)
            return false;
        Channels = s->codecpar->ch_layout.nb_channels;
        Rate = s->codecpar->sample_rate;
        if (Channels <= 0 || Channels > 8 || Rate <= 0 || Rate > 384000) return false;
        // This changes the shared AVFormatContext, so on the splitter's probe input it comes after
        // VideoTrack has already looked at the streams.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (static_cast<int>(i) != m_stream) format->streams[i]->discard = AVDISCARD_ALL;
        return true;
    }
    // Prefers a measurement taken from the end of the stream, then the stream's own duration
    // rescaled to 100 ns units. Last comes the container's duration, which is in AV_TIME_BASE
    // units (microseconds).
    LONGLONG Duration() const {
        const AVStream* s = m_format->streams[m_stream];
        const LONGLONG measured = MeasureStreamFromTheEnd(m_format, m_stream);
        if (measured > 0) return measured;
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
            return Av().av_rescale_q(s->duration, s->time_base, AVRational{1, static_cast<int>(kUnits)});
        // Each microsecond is 10 units of 100 ns, so 2,500,000 µs becomes 25,000,000. The result
        // is zero when no length is known.
        if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
            return m_format->duration * (kUnits / AV_TIME_BASE);
        return 0;
    }
    // Starts at the frame at or before `time` (100 ns); the first samples handed out begin there.
    void Seek(LONGLONG time) {
        // The first wanted sample index is rounded up so that no sample before `time` survives.
        // For example, 15,000,000 (1.5 s) at 44100 Hz gives 66150.
        m_skipBefore = Av().av_rescale_rnd(time, Rate, kUnits, AV_ROUND_UP);
        // At zero or below no seek is made. Decoding starts from the beginning, and a m_skipBefore
        // of zero or less drops nothing.
        if (time <= 0) return;
        const std::int64_t ts = Av().av_rescale_q(time, AVRational{1, static_cast<int>(kUnits)},
                                                  m_format->streams[m_stream]->time_base);
        // A BACKWARD seek lands on a keyframe at or before ts, and Next decodes and drops the
        // frames from there to the target. If that seek fails, a byte seek to 0 restarts the input
        // and the skip count alone reaches the target.
        if (Av().av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
            Av().av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD);
        // Clears what the decoder held from before the seek, so no stale frame is returned next.
        Av().avcodec_flush_buffers(m_codec);
    }
    // The next decoded PCM and its first sample's index: 1, 0 at the end, -1 on a read error.
    int Next(std::vector<std::uint8_t>* pcm, std::int64_t* first) {
        // Any frame the decoder already has is returned first; otherwise one packet is read and
        // sent, and the loop goes round again. At the end of input a null packet starts draining.
        // When draining yields nothing more, the decoder is marked ended and every later call
        // returns 0 at once.
        for (;;) {
            if (m_ended) return 0;
            const int got = Av().avcodec_receive_frame(m_codec, m_frame);
            if (got == 0) {
                // A frame without a timestamp is taken to follow the previous one. One with a
                // timestamp is rescaled to sample units; for example, 90000 at a 1/90000 time base
                // and 48000 Hz is index 48000.
                std::int64_t index = m_next;
                if (m_frame->best_effort_timestamp != AV_NOPTS_VALUE)
                    index = Av().av_rescale_q(m_frame->best_effort_timestamp, m_format->streams[m_stream]->time_base,
                                              AVRational{1, Rate});
                // A negative index, as a codec's start-up delay can give, is replaced by the
                // running count, or by 0 before any frame.
                if (index < 0) index = m_next < 0 ? 0 : m_next;
                pcm->clear();
                AppendFrameAsPcm16(m_frame, Channels, pcm);
                Av().av_frame_unref(m_frame);
                const std::int64_t frames = static_cast<std::int64_t>(pcm->size()) / (Channels * 2);
                m_next = index + frames;
                // Only the part of a frame before the seek target is dropped. For example, index
                // 66000 with 1152 frames and m_skipBefore 66150 drops 150, leaving 1002 frames
                // that start at 66150. A frame wholly before the target ends up empty, and the
                // loop decodes on.
                const std::int64_t drop = std::min(std::max<std::int64_t>(m_skipBefore - index, 0), frames);
                if (drop > 0) pcm->erase(pcm->begin(), pcm->begin() + drop * Channels * 2);
                *first = index + drop;
                if (!pcm->empty()) return 1;
                continue;
            }
            // EOF from the decoder, or any other non-frame result once draining has begun, means
            // no frames remain.
            if (got == AVERROR_EOF || m_draining) {
                m_ended = true;
                return 0;
            }
            // A read error with the I/O context at its end is handled like EOF and starts
            // draining, not reported as a failure.
            const int read = Av().av_read_frame(m_format, m_packet);
            if (read == AVERROR_EOF || (read < 0 && m_format->pb != nullptr && Av().avio_feof(m_format->pb))) {
                m_draining = true;
                Av().avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            if (read < 0) return -1;
            // Packets of other streams are dropped here. The result of avcodec_send_packet is not
            // checked, so a rejected packet is simply skipped.
            if (m_packet->stream_index == m_stream) Av().avcodec_send_packet(m_codec, m_packet);
            Av().av_packet_unref(m_packet);
        }
    }

    // The decoded stream's channel count and rate, set by Open. Channels may be more than the two
    // the splitter's output carries.
    int Channels = 0, Rate = 0;

private:
    AVFormatContext* m_format = nullptr;
    int m_stream = -1;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    // The first sample index to hand out after Seek; earlier samples are cut away in Next.
    std::int64_t m_skipBefore = 0;
    // The index a frame without a timestamp is assumed to start at; -1 before any frame is
    // decoded.
    std::int64_t m_next = -1;
    bool m_draining = false;
    bool m_ended = false;
};

// ---- the splitter-decoder ----

class Splitter;

// Accepts any MEDIATYPE_Stream connection. On connecting, it keeps the upstream pin's IAsyncReader
// and has the splitter probe it, and that reader is what every streaming thread later reads
// through.
class SplitterInputPin final : public D_CBasePin {
public:
    SplitterInputPin(Splitter* filter, std::recursive_mutex* lock);
    // Drops the reader reference taken in CompleteConnect if BreakConnect never ran.
    ~SplitterInputPin() override {
        if (Reader != nullptr) Reader->Release();
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        return type != nullptr && IsEqualGUID(type->majortype, MEDIATYPE_Stream) ? S_OK : VFW_E_INVALIDMEDIATYPE;
    }
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;

    IAsyncReader* Reader = nullptr;

private:
    Splitter* m_splitter;
};

// One pin per decodable stream, made by Splitter::Open, offering a single fixed media type built
// from the splitter's Facts. While the filter is paused or running it runs a thread that decodes
// from its own libavformat input and delivers samples downstream.
class SplitterOutputPin final : public D_CBaseOutputPin {
public:
    SplitterOutputPin(Splitter* filter, std::recursive_mutex* lock, LPCWSTR name, bool video);
    ~SplitterOutputPin() override;
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    // The streaming thread: started by the filter's Pause, ended by its Stop.
    void StartStreaming(LONGLONG from, double rate);
    // Tells the thread to end (before the pins stop, so that it takes what fails then as the stop).
    void RequestStop() { m_stop = true; }
    void StopStreaming();

    // Chooses between YV12 video and 16-bit PCM audio for the media type, the buffer sizes and the
    // streaming loop.
    bool Video;

private:
    void Stream(LONGLONG from, double rate);
    // 0 at the end of the stream or when downstream wants no more, -1 on an error.
    int StreamVideo(PullInput* input, LONGLONG from, double rate);
    int StreamAudio(PullInput* input, LONGLONG from, double rate);
    // Hands a sample on: 1 sent, 0 the stream ends here (stopping, or downstream refused more), -1 failed.
    int Send(const std::uint8_t* data, std::size_t bytes, LONGLONG start, LONGLONG stop);
    void Fail();

    Splitter* m_splitter;
    std::thread m_thread;
    // Set by RequestStop and StopStreaming and read by the thread between samples and after
    // failures. This is how a failure caused by stopping is told apart from a real error.
    std::atomic<bool> m_stop{false};
};

// The output pins read Facts for their formats. The graph also reads Facts for duration and frame
// timing, and calls SetStart before each pause so that new streaming threads start at the graph's
// segment and rate.
class Splitter final : public D_CBaseFilter {
public:
    Splitter() : D_CBaseFilter(u"Media Splitter", &m_filterLock, CLSID_MediaSplitter), m_input(this, &m_filterLock) {}
    // DropOutputs stops each output's thread and disconnects it. Clearing m_retired then frees
    // every pin while the filter's lock and input pin still exist.
    ~Splitter() override {
        DropOutputs();
        m_retired.clear();
    }

    int GetPinCount() override { return 1 + static_cast<int>(m_outputs.size()); }
    // Pin 0 is the input, and pins 1 to n are the outputs in the order Open made them, video
    // before audio.
    D_CBasePin* GetPin(int index) override {
        if (index == 0) return &m_input;
        if (index > 0 && index <= static_cast<int>(m_outputs.size())) return m_outputs[index - 1].get();
        return nullptr;
    }
    HRESULT Pause() override {
        std::lock_guard<std::recursive_mutex> hold(m_filterLock);
        // Threads start only on the move from Stopped, so a pause from Running keeps the running
        // threads and their positions.
        const bool starting = m_state.load() == State_Stopped;
        const HRESULT hr = D_CBaseFilter::Pause();
        // An output with no connection gets no thread, so it neither delivers samples nor sends an
        // end of stream.
        if (hr >= 0 && starting)
            for (auto& out : m_outputs)
                if (out->IsConnected()) out->StartStreaming(m_from, m_rate);
        return hr;
    }
    HRESULT Stop() override {
        // The base stops the pins (waking a thread waiting for a buffer); then the threads are joined.
        for (auto& out : m_outputs) out->RequestStop();
        const HRESULT hr = D_CBaseFilter::Stop();
        for (auto& out : m_outputs) out->StopStreaming();
        return hr;
    }

    // Opens the input and makes an output pin per stream; false when nothing in it can be decoded. Offered as
    // MPEG audio, the input must be an MPEG audio stream.
    bool Open(IAsyncReader* reader, const GUID& subtype) {
        // This probe input lives only for this call and supplies the facts; each streaming thread
        // later opens an input of its own.
        PullInput probe;
        if (!probe.Open(reader)) return false;
        // When the connection's subtype is MPEG-1 audio, the demuxer libavformat picked must be
        // its "mp3" one.
        if (IsEqualGUID(subtype, MEDIASUBTYPE_MPEG1Audio) && std::strcmp(probe.Format->iformat->name, "mp3") != 0)
            return false;
        Facts = StreamFacts{};
        VideoTrack video;
        if (video.Find(probe.Format) && video.OpenDecoder()) {
            Facts.HasVideo = true;
            // Clearing the low bit rounds down to even, so a 641×481 picture is offered as
            // 640×480.
            Facts.Width = static_cast<int>(video.Width) & ~1;
            Facts.Height = static_cast<int>(video.Height) & ~1;
            Facts.RateNumerator = video.RateNumerator;
            Facts.RateDenominator = video.RateDenominator;
            Facts.VideoDuration = video.Duration();
            // A picture smaller than 2×2 after rounding counts as no video, which leaves audio
            // alone if there is any.
            if (Facts.Width < 2 || Facts.Height < 2) Facts.HasVideo = false;
        }
        AudioDecoder audio;
        if (audio.Open(probe.Format)) {
            Facts.HasAudio = true;
            // Sources with more than two channels are offered as stereo; StreamAudio keeps their
            // first two channels.
            Facts.Channels = std::min(audio.Channels, 2);
            Facts.SampleRate = audio.Rate;
            Facts.AudioDuration = audio.Duration();
        }
        // The decoders made here are thrown away; only the facts and the new pins remain.
        if (!Facts.HasVideo && !Facts.HasAudio) return false;
        if (Facts.HasVideo)
            m_outputs.push_back(std::make_unique<SplitterOutputPin>(this, &m_filterLock, u"Video", true));
        if (Facts.HasAudio)
            m_outputs.push_back(std::make_unique<SplitterOutputPin>(this, &m_filterLock, u"Audio", false));
        return true;
    }
    // The output pins go with the input's connection. They stay allocated until the filter goes, as callers
    // may still hold them (a pin's references count on its filter).
    void DropOutputs() {
        // The thread is joined before disconnecting, so nothing is delivered through a connection
        // that is being taken down.
        for (auto& out : m_outputs) {
            // Both ends are disconnected so that the downstream pin forgets this one too.
            out->StopStreaming();
            IPin* other = out->GetConnected();
            if (other != nullptr) {
                other->Disconnect();
                out->Disconnect();
            }
            m_retired.push_back(std::move(out));
        }
        m_outputs.clear();
    }

    // The movie's length is its picture's when it has one.
    LONGLONG Duration() const { return Facts.HasVideo ? Facts.VideoDuration : Facts.AudioDuration; }
    // Rounds to the nearest frame. For example, 10 s (100,000,000) at 30000/1001 fps is 299.7, so
    // the count is 300.
    LONGLONG FrameCount() const {
        if (!Facts.HasVideo || Facts.RateDenominator == 0) return 0;
        return Av().av_rescale(Facts.VideoDuration, Facts.RateNumerator,
                               static_cast<std::int64_t>(Facts.RateDenominator) * kUnits);
    }
    // The length of one frame in 100 ns units, rounded: 30000/1001 fps gives 333667. It is 0
    // without video or a known rate.
    LONGLONG FrameTime() const {
        if (!Facts.HasVideo || Facts.RateNumerator == 0) return 0;
        return Av().av_rescale(kUnits, Facts.RateDenominator, Facts.RateNumerator);
    }
    // Where the next streaming starts (100 ns) and how fast the sample times run; set while stopped.
    void SetStart(LONGLONG from, double rate) {
        std::lock_guard<std::recursive_mutex> hold(m_filterLock);
        m_from = from;
        m_rate = rate;
    }
    // Null while the input is unconnected, in which case a streaming thread fails at once.
    IAsyncReader* Reader() const { return m_input.Reader; }

    // Reset and filled again by each Open.
    StreamFacts Facts;

private:
    std::recursive_mutex m_filterLock;
    SplitterInputPin m_input;
    std::vector<std::unique_ptr<SplitterOutputPin>> m_outputs;
    // Pins dropped with a past connection, kept until the filter is destroyed.
    std::vector<std::unique_ptr<SplitterOutputPin>> m_retired;
    // Copied into each streaming thread when Pause starts it; later changes affect only the next
    // start.
    LONGLONG m_from = 0;
    double m_rate = 1.0;
};

SplitterInputPin::SplitterInputPin(Splitter* filter, std::recursive_mutex* lock)
    : D_CBasePin(filter, lock, u"Input", PINDIR_INPUT), m_splitter(filter) {}

// Holds one reference to the upstream reader from here until BreakConnect or destruction. If the
// probe finds nothing decodable, that reference is given back and the connection fails.
HRESULT SplitterInputPin::CompleteConnect(IPin* pin) {
    IAsyncReader* reader = nullptr;
    if (pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)) < 0 || reader == nullptr)
        return VFW_E_NO_ALLOCATOR;
    if (Reader != nullptr) Reader->Release();
    Reader = reader;
    // The offered subtype matters only for MPEG-1 audio, as checked in Splitter::Open.
    if (!m_splitter->Open(reader, CurrentMediaType().subtype)) {
        Reader->Release();
        Reader = nullptr;
        return VFW_E_UNSUPPORTED_STREAM;
    }
    return S_OK;
}

// The outputs go first, so their threads stop while the reader they read through is still held.
HRESULT SplitterInputPin::BreakConnect() {
    m_splitter->DropOutputs();
    if (Reader != nullptr) Reader->Release();
    Reader = nullptr;
    return S_OK;
}

SplitterOutputPin::SplitterOutputPin(Splitter* filter, std::recursive_mutex* lock, LPCWSTR name, bool video)
    : D_CBaseOutputPin(filter, lock, name), Video(video), m_splitter(filter) {}

// Joins the thread, so no pin is freed while its thread is still running.
SplitterOutputPin::~SplitterOutputPin() { StopStreaming(); }

// Builds the one type this pin offers from Facts. The format block is allocated with
// CoTaskMemAlloc, and the caller frees it.
HRESULT SplitterOutputPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    const StreamFacts& f = m_splitter->Facts;
    *type = AM_MEDIA_TYPE{};
    type->bFixedSizeSamples = TRUE;
    if (Video) {
        VIDEOINFOHEADER info{};
        info.rcSource = {0, 0, f.Width, f.Height};
        info.rcTarget = info.rcSource;
        // For example, 333667 for 29.97 fps, or 0 when the rate is unknown.
        info.AvgTimePerFrame = m_splitter->FrameTime();
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = f.Width;
        info.bmiHeader.biHeight = f.Height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 12;
        // For FOURCC subtypes the FOURCC is the first field of the subtype GUID, so Data1 is the
        // YV12 code.
        info.bmiHeader.biCompression = MEDIASUBTYPE_YV12.Data1;
        // 12 bits per pixel: full-size Y plus two quarter-size chroma planes. For example, 640×480
        // gives 460800 bytes.
        info.bmiHeader.biSizeImage = static_cast<DWORD>(f.Width * f.Height * 3 / 2);
        type->majortype = MEDIATYPE_Video;
        type->subtype = MEDIASUBTYPE_YV12;
        type->formattype = FORMAT_VideoInfo;
        type->lSampleSize = info.bmiHeader.biSizeImage;
        type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof info));
        if (type->pbFormat == nullptr) return E_OUTOFMEMORY;
        std::memcpy(type->pbFormat, &info, sizeof info);
        type->cbFormat = sizeof info;
        return S_OK;
    }
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(f.Channels);
    wave.nSamplesPerSec = static_cast<DWORD>(f.SampleRate);
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = static_cast<WORD>(f.Channels * 2);
    // For example, stereo at 44100 Hz has a block of 4 bytes and 176400 bytes a second.
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_PCM;
    type->formattype = FORMAT_WaveFormatEx;
    // A fixed sample size of one block: any whole number of sample frames is a valid sample.
    type->lSampleSize = wave.nBlockAlign;
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof wave));
    if (type->pbFormat == nullptr) return E_OUTOFMEMORY;
    std::memcpy(type->pbFormat, &wave, sizeof wave);
    type->cbFormat = sizeof wave;
    return S_OK;
}

// Accepts only a type equal to the one GetMediaType builds, with the format block compared byte
// for byte. FreeMediaType then releases the block GetMediaType allocated.
HRESULT SplitterOutputPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    AM_MEDIA_TYPE mine{};
    if (GetMediaType(0, &mine) != S_OK) return E_FAIL;
    const bool same = IsEqualGUID(type->majortype, mine.majortype) && IsEqualGUID(type->subtype, mine.subtype) &&
                      IsEqualGUID(type->formattype, mine.formattype) && type->cbFormat == mine.cbFormat &&
                      type->pbFormat != nullptr && std::memcmp(type->pbFormat, mine.pbFormat, mine.cbFormat) == 0;
    FreeMediaType(mine);
    return same ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

// Raises the downstream request to what this pin needs and leaves larger requests as they are.
// Video gets at least three buffers, each holding a whole frame, because Send refuses to split a
// picture.
HRESULT SplitterOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const StreamFacts& f = m_splitter->Facts;
    ALLOCATOR_PROPERTIES wanted = *request;
    if (Video) {
        wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 3);
        wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, f.Width * f.Height * 3 / 2);
    } else {
        // About a tenth of a second of audio, at least 4096 bytes, rounded down to whole blocks.
        // For example, 44100 Hz stereo gives 17640, and 8000 Hz mono gives 1600, which is raised
        // to 4096.
        const LONG tenth = std::max(4096, f.SampleRate * f.Channels * 2 / 10) / (f.Channels * 2) * (f.Channels * 2);
        wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 8);
        wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, tenth);
    }
    if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (hr < 0) return hr;
    // The method fails if a buffer is smaller than asked, but accepts fewer buffers than asked as
    // long as there is at least one.
    return actual.cbBuffer < wanted.cbBuffer || actual.cBuffers < 1 ? E_FAIL : S_OK;
}

// Any earlier thread is joined before the stop flag is cleared, so that thread cannot see the flag
// reset. The new thread gets from and rate as copies.
void SplitterOutputPin::StartStreaming(LONGLONG from, double rate) {
    StopStreaming();
    m_stop = false;
    m_thread = std::thread([this, from, rate] { Stream(from, rate); });
}

// A thread already joined, or never started, is not joinable, so repeated calls only set the flag.
void SplitterOutputPin::StopStreaming() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

// Errors that happen while stopping are not reported, since the stop itself causes them.
void SplitterOutputPin::Fail() {
    if (!m_stop.load()) m_splitter->NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
}

// Copies the data into as many delivery buffers as it takes. Audio may be split over several
// samples, each cut to whole blocks, but a video frame must fit a single sample.
int SplitterOutputPin::Send(const std::uint8_t* data, std::size_t bytes, LONGLONG start, LONGLONG stop) {
    while (bytes > 0) {
        if (m_stop.load()) return 0;
        IMediaSample* sample = nullptr;
        // A buffer that can't be had while stopping ends the stream quietly rather than as an
        // error.
        if (GetDeliveryBuffer(&sample) < 0 || sample == nullptr) return m_stop.load() ? 0 : -1;
        BYTE* to = nullptr;
        sample->GetPointer(&to);
        std::size_t n = std::min<std::size_t>(bytes, static_cast<std::size_t>(sample->GetSize()));
        // For example, a 17642-byte buffer for stereo 16-bit audio is cut to 17640, leaving the
        // rest for the next sample.
        if (!Video) n -= n % static_cast<std::size_t>(m_splitter->Facts.Channels * 2);
        // Returns -1 if not even one audio block fits, or if a video frame would have to be split.
        if (n == 0 || (Video && n < bytes)) {
            sample->Release();
            return -1;
        }
        std::memcpy(to, data, n);
        sample->SetActualDataLength(static_cast<LONG>(n));
        LONGLONG end = stop;
        // Each piece's end time is set in proportion to its bytes. For example, 4000 of 8000 bytes
        // over 0 to 1,000,000 ends at 500,000, and the next piece starts there.
        if (!Video && n < bytes) end = start + (stop - start) * static_cast<LONGLONG>(n) / static_cast<LONGLONG>(bytes);
        sample->SetTime(&start, &end);
        const HRESULT hr = Deliver(sample);
        sample->Release();
        // S_FALSE means downstream wants nothing more, so the stream ends without an error.
        if (hr != S_OK) return hr == S_FALSE || m_stop.load() ? 0 : -1;
        data += n;
        bytes -= n;
        start = end;
    }
    return 1;
}

// Each pin's thread opens its own input over the shared reader, so the video and audio threads
// keep separate read positions and demuxer state.
void SplitterOutputPin::Stream(LONGLONG from, double rate) {
    IAsyncReader* reader = m_splitter->Reader();
    PullInput input;
    // A missing reader or an input that fails to open counts as an error.
    const int ended = reader != nullptr && input.Open(reader)
                          ? (Video ? StreamVideo(&input, from, rate) : StreamAudio(&input, from, rate))
                          : -1;
    // After a stop request the thread ends silently: it neither ends the stream nor reports an
    // error.
    if (m_stop.load()) return;
    // Downstream learns of the end; the graph of an error.
    if (ended < 0)
        Fail();
    else
        DeliverEndOfStream();
}

// Seeks near `from`, decodes frames, skips those before `from`, and converts each frame from IYUV
// to YV12 at the even size offered. Sample times are relative to `from` and divided by the rate.
int SplitterOutputPin::StreamVideo(PullInput* input, LONGLONG from, double rate) {
    VideoTrack track;
    if (!track.Find(input->Format) || !track.OpenDecoder()) return -1;
    // A seek may land early, on a keyframe; the check below drops the frames before `from`.
    if (from > 0) track.Seek(from);
    const StreamFacts& f = m_splitter->Facts;
    // With no known rate the frame time becomes 1 unit, which keeps each sample's stop after its
    // start.
    const LONGLONG frameTime = std::max<LONGLONG>(m_splitter->FrameTime(), 1);
    AVPacket* packet = Av().av_packet_alloc();
    if (packet == nullptr) return -1;
    FrameBytes iyuv;
    std::vector<std::uint8_t> yv12(static_cast<std::size_t>(f.Width) * f.Height * 3 / 2);
    const int sourceWidth = static_cast<int>(track.Width), sourceHeight = static_cast<int>(track.Height);
    // Source chroma planes round up. For example, a 641×481 source has 321×241 chroma; only the
    // first 320×240 of it is copied, and sourceSize covers all of it.
    const int sourceChromaWidth = (sourceWidth + 1) / 2, sourceChromaHeight = (sourceHeight + 1) / 2;
    const std::size_t sourceSize = static_cast<std::size_t>(sourceWidth) * sourceHeight +
                                   2 * static_cast<std::size_t>(sourceChromaWidth) * sourceChromaHeight;
    int result = 0;
    while (!m_stop.load()) {
        LONGLONG time = 0;
        const int got = track.Next(packet, &iyuv, &time);
        // The end of the track gives 0, while a read error or a frame shorter than the source size
        // gives -1.
        if (got <= 0 || iyuv.size() < sourceSize) {
            result = got < 0 || (got > 0 && iyuv.size() < sourceSize) ? -1 : 0;
            break;
        }
        // A frame counts if at least half of it lies at or after `from`. With from 10,000,000 and
        // a frame time of 400,000, a frame at 9,700,000 is skipped, but one at 9,850,000 is kept.
        if (time + frameTime / 2 < from) continue;
        // IYUV (Y, U, V) to YV12 (Y, V, U), cut to the even size offered.
        std::uint8_t* y = yv12.data();
        std::uint8_t* v = y + static_cast<std::size_t>(f.Width) * f.Height;
        std::uint8_t* u = v + static_cast<std::size_t>(f.Width / 2) * (f.Height / 2);
        const std::uint8_t* sy = iyuv.data();
        const std::uint8_t* su = sy + static_cast<std::size_t>(sourceWidth) * sourceHeight;
        const std::uint8_t* sv = su + static_cast<std::size_t>(sourceChromaWidth) * sourceChromaHeight;
        for (int row = 0; row < f.Height; ++row)
            std::memcpy(y + static_cast<std::size_t>(row) * f.Width, sy + static_cast<std::size_t>(row) * sourceWidth,
                        static_cast<std::size_t>(f.Width));
        for (int row = 0; row < f.Height / 2; ++row) {
            std::memcpy(v + static_cast<std::size_t>(row) * (f.Width / 2),
                        sv + static_cast<std::size_t>(row) * sourceChromaWidth, static_cast<std::size_t>(f.Width / 2));
            std::memcpy(u + static_cast<std::size_t>(row) * (f.Width / 2),
                        su + static_cast<std::size_t>(row) * sourceChromaWidth, static_cast<std::size_t>(f.Width / 2));
        }
        // For example, a frame 1,000,000 after `from` at rate 2 starts at 500,000, and its stop is
        // half a frame time later.
        const auto start = static_cast<LONGLONG>(static_cast<double>(time - from) / rate);
        const auto stop = start + static_cast<LONGLONG>(static_cast<double>(frameTime) / rate);
        const int sent = Send(yv12.data(), yv12.size(), start, stop);
        if (sent <= 0) {
            result = sent;
            break;
        }
    }
    Av().av_packet_free(&packet);
    return result;
}

// Decodes PCM from `from` onward, cuts it to the output's channel count, and times each chunk from
// its first sample's index, relative to `from` and divided by the rate.
int SplitterOutputPin::StreamAudio(PullInput* input, LONGLONG from, double rate) {
    AudioDecoder decoder;
    if (!decoder.Open(input->Format)) return -1;
    // Called even when from is 0, because it also resets the skip count.
    decoder.Seek(from);
    const int channels = m_splitter->Facts.Channels;
    std::vector<std::uint8_t> pcm, out;
    while (!m_stop.load()) {
        std::int64_t first = 0;
        const int got = decoder.Next(&pcm, &first);
        if (got <= 0) return got;
        const std::uint8_t* data = pcm.data();
        std::size_t bytes = pcm.size();
        // decoder.Channels is at most 8 and the output's count at most 2, so this block runs only
        // for sources with more than two channels.
        if (decoder.Channels != channels) {
            // More than two channels: the first two are kept.
            const std::size_t frames = pcm.size() / (static_cast<std::size_t>(decoder.Channels) * 2);
            out.resize(frames * static_cast<std::size_t>(channels) * 2);
            for (std::size_t i = 0; i < frames; ++i)
                std::memcpy(&out[i * channels * 2], &pcm[i * decoder.Channels * 2], static_cast<std::size_t>(channels) * 2);
            data = out.data();
            bytes = out.size();
        }
        const std::int64_t frames = static_cast<std::int64_t>(bytes) / (channels * 2);
        // Times come from the sample index, not from adding up durations. For example, index 44100
        // at 44100 Hz is 10,000,000 before `from` is taken away.
        const LONGLONG begin = Av().av_rescale(first, kUnits, decoder.Rate) - from;
        const LONGLONG end = Av().av_rescale(first + frames, kUnits, decoder.Rate) - from;
        const int sent = Send(data, bytes, static_cast<LONGLONG>(static_cast<double>(begin) / rate),
                              static_cast<LONGLONG>(static_cast<double>(end) / rate));
        if (sent <= 0) return sent;
    }
    return 0;
}

// ---- the file source ----

class FileSource;

// The file source's only pin, which also serves IAsyncReader itself. The splitter's input gets the
// reader by QueryInterface on this pin, and every read goes through FileSource::Read.
class FileSourcePin final : public D_CBasePin, public IAsyncReader {
public:
    FileSourcePin(FileSource* filter, std::recursive_mutex* lock);

    // IAsyncReader is answered here, before the base pin's interfaces, with a reference held on
    // the pin.
    HRESULT QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualGUID(id, IID_IAsyncReader)) {
            AddRef();
            *out = static_cast<IAsyncReader*>(this);
            return S_OK;
        }
        return D_CBasePin::QueryInterface(id, out);
    }
    // The pin and its IAsyncReader share one reference count through the base pin.
    ULONG AddRef() override { return D_CBasePin::AddRef(); }
    ULONG Release() override { return D_CBasePin::Release(); }
    // Reads finish inside Request, so there is never anything in flight to flush.
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        return type != nullptr && IsEqualGUID(type->majortype, MEDIATYPE_Stream) ? S_OK : VFW_E_INVALIDMEDIATYPE;
    }
    // Offers a plain byte stream with no format block, which is the type both splitter input pins
    // accept.
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = AM_MEDIA_TYPE{};
        type->majortype = MEDIATYPE_Stream;
        type->bFixedSizeSamples = TRUE;
        type->lSampleSize = 1;
        return S_OK;
    }

    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                             IMemAllocator** actual) override;
    HRESULT Request(IMediaSample* sample, DWORD_PTR user) override;
    HRESULT WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
    HRESULT SyncReadAligned(IMediaSample* sample) override;
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    HRESULT Length(LONGLONG* total, LONGLONG* available) override;

private:
    FileSource* m_source;
    std::mutex m_doneLock;
    std::condition_variable m_doneReady;
    // Finished requests in request order, with each caller's cookie. Each holds the reference
    // taken in Request until WaitForNext hands it out.
    std::deque<std::pair<IMediaSample*, DWORD_PTR>> m_done;
};

// A byte source over one regular file. Open fixes the file's length, and Read serves the pin's
// synchronous and queued reads under one lock, because the FILE has a single shared position.
class FileSource final : public D_CBaseFilter {
public:
    FileSource() : D_CBaseFilter(u"File Source", &m_filterLock, CLSID_AsyncFileReader), m_pin(this, &m_filterLock) {}
    ~FileSource() override {
        if (m_file != nullptr) std::fclose(m_file);
    }
    bool Open(const std::string& path) {
        m_file = OpenRegularFileStream(path);  // a pipe or a device is no movie
        if (m_file == nullptr) return false;
        // The length comes from the end position. Each Read seeks again, so where this leaves the
        // file position does not matter.
        if (std::fseek(m_file, 0, SEEK_END) != 0) return false;
        m_length = std::ftell(m_file);
        // An empty file is refused, just as PullInput refuses a reader with no length.
        return m_length > 0;
    }
    int GetPinCount() override { return 1; }
    D_CBasePin* GetPin(int index) override { return index == 0 ? &m_pin : nullptr; }
    D_CBasePin* Output() { return &m_pin; }

    // Reads `length` bytes at `position`: S_OK, S_FALSE when the file ended first (the count read into *read).
    HRESULT Read(LONGLONG position, LONG length, BYTE* buffer, LONG* read) {
        // Streaming threads and the probe all read through here, and a seek followed by a read
        // must not interleave with another's.
        std::lock_guard<std::mutex> hold(m_readLock);
        *read = 0;
        if (position < 0 || length < 0) return E_INVALIDARG;
        if (std::fseek(m_file, static_cast<long>(position), SEEK_SET) != 0) return E_FAIL;
        *read = static_cast<LONG>(std::fread(buffer, 1, static_cast<std::size_t>(length), m_file));
        // For example, asking for 4096 bytes 1000 bytes before the end returns S_FALSE with *read
        // set to 1000.
        return *read == length ? S_OK : S_FALSE;
    }
    LONGLONG FileLength() const { return m_length; }

private:
    std::recursive_mutex m_filterLock;
    FileSourcePin m_pin;
    std::mutex m_readLock;
    std::FILE* m_file = nullptr;
    LONGLONG m_length = 0;
};

FileSourcePin::FileSourcePin(FileSource* filter, std::recursive_mutex* lock)
    : D_CBasePin(filter, lock, u"Output", PINDIR_OUTPUT), m_source(filter) {}

HRESULT FileSourcePin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                        IMemAllocator** actual) {
    if (properties == nullptr) return E_POINTER;
    return ChooseAllocator(preferred, *properties, 1, actual);
}

// IAsyncReader sample times carry byte offsets multiplied by 10,000,000. A start of 4096 ×
// 10,000,000 therefore reads from byte 4096, for (stop − start) / 10,000,000 bytes.
HRESULT FileSourcePin::SyncReadAligned(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    REFERENCE_TIME start = 0, stop = 0;
    if (sample->GetTime(&start, &stop) < 0) return E_FAIL;
    const LONGLONG position = start / kUnits;
    LONGLONG length = (stop - start) / kUnits;
    // The read is cut to what the sample can hold.
    length = std::min<LONGLONG>(length, sample->GetSize());
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    LONG read = 0;
    const HRESULT hr = m_source->Read(position, static_cast<LONG>(length), buffer, &read);
    sample->SetActualDataLength(read);
    return hr;
}

// The read is done synchronously before queueing, so WaitForNext only collects results. A failed
// read queues nothing.
HRESULT FileSourcePin::Request(IMediaSample* sample, DWORD_PTR user) {
    if (sample == nullptr) return E_POINTER;
    const HRESULT hr = SyncReadAligned(sample);
    if (hr < 0) return hr;
    // This reference keeps the sample alive while it waits in the queue.
    sample->AddRef();
    std::lock_guard<std::mutex> hold(m_doneLock);
    m_done.emplace_back(sample, user);
    m_doneReady.notify_all();
    return S_OK;
}

// Waits up to timeout milliseconds for a finished request. On hand-out the queue's reference is
// released, so the caller's own reference is what keeps the sample.
HRESULT FileSourcePin::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
    if (sample == nullptr || user == nullptr) return E_POINTER;
    *sample = nullptr;
    std::unique_lock<std::mutex> hold(m_doneLock);
    if (!m_doneReady.wait_for(hold, std::chrono::milliseconds(timeout), [this] { return !m_done.empty(); }))
        return VFW_E_TIMEOUT;
    *sample = m_done.front().first;
    *user = m_done.front().second;
    m_done.pop_front();
    (*sample)->Release();
    return S_OK;
}

HRESULT FileSourcePin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    if (buffer == nullptr) return E_POINTER;
    LONG read = 0;
    return m_source->Read(position, length, buffer, &read);
}

// The file is read directly, so all of it counts as available.
HRESULT FileSourcePin::Length(LONGLONG* total, LONGLONG* available) {
    if (total == nullptr || available == nullptr) return E_POINTER;
    *total = *available = m_source->FileLength();
    return S_OK;
}

// ---- renderers ----

class NullRenderer final : public D_CBaseRenderer {
public:
    // Accepts any media type and discards every sample it is given.
    explicit NullRenderer(HRESULT* result) : D_CBaseRenderer(CLSID_NullRenderer, u"Null Renderer", result) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override { return type != nullptr ? S_OK : E_POINTER; }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

// Plays 8- and 16-bit PCM through waveOut, at the volume of put_Volume; without a sound device the samples are
// only timed and dropped.
class AudioRenderer final : public D_CBaseRenderer, public IBasicAudio {
public:
    // Plays through waveOut with eight reusable headers. Samples are copied into free headers,
    // scaled to the volume and queued. waveOut's done callback frees headers, and the rendering
    // thread waits for them.
    explicit AudioRenderer(HRESULT* result) : D_CBaseRenderer(CLSID_AudioRenderer, u"Audio Renderer", result) {}
    ~AudioRenderer() override { CloseDevice(); }

    // IBasicAudio is answered before the base renderer's interfaces, with a reference on the
    // filter.
    HRESULT QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualGUID(id, IID_IBasicAudio)) {
            D_CBaseRenderer::AddRef();
            *out = static_cast<IBasicAudio*>(this);
            return S_OK;
        }
        return D_CBaseRenderer::QueryInterface(id, out);
    }
    ULONG AddRef() override { return D_CBaseRenderer::AddRef(); }
    ULONG Release() override { return D_CBaseRenderer::Release(); }
    HRESULT put_Volume(LONG volume) override {
        // Volume is in hundredths of a decibel, from -10000 (silent) to 0 (full level).
        if (volume < -10000 || volume > 0) return E_INVALIDARG;
        // Scale reads the volume for each sample, so a change takes effect from the next sample
        // rendered.
        m_volume = volume;
        return S_OK;
    }
    HRESULT get_Volume(LONG* volume) override {
        if (volume == nullptr) return E_POINTER;
        *volume = m_volume.load();
        return S_OK;
    }

    // Only 8- or 16-bit PCM in one or two channels can be played, because Scale handles just those
    // two sample widths.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        if (type == nullptr) return E_POINTER;
        if (!IsEqualGUID(type->majortype, MEDIATYPE_Audio) || !IsEqualGUID(type->subtype, MEDIASUBTYPE_PCM) ||
            !IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) || type->pbFormat == nullptr ||
            type->cbFormat < sizeof(WAVEFORMATEX))
            return VFW_E_INVALIDMEDIATYPE;
        WAVEFORMATEX w;
        std::memcpy(&w, type->pbFormat, sizeof w);
        const bool ok = w.wFormatTag == WAVE_FORMAT_PCM && (w.wBitsPerSample == 8 || w.wBitsPerSample == 16) &&
                        w.nChannels >= 1 && w.nChannels <= 2 && w.nSamplesPerSec > 0;
        return ok ? S_OK : VFW_E_INVALIDMEDIATYPE;
    }
    // The base renderer calls this only after CheckMediaType has accepted the type, so pbFormat
    // holds at least a WAVEFORMATEX.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override {
        // Any open device was opened for the old format.
        CloseDevice();
        std::memcpy(&m_format, type->pbFormat, sizeof m_format);
        m_format.cbSize = 0;
        // Derived values are recomputed rather than trusted. For example, 2 channels of 16 bits
        // give 4 bytes a block, and 176400 bytes a second at 44100 Hz.
        m_format.nBlockAlign = static_cast<WORD>(m_format.nChannels * m_format.wBitsPerSample / 8);
        m_format.nAvgBytesPerSec = m_format.nBlockAlign * m_format.nSamplesPerSec;
        // Lets the next Pause try to open the device for the new format.
        m_tried = false;
        return S_OK;
    }
    // The base stops first, so a render waiting for a header sees Stopped and lets go of the
    // device lock this method then takes.
    HRESULT Stop() override {
        const HRESULT hr = D_CBaseRenderer::Stop();
        std::lock_guard<std::mutex> hold(m_deviceLock);
        // Reset stops playback and hands back every queued header, leaving all of them free for
        // the next run.
        if (m_device != nullptr) waveOutReset(m_device);
        return hr;
    }
    // The device opens on the graph's thread when the renderer first starts (not on a streaming thread).
    HRESULT Pause() override {
        {
            std::lock_guard<std::mutex> hold(m_deviceLock);
            // Tried only once per format: a device that fails to open leaves m_device null until
            // SetMediaType clears m_tried.
            if (!m_tried && GetPin(0) != nullptr && GetPin(0)->IsConnected()) {
                m_tried = true;
                // waveOut calls HeaderDone with this renderer as its instance data.
                if (waveOutOpen(&m_device, WAVE_MAPPER, &m_format, reinterpret_cast<DWORD_PTR>(&HeaderDone),
                                reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != 0)
                    m_device = nullptr;
            }
        }
        return D_CBaseRenderer::Pause();
    }
    // Holds the device lock for the whole call, so CloseDevice and Stop's reset wait until this
    // sample is queued or given up.
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* data = nullptr;
        if (sample->GetPointer(&data) < 0 || data == nullptr) return E_POINTER;
        const LONG length = sample->GetActualDataLength();
        std::unique_lock<std::mutex> hold(m_deviceLock);
        // Without a device, or for an empty sample, the sample is accepted and dropped.
        if (m_device == nullptr || length <= 0) return S_OK;
        // A header the device has handed back, waiting while all are queued (they free at the device's pace).
        Header* free = nullptr;
        {
            std::unique_lock<std::mutex> wait(m_doneLock);
            for (;;) {
                // The last free header in the array is the one taken.
                for (Header& h : m_headers)
                    if (!h.Queued) free = &h;
                // Once stopped, the wait ends and the sample is dropped instead of queued.
                if (free != nullptr || m_state.load() == State_Stopped) break;
                // Waits in 20 ms slices, because stopping sends no notification; each wake checks
                // the state again.
                m_headerDone.wait_for(wait, std::chrono::milliseconds(20));
            }
            if (free == nullptr) return S_OK;
            free->Queued = true;
        }
        // A reused header is unprepared before its buffer is replaced, since it was prepared for
        // the old buffer.
        if (free->Wave.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(m_device, &free->Wave, sizeof(WAVEHDR));
        free->Bytes.assign(data, data + length);
        Scale(free->Bytes);
        free->Wave = WAVEHDR{};
        free->Wave.lpData = reinterpret_cast<LPSTR>(free->Bytes.data());
        free->Wave.dwBufferLength = static_cast<DWORD>(free->Bytes.size());
        // If preparing or writing fails, the header is marked free again, so a failed write never
        // holds one of the eight.
        if (waveOutPrepareHeader(m_device, &free->Wave, sizeof(WAVEHDR)) != 0 ||
            waveOutWrite(m_device, &free->Wave, sizeof(WAVEHDR)) != 0) {
            std::lock_guard<std::mutex> wait(m_doneLock);
            free->Queued = false;
        }
        return S_OK;
    }

private:
    // One waveOut buffer together with the bytes it plays. The WAVEHDR points into Bytes, so Bytes
    // must not change while the header is queued.
    struct Header {
        WAVEHDR Wave{};
        std::vector<std::uint8_t> Bytes;
        bool Queued = false;  // written and not yet handed back (guarded by m_doneLock)
    };

    // Called by waveOut, possibly on a thread of its own. It only marks the header whose WAVEHDR
    // address arrives as the first parameter, then wakes any waiting render.
    static void HeaderDone(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR first, DWORD_PTR) {
        if (message != WOM_DONE) return;
        auto* self = reinterpret_cast<AudioRenderer*>(instance);
        std::lock_guard<std::mutex> hold(self->m_doneLock);
        for (Header& h : self->m_headers)
            if (reinterpret_cast<DWORD_PTR>(&h.Wave) == first) h.Queued = false;
        self->m_headerDone.notify_all();
    }

    // Scales amplitude by 10^(volume/2000). For example, -2000 (-20 dB) gives 0.1 and -6000 gives
    // 0.001, while at 0 the bytes are left untouched.
    void Scale(std::vector<std::uint8_t>& bytes) const {
        const LONG volume = m_volume.load();
        if (volume >= 0) return;
        // -10000 is taken as silence, not as the formula's 10^-5.
        const double gain = volume <= -10000 ? 0.0 : std::pow(10.0, static_cast<double>(volume) / 2000.0);
        if (m_format.wBitsPerSample == 16) {
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                std::int16_t s;
                std::memcpy(&s, &bytes[i], 2);
                s = static_cast<std::int16_t>(s * gain);
                std::memcpy(&bytes[i], &s, 2);
            }
        } else {
            // 8-bit PCM is unsigned around 128, so it is scaled about that centre. At gain 0.1,
            // 228 becomes 138.
            for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(128 + (b - 128) * gain);
        }
    }
    // Reset returns every queued header before the headers are unprepared and the device closed,
    // since queued headers can't be unprepared.
    void CloseDevice() {
        std::lock_guard<std::mutex> hold(m_deviceLock);
        if (m_device == nullptr) return;
        waveOutReset(m_device);
        for (Header& h : m_headers)
            if (h.Wave.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(m_device, &h.Wave, sizeof(WAVEHDR));
        waveOutClose(m_device);
        m_device = nullptr;
    }

    std::mutex m_deviceLock;
    std::mutex m_doneLock;
    std::condition_variable m_headerDone;
    HWAVEOUT m_device = nullptr;
    bool m_tried = false;
    WAVEFORMATEX m_format{};
    // Eight headers, so at most eight buffers are queued on the device at once.
    Header m_headers[8];
    std::atomic<LONG> m_volume{0};
};

// Renderers report their construction result through an out parameter. A failed construction is
// returned as it is, and the temporary reference is dropped.
template <class Filter>
HRESULT CreateRenderer(REFIID id, void** out) {
    HRESULT made = S_OK;
    auto* filter = new (std::nothrow) Filter(&made);
    if (filter == nullptr) return E_OUTOFMEMORY;
    filter->D_CBaseFilter::AddRef();
    // The reference taken above holds the filter across QueryInterface and is given back
    // afterwards.
    const HRESULT hr = made < 0 ? made : filter->QueryInterface(id, out);
    filter->D_CBaseFilter::Release();
    return hr;
}

// ---- the graph ----

class FilterEnumerator final : public ComObject<FilterEnumerator, IEnumFilters> {
public:
    static bool Answers(REFIID) { return false; }
    // Takes over the references EnumFilters added and releases them when destroyed.
    explicit FilterEnumerator(std::vector<IBaseFilter*> filters) : m_filters(std::move(filters)) {}
    ~FilterEnumerator() {
        for (IBaseFilter* f : m_filters) f->Release();
    }
    // Hands out up to count filters, each with its own reference. S_FALSE means fewer than asked
    // were left.
    HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
        if (filters == nullptr) return E_POINTER;
        ULONG n = 0;
        for (; n < count && m_next < m_filters.size(); ++n, ++m_next) {
            filters[n] = m_filters[m_next];
            filters[n]->AddRef();
        }
        if (fetched != nullptr) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }

private:
    std::vector<IBaseFilter*> m_filters;
    std::size_t m_next = 0;
};

// Every pin of a filter, each with a reference the caller releases.
std::vector<IPin*> PinsOf(IBaseFilter* filter) {
    std::vector<IPin*> pins;
    IEnumPins* e = nullptr;
    if (filter->EnumPins(&e) < 0 || e == nullptr) return pins;
    IPin* pin = nullptr;
    // Stops at the first call that does not return exactly one pin.
    while (e->Next(1, &pin, nullptr) == S_OK && pin != nullptr) {
        pins.push_back(pin);
        pin = nullptr;
    }
    e->Release();
    return pins;
}

void ReleaseAll(std::vector<IPin*>& pins) {
    for (IPin* p : pins) p->Release();
    pins.clear();
}

// Reports input when the query fails.
PIN_DIRECTION DirectionOf(IPin* pin) {
    PIN_DIRECTION d = PINDIR_INPUT;
    pin->QueryDirection(&d);
    return d;
}

// Drops the reference ConnectedTo returned, so only a yes or no is kept.
bool IsConnected(IPin* pin) {
    IPin* other = nullptr;
    if (pin->ConnectedTo(&other) < 0 || other == nullptr) return false;
    other->Release();
    return true;
}

// Holds a reference to each filter, builds chains from the file source through a splitter to
// renderers, and changes filter states in downstream-first order. It keeps the media position from
// its clock and a segment start, and it queues the events that filters post through Notify,
// folding the renderers' EC_COMPLETE events into one.
class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IMediaEvent,
                          public IMediaFilter,
                          public IBasicAudio,
                          public IMediaEventSink {
public:
    FilterGraph() {
        // If the clock can't be allocated, m_clock is null; Now then returns 0 and Position stays
        // at the segment start.
        m_clock = new (std::nothrow) SystemClock;
    }
    // Every pin of every filter is disconnected before any filter leaves the graph, so no filter
    // is released while another is still connected to it.
    ~FilterGraph() {
        StopFilters();
        for (Entry& e : m_filters) {
            std::vector<IPin*> pins = PinsOf(e.Filter);
            for (IPin* p : pins) p->Disconnect();
            ReleaseAll(pins);
        }
        for (Entry& e : m_filters) {
            e.Filter->JoinFilterGraph(nullptr, nullptr);
            e.Filter->Release();
        }
        if (m_clock != nullptr) m_clock->Release();
    }

    HRESULT QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // IUnknown and IFilterGraph map to the same IGraphBuilder pointer, so every request for
        // the object's identity gets one pointer.
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IGraphBuilder) || IsEqualGUID(id, IID_IFilterGraph))
            *out = static_cast<IGraphBuilder*>(this);
        else if (IsEqualGUID(id, IID_IMediaControl))
            *out = static_cast<IMediaControl*>(this);
        else if (IsEqualGUID(id, IID_IMediaSeeking))
            *out = static_cast<IMediaSeeking*>(this);
        else if (IsEqualGUID(id, IID_IMediaEvent))
            *out = static_cast<IMediaEvent*>(this);
        else if (IsEqualGUID(id, IID_IMediaFilter))
            *out = static_cast<IMediaFilter*>(this);
        else if (IsEqualGUID(id, IID_IBasicAudio))
            *out = static_cast<IBasicAudio*>(this);
        else if (IsEqualGUID(id, IID_IMediaEventSink))
            *out = static_cast<IMediaEventSink*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The count starts at 1 for the creator; CreateGraph hands that reference over by releasing it
    // after QueryInterface.
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override {
        const ULONG left = --m_count;
        if (left == 0) delete this;
        return left;
    }

    // ---- building ----

    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        if (filter == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // The graph may be changed only while stopped.
        if (m_state != State_Stopped) return VFW_E_WRONG_STATE;
        // Adding a filter already in the graph fails, so the graph never holds two entries for one
        // filter.
        for (Entry& e : m_filters)
            if (e.Filter == filter) return VFW_E_ALREADY_CONNECTED;
        filter->AddRef();
        // The graph's reference is given back if the filter refuses to join.
        const HRESULT hr = filter->JoinFilterGraph(this, name);
        if (hr < 0) {
            filter->Release();
            return hr;
        }
        m_filters.push_back({filter});
        return S_OK;
    }
    // Disconnects both ends of every connection the filter has, detaches it from the graph and
    // drops the graph's reference. Returns VFW_E_NOT_FOUND for a filter not in the graph.
    HRESULT RemoveFilter(IBaseFilter* filter) override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (auto it = m_filters.begin(); it != m_filters.end(); ++it) {
            if (it->Filter != filter) continue;
            std::vector<IPin*> pins = PinsOf(filter);
            for (IPin* p : pins) {
                IPin* other = nullptr;
                if (p->ConnectedTo(&other) >= 0 && other != nullptr) {
                    other->Disconnect();
                    other->Release();
                }
                p->Disconnect();
            }
            ReleaseAll(pins);
            filter->JoinFilterGraph(nullptr, nullptr);
            m_filters.erase(it);
            filter->Release();
            return S_OK;
        }
        return VFW_E_NOT_FOUND;
    }
    // A snapshot: filters added or removed later do not change an enumerator already made.
    HRESULT EnumFilters(IEnumFilters** out) override {
        if (out == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        std::vector<IBaseFilter*> list;
        for (Entry& e : m_filters) {
            e.Filter->AddRef();
            list.push_back(e.Filter);
        }
        auto* e = new (std::nothrow) FilterEnumerator(std::move(list));
        if (e == nullptr) return E_OUTOFMEMORY;
        *out = e;
        return S_OK;
    }
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override {
        if (out == nullptr || in == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_state != State_Stopped) return VFW_E_WRONG_STATE;
        return out->Connect(in, type);
    }
    HRESULT Disconnect(IPin* pin) override {
        if (pin == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_state != State_Stopped) return VFW_E_WRONG_STATE;
        return pin->Disconnect();
    }
    // Connects the pair again, output to input, first with the old media type and then with any
    // type the pins agree on.
    HRESULT Reconnect(IPin* pin) override {
        if (pin == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        IPin* other = nullptr;
        if (pin->ConnectedTo(&other) < 0 || other == nullptr) return VFW_E_NOT_CONNECTED;
        AM_MEDIA_TYPE type{};
        pin->ConnectionMediaType(&type);
        // Connect is always called on the output side, whichever end was passed in.
        IPin* out = DirectionOf(pin) == PINDIR_OUTPUT ? pin : other;
        IPin* in = out == pin ? other : pin;
        out->Disconnect();
        in->Disconnect();
        HRESULT hr = out->Connect(in, &type);
        if (hr < 0) hr = out->Connect(in, nullptr);
        FreeMediaType(type);
        other->Release();
        return hr;
    }
    // Tries a direct connection first. Failing that, it puts a new splitter between the two pins
    // and keeps the splitter only if one of its outputs reaches `in`.
    HRESULT Connect(IPin* out, IPin* in) override {
        if (out == nullptr || in == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_state != State_Stopped) return VFW_E_WRONG_STATE;
        // A direct success is returned as it is, with no splitter made.
        const HRESULT direct = out->Connect(in, nullptr);
        if (direct >= 0) return direct;
        // Through a splitter-decoder.
        IBaseFilter* splitter = Make(CLSID_MediaSplitter);
        if (splitter == nullptr) return direct;
        HRESULT hr = VFW_E_CANNOT_CONNECT;
        if (AddFilter(splitter, u"Media Splitter") >= 0) {
            std::vector<IPin*> pins = PinsOf(splitter);
            if (!pins.empty() && out->Connect(pins[0], nullptr) >= 0) {
                ReleaseAll(pins);
                pins = PinsOf(splitter);
                // Every splitter output is tried against `in`; one that connects is enough.
                for (IPin* p : pins)
                    if (DirectionOf(p) == PINDIR_OUTPUT && p->Connect(in, nullptr) >= 0) hr = S_OK;
            }
            ReleaseAll(pins);
            // A splitter that connected to nothing downstream is removed again, along with its
            // upstream connection.
            if (hr < 0) RemoveFilter(splitter);
        }
        splitter->Release();
        return hr;
    }
    // Renders onwards from the pin, as RenderPin describes, starting at depth 0.
    HRESULT Render(IPin* out) override {
        if (out == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_state != State_Stopped) return VFW_E_WRONG_STATE;
        return RenderPin(out, 0);
    }
    // Builds a file source, adds it under the file's name, and renders its output. A file that
    // can't be opened gives VFW_E_NOT_FOUND.
    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
        if (file == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_state != State_Stopped) return VFW_E_WRONG_STATE;
        auto* source = new (std::nothrow) FileSource;
        if (source == nullptr) return E_OUTOFMEMORY;
        source->AddRef();
        HRESULT hr = source->Open(ResolvePath(file)) ? AddFilter(source, file) : VFW_E_NOT_FOUND;
        if (hr >= 0) {
            hr = RenderPin(source->Output(), 0);
            // A file the graph cannot render leaves no source behind in the graph.
            if (hr < 0) RemoveFilter(source);
        }
        source->Release();
        return hr;
    }

    // ---- control ----

    HRESULT Run() override {
        // Running from Stopped passes through Paused first, which starts the streaming threads.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_state == State_Running) return S_OK;
        if (m_state == State_Stopped) {
            const HRESULT hr = PauseFilters();
            if (hr < 0) return hr;
        }
        // Run start is set so that stream time picks up where the pause left it. For example,
        // paused at 3 s with the clock at 100 s gives a run start of 97 s.
        m_runStart = Now() - m_pausedAt;
        m_state = State_Running;
        // Downstream filters run first, so renderers are running before their sources deliver.
        for (IBaseFilter* f : DownstreamFirst()) f->Run(m_runStart);
        return S_OK;
    }
    HRESULT Pause() override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_state == State_Paused) return S_OK;
        if (m_state == State_Stopped) return PauseFilters();
        // Records the stream time reached, which Position and the next Run use.
        m_pausedAt = Now() - m_runStart;
        m_state = State_Paused;
        for (IBaseFilter* f : DownstreamFirst()) f->Pause();
        return S_OK;
    }
    HRESULT Stop() override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_state == State_Stopped) return S_OK;
        // The next run goes on from where this one stopped.
        const LONGLONG at = Position();
        StopFilters();
        // Stream time starts from 0 again at this media position.
        m_segmentStart = at;
        m_pausedAt = 0;
        return S_OK;
    }
    // The state changes inside Run, Pause and Stop, so it is returned at once and the timeout is
    // not used.
    HRESULT GetState(LONG, FILTER_STATE* state) override {
        if (state == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        *state = m_state;
        return S_OK;
    }
    HRESULT Run(REFERENCE_TIME) override { return Run(); }
    HRESULT GetState(DWORD timeout, FILTER_STATE* state) override {
        return GetState(static_cast<LONG>(timeout), state);
    }
    HRESULT SetSyncSource(IReferenceClock* clock) override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_state != State_Stopped) return VFW_E_WRONG_STATE;
        // The new clock is referenced before the old one is released, so passing the current clock
        // keeps it alive.
        if (clock != nullptr) clock->AddRef();
        if (m_clock != nullptr) m_clock->Release();
        m_clock = clock;
        return S_OK;
    }
    HRESULT GetSyncSource(IReferenceClock** clock) override {
        if (clock == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        *clock = m_clock;
        if (m_clock != nullptr) m_clock->AddRef();
        return S_OK;
    }

    // ---- events ----

    HRESULT Notify(LONG code, LONG_PTR first, LONG_PTR second) override {
        // Filters post events from streaming threads, so events have a mutex of their own, apart
        // from the graph's lock.
        std::lock_guard<std::mutex> hold(m_eventLock);
        if (code == EC_COMPLETE) {
            // One EC_COMPLETE for the graph, once every renderer has reached its end.
            if (++m_completed < m_renderers) return S_OK;
            // For example, with a video and an audio renderer, the first EC_COMPLETE is swallowed.
            // The second is queued and marks the end, after which Position reports the duration.
            m_ended = true;
        }
        m_events.push_back({code, first, second});
        m_eventReady.notify_all();
        return S_OK;
    }
    HRESULT GetEvent(LONG* code, LONG_PTR* first, LONG_PTR* second, LONG timeout) override {
        if (code == nullptr || first == nullptr || second == nullptr) return E_POINTER;
        std::unique_lock<std::mutex> hold(m_eventLock);
        // A negative timeout waits without limit. E_ABORT means the time ran out with no event
        // queued.
        if (!WaitForEvent(hold, timeout, [this] { return !m_events.empty(); })) return E_ABORT;
        const Event e = m_events.front();
        m_events.pop_front();
        *code = e.Code;
        *first = e.First;
        *second = e.Second;
        return S_OK;
    }
    // Waits for an EC_COMPLETE, EC_USERABORT or EC_ERRORABORT anywhere in the queue and returns
    // its code. On timeout it returns E_ABORT with code 0.
    HRESULT WaitForCompletion(LONG timeout, LONG* code) override {
        if (code == nullptr) return E_POINTER;
        *code = 0;
        std::unique_lock<std::mutex> hold(m_eventLock);
        auto ending = [this] {
            for (const Event& e : m_events)
                if (e.Code == EC_COMPLETE || e.Code == EC_USERABORT || e.Code == EC_ERRORABORT) return true;
            return false;
        };
        if (!WaitForEvent(hold, timeout, ending)) return E_ABORT;
        // Only the first ending event is taken out; the others stay in order for GetEvent.
        for (auto it = m_events.begin(); it != m_events.end(); ++it) {
            if (it->Code == EC_COMPLETE || it->Code == EC_USERABORT || it->Code == EC_ERRORABORT) {
                *code = it->Code;
                m_events.erase(it);
                break;
            }
        }
        return S_OK;
    }

    // ---- seeking ----

    HRESULT SetTimeFormat(const GUID& format) override {
        // Frame format is allowed only when the graph holds a splitter that found video.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (IsEqualGUID(format, TIME_FORMAT_MEDIA_TIME)) {
            m_frames = false;
            return S_OK;
        }
        Splitter* s = FindSplitter();
        if (IsEqualGUID(format, TIME_FORMAT_FRAME) && s != nullptr && s->Facts.HasVideo) {
            m_frames = true;
            return S_OK;
        }
        return E_INVALIDARG;
    }
    HRESULT GetDuration(LONGLONG* duration) override {
        if (duration == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Seeking answers E_NOTIMPL until a splitter is in the graph, because the duration comes
        // from it.
        if (FindSplitter() == nullptr) return E_NOTIMPL;
        *duration = InFormat(Duration());
        return S_OK;
    }
    // Playback always runs to the end, so the stop position is the duration.
    HRESULT GetStopPosition(LONGLONG* stop) override { return GetDuration(stop); }
    HRESULT GetCurrentPosition(LONGLONG* current) override {
        if (current == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (FindSplitter() == nullptr) return E_NOTIMPL;
        *current = InFormat(Position());
        return S_OK;
    }
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) override {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        Splitter* s = FindSplitter();
        if (s == nullptr) return E_NOTIMPL;
        // Only absolute positioning of the current position acts, using the low two positioning
        // bits. Relative or no positioning, and any stop position, leave the graph as it is.
        if (current == nullptr || (currentFlags & 3) != AM_SEEKING_AbsolutePositioning) return S_OK;
        LONGLONG target = *current;
        // A frame number becomes time. For example, frame 300 at 333667 is 100,100,100, which is
        // then clamped to the duration.
        if (m_frames) target *= s->FrameTime();
        target = std::clamp<LONGLONG>(target, 0, Duration());
        return Reposition(target, m_rate);
    }
    HRESULT SetRate(double rate) override {
        // Rates from just above 0 up to 16 are allowed; the negated comparison also rejects NaN.
        if (!(rate > 0.0) || rate > 16.0) return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (FindSplitter() == nullptr) return E_NOTIMPL;
        // The graph restarts from its current position at the new rate.
        return Reposition(Position(), rate);
    }

    // ---- volume ----

    HRESULT put_Volume(LONG volume) override {
        // Sets the volume on every filter that answers IBasicAudio. Returns E_NOTIMPL when none
        // does, and stops at the first failure.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        HRESULT result = E_NOTIMPL;
        for (Entry& e : m_filters) {
            IBasicAudio* audio = nullptr;
            if (e.Filter->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)) < 0 || audio == nullptr)
                continue;
            result = audio->put_Volume(volume);
            audio->Release();
            if (result < 0) break;
        }
        return result;
    }

private:
    struct Entry {
        IBaseFilter* Filter;
    };
    struct Event {
        LONG Code;
        LONG_PTR First, Second;
    };

    // Shares one condition variable between GetEvent and WaitForCompletion, with a negative
    // timeout meaning no limit.
    template <class Ready>
    bool WaitForEvent(std::unique_lock<std::mutex>& hold, LONG timeout, Ready ready) {
        if (timeout < 0) {
            m_eventReady.wait(hold, ready);
            return true;
        }
        return m_eventReady.wait_for(hold, std::chrono::milliseconds(timeout), ready);
    }

    // Creates a filter by class id through COM, returning null on failure. The caller owns the
    // reference.
    static IBaseFilter* Make(const CLSID& id) {
        IBaseFilter* f = nullptr;
        if (CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&f)) < 0)
            return nullptr;
        return f;
    }

    // The dynamic_cast recognises only this file's Splitter, so seeking needs a splitter made in
    // this process.
    Splitter* FindSplitter() {
        for (Entry& e : m_filters)
            if (auto* s = dynamic_cast<Splitter*>(e.Filter)) return s;
        return nullptr;
    }

    LONGLONG Duration() {
        Splitter* s = FindSplitter();
        return s != nullptr ? s->Duration() : 0;
    }
    // Converts 100 ns time to the current format.
    LONGLONG InFormat(LONGLONG time) {
        if (!m_frames) return time;
        Splitter* s = FindSplitter();
        if (s == nullptr) return 0;
        // At or past the end the frame count is used, not the division. For example, 100,000,000 /
        // 333667 truncates to 299, while FrameCount gives 300.
        if (time >= Duration()) return s->FrameCount();
        return s->FrameTime() > 0 ? time / s->FrameTime() : 0;
    }
    // Reads the graph's clock, or gives 0 when it has none.
    LONGLONG Now() const {
        REFERENCE_TIME t = 0;
        if (m_clock != nullptr) m_clock->GetTime(&t);
        return t;
    }
    // The media time the graph has reached: the clock's stream time from the segment start, or the end once
    // every renderer has finished.
    LONGLONG Position() {
        {
            // Once every renderer has finished, the position is the end, whatever the clock says.
            std::lock_guard<std::mutex> hold(m_eventLock);
            if (m_ended) return Duration();
        }
        LONGLONG streamTime = 0;
        if (m_clock != nullptr) {
            if (m_state == State_Running) streamTime = Now() - m_runStart;
            if (m_state == State_Paused) streamTime = m_pausedAt;
        }
        // Stream time advances at the playback rate. For example, a segment start of 5 s with 2 s
        // of stream time at rate 2 is 9 s, clamped to the duration.
        const auto at = m_segmentStart + static_cast<LONGLONG>(static_cast<double>(streamTime) * m_rate);
        return std::clamp<LONGLONG>(at, 0, Duration());
    }

    // Stops the graph, sets the new segment and rate, and returns it to its former state. Going
    // through PauseFilters hands the splitter the new start, so the streaming threads restart from
    // the target.
    HRESULT Reposition(LONGLONG target, double rate) {
        const FILTER_STATE was = m_state;
        if (was != State_Stopped) StopFilters();
        m_segmentStart = target;
        m_rate = rate;
        m_pausedAt = 0;
        // Pause and Run from Stopped both call PauseFilters, which starts new threads at
        // m_segmentStart.
        if (was == State_Paused) return Pause();
        if (was == State_Running) return Run();
        return S_OK;
    }

    // Filters ordered so that each comes after every filter its outputs feed.
    std::vector<IBaseFilter*> DownstreamFirst() {
        // Passes repeatedly over the remaining filters, taking those whose connected outputs all
        // feed filters already taken. For source → splitter → renderer, the passes take the
        // renderer, then the splitter, then the source.
        std::vector<IBaseFilter*> order, left;
        for (Entry& e : m_filters) left.push_back(e.Filter);
        while (!left.empty()) {
            bool moved = false;
            for (auto it = left.begin(); it != left.end();) {
                bool ready = true;
                std::vector<IPin*> pins = PinsOf(*it);
                for (IPin* p : pins) {
                    IPin* other = nullptr;
                    // Input pins and unconnected outputs do not hold a filter back.
                    if (DirectionOf(p) != PINDIR_OUTPUT || p->ConnectedTo(&other) < 0 || other == nullptr) continue;
                    PIN_INFO info{};
                    if (other->QueryPinInfo(&info) >= 0 && info.pFilter != nullptr) {
                        if (std::find(order.begin(), order.end(), info.pFilter) == order.end()) ready = false;
                        info.pFilter->Release();
                    }
                    other->Release();
                }
                ReleaseAll(pins);
                if (ready) {
                    order.push_back(*it);
                    it = left.erase(it);
                    moved = true;
                } else {
                    ++it;
                }
            }
            // If a pass moves nothing, as with a cycle or an output feeding a filter outside the
            // graph, the rest are appended in their current order.
            if (!moved) {
                order.insert(order.end(), left.begin(), left.end());
                break;
            }
        }
        return order;
    }

    // Hands the splitter its start, counts the renderers, gives each filter the clock and clears
    // the event state. Filters are then paused in downstream-first order.
    HRESULT PauseFilters() {
        Splitter* s = FindSplitter();
        // This must come before the splitter pauses, because its Pause reads these values to start
        // the threads.
        if (s != nullptr) s->SetStart(m_segmentStart, m_rate);
        int renderers = 0;
        for (Entry& e : m_filters) {
            bool input = false, output = false;
            std::vector<IPin*> pins = PinsOf(e.Filter);
            for (IPin* p : pins) {
                if (DirectionOf(p) == PINDIR_OUTPUT) output = true;
                else if (IsConnected(p)) input = true;
            }
            ReleaseAll(pins);
            // A renderer is a filter with a connected input and no output pin. The source and the
            // splitter have outputs, so a movie with both video and audio counts 2.
            if (input && !output) ++renderers;
            e.Filter->SetSyncSource(m_clock);
        }
        {
            std::lock_guard<std::mutex> hold(m_eventLock);
            m_renderers = renderers;
            m_completed = 0;
            m_ended = false;
            // Events left from a previous run are dropped, so WaitForCompletion can't see an old
            // EC_COMPLETE.
            m_events.clear();
        }
        m_pausedAt = 0;
        // Set before the filters pause, because StopFilters does nothing while the state is
        // Stopped. On a failure it can then stop the filters already paused.
        m_state = State_Paused;
        for (IBaseFilter* f : DownstreamFirst()) {
            const HRESULT hr = f->Pause();
            if (hr < 0) {
                // One failing filter stops the whole graph again.
                StopFilters();
                return hr;
            }
        }
        return S_OK;
    }
    // Does nothing while already stopped.
    void StopFilters() {
        if (m_state == State_Stopped) return;
        m_state = State_Stopped;
        // Renderers first, so that streaming threads blocked in them give up before their sources are joined.
        for (IBaseFilter* f : DownstreamFirst()) f->Stop();
        std::lock_guard<std::mutex> hold(m_eventLock);
        // Clearing m_ended sends Position back to the clock and segment start.
        m_ended = false;
    }

    // Connects the output pin to the filters already in the graph, then to new ones, and renders onwards.
    HRESULT RenderPin(IPin* out, int depth) {
        // A chain longer than 8 filters is refused, which also ends rendering that would otherwise
        // go round in a loop.
        if (depth > 8) return VFW_E_CANNOT_RENDER;
        if (IsConnected(out)) return VFW_E_ALREADY_CONNECTED;
        PIN_INFO mine{};
        out->QueryPinInfo(&mine);
        if (mine.pFilter != nullptr) mine.pFilter->Release();
        // Copied, because rendering onwards can add filters to m_filters.
        const std::vector<Entry> existing = m_filters;
        for (const Entry& e : existing) {
            // A filter's own input pins are never tried, so a pin cannot feed its own filter.
            if (e.Filter == mine.pFilter) continue;
            std::vector<IPin*> pins = PinsOf(e.Filter);
            bool joined = false;
            for (IPin* p : pins) {
                if (DirectionOf(p) != PINDIR_INPUT || IsConnected(p)) continue;
                if (out->Connect(p, nullptr) >= 0) {
                    joined = true;
                    break;
                }
            }
            ReleaseAll(pins);
            if (joined) return RenderOutputs(e.Filter, depth);
        }
        // New filters are tried in this order: a splitter first, so a byte stream or compressed
        // media gets decoded, then the audio renderer, which takes PCM.
        static const CLSID* const kCandidates[] = {&CLSID_MediaSplitter, &CLSID_AudioRenderer};
        for (const CLSID* id : kCandidates) {
            IBaseFilter* f = Make(*id);
            if (f == nullptr) continue;
            FILTER_INFO info{};
            f->QueryFilterInfo(&info);
            HRESULT hr = AddFilter(f, info.achName);
            bool joined = false;
            if (hr >= 0) {
                std::vector<IPin*> pins = PinsOf(f);
                // Every input pin of the new filter is tried, and any that connects counts as
                // joined.
                for (IPin* p : pins)
                    if (DirectionOf(p) == PINDIR_INPUT && out->Connect(p, nullptr) >= 0) joined = true;
                ReleaseAll(pins);
                // A filter that joins is kept even if rendering its outputs fails, and that result
                // is returned.
                if (joined)
                    hr = RenderOutputs(f, depth);
                else
                    RemoveFilter(f);
            }
            f->Release();
            if (joined) return hr;
        }
        return VFW_E_CANNOT_RENDER;
    }
    // Renders each unconnected output. It returns S_OK if there were none or all succeeded,
    // VFW_S_PARTIAL_RENDER if some did, and VFW_E_CANNOT_RENDER if none did.
    HRESULT RenderOutputs(IBaseFilter* filter, int depth) {
        std::vector<IPin*> pins = PinsOf(filter);
        int outputs = 0, rendered = 0;
        for (IPin* p : pins) {
            if (DirectionOf(p) != PINDIR_OUTPUT || IsConnected(p)) continue;
            ++outputs;
            if (RenderPin(p, depth + 1) >= 0) ++rendered;
        }
        ReleaseAll(pins);
        if (outputs == 0 || rendered == outputs) return S_OK;
        return rendered > 0 ? VFW_S_PARTIAL_RENDER : VFW_E_CANNOT_RENDER;
    }

    std::atomic<ULONG> m_count{1};
    std::recursive_mutex m_lock;
    std::vector<Entry> m_filters;
    IReferenceClock* m_clock = nullptr;
    FILTER_STATE m_state = State_Stopped;
    // The clock time that stream time 0 stands for while running.
    LONGLONG m_runStart = 0;
    LONGLONG m_pausedAt = 0;     // stream time reached when paused
    LONGLONG m_segmentStart = 0;  // media time where the current run started
    double m_rate = 1.0;
    // When set, positions and durations are counted in frames, not 100 ns units.
    bool m_frames = false;
    std::mutex m_eventLock;
    std::condition_variable m_eventReady;
    std::deque<Event> m_events;
    // Set by PauseFilters and guarded by m_eventLock: how many EC_COMPLETE events end the graph,
    // how many have come, and whether the end was reached.
    int m_renderers = 0;
    int m_completed = 0;
    bool m_ended = false;
};

// The count goes 1 → 2 with QueryInterface → 1 after Release, which leaves the caller the only
// reference. If QueryInterface fails, the Release deletes the graph.
HRESULT CreateGraph(REFIID id, void** out) {
    auto* graph = new (std::nothrow) FilterGraph;
    if (graph == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = graph->QueryInterface(id, out);
    graph->Release();
    return hr;
}

// Holds the filter across QueryInterface and then gives that hold back, so the caller keeps only
// the reference QueryInterface returned.
template <class Filter>
HRESULT CreateFilter(REFIID id, void** out) {
    auto* filter = new (std::nothrow) Filter;
    if (filter == nullptr) return E_OUTOFMEMORY;
    filter->AddRef();
    const HRESULT hr = filter->QueryInterface(id, out);
    filter->Release();
    return hr;
}

// Pairs each class id used in this file with the function that makes its object: the graph, both
// renderers, the splitter and the file source.
const ComClassRegistration s_graphClass{CLSID_FilterGraph, CreateGraph};
const ComClassRegistration s_nullRendererClass{CLSID_NullRenderer, CreateRenderer<NullRenderer>};
const ComClassRegistration s_audioRendererClass{CLSID_AudioRenderer, CreateRenderer<AudioRenderer>};
const ComClassRegistration s_splitterClass{CLSID_MediaSplitter, CreateFilter<Splitter>};
const ComClassRegistration s_fileSourceClass{CLSID_AsyncFileReader, CreateFilter<FileSource>};

}  // namespace

}  // namespace Win32
