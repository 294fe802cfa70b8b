// Graphics reloads, the debug log file, the picture-file-name query and the clipboard copy of test play.
#include "game/shell/TestPlayServices.h"

#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/shell/Shell.h"
#include "Platform/Win32/user/User32.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/EscapeCodes.h"
#include "game/data/GameFiles.h"
#include "game/data/TextHelpers.h"
#include "game/pictures/PictureTable.h"
#include "game/pictures/PictureValues.h"
#include "game/screen/EscapeExpand.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/MapShellFlags.h"
#include "game/state/SceneHooks.h"
#include "game/state/SystemVariables.h"

namespace Game {

namespace {

// Mode 1 after the data changed (graphs made anew), 0 after the device was restored (graphs refilled).
void ReloadGraphics(int mode) {
    // The working folder is set to the executable's folder first, so relative file names used by
    // the reloads below resolve there.
    Win32::SetCurrentDirectoryW(Utf8ToUtf16String(ExeFolder).c_str());
    CallSlot(SceneCalls().ReloadWindowSkins);
    // The mode passes unchanged to the graphic cache and the picture images: 1 makes graphs anew,
    // 0 refills them in place.
    ReLoadGraphic(mode);
    ScanIconFiles();
    ReloadPictureImages(mode);
    ScreenSystem& screen = LiveScreenSystem();
    screen.RecreateWorkScreens();
    screen.SetTransitionImage(-2, 0, 0);
    // Tiles are not reloaded here; the flag asks for that on the next frame.
    TileReloadRequested = 1;
}

std::string PlainText(const std::string& coded) { return PlainTextFromCoded(PlainTextFromCoded(coded)); }

}  // namespace

// Mode 1: the data changed, so graphs are made anew rather than refilled.
void ReloadGameDataFiles() { ReloadGraphics(1); }

// Mode 0 refills the existing graphs; the 0 answer does not depend on how the reload went.
int RestoreGraphicsAfterDeviceReset() {
    ReloadGraphics(0);
    return 0;
}

// One left-to-right pass gives the same result as repeated CR LF replacement: "a\r\r\nb" finds a
// CR run at index 1 ending before the LF at index 3 and gives "a\nb", while "a\r\rb" has no LF
// after its run and keeps both CRs.
std::string DebugTextWithLfLines(const std::string& text) {
    // Replacing CR LF by LF from the start until none is left drops every CR of a run that ends in LF.
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\r') {
            out += text[i++];
            continue;
        }
        // run moves past every consecutive CR; the run collapses only when an LF follows it.
        std::size_t run = i;
        while (run < text.size() && text[run] == '\r') ++run;
        if (run < text.size() && text[run] == '\n') {
            out += '\n';
            i = run + 1;
        } else {
            // A CR run not followed by LF (or ending the text) is copied as it is.
            out.append(text, i, run - i);
            i = run;
        }
    }
    return out;
}

void SaveDebugLog() {
    // Lines are normalised to LF before the backslashes are unprotected.
    std::string text = UnprotectBackslashes(DebugTextWithLfLines(DebugLogText));
    WriteTextFile(text, "DebugLog.txt");
    // Opens the file just written with the shell's default action for the text file, relative to
    // the current folder.
    Win32::ShellExecuteA(RaZod::GetMainWindowHandle(), nullptr, "DebugLog.txt", "", nullptr, Win32::SW_SHOWNORMAL);
    // The save is told through the error report as a non-error notice, in the UI language.
    ReportError(false, LocalizeTextUtf8(u"デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}

// FindPicture leaves its result in index; the record is used only when index is in range and holds
// this exact number, else "<<NotFound>>".
std::string GetPictureFileName(int number) {
    int index = 0;
    FindPicture(number, index);
    const PictureTable& table = LivePictureTable();
    if (index >= 0 && index < static_cast<int>(table.records.size())) {
        const PictureRecord& rec = table.records[static_cast<std::size_t>(index)];
        if (rec.number == number) return rec.isString ? rec.text.source : rec.fileName;
    }
    return "<<NotFound>>";
}

void CopySelectedTextToClipboard() {
    // Both settings must be 1 or more; otherwise nothing is copied and the clipboard keeps its
    // text.
    if (SelectedText_to_ClipBoard_F2 < 1 || ClipBoard_Use < 1) return;
    std::string text;
    const auto& calls = SceneCalls();
    // Without the cursor slot the cursor is -1, and the picture search below is used.
    int cursor = calls.ChoiceCursorIndex ? calls.ChoiceCursorIndex() : -1;
    // Only cursors 0 to 9 take the choice text; a missing ChoiceText slot copies an empty string.
    if (cursor >= 0 && cursor <= 9) {
        text = PlainText(calls.ChoiceText ? calls.ChoiceText(cursor) : std::string());
    } else {
        auto& records = LivePictureTable().records;
        bool found = false;
        // Searches from the last record backwards, so the last record that is a string picture
        // with picture value 8 at 1 or more and a drawn opacity of 1 or more wins.
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if (!it->isString || GetPictureValue(*it, 8) < 1 || it->drawnOpacity < 1) continue;
            text = PlainText(it->text.source);
            found = true;
            break;
        }
        // No matching picture leaves the clipboard untouched.
        if (!found) return;
    }
    SetClipboardText(text);
}

// Overwrites any reload, file-name or debug-window slot installed earlier.
void InstallTestPlayServices() {
    SystemServices.ReloadGameDataFiles = ReloadGameDataFiles;
    EscapeServices.GetPictureFileName = GetPictureFileName;
    SceneCalls().RefreshDebugWindow = RefreshDebugWindow;
}

}  // namespace Game
