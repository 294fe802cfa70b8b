// The file layer's tables and streams: the active stream-function table, memory streams, narrow tables,
// archive settings, path helpers, finds and sizes by path.
#include "Library/Main/DxFile.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxFileWin.h"

namespace RaZod {

namespace {

int PlainInArchiveDefault(StreamValue) { return 0; }

// The active table. It starts as the archive-aware default, which is the plain table until the archive layer
// sets its own; constant-initialised, so it is valid before any code runs.
StreamFunctions s_active = {
    File_ReadOnlyOpen,         File_ReadOnlyClose,        File_ReadOnlyTell,
    File_ReadOnlySeek,         File_ReadOnlyRead,         File_ReadOnlyEof,
    File_ReadOnlyIdleCheck,    PlainInArchiveDefault,     File_ReadOnlySetDirectory,
    File_ReadOnlyGetDirectory, File_ReadOnlyGetDirectorySized, File_ReadOnlyFindFirst,
    File_ReadOnlyFindNext,     File_ReadOnlyFindClose,
};

const StreamFunctions* s_archiveTable = nullptr;
ArchiveSettings s_settings = {};
StreamFunctionsA s_callerTableA = {};

std::int64_t FileStreamTell(StreamValue s) { return s_active.Tell(s); }
int FileStreamSeek(StreamValue s, std::int64_t offset, int origin) { return s_active.Seek(s, offset, origin); }
std::uint32_t FileStreamRead(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue s) {
    return s_active.Read(buffer, elementSize, count, s);
}
int FileStreamEof(StreamValue s) { return s_active.Eof(s); }
int FileStreamIdleCheck(StreamValue s) { return s_active.IdleCheck(s); }
int FileStreamClose(StreamValue s) { return s_active.Close(s); }

int MemoryStreamIdleCheck(StreamValue) { return 1; }

StreamDataFunctions s_fileStreamDataFunctions = {FileStreamTell, FileStreamSeek,      FileStreamRead,
                                                 FileStreamEof,  FileStreamIdleCheck, FileStreamClose};
StreamDataFunctions s_memoryStreamDataFunctions = {File_MemoryStreamTell, File_MemoryStreamSeek,
                                                   File_MemoryStreamRead, File_MemoryStreamEof,
                                                   MemoryStreamIdleCheck, File_MemoryStreamClose};

const StreamFunctions* DefaultForSetting() {
    if (s_settings.PlainFilesOnly || s_archiveTable == nullptr) return &DefaultPlainStreamFunctions;
    return s_archiveTable;
}

// Wide to narrow in the library's formats, bounded by the buffer and always terminated.
void ToNarrow(const char16_t* source, char* destination, std::size_t bytes) {
    // Writing the terminator first means a null source leaves an empty string instead of stale
    // bytes.
    destination[0] = 0;
    if (source == nullptr) return;
    Char_ConvertString(source, -1, Char_GetWideCodeFormat(), destination, static_cast<std::uint32_t>(bytes),
                       Char_GetNarrowCodeFormat());
}

void ToWide(const char* source, char16_t* destination, std::size_t bytes) {
    destination[0] = 0;
    if (source == nullptr) return;
    Char_ConvertString(source, -1, Char_GetNarrowCodeFormat(), destination, static_cast<std::uint32_t>(bytes),
                       Char_GetWideCodeFormat());
}

// Whole conversions for paths: a path cut to fit a buffer would name another file.
std::string NarrowPath(const char16_t* source) {
    if (source == nullptr) return {};
    // The first call passes no buffer and CHAR_MEASURE_SIZE, and its result sizes the string; a
    // result of zero or less gives an empty path.
    int bytes = Char_ConvertString(source, -1, Char_GetWideCodeFormat(), nullptr, CHAR_MEASURE_SIZE, Char_GetNarrowCodeFormat());
    if (bytes <= 0) return {};
    // The buffer gets room past the measured size for the terminator, and the real text length is
    // restored afterwards.
    std::string out(static_cast<std::size_t>(bytes) + 4, '\0');
    ToNarrow(source, out.data(), out.size());
    // Cuts the padding back to the converted text, which ends at its first zero byte.
    out.resize(std::strlen(out.c_str()));
    return out;
}

// ---- wrappers over a caller's narrow table ----

StreamValue WrapOpen(const char16_t* path, int useCache, int blockRead, int asyncRead) {
    // The narrow text lives in a temporary std::string that lasts only until the end of this
    // statement, so the pointer the caller's Open gets is valid only during that call.
    return s_callerTableA.Open(NarrowPath(path).c_str(), useCache, blockRead, asyncRead);
}
// The other wrappers pass streams through unchanged; only paths, directory text and find records
// need converting between narrow and wide.
int WrapClose(StreamValue s) { return s_callerTableA.Close(s); }
std::int64_t WrapTell(StreamValue s) { return s_callerTableA.Tell(s); }
int WrapSeek(StreamValue s, std::int64_t offset, int origin) { return s_callerTableA.Seek(s, offset, origin); }
std::uint32_t WrapRead(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue s) {
    return s_callerTableA.Read(buffer, elementSize, count, s);
}
int WrapEof(StreamValue s) { return s_callerTableA.Eof(s); }
int WrapIdleCheck(StreamValue s) { return s_callerTableA.IdleCheck(s); }
int WrapSetDirectory(const char16_t* path) {
    return s_callerTableA.SetDirectory(NarrowPath(path).c_str());
}

// The caller's directory in narrow text. Its sized entry is told the real size of our buffer.
constexpr std::size_t kNarrowDirectoryBytes = 8192;
// Uses the caller's sized entry when it has one, passing the full 8192-byte buffer, and otherwise
// the unsized entry. Either way the last byte is then forced to zero so the text ends inside the
// buffer.
int CallerDirectory(char* narrow) {
    narrow[0] = 0;
    int r = s_callerTableA.GetDirectorySized ? s_callerTableA.GetDirectorySized(narrow, kNarrowDirectoryBytes)
                                             : s_callerTableA.GetDirectory(narrow);
    narrow[kNarrowDirectoryBytes - 1] = 0;
    return r;
}
int WrapGetDirectory(char16_t* buffer) {
    char narrow[kNarrowDirectoryBytes];
    int r = CallerDirectory(narrow);
    // The unsized wide entry is given no buffer size, so the conversion here is bounded at
    // 0x7FFFFFFF bytes.
    ToWide(narrow, buffer, 0x7FFFFFFF);
    return r;
}
int WrapGetDirectorySized(char16_t* buffer, std::size_t bytes) {
    char narrow[kNarrowDirectoryBytes];
    int r = CallerDirectory(narrow);
    // A buffer smaller than one char16_t is left untouched, because ToWide writes a terminator at
    // index 0 before anything else.
    if (bytes >= sizeof(char16_t)) ToWide(narrow, buffer, bytes);
    return r;
}
StreamValue WrapFindFirst(const char16_t* pattern, FileFindInfo* info) {
    // The narrow record starts zeroed and is converted into the wide record only when the find
    // succeeds; a null info is allowed and only skips the conversion.
    FileFindInfoA local{};
    StreamValue r = s_callerTableA.FindFirst(NarrowPath(pattern).c_str(), &local);
    if (r != StreamFindNone && info) File_FileFindInfoAToW(&local, info);
    return r;
}
int WrapFindNext(StreamValue find, FileFindInfo* info) {
    FileFindInfoA local{};
    int r = s_callerTableA.FindNext(find, &local);
    // The caller's FindNext signals success with 0, and only then is its record converted.
    if (r == 0 && info) File_FileFindInfoAToW(&local, info);
    return r;
}
int WrapFindClose(StreamValue find) { return s_callerTableA.FindClose(find); }

// For a memory stream, the StreamValue is the MemoryStream pointer returned by
// File_CreateMemoryStream.
MemoryStream* AsMemory(StreamValue s) { return reinterpret_cast<MemoryStream*>(s); }

}  // namespace

// ---- tables ----

std::int64_t File_AddOffset(std::int64_t base, std::int64_t offset) {
    // Saturating add. On overflow the sum is pinned to INT64_MAX for a positive offset and to
    // INT64_MIN otherwise; for example base INT64_MAX - 1 plus offset 5 gives INT64_MAX.
    // __builtin_add_overflow is a GCC/Clang builtin.
    std::int64_t sum;
    if (!__builtin_add_overflow(base, offset, &sum)) return sum;
    return offset > 0 ? INT64_MAX : INT64_MIN;
}

// The table is copied by value, so later edits to the caller's struct have no effect. A null table
// restores whatever DefaultForSetting chooses, including its InArchive entry.
int File_InstallStreamFunctionsW(const StreamFunctions* table) {
    s_active = table ? *table : *DefaultForSetting();
    return 0;
}

// A null narrow table acts like a null wide one. Otherwise the caller's entries are copied into
// s_callerTableA, and s_active points at the Wrap functions, which read that copy on every call.
int File_InstallStreamFunctions(const StreamFunctionsA* table) {
    if (table == nullptr) return File_InstallStreamFunctionsW(nullptr);
    s_callerTableA = *table;
    // InArchive keeps what it held before.
    s_active.Open = WrapOpen;
    s_active.Close = WrapClose;
    s_active.Tell = WrapTell;
    s_active.Seek = WrapSeek;
    s_active.Read = WrapRead;
    s_active.Eof = WrapEof;
    s_active.IdleCheck = WrapIdleCheck;
    s_active.SetDirectory = WrapSetDirectory;
    s_active.GetDirectory = WrapGetDirectory;
    s_active.GetDirectorySized = WrapGetDirectorySized;
    s_active.FindFirst = WrapFindFirst;
    s_active.FindNext = WrapFindNext;
    s_active.FindClose = WrapFindClose;
    return 0;
}

// The active table counts as default when it matches the table a null install would set, entry by
// entry; IdleCheck and InArchive are not compared.
int File_IsDefaultStreamFunctions() {
    const StreamFunctions& d = *DefaultForSetting();
    const StreamFunctions& a = s_active;
    return (a.Open == d.Open && a.Close == d.Close && a.Tell == d.Tell && a.Seek == d.Seek && a.Read == d.Read &&
            a.Eof == d.Eof && a.SetDirectory == d.SetDirectory && a.GetDirectory == d.GetDirectory &&
            a.GetDirectorySized == d.GetDirectorySized && a.FindFirst == d.FindFirst && a.FindNext == d.FindNext &&
            a.FindClose == d.FindClose)
               ? 1
               : 0;
}

// A flag of 0 means plain files only, and an unchanged setting returns at once. The default check
// has to run before PlainFilesOnly changes, because DefaultForSetting depends on it. A table a
// caller installed stays in place. For example, with an archive table set and the default active,
// SetUseArchive(0) reinstalls the plain table.
int SetUseArchive(int flag) {
    const int plainOnly = flag == 0 ? 1 : 0;
    if (plainOnly == s_settings.PlainFilesOnly) return 0;
    const int wasDefault = File_IsDefaultStreamFunctions();
    s_settings.PlainFilesOnly = plainOnly;
    if (wasDefault) File_InstallStreamFunctionsW(nullptr);
    return 0;
}

// Returns the live table, so writing through the pointer changes dispatch for every stream call at
// once.
StreamFunctions* File_GetStreamFunctions() { return &s_active; }
const StreamDataFunctions* File_GetStreamDataFunctions() { return &s_fileStreamDataFunctions; }
const StreamDataFunctions* File_GetMemoryStreamFunctions() { return &s_memoryStreamDataFunctions; }

// Follows the same order as SetUseArchive: check against the old default, swap the table, then
// reinstall only if no caller table had replaced the default. A null table unregisters the archive
// layer.
void File_SetArchiveStreamFunctions(const StreamFunctions* table) {
    const int wasDefault = File_IsDefaultStreamFunctions();
    s_archiveTable = table;
    if (wasDefault) File_InstallStreamFunctionsW(nullptr);
}

// Unlike DefaultForSetting, this ignores PlainFilesOnly.
const StreamFunctions* File_GetDefaultArchiveStreamFunctions() {
    return s_archiveTable ? s_archiveTable : &DefaultPlainStreamFunctions;
}

// Returns a reference to the live settings, so the caller sees later Set calls.
const ArchiveSettings& File_GetArchiveSettings() { return s_settings; }

// Written again by the layer's start-up (the static values are the same).
static void ResetStreamDataFunctions() {
    // File_Initialize calls this, which puts both data tables back to their static contents.
    s_fileStreamDataFunctions = {FileStreamTell, FileStreamSeek, FileStreamRead,
                                 FileStreamEof,  FileStreamIdleCheck, FileStreamClose};
    s_memoryStreamDataFunctions = {File_MemoryStreamTell, File_MemoryStreamSeek, File_MemoryStreamRead,
                                   File_MemoryStreamEof,  MemoryStreamIdleCheck, File_MemoryStreamClose};
}

// ---- streams for loaders ----

StreamValue File_StreamOpen(const char16_t* path, int useCache, int blockRead, int asyncRead) {
    // These loader entry points look up s_active on every call, so they follow any later install.
    return s_active.Open(path, useCache, blockRead, asyncRead);
}
int File_StreamClose(StreamValue stream) { return s_active.Close(stream); }
std::int64_t File_StreamTell(StreamValue stream) { return s_active.Tell(stream); }
int File_StreamSeek(StreamValue stream, std::int64_t offset, int origin) {
    return s_active.Seek(stream, offset, origin);
}
std::uint32_t File_StreamRead(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue stream) {
    return s_active.Read(buffer, elementSize, count, stream);
}
int File_StreamEof(StreamValue stream) { return s_active.Eof(stream); }
int File_StreamIdleCheck(StreamValue stream) { return s_active.IdleCheck(stream); }
// A null InArchive entry reads as 0.
int File_StreamInArchive(StreamValue stream) { return s_active.InArchive ? s_active.InArchive(stream) : 0; }

// ---- memory streams ----

MemoryStream* File_CreateMemoryStream(const void* image, std::uint32_t size) {
    // The image is not copied: the stream points into the caller's memory, which must outlive it.
    // File_MemoryStreamClose frees only the MemoryStream.
    auto* stream = static_cast<MemoryStream*>(DXALLOC(sizeof(MemoryStream)));
    if (stream == nullptr) return nullptr;
    stream->Image = static_cast<const unsigned char*>(image);
    stream->Size = size;
    stream->Position = 0;
    stream->EndFlag = 0;
    return stream;
}

std::int64_t File_MemoryStreamTell(StreamValue s) {
    MemoryStream* m = AsMemory(s);
    // A null stream reports -1.
    return m ? static_cast<std::int64_t>(m->Position) : -1;
}

// Origin 0 counts from the start, 1 from Position and 2 from Size, and any other origin goes to 0.
// The target is clamped to [0, Size] and EndFlag is cleared. For example, with Size 100 and
// Position 40, Seek(-50, 1) lands on 0 and Seek(30, 2) lands on 100.
int File_MemoryStreamSeek(StreamValue s, std::int64_t offset, int origin) {
    MemoryStream* m = AsMemory(s);
    if (m == nullptr) return -1;
    std::int64_t target;
    switch (origin) {
        case 0: target = offset; break;
        case 1: target = File_AddOffset(m->Position, offset); break;
        case 2: target = File_AddOffset(m->Size, offset); break;
        default: target = 0; break;
    }
    if (target < 0) target = 0;
    if (target > static_cast<std::int64_t>(m->Size)) target = m->Size;
    m->Position = static_cast<std::uint32_t>(target);
    m->EndFlag = 0;
    return 0;
}

// Returns a count of elements, not bytes. A read that starts at or past the end sets EndFlag and
// returns 0, and a null stream returns 0xFFFFFFFF.
std::uint32_t File_MemoryStreamRead(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue s) {
    MemoryStream* m = AsMemory(s);
    if (m == nullptr) return static_cast<std::uint32_t>(-1);
    if (m->Position >= m->Size) {
        m->EndFlag = 1;
        return 0;
    }
    // A count of 0 returns 0 without touching EndFlag or Position.
    if (count == 0) return 0;
    const std::uint32_t remaining = m->Size - m->Position;
    // The product is taken in 64 bits so it cannot wrap. For example, with Size 10, Position 3,
    // elementSize 4 and count 5, 7 bytes remain, so count becomes 1, 4 bytes are copied and
    // Position becomes 7. The next such read computes count 0 and takes the tail path below. An
    // elementSize of 0 copies nothing and returns count.
    if (static_cast<std::uint64_t>(elementSize) * count > remaining) count = remaining / elementSize;
    if (count > 0) {
        const std::size_t bytes = static_cast<std::size_t>(elementSize) * count;
        if (bytes > 0) std::memcpy(buffer, m->Image + m->Position, bytes);
        m->Position += static_cast<std::uint32_t>(bytes);
        m->EndFlag = 0;
        return count;
    }
    // Fewer bytes remain than one element: they are delivered and count as one.
    std::memcpy(buffer, m->Image + m->Position, remaining);
    // Position is moved to Size so that the following read takes the end branch and sets EndFlag.
    m->Position = m->Size;
    m->EndFlag = 0;
    return 1;
}

// EndFlag is set only by a read that starts at the end, so Eof returns 1 after such a read, not
// merely when Position equals Size.
int File_MemoryStreamEof(StreamValue s) {
    MemoryStream* m = AsMemory(s);
    if (m == nullptr) return -1;
    return m->EndFlag ? 1 : 0;
}

// A zero stream returns -1. Only the MemoryStream struct is freed, never the image.
int File_MemoryStreamClose(StreamValue s) {
    if (s == 0) return -1;
    DXFREE(AsMemory(s));
    return 0;
}

// ---- find records ----

int File_FileFindInfoAToW(const FileFindInfoA* source, FileFindInfo* destination) {
    // The name is converted within the destination array's size, and the remaining fields are
    // copied as they are.
    ToWide(source->Name, destination->Name, sizeof destination->Name);
    destination->DirFlag = source->DirFlag;
    destination->Size = source->Size;
    destination->CreationTime = source->CreationTime;
    destination->LastWriteTime = source->LastWriteTime;
    return 0;
}

int File_FileFindInfoWToA(const FileFindInfo* source, FileFindInfoA* destination) {
    // Same as the wide direction, but converting the name into the narrow array.
    ToNarrow(source->Name, destination->Name, sizeof destination->Name);
    destination->DirFlag = source->DirFlag;
    destination->Size = source->Size;
    destination->CreationTime = source->CreationTime;
    destination->LastWriteTime = source->LastWriteTime;
    return 0;
}

// ---- archive settings ----

int SetArchiveFileExtension(const char* extension) {
    // The extension is converted into at most 1024 units and its length is counted in char16_t
    // units. A null or empty extension, or one of ArchiveExtensionMax units or more, clears the
    // setting rather than being cut.
    char16_t wide[1024];
    ToWide(extension, wide, sizeof wide);
    std::size_t length = 0;
    while (wide[length]) ++length;
    if (length == 0 || length >= static_cast<std::size_t>(ArchiveExtensionMax)) {
        s_settings.Extension[0] = 0;
        s_settings.ExtensionLength = 0;
        return 0;
    }
    std::memcpy(s_settings.Extension, wide, (length + 1) * sizeof(char16_t));
    s_settings.ExtensionLength = static_cast<int>(length);
    return 0;
}

// A null key clears the flag and leaves the old KeyString bytes in place. Any other key is cut to
// ArchiveKeyStringMax - 1 bytes and terminated.
int SetArchiveKeyString(const char* key) {
    if (key == nullptr) {
        s_settings.KeyStringFlag = 0;
        return 0;
    }
    s_settings.KeyStringFlag = 1;
    std::size_t length = std::strlen(key);
    if (length >= static_cast<std::size_t>(ArchiveKeyStringMax)) length = ArchiveKeyStringMax - 1;
    std::memcpy(s_settings.KeyString, key, length);
    s_settings.KeyString[length] = 0;
    return 0;
}

// The flag is stored exactly as given.
int SetLooseFilesFirst(int flag) {
    s_settings.LooseFilesFirst = flag;
    return 0;
}

// ---- paths ----

namespace {

template <class CharT>
bool IsSeparator(CharT c) {
    return c == CharT('\\') || c == CharT('/');
}

// Length in code units of the character at p (1 or 2): a surrogate pair, or a two-byte narrow character.
std::size_t CharUnits(const char16_t* p) { return (p[0] >= 0xD800 && p[0] <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) ? 2 : 1; }
// A lead byte in the listed ranges followed by a nonzero byte counts as 2. A lead byte just before
// the terminator counts as 1, so a scan never steps past the end. Likewise, in the wide version an
// unpaired high surrogate counts as 1.
std::size_t CharUnits(const char* p) {
    unsigned char c = static_cast<unsigned char>(p[0]);
    return (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && p[1] != 0) ? 2 : 1;
}

template <class CharT>
std::size_t Length(const CharT* text) {
    // A null text has length 0.
    std::size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

// Copies `length` units of `source` into a buffer of `bytes` bytes, cut at a character boundary, terminated.
template <class CharT>
void CopyBounded(CharT* destination, std::size_t bytes, const CharT* source, std::size_t length) {
    // The capacity in units leaves one unit for the terminator, and a two-unit character that
    // would not fit is dropped whole rather than split. For example, 8 bytes of char16_t give
    // capacity 3, so "ab" followed by a surrogate pair is written as "ab".
    if (destination == nullptr || bytes < sizeof(CharT)) return;
    const std::size_t capacity = bytes / sizeof(CharT) - 1;
    std::size_t n = 0;
    while (n < length) {
        std::size_t step = CharUnits(source + n);
        if (n + step > length) step = length - n;
        if (n + step > capacity) break;
        n += step;
    }
    if (n > 0) std::memmove(destination, source, n * sizeof(CharT));
    destination[n] = 0;
}

// Offset of the last character of `text` that is "\\", "/" or ":" (npos when none), by characters.
template <class CharT>
std::size_t LastSplitPoint(const CharT* text, std::size_t length) {
    // Scanning by characters keeps the second byte of a two-byte narrow character from being
    // mistaken for a separator.
    std::size_t found = std::basic_string<CharT>::npos;
    for (std::size_t i = 0; i < length;) {
        if (IsSeparator(text[i]) || text[i] == CharT(':')) found = i;
        i += CharUnits(text + i);
    }
    return found;
}

// Units of the first `characters` characters of text (or all of it).
template <class CharT>
std::size_t UnitsOfCharacters(const CharT* text, std::size_t length, std::size_t characters) {
    std::size_t i = 0;
    // The min keeps i from going past length when the last character is cut.
    for (std::size_t c = 0; c < characters && i < length; ++c) i += std::min(CharUnits(text + i), length - i);
    return i;
}

// Whether the last character (not merely the last unit) of text is "\\" or "/".
template <class CharT>
bool EndsWithSeparator(const std::basic_string<CharT>& text) {
    // last ends at the start of the final character, so a separator counts only when it is a whole
    // one-unit final character.
    std::size_t last = std::basic_string<CharT>::npos;
    for (std::size_t i = 0; i < text.size(); i += CharUnits(text.data() + i)) last = i;
    return last != std::basic_string<CharT>::npos && IsSeparator(text[last]) && last + 1 == text.size();
}

// Builds an absolute path from path and current, resolving "." and "..". A null path copies
// current. For example, current "C:\work\src" with path "..\lib\.\a.txt" first goes to "C:\work"
// for "..", then becomes "C:\work\lib", skips ".", and ends as "C:\work\lib\a.txt".
template <class CharT>
int MakeFullPathT(const CharT* path, const std::basic_string<CharT>& current, CharT* destination, std::size_t bytes) {
    using String = std::basic_string<CharT>;
    if (path == nullptr) {
        CopyBounded(destination, bytes, current.data(), current.size());
        return 0;
    }
    const std::size_t length = Length(path);
    std::size_t at = 0;
    String result;
    const bool linuxCurrent = !current.empty() && current[0] == CharT('/');
    CharT separator = CharT('\\');

    // Two equal leading separators start a network path; its head is always written as two
    // backslashes, whichever slash was used.
    if (length >= 2 && IsSeparator(path[0]) && path[1] == path[0]) {
        result.push_back(CharT('\\'));
        result.push_back(CharT('\\'));
        at = 2;
    } else {
        // A drive-like head: letters and digits (and non-ASCII characters of two units) up to ":".
        std::size_t i = 0;
        // The drive-like head is scanned by characters. In narrow text a two-byte character ends
        // the scan, since only the wide version lets two-unit characters through.
        while (i < length) {
            CharT c = path[i];
            std::size_t step = CharUnits(path + i);
            bool alnum = (c >= CharT('A') && c <= CharT('Z')) || (c >= CharT('a') && c <= CharT('z')) ||
                         (c >= CharT('0') && c <= CharT('9'));
            if (!alnum && !(sizeof(CharT) == 2 && step == 2)) break;
            i += step;
        }
        // "C:foo" gives the head "C:" with at = 2. For "C:\foo" the separator after the colon is
        // skipped and put back when "foo" is joined, giving "C:\foo".
        if (i > 0 && i < length && path[i] == CharT(':')) {
            result.assign(path, i + 1);
            at = i + 1;
            if (at < length && IsSeparator(path[at])) ++at;
        } else if (length > 0 && IsSeparator(path[0])) {
            // Rooted on the current directory's drive; a Linux current directory has the root "/" instead.
            if (linuxCurrent)
                result.push_back(CharT('/'));
            else
                result.assign(current, 0, UnitsOfCharacters(current.data(), current.size(), 2));
            // The leading separator is consumed. For example, current "C:\work" with path "\tmp"
            // keeps the first two characters "C:" and gives "C:\tmp".
            at = 1;
        } else {
            // A relative path starts from current, minus its trailing separator, except that a
            // current of just "/" stays as it is.
            result = current;
            if (EndsWithSeparator(result) && !(linuxCurrent && result.size() == 1)) result.pop_back();
        }
    }
    // The joining separator is "/" only when the result starts with "/"; drive and network heads
    // use backslashes.
    if (!result.empty() && result[0] == CharT('/')) separator = CharT('/');
    // The root that ".." never climbs above: a drive's ":" stays by itself, the Linux "/" and a network path's
    // two leading separators are kept here.
    const bool network = result.size() >= 2 && IsSeparator(result[0]) && IsSeparator(result[1]);

    // Components are split at either slash. Empty components and "." are skipped, so "a\\b" and
    // "a\.\b" both join as "a\b".
    while (at < length) {
        std::size_t end = at;
        while (end < length && !IsSeparator(path[end])) end += CharUnits(path + end);
        if (end > length) end = length;
        String component(path + at, end - at);
        // Moves past the separator that ended the component.
        at = end < length ? end + 1 : end;
        if (component.empty() || (component.size() == 1 && component[0] == CharT('.'))) continue;
        if (component.size() == 2 && component[0] == CharT('.') && component[1] == CharT('.')) {
            // For "..", the last separator or colon in the result decides how much is kept. For
            // example, "C:\a" is cut at index 2 to "C:", and a second ".." finds the colon at
            // index 1 and keeps "C:".
            std::size_t split = LastSplitPoint(result.data(), result.size());
            if (split == String::npos) {
                // Nothing to climb into: the result becomes empty, and the next component is
                // joined without a leading separator.
                result.clear();
            } else if (result[split] == CharT(':')) {
                result.resize(split + 1);
            } else if (network && split <= 1) {
                // "\\srv" followed by ".." keeps the two leading backslashes.
                result.resize(2);
            } else if (split == 0 && result[0] == CharT('/')) {
                result.resize(1);  // the Linux root stays
            } else {
                result.resize(split);
            }
            continue;
        }
        // A separator is added only between a non-empty result and the component, never doubled.
        if (!result.empty() && !EndsWithSeparator(result)) result.push_back(separator);
        result += component;
    }
    // A result longer than the destination is cut at a character boundary, and the return is 0
    // either way.
    CopyBounded(destination, bytes, result.data(), result.size());
    return 0;
}

}  // namespace

// Splits at the last "\", "/" or ":", which goes into neither part; for example "C:\a\b.txt" gives
// the name "b.txt" and the directory "C:\a". With no split point the whole path is the name and
// the directory is empty. A null path gives empty outputs, and a null output buffer is skipped by
// CopyBounded.
int File_SplitFileNameAndDirectory(const char16_t* path, char16_t* name, std::size_t nameBytes, char16_t* directory,
                                   std::size_t directoryBytes) {
    const std::size_t length = Length(path);
    const std::size_t split = LastSplitPoint(path, length);
    if (split == std::u16string::npos) {
        CopyBounded(name, nameBytes, path, length);
        CopyBounded(directory, directoryBytes, path, 0);
    } else {
        CopyBounded(name, nameBytes, path + split + 1, length - split - 1);
        CopyBounded(directory, directoryBytes, path, split);
    }
    return 0;
}

int File_SplitNameAndExtension(const char16_t* fileName, char16_t* name, std::size_t nameBytes, char16_t* extension,
                               std::size_t extensionBytes) {
    char16_t part[256];
    File_SplitFileNameAndDirectory(fileName, part, sizeof part, nullptr, 0);
    // Only the file-name part, cut to 255 units, is searched for the last "." by characters. Each
    // side is then limited to 127 units before being copied out. For example, "dir\arc.tar.gz"
    // gives the name "arc.tar" and the extension "gz", and with no dot the extension is empty.
    const std::size_t length = Length(part);
    std::size_t dot = std::u16string::npos;
    for (std::size_t i = 0; i < length; i += CharUnits(part + i))
        if (part[i] == u'.') dot = i;
    char16_t before[128];
    char16_t after[128];
    if (dot == std::u16string::npos) {
        CopyBounded(before, sizeof before, part, length);
        after[0] = 0;
    } else {
        CopyBounded(before, sizeof before, part, dot);
        CopyBounded(after, sizeof after, part + dot + 1, length - dot - 1);
    }
    CopyBounded(name, nameBytes, before, Length(before));
    CopyBounded(extension, extensionBytes, after, Length(after));
    return 0;
}

namespace {
// The current directory through the active table.
std::u16string ActiveCurrentDirectory() {
    // Large enough for any Linux path (4096 bytes), so the unsized entry cannot overrun it either.
    char16_t buffer[4200];
    // The sized entry is preferred. The last unit is forced to zero afterwards so the returned
    // string is always terminated inside the buffer.
    buffer[0] = 0;
    if (s_active.GetDirectorySized)
        s_active.GetDirectorySized(buffer, sizeof buffer);
    else if (s_active.GetDirectory)
        s_active.GetDirectory(buffer);
    buffer[4199] = 0;
    return buffer;
}
}  // namespace

int File_MakeFullPath(const char16_t* path, char16_t* destination, std::size_t destinationBytes,
                      const char16_t* currentDirectory) {
    // Without a current directory, the active table is asked on every call, so a caller table's
    // directory is the one used.
    std::u16string current = currentDirectory ? std::u16string(currentDirectory) : ActiveCurrentDirectory();
    return MakeFullPathT<char16_t>(path, current, destination, destinationBytes);
}

int File_MakeFullPathA(const char* path, char* destination, std::size_t destinationBytes,
                       const char* currentDirectory) {
    std::string current;
    if (currentDirectory) {
        current = currentDirectory;
    } else {
        // The directory is converted into an 8192-byte narrow buffer.
        char narrow[8192];
        ToNarrow(ActiveCurrentDirectory().c_str(), narrow, sizeof narrow);
        current = narrow;
    }
    return MakeFullPathT<char>(path, current, destination, destinationBytes);
}

// ---- current directory ----

int File_SetCurrentDirectory(const char16_t* path) { return s_active.SetDirectory(path); }

int File_GetCurrentDirectory(char16_t* destination, std::size_t destinationBytes) {
    // When the sized entry is missing, the unsized one is called and destinationBytes is not
    // passed on.
    if (s_active.GetDirectorySized) return s_active.GetDirectorySized(destination, destinationBytes);
    return s_active.GetDirectory(destination);
}

// ---- the layer and its file handles ----

namespace {

// The mutex is allocated once and never destroyed, so it stays usable whatever the order of static
// destruction.
std::mutex& LayerLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
// It is atomic so OpenFileHandleWithParams can read it without the lock; Initialize and Terminate
// change it only while holding the lock.
std::atomic<bool> s_initialized{false};

void AddNothing(HandleHeader*) {}

// File_Initialize registers this handle type with records of sizeof(FileHandleRecord), and the
// cast relies on the header being the start of such a record.
FileHandleRecord* AsFileRecord(HandleHeader* header) { return reinterpret_cast<FileHandleRecord*>(header); }

// Runs the queued open and reads its fields in the order OpenFileHandleWithParams wrote them:
// handle, path, asyncRead. The result goes into the record, the pending count is lowered, and a
// failed open deletes the handle.
void FileHandle_OpenQueued(ASyncLoadData* entry) {
    int offset = 0;
    const int handle = ASyncLoad_GetInt(entry->Data, &offset);
    const char16_t* path = ASyncLoad_GetString(entry->Data, &offset);
    const int asyncRead = ASyncLoad_GetInt(entry->Data, &offset);
    const int result = FileHandle_OpenStream(handle, path, asyncRead, 1);
    if (HandleHeader* record = Handle_GetRecord(handle)) record->ASyncLoadResult = result;
    Handle_DecASyncLoadCount(handle);
    if (result < 0) Handle_Delete(handle, 0, 0);  // deferred to the main thread
}

// Reads the fields in the order ReadFileHandleWithParams wrote them: handle, destination pointer
// as a 64-bit integer, byte count. The result is clamped to INT_MAX to fit the int field, so a 3
// GiB read stores 2147483647.
void FileHandle_ReadQueued(ASyncLoadData* entry) {
    int offset = 0;
    const int handle = ASyncLoad_GetInt(entry->Data, &offset);
    auto* destination = reinterpret_cast<void*>(static_cast<std::uintptr_t>(ASyncLoad_GetInt64(entry->Data, &offset)));
    const auto bytes = static_cast<std::size_t>(ASyncLoad_GetInt64(entry->Data, &offset));
    const std::int64_t result = FileHandle_ReadCore(handle, destination, bytes, 1);
    if (HandleHeader* record = Handle_GetRecord(handle))
        record->ASyncLoadResult = static_cast<int>(std::min<std::int64_t>(result, INT_MAX));
    Handle_DecASyncLoadCount(handle);
}

}  // namespace

// The lock serialises setup, and a second call returns -1. It registers the handle type with its
// delete and dump callbacks, resets the data tables, then runs the platform setup. If the platform
// step fails, the manager is torn down again. s_initialized is set only after every step succeeds.
int File_Initialize() {
    std::lock_guard<std::mutex> guard(LayerLock());
    if (s_initialized) return -1;
    Log_AddTextUtf16(u"ファイルアクセス処理の初期化...");
    if (Handle_InitializeManager(HandleType_File, static_cast<int>(sizeof(FileHandleRecord)), FileHandleMaxCount,
                                 AddNothing, File_DeleteFileHandle, File_DumpFileHandle, u"File") < 0) {
        Log_AddTextUtf16(u"失敗\n");
        return -1;
    }
    ResetStreamDataFunctions();
    if (File_PlatformInitialize() < 0) {
        Handle_TerminateManager(HandleType_File);
        Log_AddTextUtf16(u"失敗\n");
        return -1;
    }
    Log_AddTextUtf16(u"成功\n");
    s_initialized = true;
    return 0;
}

// Tears down in reverse order. If the platform step fails, the layer stays marked as initialised
// and the manager is kept.
int File_Terminate() {
    std::lock_guard<std::mutex> guard(LayerLock());
    if (!s_initialized) return -1;
    if (File_PlatformTerminate() < 0) return -1;
    Handle_TerminateManager(HandleType_File);
    s_initialized = false;
    return 0;
}

// A null path returns 0, which serves as the failure value for handles. The narrow path is widened
// and the global async flag is used.
int OpenFileHandle(const char* path, int asyncRead) {
    if (path == nullptr) return 0;
    return OpenFileHandleWithParams(Char_NarrowToWide(path).c_str(), asyncRead, ASyncLoad_GetUseFlag());
}

// Initialises the layer on first use and ignores that call's result. Kind 0 marks a stream-backed
// record. A synchronous open happens here and deletes the handle if it fails.
int OpenFileHandleWithParams(const char16_t* path, int asyncRead, int asyncLoad) {
    if (!s_initialized.load()) File_Initialize();
    if (path == nullptr) return 0;
    const int handle = Handle_Add(HandleType_File, 0, -1);
    if (handle < 0) return 0;
    HandleHeader* header = Handle_GetRecord(handle);
    if (header == nullptr) return 0;
    AsFileRecord(header)->Kind = 0;

    if (!asyncLoad) {
        if (FileHandle_OpenStream(handle, path, asyncRead, 0) < 0) {
            Handle_Delete(handle, 0, 0);
            return 0;
        }
        return handle;
    }

    // Queued: the path is made full now, so that a later change of the current directory does not matter.
    std::u16string fullBuffer(4200, u'\0');
    // The path is made full into 4200 units. If it fills the buffer up to the terminator it is
    // treated as cut, and the handle is deleted.
    File_MakeFullPath(path, fullBuffer.data(), fullBuffer.size() * sizeof(char16_t), nullptr);
    const char16_t* full = fullBuffer.c_str();
    if (std::char_traits<char16_t>::length(full) + 1 >= fullBuffer.size()) {  // cut: it would name another file
        Handle_Delete(handle, 0, 0);
        return 0;
    }
    // The first pass passes a null buffer to measure the size. The second pass writes the same
    // fields in the same order, which must match what FileHandle_OpenQueued reads.
    int size = 0;
    ASyncLoad_PutInt(nullptr, &size, handle);
    ASyncLoad_PutString(nullptr, &size, full);
    ASyncLoad_PutInt(nullptr, &size, asyncRead);
    ASyncLoadData* entry = ASyncLoad_AllocData(size);
    if (entry == nullptr) {
        Handle_Delete(handle, 0, 0);
        return 0;
    }
    entry->ProcessFunction = FileHandle_OpenQueued;
    int offset = 0;
    ASyncLoad_PutInt(entry->Data, &offset, handle);
    ASyncLoad_PutString(entry->Data, &offset, full);
    ASyncLoad_PutInt(entry->Data, &offset, asyncRead);
    // If queuing fails, both the entry and the handle are released.
    if (ASyncLoad_AddDataForHandle(entry, handle) < 0) {
        DXFREE(entry);
        Handle_Delete(handle, 0, 0);
        return 0;
    }
    // The handle is returned before the open has run, and later calls pass through
    // Handle_FinishPendingLoad.
    return handle;
}

int FileHandle_OpenStream(int handle, const char16_t* path, int asyncRead, int onLoadingThread) {
    // On the loading thread the load pending on the handle is this open itself: no waiting.
    HandleHeader* header = Handle_FinishPendingLoad(handle, onLoadingThread);
    // Returns -1 when the record is missing, is not Kind 0, or the open gives 0. The open uses
    // useCache 0 and blockRead 1. The stream is kept both in OpenStream, for closing, and in
    // StreamData, alongside a copy of the file data table.
    if (header == nullptr) return -1;
    FileHandleRecord* record = AsFileRecord(header);
    if (record->Kind != 0) return -1;
    const StreamValue stream = s_active.Open(path, 0, 1, asyncRead ? 1 : 0);
    if (stream == 0) return -1;
    record->OpenStream = stream;
    record->StreamData.Stream = stream;
    record->StreamData.Functions = s_fileStreamDataFunctions;
    return 0;
}

std::int64_t FileHandle_ReadCore(int handle, void* destination, std::size_t bytes, int onLoadingThread) {
    HandleHeader* header = Handle_FinishPendingLoad(handle, onLoadingThread);
    if (header == nullptr) return -1;
    FileHandleRecord* record = AsFileRecord(header);
    const StreamData& data = record->StreamData;
    if (data.Functions.Read == nullptr || data.Stream == 0) return -1;  // its open failed
    // The stream reads at most 2^32 - 1 elements at a time.
    std::int64_t total = 0;
    // Reads as single-byte elements in pieces of at most 0x40000000 bytes, so a 3 GiB request
    // takes three pieces.
    auto* out = static_cast<unsigned char*>(destination);
    while (bytes > 0) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, 0x40000000u));
        const std::uint32_t got = data.Functions.Read(out, 1, piece, data.Stream);
        // An error after some bytes have arrived returns the count so far; an error on the first
        // piece returns -1.
        if (got == static_cast<std::uint32_t>(-1)) return total > 0 ? total : -1;
        total += got;
        out += got;
        bytes -= got;
        // A short piece means the end of the stream or an error, so the loop stops.
        if (got < piece) break;
    }
    return total;
}

std::int64_t ReadFileHandle(void* destination, std::size_t bytes, int handle) {
    return ReadFileHandleWithParams(handle, destination, bytes, ASyncLoad_GetUseFlag());
}

std::int64_t ReadFileHandleWithParams(int handle, void* destination, std::size_t bytes, int asyncLoad) {
    // A synchronous read runs now. An async read queues handle, destination and byte count, then
    // returns 0 at once, and the real count later lands in ASyncLoadResult. The destination must
    // stay valid until the queued read has run.
    HandleHeader* header = Handle_FinishPendingLoad(handle);
    if (header == nullptr) return -1;
    // A Kind 0 record with no stream means its open failed.
    if (AsFileRecord(header)->Kind == 0 && AsFileRecord(header)->OpenStream == 0) return -1;  // open failed
    if (!asyncLoad) return FileHandle_ReadCore(handle, destination, bytes, 0);

    int size = 0;
    // The two zero values only measure the space for the two 64-bit fields.
    ASyncLoad_PutInt(nullptr, &size, handle);
    ASyncLoad_PutInt64(nullptr, &size, 0);
    ASyncLoad_PutInt64(nullptr, &size, 0);
    ASyncLoadData* entry = ASyncLoad_AllocData(size);
    if (entry == nullptr) return -1;
    entry->ProcessFunction = FileHandle_ReadQueued;
    int offset = 0;
    ASyncLoad_PutInt(entry->Data, &offset, handle);
    ASyncLoad_PutInt64(entry->Data, &offset, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(destination)));
    ASyncLoad_PutInt64(entry->Data, &offset, static_cast<std::int64_t>(bytes));
    if (ASyncLoad_AddDataForHandle(entry, handle) < 0) {
        DXFREE(entry);
        return -1;
    }
    return 0;
}

// The global async flag is passed on to Handle_Delete.
int CloseFileHandle(int handle) { return Handle_Delete(handle, ASyncLoad_GetUseFlag(), 0); }

// Kind 0 closes through s_active as it is at close time. Other kinds close their StreamData and
// free Image only when ImageOwned is set.
int File_DeleteFileHandle(HandleHeader* header) {
    FileHandleRecord* record = AsFileRecord(header);
    if (record->Kind == 0) {
        if (record->OpenStream != 0) s_active.Close(record->OpenStream);
        record->OpenStream = 0;
    } else if (record->Image != nullptr) {
        if (record->StreamData.Functions.Close) record->StreamData.Functions.Close(record->StreamData.Stream);
        if (record->ImageOwned) DXFREE(record->Image);
        record->Image = nullptr;
        record->StreamData.Stream = 0;
    }
    return 0;
}

// Does nothing without a Tell entry. For Kind 0 the size is found by seeking to the end and then
// restoring the position; other kinds report ImageSize.
void File_DumpFileHandle(HandleHeader* header) {
    FileHandleRecord* record = AsFileRecord(header);
    const StreamData& data = record->StreamData;
    if (data.Functions.Tell == nullptr) return;
    const long long position = data.Functions.Tell(data.Stream);
    if (record->Kind == 0) {
        data.Functions.Seek(data.Stream, 0, 2);
        const long long size = data.Functions.Tell(data.Stream);
        data.Functions.Seek(data.Stream, position, 0);
        Log_AddFormatWide(u"Handle:0x%08x Type:Normal    FileSize:%lld CurrentPos:%lld", header->Handle, size, position);
    } else {
        Log_AddFormatWide(u"Handle:0x%08x Type:FullyLoad FileSize:%lld CurrentPos:%lld", header->Handle,
                          static_cast<long long>(record->ImageSize), position);
    }
}

// ---- finds and sizes by path ----

StreamValue FileFindFirstCore(const char* pattern, FileFindInfoA* info) {
    // On success, the wide record is converted to narrow; info may be null.
    FileFindInfo local{};
    StreamValue find = s_active.FindFirst(Char_NarrowToWide(pattern).c_str(), &local);
    if (find != StreamFindNone && info) File_FileFindInfoWToA(&local, info);
    return find;
}

StreamValue FileFindFirst(const char* pattern, FileFindInfoA* info) { return FileFindFirstCore(pattern, info); }

int FileFindClose(StreamValue find) { return s_active.FindClose(find); }

// Gives the narrow text that WrapOpen would pass to a caller's narrow Open for this path: narrow
// to wide, then NarrowPath.
std::string File_NarrowPathAsOpened(const char* path) {
    if (path == nullptr) return {};
    return NarrowPath(Char_NarrowToWide(path).c_str());
}

// Opens the file through the active table, seeks to the end, takes Tell as the size and closes it
// again. A null path or a failed open returns -1.
std::int64_t GetFileSizeByPath(const char* path) {
    if (path == nullptr) return -1;
    StreamValue stream = s_active.Open(Char_NarrowToWide(path).c_str(), 0, 1, 0);
    if (stream == 0) return -1;
    s_active.Seek(stream, 0, 2);
    std::int64_t size = s_active.Tell(stream);
    s_active.Close(stream);
    return size;
}

}  // namespace RaZod
