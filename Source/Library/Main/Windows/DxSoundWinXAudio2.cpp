// The XAudio2 output: the engine's start and end (the 2.8 library, else the 2.7 class with X3DAudio1_7), the
// reverb presets, one source voice per sound buffer fed in sixtieths of a second by its callback, the reverb
// submix and X3DAudio of 3D buffers, and the idle rule.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "Library/Main/DxLog.h"
#include "Library/Main/DxSound.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxSoundWin.h"
#include "Library/Main/Windows/DxSoundWinBuffer.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/sound/XAudio2.h"

namespace RaZod {

class SOUNDBUFFER_CALLBACK;

// The XAudio2 side of a sound buffer, kept in its platformBuffer.
struct XAudio2VoiceRecord {
    // The sound buffer this record belongs to; callbacks reach the wave data and format through
    // it.
    SOUNDBUFFER* Owner;
    SOUNDBUFFER_CALLBACK* Callback;
    // Plays the buffer. For 3D buffers it sends both to the mastering voice and to Submix.
    Win32::IXAudio2SourceVoice* Source;
    // The reverb submix, non-null only for 3D buffers. Its effect is enabled on play and disabled
    // by a stop with a flag or by the idle rule.
    Win32::IXAudio2SubmixVoice* Submix;
    Win32::IUnknown* Effect;
    // Raw reverb parameters sized for the larger struct, so either the 2.7 or the 2.8 layout fits.
    unsigned char Reverb[sizeof(Win32::XAUDIO2FX_REVERB_PARAMETERS)];
    // Channel count of the source voice. It is 2 for a mono non-3D buffer, which plays through its
    // stereo copy; otherwise it is the data's count.
    int VoiceChannels;
    std::atomic<int> Playing;
    // Frame index where the next submitted piece starts. SetPosition sets it, and the feed pass
    // advances it.
    std::atomic<std::uint32_t> Submitted;
    // Idle rule state, read and written only under the voice list lock.
    int IdleState;
    int IdleStart;
    Win32::X3DAUDIO_EMITTER Emitter;
    Win32::X3DAUDIO_CONE Cone;
    float Azimuths[8];
};

// The voice callback of one sound buffer.
class SOUNDBUFFER_CALLBACK final : public Win32::IXAudio2VoiceCallback {
public:
    // The record owns this callback and deletes it after destroying the source voice.
    explicit SOUNDBUFFER_CALLBACK(XAudio2VoiceRecord* record) : record_(record) {}
    // Called before each engine processing pass; the buffer's data is fed here.
    void OnVoiceProcessingPassStart(Win32::UINT32 bytesRequired) override;
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void*) override {}
    // Updates the buffer's play position when a submitted piece has been consumed.
    void OnBufferEnd(void* context) override;
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, Win32::HRESULT) override {}

private:
    XAudio2VoiceRecord* record_;
};

namespace {

using XAudio2CreateFunction = decltype(&Win32::XAudio2Create);
using CreateAudioReverbFunction = decltype(&Win32::CreateAudioReverb);
using X3DAudioInitializeFunction = decltype(&Win32::X3DAudioInitialize);
using X3DAudioCalculateFunction = decltype(&Win32::X3DAudioCalculate);

// The version table of the 2.7 classes: (class id, debug class id), newest first, ended by a null pair.
struct XAudio2ClassPair {
    const Win32::CLSID* Class;
    const Win32::CLSID* DebugClass;
};
// The null pair ends the table for the loop in SoundWin_StartXAudio2.
const XAudio2ClassPair kXAudio2Classes[] = {{&Win32::CLSID_XAudio2_7, &Win32::CLSID_XAudio2_7Debug}, {nullptr, nullptr}};
// The X3DAudio libraries of the 2.7 path, in the order tried.
const char16_t* const kX3DAudioLibraries[] = {u"X3DAudio1_7.dll"};

Win32::HMODULE XAudio2Library = nullptr;
XAudio2CreateFunction XAudio2CreateEntry = nullptr;
void* CreateAudioVolumeMeterEntry = nullptr;
CreateAudioReverbFunction CreateAudioReverbEntry = nullptr;
X3DAudioInitializeFunction X3DAudioInitializeEntry = nullptr;
X3DAudioCalculateFunction X3DAudioCalculateEntry = nullptr;

// Loaded only on the 2.7 path. On the 2.8 path the X3DAudio entries come from XAudio2Library.
Win32::HMODULE X3DAudioLibrary = nullptr;  // the 2.7 path's

// The engine: the 2.8 interface, or the 2.7 one (the other stays null), and its mastering voice.
Win32::IXAudio2* Engine = nullptr;
Win32::IXAudio2_7* Engine27 = nullptr;
Win32::IXAudio2MasteringVoice* MasteringVoice28 = nullptr;
Win32::IXAudio2MasteringVoice* MasteringVoice27 = nullptr;
// Speaker mask and channel count of the output, filled by SoundWin_FinishXAudio2Start. Refresh3D
// uses them for the X3DAudio flags and the matrix size.
Win32::DWORD ChannelMask = 0;
int MasteringChannelCount = 0;
Win32::X3DAUDIO_HANDLE X3DInstance{};
Win32::X3DAUDIO_CONE ListenerCone{};
Win32::X3DAUDIO_LISTENER Listener{};

// The curves every 3D buffer's emitter points at.
Win32::X3DAUDIO_DISTANCE_CURVE_POINT VolumePoints[2] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
// LFE falls to 0 a quarter of the way out.
Win32::X3DAUDIO_DISTANCE_CURVE_POINT LfePoints[3] = {{0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
// Reverb starts at half level, peaks at three quarters of the distance, and is silent at the end.
Win32::X3DAUDIO_DISTANCE_CURVE_POINT ReverbPoints[3] = {{0.0f, 0.5f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
Win32::X3DAUDIO_DISTANCE_CURVE VolumeCurve = {VolumePoints, 2};
Win32::X3DAUDIO_DISTANCE_CURVE LfeCurve = {LfePoints, 3};
Win32::X3DAUDIO_DISTANCE_CURVE ReverbCurve = {ReverbPoints, 3};

// Every voice record, for the idle pass; the idle fields of each are read and written under this lock.
std::mutex& VoiceListLock() {
    static std::mutex lock;
    return lock;
}
// Records are added on creation and removed on release, so the idle pass never walks a freed
// record.
std::vector<XAudio2VoiceRecord*>& VoiceList() {
    static std::vector<XAudio2VoiceRecord*> list;
    return list;
}

// The idle rule of one record, list lock held.
int CheckIdleLocked(XAudio2VoiceRecord* record) {
    // Returns -1 for non-3D records and for those whose rule is off, and 0 while the rule keeps
    // the effect on.
    if (!record->Submix || record->IdleState == 0) return -1;
    // The tick is masked to 31 bits so it fits a non-negative int.
    if (SoundBufferWin_IdleRule(&record->IdleState, &record->IdleStart, record->Playing.load(),
                                System_GetTickMilliseconds() & 0x7FFFFFFF) == 0)
        return 0;
    // The rule has run out, so the reverb effect is switched off; SoundBufferWin_XAudio2Play turns
    // it on again.
    record->Submix->DisableEffect(0, 0);
    return -1;
}

XAudio2VoiceRecord* RecordOf(SOUNDBUFFER* buffer) { return static_cast<XAudio2VoiceRecord*>(buffer->platformBuffer); }

void UnloadLibrary() {
    if (XAudio2Library) Win32::FreeLibrary(XAudio2Library);
    XAudio2Library = nullptr;
    XAudio2CreateEntry = nullptr;
    CreateAudioVolumeMeterEntry = nullptr;
    CreateAudioReverbEntry = nullptr;
    if (X3DAudioLibrary) Win32::FreeLibrary(X3DAudioLibrary);
    X3DAudioLibrary = nullptr;
    X3DAudioInitializeEntry = nullptr;
    X3DAudioCalculateEntry = nullptr;
}

Win32::IXAudio2MasteringVoice* MasteringVoice() { return MasteringVoice28 ? MasteringVoice28 : MasteringVoice27; }

Win32::HRESULT CreateSourceVoice(Win32::IXAudio2SourceVoice** out, const Win32::WAVEFORMATEX* format,
                                 Win32::IXAudio2VoiceCallback* callback, const Win32::XAUDIO2_VOICE_SENDS* sends) {
    // While the output runs, exactly one of the two engines is set, and the 2.8 engine is checked
    // first. The maximum frequency ratio of 2.0 caps the ratio at twice the native rate.
    if (Engine) return Engine->CreateSourceVoice(out, format, 0, 2.0f, callback, sends, nullptr);
    return Engine27->CreateSourceVoice(out, format, 0, 2.0f, callback, sends, nullptr);
}

Win32::HRESULT CreateSubmixVoice(Win32::IXAudio2SubmixVoice** out, Win32::UINT32 channels,
                                 const Win32::XAUDIO2_EFFECT_CHAIN* chain) {
    // The submix runs at the output rate, which the mastering voice also uses.
    const auto rate = static_cast<Win32::UINT32>(SoundOutputSampleRate);
    if (Engine) return Engine->CreateSubmixVoice(out, channels, rate, 0, 0, nullptr, chain);
    return Engine27->CreateSubmixVoice(out, channels, rate, 0, 0, nullptr, chain);
}

// The reverb effect: the 2.8 library's, or the 2.7 class.
Win32::HRESULT CreateReverb(Win32::IUnknown** out) {
    // On the 2.8 path the reverb comes from the DLL's export, and a missing export gives
    // E_NOINTERFACE.
    if (XAudio2Library) return CreateAudioReverbEntry ? CreateAudioReverbEntry(out) : Win32::E_NOINTERFACE;
    WinAPI_EnsureLoaded();
    void* created = nullptr;
    const Win32::HRESULT result = WinAPI_CoCreateInstanceFromAnyThread(
        Win32::CLSID_AudioReverb, nullptr, Win32::CLSCTX_INPROC_SERVER, Win32::IID_IUnknown, &created, 0);
    *out = static_cast<Win32::IUnknown*>(created);
    return result;
}

// Undoes a failed start: the engine is released, the libraries are unloaded and the request flag
// is cleared.
int Fail(const char16_t* message) {
    if (message) Log_AddTextUtf16(message);
    if (Engine) Engine->Release();
    Engine = nullptr;
    if (Engine27) Engine27->Release();
    Engine27 = nullptr;
    UnloadLibrary();
    Log_DecIndent();
    XAudio2RequestFlag = 0;
    return -1;
}

void SubmitPiece(void* context, std::uint32_t firstFrame, std::uint32_t frames) {
    auto* record = static_cast<XAudio2VoiceRecord*>(context);
    SOUNDBUFFER* buffer = record->Owner;
    // Example: a 16-bit mono buffer with a stereo copy has VoiceChannels 2, so a frame is 4 bytes
    // and first frame 100 starts 400 bytes in.
    const int frameBytes = buffer->format.wBitsPerSample * record->VoiceChannels / 8;
    // When a stereo copy exists, the voice plays the copy rather than the original data.
    const auto* data = static_cast<const Win32::BYTE*>(buffer->waveData->SecondData ? buffer->waveData->SecondData
                                                                                     : buffer->waveData->Data);
    Win32::XAUDIO2_BUFFER piece{};
    piece.AudioBytes = frames * static_cast<std::uint32_t>(frameBytes);
    piece.pAudioData = data + static_cast<std::size_t>(firstFrame) * frameBytes;
    // The record travels with the piece so that OnBufferEnd can find it.
    piece.pContext = record;
    record->Source->SubmitSourceBuffer(&piece, nullptr);
}

}  // namespace

void SOUNDBUFFER_CALLBACK::OnVoiceProcessingPassStart(Win32::UINT32 bytesRequired) {
    SOUNDBUFFER* buffer = record_->Owner;
    // A buffer without wave data gets nothing submitted.
    if (!buffer->waveData) return;
    std::uint32_t position = record_->Submitted.load(std::memory_order_relaxed);
    const int frameBytes = buffer->format.wBitsPerSample * record_->VoiceChannels / 8;
    const int ended = SoundBufferWin_FeedPass(&position, static_cast<std::uint32_t>(buffer->sampleCount),
                                              Sound_LoadRelaxed(buffer->loop), static_cast<int>(buffer->format.nSamplesPerSec),
                                              frameBytes, bytesRequired, SubmitPiece, record_);
    // Writing the advanced position back makes the next pass continue where this one stopped.
    record_->Submitted.store(position, std::memory_order_relaxed);
    if (ended) StopSoundBuffer(buffer, 0);
}

void SOUNDBUFFER_CALLBACK::OnBufferEnd(void* context) {
    auto* record = static_cast<XAudio2VoiceRecord*>(context);
    if (!record) return;
    // This stores the submission position, which can be ahead of the piece that just finished.
    Sound_StoreRelaxed(record->Owner->playPosition, record->Submitted.load(std::memory_order_relaxed));
}

int SoundWin_IsXAudio2Running() { return Engine != nullptr || Engine27 != nullptr ? 1 : 0; }

int SoundWin_StartXAudio2() {
    WinAPI_EnsureLoaded();
    Log_AddTextUtf16(u"XAudio2 の初期化を行います\n");
    Log_IncIndent();
    // 2.8 is tried first; without it, the 2.7 COM class and X3DAudio1_7 are used.
    XAudio2Library = Win32::LoadLibraryW(u"XAudio2_8.dll");
    int version = 8;
    if (XAudio2Library) {
        Log_AddTextUtf16(u"XAudio2_8.dll を使用します\n");
        XAudio2CreateEntry = reinterpret_cast<XAudio2CreateFunction>(Win32::GetProcAddress(XAudio2Library, "XAudio2Create"));
        CreateAudioVolumeMeterEntry = reinterpret_cast<void*>(Win32::GetProcAddress(XAudio2Library, "CreateAudioVolumeMeter"));
        CreateAudioReverbEntry =
            reinterpret_cast<CreateAudioReverbFunction>(Win32::GetProcAddress(XAudio2Library, "CreateAudioReverb"));
        X3DAudioInitializeEntry =
            reinterpret_cast<X3DAudioInitializeFunction>(Win32::GetProcAddress(XAudio2Library, "X3DAudioInitialize"));
        X3DAudioCalculateEntry =
            reinterpret_cast<X3DAudioCalculateFunction>(Win32::GetProcAddress(XAudio2Library, "X3DAudioCalculate"));
        Log_AddTextUtf16(u"XAudio2 インターフェースの取得と初期化を行います....  ");
        // On the 2.8 path only a missing XAudio2Create is fatal here. Missing reverb or X3DAudio
        // exports show up later, as a failed reverb creation or a skipped 3D refresh.
        const Win32::HRESULT result =
            XAudio2CreateEntry ? XAudio2CreateEntry(&Engine, 0, 0xFFFFFFFFu) : Win32::E_NOINTERFACE;
        if (result != Win32::S_OK || !Engine) {
            Log_AddTextUtf16(u"初期化に失敗しました\n");
            Log_AddFormatUtf16(u"エラーコード %x", static_cast<unsigned>(result));
            return Fail(nullptr);
        }
        Log_AddTextUtf16(u"成功 Ver2.8\n");
        if (Engine->CreateMasteringVoice(&MasteringVoice28, 0, static_cast<Win32::UINT32>(SoundOutputSampleRate), 0,
                                         nullptr, nullptr, Win32::AudioCategory_GameEffects) != Win32::S_OK ||
            !MasteringVoice28) {
            MasteringVoice28 = nullptr;
            return Fail(u"XAudio2MasteringVoiceの作成に失敗しました\n");
        }
    } else {
        // The 2.7 classes: the first of the version table that the system can create.
        Log_AddTextUtf16(u"XAudio2 インターフェースの取得を行います....  ");
        int index = 0;
        void* created = nullptr;
        for (; kXAudio2Classes[index].Class; ++index) {
            if (WinAPI_CoCreateInstanceFromAnyThread(*kXAudio2Classes[index].Class, nullptr, Win32::CLSCTX_ALL,
                                                     Win32::IID_IXAudio2_7, &created, 0) == Win32::S_OK &&
                created)
                break;
            created = nullptr;
        }
        if (!created) return Fail(u"XAudio2インターフェースの取得に失敗しました\n");
        Engine27 = static_cast<Win32::IXAudio2_7*>(created);
        // With the single table entry, index is 0 and this logs 2.7.
        Log_AddFormatUtf16(u"成功 Ver2.%d\n", 7 - index);
        version = 7;
        Log_AddTextUtf16(u"引き続きインターフェースの初期化処理...  ");
        const Win32::HRESULT result = Engine27->Initialize(0, 0xFFFFFFFFu);
        if (result != Win32::S_OK) {
            Log_AddTextUtf16(u"初期化に失敗しました\n");
            Log_AddFormatUtf16(u"エラーコード %x", static_cast<unsigned>(result));
            return Fail(nullptr);
        }
        Log_AddTextUtf16(u"成功\n");
        Log_AddTextUtf16(u"X3DAudio.DLL の読み込み中... ");
        for (const char16_t* name : kX3DAudioLibraries)
            if ((X3DAudioLibrary = Win32::LoadLibraryW(name)) != nullptr) break;
        // The 2.7 path needs X3DAudio; without it the whole XAudio2 start fails.
        if (!X3DAudioLibrary) return Fail(u"失敗、X3DAudio、XAudio2は使用しません\n");
        Log_AddTextUtf16(u"成功\n");
        X3DAudioInitializeEntry =
            reinterpret_cast<X3DAudioInitializeFunction>(Win32::GetProcAddress(X3DAudioLibrary, "X3DAudioInitialize"));
        X3DAudioCalculateEntry =
            reinterpret_cast<X3DAudioCalculateFunction>(Win32::GetProcAddress(X3DAudioLibrary, "X3DAudioCalculate"));
        if (Engine27->CreateMasteringVoice(&MasteringVoice27, 0, static_cast<Win32::UINT32>(SoundOutputSampleRate), 0,
                                           0, nullptr) != Win32::S_OK ||
            !MasteringVoice27) {
            MasteringVoice27 = nullptr;
            return Fail(u"XAudio2MasteringVoiceの作成に失敗しました\n");
        }
    }
    // The presets are converted to the parameter layout of the version in use.
    SoundWin_ConvertReverbPresets(version);
    XAudio2OutputActive = 1;
    SoundOutputUp = 1;
    return 0;
}

int SoundWin_FinishXAudio2Start() {
    // Only meaningful after a successful start; otherwise returns -1.
    if (!SoundWin_IsXAudio2Running()) return -1;
    ChannelMask = 0;
    MasteringChannelCount = 0;
    if (Engine27) {
        Win32::XAUDIO2_DEVICE_DETAILS details{};
        if (Engine27->GetDeviceDetails(0, &details) == Win32::S_OK) {
            Log_IncIndent();
            Log_AddFormatUtf16(u"Device Name : %s", details.DisplayName);
            Log_AddFormatUtf16(u"チャンネル数:%d", static_cast<int>(details.OutputFormat.Format.nChannels));
            Log_AddFormatUtf16(u"ビット精度:%dbit", static_cast<int>(details.OutputFormat.Format.wBitsPerSample));
            Log_AddFormatUtf16(u"サンプリングレート:%dHz", static_cast<int>(details.OutputFormat.Format.nSamplesPerSec));
            Log_DecIndent();
            ChannelMask = details.OutputFormat.dwChannelMask;
            MasteringChannelCount = details.OutputFormat.Format.nChannels;
        }
    } else {
        if (MasteringVoice28) MasteringVoice28->GetChannelMask(&ChannelMask);
        // The channel count is the number of set mask bits: 0x3 gives 2 and 0x3F gives 6.
        MasteringChannelCount = std::popcount(static_cast<std::uint32_t>(ChannelMask));
    }
    // 343.5 is the speed of sound in metres per second that X3DAudio uses for Doppler.
    if (X3DAudioInitializeEntry) X3DAudioInitializeEntry(ChannelMask, 343.5f, X3DInstance);
    // The listener: at the origin, facing +z, with its cone.
    ListenerCone = {2.6179941f, 5.7595868f, 1.0f, 0.75f, 0.0f, 0.25f, 0.708f, 1.0f};
    Listener = {};
    Listener.OrientFront = {0.0f, 0.0f, 1.0f};
    Listener.OrientTop = {0.0f, 1.0f, 0.0f};
    Listener.pCone = &ListenerCone;
    return 0;
}

int SoundWin_EndXAudio2() {
    // The mastering voices are destroyed before their engine is released.
    if (MasteringVoice28) MasteringVoice28->DestroyVoice();
    MasteringVoice28 = nullptr;
    if (MasteringVoice27) MasteringVoice27->DestroyVoice();
    MasteringVoice27 = nullptr;
    if (Engine) Engine->Release();
    Engine = nullptr;
    if (Engine27) Engine27->Release();
    Engine27 = nullptr;
    SoundOutputUp = 0;
    XAudio2OutputActive = 0;
    UnloadLibrary();
    return 0;
}

// ---- the sound buffers' XAudio2 branch ----

int SoundBufferWin_XAudio2Create(SOUNDBUFFER* buffer, std::int64_t bytes, const Win32::WAVEFORMATEX* format,
                                 SOUNDBUFFER* source, int is3D) {
    // Cleared first, so any failure leaves the buffer without a record.
    buffer->platformBuffer = nullptr;
    if (!SoundWin_IsXAudio2Running()) return -1;
    auto* record = new XAudio2VoiceRecord{};
    record->Owner = buffer;
    // A copy takes the source's format and byte size, and shares the source's wave data instead of
    // allocating.
    Win32::WAVEFORMATEX voiceFormat = source ? source->format : *format;
    const std::int64_t size = source ? static_cast<std::int64_t>(source->sampleCount) * source->format.nBlockAlign : bytes;
    const int dataChannels = voiceFormat.nChannels;
    bool stereoCopy = false;
    // Releases whatever was made so far, and drops buffer->waveData too, including a reference
    // retained from the source.
    auto fail = [&] {
        if (record->Source) record->Source->DestroyVoice();
        if (record->Submix) record->Submix->DestroyVoice();
        if (record->Effect) record->Effect->Release();
        delete record->Callback;
        ReleaseSoundWaveData(buffer->waveData);
        buffer->waveData = nullptr;
        delete record;
        return -1;
    };
    if (is3D) {
        if (CreateReverb(&record->Effect) != Win32::S_OK || !record->Effect) return fail();
        // The effect runs on the data's channel count, the same count as the submix that hosts it.
        Win32::XAUDIO2_EFFECT_DESCRIPTOR effect{record->Effect, Win32::TRUE, static_cast<Win32::UINT32>(dataChannels)};
        Win32::XAUDIO2_EFFECT_CHAIN chain{1, &effect};
        if (CreateSubmixVoice(&record->Submix, static_cast<Win32::UINT32>(dataChannels), &chain) != Win32::S_OK ||
            !record->Submix)
            return fail();
        // The 3D reverb starts from preset 0.
        SoundWin_Get3DPresetReverbParam(0, record->Reverb);
        // Presets are kept in the 2.7 layout. For 2.8 they are copied into the larger struct, and
        // the extra field is set to 0.
        if (XAudio2Library) {
            Win32::XAUDIO2FX_REVERB_PARAMETERS full{};
            std::memcpy(&full, record->Reverb, sizeof(Win32::XAUDIO2FX_REVERB_PARAMETERS27));
            full.DisableLateField = 0;
            std::memcpy(record->Reverb, &full, sizeof full);
        }
        // 56 bytes for 2.8, the 52 of the older layout for 2.7.
        const auto size = static_cast<Win32::UINT32>(XAudio2Library ? sizeof(Win32::XAUDIO2FX_REVERB_PARAMETERS)
                                                                    : sizeof(Win32::XAUDIO2FX_REVERB_PARAMETERS27));
        record->Submix->SetEffectParameters(0, record->Reverb, size, 0);
        // The effect stays off until the buffer plays.
        record->Submix->DisableEffect(0, 0);
    } else if (dataChannels == 1) {
        // A mono non-3D buffer plays through a stereo voice fed from a duplicated copy. The 3D
        // branch keeps mono data for X3DAudio.
        voiceFormat.nChannels = 2;
        voiceFormat.nBlockAlign = static_cast<Win32::WORD>(2 * voiceFormat.wBitsPerSample / 8);
        voiceFormat.nAvgBytesPerSec = voiceFormat.nBlockAlign * voiceFormat.nSamplesPerSec;
        stereoCopy = true;
    }
    record->VoiceChannels = voiceFormat.nChannels;
    if (source) {
        if (!source->waveData) return fail();
        buffer->waveData = RetainSoundWaveData(source->waveData);
    } else {
        // The second argument asks for the stereo copy alongside the data.
        buffer->waveData = AllocSoundWaveData(static_cast<std::uint64_t>(size), stereoCopy ? 1 : 0);
    }
    if (!buffer->waveData) return fail();
    record->Callback = new SOUNDBUFFER_CALLBACK(record);
    // Only 3D voices use this list; the others pass nullptr and get XAudio2's default send to the
    // mastering voice.
    Win32::XAUDIO2_SEND_DESCRIPTOR sends[2] = {{Win32::XAUDIO2_SEND_USEFILTER, MasteringVoice()},
                                               {Win32::XAUDIO2_SEND_USEFILTER, record->Submix}};
    Win32::XAUDIO2_VOICE_SENDS sendList{2, sends};
    if (CreateSourceVoice(&record->Source, &voiceFormat, record->Callback, is3D ? &sendList : nullptr) != Win32::S_OK ||
        !record->Source)
        return fail();
    // The record is published only after every object exists, and is then listed for the idle
    // pass.
    buffer->platformBuffer = record;
    {
        std::lock_guard<std::mutex> hold(VoiceListLock());
        VoiceList().push_back(record);
    }
    if (source) {
        // The copy sounds as its source does.
        float gains[8];
        // The gains are computed for the data's channel count, but SetChannelVolumes takes the
        // voice's count.
        SoundBufferWin_VoiceGains(source->volume, source->pan, dataChannels, gains);
        record->Source->SetChannelVolumes(static_cast<Win32::UINT32>(record->VoiceChannels), gains, 0);
        record->Source->SetFrequencyRatio(
            SoundBufferWin_FrequencyRatio(Sound_LoadRelaxed(source->frequency), static_cast<int>(source->format.nSamplesPerSec)), 0);
    }
    return 0;
}

int SoundBufferWin_XAudio2Release(SOUNDBUFFER* buffer) {
    XAudio2VoiceRecord* record = RecordOf(buffer);
    if (record) {
        {
            std::lock_guard<std::mutex> hold(VoiceListLock());
            auto& list = VoiceList();
            // Removed under the lock before anything is destroyed, so an idle pass cannot reach
            // the record during release.
            list.erase(std::remove(list.begin(), list.end(), record), list.end());
        }
        // The source voice goes first, because it sends to the submix.
        if (record->Source) record->Source->DestroyVoice();
        if (record->Submix) record->Submix->DestroyVoice();
        if (record->Effect) record->Effect->Release();
        delete record->Callback;
        delete record;
    }
    buffer->platformBuffer = nullptr;
    return 0;
}

int SoundBufferWin_XAudio2Play(SOUNDBUFFER* buffer, int) {
    XAudio2VoiceRecord* record = RecordOf(buffer);
    if (!record) return -1;
    // Set before Start, so the idle rule sees the voice as playing.
    record->Playing.store(1);
    record->Source->Start(0, 0);
    // Re-enables reverb that the idle rule or a stop may have turned off.
    if (record->Submix) record->Submix->EnableEffect(0, 0);
    std::lock_guard<std::mutex> hold(VoiceListLock());
    // Restarts the idle rule with state 1 and no start time.
    record->IdleState = 1;
    record->IdleStart = 0;
    return 0;
}

int SoundBufferWin_XAudio2Stop(SOUNDBUFFER* buffer, int flag) {
    XAudio2VoiceRecord* record = RecordOf(buffer);
    if (!record) return -1;
    record->Source->Stop(0, 0);
    // A nonzero flag cuts the reverb at once. With 0 the reverb keeps going until the idle rule
    // turns it off.
    if (record->Submix && flag) record->Submix->DisableEffect(0, 0);
    record->Playing.store(0);
    return 0;
}

int SoundBufferWin_XAudio2IsPlaying(SOUNDBUFFER* buffer) {
    XAudio2VoiceRecord* record = RecordOf(buffer);
    return record ? record->Playing.load() : -1;
}

int SoundBufferWin_XAudio2SetPosition(SOUNDBUFFER* buffer, std::int64_t bytes) {
    XAudio2VoiceRecord* record = RecordOf(buffer);
    if (!record) return -1;
    // Example: 4000 bytes with a 4-byte block give frame 1000.
    const auto frames = static_cast<std::uint32_t>(bytes / buffer->format.nBlockAlign);
    record->Submitted.store(frames, std::memory_order_relaxed);
    Sound_StoreRelaxed(buffer->playPosition, frames);
    // Dropping the queued pieces makes the next pass submit from the new position.
    record->Source->FlushSourceBuffers();
    return 0;
}

int SoundBufferWin_XAudio2SetFrequency(SOUNDBUFFER* buffer, int frequency) {
    XAudio2VoiceRecord* record = RecordOf(buffer);
    if (!record) return -1;
    record->Source->SetFrequencyRatio(
        SoundBufferWin_FrequencyRatio(frequency, static_cast<int>(buffer->format.nSamplesPerSec)), 0);
    return 0;
}

int SoundBufferWin_XAudio2RefreshVolume(SOUNDBUFFER* buffer) {
    XAudio2VoiceRecord* record = RecordOf(buffer);
    if (!record) return -1;
    float gains[8];
    // The gains are computed for the data's channels and applied to the voice's channels. For a
    // mono buffer with a stereo copy that means 1 and 2.
    SoundBufferWin_VoiceGains(buffer->volume, buffer->pan, buffer->format.nChannels, gains);
    record->Source->SetChannelVolumes(static_cast<Win32::UINT32>(record->VoiceChannels), gains, 0);
    return 0;
}

int SoundBufferWin_XAudio2Unlock(SOUNDBUFFER* buffer, void* first, std::int64_t firstLength, void* second,
                                 std::int64_t secondLength) {
    XAudio2VoiceRecord* record = RecordOf(buffer);
    if (!record) return -1;
    SoundWaveData* wave = buffer->waveData;
    // Only buffers with a stereo copy need work: the unlocked bytes are mirrored into both
    // channels of the copy.
    if (!wave || !wave->SecondData) return 0;
    const int bits = buffer->format.wBitsPerSample;
    for (auto [pointer, length] : {std::pair{first, firstLength}, std::pair{second, secondLength}}) {
        if (!pointer || length <= 0) continue;
        const auto* from = static_cast<const unsigned char*>(pointer);
        // Byte offset of the locked region inside the original data. The copy is indexed by sample
        // from this offset.
        const std::size_t at = static_cast<std::size_t>(from - static_cast<const unsigned char*>(wave->Data));
        if (bits == 16) {
            auto* copy = static_cast<std::uint32_t*>(wave->SecondData);
            for (std::int64_t i = 0; i + 1 < length; i += 2) {
                std::int16_t s = 0;
                std::memcpy(&s, from + i, 2);
                // Multiplying by 65537 puts the 16-bit sample in both halves: 0x1234 becomes
                // 0x12341234, with left and right equal.
                const std::uint32_t pair = static_cast<std::uint16_t>(s) * 65537u;
                // (at + i) / 2 is the sample index, and each copy element holds one stereo frame.
                std::memcpy(&copy[(at + static_cast<std::size_t>(i)) / 2], &pair, 4);
            }
        } else if (bits == 8) {
            auto* copy = static_cast<std::uint16_t*>(wave->SecondData);
            for (std::int64_t i = 0; i < length; ++i) {
                // Multiplying by 257 duplicates the byte: 0x80 becomes 0x8080.
                const std::uint16_t pair = static_cast<std::uint16_t>(from[i] * 257u);
                std::memcpy(&copy[at + static_cast<std::size_t>(i)], &pair, 2);
            }
        }
    }
    return 0;
}

int SoundBufferWin_CheckIdle(SOUNDBUFFER* buffer) {
    // Returns -1 when XAudio2 is not running or the buffer has no record.
    XAudio2VoiceRecord* record = SoundWin_IsXAudio2Running() ? RecordOf(buffer) : nullptr;
    if (!record) return -1;
    std::lock_guard<std::mutex> hold(VoiceListLock());
    return CheckIdleLocked(record);
}

void SoundWin_CheckIdleVoices() {
    if (!SoundWin_IsXAudio2Running()) return;
    std::lock_guard<std::mutex> hold(VoiceListLock());
    // One lock hold covers the whole walk, so no record can be added or removed mid-pass.
    for (XAudio2VoiceRecord* record : VoiceList()) CheckIdleLocked(record);
}

int SoundBufferWin_XAudio2Init3D(SOUNDBUFFER* buffer, SOUNDBUFFER* source) {
    XAudio2VoiceRecord* record = RecordOf(buffer);
    if (!record) return -1;
    XAudio2VoiceRecord* from = source ? RecordOf(source) : nullptr;
    // A copy takes the source's cone, emitter and azimuths. Its pointers are then re-aimed at this
    // record's own fields.
    if (from) {
        record->Cone = from->Cone;
        record->Emitter = from->Emitter;
        std::memcpy(record->Azimuths, from->Azimuths, sizeof record->Azimuths);
    } else {
        record->Cone = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
        // The default emitter sits at the origin facing +z and uses the shared distance curves,
        // scaled to 14 units.
        record->Emitter = {};
        record->Emitter.OrientFront = {0.0f, 0.0f, 1.0f};
        record->Emitter.OrientTop = {0.0f, 1.0f, 0.0f};
        record->Emitter.InnerRadius = 2.0f;
        record->Emitter.InnerRadiusAngle = 0.7853982f;
        // One emitter channel per data channel; 3D buffers keep their data channel count.
        record->Emitter.ChannelCount = buffer->format.nChannels;
        record->Emitter.ChannelRadius = 0.1f;
        record->Emitter.pVolumeCurve = &VolumeCurve;
        record->Emitter.pLFECurve = &LfeCurve;
        record->Emitter.pReverbCurve = &ReverbCurve;
        record->Emitter.CurveDistanceScaler = 14.0f;
        record->Emitter.DopplerScaler = 1.0f;
        std::memset(record->Azimuths, 0, sizeof record->Azimuths);
    }
    // Without this, a copied emitter would still point at the source record's cone and azimuths.
    record->Emitter.pCone = &record->Cone;
    record->Emitter.pChannelAzimuths = record->Azimuths;
    return 0;
}

int SoundBufferWin_XAudio2Set3D(SOUNDBUFFER* buffer, int which, const float* value) {
    XAudio2VoiceRecord* record = RecordOf(buffer);
    if (!record) return -1;
    // which selects the field: 0 is position, 1 is velocity and 2 is the distance scaler. Other
    // values change nothing, and value needs three floats for 0 and 1.
    if (which == 0) record->Emitter.Position = {value[0], value[1], value[2]};
    if (which == 1) record->Emitter.Velocity = {value[0], value[1], value[2]};
    if (which == 2) record->Emitter.CurveDistanceScaler = value[0];
    return 0;
}

int SoundBufferWin_XAudio2Refresh3D(SOUNDBUFFER* buffer) {
    XAudio2VoiceRecord* record = RecordOf(buffer);
    // Needs X3DAudioCalculate and a submix, so only 3D buffers on an engine with X3DAudio are
    // refreshed.
    if (!record || !X3DAudioCalculateEntry || !record->Submix) return -1;
    Win32::UINT32 flags = SoundBufferWin_X3DCalculateFlags(ChannelMask);
    // Holds the source-by-mastering coefficients, and is zeroed first.
    float matrix[256] = {};
    Win32::X3DAUDIO_DSP_SETTINGS settings{};
    settings.pMatrixCoefficients = matrix;
    const Win32::UINT32 sourceChannels = buffer->format.nChannels;
    const Win32::UINT32 masterChannels = static_cast<Win32::UINT32>(MasteringChannelCount);
    settings.SrcChannelCount = sourceChannels;
    settings.DstChannelCount = masterChannels;
    X3DAudioCalculateEntry(X3DInstance, &Listener, &record->Emitter, flags, &settings);
    const float pi = 3.14159265f;
    // Example: a coefficient of 1 gives 2·sin(π/6) = 1.0, and 0 gives 0.
    const Win32::XAUDIO2_FILTER_PARAMETERS direct{Win32::LowPassFilter,
                                                  2.0f * std::sin(pi / 6.0f * settings.LPFDirectCoefficient), 1.0f};
    const Win32::XAUDIO2_FILTER_PARAMETERS reverb{Win32::LowPassFilter,
                                                  2.0f * std::sin(pi / 6.0f * settings.LPFReverbCoefficient), 1.0f};
    // The Doppler factor replaces any ratio set earlier by SetFrequency.
    record->Source->SetFrequencyRatio(settings.DopplerFactor, 0);
    record->Source->SetOutputMatrix(MasteringVoice(), sourceChannels, masterChannels, matrix, 0);
    // The array is reused only after the direct matrix has been applied. Every source-to-submix
    // coefficient then gets the reverb level.
    for (Win32::UINT32 i = 0; i < sourceChannels * sourceChannels; ++i) matrix[i] = settings.ReverbLevel;
    record->Source->SetOutputMatrix(record->Submix, sourceChannels, sourceChannels, matrix, 0);
    record->Source->SetOutputFilterParameters(MasteringVoice(), &direct, 0);
    record->Source->SetOutputFilterParameters(record->Submix, &reverb, 0);
    return 0;
}

void* SoundBufferWin_XAudio2Submix(SOUNDBUFFER* buffer) {
    XAudio2VoiceRecord* record = RecordOf(buffer);
    // Null for a buffer without a record or without a submix.
    return record ? record->Submix : nullptr;
}

}  // namespace RaZod
