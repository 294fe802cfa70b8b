// The system decoders of the sound conversion: ACM WAVE, MP3 through ACM, and the platform's media reader.
//
// Only the sound conversion (DxSoundConvert) calls the open, decode, seek, total and close functions: it hands
// a SoundConvert record whose stream stands at offset 0 to SoundConvertPlatform_Open, which tries the decoders
// in order (each unless its skip bit is set) and accepts (0: output format, data position and size, work-buffer
// size and method set) or refuses (-1: nothing left to release). SoundConvertPlatform_Start must have run (the
// conversion system's start does it) for the ACM decoders to accept anything; SoundConvertPlatform_End undoes it.
// ParseMpegAudioFrameHeader is open to anyone.
#pragma once

#include <atomic>
#include <cstdint>

#include "Library/Main/DxFile.h"
#include "Library/Main/DxUseCLib.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Platform/Win32/sound/AudioCompression.h"
#include "Platform/Win32/media/MediaFoundation.h"
#include "Platform/Win32/WinTypes.h"

namespace RaZod {

struct SoundConvert;

struct SoundConvertAcmState {
    Win32::WAVEFORMATEX* SourceFormat;  // allocated at its full size
    Win32::HACMSTREAM MainStream;
    Win32::HACMSTREAM PreStream;     // decodes toward the loop start, its output dropped; null until one asks
    unsigned char* SourceImage;      // the whole compressed data
    std::int64_t SourceSize;
    std::int64_t MainOffset;         // source bytes the main stream has converted
    std::int64_t TotalSamples;       // counted for MP3, -1 for ACM WAVE
    std::int64_t PreOffset;
    std::int64_t PrePosition;        // output bytes the pre-decode stream has produced
    unsigned char* PreBuffer;        // work-buffer size
};

class D_SoundConvertMFByteStream;

struct SoundConvertMfState {
    Win32::IMFSourceReader* Reader;
    Win32::IMFMediaType* CurrentType;  // the audio type the reader gives
    Win32::IMFMediaType* PcmType;      // the PCM type asked for
    D_SoundConvertMFByteStream* ByteStream;
    std::int64_t Duration;           // 100-ns units
    std::int64_t SampleBufferCapacity;
    unsigned char* SampleBuffer;
    std::int64_t SampleReadOffset;
    std::int64_t SampleBytes;
};

// The media reader's byte stream over a library stream (the caller's; it must outlive the object). Readable
// and seekable, not writable. Synchronous reads run at once; one asynchronous read at a time runs on a worker
// thread of its own, which StartWorker makes and Close (or the last Release) stops and closes.
class D_SoundConvertMFByteStream final : public Win32::IMFByteStream {
public:
    // Null when memory runs out; the reference count is 1.
    static D_SoundConvertMFByteStream* Create(const StreamData* stream, std::int64_t length);
    Win32::HRESULT StartWorker();

    Win32::HRESULT QueryInterface(Win32::REFIID id, void** out) override;
    Win32::ULONG AddRef() override;
    Win32::ULONG Release() override;
    Win32::HRESULT GetCapabilities(Win32::DWORD* capabilities) override;
    Win32::HRESULT GetLength(Win32::QWORD* length) override;
    Win32::HRESULT SetLength(Win32::QWORD length) override;
    Win32::HRESULT GetCurrentPosition(Win32::QWORD* position) override;
    Win32::HRESULT SetCurrentPosition(Win32::QWORD position) override;
    Win32::HRESULT IsEndOfStream(Win32::BOOL* end) override;
    Win32::HRESULT Read(Win32::BYTE* buffer, Win32::ULONG count, Win32::ULONG* read) override;
    Win32::HRESULT BeginRead(Win32::BYTE* buffer, Win32::ULONG count, Win32::IMFAsyncCallback* callback,
                             Win32::IUnknown* state) override;
    Win32::HRESULT EndRead(Win32::IMFAsyncResult* result, Win32::ULONG* read) override;
    Win32::HRESULT Write(const Win32::BYTE* buffer, Win32::ULONG count, Win32::ULONG* written) override;
    Win32::HRESULT BeginWrite(const Win32::BYTE* buffer, Win32::ULONG count, Win32::IMFAsyncCallback* callback,
                              Win32::IUnknown* state) override;
    Win32::HRESULT EndWrite(Win32::IMFAsyncResult* result, Win32::ULONG* written) override;
    Win32::HRESULT Seek(Win32::MFBYTESTREAM_SEEK_ORIGIN origin, Win32::LONGLONG offset, Win32::DWORD flags,
                        Win32::QWORD* position) override;
    Win32::HRESULT Flush() override;
    Win32::HRESULT Close() override;

    // Whether the worker thread is running (for tests).
    bool HasWorker() const { return m_workerThread != nullptr; }

private:
    D_SoundConvertMFByteStream(const StreamData* stream, std::int64_t length);
    ~D_SoundConvertMFByteStream();
    static Win32::DWORD WorkerMain(void* self);

    std::atomic<Win32::LONG> m_refCount{1};
    int m_readPending = 0;
    Win32::IMFAsyncResult* m_asyncResult = nullptr;
    Win32::BYTE* m_pendingBuffer = nullptr;
    Win32::ULONG m_pendingCount = 0;
    std::int64_t m_pendingPosition = 0;
    Win32::ULONG m_pendingRead = 0;
    StreamData m_stream;
    std::int64_t m_length;
    Win32::IMFAttributes* m_attributes = nullptr;
    CriticalSectionRecord m_lock;
    Win32::HANDLE m_workerThread = nullptr;
    Win32::HANDLE m_wakeEvent = nullptr;
    std::atomic<int> m_closeRequest{0};
};

// Media Foundation's start-up, shared by this decoder and the movie reader: MFStartup is called the first time
// either needs it (the flag that records the call is set first); 0, or -1 when that first call failed (later
// calls go on as if it had succeeded: 0).
int MediaFoundation_Startup();
// MFShutdown when MFStartup was called (the flag is cleared, so the next use starts it again).
void MediaFoundation_Shutdown();
// Test control: forget that Media Foundation was started.
void SoundConvertMf_ResetStartup();

// An MPEG audio frame header, as read from its four bytes.
struct MpegAudioFrameHeader {
    int Version;      // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int Layer;        // 1 Layer III, 2 Layer II, 3 Layer I
    int Bitrate;      // kbit/s
    int SampleRate;
    int Padding;
    int Channels;
    int SamplesPerFrame;
    int FrameLength;  // bytes, header included
};

// 0, -2 without the sync bits, -1 for a reserved or invalid field (free-format frames, bitrate index 0, are
// refused too: their length cannot be known from the header).
int ParseMpegAudioFrameHeader(const unsigned char* bytes, MpegAudioFrameHeader* header);

// Source bytes one ACM conversion takes at most (more when one source block is larger).
constexpr std::int64_t SoundConvertAcmPieceBytes = 2048;
// The pre-decode stream stops this many output bytes before the loop start.
constexpr std::int64_t SoundConvertAcmPreDecodeMargin = 10240;

// MP3 through a filter graph: the whole stream decoded to one PCM image (DxUseCLib.cpp), then handed out.
int ConvertMP3ToPCMWithDirectShow(SoundConvert* convert);
int SoundConvertMp3Graph_Decode(SoundConvert* convert);
int SoundConvertMp3Graph_Seek(SoundConvert* convert, std::int64_t sample);
int SoundConvertMp3Graph_Close(SoundConvert* convert);

int SoundConvertPlatform_Open(SoundConvert* convert, int skipMask);
int SoundConvertPlatform_Decode(SoundConvert* convert);
int SoundConvertPlatform_Seek(SoundConvert* convert, std::int64_t sample);
std::int64_t SoundConvertPlatform_TotalBytes(SoundConvert* convert);
int SoundConvertPlatform_Close(SoundConvert* convert);

// Loads "msacm32.dll" and looks its eight functions up; -1 (nothing held) when any is missing.
int SoundConvertPlatform_Start();
int SoundConvertPlatform_End();

int SoundConvertAcm_OpenWave(SoundConvert* convert);
int SoundConvertAcm_OpenMp3(SoundConvert* convert);
int SoundConvertAcm_Decode(SoundConvert* convert);
int SoundConvertAcm_Seek(SoundConvert* convert, std::int64_t sample);
std::int64_t SoundConvertAcm_TotalBytes(SoundConvert* convert);
int SoundConvertAcm_Close(SoundConvert* convert);

int SoundConvertMf_Open(SoundConvert* convert);
int SoundConvertMf_Decode(SoundConvert* convert);
int SoundConvertMf_Seek(SoundConvert* convert, std::int64_t sample);
std::int64_t SoundConvertMf_TotalBytes(SoundConvert* convert);
int SoundConvertMf_Close(SoundConvert* convert);

}  // namespace RaZod
