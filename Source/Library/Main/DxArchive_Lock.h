// The archive layer's lock, waits and file-time conversion, kept apart from the file layer's declarations.
//
// ArchiveLock_Create before the first Enter; Enter and Leave pair up on one thread (the lock is recursive).
#pragma once

#include <cstdint>

namespace RaZod {

void ArchiveLock_Create();
void ArchiveLock_Delete();
void ArchiveLock_Enter(const char* file, int line);
void ArchiveLock_Leave();
void Archive_SleepMs(int milliseconds);
// A file time (100 ns since 1601, UTC) as local year, month, day, hour, minute, second; all 0 when it cannot
// be converted (or is 0).
void Archive_FileTimeToFields(std::uint64_t fileTime, int fields[6]);

}  // namespace RaZod
