// The central in-game error report.
#include "game/shell/ErrorReport.h"

#include <cstdio>
#include <set>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxMask.h"
#include "Platform/Win32/shell/Shell.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/SaveFiles.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/InputPoll.h"
#include "game/shell/ShellDrawing.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {
// Paths are shown relative to the game's folder: drop everything up to the first occurrence of the folder.
std::string CutExeFolder(const std::string& line) {
    if (ExeFolder.empty()) return line;
    std::size_t at = line.find(ExeFolder);
    return at == std::string::npos ? line : line.substr(at + ExeFolder.size());
}

// The band's rows of a line: one row, or two rows 10 pixels apart when the line is as wide as the screen.
void DrawBandLine(const std::string& line, int y) {
    if (ShellTextWidth(line) < ScreenWidth) {
        DrawShellText(10, y, line, 255, 255, 255);
        return;
    }
    const std::size_t at = SplitPointNearHalf(line);
    DrawShellText(10, y, line.substr(0, at), 255, 255, 255);
    DrawShellText(10, y + 10, line.substr(at), 255, 255, 255);
}

void DrawBand(const std::string& line1, const std::string& line2, const std::string& line3) {
    UseErrorReportFont();
    RaZod::SetDrawingBlendMode(1, 240);
    const int scale = ScreenScale > 0 ? ScreenScale : 1;
    FillShellBox(0, 192, ScreenWidth / scale * scale, 288, 0, 50, 0);
    RaZod::SetDrawingBlendMode(0, 255);
    RaZod::SetDrawColorModulation(255, 255, 255);
    DrawBandLine(line1, 200);
    DrawBandLine(line2, 234);
    DrawBandLine(line3, 260);
    RaZod::FlipScreenBase();
}

void RestoreFontSize() { RaZod::SetDefaultFontSize(LiveScreenState().MessageFontSize); }

bool PumpTwice() {
    const int first = SceneClock().pumpMessages();
    const int second = SceneClock().pumpMessages();
    return first != 0 || second != 0;
}

void EndForClosedWindow() {
    FrameCommandCounter = FrameCommandLimit;
    SceneMode = -1;
}

std::set<std::string> reportedFiles;

std::string Format(const char* format, int value) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}
}  // namespace

std::size_t SplitPointNearHalf(const std::string& line) {
    const std::size_t half = line.size() / 2;
    auto isStart = [&](std::size_t i) {
        return i == 0 || i >= line.size() || (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    };
    for (std::size_t d = 0; d <= half; ++d) {
        if (isStart(half - d)) return half - d;
        if (isStart(half + d)) return half + d;
    }
    return half;
}

void UseErrorReportFont() {
    RaZod::SetDefaultFontNameW(Utf8ToUtf16String(LocalizeTextUtf8(u"Meiryo")).c_str(), -1);
    RaZod::SetDefaultFontSize(11);
    RaZod::SetDefaultFontType(2);
    RaZod::SetDefaultFontThickness(5);
}

std::string ErrorLocationText() {
    // The two formats are looked up in the catalogue once per language, not at every report.
    static int formatsLanguage = -1;
    static std::string commonFormat, lineFormat;
    if (formatsLanguage != UiLanguage) {
        commonFormat = LocalizeTextUtf8(u"ｺﾓﾝ%d/");
        lineFormat = LocalizeTextUtf8(u"%d行]");
        formatsLanguage = UiLanguage;
    }
    std::string text = " -->[";
    if (CurrentEventLocation.MapEventId != -1) text += Format("MapEv %d/", CurrentEventLocation.MapEventId);
    if (CurrentEventLocation.CommonEventId != -1) text += Format(commonFormat.c_str(), CurrentEventLocation.CommonEventId);
    text += Format(lineFormat.c_str(), CurrentEventLocation.Line);
    return text;
}

bool FirstReportOfFile(const std::string& name) {
    // While a reset or the end is under way a report is dropped: it does not count as told.
    if (SceneReinitRequested || SceneMode <= 0) return false;
    return reportedFiles.insert(name).second;
}

void ForgetReportedFiles() { reportedFiles.clear(); }

// Both look only inside the game folder: a name that leads out is missing, whatever is there, so that a report
// tells nothing of the player's other files.
FileFault UnopenedFileFault(const std::string& path) {
    const std::string inside = GameFilePath(path);
    return !inside.empty() && Win32::PathFileExistsW(Utf8ToUtf16String(inside).c_str()) ? FileFault::Unreadable
                                                                                        : FileFault::Missing;
}

FileFault UnloadableFileFault(const std::string& path) {
    const std::string inside = GameFilePath(path);
    const int file = inside.empty() ? 0 : RaZod::OpenFileHandle(inside.c_str(), 0);
    if (file == 0) return UnopenedFileFault(path);
    RaZod::CloseFileHandle(file);
    return FileFault::Damaged;
}

void ReportError(bool flushSaves, std::string line1, std::string line2, std::string line3) {
    // A reset or the end is already under way: the report is dropped entirely.
    if (SceneReinitRequested || SceneMode <= 0) return;
    // Without a main window (before start-up made it, or in a tool) only the log half runs: nobody could see
    // the band or confirm it.
    const bool onScreen = MainWindowHandle != nullptr;
    if (onScreen && RaZod::IsMaskScreenEnabled()) RaZod::EnableMaskScreen(0);
    if (flushSaves) FlushSaveWrites();

    line1 = CutExeFolder(line1);
    line2 = CutExeFolder(line2);
    line3 = CutExeFolder(line3);
    AppendErrorLogLines({line1, line2, line3, "--------------------"});

    if (SceneMode == -1) {
        FrameCommandCounter = FrameCommandLimit;
        SceneMode = -1;
        return;
    }

    if (onScreen) DrawBand(line1, line2, line3);

    const std::string& locale = TextEncodingLocales[TextEncodingIndexClamped()];
    // One conversion of the whole entry: the code pages convert character by character.
    DebugLogText += Utf8ToCodePage((line1 + "\r\n" + line2 + "\r\n" + line3 + ErrorLocationText()).c_str(), locale);
    DebugLogText += "\r\n";
    DebugWindowRefreshRequested = 1;
    RefreshDebugWindow();

    LastErrorText = line1 + "\n" + line2 + "\n" + line3;

    // The wait for the player's confirmation: a press, or button 1 held for more than 10 polls in a row.
    if (!onScreen) return;
    if (PumpTwice()) return EndForClosedWindow();
    for (int heldPolls = 0;;) {
        PollInput();
        const InputState& input = LiveInputState();
        if (input.functionKeys.f12Held || input.functionKeys.f11Held) {
            HandleFunctionKeysInReport();
            return RestoreFontSize();
        }
        if (input.buttonPressed[0] || input.mouseButtonPressed[0]) return RestoreFontSize();
        if (input.buttonHeld[0] || input.mouseButtonHeld[0]) {
            if (++heldPolls > 10) return RestoreFontSize();
        } else {
            heldPolls = 0;
        }
        SceneClock().waitMilliseconds(16);
        if (PumpTwice()) return EndForClosedWindow();
    }
}

}  // namespace Game
