// The event interpreter's record: where one command list stands, what it waits for, its loops and branch cases,
// the child interpreters it started, and its construction, copies and destruction; and the run state shared by
// every interpreter.
//
// Every event script runs in one: the main interpreter inside the live ScreenState, one per running parallel
// common event, one per self-running map event, and the children that calls create. A new interpreter is idle;
// ResetInterpreter prepares it for a new game (the main one with its autorun common events). Copies carry the
// whole run state, children included (each copied child's parent is its new owner), but not a running text
// entry: that stays with the interpreter that started it (a move hands it on). Destruction calls upward through
// InterpreterServices (game/state/StateCalls.h). Main thread only.
//
// The command and common-event records are declared by the data layer; this record only refers to them:
// commandList and currentCommand point into a list someone else keeps alive, ownList and autorunCommons are
// shared, never changed after they are set, so a copy that keeps pointing into ownList stays valid.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Game {

struct EventCommand;
struct CommonEvent;

using EventCommandList = std::vector<EventCommand>;

class EventInterpreter {
public:
    EventInterpreter();
    // DestroyEventInterpreter: ends a text entry this interpreter owns (the entered text so far goes to its
    // target), then releases its text, loop stacks, common-event copies, own list and children.
    ~EventInterpreter();
    EventInterpreter(const EventInterpreter& other);
    EventInterpreter& operator=(const EventInterpreter& other);  // AssignEventInterpreter
    EventInterpreter(EventInterpreter&& other) noexcept;
    EventInterpreter& operator=(EventInterpreter&& other) noexcept;

    bool isMain = false;         // in the main interpreter's tree; children inherit it
    int callDepth = 0;           // 0 when started directly; a called child gets its creator's + 1
    int line = 0;                // current command index; -1 once the list has ended
    bool waitWindow = false;     // waiting for the message or choice window to close
    bool waitAllMoves = false;   // waiting until no map character runs a move route
    bool waitKey = false;        // waiting for a key (key-input command)
    int mapId = 0;               // the map that was current when the list was started
    int mapEventId = 0;          // the map event this list belongs to, -1 none
    int commonEventId = 0;       // the common event this list belongs to, -1 none
    int waitFrames = 0;          // frames still to wait
    std::list<EventInterpreter> children;  // owned; only the first one runs (stable addresses)
    EventInterpreter* parent = nullptr;    // the creator of this child; null at the top
    // One entry per indent level: the branch case to enter there; -100 consumed, 0 no condition matched.
    std::array<int, 500> caseSelector{};
    const EventCommandList* commandList = nullptr;  // the list being run, not owned; null when idle
    std::shared_ptr<const EventCommandList> ownList;  // a list copy that must outlive its source
    std::shared_ptr<const std::vector<CommonEvent>> autorunCommons;  // the autorun common events, copied
    std::vector<int> loopIndents;  // open loops: indent of each loop's start command
    std::vector<int> loopCounts;   // repetitions still to run, parallel to loopIndents; 2,000,000,000 unbounded
    std::array<int, 2> keyEdgeState{};  // remembered key and pad states of the key-input command
    int textInputHandle = 0;        // library key-input handle of a running text entry, 0 none
    int textInputTarget = 0;        // variable code that receives the entered text
    std::string pendingText;        // the text kept when a text entry begins
    int textInputEscapeIgnored = 0; // 1: the Escape key may not cancel the entry
    int keyDevice = 0;              // device the key-input command reads
    int waitDownload = 0;           // non-zero while waiting for a download
    int waitCharacter = -1000;      // -1000 none; else waiting for the move route of the command's character
    int isParallelCommon = 0;       // 1 in a parallel common event's interpreter and its children
    const EventCommand* currentCommand = nullptr;  // the command being executed
    int returnTarget = 0;           // variable code for a called common event's return value, 0 none
    int returnSource = 0;           // absolute variable ID of that return value
    bool waitScroll = false;        // waiting for a screen scroll to end
};

// Prepares the interpreter for a new game: the text-entry handle is forgotten (not deleted), the depth cleared
// and isMain set to mainFlag. With mainFlag the autorun common events are copied anew from the loaded
// common-event list. Then ClearInterpreterState.
void ResetInterpreter(EventInterpreter& interpreter, bool mainFlag);
// Clears the run state: ids, waits, the list, the children, branch cases 0-49, the loop indents (the counts
// stay), the key-edge state and the return value fields. line, waitCharacter, waitDownload, waitScroll,
// isParallelCommon, the text-entry fields, ownList and autorunCommons stay.
void ClearInterpreterState(EventInterpreter& interpreter);

// State shared by every interpreter of the running game.
struct InterpreterRunState {
    EventInterpreter* current = nullptr;  // the interpreter that last entered the dispatcher; never a destroyed one
    bool eventRefreshRequested = false;   // the idle main interpreter refreshes the map events first
    int reservedCommonEvent = -1;         // reserved by the reserve command, -1 none
    bool saveLoaded = false;              // a save was loaded; the scripts stop until the reset pass
    int speedFactor = 1;                  // 60 / frame rate; waits count down by it
    std::int64_t frameStartMicroseconds = 0;  // when this frame's step began (steady clock)
    // The place command's transition wait (the running transition and its own wait are the screen system's).
    bool transferTransitionWait = false;
    // A request to stop the main interpreter's script (a reset of the scene, say): the run loop closes the
    // windows it waits on, holds while the screen is held, ends a waiting transition and then ends the script.
    bool stopRequested = false;
    std::uint8_t mapEventRunning = 0;     // MapEventRunningFlag: the main interpreter runs a map event's commands
    bool preparedOperandsStale = false;
    // Variable watch of test play: active while the debug window is open; the debug-text command fills the list.
    bool debugWindowOpen = false;
    std::set<int> watchList;
};
extern InterpreterRunState RunState;

}  // namespace Game
