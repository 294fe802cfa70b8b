// The choice window: opening, the keys and the mouse, the result hand-over, the frame and the cursor; and the
// frame step's window slots.
#include "game/screen/ChoiceWindow.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/InputState.h"
#include "game/state/InterpreterRecord.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"

namespace Game {

// Every slot filled by InstallWindowCalls tests this pointer first, so the slots do nothing while
// it is null.
ChoiceWindow* ActiveChoiceWindow = nullptr;

namespace {

// The chip-size step of the older frame geometry: 3 for 48-pixel chips, 2 for 40, 1 for 32, else 0.
int ChipStep() {
    switch (ChipSize) {
    case 48: return 3;
    case 40: return 2;
    case 32: return 1;
    default: return 0;
    }
}

// Choice `index` (0-9) of the last choice command, empty outside that range.
std::string ChoiceTextAt(int index) {
    // The upper bound checked is the length of ChoiceTexts, not 10, so an index below 10 still
    // reads empty when fewer texts are stored.
    const auto& texts = LiveScreenSystem().ChoiceTexts;
    return index >= 0 && static_cast<std::size_t>(index) < texts.size() ? texts[static_cast<std::size_t>(index)]
                                                                       : std::string();
}

}  // namespace

ChoiceWindow::ChoiceWindow() { choiceMode = true; }

ChoiceWindow::~ChoiceWindow() { ReleaseImages(); }

void ChoiceWindow::ReleaseImages() {
    // The cursor graph is released directly, and a handle that shows up again in either cell list
    // is skipped, so each handle is released once.
    std::set<int> released;
    if (cursorLoaded) {
        RaZod::ReleaseGraphHandle(cursorGraph);
        released.insert(cursorGraph);
        cursorLoaded = false;
    }
    for (const std::vector<int>* list : {&frameCells, &cursorCells})
        for (int graph : *list)
            if (graph != -1 && released.insert(graph).second) RaZod::ReleaseGraphHandle(graph);
    // Emptied so that a second release (the next load, then the scene's end) cannot free a handle that the
    // library has given to another graph since.
    frameCells.clear();
    cursorCells.clear();
    cursorGraph = -1;
}

void ChoiceWindow::LoadChoiceCursor() {
    // Releasing first lets a reload through the window slots free the previous handles before new
    // ones are loaded.
    ReleaseImages();
    const std::string frameName = SystemDatabase.GetDatabaseString(10, 1, 0);
    const std::string cursorName = SystemDatabase.GetDatabaseString(10, 2, 0);
    // Kept at least 1, so the division by 3 * cursorFrames below and the modulo in Update never
    // divide by zero; a database value of 4 gives 12 cursor rows.
    cursorFrames = std::max(1, static_cast<int>(SystemDatabase.GetDatabaseNumber(10, 2, 1)));

    // Only the cells are kept for the frame; its whole-graph handle is not stored apart from them.
    // A 96 x 96 frame image gives 32 x 32 cells.
    const int frame = WindowServices.LoadDividedGraphic(3, 3, &frameCells, false, frameName);
    frameLoaded = frame != -1;
    frameCellWidth = frameCellHeight = 0;
    if (frameLoaded) {
        int w = 0, h = 0;
        RaZod::GetGraphDimensions(frame, &w, &h);
        frameCellWidth = w / 3;
        frameCellHeight = h / 3;
    }

    cursorGraph = WindowServices.LoadDividedGraphic(3, 3 * cursorFrames, &cursorCells, false, cursorName);
    cursorLoaded = cursorGraph != -1;
    cursorCellWidth = cursorCellHeight = 0;
    if (cursorLoaded) {
        int w = 0, h = 0;
        RaZod::GetGraphDimensions(cursorGraph, &w, &h);
        cursorCellWidth = w / 3;
        // A 96-pixel-high cursor image with 4 frames gives 96 / 12 = 8; with more than 32 frames
        // the integer division gives 0, which is reported below.
        cursorCellHeight = h / (3 * cursorFrames);
        if (cursorCellHeight == 0)
            WindowServices.Report(LocalizeTextUtf8(u"システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                                  LocalizeTextUtf8(u"選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
                                  LocalizeTextUtf8(u"「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
    }
}

void ChoiceWindow::Reset() {
    source.clear();
    open = false;
    active = false;
    ScreenSystem& s = LiveScreenSystem();
    // Only a registered waiter gets the answer: cursor + 2 goes into its case selector at the
    // branch indent, so choice 0 selects case 2 and the side exit 98 selects case 100.
    if (s.ChoiceBranchIndent != -1 && s.ChoiceWaiter != nullptr) {
        EventInterpreter& waiter = *s.ChoiceWaiter;
        if (s.ChoiceBranchIndent >= 0 && static_cast<std::size_t>(s.ChoiceBranchIndent) < waiter.caseSelector.size())
            waiter.caseSelector[static_cast<std::size_t>(s.ChoiceBranchIndent)] = cursor + 2;
        waiter.waitWindow = false;
    }
    s.PendingChoiceText.clear();
    s.ChoiceBranchIndent = -1;
    s.ChoiceWaiter = nullptr;
    s.WindowShown = 0;
    s.CloseChoiceRequest = 0;
    s.CloseMessageRequest = 0;
    alpha = 0;
    // The close-after-choice flag is taken from whether a message led into this choice.
    s.CloseMessageAfterChoice = s.MessageFollowedByChoice;
}

bool ChoiceWindow::LineEmpty(int index) const {
    return index < 0 || static_cast<std::size_t>(index) >= lineHeights.size() ||
           lineHeights[static_cast<std::size_t>(index)] == 0;
}

// One step of `step` (+1 or -1) from `from`, then further while the line there is empty, at most ChoiceCount
// steps; the first step's value when every line is empty.
int ChoiceWindow::StepCursor(int from, int step) const {
    const int n = LiveScreenSystem().ChoiceCount;
    // The double modulo keeps negative steps in range: with n = 3, from 0 and step -1, (-1 % 3 +
    // 3) % 3 = 2. Callers must make sure n > 0.
    const int first = ((from + step) % n + n) % n;
    int c = first;
    for (int i = 0; i < n && LineEmpty(c); ++i) c = ((c + step) % n + n) % n;
    return LineEmpty(c) ? first : c;
}

void ChoiceWindow::Open() {
    ScreenSystem& s = LiveScreenSystem();
    ScreenState& state = LiveScreenState();
    // The preset first choice is used once and cleared. It is clamped into 0..ChoiceCount-1, and
    // with ChoiceCount 0 it ends at 0 through the second check.
    cursor = state.InitialChoice;
    state.InitialChoice = 0;
    if (cursor >= s.ChoiceCount) cursor = s.ChoiceCount - 1;
    if (cursor < 0) cursor = 0;
    // Without a preceding message, openDelay keeps the 4 that Update set before calling Open.
    if (s.MessageFollowedByChoice) openDelay = state.MessageDelay;
    laidOutSource.clear();
    source = s.PendingChoiceText;
    // showAll is forced on for this call so the whole text is laid out at once; the lineHeights,
    // lineWidths and lineTops read below come from it.
    const bool wasShowAll = showAll;
    showAll = true;
    DrawMessageText(1.0, 1.0, 0, 0.0);
    showAll = wasShowAll;
    // Without any line the window closes at once: the cancel index becomes the cursor, Reset hands
    // cancel + 2 to the waiter, and Update sees open false.
    if (lineHeights.empty()) {
        cursor = s.ChoiceCancelIndex;
        Reset();
        s.CurrentChoice = cursor;
        return;
    }
    // Empty choices are skipped: the first choice from the cursor on that has a line.
    const int n = s.ChoiceCount;
    // Scans forward from the cursor, wrapping round; if every line is empty the cursor stays where
    // it was.
    for (int i = 0, c = cursor; n > 0 && i < n; ++i, c = (c + 1) % n) {
        if (!LineEmpty(c)) {
            cursor = c;
            break;
        }
    }
    width = -1;
    for (int w : lineWidths) width = std::max(width, w);
    const std::size_t last = lineHeights.size() - 1;
    // Height runs to the bottom of the last line: tops 0, 20, 40 with a last height of 18 give 58.
    height = (last < lineTops.size() ? lineTops[last] : 0) + lineHeights[last];
    if (GameInfo.DataVersion() < 230) {
        width += 26;
        height += 26;
    }
}

bool ChoiceWindow::CursorBox(int index, int& left, int& top, int& right, int& bottom) const {
    if (index < 0 || static_cast<std::size_t>(index) >= lineHeights.size()) return false;
    const std::size_t i = static_cast<std::size_t>(index);
    const int t = i < lineTops.size() ? lineTops[i] : 0;
    const int h = lineHeights[i];
    const int scale = std::max(1, ScreenScale);
    const ScreenState& state = LiveScreenState();
    const int m = state.ChoicePadX, o = state.ChoiceOffsetY;
    // Newer data keeps the pad at most 4, divided by the scale: ChoicePadX 10 at scale 2 gives a =
    // 2 and b = 1 (3 / 2).
    if (GameInfo.DataVersion() >= 230) {
        const int a = std::min(m, 4) / scale;
        const int b = 3 / scale;
        left = boxX - a;
        right = boxX + a + width;
        top = boxY + t + o - b;
        bottom = boxY + t + h + o + b;
    } else {
        const int d = ChipStep();
        const int q = ChipSize * 4 / 10, r = ChipSize * 2 / 10;
        // Older data derives the margins from the chip size: ChipSize 32 gives q = 12, r = 6 and d
        // = 1, so left = boxX + 12 + 6 - 8 = boxX + 10.
        left = boxX + q + r + (d == 0 ? -3 : d == 3 ? -13 : -8);
        right = boxX + width - q + (d == 0 ? -9 : d == 1 ? 3 : d == 2 ? 13 : 21);
        top = boxY + t + q + (d == 0 ? 1 : 0);
        bottom = boxY + t + h + q + 3;
    }
    return true;
}

void ChoiceWindow::Update() {
    ScreenSystem& s = LiveScreenSystem();
    ScreenState& state = LiveScreenState();
    const InputState& in = LiveInputState();
    // A triangle wave: the counter steps by 3 modulo 140, and |counter - 70| + 185 keeps
    // brightness between 185 and 255.
    brightnessCounter = (brightnessCounter + 3) % 140;
    brightness = std::abs(brightnessCounter - 70) + 185;
    // Five frames per cursor image; Draw divides by 5 to pick the image row.
    cursorCounter = (cursorCounter + 1) % (std::max(1, cursorFrames) * 5);
    // While the flag that a message leads in and the flag that the message is fully shown
    // disagree, the window waits and reports no choice.
    if ((s.MessageFollowedByChoice != 0) != (s.MessageAllShown != 0)) {
        s.CurrentChoice = -1;
        return;
    }
    if (openDelay > 0) {
        // The delay runs out three times faster once the window is fully opaque.
        openDelay -= alpha == 255 ? 3 : 1;
        return;
    }
    AdvanceWindowReveal(*this);
    // Fading in adds 64 per frame (0, 64, 128, 192, 255); fading out removes 60 down to 0.
    if (active && fadeOn)
        alpha = std::min(255, alpha + 64);
    else
        alpha = std::max(0, alpha - 60);

    if (!open) {
        if (!s.PendingChoiceText.empty()) {
            open = true;
            s.WindowShown = 1;
            active = true;
            openDelay = 4;
            Open();
            if (!open) return;  // every choice was empty: closed again
            // Fade mode 0 shows the window with no fade-in and mode 1 fades it in; any other value
            // keeps the previous fadeOn.
            if (state.ChoiceFadeMode == 0) {
                fadeOn = false;
                alpha = 0;
            } else if (state.ChoiceFadeMode == 1) {
                fadeOn = true;
            }
            const int scale = std::max(1, ScreenScale);
            // With no position set, the box is centred on ChipSize * 10: ChipSize 32 and width 100
            // give boxX 270.
            boxX = (state.ChoiceX == -1 ? ChipSize * 10 : state.ChoiceX) - width / 2;
            boxY = state.ChoiceY == -1 ? 170 / scale - height / 2 : state.ChoiceY;
            // x and y, the text origin, are in screen pixels, so the game-pixel box is multiplied
            // by the scale.
            if (GameInfo.DataVersion() >= 230) {
                x = static_cast<float>(boxX * scale);
                y = static_cast<float>((state.ChoiceOffsetY + boxY) * scale);
            } else {
                x = static_cast<float>((boxX + ChipSize * 4 / 10 + 2) * scale);
                y = static_cast<float>((boxY + ChipSize * 4 / 10 + 2) * scale);
            }
            return;
        }
        // Once the window has closed, it is marked inactive and not shown in the first frame with
        // nothing pending.
        if (active) {
            active = false;
            s.WindowShown = 0;
        }
        s.CurrentChoice = -1;
        return;
    }
    // Keys wait until the whole text has been revealed.
    if (static_cast<int>(shownCount) + codeBytes < static_cast<int>(text.size())) return;
    if (s.CloseChoiceRequest) {
        // A close request hands over 100 (case 102) when side-exit bit 4 is set; otherwise the
        // current cursor is handed over.
        if (s.ChoiceSideExits & 4) cursor = 100;
        Reset();
        return;
    }
    // Every check runs even after an earlier one closed the window: a later one then writes no result (nobody
    // waits any more) but still plays its sound. With no choices the direction keys do nothing.
    const int n = s.ChoiceCount;
    // Repeat value 8 steps back and 2 steps forward, each past empty lines.
    if (n > 0 && in.dir4Repeat == 8) {
        cursor = StepCursor(cursor, -1);
        WindowServices.PlayDatabaseSe(state.CursorSound);
    }
    if (n > 0 && in.dir4Repeat == 2) {
        cursor = StepCursor(cursor, 1);
        WindowServices.PlayDatabaseSe(state.CursorSound);
    }
    if (in.buttonPressed[0]) {
        Reset();
        WindowServices.PlayDatabaseSe(state.DecideSound);
    }
    if (in.buttonPressed[1] && s.ChoiceCancelIndex != -1) {
        cursor = s.ChoiceCancelIndex;
        Reset();
        WindowServices.PlayDatabaseSe(state.CancelSound);
    }
    // Side-exit bits 1 and 2 let these two directions close with 98 and 99, which Reset hands over
    // as 100 and 101.
    if (in.directionPressed[2] && (s.ChoiceSideExits & 1)) {
        cursor = 98;
        Reset();
        WindowServices.PlayDatabaseSe(state.CancelSound);
    }
    if (in.directionPressed[3] && (s.ChoiceSideExits & 2)) {
        cursor = 99;
        Reset();
        WindowServices.PlayDatabaseSe(state.CancelSound);
    }
    // The first non-empty choice whose box strictly contains the mouse point becomes the cursor.
    if (state.MouseWindowControl == 1) {
        for (int i = 0; i < n; ++i) {
            int l = 0, t = 0, r = 0, b = 0;
            if (LineEmpty(i) || !CursorBox(i, l, t, r, b)) continue;
            if (l < in.mouseX && in.mouseX < r && t < in.mouseY && in.mouseY < b) {
                cursor = i;
                break;
            }
        }
        if (in.mouseButtonPressed[0]) {
            Reset();
            WindowServices.PlayDatabaseSe(state.DecideSound);
        }
        if (in.mouseButtonPressed[1] && s.ChoiceCancelIndex != -1) {
            cursor = s.ChoiceCancelIndex;
            Reset();
            WindowServices.PlayDatabaseSe(state.CancelSound);
        }
    }
    // Also published after a close in this frame, so the last answer, such as 98, is readable.
    s.CurrentChoice = cursor;
}

// Cell first + 0 is the whole graph, so cells 1..9 are the slices; the corners keep their size,
// the edges stretch along one axis and the centre along both. Cells past the end of the list are
// skipped.
void ChoiceWindow::DrawNineSlice(const std::vector<int>& cells, int first, int cw, int ch, int left, int top,
                                 int right, int bottom) const {
    const int scale = std::max(1, ScreenScale);
    auto cell = [&](int k, int x1, int y1, int x2, int y2) {
        const std::size_t at = static_cast<std::size_t>(first + k);
        if (at >= cells.size()) return;
        RaZod::DrawGraphStretched(x1 * scale, y1 * scale, x2 * scale, y2 * scale, cells[at], 1);
    };
    cell(1, left, top, left + cw, top + ch);
    cell(3, right - cw, top, right, top + ch);
    cell(2, left + cw, top, right - cw, top + ch);
    cell(4, left, top + ch, left + cw, bottom - ch);
    cell(6, right - cw, top + ch, right, bottom - ch);
    cell(5, left + cw, top + ch, right - cw, bottom - ch);
    cell(7, left, bottom - ch, left + cw, bottom);
    cell(9, right - cw, bottom - ch, right, bottom);
    cell(8, left + cw, bottom - ch, right - cw, bottom);
}

void ChoiceWindow::Draw() {
    if (!active) return;
    const ScreenState& state = LiveScreenState();
    const int version = GameInfo.DataVersion();
    // The frame is drawn only while visible and loaded, in blend mode 0 when fully opaque and mode
    // 1 with alpha otherwise.
    if (alpha != 0 && frameLoaded) {
        if (alpha == 255)
            RaZod::SetDrawingBlendMode(0, 255);
        else
            RaZod::SetDrawingBlendMode(1, alpha);
        const int m = state.ChoicePadX, o = state.ChoiceOffsetY;
        int left, right, top = boxY, bottom;
        if (version >= 230) {
            left = boxX - m;
            right = boxX + m + width;
            // The vertical offset is added twice, once above and once below the text.
            bottom = boxY + 2 * o + height;
        } else {
            const int d = ChipStep();
            left = d == 0 ? boxX - 1 : boxX;
            right = boxX + width + 10 - (d < 2 ? 10 : 0) + (d == 0 ? -8 : 3) + (d == 3 ? 3 : 0);
            bottom = boxY + height + (d == 0 ? -10 : 2) + (d == 3 ? 10 : 0) +
                     (d == 2 && (version == 228 || version == 229) ? 6 : 0);
        }
        DrawNineSlice(frameCells, 0, frameCellWidth, frameCellHeight, left, top, right, bottom);
    }
    int left = 0, top = 0, right = 0, bottom = 0;
    // The cursor is hidden while a fade is under way, and it pulses through brightness as the
    // blend parameter.
    if ((!fadeOn || alpha == 255) && cursor >= 0 && cursorLoaded && CursorBox(cursor, left, top, right, bottom)) {
        RaZod::SetDrawingBlendMode(state.ChoiceCursorBlend + 1, brightness);
        // f runs from 0 to cursorFrames - 1, and 9 * f selects that frame's slices in the cursor
        // cells.
        const int f = cursorCounter / 5;
        DrawNineSlice(cursorCells, 9 * f, cursorCellWidth, cursorCellHeight, left, top, right, bottom);
    }
    // Restored so the text and any later drawing use normal blending.
    RaZod::SetDrawingBlendMode(0, 255);
    if (openDelay <= 0) DrawMessageText(1.0, 1.0, 1, 0.0);
}

void ResetMessageWindows() {
    // Each Reset hands its cursor to any waiting interpreter, so a stopped script leaves no waiter
    // blocked.
    if (ActiveMessageWindow) ActiveMessageWindow->Reset();
    if (ActiveChoiceWindow) ActiveChoiceWindow->Reset();
}

void InstallWindowCalls() {
    SceneCallSlots& s = SceneCalls();
    s.UpdateChoiceWindow = [] {
        if (ActiveChoiceWindow) ActiveChoiceWindow->Update();
    };
    s.UpdateMessageWindow = [] {
        if (ActiveMessageWindow) ActiveMessageWindow->Update();
    };
    s.CloseChoiceWindow = [] {
        if (ActiveChoiceWindow) ActiveChoiceWindow->Reset();
    };
    s.CloseMessageWindow = [] {
        if (ActiveMessageWindow) ActiveMessageWindow->Reset();
    };
    // The two reload slots call the same two loaders in opposite orders.
    s.ReloadWindowImages = [] {
        if (ActiveMessageWindow) ActiveMessageWindow->LoadSkin();
        if (ActiveChoiceWindow) ActiveChoiceWindow->LoadChoiceCursor();
    };
    s.ReloadWindowSkins = [] {
        if (ActiveChoiceWindow) ActiveChoiceWindow->LoadChoiceCursor();
        if (ActiveMessageWindow) ActiveMessageWindow->LoadSkin();
    };
    // -1 while the scene has no choice window.
    s.ChoiceCursorIndex = [] { return ActiveChoiceWindow ? LiveScreenSystem().CurrentChoice : -1; };
    s.ChoiceText = ChoiceTextAt;
    s.DrawMessageWindow = [] {
        if (ActiveMessageWindow) ActiveMessageWindow->DrawMessageWindow();
    };
    s.DrawChoiceWindow = [] {
        if (ActiveChoiceWindow) ActiveChoiceWindow->Draw();
    };
    // System variables 12 (a message window is open) and 20 (the choice cursor).
    SystemServices.MessageWindowShown = [] { return LiveScreenSystem().MessageOpenState; };
    SystemServices.ChoiceCursor = [] { return LiveScreenSystem().CurrentChoice; };
    // System strings 40-49: the texts of the choice that is open, empty while none is.
    SystemServices.ChoiceText = [](int index) {
        // Empty while no choice window is open, even if the last choice texts are still stored.
        return ActiveChoiceWindow != nullptr && ActiveChoiceWindow->open ? ChoiceTextAt(index) : std::string();
    };
}

}  // namespace Game
