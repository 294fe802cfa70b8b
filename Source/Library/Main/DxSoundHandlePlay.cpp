// Playback of sound handles: play preparation, the play calls, the pump's and the timer's passes over the
// playing lists, music steps and the focus suspension.
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSoundHandleInternal.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

namespace {

// Channel volumes, pan, frequency and 3D values of the next play: pending values first (their flags cleared),
// else the handle's own.
void ApplyPlayValues(SoundHandleRecord* r, SOUNDBUFFER* buffer) {
    SoundPlayPending& q = r->pending;
    // Each of the eight channels takes its pending volume for this one play only. Clearing the
    // flag makes later plays fall back to channelVolumeDb.
    for (int channel = 0; channel < 8; ++channel) {
        int volume = r->channelVolumeDb[channel];
        if (q.channelVolumeSet[channel]) {
            volume = q.channelVolume[channel];
            q.channelVolumeSet[channel] = 0;
        }
        buffer->volume[channel] = volume;
    }
    // Called once, after all eight channel volumes are stored, so the buffer takes them together.
    RefreshSoundBufferVolume(buffer);
    int pan = r->pan;
    if (q.panSet) {
        pan = q.pan;
        q.panSet = 0;
    }
    SetSoundBufferPan(buffer, pan);  // held to -10000..10000 there
    int frequency = r->baseFrequency;
    if (q.frequencySet) {
        frequency = q.frequency;
        q.frequencySet = 0;
    }
    // The rate factor scales whichever frequency was chosen and truncates. For example, 44100 with
    // a factor of 0.5 gives 22050.
    if (q.rateFactorOn) frequency = static_cast<int>(static_cast<float>(frequency) * q.rateFactor);
    SetSoundBufferFrequency(buffer, frequency);
    if (r->is3DSound) {
        const float* position = r->position3D;
        if (q.position3DSet) {
            position = q.position3D;
            q.position3DSet = 0;
        }
        SetSoundBuffer3DPosition(buffer, position);
        float radius = r->radius3D;
        if (q.radius3DSet) {
            radius = q.radius3D;
            q.radius3DSet = 0;
        }
        SetSoundBuffer3DRadius(buffer, radius);
        const float* velocity = r->velocity3D;
        if (q.velocity3DSet) {
            velocity = q.velocity3D;
            q.velocity3DSet = 0;
        }
        SetSoundBuffer3DVelocity(buffer, velocity);
        // 3D values reach the buffer only when it is a 3D buffer whose parameters changed.
        if (buffer->is3D && buffer->params3DChanged) RefreshSoundBuffer3D(buffer, 0);
    }
}

// Each list has its own lock, and the two locks are never held at once here. The onPlaying flags
// keep repeated plays from adding the same node twice.
void AddToPlayingLists(int handle, SoundHandleRecord* r) {
    if (r->is3DSound) {
        CRITICALSECTION_LOCK(&Playing3DSoundListLock);
        if (!r->onPlaying3DList) {
            HandleList_Add(&Playing3DSoundList.head, &r->playing3DListNode, handle, r);
            r->onPlaying3DList = 1;
        }
        CRITICALSECTION_UNLOCK(&Playing3DSoundListLock);
    }
    CRITICALSECTION_LOCK(&PlayingSoundListLock);
    if (!r->onPlayingList) {
        HandleList_Add(&PlayingSoundList.head, &r->playingListNode, handle, r);
        r->onPlayingList = 1;
    }
    CRITICALSECTION_UNLOCK(&PlayingSoundListLock);
}

// Play type 0: pumps until the sound has stopped or the program ends.
void WaitUntilStopped(int handle) {
    // Any result other than 1 from CheckSoundHandlePlaying ends the wait, errors included. A
    // nonzero pump result also ends it early.
    while (CheckSoundHandlePlaying(handle) == 1) {
        if (PumpWindowMessagesUnlocked() != 0) break;
        System_Sleep(1);
    }
}

void ResetStreamPlayback(SoundHandleRecord* r) {
    r->streamCurrentEntry = 0;
    r->streamEntryPlays = 0;
    r->streamEntryWrittenBytes = 0;
    r->streamPlayedBytes = 0;
    r->streamEndReached = 0;
    r->streamLoopPending = 0;
    r->streamAllEntriesDone = 0;
    // streamLoopBaseBytes and the ring positions are left as they are. The next fill sets them
    // again.
    r->streamActive = 0;  // the next priming fills the ring from the new place
}

// Whether a normal sound's buffers still count as playing (a finished auto-delete sound is deleted).
bool NormalSoundPlaying(SoundHandleRecord* r) {
    // A buffer that was saved by suspension was stopped on purpose, so its saved state decides. An
    // invalid buffer, or a nonzero (even negative) playing query, counts as still playing, so the
    // sound is kept.
    for (int i = 0; i < r->bufferCount && i < SoundBufferMax; ++i) {
        if (r->suspendSaved[i]) {
            if (r->suspendWasPlaying[i]) return true;
            continue;
        }
        if (!r->buffers[i].valid || IsSoundBufferPlaying(&r->buffers[i]) != 0) return true;
    }
    return false;
}

}  // namespace

// Buffers are used in turn. For example, with bufferCount 3 and currentBuffer 2, the next is
// buffer 0. The result is -1 when there are no buffers, the next buffer is invalid or the query
// fails. It is 1 when that buffer is playing and restart is 0, and 0 when the buffer is ready to
// play.
int PrepareNextSoundBuffer(SoundHandleRecord* r, int restart) {
    if (r->bufferCount <= 0) return -1;
    int current = r->currentBuffer;
    if (current < 0 || current >= r->bufferCount) current = 0;
    std::int64_t cursor = 0;
    // The cursor stays 0 when the buffer that was current is invalid.
    if (r->buffers[current].valid) GetSoundBufferPosition(&r->buffers[current], &cursor, nullptr);
    r->currentBuffer = current + 1 >= r->bufferCount ? 0 : current + 1;
    SOUNDBUFFER* buffer = &r->buffers[r->currentBuffer];
    if (!buffer->valid) return -1;
    const int playing = IsSoundBufferPlaying(buffer);
    if (playing < 0) return -1;
    if (playing) {
        if (!restart) return 1;
        StopSoundBuffer(buffer, 0);
    }
    // Any nonzero restart stops a playing buffer, but only restart 1 rewinds it. Other values
    // continue from where the previous buffer was.
    SetSoundBufferPosition(buffer, restart == 1 ? 0 : cursor);
    ApplyPlayValues(r, buffer);
    return 0;
}

int PrepareStreamSoundPlay(int handle, SoundHandleRecord* r, int playType, int restart, SOUNDBUFFER** out) {
    SOUNDBUFFER* buffer = nullptr;
    if (AcquireStreamSoundBuffer(handle, r, &buffer, 1) != 0 || !buffer) return -1;
    if (out) *out = buffer;
    // The result is 1 when the stream is already playing and no restart is asked for;
    // PlayStreamSoundHandle then treats this as a failure.
    if (!restart && SoundHandle_StreamPlaying(handle, r) == 1) return 1;
    SoundHandle_StopStream(handle, r, 0);
    // The reset happens only when the value-2 bit of the play type differs from the last play and
    // every entry was finished. For example, 3 after 1 gives (3^1)&2 = 2.
    if (((playType ^ r->streamPlayType) & 2) != 0 && r->streamAllEntriesDone) ResetStreamPlayback(r);
    if (restart == 1) {
        r->streamEndReached = 0;
        // The reset happens only if something was written or heard, so a fresh stream keeps its
        // state.
        if (r->streamCurrentEntry != 0 || r->streamEntryWrittenBytes != 0 || r->streamPlayedBytes != 0)
            ResetStreamPlayback(r);
    }
    r->streamPlayType = playType;
    r->streamAdvanceMode = 0;
    // Priming runs before the values are applied, so the ring is filled before the buffer's
    // volume, pan and frequency change.
    PrimeStreamSound(handle, nullptr);
    ApplyPlayValues(r, buffer);
    return 0;
}

int PlaySoundHandle(int handle, int playType, int restart) {
    if (!SoundOutputReady()) return -1;
    // While the window is inactive, and not in the middle of activation, the call waits first.
    if (!IsWindowActive() && !WindowData.InActivationFlag) WaitWhileInactive();
    SoundHandleRecord* r = SoundHandle_Record(handle);
    if (!r) return -1;
    if (r->kind == 1) return PlayStreamSoundHandle(handle, playType, restart);
    const int prepared = PrepareNextSoundBuffer(r, restart);
    // A buffer that is already playing without a restart counts as success without being played
    // again.
    if (prepared == 1) return 0;
    if (prepared != 0) return -1;
    // Only play type 3 makes the buffer loop.
    if (PlaySoundBuffer(&r->buffers[r->currentBuffer], playType == 3 ? 1 : 0) != 0) return -1;
    AddToPlayingLists(handle, r);
    if (playType == 0) WaitUntilStopped(handle);
    return 0;
}

int PlayStreamSoundHandle(int handle, int playType, int restart) {
    if (!SoundSystem_IsStarted() || !SoundOutputReady()) return -1;
    // The type lock covers preparation and start. It is released before the blocking wait of play
    // type 0.
    if (!SoundHandle_LockType()) return -1;
    SoundHandleRecord* r = SoundHandle_Record(handle);
    SOUNDBUFFER* buffer = nullptr;
    if (!r || PrepareStreamSoundPlay(handle, r, playType, restart, &buffer) != 0 ||
        PlaySoundBuffer(buffer, 1) != 0) {
        SoundHandle_UnlockType();
        return -1;
    }
    AddToPlayingLists(handle, r);
    SoundHandle_UnlockType();
    if (playType == 0) WaitUntilStopped(handle);
    return 0;
}

// ---- passes ----

int DeleteFinishedAutoDeleteSounds() {
    if (!SoundOutputReady()) return -1;
    HandleListNode* node = AutoDeleteSoundList.head.Next;
    // After each delete the walk starts again from the head instead of following the deleted
    // node's Next. Each pass therefore removes every finished sound.
    while (node && node != &AutoDeleteSoundList.tail) {
        auto* r = static_cast<SoundHandleRecord*>(node->Record);
        const int handle = node->Handle;
        // A node whose handle no longer maps to this record counts as playing, so it is skipped
        // and not deleted.
        const bool playing = Handle_GetRecord(handle) != &r->header ||
                             (r->kind == 1 ? SoundHandle_StreamStillPlaying(handle) != 0 : NormalSoundPlaying(r));
        if (playing) {
            node = node->Next;
            continue;
        }
        Handle_Delete(handle, 0, 0);
        node = AutoDeleteSoundList.head.Next;
    }
    return 0;
}

int ProcessMusicHandles() {
    if (!SoundOutputReady()) return -1;
    HandleManager& m = HandleManageArray[HandleType_Music];
    // The flag is read with acquire ordering before any slot is read.
    if (!std::atomic_ref<int>(m.InitializeFlag).load(std::memory_order_acquire)) return -1;
    if (m.Count <= 0) return 0;
    // Slots from LowestIndex to HighestIndex are walked, and empty ones are skipped. The first
    // negative MusicWin_Process result stops the walk with -1.
    for (int i = m.LowestIndex; i <= m.HighestIndex; ++i) {
        auto* record = reinterpret_cast<MusicHandleRecord*>(m.Slots[i]);
        if (record && record->musicPlaying && MusicWin_Process(record) < 0) return -1;
    }
    return 0;
}

int SuspendSoundHandles(int suspend) {
    if (!SoundSystem_IsStarted() || !SoundOutputReady()) return -1;
    if (!SoundHandle_LockType()) return -1;
    CRITICALSECTION_LOCK(&PlayingSoundListLock);
    for (HandleListNode* node = PlayingSoundList.head.Next; node && node != &PlayingSoundList.tail;
         node = node->Next) {
        auto* r = static_cast<SoundHandleRecord*>(node->Record);
        for (int i = 0; i < SoundBufferMax; ++i) {
            SOUNDBUFFER* buffer = &r->buffers[i];
            // Buffers are skipped if they are invalid, or if there is neither the own mixer nor a
            // platform buffer behind them.
            if (!buffer->valid || !(OwnMixerActive || buffer->platformBuffer)) continue;
            if (suspend) {
                // A buffer that is already saved keeps its first saved state. A second suspend
                // would otherwise record "not playing" for a buffer it had stopped.
                if (r->suspendSaved[i]) continue;
                const int playing = IsSoundBufferPlaying(buffer);
                // When the query fails, the buffer is left unsaved, so resuming will not restart
                // it.
                if (playing < 0) {
                    r->suspendSaved[i] = 0;
                    continue;
                }
                r->suspendSaved[i] = 1;
                r->suspendWasPlaying[i] = playing == 1 ? 1 : 0;
                if (playing == 1) StopSoundBuffer(buffer, 0);
            } else {
                // Only buffers that were playing when suspended are restarted, each with its own
                // loop setting.
                if (r->suspendSaved[i] && r->suspendWasPlaying[i]) PlaySoundBuffer(buffer, buffer->loop);
                r->suspendSaved[i] = 0;
            }
        }
    }
    CRITICALSECTION_UNLOCK(&PlayingSoundListLock);
    // Only the first beep voice that is playing and valid is stopped or restarted. On resume it
    // always loops.
    for (BeepVoice& voice : BeepVoices) {
        if (!voice.playing || !voice.buffer.valid) continue;
        if (suspend) StopSoundBuffer(&voice.buffer, 0);
        else PlaySoundBuffer(&voice.buffer, 1);
        break;
    }
    SoundHandle_UnlockType();
    return 0;
}

void SoundHandle_RunPumpPasses() {
    if (!SoundSystem_IsStarted()) return;
    // On machines with at most one processor, the refill, soft-player, 3D and prune passes run
    // here in the pump. The auto-delete pass runs whatever the processor count.
    if (WindowData.ProcessorCount <= 1) {
        RefillStreamSoundsAndBeeps();
        ProcessSoftSoundPlayers();
        Cycle3DSoundBuffers();
        PrunePlayingSoundList();
    }
    DeleteFinishedAutoDeleteSounds();
}

void SoundHandle_RunPumpMusic() {
    if (SoundSystem_IsStarted()) ProcessMusicHandles();
}

void SoundHandle_ActivationChanged(int active) {
    // With RunWhileInactive set, focus changes leave every sound playing.
    if (!SoundSystem_IsStarted() || WindowData.RunWhileInactive) return;
    SuspendSoundHandles(active ? 0 : 1);
    SuspendSoftSoundPlayers(active ? 0 : 1);
}

void SoundHandle_StopForDelete(SoundHandleRecord* record) {
    const int handle = record->header.Handle;
    // A normal sound is stopped only when its buffer 0 is valid.
    if (record->kind == 1) SoundHandle_StopStream(handle, record, 0);
    else if (record->buffers[0].valid) StopSoundHandle(handle, 0);
}

int SoundHandle_StreamStillPlaying(int handle) { return CheckStreamSoundPlaying(handle); }

}  // namespace RaZod
