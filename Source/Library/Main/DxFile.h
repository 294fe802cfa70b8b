// The library's file layer: stream-function tables, streams over files and memory, file handles, finds, paths.
//
// Every file the library reads goes through the active StreamFunctions table (File_GetStreamFunctions). It is
// usable before the library starts: the table and the stream tables are filled at load time. Loaders read
// through a StreamData (six operations plus a stream value) built from File_GetStreamDataFunctions () and a
// stream from File_StreamOpen, or from File_GetMemoryStreamFunctions () and a MemoryStream.
//
// The archive layer plugs its archive-aware table in with File_SetArchiveStreamFunctions; until it does, the
// archive-aware default behaves as the plain-file table. The archive settings (extension, key string, loose
// files first, plain files only) are kept here and read by the archive layer through File_GetArchiveSettings.
//
// Paths are UTF-16; "\\" and "/" both separate components. File handles (type 17, "File") need the handle
// manager; OpenFileHandle starts the layer on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Library/Main/DxHandle.h"
#include "Library/Main/Windows/DxSystemWin.h"  // DateTimeRecord

namespace RaZod {

// An opaque stream or find value: a pointer-sized integer, 0 for "no stream".
using StreamValue = std::uintptr_t;
// What FindFirst answers when nothing matches.
constexpr StreamValue StreamFindNone = ~static_cast<StreamValue>(0);

constexpr int FileNameLength = 260;

struct FileFindInfo {
    char16_t Name[FileNameLength];
    int DirFlag;
    std::uint64_t Size;
    DateTimeRecord CreationTime;
    DateTimeRecord LastWriteTime;
};

// The same in the library's narrow char-code format.
struct FileFindInfoA {
    char Name[FileNameLength];
    int DirFlag;
    std::uint64_t Size;
    DateTimeRecord CreationTime;
    DateTimeRecord LastWriteTime;
};

// The 14 file-system operations, in this order (callers install whole tables).
struct StreamFunctions {
    StreamValue (*Open)(const char16_t* path, int useCache, int blockRead, int asyncRead);
    int (*Close)(StreamValue stream);
    std::int64_t (*Tell)(StreamValue stream);
    int (*Seek)(StreamValue stream, std::int64_t offset, int origin);
    std::uint32_t (*Read)(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue stream);
    int (*Eof)(StreamValue stream);
    int (*IdleCheck)(StreamValue stream);
    int (*InArchive)(StreamValue stream);
    int (*SetDirectory)(const char16_t* path);
    int (*GetDirectory)(char16_t* buffer);
    int (*GetDirectorySized)(char16_t* buffer, std::size_t bufferBytes);
    StreamValue (*FindFirst)(const char16_t* pattern, FileFindInfo* info);
    int (*FindNext)(StreamValue find, FileFindInfo* info);
    int (*FindClose)(StreamValue find);
};

// The narrow-string form a caller may install: 13 operations, without InArchive.
struct StreamFunctionsA {
    StreamValue (*Open)(const char* path, int useCache, int blockRead, int asyncRead);
    int (*Close)(StreamValue stream);
    std::int64_t (*Tell)(StreamValue stream);
    int (*Seek)(StreamValue stream, std::int64_t offset, int origin);
    std::uint32_t (*Read)(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue stream);
    int (*Eof)(StreamValue stream);
    int (*IdleCheck)(StreamValue stream);
    int (*SetDirectory)(const char* path);
    int (*GetDirectory)(char* buffer);
    int (*GetDirectorySized)(char* buffer, std::size_t bufferBytes);
    StreamValue (*FindFirst)(const char* pattern, FileFindInfoA* info);
    int (*FindNext)(StreamValue find, FileFindInfoA* info);
    int (*FindClose)(StreamValue find);
};

// The six per-stream operations, in this order.
struct StreamDataFunctions {
    std::int64_t (*Tell)(StreamValue stream);
    int (*Seek)(StreamValue stream, std::int64_t offset, int origin);
    std::uint32_t (*Read)(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue stream);
    int (*Eof)(StreamValue stream);
    int (*IdleCheck)(StreamValue stream);
    int (*Close)(StreamValue stream);
};

// One open stream with its operations, copied by value.
struct StreamData {
    StreamDataFunctions Functions;
    StreamValue Stream;
};

// A stream over a block of memory that it neither copies nor releases.
struct MemoryStream {
    const unsigned char* Image;
    std::uint32_t Size;
    std::uint32_t Position;
    int EndFlag;
};

// Archive settings, read by the archive layer at each open.
constexpr int ArchiveExtensionMax = 64;  // code units with the terminator
constexpr int ArchiveKeyStringMax = 64;  // bytes with the terminator
struct ArchiveSettings {
    char16_t Extension[ArchiveExtensionMax];  // empty: the default "DUZ"
    int ExtensionLength;
    int KeyStringFlag;
    char KeyString[ArchiveKeyStringMax];
    int LooseFilesFirst;
    int PlainFilesOnly;
};

// The record behind a file handle (type 17, "File").
constexpr int FileHandleMaxCount = 0x8000;
struct FileHandleRecord {
    HandleHeader Header;
    int Kind;  // 0: reads an open stream; 1: holds a whole file image in memory
    RaZod::StreamData StreamData;
    StreamValue OpenStream;  // kind 0: closed when the handle is deleted
    int ImageOwned;          // kind 1
    void* Image;
    std::int64_t ImageSize;
};

// ---- tables ----
int File_InstallStreamFunctionsW(const StreamFunctions* table);
int File_InstallStreamFunctions(const StreamFunctionsA* table);
int File_IsDefaultStreamFunctions();
int SetUseArchive(int flag);
StreamFunctions* File_GetStreamFunctions();
const StreamDataFunctions* File_GetStreamDataFunctions();
const StreamDataFunctions* File_GetMemoryStreamFunctions();
// The archive layer's table, or null to go back to the plain table as the archive-aware default. When the
// archive-aware default is active it is replaced at once.
void File_SetArchiveStreamFunctions(const StreamFunctions* table);
// The archive-aware default table (the plain one until the archive layer has set its own).
const StreamFunctions* File_GetDefaultArchiveStreamFunctions();
const ArchiveSettings& File_GetArchiveSettings();

// base + offset for a seek target, held at the ends of the 64-bit range instead of wrapping round (the seeks
// clamp the target to the stream afterwards).
std::int64_t File_AddOffset(std::int64_t base, std::int64_t offset);

// ---- streams for loaders: direct calls of the active table ----
StreamValue File_StreamOpen(const char16_t* path, int useCache, int blockRead, int asyncRead);
int File_StreamClose(StreamValue stream);
std::int64_t File_StreamTell(StreamValue stream);
int File_StreamSeek(StreamValue stream, std::int64_t offset, int origin);
std::uint32_t File_StreamRead(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue stream);
int File_StreamEof(StreamValue stream);
int File_StreamIdleCheck(StreamValue stream);
int File_StreamInArchive(StreamValue stream);

// ---- memory streams ----
MemoryStream* File_CreateMemoryStream(const void* image, std::uint32_t size);
std::int64_t File_MemoryStreamTell(StreamValue stream);
int File_MemoryStreamSeek(StreamValue stream, std::int64_t offset, int origin);
std::uint32_t File_MemoryStreamRead(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue stream);
int File_MemoryStreamEof(StreamValue stream);
int File_MemoryStreamClose(StreamValue stream);

// ---- find records ----
int File_FileFindInfoAToW(const FileFindInfoA* source, FileFindInfo* destination);
int File_FileFindInfoWToA(const FileFindInfo* source, FileFindInfoA* destination);

// ---- archive settings (take effect at the next open) ----
int SetArchiveFileExtension(const char* extension);
int SetArchiveKeyString(const char* key);
int SetLooseFilesFirst(int flag);

// ---- paths (UTF-16; a surrogate pair counts as one character) ----
int File_SplitFileNameAndDirectory(const char16_t* path, char16_t* name, std::size_t nameBytes, char16_t* directory,
                                   std::size_t directoryBytes);
int File_SplitNameAndExtension(const char16_t* fileName, char16_t* name, std::size_t nameBytes, char16_t* extension,
                               std::size_t extensionBytes);
// Makes `path` full against `currentDirectory` (the active table's directory when null). Besides drive
// letters and network names it knows Linux full paths: with a current directory that starts with "/", a path
// starting with "\\" or "/" is taken from the root.
int File_MakeFullPath(const char16_t* path, char16_t* destination, std::size_t destinationBytes,
                      const char16_t* currentDirectory);
// The same on narrow text, where a byte 0x81-0x9F or 0xE0-0xFC begins a two-byte character.
int File_MakeFullPathA(const char* path, char* destination, std::size_t destinationBytes,
                       const char* currentDirectory);

// ---- current directory through the active table ----
int File_SetCurrentDirectory(const char16_t* path);
int File_GetCurrentDirectory(char16_t* destination, std::size_t destinationBytes);

// ---- the layer and its file handles ----
// 0, or -1 when already started (or the set-up fails). Called by the window's start-up and by the first
// OpenFileHandle.
int File_Initialize();
// Deletes every file handle; -1 when the layer was not started.
int File_Terminate();
// Opens a file for reading through the active table (paths in the narrow format); the handle, or 0 on any
// failure. With asynchronous loading on, the open is queued and the handle returned at once.
int OpenFileHandle(const char* path, int asyncRead);
int OpenFileHandleWithParams(const char16_t* path, int asyncRead, int asyncLoad);
// The bytes read, 0 when the read was queued (the destination must then stay valid until the handle has no
// pending load), or -1 (invalid handle, or its queued open failed).
std::int64_t ReadFileHandle(void* destination, std::size_t bytes, int handle);
std::int64_t ReadFileHandleWithParams(int handle, void* destination, std::size_t bytes, int asyncLoad);
int CloseFileHandle(int handle);
int FileHandle_OpenStream(int handle, const char16_t* path, int asyncRead, int onLoadingThread);
std::int64_t FileHandle_ReadCore(int handle, void* destination, std::size_t bytes, int onLoadingThread);
int File_DeleteFileHandle(HandleHeader* record);
void File_DumpFileHandle(HandleHeader* record);

// ---- finds and sizes by path (narrow paths in the library's narrow format) ----
StreamValue FileFindFirst(const char* pattern, FileFindInfoA* info);
StreamValue FileFindFirstCore(const char* pattern, FileFindInfoA* info);
int FileFindClose(StreamValue find);
std::int64_t GetFileSizeByPath(const char* path);
// The narrow path that the narrow entries above open for `path`: decoded as they decode it (a character that is
// not well formed ends it) and written back. A caller that checks a path checks this one, the name opened.
std::string File_NarrowPathAsOpened(const char* path);

}  // namespace RaZod
