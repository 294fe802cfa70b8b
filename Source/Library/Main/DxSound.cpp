// The sound-buffer layer: creation, sharing, play state, positions, rate, gain and pan, locks and 3D values.
#include "Library/Main/DxSound.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSoundWin.h"

namespace RaZod {

// Defined with the mixer: whether MixerLock exists (InitializeSoundMixer ran).
int SoundMixer_IsInitialized();

namespace {

// Rounds up to the next multiple of 16. For example, an address ending 0x1001 gives 0x1010, and an
// address ending 0x1010 stays unchanged.
unsigned char* AlignUp16(unsigned char* p) {
    return reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(p) + 15) & ~std::uintptr_t{15});
}

// Bytes one sample occupies as the mixer reads it: 16-bit and 24-bit data, any other width one byte.
int MixerSampleBytes(int bitsPerSample) { return bitsPerSample == 16 ? 2 : bitsPerSample == 24 ? 3 : 1; }

// The mixer reads channels 0 and 1 of every frame at block-align steps: a frame must hold what it reads.
bool UsableFormat(const Win32::WAVEFORMATEX& format) {
    if (format.nChannels == 0 || format.nBlockAlign == 0) return false;
    // For example, stereo 16-bit data needs nBlockAlign of at least 4; mono 8-bit data needs at
    // least 1.
    const int read = (format.nChannels == 1 ? 1 : 2) * MixerSampleBytes(format.wBitsPerSample);
    return format.nBlockAlign >= read;
}

// A double taken to 64 bits, truncated toward zero and held inside the range.
std::int64_t ClampToInt64(double x) {
    // A NaN fails this comparison, so it also returns the maximum.
    if (!(x < 9.2e18)) return std::numeric_limits<std::int64_t>::max();
    if (!(x > -9.2e18)) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// 10 to the power of x hundredths of a decibel, as a linear gain.
float Pow10Db(int x) { return PowFloat(10.0f, static_cast<float>(x) / 100.0f / 20.0f); }

// Maps a pan in hundredths of a decibel to -1..1. The outer values and 0 are exact; any other
// value gives 1 - 10^(-|pan|/2000) with the sign of pan. For example, a pan of 2000 gives 0.9.
float PanRule(int pan) {
    if (pan == -10000) return -1.0f;
    if (pan == 10000) return 1.0f;
    if (pan == 0) return 0.0f;
    // The magnitude is taken in 64 bits so that negating the smallest int cannot overflow. It is
    // then held to 10000000 before use.
    const std::int64_t magnitude = pan < 0 ? -static_cast<std::int64_t>(pan) : pan;
    const int attenuation = magnitude > 10000000 ? 10000000 : static_cast<int>(magnitude);
    const float factor = 1.0f - Pow10Db(-attenuation);
    return pan < 0 ? -factor : factor;
}

// At or below -10000 the level is silence; otherwise it is 10^(volume/2000). For example, -2000
// gives 0.1 and -600 gives about 0.5.
float LevelOf(int volume) { return volume <= -10000 ? 0.0f : Pow10Db(volume); }

// A linear level in hundredths of a decibel, held to -10000..0.
int LevelToDb(float level) {
    // Zero, negative and NaN levels all become -10000.
    if (!(level > 0.0f)) return -10000;
    // This is the inverse of LevelOf, so level 0.1 gives -2000. Any level above 1 gives a positive
    // dB value, which is held to 0.
    const double db = 2000.0 * Log10Double(static_cast<double>(level));
    if (db >= 0.0) return 0;
    if (db <= -10000.0) return -10000;
    return static_cast<int>(db);
}

// Gain and pan of a 3D buffer for the own mixer: channel 0 and 1 levels, bent by the 3D pan and gain,
// weighted by the buffer's pan; the louder side gives the gain, the ratio of the sides the pan.
void Compute3DFactors(const SOUNDBUFFER* buffer, float* volumeFactor, float* panFactor) {
    float left = LevelOf(buffer->volume[0]);
    float right = LevelOf(buffer->volume[1]);
    // A source on the listener's left (pan below 0) fades the right side, and the other way round.
    if (buffer->pan3D < 0.0f) right *= 1.0f + buffer->pan3D;
    // The 3D pan ranges over -1..1 in effect. For example, a pan3D of -0.5 halves the right level
    // and leaves the left one alone.
    if (buffer->pan3D > 0.0f) left *= 1.0f - buffer->pan3D;
    left *= buffer->volume3DFactor;
    right *= buffer->volume3DFactor;
    const int pan = buffer->pan < -10000 ? -10000 : buffer->pan > 10000 ? 10000 : buffer->pan;
    // A positive pan weakens only the left side, and a negative pan only the right side. For
    // example, a pan of 5000 gives weights 0.5 and 1.
    const float weightLeft = static_cast<float>(pan > 0 ? 10000 - pan : 10000) / 10000.0f;
    const float weightRight = static_cast<float>(pan < 0 ? 10000 + pan : 10000) / 10000.0f;
    // The round trip through LevelToDb holds each side to the range LevelOf can give: levels above
    // 1 become 1, and anything below -10000 becomes silence.
    left = LevelOf(LevelToDb(left)) * weightLeft;
    right = LevelOf(LevelToDb(right)) * weightRight;
    const float louder = left > right ? left : right;
    const float quieter = left > right ? right : left;
    *volumeFactor = louder;
    // A louder right side gives a positive pan. For example, left 0.5 and right 1 give volume 1
    // and pan 0.5.
    if (louder <= 0.0f || left == right) {
        *panFactor = 0.0f;
    } else {
        const float fall = 1.0f - quieter / louder;
        *panFactor = right > left ? fall : -fall;
    }
}

// Returns false without locking until the mixer is initialized. Callers then skip UnlockMixer and
// work unlocked.
bool LockMixer() {
    if (!SoundMixer_IsInitialized()) return false;
    CRITICALSECTION_LOCK(&MixerLock);
    return true;
}
void UnlockMixer() { CRITICALSECTION_UNLOCK(&MixerLock); }

// Takes the buffer off MixerPlayList (lock held).
void UnlinkFromMixer(SOUNDBUFFER* buffer) {
    // The flag makes the removal happen once, so stopping an unlisted buffer is harmless.
    if (buffer->inMixerList) {
        buffer->inMixerList = 0;
        PointerList_Remove(&buffer->mixerListNode);
    }
}

// The resampling switch of a new rate, as the rate setter and a duplicate's copied rate need it.
void SwitchResampling(SOUNDBUFFER* buffer, int frequency) {
    // A positive rate that differs from the data rate turns resampling on, with the fractional
    // position starting at the feed position.
    const int dataRate = static_cast<int>(buffer->format.nSamplesPerSec);
    if (frequency > 0 && frequency != dataRate) {
        buffer->resampling = 1;
        buffer->resamplePosition = static_cast<double>(buffer->feedPosition);
    } else if (std::fabs(buffer->resamplePosition - static_cast<double>(buffer->feedPosition)) < 0.0001) {
        buffer->resampling = 0;
    }
}

// With the own mixer, this reads the mixer's playing flag; otherwise it asks the platform.
int PlayTestForRefresh(SOUNDBUFFER* buffer) {
    if (OwnMixerActive) return Sound_LoadRelaxed(buffer->playing);
    return PlatformIsSoundBufferPlaying(buffer);
}

// The 3D refresh that waits until the buffer plays.
void Refresh3DWhenPlaying(SOUNDBUFFER* buffer) {
    // A valid buffer that is not playing keeps params3DChanged set, so a later
    // RefreshSoundBuffer3D can still apply the values.
    if (buffer->valid && PlayTestForRefresh(buffer) != 1) return;
    if (buffer->valid && buffer->is3D && buffer->params3DChanged) {
        if (PlatformRefresh3DSoundBuffer(buffer, 0) == 0) buffer->params3DChanged = 0;
    }
}

int Set3DVector(SOUNDBUFFER* buffer, float stored[3], const float value[3],
                int (*platform)(SOUNDBUFFER*, const float*)) {
    if (!buffer->is3D) return -1;
    // A change below 0.001 on every axis counts as none: it returns 0 without calling the platform
    // or marking a refresh.
    if (std::fabs(value[0] - stored[0]) < 0.001f && std::fabs(value[1] - stored[1]) < 0.001f &&
        std::fabs(value[2] - stored[2]) < 0.001f)
        return 0;
    stored[0] = value[0];
    stored[1] = value[1];
    stored[2] = value[2];
    if (platform(buffer, value) != 0) return -1;
    buffer->params3DChanged = 1;
    Refresh3DWhenPlaying(buffer);
    return 0;
}

}  // namespace

// ---- wave data ----

SoundWaveData* AllocSoundWaveData(std::uint64_t size, int secondArea) {
    // The block holds the header, up to 15 bytes of alignment padding, then size bytes of data.
    // With a second area, it also holds another pad and 2 * size bytes. The first check keeps size
    // * 3 plus the overhead within 64 bits.
    constexpr std::uint64_t slack = sizeof(SoundWaveData) + 64;
    if (size > (std::numeric_limits<std::uint64_t>::max() - slack) / 3) return nullptr;
    std::uint64_t total = sizeof(SoundWaveData) + 15 + size;
    if (secondArea) total += 15 + size * 2;
    // On targets with a 32-bit size_t, a total that fits in 64 bits can still be too large to
    // request.
    if (total > std::numeric_limits<std::size_t>::max()) return nullptr;
    auto* block = static_cast<unsigned char*>(DXALLOC(static_cast<std::size_t>(total)));
    if (!block) return nullptr;
    auto* wave = reinterpret_cast<SoundWaveData*>(block);
    unsigned char* data = AlignUp16(block + sizeof(SoundWaveData));
    // Both data areas live inside the one allocation, so a single free releases the header and the
    // data together.
    wave->Data = data;
    wave->SecondData = secondArea ? AlignUp16(data + size) : nullptr;
    wave->Size = size;
    // The creator holds the first reference, and each RetainSoundWaveData call adds one.
    wave->RefCount = 1;
    return wave;
}

SoundWaveData* RetainSoundWaveData(SoundWaveData* wave) {
    if (wave) ++wave->RefCount;
    return wave;
}

void ReleaseSoundWaveData(SoundWaveData* wave) {
    if (!wave) return;
    // The block is freed only when the last reference goes, so duplicates sharing the data outlive
    // their source.
    if (--wave->RefCount == 0) DXFREE(wave);
}

// ---- creation and release ----

int InitSoundBuffer(SOUNDBUFFER* buffer, std::int64_t bytes, const Win32::WAVEFORMATEX* format,
                    SOUNDBUFFER* source, int is3D) {
    // Initialising an already valid buffer is refused. Every early return below leaves valid at 0,
    // so a failed call can be retried.
    if (buffer->valid) return -1;
    if (source) {
        if (!source->valid) return -1;
        // When a source is given, its format replaces the format argument and bytes is ignored.
        format = &source->format;
    } else {
        if (!format || bytes < 0) return -1;
    }
    if (!UsableFormat(*format)) return -1;
    // Partial frames are dropped. For example, 10 bytes with an nBlockAlign of 4 give 2 frames.
    const std::int64_t frames = source ? source->sampleCount : bytes / format->nBlockAlign;
    if (frames > std::numeric_limits<std::int32_t>::max()) return -1;

    buffer->waveData = nullptr;
    buffer->platformPlayState = 0;
    buffer->platformPlayTime = 0;
    buffer->is3D = is3D;
    if (OwnMixerActive) {
        if (source) {
            if (!source->waveData) return -1;
            // With the own mixer, a duplicate shares the source's data through a new reference
            // instead of copying it.
            buffer->waveData = RetainSoundWaveData(source->waveData);
        } else {
            // A fresh own-mixer buffer gets exactly bytes of data and no second area.
            buffer->waveData = AllocSoundWaveData(static_cast<std::uint64_t>(bytes), 0);
            if (!buffer->waveData) return -1;
        }
    } else if (PlatformCreateSoundBuffer(buffer, bytes, format, source, is3D) != 0) {
        ReleaseSoundWaveData(buffer->waveData);
        buffer->waveData = nullptr;
        return -1;
    }

    // Both output modes start a buffer stopped, at frame 0, at full level, centred and without a
    // clock anchor.
    Sound_StoreRelaxed(buffer->playing, 0);
    Sound_StoreRelaxed(buffer->playPosition, 0u);
    buffer->feedPosition = 0;
    buffer->resamplePosition = 0.0;
    buffer->resampling = 0;
    buffer->loop = 0;
    Sound_StoreRelaxed(buffer->panFactor, 0.0f);
    Sound_StoreRelaxed(buffer->volumeFactor, 1.0f);
    buffer->clockAnchorValid = 0;
    buffer->clockStart = 0;
    // With frequencySet cleared, GetSoundBufferPosition may estimate the play position from the
    // output clock.
    buffer->frequencySet = 0;
    buffer->inMixerList = 0;

    if (source) {
        buffer->pan = source->pan;
        std::memcpy(buffer->volume, source->volume, sizeof buffer->volume);
        Sound_StoreRelaxed(buffer->frequency, Sound_LoadRelaxed(source->frequency));
        buffer->sampleCount = source->sampleCount;
        buffer->format = source->format;
        if (OwnMixerActive) {
            // The copy sounds as its source does: the same gain, pan and rate.
            Sound_StoreRelaxed(buffer->volumeFactor, Sound_LoadRelaxed(source->volumeFactor));
            Sound_StoreRelaxed(buffer->panFactor, Sound_LoadRelaxed(source->panFactor));
            SwitchResampling(buffer, Sound_LoadRelaxed(buffer->frequency));
        }
    } else {
        buffer->pan = 0;
        std::memset(buffer->volume, 0, sizeof buffer->volume);
        // -1 marks the rate as unset, and GetSoundBufferFrequency then reports the data's own
        // rate.
        Sound_StoreRelaxed(buffer->frequency, -1);
        buffer->sampleCount = static_cast<int>(frames);
        buffer->format = *format;
    }

    if (is3D) {
        buffer->params3DChanged = 1;
        // If the platform 3D set-up fails, everything created so far is released and the buffer
        // stays invalid.
        if (!OwnMixerActive && PlatformSetup3DSoundBuffer(buffer, source, is3D) != 0) {
            PlatformReleaseSoundBuffer(buffer);
            ReleaseSoundWaveData(buffer->waveData);
            buffer->waveData = nullptr;
            return -1;
        }
        if (source) {
            std::memcpy(buffer->position3D, source->position3D, sizeof buffer->position3D);
            std::memcpy(buffer->front3D, source->front3D, sizeof buffer->front3D);
            std::memcpy(buffer->top3D, source->top3D, sizeof buffer->top3D);
            std::memcpy(buffer->velocity3D, source->velocity3D, sizeof buffer->velocity3D);
            std::memcpy(buffer->platform3DBlock, source->platform3DBlock, sizeof buffer->platform3DBlock);
            buffer->radius3D = source->radius3D;
            buffer->volume3DFactor = source->volume3DFactor;
            buffer->pan3D = source->pan3D;
        } else {
            const float front[3] = {0.0f, 0.0f, 1.0f};
            const float top[3] = {0.0f, 1.0f, 0.0f};
            std::memset(buffer->position3D, 0, sizeof buffer->position3D);
            std::memcpy(buffer->front3D, front, sizeof front);
            std::memcpy(buffer->top3D, top, sizeof top);
            std::memset(buffer->velocity3D, 0, sizeof buffer->velocity3D);
            if (OwnMixerActive) {
                // No platform set-up runs: the values it would give.
                std::memset(buffer->platform3DBlock, 0, sizeof buffer->platform3DBlock);
                buffer->radius3D = 14.0f;
                buffer->volume3DFactor = 1.0f;
                buffer->pan3D = 0.0f;
            }
        }
    }
    // The buffer is only marked valid once every step has succeeded.
    buffer->valid = 1;
    return 0;
}

int DuplicateSoundBuffer(SOUNDBUFFER* buffer, SOUNDBUFFER* source, int is3D) {
    if (!source) return -1;
    // bytes and format are passed as 0 and null because InitSoundBuffer takes both from the
    // source.
    return InitSoundBuffer(buffer, 0, nullptr, source, is3D);
}

int ReleaseSoundBuffer(SOUNDBUFFER* buffer) {
    if (!buffer->valid) return -1;
    // The own mixer always stops the buffer; the platform path stops it only when the playing flag
    // says 1.
    if (OwnMixerActive || Sound_LoadRelaxed(buffer->playing) == 1) StopSoundBuffer(buffer, 0);
    // Never free data that the mixer could still reach, whatever the output mode became meanwhile.
    if (buffer->inMixerList && LockMixer()) {
        UnlinkFromMixer(buffer);
        Sound_StoreRelaxed(buffer->playing, 0);
        UnlockMixer();
    }
    // A platform buffer is released in platform mode, or whenever one exists.
    if (!OwnMixerActive || buffer->platformBuffer) PlatformReleaseSoundBuffer(buffer);
    ReleaseSoundWaveData(buffer->waveData);
    buffer->waveData = nullptr;
    buffer->valid = 0;
    return 0;
}

// ---- play state ----

int PlaySoundBuffer(SOUNDBUFFER* buffer, int loop) {
    if (!buffer->valid) return -1;
    // The platform path records loop and leaves the mixer list and clock anchor untouched.
    if (!OwnMixerActive) {
        buffer->loop = loop;
        return PlatformPlaySoundBuffer(buffer, loop) == 0 ? 0 : -1;
    }
    if (!LockMixer()) return -1;
    buffer->loop = loop;
    // A buffer that is already listed only gets its loop and playing flags updated, and its clock
    // anchor is kept.
    if (!buffer->inMixerList) {
        buffer->inMixerList = 1;
        PointerList_Add(&MixerPlayList.Head, &buffer->mixerListNode, buffer);
        const double outputRate = static_cast<double>(MixerOutputFormat.SampleRate);
        // MixedFrameCount is converted into the buffer's own rate. For example, 88200 mixed frames
        // at 44100 Hz give 44100 for a 22050 Hz buffer.
        const double now = outputRate > 0.0 ? std::trunc(static_cast<double>(MixedFrameCount) *
                                                         static_cast<double>(buffer->format.nSamplesPerSec) /
                                                         outputRate)
                                            : 0.0;
        // The anchor is placed so that the clock minus clockStart gives the frame being fed. With
        // a feedPosition of 1000 and now at 44100, clockStart is 43100.
        buffer->clockStart = ClampToInt64(now) - static_cast<std::int64_t>(buffer->feedPosition);
        buffer->clockAnchorValid = 1;
    }
    Sound_StoreRelaxed(buffer->playing, 1);
    UnlockMixer();
    return 0;
}

int StopSoundBuffer(SOUNDBUFFER* buffer, int fullStop) {
    if (!buffer->valid) return -1;
    // fullStop only reaches the platform. The own mixer keeps feedPosition, so a later
    // PlaySoundBuffer resumes from there.
    if (!OwnMixerActive) return PlatformStopSoundBuffer(buffer, fullStop) == 0 ? 0 : -1;
    if (!LockMixer()) return -1;
    UnlinkFromMixer(buffer);
    Sound_StoreRelaxed(buffer->playing, 0);
    UnlockMixer();
    return 0;
}

int IsSoundBufferPlaying(SOUNDBUFFER* buffer) {
    if (!buffer->valid) return -1;
    // With the own mixer, this reads the mixer's flag without taking the lock.
    if (OwnMixerActive) return Sound_LoadRelaxed(buffer->playing);
    const int result = PlatformIsSoundBufferPlaying(buffer);
    return result < 0 ? -1 : result;
}

// ---- positions ----

int GetSoundBufferPosition(SOUNDBUFFER* buffer, std::int64_t* playBytes, std::int64_t* writeBytes) {
    if (!buffer->valid) return -1;
    const std::int64_t blockAlign = buffer->format.nBlockAlign;
    const std::int64_t played = Sound_LoadRelaxed(buffer->playPosition);
    if (!OwnMixerActive) {
        const int result = PlatformGetSoundBufferPosition(buffer, playBytes, writeBytes);
        // A platform result of 2 means it has no position of its own, so the stored frame serves
        // as both the play and write positions.
        if (result == 2) {
            if (playBytes) *playBytes = played * blockAlign;
            if (writeBytes) *writeBytes = played * blockAlign;
            return 0;
        }
        return result == 0 ? 0 : -1;
    }
    if (playBytes) {
        std::int64_t position = played;
        const int frequency = Sound_LoadRelaxed(buffer->frequency);
        const std::uint32_t dataRate = buffer->format.nSamplesPerSec;
        std::uint64_t devicePosition = 0;
        std::uint64_t deviceFrequency = 0;
        // The clock estimate is used only while playing, with an anchor set, with no rate ever
        // set, and at the native rate; otherwise the mixer's stored frame is reported.
        if (Sound_LoadRelaxed(buffer->playing) && buffer->clockAnchorValid && buffer->frequencySet == 0 &&
            (frequency <= 0 || static_cast<std::uint32_t>(frequency) == dataRate) &&
            GetPlatformOutputClock(&devicePosition, &deviceFrequency) == 0 && deviceFrequency != 0) {
            // For example, at 44100 Hz with the clock at 2 seconds, now is 88200. With clockStart
            // 43100, since is 45100.
            const std::int64_t now = ClampToInt64(std::trunc(static_cast<double>(dataRate) *
                                                             static_cast<double>(devicePosition) /
                                                             static_cast<double>(deviceFrequency)));
            const std::int64_t count = buffer->sampleCount;
            if (now < buffer->clockStart || count <= 0) {
                position = 0;
            } else {
                // The subtraction is unsigned, so a negative clockStart still gives the true
                // distance.
                const std::uint64_t since =
                    static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(buffer->clockStart);
                // For example, with count 44100 and since 45100, a looping buffer reports 1000 and
                // a one-shot buffer reports 44100, its end.
                if (since < static_cast<std::uint64_t>(count))
                    position = static_cast<std::int64_t>(since);
                else if (buffer->loop)
                    position = static_cast<std::int64_t>(since % static_cast<std::uint64_t>(count));
                else
                    position = count;
            }
        }
        *playBytes = position * blockAlign;
    }
    // With the own mixer, the write position is always the mixer's stored frame.
    if (writeBytes) *writeBytes = played * blockAlign;
    return 0;
}

int SetSoundBufferPosition(SOUNDBUFFER* buffer, std::int64_t bytes) {
    if (!buffer->valid) return -1;
    if (bytes < 0) return -1;
    // nBlockAlign is never 0 for a valid buffer (UsableFormat). For example, with an nBlockAlign
    // of 4 and 100 frames, 399 bytes gives frame 99, while 400 bytes is rejected.
    const std::int64_t frame = bytes / buffer->format.nBlockAlign;
    if (frame >= buffer->sampleCount) return -1;
    if (!OwnMixerActive) return PlatformSetSoundBufferPosition(buffer, bytes) == 0 ? 0 : -1;
    if (!LockMixer()) return -1;
    // The stored play, feed and fractional positions all jump to the frame together, under the
    // lock the mixer reads them with.
    Sound_StoreRelaxed(buffer->playPosition, static_cast<std::uint32_t>(frame));
    buffer->feedPosition = static_cast<std::uint32_t>(frame);
    buffer->resamplePosition = static_cast<double>(frame);
    const int frequency = Sound_LoadRelaxed(buffer->frequency);
    if (frequency < 0 || frequency == static_cast<int>(buffer->format.nSamplesPerSec)) buffer->resampling = 0;
    // Dropping the anchor makes GetSoundBufferPosition report the stored frame until
    // PlaySoundBuffer anchors again, which only happens when the buffer is newly added to the
    // list.
    buffer->clockAnchorValid = 0;
    UnlockMixer();
    return 0;
}

// ---- rate ----

int GetSoundBufferFrequency(SOUNDBUFFER* buffer, int* frequency) {
    if (!buffer->valid) return -1;
    if (!OwnMixerActive) {
        const int result = PlatformGetSoundBufferFrequency(buffer, frequency);
        // A platform result of 2 falls back to the stored rate below; any other failure gives -1.
        if (result == 0) return 0;
        if (result != 2) return -1;
    }
    const int stored = Sound_LoadRelaxed(buffer->frequency);
    // An unset rate (0 or below) reports the data's own rate.
    if (frequency) *frequency = stored > 0 ? stored : static_cast<int>(buffer->format.nSamplesPerSec);
    return 0;
}

int SetSoundBufferFrequency(SOUNDBUFFER* buffer, int frequency) {
    if (!buffer->valid) return -1;
    // 0 is stored as -1, meaning the native rate; the platform still receives the original 0.
    const int stored = frequency == 0 ? -1 : frequency;
    Sound_StoreRelaxed(buffer->frequency, stored);
    // The mixer reads the mode and the fractional position under its lock.
    const bool locked = OwnMixerActive && LockMixer();
    SwitchResampling(buffer, stored);
    if (locked) UnlockMixer();
    // Once a rate has been set, GetSoundBufferPosition never uses the clock estimate for this
    // buffer until it is initialised again.
    buffer->frequencySet = 1;
    if (!OwnMixerActive) return PlatformSetSoundBufferFrequency(buffer, frequency) == 0 ? 0 : -1;
    return 0;
}

// ---- volume and pan ----

int GetSoundBufferPan(SOUNDBUFFER* buffer, int* pan) {
    if (!buffer->valid) return -1;
    if (pan) *pan = buffer->pan;
    return 0;
}

int SetSoundBufferPan(SOUNDBUFFER* buffer, int pan) {
    if (!buffer->valid) return -1;
    // Values outside -10000..10000 are clamped, not rejected.
    buffer->pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
    return RefreshSoundBufferVolume(buffer);
}

int GetSoundBufferChannelVolume(SOUNDBUFFER* buffer, int channel, int* volume) {
    // Only channels 0..7 are accepted; a negative channel becomes a large unsigned value and fails
    // too.
    if (!buffer->valid || static_cast<unsigned>(channel) > 7) return -1;
    if (volume) *volume = buffer->volume[channel];
    return 0;
}

int SetSoundBufferChannelVolume(SOUNDBUFFER* buffer, int channel, int volume) {
    if (!buffer->valid || static_cast<unsigned>(channel) > 7) return -1;
    buffer->volume[channel] = volume;
    return RefreshSoundBufferVolume(buffer);
}

int SetSoundBufferVolume(SOUNDBUFFER* buffer, int volume) {
    if (!buffer->valid) return -1;
    // This sets every channel, then recomputes the mixer factors.
    for (int& v : buffer->volume) v = volume;
    return RefreshSoundBufferVolume(buffer);
}

int RefreshSoundBufferVolume(SOUNDBUFFER* buffer) {
    if (!buffer->valid) return -1;
    if (!OwnMixerActive) return PlatformRefreshSoundBufferVolume(buffer) == 0 ? 0 : -1;
    float volumeFactor = 0.0f;
    float panFactor = 0.0f;
    // A 2D buffer uses only channel 0's volume and the pan. For example, -600 and pan 0 give a
    // gain of about 0.5 and a pan of 0.
    if (buffer->is3D) {
        Compute3DFactors(buffer, &volumeFactor, &panFactor);
    } else {
        volumeFactor = LevelOf(buffer->volume[0]);
        panFactor = PanRule(buffer->pan);
    }
    Sound_StoreRelaxed(buffer->volumeFactor, volumeFactor);
    Sound_StoreRelaxed(buffer->panFactor, panFactor);
    return 0;
}

// ---- locks ----

int LockSoundBuffer(SOUNDBUFFER* buffer, std::int64_t offset, std::int64_t count, void** first,
                    std::int64_t* firstLength, void** second, std::int64_t* secondLength) {
    if (!buffer->valid) return -1;
    if (!OwnMixerActive) {
        const int result = PlatformLockSoundBuffer(buffer, offset, count, first, firstLength, second, secondLength);
        // A platform result of 2 means it has no lock of its own, and the wave data is handed out
        // directly instead.
        if (result == 0) return 0;
        if (result != 2) return -1;
    }
    if (!buffer->waveData || offset < 0 || count < 0) return -1;
    unsigned char* data = static_cast<unsigned char*>(buffer->waveData->Data);
    const std::int64_t blockAlign = buffer->format.nBlockAlign;
    const std::int64_t frames = buffer->sampleCount;
    const std::int64_t size = frames * blockAlign;
    // The frame bounds work in whole frames, but the first length below stays in the caller's
    // bytes when there is no wrap.
    const std::int64_t start = offset / blockAlign;
    const std::int64_t wanted = count / blockAlign;
    // A lock longer than the data, or one starting behind it, would reach outside the block.
    if (start > frames || wanted > frames) return -1;
    std::int64_t length1 = count;
    std::int64_t length2 = 0;
    // A lock running past the end wraps to the data start. For example, with 100 frames of 4
    // bytes, an offset of 360 and a count of 80 give 40 bytes at 360 and 40 at the start.
    if (start + wanted > frames) {
        length1 = (frames - start) * blockAlign;
        length2 = (wanted - (frames - start)) * blockAlign;
    }
    if (offset + length1 > size) return -1;
    // The pointers point straight into the wave data, with no copy made.
    if (first) *first = data + offset;
    if (firstLength) *firstLength = length1;
    if (second) *second = length2 > 0 ? data : nullptr;
    if (secondLength) *secondLength = length2;
    return 0;
}

int UnlockSoundBuffer(SOUNDBUFFER* buffer, void* first, std::int64_t firstLength, void* second,
                      std::int64_t secondLength) {
    if (!buffer->valid) return -1;
    // With the own mixer, the locked region is the data itself, so there is nothing to write back.
    if (OwnMixerActive) return 0;
    return PlatformUnlockSoundBuffer(buffer, first, firstLength, second, secondLength) == 0 ? 0 : -1;
}

// ---- 3D ----

int SetSoundBuffer3DPosition(SOUNDBUFFER* buffer, const float position[3]) {
    // The position and velocity setters share the change test and the refresh that waits for play.
    return Set3DVector(buffer, buffer->position3D, position, PlatformSetSoundBuffer3DPosition);
}

int SetSoundBuffer3DVelocity(SOUNDBUFFER* buffer, const float velocity[3]) {
    return Set3DVector(buffer, buffer->velocity3D, velocity, PlatformSetSoundBuffer3DVelocity);
}

int SetSoundBuffer3DRadius(SOUNDBUFFER* buffer, float radius) {
    if (!buffer->is3D) return -1;
    // Unlike the vector setters, the radius refresh below runs whether or not the buffer is
    // playing.
    if (std::fabs(radius - buffer->radius3D) < 0.001f) return 0;
    buffer->radius3D = radius;
    if (PlatformSetSoundBuffer3DRadius(buffer, radius) != 0) return -1;
    buffer->params3DChanged = 1;
    RefreshSoundBuffer3D(buffer, 0);
    return 0;
}

int RefreshSoundBuffer3D(SOUNDBUFFER* buffer, int force) {
    if (!buffer->is3D || !buffer->valid) return -1;
    // force applies the values even when nothing is marked as changed.
    if (!force && !buffer->params3DChanged) return 0;
    if (PlatformRefresh3DSoundBuffer(buffer, force) != 0) return -1;
    // The flag clears only after the platform succeeds, so a failed refresh is tried again next
    // time.
    buffer->params3DChanged = 0;
    return 0;
}

// ---- writes into locked regions ----

// The own mixer reads a playing buffer's data under MixerLock on the output's thread; a region handed out by
// LockSoundBuffer lies in that same data. Writing it under MixerLock too means the mixer meets each byte wholly
// before or wholly after the write (a late refill is heard as old data, never as a half-written block), and
// what was written is published to the mixer's next pass.
void WriteLockedSoundBytes(void* destination, const void* source, std::size_t bytes) {
    // Without an initialized mixer, the copy runs unlocked.
    if (bytes == 0) return;
    const bool locked = LockMixer();
    std::memcpy(destination, source, bytes);
    if (locked) UnlockMixer();
}

void FillLockedSoundBytes(void* destination, int value, std::size_t bytes) {
    if (bytes == 0) return;
    // This has the same locking as WriteLockedSoundBytes, for a fill with a constant byte.
    const bool locked = LockMixer();
    std::memset(destination, value, bytes);
    if (locked) UnlockMixer();
}

std::int64_t CopyConvertedSoundData(SoundLockCursor* cursor, SoundConvert* converter, std::int64_t bytes) {
    // Decoding can take a while; it goes into this thread's scratch, and only the copy holds the mixer.
    thread_local std::vector<unsigned char> scratch;
    std::int64_t total = 0;
    while (total < bytes) {
        // The cursor fills its first region until that region has no room left, then moves on to
        // the second.
        const bool first = cursor->FirstRemaining > 0;
        unsigned char* base = first ? cursor->FirstPointer : cursor->SecondPointer;
        std::int64_t& filled = first ? cursor->FirstFilled : cursor->SecondFilled;
        std::int64_t& remaining = first ? cursor->FirstRemaining : cursor->SecondRemaining;
        // Never more than was asked for: what lies behind belongs to the caller.
        const std::int64_t wanted = bytes - total < remaining ? bytes - total : remaining;
        if (wanted <= 0 || !base || SoundConvert_IsEnd(converter)) break;
        // The scratch buffer only grows and is reused by later calls on the same thread.
        if (scratch.size() < static_cast<std::size_t>(wanted)) scratch.resize(static_cast<std::size_t>(wanted));
        std::int64_t given = SoundConvert_Read(converter, scratch.data(), wanted);
        // Nothing given: the converter is at its end or not open, and asking again would give nothing either.
        if (given <= 0) break;
        // The converter's count is trusted only up to what was asked for.
        if (given > wanted) given = wanted;
        WriteLockedSoundBytes(base + filled, scratch.data(), static_cast<std::size_t>(given));
        filled += given;
        remaining -= given;
        total += given;
    }
    // The result can fall short of bytes when the converter ends or the regions fill; the cursor
    // shows exactly what was written.
    return total;
}

}  // namespace RaZod
