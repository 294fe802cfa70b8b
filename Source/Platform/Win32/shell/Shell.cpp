// Folder, path-test and module-path stand-ins over POSIX.
#include "Platform/Win32/shell/Shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace Win32 {

namespace {

// A null path becomes the empty string, and every helper below treats an empty string as a path
// that cannot be found.
std::string Resolve(LPCSTR path) { return path ? ResolvePathUtf8(path) : std::string(); }
std::string Resolve(LPCWSTR path) { return path ? ResolvePath(path) : std::string(); }

// Maps the errno of the last failed POSIX call onto a Win32 error; any code not named here becomes
// ERROR_ACCESS_DENIED.
void SetErrorFromErrno() {
    switch (errno) {
        case ENOENT: SetLastError(ERROR_PATH_NOT_FOUND); break;
        case EEXIST: SetLastError(ERROR_ALREADY_EXISTS); break;
        case EACCES:
        case EPERM: SetLastError(ERROR_ACCESS_DENIED); break;
        default: SetLastError(ERROR_ACCESS_DENIED); break;
    }
}

BOOL MakeDirectory(const std::string& path) {
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Mode 0777 is narrowed by the process umask, as for any mkdir. An existing name fails with
    // EEXIST and so gives ERROR_ALREADY_EXISTS.
    if (mkdir(path.c_str(), 0777) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    // InvalidateResolvedFolder runs only after the folder was really made; a failed call leaves it
    // untouched.
    InvalidateResolvedFolder(path);
    return TRUE;
}

BOOL RemoveFolder(const std::string& path) {
    // rmdir removes only an empty folder, so a folder that still holds entries fails here.
    if (path.empty() || rmdir(path.c_str()) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    InvalidateResolvedFolder(path);
    return TRUE;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as a folder and a dangling link
    // counts as missing.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

}  // namespace

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES*) { return MakeDirectory(Resolve(path)); }
BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES*) { return MakeDirectory(Resolve(path)); }
BOOL RemoveDirectoryW(LPCWSTR path) { return RemoveFolder(Resolve(path)); }
BOOL RemoveDirectoryA(LPCSTR path) { return RemoveFolder(Resolve(path)); }
BOOL PathFileExistsW(LPCWSTR path) { return Exists(Resolve(path)) ? TRUE : FALSE; }
BOOL PathFileExistsA(LPCSTR path) { return Exists(Resolve(path)) ? TRUE : FALSE; }
BOOL PathIsDirectoryW(LPCWSTR path) { return IsFolder(Resolve(path)) ? TRUE : FALSE; }
BOOL PathIsDirectoryA(LPCSTR path) { return IsFolder(Resolve(path)) ? TRUE : FALSE; }

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    std::string source = Resolve(from), target = Resolve(to);
    // Both a failed resolution and a failed open are reported as ERROR_FILE_NOT_FOUND, whatever
    // the cause.
    int in = source.empty() ? -1 : OpenRegularFileForReading(source);
    if (in < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Copy into a new file beside the target, then move it into place, so a failed copy never leaves a
    // half-written target behind.
    std::string temporary = target + ".copying";
    // O_TRUNC means a temporary file left by an earlier failed copy is overwritten, not appended
    // to.
    int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        close(in);
        SetErrorFromErrno();
        return FALSE;
    }
    // Reads take 64 KiB at a time. The inner loop repeats write until all n bytes are out, since
    // write may take fewer, and retries any call a signal cut short.
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    close(in);
    // close can report a write error that the writes themselves did not, so a failed close also
    // fails the copy.
    if (close(out) != 0) ok = false;
    // link fails with EEXIST on an existing target, where rename would replace it. After a
    // successful link the temporary name is dropped, which leaves the target as the copy's only
    // name.
    if (ok && failIfExists) {
        // Only a target that does not exist yet may be created.
        ok = link(temporary.c_str(), target.c_str()) == 0;
        unlink(temporary.c_str());
    } else if (ok) {
        // rename replaces an existing target in one step, so a reader sees either the old file or
        // the whole copy.
        ok = rename(temporary.c_str(), target.c_str()) == 0;
    }
    if (!ok) {
        unlink(temporary.c_str());
        SetErrorFromErrno();
        return FALSE;
    }
    InvalidateResolvedFolder(target);
    return TRUE;
}

namespace {

// A game lives in the folder it is started in: that folder plays the part of the executable's folder, so the
// program's path is the start folder followed by the program's file name.
// A folder whose path is longer than the system lets a path be (no file in it could be opened by its path) is
// not taken, and told apart from a folder that is unknown otherwise.
bool s_startFolderTooLong = false;
// Runs once, during static initialisation, so a later change of the current folder does not move
// the program's path. s_startFolderTooLong is constant-initialised to false before this runs, so
// the flag set here is kept.
std::string StartFolder() {
    std::vector<char> folder(PATH_MAX);
    if (getcwd(folder.data(), folder.size()) == nullptr) {
        // getcwd gives ERANGE when the path does not fit in PATH_MAX bytes; any other failure
        // leaves the folder merely unknown.
        s_startFolderTooLong = errno == ERANGE || errno == ENAMETOOLONG;
        return {};
    }
    return folder.data();
}
const std::string s_startFolder = StartFolder();

}  // namespace

DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
    std::vector<char> path(4096);
    // readlink writes no terminator, and n is the link target's length. Only the file name after
    // its last '/' is used.
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0 || s_startFolder.empty()) {
        SetLastError(s_startFolderTooLong ? ERROR_FILENAME_EXCED_RANGE : ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::string program(path.data(), static_cast<std::size_t>(n));
    std::size_t slash = program.rfind('/');
    // Example: a program started in "/home/a" as "/usr/bin/game" answers "/home/a/game". Started
    // in "/", it answers "/game" rather than "//game".
    std::string full = (s_startFolder == "/" ? std::string() : s_startFolder) + "/" + program.substr(slash + 1);
    std::u16string wide = Utf8ToUtf16(full.data(), full.size());
    if (buffer == nullptr || size == 0) return 0;
    // When the path does not fit, size - 1 characters and a terminator are written, and size is
    // returned with ERROR_INSUFFICIENT_BUFFER: 10 characters with size 5 give 4 characters and a
    // result of 5. On success the count leaves out the terminator.
    std::size_t copied = wide.size() < size ? wide.size() : size - 1;
    std::memcpy(buffer, wide.data(), copied * sizeof(char16_t));
    buffer[copied] = 0;
    if (copied < wide.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return static_cast<DWORD>(copied);
}

namespace {

// Marks every descriptor above 2 close-on-exec: close_range where the kernel has it, else each one listed in
// /proc/self/fd.
void MarkDescriptorsCloseOnExec() {
#ifdef CLOSE_RANGE_CLOEXEC
    // Covers every descriptor from 3 up to the highest possible number in one call; if the call
    // fails, the listing below is used instead.
    if (close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return;
    // The listing's own descriptor shows up in it and is closed by closedir, so it is skipped. The
    // entries "." and ".." are not numbers and fail the strtol test.
    const int own = dirfd(folder);
    while (dirent* entry = readdir(folder)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != 0 || fd <= 2 || fd == own) continue;
        int flags = fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    closedir(folder);
}

}  // namespace

int ReplaceProcess(const std::string& program, const std::vector<std::string>& arguments) {
    if (program.empty()) return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The C streams' user-space buffers are lost when the image is replaced, so they are written
    // out first.
    std::fflush(nullptr);
    // Descriptors are marked rather than closed, so if execv fails they are all still open and the
    // process can carry on.
    MarkDescriptorsCloseOnExec();
    sigset_t all, kept;
    sigemptyset(&all);
    // The old mask is kept in `kept` and put back only when execv returns, which happens only on
    // failure.
    sigprocmask(SIG_SETMASK, &all, &kept);
    execv(program.c_str(), argv.data());
    sigprocmask(SIG_SETMASK, &kept, nullptr);
    return -1;
}

static ModuleExports s_kernel32Folders{"kernel32.dll",
                                       {WIN32_EXPORT(CreateDirectoryW), WIN32_EXPORT(CreateDirectoryA),
                                        WIN32_EXPORT(RemoveDirectoryW), WIN32_EXPORT(RemoveDirectoryA),
                                        WIN32_EXPORT(CopyFileA), WIN32_EXPORT(GetModuleFileNameW)}};
static ModuleExports s_shlwapi{"shlwapi.dll",
                               {WIN32_EXPORT(PathFileExistsW), WIN32_EXPORT(PathFileExistsA),
                                WIN32_EXPORT(PathIsDirectoryW), WIN32_EXPORT(PathIsDirectoryA)}};

}  // namespace Win32
