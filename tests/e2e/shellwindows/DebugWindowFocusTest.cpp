// End-to-end: with no window manager (a bare xvfb-run display), the debug window opened at start-up hands the
// keyboard back to the game window, and its texts fit their controls on the screen.
#include <gtest/gtest.h>

#include "tests/e2e/shellwindows/WindowDumps.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Start Game with the debug window, find both windows, then note which window has the keyboard until it is the
// game window (or a minute passes); dump the debug window and close the game with Alt+F4.
const std::string kScript = std::string(kShellWaits) + R"SH(
set -u
cd "$WORK/game"
"$GAME" Test_Of_Main Use_Debug_Window >stdout.txt 2>stderr.txt &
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
echo "$main" > "$WORK/main.txt"
echo "$dbg" > "$WORK/debug.txt"
focused() {
  xdotool getwindowfocus > "$WORK/focus.txt" 2>/dev/null
  [ "$(cat "$WORK/focus.txt")" = "$main" ]
}
waitfor 60 focused
xdotool getwindowgeometry --shell $dbg > "$WORK/geometry.txt"
# Dumps until the window has been painted (its pixels are no longer all black).
painted() {
  xwd -silent -id "$dbg" > "$WORK/debug.xwd"
  [ "$(tail -c 200000 "$WORK/debug.xwd" | tr -d '\000' | wc -c)" -gt 10000 ]
}
waitfor 60 painted
xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
xdotool key alt+F4
waitfor 60 ended $pid
if kill -0 $pid 2>/dev/null; then echo still-running > "$WORK/close.txt"; kill -9 $pid; fi
wait $pid
echo $? > "$WORK/status.txt"
)SH";

TEST(DebugWindowFocus, TheGameWindowKeepsTheKeyboardWithoutAWindowManager) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    const fs::path work = PrepareRun("e2e-debugwindow-focus", kScript.c_str(), {"game"});
    ASSERT_EQ(std::system(XvfbRunCommand(work, 600).c_str()), 0) << ReadFile(work / "xvfb.txt");
    ASSERT_FALSE(fs::exists(work / "window.txt"))
        << "the two windows did not appear\n" << ReadFile(work / "game" / "stderr.txt") << NoWindowReport(work);
    EXPECT_EQ(ReadFile(work / "focus.txt"), ReadFile(work / "main.txt")) << "the debug window kept the keyboard";

    // The static text (0, 273, 94 x 17 dialog units) ends inside its control, left of the button beside it. The
    // base units follow from the window's 132 x 295 units (the dump may be cut at the screen's right edge).
    Shot shot;
    ASSERT_TRUE(ReadScreen(work / "debug.xwd", shot));
    const std::string geometry = ReadFile(work / "geometry.txt");
    const auto field = [&](const char* key) {
        const std::size_t at = geometry.find(std::string(key) + "=");
        return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + std::strlen(key) + 1);
    };
    const int unitX = field("WIDTH") * 4 / 132, unitY = (field("HEIGHT") * 8 + 294) / 295;
    const int top = 273 * unitY / 8, bottom = 290 * unitY / 8, right = 94 * unitX / 4;
    int lastInk = -1;
    for (int y = top; y < bottom && y < shot.height; ++y)
        for (int x = 0; x < right && x < shot.width; ++x) {
            const std::uint32_t c = shot.At(x, y);
            if ((c >> 16 & 0xFF) < 110 && (c >> 8 & 0xFF) < 110 && (c & 0xFF) < 110 && x > lastInk) lastInk = x;
        }
    EXPECT_GT(lastInk, right / 2) << "no text in the static control";
    EXPECT_LT(lastInk, right - 2) << "the static text runs to the control's edge: cut";
    EXPECT_FALSE(fs::exists(work / "close.txt")) << "Alt+F4 did not end Game";
    EXPECT_EQ(ReadFile(work / "status.txt"), "0\n") << ReadFile(work / "game" / "stderr.txt");
}

}  // namespace
