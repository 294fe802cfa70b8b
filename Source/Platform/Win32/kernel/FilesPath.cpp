// Windows-style paths on Linux: separators, drives, case-insensitive resolution with a folder cache, wildcards.
#include <sys/stat.h>
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace Win32 {

namespace {

// Upper-case form of one UTF-16 unit for comparing names: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic
// and the full-width letters, which covers the names games use.
char16_t FoldUnit(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (evenUpper && (c & 1)) return static_cast<char16_t>(c - 1);
        if (oddUpper && !(c & 1)) return static_cast<char16_t>(c - 1);
        return c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
    return c;
}

std::u16string FoldName(const std::string& utf8) {
    std::u16string s = Utf8ToUtf16(utf8.c_str(), utf8.size());
    for (char16_t& c : s) c = FoldUnit(c);
    return s;
}

struct FolderEntries {
    dev_t Device = 0;
    ino_t Inode = 0;
    timespec Modified{};
    std::unordered_map<std::u16string, std::string> ByFoldedName;
};

struct ResolverCache {
    std::mutex Lock;
    std::unordered_map<std::string, FolderEntries> Folders;  // keyed by the folder path as looked up
};

ResolverCache& Cache() {
    static auto* cache = new ResolverCache;
    return *cache;
}

constexpr std::size_t kMaxCachedFolders = 4096;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The entry of `folder` whose name equals `name` without regard to case, or "" when there is none.
std::string FindInFolder(const std::string& folder, const std::string& name) {
    const std::string key = folder.empty() ? "." : folder;
    struct stat st;
    if (stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    ResolverCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    auto it = cache.Folders.find(key);
    // A folder whose identity or modification time changed is scanned again (covers the current directory
    // changing under a relative key as well as entries made by other processes).
    if (it == cache.Folders.end() || it->second.Device != st.st_dev || it->second.Inode != st.st_ino ||
        !SameTime(it->second.Modified, st.st_mtim)) {
        if (it == cache.Folders.end() && cache.Folders.size() >= kMaxCachedFolders) cache.Folders.clear();
        FolderEntries entries;
        entries.Device = st.st_dev;
        entries.Inode = st.st_ino;
        entries.Modified = st.st_mtim;
        if (DIR* dir = opendir(key.c_str())) {
            while (dirent* e = readdir(dir)) {
                std::string entryName = e->d_name;
                if (entryName == "." || entryName == "..") continue;
                auto [slot, inserted] = entries.ByFoldedName.emplace(FoldName(entryName), entryName);
                if (!inserted && entryName < slot->second) slot->second = entryName;  // deterministic choice
            }
            closedir(dir);
        }
        it = cache.Folders.insert_or_assign(key, std::move(entries)).first;
    }
    auto found = it->second.ByFoldedName.find(FoldName(name));
    return found == it->second.ByFoldedName.end() ? std::string() : found->second;
}

std::string Join(const std::string& base, const std::string& component) {
    if (base.empty()) return component;
    if (base.back() == '/') return base + component;
    return base + "/" + component;
}

}  // namespace

std::u16string FoldFileName(const std::string& utf8) { return FoldName(utf8); }

std::string ResolvePathUtf8(const std::string& input) {
    std::string path = input;
    std::replace(path.begin(), path.end(), '\\', '/');
    // A drive has no meaning here: "C:\\X" is "/X", "C:X" is "X" from the current directory.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        if (path.size() == 2) return std::string(1, '.');
        path.erase(0, 2);
    }
    if (path.empty()) return path;

    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return path;

    const bool absolute = path[0] == '/';
    const bool trailingSeparator = path.size() > 1 && path.back() == '/';
    std::string result = absolute ? "/" : "";
    bool lost = false;  // a component exists nowhere: the rest is kept as written
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        if (lost || component == "." || component == "..") {
            result = Join(result, component);
            continue;
        }
        std::string candidate = Join(result, component);
        if (lstat(candidate.c_str(), &st) == 0) {
            result = std::move(candidate);
            continue;
        }
        std::string actual = FindInFolder(result, component);
        if (actual.empty()) {
            lost = true;
            result = std::move(candidate);
        } else {
            result = Join(result, actual);
        }
    }
    if (result.empty()) return std::string(1, '.');
    if (trailingSeparator && result.back() != '/') result.push_back('/');
    return result;
}

std::string ResolvePath(const char16_t* path) {
    if (path == nullptr) return {};
    return ResolvePathUtf8(Utf16ToUtf8(path));
}

void InvalidateResolvedFolder(const std::string& linuxPath) {
    std::string folder;
    std::size_t slash = linuxPath.find_last_of('/');
    if (slash == std::string::npos)
        folder = ".";
    else if (slash == 0)
        folder = "/";
    else
        folder = linuxPath.substr(0, slash);
    ResolverCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    cache.Folders.erase(folder);
    cache.Folders.erase(folder + "/");
}

namespace {

bool MatchFrom(const char16_t* name, std::size_t nameLength, const char16_t* pattern, std::size_t patternLength) {
    // Iterative glob with backtracking to the last "*". A "?" matches one character other than "."; where the
    // name has a "." or has ended it matches nothing, as on Windows ("ICON???.PNG" finds "ICON1.PNG").
    std::size_t n = 0, p = 0, starP = std::u16string::npos, starN = 0;
    while (n < nameLength) {
        if (p < patternLength && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < patternLength && pattern[p] == u'?' && name[n] == u'.') {
            ++p;
        } else if (p < patternLength && (pattern[p] == u'?' || FoldUnit(pattern[p]) == FoldUnit(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < patternLength && (pattern[p] == u'*' || pattern[p] == u'?')) ++p;
    return p == patternLength;
}

}  // namespace

bool MatchWildcard(const std::u16string& name, const std::u16string& pattern) {
    if (pattern == u"*" || pattern == u"*.*") return true;
    if (MatchFrom(name.data(), name.size(), pattern.data(), pattern.size())) return true;
    const bool hasDot = name.find(u'.') != std::u16string::npos;
    // "NAME.*" also matches "NAME"; "*." (a pattern ending in a dot) matches names without an extension.
    if (!hasDot && pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, u".*") == 0)
        return MatchFrom(name.data(), name.size(), pattern.data(), pattern.size() - 2);
    if (!hasDot && pattern.size() >= 2 && pattern.back() == u'.' && pattern != u"..")
        return MatchFrom(name.data(), name.size(), pattern.data(), pattern.size() - 1);
    return false;
}

}  // namespace Win32
