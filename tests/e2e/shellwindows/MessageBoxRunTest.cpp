// End-to-end: message boxes under xvfb-run. This program shows boxes in its own process and answers them with
// keys; Game started with a folder named Game.ini shows its write error in the desktop's language and ends on
// SIGTERM or SIGINT while the box is open, leaving no process behind.
#include <gtest/gtest.h>

#include "tests/e2e/shellwindows/WindowDumps.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Win32/user/User32.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// ---- Boxes in this process (the probe runs under xvfb-run) ----

struct ProbeStep {
    std::string Key;       // what xdotool presses once the box is drawn
    std::string ShotName;  // where the screen is kept ("" for none)
    Win32::RECT Client{};  // the box's client area on the screen
    bool Child = false;    // a child process existed while the box was open
    bool OwnWindow = false;
    int TextPixels = 0;    // dark pixels in the box's text area on the screen
};
ProbeStep g_step;

// Child processes of this one, read from /proc without starting any.
bool HasChildProcess() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        std::string pids;
        std::getline(in, pids);
        if (pids.find_first_not_of(' ') != std::string::npos) return true;
    }
    return false;
}

void OnBoxShown(Win32::HWND box) {
    g_step.Child = HasChildProcess();
    g_step.OwnWindow = Win32::IsWindow(box) && Win32::Stub_GetSdlWindow(box) != nullptr;
    Win32::POINT origin{0, 0};
    Win32::ClientToScreen(box, &origin);
    Win32::RECT client{};
    Win32::GetClientRect(box, &client);
    g_step.Client = Win32::RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    if (!g_step.ShotName.empty()) {
        // The drawing reaches the screen a little after it was handed over: look again until the text shows.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            const std::string file = g_step.ShotName + ".xwd";
            Shot s;
            if (std::system(("xwd -silent -root > " + file).c_str()) == 0 && ReadScreen(file, s)) {
                const Win32::RECT& c = g_step.Client;
                g_step.TextPixels = s.Count(c.left + 12, c.top + 12, c.right - 12, c.bottom - 50,
                                            [](int r, int g, int b) { return r < 110 && g < 110 && b < 110; });
                if (g_step.TextPixels >= 40) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (std::chrono::steady_clock::now() < deadline);
    }
    std::system(("xdotool key " + g_step.Key).c_str());
}

TEST(MessageBoxWindow, DrawnInThisProcessAndAnsweredByKeys) {
    if (std::getenv("RAZOD_MESSAGEBOX_PROBE") == nullptr) {
        if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
        int status = 0;
        const std::string out = RunProbeUnderXvfb("RAZOD_MESSAGEBOX_PROBE", "MessageBoxWindow.*", "1024x768x24", status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    Win32::Stub_SetMessageBoxShownHook(OnBoxShown);
    struct Case {
        const char16_t* Text;
        Win32::UINT Type;
        const char* Key;
        int Expect;
        const char* Shot;
    };
    const Case cases[] = {
        {u"起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。", Win32::MB_OKCANCEL, "Escape",
         Win32::IDCANCEL, "japanese"},
        {u"Could not write to Game.ini.\r\nPlease check the access rights.", Win32::MB_OKCANCEL, "Return", Win32::IDOK,
         "english"},
        {u"Yes or no?", Win32::MB_YESNO | Win32::MB_DEFBUTTON2, "Return", Win32::IDNO, ""},
        {u"Yes or no?", Win32::MB_YESNO, "Tab Return", Win32::IDNO, ""},
        {u"Only OK", Win32::MB_OK, "Escape", Win32::IDOK, ""},
    };
    std::vector<std::uint32_t> japanese, english;
    for (const Case& c : cases) {
        g_step = ProbeStep{};
        g_step.Key = c.Key;
        g_step.ShotName = c.Shot;
        const int answer = Win32::MessageBoxW(nullptr, c.Text, u"Box", c.Type);
        EXPECT_EQ(answer, c.Expect) << c.Key << ", type " << c.Type;
        EXPECT_TRUE(g_step.OwnWindow) << "the box is not a window of this process";
        EXPECT_FALSE(g_step.Child) << "a process was started for the box";
        if (!g_step.ShotName.empty()) {
            EXPECT_GE(g_step.TextPixels, 40) << c.Shot << ": no text on the screen";
            Shot s;
            ASSERT_TRUE(ReadScreen(g_step.ShotName + ".xwd", s));
            std::vector<std::uint32_t>& keep = g_step.ShotName == "japanese" ? japanese : english;
            const Win32::RECT& r = g_step.Client;
            for (int y = r.top; y < r.bottom && y < s.height; ++y)
                for (int x = r.left; x < r.left + 200 && x < s.width; ++x) keep.push_back(s.At(x, y));
        }
    }
    EXPECT_NE(japanese, english) << "the two texts look the same";
    Win32::Stub_SetMessageBoxShownHook(nullptr);
}

// ---- Game with a folder in place of Game.ini ----

// Start Game in the language of $BOX_LANG; find the box by its caption ($BOX_CAPTION), note whether Game has a
// child process, dump the box, send $BOX_SIGNAL and wait for Game to end (its status in status.txt).
const std::string kGameScript = std::string(kShellWaits) + R"SH(
set -u
cd "$WORK/game"
# A background command of a script starts with SIGINT ignored; Game gets it as a desktop would start it.
LANG="$BOX_LANG" LC_ALL= LC_MESSAGES= env --default-signal=INT "$GAME" >stdout.txt 2>stderr.txt &
pid=$!
box=""
found_box() {
  for w in $(xdotool search --pid $pid 2>/dev/null); do
    [ "$(xdotool getwindowname $w 2>/dev/null)" = "$BOX_CAPTION" ] && box=$w
  done
  [ -n "$box" ] || ended $pid
}
waitfor 300 found_box
if [ -z "$box" ]; then
  for w in $(xdotool search --pid $pid 2>/dev/null); do xdotool getwindowname $w >> "$WORK/names.txt" 2>&1; done
  report_no_window $pid
  kill -9 $pid 2>/dev/null; wait $pid; echo none > "$WORK/window.txt"; exit 0
fi
ps -o pid= --ppid $pid > "$WORK/children.txt"
dumped() { xwd -silent -id "$box" > "$WORK/box.tmp" 2>/dev/null && mv "$WORK/box.tmp" "$WORK/box.xwd"; }
waitfor 60 dumped
kill -$BOX_SIGNAL $pid
waitfor 120 ended $pid
if running $pid; then echo still-running > "$WORK/alive.txt"; kill -9 $pid; fi
wait $pid
echo $? > "$WORK/status.txt"
xdotool search --name "$BOX_CAPTION" > "$WORK/left.txt" 2>/dev/null
exit 0
)SH";

struct GameCase {
    const char* Language;
    const char* Caption;
    const char* Signal;
};

void RunGameWithFolderGameIni(const GameCase& c) {
    const fs::path work = PrepareRun(std::string("e2e-messagebox-") + c.Signal, kGameScript.c_str(), {"game"});
    fs::create_directories(work / "game" / "Game.ini");
    const std::string environment = "BOX_LANG=" + Quote(c.Language) + " BOX_CAPTION=" + Quote(c.Caption) +
                                    " BOX_SIGNAL=" + Quote(c.Signal);
    const std::string command = XvfbRunCommand(work, 600, environment);
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(work / "xvfb.txt");
    ASSERT_FALSE(fs::exists(work / "window.txt"))
        << "no box captioned " << c.Caption << "; windows: " << ReadFile(work / "names.txt") << "\n"
        << ReadFile(work / "game" / "stderr.txt") << NoWindowReport(work);
    EXPECT_EQ(ReadFile(work / "children.txt"), "") << "Game started a process for its box";
    Shot shot;
    ASSERT_TRUE(ReadScreen(work / "box.xwd", shot));
    const int ink = shot.Count(12, 12, shot.width - 12, shot.height - 50,
                               [](int r, int g, int b) { return r < 110 && g < 110 && b < 110; });
    EXPECT_GE(ink, 60) << "the box shows no text";
    EXPECT_FALSE(fs::exists(work / "alive.txt")) << c.Signal << " did not end Game";
    // Asked to end before its window existed, Game ends as a terminated process does.
    EXPECT_EQ(ReadFile(work / "status.txt"), "143\n");
    EXPECT_EQ(ReadFile(work / "left.txt"), "") << "a box outlived Game";
}

TEST(MessageBoxRun, EnglishDesktopShowsEnglishAndSigtermEndsGame) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    RunGameWithFolderGameIni(GameCase{"en_US.UTF-8", "Write Error", "TERM"});
}

TEST(MessageBoxRun, JapaneseDesktopShowsJapaneseAndSigintEndsGame) {
    if (!HaveXvfbTools()) GTEST_SKIP() << "xvfb-run, xauth, xdotool or xwd is missing";
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    RunGameWithFolderGameIni(GameCase{"ja_JP.UTF-8", "書き込みエラー", "INT"});
}

}  // namespace
