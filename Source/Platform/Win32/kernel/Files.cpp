// kernel32 file stand-ins over POSIX: file handles, reads and writes, seeks, deletes, searches, temporary files, file times.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/KernelObject.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace Win32 {

// Maps an errno value to the nearest Windows error code. Any value not listed gives fallback. For
// example, EISDIR and EROFS become ERROR_ACCESS_DENIED, and EFBIG becomes ERROR_DISK_FULL.
DWORD ErrorFromErrno(int error, DWORD fallback) {
    switch (error) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case EBADF: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        default: return fallback;
    }
}

namespace {

// The kernel object behind a file handle. It owns Fd and closes it when the object is destroyed.
class FileObject final : public KernelObject {
public:
    int Fd = -1;
    ~FileObject() override {
        if (Fd >= 0) close(Fd);
    }
};

// The state of one search. Entries is a sorted snapshot taken when the search starts, and Next is
// the index of the next entry FindNextFile hands out.
class FindObject final : public KernelObject {
public:
    std::vector<WIN32_FIND_DATAW> Entries;
    std::size_t Next = 0;
};

// Returns the handle's object with a reference taken, or null for a null handle,
// INVALID_HANDLE_VALUE, an unknown handle or an object of another type. In the last case the
// reference is dropped here. On success the caller must call Release.
template <class T>
T* ReferenceAs(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    KernelObject* object = ReferenceKernelObject(handle);
    if (object == nullptr) return nullptr;
    auto* typed = dynamic_cast<T*>(object);
    if (typed == nullptr) object->Release();
    return typed;
}

// -1 means writes are not limited. Otherwise it holds the bytes WriteFile may still write before
// it fails with ERROR_DISK_FULL.
std::atomic<long long> s_writeBudget{-1};

// Windows has no small limit of open files; raise ours to the hard limit once when it is reached.
bool RaiseOpenFileLimit() {
    // The raise is tried at most once per process, and later calls return the result of that first
    // attempt.
    static std::once_flag once;
    static bool raised = false;
    std::call_once(once, [] {
        rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            raised = setrlimit(RLIMIT_NOFILE, &limit) == 0;
        }
    });
    return raised;
}

// Retries an open interrupted by a signal. On EMFILE at the first attempt, it raises the open-file
// limit once and tries again.
int OpenWithRetry(const char* path, int flags, mode_t mode) {
    for (int attempt = 0;; ++attempt) {
        int fd = open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) {
            if (fd < 0 && errno == EMFILE && attempt == 0 && RaiseOpenFileLimit()) continue;
            return fd;
        }
    }
}

// Clamps times before 1601 to 0. For example, the Unix epoch (0 s, 0 ns) gives 116444736000000000.
FILETIME ToFileTime(const timespec& t) {
    // 100 ns units since 1601-01-01; 11644473600 s lie between 1601 and 1970.
    long long units = (static_cast<long long>(t.tv_sec) + 11644473600LL) * 10000000LL + t.tv_nsec / 100;
    if (units < 0) units = 0;
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(static_cast<unsigned long long>(units) & 0xFFFFFFFFu);
    f.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(units) >> 32);
    return f;
}

// Joins the two 32-bit halves of a FILETIME into one count of 100 ns units. FileTimeFromValue
// splits it back.
unsigned long long FileTimeValue(const FILETIME& f) {
    return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

FILETIME FileTimeFromValue(unsigned long long v) {
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFFu);
    f.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return f;
}

// Fills the attributes, times and size of one entry; false when the entry cannot be examined.
bool DescribeEntry(const std::string& linuxPath, WIN32_FIND_DATAW& data) {
    struct stat st;
    if (stat(linuxPath.c_str(), &st) != 0 && lstat(linuxPath.c_str(), &st) != 0) return false;
    const bool directory = S_ISDIR(st.st_mode);
    data.dwFileAttributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // A file counts as read-only when its owner write bit is clear. Directories report a size of
    // 0.
    if (!(st.st_mode & S_IWUSR)) data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    // Linux keeps no creation time in stat: the earlier of the change and modification times stands in.
    const timespec& created =
        (st.st_ctim.tv_sec < st.st_mtim.tv_sec ||
         (st.st_ctim.tv_sec == st.st_mtim.tv_sec && st.st_ctim.tv_nsec < st.st_mtim.tv_nsec))
            ? st.st_ctim
            : st.st_mtim;
    data.ftCreationTime = ToFileTime(created);
    data.ftLastAccessTime = ToFileTime(st.st_atim);
    data.ftLastWriteTime = ToFileTime(st.st_mtim);
    unsigned long long size = directory ? 0 : static_cast<unsigned long long>(st.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    return true;
}

// capacity must be at least 1. For example, a 300-unit name with capacity 260 keeps 259 units, or
// 258 when unit 258 is a high surrogate.
void CopyName(char16_t* destination, std::size_t capacity, const std::u16string& name) {
    std::size_t n = std::min(name.size(), capacity - 1);
    // Never cut a surrogate pair in half.
    if (n > 0 && n < name.size() && name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) --n;
    std::memcpy(destination, name.data(), n * sizeof(char16_t));
    destination[n] = 0;
}

// Moves the cut back while it falls on a UTF-8 continuation byte, so a multi-byte character is
// dropped whole rather than split.
void CopyNameUtf8(char* destination, std::size_t capacity, const std::string& name) {
    std::size_t n = std::min(name.size(), capacity - 1);
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    std::memcpy(destination, name.data(), n);
    destination[n] = 0;
}

// The name is converted to UTF-8 and may be shortened to fit MAX_PATH bytes. No short 8.3 name is
// given.
void FindDataToNarrow(const WIN32_FIND_DATAW& w, WIN32_FIND_DATAA& a) {
    a.dwFileAttributes = w.dwFileAttributes;
    a.ftCreationTime = w.ftCreationTime;
    a.ftLastAccessTime = w.ftLastAccessTime;
    a.ftLastWriteTime = w.ftLastWriteTime;
    a.nFileSizeHigh = w.nFileSizeHigh;
    a.nFileSizeLow = w.nFileSizeLow;
    a.dwReserved0 = a.dwReserved1 = 0;
    CopyNameUtf8(a.cFileName, MAX_PATH, Utf16ToUtf8(w.cFileName));
    a.cAlternateFileName[0] = 0;
}

bool HasWildcard(const std::u16string& s) { return s.find_first_of(u"*?") != std::u16string::npos; }

// Orders search results as "." , "..", then by name without regard to case (then by bytes).
bool EntryBefore(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
    auto rank = [](const WIN32_FIND_DATAW& e) {
        if (e.cFileName[0] == u'.' && e.cFileName[1] == 0) return 0;
        if (e.cFileName[0] == u'.' && e.cFileName[1] == u'.' && e.cFileName[2] == 0) return 1;
        return 2;
    };
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    const char16_t* x = a.cFileName;
    const char16_t* y = b.cFileName;
    for (; *x && *y; ++x, ++y) {
        // For example, "abc" against "ABD" compares "ABC" with "ABD", and C < D puts "abc" first.
        char16_t fx = (*x >= u'a' && *x <= u'z') ? static_cast<char16_t>(*x - 0x20) : *x;
        char16_t fy = (*y >= u'a' && *y <= u'z') ? static_cast<char16_t>(*y - 0x20) : *y;
        if (fx != fy) return fx < fy;
    }
    if (*x != *y) return *x == 0;
    // Names equal without regard to case are ordered by their units, so "A" (0x41) comes before
    // "a".
    return std::u16string(a.cFileName) < std::u16string(b.cFileName);
}

}  // namespace

// ---- plain files ----

HANDLE AdoptFileDescriptor(int fd) {
    // Takes ownership of fd: it is closed when the last reference to the handle goes away.
    if (fd < 0) return INVALID_HANDLE_VALUE;
    auto* file = new FileObject;
    file->Fd = fd;
    return RegisterKernelObject(file);
}

// Returns the open() flags, or -1 with ERROR_INVALID_PARAMETER set for an unknown disposition or
// TRUNCATE_EXISTING without write access. An access mask with neither read nor write opens
// read-only. For example, read|write with OPEN_ALWAYS gives O_CLOEXEC|O_RDWR|O_CREAT.
int OpenFlagsFor(DWORD access, DWORD disposition) {
    int flags = O_CLOEXEC;
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    flags |= (read && write) ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    switch (disposition) {
        case CREATE_NEW: return flags | O_CREAT | O_EXCL;
        case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
        case OPEN_EXISTING: return flags;
        case OPEN_ALWAYS: return flags | O_CREAT;
        case TRUNCATE_EXISTING:
            if (write) return flags | O_TRUNC;
            break;
        default: break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
}

// Passes a failed open through with its errno. It refuses a descriptor that is not a regular file
// when regularOnly is set, using EACCES so that it maps to ERROR_ACCESS_DENIED. Otherwise it
// clears O_NONBLOCK so later reads and writes wait as usual.
int FinishNonBlockingOpen(int fd, bool regularOnly) {
    if (fd < 0) return fd;
    struct stat st;
    if (fstat(fd, &st) != 0 || (regularOnly && !S_ISREG(st.st_mode))) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int OpenRegularFileForReading(const std::string& linuxPath) {
    return FinishNonBlockingOpen(OpenWithRetry(linuxPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0), true);
}

// The stream owns the descriptor, and the descriptor is closed here only if fdopen fails.
std::FILE* OpenRegularFileStream(const std::string& linuxPath) {
    const int fd = OpenRegularFileForReading(linuxPath);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

// The share mode, the security attributes, the flags and the template are never used.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD, HANDLE) {
    if (path == nullptr || path[0] == 0) {
        SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const int flags = OpenFlagsFor(access, disposition);
    if (flags < 0) return INVALID_HANDLE_VALUE;
    const std::string linuxPath = ResolvePath(path);
    struct stat before;
    // Whether the file existed before the open decides two things later: whether
    // ERROR_ALREADY_EXISTS is reported and whether the folder is invalidated.
    const bool existed = stat(linuxPath.c_str(), &before) == 0;
    if (existed && S_ISDIR(before.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Never waiting in the open (a named pipe without a writer would hold it for ever); what is read must be a
    // regular file, so a pipe or a device fails as an unreadable file does.
    int fd = FinishNonBlockingOpen(OpenWithRetry(linuxPath.c_str(), flags | O_NONBLOCK, 0666),
                                   (access & GENERIC_WRITE) == 0);
    if (fd < 0) {
        int error = errno;
        // As on Windows, a missing folder is told apart from a missing file.
        std::size_t slash = linuxPath.find_last_of('/');
        struct stat folder;
        // The folder test is skipped when the last slash is the first character, so a file
        // directly under "/" is reported as a missing file.
        if (error == ENOENT && slash != std::string::npos && slash > 0 &&
            stat(linuxPath.substr(0, slash).c_str(), &folder) != 0)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            SetLastError(ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    // InvalidateResolvedFolder is called after every operation in this file that adds or removes a
    // name: here, in DeleteFileW and in both move functions.
    if (!existed) InvalidateResolvedFolder(linuxPath);
    HANDLE handle = AdoptFileDescriptor(fd);
    // Windows reports an existing file that was opened or overwritten by the "always" dispositions.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
    return handle;
}

// The narrow path is read as UTF-8.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The ResolvePath calls below depend on this conversion being correct.
    return CreateFileW(Utf8ToUtf16(path).c_str(), access, share, security, disposition, flags, templateFile);
}

// Loops until the requested count is read, end of file is reached, or an error occurs. Stopping at
// end of file still succeeds with fewer bytes. *bytesRead holds what was read even when the call
// fails. Overlapped reads are refused.
BOOL ReadFile(HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped) {
    if (bytesRead) *bytesRead = 0;
    if (overlapped != nullptr || (buffer == nullptr && bytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FileObject* file = ReferenceAs<FileObject>(handle);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD done = 0;
    BOOL ok = TRUE;
    while (done < bytesToRead) {
        ssize_t n = read(file->Fd, static_cast<char*>(buffer) + done, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ErrorFromErrno(errno, ERROR_READ_FAULT));
            ok = FALSE;
            break;
        }
        if (n == 0) break;  // end of file: success with fewer bytes
        done += static_cast<DWORD>(n);
    }
    file->Release();
    if (bytesRead) *bytesRead = done;
    return ok;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    if (overlapped != nullptr || (buffer == nullptr && bytesToWrite > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FileObject* file = ReferenceAs<FileObject>(handle);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Claims part of the write budget atomically. On a lost race compare_exchange_weak reloads
    // budget and the loop tries again. A budget of -1 skips the loop and allows the whole write.
    DWORD allowed = bytesToWrite;
    long long budget = s_writeBudget.load();
    while (budget >= 0) {
        // For example, a budget of 100 with 150 bytes to write takes 100 and leaves 0. The call
        // then writes 100 bytes and fails with ERROR_DISK_FULL. A later write takes 0, writes
        // nothing and fails.
        long long take = std::min<long long>(budget, bytesToWrite);
        if (s_writeBudget.compare_exchange_weak(budget, budget - take)) {
            allowed = static_cast<DWORD>(take);
            break;
        }
    }
    DWORD done = 0;
    BOOL ok = TRUE;
    while (done < allowed) {
        ssize_t n = write(file->Fd, static_cast<const char*>(buffer) + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ErrorFromErrno(errno, ERROR_WRITE_FAULT));
            ok = FALSE;
            break;
        }
        // A write that reports zero bytes would otherwise repeat for ever, so it counts as a full
        // disk.
        if (n == 0) {
            SetLastError(ERROR_DISK_FULL);
            ok = FALSE;
            break;
        }
        done += static_cast<DWORD>(n);
    }
    if (ok && allowed < bytesToWrite) {
        SetLastError(ERROR_DISK_FULL);
        ok = FALSE;
    }
    file->Release();
    if (bytesWritten) *bytesWritten = done;
    return ok;
}

namespace {

// Moves the file position; false with the last error set when the target is negative or the handle bad.
bool SeekTo(HANDLE handle, long long distance, DWORD method, long long* position) {
    FileObject* file = ReferenceAs<FileObject>(handle);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    long long base = 0;
    bool ok = true;
    if (method == FILE_CURRENT) {
        base = lseek(file->Fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st;
        base = fstat(file->Fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        ok = false;
    }
    if (ok && base < 0) {
        SetLastError(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
        ok = false;
    }
    long long target = 0;
    if (ok && __builtin_add_overflow(base, distance, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        ok = false;
    }
    if (ok && target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        ok = false;
    }
    if (ok && lseek(file->Fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastError(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
        ok = false;
    }
    file->Release();
    if (ok) *position = target;
    return ok;
}

}  // namespace

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
    // With distanceHigh, the two halves form one signed 64-bit distance: high 0xFFFFFFFF with low
    // 0xFFFFFFFE gives -2. Without it, the 32-bit distance is sign-extended.
    long long d = distanceHigh ? static_cast<long long>((static_cast<unsigned long long>(
                                                              static_cast<DWORD>(*distanceHigh))
                                                          << 32) |
                                                         static_cast<DWORD>(distance))
                               : static_cast<long long>(distance);
    long long position = 0;
    if (!SeekTo(handle, d, method, &position)) return INVALID_SET_FILE_POINTER;
    // The high half of the new position goes back through distanceHigh, and the low half is the
    // return value.
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<unsigned long long>(position) >> 32);
    SetLastError(ERROR_SUCCESS);  // so a position whose low half is 0xFFFFFFFF reads as success
    return static_cast<DWORD>(static_cast<unsigned long long>(position) & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
    long long position = 0;
    if (!SeekTo(handle, distance.QuadPart, method, &position)) return FALSE;
    if (newPosition) newPosition->QuadPart = position;
    return TRUE;
}

// Works through GetFileSizeEx. The error is cleared so that a size whose low half equals
// INVALID_FILE_SIZE can be told apart from a failure.
DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<unsigned long long>(size.QuadPart) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<unsigned long long>(size.QuadPart) & 0xFFFFFFFFu);
}

// The reference is released on every path, including when size is null.
BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
    FileObject* file = ReferenceAs<FileObject>(handle);
    if (file == nullptr || size == nullptr) {
        if (file) file->Release();
        SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    struct stat st;
    BOOL ok = fstat(file->Fd, &st) == 0;
    if (ok)
        size->QuadPart = static_cast<LONGLONG>(st.st_size);
    else
        SetLastError(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
    file->Release();
    return ok;
}

BOOL FlushFileBuffers(HANDLE handle) {
    FileObject* file = ReferenceAs<FileObject>(handle);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BOOL ok = fsync(file->Fd) == 0 || errno == EINVAL;  // devices that cannot sync count as flushed
    if (!ok) SetLastError(ErrorFromErrno(errno, ERROR_WRITE_FAULT));
    file->Release();
    return ok;
}

// lstat and unlink act on a symbolic link itself, not its target. Directories are refused as on
// Windows.
BOOL DeleteFileW(LPCWSTR path) {
    if (path == nullptr || path[0] == 0) {
        SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::string linuxPath = ResolvePath(path);
    struct stat st;
    if (lstat(linuxPath.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(linuxPath.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    InvalidateResolvedFolder(linuxPath);
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
    // A null path still goes to the wide version, so both versions report the same error.
    if (path == nullptr) return DeleteFileW(nullptr);
    return DeleteFileW(Utf8ToUtf16(path).c_str());
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
    if (from == nullptr || to == nullptr || from[0] == 0 || to[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string source = ResolvePath(from);
    // For example, when both names resolve to one path, the target becomes the source's folder
    // plus the last component of to as typed. If that still equals the source, the call succeeds
    // without doing anything.
    std::string target = ResolvePath(to);
    if (target == source) {
        // Only the case differs: the name is changed as written, as Windows allows.
        std::u16string written(to);
        std::size_t cut = written.find_last_of(u"\\/");
        std::string lastComponent = Utf16ToUtf8(cut == std::u16string::npos ? written.c_str() : written.c_str() + cut + 1);
        std::size_t slash = source.find_last_of('/');
        target = (slash == std::string::npos ? std::string() : source.substr(0, slash + 1)) + lastComponent;
        if (target == source) return TRUE;
    }
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    // Never replace an existing target: rename without replacing where the file system can, else check first.
    int r = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    // These two errors mean the file system does not support RENAME_NOREPLACE. In that case an
    // existing target is reported as EEXIST, and otherwise a plain rename is done.
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
        if (lstat(target.c_str(), &st) == 0) {
            errno = EEXIST;
        } else {
            r = rename(source.c_str(), target.c_str());
        }
    }
    if (r != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno));
        return FALSE;
    }
    InvalidateResolvedFolder(source);
    InvalidateResolvedFolder(target);
    return TRUE;
}

// Without MOVEFILE_REPLACE_EXISTING the call is a plain MoveFileW. Every other flag is ignored.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFileW(from, to);
    if (from == nullptr || to == nullptr || from[0] == 0 || to[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string source = ResolvePath(from);
    const std::string target = ResolvePath(to);
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    // As on Windows, a folder or a read-only file is never replaced.
    if (lstat(target.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // One rename: the target is either the old file or the whole new one, never a part.
    if (rename(source.c_str(), target.c_str()) != 0) {
        // EXDEV becomes ERROR_NOT_SAME_DEVICE. A move across devices is not done by copying.
        SetLastError(errno == EXDEV ? ERROR_NOT_SAME_DEVICE : ErrorFromErrno(errno));
        return FALSE;
    }
    InvalidateResolvedFolder(source);
    InvalidateResolvedFolder(target);
    return TRUE;
}

// The error comes from the errno left by the failed stat or lstat in DescribeEntry.
DWORD GetFileAttributesW(LPCWSTR path) {
    if (path == nullptr || path[0] == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    WIN32_FIND_DATAW data{};
    if (!DescribeEntry(ResolvePath(path), data)) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return data.dwFileAttributes;
}

// With SIGXFSZ ignored, a write past the file-size limit fails with EFBIG, which maps to
// ERROR_DISK_FULL, instead of ending the process.
void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

// Any negative count turns the limit off. Otherwise WriteFile calls may write only that many more
// bytes in total.
void Stub_SetWriteFailureAfter(long long bytes) { s_writeBudget.store(bytes < 0 ? -1 : bytes); }

namespace {
// -1 means the real free space is reported.
std::atomic<long long> s_diskFreeOverride{-1};
}  // namespace

void Stub_SetDiskFreeSpace(long long bytes) { s_diskFreeOverride.store(bytes < 0 ? -1 : bytes); }

// A null or empty directory means the current folder. The override replaces both free-space
// results but leaves the total as reported by statvfs. For example, f_bavail 1000 with f_frsize
// 4096 gives 4096000 bytes free to the caller.
BOOL GetDiskFreeSpaceExA(LPCSTR directory, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFreeBytes) {
    std::string path = directory == nullptr || directory[0] == 0 ? std::string(".") : ResolvePathUtf8(directory);
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    const ULONGLONG unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    ULONGLONG available = static_cast<ULONGLONG>(vfs.f_bavail) * unit;
    ULONGLONG freeAll = static_cast<ULONGLONG>(vfs.f_bfree) * unit;
    const long long forced = s_diskFreeOverride.load();
    if (forced >= 0) available = freeAll = static_cast<ULONGLONG>(forced);
    if (freeToCaller != nullptr) freeToCaller->QuadPart = available;
    if (totalBytes != nullptr) totalBytes->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * unit;
    if (totalFreeBytes != nullptr) totalFreeBytes->QuadPart = freeAll;
    return TRUE;
}

// ---- searches ----

HANDLE FindFirstFileW(LPCWSTR patternText, WIN32_FIND_DATAW* data) {
    if (patternText == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string full(patternText);
    // For example, "C:\\Data\\*.png" splits into the folder "C:\\Data\\" and the pattern "*.png".
    // A pattern ending in a slash leaves an empty pattern, which finds nothing.
    std::size_t split = full.find_last_of(u"\\/");
    std::u16string folder = split == std::u16string::npos ? u"" : full.substr(0, split + 1);
    std::u16string pattern = split == std::u16string::npos ? full : full.substr(split + 1);
    if (split == std::u16string::npos && full.size() >= 2 && full[1] == u':') {  // "C:*.PNG"
        folder = full.substr(0, 2);
        pattern = full.substr(2);
    }
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string linuxFolder;
    // With no folder given, the search lists the current folder.
    if (!folder.empty()) linuxFolder = ResolvePath(folder.c_str());
    if (linuxFolder.empty()) linuxFolder.push_back('.');
    // Allocated before the branches, so every failure path below must delete it.
    auto* search = new FindObject;

    // A name with no wildcard is looked up directly as one entry. A missing name leaves Entries
    // empty and ends in ERROR_FILE_NOT_FOUND.
    if (!HasWildcard(pattern)) {
        // One name: report it with the case it has on disk.
        std::string linuxPath = ResolvePath(full.c_str());
        WIN32_FIND_DATAW entry{};
        if (DescribeEntry(linuxPath, entry)) {
            std::size_t slash = linuxPath.find_last_of('/');
            std::string name = slash == std::string::npos ? linuxPath : linuxPath.substr(slash + 1);
            // "." and ".." keep the name as typed rather than the last component of the resolved
            // path.
            if (name.empty() || pattern == u"." || pattern == u"..") name = Utf16ToUtf8(pattern.c_str());
            CopyName(entry.cFileName, MAX_PATH, Utf8ToUtf16(name.c_str()));
            search->Entries.push_back(entry);
        }
    } else if (DIR* dir = opendir(linuxFolder.c_str())) {
        // Every directory entry is tested, "." and ".." included. Entries that match but cannot be
        // examined are skipped.
        while (dirent* e = readdir(dir)) {
            std::u16string name = Utf8ToUtf16(e->d_name);
            if (!MatchWildcard(name, pattern)) continue;
            WIN32_FIND_DATAW entry{};
            if (!DescribeEntry(linuxFolder + "/" + e->d_name, entry)) continue;
            CopyName(entry.cFileName, MAX_PATH, name);
            search->Entries.push_back(entry);
        }
        closedir(dir);
        // The search keeps a snapshot, so later changes to the folder do not show in FindNextFile.
        std::sort(search->Entries.begin(), search->Entries.end(), EntryBefore);
    } else {
        int error = errno;
        delete search;
        SetLastError(error == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }

    if (search->Entries.empty()) {
        delete search;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = search->Entries[0];
    // Entry 0 has just been returned, so the next call starts at index 1.
    search->Next = 1;
    return RegisterKernelObject(search);
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    WIN32_FIND_DATAW wide{};
    HANDLE h = FindFirstFileW(Utf8ToUtf16(pattern).c_str(), &wide);
    // The wide result is converted only when the search succeeded, and *data is left untouched
    // otherwise.
    if (h != INVALID_HANDLE_VALUE) FindDataToNarrow(wide, *data);
    return h;
}

// After the last entry, each further call fails with ERROR_NO_MORE_FILES.
BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* data) {
    FindObject* search = ReferenceAs<FindObject>(handle);
    if (search == nullptr || data == nullptr) {
        if (search) search->Release();
        SetLastError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BOOL ok = FALSE;
    {
        std::lock_guard<std::mutex> guard(WaitLock());  // one search may be advanced from two threads
        if (search->Next < search->Entries.size()) {
            *data = search->Entries[search->Next++];
            ok = TRUE;
        }
    }
    if (!ok) SetLastError(ERROR_NO_MORE_FILES);
    search->Release();
    return ok;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WIN32_FIND_DATAW wide{};
    if (!FindNextFileW(handle, &wide)) return FALSE;
    FindDataToNarrow(wide, *data);
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    // ReferenceAs checks that the handle belongs to a search, so a file handle passed here fails.
    // The reference taken for that check is released before CloseHandle.
    FindObject* search = ReferenceAs<FindObject>(handle);
    if (search == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    search->Release();
    return CloseHandle(handle);
}

// ---- temporary files ----

namespace {

// Uses TMPDIR when it is set and not empty, and /tmp otherwise. The result always ends with a
// slash.
std::string TempFolderUtf8() {
    const char* env = std::getenv("TMPDIR");
    std::string folder = (env && *env) ? env : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

// When the buffer is null or too small, returns the size needed including the terminator.
// Otherwise it returns the length copied without it. For example, "/tmp/" with bufferLength 5
// returns 6, and with bufferLength 6 it copies the path and returns 5.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    std::u16string folder = Utf8ToUtf16(TempFolderUtf8().c_str());
    if (buffer == nullptr || bufferLength <= folder.size()) return static_cast<DWORD>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
    return static_cast<DWORD>(folder.size());
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    std::string folder = TempFolderUtf8();
    if (buffer == nullptr || bufferLength <= folder.size()) return static_cast<DWORD>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<DWORD>(folder.size());
}

// The name is the path, the first three units of the prefix, then the number in upper-case
// hexadecimal with ".tmp". A non-empty path without a final separator gets a "/" added.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR result) {
    if (path == nullptr || result == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string base(path);
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'/';
    std::u16string head = base;
    if (prefix) head += std::u16string(prefix).substr(0, 3);

    auto form = [&](UINT number) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X.tmp", number);
        return head + Utf8ToUtf16(hex);
    };
    // A non-zero unique only forms the name from its low 16 bits and creates no file. For example,
    // 0x12345 gives "2345.tmp" and returns 0x2345.
    if (unique != 0) {
        std::u16string name = form(unique & 0xFFFF);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        CopyName(result, MAX_PATH, name);
        return unique & 0xFFFF;
    }
    // Start from a number that differs between calls and processes, then take the first free one.
    static std::atomic<unsigned> counter{0};
    unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<unsigned>(getpid()) << 8) ^ (counter.fetch_add(0x9E37u) * 7919u);
    for (unsigned attempt = 0; attempt < 0xFFFF; ++attempt) {
        // Numbers run from 1 to 0xFFFF and wrap after 0xFFFF back to 1.
        UINT number = ((seed + attempt) % 0xFFFFu) + 1;
        std::u16string name = form(number);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        // CREATE_NEW makes the check and the creation one step, and the file created stays on
        // disk, closed. Any failure other than an existing name ends the search.
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            CopyName(result, MAX_PATH, name);
            return number;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR result) {
    if (path == nullptr || result == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The result goes through a MAX_PATH wide buffer and is then shortened to fit MAX_PATH bytes
    // of UTF-8.
    char16_t wide[MAX_PATH];
    UINT r = GetTempFileNameW(Utf8ToUtf16(path).c_str(), prefix ? Utf8ToUtf16(prefix).c_str() : nullptr, unique,
                              wide);
    if (r != 0) CopyNameUtf8(result, MAX_PATH, Utf16ToUtf8(wide));
    return r;
}

// ---- file times ----

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
    if (fileTime == nullptr || localFileTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    unsigned long long v = FileTimeValue(*fileTime);
    long long unixSeconds = static_cast<long long>(v / 10000000ull) - 11644473600LL;
    time_t t = static_cast<time_t>(unixSeconds);
    tm local{};
    long offset = 0;
    if (localtime_r(&t, &local) != nullptr) offset = local.tm_gmtoff;
    long long shifted = static_cast<long long>(v) + static_cast<long long>(offset) * 10000000LL;
    if (shifted < 0) shifted = 0;
    *localFileTime = FileTimeFromValue(static_cast<unsigned long long>(shifted));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    if (fileTime == nullptr || systemTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    unsigned long long v = FileTimeValue(*fileTime);
    // Values with the top bit set are refused. Every value below that goes through the conversion.
    if (v >= 0x8000000000000000ull) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    unsigned long long totalSeconds = v / 10000000ull;
    const unsigned milliseconds = static_cast<unsigned>((v / 10000ull) % 1000ull);
    long long days = static_cast<long long>(totalSeconds / 86400ull);
    unsigned secondsOfDay = static_cast<unsigned>(totalSeconds % 86400ull);
    // Days since 1601-01-01 (a Monday) to a civil date: shift to days since 0000-03-01 and split into eras.
    long long z = days + 584694;  // 1601-01-01 is day 584694 after 0000-03-01
    // For example, v = 0 gives days 0 and z 584694. That yields era 4, doe 306, yoe 0 and y 1600.
    // Then doy is 306, mp 10, d 1 and m 1, and y becomes 1601, so the date is 1601-01-01 with
    // wDayOfWeek 1.
    long long era = z / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    systemTime->wYear = static_cast<WORD>(y);
    systemTime->wMonth = static_cast<WORD>(m);
    systemTime->wDay = static_cast<WORD>(d);
    systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday (1)
    systemTime->wHour = static_cast<WORD>(secondsOfDay / 3600);
    systemTime->wMinute = static_cast<WORD>(secondsOfDay / 60 % 60);
    systemTime->wSecond = static_cast<WORD>(secondsOfDay % 60);
    systemTime->wMilliseconds = static_cast<WORD>(milliseconds);
    return TRUE;
}

// Lists every public function of this file among the kernel32.dll exports.
static ModuleExports s_kernel32Files{
    "kernel32.dll",
    {
        WIN32_EXPORT(CreateFileW),    WIN32_EXPORT(CreateFileA),      WIN32_EXPORT(ReadFile),
        WIN32_EXPORT(WriteFile),      WIN32_EXPORT(SetFilePointer),   WIN32_EXPORT(SetFilePointerEx),
        WIN32_EXPORT(GetFileSize),    WIN32_EXPORT(GetFileSizeEx),    WIN32_EXPORT(FlushFileBuffers),
        WIN32_EXPORT(DeleteFileW),    WIN32_EXPORT(DeleteFileA),      WIN32_EXPORT(MoveFileW),     WIN32_EXPORT(MoveFileExW),
        WIN32_EXPORT(GetDiskFreeSpaceExA),
        WIN32_EXPORT(GetFileAttributesW), WIN32_EXPORT(FindFirstFileW), WIN32_EXPORT(FindFirstFileA),
        WIN32_EXPORT(FindNextFileW),  WIN32_EXPORT(FindNextFileA),    WIN32_EXPORT(FindClose),
        WIN32_EXPORT(GetTempPathW),   WIN32_EXPORT(GetTempPathA),     WIN32_EXPORT(GetTempFileNameW),
        WIN32_EXPORT(GetTempFileNameA), WIN32_EXPORT(FileTimeToLocalFileTime), WIN32_EXPORT(FileTimeToSystemTime),
    }};

}  // namespace Win32
