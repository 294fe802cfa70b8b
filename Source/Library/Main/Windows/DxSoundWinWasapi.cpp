// The WASAPI output in shared mode: the default render endpoint, its play thread that pulls the own mixer, the
// device-change notification and the restart.
#include <cstring>

#include "Library/Main/DxLog.h"
#include "Library/Main/DxSound.h"
#include "Library/Main/Windows/DxSoundWin.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

// Set by the notification client when the default render device changes, and set back to 0 by the
// restart check. The check uses exchange, so one change causes one restart however often it is
// polled.
std::atomic<int> WasapiDeviceChangedFlag{0};
// When nonzero, the latency and sample-rate settings below apply. With 0, the device's default
// period and 44100 Hz for exclusive mode are used.
int WasapiSettingsFlag = 0;
// In 100-nanosecond units, like REFERENCE_TIME. It is used only when the settings flag is on and
// the value is not negative, and a value below the device minimum is raised to that minimum.
int WasapiLatencySetting = 0;
int WasapiSampleRateSetting = 0;

// The exclusive-mode search walks these rates in this order, pairing each one with every entry of
// the format table.
const int WasapiExclusiveRates[kWasapiExclusiveRateCount] = {44100, 48000, 88200, 96000, 176400, 192000};

namespace {

constexpr int kTimeCriticalPriority = 15;

// The device objects of one start. SoundWin_StartWasapi and FinishStart fill them, and
// ReleaseDeviceObjects releases them all together.
Win32::IMMDeviceEnumerator* Enumerator = nullptr;
D_CMMNotificationClient* NotificationClient = nullptr;
Win32::IMMDevice* Endpoint = nullptr;
Win32::IAudioClient* AudioClient = nullptr;
Win32::IAudioClock* AudioClock = nullptr;
Win32::IAudioRenderClient* RenderClient = nullptr;
// The format the client was initialised with, in either mode. Its block alignment and container
// bits set the play thread's mixing stride.
Win32::WAVEFORMATEXTENSIBLE DeviceFormat{};
// Buffer duration in 100-nanosecond units. AdjustLatencyToBuffer may replace it before the client
// is initialised again.
Win32::REFERENCE_TIME Latency = 0;
// The whole buffer length in frames, as the client reports it after initialisation. The shared
// play thread compares the padding against it.
Win32::UINT BufferFrames = 0;
Win32::HANDLE RenderEvent = nullptr;  // exclusive mode only
bool ExclusiveMode = false;
ThreadRecord PlayThread{};
// Set to 1 before the play thread is created and to 0 by the end. The thread checks it on every
// pass.
std::atomic<int> PlayThreadRunning{0};
// Starts at 1, so no thread counts as running. The thread sets it when it leaves, and the end
// waits for it.
std::atomic<int> PlayThreadEnded{1};

// The mix format comes from IAudioClient::GetMixFormat and must be freed with CoTaskMemFree. The
// pointer is cleared, so a second call does nothing.
void ReleaseMixFormat(Win32::WAVEFORMATEX*& format) {
    if (format && WINAPI_HAS(CoTaskMemFree)) WINAPI_FN(CoTaskMemFree)(format);
    format = nullptr;
}

// Everything the start made, in the end's order.
void ReleaseDeviceObjects() {
    ReleaseInterface(RenderClient);
    if (RenderEvent) WINAPI_FN(CloseHandle)(RenderEvent);
    RenderEvent = nullptr;
    ReleaseInterface(AudioClock);
    ReleaseInterface(AudioClient);
    ReleaseInterface(Endpoint);
    // The callback is unregistered while both the enumerator and the client are still held, before
    // either is released.
    if (Enumerator && NotificationClient) Enumerator->UnregisterEndpointNotificationCallback(NotificationClient);
    ReleaseInterface(Enumerator);
    ReleaseInterface(NotificationClient);
}

// Adapts the device position to the clock signature that SetPlatformOutputClock takes. It returns
// -1 while no audio clock is held.
int DeviceClock(std::uint64_t* position, std::uint64_t* frequency) {
    return SoundWin_GetDevicePosition(position, frequency);
}

// Exclusive mode: the engine signals the event whenever the whole buffer wants filling.
void WasapiExclusivePlayThread() {
    // Bytes in one sample container. A 32-bit container gives 4, so the right channel starts 4
    // bytes after the left within each frame of blockAlign bytes.
    const int containerBytes = DeviceFormat.Format.wBitsPerSample / 8;
    const int blockAlign = DeviceFormat.Format.nBlockAlign;
    while (PlayThreadRunning.load(std::memory_order_acquire)) {
        // The 2000 ms timeout lets the loop recheck the running flag even when the engine stops
        // signalling.
        if (WINAPI_FN(WaitForSingleObject)(RenderEvent, 2000) != Win32::WAIT_OBJECT_0) continue;
        // The end clears the flag and then sets the event, so this check stops the thread without
        // touching a buffer.
        if (!PlayThreadRunning.load(std::memory_order_acquire)) break;
        Win32::UINT frames = 0;
        // Exclusive event mode hands over the whole buffer on each signal, so the full size is
        // requested rather than a padding-based space.
        if (AudioClient->GetBufferSize(&frames) != Win32::S_OK || frames == 0) continue;
        Win32::BYTE* data = nullptr;
        if (RenderClient->GetBuffer(frames, &data) != Win32::S_OK) continue;
        const int mixed = MixSoundBuffers(data, data + containerBytes, blockAlign, frames);
        // Every successful GetBuffer is followed by ReleaseBuffer with the same frame count. The
        // flag only decides whether the engine plays the written data or silence.
        RenderClient->ReleaseBuffer(frames, mixed == 0 ? 0 : Win32::AUDCLNT_BUFFERFLAGS_SILENT);
    }
}

// Thread entry for both modes. The mode is fixed when the thread starts, and PlayThreadEnded is
// set on every way out.
void WasapiPlayThread(ThreadRecord*, void*) {
    if (ExclusiveMode) {
        WasapiExclusivePlayThread();
        PlayThreadEnded.store(1, std::memory_order_release);
        return;
    }
    // Latency is in 100-nanosecond units, so dividing by 20000 gives half of it in milliseconds.
    // For example, 100000 (10 ms) gives a 5 ms sleep, and anything under 20000 rounds to 0 and is
    // raised to 1 ms.
    Win32::LONGLONG period = Latency / 20000;
    if (period <= 0) period = 1;
    const int containerBytes = DeviceFormat.Format.wBitsPerSample / 8;
    const int blockAlign = DeviceFormat.Format.nBlockAlign;
    while (PlayThreadRunning.load(std::memory_order_acquire)) {
        System_Sleep(static_cast<int>(period));
        Win32::UINT padding = 0;
        if (AudioClient->GetCurrentPadding(&padding) != Win32::S_OK) continue;
        // A full buffer leaves no space to write, so the pass waits for the next sleep.
        if (padding >= BufferFrames) continue;
        // Example: with 480 buffer frames and 300 still queued, 180 frames are requested and
        // mixed.
        const Win32::UINT space = BufferFrames - padding;
        Win32::BYTE* data = nullptr;
        if (RenderClient->GetBuffer(space, &data) != Win32::S_OK) continue;
        // A block the mixer did not fill goes out as silence.
        const int mixed = MixSoundBuffers(data, data + containerBytes, blockAlign, space);
        RenderClient->ReleaseBuffer(space, mixed == 0 ? 0 : Win32::AUDCLNT_BUFFERFLAGS_SILENT);
    }
    PlayThreadEnded.store(1, std::memory_order_release);
}

// An exclusive-mode failure: everything released, the request cleared, WASAPI not refused, so that the
// output choice starts shared mode next.
int RetryShared(Win32::WAVEFORMATEX*& mixFormat, const char16_t* message) {
    // The mix format is freed before the device objects. On the exclusive path it is still null,
    // because GetMixFormat is never called there.
    ReleaseMixFormat(mixFormat);
    ReleaseDeviceObjects();
    if (message) Log_AddTextUtf16(message);
    Log_AddTextUtf16(u"排他モードでの初期化に失敗したので共有モードでの初期化を試行します\n");
    Log_DecIndent();
    // Clearing the request is what makes the next start choose shared mode. The -1 tells the
    // caller that this start failed.
    WasapiExclusiveRequest = 0;
    return -1;
}

// The device format into the mixer's output format, and its lines in the log.
void UseDeviceFormat(int isFloat, int validBits) {
    // The mixer writes in the device's own layout, so the channel count, rate, container width,
    // valid bits and float flag all come from DeviceFormat.
    MixerOutputFormat.Channels = DeviceFormat.Format.nChannels;
    MixerOutputFormat.SampleRate = DeviceFormat.Format.nSamplesPerSec;
    MixerOutputFormat.ContainerBits = DeviceFormat.Format.wBitsPerSample;
    MixerOutputFormat.ValidBits = validBits;
    MixerOutputFormat.Float = isFloat;
    Log_AddFormatUtf16(u"チャンネル数  　   : %d ch", static_cast<int>(DeviceFormat.Format.nChannels));
    Log_AddFormatUtf16(u"量子化ビット深度   : %d bit", static_cast<int>(DeviceFormat.Format.wBitsPerSample));
    Log_AddFormatUtf16(u"有効ビット深度　   : %d bit", validBits);
    Log_AddFormatUtf16(u"サンプリングレート : %d Hz", static_cast<int>(DeviceFormat.Format.nSamplesPerSec));
    Log_AddTextUtf16(isFloat ? u"データ形式         : 浮動小数点型\n" : u"データ形式         : 整数型\n");
}

bool Supported(const Win32::WAVEFORMATEXTENSIBLE& format) {
    // Only an exact S_OK counts; S_FALSE and errors both reject the format. No closest match is
    // asked for.
    return AudioClient->IsFormatSupported(Win32::AUDCLNT_SHAREMODE_EXCLUSIVE, &format.Format, nullptr) == Win32::S_OK;
}

// After AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED: the latency of the buffer size the client offers instead.
void AdjustLatencyToBuffer() {
    Log_AddTextUtf16(u"オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED エラーで失敗しました、遅延時間を調整します\n");
    Win32::UINT frames = 0;
    // After this error the client reports the aligned buffer size, and the latency is recomputed
    // from that size.
    AudioClient->GetBufferSize(&frames);
    Log_AddFormatUtf16(u"オーディオクライアントのバッファサンプル数 : %d sample", static_cast<int>(frames));
    // Frames times 10^7 over the rate gives 100-nanosecond units, and the 128-bit product cannot
    // overflow. Example: 448 frames at 48000 Hz give 4480000000 / 48000 = 93333, about 9.333 ms.
    const unsigned __int128 product = static_cast<unsigned __int128>(frames) * 10000000u;
    // A zero rate would divide by zero, so 1 is used instead.
    const std::uint32_t rate = DeviceFormat.Format.nSamplesPerSec ? DeviceFormat.Format.nSamplesPerSec : 1;
    Latency = static_cast<Win32::REFERENCE_TIME>(product / rate);
    Log_AddFormatUtf16(u"調整後の遅延時間   : %.1f μs ( %.3f ms )", static_cast<double>(Latency) / 10.0,
                       static_cast<double>(Latency) / 10000.0);
}

// A new audio client in place of the current one; false when the endpoint gives none.
bool ReactivateClient() {
    // The failed client is released, and a fresh one is activated from the same endpoint for the
    // next Initialize.
    ReleaseInterface(AudioClient);
    void* client = nullptr;
    if (Endpoint->Activate(Win32::IID_IAudioClient, Win32::CLSCTX_ALL, nullptr, &client) != Win32::S_OK || !client)
        return false;
    AudioClient = static_cast<Win32::IAudioClient*>(client);
    return true;
}

// The final failure path. It releases everything, sets the refused flag (which the restart check
// reads to leave WASAPI alone), and marks the own mixer inactive.
int Refuse(Win32::WAVEFORMATEX*& mixFormat) {
    ReleaseMixFormat(mixFormat);
    ReleaseDeviceObjects();
    WasapiRefusedFlag = 1;
    OwnMixerActive = 0;
    Log_DecIndent();
    return -1;
}

// The steps after the client's initialisation, shared by both modes: the services, the render event of
// exclusive mode, one buffer of silence, the mixing buffer, the play thread and the start.
int FinishStart(Win32::WAVEFORMATEX*& mixFormat, int isFloat, bool formatChanged) {
    void* service = nullptr;
    // In exclusive mode a failure falls back to shared mode through RetryShared. In shared mode
    // nothing is left to try, so the start is refused.
    if (AudioClient->GetService(Win32::IID_IAudioClock, &service) != Win32::S_OK || !service) {
        if (ExclusiveMode) return RetryShared(mixFormat, u"オーディオクロックの取得に失敗しました\n");
        Log_AddTextUtf16(u"オーディオクロックの取得に失敗しました\n");
        return Refuse(mixFormat);
    }
    AudioClock = static_cast<Win32::IAudioClock*>(service);
    if (ExclusiveMode) {
        // The format loop may have moved to another rate or sample format after the first one was
        // logged. The mixer format and the log lines are therefore redone from the format actually
        // initialised.
        if (formatChanged) {
            Log_AddTextUtf16(u"フォーマットに変更があったためフォーマット情報を再出力\n");
            UseDeviceFormat(isFloat, DeviceFormat.wValidBitsPerSample);
        }
        // An auto-reset event that starts unsignalled, so each engine signal wakes the exclusive
        // play thread once.
        RenderEvent = WINAPI_FN(CreateEventA)(nullptr, Win32::FALSE, Win32::FALSE, nullptr);
        if (!RenderEvent) return RetryShared(mixFormat, u"イベントオブジェクトの作成に失敗しました\n");
        // The event handle is set before Start, and the exclusive play thread waits on it from its
        // first pass.
        if (AudioClient->SetEventHandle(RenderEvent) != Win32::S_OK)
            return RetryShared(mixFormat, u"イベントオブジェクトの設定に失敗しました\n");
    }
    service = nullptr;
    if (AudioClient->GetService(Win32::IID_IAudioRenderClient, &service) != Win32::S_OK || !service) {
        if (ExclusiveMode) return RetryShared(mixFormat, u"オーディオレンダラーの取得に失敗しました\n");
        Log_AddTextUtf16(u"オーディオレンダラーの取得に失敗しました\n");
        return Refuse(mixFormat);
    }
    RenderClient = static_cast<Win32::IAudioRenderClient*>(service);

    // The stream starts with one buffer of silence.
    BufferFrames = 0;
    // The size is read only after initialisation, so it reflects any alignment the client applied.
    AudioClient->GetBufferSize(&BufferFrames);
    Win32::BYTE* data = nullptr;
    // Writing the whole buffer as zeros means the first padding read sees a full buffer. The
    // shared thread therefore mixes nothing until the engine has consumed some of it.
    if (RenderClient->GetBuffer(BufferFrames, &data) == Win32::S_OK) {
        if (data)
            std::memset(data, 0, static_cast<std::size_t>(DeviceFormat.Format.nBlockAlign) * BufferFrames);
        RenderClient->ReleaseBuffer(BufferFrames, 0);
    }

    // The mixing buffer is sized to BufferFrames, the largest frame count either play thread
    // passes to MixSoundBuffers.
    if (SetupMixBuffer(isFloat, BufferFrames) != 0) {
        Log_AddTextUtf16(u"自前ミキシング作業用バッファの確保に失敗しました\n");
        return Refuse(mixFormat);
    }

    // Both flags are set before the thread exists. Its first check of PlayThreadRunning sees 1,
    // and the end's wait cannot return early.
    PlayThreadRunning.store(1, std::memory_order_release);
    PlayThreadEnded.store(0, std::memory_order_release);
    if (System_CreateThread(&PlayThread, WasapiPlayThread, nullptr, "sound output") != 0) {
        // The thread never ran, so both flags go back to their idle values.
        PlayThreadRunning.store(0);
        PlayThreadEnded.store(1);
        Log_AddTextUtf16(u"オーディオ再生用スレッドの作成に失敗しました\n");
        return Refuse(mixFormat);
    }
    // The constant is the Win32 time-critical priority level.
    WINAPI_FN(SetThreadPriority)(PlayThread.ThreadHandle, kTimeCriticalPriority);
    while (System_ResumeThread(&PlayThread) == 0) System_Sleep(0);

    // The mix format was needed only for Initialize, so it is freed before the stream starts.
    ReleaseMixFormat(mixFormat);
    // The stream starts only after the thread is running and the silent first buffer is written.
    AudioClient->Start();
    // From here on, the library's output clock reads the device position through the audio clock.
    SetPlatformOutputClock(DeviceClock);
    Log_AddTextUtf16(ExclusiveMode ? u"動作モード         : 排他モード\n" : u"動作モード         : 共有モード\n");
    Log_DecIndent();
    Log_AddTextUtf16(u"WASAPI の初期化は正常に終了しました\n");
    return 0;
}

// Exclusive mode from the format choice on: the library's own format, the event-driven client.
int StartExclusive(Win32::WAVEFORMATEX*& mixFormat) {
    // Without the settings flag, 44100 Hz is asked first, though the search may settle on another
    // rate.
    const int requestedRate = WasapiSettingsFlag ? WasapiSampleRateSetting : 44100;
    int searched = 0;
    const int found = SoundWin_FindExclusiveFormat(requestedRate, Supported, &DeviceFormat, &searched);
    if (searched) Log_AddTextUtf16(u"デバイスが指定のフォーマットに非対応だったため他のフォーマットでの初期化を試みます\n");
    // No format passed IsFormatSupported. There is no mix format to free, because exclusive mode
    // never fetched one.
    if (found != 0) {
        ReleaseDeviceObjects();
        Log_DecIndent();
        Log_AddTextUtf16(u"WASAPI の排他モードがサポートするフォーマットが見つかりませんでした\n");
        Log_AddTextUtf16(u"排他モードの初期化に失敗したので共有モードの初期化を試行します\n");
        WasapiExclusiveRequest = 0;
        return -1;
    }
    // This is evaluated again after the loop, since the loop may switch DeviceFormat between
    // integer and float entries.
    auto isFloatFormat = [] {
        return Win32::IsEqualGUID(DeviceFormat.SubFormat, Win32::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) ? 1 : 0;
    };
    UseDeviceFormat(isFloatFormat(), DeviceFormat.wValidBitsPerSample);

    auto initialize = [] {
        // Event-driven exclusive mode passes the same value as both buffer duration and
        // periodicity.
        return AudioClient->Initialize(Win32::AUDCLNT_SHAREMODE_EXCLUSIVE, Win32::AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                       Latency, Latency, &DeviceFormat.Format, nullptr);
    };
    Win32::HRESULT result = initialize();
    // Only one alignment retry is made. The second Initialize result goes straight into the format
    // loop below.
    if (result == Win32::AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
        AdjustLatencyToBuffer();
        if (!ReactivateClient()) return RetryShared(mixFormat, u"オーディオクライアントの再取得に失敗しました\n");
        result = initialize();
    }
    // Other failures walk the format and rate lists from their start, without asking the device first.
    bool formatChanged = false;
    int rateIndex = 0;
    int entry = -1;
    // Trace: the first failure moves entry from -1 to 0, so the first retry is the first format at
    // the first rate. After the last format entry, entry wraps to 0 and the rate index advances.
    // Running past the last rate ends in RetryShared.
    while (result != Win32::S_OK) {
        if (++entry >= kWasapiExclusiveFormatCount) {
            entry = 0;
            ++rateIndex;
        }
        if (rateIndex >= kWasapiExclusiveRateCount) {
            Log_AddFormatUtf16(u"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", static_cast<unsigned>(result));
            return RetryShared(mixFormat, nullptr);
        }
        formatChanged = true;
        // The table entry replaces DeviceFormat entirely, including the two channels and the
        // channel mask.
        SoundWin_ExclusiveFormat(WasapiExclusiveRates[rateIndex], entry, &DeviceFormat);
        // Each try needs a fresh client, because the previous one failed its Initialize.
        if (!ReactivateClient()) return RetryShared(mixFormat, u"オーディオクライアントの再取得に失敗しました\n");
        result = initialize();
    }
    return FinishStart(mixFormat, isFloatFormat(), formatChanged);
}

}  // namespace

// ---- the notification client ----

Win32::HRESULT D_CMMNotificationClient::QueryInterface(Win32::REFIID interfaceId, void** out) {
    // A null out pointer is rejected before anything is written.
    if (!out) return Win32::E_INVALIDARG;
    if (Win32::IsEqualGUID(interfaceId, Win32::IID_IUnknown) ||
        Win32::IsEqualGUID(interfaceId, Win32::IID_IMMNotificationClient)) {
        // The returned interface carries its own reference, as COM requires of QueryInterface.
        AddRef();
        *out = static_cast<Win32::IMMNotificationClient*>(this);
        return Win32::S_OK;
    }
    *out = nullptr;
    return Win32::E_NOINTERFACE;
}

Win32::ULONG D_CMMNotificationClient::AddRef() {
    return static_cast<Win32::ULONG>(referenceCount_.fetch_add(1, std::memory_order_relaxed) + 1);
}

Win32::ULONG D_CMMNotificationClient::Release() {
    // The release that reaches 0 deletes the object. The returned value is the count after the
    // decrement.
    const int left = referenceCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return static_cast<Win32::ULONG>(left);
}

// These notifications are acknowledged and ignored; only a change of default device sets the flag.
Win32::HRESULT D_CMMNotificationClient::OnDeviceStateChanged(Win32::LPCWSTR, Win32::DWORD) { return Win32::S_OK; }
Win32::HRESULT D_CMMNotificationClient::OnDeviceAdded(Win32::LPCWSTR) { return Win32::S_OK; }
Win32::HRESULT D_CMMNotificationClient::OnDeviceRemoved(Win32::LPCWSTR) { return Win32::S_OK; }
Win32::HRESULT D_CMMNotificationClient::OnDefaultDeviceChanged(Win32::EDataFlow flow, Win32::ERole role,
                                                               Win32::LPCWSTR) {
    // Only the console role of render devices counts. Changes for capture, or for the other roles,
    // leave the flag alone.
    if (flow == Win32::eRender && role == Win32::eConsole) WasapiDeviceChangedFlag.store(1, std::memory_order_release);
    return Win32::S_OK;
}
Win32::HRESULT D_CMMNotificationClient::OnPropertyValueChanged(Win32::LPCWSTR, Win32::PROPERTYKEY) {
    return Win32::S_OK;
}

// ---- the rules of exclusive mode and the settings ----

Win32::REFERENCE_TIME SoundWin_WasapiLatency(int settingsFlag, int latencySetting, Win32::REFERENCE_TIME defaultPeriod,
                                             Win32::REFERENCE_TIME minimumPeriod) {
    // Example: with settings on, a setting of 20000 and a minimum of 30000 give 30000. A negative
    // setting, or settings off, give the device default.
    if (settingsFlag && latencySetting >= 0) return latencySetting > minimumPeriod ? latencySetting : minimumPeriod;
    return defaultPeriod;
}

void SoundWin_ExclusiveFormat(int rate, int entry, Win32::WAVEFORMATEXTENSIBLE* format) {
    static const struct {
        Win32::WORD bits, valid;
        bool isFloat;
    } kFormats[kWasapiExclusiveFormatCount] = {{16, 16, false}, {24, 24, false}, {32, 24, false}, {32, 32, false},
                                               {32, 32, true}};
    // An entry outside the table falls back to the first entry, 16-bit integer.
    const auto& f = kFormats[entry < 0 || entry >= kWasapiExclusiveFormatCount ? 0 : entry];
    *format = {};
    format->Format.wFormatTag = Win32::WAVE_FORMAT_EXTENSIBLE;
    format->Format.nChannels = 2;
    format->Format.nSamplesPerSec = static_cast<Win32::DWORD>(rate);
    format->Format.wBitsPerSample = f.bits;
    // With two channels, 16 bits give 4 bytes per frame, 24 bits give 6 and 32 bits give 8. At
    // 48000 Hz and 24 bits, nAvgBytesPerSec is 288000.
    format->Format.nBlockAlign = static_cast<Win32::WORD>(2 * f.bits / 8);
    format->Format.nAvgBytesPerSec = format->Format.nBlockAlign * static_cast<Win32::DWORD>(rate);
    // 22 is the byte count of the extensible fields that follow WAVEFORMATEX.
    format->Format.cbSize = 22;
    format->wValidBitsPerSample = f.valid;
    // Mask 3 selects front left and front right.
    format->dwChannelMask = 3;
    format->SubFormat = f.isFloat ? Win32::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : Win32::KSDATAFORMAT_SUBTYPE_PCM;
}

int SoundWin_FindExclusiveFormat(int requestedRate, bool (*supported)(const Win32::WAVEFORMATEXTENSIBLE&),
                                 Win32::WAVEFORMATEXTENSIBLE* format, int* searched) {
    if (searched) *searched = 0;
    // The requested rate is tried only with the first table entry. The full walk below starts
    // again from the first listed rate, so it can repeat that pair.
    SoundWin_ExclusiveFormat(requestedRate, 0, format);
    if (supported(*format)) return 0;
    if (searched) *searched = 1;
    // Rates are the outer loop and formats the inner one, so every format at 44100 Hz is tried
    // before any at 48000 Hz.
    for (int rate : WasapiExclusiveRates) {
        for (int entry = 0; entry < kWasapiExclusiveFormatCount; ++entry) {
            SoundWin_ExclusiveFormat(rate, entry, format);
            if (supported(*format)) return 0;
        }
    }
    // On failure, format holds the last combination tried.
    return -1;
}

// ---- start, end, restart ----

int SoundWin_StartWasapi() {
    WinAPI_EnsureLoaded();
    // Set before anything can fail; Refuse clears it again.
    OwnMixerActive = 1;
    // The mode is fixed for this start. A later RetryShared clears the request, so the next start
    // is shared.
    ExclusiveMode = WasapiExclusiveRequest != 0;
    Log_AddTextUtf16(u"WASAPI の初期化を行います\n");
    Log_IncIndent();
    Win32::WAVEFORMATEX* mixFormat = nullptr;

    void* created = nullptr;
    if (WinAPI_CoCreateInstanceFromAnyThread(Win32::CLSID_MMDeviceEnumerator, nullptr, Win32::CLSCTX_ALL,
                                             Win32::IID_IMMDeviceEnumerator, &created, 0) != Win32::S_OK ||
        !created) {
        Log_AddTextUtf16(u"IMMDeviceEnumerator の取得に失敗しました\n");
        return Refuse(mixFormat);
    }
    Enumerator = static_cast<Win32::IMMDeviceEnumerator*>(created);

    // Registered as soon as the enumerator exists, so a default-device change during the rest of
    // the start still raises the flag.
    NotificationClient = new D_CMMNotificationClient();
    Enumerator->RegisterEndpointNotificationCallback(NotificationClient);

    if (Enumerator->GetDefaultAudioEndpoint(Win32::eRender, Win32::eConsole, &Endpoint) != Win32::S_OK || !Endpoint) {
        // Cleared so that ReleaseDeviceObjects does not release whatever the failed call may have
        // left in the pointer.
        Endpoint = nullptr;
        Log_AddTextUtf16(u"IMMDevice の取得に失敗しました\n");
        return Refuse(mixFormat);
    }

    // The device name is only logged; failing to read it does not stop the start.
    Win32::IPropertyStore* store = nullptr;
    if (Endpoint->OpenPropertyStore(Win32::STGM_READ, &store) == Win32::S_OK && store) {
        Win32::PROPVARIANT name;
        Win32::PropVariantInit(&name);
        if (store->GetValue(Win32::PKEY_Device_FriendlyName, &name) == Win32::S_OK && name.vt == Win32::VT_LPWSTR &&
            name.pwszVal)
            Log_AddFormatUtf16(u"デバイス名 : %s", name.pwszVal);
        // PropVariantClear frees the string the property store allocated.
        if (WINAPI_HAS(PropVariantClear)) WINAPI_FN(PropVariantClear)(&name);
        store->Release();
    }

    void* client = nullptr;
    if (Endpoint->Activate(Win32::IID_IAudioClient, Win32::CLSCTX_ALL, nullptr, &client) != Win32::S_OK || !client) {
        Log_AddTextUtf16(u"オーディオクライアントの取得に失敗しました\n");
        return Refuse(mixFormat);
    }
    AudioClient = static_cast<Win32::IAudioClient*>(client);

    Win32::REFERENCE_TIME defaultPeriod = 0;
    Win32::REFERENCE_TIME minimumPeriod = 0;
    // Both periods are in 100-nanosecond units, which is why they are divided by 10000 for
    // milliseconds.
    AudioClient->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
    Log_AddFormatUtf16(u"デフォルト遅延時間 : %.3f ms", static_cast<double>(defaultPeriod) / 10000.0);
    Log_AddFormatUtf16(u"最小遅延時間       : %.3f ms", static_cast<double>(minimumPeriod) / 10000.0);
    Latency = SoundWin_WasapiLatency(WasapiSettingsFlag, WasapiLatencySetting, defaultPeriod, minimumPeriod);
    Log_AddFormatUtf16(u"遅延時間           : %.3f ms", static_cast<double>(Latency) / 10000.0);

    // Exclusive mode builds its own format from the tables instead of using the shared mix format.
    if (ExclusiveMode) return StartExclusive(mixFormat);

    if (AudioClient->GetMixFormat(&mixFormat) != Win32::S_OK || !mixFormat) {
        mixFormat = nullptr;
        Log_AddTextUtf16(u"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました\n");
        return Refuse(mixFormat);
    }
    DeviceFormat = {};
    // The extension is read only when the tag names it and cbSize covers its 22 bytes. Otherwise
    // only the base struct is copied, and the rest of DeviceFormat stays zero.
    const bool extensible = mixFormat->wFormatTag == Win32::WAVE_FORMAT_EXTENSIBLE && mixFormat->cbSize >= 22;
    std::memcpy(&DeviceFormat, mixFormat, extensible ? sizeof DeviceFormat : sizeof(Win32::WAVEFORMATEX));
    // A plain float format (no subformat) is float as well.
    const int isFloat = extensible ? Win32::IsEqualGUID(DeviceFormat.SubFormat, Win32::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
                                   : mixFormat->wFormatTag == Win32::WAVE_FORMAT_IEEE_FLOAT;
    // A plain format has no valid-bits field, so its container width is used in its place.
    const int validBits = extensible ? DeviceFormat.wValidBitsPerSample : DeviceFormat.Format.wBitsPerSample;
    UseDeviceFormat(isFloat, validBits);

    // Shared mode passes 0 as the periodicity.
    Win32::HRESULT result =
        AudioClient->Initialize(Win32::AUDCLNT_SHAREMODE_SHARED, 0, Latency, 0, mixFormat, nullptr);
    if (result == Win32::AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
        AdjustLatencyToBuffer();
        if (!ReactivateClient()) {
            Log_AddTextUtf16(u"オーディオクライアントの再取得に失敗しました\n");
            return Refuse(mixFormat);
        }
        result = AudioClient->Initialize(Win32::AUDCLNT_SHAREMODE_SHARED, 0, Latency, 0, mixFormat, nullptr);
    }
    if (result != Win32::S_OK) {
        Log_AddFormatUtf16(u"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", static_cast<unsigned>(result));
        return Refuse(mixFormat);
    }

    // formatChanged is false because the shared format is never changed after it is logged.
    return FinishStart(mixFormat, isFloat, false);
}

int SoundWin_EndWasapi() {
    WinAPI_EnsureLoaded();
    // The clock is removed first, so nothing reads the audio clock while it is being released.
    SetPlatformOutputClock(nullptr);
    bool threadGone = true;
    if (System_IsThreadValid(&PlayThread)) {
        PlayThreadRunning.store(0, std::memory_order_release);
        // In exclusive mode the thread waits for the engine's signal: it is woken at once. In shared mode it
        // sleeps half the latency per pass.
        if (RenderEvent) WINAPI_FN(SetEvent)(RenderEvent);
        // The thread was told to stop; the result says whether it actually ended within the wait.
        threadGone = SoundWin_WaitForThreadEnd(
            &PlayThread, u"オーディオ再生用スレッドの終了",
            [] { return PlayThreadEnded.load(std::memory_order_acquire) != 0; }, false, nullptr);
        System_CloseThread(&PlayThread);
    }
    // A thread that may still run (a fatal error's end) may still call the render client: its objects are then
    // left alone.
    if (threadGone) ReleaseDeviceObjects();
    return 0;
}

int RestartWasapiAfterDeviceChange() {
    // The exchange clears the flag in the same step, so a change raised during the restart stays
    // set for the next call.
    if (WasapiDeviceChangedFlag.exchange(0, std::memory_order_acq_rel) == 0) return 0;
    // A refused WASAPI, or an output that is not up, is not restarted, but the flag has still been
    // consumed.
    if (WasapiRefusedFlag || !SoundOutputUp) return 0;
    SoundWin_EndWasapi();
    // Without a new device the sounds go on through the null output, as at a start without one.
    if (SoundWin_StartWasapi() != 0) SoundWin_StartNullOutput();
    return 0;
}

int SoundWin_GetDevicePosition(std::uint64_t* position, std::uint64_t* frequency) {
    // Null before a start, and after an end that released the device objects.
    if (!AudioClock) return -1;
    Win32::ULONGLONG p = 0;
    Win32::ULONGLONG f = 0;
    // The position counts in units of the frequency, so seconds are position divided by frequency.
    if (AudioClock->GetFrequency(&f) != Win32::S_OK || AudioClock->GetPosition(&p, nullptr) != Win32::S_OK) return -1;
    // Either out pointer may be null to skip that value.
    if (position) *position = p;
    if (frequency) *frequency = f;
    return 0;
}

}  // namespace RaZod
