// The event interpreter's record: construction, copies, destruction, reset and clear; the run state shared by
// every interpreter.
#include "game/state/InterpreterRecord.h"

#include <utility>

#include "Library/Main/DiVivizIdedod.h"
#include "game/data/CommonEvent.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/StateCalls.h"

namespace Game {

EventInterpreterServices InterpreterServices;
InterpreterRunState RunState;

namespace {

void AdoptChildren(EventInterpreter& owner) {
    for (EventInterpreter& child : owner.children) child.parent = &owner;
}

// Every field but the children and the text-entry handle.
void CopyRunState(EventInterpreter& to, const EventInterpreter& from) {
    to.isMain = from.isMain;
    to.callDepth = from.callDepth;
    to.line = from.line;
    to.waitWindow = from.waitWindow;
    to.waitAllMoves = from.waitAllMoves;
    to.waitKey = from.waitKey;
    to.mapId = from.mapId;
    to.mapEventId = from.mapEventId;
    to.commonEventId = from.commonEventId;
    to.waitFrames = from.waitFrames;
    to.parent = from.parent;
    to.caseSelector = from.caseSelector;
    to.commandList = from.commandList;
    to.ownList = from.ownList;
    to.autorunCommons = from.autorunCommons;
    to.loopIndents = from.loopIndents;
    to.loopCounts = from.loopCounts;
    to.keyEdgeState = from.keyEdgeState;
    to.textInputTarget = from.textInputTarget;
    to.pendingText = from.pendingText;
    to.textInputEscapeIgnored = from.textInputEscapeIgnored;
    to.keyDevice = from.keyDevice;
    to.waitDownload = from.waitDownload;
    to.waitCharacter = from.waitCharacter;
    to.isParallelCommon = from.isParallelCommon;
    to.currentCommand = from.currentCommand;
    to.returnTarget = from.returnTarget;
    to.returnSource = from.returnSource;
    to.waitScroll = from.waitScroll;
}

}  // namespace

EventInterpreter::EventInterpreter() = default;

// A running text entry belongs to one interpreter: a copy (a game-state copy, say) does not take it over, so
// destroying the copy neither cancels the entry nor stores its text; a move hands it on.
EventInterpreter::EventInterpreter(const EventInterpreter& other) : children(other.children) {
    CopyRunState(*this, other);
    AdoptChildren(*this);
}

EventInterpreter& EventInterpreter::operator=(const EventInterpreter& other) {
    if (this == &other) return *this;
    // Copy the children first: `other` may be one of our own descendants.
    std::list<EventInterpreter> copied(other.children);
    CopyRunState(*this, other);
    textInputHandle = 0;
    children = std::move(copied);
    AdoptChildren(*this);
    return *this;
}

EventInterpreter::EventInterpreter(EventInterpreter&& other) noexcept : children(std::move(other.children)) {
    CopyRunState(*this, other);
    textInputHandle = std::exchange(other.textInputHandle, 0);
    pendingText = std::move(other.pendingText);
    AdoptChildren(*this);
}

EventInterpreter& EventInterpreter::operator=(EventInterpreter&& other) noexcept {
    if (this == &other) return *this;
    std::list<EventInterpreter> taken(std::move(other.children));
    CopyRunState(*this, other);
    textInputHandle = std::exchange(other.textInputHandle, 0);
    children = std::move(taken);
    AdoptChildren(*this);
    return *this;
}

EventInterpreter::~EventInterpreter() {
    // A destroyed interpreter is never the current one (error texts read it).
    if (RunState.current == this) RunState.current = nullptr;
    // The message and choice windows must not write through a waiter that is gone.
    if (InterpreterServices.ForgetWindowWaiter) InterpreterServices.ForgetWindowWaiter(this);
    if (textInputHandle != 0) {
        // The library field goes only while the title/reset pass runs; otherwise the window keeps it until the
        // string command's own clean-up.
        if (SceneMode == 0) RaZod::KeyInput_Delete(textInputHandle);
        if (InterpreterServices.EndTextEntry) InterpreterServices.EndTextEntry(*this);
        textInputHandle = 0;
    }
    if (InterpreterServices.DetachDownload) InterpreterServices.DetachDownload(*this);
    // Release in the order the record keeps them.
    pendingText.clear();
    loopIndents.clear();
    loopCounts.clear();
    autorunCommons.reset();
    ownList.reset();
    children.clear();
}

void ClearInterpreterState(EventInterpreter& interpreter) {
    interpreter.mapId = 0;
    interpreter.mapEventId = -1;
    interpreter.commonEventId = -1;
    interpreter.waitWindow = false;
    interpreter.waitAllMoves = false;
    interpreter.waitKey = false;
    interpreter.waitFrames = 0;
    interpreter.commandList = nullptr;
    interpreter.children.clear();
    for (int i = 0; i < 50; ++i) interpreter.caseSelector[static_cast<std::size_t>(i)] = 0;
    // Both loop stacks go: counts left behind by a loop that was left early would pile up.
    interpreter.loopIndents.clear();
    interpreter.loopCounts.clear();
    interpreter.keyEdgeState = {0, 0};
    interpreter.returnTarget = 0;
    interpreter.returnSource = 0;
}

void ResetInterpreter(EventInterpreter& interpreter, bool mainFlag) {
    interpreter.textInputHandle = 0;
    interpreter.callDepth = 0;
    interpreter.isMain = mainFlag;
    if (mainFlag) {
        auto autorun = std::make_shared<std::vector<CommonEvent>>();
        for (const CommonEvent& event : CommonEventList)
            if (event.TriggerKind() == 1) autorun->push_back(event);
        interpreter.autorunCommons = std::move(autorun);
    }
    ClearInterpreterState(interpreter);
}

}  // namespace Game
