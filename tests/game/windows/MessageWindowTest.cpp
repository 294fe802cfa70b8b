// The message window frame by frame: reveal, pause, keys and clicks, the wait cursor's animation and
// placement, a message held open for its choice, the open delay by data version and the reveal speed.
#include "tests/game/windows/WindowFixture.h"

namespace WindowTest {
namespace {

TEST_F(Windows, PauseStopsTheRevealUntilAKeyAndTheLastKeyCloses) {
    LiveScreenState().MessageSpeed = 30;  // one byte per frame
    EventInterpreter waiter;
    SendMessage("AB" + Marker(0x0F) + "CD", waiter);
    int frames = 0;
    while (!message_->paused && frames < 30) {
        Frame();
        ++frames;
    }
    ASSERT_TRUE(message_->paused);
    EXPECT_EQ(DrawnText(), "AB");
    const double shown = message_->shownCount;
    for (int i = 0; i < 5; ++i) {
        Frame();
        EXPECT_EQ(DrawnText(), "AB");
        EXPECT_EQ(WaitCursorFramesShown().size(), 1u);  // the wait cursor
        EXPECT_EQ(message_->shownCount, shown);
    }
    EXPECT_TRUE(waiter.waitWindow);
    Press(0);
    Frame();
    EXPECT_FALSE(message_->paused);
    for (frames = 0; !LiveScreenSystem().MessageAllShown && frames < 30; ++frames) Frame();
    ASSERT_TRUE(LiveScreenSystem().MessageAllShown);
    Frame();
    EXPECT_EQ(DrawnText(), "ABCD");
    EXPECT_TRUE(message_->open);
    EXPECT_TRUE(waiter.waitWindow);
    EXPECT_EQ(LiveScreenSystem().WindowShown, 1);
    Press(1);  // cancel closes too
    Frame();
    EXPECT_FALSE(message_->open);
    EXPECT_FALSE(waiter.waitWindow);
    EXPECT_TRUE(LiveScreenSystem().PendingMessageText.empty());
    EXPECT_EQ(LiveScreenSystem().MessageWaiter, nullptr);
    EXPECT_EQ(LiveScreenSystem().MessageWaiterKind, -1);
    EXPECT_EQ(LiveScreenSystem().WindowShown, 0);
}

TEST_F(Windows, MouseClicksCloseOnlyWithMouseOperationOn) {
    EventInterpreter waiter;
    SendMessage("Hello", waiter);
    Frames(3);
    ASSERT_TRUE(LiveScreenSystem().MessageAllShown);
    LiveInputState().mouseButtonPressed[0] = 1;
    Frame();
    EXPECT_TRUE(message_->open);
    LiveScreenState().MouseWindowControl = 2;
    LiveInputState().mouseButtonPressed[0] = 1;
    Frame();
    EXPECT_TRUE(message_->open);
    LiveScreenState().MouseWindowControl = 1;
    LiveInputState().mouseButtonPressed[1] = 1;  // the right button does nothing here
    Frame();
    EXPECT_TRUE(message_->open);
    LiveInputState().mouseButtonPressed[0] = 1;
    Frame();
    EXPECT_FALSE(message_->open);
    EXPECT_FALSE(waiter.waitWindow);
}

TEST_F(Windows, AnEmptyMessageOpensAndWaits) {
    EventInterpreter waiter;
    SendMessage("", waiter);
    Frames(10);
    EXPECT_TRUE(message_->open);
    EXPECT_TRUE(message_->waitingForKey);
    EXPECT_EQ(LiveScreenSystem().MessageOpenState, 1);
    EXPECT_TRUE(waiter.waitWindow);
    Press(0);
    Frame();
    EXPECT_FALSE(message_->open);
    EXPECT_FALSE(waiter.waitWindow);
    Frame();
    EXPECT_EQ(LiveScreenSystem().MessageOpenState, 0);
}

TEST_F(Windows, WaitCursorFramesShowFiveUpdatesEachAndRestartAfterTwenty) {
    EventInterpreter waiter;
    SendMessage("Hi", waiter);
    Frames(3);
    ASSERT_TRUE(message_->waitingForKey);
    message_->cursorCounter = 19;
    std::vector<int> frames;
    for (int i = 0; i < 21; ++i) {
        Frame();
        const std::vector<int> shown = WaitCursorFramesShown();
        ASSERT_EQ(shown.size(), 1u) << i;
        frames.push_back(shown[0]);
    }
    // Four frames of 8 rows each (32 / 4), top frame first.
    const std::vector<int> expected = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 0};
    EXPECT_EQ(frames, expected);
}

TEST_F(Windows, WaitCursorPlacementAtDrawScaleOneAndTwo) {
    EventInterpreter waiter;
    LiveScreenState().WaitCursorX = 160;
    SendMessage("Hi", waiter);
    Frames(3);
    // The cursor's current frame fills exactly the box from (x1, y1) to (x2, y2), the right and bottom edges out.
    auto expectBox = [this](int x1, int y1, int x2, int y2, const char* what) {
        const std::uint32_t colour = WaitCursorColours[message_->cursorCounter / 5];
        EXPECT_EQ(Pixel(x1, y1), colour) << what;
        EXPECT_EQ(Pixel(x2 - 1, y2 - 1), colour) << what;
        EXPECT_EQ(Pixel(x1 - 1, y1), 0u) << what;
        EXPECT_EQ(Pixel(x1, y1 - 1), 0u) << what;
        EXPECT_EQ(Pixel(x2, y2 - 1), 0u) << what;
        EXPECT_EQ(Pixel(x2 - 1, y2), 0u) << what;
    };
    Frame();
    EXPECT_EQ(message_->cursorCounter / 5, 0);
    expectBox(152, 454, 168, 462, "default place");
    // With the message placed, the cursor sits WaitCursorY below MessageY, kept on the screen.
    LiveScreenState().MessageY = 100;
    LiveScreenState().WaitCursorY = 20;
    Frame();
    expectBox(152, 120, 168, 128, "below the message");
    LiveScreenState().WaitCursorY = 900;
    Frame();
    expectBox(152, 464, 168, 472, "kept on the screen");

    // Draw scale 2: a part of the cursor image stretched to twice its size, then released.
    ScreenScale = 2;
    message_->cursorCounter = 4;  // the next update shows the second frame
    LiveScreenState().WaitCursorY = 20;
    const int graphs = RaZod::CountGraphHandles();
    Frame();
    EXPECT_EQ(message_->cursorCounter / 5, 1);
    expectBox(304, 240, 336, 256, "scale 2");
    EXPECT_EQ(RaZod::CountGraphHandles(), graphs);
    // At the default place the bottom edge follows the chip size: (8 + 16 x 14.2) x 2.
    LiveScreenState().MessageY = -1;
    Frame();
    expectBox(304, 454, 336, (8 + 227) * 2, "scale 2, default place");
    // Software drawing blends the cursor at 254: a shade below the full red over black.
    SoftModeFlag = 1;
    Frame();
    const int red = static_cast<int>(Pixel(310, 460) >> 16);
    EXPECT_LT(red, 255);
    EXPECT_GE(red, 252);
}

TEST_F(Windows, AMessageBeforeAChoiceShowsNoCursorAndClosesWithTheAnswer) {
    EventInterpreter waiter;
    SendMessage("Which?", waiter);
    LiveScreenSystem().MessageFollowedByChoice = 1;
    SendChoices({"Yes", "No"}, 2, waiter, 3, true);
    int cursors = 0;
    int frames = 0;
    for (; LiveScreenSystem().CurrentChoice < 0 && frames < 30; ++frames) {
        Frame();
        cursors += static_cast<int>(WaitCursorFramesShown().size());
        EXPECT_TRUE(message_->open);
    }
    ASSERT_GE(LiveScreenSystem().CurrentChoice, 0);
    Frames(3);
    EXPECT_TRUE(message_->open);
    EXPECT_FALSE(message_->waitingForKey);
    EXPECT_EQ(cursors, 0);
    Direction(2);
    Frame();
    Press(0);
    Frame();
    EXPECT_FALSE(choice_->open);
    EXPECT_FALSE(message_->open);
    EXPECT_EQ(waiter.caseSelector[3], 3);
    EXPECT_FALSE(waiter.waitWindow);
    EXPECT_TRUE(LiveScreenSystem().PendingMessageText.empty());
    EXPECT_TRUE(LiveScreenSystem().PendingChoiceText.empty());
    EXPECT_EQ(LiveScreenSystem().CloseMessageAfterChoice, 0);
}

TEST_F(Windows, MessageDelayChangedAfterTheCommandCountsBelowVersion315Only) {
    for (int version : {314, 315}) {
        SetVersion(version);
        message_ = std::make_unique<MessageWindow>();
        EventInterpreter waiter;
        LiveScreenState().MessageDelay = 1;
        SendMessage("Hi", waiter);
        LiveScreenState().MessageDelay = 10;
        Frame();
        EXPECT_EQ(message_->openDelay, version < 315 ? 10 : 1) << version;
        // No text is drawn while the delay runs.
        Frame();
        EXPECT_FALSE(TextShown());
        message_->Reset();
    }
}

TEST_F(Windows, RevealSpeed240AtOneTickAddsEightPerUpdate) {
    EventInterpreter waiter;
    SendMessage(std::string(200, 'x'), waiter);
    Frame();
    EXPECT_EQ(message_->shownCount, 0.0);
    for (int i = 1; i <= 5; ++i) {
        Frame();
        EXPECT_DOUBLE_EQ(message_->shownCount, 8.0 * i);
    }
    // Two ticks per frame reveal twice as much.
    FrameMultiplier = 2;
    Frame();
    EXPECT_DOUBLE_EQ(message_->shownCount, 56.0);
}

TEST_F(Windows, CloseRequestClosesAnOpenMessageUnlessAChoiceFollows) {
    EventInterpreter waiter;
    SendMessage("Hi", waiter);
    Frame();
    LiveScreenSystem().CloseMessageRequest = 1;
    Frame();
    EXPECT_FALSE(message_->open);
    EXPECT_FALSE(waiter.waitWindow);
    EXPECT_EQ(LiveScreenSystem().CloseMessageRequest, 0);
}

TEST_F(Windows, AutoCloseClosesOnceFullyShown) {
    EventInterpreter waiter;
    SendMessage("Hi" + Marker(0x10), waiter);
    Frames(4);
    EXPECT_FALSE(message_->open);
    EXPECT_FALSE(waiter.waitWindow);
}

TEST_F(Windows, ADestroyedWaiterIsForgottenByTheWindowState) {
    // The message commands' install fills the interpreter record's call that forgets a destroyed waiter.
    InterpreterServices.ForgetWindowWaiter = ForgetWindowWaiter;
    auto* waiter = new EventInterpreter;
    SendMessage("Hi", *waiter);
    SendChoices({"A"}, 1, *waiter, 2, true);
    Frame();
    delete waiter;
    ScreenSystem& s = LiveScreenSystem();
    EXPECT_EQ(s.MessageWaiter, nullptr);
    EXPECT_EQ(s.MessageWaiterKind, -1);
    EXPECT_EQ(s.ChoiceWaiter, nullptr);
    EXPECT_EQ(s.ChoiceBranchIndent, -1);
    // The windows close without writing through it (the sanitizer would see a use after free).
    message_->Reset();
    choice_->Reset();
    EXPECT_FALSE(message_->open);
    // Another interpreter's destruction leaves a live waiter alone.
    EventInterpreter kept;
    SendMessage("Hi", kept);
    { EventInterpreter other; }
    EXPECT_EQ(s.MessageWaiter, &kept);
}

TEST_F(Windows, LoadSkinReadsTheCursorAndItsFrames) {
    EXPECT_TRUE(message_->cursorLoaded);
    EXPECT_EQ(message_->cursorFrames, 4);
    EXPECT_EQ(message_->cursorWidth, 16);
    EXPECT_EQ(message_->cursorHeight, 32);
    const int old = message_->cursorGraph;
    const int graphs = RaZod::CountGraphHandles();
    SetWindowImages("", 0, "frame.png", "choice.png", 1);
    message_->LoadSkin();
    int w = 0, h = 0;
    EXPECT_EQ(RaZod::GetGraphDimensions(old, &w, &h), -1) << "the old cursor is released";
    EXPECT_EQ(RaZod::CountGraphHandles(), graphs - 1);
    EXPECT_FALSE(message_->cursorLoaded);
    EXPECT_EQ(message_->cursorGraph, -1);
    EXPECT_EQ(message_->cursorFrames, 1);
    EXPECT_TRUE(recorder_.reports.empty());
    EXPECT_TRUE(TestSupport::ReadErrorLogReports().empty());
}

}  // namespace
}  // namespace WindowTest
