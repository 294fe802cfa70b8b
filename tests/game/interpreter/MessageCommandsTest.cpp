// Tests of the message, choice, window-close and debug-text commands: the hand-over to the windows, the waits,
// the choice cases and the watch keywords.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/interpreter/MessageCommands.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenSystem.h"
#include "game/state/SystemVariables.h"
#include "tests/game/interpreter/InterpreterFixture.h"

namespace {

using namespace Game;
using InterpreterTest::SetV;
using InterpreterTest::V;

// Fixture that installs the message commands and resets the shared screen system, the watched
// picture set, the debug log and the refresh flag, both before and after each test, because they
// are globals that one test would otherwise leave for the next.
class MessageTest : public InterpreterTest::World {
protected:
    void SetUp() override {
        World::SetUp();
        InstallMessageCommands();
        LiveScreenSystem() = ScreenSystem();
        WatchedPictureNumbers.clear();
        DebugLogText.clear();
        DebugWindowRefreshRequested = 0;
        // Points the message command at this fixture's window so tests can read the location it
        // records; TearDown clears the pointer again because window_ is destroyed with the
        // fixture.
        ActiveMessageWindow = &window_;
    }
    void TearDown() override {
        ActiveMessageWindow = nullptr;
        LiveScreenSystem() = ScreenSystem();
        WatchedPictureNumbers.clear();
        DebugLogText.clear();
        World::TearDown();
    }
    // One frame of the interpreter (started on the first call).
    void Frame(EventInterpreter& in, const std::vector<EventCommand>& list, int common = 12) {
        if (in.commandList == nullptr && !started_[&in]) StartInterpreter(in, &list, -1, common);
        started_[&in] = true;
        // The counter is cleared each frame so the command budget of one frame never carries into
        // the next.
        FrameCommandCounter = 0;
        RunInterpreter(in);
    }
    // What the windows do when the player closes them: the result goes into the case selector.
    static void CloseWindows(int cursor) {
        ScreenSystem& s = LiveScreenSystem();
        // A ChoiceBranchIndent of -1 means no choice is waiting; otherwise it indexes the waiter's
        // caseSelector.
        if (s.ChoiceWaiter != nullptr && s.ChoiceBranchIndent != -1) {
            // The case number is the cursor plus two, so CloseWindows(1) selects case 3 and the
            // Answers branch "0 401 3" sets V20 to 3.
            s.ChoiceWaiter->caseSelector[static_cast<std::size_t>(s.ChoiceBranchIndent)] = cursor + 2;
            s.ChoiceWaiter->waitWindow = false;
        }
        if (s.MessageWaiter != nullptr) s.MessageWaiter->waitWindow = false;
        s.PendingMessageText.clear();
        s.PendingChoiceText.clear();
        // Both waiters are cleared so a later close cannot write into an interpreter that has
        // moved on.
        s.MessageWaiter = s.ChoiceWaiter = nullptr;
        s.ChoiceBranchIndent = -1;
    }
    std::map<EventInterpreter*, bool> started_;
    MessageWindow window_;  // only its location fields are written here
};

// Shared tail for the choice tests: case 2 sets V20 to 2, case 3 sets it to 3, and after the 499
// line V21 is set to 1, which shows the script got past the branches.
const std::string Answers =
    "0 401 2\n1 121 2000020 2 0 0\n0 401 3\n1 121 2000020 3 0 0\n0 499\n0 121 2000021 1 0 0\n";

TEST_F(MessageTest, AnEmptyMessageShowsOneSpaceAndLeavesSystemString25Empty) {
    // The old text and system variable 10 are seeded so the test can see the message replace the
    // text and copy the delay value 7 as it stands when the command runs.
    LiveScreenSystem().LastMessageText = "before";
    SetSystemVariable(LiveVariableStore(), 10, 7);
    auto list = EventScript::FromText("0 101 / \"\"\n0 121 2000001 1 0 0\n");
    EventInterpreter in;
    Frame(in, list);
    const ScreenSystem& s = LiveScreenSystem();
    EXPECT_EQ(s.PendingMessageText, " ");
    EXPECT_EQ(GetSystemString(25), "");
    EXPECT_EQ(s.MessageWaiterKind, 1);
    EXPECT_EQ(s.MessageWaiter, &in);
    EXPECT_EQ(s.MessageDelayAtCommand, 7);
    EXPECT_TRUE(in.waitWindow);
    Frame(in, list);
    EXPECT_EQ(V(1), 0) << "the script waits while the message is shown";
    // Closing with cursor 0 releases the wait; the next frame then runs the line that sets V1.
    CloseWindows(0);
    Frame(in, list);
    EXPECT_EQ(V(1), 1);
}

TEST_F(MessageTest, AMessageTakesItsChoiceAlongAndTheScriptResumesAfterTheAnswer) {
    auto list = EventScript::FromText("0 121 2000002 1 0 0\n0 101 / \"Hello \\v[5]\"\n0 102 18 / \"Yes\" \"No\"\n" +
                                      Answers);
    // \v[5] expands when the command runs, giving "Hello 42" both in the pending text and in
    // system string 25.
    SetV(5, 42);
    EventInterpreter in;
    Frame(in, list);
    const ScreenSystem& s = LiveScreenSystem();
    EXPECT_EQ(s.PendingMessageText, "Hello 42");
    EXPECT_EQ(GetSystemString(25), "Hello 42");
    EXPECT_EQ(s.PendingChoiceText, "Yes\nNo\n");
    EXPECT_EQ(s.ChoiceTexts[0], "Yes");
    EXPECT_EQ(s.ChoiceTexts[1], "No");
    EXPECT_EQ(s.ChoiceCount, 2);
    // Choice word 18 has cancel setting 1 in bits 4-7, which gives no cancel index; the other
    // tests show the cancel code as the setting minus two, so 50 (setting 3) gives 1 and 1522
    // (setting 15) gives 13.
    EXPECT_EQ(s.ChoiceCancelIndex, -1);
    EXPECT_EQ(s.ChoiceBranchIndent, 0);
    EXPECT_EQ(s.ChoiceWaiter, &in);
    EXPECT_EQ(s.MessageFollowedByChoice, 1);
    // The window gets the running interpreter's location: common event 12 from Frame's default,
    // and no map event.
    EXPECT_EQ(window_.commonEvent, 12);
    EXPECT_EQ(window_.mapEvent, -1);
    EXPECT_EQ(window_.commandLine, 1) << "the location is the message command's";
    EXPECT_EQ(in.line, 3) << "the line moved past the choice";
    Frame(in, list);
    EXPECT_EQ(V(20), 0);
    CloseWindows(1);
    Frame(in, list);
    // Cursor 1 became case 3 through CloseWindows, so V20 is 3, and V21 shows the script left the
    // branches.
    EXPECT_EQ(V(20), 3);
    EXPECT_EQ(V(21), 1);
}

TEST_F(MessageTest, AMessageWithAnAllEmptyChoiceSelectsTheCancelCaseAndRunsOn) {
    // Cancel setting 3: cancel code 1, case 3.
    auto list = EventScript::FromText("0 101 / \"Hi\"\n0 102 50 / \"\" \"\\s[9]\"\n" + Answers);
    EventInterpreter in;
    Frame(in, list);
    const ScreenSystem& s = LiveScreenSystem();
    EXPECT_EQ(s.PendingMessageText, "Hi");
    EXPECT_EQ(s.PendingChoiceText, "");
    EXPECT_EQ(s.MessageFollowedByChoice, 0);
    // With no text to show, the choice opens no window, raises the close-choice request and takes
    // cancel case 3 at once, so V20 and V21 are set in this frame while the message is still
    // pending.
    EXPECT_EQ(s.CloseChoiceRequest, 1);
    EXPECT_EQ(V(20), 3);
    EXPECT_EQ(V(21), 1) << "the script did not wait for the message";
}

TEST_F(MessageTest, AnAllEmptyChoiceOpensNoWindowAndContinuesInTheSameFrame) {
    auto list = EventScript::FromText("0 102 34 / \"\" \"\"\n" + Answers);  // cancel code 0, case 2
    // A close-message request left from before must be cleared by the choice command, as checked
    // below.
    LiveScreenSystem().CloseMessageRequest = 1;
    EventInterpreter in;
    Frame(in, list);
    const ScreenSystem& s = LiveScreenSystem();
    EXPECT_EQ(s.PendingChoiceText, "");
    EXPECT_EQ(s.CloseMessageRequest, 0);
    EXPECT_FALSE(in.waitWindow);
    EXPECT_EQ(V(20), 2);
    EXPECT_EQ(V(21), 1);
    // The script ran to its end within one frame, so the interpreter let go of its list.
    EXPECT_EQ(in.commandList, nullptr);
}

TEST_F(MessageTest, ASecondMessageWaitsUntilTheFirstIsGone) {
    auto first = EventScript::FromText("0 101 / \"One\"\n");
    auto second = EventScript::FromText("0 101 / \"Two\"\n0 121 2000001 1 0 0\n");
    EventInterpreter a, b;
    Frame(a, first);
    Frame(b, second);
    EXPECT_EQ(LiveScreenSystem().PendingMessageText, "One");
    EXPECT_EQ(b.line, 0);
    EXPECT_FALSE(b.waitWindow);
    // A pending choice holds it back as well.
    CloseWindows(0);
    // A pending choice text alone holds b back, even with no message pending.
    LiveScreenSystem().PendingChoiceText = "x\n";
    Frame(b, second);
    EXPECT_EQ(b.line, 0);
    LiveScreenSystem().PendingChoiceText.clear();
    Frame(b, second);
    EXPECT_EQ(LiveScreenSystem().PendingMessageText, "Two");
    EXPECT_EQ(LiveScreenSystem().MessageWaiter, &b);
    EXPECT_TRUE(b.waitWindow);
}

TEST_F(MessageTest, AChoiceOfMoreThanTenTextsKeepsTheFirstTen) {
    auto list = EventScript::FromText(
        "0 102 15 / \"a\" \"b\" \"c\" \"d\" \"e\" \"f\" \"g\" \"h\" \"i\" \"j\" \"k\" \"l\"\n");
    EventInterpreter in;
    Frame(in, list);
    const ScreenSystem& s = LiveScreenSystem();
    // Only ten texts are kept, so ChoiceCount stops at 10 and "k" and "l" never reach the choice
    // text.
    EXPECT_EQ(s.ChoiceCount, 10);
    EXPECT_EQ(s.ChoiceTexts[9], "j");
    EXPECT_EQ(s.PendingChoiceText, "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n");
    // Word 15 has nothing in bits 8-11, so there are no side exits.
    EXPECT_EQ(s.ChoiceSideExits, 0);
}

TEST_F(MessageTest, ChoiceWordAndCloseRequests) {
    // Options 5 (bits 8-11), cancel setting 15: cancel code 13.
    auto list = EventScript::FromText("0 105\n0 102 1522 / \"x\" \"y\"\n");
    // These flags are set beforehand so the test can see which ones the 105 and 102 commands clear
    // and which they raise.
    LiveScreenSystem().CloseChoiceRequest = 1;
    LiveScreenSystem().MessageFollowedByChoice = 1;
    LiveScreenSystem().CloseMessageAfterChoice = 1;
    EventInterpreter in;
    Frame(in, list);
    const ScreenSystem& s = LiveScreenSystem();
    EXPECT_EQ(s.CloseMessageRequest, 1);
    EXPECT_EQ(s.CloseChoiceRequest, 0) << "a new choice clears an old close request";
    EXPECT_EQ(s.ChoiceSideExits, 5);
    EXPECT_EQ(s.ChoiceCancelIndex, 13);
    EXPECT_EQ(s.ChoiceCount, 2);
    EXPECT_EQ(s.MessageFollowedByChoice, 0);
    EXPECT_EQ(s.CloseMessageAfterChoice, 0);
    // A 104 line run by a second interpreter raises again the close-choice request that the new
    // choice cleared.
    auto closer = EventScript::FromText("0 104\n");
    EventInterpreter other;
    Frame(other, closer);
    EXPECT_EQ(s.CloseChoiceRequest, 1);
}

TEST_F(MessageTest, ADestroyedWaitingInterpreterLeavesNoWaiterBehind) {
    auto list = EventScript::FromText("0 101 / \"Hi\"\n0 102 18 / \"a\" \"b\"\n");
    {
        EventInterpreter in;
        Frame(in, list);
        // ASSERT, so the scope only ends once both waiters point at this interpreter.
        ASSERT_EQ(LiveScreenSystem().MessageWaiter, &in);
        ASSERT_EQ(LiveScreenSystem().ChoiceWaiter, &in);
    }
    // The windows close later without writing into the destroyed interpreter.
    EXPECT_EQ(LiveScreenSystem().MessageWaiter, nullptr);
    EXPECT_EQ(LiveScreenSystem().ChoiceWaiter, nullptr);
    // The branch indent is reset as well, so a later CloseWindows skips the case write.
    EXPECT_EQ(LiveScreenSystem().ChoiceBranchIndent, -1);
}

TEST_F(MessageTest, ValueWatchOnAndOffInACommonEvent) {
    RunState.debugWindowOpen = true;
    // Both the OFF form and the bare form must remove the watch, so each round adds it and then
    // removes it with one of them.
    for (const char* stop : {"ValWatch:OFF=1600003", "ValWatch:1600003"}) {
        auto on = EventScript::FromText("0 106 / \"ValWatch:ON=1600003\"\n");
        EventInterpreter in;
        RunToEnd(in, &on, 12);
        // In common event 12, the relative code 1600003 stands for the slot 15001203, which is
        // what the watch list stores and the log names.
        EXPECT_EQ(RunState.watchList.count(15001203), 1U) << stop;
        EXPECT_NE(DebugLogText.find("15001203"), std::string::npos);
        EXPECT_EQ(DebugWindowRefreshRequested, 1);
        auto off = EventScript::FromText(std::string("0 106 / \"") + stop + "\"\n");
        EventInterpreter in2;
        RunToEnd(in2, &off, 12);
        EXPECT_EQ(RunState.watchList.count(15001203), 0U) << stop;
    }
    // Information codes and plain IDs.
    auto more = EventScript::FromText("0 106 / \"ValWatch:ON=2000007\"\n0 106 / \"ValWatch:ON= \\v[5]x\"\n");
    SetV(5, -12);
    EventInterpreter in;
    RunToEnd(in, &more, 12);
    // An information code is stored as written; for the second line, the text after the equals
    // sign, with its space, the expanded \v[5] and the trailing x, still yields -12.
    EXPECT_EQ(RunState.watchList.count(2000007), 1U);
    EXPECT_EQ(RunState.watchList.count(-12), 1U);
}

TEST_F(MessageTest, ValueWatchOfASelfVariableWithoutAMapEventReportsAndChangesNothing) {
    RunState.debugWindowOpen = true;
    // The watch names a map event's self variable while the script runs as a common event with no
    // map event.
    auto list = EventScript::FromText("0 106 / \"ValWatch:ON=1100001\"\n0 121 2000001 1 0 0\n");
    EventInterpreter in;
    RunToEnd(in, &list, 12);
    EXPECT_TRUE(RunState.watchList.empty());
    // The report goes to the debug log as well; no watch line follows it.
    EXPECT_EQ(DebugLogText.find("\r\n#"), std::string::npos) << DebugLogText;
    auto reports = StateTest::Reports();
    ASSERT_EQ(reports.size(), 1U);
    // The single report names the code that could not be watched.
    EXPECT_NE(reports[0][0].find("1100001"), std::string::npos);
    EXPECT_EQ(V(1), 1) << "the script goes on";
}

TEST_F(MessageTest, PictureWatchWithTheDebugWindowClosedChangesTheSetOnly) {
    // PictureWatch accepts negative numbers; ON then OFF for 5 leaves only -3.
    auto list = EventScript::FromText("0 106 / \"PictureWatch:ON=5\"\n0 106 / \"PictureWatch:ON=-3\"\n"
                                      "0 106 / \"PictureWatch:OFF=5\"\n0 107\n");
    DebugLogText = "kept";
    EventInterpreter in;
    RunToEnd(in, &list, 12);
    EXPECT_EQ(WatchedPictureNumbers, (std::set<int>{-3}));
    EXPECT_EQ(DebugLogText, "kept") << "nothing logged, and 107 with the window closed does nothing";
    // The refresh is requested even though nothing was logged with the debug window closed.
    EXPECT_EQ(DebugWindowRefreshRequested, 1);
}

TEST_F(MessageTest, DebugLinesWithTheWindowOpen) {
    RunState.debugWindowOpen = true;
    SetV(5, 9);
    EventScript::Builder builder;
    // The Builder passes the text as written, so the \v escape and the newline reach the command
    // unchanged.
    builder.Add(0, 106, {}, {"a\\v[5]\nb"}).Add(0, 106, {}, {"valwatch:ON=1"});
    auto list = builder.Build();
    EventInterpreter in;
    RunToEnd(in, &list, 12);
    // The expanded text, with its newline turned into CRLF, comes first, followed by " -->[" and
    // the location.
    EXPECT_EQ(DebugLogText.rfind("a9\r\nb -->[", 0), 0U) << DebugLogText;
    EXPECT_NE(DebugLogText.find("\r\nvalwatch:ON=1 -->["), std::string::npos) << "keywords match case exactly";
    EXPECT_EQ(DebugLogText.substr(DebugLogText.size() - 2), "\r\n");
    // The lowercase line was only logged as text and added no watch.
    EXPECT_TRUE(RunState.watchList.empty());
    auto clear = EventScript::FromText("0 107\n");
    DebugWindowRefreshRequested = 0;
    EventInterpreter in2;
    RunToEnd(in2, &clear, 12);
    // With the window open, 107 empties the log and requests a refresh.
    EXPECT_EQ(DebugLogText, "");
    EXPECT_EQ(DebugWindowRefreshRequested, 1);
}

TEST_F(MessageTest, AMessageBoxTextIsShownAndLogged) {
    RunState.debugWindowOpen = true;
    auto list = EventScript::FromText("0 106 / \"MessageBox:box \\v[5]\"\n");
    SetV(5, 3);
    EventInterpreter in;
    ::testing::internal::CaptureStderr();
    // The script runs between the capture calls so that the box text can be looked for in stderr.
    RunToEnd(in, &list, 12);
    const std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("box 3"), std::string::npos) << shown;
    EXPECT_EQ(DebugLogText.rfind("MessageBox:box 3 -->[", 0), 0U) << DebugLogText;
}

}  // namespace
