// The archive layer's lock, waits and file-time conversion.
#include "Library/Main/DxArchive_Lock.h"

#include "Library/Main/Windows/DxSystemWin.h"

namespace RaZod {

namespace {
// The one lock behind every ArchiveLock_ call here; it exists from ArchiveLock_Create until
// ArchiveLock_Delete.
CriticalSectionRecord g_archiveLock;
}  // namespace

void ArchiveLock_Create() { System_InitializeCriticalSection(&g_archiveLock); }
void ArchiveLock_Delete() { System_DeleteCriticalSection(&g_archiveLock); }
void ArchiveLock_Enter(const char* file, int line) { System_LockCriticalSection(&g_archiveLock, file, line); }
void ArchiveLock_Leave() { System_UnlockCriticalSection(&g_archiveLock); }
void Archive_SleepMs(int milliseconds) { System_Sleep(milliseconds); }

void Archive_FileTimeToFields(std::uint64_t fileTime, int fields[6]) {
    // All six fields start at 0, so a zero time, or a conversion that FileTimeToDateTime reports
    // as failed with a nonzero result, leaves them all 0.
    for (int i = 0; i < 6; ++i) fields[i] = 0;
    if (fileTime == 0) return;
    // The low 32 bits go into the first FILETIME member and the high 32 bits into the second.
    const Win32::FILETIME time{static_cast<Win32::DWORD>(fileTime), static_cast<Win32::DWORD>(fileTime >> 32)};
    DateTimeRecord record{};
    if (FileTimeToDateTime(&time, &record) != 0) return;
    fields[0] = record.Year;
    fields[1] = record.Mon;
    fields[2] = record.Day;
    fields[3] = record.Hour;
    fields[4] = record.Min;
    fields[5] = record.Sec;
}

}  // namespace RaZod
