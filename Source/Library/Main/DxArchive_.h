// Data archives: the version-8 archive record, opening archives from memory, lookups, keys, archive streams
// and the Base64 packs.
//
// An Archive record is cleared (Archive_Clear) before it is opened and closed with Archive_Close or
// Archive_CloseAndClear; between the two its lookups and streams may be used from any thread (a record is
// never changed by a lookup). Every offset of a table block is checked when the archive opens: a damaged
// archive fails to open or to read, and never makes the reader touch memory outside the archive.
// The archive-aware stream functions, the archive table and the path resolution are in DxArchive_Reader.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/DxArchive_Decode.h"

namespace RaZod {

constexpr std::uint16_t ArchiveMagic = 0x5844;  // "DX"
constexpr std::uint16_t ArchiveVersion = 8;
constexpr std::uint64_t ArchiveNoneValue = ~0ull;  // "not coded", "no parent"
constexpr std::uint32_t ArchiveFlag_NoKey = 1;
constexpr std::uint32_t ArchiveFlag_TableNotCompressed = 2;
constexpr std::uint64_t ArchiveAttribute_Directory = 0x10;
constexpr int ArchiveHeaderSize = 64;
constexpr int ArchiveFileEntrySize = 72;
constexpr int ArchiveDirectoryEntrySize = 32;
constexpr int ArchiveKeySize = 7;
constexpr int ArchiveKeyStringLimit = 63;
constexpr int ArchivePathUnits = 1024;

struct ArchiveHeader {
    std::uint16_t Magic;
    std::uint16_t Version;
    std::uint32_t TableSize;
    std::uint64_t DataOffset;
    std::uint64_t TableOffset;
    std::uint64_t FileTableOffset;
    std::uint64_t DirectoryTableOffset;
    std::uint32_t CodePage;
    std::uint32_t Flags;
    std::uint8_t HuffmanPartKB;
};

// A file-table entry as read from the table block.
struct ArchiveFileEntry {
    std::uint64_t NameOffset;
    std::uint64_t Attributes;
    std::uint64_t CreationTime;
    std::uint64_t LastAccessTime;
    std::uint64_t LastWriteTime;
    std::uint64_t DataOffset;
    std::uint64_t Size;
    std::uint64_t LzSize;
    std::uint64_t HuffmanSize;
};

struct ArchiveDirectoryEntry {
    std::uint64_t SelfOffset;
    std::uint64_t ParentOffset;
    std::uint64_t FileCount;
    std::uint64_t FirstFileOffset;
};

struct Archive {
    ArchiveHeader Header;
    int NameCodePage;
    void* File;  // the archive file (plain read-only stream) while data is read from it on demand
    std::uint8_t* Image;
    std::uint8_t* TableBlock;
    std::uint64_t TableBlockSize;
    std::uint64_t FileTable;       // offsets of the three tables in the table block
    std::uint64_t DirectoryTable;  // the root's directory entry
    std::uint64_t NameTable;
    std::uint64_t DataLimit;  // bytes of the archive (image or file): stored data must lie below
    char16_t Path[ArchivePathUnits];
    std::uint8_t NoKey;
    std::uint8_t Key[ArchiveKeySize];
    char KeyString[ArchiveKeyStringLimit + 1];
    int KeyStringLength;
    int InMemory;
    int FromCallerMemory;
    std::int64_t ImageSize;
    int CopyFlag;
    int KeepScrambled;
    void* CallerImage;
    int LoadPending;
    void* PendingFile;
};

// ---- settings ----

// The default key string (at first "QMTPLVKE"): used when an archive is opened without a key string, and
// appended to key texts shorter than 4 bytes. At most 63 bytes are kept; null restores the first value.
int Archive_SetDefaultKeyString(const char* keyString);
const char* Archive_GetDefaultKeyString();

// ---- keys ----

std::uint32_t Archive_Crc32(const void* bytes, std::uint64_t length);
// length 0: the text's byte length. Texts under 4 bytes are followed by the default key string first.
void Archive_DeriveKey(const void* text, int length, std::uint8_t key[ArchiveKeySize]);
void Archive_XorWithKey(void* buffer, std::uint64_t length, std::uint64_t phase, const std::uint8_t key[ArchiveKeySize]);
// The key text of the file entry at `entryOffset` of the folder at `directoryOffset`, into 2048 bytes;
// returns its length in bytes.
int Archive_BuildFileKeyText(const Archive* archive, std::uint64_t directoryOffset, std::uint64_t entryOffset,
                             char destination[2048]);

// ---- table block ----

// The entry at a file-table or folder-table offset; false when it lies outside the table block.
bool Archive_ReadFileEntry(const Archive* archive, std::uint64_t fileOffset, ArchiveFileEntry* entry);
bool Archive_ReadDirectoryEntry(const Archive* archive, std::uint64_t directoryOffset, ArchiveDirectoryEntry* entry);
// Length in bytes of a file's stored bytes (Size, LzSize, or HuffmanSize plus the unchanged middle).
std::uint64_t Archive_StoredSize(const Archive* archive, const ArchiveFileEntry& entry);

// Looks up `path` (in the archive's code page, zero-terminated) from the root. A file: the entry's offset in
// the file table and the offset of its folder; -1 when there is none (a folder is no file).
int Archive_FindFileEntry(Archive* archive, const char* path, std::uint64_t* fileOffset, std::uint64_t* directoryOffset);
// Resolves `path` as a folder from the root; its folder-table offset, or -1.
int Archive_ChangeDirectory(Archive* archive, const char* path, std::uint64_t* directoryOffset);

// Upper-cases ASCII a-z of text[0, length) in place, character by character in the code page: the bytes of
// multibyte characters stay as they are.
void Archive_UpperCaseName(char* text, std::size_t length, int codePage);

// Matches an upper-case name against an upper-case pattern with "*" and "?", in the archive's code page.
bool Archive_MatchWildcard(const char* name, const char* pattern, int codePage);

// ---- records ----

void Archive_Clear(Archive* archive);
// Opens an archive image. With copyFlag the image is copied; otherwise the caller's image is used and, unless
// keepScrambled (or the archive has no key), unscrambled in place until Archive_Close scrambles it again.
// keyString null: the default key string. path may be null. Returns 0 or -1.
int Archive_OpenFromMemory(Archive* archive, void* image, std::int64_t size, int copyFlag, int keepScrambled,
                           const char* keyString, const char16_t* path);
int Archive_CheckIdle(Archive* archive);
int Archive_GetFileLocation(Archive* archive, int nameCodePage, const void* name, std::int64_t* offset, std::int64_t* size);
void* Archive_GetMemoryImage(Archive* archive);
int Archive_Close(Archive* archive);
int Archive_CloseAndClear(Archive* archive);
// XORs the stored bytes of every file below the folder with the file's key (in-memory images only).
int Archive_DecodeFileKeysInPlace(Archive* archive, std::uint64_t directoryOffset);

// Builds the decoded table block from the stored one (a copy the function may scramble and decode) and
// checks it; used by every open. Returns 0 or -1.
int Archive_LoadTable(Archive* archive, std::uint8_t* stored, std::uint64_t storedSize);
// Key set-up common to all opens.
void Archive_SetKey(Archive* archive, const char* keyString);
// Header from its 64 bytes; false unless magic and version are right.
bool Archive_ParseHeader(const std::uint8_t* bytes, ArchiveHeader* header);
int Archive_AcceptCodePage(std::uint32_t codePage);

// ---- archive streams ----

struct ArchiveStream {
    Archive* Owner;
    ArchiveFileEntry Entry;
    std::uint8_t* Decoded;  // the whole decoded file, for coded files
    std::uint8_t* Work;     // stored bytes while they are read and decoded
    void* File;             // the stream's own file on the archive (not in memory)
    std::uint8_t NoKey;
    std::uint8_t Key[ArchiveKeySize];
    int EndFlag;
    std::int64_t Position;
    int asyncRead;
    int PendingStep;  // 0 none, 1 stored bytes wait to be decoded, 2 a raw read waits to be unscrambled
    std::int64_t PendingPosition;
    void* PendingDestination;
    std::int64_t PendingLength;
};

int ArchiveStream_Open(ArchiveStream* stream, Archive* archive, const char* innerPath, int asyncRead);
std::int64_t ArchiveStream_Read(ArchiveStream* stream, void* destination, std::int64_t count);
int ArchiveStream_Seek(ArchiveStream* stream, std::int64_t offset, int origin);
std::int64_t ArchiveStream_Tell(ArchiveStream* stream);
int ArchiveStream_Eof(ArchiveStream* stream);
int ArchiveStream_IdleCheck(ArchiveStream* stream);
int ArchiveStream_Close(ArchiveStream* stream);

// ---- Base64 packs ----

// Decodes a pack text (6 characters of size, then the bytes) into `destination` (which may be the text
// itself). Returns the decoded size, or -1 when the text ends before its bytes do or the size exceeds the
// capacity. With a null destination only the size is read.
std::int64_t Base64Decode(const char* text, void* destination, std::uint64_t destinationCapacity);

}  // namespace RaZod
