// The screen system: the shell's record of the screen and scene state besides the screen state that saves
// carry — the hand-over state between event commands and the message and choice windows, the timing words of
// the frame step, the mouse clip, the system version, and the screen transition with its two work screens
// and its transition image.
//
// There is one live record, LiveScreenSystem(), built on first use (it reads GameInfo's data version); the
// title/reset pass assigns a fresh record over it and calls RecreateWorkScreens. The drawing operations need
// the graphics front end started; the work screens exist once RecreateWorkScreens ran. Main thread only.
//
// Words of the record that already live elsewhere in the shell are not copied here; they stay where they are:
// the scene mode is SceneMode and the re-initialisation flag SceneReinitRequested (ShellGlobals.h); the pending
// map transfer is MapTransfer, the character-graphics, tile, parallax and fog reload requests are
// characterGraphicsChanged, TileReloadRequested, ParallaxReloadFlag and FogReloadFlag (map/MapShellFlags.h);
// the hold of the screen for a transition is ScreenHoldFlag and the notice counter CaptionMode
// (state/SceneHooks.h); the reserved common event is RunState.reservedCommonEvent (interpreter/InterpreterRun.h);
// the command budget is FrameCommandCounter, the last error text LastErrorText, the event location
// CurrentEventLocation and the last whole second PlaySecondStartTime (ShellGlobals.h); the download status is
// LastHttpStatus; the sound manager keeps its own state and tables.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "Platform/Win32/user/DisplaySettings.h"

namespace Game {

class EventInterpreter;

class ScreenSystem {
public:
    ScreenSystem();
    ~ScreenSystem() = default;
    ScreenSystem(const ScreenSystem&) = default;
    ScreenSystem& operator=(const ScreenSystem&) = default;

    // Releases both work screens and makes them again, screen-sized in whole draw-scale steps.
    void RecreateWorkScreens();
    // Confines the cursor to the window's client area when the game runs in a window and the clip is on and
    // allowed; releases it otherwise. A mode other than -1 first sets MouseClipMode (clamped to 0..1).
    void ClipMouseToWindow(int mode);
    // Draws the running transition over the finished frame (at its end, starts the second stage or ends it).
    void DrawTransition();
    // Chooses the transition image (number of system database type 11; -2 reloads the current one; other
    // negatives: plain cross-fades) with the length and wait flag of later transitions. An image that cannot be
    // loaded is reported through ReportError, once per name for this record (a title/reset pass forgets them).
    void SetTransitionImage(int number, int frames, int wait);

    // The frame step's lowering of the transition clock (every frame, by the frame step in ticks).
    void LowerTransitionTimers(int step);
    // The transition commands. Prepare (161): copies the screen into TransitionScreen unless a window is shown
    // or a transition runs; false then. Start (162): prepares first when nothing was copied yet; false while a
    // transition runs; else starts the transition with the set image and length.
    bool PrepareTransition();
    bool StartTransition();
    // Ends a running transition at once (the interpreter's end of a waited transition).
    void EndTransition();
    // Copies the draw target into HeldScreen (the hold-screen command).
    void HoldScreen();
    // Draws HeldScreen at 0, 0 (in the blend mode set).
    void DrawHeldScreen() const;

    std::string PendingMessageText;
    std::string MessageCommandText;
    std::string TransitionImageName;  // path included
    std::set<std::string> FailedTransitionImages;  // names whose load failed and was reported
    std::string PendingChoiceText;
    int MessageWaiterKind = -1;
    int ChoiceCount = 0;
    int ChoiceCancelIndex = 0;
    int ChoiceSideExits = 0;
    int ChoiceBranchIndent = -1;
    std::uint8_t WindowShown = 0;
    std::uint8_t TransitionRunning = 0;
    EventInterpreter* MessageWaiter = nullptr;
    EventInterpreter* ChoiceWaiter = nullptr;
    std::uint8_t MessageFollowedByChoice = 0;
    std::uint8_t CloseMessageAfterChoice = 0;
    std::uint8_t TransitionScreenCaptured = 0;
    std::uint8_t TransitionWait = 0;
    std::uint8_t TransitionPlainFade = 1;  // 1: no image, transitions cross-fade
    int TransitionTimer = 20;    // ticks left of the running transition
    int TransitionFrames = 20;   // length of the next transition, in ticks
    int TransitionImageGraph = 0;  // blend graph of the transition image; 0 none, -1 failed to load
    int TransitionScreen = 0;      // work screen: the screen a transition starts from
    int HeldScreen = 0;            // work screen: the screen held by the hold command
    int MessageOpenState = 0;
    std::uint8_t MessageAllShown = 0;
    std::uint8_t CloseMessageRequest = 0;
    int CurrentChoice = -1;
    std::uint8_t CloseChoiceRequest = 0;
    int FrameTimeValue = 0;
    std::array<int, 20> TimingStatistics{};
    Win32::OSVERSIONINFOA OsVersion{};  // platform identifier below 2: the older message-font sizes apply
    std::string LastMessageText;
    std::array<std::string, 10> ChoiceTexts;
    int KeyInputOwner = 0;
    int ClockValueA = 0;
    int ClockValueB = 0;
    int DrawnFrameCount = 0;
    int LegacyTextMode = 0;  // 1 when the game's data version is 202 or less
    int MouseClipMode = 1;     // system variable 70
    int MouseClipAllowed = 0;  // system variable 69
    std::uint8_t MapStateLoaded = 0;
    std::uint8_t TileFlag = 1;
    int MapDrawValueA = 0;
    int MapDrawValueB = 0;
    std::array<int, 6> VisibleTileRange{-99999, -99999, -99999, -99999, -99999, -99999};
    int TransitionKind = -1;         // -1 none, 1 cross-fade, 0 image transition
    int TransitionBlendGraph = -1;   // blend graph of the running transition
    int TransitionCounter = -1;      // drawn progress of the running transition, in ticks
    int TransitionLength = -1;
    int FunctionKeyValue = 0;
    int MapImageValueA = 0;
    int MapImageValueB = 0;
    int MessageDelayAtCommand = 0;

private:
    // Loads TransitionImageName into TransitionImageGraph (-1 when it cannot be loaded: reported once per name).
    void LoadTransitionImage();
    void ReleaseBlendGraphUnlessImage();
    bool CopyScreenInto(int graph) const;
};

ScreenSystem& LiveScreenSystem();
// The title/reset pass: a fresh record over the live one (the work-screen handles go with it; call
// RecreateWorkScreens before and after), the hold of the screen released.
void ResetLiveScreenSystem();
// Clears MessageWaiter and ChoiceWaiter where they name `waiter` (an interpreter being destroyed); the message
// waiter kind goes to -1 and the branch indent to -1 with them. Does nothing before the live record is built or
// after it is gone.
void ForgetWindowWaiter(const EventInterpreter* waiter);

}  // namespace Game
