// End-to-end runs of Game: the demo game in a real X11 window under xvfb-run (its caption, a refused second copy,
// closing it), and the demo packed into one data archive.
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

// The run, as a person would do it: start Game in test play in a copy of the demo game, wait for its window,
// look at it, start a second copy, confirm its error boxes, press Alt+F4 in the window, and collect what
// happened in files of the work folder.
const std::string kScript = std::string(kShellWaits) + R"SH(
set -u
cd "$WORK/first"
"$GAME" Test_Of_Main >stdout.txt 2>stderr.txt &
pid=$!
wid=""
found_main() {
  wid=$(xdotool search --pid $pid 2>/dev/null | head -n 1)
  [ -n "$wid" ] || ended $pid
}
waitfor 300 found_main
if [ -z "$wid" ]; then report_no_window $pid; kill $pid 2>/dev/null; wait $pid; echo none > "$WORK/window.txt"; exit 0; fi
# The caption shows the finished progress once the title/reset pass has run, until the first frames replace it:
# every caption the window takes is noted as it is set, so a slow look cannot miss it.
LC_ALL=C.UTF-8 xprop -spy -id "$wid" _NET_WM_NAME > "$WORK/captions.txt" 2>/dev/null &
spy=$!
progress_done() {
  grep -e '////' -e '■ ■ ■ ■' "$WORK/captions.txt" > "$WORK/title.txt" 2>/dev/null || ended $pid
}
waitfor 300 progress_done
kill $spy 2>/dev/null
xdotool getwindowgeometry "$wid" > "$WORK/geometry.txt"
(cd "$WORK/second" && timeout 300 "$GAME" >stdout.txt 2>stderr.txt; echo $? > "$WORK/second_status.txt") &
second=$!
# The library refuses the second copy with one box, start-up then says so with another: confirm each (a loaded
# machine may take many seconds to start it).
confirm_boxes() {
  box=$(xwininfo -root -tree 2>/dev/null | awk '/"(Error!|Error|エラー)"/ {print $1; exit}')
  if [ -n "$box" ]; then
    echo shown >> "$WORK/box.txt"
    sleep 0.3
    xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
    xdotool key Return
    sleep 0.5
  fi
  ended $second
}
waitfor 300 confirm_boxes
wait $second
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
sleep 0.2
xdotool key alt+F4
waitfor 300 ended $pid || { echo still-running > "$WORK/close.txt"; kill $pid; }
wait $pid
echo $? > "$WORK/status.txt"
)SH";

TEST(GameWindow, OpensClosesAndRefusesASecondCopy) {
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("xauth") || !HaveTool("xwininfo"))
        GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwininfo is missing";
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    ASSERT_TRUE(fs::exists(DemoFolder() / "Data" / "BasicData" / "Game.dat")) << DemoFolder();
    const fs::path work = PrepareRun("e2e-game", kScript.c_str(), {"first", "second"});
    // The game's own sound device is used here (no dummy audio).
    const std::string command = XvfbRunCommand(work, 900, "", false);
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(work / "xvfb.txt");

    ASSERT_FALSE(fs::exists(work / "window.txt"))

        << "no window appeared\n" << ReadFile(work / "first" / "stderr.txt") << NoWindowReport(work);
    // The progress caption once the title/reset pass has run (the game's title stood there before).
    std::string title = ReadFile(work / "title.txt");
    EXPECT_TRUE(title.find("Starting up. Initializing... ////") != std::string::npos ||
                title.find("起動中です、初期化処理を行っています ■ ■ ■ ■") != std::string::npos)
        << title;
    EXPECT_NE(ReadFile(work / "geometry.txt").find("Geometry: 640x480"), std::string::npos) << ReadFile(work / "geometry.txt");

    EXPECT_EQ(ReadFile(work / "second_status.txt"), "255\n") << "a second copy started beside the first";
    // Where the desktop offers no message box the text goes to standard error instead.
    const std::string told = ReadFile(work / "second" / "stderr.txt");
    EXPECT_TRUE(fs::exists(work / "box.txt") || told.find("Game may already be running") != std::string::npos ||
                told.find("すでにGameが実行されている") != std::string::npos)
        << "the second copy said nothing to the user";
    EXPECT_FALSE(fs::exists(work / "close.txt")) << "Alt+F4 did not end Game";
    EXPECT_EQ(ReadFile(work / "status.txt"), "0\n");

    // The library log, "Log.txt" in the game folder, only in test play.
    ASSERT_TRUE(fs::exists(work / "first" / "Log.txt"));
    std::string log = ReadFile(work / "first" / "Log.txt");
    for (const char* line : {"VUrerezの初期化処理開始", "VUrerezの初期化処理終了", "ウインドウを閉じようとしています",
                             "ウィンドウ関連の終了処理... 完了", "ＣＯＭを終了... 完了"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The graphics system takes its vertical-blank DirectDraw object from the COM class table.
    EXPECT_NE(log.find("DirectDraw オブジェクトの取得を行います....  成功"), std::string::npos) << log;
    EXPECT_NE(log.find("初期化に成功しました"), std::string::npos) << log;
    // The font manager starts with the graphics system.
    for (const char* line : {"フォントの初期化を行います", "フォントの初期化は正常に終了しました"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_FALSE(fs::exists(work / "second" / "Log.txt"));

    // Closing wrote the settings with the finished start-up; the refused copy cleared its mark too.
    for (const char* copy : {"first", "second"}) {
        std::string ini = ReadFile(work / copy / "Game.ini");
        EXPECT_EQ(ini.rfind("[DEFAULT]\r\r\nStart=0\r\n", 0), 0u) << copy << "\n" << ini;
    }
}

// The demo game packed into one archive beside the program, its folder removed: Game starts from the archive
// and ends with status 0 when asked to quit.
TEST(GameWindow, StartsFromThePackedDemo) {
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path pack = fs::path(RAZOD_BINARY_DIR) / "tools" / "archive" / "pack_archive";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(pack)) << pack;
    ASSERT_TRUE(fs::exists(demo / "Data" / "BasicData" / "Game.dat")) << demo;

    // Packed with the default key, and with a key of its own named by a list file beside the program.
    const struct {
        const char* Name;
        const char* Options;
        const char* Archive;
    } packings[] = {
        {"default", "", "Data.velk"},
        {"listed key", "--key 'lantern key' --list-file List.pak --extension-index 1", "Data.data"},
    };
    for (const auto& packing : packings) {
        const fs::path work = fs::absolute("e2e-packed");
        fs::remove_all(work);
        fs::create_directories(work);
        fs::copy(demo / "Data", work / "Data", fs::copy_options::recursive);
        std::string packCommand = "cd " + Quote(work.string()) + " && " + Quote(pack.string()) + " " + packing.Options +
                                  " Data " + packing.Archive + " >pack.txt 2>&1";
        ASSERT_EQ(std::system(packCommand.c_str()), 0) << packing.Name << "\n" << ReadFile(work / "pack.txt");
        fs::remove_all(work / "Data");

        // SIGINT once start-up has ended is the quit request.
        RunHeadlessUntilInterrupted(work, game, "");
        EXPECT_TRUE(fs::exists(work / "running.txt")) << packing.Name << "\n" << ReadFile(work / "stderr.txt");
        EXPECT_EQ(ReadFile(work / "status.txt"), "0\n") << packing.Name << "\n" << ReadFile(work / "stderr.txt");
        // No message box: Game.dat, the databases and the rest were found in the archive.
        EXPECT_EQ(ReadFile(work / "stderr.txt").find(": "), std::string::npos) << packing.Name << "\n" << ReadFile(work / "stderr.txt");
        EXPECT_FALSE(fs::exists(work / "Game_ErrorLog.txt")) << packing.Name << "\n" << ReadFile(work / "Game_ErrorLog.txt");
        std::string ini = ReadFile(work / "Game.ini");
        EXPECT_EQ(ini.rfind("[DEFAULT]\r\r\nStart=0\r\n", 0), 0u) << packing.Name << "\n" << ini;
    }
}

}  // namespace
