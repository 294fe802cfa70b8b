// The message window: opening, reveal, the wait for a key, closing, and the wait cursor.
#include "game/screen/MessageWindow.h"

#include <algorithm>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenSystem.h"
#include "game/screen/SoundManager.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/InterpreterRecord.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

// Adapts ReportError to the three-line Report entry, always passing true as its first argument.
void DefaultReport(const std::string& a, const std::string& b, const std::string& c) { ReportError(true, a, b, c); }

}  // namespace

// The order follows the fields of WindowServicesRecord: LoadDividedGraphic, PlayDatabaseSe, then
// Report.
WindowServicesRecord WindowServices = {
    LoadDividedGraphic,
    PlayDatabaseSe,
    DefaultReport,
};

MessageWindow* ActiveMessageWindow = nullptr;

MessageWindow::~MessageWindow() {
    if (cursorGraph != -1) RaZod::ReleaseGraphHandle(cursorGraph);
}

void MessageWindow::LoadSkin() {
    // The old handle is released first, so calling LoadSkin again does not keep a second cursor
    // graph alive.
    if (cursorGraph != -1) RaZod::ReleaseGraphHandle(cursorGraph);
    cursorGraph = -1;
    open = waitingForKey = positioned = false;
    openDelay = 0;
    const std::string name = SystemDatabase.GetDatabaseString(10, 0, 0);
    // The frame count is clamped to at least 1, so 0 or a negative entry becomes 1, and the
    // division and modulo by frames never see zero.
    cursorFrames = std::max(1, static_cast<int>(SystemDatabase.GetDatabaseNumber(10, 0, 1)));
    // An empty name leaves no cursor and no report.
    if (!name.empty()) cursorGraph = WindowServices.LoadDividedGraphic(1, 1, nullptr, false, name);
    // A failed load returns -1, which leaves cursorLoaded false and cursorWidth and cursorHeight
    // at 0.
    cursorLoaded = cursorGraph != -1;
    colorsStale = true;
    cursorWidth = cursorHeight = 0;
    if (cursorLoaded) RaZod::GetGraphDimensions(cursorGraph, &cursorWidth, &cursorHeight);
    cursorCounter = 0;
}

void MessageWindow::Reset() {
    waitingForKey = false;
    source.clear();
    open = false;
    ScreenSystem& s = LiveScreenSystem();
    // Only a waiter of kind 1 has its waitWindow flag cleared, but the pointer and kind are
    // dropped for every kind.
    if (s.MessageWaiterKind == 1 && s.MessageWaiter != nullptr) s.MessageWaiter->waitWindow = false;
    s.CloseMessageRequest = 0;
    s.PendingMessageText.clear();
    s.MessageWaiterKind = -1;
    s.MessageWaiter = nullptr;
    s.WindowShown = 0;
    s.MessageFollowedByChoice = 0;
    s.CloseMessageAfterChoice = 0;
}

void MessageWindow::Position() {
    const ScreenState& state = LiveScreenState();
    const int scale = std::max(1, ScreenScale);
    // With MessageX at -1 and ScreenWidth 640, x is 320 / 20 = 16; otherwise MessageX is scaled,
    // so 10 at scale 2 gives 20. Likewise a default y on a 480-high screen is 480 * 9.5 / 15 =
    // 304.
    x = static_cast<float>(state.MessageX == -1 ? (ScreenWidth / 2) / 20 : state.MessageX * scale);
    y = static_cast<float>(state.MessageY == -1 ? static_cast<int>(ScreenHeight * 9.5 / 15) : state.MessageY * scale);
    positioned = true;
}

// A decision, cancel or (with mouse operation on) left click newly pressed in this frame.
static bool KeyOrClickPressed() {
    const InputState& in = LiveInputState();
    return in.buttonPressed[0] || in.buttonPressed[1] ||
           (LiveScreenState().MouseWindowControl == 1 && in.mouseButtonPressed[0]);
}

void AdvanceWindowReveal(FormattedText& t) {
    const int ticks = std::max(1, FrameMultiplier);
    t.previousShownCount = t.shownCount;
    // With revealSpeed 60 and one tick, the count grows by 2 per frame, capped at 50000000; a
    // positive wait counter stops the growth.
    if (!t.paused && t.waitCounter <= 0) t.shownCount = std::min(50000000.0, t.shownCount + ticks * t.revealSpeed / 30.0);
    // With several ticks the counter can drop below 0, and the reveal resumes on the next frame.
    if (t.waitCounter >= 1) t.waitCounter -= ticks;
}

void MessageWindow::Update() {
    ScreenSystem& s = LiveScreenSystem();
    const ScreenState& state = LiveScreenState();
    // This flag is cleared every frame and set again only on frames where the whole text is shown.
    s.MessageAllShown = 0;
    s.MessageOpenState = open ? 1 : 0;
    // Each cursor frame lasts 5 updates: with 4 frames the counter runs 0..19, and the drawn frame
    // is counter / 5.
    cursorCounter = (cursorCounter + 1) % (std::max(1, cursorFrames) * 5);
    // While the open delay runs down, no reveal or key handling happens, and the position is taken
    // on the frame it reaches 0.
    if (openDelay > 0) {
        --openDelay;
        if (openDelay == 0) Position();
        return;
    }
    AdvanceWindowReveal(*this);
    if (!open) {
        if (!s.PendingMessageText.empty()) {
            open = true;
            s.WindowShown = 1;
            revealSpeed = revealSpeedCopy = static_cast<double>(state.MessageSpeed);
            laidOutSource.clear();
            source = s.PendingMessageText;
            // Data version 315 and later uses the delay stored when the command ran; older data
            // uses the state's current delay.
            openDelay = GameInfo.DataVersion() >= 315 ? s.MessageDelayAtCommand : state.MessageDelay;
            DrawMessageText(1.0, 1.0, 0, 0.0);
            Position();
        } else if (positioned) {
            positioned = false;
            s.WindowShown = 0;
        }
        return;
    }
    // A close request is ignored while a choice follows; in that case only CloseMessageAfterChoice
    // closes the window.
    if (s.CloseMessageRequest && !s.MessageFollowedByChoice) {
        Reset();
        return;
    }
    if (paused) {
        waitingForKey = true;
        // A key press only clears the pause, so the window stays open and the reveal resumes on
        // the next frame.
        if (KeyOrClickPressed()) paused = false;
        return;
    }
    // With a 40-byte text, codeBytes 6 and shownCount 33.5, 33 + 6 = 39 is below 40, so the window
    // keeps revealing.
    if (static_cast<int>(shownCount) + codeBytes < static_cast<int>(text.size())) return;
    s.MessageAllShown = 1;
    waitingForKey = true;
    if (!s.MessageFollowedByChoice) {
        if (KeyOrClickPressed()) Reset();
        if (autoClose) Reset();
        return;
    }
    // When a choice follows, no wait cursor is drawn, because the choice window takes the input.
    waitingForKey = false;
    if (s.CloseMessageAfterChoice) Reset();
}

void MessageWindow::DrawMessageWindow() {
    const ScreenState& state = LiveScreenState();
    if (cursorLoaded && waitingForKey && cursorGraph != -1) {
        if (SoftModeFlag != 0)
            RaZod::SetDrawingBlendMode(1, 254);
        else
            RaZod::SetDrawingBlendMode(0, 255);
        const int frames = std::max(1, cursorFrames);
        // The frames are stacked strips: a 64-high image with 4 frames gives ch 16, and counter 13
        // gives frame 2, so sy is 32.
        const int ch = cursorHeight / frames;
        const int sy = (cursorCounter / 5) * ch;
        const int hw = cursorWidth / 2;
        const int cx = state.WaitCursorX;
        const int scale = std::max(1, ScreenScale);
        auto stretched = [&](int x1, int y1, int x2, int y2) {
            // A temporary graph of the current strip is cut out for each draw and released right
            // after it; if the cut fails, nothing is drawn.
            const int part = RaZod::CreateGraphFromRegion(0, sy, cursorWidth, ch, cursorGraph);
            if (part == -1) return;
            RaZod::DrawGraphStretched(x1, y1, x2, y2, part, 1);
            RaZod::ReleaseGraphHandle(part);
        };
        if (state.MessageY == -1) {
            const int cy = static_cast<int>(ScreenHeight * 14.2 / 15);
            if (scale == 1)
                RaZod::DrawGraphRegion(cx - hw, cy, 0, sy, cursorWidth, ch, cursorGraph, 1, 0, 0);
            else
                stretched((cx - hw) * scale, cy, (cx + cursorWidth - hw) * scale,
                          (ch + static_cast<int>(ChipSize * 14.2)) * scale);
        } else {
            // cy is kept between 0 and 14.5/15 of the screen height, which is 464 on a 480-high
            // screen.
            const int cy = std::max(0, std::min(static_cast<int>(ScreenHeight * 14.5 / 15), state.MessageY + state.WaitCursorY));
            if (scale == 1)
                RaZod::DrawGraphRegion(cx - hw, cy, 0, sy, cursorWidth, ch, cursorGraph, 1, 0, 0);
            else
                stretched((cx - hw) * scale, cy * scale, (cx + cursorWidth - hw) * scale,
                          cy * scale + cursorHeight * scale / frames);
        }
    }
    if (openDelay <= 0) {
        // The blend mode is reset so that the cursor's mode does not carry over into the text.
        RaZod::SetDrawingBlendMode(0, 255);
        DrawMessageText(1.0, 1.0, 1, 0.0);
    }
}

}  // namespace Game
