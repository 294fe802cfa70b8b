// Plain files on disk: read-only files with an optional read cache and file-access thread, write-only files,
// temporary files, disk searches and the current directory.
//
// The read side is DefaultPlainStreamFunctions, a complete StreamFunctions table (see DxFile.h) that the
// archive layer also uses for archive files and loose files. The write side hands out the system's file
// handles: open with File_PlatformOpenForWrite or File_OpenTempFile, write with File_PlatformWrite, close
// with File_CloseWriteOnly. Every function loads the system function table on first need, so all of them
// work before the library starts. A ReadOnlyFile is used by one thread at a time.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>

#include "Library/Main/DxFile.h"
#include "Platform/Win32/WinTypes.h"

namespace RaZod {

constexpr std::int64_t ReadOnlyFileCacheSize = 0x20000;
constexpr int ReadOnlyFilePathLength = 1536;

// Commands handed to a file-access thread.
enum ReadOnlyFileCommand : int {
    ReadOnlyFileCommand_Open = 0,
    ReadOnlyFileCommand_CloseFile = 1,
    ReadOnlyFileCommand_Read = 2,
    ReadOnlyFileCommand_Seek = 3,
    ReadOnlyFileCommand_Exit = 4,
};

// The part of a ReadOnlyFile that its file-access thread works on. The owner writes the command fields only
// while DoneEvent is set; the thread touches the cache only while handling a command or while waiting.
struct ReadOnlyFileThreadPart {
    Win32::DWORD ThreadId;
    Win32::HANDLE Thread;
    Win32::HANDLE ThreadHandle;  // the file as the thread opened it
    Win32::HANDLE CommandEvent;  // manual reset, initially clear
    Win32::HANDLE DoneEvent;     // manual reset, initially set
    int Command;
    int ThreadEnded;
    int OpenFailed;
    char16_t Path[ReadOnlyFilePathLength];
    unsigned char* Destination;
    std::int64_t ReadPosition;
    std::uint64_t ReadCount;  // bytes to read; the thread leaves what it read from the disk here
    std::uint64_t ReadDone;   // bytes the last read delivered, from the cache and the disk together
    int ReadFailed;           // the last read delivered fewer bytes than asked
    std::int64_t SeekTarget;
    unsigned char* Cache;
    // Written by the thread; atomic so that the owner may look at the read-ahead's progress at any time.
    std::atomic<std::int64_t> CacheStart;
    std::atomic<std::int64_t> CacheFill;
};

// One plain file open for reading.
struct ReadOnlyFile {
    int EndFlag;
    std::int64_t Position;
    std::int64_t Size;
    int AsyncRead;
    Win32::HANDLE Handle;  // the file, when it has no file-access thread
    int ThreadMode;
    int UseCache;
    int ErrorFlag;  // an asynchronous read failed: later reads deliver nothing and Eof reports the end
    ReadOnlyFileThreadPart ThreadPart;
};

// ---- DefaultPlainStreamFunctions ----
extern const StreamFunctions DefaultPlainStreamFunctions;
StreamValue File_ReadOnlyOpen(const char16_t* path, int useCache, int blockRead, int asyncRead);
int File_ReadOnlyClose(StreamValue file);
std::int64_t File_ReadOnlyTell(StreamValue file);
int File_ReadOnlySeek(StreamValue file, std::int64_t offset, int origin);
std::uint32_t File_ReadOnlyRead(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue file);
int File_ReadOnlyEof(StreamValue file);
int File_ReadOnlyIdleCheck(StreamValue file);
int File_ReadOnlySetDirectory(const char16_t* path);
int File_ReadOnlyGetDirectory(char16_t* buffer);
int File_ReadOnlyGetDirectorySized(char16_t* buffer, std::size_t bufferBytes);
StreamValue File_ReadOnlyFindFirst(const char16_t* pattern, FileFindInfo* info);
int File_ReadOnlyFindNext(StreamValue find, FileFindInfo* info);
int File_ReadOnlyFindClose(StreamValue find);

// ---- the platform steps under them ----
int File_PlatformInitialize();
int File_PlatformTerminate();
int File_PlatformOpenRead(ReadOnlyFile* file, const char16_t* path, int useCache);
int File_PlatformCloseRead(ReadOnlyFile* file);
// Bytes read; in thread mode with asyncRead the requested count, delivered once the file is idle.
std::uint64_t File_PlatformRead(void* buffer, std::uint64_t bytes, ReadOnlyFile* file);
int File_PlatformSeekRead(ReadOnlyFile* file, std::int64_t position);
int File_PlatformSetPosition(Win32::HANDLE handle, std::int64_t position);
int File_PlatformIdleCheck(ReadOnlyFile* file);
Win32::DWORD File_AccessThreadMain(void* threadPart);
int File_PlatformSetDirectory(const char16_t* path);
int File_PlatformGetDirectory(char16_t* buffer, std::size_t bufferBytes);
int File_PlatformFindFirst(Win32::HANDLE* search, const char16_t* pattern, FileFindInfo* info);
int File_PlatformFindNext(Win32::HANDLE search, FileFindInfo* info);
int File_PlatformFindClose(Win32::HANDLE search);
void File_PlatformFindDataToInfo(const void* findData, FileFindInfo* info);

// ---- write-only files (system file handles) ----
// Creates the file, replacing an existing one only once the new one is open; null when it cannot be made
// (an existing file is then left as it was).
Win32::HANDLE File_PlatformOpenForWrite(const char16_t* path);
// origin 0 (and any other than 1 and 2) from the start, 1 from the current position, 2 from the end; 64-bit
// offsets. 0, or -1 when the system refuses.
int File_PlatformSeekWrite(Win32::HANDLE handle, std::int64_t offset, int origin);
// 0 when every byte was written, -1 otherwise (a full disk); `written` receives the count written.
int File_PlatformWrite(Win32::HANDLE handle, const void* data, Win32::DWORD size, Win32::DWORD* written);
int File_PlatformCloseWrite(Win32::HANDLE handle);
int File_CloseWriteOnly(Win32::HANDLE handle);
int File_PlatformDeleteFile(const char16_t* path);
// 0 when the file was deleted, -1 when it could not be.
int File_DeleteFile(const char16_t* path);
// A new, empty file named "tmp..." (ending in "." + extension when one is given) in the system's temporary
// folder, created exclusively in one step and open for writing; its full path goes to `path` (bounded by
// `pathBytes`; a path that does not fit fails the call). Null on failure.
Win32::HANDLE File_OpenTempFile(char16_t* path, std::size_t pathBytes, const char16_t* extension);

}  // namespace RaZod
