// The archive-aware file system: archive table, path resolution, stream slots, searches, preloading.
#include "Library/Main/DxArchive_Reader.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "Library/Main/DxArchive_Lock.h"
#include "Library/Main/DxArchive_Plain.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxFileWin.h"

namespace RaZod {

namespace {

// One entry of the archive table. RefCount is raised by Archive_OpenOrReuse and lowered by
// DropReference; Archive_CloseUnreferenced(0) closes only entries at 0. Path holds the path the
// archive was opened under, and lookups compare it ignoring ASCII case.
struct ArchiveSlot {
    int RefCount;
    Archive Record;
    char16_t Path[ArchivePathUnits];
};

// Kind chooses the member in use. An archive stream holds one reference on the archive at
// ArchiveSlotIndex, taken by Archive_ResolvePath and dropped in Archive_StreamClose.
struct OpenStreamSlot {
    int Kind;  // 0 plain file, 1 archive
    StreamValue Plain;
    int ArchiveSlotIndex;
    ArchiveStream Stream;
};

// Byte limits in the archive's name code page: the file-name part of a search pattern, including
// its terminator, and an inner path.
constexpr std::size_t kPatternBytes = 1536;
constexpr std::size_t kInnerPathBytes = 4096;

// Directory 0 is where a search starts when the pattern has no folder part. NextIndex runs past
// the directory's files into the "." and ".." entries, and a call resumes from it.
struct ArchiveFind {
    Archive* Owner;
    char Pattern[kPatternBytes];
    std::uint64_t Directory;
    std::uint64_t NextIndex;
};

// The record behind a search handle. An archive search keeps a reference on the archive at Slot
// until Archive_FindClose; a disk search keeps the file layer's handle in Inner.
struct FindRecord {
    int Kind;  // 0 on disk, 1 inside an archive
    int Slot;
    StreamValue Inner;
    ArchiveFind Find;
};

// g_initMutex serialises Initialize and Terminate. EnsureInitialized reads g_initialized without
// taking the mutex.
std::mutex g_initMutex;
std::atomic<int> g_initialized{0};
// The tables hold null for free entries, and each count is the number of non-null entries. The
// functions here change them with the archive lock held.
ArchiveSlot* g_archives[ArchiveTableSize];
int g_archiveCount = 0;
OpenStreamSlot* g_streams[OpenStreamTableSize];
int g_openCount = 0;
// The record of the stream closed last, kept (under the archive lock) for the next open.
OpenStreamSlot* g_spareSlot = nullptr;
// The archive found last: its file's path, the length of its folder part, its slot.
char16_t g_cachePath[ArchivePathUnits];
// g_cacheSlot -1 means nothing is cached. While it is set, Archive_ResolvePath skips the
// folder-by-folder search for paths under the same folder.
std::size_t g_cacheFolderLength = 0;
int g_cacheSlot = -1;

// Registers the stream functions with the file layer during static initialisation;
// Archive_Initialize registers them again.
const int g_registered = [] {
    File_SetArchiveStreamFunctions(&DefaultArchiveStreamFunctions);
    return 0;
}();

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::size_t WideLength(const char16_t* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Only ASCII a-z change; every other unit stays as it is.
void UpperWide(char16_t* text) {
    for (; *text != 0; ++text)
        if (*text >= u'a' && *text <= u'z') *text = static_cast<char16_t>(*text - u'a' + u'A');
}

// Folds ASCII letters only and compares through the terminator, so strings of different lengths
// differ at the shorter one's end.
bool EqualNoCase(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// A null path copies as the empty string. A path of ArchivePathUnits units or more is refused, so
// the terminator always fits.
bool CopyPath(char16_t* destination, const char16_t* path) {
    const std::size_t n = path != nullptr ? WideLength(path) : 0;
    if (n >= ArchivePathUnits) return false;
    if (n > 0) std::memcpy(destination, path, n * sizeof(char16_t));
    destination[n] = 0;
    return true;
}

// The full, upper-case form of a path; false when it does not fit.
bool FullUpperPath(const char16_t* path, char16_t* full) {
    // The full path is built in a buffer twice the final limit, and only then does CopyPath check
    // that it fits.
    char16_t buffer[ArchivePathUnits * 2];
    buffer[0] = 0;
    if (File_MakeFullPath(path, buffer, sizeof buffer, nullptr) != 0) return false;
    if (!CopyPath(full, buffer)) return false;
    UpperWide(full);
    return true;
}

// The narrow text whole into wide (bytes long); false when it does not fit.
bool NarrowToWide(const char* text, char16_t* wide, std::size_t bytes) {
    if (text == nullptr) return false;
    const std::u16string converted = Char_NarrowToWide(text);
    // bytes must cover the terminator too; a 3-unit text needs 8 bytes.
    if ((converted.size() + 1) * sizeof(char16_t) > bytes) return false;
    std::char_traits<char16_t>::copy(wide, converted.c_str(), converted.size() + 1);
    return true;
}

void EnsureInitialized() {
    // The acquire load pairs with the release stores in Archive_Initialize and Archive_Terminate.
    // Two threads racing here both call Archive_Initialize; its mutex lets one run, and the other
    // returns -1.
    if (g_initialized.load(std::memory_order_acquire) == 0) Archive_Initialize();
}

void DropReference(int slot) {
    // An out-of-range or empty slot, or a count already at 0, is ignored, so the count never goes
    // negative. The archive stays open until Archive_CloseUnreferenced.
    if (slot >= 0 && slot < ArchiveTableSize && g_archives[slot] != nullptr && g_archives[slot]->RefCount > 0)
        --g_archives[slot]->RefCount;
}

OpenStreamSlot* SlotOf(StreamValue value) {
    // A stream value carries ArchiveStreamValueTag in the bits above the low 28 and the table
    // index in the low 28, so table index 5 is the tag ORed with 5. Another tag, an index past the
    // table or a free entry gives null.
    if ((value & ~static_cast<StreamValue>(0x0FFFFFFF)) != ArchiveStreamValueTag) return nullptr;
    const StreamValue index = value & 0x0FFFFFFF;
    if (index >= static_cast<StreamValue>(OpenStreamTableSize)) return nullptr;
    return g_streams[index];
}

const char* KeyStringSetting() {
    const ArchiveSettings& s = File_GetArchiveSettings();
    // The key string only counts when its flag is set; otherwise no key is passed.
    return s.KeyStringFlag != 0 ? s.KeyString : nullptr;
}

// Reads the stored table block of an archive file and builds the decoded one.
int LoadTableFromFile(Archive* archive, void* file, std::uint64_t fileSize) {
    // A compressed table runs from TableOffset to the end of the file. A plain table is exactly
    // TableSize bytes and needs that many; a 1000-byte file with TableOffset 900 has 100 stored
    // bytes.
    const ArchiveHeader& h = archive->Header;
    if (h.TableOffset > fileSize) return -1;
    std::uint64_t storedSize = fileSize - h.TableOffset;
    if ((h.Flags & ArchiveFlag_TableNotCompressed) != 0) {
        if (storedSize < h.TableSize) return -1;
        storedSize = h.TableSize;
    }
    // At least one byte is allocated, so an empty table still gets a buffer to pass on.
    auto* stored = static_cast<std::uint8_t*>(DXALLOC(storedSize > 0 ? storedSize : 1));
    if (stored == nullptr) return -1;
    int result = -1;
    if (ArchivePlain_SeekTo(file, static_cast<std::int64_t>(h.TableOffset)) == 0 &&
        ArchivePlain_Read(stored, storedSize, file) == storedSize)
        result = Archive_LoadTable(archive, stored, storedSize);
    DXFREE(stored);
    return result;
}

// ---- searches inside an archive ----

// A name form of the table copied out with a terminator, so a damaged name cannot run past the block.
std::vector<char> TerminatedForm(const std::uint8_t* form, std::size_t bytes) {
    // Four zero bytes follow the copy, which ends the text for any code unit of up to four bytes.
    std::vector<char> out(bytes + 4, 0);
    std::memcpy(out.data(), form, bytes);
    return out;
}

// "." or ".." in the code page's units.
std::vector<char> DotsInCodePage(int dots, int codePage) {
    // Each dot takes one code unit: the unit's last byte in big-endian UTF-16 or UTF-32, its first
    // byte otherwise. ".." in UTF-16BE is the bytes 00 2E 00 2E 00 00, the final unit being the
    // terminator.
    const int unit = Char_GetUnitSize(codePage) > 0 ? Char_GetUnitSize(codePage) : 1;
    const bool big = codePage == DX_CHARCODEFORMAT_UTF16BE || codePage == DX_CHARCODEFORMAT_UTF32BE;
    std::vector<char> out(static_cast<std::size_t>((dots + 1) * unit), 0);
    for (int i = 0; i < dots; ++i) out[static_cast<std::size_t>(i * unit + (big ? unit - 1 : 0))] = '.';
    return out;
}

void FileTimeToDateTime(std::uint64_t fileTime, DateTimeRecord* out) {
    int f[6];
    Archive_FileTimeToFields(fileTime, f);
    *out = DateTimeRecord{f[0], f[1], f[2], f[3], f[4], f[5]};
}

int FindNextInArchive(ArchiveFind* find, FileFindInfo* info) {
    Archive* archive = find->Owner;
    const int cp = archive->NameCodePage;
    ArchiveDirectoryEntry dir;
    if (!Archive_ReadDirectoryEntry(archive, find->Directory, &dir)) return -1;
    // Indexes below FileCount are the directory's files. Index FileCount is ".", and FileCount + 1
    // is "..", which directory 0 does not get.
    const std::uint64_t total = dir.FileCount + (find->Directory == 0 ? 1 : 2);
    while (find->NextIndex < total) {
        const std::uint64_t index = find->NextIndex++;
        if (index < dir.FileCount) {
            ArchiveFileEntry entry;
            if (!Archive_ReadFileEntry(archive, dir.FirstFileOffset + index * ArchiveFileEntrySize, &entry)) return -1;
            // A name record is a 2-byte little-endian unit count, two further bytes, then two
            // forms of 4 × units bytes each. The first form is matched against the upper-cased
            // pattern; the second is shown to the caller. A count of 3 needs 4 + 24 bytes, all
            // checked before either form is read.
            const std::uint64_t at = archive->NameTable + entry.NameOffset;
            if (at + 4 > archive->TableBlockSize) return -1;
            const std::uint8_t* name = archive->TableBlock + at;
            const std::size_t units = static_cast<std::size_t>(name[0] | (name[1] << 8));
            if (at + 4 + 8 * units > archive->TableBlockSize) return -1;
            const std::vector<char> upper = TerminatedForm(name + 4, 4 * units);
            // A non-matching entry is skipped. NextIndex has already moved on, so the next call
            // continues after whatever this one returns.
            if (!Archive_MatchWildcard(upper.data(), find->Pattern, cp)) continue;
            if (info != nullptr) {
                const std::vector<char> stored = TerminatedForm(name + 4 + 4 * units, 4 * units);
                info->Name[0] = 0;
                Char_ConvertString(stored.data(), -1, cp, info->Name, sizeof info->Name, Char_GetWideCodeFormat());
                info->DirFlag = (entry.Attributes & ArchiveAttribute_Directory) != 0 ? 1 : 0;
                info->Size = entry.Size;
                FileTimeToDateTime(entry.CreationTime, &info->CreationTime);
                FileTimeToDateTime(entry.LastWriteTime, &info->LastWriteTime);
            }
            return 0;
        }
        const int dots = index == dir.FileCount ? 1 : 2;
        if (!Archive_MatchWildcard(DotsInCodePage(dots, cp).data(), find->Pattern, cp)) continue;
        if (info != nullptr) {
            *info = FileFindInfo{};
            info->Name[0] = u'.';
            if (dots == 2) info->Name[1] = u'.';
            info->DirFlag = 1;
        }
        return 0;
    }
    return -1;
}

int FindFirstInArchive(Archive* archive, const char* innerPattern, FileFindInfo* info, ArchiveFind* find) {
    while (Archive_CheckIdle(archive) == 0) Archive_SleepMs(0);
    // Before this, the wait yields with 0 ms sleeps until Archive_CheckIdle reports the archive
    // idle.
    const int cp = archive->NameCodePage;
    const int unit = Char_GetUnitSize(cp) > 0 ? Char_GetUnitSize(cp) : 1;
    // Split at the last "\\", "/" or ":".
    std::size_t length = 0, split = 0;
    bool hasSplit = false;
    // Walks the pattern one character at a time in the code page. The terminator is a whole unit
    // of zero bytes, and only single-unit characters are decoded in the code page's byte order and
    // tested as separators. For "DATA\A*.TXT" in a one-byte code page, split is 4, the pattern
    // becomes "A*.TXT" and the folder "DATA".
    for (;;) {
        bool zero = true;
        for (int k = 0; k < unit; ++k) zero = zero && innerPattern[length + static_cast<std::size_t>(k)] == 0;
        if (zero) break;
        int n = Char_GetCharBytes(innerPattern + length, cp);
        if (n < unit) n = unit;
        if (n == unit) {
            const bool big = cp == DX_CHARCODEFORMAT_UTF16BE || cp == DX_CHARCODEFORMAT_UTF32BE;
            std::uint32_t v = 0;
            for (int k = 0; k < unit; ++k)
                v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(innerPattern[length + static_cast<std::size_t>(big ? unit - 1 - k : k)])) << (8 * k);
            if (v == '\\' || v == '/' || v == ':') {
                split = length;
                hasSplit = true;
            }
        }
        length += static_cast<std::size_t>(n);
        // An inner pattern of kInnerPathBytes or more is refused.
        if (length >= kInnerPathBytes) return -1;
    }
    const std::size_t nameStart = hasSplit ? split + static_cast<std::size_t>(unit) : 0;
    // The name part plus one unit of terminator must fit in Pattern.
    if (length - nameStart + static_cast<std::size_t>(unit) > sizeof find->Pattern) return -1;
    std::memset(find->Pattern, 0, sizeof find->Pattern);
    std::memcpy(find->Pattern, innerPattern + nameStart, length - nameStart);
    // ASCII letters only, character by character: the bytes of a multibyte character stay as they are.
    Archive_UpperCaseName(find->Pattern, length - nameStart, cp);
    find->Owner = archive;
    find->Directory = 0;
    find->NextIndex = 0;
    // A separator only in first place leaves the search in directory 0. A folder part is
    // zero-terminated with two units of zero bytes and then entered with Archive_ChangeDirectory.
    if (hasSplit && split > 0) {
        std::vector<char> folder(split + static_cast<std::size_t>(unit) * 2, 0);
        std::memcpy(folder.data(), innerPattern, split);
        if (Archive_ChangeDirectory(archive, folder.data(), &find->Directory) != 0) return -1;
    }
    // Starting from NextIndex 0, the first match is returned through the same routine FindNext
    // uses.
    return FindNextInArchive(find, info);
}

}  // namespace

// Once registered, the file layer sends stream opens, reads, seeks, directory calls and searches
// through these functions.
const StreamFunctions DefaultArchiveStreamFunctions = {
    Archive_StreamOpen,        Archive_StreamClose,       Archive_StreamTell,
    Archive_StreamSeek,        Archive_StreamRead,        Archive_StreamEof,
    Archive_StreamIdleCheck,   Archive_StreamInArchive,   Archive_SetDirectory,
    Archive_GetDirectory,      Archive_GetDirectorySized, Archive_FindFirst,
    Archive_FindNext,          Archive_FindClose,
};

// ---- life ----

int Archive_Initialize() {
    std::lock_guard<std::mutex> guard(g_initMutex);
    // A second initialisation returns -1 and changes nothing.
    if (g_initialized.load() != 0) return -1;
    (void)g_registered;
    File_SetArchiveStreamFunctions(&DefaultArchiveStreamFunctions);
    ArchiveLock_Create();
    ArchiveLock_Enter(__FILE__, __LINE__);
    // Archives left in the table with no references are closed before use.
    Archive_CloseUnreferenced(0);
    ArchiveLock_Leave();
    // The release store comes after the lock and table are ready, so EnsureInitialized sees a
    // finished setup.
    g_initialized.store(1, std::memory_order_release);
    return 0;
}

int Archive_Terminate() {
    std::lock_guard<std::mutex> guard(g_initMutex);
    if (g_initialized.load() == 0) return -1;
    ArchiveLock_Enter(__FILE__, __LINE__);
    // Streams still open would point at archives that are about to go: close them first.
    for (int i = 0; i < OpenStreamTableSize; ++i) {
        OpenStreamSlot* slot = g_streams[i];
        if (slot == nullptr) continue;
        if (slot->Kind == 1) ArchiveStream_Close(&slot->Stream);
        else File_ReadOnlyClose(slot->Plain);
        DXFREE(slot);
        g_streams[i] = nullptr;
    }
    g_openCount = 0;
    if (g_spareSlot != nullptr) DXFREE(g_spareSlot);
    g_spareSlot = nullptr;
    // force 1 closes every archive whatever its count, after the streams holding references are
    // gone.
    Archive_CloseUnreferenced(1);
    // The cached slot no longer exists, so Archive_ResolvePath must not reuse it.
    g_cacheSlot = -1;
    g_cacheFolderLength = 0;
    ArchiveLock_Leave();
    // The lock is deleted only after leaving it; the flag is cleared last.
    ArchiveLock_Delete();
    g_initialized.store(0, std::memory_order_release);
    return 0;
}

// ---- opening archive files ----

int Archive_OpenFromFile(Archive* archive, const char16_t* path, const char* keyString) {
    // An archive that already holds a file or an image is refused. Each later failure closes the
    // file and clears the record.
    if (archive == nullptr || archive->File != nullptr || archive->Image != nullptr) return -1;
    Archive_Clear(archive);
    if (!CopyPath(archive->Path, path)) return -1;
    Archive_SetKey(archive, keyString);
    void* file = ArchivePlain_Open(path, 0);
    if (file == nullptr) {
        Archive_Clear(archive);
        return -1;
    }
    std::uint8_t header[ArchiveHeaderSize];
    const std::int64_t size = ArchivePlain_Size(file);
    if (size < ArchiveHeaderSize || ArchivePlain_Read(header, ArchiveHeaderSize, file) != ArchiveHeaderSize ||
        !Archive_ParseHeader(header, &archive->Header)) {
        ArchivePlain_Close(file);
        Archive_Clear(archive);
        return -1;
    }
    archive->NoKey = (archive->Header.Flags & ArchiveFlag_NoKey) != 0 ? 1 : 0;
    archive->NameCodePage = Archive_AcceptCodePage(archive->Header.CodePage);
    // Data may lie anywhere in the whole file, so the limit is the file's size.
    archive->DataLimit = static_cast<std::uint64_t>(size);
    if (LoadTableFromFile(archive, file, static_cast<std::uint64_t>(size)) != 0) {
        ArchivePlain_Close(file);
        Archive_Clear(archive);
        return -1;
    }
    // The file stays open in the record, and InMemory 0 marks this file-backed form.
    archive->File = file;
    archive->InMemory = 0;
    return 0;
}

int Archive_OpenFromFileToMemory(Archive* archive, const char16_t* path, const char* keyString, int asyncFlag) {
    // The header and table are parsed from one image of the whole file. The open file is then
    // handed over as PendingFile with LoadPending set.
    if (archive == nullptr || archive->File != nullptr || archive->Image != nullptr) return -1;
    Archive_Clear(archive);
    if (!CopyPath(archive->Path, path)) return -1;
    Archive_SetKey(archive, keyString);
    void* file = ArchivePlain_Open(path, 0);
    if (file == nullptr) {
        Archive_Clear(archive);
        return -1;
    }
    const std::int64_t size = ArchivePlain_Size(file);
    std::uint8_t* image = size >= ArchiveHeaderSize ? static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(size))) : nullptr;
    bool ok = image != nullptr && ArchivePlain_Read(image, static_cast<std::uint64_t>(size), file) == static_cast<std::uint64_t>(size) &&
              Archive_ParseHeader(image, &archive->Header);
    if (ok) {
        archive->NoKey = (archive->Header.Flags & ArchiveFlag_NoKey) != 0 ? 1 : 0;
        archive->NameCodePage = Archive_AcceptCodePage(archive->Header.CodePage);
        archive->DataLimit = static_cast<std::uint64_t>(size);
        const ArchiveHeader& h = archive->Header;
        // stored size is the image from TableOffset to the end, or TableSize for a plain table. An
        // offset past the end, or a plain table longer than what remains, gives 0, and 0 fails a
        // compressed table at once.
        std::uint64_t storedSize = h.TableOffset <= static_cast<std::uint64_t>(size) ? static_cast<std::uint64_t>(size) - h.TableOffset : 0;
        if ((h.Flags & ArchiveFlag_TableNotCompressed) != 0) storedSize = storedSize >= h.TableSize ? h.TableSize : 0;
        ok = storedSize > 0 || (h.Flags & ArchiveFlag_TableNotCompressed) != 0;
        auto* stored = ok ? static_cast<std::uint8_t*>(DXALLOC(storedSize > 0 ? storedSize : 1)) : nullptr;
        ok = ok && stored != nullptr && h.TableOffset <= static_cast<std::uint64_t>(size);
        if (ok) {
            std::memcpy(stored, image + h.TableOffset, static_cast<std::size_t>(storedSize));
            // A plain table passes only when all TableSize bytes were there; after the size fell
            // to 0 that holds only for TableSize 0.
            ok = (h.Flags & ArchiveFlag_TableNotCompressed) == 0 || storedSize >= h.TableSize;
            ok = ok && Archive_LoadTable(archive, stored, storedSize) == 0;
        }
        if (stored != nullptr) DXFREE(stored);
    }
    if (!ok) {
        if (image != nullptr) DXFREE(image);
        ArchivePlain_Close(file);
        Archive_Clear(archive);
        return -1;
    }
    archive->Image = image;
    archive->ImageSize = size;
    archive->PendingFile = file;
    archive->LoadPending = 1;
    archive->InMemory = 1;
    archive->FromCallerMemory = 0;
    archive->CopyFlag = 0;
    archive->KeepScrambled = 0;
    // Without asyncFlag the call returns only once Archive_CheckIdle reports idle.
    if (asyncFlag == 0)
        while (Archive_CheckIdle(archive) == 0) Archive_SleepMs(0);
    return 0;
}

// ---- the archive table ----

int Archive_OpenOrReuse(const char16_t* path, void* image, std::int64_t size, int copyFlag, int keepScrambled,
                        int slotHint, int toMemory, int asyncFlag) {
    // Its callers here hold the archive lock. The hint is tried first with an exact,
    // case-sensitive match; then the case-insensitive table search; only then is a new slot
    // opened. Each path adds one reference.
    if (slotHint >= 0 && slotHint < ArchiveTableSize && g_archives[slotHint] != nullptr &&
        WideLength(path) == WideLength(g_archives[slotHint]->Path) &&
        std::memcmp(path, g_archives[slotHint]->Path, WideLength(path) * sizeof(char16_t)) == 0) {
        ++g_archives[slotHint]->RefCount;
        return slotHint;
    }
    const int existing = Archive_FindArchiveByPath(path);
    if (existing >= 0) {
        ++g_archives[existing]->RefCount;
        return existing;
    }
    // With a full table, unreferenced archives are closed to make room before giving up.
    if (g_archiveCount >= ArchiveTableSize) {
        Archive_CloseUnreferenced(0);
        if (g_archiveCount >= ArchiveTableSize) return -1;
    }
    auto* slot = static_cast<ArchiveSlot*>(DXALLOC(sizeof(ArchiveSlot)));
    if (slot == nullptr) return -1;
    Archive_Clear(&slot->Record);
    if (!CopyPath(slot->Path, path)) {
        DXFREE(slot);
        return -1;
    }
    const char* key = KeyStringSetting();
    int result;
    // An image from the caller takes precedence; otherwise toMemory chooses a whole-file load over
    // file-backed reading.
    if (image != nullptr) result = Archive_OpenFromMemory(&slot->Record, image, size, copyFlag, keepScrambled, key, path);
    else if (toMemory != 0) result = Archive_OpenFromFileToMemory(&slot->Record, path, key, asyncFlag);
    else result = Archive_OpenFromFile(&slot->Record, path, key);
    if (result != 0) {
        DXFREE(slot);
        return -1;
    }
    for (int i = 0; i < ArchiveTableSize; ++i) {
        if (g_archives[i] == nullptr) {
            slot->RefCount = 1;
            g_archives[i] = slot;
            ++g_archiveCount;
            return i;
        }
    }
    Archive_Close(&slot->Record);
    DXFREE(slot);
    return -1;
}

int Archive_FindArchiveByPath(const char16_t* path) {
    for (int i = 0; i < ArchiveTableSize; ++i)
        if (g_archives[i] != nullptr && EqualNoCase(g_archives[i]->Path, path)) return i;
    return -1;
}

int Archive_CloseUnreferenced(int force) {
    // Returns how many occupied entries were looked at, closed ones included. force 0 closes only
    // entries at count 0.
    int looked = 0;
    for (int i = 0; i < ArchiveTableSize; ++i) {
        ArchiveSlot* slot = g_archives[i];
        if (slot == nullptr) continue;
        ++looked;
        if (force == 0 && slot->RefCount > 0) continue;
        Archive_Close(&slot->Record);
        DXFREE(slot);
        g_archives[i] = nullptr;
        --g_archiveCount;
    }
    return looked;
}

int Archive_GetReferenceCount(const char16_t* path) {
    EnsureInitialized();
    char16_t full[ArchivePathUnits];
    if (!FullUpperPath(path, full)) return -1;
    ArchiveLock_Enter(__FILE__, __LINE__);
    const int slot = Archive_FindArchiveByPath(full);
    // -1 when the path does not fit or no archive is open under it.
    const int count = slot >= 0 ? g_archives[slot]->RefCount : -1;
    ArchiveLock_Leave();
    return count;
}

int Archive_ResolvePath(const char16_t* path, int* slot, char* innerPath, std::size_t innerPathBytes) {
    // On success *slot holds the archive with one more reference, which the caller must drop.
    // innerPath receives the rest of the path in the archive's name code page.
    char16_t full[ArchivePathUnits];
    if (path == nullptr || !FullUpperPath(path, full)) return -1;
    const std::size_t length = WideLength(full);
    const ArchiveSettings& settings = File_GetArchiveSettings();
    // With no extension set, "DUZ" is used.
    const char16_t* extension = settings.ExtensionLength > 0 ? settings.Extension : u"DUZ";
    const std::size_t extensionLength = WideLength(extension);

    int found = -1;
    std::size_t innerStart = 0;
    // The cache applies when the path starts with the cached folder followed by a separator.
    // Cached folder C:\GAME\DATA, 12 units, matches C:\GAME\DATA\IMG\A.PNG, and the inner path
    // starts at index 13.
    if (g_cacheSlot >= 0 && g_cacheFolderLength < length && IsSeparator(full[g_cacheFolderLength]) &&
        std::memcmp(full, g_cachePath, g_cacheFolderLength * sizeof(char16_t)) == 0) {
        found = Archive_OpenOrReuse(g_cachePath, nullptr, 0, 0, 0, g_cacheSlot, 0, 0);
        if (found < 0) return -1;
        innerStart = g_cacheFolderLength + 1;
    } else {
        // Every folder of the path in turn, from the top: FOLDER.EXT beside it may stand for it. A network
        // path keeps its two leading separators, a Linux full path its leading "/".
        std::size_t i = 0;
        if (length >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) i = 2;
        else if (length >= 1 && IsSeparator(full[0])) i = 1;
        for (;;) {
            std::size_t j = i;
            while (j < length && !IsSeparator(full[j])) ++j;
            // For C:\GAME\DATA\A.PNG the candidates are C:.DUZ, C:\GAME.DUZ and C:\GAME\DATA.DUZ
            // in turn. A.PNG is never tried, and if no candidate opens the result is -1.
            if (j >= length || j == i) return -1;  // the last component is never an archive; no empty folders
            if (j + 1 + extensionLength >= ArchivePathUnits) return -1;
            char16_t candidate[ArchivePathUnits];
            std::memcpy(candidate, full, j * sizeof(char16_t));
            candidate[j] = u'.';
            std::memcpy(candidate + j + 1, extension, (extensionLength + 1) * sizeof(char16_t));
            found = Archive_OpenOrReuse(candidate, nullptr, 0, 0, 0, -1, 0, 0);
            if (found >= 0) {
                // Only a successful folder search refreshes the cache.
                std::memcpy(g_cachePath, candidate, sizeof candidate);
                g_cacheFolderLength = j;
                g_cacheSlot = found;
                innerStart = j + 1;
                break;
            }
            i = j + 1;
        }
    }
    if (innerPath != nullptr) {
        const int codePage = g_archives[found]->Record.NameCodePage;
        // The needed size is measured first. If the conversion cannot fit, the reference just
        // taken is dropped, since the caller never receives the slot.
        const int needed = Char_ConvertString(full + innerStart, -1, Char_GetWideCodeFormat(), nullptr, CHAR_MEASURE_SIZE, codePage);
        if (needed <= 0 || static_cast<std::size_t>(needed) > innerPathBytes) {
            DropReference(found);
            return -1;
        }
        Char_ConvertString(full + innerStart, -1, Char_GetWideCodeFormat(), innerPath, static_cast<std::uint32_t>(innerPathBytes), codePage);
    }
    *slot = found;
    return 0;
}

// ---- public ----

int PreloadArchive(const char* path, int asyncFlag) {
    EnsureInitialized();
    char16_t wide[ArchivePathUnits];
    char16_t full[ArchivePathUnits];
    if (!NarrowToWide(path, wide, sizeof wide) || !FullUpperPath(wide, full)) return -1;
    ArchiveLock_Enter(__FILE__, __LINE__);
    // toMemory 1: an archive not yet in the table is loaded whole. An archive already there, even
    // one read from its file, only gains a reference, which ReleaseArchive drops.
    const int slot = Archive_OpenOrReuse(full, nullptr, 0, 0, 0, -1, 1, asyncFlag);
    ArchiveLock_Leave();
    return slot >= 0 ? 0 : -1;
}

int ReleaseArchive(const char* path) {
    EnsureInitialized();
    char16_t wide[ArchivePathUnits];
    char16_t full[ArchivePathUnits];
    // Returns 0 in every case.
    if (!NarrowToWide(path, wide, sizeof wide) || !FullUpperPath(wide, full)) return 0;
    ArchiveLock_Enter(__FILE__, __LINE__);
    const int slot = Archive_FindArchiveByPath(full);
    if (slot >= 0) {
        DropReference(slot);
        // Every archive left at count 0 is closed here, not only this one.
        Archive_CloseUnreferenced(0);
    }
    ArchiveLock_Leave();
    return 0;
}

// ---- streams ----

StreamValue Archive_StreamOpen(const char16_t* path, int useCache, int, int asyncRead) {
    EnsureInitialized();
    ArchiveLock_Enter(__FILE__, __LINE__);
    // When g_openCount is at the limit, the call logs and returns 0.
    if (g_openCount >= OpenStreamTableSize) {
        ArchiveLock_Leave();
        Log_AddTextUtf16(u"同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int index = 0;
    while (index < OpenStreamTableSize && g_streams[index] != nullptr) ++index;
    OpenStreamSlot* slot = nullptr;
    if (index < OpenStreamTableSize) {
        // A spare record left by an earlier close or failed open is cleared and reused before
        // allocating a new one.
        if (g_spareSlot != nullptr) {
            slot = g_spareSlot;
            g_spareSlot = nullptr;
            std::memset(static_cast<void*>(slot), 0, sizeof *slot);
        } else {
            slot = static_cast<OpenStreamSlot*>(DXCALLOC(sizeof(OpenStreamSlot)));
        }
    }
    if (slot == nullptr) {
        ArchiveLock_Leave();
        Log_AddTextUtf16(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    // If the path resolves to an archive but the file is not inside it, the reference ResolvePath
    // took is dropped.
    auto tryArchive = [&] {
        int archiveSlot = -1;
        char inner[kInnerPathBytes];
        if (Archive_ResolvePath(path, &archiveSlot, inner, sizeof inner) != 0) return false;
        if (ArchiveStream_Open(&slot->Stream, &g_archives[archiveSlot]->Record, inner, asyncRead) == 0) {
            slot->Kind = 1;
            slot->ArchiveSlotIndex = archiveSlot;
            return true;
        }
        DropReference(archiveSlot);
        return false;
    };
    auto tryPlain = [&] {
        const StreamValue file = File_ReadOnlyOpen(path, useCache, 1, asyncRead);
        if (file == 0) return false;
        slot->Kind = 0;
        slot->Plain = file;
        return true;
    };
    // LooseFilesFirst chooses whether a file on disk or one inside an archive wins when both
    // exist.
    const bool opened = File_GetArchiveSettings().LooseFilesFirst != 0 ? (tryPlain() || tryArchive()) : (tryArchive() || tryPlain());
    if (!opened) {
        // The unused record becomes the spare if there is none; otherwise it is freed.
        if (g_spareSlot == nullptr) g_spareSlot = slot;
        else DXFREE(slot);
        ArchiveLock_Leave();
        return 0;
    }
    g_streams[index] = slot;
    ++g_openCount;
    ArchiveLock_Leave();
    // The returned value is the table index combined with ArchiveStreamValueTag, which SlotOf
    // decodes.
    return static_cast<StreamValue>(index) | ArchiveStreamValueTag;
}

int Archive_StreamClose(StreamValue stream) {
    EnsureInitialized();
    ArchiveLock_Enter(__FILE__, __LINE__);
    OpenStreamSlot* slot = SlotOf(stream);
    if (slot == nullptr) {
        ArchiveLock_Leave();
        return -1;
    }
    if (slot->Kind == 1) {
        ArchiveStream_Close(&slot->Stream);
        DropReference(slot->ArchiveSlotIndex);
    } else {
        File_ReadOnlyClose(slot->Plain);
    }
    if (g_spareSlot == nullptr) g_spareSlot = slot;
    else DXFREE(slot);
    // The table entry is found again from the low 28 bits of the value.
    g_streams[stream & 0x0FFFFFFF] = nullptr;
    --g_openCount;
    ArchiveLock_Leave();
    return 0;
}

std::int64_t Archive_StreamTell(StreamValue stream) {
    // Tell, Seek, Read, Eof, IdleCheck and InArchive look the slot up without taking the archive
    // lock.
    OpenStreamSlot* slot = SlotOf(stream);
    if (slot == nullptr) return -1;
    return slot->Kind == 1 ? ArchiveStream_Tell(&slot->Stream) : File_ReadOnlyTell(slot->Plain);
}

int Archive_StreamSeek(StreamValue stream, std::int64_t offset, int origin) {
    OpenStreamSlot* slot = SlotOf(stream);
    if (slot == nullptr) return -1;
    return slot->Kind == 1 ? ArchiveStream_Seek(&slot->Stream, offset, origin) : File_ReadOnlySeek(slot->Plain, offset, origin);
}

std::uint32_t Archive_StreamRead(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue stream) {
    OpenStreamSlot* slot = SlotOf(stream);
    if (slot == nullptr) return 0;  // nothing read, rather than an element count of 4 billion
    if (slot->Kind == 0) return File_ReadOnlyRead(buffer, elementSize, count, slot->Plain);
    if (elementSize == 0) return 0;
    // The byte count is computed in 64 bits, so 4 × 0x40000000 does not wrap. A trailing part of
    // an element is not counted: 10 bytes with elementSize 4 gives 2.
    const std::int64_t bytes = ArchiveStream_Read(&slot->Stream, buffer, static_cast<std::int64_t>(elementSize) * count);
    return static_cast<std::uint32_t>(bytes / elementSize);
}

int Archive_StreamEof(StreamValue stream) {
    OpenStreamSlot* slot = SlotOf(stream);
    if (slot == nullptr) return -1;
    return slot->Kind == 1 ? ArchiveStream_Eof(&slot->Stream) : File_ReadOnlyEof(slot->Plain);
}

int Archive_StreamIdleCheck(StreamValue stream) {
    OpenStreamSlot* slot = SlotOf(stream);
    if (slot == nullptr) return -1;
    return slot->Kind == 1 ? ArchiveStream_IdleCheck(&slot->Stream) : File_ReadOnlyIdleCheck(slot->Plain);
}

int Archive_StreamInArchive(StreamValue stream) {
    OpenStreamSlot* slot = SlotOf(stream);
    // 1 for a stream inside an archive, 0 for a plain file, -1 for an unknown value.
    return slot == nullptr ? -1 : slot->Kind;
}

// The process's current directory, in the wide format.
int Archive_SetDirectory(const char16_t* path) { return Char_SetCurrentDirectory(path); }
// Without a size, the largest count the clamp below allows is passed.
int Archive_GetDirectory(char16_t* buffer) { return Archive_GetDirectorySized(buffer, 0x7FFFFFFF); }
int Archive_GetDirectorySized(char16_t* buffer, std::size_t bufferBytes) {
    if (buffer == nullptr) return -1;
    const std::uint32_t size = bufferBytes > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<std::uint32_t>(bufferBytes);
    Char_GetCurrentDirectory(buffer, size);
    return 0;
}

// ---- searches ----

StreamValue Archive_FindFirst(const char16_t* pattern, FileFindInfo* info) {
    EnsureInitialized();
    // The record is allocated before the lock is taken. A path that resolves into an archive is
    // searched there; any other pattern goes to the file layer.
    auto* record = static_cast<FindRecord*>(DXCALLOC(sizeof(FindRecord)));
    if (record == nullptr) return StreamFindNone;
    ArchiveLock_Enter(__FILE__, __LINE__);
    int slot = -1;
    char inner[kInnerPathBytes];
    bool ok;
    if (Archive_ResolvePath(pattern, &slot, inner, sizeof inner) == 0) {
        record->Kind = 1;
        record->Slot = slot;
        ok = FindFirstInArchive(&g_archives[slot]->Record, inner, info, &record->Find) == 0;
        // A failed archive search drops the reference ResolvePath took.
        if (!ok) DropReference(slot);
    } else {
        record->Kind = 0;
        record->Inner = File_ReadOnlyFindFirst(pattern, info);
        ok = record->Inner != StreamFindNone;
    }
    ArchiveLock_Leave();
    if (!ok) {
        DXFREE(record);
        return StreamFindNone;
    }
    // The search handle is the record's address, and FindNext and FindClose cast it back.
    return reinterpret_cast<StreamValue>(record);
}

int Archive_FindNext(StreamValue find, FileFindInfo* info) {
    // FindNext takes no archive lock.
    if (find == 0 || find == StreamFindNone) return -1;
    auto* record = reinterpret_cast<FindRecord*>(find);
    return record->Kind == 1 ? FindNextInArchive(&record->Find, info) : File_ReadOnlyFindNext(record->Inner, info);
}

int Archive_FindClose(StreamValue find) {
    if (find == 0 || find == StreamFindNone) return -1;
    auto* record = reinterpret_cast<FindRecord*>(find);
    // Closing an archive search drops its reference but leaves the archive open. If the file
    // layer's close fails, -1 is returned and the record is kept.
    if (record->Kind == 1) {
        ArchiveLock_Enter(__FILE__, __LINE__);
        DropReference(record->Slot);
        ArchiveLock_Leave();
    } else if (File_ReadOnlyFindClose(record->Inner) != 0) {
        return -1;
    }
    DXFREE(record);
    return 0;
}

}  // namespace RaZod
