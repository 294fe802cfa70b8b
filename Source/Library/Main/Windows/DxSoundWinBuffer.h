// The rules of the platform sound buffers: DirectSound's creation flags and volume and pan mapping, the XAudio2
// voices' gains, rates, feeding pieces, reverb presets and idle rule, and the 3D models (the library's own and
// the X3DAudio flags).
//
// These are pure computations on values; the outputs (DxSoundWinOutput.h) and the sound-buffer layer (DxSound.h)
// apply their results. Any thread may call them.
#pragma once

#include <cstdint>

#include "Library/Main/DxSoundSystem.h"
#include "Platform/Win32/sound/XAudio2.h"

namespace RaZod {

// ---- DirectSound ----

// Asks for software buffers: the static bit of both creation-flag sets becomes the software-location bit, and
// the primary and silent buffers get the same bit. 0 at load; nothing in the game sets it.
extern int DirectSoundSoftwareBufferFlag;

struct DirectSoundCreationFlags {
    std::uint32_t First;   // 0x180E2: frequency, pan and volume control, static, global focus, precise cursor
    std::uint32_t Second;  // 0xC2: pan and volume control, static
};
DirectSoundCreationFlags SoundBufferWin_CreationFlags(int softwareBuffers);
std::uint32_t SoundBufferWin_PrimaryFlags(int softwareBuffers);  // 0x1, or 0x9 with software buffers

// The library's first-channel volume (hundredths of a decibel) and pan (-10000..10000) as DirectSound's volume
// and pan. Three or more channels keep the clamped volume and the pan as they are.
void SoundBufferWin_MapVolumePan(int channels, int firstVolume, int pan, int* directVolume, int* directPan);
// The same for a 3D buffer of one or two channels: the own model's volume and pan factors bend the level first.
void SoundBufferWin_Map3DVolumePan(int firstVolume, int pan, float volumeFactor, float panFactor, int* directVolume,
                                   int* directPan);
// 20 x log10(amplitude); the most negative float for exactly 0.
float AmplitudeRatioToDecibels(float amplitude);

// ---- XAudio2 ----

constexpr int kReverbPresetCount = 30;
// The built-in environment presets, forest first.
extern const Win32::XAUDIO2FX_REVERB_I3DL2_PARAMETERS ReverbPresetTable[kReverbPresetCount];
void SoundWin_ConvertReverbPreset28(const Win32::XAUDIO2FX_REVERB_I3DL2_PARAMETERS* preset,
                                    Win32::XAUDIO2FX_REVERB_PARAMETERS* native);
void SoundWin_ConvertReverbPreset27(const Win32::XAUDIO2FX_REVERB_I3DL2_PARAMETERS* preset,
                                    Win32::XAUDIO2FX_REVERB_PARAMETERS27* native);

// The eight output gains of a voice from the record's channel volumes and pan; the pan bends the first two
// only when the data has at most two channels (one channel: the second gain follows the first).
void SoundBufferWin_VoiceGains(const int volume[8], int pan, int dataChannels, float gains[8]);
// The voice's frequency ratio for a rate setting: 1.0 for 0 (or below, the front end's "own rate").
float SoundBufferWin_FrequencyRatio(int frequency, int dataRate);
// Frames of one feeding piece: a sixtieth of a second.
inline std::uint32_t SoundBufferWin_FeedPieceFrames(int sampleRate) {
    return sampleRate > 0 ? static_cast<std::uint32_t>(sampleRate / 60) : 0;
}

// One pass of a voice's feeding: from *submitted, pieces of at most a sixtieth of a second, `submit` called per
// piece (first frame, frames) until bytesRequired bytes are sent. At the data's end a looping voice starts
// again at 0; a one-shot voice stops the pass. Returns 1 when the one-shot end was reached (the caller stops
// the buffer), else 0. A request smaller than one frame, or data without frames, submits nothing.
int SoundBufferWin_FeedPass(std::uint32_t* submitted, std::uint32_t length, int loop, int sampleRate,
                            int frameBytes, std::uint32_t bytesRequired,
                            void (*submit)(void* context, std::uint32_t firstFrame, std::uint32_t frames),
                            void* context);

// The reverb idle rule, on the buffer's idle state (0 off, 1 armed, 2 counting) and start time, the 31-bit
// millisecond clock `now`: returns 1 when the reverb is to be switched off now (3000 ms after the buffer
// stopped, across a wrap of the clock), else 0.
int SoundBufferWin_IdleRule(int* idleState, int* idleStart, int playing, int now);

// ---- 3D ----

// The library's own model: the volume factor (0..1) and the pan factor (-0.8..0.8) of an emitter at
// `position` with audible `radius`, heard by the listener record.
void SoundBufferWin_Own3DModel(const float position[3], float radius, const SoundListenerRecord& listener,
                               float* volumeFactor, float* panFactor);
// X3DAudioCalculate's flags for a mastering voice of the channel mask.
std::uint32_t SoundBufferWin_X3DCalculateFlags(std::uint32_t channelMask);

}  // namespace RaZod
