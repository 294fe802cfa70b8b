// The test play's variable viewer: columns, pages, names, values and its scroll bar, its shapes and the screen
// copy read from the headless back screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/Database.h"
#include "game/shell/DebugScreens.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellScreenCalls.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/game/debugscreens/ScreenPages.h"

using namespace Game;
using DebugScreenTests::Rgb;

namespace {

struct Text {
    int x, y;
    std::string text;
    int page;
};
std::vector<Text> Texts;
std::vector<std::string> Shapes;  // the filled boxes, flips, releases and font sizes
DebugScreenTests::ScreenCopy LastPage;  // the back screen as the last page was flipped
constexpr std::uint32_t GameScreen = Rgb(40, 200, 90);  // what the game showed before the viewer opened
std::vector<bool> ShowsGameScreen;  // for each page flipped: whether the game screen's copy is under it
int Page = 0;
int Polls = 0;
std::vector<int> TurnPolls;  // the poll on which each wait ended
int PollsThisPage = 0;
bool HoldDecide = false;
int CloseAtPump = -1;
int Pumps = 0;

std::string Box(const char* kind, int x1, int y1, int x2, int y2, int r, int g, int b) {
    char text[128];
    std::snprintf(text, sizeof text, "%s %d %d %d %d (%d %d %d)", kind, x1, y1, x2, y2, r, g, b);
    return text;
}

// Keeps the page as shown and clears the back screen for the next.
void KeepPage() {
    LastPage = DebugScreenTests::CopyScreen(ScreenWidth, ScreenHeight);
    ShowsGameScreen.push_back(LastPage.Is(600, 200, GameScreen));
    DebugScreenTests::PaintScreen(ScreenWidth, ScreenHeight, 0, 0, 0);
}

class VariableViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        Texts.clear();
        Shapes.clear();
        LastPage = {};
        ShowsGameScreen.clear();
        TurnPolls.clear();
        Page = Polls = PollsThisPage = Pumps = 0;
        HoldDecide = false;
        CloseAtPump = -1;
        UiLanguage = 1;
        TestPlayFlag = 1;
        SceneMode = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        LiveInputState().Reset();
        SystemDatabase = Database();
        SystemDatabase.kind = 2;
        LiveVariableStore().variableSets.clear();
        LiveVariableStore().stringVariables.clear();

        auto& c = ShellScreenCalls;
        c.setDefaultFont = [](const char*, int, int, int) { return 0; };
        c.setDefaultFontSize = [](int size) { Shapes.push_back("font size " + std::to_string(size)); return 0; };
        c.setBlendMode = [](int, int) { return 0; };
        c.setModulation = [](int, int, int) { return 0; };
        c.fillBox = [](int x1, int y1, int x2, int y2, int r, int g, int b) {
            Shapes.push_back(Box("fill", x1, y1, x2, y2, r, g, b));
            return 0;
        };
        c.drawText = [](int x, int y, const char* t, int, int, int) {
            Texts.push_back({x, y, t, Page});
            return 0;
        };
        c.flip = [] {
            Shapes.push_back("flip");
            KeepPage();
            return 0;
        };
        c.pollInput = [] {
            InputState& in = LiveInputState();
            in.buttonPressed = {};
            in.buttonHeld = {};
            ++Polls;
            ++PollsThisPage;
            if (HoldDecide) in.buttonHeld[0] = 1;
            else in.buttonPressed[0] = 1;
        };
        SceneClock().pumpMessages = [] { return ++Pumps == CloseAtPump ? 1 : 0; };
        // A wait ends on a poll; the next page starts after it.
        SceneClock().waitMilliseconds = [](int) {};
        LiveScreenState().MessageFontSize = 22;
    }
    void TearDown() override {
        ResetShellScreenCalls();
        UseLibrarySceneClock();
        LiveInputState().Reset();
        SystemDatabase = Database();
        LiveVariableStore().variableSets.clear();
        LiveVariableStore().stringVariables.clear();
        UiLanguage = 0;
        TestPlayFlag = 0;
        SceneMode = 0;
        TestSupport::StopSoftwareScreen();
    }
    // Gives the system database type `type` `rows` rows named "name<i>".
    static void AddType(int type, int rows, const std::string& prefix = "name") {
        auto& db = SystemDatabase;
        if (static_cast<int>(db.typeEntries.size()) <= type) {
            db.typeEntries.resize(static_cast<std::size_t>(type) + 1);
            db.typeDefs.resize(static_cast<std::size_t>(type) + 1);
        }
        db.typeEntries[static_cast<std::size_t>(type)].rows.assign(static_cast<std::size_t>(rows), DatabaseRow());
        auto& names = db.typeDefs[static_cast<std::size_t>(type)].dataNames;
        names.clear();
        for (int i = 0; i < rows; ++i) names.push_back(prefix + std::to_string(i));
    }
    // Hides a type: its row count becomes -1.
    static void RemoveTypesFrom(int type) {
        SystemDatabase.typeEntries.resize(static_cast<std::size_t>(type));
        SystemDatabase.typeDefs.resize(static_cast<std::size_t>(type));
    }
    static std::vector<Text> Entries(const std::string& start) {
        std::vector<Text> out;
        for (const auto& t : Texts)
            if (t.text.rfind(start, 0) == 0) out.push_back(t);
        return out;
    }
};

// The page is counted from the flips: each page ends with one flip.
void CountPagesByFlip() {
    ShellScreenCalls.flip = [] {
        Shapes.push_back("flip");
        KeepPage();
        ++Page;
        return 0;
    };
}

TEST_F(VariableViewerTest, OutsideTestPlayNothingHappens) {
    TestPlayFlag = 0;
    ShowVariableViewer();
    EXPECT_TRUE(Texts.empty());
    EXPECT_TRUE(Shapes.empty());
}

TEST_F(VariableViewerTest, ThreeSetsOfAHundredGoDownTwoColumnsPerPage) {
    AddType(4, 0);
    AddType(5, 0);
    AddType(6, 0);
    for (int n = 0; n < 3; ++n) AddType(14 + n, 100, "v" + std::to_string(n) + "_");
    RemoveTypesFrom(17);
    auto& sets = LiveVariableStore().variableSets;
    sets.assign(10, {});
    for (int n = 0; n < 3; ++n) {
        sets[static_cast<std::size_t>(n)].resize(100);
        for (int i = 0; i < 100; ++i) sets[static_cast<std::size_t>(n)][static_cast<std::size_t>(i)] = n * 1000 + i;
    }
    CountPagesByFlip();
    DebugScreenTests::PaintScreen(ScreenWidth, ScreenHeight, 40, 200, 90);
    const int graphsBefore = RaZod::CountGraphHandles();
    LiveScreenState().MainInterpreter.mapEventId = 3;
    LiveScreenState().MainInterpreter.commonEventId = -1;
    LiveScreenState().MainInterpreter.line = 5;
    ShowVariableViewer();

    const auto entries = Entries("* V");
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_EQ(entries[0].text, "* V0-00:    0(v0_0)");
    EXPECT_EQ(entries[100].text, "* V1-00: 1000(v1_0)");
    EXPECT_EQ(entries[299].text, "* V2-99: 2099(v2_99)");
    // The header at (0, 0), the first section header at (0, 10); entries run down to y 450 in each column.
    EXPECT_EQ(Texts[0].text, "Ev3 CommonEv-1 index5");
    EXPECT_EQ(Texts[1].text, "* Normal Value-----");
    EXPECT_EQ(Texts[1].y, 10);
    EXPECT_EQ(entries[0].y, 20);
    EXPECT_EQ(entries[0].x, 0);
    EXPECT_EQ(entries[43].y, 450);  // 20 .. 450: 44 rows in the first column
    EXPECT_EQ(entries[44].x, 320);
    EXPECT_EQ(entries[44].y, 0);
    EXPECT_EQ(entries[44 + 45].y, 450);  // 0 .. 450: 46 rows in the second column
    EXPECT_EQ(entries[44 + 46].y, 0);    // the third column starts a new page at (0, 0)
    EXPECT_EQ(entries[44 + 46].x, 0);
    EXPECT_EQ(entries[44 + 45].page, 0);
    EXPECT_EQ(entries[44 + 46].page, 1);
    for (const auto& e : entries) {
        EXPECT_LE(e.y, 450);
        EXPECT_LT(e.x, 640);
    }
    // Each page turn draws the copy of the screen again; the copy is released and the font size restored.
    ASSERT_EQ(static_cast<int>(ShowsGameScreen.size()), Page);
    ASSERT_GE(Page, 3);
    for (int page = 0; page < Page; ++page) EXPECT_TRUE(ShowsGameScreen[static_cast<std::size_t>(page)]) << "page " << page;
    EXPECT_EQ(RaZod::CountGraphHandles(), graphsBefore);
    EXPECT_EQ(Shapes.back(), "font size 22");
}

TEST_F(VariableViewerTest, StringValuesShowTheirFirst32BytesOnWholeCharactersAndTheName) {
    AddType(4, 3, "str");
    AddType(5, 0);
    AddType(6, 0);
    RemoveTypesFrom(7);
    auto& strings = LiveVariableStore().stringVariables;
    strings.assign(3, "");
    strings[0] = std::string(40, 'a');
    // 31 ASCII bytes and then a three-byte character across the 32-byte limit.
    strings[1] = std::string(31, 'b') + "\xE3\x81\x82" + "tail";
    strings[2] = "short";
    ShowVariableViewer();
    const auto entries = Entries("* S0");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "* S00:" + std::string(32, 'a') + "(str0)");
    EXPECT_EQ(entries[1].text, "* S01:" + std::string(31, 'b') + "(str1)");
    EXPECT_EQ(entries[2].text, "* S02:short(str2)");
    EXPECT_EQ(CutUtf8ToBytes(std::string(31, 'b') + "\xE3\x81\x82", 32), std::string(31, 'b'));
    EXPECT_EQ(CutUtf8ToBytes(std::string(29, 'b') + "\xE3\x81\x82", 32), std::string(29, 'b') + "\xE3\x81\x82");
}

TEST_F(VariableViewerTest, HoldingDecideTurnsTheFirstPageOnThe31stPollAndLaterPagesAtOnce) {
    AddType(4, 0);
    AddType(5, 0);
    AddType(6, 0);
    AddType(14, 200);
    RemoveTypesFrom(15);
    LiveVariableStore().variableSets.assign(1, std::vector<std::int32_t>(200, 0));
    HoldDecide = true;
    ShellScreenCalls.flip = [] {
        if (Page > 0) TurnPolls.push_back(PollsThisPage);
        PollsThisPage = 0;
        ++Page;
        return 0;
    };
    ShowVariableViewer();
    TurnPolls.push_back(PollsThisPage);
    ASSERT_GE(TurnPolls.size(), 3u);
    EXPECT_EQ(TurnPolls[0], 31);
    for (std::size_t i = 1; i < TurnPolls.size(); ++i) EXPECT_EQ(TurnPolls[i], 1) << "page " << i;
}

TEST_F(VariableViewerTest, AClosedWindowEndsTheViewerAtOnce) {
    AddType(4, 0);
    AddType(5, 0);
    AddType(6, 0);
    AddType(14, 200);
    RemoveTypesFrom(15);
    LiveVariableStore().variableSets.assign(1, std::vector<std::int32_t>(200, 0));
    CloseAtPump = 1;
    ShowVariableViewer();
    EXPECT_EQ(SceneMode, -1);
    EXPECT_EQ(Polls, 0);
    EXPECT_EQ(Shapes.back(), "font size 22");
}

TEST_F(VariableViewerTest, TheScrollBarOfAnEmptyGameDrawsWithoutADivision) {
    RemoveTypesFrom(0);  // every type missing: T = -13
    ShowVariableViewer();
    EXPECT_EQ(LastPage.Outline(5, 470, 635, 480, Rgb(225, 225, 255)), "");
    EXPECT_NE(std::find(Shapes.begin(), Shapes.end(), Box("fill", 5, 470, 5, 480, 125, 125, 255)), Shapes.end());
    Shapes.clear();
    DrawViewerScrollBar(0, 0, 0);
    DrawViewerScrollBar(2, 5, 10);
    EXPECT_EQ(DebugScreenTests::CopyScreen(ScreenWidth, ScreenHeight).Outline(5, 470, 635, 480, Rgb(225, 225, 255)), "");
    ASSERT_EQ(Shapes.size(), 2u);
    EXPECT_EQ(Shapes[0], Box("fill", 5, 470, 5, 480, 125, 125, 255));
    EXPECT_EQ(Shapes[1], Box("fill", 2 * 630 / 10 + 5, 470, 5 * 630 / 10 + 5, 480, 125, 125, 255));
}

}  // namespace
