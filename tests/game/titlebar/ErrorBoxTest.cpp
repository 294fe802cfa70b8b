// The error report's band over the game screen and its confirmation wait, read from the headless back screen and
// driven by the system's keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Library/Main/DoDada.h"
#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxMask.h"
#include "game/data/GameInfo.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/MapShellFlags.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/game/debugscreens/ScreenPages.h"
#include "tests/game/input/SystemKeys.h"

using namespace Game;
using DebugScreenTests::Rgb;
using InputTestSupport::SystemKeys;
namespace Vk = InputTestSupport::Vk;

namespace {

constexpr int Width = 640, Height = 480;
constexpr std::uint32_t Background = Rgb(200, 40, 40);

bool Reset = false;

class ErrorBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestSupport::StartSoftwareScreen(Width, Height));
        DebugScreenTests::PaintScreen(Width, Height, 200, 40, 40);
        SystemKeys::Install();
        SystemKeys::HoldAlways({Vk::Return});
        Reset = false;
        UiLanguage = 1;
        SceneMode = 1;
        SceneReinitRequested = false;
        TestPlayFlag = 0;
        ScreenWidth = 321;
        ScreenHeight = 240;
        ScreenScale = 2;
        F12_Reset = 1;
        GameInfo.ByteSettings.assign(35, 1);
        FrameCommandCounter = 0;
        MainWindowHandle = reinterpret_cast<Win32::HWND>(static_cast<std::uintptr_t>(0x10));
        LiveScreenState().MessageFontSize = 22;
        LiveInputState().Reset();
        std::remove("Game_ErrorLog.txt");
        FunctionKeyServices = FunctionKeyActions();
        FunctionKeyServices.ResetForTitle = [] { Reset = true; };
    }
    void TearDown() override {
        SystemKeys::Remove();
        FunctionKeyServices = FunctionKeyActions();
        MainWindowHandle = nullptr;
        LiveInputState().Reset();
        UiLanguage = 0;
        SceneMode = 0;
        ScreenScale = 1;
        TestSupport::StopSoftwareScreen();
    }
    static DebugScreenTests::ScreenCopy Screen() { return DebugScreenTests::CopyScreen(Width, Height); }

    // The band as the library's own calls draw it over the background: the green box at 240 of 255 from row 192
    // to 288 across `bandWidth` pixels, and white rows of text at x 10 in the report's font.
    static DebugScreenTests::ScreenCopy ReferenceBand(int bandWidth, const std::vector<std::pair<int, std::string>>& rows) {
        DebugScreenTests::PaintScreen(Width, Height, 200, 40, 40);
        RaZod::SetDrawingBlendMode(1, 240);
        RaZod::DrawBoxShape(0, 192, bandWidth, 288, RaZod::MakeScreenColorCode(0, 50, 0), 1);
        RaZod::SetDrawingBlendMode(0, 255);
        const int size = RaZod::GetFontSizeOfHandle(RaZod::GetDefaultFontHandle());
        UseErrorReportFont();
        for (const auto& [y, text] : rows)
            RaZod::DrawStringDefaultFont(10, y, text.c_str(), RaZod::MakeScreenColorCode(255, 255, 255),
                                         RaZod::MakeScreenColorCode(0, 0, 0));
        RaZod::SetDefaultFontSize(size);
        return Screen();
    }
    static int ErrorFontWidth(const std::string& text) {
        const int size = RaZod::GetFontSizeOfHandle(RaZod::GetDefaultFontHandle());
        UseErrorReportFont();
        const int width = RaZod::GetStringWidthDefaultFont(text.c_str(), static_cast<int>(text.size()), 0);
        RaZod::SetDefaultFontSize(size);
        return width;
    }
};

TEST_F(ErrorBoxTest, DroppedDuringAResetOrTheEnd) {
    DebugScreenTests::FlipWatch flips;
    SceneReinitRequested = true;
    ReportError(false, "a", "b", "c");
    SceneReinitRequested = false;
    SceneMode = 0;
    ReportError(false, "a", "b", "c");
    EXPECT_FALSE(flips.Flipped());
    EXPECT_TRUE(Screen().Is(5, 200, Background));
    EXPECT_EQ(SystemKeys::polls, 0);
    EXPECT_EQ(std::fopen("Game_ErrorLog.txt", "rb"), nullptr);
}

TEST_F(ErrorBoxTest, TheBandShowsEachLineAndSplitsLinesAsWideAsTheScreen) {
    const std::string wide(100, 'x'), half(50, 'x');
    ASSERT_GE(ErrorFontWidth(wide), 321);  // wider than the screen: two rows
    ASSERT_LT(ErrorFontWidth(half + "AB"), 321);
    // The transition mask in use is switched off for the band.
    ASSERT_EQ(RaZod::SetupMaskScreen(), 0);
    ASSERT_EQ(RaZod::IsMaskScreenEnabled(), 1);
    DebugScreenTests::FlipWatch flips;
    ReportError(false, wide + "AB", wide, "short");
    EXPECT_EQ(RaZod::IsMaskScreenEnabled(), 0);
    EXPECT_TRUE(flips.Flipped());
    const DebugScreenTests::ScreenCopy shown = Screen();
    EXPECT_EQ(SystemKeys::polls, 1);  // a press dismisses at once

    // The report's font stays, at the message size again.
    char16_t face[256] = {};
    int size = 0, thickness = 0, type = 0;
    RaZod::GetFontStateOfHandle(face, &size, &thickness, RaZod::GetDefaultFontHandle(), &type, nullptr, nullptr, nullptr);
    EXPECT_EQ(size, 22);
    EXPECT_EQ(thickness, 5);
    EXPECT_EQ(type, 2);

    // The band covers rows 192 to 287 across the scaled width (320 of 321), over the game screen.
    EXPECT_TRUE(shown.Is(0, 191, Background));
    EXPECT_TRUE(shown.Is(0, 288, Background));
    EXPECT_TRUE(shown.Is(320, 250, Background));
    EXPECT_FALSE(shown.Is(319, 192, Background));
    EXPECT_GT(shown.Besides(10, 200, 320, 230, static_cast<std::uint32_t>(shown.At(319, 287))), 0) << "no text in the band";

    const DebugScreenTests::ScreenCopy expected =
        ReferenceBand(320, {{200, std::string(51, 'x')}, {210, std::string(49, 'x') + "AB"}, {234, half}, {244, half},
                            {260, "short"}});
    EXPECT_TRUE(expected.Is(319, 287, shown.At(319, 287) & 0xFFFFFF)) << shown.Where(319, 287);
    EXPECT_EQ(shown.Differences(expected, 0, 0, Width, Height), 0);
}

// Every printable ASCII character and the marks and letters of the catalogue's rows leave ink in the band where
// the report draws them, and none below or above it: a file name such as "missing_s5.png" reads as it is.
TEST_F(ErrorBoxTest, EachCharacterOfALineIsInkedInsideTheBand) {
    std::vector<std::string> characters;
    for (char c = '!'; c <= '~'; ++c) characters.emplace_back(1, c);
    for (const char* c : {"■", "□", "【", "】", "「", "」", "※", "→", "×", "α", "★", "・", "ー", "、", "。", "ｺ", "ﾓ",
                          "ﾝ", "破", "損", "画", "像", "は", "ァ", "　"})
        characters.emplace_back(c);
    const DebugScreenTests::ScreenCopy empty = ReferenceBand(320, {});
    for (const std::string& c : characters) {
        SCOPED_TRACE(c);
        DebugScreenTests::PaintScreen(Width, Height, 200, 40, 40);
        ReportError(false, c, "", "");
        const DebugScreenTests::ScreenCopy shown = Screen();
        // The full-width space is the one character without ink.
        if (c == "　") {
            EXPECT_EQ(shown.Differences(empty, 0, 0, Width, Height), 0);
            continue;
        }
        EXPECT_GT(shown.Differences(empty, 10, 200, 40, 226), 0) << "no ink in the band";
        EXPECT_EQ(shown.Differences(empty, 0, 0, Width, 192), 0) << "ink above the band";
        EXPECT_EQ(shown.Differences(empty, 0, 288, Width, Height), 0) << "ink below the band";
    }
}

TEST_F(ErrorBoxTest, ALongLineIsCutBetweenCharacters) {
    struct Case {
        std::string line;
        std::size_t at;
    } cases[] = {
        {"abcd", 2},
        {"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A", 6},  // five 3-byte characters: 7 -> 6
        {"a\xE3\x81\x82", 1},                                                  // half 2 is inside the character
        {"ab\xF0\x9F\x98\x80", 2},                                             // a 4-byte character
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitPointNearHalf(c.line), c.at) << c.line;
    // Drawn: "ab" + a 3-byte character + "cd" on a screen 20 pixels wide: split at byte 2, before the character.
    const std::string line = "ab\xC3\xA9\xC3\xA9" "cd";
    ScreenWidth = 20;
    ScreenScale = 1;
    ASSERT_GE(ErrorFontWidth(line), 20);
    ReportError(false, line, "", "");
    const DebugScreenTests::ScreenCopy shown = Screen();
    const DebugScreenTests::ScreenCopy expected = ReferenceBand(20, {{200, "ab\xC3\xA9"}, {210, "\xC3\xA9" "cd"}});
    EXPECT_EQ(shown.Differences(expected, 0, 0, Width, Height), 0);
}

TEST_F(ErrorBoxTest, HoldingButtonOneDismissesAtTheEleventhPoll) {
    // Held since before the report: no press, so the eleventh held poll ends the wait.
    SystemKeys::Pump();
    PollInput();
    SystemKeys::polls = 0;
    ReportError(false, "a", "", "");
    EXPECT_EQ(SystemKeys::polls, 11);
    // A release in between and the key again is a press.
    SystemKeys::script = [](int poll, std::set<int>& held) {
        if (poll != 5) held = {Vk::Return};
    };
    SystemKeys::polls = 0;
    ReportError(false, "a", "", "");
    EXPECT_EQ(SystemKeys::polls, 6);
    // The left mouse button too.
    SystemKeys::HoldOnPoll(3, {Vk::LeftButton});
    SystemKeys::polls = 0;
    ReportError(false, "a", "", "");
    EXPECT_EQ(SystemKeys::polls, 3);
}

TEST_F(ErrorBoxTest, F12InsideTheBoxResetsWhenAllowed) {
    SystemKeys::HoldOnPoll(1, {Vk::F12});
    F12_Reset = 0;
    ReportError(false, "a", "", "");
    EXPECT_EQ(SceneMode, 1);  // the box ends, nothing is reset
    EXPECT_EQ(SystemKeys::polls, 1);
    EXPECT_FALSE(Reset);
    // F12 released and pressed again.
    F12_Reset = 1;
    SystemKeys::polls = 0;
    SystemKeys::HoldOnPoll(2, {Vk::F12});
    DebugScreenTests::FlipWatch flips;
    ReportError(false, "a", "", "");
    EXPECT_EQ(SceneMode, 0);
    EXPECT_TRUE(SceneReinitRequested);
    // What the reset frees waits until the report has unwound: the code that reported may still hold it. The
    // frame loop's next turn of the keys carries it out, once.
    EXPECT_FALSE(Reset);
    LiveInputState().functionKeys = FunctionKeyFlags();
    HandleFunctionKeys();
    EXPECT_TRUE(Reset);
    Reset = false;
    CarryOutDeferredKeyActions();
    EXPECT_FALSE(Reset);
    // The reset blacks out the scaled screen (320 x 240 of 321 x 240) and shows it.
    EXPECT_TRUE(flips.Flipped());
    const DebugScreenTests::ScreenCopy shown = Screen();
    EXPECT_EQ(shown.Outline(0, 0, 320, 240, Rgb(0, 0, 0)), "filled at 159,119 (0)");
    EXPECT_TRUE(shown.Is(320, 100, Background));
    EXPECT_FALSE(shown.Is(100, 240, Rgb(0, 0, 0)));  // the first report's band below
    SceneReinitRequested = false;
}

TEST_F(ErrorBoxTest, F11InsideTheBoxReloadsTheDataOnceTheReportHasUnwound) {
    // In test play F11 reloads the common events and the map, which a running event still holds while it
    // reports; a reset asked for in the same box makes the reload needless (the title pass loads them again).
    static std::vector<std::string> done;
    done.clear();
    FunctionKeyServices.ReloadCommonEventsAndMap = [] { done.push_back("reload"); };
    FunctionKeyServices.ResetForTitle = [] { done.push_back("reset"); };
    TestPlayFlag = 1;
    MapLoaded = 1;
    SystemKeys::HoldOnPoll(1, {Vk::F11});
    ReportError(false, "a", "", "");
    EXPECT_TRUE(SceneReinitRequested);
    EXPECT_TRUE(done.empty());
    // The frame's own pass of the keys follows the report with no poll between: it carries out the reload and
    // does not act on the box's press a second time.
    HandleFunctionKeys();
    EXPECT_EQ(done, std::vector<std::string>{"reload"});

    done.clear();
    SceneReinitRequested = false;
    SystemKeys::polls = 0;
    SystemKeys::HoldOnPoll(2, {Vk::F11});
    ReportError(false, "a", "", "");
    SceneReinitRequested = false;
    SystemKeys::polls = 0;
    SystemKeys::HoldOnPoll(2, {Vk::F12});
    ReportError(false, "b", "", "");
    EXPECT_TRUE(done.empty());
    CarryOutDeferredKeyActions();
    EXPECT_EQ(done, std::vector<std::string>{"reset"});

    // At a report of the title pass no map is entered yet: the reload is dropped (the first frame enters the map
    // from the files just read).
    done.clear();
    MapLoaded = 0;
    SceneReinitRequested = false;
    SystemKeys::polls = 0;
    SystemKeys::HoldOnPoll(2, {Vk::F11});
    ReportError(false, "a", "", "");
    CarryOutDeferredKeyActions();
    EXPECT_TRUE(done.empty());
    SceneReinitRequested = false;
    TestPlayFlag = 0;
}

TEST_F(ErrorBoxTest, AClosedWindowEndsTheGame) {
    SystemKeys::script = nullptr;
    for (int closeAt : {1, 2, 5}) {
        SceneMode = 1;
        FrameCommandCounter = 0;
        SystemKeys::pumps = SystemKeys::polls = 0;
        SystemKeys::closeAtPump = closeAt;
        ReportError(false, "a", "", "");
        EXPECT_EQ(SceneMode, -1) << closeAt;
        EXPECT_EQ(FrameCommandCounter, 5000000) << closeAt;
        EXPECT_EQ(SystemKeys::polls, closeAt <= 2 ? 0 : 2) << closeAt;
    }
}

TEST_F(ErrorBoxTest, WithoutAMainWindowOnlyTheLogHalfRuns) {
    MainWindowHandle = nullptr;
    DebugScreenTests::FlipWatch flips;
    ReportError(false, "a", "b", "c");
    EXPECT_FALSE(flips.Flipped());
    EXPECT_TRUE(Screen().Is(5, 200, Background));
    EXPECT_EQ(SystemKeys::polls, 0);
    EXPECT_EQ(LastErrorText, "a\nb\nc");
}

}  // namespace
