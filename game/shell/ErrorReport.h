// The central in-game error report: the error log, the debug text, the last error text, the band over the game
// screen and the wait for the player's confirmation (F11 and F12 still act; a closed window ends the game).
//
// Callers build up to three UTF-8 lines, as a rule through the message catalogue, and go on after the call.
// Main thread only.
#pragma once

#include <cstddef>
#include <string>

namespace Game {

void ReportError(bool flushSaves, std::string line1, std::string line2, std::string line3);

// Where a line too wide for the screen is cut in two: the start of a UTF-8 character nearest to half its bytes.
std::size_t SplitPointNearHalf(const std::string& line);

// The default font of the error box and the debug overlay: the catalogue's "Meiryo", size 11, type 2,
// thickness 5.
void UseErrorReportFont();

// The location suffix of a report in the debug text: " -->[MapEv %d/ｺﾓﾝ%d/%d行]".
std::string ErrorLocationText();

// A file that cannot be used is reported once: FirstReportOfFile is true for the first failure of `name` and
// false for every later one, until ForgetReportedFiles (the reset to the title) starts over. While a reset or
// the end is under way (when ReportError drops every report) it is false and counts nothing. Loaders pass the
// answer on as their quiet flag, as a message does for its images; the file itself is tried again each time.
bool FirstReportOfFile(const std::string& name);
void ForgetReportedFiles();

// Why a file could not be opened: it is not there, or it is there (as a file or as a folder) but cannot be read.
// A file that was read but cannot be decoded is the third kind, damaged, which only its loader can tell.
enum class FileFault { Missing, Unreadable, Damaged };
FileFault UnopenedFileFault(const std::string& path);
// For a loader that only says it failed: a file that the library's file layer (archives first) opens is damaged,
// any other is missing or unreadable as above.
FileFault UnloadableFileFault(const std::string& path);

}  // namespace Game
