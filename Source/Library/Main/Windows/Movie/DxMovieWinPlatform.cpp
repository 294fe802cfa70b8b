// The platform movie players: the Media Foundation source reader with the movie's own clock and sound track, and the dispatch of every platform call to it or to the DirectShow graph.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "Library/Main/DxGraphFilterInternal.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/DxUseCLibOgg.h"
#include "Library/Main/Windows/DxFileWin.h"
#include "Library/Main/Windows/DxSoundConvertWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "Library/Main/Windows/Movie/DxMovieWinDShow.h"
#include "Platform/Win32/media/MediaFoundation.h"

namespace RaZod {

using namespace Win32;

namespace {

// The number of 100 ns units in a second, which is the unit of Media Foundation times and
// durations.
constexpr std::int64_t kUnitsPerSecond = 10000000;
constexpr std::int64_t kDefaultFrameTime = 166666;  // 1/60 s in 100 ns units
constexpr std::uint32_t kCopyChunk = 1024 * 1024;

template <typename T>
void ReleaseAndClear(T** object) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
}

// The product is formed in 128 bits so that values such as a duration times a rate cannot overflow
// before the division. The result truncates toward zero, and a zero divisor gives 0.
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
    return c == 0 ? 0 : static_cast<std::int64_t>(static_cast<__int128>(a) * b / c);
}

// A rate with a zero numerator or denominator says nothing: such movies run on the 1/60 s frame time.
bool RateKnown(const MovieHandleRecord* m) { return m->MfRateNumerator > 0 && m->MfRateDenominator > 0; }

// The start of `frame` in microseconds.
std::int64_t FrameToMicroseconds(const MovieHandleRecord* m, std::int64_t frame) {
    // MfFrameTime is in 100 ns units, hence the division by 10.
    if (!RateKnown(m)) return frame * m->MfFrameTime / 10;
    // frame*denominator*1,000,000/numerator. For example, frame 30 at 30000/1001 gives 1,001,000
    // µs.
    return MulDiv(frame, static_cast<std::int64_t>(m->MfRateDenominator) * 1000000, m->MfRateNumerator);
}

// The frame shown at `microseconds` of movie time.
std::int64_t MicrosecondsToFrame(const MovieHandleRecord* m, std::int64_t microseconds) {
    if (microseconds < 0) return 0;
    if (!RateKnown(m)) return microseconds * 10 / m->MfFrameTime;
    // The rate is held as 16.16 fixed-point frames per second. For example, 30/1 gives 1,966,080,
    // and 1,000,000 µs times that divided by 65,536,000,000 gives frame 30.
    const std::int64_t rate = static_cast<std::int64_t>(m->MfRateNumerator) * 65536 / m->MfRateDenominator;
    return MulDiv(microseconds, rate, 65536000000LL);
}

// The frame a sample of time stamp `time` (100 ns) holds; the quarter frame absorbs rounded time stamps.
int SampleFrame(const MovieHandleRecord* m, std::int64_t time) {
    // For example, at 25 fps (400,000 per frame), a time stamp of 3,999,990 becomes 4,099,990.
    // With a rate of 25*4096=102,400 this gives 10.25, so frame 10 rather than 9.
    const std::int64_t at = time + m->MfFrameTime / 4;
    if (at <= 0) return 0;
    std::int64_t frame;
    if (!RateKnown(m)) {
        frame = at / m->MfFrameTime;
    } else {
        const std::int64_t rate = static_cast<std::int64_t>(m->MfRateNumerator) * 4096 / m->MfRateDenominator;
        frame = MulDiv(at, rate, 40960000000LL);
    }
    return static_cast<int>(std::min<std::int64_t>(frame, 0x7FFFFFFF));
}

// Planes when the graphics layer converts YUV on the device (its filters run there), else the RGB image: the
// movie graph takes the planes only then.
bool OutputPlanes(const MovieHandleRecord* m) {
    return GraphFilter_UsesHardware() && !m->NoShaderConversion && GetShaderModelLevel() > 199;
}

int DecodeChosen(MovieHandleRecord* m) {
    const bool planes = OutputPlanes(m);
    // Exactly one output is asked for, planes or RGB, and DecodeFrame does the work only for the
    // one it is asked for.
    return Movie_MF_DecodeFrame(m, planes ? 0 : 1, planes ? 1 : 0, 0);
}

// Truncates to the record's capacity, keeps the terminator, and turns slashes into backslashes,
// the same way as the DirectShow open.
void CopyFileName(MovieHandleRecord* m, const char16_t* fileName) {
    constexpr std::size_t capacity = sizeof m->FileName / sizeof m->FileName[0];
    std::size_t i = 0;
    for (; fileName[i] != 0 && i + 1 < capacity; ++i) m->FileName[i] = fileName[i] == u'/' ? u'\\' : fileName[i];
    m->FileName[i] = 0;
}

HRESULT CreateReader(MovieHandleRecord* m) {
    return WINAPI_FN(MFCreateSourceReaderFromURL)(reinterpret_cast<LPCWSTR>(m->FileName), nullptr, &m->MfReader);
}

void FreeBuffers(MovieHandleRecord* m) {
    if (m->MfRgbBuffer != nullptr) DXFREE(m->MfRgbBuffer);
    if (m->MfYBuffer != nullptr) DXFREE(m->MfYBuffer);
    if (m->MfUvBuffer != nullptr) DXFREE(m->MfUvBuffer);
    m->MfRgbBuffer = m->MfYBuffer = m->MfUvBuffer = nullptr;
    Movie_FreePlaneSpread(&m->MfSpread);
}

// Does not delete the temporary copy; the callers that made one do that first.
int FailMfOpen(MovieHandleRecord* m) {
    ReleaseAndClear(&m->MfReader);
    ReleaseAndClear(&m->MfNativeType);
    ReleaseAndClear(&m->MfOutputType);
    FreeBuffers(m);
    return -1;
}

// Reads the native type's frame description and the duration; false when any is missing.
bool ReadDescription(MovieHandleRecord* m) {
    UINT64 size = 0, rate = 0, aspect = 0;
    if (m->MfReader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &m->MfNativeType) < 0 ||
        m->MfNativeType->GetUINT64(MF_MT_FRAME_SIZE, &size) < 0 ||
        m->MfNativeType->GetUINT64(MF_MT_FRAME_RATE, &rate) < 0 ||
        m->MfNativeType->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &aspect) < 0)
        return false;
    PROPVARIANT duration;
    PropVariantInit(&duration);
    if (m->MfReader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration) < 0)
        return false;
    // MF_MT_FRAME_SIZE packs the width in the high 32 bits and the height in the low 32 bits. The
    // rate and the aspect ratio pack numerator over denominator the same way.
    m->MfWidth = static_cast<std::uint32_t>(size >> 32);
    m->MfHeight = static_cast<std::uint32_t>(size);
    m->MfRateNumerator = static_cast<int>(static_cast<std::uint32_t>(rate >> 32));
    m->MfRateDenominator = static_cast<int>(static_cast<std::uint32_t>(rate));
    m->MfAspectNumerator = static_cast<std::uint32_t>(aspect >> 32);
    m->MfAspectDenominator = static_cast<std::uint32_t>(aspect);
    // Frames wider or higher than 16384, or of no size, are not movies this reader shows.
    if (m->MfWidth < 1 || m->MfHeight < 1 || m->MfWidth > 16384 || m->MfHeight > 16384) return false;
    m->MfDuration = static_cast<std::int64_t>(duration.uhVal);
    if (m->MfDuration < 0) m->MfDuration = 0;
    m->StopPosition = m->MfDuration;
    // For example, 30000/1001 gives 1001*10,000,000/30000 = 333,666 per frame.
    m->MfFrameTime = RateKnown(m) ? MulDiv(m->MfRateDenominator, kUnitsPerSecond, m->MfRateNumerator)
                                  : kDefaultFrameTime;
    if (m->MfFrameTime <= 0) m->MfFrameTime = kDefaultFrameTime;
    // For example, a 10 s duration (100,000,000) at 30/1 gives 300 frames. The count is capped at
    // the largest int.
    const std::int64_t total =
        RateKnown(m) ? MulDiv(m->MfDuration, m->MfRateNumerator,
                              static_cast<std::int64_t>(m->MfRateDenominator) * kUnitsPerSecond)
                     : m->MfDuration / m->MfFrameTime;
    m->MfTotalFrames = static_cast<int>(std::min<std::int64_t>(total, 0x7FFFFFFF));
    return true;
}

bool SetOutputType(MovieHandleRecord* m) {
    UINT64 size = 0, rate = 0, aspect = 0;
    // ReadDescription has already read these three attributes successfully, so their results are
    // not checked again.
    m->MfNativeType->GetUINT64(MF_MT_FRAME_SIZE, &size);
    m->MfNativeType->GetUINT64(MF_MT_FRAME_RATE, &rate);
    m->MfNativeType->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &aspect);
    if (WINAPI_FN(MFCreateMediaType)(&m->MfOutputType) < 0) return false;
    IMFMediaType* t = m->MfOutputType;
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    // IYUV is planar 4:2:0 with a full Y plane followed by U and then V. TakePlanes relies on this
    // order.
    t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
    t->SetUINT32(MF_MT_DEFAULT_STRIDE, m->MfWidth);
    t->SetUINT64(MF_MT_FRAME_RATE, rate);
    t->SetUINT64(MF_MT_FRAME_SIZE, size);
    t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
    t->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, aspect);
    return m->MfReader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, t) >= 0;
}

bool AllocateBuffers(MovieHandleRecord* m) {
    const int w = static_cast<int>(m->MfWidth), h = static_cast<int>(m->MfHeight);
    // Rows are rounded up to 16 bytes. For example, w=641 gives 2564, which rounds up to 2576.
    const int rgbPitch = (w * 4 + 15) & ~15;
    m->MfYWidth = w;
    m->MfYHeight = h;
    m->MfYPitch = (w + 15) & ~15;
    m->MfUvWidth = w / 2;
    m->MfUvHeight = h / 2;
    // The UV buffer holds interleaved U,V pairs, so w/2 pairs need w bytes, and the luma pitch
    // covers that.
    m->MfUvPitch = (w + 15) & ~15;
    const std::size_t rgbBytes = static_cast<std::size_t>(rgbPitch) * h;
    m->MfRgbBuffer = static_cast<std::uint8_t*>(DXALLOC(rgbBytes));
    m->MfYBuffer = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(m->MfYPitch) * h));
    m->MfUvBuffer = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(m->MfUvPitch) * (h / 2 + 1)));
    if (m->MfRgbBuffer == nullptr || m->MfYBuffer == nullptr || m->MfUvBuffer == nullptr) return false;
    std::memset(m->MfRgbBuffer, 0, rgbBytes);
    // Luma 16 and chroma 128 are studio-range black, so planes that have not been decoded yet
    // still show a black picture.
    std::memset(m->MfYBuffer, 16, static_cast<std::size_t>(m->MfYPitch) * h);
    std::memset(m->MfUvBuffer, 128, static_cast<std::size_t>(m->MfUvPitch) * (h / 2 + 1));
    BASEIMAGE& image = m->FrameImage;
    image = BASEIMAGE{};
    SetPixelFormatXRGB8(&image.format);
    image.width = w;
    image.height = h;
    image.pitch = rgbPitch;
    // The frame image borrows the RGB buffer; the release code frees the buffer and then nulls
    // these pixels.
    image.pixels = m->MfRgbBuffer;
    m->PixelsBorrowed = 1;
    m->CurrentImage = &image;
    return true;
}

// The sound track through the Media Foundation decoder only.
void LoadSoundTrack(MovieHandleRecord* m, int asyncContext) {
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    params.keepOnDeleteAll = 1;
    params.converterWords[2] = 1;
    params.converterWords[0] = -65;
    params.dataType = 3;
    (void)asyncContext;  // the track loads at once: the movie's clock needs its length
    m->SoundHandle = LoadSoundFileWithParams(&params, m->FileName, 1, -1, 0, nullptr);
    // A handle of -1 means the movie has no sound track. The clock and the end check then go by
    // frames alone, and SoundFrequency stays unset.
    if (m->SoundHandle != -1) {
        m->SoundLength = static_cast<int>(GetSoundLengthMs(m->SoundHandle));
        m->SoundFrequency = GetSoundFrequency(m->SoundHandle);
    }
    m->SoundOutlastsVideo = 0;
}

void DeleteTemporaryFile(MovieHandleRecord* m) {
    if (!m->TemporaryFileFlag) return;
    WinAPI_DeleteFileW(m->FileName);
    m->TemporaryFileFlag = 0;
}

// The layout tries of a planar frame: Y pitch and rows, chroma pitch and rows, as multiples.
struct PlaneLayoutTry {
    // Each value is the multiple that the plane's pitch or row count is rounded up to.
    int YPitch, YRows, ChromaPitch, ChromaRows;
};
// The tries go from the coarsest padding to none. The first whose Y, U and V sizes fit in the
// buffer's length gives the layout.
constexpr PlaneLayoutTry kLayoutTries[] = {{16, 32, 8, 16}, {16, 16, 8, 8}, {8, 8, 4, 4}, {4, 4, 2, 2}, {2, 2, 1, 1}};

std::int64_t RoundUp(std::int64_t value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// Copies the sample's planes into the Y and UV buffers; false when the buffer is shorter than every layout.
bool TakePlanes(MovieHandleRecord* m, IMFSample* sample) {
    IMFMediaBuffer* buffer = nullptr;
    if (sample->GetBufferByIndex(0, &buffer) < 0 || buffer == nullptr) return false;
    BYTE* data = nullptr;
    DWORD maxLength = 0, length = 0;
    if (buffer->Lock(&data, &maxLength, &length) < 0 || data == nullptr) {
        buffer->Release();
        return false;
    }
    const int w = static_cast<int>(m->MfWidth), h = static_cast<int>(m->MfHeight), cw = w / 2, ch = h / 2;
    const PlaneLayoutTry* chosen = nullptr;
    std::int64_t yPitch = 0, yRows = 0, cPitch = 0, cRows = 0;
    for (const PlaneLayoutTry& t : kLayoutTries) {
        // For example, 641x361 gives a Y pitch of 656 with 384 rows, and a chroma pitch of 320
        // with 192 rows, for 251,904+2*61,440=374,784 bytes under the first try.
        yPitch = RoundUp(w, t.YPitch);
        yRows = RoundUp(h, t.YRows);
        cPitch = RoundUp(cw, t.ChromaPitch);
        cRows = RoundUp(ch, t.ChromaRows);
        if (yPitch * yRows + 2 * cPitch * cRows <= static_cast<std::int64_t>(length)) {
            chosen = &t;
            break;
        }
    }
    if (chosen == nullptr) {
        buffer->Unlock();
        buffer->Release();
        return false;
    }
    const BYTE* y = data;
    const BYTE* u = y + yPitch * yRows;
    const BYTE* v = u + cPitch * cRows;
    // When the pitches match, the whole Y block goes in one copy; otherwise each row copies only
    // its w visible bytes.
    if (yPitch == m->MfYPitch) {
        std::memcpy(m->MfYBuffer, y, static_cast<std::size_t>(yPitch) * h);
    } else {
        for (int row = 0; row < h; ++row)
            std::memcpy(m->MfYBuffer + static_cast<std::ptrdiff_t>(row) * m->MfYPitch, y + row * yPitch,
                        static_cast<std::size_t>(w));
    }
    for (int row = 0; row < ch; ++row) {
        std::uint8_t* out = m->MfUvBuffer + static_cast<std::ptrdiff_t>(row) * m->MfUvPitch;
        const BYTE* us = u + row * cPitch;
        const BYTE* vs = v + row * cPitch;
        // Separate U and V rows are woven into one interleaved UV row, the form that the plane
        // graphs and the XRGB conversion read.
        for (int x = 0; x < cw; ++x) {
            out[2 * x] = us[x];
            out[2 * x + 1] = vs[x];
        }
    }
    buffer->Unlock();
    buffer->Release();
    return true;
}

void UpdateClock(MovieHandleRecord* m) {
    const std::uint64_t now = Movie_Now();
    const std::int64_t passed = static_cast<std::int64_t>(now - m->ClockStart);
    // Speeds away from 1 are applied in 16.16 fixed point. For example, 0.5 becomes 32,768, so
    // 20,000 elapsed becomes 10,000.
    if (m->PlaySpeed < 0.999999999 || m->PlaySpeed > 1.0000000001) {
        // A rate of 0 or below holds the picture (it has no meaning backwards).
        const std::int64_t rate = m->PlaySpeed > 0.0 ? static_cast<std::int64_t>(m->PlaySpeed * 65536.0) : 0;
        m->ElapsedTime += MulDiv(passed, rate, 65536);
    } else {
        m->ElapsedTime += passed;
    }
    m->ClockStart = now;
    const std::int64_t total = m->MfTotalFrames;
    // ElapsedTime is counted in the same unit as Movie_Now and is read here as microseconds of
    // movie time.
    std::int64_t frame = MicrosecondsToFrame(m, m->ElapsedTime);
    if (total <= 0) {
        frame = 0;
    } else if (frame >= total) {
        // A looping movie wraps by modulo the frame count; any other movie holds its last frame.
        frame = (m->PlayType & 2) ? frame % total : total - 1;
    }
    const int target = static_cast<int>(frame);
    if (target != m->MfCurrentFrame) {
        if (target < m->MfCurrentFrame) {
            // The wrap's frame is shown at once, not one frame later.
            if (Movie_Platform_SeekFrame(m, target) == 0) DecodeChosen(m);
        } else {
            int step = target - m->MfCurrentFrame;
            if (step == 2) {
                // Two frames due: the second only when its time has come as well.
                const std::int64_t frameMicroseconds = m->MfFrameTime / 10;
                const std::int64_t ahead = m->MfFrameTime / 100 + static_cast<std::int64_t>(m->LastAdvanceTime) -
                                           static_cast<std::int64_t>(now);
                // Only a lag of exactly two frames is checked: it advances both frames only when
                // ahead divided by the frame length reaches 2, and otherwise just one.
                step = frameMicroseconds > 0 && ahead / frameMicroseconds >= 2 ? 2 : 1;
            }
            Movie_MF_AdvanceFrames(m, step);
        }
        m->LastAdvanceTime = now;
    } else if (target >= total - 1 && !(m->PlayType & 2)) {
        if (m->SoundHandle == -1 || CheckSoundHandlePlaying(m->SoundHandle) != 1) {
            m->PlayRequest = 0;
            m->NotRunning = 1;
        }
    }
}

int MfSeekFrame(MovieHandleRecord* m, int frame) {
    // Frames outside 0 to MfTotalFrames-1 are refused before the reader is touched.
    if (frame < 0 || frame >= m->MfTotalFrames) return -1;
    PROPVARIANT position;
    PropVariantInit(&position);
    position.vt = VT_I8;
    position.uhVal = static_cast<ULONGLONG>(FrameToMicroseconds(m, frame) * 10);
    if (m->MfReader->SetCurrentPosition(GUID_NULL, position) < 0) return -1;
    m->MfCurrentFrame = frame;
    m->ElapsedTime = FrameToMicroseconds(m, frame);
    // Clearing the last decoded frame forces DecodeFrame to read new samples from the new position
    // instead of reusing the buffers.
    m->MfLastSampleTime = -1;
    m->MfLastDecodedFrame = -1;
    m->MfRgbConverted = m->MfPlanesTransferred = 0;
    if (m->SoundHandle != -1) {
        // The sound track is moved to the same position in milliseconds, and restarted only when
        // the movie is playing.
        if (m->PlayRequest) StopSoundHandle(m->SoundHandle, 0);
        SetSoundPlayTime(m->ElapsedTime / 1000, m->SoundHandle);
        if (m->PlayRequest) PlaySoundHandle(m->SoundHandle, 1, 0);
    }
    return 0;
}

}  // namespace

int Movie_CopyToTemporaryFile(MovieHandleRecord* m, StreamValue stream, const char16_t* extension) {
    // A negative size counts as a failed copy, and the loop below then never runs.
    File_StreamSeek(stream, 0, 2);
    const std::int64_t size = File_StreamTell(stream);
    File_StreamSeek(stream, 0, 0);
    auto* buffer = static_cast<std::uint8_t*>(DXALLOC(kCopyChunk));
    HANDLE file = buffer != nullptr ? File_OpenTempFile(m->FileName, sizeof m->FileName, extension) : nullptr;
    if (file == nullptr) {
        if (buffer != nullptr) DXFREE(buffer);
        return -1;
    }
    // The flag is raised before any data is written, so the failure path below deletes the partial
    // file.
    m->TemporaryFileFlag = 1;
    bool complete = size >= 0;
    for (std::int64_t done = 0; complete && done < size; done += kCopyChunk) {
        // The stream is copied in pieces of at most 1 MiB. For example, 2.5 MiB goes as 1 MiB, 1
        // MiB and 0.5 MiB.
        const auto piece = static_cast<std::uint32_t>(std::min<std::int64_t>(size - done, kCopyChunk));
        const std::uint32_t got = File_StreamRead(buffer, 1, piece, stream);
        DWORD written = 0;
        if (got != piece || File_PlatformWrite(file, buffer, got, &written) != 0 || written != got) complete = false;
    }
    // A failure to close counts as an incomplete copy as well.
    if (File_CloseWriteOnly(file) != 0) complete = false;
    DXFREE(buffer);
    if (!complete) {
        // A copy that stopped early would play as a damaged movie: it is not used.
        DeleteTemporaryFile(m);
        return -1;
    }
    return 0;
}

int Movie_MF_Open(MovieHandleRecord* m, const char16_t* fileName, int* width, int* height, int asyncContext) {
    m->FrameImage = BASEIMAGE{};
    m->MfRgbBuffer = m->MfYBuffer = m->MfUvBuffer = nullptr;
    m->MfLastSampleTime = -1;
    m->MfLastDecodedFrame = -1;
    WinAPI_EnsureLoaded();
    // Each of the three functions must be present before startup is tried; otherwise the open
    // fails with nothing allocated.
    if (!WINAPI_HAS(MFStartup) || !WINAPI_HAS(MFCreateSourceReaderFromURL) || !WINAPI_HAS(MFCreateMediaType))
        return -1;
    if (MediaFoundation_Startup() != 0) return -1;
    CopyFileName(m, fileName);
    if (CreateReader(m) < 0) {
        // A movie the reader cannot open by its path (one inside a data archive) is read from a copy.
        if (m->TemporaryFileFlag) return FailMfOpen(m);
        const StreamValue stream = File_StreamOpen(fileName, 0, 1, 0);
        if (stream == 0) return FailMfOpen(m);
        const int copied = Movie_CopyToTemporaryFile(m, stream, nullptr);
        File_StreamClose(stream);
        if (copied != 0) return FailMfOpen(m);
        if (CreateReader(m) < 0) {
            DeleteTemporaryFile(m);
            return FailMfOpen(m);
        }
    }
    // The order matters: SetOutputType needs the native type read here, and AllocateBuffers needs
    // the size from ReadDescription.
    if (!ReadDescription(m) || !SetOutputType(m) || !AllocateBuffers(m)) {
        DeleteTemporaryFile(m);
        return FailMfOpen(m);
    }
    m->PlaySpeed = 1.0;
    m->MfCurrentFrame = 0;
    if (width != nullptr) *width = static_cast<int>(m->MfWidth);
    if (height != nullptr) *height = static_cast<int>(m->MfHeight);
    LoadSoundTrack(m, asyncContext);
    // The reader and the sound track hold the copy open: its name can go now, so that it cannot outlive the
    // process.
    DeleteTemporaryFile(m);
    m->MfRgbConverted = m->MfPlanesTransferred = 0;
    // The first frame is decoded at once, so the frame image has a picture before play starts.
    DecodeChosen(m);
    return 0;
}

int Movie_MF_DecodeFrame(MovieHandleRecord* m, int wantRgb, int wantPlanes, int asyncContext) {
    // Returns at once when every output that is asked for has already been produced for the
    // current frame.
    if ((!wantPlanes || m->MfPlanesTransferred) && (!wantRgb || m->MfRgbConverted)) return 0;
    if (m->MfReader == nullptr) return -1;
    // The buffers hold MfLastDecodedFrame, so a frame reached by an earlier read, at or past the
    // current one, is shown again without a new read.
    if (m->MfLastDecodedFrame < m->MfCurrentFrame) {
        IMFSample* sample = nullptr;
        for (;;) {
            DWORD stream = 0, flags = 0;
            LONGLONG time = 0;
            IMFSample* got = nullptr;
            const HRESULT read =
                m->MfReader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, &stream, &flags, &time, &got);
            if (read < 0 || (flags & MF_SOURCE_READERF_ENDOFSTREAM) || got == nullptr) {
                if (got != nullptr) got->Release();
                return -1;
            }
            // Samples that announce a media type change carry no frame to use and are skipped.
            if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
                got->Release();
                continue;
            }
            m->MfLastSampleTime = time;
            m->MfLastDecodedFrame = SampleFrame(m, time);
            // After a seek the reader may deliver samples before the target frame; they are read
            // and dropped until one reaches MfCurrentFrame.
            if (m->MfLastDecodedFrame < m->MfCurrentFrame) {
                got->Release();
                continue;
            }
            sample = got;
            break;
        }
        const bool taken = TakePlanes(m, sample);
        sample->Release();
        if (!taken) return -1;
    }
    // Planes are transferred only when GetShaderModelLevel is above 199, the same level that
    // OutputPlanes checks.
    if (wantPlanes && !m->MfPlanesTransferred && GetShaderModelLevel() > 199) {
        if (Movie_MakePlaneGraph(m->YPlaneGraph, 1, m->MfYWidth, m->MfYHeight, asyncContext) == 0 &&
            Movie_MakePlaneGraph(m->UVPlaneGraph, 2, m->MfUvWidth, m->MfUvHeight, asyncContext) == 0) {
            // Studio-range pictures, as the RGB conversion below reads them: the plane graphs get them spread to
            // the full range the YUV filter reads.
            if (Movie_TransferStudioPlanes(&m->MfSpread, m->YPlaneGraph, m->UVPlaneGraph, m->MfYBuffer, m->MfYWidth,
                                           m->MfYHeight, m->MfYPitch, m->MfUvBuffer, m->MfUvWidth, m->MfUvHeight,
                                           m->MfUvPitch, asyncContext) == 0)
                m->MfPlanesTransferred = 1;
        }
    }
    if (wantRgb && !m->MfRgbConverted) {
        const TheoraPlanes planes{m->MfYBuffer, m->MfYWidth,  m->MfYHeight, m->MfYPitch,
                                  m->MfUvBuffer, std::max(1, m->MfUvWidth), std::max(1, m->MfUvHeight),
                                  m->MfUvPitch};
        Movie_Theora_ConvertToXrgb(planes, &m->FrameImage);
        m->MfRgbConverted = 1;
    }
    return 0;
}

void Movie_MF_AdvanceFrames(MovieHandleRecord* m, int frames) {
    if (frames <= 0) return;
    m->MfCurrentFrame += frames;
    // Buffers that already hold a later frame, after a skip, are not replaced.
    if (m->MfLastDecodedFrame < m->MfCurrentFrame) {
        m->MfRgbConverted = m->MfPlanesTransferred = 0;
        DecodeChosen(m);
    }
}

namespace {
// Atomic so that it can be set from any thread; it is read only when a movie opens.
std::atomic<int> s_refuseMediaFoundation{0};
}  // namespace

void Movie_Platform_SetRefuseMediaFoundation(int refuse) { s_refuseMediaFoundation = refuse; }

int Movie_Platform_Open(MovieHandleRecord* m, const char16_t* fileName, int* width, int* height, int asyncContext) {
    m->TemporaryFileFlag = 0;
    // Media Foundation is tried first. On its failure the DirectShow graph opens the same file.
    if (!s_refuseMediaFoundation.load() && Movie_MF_Open(m, fileName, width, height, asyncContext) == 0) return 0;
    // The flag is cleared again because Movie_DShow_Open refuses to make its archive copy while
    // the flag is set.
    m->TemporaryFileFlag = 0;
    return Movie_DShow_Open(m, fileName, width, height, asyncContext);
}

int Movie_Platform_Release(MovieHandleRecord* m) {
    // A null reader marks a DirectShow record, and each platform call below dispatches on that.
    if (m->MfReader == nullptr) return MovieDShow_Release(m);
    DeleteTemporaryFile(m);
    if (m->SoundHandle != -1) Handle_Delete(m->SoundHandle, 0, 0);
    m->SoundHandle = -1;
    ReleaseAndClear(&m->MfReader);
    ReleaseAndClear(&m->MfNativeType);
    ReleaseAndClear(&m->MfOutputType);
    FreeBuffers(m);
    // The frame image pointed into the RGB buffer that was just freed.
    m->FrameImage.pixels = nullptr;
    m->CurrentImage = nullptr;
    return 0;
}

int Movie_Platform_Update(MovieHandleRecord* m) {
    if (m->MfReader == nullptr) return MovieDShow_Update(m);
    if (m->NotRunning) {
        // A movie that is not running only finishes a pending decode, for example after a seek;
        // its clock stays still.
        DecodeChosen(m);
    } else {
        UpdateClock(m);
    }
    return 0;
}

int Movie_Platform_Play(MovieHandleRecord* m, int) {
    if (m->MfReader == nullptr) return MovieDShow_Play(m);
    DecodeChosen(m);
    if (m->SoundHandle != -1) PlaySoundHandle(m->SoundHandle, 1, 0);
    m->ClockStart = Movie_Now();
    // The clock restarts at the start time of the frame now shown, so play resumes there.
    m->ElapsedTime = FrameToMicroseconds(m, m->MfCurrentFrame);
    return 0;
}

int Movie_Platform_Pause(MovieHandleRecord* m) {
    if (m->MfReader == nullptr) return MovieDShow_Pause(m);
    // The sound stops first, and then the movie frame is updated through its handle.
    if (m->SoundHandle != -1) StopSoundHandle(m->SoundHandle, 0);
    UpdateMovieFrame(m->Header.Handle);
    return 0;
}

int Movie_Platform_SeekFrame(MovieHandleRecord* m, int frame) {
    if (m->MfReader == nullptr) return MovieDShow_SeekFrame(m, frame);
    return MfSeekFrame(m, frame);
}

int Movie_Platform_SeekTime(MovieHandleRecord* m, int milliseconds) {
    if (m->MfReader == nullptr) return MovieDShow_SeekTime(m, milliseconds);
    if (milliseconds < 0) return -1;
    // Milliseconds are turned into a frame first, so a time past the last frame is refused without
    // a seek.
    const std::int64_t frame = MicrosecondsToFrame(m, static_cast<std::int64_t>(milliseconds) * 1000);
    if (frame >= m->MfTotalFrames) return -1;
    PROPVARIANT position;
    PropVariantInit(&position);
    position.vt = VT_I8;
    position.uhVal = static_cast<ULONGLONG>(static_cast<std::int64_t>(milliseconds) * 10000);
    if (m->MfReader->SetCurrentPosition(GUID_NULL, position) < 0) return -1;
    // MfSeekFrame sets the reader's position once more, at the frame's start, and resets the clock
    // and the decode state.
    if (MfSeekFrame(m, static_cast<int>(frame)) != 0) return -1;
    DecodeChosen(m);
    return 0;
}

int Movie_Platform_GetPlayTime(MovieHandleRecord* m) {
    if (m->MfReader == nullptr) return MovieDShow_GetPlayTime(m);
    UpdateMovieFrame(m->Header.Handle);
    // For example, frame 30 at 30/1 gives 1000 ms.
    return static_cast<int>(FrameToMicroseconds(m, m->MfCurrentFrame) / 1000);
}

int Movie_Platform_GetPlayState(MovieHandleRecord* m) {
    if (m->MfReader == nullptr) return MovieDShow_GetPlayState(m);
    return m->PlayRequest;
}

int Movie_Platform_GetFrameCount(MovieHandleRecord* m) {
    if (m->MfReader == nullptr) return MovieDShow_GetFrameCount(m);
    return m->MfTotalFrames;
}

std::int64_t Movie_Platform_GetFrameTime(MovieHandleRecord* m) {
    if (m->MfReader == nullptr) return MovieDShow_GetFrameTime(m);
    return m->MfFrameTime;
}

int Movie_Platform_SetSpeed(MovieHandleRecord* m, double rate) {
    if (m->MfReader == nullptr) return MovieDShow_SetSpeed(m, rate);
    m->PlaySpeed = rate;
    // The sound's pitch follows the speed. For example, 44,100 Hz at 1.5 becomes 66,150.
    if (m->SoundHandle != -1) SetSoundFrequency(static_cast<int>(m->SoundFrequency * rate), m->SoundHandle);
    return 0;
}

int Movie_Platform_SetVolume(MovieHandleRecord* m, int volume) {
    // Clamped before the dispatch, so MovieDShow_SetVolume always receives 0 to 10000.
    volume = std::clamp(volume, 0, 10000);
    if (m->MfReader == nullptr) return MovieDShow_SetVolume(m, volume);
    SetSoundVolume(volume, m->SoundHandle);
    return 0;
}

int Movie_Platform_End() {
    MediaFoundation_Shutdown();
    return 0;
}

}  // namespace RaZod
