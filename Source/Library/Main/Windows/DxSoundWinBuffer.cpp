// The platform sound buffers' rules: DirectSound flags and volume mapping, XAudio2 gains, feeding, reverb presets
// and idle rule, and the library's own 3D model.
#include "Library/Main/Windows/DxSoundWinBuffer.h"

#include <cmath>
#include <limits>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxMath.h"

namespace RaZod {

int DirectSoundSoftwareBufferFlag = 0;

namespace {

// Bit taken out of both creation flag words when software buffers are asked for.
constexpr std::uint32_t kStaticBit = 0x2;
// Bit put in place of kStaticBit in both creation words, and added to the primary flags with
// software buffers.
constexpr std::uint32_t kSoftwareBit = 0x8;
// The primary buffer's only flag when software buffers are not asked for.
constexpr std::uint32_t kPrimaryBit = 0x1;

// 10 to the power of (hundredths of a decibel) / 2000: the linear gain.
float GainOf(int hundredthsDb) { return PowFloat(10.0f, static_cast<float>(hundredthsDb) / 100.0f / 20.0f); }

// Holds a volume in hundredths of a decibel to -10000..0.
int ClampVolume(int v) { return v < -10000 ? -10000 : v > 0 ? 0 : v; }

}  // namespace

// ---- DirectSound ----

DirectSoundCreationFlags SoundBufferWin_CreationFlags(int softwareBuffers) {
    // With software buffers each word swaps kStaticBit for kSoftwareBit: 0xC2 becomes 0xC8 and
    // 0x180E2 becomes 0x180E8.
    DirectSoundCreationFlags flags{0x180E2, 0xC2};
    if (softwareBuffers) {
        flags.First = (flags.First & ~kStaticBit) | kSoftwareBit;
        flags.Second = (flags.Second & ~kStaticBit) | kSoftwareBit;
    }
    return flags;
}

// Answers 0x1, or 0x9 with software buffers.
std::uint32_t SoundBufferWin_PrimaryFlags(int softwareBuffers) {
    return softwareBuffers ? kPrimaryBit | kSoftwareBit : kPrimaryBit;
}

// Three or more channels keep the clamped volume and the pan as given. For one or two channels the
// pan is folded in: each side scales the volume's distance above -10000, the louder side sets the
// volume and the ratio of the two sides sets the pan. Volume -2000 with pan 5000 gives sides 4000
// and 8000, then pan 10000 - 5000 = 5000 and volume 8000 - 10000 = -2000.
void SoundBufferWin_MapVolumePan(int channels, int firstVolume, int pan, int* directVolume, int* directPan) {
    if (channels > 8) channels = 8;
    const int v = ClampVolume(firstVolume);
    if (channels >= 3) {
        *directVolume = v;
        *directPan = pan;
        return;
    }
    // `g` runs 0..10000: the clamped volume shifted up so -10000 becomes 0.
    const std::int64_t g = v + 10000;
    const std::int64_t leftFactor = pan < 0 ? 10000 : 10000 - static_cast<std::int64_t>(pan);
    const std::int64_t rightFactor = pan < 0 ? 10000 + static_cast<std::int64_t>(pan) : 10000;
    const std::int64_t left = g * leftFactor / 10000;
    const std::int64_t right = g * rightFactor / 10000;
    if (left > right) {
        *directPan = static_cast<int>(10000.0f * static_cast<float>(right) / static_cast<float>(left)) - 10000;
        *directVolume = static_cast<int>(left - 10000);
    } else if (left < right) {
        *directPan = 10000 - static_cast<int>(10000.0f * static_cast<float>(left) / static_cast<float>(right));
        *directVolume = static_cast<int>(right - 10000);
    } else {
        *directPan = 0;
        *directVolume = static_cast<int>(left - 10000);
    }
}

// Zero amplitude answers the most negative float instead of calling the logarithm of zero.
float AmplitudeRatioToDecibels(float amplitude) {
    if (amplitude == 0.0f) return -std::numeric_limits<float>::max();
    return static_cast<float>(20.0 * Log10Double(static_cast<double>(amplitude)));
}

void SoundBufferWin_Map3DVolumePan(int firstVolume, int pan, float volumeFactor, float panFactor, int* directVolume,
                                   int* directPan) {
    float level = GainOf(firstVolume);
    if (panFactor < 0.0f) level *= 1.0f + panFactor;
    const float hundredths = 100.0f * AmplitudeRatioToDecibels(level * volumeFactor);
    // Silence is the most negative float: held to the mapping's floor before it becomes an integer.
    const int v = !(hundredths > -10000.0f) ? -10000 : hundredths > 0.0f ? 0 : static_cast<int>(hundredths);
    // Two channels are passed so the pan is always folded into the volume, whatever the buffer's
    // own channel count.
    SoundBufferWin_MapVolumePan(2, v, pan, directVolume, directPan);
}

// ---- XAudio2 ----

const Win32::XAUDIO2FX_REVERB_I3DL2_PARAMETERS ReverbPresetTable[kReverbPresetCount] = {
    {100, -1000, -3300, 0, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79, 100, 5000},     // forest
    {100, -10000, 0, 0, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f, 100, 100, 5000},        // default
    {100, -1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000},      // generic
    {100, -1000, -6000, 0, 0.17f, 0.1f, -1204, 0.001f, 207, 0.002f, 100, 100, 5000},      // padded cell
    {100, -1000, -454, 0, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 100, 100, 5000},        // room
    {100, -1000, -1200, 0, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100, 60, 5000},      // bathroom
    {100, -1000, -6000, 0, 0.5f, 0.1f, -1376, 0.003f, -1104, 0.004f, 100, 100, 5000},     // living room
    {100, -1000, -300, 0, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100, 100, 5000},        // stone room
    {100, -1000, -476, 0, 4.32f, 0.59f, -789, 0.02f, -289, 0.03f, 100, 100, 5000},        // auditorium
    {100, -1000, -500, 0, 3.92f, 0.7f, -1230, 0.02f, -2, 0.029f, 100, 100, 5000},         // concert hall
    {100, -1000, 0, 0, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 100, 100, 5000},          // cave
    {100, -1000, -698, 0, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 100, 100, 5000},         // arena
    {100, -1000, -1000, 0, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 100, 100, 5000},       // hangar
    {100, -1000, -4000, 0, 0.3f, 0.1f, -1831, 0.002f, -1630, 0.03f, 100, 100, 5000},      // carpeted hallway
    {100, -1000, -300, 0, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100, 100, 5000},      // hallway
    {100, -1000, -237, 0, 2.7f, 0.79f, -1214, 0.013f, 395, 0.02f, 100, 100, 5000},        // stone corridor
    {100, -1000, -270, 0, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100, 100, 5000},       // alley
    {100, -1000, -800, 0, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50, 100, 5000},     // city
    {100, -1000, -2500, 0, 1.49f, 0.21f, -2780, 0.3f, -2014, 0.1f, 27, 100, 5000},        // mountains
    {100, -1000, -1000, 0, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100, 100, 5000},    // quarry
    {100, -1000, -2000, 0, 1.49f, 0.5f, -2466, 0.179f, -2514, 0.1f, 21, 100, 5000},       // plain
    {100, -1000, 0, 0, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 100, 100, 5000},        // car park
    {100, -1000, -1000, 0, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80, 60, 5000},         // sewer pipe
    {100, -1000, -4000, 0, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 100, 100, 5000},      // underwater
    {100, -1000, -600, 0, 1.1f, 0.83f, -400, 0.005f, 500, 0.01f, 100, 100, 5000},         // small room
    {100, -1000, -600, 0, 1.3f, 0.83f, -1000, 0.01f, -200, 0.02f, 100, 100, 5000},        // medium room
    {100, -1000, -600, 0, 1.5f, 0.83f, -1600, 0.02f, -1000, 0.04f, 100, 100, 5000},       // large room
    {100, -1000, -600, 0, 1.8f, 0.7f, -1300, 0.015f, -800, 0.03f, 100, 100, 5000},        // medium hall
    {100, -1000, -600, 0, 1.8f, 0.7f, -2000, 0.03f, -1400, 0.06f, 100, 100, 5000},        // large hall
    {100, -1000, -200, 0, 1.3f, 0.9f, 0, 0.002f, 0, 0.01f, 100, 75, 5000},                // plate
};

namespace {

void ConvertReverbPreset(const Win32::XAUDIO2FX_REVERB_I3DL2_PARAMETERS& p, Win32::XAUDIO2FX_REVERB_PARAMETERS27& n) {
    n.RearDelay = 5;
    n.PositionLeft = 6;
    n.PositionRight = 6;
    n.PositionMatrixLeft = 27;
    n.PositionMatrixRight = 27;
    n.RoomSize = 100.0f;
    n.LowEQCutoff = 4;
    n.HighEQCutoff = 6;
    n.RoomFilterMain = static_cast<float>(p.Room) / 100.0f;
    n.RoomFilterHF = static_cast<float>(p.RoomHF) / 100.0f;
    // The logarithm in single precision: log10 of 0.1f is then exactly -1.
    const float logRatio = static_cast<float>(Log10Double(static_cast<double>(p.DecayHFRatio)));
    // A ratio of 1 or more lowers the low EQ and lengthens the decay: ratio 1.3 gives k = int(-4 *
    // 0.114) = 0, so LowEQGain 8 and DecayTime 2.91 * 1.3 = 3.783. Below 1 the high EQ drops
    // instead: ratio 0.54 gives k = int(4 * -0.268) = -1, so HighEQGain 7.
    if (p.DecayHFRatio >= 1.0f) {
        const int k = static_cast<int>(-4.0f * logRatio);
        n.LowEQGain = static_cast<std::uint8_t>(k < -8 ? 0 : k < 0 ? k + 8 : 8);
        n.HighEQGain = 8;
        n.DecayTime = p.DecayTime * p.DecayHFRatio;
    } else {
        int k = static_cast<int>(4.0f * logRatio);
        if (k < -8) k = -8;
        n.LowEQGain = 8;
        n.HighEQGain = static_cast<std::uint8_t>(k < 0 ? k + 8 : 8);
        n.DecayTime = p.DecayTime;
    }
    float reflections = p.ReflectionsDelay * 1000.0f;
    reflections = reflections >= 300.0f ? 299.0f : reflections < 1.0f ? 1.0f : reflections;
    n.ReflectionsDelay = static_cast<std::uint32_t>(reflections);
    float reverb = p.ReverbDelay * 1000.0f;
    if (reverb >= 85.0f) reverb = 84.0f;
    n.ReverbDelay = static_cast<std::uint8_t>(reverb > 0.0f ? reverb : 0.0f);
    n.ReflectionsGain = static_cast<float>(p.Reflections) / 100.0f;
    n.ReverbGain = static_cast<float>(p.Reverb) / 100.0f;
    n.EarlyDiffusion = n.LateDiffusion = static_cast<std::uint8_t>(p.Diffusion * 15.0f / 100.0f);
    n.Density = p.Density;
    n.RoomFilterFreq = p.HFReference;
    n.WetDryMix = p.WetDryMix;
}

}  // namespace

// Runs the shared conversion, then sets DisableLateField to 0.
void SoundWin_ConvertReverbPreset28(const Win32::XAUDIO2FX_REVERB_I3DL2_PARAMETERS* preset,
                                    Win32::XAUDIO2FX_REVERB_PARAMETERS* native) {
    ConvertReverbPreset(*preset, *native);
    native->DisableLateField = 0;
}

void SoundWin_ConvertReverbPreset27(const Win32::XAUDIO2FX_REVERB_I3DL2_PARAMETERS* preset,
                                    Win32::XAUDIO2FX_REVERB_PARAMETERS27* native) {
    ConvertReverbPreset(*preset, *native);
}

// Every channel's gain comes from its own volume; only one- and two-channel data take the pan.
// Mono copies the first gain to the second first, then a pan of -2000 multiplies the right gain by
// 10^(-1) = 0.1, and a positive pan lowers the left gain the same way.
void SoundBufferWin_VoiceGains(const int volume[8], int pan, int dataChannels, float gains[8]) {
    for (int i = 0; i < 8; ++i) gains[i] = GainOf(volume[i]);
    if (dataChannels > 2) return;
    if (dataChannels == 1) gains[1] = gains[0];
    if (pan < 0) gains[1] *= GainOf(pan);
    if (pan > 0) gains[0] *= GainOf(-pan);
}

float SoundBufferWin_FrequencyRatio(int frequency, int dataRate) {
    // 0 asks for the data's own rate; the front end keeps a negative rate as meaning the same.
    if (frequency <= 0 || dataRate <= 0) return 1.0f;
    return static_cast<float>(frequency) / static_cast<float>(dataRate);
}

// Submits from *submitted in pieces of at most SoundBufferWin_FeedPieceFrames(sampleRate) frames
// until bytesRequired bytes are sent, wrapping to frame 0 when looping. Length 1000, position 900,
// pieces of 200 frames, 4-byte frames and 2000 bytes required send 100 frames at 900, then 200 at
// 0 and 200 at 200, leaving 400. Answers 1, with the position at the end, once a non-looping
// buffer runs out.
int SoundBufferWin_FeedPass(std::uint32_t* submitted, std::uint32_t length, int loop, int sampleRate,
                            int frameBytes, std::uint32_t bytesRequired,
                            void (*submit)(void* context, std::uint32_t firstFrame, std::uint32_t frames),
                            void* context) {
    const std::uint32_t piece = SoundBufferWin_FeedPieceFrames(sampleRate);
    std::uint32_t position = *submitted;
    std::uint64_t sent = 0;
    int ended = 0;
    while (sent < bytesRequired) {
        if (position >= length) {
            if (!loop) {
                ended = 1;
                break;
            }
            position = 0;
        }
        std::uint32_t frames = piece < length - position ? piece : length - position;
        std::uint64_t bytes = static_cast<std::uint64_t>(frames) * static_cast<std::uint32_t>(frameBytes);
        if (bytes > bytesRequired) {
            frames = frameBytes > 0 ? bytesRequired / static_cast<std::uint32_t>(frameBytes) : 0;
            bytes = static_cast<std::uint64_t>(frames) * static_cast<std::uint32_t>(frameBytes);
        }
        // An empty piece would be asked for again without end (no frames, or a request below one frame).
        if (frames == 0 || bytes == 0) break;
        submit(context, position, frames);
        position += frames;
        sent += bytes;
    }
    *submitted = position;
    return ended;
}

// State 0 is idle and answers 0. State 1 becomes 2 on the first call while not playing, recording
// `now` as the start. While playing, state and start are left untouched. In state 2 it answers 1
// once 3000 clock units have passed since the start, and drops the state back to 0.
int SoundBufferWin_IdleRule(int* idleState, int* idleStart, int playing, int now) {
    if (*idleState == 0 || playing) return 0;
    if (*idleState == 1) {
        *idleState = 2;
        *idleStart = now;
        return 0;
    }
    // The clock counts 31 bits: the time since the start is taken modulo 2^31, across a wrap as well.
    const int elapsed = static_cast<int>((static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(*idleStart)) &
                                         0x7FFFFFFFu);
    // A start of 0x7FFFFF00 with now at 0x100 gives (0x100 - 0x7FFFFF00) & 0x7FFFFFFF = 0x200, so
    // 512 units have passed.
    if (elapsed < 3000) return 0;
    *idleState = 0;
    return 1;
}

// ---- 3D ----

void SoundBufferWin_Own3DModel(const float position[3], float radius, const SoundListenerRecord& listener,
                               float* volumeFactor, float* panFactor) {
    // The volume factor is the cone gain times nearness: a source 5 away with radius 10 gives 1 -
    // 5 / 10 = 0.5, and one straight ahead has angle 0 and takes the inner volume. The pan factor
    // is the direction's share along the listener's side vector, held to ±0.8.
    const Float3 d{position[0] - listener.position[0], position[1] - listener.position[1],
                   position[2] - listener.position[2]};
    float distance = Float3Length(d);
    // A source at the listener's position gets the smallest distance, not zero; its direction
    // becomes the zero vector, so the angle is 2 * acos(0) = π and the side share 0.
    if (distance < 1e-13f) distance = 1e-13f;
    // A radius of zero or below makes every source count as beyond it, so its volume factor is 0.
    const float near = distance > radius ? 0.0f : 1.0f - distance / radius;
    const float u[3] = {d.x / distance, d.y / distance, d.z / distance};
    float facing = u[0] * listener.front[0] + u[1] * listener.front[1] + u[2] * listener.front[2];
    // Rounding can take the product of two unit vectors just past 1, where the arc cosine has no value.
    facing = facing > 1.0f ? 1.0f : facing < -1.0f ? -1.0f : facing;
    // Doubling the angle from the front compares it against the cone's full width rather than its
    // half width.
    const float angle = 2.0f * std::acos(facing);
    float cone;
    if (angle < listener.coneInnerAngle) {
        cone = listener.innerVolume;
    } else if (angle > listener.coneOuterAngle) {
        cone = listener.outerVolume;
    } else {
        // An outer angle not above the inner one gives the inner volume across the whole band.
        const float span = listener.coneOuterAngle - listener.coneInnerAngle;
        cone = listener.innerVolume + (span > 0.0f ? (angle - listener.coneInnerAngle) / span : 0.0f) *
                                          (listener.outerVolume - listener.innerVolume);
    }
    *volumeFactor = cone * near;
    float side = u[0] * listener.side[0] + u[1] * listener.side[1] + u[2] * listener.side[2];
    if (side > 0.8f) side = 0.8f;
    if (side < -0.8f) side = -0.8f;
    *panFactor = side;
}

// Matrix, both low-pass filters, reverb and Doppler are always asked for; the redirect to the LFE
// is added only when the channel mask has a low-frequency speaker.
std::uint32_t SoundBufferWin_X3DCalculateFlags(std::uint32_t channelMask) {
    std::uint32_t flags = Win32::X3DAUDIO_CALCULATE_MATRIX | Win32::X3DAUDIO_CALCULATE_LPF_DIRECT |
                          Win32::X3DAUDIO_CALCULATE_LPF_REVERB | Win32::X3DAUDIO_CALCULATE_REVERB |
                          Win32::X3DAUDIO_CALCULATE_DOPPLER;
    if (channelMask & Win32::SPEAKER_LOW_FREQUENCY) flags |= Win32::X3DAUDIO_CALCULATE_REDIRECT_TO_LFE;
    return flags;
}

}  // namespace RaZod
