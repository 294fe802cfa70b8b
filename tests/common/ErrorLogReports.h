// Test support: the game's error reports read back from its error log in the working folder (without a main
// window a report only goes to the log). Every line of the log ends with CR CR LF and every report is its three
// lines and a separator line.
#pragma once

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/shell/ErrorReport.h"

namespace TestSupport {

using ReportLines = std::array<std::string, 3>;

inline std::vector<ReportLines> ReadErrorLogReports() {
    std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = log.find("\r\r\n", at)) != std::string::npos; at = end + 3)
        lines.push_back(log.substr(at, end - at));
    std::vector<ReportLines> out;
    for (std::size_t i = 0; i + 4 <= lines.size(); i += 4) out.push_back({lines[i], lines[i + 1], lines[i + 2]});
    return out;
}

// A new log: every file may be told again.
inline void ClearErrorLog() {
    std::remove("Game_ErrorLog.txt");
    Game::ForgetReportedFiles();
}

}  // namespace TestSupport
