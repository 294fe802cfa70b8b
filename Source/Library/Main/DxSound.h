// Sound buffers and the library's own mixer: playable blocks of PCM and the software sum of every playing one.
//
// A SOUNDBUFFER is one playable block of PCM with its own volume, pan, rate, position and loop flag. Zero the
// record (or give it static storage), then InitSoundBuffer or DuplicateSoundBuffer; every other operation
// answers -1 until then and again after ReleaseSoundBuffer. While OwnMixerActive is 1 (every output of this
// system) a buffer is only a SoundWaveData block and fields of its record, and MixSoundBuffers sums the
// buffers on MixerPlayList into the device's block; with OwnMixerActive 0 the operations go to the platform's
// buffers (DxSoundWin.h).
//
// Order of use: the sound layer's start calls InitializeSoundMixer (MixerLock, MixerPlayList, the clock and
// the limiter), sets LimiterReleaseFrames; the output back end fills MixerOutputFormat, sets OwnMixerActive and
// calls SetupMixBuffer before its device asks for the first block; the shutdown calls TerminateSoundMixer once
// the device thread has stopped. MixSoundBuffers runs on the device's thread; everything else on the main
// thread. Play, stop, set-position and the rate switch change the list and the positions under MixerLock.
// volumeFactor, panFactor, frequency, playing and playPosition are also read or written without it, so they
// are always accessed through Sound_LoadRelaxed / Sound_StoreRelaxed.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Library/Main/DxHandle.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Platform/Win32/WinTypes.h"

namespace RaZod {

// A field shared with the mixer thread outside MixerLock: one relaxed atomic load or store.
template <class T>
inline T Sound_LoadRelaxed(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <class T>
inline void Sound_StoreRelaxed(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// A block of PCM shared by a buffer and its duplicates. The header is followed by the data, which starts at
// the first 16-byte boundary behind it; a second area (twice the size), when asked for, follows the first
// one at the next 16-byte boundary.
struct SoundWaveData {
    void* Data;
    void* SecondData;  // null when none
    std::uint64_t Size;
    int RefCount;
};

// A block for size bytes of PCM with reference count 1, the data zeroed; null when out of memory.
SoundWaveData* AllocSoundWaveData(std::uint64_t size, int secondArea);
SoundWaveData* RetainSoundWaveData(SoundWaveData* wave);
// Drops one reference and frees the block when the count reaches exactly 0. Null does nothing.
void ReleaseSoundWaveData(SoundWaveData* wave);

struct SOUNDBUFFER {
    int valid;
    int pan;        // -10000 (left only) .. 10000 (right only)
    int volume[8];  // per channel, hundredths of a decibel
    int frequency;  // Hz; -1 (or anything not above 0): the data's own rate. Relaxed atomic.
    int frequencySet;
    int sampleCount;
    Win32::WAVEFORMATEX format;
    SoundWaveData* waveData;
    int playing;                  // relaxed atomic
    std::uint32_t playPosition;   // frames; relaxed atomic
    std::uint32_t feedPosition;   // next frame to mix
    double resamplePosition;      // fractional read position while resampling
    int resampling;
    int loop;
    float panFactor;     // -1..1, relaxed atomic
    float volumeFactor;  // linear gain, relaxed atomic
    int platformPlayState;
    int platformPlayTime;
    int clockAnchorValid;
    std::int64_t clockStart;  // output clock, at this buffer's rate, at which frame 0 would have sounded
    int inMixerList;
    PointerListNode mixerListNode;
    int is3D;
    float position3D[3];
    float front3D[3];
    float top3D[3];
    float velocity3D[3];
    unsigned char platform3DBlock[16];
    float radius3D;
    int params3DChanged;
    float volume3DFactor;
    float pan3D;
    void* platformBuffer;  // the platform's buffer or voice; null while the own mixer is in charge
};

// Where a locked pair of regions is being filled: pointer, length, bytes filled and bytes remaining of each.
struct SoundLockCursor {
    unsigned char* FirstPointer;
    std::int64_t FirstLength;
    unsigned char* SecondPointer;
    std::int64_t SecondLength;
    std::int64_t FirstFilled;
    std::int64_t FirstRemaining;
    std::int64_t SecondFilled;
    std::int64_t SecondRemaining;
};

// ---- the sound-buffer layer: 0 on success, -1 on failure unless said otherwise ----

// -1 when the buffer is already valid, the format is missing or unusable (no channels, a block align smaller
// than one frame of its samples), the frame count does not fit sampleCount, the source is not valid, or the
// memory or the platform buffer cannot be made. With a source the data is shared and its settings copied.
int InitSoundBuffer(SOUNDBUFFER* buffer, std::int64_t bytes, const Win32::WAVEFORMATEX* format,
                    SOUNDBUFFER* source, int is3D);
int DuplicateSoundBuffer(SOUNDBUFFER* buffer, SOUNDBUFFER* source, int is3D);
int ReleaseSoundBuffer(SOUNDBUFFER* buffer);
int PlaySoundBuffer(SOUNDBUFFER* buffer, int loop);
int StopSoundBuffer(SOUNDBUFFER* buffer, int fullStop);
int IsSoundBufferPlaying(SOUNDBUFFER* buffer);  // 1, 0 or -1
// Positions in bytes; either output may be null. The play position follows the device clock when it can.
int GetSoundBufferPosition(SOUNDBUFFER* buffer, std::int64_t* playBytes, std::int64_t* writeBytes);
int SetSoundBufferPosition(SOUNDBUFFER* buffer, std::int64_t bytes);
int GetSoundBufferFrequency(SOUNDBUFFER* buffer, int* frequency);
int SetSoundBufferFrequency(SOUNDBUFFER* buffer, int frequency);  // 0: the data's own rate
int GetSoundBufferPan(SOUNDBUFFER* buffer, int* pan);
int SetSoundBufferPan(SOUNDBUFFER* buffer, int pan);
int GetSoundBufferChannelVolume(SOUNDBUFFER* buffer, int channel, int* volume);
int SetSoundBufferChannelVolume(SOUNDBUFFER* buffer, int channel, int volume);
int SetSoundBufferVolume(SOUNDBUFFER* buffer, int volume);
int RefreshSoundBufferVolume(SOUNDBUFFER* buffer);
// Two regions of the data from a byte offset, the second from the data's start when the first reaches its
// end. -1 as well when a region would leave the data.
int LockSoundBuffer(SOUNDBUFFER* buffer, std::int64_t offset, std::int64_t count, void** first,
                    std::int64_t* firstLength, void** second, std::int64_t* secondLength);
int UnlockSoundBuffer(SOUNDBUFFER* buffer, void* first, std::int64_t firstLength, void* second,
                      std::int64_t secondLength);
int SetSoundBuffer3DPosition(SOUNDBUFFER* buffer, const float position[3]);
int SetSoundBuffer3DVelocity(SOUNDBUFFER* buffer, const float velocity[3]);
int SetSoundBuffer3DRadius(SOUNDBUFFER* buffer, float radius);
int RefreshSoundBuffer3D(SOUNDBUFFER* buffer, int force);

// Write into a region that LockSoundBuffer handed out, as a buffer the own mixer may be playing needs: under
// the mixer's lock (taken and released here; the caller must not hold it on another thread's behalf).
void WriteLockedSoundBytes(void* destination, const void* source, std::size_t bytes);
void FillLockedSoundBytes(void* destination, int value, std::size_t bytes);

struct SoundConvert;
// Decodes up to `bytes` bytes of PCM into the locked regions of the cursor, the first region before the second,
// and moves its counts; returns the bytes written (fewer once the converter has reached its end). Ask for no
// more than the room left in the cursor.
std::int64_t CopyConvertedSoundData(SoundLockCursor* cursor, SoundConvert* converter, std::int64_t bytes);

// ---- the own mixer ----

// 1 while the library's mixer feeds the output (set by the output back end).
extern int OwnMixerActive;

struct MixerOutputFormatRecord {
    std::uint16_t Channels;  // 1: mono; 2 or more: the first two channels of each frame are written
    std::uint32_t SampleRate;
    std::uint16_t ContainerBits;
    int ValidBits;  // 16, 24 or 32 for integer output
    int Float;      // output samples are 32-bit floats
};
extern MixerOutputFormatRecord MixerOutputFormat;

// Frames of two 32-bit accumulators (left, right): int32 sums of 16-bit values, or floats with 1.0 = 32768
// when MixInFloat is 1.
extern void* MixBuffer;
extern std::uint32_t MixBufferFrames;
extern int MixInFloat;

struct MixerPlayListRecord {
    PointerListNode Head;
    PointerListNode Tail;
};
extern MixerPlayListRecord MixerPlayList;  // newest first; each node's Data is its SOUNDBUFFER
extern CriticalSectionRecord MixerLock;
extern std::uint64_t MixedFrameCount;  // output frames mixed since the start: the own mixer's clock

extern int LimiterActive;
extern float LimiterGain;
extern int LimiterCounter;
extern int LimiterReleaseFrames;  // half the output rate, set by the sound layer's start

// 8-bit data enters the mix through this table: entry u is u x 257 - 32768.
extern const std::array<std::int16_t, 256> U8ToS16Table;

int InitializeSoundMixer();
int TerminateSoundMixer();
// Float flag and frames of the device's blocks: allocates the zeroed MixBuffer (releasing the previous one).
int SetupMixBuffer(int floatFlag, std::uint32_t frames);
// Fills frames output frames: channel 0 at left + f x stride, channel 1 at right + f x stride (stride in
// bytes). -1 at once while OwnMixerActive is 0.
int MixSoundBuffers(void* left, void* right, int stride, std::uint32_t frames);

}  // namespace RaZod
