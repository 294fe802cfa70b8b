// The variable viewer of the test play: every variable set, string variable, system variable and system string
// with its name, in 320-pixel columns of 10-pixel rows over the darkened game screen, page after page.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/Database.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/shell/DebugScreens.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/InputPoll.h"
#include "game/shell/ShellDrawing.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"

namespace Game {

namespace {


// Entries stop 28 pixels above the bottom edge and headers stop 8 pixels above it. The scroll bar
// takes the bottom 10 pixels.
constexpr int ColumnWidth = 320;
constexpr int RowHeight = 10;

// Lays text out in columns over the saved, darkened screen. Each Header or Entry moves down one
// row, or starts a new column when the row would pass its bottom limit. A column that would start
// at or past the page width first shows the page with its bar and waits, then redraws the saved
// screen darkened.
class ViewerPages {
public:
    ViewerPages(int graph, int total) : graph_(graph), total_(total) {
        const int scale = ScreenScale > 0 ? ScreenScale : 1;
        // The page width is the screen width rounded down to a multiple of the scale, plus 20,
        // rounded down to whole columns, and never less than one column. For example, width 640 at
        // scale 1 gives 660 / 320 = 2 columns, which is 640 pixels.
        pageWidth_ = std::max(ColumnWidth, ((ScreenWidth / scale) * scale + 20) / ColumnWidth * ColumnWidth);
    }

    // False once the window was closed during a wait.
    bool Header(const std::string& text) {
        // On a 480-pixel screen a header fits while y + 10 < 472, and an entry while y + 10 < 452.
        if (y_ + RowHeight < ScreenHeight - 8) {
            y_ += RowHeight;
        } else if (!NextColumn()) {
            return false;
        }
        // Headers use the same colour as the interpreter line at the top of the screen, and
        // entries are drawn in white.
        DrawShellText(x_, y_, text, 255, 255, 111);
        return true;
    }
    bool Entry(const std::string& text) {
        if (y_ + RowHeight < ScreenHeight - 28) {
            y_ += RowHeight;
        } else if (!NextColumn()) {
            return false;
        }
        DrawShellText(x_, y_, text, 255, 255, 255);
        // Only entries count toward drawn_, which the scroll bar measures against the total of
        // rows.
        ++drawn_;
        return true;
    }
    // The last page: its bar, then one more wait.
    void Finish() { ShowPageAndWait(); }

private:
    // The caller draws right after this without adding a row, so each new column or page starts
    // its first item at y 0. Only the first item of the first page sits at y 10, under the
    // interpreter line.
    bool NextColumn() {
        x_ += ColumnWidth;
        y_ = 0;
        if (x_ < pageWidth_) return true;
        // A window close during the wait stops here, before the next page is prepared.
        if (!ShowPageAndWait()) return false;
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::DrawGraphAt(0, 0, graph_, 0);
        DarkenScreen();
        // The bar of the new page starts where the last page ended.
        pageFirst_ = drawn_;
        x_ = 0;
        return true;
    }

    bool ShowPageAndWait() {
        RaZod::SetDrawingBlendMode(1, 190);
        DrawViewerScrollBar(pageFirst_, drawn_, total_);
        RaZod::SetDrawingBlendMode(1, 255);
        RaZod::FlipScreenBase();
        return Wait();
    }

    // A press, or button 1 / the left button held for more than 30 polls in a row; the hold count carries over
    // from page to page.
    bool Wait() {
        // Polls every 16 milliseconds. A closed window sets SceneMode to -1, the mode for which
        // RunMainLoop returns.
        for (;;) {
            if (SceneClock().pumpMessages() != 0) {
                SceneMode = -1;
                return false;
            }
            PollInput();
            const InputState& input = LiveInputState();
            if (input.buttonPressed[0] || input.mouseButtonPressed[0]) return true;
            if (input.buttonHeld[0] || input.mouseButtonHeld[0]) {
                // Holding from the start returns on the 31st poll, after at least 480 ms of waits.
                // The count is then past 30, so a hold kept up pages on at every poll after that.
                if (++heldPolls_ > 30) return true;
            } else {
                heldPolls_ = 0;
            }
            SceneClock().waitMilliseconds(16);
        }
    }

    int graph_;
    int total_;
    int pageWidth_ = ColumnWidth;
    int x_ = 0, y_ = 0;
    int drawn_ = 0, pageFirst_ = 0;
    int heldPolls_ = 0;

public:
    // Static, so that ShowVariableViewer can darken the screen before the pages object exists.
    static void DarkenScreen() {
        RaZod::SetDrawingBlendMode(1, 190);
        FillShellBox(0, 0, ScreenWidth, ScreenHeight, 0, 0, 0);
        RaZod::SetDrawingBlendMode(0, 255);
    }
};

std::string CutName(const std::string& name, unsigned width) { return CutTextToWidth(name, width, true); }

// A string value's first 32 bytes (whole characters only) and its name in brackets, cut to 40.
std::string StringWithName(const std::string& value, const std::string& name) {
    return CutName(CutUtf8ToBytes(value, 32) + "(" + name + ")", 40);
}

}  // namespace

// Maps row numbers onto the bottom 10-pixel strip, 5 pixels in from each side; a total below 1
// counts as 1. For example, a 640-pixel screen with 300 rows and page rows 100 to 200 fills x 215
// to 425.
void DrawViewerScrollBar(int first, int current, int total) {
    const int t = std::max(1, total);
    const int span = ScreenWidth - 10;
    RaZod::DrawBoxShape(5, ScreenHeight - 10, ScreenWidth - 5, ScreenHeight, RaZod::MakeScreenColorCode(225, 225, 255), 0);
    FillShellBox(first * span / t + 5, ScreenHeight - 10, current * span / t + 5, ScreenHeight, 125, 125,
                             255);
}

// Does nothing outside test play. Saves the screen into a graph and darkens it, writes the main
// interpreter's event, common event and line at the top, then lists the four groups in order.
// Whether the listing ends normally or at a window close, the graph is released and the font size
// is set back to the message font size.
void ShowVariableViewer() {
    if (!TestPlayFlag) return;
    VariableStore& store = LiveVariableStore();
    Database& names = SystemDatabase;
    const int setCount = static_cast<int>(store.variableSets.size());

    long long totalRows = 0;
    // One row per name entry is counted: types 14 onward for the variable sets, then 4, 6 and 5
    // for the string variables, system variables and system strings. The sum is taken in 64 bits
    // and limited to the int range.
    for (int n = 0; n < setCount; ++n) totalRows += names.GetDatabaseDataCount(14 + n);
    for (int type : {4, 6, 5}) totalRows += names.GetDatabaseDataCount(type);
    const int total = static_cast<int>(std::clamp<long long>(totalRows, -0x7FFFFFFF, 0x7FFFFFFF));

    // The copied screen is what each new page redraws before darkening.
    const int graph = RaZod::CreateDrawableGraph(ScreenWidth, ScreenHeight, 0);
    RaZod::CopyDrawTargetToGraph(0, 0, ScreenWidth, ScreenHeight, graph);
    RaZod::SetDrawColorModulation(255, 255, 255);
    UseErrorReportFont();
    ViewerPages::DarkenScreen();

    const EventInterpreter& main = LiveScreenState().MainInterpreter;
    DrawShellText(0, 0,
               FormatText(LocalizeTextUtf8(u"Ev%d CommonEv%d %d行"), main.mapEventId, main.commonEventId, main.line),
               255, 255, 111);

    ViewerPages pages(graph, total);
    auto run = [&]() -> bool {
        if (!pages.Header(LocalizeTextUtf8(u"■通常変数-----"))) return false;
        for (int n = 0; n < setCount; ++n) {
            const int rows = names.GetDatabaseDataCount(14 + n);
            for (int i = 0; i < rows; ++i) {
                // Set n, row i reads VariableSetBase + n × 100000 + i; for example, set 2, row 7
                // reads VariableSetBase + 200007. The row counts come from the name tables, not
                // from the store.
                const int value = store.ReadInt(VariableSetBase + n * 100000 + i);
                const std::string name = CutName(names.GetDatabaseDataName(14 + n, i, 0), 36);
                if (!pages.Entry(FormatText(LocalizeTextUtf8(u"■V%d-%.2i:%5d(%s)"), n, i, value, name.c_str()))) return false;
            }
        }
        if (!pages.Header(LocalizeTextUtf8(u"■文字列変数---"))) return false;
        for (int i = 0, rows = names.GetDatabaseDataCount(4); i < rows; ++i) {
            const std::string text = StringWithName(store.ReadString(StringVariableBase + i), names.GetDatabaseDataName(4, i, 0));
            if (!pages.Entry(FormatText(LocalizeTextUtf8(u"●S%.2i:%s"), i, text.c_str()))) return false;
        }
        if (!pages.Header(LocalizeTextUtf8(u"■ｼｽﾃﾑ変数-----"))) return false;
        for (int i = 0, rows = names.GetDatabaseDataCount(6); i < rows; ++i) {
            const int value = store.ReadInt(SystemVariableBase + i);
            const std::string name = CutName(names.GetDatabaseDataName(6, i, 0), 36);
            if (!pages.Entry(FormatText(LocalizeTextUtf8(u"★Sys%.2i:%5d(%s)"), i, value, name.c_str()))) return false;
        }
        if (!pages.Header(LocalizeTextUtf8(u"■ｼｽﾃﾑ文字列(読み取り専用)---"))) return false;
        for (int i = 0, rows = names.GetDatabaseDataCount(5); i < rows; ++i) {
            const std::string text = StringWithName(store.ReadString(SystemStringBase + i), names.GetDatabaseDataName(5, i, 0));
            if (!pages.Entry(FormatText(LocalizeTextUtf8(u"※SysS%.2i:%s"), i, text.c_str()))) return false;
        }
        pages.Finish();
        return true;
    };
    // The clean-up below runs whether the listing finished or was cut short by a close.
    run();
    RaZod::ReleaseGraphHandle(graph);
    RaZod::SetDefaultFontSize(LiveScreenState().MessageFontSize);
}

}  // namespace Game
