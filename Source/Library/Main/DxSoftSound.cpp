// Soft sounds: creation and loading, their asynchronous tasks, queries, copies, integer/float conversions,
// release and the load-time pitch and speed change.
#include "Library/Main/DxSoftSound.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Library/Main/DxLog.h"
#include "Library/Main/DxSoundHandleInternal.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

namespace {

// Size, in char16_t units, of the full-path buffer an asynchronous load packs.
constexpr int kPathUnits = 2048;

// The record of a valid soft-sound handle, its pending load finished first unless noWait; null otherwise.
SoftSoundRecord* Record(int handle, int noWait) {
    if (handle < 0 || Handle_GetType(handle) != HandleType_SoftSound) return nullptr;
    return reinterpret_cast<SoftSoundRecord*>(Handle_FinishPendingLoad(handle, noWait));
}

// A valid plain soft sound, checked without waiting.
SoftSoundRecord* PlainRecord(int handle) {
    SoftSoundRecord* r = Record(handle, 1);
    return r && !r->isPlayer ? r : nullptr;
}

// A loading thread returns at once. The main thread calls WaitWhileInactive only while the window
// is inactive and no activation is in progress.
void WaitForActiveWindow() {
    if (ASyncLoad_IsLoadingThread()) return;
    if (!IsWindowActive() && !WindowData.InActivationFlag) WaitWhileInactive();
}

// Deletes a handle; on a loading thread the deletion is deferred to the main thread.
void DeleteHandle(int handle) {
    // Negative handles are ignored, so callers can pass their -1 placeholders unchecked.
    if (handle >= 0) Handle_Delete(handle, 0, ASyncLoad_IsLoadingThread());
}

// A soft sound made for a pitch or speed change: its samples go at once, the handle with the next deletion.
void DeleteWorkSoftSound(int handle) {
    if (handle < 0) return;
    if (SoftSoundRecord* r = PlainRecord(handle)) {
        // The samples are freed here only while no asynchronous load still counts on the record;
        // otherwise they go with the record's release.
        if (Handle_GetASyncLoadCount(&r->header) == 0 && r->samples) {
            DXFREE(r->samples);
            r->samples = nullptr;
            r->sampleCount = 0;
        }
    }
    DeleteHandle(handle);
}

// Frames x block align in 64 bits; false when it does not fit.
bool DataBytes(std::int64_t frames, int blockAlign, std::int64_t* bytes) {
    // Example: 1,000,000 frames of 4 bytes give 4,000,000. Where size_t is 32 bits, the last check
    // makes a total above 4 GiB fail instead of being cut.
    if (frames < 0 || blockAlign <= 0) return false;
    if (frames > std::numeric_limits<std::int64_t>::max() / blockAlign) return false;
    const std::int64_t total = frames * blockAlign;
    if (static_cast<std::uint64_t>(total) > std::numeric_limits<std::size_t>::max()) return false;
    *bytes = total;
    return true;
}

// a x ceil((B x k / 256) / a): the player's sizes in whole frames; -1 when beyond 31 bits.
std::int64_t PlayerBytes(std::uint32_t averageBytes, int k, int blockAlign) {
    // Example: 44100 Hz stereo 16-bit is 176400 bytes a second with a block of 4. k 256 gives
    // 176400 (one second), k 51 gives 35142 rounded up to 35144, and k 8 gives 5512.
    const std::uint64_t part = static_cast<std::uint64_t>(averageBytes) * static_cast<std::uint64_t>(k) / 256;
    const std::uint64_t a = static_cast<std::uint64_t>(blockAlign);
    const std::uint64_t bytes = (part + a - 1) / a * a;
    return bytes > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<std::int64_t>(bytes);
}

// Reads the fields in exactly the order and widths MakeSoftSound packs them, so a change on one
// side must be made on the other.
void AsyncTaskMakeSoftSound(ASyncLoadData* entry) {
    int offset = 0;
    const int handle = ASyncLoad_GetInt(entry->Data, &offset);
    const int isPlayer = ASyncLoad_GetInt(entry->Data, &offset);
    const int channels = ASyncLoad_GetInt(entry->Data, &offset);
    const int bits = ASyncLoad_GetInt(entry->Data, &offset);
    const int rate = ASyncLoad_GetInt(entry->Data, &offset);
    const std::int64_t count = ASyncLoad_GetInt64(entry->Data, &offset);
    const int isFloat = ASyncLoad_GetInt(entry->Data, &offset);
    const int templateHandle = ASyncLoad_GetInt(entry->Data, &offset);
    const int result = SetupSoftSoundHandle(handle, isPlayer, channels, bits, rate, count, isFloat, templateHandle,
                                            entry);
    // The result is stored and the load count dropped before a failed handle is deleted. The final
    // 1 is the deferred deletion DeleteHandle uses on a loading thread.
    if (HandleHeader* record = Handle_GetRecord(handle)) record->ASyncLoadResult = result;
    Handle_DecASyncLoadCount(handle);
    if (result < 0) Handle_Delete(handle, 0, 1);
}

void AsyncTaskLoadSoftSound(ASyncLoadData* entry) {
    int offset = 0;
    SoundLoadParams params;
    std::memcpy(&params, ASyncLoad_GetStruct(entry->Data, &offset), sizeof params);
    const int handle = ASyncLoad_GetInt(entry->Data, &offset);
    const char16_t* path = ASyncLoad_GetString(entry->Data, &offset);
    // The memory image travels as a 64-bit integer. Only its address was queued, so the caller's
    // image must stay valid until this task has run.
    const auto* image =
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(ASyncLoad_GetInt64(entry->Data, &offset)));
    const std::int64_t bytes = ASyncLoad_GetInt64(entry->Data, &offset);
    const int result = LoadSoftSoundCore(&params, handle, path, image, bytes, entry);
    if (HandleHeader* record = Handle_GetRecord(handle)) record->ASyncLoadResult = result;
    Handle_DecASyncLoadCount(handle);
    if (result < 0) Handle_Delete(handle, 0, 1);
}

// A value of a float sample taken to an integer of [low, high], NaN as the middle.
int ToInt(float value, float scale, float offset, int low, int high) {
    // 8 bits (scale 128, offset 127): 1.0 gives 255, 0.5 gives 191, -1.0 gives -1 and so 0, and
    // NaN gives 127. For 16 bits, 1.0 reaches 32768 and clamps to 32767.
    if (std::isnan(value)) value = 0.0f;
    const float scaled = value * scale + offset;
    // The negated comparisons send infinities and out-of-range values to the bounds before the
    // float-to-int cast.
    if (!(scaled > static_cast<float>(low))) return low;
    if (!(scaled < static_cast<float>(high))) return high;
    const int v = static_cast<int>(scaled);  // truncation
    return v < low ? low : (v > high ? high : v);
}

// A length multiplied by a rate, truncated; false when the rate is not a finite number or the result
// leaves the 64-bit range.
bool ScaledLength(std::int64_t count, float rate, std::int64_t* result) {
    if (!std::isfinite(rate)) return false;
    // Example: count 1000 at rate 1.5 gives 1500, and at 0.3333 gives 333. A negative product, or
    // one of 9.2e18 or more, fails.
    const double v = std::trunc(static_cast<double>(count) * static_cast<double>(rate));
    if (!(v >= 0.0) || v >= 9.2e18) return false;
    *result = static_cast<std::int64_t>(v);
    return true;
}

}  // namespace

// ---- creation ----

int MakeSoftSound(int isPlayer, int channels, int bits, int rate, std::int64_t sampleCount, int isFloat,
                  int templateHandle, int asyncFlag) {
    if (!SoundSystem_IsStarted()) return -1;
    WaitForActiveWindow();
    // The handle exists before its data. The synchronous path fills it at once; the asynchronous
    // path fills it when the queued task runs.
    const int handle = Handle_Add(HandleType_SoftSound, 0, -1);
    if (handle < 0) return -1;
    if (asyncFlag) {
        // A first pass with a null buffer only measures the packet; the second pass writes the
        // same fields into the allocated entry.
        int size = 0;
        // Five ints (handle, isPlayer, channels, bits, rate), then the 64-bit count, then isFloat
        // and templateHandle, matching the writes below.
        for (int i = 0; i < 5; ++i) ASyncLoad_PutInt(nullptr, &size, 0);
        ASyncLoad_PutInt64(nullptr, &size, 0);
        ASyncLoad_PutInt(nullptr, &size, 0);
        ASyncLoad_PutInt(nullptr, &size, 0);
        ASyncLoadData* entry = ASyncLoad_AllocData(size);
        if (entry) {
            entry->ProcessFunction = AsyncTaskMakeSoftSound;
            int offset = 0;
            ASyncLoad_PutInt(entry->Data, &offset, handle);
            ASyncLoad_PutInt(entry->Data, &offset, isPlayer);
            ASyncLoad_PutInt(entry->Data, &offset, channels);
            ASyncLoad_PutInt(entry->Data, &offset, bits);
            ASyncLoad_PutInt(entry->Data, &offset, rate);
            ASyncLoad_PutInt64(entry->Data, &offset, sampleCount);
            ASyncLoad_PutInt(entry->Data, &offset, isFloat);
            ASyncLoad_PutInt(entry->Data, &offset, templateHandle);
            // On success the handle is returned before its set-up has run. Readers that fetch with
            // noWait 0 get the finished record.
            if (ASyncLoad_AddDataForHandle(entry, handle) == 0) return handle;
            DXFREE(entry);
        }
        DeleteHandle(handle);
        return -1;
    }
    if (SetupSoftSoundHandle(handle, isPlayer, channels, bits, rate, sampleCount, isFloat, templateHandle,
                             nullptr) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int MakeSoftSoundDefault(int channels, int bits, int rate, std::int64_t sampleCount, int isFloat) {
    // A plain soft sound with no template, made asynchronously when ASyncLoad_GetUseFlag is
    // non-zero.
    return MakeSoftSound(0, channels, bits, rate, sampleCount, isFloat, -1, ASyncLoad_GetUseFlag());
}

int SetupSoftSoundHandle(int handle, int isPlayer, int channels, int bits, int rate, std::int64_t sampleCount,
                         int isFloat, int templateHandle, ASyncLoadData*) {
    if (!SoundOutputReady() || !Record(handle, 1)) return -1;
    // A template replaces all four format values. It is read through GetSoftSoundFormat, which
    // finishes the template's pending load first and refuses a player.
    if (templateHandle >= 0 && GetSoftSoundFormat(templateHandle, &channels, &bits, &rate, &isFloat) != 0) return -1;
    return AddSoftSoundData(handle, isPlayer, channels, bits, rate, isFloat, sampleCount);
}

int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat,
                     std::int64_t sampleCount) {
    if (!SoundSystem_IsStarted()) return -1;
    SoftSoundRecord* r = Record(handle, 1);
    if (!r) return -1;
    // A record has its data once.
    if (r->samples || r->playerBuffer.valid) return -1;
    // Float data is always 32-bit, whatever bits says.
    if (isFloat) bits = 32;
    // Example: 2 channels of 16 bits give a block of 4 and, at 48000 Hz, 192000 bytes a second;
    // that product must fit the 32-bit nAvgBytesPerSec.
    const int blockAlign = channels * (bits / 8);
    // The 0xFFFF limits match the 16-bit WAVEFORMATEX fields that channels, bits and the block are
    // stored in.
    if (channels < 1 || channels > 0xFFFF || bits < 8 || bits > 0xFFFF || blockAlign <= 0 || blockAlign > 0xFFFF ||
        rate < 1 || static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(blockAlign) > 0xFFFFFFFFull ||
        sampleCount < 0)
        return -1;
    r->isPlayer = isPlayer;
    Win32::WAVEFORMATEX& f = r->format;
    f.wFormatTag = isFloat ? Win32::WAVE_FORMAT_IEEE_FLOAT : Win32::WAVE_FORMAT_PCM;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    f.nBlockAlign = static_cast<std::uint16_t>(blockAlign);
    f.nAvgBytesPerSec = static_cast<std::uint32_t>(rate) * static_cast<std::uint32_t>(blockAlign);
    f.wBitsPerSample = static_cast<std::uint16_t>(bits);
    f.cbSize = 0;

    if (!isPlayer) {
        // The size in 64 bits: every frame of the count is written by the conversions and the stretch.
        std::int64_t bytes = 0;
        void* block = DataBytes(sampleCount, blockAlign, &bytes) ? DXALLOC(static_cast<std::size_t>(bytes)) : nullptr;
        if (!block) {
            Log_AddTextUtf16(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
            return -1;
        }
        // sampleCount and samples are set only once the block exists, so a failed allocation
        // leaves samples null.
        r->sampleCount = sampleCount;
        r->samples = block;
        return 0;
    }

    // A player keeps no sample block. It gets an empty ring and a sound buffer one second long (k
    // 256 in PlayerBytes).
    RingBuffer_Initialize(&r->playerRing);
    r->playerQueuedFrames = 0;
    const std::int64_t bufferBytes = PlayerBytes(f.nAvgBytesPerSec, 256, blockAlign);
    if (bufferBytes <= 0 || InitSoundBuffer(&r->playerBuffer, bufferBytes, &f, nullptr, 0) != 0) {
        Log_AddTextUtf16(u"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
        return -1;
    }
    r->playerBufferBytes = static_cast<int>(bufferBytes);
    r->playerWriteOffset = 0;
    r->playerEndOffset = -1;
    r->playerLastPlayPos = 0;
    r->playerEndReached = 0;
    r->playerStarted = 0;
    // The lead is 51/256 of a second (about 0.2 s) and the minimum ahead is 8/256 (1/32 s), both
    // in whole frames.
    r->playerLeadBytes = static_cast<int>(PlayerBytes(f.nAvgBytesPerSec, 51, blockAlign));
    r->playerMinAheadBytes = static_cast<int>(PlayerBytes(f.nAvgBytesPerSec, 8, blockAlign));
    // The player list is changed under the soft-sound type's lock in HandleManageArray.
    CriticalSectionRecord* lock = &HandleManageArray[HandleType_SoftSound].Lock;
    CRITICALSECTION_LOCK(lock);
    HandleList_Add(&SoftSoundPlayerList.head, &r->playerListNode, handle, r);
    CRITICALSECTION_UNLOCK(lock);
    return 0;
}

// ---- loading ----

int LoadSoftSound(const SoundLoadParams* params, const char16_t* path, const void* image, std::int64_t bytes,
                  int asyncFlag) {
    if (!SoundSystem_IsStarted()) return -1;
    WaitForActiveWindow();
    const int handle = Handle_Add(HandleType_SoftSound, 0, -1);
    if (handle < 0) return -1;
    if (asyncFlag) {
        char16_t full[kPathUnits];
        const char16_t* packed = nullptr;
        // The path is made full at call time. A null path queues a null string, and the task then
        // reads the memory image.
        if (path) {
            // full[0] is cleared and the last unit forced to 0, so the length scan below ends
            // inside the buffer even if the path call wrote nothing or filled it.
            full[0] = 0;
            File_MakeFullPath(path, full, sizeof full, nullptr);
            full[kPathUnits - 1] = 0;
            std::size_t length = 0;
            while (full[length]) ++length;
            if (length + 1 >= kPathUnits) {  // cut: it would name another file
                DeleteHandle(handle);
                return -1;
            }
            packed = full;
        }
        int size = 0;
        ASyncLoad_PutStruct(nullptr, &size, params, sizeof *params);
        ASyncLoad_PutInt(nullptr, &size, handle);
        ASyncLoad_PutString(nullptr, &size, packed);
        // The sizing pass reserves a 64-bit slot for the image address; the second pass writes the
        // value.
        ASyncLoad_PutInt64(nullptr, &size, 0);
        ASyncLoad_PutInt64(nullptr, &size, bytes);
        ASyncLoadData* entry = ASyncLoad_AllocData(size);
        if (entry) {
            entry->ProcessFunction = AsyncTaskLoadSoftSound;
            int offset = 0;
            ASyncLoad_PutStruct(entry->Data, &offset, params, sizeof *params);
            ASyncLoad_PutInt(entry->Data, &offset, handle);
            ASyncLoad_PutString(entry->Data, &offset, packed);
            ASyncLoad_PutInt64(entry->Data, &offset, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(image)));
            ASyncLoad_PutInt64(entry->Data, &offset, bytes);
            if (ASyncLoad_AddDataForHandle(entry, handle) == 0) return handle;
            DXFREE(entry);
        }
        DeleteHandle(handle);
        return -1;
    }
    if (LoadSoftSoundCore(params, handle, path, image, bytes, nullptr) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int LoadSoftSoundCore(const SoundLoadParams* params, int handle, const char16_t* path, const void* image,
                      std::int64_t bytes, ASyncLoadData*) {
    if (!SoundOutputReady() || !Record(handle, 1)) return -1;
    StreamData stream{};
    // A non-empty path wins; an empty or null path falls back to the memory image.
    if (path && path[0]) {
        const StreamValue file = File_StreamOpen(path, 0, 1, 0);
        if (!file) return -1;
        stream = StreamData{*File_GetStreamDataFunctions(), file};
    } else if (!SoundHandle_OpenMemoryStream(image, bytes, &stream)) {
        Log_AddTextUtf16(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
        return -1;
    }
    SoundConvert converter;
    if (SoundHandle_OpenConverter(&converter, &stream, params) != 0) {
        Log_AddTextUtf16(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
        SoundHandle_CloseStream(&stream);
        return -1;
    }
    Win32::WAVEFORMATEX format{};
    void* pcm = nullptr;
    std::int64_t pcmBytes = 0;
    // The whole source is converted to PCM in one new block. On failure everything opened is
    // closed and any partial block freed.
    if (SoundConvert_ConvertAll(&converter, &format, &pcm, &pcmBytes) != 0) {
        Log_AddTextUtf16(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
        SoundConvert_Close(&converter);
        SoundHandle_CloseStream(&stream);
        if (pcm) DXFREE(pcm);
        return -1;
    }
    SoundConvert_Close(&converter);
    SoundHandle_CloseStream(&stream);
    const int blockAlign = format.nBlockAlign;
    // A trailing partial frame is dropped: 10 PCM bytes with a block of 4 give 2 frames and 8
    // copied bytes.
    const std::int64_t frames = blockAlign > 0 ? pcmBytes / blockAlign : 0;
    // The converted format passes the same checks as a made soft sound; IEEE float output sets
    // isFloat and so 32 bits.
    const int added = blockAlign > 0 ? AddSoftSoundData(handle, 0, format.nChannels, format.wBitsPerSample,
                                                        static_cast<int>(format.nSamplesPerSec),
                                                        format.wFormatTag == Win32::WAVE_FORMAT_IEEE_FLOAT, frames)
                                     : -1;
    if (added != 0) {
        if (pcm) DXFREE(pcm);
        return -1;
    }
    // Fetched again because AddSoftSoundData has just attached the sample block.
    SoftSoundRecord* r = Record(handle, 1);
    if (frames > 0) std::memcpy(r->samples, pcm, static_cast<std::size_t>(frames * blockAlign));
    if (pcm) DXFREE(pcm);
    return 0;
}

// ---- queries ----

int GetSoftSoundFormat(int handle, int* channels, int* bits, int* rate, int* isFloat) {
    if (!SoundSystem_IsStarted()) return -1;
    // Unlike the copy and conversion functions, which fetch with noWait 1, the queries fetch with
    // noWait 0 and so finish a pending load first.
    SoftSoundRecord* r = Record(handle, 0);
    if (!r || r->isPlayer) return -1;
    // Null outputs are skipped, so a caller asks only for what it needs.
    if (channels) *channels = r->format.nChannels;
    if (bits) *bits = r->format.wBitsPerSample;
    if (rate) *rate = static_cast<int>(r->format.nSamplesPerSec);
    if (isFloat) *isFloat = r->format.wFormatTag == Win32::WAVE_FORMAT_IEEE_FLOAT ? 1 : 0;
    return 0;
}

std::int64_t GetSoftSoundSampleCount(int handle) {
    if (!SoundSystem_IsStarted()) return -1;
    SoftSoundRecord* r = Record(handle, 0);
    if (!r || r->isPlayer) return -1;
    return r->sampleCount;
}

int CopySoftSoundData(int source, int destination) {
    if (!SoundSystem_IsStarted()) return -1;
    SoftSoundRecord* s = PlainRecord(source);
    SoftSoundRecord* d = PlainRecord(destination);
    // The sample rate is not compared; the bytes copied are the frames times the source block.
    if (!s || !d || s->sampleCount != d->sampleCount || s->format.nChannels != d->format.nChannels ||
        s->format.wBitsPerSample != d->format.wBitsPerSample || s->format.wFormatTag != d->format.wFormatTag ||
        !s->samples || !d->samples)
        return -1;
    // Copying a handle onto itself succeeds without copying.
    if (s != d && s->sampleCount > 0)
        std::memcpy(d->samples, s->samples, static_cast<std::size_t>(s->sampleCount * s->format.nBlockAlign));
    return 0;
}

int ConvertSoftSoundToFloat(int source, int destination) {
    if (!SoundSystem_IsStarted()) return -1;
    SoftSoundRecord* s = PlainRecord(source);
    SoftSoundRecord* d = PlainRecord(destination);
    if (!s || !d || s->sampleCount != d->sampleCount || s->format.nChannels != d->format.nChannels ||
        s->format.wFormatTag == Win32::WAVE_FORMAT_IEEE_FLOAT || d->format.wFormatTag != Win32::WAVE_FORMAT_IEEE_FLOAT ||
        !s->samples || !d->samples)
        return -1;
    // Every channel of every frame is converted.
    const std::int64_t values = s->sampleCount * s->format.nChannels;
    auto* out = static_cast<float*>(d->samples);
    if (s->format.wBitsPerSample == 8) {
        const auto* in = static_cast<const std::uint8_t*>(s->samples);
        // 8-bit samples are unsigned around 127: 255 gives 1.0, 127 gives 0 and 0 gives -127 /
        // 128.
        for (std::int64_t i = 0; i < values; ++i) out[i] = static_cast<float>(static_cast<int>(in[i]) - 127) / 128.0f;
    } else if (s->format.wBitsPerSample == 16) {
        const auto* in = static_cast<const std::int16_t*>(s->samples);
        // For 16 bits, -32768 gives -1.0 and 32767 gives just under 1.
        for (std::int64_t i = 0; i < values; ++i) out[i] = static_cast<float>(in[i]) / 32768.0f;
    }
    return 0;
}

int ConvertSoftSoundToInt(int source, int destination) {
    if (!SoundSystem_IsStarted()) return -1;
    SoftSoundRecord* s = PlainRecord(source);
    SoftSoundRecord* d = PlainRecord(destination);
    // The source must be 32-bit float and the destination integer PCM, with matching counts and
    // channels.
    if (!s || !d || s->sampleCount != d->sampleCount || s->format.nChannels != d->format.nChannels ||
        s->format.wFormatTag == Win32::WAVE_FORMAT_PCM || s->format.wBitsPerSample != 32 ||
        d->format.wFormatTag != Win32::WAVE_FORMAT_PCM || !s->samples || !d->samples)
        return -1;
    const std::int64_t values = s->sampleCount * s->format.nChannels;
    const auto* in = static_cast<const float*>(s->samples);
    if (d->format.wBitsPerSample == 8) {
        auto* out = static_cast<std::uint8_t*>(d->samples);
        // Scale 128 with offset 127 reverses the 8-bit conversion above, so 0.0 goes back to 127.
        for (std::int64_t i = 0; i < values; ++i) out[i] = static_cast<std::uint8_t>(ToInt(in[i], 128.0f, 127.0f, 0, 255));
    } else if (d->format.wBitsPerSample == 16) {
        auto* out = static_cast<std::int16_t*>(d->samples);
        for (std::int64_t i = 0; i < values; ++i)
            out[i] = static_cast<std::int16_t>(ToInt(in[i], 32768.0f, 0.0f, -32768, 32767));
    }
    return 0;
}

int ReleaseSoftSound(HandleHeader* header) {
    // A player drops its ring, sound buffer and list link; a plain sound drops its samples.
    auto* r = reinterpret_cast<SoftSoundRecord*>(header);
    if (r->isPlayer) {
        RingBuffer_Terminate(&r->playerRing);
        if (r->playerBuffer.valid) ReleaseSoundBuffer(&r->playerBuffer);
        // Unlinked only while both links are set, and the links are cleared afterwards, so a
        // second release leaves the list alone.
        if (r->playerListNode.Prev && r->playerListNode.Next) HandleList_Remove(&r->playerListNode);
        r->playerListNode.Prev = nullptr;
        r->playerListNode.Next = nullptr;
        return 0;
    }
    if (r->samples) DXFREE(r->samples);
    r->samples = nullptr;
    return 0;
}

// ---- the load-time pitch and speed change ----

void StretchLoopArea(SoundLoadParams* params) {
    // Loop positions are scaled by the rate that ApplyLoadPitchAndSpeed stretches the length by.
    // For example, start sample 44100 at rate 1.5 becomes 66150.
    if (!params->timeStretchOn) return;
    const double rate = params->timeStretchRate;
    if (!std::isfinite(rate) || rate <= 0.0) return;
    // Positions only: a negative value keeps its meaning, and a scaled one stays inside 64 bits.
    auto scale = [rate](std::int64_t& position) {
        if (position <= 0) return;
        const double v = std::trunc(static_cast<double>(position) * rate);
        // Results at or above 9.2e18 are pinned there, just below the 64-bit maximum.
        position = v >= 9.2e18 ? static_cast<std::int64_t>(9.2e18) : static_cast<std::int64_t>(v);
    };
    scale(params->loopAreaStartTime);
    scale(params->loopAreaEndTime);
    scale(params->loopAreaStartSample);
    scale(params->loopAreaEndSample);
}

// The source is copied or converted into a float work sound h, which may be pitch-changed and then
// stretched into a new sound. The result is written out as a WAVE image and loaded into
// targetHandle with pitch and stretch switched off.
int ApplyLoadPitchAndSpeed(int targetHandle, const SoundLoadParams* params, int source, int bufferCount,
                           ASyncLoadData* context) {
    int channels = 0, bits = 0, rate = 0, isFloat = 0;
    if (GetSoftSoundFormat(source, &channels, &bits, &rate, &isFloat) != 0) return -1;
    const std::int64_t count = GetSoftSoundSampleCount(source);
    // Every soft sound here is made at once: the next step reads it without waiting for a queued set-up.
    const int h = MakeSoftSound(0, channels, 32, rate, count, 1, -1, 0);
    if (h < 0) return -1;
    int temporary = -1;
    int result = -1;
    void* image = nullptr;
    std::int64_t imageBytes = 0;
    // Work sounds take h as their template (float, 32 bits, h's channels and rate), so only their
    // length is given.
    auto makeLike = [&](std::int64_t frames) { return MakeSoftSound(0, 0, 0, 0, frames, 0, h, 0); };

    do {
        // A float source is copied as it is; an integer source is converted.
        if ((isFloat ? CopySoftSoundData(source, h) : ConvertSoftSoundToFloat(source, h)) != 0) break;
        int current = h;
        if (params->pitchOn) {
            float r = params->pitchRate;
            if (!std::isfinite(r)) {
                result = -3;
                break;
            }
            // Rates above 2 are applied in factors of 2, each pass stretching h to double length
            // and resampling it back; the rest follows below. Rate 5 gives passes of 2, 2 and then
            // 1.25.
            if (r > 2.0f) {
                temporary = makeLike(count * 2);
                if (temporary < 0) {
                    result = -2;
                    break;
                }
                do {
                    StretchSoftSoundToLength(h, temporary);
                    ResampleSoftSoundToLength(temporary, h);
                    r *= 0.5f;
                } while (r > 2.0f);
                DeleteWorkSoftSound(temporary);
                temporary = -1;
            }
            // h is stretched into count x r frames and resampled back into its own count frames,
            // so h keeps its length.
            std::int64_t frames = 0;
            // A rate that ScaledLength refuses leaves temporary at -1, and the function ends with
            // -3.
            if (ScaledLength(count, r, &frames)) temporary = makeLike(frames);
            if (temporary < 0) {
                result = -3;
                break;
            }
            StretchSoftSoundToLength(h, temporary);
            ResampleSoftSoundToLength(temporary, h);
            DeleteWorkSoftSound(temporary);
            temporary = -1;
        }
        // The stretch reads h, which already holds any pitch change. Its length is the original
        // count times the stretch rate, and it becomes the sound written out.
        if (params->timeStretchOn) {
            std::int64_t frames = 0;
            if (ScaledLength(count, params->timeStretchRate, &frames)) temporary = makeLike(frames);
            if (temporary < 0) {
                result = -4;
                break;
            }
            StretchSoftSoundToLength(h, temporary);
            current = temporary;
        }
        SoftSoundRecord* r = Record(current, 0);
        // The sound written out must be plain, and its samples must exist unless it is empty.
        if (!r || r->isPlayer || (!r->samples && r->sampleCount > 0)) {
            result = -5;
            break;
        }
        // 18 is the byte size of a WAVEFORMATEX including cbSize, the format block put into the
        // image.
        if (BuildWaveFileImage(&image, &imageBytes, &r->format, 18, r->samples,
                               r->sampleCount * r->format.nBlockAlign) != 0) {
            image = nullptr;
            result = -6;
            break;
        }
        // A copy of the caller's parameters with loop positions scaled, and pitch and stretch
        // switched off because the image already carries them.
        SoundLoadParams plain = *params;
        StretchLoopArea(&plain);
        plain.dataType = 0;
        plain.pitchOn = 0;
        plain.pitchRate = 1.0f;
        plain.timeStretchOn = 0;
        plain.timeStretchRate = 1.0f;
        if (LoadSoundFromMemImageWithParams(&plain, 0, targetHandle, image, imageBytes, bufferCount, -1, 0,
                                            context) != 0) {
            result = -7;
            break;
        }
        // Each stage has its own code: -1 when the work sound cannot be made or filled, -2 and -3
        // for pitch, -4 stretch, -5 record, -6 image, -7 the final load.
        result = 0;
    } while (false);

    // Clean-up runs on every path; DeleteWorkSoftSound ignores -1, so temporary may already be
    // gone.
    if (image) DXFREE(image);
    DeleteWorkSoftSound(temporary);
    DeleteWorkSoftSound(h);
    return result;
}

}  // namespace RaZod
