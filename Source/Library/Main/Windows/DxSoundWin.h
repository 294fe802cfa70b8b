// The platform half of the sound-buffer layer: per-buffer platform operations and the output's device clock.
//
// The sound-buffer layer (DxSound.h) hands its work to these functions while OwnMixerActive is 0: then the
// output is DirectSound and every buffer carries a DirectSound secondary buffer in platformBuffer
// (DxSoundWinDirectSound.cpp). They answer -1 for a buffer without one; release answers 0. An operation that
// may decline answers 2 when the caller is to answer from the buffer's record. The 3D operations serve every
// output: the library's own model turns a buffer's position and radius into its volume3DFactor and pan3D.
//
// The device clock is the one exception that the own mixer uses: GetPlatformOutputClock answers through the
// function that the output installed with SetPlatformOutputClock (any thread may install or clear it), and -1
// while none is installed.
#pragma once

#include <cstdint>

#include "Platform/Win32/WinTypes.h"

namespace RaZod {

struct SOUNDBUFFER;

int PlatformCreateSoundBuffer(SOUNDBUFFER* buffer, std::int64_t bytes, const Win32::WAVEFORMATEX* format,
                              SOUNDBUFFER* source, int is3D);
int PlatformSetup3DSoundBuffer(SOUNDBUFFER* buffer, SOUNDBUFFER* source, int is3D);
int PlatformIsSoundBufferPlaying(SOUNDBUFFER* buffer);
int PlatformGetSoundBufferPosition(SOUNDBUFFER* buffer, std::int64_t* playBytes, std::int64_t* writeBytes);
int PlatformSetSoundBufferPosition(SOUNDBUFFER* buffer, std::int64_t bytes);
int PlatformGetSoundBufferFrequency(SOUNDBUFFER* buffer, int* frequency);
int PlatformSetSoundBufferFrequency(SOUNDBUFFER* buffer, int frequency);
int PlatformLockSoundBuffer(SOUNDBUFFER* buffer, std::int64_t offset, std::int64_t count, void** first,
                            std::int64_t* firstLength, void** second, std::int64_t* secondLength);
int PlatformUnlockSoundBuffer(SOUNDBUFFER* buffer, void* first, std::int64_t firstLength, void* second,
                              std::int64_t secondLength);
int PlatformPlaySoundBuffer(SOUNDBUFFER* buffer, int loop);
int PlatformStopSoundBuffer(SOUNDBUFFER* buffer, int fullStop);
int PlatformRefreshSoundBufferVolume(SOUNDBUFFER* buffer);
int PlatformRefresh3DSoundBuffer(SOUNDBUFFER* buffer, int force);
int PlatformSetSoundBuffer3DPosition(SOUNDBUFFER* buffer, const float position[3]);
int PlatformSetSoundBuffer3DRadius(SOUNDBUFFER* buffer, float radius);
int PlatformSetSoundBuffer3DVelocity(SOUNDBUFFER* buffer, const float velocity[3]);
int PlatformReleaseSoundBuffer(SOUNDBUFFER* buffer);

// The output's device clock: 64-bit position and ticks per second; 0, or -1 when the output has none.
using PlatformOutputClockFunction = int (*)(std::uint64_t* position, std::uint64_t* frequency);
void SetPlatformOutputClock(PlatformOutputClockFunction function);  // null: no clock
int GetPlatformOutputClock(std::uint64_t* position, std::uint64_t* frequency);

// Releases a COM-style interface of the outputs and clears the pointer; a null pointer is left alone.
template <class T>
void ReleaseInterface(T*& pointer) {
    if (pointer) pointer->Release();
    pointer = nullptr;
}

}  // namespace RaZod
