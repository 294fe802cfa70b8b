// The waveOut output: the own mixer's sum through two alternating device buffers, each refilled when it is done.
#include <cstring>

#include "Library/Main/DxLog.h"
#include "Library/Main/DxSound.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/sound/WaveOut.h"

namespace RaZod {

// When nonzero, the buffer length and rate settings below apply. Otherwise 44100 Hz and a
// thirtieth of a second per header are used.
int WaveOutSettingsFlag = 0;
int WaveOutBufferLengthSetting = 0;
int WaveOutSampleRateSetting = 0;

namespace {

// The device and its two headers. Both headers point into one allocation split into two equal
// halves.
Win32::HWAVEOUT WaveOutDevice = nullptr;
Win32::WAVEHDR WaveOutHeaders[2]{};
unsigned char* WaveOutBlock = nullptr;
int WaveOutBufferFrames = 0;
// Set before a reset or close so that the done callback stops requeueing headers; cleared at each
// start.
std::atomic<int> WaveOutClosing{0};
// Set only after both headers are queued; SoundWin_IsWaveOutRunning reads it.
std::atomic<int> WaveOutRunning{0};

// Refills one finished header from the mix and queues it again.
void RefillHeader(Win32::WAVEHDR* header) {
    // The format is fixed at 16-bit stereo. Left samples start at the data, right samples start 2
    // bytes later, and the frame stride is 4.
    auto* data = reinterpret_cast<unsigned char*>(header->lpData);
    MixSoundBuffers(data, data + 2, 4, static_cast<std::uint32_t>(WaveOutBufferFrames));
    // The header is requeued right after mixing, so one header plays while the other is refilled.
    WINAPI_FN(waveOutWrite)(WaveOutDevice, header, sizeof(Win32::WAVEHDR));
}

void ReleaseBlock() {
    // The data pointers are cleared so the headers do not keep pointing into the freed block.
    if (WaveOutBlock) DXFREE(WaveOutBlock);
    WaveOutBlock = nullptr;
    WaveOutHeaders[0].lpData = nullptr;
    WaveOutHeaders[1].lpData = nullptr;
}

int Fail(const char16_t* message) {
    Log_DecIndent();
    Log_AddTextUtf16(message);
    // Clearing the request flag and the own-mixer flag marks waveOut as not in use.
    WaveOutRequestFlag = 0;
    OwnMixerActive = 0;
    return -1;
}

// Undoes an open device: reset, the prepared headers unprepared, closed, the block released.
void CloseDevice(int preparedHeaders) {
    // Set before the reset, because waveOutReset returns every queued header through the done
    // callback.
    WaveOutClosing.store(1, std::memory_order_release);
    WINAPI_FN(waveOutReset)(WaveOutDevice);
    // Only prepared headers are unprepared. After a failed prepare of header 1, the count is 1 and
    // only header 0 is unprepared.
    for (int i = 0; i < preparedHeaders; ++i)
        WINAPI_FN(waveOutUnprepareHeader)(WaveOutDevice, &WaveOutHeaders[i], sizeof(Win32::WAVEHDR));
    WINAPI_FN(waveOutClose)(WaveOutDevice);
    WaveOutDevice = nullptr;
    ReleaseBlock();
}

}  // namespace

// Example: 44100 Hz with no length setting gives 1470 frames, about 33.3 ms per header.
int SoundWin_WaveOutBufferFrames(int settingsFlag, int lengthSetting, int rate) {
    if (settingsFlag && lengthSetting > 0) return lengthSetting;
    return rate / 30;
}

void SoundWin_WaveOutDone(Win32::HWAVEOUT, Win32::UINT message, Win32::DWORD_PTR, Win32::DWORD_PTR first,
                          Win32::DWORD_PTR) {
    // Done messages of the reset at the end must not queue the headers again.
    if (WaveOutClosing.load(std::memory_order_acquire) != 0 || message != Win32::WOM_DONE) return;
    // For WOM_DONE, the first parameter is the finished header. Any pointer other than the first
    // header is treated as the second.
    RefillHeader(first == reinterpret_cast<Win32::DWORD_PTR>(&WaveOutHeaders[0]) ? &WaveOutHeaders[0]
                                                                                   : &WaveOutHeaders[1]);
}

int SoundWin_StartWaveOut() {
    WinAPI_EnsureLoaded();
    Log_AddTextUtf16(u"MME waveOut の初期化を行います\n");
    OwnMixerActive = 1;
    Log_IncIndent();
    WaveOutClosing.store(0, std::memory_order_release);

    // With the flag on, the rate setting is used as it stands, so a zero or negative value ends in
    // Fail below.
    const int rate = WaveOutSettingsFlag ? WaveOutSampleRateSetting : 44100;
    Win32::WAVEFORMATEX format{};
    format.wFormatTag = Win32::WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<Win32::DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<Win32::DWORD>(rate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    WaveOutBufferFrames = SoundWin_WaveOutBufferFrames(WaveOutSettingsFlag, WaveOutBufferLengthSetting, rate);

    MixerOutputFormat.Channels = 2;
    MixerOutputFormat.SampleRate = static_cast<std::uint32_t>(rate);
    MixerOutputFormat.ContainerBits = 16;
    MixerOutputFormat.ValidBits = 16;
    MixerOutputFormat.Float = 0;
    Log_AddFormatUtf16(u"チャンネル数  　   : %d ch", 2);
    Log_AddFormatUtf16(u"量子化ビット深度   : %d bit", 16);
    Log_AddFormatUtf16(u"有効ビット深度　   : %d bit", 16);
    Log_AddFormatUtf16(u"サンプリングレート : %d Hz", rate);
    Log_AddTextUtf16(u"データ形式         : 整数型\n");
    Log_AddFormatUtf16(u"遅延時間           : %.3f ms",
                       rate > 0 ? static_cast<double>(WaveOutBufferFrames) / rate * 1000.0 : 0.0);

    // A rate of 0 or a length of 0 frames cannot be played.
    if (rate <= 0 || WaveOutBufferFrames <= 0 ||
        SetupMixBuffer(0, static_cast<std::uint32_t>(WaveOutBufferFrames)) != 0)
        return Fail(u"自前ミキシング作業用バッファの確保に失敗しました\n");

    if (!WINAPI_HAS(waveOutOpen) ||
        WINAPI_FN(waveOutOpen)(&WaveOutDevice, Win32::WAVE_MAPPER, &format,
                               reinterpret_cast<Win32::DWORD_PTR>(&SoundWin_WaveOutDone), 0,
                               Win32::CALLBACK_FUNCTION) != Win32::MMSYSERR_NOERROR) {
        WaveOutDevice = nullptr;
        return Fail(u"waveOutOpen が失敗しました\n");
    }

    // Bytes per header: 1470 frames × 4 = 5880, so the shared block holds 11760 bytes.
    const Win32::DWORD bytes = static_cast<Win32::DWORD>(WaveOutBufferFrames) * format.nBlockAlign;
    std::memset(WaveOutHeaders, 0, sizeof WaveOutHeaders);
    WaveOutHeaders[0].dwBufferLength = WaveOutHeaders[1].dwBufferLength = bytes;
    WaveOutHeaders[0].dwLoops = WaveOutHeaders[1].dwLoops = 1;
    WaveOutBlock = static_cast<unsigned char*>(DXALLOC(static_cast<std::size_t>(bytes) * 2));
    if (!WaveOutBlock) {
        // The device is open but no header is prepared yet, hence 0.
        CloseDevice(0);
        return Fail(u"waveOutWrite 用のバッファの確保に失敗しました\n");
    }
    WaveOutHeaders[0].lpData = reinterpret_cast<char*>(WaveOutBlock);
    WaveOutHeaders[1].lpData = reinterpret_cast<char*>(WaveOutBlock + bytes);

    for (int i = 0; i < 2; ++i) {
        if (WINAPI_FN(waveOutPrepareHeader)(WaveOutDevice, &WaveOutHeaders[i], sizeof(Win32::WAVEHDR)) !=
            Win32::MMSYSERR_NOERROR) {
            CloseDevice(i);
            return Fail(u"waveOutPrepareHeader が失敗しました\n");
        }
    }
    // Both headers are mixed and queued before returning, so a second buffer is waiting while the
    // first plays.
    for (int i = 0; i < 2; ++i) {
        auto* data = WaveOutBlock + static_cast<std::size_t>(bytes) * i;
        MixSoundBuffers(data, data + 2, 4, static_cast<std::uint32_t>(WaveOutBufferFrames));
        if (WINAPI_FN(waveOutWrite)(WaveOutDevice, &WaveOutHeaders[i], sizeof(Win32::WAVEHDR)) !=
            Win32::MMSYSERR_NOERROR) {
            // Both headers are prepared by now, so both are unprepared.
            CloseDevice(2);
            return Fail(u"waveOutWrite が失敗しました\n");
        }
    }
    Log_DecIndent();
    Log_AddTextUtf16(u"MME waveOut の初期化は正常に終了しました\n");
    SoundOutputUp = 1;
    WaveOutRunning.store(1);
    return 0;
}

int SoundWin_EndWaveOut() {
    // Set before the device is touched, so the reset's done messages are ignored.
    WaveOutClosing.store(1, std::memory_order_release);
    if (WaveOutDevice) CloseDevice(2);
    // This also releases the block when no device was open.
    ReleaseBlock();
    WaveOutRunning.store(0);
    SoundOutputUp = 0;
    return 0;
}

int SoundWin_IsWaveOutRunning() { return WaveOutRunning.load(); }

}  // namespace RaZod
