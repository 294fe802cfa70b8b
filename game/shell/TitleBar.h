// The frame-rate mode, the frame and play-time counters, the window's title bar (the normal, information and
// performance captions and the size notice), the test-play debug overlay and the location text of a script.
//
// UpdateFrameStatistics runs once per game frame from the game-scene loop, UpdateTitleBarAndOverlay once per
// drawn frame from the frame step; both time with SceneClock() and keep their state for the process. The caption,
// the pointer and the graph count are the library's, and the overlay draws with the library's calls
// (ShellDrawing.h). InstallTitleBar fills the scene slots, the frame-rate calls of the screen state and the interpreter's location text; GameMain calls it once at start-up.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace Game {

class EventInterpreter;

// Clamps the mode to 0..2, stores it in the live screen state (system variable 33) and in FrameSkip (the
// shell's copy, written to Game.ini at the end), sets the speed factor 1.0, 0.5 or 0.25; answers the mode held
// at 0 from below only (7 answers 7).
int SetFpsMode(int mode);
int CurrentFpsMode();

// Counts the frame when asked, moves the play time on by whole seconds and answers the frames of the last
// second (two half-second samples), which it also stores in the screen state (system variable 31).
int UpdateFrameStatistics(bool countFrame);

void UpdateTitleBarAndOverlay();

// The frame figures the performance caption shows, handed in by the frame step.
void RecordUpdateDuration(std::int64_t microseconds);  // one per game frame
void MarkDrawStart(std::uint64_t microseconds);          // the microsecond clock when drawing starts
// The update text: milliseconds and tenths, "ms" and the bar of up to 21 signs.
std::string UpdateBarText(std::int64_t microseconds);

// The call chain of a script: upward from the given interpreter to its outermost caller (" <- \r\n" between
// links), else from the outermost caller down the first children (" -> \r\n").
std::string FormatInterpreterLocation(const EventInterpreter& interpreter, bool upward);

// Forgets every counter and caption value (tests).
void ResetTitleBarState();

void InstallTitleBar();

}  // namespace Game
