// Tests of the transition commands (160 - 162) and the effect command (290) on pictures, characters, the map
// view and the mask.
#include <functional>
#include <list>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "game/data/MapData.h"
#include "game/interpreter/MessageCommands.h"
#include "game/map/GameEvent.h"
#include "game/map/GamePlayer.h"
#include "game/pictures/PictureTable.h"
#include "game/screen/MaskLayer.h"
#include "game/screen/ScreenSystem.h"
#include "tests/game/interpreter/InterpreterFixture.h"

namespace {

using namespace Game;
using InterpreterTest::SetV;
using InterpreterTest::V;

// Fixture for the screen commands: every test starts and ends with a default screen system, an
// empty picture table, no watched pictures and an empty debug log, and it ends with a default
// player.
class ScreenCommandTest : public InterpreterTest::World {
protected:
    // InstallMessageCommands runs after World::SetUp, and the screen state is reset after that, so
    // each test sees a fresh screen system and picture table.
    void SetUp() override {
        World::SetUp();
        InstallMessageCommands();
        LiveScreenSystem() = ScreenSystem();
        LivePictureTable().records.clear();
        LivePictureTable().RebuildIndex();
        WatchedPictureNumbers.clear();
        DebugLogText.clear();
    }
    void TearDown() override {
        // TearDown repeats the resets and also replaces the live player, because several tests
        // change the player's flags, followers and fade values.
        LiveScreenSystem() = ScreenSystem();
        LivePictureTable().records.clear();
        LivePictureTable().RebuildIndex();
        WatchedPictureNumbers.clear();
        DebugLogText.clear();
        LivePlayer() = Game_Player();
        World::TearDown();
    }
    // Runs one command with these integer arguments after the code (and texts) in a script of map event
    // `mapEvent` and common event 12.
    void Run(int code, std::vector<int> args, std::vector<std::string> texts = {}, int mapEvent = -1) {
        EventScript::Builder builder;
        builder.Add(0, code, std::move(args), std::move(texts));
        // lists_ is a std::list, so a script built here keeps its address when later calls add
        // more, and StartInterpreter is handed a pointer to it.
        lists_.push_back(builder.Build());
        EventInterpreter in;
        StartInterpreter(in, &lists_.back(), mapEvent, 12);
        FrameCommandCounter = 0;
        RunInterpreter(in);
    }
    // Pushes a default record for each number, then rebuilds the index once, so lookups by number
    // find every new picture.
    static void AddPictures(std::vector<int> numbers) {
        for (int n : numbers) {
            PictureRecord record;
            record.number = n;
            LivePictureTable().records.push_back(record);
        }
        LivePictureTable().RebuildIndex();
    }
    // Searches by number and throws when there is no match, so a missing picture makes the test
    // fail instead of reading a default record.
    static PictureRecord& Picture(int number) {
        for (PictureRecord& r : LivePictureTable().records)
            if (r.number == number) return r;
        throw std::runtime_error("no picture");
    }
    // Adds the map's event definition and the live event with the same id, both at the end of
    // their vectors, so the two stay in step by position.
    static Game_Event& AddEvent(int id) {
        Game_Event e;
        e.id = id;
        MapEvent data;
        data.id = id;
        LiveMapState().map.events.push_back(data);
        LiveMapState().events.push_back(e);
        return LiveMapState().events.back();
    }
    std::list<std::vector<EventCommand>> lists_;
};

// Character code of the player in a target range. The tests below show -1 as the running event and
// -3 to -7 as the five followers in order.
constexpr int Player = -2;
// Puts the effect kind in bits 4 and up and target 1 (characters) in the low four bits; for
// example, kind 6 gives 6 << 4 | 1 = 97. Other words in these tests use low bits 0 for pictures, 2
// for the map view and 3 for the mask.
int CharacterWord(int kind) { return kind << 4 | 1; }

TEST_F(ScreenCommandTest, TransitionImageStoresItsValuesInTheScreenStateAndTheScreenSystem) {
    // The second argument packs the length into the low bits and the wait flag into bit 16: 90 | 1
    // << 16 = 65626 gives 90 frames with wait 1, and the screen system also gets plain fade 1.
    Run(160, {-1, 90 | 1 << 16});
    EXPECT_EQ(LiveScreenState().TransitionImageNumber, -1);
    EXPECT_EQ(LiveScreenState().TransitionFrames, 90);
    EXPECT_EQ(LiveScreenState().TransitionFlag, 1);
    EXPECT_EQ(LiveScreenSystem().TransitionFrames, 90);
    EXPECT_EQ(LiveScreenSystem().TransitionWait, 1);
    EXPECT_EQ(LiveScreenSystem().TransitionPlainFade, 1);
    // A fourth argument gives the length (resolved) in place of the low bits.
    SetV(1, 45);
    // The fourth argument 2000001 resolves to variable 1, which holds 45, so the low bits (5) are
    // ignored; bit 16 is clear, so the flag and the wait are 0.
    Run(160, {-1, 5, 2000001});
    EXPECT_EQ(LiveScreenState().TransitionFrames, 45);
    EXPECT_EQ(LiveScreenState().TransitionFlag, 0);
    EXPECT_EQ(LiveScreenSystem().TransitionFrames, 45);
    EXPECT_EQ(LiveScreenSystem().TransitionWait, 0);
    // -2 without a stored name keeps length and wait; the screen state keeps the command's values.
    Run(160, {-2, 30 | 1 << 16});
    EXPECT_EQ(LiveScreenState().TransitionImageNumber, -2);
    EXPECT_EQ(LiveScreenState().TransitionFrames, 30);
    EXPECT_EQ(LiveScreenSystem().TransitionFrames, 45);
}

TEST_F(ScreenCommandTest, CaptureWaitsForAnOpenWindow) {
    // The 121 line sets variable 1 to 1, so V(1) shows whether the capture line has been passed.
    auto list = EventScript::FromText("0 161\n0 121 2000001 1 0 0\n");
    LiveScreenSystem().WindowShown = 1;
    EventInterpreter in;
    StartInterpreter(in, &list, -1, 12);
    FrameCommandCounter = 0;
    RunInterpreter(in);
    EXPECT_EQ(V(1), 0);
    EXPECT_EQ(in.line, 0);
    EXPECT_EQ(LiveScreenSystem().TransitionScreenCaptured, 0);
    LiveScreenSystem().WindowShown = 0;
    FrameCommandCounter = 0;
    RunInterpreter(in);
    EXPECT_EQ(LiveScreenSystem().TransitionScreenCaptured, 1);
    EXPECT_EQ(V(1), 1);
}

TEST_F(ScreenCommandTest, RunTransitionCapturesItselfAndWaitsWhileOneRuns) {
    auto list = EventScript::FromText("0 162\n0 162\n0 121 2000001 1 0 0\n");
    // A 20-frame transition with no image (-1), so the first 162 picks kind 1 (a cross-fade) with
    // timer 20.
    Run(160, {-1, 20});
    EventInterpreter in;
    StartInterpreter(in, &list, -1, 12);
    FrameCommandCounter = 0;
    RunInterpreter(in);
    const ScreenSystem& s = LiveScreenSystem();
    EXPECT_EQ(s.TransitionRunning, 1);
    // The first 162 takes the capture itself, and the captured flag is back at 0 once the
    // transition starts.
    EXPECT_EQ(s.TransitionScreenCaptured, 0);
    EXPECT_EQ(s.TransitionKind, 1) << "no image: a cross-fade";
    EXPECT_EQ(s.TransitionTimer, 20);
    EXPECT_EQ(in.line, 1);
    EXPECT_EQ(V(1), 0);
    FrameCommandCounter = 0;
    RunInterpreter(in);
    EXPECT_EQ(in.line, 1);
    // Clearing the running flag lets the second 162 start a new transition and the marker line
    // run.
    LiveScreenSystem().TransitionRunning = 0;
    FrameCommandCounter = 0;
    RunInterpreter(in);
    EXPECT_EQ(s.TransitionRunning, 1);
    EXPECT_EQ(V(1), 1);
}

TEST_F(ScreenCommandTest, PictureEffectsReachTheRangeInEitherOrderWithAWatchLine) {
    // Watched number 6 has no picture, and 1 and 9 lie outside the range used below.
    AddPictures({3, 5, 7, 9});
    WatchedPictureNumbers = {1, 5, 6, 9};
    RunState.debugWindowOpen = true;
    // The range is given reversed as 7 then 4 and is still applied as 4..7, so only pictures 5 and
    // 7 take the key 11.
    Run(290, {28 << 4, 0, 7, 4, 11, 0, 0});  // kind 28: the draw-order key
    EXPECT_EQ(Picture(3).drawOrderKey, 0);
    EXPECT_EQ(Picture(5).drawOrderKey, 11);
    EXPECT_EQ(Picture(7).drawOrderKey, 11);
    EXPECT_EQ(Picture(9).drawOrderKey, 0);
    // Each watched number inside the range gets a line, even 6, which has no record.
    EXPECT_NE(DebugLogText.find("# PictureWatch=> 5 <Effect>\r\n     -->["), std::string::npos) << DebugLogText;
    EXPECT_NE(DebugLogText.find("# PictureWatch=> 6 <Effect>"), std::string::npos);
    EXPECT_EQ(DebugLogText.find("=> 9 "), std::string::npos);
    EXPECT_EQ(DebugLogText.find("=> 1 "), std::string::npos);
    // Closed window: no lines.
    DebugLogText.clear();
    RunState.debugWindowOpen = false;
    Run(290, {28 << 4, 0, 4, 7, 12, 0, 0});
    EXPECT_EQ(Picture(5).drawOrderKey, 12);
    EXPECT_EQ(DebugLogText, "");
}

TEST_F(ScreenCommandTest, MaskKindsSetAndClearThePictureFlags) {
    AddPictures({3, 5, 7, 9});
    // Kind 1 sets the mask flag on pictures 5..9 (5, 7 and 9, range given reversed), kind 2 clears
    // it on 5 only, kind 0 clears it everywhere, and kinds 9 and 10 set and clear the map's mask
    // flag.
    Run(290, {1 << 4 | 3, 0, 9, 5});
    EXPECT_EQ(Picture(3).useMaskScreen, 0);
    EXPECT_EQ(Picture(5).useMaskScreen, 1);
    EXPECT_EQ(Picture(9).useMaskScreen, 1);
    Run(290, {2 << 4 | 3, 0, 5, 5});
    EXPECT_EQ(Picture(5).useMaskScreen, 0);
    EXPECT_EQ(Picture(7).useMaskScreen, 1);
    Run(290, {3});  // kind 0: every picture drawn normally, the mask cleared
    EXPECT_EQ(Picture(7).useMaskScreen, 0);
    EXPECT_EQ(Picture(9).useMaskScreen, 0);
    Run(290, {9 << 4 | 3});
    EXPECT_EQ(LiveScreenState().MapMaskFlag, 1);
    Run(290, {10 << 4 | 3});
    EXPECT_EQ(LiveScreenState().MapMaskFlag, 0);
}

TEST_F(ScreenCommandTest, MaskKinds5And6StampTheNamedMaskFile) {
    // Kind 5 stamps in combine mode 0, kind 6 in mode 1, at (index 5, index 6) times the screen scale; the
    // file name is expanded first.
    MaskLayer& mask = LiveMaskLayer();
    mask.MaskOperations.clear();
    mask.MaskOperationNames.clear();
    // With recording on, each stamp is appended to MaskOperations and MaskOperationNames, which
    // the expectations compare.
    mask.MaskRecording = 1;
    const int savedScale = ScreenScale;
    ScreenScale = 2;
    InterpreterTest::SetV(1, 3);
    // \v[1] expands to 3. The position (10, 20) times scale 2 gives (20, 40) in mode 0, and (30,
    // 40) gives (60, 80) in mode 1.
    Run(290, {5 << 4 | 3, 0, 0, 0, 10, 20, 0}, {"Mask/m\\v[1].png"});
    Run(290, {6 << 4 | 3, 0, 0, 0, 30, 40, 0}, {"Mask/m\\v[1].png"});
    EXPECT_EQ(mask.MaskOperations, (std::vector<MaskOperation>{{20, 40, 0}, {60, 80, 1}}));
    EXPECT_EQ(mask.MaskOperationNames, (std::vector<std::string>{"Mask/m3.png", "Mask/m3.png"}));
    // ScreenScale and the mask layer are shared state, so they are restored before the test ends.
    ScreenScale = savedScale;
    mask = MaskLayer();
}

TEST_F(ScreenCommandTest, MaskKinds7And8ReachFollowersPlayerAndTheRunningEvent) {
    LiveMapState().events.reserve(4);
    AddEvent(4);
    AddEvent(2);
    // Running as event 4, the range -1..-7 covers the running event (-1), the player (-2) and the
    // five followers (-3 to -7). Event id 2 lies outside it.
    Run(290, {7 << 4 | 3, 0, -1, -7}, {}, 4);
    Game_Player& player = LivePlayer();
    EXPECT_EQ(player.useMask, 1);
    ASSERT_EQ(player.followers.size(), 5U);
    for (const Game_Character& f : player.followers) EXPECT_EQ(f.useMask, 1);
    EXPECT_EQ(LiveMapState().events[0].useMask, 1) << "the running event";
    EXPECT_EQ(LiveMapState().events[1].useMask, 0);
    // A positive range reaches events by id; no running event is given here.
    Run(290, {7 << 4 | 3, 0, 2, 3});
    EXPECT_EQ(LiveMapState().events[1].useMask, 1) << "an event whose id lies in the range";
    // The reversed range -7..4 covers the followers, the player, the running event 4 and event id
    // 2, so kind 8 clears every flag set above.
    Run(290, {8 << 4 | 3, 0, -7, 4}, {}, 4);
    EXPECT_EQ(player.useMask, 0);
    EXPECT_EQ(player.followers[4].useMask, 0);
    EXPECT_EQ(LiveMapState().events[0].useMask, 0);
    EXPECT_EQ(LiveMapState().events[1].useMask, 0);
}

TEST_F(ScreenCommandTest, CharacterEffects) {
    struct Case {
        const char* name;
        int kind;
        std::vector<int> args;  // arguments 2 and 5 on (3 is the player)
        std::function<void(const Game_Character&)> check;
    };
    // Builds the frames, the player's code and a 0, followed by the effect's values. The command
    // word is put in front inside the loop.
    auto args = [](int frames, std::vector<int> values) {
        std::vector<int> a{frames, Player, 0};
        a.insert(a.end(), values.begin(), values.end());
        return a;
    };
    const std::vector<Case> cases = {
        {"colour clamps to -100 .. 100", 0, args(12, {150, -150, 5}),
         [](const Game_Character& c) {
             // 150 clamps to 100 and -150 to -100; each value is offset by 100 and packed as red *
             // 65536 + green * 256 + blue: 200, 0 and 105.
             EXPECT_EQ(c.flashColor, 200 * 65536 + 0 * 256 + 105);
             EXPECT_EQ(c.flashLength, 12);
             EXPECT_EQ(c.flashFramesLeft, 12);
         }},
        {"shake with 0 frames", 1, args(0, {3, 4, 5}),
         [](const Game_Character& c) {
             EXPECT_EQ(c.shakeX, 3);
             EXPECT_EQ(c.shakeY, 4);
             EXPECT_EQ(c.shakeCount, 5);
             EXPECT_EQ(c.shakePeriod, 1);
             EXPECT_EQ(c.shakeTimer, 2);
         }},
        {"second colour, saw-tooth", 3, args(8, {-20, 0, 20}),
         [](const Game_Character& c) {
             // The same offset of 100 turns -20, 0 and 20 into 80, 100 and 120. The period takes
             // the frame count, 8.
             EXPECT_EQ(c.cycleColor, 80 * 65536 + 100 * 256 + 120);
             EXPECT_EQ(c.cyclePeriod, 8);
             EXPECT_EQ(c.cycleMode, 1);
         }},
        {"direction 5 ignored", 9, args(0, {5}), [](const Game_Character& c) { EXPECT_EQ(c.direction, 2); }},
        {"direction 10 ignored", 9, args(0, {10}), [](const Game_Character& c) { EXPECT_EQ(c.direction, 2); }},
        {"direction 7 taken", 9, args(0, {7}), [](const Game_Character& c) { EXPECT_EQ(c.direction, 7); }},
        {"pattern hold 7", 8, args(0, {7}), [](const Game_Character& c) { EXPECT_EQ(c.walkInPlace, 1); }},
        {"option B 7", 10, args(0, {7}), [](const Game_Character& c) { EXPECT_EQ(c.stepAnim, 1); }},
        {"option A -3", 11, args(0, {-3}), [](const Game_Character& c) { EXPECT_EQ(c.walkAnim, 0); }},
        {"direction fix 7", 12, args(0, {7}), [](const Game_Character& c) { EXPECT_EQ(c.dirFixed, 1); }},
        {"through -3", 13, args(0, {-3}), [](const Game_Character& c) { EXPECT_EQ(c.through, 0); }},
        {"on top: a variable code is a large number", 14, args(0, {2000005}),
         [](const Game_Character& c) { EXPECT_EQ(c.aboveAll, 1); }},
        {"speed clamps to 6", 15, args(0, {9}), [](const Game_Character& c) { EXPECT_EQ(c.speed, 6); }},
        {"frequency resolved", 16, args(0, {2000005}), [](const Game_Character& c) { EXPECT_EQ(c.frequency, 0); }},
        {"step width 0", 18, args(0, {0}), [](const Game_Character& c) { EXPECT_EQ(c.stepWidth, 1); }},
        {"step width 5", 18, args(0, {5}), [](const Game_Character& c) { EXPECT_EQ(c.stepWidth, 2); }},
        {"step width -4", 18, args(0, {-4}), [](const Game_Character& c) { EXPECT_EQ(c.stepWidth, 1); }},
        {"height", 6, args(0, {16}), [](const Game_Character& c) { EXPECT_EQ(c.height, 16); }},
        {"fixed pattern", 5, args(0, {3}), [](const Game_Character& c) { EXPECT_EQ(c.patternOverride, 3); }},
        {"kind 19 does nothing", 19, args(0, {3}), [](const Game_Character& c) { EXPECT_EQ(c.flashColor, 0); }},
    };
    // Each case starts from a fresh player with direction 2 and step animation, walk animation and
    // through all set to 1. Cases that are ignored or that clear a flag can then be told apart
    // from ones that did nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LivePlayer() = Game_Player();
        // 2000005 resolves to this -4: the on-top case takes it as 1 and the frequency case as 0.
        SetV(5, -4);
        LivePlayer().direction = 2;
        LivePlayer().stepAnim = 1;
        LivePlayer().walkAnim = 1;
        LivePlayer().through = 1;
        Run(290, [&] {
            std::vector<int> a{CharacterWord(c.kind)};
            a.insert(a.end(), c.args.begin(), c.args.end());
            return a;
        }());
        c.check(LivePlayer());
    }
}

TEST_F(ScreenCommandTest, GraphicAndExtraGraphicFromAnExpandedName) {
    SetV(5, 7);
    // \v[5] expands to 7 before the name is stored.
    Run(290, {CharacterWord(50), 0, Player}, {"CharaChip/hero\\v[5].png"});
    EXPECT_EQ(LivePlayer().graphicName, "CharaChip/hero7.png");
    SetV(6, 2);
    // 2000006 resolves to 2. The extra graphics list grows to two entries, the name goes in the
    // second and the first stays empty.
    Run(290, {CharacterWord(51), 0, Player, 0, 2000006}, {"CharaChip/hat.png"});
    ASSERT_EQ(LivePlayer().extraGraphics.size(), 2U);
    EXPECT_EQ(LivePlayer().extraGraphics[1], "CharaChip/hat.png");
    EXPECT_EQ(LivePlayer().extraGraphics[0], "");
}

TEST_F(ScreenCommandTest, OpacityOffsetStartsFromTheOffsetReached) {
    Game_Player& player = LivePlayer();
    player.fadeTarget = 50;
    player.fadeStart = 0;
    player.fadeLength = 10;
    player.fadeFramesLeft = 5;
    // The running fade is half done (5 of 10 frames left), so its current offset is 0 + (50 - 0) *
    // 5 / 10 = 25. The new fade starts there and runs to -30 over 20 frames.
    Run(290, {CharacterWord(4), 20, Player, 0, -30});
    EXPECT_EQ(player.fadeStart, 25);
    EXPECT_EQ(player.fadeTarget, -30);
    EXPECT_EQ(player.fadeLength, 20);
    EXPECT_EQ(player.fadeFramesLeft, 20);
}

TEST_F(ScreenCommandTest, CodesBelowMinus7AndMissingEventsDoNothing) {
    // -8 and -100 lie below the last follower code, and 17 is an event id with no event on the
    // map, so no height changes.
    for (int code : {-8, -100, 17}) {
        Run(290, {CharacterWord(6), 0, code, 0, 40});
        EXPECT_EQ(LivePlayer().height, 0);
        for (const Game_Character& f : LivePlayer().followers) EXPECT_EQ(f.height, 0);
    }
    // -3 is the first follower, so -4 reaches followers[1].
    Run(290, {CharacterWord(6), 0, -4, 0, 40});  // follower 2
    EXPECT_EQ(LivePlayer().followers[1].height, 40);
}

TEST_F(ScreenCommandTest, MapViewZoom) {
    const int before = LiveMapState().viewTargetScale;
    // Map-view words with effect bits set change nothing. Word 2 takes frames from index 1, the
    // target from indexes 4 and 5, and index 6 = 0 gives scale 1.
    Run(290, {1 << 4 | 2, 10, 0, 0, 5, 6, 200});
    EXPECT_EQ(LiveMapState().viewTargetScale, before) << "effect bits set: nothing";
    Run(290, {2, 10, 0, 0, 5, 6, 0});
    EXPECT_EQ(LiveMapState().viewTargetScale, 1);
    EXPECT_EQ(LiveMapState().viewTargetX, 5);
    EXPECT_EQ(LiveMapState().viewTargetY, 6);
    EXPECT_EQ(LiveMapState().viewFrames, 10);
}

TEST_F(ScreenCommandTest, MissingArgumentsReadZero) {
    AddPictures({0, 1});
    // Each target with only its command word, then 160, 161, 101, 102 and 106 with no arguments.
    // Every argument that is read past the end must come back as 0.
    for (int word : {0, 28 << 4, 1, 6 << 4 | 1, 2, 3, 1 << 4 | 3, 7 << 4 | 3, 4})
        Run(290, {word});
    Run(160, {});
    Run(161, {});
    Run(101, {});
    Run(102, {});
    Run(106, {});
    EXPECT_EQ(Picture(0).drawOrderKey, 0);
}

}  // namespace
