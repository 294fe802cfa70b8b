// The archive reader's access to plain files: the archive files it reads from disk.
//
// A thin layer over the plain read-only files of the file layer, so that the archive reader names the few
// operations it needs in one place. Open returns null when the file cannot be opened.
#pragma once

#include <cstdint>

namespace RaZod {

void* ArchivePlain_Open(const char16_t* path, int asyncRead);
int ArchivePlain_Close(void* file);
// Position from the start; 0 or -1.
int ArchivePlain_SeekTo(void* file, std::int64_t position);
std::int64_t ArchivePlain_Tell(void* file);
std::int64_t ArchivePlain_Size(void* file);
// Reads up to `bytes` bytes at the file position; the bytes read (with asyncRead: requested, still arriving).
std::uint64_t ArchivePlain_Read(void* destination, std::uint64_t bytes, void* file);
int ArchivePlain_IdleCheck(void* file);

}  // namespace RaZod
