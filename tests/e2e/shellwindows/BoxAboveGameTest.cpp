// End-to-end: under a window manager, a box that start-up shows while the game window stands stays above that
// window: it is the window's transient, and a click on the window neither buries the box nor reaches the game.
#include <gtest/gtest.h>

#include "tests/e2e/shellwindows/WindowDumps.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Start a window manager, then Game on a copy of the demo without its system database: the game window opens and
// start-up then shows its read-error box. Find both windows (the game window by its start-up caption), click the
// game window where the box leaves it free, wait until the window manager has acted on the click (it sets the
// active window: the game window's, then the box's) and then until the box stands above the game window with the keyboard, noting the
// stacking each time. Then confirm the box; Game ends.
const std::string kScript = std::string(kShellWaits) + R"SH(
set -u
openbox --sm-disable > "$WORK/wm.txt" 2>&1 &
wm=$!
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if ! waitfor 120 wm_up; then echo none > "$WORK/nowm.txt"; kill $wm; wait $wm; exit 0; fi
cd "$WORK/game"
LANG=en_US.UTF-8 LC_ALL= "$GAME" >stdout.txt 2>stderr.txt &
pid=$!
main=""; box=""
found_both() {
  main=""; box=""
  for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
    case "$(xdotool getwindowname $w 2>/dev/null)" in *Initializing*|*初期化*) main=$w;; *) box=$w;; esac
  done
  { [ -n "$main" ] && [ -n "$box" ]; } || ended $pid
}
waitfor 300 found_both
if [ -z "$main" ] || [ -z "$box" ]; then
  report_no_window $pid; kill -9 $pid 2>/dev/null; wait $pid; echo none > "$WORK/window.txt"; kill $wm; wait $wm; exit 0
fi
mainx=$(printf '0x%x' $main); boxx=$(printf '0x%x' $box)
echo "game $mainx box $boxx" > "$WORK/windows.txt"
xprop -id $box WM_TRANSIENT_FOR > "$WORK/transient.txt" 2>&1
# The managed windows from bottom to top, and whether the box is above the game window and has the keyboard.
stacking() { xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed 's/.*# //' | tr -d ' ' | tr ',' '\n'; }
box_on_top() {
  order=$(stacking)
  echo "$order" | tr '\n' ' ' >> "$WORK/stacking.txt"; echo >> "$WORK/stacking.txt"
  g=$(echo "$order" | grep -n -x "$mainx" | cut -d: -f1); b=$(echo "$order" | grep -n -x "$boxx" | cut -d: -f1)
  [ -n "$g" ] && [ -n "$b" ] && [ "$b" -gt "$g" ] &&
    xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | grep -q -i "$boxx\$"
}
waitfor 120 box_on_top || echo "before the click" > "$WORK/buried.txt"
# Every window that gets the keyboard, in turn: the click gives it to the game window for a moment.
xprop -spy -root _NET_ACTIVE_WINDOW > "$WORK/active.txt" 2>/dev/null &
spy=$!
spying() { [ -s "$WORK/active.txt" ]; }
waitfor 60 spying
echo "--- click" >> "$WORK/stacking.txt"
before=$(wc -l < "$WORK/active.txt")
xdotool mousemove --window $main 6 6 click 1
# The window manager has acted on the click once it sets the active window again. On a busy machine the game
# window may hold the keyboard so briefly that the spy reads the box back for both changes: count the changes.
clicked() { [ "$(wc -l < "$WORK/active.txt")" -gt "$before" ] || ended $pid; }
waitfor 120 clicked || echo none > "$WORK/noclick.txt"
waitfor 120 box_on_top || echo "after the click" >> "$WORK/buried.txt"
kill $spy
xdotool windowactivate --sync $box 2>/dev/null || xdotool windowfocus $box
xdotool key Return
waitfor 120 ended $pid || { echo still-running > "$WORK/alive.txt"; kill -9 $pid; }
wait $pid
echo $? > "$WORK/status.txt"
kill $wm; wait $wm
exit 0
)SH";

TEST(BoxAboveGame, AClickOnTheGameWindowLeavesTheStartUpBoxOnTop) {
    if (!HaveXvfbTools() || !HaveTool("openbox") || !HaveTool("xprop"))
        GTEST_SKIP() << "xvfb-run, xauth, xdotool, xwd, xprop or openbox is missing";
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    const fs::path work = PrepareRun("e2e-box-above-game", kScript.c_str(), {"game"});
    fs::remove(work / "game" / "Data" / "BasicData" / "SysDataBase.dat");
    ASSERT_EQ(std::system(XvfbRunCommand(work, 900).c_str()), 0) << ReadFile(work / "xvfb.txt");
    ASSERT_FALSE(fs::exists(work / "nowm.txt")) << "the window manager did not start\n" << ReadFile(work / "wm.txt");
    ASSERT_FALSE(fs::exists(work / "window.txt"))
        << "no game window and box\n" << ReadFile(work / "game" / "stderr.txt") << NoWindowReport(work);
    const std::string windows = ReadFile(work / "windows.txt");
    const std::string game = windows.substr(5, windows.find(' ', 5) - 5);
    EXPECT_NE(ReadFile(work / "transient.txt").find("window id # " + game), std::string::npos)
        << windows << ReadFile(work / "transient.txt");
    EXPECT_FALSE(fs::exists(work / "noclick.txt")) << "the window manager never acted on the click on the game window";
    EXPECT_FALSE(fs::exists(work / "buried.txt"))
        << "the box is not on top " << ReadFile(work / "buried.txt") << "\n" << windows << ReadFile(work / "stacking.txt");
    EXPECT_FALSE(fs::exists(work / "alive.txt")) << "confirming the box did not end Game";
}

}  // namespace
