// The DirectSound output: the object, its primary and silent buffers and the device report at the start, the
// end, and every sound buffer as a DirectSound secondary buffer while it runs (an XAudio2 voice under XAudio2).
#include <cstring>

#include "Library/Main/DxLog.h"
#include "Library/Main/DxSound.h"
#include "Library/Main/Windows/DxSoundWin.h"
#include "Library/Main/Windows/DxSoundWinBuffer.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/sound/DirectSound.h"

namespace RaZod {

// Brings DirectSound up and down, and routes every platform sound-buffer call either to XAudio2,
// when that output runs, or to a DirectSound secondary buffer kept in the record's platformBuffer.
// The start creates the object, sets priority cooperation, creates the primary buffer, sets its
// format from the device caps, starts a looping silent buffer and logs a device report. A failure
// up to the primary buffer releases what was made and returns -1. Each Platform call tests XAudio2
// first, so that test must stay first; a getter returning 2 tells the caller to answer from its
// own record.
Win32::IDirectSound* DirectSoundObject = nullptr;

namespace {

// Both are owned here: the start creates them, and the end stops and releases them.
Win32::IDirectSoundBuffer* PrimaryBuffer = nullptr;
Win32::IDirectSoundBuffer* SilentBuffer = nullptr;

// Under DirectSound the record's platformBuffer holds an IDirectSoundBuffer; the cast relies on
// that, so it is only meaningful while XAudio2 is not running.
Win32::IDirectSoundBuffer* BufferOf(SOUNDBUFFER* buffer) {
    return static_cast<Win32::IDirectSoundBuffer*>(buffer->platformBuffer);
}

// A secondary buffer with the first creation-flag set, else the second; null when both are refused.
Win32::IDirectSoundBuffer* CreateSecondary(Win32::DWORD bytes, Win32::WAVEFORMATEX* format) {
    // With the software flag at 0 the sets are 0x180E2 then 0xC2; the loop tries them in that
    // order and resets created after each refusal, so a leftover pointer is never returned.
    const DirectSoundCreationFlags flags = SoundBufferWin_CreationFlags(DirectSoundSoftwareBufferFlag);
    Win32::DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = format;
    Win32::IDirectSoundBuffer* created = nullptr;
    for (Win32::DWORD set : {flags.First, flags.Second}) {
        description.dwFlags = set;
        if (DirectSoundObject->CreateSoundBuffer(&description, &created, nullptr) == Win32::S_OK && created)
            return created;
        created = nullptr;
    }
    return nullptr;
}

const char16_t* OkOrNo(Win32::DWORD flags, Win32::DWORD bit) { return (flags & bit) ? u"OK" : u"NO"; }

// DirectSoundEnumerateW callback: logs one line per device and returns TRUE so the enumeration
// goes on; the GUID and context are ignored.
Win32::BOOL LogDirectSoundDevice(Win32::GUID*, Win32::LPCWSTR description, Win32::LPCWSTR module, void*) {
    Log_AddFormatUtf16(u"Module Name : %15s   Description : %s ", module, description);
    return Win32::TRUE;
}

// Failure exit of the start: logs the message when one is given, releases the primary buffer and
// the object, and returns -1.
int Fail(const char16_t* message) {
    if (message) Log_AddTextUtf16(message);
    ReleaseInterface(PrimaryBuffer);
    ReleaseInterface(DirectSoundObject);
    return -1;
}

}  // namespace

// Returns 0 with SoundOutputUp set, or -1 on a failure up to the primary buffer; later steps
// (format, silent buffer, report) only log their failures. OwnMixerActive is cleared before
// anything else, so it stays 0 even when the start fails.
int SoundWin_StartDirectSound() {
    WinAPI_EnsureLoaded();
    OwnMixerActive = 0;
    Log_AddTextUtf16(u"DirectSound の初期化を行います\n");
    Log_AddTextUtf16(u"DirectSound インターフェースの取得を行います....  ");
    void* created = nullptr;
    if (WinAPI_CoCreateInstanceFromAnyThread(Win32::CLSID_DirectSound, nullptr, Win32::CLSCTX_ALL,
                                             Win32::IID_IDirectSound, &created, 0) != Win32::S_OK ||
        !created)
        return Fail(u"DirectSoundインターフェースの取得に失敗しました\n");
    DirectSoundObject = static_cast<Win32::IDirectSound*>(created);
    Log_AddTextUtf16(u"成功\n");
    Log_AddTextUtf16(u"引き続きインターフェースの初期化処理...  ");
    const Win32::HRESULT initialized = DirectSoundObject->Initialize(nullptr);
    if (initialized != Win32::S_OK) {
        Log_AddTextUtf16(u"初期化に失敗しました\n");
        Log_AddFormatUtf16(u"エラーコード %x", static_cast<unsigned>(initialized));
        return Fail(nullptr);
    }
    Log_AddTextUtf16(u"成功\n");
    // Priority cooperation needs a window handle; the desktop window is used when that API is
    // available, else null is passed.
    const Win32::HWND desktop = WINAPI_HAS(GetDesktopWindow) ? WINAPI_FN(GetDesktopWindow)() : nullptr;
    if (DirectSoundObject->SetCooperativeLevel(desktop, Win32::DSSCL_PRIORITY) != Win32::S_OK)
        return Fail(u"DirectSoundの協調レベルの設定に失敗しました\n");

    const bool software = DirectSoundSoftwareBufferFlag != 0;
    Win32::DSBUFFERDESC primary{};
    primary.dwSize = sizeof primary;
    // Gives 0x1, or 0x9 with software buffers.
    primary.dwFlags = SoundBufferWin_PrimaryFlags(software);
    if (DirectSoundObject->CreateSoundBuffer(&primary, &PrimaryBuffer, nullptr) != Win32::S_OK || !PrimaryBuffer) {
        PrimaryBuffer = nullptr;
        return Fail(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    }

    Win32::DSCAPS caps{};
    caps.dwSize = sizeof caps;
    DirectSoundObject->GetCaps(&caps);
    Win32::WAVEFORMATEX format{};
    format.wFormatTag = Win32::WAVE_FORMAT_PCM;
    // Example: a stereo 16-bit device with a maximum rate of 48000 gives 44100 Hz, a block of 4
    // bytes and 176400 bytes a second; a device whose maximum is below 44100 gets its own maximum.
    format.nChannels = (caps.dwFlags & Win32::DSCAPS_PRIMARYSTEREO) ? 2 : 1;
    format.wBitsPerSample = (caps.dwFlags & Win32::DSCAPS_PRIMARY16BIT) ? 16 : 8;
    format.nSamplesPerSec = caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate : 44100;
    format.nBlockAlign = static_cast<Win32::WORD>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    if (PrimaryBuffer->SetFormat(&format) != Win32::S_OK)
        Log_AddTextUtf16(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");

    // The silent buffer keeps the device playing while no sound does.
    Win32::WAVEFORMATEX silentFormat{Win32::WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    // 18000 bytes of 16-bit mono at 22050 Hz (44100 bytes a second) is about 0.41 s; it is zeroed
    // and looped. Any failure here is logged and the start goes on.
    SilentBuffer = CreateSecondary(18000, &silentFormat);
    if (!SilentBuffer) {
        Log_AddTextUtf16(u"無音バッファの作成に失敗しました\n");
    } else {
        void* first = nullptr;
        Win32::DWORD firstBytes = 0;
        void* second = nullptr;
        Win32::DWORD secondBytes = 0;
        // Lock may hand the range back in two parts; both are zeroed, the second only when it is
        // returned.
        if (SilentBuffer->Lock(0, 18000, &first, &firstBytes, &second, &secondBytes, 0) != Win32::S_OK) {
            Log_AddTextUtf16(u"無音バッファのロックに失敗しました\n");
            ReleaseInterface(SilentBuffer);
        } else {
            std::memset(first, 0, firstBytes);
            if (second) std::memset(second, 0, secondBytes);
            SilentBuffer->Unlock(first, firstBytes, second, secondBytes);
            SilentBuffer->Play(0, 0, Win32::DSBPLAY_LOOPING);
        }
    }

    // The device report.
    caps = {};
    // Caps are read again for the report. The report is logged only when DSound.DLL loads and
    // exports the enumerator, the library is freed afterwards, and the report never fails the
    // start.
    caps.dwSize = sizeof caps;
    DirectSoundObject->GetCaps(&caps);
    Log_AddTextUtf16(u"DirectSound デバイスを列挙します\n");
    if (Win32::HMODULE library = Win32::LoadLibraryA("DSound.DLL")) {
        auto enumerate = reinterpret_cast<decltype(&Win32::DirectSoundEnumerateW)>(
            Win32::GetProcAddress(library, "DirectSoundEnumerateW"));
        if (enumerate) {
            enumerate(LogDirectSoundDevice, nullptr);
            // Rates are shown in kHz and memory in KB.
            Log_AddFormatUtf16(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                               caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
            Log_AddFormatUtf16(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n",
                               caps.dwTotalHwMemBytes / 1024.0, caps.dwFreeHwMemBytes / 1024.0);
            Log_AddTextUtf16(u"利用可能サンプリング精度\n");
            Log_AddFormatUtf16(u"  Primary    16bit = %s  8bit = %s ", OkOrNo(caps.dwFlags, Win32::DSCAPS_PRIMARY16BIT),
                               OkOrNo(caps.dwFlags, Win32::DSCAPS_PRIMARY8BIT));
            Log_AddFormatUtf16(u"  Secondary  16bit = %s  8bit = %s \n",
                               OkOrNo(caps.dwFlags, Win32::DSCAPS_SECONDARY16BIT),
                               OkOrNo(caps.dwFlags, Win32::DSCAPS_SECONDARY8BIT));
            Log_AddTextUtf16(u"利用可能チャンネル\n");
            Log_AddFormatUtf16(u"  Primary    MONO = %s   STEREO = %s ", OkOrNo(caps.dwFlags, Win32::DSCAPS_PRIMARYMONO),
                               OkOrNo(caps.dwFlags, Win32::DSCAPS_PRIMARYSTEREO));
            Log_AddFormatUtf16(u"  Secondary  MONO = %s   STEREO = %s \n",
                               OkOrNo(caps.dwFlags, Win32::DSCAPS_SECONDARYMONO),
                               OkOrNo(caps.dwFlags, Win32::DSCAPS_SECONDARYSTEREO));
        } else {
            Log_AddTextUtf16(u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        }
        Win32::FreeLibrary(library);
    } else {
        Log_AddTextUtf16(u"DSOUND.DLL のロードに失敗しました\n");
    }
    // Reached even when the primary format or the silent buffer failed.
    SoundOutputUp = 1;
    return 0;
}

// Works with any of the three already null; it logs success only when the object existed, and
// always clears SoundOutputUp and returns 0.
int SoundWin_EndDirectSound() {
    if (PrimaryBuffer) PrimaryBuffer->Stop();
    ReleaseInterface(PrimaryBuffer);
    if (SilentBuffer) SilentBuffer->Stop();
    ReleaseInterface(SilentBuffer);
    const bool ran = DirectSoundObject != nullptr;
    ReleaseInterface(DirectSoundObject);
    if (ran) Log_AddTextUtf16(u"DirectSound の終了処理は正常に終了しました\n");
    SoundOutputUp = 0;
    return 0;
}

// Tests only the object pointer, which the DirectMusic start also fills through InitAudio.
int SoundWin_IsDirectSoundRunning() { return DirectSoundObject != nullptr ? 1 : 0; }

// ---- the sound buffers while DirectSound runs ----

int PlatformCreateSoundBuffer(SOUNDBUFFER* buffer, std::int64_t bytes, const Win32::WAVEFORMATEX* format,
                              SOUNDBUFFER* source, int is3D) {
    // XAudio2 takes the whole call when it runs. Otherwise a copy takes the source's format and a
    // size of sampleCount × nBlockAlign, ignoring bytes and format: 1000 samples of 4-byte blocks
    // give 4000 bytes. Sizes of 0 or less, or above 0x0FFFFFFF, give -1, and platformBuffer stays
    // null on every failure.
    if (SoundWin_IsXAudio2Running()) return SoundBufferWin_XAudio2Create(buffer, bytes, format, source, is3D);
    buffer->platformBuffer = nullptr;
    if (!DirectSoundObject) return -1;
    Win32::WAVEFORMATEX wanted = source ? source->format : *format;
    if (source) bytes = static_cast<std::int64_t>(source->sampleCount) * source->format.nBlockAlign;
    if (bytes <= 0 || bytes > 0x0FFFFFFF) return -1;
    Win32::IDirectSoundBuffer* created = CreateSecondary(static_cast<Win32::DWORD>(bytes), &wanted);
    if (!created) return -1;
    buffer->platformBuffer = created;
    // A copy plays what its source holds.
    if (source && BufferOf(source)) {
        void* from1 = nullptr;
        void* from2 = nullptr;
        Win32::DWORD from1Bytes = 0, from2Bytes = 0;
        void* to1 = nullptr;
        void* to2 = nullptr;
        Win32::DWORD to1Bytes = 0, to2Bytes = 0;
        // Both buffers are locked whole. Only the first region is copied, as many bytes as the
        // smaller of the two first regions; a refused lock skips the copy, and the call still
        // returns 0.
        if (BufferOf(source)->Lock(0, 0, &from1, &from1Bytes, &from2, &from2Bytes, Win32::DSBLOCK_ENTIREBUFFER) ==
            Win32::S_OK) {
            if (created->Lock(0, 0, &to1, &to1Bytes, &to2, &to2Bytes, Win32::DSBLOCK_ENTIREBUFFER) == Win32::S_OK) {
                std::memcpy(to1, from1, to1Bytes < from1Bytes ? to1Bytes : from1Bytes);
                created->Unlock(to1, to1Bytes, to2, to2Bytes);
            }
            // Unlocked with 0 bytes written, since the source was only read.
            BufferOf(source)->Unlock(from1, 0, from2, 0);
        }
    }
    return 0;
}

// Under XAudio2 a 3D buffer first gets the voice's 3D setup, and a failure there gives -1. A new
// 3D buffer with no source starts with a cleared block, radius 14, full volume factor and centre
// pan; a copy's 3D fields are not touched here.
int PlatformSetup3DSoundBuffer(SOUNDBUFFER* buffer, SOUNDBUFFER* source, int is3D) {
    if (SoundWin_IsXAudio2Running() && is3D && SoundBufferWin_XAudio2Init3D(buffer, source) != 0) return -1;
    if (!is3D) return 0;
    if (!source) {
        std::memset(buffer->platform3DBlock, 0, sizeof buffer->platform3DBlock);
        buffer->radius3D = 14.0f;
        buffer->volume3DFactor = 1.0f;
        buffer->pan3D = 0.0f;
    }
    return 0;
}

// Returns 1 when playing, 0 when stopped, and -1 with no buffer or a failed status query.
int PlatformIsSoundBufferPlaying(SOUNDBUFFER* buffer) {
    if (SoundWin_IsXAudio2Running()) return SoundBufferWin_XAudio2IsPlaying(buffer);
    if (!BufferOf(buffer)) return -1;
    Win32::DWORD status = 0;
    if (BufferOf(buffer)->GetStatus(&status) != Win32::S_OK) return -1;
    return (status & Win32::DSBSTATUS_PLAYING) ? 1 : 0;
}

int PlatformGetSoundBufferPosition(SOUNDBUFFER* buffer, std::int64_t* playBytes, std::int64_t* writeBytes) {
    if (SoundWin_IsXAudio2Running()) return 2;  // the record's positions answer
    if (!BufferOf(buffer)) return -1;
    Win32::DWORD play = 0, write = 0;
    // Either out pointer may be null; the values are byte offsets into the buffer.
    BufferOf(buffer)->GetCurrentPosition(&play, &write);
    if (playBytes) *playBytes = play;
    if (writeBytes) *writeBytes = write;
    return 0;
}

int PlatformSetSoundBufferPosition(SOUNDBUFFER* buffer, std::int64_t bytes) {
    if (SoundWin_IsXAudio2Running()) return SoundBufferWin_XAudio2SetPosition(buffer, bytes);
    if (!BufferOf(buffer)) return -1;
    BufferOf(buffer)->SetCurrentPosition(static_cast<Win32::DWORD>(bytes));
    return 0;
}

int PlatformGetSoundBufferFrequency(SOUNDBUFFER* buffer, int* frequency) {
    if (SoundWin_IsXAudio2Running()) return 2;
    if (!BufferOf(buffer)) return -1;
    Win32::DWORD hz = 0;
    if (BufferOf(buffer)->GetFrequency(&hz) != Win32::S_OK) return -1;
    if (frequency) *frequency = static_cast<int>(hz);
    return 0;
}

int PlatformSetSoundBufferFrequency(SOUNDBUFFER* buffer, int frequency) {
    if (SoundWin_IsXAudio2Running()) return SoundBufferWin_XAudio2SetFrequency(buffer, frequency);
    if (!BufferOf(buffer)) return -1;
    // 0 (and the front end's "own rate" below it) restores the data's rate; a refusal changes nothing.
    BufferOf(buffer)->SetFrequency(frequency > 0 ? static_cast<Win32::DWORD>(frequency) : 0);
    return 0;
}

int PlatformLockSoundBuffer(SOUNDBUFFER* buffer, std::int64_t offset, std::int64_t count, void** first,
                            std::int64_t* firstLength, void** second, std::int64_t* secondLength) {
    if (SoundWin_IsXAudio2Running()) return 2;  // the wave data is written directly
    // Offset and count must be non-negative and fit a DWORD. The locked range may wrap past the
    // buffer's end, so it comes back as two regions.
    if (!BufferOf(buffer) || offset < 0 || count < 0 || offset > 0xFFFFFFFF || count > 0xFFFFFFFF) return -1;
    void* p1 = nullptr;
    void* p2 = nullptr;
    Win32::DWORD l1 = 0, l2 = 0;
    if (BufferOf(buffer)->Lock(static_cast<Win32::DWORD>(offset), static_cast<Win32::DWORD>(count), &p1, &l1, &p2,
                               &l2, 0) != Win32::S_OK)
        return -1;
    if (first) *first = p1;
    if (firstLength) *firstLength = l1;
    if (second) *second = p2;
    if (secondLength) *secondLength = l2;
    return 0;
}

int PlatformUnlockSoundBuffer(SOUNDBUFFER* buffer, void* first, std::int64_t firstLength, void* second,
                              std::int64_t secondLength) {
    if (SoundWin_IsXAudio2Running()) return SoundBufferWin_XAudio2Unlock(buffer, first, firstLength, second, secondLength);
    if (!BufferOf(buffer)) return -1;
    return BufferOf(buffer)->Unlock(first, static_cast<Win32::DWORD>(firstLength), second,
                                    static_cast<Win32::DWORD>(secondLength)) == Win32::S_OK
               ? 0
               : -1;
}

int PlatformPlaySoundBuffer(SOUNDBUFFER* buffer, int loop) {
    if (SoundWin_IsXAudio2Running()) return SoundBufferWin_XAudio2Play(buffer, loop);
    if (!BufferOf(buffer)) return -1;
    // Plays from the current position; loop selects DSBPLAY_LOOPING.
    return BufferOf(buffer)->Play(0, 0, loop ? Win32::DSBPLAY_LOOPING : 0) == Win32::S_OK ? 0 : -1;
}

int PlatformStopSoundBuffer(SOUNDBUFFER* buffer, int flag) {
    if (SoundWin_IsXAudio2Running()) return SoundBufferWin_XAudio2Stop(buffer, flag);
    if (!BufferOf(buffer)) return -1;
    // flag is used only by the XAudio2 path; DirectSound's Stop keeps the play position.
    BufferOf(buffer)->Stop();
    return 0;
}

int PlatformRefreshSoundBufferVolume(SOUNDBUFFER* buffer) {
    if (SoundWin_IsXAudio2Running()) return SoundBufferWin_XAudio2RefreshVolume(buffer);
    if (!BufferOf(buffer)) return -1;
    // A 3D buffer of one or two channels takes the own model's factors into its level and pan; any
    // other buffer takes the plain mapping of the first channel's volume. The pan is set before
    // the volume, and neither result is checked.
    const int channels = buffer->format.nChannels;
    int volume = 0;
    int pan = 0;
    if (buffer->is3D && channels <= 2)
        SoundBufferWin_Map3DVolumePan(buffer->volume[0], buffer->pan, buffer->volume3DFactor, buffer->pan3D, &volume,
                                      &pan);
    else
        SoundBufferWin_MapVolumePan(channels, buffer->volume[0], buffer->pan, &volume, &pan);
    BufferOf(buffer)->SetPan(pan);
    BufferOf(buffer)->SetVolume(volume);
    return 0;
}

int PlatformReleaseSoundBuffer(SOUNDBUFFER* buffer) {
    if (SoundWin_IsXAudio2Running()) return SoundBufferWin_XAudio2Release(buffer);
    if (BufferOf(buffer)) BufferOf(buffer)->Release();
    // Clearing the pointer makes any later call on this record return -1 instead of touching a
    // released buffer.
    buffer->platformBuffer = nullptr;
    return 0;
}

}  // namespace RaZod
