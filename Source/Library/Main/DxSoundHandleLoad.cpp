// Sound loading: load settings, whole and streamed sounds from images and files, loop text files, buffers,
// duplicates, WAVE images and the millisecond/sample conversions.
#include <climits>
#include <cstring>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSoftSound.h"
#include "Library/Main/DxSoundHandleInternal.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VeVovori.h"

namespace RaZod {

namespace {

// Decoded sounds that last longer than this many whole seconds are not kept as PCM in memory.
// LoadSoundMemByMemImageBase streams them instead, as data type 2.
constexpr std::int64_t kNormalSoundSecondsMax = 180;

// a x b / d for non-negative magnitudes through a 128-bit product, the sign applied afterwards; held to the
// 64-bit range.
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t d) {
    // A zero divisor gives 0 instead of a fault, which is how SamplesToMilliseconds answers 0 for
    // a rate of 0.
    if (d == 0) return 0;
    // The sign comes only from the three operand signs. The division runs on magnitudes, so the
    // result is truncated toward zero: -7 x 1 / 2 gives -3.
    const bool negative = ((a < 0) ^ (b < 0) ^ (d < 0)) != 0;
    // Negating as unsigned keeps INT64_MIN representable, since its magnitude 2^63 does not fit a
    // signed 64-bit value.
    auto magnitude = [](std::int64_t v) { return v < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(v)
                                                       : static_cast<std::uint64_t>(v); };
    const std::uint64_t ua = magnitude(a), ub = magnitude(b), ud = magnitude(d);
    // Each magnitude is split into 32-bit words, lowest first, for Mul64To128 and Div128By64.
    // product[0] is the lowest word of the product and product[3] the highest.
    const std::uint32_t wa[2] = {static_cast<std::uint32_t>(ua), static_cast<std::uint32_t>(ua >> 32)};
    const std::uint32_t wb[2] = {static_cast<std::uint32_t>(ub), static_cast<std::uint32_t>(ub >> 32)};
    const std::uint32_t wd[2] = {static_cast<std::uint32_t>(ud), static_cast<std::uint32_t>(ud >> 32)};
    std::uint32_t product[4] = {};
    Mul64To128(wa, wb, product);
    // The divider needs a numerator below 2^127; a quotient beyond 64 bits saturates anyway.
    const bool huge = (product[3] & 0x80000000u) != 0;
    std::uint64_t quotient;
    if (huge) {
        quotient = ~std::uint64_t{0};
    } else {
        // The high half divided by d must be 0 for the quotient to fit 64 bits.
        const std::uint64_t high = (static_cast<std::uint64_t>(product[3]) << 32) | product[2];
        // Worked case MulDiv(44100, 1500, 1000): the product 66,150,000 lies in the low words, so
        // high is 0. That is below 1000, the division runs and gives 66,150. When high >= d the
        // quotient would be at least 2^64, so it saturates.
        if (high >= ud) {
            quotient = ~std::uint64_t{0};
        } else {
            std::uint32_t q[2] = {};
            Div128By64(product, wd, q);
            quotient = (static_cast<std::uint64_t>(q[1]) << 32) | q[0];
        }
    }
    // Quotients past INT64_MAX clamp to INT64_MAX, or to INT64_MIN when the sign is negative.
    if (quotient > static_cast<std::uint64_t>(INT64_MAX)) return negative ? INT64_MIN : INT64_MAX;
    const auto result = static_cast<std::int64_t>(quotient);
    return negative ? -result : result;
}

// Accepts null, so cleanup paths can pass blocks that were never allocated.
void FreeBlock(void* block) {
    if (block) DXFREE(block);
}

// Copies the PCM into every buffer of the handle through the buffer locks.
int FillBuffersFromWaveData(SoundHandleRecord* record) {
    // Every buffer gets the same PCM, and the loop stops at SoundBufferMax even if bufferCount
    // says more. A lock or unlock failure ends with -1, leaving the later buffers unfilled.
    for (int i = 0; i < record->bufferCount && i < SoundBufferMax; ++i) {
        SOUNDBUFFER* buffer = &record->buffers[i];
        void* parts[2] = {};
        std::int64_t lengths[2] = {};
        // The lock may answer with the range split into two parts. parts[1] and lengths[1] stay 0
        // when it is not split.
        if (LockSoundBuffer(buffer, 0, record->waveDataBytes, &parts[0], &lengths[0], &parts[1], &lengths[1]) != 0) {
            Log_AddTextUtf16(u"サウンドデータの転送に失敗しました_1");
            return -1;
        }
        const auto* source = static_cast<const unsigned char*>(record->waveData);
        std::int64_t copied = 0;
        for (int p = 0; p < 2; ++p) {
            std::int64_t n = lengths[p];
            // Each part takes at most the PCM still left, so a locked length above waveDataBytes
            // never reads past the source. The copy is skipped where the part already is the
            // source address.
            if (n > record->waveDataBytes - copied) n = record->waveDataBytes - copied;
            if (parts[p] && n > 0 && parts[p] != source + copied) std::memcpy(parts[p], source + copied, static_cast<std::size_t>(n));
            if (n > 0) copied += n;
        }
        // Unlock is given the parts and lengths exactly as the lock returned them, not the copied
        // counts.
        if (UnlockSoundBuffer(buffer, parts[0], lengths[0], parts[1], lengths[1]) != 0) {
            Log_AddTextUtf16(u"サウンドデータの転送に失敗しました_2");
            return -1;
        }
    }
    return 0;
}

// The loop area of the parameters applied to a loaded handle (its result does not change the load's).
void ApplyLoopArea(const SoundLoadParams* params, int handle, ASyncLoadData* context) {
    // The ignore flag wins over any range set in the parameters.
    if (params->ignoreLoopArea) return;
    // A time range takes precedence over a sample range. A range whose start equals its end counts
    // as unset, so 0..0 applies nothing.
    if (params->loopAreaStartTime != params->loopAreaEndTime)
        SetSoundLoopRangeTime(params->loopAreaStartTime, params->loopAreaEndTime, handle, context);
    else if (params->loopAreaStartSample != params->loopAreaEndSample)
        SetSoundLoopRangeSamples(params->loopAreaStartSample, params->loopAreaEndSample, handle, context);
}

// True only when both the time and sample ranges are unset (start equal to end). Only then may the
// converter or a loop text file supply a range.
bool LoopAreaEmpty(const SoundLoadParams* params) {
    return params->loopAreaStartTime == params->loopAreaEndTime &&
           params->loopAreaStartSample == params->loopAreaEndSample;
}

// The third argument tells Handle_Delete whether the deletion happens inside a load that has an
// asynchronous context.
void DeleteSoundHandle(int handle, ASyncLoadData* context) { Handle_Delete(handle, 0, context ? 1 : 0); }

// The cause of the calling thread's last failed load. The first cause found within a load stands; the outer
// load calls clear it at their start and name the leftovers at their end.
thread_local SoundLoadFault LastLoadFault = SoundLoadFault_None;

// A load that answers -1 without a cause noted: no output, or something ran out.
int FailLoad() {
    // Takes effect only when no cause was noted earlier in this load, because NoteSoundLoadFault
    // keeps the first.
    NoteSoundLoadFault(SoundOutputReady() ? SoundLoadFault_NoResources : SoundLoadFault_NoSoundSystem);
    return -1;
}

// Runs the queued half of LoadSoundFromMemImageWithParams. Fields are read back in exactly the
// order they were put, so both lists must change together.
void AsyncTaskLoadSoundMemImage(ASyncLoadData* entry) {
    int offset = 0;
    SoundLoadParams params;
    std::memcpy(&params, ASyncLoad_GetStruct(entry->Data, &offset), sizeof params);
    const int createHandle = ASyncLoad_GetInt(entry->Data, &offset);
    const int handle = ASyncLoad_GetInt(entry->Data, &offset);
    // Only the image address travels through the queue; the bytes were never copied, so the
    // caller's memory must still be valid when this runs.
    const auto* image = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(ASyncLoad_GetInt64(entry->Data, &offset)));
    const std::int64_t bytes = ASyncLoad_GetInt64(entry->Data, &offset);
    const int count = ASyncLoad_GetInt(entry->Data, &offset);
    const int share = ASyncLoad_GetInt(entry->Data, &offset);
    const int result = LoadSoundMemByMemImageBase(&params, handle, image, bytes, count, share, entry);
    // The result is stored on the handle header before the pending-load count drops, so whoever
    // waits on the handle can read it.
    if (HandleHeader* record = Handle_GetRecord(handle)) record->ASyncLoadResult = result;
    Handle_DecASyncLoadCount(handle);
    // On failure only a handle this load created is deleted; a handle supplied by the caller is
    // kept.
    if (result < 0 && createHandle) Handle_Delete(handle, 0, 1);
}

// Queued half of LoadSoundFileWithParams, read in the same field order as it was put. That load
// always creates the handle, so any failure here deletes it.
void AsyncTaskLoadSoundFile(ASyncLoadData* entry) {
    int offset = 0;
    SoundLoadParams params;
    std::memcpy(&params, ASyncLoad_GetStruct(entry->Data, &offset), sizeof params);
    const int handle = ASyncLoad_GetInt(entry->Data, &offset);
    const char16_t* path = ASyncLoad_GetString(entry->Data, &offset);
    const int count = ASyncLoad_GetInt(entry->Data, &offset);
    const int share = ASyncLoad_GetInt(entry->Data, &offset);
    const int result = LoadSoundFileCore(&params, handle, path, count, share, entry);
    if (HandleHeader* record = Handle_GetRecord(handle)) record->ASyncLoadResult = result;
    Handle_DecASyncLoadCount(handle);
    if (result < 0) Handle_Delete(handle, 0, 1);
}

// Reads a run of decimal digits at text[i..]; false when there is none or the number passes 64 bits.
bool ReadNumber(const char16_t* text, int length, int* i, std::int64_t* value) {
    while (*i < length && !(text[*i] >= u'0' && text[*i] <= u'9')) ++*i;
    // Non-digits before the number are skipped, so " = 1234" reads 1234. Reaching the end before
    // any digit fails. On success the index is left just past the last digit.
    if (*i >= length) return false;
    std::int64_t v = 0;
    while (*i < length && text[*i] >= u'0' && text[*i] <= u'9') {
        const int digit = text[*i] - u'0';
        if (v > (INT64_MAX - digit) / 10) return false;  // a number beyond 64 bits makes the text invalid
        v = v * 10 + digit;
        ++*i;
    }
    *value = v;
    return true;
}

// Case-sensitive match of an ASCII keyword at position i. It fails where the text ends before the
// keyword does.
bool KeywordAt(const char16_t* text, int length, int i, const char* keyword) {
    for (int k = 0; keyword[k]; ++k)
        if (i + k >= length || text[i + k] != static_cast<char16_t>(keyword[k])) return false;
    return true;
}

// Linear search of text[from..length); -1 when c does not occur there.
int FindChar(const char16_t* text, int length, int from, char16_t c) {
    for (int i = from; i < length; ++i)
        if (text[i] == c) return i;
    return -1;
}

}  // namespace

// ---- shared helpers ----

bool SoundHandle_LockType() {
    // The flag is read with acquire order, so a true flag also makes the manager's setup visible.
    // When it is false no lock is taken, and the caller must not call SoundHandle_UnlockType.
    HandleManager& m = HandleManageArray[HandleType_Sound];
    if (!std::atomic_ref<int>(m.InitializeFlag).load(std::memory_order_acquire)) return false;
    CRITICALSECTION_LOCK(&m.Lock);
    return true;
}
// Pairs only with a SoundHandle_LockType call that answered true.
void SoundHandle_UnlockType() { CRITICALSECTION_UNLOCK(SoundTypeLock()); }

bool SoundHandle_OpenMemoryStream(const void* image, std::int64_t bytes, StreamData* stream) {
    *stream = {};
    // The stream was zeroed first, so SoundHandle_CloseStream on a failed open does nothing. The
    // size must fit the 32-bit length File_CreateMemoryStream takes.
    if (!image || bytes < 0 || bytes > static_cast<std::int64_t>(UINT32_MAX)) return false;
    MemoryStream* memory = File_CreateMemoryStream(image, static_cast<std::uint32_t>(bytes));
    if (!memory) return false;
    // The function table is copied by value, so the StreamData carries its own Close for
    // SoundHandle_CloseStream.
    stream->Functions = *File_GetMemoryStreamFunctions();
    stream->Stream = reinterpret_cast<StreamValue>(memory);
    return true;
}

void SoundHandle_CloseStream(StreamData* stream) {
    // Closes only when both a Close function and a stream exist. The record is then zeroed, so a
    // second close does nothing.
    if (stream->Functions.Close && stream->Stream) stream->Functions.Close(stream->Stream);
    *stream = {};
}

int SoundHandle_OpenConverter(SoundConvert* converter, const StreamData* stream, const SoundLoadParams* params) {
    // The converter is zeroed before opening, so a failed open leaves it all zero.
    std::memset(converter, 0, sizeof *converter);
    if (SoundConvert_Open(converter, stream, params->converterWords[0], params->converterWords[1],
                          params->converterWords[2]) == 0)
        return 0;
    NoteSoundLoadFault(SoundLoadFault_NotDecodable);
    return -1;
}

// The cause is kept per thread, so loads running on other threads do not overwrite the caller's.
SoundLoadFault GetLastSoundLoadFault() { return LastLoadFault; }

void NoteSoundLoadFault(SoundLoadFault fault) {
    // The first cause in a load stands. Later notes are ignored until an outer load resets the
    // cause to None.
    if (LastLoadFault == SoundLoadFault_None) LastLoadFault = fault;
}

// Answers null when sound output is not ready, the handle is negative, or it names another handle
// type. Otherwise the record comes from Handle_FinishPendingLoad, told by the flag whether the
// caller runs inside an asynchronous load.
SoundHandleRecord* SoundHandle_Record(int handle, ASyncLoadData* context) {
    if (!SoundOutputReady()) return nullptr;
    if (handle < 0 || Handle_GetType(handle) != HandleType_Sound) return nullptr;
    return reinterpret_cast<SoundHandleRecord*>(Handle_FinishPendingLoad(handle, context ? 1 : 0));
}

// ---- settings ----

int SetSoundLoadDataType(int dataType) {
    // Only 0 to 3 are accepted, and 1 is stored as 0, so types 0 and 1 load the same way.
    if (dataType < 0 || dataType > 3) return -1;
    SoundLoadSettings.dataType = dataType == 1 ? 0 : dataType;
    return 0;
}

int SetSoundLoadIgnoreLoopArea(int flag) {
    // Any nonzero value counts as set wherever the flag is tested.
    SoundLoadSettings.ignoreLoopArea = flag;
    return 0;
}

void InitSoundLoadParams(SoundLoadParams* params) {
    *params = SoundLoadSettings;
    // keepOnDeleteAll is always cleared, whatever the settings hold.
    params->keepOnDeleteAll = 0;
    // A whole-memory load (type 0) with a loop range in the settings is switched to streaming,
    // type 2. When loop areas are ignored the type stays 0.
    if (params->dataType == 0 && params->ignoreLoopArea == 0 && !LoopAreaEmpty(params)) params->dataType = 2;
}

// ---- conversions ----

std::int64_t MillisecondsToSamples(int sampleRate, std::int64_t milliseconds) {
    // Example: 44,100 Hz and 1,500 ms give 44,100 x 1,500 / 1,000 = 66,150 samples. The 128-bit
    // product keeps large inputs from overflowing before the division.
    return MulDiv(static_cast<std::int64_t>(sampleRate), milliseconds, 1000);
}

// Example: 66,150 samples at 44,100 Hz give 1,500 ms. Partial milliseconds are dropped, so 100
// samples at 44,100 Hz give 2.
std::int64_t SamplesToMilliseconds(int sampleRate, std::int64_t samples) {
    // A rate of 0 has no time: 0 instead of a division by zero.
    return MulDiv(samples, 1000, static_cast<std::int64_t>(sampleRate));
}

// ---- WAVE images and files ----

int BuildWaveFileImage(void** image, std::int64_t* imageBytes, const void* format, int formatBytes,
                       const void* data, std::int64_t dataBytes) {
    // The image has a 12-byte RIFF/WAVE header, an 8-byte "fmt " chunk header, the format, an
    // 8-byte "data" chunk header and the data. That is 28 bytes plus both payloads, so 16 format
    // bytes and 1,000 data bytes give 1,044.
    const std::int64_t total = dataBytes + formatBytes + 28;
    // The RIFF size field holds total minus 8 in 32 bits, so larger images are refused. In the
    // example above that field is 1,036.
    if (formatBytes < 0 || dataBytes < 0 || total - 8 > static_cast<std::int64_t>(UINT32_MAX)) return -1;
    auto* out = static_cast<unsigned char*>(DXALLOC(static_cast<std::size_t>(total)));
    if (!out) {
        Log_AddTextUtf16(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
        return -1;
    }
    // Writes 32-bit fields little-endian, lowest byte first, as RIFF requires.
    auto put32 = [](unsigned char* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
    };
    std::memcpy(out, "RIFF", 4);
    put32(out + 4, static_cast<std::uint32_t>(total - 8));
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    put32(out + 16, static_cast<std::uint32_t>(formatBytes));
    // A format or data of zero bytes is not copied, so its pointer may be null.
    if (formatBytes > 0) std::memcpy(out + 20, format, static_cast<std::size_t>(formatBytes));
    std::memcpy(out + 20 + formatBytes, "data", 4);
    put32(out + 24 + formatBytes, static_cast<std::uint32_t>(dataBytes));
    if (dataBytes > 0) std::memcpy(out + 28 + formatBytes, data, static_cast<std::size_t>(dataBytes));
    *image = out;
    *imageBytes = total;
    return 0;
}

int LoadWholeFile(const char16_t* path, void** image, std::int64_t* bytes, int logFailure) {
    // On an open failure the file is noted as unreadable even when logging is off.
    const StreamValue stream = File_StreamOpen(path, 0, 1, 0);
    if (!stream) {
        if (logFailure) Log_AddFormatUtf16(u"File Open Error : %s", path);
        NoteSoundLoadFault(SoundLoadFault_FileUnreadable);
        return -1;
    }
    // The size comes from seeking to the end (origin 2) and reading the position, then seeking
    // back to the start (origin 0) before reading.
    File_StreamSeek(stream, 0, 2);
    const std::int64_t size = File_StreamTell(stream);
    File_StreamSeek(stream, 0, 0);
    // At least one byte is allocated, so an empty file still yields a block for the caller to
    // free, with bytes 0.
    void* block = size >= 0 && size < INT64_MAX ? DXALLOC(static_cast<std::size_t>(size > 0 ? size : 1)) : nullptr;
    if (!block) {
        Log_AddFormatUtf16(u"File Load : Memory Alloc Error : %s", path);
        File_StreamClose(stream);
        return -1;
    }
    std::int64_t done = 0;
    while (done < size) {
        // Reads go in pieces of at most 1 GiB (0x40000000) because each read takes a 32-bit count.
        // A read of 0 ends the loop, and the bytes actually read are reported, which may be fewer
        // than the size.
        const std::int64_t chunk = size - done > 0x40000000 ? 0x40000000 : size - done;
        const std::uint32_t got = File_StreamRead(static_cast<unsigned char*>(block) + done, 1,
                                                  static_cast<std::uint32_t>(chunk), stream);
        if (got == 0) break;
        done += got;
    }
    File_StreamClose(stream);
    *image = block;
    *bytes = done;
    return 0;
}

// Builds the loop text name by replacing the last extension with "_loop.txt", so "bgm.ogg" becomes
// "bgm_loop.txt". A path with no '.' keeps all its characters and gets the suffix appended.
int MakeLoopTextFileName(const char16_t* path, char16_t* destination, std::size_t destinationBytes) {
    const std::size_t capacity = destinationBytes / sizeof(char16_t);
    // A destination smaller than one character gets nothing written, not even a terminator.
    if (capacity == 0) return 0;
    std::size_t length = 0;
    while (path[length]) ++length;
    std::size_t stem = length;
    for (std::size_t i = length; i > 0; --i)
        if (path[i - 1] == u'.') {
            stem = i - 1;
            break;
        }
    static const char16_t suffix[] = u"_loop.txt";
    std::size_t out = 0;
    // Both copies stop one character short of capacity, so a long name is cut, never overrun, and
    // always terminated.
    for (std::size_t i = 0; i < stem && out + 1 < capacity; ++i) destination[out++] = path[i];
    for (std::size_t i = 0; suffix[i] && out + 1 < capacity; ++i) destination[out++] = suffix[i];
    destination[out] = 0;
    return 0;
}

int ParseLoopText(const void* data, std::int64_t bytes, std::int64_t* start, std::int64_t* end) {
    const auto* raw = static_cast<const unsigned char*>(data);
    // Shift-JIS is assumed unless a byte-order mark names UTF-16 little-endian (FF FE), UTF-16
    // big-endian (FE FF) or UTF-8 (EF BB BF). The mark itself is skipped.
    int format = DX_CHARCODEFORMAT_SHIFTJIS;
    std::int64_t skip = 0;
    if (bytes >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
        format = DX_CHARCODEFORMAT_UTF16LE;
        skip = 2;
    } else if (bytes >= 2 && raw[0] == 0xFE && raw[1] == 0xFF) {
        format = DX_CHARCODEFORMAT_UTF16BE;
        skip = 2;
    } else if (bytes >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) {
        format = DX_CHARCODEFORMAT_UTF8;
        skip = 3;
    }
    // At most 480 bytes of the converted text are examined.
    char16_t text[256] = {};
    const int unit = Char_GetUnitSize(format);
    // Units are whole characters of the detected unit size. At most 1,024 are converted, into 480
    // bytes, that is 240 char16_t.
    std::int64_t units = (bytes - skip) / unit;
    if (units > 1024) units = 1024;
    if (units > 0)
        Char_ConvertString(raw + skip, static_cast<int>(units), format, text, 480, Char_GetWideCodeFormat());
    // Element 239 is forced to 0, so at most 239 characters are scanned, whatever the conversion
    // wrote.
    text[239] = 0;
    int length = 0;
    while (length < 240 && text[length]) ++length;

    // Only the first capital 'L' in the text is tried, and it must begin "LOOPSTART". An '=' and a
    // number must follow, with more text after the number.
    int i = FindChar(text, length, 0, u'L');
    if (i < 0 || !KeywordAt(text, length, i, "LOOPSTART")) return -1;
    i = FindChar(text, length, i + 9, u'=');
    if (i < 0) return -1;
    ++i;
    std::int64_t first = 0;
    if (!ReadNumber(text, length, &i, &first) || i >= length) return -1;
    // The second keyword is the next 'L' after the first number. LOOPEND gives the end directly;
    // LOOPLENGTH gives a length added to the start. "LOOPSTART=1000 LOOPLENGTH=500" gives
    // 1000..1500, the same as "LOOPSTART=1000 LOOPEND=1500".
    i = FindChar(text, length, i, u'L');
    if (i < 0) return -1;
    bool isLength;
    if (KeywordAt(text, length, i, "LOOPEND")) {
        isLength = false;
        i += 7;
    } else if (KeywordAt(text, length, i, "LOOPLENGTH")) {
        isLength = true;
        i += 10;
    } else {
        return -1;
    }
    i = FindChar(text, length, i, u'=');
    if (i < 0) return -1;
    ++i;
    std::int64_t second = 0;
    if (!ReadNumber(text, length, &i, &second)) return -1;
    if (isLength) {
        // The sum is checked before adding, so a start plus length past 64 bits rejects the text.
        if (second > INT64_MAX - first) return -1;
        second += first;
    }
    // An empty or reversed range is refused, so a successful parse always has start < end.
    if (!(first < second)) return -1;
    *start = first;
    *end = second;
    return 0;
}

int ReadLoopTextFile(const char16_t* path, std::int64_t* start, std::int64_t* end) {
    void* image = nullptr;
    std::int64_t bytes = 0;
    // The file is read with logging off. The whole text is read, parsed and freed here, and the
    // parse result is answered.
    if (LoadWholeFile(path, &image, &bytes, 0) != 0) return -1;
    const int result = ParseLoopText(image, bytes, start, end);
    DXFREE(image);
    return result;
}

// ---- handles and buffers ----

int AddSoundHandle(int is3D, int keepOnDeleteAll, ASyncLoadData*, int wantedHandle) {
    // The handle is added under the Sound type, at wantedHandle when one is asked for. The stream
    // source and buffer user start at -1, meaning none.
    const int handle = Handle_Add(HandleType_Sound, 0, wantedHandle);
    if (handle < 0) return -1;
    auto* record = reinterpret_cast<SoundHandleRecord*>(Handle_GetRecord(handle));
    if (!record) return -1;
    record->is3DSound = is3D;
    record->keepOnDeleteAll = keepOnDeleteAll;
    record->streamSourceHandle = -1;
    record->streamBufferUser = -1;
    // 3D sounds also join Sound3DList, under that list's own lock.
    if (is3D) {
        CRITICALSECTION_LOCK(&Sound3DListLock);
        HandleList_Add(&Sound3DList.head, &record->sound3DListNode, handle, record);
        CRITICALSECTION_UNLOCK(&Sound3DListLock);
    }
    return handle;
}

int CreateSoundBuffers(const Win32::WAVEFORMATEX* format, std::int64_t bytes, int kind, int count, int handle,
                       int sourceHandle, ASyncLoadData* context) {
    SoundHandleRecord* record = SoundHandle_Record(handle, context);
    if (!record) return -1;
    SoundHandleRecord* source = nullptr;
    // With a source handle, the format and size come from the source's record, and only kind 0
    // (whole PCM in memory) may share buffers.
    if (sourceHandle != -1) {
        source = SoundHandle_Record(sourceHandle, context);
        if (!source || kind != 0) return -1;
        format = &source->format;
        bytes = source->waveDataBytes;
    }
    // count is held to 1..SoundBufferMax for kind 0.
    if (count > SoundBufferMax) count = SoundBufferMax;
    if (count < 1) count = 1;
    const int is3D = record->is3DSound;
    // Kind 1 makes a single buffer of the given size whatever count asks, and the handle then
    // joins StreamSoundList below.
    if (kind == 1) {
        if (InitSoundBuffer(&record->buffers[0], bytes, format, nullptr, is3D) != 0) {
            Log_AddTextUtf16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
            return -1;
        }
        record->bufferCount = 1;
    } else {
        int made = 0;
        for (int i = 0; i < count; ++i) {
            int result;
            // Buffer 0 is created from the format unless there is a source. Every other buffer
            // duplicates buffer 0 of the source, or of this record.
            if (i == 0 && !source) {
                result = InitSoundBuffer(&record->buffers[0], bytes, format, nullptr, is3D);
            } else {
                SOUNDBUFFER* from = source ? &source->buffers[0] : &record->buffers[0];
                if (DuplicateSoundBuffer(&record->buffers[i], from, is3D) == 0) {
                    ++made;
                    continue;
                }
                // A failed duplicate past index 0 just ends with fewer buffers. At index 0 (a
                // source's buffer) it falls back to creating a fresh buffer.
                if (i != 0) break;
                result = InitSoundBuffer(&record->buffers[0], bytes, format, nullptr, is3D);
            }
            // On a creation failure the buffers made so far are released and neither kind nor
            // count is recorded.
            if (result != 0) {
                for (int k = 0; k < made; ++k) ReleaseSoundBuffer(&record->buffers[k]);
                Log_AddTextUtf16(u"DirectSoundBuffer の作成に失敗しました\n");
                return -1;
            }
            ++made;
        }
        // bufferCount records the buffers actually made, which is what FillBuffersFromWaveData
        // fills.
        record->bufferCount = made;
    }
    record->kind = kind;
    if (kind == 1) {
        CRITICALSECTION_LOCK(&StreamSoundListLock);
        // The Next test keeps a handle from being added to StreamSoundList twice.
        if (!record->streamListNode.Next) HandleList_Add(&StreamSoundList.head, &record->streamListNode, handle, record);
        CRITICALSECTION_UNLOCK(&StreamSoundListLock);
    }
    return 0;
}

int DuplicateSoundHandle(int handle, int bufferCount) {
    SoundHandleRecord* source = SoundHandle_Record(handle);
    // Only whole in-memory sounds (kind 0) that have a shared reference count can be duplicated.
    if (!source || source->kind != 0 || !source->waveDataRefCount) return -1;
    const int copy = AddSoundHandle(source->is3DSound, source->keepOnDeleteAll, nullptr);
    if (copy < 0) return -1;
    // Both records are looked up again after AddSoundHandle instead of keeping the earlier
    // pointer. If either is gone, the new handle is deleted.
    source = SoundHandle_Record(handle);
    SoundHandleRecord* record = SoundHandle_Record(copy);
    if (!source || !record) {
        Handle_Delete(copy, 0, 0);
        return -1;
    }
    // The copy shares the source's PCM block and reference count instead of copying the data, and
    // the count goes up by one.
    record->format = source->format;
    record->waveData = source->waveData;
    record->waveDataBytes = source->waveDataBytes;
    record->waveDataRefCount = source->waveDataRefCount;
    ++*record->waveDataRefCount;
    int count = bufferCount > SoundBufferMax ? SoundBufferMax : bufferCount;
    // A 3D copy gets one buffer. Otherwise count is cut to SoundBufferMax here and raised to at
    // least 1 in CreateSoundBuffers.
    if (record->is3DSound) count = 1;
    // Passing the source handle makes the new buffers duplicates of the source's first buffer.
    if (CreateSoundBuffers(&record->format, record->waveDataBytes, 0, count, copy, handle, nullptr) != 0) {
        Log_AddTextUtf16(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
        Handle_Delete(copy, 0, 0);
        return -1;
    }
    record->baseFrequency = static_cast<int>(record->format.nSamplesPerSec);
    if (FillBuffersFromWaveData(record) != 0) {
        Handle_Delete(copy, 0, 0);
        return -1;
    }
    return copy;
}

// ---- loading from memory ----

int LoadSoundFromMemImage(const void* image, std::int64_t bytes, int bufferCount, int shareHandle) {
    // Starts from the global settings through InitSoundLoadParams and always creates a new handle.
    // Whether the load is asynchronous comes from the current setting.
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    return LoadSoundFromMemImageWithParams(&params, 1, -1, image, bytes, bufferCount, shareHandle,
                                           ASyncLoad_GetUseFlag(), nullptr);
}

int LoadSoundFromMemImageWithParams(SoundLoadParams* params, int createHandle, int handle, const void* image,
                                    std::int64_t bytes, int bufferCount, int shareHandle, int asyncFlag,
                                    ASyncLoadData* context) {
    // Only an outer call (no context) clears the thread's fault; a call from inside a queued task
    // keeps the cause so far.
    if (!context) LastLoadFault = SoundLoadFault_None;
    if (createHandle) {
        handle = AddSoundHandle(params->is3D, params->keepOnDeleteAll, context);
        if (handle < 0) return FailLoad();
    }
    // The new handle is answered when one was created; loading into the caller's handle answers 0.
    const int answer = createHandle ? handle : 0;
    if (asyncFlag && !context) {
        // A first pass with a null buffer only measures the size, and the second writes the same
        // fields in the same order. The address slot is measured with 0 because only its size
        // counts.
        int size = 0;
        ASyncLoad_PutStruct(nullptr, &size, params, sizeof *params);
        ASyncLoad_PutInt(nullptr, &size, createHandle);
        ASyncLoad_PutInt(nullptr, &size, handle);
        ASyncLoad_PutInt64(nullptr, &size, 0);
        ASyncLoad_PutInt64(nullptr, &size, bytes);
        ASyncLoad_PutInt(nullptr, &size, bufferCount);
        ASyncLoad_PutInt(nullptr, &size, shareHandle);
        ASyncLoadData* entry = ASyncLoad_AllocData(size);
        if (entry) {
            entry->ProcessFunction = AsyncTaskLoadSoundMemImage;
            int offset = 0;
            ASyncLoad_PutStruct(entry->Data, &offset, params, sizeof *params);
            ASyncLoad_PutInt(entry->Data, &offset, createHandle);
            ASyncLoad_PutInt(entry->Data, &offset, handle);
            // Only the address of the image is queued, not its bytes, so the image must outlive
            // the queued load.
            ASyncLoad_PutInt64(entry->Data, &offset,
                               static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(image)));
            ASyncLoad_PutInt64(entry->Data, &offset, bytes);
            ASyncLoad_PutInt(entry->Data, &offset, bufferCount);
            ASyncLoad_PutInt(entry->Data, &offset, shareHandle);
            // On success the handle is answered at once and the load finishes later in
            // AsyncTaskLoadSoundMemImage. Otherwise the entry is freed, a created handle is
            // deleted and the load fails.
            if (ASyncLoad_AddDataForHandle(entry, handle) == 0) return answer;
            DXFREE(entry);
        }
        if (createHandle) Handle_Delete(handle, 0, 0);
        return FailLoad();
    }
    if (LoadSoundMemByMemImageBase(params, handle, image, bytes, bufferCount, shareHandle, context) != 0) {
        if (createHandle) DeleteSoundHandle(handle, context);
        return FailLoad();
    }
    // A successful load clears any cause noted along the way, so GetLastSoundLoadFault then
    // reports None.
    if (!context) LastLoadFault = SoundLoadFault_None;
    return answer;
}

int LoadSoundMemByMemImageBase(SoundLoadParams* params, int handle, const void* image, std::int64_t bytes,
                               int bufferCount, int shareHandle, ASyncLoadData* context) {
    if (!SoundOutputReady()) return FailLoad();
    // More buffers than SoundBufferMax are refused here, while file loads clamp the count instead.
    if (bufferCount > SoundBufferMax) return -1;
    SoundHandleRecord* record = SoundHandle_Record(handle, context);
    if (!record) return -1;
    // No bytes are no sound.
    if (!image || bytes <= 0) {
        NoteSoundLoadFault(SoundLoadFault_NotDecodable);
        return -1;
    }

    // Pitch or time-stretch loads decode through a temporary soft sound handle, which
    // ApplyLoadPitchAndSpeed turns into this handle's data. The soft handle is deleted whatever
    // the outcome, and a negative code is logged by its magnitude.
    if (params->pitchOn || params->timeStretchOn) {
        // Through a soft sound, loaded at once: its data is needed right away.
        const int soft = LoadSoftSound(params, nullptr, image, bytes, 0);
        if (soft < 0) {
            Log_AddTextUtf16(u"LoadSoundMemByMemImageBase Error 1");
            NoteSoundLoadFault(SoundLoadFault_NotDecodable);
            return -1;
        }
        const int code = ApplyLoadPitchAndSpeed(handle, params, soft, bufferCount, context);
        if (code < 0) Log_AddFormatUtf16(u"LoadSoundMemByMemImageBase Error %d", -code);
        Handle_Delete(soft, 0, ASyncLoad_IsLoadingThread());
        return code < 0 ? -1 : 0;
    }

    // Type 0 first decodes the whole image to PCM and keeps it only if the sound suits memory
    // playback.
    if (params->dataType == 0) {
        StreamData stream;
        if (!SoundHandle_OpenMemoryStream(image, bytes, &stream)) {
            Log_AddTextUtf16(u"音声ファイルのＰＣＭへの変換に失敗しました");
            return -1;
        }
        SoundConvert converter;
        if (SoundHandle_OpenConverter(&converter, &stream, params) != 0) {
            SoundHandle_CloseStream(&stream);
            Log_AddTextUtf16(u"音声ファイルのＰＣＭへの変換に失敗しました");
            return -1;
        }
        Win32::WAVEFORMATEX format{};
        void* pcm = nullptr;
        std::int64_t pcmBytes = 0;
        if (SoundConvert_ConvertAll(&converter, &format, &pcm, &pcmBytes) != 0) {
            SoundConvert_Close(&converter);
            SoundHandle_CloseStream(&stream);
            Log_AddTextUtf16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
            return -1;
        }
        std::int64_t loopStart = -1, loopEnd = -1;
        // The converter's own loop area is asked for only when the parameters carry none and loop
        // areas are not ignored. -1 means none was found.
        if (LoopAreaEmpty(params) && params->ignoreLoopArea == 0)
            SoundConvert_GetLoopArea(&converter, &loopStart, &loopEnd);
        SoundConvert_Close(&converter);
        SoundHandle_CloseStream(&stream);

        bool stream2 = false;
        // The sound is streamed instead (type 2) when a loop area was found, the byte rate is 0,
        // it lasts over 180 whole seconds, the PCM passes INT_MAX bytes, or buffers can't be made.
        // For example, 16-bit stereo at 44,100 Hz is 176,400 bytes a second, so 200 s (35,280,000
        // bytes) streams.
        if (loopStart >= 0 && loopEnd >= 0) {
            params->loopAreaStartSample = loopStart;
            params->loopAreaEndSample = loopEnd;
            stream2 = true;
        } else if (format.nAvgBytesPerSec == 0 || pcmBytes / format.nAvgBytesPerSec > kNormalSoundSecondsMax ||
                   pcmBytes > INT_MAX) {
            stream2 = true;
        } else if (CreateSoundBuffers(&format, pcmBytes, 0, bufferCount, handle, -1, context) != 0) {
            stream2 = true;
        }
        if (stream2) {
            // The decoded PCM is dropped and the original image goes on to the stream path below.
            DXFREE(pcm);
            params->dataType = 2;
        } else {
            // The record is looked up again after CreateSoundBuffers before anything is written to
            // it.
            record = SoundHandle_Record(handle, context);
            record->baseFrequency = static_cast<int>(format.nSamplesPerSec);
            // The reference count lives in its own block, shared with every handle
            // DuplicateSoundHandle makes from this one, and starts at 1.
            auto* count = static_cast<int*>(DXALLOC(sizeof(int)));
            if (!count) {
                Log_AddTextUtf16(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
                DXFREE(pcm);
                return -1;
            }
            record->format = format;
            record->waveData = pcm;
            // The INT_MAX test above keeps this narrowing exact.
            record->waveDataBytes = static_cast<int>(pcmBytes);
            record->waveDataRefCount = count;
            *count = 1;
            if (FillBuffersFromWaveData(record) != 0) return -1;
            ApplyLoopArea(params, handle, context);
            return 0;
        }
    }

    // Stream path: the image becomes this handle's stream source and its first data is primed. The
    // loop area is applied last.
    if (AddStreamSoundFromMemImage(params, image, bytes, 0, handle, params->dataType, shareHandle, context) != 0)
        return -1;
    PrimeStreamSound(handle, context);
    ApplyLoopArea(params, handle, context);
    return 0;
}

// ---- loading from files ----

int LoadStreamSoundFile(const char* fileName) {
    // When the narrow and wide formats match, the name is used as it is. Otherwise it is measured,
    // converted into a block with 4 spare bytes, loaded and freed.
    if (!fileName) return -1;
    const int narrow = Char_GetNarrowCodeFormat();
    const int wide = Char_GetWideCodeFormat();
    if (narrow == wide) return LoadStreamSoundFileWide(reinterpret_cast<const char16_t*>(fileName));
    // CHAR_MEASURE_SIZE asks for the needed size without writing anything; 0 or less fails.
    const int needed = Char_ConvertString(fileName, -1, narrow, nullptr, CHAR_MEASURE_SIZE, wide);
    if (needed <= 0) return -1;
    auto* name = static_cast<char16_t*>(DXALLOC(static_cast<std::size_t>(needed) + 4));
    if (!name) return -1;
    Char_ConvertString(fileName, -1, narrow, name, static_cast<std::uint32_t>(needed) + 4, wide);
    const int result = LoadStreamSoundFileWide(name);
    DXFREE(name);
    return result;
}

int LoadStreamSoundFileWide(const char16_t* fileName) {
    if (!fileName) return -1;
    // The global data type is changed for this one load: 3 for names ending in "wav" in any case,
    // 2 otherwise. It is restored afterwards, with 1 stored as 0 as SetSoundLoadDataType does.
    const int saved = SoundLoadSettings.dataType;
    std::size_t length = 0;
    while (fileName[length]) ++length;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    const bool wav = length >= 3 && lower(fileName[length - 3]) == u'w' && lower(fileName[length - 2]) == u'a' &&
                     lower(fileName[length - 1]) == u'v';
    SoundLoadSettings.dataType = wav ? 3 : 2;
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    // Loads with one buffer and no shared handle, always into a new handle.
    const int result = LoadSoundFileWithParams(&params, fileName, 1, -1, ASyncLoad_GetUseFlag(), nullptr);
    SoundLoadSettings.dataType = saved == 1 ? 0 : saved;
    return result;
}

int LoadSoundFileWithParams(SoundLoadParams* params, const char16_t* fileName, int bufferCount, int shareHandle,
                            int asyncFlag, ASyncLoadData* context) {
    if (!context) LastLoadFault = SoundLoadFault_None;
    if (!fileName) return -1;
    // Every file load creates its own handle; this path never loads into an existing one.
    const int handle = AddSoundHandle(params->is3D, params->keepOnDeleteAll, context);
    if (handle < 0) return FailLoad();
    // The full path is cut at 1023 characters. A path that fills the buffer may have been cut, so
    // it is refused and the handle deleted.
    char16_t full[1024];
    File_MakeFullPath(fileName, full, sizeof full, nullptr);
    full[1023] = 0;
    std::size_t length = 0;
    while (full[length]) ++length;
    if (length + 1 >= 1024) {  // cut: it would name another file
        DeleteSoundHandle(handle, context);
        return -1;
    }
    if (asyncFlag && !context) {
        // Same two-pass packing as the memory load, but here the full path string itself is copied
        // into the entry.
        int size = 0;
        ASyncLoad_PutStruct(nullptr, &size, params, sizeof *params);
        ASyncLoad_PutInt(nullptr, &size, handle);
        ASyncLoad_PutString(nullptr, &size, full);
        ASyncLoad_PutInt(nullptr, &size, bufferCount);
        ASyncLoad_PutInt(nullptr, &size, shareHandle);
        ASyncLoadData* entry = ASyncLoad_AllocData(size);
        if (entry) {
            entry->ProcessFunction = AsyncTaskLoadSoundFile;
            int offset = 0;
            ASyncLoad_PutStruct(entry->Data, &offset, params, sizeof *params);
            ASyncLoad_PutInt(entry->Data, &offset, handle);
            ASyncLoad_PutString(entry->Data, &offset, full);
            ASyncLoad_PutInt(entry->Data, &offset, bufferCount);
            ASyncLoad_PutInt(entry->Data, &offset, shareHandle);
            // On success the handle is answered before loading starts; if queuing fails the handle
            // is deleted and the load fails.
            if (ASyncLoad_AddDataForHandle(entry, handle) == 0) return handle;
            DXFREE(entry);
        }
        Handle_Delete(handle, 0, 0);
        return FailLoad();
    }
    if (LoadSoundFileCore(params, handle, full, bufferCount, shareHandle, context) != 0) {
        DeleteSoundHandle(handle, context);
        return FailLoad();
    }
    if (!context) LastLoadFault = SoundLoadFault_None;
    return handle;
}

int LoadSoundFileCore(SoundLoadParams* params, int handle, const char16_t* fullPath, int bufferCount,
                      int shareHandle, ASyncLoadData* context) {
    if (!SoundOutputReady()) return FailLoad();
    if (bufferCount > SoundBufferMax) bufferCount = SoundBufferMax;
    // When no loop range is set, a neighbouring "_loop.txt" file is tried. A range found there
    // also turns a whole-memory load (type 0) into streaming.
    if (LoopAreaEmpty(params) && params->ignoreLoopArea == 0) {
        char16_t loopName[1536];
        MakeLoopTextFileName(fullPath, loopName, sizeof loopName);
        std::int64_t start = 0, end = 0;
        if (ReadLoopTextFile(loopName, &start, &end) == 0) {
            params->loopAreaStartSample = start;
            params->loopAreaEndSample = end;
            if (params->dataType == 0) params->dataType = 2;
        }
    }
    if (params->pitchOn || params->timeStretchOn) {
        // The soft sound is loaded from the path, and ApplyLoadPitchAndSpeed builds this handle's
        // data from it.
        const int soft = LoadSoftSound(params, fullPath, nullptr, 0, 0);
        if (soft < 0) {
            Log_AddFormatUtf16(u"Sound File Load Error 2 : %s", fullPath);
            // The soft sound does not say which: a file that opens was not decodable.
            const StreamValue probe = File_StreamOpen(fullPath, 0, 1, 0);
            if (probe) File_StreamClose(probe);
            NoteSoundLoadFault(probe ? SoundLoadFault_NotDecodable : SoundLoadFault_FileUnreadable);
            return -1;
        }
        const int code = ApplyLoadPitchAndSpeed(handle, params, soft, bufferCount, context);
        Handle_Delete(soft, 0, ASyncLoad_IsLoadingThread());
        if (code < 0) {
            Log_AddFormatUtf16(u"Sound File Setup Error %d : %s", -code, fullPath);
            return -1;
        }
        // The loop range is stretched in a copy, so the caller's parameters stay untouched, and
        // then applied.
        SoundLoadParams stretched = *params;
        StretchLoopArea(&stretched);
        ApplyLoopArea(&stretched, handle, context);
        return 0;
    }
    // Type 0 reads the whole file and takes the memory-image path with no shared handle. The image
    // is freed on both outcomes.
    if (params->dataType == 0) {
        void* image = nullptr;
        std::int64_t bytes = 0;
        if (LoadWholeFile(fullPath, &image, &bytes, 1) != 0) {
            Log_AddFormatUtf16(u"Sound File Load Error : %s", fullPath);
            return -1;
        }
        if (LoadSoundMemByMemImageBase(params, handle, image, bytes, bufferCount, -1, context) == 0) {
            DXFREE(image);
            return 0;
        }
        Log_AddFormatUtf16(u"Sound File Setup Error : %s", fullPath);
        DXFREE(image);
        return -1;
    }
    // Other types stream straight from the file, then prime the stream and apply the loop area, as
    // the memory path does.
    if (AddStreamSoundFromFile(params, fullPath, 0, handle, params->dataType, shareHandle, context) != 0) return -1;
    PrimeStreamSound(handle, context);
    ApplyLoopArea(params, handle, context);
    return 0;
}

// ---- whole streams ----

int ReadWholeStream(StreamData* stream, void** memory, std::int64_t* bytes) {
    // Uses the same size-then-chunks reading as LoadWholeFile, but through the stream's own
    // function table. The stream is left open, positioned wherever reading stopped.
    stream->Functions.Seek(stream->Stream, 0, 2);
    const std::int64_t size = stream->Functions.Tell(stream->Stream);
    stream->Functions.Seek(stream->Stream, 0, 0);
    void* block = size >= 0 && size < INT64_MAX ? DXALLOC(static_cast<std::size_t>(size > 0 ? size : 1)) : nullptr;
    if (!block) {
        Log_AddTextUtf16(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
        return -1;
    }
    std::int64_t done = 0;
    while (done < size) {
        const std::int64_t chunk = size - done > 0x40000000 ? 0x40000000 : size - done;
        const std::uint32_t got = stream->Functions.Read(static_cast<unsigned char*>(block) + done, 1,
                                                         static_cast<std::uint32_t>(chunk), stream->Stream);
        if (got == 0) break;
        done += got;
    }
    *memory = block;
    *bytes = done;
    return 0;
}

void FreeStreamEntry(StreamSoundEntry* entry) {
    // Closes the converter, then the source stream, then frees the memory block. The pointer is
    // cleared, so a later FreeBlock on it does nothing.
    SoundConvert_Close(&entry->converter);
    SoundHandle_CloseStream(&entry->source);
    FreeBlock(entry->memory);
    entry->memory = nullptr;
}

}  // namespace RaZod
