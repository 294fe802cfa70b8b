// The error report's band over the game screen and its confirmation wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxMask.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameInfo.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellScreenCalls.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "tests/common/SoftwareScreen.h"

using namespace Game;

namespace {

std::vector<std::string> Log;
int Polls = 0;
int Pumps = 0;
int CloseAtPump = -1;
void (*OnPoll)(InputState&, int poll) = nullptr;

class ErrorBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log.clear();
        Polls = Pumps = 0;
        CloseAtPump = -1;
        OnPoll = [](InputState& in, int) { in.buttonPressed[0] = 1; };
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

        auto& c = ShellScreenCalls;
        c.setDefaultFont = [](const char* face, int size, int type, int thickness) {
            Log.push_back(std::string("font ") + face + " " + std::to_string(size) + " " + std::to_string(type) +
                          " " + std::to_string(thickness));
            return 0;
        };
        c.setDefaultFontSize = [](int size) { Log.push_back("font size " + std::to_string(size)); return 0; };
        c.setBlendMode = [](int m, int p) { Log.push_back("blend " + std::to_string(m) + " " + std::to_string(p)); return 0; };
        c.setModulation = [](int, int, int) { return 0; };
        c.fillBox = [](int x1, int y1, int x2, int y2, int r, int g, int b) {
            char text[96];
            std::snprintf(text, sizeof text, "box %d %d %d %d (%d %d %d)", x1, y1, x2, y2, r, g, b);
            Log.push_back(text);
            return 0;
        };
        c.textWidth = [](const char* t) { return static_cast<int>(std::strlen(t)) * 8; };
        c.drawText = [](int x, int y, const char* t, int, int, int) {
            Log.push_back("text " + std::to_string(x) + " " + std::to_string(y) + " " + t);
            return 0;
        };
        c.flip = [] { Log.push_back("flip"); return 0; };
        c.pollInput = [] {
            InputState& in = LiveInputState();
            in.functionKeys = FunctionKeyFlags();
            in.buttonPressed = {};
            in.buttonHeld = {};
            ++Polls;
            OnPoll(in, Polls);
        };
        SceneClock().pumpMessages = [] { return ++Pumps == CloseAtPump ? 1 : 0; };
        SceneClock().waitMilliseconds = [](int) {};
        FunctionKeyServices = FunctionKeyActions();
        FunctionKeyServices.ResetForTitle = [] { Log.push_back("reset"); };
    }
    void TearDown() override {
        ResetShellScreenCalls();
        UseLibrarySceneClock();
        FunctionKeyServices = FunctionKeyActions();
        MainWindowHandle = nullptr;
        LiveInputState().Reset();
        UiLanguage = 0;
        SceneMode = 0;
        ScreenScale = 1;
    }
    static std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const auto& e : Log)
            if (e.rfind("text ", 0) == 0) texts.push_back(e);
        return texts;
    }
};

TEST_F(ErrorBoxTest, DroppedDuringAResetOrTheEnd) {
    SceneReinitRequested = true;
    ReportError(false, "a", "b", "c");
    SceneReinitRequested = false;
    SceneMode = 0;
    ReportError(false, "a", "b", "c");
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(Polls, 0);
    EXPECT_EQ(std::fopen("Game_ErrorLog.txt", "rb"), nullptr);
}

TEST_F(ErrorBoxTest, TheBandShowsEachLineAndSplitsLinesAsWideAsTheScreen) {
    // The transition mask in use is switched off for the band.
    ASSERT_TRUE(TestSupport::StartSoftwareScreen());
    ASSERT_EQ(RaZod::SetupMaskScreen(), 0);
    ASSERT_EQ(RaZod::IsMaskScreenEnabled(), 1);
    const std::string wide(41, 'x');  // 328 pixels: wider than the screen
    ReportError(false, wide + "AB", wide, "short");
    EXPECT_EQ(RaZod::IsMaskScreenEnabled(), 0);
    TestSupport::StopSoftwareScreen();
    const std::vector<std::string> head(Log.begin(), Log.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{std::string("font ") + LocalizeTextUtf8(u"Meiryo") + " 11 2 5", "blend 1 240",
                                              "box 0 192 320 288 (0 50 0)", "blend 0 255"}));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"text 10 200 " + std::string(21, 'x'),
                                                 "text 10 210 " + std::string(20, 'x') + "AB",
                                                 "text 10 234 " + std::string(20, 'x'),
                                                 "text 10 244 " + std::string(21, 'x'), "text 10 260 short"}));
    EXPECT_EQ(Polls, 1);  // a press dismisses at once
    EXPECT_EQ(Log.back(), "font size 22");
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
    ScreenWidth = 40;
    ScreenScale = 1;
    ReportError(false, "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A", "", "");
    EXPECT_EQ(Texts()[0], "text 10 200 \xE3\x81\x82\xE3\x81\x84");
    EXPECT_EQ(Texts()[1], "text 10 210 \xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A");
}

TEST_F(ErrorBoxTest, HoldingButtonOneDismissesAtTheEleventhPoll) {
    OnPoll = [](InputState& in, int) { in.buttonHeld[0] = 1; };
    ReportError(false, "a", "", "");
    EXPECT_EQ(Polls, 11);
    // A release in between starts the count again.
    Polls = 0;
    OnPoll = [](InputState& in, int poll) { in.buttonHeld[0] = poll != 5; };
    ReportError(false, "a", "", "");
    EXPECT_EQ(Polls, 16);
    // The left mouse button too.
    Polls = 0;
    OnPoll = [](InputState& in, int poll) { in.mouseButtonPressed[0] = poll == 3; };
    ReportError(false, "a", "", "");
    EXPECT_EQ(Polls, 3);
    LiveInputState().mouseButtonPressed = {};
}

TEST_F(ErrorBoxTest, F12InsideTheBoxResetsWhenAllowed) {
    OnPoll = [](InputState& in, int) { in.functionKeys.f12Held = in.functionKeys.f12Pressed = 1; };
    F12_Reset = 0;
    ReportError(false, "a", "", "");
    EXPECT_EQ(SceneMode, 1);  // the box ends, nothing is reset
    EXPECT_EQ(Polls, 1);
    F12_Reset = 1;
    ReportError(false, "a", "", "");
    EXPECT_EQ(SceneMode, 0);
    EXPECT_TRUE(SceneReinitRequested);
    EXPECT_NE(std::find(Log.begin(), Log.end(), "reset"), Log.end());
    SceneReinitRequested = false;
}

TEST_F(ErrorBoxTest, AClosedWindowEndsTheGame) {
    for (int closeAt : {1, 2, 5}) {
        SceneMode = 1;
        FrameCommandCounter = 0;
        Pumps = Polls = 0;
        CloseAtPump = closeAt;
        OnPoll = [](InputState&, int) {};
        ReportError(false, "a", "", "");
        EXPECT_EQ(SceneMode, -1) << closeAt;
        EXPECT_EQ(FrameCommandCounter, 5000000) << closeAt;
        EXPECT_EQ(Polls, closeAt <= 2 ? 0 : 2) << closeAt;
    }
}

TEST_F(ErrorBoxTest, WithoutAMainWindowOnlyTheLogHalfRuns) {
    MainWindowHandle = nullptr;
    ReportError(false, "a", "b", "c");
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(Polls, 0);
    EXPECT_EQ(LastErrorText, "a\nb\nc");
}

}  // namespace
