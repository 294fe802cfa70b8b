// End-to-end: the demo game in test play under xvfb-run: the performance caption with its frame rate, and Print
// Screen writing a screenshot beside the game with its confirmation band.
#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Start Game, wait for the performance caption, hold Print Screen, wait for the caption of the confirmation,
// confirm with Escape, wait for the performance caption again, then close the window with Alt+F4. Each wait
// ends as soon as its caption shows (or after two minutes, leaving the last caption read for the checks).
const std::string kScript = std::string(kStartTestPlayScript) + R"SH(
# caption N PATTERN: waits (up to two minutes) for a caption matching PATTERN, then keeps the last one read.
caption() {
  for i in $(seq 1 1200); do
    xdotool getwindowname $main > "$WORK/caption$1.txt" 2>/dev/null
    grep -q -e "$2" "$WORK/caption$1.txt" && return
    [ -n "${3:-}" ] && grep -q -e "$3" "$WORK/caption$1.txt" && return
    sleep 0.1
  done
}
caption 1 '^FPS\[[^0-9]*[1-9]'
xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
xdotool keydown Print; sleep 0.4; xdotool keyup Print
for i in $(seq 1 1200); do ls ScreenShot_*.png >/dev/null 2>&1 && break; sleep 0.1; done
caption 2 'Taking Screenshot' 'スクリーン'
xdotool keydown Escape; sleep 0.4; xdotool keyup Escape
caption 3 '^FPS\[[^0-9]*[1-9]'
xdotool key alt+F4
for i in $(seq 1 1200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo still-running > "$WORK/close.txt"; kill $pid; fi
wait $pid
echo $? > "$WORK/status.txt"
)SH";

bool IsPerformanceCaption(const std::string& caption) {
    // "FPS[Screen%d=..." (English) or "FPS[描画%d=..." with a frame rate above 0.
    for (const std::string head : {"FPS[Screen", "FPS[\xE6\x8F\x8F\xE7\x94\xBB"}) {
        if (caption.rfind(head, 0) == 0) return std::atoi(caption.c_str() + head.size()) > 0;
    }
    return false;
}

TEST(TitleBarRun, PerformanceCaptionAndScreenshot) {
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("xauth"))
        GTEST_SKIP() << "xvfb-run, xauth or xdotool is missing";
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    ASSERT_TRUE(fs::exists(DemoFolder() / "Data" / "BasicData" / "Game.dat")) << DemoFolder();

    const fs::path work = PrepareRun("e2e-titlebar", kScript.c_str(), {"game"});

    const std::string command = XvfbRunCommand(work);
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(work / "xvfb.txt");
    ASSERT_FALSE(fs::exists(work / "window.txt")) << "no game window\n" << ReadFile(work / "game" / "stderr.txt");

    EXPECT_TRUE(IsPerformanceCaption(ReadFile(work / "caption1.txt"))) << ReadFile(work / "caption1.txt");
    int shots = 0;
    for (const auto& entry : fs::directory_iterator(work / "game")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ScreenShot_", 0) == 0 && entry.path().extension() == ".png") {
            ++shots;
            EXPECT_EQ(ReadFile(entry.path()).substr(1, 3), "PNG") << name;
        }
    }
    EXPECT_EQ(shots, 1);
    // While the confirmation band waits the caption says a screenshot is being taken; Escape ends the wait and
    // the performance caption comes back.
    const std::string waiting = ReadFile(work / "caption2.txt");
    EXPECT_TRUE(waiting.find("Taking Screenshot") != std::string::npos ||
                waiting.find("\xE3\x82\xB9\xE3\x82\xAF\xE3\x83\xAA\xE3\x83\xBC\xE3\x83\xB3") != std::string::npos)
        << waiting;
    EXPECT_TRUE(IsPerformanceCaption(ReadFile(work / "caption3.txt"))) << ReadFile(work / "caption3.txt");
    EXPECT_FALSE(fs::exists(work / "close.txt")) << "Alt+F4 did not end Game";
    EXPECT_EQ(ReadFile(work / "status.txt"), "0\n") << ReadFile(work / "game" / "stderr.txt");
}

}  // namespace
