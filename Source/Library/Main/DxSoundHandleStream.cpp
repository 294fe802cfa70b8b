// Stream sounds: data entries, conversion of a normal sound, the ring refill with loop-backs, repeats and the
// end phase, the heard length and the total length.
#include <climits>
#include <cstring>

#include "Library/Main/DxLog.h"
#include "Library/Main/DxSoundHandleInternal.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

// Prefill lengths and targets in 1/256 and 1/512 second units.
constexpr std::int64_t kFilePrefill = 3264, kOtherPrefill = 192;
constexpr std::int64_t kFileTarget = 6144, kOtherTarget = 192;

// Prefill is read in 1/256-second units (b * prefill / 256) and the target in 1/512-second units
// (unplayed * 512 / b). For a file stream the target of 6144 is 12 seconds.
std::int64_t PrefillUnits(const SoundHandleRecord* r) { return r->streamFromFile ? kFilePrefill : kOtherPrefill; }
std::int64_t TargetUnits(const SoundHandleRecord* r) { return r->streamFromFile ? kFileTarget : kOtherTarget; }
std::int64_t RegularStep(const SoundHandleRecord* r) {
    // This is one eighth of a second of bytes passed to RoundDownTo with the block size. For
    // example, 176400 / 8 = 22050.
    return RoundDownTo(r->format.nAvgBytesPerSec / 8, r->format.nBlockAlign);
}

// The ring buffer a record writes into: its own buffer 0, or its owner's (no waiting: the caller checked it).
SOUNDBUFFER* RingBufferOf(SoundHandleRecord* record) {
    // A streamSourceHandle of -1 means the record owns its ring. Otherwise the result is null when
    // the owner handle no longer resolves.
    if (record->streamSourceHandle == -1) return &record->buffers[0];
    auto* owner = reinterpret_cast<SoundHandleRecord*>(Handle_GetRecord(record->streamSourceHandle));
    return owner ? &owner->buffers[0] : nullptr;
}

// The cursor's current offset in the ring.
int CursorRingOffset(SoundHandleRecord* record, const SoundLockCursor* cursor) {
    SOUNDBUFFER* buffer = RingBufferOf(record);
    const std::int64_t ring = record->streamBufferBytes > 0 ? record->streamBufferBytes : 1;
    // The offset is taken from the first locked part while that part has room, or when there is no
    // second part: the part's start in the ring plus what was filled. Once the first part is full,
    // the second part is counted from the ring's start. For example, with a ring of 1000, a first
    // part at 900 with 40 filled gives 940, and 30 filled in the second part gives 30.
    if (cursor->FirstRemaining > 0 || !cursor->SecondPointer) {
        std::int64_t start = 0;
        if (buffer && buffer->waveData && cursor->FirstPointer)
            start = cursor->FirstPointer - static_cast<unsigned char*>(buffer->waveData->Data);
        return static_cast<int>((start + cursor->FirstFilled) % ring);
    }
    return static_cast<int>(cursor->SecondFilled % ring);
}

std::int64_t CursorFilled(const SoundLockCursor* cursor) { return cursor->FirstFilled + cursor->SecondFilled; }

// Whether p lies in [from, to] going forward around the ring.
bool InRingSpan(int p, int from, int to) { return from <= to ? (from <= p && p <= to) : (p <= to || p >= from); }

void RecomputeTotal(SoundHandleRecord* record) {
    const std::int64_t a = record->format.nBlockAlign;
    std::int64_t total = 0;
    for (int i = 0; i < record->streamEntryCount && i < StreamEntryMax; ++i)
        if (a > 0) total += SoundConvert_GetTotalBytes(&record->streamEntries[i].converter) / a;
    record->streamTotalSamples = total;
}

// The stream's state back at entry 0 with nothing written or heard.
void ResetEndedStream(SoundHandleRecord* r) {
    // Unlike ResetStreamPlayback, streamAllEntriesDone is left as it is.
    r->streamEndReached = 0;
    r->streamLoopPending = 0;
    r->streamEntryWrittenBytes = 0;
    r->streamPlayedBytes = 0;
    r->streamEntryPlays = 0;
    r->streamCurrentEntry = 0;
    r->streamActive = 0;
}

}  // namespace

std::int64_t SoundHandle_TotalSamples(const SoundHandleRecord* record) {
    if (record->kind == 1) return record->streamTotalSamples;
    // Kinds other than 0 and 1, or a zero block size, give -1.
    if (record->kind != 0 || record->format.nBlockAlign == 0) return -1;
    return record->waveDataBytes / static_cast<int>(record->format.nBlockAlign);
}

// ---- adding entries ----

int AddSreamSound(SoundLoadParams* params, StreamData* source, int loopCount, int handle, int dataType,
                  int* callerMayClose, int shareHandle, ASyncLoadData* context) {
    // A failed call leaves *callerMayClose at 0, so the caller closes its own source.
    if (callerMayClose) *callerMayClose = 0;
    SoundHandleRecord* record = SoundHandle_Record(handle, context);
    if (!record) return -1;
    // Adding to an existing stream requires kind 1 and a ring that is not playing, and it fails
    // once there are three entries.
    if (record->streamEntryCount > 0) {
        if (record->kind != 1) {
            Log_AddTextUtf16(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            return -1;
        }
        SOUNDBUFFER* buffer = nullptr;
        if (AcquireStreamSoundBuffer(handle, record, &buffer, 0) == 0 && IsSoundBufferPlaying(buffer) == 1) {
            Log_AddTextUtf16(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            return -1;
        }
        if (record->streamEntryCount >= 3) {
            Log_AddTextUtf16(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
            return -1;
        }
    }
    // The new entry uses the slot at the current count. The count grows only after the add
    // succeeds, so a failure leaves the slot unused.
    StreamSoundEntry* entry = &record->streamEntries[record->streamEntryCount];
    std::memset(entry, 0, sizeof *entry);
    entry->dataType = dataType;
    // A loopEndSample of -1 means the entry has no loop end.
    entry->loopEndSample = -1;
    source->Functions.Seek(source->Stream, 0, 0);

    int mayClose = 0;
    // Type 3 decodes straight from the caller's stream, which therefore has to stay open. Type 2
    // first copies the whole stream into memory. Type 0 decodes everything to PCM now and streams
    // from a wave image built from it. Any other type fails.
    if (dataType == 3) {
        if (SoundHandle_OpenConverter(&entry->converter, source, params) != 0) {
            Log_AddTextUtf16(u"音声データのオープンに失敗しました");
            return -1;
        }
        record->streamFromFile = 1;
    } else if (dataType == 2) {
        void* memory = nullptr;
        std::int64_t bytes = 0;
        if (ReadWholeStream(source, &memory, &bytes) != 0) {
            Log_AddTextUtf16(u"音声データの読み込みに失敗しました");
            return -1;
        }
        entry->memory = memory;
        entry->memoryBytes = bytes;
        if (!SoundHandle_OpenMemoryStream(memory, bytes, &entry->source) ||
            SoundHandle_OpenConverter(&entry->converter, &entry->source, params) != 0) {
            FreeStreamEntry(entry);
            Log_AddTextUtf16(u"音声データのオープンに失敗しました");
            return -1;
        }
        mayClose = 1;
    } else if (dataType == 0) {
        void* whole = nullptr;
        std::int64_t wholeBytes = 0;
        if (ReadWholeStream(source, &whole, &wholeBytes) != 0) {
            Log_AddTextUtf16(u"音声データの読み込みに失敗しました");
            return -1;
        }
        StreamData temporary;
        SoundConvert converter;
        Win32::WAVEFORMATEX format{};
        void* pcm = nullptr;
        std::int64_t pcmBytes = 0;
        bool ok = SoundHandle_OpenMemoryStream(whole, wholeBytes, &temporary);
        if (ok) {
            ok = SoundHandle_OpenConverter(&converter, &temporary, params) == 0;
            if (ok) {
                ok = SoundConvert_ConvertAll(&converter, &format, &pcm, &pcmBytes) == 0;
                SoundConvert_Close(&converter);
            }
            SoundHandle_CloseStream(&temporary);
        }
        DXFREE(whole);
        if (!ok) {
            Log_AddTextUtf16(u"音声データの変換に失敗しました");
            return -1;
        }
        void* image = nullptr;
        std::int64_t imageBytes = 0;
        const int built = BuildWaveFileImage(&image, &imageBytes, &format, static_cast<int>(sizeof format), pcm, pcmBytes);
        DXFREE(pcm);
        if (built != 0) return -1;
        entry->memory = image;
        entry->memoryBytes = imageBytes;
        if (!SoundHandle_OpenMemoryStream(image, imageBytes, &entry->source) ||
            SoundHandle_OpenConverter(&entry->converter, &entry->source, params) != 0) {
            FreeStreamEntry(entry);
            Log_AddTextUtf16(u"音声データの変換に失敗しました");
            return -1;
        }
        mayClose = 1;
    } else {
        return -1;
    }
    // The data's own loop area is taken only for types 3 and 2, when the caller gave an empty area
    // in both time and samples and did not ask to ignore it. The result is written back into
    // params.
    if ((dataType == 3 || dataType == 2) && params->loopAreaStartTime == params->loopAreaEndTime &&
        params->loopAreaStartSample == params->loopAreaEndSample && params->ignoreLoopArea == 0) {
        std::int64_t start = -1, end = -1;
        if (SoundConvert_GetLoopArea(&entry->converter, &start, &end) == 0) {
            params->loopAreaStartSample = start;
            params->loopAreaEndSample = end;
        }
    }

    Win32::WAVEFORMATEX format{};
    SoundConvert_GetFormat(&entry->converter, &format);
    // The first entry fixes the record's format, and every later entry must match it byte for
    // byte.
    if (record->streamEntryCount == 0) {
        record->format = format;
        SoundHandleRecord* shared = shareHandle != -1 ? SoundHandle_Record(shareHandle, context) : nullptr;
        // A record shares a ring only with a different kind-1 record that owns its ring and has
        // the same format. It then joins the stream list and writes into the owner's buffer 0
        // instead of making its own.
        if (shared && shared != record && shared->kind == 1 && shared->streamSourceHandle == -1 &&
            std::memcmp(&shared->format, &format, sizeof format) == 0) {
            CRITICALSECTION_LOCK(&StreamSoundListLock);
            record->kind = 1;
            record->bufferCount = 1;
            if (!record->streamListNode.Next)
                HandleList_Add(&StreamSoundList.head, &record->streamListNode, handle, record);
            CRITICALSECTION_UNLOCK(&StreamSoundListLock);
            record->streamSourceHandle = shareHandle;
            ++shared->streamShareCount;
        } else {
            const std::int64_t b = format.nAvgBytesPerSec;
            // Type 3 gets b * 3328 / 256 bytes, and other types get b bytes. For example, with b =
            // 176400 that is 2293200 or 176400.
            const std::int64_t ring = RoundUpTo(dataType == 3 ? b * 3328 / 256 : b, format.nBlockAlign);
            // Without its ring the stream could neither play nor be released as one: the add fails.
            if (ring <= 0 || ring > INT_MAX ||
                CreateSoundBuffers(&format, ring, 1, 1, handle, -1, context) != 0) {
                FreeStreamEntry(entry);
                // This undoes the streamFromFile flag set for this failed type-3 entry.
                if (dataType == 3) record->streamFromFile = 0;
                return -1;
            }
            record->streamSourceHandle = -1;
            record->streamBufferBytes = static_cast<int>(ring);
            record->baseFrequency = static_cast<int>(format.nSamplesPerSec);
        }
        record->streamShareCount = 0;
        record->streamBufferUser = -1;
        record->streamDeletePending = 0;
    } else if (std::memcmp(&format, &record->format, sizeof format) != 0) {
        // The caller's own source stays open for the caller to close.
        if (dataType == 3) SoundConvert_Close(&entry->converter);
        else FreeStreamEntry(entry);
        // The wiped slot is not counted, so the next add reuses it.
        std::memset(entry, 0, sizeof *entry);
        Log_AddTextUtf16(u"フォーマットの違う音声データは同時に使うことは出来ません");
        return -1;
    }
    // Each time an entry ends, streamEntryPlays rises. The entry restarts while that count is at
    // most loopCount, so loopCount 2 plays it three times. -1 loops back to loopStartSample.
    entry->loopCount = static_cast<std::int8_t>(loopCount);
    ++record->streamEntryCount;
    RecomputeTotal(record);
    if (callerMayClose) *callerMayClose = mayClose;
    return 0;
}

int AddStreamSoundFromFile(SoundLoadParams* params, const char16_t* path, int loopCount, int handle, int dataType,
                           int shareHandle, ASyncLoadData* context) {
    if (!SoundHandle_Record(handle, context)) return -1;
    const StreamValue file = File_StreamOpen(path, 0, 1, 0);
    if (!file) {
        Log_AddFormatUtf16(u"Sound File Open Error : %s", path);
        NoteSoundLoadFault(SoundLoadFault_FileUnreadable);
        return -1;
    }
    StreamData stream{*File_GetStreamDataFunctions(), file};
    int mayClose = 0;
    if (AddSreamSound(params, &stream, loopCount, handle, dataType, &mayClose, shareHandle, context) != 0) {
        // On failure the file is always closed here.
        File_StreamClose(file);
        Log_AddFormatUtf16(u"Sound File Setup Error : %s", path);
        return -1;
    }
    // Types 2 and 0 have copied the data, so the file can be closed. For type 3 it stays open as
    // the entry's source.
    if (mayClose) File_StreamClose(file);
    SoundHandleRecord* record = SoundHandle_Record(handle, context);
    record->streamOwnsSource[record->streamEntryCount - 1] = 1;
    return 0;
}

int AddStreamSoundFromMemImage(SoundLoadParams* params, const void* image, std::int64_t bytes, int loopCount,
                               int handle, int dataType, int shareHandle, ASyncLoadData* context) {
    if (!SoundHandle_Record(handle, context)) return -1;
    StreamData stream;
    if (!SoundHandle_OpenMemoryStream(image, bytes, &stream)) {
        Log_AddTextUtf16(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    int mayClose = 0;
    // Type 3 is handled as 2, so the image is copied and the temporary memory stream can be closed
    // afterwards.
    if (AddSreamSound(params, &stream, loopCount, handle, dataType == 3 ? 2 : dataType, &mayClose, shareHandle,
                      context) != 0) {
        Log_AddTextUtf16(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        SoundHandle_CloseStream(&stream);
        return -1;
    }
    if (mayClose) SoundHandle_CloseStream(&stream);
    SoundHandleRecord* record = SoundHandle_Record(handle, context);
    record->streamOwnsSource[record->streamEntryCount - 1] = 1;
    return 0;
}

int ConvertToStreamSound(int handle) {
    SoundHandleRecord* record = SoundHandle_Record(handle);
    if (!record) return -1;
    if (record->kind == 1) return 0;
    void* image = nullptr;
    std::int64_t imageBytes = 0;
    if (BuildWaveFileImage(&image, &imageBytes, &record->format, static_cast<int>(sizeof record->format),
                           record->waveData, record->waveDataBytes) != 0)
        return -1;
    // The settings are read before the delete, since they cannot be read once the record is gone.
    // Only channel 0's volume is kept.
    const int volume = GetSoundChannelVolume(0, handle);
    const std::int64_t position = GetSoundPlayPosition(handle);
    const int frequency = GetSoundFrequency(handle);
    const int pan = GetSoundPan(handle);
    const int is3D = record->is3DSound;
    StopSoundHandle(handle, 0);
    Handle_Delete(handle, 0, 0);

    bool ok = false;
    // The handle comes back in its own slot as a new record (its keep-on-delete-all flag cleared).
    const int again = AddSoundHandle(is3D, 0, nullptr, handle);
    // If a different handle number comes back, it is deleted again and the conversion fails.
    if (again == handle) {
        StreamData stream;
        if (SoundHandle_OpenMemoryStream(image, imageBytes, &stream)) {
            SoundLoadParams params;
            InitSoundLoadParams(&params);
            int mayClose = 0;
            // Type 0 decodes the image into a new image owned by the entry. That is why the stream
            // is closed and image is freed below. A loopCount of 0 plays it once.
            ok = AddSreamSound(&params, &stream, 0, handle, 0, &mayClose, -1, nullptr) == 0;
            SoundHandle_CloseStream(&stream);
        }
    } else if (again >= 0) {
        Handle_Delete(again, 0, 0);
    }
    DXFREE(image);
    if (!ok) {
        Log_AddTextUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
        return -1;
    }
    SetSoundVolume(volume, handle);
    SetSoundPlayPosition(position, handle);
    SetSoundFrequency(frequency, handle);
    SetSoundPan(pan, handle);
    return 0;
}

// ---- the refill ----

void FillStreamSilence(SoundHandleRecord* record, SoundLockCursor* cursor, std::int64_t bytes) {
    // 8-bit samples are filled with 127, and wider samples with 0.
    const int value = record->format.wBitsPerSample == 8 ? 127 : 0;
    while (bytes > 0) {
        const bool first = cursor->FirstRemaining > 0;
        unsigned char* base = first ? cursor->FirstPointer : cursor->SecondPointer;
        std::int64_t& filled = first ? cursor->FirstFilled : cursor->SecondFilled;
        std::int64_t& remaining = first ? cursor->FirstRemaining : cursor->SecondRemaining;
        // Silence fills the first locked part, then the second. Bytes that do not fit in the
        // cursor's room are dropped.
        if (!base || remaining <= 0) break;
        const std::int64_t n = bytes < remaining ? bytes : remaining;
        FillLockedSoundBytes(base + filled, value, static_cast<std::size_t>(n));
        filled += n;
        remaining -= n;
        bytes -= n;
    }
}

// This runs when an entry's data or its loop end runs out. A result of -1 means nothing more can
// be written in this pass.
int StreamSoundNextData(SoundHandleRecord* r, SoundLockCursor* cursor, int playPosition) {
    const std::int64_t a = r->format.nBlockAlign;
    ++r->streamEntryPlays;
    StreamSoundEntry* entry = &r->streamEntries[r->streamCurrentEntry];
    // An endless loop (loopCount -1) allows only one loop-back at a time. streamLoopPending is
    // cleared by SoundHandle_UpdatePlayedLength once play passes streamLoopRingPos, and
    // streamLoopBaseBytes then becomes the heard length.
    if (r->streamAdvanceMode == 0 && entry->loopCount == -1) {
        if (r->streamLoopPending) return -1;  // the last loop-back is still unheard
        r->streamEntryWrittenBytes = entry->loopStartSample * a;
        r->streamLoopBaseBytes = r->streamEntryWrittenBytes;
        r->streamLoopPending = 1;
        r->streamLoopRingPos = CursorRingOffset(r, cursor);
        SoundConvert_Seek(&entry->converter, entry->loopStartSample);
        return 0;
    }
    // Advance mode 1 skips the repeats, and mode 0 also allows the endless loop above.
    if (r->streamAdvanceMode != 1 && r->streamEntryPlays <= entry->loopCount) {
        r->streamEntryWrittenBytes = 0;
        SoundConvert_Seek(&entry->converter, 0);
        return 0;
    }
    // A looping play (type 3) of the last entry waits while a loop-back is still unheard, instead
    // of wrapping again.
    if (r->streamCurrentEntry == r->streamEntryCount - 1 && r->streamPlayType == 3 && r->streamLoopPending)
        return -1;
    r->streamEntryPlays = 0;
    ++r->streamCurrentEntry;
    if (r->streamCurrentEntry >= r->streamEntryCount) {
        r->streamAllEntriesDone = 1;
        // Play type 3 wraps to entry 0 as a loop-back. Other types mark the end, remember where in
        // the ring and at what play position it was reached, and write one regular step of silence
        // after it.
        if (r->streamPlayType == 3) {
            r->streamCurrentEntry = 0;
            r->streamLoopBaseBytes = 0;
            r->streamLoopPending = 1;
            r->streamLoopRingPos = CursorRingOffset(r, cursor);
            r->streamEntryWrittenBytes = 0;
            SoundConvert_Seek(&r->streamEntries[0].converter, 0);
            return 0;
        }
        r->streamEndReached = 1;
        r->streamEndRingPos = CursorRingOffset(r, cursor);
        r->streamEndPlayPos = playPosition;
        FillStreamSilence(r, cursor, RegularStep(r));
        return 0;
    }
    r->streamEntryWrittenBytes = 0;
    SoundConvert_Seek(&r->streamEntries[r->streamCurrentEntry].converter, 0);
    return 0;
}

int UpdateStreamPlayedLength(int handle, int playPosition, ASyncLoadData* context) {
    SoundHandleRecord* r = SoundHandle_Record(handle, context);
    return r ? SoundHandle_UpdatePlayedLength(handle, r, playPosition) : 0;
}

int SoundHandle_UpdatePlayedLength(int handle, SoundHandleRecord* r, int playPosition) {
    if (r->kind != 1) return 0;
    SOUNDBUFFER* buffer = nullptr;
    if (AcquireStreamSoundBuffer(handle, r, &buffer, 0) != 0 || !r->streamActive) return 0;
    int p = playPosition;
    if (p == -1) {
        std::int64_t bytes = 0;
        if (GetSoundBufferPosition(buffer, &bytes, nullptr) != 0) return 0;
        p = static_cast<int>(bytes);
    }
    const int last = r->streamLastPlayPos;
    if (p == last) return 0;
    const std::int64_t ring = r->streamBufferBytes > 0 ? r->streamBufferBytes : 1;
    const int loop = r->streamLoopRingPos;
    // Crossing means the loop point lies in (last, p] going forward around the ring.
    const bool crossed = last < p ? (loop > last && loop <= p) : (loop > last || loop <= p);
    if (r->streamLoopPending && crossed) {
        // Heard length restarts from the loop base. For example, with loop at 950, base 4000, p at
        // 100 and a ring of 1000, it becomes 4000 + 150 = 4150.
        r->streamPlayedBytes = r->streamLoopBaseBytes + ((p - loop) % ring + ring) % ring;
        r->streamLoopPending = 0;
    } else {
        // The ring distance is added. For example, last 900 and p 100 in a ring of 1000: -800 %
        // 1000 = -800, +1000 = 200.
        r->streamPlayedBytes += ((p - last) % ring + ring) % ring;
    }
    r->streamLastPlayPos = p;
    return 0;
}

int RefillStreamSound(int handle, ASyncLoadData* context) {
    SoundHandleRecord* r = SoundHandle_Record(handle, context);
    if (!r || r->kind != 1) return r ? 0 : -1;
    SOUNDBUFFER* buffer = nullptr;
    if (AcquireStreamSoundBuffer(handle, r, &buffer, 0) != 0 || !r->streamActive) return 0;
    if (!SoundHandle_LockType()) return -1;
    // The record is fetched again after the lock is taken and checked before use.
    r = SoundHandle_Record(handle, context);
    if (!r || !buffer->valid || r->streamEntryCount <= 0) {
        SoundHandle_UnlockType();
        return r ? 0 : -1;
    }
    SoundHandle_UpdatePlayedLength(handle, r, -1);

    const std::int64_t a = r->format.nBlockAlign;
    const std::int64_t b = r->format.nAvgBytesPerSec;
    const std::int64_t ring = r->streamBufferBytes;
    std::int64_t playBytes = 0;
    GetSoundBufferPosition(buffer, &playBytes, nullptr);
    const int p = static_cast<int>(playBytes);
    const int W = r->streamWritePos;
    const int P = r->streamRefillBound;
    // The pass is due when the play position lies between the refill bound and the write position,
    // that is, when play has come within the prefill distance of the unwritten data.
    const bool due = InRingSpan(p, P, W);
    const std::int64_t prefill = PrefillUnits(r);

    std::int64_t written = 0;
    bool firstFill = false;
    if (r->streamEndReached) {
        const int E = r->streamEndRingPos;
        const int S = r->streamEndPlayPos;
        // S is the play position when the end was written and E is where the data ended. The end
        // counts as heard once p leaves [S, E] going forward. For example, with S 100 and E 600, p
        // 700 ends it and p 300 does not. With S 900 and E 200, it ends when 200 < p < 900. With S
        // equal to E, any move ends it.
        const bool usedUp = S < E ? (p < S || p > E) : S > E ? (E < p && p < S) : p != S;
        if (usedUp) {
            StopSoundBuffer(buffer, 1);
            ResetEndedStream(r);
            SoundHandle_UnlockType();
            return 0;
        }
        // A return of -1 here and below only means nothing was due.
        if (!due) {
            SoundHandle_UnlockType();
            return -1;
        }
        SoundLockCursor cursor{};
        void* parts[2] = {};
        std::int64_t lengths[2] = {};
        if (LockSoundBuffer(buffer, W, RegularStep(r), &parts[0], &lengths[0], &parts[1], &lengths[1]) == 0) {
            cursor = {static_cast<unsigned char*>(parts[0]), lengths[0], static_cast<unsigned char*>(parts[1]),
                      lengths[1], 0, lengths[0], 0, lengths[1]};
            FillStreamSilence(r, &cursor, RegularStep(r));
            UnlockSoundBuffer(buffer, parts[0], lengths[0], parts[1], lengths[1]);
            written = CursorFilled(&cursor);
        }
    } else {
        const bool playing = IsSoundBufferPlaying(buffer) == 1;
        std::int64_t n;
        std::int64_t start;
        // A write position of -800 selects the first fill: prefill bytes written from ring offset
        // 0. For example, a file stream at b = 176400 gets 176400 * 3264 / 256 = 2249100 bytes.
        if (W == -800) {
            firstFill = true;
            n = RoundDownTo(b * prefill / 256, a);
            start = 0;
        } else if (!playing) {
            SoundHandle_UnlockType();
            return 0;  // a stopped stream is left alone
        } else {
            if (!due) {
                SoundHandle_UnlockType();
                return -1;
            }
            n = RegularStep(r);
            const std::int64_t unplayed = ((W - p) % ring + ring) % ring;
            // Unwritten-ahead bytes become 1/512-second units. Below the target, the step grows to
            // reach it. For example, b = 176400 and 88200 unplayed gives 256 units, so a file
            // stream wants (6144 - 256) * 176400 / 512 = 2028600 bytes.
            const std::int64_t unplayedUnits = b > 0 ? unplayed * 512 / b : 0;
            if (unplayedUnits < TargetUnits(r)) {
                const std::int64_t wanted = RoundDownTo((TargetUnits(r) - unplayedUnits) * b / 512, a);
                if (wanted > n) n = wanted;
            }
            start = W;
        }
        void* parts[2] = {};
        std::int64_t lengths[2] = {};
        if (n > 0 && LockSoundBuffer(buffer, start, n, &parts[0], &lengths[0], &parts[1], &lengths[1]) == 0) {
            SoundLockCursor cursor{static_cast<unsigned char*>(parts[0]), lengths[0],
                                   static_cast<unsigned char*>(parts[1]), lengths[1], 0, lengths[0], 0, lengths[1]};
            std::int64_t remaining = n;
            while (remaining > 0 && !r->streamEndReached) {
                const int entryIndex = r->streamCurrentEntry;
                StreamSoundEntry* entry = &r->streamEntries[entryIndex];
                std::int64_t limit = remaining;
                bool hitLoopEnd = false;
                // A copy never goes past the entry's loop end.
                if (entry->loopEndSample != -1 && r->streamEntryWrittenBytes + remaining > entry->loopEndSample * a) {
                    limit = entry->loopEndSample * a - r->streamEntryWrittenBytes;
                    if (limit < 0) limit = 0;
                    hitLoopEnd = true;
                }
                const std::int64_t copied = limit > 0 ? CopyConvertedSoundData(&cursor, &entry->converter, limit) : 0;
                remaining -= copied;
                r->streamEntryWrittenBytes += copied;
                if (copied == 0) {
                    // A decoder that gives nothing without reporting its end would keep this loop going for
                    // ever while the type lock is held: the pass's filling ends at any empty copy.
                    if (!(SoundConvert_IsEnd(&entry->converter) || hitLoopEnd)) break;
                    if (StreamSoundNextData(r, &cursor, p) < 0) break;
                    // The remainder is taken from the cursor, because the switch may already have
                    // written silence into it.
                    remaining = n - CursorFilled(&cursor);
                    continue;
                }
                // When the loop end is reached exactly, the pass stops. The next pass's empty copy
                // then performs the loop-back.
                if (r->streamCurrentEntry == entryIndex && entry->loopEndSample != -1 &&
                    r->streamEntryWrittenBytes >= entry->loopEndSample * a)
                    break;
            }
            UnlockSoundBuffer(buffer, parts[0], lengths[0], parts[1], lengths[1]);
            written = CursorFilled(&cursor);
        }
        if (firstFill) {
            // A refill bound of 0 makes the next pass due for any p in [0, written].
            r->streamWritePos = static_cast<int>(written % (ring > 0 ? ring : 1));
            r->streamRefillBound = 0;
            SoundHandle_UnlockType();
            return 0;
        }
    }
    const std::int64_t position = ((W + written) % ring + ring) % ring;
    r->streamWritePos = static_cast<int>(position);
    // The bound trails the new write position by the prefill length and wraps. For example, with
    // position 100000, prefill 2249100 and ring 2293200, the bound is 144100.
    std::int64_t bound = position - RoundUpTo(b * prefill / 256, a);
    if (bound < 0) bound += ring;
    r->streamRefillBound = static_cast<int>(bound);
    SoundHandle_UnlockType();
    return 0;
}

// ---- the refill pass's stream part ----

void SoundHandle_RefillActiveStreams() {
    // The list lock stays held through each refill.
    CRITICALSECTION_LOCK(&StreamSoundListLock);
    for (HandleListNode* node = StreamSoundList.head.Next; node && node != &StreamSoundList.tail; node = node->Next) {
        auto* record = static_cast<SoundHandleRecord*>(node->Record);
        // A handle still being loaded is skipped: the pass never waits for a load.
        if (Handle_GetRecord(node->Handle) != &record->header || Handle_GetASyncLoadCount(&record->header) != 0)
            continue;
        // Inactive streams are left to PlaySoundHandle's priming.
        if (record->streamActive) RefillStreamSound(node->Handle, nullptr);
    }
    CRITICALSECTION_UNLOCK(&StreamSoundListLock);
}

// ---- lengths ----

std::int64_t GetSoundTotalSamples(int handle) {
    SoundHandleRecord* r = SoundHandle_Record(handle);
    return r ? SoundHandle_TotalSamples(r) : -1;
}

std::int64_t GetStreamPlayedBytes(int handle) {
    if (!SoundHandle_Record(handle) || !SoundHandle_LockType()) return -1;
    // The record is fetched again under the type lock.
    SoundHandleRecord* r = SoundHandle_Record(handle);
    std::int64_t result = -1;
    if (r) {
        UpdateStreamPlayedLength(handle, -1, nullptr);
        result = r->streamPlayedBytes;
    }
    SoundHandle_UnlockType();
    return result;
}

std::int64_t GetStreamSoundPlayTime(int handle) {
    if (!SoundHandle_Record(handle) || !SoundHandle_LockType()) return -1;
    SoundHandleRecord* r = SoundHandle_Record(handle);
    std::int64_t result = -1;
    if (r && r->format.nBlockAlign > 0) {
        UpdateStreamPlayedLength(handle, -1, nullptr);
        const int rate = static_cast<int>(r->format.nSamplesPerSec);
        // The time is capped at the total length, so trailing silence never reports more than the
        // data holds.
        result = SamplesToMilliseconds(rate, r->streamPlayedBytes / r->format.nBlockAlign);
        const std::int64_t length = SamplesToMilliseconds(rate, SoundHandle_TotalSamples(r));
        if (result > length) result = length;
    }
    SoundHandle_UnlockType();
    return result;
}

}  // namespace RaZod
