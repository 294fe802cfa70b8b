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
# caption N PATTERN [PATTERN2]: waits (up to five minutes) for a caption matching a pattern, keeping the last one
# read in captionN.txt.
caption_is() {
  xdotool getwindowname $main > "$WORK/caption$1.txt" 2>/dev/null
  grep -q -e "$2" "$WORK/caption$1.txt" && return 0
  [ -n "${3:-}" ] && grep -q -e "$3" "$WORK/caption$1.txt" && return 0
  ended $pid
}
caption() { waitfor 300 caption_is "$@"; }
caption 1 '^FPS\[[^0-9]*[1-9]'
# press KEY COMMAND...: holds KEY in the game window until COMMAND succeeds, pressing again when a slow frame
# missed it (20 s without the effect), for up to five minutes.
press() {
  local _key _until
  _key=$1; shift
  _until=$(( $(date +%s) + 300 ))
  while [ "$(date +%s)" -lt "$_until" ]; do
    xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
    xdotool keydown $_key; sleep 0.4; xdotool keyup $_key
    waitfor 20 "$@" && return 0
  done
  return 1
}
shot_written() { ls ScreenShot_*.png >/dev/null 2>&1 || ended $pid; }
press Print shot_written
caption 2 'Taking Screenshot' 'スクリーン'
press Escape caption_is 3 '^FPS\[[^0-9]*[1-9]'
xdotool key alt+F4
waitfor 300 ended $pid || { echo still-running > "$WORK/close.txt"; kill $pid; }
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
    ASSERT_FALSE(fs::exists(work / "window.txt"))
        << "no game window\n" << ReadFile(work / "game" / "stderr.txt") << NoWindowReport(work);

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
