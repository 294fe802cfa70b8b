// The sound layer's start and shutdown, its handle types and records, lists and locks, tables, beep voices and
// music handles.
#include "Library/Main/DxSoundSystem.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Library/Main/DxLog.h"
#include "Library/Main/DxSoftSound.h"
#include "Library/Main/DxSoundHandleInternal.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"

namespace RaZod {

// Each list is a pair of sentinel nodes; StartSoundSystem empties all six on every start. A walk
// runs from head.Next until it reaches the address of tail.
SoundListRecord Sound3DList;
SoundListRecord StreamSoundList;
SoundListRecord SoftSoundPlayerList;
SoundListRecord AutoDeleteSoundList;
SoundListRecord PlayingSoundList;
SoundListRecord Playing3DSoundList;
// These four locks guard Sound3DList, StreamSoundList, PlayingSoundList and Playing3DSoundList,
// each by name. They are created only while LocksCreated is 0 and deleted at shutdown.
CriticalSectionRecord Sound3DListLock;
CriticalSectionRecord StreamSoundListLock;
CriticalSectionRecord PlayingSoundListLock;
CriticalSectionRecord Playing3DSoundListLock;

// 0 means unset, and StartSoundSystem replaces it with 44100.
int SoundOutputSampleRate = 0;
SoundListenerRecord SoundListener;
SoundLoadParams SoundLoadSettings;
// FillSineTable rebuilds this table on every start: one full period over 65536 entries with peak
// 16384.
std::array<std::int16_t, 65536> SineTable;
BeepVoice BeepVoices[BeepVoiceCount];

namespace {

// Set to 1 once the output back end is up and before the handle sweeps, so those sweeps run. Any
// failure after that point reaches ShutdownSoundSystem, which stores 0.
std::atomic<int> Started{0};
// Makes sure the list locks and the mixer are created once, even when a failed start is followed
// by a shutdown. It is cleared only after the output has ended.
int LocksCreated = 0;

// HandleList_Initialize links the head and tail sentinels, so a list starts out empty.
void InitList(SoundListRecord& list) { HandleList_Initialize(&list.head, &list.tail); }

// A node that was linked (its neighbours set) leaves its list.
void Unlink(HandleListNode& node) {
    // Both pointers are cleared afterwards, so a second Unlink on the same node does nothing. This
    // lets teardown unlink nodes that may never have been linked.
    if (node.Prev && node.Next) HandleList_Remove(&node);
    node.Prev = nullptr;
    node.Next = nullptr;
}

void SetDefaults() {
    // Everything is zeroed first; only the non-zero defaults are set after that. The listener
    // faces +z with its side along +x.
    SoundListener = {};
    SoundListener.front[2] = 1.0f;
    SoundListener.coneInnerAngle = 2.6179941f;
    SoundListener.coneOuterAngle = 5.7595868f;
    SoundListener.innerVolume = 1.0f;
    SoundListener.outerVolume = 0.75f;
    SoundListener.side[0] = 1.0f;
    SoundLoadSettings = {};
    SoundLoadSettings.pitchRate = 1.0f;
    SoundLoadSettings.timeStretchRate = 1.0f;
    // In field order these are the skip mask, the Vorbis sample width and the Vorbis decoder
    // option.
    SoundLoadSettings.converterWords[0] = 0;
    SoundLoadSettings.converterWords[1] = 2;
    SoundLoadSettings.converterWords[2] = 0;
}

void FillSineTable() {
    for (int i = 0; i < 65536; ++i) {
        // angle = i × 2π / 65536. For example, i = 16384 gives π/2, which stores 16384, and i =
        // 49152 stores -16384. The cast truncates toward zero.
        const float angle = static_cast<float>(i) * 6.2831855f / 65536.0f;
        SineTable[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::sin(angle) * 16384.0f);
    }
}

void DeleteSoftSounds() {
    // Plain soft sounds first, then the players.
    if (Started.load()) Handle_DeleteAll(HandleType_SoftSound, KeepSoftSoundPlayers);
    if (Started.load()) Handle_DeleteAll(HandleType_SoftSound, KeepSoftSoundData);
}

// Soft sound records need no set-up when created; this is the manager's init callback.
void SoftSoundAdded(HandleHeader*) {}

// The "Sound" handle-type lock, under which the refill pass serves the beep voices; false when the type is gone.
bool LockSoundType() {
    HandleManager& m = HandleManageArray[HandleType_Sound];
    // The acquire load pairs with the manager's set-up. Callers unlock only when this returned
    // true.
    if (!std::atomic_ref<int>(m.InitializeFlag).load(std::memory_order_acquire)) return false;
    CRITICALSECTION_LOCK(&m.Lock);
    return true;
}
void UnlockSoundType() { CRITICALSECTION_UNLOCK(&HandleManageArray[HandleType_Sound].Lock); }

// The record of a valid music handle with its pending load finished, or null.
MusicHandleRecord* MusicRecord(int handle) {
    if (!SoundOutputReady()) return nullptr;
    // Returns null for a negative handle or any handle of another type, before the record is
    // touched.
    if (handle < 0 || Handle_GetType(handle) != HandleType_Music) return nullptr;
    return reinterpret_cast<MusicHandleRecord*>(Handle_FinishPendingLoad(handle));
}

// Whether any of a normal sound's buffers still counts as playing (the pruning test).
bool AnyBufferPlaying(SoundHandleRecord* record) {
    // The count is capped at SoundBufferMax, so a bufferCount of 12 examines 10 buffers. A
    // suspended buffer answers from its saved state, and a buffer that is not valid keeps the
    // record on the list.
    const int count = record->bufferCount < SoundBufferMax ? record->bufferCount : SoundBufferMax;
    for (int i = 0; i < count; ++i) {
        if (record->suspendSaved[i]) {
            if (record->suspendWasPlaying[i]) return true;
            continue;
        }
        SOUNDBUFFER* buffer = &record->buffers[i];
        if (!buffer->valid) return true;
        if (IsSoundBufferPlaying(buffer) != 0) return true;  // an error counts as playing
    }
    return false;
}

}  // namespace

int SoundSystem_IsStarted() { return Started.load(std::memory_order_acquire); }

int SoundOutputReady() { return SoundWin_IsOutputUp(); }

int StartSoundSystem() {
    if (Started.load()) return -1;
    // The rate set before the start survives. The 44100 default applies only while the rate is
    // still 0.
    if (SoundOutputSampleRate == 0) SoundOutputSampleRate = 44100;

    // Each `ok` is combined after its call, so all three managers are initialised even when an
    // earlier one fails.
    bool ok = Handle_InitializeManager(HandleType_Sound, sizeof(SoundHandleRecord), SoundHandleMax,
                                       InitSoundHandleRecord, TerminateSoundHandleRecord, DumpSoundHandle,
                                       u"Sound") == 0;
    ok = Handle_InitializeManager(HandleType_SoftSound, sizeof(SoftSoundRecord), SoftSoundHandleMax, SoftSoundAdded,
                                  ReleaseSoftSound, nullptr, u"SoftSound") == 0 && ok;
    ok = Handle_InitializeManager(HandleType_Music, sizeof(MusicHandleRecord), MusicHandleMax, InitMusicHandleRecord,
                                  ReleaseMusicHandle, nullptr, u"Music") == 0 && ok;
    if (!LocksCreated) {
        System_InitializeCriticalSection(&Sound3DListLock);
        System_InitializeCriticalSection(&StreamSoundListLock);
        System_InitializeCriticalSection(&PlayingSoundListLock);
        System_InitializeCriticalSection(&Playing3DSoundListLock);
        InitializeSoundMixer();
        LocksCreated = 1;
    }
    InitList(Sound3DList);
    InitList(StreamSoundList);
    InitList(SoftSoundPlayerList);
    InitList(AutoDeleteSoundList);
    InitList(PlayingSoundList);
    InitList(Playing3DSoundList);
    FillSineTable();
    MixedFrameCount = 0;

    // SetDefaults runs only once the output is up. Started is stored before DeleteAllSoundHandles
    // and DeleteSoftSounds, because both do nothing while it is 0.
    if (ok && SoundWin_Start() >= 0) {
        SetDefaults();
        Started.store(1, std::memory_order_release);
        DeleteAllSoundHandles();
        DeleteSoftSounds();
        if (SoundWin_StartLate() >= 0) {
            if (OwnMixerActive) {
                // The output's thread already mixes: the limiter's setting changes under the mixer's lock.
                CRITICALSECTION_LOCK(&MixerLock);
                // Half a second of output frames. For example, a 48000 Hz mix format gives 24000.
                LimiterReleaseFrames = static_cast<int>(MixerOutputFormat.SampleRate / 2);
                CRITICALSECTION_UNLOCK(&MixerLock);
            }
            // Beep voices come last. Their failure still falls through to the full shutdown below.
            if (CreateBeepVoices() == 0) return 0;
        }
    }
    // Every step of the shutdown is guarded by Started, LocksCreated or the manager state, so it
    // undoes a start that failed at any point.
    ShutdownSoundSystem();
    return -1;
}

int ShutdownSoundSystem() {
    Log_AddTextUtf16(u"サウンド関連の終了処理... ");
    // The timer thread runs the refill and prune passes. It is stopped before the beep voices and
    // handles those passes touch are released.
    SoundWin_StopTimerThread();
    ReleaseBeepVoices();
    if (Started.load()) {
        // Handles whose keepOnDeleteAll is set pass through this sweep; their managers are
        // terminated just below.
        Handle_DeleteAll(HandleType_Sound, KeepSoundOnDeleteAll);
        DeleteSoftSounds();
    }
    // Music handles are swept with no filter and without checking Started.
    Handle_DeleteAll(HandleType_Music, nullptr);
    Handle_TerminateManager(HandleType_Sound);
    Handle_TerminateManager(HandleType_SoftSound);
    Handle_TerminateManager(HandleType_Music);
    if (LocksCreated) {
        System_DeleteCriticalSection(&Sound3DListLock);
        System_DeleteCriticalSection(&StreamSoundListLock);
        System_DeleteCriticalSection(&PlayingSoundListLock);
        System_DeleteCriticalSection(&Playing3DSoundListLock);
    }
    // The output ends before the mixer's lock goes: its thread mixes under that lock until then.
    if (SoundWin_End() < 0) return -1;
    if (LocksCreated) {
        TerminateSoundMixer();  // MixerLock and MixBuffer
        LocksCreated = 0;
    }
    Started.store(0, std::memory_order_release);
    Log_AddTextUtf16(u"完了\n");
    return 0;
}

int DeleteAllSoundHandles() {
    if (!Started.load()) return -1;
    // Sound handles with keepOnDeleteAll set survive the sweep. Returns -1 before a start.
    Handle_DeleteAll(HandleType_Sound, KeepSoundOnDeleteAll);
    return 0;
}

// ---- handle-type callbacks ----

void InitSoundHandleRecord(HandleHeader* header) {
    auto* record = reinterpret_cast<SoundHandleRecord*>(header);
    // The preset-0 reverb parameters are fetched only while the output runs; otherwise
    // reverb3DParams is left untouched.
    if (SoundOutputReady()) SoundWin_Get3DPresetReverbParam(0, record->reverb3DParams);
    for (int& v : record->channelVolumeDb) v = 0;
    record->pan = 0;
    record->baseFrequency = 0;
    std::memset(record->position3D, 0, sizeof record->position3D);
    std::memset(record->velocity3D, 0, sizeof record->velocity3D);
    record->radius3D = 14.0f;
    record->onAutoDeleteList = 0;
    record->streamFromFile = 0;
    record->streamEntryCount = 0;
}

int TerminateSoundHandleRecord(HandleHeader* header) {
    auto* record = reinterpret_cast<SoundHandleRecord*>(header);
    // The record leaves each list under that list's own lock, never holding two list locks at
    // once. After that its buffers and data are released.
    SoundHandle_StopForDelete(record);
    if (record->is3DSound) {
        CRITICALSECTION_LOCK(&Sound3DListLock);
        // Every 3D record is unlinked from Sound3DList. Unlink tolerates a node that was never
        // linked.
        Unlink(record->sound3DListNode);
        CRITICALSECTION_UNLOCK(&Sound3DListLock);
        CRITICALSECTION_LOCK(&Playing3DSoundListLock);
        if (record->onPlaying3DList) {
            Unlink(record->playing3DListNode);
            record->onPlaying3DList = 0;
        }
        CRITICALSECTION_UNLOCK(&Playing3DSoundListLock);
    }
    CRITICALSECTION_LOCK(&PlayingSoundListLock);
    if (record->onPlayingList) {
        Unlink(record->playingListNode);
        record->onPlayingList = 0;
    }
    CRITICALSECTION_UNLOCK(&PlayingSoundListLock);
    if (record->onAutoDeleteList) {
        Unlink(record->autoDeleteListNode);
        record->onAutoDeleteList = 0;
    }

    if (record->kind == 0) {
        const int count = record->bufferCount < SoundBufferMax ? record->bufferCount : SoundBufferMax;
        for (int i = 0; i < count; ++i)
            if (record->buffers[i].valid) ReleaseSoundBuffer(&record->buffers[i]);
        // Wave data may be shared through a count. With two sharers, the first delete takes the
        // count from 2 to 1 and frees nothing; the second takes it to 0 and frees both blocks.
        if (record->waveDataRefCount && --*record->waveDataRefCount == 0) {
            DXFREE(record->waveData);
            DXFREE(record->waveDataRefCount);
        }
        record->waveData = nullptr;
        record->waveDataRefCount = nullptr;
        return 0;
    }

    // A stream sound.
    const int source = record->streamSourceHandle;
    // The source is the stream whose data this one shares. Its share count drops by one.
    if (source >= 0 && Handle_GetType(source) == HandleType_Sound) {
        auto* shared = reinterpret_cast<SoundHandleRecord*>(Handle_FinishPendingLoad(source));
        if (shared) {
            --shared->streamShareCount;
            // If the source's own delete was deferred, it is retried here. Its termination returns
            // 1 again while other sharers remain. The `shared != record` test keeps a stream that
            // is its own source from deleting itself from inside its own termination.
            if (shared->streamDeletePending && shared != record) Handle_Delete(source, 0, 0);
        }
    }
    // Returning 1 keeps the record alive. streamDeletePending lets the last sharer's termination
    // retry the delete.
    if (record->streamShareCount != 0) {
        record->streamDeletePending = 1;
        return 1;  // kept until the last sharer goes
    }
    CRITICALSECTION_LOCK(&StreamSoundListLock);
    Unlink(record->streamListNode);
    CRITICALSECTION_UNLOCK(&StreamSoundListLock);
    // Entries are capped at StreamEntryMax (4).
    const int entries = record->streamEntryCount < StreamEntryMax ? record->streamEntryCount : StreamEntryMax;
    for (int i = 0; i < entries; ++i) {
        StreamSoundEntry& entry = record->streamEntries[i];
        // A type-3 entry has an empty `source`, so its owned stream is the converter's. That
        // stream is copied before SoundConvert_Close and closed from the copy.
        const StreamData converterSource = entry.converter.Stream;
        SoundConvert_Close(&entry.converter);
        if (entry.memory) DXFREE(entry.memory);
        entry.memory = nullptr;
        if (record->streamOwnsSource[i] && entry.dataType == 3 && converterSource.Functions.Close &&
            converterSource.Stream)
            converterSource.Functions.Close(converterSource.Stream);
        if (entry.source.Functions.Close && entry.source.Stream) entry.source.Functions.Close(entry.source.Stream);
        entry.source = {};
    }
    // A stream plays through buffers[0] only.
    if (record->buffers[0].valid) ReleaseSoundBuffer(&record->buffers[0]);
    return 0;
}

void DumpSoundHandle(HandleHeader* header) {
    auto* record = reinterpret_cast<SoundHandleRecord*>(header);
    const Win32::WAVEFORMATEX& f = record->format;
    if (record->kind == 1) {
        Log_AddFormatWide(u"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d",
                          static_cast<unsigned>(header->Handle), static_cast<int>(f.nSamplesPerSec),
                          static_cast<int>(f.wBitsPerSample), static_cast<int>(f.nChannels));
    } else {
        // For example, 176400 bytes at a block align of 4 gives 44100 samples. A block align of 0
        // reports 0 instead of dividing.
        const int samples = f.nBlockAlign ? record->waveDataBytes / f.nBlockAlign : 0;
        Log_AddFormatWide(u"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d",
                          static_cast<unsigned>(header->Handle), static_cast<int>(f.nSamplesPerSec),
                          static_cast<int>(f.wBitsPerSample), static_cast<int>(f.nChannels), samples);
    }
}

// New music handles start at volume 255.
void InitMusicHandleRecord(HandleHeader* header) { reinterpret_cast<MusicHandleRecord*>(header)->musicVolume = 255; }

// These filters return nonzero to keep a record during Handle_DeleteAll.
int KeepSoundOnDeleteAll(HandleHeader* header) { return reinterpret_cast<SoundHandleRecord*>(header)->keepOnDeleteAll; }
int KeepSoftSoundPlayers(HandleHeader* header) {
    return reinterpret_cast<SoftSoundRecord*>(header)->isPlayer ? 1 : 0;
}
int KeepSoftSoundData(HandleHeader* header) { return reinterpret_cast<SoftSoundRecord*>(header)->isPlayer ? 0 : 1; }

// ---- the passes ----

int RefillStreamSoundsAndBeeps() {
    if (!SoundOutputReady()) return -1;
    // This is the same "Sound" type lock that CreateBeepVoices and ReleaseBeepVoices take, so
    // voices are not rebuilt or freed in the middle of a pass.
    CRITICALSECTION_LOCK(&HandleManageArray[HandleType_Sound].Lock);
    SoundHandle_RefillActiveStreams();
    ServeBeepVoices(System_GetTickMilliseconds());
    CRITICALSECTION_UNLOCK(&HandleManageArray[HandleType_Sound].Lock);
    return 0;
}

int Cycle3DSoundBuffers() {
    // While the own mixer runs no buffer is asked, and without a 3D engine every buffer reports done: each
    // handle leaves the list.
    CRITICALSECTION_LOCK(&Playing3DSoundListLock);
    // Each removed node is taken from the head again, which empties the list. Clearing
    // onPlaying3DList keeps TerminateSoundHandleRecord from unlinking the node a second time.
    HandleListNode* node = Playing3DSoundList.head.Next;
    while (node && node != &Playing3DSoundList.tail) {
        auto* record = static_cast<SoundHandleRecord*>(node->Record);
        record->onPlaying3DList = 0;
        Unlink(*node);
        node = Playing3DSoundList.head.Next;
    }
    CRITICALSECTION_UNLOCK(&Playing3DSoundListLock);
    return 0;
}

int PrunePlayingSoundList() {
    if (!SoundOutputReady()) return -1;
    CRITICALSECTION_LOCK(&PlayingSoundListLock);
    HandleListNode* node = PlayingSoundList.head.Next;
    while (node && node != &PlayingSoundList.tail) {
        auto* record = static_cast<SoundHandleRecord*>(node->Record);
        // next is saved before the tests because a kept node is skipped through it.
        HandleListNode* next = node->Next;
        // A node whose handle no longer maps to this record is kept and skipped. Streams are asked
        // through their handle; normal sounds are asked through AnyBufferPlaying.
        if (Handle_GetRecord(node->Handle) != &record->header ||
            (record->kind != 0 ? SoundHandle_StreamStillPlaying(node->Handle) != 0 : AnyBufferPlaying(record))) {
            node = next;
            continue;
        }
        record->onPlayingList = 0;
        Unlink(*node);
        // After each removal the walk restarts from the head, so nodes already kept are tested
        // again.
        node = PlayingSoundList.head.Next;
    }
    CRITICALSECTION_UNLOCK(&PlayingSoundListLock);
    return 0;
}

// ---- beep voices ----

namespace {
int CreateBeepVoicesLocked();
}

int CreateBeepVoices() {
    // The timer thread may already serve the voices.
    const bool locked = LockSoundType();
    // If the "Sound" type is not initialised, the voices are still created, just without the lock.
    const int result = CreateBeepVoicesLocked();
    if (locked) UnlockSoundType();
    return result;
}

namespace {
int CreateBeepVoicesLocked() {
    // The format is mono 16-bit PCM at 44100 Hz: 88200 bytes per second at 2 bytes per frame. Each
    // buffer is BeepBufferSamples × 2 = 44100 bytes.
    Win32::WAVEFORMATEX format{};
    format.wFormatTag = Win32::WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 88200;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    for (BeepVoice& voice : BeepVoices) {
        // A voice whose buffer already exists fails the call, as does a failing InitSoundBuffer.
        // Voices created before that point stay created.
        if (voice.buffer.valid || InitSoundBuffer(&voice.buffer, BeepBufferSamples * 2, &format, nullptr, 0) != 0) {
            Log_AddTextUtf16(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
            return -1;
        }
        voice.writePosition = 0;
        voice.tableIndex = 0;
        voice.playing = 0;
        voice.volumeTimerSet = 0;
        voice.stopTimerSet = 0;
    }
    return 0;
}
}  // namespace

int RefillBeepVoice(BeepVoice* voice) {
    void* parts[2] = {};
    std::int64_t lengths[2] = {};
    // 11024 bytes is 5512 samples, starting at the write position. When the range passes the end
    // of the buffer, parts[1] receives the wrapped remainder.
    if (LockSoundBuffer(&voice->buffer, static_cast<std::int64_t>(voice->writePosition) * 2, 11024, &parts[0],
                        &lengths[0], &parts[1], &lengths[1]) != 0) {
        Log_AddTextUtf16(u"BEEP音用のサウンドバッファのロックに失敗しました\n");
        return -1;
    }
    // The voice plays while it is refilled: the samples are put together here and written under the mixer's lock.
    thread_local std::vector<unsigned char> staged;
    for (int p = 0; p < 2; ++p) {
        auto* out = static_cast<unsigned char*>(parts[p]);
        if (!out || lengths[p] < 2) continue;
        // An odd part length is rounded down to whole samples.
        staged.assign(static_cast<std::size_t>(lengths[p] / 2 * 2), 0);
        for (std::size_t i = 0; i + 2 <= staged.size(); i += 2) {
            const std::int16_t sample =
                voice->table && voice->tableLength > 0 ? voice->table[voice->tableIndex] : std::int16_t{0};
            std::memcpy(staged.data() + i, &sample, 2);
            // The write position wraps at 22050. Starting from 22000, fifty samples reach the end
            // and the next one is written at 0.
            voice->writePosition = voice->writePosition + 1 >= BeepBufferSamples ? 0 : voice->writePosition + 1;
            if (voice->tableLength > 0 && ++voice->tableIndex >= voice->tableLength) voice->tableIndex = 0;
        }
        WriteLockedSoundBytes(out, staged.data(), staged.size());
    }
    UnlockSoundBuffer(&voice->buffer, parts[0], lengths[0], parts[1], lengths[1]);
    return 0;
}

int ServeBeepVoices(int now) {
    for (BeepVoice& voice : BeepVoices) {
        if (!voice.buffer.valid) continue;
        if (voice.playing) {
            std::int64_t playBytes = 0;
            if (GetSoundBufferPosition(&voice.buffer, &playBytes, nullptr) == 0) {
                const int play = static_cast<int>(playBytes / 2);
                // `behind` is the number of samples written ahead of the play cursor. For example,
                // write 1000 and play 20000 give (1000 - 20000 + 22050) % 22050 = 3050. That is at
                // most 5512, so another 5512 samples are written.
                const int behind = (voice.writePosition - play + BeepBufferSamples) % BeepBufferSamples;
                if (behind <= 5512) RefillBeepVoice(&voice);
            }
        }
        // A timer fires once at least 16 ms have passed since it was set, or when the clock reads
        // earlier than the set time.
        if (voice.volumeTimerSet && (now - voice.volumeTime >= 16 || now < voice.volumeTime)) {
            voice.volumeTimerSet = 0;
            SetSoundBufferChannelVolume(&voice.buffer, 0, 0);
        }
        if (voice.stopTimerSet && (now - voice.stopTime >= 16 || now < voice.stopTime)) {
            voice.stopTimerSet = 0;
            StopSoundBuffer(&voice.buffer, 0);
            voice.playing = 0;
        }
    }
    return 0;
}

int ReleaseBeepVoices() {
    const bool locked = LockSoundType();
    for (BeepVoice& voice : BeepVoices) {
        if (voice.buffer.valid) {
            if (voice.playing) StopSoundBuffer(&voice.buffer, 0);
            ReleaseSoundBuffer(&voice.buffer);
        }
        if (voice.table) DXFREE(voice.table);
        // Resetting the voice to a default-constructed BeepVoice lets CreateBeepVoices run again
        // after a restart.
        voice = BeepVoice{};
    }
    if (locked) UnlockSoundType();
    return 0;
}

// ---- music handles ----

int CheckMusicHandlePlaying(int handle) {
    // Returns -1 for a handle MusicRecord rejects; otherwise returns MusicWin_IsPlaying's answer.
    MusicHandleRecord* record = MusicRecord(handle);
    if (!record) return -1;
    return MusicWin_IsPlaying(record);
}

int StopMusicHandle(int handle) {
    MusicHandleRecord* record = MusicRecord(handle);
    if (!record) return -1;
    // The loop flag is cleared before the stop, even if the stop then fails. The record's flags
    // are cleared only when MusicWin_Stop returns 0.
    MciLoopFlag = 0;
    if (MusicWin_Stop(record) != 0) return -1;
    record->musicPlaying = 0;
    record->musicStarted = 0;
    return 0;
}

int ReleaseMusicHandle(HandleHeader* header) {
    auto* record = reinterpret_cast<MusicHandleRecord*>(header);
    // A playing handle is stopped before its platform object is released.
    if (CheckMusicHandlePlaying(header->Handle) == 1) StopMusicHandle(header->Handle);
    // If the platform release fails, the call returns -1 and musicData stays allocated.
    if (MusicWin_Release(record) != 0) return -1;
    if (record->musicData) {
        // The data is zeroed before it is freed. A non-positive byte count zeroes nothing.
        std::memset(record->musicData, 0, static_cast<std::size_t>(record->musicDataBytes > 0 ? record->musicDataBytes : 0));
        DXFREE(record->musicData);
        record->musicData = nullptr;
    }
    return 0;
}

// Does nothing and returns 0.
int StopCurrentMusic() { return 0; }

}  // namespace RaZod
