// End-to-end: the library in a real X11 window under xvfb-run draws a picture and shapes, flips, and the window
// shows exactly the back screen's pixels (1:1 and at twice the size); a change to 800 x 600 resizes the window.
#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "tests/common/ImageFiles.h"
#include "tests/common/PrivateRuntimeFolder.h"

using namespace RaZod;

namespace {

using TestSupport::ReadXwd;
using Dump = TestSupport::XwdDump;

std::uint32_t BackScreenAt(int x, int y) {
    const MEMIMG& s = GraphicsSys.MainScreenImage;
    return reinterpret_cast<const std::uint32_t*>(s.pixels + static_cast<std::ptrdiff_t>(y) * s.base->pitch)[x] &
           0xFFFFFF;
}

// Flips a few times with the messages pumped in between, so that the window is mapped and shows the frame.
void ShowFrame() {
    for (int i = 0; i < 5; ++i) {
        PumpWindowMessages();
        ASSERT_EQ(FlipScreen(), 0);
        usleep(100000);
    }
}

// The window's content compared with the back screen scaled by `scale`; "" when equal.
std::string CompareWindow(const char* file, int scale) {
    if (std::system((std::string("xwd -silent -name ScreenProbe > ") + file).c_str()) != 0) return "xwd failed";
    Dump dump;
    if (!ReadXwd(file, &dump)) return "unreadable dump";
    const int w = GraphicsSys.ScreenWidth, h = GraphicsSys.ScreenHeight;
    if (dump.width != w * scale || dump.height != h * scale)
        return "window " + std::to_string(dump.width) + "x" + std::to_string(dump.height);
    for (int y = 0; y < dump.height; ++y)
        for (int x = 0; x < dump.width; ++x)
            if (dump.at(x, y) != BackScreenAt(x / scale, y / scale))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
    return "";
}

// A picture made by code and some shapes on the back screen.
void DrawScene(int graph, int shift) {
    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(DrawGraphAt(20 + shift, 30, graph, 0), 0);
    DrawFilledBox(300, 40, 420, 90, 0x3366CC);
    DrawCircleShape(500 + shift, 200, 60, 0xFF8800, 1, 1);
    DrawLineSegment(0, 479, 639, 0, 0x00FF00, 1);
    DrawTriangleShape(100, 400, 200, 300, 260, 460, 0xFFFFFF, 1);
    DrawOvalShape(320, 300, 80, 30, 0xCC00CC, 0, 3);
}

int MakePicture() {
    BASEIMAGE picture{};
    if (AllocBaseImageXRGB8(97, 61, &picture) < 0) return -1;
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(picture.pixels) + y * picture.pitch)[x] =
                static_cast<std::uint32_t>(x * 2) << 16 | static_cast<std::uint32_t>(y * 4) << 8 |
                static_cast<std::uint32_t>((x ^ y) & 0xFF);
    const int graph = CreateGraphFromImageRecord(&picture, nullptr, 1, 0);
    ReleaseBaseImage(&picture);
    return graph;
}

// The inner run, started by ScreenWindow under its own X server.
TEST(ScreenProbe, TheWindowShowsTheBackScreen) {
    if (std::getenv("RAZOD_SCREEN_PROBE") == nullptr) GTEST_SKIP() << "runs inside ScreenWindow's X server";
    TestSupport::UsePrivateRuntimeFolder();
    setenv("RAZOD_JOYPADS", "virtual", 1);
    ChangeWindowMode(1);
    SetRunWhileInactiveFlag(1);
    SetMainWindowTitle("ScreenProbe");
    ASSERT_EQ(ChangeScreenMode(640, 480, 32, 0), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(SetFlipWaitsForVSync(0), -1);
    const int graph = MakePicture();
    ASSERT_GE(graph, 0);

    DrawScene(graph, 0);
    ShowFrame();
    EXPECT_EQ(CompareWindow("one.xwd", 1), "");

    SetWindowMagnification(2, 2);
    DrawScene(graph, 7);
    ShowFrame();
    EXPECT_EQ(CompareWindow("two.xwd", 2), "");

    SetWindowMagnification(1, 1);
    ASSERT_EQ(ChangeScreenMode(800, 600, 32, 0), 0);
    EXPECT_EQ(GraphicsSys.ScreenWidth, 800);
    EXPECT_EQ(GraphicsSys.MainScreenImage.width, 800);
    const int again = MakePicture();  // the restart deleted every graph
    ASSERT_GE(again, 0);
    DrawScene(again, 3);
    ShowFrame();
    EXPECT_EQ(CompareWindow("three.xwd", 1), "");

    // Drawing on the front screen shows without a flip while the window is active (the 32 ms refresh timer).
    if (IsWindowActive()) {
        ASSERT_EQ(SetDrawTarget(DrawTarget_FrontScreen), 0);
        DrawFilledBox(10, 10, 200, 150, 0xABCDEF);
        for (int i = 0; i < 20; ++i) {
            PumpWindowMessages();
            usleep(10000);
        }
        EXPECT_EQ(BackScreenAt(50, 50), 0xABCDEFu);
        EXPECT_EQ(CompareWindow("four.xwd", 1), "");
    } else {
        std::printf("the window is not active here: the front-screen refresh is not checked\n");
    }
    EXPECT_EQ(TerminateLibrary(), 0);
}

TEST(ScreenWindow, PresentsTheBackScreenIntoARealWindow) {
    if (!e2e::HaveTool("xvfb-run") || !e2e::HaveTool("xauth") || !e2e::HaveTool("xwd"))
        GTEST_SKIP() << "xvfb-run, xauth or xwd is missing";
    int status = 0;
    const std::string text = e2e::RunProbeUnderXvfb("RAZOD_SCREEN_PROBE", "ScreenProbe.*", "1600x1280x24", status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

}  // namespace
