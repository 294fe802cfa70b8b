// The screen system: its record, the work screens, the mouse clip and the screen transitions.
#include "game/screen/ScreenSystem.h"

#include "game/screen/GraphicCache.h"

#include <algorithm>
#include <cmath>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/user/User32.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/Database.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InterpreterRecord.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

constexpr int kBlendAlpha = 1;
constexpr int kTransitionImageType = 11;  // system database type of the transition images
constexpr int kBorderRange = 64;

void ReleaseGraph(int handle) { RaZod::ReleaseGraphHandle(handle); }

}  // namespace

// Records the OS version and sets LegacyTextMode from GameInfo's data version, so GameInfo must be
// readable before the first LiveScreenSystem call.
ScreenSystem::ScreenSystem() {
    OsVersion.dwOSVersionInfoSize = sizeof(OsVersion);
    Win32::GetVersionExA(&OsVersion);
    LegacyTextMode = GameInfo.DataVersion() <= 202 ? 1 : 0;
}

namespace {
// The live record while it exists (interpreters destroyed at exit may outlive it).
ScreenSystem* liveRecord = nullptr;
// Made right after the static record in LiveScreenSystem, so it is destroyed first and clears
// liveRecord before the record goes away.
struct LiveRecordGuard {
    explicit LiveRecordGuard(ScreenSystem* s) { liveRecord = s; }
    ~LiveRecordGuard() { liveRecord = nullptr; }
};
}  // namespace

ScreenSystem& LiveScreenSystem() {
    static ScreenSystem live;
    static LiveRecordGuard guard(&live);
    return live;
}

// Uses liveRecord instead of LiveScreenSystem(), so a call made during exit neither builds nor
// touches a destroyed record.
void ForgetWindowWaiter(const EventInterpreter* waiter) {
    if (liveRecord == nullptr || waiter == nullptr) return;
    if (liveRecord->MessageWaiter == waiter) {
        liveRecord->MessageWaiter = nullptr;
        liveRecord->MessageWaiterKind = -1;
    }
    if (liveRecord->ChoiceWaiter == waiter) {
        liveRecord->ChoiceWaiter = nullptr;
        liveRecord->ChoiceBranchIndent = -1;
    }
}

void ResetLiveScreenSystem() {
    // Copy-assigns a default record. The work-screen handles become 0 without being released, and
    // the set of failed image names is emptied.
    LiveScreenSystem() = ScreenSystem();
    ScreenHoldFlag = 0;
}

void ScreenSystem::RecreateWorkScreens() {
    ReleaseGraph(TransitionScreen);
    ReleaseGraph(HeldScreen);
    TransitionScreen = 0;
    HeldScreen = 0;
    RunState.reservedCommonEvent = -1;
    // The size is rounded down to a multiple of the draw scale: scale 3 and width 640 give 639. A
    // scale of 0 or less counts as 1.
    const int s = std::max(1, ScreenScale);
    const int width = s * (ScreenWidth / s);
    const int height = s * (ScreenHeight / s);
    TransitionScreen = RaZod::CreatePlainGraph(width, height, 0);
    HeldScreen = RaZod::CreatePlainGraph(width, height, 0);
}

void ScreenSystem::ClipMouseToWindow(int mode) {
    if (mode != -1) MouseClipMode = std::clamp(mode, 0, 1);
    if (WindowModeFlag != 0 && MouseClipMode != 0 && MouseClipAllowed != 0) {
        Win32::POINT origin{0, 0};
        Win32::ClientToScreen(RaZod::GetMainWindowHandle(), &origin);
        // The clip covers the screen size times the window magnification: magnification 1.5 and
        // width 640 put the right edge at origin.x + 960.
        const double m = RaZod::GetWindowMagnification(nullptr, nullptr);
        const Win32::RECT area{origin.x, origin.y, static_cast<int>(std::trunc(origin.x + m * ScreenWidth)),
                               static_cast<int>(std::trunc(origin.y + m * ScreenHeight))};
        Win32::ClipCursor(&area);
    } else {
        Win32::ClipCursor(nullptr);
    }
}

void ScreenSystem::ReleaseBlendGraphUnlessImage() {
    // The loaded transition image is kept when the running transition uses it, because
    // TransitionImageGraph still holds that handle.
    if (TransitionBlendGraph != TransitionImageGraph) ReleaseGraph(TransitionBlendGraph);
}

bool ScreenSystem::CopyScreenInto(int graph) const {
    // The work screens are the screen's size in whole draw-scale steps: copy that much.
    int width = ScreenWidth, height = ScreenHeight;
    // The size comes from the graph itself; the screen size is only the value left in place if the
    // query does not write one.
    RaZod::GetGraphDimensions(graph, &width, &height);
    return RaZod::CopyDrawTargetToGraph(0, 0, width, height, graph) == 0;
}

void ScreenSystem::DrawTransition() {
    if (TransitionRunning == 0) return;
    RaZod::SetDrawColorModulation(255, 255, 255);
    if (TransitionCounter >= 0 && TransitionLength > 0) {
        // The fraction runs from 255 at the start down to 0: counter 10 of 20 gives 127.
        const int fraction = static_cast<int>(static_cast<long long>(TransitionCounter) * 255 / TransitionLength);
        // A nonzero kind cross-fades the old screen with alpha equal to the fraction. Kind 0
        // reveals the new frame through the blend graph at threshold 255 minus the fraction.
        if (TransitionKind != 0) {
            RaZod::SetDrawingBlendMode(kBlendAlpha, fraction);
            RaZod::DrawGraphAt(0, 0, TransitionScreen, 0);
        } else {
            RaZod::SetDrawingBlendMode(kBlendAlpha, 255);
            RaZod::DrawGraphWithBlendGraph(0, 0, TransitionScreen, 0, TransitionBlendGraph, 255 - fraction, kBorderRange);
        }
        return;
    }
    if (ScreenHoldFlag != 0) {
        // Second stage: the frame drawn while held fades in from the old screen.
        ScreenHoldFlag = 0;
        CopyScreenInto(TransitionScreen);
        TransitionScreenCaptured = 0;
        TransitionRunning = 1;
        TransitionTimer = TransitionCounter = TransitionLength;
        return;
    }
    // No hold is pending, so the transition ends. Its blend graph is released unless it is the
    // loaded image.
    TransitionRunning = 0;
    TransitionKind = -1;
    ReleaseBlendGraphUnlessImage();
    TransitionBlendGraph = -1;
}

void ScreenSystem::LoadTransitionImage() {
    const std::string path = GameFilePath(TransitionImageName);  // empty when it leads outside: missing
    TransitionImageGraph = path.empty() ? -1 : RaZod::LoadBlendGraphFromFile(path.c_str());
    // Later transitions still run (without their image); the player hears of it once per name.
    if (TransitionImageGraph == -1 && FailedTransitionImages.insert(TransitionImageName).second)
        ReportUnloadableImage(TransitionImageName, TransitionImageName);
}

void ScreenSystem::SetTransitionImage(int number, int frames, int wait) {
    // A graph shared with the running transition is not released here. Once TransitionImageGraph
    // no longer matches it, ReleaseBlendGraphUnlessImage frees it when that transition ends.
    if (TransitionImageGraph >= 1 && TransitionImageGraph != TransitionBlendGraph) ReleaseGraph(TransitionImageGraph);
    TransitionImageGraph = 0;
    if (number >= 0) {
        TransitionImageName = DataFolder + SystemDatabase.GetDatabaseString(kTransitionImageType, number, 0);
        LoadTransitionImage();
        TransitionPlainFade = 0;
    } else if (number == -2) {
        if (!TransitionImageName.empty()) LoadTransitionImage();
        return;
    } else {
        // Any other negative number clears the image, so later transitions are plain cross-fades.
        TransitionImageName.clear();
        TransitionPlainFade = 1;
    }
    TransitionFrames = frames;
    TransitionWait = static_cast<std::uint8_t>(wait);
}

// Both values stop at -10. The counter is taken from the already lowered timer, so timer 20 with
// step 1 gives timer 19 and counter 18.
void ScreenSystem::LowerTransitionTimers(int step) {
    TransitionTimer = std::max(TransitionTimer - step, -10);
    TransitionCounter = std::max(TransitionTimer - step, -10);
}

bool ScreenSystem::PrepareTransition() {
    if (WindowShown != 0 || TransitionRunning != 0) return false;
    CopyScreenInto(TransitionScreen);
    TransitionScreenCaptured = 1;
    return true;
}

bool ScreenSystem::StartTransition() {
    // When nothing was copied yet, this prepares first. If a window is shown, the earlier
    // TransitionScreen contents are used.
    if (TransitionScreenCaptured == 0) PrepareTransition();
    if (TransitionRunning != 0) return false;
    TransitionScreenCaptured = 0;
    TransitionRunning = 1;
    TransitionTimer = TransitionFrames;
    // The previous blend graph is released before the current image becomes the running
    // transition's blend graph.
    ReleaseBlendGraphUnlessImage();
    TransitionKind = TransitionPlainFade;
    TransitionBlendGraph = TransitionImageGraph;
    TransitionLength = TransitionCounter = TransitionFrames;
    return true;
}

void ScreenSystem::EndTransition() {
    ScreenHoldFlag = 0;
    TransitionRunning = 0;
    TransitionKind = -1;
    ReleaseBlendGraphUnlessImage();
    TransitionBlendGraph = -1;
}

void ScreenSystem::HoldScreen() { CopyScreenInto(HeldScreen); }

void ScreenSystem::DrawHeldScreen() const { RaZod::DrawGraphAt(0, 0, HeldScreen, 0); }

}  // namespace Game
