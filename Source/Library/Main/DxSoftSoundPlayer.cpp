// Soft-sound players: the refill of their sound buffers from their rings and their focus suspension.
#include <cstring>
#include <vector>

#include "Library/Main/DxSoftSound.h"
#include "Library/Main/DxSoundHandle.h"

namespace RaZod {

namespace {

// Locks the "SoftSound" type while it exists; false (nothing locked) once it is gone.
bool LockSoftSoundType() {
    HandleManager& m = HandleManageArray[HandleType_SoftSound];
    if (!std::atomic_ref<int>(m.InitializeFlag).load(std::memory_order_acquire)) return false;
    CRITICALSECTION_LOCK(&m.Lock);
    return true;
}
void UnlockSoftSoundType() { CRITICALSECTION_UNLOCK(&HandleManageArray[HandleType_SoftSound].Lock); }

// The distance from a to b going forward around a ring of the given size.
std::int64_t Forward(std::int64_t a, std::int64_t b, std::int64_t size) { return ((b - a) % size + size) % size; }

void RefillPlayer(SoftSoundRecord* r) {
    SOUNDBUFFER* buffer = &r->playerBuffer;
    const std::int64_t size = r->playerBufferBytes;
    const int blockAlign = r->format.nBlockAlign;
    if (!buffer->valid || size <= 0 || blockAlign <= 0) return;
    std::int64_t p = 0;
    if (GetSoundBufferPosition(buffer, &p, nullptr) != 0) return;
    p %= size;

    // 1. Has the play position passed the start of the written silence?
    if (r->playerEndOffset != -1 && !r->playerEndReached) {
        const std::int64_t moved = Forward(r->playerLastPlayPos, p, size);
        const std::int64_t toMark = Forward(r->playerLastPlayPos, r->playerEndOffset, size);
        if (moved > 0 && toMark <= moved)
            r->playerEndReached = 1;
        else
            r->playerLastPlayPos = static_cast<int>(p);
    }

    // 2. Only while the play position is within the look-ahead behind the write position.
    const std::int64_t W = r->playerWriteOffset;
    const std::int64_t L = r->playerLeadBytes;
    std::int64_t S = W - L;
    if (S < 0) S += size;
    const std::int64_t intoLead = Forward(S, p, size);
    if (intoLead > Forward(S, W, size)) return;

    // 3. Frames that bring the data twice the look-ahead in front of the play position.
    std::int64_t frames = (L + intoLead) / blockAlign;
    std::int64_t dataFrames = frames;
    std::int64_t silenceFrames = 0;
    if (frames > r->playerQueuedFrames) {
        if (r->playerQueuedFrames > 0) {
            frames = dataFrames = r->playerQueuedFrames;
        } else {
            dataFrames = 0;
            silenceFrames = frames;
        }
    }
    if (frames <= 0) return;

    // 4. Lock, and keep the silence mark.
    void* parts[2] = {};
    std::int64_t lengths[2] = {};
    if (LockSoundBuffer(buffer, W, frames * blockAlign, &parts[0], &lengths[0], &parts[1], &lengths[1]) != 0) return;
    const std::int64_t dataBytes = dataFrames * blockAlign;
    if (silenceFrames > 0 && r->playerEndOffset == -1) {
        r->playerEndOffset = static_cast<int>((W + dataBytes) % size);
        r->playerLastPlayPos = static_cast<int>(p);
        r->playerEndReached = 0;
    }
    if (r->playerEndReached && dataFrames > 0) {
        r->playerEndOffset = -1;
        r->playerLastPlayPos = 0;
        r->playerEndReached = 0;
    }

    // 5. Data from the ring, then silence.
    const unsigned char silence = r->format.wBitsPerSample == 8 ? 127 : 0;
    std::int64_t dataLeft = dataBytes;
    std::int64_t written = 0;
    // The buffer may be playing: what goes into it is put together here and written under the mixer's lock.
    thread_local std::vector<unsigned char> staged;
    for (int i = 0; i < 2; ++i) {
        auto* out = static_cast<unsigned char*>(parts[i]);
        if (!out || lengths[i] <= 0) continue;
        const std::int64_t fromRing = dataLeft < lengths[i] ? dataLeft : lengths[i];
        staged.assign(static_cast<std::size_t>(lengths[i]), silence);
        if (fromRing > 0 && RingBuffer_Read(&r->playerRing, staged.data(), static_cast<int>(fromRing), 0) != 0)
            std::memset(staged.data(), silence, static_cast<std::size_t>(fromRing));  // the ring held less than counted
        WriteLockedSoundBytes(out, staged.data(), staged.size());
        dataLeft -= fromRing;
        written += lengths[i];
    }
    r->playerQueuedFrames -= static_cast<int>(dataFrames);
    UnlockSoundBuffer(buffer, parts[0], lengths[0], parts[1], lengths[1]);
    r->playerWriteOffset = static_cast<int>((W + written) % size);
}

}  // namespace

int ProcessSoftSoundPlayers() {
    if (!SoundOutputReady()) return -1;
    if (!SoundSystem_IsStarted() || !LockSoftSoundType()) return 0;
    for (HandleListNode* node = SoftSoundPlayerList.head.Next; node && node != &SoftSoundPlayerList.tail;
         node = node->Next) {
        auto* r = static_cast<SoftSoundRecord*>(node->Record);
        if (r->playerStarted) RefillPlayer(r);
    }
    UnlockSoftSoundType();
    return 0;
}

int SuspendSoftSoundPlayers(int suspend) {
    if (!SoundSystem_IsStarted() || !SoundOutputReady()) return -1;
    if (!LockSoftSoundType()) return -1;
    for (HandleListNode* node = SoftSoundPlayerList.head.Next; node && node != &SoftSoundPlayerList.tail;
         node = node->Next) {
        auto* r = static_cast<SoftSoundRecord*>(node->Record);
        SOUNDBUFFER* buffer = &r->playerBuffer;
        if (!buffer->valid || !(OwnMixerActive || buffer->platformBuffer)) continue;
        if (suspend) {
            if (r->playerSuspendSaved) continue;
            const int playing = IsSoundBufferPlaying(buffer);
            if (playing < 0) {
                r->playerSuspendSaved = 0;
                continue;
            }
            r->playerSuspendSaved = 1;
            r->playerSuspendWasPlaying = playing == 1 ? 1 : 0;
            if (playing == 1) StopSoundBuffer(buffer, 0);
        } else {
            if (r->playerStarted && r->playerSuspendSaved && r->playerSuspendWasPlaying)
                PlaySoundBuffer(buffer, buffer->loop);
            r->playerSuspendSaved = 0;
        }
    }
    UnlockSoftSoundType();
    return 0;
}

}  // namespace RaZod
