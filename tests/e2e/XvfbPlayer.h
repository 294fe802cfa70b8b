// Drives Game under xvfb-run for the end-to-end tests: keys, typing and window dumps on request, so a test can wait
// on what the window shows rather than on fixed sleeps.
//
// A test makes an XvfbPlayer on a work folder that holds game/ (a copy of the demo; Game runs there), calls Start()
// and then Key(), Type() and Shot() (or WaitFor(), which dumps until a test on the dump holds), and at last Quit(),
// which closes the window with Alt+F4. Start() returns false when no window appeared; Quit() returns Game's exit
// status, or -1 when Alt+F4 did not end it. The helpers are header-only; nothing here is shared state.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "tests/e2e/E2eSupport.h"
#include "Platform/CompilerWarnings.h"

namespace e2e {

namespace fs = std::filesystem;

inline bool HaveXvfbTools() { return HaveTool("Xvfb") && HaveTool("xdotool") && HaveTool("xauth") && HaveTool("xwd"); }

// A window dump as 0xRRGGBB pixels.
struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t At(int x, int y) const {
        return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
    // The pixels of the box [x0, x1) x [y0, y1) whose channels pass `test`.
    int Count(int x0, int y0, int x1, int y1, const std::function<bool(int, int, int)>& test) const {
        int n = 0;
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < height; ++y)
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < width; ++x) {
                const std::uint32_t c = At(x, y);
                n += test(static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF));
            }
        return n;
    }
};

inline std::uint32_t Big32(const std::string& d, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8 | static_cast<unsigned char>(d[at + 3]);
}

// A 32-bit XWD window dump (as xwd writes it on a 24-bit screen).
inline bool ReadXwd(const fs::path& path, Shot& s) {
    const std::string d = ReadFile(path);
    if (d.size() < 100) return false;
    const std::uint32_t headerSize = Big32(d, 0), width = Big32(d, 16), height = Big32(d, 20);
    const std::uint32_t byteOrder = Big32(d, 28), bitsPerPixel = Big32(d, 44), bytesPerLine = Big32(d, 48);
    const std::uint32_t colors = Big32(d, 76);
    if (bitsPerPixel != 32 || width > 4096 || height > 4096) return false;
    const std::size_t start = headerSize + static_cast<std::size_t>(colors) * 12;
    if (d.size() < start + static_cast<std::size_t>(bytesPerLine) * height) return false;
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);
    s.rgb.assign(static_cast<std::size_t>(width) * height, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = start + static_cast<std::size_t>(y) * bytesPerLine + static_cast<std::size_t>(x) * 4;
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t b = static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
                v = byteOrder == 0 ? v | b << (8 * i) : v << 8 | b;
            }
            s.rgb[static_cast<std::size_t>(y) * width + x] = v & 0xFFFFFF;
        }
    return true;
}

// The script run under xvfb-run: start Game (with the words of $GAME_ARGS; its process id goes to WORK/pid.txt), find
// its main window, then carry out the numbered requests req/N ("key NAME", "type TEXT", "shot NAME", "caption NAME",
// "quit") one after the other, answering each with done/N ("tap NAME" presses a key for a moment only; "keys" starts
// an xdotool that takes commands from the pipe WORK/keys, which the test writes itself, until the test closes it).
inline const std::string kPlayerScript = std::string(kShellWaits) + R"SH(
set -u
cd "$WORK/game"
"$GAME" ${GAME_ARGS:-} >stdout.txt 2>stderr.txt &
pid=$!
echo $pid > "$WORK/pid.txt"
wid=""
started=$(date +%s)
# The main window is known by its start-up caption; on a loaded machine that caption can be gone before the
# first search answers, so after 20 s any named window of Game's is taken. The search's complaints go to
# xdotool.txt, for a run that finds no window.
found_main() {
  for w in $(xdotool search --pid $pid 2>>"$WORK/xdotool.txt"); do
    name="$(xdotool getwindowname $w 2>>"$WORK/xdotool.txt")"
    case "$name" in *Initializing*|*初期化*) wid=$w;; esac
    [ -z "$wid" ] && [ "$(date +%s)" -gt $((started + 20)) ] && [ -n "$name" ] && wid=$w
  done
  [ -n "$wid" ] || ended $pid
}
waitfor 300 found_main
if [ -z "$wid" ]; then
  report_no_window $pid
  kill $pid 2>/dev/null; wait $pid; echo none > "$WORK/window.txt"; exit 0
fi
echo "$wid" > "$WORK/wid.txt"
focus() {
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
}
n=0
while :; do
  if [ ! -e "$WORK/req/$n" ]; then
    running $pid || break
    sleep 0.05
    continue
  fi
  c=$(cat "$WORK/req/$n")
  case "$c" in
    quit) break;;
    key\ *) focus; sleep 0.3; xdotool keydown "${c#key }"; sleep 0.15; xdotool keyup "${c#key }";;
    tap\ *) focus; sleep 0.3; xdotool keydown "${c#tap }"; sleep 0.04; xdotool keyup "${c#tap }";;
    hold\ *) k="${c#hold }"; focus; sleep 0.3; xdotool keydown "${k% *}"; sleep "${k##* }"; xdotool keyup "${k% *}";;
    focus) focus; sleep 0.3;;
    keys) rm -f "$WORK/keys"; mkfifo "$WORK/keys"; xdotool - < "$WORK/keys" >> "$WORK/xdotool.txt" 2>&1 &;;
    type\ *) focus; sleep 0.3; xdotool type --delay 150 "${c#type }";;
    shot\ *) xwd -silent -id "$wid" > "$WORK/shot.tmp"; mv "$WORK/shot.tmp" "$WORK/${c#shot }.xwd";;
    caption\ *) xdotool getwindowname "$wid" > "$WORK/caption.tmp" 2>/dev/null; mv "$WORK/caption.tmp" "$WORK/${c#caption }.txt";;
  esac
  echo > "$WORK/done/$n"
  n=$((n+1))
done
focus
sleep 0.2
xdotool key alt+F4
waitfor 120 ended $pid
if running $pid; then echo still-running > "$WORK/close.txt"; kill -9 $pid; fi
wait $pid
echo $? > "$WORK/status.txt"
)SH";

class XvfbPlayer {
public:
    // `work` must hold game/Data; `game` is the Game program, started with the command-line words `arguments`
    // (e.g. "Test_Of_Main"; none by default).
    XvfbPlayer(fs::path work, fs::path game, std::string arguments = "")
        : work_(std::move(work)), game_(std::move(game)), arguments_(std::move(arguments)) {}
    // Before Start(): Game's sound goes to SDL's disk driver, which writes what the device receives to `capture`
    // (raw samples in the device's format), at the pace of a real device.
    void CaptureSound(const fs::path& capture) { soundCapture_ = capture; }
    // Before Start(): Game draws with a Direct3D renderer on the window's GL, as its Game.ini chooses, on any GL
    // driver, a software rasteriser too (RAZOD_GL=window; the harness's runs otherwise use the software renderer).
    void UseHardwareRenderer() { gl_ = " RAZOD_GL=window"; }
    // Before Start(): Game chooses its renderer as it does for a player, with RAZOD_GL unset (GL on a graphics
    // driver only).
    void UseDefaultRenderer() { gl_ = " RAZOD_GL="; }
    // Before Start(): the whole run's limit in seconds (xvfb-run and Game end then); 900 by default.
    void RunLimit(int seconds) { runLimit_ = seconds; }
    ~XvfbPlayer() {
        if (started_ && !quit_) Quit();
        CloseKeys();
    }

    bool Start() {
        for (const char* sub : {"home", "run", "req", "done"}) fs::create_directories(work_ / sub);
        fs::permissions(work_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(work_ / "run.sh") << kPlayerScript;
        std::ofstream(work_ / "lsan.txt") << kLeakSuppressions;
        std::string environment = "GAME_ARGS=" + Quote(arguments_);
        environment += gl_;
        if (!soundCapture_.empty())
            environment += " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + Quote(soundCapture_.string()) + " RAZOD_AUDIO=";
        // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
        const std::string command = "(" + XvfbRunCommand(work_, runLimit_, environment, soundCapture_.empty(), game_) +
                                    "; echo > " + Quote((work_ / "finished.txt").string()) + ") &";
        RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
        if (std::system(command.c_str()) != 0) return false;
        started_ = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(330);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(work_ / "wid.txt")) return true;
            if (fs::exists(work_ / "window.txt") || fs::exists(work_ / "finished.txt")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::fprintf(stderr, "%s\n", NoWindowReport(work_).c_str());
        return false;
    }

    // One request, carried out before this returns (false when the run ended or did not answer in time).
    bool Request(const std::string& text) {
        const int n = next_++;
        const fs::path req = work_ / "req" / std::to_string(n);
        std::ofstream(req.string() + ".tmp") << text;
        fs::rename(req.string() + ".tmp", req);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(work_ / "done" / std::to_string(n))) return true;
            if (fs::exists(work_ / "finished.txt")) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // A key held a little, so that a frame sees it (names as xdotool knows them: Return, Left, ...).
    bool Key(const std::string& name) { return Request("key " + name); }
    // A key pressed for a moment only, shorter than a character's step, so that it never walks two tiles (a frame
    // may miss it: the caller checks and taps again).
    bool Tap(const std::string& name) { return Request("tap " + name); }
    // A key held down until the file `watched` (the game writes it whole, ending in ".") holds another text than when
    // the key went down, or `seconds` pass: a game that runs slowly on a loaded machine still sees the key in a
    // frame, and the key is let go within a frame or two of the game showing it did (the keys go through a running
    // xdotool, with no program to start in between). False when the run ended or the pipe did not open.
    bool Press(const std::string& name, double seconds, const fs::path& watched) {
        if (!OpenKeys() || !Request("focus")) return false;
        const std::string before = ReadFile(watched);
        if (!SendKeys("keydown " + name + "\n")) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string now = ReadFile(watched);
            if (!now.empty() && now.back() == '.' && now != before) break;
            if (fs::exists(work_ / "finished.txt")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return SendKeys("keyup " + name + "\n");
    }
    // A key held down for `seconds` (a wall or a counter in the way must keep the hero where he stands).
    bool Hold(const std::string& name, double seconds) { return Request("hold " + name + " " + std::to_string(seconds)); }
    bool Type(const std::string& text) { return Request("type " + text); }
    // The window as it is now (also kept as NAME.xwd in the work folder).
    bool Shot(const std::string& name, e2e::Shot& shot) {
        return Request("shot " + name) && ReadXwd(work_ / (name + ".xwd"), shot);
    }
    // The window's caption as it is now (also kept as NAME.txt in the work folder); "" when the run ended.
    std::string Caption(const std::string& name) { return Request("caption " + name) ? ReadFile(work_ / (name + ".txt")) : ""; }
    // Reads the caption until `test` holds on it (the last one read in `caption`) or `seconds` pass.
    bool WaitForCaption(const std::string& name, std::string& caption, double seconds,
                        const std::function<bool(const std::string&)>& test) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        do {
            caption = Caption(name);
            if (test(caption)) return true;
            if (fs::exists(work_ / "finished.txt")) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // Dumps the window until `test` holds on a dump (kept in `shot`) or `seconds` pass.
    bool WaitFor(const std::string& name, e2e::Shot& shot, double seconds, const std::function<bool(const e2e::Shot&)>& test) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        do {
            if (Shot(name, shot) && test(shot)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // Presses `key` and dumps the window until `test` holds; presses it again each `retry` seconds the window still
    // fails the test (a window that is still opening may not take the first press), up to `seconds` in all.
    bool PressUntil(const std::string& key, const std::string& name, e2e::Shot& shot, double seconds, double retry,
                    const std::function<bool(const e2e::Shot&)>& test) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        do {
            if (!Key(key)) return false;
            if (WaitFor(name, shot, retry, test)) return true;
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    static void Sleep(double seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    }

    // Ends the run with Alt+F4; Game's exit status, or -1 when it had to be killed or the run did not finish.
    int Quit() {
        quit_ = true;
        CloseKeys();
        Request("quit");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (!fs::exists(work_ / "finished.txt") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (fs::exists(work_ / "close.txt") || !fs::exists(work_ / "status.txt")) return -1;
        return std::atoi(ReadFile(work_ / "status.txt").c_str());
    }

    const fs::path& Work() const { return work_; }

private:
    // Starts the xdotool that reads WORK/keys (once) and opens the pipe for writing; a reader that does not come
    // within a minute counts as a failure rather than a hang.
    bool OpenKeys() {
        if (keys_ >= 0) return true;
        if (!Request("keys")) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            keys_ = open((work_ / "keys").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (keys_ >= 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (keys_ < 0) return false;
        fcntl(keys_, F_SETFL, fcntl(keys_, F_GETFL) & ~O_NONBLOCK);
        // A reader gone before the run's end must not end this program with SIGPIPE: the write then fails.
        signal(SIGPIPE, SIG_IGN);
        return true;
    }
    bool SendKeys(const std::string& line) {
        return keys_ >= 0 && write(keys_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    // The reader ends once the pipe is closed.
    void CloseKeys() {
        if (keys_ >= 0) close(keys_);
        keys_ = -1;
    }

    fs::path work_, game_;
    std::string arguments_;
    fs::path soundCapture_;
    std::string gl_;  // RAZOD_GL as the run sets it, over the harness's "none"
    int next_ = 0;
    int runLimit_ = 900;
    bool started_ = false, quit_ = false;
    int keys_ = -1;  // the pipe to the key reader, once a Press opened it
};

// What the demo's message and choice windows show on a dump of its 640 x 480 screen (or of the same game at 800 x
// 600: the windows stand at the same places, the view shows more of the map).
// Text pixels: light in every channel, where the message stands on the demo's window picture (its light border, at
// x 8 and y 286, is left out); the white flowers by the pond (the box 20..110 x 328..346, or 90..220 x 328..380 on
// the wider view), which show there while no window does, are left out too.
inline int MessageTextPixels(const Shot& s) {
    const auto light = [](int r, int g, int b) { return r >= 190 && g >= 190 && b >= 190; };
    const int flowers = s.width >= 800 ? s.Count(90, 328, 220, 380, light) : s.Count(20, 328, 110, 346, light);
    return s.Count(12, 292, 400, 380, light) - flowers;
}
// The choice frame's translucent dark-blue inside, where the opening's choice stands (about 4,000 pixels); the
// opening's dusk tint turns parts of the map elsewhere (the pond) into the same colours.
inline int ChoicePixels(const Shot& s) {
    return s.Count(230, 160, 410, 260,
                   [](int r, int g, int b) { return r >= 25 && r <= 55 && g >= 30 && g <= 65 && b >= 65 && b <= 100; });
}

// Answers the demo's opening as a player does: waits for its choice, picks the first answer with Return and
// closes the reply with Return (pressed again while the window does not show the next step yet). "" when done,
// else what did not appear; `shot` holds the last dump.
inline std::string AnswerOpening(XvfbPlayer& player, Shot& shot) {
    if (!player.WaitFor("choice", shot, 300, [](const Shot& s) { return ChoicePixels(s) >= 2000; }))
        return "the opening's choice did not appear";
    if (!player.PressUntil("Return", "reply", shot, 60, 6,
                           [](const Shot& s) { return ChoicePixels(s) < 100 && MessageTextPixels(s) >= 100; }))
        return "the opening's reply did not appear";
    if (!player.PressUntil("Return", "closed", shot, 60, 6, [](const Shot& s) { return MessageTextPixels(s) < 20; }))
        return "the opening's reply did not close";
    return "";
}

}  // namespace e2e
