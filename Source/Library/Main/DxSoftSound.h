// Soft sounds: PCM held in memory under a handle of type 4, its creation and loading, queries, copies and
// integer/float conversions, the time stretch and length conversion of float soft sounds, the load-time pitch
// and speed change built on them, and the soft-sound players' refill and focus suspension.
//
// The sound layer must be started (StartSoundSystem, DxSoundSystem.h): every call answers -1 before. A
// handle made here lives until Handle_Delete, which releases its data (ReleaseSoftSound is the type's delete
// callback). The queries finish a pending asynchronous load first; the copies, conversions, the stretch and
// the length conversion do not wait, so their callers make sure the soft sounds are loaded. The player refill
// runs on the sound timer thread (or in the message pump) under the "SoftSound" handle-type lock; the player
// list changes only under that lock.
#pragma once

#include <cstdint>

#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/VaDAzavIdid.h"

namespace RaZod {

// ---- creation and loading ----

// A new soft-sound handle (plain, or a player when isPlayer is 1), or -1. A template soft sound (>= 0) gives
// its channels, bits, rate and float flag in place of the arguments. Asynchronous: the data is made by a
// queued task, and the handle waits for it.
int MakeSoftSound(int isPlayer, int channels, int bits, int rate, std::int64_t sampleCount, int isFloat,
                  int templateHandle, int asyncFlag);
// A plain soft sound without template, with the library's asynchronous flag.
int MakeSoftSoundDefault(int channels, int bits, int rate, std::int64_t sampleCount, int isFloat);
// The body of MakeSoftSound on a made handle: 0 or -1 (the caller deletes the handle on failure).
int SetupSoftSoundHandle(int handle, int isPlayer, int channels, int bits, int rate, std::int64_t sampleCount,
                         int isFloat, int templateHandle, ASyncLoadData* context);
// Decodes a sound file (path, or the image when path is null) whole into a new plain soft sound; or -1.
int LoadSoftSound(const SoundLoadParams* params, const char16_t* path, const void* image, std::int64_t bytes,
                  int asyncFlag);
int LoadSoftSoundCore(const SoundLoadParams* params, int handle, const char16_t* path, const void* image,
                      std::int64_t bytes, ASyncLoadData* context);
// Gives a made handle its format and its data (plain) or its ring and sound buffer (player); 0 or -1.
int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat,
                     std::int64_t sampleCount);

// ---- queries, copies and conversions ----

// Each output may be null. -1 for a bad handle or a player.
int GetSoftSoundFormat(int handle, int* channels, int* bits, int* rate, int* isFloat);
std::int64_t GetSoftSoundSampleCount(int handle);
// Source and destination must agree in length, channels, bits and format tag (not in rate).
int CopySoftSoundData(int source, int destination);
// Integer (8 or 16 bits) to float and back; length and channels must agree.
int ConvertSoftSoundToFloat(int source, int destination);
int ConvertSoftSoundToInt(int source, int destination);
// The type's delete callback: frees the data, or ends the player's ring and buffer and leaves the list.
int ReleaseSoftSound(HandleHeader* record);

// ---- stretch and length conversion (float soft sounds of one or two channels) ----

// Fills every frame of the destination from the source at the destination's length, keeping the pitch:
// whole periods are cut out or repeated and joined with cross-fades. 0, or -1 for a refused pair.
int StretchSoftSoundToLength(int source, int destination);
// Fills every frame of the destination by resampling the source to the destination's length (pitch and
// duration change together). 0, or -1 for a refused pair.
int ResampleSoftSoundToLength(int source, int destination);
// The windowed-sinc weight of the length conversion at a distance of x / 128 frames (16384 = 1.0), and its
// sinc part alone.
int SoftSoundResampleWeight(std::int64_t x);
int SoftSoundSincPart(std::int64_t x);

// ---- the load-time pitch and speed change ----

// Moves the loop area of load params to where its positions lie after the params' time stretch (a pitch change
// keeps the length, so only the stretch counts); nothing without a stretch.
void StretchLoopArea(SoundLoadParams* params);
// Builds the target sound handle from a loaded soft sound with the params' pitch and time stretch: 0, or -1
// (no float copy), -2 / -3 (pitch soft sounds), -4 (stretch soft sound), -5 (no result), -6 (no WAVE image),
// -7 (the load of the result failed).
int ApplyLoadPitchAndSpeed(int targetHandle, const SoundLoadParams* params, int source, int bufferCount,
                           ASyncLoadData* context);

// The players' refill pass is ProcessSoftSoundPlayers (DxSoundSystem.h), their focus suspension
// SuspendSoftSoundPlayers (DxSoundHandle.h); a test or a feeder queues frames into playerRing, raises
// playerQueuedFrames under the "SoftSound" type lock, sets playerStarted and plays playerBuffer looping.

}  // namespace RaZod
