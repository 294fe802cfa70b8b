// The windows on the map scene: the scene's windows are the active ones while it lives, and the frame step's
// slots, the interpreter's abort and the player's window check reach them.
#include "tests/game/windows/WindowFixture.h"

#include "game/interpreter/InterpreterRun.h"
#include "game/map/GamePlayer.h"
#include "game/shell/MapScene.h"
#include "game/state/SceneHooks.h"
#include "game/state/SystemVariables.h"

namespace WindowTest {
namespace {

// The slots, run services and system variable services are saved first and restored at the end,
// since InstallWindowCalls replaces these process-wide records and later tests would otherwise
// inherit this scene's calls.
TEST_F(Windows, TheMapSceneWindowsAreReachedThroughTheSlots) {
    const SceneCallSlots savedSlots = SceneCalls();
    const InterpreterRunServices savedRun = RunServices;
    const SystemVariableServices savedSystem = SystemServices;
    InstallWindowCalls();
    {
        // Building the scene makes its own windows the active ones; its destruction at the block's
        // closing brace clears both pointers, as checked after the block.
        MapScene scene;
        EXPECT_EQ(ActiveMessageWindow, &scene.messageWindow);
        EXPECT_EQ(ActiveChoiceWindow, &scene.choiceWindow);
        EXPECT_TRUE(scene.choiceWindow.choiceMode);
        // The fixture's recorders are still installed, so the images come from the recorder's
        // files named in the system database.
        scene.ReloadWindowImages();
        EXPECT_TRUE(scene.messageWindow.cursorLoaded);
        EXPECT_TRUE(scene.choiceWindow.cursorLoaded);

        EventInterpreter waiter;
        SendMessage("Hi", waiter);
        // Sending only leaves the message pending; nothing is shown until the slots have run.
        EXPECT_TRUE((LiveScreenSystem().WindowShown == 0));
        // Each round calls the slots in the same order the fixture's Frame uses on its own
        // windows.
        for (int i = 0; i < 3; ++i) {
            CallSlot(SceneCalls().UpdateChoiceWindow);
            CallSlot(SceneCalls().UpdateMessageWindow);
            CallSlot(SceneCalls().DrawMessageWindow);
            CallSlot(SceneCalls().DrawChoiceWindow);
        }
        EXPECT_TRUE(scene.messageWindow.open);
        EXPECT_FALSE((LiveScreenSystem().WindowShown == 0));
        EXPECT_EQ(SystemServices.MessageWindowShown(), 1);
        // An abort of the waiting script closes both windows and releases it.
        ResetMessageWindows();
        EXPECT_FALSE(scene.messageWindow.open);
        EXPECT_FALSE(waiter.waitWindow);
        EXPECT_TRUE((LiveScreenSystem().WindowShown == 0));

        // Setting 2 means two choices, a cancel index of 0 - 2 = -2 and no side exits; the indent
        // of 1 picks where the result is stored.
        SendChoices({"A", "B"}, 2, waiter, 1);
        for (int i = 0; i < 8; ++i) {
            CallSlot(SceneCalls().UpdateChoiceWindow);
            CallSlot(SceneCalls().UpdateMessageWindow);
        }
        EXPECT_TRUE(scene.choiceWindow.open);
        EXPECT_EQ(SystemServices.ChoiceCursor(), 0);
        CallSlot(SceneCalls().CloseChoiceWindow);
        EXPECT_FALSE(scene.choiceWindow.open);
        // Closing the window stores its result in the waiter's slot for indent 1.
        EXPECT_EQ(waiter.caseSelector[1], 2);
    }
    EXPECT_EQ(ActiveMessageWindow, nullptr);
    EXPECT_EQ(ActiveChoiceWindow, nullptr);
    // With no scene alive, the slot still accepts the call and does nothing.
    CallSlot(SceneCalls().UpdateMessageWindow);  // no scene: nothing happens
    SceneCalls() = savedSlots;
    RunServices = savedRun;
    SystemServices = savedSystem;
}

TEST_F(Windows, SystemStrings40To49ReadTheOpenChoice) {
    const SceneCallSlots savedSlots = SceneCalls();
    const SystemVariableServices savedSystem = SystemServices;
    InstallWindowCalls();
    {
        MapScene scene;
        auto strings = [] {
            std::vector<std::string> texts;
            for (int i = 40; i <= 49; ++i) texts.push_back(GetSystemString(i));
            return texts;
        };
        // Ten empty strings, one for each of system strings 40 to 49.
        const std::vector<std::string> none(10);
        // The choice command keeps the texts of a three-way choice.
        ScreenSystem& s = LiveScreenSystem();
        for (std::string& t : s.ChoiceTexts) t.clear();
        s.ChoiceTexts[0] = "Walk on";
        s.ChoiceTexts[1] = "Rest a while";
        s.ChoiceTexts[2] = "Turn back";
        // The texts are held but not reported, because the window is not open.
        EXPECT_EQ(strings(), none);  // not open yet

        EventInterpreter waiter;
        SendChoices({"Walk on", "Rest a while", "Turn back"}, 3, waiter);
        // ASSERT stops the test here if eight updates did not open the window, since the
        // comparison below needs it open.
        for (int i = 0; i < 8; ++i) CallSlot(SceneCalls().UpdateChoiceWindow);
        ASSERT_TRUE(scene.choiceWindow.open);
        std::vector<std::string> open(10);
        open[0] = "Walk on";
        open[1] = "Rest a while";
        open[2] = "Turn back";
        // Only the first three slots hold the choices; strings 43 to 49 stay empty.
        EXPECT_EQ(strings(), open);

        CallSlot(SceneCalls().CloseChoiceWindow);
        // Once the window is closed, all ten strings read empty again.
        EXPECT_EQ(strings(), none);
    }
    SceneCalls() = savedSlots;
    SystemServices = savedSystem;
}

}  // namespace
}  // namespace WindowTest
