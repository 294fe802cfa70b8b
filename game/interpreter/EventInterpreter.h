// The event interpreter's record: where one command list stands, what it waits for, its loops and branch cases,
// the child interpreters it started, and its construction, reset, copies and destruction.
//
// Every event script runs in one: the main interpreter inside the live ScreenState, one per running parallel
// common event, one per self-running map event, and the children that calls create. A new interpreter is idle;
// ResetInterpreter prepares it for a new game (the main one with its autorun common events). Copies carry the
// whole run state, children included (each copied child's parent is its new owner), but not a running text
// entry: that stays with the interpreter that started it (a move hands it on). Main thread only.
//
// The command and common-event records are declared by the data layer; this record only refers to them:
// commandList and currentCommand point into a list someone else keeps alive, ownList and autorunCommons are
// shared, never changed after they are set, so a copy that keeps pointing into ownList stays valid.
#pragma once

#include <array>
#include <list>
#include <memory>
#include <string>
#include <vector>
#include "game/shell/ServiceEntries.h"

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

    // Variable codes relative to this script (1,100,000+ its map event's self variables, 1,600,000+ its common
    // event's slots, 9,190,000+ its map event's information) read and written through the live store.
    int ResolveReadVariableCode(int code);
    std::string ResolveReadStringCode(int code);
    void StoreVariableWatched(int code, int value);
    void StoreStringWatched(int code, const std::string& text);
};

class Game_Character;

// Starts `list` (which must end with its command -1 and outlive the run) from line 0.
void StartInterpreter(EventInterpreter& interpreter, const EventCommandList* list, int mapEventId, int commonEventId);
// Makes the interpreter idle; a main script started by a map event releases that event (running flag, direction).
void EndCommandList(EventInterpreter& interpreter);
// Moves the line to the command before the next one at the current command's indent; false when none follows.
bool SkipToBranchEnd(EventInterpreter& interpreter);
// The character a code names (-2 the player, -3 .. -7 followers, -1 this event, 0+ map events), or null.
Game_Character* ResolveCharacter(EventInterpreter& interpreter, int code);
// The player (0) or follower n (1 .. 5) of the running game, or null.
Game_Character* PartyMemberCharacter(int n);

// Prepares the interpreter for a new game: the text-entry handle is forgotten (not deleted), the depth cleared
// and isMain set to mainFlag. With mainFlag the autorun common events are copied anew from the loaded
// common-event list. Then ClearInterpreterState.
void ResetInterpreter(EventInterpreter& interpreter, bool mainFlag);
// Clears the run state: ids, waits, the list, the children, branch cases 0-49, the loop indents (the counts
// stay), the key-edge state and the return value fields. line, waitCharacter, waitDownload, waitScroll,
// isParallelCommon, the text-entry fields, ownList and autorunCommons stay.
void ClearInterpreterState(EventInterpreter& interpreter);

// Calls into parts built elsewhere, each required: InstallGameServices fills them (tests fill their own).
struct EventInterpreterServices {
    // Ends the text entry of a destroyed interpreter: the entry's active flag cleared, its state set to
    // cancelled, pendingText stored into textInputTarget.
    Required<void(EventInterpreter& interpreter)> EndTextEntry;
    // Detaches a download that would clear this (destroyed) interpreter's download-wait flag.
    Required<void(EventInterpreter& interpreter)> DetachDownload;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("EndTextEntry", EndTextEntry);
        visit("DetachDownload", DetachDownload);
    }
};
extern EventInterpreterServices InterpreterServices;

}  // namespace Game
