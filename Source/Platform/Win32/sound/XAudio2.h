// The reverb parameter blocks of the XAudio2 engine: the environment form (I3DL2) and the engine's native forms.
//
// The library converts its built-in environment presets into the native form of the engine version in use:
// 56 bytes for version 2.8 (ending with DisableLateField), 52 bytes for version 2.7 (without it). Neither form
// carries a side-delay byte.
#pragma once

#include <cstdint>

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

struct XAUDIO2FX_REVERB_I3DL2_PARAMETERS {
    float WetDryMix;
    std::int32_t Room;
    std::int32_t RoomHF;
    float RoomRolloffFactor;
    float DecayTime;
    float DecayHFRatio;
    std::int32_t Reflections;
    float ReflectionsDelay;
    std::int32_t Reverb;
    float ReverbDelay;
    float Diffusion;
    float Density;
    float HFReference;
};
static_assert(sizeof(XAUDIO2FX_REVERB_I3DL2_PARAMETERS) == 52);

// The fields both native forms share, in their order.
struct XAUDIO2FX_REVERB_PARAMETERS27 {
    float WetDryMix;
    std::uint32_t ReflectionsDelay;
    std::uint8_t ReverbDelay;
    std::uint8_t RearDelay;
    std::uint8_t PositionLeft;
    std::uint8_t PositionRight;
    std::uint8_t PositionMatrixLeft;
    std::uint8_t PositionMatrixRight;
    std::uint8_t EarlyDiffusion;
    std::uint8_t LateDiffusion;
    std::uint8_t LowEQGain;
    std::uint8_t LowEQCutoff;
    std::uint8_t HighEQGain;
    std::uint8_t HighEQCutoff;
    float RoomFilterFreq;
    float RoomFilterMain;
    float RoomFilterHF;
    float ReflectionsGain;
    float ReverbGain;
    float DecayTime;
    float Density;
    float RoomSize;
};
static_assert(sizeof(XAUDIO2FX_REVERB_PARAMETERS27) == 52);

struct XAUDIO2FX_REVERB_PARAMETERS : XAUDIO2FX_REVERB_PARAMETERS27 {
    std::int32_t DisableLateField;
};
static_assert(sizeof(XAUDIO2FX_REVERB_PARAMETERS) == 56);

// X3DAudioCalculate's flags.
constexpr std::uint32_t X3DAUDIO_CALCULATE_MATRIX = 0x1;
constexpr std::uint32_t X3DAUDIO_CALCULATE_LPF_DIRECT = 0x4;
constexpr std::uint32_t X3DAUDIO_CALCULATE_LPF_REVERB = 0x8;
constexpr std::uint32_t X3DAUDIO_CALCULATE_REVERB = 0x10;
constexpr std::uint32_t X3DAUDIO_CALCULATE_DOPPLER = 0x20;
constexpr std::uint32_t X3DAUDIO_CALCULATE_REDIRECT_TO_LFE = 0x20000;
constexpr std::uint32_t SPEAKER_LOW_FREQUENCY = 0x8;

}  // namespace Win32
