// The sound output: the choice of the output back end and its start and end (WASAPI in shared or exclusive mode
// over the audio endpoint, ASIO, waveOut, XAudio2, DirectSound, and the null output without a device), the sound
// timer thread, and the platform's music operations.
//
// StartSoundSystem calls SoundWin_Start before it sets up its own state and SoundWin_StartLate after;
// ShutdownSoundSystem calls SoundWin_StopTimerThread first and SoundWin_End once every handle is gone. All of
// them, and RestartWasapiAfterDeviceChange (the message pump's step), run on the main thread. The choice takes,
// in order: ASIO and waveOut when their words ask for them, WASAPI (exclusive mode first when asked) until it
// has been refused, XAudio2 when asked, then DirectSound; a start that fails clears its word and the choice
// goes on. WASAPI, ASIO, waveOut and the null output feed the library's own mixer (DxSound.h) from their
// device threads, with OwnMixerActive 1; under XAudio2 and DirectSound every sound buffer is a platform voice
// or buffer (DxSoundWin.h) and OwnMixerActive is 0. When DirectSound finds no device either, the null output
// takes its place: it mixes what is due every 10 ms at 44100 Hz, 16-bit stereo, and drops it.
#pragma once

#include <atomic>
#include <cstdint>

#include "Library/Main/DxSystem.h"
#include "Platform/Win32/sound/AudioEndpoint.h"

namespace Win32 {
class IDirectSound;
class IDirectMusicLoader8;
class IDirectMusicPerformance8;
}

namespace RaZod {

struct MusicHandleRecord;
struct SOUNDBUFFER;

// Output selection words; the game sets none of them (tests and the sound tools do), so the game's output is
// WASAPI, or the null output without a device.
extern int SoundOutputMode;
extern int AsioRequestFlag;
extern int WaveOutRequestFlag;
extern int XAudio2RequestFlag;
extern int WasapiExclusiveRequest;
extern int XAudio2OutputActive;  // 1 while XAudio2 runs, once its presets are converted

// 0 no output, 1 while any output runs.
extern int SoundOutputUp;
// Once 1, the choice skips WASAPI for the rest of the process (a device change still tries it again).
extern int WasapiRefusedFlag;
// 1 while the null output runs.
extern int NullSoundOutputActive;
// Set by the notification client on any thread; read and cleared by the message pump's step.
extern std::atomic<int> WasapiDeviceChangedFlag;

int SoundWin_Start();      // 0, or -1 when an output already runs or none can start
int SoundWin_StartLate();  // the timer thread; 0
int SoundWin_StopTimerThread();
// The end's wait for one of the output's threads after it was asked to stop: polls done() every 2 ms (pumping
// the window messages when `pump` is true) with no time limit, since the thread still uses the sound layer;
// past the shutdown wait limit it logs what it waits for and calls longWait (when given) once. Then joins the
// thread and returns true. False, with the thread perhaps still running, when called on that thread itself or
// when the end of a fatal error has waited past the limit.
bool SoundWin_WaitForThreadEnd(ThreadRecord* thread, const char16_t* what, bool (*done)(), bool pump,
                               void (*longWait)());
int SoundWin_End();  // 0, or -1 when the output's end fails
int SoundWin_IsOutputUp();

int SoundWin_StartWasapi();  // 0, or -1 with WasapiRefusedFlag set and OwnMixerActive 0
int SoundWin_EndWasapi();
// When the default render device changed: ends WASAPI and starts it again (the null output when that fails).
int RestartWasapiAfterDeviceChange();
// The audio clock's position and frequency; -1 when there is no clock.
int SoundWin_GetDevicePosition(std::uint64_t* position, std::uint64_t* frequency);
// Native reverb preset n (0..29) of the running XAudio2 version into a 52-byte block: -1 unless XAudio2 is the
// output or for another number, 0 without writing for a null block.
int SoundWin_Get3DPresetReverbParam(int preset, void* block);
// Converts the built-in presets into the native form of XAudio2 version 2.`version` (8 or 7).
void SoundWin_ConvertReverbPresets(int version);

// ---- DirectSound ----

// The DirectSound object while DirectSound is the output, else null.
extern Win32::IDirectSound* DirectSoundObject;
int SoundWin_StartDirectSound();  // 0, or -1 with nothing left made
int SoundWin_EndDirectSound();
int SoundWin_IsDirectSoundRunning();

// ---- XAudio2 ----

int SoundWin_StartXAudio2();        // 0, or -1 with XAudio2RequestFlag cleared
int SoundWin_FinishXAudio2Start();  // after the choice: channel mask, X3DAudio, the listener
int SoundWin_EndXAudio2();
int SoundWin_IsXAudio2Running();
// The XAudio2 branch of the sound-buffer operations (DxSoundWin.h), taken while the engine runs.
int SoundBufferWin_XAudio2Create(SOUNDBUFFER* buffer, std::int64_t bytes, const Win32::WAVEFORMATEX* format,
                                 SOUNDBUFFER* source, int is3D);
int SoundBufferWin_XAudio2Release(SOUNDBUFFER* buffer);
int SoundBufferWin_XAudio2Play(SOUNDBUFFER* buffer, int loop);
int SoundBufferWin_XAudio2Stop(SOUNDBUFFER* buffer, int flag);
int SoundBufferWin_XAudio2IsPlaying(SOUNDBUFFER* buffer);
int SoundBufferWin_XAudio2SetPosition(SOUNDBUFFER* buffer, std::int64_t bytes);
int SoundBufferWin_XAudio2SetFrequency(SOUNDBUFFER* buffer, int frequency);
int SoundBufferWin_XAudio2RefreshVolume(SOUNDBUFFER* buffer);
int SoundBufferWin_XAudio2Unlock(SOUNDBUFFER* buffer, void* first, std::int64_t firstLength, void* second,
                                 std::int64_t secondLength);
int SoundBufferWin_XAudio2Init3D(SOUNDBUFFER* buffer, SOUNDBUFFER* source);
int SoundBufferWin_XAudio2Set3D(SOUNDBUFFER* buffer, int which, const float* value);  // 0 position, 1 velocity, 2 radius
int SoundBufferWin_XAudio2Refresh3D(SOUNDBUFFER* buffer);
void* SoundBufferWin_XAudio2Submix(SOUNDBUFFER* buffer);  // the reverb submix voice of a 3D buffer, else null
// The reverb idle rule of one buffer: 0 while it waits, -1 when it does not apply or has just switched off.
int SoundBufferWin_CheckIdle(SOUNDBUFFER* buffer);
// The idle rule over every XAudio2 buffer of the sound handles (the sound timer thread's pass).
void SoundWin_CheckIdleVoices();

// ---- WASAPI's settings and exclusive mode ----

// Settings of both modes, applied while WasapiSettingsFlag is nonzero: the latency (100-ns units, when >= 0,
// never below the device's minimum period) and, in exclusive mode, the sample rate. All 0 at load.
extern int WasapiSettingsFlag;
extern int WasapiLatencySetting;
extern int WasapiSampleRateSetting;
constexpr int kWasapiExclusiveFormatCount = 5;
constexpr int kWasapiExclusiveRateCount = 6;
extern const int WasapiExclusiveRates[kWasapiExclusiveRateCount];  // 44100 .. 192000, in the order tried

Win32::REFERENCE_TIME SoundWin_WasapiLatency(int settingsFlag, int latencySetting, Win32::REFERENCE_TIME defaultPeriod,
                                             Win32::REFERENCE_TIME minimumPeriod);
// Exclusive-mode format `entry` (0: 16-bit, 1: 24-bit, 2: 24 bits in 32, 3: 32-bit, 4: 32-bit float; all
// stereo) at `rate`.
void SoundWin_ExclusiveFormat(int rate, int entry, Win32::WAVEFORMATEXTENSIBLE* format);
// The exclusive-mode format search: the 16-bit format at the requested rate, then every rate of the list with
// every format of the list. 0 with the first supported format; -1 when none is. *searched is 1 when the
// requested format was refused.
int SoundWin_FindExclusiveFormat(int requestedRate, bool (*supported)(const Win32::WAVEFORMATEXTENSIBLE&),
                                 Win32::WAVEFORMATEXTENSIBLE* format, int* searched);

// ---- waveOut ----

// Settings, applied while WaveOutSettingsFlag is nonzero: the buffer length in frames (when above 0) and the
// sample rate. All 0 at load.
extern int WaveOutSettingsFlag;
extern int WaveOutBufferLengthSetting;
extern int WaveOutSampleRateSetting;
// Frames of each of the two device buffers: the setting, or a thirtieth of a second.
int SoundWin_WaveOutBufferFrames(int settingsFlag, int lengthSetting, int rate);
int SoundWin_StartWaveOut();  // 0, or -1 with WaveOutRequestFlag and OwnMixerActive cleared
int SoundWin_EndWaveOut();
int SoundWin_IsWaveOutRunning();

// ---- ASIO ----

// Settings, applied while AsioSettingsFlag is nonzero: the buffer size (frames, when >= 0, held to the driver's
// limits) and the sample rate; the driver number is always used (held to the list). All 0 at load.
extern int AsioSettingsFlag;
extern int AsioBufferSizeSetting;
extern int AsioSampleRateSetting;
extern int AsioDriverNumberSetting;

// A row of the ASIO sample-type table: its name, container and valid bits, float and byte-order flags.
struct AsioSampleTypeInfo {
    const char16_t* Name;  // null for the types the table leaves out
    int Bits;
    int ValidBits;
    int Float;
    int MsbFirst;
};
constexpr int kAsioSampleTypeCount = 41;
// The row of `type`; -1 outside 0..40.
int SoundWin_GetAsioSampleType(int type, AsioSampleTypeInfo* info);
// 1 when the own mixer can write the type's samples (least significant byte first, 16, 24 or 32 bits).
int SoundWin_AsioSampleTypeMixable(int type);
int SoundWin_AsioDriverNumber(int setting, int count);
std::int32_t SoundWin_AsioBufferSize(int settingsFlag, int setting, std::int32_t minimum, std::int32_t maximum,
                                     std::int32_t preferred);
// The two-channel device format of a sample type at a rate.
void SoundWin_AsioDeviceFormat(const AsioSampleTypeInfo& type, double rate, Win32::WAVEFORMATEXTENSIBLE* format);
int SoundWin_StartAsio();  // 0, or -1 with AsioRequestFlag and OwnMixerActive cleared
int SoundWin_EndAsio();
int SoundWin_IsAsioRunning();
// The driver's callbacks: mix into half `index` of both channels; take over a new rate.
void SoundWin_AsioBufferSwitch(std::int32_t index, std::int32_t directProcess);
void SoundWin_AsioSampleRateDidChange(double rate);

// ---- MIDI music: DirectMusic (SoundOutputMode 1 or 2) and the MCI sequencer (mode 0) ----

// The DirectMusic loader and performance while DirectMusic is the output, else null.
extern Win32::IDirectMusicLoader8* DirectMusicLoader;
extern Win32::IDirectMusicPerformance8* DirectMusicPerformance;
// The performance's master volume (hundredths of a decibel), read at the DirectMusic start.
extern long SoundMasterVolume;
// The MCI sequencer: the open device, the loop flag (cleared by StopMusicHandle), the playing flag, and the
// temporary MIDI file it plays (flag and path; the path is empty when there is none).
constexpr int MciTempFilePathLength = 1024;
extern Win32::UINT MciDeviceId;
extern int MciLoopFlag;
extern int MciPlayingFlag;
extern int MciTempFileFlag;
extern char16_t MciTempFilePath[MciTempFilePathLength];

// The output choice's DirectMusic step: 0 when it runs (its DirectSound object is DirectSoundObject), 1 when the
// loader or the performance cannot be made (SoundOutputMode is then 0 and the choice goes on), -1 when a later
// step failed (the sound system has been shut down).
int SoundWin_StartDirectMusic();
// The music part of SoundWin_End: the temporary MIDI file, and in modes 1 and 2 the performance and loader.
void SoundWin_EndMusic();
// The platform side of the music handles (DxSoundSystem.h): 1 playing, 0 not, -1 in an unknown mode; the
// per-frame step; stop; release of the handle's segment. Each returns 0 unless said otherwise.
int MusicWin_IsPlaying(MusicHandleRecord* record);
int MusicWin_Process(MusicHandleRecord* record);
int MusicWin_Stop(MusicHandleRecord* record);
int MusicWin_Release(MusicHandleRecord* record);
// MM_MCINOTIFY of the main window (and the MCI stop): replays from the top while the loop flag is 1, else
// closes a playing device (and deletes its temporary file).
int HandleMidiPlayEndNotify();
// Plays the handle's MIDI file image: in modes 1 and 2 as a segment of the performance, in mode 0 through the
// MCI sequencer from a new temporary file (notifying the main window at its end). 0, or -1 with nothing left
// open and no file left behind.
int MusicWin_Play(MusicHandleRecord* record, int loop);

// Starts the null output in DirectSound's place (also after a failed restart); 0 or -1.
int SoundWin_StartNullOutput();

// The timer thread's stop state (0 running, 1 stop asked, 2 stopped); 2 also when there is no thread.
int SoundWin_GetTimerThreadState();
// Test control: with 0 the null output starts no thread, so that a test mixes (MixSoundBuffers) itself.
void SoundWin_SetNullOutputThread(int enabled);

// The notification client that the WASAPI output registers with the device enumerator.
class D_CMMNotificationClient final : public Win32::IMMNotificationClient {
public:
    Win32::HRESULT QueryInterface(Win32::REFIID interfaceId, void** out) override;
    Win32::ULONG AddRef() override;
    Win32::ULONG Release() override;
    Win32::HRESULT OnDeviceStateChanged(Win32::LPCWSTR deviceId, Win32::DWORD newState) override;
    Win32::HRESULT OnDeviceAdded(Win32::LPCWSTR deviceId) override;
    Win32::HRESULT OnDeviceRemoved(Win32::LPCWSTR deviceId) override;
    Win32::HRESULT OnDefaultDeviceChanged(Win32::EDataFlow flow, Win32::ERole role, Win32::LPCWSTR deviceId) override;
    Win32::HRESULT OnPropertyValueChanged(Win32::LPCWSTR deviceId, Win32::PROPERTYKEY key) override;

private:
    std::atomic<int> referenceCount_{1};
};

}  // namespace RaZod
