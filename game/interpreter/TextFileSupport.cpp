// Folder creation and folder listing for the file commands, and the installation of the text and file commands.
#include <algorithm>
#include <string>
#include <vector>

#include "Source/Platform/Win32/kernel/Files.h"
#include "Source/Platform/Win32/shell/Shell.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/SystemCommand.h"
#include "game/interpreter/TextFileCommands.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

// Only the part before the last slash or backslash is made into folders, because the final part is
// a file name. For example, "save/a/b.txt" creates "save/a", and a path with no separator creates
// nothing.
void MakeFoldersBelowGameFolder(const std::string& relativePath) {
    std::size_t slash = relativePath.find_last_of("/\\");
    // Made beneath the game folder: a link on the way that leads outside makes nothing there.
    if (slash != std::string::npos) Win32::CreateFoldersBeneath(ExeFolder, relativePath.substr(0, slash));
}

bool ListFolderNames(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    // An empty folder argument lists the current folder.
    std::string base = folder.empty() ? std::string(".") : folder;
    Win32::DWORD attributes = Win32::GetFileAttributesW(NarrowToWide(base.c_str()));
    if (attributes == Win32::INVALID_FILE_ATTRIBUTES || (attributes & Win32::FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    if (base.back() != '/' && base.back() != '\\') base += '/';
    Win32::WIN32_FIND_DATAW data{};
    Win32::HANDLE find = Win32::FindFirstFileW(NarrowToWide((base + "*").c_str()), &data);
    // When the search finds nothing, the result is still true, with an empty list.
    if (find == Win32::INVALID_HANDLE_VALUE) return true;
    do {
        std::string name = WideToUtf8(reinterpret_cast<const char16_t*>(data.cFileName));
        if (name != "." && name != "..") names.push_back(name);
    } while (Win32::FindNextFileW(find, &data));
    Win32::FindClose(find);
    // Only ASCII A to Z are folded, so other bytes, such as UTF-8 sequences, compare by value. The
    // stable sort keeps names that differ only in case in the order the search returned them.
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    return true;
}

void InstallTextFileCommands() {
    InstallCommandHandler(122, StringCommand);
    InstallCommandHandler(251, DatabaseCsvCommand);
    InstallCommandHandler(252, DatabaseInsertCommand);
    InstallCommandHandler(260, FileNetCommand);
    InstallCommandHandler(10001, SystemCommand);
    InterpreterServices.DetachDownload = DetachDownloadWait;
    // An EndTextEntry handler that is already installed is kept. The one set here stores the
    // pending text into the entry's target and ends the input as cancelled (-1).
    if (!InterpreterServices.EndTextEntry)
        InterpreterServices.EndTextEntry = [](EventInterpreter& in) {
            StoreStringWatched(in, in.textInputTarget, in.pendingText);
            EndStringInput(-1);
        };
}

}  // namespace Game
