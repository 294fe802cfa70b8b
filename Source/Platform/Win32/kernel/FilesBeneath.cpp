// Files beneath a folder: script-made paths walked one component at a time from the folder, links kept inside.
#include <sys/stat.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/CompilerWarnings.h"

namespace Win32 {

namespace {

// More links than this on one path is a loop, as the system itself counts.
constexpr int kMaxLinks = 40;

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

// The entry of the open folder that `name` means: as written when it exists, else the first in byte order that
// matches without regard to case; "" when there is none.
std::string FindEntry(int folder, const std::string& name) {
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    int copy = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return {};
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
        close(copy);
        return {};
    }
    const std::u16string wanted = FoldFileName(name);
    std::string best;
    while (dirent* e = readdir(dir)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (FoldFileName(entry) == wanted && (best.empty() || entry < best)) best = entry;
    }
    closedir(dir);
    return best;
}

// The state of one walk: the open folders from the root down, their names, and the last component.
struct Walk {
    std::vector<int> Folders;
    std::vector<std::string> Names;
    std::string Last;                 // "." when the path ends on a folder already open
    std::vector<std::string> Missing;  // from the first component that does not exist, as written

    Walk() = default;
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        for (int fd : Folders) close(fd);
    }
    int Folder() const { return Folders.back(); }
    std::string Relative() const {
        std::string path;
        for (const std::string& name : Names) path += name + "/";
        if (Last != ".") path += Last;
        for (const std::string& name : Missing) path += "/" + name;
        if (!path.empty() && path.back() == '/') path.pop_back();
        return path;
    }
};

// Walks `relative` from `folder`. 0 when the walk reached the folder that holds the last component (ENOENT
// when a folder on the way is missing; `Missing` then holds the rest), EXDEV when the path leads outside.
// `followLast`: a link in the last place is followed too. `create`: missing folders on the way are made.
int WalkBeneath(const std::string& folder, const std::string& relative, bool followLast, bool create, Walk& walk) {
    if (!relative.empty() && (relative[0] == '/' || relative[0] == '\\')) return EXDEV;
    int root = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return errno;
    walk.Folders.push_back(root);
    std::vector<std::string> first = Components(relative);
    std::deque<std::string> pending(first.begin(), first.end());
    int links = 0;
    // Components below one that does not exist (without `create`): they cannot exist either, but a ".." among
    // them steps back out of them, and the walk goes on for real once they are all stepped out of.
    std::vector<std::string> absent;
    while (!pending.empty()) {
        std::string component = pending.front();
        pending.pop_front();
        const bool last = pending.empty();
        if (!absent.empty()) {
            if (component == "..")
                absent.pop_back();
            else
                absent.push_back(component);
            continue;
        }
        if (component == "..") {
            if (walk.Folders.size() == 1) return EXDEV;
            close(walk.Folders.back());
            walk.Folders.pop_back();
            walk.Names.pop_back();
            continue;
        }
        std::string actual = FindEntry(walk.Folder(), component);
        if (actual.empty()) {
            if (last) {
                walk.Last = component;
                return 0;
            }
            if (!create) {
                absent.push_back(component);
                continue;
            }
            if (mkdirat(walk.Folder(), component.c_str(), 0777) != 0 && errno != EEXIST) return errno;
            actual = component;
        }
        struct stat st;
        if (fstatat(walk.Folder(), actual.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        if (S_ISLNK(st.st_mode) && (!last || followLast)) {
            if (++links > kMaxLinks) return ELOOP;
            std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
            ssize_t n = readlinkat(walk.Folder(), actual.c_str(), target.data(), target.size());
            if (n < 0) return errno;
            if (static_cast<std::size_t>(n) >= target.size()) return ENAMETOOLONG;
            std::string text(target.data(), static_cast<std::size_t>(n));
            if (text.empty() || text[0] == '/') return EXDEV;
            std::vector<std::string> parts = Components(text);
            pending.insert(pending.begin(), parts.begin(), parts.end());
            continue;
        }
        if (last) {
            walk.Last = actual;
            return 0;
        }
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        int next = openat(walk.Folder(), actual.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return errno;
        walk.Folders.push_back(next);
        walk.Names.push_back(actual);
    }
    // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
    if (!absent.empty()) {
        // A folder on the way is missing; the rest is kept as written.
        walk.Last = absent.front();
        walk.Missing.assign(absent.begin() + 1, absent.end());
        return absent.size() == 1 ? 0 : ENOENT;
    }
    walk.Last = ".";
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
    return 0;
}

// The last error for a failed walk: leading outside, a loop or a swapped-in link are all refusals.
void SetWalkError(int error) {
    if (error == EXDEV || error == ELOOP)
        SetLastError(ERROR_ACCESS_DENIED);
    else if (error == ENOENT || error == ENOTDIR)
        SetLastError(ERROR_PATH_NOT_FOUND);
    else
        SetLastError(ErrorFromErrno(error));
}

std::string Joined(const std::string& folder, const std::string& relative) {
    if (folder.empty()) return relative;
    return folder.back() == '/' ? folder + relative : folder + "/" + relative;
}

}  // namespace

BOOL ResolveBeneath(const std::string& folder, const std::string& relative, std::string& resolved) {
    Walk walk;
    int error = WalkBeneath(folder, relative, true, false, walk);
    if (error != 0 && error != ENOENT) {
        SetWalkError(error);
        return FALSE;
    }
    resolved = walk.Relative();
    return TRUE;
}

HANDLE CreateFileBeneath(const std::string& folder, const std::string& relative, DWORD access, DWORD disposition) {
    int flags = OpenFlagsFor(access, disposition);
    if (flags < 0) return INVALID_HANDLE_VALUE;
    flags |= O_NOFOLLOW;
    Walk walk;
    int error = WalkBeneath(folder, relative, disposition != CREATE_NEW, false, walk);
    if (error != 0) {
        SetWalkError(error);
        return INVALID_HANDLE_VALUE;
    }
    struct stat before;
    const bool existed = walk.Last == "." || fstatat(walk.Folder(), walk.Last.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    if (walk.Last == "." || (existed && S_ISDIR(before.st_mode))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    int fd;
    do {
        fd = openat(walk.Folder(), walk.Last.c_str(), flags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    // A game's folder holds only regular files to read and write: a pipe or a device is refused at once.
    fd = FinishNonBlockingOpen(fd, true);
    if (fd < 0) {
        SetLastError(errno == ELOOP ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    if (!existed) InvalidateResolvedFolder(Joined(folder, walk.Relative()));
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
    return AdoptFileDescriptor(fd);
}

BOOL CreateFoldersBeneath(const std::string& folder, const std::string& relative) {
    Walk walk;
    int error = WalkBeneath(folder, relative, true, true, walk);
    if (error != 0) {
        SetWalkError(error);
        return FALSE;
    }
    if (walk.Last != "." && mkdirat(walk.Folder(), walk.Last.c_str(), 0777) != 0) {
        struct stat st;
        if (errno != EEXIST || fstatat(walk.Folder(), walk.Last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    InvalidateResolvedFolder(Joined(folder, walk.Relative()));
    return TRUE;
}

BOOL MoveFileBeneath(const std::string& folder, const std::string& from, const std::string& to) {
    Walk source, target;
    int error = WalkBeneath(folder, from, false, false, source);
    if (error == 0) error = WalkBeneath(folder, to, false, false, target);
    if (error != 0) {
        SetWalkError(error);
        return FALSE;
    }
    struct stat st;
    if (source.Last == "." || target.Last == "." ||
        fstatat(source.Folder(), source.Last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(source.Last == "." || target.Last == "." ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
        return FALSE;
    }
    // As on Windows, a folder or a read-only file is never replaced.
    if (fstatat(target.Folder(), target.Last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (renameat(source.Folder(), source.Last.c_str(), target.Folder(), target.Last.c_str()) != 0) {
        SetLastError(errno == EXDEV ? ERROR_NOT_SAME_DEVICE : ErrorFromErrno(errno));
        return FALSE;
    }
    InvalidateResolvedFolder(Joined(folder, source.Relative()));
    InvalidateResolvedFolder(Joined(folder, target.Relative()));
    return TRUE;
}

BOOL DeleteFileBeneath(const std::string& folder, const std::string& relative) {
    Walk walk;
    int error = WalkBeneath(folder, relative, false, false, walk);
    if (error != 0) {
        SetWalkError(error);
        return FALSE;
    }
    struct stat st;
    if (walk.Last == "." || fstatat(walk.Folder(), walk.Last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(walk.Last == "." ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
        return FALSE;
    }
    if (S_ISDIR(st.st_mode) || unlinkat(walk.Folder(), walk.Last.c_str(), 0) != 0) {
        SetLastError(S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
        return FALSE;
    }
    InvalidateResolvedFolder(Joined(folder, walk.Relative()));
    return TRUE;
}

}  // namespace Win32
