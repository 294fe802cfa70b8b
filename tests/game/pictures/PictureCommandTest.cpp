// Tests of the event commands 150 (pictures) and 151 (screen tone and flash): operands, ranges, defaults of
// short argument lists, watch lines.
#include <gtest/gtest.h>

#include <set>

#include "game/data/EventData.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/PictureCommand.h"
#include "game/state/ScreenState.h"
#include "tests/game/pictures/PictureShowFixture.h"

using namespace Game;
using namespace PictureTests;

namespace {

class PictureCommands : public PictureShowFixture {
protected:
    void TearDown() override {
        PictureWatchSources() = PictureWatchSourceSlots();
        DebugLogText.clear();
        PictureShowFixture::TearDown();
    }
    bool Run(int code, std::vector<int> args, std::vector<std::string> texts = {}) {
        command.intArgs = {code};
        command.intArgs.insert(command.intArgs.end(), args.begin(), args.end());
        command.stringArgs = std::move(texts);
        in.currentCommand = &command;
        return code == 150 ? PictureCommand(in) : ColorToneCommand(in);
    }
    // New of kind 0, one picture: frames, divisions, pattern, opacity, x, y, zoom, angle.
    void New(int number, const std::string& name, int x = 0, int y = 0, int extraOp = 0) {
        Run(150, {0 | extraOp, number, 0, 1, 1, 1, 255, x, y, 100, 0}, {name});
    }

    EventInterpreter in;
    EventCommand command;
};

TEST_F(PictureCommands, NewMoveDeleteAndAReversedRange) {
    New(1, "a.png", 5, 6);
    New(2, "a.png");
    New(3, "a.png");
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Pic(1).x, 5);
    // Move over 3..1 (bit 24, range end 1): every picture, none created.
    Run(150, {1 | 0x1000000, 3, 0, 0, 0, 1, 255, 40, 0, 100, 0, 0, 0x646464, 0, 1});
    EXPECT_EQ(Pic(1).x, 40);
    EXPECT_EQ(Pic(3).x, 40);
    Run(150, {1, 9, 0, 0, 0, 1, 255, 40, 0, 100, 0});
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
    // Delete 2..3 with a fade of 0.
    Run(150, {2 | 0x1000000, 3, 0, 0, 0, 2});
    EXPECT_TRUE(Pic(2).erased);
    EXPECT_TRUE(Pic(3).erased);
    EXPECT_FALSE(Pic(1).erased);
    UpdatePictures();
    EXPECT_EQ(Numbers(), std::vector<int>{1});
}

TEST_F(PictureCommands, ShortListsAndZoomModes) {
    New(1, "a.png");
    Pic(1).colorR = Pic(1).colorG = Pic(1).colorB = 100;
    // Move with 12 arguments: the tint goes back to none; missing arguments read 0.
    Run(150, {1, 1, 0, 0, 0, 1, 255, 7});
    EXPECT_EQ(Pic(1).colorR, 0);
    EXPECT_EQ(Pic(1).x, 7);
    EXPECT_EQ(Pic(1).zoomX, 0);  // zoom mode 0 with a missing zoom argument
    // Zoom mode 4 keeps both; 5 sets both to 100; 3 reads the vertical zoom from argument 19.
    Run(150, {1 | (4 << 20), 1, 0, 0, 0, 1, 255, 0, 0, 300, 0});
    EXPECT_EQ(Pic(1).zoomX, 0);
    Run(150, {1 | (5 << 20), 1, 0, 0, 0, 1, 255, 0, 0, 300, 0});
    EXPECT_EQ(Pic(1).zoomX, 100);
    EXPECT_EQ(Pic(1).zoomY, 100);
    Run(150, {1 | (3 << 20), 1, 0, 0, 0, 1, 255, 0, 0, 300, 0, 0, 0x646464, 0, 0, 0, 0, 0, 40});
    EXPECT_EQ(Pic(1).zoomX, 300);
    EXPECT_EQ(Pic(1).zoomY, 40);
    // Colour bit 25: components from arguments 16-18, clamped to 0..200.
    Run(150, {1, 1, 0, 0, 0, 1, 255, 0, 0, 100, 0, 0, 0x2000000, 0, 0, 250, -5, 100});
    EXPECT_EQ(Pic(1).colorR, 254);
    EXPECT_EQ(Pic(1).colorG, -254);
    EXPECT_EQ(Pic(1).colorB, 0);
}

TEST_F(PictureCommands, AHugeNewRangeIsRefused) {
    // 0..100000 names 100,001 pictures: refused with the range warning; 999999..0 likewise.
    for (int end : {100000, 999999}) {
        reports.clear();
        Run(150, {0 | 0x1000000, 0, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 0, end}, {"a.png"});
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("0 - " + std::to_string(end)), std::string::npos);
        EXPECT_TRUE(LivePictureTable().records.empty());
    }
}

TEST_F(PictureCommands, WindowShapesAndDelayReset) {
    Run(150, {0 | (3 << 4) | 0x8000000, 4, 0, 50, 20, 1, 255, 0, 0, 100, 0}, {"<SQUARE>"});
    EXPECT_EQ(Pic(4).generatedKind, 0);
    EXPECT_EQ(Pic(4).divX, 50);
    EXPECT_EQ(Pic(4).tiledFrame, 1);
    Run(150, {1, 4, 0, 0, 0, 1, 255, 9, 0, 100, 0, 0, 0x646464, 5});
    EXPECT_EQ(Pic(4).queuedInts.size(), 1u);
    Run(150, {3, 4});
    EXPECT_TRUE(Pic(4).queuedInts.empty());
    EXPECT_TRUE(Pic(4).queuedStrings.empty());
}

TEST_F(PictureCommands, WatchLines) {
    std::set<int> watched{2, 5};
    bool open = false;
    PictureWatchSources().debugWindowOpen = [&] { return open; };
    PictureWatchSources().watchedNumbers = [&] { return &watched; };
    New(5, "a.png");
    EXPECT_TRUE(DebugLogText.empty());  // the window is closed
    open = true;
    CurrentEventLocation = {3, -1, 12};
    Run(150, {0, 5, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 5}, {"a.png"});
    EXPECT_NE(DebugLogText.find("# PictureWatch=> 5 <New(D5)>\r\n     -->[MapEv3/Line12]"), std::string::npos) << DebugLogText;
    DebugLogText.clear();
    Run(150, {7, 5});  // sub-operation 7 does nothing, but a watched number still gets its line
    EXPECT_NE(DebugLogText.find("# PictureWatch=> 5 <>"), std::string::npos);
    EXPECT_EQ(DebugLogText.find("=> 2 "), std::string::npos);
    // In test play the delayed command carries its line, and the update writes it when it runs.
    TestPlayFlag = 1;
    DebugLogText.clear();
    Run(150, {1, 5, 0, 0, 0, 1, 255, 9, 0, 100, 0, 0, 0x646464, 1});
    ASSERT_EQ(Pic(5).queuedStrings.back().size(), 2u);
    EXPECT_NE(Pic(5).queuedStrings.back()[1].find("<Move/D>"), std::string::npos);
    DebugLogText.clear();
    UpdatePictures();
    UpdatePictures();
    EXPECT_NE(DebugLogText.find("<Move/D>"), std::string::npos);
    CurrentEventLocation = {};
}

TEST_F(PictureCommands, ToneAndFlash) {
    ScreenState& screen = LiveScreenState();
    screen.ToneCurrent = {10, 20, 30};
    Run(151, {200 | (100 << 8) | (0 << 16), 0});
    EXPECT_EQ(screen.ToneTarget, (std::array<std::int16_t, 3>{255, 0, -255}));
    EXPECT_EQ(screen.ToneOrigin, (std::array<std::int16_t, 3>{10, 20, 30}));
    EXPECT_EQ(screen.ToneFrames, 1);
    EXPECT_EQ(screen.ToneCounter, 1);
    Run(151, {0x1000000 | 100 | (100 << 8) | (200 << 16), 30});
    EXPECT_EQ(screen.FlashColour, (std::array<std::int16_t, 3>{255, 255, 510}));
    EXPECT_EQ(screen.FlashFrames, 31);
    // With four or five arguments the missing components read 0.
    Run(151, {0, 5, 150});
    EXPECT_EQ(screen.ToneTarget, (std::array<std::int16_t, 3>{127, -255, -255}));
}

}  // namespace
