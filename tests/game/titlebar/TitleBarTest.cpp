// The frame-rate mode, the frame statistics, the title bar's captions and the script location text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/User32.h"
#include "game/data/TextHelpers.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellSettings.h"
#include "game/shell/TitleBar.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/common/SystemFunctionOverride.h"
#include "tests/game/debugscreens/ScreenPages.h"

using namespace Game;

namespace {

int NowMs = 1000;
std::uint64_t NowUs = 0;
Win32::POINT CursorOnDesktop{0, 0};

// The system's pointer, as the library asks for it.
Win32::BOOL FakeGetCursorPos(Win32::POINT* p) {
    *p = CursorOnDesktop;
    return 1;
}

// The caption the library holds for its window, as UTF-8.
std::string Caption() { return Utf16ToUtf8String(RaZod::WindowData.WindowTitle); }

// The library's window magnification (there is no window: only the setting changes), windowed.
void SetMagnification(double m) {
    RaZod::ChangeWindowMode(1);
    RaZod::SetWindowMagnification(m, -1);
}

class TitleBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTitleBarState();
        NowMs = 1000;
        NowUs = 0;
        SetMagnification(1.0);
        RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
        RaZod::SetMainWindowTitle("TitleBarTest");  // a window made later takes it as its class name: never empty
        SceneClock().tickMilliseconds = [] { return NowMs; };
        SceneClock().tickMicroseconds = [] { return NowUs; };
        UiLanguage = 1;
        TestPlayFlag = 0;
        ScreenScale = 1;
        CaptionMode = -10;
        FrameCommandCounter = 0;
        GameInfo.TextSettings.assign(13, "");
        GameInfo.TextSettings[0] = "Demo";
        GameInfo.ByteSettings.assign(35, 1);
        LiveScreenSystem().MouseClipAllowed = 0;
        LiveScreenState() = ScreenState();
        SetFpsMode(0);
    }
    void TearDown() override {
        UseLibrarySceneClock();
        SetMagnification(1.0);
        UiLanguage = 0;
    }
    void Frame(int ms = 16) {
        NowMs += ms;
        UpdateTitleBarAndOverlay();
    }
    std::string Last() const { return Caption(); }
};

TEST_F(TitleBarTest, SetFpsModeClampsWhatItStoresButNotWhatItAnswers) {
    struct Case {
        int in, stored, answer;
        float factor;
    } cases[] = {{-3, 0, 0, 1.0f}, {7, 2, 7, 0.25f}, {1, 1, 1, 0.5f}, {2, 2, 2, 0.25f}, {0, 0, 0, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(SetFpsMode(c.in), c.answer) << c.in;
        EXPECT_EQ(LiveScreenState().FpsMode, c.stored) << c.in;
        EXPECT_EQ(CurrentFpsMode(), c.stored) << c.in;
        EXPECT_EQ(FrameSkip, c.stored) << c.in;
        EXPECT_FLOAT_EQ(LiveScreenState().ReservedFloat, c.factor) << c.in;
    }
}

TEST_F(TitleBarTest, SystemVariable33GoesThroughSetFpsMode) {
    InstallTitleBar();
    SetSystemVariable(LiveVariableStore(), 33, 9);
    EXPECT_EQ(LiveScreenState().FpsMode, 2);
    EXPECT_FLOAT_EQ(LiveScreenState().ReservedFloat, 0.25f);
    SetSystemVariable(LiveVariableStore(), 33, 0);
}

TEST_F(TitleBarTest, FrameStatisticsCountHalfSecondsAndPlaySeconds) {
    LiveScreenState().PlaySeconds = 10;
    UpdateFrameStatistics(true);  // the first call starts both clocks
    for (int i = 0; i < 60; ++i) {
        NowMs += 17;  // 1020 ms in all
        UpdateFrameStatistics(true);
    }
    // Two half-second samples of 30 (and the frame at the start) give the frames of the last second.
    EXPECT_GE(UpdateFrameStatistics(false), 58);
    EXPECT_LE(UpdateFrameStatistics(false), 61);
    EXPECT_EQ(LiveScreenState().MeasuredFps, UpdateFrameStatistics(false));
    EXPECT_EQ(LiveScreenState().PlaySeconds, 11);
    EXPECT_EQ(LiveScreenState().ReservedInt, 20);
    NowMs += 2500;  // two whole seconds more in one step
    UpdateFrameStatistics(false);
    EXPECT_EQ(LiveScreenState().PlaySeconds, 13);
    EXPECT_EQ(LiveScreenState().ReservedInt, 520);
}

TEST_F(TitleBarTest, CaptionModesGiveTheNormalAndTheInformationCaption) {
    Frame();
    EXPECT_EQ(Last(), "Demo      F4:Change Display / F8:Change Info");
    EXPECT_EQ(CaptionMode, 0);
    RaZod::SetMainWindowTitle("kept");
    Frame();
    EXPECT_EQ(Last(), "kept");  // nothing changed: the caption is not set again
    CaptionMode = 1;  // F8
    Frame();
    EXPECT_EQ(Last(), "[ScreenFPS0/InnerFPS0] [High Spec/Smooth(Change w/ F5)]   F8:Change Info");
    CaptionMode = 0;  // F8 again: differs from the 1 last applied
    Frame();
    EXPECT_EQ(Last(), "Demo      F4:Change Display / F8:Change Info");
    // With the cursor lock allowed, its state shows; -10 rebuilds at once.
    LiveScreenSystem().MouseClipAllowed = 1;
    LiveScreenSystem().MouseClipMode = 0;
    CaptionMode = -10;
    Frame();
    EXPECT_EQ(Last(), "Demo      F4:Change Display / F8:Change Info / F9:Mouse Lock[OFF]");
    LiveScreenSystem().MouseClipAllowed = 0;
    LiveScreenSystem().MouseClipMode = 1;
}

TEST_F(TitleBarTest, MagnificationNoticeCountsDownAndEndsAtOnceAtOne) {
    CaptionMode = 0;
    Frame();
    Frame();
    RaZod::SetMainWindowTitle("TitleBarTest");
    SetMagnification(2.0);
    Frame();
    EXPECT_NE(Last().find("[ 3 s ]"), std::string::npos) << Last();
    Frame(1000);
    EXPECT_NE(Last().find("[ 2 s ]"), std::string::npos) << Last();
    Frame(1000);
    EXPECT_NE(Last().find("[ 1 s ]"), std::string::npos) << Last();
    Frame(1000);  // 0 s: the caption comes back
    EXPECT_NE(Last().find("F4:Change Display"), std::string::npos) << Last();
    // A new notice, ended by going back to 1.0.
    SetMagnification(3.0);
    Frame();
    EXPECT_NE(Last().find("[ 3 s ]"), std::string::npos) << Last();
    SetMagnification(1.0);
    Frame();
    EXPECT_NE(Last().find("F4:Change Display"), std::string::npos) << Last();
}

TEST_F(TitleBarTest, PerformanceCaptionShowsMousePositionInGamePixelsAndTheGraphCount) {
    // The pointer at (300, 101) of the screen, seen through the system's cursor position; the graphs are the
    // library's, on the headless software screen.
    ASSERT_TRUE(TestSupport::StartSoftwareScreen());
    CursorOnDesktop = {300, 101};
    Win32::ClientToScreen(RaZod::GetMainWindowHandle(), &CursorOnDesktop);
    auto cursor = SYSTEM_FUNCTION_OVERRIDE(GetCursorPos, &FakeGetCursorPos);
    const int graphs[] = {RaZod::CreateDrawableGraph(8, 8, 0), RaZod::CreateDrawableGraph(8, 8, 0)};
    const int count = RaZod::CountGraphHandles();
    EXPECT_GE(count, 2);

    TestPlayFlag = 1;
    ScreenScale = 2;
    CaptionMode = 1;
    RecordUpdateDuration(30000);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_NE(Last().find("MouseX150 Y50/Sprite" + std::to_string(count) + " "), std::string::npos) << Last();
    EXPECT_NE(Last().find("<NoSkip>"), std::string::npos) << Last();
    EXPECT_NE(Last().find("=30.0ms||||||||||@@@@@"), std::string::npos) << Last();
    EXPECT_EQ(CaptionMode, 1);
    // One graph fewer shows at the next caption.
    RaZod::ReleaseGraphHandle(graphs[1]);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_NE(Last().find("/Sprite" + std::to_string(count - 1) + " "), std::string::npos) << Last();

    RaZod::ReleaseGraphHandle(graphs[0]);
    cursor.Restore();
    TestSupport::StopSoftwareScreen();
}

TEST_F(TitleBarTest, F8HeldInTestPlayLaysTheDebugOverlayOverTheFrame) {
    using DebugScreenTests::Rgb;
    constexpr std::uint32_t game = Rgb(40, 200, 90);
    ASSERT_TRUE(TestSupport::StartSoftwareScreen(640, 480));
    DebugScreenTests::PaintScreen(640, 480, 40, 200, 90);
    ScreenWidth = 640;
    ScreenHeight = 480;
    Frame();
    EXPECT_TRUE(DebugScreenTests::CopyScreen(640, 480).Is(320, 240, game));  // not held
    LiveInputState().functionKeys.f8Held = 1;
    TestPlayFlag = 0;
    Frame();
    EXPECT_TRUE(DebugScreenTests::CopyScreen(640, 480).Is(320, 240, game));  // only in test play
    TestPlayFlag = 1;
    Frame();
    LiveInputState().functionKeys.f8Held = 0;
    const DebugScreenTests::ScreenCopy shown = DebugScreenTests::CopyScreen(640, 480);

    // The frame darkened at 180 of 255, its lower part from row 300 once more at 120.
    const std::uint32_t dark = DebugScreenTests::Blended(game, 180, 0);
    const std::uint32_t darker = DebugScreenTests::Blended(dark, 120, 0);
    EXPECT_TRUE(shown.Is(630, 200, dark)) << shown.Where(630, 200);
    EXPECT_TRUE(shown.Is(630, 299, dark)) << shown.Where(630, 299);
    EXPECT_TRUE(shown.Is(630, 300, darker)) << shown.Where(630, 300);
    EXPECT_TRUE(shown.Is(639, 479, darker)) << shown.Where(639, 479);
    // The headings in the report's font: "[Debug Data]" at the top left, the running parallel commons at row 22
    // and the running events at row 37, in light red.
    UseErrorReportFont();
    const auto heading = [&](int y, const std::string& text) {
        const int width = RaZod::GetStringWidthDefaultFont(text.c_str(), static_cast<int>(text.size()), 0);
        EXPECT_GT(width, 20) << text;
        return DebugScreenTests::TextDifferences(shown, 0, y, width - 2, y + 12, dark,
                                                 {{0, y, text, Rgb(255, 120, 120)}});
    };
    EXPECT_EQ(heading(0, "[Debug Data]"), 0);
    EXPECT_EQ(heading(22, "[Common Parallel Process]"), 0);
    EXPECT_EQ(heading(37, "[Processing Event]"), 0);
    RaZod::SetDefaultFontSize(LiveScreenState().MessageFontSize);
    TestSupport::StopSoftwareScreen();
}

TEST_F(TitleBarTest, UpdateBarText) {
    EXPECT_EQ(UpdateBarText(30000), "30.0ms||||||||||@@@@@");
    EXPECT_EQ(UpdateBarText(0), "0.0ms");
    EXPECT_EQ(UpdateBarText(-5), "0.0ms");
    EXPECT_EQ(UpdateBarText(3450), "3.4ms|||");
    // Long frames: 10 "|", 6 "@" (12..24... up to 24), then "*" for 30, 35 ... until 21 signs.
    EXPECT_EQ(UpdateBarText(200000), "200.0ms||||||||||@@@@@******");
    UiLanguage = 0;
    EXPECT_EQ(UpdateBarText(30000), "30.0ms||||||||||■■■■■");
}

TEST(FormatInterpreterLocationTest, Spacing) {
    EventInterpreter common;
    common.mapEventId = -1;
    common.commonEventId = 12;
    common.line = 2;
    EXPECT_EQ(FormatInterpreterLocation(common, true), "Common12 line2");

    EventInterpreter map;
    map.mapEventId = 3;
    map.commonEventId = -1;
    map.line = 7;
    EventInterpreter& child = map.children.emplace_back();
    child.parent = &map;
    child.mapEventId = -1;
    child.commonEventId = 4;
    child.line = 1;
    EXPECT_EQ(FormatInterpreterLocation(map, false), "Ev3  line6 -> \r\nCommon4 line1");
    EXPECT_EQ(FormatInterpreterLocation(child, true), "Common4 line1 <- \r\nEv3  line6");
    EXPECT_EQ(FormatInterpreterLocation(child, false), "Ev3  line6 -> \r\nCommon4 line1");
}

}  // namespace
