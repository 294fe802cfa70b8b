// The windows on the map scene: the scene's windows are the active ones while it lives, and the frame step's
// slots, the interpreter's abort and the player's window check reach them.
#include "tests/game/windows/WindowFixture.h"

#include "game/interpreter/InterpreterRun.h"
#include "game/map/GamePlayer.h"
#include "game/shell/MapScene.h"
#include "game/shell/SceneHooks.h"

namespace WindowTest {
namespace {

TEST_F(Windows, TheMapSceneWindowsAreReachedThroughTheSlots) {
    const SceneCallSlots savedSlots = SceneCalls();
    const InterpreterRunServices savedRun = RunServices;
    const PlayerInputServices savedPlayer = PlayerServices;
    InstallWindowCalls();
    {
        MapScene scene;
        EXPECT_EQ(ActiveMessageWindow, &scene.messageWindow);
        EXPECT_EQ(ActiveChoiceWindow, &scene.choiceWindow);
        EXPECT_TRUE(scene.choiceWindow.choiceMode);
        scene.ReloadWindowImages();
        EXPECT_TRUE(scene.messageWindow.cursorLoaded);
        EXPECT_TRUE(scene.choiceWindow.cursorLoaded);

        EventInterpreter waiter;
        SendMessage("Hi", waiter);
        EXPECT_TRUE(PlayerServices.WindowsAllowInput());
        for (int i = 0; i < 3; ++i) {
            CallSlot(SceneCalls().UpdateChoiceWindow);
            CallSlot(SceneCalls().UpdateMessageWindow);
            CallSlot(SceneCalls().DrawMessageWindow);
            CallSlot(SceneCalls().DrawChoiceWindow);
        }
        EXPECT_TRUE(scene.messageWindow.open);
        EXPECT_FALSE(PlayerServices.WindowsAllowInput());
        // An abort of the waiting script closes both windows and releases it.
        RunServices.ResetMessageWindows();
        EXPECT_FALSE(scene.messageWindow.open);
        EXPECT_FALSE(waiter.waitWindow);
        EXPECT_TRUE(PlayerServices.WindowsAllowInput());

        SendChoices({"A", "B"}, 2, waiter, 1);
        for (int i = 0; i < 3; ++i) {
            CallSlot(SceneCalls().UpdateChoiceWindow);
            CallSlot(SceneCalls().UpdateMessageWindow);
        }
        EXPECT_TRUE(scene.choiceWindow.open);
        CallSlot(SceneCalls().CloseChoiceWindow);
        EXPECT_FALSE(scene.choiceWindow.open);
        EXPECT_EQ(waiter.caseSelector[1], 2);
    }
    EXPECT_EQ(ActiveMessageWindow, nullptr);
    EXPECT_EQ(ActiveChoiceWindow, nullptr);
    CallSlot(SceneCalls().UpdateMessageWindow);  // no scene: nothing happens
    SceneCalls() = savedSlots;
    RunServices = savedRun;
    PlayerServices = savedPlayer;
}

}  // namespace
}  // namespace WindowTest
