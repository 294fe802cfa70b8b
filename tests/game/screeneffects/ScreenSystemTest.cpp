// Tests of the screen system: the record, work screens, transition timeline and drawing, the transition image,
// the transition commands, the mouse clip and the system version.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/user/User32.h"
#include "game/data/Database.h"
#include "game/interpreter/GameState.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/screen/ScreenSystem.h"
#include "game/screen/ScreenWiring.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "tests/library/graphics/GraphicsTestSupport.h"
#include "tests/library/graphload/GraphLoadSupport.h"

using namespace Game;

namespace {

class ScreenSystemTest : public GraphicsTestSupport::GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        RaZod::GraphicsSys.SoftwareRequest = 1;
        RaZod::GraphicsSys.ColorBitDepth = 16;  // the screen's colour codes are 16-bit today
        ASSERT_EQ(RaZod::StartGraphicsSystem(), 0);
        ScreenWidth = RaZod::GraphicsSys.ScreenWidth;
        ScreenHeight = RaZod::GraphicsSys.ScreenHeight;
        ScreenScale = 1;
        FrameMultiplier = 1;
        ScreenHoldFlag = 0;
        InstallScreenEffects();
    }
    void TearDown() override {
        ScreenHoldFlag = 0;
        ScreenScale = 1;
        GraphicsTest::TearDown();
    }
    static bool Live(int graph) {
        int w = 0, h = 0;
        return RaZod::GetGraphDimensions(graph, &w, &h) == 0;
    }
    // The pixel at (0, 0) of a drawable graph or of the back screen.
    static int Corner(int graph) {
        RaZod::SetDrawTarget(graph);
        const int pixel = RaZod::GetDrawTargetPixel(0, 0);
        RaZod::SetDrawTarget(RaZod::DrawTarget_BackScreen);
        return pixel;
    }
    // True when the graph holds a copy of the back screen (both filled with one colour each).
    static bool HoldsTheScreen(int graph) { return Corner(graph) == Corner(RaZod::DrawTarget_BackScreen); }
    // A drawable graph filled with one colour.
    static void Fill(int graph, std::array<int, 3> rgb) {
        RaZod::SetDrawTarget(graph);
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::DrawBoxShape(0, 0, ScreenWidth, ScreenHeight, RaZod::MakeScreenColorCode(rgb[0], rgb[1], rgb[2]), 1);
        RaZod::SetDrawTarget(RaZod::DrawTarget_BackScreen);
    }
    // The back screen's pixel as 5-6-5 channel units.
    static std::array<int, 3> Units(std::uint32_t v) {
        return {static_cast<int>(v >> 11 & 31), static_cast<int>(v >> 5 & 63), static_cast<int>(v & 31)};
    }
    static std::array<int, 3> PixelUnits(int x, int y) {
        const RaZod::MEMIMG& image = RaZod::GraphicsSys.MainScreenImage;
        std::uint16_t v;
        std::memcpy(&v, image.pixels + static_cast<std::ptrdiff_t>(y) * image.base->pitch + x * 2, 2);
        return Units(v);
    }
    static std::array<int, 3> ColourUnits(std::array<int, 3> rgb) {
        return Units(RaZod::MakeScreenColorCode(rgb[0], rgb[1], rgb[2]));
    }
    // Every channel within one unit.
    static bool Near(std::array<int, 3> a, std::array<int, 3> b) {
        for (std::size_t c = 0; c < 3; ++c)
            if (std::abs(a[c] - b[c]) > 1) return false;
        return true;
    }
};

TEST_F(ScreenSystemTest, ANewRecordHasTheStartValues) {
    ScreenSystem s;
    EXPECT_EQ(s.MessageWaiterKind, -1);
    EXPECT_EQ(s.ChoiceBranchIndent, -1);
    EXPECT_EQ(s.TransitionPlainFade, 1);
    EXPECT_EQ(s.TransitionTimer, 20);
    EXPECT_EQ(s.TransitionFrames, 20);
    EXPECT_EQ(s.TransitionImageGraph, 0);
    EXPECT_EQ(s.TransitionScreen, 0);
    EXPECT_EQ(s.HeldScreen, 0);
    EXPECT_EQ(s.CurrentChoice, -1);
    EXPECT_EQ(s.MouseClipMode, 1);
    EXPECT_EQ(s.MouseClipAllowed, 0);
    EXPECT_EQ(s.TileFlag, 1);
    EXPECT_EQ(s.VisibleTileRange, (std::array<int, 6>{-99999, -99999, -99999, -99999, -99999, -99999}));
    EXPECT_EQ(s.TransitionKind, -1);
    EXPECT_EQ(s.TransitionBlendGraph, -1);
    EXPECT_EQ(s.TransitionCounter, -1);
    EXPECT_EQ(s.TransitionLength, -1);
    EXPECT_EQ(s.MessageWaiter, nullptr);
    // The system version answers the NT family, so the older font sizes never apply.
    EXPECT_EQ(s.OsVersion.dwOSVersionInfoSize, 148u);
    EXPECT_EQ(s.OsVersion.dwPlatformId, 2u);
    Win32::OSVERSIONINFOA small{};
    small.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(Win32::GetVersionExA(&small));
    EXPECT_FALSE(Win32::GetVersionExA(nullptr));
}

TEST_F(ScreenSystemTest, WorkScreensComeInWholeDrawScaleSteps) {
    ScreenSystem s;
    RunState.reservedCommonEvent = 4;
    ScreenWidth = 641;
    ScreenHeight = 481;
    ScreenScale = 2;
    s.RecreateWorkScreens();
    EXPECT_EQ(RunState.reservedCommonEvent, -1);
    for (int graph : {s.TransitionScreen, s.HeldScreen}) {
        int w = 0, h = 0;
        ASSERT_EQ(RaZod::GetGraphDimensions(graph, &w, &h), 0);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
    }
    const int oldTransition = s.TransitionScreen, oldHeld = s.HeldScreen;
    s.RecreateWorkScreens();
    EXPECT_FALSE(Live(oldTransition) && oldTransition != s.TransitionScreen && oldTransition != s.HeldScreen);
    EXPECT_FALSE(Live(oldHeld) && oldHeld != s.TransitionScreen && oldHeld != s.HeldScreen);
    EXPECT_TRUE(Live(s.TransitionScreen));
}

// Starts a transition the way command 162 does, inside a frame's update before the transition clock.
TEST_F(ScreenSystemTest, ATransitionIsDrawnFromCounterEighteenToZeroThenEnds) {
    ScreenSystem& s = LiveScreenSystem();
    ResetLiveScreenSystem();
    s.RecreateWorkScreens();
    s.TransitionFrames = 20;
    Fill(s.TransitionScreen, {0, 0, 255});
    Fill(RaZod::DrawTarget_BackScreen, {255, 0, 0});
    ASSERT_TRUE(s.StartTransition());
    EXPECT_TRUE(HoldsTheScreen(s.TransitionScreen));  // nothing was prepared: the start copied the screen itself
    EXPECT_EQ(s.TransitionKind, 1);  // no image: a cross-fade
    std::vector<int> drawn;
    for (int frame = 0; frame < 30 && s.TransitionRunning; ++frame) {
        SceneCalls().UpdateEffects();  // the frame step's transition clock
        if (s.TransitionCounter >= 0) drawn.push_back(s.TransitionCounter);
        if (frame == 0) {
            EXPECT_EQ(s.TransitionTimer, 19);
        }
        SceneCalls().DrawTransition();
    }
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), 18);
    EXPECT_EQ(drawn.back(), 0);
    EXPECT_EQ(drawn.size(), 19u);
    EXPECT_EQ(s.TransitionRunning, 0);
    EXPECT_EQ(s.TransitionKind, -1);
    EXPECT_EQ(s.TransitionBlendGraph, -1);
}

TEST_F(ScreenSystemTest, TheCommandsAreRefusedOverAWindowAndWhileRunning) {
    ScreenSystem s;
    s.RecreateWorkScreens();
    s.WindowShown = 1;
    Fill(s.TransitionScreen, {0, 0, 255});
    Fill(RaZod::DrawTarget_BackScreen, {255, 0, 0});
    EXPECT_FALSE(s.PrepareTransition());  // 161 over a shown window
    EXPECT_EQ(s.TransitionScreenCaptured, 0);
    EXPECT_FALSE(HoldsTheScreen(s.TransitionScreen));
    s.WindowShown = 0;
    EXPECT_TRUE(s.PrepareTransition());
    EXPECT_EQ(s.TransitionScreenCaptured, 1);
    EXPECT_TRUE(HoldsTheScreen(s.TransitionScreen));
    Fill(RaZod::DrawTarget_BackScreen, {0, 255, 0});
    ASSERT_TRUE(s.StartTransition());
    EXPECT_FALSE(HoldsTheScreen(s.TransitionScreen));  // prepared already: not copied again
    s.TransitionFrames = 55;
    const ScreenSystem before = s;
    EXPECT_FALSE(s.StartTransition());  // 162 while running
    EXPECT_FALSE(s.PrepareTransition());
    EXPECT_EQ(s.TransitionLength, before.TransitionLength);
    EXPECT_EQ(s.TransitionTimer, before.TransitionTimer);
    EXPECT_EQ(s.TransitionScreenCaptured, 0);
    EXPECT_FALSE(HoldsTheScreen(s.TransitionScreen));
    // The interpreter ends a waited transition at once.
    ScreenHoldFlag = 1;
    LiveScreenSystem() = s;
    LiveScreenSystem().EndTransition();
    EXPECT_EQ(LiveScreenSystem().TransitionRunning, 0);
    EXPECT_EQ(LiveScreenSystem().TransitionKind, -1);
    EXPECT_EQ(ScreenHoldFlag, 0);
}

TEST_F(ScreenSystemTest, CrossFadeAndImageTransitionMatchTheirReferenceImages) {
    ScreenSystem s;
    s.RecreateWorkScreens();
    const std::array<int, 3> oldScreen{250, 40, 0}, newFrame{0, 60, 250};
    Fill(s.TransitionScreen, oldScreen);

    // Cross-fade at counter 10 of 20: the old screen with alpha 127 over the new frame.
    Fill(RaZod::DrawTarget_BackScreen, newFrame);
    s.TransitionRunning = 1;
    s.TransitionKind = 1;
    s.TransitionCounter = 10;
    s.TransitionLength = 20;
    s.DrawTransition();
    EXPECT_EQ(RaZod::DrawSettings.BlendMode, 1);
    EXPECT_EQ(RaZod::DrawSettings.BlendParam, 127);
    std::array<int, 3> mix{};
    for (std::size_t c = 0; c < 3; ++c) mix[c] = newFrame[c] + (oldScreen[c] - newFrame[c]) * 127 / 255;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{ScreenWidth - 1, ScreenHeight - 1}, std::pair{300, 200}})
        EXPECT_TRUE(Near(PixelUnits(x, y), ColourUnits(mix))) << x << " " << y;

    // Image transition at its midpoint (border 128, range 64): where the image is black the new frame shows,
    // where it is white the old screen still does.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(ScreenWidth) * ScreenHeight);
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x)
            pixels[static_cast<std::size_t>(y) * ScreenWidth + x] = x < ScreenWidth / 2 ? 0x000000 : 0xFFFFFF;
    GraphLoadSupport::WriteFile("wipe.bmp", GraphLoadSupport::Bmp24(ScreenWidth, ScreenHeight, pixels));
    const int wipe = RaZod::LoadBlendGraphFromFile("wipe.bmp");
    ASSERT_GE(wipe, 0);
    Fill(RaZod::DrawTarget_BackScreen, newFrame);
    s.TransitionKind = 0;
    s.TransitionBlendGraph = wipe;
    s.TransitionImageGraph = wipe;
    s.DrawTransition();
    EXPECT_TRUE(Near(PixelUnits(10, 10), ColourUnits(newFrame)));
    EXPECT_TRUE(Near(PixelUnits(ScreenWidth - 10, 10), ColourUnits(oldScreen)));
    EXPECT_TRUE(Near(PixelUnits(ScreenWidth / 2 - 1, ScreenHeight - 1), ColourUnits(newFrame)));
    EXPECT_TRUE(Near(PixelUnits(ScreenWidth / 2, ScreenHeight - 1), ColourUnits(oldScreen)));
    EXPECT_EQ(RaZod::DrawSettings.BlendGraph, -1);  // the blend graph is put back after the draw
}

TEST_F(ScreenSystemTest, ImageTransitionBorderAtFiveOfTwenty) {
    // 255 - 5 x 255 / 20 = 192 with range 64: the software renderer's ramp for the blend graph is built from them.
    ScreenSystem s;
    s.RecreateWorkScreens();
    GraphLoadSupport::WriteFile("ramp.bmp", GraphLoadSupport::Bmp24(4, 4, std::vector<std::uint32_t>(16, 0x404040)));
    s.TransitionBlendGraph = RaZod::LoadBlendGraphFromFile("ramp.bmp");
    ASSERT_GE(s.TransitionBlendGraph, 0);
    s.TransitionRunning = 1;
    s.TransitionKind = 0;
    s.TransitionCounter = 5;
    s.TransitionLength = 20;
    std::memset(RaZod::MemImgBlendRampTable, 0xAA, sizeof RaZod::MemImgBlendRampTable);
    s.DrawTransition();
    std::array<std::uint8_t, 256> drawn{};
    std::memcpy(drawn.data(), RaZod::MemImgBlendRampTable, 256);
    RaZod::BuildMemImgBlendRampTable(192, 64);
    EXPECT_EQ(std::memcmp(drawn.data(), RaZod::MemImgBlendRampTable, 256), 0);
    EXPECT_EQ(s.TransitionRunning, 1);

    // An image that failed to load: drawn with -1 as blend graph, nothing breaks.
    s.TransitionBlendGraph = -1;
    s.DrawTransition();
    EXPECT_EQ(s.TransitionRunning, 1);
}

TEST_F(ScreenSystemTest, TheHeldSecondStageFadesInTheFrameDrawnWhileHeld) {
    ScreenSystem s;
    s.RecreateWorkScreens();
    ScreenHoldFlag = 1;
    s.TransitionRunning = 1;
    s.TransitionKind = 1;
    s.TransitionLength = 20;
    s.TransitionCounter = -1;
    s.TransitionTimer = 0;
    Fill(s.TransitionScreen, {0, 0, 255});
    Fill(RaZod::DrawTarget_BackScreen, {255, 0, 0});
    s.DrawTransition();
    EXPECT_EQ(ScreenHoldFlag, 0);
    EXPECT_TRUE(HoldsTheScreen(s.TransitionScreen));  // the frame drawn while held
    EXPECT_EQ(s.TransitionRunning, 1);
    EXPECT_EQ(s.TransitionTimer, 20);
    EXPECT_EQ(s.TransitionCounter, 20);
    EXPECT_EQ(s.TransitionKind, 1);
}

TEST_F(ScreenSystemTest, TransitionImageChoices) {
    ScreenSystem s;
    DataFolder = "Data/";
    // -2 with no name: only the previous image graph goes.
    const int previous = RaZod::CreatePlainGraph(8, 8, 0);
    s.TransitionImageGraph = previous;
    s.TransitionFrames = 33;
    s.SetTransitionImage(-2, 5, 1);
    EXPECT_FALSE(Live(previous));
    EXPECT_EQ(s.TransitionImageGraph, 0);
    EXPECT_EQ(s.TransitionFrames, 33);
    EXPECT_EQ(s.TransitionWait, 0);

    // -1: the image a running transition uses stays; later transitions cross-fade.
    const int running = RaZod::CreatePlainGraph(8, 8, 0);
    s.TransitionImageGraph = s.TransitionBlendGraph = running;
    s.TransitionImageName = "Data/x.png";
    s.TransitionPlainFade = 0;
    s.SetTransitionImage(-1, 12, 1);
    EXPECT_TRUE(Live(running));
    EXPECT_EQ(s.TransitionImageGraph, 0);
    EXPECT_EQ(s.TransitionImageName, "");
    EXPECT_EQ(s.TransitionPlainFade, 1);
    EXPECT_EQ(s.TransitionFrames, 12);
    EXPECT_EQ(s.TransitionWait, 1);
    // The transition's end releases the image it used.
    s.TransitionRunning = 1;
    s.TransitionCounter = -1;
    s.DrawTransition();
    EXPECT_FALSE(Live(running));

    // A number whose image cannot be loaded: -1 with the plain fade off, reported once for its name however
    // often it is chosen or reloaded.
    std::remove("Game_ErrorLog.txt");
    const int scene = SceneMode, language = UiLanguage;
    SceneMode = 1;
    UiLanguage = 0;  // the report in its source language
    s.SetTransitionImage(3, 40, 0);
    EXPECT_EQ(s.TransitionImageGraph, -1);
    EXPECT_EQ(s.TransitionPlainFade, 0);
    EXPECT_EQ(s.TransitionImageName, "Data/" + SystemDatabase.GetDatabaseString(11, 3, 0));
    EXPECT_EQ(s.TransitionFrames, 40);
    s.SetTransitionImage(-2, 0, 0);
    EXPECT_EQ(s.TransitionImageGraph, -1);
    s.SetTransitionImage(3, 40, 0);
    SceneMode = scene;
    UiLanguage = language;
    {
        std::ifstream in("Game_ErrorLog.txt", std::ios::binary);
        const std::string log((std::istreambuf_iterator<char>(in)), {});
        const std::size_t at = log.find("■LoadGraphic error:以下のファイルが見つかりません");
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(at, log.rfind("■LoadGraphic error:以下のファイルが見つかりません")) << log;
        const std::size_t name = log.find(s.TransitionImageName, at);
        EXPECT_NE(name, std::string::npos) << log;
        EXPECT_NE(log.find("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります", name), std::string::npos) << log;
    }
    // -2 reloads the named image.
    GraphLoadSupport::WriteFile("grey.bmp", GraphLoadSupport::Bmp24(4, 4, std::vector<std::uint32_t>(16, 0x808080)));
    s.TransitionImageName = "grey.bmp";
    s.SetTransitionImage(-2, 0, 0);
    EXPECT_GE(s.TransitionImageGraph, 1);
    EXPECT_EQ(s.TransitionFrames, 40);
}

TEST_F(ScreenSystemTest, TheCursorIsReleasedInFullScreen) {
    ScreenSystem s;
    const int savedMode = WindowModeFlag;
    s.MouseClipAllowed = 1;
    WindowModeFlag = 1;
    s.ClipMouseToWindow(5);  // clamped to 1
    EXPECT_EQ(s.MouseClipMode, 1);
    Win32::RECT clip{};
    ASSERT_TRUE(Win32::GetClipCursor(&clip));
    const double m = RaZod::GetWindowMagnification(nullptr, nullptr);
    EXPECT_EQ(clip.right - clip.left, static_cast<int>(m * ScreenWidth));
    EXPECT_EQ(clip.bottom - clip.top, static_cast<int>(m * ScreenHeight));

    WindowModeFlag = 0;
    s.ClipMouseToWindow(-1);
    Win32::RECT released{};
    ASSERT_TRUE(Win32::GetClipCursor(&released));
    EXPECT_EQ(released.left, 0);
    EXPECT_EQ(released.right, Win32::GetSystemMetrics(Win32::SM_CXSCREEN));

    // Windowed, but the clip is off or not allowed: released too.
    WindowModeFlag = 1;
    s.ClipMouseToWindow(-7);
    EXPECT_EQ(s.MouseClipMode, 0);
    ASSERT_TRUE(Win32::GetClipCursor(&released));
    EXPECT_EQ(released.right, Win32::GetSystemMetrics(Win32::SM_CXSCREEN));
    s.MouseClipMode = 1;
    s.MouseClipAllowed = 0;
    s.ClipMouseToWindow(-1);
    ASSERT_TRUE(Win32::GetClipCursor(&released));
    EXPECT_EQ(released.right, Win32::GetSystemMetrics(Win32::SM_CXSCREEN));
    WindowModeFlag = savedMode;
}

TEST_F(ScreenSystemTest, ASavedTransitionSettingIsAppliedOnLoad) {
    ResetLiveScreenSystem();
    LiveScreenSystem().SetTransitionImage(-1, 30, 1);
    EXPECT_EQ(LiveScreenSystem().TransitionFrames, 30);
    EXPECT_EQ(LiveScreenSystem().TransitionWait, 1);
    ResetLiveScreenSystem();
    EXPECT_EQ(LiveScreenSystem().TransitionFrames, 20);
}

}  // namespace
