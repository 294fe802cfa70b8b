// The game layer's file services: reading a data file whole and the error log "Game_ErrorLog.txt".
#pragma once

#include <cstdint>
#include <string>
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
// True when a file command may use the path: no absolute path, drive, "..", "%" or "./" tricks.
bool IsSafeRelativePath(std::string path, int flag);
bool HasMovieExtension(std::string name);
bool WriteTextFile(const std::string& text, const std::string& path);
// Writes `bytes` as they stand into a new file beside `path` (UTF-8) and then moves it over `path`, so that a
// failed write leaves the old file unchanged. False, with no report, when any step failed.
// Every write is checked and the new file is flushed to the disk before the move.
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

// "Game_ErrorLog.txt" in the current folder: removed at start-up, then one entry per call.
bool RemoveErrorLog();
bool AppendErrorLog(const std::string& text);

}  // namespace Game
