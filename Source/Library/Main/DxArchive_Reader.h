// The archive-aware file system: archives that stand for folders, the table of open archives, archive and
// plain-file streams, searches inside archives, preloading.
//
// DefaultArchiveStreamFunctions is the StreamFunctions table the library runs with; the file layer's
// archive-aware default is this table once the archive layer is linked in (Archive_Initialize, the first
// stream open or PreloadArchive plug it in). Everything works before the library starts: the first open
// initialises the archive layer. Opens, closes, preloads, releases and searches change the archive table
// under the archive lock and may come from any thread; one stream is used by one thread at a time.
// Archive settings (extension, key string, loose files first) are the file layer's (File_GetArchiveSettings)
// and are read at each open; archives already open keep their key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/DxArchive_.h"
#include "Library/Main/DxFile.h"

namespace RaZod {

constexpr int ArchiveTableSize = 4096;
constexpr int OpenStreamTableSize = 0x8000;
constexpr StreamValue ArchiveStreamValueTag = 0xF0000000u;

extern const StreamFunctions DefaultArchiveStreamFunctions;

// The narrow path of an archive file (the library's narrow format): read whole into memory and kept open
// until ReleaseArchive. 0 or -1.
int PreloadArchive(const char* path, int asyncFlag);
// Gives back the reference of a preload and closes the archives nobody uses any more. Always 0.
int ReleaseArchive(const char* path);

int Archive_Initialize();
int Archive_Terminate();

// Opening an archive file (the record cleared first): read on demand, or read whole into memory.
int Archive_OpenFromFile(Archive* archive, const char16_t* path, const char* keyString);
int Archive_OpenFromFileToMemory(Archive* archive, const char16_t* path, const char* keyString, int asyncFlag);

// The archive table. Slot indexes are 0-4095; each slot holds a reference count.
int Archive_OpenOrReuse(const char16_t* path, void* image, std::int64_t size, int copyFlag, int keepScrambled,
                        int slotHint, int toMemory, int asyncFlag);
int Archive_FindArchiveByPath(const char16_t* path);
int Archive_CloseUnreferenced(int force);
// The reference count of the archive open under `path` (any letter case), or -1 when none is open.
int Archive_GetReferenceCount(const char16_t* path);
// Finds the archive that stands for a folder of `path` and takes a reference on it; the rest of the path goes
// to `innerPath` in the archive's code page. 0 or -1.
int Archive_ResolvePath(const char16_t* path, int* slot, char* innerPath, std::size_t innerPathBytes);

// ---- DefaultArchiveStreamFunctions ----
StreamValue Archive_StreamOpen(const char16_t* path, int useCache, int blockRead, int asyncRead);
int Archive_StreamClose(StreamValue stream);
std::int64_t Archive_StreamTell(StreamValue stream);
int Archive_StreamSeek(StreamValue stream, std::int64_t offset, int origin);
std::uint32_t Archive_StreamRead(void* buffer, std::uint32_t elementSize, std::uint32_t count, StreamValue stream);
int Archive_StreamEof(StreamValue stream);
int Archive_StreamIdleCheck(StreamValue stream);
int Archive_StreamInArchive(StreamValue stream);
int Archive_SetDirectory(const char16_t* path);
int Archive_GetDirectory(char16_t* buffer);
int Archive_GetDirectorySized(char16_t* buffer, std::size_t bufferBytes);
StreamValue Archive_FindFirst(const char16_t* pattern, FileFindInfo* info);
int Archive_FindNext(StreamValue find, FileFindInfo* info);
int Archive_FindClose(StreamValue find);

}  // namespace RaZod
