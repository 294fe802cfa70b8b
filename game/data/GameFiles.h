// The game layer's file services: reading a data file whole and the error log "Game_ErrorLog.txt".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Game {

// Reads a game file whole (data archives first, then the folder); false when it cannot be opened or read.
bool ReadWholeGameFile(const std::string& path, std::vector<std::uint8_t>& image);

// "Game_ErrorLog.txt" in the current folder: removed at start-up, then one entry per call.
bool RemoveErrorLog();
bool AppendErrorLog(const std::string& text);

}  // namespace Game
