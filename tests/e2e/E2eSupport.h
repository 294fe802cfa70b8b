// Shared pieces of the end-to-end runs of Game under Xvfb: reading result files, shell quoting, the tools
// check, the run's work folder and the command that runs a test's script on a private X display.
//
// A test writes its steps as a shell script (it finds $GAME and its work folder $WORK in the environment),
// prepares the work folder with PrepareRun, runs XvfbRunCommand with std::system and reads what the script left
// in the folder. RAZOD_BINARY_DIR must name the build folder (the e2e CMake part defines it).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tests/common/DemoCopy.h"

namespace e2e {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// One word for sh, whatever the text holds.
inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Shell functions for the scripts (sh, not bash): each wait is on a condition with a deadline in seconds of the
// clock, never a count of tries, so a loaded machine only makes it slower.
//   waitfor SECONDS COMMAND...  runs COMMAND every 0.1 s until it succeeds (status 0) or SECONDS pass (status 1)
//   running PID                 whether the process still runs
//   ended PID                   whether it has ended
inline const char* kShellWaits = R"SH(
waitfor() {
  local _limit
  _limit=$(( $(date +%s) + $1 )); shift
  until "$@"; do
    [ "$(date +%s)" -ge "$_limit" ] && return 1
    sleep 0.1
  done
  return 0
}
running() { kill -0 "$1" 2>/dev/null; }
ended() { ! kill -0 "$1" 2>/dev/null; }
# report_no_window PID: for a run whose window search came to nothing, writes to $WORK/nowindow.txt the display's
# windows with their process and caption, the end of Game's log (in the current folder) and, where gdb is at hand,
# where Game's threads stand.
report_no_window() {
  { echo "windows:"; xwininfo -root -tree 2>&1
    for w in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
      echo "$w: $(xprop -id $w _NET_WM_PID WM_NAME 2>&1 | tr '\n' ' ')"; done
    echo "Game's log:"; tail -n 40 Log.txt 2>&1
    echo "display $DISPLAY; Game's: $(tr '\0' '\n' < /proc/$1/environ 2>/dev/null | grep -E '^(DISPLAY|XAUTHORITY|SDL_[A-Z_]*|RAZOD_[A-Z_]*)=' | tr '\n' ' ')"
    echo "Game's sockets:"; ss -xp 2>/dev/null | grep "pid=$1," | head -20
    if running $1 && command -v gdb >/dev/null; then
      gdb -batch -p $1 -ex "thread 1" -ex "bt 40" -ex "thread apply all bt 8" 2>&1 | grep -v "^\[New LWP" | head -400
    fi
  } > "$WORK/nowindow.txt" 2>&1
}
)SH";

// The opening of a test-play run's script: start Game with Test_Of_Main in WORK/game, wait for its window (its id
// in $main, its process in $pid; "none" in WORK/window.txt and an early end when none comes) and let the
// title/reset pass run until the window shows the performance caption of the running game (WORK/slow.txt tells
// when that did not come within five minutes). The shell waits above are defined.
inline const std::string kStartTestPlayText = std::string(kShellWaits) + R"SH(
set -u
cd "$WORK/game"
"$GAME" Test_Of_Main >stdout.txt 2>stderr.txt &
pid=$!
main=""
found_main() {
  main=$(xdotool search --pid $pid 2>/dev/null | head -1)
  [ -n "$main" ] || ended $pid
}
waitfor 300 found_main
if [ -z "$main" ]; then report_no_window $pid; kill $pid 2>/dev/null; wait $pid; echo none > "$WORK/window.txt"; exit 0; fi
performance_caption() { xdotool getwindowname $main 2>/dev/null | grep -q '^FPS\[' || ended $pid; }
waitfor 300 performance_caption || echo "no performance caption" > "$WORK/slow.txt"
)SH";
inline const char* kStartTestPlayScript = kStartTestPlayText.c_str();

// Runs `game` headless (dummy video and audio) in `work` with the command-line words `arguments`, waits (up to
// five minutes) until its start-up has ended — Game.ini says "Start=0" and, in test play, Log.txt has the title
// pass's line — then sends SIGINT and waits for the end. Leaves in `work`: running.txt when Game still ran as
// the signal went, close.txt when the signal did not end it (it was killed), status.txt with its exit status,
// and its stdout.txt and stderr.txt.
inline const std::string kInterruptScript = std::string(kShellWaits) + R"SH(
set -u
cd "$WORK"
mkdir -p -m 700 run
# A command the shell starts in the background has SIGINT ignored, and a program that finds it ignored keeps it
# so: env gives Game the default back, as a terminal would.
XDG_RUNTIME_DIR="$WORK/run" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy env --default-signal=INT "$GAME" $GAME_ARGS \
  >stdout.txt 2>stderr.txt &
pid=$!
started() {
  grep -q 'Start=0' Game.ini 2>/dev/null || return 1
  case " $GAME_ARGS " in
    *" Test_Of_Main "*) grep -q -e 'タイトル処理開始' -e 'Title process started' Log.txt 2>/dev/null || return 1;;
  esac
}
waitfor 300 started || ended $pid
running $pid && echo running > running.txt
kill -INT $pid 2>/dev/null
waitfor 300 ended $pid || { echo still-running > close.txt; kill -9 $pid; }
wait $pid
echo $? > status.txt
)SH";

inline void RunHeadlessUntilInterrupted(const fs::path& work, const fs::path& game, const std::string& arguments) {
    std::ofstream(work / "interrupt.sh") << kInterruptScript;
    const std::string command = "WORK=" + Quote(work.string()) + " GAME=" + Quote(game.string()) +
                                " GAME_ARGS=" + Quote(arguments) + " sh " + Quote((work / "interrupt.sh").string()) +
                                " >" + Quote((work / "interrupt.txt").string()) + " 2>&1";
    std::system(command.c_str());
}

// What a run's window search left for its report: xdotool's complaints and report_no_window's findings.
inline std::string NoWindowReport(const fs::path& work) {
    return "window search: " + ReadFile(work / "xdotool.txt") + "\n" + ReadFile(work / "nowindow.txt");
}

inline fs::path GameProgram() { return fs::path(RAZOD_BINARY_DIR) / "Game"; }
inline fs::path DemoFolder() { return TestSupport::BuiltDemoFolder(); }

// Leak suppressions of the programs started on an X display: the X11 input method's session-bus connection keeps
// one buffer until the process ends, and fontconfig now and then loses a small block of its configuration while
// threads load it; neither is ours to free.
// Mesa's software rasteriser keeps a block past its context's end now and then (the hardware runs draw with it).
inline constexpr const char* kLeakSuppressions = "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:swrast_dri.so\n";

// `display.sh SCREEN COMMAND...` runs COMMAND on a private Xvfb display of SCREEN ("WxHxD"). The server picks a free
// display number itself and reports it on a descriptor once it accepts connections, so runs started together never
// race for one number (as xvfb-run -a can); a fresh cookie in a private authority file keeps other clients out. The
// script's status is COMMAND's; the server ends with the script, also when `timeout` ends the script. The server
// never resets: a reset (each time its last client leaves, as the tests' short xdotool calls do) refuses
// connections for a moment, and a program starting then finds no display.
inline constexpr const char* kDisplayScript = R"SH(
set -u
screen="$1"; shift
dir=$(mktemp -d)
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
export XAUTHORITY="$dir/authority"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: > "$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$XAUTHORITY" 3>"$dir/number" >"$dir/server.txt" 2>&1 &
server=$!
for i in $(seq 1 1200); do
  [ -s "$dir/number" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
number=$(head -n 1 "$dir/number" 2>/dev/null)
if [ -z "$number" ]; then echo "display.sh: Xvfb did not start" >&2; cat "$dir/server.txt" >&2; exit 1; fi
xauth -q -f "$XAUTHORITY" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
export DISPLAY=":$number"
"$@"
)SH";

inline void WriteDisplayScript(const fs::path& path) { std::ofstream(path) << kDisplayScript; }

// Makes the work folder `name` anew (absolute, below the current folder) with home/ and run/ (a private HOME and
// XDG_RUNTIME_DIR) and the `extraFolders`, copies the demo game's Data into each folder of `gameCopies`, and
// writes the script as run.sh and the leak list (kLeakSuppressions).
inline fs::path PrepareRun(const std::string& name, const char* script, std::initializer_list<const char*> gameCopies,
                           std::initializer_list<const char*> extraFolders = {}) {
    const fs::path work = fs::absolute(name);
    fs::remove_all(work);
    for (const char* sub : {"home", "run"}) fs::create_directories(work / sub);
    for (const char* sub : extraFolders) fs::create_directories(work / sub);
    for (const char* copy : gameCopies) {
        fs::create_directories(work / copy);
        fs::copy(DemoFolder() / "Data", work / copy / "Data", fs::copy_options::recursive);
    }
    fs::permissions(work / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(work / "run.sh") << script;
    std::ofstream(work / "lsan.txt") << kLeakSuppressions;
    return work;
}

// The command that runs WORK/run.sh on a private 1024x768 Xvfb display (display.sh), SDL on its X11 display (not the tests'
// dummy driver) and silent audio unless `silentAudio` is false, with WORK, GAME (`game`) and the `environment`
// words (quoted "NAME=value" pairs) set; the script's output goes to WORK/xvfb.txt. Writes WORK/display.sh.
// Game draws with the software renderer (RAZOD_GL=none), so its window matches headless software renders pixel
// for pixel; a test of the hardware renderer passes RAZOD_GL=window among its `environment` words.
inline std::string XvfbRunCommand(const fs::path& work, int timeoutSeconds = 900, const std::string& environment = "",
                                  bool silentAudio = true, const fs::path& game = GameProgram()) {
    WriteDisplayScript(work / "display.sh");
    return std::string("env -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER ") + (silentAudio ? "SDL_AUDIODRIVER=dummy " : "") +
           "LSAN_OPTIONS=suppressions=" + Quote((work / "lsan.txt").string()) + " HOME=" + Quote((work / "home").string()) +
           " XDG_RUNTIME_DIR=" + Quote((work / "run").string()) + " WORK=" + Quote(work.string()) +
           " GAME=" + Quote(game.string()) + " RAZOD_GL=none" + (environment.empty() ? "" : " " + environment) + " timeout " +
           std::to_string(timeoutSeconds) + " sh " + Quote((work / "display.sh").string()) + " 1024x768x24 sh " +
           Quote((work / "run.sh").string()) + " >" + Quote((work / "xvfb.txt").string()) + " 2>&1";
}

// Runs this test program again on a private Xvfb display of a `screen` ("WxHxD") with `probeVariable`=1 set and only the
// tests of `filter`, SDL on the X11 display and RAZOD_GL set to `gl` (the software renderer unless a probe asks for
// GL); the probe's output (also left in probe.txt), its status in `status`.
inline std::string RunProbeUnderXvfb(const char* probeVariable, const char* filter, const char* screen, int& status,
                                     const char* gl = "none") {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        status = -1;
        return "cannot find this program";
    }
    self[n] = 0;
    std::ofstream("lsan.txt") << kLeakSuppressions;
    WriteDisplayScript("display.sh");
    const std::string command = std::string("env -u SDL_VIDEODRIVER LSAN_OPTIONS=suppressions=lsan.txt RAZOD_GL=") + gl +
                                " " + probeVariable +
                                "=1 SDL_AUDIODRIVER=dummy sh display.sh " + screen + " " + Quote(self) +
                                " --gtest_filter=" + filter + " > probe.txt 2>&1";
    status = std::system(command.c_str());
    return ReadFile("probe.txt");
}

}  // namespace e2e
