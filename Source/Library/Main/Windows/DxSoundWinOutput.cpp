// The output choice, the null output, the sound timer thread, the output's end and the platform's music steps.
#include "Library/Main/Windows/DxSoundWinOutput.h"

#include <cstring>

#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSound.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSoundWin.h"
#include "Library/Main/Windows/DxSoundWinBuffer.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

int SoundOutputMode = 0;
int AsioRequestFlag = 0;
int WaveOutRequestFlag = 0;
int XAudio2RequestFlag = 0;
int WasapiExclusiveRequest = 0;
int XAudio2OutputActive = 0;
int SoundOutputUp = 0;
int WasapiRefusedFlag = 0;
int NullSoundOutputActive = 0;

namespace {

constexpr int kTimerPeriodMilliseconds = 10;
constexpr int kTimeCriticalPriority = 15;

// ---- the null output ----

constexpr std::uint32_t kNullRate = 44100;
constexpr std::uint32_t kNullChunkFrames = 4410;   // the most one mix call takes: 100 ms
constexpr std::uint64_t kNullMaxBacklog = kNullRate;  // after a longer stall the older time is dropped

int NullThreadEnabled = 1;
ThreadRecord NullThread{};
std::atomic<int> NullThreadRunning{0};
std::atomic<int> NullThreadEnded{1};
std::int16_t* NullScratch = nullptr;

void NullOutputThread(ThreadRecord*, void*) {
    const std::uint64_t start = System_GetTickMicroseconds();
    std::uint64_t mixed = 0;
    while (NullThreadRunning.load(std::memory_order_acquire)) {
        System_Sleep(kTimerPeriodMilliseconds);
        const std::uint64_t elapsed = System_GetTickMicroseconds() - start;
        const std::uint64_t due = elapsed / 1000000 * kNullRate + elapsed % 1000000 * kNullRate / 1000000;
        if (due > mixed + kNullMaxBacklog) mixed = due - kNullMaxBacklog;
        while (mixed < due && NullThreadRunning.load(std::memory_order_acquire)) {
            const std::uint32_t n = static_cast<std::uint32_t>(due - mixed < kNullChunkFrames ? due - mixed
                                                                                              : kNullChunkFrames);
            MixSoundBuffers(NullScratch, NullScratch + 1, 4, n);
            mixed += n;
        }
    }
    NullThreadEnded.store(1, std::memory_order_release);
}

}  // namespace

// Polls every 2 ms until done() holds. The thread waited for still uses the sound layer's locks, buffers and
// the system functions, so the wait has no time limit: once it has lasted the shutdown wait limit the log says
// what it waits for (and longWait, when given, what may hold it), and it goes on waiting. Only the end of a
// fatal error, after which the process ends, gives up then: the thread may hold what that end's thread waits for.
bool SoundWin_WaitForThreadEnd(ThreadRecord* thread, const char16_t* what, bool (*done)(), bool pump,
                               void (*longWait)()) {
    // Run on that very thread (the end of a fatal error raised there) there is nothing to wait for.
    if (thread->ThreadId != 0 && static_cast<Win32::DWORD>(System_GetCurrentThreadId()) == thread->ThreadId)
        return false;
    const int start = System_GetTickMilliseconds();
    bool pumping = pump;
    bool told = false;
    while (!done()) {
        int elapsed = System_GetTickMilliseconds() - start;
        if (elapsed < 0) elapsed += 0x7FFFFFFF;  // the clock wrapped
        if (!told && elapsed >= ShutdownWaitLimitMilliseconds) {
            told = true;
            Log_AddFormatUtf16(u"終了処理の待機が %d ms を超えました : %s", ShutdownWaitLimitMilliseconds, what);
            if (longWait) longWait();
            if (System_IsEndingOnFatalError()) return false;
        }
        // Once the pump reports the program's end it is not called again; the wait goes on without it.
        if (pumping && PumpWindowMessagesUnlocked() != 0) pumping = false;
        System_Sleep(2);
    }
    WINAPI_FN(WaitForSingleObject)(thread->ThreadHandle, Win32::INFINITE);
    return true;
}

namespace {

int StartNullOutput() {
    OwnMixerActive = 1;
    MixerOutputFormat.Channels = 2;
    MixerOutputFormat.SampleRate = kNullRate;
    MixerOutputFormat.ContainerBits = 16;
    MixerOutputFormat.ValidBits = 16;
    MixerOutputFormat.Float = 0;
    if (SetupMixBuffer(0, kNullChunkFrames) != 0) {
        Log_AddTextUtf16(u"自前ミキシング作業用バッファの確保に失敗しました\n");
        OwnMixerActive = 0;
        return -1;
    }
    SetPlatformOutputClock(nullptr);
    if (NullThreadEnabled) {
        NullScratch = static_cast<std::int16_t*>(DXALLOC(kNullChunkFrames * 4));
        if (!NullScratch) {
            OwnMixerActive = 0;
            return -1;
        }
        NullThreadRunning.store(1);
        NullThreadEnded.store(0);
        if (System_CreateThread(&NullThread, NullOutputThread, nullptr, "null sound output") != 0) {
            NullThreadRunning.store(0);
            NullThreadEnded.store(1);
            DXFREE(NullScratch);
            NullScratch = nullptr;
            OwnMixerActive = 0;
            return -1;
        }
        while (System_ResumeThread(&NullThread) == 0) System_Sleep(0);
    }
    NullSoundOutputActive = 1;
    SoundOutputUp = 1;
    Log_AddTextUtf16(u"出力できるサウンドデバイスが無いため、音を出さずに動作します ( 44100Hz 16bit ステレオで無音ミキシング )\n");
    return 0;
}

void EndNullOutput() {
    if (System_IsThreadValid(&NullThread)) {
        NullThreadRunning.store(0, std::memory_order_release);
        // The thread mixes for at most one chunk before it sees the request.
        if (SoundWin_WaitForThreadEnd(&NullThread, u"無音出力スレッドの終了",
                                      [] { return NullThreadEnded.load(std::memory_order_acquire) != 0; }, false,
                                      nullptr)) {
            DXFREE(NullScratch);
            NullScratch = nullptr;
        }
        System_CloseThread(&NullThread);
    }
    if (NullSoundOutputActive) Log_AddTextUtf16(u"無音出力の終了処理は正常に終了しました\n");
    NullSoundOutputActive = 0;
}

// ---- the sound timer thread ----

void LogLastLocker(const char16_t* name, const CriticalSectionRecord& lock) {
    char16_t path[sizeof lock.LockFilePath];
    std::size_t n = 0;
    for (; n + 1 < sizeof path / sizeof path[0] && lock.LockFilePath[n]; ++n)
        path[n] = static_cast<unsigned char>(lock.LockFilePath[n]);
    path[n] = 0;
    Log_AddFormatUtf16(u"%s の最後のロック : %s %d 行 スレッド %d\n", name, path, lock.LockLineNo, lock.LockThreadId);
}

ThreadRecord TimerThread{};
std::atomic<int> TimerStopState{2};
// Set by the stop, so that the pause between two passes ends at once; made with the thread.
Win32::HANDLE TimerWakeEvent = nullptr;

void SoundTimerThread(ThreadRecord*, void*) {
    while (TimerStopState.load(std::memory_order_acquire) != 1 && SoundSystem_IsStarted()) {
        CRITICALSECTION_LOCK(&HandleManageArray[HandleType_Sound].Lock);
        RefillStreamSoundsAndBeeps();
        Cycle3DSoundBuffers();
        PrunePlayingSoundList();
        SoundWin_CheckIdleVoices();
        CRITICALSECTION_UNLOCK(&HandleManageArray[HandleType_Sound].Lock);
        CRITICALSECTION_LOCK(&HandleManageArray[HandleType_SoftSound].Lock);
        ProcessSoftSoundPlayers();
        CRITICALSECTION_UNLOCK(&HandleManageArray[HandleType_SoftSound].Lock);
        if (TimerWakeEvent)
            WINAPI_FN(WaitForSingleObject)(TimerWakeEvent, kTimerPeriodMilliseconds);
        else
            System_Sleep(kTimerPeriodMilliseconds);
    }
    TimerStopState.store(2, std::memory_order_release);
}

}  // namespace

void SoundWin_SetNullOutputThread(int enabled) { NullThreadEnabled = enabled ? 1 : 0; }

int SoundWin_GetTimerThreadState() { return TimerStopState.load(); }

int SoundWin_IsOutputUp() { return SoundOutputUp != 0 ? 1 : 0; }

int SoundWin_Start() {
    WinAPI_EnsureLoaded();
    if (SoundOutputUp) return -1;
    for (;;) {
        if (SoundOutputMode == 1 || SoundOutputMode == 2) {
            const int started = SoundWin_StartDirectMusic();
            if (started == 0) break;
            if (started < 0) return -1;
            continue;  // no loader or performance: SoundOutputMode is 0 now
        }
        if (SoundOutputMode != 0) break;  // an unknown mode: no output
        if (AsioRequestFlag) {
            if (SoundWin_StartAsio() == 0) break;
            continue;  // the failed start cleared the word
        }
        if (WaveOutRequestFlag) {
            if (SoundWin_StartWaveOut() == 0) break;
            continue;  // the failed start cleared the word
        }
        if (!WasapiRefusedFlag) {
            // A failure in exclusive mode clears only its request: shared mode comes next.
            if (SoundWin_StartWasapi() == 0) {
                SoundOutputUp = 1;
                break;
            }
            continue;
        }
        if (XAudio2RequestFlag) {
            if (SoundWin_StartXAudio2() == 0) break;
            continue;  // the failed start cleared the word
        }
        if (SoundWin_StartDirectSound() == 0) break;
        // Without a device for DirectSound either, the sounds go on through the null output.
        if (StartNullOutput() != 0) return -1;
        break;
    }
    if (SoundWin_IsXAudio2Running()) SoundWin_FinishXAudio2Start();
    return 0;
}

int SoundWin_StartLate() {
    WinAPI_EnsureLoaded();
    if (WindowData.ProcessorCount > 1 && !System_IsThreadValid(&TimerThread)) {
        TimerStopState.store(0, std::memory_order_release);
        TimerWakeEvent = WINAPI_FN(CreateEventA)(nullptr, Win32::TRUE, Win32::FALSE, nullptr);
        if (System_CreateThread(&TimerThread, SoundTimerThread, nullptr, "sound timer") == 0) {
            WINAPI_FN(SetThreadPriority)(TimerThread.ThreadHandle, kTimeCriticalPriority);
            while (System_ResumeThread(&TimerThread) == 0) System_Sleep(0);
        } else {
            TimerStopState.store(2, std::memory_order_release);
            if (TimerWakeEvent) WINAPI_FN(CloseHandle)(TimerWakeEvent);
            TimerWakeEvent = nullptr;
        }
    }
    if (NullSoundOutputActive) Log_AddTextUtf16(u"無音出力の初期化は正常に終了しました\n");
    if (SoundWin_IsDirectSoundRunning()) Log_AddTextUtf16(u"DirectSound の初期化は正常に終了しました\n");
    if (SoundWin_IsXAudio2Running()) {
        Log_DecIndent();
        Log_AddTextUtf16(u"XAudio2 の初期化は正常に終了しました\n");
    }
    return 0;
}

int SoundWin_StopTimerThread() {
    WinAPI_EnsureLoaded();
    if (!System_IsThreadValid(&TimerThread)) return 0;
    TimerStopState.store(1, std::memory_order_release);
    if (TimerWakeEvent) WINAPI_FN(SetEvent)(TimerWakeEvent);
    // The thread finishes the pass it is in, which may wait for the "Sound" or "SoftSound" lock: a long wait
    // logs who took each of them last.
    const bool ended = SoundWin_WaitForThreadEnd(
        &TimerThread, u"サウンドタイマースレッドの終了",
        [] { return TimerStopState.load(std::memory_order_acquire) == 2; }, true, [] {
            LogLastLocker(u"Sound", HandleManageArray[HandleType_Sound].Lock);
            LogLastLocker(u"SoftSound", HandleManageArray[HandleType_SoftSound].Lock);
        });
    System_CloseThread(&TimerThread);
    // A thread that may still run keeps its event.
    if (ended && TimerWakeEvent) {
        WINAPI_FN(CloseHandle)(TimerWakeEvent);
        TimerWakeEvent = nullptr;
    }
    return 0;
}

int SoundWin_End() {
    WinAPI_EnsureLoaded();
    SoundWin_EndMusic();
    if (WaveOutRequestFlag)
        SoundWin_EndWaveOut();
    else if (AsioRequestFlag)
        SoundWin_EndAsio();
    else if (!WasapiRefusedFlag)
        SoundWin_EndWasapi();
    else if (SoundWin_IsXAudio2Running())
        SoundWin_EndXAudio2();
    else if (SoundWin_IsDirectSoundRunning())
        SoundWin_EndDirectSound();
    else
        EndNullOutput();
    SoundOutputUp = 0;
    OwnMixerActive = 0;  // no thread mixes any more
    return 0;
}

namespace {
// The built-in presets in the native form of the running XAudio2 version, filled by its start.
Win32::XAUDIO2FX_REVERB_PARAMETERS NativeReverbPresets28[kReverbPresetCount];
Win32::XAUDIO2FX_REVERB_PARAMETERS27 NativeReverbPresets27[kReverbPresetCount];
int NativeReverbVersion = 0;  // 8 or 7 once converted
}  // namespace

void SoundWin_ConvertReverbPresets(int version) {
    for (int n = 0; n < kReverbPresetCount; ++n) {
        if (version == 8)
            SoundWin_ConvertReverbPreset28(&ReverbPresetTable[n], &NativeReverbPresets28[n]);
        else
            SoundWin_ConvertReverbPreset27(&ReverbPresetTable[n], &NativeReverbPresets27[n]);
    }
    NativeReverbVersion = version;
}

int SoundWin_Get3DPresetReverbParam(int preset, void* block) {
    if (!XAudio2OutputActive) return -1;
    if (!block) return 0;
    // The tables have 30 entries: any other number has no preset.
    if (preset < 0 || preset >= kReverbPresetCount) return -1;
    if (NativeReverbVersion == 8)
        std::memcpy(block, &NativeReverbPresets28[preset], sizeof(Win32::XAUDIO2FX_REVERB_PARAMETERS27));
    else
        std::memcpy(block, &NativeReverbPresets27[preset], sizeof(Win32::XAUDIO2FX_REVERB_PARAMETERS27));
    return 0;
}

// Used by the WASAPI output when a restart after a device change fails.
int SoundWin_StartNullOutput() { return StartNullOutput(); }

}  // namespace RaZod
