// Per-handle sound controls: volume, pan, frequency, loop points, play position and time, the playing tests,
// stops, and a stream's buffer, position and priming.
#include <atomic>
#include <climits>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSoundHandleInternal.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"

namespace RaZod {

// Read only by SetSoundVolume255: zero picks a factor of 50 and any other value a factor of 10.
// SetSoundVolumeCurve stores any int here without a range check.
int VolumeCurveSelector = 0;

namespace {

// The buffer a query reaches: the one the last play used, or a stream's (possibly shared) ring.
SOUNDBUFFER* ReachedBuffer(int handle, SoundHandleRecord* r) {
    // A stream handle reaches its ring through AcquireStreamSoundBuffer without taking it over. So
    // the query gets null, and the caller answers -1, while another handle holds a shared ring.
    if (r->kind == 1) {
        SOUNDBUFFER* buffer = nullptr;
        return AcquireStreamSoundBuffer(handle, r, &buffer, 0) == 0 ? buffer : nullptr;
    }
    // A currentBuffer outside 0..SoundBufferMax-1 falls back to buffer 0, so the index never
    // leaves the array.
    const int index = r->currentBuffer >= 0 && r->currentBuffer < SoundBufferMax ? r->currentBuffer : 0;
    return &r->buffers[index];
}

// Caps the count at SoundBufferMax so every loop over r->buffers stays inside the array, whatever
// bufferCount holds.
int BufferCount(const SoundHandleRecord* r) { return r->bufferCount < SoundBufferMax ? r->bufferCount : SoundBufferMax; }

// Every buffer gets the same level, and every entry of channelVolumeDb is overwritten with that
// level.
void SetAllVolumes(SoundHandleRecord* r, int level) {
    for (int i = 0; i < BufferCount(r); ++i) SetSoundBufferVolume(&r->buffers[i], level);
    for (int& v : r->channelVolumeDb) v = level;
}

enum class LoopPoint { Start, End };

// Sets or clears one loop point of the handle's first stream entry, under the "Sound" type lock. A
// sample of -1 clears the point. Any other sample must be below the sound's total sample count:
// with 44100 samples, 44099 is accepted and 44100 is refused.
int SetLoopPointSample(LoopPoint which, std::int64_t sample, int handle, ASyncLoadData* context) {
    if (!SoundSystem_IsStarted() || !SoundOutputReady()) return -1;
    if (!SoundHandle_LockType()) return -1;
    int result = -1;
    SoundHandleRecord* r = SoundHandle_Record(handle, context);
    // A null record or an out-of-range sample skips every branch, so the result stays -1 and the
    // lock is still released below.
    if (r && (sample == -1 || sample < SoundHandle_TotalSamples(r))) {
        // Clearing resets the start to sample 0 with loopCount 0, or the end to -1.
        if (sample == -1) {
            if (which == LoopPoint::Start) {
                r->streamEntries[0].loopStartSample = 0;
                r->streamEntries[0].loopCount = 0;
            } else {
                r->streamEntries[0].loopEndSample = -1;
            }
            result = 0;
        } else if (r->kind == 0 && (context || ConvertToStreamSound(handle) != 0 ||
                                    !(r = SoundHandle_Record(handle)))) {
            result = -1;
        } else if (r->streamEntryCount > 1) {
            Log_AddTextUtf16(which == LoopPoint::Start
                                 ? u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n"
                                 : u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n");
        } else if (which == LoopPoint::Start) {
            StreamSoundEntry& entry = r->streamEntries[0];
            // The start is kept both in the entry and in its converter, and loopCount becomes -1.
            entry.loopStartSample = sample;
            SoundConvert_SetLoopStart(&entry.converter, sample);
            entry.loopCount = -1;
            result = 0;
        } else {
            r->streamEntries[0].loopEndSample = sample;
            // If the refill has already written past the new end, the played length is brought up
            // to date and the stream is repositioned at it. Example: nBlockAlign 4 and 40000
            // written bytes give 10000 frames, so an end at 8000 triggers the reposition.
            const std::int64_t a = r->format.nBlockAlign;
            if (a > 0 && r->streamEntryWrittenBytes / a > sample) {
                SoundHandle_UpdatePlayedLength(handle, r, -1);
                SetStreamSoundPlayPosition(r->streamPlayedBytes, handle, context);
            }
            result = 0;
        }
    }
    SoundHandle_UnlockType();
    return result;
}

// -1 passes through unchanged as the clear request. Any other time is turned into samples at the
// handle's own rate; that record is fetched before SetLoopPointSample takes the lock.
int SetLoopPointTime(LoopPoint which, std::int64_t milliseconds, int handle, ASyncLoadData* context) {
    std::int64_t sample = -1;
    if (milliseconds != -1) {
        SoundHandleRecord* r = SoundHandle_Record(handle, context);
        if (!r) return -1;
        sample = MillisecondsToSamples(static_cast<int>(r->format.nSamplesPerSec), milliseconds);
    }
    return SetLoopPointSample(which, sample, handle, context);
}

}  // namespace

// Affects only volumes set after this call; levels already applied stay as they are.
int SetSoundVolumeCurve(int selector) {
    VolumeCurveSelector = selector;
    return 0;
}

// Maps 0..255 onto hundredths of a decibel, log10(volume/255) * factor * 100. Example: 128 with
// factor 50 gives log10(0.502) * 5000 ≈ -1496, and with factor 10 about -299. 0 or a negative
// volume gives the floor of -10000.
int SetSoundVolume255(int volume, int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    if (volume < 0) volume = 0;
    int level = -10000;
    if (volume > 0) {
        const double factor = VolumeCurveSelector != 0 ? 10.0 : 50.0;
        const double db = Log10Double(static_cast<double>(volume) / 255.0) * factor * 100.0;
        // A very small ratio can go below -10000 and is pinned to the floor.
        level = db < -10000.0 ? -10000 : static_cast<int>(db);
    }
    SetAllVolumes(r, level);
    return 0;
}

// The level is the volume minus 10000, so a volume of 10000 gives 0 and 0 gives -10000. The
// subtraction is done in 64 bits so that INT_MIN cannot overflow before the clamp.
int SetSoundVolume(int volume, int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    const std::int64_t level = static_cast<std::int64_t>(volume) - 10000;
    SetAllVolumes(r, level < -10000 ? -10000 : static_cast<int>(level));
    return 0;
}

int GetSoundChannelVolume(int channel, int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    // The unsigned cast rejects negative channels as well as those above 7.
    if (!r || static_cast<unsigned>(channel) > 7) return -1;
    SOUNDBUFFER* buffer = ReachedBuffer(handle, r);
    int volume = 0;
    if (!buffer || GetSoundBufferChannelVolume(buffer, channel, &volume) != 0) return -1;
    // Adds back the 10000 that SetSoundVolume subtracts, so a volume set there reads back
    // unchanged.
    return volume + 10000;
}

int SetSoundPan(int pan, int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    // Pan is clamped to -10000..10000 and kept in the record as well as in each buffer.
    pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
    for (int i = 0; i < BufferCount(r); ++i) SetSoundBufferPan(&r->buffers[i], pan);
    r->pan = pan;
    return 0;
}

int GetSoundPan(int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    SOUNDBUFFER* buffer = ReachedBuffer(handle, r);
    int pan = 0;
    if (!buffer || GetSoundBufferPan(buffer, &pan) != 0) return -1;
    return pan;
}

int SetSoundFrequency(int frequency, int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    // -1 is turned into 0 before it reaches the buffers and baseFrequency.
    if (frequency == -1) frequency = 0;
    for (int i = 0; i < BufferCount(r); ++i) SetSoundBufferFrequency(&r->buffers[i], frequency);
    r->baseFrequency = frequency;
    return 0;
}

int GetSoundFrequency(int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    SOUNDBUFFER* buffer = ReachedBuffer(handle, r);
    int frequency = 0;
    if (!buffer || GetSoundBufferFrequency(buffer, &frequency) != 0) return -1;
    return frequency;
}

int SetSoundLoopStartSample(std::int64_t sample, int handle, ASyncLoadData* context) {
    return SetLoopPointSample(LoopPoint::Start, sample, handle, context);
}
int SetSoundLoopEndSample(std::int64_t sample, int handle, ASyncLoadData* context) {
    return SetLoopPointSample(LoopPoint::End, sample, handle, context);
}
int SetSoundLoopStartTime(std::int64_t milliseconds, int handle, ASyncLoadData* context) {
    return SetLoopPointTime(LoopPoint::Start, milliseconds, handle, context);
}
int SetSoundLoopEndTime(std::int64_t milliseconds, int handle, ASyncLoadData* context) {
    return SetLoopPointTime(LoopPoint::End, milliseconds, handle, context);
}

int SetSoundLoopRangeSamples(std::int64_t start, std::int64_t end, int handle, ASyncLoadData* context) {
    // The start is set first; if setting the end then fails, the new start stays in place.
    if (!(start < end)) return -1;
    if (SetSoundLoopStartSample(start, handle, context) != 0) return -1;
    return SetSoundLoopEndSample(end, handle, context) != 0 ? -1 : 0;
}

int SetSoundLoopRangeTime(std::int64_t start, std::int64_t end, int handle, ASyncLoadData* context) {
    // Same order as the sample form: both times are converted on the handle's rate, the start is
    // applied first and stays set if the end fails.
    if (!(start < end)) return -1;
    if (SetSoundLoopStartTime(start, handle, context) != 0) return -1;
    return SetSoundLoopEndTime(end, handle, context) != 0 ? -1 : 0;
}

std::int64_t GetSoundPlayPosition(int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    // Stream handles report the bytes played so far rather than the ring's position.
    if (r->kind == 1) return GetStreamPlayedBytes(handle);
    std::int64_t bytes = 0;
    if (GetSoundBufferPosition(ReachedBuffer(handle, r), &bytes, nullptr) != 0) return -1;
    return bytes;
}

std::int64_t GetSoundPlayTime(int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    if (r->kind == 1) return GetStreamSoundPlayTime(handle);
    std::int64_t bytes = 0;
    // The buffer's byte position is divided by the block size before conversion. Example: 176400
    // bytes with nBlockAlign 4 is 44100 frames, one second at 44100 Hz.
    if (r->format.nBlockAlign == 0 || GetSoundBufferPosition(ReachedBuffer(handle, r), &bytes, nullptr) != 0) return -1;
    return SamplesToMilliseconds(static_cast<int>(r->format.nSamplesPerSec), bytes / r->format.nBlockAlign);
}

std::int64_t GetSoundLengthMs(int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    const std::int64_t total = SoundHandle_TotalSamples(r);
    // A negative total is passed on as -1 rather than converted.
    if (total < 0) return -1;
    return SamplesToMilliseconds(static_cast<int>(r->format.nSamplesPerSec), total);
}

int SetSoundPlayPosition(std::int64_t bytes, int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    if (r->kind == 1) return SetStreamSoundPlayPosition(bytes, handle, nullptr);
    // For buffer sounds the byte position is narrowed to 32 bits.
    return SetSoundBufferPosition(ReachedBuffer(handle, r), static_cast<std::uint32_t>(bytes));
}

int SetSoundPlayTime(std::int64_t milliseconds, int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    if (r->kind == 1) return SetStreamSoundPlayTime(milliseconds, handle);
    const std::int64_t frames = MillisecondsToSamples(static_cast<int>(r->format.nSamplesPerSec), milliseconds);
    // nBlockAlign is a 16-bit field, so a frame count at most INT64_MAX / 65536 keeps frames *
    // nBlockAlign inside 64 bits.
    if (frames > INT64_MAX / 65536) return -1;
    return SetSoundBufferPosition(ReachedBuffer(handle, r), frames * r->format.nBlockAlign);
}

int SetStreamSoundPlayTime(std::int64_t milliseconds, int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    const std::int64_t frames = MillisecondsToSamples(static_cast<int>(r->format.nSamplesPerSec), milliseconds);
    if (frames > INT64_MAX / 65536) return -1;
    return SetStreamSoundPlayPosition(frames * r->format.nBlockAlign, handle, nullptr);
}

// Stops the stream outside the type lock, remembering whether it played, and then resets its
// counters under the lock. The position must be non-negative, at most streamTotalSamples frames,
// and the handle must have at most one entry. A stream that was playing is restarted with its
// saved play type even when the position was refused.
int SetStreamSoundPlayPosition(std::int64_t bytes, int handle, ASyncLoadData* context) {
    SoundHandleRecord* checked = SoundHandle_Record(handle, context);
    const bool wasPlaying = checked && SoundHandle_StreamPlaying(handle, checked) == 1;
    if (checked) SoundHandle_StopStream(handle, checked, 0);
    if (!SoundSystem_IsStarted() || !SoundOutputReady()) return -1;
    if (!SoundHandle_LockType()) return -1;
    SoundHandleRecord* r = SoundHandle_Record(handle, context);
    bool ok = false;
    if (r && r->format.nBlockAlign > 0 && bytes >= 0) {
        // A negative position would send the decoder and the refill before the data: refused.
        const std::int64_t frames = bytes / r->format.nBlockAlign;
        if (frames <= r->streamTotalSamples && r->streamEntryCount <= 1) {
            r->streamEntryPlays = 0;
            r->streamLoopPending = 0;
            r->streamCurrentEntry = 0;
            r->streamPlayedBytes = bytes;
            r->streamEntryWrittenBytes = bytes;
            // Clearing streamActive makes PrimeStreamSound run again at the next play, seeking the
            // converter to the new streamEntryWrittenBytes.
            r->streamActive = 0;
            ok = true;
        }
    }
    const int playType = r ? r->streamPlayType : 0;
    SoundHandle_UnlockType();
    if (wasPlaying) PlayStreamSoundHandle(handle, playType, 0);
    return ok ? 0 : -1;
}

// A buffer sound always owns buffers[0]. A stream uses its own ring or that of streamSourceHandle.
// The claim moves the user field from -1 to this handle, and a handle that already holds it
// succeeds too. With takeOver the current holder is stopped and the claim is handed to this
// handle; without it the answer is -1, with *out already set.
int AcquireStreamSoundBuffer(int handle, SoundHandleRecord* r, SOUNDBUFFER** out, int takeOver) {
    if (r->kind == 0) {
        if (out) *out = &r->buffers[0];
        return 0;
    }
    SoundHandleRecord* owner = r;
    if (r->streamSourceHandle != -1) {
        owner = SoundHandle_Record(r->streamSourceHandle);
        if (!owner) return -1;
    }
    if (out) *out = &owner->buffers[0];
    // The refill pass asks on the timer thread while the game's thread plays and checks: the ring is claimed
    // and handed over atomically.
    std::atomic_ref<int> user(owner->streamBufferUser);
    int current = -1;
    if (user.compare_exchange_strong(current, handle, std::memory_order_acq_rel) || current == handle) return 0;
    if (!takeOver) return -1;
    StopStreamSound(current, 0);
    user.store(handle, std::memory_order_release);
    return 0;
}

// Resets the ring and refill cursors, seeks the current entry's converter to the written position
// and fills the ring. It returns 0 without doing anything for non-stream handles, handles without
// entries, a stream already playing (direct calls), a ring it cannot claim, or a stream already
// active.
int PrimeStreamSound(int handle, ASyncLoadData* context) {
    if (!SoundSystem_IsStarted() || !SoundOutputReady()) return -1;
    SoundHandleRecord* r = SoundHandle_Record(handle, context);
    if (!r || r->kind != 1 || r->streamEntryCount <= 0) return 0;
    if (!context && SoundHandle_StreamPlaying(handle, r) == 1) return 0;
    SOUNDBUFFER* buffer = nullptr;
    if (AcquireStreamSoundBuffer(handle, r, &buffer, 0) != 0 || r->streamActive) return 0;
    SetSoundBufferPosition(buffer, 0);
    r->streamWritePos = -800;
    r->streamRefillBound = -1;
    r->streamLastPlayPos = 0;
    r->streamEndReached = 0;
    if (r->streamCurrentEntry < 0 || r->streamCurrentEntry >= r->streamEntryCount) {
        // A stopped end phase left the stream behind its last entry: it starts again at the top.
        r->streamCurrentEntry = 0;
        r->streamEntryWrittenBytes = 0;
        r->streamEntryPlays = 0;
    }
    // The converter works in samples: streamEntryWrittenBytes / nBlockAlign, for example 8000
    // bytes with block 4 is sample 2000.
    if (r->format.nBlockAlign > 0)
        SoundConvert_Seek(&r->streamEntries[r->streamCurrentEntry].converter,
                          r->streamEntryWrittenBytes / r->format.nBlockAlign);
    if (SoundHandle_LockType()) {
        r->streamActive = 1;
        SoundHandle_UnlockType();
    }
    RefillStreamSound(handle, context);
    return 0;
}

int CheckSoundHandlePlaying(int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    if (r->kind == 1) return SoundHandle_StreamPlaying(handle, r);
    for (int i = 0; i < BufferCount(r); ++i) {
        // A buffer whose state was saved by a suspension answers from that saved flag, not from
        // the paused buffer.
        if (r->suspendSaved[i]) {
            if (r->suspendWasPlaying[i]) return 1;
        } else if (IsSoundBufferPlaying(&r->buffers[i]) != 0) {
            return 1;
        }
    }
    return 0;
}

int CheckStreamSoundPlaying(int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    return SoundHandle_StreamPlaying(handle, r);
}

// Answers 0 while the ring belongs to another handle. The owner is read straight from
// Handle_GetRecord, and its saved suspension state takes precedence over the buffer.
int SoundHandle_StreamPlaying(int handle, SoundHandleRecord* r) {
    SOUNDBUFFER* buffer = nullptr;
    if (AcquireStreamSoundBuffer(handle, r, &buffer, 0) != 0) return 0;
    SoundHandleRecord* owner = r->streamSourceHandle == -1
                                   ? r
                                   : reinterpret_cast<SoundHandleRecord*>(Handle_GetRecord(r->streamSourceHandle));
    if (owner && owner->suspendSaved[0]) return owner->suspendWasPlaying[0] ? 1 : 0;
    return IsSoundBufferPlaying(buffer) != 0 ? 1 : 0;
}

// Mode 0 stops every playing buffer at once and clears its saved suspension state. Any other mode
// lets a playing buffer run out: under the own mixer or XAudio2 its loop flag is cleared, and
// otherwise it is stopped and started again through PlaySoundBuffer with 0. A failed playing test
// returns -1 at once, leaving the remaining buffers untouched.
int StopSoundHandle(int handle, int mode) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    if (r->kind == 1) return StopStreamSound(handle, mode);
    for (int i = 0; i < BufferCount(r); ++i) {
        SOUNDBUFFER* buffer = &r->buffers[i];
        if (mode == 0) {
            r->suspendSaved[i] = 0;
            r->suspendWasPlaying[i] = 0;
        }
        const int playing = IsSoundBufferPlaying(buffer);
        if (playing < 0) return -1;
        if (playing != 1) continue;
        if (mode == 0) {
            StopSoundBuffer(buffer, 1);
        } else if (OwnMixerActive || XAudio2OutputActive) {
            buffer->loop = 0;  // it stops by itself at the end of its data
        } else {
            StopSoundBuffer(buffer, 0);
            PlaySoundBuffer(buffer, 0);
        }
    }
    return 0;
}

int StopStreamSound(int handle, int mode) {
    // Unlike the handle check alone, this also refuses while the sound layer is not started or the
    // output is not ready.
    if (!SoundSystem_IsStarted() || !SoundOutputReady()) return -1;
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    return SoundHandle_StopStream(handle, r, mode);
}

// The played length is updated under the lock before anything changes, so the position survives
// the stop. Mode 1 only sets streamAdvanceMode and turns play type 3 into 1. Other modes give back
// a shared ring claim and stop a playing buffer. When another handle holds the ring, nothing is
// done and 0 is returned.
int SoundHandle_StopStream(int handle, SoundHandleRecord* r, int mode) {
    if (!SoundHandle_LockType()) return -1;
    SoundHandle_UpdatePlayedLength(handle, r, -1);
    SOUNDBUFFER* buffer = nullptr;
    int result = 0;
    if (AcquireStreamSoundBuffer(handle, r, &buffer, 0) == 0) {
        if (mode == 1) {
            r->streamAdvanceMode = 1;
            if (r->streamPlayType == 3) r->streamPlayType = 1;
        } else {
            if (r->streamSourceHandle != -1) {
                auto* owner = reinterpret_cast<SoundHandleRecord*>(Handle_GetRecord(r->streamSourceHandle));
                if (owner) std::atomic_ref<int>(owner->streamBufferUser).store(-1, std::memory_order_release);
            }
            const int playing = IsSoundBufferPlaying(buffer);
            if (playing < 0) {
                result = -1;
            } else if (playing == 1) {
                StopSoundBuffer(buffer, 1);
                r->suspendSaved[0] = 0;
                r->suspendWasPlaying[0] = 0;
            }
        }
    }
    SoundHandle_UnlockType();
    return result;
}

}  // namespace RaZod
