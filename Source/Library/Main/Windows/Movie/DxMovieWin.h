// Movie handles (type 6): opening a movie file or memory image, its clock, sound track and every playback control.
//
// The library's start-up calls StartMovieSystem and its shut-down EndMovieSystem; in between the graphics layer
// opens movies for movie graphs (OpenMovieHandle) and calls UpdateMovieFrame before it draws one, and the
// window layer calls PauseAllMovies / ResumeAllMovies when the window loses and regains the focus. Every movie
// is first tried with the library's Ogg Theora decoder (DxUseCLibOgg.h); other files go to the platform's movie
// players (Movie_Platform_*, DxMovieWinPlatform.cpp): a Media Foundation source reader with the movie's own
// clock, then a DirectShow filter graph (which this system cannot create). Every call validates the handle
// (finishing a pending load) and answers -1 for one that is not a movie. Main thread only (the thread that
// holds the library lock); the Theora decoder's own thread fills its pictures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxHandle.h"

namespace Win32 {
class IMFSourceReader;
class IMFMediaType;
class IGraphBuilder;
class IMediaControl;
class IMediaSeeking;
class IBasicAudio;
}  // namespace Win32

namespace RaZod {

// The buffers that hold a decoder's planes spread to full range between frames (zeroed to start).
struct MoviePlaneSpread {
    std::uint8_t* Y;
    std::uint8_t* UV;
    std::size_t YSize, UVSize;
};

struct TheoraDecoder;
class D_CMovieRender;
struct MovieHandleRecord;

// The frame callback: called after every update with the record and its user data.
using MovieFrameCallback = int (*)(MovieHandleRecord* movie, int data);

constexpr int MovieHandleMax = 100;

struct MovieHandleRecord {
    HandleHeader Header;
    int OwnerGraph;
    int PlayType;  // 1 after opening; value 2 is the loop bit
    int TheoraFlag;
    TheoraDecoder* Theora;
    std::uint64_t ClockStart;     // microseconds
    std::int64_t ElapsedTime;     // microseconds of movie time
    int TotalTime;                // milliseconds
    int TotalFrames;
    StreamValue Stream;
    int StreamKind;  // 0 a file stream, 1 a memory stream
    // The handle's own copy of a movie image in memory: the decoder reads it for as long as the handle lives,
    // while the caller may free its image as soon as the open returns.
    void* ImageCopy;
    double FramesPerSecond;
    int SoundOutlastsVideo;
    int FirstFrameShown;  // set by the graphics layer
    int SoundHandle;      // -1 none
    int SoundFrequency;
    int SoundLength;  // milliseconds
    double PlaySpeed;
    std::uint64_t LastAdvanceTime;
    std::int64_t StopPosition;
    int Width, Height;
    // The open options: word 1 (read by the graphics layer) 1 = the picture's right half is its alpha;
    // word 2 0 = 32-bit RGB is XRGB; word 3 0 = the Theora decoder may fill plane graphs.
    int OpenParams[3];
    int PlayRequest;
    int NotRunning;
    BASEIMAGE FrameImage;  // the platform player's current frame
    int PixelsBorrowed;
    BASEIMAGE* CurrentImage;
    int YPlaneGraph, UVPlaneGraph;
    MovieFrameCallback FrameCallback;
    int FrameCallbackData;
    int NoShaderConversion;  // the graphics layer converts the frame without its YUV filter
    int FrameFormat;         // 2: the graphics layer copies frames through the general image copy
    int PlatformPlayerFlag;  // the platform player plays this movie
    int PlatformFramesCarryAlpha;
    int FirstFrameGraph, SecondFrameGraph;  // frame graphs of a platform player, -1 none
    int TemporaryFileFlag;
    char16_t FileName[1536];

    // The Media Foundation reader: its clock is ClockStart / ElapsedTime, its sound track the fields above.
    Win32::IMFSourceReader* MfReader;
    Win32::IMFMediaType* MfNativeType;
    Win32::IMFMediaType* MfOutputType;
    std::uint32_t MfWidth, MfHeight;
    int MfRateNumerator, MfRateDenominator;
    std::uint32_t MfAspectNumerator, MfAspectDenominator;
    std::int64_t MfLastSampleTime;  // 100 ns, -1 none
    int MfLastDecodedFrame;         // -1 none
    std::int64_t MfDuration;        // 100 ns
    int MfTotalFrames;
    std::uint8_t* MfRgbBuffer;  // X8R8G8B8, pitch (width x 4 + 15) & ~15
    int MfCurrentFrame;         // the frame the clock asks for
    std::uint8_t* MfYBuffer;
    int MfYWidth, MfYHeight, MfYPitch;
    std::uint8_t* MfUvBuffer;  // U and V interleaved
    int MfUvWidth, MfUvHeight, MfUvPitch;
    int MfRgbConverted, MfPlanesTransferred;
    MoviePlaneSpread MfSpread;  // the planes as the plane graphs get them
    std::int64_t MfFrameTime;  // 100 ns

    // The DirectShow graph.
    Win32::IGraphBuilder* DShowGraph;
    Win32::IMediaControl* DShowControl;
    Win32::IMediaSeeking* DShowSeeking;
    Win32::IBasicAudio* DShowAudio;
    D_CMovieRender* DShowRenderer;
    std::int64_t DShowFrameTime;  // 100 ns
    std::int64_t DShowTotalFrames;
};

int StartMovieSystem();
int EndMovieSystem();
// params: the three open words (null: all 0). Returns the new handle, or -1 (logged).
int OpenMovieHandle(int ownerGraph, const int* params, const char16_t* fileName, const void* image,
                    std::size_t imageSize, int* width, int* height, int option, int asyncContext);
MovieHandleRecord* GetMovieRecord(int handle);
int PlayMovie(int handle, int playType, int resumeOnly);
int PauseMovie(int handle, int keepRequest);
int SeekMovie(int handle, int milliseconds);
int GetMoviePlayTime(int handle);
int GetMoviePlayState(int handle);
int GetMovieFrameCount(int handle);
std::int64_t GetMovieFrameDuration(int handle);
int SetMoviePlaySpeed(int handle, double rate);
int SetMovieSoundVolume(int volume, int handle);
int SetMovieFrameCallback(int handle, MovieFrameCallback callback, int data);
int UpdateMovieFrame(int handle);
int Movie_ReleaseDeviceSurface(int handle);
int PauseAllMovies();
int ResumeAllMovies();

// Test seam: the clock of the Theora movies, microseconds (null: System_GetTickMicroseconds).
using MovieClockFunction = std::uint64_t (*)();
void Movie_SetClockFunction(MovieClockFunction clock);
// The movie clock, microseconds (the test seam's function when one is set).
std::uint64_t Movie_Now();

// The platform's movie players: each call goes to the record's Media Foundation reader when it has one, else to
// its DirectShow graph; -1 when neither can answer.
// Media Foundation, then DirectShow; the frame size to width and height. 0 or -1.
int Movie_Platform_Open(MovieHandleRecord* movie, const char16_t* fileName, int* width, int* height,
                        int asyncContext);
int Movie_MF_Open(MovieHandleRecord* movie, const char16_t* fileName, int* width, int* height, int asyncContext);
// Reads up to the current frame and makes the wanted outputs; 0, or -1 when no frame could be read (the
// previous frame stays).
int Movie_MF_DecodeFrame(MovieHandleRecord* movie, int wantRgb, int wantPlanes, int asyncContext);
void Movie_MF_AdvanceFrames(MovieHandleRecord* movie, int frames);
// Test and tool switch: 1 makes Movie_Platform_Open skip the media reader, so that movies go to the filter graph.
void Movie_Platform_SetRefuseMediaFoundation(int refuse);
int Movie_DShow_Open(MovieHandleRecord* movie, const char16_t* fileName, int* width, int* height, int asyncContext);
int Movie_Platform_SeekFrame(MovieHandleRecord* movie, int frame);
int Movie_Platform_Release(MovieHandleRecord* movie);
int Movie_Platform_Update(MovieHandleRecord* movie);
int Movie_Platform_Play(MovieHandleRecord* movie, int playType);
int Movie_Platform_Pause(MovieHandleRecord* movie);
int Movie_Platform_SeekTime(MovieHandleRecord* movie, int milliseconds);
int Movie_Platform_GetPlayTime(MovieHandleRecord* movie);
int Movie_Platform_GetPlayState(MovieHandleRecord* movie);
int Movie_Platform_GetFrameCount(MovieHandleRecord* movie);
std::int64_t Movie_Platform_GetFrameTime(MovieHandleRecord* movie);  // 100 ns units
int Movie_Platform_SetSpeed(MovieHandleRecord* movie, double rate);
int Movie_Platform_SetVolume(MovieHandleRecord* movie, int volume);
int Movie_Platform_End();

}  // namespace RaZod
