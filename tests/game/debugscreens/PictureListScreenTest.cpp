// The test play's picture list: entries, pages, the filter, the kept page and the scroll bar, its shapes read
// from the headless back screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "game/map/MapState.h"
#include "game/pictures/PictureTable.h"
#include "game/shell/DebugScreens.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellScreenCalls.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/game/debugscreens/ScreenPages.h"

using namespace Game;
using DebugScreenTests::Rgb;

namespace {

struct Text {
    int x, y;
    std::string text;
};
std::vector<Text> Texts;        // of the last page drawn
std::vector<std::string> Shapes;  // the filled boxes of the last page drawn
DebugScreenTests::ScreenCopy LastPage;  // the back screen as the last page was flipped
bool PageEnded = true;          // the next text or box starts a new page
int Flips = 0;
int Polls = 0;
std::function<void(InputState&, int poll)> OnPoll;

std::string Shape(const char* kind, int x1, int y1, int x2, int y2, int r, int g, int b) {
    char text[128];
    std::snprintf(text, sizeof text, "%s %d %d %d %d (%d %d %d)", kind, x1, y1, x2, y2, r, g, b);
    return text;
}

void StartPageIfNew() {
    if (!PageEnded) return;
    PageEnded = false;
    Texts.clear();
    Shapes.clear();
}

class PictureListScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        Texts.clear();
        Shapes.clear();
        LastPage = {};
        PageEnded = true;
        Flips = Polls = 0;
        OnPoll = [](InputState& in, int) { in.buttonPressed[0] = 1; };
        UiLanguage = 1;
        TestPlayFlag = 1;
        SceneMode = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        ChipSize = 32;
        lastPictureListPage = 0;
        ClearFilterKeys();
        LivePictureTable().records.clear();
        LivePictureTable().RebuildIndex();
        LiveMapState().cameraX = LiveMapState().cameraY = 0;

        auto& c = ShellScreenCalls;
        c.setDefaultFont = [](const char*, int, int, int) { return 0; };
        c.setDefaultFontSize = [](int) { return 0; };
        c.setBlendMode = [](int, int) { return 0; };
        c.setModulation = [](int, int, int) { return 0; };
        c.fillBox = [](int x1, int y1, int x2, int y2, int r, int g, int b) {
            StartPageIfNew();
            Shapes.push_back(Shape("fill", x1, y1, x2, y2, r, g, b));
            return 0;
        };
        c.drawText = [](int x, int y, const char* t, int, int, int) {
            StartPageIfNew();
            Texts.push_back({x, y, t});
            return 0;
        };
        // A new page starts after each flip: the flip keeps the screen as shown and clears it for the next page.
        c.flip = [] {
            ++Flips;
            LastPage = DebugScreenTests::CopyScreen(ScreenWidth, ScreenHeight);
            DebugScreenTests::PaintScreen(ScreenWidth, ScreenHeight, 0, 0, 0);
            PageEnded = true;
            return 0;
        };
        c.pollInput = [] {
            InputState& in = LiveInputState();
            in.buttonPressed = {};
            in.buttonHeld = {};
            in.mouseButtonPressed = {};
            in.mouseButtonHeld = {};
            in.dir4Held = in.dir4Pressed = 0;
            in.wheelDelta = 0;
            in.ctrlPressed = 0;
            ++Polls;
            OnPoll(in, Polls);
        };
        SceneClock().pumpMessages = [] { return 0; };
        SceneClock().waitMilliseconds = [](int) {};
    }
    static void ClearFilterKeys() {
        LiveInputState().Reset();
        LiveInputState().shiftHeld = 0;
        LiveInputState().mouseButtonNow = {};
    }
    void TearDown() override {
        ResetShellScreenCalls();
        UseLibrarySceneClock();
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
    static std::vector<std::string> Lines(const std::string& start) {
        std::vector<std::string> out;
        for (const auto& t : Texts)
            if (t.text.rfind(start, 0) == 0) out.push_back(t.text);
        return out;
    }
    static std::string Footer() { return Texts.empty() ? "" : Texts.back().text; }
    // Cancel held on the first poll after `polls` downs.
    static void PressDownThenCancel(int downs) {
        OnPoll = [downs](InputState& in, int poll) {
            if (poll <= downs) in.dir4Pressed = 2;
            else in.buttonHeld[1] = 1;
        };
    }
};

TEST_F(PictureListScreenTest, WithNoPictureOnlyTheHeaderAndAnEmptyFooterAndDecideLeaves) {
    lastPictureListPage = 4;
    ShowPictureListScreen();
    ASSERT_EQ(Texts.size(), 2u);
    EXPECT_EQ(Texts[0].text, "*Picture [Up down key, wheel: switch pages / Cancel,Ctrl: Exit]");
    EXPECT_EQ(Texts[1].text, "****  0 / 0 ****");
    EXPECT_EQ(Texts[1].y, 20);
    EXPECT_EQ(Polls, 1);
    EXPECT_EQ(lastPictureListPage, 0);
    // The bar of an empty list is empty, without a division by 0.
    EXPECT_NE(std::find(Shapes.begin(), Shapes.end(), Shape("fill", 620, 5, 636, 5, 125, 125, 255)), Shapes.end());
}

TEST_F(PictureListScreenTest, OutsideTestPlayNothingIsShown) {
    TestPlayFlag = 0;
    ShowPictureListScreen();
    EXPECT_TRUE(Texts.empty());
    EXPECT_EQ(Polls, 0);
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
    ShowPictureListScreen();
    EXPECT_EQ(Footer(), "****  0 / 0 ****");
    EXPECT_TRUE(Lines("*ID").empty());

    ClearFilterKeys();
    LiveInputState().mouseButtonNow[2] = 1;
    LiveInputState().mouseX = LiveInputState().mouseY = 150;
    ShowPictureListScreen();
    EXPECT_EQ(Footer(), "****  1 / 1 ****");
    ASSERT_EQ(Lines("*ID").size(), 1u);
    EXPECT_EQ(Lines("*ID")[0].rfind("*ID: 2 ", 0), 0u);
}

TEST_F(PictureListScreenTest, LeavingWithCancelKeepsThePageForTheNextOpening) {
    AddPictures(50);  // 11 a page: pages 0 .. 4
    PressDownThenCancel(3);
    ShowPictureListScreen();
    EXPECT_EQ(lastPictureListPage, 3);
    EXPECT_EQ(Footer(), "****  44 / 50 ****");

    OnPoll = [](InputState& in, int) { in.ctrlPressed = 1; };
    ShowPictureListScreen();
    EXPECT_EQ(Lines("*ID")[0].rfind("*ID: 34 ", 0), 0u);
    EXPECT_EQ(lastPictureListPage, 3);

    // Fewer pictures now: the last page.
    LivePictureTable().records.resize(15);
    LivePictureTable().RebuildIndex();
    OnPoll = [](InputState& in, int) { in.mouseButtonHeld[1] = 1; };
    ShowPictureListScreen();
    EXPECT_EQ(Footer(), "****  15 / 15 ****");
    EXPECT_EQ(lastPictureListPage, 1);

    // Decide on the last page leaves and forgets the page.
    OnPoll = [](InputState& in, int) { in.buttonPressed[0] = 1; };
    ShowPictureListScreen();
    EXPECT_EQ(lastPictureListPage, 0);
}

TEST_F(PictureListScreenTest, PagingByWheelUpAndHeldKeys) {
    AddPictures(30);  // pages 0 .. 2
    // Wheel down twice, down once more on the last page does nothing, wheel up, then cancel.
    OnPoll = [](InputState& in, int poll) {
        if (poll <= 2) in.wheelDelta = -1;
        else if (poll == 3) in.dir4Pressed = 2;
        else if (poll == 4) in.wheelDelta = 1;
        else in.buttonHeld[1] = 1;
    };
    ShowPictureListScreen();
    EXPECT_EQ(lastPictureListPage, 1);

    // Decide held: the 13th poll turns to page 1, the next to page 2, the next leaves.
    lastPictureListPage = 0;
    OnPoll = [](InputState& in, int) { in.buttonHeld[0] = 1; };
    Polls = 0;
    ShowPictureListScreen();
    EXPECT_EQ(Polls, 15);
    EXPECT_EQ(lastPictureListPage, 0);

    // Down held on the last page stays until cancel.
    lastPictureListPage = 2;
    OnPoll = [](InputState& in, int poll) {
        if (poll <= 20) in.dir4Held = 2;
        else in.buttonHeld[1] = 1;
    };
    Polls = 0;
    ShowPictureListScreen();
    EXPECT_EQ(Polls, 21);
    EXPECT_EQ(lastPictureListPage, 2);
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
    p.boxRight = 64;
    p.boxBottom = 32;
    ShowPictureListScreen();
    ASSERT_GE(Texts.size(), 5u);
    EXPECT_EQ(Texts[1].text, "*ID: 7  Z:3 / X:75 Y:40 [Center] Size=X:10 Y:20 / File:pic7.png");
    EXPECT_EQ(Texts[2].text, "  Opacity:150 / Angle:0 / Zoom X150％ Y100％ /Frame:rest 1 (Delay:12)");
    EXPECT_EQ(Texts[2].y, 30);
    EXPECT_EQ(Texts[3].text, "  Final [Show] Ev [ Map2 Ev5 / 7index ] / Final [Move] Ev [ Common3]");
    EXPECT_EQ(Texts[3].y, 40);
    EXPECT_EQ(Texts[4].y, 60);  // the footer after one entry of 4 lines
    // The mini-map (u = 16): its frame and the picture's box, filled and outlined; the separator line.
    EXPECT_NE(std::find(Shapes.begin(), Shapes.end(), Shape("fill", 500, 20, 504, 22, 205, 105, 105)), Shapes.end());
    EXPECT_EQ(LastPage.Outline(499, 19, 541, 51, Rgb(155, 155, 155)), "");
    EXPECT_EQ(LastPage.Outline(500, 20, 504, 22, Rgb(255, 105, 105)), "");
    EXPECT_EQ(LastPage.Line(0, 54, 610, 54, Rgb(127, 127, 255)), "");
    EXPECT_FALSE(LastPage.Is(611, 54, Rgb(127, 127, 255)));
}

TEST_F(PictureListScreenTest, AStringPictureShowsLineFeedsAsBackslashNAndIsCutOnAWholeCharacter) {
    PictureRecord& a = AddPicture(1);
    a.isString = 1;
    a.text.source = "ab\ncd";
    PictureRecord& b = AddPicture(2);
    b.isString = 1;
    b.text.source = std::string(149, 'x') + "\xE3\x81\x82" + "tail";
    ShowPictureListScreen();
    const auto lines = Lines("*ID");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "*ID: 1 / X:0 Y:0 [LU] Size=X:10 Y:20 / String:ab\\ncd");
    EXPECT_EQ(lines[1], "*ID: 2 / X:0 Y:0 [LU] Size=X:10 Y:20 / String:" + std::string(149, 'x'));
}

TEST_F(PictureListScreenTest, AFourPointPictureShowsItsCornersAndAQuadrilateral) {
    PictureRecord& p = AddPicture(4);
    p.isFourCorner = 1;
    p.cornerX = p.startCornerX = {0, 160, 0, 160};
    p.cornerY = p.startCornerY = {0, 0, 96, 96};
    ShowPictureListScreen();
    EXPECT_EQ(Texts[1].text, "*ID: 4 / LU[0,0] RU[160,0] LB[0,96] RB[160,96] / Free Transform:pic4.png");
    // The mini-map (u = 16): the corners at (550, 20), (560, 20), (550, 26) and (560, 26), filled by two
    // triangles and edged by four lines.
    EXPECT_EQ(LastPage.Outline(549, 19, 591, 51, Rgb(155, 155, 155)), "");
    EXPECT_TRUE(LastPage.Is(553, 23, Rgb(105, 55, 55))) << LastPage.Where(553, 23);
    EXPECT_TRUE(LastPage.Is(557, 24, Rgb(105, 55, 55))) << LastPage.Where(557, 24);
    EXPECT_EQ(LastPage.Line(550, 20, 560, 20, Rgb(255, 105, 105)), "");
    EXPECT_EQ(LastPage.Line(560, 20, 560, 26, Rgb(255, 105, 105)), "");
    EXPECT_EQ(LastPage.Line(550, 26, 550, 20, Rgb(255, 105, 105)), "");
    EXPECT_FALSE(LastPage.Is(570, 30, Rgb(105, 55, 55)));
}

TEST_F(PictureListScreenTest, EntriesPerPageAndLineHeightFollowTheChipSize) {
    struct Case {
        int chip, scale, perPage, secondEntryY;
    };
    for (const Case& k : {Case{16, 1, 12, 54}, Case{16, 2, 11, 60}, Case{32, 1, 11, 60}}) {
        SCOPED_TRACE("chip " + std::to_string(k.chip) + " scale " + std::to_string(k.scale));
        ChipSize = k.chip;
        ScreenScale = k.scale;
        LivePictureTable().records.clear();
        AddPictures(40);
        OnPoll = [](InputState& in, int) { in.buttonHeld[1] = 1; };
        ShowPictureListScreen();
        const auto lines = Lines("*ID");
        EXPECT_EQ(static_cast<int>(lines.size()), k.perPage);
        EXPECT_EQ(Footer(), "****  " + std::to_string(k.perPage) + " / 40 ****");
        EXPECT_EQ(Texts[4].y, k.secondEntryY);
    }
}

TEST_F(PictureListScreenTest, TheScrollBarOnlyUpTo640OrFrom800PixelsWide) {
    struct Case {
        int width, height;
        bool bar;
        int frameBottom;
        std::string fill;
    };
    AddPictures(22);  // two pages of 11 (14 at 600 pixels high)
    OnPoll = [](InputState& in, int) { in.buttonHeld[1] = 1; };
    for (const Case& k : {Case{640, 480, true, 475, Shape("fill", 620, 5, 636, 240, 125, 125, 255)},
                          Case{700, 480, false, 0, ""},
                          Case{800, 600, true, 595, Shape("fill", 780, 5, 796, 5 + 14 * 590 / 22, 125, 125, 255)}}) {
        SCOPED_TRACE(k.width);
        TestSupport::StopSoftwareScreen();
        ASSERT_TRUE(TestSupport::StartSoftwareScreen(k.width, k.height));
        ScreenWidth = k.width;
        ScreenHeight = k.height;
        ShowPictureListScreen();
        ASSERT_EQ(LastPage.width, k.width);
        const auto& px = LastPage.pixels;
        const bool anyBar = std::find(px.begin(), px.end(), Rgb(225, 225, 255)) != px.end();
        if (!k.bar) {
            EXPECT_FALSE(anyBar);
            continue;
        }
        const int left = k.width - 20;
        EXPECT_EQ(LastPage.Outline(left, 5, left + 16, k.frameBottom, Rgb(225, 225, 255)), "");
        EXPECT_NE(std::find(Shapes.begin(), Shapes.end(), k.fill), Shapes.end());
    }
}

}  // namespace
