// Helpers shared by the sound-handle sources: the "Sound" type lock, memory streams over images, rounding.
#pragma once

#include <cstdint>

#include "Library/Main/DxSoundHandle.h"

namespace RaZod {

inline CriticalSectionRecord* SoundTypeLock() { return &HandleManageArray[HandleType_Sound].Lock; }

// Locks the "Sound" type while it exists; false (nothing locked) once it is gone.
bool SoundHandle_LockType();
void SoundHandle_UnlockType();

// A memory stream over an image as a StreamData; false when the image is too large or no stream can be made.
bool SoundHandle_OpenMemoryStream(const void* image, std::int64_t bytes, StreamData* stream);
void SoundHandle_CloseStream(StreamData* stream);

// Notes the cause of the running load's failure on this thread (GetLastSoundLoadFault); the first noted stands.
void NoteSoundLoadFault(SoundLoadFault fault);

// Opens a converter over a stream with the load parameters' three words; 0 or -1 (the load's fault noted as
// not decodable).
int SoundHandle_OpenConverter(SoundConvert* converter, const StreamData* stream, const SoundLoadParams* params);

// Rounding to whole frames of a bytes.
inline std::int64_t RoundUpTo(std::int64_t value, std::int64_t a) { return a > 0 ? (value + a - 1) / a * a : value; }
inline std::int64_t RoundDownTo(std::int64_t value, std::int64_t a) { return a > 0 ? value / a * a : value; }

// Playing tests and stops that work on a record already checked (inside a load, or under the type lock).
int SoundHandle_StreamPlaying(int handle, SoundHandleRecord* record);
int SoundHandle_StopStream(int handle, SoundHandleRecord* record, int mode);
std::int64_t SoundHandle_TotalSamples(const SoundHandleRecord* record);
int SoundHandle_UpdatePlayedLength(int handle, SoundHandleRecord* record, int playPosition);

// Closes an entry's converter and source and frees its memory.
void FreeStreamEntry(StreamSoundEntry* entry);

// The stop step of a sound handle's deletion.
void SoundHandle_StopForDelete(SoundHandleRecord* record);
// The stream part of the refill pass: every active stream on StreamSoundList (its lock taken here).
void SoundHandle_RefillActiveStreams();
// The pruning test of a stream: 1 while it plays (or counts as playing).
int SoundHandle_StreamStillPlaying(int handle);

}  // namespace RaZod
