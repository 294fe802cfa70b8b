// Movie handles: the handle type, opening (Theora first, then the platform player), the Theora clock, the sound track and the playback controls.
#include "Library/Main/Windows/Movie/DxMovieWin.h"

#include <atomic>
#include <cstring>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/DxUseCLibOgg.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

// Every public call checks this flag: StartMovieSystem sets it, EndMovieSystem clears it, and
// while it is 0 Record returns null, so each call answers -1.
int s_started = 0;
// Set by Movie_SetClockFunction with a release store and read by Movie_Now with an acquire load;
// null means System_GetTickMicroseconds drives the Theora clock.
std::atomic<MovieClockFunction> s_clock{nullptr};

std::uint64_t Now() { return Movie_Now(); }

// a x b / c in unsigned 128-bit arithmetic (the quotient's low 64 bits).
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    // Splits each operand into 32-bit words, low word first, so the 128-bit product cannot
    // overflow. Example: 10,000,000 µs × (30 fps × 65536 = 1,966,080) / 65,536,000,000 = 300
    // frames.
    const std::uint32_t aw[2] = {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a >> 32)};
    const std::uint32_t bw[2] = {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)};
    const std::uint32_t cw[2] = {static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(c >> 32)};
    std::uint32_t product[4], quotient[2];
    Mul64To128(aw, bw, product);
    Div128By64(product, cw, quotient);
    // Rebuilds the quotient from its two words; any part above 64 bits is dropped.
    return quotient[0] | (static_cast<std::uint64_t>(quotient[1]) << 32);
}

// Runs through the handle manager when a record is added; -1 marks each graph and sound handle as
// absent, so DeleteMovieRecord skips them.
void AddMovieRecord(HandleHeader* header) {
    auto* m = reinterpret_cast<MovieHandleRecord*>(header);
    m->YPlaneGraph = m->UVPlaneGraph = -1;
    m->FirstFrameGraph = m->SecondFrameGraph = -1;
    m->SoundHandle = -1;
}

void CloseStream(MovieHandleRecord* m) {
    // Zeroing Stream below makes a second call a no-op; DeleteMovieRecord relies on this because
    // it calls CloseStream twice.
    if (m->Stream == 0) return;
    if (m->StreamKind == 0)
        File_StreamClose(m->Stream);
    else
        File_MemoryStreamClose(m->Stream);
    m->Stream = 0;
}

// The handle manager calls this on delete. ImageCopy is freed last, after the stream that reads it
// is closed.
int DeleteMovieRecord(HandleHeader* header) {
    auto* m = reinterpret_cast<MovieHandleRecord*>(header);
    if (m->YPlaneGraph != -1) Handle_Delete(m->YPlaneGraph, 0, 0);
    if (m->UVPlaneGraph != -1) Handle_Delete(m->UVPlaneGraph, 0, 0);
    Movie_Platform_Release(m);
    if (m->TheoraFlag) {
        Movie_Theora_Close(m->Theora);
        m->Theora = nullptr;
        CloseStream(m);
        if (m->SoundHandle != -1) Handle_Delete(m->SoundHandle, 0, 0);
        m->SoundHandle = -1;
        m->TheoraFlag = 0;
    }
    // With PixelsBorrowed set, the frame's pixels belong to someone else and are not released
    // here.
    if (!m->PixelsBorrowed && m->FrameImage.pixels != nullptr) ReleaseBaseImage(&m->FrameImage);
    m->CurrentImage = nullptr;
    CloseStream(m);
    DXFREE(m->ImageCopy);
    m->ImageCopy = nullptr;
    return 0;
}

// The record of a valid movie handle, its pending load finished; null otherwise.
MovieHandleRecord* Record(int handle) {
    // Rejects negative handles and handles of other types; for a movie handle, it finishes any
    // pending asynchronous load before the record is used.
    if (!s_started || handle < 0 || Handle_GetType(handle) != HandleType_Movie) return nullptr;
    return reinterpret_cast<MovieHandleRecord*>(Handle_FinishPendingLoad(handle));
}

int PlayingSoundType(const MovieHandleRecord* m) {
    // When the video outlasts the sound, the sound plays once (type 1); UpdateTheoraClock restarts
    // it at each loop wrap.
    return m->PlayType != 0 && m->SoundOutlastsVideo ? m->PlayType : 1;
}

// Starts a movie that is not running (PlayMovie's body once it has decided to play).
void Start(MovieHandleRecord* m, int playType) {
    m->NotRunning = 0;
    // Play type 0 is stored as 1.
    m->PlayType = playType == 0 ? 1 : playType;
    m->PlayRequest = 1;
    if (m->TheoraFlag) {
        // Rebuilds the clock from the shown frame, so playback resumes where it stopped. Example:
        // frame 90 at 30 fps gives 3,000,000 µs.
        m->ClockStart = Now();
        m->ElapsedTime = static_cast<std::int64_t>(Movie_Theora_GetCurrentFrame(m->Theora) *
                                                   (1000000.0 / m->FramesPerSecond));
        PlaySoundHandle(m->SoundHandle, PlayingSoundType(m), 0);
    } else {
        Movie_Platform_Play(m, m->PlayType);
    }
}

// Stops a running movie; false when the platform player refused.
bool Stop(int handle, MovieHandleRecord* m) {
    if (m->TheoraFlag) {
        StopSoundHandle(m->SoundHandle, 0);
        // Brings the picture up to the current time before NotRunning is set, because
        // UpdateMovieFrame only advances a running movie's clock.
        UpdateMovieFrame(handle);
    } else if (Movie_Platform_Pause(m) != 0) {
        // If the platform player refuses to pause, the movie stays marked as running.
        return false;
    }
    m->NotRunning = 1;
    return true;
}

// The Theora movie's clock: moves the current frame to where the elapsed time says.
void UpdateTheoraClock(MovieHandleRecord* m) {
    const std::uint64_t now = Now();
    const std::uint64_t passed = now - m->ClockStart;
    // Speeds within about 1e-9 of 1 skip the scaling. Otherwise the speed becomes 16.16 fixed
    // point. Example: speed 0.5 gives rate 32768, so 20,000 µs of wall time adds 10,000 µs.
    if (m->PlaySpeed < 0.999999999 || m->PlaySpeed > 1.0000000001) {
        // A rate of 0 or below holds the picture (it has no meaning backwards).
        const double scaled = m->PlaySpeed > 0.0 ? m->PlaySpeed * 65536.0 : 0.0;
        const std::uint64_t rate = static_cast<std::uint64_t>(scaled);
        m->ElapsedTime += static_cast<std::int64_t>(MulDiv(passed, rate, 65536));
    } else {
        m->ElapsedTime += static_cast<std::int64_t>(passed);
    }
    // The next call measures from here, so wall time is never counted twice.
    m->ClockStart = now;
    const std::uint64_t fps = static_cast<std::uint64_t>(m->FramesPerSecond * 65536.0);
    const std::uint64_t elapsed = m->ElapsedTime > 0 ? static_cast<std::uint64_t>(m->ElapsedTime) : 0;
    // The divisor 65536 × 1,000,000 removes the fixed-point scale and turns microseconds into
    // seconds.
    std::uint64_t frame = MulDiv(elapsed, fps, 65536000000ULL);
    const auto total = static_cast<std::uint64_t>(m->TotalFrames);
    // Past the end, the loop bit (2) wraps the frame; otherwise it clamps to the last frame.
    // Example: 300 frames, frame 310 looping gives 10; not looping gives 299.
    if (frame >= total) frame = (m->PlayType & 2) ? frame % total : total - 1;
    const int current = Movie_Theora_GetCurrentFrame(m->Theora);
    const int target = static_cast<int>(frame);
    if (target != current) {
        int delta = target - current;
        // A target behind the current frame only happens after a wrap, and the decoder only steps
        // forward. Example: current 295, target 10, total 300 gives delta −285 + 300 = 15.
        if (target < current) {
            delta += m->TotalFrames;
            if (!m->SoundOutlastsVideo) PlaySoundHandle(m->SoundHandle, 1, 1);
        }
        Movie_Theora_AdvanceFrames(m->Theora, delta);
        m->LastAdvanceTime = now;
    } else if (target == m->TotalFrames - 1 && !(m->PlayType & 2)) {
        // A non-looping movie at its last frame stays in the playing state until its sound track
        // has finished.
        if (m->SoundHandle == -1 || CheckSoundHandlePlaying(m->SoundHandle) != 1) {
            m->PlayRequest = 0;
            m->NotRunning = 1;
        }
    }
}

// Matches the GraphMovieFrameUpdater signature; the second argument is ignored.
int UpdateMovieFrameFromDraw(int movieHandle, int) { return UpdateMovieFrame(movieHandle); }

// Loads the movie's sound track (its Ogg Vorbis stream) as a sound handle; -1 when there is none.
int LoadSoundTrack(const char16_t* fileName, const void* image, std::size_t imageSize) {
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    // The sound handle is kept on delete-all because the movie record owns it and deletes it
    // itself.
    params.keepOnDeleteAll = 1;
    params.converterWords[2] = 1;    // the Vorbis decoder's movie option
    params.converterWords[0] = -3;  // every decoder but Ogg Vorbis skipped
    // The data type is chosen by source: a file name or a memory image.
    params.dataType = fileName != nullptr ? 3 : 2;
    if (fileName != nullptr) return LoadSoundFileWithParams(&params, fileName, 1, -1, 0, nullptr);
    return LoadSoundFromMemImageWithParams(&params, 1, -1, image, static_cast<std::int64_t>(imageSize), 1, -1, 0,
                                           nullptr);
}

}  // namespace

// Pairs with the acquire load in Movie_Now, so a clock stored on another thread is seen complete.
void Movie_SetClockFunction(MovieClockFunction clock) { s_clock.store(clock, std::memory_order_release); }

std::uint64_t Movie_Now() {
    const MovieClockFunction clock = s_clock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : System_GetTickMicroseconds();
}

int StartMovieSystem() {
    // Starting twice answers -1 and leaves the running system untouched.
    if (s_started) return -1;
    // Registers records of MovieHandleRecord size, at most MovieHandleMax (100), with the add and
    // delete callbacks above.
    Handle_InitializeManager(HandleType_Movie, static_cast<int>(sizeof(MovieHandleRecord)), MovieHandleMax,
                             AddMovieRecord, DeleteMovieRecord, nullptr, u"Movie");
    // Lets the graphics layer's draw path advance a movie's frame.
    GraphMovieFrameUpdater = UpdateMovieFrameFromDraw;
    s_started = 1;
    return 0;
}

int EndMovieSystem() {
    if (!s_started) return -1;
    // The platform players are ended before the handle manager for movies is terminated.
    Movie_Platform_End();
    Handle_TerminateManager(HandleType_Movie);
    GraphMovieFrameUpdater = nullptr;
    s_started = 0;
    return 0;
}

int OpenMovieHandle(int ownerGraph, const int* params, const char16_t* fileName, const void* image,
                    std::size_t imageSize, int* width, int* height, int option, int asyncContext) {
    if (!s_started) return -1;
    // The handle's asynchronous mode follows asyncContext; every exit below decreases its load
    // count.
    const int handle = Handle_Add(HandleType_Movie, asyncContext != 0 ? 1 : 0, -1);
    if (handle == -1) return -1;
    auto* m = reinterpret_cast<MovieHandleRecord*>(Handle_GetRecord(handle));
    m->OwnerGraph = ownerGraph;
    // With no params, all three open words are 0.
    for (int i = 0; i < 3; ++i) m->OpenParams[i] = params != nullptr ? params[i] : 0;

    bool opened = false;
    const StreamDataFunctions* functions = nullptr;
    if (fileName != nullptr) {
        m->Stream = File_StreamOpen(fileName, 0, 1, 0);
        m->StreamKind = 0;
        functions = File_GetStreamDataFunctions();
    } else if (image != nullptr && imageSize <= 0xFFFFFFFFu) {
        m->ImageCopy = DXALLOC(imageSize > 0 ? imageSize : 1);
        if (m->ImageCopy != nullptr) {
            if (imageSize > 0) std::memcpy(m->ImageCopy, image, imageSize);
            // From here, the sound track also loads from the handle's copy, not from the caller's
            // buffer.
            image = m->ImageCopy;
            m->Stream =
                reinterpret_cast<StreamValue>(File_CreateMemoryStream(image, static_cast<std::uint32_t>(imageSize)));
            m->StreamKind = 1;
            functions = File_GetMemoryStreamFunctions();
        }
    }
    if (m->Stream != 0) {
        m->Theora = Movie_Theora_Open(functions, m->Stream, 20, m->OpenParams[2], m->OpenParams[2], asyncContext);
        // On Theora failure the stream is closed. Only a movie given by file name can then fall
        // back to the platform player.
        if (m->Theora == nullptr) CloseStream(m);
    }
    if (m->Theora != nullptr) {
        TheoraMovieInfo info;
        Movie_Theora_GetInfo(m->Theora, &info);
        m->Width = info.Width;
        m->Height = info.Height;
        m->TotalFrames = info.TotalFrames;
        m->FramesPerSecond = info.FramesPerSecond;
        // Milliseconds for the whole movie. Example: 300 frames at 30 fps gives 10,000 ms.
        m->TotalTime = static_cast<int>(1000.0 / info.FramesPerSecond * info.TotalFrames);
        // Any nonzero option opens the movie without its sound track.
        if (option == 0) {
            m->SoundHandle = LoadSoundTrack(fileName, image, imageSize);
            if (m->SoundHandle != -1) {
                m->SoundLength = static_cast<int>(GetSoundLengthMs(m->SoundHandle));
                m->SoundFrequency = GetSoundFrequency(m->SoundHandle);
                m->SoundOutlastsVideo = m->TotalTime < m->SoundLength ? 1 : 0;
            }
        } else {
            m->SoundHandle = -1;
        }
        m->PlaySpeed = 1.0;
        m->TheoraFlag = 1;
        m->CurrentImage = Movie_Theora_GetRgbImage(m->Theora);
        opened = true;
    } else if (fileName != nullptr && Movie_Platform_Open(m, fileName, &m->Width, &m->Height, asyncContext) == 0) {
        m->CurrentImage = &m->FrameImage;
        opened = true;
    }
    if (!opened) {
        // The message depends on the source: file names get one text, memory images the other.
        Log_AddTextUtf16(fileName != nullptr ? u"ムービーファイルオープン処理時にエラーが発生しました\n"
                                             : u"ムービーファイルオープン処理時に失敗しました\n");
        // The async load count is decreased before the handle is deleted, matching the success
        // path below.
        if (asyncContext) Handle_DecASyncLoadCount(handle);
        Handle_Delete(handle, asyncContext ? 1 : 0, asyncContext ? 1 : 0);
        return -1;
    }
    if (width != nullptr) *width = m->Width;
    if (height != nullptr) *height = m->Height;
    // A newly opened movie is stopped, with no play request and play type 1.
    m->NotRunning = 1;
    m->PlayRequest = 0;
    m->PlayType = 1;
    if (asyncContext) Handle_DecASyncLoadCount(handle);
    return handle;
}

MovieHandleRecord* GetMovieRecord(int handle) { return Record(handle); }

int PlayMovie(int handle, int playType, int resumeOnly) {
    MovieHandleRecord* m = Record(handle);
    if (m == nullptr) return -1;
    // −1 keeps the stored play type. A movie that is already running returns 0 without taking the
    // new type.
    const int type = playType == -1 ? m->PlayType : playType;
    if (!m->NotRunning) return 0;
    // With resumeOnly 1, the movie restarts only if it was paused with its play request kept.
    if (resumeOnly == 1 && m->PlayRequest == 0) return 0;
    Start(m, type);
    return 0;
}

int PauseMovie(int handle, int keepRequest) {
    MovieHandleRecord* m = Record(handle);
    if (m == nullptr) return -1;
    if (m->NotRunning) return 0;
    if (!Stop(handle, m)) return 0;
    // With keepRequest nonzero, PlayRequest survives, so PlayMovie with resumeOnly 1 or
    // ResumeAllMovies can restart the movie.
    if (keepRequest == 0) m->PlayRequest = 0;
    return 0;
}

int SeekMovie(int handle, int milliseconds) {
    MovieHandleRecord* m = Record(handle);
    if (m == nullptr) return -1;
    if (!m->TheoraFlag) return Movie_Platform_SeekTime(m, milliseconds) != 0 ? -1 : 0;
    // Theora seeks at or beyond the movie's length are refused with −1.
    if (milliseconds >= m->TotalTime) return -1;
    Movie_Theora_SeekTime(m->Theora, static_cast<std::int64_t>(milliseconds) * 1000);
    // The clock is rebuilt from the frame the decoder actually reached, not from the requested
    // time.
    m->ElapsedTime =
        static_cast<std::int64_t>(Movie_Theora_GetCurrentFrame(m->Theora) * (1000000.0 / m->FramesPerSecond));
    m->ClockStart = Now();
    // The sound is stopped, moved and restarted only when playback is requested. The restart uses
    // type 1.
    if (m->PlayRequest) StopSoundHandle(m->SoundHandle, 0);
    SetSoundPlayTime(milliseconds, m->SoundHandle);
    if (m->PlayRequest) PlaySoundHandle(m->SoundHandle, 1, 0);
    return 0;
}

int GetMoviePlayTime(int handle) {
    MovieHandleRecord* m = Record(handle);
    if (m == nullptr) return -1;
    if (!m->TheoraFlag) return Movie_Platform_GetPlayTime(m);
    // The clock is updated first so the time matches now. Example: frame 45 at 30 fps gives 1500
    // ms.
    UpdateMovieFrame(handle);
    return static_cast<int>(Movie_Theora_GetCurrentFrame(m->Theora) * 1000.0 / m->FramesPerSecond);
}

int GetMoviePlayState(int handle) {
    MovieHandleRecord* m = Record(handle);
    if (m == nullptr) return -1;
    // Only a platform-played movie asks its player; Theora and other records report PlayRequest.
    if (!m->TheoraFlag && m->PlatformPlayerFlag) return Movie_Platform_GetPlayState(m);
    return m->PlayRequest;
}

int GetMovieFrameCount(int handle) {
    MovieHandleRecord* m = Record(handle);
    if (m == nullptr) return -1;
    return m->TheoraFlag ? m->TotalFrames : Movie_Platform_GetFrameCount(m);
}

std::int64_t GetMovieFrameDuration(int handle) {
    MovieHandleRecord* m = Record(handle);
    if (m == nullptr) return -1;
    if (m->TheoraFlag) return static_cast<std::int64_t>(1000000.0 / m->FramesPerSecond);
    // Platform frame times come in 100 ns units; /10 gives microseconds. Example: 333,333 becomes
    // 33,333.
    return Movie_Platform_GetFrameTime(m) / 10;
}

int SetMoviePlaySpeed(int handle, double rate) {
    MovieHandleRecord* m = Record(handle);
    if (m == nullptr) return -1;
    if (!m->TheoraFlag) return Movie_Platform_SetSpeed(m, rate) != 0 ? -1 : 0;
    m->PlaySpeed = rate;
    // The sound's pitch follows the speed. Example: 44,100 Hz × 1.5 = 66,150. A rate of 0 or below
    // holds the picture in UpdateTheoraClock.
    if (m->SoundHandle != -1) SetSoundFrequency(static_cast<int>(m->SoundFrequency * rate), m->SoundHandle);
    return 0;
}

int SetMovieSoundVolume(int volume, int handle) {
    MovieHandleRecord* m = Record(handle);
    if (m == nullptr) return -1;
    if (!m->TheoraFlag) return Movie_Platform_SetVolume(m, volume) != 0 ? -1 : 0;
    SetSoundVolume(volume, m->SoundHandle);
    return 0;
}

int SetMovieFrameCallback(int handle, MovieFrameCallback callback, int data) {
    MovieHandleRecord* m = Record(handle);
    if (m == nullptr) return -1;
    // The callback runs after every UpdateMovieFrame, until it is replaced here.
    m->FrameCallback = callback;
    m->FrameCallbackData = data;
    return 0;
}

int UpdateMovieFrame(int handle) {
    MovieHandleRecord* m = Record(handle);
    if (m == nullptr) return -1;
    if (m->TheoraFlag) {
        // A stopped Theora movie keeps its frame, but the callback below still runs.
        if (!m->NotRunning) UpdateTheoraClock(m);
    } else {
        Movie_Platform_Update(m);
    }
    if (m->FrameCallback != nullptr) m->FrameCallback(m, m->FrameCallbackData);
    return 0;
}

int Movie_ReleaseDeviceSurface(int handle) {
    MovieHandleRecord* m = Record(handle);
    if (m == nullptr) return -1;
    // Platform-played movies need nothing here.
    if (m->TheoraFlag) Movie_Theora_SetSurfaceLost(m->Theora);
    return 0;
}

namespace {

// Runs `visit` on every movie from the lowest used slot to the highest.
template <class Visit>
void ForEachMovie(Visit visit) {
    HandleManager& manager = HandleManageArray[HandleType_Movie];
    // Scans slots LowestIndex..HighestIndex and skips empty ones; Record revalidates each handle
    // and finishes any pending load.
    for (int i = manager.LowestIndex; i <= manager.HighestIndex; ++i) {
        if (manager.Slots == nullptr || manager.Slots[i] == nullptr) continue;
        const int handle = manager.Slots[i]->Handle;
        MovieHandleRecord* m = Record(handle);
        if (m != nullptr) visit(handle, m);
    }
}

}  // namespace

int PauseAllMovies() {
    if (!s_started) return -1;
    ForEachMovie([](int handle, MovieHandleRecord* m) {
        // Stop leaves PlayRequest set, so ResumeAllMovies restarts exactly these movies.
        if (!m->NotRunning) Stop(handle, m);
    });
    return 0;
}

int ResumeAllMovies() {
    if (!s_started) return -1;
    ForEachMovie([](int, MovieHandleRecord* m) {
        // Only movies that are stopped with a request still pending restart, each with its stored
        // play type.
        if (m->NotRunning && m->PlayRequest) Start(m, m->PlayType);
    });
    return 0;
}

}  // namespace RaZod
