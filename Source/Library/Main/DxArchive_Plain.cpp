// The archive reader's access to plain files (no file layer yet: every open fails).
#include "Library/Main/DxArchive_Plain.h"

namespace RaZod {

void* ArchivePlain_Open(const char16_t*, int) { return nullptr; }
int ArchivePlain_Close(void*) { return -1; }
int ArchivePlain_SeekTo(void*, std::int64_t) { return -1; }
std::int64_t ArchivePlain_Tell(void*) { return -1; }
std::int64_t ArchivePlain_Size(void*) { return -1; }
std::uint64_t ArchivePlain_Read(void*, std::uint64_t, void*) { return 0; }
int ArchivePlain_IdleCheck(void*) { return 1; }

}  // namespace RaZod
