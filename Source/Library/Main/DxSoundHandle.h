// Sound handles: loading whole and streamed sounds with their loop points, stream refills, playback, the
// per-pass work of the playing lists, focus suspension, and every per-handle control.
//
// The sound layer must be started first (StartSoundSystem, DxSoundSystem.h); every call answers -1 while
// SoundOutputReady () is 0. A handle check finishes the handle's pending asynchronous load first, unless a load
// context is given: the calls that take one are also made from inside the handle's own load, which passes its
// queue entry (a direct call passes null). Loads run on the caller's thread or, when the library loads
// asynchronously, on a loading thread. The passes (RefillStreamSoundsAndBeeps, PrunePlayingSoundList and their
// kin, DxSoundSystem.h) run on the sound timer thread or, with one logical processor, in the message pump; the
// pump also calls SoundHandle_RunPumpPasses and SoundHandle_RunPumpMusic, and the window's activation changes
// call SoundHandle_ActivationChanged. Lock order: the "Sound" handle-type lock, then one list lock.
#pragma once

#include <cstdint>

#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/VaDAzavIdid.h"

namespace RaZod {

// ---- load settings ----

int SetSoundLoadDataType(int dataType);          // 0-3 (1 stored as 0); -1 for any other value
int SetSoundLoadIgnoreLoopArea(int flag);         // 0
// The game shell's name for the same setting: 1 keeps an effect a one-shot normal sound despite loop tags.
inline int SetSoundLoadKeepTypeFlag(int flag) { return SetSoundLoadIgnoreLoopArea(flag); }
void InitSoundLoadParams(SoundLoadParams* params);

// ---- loading ----

int LoadSoundFromMemImage(const void* image, std::int64_t bytes, int bufferCount, int shareHandle);
int LoadSoundFromMemImageWithParams(SoundLoadParams* params, int createHandle, int handle, const void* image,
                                    std::int64_t bytes, int bufferCount, int shareHandle, int asyncFlag,
                                    ASyncLoadData* context);
int LoadSoundMemByMemImageBase(SoundLoadParams* params, int handle, const void* image, std::int64_t bytes,
                               int bufferCount, int shareHandle, ASyncLoadData* context);
int LoadStreamSoundFile(const char* fileName);
int LoadStreamSoundFileWide(const char16_t* fileName);
int LoadSoundFileWithParams(SoundLoadParams* params, const char16_t* fileName, int bufferCount, int shareHandle,
                            int asyncFlag, ASyncLoadData* context);
int LoadSoundFileCore(SoundLoadParams* params, int handle, const char16_t* fullPath, int bufferCount,
                      int shareHandle, ASyncLoadData* context);
int CreateSoundBuffers(const Win32::WAVEFORMATEX* format, std::int64_t bytes, int kind, int count, int handle,
                       int sourceHandle, ASyncLoadData* context);
int DuplicateSoundHandle(int handle, int bufferCount);
// The image (DXFREE it) of a RIFF WAVE file around the format block and the data.
int BuildWaveFileImage(void** image, std::int64_t* imageBytes, const void* format, int formatBytes,
                       const void* data, std::int64_t dataBytes);
int MakeLoopTextFileName(const char16_t* path, char16_t* destination, std::size_t destinationBytes);
int ReadLoopTextFile(const char16_t* path, std::int64_t* start, std::int64_t* end);
// Parses the text of a loop file (its bytes as read, any BOM); 0 with a valid start < end, else -1.
int ParseLoopText(const void* text, std::int64_t bytes, std::int64_t* start, std::int64_t* end);
int LoadWholeFile(const char16_t* path, void** image, std::int64_t* bytes, int logFailure);
std::int64_t MillisecondsToSamples(int sampleRate, std::int64_t milliseconds);
std::int64_t SamplesToMilliseconds(int sampleRate, std::int64_t samples);

// ---- why a load failed ----

// The cause of the last load made on the calling thread that answered -1 at once: the sound output is not
// running (no fault of the sound's), the file could not be opened or read, the bytes are not a sound the
// converters decode, or a handle, buffer or block of memory could not be had. A load that succeeds, or that is
// queued for a loading thread, leaves SoundLoadFault_None.
enum SoundLoadFault : int {
    SoundLoadFault_None,
    SoundLoadFault_NoSoundSystem,
    SoundLoadFault_FileUnreadable,
    SoundLoadFault_NotDecodable,
    SoundLoadFault_NoResources,
};
SoundLoadFault GetLastSoundLoadFault();

// ---- handle creation and play preparation ----

// A new sound handle with its record set up (3D sounds joined to the 3D list); wantedHandle >= 0 asks for that
// handle's slot. -1 on failure.
int AddSoundHandle(int is3D, int keepOnDeleteAll, ASyncLoadData* context, int wantedHandle = -1);
// 0 ready, 1 the next buffer still plays (restart 0), -1 unusable.
int PrepareNextSoundBuffer(SoundHandleRecord* record, int restart);
// 0 ready (the ring buffer through *buffer), 1 the stream still plays (restart 0), -1 failure.
int PrepareStreamSoundPlay(int handle, SoundHandleRecord* record, int playType, int restart, SOUNDBUFFER** buffer);

// ---- streams ----

int AddSreamSound(SoundLoadParams* params, StreamData* source, int loopCount, int handle, int dataType,
                  int* callerMayClose, int shareHandle, ASyncLoadData* context);
int AddStreamSoundFromFile(SoundLoadParams* params, const char16_t* path, int loopCount, int handle, int dataType,
                           int shareHandle, ASyncLoadData* context);
int AddStreamSoundFromMemImage(SoundLoadParams* params, const void* image, std::int64_t bytes, int loopCount,
                               int handle, int dataType, int shareHandle, ASyncLoadData* context);
int ConvertToStreamSound(int handle);
int RefillStreamSound(int handle, ASyncLoadData* context);
int StreamSoundNextData(SoundHandleRecord* record, SoundLockCursor* cursor, int playPosition);
void FillStreamSilence(SoundHandleRecord* record, SoundLockCursor* cursor, std::int64_t bytes);
int UpdateStreamPlayedLength(int handle, int playPosition, ASyncLoadData* context);
int ReadWholeStream(StreamData* stream, void** memory, std::int64_t* bytes);
std::int64_t GetSoundTotalSamples(int handle);
std::int64_t GetStreamPlayedBytes(int handle);
std::int64_t GetStreamSoundPlayTime(int handle);

// ---- playback and passes ----

// Play type 0 waits (pumping) until the sound has stopped, 3 loops, any other value plays once.
int PlaySoundHandle(int handle, int playType, int restart);
int PlayStreamSoundHandle(int handle, int playType, int restart);
int DeleteFinishedAutoDeleteSounds();
int ProcessMusicHandles();
int SuspendSoundHandles(int suspend);
int SuspendSoftSoundPlayers(int suspend);
// The pump's sound passes (with one logical processor the four updates, always the auto-delete pass).
void SoundHandle_RunPumpPasses();
void SoundHandle_RunPumpMusic();
// A change of the window's focus: suspends (0 = lost) or resumes (1) unless the library runs while inactive.
void SoundHandle_ActivationChanged(int active);

// ---- controls ----

extern int VolumeCurveSelector;
int SetSoundVolumeCurve(int selector);
int SetSoundVolume255(int volume, int handle);
int SetSoundVolume(int volume, int handle);
int GetSoundChannelVolume(int channel, int handle);
int SetSoundPan(int pan, int handle);
int GetSoundPan(int handle);
int SetSoundFrequency(int frequency, int handle);
int GetSoundFrequency(int handle);
int SetSoundLoopStartSample(std::int64_t sample, int handle, ASyncLoadData* context);
int SetSoundLoopEndSample(std::int64_t sample, int handle, ASyncLoadData* context);
int SetSoundLoopStartTime(std::int64_t milliseconds, int handle, ASyncLoadData* context);
int SetSoundLoopEndTime(std::int64_t milliseconds, int handle, ASyncLoadData* context);
int SetSoundLoopRangeSamples(std::int64_t start, std::int64_t end, int handle, ASyncLoadData* context);
int SetSoundLoopRangeTime(std::int64_t start, std::int64_t end, int handle, ASyncLoadData* context);
std::int64_t GetSoundPlayPosition(int handle);
std::int64_t GetSoundPlayTime(int handle);
std::int64_t GetSoundLengthMs(int handle);
int SetSoundPlayPosition(std::int64_t bytes, int handle);
int SetSoundPlayTime(std::int64_t milliseconds, int handle);
int SetStreamSoundPlayPosition(std::int64_t bytes, int handle, ASyncLoadData* context);
int SetStreamSoundPlayTime(std::int64_t milliseconds, int handle);
int AcquireStreamSoundBuffer(int handle, SoundHandleRecord* record, SOUNDBUFFER** buffer, int takeOver);
int PrimeStreamSound(int handle, ASyncLoadData* context);
int CheckSoundHandlePlaying(int handle);
int CheckStreamSoundPlaying(int handle);
int StopSoundHandle(int handle, int mode);
int StopStreamSound(int handle, int mode);

// The record of a valid sound handle, its pending load finished unless a context is given; null otherwise
// (also while the output is not ready).
SoundHandleRecord* SoundHandle_Record(int handle, ASyncLoadData* context = nullptr);

}  // namespace RaZod
