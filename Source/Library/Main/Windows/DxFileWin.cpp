// Plain files through the system function table: read-only files with read cache and file-access thread,
// write-only and temporary files, disk searches and the current directory.
#include "Library/Main/Windows/DxFileWin.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

namespace {

// A StreamValue for a plain file is the ReadOnlyFile pointer returned by File_ReadOnlyOpen.
ReadOnlyFile* AsFile(StreamValue value) { return reinterpret_cast<ReadOnlyFile*>(value); }

// A null text counts as length 0.
std::size_t WideLength(const char16_t* text) {
    std::size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

// Copies a terminated wide text into a buffer of `units` code units, cut to fit and always terminated.
void CopyWide(char16_t* destination, std::size_t units, const char16_t* source) {
    // Copies at most units - 1 code units. For example, "abcdef" into 4 units gives "abc" and a
    // terminator; a buffer of 0 units is left untouched.
    if (destination == nullptr || units == 0) return;
    std::size_t n = std::min(WideLength(source), units - 1);
    if (n > 0) std::memcpy(destination, source, n * sizeof(char16_t));
    destination[n] = 0;
}

// ReadFile in pieces that fit its 32-bit count; the bytes read.
std::uint64_t ReadWhole(Win32::HANDLE handle, unsigned char* buffer, std::uint64_t bytes, bool* failed) {
    // Each piece is capped at 1 GiB, so 3 GiB are read in three calls. A piece that returns short
    // is taken as the end of the file. On an error, the partial count of that call is still added.
    std::uint64_t done = 0;
    *failed = false;
    while (done < bytes) {
        Win32::DWORD piece = static_cast<Win32::DWORD>(std::min<std::uint64_t>(bytes - done, 0x40000000u));
        Win32::DWORD got = 0;
        if (!WINAPI_FN(ReadFile)(handle, buffer + done, piece, &got, nullptr)) {
            *failed = true;
            done += got;
            break;
        }
        done += got;
        if (got < piece) break;  // end of the file
    }
    return done;
}

// The wide file functions go through the table's wrappers, which use the narrow ones where the wide ones don't
// work and answer a failure where the system lacks both. Their failures come as null or INVALID_HANDLE_VALUE.
Win32::HANDLE OpenForReading(const char16_t* path) {
    // FILE_SHARE_READ lets other readers open the file at the same time. A null handle is turned
    // into INVALID_HANDLE_VALUE so that callers test a single failure value.
    Win32::HANDLE h = WinAPI_CreateFileW(path, Win32::GENERIC_READ, Win32::FILE_SHARE_READ, nullptr,
                                         Win32::OPEN_EXISTING, Win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == nullptr ? Win32::INVALID_HANDLE_VALUE : h;
}

// Joins the two halves. For example, high 1 and low 16 give 4,294,967,312.
std::int64_t SizeOf(Win32::HANDLE handle) {
    Win32::DWORD high = 0;
    Win32::DWORD low = WINAPI_FN(GetFileSize)(handle, &high);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

// Waits until the file-access thread has finished its command. A read that delivered fewer bytes than asked
// is remembered on the file.
void WaitDone(ReadOnlyFile* file) {
    // ReadFailed is cleared once it has been copied, so each failure is reported only once.
    ReadOnlyFileThreadPart& t = file->ThreadPart;
    WINAPI_FN(WaitForSingleObject)(t.DoneEvent, Win32::INFINITE);
    if (t.ReadFailed) {
        file->ErrorFlag = 1;
        t.ReadFailed = 0;
    }
}

// Hands a command to the file-access thread: the previous one has finished before any field is written.
void HandOver(ReadOnlyFile* file, int command) {
    // DoneEvent is reset before CommandEvent is set. Without that order, a WaitDone called right
    // after could pass on the previous command's completion.
    ReadOnlyFileThreadPart& t = file->ThreadPart;
    t.Command = command;
    WINAPI_FN(ResetEvent)(t.DoneEvent);
    WINAPI_FN(SetEvent)(t.CommandEvent);
}

// The thread handle is not closed here; WaitForThreadEnd closes it.
void ReleaseThreadObjects(ReadOnlyFileThreadPart& t) {
    if (t.Cache) DXFREE(t.Cache);
    t.Cache = nullptr;
    if (t.CommandEvent) WINAPI_FN(CloseHandle)(t.CommandEvent);
    if (t.DoneEvent) WINAPI_FN(CloseHandle)(t.DoneEvent);
    t.CommandEvent = t.DoneEvent = nullptr;
}

// Polls the exit code until the thread has ended, or until the code cannot be read. A pause of 0
// only yields the processor.
void WaitForThreadEnd(ReadOnlyFileThreadPart& t, Win32::DWORD pause) {
    for (;;) {
        Win32::DWORD code = 0;
        if (!WINAPI_FN(GetExitCodeThread)(t.Thread, &code) || code != Win32::STILL_ACTIVE) break;
        WINAPI_FN(Sleep)(pause);
    }
    WINAPI_FN(CloseHandle)(t.Thread);
    t.Thread = nullptr;
}

}  // namespace

// ---- set-up ----

int File_PlatformInitialize() { return 0; }
int File_PlatformTerminate() { return 0; }

// ---- read-only files ----

StreamValue File_ReadOnlyOpen(const char16_t* path, int useCache, int, int asyncRead) {
    // The third parameter is not used. On failure the record is freed and 0 is returned.
    WinAPI_EnsureLoaded();
    auto* file = static_cast<ReadOnlyFile*>(DXCALLOC(sizeof(ReadOnlyFile)));
    if (file == nullptr) return 0;
    file->AsyncRead = asyncRead;
    if (File_PlatformOpenRead(file, path, useCache) < 0) {
        DXFREE(file);
        return 0;
    }
    return reinterpret_cast<StreamValue>(file);
}

// When closing fails, the record is kept, not freed, and -1 is returned.
int File_ReadOnlyClose(StreamValue value) {
    ReadOnlyFile* file = AsFile(value);
    if (file == nullptr) return -1;
    int result = File_PlatformCloseRead(file);
    if (result < 0) return -1;
    DXFREE(file);
    return result;
}

std::int64_t File_ReadOnlyTell(StreamValue value) {
    ReadOnlyFile* file = AsFile(value);
    return file ? file->Position : -1;
}

// Origin 0 counts from the start, 1 from the position and 2 from the size; the target is then
// clamped to [0, Size]. For example, with Size 100, origin 2 and offset -30 give 70, while offset
// +10 gives 110, clamped to 100.
int File_ReadOnlySeek(StreamValue value, std::int64_t offset, int origin) {
    ReadOnlyFile* file = AsFile(value);
    if (file == nullptr) return -1;
    std::int64_t target;
    switch (origin) {
        case 0: target = offset; break;
        case 1: target = File_AddOffset(file->Position, offset); break;
        case 2: target = File_AddOffset(file->Size, offset); break;
        default: return -1;
    }
    if (target < 0) target = 0;
    if (target > file->Size) target = file->Size;
    if (File_PlatformSeekRead(file, target) < 0) return -1;
    file->Position = target;
    file->EndFlag = 0;
    return 0;
}

// Only whole elements are read. For example, with Size 100, Position 90, elementSize 4 and count
// 5, 10 bytes remain, so count becomes 2 and 8 bytes are read. A null file answers 0xFFFFFFFF.
std::uint32_t File_ReadOnlyRead(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue value) {
    ReadOnlyFile* file = AsFile(value);
    if (file == nullptr) return static_cast<std::uint32_t>(-1);
    if (elementSize == 0) return 0;
    if (file->Position >= file->Size || file->ErrorFlag) {
        file->EndFlag = 1;
        return 0;
    }
    const std::uint64_t remaining = static_cast<std::uint64_t>(file->Size - file->Position);
    if (static_cast<std::uint64_t>(elementSize) * count > remaining)
        count = static_cast<std::uint32_t>(remaining / elementSize);
    if (count == 0) {
        file->EndFlag = 1;
        return 0;
    }
    std::uint64_t bytes = File_PlatformRead(buffer, static_cast<std::uint64_t>(elementSize) * count, file);
    // In asynchronous mode the position already moves by the full request, before the thread has
    // read anything.
    file->Position += static_cast<std::int64_t>(bytes);
    return static_cast<std::uint32_t>(bytes / elementSize);
}

// A null file, the end of the file and an earlier error all answer -1.
int File_ReadOnlyEof(StreamValue value) {
    ReadOnlyFile* file = AsFile(value);
    if (file == nullptr) return -1;
    return (file->EndFlag || file->ErrorFlag) ? -1 : 0;
}

// Answers 1 when no command of the file-access thread is still running.
int File_ReadOnlyIdleCheck(StreamValue value) {
    ReadOnlyFile* file = AsFile(value);
    if (file == nullptr) return -1;
    return File_PlatformIdleCheck(file);
}

int File_ReadOnlySetDirectory(const char16_t* path) { return File_PlatformSetDirectory(path); }
// Without a size, the limit passed on is 0x7FFFFFFF bytes.
int File_ReadOnlyGetDirectory(char16_t* buffer) { return File_PlatformGetDirectory(buffer, 0x7FFFFFFF); }
int File_ReadOnlyGetDirectorySized(char16_t* buffer, std::size_t bufferBytes) {
    return File_PlatformGetDirectory(buffer, bufferBytes);
}

namespace {
// A heap box that lets a search handle travel as a StreamValue.
struct FindRecord {
    Win32::HANDLE Search;
};
}  // namespace

// Failure answers StreamFindNone, not 0.
StreamValue File_ReadOnlyFindFirst(const char16_t* pattern, FileFindInfo* info) {
    auto* record = static_cast<FindRecord*>(DXCALLOC(sizeof(FindRecord)));
    if (record == nullptr) return StreamFindNone;
    if (File_PlatformFindFirst(&record->Search, pattern, info) < 0) {
        DXFREE(record);
        return StreamFindNone;
    }
    return reinterpret_cast<StreamValue>(record);
}

int File_ReadOnlyFindNext(StreamValue find, FileFindInfo* info) {
    if (find == 0 || find == StreamFindNone) return -1;
    return File_PlatformFindNext(reinterpret_cast<FindRecord*>(find)->Search, info);
}

int File_ReadOnlyFindClose(StreamValue find) {
    if (find == 0 || find == StreamFindNone) return -1;
    auto* record = reinterpret_cast<FindRecord*>(find);
    if (File_PlatformFindClose(record->Search) < 0) return -1;
    DXFREE(record);
    return 0;
}

// A plain file is never inside an archive.
static int PlainInArchive(StreamValue) { return 0; }

// The entries are positional, so their order must match the fields of StreamFunctions.
const StreamFunctions DefaultPlainStreamFunctions = {
    File_ReadOnlyOpen,           File_ReadOnlyClose,      File_ReadOnlyTell,         File_ReadOnlySeek,
    File_ReadOnlyRead,           File_ReadOnlyEof,        File_ReadOnlyIdleCheck,    PlainInArchive,
    File_ReadOnlySetDirectory,   File_ReadOnlyGetDirectory, File_ReadOnlyGetDirectorySized,
    File_ReadOnlyFindFirst,      File_ReadOnlyFindNext,   File_ReadOnlyFindClose,
};

// ---- platform steps of the read side ----

int File_PlatformOpenRead(ReadOnlyFile* file, const char16_t* path, int useCache) {
    // Thread mode is used when there is a cache or an asynchronous read. The path is opened here
    // only to check it and to take the size; in thread mode the thread then opens it again by
    // itself.
    WinAPI_EnsureLoaded();
    file->UseCache = useCache;
    file->ThreadPart.Cache = nullptr;
    file->ThreadMode = (useCache || file->AsyncRead) ? 1 : 0;
    if (path == nullptr) return -1;
    // The thread opens the file by the path copied into its record: a longer path would name another file.
    if (file->ThreadMode && WideLength(path) >= static_cast<std::size_t>(ReadOnlyFilePathLength)) return -1;

    Win32::HANDLE handle = OpenForReading(path);
    if (handle == Win32::INVALID_HANDLE_VALUE) return -1;
    file->Size = SizeOf(handle);
    if (!file->ThreadMode) {
        file->Handle = handle;
        return 0;
    }
    // The thread uses its own handle, opened from t.Path.
    WINAPI_FN(CloseHandle)(handle);

    ReadOnlyFileThreadPart& t = file->ThreadPart;
    if (useCache) {
        t.Cache = static_cast<unsigned char*>(DXALLOC(ReadOnlyFileCacheSize));
        if (t.Cache == nullptr) {
            Log_AddTextUtf16(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
            return -1;
        }
    }
    // Both events are manual-reset. DoneEvent starts signalled, so the first WaitDone passes while
    // no command is pending.
    t.CommandEvent = WINAPI_FN(CreateEventA)(nullptr, Win32::TRUE, Win32::FALSE, nullptr);
    t.DoneEvent = WINAPI_FN(CreateEventA)(nullptr, Win32::TRUE, Win32::TRUE, nullptr);
    // The thread is started only when both events exist.
    if (t.CommandEvent && t.DoneEvent)
        t.Thread = WinAPI_CreateLibraryThread("file access thread", File_AccessThreadMain, &t, &t.ThreadId);
    if (t.CommandEvent == nullptr || t.DoneEvent == nullptr || t.Thread == nullptr) {
        ReleaseThreadObjects(t);
        Log_AddTextUtf16(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
        return -1;
    }
    // The lowest priority keeps reading ahead from competing with the caller's threads.
    WINAPI_FN(SetThreadPriority)(t.Thread, Win32::THREAD_PRIORITY_LOWEST);

    // The path is copied before HandOver because the thread reads t.Path only after CommandEvent
    // has been set.
    CopyWide(t.Path, ReadOnlyFilePathLength, path);
    HandOver(file, ReadOnlyFileCommand_Open);
    WaitDone(file);
    // After a failed open the thread has already returned, so the wait ends at once and only the
    // handles and the cache are left to free.
    if (t.OpenFailed) {
        WaitForThreadEnd(t, 0);
        ReleaseThreadObjects(t);
        Log_AddTextUtf16(u"ファイルのオープンに失敗しました\n");
        return -1;
    }
    return 0;
}

// Runs the commands one at a time, each one between the resetting and the setting of DoneEvent.
// With a cache, it fills the cache from CacheStart + CacheFill while it waits.
Win32::DWORD File_AccessThreadMain(void* parameter) {
    auto& t = *static_cast<ReadOnlyFileThreadPart*>(parameter);
    for (;;) {
        // Waiting: with a cache, read ahead in the idle time. Only a signalled CommandEvent runs a command: a
        // time-out before the file is open (the owner may still be filling in the open) just waits on.
        if (t.Cache) {
            for (;;) {
                if (WINAPI_FN(WaitForSingleObject)(t.CommandEvent, 100) != Win32::WAIT_TIMEOUT) break;
                // There is nothing to read ahead before the file is open, nor once the cache is
                // full.
                if (t.ThreadHandle == nullptr) continue;
                if (t.CacheFill >= ReadOnlyFileCacheSize) continue;
                if (File_PlatformSetPosition(t.ThreadHandle, t.CacheStart + t.CacheFill) < 0) continue;
                bool failed = false;
                std::uint64_t got = ReadWhole(t.ThreadHandle, t.Cache + t.CacheFill,
                                              static_cast<std::uint64_t>(ReadOnlyFileCacheSize - t.CacheFill), &failed);
                t.CacheFill += static_cast<std::int64_t>(got);
            }
        } else {
            WINAPI_FN(WaitForSingleObject)(t.CommandEvent, Win32::INFINITE);
        }

        // Both events are reset before the command runs, so the owner sees DoneEvent only after
        // the work is finished.
        WINAPI_FN(ResetEvent)(t.CommandEvent);
        WINAPI_FN(ResetEvent)(t.DoneEvent);
        switch (t.Command) {
            // A failed open ends the thread itself. It signals DoneEvent, and its state must not
            // be used afterwards.
            case ReadOnlyFileCommand_Open:
                t.ThreadHandle = OpenForReading(t.Path);
                if (t.ThreadHandle == Win32::INVALID_HANDLE_VALUE) {
                    t.ThreadHandle = nullptr;
                    t.OpenFailed = 1;
                    t.ThreadEnded = 1;
                    WINAPI_FN(SetEvent)(t.DoneEvent);
                    return 1;
                }
                break;
            case ReadOnlyFileCommand_CloseFile:
                if (t.ThreadHandle) WINAPI_FN(CloseHandle)(t.ThreadHandle);
                t.ThreadHandle = nullptr;
                break;
            // The cache is used only when it begins exactly at the read position. For example,
            // with CacheStart 1000 and CacheFill 300, a read of 100 bytes at 1000 is served from
            // the cache; CacheStart becomes 1100, CacheFill 200, and the rest is moved to the
            // front of the cache.
            case ReadOnlyFileCommand_Read: {
                const std::uint64_t asked = t.ReadCount;
                std::uint64_t delivered = 0;
                if (t.Cache && t.CacheStart == t.ReadPosition && t.CacheFill > 0) {
                    std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(t.CacheFill), t.ReadCount);
                    std::memcpy(t.Destination, t.Cache, n);
                    t.Destination += n;
                    t.ReadPosition += static_cast<std::int64_t>(n);
                    t.ReadCount -= n;
                    t.CacheStart += static_cast<std::int64_t>(n);
                    t.CacheFill -= static_cast<std::int64_t>(n);
                    if (t.CacheFill > 0) std::memmove(t.Cache, t.Cache + n, static_cast<std::size_t>(t.CacheFill));
                    delivered = n;
                }
                // The rest comes from the file. The cache is then emptied and starts again just
                // after the bytes read.
                if (t.ReadCount > 0) {
                    bool failed = t.ThreadHandle == nullptr ||
                                  File_PlatformSetPosition(t.ThreadHandle, t.ReadPosition) < 0;
                    std::uint64_t got = 0;
                    if (!failed) got = ReadWhole(t.ThreadHandle, t.Destination, t.ReadCount, &failed);
                    t.ReadCount = got;
                    delivered += got;
                    if (t.Cache) {
                        t.CacheFill = 0;
                        t.CacheStart = t.ReadPosition + static_cast<std::int64_t>(got);
                    }
                }
                t.ReadDone = delivered;
                // Any shortfall, even at the true end of the file, counts as a failure; the owner
                // turns it into ErrorFlag.
                t.ReadFailed = delivered < asked ? 1 : 0;
                break;
            }
            // The cache is emptied and starts at the target, so reading ahead continues from
            // there.
            case ReadOnlyFileCommand_Seek:
                if (t.ThreadHandle) File_PlatformSetPosition(t.ThreadHandle, t.SeekTarget);
                if (t.Cache) {
                    t.CacheFill = 0;
                    t.CacheStart = t.SeekTarget;
                }
                break;
            // Any unknown command ends the thread in the same way as Exit.
            case ReadOnlyFileCommand_Exit:
            default:
                if (t.ThreadHandle) WINAPI_FN(CloseHandle)(t.ThreadHandle);
                t.ThreadHandle = nullptr;
                t.ThreadEnded = 1;
                WINAPI_FN(SetEvent)(t.DoneEvent);
                return 1;
        }
        WINAPI_FN(SetEvent)(t.DoneEvent);
    }
}

// In thread mode it first waits for the previous command, then fills in the request fields and
// hands the command over. In asynchronous mode the thread writes into the buffer later, so the
// buffer must stay valid until the file is idle.
std::uint64_t File_PlatformRead(void* buffer, std::uint64_t bytes, ReadOnlyFile* file) {
    if (!file->ThreadMode) {
        bool failed = false;
        std::uint64_t got = ReadWhole(file->Handle, static_cast<unsigned char*>(buffer), bytes, &failed);
        if (got < bytes) file->ErrorFlag = 1;  // the size was taken at open: fewer bytes means a failure
        return got;
    }
    ReadOnlyFileThreadPart& t = file->ThreadPart;
    WaitDone(file);
    t.Destination = static_cast<unsigned char*>(buffer);
    t.ReadPosition = file->Position;
    t.ReadCount = bytes;
    t.ReadDone = 0;
    t.ReadFailed = 0;
    HandOver(file, ReadOnlyFileCommand_Read);
    if (file->AsyncRead) return bytes;  // a failure shows at the next operation through ErrorFlag
    WaitDone(file);
    return t.ReadDone;
}

// INVALID_SET_FILE_POINTER can also be a valid low half, so only GetLastError tells a real
// failure.
int File_PlatformSetPosition(Win32::HANDLE handle, std::int64_t position) {
    Win32::LONG high = static_cast<Win32::LONG>(static_cast<std::uint64_t>(position) >> 32);
    Win32::DWORD low = WINAPI_FN(SetFilePointer)(handle, static_cast<Win32::LONG>(position & 0xFFFFFFFF), &high,
                                                 Win32::FILE_BEGIN);
    if (low == Win32::INVALID_SET_FILE_POINTER && WINAPI_FN(GetLastError)() != Win32::ERROR_SUCCESS) return -1;
    return 0;
}

// In thread mode the seek is queued without waiting, and its result is not reported.
int File_PlatformSeekRead(ReadOnlyFile* file, std::int64_t position) {
    if (!file->ThreadMode) return File_PlatformSetPosition(file->Handle, position);
    WaitDone(file);
    file->ThreadPart.SeekTarget = position;
    HandOver(file, ReadOnlyFileCommand_Seek);
    return 0;
}

// Answers 0 while the thread's command is still running; a file without a thread is always idle.
int File_PlatformIdleCheck(ReadOnlyFile* file) {
    if (!file->ThreadMode) return 1;
    if (WINAPI_FN(WaitForSingleObject)(file->ThreadPart.DoneEvent, 0) != Win32::WAIT_OBJECT_0) return 0;
    if (file->ThreadPart.ReadFailed) {
        file->ErrorFlag = 1;
        file->ThreadPart.ReadFailed = 0;
    }
    return 1;
}

// Waits for any pending command, asks the thread to exit, waits for that, then waits for the
// thread itself to end, checking every 1 ms, before freeing its objects.
int File_PlatformCloseRead(ReadOnlyFile* file) {
    WinAPI_EnsureLoaded();
    if (!file->ThreadMode) return WINAPI_FN(CloseHandle)(file->Handle) ? 0 : -1;
    ReadOnlyFileThreadPart& t = file->ThreadPart;
    WaitDone(file);
    HandOver(file, ReadOnlyFileCommand_Exit);
    WaitDone(file);
    WaitForThreadEnd(t, 1);
    ReleaseThreadObjects(t);
    return 0;
}

// ---- current directory ----

int File_PlatformSetDirectory(const char16_t* path) {
    WinAPI_EnsureLoaded();
    return WinAPI_SetCurrentDirectoryW(path) ? 0 : -1;
}

// The size in bytes becomes code units (bytes / 2), capped at 0x7FFFFFFF.
int File_PlatformGetDirectory(char16_t* buffer, std::size_t bufferBytes) {
    WinAPI_EnsureLoaded();
    return static_cast<int>(
        WinAPI_GetCurrentDirectoryW(static_cast<Win32::DWORD>(std::min<std::size_t>(bufferBytes / 2, 0x7FFFFFFF)),
                                    buffer));
}

// ---- searches ----

void File_PlatformFindDataToInfo(const void* findData, FileFindInfo* info) {
    // The name is cut to FileNameLength units. A time that cannot be converted is zeroed.
    const auto& data = *static_cast<const Win32::WIN32_FIND_DATAW*>(findData);
    CopyWide(info->Name, FileNameLength, data.cFileName);
    info->DirFlag = (data.dwFileAttributes & Win32::FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    info->Size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (FileTimeToDateTime(&data.ftCreationTime, &info->CreationTime) < 0) info->CreationTime = DateTimeRecord{};
    if (FileTimeToDateTime(&data.ftLastWriteTime, &info->LastWriteTime) < 0) info->LastWriteTime = DateTimeRecord{};
}

int File_PlatformFindFirst(Win32::HANDLE* search, const char16_t* pattern, FileFindInfo* info) {
    WinAPI_EnsureLoaded();
    Win32::WIN32_FIND_DATAW data;
    *search = WinAPI_FindFirstFileW(pattern, &data);
    // A null handle and INVALID_HANDLE_VALUE both count as failure.
    if (*search == Win32::INVALID_HANDLE_VALUE || *search == nullptr) return -1;
    if (info) File_PlatformFindDataToInfo(&data, info);
    return 0;
}

int File_PlatformFindNext(Win32::HANDLE search, FileFindInfo* info) {
    WinAPI_EnsureLoaded();
    Win32::WIN32_FIND_DATAW data;
    if (!WinAPI_FindNextFileW(search, &data)) return -1;
    if (info) File_PlatformFindDataToInfo(&data, info);
    return 0;
}

int File_PlatformFindClose(Win32::HANDLE search) {
    WinAPI_EnsureLoaded();
    return WINAPI_FN(FindClose)(search) ? 0 : -1;
}

// ---- write-only files ----

Win32::HANDLE File_PlatformOpenForWrite(const char16_t* path) {
    WinAPI_EnsureLoaded();
    if (path == nullptr) return nullptr;
    // One step: the old file is replaced only when the new one could be opened.
    Win32::HANDLE h = WinAPI_CreateFileW(path, Win32::GENERIC_WRITE, 0, nullptr, Win32::CREATE_ALWAYS,
                                         Win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == Win32::INVALID_HANDLE_VALUE ? nullptr : h;
}

int File_PlatformSeekWrite(Win32::HANDLE handle, std::int64_t offset, int origin) {
    WinAPI_EnsureLoaded();
    // Origin 1 is the current position and 2 is the end; any other value counts from the start.
    Win32::DWORD method = origin == 1 ? Win32::FILE_CURRENT : (origin == 2 ? Win32::FILE_END : Win32::FILE_BEGIN);
    Win32::LONG high = static_cast<Win32::LONG>(static_cast<std::uint64_t>(offset) >> 32);
    Win32::DWORD low =
        WINAPI_FN(SetFilePointer)(handle, static_cast<Win32::LONG>(offset & 0xFFFFFFFF), &high, method);
    if (low == Win32::INVALID_SET_FILE_POINTER && WINAPI_FN(GetLastError)() != Win32::ERROR_SUCCESS) return -1;
    return 0;
}

// A short write counts as failure, but the count actually written is still reported.
int File_PlatformWrite(Win32::HANDLE handle, const void* data, Win32::DWORD size, Win32::DWORD* written) {
    WinAPI_EnsureLoaded();
    Win32::DWORD count = 0;
    Win32::BOOL ok = WINAPI_FN(WriteFile)(handle, data, size, &count, nullptr);
    if (written) *written = count;
    return (ok && count == size) ? 0 : -1;
}

int File_PlatformCloseWrite(Win32::HANDLE handle) {
    WinAPI_EnsureLoaded();
    return WINAPI_FN(CloseHandle)(handle) ? 0 : -1;
}

int File_CloseWriteOnly(Win32::HANDLE handle) { return File_PlatformCloseWrite(handle); }

int File_PlatformDeleteFile(const char16_t* path) {
    WinAPI_EnsureLoaded();
    return WinAPI_DeleteFileW(path) ? 0 : -1;
}

int File_DeleteFile(const char16_t* path) { return File_PlatformDeleteFile(path); }

namespace {

// Name of a temporary file in `folder`: "tmp" + eight hex digits + "." + the extension (or "tmp").
template <class CharT>
std::basic_string<CharT> TempName(const std::basic_string<CharT>& folder, std::uint32_t number,
                                  const std::basic_string<CharT>& extension) {
    // For example, folder "C:\T\", number 0x1A2B3C4D and no extension give "C:\T\tmp1A2B3C4D.tmp".
    // The hex digits are uppercase here.
    std::basic_string<CharT> name = folder;
    for (char c : {'t', 'm', 'p'}) name.push_back(static_cast<CharT>(c));
    for (int shift = 28; shift >= 0; shift -= 4) name.push_back(static_cast<CharT>("0123456789ABCDEF"[(number >> shift) & 15]));
    name.push_back(static_cast<CharT>('.'));
    if (extension.empty())
        for (char c : {'t', 'm', 'p'}) name.push_back(static_cast<CharT>(c));
    else
        name += extension;
    return name;
}

// The size, in wide units, of the buffer that receives the full path.
constexpr std::size_t kTempFullPathUnits = 4200;

}  // namespace

// Works in wide or narrow characters, depending on WideUsable. The extension must be under 64
// units so that it fits the narrow buffer used for conversion.
Win32::HANDLE File_OpenTempFile(char16_t* path, std::size_t pathBytes, const char16_t* extension) {
    WinAPI_EnsureLoaded();
    const bool wide = WinAPIData.WideUsable != 0;
    const std::size_t extensionLength = WideLength(extension);
    if (extensionLength >= 64) return nullptr;

    std::u16string folderW, extensionW;
    std::string folderA, extensionA;
    if (wide) {
        char16_t folder[ReadOnlyFilePathLength + 2];
        Win32::DWORD n = WINAPI_HAS(GetTempPathW) ? WINAPI_FN(GetTempPathW)(ReadOnlyFilePathLength, folder) : 0;
        // GetTempPath returns the size it needs when the buffer is too small, so a result of n >=
        // ReadOnlyFilePathLength means the folder did not fit.
        if (n == 0 || n >= ReadOnlyFilePathLength) return nullptr;
        folderW.assign(folder, n);
        // A separator is added so that the name can be appended directly.
        if (folderW.back() != u'\\' && folderW.back() != u'/') folderW.push_back(u'\\');
        if (extension) extensionW = extension;
    } else {
        char folder[ReadOnlyFilePathLength + 2];
        Win32::DWORD n = WINAPI_HAS(GetTempPathA) ? WINAPI_FN(GetTempPathA)(ReadOnlyFilePathLength, folder) : 0;
        if (n == 0 || n >= ReadOnlyFilePathLength) return nullptr;
        folderA.assign(folder, n);
        if (folderA.back() != '\\' && folderA.back() != '/') folderA.push_back('\\');
        if (extension) {
            char narrow[64];
            Char_ConvertString(extension, -1, Char_GetWideCodeFormat(), narrow, sizeof narrow, Char_GetNarrowCodeFormat());
            extensionA = narrow;
        }
    }

    // A new seed on each call, with at most 100 tries before giving up.
    std::random_device device;
    std::mt19937 random(device());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A new name each time; the file is created new, so an existing one is never touched.
        const std::uint32_t number = random();
        std::u16string full;
        std::string fullA;
        Win32::HANDLE h;
        if (wide) {
            std::vector<char16_t> buffer(kTempFullPathUnits);
            File_MakeFullPath(TempName(folderW, number, extensionW).c_str(), buffer.data(),
                              buffer.size() * sizeof(char16_t), nullptr);
            full = buffer.data();
            if (full.size() + 1 >= buffer.size()) return nullptr;  // cut: it would name another file
            h = WinAPI_CreateFileW(full.c_str(), Win32::GENERIC_WRITE, 0, nullptr, Win32::CREATE_NEW,
                                   Win32::FILE_ATTRIBUTE_NORMAL, nullptr);
        } else {
            std::vector<char> buffer(kTempFullPathUnits * 2);
            File_MakeFullPathA(TempName(folderA, number, extensionA).c_str(), buffer.data(), buffer.size(), nullptr);
            if (std::strlen(buffer.data()) + 1 >= buffer.size()) return nullptr;
            // The narrow path is also converted to wide, so that `full` and the path handed back
            // are wide in both branches.
            std::vector<char16_t> converted(kTempFullPathUnits * 2);
            Char_ConvertString(buffer.data(), -1, Char_GetNarrowCodeFormat(), converted.data(),
                               static_cast<std::uint32_t>(converted.size() * sizeof(char16_t)),
                               Char_GetWideCodeFormat());
            full = converted.data();
            fullA = buffer.data();
            h = WINAPI_HAS(CreateFileA) ? WINAPI_FN(CreateFileA)(fullA.c_str(), Win32::GENERIC_WRITE, 0, nullptr,
                                                                 Win32::CREATE_NEW, Win32::FILE_ATTRIBUTE_NORMAL, nullptr)
                                        : Win32::INVALID_HANDLE_VALUE;
        }
        if (h == Win32::INVALID_HANDLE_VALUE || h == nullptr) {
            // Only a name collision leads to another try; any other error ends the search.
            if (WINAPI_FN(GetLastError)() == Win32::ERROR_FILE_EXISTS) continue;
            return nullptr;
        }
        if (path) {
            // The path needs room for its terminator. For example, a 20-unit path needs 42 bytes.
            if ((full.size() + 1) * sizeof(char16_t) > pathBytes) {
                // The caller could not name the file afterwards: don't leave it behind.
                WINAPI_FN(CloseHandle)(h);
                if (wide)
                    WinAPI_DeleteFileW(full.c_str());
                else if (WINAPI_HAS(DeleteFileA))
                    WINAPI_FN(DeleteFileA)(fullA.c_str());
                return nullptr;
            }
            CopyWide(path, pathBytes / sizeof(char16_t), full.c_str());
        }
        return h;
    }
    return nullptr;
}

}  // namespace RaZod
