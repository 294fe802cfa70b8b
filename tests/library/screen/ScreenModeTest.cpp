// Tests of screen modes, the full-screen display-mode choice and fit rectangle, coordinate mapping, the flip's
// answers around start-up, and the black presents after a display-mode change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/user/DisplaySettings.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PrivateRuntimeFolder.h"

using namespace RaZod;

namespace {

class ScreenMode : public ::testing::Test {
protected:
    void SetUp() override {
        GraphicsSys = GraphicsSystemState{};
        for (GraphicsBackEnd& b : GraphicsBackEnds) b = GraphicsBackEnd{};
    }
    void TearDown() override {
        ReleaseDisplayInformation();
        GraphicsSys = GraphicsSystemState{};
    }
    // One display of the given modes (allocated as the display table is).
    void SetDisplay(std::vector<DisplayModeRecord> modes, int desktopWidth = 1024, int desktopHeight = 768) {
        ReleaseDisplayInformation();
        auto* table = static_cast<DisplayInfoRecord*>(
            Win32::HeapAlloc(Win32::GetProcessHeap(), Win32::HEAP_ZERO_MEMORY, sizeof(DisplayInfoRecord)));
        table->Primary = 1;
        table->Width = table->DesktopWidth = desktopWidth;
        table->Height = table->DesktopHeight = desktopHeight;
        table->ColorDepth = 32;
        table->RefreshRate = 60;
        table->ModeCount = static_cast<int>(modes.size());
        table->Modes = static_cast<DisplayModeRecord*>(
            Win32::HeapAlloc(Win32::GetProcessHeap(), 0, sizeof(DisplayModeRecord) * (modes.size() + 1)));
        if (!modes.empty()) std::memcpy(table->Modes, modes.data(), sizeof(DisplayModeRecord) * modes.size());
        GraphicsSys.DisplayInfo = table;
        GraphicsSys.DisplayCount = 1;
    }
    static void Choose(int mode) {
        GraphicsSys.FullScreenResolutionModeRequested = mode;
        ChooseFullScreenDisplayMode();
    }
    static std::vector<int> Chosen() {
        const GraphicsSystemState& g = GraphicsSys;
        return {g.FullScreenModeWidth, g.FullScreenModeHeight, g.FullScreenModeDepth, g.FullScreenResolutionMode};
    }
};

TEST_F(ScreenMode, FitRectanglesKeepTheAspectCentred) {
    const struct {
        int displayWidth, displayHeight;
        Win32::RECT fit;
    } cases[] = {
        {1920, 1080, {240, 0, 1680, 1080}},
        {1280, 1024, {0, 32, 1280, 992}},
        {640, 480, {0, 0, 640, 480}},
        {1600, 1200, {0, 0, 1600, 1200}},
    };
    for (const auto& c : cases) {
        GraphicsSys.ScreenWidth = 640;
        GraphicsSys.ScreenHeight = 480;
        GraphicsSys.FullScreenResolutionMode = 3;
        GraphicsSys.FullScreenModeWidth = c.displayWidth;
        GraphicsSys.FullScreenModeHeight = c.displayHeight;
        ComputeFullScreenFitRect();
        const Win32::RECT& f = GraphicsSys.FitRect;
        EXPECT_EQ(f.left, c.fit.left) << c.displayWidth;
        EXPECT_EQ(f.top, c.fit.top) << c.displayWidth;
        EXPECT_EQ(f.right, c.fit.right) << c.displayWidth;
        EXPECT_EQ(f.bottom, c.fit.bottom) << c.displayWidth;
    }
    // Positions map both ways through the fit rectangle of 1920 x 1080.
    GraphicsSys.FullScreenModeWidth = 1920;
    GraphicsSys.FullScreenModeHeight = 1080;
    ComputeFullScreenFitRect();
    int x = 0, y = 0;
    MapWindowPosToScreen(240 + 720, 540, &x, &y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    MapDisplayPosToScreen(320, 240, &x, &y);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 540);
    GraphicsSys.FullScreenResolutionMode = 2;
    GraphicsSys.ScreenOffsetX = 5;
    MapWindowPosToScreen(100, 50, &x, &y);
    EXPECT_EQ(x, 95);
    EXPECT_EQ(y, 50);
    x = y = 77;
    GraphicsSys.FullScreenResolutionMode = 4;  // unknown: outputs untouched
    MapWindowPosToScreen(100, 50, &x, &y);
    EXPECT_EQ(x, 77);
}

TEST_F(ScreenMode, SettingsBeforeStartUpAreStored) {
    EXPECT_EQ(ChangeScreenMode(800, 600, 24, 0), -1);
    EXPECT_EQ(ChangeScreenMode(0, 600, 16, 0), -1);
    EXPECT_EQ(ChangeScreenMode(1024, 768, 0, 0), 0);
    int w = 0, h = 0, depth = 0;
    GetScreenModeValues(&w, &h, &depth);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(depth, 16);
    GetMainScreenSize(&w, &h);
    EXPECT_EQ(w, 1024);
    Window_GetMainScreenSize(&w, &h);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(SetEmulation320x240(1), 0);
    EXPECT_EQ(ChangeScreenMode(1000, 900, 32, 0), 0);
    GetScreenModeValues(&w, &h, &depth);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(GraphicsSys.ScalingFilterMode, 1);
    // Without the library the flip has nothing to show; the vertical-sync setting is open.
    EXPECT_EQ(FlipScreen(), -1);
    EXPECT_EQ(SetFlipWaitsForVSync(0), 0);
    EXPECT_EQ(GetFlipWaitsForVSync(), 0);
    EXPECT_EQ(SetFlipWaitsForVSync(1), 0);
    EXPECT_EQ(GetFlipWaitsForVSync(), 1);
}

TEST_F(ScreenMode, FullScreenModeChoices) {
    GraphicsSys.ScreenWidth = 640;
    GraphicsSys.ScreenHeight = 480;
    GraphicsSys.ColorBitDepth = 32;
    SetDisplay({{800, 600, 32, 60}, {1280, 960, 16, 60}, {1280, 960, 32, 60}, {1920, 1440, 32, 60}, {1920, 1080, 32, 60}});
    // Mode 2: the smallest whole multiple in the screen's depth; a multiple above 1 scales (mode 3).
    Choose(2);
    EXPECT_EQ(Chosen(), (std::vector<int>{1280, 960, 32, 3}));
    // The screen size itself stays mode 2.
    SetDisplay({{1280, 960, 32, 60}, {640, 480, 32, 60}});
    Choose(2);
    EXPECT_EQ(Chosen(), (std::vector<int>{640, 480, 32, 2}));
    // A refresh rate that no mode has: the smallest multiple of the depth.
    GraphicsSys.RefreshRate = 75;
    Choose(2);
    EXPECT_EQ(Chosen(), (std::vector<int>{640, 480, 32, 3}));
    GraphicsSys.RefreshRate = 0;
    // Only another depth: that one.
    SetDisplay({{1280, 960, 16, 60}});
    Choose(2);
    EXPECT_EQ(Chosen(), (std::vector<int>{1280, 960, 16, 3}));
    // No multiple at all: as mode 1 (the desktop, which holds the screen).
    SetDisplay({{1000, 700, 32, 60}}, 1366, 768);
    Choose(2);
    EXPECT_EQ(Chosen(), (std::vector<int>{1366, 768, 32, 1}));
    // Mode 1 with a desktop smaller than the screen: the largest mode (mode 3).
    SetDisplay({{800, 600, 32, 60}, {1024, 768, 32, 60}}, 600, 400);
    Choose(1);
    EXPECT_EQ(Chosen(), (std::vector<int>{1024, 768, 32, 3}));
    // Mode 3: the largest in the screen's depth when it is as large as any, else the largest of all.
    SetDisplay({{1920, 1080, 32, 60}, {1920, 1080, 16, 60}, {1280, 1024, 32, 60}});
    Choose(3);
    EXPECT_EQ(Chosen(), (std::vector<int>{1920, 1080, 32, 3}));
    SetDisplay({{1920, 1080, 32, 60}, {2560, 1600, 16, 60}});
    Choose(3);
    EXPECT_EQ(Chosen(), (std::vector<int>{2560, 1600, 16, 3}));
    SetDisplay({});
    Choose(3);
    EXPECT_EQ(Chosen(), (std::vector<int>{-1, -1, -1, 3}));
    // Display queries over the table.
    EXPECT_EQ(CountDisplays(), 1);
    EXPECT_EQ(SelectDisplay(1), -1);
    EXPECT_EQ(SelectDisplay(0), 0);
    EXPECT_EQ(CountDisplayModes(1), -1);
    const DisplayModeRecord bad = GetEnumeratedDisplayMode(0, 0);
    EXPECT_EQ(bad.Width, -1);
    EXPECT_EQ(bad.RefreshRate, -1);
}

// The start-up's display-mode check in full screen at a chosen resolution.
TEST_F(ScreenMode, TheStartUpLooksForTheConfiguredModeAmongTheDisplays) {
    Win32::Stub_SetDebugOutputHook(TestSupport::CaptureLog);
    ChangeWindowMode(0);
    const struct {
        const char* Name;
        int Width, Height, Depth, Software;
        std::vector<DisplayModeRecord> Modes;
        int Result, SettingLines, NoModeLines, DepthAfter;
    } cases[] = {
        {"present", 800, 600, 32, 0, {{640, 480, 32, 60}, {800, 600, 32, 60}}, 0, 1, 0, 32},
        {"only at another depth", 800, 600, 16, 0, {{800, 600, 32, 60}}, -1, 1, 1, 16},
        {"default becomes 32-bit", 640, 480, 16, 0, {{640, 480, 32, 60}}, 0, 2, 1, 32},
        {"default drawn by software onto 32 bits", 640, 480, 16, 1, {{640, 480, 32, 60}}, 0, 2, 1, 16},
        {"default missing in 32 bits too", 640, 480, 16, 0, {{1024, 768, 32, 60}}, -1, 2, 2, 32},
        {"default missing, software", 640, 480, 16, 1, {{1024, 768, 32, 60}}, -1, 2, 2, 16},
        {"default present", 640, 480, 16, 0, {{640, 480, 16, 60}}, 0, 1, 0, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TestSupport::ClearCapturedLog();
        GraphicsSys.FullScreenResolutionModeRequested = GraphicsSys.FullScreenResolutionMode = 3;
        GraphicsSys.SoftwareRequest = c.Software;
        ASSERT_EQ(ChangeScreenMode(c.Width, c.Height, c.Depth, 75), 0);
        SetDisplay(c.Modes);
        EXPECT_EQ(CheckFullScreenDisplayMode(), c.Result);
        EXPECT_EQ(TestSupport::CountInLog(u"設定されている画面設定 "), c.SettingLines);
        EXPECT_EQ(TestSupport::CountInLog(u"対応している画面モードなし"), c.NoModeLines);
        int w = 0, h = 0, depth = 0;
        GetScreenModeValues(&w, &h, &depth);
        EXPECT_EQ(depth, c.DepthAfter);
        EXPECT_EQ(w, c.Width);
        EXPECT_EQ(GraphicsSys.RefreshRate, 75);
    }
    // The first line names the configuration as it was.
    EXPECT_EQ(TestSupport::CountInLog(u"設定されている画面設定 640x480 16bit color"), 1);
    EXPECT_EQ(TestSupport::CountInLog(u"設定されている画面設定 640x480 32bit color"), 0);
    // A window, or full screen on the desktop's own mode, needs no check.
    for (const int mode : {0, 3}) {
        ChangeWindowMode(mode == 3 ? 1 : 0);
        GraphicsSys.FullScreenResolutionMode = mode;
        TestSupport::ClearCapturedLog();
        EXPECT_EQ(CheckFullScreenDisplayMode(), 0);
        EXPECT_EQ(TestSupport::CountInLog(u"設定されている画面設定"), 0);
    }
    ChangeWindowMode(1);
    Win32::Stub_SetDebugOutputHook(nullptr);
}

TEST_F(ScreenMode, SelectingTheDisplayUnderTheCursor) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    Win32::POINT cursor{};
    Win32::GetCursorPos(&cursor);
    SetDisplay({{640, 480, 32, 60}});
    // Two displays: the second holds the cursor (left and top inclusive, right and bottom exclusive).
    auto* table = static_cast<DisplayInfoRecord*>(
        Win32::HeapAlloc(Win32::GetProcessHeap(), Win32::HEAP_ZERO_MEMORY, sizeof(DisplayInfoRecord) * 2));
    table[0] = *static_cast<DisplayInfoRecord*>(GraphicsSys.DisplayInfo);
    table[0].Left = cursor.x - 100;
    table[0].Right = cursor.x;  // ends just before the cursor
    table[0].Top = cursor.y - 10;
    table[0].Bottom = cursor.y + 10;
    table[1].Left = cursor.x;
    table[1].Right = cursor.x + 50;
    table[1].Top = cursor.y;
    table[1].Bottom = cursor.y + 1;
    Win32::HeapFree(Win32::GetProcessHeap(), 0, GraphicsSys.DisplayInfo);
    GraphicsSys.DisplayInfo = table;
    GraphicsSys.DisplayCount = 2;
    EXPECT_EQ(SelectDisplay(-1), 0);
    EXPECT_EQ(GraphicsSys.DisplayIndex, 1);
    EXPECT_EQ(GraphicsSys.DisplayChosenFlag, 1);
    EXPECT_EQ(SelectDisplay(2), -1);  // the number of displays
    table[1].Left = cursor.x + 1;      // now no display holds it
    EXPECT_EQ(SelectDisplay(-1), -1);
}

TEST_F(ScreenMode, TheDisplayTableComesFromTheSystem) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(CollectDisplayInformation(), 0);
    ASSERT_GE(CountDisplays(), 1);
    const auto* table = static_cast<const DisplayInfoRecord*>(GraphicsSys.DisplayInfo);
    EXPECT_EQ(table[0].Primary, 1);
    EXPECT_GT(table[0].Width, 0);
    EXPECT_EQ(table[0].DeviceName[0], u'\\');
    ASSERT_GE(CountDisplayModes(0), 1);
    const DisplayModeRecord m = GetEnumeratedDisplayMode(0, 0);
    EXPECT_GT(m.Width, 0);
    EXPECT_GE(m.ColorDepth, 16);
}

// Full screen at 640 x 480 in 16 bits starts on the display stand-in's own modes: the configured mode is looked
// for, and when the display has none in 16 bits the screen becomes 32-bit, unless the software renderer draws
// it onto a 32-bit mode.
TEST(ScreenModeWithLibrary, TheDefaultModeIsCheckedAgainstTheDisplayAtStartUp) {
    TestSupport::UsePrivateRuntimeFolder();
    setenv("RAZOD_JOYPADS", "virtual", 1);
    Win32::Stub_SetDebugOutputHook(TestSupport::CaptureLog);
    for (const int software : {0, 1}) {
        SCOPED_TRACE(software);
        GraphicsSys = GraphicsSystemState{};
        for (GraphicsBackEnd& b : GraphicsBackEnds) b = GraphicsBackEnd{};
        ChangeWindowMode(0);
        SetRunWhileInactiveFlag(1);
        RequestHardwareRendering(software ? 0 : 1);
        ASSERT_EQ(ChangeScreenMode(640, 480, 16, 0), 0);
        ASSERT_EQ(SelectFullScreenResolutionPolicy(3), 0);
        // What the stand-in's display offers.
        ASSERT_EQ(CollectDisplayInformation(), 0);
        bool has16 = false, has32 = false;
        for (int i = 0; i < CountDisplayModes(0); ++i) {
            const DisplayModeRecord m = GetEnumeratedDisplayMode(i, 0);
            has16 = has16 || (m.Width == 640 && m.Height == 480 && m.ColorDepth == 16);
            has32 = has32 || (m.Width == 640 && m.Height == 480 && m.ColorDepth == 32);
        }
        TestSupport::ClearCapturedLog();
        ASSERT_EQ(InitializeLibrary(), 0);
        const bool twice = !has16;
        // The software renderer's second look is again for 640 x 480 at 16 bits, now taking a 32-bit mode too.
        EXPECT_EQ(TestSupport::CountInLog(u"設定されている画面設定 640x480 16bit color"), twice && software ? 2 : 1);
        EXPECT_EQ(TestSupport::CountInLog(u"対応している画面モードなし"), has16 ? 0 : (has32 ? 1 : 2));
        EXPECT_EQ(TestSupport::CountInLog(u"設定されている画面設定 640x480 32bit color"), twice && !software ? 1 : 0);
        int depth = 0;
        GetScreenModeValues(nullptr, nullptr, &depth);
        EXPECT_EQ(depth, twice && !software ? 32 : 16);
        EXPECT_EQ(TerminateLibrary(), 0);
    }
    Win32::Stub_SetDebugOutputHook(nullptr);
    RequestHardwareRendering(1);
    ChangeWindowMode(1);
    SelectFullScreenResolutionPolicy(0);
}

// The library in full screen with the largest display mode: the display change makes the next ten presents
// paint the display black first.
TEST(ScreenModeWithLibrary, TenBlackPresentsAfterADisplayChange) {
    TestSupport::UsePrivateRuntimeFolder();
    setenv("RAZOD_JOYPADS", "virtual", 1);
    GraphicsSys = GraphicsSystemState{};
    for (GraphicsBackEnd& b : GraphicsBackEnds) b = GraphicsBackEnd{};
    ChangeWindowMode(0);
    SetRunWhileInactiveFlag(1);
    ASSERT_EQ(ChangeScreenMode(640, 480, 32, 0), 0);
    ASSERT_EQ(SelectFullScreenResolutionPolicy(3), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(SetFlipWaitsForVSync(1), -1);
    EXPECT_EQ(GraphicsSys.DisplayModeChanged, 1);
    // The start-up presented six times.
    EXPECT_EQ(GraphicsSys.FramesToClear, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(FlipScreen(), 0);
    EXPECT_EQ(GraphicsSys.FramesToClear, 0);
    EXPECT_EQ(FlipScreen(), 0);
    EXPECT_EQ(GraphicsSys.FramesToClear, 0);
    EXPECT_EQ(IsFullScreenScaled(), 1);
    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_EQ(FlipScreen(), -1);
    ChangeWindowMode(1);
    SelectFullScreenResolutionPolicy(0);
}

}  // namespace
