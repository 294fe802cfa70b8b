// End-to-end: the demo game in test play with "Use_Debug_Window" under xvfb-run: the debug window beside the
// game window, its save button writing DebugLog.txt and handing it to the desktop's opener.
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

// Start Game, find both windows, wait until the game plays (its performance caption), note where they are, click
// the save button (client point 180, 424 of the 231 x 442 dialog: base units of 7 x 12) until the opener was called,
// then close the game window with Alt+F4.
const std::string kScript = std::string(kShellWaits) + R"SH(
set -u
cd "$WORK/game"
PATH="$WORK/bin:$PATH" "$GAME" Test_Of_Main Use_Debug_Window >stdout.txt 2>stderr.txt &
pid=$!
dbg=""; main=""
found_both() {
  for w in $(xdotool search --pid $pid 2>/dev/null); do
    if [ "$(xdotool getwindowname $w 2>/dev/null)" = "デバッグウィンドウ" ]; then dbg=$w; else main=$w; fi
  done
  { [ -n "$dbg" ] && [ -n "$main" ]; } || ended $pid
}
waitfor 300 found_both
if [ -z "$dbg" ] || [ -z "$main" ]; then report_no_window $pid; kill $pid 2>/dev/null; wait $pid; echo none > "$WORK/window.txt"; exit 0; fi
performance_caption() { xdotool getwindowname $main 2>/dev/null | grep -q '^FPS\[' || ended $pid; }
waitfor 300 performance_caption
xdotool getwindowgeometry --shell $main > "$WORK/main.txt"
xdotool getwindowgeometry --shell $dbg > "$WORK/debug.txt"
opened() { [ -f "$WORK/opened.txt" ] || ended $pid; }
save_until_opened() {
  xdotool mousemove --window $dbg 180 424 click 1
  waitfor 20 opened
}
waitfor 300 save_until_opened
xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
sleep 0.2
xdotool key alt+F4
waitfor 300 ended $pid || { echo still-running > "$WORK/close.txt"; kill $pid; }
wait $pid
echo $? > "$WORK/status.txt"
)SH";

int Field(const std::string& text, const std::string& key) {
    std::size_t at = text.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 1);
}

TEST(DebugWindowRun, OpensBesideTheGameAndSavesTheLog) {
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("xauth"))
        GTEST_SKIP() << "xvfb-run, xauth or xdotool is missing";
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    ASSERT_TRUE(fs::exists(DemoFolder() / "Data" / "BasicData" / "Game.dat")) << DemoFolder();

    const fs::path work = PrepareRun("e2e-debugwindow", kScript.c_str(), {"game"}, {"bin"});
    // The desktop's opener, as a stand-in that notes what it was asked to open.
    std::ofstream(work / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$WORK/opened.txt\"\n";
    fs::permissions(work / "bin" / "xdg-open", fs::perms::owner_all, fs::perm_options::replace);

    const std::string command = XvfbRunCommand(work);
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(work / "xvfb.txt");
    ASSERT_FALSE(fs::exists(work / "window.txt"))
        << "the two windows did not appear\n" << ReadFile(work / "game" / "stderr.txt") << NoWindowReport(work);

    // Right of the game window, kept 200 pixels inside the 1024-pixel screen, at the game window's top.
    std::string main = ReadFile(work / "main.txt"), debug = ReadFile(work / "debug.txt");
    EXPECT_EQ(Field(debug, "WIDTH"), 231) << debug;
    EXPECT_EQ(Field(debug, "HEIGHT"), 442) << debug;
    EXPECT_GT(Field(debug, "X"), Field(main, "X") + Field(main, "WIDTH") / 2) << main << debug;
    EXPECT_LE(Field(debug, "X"), 1024 - 200 + 3) << debug;

    // The button saved the log and handed its full path, as the one argument, to the opener.
    EXPECT_TRUE(fs::exists(work / "game" / "DebugLog.txt"));
    EXPECT_EQ(ReadFile(work / "opened.txt"), "1\n" + fs::canonical(work / "game" / "DebugLog.txt").string() + "\n");
    EXPECT_FALSE(fs::exists(work / "close.txt")) << "Alt+F4 did not end Game";
    EXPECT_EQ(ReadFile(work / "status.txt"), "0\n") << ReadFile(work / "game" / "stderr.txt");
}

}  // namespace
