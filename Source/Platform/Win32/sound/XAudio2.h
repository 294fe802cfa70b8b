// The XAudio2 engine ("XAudio2_8.dll"): source, submix and mastering voices mixed into one SDL2 audio device,
// the reverb effect, and X3DAudio's positioning.
//
// XAudio2Create gives an engine; its mastering voice opens the SDL output device (float stereo at the rate
// asked for, 44100 Hz for 0; SDL converts to what the hardware takes) and reports the channel mask 0x3. SDL's
// callback runs the graph in passes of a hundredth of a second: each started source voice first asks its
// callback for data (OnVoiceProcessingPassStart with the bytes the pass needs beyond what is queued), then
// plays its queued buffers at its frequency ratio (linear interpolation), calling OnBufferEnd with each
// buffer's context once it is used up; its channel volumes and, per destination, its output matrix (mono to
// both sides and stereo to left and right until set) give what each send receives. A submix voice runs its
// effect chain (the reverb: a plain feedback-delay reverb whose delay, decay and wet level follow the
// parameters set) and sends to the mastering voice. A low-pass output filter on a send made with
// XAUDIO2_SEND_USEFILTER runs as a one-pole low-pass over what that send delivers: y += F x (x - y) with F the
// filter's Frequency (at most 1, which passes everything); other filter types are stored, not applied.
// Callbacks run on SDL's thread while the engine's lock is held; they may call the voices again (the lock is
// re-entrant). Destroying a voice or releasing the engine waits for a running pass.
//
// The engine of version 2.7 is the COM class CLSID_XAudio2_7 (and its debug class) for IID_IXAudio2_7: the same
// engine behind the older interface, which must be initialised before it makes voices, describes its one device
// (GetDeviceDetails: float stereo at 44100 Hz, channel mask 0x3) and takes a device index for the mastering
// voice. Its reverb is the class CLSID_AudioReverb, and its X3DAudio the module "X3DAudio1_7.dll", which has the
// same two functions as the 2.8 library.
//
// X3DAudioInitialize and X3DAudioCalculate compute the documented model: the distance curves (volume, LFE,
// reverb and the low-pass ones) at the emitter's distance over CurveDistanceScaler, the emitter cone
// interpolated between its inner and outer angles, an equal-power pan of each source channel between the
// left and right speakers by its direction, and the Doppler factor from the velocities along the line between
// them.
//
// The "no sound card" form: with RAZOD_AUDIO=null, or when SDL opens no device, CreateMasteringVoice answers
// XAUDIO2_E_DEVICE_INVALIDATED.
//
// Manual rendering (tests and benchmarks): while it is on, a new mastering voice opens no SDL device; the graph
// of the engine that made the last such voice runs only when Stub_XAudio2Render asks for frames.
#pragma once

#include <cstdint>

#include "Platform/Win32/shell/Com.h"
#include "Platform/Win32/sound/AudioEndpoint.h"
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

using UINT32 = std::uint32_t;

constexpr UINT32 XAUDIO2_SEND_USEFILTER = 0x80;
constexpr UINT32 XAUDIO2_DEFAULT_CHANNELS = 0;
constexpr UINT32 XAUDIO2_COMMIT_NOW = 0;
constexpr HRESULT XAUDIO2_E_INVALID_CALL = static_cast<HRESULT>(0x88960001u);
constexpr HRESULT XAUDIO2_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88960004u);
constexpr int AudioCategory_GameEffects = 6;

class IXAudio2Voice;

struct XAUDIO2_BUFFER {
    UINT32 Flags;
    UINT32 AudioBytes;
    const BYTE* pAudioData;
    UINT32 PlayBegin;
    UINT32 PlayLength;
    UINT32 LoopBegin;
    UINT32 LoopLength;
    UINT32 LoopCount;
    void* pContext;
};

struct XAUDIO2_SEND_DESCRIPTOR {
    UINT32 Flags;
    IXAudio2Voice* pOutputVoice;
};
struct XAUDIO2_VOICE_SENDS {
    UINT32 SendCount;
    XAUDIO2_SEND_DESCRIPTOR* pSends;
};
struct XAUDIO2_EFFECT_DESCRIPTOR {
    IUnknown* pEffect;
    BOOL InitialState;
    UINT32 OutputChannels;
};
struct XAUDIO2_EFFECT_CHAIN {
    UINT32 EffectCount;
    XAUDIO2_EFFECT_DESCRIPTOR* pEffectDescriptors;
};
enum XAUDIO2_FILTER_TYPE : int { LowPassFilter = 0, BandPassFilter = 1, HighPassFilter = 2, NotchFilter = 3 };
struct XAUDIO2_FILTER_PARAMETERS {
    XAUDIO2_FILTER_TYPE Type;
    float Frequency;
    float OneOverQ;
};

class IXAudio2VoiceCallback {
public:
    virtual void OnVoiceProcessingPassStart(UINT32 bytesRequired) = 0;
    virtual void OnVoiceProcessingPassEnd() = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void* context) = 0;
    virtual void OnBufferEnd(void* context) = 0;
    virtual void OnLoopEnd(void* context) = 0;
    virtual void OnVoiceError(void* context, HRESULT error) = 0;

protected:
    ~IXAudio2VoiceCallback() = default;
};

class IXAudio2Voice {
public:
    virtual HRESULT EnableEffect(UINT32 index, UINT32 operationSet) = 0;
    virtual HRESULT DisableEffect(UINT32 index, UINT32 operationSet) = 0;
    virtual HRESULT SetEffectParameters(UINT32 index, const void* parameters, UINT32 bytes, UINT32 operationSet) = 0;
    virtual HRESULT SetOutputFilterParameters(IXAudio2Voice* destination, const XAUDIO2_FILTER_PARAMETERS* filter,
                                              UINT32 operationSet) = 0;
    virtual HRESULT SetChannelVolumes(UINT32 channels, const float* volumes, UINT32 operationSet) = 0;
    virtual HRESULT SetOutputMatrix(IXAudio2Voice* destination, UINT32 sourceChannels, UINT32 destinationChannels,
                                    const float* matrix, UINT32 operationSet) = 0;
    virtual void DestroyVoice() = 0;

protected:
    ~IXAudio2Voice() = default;
};

class IXAudio2SourceVoice : public IXAudio2Voice {
public:
    virtual HRESULT Start(UINT32 flags, UINT32 operationSet) = 0;
    virtual HRESULT Stop(UINT32 flags, UINT32 operationSet) = 0;
    virtual HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void* wma) = 0;
    virtual HRESULT FlushSourceBuffers() = 0;
    virtual HRESULT SetFrequencyRatio(float ratio, UINT32 operationSet) = 0;

protected:
    ~IXAudio2SourceVoice() = default;
};

class IXAudio2SubmixVoice : public IXAudio2Voice {
protected:
    ~IXAudio2SubmixVoice() = default;
};

class IXAudio2MasteringVoice : public IXAudio2Voice {
public:
    virtual HRESULT GetChannelMask(DWORD* mask) = 0;

protected:
    ~IXAudio2MasteringVoice() = default;
};

class IXAudio2 : public IUnknown {
public:
    virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice** out, const WAVEFORMATEX* format, UINT32 flags,
                                      float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                      const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects) = 0;
    virtual HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** out, UINT32 channels, UINT32 rate, UINT32 flags,
                                      UINT32 stage, const XAUDIO2_VOICE_SENDS* sends,
                                      const XAUDIO2_EFFECT_CHAIN* effects) = 0;
    virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** out, UINT32 channels, UINT32 rate, UINT32 flags,
                                         LPCWSTR device, const XAUDIO2_EFFECT_CHAIN* effects, int category) = 0;

protected:
    ~IXAudio2() = default;
};

// The device of a 2.7 engine.
struct XAUDIO2_DEVICE_DETAILS {
    WCHAR DeviceID[256];
    WCHAR DisplayName[256];
    int Role;
    WAVEFORMATEXTENSIBLE OutputFormat;
};

// The engine interface of version 2.7.
class IXAudio2_7 : public IUnknown {
public:
    virtual HRESULT GetDeviceCount(UINT32* count) = 0;
    virtual HRESULT GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details) = 0;
    virtual HRESULT Initialize(UINT32 flags, UINT32 processor) = 0;
    virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice** out, const WAVEFORMATEX* format, UINT32 flags,
                                      float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                      const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects) = 0;
    virtual HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** out, UINT32 channels, UINT32 rate, UINT32 flags,
                                      UINT32 stage, const XAUDIO2_VOICE_SENDS* sends,
                                      const XAUDIO2_EFFECT_CHAIN* effects) = 0;
    virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** out, UINT32 channels, UINT32 rate, UINT32 flags,
                                         UINT32 deviceIndex, const XAUDIO2_EFFECT_CHAIN* effects) = 0;

protected:
    ~IXAudio2_7() = default;
};

constexpr CLSID CLSID_XAudio2_7 = {0x5A508685, 0xA254, 0x4FBA, {0x9B, 0x82, 0x9A, 0x24, 0xB0, 0x03, 0x06, 0xAF}};
constexpr CLSID CLSID_XAudio2_7Debug = {0xDB05EA35, 0x0329, 0x4D4B, {0xA5, 0x3A, 0x6D, 0xEA, 0xD0, 0x3D, 0x38, 0x52}};
constexpr IID IID_IXAudio2_7 = {0x8BCF1F58, 0x9FE7, 0x4583, {0x8A, 0xC6, 0xE2, 0xAD, 0xC4, 0x65, 0xC8, 0xBB}};
constexpr CLSID CLSID_AudioReverb = {0x6A93130E, 0x1D53, 0x41D1, {0xA9, 0xCF, 0xE7, 0x58, 0x80, 0x0B, 0xB1, 0x79}};

HRESULT XAudio2Create(IXAudio2** out, UINT32 flags, UINT32 processor);
HRESULT CreateAudioReverb(IUnknown** out);

// ---- X3DAudio ----

using X3DAUDIO_HANDLE = BYTE[20];
struct X3DAUDIO_VECTOR {
    float x, y, z;
};
struct X3DAUDIO_CONE {
    float InnerAngle, OuterAngle, InnerVolume, OuterVolume, InnerLPF, OuterLPF, InnerReverb, OuterReverb;
};
struct X3DAUDIO_DISTANCE_CURVE_POINT {
    float Distance;
    float DSPSetting;
};
struct X3DAUDIO_DISTANCE_CURVE {
    X3DAUDIO_DISTANCE_CURVE_POINT* pPoints;
    UINT32 PointCount;
};
struct X3DAUDIO_LISTENER {
    X3DAUDIO_VECTOR OrientFront;
    X3DAUDIO_VECTOR OrientTop;
    X3DAUDIO_VECTOR Position;
    X3DAUDIO_VECTOR Velocity;
    X3DAUDIO_CONE* pCone;
};
struct X3DAUDIO_EMITTER {
    X3DAUDIO_CONE* pCone;
    X3DAUDIO_VECTOR OrientFront;
    X3DAUDIO_VECTOR OrientTop;
    X3DAUDIO_VECTOR Position;
    X3DAUDIO_VECTOR Velocity;
    float InnerRadius;
    float InnerRadiusAngle;
    UINT32 ChannelCount;
    float ChannelRadius;
    float* pChannelAzimuths;
    X3DAUDIO_DISTANCE_CURVE* pVolumeCurve;
    X3DAUDIO_DISTANCE_CURVE* pLFECurve;
    X3DAUDIO_DISTANCE_CURVE* pLPFDirectCurve;
    X3DAUDIO_DISTANCE_CURVE* pLPFReverbCurve;
    X3DAUDIO_DISTANCE_CURVE* pReverbCurve;
    float CurveDistanceScaler;
    float DopplerScaler;
};
struct X3DAUDIO_DSP_SETTINGS {
    float* pMatrixCoefficients;
    float* pDelayTimes;
    UINT32 SrcChannelCount;
    UINT32 DstChannelCount;
    float LPFDirectCoefficient;
    float LPFReverbCoefficient;
    float ReverbLevel;
    float DopplerFactor;
    float EmitterToListenerAngle;
    float EmitterToListenerDistance;
    float EmitterVelocityComponent;
    float ListenerVelocityComponent;
};

HRESULT X3DAudioInitialize(UINT32 speakerChannelMask, float speedOfSound, X3DAUDIO_HANDLE instance);
void X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                       const X3DAUDIO_EMITTER* emitter, UINT32 flags, X3DAUDIO_DSP_SETTINGS* settings);

// Test control: the stand-in reverb's parameters as last set (zeros when none), and whether it is enabled.
struct StubReverbState {
    XAUDIO2FX_REVERB_PARAMETERS Parameters;
    bool Enabled;
};
StubReverbState Stub_GetReverbState(IXAudio2Voice* submix);
// Test control: the 2.7 engine classes answer REGDB_E_CLASSNOTREG while hidden.
void Stub_HideXAudio2_7Classes(bool hidden);
// Test and benchmark control: manual rendering on or off (see above), and `frames` stereo float frames of the
// manual engine's output into `stereo` (silence when there is none).
void Stub_XAudio2ManualRender(bool manual);
void Stub_XAudio2Render(float* stereo, int frames);

// X3DAudioCalculate's flags.
constexpr std::uint32_t X3DAUDIO_CALCULATE_MATRIX = 0x1;
constexpr std::uint32_t X3DAUDIO_CALCULATE_LPF_DIRECT = 0x4;
constexpr std::uint32_t X3DAUDIO_CALCULATE_LPF_REVERB = 0x8;
constexpr std::uint32_t X3DAUDIO_CALCULATE_REVERB = 0x10;
constexpr std::uint32_t X3DAUDIO_CALCULATE_DOPPLER = 0x20;
constexpr std::uint32_t X3DAUDIO_CALCULATE_REDIRECT_TO_LFE = 0x20000;
constexpr std::uint32_t SPEAKER_LOW_FREQUENCY = 0x8;

}  // namespace Win32
