// The key, place, sound and save-data commands run through the interpreter on a small game folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/data/Database.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/interpreter/ScriptCommands.h"
#include "game/map/GameEvent.h"
#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/screen/ScreenSystem.h"
#include "game/screen/SoundManager.h"
#include "game/state/InputState.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ScreenState.h"
#include "tests/game/savefiles/SaveFilesFixture.h"
#include "tests/game/state/StateFixture.h"
#include "tools/gamedata/EventScript.h"

namespace {

using namespace Game;
namespace fs = std::filesystem;

int V(int i) { return LiveVariableStore().ReadInt(VariableSetBase + i); }
void SetV(int i, int value) { LiveVariableStore().WriteInt(VariableSetBase + i, value); }

class Commands : public SaveFilesTest::SaveGame {
protected:
    void SetUp() override {
        SaveGame::SetUp();
        InstallScriptCommands();
        InstallPlayerCommands();
        RunState = InterpreterRunState();
        MapTransfer = MapTransferRequest();
        LiveInputState().Reset();
        ResetLiveScreenSystem();
        FrameCommandCounter = 0;
        StateTest::ClearReports();
    }
    void TearDown() override {
        ReleaseReplacedInterpreters();
        RunState = InterpreterRunState();
        MapTransfer = MapTransferRequest();
        LiveInputState().Reset();
        LiveMapState() = MapState();
        LiveScreenState() = ScreenState();
        SaveGame::TearDown();
    }
    // Starts `script` in the test's interpreter and runs `frames` frames.
    void Start(const std::string& script) {
        list_ = EventScript::FromText(script);
        StartInterpreter(in_, &list_, -1, -1);
    }
    void Frames(int frames) {
        for (int f = 0; f < frames; ++f) {
            FrameCommandCounter = 0;
            RunInterpreter(in_);
        }
    }
    void Run(const std::string& script, int frames = 1) {
        Start(script);
        Frames(frames);
    }
    std::vector<EventCommand> list_;
    EventInterpreter in_;
};

// ---- key input (123), virtual keys (125), key switches (126) ----

TEST_F(Commands, BasicKeysGiveTheFirstHeldKeyInOrder) {
    InputState& s = LiveInputState();
    s.buttonHeld = {1, 1, 0, 0};
    Run("0 123 2000001 48");  // confirm and cancel asked, no wait
    EXPECT_EQ(V(1), 10);
    s.buttonHeld = {0, 1, 0, 0};
    Run("0 123 2000001 48");
    EXPECT_EQ(V(1), 11);
    s.buttonHeld = {0, 0, 0, 0};
    s.dir8Held = 9;
    Run("0 123 2000001 2");  // the eight-way direction
    EXPECT_EQ(V(1), 9);
    s.directionHeld = {0, 0, 1, 0};
    Run("0 123 2000001 5");  // left alone
    EXPECT_EQ(V(1), 4);
}

TEST_F(Commands, AHeldKeyDoesNotEndAKeyboardWaitUntilPressedAgain) {
    InputState& s = LiveInputState();
    const int a = 30;  // key index of A
    s.keys[a] = s.prevKeys[a] = 1;
    SetV(1, -5);
    Start("0 123 2000001 384\n0 121 2000002 1 0 0");  // keyboard, any key, wait
    Frames(3);
    EXPECT_EQ(V(1), -5);
    EXPECT_TRUE(in_.waitKey);
    s.keys[a] = 0;  // released
    Frames(1);
    s.keys[a] = 1;
    s.prevKeys[a] = 0;  // pressed anew
    Frames(1);
    EXPECT_EQ(V(1), 100 + a);
    EXPECT_FALSE(in_.waitKey);
    Frames(1);
    EXPECT_EQ(V(2), 1);
}

TEST_F(Commands, MouseItemZeroWithoutButtonsReadsZeroAndNeverEndsAWait) {
    LiveInputState().mouseButtonHeld = {1, 1, 1};
    LiveInputState().mouseButtonPressed = {1, 1, 1};
    SetV(1, 7);
    Run("0 123 2000001 768");
    EXPECT_EQ(V(1), 0);
    SetV(1, 7);
    Run("0 123 2000001 896", 5);
    EXPECT_EQ(V(1), 7);
    EXPECT_TRUE(in_.waitKey);
    // With the left button asked, a press ends it.
    Run("0 123 2000001 912", 1);
    EXPECT_EQ(V(1), 20);
}

TEST_F(Commands, HatItemsReadTheAngle) {
    struct Case {
        int item, angle, value;
    } cases[] = {{2, 4500, 9}, {2, -1, 0}, {1, 9000, 6}, {2, 31500, 7}, {3, 31500, 8}, {4, 13500, 2},
                 {7, 4500, 8}, {8, 13500, 6}, {8, 22500, 4}, {6, -1, 0}};
    for (const Case& c : cases) {
        LiveInputState().povRaw = LiveInputState().povFourWay = c.angle;
        SetV(1, -9);
        Run("0 123 2000001 " + std::to_string(0x500 | c.item));
        EXPECT_EQ(V(1), c.value) << "item " << c.item << " angle " << c.angle;
    }
}

TEST_F(Commands, StickItemsGiveAngleAndTilt) {
    InputState& s = LiveInputState();
    s.leftStickX = 0;
    s.leftStickY = 1000;  // down
    Run("0 123 2000001 1027");
    EXPECT_EQ(V(1), 900);
    s.leftStickX = 300;
    s.leftStickY = 400;
    Run("0 123 2000001 1028");
    EXPECT_EQ(V(1), 500);
    s.leftStickX = s.leftStickY = 0;
    Run("0 123 2000001 1027");
    EXPECT_EQ(V(1), 0);
}

TEST_F(Commands, NothingIsReadInTheLoadedSaveFrameOrDuringATextEntry) {
    LiveInputState().buttonHeld = {1, 0, 0, 0};
    SetV(1, 3);
    Start("0 123 2000001 144");  // confirm, wait
    RunState.saveLoaded = true;
    EvaluateKeyInput(in_);
    LiveInputState().buttonPressed = {1, 0, 0, 0};
    EvaluateKeyInput(in_);
    EXPECT_EQ(V(1), 3);
    RunState.saveLoaded = false;
    LiveScreenState().KeyInputState = 1;
    in_.line = 1;
    in_.waitKey = true;
    EvaluateKeyInput(in_);
    EXPECT_EQ(V(1), 3);
    LiveScreenState().KeyInputState = 0;
    EvaluateKeyInput(in_);
    EXPECT_EQ(V(1), 10);
}

TEST_F(Commands, VirtualKeysAreClampedToTheKeyTable) {
    Run("0 125 268435456 50");
    EXPECT_EQ(LiveInputState().ForcedInput.keys[0], 1);
    Run("0 125 268435456 400");
    EXPECT_EQ(LiveInputState().ForcedInput.keys[255], 1);
    Run("0 125 268435456 130");
    EXPECT_EQ(LiveInputState().ForcedInput.keys[30], 1);
    Run("0 125 131");  // confirm, cancel and up
    EXPECT_EQ(LiveInputState().ForcedInput.buttons[0], 1);
    EXPECT_EQ(LiveInputState().ForcedInput.buttons[1], 1);
    EXPECT_EQ(LiveInputState().ForcedInput.directions[0], 1);
    Run("0 125 536870936 12 34");  // mouse: position and wheel
    EXPECT_EQ(LiveInputState().ForcedInput.mouseX, 12);
    EXPECT_EQ(LiveInputState().ForcedInput.mouseY, 34);
    EXPECT_EQ(LiveInputState().ForcedInput.wheel, 12);
    ClearForcedInput();
    EXPECT_EQ(LiveInputState().ForcedInput.mouseX, NotForced);
}

TEST_F(Commands, KeySwitches) {
    InputState& s = LiveInputState();
    Run("0 126 268435712 -1");  // kind 1, item 0, off, every key
    for (int i = 0; i < 256; ++i) ASSERT_EQ(s.keyEnabled[static_cast<std::size_t>(i)], 0);
    Run("0 126 268435456 130");  // key 130 back on
    EXPECT_EQ(s.keyEnabled[30], 1);
    Run("0 126 513");  // 0x200 on confirm: off for everything
    EXPECT_EQ(s.inputEnabled[0], 0);
    EXPECT_EQ(s.moveEnabled[0], 0);
    Run("0 126 257");  // 0x100: scripts only
    EXPECT_EQ(s.inputEnabled[0], 1);
    EXPECT_EQ(s.moveEnabled[0], 0);
    Run("0 126 128");  // up fully on
    EXPECT_EQ(s.inputEnabled[3], 1);
    EXPECT_EQ(s.moveEnabled[3], 1);
    Run("0 126 268435715");  // kind 1, item 3, off
    EXPECT_EQ(s.mouseEnabled, 0);
    EXPECT_EQ(s.padEnabled, 0);
}

// ---- place (130), sound (140), speech (141) ----

TEST_F(Commands, APlayerTransferWaitsForThePendingOne) {
    LiveMapState().mapId = 4;
    MapTransfer.pending = 1;
    MapTransfer.mapId = 9;
    Start("0 130 -1 3 5 7\n0 121 2000001 1 0 0");
    Frames(3);
    EXPECT_EQ(MapTransfer.mapId, 9);
    EXPECT_EQ(in_.line, 0);
    MapTransfer.pending = 0;  // the frame step carried it out
    Frames(1);
    EXPECT_EQ(MapTransfer.pending, 1);
    EXPECT_EQ(MapTransfer.mapId, 7);
    EXPECT_EQ(MapTransfer.x, 6);  // tiles doubled into half tiles
    EXPECT_EQ(MapTransfer.y, 10);
    EXPECT_EQ(V(1), 0);  // waits a frame
    Frames(2);
    EXPECT_EQ(V(1), 0);  // nothing runs while a transfer to another map is pending
    MapTransfer.pending = 0;
    Frames(2);
    EXPECT_EQ(V(1), 1);
}

TEST_F(Commands, PlayerTransferTargets) {
    LiveMapState().mapId = 4;
    Run("0 130 -1 3 5 -1 1");  // precise: half tiles, current map
    EXPECT_EQ(MapTransfer.mapId, 4);
    EXPECT_EQ(MapTransfer.x, 3);
    EXPECT_EQ(MapTransfer.y, 5);
    // A variable holding -2 names the player: a transfer within the current map, index 4 unread.
    MapTransfer = MapTransferRequest();
    SetV(1, -2);
    Run("0 130 2000001 2 2 9");
    EXPECT_EQ(MapTransfer.pending, 1);
    EXPECT_EQ(MapTransfer.mapId, 4);
    EXPECT_EQ(MapTransfer.x, 4);
    // Literal -2 is the running map event: none here, so nothing happens.
    MapTransfer = MapTransferRequest();
    Run("0 130 -2 2 2 9");
    EXPECT_EQ(MapTransfer.pending, 0);
    // A variable holding -1 is the running map event as well.
    SetV(1, -1);
    Run("0 130 2000001 2 2 9");
    EXPECT_EQ(MapTransfer.pending, 0);
    // Codes of -1000 and below name nothing.
    SetV(1, -1000);
    Run("0 130 2000001 2 2 9");
    EXPECT_EQ(MapTransfer.pending, 0);
}

TEST_F(Commands, ALocationOfTypeSevenIsAlwaysDoubled) {
    SystemDatabase.typeEntries[7] = StateTest::MakeType({1000, 1001, 1002}, 2);
    SetV(2, 1);
    Run("0 130 -10001 2000002 0 0 0 1");  // the row from V2; the precise bit does not count
    EXPECT_EQ(MapTransfer.mapId, 10);
    EXPECT_EQ(MapTransfer.x, 22);
    EXPECT_EQ(MapTransfer.y, 24);
}

TEST_F(Commands, TransitionModes) {
    ScreenSystem& screens = LiveScreenSystem();
    Run("0 130 -1 1 1 -1 48");  // mode 3: none
    EXPECT_EQ(screens.TransitionRunning, 0);
    EXPECT_FALSE(RunState.transferTransitionWait);
    MapTransfer = MapTransferRequest();
    screens.WindowShown = 1;
    Run("0 130 -1 1 1 -1 32");  // mode 2 with a message shown: the wait flag only
    EXPECT_EQ(screens.TransitionRunning, 0);
    EXPECT_TRUE(RunState.transferTransitionWait);
    MapTransfer = MapTransferRequest();
    RunState.transferTransitionWait = false;
    screens.WindowShown = 0;
    Run("0 130 -1 1 1 -1 16");  // mode 1 starts it
    EXPECT_EQ(screens.TransitionRunning, 1);
    EXPECT_FALSE(RunState.transferTransitionWait);
    // A transfer waits while a transition runs.
    MapTransfer = MapTransferRequest();
    Run("0 130 -1 1 1 -1 16");
    EXPECT_EQ(MapTransfer.pending, 0);
}

TEST_F(Commands, SoundNumbersAndVolumes) {
    LiveScreenState().CurrentBgm = 3;
    Run("0 140 16776960 0");  // music, number 65535: stop
    EXPECT_EQ(LiveScreenState().CurrentBgm, -1);
    // By file name: volume 0 and tempo 0 count as 100.
    SoundCommandVolume = 7;
    Run("0 140 33554432 0 0 0 0 0 / \"\"");
    EXPECT_EQ(SoundCommandVolume, 100);
    // Unloading by a variable holding -1 does nothing; the command goes on.
    SetV(1, -1);
    Run("0 140 16777218 0 2000001\n0 121 2000002 1 0 0");
    EXPECT_EQ(V(2), 1);
}

TEST_F(Commands, SpeechOnlyReports) {
    Run("0 141\n0 121 2000002 1 0 0");
    auto reports = StateTest::Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0][0].find("合成音声"), std::string::npos);
    EXPECT_EQ(reports[0][1], "この処理は実行されません。");
    EXPECT_EQ(V(2), 1);
}

// ---- save data (220, 221, 222) ----

TEST_F(Commands, SaveNamesAndTheirGuard) {
    SetV(1, 3);
    SetV(3, 41);
    Run("0 220 0 2000001");
    EXPECT_TRUE(fs::exists("Save/SaveData03.sav"));
    EXPECT_EQ(FreshRead(3), 41);
    LiveVariableStore().WriteString(3000000, "MySave/slot.dat");
    Run("0 220 0 3000000");
    EXPECT_TRUE(fs::exists("MySave/slot.dat"));
    // A typed backslash (escape marker) and a doubled one each become one plain backslash.
    EXPECT_EQ(NormaliseSaveName("A\x01\x02\x01" "b\\\\\\c"), "A\\b\\c");
    StateTest::ClearReports();
    for (const char* bad : {"./x.sav", "C:x.sav", "Save/../x.sav", "/tmp/x.sav"}) {
        LiveVariableStore().WriteString(3000000, bad);
        Run("0 220 0 3000000\n0 221 2000004 3000000 3\n0 222 2000001 3000000 3");
    }
    auto reports = StateTest::Reports();
    ASSERT_EQ(reports.size(), 12u);
    EXPECT_EQ(reports[0][0], "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    EXPECT_EQ(reports[0][1], "./x.sav");
    EXPECT_FALSE(fs::exists("x.sav"));
    EXPECT_FALSE(fs::exists("/tmp/x.sav"));
}

TEST_F(Commands, ReadAndWriteOneValue) {
    SaveWith(1, 40);
    SetV(5, SaveFilesTest::V3);
    // 221 with bit 0: the ID inside the save comes from V5.
    Run("0 221 2000002 1 2000005 1");
    EXPECT_EQ(V(2), 40);
    Run("0 221 2000006 1 2000005");  // unresolved: ID 2,000,005 (V5 of the save, 0)
    EXPECT_EQ(V(6), 0);
    // 222 writes into memory at once and to the disk at the frame's end; 220 flushes first.
    SetV(7, 77);
    Run("0 222 2000007 1 " + std::to_string(SaveFilesTest::V3));
    EXPECT_EQ(FreshRead(1), 40);
    SetV(1, 9);
    Run("0 220 9 2000001");  // an unknown operation: only the flush
    EXPECT_EQ(FreshRead(1), 77);
}

TEST_F(Commands, ALoadFromAParallelCommonEventIsRefused) {
    SaveWith(1, 40);
    LiveVariableStore().WriteInt(SaveFilesTest::V3, 5);
    in_.isParallelCommon = 1;
    Run("0 220 1 1\n0 121 2000002 1 0 0");
    EXPECT_EQ(V(3), 5);
    EXPECT_FALSE(RunState.saveLoaded);
    EXPECT_EQ(V(2), 1);
    auto reports = StateTest::Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][0], "【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！");
}

// The load replaces the screen state and empties the map's events while the calling interpreters still run:
// they stay alive until the frame is over, and nothing further runs in the frame.
TEST_F(Commands, ALoadFromACalledCommonEventEndsTheFrameCleanly) {
    SaveWith(1, 40);
    LiveVariableStore().WriteInt(SaveFilesTest::V3, 5);
    // A database read that failed just before the load (code 999 stands for it here): the run loop looks at
    // the interpreter once the command returns, to report where.
    InstallCommandHandler(999, [](EventInterpreter&) {
        DatabaseErrorFlag = 1;
        return true;
    });
    CommonEventList[1].commands = EventScript::FromText("0 999\n0 220 1 1\n0 121 2000002 1 0 0");
    PrepareCommonEvents();
    EventInterpreter& main = LiveScreenState().MainInterpreter;
    ResetInterpreter(main, true);
    main.ownList = std::make_shared<const EventCommandList>(EventScript::FromText("0 210 500001 0\n0 121 2000004 1 0 0"));
    StartInterpreter(main, main.ownList.get(), -1, -1);
    RunEventFrame();
    EXPECT_TRUE(RunState.saveLoaded);
    EXPECT_EQ(V(3), 40);
    EXPECT_EQ(V(2), 0);
    EXPECT_EQ(V(4), 0);
    EXPECT_EQ(LiveScreenState().MainInterpreter.commandList, nullptr);
    // The rest of the frame runs nothing.
    RunEventFrame();
    EXPECT_EQ(V(2), 0);
    ReleaseReplacedInterpreters();
    InstallCommandHandler(999, nullptr);
    DatabaseErrorFlag = 0;
}

TEST_F(Commands, ALoadFromAMapEventPageEndsTheFrameCleanly) {
    SaveWith(1, 40);
    LiveVariableStore().WriteInt(SaveFilesTest::V3, 5);
    EventServices.RunInterpreter = [](EventInterpreter& interpreter) { RunInterpreter(interpreter); };
    MapState& map = LiveMapState();
    map.events.resize(2);
    for (Game_Event& e : map.events) {
        e.eraseLength = -1;
        e.interpreters.emplace_back();
    }
    map.events[0].commands = EventScript::FromText("0 220 1 1\n0 121 2000002 1 0 0");
    map.events[1].commands = EventScript::FromText("0 121 2000004 1 0 0");
    StartInterpreter(map.events[0].interpreters.front(), &map.events[0].commands, 0, -1);
    StartInterpreter(map.events[1].interpreters.front(), &map.events[1].commands, 1, -1);
    UpdateMapEvents(map);
    EXPECT_TRUE(RunState.saveLoaded);
    EXPECT_EQ(V(3), 40);
    EXPECT_EQ(V(2), 0);
    EXPECT_EQ(V(4), 0);
    ReleaseReplacedInterpreters();
    EventServices = decltype(EventServices)();
}

TEST_F(Commands, AReplayLoadSetsTheLoadedFlag) {
    SaveWith(2, 40);
    Run("0 220 2 2\n0 121 2000002 1 0 0");
    EXPECT_TRUE(RunState.saveLoaded);
    EXPECT_EQ(V(2), 0);
}

}  // namespace
