// MIDI music of the platform: DirectMusic as an output start and end, segments on its performance, and the MCI
// sequencer playing a temporary MIDI file with its end notification.
#include <cstring>

#include "Library/Main/DxLog.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxFileWin.h"
#include "Library/Main/Windows/DxSoundWin.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/sound/DirectMusic.h"
#include "Platform/Win32/sound/Mci.h"

namespace RaZod {

// Plays MIDI music by one of two routes chosen by SoundOutputMode. In modes 1 and 2 a DirectMusic
// performance loads each record's data as a segment and polls it. In mode 0 the data is written to
// a temporary .mid file, which the MCI sequencer plays, and its end notice to the main window
// comes to HandleMidiPlayEndNotify. The DirectMusic start must run before any segment plays, and
// SoundWin_EndMusic closes whichever route is open. The MCI globals describe a single open device
// and its file, so only one MCI song plays at a time.
Win32::IDirectMusicLoader8* DirectMusicLoader = nullptr;
Win32::IDirectMusicPerformance8* DirectMusicPerformance = nullptr;
// Read from the performance's master volume when DirectMusic starts.
long SoundMasterVolume = 0;
Win32::MCIDEVICEID MciDeviceId = 0;
// 1 makes the end notice replay from the start instead of closing the device.
int MciLoopFlag = 0;
int MciPlayingFlag = 0;
// 1 while a temporary file written here exists and is to be deleted.
int MciTempFileFlag = 0;
char16_t MciTempFilePath[MciTempFilePathLength] = {};

namespace {

constexpr Win32::DWORD kInProcess = 0x3;  // in-process server or handler
constexpr int kPortDescriptionLength = 128;

Win32::IDirectMusicSegment8* SegmentOf(MusicHandleRecord* record) {
    return static_cast<Win32::IDirectMusicSegment8*>(record->musicPlatformObject);
}

Win32::MCIERROR SendMci(Win32::MCIDEVICEID device, Win32::UINT message, Win32::DWORD_PTR flags, void* parameters) {
    if (!WINAPI_HAS(mciSendCommandW)) return Win32::MCIERR_UNRECOGNIZED_COMMAND;
    return WINAPI_FN(mciSendCommandW)(device, message, flags, reinterpret_cast<Win32::DWORD_PTR>(parameters));
}

// Deletes the temporary MIDI file, once: the name is forgotten with it, so that a later file of the same
// name (made by anyone) is never deleted by mistake.
void DeleteTempMidiFile() {
    if (MciTempFilePath[0] != 0) WinAPI_DeleteFileW(MciTempFilePath);
    MciTempFilePath[0] = 0;
    MciTempFileFlag = 0;
}

// Writes the image to a new file of the temporary folder; 0 with its path in MciTempFilePath, -1 with no file left.
int WriteTempMidiFile(const void* image, int bytes) {
    // Any earlier file is deleted first, so at most one temporary file exists. A failed write or
    // close deletes the new file too.
    DeleteTempMidiFile();
    Win32::HANDLE file = File_OpenTempFile(MciTempFilePath, sizeof(MciTempFilePath), u"mid");
    if (!file) {
        MciTempFilePath[0] = 0;
        return -1;
    }
    MciTempFileFlag = 1;
    Win32::DWORD written = 0;
    const int wrote = File_PlatformWrite(file, image, static_cast<Win32::DWORD>(bytes), &written);
    if (File_PlatformCloseWrite(file) != 0 || wrote != 0) {
        DeleteTempMidiFile();
        return -1;
    }
    return 0;
}

// The port report of the DirectMusic start: one line per port.
void LogDirectMusicPorts(Win32::IDirectMusic8* music) {
    Win32::DMUS_PORTCAPS caps;
    std::memset(&caps, 0, sizeof caps);
    caps.dwSize = sizeof caps;
    for (Win32::DWORD port = 0;; ++port) {
        const Win32::HRESULT result = music->EnumPort(port, &caps);
        // S_FALSE ends the list, and so does any failing result. The description is copied at most
        // 128 characters long and terminated here.
        if (result == Win32::S_FALSE || result < 0) break;
        char16_t description[kPortDescriptionLength + 1];
        int n = 0;
        while (n < kPortDescriptionLength && caps.wszDescription[n] != 0) {
            description[n] = caps.wszDescription[n];
            ++n;
        }
        description[n] = 0;
        Log_AddFormatUtf16(u"%s  Device%d:%s ",
                           caps.dwClass == Win32::DMUS_PC_OUTPUTCLASS ? u"Output port" : u"Input port",
                           static_cast<int>(port), description);
    }
}

}  // namespace

// Returns 1 after setting SoundOutputMode to 0 when the loader or the performance can't be made,
// so the MCI route is used. Later failures shut the sound system down and return -1. Success
// returns 0 with SoundOutputUp set.
int SoundWin_StartDirectMusic() {
    Log_AddTextUtf16(u"DirectSound8 の初期化を行います\n");
    XAudio2RequestFlag = 0;

    void* created = nullptr;
    if (WinAPI_CoCreateInstanceFromAnyThread(Win32::CLSID_DirectMusicLoader, nullptr, kInProcess,
                                             Win32::IID_IDirectMusicLoader8, &created, 0) < 0 ||
        !created) {
        Log_AddTextUtf16(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
        Log_AddTextUtf16(u"前バージョンでの初期化処理に移ります\n");
        SoundOutputMode = 0;
        return 1;
    }
    DirectMusicLoader = static_cast<Win32::IDirectMusicLoader8*>(created);

    created = nullptr;
    if (WinAPI_CoCreateInstanceFromAnyThread(Win32::CLSID_DirectMusicPerformance, nullptr, kInProcess,
                                             Win32::IID_IDirectMusicPerformance8, &created, 0) < 0 ||
        !created) {
        ReleaseInterface(DirectMusicLoader);
        Log_AddTextUtf16(u"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
        SoundOutputMode = 0;
        return 1;
    }
    DirectMusicPerformance = static_cast<Win32::IDirectMusicPerformance8*>(created);

    created = nullptr;
    if (WinAPI_CoCreateInstanceFromAnyThread(Win32::CLSID_DirectMusic, nullptr, Win32::CLSCTX_INPROC_SERVER,
                                             Win32::IID_IDirectMusic, &created, 0) < 0 ||
        !created) {
        Log_AddTextUtf16(u"DirectMusic オブジェクトの取得に失敗しました\n");
        ShutdownSoundSystem();
        return -1;
    }
    auto* music = static_cast<Win32::IDirectMusic*>(created);
    Win32::IDirectMusic8* music8 = nullptr;
    if (music->QueryInterface(Win32::IID_IDirectMusic8, reinterpret_cast<void**>(&music8)) < 0 || !music8) {
        music->Release();
        Log_AddTextUtf16(u"DirectMusic8 オブジェクトの取得に失敗しました\n");
        ShutdownSoundSystem();
        return -1;
    }
    // These DirectMusic objects serve only the port report and are released right after it.
    LogDirectMusicPorts(music8);
    music8->Release();
    music->Release();

    Win32::DMUS_AUDIOPARAMS params;
    std::memset(&params, 0, sizeof params);
    params.dwSize = sizeof params;
    params.fInitNow = 1;
    params.dwValidData = Win32::DMUS_AUDIOPARAMS_FEATURES | Win32::DMUS_AUDIOPARAMS_SAMPLERATE;
    params.dwFeatures = Win32::DMUS_AUDIOF_ALL;
    params.dwSampleRate = 44100;
    Win32::IDirectMusic* handedOut = nullptr;
    DirectSoundObject = nullptr;
    // Mode 2 takes the dynamic stereo path and other modes the shared stereo-plus-reverb path,
    // with 64 channels at 44100 Hz. DirectSoundObject receives the performance's DirectSound.
    const Win32::HRESULT initialized = DirectMusicPerformance->InitAudio(
        &handedOut, &DirectSoundObject, nullptr,
        SoundOutputMode == 2 ? Win32::DMUS_APATH_DYNAMIC_STEREO : Win32::DMUS_APATH_SHARED_STEREOPLUSREVERB, 64,
        Win32::DMUS_AUDIOF_ALL, &params);
    // The DirectMusic object handed out is not used: its reference goes at once.
    ReleaseInterface(handedOut);
    if (initialized < 0) {
        ReleaseInterface(DirectSoundObject);
        Log_AddTextUtf16(u"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
        ShutdownSoundSystem();
        return -1;
    }
    std::int32_t volume = 0;
    // The master volume is read as a 4-byte value.
    DirectMusicPerformance->GetGlobalParam(Win32::GUID_PerfMasterVolume, &volume, 4);
    SoundMasterVolume = volume;
    OwnMixerActive = 0;
    SoundOutputUp = 1;
    return 0;
}

void SoundWin_EndMusic() {
    // A device still open (its music handle gone without a stop) is closed with the output.
    if (MciPlayingFlag) {
        MciLoopFlag = 0;
        HandleMidiPlayEndNotify();
    }
    DeleteTempMidiFile();
    // DirectMusic pieces are released only in modes 1 and 2.
    if (SoundOutputMode == 1 || SoundOutputMode == 2) {
        if (DirectMusicPerformance) {
            DirectMusicPerformance->Stop(nullptr, nullptr, 0, 0);
            DirectMusicPerformance->CloseDown();
            ReleaseInterface(DirectMusicPerformance);
        }
        ReleaseInterface(DirectMusicLoader);
        // The reference InitAudio handed out; the object itself belonged to the performance.
        ReleaseInterface(DirectSoundObject);
    }
}

int MusicWin_IsPlaying(MusicHandleRecord* record) {
    if (SoundOutputMode == 0) return MciPlayingFlag;
    if (SoundOutputMode == 1 || SoundOutputMode == 2) return record->musicPlaying;
    return -1;
}

int MusicWin_Process(MusicHandleRecord* record) {
    if ((SoundOutputMode != 1 && SoundOutputMode != 2) || !DirectMusicPerformance) return 0;
    // A segment counts as started once the performance first reports it playing; only then does
    // musicPlaying follow the performance, so the gap between PlaySegmentEx and the real start
    // never reads as finished.
    const int playing = DirectMusicPerformance->IsPlaying(SegmentOf(record), nullptr) == Win32::S_FALSE ? 0 : 1;
    if (record->musicStarted)
        record->musicPlaying = playing;
    else if (playing == 1)
        record->musicStarted = 1;
    return 0;
}

int MusicWin_Stop(MusicHandleRecord* record) {
    if (SoundOutputMode == 1 || SoundOutputMode == 2) {
        if (DirectMusicPerformance && SegmentOf(record)) DirectMusicPerformance->StopEx(SegmentOf(record), 0, 0);
    } else if (SoundOutputMode == 0) {
        HandleMidiPlayEndNotify();
        // Five passes of the message pump let queued window messages be handled before returning.
        for (int pass = 0; pass < 5; ++pass) PumpWindowMessagesUnlocked();
    }
    if (MciTempFileFlag) DeleteTempMidiFile();
    return 0;
}

// Unloads the segment from the performance, drops the loader's entry and the reference. A null
// segment returns 0 with nothing done, and clearing the pointer makes a second call do nothing.
int MusicWin_Release(MusicHandleRecord* record) {
    Win32::IDirectMusicSegment8* segment = SegmentOf(record);
    if (!segment) return 0;
    if (DirectMusicPerformance) segment->Unload(DirectMusicPerformance);
    if (DirectMusicLoader) DirectMusicLoader->ReleaseObjectByUnknown(segment);
    segment->Release();
    record->musicPlatformObject = nullptr;
    return 0;
}

// With looping on, restarts from 0 with a new notice and stays playing; otherwise closes an open
// device and deletes its file. Does nothing when neither flag is set.
int HandleMidiPlayEndNotify() {
    if (MciLoopFlag == 1) {
        Win32::MCI_PLAY_PARMS play{};
        play.dwCallback = reinterpret_cast<Win32::DWORD_PTR>(GetMainWindowHandle());
        play.dwFrom = 0;
        SendMci(MciDeviceId, Win32::MCI_PLAY, Win32::MCI_NOTIFY | Win32::MCI_FROM, &play);
        MciPlayingFlag = 1;
    } else if (MciPlayingFlag == 1) {
        SendMci(MciDeviceId, Win32::MCI_CLOSE, 0, nullptr);
        MciPlayingFlag = 0;
        // The closed device needs its file no more.
        if (MciTempFileFlag) DeleteTempMidiFile();
    }
    return 0;
}

int MusicWin_Play(MusicHandleRecord* record, int loop) {
    // Returns -1 for no record, no data or a non-positive size.
    if (!record || !record->musicData || record->musicDataBytes <= 0) return -1;
    if (SoundOutputMode == 1 || SoundOutputMode == 2) {
        if (!DirectMusicPerformance || !DirectMusicLoader) return -1;
        // Any previous segment of the record is released before the data is loaded from memory.
        MusicWin_Release(record);
        Win32::DMUS_OBJECTDESC description;
        std::memset(&description, 0, sizeof description);
        description.dwSize = sizeof description;
        description.dwValidData = Win32::DMUS_OBJ_MEMORY;
        description.pbMemData = static_cast<const Win32::BYTE*>(record->musicData);
        description.llMemLength = record->musicDataBytes;
        Win32::IDirectMusicSegment8* segment = nullptr;
        if (DirectMusicLoader->GetObject(&description, Win32::IID_IDirectMusicSegment8,
                                         reinterpret_cast<void**>(&segment)) < 0 ||
            !segment)
            return -1;
        record->musicPlatformObject = segment;
        segment->SetRepeats(loop ? Win32::DMUS_SEG_REPEAT_INFINITE : 0);
        segment->Download(DirectMusicPerformance);
        if (DirectMusicPerformance->PlaySegmentEx(segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr) < 0) {
            MusicWin_Release(record);
            return -1;
        }
        record->musicPlaying = 1;
        // musicStarted at 0 lets MusicWin_Process wait for the real start.
        record->musicStarted = 0;
        return 0;
    }
    if (SoundOutputMode != 0) return -1;
    // One MCI device at a time: the one before is closed and its file deleted first.
    MciLoopFlag = 0;
    HandleMidiPlayEndNotify();
    if (WriteTempMidiFile(record->musicData, record->musicDataBytes) != 0) return -1;
    Win32::MCI_OPEN_PARMSW open{};
    open.dwCallback = reinterpret_cast<Win32::DWORD_PTR>(GetMainWindowHandle());
    open.lpstrDeviceType = u"sequencer";
    open.lpstrElementName = MciTempFilePath;
    if (SendMci(0, Win32::MCI_OPEN, Win32::MCI_OPEN_TYPE | Win32::MCI_OPEN_ELEMENT, &open) != 0) {
        DeleteTempMidiFile();
        return -1;
    }
    // The device id comes back in the open parameters and names the device for play, close and the
    // end notice.
    MciDeviceId = open.wDeviceID;
    Win32::MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<Win32::DWORD_PTR>(GetMainWindowHandle());
    // MCI_FROM with dwFrom 0 starts from the beginning; on failure the device is closed and the
    // file deleted.
    if (SendMci(MciDeviceId, Win32::MCI_PLAY, Win32::MCI_NOTIFY | Win32::MCI_FROM, &play) != 0) {
        SendMci(MciDeviceId, Win32::MCI_CLOSE, 0, nullptr);
        DeleteTempMidiFile();
        return -1;
    }
    // Set only after play succeeds, so the handler run above saw the loop flag cleared and closed
    // the earlier device.
    MciLoopFlag = loop ? 1 : 0;
    MciPlayingFlag = 1;
    record->musicPlaying = 1;
    record->musicStarted = 0;
    return 0;
}

}  // namespace RaZod
