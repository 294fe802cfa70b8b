// The test play's variable viewer: columns, pages, names, values and its scroll bar, each page read from the
// headless back screen as it is shown against rows and shapes drawn with the library's own calls, driven by the
// system's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Library/Main/DoDada.h"
#include "game/data/Database.h"
#include "game/shell/DebugScreens.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/InputPoll.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/game/debugscreens/ScreenPages.h"
#include "tests/game/input/SystemKeys.h"

using namespace Game;
using DebugScreenTests::Rgb;
using DebugScreenTests::ScreenCopy;
using InputTestSupport::SystemKeys;
namespace Vk = InputTestSupport::Vk;

namespace {

constexpr std::uint32_t GameScreen = Rgb(40, 200, 90);  // what the game showed before the viewer opened
constexpr std::uint32_t Yellow = Rgb(255, 255, 111), White = Rgb(255, 255, 255);

// Each page as it was shown (read at the first pump after its flip), and the polls made before it.
std::vector<ScreenCopy> Pages;
std::vector<int> PollsBefore;
DebugScreenTests::FlipWatch* Flips = nullptr;

int PumpAndKeepPages() {
    if (Flips->Flipped()) {
        Pages.push_back(DebugScreenTests::CopyScreen(ScreenWidth, ScreenHeight));
        PollsBefore.push_back(SystemKeys::polls);
    }
    return SystemKeys::Pump();
}

class VariableViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        Pages.clear();
        PollsBefore.clear();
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
        LiveScreenState().MessageFontSize = 22;
        // Decide goes down on every other poll: each page waits for one press.
        SystemKeys::Install();
        SystemKeys::script = [](int poll, std::set<int>& held) {
            if (poll % 2 == 1) held = {Vk::Return};
        };
        Flips = &flips_;
        SceneClock().pumpMessages = PumpAndKeepPages;
        DebugScreenTests::PaintScreen(ScreenWidth, ScreenHeight, 40, 200, 90);
        flips_ = DebugScreenTests::FlipWatch();
    }
    void TearDown() override {
        SystemKeys::Remove();
        Flips = nullptr;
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
    // The darkened game screen under the viewer.
    static std::uint32_t Dark() { return DebugScreenTests::Blended(GameScreen, 190, 0); }
    // The pixels of one row of `page` (up to the next column) that differ from the row drawn by the library in
    // the viewer's font; -1 when nothing is drawn there.
    static int RowDifferences(const ScreenCopy& page, const DebugScreenTests::TextRow& row) {
        UseErrorReportFont();
        const int result = DebugScreenTests::RowDifferences(page, row.x + 320, Dark(), row);
        RaZod::SetDefaultFontSize(LiveScreenState().MessageFontSize);
        return result;
    }
    static int FontSize() { return RaZod::GetFontSizeOfHandle(RaZod::GetDefaultFontHandle()); }

    DebugScreenTests::FlipWatch flips_;
};

TEST_F(VariableViewerTest, OutsideTestPlayNothingHappens) {
    TestPlayFlag = 0;
    ShowVariableViewer();
    EXPECT_FALSE(flips_.Flipped());
    EXPECT_TRUE(DebugScreenTests::CopyScreen(ScreenWidth, ScreenHeight).Is(0, 0, GameScreen));
    EXPECT_EQ(SystemKeys::polls, 0);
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
    const int graphsBefore = RaZod::CountGraphHandles();
    LiveScreenState().MainInterpreter.mapEventId = 3;
    LiveScreenState().MainInterpreter.commonEventId = -1;
    LiveScreenState().MainInterpreter.line = 5;
    ShowVariableViewer();

    // 44 entries in the first column (rows 20 .. 450), 46 in each further one (0 .. 450), two columns a page.
    ASSERT_EQ(Pages.size(), 4u);
    const auto entry = [](int n, int i) {
        char text[64];
        std::snprintf(text, sizeof text, "* V%d-%02d:%5d(v%d_%d)", n, i, n * 1000 + i, n, i);
        return std::string(text);
    };
    const ScreenCopy& first = Pages[0];
    EXPECT_EQ(RowDifferences(first, {0, 0, "Ev3 CommonEv-1 index5", Yellow}), 0);
    EXPECT_EQ(RowDifferences(first, {0, 10, "* Normal Value-----", Yellow}), 0);
    EXPECT_EQ(RowDifferences(first, {0, 20, entry(0, 0), White}), 0);
    EXPECT_EQ(RowDifferences(first, {0, 450, entry(0, 43), White}), 0);
    EXPECT_EQ(RowDifferences(first, {320, 0, entry(0, 44), White}), 0);
    EXPECT_EQ(RowDifferences(first, {320, 450, entry(0, 89), White}), 0);
    EXPECT_EQ(first.Besides(0, 461, 640, 468, Dark()), 0);  // nothing below the last row
    EXPECT_EQ(RowDifferences(Pages[1], {0, 0, entry(0, 90), White}), 0);
    EXPECT_EQ(RowDifferences(Pages[1], {0, 100, entry(1, 0), White}), 0);
    EXPECT_EQ(RowDifferences(Pages[3], {0, 0, entry(2, 74), White}), 0);
    EXPECT_EQ(RowDifferences(Pages[3], {0, 250, entry(2, 99), White}), 0);
    EXPECT_EQ(Pages[3].Besides(0, 291, 600, 468, Dark()), 0);  // below the three other sections' headers
    // Each page shows the darkened copy of the game screen (not the page before darkened once more); the copy is
    // released and the message font size restored.
    for (const ScreenCopy& page : Pages) EXPECT_TRUE(page.Is(600, 200, Dark())) << page.Where(600, 200);
    EXPECT_EQ(RaZod::CountGraphHandles(), graphsBefore);
    EXPECT_EQ(FontSize(), 22);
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
    ASSERT_EQ(Pages.size(), 1u);
    // Below the two headers of the variables and the string variables.
    EXPECT_EQ(RowDifferences(Pages[0], {0, 30, "* S00:" + std::string(32, 'a') + "(str0)", White}), 0);
    EXPECT_EQ(RowDifferences(Pages[0], {0, 40, "* S01:" + std::string(31, 'b') + "(str1)", White}), 0);
    EXPECT_EQ(RowDifferences(Pages[0], {0, 50, "* S02:short(str2)", White}), 0);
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
    // Decide held since before the viewer opened: no press, only the hold.
    SystemKeys::HoldAlways({Vk::Return});
    SystemKeys::Pump();
    PollInput();
    SystemKeys::polls = 0;
    ShowVariableViewer();
    ASSERT_GE(PollsBefore.size(), 3u);
    PollsBefore.push_back(SystemKeys::polls);
    EXPECT_EQ(PollsBefore[1] - PollsBefore[0], 31);
    for (std::size_t i = 2; i < PollsBefore.size(); ++i) EXPECT_EQ(PollsBefore[i] - PollsBefore[i - 1], 1) << "page " << i - 1;
}

TEST_F(VariableViewerTest, AClosedWindowEndsTheViewerAtOnce) {
    AddType(4, 0);
    AddType(5, 0);
    AddType(6, 0);
    AddType(14, 200);
    RemoveTypesFrom(15);
    LiveVariableStore().variableSets.assign(1, std::vector<std::int32_t>(200, 0));
    SystemKeys::closeAtPump = 1;
    ShowVariableViewer();
    EXPECT_EQ(SceneMode, -1);
    EXPECT_EQ(SystemKeys::polls, 0);
    EXPECT_EQ(Pages.size(), 1u);
    EXPECT_EQ(FontSize(), 22);
}

TEST_F(VariableViewerTest, TheScrollBarOfAnEmptyGameDrawsWithoutADivision) {
    RemoveTypesFrom(0);  // every type missing: T = -13
    ShowVariableViewer();
    ASSERT_EQ(Pages.size(), 1u);
    // The frame drawn at 190 of 255 over the darkened screen; the fill is empty.
    const std::uint32_t frame = DebugScreenTests::Blended(Dark(), 190, Rgb(225, 225, 255));
    EXPECT_EQ(Pages[0].Outline(5, 470, 635, 480, frame), "");

    // Drawn alone over black: the frame, an empty fill, then the fill from index 2 to 5 of 10.
    RaZod::SetDrawingBlendMode(0, 255);
    DebugScreenTests::PaintScreen(ScreenWidth, ScreenHeight, 0, 0, 0);
    DrawViewerScrollBar(0, 0, 0);
    ScreenCopy bar = DebugScreenTests::CopyScreen(ScreenWidth, ScreenHeight);
    EXPECT_EQ(bar.Outline(5, 470, 635, 480, Rgb(225, 225, 255)), "");
    EXPECT_FALSE(bar.Has(0, 0, 640, 480, Rgb(125, 125, 255)));
    DrawViewerScrollBar(2, 5, 10);
    bar = DebugScreenTests::CopyScreen(ScreenWidth, ScreenHeight);
    const int left = 2 * 630 / 10 + 5, right = 5 * 630 / 10 + 5;
    EXPECT_TRUE(bar.Is(left, 475, Rgb(125, 125, 255)));
    EXPECT_TRUE(bar.Is(right - 1, 475, Rgb(125, 125, 255)));
    EXPECT_TRUE(bar.Is(left - 1, 475, 0));
    EXPECT_TRUE(bar.Is(right, 475, 0));
    EXPECT_TRUE(bar.Is(left, 470, Rgb(125, 125, 255)));
    EXPECT_TRUE(bar.Is(left, 479, Rgb(125, 125, 255)));
}

}  // namespace
