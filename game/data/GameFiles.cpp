// The game layer's file services.
#include "game/data/GameFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Library/Main/DxFile.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/SystemMessage.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/shell/Shell.h"
#include "Platform/Win32/user/User32.h"

namespace Game {

bool ReadWholeGameFile(const std::string& path, std::vector<std::uint8_t>& image) {
    return ReadGameFileStart(path, 0x7FFFFFFF, image);
}

bool ReadGameFileStart(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& image) {
    // Through the library's file layer, so that data archives are looked into before the folder.
    int handle = RaZod::OpenFileHandle(path.c_str(), 0);
    if (handle == 0) return false;
    std::int64_t size = RaZod::GetFileSizeByPath(path.c_str());
    if (size < 0 || (size > 0x7FFFFFFF && limit >= 0x7FFFFFFF)) {
        RaZod::CloseFileHandle(handle);
        return false;
    }
    if (static_cast<std::uint64_t>(size) > limit) size = static_cast<std::int64_t>(limit);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
    std::int64_t got = size > 0 ? RaZod::ReadFileHandle(bytes.data(), bytes.size(), handle) : 0;
    RaZod::CloseFileHandle(handle);
    if (got < 0) return false;
    bytes.resize(static_cast<std::size_t>(got));
    image = std::move(bytes);
    return true;
}

namespace {
const char kErrorLogName[] = "Game_ErrorLog.txt";

// Each entry ends on disk with CR CR LF: the text and "\r\n" passed through a text-mode stream, which writes
// every LF as CR LF; the file keeps that form here too.
void AddEntry(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    out += "\r\r\n";
}

// One unbuffered write of the whole text: no stream buffer to make, and the lines are in the file when the call
// returns, as with a flush after each line.
bool WriteEntries(std::FILE* f, const std::string& entries) {
    std::setvbuf(f, nullptr, _IONBF, 0);
    return std::fwrite(entries.data(), 1, entries.size(), f) == entries.size();
}
}  // namespace

bool RemoveErrorLog() {
    std::remove(kErrorLogName);
    return true;
}

bool AppendErrorLog(const std::string& text) { return AppendErrorLogLines({text}); }

bool AppendErrorLogLines(std::initializer_list<std::string_view> lines) {
    std::string entries;
    for (std::string_view line : lines) AddEntry(entries, line);
    if (std::FILE* f = std::fopen(kErrorLogName, "ab")) {
        bool ok = WriteEntries(f, entries);
        return std::fclose(f) == 0 && ok;
    }
    std::remove(kErrorLogName);
    if (std::FILE* created = std::fopen(kErrorLogName, "wb")) std::fclose(created);
    if (std::FILE* f = std::fopen(kErrorLogName, "ab")) {
        WriteEntries(f, entries);
        std::fclose(f);
    }
    return false;
}

std::u16string GetExeFolder() {
    // As long as the system lets the path be: the buffer grows until the whole path fits.
    std::u16string path(1024, u'\0');
    Win32::DWORD n = 0;
    for (;;) {
        n = Win32::GetModuleFileNameW(nullptr, path.data(), static_cast<Win32::DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) break;
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    std::u16string full(path.data(), n);
    std::size_t slash = full.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : full.substr(0, slash + 1);
}

std::string GetExeFolderUtf8() { return Utf16ToUtf8String(GetExeFolder()); }

std::string GetBaseFolder(const std::string& text, int kind) {
    if (kind == 0 || kind == 2) return text;
    if (kind == 1) return GetExeFolderUtf8();
    return {};
}

std::string EnsureFolders(std::string path, std::string base) {
    if (path.find(":\\") != std::string::npos || (!path.empty() && (path[0] == '/' || path[0] == '\\'))) return {};
    for (char& c : path)
        if (c == '\\') c = '/';
    path = ReplaceAllText(path, "..", "");
    base = ReplaceAllText(base, "//", "/");
    // Folders are made one by one beneath the base: a link on the way that leads outside makes none there.
    std::size_t slash = path.size() > 1 ? path.rfind('/') : std::string::npos;
    if (slash != std::string::npos) Win32::CreateFoldersBeneath(base, path.substr(0, slash));
    Win32::SetCurrentDirectoryW(GetExeFolder().c_str());
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ResolvesInsideGameFolder(const std::string& name) {
    std::string resolved;
    if (Win32::ResolveBeneath(ExeFolder, name, resolved) != 0) return true;
    // A file where the path needs a folder stops the walk without leaving the game folder: the name stays
    // inside, and the read or write that follows fails and says so itself.
    return Win32::GetLastError() == Win32::ERROR_PATH_NOT_FOUND;
}

namespace {
std::u16string CurrentFolderWide() {
    const Win32::DWORD size = Win32::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return {};
    std::u16string folder(size, u'\0');
    const Win32::DWORD n = Win32::GetCurrentDirectoryW(size, folder.data());
    if (n == 0 || n >= size) return {};
    folder.resize(n);
    return folder;
}
}  // namespace

std::string GameFilePath(const std::string& path) {
    // The name the library's file layer will open, in which a character that is not well formed would end the
    // name: such a name names no file at all.
    const std::string opened = RaZod::File_NarrowPathAsOpened(path.c_str());
    if (opened != path) return {};
    // A leading drive means nothing here: "C:\\X" is "/X" (a name on a drive without a separator is refused).
    std::string full = opened;
    for (char& c : full)
        if (c == '\\') c = '/';
    const bool drive = full.size() >= 2 && full[1] == ':' &&
                       ((full[0] >= 'A' && full[0] <= 'Z') || (full[0] >= 'a' && full[0] <= 'z'));
    if (drive && (full.size() == 2 || full[2] != '/')) return {};
    if (drive) full.erase(0, 2);
    // A full path inside the game folder (the current folder while none is set) is taken from there; any other
    // full path is outside, and so is a name whose "..", or a link on the way, leads out.
    std::string root = ExeFolder;
    if (root.empty()) {
        root = Utf16ToUtf8String(CurrentFolderWide());
        if (root.empty()) return {};
        if (root.back() != '/') root += '/';
    }
    const bool inside = !full.empty() && full[0] == '/' && full.compare(0, root.size(), root) == 0;
    const std::string relative = inside ? full.substr(root.size()) : drive ? full : opened;
    std::string resolved;
    if (!Win32::ResolveBeneath(ExeFolder, relative, resolved)) return {};
    // Always a full path, so that nothing in it (a first component "C:..") can be taken for a drive.
    std::string result = root + resolved;
    // The spelling on disk is opened as it stands, or not at all.
    if (RaZod::File_NarrowPathAsOpened(result.c_str()) != result) return {};
    return result;
}

bool CheckGameFolderPath(const std::string& path) {
    if (IsSafeRelativePath(path, 1) && ResolvesInsideGameFolder(path)) return true;
    ReportError(true, LocalizeTextUtf8(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), path,
                EventLocationText());
    return false;
}

bool IsSafeRelativePath(std::string path, int flag) {
    if (path.rfind("//", 0) == 0) return false;
    if (path.rfind("\\\\", 0) == 0) return false;
    // On this system a path that starts with "/" is absolute, as a drive is on Windows.
    if (path.rfind("/", 0) == 0 || path.rfind("\\", 0) == 0) return false;
    if (path.size() > 1 && path.find("..", 1) != std::string::npos) return false;
    if (path.find(':') != std::string::npos) return false;
    if (path.find('%') != std::string::npos) return false;
    if (path.find(".\\") != std::string::npos) return false;
    if (path.find("./") != std::string::npos) return false;
    if (flag >= 1 && (path.find("../") != std::string::npos || path.find("..\\") != std::string::npos)) return false;
    // A bare ".." names the folder above.
    if (flag >= 1 && path == "..") return false;
    return true;
}

bool HasMovieExtension(std::string name) {
    if (name.size() < 4 || name[name.size() - 4] != '.') return false;
    std::string ext = name.substr(name.size() - 3);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == "avi" || ext == "mp4" || ext == "mpg" || ext == "ogv";
}

bool WriteTextFile(const std::string& text, const std::string& path) {
    std::string linuxPath = Win32::ResolvePathUtf8(path);
    std::FILE* f = linuxPath.empty() ? nullptr : std::fopen(linuxPath.c_str(), "wb");
    if (f == nullptr) {
        char message[2048];
        std::snprintf(message, sizeof message,
                      LocalizeTextUtf8(u"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"), path.c_str());
        ShowSystemMessageBox(message, LocalizeTextUtf8(u"書き込みエラー"), SystemMessageOk);
        return false;
    }
    // Text mode on Windows writes every LF as CR LF; the file keeps that form here too.
    std::string body;
    for (char c : std::string(text.c_str())) {
        if (c == '\n') body += '\r';
        body += c;
    }
    bool ok = std::fwrite(body.data(), 1, body.size(), f) == body.size();
    Win32::InvalidateResolvedFolder(linuxPath);
    return std::fclose(f) == 0 && ok;
}

bool WriteFileReplacing(const std::string& path, const std::string& bytes) {
    return WriteFileReplacing(path, bytes.data(), bytes.size());
}

namespace {
// One replacement at a time: the stale-temporary sweep must never take a temporary that is being written.
std::mutex s_replaceLock;

// The folder that confines a path: the game folder for a path inside it (or, before it is known, the current
// folder for a relative path), else the path's own folder.
void SplitConfined(const std::string& path, std::string& folder, std::string& relative) {
    if (!ExeFolder.empty() && path.size() > ExeFolder.size() && path.compare(0, ExeFolder.size(), ExeFolder) == 0) {
        folder = ExeFolder;
        relative = path.substr(ExeFolder.size());
        return;
    }
    if (ExeFolder.empty() && path[0] != '/' && path[0] != '\\') {  // relative to the current folder, the game's
        folder.clear();
        relative = path;
        return;
    }
    std::size_t slash = path.find_last_of("/\\");
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    relative = slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr int kTemporaryNames = 100;

std::string TemporaryName(const std::string& target, int n) {
    return target + "_tmp" + (n == 0 ? std::string() : std::to_string(n));
}
}  // namespace

bool WriteFileReplacing(const std::string& path, const void* data, std::size_t size) {
    if (path.empty()) return false;
    std::string folder, relative, target;
    SplitConfined(path, folder, relative);
    // The file that the name leads to, links followed only while they stay beneath the folder.
    if (!Win32::ResolveBeneath(folder, relative, target) || target.empty()) return false;
    std::lock_guard<std::mutex> guard(s_replaceLock);
    // Always a new file of our own beside the target, never a link. A temporary that is already there was left
    // by an interrupted write of this same target: it and its numbered siblings are removed, then made anew.
    const std::string temporary = TemporaryName(target, 0);
    Win32::HANDLE file = Win32::CreateFileBeneath(folder, temporary, Win32::GENERIC_WRITE, Win32::CREATE_NEW);
    if (file == Win32::INVALID_HANDLE_VALUE && Win32::GetLastError() == Win32::ERROR_FILE_EXISTS) {
        for (int n = 0; n < kTemporaryNames; ++n) Win32::DeleteFileBeneath(folder, TemporaryName(target, n));
        file = Win32::CreateFileBeneath(folder, temporary, Win32::GENERIC_WRITE, Win32::CREATE_NEW);
    }
    if (file == Win32::INVALID_HANDLE_VALUE) return false;
    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    for (std::size_t done = 0; ok && done < size;) {
        Win32::DWORD chunk = static_cast<Win32::DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        Win32::DWORD written = 0;
        ok = Win32::WriteFile(file, bytes + done, chunk, &written, nullptr) && written == chunk;
        done += chunk;
    }
    // On the disk before it takes the old file's place, so that a crash leaves one whole file or the other.
    ok = ok && Win32::FlushFileBuffers(file);
    ok = Win32::CloseHandle(file) && ok;
    if (ok) ok = Win32::MoveFileBeneath(folder, temporary, target);
    if (!ok) Win32::DeleteFileBeneath(folder, temporary);
    return ok;
}

bool SetClipboardText(const std::string& utf8) {
    if (utf8.empty() || !Win32::OpenClipboard(nullptr)) return false;
    std::u16string wide = Utf8ToUtf16String(utf8);
    std::size_t bytes = (wide.size() + 1) * sizeof(char16_t);
    Win32::HGLOBAL block = Win32::GlobalAlloc(Win32::GMEM_FIXED, utf8.size() * 4 + 4);
    if (block == nullptr) {
        Win32::CloseClipboard();
        return false;
    }
    if (void* p = Win32::GlobalLock(block)) {
        std::memcpy(p, wide.c_str(), bytes);
        Win32::GlobalUnlock(block);
    }
    Win32::EmptyClipboard();
    if (Win32::SetClipboardData(Win32::CF_UNICODETEXT, block) == nullptr) Win32::GlobalFree(block);
    Win32::CloseClipboard();
    return true;
}

std::u16string GetClipboardText() {
    if (!Win32::IsClipboardFormatAvailable(Win32::CF_UNICODETEXT) || !Win32::OpenClipboard(nullptr)) return {};
    std::u16string text;
    if (Win32::HANDLE data = Win32::GetClipboardData(Win32::CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const char16_t*>(Win32::GlobalLock(data))) {
            std::size_t units = Win32::GlobalSize(data) / sizeof(char16_t);
            std::size_t n = 0;
            while (n < units && p[n]) ++n;  // never past the block, even without a terminator
            text.assign(p, n);
            Win32::GlobalUnlock(data);
        }
    }
    Win32::CloseClipboard();
    return text;
}

int ConvertChipNumber(int n) {
    if (n >= 8) return n + 24;
    if (n >= 0) return n;
    if (n >= -18 && n <= -11) return -3 - n;
    if (n >= -34 && n <= -19) return -3 - n;
    char line2[256];
    std::snprintf(line2, sizeof line2, LocalizeTextUtf8(u"変換しようとしたチップ番号 [%d]"), n);
    ReportError(true, LocalizeTextUtf8(u"チップ番号変換に失敗しました、開発者に連絡してください"), line2, EventLocationText());
    return 0;
}

namespace {
std::string WithSeparator(std::string path) {
    if (path.size() > 259) path = CutTextToBytes(path, 259, SystemCodePage);  // never inside a character
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += "/";
    return path;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if ((x == '\\' ? '/' : x) != (y == '\\' ? '/' : y)) return false;
    }
    return true;
}
}  // namespace

bool MoveFolderContents(const std::string& sourceIn, const std::string& targetIn) {
    if (sourceIn.empty() || targetIn.empty()) return false;
    std::string source = WithSeparator(sourceIn), target = WithSeparator(targetIn);
    if (!Win32::PathFileExistsA(source.c_str()) || SameIgnoringCase(source, target)) return false;
    Win32::CreateDirectoryA(target.c_str(), nullptr);
    Win32::WIN32_FIND_DATAA found;
    Win32::HANDLE search = Win32::FindFirstFileA((source + "*").c_str(), &found);
    if (search == Win32::INVALID_HANDLE_VALUE) return false;
    do {
        std::string name = found.cFileName;
        if (name.empty() || name[0] == '.') continue;
        if (found.dwFileAttributes & 0x10) {
            if (!MoveFolderContents(source + name, target + name)) {
                Win32::FindClose(search);
                return false;
            }
            Win32::RemoveDirectoryA((source + name).c_str());
        } else {
            if (!Win32::CopyFileA((source + name).c_str(), (target + name).c_str(), Win32::FALSE)) {
                Win32::FindClose(search);
                return false;
            }
            Win32::DeleteFileA((source + name).c_str());
        }
    } while (Win32::FindNextFileA(search, &found));
    Win32::FindClose(search);
    return true;
}

void RemoveDownloadFolder() {
    std::string downloads = DataFolder + "_NetDownloadData/";
    if (!Win32::PathIsDirectoryA(downloads.c_str())) return;
    std::string target = DataFolder.empty() ? DataFolder : DataFolder.substr(0, DataFolder.size() - 1);
    MoveFolderContents(DataFolder + "_NetDownloadData", target);
    Win32::RemoveDirectoryA(downloads.c_str());
}

}  // namespace Game
