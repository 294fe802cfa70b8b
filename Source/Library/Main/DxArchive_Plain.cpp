// The archive reader's access to plain files: the file layer's read-only files.
#include "Library/Main/DxArchive_Plain.h"

#include "Library/Main/Windows/DxFileWin.h"

namespace RaZod {

namespace {
// The void* handle the archive reader passes around is the file layer's read-only file. AsFile
// views it as the ReadOnlyFile record, for its Size; AsValue views it as the StreamValue the
// File_ReadOnly calls take.
ReadOnlyFile* AsFile(void* file) { return static_cast<ReadOnlyFile*>(file); }
StreamValue AsValue(void* file) { return reinterpret_cast<StreamValue>(file); }
}  // namespace

void* ArchivePlain_Open(const char16_t* path, int asyncRead) {
    if (path == nullptr) return nullptr;
    // No read cache; a file-access thread only for asynchronous reads.
    return reinterpret_cast<void*>(File_ReadOnlyOpen(path, 0, 1, asyncRead));
}

int ArchivePlain_Close(void* file) { return file != nullptr ? File_ReadOnlyClose(AsValue(file)) : -1; }

int ArchivePlain_SeekTo(void* file, std::int64_t position) {
    // Negative positions and positions past the end are refused here, but the end itself is
    // allowed. Origin 0 counts from the start.
    if (file == nullptr || position < 0 || position > AsFile(file)->Size) return -1;
    return File_ReadOnlySeek(AsValue(file), position, 0);
}

std::int64_t ArchivePlain_Tell(void* file) { return file != nullptr ? File_ReadOnlyTell(AsValue(file)) : -1; }

std::int64_t ArchivePlain_Size(void* file) { return file != nullptr ? AsFile(file)->Size : -1; }

std::uint64_t ArchivePlain_Read(void* destination, std::uint64_t bytes, void* file) {
    if (file == nullptr) return 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint64_t done = 0;
    while (done < bytes) {
        const std::uint64_t left = bytes - done;
        // The file layer takes a 32-bit count, so large reads go in pieces of at most 0x40000000
        // bytes; 3 GiB is read as three pieces.
        const std::uint32_t chunk = left > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(left);
        const std::uint32_t got = File_ReadOnlyRead(out + done, 1, chunk, AsValue(file));
        // A piece that returns nothing ends the read, so a file shorter than asked gives a short
        // total instead of a loop without end.
        if (got == 0) break;
        done += got;
    }
    return done;
}

int ArchivePlain_IdleCheck(void* file) { return file != nullptr ? File_ReadOnlyIdleCheck(AsValue(file)) : 1; }

}  // namespace RaZod
