// End-to-end: the demo game in test play under xvfb-run: the performance caption with its frame rate, and Print
// Screen writing a screenshot beside the game with its confirmation band.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Start Game, read the caption after a few seconds, hold Print Screen, read the caption while the confirmation
// waits, confirm with Escape, read the caption again, then close the window with Alt+F4.
const char* kScript = R"SH(
set -u
cd "$WORK/game"
"$GAME" Test_Of_Main >stdout.txt 2>stderr.txt &
pid=$!
main=""
for i in $(seq 1 600); do
  main=$(xdotool search --pid $pid 2>/dev/null | head -1)
  [ -n "$main" ] && break
  sleep 0.1
done
if [ -z "$main" ]; then kill $pid 2>/dev/null; wait $pid; echo none > "$WORK/window.txt"; exit 0; fi
sleep 5
xdotool getwindowname $main > "$WORK/caption1.txt"
xdotool windowfocus --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
xdotool keydown Print; sleep 0.4; xdotool keyup Print
for i in $(seq 1 100); do ls ScreenShot_*.png >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
xdotool getwindowname $main > "$WORK/caption2.txt"
xdotool keydown Escape; sleep 0.4; xdotool keyup Escape
sleep 1.5
xdotool getwindowname $main > "$WORK/caption3.txt"
xdotool key alt+F4
for i in $(seq 1 150); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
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
    fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    ASSERT_TRUE(fs::exists(game)) << game;
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(demo / "Data" / "BasicData" / "Game.dat")) << demo;

    fs::path work = fs::absolute("e2e-titlebar");
    fs::remove_all(work);
    for (const char* sub : {"game", "home", "run"}) fs::create_directories(work / sub);
    fs::copy(demo / "Data", work / "game" / "Data", fs::copy_options::recursive);
    fs::permissions(work / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(work / "run.sh") << kScript;
    std::ofstream(work / "lsan.txt") << "leak:libdbus-1.so\n";

    std::string command = "env -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER SDL_AUDIODRIVER=dummy LSAN_OPTIONS=suppressions=" +
                          Quote((work / "lsan.txt").string()) + " HOME=" + Quote((work / "home").string()) +
                          " XDG_RUNTIME_DIR=" + Quote((work / "run").string()) + " WORK=" + Quote(work.string()) +
                          " GAME=" + Quote(game.string()) +
                          " timeout 300 xvfb-run -a -s '-screen 0 1024x768x24' sh " + Quote((work / "run.sh").string()) +
                          " >" + Quote((work / "xvfb.txt").string()) + " 2>&1";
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
