// Stand-ins of the kernel32 file functions: plain files, searches, temporary files and file times.
//
// Paths are UTF-16 (the A forms take UTF-8). "\\" and "/" both separate components; a path that does not
// exist as written is resolved component by component without regard to case (ResolvePath), so a game's
// "Data\\BasicData\\game.dat" finds "Data/BasicData/Game.dat". A full path without a drive starts with "/";
// a leading drive such as "C:" is dropped and the rest taken from the root. File handles are kernel objects:
// CloseHandle releases them. Every function sets the last error on failure; none needs any set-up first.
#pragma once

#include <cstdio>
#include <string>

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

constexpr DWORD MAX_PATH = 260;

constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

// One entry of a directory search.
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};

// The same with the name in UTF-8 (cut at a character boundary when it does not fit).
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};

// Plain files. `overlapped` must be null: every transfer is synchronous. The flags argument of CreateFile
// (attributes and flags) is accepted and ignored; sharing is not enforced.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);
// Writes everything or fails: a short write (a full disk) answers FALSE with the count written so far.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped);
// With `distanceHigh` null the distance is the signed 32-bit `distance`; otherwise the two form 64 bits.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL FlushFileBuffers(HANDLE file);

BOOL DeleteFileW(LPCWSTR path);
BOOL DeleteFileA(LPCSTR path);
// Renames a file or folder; fails with ERROR_ALREADY_EXISTS when the target exists, as Windows does.
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
// With MOVEFILE_REPLACE_EXISTING an existing file is replaced in one step (a read-only one or a folder is not);
// without it, as MoveFileW.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
DWORD GetFileAttributesW(LPCWSTR path);
// The bytes of the disk that holds `directory` (null: the current folder): free to this process, the size and
// free in all. Any of the three may be null.
BOOL GetDiskFreeSpaceExA(LPCSTR directory, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFreeBytes);

// Searches. "*" and "?" match without regard to case; "?" matches one character other than "." and, where
// the name has a "." or has ended, nothing ("A?.TXT" finds "A.TXT" and "AB.TXT"); "*.*" matches every name
// and a pattern ending in "." matches names without an extension. "." and ".." are reported like other entries. Entries come
// sorted: ".", "..", then by name without regard to case.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

// Temporary files: the folder from TMPDIR (else "/tmp/"), always ending in "/". GetTempFileName with
// `unique` 0 creates a new empty file "<prefix up to 3 characters><hex digits>.tmp" exclusively and returns
// its number; with `unique` non-zero it only forms the name. `result` must hold MAX_PATH code units.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR result);
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR result);

// File times count 100 ns since 1601-01-01 UTC.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);

// For other stand-ins: the Linux path that a Windows-style path names. Separators become "/", a leading
// drive is dropped, and components that do not exist as written are matched without regard to case against
// the folder's entries (an exact match wins; among several others the first in byte order). Components that
// exist nowhere are kept as written, so the result also serves to create a new file. An empty path gives "".
std::string ResolvePath(const char16_t* path);
std::string ResolvePathUtf8(const std::string& path);
// Forget what the resolver knows about the folder that holds `linuxPath` (call after creating, renaming or
// deleting an entry there by other means than these stand-ins).
void InvalidateResolvedFolder(const std::string& linuxPath);
// Windows wildcard match of a name against a pattern, without regard to case (UTF-16).
bool MatchWildcard(const std::u16string& name, const std::u16string& pattern);

// ---- files beneath a folder ----
// For names that a game's scripts make: `relative` (either separator) is a path below `folder`, and nothing it
// names may lie outside. Each component is matched as the resolver matches (as written, else without regard to
// case), walked from an open handle of the folder one component at a time without following links blindly: a
// symbolic link is followed only when its target is relative and stays beneath `folder` (an absolute target, or
// one whose ".." climbs above `folder`, is refused with ERROR_ACCESS_DENIED; so is a path that starts with a
// separator and one whose own ".." climbs out). Links that stay inside work as before.
//
// ResolveBeneath: the path below `folder` that `relative` names once links are followed, in the spelling on
// disk ("" for the folder itself); components that do not exist are kept as written, so the answer also serves
// to create. FALSE (ERROR_ACCESS_DENIED) when it leads outside, or the folder cannot be opened.
BOOL ResolveBeneath(const std::string& folder, const std::string& relative, std::string& resolved);
// CreateFileW below `folder`. The last component is opened without following a link that was swapped in after
// the walk; CREATE_NEW never follows one (O_EXCL), so a temporary file is always a new file. Missing folders on
// the way give ERROR_PATH_NOT_FOUND.
HANDLE CreateFileBeneath(const std::string& folder, const std::string& relative, DWORD access, DWORD disposition);
// Creates every missing folder of `relative` (the whole path names a folder); TRUE when it exists afterwards.
BOOL CreateFoldersBeneath(const std::string& folder, const std::string& relative);
// Renames `from` onto `to`, replacing a file there (never a folder or a read-only file); neither last component
// is followed when it is a link, so the link itself is moved or replaced.
BOOL MoveFileBeneath(const std::string& folder, const std::string& from, const std::string& to);
// Deletes a file (a link itself, never what it leads to); a folder is refused.
BOOL DeleteFileBeneath(const std::string& folder, const std::string& relative);

// Files are opened without waiting: a named pipe or a device never holds the open. CreateFileW and
// CreateFileBeneath refuse what is not a regular file when it is only read (CreateFileBeneath always), with
// ERROR_ACCESS_DENIED as for any file that cannot be read. For other stand-ins that read a file by its Linux path
// the same way: a descriptor (close-on-exec) or a stream, -1 or null (errno set) for a missing file or one that
// is not a regular file.
int OpenRegularFileForReading(const std::string& linuxPath);
std::FILE* OpenRegularFileStream(const std::string& linuxPath);
// The rest of such an open: `fd` (opened with O_NONBLOCK, or -1) is checked to be a regular file when
// `regularOnly` (else closed, -1 with EACCES) and made blocking again.
int FinishNonBlockingOpen(int fd, bool regularOnly);

// For the stand-ins' own use: the form of a file name that names are compared in without regard to case, and a
// file handle that takes over an open descriptor.
std::u16string FoldFileName(const std::string& utf8);
HANDLE AdoptFileDescriptor(int fd);
// The system's open flags for an access and a disposition of CreateFile; -1 (ERROR_INVALID_PARAMETER) for an
// unknown disposition or TRUNCATE_EXISTING without write access.
int OpenFlagsFor(DWORD access, DWORD disposition);
// The last-error value for an errno value (`fallback` for those without their own).
DWORD ErrorFromErrno(int error, DWORD fallback = ERROR_ACCESS_DENIED);

// A write past the process's file-size limit then fails with ERROR_DISK_FULL, as a full disk does, instead of
// ending the process (as it would by default on this system). Called once at start-up.
void IgnoreFileSizeSignal();

// Test control: every WriteFile fails with ERROR_DISK_FULL after this many more bytes (-1: never).
void Stub_SetWriteFailureAfter(long long bytes);
// Test control: GetDiskFreeSpaceExA answers this many free bytes (-1: the disk's own figures).
void Stub_SetDiskFreeSpace(long long bytes);

}  // namespace Win32
