// The test play's picture list: entries, pages, the filter, the kept page and the scroll bar, read from the
// headless back screen against rows and shapes drawn with the library's own calls, driven by the system's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Library/Main/DoDada.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureTable.h"
#include "game/shell/DebugScreens.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/InputPoll.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/game/debugscreens/ScreenPages.h"
#include "tests/game/input/SystemKeys.h"

using namespace Game;
using DebugScreenTests::Rgb;
using DebugScreenTests::ScreenCopy;
using InputTestSupport::SystemKeys;
namespace Vk = InputTestSupport::Vk;

namespace {

constexpr std::uint32_t GameScreen = Rgb(40, 200, 90);  // what the game showed before the list opened
constexpr std::uint32_t Yellow = Rgb(255, 255, 111), White = Rgb(255, 255, 255), Grey = Rgb(220, 220, 220);
const std::string Header = "*Picture [Up down key, wheel: switch pages / Cancel,Ctrl: Exit]";

class PictureListScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        UiLanguage = 1;
        TestPlayFlag = 1;
        SceneMode = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        ChipSize = 32;
        lastPictureListPage = 0;
        LiveScreenState().MessageFontSize = 22;
        LiveScreenState().KeyRepeatDelay = 24;
        LiveScreenState().KeyRepeatInterval = 6;
        SystemKeys::Install();
        SystemKeys::HoldOnPoll(1, {Vk::Return});  // decide at once
        ClearFilterKeys();
        LivePictureTable().records.clear();
        LivePictureTable().RebuildIndex();
        LiveMapState().cameraX = LiveMapState().cameraY = 0;
    }
    static void ClearFilterKeys() {
        LiveInputState().Reset();
        LiveInputState().shiftHeld = 0;
        LiveInputState().mouseButtonNow = {};
    }
    void TearDown() override {
        SystemKeys::Remove();
        ClearFilterKeys();
        LivePictureTable().records.clear();
        LivePictureTable().RebuildIndex();
        UiLanguage = 0;
        TestPlayFlag = 0;
        SceneMode = 0;
        lastPictureListPage = 0;
        TestSupport::StopSoftwareScreen();
    }
    static PictureRecord& AddPicture(int number) {
        PictureRecord p;
        p.number = number;
        p.fileName = "pic" + std::to_string(number) + ".png";
        p.width = 10;
        p.height = 20;
        p.opacity = p.startOpacity = 255;
        auto& records = LivePictureTable().records;
        records.push_back(p);
        LivePictureTable().RebuildIndex();
        return records.back();
    }
    static void AddPictures(int count) {
        for (int i = 1; i <= count; ++i) AddPicture(i);
    }
    // Shows the list over the game screen; answers the page it left on the back screen.
    static ScreenCopy Show() {
        DebugScreenTests::PaintScreen(ScreenWidth, ScreenHeight, 40, 200, 90);
        ShowPictureListScreen();
        return DebugScreenTests::CopyScreen(ScreenWidth, ScreenHeight);
    }
    // The darkened game screen under the list.
    static std::uint32_t Dark() { return DebugScreenTests::Blended(GameScreen, 190, 0); }
    // The file entry line of a picture left at (0, 0) with its 10 x 20 image.
    static std::string EntryLine(int number) {
        return "*ID: " + std::to_string(number) + " / X:0 Y:0 [LU] Size=X:10 Y:20 / File:pic" + std::to_string(number) + ".png";
    }
    // The pixels of one row of `page` (left of x 499, where the mini-maps start) that differ from the row drawn
    // by the library in the list's font; -1 when nothing is drawn there.
    static int RowDifferences(const ScreenCopy& page, const DebugScreenTests::TextRow& row, int right = 499) {
        UseErrorReportFont();
        const int result = DebugScreenTests::RowDifferences(page, right, Dark(), row);
        RaZod::SetDefaultFontSize(LiveScreenState().MessageFontSize);
        return result;
    }
    // Holds Down on `downs` polls with a release between, then Escape (cancel) held.
    static void PressDownThenCancel(int downs) {
        SystemKeys::script = [downs](int poll, std::set<int>& held) {
            if (poll <= 2 * downs) {
                if (poll % 2 == 1) held = {Vk::Down};
            } else {
                held = {Vk::Escape};
            }
        };
    }
    // Keys held since before the list opened: the game's own poll saw them.
    static void HeldBefore(std::set<int> keys) {
        SystemKeys::Release();
        SystemKeys::HoldAlways(keys);
        SystemKeys::Pump();
        PollInput();
        SystemKeys::polls = 0;
    }
};

TEST_F(PictureListScreenTest, WithNoPictureOnlyTheHeaderAndAnEmptyFooterAndDecideLeaves) {
    lastPictureListPage = 4;
    const ScreenCopy page = Show();
    EXPECT_EQ(SystemKeys::polls, 1);
    EXPECT_EQ(lastPictureListPage, 0);
    EXPECT_EQ(RowDifferences(page, {0, 0, Header, Yellow}), 0);
    EXPECT_EQ(RowDifferences(page, {0, 20, "****  0 / 0 ****", Yellow}), 0);
    // Nothing else on the darkened game screen left of the bar; the bar of an empty list is its frame alone,
    // without a division by 0.
    EXPECT_FALSE(page.Has(0, 34, 600, 480, White));
    EXPECT_TRUE(page.Is(300, 300, Dark()));
    const std::uint32_t frame = DebugScreenTests::Blended(Dark(), 190, Rgb(225, 225, 255));
    EXPECT_EQ(page.Outline(620, 5, 636, 475, frame), "");
    EXPECT_FALSE(page.Has(621, 6, 635, 474, DebugScreenTests::Blended(Dark(), 190, Rgb(125, 125, 255))));
}

TEST_F(PictureListScreenTest, OutsideTestPlayNothingIsShown) {
    TestPlayFlag = 0;
    DebugScreenTests::FlipWatch flips;
    const ScreenCopy page = Show();
    EXPECT_FALSE(flips.Flipped());
    EXPECT_TRUE(page.Is(0, 0, GameScreen));
    EXPECT_EQ(SystemKeys::polls, 0);
}

TEST_F(PictureListScreenTest, ShiftOrTheMiddleButtonListsOnlyThePicturesUnderTheMouse) {
    AddPictures(3);
    // Each picture's hit box: only picture 2 covers (150, 150).
    for (PictureRecord& p : LivePictureTable().records) {
        const double at = p.number == 2 ? 100 : 300;
        p.boxLeft = p.boxTop = at;
        p.boxRight = p.boxBottom = at + 100;
    }
    LiveInputState().shiftHeld = 1;
    LiveInputState().mouseX = LiveInputState().mouseY = 50;
    ScreenCopy page = Show();
    EXPECT_EQ(RowDifferences(page, {0, 20, "****  0 / 0 ****", Yellow}), 0);

    SystemKeys::Release();
    ClearFilterKeys();
    LiveInputState().mouseButtonNow[2] = 1;
    LiveInputState().mouseX = LiveInputState().mouseY = 150;
    SystemKeys::HoldOnPoll(1, {Vk::Return});
    page = Show();
    EXPECT_EQ(RowDifferences(page, {0, 20, EntryLine(2), White}), 0);
    EXPECT_EQ(RowDifferences(page, {0, 60, "****  1 / 1 ****", Yellow}), 0);
}

TEST_F(PictureListScreenTest, LeavingWithCancelKeepsThePageForTheNextOpening) {
    AddPictures(50);  // 11 a page: pages 0 .. 4
    PressDownThenCancel(3);
    ScreenCopy page = Show();
    EXPECT_EQ(lastPictureListPage, 3);
    EXPECT_EQ(RowDifferences(page, {0, 460, "****  44 / 50 ****", Yellow}), 0);

    SystemKeys::Release();
    SystemKeys::HoldOnPoll(1, {Vk::LeftControl});
    page = Show();
    EXPECT_EQ(RowDifferences(page, {0, 20, EntryLine(34), White}), 0);
    EXPECT_EQ(lastPictureListPage, 3);

    // Fewer pictures now: the last page; the right button leaves.
    LivePictureTable().records.resize(15);
    LivePictureTable().RebuildIndex();
    SystemKeys::HoldAlways({Vk::RightButton});
    page = Show();
    EXPECT_EQ(RowDifferences(page, {0, 180, "****  15 / 15 ****", Yellow}), 0);
    EXPECT_EQ(lastPictureListPage, 1);

    // Decide on the last page leaves and forgets the page.
    SystemKeys::Release();
    SystemKeys::HoldOnPoll(1, {Vk::Return});
    Show();
    EXPECT_EQ(lastPictureListPage, 0);
}

TEST_F(PictureListScreenTest, PagingByWheelUpAndHeldKeys) {
    AddPictures(30);  // pages 0 .. 2
    // Wheel down twice, down once more on the last page does nothing, wheel up, then cancel.
    SystemKeys::script = [](int poll, std::set<int>& held) {
        SystemKeys::wheelNotches = poll <= 2 ? -1 : poll == 4 ? 1 : 0;
        if (poll == 3) held = {Vk::Down};
        if (poll >= 5) held = {Vk::Escape};
    };
    Show();
    EXPECT_EQ(lastPictureListPage, 1);

    // Decide held: the 13th poll turns to page 1, the next to page 2, the next leaves.
    lastPictureListPage = 0;
    HeldBefore({Vk::Return});
    ScreenCopy page = Show();
    EXPECT_EQ(SystemKeys::polls, 15);
    EXPECT_EQ(lastPictureListPage, 0);
    EXPECT_EQ(RowDifferences(page, {0, 20, EntryLine(23), White}), 0);

    // Down held on the last page stays until cancel.
    lastPictureListPage = 2;
    HeldBefore({Vk::Down});
    SystemKeys::script = [](int poll, std::set<int>& held) { held = {poll <= 20 ? Vk::Down : Vk::Escape}; };
    page = Show();
    EXPECT_EQ(SystemKeys::polls, 21);
    EXPECT_EQ(lastPictureListPage, 2);
    EXPECT_EQ(RowDifferences(page, {0, 20, EntryLine(23), White}), 0);
}

TEST_F(PictureListScreenTest, AnEntryShowsLiveValuesAnchorSourceAndLocations) {
    PictureRecord& p = AddPicture(7);
    p.x = 100;
    p.startX = 0;
    p.y = 40;
    p.startY = 40;
    p.remainingFrames = 1;
    p.totalFrames = 4;
    p.opacity = 200;
    p.startOpacity = 0;
    p.zoomX = 150;
    p.startZoomX = 150;
    p.anchor = 1;
    p.drawOrderKey = 3;
    p.queuedInts = {{12, 0}, {5, 0}};
    p.shownByMap = 2;
    p.shownByMapEvent = 5;
    p.shownByLine = 7;
    p.movedByCommonEvent = 3;
    p.boxLeft = 0;
    p.boxTop = 0;
    p.boxRight = 160;
    p.boxBottom = 96;
    const ScreenCopy page = Show();
    EXPECT_EQ(RowDifferences(page, {0, 20, "*ID: 7  Z:3 / X:75 Y:40 [Center] Size=X:10 Y:20 / File:pic7.png", White}), 0);
    EXPECT_EQ(RowDifferences(page, {0, 30, "  Opacity:150 / Angle:0 / Zoom X150％ Y100％ /Frame:rest 1 (Delay:12)", Grey}), 0);
    EXPECT_EQ(RowDifferences(page, {0, 40, "  Final [Show] Ev [ Map2 Ev5 / 7index ] / Final [Move] Ev [ Common3]", Grey}), 0);
    EXPECT_EQ(RowDifferences(page, {0, 60, "****  1 / 1 ****", Yellow}), 0);  // the footer after one entry of 4 lines
    // The mini-map (u = 16): its frame and the picture's box, filled at 120 of 255 and outlined; the separator
    // line.
    EXPECT_EQ(page.Outline(499, 19, 541, 51, Rgb(155, 155, 155)), "");
    EXPECT_EQ(page.Outline(500, 20, 510, 26, Rgb(255, 105, 105)), "");
    EXPECT_TRUE(page.Is(505, 23, DebugScreenTests::Blended(Dark(), 120, Rgb(205, 105, 105)))) << page.Where(505, 23);
    EXPECT_EQ(page.Line(0, 54, 610, 54, Rgb(127, 127, 255)), "");
    EXPECT_FALSE(page.Is(611, 54, Rgb(127, 127, 255)));
}

TEST_F(PictureListScreenTest, AStringPictureShowsLineFeedsAsBackslashNAndIsCutOnAWholeCharacter) {
    PictureRecord& a = AddPicture(1);
    a.isString = 1;
    a.text.source = "ab\ncd";
    PictureRecord& b = AddPicture(2);
    b.isString = 1;
    b.text.source = std::string(149, 'x') + "\xE3\x81\x82" + "tail";
    const ScreenCopy page = Show();
    EXPECT_EQ(RowDifferences(page, {0, 20, "*ID: 1 / X:0 Y:0 [LU] Size=X:10 Y:20 / String:ab\\ncd", White}), 0);
    // The second entry's text runs past the mini-map: compared up to it.
    EXPECT_EQ(RowDifferences(page, {0, 60, "*ID: 2 / X:0 Y:0 [LU] Size=X:10 Y:20 / String:" + std::string(149, 'x'), White}), 0);
}

TEST_F(PictureListScreenTest, AFourPointPictureShowsItsCornersAndAQuadrilateral) {
    PictureRecord& p = AddPicture(4);
    p.isFourCorner = 1;
    p.cornerX = p.startCornerX = {0, 160, 0, 160};
    p.cornerY = p.startCornerY = {0, 0, 96, 96};
    const ScreenCopy page = Show();
    EXPECT_EQ(RowDifferences(page, {0, 20, "*ID: 4 / LU[0,0] RU[160,0] LB[0,96] RB[160,96] / Free Transform:pic4.png", White}, 549), 0);
    // The mini-map (u = 16): the corners at (550, 20), (560, 20), (550, 26) and (560, 26), filled by two
    // triangles and edged by four lines.
    EXPECT_EQ(page.Outline(549, 19, 591, 51, Rgb(155, 155, 155)), "");
    EXPECT_TRUE(page.Is(553, 23, Rgb(105, 55, 55))) << page.Where(553, 23);
    EXPECT_TRUE(page.Is(557, 24, Rgb(105, 55, 55))) << page.Where(557, 24);
    EXPECT_EQ(page.Line(550, 20, 560, 20, Rgb(255, 105, 105)), "");
    EXPECT_EQ(page.Line(560, 20, 560, 26, Rgb(255, 105, 105)), "");
    EXPECT_EQ(page.Line(550, 26, 550, 20, Rgb(255, 105, 105)), "");
    EXPECT_FALSE(page.Is(570, 30, Rgb(105, 55, 55)));
}

TEST_F(PictureListScreenTest, EntriesPerPageAndLineHeightFollowTheChipSize) {
    struct Case {
        int chip, scale, perPage, lineHeight;
    };
    for (const Case& k : {Case{16, 1, 12, 9}, Case{16, 2, 11, 10}, Case{32, 1, 11, 10}}) {
        SCOPED_TRACE("chip " + std::to_string(k.chip) + " scale " + std::to_string(k.scale));
        ChipSize = k.chip;
        ScreenScale = k.scale;
        LivePictureTable().records.clear();
        AddPictures(40);
        SystemKeys::Release();
        SystemKeys::HoldAlways({Vk::Escape});
        const ScreenCopy page = Show();
        const int L = k.lineHeight;
        // The entries from 2 lines down, 4 lines each; the last of the page and the footer after it.
        EXPECT_EQ(RowDifferences(page, {0, 2 * L + 4 * L, EntryLine(2), White}), 0);
        EXPECT_EQ(RowDifferences(page, {0, 2 * L + 4 * L * (k.perPage - 1), EntryLine(k.perPage), White}), 0);
        EXPECT_EQ(RowDifferences(page, {0, 2 * L + 4 * L * k.perPage, "****  " + std::to_string(k.perPage) + " / 40 ****", Yellow}), 0);
        EXPECT_EQ(RowDifferences(page, {0, 0, Header, Yellow}), 0);
    }
}

TEST_F(PictureListScreenTest, TheScrollBarOnlyUpTo640OrFrom800PixelsWide) {
    struct Case {
        int width, height;
        bool bar;
        int frameBottom, fillBottom;
    };
    AddPictures(22);  // two pages of 11 (14 at 600 pixels high)
    SystemKeys::HoldAlways({Vk::Escape});
    for (const Case& k : {Case{640, 480, true, 475, 240}, Case{700, 480, false, 0, 0},
                          Case{800, 600, true, 595, 5 + 14 * 590 / 22}}) {
        SCOPED_TRACE(k.width);
        SystemKeys::Remove();
        TestSupport::StopSoftwareScreen();
        ASSERT_TRUE(TestSupport::StartSoftwareScreen(k.width, k.height));
        SystemKeys::Install();
        SystemKeys::HoldAlways({Vk::Escape});
        ScreenWidth = k.width;
        ScreenHeight = k.height;
        const ScreenCopy page = Show();
        ASSERT_EQ(page.width, k.width);
        const std::uint32_t frame = DebugScreenTests::Blended(Dark(), 190, Rgb(225, 225, 255));
        const std::uint32_t fill = DebugScreenTests::Blended(Dark(), 190, Rgb(125, 125, 255));
        if (!k.bar) {
            EXPECT_FALSE(page.Has(0, 0, k.width, k.height, frame));
            EXPECT_FALSE(page.Has(0, 0, k.width, k.height, fill));
            continue;
        }
        // The frame (its part below the fill), and the fill of the first page's share from the top.
        const int left = k.width - 20;
        for (const auto& [x, y] : {std::pair{left, k.frameBottom - 1}, {left + 8, k.frameBottom - 1},
                                   {left + 15, k.frameBottom - 1}, {left, k.fillBottom + 10}, {left + 15, k.fillBottom + 10}})
            EXPECT_TRUE(page.Is(x, y, frame)) << page.Where(x, y);
        EXPECT_TRUE(page.Is(left + 8, 6, fill)) << page.Where(left + 8, 6);
        EXPECT_TRUE(page.Is(left + 8, k.fillBottom - 1, fill)) << page.Where(left + 8, k.fillBottom - 1);
        EXPECT_TRUE(page.Is(left + 8, k.fillBottom, Dark())) << page.Where(left + 8, k.fillBottom);
    }
}

}  // namespace
