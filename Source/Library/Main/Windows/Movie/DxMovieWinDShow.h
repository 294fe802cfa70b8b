// The DirectShow movie player: the movie renderer filter that keeps a graph's latest frame as pixels and planes,
// the graph's opening and its branches of the platform movie calls (DxMovieWinPlatform.cpp dispatches to them).
//
// The renderer's DoRenderSample runs on the graph's streaming thread and writes the frame and plane buffers, then
// the new-frame flag, under the renderer's frame lock; the main thread's update takes the same lock to copy the
// frame into the shown buffer (what the movie's frame image borrows) and to hand the planes on, so that no
// picture is seen half-written. Every branch answers -1 (play state and update: nothing) when the record lacks
// the interface it needs.
#pragma once

#include <atomic>
#include <cstdint>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Platform/Win32/media/DirectShowBase.h"

namespace RaZod {

struct MovieHandleRecord;

// A video renderer of the graph: samples arrive on the streaming thread at their time.
class D_CMovieRender : public Win32::D_CBaseVideoRenderer {
public:
    // The renderer's class identifier.
    static constexpr Win32::CLSID ClassId = {0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

    // A new renderer with no reference yet; S_OK into `result`.
    static D_CMovieRender* Create(Win32::HRESULT* result);

    Win32::HRESULT CheckMediaType(const Win32::AM_MEDIA_TYPE* type) override;
    Win32::HRESULT SetMediaType(const Win32::AM_MEDIA_TYPE* type) override;
    Win32::HRESULT DoRenderSample(Win32::IMediaSample* sample) override;
    // The shown buffer with the frame buffer's pixel format, for the frame image.
    void DescribeFrame(BASEIMAGE* image) const;
    // Copies the newest frame into the shown buffer (main thread); false when none came since the last call.
    bool TakeFrame();
    void LockFrame();
    void UnlockFrame();

    int FormatSet = 0;
    int NoPlanes = 0;
    int RgbDone = 0;
    int Convert = 0;
    BASEIMAGE* ConversionImage = nullptr;
    int PixelKind = 0;  // 0 RGB24, 1 RGB32, 2 YV12, 3 NV12, 4 YUY2, 5 UYVY, 6 YVYU, 7 NV11, 8 RGB565, 9 RGB555, 10 RGB8
    std::uint8_t Palette[256 * 4] = {};
    int BottomUp = 0;
    int Width = 0, Height = 0, Pitch = 0;
    std::atomic<int> NewFrame{0};
    std::uint8_t* FrameBuffer = nullptr;
    std::uint8_t* ShownBuffer = nullptr;  // the main thread's copy of the frame buffer
    std::uint8_t* PlaneBuffer = nullptr;
    std::uint8_t* UvPlane = nullptr;
    int YWidth = 0, YHeight = 0, YPitch = 0;
    int UvWidth = 0, UvHeight = 0, UvPitch = 0;

private:
    explicit D_CMovieRender(Win32::HRESULT* result);
    // The buffers live until the last reference goes: the streaming thread may be writing them until then.
    ~D_CMovieRender() override;
    void FreeBuffers();
    bool AllocateBuffers();

    CriticalSectionRecord m_frameLock;
};

// Shared by both players: copies the stream (from its start) into a new temporary file ("tmp..." with the
// extension when one is given) whose path goes to the record's file name, setting its temporary-file flag. 0;
// -1 when no file can be made or the copy stops early (the copy is then deleted and the flag cleared).
int Movie_CopyToTemporaryFile(MovieHandleRecord* movie, StreamValue stream, const char16_t* extension);

int MovieDShow_Release(MovieHandleRecord* movie);
int MovieDShow_Update(MovieHandleRecord* movie);
int MovieDShow_Play(MovieHandleRecord* movie);
int MovieDShow_Pause(MovieHandleRecord* movie);
int MovieDShow_SeekFrame(MovieHandleRecord* movie, int frame);
int MovieDShow_SeekTime(MovieHandleRecord* movie, int milliseconds);
int MovieDShow_GetPlayTime(MovieHandleRecord* movie);
int MovieDShow_GetPlayState(MovieHandleRecord* movie);
int MovieDShow_GetFrameCount(MovieHandleRecord* movie);
std::int64_t MovieDShow_GetFrameTime(MovieHandleRecord* movie);
int MovieDShow_SetSpeed(MovieHandleRecord* movie, double rate);
int MovieDShow_SetVolume(MovieHandleRecord* movie, int volume);  // volume already clamped to 0..10000

}  // namespace RaZod
