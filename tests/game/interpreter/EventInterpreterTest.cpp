// Tests of the event interpreter's record: start values, reset and clear, copies with their children, and the
// end of a text entry when an interpreter goes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/shell/ShellGlobals.h"

namespace Game {
namespace {

TEST(EventInterpreter, StartsIdleWithZeroes) {
    EventInterpreter e;
    EXPECT_FALSE(e.isMain);
    EXPECT_EQ(e.line, 0);
    EXPECT_EQ(e.mapEventId, 0);
    EXPECT_EQ(e.commonEventId, 0);
    EXPECT_EQ(e.waitCharacter, -1000);
    EXPECT_EQ(e.commandList, nullptr);
    EXPECT_EQ(e.parent, nullptr);
    EXPECT_TRUE(e.children.empty());
    for (int v : e.caseSelector) ASSERT_EQ(v, 0);
}

// Stands for the autorun common events of a loaded list: only its identity is checked.
std::shared_ptr<const std::vector<CommonEvent>> FakeAutorunList() {
    static auto owner = std::make_shared<int>(0);
    return std::shared_ptr<const std::vector<CommonEvent>>(
        owner, reinterpret_cast<const std::vector<CommonEvent>*>(owner.get()));
}

TEST(EventInterpreter, ResetAndClear) {
    EventInterpreter e;
    e.autorunCommons = FakeAutorunList();
    e.textInputHandle = 77;
    e.callDepth = 3;
    e.line = 12;
    e.mapEventId = 4;
    e.waitWindow = e.waitKey = e.waitAllMoves = true;
    e.waitFrames = 9;
    e.waitScroll = true;
    e.waitDownload = 1;
    e.caseSelector[0] = 5;
    e.caseSelector[49] = 6;
    e.caseSelector[50] = 7;
    e.loopIndents = {1, 2};
    e.loopCounts = {3, 4};
    e.keyEdgeState = {8, 9};
    e.returnTarget = e.returnSource = 11;
    e.children.emplace_back();

    ResetInterpreter(e, false);  // not main: the autorun copies stay
    EXPECT_EQ(e.textInputHandle, 0);
    EXPECT_EQ(e.callDepth, 0);
    EXPECT_FALSE(e.isMain);
    EXPECT_TRUE(e.autorunCommons.get() == FakeAutorunList().get());
    EXPECT_EQ(e.mapEventId, -1);
    EXPECT_EQ(e.commonEventId, -1);
    EXPECT_FALSE(e.waitWindow || e.waitKey || e.waitAllMoves);
    EXPECT_EQ(e.waitFrames, 0);
    EXPECT_TRUE(e.children.empty());
    EXPECT_EQ(e.caseSelector[0], 0);
    EXPECT_EQ(e.caseSelector[49], 0);
    EXPECT_EQ(e.caseSelector[50], 7);
    EXPECT_TRUE(e.loopIndents.empty());
    EXPECT_TRUE(e.loopCounts.empty());  // both stacks go, so counts of loops left early never pile up
    EXPECT_EQ(e.keyEdgeState, (std::array<int, 2>{0, 0}));
    EXPECT_EQ(e.returnTarget, 0);
    EXPECT_EQ(e.returnSource, 0);
    // Kept by the clear.
    EXPECT_EQ(e.line, 12);
    EXPECT_TRUE(e.waitScroll);
    EXPECT_EQ(e.waitDownload, 1);

    ResetInterpreter(e, true);  // main without a loaded list: the copies are emptied
    EXPECT_TRUE(e.isMain);
    EXPECT_TRUE(e.autorunCommons == nullptr || e.autorunCommons->empty());

    // With a loaded list, the autorun events (trigger kind 1, whatever the upper bits) are copied in order.
    CommonEventList.assign(4, CommonEvent());
    for (int i = 0; i < 4; ++i) CommonEventList[static_cast<std::size_t>(i)].id = i;
    CommonEventList[1].trigger = 1;
    CommonEventList[2].trigger = 2;
    CommonEventList[3].trigger = 0x11;
    ResetInterpreter(e, true);
    ASSERT_NE(e.autorunCommons, nullptr);
    ASSERT_EQ(e.autorunCommons->size(), 2u);
    EXPECT_EQ((*e.autorunCommons)[0].id, 1);
    EXPECT_EQ((*e.autorunCommons)[1].id, 3);
    CommonEventList.clear();
}

TEST(EventInterpreter, CopiesCarryChildrenWithTheirParents) {
    EventInterpreter top;
    top.line = 5;
    top.caseSelector[499] = 3;
    top.pendingText = "typed";
    EventInterpreter& child = top.children.emplace_back();
    child.parent = &top;
    child.callDepth = 1;
    EventInterpreter& grandchild = child.children.emplace_back();
    grandchild.parent = &child;
    grandchild.callDepth = 2;

    EventInterpreter copy(top);
    EXPECT_EQ(copy.line, 5);
    EXPECT_EQ(copy.caseSelector[499], 3);
    EXPECT_EQ(copy.pendingText, "typed");
    ASSERT_EQ(copy.children.size(), 1u);
    EXPECT_EQ(copy.children.front().parent, &copy);
    ASSERT_EQ(copy.children.front().children.size(), 1u);
    EXPECT_EQ(copy.children.front().children.front().parent, &copy.children.front());
    EXPECT_EQ(copy.children.front().children.front().callDepth, 2);
    copy.children.front().callDepth = 9;
    EXPECT_EQ(child.callDepth, 1);

    EventInterpreter assigned;
    assigned = top;
    EXPECT_EQ(assigned.children.front().parent, &assigned);

    // Assigning a descendant over its ancestor: the copy is taken before the old children go.
    top = top.children.front();
    EXPECT_EQ(top.callDepth, 1);
    ASSERT_EQ(top.children.size(), 1u);
    EXPECT_EQ(top.children.front().callDepth, 2);
    EXPECT_EQ(top.children.front().parent, &top);

    EventInterpreter moved(std::move(assigned));
    EXPECT_EQ(moved.children.front().parent, &moved);
}

struct EndedEntry {
    int handle;
    std::string text;
    int target;
};
std::vector<EndedEntry> endedEntries;

void RecordEndedEntry(EventInterpreter& e) { endedEntries.push_back({e.textInputHandle, e.pendingText, e.textInputTarget}); }

// A running text entry is ended once, by the interpreter that owns it; a copy destroyed earlier (a game-state
// copy, say) must not cancel it or store its text.
TEST(EventInterpreter, TextEntryEndsOnceWithItsOwner) {
    InterpreterServices.EndTextEntry = RecordEndedEntry;
    SceneMode = 1;
    endedEntries.clear();
    {
        EventInterpreter owner;
        owner.textInputHandle = 0x1234;
        owner.textInputTarget = 3000005;
        owner.pendingText = "abc";
        {
            EventInterpreter copy(owner);
            EventInterpreter assigned;
            assigned = owner;
            EXPECT_EQ(copy.textInputHandle, 0);
            EXPECT_EQ(copy.pendingText, "abc");
        }
        EXPECT_TRUE(endedEntries.empty());
        EventInterpreter taken(std::move(owner));
        EXPECT_EQ(owner.textInputHandle, 0);
    }
    ASSERT_EQ(endedEntries.size(), 1u);
    EXPECT_EQ(endedEntries[0].handle, 0x1234);
    EXPECT_EQ(endedEntries[0].text, "abc");
    EXPECT_EQ(endedEntries[0].target, 3000005);

    // While the title/reset pass runs the library field is deleted too; an unknown handle is refused harmlessly.
    SceneMode = 0;
    { EventInterpreter e; e.textInputHandle = 5; }
    EXPECT_EQ(endedEntries.size(), 2u);
    InterpreterServices.EndTextEntry = nullptr;
}

}  // namespace
}  // namespace Game
