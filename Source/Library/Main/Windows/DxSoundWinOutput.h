// The sound output: the choice of the output back end and its start and end, the WASAPI output over the audio
// endpoint, the null output without a device, the sound timer thread, and the platform's music operations.
//
// StartSoundSystem calls SoundWin_Start before it sets up its own state and SoundWin_StartLate after;
// ShutdownSoundSystem calls SoundWin_StopTimerThread first and SoundWin_End once every handle is gone. All of
// them, and RestartWasapiAfterDeviceChange (the message pump's step), run on the main thread. The WASAPI play
// thread and the null output's thread feed the library's own mixer (DxSound.h); while either output runs,
// OwnMixerActive is 1. Without a device (the endpoint is not found, or WASAPI fails) the null output takes
// DirectSound's place: it mixes what is due every 10 ms at 44100 Hz, 16-bit stereo, and drops it.
#pragma once

#include <atomic>
#include <cstdint>

#include "Library/Main/DxSystem.h"
#include "Platform/Win32/sound/AudioEndpoint.h"

namespace RaZod {

struct MusicHandleRecord;

// Output selection words; this system sets none of them, so each of their outputs is skipped.
extern int SoundOutputMode;
extern int AsioRequestFlag;
extern int WaveOutRequestFlag;
extern int XAudio2RequestFlag;
extern int WasapiExclusiveRequest;
extern int XAudio2OutputActive;  // stays 0: there is no XAudio2 output

// 0 no output, 1 WASAPI or the null output.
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
int SoundWin_End();  // 0, or -1 when the output's end fails
int SoundWin_IsOutputUp();

int SoundWin_StartWasapi();  // 0, or -1 with WasapiRefusedFlag set and OwnMixerActive 0
int SoundWin_EndWasapi();
// When the default render device changed: ends WASAPI and starts it again (the null output when that fails).
int RestartWasapiAfterDeviceChange();
// The audio clock's position and frequency; -1 when there is no clock.
int SoundWin_GetDevicePosition(std::uint64_t* position, std::uint64_t* frequency);
// Reverb preset n into a 52-byte block: -1, there is no 3D engine.
int SoundWin_Get3DPresetReverbParam(int preset, void* block);

// The music operations of the platform: there is neither MCI nor DirectMusic music.
int QueryPlatformMusicPlaying(MusicHandleRecord* record);  // -1
int StopPlatformMusic(MusicHandleRecord* record);          // 0
int ReleasePlatformMusic(MusicHandleRecord* record);       // 0: there is no platform object
int PlatformProcessMusic(MusicHandleRecord* record);       // 0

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
