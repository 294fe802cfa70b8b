// The central in-game error report.
#include "game/shell/ErrorReport.h"

#include <cstdio>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellScreenCalls.h"
#include "game/state/SaveFiles.h"

namespace Game {

namespace {
// Paths are shown relative to the game's folder: drop everything up to the first occurrence of the folder.
std::string CutExeFolder(const std::string& line) {
    if (ExeFolder.empty()) return line;
    std::size_t at = line.find(ExeFolder);
    return at == std::string::npos ? line : line.substr(at + ExeFolder.size());
}

std::string Format(const char* format, int value) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}
}  // namespace

void UseErrorReportFont() { ShellScreenCalls.setDefaultFont(LocalizeTextUtf8(u"Meiryo"), 11, 2, 5); }

std::string ErrorLocationText() {
    std::string text = " -->[";
    if (CurrentEventLocation.MapEventId != -1) text += Format("MapEv %d/", CurrentEventLocation.MapEventId);
    if (CurrentEventLocation.CommonEventId != -1)
        text += Format(LocalizeTextUtf8(u"ｺﾓﾝ%d/"), CurrentEventLocation.CommonEventId);
    text += Format(LocalizeTextUtf8(u"%d行]"), CurrentEventLocation.Line);
    return text;
}

void ReportError(bool flushSaves, std::string line1, std::string line2, std::string line3) {
    // A reset or the end is already under way: the report is dropped entirely.
    if (SceneReinitRequested || SceneMode <= 0) return;
    if (flushSaves) FlushSaveWrites();

    line1 = CutExeFolder(line1);
    line2 = CutExeFolder(line2);
    line3 = CutExeFolder(line3);
    AppendErrorLog(line1);
    AppendErrorLog(line2);
    AppendErrorLog(line3);
    AppendErrorLog("--------------------");

    if (SceneMode == -1) {
        FrameCommandCounter = FrameCommandLimit;
        SceneMode = -1;
        return;
    }

    const std::string& locale = TextEncodingLocales[TextEncodingIndexClamped()];
    DebugLogText += Utf8ToCodePage((line1 + "\r\n").c_str(), locale);
    DebugLogText += Utf8ToCodePage((line2 + "\r\n").c_str(), locale);
    DebugLogText += Utf8ToCodePage(line3.c_str(), locale);
    DebugLogText += Utf8ToCodePage(ErrorLocationText().c_str(), locale);
    DebugLogText += "\r\n";
    DebugWindowRefreshRequested = 1;
    RefreshDebugWindow();

    LastErrorText = line1 + "\n" + line2 + "\n" + line3;
    // The band over the game screen and its confirmation wait come with the graphics front end and input.
}

}  // namespace Game
