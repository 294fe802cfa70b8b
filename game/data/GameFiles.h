// The game layer's file services: reading a data file whole and the error log "Game_ErrorLog.txt".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Game {

// The executable's folder with its trailing separator (UTF-16 and UTF-8).
std::u16string GetExeFolder();
std::string GetExeFolderUtf8();
// The folder that file commands start from: the text itself for kinds 0 and 2, the executable's folder for 1.
std::string GetBaseFolder(const std::string& text, int kind);
// Creates the folders of a relative path below `base` and returns its last part (the file name); the current
// folder is the executable's folder afterwards. An absolute path creates nothing and gives "".
std::string EnsureFolders(std::string path, std::string base);
// True when a file command may use the path: no absolute path, drive, "..", "%" or "./" tricks (with `flag`
// 1 or more, a bare ".." neither).
bool IsSafeRelativePath(std::string path, int flag);
// True when `name`, below the game folder, stays inside it once symbolic links are followed: a link that leads
// outside (an absolute target, or ".." above the game folder) makes it false. Checks only; touches nothing.
bool ResolvesInsideGameFolder(const std::string& name);
// The path by which a file that a script or the game's data names is opened: `path` (below the game folder, or a
// full path inside it) with every link on the way followed beneath the game folder, in the spelling on disk (the
// game folder's path in front). Empty when it leads outside the game folder (from the root, a drive, ".." above
// it, a link leading out) or is not well-formed text (the library's file layer would read another name, cut at
// the first character that is not well formed): the file is then missing for the caller. A name may leave the data folder for
// another folder of the game. Touches nothing.
std::string GameFilePath(const std::string& path);
// The file commands' guard: both checks above, with the report of a refused path; false when refused.
bool CheckGameFolderPath(const std::string& path);
bool HasMovieExtension(std::string name);
bool WriteTextFile(const std::string& text, const std::string& path);
// Writes `bytes` as they stand into a new file beside `path` (UTF-8) and then moves it over `path`, so that a
// failed write leaves the old file unchanged. False, with no report, when any step failed.
// Every write is checked and the new file is flushed to the disk before the move. A path inside the game folder
// stays inside it: a link on the way (or the file itself being one) that leads outside refuses the write. The
// new file is "<name>_tmp", always created new; one left by an interrupted write is removed first, together
// with the "_tmp1" ... "_tmp99" that older runs numbered.
bool WriteFileReplacing(const std::string& path, const std::string& bytes);
bool WriteFileReplacing(const std::string& path, const void* data, std::size_t size);
// The clipboard as Unicode text.
bool SetClipboardText(const std::string& utf8);
std::u16string GetClipboardText();
// The tile commands' chip numbers in the tile set's numbering; 0 after a report for a number outside the ranges.
int ConvertChipNumber(int n);
bool MoveFolderContents(const std::string& source, const std::string& target);
// Moves what the previous run downloaded into the data folder's "_NetDownloadData" into the data folder.
void RemoveDownloadFolder();

// Reads a game file whole (data archives first, then the folder); false when it cannot be opened or read.
bool ReadWholeGameFile(const std::string& path, std::vector<std::uint8_t>& image);
// The same for at most the first `limit` bytes: a longer file costs no more than that.
bool ReadGameFileStart(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& image);

// "Game_ErrorLog.txt" in the current folder: removed at start-up, then one entry per call.
bool RemoveErrorLog();
bool AppendErrorLog(const std::string& text);
// Appends several lines in one write, each as AppendErrorLog would: a whole report costs what one line does.
bool AppendErrorLogLines(std::initializer_list<std::string_view> lines);

}  // namespace Game
